#pragma once
// Unpaid fillings and orders of one pump. The fiscal device keeps, per pump,
// four unpaid-filling slots and one current-order record (21 bytes each); the
// local table AutomatOrders.dbf keeps one pending automat order per pump.
// The model holds a copy of each and writes every change through at once.
//
// Money rule: a filling is sold at the price it was poured at. That price is
// taken from the record itself (done sum / done volume), never from the
// fuel's price of the moment, which the operator may have changed since.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/amounts/amounts.h"
#include "fuel/model/fuel_fiscal.h"
#include "receipt/items.h"

class TZirAutomatOrders;

namespace FuelSubsystem {

class TPump;
class TFuel;

// The 21-byte image the device keeps, little-endian:
//   0     low nibble ordered nozzle (0 no order), high nibble done nozzle
//         (0 nothing filled); the whole byte 0 = empty record
//   1..4  ordered volume, thousandths of a litre, signed
//   5..8  done volume
//   9..12 ordered sum, cents, signed
//   13..16 done sum
//   17..20 receipt tag, signed (0 none)
struct ResumedFillingRecord {
    uint8_t bytes[kResumedFillingSize] = {};

    bool IsEmpty() const { return bytes[0] == 0; }
    int32_t OrderedNozzle() const { return bytes[0] & 0x0F; }
    int32_t DoneNozzle() const { return bytes[0] >> 4; }
    int32_t OrderedVolume() const { return Get(1); }
    int32_t DoneVolume() const { return Get(5); }
    int32_t OrderedSum() const { return Get(9); }
    int32_t DoneSum() const { return Get(13); }
    int32_t Tag() const { return Get(17); }

    // Nozzle numbers 0..15.
    void SetNozzles(int32_t ordered, int32_t done) {
        bytes[0] = static_cast<uint8_t>((ordered & 0x0F) | ((done & 0x0F) << 4));
    }
    void SetOrderedVolume(int32_t v) { Put(1, v); }
    void SetDoneVolume(int32_t v) { Put(5, v); }
    void SetOrderedSum(int32_t v) { Put(9, v); }
    void SetDoneSum(int32_t v) { Put(13, v); }
    void SetTag(int32_t v) { Put(17, v); }
    void Clear() { std::memset(bytes, 0, sizeof bytes); }

    bool operator==(const ResumedFillingRecord& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }

private:
    int32_t Get(int at) const {
        uint32_t v = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                     uint32_t(bytes[at + 3]) << 24;
        return static_cast<int32_t>(v);
    }
    void Put(int at, int32_t value) {
        uint32_t v = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};
static_assert(sizeof(ResumedFillingRecord) == 21, "the device keeps 21-byte unpaid-filling records");

// The record Set makes of these values.
ResumedFillingRecord MakeResumedRecord(int32_t orderedNozzle, int32_t doneNozzle, const TQuantity& orderedVolume,
                                       const TQuantity& doneVolume, const TSumm& orderedSum, const TSumm& doneSum,
                                       int32_t tag);

// The price a filling was poured at: sum / volume in thousandths, half away
// from zero; nothing when no volume or no sum was poured (or the quotient is
// past the range).
std::optional<TFuelPrice> PricePouredAt(const TSumm& sum, const TQuantity& volume);

// Tolerance test: same nozzle, and ordered - filled <= underflow and
// filled - ordered <= overflow (thousandths).
bool OrderWithinAutoTolerance(int32_t orderedNozzle, int32_t doneNozzle, int32_t ordered, int32_t filled);

// One record: an unpaid slot (place 0..3) or the current order (place 4).
class TResumedFillingItem {
public:
    TResumedFillingItem(int32_t pumpNumber, int32_t place) : pump_(pumpNumber), place_(place) {}

    int32_t Place() const { return place_; }
    int32_t PumpNumber() const { return pump_; }

    void Load();
    void Save();
    void Set(int32_t orderedNozzle, int32_t doneNozzle, const TQuantity& orderedVolume, const TQuantity& doneVolume,
             const TSumm& orderedSum, const TSumm& doneSum, int32_t tag);
    // Clears the ordered part; the done part too unless keepDone and
    // something was filled. Saves.
    void Clear(bool keepDone);
    // Sells volume from the slot (see the money rule above).
    void Sell(const TQuantity& volume);
    void CheckSell(const TQuantity& volume) const;
    bool Settled() const;
    void AdjustNozzleStock();

    // A copy of the record under the fuel lock.
    ResumedFillingRecord Snapshot() const;
    // Replaces the record (and saves it); the order moves between items this way.
    void Assign(const ResumedFillingRecord& record);

