/*
 * Creates and frees the devices and services the controller owns. The header only forward-declares
 * their types, so the constructor and destructor are defined here, where the full types are
 * included. CreateFiscal can run again on a reload, and FuelFiscal follows whatever Fiscal holds.
 */
#include "core/state/state.h"

#include "core/config/configuration.h"
#include "core/keyboards/plu_keyboard.h"
#include "data/access/data_access.h"
#include "devices/bank/bank_terminal.h"
#include "devices/cashdrawer/cash_drawer.h"
#include "devices/checkshow/check_show.h"
#include "devices/dll_plugins.h"
#include "devices/display/customer_display.h"
#include "devices/fiscal/fiscal.h"
#include "devices/paycard/pay_card.h"
#include "devices/printers/printers.h"
#include "devices/scanner/scanner.h"
#include "exchange/threads/exchange_threads.h"
#include "fuel/fuel_subsystem.h"
#include "fuel/pump_strip.h"
#include "screens/credit/credit_module.h"
#include "screens/credit/rests.h"
#include "screens/invoice/litva_faktura.h"
#include "screens/paid/gazeto_serv.h"
#include "screens/paid/paid_object.h"

TState::TState() : FiscalFactory([](platform::IniFile& ini) { return CreateFiscalDevice(ini); }) {}

TState::~TState() {
    // The order in which the controller frees what it owns.
    PluKeyboard.reset();
    // The fuel model goes before the fiscal device, and the FuelFiscal view is cleared before the
    // object it points into is freed.
    FuelSubsystem.reset();
    FuelFiscal = nullptr;
    Fiscal.reset();
    PayCard.reset();
    DataAccess.reset();
    CustomerDisplay.reset();
    Scanner.reset();
    Scales.reset();
    Roles.reset();
    BarcodeParser.reset();
    PointTicketParser.reset();
    ExternalReport.reset();
    LabelPrinter.reset();
    LabelEtiketka.reset();
    PaidObject.reset();
    GazetoServ.reset();
    BankTerminal.reset();
    CreditModule.reset();
    CheckShow.reset();
    CashDrawer.reset();
    // The settings object frees the pump strip.
    Configuration.reset();
    ScaleEtiketka.reset();
    Upload.reset();
    Download.reset();
    ExchangeSend.reset();
    ExchangeRec.reset();
    Rests.reset();
    PumpStrip.reset();
}

void TState::CreateFiscal(platform::IniFile& ini) {
    TFiscal* device = FiscalFactory(ini);
    // The factory may answer the device already held. Resetting the pointer to that same object
    // would delete it and leave Fiscal dangling.
    if (device != Fiscal.get()) Fiscal.reset(device);
    // The cast gives null when the device has no fuel interface or there is no device, which also
    // keeps the next line from dereferencing a null Fiscal.
    FuelFiscal = dynamic_cast<TFuelFiscal*>(Fiscal.get());
    if (FuelFiscal && Fiscal->IsFuelSupported() && !FuelSubsystem) FuelSubsystem = std::make_unique<TFuelSubsystem>();
}
