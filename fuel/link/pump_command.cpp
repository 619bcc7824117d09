/*
 * Runs the command slot of one pump: it holds one command plus a pending STOP, bids for the next
 * frame, matches answers and acts on reported pump states. The link calls SelectNext and MarkSent
 * to send, and OnResponse to deliver an answer; Complete ends a command. A finished filling is
 * planned, written to a kept file, stored in the model, marked as taken and then closed at the
 * controller. closeLatch_ and kept_ stop repeated reports of that filling from storing it again,
 * and SettleKept resumes the sequence after a restart.
 */
#include "fuel/link/pump_command.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "fuel/link/automat_services.h"
#include "fuel/model/bcd.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_settings.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/kept_file.h"

namespace FuelSubsystem {

// Unsigned subtraction keeps this right when the tick counter wraps: start 0xFFFFFFF0 and tick
// 0x10 are 32 apart. A difference equal to span is already outside.
bool TickWithin(uint32_t tick, uint32_t start, uint32_t span) { return static_cast<uint32_t>(tick - start) < span; }

// A credit of 2000 cents at a price of 1599 gives 20000000 / 1599 = 12507, or 12.507 litres. The
// division rounds down, so the volume does not cost more than the credit.
TQuantity CreditVolume(const TSumm& credit, const TFuelPrice& price) {
    TQuantity volume;
    TSumm c;
    c.Assign(credit);
    if (price.value <= 0 || c.value <= 0) return volume;
    // cents / 100 / (thousandths / 1000) litres, in thousandths of a litre.
    const int64_t v = static_cast<int64_t>(c.value) * 10000 / price.value;
    // A tiny price with a large credit can exceed 32 bits; the volume is capped there instead of
    // wrapping.
    volume.value = static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
    return volume;
}

// Cut to 32 bits on purpose: the ticks are compared through TickWithin, which allows for the wrap.
uint32_t TPumpCommand::Now() {
    TFuelSubsystem* root = GetFuelSubsystem();
    return static_cast<uint32_t>(root ? root->TickClock() : MonotonicMs());
}

void TPumpCommand::Sound(int n) {
    if (TFuelSubsystem* root = GetFuelSubsystem()) root->PlayPumpSound(pump_, n, 0);
}

// stop_ is cleared just when the command being ended is the STOP itself; a STOP requested while
// another command was outstanding survives and is sent next.
void TPumpCommand::Reset() {
    if (code_ == PumpCodeStop) stop_ = 0;
    code_ = 0;
    length_ = 0;
    waitState_ = 0;
    callback_ = nullptr;
    pollCounter_ = 0;
}

// The callback is moved out before Reset clears it and runs last, so it finds a free slot and may
// queue the next command. Its exceptions are swallowed.
void TPumpCommand::Complete(int32_t result) {
    TPumpCompletion callback = std::move(callback_);
    // A STOP the controller did not carry out stays pending and goes out
    // again; only its answer ends it.
    const bool keepStop = code_ == PumpCodeStop && result != PumpResultAnswered;
    Reset();
    if (keepStop) stop_ = 1;
    if (callback) {
        try {
            callback(result);
        } catch (...) {
        }
    }
}

// There is no waiting line: a command other than STOP is refused while one is held or a STOP is
// pending, and false means it was not taken. STOP is accepted even when the slot is busy.
bool TPumpCommand::Queue(uint8_t code, TPumpCompletion callback, const uint8_t* payload, int length) {
    TFuelLockGuard guard;
    if (length < 0) return false;
    if (code == PumpCodeStop) {
        callback_ = std::move(callback);
        if (waitState_ == 0) Complete(PumpResultCancelled);
        stop_ = 1;
        pollCounter_ = 0;
        length_ = 0;
        return true;
    }
    if (code_ != 0 || stop_ != 0 || length > kPayloadSize) return false;
    code_ = code;
    callback_ = std::move(callback);
    pollCounter_ = 0;
    // A null payload forces the length to 0, whatever length was passed.
    length_ = payload ? length : 0;
    if (length_ > 0) std::memcpy(payload_, payload, static_cast<size_t>(length_));
    return true;
}

// Builds a 13-byte preset: sum limit in bytes 0 to 3, volume limit in 4 to 7, nozzle index in 8
// and price in 9 to 12, the amounts as BCD. The volume uses the pump's own number of decimals.
bool TPumpCommand::Authorise(int32_t nozzleNumber, const TFuelPrice& price, const TQuantity& volume,
                             const TSumm& sum, TPumpCompletion callback) {
    uint8_t p[13] = {};
    try {
        PackBcd(sum, p, 4, 2);
        PackBcd(volume, p + 4, 4, pump_.Decimals());
        p[8] = static_cast<uint8_t>(NozzleNumberToIndex(nozzleNumber));
        PackBcd(price, p + 9, 4, 3);
    } catch (const EBcdError&) {
        return false;   // a limit the controller cannot carry is never sent cut
    }
    return Queue(PumpCodePreset, std::move(callback), p, sizeof p);
}

// Uses the same command code as Authorise, with the eight limit bytes left at zero and then five
// bytes per nozzle: index and price. Three nozzles make 8 + 15 = 23 bytes. One price that does not
// fit its field stops the whole command.
bool TPumpCommand::SendPrices(TPumpCompletion callback) {
    TFuelLockGuard guard;
    uint8_t p[kPayloadSize] = {};
    int n = 8;
    for (TNozzle* nozzle : pump_.Nozzles()) {
        // Nozzles that no longer fit into the payload are left out.
        if (n + 5 > kPayloadSize) break;
        p[n] = static_cast<uint8_t>(NozzleNumberToIndex(nozzle->NozzleNumber()));
        if (TFuel* fuel = nozzle->GetFuel()) {
            try {
                PackBcd(fuel->Price(), p + n + 1, 4, 3);
            } catch (const EBcdError&) {
                return false;
            }
        }
        n += 5;
    }
    const bool queued = Queue(PumpCodePreset, std::move(callback), p, n);
    // Tells the preset's answer apart: OnResponse must not take the first nozzle of a price list
    // for the nozzle in use.
    if (queued) pricesSent_ = 1;
    return queued;
}

bool TPumpCommand::StopPump(TPumpCompletion callback) { return Queue(PumpCodeStop, std::move(callback), nullptr, 0); }

bool TPumpCommand::ReadTotals(TPumpCompletion callback) {
    TFuelLockGuard guard;
    // One bit per nozzle index: indexes 0 and 2 give mask 5. Indexes outside 0 to 7 have no bit in
    // the byte and are skipped.
    uint8_t mask = 0;
    for (TNozzle* nozzle : pump_.Nozzles()) {
        const int32_t index = NozzleNumberToIndex(nozzle->NozzleNumber());
        if (index >= 0 && index < 8) mask = static_cast<uint8_t>(mask | (1u << index));
    }
    return Queue(PumpCodeTotals, std::move(callback), &mask, 1);
}

// The model's side is closed even if the slot is busy and refuses the command; with the latch set,
// OnFillingStatus queues the close again at a later finished report.
bool TPumpCommand::CloseFilling(TPumpCompletion callback) {
    pump_.CloseFilling();
    return Queue(PumpCodeClose, std::move(callback), nullptr, 0);
}

bool TPumpCommand::SendMode(TPumpCompletion callback) {
    // Without an interface nozzle nothing is queued; true is returned and the callback is not
    // called.
    if (!pump_.Status().InterfaceHasNozzle()) return true;
    const uint8_t one = 1;
    return Queue(PumpCodeMode, std::move(callback), &one, 1);
}

// --- scheduling ----------------------------------------------------------------

void TPumpCommand::ExpireAutomatOrder() {
    // Called at each selection. An automat order goes once its timeout has passed and the pump is
    // idle; while the pump is in another state it stays, however old.
    TResumedFillings& fillings = pump_.Fillings();
    if (!fillings.HasAutomatOrder()) return;
    const tagAutomatOrderItemData d = fillings.AutomatOrder()->Data();
    if (TickWithin(Now(), d.senttime, static_cast<uint32_t>(GetFuelSettings().AutomatOrderTimeout))) return;
    if (pump_.Status().State() != PumpIdle) return;
    // Without a card there is nothing to book, so the order is dropped at once.
    if (d.card.empty()) {
        fillings.DropAutomatOrder();
        return;
    }
    // The low four bits hold the nozzle number, which books the order as it stands. If the booking
    // fails the order stays, and the next selection tries again.
    if (Services && Services->CompleteAutomatOrder(pump_, d.nozzle & 0x0F)) {
        fillings.DropAutomatOrder();
        Services->Forget(pump_);
    }
}

// A slot waiting for an answer does not bid; it just checks its timeout. A free slot ages by one
// per call, and the count decides between slots of equal standing. The caller passes the best bid
// so far, which a winner replaces.
bool TPumpCommand::SelectNext(uint8_t& bestCode, int32_t& bestCount) {
    ExpireAutomatOrder();
    if (waitState_ != 0) {
        CheckTimeout();
        return false;
    }
    ++pollCounter_;
    bool wins;
    if (stop_) {
        code_ = PumpCodeStop;
        length_ = 0;
        // A pending STOP takes the lead unless the best bid is itself a STOP that has waited as
        // long or longer.
        wins = !(bestCode == PumpCodeStop && bestCount >= pollCounter_);
    } else if (bestCode == 0) {
        // A command beats a plain poll whatever the counts: count 1 with a command wins over a
        // poll at 9. Two plain polls compare by count, and a tie keeps the earlier bidder.
        wins = code_ != 0 || pollCounter_ > bestCount;
    } else {
        wins = code_ != 0 && pollCounter_ > bestCount;
    }
    if (wins) {
        bestCode = code_;
        bestCount = pollCounter_;
    }
    return wins;
}

void TPumpCommand::MarkSent(uint8_t code) {
    TFuelSubsystem* root = GetFuelSubsystem();
    // Puts the pump behind the others: with four pumps a polled one restarts at -4 and needs four
    // bids to reach 0, the first count above the starting best of -1.
    pollCounter_ = -(root ? root->Pumps().Count() : 1);
    if (code != 0) {
        // State 1 waits for the answer to a command and state 2 for that to a plain poll; timeouts
        // and answers treat them differently.
        waitState_ = 1;
        pump_.Status().MarkCommandSent();
    } else {
        waitState_ = 2;
    }
    sendTick_ = Now();
}

// Just the wait ends. Code, payload and callback stay in the slot, so the same command bids again.
void TPumpCommand::SendRefused() { waitState_ = 0; }

void TPumpCommand::CheckTimeout() {
    if (TickWithin(Now(), sendTick_, static_cast<uint32_t>(GetFuelSettings().CmdExecuteTimeout))) return;
    // A lost poll merely frees the slot, and a command queued meanwhile stays in place. A lost
    // command is ended with a timeout, except that Complete keeps a STOP pending.
    if (waitState_ == 2)
        waitState_ = 0;
    else if (waitState_ != 0)
        Complete(PumpResultTimeout);
    pump_.Status().SetLinkError(4);
}

// --- answers -------------------------------------------------------------------

void TPumpCommand::OnResponse(uint8_t code, const uint8_t* payload, int length) {
    // A handler below may end the outstanding command and queue a new one. The new one has not
    // been sent, so its waitState_ is 0 and the closing test does not mistake this answer for its
    // own.
    TFuelLockGuard guard;
    if (code == PumpCodeNothing) return;
    if (length < 0) length = 0;
    // A plain poll has no command to match, so an answer of whatever other code ends its wait.
    if (waitState_ == 2) waitState_ = 0;
    try {
        switch (code) {
            case PumpCodePreset:
                if (code_ == PumpCodePreset && waitState_ == 1) {
                    if (pricesSent_) {
                        pricesSent_ = 0;
                    } else if (length_ > 8) {
                        // Byte 8 of the preset that was sent holds the nozzle index; the answer
                        // confirms that preset, so its nozzle becomes the one in use.
                        const int32_t nozzle = NozzleIndexToNumber(payload_[8]);
                        if (nozzle >= 1) pump_.SetNozzleInUse(nozzle);
                    }
                }
                break;
            case PumpCodeStatus:
                OnStatus(payload, length);
                break;
            case PumpCodeTotals:
                OnTotals(payload, length);
                break;
            case PumpCodePoll:
                OnFillingStatus(payload, length);
                break;
            case PumpCodeModeRequest:
                SendMode(nullptr);
                break;
            default:
                break;
        }
    } catch (...) {
        // The answer could not be taken: its command ends as failed, not done.
        if (code_ == code && waitState_ == 1) Complete(PumpResultBadData);
        // Passed on so that HandleFrame logs it.
        throw;
    }
    // Only the answer to the command actually outstanding ends it.
    if (code_ != 0 && code_ == code && waitState_ == 1) Complete(PumpResultAnswered);
}

void TPumpCommand::OnStatus(const uint8_t* payload, int length) {
    if (length < 1) return;
    // Read as signed, so a byte of 0xFF is reported as link error -1.
    const int32_t s = static_cast<int8_t>(payload[0]);
    switch (s) {
        case 1:
            // The wait ends without completing the command, which therefore stays in the slot and
            // is sent again.
            waitState_ = 0;
            break;
        case 2:
        case 3:
            pump_.Status().SetLinkError(s);
            // The outstanding command is ended first, since Queue would refuse the poll while the
            // slot is occupied.
            if (waitState_ == 1) Complete(PumpResultCancelled);
            Queue(PumpCodePoll, nullptr, nullptr, 0);
            break;
        case 7:
        case 10:
            break;
        case 8:
            SendPrices(nullptr);
            break;
        default:
            pump_.Status().SetLinkError(s);
            break;
    }
}

// Reads records of 11 bytes: nozzle index, five bytes of volume, five of money. A record that
// cannot be decoded marks the answer as bad, but the others are still stored; a nozzle unknown to
// the pump is skipped without that mark.
void TPumpCommand::OnTotals(const uint8_t* payload, int length) {
    const int32_t decimals = pump_.Decimals();
    bool bad = false;
    int at = 0;
    for (; at + 11 <= length; at += 11) {
        TNozzle* nozzle = pump_.GetNozzle(NozzleIndexToNumber(payload[at]));
        if (!nozzle) continue;
        TBaseFinance volume = TBaseFinance::CreateWithDecimals(3), money = TBaseFinance::CreateWithDecimals(2);
        if (!TryUnpackBcd(payload + at + 1, 5, decimals, volume) || !TryUnpackBcd(payload + at + 6, 5, 2, money)) {
            bad = true;
            continue;
        }
        TQuantity v;
        v.Assign(volume);
        TSumm m;
        m.Assign(money);
        nozzle->SetTotals(m, v);
    }
    // A remainder shorter than a record makes the answer bad: 25 bytes are two records and 3 left
    // over.
    if (at < length) bad = true;
    if (code_ == PumpCodeTotals && waitState_ == 1) Complete(bad ? PumpResultBadData : PumpResultAnswered);
}

// Expects exactly ten bytes: state, nozzle index, four bytes of sum, four of volume. Anything else
// leaves the pump's status unchanged and fails a poll queued as a command.
void TPumpCommand::OnFillingStatus(const uint8_t* payload, int length) {
    TBaseFinance sum = TBaseFinance::CreateWithDecimals(2), volume = TBaseFinance::CreateWithDecimals(3);
    if (length != 10 || !TryUnpackBcd(payload + 2, 4, 2, sum) || !TryUnpackBcd(payload + 6, 4, pump_.Decimals(), volume)) {
        if (code_ == PumpCodePoll && waitState_ == 1) Complete(PumpResultBadData);
        return;
    }
    uint8_t state;
    switch (payload[0]) {
        case 1: state = PumpIdle; break;
        case 2: state = PumpNozzleUp; break;
        case 3:
        case 4: state = PumpFilling; break;
        case 5: state = PumpFinished; break;
        default: state = PumpError; break;
    }
    TQuantity v;
    v.Assign(volume);
    TSumm s;
    s.Assign(sum);
    // Updated before the decisions below, because their handlers read state, nozzle and amounts
    // from the status.
    pump_.Status().Update(state, NozzleIndexToNumber(payload[1]), v, s);
    // In these states the pump no longer reports a finished filling, so the latch has done its
    // work. An error state proves nothing of the kind and keeps it.
    if (state == PumpIdle || state == PumpNozzleUp || state == PumpFilling) ReleaseLatch();
    if (state == PumpFinished && closeLatch_ && !LatchedFilling(pump_.Status().Snapshot())) {
        // Not the filling taken: that one was closed, whatever came between.
        LogFuelError("TPumpCommand.OnFillingStatus", "pump " + std::to_string(pump_.Number()) +
                                                         ": a finished filling other than the one taken; the taken "
                                                         "one counts as closed");
        // With the latch gone, the branch below treats this report as a new filling.
        ReleaseLatch();
    }
    const bool automat = pump_.Fillings().HasAutomatOrder();
    if (state == PumpNozzleUp) {
        if (automat)
            OnAutomatNozzleEvent();
        else
            OnNozzleEvent();
    } else if (state == PumpFinished) {
        if (closeLatch_) {
            // Handled already: the controller has not taken the close yet.
            if (code_ != PumpCodeClose) CloseFilling(nullptr);
        } else if (automat) {
            OnAutomatFillingDone();
        } else {
            OnFillingDone();
        }
    }
}

// --- decisions -----------------------------------------------------------------

bool TPumpCommand::CheckNozzleStock() {
    // A nozzle without tank or fuel is refused without a call status; the later refusals set 2, 3
    // or 4.
    TNozzle* nozzle = pump_.GetNozzle(pump_.Status().Nozzle());
    TTank* tank = nozzle ? nozzle->GetTank() : nullptr;
    TFuel* fuel = tank ? tank->GetFuel() : nullptr;
    if (!fuel) return false;
    if (tank->IsBlocked()) {
        pump_.Status().SetCallStatus(2);
        return false;
    }
    if (fuel->IsBlocked()) {
        pump_.Status().SetCallStatus(3);
        return false;
    }
    // The rest must lie above the minimum; a tank exactly at its minimum is refused.
    if (!tank->GetRest().GreaterThan(tank->Minimum())) {
        pump_.Status().SetCallStatus(4);
        return false;
    }
    return true;
}

void TPumpCommand::OnNozzleEvent() {
    // The status event is consumed just when the pump's gate did not let the call through; with
    // neither, this report has nothing new.
    if (!pump_.TakeNozzleEventGate() && !pump_.Status().TakeNozzleEvent()) return;
    if (pump_.IsOrderReserved()) {
        pump_.DeferNozzleEvent();
        return;
    }
    if (pump_.IsBlocked()) {
        pump_.Status().SetCallStatus(1);
        return;
    }
    if (!CheckNozzleStock()) {
        Sound(SoundNozzleOut);
        return;
    }
    pump_.Status().ClearCallStatus();
    TResumedFillings& fillings = pump_.Fillings();
    // With an order, dose mode sets the pump calling if the right nozzle was lifted, and otherwise
    // the order is authorised at once. Without one, automatic mode needs room for another filling;
    // adding full mode again leads to calling instead of authorising.
    if (fillings.HasCurrentOrder()) {
        if (pump_.HasRegimeMode(RegimeDose)) {
            if (pump_.Status().Nozzle() == fillings.CurrentOrder()->GetOrderedNozzle())
                pump_.SetCalling();
            else
                Sound(SoundNozzleOut);
        } else {
            AuthoriseOrder();
            Sound(SoundOrderStart);
        }
    } else if (pump_.HasRegimeMode(RegimeAutomatic)) {
        if (fillings.CanAddFilling()) {
            if (pump_.HasRegimeMode(RegimeFull)) {
                pump_.SetCalling();
            } else {
                AuthoriseOrder();
                Sound(SoundAutoStart);
            }
        } else {
            pump_.DeferNozzleEvent();
        }
    } else {
        Sound(SoundNozzleOut);
    }
}

// Also reached through QueuePumpCommand, outside a nozzle event, so the pump state and the stock
// are checked again here. True means the preset was queued.
bool TPumpCommand::AuthoriseOrder() {
    TFuelLockGuard guard;
    if (pump_.IsOrderReserved() || pump_.Status().State() != PumpNozzleUp) return false;
    if (!CheckNozzleStock()) return false;
    TResumedFillings& fillings = pump_.Fillings();
    if (!fillings.CanAddFilling() || fillings.HasAutomatOrder()) return false;
    const int32_t nozzle = pump_.Status().Nozzle();
    TFuel* fuel = pump_.GetNozzleFuel(nozzle);
    if (!fuel) return false;
    const TFuelPrice price = fuel->Price();
    // A zero price would also make the sum limit zero, so nothing is sent.
    if (price.value == 0) return false;
    TQuantity volume;
    if (fillings.HasCurrentOrder()) {
        TResumedFillingItem* order = fillings.CurrentOrder();
        if (order->GetOrderedNozzle() != nozzle) return false;
        // A partly filled order is authorised for its remainder: 30.000 ordered and 12.500 done
        // leave 17.500.
        volume.value = order->GetOrderedVolume().value - order->GetDoneVolume().value;
    } else {
        volume = pump_.MaximumOrder();
    }
    return Authorise(nozzle, price, volume, TBaseFinance::Multiply(price, volume), nullptr);
}

// If another nozzle than the ordered one was lifted and both carry the same fuel number, the order
// is moved to the lifted nozzle and its volume worked out afresh. With different fuels the order
// stays on its own nozzle.
void TPumpCommand::OnAutomatNozzleEvent() {
    if (!pump_.Status().TakeNozzleEvent()) return;
    TResumedFillings& fillings = pump_.Fillings();
    TAutomatOrderItem* order = fillings.AutomatOrder();
    // A copy, because SetAutomatOrder below rewrites the order these fields come from.
    const tagAutomatOrderItemData d = order->Data();
    int32_t orderNozzle = d.nozzle & 0x0F;
    TQuantity volume = order->Volume();
    const int32_t inUse = pump_.Status().Nozzle();
    if (inUse != orderNozzle) {
        TFuel* ordered = pump_.GetNozzleFuel(orderNozzle);
        TFuel* used = pump_.GetNozzleFuel(inUse);
        TNozzle* nozzle = pump_.GetNozzle(inUse);
        TTank* tank = nozzle ? nozzle->GetTank() : nullptr;
        if (ordered && used && tank && ordered->Number() == used->Number()) {
            const TFuelPrice price = used->Price();
            const TSumm credit = order->Credit();
            volume = CreditVolume(credit, price);
            const TQuantity maximum = pump_.MaximumOrder();
            const TQuantity rest = tank->GetRest();
            TQuantity bound;
            bound.FromDouble(tank->Minimum());
            TQuantity aboveBound;
            aboveBound.value = rest.value - bound.value;
            // The tightest limit counts: credit for 60.000, a maximum of 50.000, a rest of
            // 1200.000 and a tank minimum of 1180 leave 20.000.
            volume.value = std::min({volume.value, maximum.value, rest.value, aboveBound.value});
            const TSumm sum = TBaseFinance::Multiply(price, volume);
            fillings.SetAutomatOrder(inUse, volume, sum, d.automat, std::to_string(d.code), std::to_string(d.subcode),
                                     credit, Now(), d.card);
            orderNozzle = inUse;
        }
    }
    TFuel* fuel = pump_.GetNozzleFuel(orderNozzle);
    // A bound below the tank minimum can make the volume negative; that, zero, or less than the
    // pump's minimum order is not authorised.
    if (!fuel || volume.value <= 0 || volume.value < pump_.MinimumOrder().value) return;
    const TFuelPrice price = fuel->Price();
    Authorise(orderNozzle, price, volume, TBaseFinance::Multiply(price, volume), nullptr);
}

void TPumpCommand::CloseAndLatch() {
    // Latched before the close is queued: if the slot is busy and refuses it, the next finished
    // report repeats the close instead of storing the filling again.
    closeLatch_ = 1;
    CloseFilling(nullptr);
}

bool TPumpCommand::Keep(const TTakenFilling& filling) {
    // The file comes first: if it cannot be written, kept_ stays as it was and the caller stops
    // before changing the model.
    if (!WriteKept(TTakenFilling::FileName(pump_.Number()), filling.Serialize())) return false;
    kept_ = filling;
    return true;
}

void TPumpCommand::Taken(TTakenFilling filling) {
    // Whether or not the file takes it, the latch of this run holds it.
    filling.taken = true;
    kept_ = filling;
    // Written again with the taken mark, which tells SettleKept after a restart that the store is
    // complete and must not be repeated.
    WriteKept(TTakenFilling::FileName(pump_.Number()), filling.Serialize());
}

// Ends the guard on a filling. If its store was broken off, Carry finishes it first; a failure
// there is logged and the filling is let go all the same.
void TPumpCommand::ReleaseLatch() {
    closeLatch_ = 0;
    if (!kept_) return;
    if (!kept_->taken) {
        // A store a device error broke off is finished before its filling
        // is let go.
        try {
            Carry(*kept_);
        } catch (const std::exception& e) {
            LogFuelError("TPumpCommand.ReleaseLatch", "pump " + std::to_string(pump_.Number()) +
                                                          ": a filling's store cannot be finished: " + e.what());
        }
    }
    kept_.reset();
    // A file left behind would set the latch again at the next start.
    RemoveKept(TTakenFilling::FileName(pump_.Number()));
}

bool TPumpCommand::LatchedFilling(const TPumpStatusSnapshot& s) const {
    // An empty filling is latched without being kept, so there is nothing to compare and the
    // report counts as the same one.
    if (!kept_) return true;
    return kept_->nozzle == s.nozzle && kept_->volume == s.volume.value && kept_->sum == s.sum.value;
}

// Applies a plan that may already be partly done. A place holding the planned record is skipped
// and one holding a different filling is not overwritten, so running it again does not store a
// filling twice.
void TPumpCommand::Carry(const TTakenFilling& filling) {
    TResumedFillings& fillings = pump_.Fillings();
    for (const auto& [place, record] : filling.puts) {
        TResumedFillingItem* slot = fillings.GetSlot(place);
        if (!slot) continue;
        const ResumedFillingRecord now = slot->Snapshot();
        if (now == record) continue;   // written before the stop
        if (!now.IsEmpty()) {
            LogFuelError("TPumpCommand.SettleKept", "pump " + std::to_string(pump_.Number()) + ": unpaid place " +
                                                        std::to_string(place) +
                                                        " holds another filling; the kept one is not written there");
            continue;
        }
        slot->Assign(record);
    }
    if (filling.releaseTag != 0)
        if (TFuelSubsystem* root = GetFuelSubsystem())
            for (TPump* pump : root->Pumps()) pump->ReleaseTag(filling.releaseTag);
    // The order is cleared just if it still equals the snapshot in the plan; an order entered
    // since then stays.
    if (filling.clearOrder && fillings.HasCurrentOrder() && fillings.CurrentOrder()->Snapshot() == *filling.clearOrder)
        fillings.ClearCurrentOrder();
}

void TPumpCommand::SettleKept() {
    TFuelLockGuard guard;
    const std::string name = TTakenFilling::FileName(pump_.Number());
    const std::optional<std::string> text = ReadKept(name);
    if (!text) return;
    TTakenFilling filling;
    try {
        filling = TTakenFilling::Parse(*text);
    } catch (const std::exception& e) {
        // Never whole: it was written under another name and never renamed.
        LogFuelError("TPumpCommand.SettleKept", name + " is not whole (" + e.what() + "); it is dropped");
        RemoveKept(name);
        return;
    }
    // Held before anything is written: a device that fails here leaves the
    // store to be finished at the filling's next report, never planned again.
    kept_ = filling;
    // Not marked as taken means the stop came between keeping the plan and finishing the store, so
    // the plan is carried out now.
    if (!filling.taken) {
        Carry(filling);
        Taken(filling);
    }
    // The controller may still report this filling as finished; the latch turns that report into a
    // close. If it reports idle instead, ReleaseLatch removes the file.
    closeLatch_ = 1;
    if (filling.automat) {
        // Booked before the stop: its order went with the booking.
        if (pump_.Fillings().HasAutomatOrder()) pump_.Fillings().DropAutomatOrder();
        if (Services) Services->Forget(pump_);
    }
}

void TPumpCommand::OnFillingDone() {
    const TPumpStatusSnapshot s = pump_.Status().Snapshot();
    // Nothing was delivered, so there is nothing to store; the report is just closed.
    if (s.volume.value == 0) {
        CloseAndLatch();
        return;
    }
    if (kept_ && !kept_->taken && LatchedFilling(s)) {
        // A store that failed half-way is finished, not planned again.
        const TTakenFilling plan = *kept_;
        // If this throws, kept_ remains without the taken mark and the next report comes back to
        // this branch.
        Carry(plan);
        Taken(plan);
        CloseAndLatch();
        return;
    }
    TResumedFillings& fillings = pump_.Fillings();
    TFuelSubsystem* root = GetFuelSubsystem();
    TResumedFillingItem* order = fillings.HasCurrentOrder() ? fillings.CurrentOrder() : nullptr;
    TTakenFilling plan;
    plan.pump = pump_.Number();
    plan.nozzle = s.nozzle;
    plan.volume = s.volume.value;
    plan.sum = s.sum.value;
    // The order as it is before the changes; Carry compares against it to know whether it is still
    // there to clear.
    if (order) plan.clearOrder = order->Snapshot();
    // Free places are collected before anything is written, so a plan needing two of them is
    // refused as a whole when one is left.
    std::vector<int32_t> free;
    for (int place = 0; place < TResumedFillings::kSlots; ++place)
        if (TResumedFillingItem* slot = fillings.GetSlot(place); slot && slot->IsEmpty()) free.push_back(place);
    if (order && pump_.OrderMet() && root && root->OrderTagSettled(pump_)) {
        // The prepaid order is met and paid: nothing to store.
        plan.releaseTag = order->GetTag();
    } else if (!order || order->GetOrderedNozzle() == s.nozzle) {
        if (free.empty()) return;   // no free slot: the filling stays open at the controller
        TQuantity orderedVolume, doneVolume = s.volume;
        TSumm orderedSum, doneSum = s.sum;
        int32_t orderedNozzle = 0, tag = 0;
        if (order) {
            orderedNozzle = order->GetOrderedNozzle();
            orderedVolume = order->GetOrderedVolume();
            orderedSum = order->GetOrderedSum();
            // The record holds the order's total: 12.500 done before and 17.500 now give 30.000.
            doneVolume.value += order->GetDoneVolume().value;
            doneSum.value += order->GetDoneSum().value;
            tag = order->GetTag();
        }
        plan.puts.emplace_back(free[0], MakeResumedRecord(orderedNozzle, s.nozzle, orderedVolume, doneVolume,
                                                          orderedSum, doneSum, tag));
    } else {
        // The order first, with its own done values, then this filling
        // without order; both or neither.
        if (free.size() < 2) return;
        const int32_t on = order->GetOrderedNozzle();
        plan.puts.emplace_back(free[0], MakeResumedRecord(on, on, order->GetOrderedVolume(), order->GetDoneVolume(),
                                                          order->GetOrderedSum(), order->GetDoneSum(),
                                                          order->GetTag()));
        plan.puts.emplace_back(free[1], MakeResumedRecord(0, s.nozzle, TQuantity(), s.volume, TSumm(), s.sum, 0));
    }
    // Nothing is written before the plan is kept: a filling that cannot be
    // kept stays open at the controller and is taken at a later report.
    if (!Keep(plan)) return;
    // releaseTag is set just in the branch that tested root, so root is not null here.
    if (plan.releaseTag != 0) root->ReleaseSettledOrderTag(pump_);
    // From here on a failure leaves the kept plan without its taken mark, and a later report or
    // the next start finishes it through Carry.
    for (const auto& [place, record] : plan.puts) fillings.GetSlot(place)->Assign(record);
    if (fillings.HasCurrentOrder()) fillings.ClearCurrentOrder();
    Taken(plan);
    CloseAndLatch();
}

void TPumpCommand::OnAutomatFillingDone() {
    const TPumpStatusSnapshot s = pump_.Status().Snapshot();
    // Mode -1 books the volume from the pump status. Without services nothing is booked, and a
    // delivered filling then stays open at the controller.
    const bool booked = Services && Services->CompleteAutomatOrder(pump_, -1);
    if (s.volume.value > 0) {
        if (!booked) return;
        // Taken before the order goes: with the order gone, the filling
        // still reported would otherwise be stored as unpaid.
        TTakenFilling taken;
        taken.pump = pump_.Number();
        taken.nozzle = s.nozzle;
        taken.volume = s.volume.value;
        taken.sum = s.sum.value;
        // Marked as taken from the start: the booking is done and the plan has no places for Carry
        // to fill.
        taken.taken = true;
        taken.automat = true;
        // Not kept on disk, the order stays and the booking (done) answers
        // again at the next report.
        if (!Keep(taken)) return;
        pump_.Fillings().DropAutomatOrder();
        Services->Forget(pump_);
    } else {
        // The order goes even when an empty filling was not booked. In that case it is not closed
        // here; the next finished report finds no automat order, and OnFillingDone closes it.
        pump_.Fillings().DropAutomatOrder();
        if (Services) Services->Forget(pump_);
        if (!booked) return;
    }
    CloseAndLatch();
}

}  // namespace FuelSubsystem