    bool IsEmpty() const;
    int32_t GetTag() const;
    int32_t GetOrderedNozzle() const;
    int32_t GetDoneNozzle() const;
    TQuantity GetOrderedVolume() const;
    TQuantity GetDoneVolume() const;
    TSumm GetOrderedSum() const;
    TSumm GetDoneSum() const;
    TPump* GetPump() const;
    TFuel* GetOrderedFuel() const;
    TFuel* GetDoneFuel() const;
    // The price the filling was poured at: done sum / done volume (3
    // decimals, half away from zero); the fuel's price only when nothing
    // with a sum was filled; 0 without fuel.
    TFuelPrice GetDonePrice() const;
    TFuelPrice GetOrderedPrice() const;

    bool TakeChanged();
    uint8_t& ChangedFlag() { return changed_; }

private:
    int32_t pump_;
    int32_t place_;
    ResumedFillingRecord record_;
    uint8_t changed_ = 0;
};

struct tagAutomatOrderItemData {
    uint8_t nozzle = 0;   // low 4 bits: the nozzle (0 = no order); the high bits are carried
    int32_t litr = 0;
    int32_t summ = 0;
    int32_t automat = 0;
    int32_t code = 0;
    int32_t subcode = 0;
    int32_t credit = 0;
    uint32_t senttime = 0;   // tick (ms) when the order was stored or last loaded
    std::string card;
};

class TAutomatOrderItem {
public:
    explicit TAutomatOrderItem(int32_t pumpNumber) : pump_(pumpNumber) {}

    // A tick count means nothing after a restart: a loaded order's senttime
    // becomes the tick of the load, so its lifetime starts again.
    void Load();
    void Save();
    void Set(int32_t nozzle, const TQuantity& volume, const TSumm& sum, int32_t automat, const std::string& code,
             const std::string& subcode, const TSumm& credit, uint32_t senttime, const std::string& card);
    void Clear();
    void Drop() {
        Clear();
        Save();
    }

    tagAutomatOrderItemData Data() const;
    int32_t Nozzle() const;
    TQuantity Volume() const;
    TSumm Summ() const;
    TSumm Credit() const;
    bool TakeChanged();

private:
    int32_t pump_;
    tagAutomatOrderItemData data_;
    uint8_t changed_ = 0;
};

class TResumedFillings : public TItems<TResumedFillingItem> {
public:
    static constexpr int kSlots = 4;
    static constexpr int kOrderPlace = 4;

    explicit TResumedFillings(TPump& pump) : pump_(pump) {}

    void Load(int32_t pumpNumber);
    bool IsLoaded() const { return Count() > 0; }
    void Reset(int32_t pumpNumber);

    TResumedFillingItem* FindFreeSlot() const;
    bool HasFreeSlot() const { return FindFreeSlot() != nullptr; }
    int UsedCount() const;
    bool CanAddFilling() const;
    TResumedFillingItem* AddFilling(int32_t orderedNozzle, int32_t doneNozzle, const TQuantity& orderedVolume,
                                    const TQuantity& doneVolume, const TSumm& orderedSum, const TSumm& doneSum,
                                    int32_t tag);
    TResumedFillingItem* GetSlot(int32_t place) const;
    void SellFromSlot(int32_t place, const TQuantity& volume);
    void CheckSlotVolume(int32_t place, const TQuantity& volume) const;
    void ClearSlot(int32_t place);
    TResumedFillingItem* ClearSlotKeepDone(int32_t place);
    TResumedFillingItem* TakeChangedSlot();

    TResumedFillingItem* CurrentOrder() const;
    bool HasCurrentOrder() const;
    int32_t GetOrderTag() const;
    bool SetCurrentOrder(int32_t nozzle, const TQuantity& volume, const TSumm& sum, int32_t tag);
    void ClearCurrentOrder();
    // Adds filled volume and sum to the current order (the controller's
    // filling reports); nothing without an order.
    void AddToCurrentOrder(int32_t nozzle, const TQuantity& volume, const TSumm& sum);
    bool OrderMet(int32_t nozzle, const TQuantity& volume) const;
    // Moves the current order with its done part into a free slot. Only on
    // a pump that is idle or in error: while it fills, the order is still
    // growing and would be stored short. False when busy or no slot is free.
    bool OrderToResumed();
    bool CorrectSlot(int32_t place);
    bool TagSettled(int32_t tag) const;
    void ReleaseTag(int32_t tag);

    TAutomatOrderItem* AutomatOrder() const { return automatOrder_.get(); }
    bool HasAutomatOrder() const;
    bool TakeAutomatOrderChanged();
    void DropAutomatOrder();
    bool SetAutomatOrder(int32_t nozzle, const TQuantity& volume, const TSumm& sum, int32_t automat,
                         const std::string& code, const std::string& subcode, const TSumm& credit,
                         uint32_t senttime, const std::string& card);

private:
    TPump& pump_;
    std::unique_ptr<TAutomatOrderItem> automatOrder_;
};

}  // namespace FuelSubsystem
