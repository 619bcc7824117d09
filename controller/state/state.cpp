/*
 * Runs the till's controller: it owns the receipt, the tables, the devices and the exchange
 * threads, and turns keys, scans and card lines into numbered commands. ProcessKey logs and guards
 * a command, and Dispatch finds it in the table and calls a method here or asks the command
 * groups. Regim and SubState are the state these commands share: SetRegim changes the regim, loads
 * its keys and redraws the window. Start-up has to follow CreateGlobalState: members, groups, then
 * settings and devices; BindMainWindow comes once there is a window. Teardown ends threads and
 * callbacks before the objects they use.
 */
#include "controller/state/state.h"

#include <filesystem>
#include <optional>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <fstream>

#include "base/common/startup_phases.h"
#include "base/catalogue/messages.h"
#include "controller/commands/command_groups.h"
#include "controller/commands/document_commands.h"
#include "controller/commands/fuel_sale_commands.h"
#include "base/common/helpers.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "base/eventlog/notifications.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/keyboards/plu_keyboard.h"
#include "base/logs/logs.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/sman.h"
#include "data/access/data_access.h"
#include "data/editor/document_frame.h"
#include "devices/bank/bank_terminal.h"
#include "devices/cashdrawer/cash_drawer.h"
#include "devices/checkshow/check_show.h"
#include "devices/dll_plugins.h"
#include "devices/display/customer_display.h"
#include "devices/fiscal/fiscal.h"
#include "devices/fiscal/fiscal_host.h"
#include "devices/gui_post.h"
#include "devices/paycard/pay_card.h"
#include "devices/pinpad/pin_pad.h"
#include "devices/printers/print_exception.h"
#include "devices/printers/printers.h"
#include "devices/scanner/scanner.h"
#include "exchange/threads/exchange_threads.h"
#include "fuel/automat/automat_sale.h"
#include "fuel/fuel_subsystem.h"
#include "fuel/link/fuel_controller.h"
#include "fuel/model/receipt_pumps.h"
#include "screens/fuel/pump_strip.h"
#include "platform/base/exception.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/paths/paths.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/journal_record.h"
#include "receipt/outside_steps.h"
#include "receipt/receipt_links.h"
#include "receipt/receipt_tables.h"
#include "controller/state/state_credit.h"
#include "controller/state/state_screen.h"
#include "controller/commands/service_commands.h"
#include "links/credit/credit_module.h"
#include "links/credit/global_credit.h"
#include "links/central/rests.h"
#include "screens/invoice/litva_faktura.h"
#include "links/paid/gazeto_serv.h"
#include "links/paid/paid_object.h"

namespace {

// Points to the controller without owning it. CreateGlobalState sets it and the destructor clears
// it; the free functions below have an answer of their own while it is null.
TState* g_state = nullptr;

// The PLU keys without a caption take the goods' receipt name.
class TCodeTableGoods : public TPluGoods {
public:
    explicit TCodeTableGoods(TState& state) : state_(state) {}
    bool FindCode(const std::string& code) override {
        return state_.DataAccess && state_.DataAccess->Code && state_.DataAccess->Code->FindCode(code);
    }
    // Call it after FindCode has answered true: the tables are read here without a null test.
    std::string GetCheckName() override { return state_.DataAccess->Code->GetCheckName(); }
    // Answers false while a goods lookup is pending; GoodsLookupNotice has the keyboard fill the
    // waiting names afterwards. Without tables the answer is true, and FindCode then simply finds
    // nothing.
    bool CanSearchNow() override { return !state_.DataAccess || !state_.DataAccess->GoodsLookupPending(); }

private:
    TState& state_;
};

// What the built-in fiscal device reads of the desk: the controller's one
// receipt, its cashier, the identity texts of the settings.
class TStateFiscalHost : public TFiscalHost {
public:
    explicit TStateFiscalHost(TState& state) : state_(state) {}
    // Needs the receipt to exist, so the destructor withdraws this host before it frees Check.
    TCheck& Check() override { return *state_.Check; }
    std::string CashierName() override {
        return state_.Sman ? state_.Sman->Name + " " + state_.Sman->Surname : std::string();
    }
    const TFiscalData& FiscalData() override { return state_.Configuration->FiscalData; }
    bool PrintFailed() override { return state_.PrintFailed != 0; }
    void SetPrintFailed(bool failed) override { state_.PrintFailed = failed ? 1 : 0; }
    bool KalvenZirMode() override { return state_.IsKalvenZirMode(); }
    bool TavrinProfile() override {
        return state_.Configuration && IsTavrinProfile(state_.Configuration->Profile.get());
    }
    // The settings keep the flag, so that their end-of-load hand-over keeps it too.
    void FiscalPresentChanged(bool present) override {
        if (state_.Configuration) state_.Configuration->FiscalPresent = present;
    }
    // A receipt copy is followed by copies of its tickets.
    void PrintTicketCopies() override {
        if (state_.Check) state_.Check->PrintTicketCopies();
    }

private:
    TState& state_;
};

// Tests a regim against a short list written at the call; an empty list matches nothing.
bool In(uint8_t regim, std::initializer_list<uint8_t> list) {
    for (uint8_t r : list)
        if (r == regim) return true;
    return false;
}

// Commands whose text is a password or a card number: the command log keeps
// the line but never the value.
bool IsSecretCommand(int command, uint8_t regim) {
    // By the command table these are the password, the wedge line, the card line and the two
    // customer card commands. The regim test below adds whatever else is sent while a password is
    // being typed, such as the text of command 5 in regSmanPassword.
    if (command == 62 || command == 115 || command == 116 || command == 134 || command == 135) return true;
    return regim == regSmanPassword || regim == regExit || regim == regKeyboardLock;
}

}  // namespace

TState* GlobalState() { return g_state; }
void SetGlobalState(TState* state) { g_state = state; }

// ---- the command table -----------------------------------------------------

namespace {
using S = TState;
}

// Finds the row whose inclusive range holds the command. 30 falls in the row 25 to 37, which has
// no handler and so goes to the groups; 4 is in no row, gives null, and Dispatch drops it. A new
// command of a group therefore needs a row here too, or the group is never asked.
const TState::TCommand* TState::FindCommand(int command) {
    static const TCommand table[] = {
        {1, 1, "ExitRequest", &S::ExitRequest},
        {2, 2, "HeaderKey", nullptr},
        {3, 3, "CashierKey", &S::CashierKey},
        {5, 5, "CodeEntered", nullptr},
        {6, 6, "DepartmentKey", nullptr},
        {7, 7, "BarcodeEntered", nullptr},
        {8, 8, "CustomerKey", nullptr},
        {9, 9, "ReturnKey", nullptr},
        {10, 10, "ReportsKey", &S::ReportsKey},
        {12, 12, "DocumentsKey", &S::DocumentsKey},
        {13, 13, "DocumentsBackKey", &S::DocumentsBackKey},
        {16, 16, "CancelReceiptKey", nullptr},
        {17, 17, "DeletePositionKey", nullptr},
        {18, 18, "ReceiptDiscountKey", nullptr},
        {19, 19, "LineDiscountKey", nullptr},
        {20, 20, "PriceKey", nullptr},
        {21, 21, "QuantityKey", nullptr},
        {22, 22, "ScalesKey", nullptr},
        {23, 23, "PayKey", nullptr},
        {24, 24, "DeletePayLineKey", nullptr},
        {25, 37, "PayByMode", nullptr},
        {38, 38, "ToGoodsKey", nullptr},
        {39, 39, "CopyKey", nullptr},
        {40, 40, "XReportKey", nullptr},
        {41, 41, "ZReport", nullptr},
        {42, 42, "ReportsBackKey", &S::ReportsBackKey},
        {43, 44, "FiscalReportsKey", nullptr},
        {45, 48, "CashInOut", nullptr},
        {49, 52, "OpenDocument", nullptr},
        {53, 56, "ShowDocumentList", nullptr},
        {62, 62, "PasswordEntered", &S::PasswordEntered},
        {71, 71, "ExchangeKey", nullptr},
        {72, 72, "FiscalReportsBackKey", nullptr},
        {73, 76, "FiscalReportRangeKey", nullptr},
        {77, 77, "FiscalReportStartKey", nullptr},
        {78, 78, "FiscalReportClearKey", nullptr},
        {79, 79, "ExchangeRegimKey", nullptr},
        {80, 80, "AboutKey", nullptr},
        {83, 83, "SpecReportsKey", &S::SpecReportsKey},
        {84, 84, "SpecReportsBackKey", &S::SpecReportsBackKey},
        {115, 115, "OnWedgeLine", &S::OnWedgeLine},
        {116, 116, "CardLine", &S::CardLine},
        {117, 117, "KeyboardLockKey", &S::KeyboardLockKey},
        {118, 118, "ShowMessagesKey", nullptr},
        {121, 121, "ShowCardsKey", nullptr},
        {122, 122, "PointTicketKey", nullptr},
        {123, 124, "PointTicketExitKey", nullptr},
        {129, 129, "CustomerKey", nullptr},
        {130, 130, "PaidServiceKey", nullptr},
        {131, 131, "TobaccoPriceKey", nullptr},
        {132, 132, "CustomerScreenKey", nullptr},
        {133, 133, "CustomerKey", nullptr},
        {134, 134, "CustomerAuthByCard", nullptr},
        {135, 135, "CustomerAuthByCardPart", nullptr},
        {137, 137, "CustomerPayScreenKey", nullptr},
        {138, 138, "CustomerBackToPayKey", nullptr},
        {139, 139, "PluPanelKey", &S::PluPanelKey},
        {140, 147, "Correction and customer keys", nullptr},
        {149, 156, "Correction and customer keys", nullptr},
        {161, 161, "DayNightKey", nullptr},
        {162, 162, "TaxGroupKey", nullptr},
        {163, 167, "Split keys", nullptr},
        {168, 169, "Sales reports", nullptr},
        {170, 172, "CashInOut", nullptr},
        {173, 175, "Fiscal reports and rests", nullptr},
        {177, 177, "OpenPumpUtils", nullptr},
        {184, 184, "ReloadPluKeyboard", nullptr},
        {191, 193, "CashInOut", nullptr},
        {194, 195, "SetRegim", &S::RegimKey},
        {196, 197, "FiscalReportsKey", nullptr},
        {198, 198, "ShowCurrencyRates", nullptr},
        {199, 203, "SetRegim", &S::RegimKey},
        {204, 206, "ReturnByNumber keys", nullptr},
        {208, 208, "NegateLastQuantity", nullptr},
        {213, 213, "SetRegim", &S::RegimKey},
        {214, 216, "OrderByCurrencyKey", nullptr},
        {219, 219, "OpenCustomerSearch", nullptr},
        {222, 223, "Bank report and date", nullptr},
        {224, 224, "SetRegim", &S::RegimKey},
        {1000, 1000, "FuelConfigKey", nullptr},
        {1004, 1004, "ToStartCheck", &S::ToStartCheck},
        {1005, 1005, "FuelToReceiptKey", nullptr},
        {1007, 1009, "Fuel order keys", nullptr},
        {1014, 1027, "Fuel keys", nullptr},
    };
    // The first matching row wins, so ranges must not overlap.
    for (const TCommand& c : table)
        if (command >= c.first && command <= c.last) return &c;
    return nullptr;
}

