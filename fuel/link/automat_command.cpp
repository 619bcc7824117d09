/*
 * Keeps one outgoing command per payment automat, builds the bytes of its frames and acts on the
 * answers. Callers fill the slot through Queue; the link picks a slot with SelectNext, reports the
 * sending with MarkSent and hands the answer to OnResponse, which updates the automat's data
 * before Complete frees the slot and runs the callback. Journal rows travel through the same slot
 * and are marked sent on the automat's acknowledgement, so an unacknowledged row is offered again.
 * waitState_ links the steps: 0 nothing on the way, 1 a command awaits its answer, 2 an empty poll
 * does.
 */
#include "fuel/link/automat_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/tables/automat.h"
#include "fuel/link/automat_services.h"
#include "fuel/link/link_log.h"
#include "fuel/link/pump_command.h"
#include "fuel/model/bcd.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_settings.h"
#include "fuel/model/fuel_subsystem.h"

namespace FuelSubsystem {

namespace {

// Ends a text of variable length inside a frame. AutomatTextLength stops at the same byte, so it
// can never be part of a text.
constexpr uint8_t kTextEnd = 0x1C;

// Cuts the text at the limit and also at a 0 or 0x1C inside it; otherwise a stray end byte in a
// name would shift every field behind it for the reader.
void PutText(std::vector<uint8_t>& out, const std::string& text, int limit, bool terminated) {
    const int n = AutomatTextLength(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), limit);
    out.insert(out.end(), text.begin(), text.begin() + n);
    if (terminated) out.push_back(kTextEnd);
}

void PutBcd(std::vector<uint8_t>& out, const TBaseFinance& value, int count, int decimals) {
    // Room for 8 BCD bytes, so count must not exceed 8; the callers here use 2 or 3.
    uint8_t b[8] = {};
    PackBcd(value, b, count, decimals);
    out.insert(out.end(), b, b + count);
}

void PutLe32(std::vector<uint8_t>& out, int32_t value) {
    // Shifting the unsigned value keeps negative numbers well defined. The low byte goes first:
    // 258 becomes 02 01 00 00.
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reverses PutLe32. It reads four bytes unchecked, so the caller has to test the length first.
int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

// --- encodings -----------------------------------------------------------------

void PackAutomatDate3(platform::TDateTime value, uint8_t* out) {
    const platform::DateParts d = platform::DecodeDate(value);
    out[0] = static_cast<uint8_t>(d.day);
    out[1] = static_cast<uint8_t>(d.month);
    // Just the low four bits of the year fit this format: 2024 gives 8, and so does 2008.
    out[2] = static_cast<uint8_t>(d.year & 0x0F);
}

void PackAutomatDate4(platform::TDateTime value, uint8_t* out) {
    const platform::DateParts d = platform::DecodeDate(value);
    out[0] = static_cast<uint8_t>(d.day);
    out[1] = static_cast<uint8_t>(d.month);
    // The full year in two bytes, low byte first: 2024 is 0x07E8 and goes out as E8 07.
    out[2] = static_cast<uint8_t>(d.year & 0xFF);
    out[3] = static_cast<uint8_t>((d.year >> 8) & 0xFF);
}

void PackAutomatTime2(platform::TDateTime value, uint8_t* out) {
    const platform::TimeParts t = platform::DecodeTime(value);
    out[0] = static_cast<uint8_t>(t.hour);
    out[1] = static_cast<uint8_t>(t.minute);
}

void PackAutomatTime3(platform::TDateTime value, uint8_t* out) {
    const platform::TimeParts t = platform::DecodeTime(value);
    out[0] = static_cast<uint8_t>(t.hour);
    out[1] = static_cast<uint8_t>(t.minute);
    out[2] = static_cast<uint8_t>(t.second);
}

bool UnpackAutomatTime(const uint8_t* in, platform::TDateTime& value) {
    // Reads three bytes in the order hour, minute, second, the order PackAutomatTime3 writes; the
    // caller makes sure they are there.
    return platform::TryEncodeTime(in[0], in[1], in[2], 0, value);
}

int AutomatTextLength(const uint8_t* data, int length, int limit) {
    // The end byte is not counted, so a reader that wants the next field has to step one byte
    // further.
    int n = 0;
    while (n < length && n < limit && data[n] != kTextEnd && data[n] != 0) ++n;
    return n;
}

std::vector<uint8_t> MaskStateReport(const uint8_t* data, int length) {
    std::vector<uint8_t> out(data, data + std::max(length, 0));
    // The length is tested first, so data[1] is read only when it exists. Reports in other states
    // carry no card request and are returned unchanged.
    if (length < 6 || data[1] != 3) return out;
    // Card kind at 4, the card text from 5 up to its 0x1C, then an optional
    // 4-byte sum and the PIN.
    // The card number is as secret as the PIN: both are masked, the sum
    // between them is kept.
    const int text = AutomatTextLength(data + 5, length - 5, 44);
    for (int i = 5; i < 5 + text; ++i) out[static_cast<size_t>(i)] = '*';
    // Skips the end byte of the card text. With a 16-character card the text fills bytes 5 to 20,
    // the end byte is 21 and this gives 22.
    const int after = 5 + text + 1;
    if (after >= length) return out;
    // More than four bytes left means a sum comes before the PIN: with after at 22 and a length of
    // 30, bytes 22 to 25 stay readable and 26 to 29 are masked. With four or fewer, everything
    // left is taken as the PIN, so in doubt too much is masked rather than too little.
    const int pin = length - after > 4 ? after + 4 : after;
    for (int i = pin; i < length; ++i) out[static_cast<size_t>(i)] = '*';
    return out;
}

std::vector<uint8_t> MaskSaleRecord(const uint8_t* data, int length) {
    std::vector<uint8_t> out(data, data + std::max(length, 0));
    // The card text follows the 40 bytes of numbers, date and time.
    constexpr int kCardAt = 40;
    // A record that ends within the numbers has no card text to mask. The offset must follow the
    // layout in BuildAutomatSaleRecord, whose fields before the card add up to 40 bytes.
    if (length <= kCardAt) return out;
    const int text = AutomatTextLength(data + kCardAt, length - kCardAt, 44);
    for (int i = kCardAt; i < kCardAt + text; ++i) out[static_cast<size_t>(i)] = '*';
    return out;
}

// The field order and widths are the wire format, so fields can't be moved or resized freely. The
// numbers take 40 bytes, the five terminated texts at most 172 and the note 15; the sum of 227
// stays below the slot's limit of 250, so Queue never refuses a sale for its length.
std::vector<uint8_t> BuildAutomatSaleRecord(const TAutomatSale& s) {
    std::vector<uint8_t> out;
    out.reserve(227);
    out.push_back(static_cast<uint8_t>(s.pump));
    out.push_back(static_cast<uint8_t>(s.fuel));
    out.push_back(static_cast<uint8_t>(s.depart));
    PutBcd(out, s.quantity, 3, 3);
    PutBcd(out, s.summ, 3, 2);
    out.push_back(static_cast<uint8_t>(s.discType));
    PutBcd(out, s.discPcnt, 3, 3);
    PutBcd(out, s.discSumm, 3, 2);
    out.push_back(s.taxCod);
    PutBcd(out, s.taxSumm, 3, 2);
    out.push_back(static_cast<uint8_t>(s.type));
    PutLe32(out, s.number);
    // Six BCD bytes hold twelve digits. A larger or negative code throws here, before anything
    // reaches the slot, instead of going out as another client's code.
    if (s.subClient < 0 || s.subClient > 999999999999LL) throw EBcdError("sub-client code out of range");
    uint8_t b[6] = {};
    {
        // Two digits per byte, lowest pair first: 1234 becomes 34 12 00 00 00 00.
        int64_t v = s.subClient;
        for (int i = 0; i < 6; ++i) {
            const int low = static_cast<int>(v % 10);
            v /= 10;
            const int high = static_cast<int>(v % 10);
            v /= 10;
            b[i] = static_cast<uint8_t>(high << 4 | low);
        }
    }
    out.insert(out.end(), b, b + 6);
    out.push_back(static_cast<uint8_t>(s.payType));
    PutBcd(out, s.price, 3, 3);
    uint8_t dt[5];
    PackAutomatDate3(s.date, dt);
    PackAutomatTime2(s.date, dt + 3);
    out.insert(out.end(), dt, dt + 5);
    PutText(out, s.card, 44, true);
    PutText(out, s.clientName, 35, true);
    PutText(out, s.clientAddr, 35, true);
    PutText(out, s.clientReg, 40, true);
    PutText(out, s.client, 13, true);
    // The note is the last field and has a fixed width instead of an end byte: its start is
    // remembered so that the resize fills it with zeros to exactly 15 bytes.
    const size_t note = out.size();
    PutText(out, s.clientNote, 15, false);
    out.resize(note + 15, 0);
    return out;
}

// --- slot ----------------------------------------------------------------------

uint32_t TPumpAutomatCommand::Now() {
    // Uses the fuel model's clock while there is one, so that sending and time-out are measured on
    // the same clock. The value is cut to 32 bits and wraps, which is why times are compared
    // through TickWithin and not with a plain less-than.
    TFuelSubsystem* root = GetFuelSubsystem();
    return static_cast<uint32_t>(root ? root->TickClock() : MonotonicMs());
}

// A zero code_ is what marks the slot as free. The old bytes stay in data_ but no longer count,
// since length_ is 0.
void TPumpAutomatCommand::Clear() {
    waitState_ = 0;
    code_ = 0;
    length_ = 0;
    callback_ = nullptr;
    user_ = nullptr;
    pollCounter_ = 0;
}

// Returns 1 when the command was taken and 0 when it was refused. A refused command's callback is
// dropped without being called, so a caller that waits for it must check the result first. The
// slot may be filled while an empty poll is still unanswered; the command then goes out in a later
// round.
int TPumpAutomatCommand::Queue(uint8_t code, TAutomatCompletion callback, void* user, const uint8_t* data,
                               int length) {
    TFuelLockGuard guard;
    // More than a packet carries would never arrive: refused here, at once.
    if (code_ != 0 || length < 0 || length > kAutomatDataLimit) return 0;
    code_ = code;
    callback_ = std::move(callback);
    user_ = user;
    length_ = 0;
    // The bytes are copied into the slot, so callers may pass a local buffer, as the senders below
    // do.
    if (data && length > 0) {
        std::memcpy(data_, data, static_cast<size_t>(length));
        length_ = static_cast<uint32_t>(length);
    }
    return 1;
}

void TPumpAutomatCommand::Complete(int32_t result) {
    // The callback is taken out and the slot cleared before the call, so the callback can already
    // queue the next command. Calling first and clearing afterwards would wipe that new command.
    TAutomatCompletion callback = std::move(callback_);
    void* user = user_;
    Clear();
    if (callback) {
        // An exception from a callback ends here, so it can't break off the link's handling of the
        // answer or time-out that led to this call.
        try {
            callback(user, static_cast<uint8_t>(result));
        } catch (...) {
        }
    }
}

int TPumpAutomatCommand::SendAuthResult(uint8_t result) { return Queue(AutomatCodeAuthResult, nullptr, nullptr, &result, 1); }

int TPumpAutomatCommand::SendSale(const TAutomatSale& sale) {
    const std::vector<uint8_t> record = BuildAutomatSaleRecord(sale);
    return Queue(AutomatCodeSale, nullptr, nullptr, record.data(), static_cast<int>(record.size()));
}

int TPumpAutomatCommand::RequestTurnover(int32_t tank, TAutomatCompletion callback, void* user) {
    const uint8_t b = static_cast<uint8_t>(tank);
    return Queue(AutomatCodeTurnover, std::move(callback), user, &b, 1);
}

// Type, number, then date and time, 13 bytes in all. The number sits at byte 4, the place where
// OnZAck reads it in the acknowledgement.
int TPumpAutomatCommand::SendZRecord(int32_t type, int32_t number, platform::TDateTime date) {
    std::vector<uint8_t> b;
    PutLe32(b, type);
    PutLe32(b, number);
    uint8_t dt[5];
    PackAutomatDate3(date, dt);
    PackAutomatTime2(date, dt + 3);
    b.insert(b.end(), dt, dt + 5);
    return Queue(AutomatCodeZRecord, nullptr, nullptr, b.data(), static_cast<int>(b.size()));
}

int TPumpAutomatCommand::SetClock(platform::TDateTime value, TAutomatCompletion callback, void* user) {
    uint8_t b[7];
    // The time comes before the date in this frame, three bytes and then four.
    PackAutomatTime3(value, b);
    PackAutomatDate4(value, b + 3);
    return Queue(AutomatCodeClock, std::move(callback), user, b, 7);
}

int TPumpAutomatCommand::LoadFuel(int32_t tank, const std::string& name, const TFuelPrice& price,
                                  TAutomatCompletion callback, void* user) {
    // One byte for the tank, three for the price and 35 for the name. The zeroed buffer pads a
    // short name, and a longer one is cut without an end byte.
    uint8_t b[39] = {};
    b[0] = static_cast<uint8_t>(tank);
    PackBcd(price, b + 1, 3, 3);
    std::memcpy(b + 4, name.data(), std::min<size_t>(name.size(), 35));
    return Queue(AutomatCodeFuel, std::move(callback), user, b, 39);
}

int TPumpAutomatCommand::LoadPumps(const TAutomatPumpLoad* pumps, int count, TAutomatCompletion callback,
                                   void* user) {
    std::vector<uint8_t> b{static_cast<uint8_t>(count)};
    for (int i = 0; i < count; ++i) {
        // The tanks array has eight places, so the clamp keeps the copy inside it whatever nozzle
        // count is given. A pump with eight nozzles takes 10 bytes: 24 of them give 241 bytes and
        // fit, while 25 give 251 and Queue refuses the whole load.
        const int k = std::clamp(pumps[i].nozzles, 0, 8);
        b.push_back(static_cast<uint8_t>(pumps[i].pump));
        b.push_back(static_cast<uint8_t>(k));
        b.insert(b.end(), pumps[i].tanks, pumps[i].tanks + k);
    }
    return Queue(AutomatCodePumps, std::move(callback), user, b.data(), static_cast<int>(b.size()));
}

int TPumpAutomatCommand::LoadHead(const uint8_t* block, int length, TAutomatCompletion callback, void* user) {
    int n = std::clamp(length, 0, kAutomatDataLimit);
    if (n < length) {
        // Cut after the last CR LF that fits, so no line arrives half.
        int end = n;
        while (end >= 2 && !(block[end - 2] == '\r' && block[end - 1] == '\n')) --end;
        // When no complete line ends within the limit, n stays at 250 and the block is cut there.
        // A block of 300 bytes whose last fitting line ends at byte 240 is sent with 240 bytes.
        if (end >= 2) n = end;
    }
    return Queue(AutomatCodeHead, std::move(callback), user, block, n);
}

int TPumpAutomatCommand::LoadFiscalId(const std::string& serial, const std::string& chassis,
                                      TAutomatCompletion callback, void* user) {
    // The serial is cut to 16 bytes and the chassis to 10. The end byte stands between them; the
    // chassis needs none because it runs to the end of the data.
    std::vector<uint8_t> b(serial.begin(), serial.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(serial.size(), 16)));
    b.push_back(kTextEnd);
    b.insert(b.end(), chassis.begin(), chassis.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(chassis.size(), 10)));
    return Queue(AutomatCodeFiscalId, std::move(callback), user, b.data(), static_cast<int>(b.size()));
}

