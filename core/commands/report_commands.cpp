/*
 * Makes the report command group, which callers own through a TCommandGroup pointer. The state it
 * is given stays referenced and must outlive the group.
 */
#include "core/commands/report_commands.h"

#include "core/state/state.h"

namespace {

class TReportCommands : public TCommandGroup {
public:
    explicit TReportCommands(TState& state) : state_(state) {}
    bool Run(int, const std::string&) override { return false; }

private:
    [[maybe_unused]] TState& state_;
};

}  // namespace

std::unique_ptr<TCommandGroup> MakeReportCommands(TState& state) { return std::make_unique<TReportCommands>(state); }
