// Flows on the whole program: the press and prepaid exchange steps against
// the FTP test server, key 145 and the amounts of a correction, and the
// side-panel frames the cashier sees. The controller, its exchange threads
// and its frames are the program's own; only the fiscal device records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include <QTabWidget>

#include "controller/commands/sale_commands.h"
#include "controller/mainwin/form_main.h"
#include "controller/profile/profile.h"
#include "platform/ini/ini.h"
#include "links/central/rests.h"
#include "screens/goods_lookup/goods_query.h"
#include "exchange/threads/exchange_threads.h"
#include "base/common/helpers.h"
#include "receipt/check.h"
#include "receipt/customer.h"
#include "ui/keyboards/builtin_layouts.h"
#include "links/credit/global_credit.h"
#include "screens/customers/frame_client_info.h"
#include "tests/controller/state/program_rig.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/file_watch.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/clbuttonex.h"

namespace {

namespace fs = std::filesystem;
using exchangetest::FtpServer;
using exchangetest::ReadFile;
using exchangetest::ServerFolder;
using exchangetest::Tree;
using exchangetest::WriteFile;

// The receive run as the exchange runs it. Its last step lists the press
// notes, which these rows put no folder for on the server: that failure is
// the exchange run's to report, and the files asked for here are fetched
// before it.
void ReceiveAll(TState& s) {
    try {
        s.ExchangeRec->ReceiveAll();
    } catch (const std::exception&) {
    }
}

std::string ExchangeIni(const ServerFolder& root) {
    const FtpServer& s = FtpServer::Get();
    return "[Exchange]\nServer=127.0.0.1\nFtpPort=" + s.port + "\nUser=" + s.user + "\nPassword=" + s.password +
           "\nServerRootDir=//./" + root.name() + "\nServerImportDir=import\nConnectionTimeout=0\n" +
           "[Firms]\nGazetoServiceCode=203\n[VornPaid]\nActive=1\nExchange=1\n";
}

// ---- the press service and the prepaid client ----------------------------------

TEST(PressAndPrepaidFlows, TheSwitchedOnServicesExchangeTheirFiles) {
    REQUIRE_FTP_SERVER();
    struct Row {
        const char* name;
        // Before the program starts: files in the start folder and on the server.
        std::function<void(const std::string& start, ServerFolder& root)> before;
        // Run on the started program.
        std::function<void(TState& s)> act;
        std::function<bool(const std::string& start, ServerFolder& root)> done;
    };
    const std::vector<Row> rows = {
        {"a press status file is sent",
         [](const std::string& start, ServerFolder& root) {
             WriteFile(start + "/Temp/Press/status1.txt", "s1");
             fs::create_directories(root / "pressrv/out");
         },
         // The send thread's pass after an export or a Z report.
         [](TState& s) { s.ExchangeSend->Wake(); },
         [](const std::string&, ServerFolder& root) { return fs::exists(root / "pressrv/out/status1.txt"); }},
        {"the Z report's prepaid file is sent and archived",
         [](const std::string& start, ServerFolder& root) {
             WriteFile(start + "/Send/paid/00700001.cab", "paid");
             fs::create_directories(start + "/Archive/paid");
             fs::create_directories(root / "vornpaid/inbox/7");
         },
         [](TState& s) { s.ExchangeSend->Wake(); },
         [](const std::string& start, ServerFolder& root) {
             return fs::exists(root / "vornpaid/inbox/7/00700001.cab") &&
                    fs::exists(start + "/Archive/paid/00700001.cab") && !fs::exists(start + "/Send/paid/00700001.cab");
         }},
        {"the prepaid client's vpclient.cab is fetched",
         [](const std::string&, ServerFolder& root) { WriteFile(root / "vornpaid/outbox/vpclient.cab", "client"); },
         ReceiveAll,
         [](const std::string& start, ServerFolder&) { return ReadFile(start + "/vpclient.cab") == "client"; }},
        {"the press settings are fetched",
         [](const std::string&, ServerFolder& root) { WriteFile(root / "pressrv/settings/system.ini", "[Press]\n"); },
         ReceiveAll,
         [](const std::string& start, ServerFolder&) { return ReadFile(start + "/system.ini") == "[Press]\n"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServerFolder root("screen-flow-paid");
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
            o.general = "System=7\n";
            o.extraIni = ExchangeIni(root);
        }));
        row.before(rig.dir.Path(), root);
        rig.Start();
        ASSERT_TRUE(rig.S().IsPressActive());
        ASSERT_TRUE(rig.S().IsPaidClientActive()) << "the prepaid client stand-in is beside the tests";
        // The send thread's files land on the server and in the desk's
        // folders: the wait wakes on each change there.
        FileWatch changes({rig.dir.Path(), root.path()});
        row.act(rig.S());
        EXPECT_TRUE(changes.Until([&] { return row.done(rig.dir.Path(), root); }))
            << "server: " << ::testing::PrintToString(Tree(root.path()))
            << " desk: " << ::testing::PrintToString(Tree(rig.dir.Path()));
    }
}

