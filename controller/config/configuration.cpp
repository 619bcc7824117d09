#include "controller/config/configuration.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "base/catalogue/messages.h"
#include "controller/config/clock_time.h"
#include "base/common/helpers.h"
#include "base/common/startup_phases.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/plu_keyboard.h"
#include "base/logs/logs.h"
#include "controller/state/state.h"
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
#include "screens/fuel/pump_strip.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "receipt/receipt_links.h"
#include "receipt/sale_links.h"
#include "links/credit/credit_module.h"
#include "links/central/rests.h"
#include "screens/invoice/litva_faktura.h"
#include "links/paid/gazeto_serv.h"
#include "links/paid/paid_object.h"

namespace {

// Exchange and export threads read some of these texts while a reload after
// an import runs: a text that did not change is not written again.
void AssignText(std::string& member, std::string value) {
    if (member != value) member = std::move(value);
}

// A value that starts with a double quote goes through Format first, as the
// receipt texts always have (so "%%" gives one percent sign). A value Format
// refuses raises, and the pair reader skips that line.
std::string ReceiptLineText(const std::string& value) {
    if (!value.empty() && value[0] == '"') return platform::Format(value, {});
    return value;
}

template <typename Service, typename Call>
void WithService(const std::unique_ptr<Service>& service, Call call) {
    // A controller built without this service: nothing to configure.
    if (service) call(*service);
}

}  // namespace

TConfiguration::TConfiguration(TState& state) : TConfiguration(state, platform::CurrentFolder()) {}

TConfiguration::TConfiguration(TState& state, std::string startFolder)
    : StartFolder(std::move(startFolder)), State(state) {
    ProgramLogs().SetFolder(StartFolder);
}

TConfiguration::~TConfiguration() {
    EventLog.reset();
    State.PumpStrip.reset();
    Profile.reset();
}

std::string TConfiguration::ProgramPath(std::string_view name) const { return ResolveProgramPath(StartFolder, name); }

void TConfiguration::WriteErrorLog(std::string_view source, std::string_view text, int kind, std::string_view value,
                                   std::string_view thread) {
    ProgramLogs().WriteErrorLog(source, text, kind, value, thread);
}

void TConfiguration::WriteMessageLog(std::string_view source, std::string_view text, int kind,
                                     std::string_view value, std::string_view thread) {
    ProgramLogs().WriteMessageLog(source, text, kind, value, thread);
}

std::recursive_mutex& TConfiguration::LogLock() { return ProgramLogs().LogLock; }

void TConfiguration::LoadPluKeyboard(TPluKeyboard& keyboard) {
    platform::IniFile ini(SettingsFilePath());
    keyboard.LoadSettings(ini);
}

