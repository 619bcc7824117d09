/*
 * Makes the service command group and passes its ownership to the caller. The state is kept by
 * reference and has to live longer than the group.
 */
#include "core/commands/service_commands.h"

#include "core/state/state.h"

namespace {

class TServiceCommands : public TCommandGroup {
public:
    explicit TServiceCommands(TState& state) : state_(state) {}
    bool Run(int, const std::string&) override { return false; }

private:
    [[maybe_unused]] TState& state_;
};

}  // namespace

std::unique_ptr<TCommandGroup> MakeServiceCommands(TState& state) { return std::make_unique<TServiceCommands>(state); }