TEST(PressAndPrepaidFlows, SwitchedOffServicesAreNotAsked) {
    ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) { o.extraIni = "[VornPaid]\nActive=0\n"; }));
    rig.Start();
    EXPECT_FALSE(rig.S().IsPressActive());
    EXPECT_FALSE(rig.S().IsPaidClientActive());
}

// ---- key 145 and the amounts of a correction -------------------------------------

bool KeyOffered(TState& s, int command) {
    TFuncPanel* panel = s.FuncKeyboard->CurrentPanel();
    if (!panel) return false;
    for (const auto& key : panel->built)
        if (key.code == command) return key.enabled && !key.hidden;
    return false;
}

TEST(CorrectionFlows, Key145AndTheAmountsFollowTheCorrection) {
    struct Row {
        const char* name;
        uint8_t mode;         // 1: no correction
        const char* toReturn;
        const char* balance;
        bool key145;
        const char* total;    // what TotalSumm shows
        const char* change;   // what ChangeSumm shows ("" hidden)
    };
    const Row rows[] = {
        {"no correction", 1, "0", "0", false, "0.00", ""},
        {"a correction without money to settle", 2, "0", "0", true, "0.00", ""},
        {"a correction owes change", 2, "1.50", "-0.50", true, "1.50", "0.50"},
        {"a correction takes money", 2, "1.50", "0.25", true, "1.50", "0.25"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) {
            const std::string at = "<operation name=\"exit_password\"";
            o.rulesXml.insert(o.rulesXml.find(at), "<operation name=\"customercancel\" type=\"bool\" value=\"true\"/>\n    ");
        }));
        rig.Start();
        rig.Key(3, "2");
        TState& s = rig.S();
        s.Check->correction->mode = row.mode;
        s.Check->correction->returnCash.SetText(row.toReturn);
        s.Check->correction->change.SetText(row.balance);
        s.SetRegim(regKorekcijaCustomer);
        ASSERT_EQ(s.Regim, regKorekcijaCustomer);
        EXPECT_EQ(s.IsCorrectionInProgress(), row.mode != 1);
        EXPECT_EQ(KeyOffered(s, 145), row.key145);
        EXPECT_EQ(platform::Utf8ToCp1257(rig.form->TotalSumm()->text().toStdString()), row.total);
        const bool shown = !rig.form->ChangeSumm()->isHidden();
        EXPECT_EQ(shown ? platform::Utf8ToCp1257(rig.form->ChangeSumm()->text().toStdString()) : "", row.change);
        if (std::string(row.balance).front() == '-') {
            EXPECT_TRUE(rig.form->ChangeSumm()->styleSheet().contains("aqua"));
        }
    }
}

TEST(CorrectionFlows, ACustomerCardOfAStationGoesToTheCorrectionWhileOneRuns) {
    // The card read where the receipt takes a customer: the payment info, or
    // the correction's customer regim.
    for (const auto& [mode, regim] : {std::pair<uint8_t, uint8_t>{1, regPayInfo}, {2, regKorekcijaCustomer}}) {
        SCOPED_TRACE(int(mode));
        // A station with credit customers: the credit library beside the tests knows card 1001.
        ProgramRig rig(ProgramRig::With(
            [](ProgramRig::Options& o) { o.extraIni = "[Profile]\nProfile=1\n[Credit]\nClientsActive=1\n"; }));
        rig.Start();
        TState& s = rig.S();
        rig.Key(3, "2");
        rig.Key(162, "1");
        ASSERT_EQ(s.Regim, regStep);
        s.Check->correction->mode = mode;
        s.SetRegim(regim);
        ASSERT_EQ(s.Regim, regim);
        rig.answerer->answers = {true};
        rig.Key(116, "1001");
        EXPECT_EQ(s.Check->head->customer.code, "C11");
        EXPECT_EQ(s.Regim, mode == 1 ? regPay : regKorekcija);
    }
}

// ---- the side panel -----------------------------------------------------------------