void TConfiguration::ReadGeneral(platform::IniFile& ini) {
    const std::string locale = ini.ReadString("General", "Locale", "");
    if (!locale.empty()) SelectLanguageModule(locale);
    AssignText(System, ini.ReadString("General", "System", ""));
    AssignText(SystemName, ini.ReadString("General", "SystemName", ""));
    AssignText(ShopId, ini.ReadString("General", "ShopId", ""));
    PayCardType = ini.ReadInteger("General", "PayCardType", 0);
    GiftCardType = ini.ReadInteger("General", "GiftCardType", 0);
    MTicketType = ini.ReadInteger("General", "MTicketType", 0);
    PaidType = ini.ReadInteger("General", "PaidType", 0);
    PaidPLU = ini.ReadInteger("General", "PaidPLU", 0);
    FuelType = ini.ReadInteger("General", "FuelType", 0);
    TobaccoType = ini.ReadInteger("General", "TobaccoType", 0);
    AlcoholType = ini.ReadInteger("General", "AlcoholType", 0);
    if (PayCardType != 0) WithService(State.PayCard, [&](TPayCard& p) { p.LoadConfig(ProgramPath("paycard.ini")); });
    ShowDisabledButtons = ini.ReadBool("General", "ShowDisabledButtons", false);
    AskSman = ini.ReadBool("General", "AskSman", false);
    SmanOnCard = ini.ReadBool("General", "SmanOnCard", false);
    PrintSmanCheck = ini.ReadBool("General", "PrintSmanCheck", !AskSman);
    PrintSureName = ini.ReadBool("General", "PrintSureName", false);
    FindBarcodeOnExport = ini.ReadBool("General", "FindBarcodeOnExport", false);
    PrintBarcode = ini.ReadBool("General", "PrintBarcode", false);
    PrintCode = ini.ReadBool("General", "PrintCode", false);
    IsUseCodeShortName = ini.ReadBool("General", "IsUseCodeShortName", false);
    CodeOnGrid = ini.ReadBool("General", "CodeOnGrid", false);
    InkasOnZ = ini.ReadBool("General", "InkasOnZ", false);
    // These three key names end in a blank; a file must spell them so.
    DepartsEnabled = ini.ReadBool("General", "DepartsEnabled ", true);
    ExportSpecial = ini.ReadBool("General", "ExportSepcial ", false);
    ServiceCodeOnKeyboard = ini.ReadBool("General", "ServiceCodeOnKeyboard ", true);
    CustomerEditAfterCard = ini.ReadBool("General", "CustomerEditAfterCard", true);
    AutomatMask = ini.ReadInteger("General", "AutomatMask", 18);
    KalvenZirMode = static_cast<uint8_t>(ini.ReadInteger("General", "KalvenZirMode", 0));
    Pays8 = ini.ReadBool("General", "Pays8", false);
    DefaultDepart = ini.ReadInteger("General", "DefaultDepart", 1);
}

void TConfiguration::ReadReceiptHead(platform::IniFile& ini) {
    std::vector<std::string> head;
    ReadSectionPairs(ini, "CheckHead", [&](const std::string&, const std::string& value) {
        head.push_back(ReceiptLineText(value));
        return true;
    });
    head.push_back("\x1b" "i");   // the printer's cut command ends the head
    FiscalData.HeaderLines = std::move(head);
    FiscalData.IdentityCode = ini.ReadString("Identity", "Identity", "");
}

void TConfiguration::ReadReceiptFoot(platform::IniFile& ini) {
    std::vector<std::string> foot;
    if (ini.ReadString("CheckFoot", "1", "").empty()) {
        foot = {"Paldies par pirkumu!", "", "", "", "", ""};
    } else {
        ReadSectionPairs(ini, "CheckFoot", [&](const std::string&, const std::string& value) {
            foot.push_back(ReceiptLineText(value));
            return true;
        });
    }
    FiscalData.FiscalFooter = std::move(foot);
}

// One mistyped time logs and leaves its window edge at the default (0), so it
// does not stop the whole configuration from loading.
platform::TDateTime TConfiguration::ReadAlcoholTime(platform::IniFile& ini, const char* key) {
    const std::string text = ini.ReadString("AlcoholRestrict", key, "");
    platform::TDateTime time = 0;
    if (platform::Trim(text).empty() || ParseClockTime(text, time)) return time;
    WriteErrorLog("AlcoholRestrict", "Time not understood, hh:mm expected", LogError,
                  std::string(key) + "=" + platform::Trim(text), "");
    return 0;
}

