#pragma once
// The few settings the table classes consult, read at the moment they are
// needed (a settings reload after an import changes them). A table made
// without the controller answers with the defaults.
class TState;

namespace tablesettings {

bool IsKalvenZirMode(const TState* state);
bool IsUseCodeShortName(const TState* state);
bool PrintSureName(const TState* state);
// The shop runs the fuel-station profile.
bool IsOilProfile(const TState* state);

}  // namespace tablesettings
