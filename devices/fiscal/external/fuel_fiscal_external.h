#pragma once
// The outside driver adapter of a fuel station ([Fiscal] Dll with Fuel=1):
// TFiscalExternal with the driver object's fuel view, taken when the driver
// is bound. Every fuel operation forwards to that view (fiscaldrv.h) with
// 0-based indexes, doubles for money and litres and 32-byte text buffers;
// a non-zero answer raises FiscalDriverError ("FiscalModuleError"), a driver
// without a fuel view "FiscalUnsupportedFeature_Fuel".
//
// Around the receipt close it checks the fuel lines against the fuel model
// first and books them against the pumps' unpaid fillings after; after a Z
// report the model re-reads its tanks. Both only while the program has a
// fuel model (FuelSubsystem::GetFuelSubsystem).
//
// GUI thread only, like the adapter it extends.
#include <functional>
#include <memory>
#include <mutex>

#include "devices/fiscal/external/fiscal_external.h"
#include "fuel/model/fuel_fiscal.h"

namespace FuelSubsystem {
class TPump;
}

class TFuelFiscalExternal : public TFiscalExternal, public TFuelFiscal {
public:
    using TFiscalExternal::TFiscalExternal;

    TFuelFiscalFuel GetFuel(int32_t index) override;
    void SetFuel(int32_t index, const std::string& name, int32_t department, int32_t decimals,
                 const std::string& unit, const std::string& code) override;
    void SetFuelPrice(int32_t index, const TFuelPrice& price) override;
    TFuelFiscalTank GetTank(int32_t index) override;
    void SetTank(int32_t index, const std::string& name, int32_t fuelIndex, double minimum, double maximum) override;
    TFuelFiscalPump GetPump(int32_t index) override;
    void SetPumpNozzles(int32_t index, int32_t decimals, const std::array<int32_t, 8>& tankIndexes) override;
    void SetPumpLimits(int32_t index, int32_t channel, double minimumOrder, double maximumOrder, uint8_t type,
                       uint8_t selector) override;
    void SetResumedFilling(int32_t pumpIndex, int32_t place, const uint8_t* record, int32_t size) override;
    void GetResumedFilling(int32_t pumpIndex, int32_t place, uint8_t* record, int32_t size) override;
    void SetPumpNozzle(int32_t pumpIndex, int32_t nozzleIndex) override;
    int32_t GetPumpNozzle(int32_t pumpIndex) override;
    void CloseFilling(int32_t pumpIndex) override;
    // The tank must be in the fuel model (else FuelFiscalException_TankNotFound,
    // before any driver call); the reply goes into the receipt head and the
    // model's tank is re-read at next use.
    void ChangeTankQuantity(int32_t tankNumber, double litres) override;
    void AdjustNozzleVolume(int32_t pumpIndex, int32_t nozzleIndex, double litres) override;
    void GetSettingsBlock(const uint8_t* block, int32_t size) override;
    void SetSettingsBlock(uint8_t* block, int32_t size) override;
    void PrintTanks() override;
    void SetPumpFlags(int32_t index, uint16_t flags) override;
    uint16_t GetPumpFlags(int32_t index) override;
    void SetTankFlags(int32_t index, uint16_t flags) override;
    uint16_t GetTankFlags(int32_t index) override;
    void SetFuelFlags(int32_t index, uint16_t flags) override;
    uint16_t GetFuelFlags(int32_t index) override;
    void TankReport(bool full, int32_t fromNumber, int32_t toNumber, platform::TDateTime* fromDate,
                    platform::TDateTime* toDate) override;
    void AutomatSale(int32_t pumpIndex, int32_t nozzleIndex, const TQuantity& quantity, const TSumm& sum,
                     int32_t kind, double discount, int32_t payKind) override;
    // The driver's receipt closes, automat sales, tank changes and nozzle
    // corrections wait while the step runs (and it waits for them).
    void WithTanksStill(const std::function<void()>& step) override;
    // The counts answer what the driver says, without the result check.
    int32_t GetFuelCount() override;
    int32_t GetTankCount() override;
    int32_t GetPumpCount() override;
    int32_t GetCount() override;

    // With a fuel model: the fuel lines are checked first (a refusal leaves
    // the receipt open and unsent), then the driver closes the receipt, then
    // the lines are booked and every pump's reservation is released.
    void CloseCheck() override;
    // True with a whole fuel view, else "FiscalUnsupportedFeature_Fuel".
    bool IsFuelSupported() override;
    // With a fuel model: tanks, pumps and fuels are re-read at next use.
    void AfterZReport() override;

    void ValidateFuelCheck();
    void SettleFuelLines();

    // Called when a receipt's prepaid order finds its pump's nozzle already
    // lifted; the pump strip shows the pump's confirmation buttons there.
    std::function<void(FuelSubsystem::TPump&)> ShowConfirm;

protected:
    bool WantsFuelView() const override { return true; }
    void AroundDriverClose(const std::function<void()>& close) override;

private:
    // The driver's fuel view; "FiscalUnsupportedFeature_Fuel" without one.
    TFuelFiscalInterface* Fuel();
    const TFuelFiscalInterfaceTable& FuelOps() { return *Fuel()->table; }
    void CopyReply(const FiscalReplyRecord& reply);

    // Held while a tank may move on the device. Only driver calls run under
    // it, never the fuel lock's owners' waits: the fuel lock, when held, is
    // always taken first.
    std::recursive_mutex tanks_;
};

// The driver's answers as the program keeps them. The driver is outside
// input: a text may fill its 32-byte buffer without a terminator, a price or
// a number of litres may be anything (an unusable one raises when it becomes
// an amount), and an index below 0 or past the last number means "none".
namespace FuelDriverAnswers {
std::string Text(const char* buffer);
int32_t Index(int32_t index);
TFuelFiscalFuel Fuel(const char* name, double price, int32_t department, int32_t decimals, const char* unit,
                     const char* code);
TFuelFiscalTank Tank(const char* name, int32_t fuelIndex, double minimum, double maximum, double rest,
                     double refilled);
TFuelFiscalPump Pump(int32_t decimals, int32_t channel, double minimumOrder, double maximumOrder, uint8_t type,
                     uint8_t selector, const int32_t* tankIndexes);
}  // namespace FuelDriverAnswers

// The adapter for the factory's FuelExternal kind.
TFiscal* MakeFuelFiscalExternal();
