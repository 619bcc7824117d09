#pragma once
// What the receipt tells the desk around it when a receipt starts or is
// cleared, and what it asks of the PIN pad: the controller's own peers over
// its members (PIN pad, shop-video link, customer display, credit module,
// bank terminal). Bound by the service commands for as long as they live.
#include <memory>

class TState;
class TReceiptPeers;

std::shared_ptr<TReceiptPeers> MakeStateReceiptPeers(TState& state);
