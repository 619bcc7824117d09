#pragma once
// The fuel-station view of a fuel-capable fiscal device. The device keeps the
// station's fuels, tanks and pumps at 0-based indexes (item number - 1), their
// 16-bit flag words, the 21-byte unpaid-filling records of every pump and the
// 28-byte fuel settings block; the fuel model reads and writes them here.
//
// Every operation raises platform::Exception with the "FiscalModuleError" text
// when the driver answers non-zero. A device without the fuel view keeps the
// defaults below, which raise "FiscalUnsupportedFeature_Fuel".
#include <array>
#include <cstdint>
#include <string>

#include "base/amounts/amounts.h"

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

class TFuelFiscal {
public:
    virtual ~TFuelFiscal() = default;

    virtual int32_t GetFuelCount();
    virtual int32_t GetTankCount();
    virtual int32_t GetPumpCount();

    virtual TFuelFiscalFuel GetFuel(int32_t index);
    virtual void SetFuel(int32_t index, const std::string& name, int32_t department, int32_t decimals,
                         const std::string& unit, const std::string& code);
    // The driver receives the price as a double.
    virtual void SetFuelPrice(int32_t index, const TFuelPrice& price);

    virtual TFuelFiscalTank GetTank(int32_t index);
    virtual void SetTank(int32_t index, const std::string& name, int32_t fuelIndex, double minimum, double maximum);
    // Adds (positive) or removes (negative) litres of the tank with this
    // 1-based number and marks the model's tank for re-reading.
    virtual void ChangeTankQuantity(int32_t tankNumber, double litres);
    virtual void PrintTanks();

    virtual TFuelFiscalPump GetPump(int32_t index);
    virtual void SetPumpNozzles(int32_t index, int32_t decimals, const std::array<int32_t, 8>& tankIndexes);
    virtual void SetPumpLimits(int32_t index, int32_t channel, double minimumOrder, double maximumOrder, uint8_t type,
                               uint8_t selector);
    virtual void SetPumpNozzle(int32_t pumpIndex, int32_t nozzleIndex);
    virtual int32_t GetPumpNozzle(int32_t pumpIndex);
    virtual void CloseFilling(int32_t pumpIndex);

    virtual uint16_t GetFuelFlags(int32_t index);
    virtual void SetFuelFlags(int32_t index, uint16_t flags);
    virtual uint16_t GetTankFlags(int32_t index);
    virtual void SetTankFlags(int32_t index, uint16_t flags);
    virtual uint16_t GetPumpFlags(int32_t index);
    virtual void SetPumpFlags(int32_t index, uint16_t flags);

    // The stored unpaid-filling record of a pump; place 0-3 the unpaid
    // slots, 4 the current order. size is kResumedFillingSize.
    virtual void GetResumedFilling(int32_t pumpIndex, int32_t place, uint8_t* record, int32_t size);
    virtual void SetResumedFilling(int32_t pumpIndex, int32_t place, const uint8_t* record, int32_t size);

    virtual void AdjustNozzleVolume(int32_t pumpIndex, int32_t nozzleIndex, double litres);

    // The driver names these two from its own side: GetSettingsBlock takes the
    // caller's block and stores it in the device; SetSettingsBlock fills the
    // caller's buffer with the stored block. size is kFuelSettingsBlockSize.
    virtual void GetSettingsBlock(const uint8_t* block, int32_t size);
    virtual void SetSettingsBlock(uint8_t* block, int32_t size);

    // A sale made at a payment automat; quantity and sum reach the driver as doubles.
    virtual void AutomatSale(int32_t pumpIndex, int32_t nozzleIndex, const TQuantity& quantity, const TSumm& sum,
                             int32_t kind, double discount, int32_t payKind);

protected:
    [[noreturn]] static void Unsupported();
};
