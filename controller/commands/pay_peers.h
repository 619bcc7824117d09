#pragma once
// The receipt's completion and the outside fiscal-printer driver reach the
// rest of the cash desk through peer interfaces; these are the controller's
// own, over its members. Bound once by the payment commands; the settings the
// completion reads are handed over again before every payment command, since
// a data import reloads them.
#include <memory>

class TState;
class TCompletionPeers;
class TExternalFiscalPeers;

std::shared_ptr<TCompletionPeers> MakeStateCompletionPeers(TState& state);
std::shared_ptr<TExternalFiscalPeers> MakeStateExternalFiscalPeers(TState& state);

// Binds both peers to the controller; the returned object unbinds them when
// it goes (before the controller's members do).
class TPayPeersBinding {
public:
    explicit TPayPeersBinding(TState& state);
    ~TPayPeersBinding();
    TPayPeersBinding(const TPayPeersBinding&) = delete;
    TPayPeersBinding& operator=(const TPayPeersBinding&) = delete;

private:
    std::shared_ptr<TCompletionPeers> completion_, previousCompletion_;
    std::shared_ptr<TExternalFiscalPeers> fiscal_, previousFiscal_;
};

// The completion settings as the controller's settings hold them now.
void RefreshCompletionSettings(TState& state);
