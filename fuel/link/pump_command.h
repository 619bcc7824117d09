#pragma once
// The command slot of one pump: the one command waiting for the pump
// controller, the payloads of the pump protocol, and the decisions taken on
// the controller's answers (authorise a lifted nozzle, call the operator,
// store and close a finished filling). Every call runs under the fuel lock.
//
// Two rules keep money and the operator safe:
// - an answer completes only a command of its own code, so a stray or short
//   answer never ends a pending STOP, and a STOP the controller refused or
//   the port did not take goes out again;
// - a finished filling is handled once: a latch is set when it was stored
//   (or booked) and closed, and while the controller keeps reporting the
//   same finished filling only the close is retried. The latch drops when
//   the controller reports the pump idle, a nozzle up or a filling; an
//   error report says nothing of the filling and keeps it. The latch is
//   kept on disk with what the store writes (taken_filling.h), from before
//   the first write, so a program stopped anywhere in between finishes the
//   store at its next start and never stores the same filling twice.
#include <cstdint>
#include <functional>
#include <optional>

#include "base/amounts/amounts.h"
#include "fuel/link/taken_filling.h"
#include "fuel/model/pump.h"

namespace FuelSubsystem {

class TAutomatServices;

// Completion results.
enum : int32_t { PumpResultAnswered = 0, PumpResultTimeout = 4, PumpResultCancelled = 5, PumpResultBadData = 6 };

// Controller command and answer codes.
enum : uint8_t {
    PumpCodePreset = 2,
    PumpCodeStop = 4,
    PumpCodeNothing = 5,
    PumpCodeStatus = 7,
    PumpCodeTotals = 9,
    PumpCodeClose = 12,
    PumpCodePoll = 13,
    PumpCodeMode = 14,
    PumpCodeModeRequest = 15,
};

class TPumpCommand {
public:
    static constexpr int kPayloadSize = 64;

    explicit TPumpCommand(TPump& pump) : pump_(pump) {}
    TPumpCommand(const TPumpCommand&) = delete;
    TPumpCommand& operator=(const TPumpCommand&) = delete;

    TPump& Pump() const { return pump_; }

    bool Queue(uint8_t code, TPumpCompletion callback, const uint8_t* payload, int length);
    bool Authorise(int32_t nozzleNumber, const TFuelPrice& price, const TQuantity& volume, const TSumm& sum,
                   TPumpCompletion callback);
    bool SendPrices(TPumpCompletion callback);
    bool StopPump(TPumpCompletion callback);
    bool ReadTotals(TPumpCompletion callback);
    bool CloseFilling(TPumpCompletion callback);
    bool SendMode(TPumpCompletion callback);
    bool AuthoriseOrder();
    // At the link's start, before the pump is polled: finishes a store a
    // stopped program left, and latches a filling it had taken.
    void SettleKept();

    void Complete(int32_t result);
    void OnResponse(uint8_t code, const uint8_t* payload, int length);

    // The link's scheduling.
    bool SelectNext(uint8_t& bestCode, int32_t& bestCount);
    void MarkSent(uint8_t code);
    void CheckTimeout();
    // The port did not take the frame MarkSent was applied to: nothing is
    // outstanding, and the command (a STOP above all) goes out again.
    void SendRefused();

    uint8_t WaitState() const { return waitState_; }
    uint8_t Code() const { return code_; }
    bool StopPending() const { return stop_ != 0; }
    bool ClosePending() const { return closeLatch_ != 0; }
    const uint8_t* Payload() const { return payload_; }
    int Length() const { return length_; }
    int32_t PollCounter() const { return pollCounter_; }

    TAutomatServices* Services = nullptr;

private:
    void Reset();
    void OnStatus(const uint8_t* payload, int length);
    void OnTotals(const uint8_t* payload, int length);
    void OnFillingStatus(const uint8_t* payload, int length);
    void OnNozzleEvent();
    void OnAutomatNozzleEvent();
    void OnFillingDone();
    void OnAutomatFillingDone();
    bool CheckNozzleStock();
    void CloseAndLatch();
    // Writes what is being taken of the filling; false when it cannot be kept.
    bool Keep(const TTakenFilling& filling);
    // The filling is taken: only the close is left.
    void Taken(TTakenFilling filling);
    void ReleaseLatch();
    // Whether the finished filling reported now is the one latched.
    bool LatchedFilling(const TPumpStatusSnapshot& s) const;
    // Writes the records of the plan that the device does not hold yet.
    void Carry(const TTakenFilling& filling);
    void ExpireAutomatOrder();
    void Sound(int n);
    static uint32_t Now();

    TPump& pump_;
    uint8_t code_ = 0;
    int32_t pollCounter_ = 0;
    uint8_t waitState_ = 0;
    uint8_t stop_ = 0;
    TPumpCompletion callback_;
    uint8_t payload_[kPayloadSize] = {};
    int length_ = 0;
    uint32_t sendTick_ = 0;
    uint8_t pricesSent_ = 0;
    uint8_t closeLatch_ = 0;
    // The filling latched, as kept on disk; none for a latch of nothing
    // stored (a filling of 0 l).
    std::optional<TTakenFilling> kept_;
};

// Exact: the litres (thousandths) that credit buys at price, rounded down,
// so the amount poured never exceeds the credit. 0 without a price.
TQuantity CreditVolume(const TSumm& credit, const TFuelPrice& price);

// Whether tick lies in [start, start + span), 32-bit wrap-around included.
bool TickWithin(uint32_t tick, uint32_t start, uint32_t span);

}  // namespace FuelSubsystem