void TConfiguration::LoadConfiguration() {
    platform::IniFile ini(SettingsFilePath());
    SetSplashText(MessageText("LoadConfiguration"));
    NeedZ = false;

    ReadGeneral(ini);

    AlcoholFrom = ReadAlcoholTime(ini, "From");
    AlcoholTo = ReadAlcoholTime(ini, "To");

    if (!EventLog) {
        (void)ini.ReadString("Log", "Type", "");   // names a kind of sink; there is only one
        EventLog = std::make_unique<TLogEventLog>();
        EventLog->Load(ini);
    }

    MaxQuantity = ini.ReadInteger("CheckItems", "MaxQuantity", 1000);
    MaxPrice = ini.ReadInteger("CheckItems", "MaxPrice", 1000);
    MaxSumm = ini.ReadInteger("CheckItems", "MaxSumm", 20000);
    MaxExchange.FromFloat(static_cast<float>(ini.ReadFloat("CheckItems", "MaxExchange", 1000000.0)));
    MaxExchangeCurr1.FromFloat(static_cast<float>(ini.ReadFloat("CheckItems", "MaxExchangeCurr1", 1000000.0)));
    MaxExchangeCurr2.FromFloat(static_cast<float>(ini.ReadFloat("CheckItems", "MaxExchangeCurr2", 1000000.0)));
    MaxExchangeCurr3.FromFloat(static_cast<float>(ini.ReadFloat("CheckItems", "MaxExchangeCurr3", 1000000.0)));

    ReadReceiptHead(ini);
    ReadReceiptFoot(ini);

    AssignText(SendDir, ini.ReadString("Dirs", "Send", "Send"));
    AssignText(ArchiveDir, ini.ReadString("Dirs", "Archive", "Archive"));
    AssignText(TempDir, ini.ReadString("Dirs", "Temp", "Temp"));
    AssignText(MessagesDir, ini.ReadString("Dirs", "Messages", "Messages"));
    MakeWorkingFolders(ini);

    AssignText(ImportFileName, ini.ReadString("Exchange", "ImportFileName", "Rec"));
    AssignText(ExportFileName, ini.ReadString("Exchange", "ExportFileName", "Rec"));
    JournalToText = ini.ReadBool("Exchange", "JournalToText", false);
    MessageExpirationDays = ini.ReadInteger("Exchange", "MessageExpirationDays", 10);
    AssignText(UpdateFileName, ini.ReadString("Exchange", "UpdateFileName", "test.txt"));

    WithService(State.ExchangeSend, [&](TMyThread& t) { t.LoadConfig(ini); });
    WithService(State.ExchangeRec, [&](TMyThread& t) { t.LoadConfig(ini); });
    WithService(State.Upload, [&](TMyThread& t) { t.LoadConfig(ini); });
    WithService(State.Download, [&](TMyThread& t) { t.LoadConfig(ini); });

    MarkStartupPhase("settings");
    State.CreateFiscal(ini);
    MarkStartupPhase("fiscal device");

    WithService(State.CreditModule, [&](TCreditModule& c) { c.LoadConfig(SettingsFilePath()); });

    // A lookup list the run reaches is rebuilt whole from the file. One the
    // run does not reach (the block stopped before it) keeps its last good
    // contents: an empty code-type list would send every code type to
    // department 1 for the rest of the shift.
    try {
        GuardedBlock(ini);
    } catch (const std::exception& e) {
        ShowInfo(e.what());
    }

    if (NeedZ) ShowInfo(MessageText("ConfigurationNeedZ"));

    FiscalData.PrefixText.clear();
    FiscalData.NonFiscalFooter.assign(4, std::string());
    // The receipt and the fiscal device read these between loads.
    SetReceiptSettings(ReceiptSettingsOf(*this, State.HasFuelSubsystem()));
    TSaleSettings sale = SaleSettingsOf(*this);
    // The stock-rest mode is the central rests link's setting; the sale
    // rules read it from here until that link holds it.
    sale.restControl = ini.ReadInteger("RestControl", "RestControl", 0);
    SetSaleSettings(sale);
    SetFiscalModulePresent(FiscalPresent);
    Loaded = true;
}

