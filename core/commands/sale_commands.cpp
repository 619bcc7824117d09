/*
 * Makes the sale command group, owned by the caller through the TCommandGroup interface. The group
 * stores the state by reference, not by copy.
 */
#include "core/commands/sale_commands.h"

#include "core/state/state.h"

namespace {

class TSaleCommands : public TCommandGroup {
public:
    explicit TSaleCommands(TState& state) : state_(state) {}
    bool Run(int, const std::string&) override { return false; }

private:
    [[maybe_unused]] TState& state_;
};

}  // namespace

std::unique_ptr<TCommandGroup> MakeSaleCommands(TState& state) { return std::make_unique<TSaleCommands>(state); }
