// Login and the screens around it through the real controller: how the
// cashier key ends, the messages at each cashier's first login, the keyboard
// lock, the customer forms and cards, and the small screens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QLineEdit>
#include <QTextEdit>

#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/clbuttonex.h"
#include "data/tables/cashier.h"
#include "platform/datetime/datetime.h"
#include "receipt/check.h"
#include "screens/customers/form_select_customer.h"
#include "screens/customers/form_select_customer2.h"
#include "screens/customers/frame_client_info.h"
#include "screens/messages/form_messages.h"
#include "links/paid/paid_object.h"
#include "tests/controller/commands/documents/documents_fixture.h"

namespace {

std::string Rules(const std::string& servisCode, const std::string& unlockCode, const std::string& servisPassword = "") {
    std::string xml = kRulesXml;
    auto set = [&](const std::string& name, const std::string& value) {
        const std::string from = "name=\"" + name + "\" type=\"string\" value=\"\"";
        xml.replace(xml.find(from), from.size(), "name=\"" + name + "\" type=\"string\" value=\"" + value + "\"");
    };
    set("servis_code", servisCode);
    set("unlock_code", unlockCode);
    set("servis_password", servisPassword);
    // The service login's own role.
    xml.replace(xml.find("<role name=\"sman\"/>"), 0, "<role name=\"servis\"/>\n    ");
    return xml;
}

TEST(LoginCommands, HowTheCashierKeyEnds) {
    // [General] lines, what happens before, the code typed, then the regim,
    // the journal's operations and the message line.
    struct Row {
        const char* name;
        std::string general;
        std::function<void(ProgramRig&)> before;
        std::string code;
        uint8_t regim;
        std::vector<int> journal;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"a cashier without a password is in at once", "", {}, "2", regStartCheck, {11}, ""},
        {"a cashier with a password is asked for it", "", {}, "1", regSmanPassword, {}, ""},
        {"an unknown cashier is asked for a password too", "", {}, "9", regSmanPassword, {}, ""},
        // Cards only: the empty password is refused like any other, and the
        // desk stays at the login.
        {"cards only: no login by code", "SmanOnCard=1\n", {}, "2", regStart, {}, MessageText("SmanNotFound")},
        {"after a Z report the import comes first", "SmanLogin=1\n",
         [](ProgramRig& r) { r.S().DataAccess->SmanLogin->MarkZReport(); }, "2", regExchange, {}, ""},
        {"without the login setting a Z report changes nothing", "",
         [](ProgramRig& r) { r.S().DataAccess->SmanLogin->MarkZReport(); }, "2", regStartCheck, {11}, ""},
        {"the empty code logs out", "", [](ProgramRig& r) { r.Key(3, "2"); }, "", regStart, {11}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) { o.general = row.general; }));
        rig.Start();
        if (row.before) row.before(rig);
        rig.Key(3, row.code);
        EXPECT_EQ(rig.S().Regim, row.regim);
        EXPECT_EQ(rig.JournalOperations(), row.journal);
        EXPECT_EQ(rig.S().Sman->IsLoggedIn(), row.regim == regStartCheck);
        if (!row.message.empty()) {
            EXPECT_EQ(rig.form->StatusPanel(2), row.message);
        }
    }
}

bool HasKey(TState& s, int command) {
    TFuncPanel* panel = s.FuncKeyboard->CurrentPanel();
    for (int i = 0; i < panel->buttons.Count(); ++i)
        if (panel->buttons[i]->Code == command) return true;
    return false;
}

TEST(LoginCommands, TheKeysFollowTheCashierWhoLoggedInWithoutARegimChange) {
    // Documents for the boss only.
    std::string xml = kRulesXml;
    const std::string from = "<operation name=\"documents\" type=\"bool\" value=\"true\"/>";
    xml.replace(xml.find(from), from.size(), "<operation name=\"documents\" type=\"bool\" value=\"false\"/>");
    const std::string boss = "<operation name=\"report_z\" value=\"true\"/>";
    xml.replace(xml.find(boss), 0, "<operation name=\"documents\" value=\"true\"/>\n      ");
    ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) { o.rulesXml = xml; }));
    rig.Start();
    TState& s = rig.S();
    rig.Key(3, "1");
    rig.Key(62, "77");
    ASSERT_EQ(s.Regim, regStartCheck);
    EXPECT_FALSE(HasKey(s, 12));
    // The next cashier logs in at the till itself: the regim stays, the keys do not.
    rig.Key(3, "2");
    ASSERT_EQ(s.Regim, regStartCheck);
    EXPECT_TRUE(HasKey(s, 12));
    rig.Key(116, "CARD000000004711");   // a plain cashier by card
    ASSERT_EQ(s.Sman->Code, "3");
    EXPECT_FALSE(HasKey(s, 12));
}

