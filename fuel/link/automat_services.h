#pragma once
// What the controller link needs of the automat sale booking and of the card
// check at the automat. Those are built apart from the link; until they plug
// in (TFuelController::SetAutomatServices) an automat order is never booked
// and every card is refused with 16, so no pump is ever authorised for an
// automat without its check.
#include <cstdint>

namespace FuelSubsystem {

class TPump;
class TPumpAutomatCommand;

class TAutomatServices {
public:
    virtual ~TAutomatServices() = default;
    // Books the pump's automat order as a receipt and an automat journal row;
    // mode -1 takes the volume from the pump status, a nozzle number (1 or
    // more) books the order as it stands. True when booked. Fuel lock held.
    virtual bool CompleteAutomatOrder(TPump& pump, int32_t mode) = 0;
    // The card check of a state report in state 3 (data from its error-bits
    // byte on); answers through slot.SendAuthResult. Fuel lock held.
    virtual void ProcessAnswerAskState(TPumpAutomatCommand& slot, const uint8_t* data, int length) = 0;
    // The pump's booking is over and its automat order dropped: what was
    // kept of the booking goes. Fuel lock held.
    virtual void Forget(TPump&) {}
    // At the link's start, before any pump is polled: the bookings a stopped
    // program left are taken up again, each asked of the device whether it
    // registered the sale. Fuel lock held.
    virtual void SettleKept() {}
};

}  // namespace FuelSubsystem