int TPumpAutomatCommand::LoadTaxes(const TAutomatTaxLoad* taxes, int count, TAutomatCompletion callback, void* user) {
    // The count byte and three bytes per tax, so 83 taxes fill the slot exactly and a longer list
    // is refused by Queue.
    std::vector<uint8_t> b{static_cast<uint8_t>(count)};
    for (int i = 0; i < count; ++i) {
        b.push_back(taxes[i].letter);
        PutBcd(b, taxes[i].rate, 2, 2);
    }
    return Queue(AutomatCodeTaxes, std::move(callback), user, b.data(), static_cast<int>(b.size()));
}

int TPumpAutomatCommand::SetWorkTime(platform::TDateTime start, platform::TDateTime end, TAutomatCompletion callback,
                                     void* user) {
    uint8_t b[6];
    PackAutomatTime3(start, b);
    // Start and end use the same three-byte times, in the same order, as the answer that
    // OnWorkTimeAnswer reads.
    PackAutomatTime3(end, b + 3);
    return Queue(AutomatCodeSetWorkTime, std::move(callback), user, b, 6);
}

// The request has no data. OnResponse stores the hours from the answer before it completes the
// command, so the callback can read them from the automat.
int TPumpAutomatCommand::GetWorkTime(TAutomatCompletion callback, void* user) {
    return Queue(AutomatCodeGetWorkTime, std::move(callback), user, nullptr, 0);
}