TEST(LoginCommands, ACashierCardLogsInWhereTheCashierKeyDoes) {
    ProgramRig rig;
    rig.Start();
    rig.Key(116, "CARD000000004711");
    EXPECT_EQ(rig.S().Regim, regStartCheck);
    EXPECT_EQ(rig.S().Sman->Code, "3");
    rig.Key(116, "CARD000000000000");   // unknown: back to the login
    EXPECT_EQ(rig.S().Regim, regStart);
    EXPECT_FALSE(rig.S().Sman->IsLoggedIn());
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({11}));
}

class Messages : public ::testing::Test {
protected:
    Messages() {
        rig.Start();
        folder = rig.S().MessagesFolder();
        mkdir(folder.c_str(), 0755);
        forms.act = [this](QDialog& form) {
            auto& viewer = dynamic_cast<TFormMessages&>(form);
            std::vector<std::string> texts;
            for (int i = 0;; ++i) {
                texts.push_back(viewer.Text()->toPlainText().trimmed().toStdString());
                const int at = viewer.Current();
                viewer.ButtonNext->OnClick();
                if (viewer.Current() == at) break;
            }
            seen.push_back(texts);
            return int(QDialog::Accepted);
        };
    }
    // A message file whose time is that many days before now.
    std::string Write(const std::string& name, int daysOld, const std::string& text) {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << "{\\rtf1 " << text << "}";
        Age(path, daysOld);
        return path;
    }
    static void Age(const std::string& path, int daysOld) {
        const int64_t when = platform::ToUnixLocal(platform::Now() - daysOld);
        struct timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
        lutimes(path.c_str(), times);
    }
    bool Exists(const std::string& name) {
        struct stat st {};
        return lstat((folder + "/" + name).c_str(), &st) == 0;
    }

    ProgramRig rig;
    FormAnswerer forms;
    std::string folder;
    std::vector<std::vector<std::string>> seen;
};

TEST_F(Messages, NewestFirstTheOldDeletedOnlyRegularFilesTouched) {
    Write("today.rtf", 0, "today");
    Write("nine.RTF", 9, "nine");
    Write("ten.rtf", 10, "ten");
    Write("notes.txt", 30, "not a message");
    // A folder and a link that carry the name, both old, are neither shown nor removed.
    mkdir((folder + "/folder.rtf").c_str(), 0755);
    Age(folder + "/folder.rtf", 30);
    const std::string target = rig.dir.File("kept.rtf");
    std::ofstream(target) << "{\\rtf1 outside}";
    ASSERT_EQ(symlink(target.c_str(), (folder + "/link.rtf").c_str()), 0);
    Age(folder + "/link.rtf", 30);

    rig.Key(3, "2");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::vector<std::string>({"today", "nine"}));
    EXPECT_FALSE(Exists("ten.rtf"));
    EXPECT_TRUE(Exists("nine.RTF"));
    EXPECT_TRUE(Exists("notes.txt"));
    EXPECT_TRUE(Exists("folder.rtf"));
    EXPECT_TRUE(Exists("link.rtf"));
    EXPECT_TRUE(Exists("../kept.rtf"));
}

TEST_F(Messages, ShownAtEachCashiersFirstLoginAfterAnImport) {
    Write("a.rtf", 1, "hello");
    rig.Key(3, "2");
    rig.Key(3, "");
    rig.Key(3, "2");   // the same cashier again: not shown
    rig.Key(3, "");
    rig.Key(3, "1");
    rig.Key(62, "77");   // another cashier: shown
    EXPECT_EQ(seen.size(), 2u);
    ClearLoginList(rig.S());   // an import
    rig.Key(3, "");
    rig.Key(3, "2");
    EXPECT_EQ(seen.size(), 3u);
    // The key of the special reports shows them whenever asked.
    rig.Key(83);
    ASSERT_EQ(rig.S().Regim, regSpecReports);
    rig.Key(118);
    EXPECT_EQ(seen.size(), 4u);
    // Without messages nothing opens.
    unlink((folder + "/a.rtf").c_str());
    rig.Key(118);
    EXPECT_EQ(seen.size(), 4u);
}

