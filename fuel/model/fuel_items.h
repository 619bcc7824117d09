#pragma once
// Items of the fuel model and their lists. Fuels, tanks and pumps live in the
// fiscal device's fuel view at index number - 1; the model reads them once
// at start-up, writes changes back and re-reads tank figures on demand.
// Numbers run 1..Capacity.
#include <cstdint>
#include <string>

#include "base/amounts/amounts.h"
#include "receipt/items.h"

class TFuelFiscal;

namespace FuelSubsystem {

// The fuel view of the fiscal device; raises "FiscalUnsupportedFeature_Fuel"
// when the device has none.
TFuelFiscal& FuelFiscal();

constexpr uint16_t kFlagBlocked = 1;

class TFuelSubsystemItem {
public:
    explicit TFuelSubsystemItem(int32_t number) : number_(number) {}
    virtual ~TFuelSubsystemItem() = default;
    TFuelSubsystemItem(const TFuelSubsystemItem&) = delete;
    TFuelSubsystemItem& operator=(const TFuelSubsystemItem&) = delete;

    int32_t Number() const { return number_; }

    virtual void Load() = 0;
    virtual void Invalidate() {}
    virtual void Reset() { ClearFlags(); }
    // Every kind of item sits in the device at number - 1; no kind differs.
    virtual int32_t InterfaceIndex() const { return number_ - 1; }
    virtual bool IsDefined() const = 0;
    virtual uint16_t GetFlags() { return 0; }
    virtual void SetFlags(uint16_t) {}
    // Clearing all 16 bits through SetFlag serves every kind: each keeps its word in the device.
    virtual void ClearFlags() { SetFlag(0xFFFF, false); }

    // Under the fuel lock: reads the word, writes it only when it changes.
    void SetFlag(uint16_t bits, bool set);
    bool IsBlocked() { return (GetFlags() & kFlagBlocked) != 0; }
    void Block() { SetFlag(kFlagBlocked, true); }
    void Unblock() { SetFlag(kFlagBlocked, false); }

private:
    int32_t number_;
};

// Logs one line to Error.log (used where a list load leaves an item out).
void LogFuelError(const std::string& source, const std::string& text);

// An owning list of model items, searched from the last element to the first.
template <typename T>
class TFuelSubsystemList : public TItems<T> {
public:
    virtual ~TFuelSubsystemList() = default;

    // Items 1, 2, ... while the number is within Capacity (asked before each
    // step). A defined item is appended; an item whose load fails is left
    // out and logged, and loading goes on.
    virtual void Load() {
        for (int32_t n = 1; n <= Capacity(); ++n) {
            T* item = New(n);
            if (!item) continue;
            try {
                item->Load();
                if (Keep(*item)) {
                    this->Add(item);
                    continue;
                }
            } catch (const std::exception& e) {
                LogFuelError(ListName(), "item " + std::to_string(n) + ": " + e.what());
                KeepFailed(item, n);
                continue;
            }
            delete item;
        }
    }
    // Every list invalidates item by item; only the items differ (tanks re-read, others keep).
    virtual void InvalidateAll() {
        for (int i = this->Count() - 1; i >= 0; --i) this->Get(i)->Invalidate();
    }
    // A search by number is the same for every list.
    virtual T* Find(int32_t number) const {
        for (int i = this->Count() - 1; i >= 0; --i)
            if (this->Get(i)->Number() == number) return this->Get(i);
        return nullptr;
    }
    // A new item, not loaded and not appended: numbered n, or, for n below
    // 1, the lowest free number. Null outside 1..Capacity.
    // The numbering rule is the same for every list; Make and Capacity vary it.
    virtual T* New(int32_t n) {
        int32_t capacity = Capacity();
        if (n < 1) {
            n = 1;
            while (n <= capacity && Find(n)) ++n;
        }
        if (n < 1 || n > capacity) return nullptr;
        return Make(n);
    }
    virtual int32_t Capacity() = 0;

protected:
    // Every item of the program is made from its number alone.
    virtual T* Make(int32_t n) { return new T(n); }
    virtual bool Keep(T& item) { return item.IsDefined(); }
    // An item whose load raised: freed unless a list must keep it.
    virtual void KeepFailed(T* item, int32_t) { delete item; }
    virtual std::string ListName() const = 0;
};

class TTank;

class TFuel : public TFuelSubsystemItem {
public:
    using TFuelSubsystemItem::TFuelSubsystemItem;

