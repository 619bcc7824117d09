#include "controller/config/configuration.h"

#include <gtest/gtest.h>

#include "fuel/link/fuel_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/catalogue/messages.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "receipt/receipt_links.h"
#include "tests/controller/config/config_rig.h"

namespace {

const std::string Splash = "Splash ";

// The calls of a run in which every service is present and nothing fails,
// from the exchange threads to the bank terminal.
Calls FullRun(const ConfigRig& rig, const Calls& deviceTables) {
    Calls c = {Splash + MessageText("LoadConfiguration"),
               "ExchangeSendThread.LoadConfig",
               "ExchangeRecThread.LoadConfig",
               "UploadThread.LoadConfig",
               "DownloadThread.LoadConfig",
               "CreateFiscalDevice",
               "CreditModule.LoadConfig " + rig.dir + "/Tapdesk.ini",
               "Roles.Load",
               "DataAccess.Open"};
    c.insert(c.end(), deviceTables.begin(), deviceTables.end());
    for (const char* s : {"CustomerDisplay.LoadConfig", "Scanner.LoadConfig", "Scales.Load", "LabelPrinter.LoadConfig",
                          "LabelEtiketka.LoadConfig", "ScaleEtiketka.LoadConfig", "BarcodeParser.Load",
                          "PointTicketParser.Load", "ExternalReport.Load", "PaidObject.LoadConfig",
                          "GazetoServ.LoadConfig", "CheckShow.LoadConfig"})
        c.push_back(s);
    c.push_back(Splash + MessageText("ConnectDatabase"));
    for (const char* s : {"Rests.LoadConfig", "PluKeyboard.LoadSettings", "LitvaFaktura.LoadConfig",
                          "CashDrawer.LoadConfig", "BankTerminal.LoadConfig"})
        c.push_back(s);
    return c;
}

}  // namespace

TEST(ConfigurationTest, EmptySettingsGiveEveryDefault) {
    ConfigRig rig;
    rig.Run("");
    TConfiguration& c = rig.config();
    EXPECT_EQ(rig.calls, FullRun(rig, {}));   // no device table entry is pushed

    EXPECT_EQ(c.FiscalData.FiscalFooter, (std::vector<std::string>{"Paldies par pirkumu!", "", "", "", "", ""}));
    EXPECT_EQ(c.FiscalData.HeaderLines, std::vector<std::string>{"\x1bi"});
    EXPECT_EQ(c.FiscalData.NonFiscalFooter, std::vector<std::string>(4));
    EXPECT_EQ(c.FiscalData.IdentityCode, "");
    EXPECT_FALSE(c.NeedZ);
    EXPECT_TRUE(c.Loaded);

    EXPECT_EQ(c.MaxPrice, 1000);
    EXPECT_EQ(c.MaxQuantity, 1000);
    EXPECT_EQ(c.MaxSumm, 20000);
    for (const TSumm* s : {&c.MaxExchange, &c.MaxExchangeCurr1, &c.MaxExchangeCurr2, &c.MaxExchangeCurr3})
        EXPECT_EQ(s->value, 100000000);
    EXPECT_EQ(c.PayMask, 1);
    EXPECT_EQ(c.RestAddress, "127.0.0.1");
    EXPECT_EQ(c.RestDatabaseName, "");
    for (bool b : {c.PrintInfoCode, c.PrintInfoName, c.PrintInfoAddress, c.PrintInfoRegCode, c.PrintInfoPPR,
                   c.PrintInfoCard, c.PrintInfoMemo, c.PrintSmanCheck, c.DepartsEnabled, c.ServiceCodeOnKeyboard,
                   c.CustomerEditAfterCard, c.FiscalPresent})
        EXPECT_TRUE(b);
    for (bool b : {c.AskSman, c.SmanOnCard, c.ExportSpecial, c.TestSales, c.Pays8, c.AddNewBarcode, c.JournalToText})
        EXPECT_FALSE(b);
    EXPECT_EQ(c.SendDir, "Send");
    EXPECT_EQ(c.ArchiveDir, "Archive");
    EXPECT_EQ(c.TempDir, "Temp");
    EXPECT_EQ(c.MessagesDir, "Messages");
    EXPECT_EQ(c.ImportFileName, "Rec");
    EXPECT_EQ(c.ExportFileName, "Rec");
    EXPECT_EQ(c.UpdateFileName, "test.txt");
    EXPECT_EQ(c.MessageExpirationDays, 10);
    EXPECT_EQ(c.Copies, "1,1,2");
    EXPECT_EQ(c.AutomatMask, 18);
    EXPECT_EQ(c.ScalesBarcodePrefix, "200");
    EXPECT_EQ(c.DefaultDepart, 1);
    EXPECT_EQ(c.OwnDepartId, 1);
    EXPECT_EQ(c.ExportArchiveKind, 0);
    EXPECT_EQ(c.AlcoholFrom, 0);
    EXPECT_EQ(c.AlcoholTo, 0);
    EXPECT_EQ(c.BonusCheckFooter, "Bonusu");
    EXPECT_EQ(ReceiptSettings().bonusCheckFooter, "Bonusu");
    ASSERT_TRUE(c.Profile);
    EXPECT_EQ(c.Profile->TypeId(), ProfileStandard);
    ASSERT_TRUE(c.EventLog);
    EXPECT_EQ(c.EventLog->EventMask, 7);
    EXPECT_EQ(rig.fiscal->PrintMode(), 0);
}