// A desk without its messages folder: the login stays quiet, the messages
// key says where it looked.
TEST_F(Messages, TheKeyNamesAMissingFolder) {
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    rig.Key(3, "2");
    EXPECT_EQ(rig.answerer->Count("beep"), 0);
    EXPECT_EQ(rig.form->StatusPanel(2).find(folder), std::string::npos);
    rig.Key(83);
    ASSERT_EQ(rig.S().Regim, regSpecReports);
    rig.Key(118);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(rig.answerer->Count("beep"), 1);
    EXPECT_NE(rig.form->StatusPanel(2).find(folder), std::string::npos) << rig.form->StatusPanel(2);
}

TEST(ScreenCommands, KeyboardLockWithAndWithoutAnUnlockCode) {
    {
        ProgramRig rig;
        rig.Start();
        rig.Key(3, "2");
        rig.Key(117);   // no unlock code: no lock
        EXPECT_EQ(rig.S().Regim, regStartCheck);
    }
    ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) { o.rulesXml = Rules("", "4321"); }));
    rig.Start();
    rig.Key(3, "2");
    rig.Key(10);
    rig.Key(117);
    EXPECT_EQ(rig.S().Regim, regKeyboardLock);
    rig.Key(62, "432");
    rig.Key(62, "");
    EXPECT_EQ(rig.S().Regim, regKeyboardLock);
    rig.Key(62, "4321");
    EXPECT_EQ(rig.S().Regim, regReports);
}

TEST(ScreenCommands, TheFuelConfigurationIsTheServiceCashiersOnly) {
    // Whatever form opens is recorded with the regim while it is open. The
    // form works on the fuel model: at a shop even the service login only
    // hears a beep (the station's tests open it).
    std::vector<uint8_t> regimsWhileOpen;
    TState* state = nullptr;
    const TModalFormRunner previous = SetModalFormRunner([&](QDialog&) {
        regimsWhileOpen.push_back(state->Regim);
        return int(QDialog::Accepted);
    });
    // Service code of the roles, the login (code and password), then beeps
    // and the regim after.
    struct Row {
        const char* name;
        std::string servisCode, code, password;
        int beeps;
        uint8_t after;
    };
    const Row rows[] = {
        {"no service code: nobody", "", "2", "", 1, regReports},
        {"a cashier who is not the service", "99", "2", "", 1, regReports},
        {"nobody logged in", "99", "", "", 1, regStart},
        {"the service login at a shop", "99", "99", "9", 1, regReports},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) { o.rulesXml = Rules(row.servisCode, "", "9"); }));
        rig.Start();
        state = &rig.S();
        if (!row.code.empty()) rig.Key(3, row.code);
        if (!row.password.empty()) rig.Key(62, row.password);
        ASSERT_EQ(rig.S().Sman->IsLoggedIn(), !row.code.empty());
        if (!row.code.empty()) rig.Key(10);
        regimsWhileOpen.clear();
        const int before = rig.answerer->Count("beep");
        rig.Key(1000);
        EXPECT_EQ(rig.answerer->Count("beep") - before, row.beeps);
        EXPECT_TRUE(regimsWhileOpen.empty());
        EXPECT_EQ(rig.S().Regim, row.after);
    }
    SetModalFormRunner(previous);
}

TEST(ScreenCommands, TheAboutBoxAndTheCardListOpenInAnyRegim) {
    ProgramRig rig;
    rig.Start();
    FormAnswerer forms;
    rig.Key(80);
    rig.Key(3, "2");
    rig.Key(121);
    EXPECT_EQ(forms.shown, std::vector<std::string>({"TFormAbout", "TFormShowCards"}));
    EXPECT_EQ(rig.S().Regim, regStartCheck);
}

// Types the buyer into whichever customer form is open.
template <typename Form>
void TypeBuyer(Form& f, const std::string& code, const std::string& name, const std::string& pprNum) {
    f.TextCode->setText(QString::fromStdString(code));
    f.TextName->setText(QString::fromStdString(name));
    f.TextAddress->clear();
    f.TextRegNum->clear();
    if constexpr (std::is_same_v<Form, TFormSelectCustomer>) f.TextPprNum->setText(QString::fromStdString(pprNum));
}

