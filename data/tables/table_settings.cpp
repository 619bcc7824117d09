/*
 * Answers for a settings object that overrides neither the path nor the shift, and lets callers
 * ask the flags through a pointer that may be null, which reads as false.
 */
#include "data/tables/table_settings.h"

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "platform/base/exception.h"
#include "platform/paths/paths.h"

// The current folder is asked for at each call; no start folder is stored here.
std::string TTableSettings::ProgramPath(std::string_view name) const {
    return ResolveProgramPath(platform::CurrentFolder(), name);
}

std::string TTableSettings::ShiftId() const { throw platform::Exception(MessageText("NoFiskmod")); }

namespace tablesettings {

bool IsKalvenZirMode(const TTableSettings* s) { return s && s->IsKalvenZirMode(); }
bool IsUseCodeShortName(const TTableSettings* s) { return s && s->IsUseCodeShortName(); }
bool PrintSureName(const TTableSettings* s) { return s && s->PrintSureName(); }
bool IsOilProfile(const TTableSettings* s) { return s && s->IsOilProfileSet(); }

}  // namespace tablesettings