int TPumpAutomatCommand::LoadPayTypes(const TAutomatPayTypeLoad* types, int count, TAutomatCompletion callback,
                                      void* user) {
    // A pay type takes up to 26 bytes with its code and end byte. Nine with full names give 235
    // bytes and fit; ten would give 261 and be refused.
    std::vector<uint8_t> b{static_cast<uint8_t>(count)};
    for (int i = 0; i < count; ++i) {
        b.push_back(types[i].code);
        PutText(b, types[i].name, 24, true);
    }
    return Queue(AutomatCodePayTypes, std::move(callback), user, b.data(), static_cast<int>(b.size()));
}

// --- link side -----------------------------------------------------------------

bool TPumpAutomatCommand::SelectNext(uint8_t& bestCode, int32_t& bestCount) {
    // The link passes the best candidate found so far, and this slot overwrites it when it should
    // go first. A slot that still waits for an answer never competes; its turn is used to check
    // the time-out.
    if (waitState_ != 0) {
        CheckTimeout();
        return false;
    }
    ++pollCounter_;
    // A journal row wins at once, whatever the earlier candidate was. If another command already
    // holds the slot, that one is sent instead and the row stays unsent for a later round.
    if (SendJournalRecord()) {
        bestCode = code_;
        bestCount = pollCounter_;
        return true;
    }
    // With no row left to send the flag is dropped, so the table is not opened and searched at
    // every poll.
    automat_.Status.ClearJournalPending();
    // While no candidate has a command, a slot wins with a command of its own or by having been
    // passed over longer: a count of 4 beats 3. Once a candidate has a command, only another
    // command replaces it, so empty polls never hold up commands.
    const bool wins = bestCode == 0 ? (code_ != 0 || bestCount < pollCounter_) : code_ != 0;
    if (!wins) return false;
    bestCode = code_;
    bestCount = pollCounter_;
    return true;
}

