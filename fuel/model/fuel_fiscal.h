#pragma once
// The fuel-station view of a fuel-capable fiscal device, as the fuel model
// needs it: the model declares it, the fuel-capable fiscal devices implement
// it. The device keeps the
// station's fuels, tanks and pumps at 0-based indexes (item number - 1), their
// 16-bit flag words, the 21-byte unpaid-filling records of every pump and the
// 28-byte fuel settings block; the fuel model reads and writes them here.
//
// Every operation raises platform::Exception with the "FiscalModuleError" text
// when the driver answers non-zero. A device without the fuel view keeps the
// defaults below, which raise "FiscalUnsupportedFeature_Fuel".
#include <array>
#include <functional>
#include <cstdint>
#include <string>

#include "base/amounts/amounts.h"
#include "platform/base/exception.h"
#include "platform/datetime/datetime.h"

struct TFuelFiscalFuel {
    std::string name;
    TFuelPrice price;
    int32_t department = 1;
    int32_t decimals = 3;
    std::string unit;
    std::string code;
};

struct TFuelFiscalTank {
    std::string name;
    int32_t fuelIndex = -1;   // 0-based
    double minimum = 0;
    double maximum = 0;
    double rest = 0;
    double refilled = 0;
};

struct TFuelFiscalPump {
    int32_t decimals = 3;
    int32_t channel = 0;
    double minimumOrder = 0;
    double maximumOrder = 0;
    uint8_t type = 0;
    uint8_t selector = 2;
    std::array<int32_t, 8> tankIndexes{-1, -1, -1, -1, -1, -1, -1, -1};   // -1: no nozzle there
};

constexpr int kResumedFillingSize = 21;
constexpr int kFuelSettingsBlockSize = 28;
constexpr int kResumedPlaces = 5;   // 4 unpaid slots, then the current order

// The operations in the order of the device's table of operations.
class TFuelFiscal {
public:
    virtual ~TFuelFiscal() = default;

    virtual TFuelFiscalFuel GetFuel(int32_t index);
    virtual void SetFuel(int32_t index, const std::string& name, int32_t department, int32_t decimals,
                         const std::string& unit, const std::string& code);
    // The driver receives the price as a double.
    virtual void SetFuelPrice(int32_t index, const TFuelPrice& price);

    virtual TFuelFiscalTank GetTank(int32_t index);
    virtual void SetTank(int32_t index, const std::string& name, int32_t fuelIndex, double minimum, double maximum);

    virtual TFuelFiscalPump GetPump(int32_t index);
    virtual void SetPumpNozzles(int32_t index, int32_t decimals, const std::array<int32_t, 8>& tankIndexes);
    virtual void SetPumpLimits(int32_t index, int32_t channel, double minimumOrder, double maximumOrder, uint8_t type,
                               uint8_t selector);

    // The stored unpaid-filling record of a pump; place 0-3 the unpaid
    // slots, 4 the current order. size is kResumedFillingSize.
    virtual void SetResumedFilling(int32_t pumpIndex, int32_t place, const uint8_t* record, int32_t size);
    virtual void GetResumedFilling(int32_t pumpIndex, int32_t place, uint8_t* record, int32_t size);

    virtual void SetPumpNozzle(int32_t pumpIndex, int32_t nozzleIndex);
    virtual int32_t GetPumpNozzle(int32_t pumpIndex);
    virtual void CloseFilling(int32_t pumpIndex);

    // Adds (positive) or removes (negative) litres of the tank with this
    // 1-based number and marks the model's tank for re-reading.
    virtual void ChangeTankQuantity(int32_t tankNumber, double litres);
    virtual void AdjustNozzleVolume(int32_t pumpIndex, int32_t nozzleIndex, double litres);

    // The driver names these two from its own side: GetSettingsBlock takes the
    // caller's block and stores it in the device; SetSettingsBlock fills the
    // caller's buffer with the stored block. size is kFuelSettingsBlockSize.
    virtual void GetSettingsBlock(const uint8_t* block, int32_t size);
    virtual void SetSettingsBlock(uint8_t* block, int32_t size);

    // The tank document, printed on the device.
    virtual void PrintTanks();

    virtual void SetPumpFlags(int32_t index, uint16_t flags);
    virtual uint16_t GetPumpFlags(int32_t index);
    virtual void SetTankFlags(int32_t index, uint16_t flags);
    virtual uint16_t GetTankFlags(int32_t index);
    virtual void SetFuelFlags(int32_t index, uint16_t flags);
    virtual uint16_t GetFuelFlags(int32_t index);

    // A full or short tank report: over the dates when the day part of
    // fromDate is not 0, else over the Z-report numbers.
    virtual void TankReport(bool full, int32_t fromNumber, int32_t toNumber, platform::TDateTime* fromDate,
                            platform::TDateTime* toDate);

    // A sale made at a payment automat; quantity and sum reach the driver as doubles.
    virtual void AutomatSale(int32_t pumpIndex, int32_t nozzleIndex, const TQuantity& quantity, const TSumm& sum,
                             int32_t kind, double discount, int32_t payKind);

    // Runs step while no tank moves on the device from another thread: no
    // receipt closes there, no other automat sale, tank change or nozzle
    // correction is made. A sale can then be asked of the device by its
    // tank's rest before and after. The default runs the step at once.
    virtual void WithTanksStill(const std::function<void()>& step) { step(); }

    virtual int32_t GetFuelCount();
    virtual int32_t GetTankCount();
    virtual int32_t GetPumpCount();
    // A fourth count the device keeps; nothing in the program asks for it.
    virtual int32_t GetCount();

protected:
    [[noreturn]] static void Unsupported();
};

// What the fuel receipt check refuses. Each kind's message is its catalogue
// text; the kinds add nothing else.
class FuelFiscalException : public platform::Exception {
public:
    using platform::Exception::Exception;
    const char* ClassName() const override { return "FuelFiscalException"; }
};

#define TILLANT_FUEL_FISCAL_EXCEPTION(Kind)                                                \
    class FuelFiscalException_##Kind : public FuelFiscalException {                        \
    public:                                                                                \
        FuelFiscalException_##Kind();                                                      \
        const char* ClassName() const override { return "FuelFiscalException_" #Kind; }    \
    };
TILLANT_FUEL_FISCAL_EXCEPTION(LowFuel)
TILLANT_FUEL_FISCAL_EXCEPTION(PumpNotFound)
TILLANT_FUEL_FISCAL_EXCEPTION(TankNotFound)
TILLANT_FUEL_FISCAL_EXCEPTION(PumpNozzleNotFound)
TILLANT_FUEL_FISCAL_EXCEPTION(NoFreeResumed)
TILLANT_FUEL_FISCAL_EXCEPTION(ResumedNotFound)
#undef TILLANT_FUEL_FISCAL_EXCEPTION