TEST(ConfigurationTest, SettingsAreReadIntoTheirMembers) {
    ConfigRig rig;
    rig.dataAccess->depart().selfId = 17;
    rig.Run(
        "[General]\nSystem=12\nSystemName=Kase\nShopId=S1\nPayCardType=5\nAlcoholType=3\nAskSman=1\n"
        "DepartsEnabled =0\nExportSepcial=1\nKalvenZirMode=257\nDefaultDepart=4\nTestSales=yes\nPayMask=3\n"
        "[CheckItems]\nMaxExchange=12.345\nMaxSumm=500\n"
        "[CheckHead]\n1=SIA Veikals\n2=\n3=\"50%% off\" today\n4=\"%d\" broken\n5=Riga\n"
        "[CheckFoot]\n1=Paldies!\n2=Atkal!\n"
        "[Identity]\nIdentity=LV123\n"
        "[Exchange]\nExportExt=  *.ZIP \n"
        "[RestControl]\nAddress=10.0.0.5\nServiceType=9\n"
        "[Log]\nEventMask=15\n[Credit]\nBonusCheckFooter=Punkti\n");
    TConfiguration& c = rig.config();
    EXPECT_EQ(c.System, "12");
    EXPECT_EQ(c.SystemName, "Kase");
    EXPECT_EQ(c.ShopId, "S1");
    EXPECT_EQ(c.AlcoholType, 3);
    EXPECT_EQ(c.BonusCheckFooter, "Punkti");
    EXPECT_EQ(ReceiptSettings().bonusCheckFooter, "Punkti");
    EXPECT_TRUE(c.AskSman);
    EXPECT_FALSE(c.PrintSmanCheck);   // missing: the opposite of AskSman
    // The settings reader trims the names it is asked for, so the key names
    // that end in a blank are found however the file spells them.
    EXPECT_FALSE(c.DepartsEnabled);
    EXPECT_TRUE(c.ExportSpecial);
    EXPECT_EQ(c.KalvenZirMode, 1);   // the low byte of the number
    EXPECT_TRUE(c.IsKalvenZirMode());
    EXPECT_EQ(c.DefaultDepart, 4);
    EXPECT_FALSE(c.TestSales);   // not a number: the default
    EXPECT_EQ(c.PayMask, 3);
    EXPECT_EQ(c.MaxExchange.value, 1235);
    EXPECT_EQ(c.MaxSumm, 500);
    EXPECT_EQ(c.FiscalData.HeaderLines,
              (std::vector<std::string>{"SIA Veikals", "\"50% off\" today", "Riga", "\x1bi"}));
    EXPECT_EQ(c.FiscalData.FiscalFooter, (std::vector<std::string>{"Paldies!", "Atkal!"}));
    EXPECT_EQ(c.FiscalData.IdentityCode, "LV123");
    EXPECT_EQ(c.ExportArchiveKind, 1);
    EXPECT_EQ(c.RestAddress, "10.0.0.5");
    EXPECT_EQ(c.ServiceType, 9);
    EXPECT_EQ(c.OwnDepartId, 17);
    EXPECT_EQ(c.EventLog->EventMask, 15);
    // A prepaid-card goods type makes the card module read its own file, first of all services.
    ASSERT_GE(rig.calls.size(), 2u);
    EXPECT_EQ(rig.calls[1], "PayCard.LoadConfig " + rig.dir + "/paycard.ini");

    // A second run: an unknown archive extension keeps the kind, the sink stays.
    TLogEventLog* sink = c.EventLog.get();
    rig.Run("[Exchange]\nExportExt=*.rar\n[Log]\nEventMask=1\n");
    EXPECT_EQ(c.ExportArchiveKind, 1);
    EXPECT_EQ(c.EventLog.get(), sink);
    EXPECT_EQ(c.EventLog->EventMask, 15);
    EXPECT_EQ(rig.calls[1], "ExchangeSendThread.LoadConfig");   // PayCardType is 0 again
}