void TPumpAutomatCommand::MarkSent(uint8_t code) {
    pollCounter_ = 0;
    // A zero code stands for an empty poll, which is tracked apart from a command: it has no
    // callback to run and nothing to give up.
    if (code != 0) {
        waitState_ = 1;
        automat_.Status.MarkCommandSent();
    } else {
        waitState_ = 2;
    }
    sendTick_ = Now();
}

void TPumpAutomatCommand::CheckTimeout() {
    // Call this only while something is on the way. The else branch below completes whatever the
    // slot holds, and that would include a command that was queued but not sent yet.
    if (TickWithin(Now(), sendTick_, static_cast<uint32_t>(GetFuelSettings().CmdExecuteTimeout))) return;
    if (waitState_ == 2)
        waitState_ = 0;
    else
        Complete(AutomatResultTimeout);
    // A lost poll and a lost command both show as error 4. A command has been completed with the
    // time-out result by then, while a lost poll just frees the line for the next one.
    automat_.Status.SetError(4);
}

void TPumpAutomatCommand::OnResponse(uint8_t code, const uint8_t* data, int length) {
    TFuelLockGuard guard;
    if (code == AutomatCodeNothing) return;
    if (length < 0) length = 0;
    // The poll's wait ends before the handlers run, since the answer to a poll may carry any code.
    if (waitState_ == 2) waitState_ = 0;
    try {
        switch (code) {
            case AutomatCodeStatus: OnStatusAnswer(data, length); break;
            case AutomatCodeState: OnStateAnswer(data, length); break;
            case AutomatCodeSale: OnSaleAck(data, length); break;
            case AutomatCodeTurnover: OnTurnoverAnswer(data, length); break;
            case AutomatCodeZRecord: OnZAck(data, length); break;
            case AutomatCodeGetWorkTime: OnWorkTimeAnswer(data, length); break;
            default: break;
        }
    } catch (...) {
        // The answer was not taken: the command fails rather than reports done.
        if (code_ != 0 && code_ == code && waitState_ == 1) Complete(AutomatResultFailed);
        throw;
    }
    // Runs after the handler, so the callback finds the new data in place. The command must have
    // the answer's code and have been sent: one that a handler has just queued is still in state 0
    // or has another code, and stays. Commands without a handler, such as the clock, are confirmed
    // by their code alone.
    if (code_ != 0 && code_ == code && waitState_ == 1) Complete(AutomatResultAnswered);
}