// The folders the program writes into. A start folder copied without its
// empty folders (or a new Temp setting) must not make the first export or
// the first received message fail: each missing one is made and logged.
void TConfiguration::MakeWorkingFolders(platform::IniFile& ini) {
    const std::string names[] = {TempDir,
                                 SendDir,
                                 ArchiveDir,
                                 MessagesDir,
                                 ini.ReadString("Data", "JournalName", "Data"),
                                 ini.ReadString("Data", "DocumentName", "Data")};
    for (const std::string& name : names) {
        if (platform::Trim(name).empty()) continue;
        const std::string folder = platform::ResolveCase(ProgramPath(name));
        if (platform::DirectoryExists(folder)) continue;
        if (platform::ForceDirectories(folder))
            WriteMessageLog("TConfiguration", "Folder created", LogOperation, folder);
        else
            WriteErrorLog("TConfiguration", "Cannot create folder", LogError, folder + ": " + std::strerror(errno));
    }
}

void TConfiguration::GuardedBlock(platform::IniFile& ini) {
    Profile = CreateProfileFromIni(ini, std::move(Profile));
    if (State.HasFuelSubsystem()) Profile = CreateProfileByType(ProfileOil, std::move(Profile));

    if (State.CreditModule && State.Fiscal && State.CreditModule->IsClientsActive() && !IsOilProfile(Profile.get()))
        State.Fiscal->SetPrintMode(1);

    const std::string ext = platform::LowerCase(platform::Trim(ini.ReadString("Exchange", "ExportExt", "*.cab")));
    if (ext == "*.cab")
        ExportArchiveKind = 0;
    else if (ext == "*.zip")
        ExportArchiveKind = 1;

    // Without the roles module nothing below runs: no tables, no device tables.
    WithService(State.Roles, [&](TDllInterface& b) { b.Load(ini); });

    TaxEnabled.Replace(TTaxConfiguration::Read(ini));

    WithService(State.DataAccess, [&](TZirDataAccess& d) {
        d.Open(ini);
        // The goods lookups are built behind the rest of the start: neither
        // the start nor the first scan of the day waits for all of them.
        d.BuildLookupsAhead(State.GoodsLookupNotice());
    });
    MarkStartupPhase("tables");

    LoadDeviceTables(ini);
    MarkStartupPhase("device tables");

    AssignText(Copies, ini.ReadString("Documents", "Copies", "1,1,2"));

    CardPayMap.Replace(PaysMaps::Read(ini));

    WithService(State.CustomerDisplay, [&](TCustomerDisplay& s) { s.LoadConfig(ini); });
    WithService(State.Scanner, [&](TScanner& s) { s.LoadConfig(ini); });
    WithService(State.Scales, [&](TDllInterface& b) { b.Load(ini); });
    WithService(State.LabelPrinter, [&](TMPrinter& p) { p.LoadConfig(ini); });
    WithService(State.LabelEtiketka, [&](TMPrinter& p) { p.LoadConfig(ini); });
    WithService(State.ScaleEtiketka, [&](TMPrinter& p) { p.LoadConfig(ini); });
    WithService(State.BarcodeParser, [&](TDllInterface& b) { b.Load(ini); });
    WithService(State.PointTicketParser, [&](TDllInterface& b) { b.Load(ini); });
    WithService(State.ExternalReport, [&](TDllInterface& b) { b.Load(ini); });
    WithService(State.PaidObject, [&](TPaidObject& s) { s.LoadConfig(ini); });
    WithService(State.GazetoServ, [&](TGazetoServ& s) { s.LoadConfig(ini); });
    WithService(State.CheckShow, [&](TCheckShow& s) { s.LoadConfig(ini); });

    if (State.DataAccess && State.DataAccess->Depart && State.DataAccess->Depart->LocateSelf())
        OwnDepartId = State.DataAccess->Depart->GetId();

    SetSplashText(MessageText("ConnectDatabase"));

    TestSales = ini.ReadBool("General", "TestSales", false);

    ServiceType = ini.ReadInteger("RestControl", "ServiceType", 0);
    WithService(State.Rests, [&](TRestsCommon& r) { r.LoadConfig(ini); });
    // The shop profile that keeps one stock for all its shops sums the rests of every shop.
    if (State.Rests) State.Rests->AllShops = IsOskelProfile(Profile.get());
    AssignText(RestAddress, ini.ReadString("RestControl", "Address", "127.0.0.1"));
    AssignText(RestDatabaseName, ini.ReadString("RestControl", "DatabaseName", ""));

    WithService(State.PluKeyboard, [&](TPluKeyboard& k) { k.LoadSettings(ini); });
    if (State.InvoiceForm) State.InvoiceForm->LoadConfig(ini);

    PayMask = ini.ReadInteger("General", "PayMask", 1);
    TavrinPayType = ini.ReadInteger("Tavrin", "TavrinPayType", 0);
    TavrinPayTypeSecond = ini.ReadInteger("Tavrin", "TavrinPayTypeSecond", 0);
    TaxPanel = ini.ReadBool("General", "TaxPanel", false);
    PrintInfoCode = ini.ReadBool("PrintInfo", "Code", true);
    PrintInfoName = ini.ReadBool("PrintInfo", "Name", true);
    PrintInfoAddress = ini.ReadBool("PrintInfo", "Address", true);
    PrintInfoRegCode = ini.ReadBool("PrintInfo", "RegCode", true);
    PrintInfoPPR = ini.ReadBool("PrintInfo", "PPR", true);
    PrintInfoCard = ini.ReadBool("PrintInfo", "Card", true);
    PrintInfoMemo = ini.ReadBool("PrintInfo", "Memo", true);
    BonusCheckFooter = ini.ReadString("Credit", "BonusCheckFooter", "Bonusu");
    AssignText(ScalesBarcodePrefix, ini.ReadString("Printer", "ScalesBarcodePrefix", "200"));
    AddNewBarcode = ini.ReadBool("Barcode", "AddNewBarcode", false);

    WithService(State.CashDrawer, [&](TCashDrawer& c) { c.LoadConfig(ini); });
    WithService(State.FuelSubsystem, [&](TFuelSubsystem& f) { f.Load(ini); });
    WithService(State.BankTerminal, [&](TBankTerminal& b) { b.LoadConfig(ini); });
}

