#pragma once
// The whole program on a temporary start folder: the real controller with
// every member, the settings sequence, the main window on the offscreen
// platform. The fiscal device is a recording one made by the factory, dialogs
// go to a recording answerer, and the roles module is the real library with
// a rules file written here.
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "controller/config/configuration.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "demo/generator/demo_tables.h"
#include "libs/roleward/rules_cipher.h"
#include "platform/dbf/dbf.h"
#include "platform/text/text.h"
#include "tests/ui/widgets/qt_test_app.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/recording_fiscal.h"

// An answerer that can act while a dialog is "open", as input arriving
// through the dialog's nested event loop would.
class ActingAnswerer : public TestDialogAnswerer {
public:
    std::function<void(const std::string& text)> whileOpen;
    void ShowInfo(const std::string& t, uint8_t s) override {
        TestDialogAnswerer::ShowInfo(t, s);
        if (whileOpen) {
            auto act = std::move(whileOpen);
            act(t);
        }
    }
    bool Shows(const std::string& text) const {
        for (const auto& s : shown)
            if (s.text == text) return true;
        return false;
    }
};

// Rules: exit allowed for everyone, the report keys refused to cashiers
// without the "boss" role.
inline const char* kRulesXml = R"(<?xml version="1.0" encoding="windows-1257"?>
<rules>
  <operations>
    <operation name="exit" type="bool" value="true"/>
    <operation name="report_z" type="bool" value="false"/>
    <operation name="report_x" type="bool" value="true"/>
    <operation name="nopaypanel" type="bool" value="true"/>
    <operation name="return" type="bool" value="true"/>
    <operation name="documents" type="bool" value="true"/>
    <operation name="exit_password" type="string" value=""/>
    <operation name="unlock_code" type="string" value=""/>
    <operation name="servis_code" type="string" value=""/>
    <operation name="servis_password" type="string" value=""/>
  </operations>
  <roles>
    <role name="startup"/>
    <role name="sman"/>
    <role name="boss">
      <operation name="report_z" value="true"/>
    </role>
  </roles>
</rules>)";

// The rules with a service login: code 99, password 9, its own role.
inline std::string ServiceLoginRules(std::string xml = kRulesXml) {
    auto set = [&](const std::string& name, const std::string& value) {
        const std::string from = "name=\"" + name + "\" type=\"string\" value=\"\"";
        xml.replace(xml.find(from), from.size(), "name=\"" + name + "\" type=\"string\" value=\"" + value + "\"");
    };
    set("servis_code", "99");
    set("servis_password", "9");
    xml.replace(xml.find("<role name=\"sman\"/>"), 0, "<role name=\"servis\"/>\n    ");
    return xml;
}

struct ProgramRig;

struct ProgramRig {
    struct Options {
        bool tables = true;
        bool rules = true;
        std::string rulesXml = kRulesXml;
        std::string general;    // more lines of [General]
        std::string extraIni;   // more sections
        bool makeFiscal = true;
        bool builtInFiscal = false;   // the program's own device, not a recording one
        std::string fiscal;     // lines of [Fiscal]
        std::string printer = "NoPrinter=1\n";   // lines of [Printer]
    };

    ProgramRig() : ProgramRig(Options{}) {}
    // Options changed from the defaults by a function.
    static Options With(const std::function<void(Options&)>& change) {
        Options o;
        change(o);
        return o;
    }
    explicit ProgramRig(Options o) : options(std::move(o)), logs(dir.Path()) {
        unsetenv("TILLANT_RULES_PASSPHRASE");
        setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
        SetDialogHandler(answerer);
        if (!options.builtInFiscal) previousMaker = SetFiscalDeviceMaker([this](TFiscalKind) -> TFiscal* {
            if (!options.makeFiscal) return nullptr;
            fiscal = new RecordingFiscal();
            fiscal->departments = {{1, "Partika"}, {2, "Alkohols"}};
            fiscal->taxes = {{1, {21.0f, 1}}, {2, {12.0f, 2}}};
            return fiscal;
        });
        std::ofstream ini(dir.File("Tapdesk.ini"));
        ini << "[General]\nSystemName=Tests\n" << options.general << "[Fiscal]\n" << options.fiscal << "[Printer]\n"
            << options.printer << "[Data]\n";
        if (options.rules) ini << "[Roles]\ninit=" << dir.File("Rules.dat") << "\n";
        ini << options.extraIni;
        ini.close();
        std::ofstream(dir.File("Plu.ini")) << "[Plu]\nX=2\nY=2\n[$Top]\n1=,1001,0,Maize\n";
        if (options.rules)
            std::ofstream(dir.File("Rules.dat"), std::ios::binary)
                << roleward::EncryptRules(TILLANT_RULES_TEST_PASSPHRASE, platform::Utf8ToCp1257(options.rulesXml));
        if (options.tables) {
            mkdir(dir.File("Data").c_str(), 0755);
            demo::WriteTables(dir.File("Data"),
                              {{"Sman.dbf",
                                {demo::Cashier("1", "77", "Anna", ""), demo::Cashier("2", "", "Boss", "boss"),
                                 demo::Cashier("3", "", "Kartes", "", "CARD000000004711")}},
                               {"Code.dbf",
                                {{{"id", platform::Variant(1)},
                                  {"code", platform::Variant("1001")},
                                  {"name", platform::Variant("Maize")},
                                  {"price_sale", platform::Variant(0.85)},
                                  {"tax", platform::Variant(1)}}}},
                               {"Tax.dbf", {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)},
                                             {"order", platform::Variant(1)}}}}});
        }
    }
    ~ProgramRig() {
        form.reset();
        if (!options.builtInFiscal) SetFiscalDeviceMaker(previousMaker);
        SetDialogHandler(nullptr);
    }

    void Start() {
        form = std::make_unique<TFormMain>(CreateGlobalState(dir.Path()));
        form->resize(1024, 768);
    }
    TState& S() { return form->State(); }
    // Presses a key as the function keyboard does: command and input text.
    void Key(int command, const std::string& text = {}) { S().ProcessKey(command, text); }
    void Type(const std::string& text) {
        for (char c : text) form->WedgeChar(c);
    }

    std::string Read(const std::string& name) const {
        std::ifstream in(dir.File(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The Operation field of every head record the journal holds.
    std::vector<int> JournalOperations() {
        std::vector<int> out;
        TZirJournal& journal = *S().DataAccess->Journal;
        journal.OpenShift();
        TZirJournalHead& head = *journal.Head;
        auto& table = head.Table();
        for (table.First(); !table.Eof(); table.Next()) out.push_back(head.GetOperation());
        journal.CloseShift();
        return out;
    }

    Options options;
    TempFolder dir;
    ScopedLogFolder logs;
    std::shared_ptr<ActingAnswerer> answerer = std::make_shared<ActingAnswerer>();
    TFiscalMaker previousMaker;
    RecordingFiscal* fiscal = nullptr;
    std::unique_ptr<TFormMain> form;
};