TEST(ConfigurationTest, DeviceTablesInOrderWithTheirRefusals) {
    const std::string tables =
        "[CardPays]\n1=Visa\n2=Maestro\n[Departs]\n1=Food\n2=Drinks\n3=Other\n"
        "[Cur]\n1=EUR,1\n2=USD,1.1\n[CodeTypes]\nA=2\nB=7\nC=x\n";
    struct Case {
        const char* name;
        std::set<std::string> refuse, raise;
        Calls expected;
        bool needZ;
    } cases[] = {
        {"all accepted",
         {},
         {},
         {"Fiscal.ConfigureTax 1 21.00 10", "Fiscal.ConfigureTax 2 12.00 11", "Fiscal.ConfigureTax 3 0.000 12",
          "Fiscal.CardPay 1=Visa", "Fiscal.CardPay 2=Maestro", "Fiscal.Department 1=Food", "Fiscal.Department 2=Drinks",
          "Fiscal.Department 3=Other", "Fiscal.Currency 1=EUR,1", "Fiscal.Currency 2=USD,1.1",
          "Fiscal.IsDepartmentValid 2", "Fiscal.IsDepartmentValid 7", "Fiscal.IsDepartmentValid 0"},
         false},
        // A refused department: the rest is still pushed, the code types are not.
        {"refused department",
         {"Department 2"},
         {},
         {"Fiscal.ConfigureTax 1 21.00 10", "Fiscal.ConfigureTax 2 12.00 11", "Fiscal.ConfigureTax 3 0.000 12",
          "Fiscal.CardPay 1=Visa", "Fiscal.CardPay 2=Maestro", "Fiscal.Department 1=Food", "Fiscal.Department 2=Drinks",
          "Fiscal.Department 3=Other", "Fiscal.Currency 1=EUR,1", "Fiscal.Currency 2=USD,1.1"},
         true},
        // The tax walk stops at its first refusal.
        {"refused tax",
         {"tax 2"},
         {},
         {"Fiscal.ConfigureTax 1 21.00 10", "Fiscal.ConfigureTax 2 12.00 11", "Fiscal.CardPay 1=Visa",
          "Fiscal.CardPay 2=Maestro", "Fiscal.Department 1=Food", "Fiscal.Department 2=Drinks",
          "Fiscal.Department 3=Other", "Fiscal.Currency 1=EUR,1", "Fiscal.Currency 2=USD,1.1"},
         true},
        // A number the device does not have only skips that line.
        {"unknown card pay",
         {},
         {"CardPay 1"},
         {"Fiscal.ConfigureTax 1 21.00 10", "Fiscal.ConfigureTax 2 12.00 11", "Fiscal.ConfigureTax 3 0.000 12",
          "Fiscal.CardPay 1=Visa", "Fiscal.CardPay 2=Maestro", "Fiscal.Department 1=Food", "Fiscal.Department 2=Drinks",
          "Fiscal.Department 3=Other", "Fiscal.Currency 1=EUR,1", "Fiscal.Currency 2=USD,1.1",
          "Fiscal.IsDepartmentValid 2", "Fiscal.IsDepartmentValid 7", "Fiscal.IsDepartmentValid 0"},
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ConfigRig rig;
        rig.dataAccess->tax().rows = {{1, 21.0, 10}, {2, 12.0, 11}, {3, 0.0, 12}};
        rig.Refuse = k.refuse;
        rig.Raise = k.raise;
        rig.Run(tables);
        Calls expected = FullRun(rig, k.expected);
        // The operator is told once, after the block.
        if (k.needZ) expected.push_back("Info " + MessageText("ConfigurationNeedZ"));
        EXPECT_EQ(rig.calls, expected);
        EXPECT_EQ(rig.config().NeedZ, k.needZ);
        // Only departments the device accepts map code types.
        EXPECT_EQ(rig.config().CodeTypeValue("a"), k.needZ ? 1 : 2);
        EXPECT_EQ(rig.config().CodeTypeValue("B"), 1);
    }
}

TEST(ConfigurationTest, FailureInsideTheBlockIsShownAndSkipsTheRestOfIt) {
    // The roles module does not load: no tables are opened, no device is configured.
    ConfigRig rig;
    rig.roles->FailWith = "Illegal DLL version: Roleward.";
    rig.Run("[TaxEnabled]\n1=21\n[Departs]\n1=Food\n[Documents]\nCopies=3\n[General]\nTestSales=1\n");
    const Calls expected = {Splash + MessageText("LoadConfiguration"),
                            "ExchangeSendThread.LoadConfig",
                            "ExchangeRecThread.LoadConfig",
                            "UploadThread.LoadConfig",
                            "DownloadThread.LoadConfig",
                            "CreateFiscalDevice",
                            "CreditModule.LoadConfig " + rig.dir + "/Tapdesk.ini",
                            "Roles.Load",
                            "Info Illegal DLL version: Roleward."};
    EXPECT_EQ(rig.calls, expected);
    TConfiguration& c = rig.config();
    EXPECT_TRUE(c.Loaded);
    EXPECT_TRUE(c.Profile);   // chosen before the roles module
    EXPECT_EQ(c.Copies, "");
    EXPECT_FALSE(c.TestSales);
    EXPECT_TRUE(c.TaxEnabled.Records().empty());
    EXPECT_EQ(c.FiscalData.NonFiscalFooter.size(), 4u);

    // A tax group the device does not have ends the block with the device's message.
    ConfigRig taxRig;
    taxRig.dataAccess->tax().rows = {{9, 5.0, 1}};
    taxRig.Raise = {"tax 9"};
    taxRig.Run("[Departs]\n1=Food\n");
    EXPECT_EQ(taxRig.Infos(), std::vector<std::string>{"Illegal tax number"});
    EXPECT_EQ(taxRig.calls.back(), "Info Illegal tax number");
    EXPECT_FALSE(taxRig.config().NeedZ);
    EXPECT_TRUE(taxRig.config().Loaded);
}

TEST(ConfigurationTest, FailureBeforeTheBlockLeavesTheSequence) {
    ConfigRig rig;
    rig.FiscalError = "No fiscal module";
    rig.WriteIni("[TaxEnabled]\n1=21\n");
    EXPECT_THROW(rig.config().LoadConfiguration(), platform::Exception);
    EXPECT_EQ(rig.calls.back(), "CreateFiscalDevice");   // the credit module was not reached
    EXPECT_FALSE(rig.config().Loaded);
    EXPECT_TRUE(rig.Infos().empty());

}

TEST(ConfigurationTest, AlcoholTimesReadAsHoursAndMinutes) {
    struct Row { const char* text; int hour; int minute; int second; bool logged; };
    const Row rows[] = {
        {"22:00", 22, 0, 0, false},  {"8:00:00", 8, 0, 0, false}, {"07:30:15", 7, 30, 15, false},
        {" 6:05 ", 6, 5, 0, false},  {"late", 0, 0, 0, true},     {"25:00", 0, 0, 0, true},
        {"8", 0, 0, 0, true},        {"8:5", 0, 0, 0, true},       {"1:00:00:00", 0, 0, 0, true},
        {"-1:00", 0, 0, 0, true},    {"12:60", 0, 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        ConfigRig rig;
        rig.Run(std::string("[AlcoholRestrict]\nFrom=") + r.text + "\nTo=23:00\n[Documents]\nCopies=2\n");
        TConfiguration& c = rig.config();
        // A bad time never stops the rest of the configuration.
        EXPECT_TRUE(c.Loaded);
        EXPECT_EQ(c.Copies, "2");
        EXPECT_EQ(c.AlcoholFrom, r.logged ? 0 : platform::EncodeTime(r.hour, r.minute, r.second, 0));
        EXPECT_EQ(c.AlcoholTo, platform::EncodeTime(23, 0, 0, 0));
        std::ifstream in(rig.dir + "/Error.log");
        std::stringstream log;
        log << in.rdbuf();
        EXPECT_EQ(log.str().find("AlcoholRestrict;error;") != std::string::npos, r.logged) << log.str();
        if (r.logged) {
            EXPECT_NE(log.str().find("value;From=" + platform::Trim(r.text) + ";"), std::string::npos) << log.str();
        }
    }
}

TEST(ConfigurationTest, SecondRunHoldsOnlyTheNewLists) {
    ConfigRig rig;
    rig.Run("[TaxEnabled]\n1=21\n2=12\n[CardPayMap]\n2=1\n[CodeTypes]\nA=2\n");
    TConfiguration& c = rig.config();
    EXPECT_EQ(c.CodeTypeValue("A"), 2);
    EXPECT_EQ(c.CardPayMap.MapValue(2), 1);

    rig.Run("[TaxEnabled]\n1=21\n2=12\n[CardPayMap]\n2=3\n[CodeTypes]\nA=4\n");
    EXPECT_EQ(c.CodeTypeValue("A"), 4);   // the new department, not the old entry
    EXPECT_EQ(c.TaxEnabled.Records().size(), 2u);
    EXPECT_EQ(c.CardPayMap.Items().size(), 1u);
    EXPECT_EQ(c.CardPayMap.MapValue(2), 3);

    // A run that does not reach a list keeps its last good contents; the
    // lists it does reach are rebuilt whole (here: no [CardPayMap] any more).
    rig.Refuse = {"Department 1"};
    rig.Run("[TaxEnabled]\n1=21\n[Departs]\n1=Food\n[CodeTypes]\nA=7\n");
    EXPECT_EQ(c.CodeTypeValue("A"), 4);
    EXPECT_EQ(c.CodeTypes.Entries().size(), 1u);
    EXPECT_TRUE(c.CardPayMap.Items().empty());
    EXPECT_EQ(c.TaxEnabled.Records().size(), 1u);

    // A block that stops before every list keeps them all.
    rig.Refuse.clear();
    rig.Run("[TaxEnabled]\n1=21\n2=12\n[CardPayMap]\n2=3\n[CodeTypes]\nA=4\n");
    rig.roles->FailWith = "Illegal DLL version: Roleward.";
    rig.Run("");
    EXPECT_EQ(c.TaxEnabled.Records().size(), 2u);
    EXPECT_EQ(c.CardPayMap.MapValue(2), 3);
    EXPECT_EQ(c.CodeTypeValue("A"), 4);
}

TEST(ConfigurationTest, FuelDeviceBringsTheFuelModelAndTheFuelProfile) {
    ConfigRig rig;
    rig.FuelDevice = true;
    rig.creditModule->ClientsActive = true;
    rig.Run("[Profile]\nProfile=3\n");
    ASSERT_TRUE(rig.state.HasFuelSubsystem());
    EXPECT_NE(rig.state.FuelFiscal, nullptr);
    // The model comes with its pump controller link and the automat tables.
    EXPECT_NE(dynamic_cast<FuelSubsystem::TFuelController*>(rig.state.FuelSubsystem->Link()), nullptr);
    EXPECT_EQ(rig.state.FuelSubsystem->AutomatJournalTable, rig.state.DataAccess->AutomatJournal.get());
    EXPECT_NE(rig.state.FuelSubsystem->AutomatTable, nullptr);
    EXPECT_NE(rig.state.FuelSubsystem->AutomatOrdersTable, nullptr);
    EXPECT_EQ(rig.config().Profile->TypeId(), ProfileOil);   // whatever the setting says
    EXPECT_EQ(rig.fiscal->PrintMode(), 0);              // no credit-clients flag on a fuel station

    // The reload after an import keeps the fuel model and loads it at its place.
    rig.state.FuelSubsystem = std::make_unique<FakeFuelSubsystem>(rig.calls);
    TFuelSubsystem* model = rig.state.FuelSubsystem.get();
    rig.Run("");
    EXPECT_EQ(rig.state.FuelSubsystem.get(), model);
    Calls expected = FullRun(rig, {});
    expected.insert(expected.end() - 1, "FuelSubsystem.Load");
    EXPECT_EQ(rig.calls, expected);

    // Without fuel, active customer accounts set the device's flag.
    ConfigRig shop;
    shop.creditModule->ClientsActive = true;
    shop.Run("");
    EXPECT_FALSE(shop.state.HasFuelSubsystem());
    EXPECT_EQ(shop.fiscal->PrintMode(), 1);
}

TEST(ConfigurationTest, ControllerWithoutServicesStillReadsItsSettings) {
    // Services that have not been made are passed over.
    TState state;
    ScopedDialogAnswerer dialogs;
    char tmpl[] = "/tmp/config_bare_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::ofstream(dir + "/Tapdesk.ini") << "[General]\nSystem=7\n";
    Calls deviceCalls;
    state.FiscalFactory = [&](platform::IniFile&) -> TFiscal* { return new FakeFiscal(deviceCalls); };
    state.Configuration = std::make_unique<TConfiguration>(state, dir);
    state.Configuration->LoadConfiguration();
    EXPECT_TRUE(state.Configuration->Loaded);
    EXPECT_EQ(state.Configuration->System, "7");
    EXPECT_TRUE(dialogs->Count("info") == 0);

    // The built-in fiscal device is made from the defaults; with no module
    // plugged in its start-up fails with the module's error. A missing
    // settings file reads as defaults up to there.
    std::remove((dir + "/Tapdesk.ini").c_str());
    unsetenv("TILLANT_FISKMOD_SIM");
    unsetenv("TILLANT_FISKMOD_USB_VID");
    unsetenv("TILLANT_FISKMOD_USB_PID");
    TState plain;
    plain.Configuration = std::make_unique<TConfiguration>(plain, dir);
    try {
        plain.Configuration->LoadConfiguration();
        ADD_FAILURE() << "no module, no exception";
    } catch (const platform::Exception& e) {
        // Without the module library beside the program the device says so.
        const std::string text = e.what();
        EXPECT_TRUE(text == platform::FormatV(MessageText("FiscalError"), 902) || text == MessageText("NoFiskmod"))
            << text;
    }
    state.Configuration.reset();
    plain.Configuration.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ConfigurationTest, PluKeyboardReadsTheSettingsFileOfTheStartFolder) {
    ConfigRig rig;
    rig.WriteIni("[Plu]\nfile=Plu.ini\n");
    FakePluKeyboard keyboard(rig.calls);
    rig.config().LoadPluKeyboard(keyboard);
    EXPECT_EQ(rig.calls, Calls{"PluKeyboard.LoadSettings"});
    EXPECT_EQ(rig.config().SettingsFilePath(), rig.dir + "/Tapdesk.ini");
}

TEST(ConfigurationTest, LocaleBindsTheLanguageModuleForTheTextsThatFollow) {
    ConfigRig rig;
    SetCatalogueProgramFile(rig.dir + "/tillant");
    std::ofstream(rig.dir + "/tillant.ENG", std::ios::binary) << "2=Loading...\n3=Connecting...\n";
    const std::string programText = MessageText("LoadConfiguration");
    rig.Run("[General]\nLocale=ENG\n");
    // The first splash text comes before [General] is read; the second after.
    EXPECT_EQ(rig.calls.front(), Splash + programText);
    EXPECT_NE(std::find(rig.calls.begin(), rig.calls.end(), Splash + "Connecting..."), rig.calls.end());
    UnloadLanguageModule();
    SetCatalogueProgramFile({});
}

// The folders the program writes into are made when missing, whatever the
// settings name them (nested, with '\', absolute), each one logged; one that
// cannot be made is logged as an error and the load goes on.
TEST(ConfigurationTest, MissingWorkingFoldersAreMadeAndLogged) {
    ConfigRig rig;
    std::ofstream(rig.dir + "/Blocked", std::ios::binary) << "a file where a folder should be";
    const std::string settings = "[Dirs]\nTemp=Work\\Tmp\nSend=" + rig.dir +
                                 "/Out\nArchive=Blocked/Archive\n[Data]\nJournalName=Journal\n";
    rig.Run(settings);
    EXPECT_TRUE(rig.config().Loaded);
    auto read = [&](const char* name) {
        std::ifstream in(rig.dir + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string messages = read("Messages.log");
    for (const char* made : {"Work/Tmp", "Out", "Messages", "Journal", "Data"}) {
        SCOPED_TRACE(made);
        EXPECT_TRUE(platform::DirectoryExists(rig.dir + "/" + made));
        EXPECT_NE(messages.find("TConfiguration;operation;Folder created;value;" + rig.dir + "/" + made + ";"),
                  std::string::npos)
            << messages;
    }
    EXPECT_NE(read("Error.log").find("TConfiguration;error;Cannot create folder;value;" + rig.dir + "/Blocked/Archive"),
              std::string::npos)
        << read("Error.log");

    // A second load finds them all and logs nothing more.
    rig.Run(settings);
    const std::string again = read("Messages.log");
    EXPECT_EQ(again.substr(messages.size()).find("Folder created"), std::string::npos) << again;
}