void TPumpAutomatCommand::OnStatusAnswer(const uint8_t* data, int length) {
    if (length < 1) return;
    const uint8_t s = data[0];
    // These statuses end the wait but keep the command in the slot, so SelectNext offers it again
    // in the next round.
    if (s == 1 || s == 7 || s == 10) {
        waitState_ = 0;
        return;
    }
    // These three refuse the command for good, so the caller is told now instead of at the
    // time-out. Other statuses leave a sent command waiting.
    if ((s == 2 || s == 3 || s == 32) && waitState_ == 1) Complete(AutomatResultRefused);
    automat_.Status.SetError(s);
    // Set after Complete, which resets the counter to 0. From -5 it takes six rounds to get above
    // 0, so empty polls to this automat lose to the others for a while; a queued command is not
    // held back by it.
    pollCounter_ = -5;
}

void TPumpAutomatCommand::OnStateAnswer(const uint8_t* data, int length) {
    if (length < 2) return;
    const uint8_t state = data[1];
    // Stored before anything else, so the status is current even when the fuel model is absent and
    // the rest is skipped.
    automat_.Status.SetState(state, data[0]);
    TFuelSubsystem* root = GetFuelSubsystem();
    if (!root) return;
    TPumpsList& pumps = root->Pumps();
    const int32_t me = automat_.Number();
    // In these two states the automat holds no pump, so every reservation under its number is
    // given back, without needing to know which pump it was.
    if (state == 0 || state == 1)
        for (int i = pumps.Count() - 1; i >= 0; --i) pumps.Get(i)->ReleaseForAutomat(me);
    if (automat_.Status.Snapshot().state == 6) {
        SendAuthResult(16);
        return;
    }
    if (state == 2 && length >= 3) {
        // Read as a signed byte, so 0xFF becomes -1 and not 255.
        const int32_t number = static_cast<int8_t>(data[2]);
        automat_.Status.SetPump(number);
        TPump* pump = FindPumpByNumber(pumps, number);
        if (!pump) return;
        // A pump whose order is already reserved is accepted only when the order's source is 2 and
        // the reservation for this automat succeeds. The source is tested first, so an order from
        // elsewhere is refused without touching its reservation.
        if (pump->IsOrderReserved()) {
            if (pump->OrderSource() != 2 || !pump->ReserveForAutomat(me)) SendAuthResult(1);
        } else if (pump->Status().State() != PumpIdle || pump->Fillings().HasCurrentOrder()) {
            // A pump that is busy or already has an order is refused with 1. A successful
            // reservation sends no result from here.
            SendAuthResult(1);
        } else if (!pump->ReserveForAutomat(me)) {
            SendAuthResult(1);
        }
    } else if (state == 3 && length >= 4) {
        // The pump and value are stored before the card check runs. Without the services nobody
        // can check the card, so the automat gets a result at once instead of being left without
        // one.
        automat_.Status.SetPumpAndValue(static_cast<int8_t>(data[2]), static_cast<int8_t>(data[3]));
        if (Services)
            Services->ProcessAnswerAskState(*this, data, length);
        else
            SendAuthResult(16);
    }
}

