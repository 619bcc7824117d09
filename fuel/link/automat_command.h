#pragma once
// The command slot of one payment automat: the one command waiting for it,
// the automat frames it builds, the answers it handles itself (status, state
// report, turnover, working time) and the transfer of the automat journal
// (sale and Z records, marked sent on the automat's acknowledgement).
//
// Every call runs under the fuel lock; Queue and OnResponse take it
// themselves. A packet carries at most 252 bytes with the two frame bytes,
// so the slot never holds more than 250 data bytes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/amounts/amounts.h"
#include "fuel/model/pump.h"
#include "platform/datetime/datetime.h"

namespace FuelSubsystem {

class TAutomatServices;
class TLinkLog;

enum : int32_t { AutomatResultAnswered = 0, AutomatResultTimeout = 4, AutomatResultRefused = 5, AutomatResultFailed = 6 };

enum : uint8_t {
    AutomatCodePoll = 0x30,
    AutomatCodeNothing = 5,
    AutomatCodeStatus = 7,
    AutomatCodeState = 48,
    AutomatCodeAuthResult = 49,
    AutomatCodeSale = 50,
    AutomatCodeTurnover = 51,
    AutomatCodeZRecord = 52,
    AutomatCodeClock = 53,
    AutomatCodeFuel = 55,
    AutomatCodePumps = 57,
    AutomatCodeHead = 59,
    AutomatCodeFiscalId = 61,
    AutomatCodeTaxes = 63,
    AutomatCodeSetWorkTime = 65,
    AutomatCodeGetWorkTime = 66,
    AutomatCodePayTypes = 67,
};

constexpr int kAutomatDataSize = 252;
constexpr int kAutomatDataLimit = 250;

using TAutomatCompletion = std::function<void(void* user, uint8_t result)>;

// The answer to one automat command, shared with its completion callback:
// each command has its own, so an answer that comes after its wait gave up
// sets only that command's, never a later one's.
class TAutomatAnswer {
public:
    void Set(int32_t result) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            result_ = result;
        }
        answered_.notify_all();
    }
    // The result once the automat answered within `ms`; nothing when the
    // time ran out first.
    std::optional<int32_t> Wait(int32_t ms) {
        std::unique_lock<std::mutex> lock(lock_);
        answered_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return result_.has_value(); });
        return result_;
    }

private:
    std::mutex lock_;
    std::condition_variable answered_;
    std::optional<int32_t> result_;
};

// One automat journal sale row, as command 50 carries it.
struct TAutomatSale {
    int32_t pump = 0, fuel = 0, depart = 0;
    TQuantity quantity;
    TSumm summ;
    int32_t discType = 0;
    TQuantity discPcnt;   // 3 decimals
    TSumm discSumm;
    uint8_t taxCod = 0;
    TSumm taxSumm;
    int32_t type = 0;
    int32_t number = 0;
    int64_t subClient = 0;
    int32_t payType = 0;
    TFuelPrice price;
    platform::TDateTime date = 0;
    std::string card, clientName, clientAddr, clientReg, client, clientNote;
};

// The record of command 50: 60 bytes with empty texts, 227 at most.
std::vector<uint8_t> BuildAutomatSaleRecord(const TAutomatSale& sale);
// Date and time fields of the automat frames.
void PackAutomatDate3(platform::TDateTime value, uint8_t* out);
void PackAutomatDate4(platform::TDateTime value, uint8_t* out);
void PackAutomatTime2(platform::TDateTime value, uint8_t* out);
void PackAutomatTime3(platform::TDateTime value, uint8_t* out);
// A time of day; false when an hour, minute or second is out of range.
bool UnpackAutomatTime(const uint8_t* in, platform::TDateTime& value);
// Length of a text in an answer: up to 0x1C, a 0 byte or the limit.
int AutomatTextLength(const uint8_t* data, int length, int limit);
// The answer 48 bytes as the automat log may show them: the card request's
// card text and PIN masked.
std::vector<uint8_t> MaskStateReport(const uint8_t* data, int length);
// A sale record (command 50) as the logs may show it: its card text masked.
std::vector<uint8_t> MaskSaleRecord(const uint8_t* data, int length);

