#pragma once
// The few settings the table classes consult, read at the moment they are
// needed (a settings reload after an import changes them), and the shift the
// journal writes to. The controller answers them; a table made without it
// answers with the defaults.
#include <string>
#include <string_view>

class TTableSettings {
public:
    virtual ~TTableSettings() = default;
    virtual bool IsKalvenZirMode() const { return false; }
    virtual bool IsUseCodeShortName() const { return false; }
    virtual bool PrintSureName() const { return false; }
    // The shop runs the fuel-station profile.
    virtual bool IsOilProfileSet() const { return false; }
    // A folder or file name of the settings resolved against the start folder.
    virtual std::string ProgramPath(std::string_view name) const;
    // The fiscal shift the journal writes to; raises when there is no device.
    virtual std::string ShiftId() const;
};

namespace tablesettings {

bool IsKalvenZirMode(const TTableSettings* settings);
bool IsUseCodeShortName(const TTableSettings* settings);
bool PrintSureName(const TTableSettings* settings);
bool IsOilProfile(const TTableSettings* settings);

}  // namespace tablesettings