void TPumpAutomatCommand::OnTurnoverAnswer(const uint8_t* data, int length) {
    // The old figures go first, so an answer without entries leaves an empty turnover and not the
    // previous one.
    automat_.Turnover.Clear();
    // Entries of nine bytes start at byte 2: pay type, four BCD bytes of quantity, four of sum. A
    // length of 20 gives two entries, at 2 and 11; an incomplete last entry is ignored.
    for (int at = 2; at + 9 <= length; at += 9) {
        TBaseFinance quantity = TBaseFinance::CreateWithDecimals(3), sum = TBaseFinance::CreateWithDecimals(2);
        // An entry with digits that can't be read is left out, and the ones after it are still
        // taken.
        if (!TryUnpackBcd(data + at + 1, 4, 3, quantity) || !TryUnpackBcd(data + at + 5, 4, 2, sum)) continue;
        auto* item = new TFuelTurnoverItem;
        item->payType = static_cast<int8_t>(data[at]);
        item->quantity.Assign(quantity);
        item->sum.Assign(sum);
        automat_.Turnover.Add(item);
    }
}

void TPumpAutomatCommand::OnWorkTimeAnswer(const uint8_t* data, int length) {
    if (length < 6) return;
    platform::TDateTime start = 0, end = 0;
    // Both times are decoded before either is stored, so a bad answer can't leave a new start
    // beside an old end.
    if (!UnpackAutomatTime(data, start) || !UnpackAutomatTime(data + 3, end)) return;
    automat_.WorkStart = start;
    automat_.WorkEnd = end;
}

