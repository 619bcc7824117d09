/*
 * Default behaviour for a fiscal device that has no fuel view, and the construction of the fuel
 * receipt check's exceptions. A device class overrides the operations it supports; a call that is
 * not overridden ends in Unsupported, which raises one catalogue text for all of them. No state is
 * kept here, so the order of calls does not matter. The exception constructors only choose a
 * catalogue key, and handlers can tell the kinds apart by type or ClassName.
 */
#include "fuel/model/fuel_fiscal.h"

#include "base/catalogue/messages.h"

// Declared [[noreturn]], which is why the value-returning defaults below can end without a return
// statement. If this ever came back normally, those functions would run off their end, which is
// undefined behaviour.
void TFuelFiscal::Unsupported() { throw platform::Exception(MessageText("FiscalUnsupportedFeature_Fuel")); }

TFuelFiscalFuel TFuelFiscal::GetFuel(int32_t) { Unsupported(); }
void TFuelFiscal::SetFuel(int32_t, const std::string&, int32_t, int32_t, const std::string&, const std::string&) {
    Unsupported();
}
void TFuelFiscal::SetFuelPrice(int32_t, const TFuelPrice&) { Unsupported(); }
TFuelFiscalTank TFuelFiscal::GetTank(int32_t) { Unsupported(); }
void TFuelFiscal::SetTank(int32_t, const std::string&, int32_t, double, double) { Unsupported(); }
TFuelFiscalPump TFuelFiscal::GetPump(int32_t) { Unsupported(); }
void TFuelFiscal::SetPumpNozzles(int32_t, int32_t, const std::array<int32_t, 8>&) { Unsupported(); }
void TFuelFiscal::SetPumpLimits(int32_t, int32_t, double, double, uint8_t, uint8_t) { Unsupported(); }
void TFuelFiscal::SetResumedFilling(int32_t, int32_t, const uint8_t*, int32_t) { Unsupported(); }
void TFuelFiscal::GetResumedFilling(int32_t, int32_t, uint8_t*, int32_t) { Unsupported(); }
void TFuelFiscal::SetPumpNozzle(int32_t, int32_t) { Unsupported(); }
int32_t TFuelFiscal::GetPumpNozzle(int32_t) { Unsupported(); }
void TFuelFiscal::CloseFilling(int32_t) { Unsupported(); }
void TFuelFiscal::ChangeTankQuantity(int32_t, double) { Unsupported(); }
void TFuelFiscal::AdjustNozzleVolume(int32_t, int32_t, double) { Unsupported(); }
void TFuelFiscal::GetSettingsBlock(const uint8_t*, int32_t) { Unsupported(); }
void TFuelFiscal::SetSettingsBlock(uint8_t*, int32_t) { Unsupported(); }
void TFuelFiscal::PrintTanks() { Unsupported(); }
void TFuelFiscal::SetPumpFlags(int32_t, uint16_t) { Unsupported(); }
uint16_t TFuelFiscal::GetPumpFlags(int32_t) { Unsupported(); }
void TFuelFiscal::SetTankFlags(int32_t, uint16_t) { Unsupported(); }
uint16_t TFuelFiscal::GetTankFlags(int32_t) { Unsupported(); }
void TFuelFiscal::SetFuelFlags(int32_t, uint16_t) { Unsupported(); }
uint16_t TFuelFiscal::GetFuelFlags(int32_t) { Unsupported(); }
void TFuelFiscal::TankReport(bool, int32_t, int32_t, platform::TDateTime*, platform::TDateTime*) { Unsupported(); }
void TFuelFiscal::AutomatSale(int32_t, int32_t, const TQuantity&, const TSumm&, int32_t, double, int32_t) {
    Unsupported();
}
// The counts raise too instead of answering 0. TFuelSubsystemList::Load asks for Capacity outside
// its try block, so the exception leaves the load and an unsupported device is not mistaken for a
// station with no items.
int32_t TFuelFiscal::GetFuelCount() { Unsupported(); }
int32_t TFuelFiscal::GetTankCount() { Unsupported(); }
int32_t TFuelFiscal::GetPumpCount() { Unsupported(); }
int32_t TFuelFiscal::GetCount() { Unsupported(); }

// The text is looked up when the exception is constructed, so it is fixed at the throw and does
// not follow a later change of the catalogue.
FuelFiscalException_LowFuel::FuelFiscalException_LowFuel() : FuelFiscalException(MessageText("Exception_LowFuel")) {}
FuelFiscalException_PumpNotFound::FuelFiscalException_PumpNotFound()
    : FuelFiscalException(MessageText("Exception_PumpNotFound")) {}
FuelFiscalException_TankNotFound::FuelFiscalException_TankNotFound()
    : FuelFiscalException(MessageText("Exception_TankNotFound")) {}
FuelFiscalException_PumpNozzleNotFound::FuelFiscalException_PumpNozzleNotFound()
    : FuelFiscalException(MessageText("Exception_PumpNozzleNotFound")) {}
FuelFiscalException_NoFreeResumed::FuelFiscalException_NoFreeResumed()
    : FuelFiscalException(MessageText("Exception_NoFreeResumed")) {}
FuelFiscalException_ResumedNotFound::FuelFiscalException_ResumedNotFound()
    : FuelFiscalException(MessageText("Exception_ResumedNotFound")) {}
