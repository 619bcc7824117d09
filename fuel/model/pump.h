#pragma once
// Pumps and payment automats of the fuel model. A pump's configuration lives
// in the fiscal device's fuel view; its live state (status, calling flag,
// order reservation) only in memory, written by the controller link's
// threads and read by the screens through change flags, all under the fuel
// lock. Screens take a Snapshot rather than reading field by field.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/amounts/amounts.h"
#include "fuel/model/fuel_items.h"
#include "fuel/model/resumed.h"
#include "platform/datetime/datetime.h"

namespace FuelSubsystem {

class TPump;

// What the pump controller link does for the model. The link itself plugs
// in here when it is built; until then no command is accepted.
enum class TPumpCommandKind { AuthoriseOrder, StopPump, ReadTotals, SendPrices };
using TPumpCompletion = std::function<void(int32_t result)>;

class TFuelLink {
public:
    virtual ~TFuelLink() = default;
    virtual void Start() = 0;
    // Queues a command for the pump; false when its command slot is busy.
    // The completion (may be empty) runs on the link's receiver thread.
    virtual bool QueuePumpCommand(TPump& pump, TPumpCommandKind kind, TPumpCompletion done) = 0;
};

enum TPumpState : uint8_t {
    PumpIdle = 0,
    PumpNozzleUp = 1,
    PumpFilling = 2,
    PumpFinished = 3,
    PumpError = 4,
    PumpCommandSent = 5,
};

struct TPumpStatusSnapshot {
    uint8_t state = PumpError;
    uint8_t callStatus = 0;
    uint8_t nozzleUp = 0;
    int32_t nozzle = -1;
    TQuantity volume;
    TSumm sum;
    int32_t errorCode = 0;
};

class TPumpStatus {
public:
    explicit TPumpStatus(TPump& pump) : pump_(pump) {}

    void Update(uint8_t state, int32_t nozzle, const TQuantity& volume, const TSumm& sum);
    void SetCallStatus(uint8_t value);
    void ClearCallStatus() { SetCallStatus(0); }
    // The callers hold the fuel lock.
    void SetLinkError(int32_t code);
    void MarkCommandSent();
    bool HasNozzle() const;
    bool InterfaceHasNozzle() const;
    TFuel* GetActiveFuel() const;
    bool TakeChanged();
    bool TakeNozzleEvent();
    void RaiseNozzleEvent();

    TPumpStatusSnapshot Snapshot() const;
    uint8_t State() const;
    uint8_t CallStatus() const;
    int32_t Nozzle() const;

private:
    TPump& pump_;
    uint8_t state_ = PumpError;
    uint8_t callStatus_ = 0;
    uint8_t nozzleUp_ = 0;
    int32_t nozzle_ = 0;
    TQuantity volume_;
    TSumm sum_;
    int32_t errorCode_ = 0;
    uint8_t changed_ = 0;
    uint8_t nozzleEvent_ = 0;
    uint8_t callStatusChanged_ = 0;
};

class TPump : public TFuelSubsystemItem {
public:
    explicit TPump(int32_t number);
    ~TPump() override;

    void Load() override;
    void Reset() override;
    bool IsDefined() const override;
    uint16_t GetFlags() override;
    void SetFlags(uint16_t flags) override;

    void SetNozzles(int32_t decimals, const std::array<int32_t, 8>& tanks);
    void SetLimits(int32_t channel, const TQuantity& minimum, const TQuantity& maximum, uint8_t type,
                   uint8_t selector);
    void RebuildNozzles();

    TNozzle* GetNozzle(int32_t nozzleNumber) const;
    TFuel* GetNozzleFuel(int32_t nozzleNumber) const;
    // The nozzle list; it is rebuilt only by the configuration (under the fuel lock).
    const TItems<TNozzle>& Nozzles() const { return nozzles_; }

    uint8_t GetEffectiveRegime() const;
    bool HasRegimeMode(int bit) const;

    void SetNozzleInUse(int32_t nozzleNumber);
    int32_t GetNozzleInUse();
    void CloseFilling();

    void Go();
    void Stop();
    void DismissCall() { SetCallingFlag(0); }
    void SetCalling() { SetCallingFlag(1); }
    void SetCallingFlag(uint8_t value);
    bool IsCalling() const;
    // Wait up to the time for the controller's answer. Each call waits on an
    // event of its own, so an answer to an earlier command that timed out
    // cannot satisfy a later wait.
    bool ReadTotalsAndWait();
    bool SendPricesAndWait();
    void SendPricesIfFuel(int32_t fuelNumber);
    int32_t CompletionResult() const;

    bool ReserveOrder(int32_t source);
    void ReleaseOrder(int32_t source);
    bool IsOrderReserved() const;
    int32_t OrderSource() const;
    // Reservations of the automats (source 2) remember the automat: another
    // automat is refused, and an automat frees only its own.
    bool ReserveForAutomat(int32_t automat);
    void ReleaseForAutomat(int32_t automat);
    int32_t OrderAutomat() const;
    bool PlaceOrder(int32_t nozzleNumber, const TQuantity& volume, const TSumm& sum, int32_t tag);
    void CheckOrderQuantity(const TQuantity& volume) const;
    bool OrderMet();
    bool TagSettled(int32_t tag) const { return fillings_.TagSettled(tag); }
    void ReleaseTag(int32_t tag) { fillings_.ReleaseTag(tag); }