// ---- creation and teardown -------------------------------------------------

TState::TState() : FiscalFactory([](platform::IniFile& ini) { return CreateFiscalDevice(ini); }) {}

// Builds the members in an order where each finds those it is given: the receipt tables need
// DataAccess, the credit monitor needs the credit module, and Upload and Download need Exchange.
// The exchange threads and the scanner are started later, by StartUpInitialize.
void TState::CreateMembers(const std::string& startFolder) {
    Configuration = startFolder.empty() ? std::make_unique<TConfiguration>(*this)
                                        : std::make_unique<TConfiguration>(*this, startFolder);
    Notifications = std::make_unique<TNotificationServer>();
    Sman = std::make_unique<TSman>(*this);
    Check = std::make_unique<TCheck>();
    fiscalHost_ = std::make_shared<TStateFiscalHost>(*this);
    SetFiscalHost(fiscalHost_);
    // The receipt calls the program's fiscal device through its own
    // interface; the device is the one the fiscal factory made.
    SetReceiptFiscalSource([] { return static_cast<TReceiptFiscal*>(CurrentFiscalDevice()); });
    // ... and the station's pumps through the fuel model, whichever model
    // the station has at the time (none: no pumps).
    SetReceiptFuel(std::make_shared<FuelSubsystem::TReceiptPumps>());
    PayCard = std::make_unique<TPayCard>();
    CreditModule = std::make_unique<TCreditModule>();
    creditHost_ = MakeStateCreditHost(*this);
    // The credit module gets a bare pointer, so creditHost_ has to live until the destructor has
    // reset CreditModule.
    CreditModule->SetHost(creditHost_.get());
    GlobalCredit = std::make_unique<TGlobalCredit>(*CreditModule);
    DataAccess = std::make_unique<TZirDataAccess>(*this);
    // The receipt looks its customers, cards and barcodes up in the local tables.
    receiptTables_ = std::make_shared<TLocalReceiptTables>(*DataAccess);
    SetReceiptTables(receiptTables_);
    CustomerDisplay = std::make_unique<TCustomerDisplay>();
    // Asks for the device at the time of each call. None exists yet at this point, and
    // CreateFiscal may replace it later.
    CustomerDisplay->SetFiscal([this] { return Fiscal.get(); });
    Scanner = std::make_unique<TScanner>();
    Scales = std::make_unique<TZirScales>();
    Roles = std::make_unique<TRoles>();
    BarcodeParser = std::make_unique<TBarcodeParser>();
    PointTicketParser = std::make_unique<TPointTicketParser>();
    ExternalReport = std::make_unique<TExternalReport>();
    LabelPrinter = std::make_unique<TLabelPrinter>();
    LabelEtiketka = std::make_unique<TLabelEtiketka>();
    ScaleEtiketka = std::make_unique<TScaleEtiketka>();
    PaidObject = std::make_unique<TPaidObject>();
    GazetoServ = std::make_unique<TGazetoServ>();
    Rests = std::make_unique<TRests>();
    // The PIN typed on the pad reaches the customer's PIN check once that is built.
    PinPad = std::make_unique<TPinPad>([](const std::string&) {}, PostToGuiThread);
    BankTerminal = std::make_unique<TBankTerminal>();
    CheckShow = std::make_unique<TCheckShow>();
    CashDrawer = std::make_unique<TCashDrawer>();
    Exchange = std::make_unique<TExchange>();
    Exchange->SetHost(this);
    ExchangeSend = std::make_unique<TExchangeSendThread>();
    ExchangeSend->SetHost(this);
    ExchangeRec = std::make_unique<TExchangeRecThread>();
    ExchangeRec->SetHost(this);
    Upload = std::make_unique<TUploadThread>();
    Upload->SetHost(this);
    // Upload and Download both keep using this one Exchange through a bare pointer; the destructor
    // frees the two threads first and Exchange much later.
    Upload->SetExchange(Exchange.get());
    Download = std::make_unique<TDownloadThread>();
    Download->SetHost(this);
    Download->SetExchange(Exchange.get());
    pluGoods_ = std::make_unique<TCodeTableGoods>(*this);
}

// Resets the members by hand instead of leaving it to their declaration order, because many hold
// bare pointers or callbacks into others. A new member belongs behind everything that still calls
// it.
TState::~TState() {
    // The command groups hold peers bound into the members.
    CommandGroups.clear();
    // The PIN pad's thread calls back into the controller: it ends first.
    PinPad.reset();
    // These threads have the controller as their host and ask it for folders and settings, so they
    // end while Configuration and DataAccess are still there.
    FreeExchangeThreads();
    // The credit check's threads call into the credit module.
    GlobalCredit.reset();
    DocumentFrame.reset();
    // The keyboards' keys call into the controller.
    PluKeyboard.reset();
    DepartKeyboard.reset();
    FuncKeyboard.reset();
    DigitKeyboard.reset();
    TaxGroupKeyboard.reset();
    Sman.reset();
    // The receipt's lookups go before the tables they read.
    if (receiptTables_) {
        // Taken back from the receipt as well as released here: the object is shared, and dropping
        // this pointer alone could leave lookups that read freed tables.
        SetReceiptTables(nullptr);
        receiptTables_.reset();
    }
    if (fiscalHost_) {
        SetFiscalHost(nullptr);
        fiscalHost_.reset();
    }
    Check.reset();
    Notifications.reset();
    // The fuel link inside the subsystem uses AutomatServices, and both hold bare pointers to
    // tables of DataAccess. Hence the order: subsystem, services and, further down, DataAccess.
    FuelSubsystem.reset();
    AutomatServices.reset();
    // FuelFiscal is the same object as Fiscal seen through another interface, not a second one to
    // free, so it is cleared before the device goes.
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
    Exchange.reset();
    // The settings object frees the pump strip.
    Configuration.reset();
    ScaleEtiketka.reset();
    PumpStrip.reset();
    pluGoods_.reset();
    if (MainForm) UnbindInvalidDateNotice();
    // A controller registered in the meantime keeps its place.
    if (g_state == this) g_state = nullptr;
}

