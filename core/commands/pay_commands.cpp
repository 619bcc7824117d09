/*
 * Makes the pay command group, handed out only as a TCommandGroup. It refers to the state without
 * owning it or extending its life.
 */
#include "core/commands/pay_commands.h"

#include "core/state/state.h"

namespace {

class TPayCommands : public TCommandGroup {
public:
    explicit TPayCommands(TState& state) : state_(state) {}
    bool Run(int, const std::string&) override { return false; }

private:
    [[maybe_unused]] TState& state_;
};

}  // namespace

std::unique_ptr<TCommandGroup> MakePayCommands(TState& state) { return std::make_unique<TPayCommands>(state); }