    void Load() override;
    bool IsDefined() const override { return !name_.empty(); }
    uint16_t GetFlags() override;
    void SetFlags(uint16_t flags) override;

    // Under the fuel lock; writes only a change, stores only after the write.
    void Set(const std::string& name, int32_t department, int32_t decimals, const std::string& unit,
             const std::string& code);
    // Under the fuel lock; an unchanged price writes nothing. Pumps drawing
    // this fuel get a price download queued.
    void SetPrice(const TFuelPrice& price);

    // Copies taken under the fuel lock.
    std::string Name() const;
    TFuelPrice Price() const;
    int32_t Decimals() const;
    int32_t Department() const;
    std::string Unit() const;
    std::string Code() const;

private:
    std::string name_;
    TFuelPrice price_;
    int32_t decimals_ = 3;
    int32_t department_ = 1;
    std::string unit_;
    std::string code_;
};

class TTank : public TFuelSubsystemItem {
public:
    using TFuelSubsystemItem::TFuelSubsystemItem;

    void Load() override;
    bool IsDefined() const override { return !name_.empty(); }
    void Invalidate() override;
    uint16_t GetFlags() override;
    void SetFlags(uint16_t flags) override;

    void Set(const std::string& name, int32_t fuelNumber, double minimum, double maximum);
    // Re-reads rest and refilled when marked; errors keep the mark for the next try.
    void Refresh();
    TQuantity GetRest();
    TQuantity GetRefilled();
    TFuel* GetFuel() const;
    bool TakeChanged();

    std::string Name() const;
    int32_t FuelNumber() const;
    double Minimum() const;
    double Maximum() const;

private:
    std::string name_;
    int32_t fuelNumber_ = 0;
    double minimum_ = 0;
    double maximum_ = 0;
    TQuantity rest_;
    TQuantity refilled_;
    uint8_t reload_ = 0;
    uint8_t changed_ = 0;
};

class TNozzle {
public:
    TNozzle(int32_t nozzleNumber, int32_t tankNumber) : nozzle_(nozzleNumber), tank_(tankNumber) {}

    int32_t NozzleNumber() const { return nozzle_; }
    int32_t TankNumber() const { return tank_; }
    // The pump's electronic totals of this nozzle, written by the controller
    // link's thread and read by the screens: both under the fuel lock.
    void SetTotals(const TSumm& sum, const TQuantity& volume);
    TSumm TotalsSum() const;
    TQuantity TotalsVolume() const;
    TTank* GetTank() const;
    TFuel* GetFuel() const;

private:
    int32_t nozzle_;
    int32_t tank_;
    TSumm totalsSum_;
    TQuantity totalsVolume_;
};

class TFuelsList : public TFuelSubsystemList<TFuel> {
public:
    int32_t Capacity() override;

protected:
    std::string ListName() const override { return "TFuelsList.Load"; }
};

class TTanksList : public TFuelSubsystemList<TTank> {
public:
    int32_t Capacity() override;

protected:
    std::string ListName() const override { return "TTanksList.Load"; }
};

TFuel* FindFuelByNumber(const TFuelsList& fuels, int32_t number);
TTank* FindTankByNumber(const TTanksList& tanks, int32_t number);

inline int32_t FuelNumberToIndex(int32_t number) { return number - 1; }
inline int32_t FuelIndexToNumber(int32_t index) { return index + 1; }
inline int32_t TankNumberToIndex(int32_t number) { return number - 1; }
inline int32_t TankIndexToNumber(int32_t index) { return index + 1; }

}  // namespace FuelSubsystem
