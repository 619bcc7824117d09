#include "data/tables/table_settings.h"

#include "core/config/configuration.h"
#include "core/profile/profile.h"
#include "core/state/state.h"

namespace tablesettings {
namespace {

const TConfiguration* Configuration(const TState* state) { return state ? state->Configuration.get() : nullptr; }

}  // namespace

bool IsKalvenZirMode(const TState* state) {
    const TConfiguration* c = Configuration(state);
    return c && c->IsKalvenZirMode();
}

bool IsUseCodeShortName(const TState* state) {
    const TConfiguration* c = Configuration(state);
    return c && c->IsUseCodeShortName;
}

bool PrintSureName(const TState* state) {
    const TConfiguration* c = Configuration(state);
    return c && c->PrintSureName;
}

bool IsOilProfile(const TState* state) {
    const TConfiguration* c = Configuration(state);
    return c && ::IsOilProfile(c->Profile.get());
}

}  // namespace tablesettings