TEST(CustomerCommands, TheCustomerFormsSetTheReceiptsBuyer) {
    // With the prepaid payments client the buyer's requisites are typed
    // straight in; without it the customer list is searched.
    for (const bool paidClient : {true, false}) {
        SCOPED_TRACE(paidClient ? "requisites form" : "customer list");
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
            if (!paidClient) o.extraIni = "[VornPaid]\nActive=0\n";
        }));
        rig.Start();
        rig.Key(3, "2");
        FormAnswerer forms;
        TState& s = rig.S();
        ASSERT_EQ(s.PaidObject->IsActive(), paidClient);
        // Outside payment the key is not this group's.
        rig.Key(8);
        EXPECT_TRUE(forms.shown.empty());
        s.Check->NewReceipt(1);
        s.Check->state = CheckPayment;
        s.SetRegim(regPay);
        ASSERT_EQ(s.Regim, regPay);
        // The buyer's texts as typed, the result of the form, the receipt's buyer after.
        struct Row {
            const char* name;
            std::string code, buyer, pprNum;
            int result;
            std::string after;
        };
        const Row rows[] = {
            {"cancelled", "C1", "Buyer", "", QDialog::Rejected, ""},
            {"only a delivery-note number", "", "", "PPR7", QDialog::Accepted, ""},
            {"a buyer", "C1", "Buyer Ltd", "PPR8", QDialog::Accepted, paidClient ? "C1|Buyer Ltd|" : "C1|Buyer Ltd|PPR8"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            forms.act = [&](QDialog& form) {
                if (auto* list = dynamic_cast<TFormSelectCustomer*>(&form)) TypeBuyer(*list, row.code, row.buyer, row.pprNum);
                if (auto* typed = dynamic_cast<TFormSelectCustomer2*>(&form)) TypeBuyer(*typed, row.code, row.buyer, row.pprNum);
                return row.result;
            };
            rig.Key(8);
            const TCustomerData& c = s.Check->head->customer;
            EXPECT_EQ(c.code.empty() ? "" : c.code + "|" + c.name + "|" + c.documentNumber, row.after);
        }
        ASSERT_EQ(forms.shown.size(), 3u);
        EXPECT_EQ(rig.answerer->Count("info"), 0);
        // The buyer's regim of the customer screens: only without the prepaid client.
        s.Regim = regCustomer;
        rig.Key(129);
        EXPECT_EQ(forms.shown.size(), paidClient ? 3u : 4u);
    }
}

// The buyer chosen in a customer form shows on the main window's customer
// tab, as a customer card's does; the customer button takes the cashier back.
TEST(CustomerCommands, AChosenBuyerShowsOnTheCustomerTab) {
    struct Row {
        const char* name;
        bool paidClient;
        int command;
        uint8_t regim;
    };
    const Row rows[] = {
        {"8 in payment", false, 8, regPay},
        {"129 in payment", false, 129, regPay},
        {"129 in the payment info", false, 129, regPayInfo},
        {"133 in the customer regim", false, 133, regCustomer},
        {"8 with the prepaid client", true, 8, regPay},
        {"129 with the prepaid client", true, 129, regPayInfo},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
            if (!row.paidClient) o.extraIni = "[VornPaid]\nActive=0\n";
        }));
        rig.Start();
        rig.Key(3, "2");
        TState& s = rig.S();
        TFormMain& form = *rig.form;
        rig.Key(162, "1");   // a line
        ASSERT_EQ(s.Regim, regStep);
        rig.Key(23);          // to payment
        s.SetRegim(row.regim);
        ASSERT_EQ(s.Regim, row.regim);
        ASSERT_FALSE(form.IsInfoPageShown(TFormMain::PageClientInfo));
        FormAnswerer forms;
        forms.act = [](QDialog& dialog) {
            if (auto* list = dynamic_cast<TFormSelectCustomer*>(&dialog)) TypeBuyer(*list, "C1", "Buyer Ltd", "");
            if (auto* typed = dynamic_cast<TFormSelectCustomer2*>(&dialog)) TypeBuyer(*typed, "C1", "Buyer Ltd", "");
            return int(QDialog::Accepted);
        };
        rig.Key(row.command);
        ASSERT_EQ(forms.shown.size(), 1u);
        ASSERT_EQ(s.Check->head->customer.code, "C1");
        EXPECT_TRUE(form.IsInfoPageShown(TFormMain::PageClientInfo));
        EXPECT_FALSE(form.InfoPanels()->isHidden());
        EXPECT_EQ(form.ClientInfoFrame()->ClientCode->text().toStdString(), "C1");
        EXPECT_EQ(form.ClientInfoFrame()->ClientName->text().toStdString(), "Buyer Ltd");
        // The customer button: away from the tab and back to it.
        auto* klient = form.findChild<TClButtonEx*>("KlientButton");
        ASSERT_NE(klient, nullptr);
        EXPECT_FALSE(klient->isHidden());
        klient->OnClick();
        EXPECT_FALSE(form.IsInfoPageShown(TFormMain::PageClientInfo));
        klient->OnClick();
        EXPECT_TRUE(form.IsInfoPageShown(TFormMain::PageClientInfo));
    }
}

}  // namespace