// Takes the device the factory gives for these settings, and builds the fuel side the first time a
// device supports fuel.
void TState::CreateFiscal(platform::IniFile& ini) {
    TFiscal* device = FiscalFactory(ini);
    // The factory may give back the device already held. Resetting a unique_ptr to its own pointer
    // would delete that device and keep a dangling pointer, hence the comparison.
    if (device != Fiscal.get()) Fiscal.reset(device);
    // Null both for a device without the fuel interface and for no device at all; the next test
    // can therefore use Fiscal without checking it again.
    FuelFiscal = dynamic_cast<TFuelFiscal*>(Fiscal.get());
    // An existing subsystem is kept when the settings are loaded again, so its link and its
    // running sales are not replaced under way.
    if (FuelFiscal && Fiscal->IsFuelSupported() && !FuelSubsystem) {
        FuelSubsystem = std::make_unique<TFuelSubsystem>();
        // The model's load starts the link on the ports [FuelController] names.
        auto link = std::make_unique<FuelSubsystem::TFuelController>(*FuelSubsystem);
        AutomatServices = std::make_unique<FuelSubsystem::TAutomatSaleServices>();
        AutomatServices->Credit = GlobalCredit.get();
        // Upload is tested at the time of the call, since ExitProgram frees the exchange threads
        // while the fuel link may still be alive.
        AutomatServices->TriggerUpload = [this] {
            if (Upload) Upload->TriggerUpload();
        };
        link->SetAutomatServices(AutomatServices.get());
        // The services are handed over before this line because the move leaves the local link
        // empty.
        FuelSubsystem->SetLink(std::move(link));
        // What the station is in the middle of waits in the data folder,
        // wherever the data access finds it when the model loads.
        FuelSubsystem->KeepFolder = [this] { return DataAccess ? DataAccess->DataFolder : std::string(); };
        // Borrowed pointers: DataAccess keeps the ownership of these tables and must outlive the
        // subsystem and the services.
        if (DataAccess) {
            AutomatServices->DataFolder = DataAccess->DataFolder;
            AutomatServices->Goods = DataAccess->Code.get();
            AutomatServices->Policy = DataAccess->Policy.get();
            FuelSubsystem->AutomatTable = DataAccess->Automat.get();
            FuelSubsystem->AutomatOrdersTable = DataAccess->AutomatOrders.get();
            FuelSubsystem->AutomatJournalTable = DataAccess->AutomatJournal.get();
        }
    }
}

// Brings the till up once the members exist. The settings load comes before the steps that depend
// on it, such as the department keys with their count and codes. The replay runs before the
// exchange threads and the scanner start, so no new line arrives while old receipts are being
// settled.
void TState::StartUpInitialize() {
    SetFormatSettings();
    SetSplashText(MessageText("InitializeFiscal"));
    PluKeyboard = std::make_unique<TPluKeyboard>();
    PluKeyboard->Goods = pluGoods_.get();
    PluKeyboard->KeyHandler = [this](TPluKeyboard& k, const std::string& code) { OnPluKey(k, code); };
    Configuration->LoadConfiguration();
    // Runs on this thread and may show a message to the cashier before the start-up goes on.
    ReplayUnstoredReceipts();
    StartExchangeThreads();
    BuildDepartKeyboard();
    BuildTaxGroupKeyboard();
    Scanner->Start([this](const std::string& line) { OnScannerLine(line); });
    SetSplashText(MessageText("InitializeCompleted"));
    StartCreditMonitors();
    MarkStartupPhase("devices");
}

void TState::StartExchangeThreads() {
    if (ExchangeSend) ExchangeSend->Start();
    if (ExchangeRec) ExchangeRec->Start();
    if (Upload) Upload->Start();
    if (Download) Download->Start();
}

// Makes a row of department keys whose number and captions come from the settings and whose codes
// come from the device.
void TState::BuildDepartKeyboard() {
    const int count = Configuration->DepartKeyCount();
    TPluLayout layout(count, 1);
    layout.fontSize = 16;
    // Keys count from 0 and departments from 1: key 0 asks the device for department 1 and sends
    // "1". Without a device, or with an empty name, the code stays empty.
    for (int n = 0; n < count; ++n) {
        std::string code;
        try {
            if (Fiscal && !Fiscal->GetDepartmentName(n + 1, false).empty()) code = std::to_string(n + 1);
        } catch (const std::exception&) {
            // A device that cannot name the department leaves its key disabled.
        }
        // The key is added even without a code, so the other keys keep their places.
        layout.AddKey(Configuration->DepartKeyCode(n), code);
    }
    DepartKeyboard = std::make_unique<TPluKeyboard>();
    DepartKeyboard->KeyHandler = [this](TPluKeyboard& k, const std::string& code) { OnPluKey(k, code); };
    DepartKeyboard->BuildButtons(layout);
}

void TState::BuildTaxGroupKeyboard() {
    // One key per tax group of the device, sending the group's code.
    std::vector<std::pair<std::string, std::string>> keys;
    // The keys are collected before the layout is made, so a device that fails halfway still
    // leaves those already read. Without a device the list stays empty, and an empty keyboard is
    // built all the same.
    if (Fiscal) {
        try {
            Fiscal->ForEachTax([&](int n) {
                keys.emplace_back(platform::FloatToStr(Fiscal->GetTaxRate(n).AsFloat()),
                                  std::to_string(Fiscal->GetTaxCode(n)));
                return true;
            });
        } catch (const std::exception& e) {
            // The keys read so far serve; the rest of the start-up goes on.
            if (Configuration) Configuration->WriteErrorLog("TState->BuildTaxGroupKeyboard", e.what(), LogError);
        }
    }
    TPluLayout layout(6, 1);
    layout.fontSize = 16;
    for (auto& [caption, code] : keys) layout.AddKey(caption, code);
    TaxGroupKeyboard = std::make_unique<TPluKeyboard>();
    TaxGroupKeyboard->KeyHandler = [this](TPluKeyboard& k, const std::string& code) { OnPluKey(k, code); };
    TaxGroupKeyboard->BuildButtons(layout);
}