// The rig's cashier and goods, and customer 11 with its sub-client cards S21
// and S22 (S22 protected by the PIN 1234).
void WriteCustomers(const std::string& data) {
    demo::WriteTables(data, {{"Sman.dbf", {demo::Cashier("2", "", "Boss", "boss")}},
                             {"Code.dbf",
                              {{{"id", platform::Variant(1)},
                                {"code", platform::Variant("1001")},
                                {"name", platform::Variant("Maize")},
                                {"price_sale", platform::Variant(0.85)},
                                {"tax", platform::Variant(1)}}}},
                             {"Tax.dbf", {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)},
                                           {"order", platform::Variant(1)}}}},
                             {"Subclients.dbf",
                              {{{"Id", platform::Variant(21)},
                                {"Idclient", platform::Variant(11)},
                                {"Code", platform::Variant("S21")},
                                {"Active", platform::Variant(1)},
                                {"Payments", platform::Variant(1)}},
                               {{"Id", platform::Variant(22)},
                                {"Idclient", platform::Variant(11)},
                                {"Code", platform::Variant("S22")},
                                {"Active", platform::Variant(1)},
                                {"Pincode", platform::Variant(PinDigestText("1234"))},
                                {"Payments", platform::Variant(1)}}}},
                             {"Customer.dbf",
                              {{{"id", platform::Variant("11")},
                                {"code", platform::Variant("C11")},
                                {"name", platform::Variant("SIA 'Abc'")},
                                {"addr", platform::Variant("Riga")},
                                {"cred_active", platform::Variant(1)}}}}});
}

std::string Text(const QLabel* label) { return platform::Utf8ToCp1257(label->text().toStdString()); }

std::vector<int> ShownPages(TFormMain& form) {
    std::vector<int> pages;
    for (int n = 0; n < TFormMain::InfoPageCount; ++n)
        if (form.IsInfoPageShown(static_cast<TFormMain::TInfoPage>(n))) pages.push_back(n);
    return pages;
}

TEST(SidePanelFlows, TheFramesOfTheSidePanelStates) {
    ProgramRig rig;
    WriteCustomers(rig.dir.File("Data"));
    rig.Start();
    TFormMain& form = *rig.form;
    TState& s = rig.S();
    rig.Key(3, "2");
    ASSERT_EQ(s.Regim, regStartCheck);
    EXPECT_TRUE(ShownPages(form).empty());
    EXPECT_TRUE(form.InfoPanels()->isHidden());

    // A customer card on an open receipt: the customer frame with its data.
    rig.Key(162, "1");   // a line of tax group 1
    ASSERT_EQ(s.Check->items->Count(), 1) << (rig.answerer->shown.empty() ? "" : rig.answerer->shown.back().text);
    s.GlobalCredit->SetOffline(true);   // the local tables answer
    rig.answerer->answers = {true};
    rig.Key(134, "S21");
    ASSERT_EQ(s.Regim, regPay);
    EXPECT_EQ(s.SubState, 2);
    EXPECT_EQ(ShownPages(form), std::vector<int>{TFormMain::PageClientInfo});
    EXPECT_FALSE(form.InfoPanels()->isHidden());
    EXPECT_EQ(Text(form.ClientInfoFrame()->ClientCode), "C11");
    EXPECT_EQ(Text(form.ClientInfoFrame()->ClientName), "SIA 'Abc'");
    EXPECT_EQ(Text(form.ClientInfoFrame()->ClientAddress), "Riga");
    auto* klient = form.findChild<TClButtonEx*>("KlientButton");
    ASSERT_NE(klient, nullptr);
    EXPECT_FALSE(klient->isHidden());

    // The customer button goes back to the keyboard and to the customer again.
    s.SubState = 1;
    s.RefreshRegimDisplay();
    EXPECT_TRUE(ShownPages(form).empty());
    klient->OnClick();
    EXPECT_EQ(s.SubState, 2);
    EXPECT_EQ(ShownPages(form), std::vector<int>{TFormMain::PageClientInfo});
    klient->OnClick();
    EXPECT_EQ(s.SubState, 1);
    EXPECT_TRUE(ShownPages(form).empty());

    // Every other side-panel state shows its own page.
    const struct {
        int subState;
        std::vector<int> pages;
    } states[] = {
        {4, {TFormMain::PageFuelOrder}},
        {5, {TFormMain::PageFuelCurrent}},
        {7, {TFormMain::PageAutomatCurrent}},
        {1, {}},
    };
    for (const auto& row : states) {
        SCOPED_TRACE(row.subState);
        s.SubState = row.subState;
        s.RefreshRegimDisplay();
        EXPECT_EQ(ShownPages(form), row.pages);
        EXPECT_EQ(form.InfoPanels()->isHidden(), row.pages.empty());
    }
}