void TConfiguration::LoadDeviceTables(platform::IniFile& ini) {
    TFiscal* fiscal = State.Fiscal.get();
    if (!fiscal) return;

    // Taxes: the walk stops at the first refusal. A group number the device
    // does not have raises and ends the guarded block.
    if (State.DataAccess && State.DataAccess->Tax) {
        TZirTax& tax = *State.DataAccess->Tax;
        tax.ForEachRecord([&] {
            if (fiscal->ConfigureTax(tax.GetOrder(), static_cast<float>(tax.GetPercent()), tax.GetId())) return true;
            NeedZ = true;
            return false;
        });
    }

    // Card pays, departments, currencies: every line is pushed; a line the
    // device raises on is skipped by the pair reader and sets nothing.
    ReadSectionPairs(ini, "CardPays", [&](const std::string& n, const std::string& v) {
        if (!fiscal->ConfigureCardPay(n, v)) NeedZ = true;
        return true;
    });
    ReadSectionPairs(ini, "Departs", [&](const std::string& n, const std::string& v) {
        if (!fiscal->ConfigureDepartment(n, v)) NeedZ = true;
        return true;
    });
    ReadSectionPairs(ini, "Cur", [&](const std::string& n, const std::string& v) {
        if (!fiscal->ConfigureCurrency(n, v, false)) NeedZ = true;
        return true;
    });

    // Code types only map to departments the device accepts, and only when
    // the device took the department list.
    if (NeedZ) return;
    std::vector<std::pair<std::string, int32_t>> codeTypes;
    ReadSectionPairs(ini, "CodeTypes", [&](const std::string& n, const std::string& v) {
        int32_t department = platform::StrToIntDef(v, 0);
        if (fiscal->IsDepartmentValid(department)) codeTypes.emplace_back(n, department);
        return true;
    });
    CodeTypes.Replace(std::move(codeTypes));
}