    void DeferNozzleEvent();
    void ReleaseDeferredNozzleEvent();
    bool TakeNozzleEventGate();

    // Copies under the fuel lock: the configuration screens change them
    // while the controller threads read them.
    int32_t Decimals() const;
    int32_t Channel() const;
    TQuantity MinimumOrder() const;
    TQuantity MaximumOrder() const;
    uint8_t Type() const;
    uint8_t Selector() const;
    std::array<int32_t, 8> NozzleTanks() const;

    TResumedFillings& Fillings() { return fillings_; }
    const TResumedFillings& Fillings() const { return fillings_; }
    TPumpStatus& Status() { return status_; }
    const TPumpStatus& Status() const { return status_; }

    // How long the waits give the controller (ms); tests shorten them.
    int32_t TotalsWaitMs = 10000;
    int32_t PricesWaitMs = 2000;

private:
    bool QueueAndWait(TPumpCommandKind kind, int32_t ms);

    int32_t decimals_ = 3;
    int32_t channel_ = 0;
    TQuantity minimumOrder_;
    TQuantity maximumOrder_;
    std::array<int32_t, 8> tanks_{};
    uint8_t type_ = 0;
    uint8_t selector_ = 2;
    TResumedFillings fillings_;
    TPumpStatus status_;
    TItems<TNozzle> nozzles_;
    uint8_t calling_ = 0;
    uint8_t orderReserved_ = 0;
    int32_t nozzleEventGate_ = -1;
    std::shared_ptr<int32_t> completionResult_;
    int32_t orderSource_ = 0;
    int32_t orderAutomat_ = 0;
};

class TPumpsList : public TFuelSubsystemList<TPump> {
public:
    int32_t Capacity() override;
    virtual void Add(TPump* pump);

protected:
    // A pump whose record still holds unpaid fillings stays in the list even
    // when its configuration is gone or cannot be read, so its fillings can
    // still be sold; the log says so.
    bool Keep(TPump& pump) override;
    void KeepFailed(TPump* pump, int32_t number) override;
    std::string ListName() const override { return "TPumpsList.Load"; }
};

TPump* FindPumpByNumber(const TPumpsList& pumps, int32_t number);
TPump* FindPumpByChannel(const TPumpsList& pumps, int32_t channel);
inline int32_t PumpNumberToIndex(int32_t number) { return number - 1; }
inline int32_t NozzleNumberToIndex(int32_t number) { return number - 1; }
inline int32_t NozzleIndexToNumber(int32_t index) { return index + 1; }

struct TPumpAutomatStatusSnapshot {
    uint8_t state = 4;
    int32_t pump = 0;
    int32_t secondValue = 0;
    int32_t errorCode = 0;
    int32_t stateValue = 0;
};

class TPumpAutomatStatus {
public:
    void SetState(uint8_t state, int32_t value);
    void SetPump(int32_t pump) { SetPumpAndValue(pump, 0); }
    void SetPumpAndValue(int32_t pump, int32_t value);
    // The callers hold the fuel lock.
    void SetError(int32_t code);
    void MarkCommandSent();
    bool TakeChanged();
    void SetJournalPending();
    void ClearJournalPending();
    bool IsJournalPending() const;
    TPumpAutomatStatusSnapshot Snapshot() const;

private:
    uint8_t state_ = 4;
    int32_t pump_ = 0;
    int32_t secondValue_ = 0;
    int32_t errorCode_ = 0;
    uint8_t changed_ = 0;
    uint8_t journalPending_ = 1;
    int32_t stateValue_ = 0;
};

// The automat's turnover line, filled by the automat link.
struct TFuelTurnoverItem {
    int32_t payType = 0;
    TQuantity quantity;
    TSumm sum;
};

class TPumpAutomat : public TFuelSubsystemItem {
public:
    using TFuelSubsystemItem::TFuelSubsystemItem;

    void Load() override;
    bool IsDefined() const override { return Channel != 0; }
    // At the Z report: the row's Check and Znum go up by one, a Z marker is
    // appended to the automat journal and the journal becomes pending.
    void AdvanceCounters();

    int32_t Channel = 0;
    TPumpAutomatStatus Status;
    platform::TDateTime WorkStart = 0;
    platform::TDateTime WorkEnd = 0;
    int32_t Spec = 0;
    uint8_t Active = 0;
    TItems<TFuelTurnoverItem> Turnover;
    std::string Name;
};

class TPumpAutomatsList : public TFuelSubsystemList<TPumpAutomat> {
public:
    int32_t Capacity() override { return 8; }
    void AdvanceCounters();

protected:
    std::string ListName() const override { return "TPumpAutomatsList.Load"; }
};

TPumpAutomat* FindAutomatByNumber(const TPumpAutomatsList& automats, int32_t number);
TPumpAutomat* FindAutomatByChannel(const TPumpAutomatsList& automats, int32_t channel);

}  // namespace FuelSubsystem