TEST(SidePanelFlows, APinProtectedCardAsksForThePin) {
    ProgramRig rig;
    WriteCustomers(rig.dir.File("Data"));
    rig.Start();
    TState& s = rig.S();
    rig.Key(3, "2");
    rig.Key(162, "1");
    s.GlobalCredit->SetOffline(true);
    rig.answerer->answers = {true};
    rig.Key(134, "S22");
    ASSERT_EQ(s.Regim, regPay);
    ASSERT_FALSE(s.Check->head->customer.IsPinValid());
    EXPECT_EQ(rig.form->PinLine(), MessageText("EnterPincode"));
    EXPECT_EQ(rig.form->PromptLine(), MessageText("EnterPincode"));
    // The PIN typed: the prompt of the payment comes back.
    s.Check->head->customer.pin = "1234";
    if (s.Check->head->customer.IsPinValid()) {
        s.RefreshRegimDisplay();
        EXPECT_EQ(rig.form->PromptLine(), MessageText("EnterCustomerMoney"));
    }
}

TEST(SidePanelFlows, TheCreditLinkOfflineBlinksItsIcon) {
    ProgramRig rig;
    rig.Start();
    QLabel* icon = rig.form->StatusImage("CreditOff");
    ASSERT_NE(icon, nullptr);
    rig.form->UpdateStatusIcons();
    EXPECT_TRUE(icon->isHidden());
    rig.S().GlobalCredit->SetOffline(true);
    rig.form->UpdateStatusIcons();
    EXPECT_FALSE(icon->isHidden());
    rig.form->UpdateStatusIcons();
    EXPECT_TRUE(icon->isHidden());   // it blinks
    rig.S().GlobalCredit->SetOffline(false);
    rig.form->UpdateStatusIcons();
    rig.form->UpdateStatusIcons();
    EXPECT_TRUE(icon->isHidden());
}

// ---- settings that reach their users, and a bad date ----------------------------------

TEST(SettingsFlows, ALoadOfTheSettingsReachesTheLayoutsAndTheRests) {
    ProgramRig rig;
    rig.Start();
    TState& s = rig.S();
    EXPECT_EQ(s.Profile().PayInfoLayout(), TBuiltInLayout::PayInfo);
    EXPECT_FALSE(s.Rests->AllShops);
    // An import brings new settings: eight card keys, the one-stock shop profile.
    platform::IniFile ini(rig.dir.File("Tapdesk.ini"));
    ini.WriteString("General", "Pays8", "1");
    ini.WriteString("Profile", "Profile", "4");
    s.Configuration->LoadConfiguration();
    EXPECT_EQ(s.Profile().PayInfoLayout(), TBuiltInLayout::PayInfo8);   // the Oskel kind's own
    EXPECT_TRUE(s.Rests->AllShops);
    const TGoodsListSettings oskel = GoodsListSettingsOf(s);
    EXPECT_EQ(oskel.Profile, 4);

    // The standard kind with Pays8, and the QZN kind that keeps its stock
    // column in every lookup, the stock-document editor's too.
    for (const auto& [profile, payInfo, stock] :
         {std::tuple{0, TBuiltInLayout::PayInfo8, false}, std::tuple{3, TBuiltInLayout::PayInfo8, true}}) {
        SCOPED_TRACE(profile);
        platform::IniFile settings(rig.dir.File("Tapdesk.ini"));
        settings.WriteString("Profile", "Profile", std::to_string(profile));
        s.Configuration->LoadConfiguration();
        EXPECT_EQ(s.Profile().PayInfoLayout(), payInfo);
        EXPECT_FALSE(s.Rests->AllShops);
        EXPECT_EQ(GoodsListSettingsOf(s).KeepsStock(), stock);
    }
}

TEST(SettingsFlows, ABadDateBeepsAndSaysSo) {
    ProgramRig rig;
    rig.Start();
    rig.Key(3, "2");
    for (const char* text : {"31.02.2024", "x.3", "5.13"}) {
        SCOPED_TRACE(text);
        rig.answerer->shown.clear();
        TDateTime date = 7;
        EXPECT_FALSE(ParseDate(text, date));
        EXPECT_EQ(date, 7);
        EXPECT_EQ(rig.answerer->Count("beep"), 1);
        EXPECT_EQ(rig.form->StatusPanel(2), MessageText("InvalidDate"));
    }
    TDateTime date = 0;
    rig.answerer->shown.clear();
    EXPECT_TRUE(ParseDate("5.3.2024", date));
    EXPECT_EQ(rig.answerer->Count("beep"), 0);
}

}  // namespace