// --- journal transfer ----------------------------------------------------------

bool TPumpAutomatCommand::SendJournalRecord() {
    if (!automat_.Status.IsJournalPending()) return false;
    TFuelSubsystem* root = GetFuelSubsystem();
    TZirAutomatJournal* table = root ? root->AutomatJournalTable : nullptr;
    if (!table) return false;
    const int32_t me = automat_.Number();
    bool found = false;
    table->OpenIfExists();
    try {
        table->ForEachRecord(
            [&](void*, void*) {
                // Returning true moves on to the next row and false ends the search, so at most
                // one row is taken per call.
                if (table->GetFieldValue("Sended").AsInteger() != 0 || table->GetFieldValue("Automat").AsInteger() != me)
                    return true;
                found = true;
                const platform::TDateTime date = table->GetFieldValue("Date").AsDateTime();
                // ZNumber tells the two kinds of row apart: 1 is a Z record, which needs just its
                // type, number and date.
                if (table->GetFieldValue("ZNumber").AsInteger() == 1) {
                    SendZRecord(table->GetFieldValue("Type").AsInteger(), table->GetFieldValue("Number").AsInteger(), date);
                    return false;
                }
                TAutomatSale s;
                s.pump = table->GetFieldValue("Pump").AsInteger();
                s.fuel = table->GetFieldValue("Fuel").AsInteger();
                s.depart = table->GetFieldValue("Depart").AsInteger();
                s.quantity.FromDouble(table->GetFieldValue("Quantity").AsFloat());
                s.price.FromDouble(table->GetFieldValue("Price").AsFloat());
                s.summ.FromDouble(table->GetFieldValue("Summ").AsFloat());
                s.discType = table->GetFieldValue("DiscType").AsInteger();
                s.discPcnt.FromDouble(table->GetFieldValue("DiscPcnt").AsFloat());
                s.discSumm.FromDouble(table->GetFieldValue("DiscSumm").AsFloat());
                s.taxCod = static_cast<uint8_t>(table->GetFieldValue("TaxCod").AsInteger());
                s.taxSumm.FromDouble(table->GetFieldValue("TaxSumm").AsFloat());
                s.type = table->GetFieldValue("Type").AsInteger();
                s.number = table->GetFieldValue("Number").AsInteger();
                s.subClient = table->GetFieldValue("SubClient").AsInteger();
                s.payType = table->GetFieldValue("PayType").AsInteger();
                s.date = date;
                s.card = table->GetFieldValue("Card").AsString();
                s.clientName = table->GetFieldValue("ClientName").AsString();
                s.clientAddr = table->GetFieldValue("ClientAddr").AsString();
                s.clientReg = table->GetFieldValue("ClientReg").AsString();
                s.client = table->GetFieldValue("Client").AsString();
                s.clientNote = table->GetFieldValue("ClientNote").AsString();
                SendSale(s);
                return false;
            },
            nullptr, nullptr);
    } catch (...) {
        // Building the sale record can throw, for example on a sub-client code out of range. The
        // table is closed first and the error passed on.
        table->Close();
        throw;
    }
    table->Close();
    return found;
}