void TState::ReplayUnstoredReceipts() {
    // A receipt on its way to the journal waits in a file of the data folder
    // from before its fiscal close until it is stored. At start each is
    // settled against the device before anything else is sold: stored when
    // the device closed it, dropped when it never did. Then the device's
    // last receipt is compared with the journal's: a receipt lost on the way
    // is told, never silent.
    if (!DataAccess || !DataAccess->Journal || !DataAccess->IsCodeBaseOpen()) return;
    // The receipts' lock too: the pump link runs by now, and an automat sale
    // it books stores its receipt in the same journal.
    std::lock_guard<std::recursive_mutex> lock(JournalLock);
    // The controller's lock is taken first and the receipts' lock second, as in
    // WriteOperationRecord. Taking them in the opposite order elsewhere could make two threads
    // wait for each other for good. Both are recursive, so a call made under them may lock again
    // on the same thread.
    std::lock_guard<std::recursive_mutex> receipts(::JournalLock());
    TFiscal* device = Fiscal.get();
    std::vector<std::string> told;
    // The steps below have a try of their own each, so a failure in one is logged and the next
    // still runs.
    try {
        const unstored::TSettled settled =
            unstored::Settle(DataAccess->DataFolder, *DataAccess->Journal, [device]() -> std::optional<int32_t> {
                // An empty answer means that the device's number is not known, either because
                // there is no device or because it failed to tell. That is kept apart from a real
                // number, from which a receipt could be judged closed or not.
                if (!device) return std::nullopt;
                try {
                    return device->GetNextCheckNumber();
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            });
        // Receipts that were simply stored are not mentioned to the cashier; the messages are kept
        // when something was cancelled or still waits.
        if (settled.cancelled > 0 || settled.left > 0) told = settled.problems;
    } catch (const std::exception& e) {
        Configuration->WriteErrorLog("ReplayUnstoredReceipts", e.what(), LogError);
    }
    // What those receipts left with the parties outside the device is
    // finished or given back, now that the journal tells which were closed:
    // the gift cards charged for a receipt never closed, the bills to confirm
    // for one that was, the terminal's approval left open.
    try {
        for (const std::string& line : outside_steps::Settle(DataAccess->DataFolder, *DataAccess->Journal))
            told.push_back(line);
    } catch (const std::exception& e) {
        Configuration->WriteErrorLog("ReplayUnstoredReceipts", e.what(), LogError);
    }
    if (BankTerminal) {
        // The terminal needs the place of its note before it can settle what an earlier run wrote
        // there, so this comes before SettleNotedApproval.
        BankTerminal->SetApprovalNote(
            (std::filesystem::path(DataAccess->DataFolder) / "BankTerminal.approval").string());
        try {
            const std::string settled =
                BankTerminal->SettleNotedApproval([this](const std::string& guid) -> std::optional<bool> {
                    // A receipt still waiting for its store is decided later.
                    if (unstored::Waits(DataAccess->DataFolder, guid)) return std::nullopt;
                    // Together with the empty answer above this gives three results: undecided
                    // while the receipt waits, true once it is in the journal, and false when it
                    // is in neither place.
                    return unstored::Stored(*DataAccess->Journal, guid);
                });
            if (!settled.empty()) Configuration->WriteErrorLog("ReplayUnstoredReceipts", settled, LogError);
        } catch (const std::exception& e) {
            Configuration->WriteErrorLog("ReplayUnstoredReceipts", e.what(), LogError);
        }
    }
    if (device) {
        try {
            // The device tells its next number, so one less is the last it has issued: a next
            // number of 120 is compared as 119.
            const std::string gap = unstored::ReceiptGap(*DataAccess->Journal, device->GetNextCheckNumber() - 1,
                                                         device->NumbersOnlyReceipts());
            if (!gap.empty()) {
                Configuration->WriteErrorLog("ReceiptGap", gap, LogError);
                told.push_back(gap);
            }
        } catch (const std::exception& e) {
            Configuration->WriteErrorLog("ReceiptGap", e.what(), LogError);
        }
    }
    // What the steps found is joined line by line and shown in one message at the end, after the
    // settling is over, instead of one window per receipt.
    if (!told.empty()) {
        std::string text;
        for (const std::string& line : told) text += (text.empty() ? "" : "\n") + line;
        ShowInfo(text);
    }
}

void TState::StartCreditMonitors() {
    // The local copies of the customer and rest tables are where the data
    // access found them.
    if (DataAccess) {
        if (GlobalCredit) GlobalCredit->DataFolder = DataAccess->DataFolder;
        if (AutomatServices) AutomatServices->DataFolder = DataAccess->DataFolder;
        if (Rests) Rests->DataFolder = DataAccess->DataFolder;
    }
    if (!CreditModule) return;
    // One of the three credit functions is enough to go on. Each monitor then has a switch of its
    // own, so either can run without the other.
    const bool credit =
        CreditModule->IsClientsActive() || CreditModule->IsGiftCardsActive() || CreditModule->IsBonusActive();
    if (!credit) return;
    if (GlobalCredit && CreditModule->TestConnectionOn) GlobalCredit->StartMonitor();
    if (Rests && Rests->TestConnection) Rests->StartMonitor();
}

// Without the credit monitor the answer is offline.
bool TState::IsCreditOnline() const { return GlobalCredit && !GlobalCredit->IsOffline(); }

// The link belongs to Rests and is null once FreeExchangeThreads has run, so callers have to test
// it and must not keep it.
TCentralLink* TState::CentralLink() { return Rests ? &Rests->Link() : nullptr; }

bool TState::ThreadSaveSale(const std::function<bool()>& stopRequested) {
    // Without a credit module there is nothing to save, and the answer is true.
    return CreditModule ? CreditModule->ThreadSaveSale(stopRequested) : true;
}

static void StoreVersion() {
    // The program's version in a small file of the user's settings folder;
    // a user who cannot write there starts all the same.
    try {
        // Takes XDG_CONFIG_HOME when it is set and not empty, otherwise .config under HOME; with
        // neither, nothing is written.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        const std::string base = config && *config ? config : home && *home ? std::string(home) + "/.config" : "";
        if (base.empty()) return;
        const std::string folder = base + "/tillant";
        // The results are ignored because the folders usually exist already. mkdir makes a single
        // level, so the base comes before the program's folder; the mode 0700 applies just to a
        // folder created here.
        mkdir(base.c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        // A stream that cannot be opened throws nothing by default, so a failed write passes
        // quietly here too.
        std::ofstream(folder + "/Version", std::ios::trunc) << TILLANT_VERSION << "\n";
    } catch (...) {
    }
}

// Joins the window to a controller that has already started, then chooses the first regim. It
// needs Configuration; the form itself may be null, and the display methods then do nothing.
void TState::BindMainWindow(TFormMain* form) {
    StoreVersion();
    MainForm = form;
    if (form) BindInvalidDateNotice(*this);
    // The receipt borrows the grid from the window; without a form it gets null, and MoveGridRow
    // allows for that.
    if (Check) Check->grid = form ? form->GridCheck() : nullptr;
    if (DigitKeyboard) {
        // Hidden while its keys are loaded; SetRegim shows it again for the regims that have
        // digits.
        DigitKeyboard->SetVisible(false);
        LoadRegimLayout(DigitKeyboard.get(), regDigit);
    }
    if (Configuration->IsKalvenZirMode()) {
        // The simplified mode sells without the receipt view.
        SetMainPanelVisible(*this, false);
        // This path returns early: it skips both the test of the goods tables and the cashier
        // status of the ordinary start.
        SetRegim(regKalvenWeight);
        SubState = 1;
        RefreshRegimDisplay();
        return;
    }
    // Without the goods tables nothing can be sold, so the till opens in the exchange regim, where
    // they can be fetched.
    if (DataAccess && DataAccess->IsCodeBaseOpen()) {
        SetRegim(regStart);
    } else {
        ShowInfo(MessageText("NotAllTablesAvailable"));
        SetRegim(regExchange);
    }
    ShowCashierStatus();
    // Set after SetRegim, which may have chosen another side panel, and saved too so that a later
    // return to regStep restores this one. The window then has to be redrawn, as SetRegim drew it
    // with the earlier value.
    SubState = 1;
    SavedSubState = SubState;
    RefreshRegimDisplay();
}

QWidget* TState::MainWindowWidget() const { return MainForm; }

// Called by ExitProgram and again by the destructor; resetting an empty pointer does nothing, so
// the second call does no harm. Upload and Download go first, ahead of the send and receive
// threads.
void TState::FreeExchangeThreads() {
    Upload.reset();
    Download.reset();
    ExchangeSend.reset();
    ExchangeRec.reset();
    Rests.reset();
}

// Stores a journal head for an operation without goods lines. It starts a new receipt in Check for
// the number, time and guid, so it must not be called while a receipt is open. The optional step
// runs once that receipt exists and before the head is stored: when it throws, no head is written
// and the exception goes on to the caller.
void TState::WriteOperationRecord(uint8_t headType, const std::function<void()>& beforeStore) {
    if (!DataAccess || !DataAccess->Journal || !Check) return;
    // The receipts' lock too: an automat sale the pump link books meanwhile
    // stores its receipt in the same journal.
    std::lock_guard<std::recursive_mutex> lock(JournalLock);
    std::lock_guard<std::recursive_mutex> receipts(::JournalLock());
    TZirJournal& journal = *DataAccess->Journal;
    // The shift opened here is closed on both ways out, after a stored head and before an
    // exception is passed on.
    journal.OpenShift();
    try {
        Check->NewReceipt(headType);
        if (beforeStore) beforeStore();
        // The head of an operation without lines, as the receipt stores it.
        TZirJournalHead& head = *journal.Head;
        head.Append();
        head.SetTime(Check->head->dateTime);
        head.SetOperation(headType);
        head.SetCheck(Check->head->number.value);
        head.SetSman(Sman ? Sman->Code : std::string());
        head.SetCustomer("0");
        head.SetCheckGuid(Check->head->checkGuid);
        head.Post();
    } catch (...) {
        journal.CloseShift();
        throw;
    }
    journal.CloseShift();
}

// The printing happens before the store. If the printer throws, the login does not reach the
// journal and LoginResult is left before it changes the regim; ProcessKey then reports the
// failure.
void TState::WriteLoginRecord() {
    WriteOperationRecord(11, [this] {
        if (Configuration->PrintSmanCheck && Fiscal) Fiscal->PrintCashierChange(Sman->Name + " " + Sman->Surname);
    });
}

// The flag sets when the exit record is written: true puts it before the window closes and the
// threads end, false after both. With true, an exception from the record stops the exit while the
// window is still open.
void TState::ExitProgram(bool recordFirst) {
    if (recordFirst) WriteExitRecord();
    if (MainForm) MainForm->close();
    // exit() just tells the event loop to end once control returns to it, so the lines after it
    // still run.
    QCoreApplication::exit(0);
    FreeExchangeThreads();
    if (!recordFirst) WriteExitRecord();
}

// ---- regims ----------------------------------------------------------------

bool TState::LoadRegimLayout(TFuncKeyboard* keyboard, int regim) {
    // Without a keyboard the answer is whether the regim has a layout at all, so SetRegim accepts
    // and refuses the same regims with or without keys on screen.
    if (!keyboard) return LayoutOfRegim(regim, Profile()).has_value();
    keyboard->ShowDisabledButtons = Configuration && Configuration->ShowDisabledButtons;
    return ::LoadRegimLayout(*keyboard, Layouts, regim, true);
}

bool TState::IsDigitKeyboardShown() const {
    return Regim != 0 && Regim != regExchange && Regim != regDocuments;
}

// Moves the till to another regim. The keys are loaded first, since a regim without a layout is
// refused; then the panels of the old regim go, SubState is chosen, and the window is redrawn from
// the new state. Callers get no answer and have to compare Regim to learn whether it changed.
void TState::SetRegim(uint8_t regim) {
    if (Configuration)
        Configuration->WriteMessageLog("TState->SetRegim", std::to_string(regim), LogRegim, std::to_string(Regim));
    // Asking for the current regim does nothing, not even a redraw. Code that needs fresh keys or
    // another panel in the same regim calls LoadRegimLayout or RefreshRegimDisplay itself, as
    // LoginResult and PluPanelKey do.
    if (regim == Regim) return;
    // With AskSman set, the way back to an open desk leads through a new login: from regPay the
    // till goes to regAskSman instead of regStartCheck. The listed regims are let through, above
    // all regSmanPassword and regAskSman, or a login could never reach regStartCheck.
    if (regim == regStartCheck && !In(Regim, {regStart, regSmanPassword, regCustomer, regAskSman}) && Configuration &&
        Configuration->AskSman)
        regim = regAskSman;
    // Comes before any change of state: when the layout cannot be loaded, Regim, SubState and the
    // panels stay as they were.
    if (!LoadRegimLayout(FuncKeyboard.get(), regim)) return;
    const uint8_t old = Regim;
    // The linked goods belong to their regim: whichever way it is left (the
    // frame's own keys, or a cancel of the whole receipt), the frame goes and
    // the PLU keys come back.
    if (old == regLinkedGoods) HideLinkedGoods(*this);
    // So does the requisites frame of the customer regims.
    HideRequisiteCustomer(*this);
    switch (regim) {
    case regStartCheck:
        // The fuel side panel takes the PLU keys' place only where the pump
        // strip is there to fill it.
        SubState = Configuration && IsOilProfile() && HasFuelSubsystem() && PumpStrip ? 3 : 1;
        break;
    case regStep:
        // regPayInfo and regStep pass SubState between them. With SubState 3 in regStep, 3 is
        // saved on the way to regPayInfo and put back on the return; coming from another regim,
        // SubState is left alone.
        if (old == regPayInfo) SubState = SavedSubState;
        break;
    case regPayInfo:
        if (old == regStep) SavedSubState = SubState;
        break;
    case regPay:
        // A receipt with a customer opens the payment with panel 2; otherwise the panel in use
        // stays.
        if (Check && !Check->head->customer.code.empty()) SubState = 2;
        break;
    case regLinkedGoods:
        SubState = 1;
        break;
    case regExit:
    case regKeyboardLock:
    case regKorekcija3:
        // RestoreSavedRegim can then lead back to where the cashier was, for instance after the
        // unlock code.
        SavedRegim = old;
        break;
    case regFuelPayOrder:
        SavedRegim = old;
        SubState = 4;
        break;
    case regRegimSplit:
        SavedRegim = old;
        // Saved before the next line overwrites it with 6.
        SavedSubState = SubState;
        SubState = 6;
        break;
    default:
        break;
    }
    // Regim changes here and not earlier: the hiding above still ran under the old regim, while
    // what follows reads the new one.
    Regim = regim;
    if (DigitKeyboard) DigitKeyboard->SetVisible(IsDigitKeyboardShown());
    if (MainForm) MainForm->SetReturnLook(Check && (Check->IsReturn() || IsCorrectionAmountPending(*this)));
    // In these three regims the change display is not touched, so the change of the receipt just
    // paid stays in view. For regAskSman the call would even clear it, as IsChangeShown does not
    // list that regim.
    if (!In(regim, {regStartCheck, regAskSman, regReturnByNumber})) ShowPaidState();
    RefreshRegimDisplay();
    if (regim == regLinkedGoods) ShowLinkedGoods(*this);
    // The goods entry's keys are made while the cashier is at the open
    // receipt, so the first scan of the day does not wait for them.
    if (regim == regStartCheck) PrepareRegimLayout(regStep);
}

void TState::PrepareRegimLayout(int regim) {
    // A panel already built for the layout's name is kept, so calling this on each return to
    // regStartCheck costs little.
    if (!FuncKeyboard || FuncKeyboard->FindPanel(Layouts.RegimLayoutName(regim))) return;
    if (std::unique_ptr<TFuncLayout> layout = Layouts.CreateRegimLayout(regim)) FuncKeyboard->Prepare(*layout);
}

bool TState::IsSaleEntryRegim() const {
    return (Regim == regStartCheck || Regim == regStep) && !(Check && Check->IsReturn());
}

namespace {

// The regims of each test; a row with a condition holds only when it is met.
enum class TCond { None, DepartsEnabled, PrintModeOne, NoCardState, DocumentFrame, LinkedGoodsFrame };
// Rows with the same test are alternatives, and one that holds is enough. A condition limits just
// its own row.
struct TRegimTestRow {
    TRegimTest test;
    std::initializer_list<uint8_t> regims;
    TCond condition;
};

// CanDeletePosition shows how rows combine: in regStep it holds at once, in regPay it holds when
// the device's print mode is 1, and in regStart no row fits and the answer is false.
const TRegimTestRow kRegimTests[] = {
    {TRegimTest::Login, {regStart, regAskSman, regStartCheck}, TCond::None},
    {TRegimTest::Start, {regStart, regAskSman}, TCond::None},
    {TRegimTest::StartCheck, {regStartCheck}, TCond::None},
    {TRegimTest::Step, {regStep}, TCond::None},
    {TRegimTest::CanCancelCheck, {regStep, regPay, regLinkedGoods, regException}, TCond::None},
    {TRegimTest::CanDeletePosition, {regStep, regLinkedGoods, 44}, TCond::None},
    {TRegimTest::CanDeletePosition, {regPay}, TCond::PrintModeOne},
    {TRegimTest::CanOpenReports, {regStartCheck, regTools}, TCond::None},
    {TRegimTest::CanOpenSpecReports, {regStartCheck, regReports, regTools}, TCond::None},
    {TRegimTest::CanOpenDocuments, {regStartCheck, regReports}, TCond::None},
    {TRegimTest::DocumentsRegim, {regDocuments, regDocumentList, regDocumentMore}, TCond::None},
    {TRegimTest::DepartPanel, {regStep, regLinkedGoods}, TCond::DepartsEnabled},
    {TRegimTest::CustomerCard, {regPayInfo}, TCond::NoCardState},
    {TRegimTest::CustomerCard, {regCustomer, regCustomerPayInfo, regKorekcijaCustomer}, TCond::None},
    {TRegimTest::Card, {regPayInfo}, TCond::NoCardState},
    {TRegimTest::Card, {regCustomer, regCustomerPayInfo, regKorekcijaCustomer, regStart, regAskSman}, TCond::None},
    {TRegimTest::DocumentFrameOpen, {regDocument}, TCond::DocumentFrame},
    {TRegimTest::LinkedGoodsFrameOpen, {regLinkedGoods}, TCond::LinkedGoodsFrame},
};

}  // namespace

bool TState::Test(TRegimTest test) const {
    for (const TRegimTestRow& row : kRegimTests) {
        // A row of another test or regim is passed over. Below, a break leaves the switch and not
        // the loop, so an unmet condition still lets a later row answer.
        if (row.test != test || !In(Regim, row.regims)) continue;
        switch (row.condition) {
        case TCond::None: return true;
        case TCond::DepartsEnabled:
            if (Configuration && Configuration->DepartsEnabled) return true;
            break;
        case TCond::PrintModeOne:
            if (Fiscal && Fiscal->PrintMode() == 1) return true;
            break;
        case TCond::NoCardState:
            if (Check && Check->policyMode == 0) return true;
            break;
        case TCond::DocumentFrame:
            if (DocumentFrame) return true;
            break;
        case TCond::LinkedGoodsFrame:
            // The cast is needed because the test is const while the frame's function takes a
            // controller that is not.
            if (IsLinkedGoodsFrameAccepting(const_cast<TState&>(*this))) return true;
            break;
        }
    }
    return false;
}

// ---- the dispatcher --------------------------------------------------------

bool TState::ProcessKey(int command, const std::string& text) {
    // Logged before the busy test, so keys pressed while the till was busy can be found in the log
    // as well. An empty text is logged as empty even for a secret command, since there is nothing
    // to mask.
    if (Configuration)
        Configuration->WriteMessageLog("TState->ProcessKey", std::to_string(command), LogOperation,
                                       !text.empty() && IsSecretCommand(command, Regim) ? "***" : text);
    // While something is running the key is swallowed and not kept for later; it still counts as
    // handled.
    if (BusyCount > 0) return true;
    // Clears the message of the previous command. This has to come before the dispatch, or it
    // would wipe out what the new command tells the cashier.
    SetPrompt("");
    // Counts nested commands, since a handler such as OnWedgeLine calls ProcessKey again. The
    // handlers below catch whatever is thrown, so the count comes down again after a failed
    // command too.
    ++dispatchDepth_;
    try {
        Dispatch(command, text);
    } catch (const ExceptionPrint& e) {
        // C++ takes the first handler that fits, so the printer's failure, which needs its own
        // treatment, stands before the general ones.
        ReportPrintFailure(e.what());
    } catch (const platform::Exception& e) {
        ReportException(e.ClassName(), e.what(), true);
    } catch (const std::exception& e) {
        ReportException("std::exception", e.what(), true);
    } catch (...) {
        ReportException("unknown", "unknown exception", true);
    }
    --dispatchDepth_;
    // Just the outermost command hands over the waiting scans; a nested one would run them in the
    // middle of its caller's work.
    if (dispatchDepth_ == 0 && !pendingLines_.empty() && !IsDialogOpen()) FlushPendingLines();
    return true;
}

void TState::Dispatch(int command, const std::string& text) {
    // A printer that is not ready stops commands except two: the exit request, and the password
    // typed in regExit. The till can thus be left even when the printer is dead.
    if (command != 1 && !(Regim == regExit && command == 62) && Fiscal && !Fiscal->IsPrinterReady()) {
        ShowInfo(MessageText("PrintErrorPrint"));
        return;
    }
    // An open document frame takes the command whole, whatever its number; the table below and the
    // receipt are not touched.
    if (Test(TRegimTest::DocumentFrameOpen)) {
        DocumentFrame->ProcessKey(command, text);
        return;
    }
    if (Test(TRegimTest::LinkedGoodsFrameOpen)) {
        LinkedGoodsKey(*this, command, text);
        return;
    }
    // A finished receipt stays in view until the next command and is cleared then. The copy key,
    // 39, is left out so that it still finds the receipt it copies.
    if (Check && Check->IsIdle() && command != 39) Check->Clear();
    const TCommand* entry = FindCommand(command);
    // Unknown numbers are dropped without a message.
    if (!entry) return;
    if (entry->handler)
        (this->*entry->handler)(command, text);
    else
        RunGroupCommand(command, text);
}

// The groups are asked in the order they were added, and the first that answers true ends the
// search. OtherCommands, when set, takes whatever they leave, and that counts as handled.
bool TState::RunGroupCommand(int command, const std::string& text) {
    for (auto& group : CommandGroups)
        if (group->Run(command, text)) return true;
    if (!OtherCommands) return false;
    OtherCommands(command, text);
    return true;
}

void TState::ReportException(const char* className, const std::string& message, bool log) {
    // Nothing the reporting does may throw past the dispatcher.
    try {
        if (log && Configuration)
            Configuration->WriteErrorLog("TState->ProcessKey", std::string(className) + ": " + message, LogError);
        ShowInfo(platform::Format(MessageText("SystemError"), {message}));
    } catch (...) {
    }
}

void TState::ReportPrintFailure(const std::string& message) {
    // The lines the printer never finished are sent again, and the device
    // cancels the broken document before its next header.
    try {
        if (Check) Check->ClearMarks();
        // TStateFiscalHost passes this flag on to the built-in device, which can also reset it
        // through SetPrintFailed.
        PrintFailed = 1;
        ShowInfo(platform::Format(MessageText("SystemError"), {message}));
    } catch (...) {
    }
}

bool TState::IsDialogOpen() const {
    // Asks for the program's own dialogs as well as for any modal Qt window. qApp is tested
    // because the question can come before the application object exists.
    return IsModalDialogOpen() || (qApp && QApplication::activeModalWidget() != nullptr);
}

void TState::OnScannerLine(const std::string& line) {
    // A line that arrives while a modal window runs its own event loop would
    // act behind it; it waits unless the regim belongs to that window.
    if ((IsDialogOpen() || dispatchDepth_ > 0) && !In(Regim, {regDocument, regDocumentList, regSelectCode, regPaidForm})) {
        // The line also waits while a command is still running. It is kept in order and handed
        // over by ProcessKey or by the next SecondTick.
        pendingLines_.push_back(line);
        return;
    }
    ProcessKey(7, line);
}

void TState::FlushPendingLines() {
    // The conditions are tested again for each line, as one scan may open a dialog that the rest
    // must wait for. The line leaves the queue before it is processed: ProcessKey flushes the
    // queue itself when it ends, and would otherwise run the same line again.
    while (!pendingLines_.empty() && !IsDialogOpen() && dispatchDepth_ == 0) {
        std::string line = std::move(pendingLines_.front());
        pendingLines_.pop_front();
        ProcessKey(7, line);
    }
}

void TState::OnPluKey(TPluKeyboard& keyboard, const std::string& code) {
    // The three keyboards share one handler, so the address of the sender decides the command: 5
    // for a goods code, 6 for a department, 162 for a tax group. Any other keyboard leaves -1 and
    // is ignored.
    int command = -1;
    if (&keyboard == PluKeyboard.get())
        command = 5;
    else if (&keyboard == DepartKeyboard.get())
        command = 6;
    else if (&keyboard == TaxGroupKeyboard.get())
        command = 162;
    if (command > 0) ProcessKey(command, code);
}

void TState::OnWedgeLine(int, const std::string& text) {
    // Cards and barcodes arrive by the same way, and the regim tells them apart. In regStart the
    // text is a card and becomes 116; in regStartCheck or regStep it is a barcode and becomes 7.
    ProcessKey(Test(TRegimTest::Card) ? 116 : 7, text);
}

void TState::SecondTick() {
    // Shows and hides the message by turns, so it blinks as long as PromptTicks is above 0.
    if (PromptTicks > 0) ShowStatusText(!IsStatusTextShown());
    if (MainForm) {
        MainForm->TogglePinColour(MessageText("EnterPincode"));
        if (!MainForm->PromptLine().empty()) MainForm->TogglePromptColour();
    }
    // Lines that waited for a dialog get their turn here when it was closed without a further
    // command.
    if (pendingLines_.size() && !IsDialogOpen() && dispatchDepth_ == 0) FlushPendingLines();
    // The clock on the customer display once the receipt has been idle for a while.
    if (Check && !Check->IsIdle()) {
        // An open receipt keeps the counter at 20. Once it is idle, the counter falls by one a
        // tick, and the twentieth tick shows the clock. The counter then stays at 0 and the clock
        // is renewed with each tick, except on a fuel station, where it is set to 60 and the clock
        // comes back every 60 ticks.
        idleTicks_ = 20;
    } else if (CustomerDisplay && (idleTicks_ <= 0 || --idleTicks_ == 0)) {
        const platform::TDateTime now = platform::Now();
        CustomerDisplay->ClearLists();
        CustomerDisplay->ShowLinesDirect(CustomerDisplay->CenterText(platform::FormatDateTime("dd'.'mm'.'yy", now)),
                                         CustomerDisplay->CenterText(platform::FormatDateTime("hh':'nn", now)));
        if (IsOilProfile()) idleTicks_ = 60;
    }
}

// ---- login, exit and the keys of this controller ---------------------------

void TState::ExitRequest(int, const std::string&) {
    // The exit record starts a receipt of its own: an open one would be
    // dropped without being cancelled on the device.
    if (Check && !Check->IsIdle()) {
        SignalBeep(BeepInfo);
        return;
    }
    // An unfinished document is opened for the cashier instead of being lost with the exit.
    if (DocumentFrame && !DocumentFrame->IsBlank() && !DocumentFrame->IsClosed()) {
        ShowInfo(MessageText("DocumentNotCompleted"));
        DocumentsKey(12, "");
        return;
    }
    // With an exit password set, the exit goes on in PasswordEntered, which calls
    // ExitProgram(true). Without one, a question is enough and the record is written last.
    if (!RoleValue("exit_password").empty()) {
        SetRegim(regExit);
        return;
    }
    if (AskYesNo(MessageText("AskExitFromZir"), BeepQuestion, "")) ExitProgram(false);
}

// Takes a cashier's code and starts the login; an empty text logs the present cashier out.
void TState::CashierKey(int, const std::string& text) {
    if (!Test(TRegimTest::Login)) {
        SignalBeep(BeepDefault);
        return;
    }
    // The keys depend on the cashier's rights, so the ones already built are marked for renewal
    // whatever the outcome.
    if (FuncKeyboard) FuncKeyboard->MarkAllStale();
    if (text.empty()) {
        Sman->Logout();
        SetRegim(regStart);
        ShowCashierStatus();
        return;
    }
    // When the login table says so, nobody is logged in and the till goes to the exchange regim
    // instead.
    if (DataAccess && DataAccess->SmanLogin && DataAccess->SmanLogin->IsZReportLast()) {
        SetRegim(regExchange);
        return;
    }
    // Tries the code with an empty password, so that a cashier without one is not asked for it.
    // This just asks the table; nothing at the desk changes yet.
    const bool emptyPassword = DataAccess && DataAccess->Sman && DataAccess->Sman->IsActive() &&
                               DataAccess->Sman->CheckLogin(text, "");
    Sman->SetCode(text);
    if (emptyPassword) {
        // The ordinary login still runs and sets the name and rights. It may refuse where the
        // trial above agreed, for instance when SmanOnCard is set.
        LoginResult(Sman->LoginByPassword(""));
        return;
    }
    SetRegim(regSmanPassword);
}

void TState::PasswordEntered(int, const std::string& text) {
    // One command serves three regims, and the regim tells which secret the text is compared with.
    // In any other regim the text is ignored.
    switch (Regim) {
    case regSmanPassword:
        LoginResult(Sman->LoginByPassword(text));
        break;
    case regExit:
        if (RoleValueMatches("exit_password", text)) {
            ExitProgram(true);
        } else {
            SignalBeep(BeepInfo);
            // Survives the redraw made by the return to the saved regim, because
            // RefreshRegimDisplay leaves the status line alone while PromptTicks is not 0.
            SetPrompt(MessageText("IllegalPassword"));
            RestoreSavedRegim();
        }
        break;
    case regKeyboardLock:
        // A wrong code gives no sign and leaves the keyboard locked.
        if (RoleValueMatches("unlock_code", text)) RestoreSavedRegim();
        break;
    default:
        break;
    }
}

// The common end of a login by password, by card or without a password. On success the login is
// journalled before the desk opens.
void TState::LoginResult(bool ok) {
    if (!ok) {
        // The regim changes first, then the message is set, so the message is what remains on the
        // status line.
        SetRegim(regStart);
        SignalBeep(BeepInfo);
        SetPrompt(MessageText("SmanNotFound"));
        return;
    }
    WriteLoginRecord();
    const uint8_t before = Regim;
    SetRegim(regStartCheck);
    // Another cashier logging in at the till itself keeps the regim: the keys
    // are built again for the new cashier's rights.
    if (Regim == before) LoadRegimLayout(FuncKeyboard.get(), Regim);
    ShowCashierStatus();
    // A cashier's messages are shown at the first login with that code and not at later ones.
    if (IsFirstLoginToday()) ShowMessages(*this);
    // The reminder goes to cashiers who lack the right "nopaypanel", and just while the device
    // holds an exchange of 0.
    if (Fiscal && Fiscal->GetExchange().value == 0 && !IsOperationAllowed("nopaypanel"))
        ShowInfo(MessageText("EnterExchangeOnSmanRegistry"));
}

// Asks and marks in one step: the first call for a code answers true and adds it to TextList, the
// next one for the same code answers false. Calling it merely to look would use up the first
// answer.
bool TState::IsFirstLoginToday() {
    for (const std::string& code : TextList)
        if (code == Sman->Code) return false;
    TextList.push_back(Sman->Code);
    return true;
}

void TState::CardLine(int command, const std::string& text) {
    // At the start and at an idle desk a card belongs to a cashier. Further on it is offered to
    // the customer commands, and in regims that await no card it is ignored.
    if (In(Regim, {regStart, regAskSman, regStartCheck})) {
        LoginResult(Sman->LoginByCard(text));
        return;
    }
    // Customer cards belong to the receipt's customer commands.
    if (Test(TRegimTest::CustomerCard)) RunGroupCommand(command, text);
}

void TState::ReportsKey(int, const std::string&) {
    if (Test(TRegimTest::CanOpenReports)) SetRegim(regReports);
}

void TState::ReportsBackKey(int, const std::string&) {
    if (Regim == regReports) SetRegim(regStartCheck);
}

void TState::SpecReportsKey(int, const std::string&) {
    if (Test(TRegimTest::CanOpenSpecReports)) SetRegim(regSpecReports);
}

void TState::SpecReportsBackKey(int, const std::string&) {
    // Answers just in the regims listed, so a late key press elsewhere cannot throw the cashier
    // out of an open receipt.
    if (In(Regim, {regSpecReports, regCurrRegim1, 57, regCurrRegim3, regFiscalReportFull, regFiscalReportShort}))
        SetRegim(regStartCheck);
}

void TState::DocumentsKey(int, const std::string&) { ::DocumentsKey(*this); }

void TState::DocumentsBackKey(int, const std::string&) {
    if (Regim == regDocuments || Regim == regDocumentMore) SetRegim(regStartCheck);
}

void TState::KeyboardLockKey(int, const std::string&) {
    // Without an unlock code the keyboard is not locked: RoleValueMatches never accepts an empty
    // value, so nothing could unlock it again.
    if (!RoleValue("unlock_code").empty()) SetRegim(regKeyboardLock);
}

void TState::MoveGridRow(int step) {
    TReceiptGrid* grid = Check ? Check->grid : nullptr;
    if (!grid) return;
    // Rows count from the header row 0; the grid's last row is no line.
    const int row = grid->SelectedRow() + step;
    // With 5 rows, 1 to 3 can be selected. A step to 0 or 4 is refused and the selection stays
    // where it was.
    if (row > 0 && row < grid->RowCount() - 1) grid->SelectRow(row);
}

void TState::PluPanelKey(int, const std::string&) {
    // Redraws by itself, because the regim does not change and SetRegim would do nothing.
    SubState = 1;
    RefreshRegimDisplay();
}

void TState::ToStartCheck(int, const std::string&) { SetRegim(regStartCheck); }

void TState::RegimKey(int command, const std::string&) {
    switch (command) {
    case 194: SetRegim(regFiscalReportFull); break;
    case 195: SetRegim(regFiscalReportShort); break;
    case 199: SetRegim(regCurrRegim1); break;
    // The three numbers map to neighbouring regims: 200 gives regCurrRegim1 itself, 201 the next
    // and 202 the one after. The cast is needed because the sum is an int.
    case 200: case 201: case 202: SetRegim(uint8_t(regCurrRegim1 + command - 200)); break;
    case 203: SetRegim(regReports); break;
    case 213: SetRegim(regDocumentMore); break;
    case 224: SetRegim(regTools); break;
    default: break;
    }
}

// ---- status bar ------------------------------------------------------------

void TState::ShowCashierStatus() {
    if (!MainForm) return;
    MainForm->SetStatusPanel(1, Sman && Sman->IsLoggedIn() ? Sman->Name + ": " + Sman->RolePath()
                                                          : MessageText("NoSmanRegistered"));
}

void TState::ShowCheckStatus() {
    if (!Check || Check->IsIdle()) {
        SetStatusText("");
        return;
    }
    const platform::TDateTime when = Check->head->dateTime;
    SetStatusText(platform::Format(MessageText("StatusBarCheckInfo"),
                                   {Check->GetNumber().ToString(), DateText(when) + " " +
                                                                       platform::FormatDateTime("hh:nn:ss", when)}));
}

void TState::SetStatusText(const std::string& text) {
    if (!MainForm) return;
    MainForm->SetStatusPanel(2, text);
    // A blink may have hidden the panel at this moment, so a new text is made visible at once.
    ShowStatusText(true);
}

void TState::ShowStatusText(bool shown) {
    // The text is hidden by switching the panel to owner-drawn, not by clearing it, so the blink
    // can bring the same text back.
    if (MainForm) MainForm->SetStatusOwnerDrawn(!shown);
}

bool TState::IsStatusTextShown() const { return !MainForm || !MainForm->StatusOwnerDrawn(); }

void TState::SetPrompt(const std::string& text) {
    // An empty text ends the message and puts the receipt's line back. Any other sets PromptTicks
    // to 20, which makes the message blink and keeps redraws from replacing it.
    if (text.empty()) {
        PromptTicks = 0;
        ShowCheckStatus();
    } else {
        PromptTicks = 20;
        SetStatusText(text);
    }
}

// ---- main window display ---------------------------------------------------

namespace {

// The prompt of each regim: a catalogue key, or a literal, and whether the
// input line shows '*' for what is typed.
struct TPromptRow {
    uint8_t regim;
    const char* key;
    bool literal;
    bool password;
};

const TPromptRow kPrompts[] = {
    {regStart, "EnterSman", false, false},
    {regSmanPassword, "EnterPassword", false, true},
    {16, "KeyFiscalReportFull", false, false},
    {17, "KeyFiscalReportShort", false, false},
    {regExit, "EnterExitPassword", false, true},
    {regFuelPayOrder, "FuelOrder", false, false},
    {regKorekcija, "KorekcijaToCheck", false, false},
    {regKorekcija3, "FuelOrderCor", false, false},
    {regRegimSplit, "CheckSplit", false, false},
    {65, "Tank summ", true, false},
    {66, "Tank full", true, false},
};

}  // namespace

std::string TState::RegimPrompt(bool& password) {
    // Reset first, so that a regim outside the table shows what is typed. Regims with a fixed
    // prompt are found in the table; the rest is worked out in the switch, and a regim in neither
    // has an empty prompt.
    password = false;
    for (const TPromptRow& row : kPrompts)
        if (row.regim == Regim) {
            password = row.password;
            return row.literal ? row.key : MessageText(row.key);
        }
    switch (Regim) {
    case regPayInfo:
    case regPay: {
        const TCustomerData& c = Check->head->customer;
        if (c.id != 0 && (c.creditFlags & 16) != 0) return MessageText("CreditHint");
        return MessageText("EnterCustomerMoney");
    }
    case regReports:
        // The device may throw while telling its cash; RefreshRegimDisplay catches that and goes
        // on with an empty prompt.
        return platform::Format(MessageText("CurrentCashSumm"), {Fiscal ? Fiscal->GetCurrentCash().ToString() : "0.00"});
    case regKeyboardLock:
        return platform::Format(MessageText("EnterUnlockKeyboard"), {RoleValue("unlock_code")});
    case regCurrRegim1:
    case 57:
    case regCurrRegim3:
        // Turns the regim into a currency number counted from 1: regCurrRegim1 gives 1, the regim
        // after it gives 2.
        return CurrencyCashText(*this, Regim - regCurrRegim1 + 1);
    default:
        return "";
    }
}

// Draws the window anew from Regim, SubState and the receipt, and keeps no state of its own. It
// has to be called after SubState is changed by hand, since only SetRegim does so by itself.
void TState::RefreshRegimDisplay() {
    if (!MainForm) return;
    MainForm->SetClientButtonVisible(Check && !Check->head->customer.name.empty());
    // Hidden first and brought back just for SubState 1, so no other panel has to remember to hide
    // it.
    MainForm->SetPluAreaVisible(false);
    const bool oil = IsOilProfile();
    MainForm->SetTankBarsVisible(oil);
    if (Regim == regStartCheck) MainForm->SetPinLine("");
    // Panel 1 shows the PLU keys in the three selling regims and hides the tank bars. Panel 2
    // hides the bars too, except in regKorekcija2; with other values they stay as the profile set
    // them.
    if (SubState == 1) {
        MainForm->SetPluAreaVisible(In(Regim, {regStartCheck, regStep, regKalvenWeight}));
        MainForm->SetTankBarsVisible(false);
    } else if (SubState == 2 && Regim != regKorekcija2) {
        MainForm->SetTankBarsVisible(false);
    }
    ShowSidePanel(*this);
    ShowFuelSidePanel(*this);
    if (DepartKeyboard) DepartKeyboard->SetVisible(Test(TRegimTest::DepartPanel));
    if (TaxGroupKeyboard) TaxGroupKeyboard->SetVisible(IsTaxPanelShown(*this));
    bool password = false;
    std::string prompt;
    try {
        prompt = PinAwarePrompt(*this, RegimPrompt(password));
    } catch (const std::exception& e) {
        // A device that cannot tell its cash leaves the prompt empty.
        if (Configuration) Configuration->WriteErrorLog("TState->RefreshRegimDisplay", e.what(), LogError);
    }
    MainForm->SetPromptLine(prompt);
    MainForm->SetPasswordInput(password);
    // A message shown just now (a refused password, say) stays until the
    // next command; the receipt line comes back then.
    if (PromptTicks == 0) ShowCheckStatus();
    RefreshTotals();
    ShowCorrectionAmounts(*this);
}

void TState::RefreshTotals() {
    if (!MainForm || !Check) return;
    MainForm->SetTotalText(Check->GetItemsTotal());
    // Prepayments alter what is still due whenever the lines change, so the paid state is renewed
    // along with the total.
    if (Check->prePays->Count() > 0) ShowPaidState();
}

bool TState::IsChangeShown() const {
    if (In(Regim, {regPay, regStartCheck, regPointTicket, regReturnByNumber})) return true;
    // While goods are still being entered, the change is of interest only once something has been
    // paid in advance.
    return Regim == regStep && Check && Check->prePays->Count() > 0;
}

void TState::ShowPaidState() {
    if (!MainForm || !Check) return;
    if (IsChangeShown() && Check->pays->Count() > 0) {
        TSumm change = Check->GetChange();
        // For a return the sign is turned for the display: a change of -5 is shown as 5. This is a
        // copy, and the receipt keeps its own value.
        if (Check->IsReturn()) change.value = -change.value;
        MainForm->SetChange(change, Check->prePays->Count() > 0, IsCorrectionAmountPending(*this));
    } else {
        MainForm->ClearChange();
    }
}

// ---- rights ----------------------------------------------------------------

bool TState::IsOperationAllowed(const std::string& operation) {
    try {
        // Thrown to reach the handler just below, so that a missing module and a failing one give
        // the same answer: "exit" is allowed and everything else refused.
        if (!Roles) throw platform::Exception(platform::Format(MessageText("DllNotInited"), {"Roleward"}));
        return Roles->Validate(operation, Sman ? Sman->RolePath() : "startup");
    } catch (const std::exception&) {
        // Without a working roles module only the way out stays open.
        return operation == "exit";
    }
}

// Asks for a value of the present cashier's role, or of "startup" when there is none. A missing
// module, a failure and an unset value all give an empty text, so callers have to treat empty as
// not set.
std::string TState::RoleValue(const std::string& name) {
    try {
        if (!Roles) return "";
        return Roles->Value(name, Sman ? Sman->RolePath() : "startup");
    } catch (const std::exception&) {
        return "";
    }
}

bool TState::RoleValueMatches(const std::string& name, const std::string& text) {
    const std::string value = RoleValue(name);
    // An empty value matches nothing. Otherwise an empty password would be accepted whenever the
    // value is unset or the roles module fails.
    return !value.empty() && value == text;
}

bool IsOperationAllowed(const std::string& operation) {
    // Without a controller the rule is the same as without a roles module: just the exit is open.
    return g_state ? g_state->IsOperationAllowed(operation) : operation == "exit";
}

std::string RoleValue(const std::string& name) { return g_state ? g_state->RoleValue(name) : ""; }

// ---- key states ------------------------------------------------------------

const TLayoutProfile& TState::Profile() const {
    // The profile's own answer: it is made anew with every settings load.
    if (Configuration && Configuration->Profile) return Configuration->Profile->Layouts();
    // Static because a reference is returned, which has to stay valid after the call. It serves
    // until the settings have made a profile: kind 0 without Pays8.
    static const TProfileLayouts standard(0, false);
    return standard;
}

// These answers for the keys are asked when devices or the receipt may be absent; a missing one
// counts as disabled, empty or 0.
bool TState::IsCurrencyEnabled(int n) { return Fiscal && Fiscal->IsCurrencyEnabled(n); }
std::string TState::GetCurrencyName(int n) { return Fiscal ? Fiscal->GetCurrencyName(n) : std::string(); }
bool TState::IsScalesLoaded() { return Scales && Scales->IsLoaded(); }
bool TState::IsPointTicketBound() { return PointTicketParser && PointTicketParser->IsBound(); }
int TState::CustomerId() { return Check ? Check->head->customer.id : 0; }
uint16_t TState::CustomerPayMask() { return Check ? Check->head->customer.payMask : 0; }
bool TState::HasNonFuelLines() {
    if (!Check) return false;
    for (int i = 0; i < Check->items->Count(); ++i) {
        const TCheckItem* line = Check->items->Get(i);
        // One line that is neither deleted nor tied to fuel is enough; an empty receipt and one
        // with fuel alone both answer false.
        if (!line->deleted && !line->HasFuelLink()) return true;
    }
    return false;
}
int TState::PayMask() { return Configuration ? Configuration->PayMask : 1; }
std::string TState::StartFolder() {
    return Configuration ? Configuration->StartFolder : platform::CurrentFolder();
}

// ---- table settings --------------------------------------------------------

bool TState::IsKalvenZirMode() const { return Configuration && Configuration->IsKalvenZirMode(); }
bool TState::IsUseCodeShortName() const { return Configuration && Configuration->IsUseCodeShortName; }
bool TState::PrintSureName() const { return Configuration && Configuration->PrintSureName; }
bool TState::IsOilProfileSet() const { return Configuration && ::IsOilProfile(Configuration->Profile.get()); }
std::string TState::ProgramPath(std::string_view name) const {
    // Before there are settings, the base class answers with its own path rule.
    return Configuration ? Configuration->ProgramPath(name) : TTableSettings::ProgramPath(name);
}
std::string TState::ShiftId() const {
    if (!Fiscal) return TTableSettings::ShiftId();
    // With a device the shift is the device's own; without one the default of the table settings
    // applies.
    return Fiscal->GetShiftId();
}

// ---- exchange host ----------------------------------------------------------

std::string TState::SendFolder() const { return Configuration ? ProgramPath(Configuration->SendDir) : ""; }
std::string TState::ArchiveFolder() const { return Configuration ? ProgramPath(Configuration->ArchiveDir) : ""; }
std::string TState::ExchangeFolder() const { return Configuration ? ProgramPath(Configuration->TempDir) : ""; }
std::string TState::MessagesFolder() const { return Configuration ? ProgramPath(Configuration->MessagesDir) : ""; }
std::string TState::ProgramFolder() const { return Configuration ? Configuration->StartFolder : ""; }
std::string TState::PluPageFile() const {
    // The page file the PLU keyboard has loaded goes first; Plu.ini stands in when there is no
    // keyboard or it has no file yet.
    return PluKeyboard && !PluKeyboard->FileName().empty() ? PluKeyboard->FileName() : ProgramPath("Plu.ini");
}
std::string TState::System() const { return Configuration ? Configuration->System : ""; }
std::string TState::SystemCode3() const { return Configuration ? Configuration->SystemCode3() : "000"; }
std::string TState::ExportFileName() const { return Configuration ? Configuration->ExportFileName : ""; }
int TState::ArchiveKind() const { return Configuration ? Configuration->ExportArchiveKind : 0; }
bool TState::IsSettingsLoaded() const { return Configuration && Configuration->Loaded; }
bool TState::IsDataOpened() const { return DataAccess && DataAccess->Opened; }

// Makes a callback that may be run from another thread: it touches no member there and just posts
// the real work to the thread of the application object.
std::function<void()> TState::GoodsLookupNotice() {
    // A weak pointer tells whether the controller still exists without keeping anything alive. The
    // posted call may run after the controller is gone, so it tests this before it uses any
    // member.
    std::weak_ptr<int> alive = alive_;
    return [this, alive] {
        QCoreApplication* app = QCoreApplication::instance();
        // No application object means no event loop to post to, as at the very end of the program;
        // the notice is then dropped.
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [this, alive] {
                if (alive.expired()) return;
                if (PluKeyboard) PluKeyboard->FillPendingNames();
            },
            Qt::QueuedConnection);
    };
}

// ---- the program's controller ----------------------------------------------

std::unique_ptr<TState> CreateGlobalState(const std::string& startFolder) {
    auto state = std::make_unique<TState>();
    // Registered before the members are built, because the free functions IsOperationAllowed and
    // RoleValue reach the controller through this pointer during start-up. If a later step throws,
    // the unique_ptr destroys the controller and its destructor clears the pointer.
    SetGlobalState(state.get());
    state->CreateMembers(startFolder);
    // The groups come before StartUpInitialize, which starts the scanner: a scan is command 7, and
    // without the groups nobody would take it.
    AddCommandGroups(*state);
    state->StartUpInitialize();
    // The caller owns the controller and has still to call BindMainWindow, which sets the first
    // regim.
    return state;
}
