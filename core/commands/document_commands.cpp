/*
 * Makes the document command group, handed out only as a TCommandGroup. It holds a reference to
 * the state, so the state must outlive it.
 */
#include "core/commands/document_commands.h"

#include "core/state/state.h"

namespace {

class TDocumentCommands : public TCommandGroup {
public:
    explicit TDocumentCommands(TState& state) : state_(state) {}
    bool Run(int, const std::string&) override { return false; }

private:
    [[maybe_unused]] TState& state_;
};

}  // namespace

std::unique_ptr<TCommandGroup> MakeDocumentCommands(TState& state) { return std::make_unique<TDocumentCommands>(state); }