void TPumpAutomatCommand::MarkJournalRow(int32_t number, int32_t zNumber) {
    TFuelSubsystem* root = GetFuelSubsystem();
    TZirAutomatJournal* table = root ? root->AutomatJournalTable : nullptr;
    if (!table) return;
    const int32_t me = automat_.Number();
    bool found = false;
    table->OpenIfExists();
    try {
        // The row of this automat, of the acknowledged kind, still unsent:
        // another automat's row with the same number is not touched.
        table->ForEachRecord(
            [&](void*, void*) {
                // The kind is compared as well as the number, so that sale 17 and Z record 17 are
                // not taken for each other.
                found = table->GetFieldValue("Automat").AsInteger() == me &&
                        table->GetFieldValue("Number").AsInteger() == number &&
                        table->GetFieldValue("ZNumber").AsInteger() == zNumber &&
                        table->GetFieldValue("Sended").AsInteger() == 0;
                // Stops on the match, so the table still stands on that row when it is edited
                // below.
                return !found;
            },
            nullptr, nullptr);
        // An acknowledgement that arrives twice finds no unsent row the second time and changes
        // nothing.
        if (found) {
            table->Table().Edit();
            table->SetFieldValue("Sended", platform::Variant(1));
            table->Post();
        }
    } catch (...) {
        table->Close();
        throw;
    }
    table->Close();
}

void TPumpAutomatCommand::OnSaleAck(const uint8_t* data, int length) {
    // The number needs four bytes; a shorter acknowledgement is ignored and the row stays unsent.
    if (length < 4) return;
    MarkJournalRow(Le32(data), 0);
}

void TPumpAutomatCommand::OnZAck(const uint8_t* data, int length) {
    if (length < 8) return;
    // The record's type comes first in the answer, as in SendZRecord, so the number starts at byte
    // 4.
    MarkJournalRow(Le32(data + 4), 1);
}

// --- automat log ---------------------------------------------------------------

void TPumpAutomatCommand::LogFrame(bool sent, int32_t number, const uint8_t* bytes, int count, uint8_t code) {
    // The code for "nothing" is left out, since it would fill the log with entries that tell
    // nothing.
    if (!Log || !GetFuelSettings().PumpLogEnabled || code == AutomatCodeNothing) return;
    char header[96];
    std::snprintf(header, sizeof header, "%s %s %2.2d %s %2.2d", sent ? " SEND : " : " REC  : ", "Automat", number,
                  "komanda", code);
    const TLogStamp stamp = LogStampNow();
    std::string text;
    // Each line of hex gets the time and header again, so a long frame can still be followed when
    // other entries stand between its lines.
    for (const std::string& line : HexLines(bytes, count))
        text += stamp.time + " " + header + "\r\n" + line + "\r\n";
    Log->AddAutomat(stamp.day, std::move(text));
}

void TPumpAutomatCommand::LogSent(int32_t stationChannel, uint8_t code, const uint8_t* data, int length) {
    // The station channel counts from 1 and the byte on the line from 0. LogReceived adds the 1
    // back, so both directions of one automat appear under the same number.
    std::vector<uint8_t> bytes{static_cast<uint8_t>(stationChannel - 1), code};
    if (length > 0) {
        // The sale record's card number never reaches a file.
        const std::vector<uint8_t> shown =
            code == AutomatCodeSale ? MaskSaleRecord(data, length) : std::vector<uint8_t>(data, data + length);
        bytes.insert(bytes.end(), shown.begin(), shown.end());
    }
    LogFrame(true, stationChannel, bytes.data(), static_cast<int>(bytes.size()), code);
}

void TPumpAutomatCommand::LogReceived(uint8_t channel, uint8_t code, const uint8_t* data, int length) {
    std::vector<uint8_t> bytes{channel, code};
    if (length > 0) {
        // The card request's PIN never reaches a file.
        const std::vector<uint8_t> shown =
            code == AutomatCodeState ? MaskStateReport(data, length) : std::vector<uint8_t>(data, data + length);
        bytes.insert(bytes.end(), shown.begin(), shown.end());
    }
    LogFrame(false, channel + 1, bytes.data(), static_cast<int>(bytes.size()), code);
}

}  // namespace FuelSubsystem