struct TAutomatPumpLoad {
    int32_t pump = 0;
    int32_t nozzles = 0;
    uint8_t tanks[8] = {};
};
struct TAutomatTaxLoad {
    uint8_t letter = 0;
    TSumm rate;
};
struct TAutomatPayTypeLoad {
    uint8_t code = 0;
    std::string name;
};

class TPumpAutomatCommand {
public:
    explicit TPumpAutomatCommand(TPumpAutomat& automat) : automat_(automat) {}
    TPumpAutomatCommand(const TPumpAutomatCommand&) = delete;
    TPumpAutomatCommand& operator=(const TPumpAutomatCommand&) = delete;

    TPumpAutomat& Automat() const { return automat_; }

    int Queue(uint8_t code, TAutomatCompletion callback, void* user, const uint8_t* data, int length);
    int SendAuthResult(uint8_t result);
    int SendSale(const TAutomatSale& sale);
    int RequestTurnover(int32_t tank, TAutomatCompletion callback, void* user = nullptr);
    int SendZRecord(int32_t type, int32_t number, platform::TDateTime date);
    int SetClock(platform::TDateTime value, TAutomatCompletion callback, void* user = nullptr);
    int LoadFuel(int32_t tank, const std::string& name, const TFuelPrice& price, TAutomatCompletion callback,
                 void* user = nullptr);
    int LoadPumps(const TAutomatPumpLoad* pumps, int count, TAutomatCompletion callback, void* user = nullptr);
    // Cut to the slot at the end of the last whole line that fits.
    int LoadHead(const uint8_t* block, int length, TAutomatCompletion callback, void* user = nullptr);
    int LoadFiscalId(const std::string& serial, const std::string& chassis, TAutomatCompletion callback,
                     void* user = nullptr);
    int LoadTaxes(const TAutomatTaxLoad* taxes, int count, TAutomatCompletion callback, void* user = nullptr);
    int SetWorkTime(platform::TDateTime start, platform::TDateTime end, TAutomatCompletion callback,
                    void* user = nullptr);
    int GetWorkTime(TAutomatCompletion callback, void* user = nullptr);
    int LoadPayTypes(const TAutomatPayTypeLoad* types, int count, TAutomatCompletion callback, void* user = nullptr);

    // The link's side.
    bool SelectNext(uint8_t& bestCode, int32_t& bestCount);
    void MarkSent(uint8_t code);
    void CheckTimeout();
    void SendRefused() { waitState_ = 0; }
    void Complete(int32_t result);
    void OnResponse(uint8_t code, const uint8_t* data, int length);
    void LogSent(int32_t stationChannel, uint8_t code, const uint8_t* data, int length);
    void LogReceived(uint8_t channel, uint8_t code, const uint8_t* data, int length);

    // Journal transfer.
    bool SendJournalRecord();
    void OnSaleAck(const uint8_t* data, int length);
    void OnZAck(const uint8_t* data, int length);

    uint8_t WaitState() const { return waitState_; }
    uint8_t Code() const { return code_; }
    const uint8_t* Data() const { return data_; }
    int Length() const { return length_; }
    int32_t PollCounter() const { return pollCounter_; }

    TAutomatServices* Services = nullptr;
    TLinkLog* Log = nullptr;

private:
    void Clear();
    void OnStatusAnswer(const uint8_t* data, int length);
    void OnStateAnswer(const uint8_t* data, int length);
    void OnTurnoverAnswer(const uint8_t* data, int length);
    void OnWorkTimeAnswer(const uint8_t* data, int length);
    void MarkJournalRow(int32_t number, int32_t zNumber);
    void LogFrame(bool sent, int32_t number, const uint8_t* bytes, int count, uint8_t code);
    static uint32_t Now();

    TPumpAutomat& automat_;
    uint8_t waitState_ = 0;
    uint8_t code_ = 0;
    uint32_t length_ = 0;
    uint8_t data_[kAutomatDataSize] = {};
    uint32_t sendTick_ = 0;
    int32_t pollCounter_ = 0;
    TAutomatCompletion callback_;
    void* user_ = nullptr;
};

}  // namespace FuelSubsystem
