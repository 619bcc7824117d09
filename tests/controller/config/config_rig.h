/*
 * The recording fakes append text to one vector owned by the rig, so the order of its entries is
 * the order in which the configuration sequence reached the services. A test first sets the
 * switches that make a fake refuse or fail, then writes the settings and starts the sequence in
 * one call. The fiscal device is the exception to the fakes being ready beforehand: a factory
 * makes it during the sequence and copies the switches into it at that moment. The controller
 * state owns most of the fakes, and the rig keeps plain pointers to the few that tests adjust or
 * inspect.
 */
#pragma once
// A controller whose every service is a recording fake, a temporary start
// folder and a dialog answerer: enough to run the configuration sequence and
// see what it asked of whom, in which order.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controller/config/configuration.h"
#include "ui/keyboards/plu_keyboard.h"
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
#include "platform/base/exception.h"
#include "platform/ini/ini.h"
#include "links/credit/credit_module.h"
#include "links/central/rests.h"
#include "screens/invoice/litva_faktura.h"
#include "links/paid/gazeto_serv.h"
#include "links/paid/paid_object.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/recording_fiscal.h"

using Calls = std::vector<std::string>;

// A device that accepts everything except what it is told to refuse or to
// raise on (a number it does not have).
class FakeFiscal : public RecordingFiscal {
public:
    explicit FakeFiscal(Calls& calls) : calls_(calls) {}
    bool IsFuelSupported() override { return false; }
    bool ConfigureTax(int32_t number, float rate, int32_t code) override {
        // std::to_string writes a float with six decimals and the first five characters are kept,
        // so 21.0 is recorded as "21.00" but 0.0 as "0.000". Expected lists must use these uneven
        // forms.
        std::string call = "Fiscal.ConfigureTax " + std::to_string(number) + " " + std::to_string(rate).substr(0, 5) +
                           " " + std::to_string(code);
        calls_.push_back(call);
        // The call is already recorded here, so a refused or raising tax number still shows up in
        // the list. Raise is looked up before Refuse and wins if a number is in both.
        if (Raise.count("tax " + std::to_string(number))) throw platform::Exception("Illegal tax number");
        return !Refuse.count("tax " + std::to_string(number));
    }
    bool ConfigureCardPay(const std::string& n, const std::string& v) override { return Push("CardPay", n, v); }
    bool ConfigureDepartment(const std::string& n, const std::string& v) override { return Push("Department", n, v); }
    bool ConfigureCurrency(const std::string& n, const std::string& v, bool changes) override {
        return Push(changes ? "Currency(changes)" : "Currency", n, v);
    }
    // With the default of 5, departments 1 to 5 are accepted, while 0 and 7 are not. A code type
    // whose setting is not a number arrives here as 0 and is refused the same way.
    bool IsDepartmentValid(int32_t d) override {
        calls_.push_back("Fiscal.IsDepartmentValid " + std::to_string(d));
        return d >= 1 && d <= ValidDepartments;
    }

    // Keys are the kind, a blank and the number, without the "Fiscal." prefix of the recorded
    // call. Tax uses the lower-case kind "tax", and a currency pushed with changes needs
    // "Currency(changes) 1", not "Currency 1".
    std::set<std::string> Refuse;   // "tax 2", "Department 3" ...
    // Same keys as Refuse, but the call throws instead of returning false. The tests rely on the
    // difference: a refused card pay or department asks for a Z report, an unknown number does
    // not.
    std::set<std::string> Raise;
    int ValidDepartments = 5;

private:
    // Department 3 with value Other is recorded as "Fiscal.Department 3=Other" and looked up as
    // "Department 3". The value takes no part in the lookup, so a refusal holds whatever the
    // settings assign to that number.
    bool Push(const std::string& what, const std::string& n, const std::string& v) {
        calls_.push_back("Fiscal." + what + " " + n + "=" + v);
        if (Raise.count(what + " " + n)) throw platform::Exception("Illegal number " + n);
        return !Refuse.count(what + " " + n);
    }
    Calls& calls_;
};

// The second base lets code that holds a TFiscal pointer reach the fuel interface by a dynamic
// cast, which a plain FakeFiscal would answer with null.
class FakeFuelFiscal : public FakeFiscal, public TFuelFiscal {
public:
    using FakeFiscal::FakeFiscal;
    bool IsFuelSupported() override { return true; }
};

class FakeTax : public TZirTax {
public:
    struct Row {
        int32_t order;
        double percent;
        int32_t id;
    };
    std::vector<Row> rows;
    // The getters read the row at current_, so they are meant to be called from inside the
    // callback. A callback returning false ends the walk with current_ still on that row and the
    // result false. After a full walk, or with no rows, the result is true and current_ equals the
    // row count, where the getters' at() would throw.
    bool ForEachRecord(const std::function<bool()>& callback) override {
        for (current_ = 0; current_ < rows.size(); ++current_)
            if (!callback()) return false;
        return true;
    }
    double GetPercent() override { return rows.at(current_).percent; }
    int32_t GetOrder() override { return rows.at(current_).order; }
    int32_t GetId() override { return rows.at(current_).id; }

private:
    size_t current_ = 0;
};

class FakeDepart : public TZirDepart {
public:
    int32_t selfId = 0;   // 0: no record marked as the own department
    bool LocateSelf() override { return selfId != 0; }
    int32_t GetId() override { return selfId; }
};

class FakeDataAccess : public TZirDataAccess {
public:
    // Replaces the two tables whose contents the tests choose; the constructor leaves the base's
    // other tables alone.
    explicit FakeDataAccess(Calls& calls) : calls_(calls) {
        Tax = std::make_unique<FakeTax>();
        Depart = std::make_unique<FakeDepart>();
    }
    void Open(platform::IniFile&) override { calls_.push_back("DataAccess.Open"); }
    // The unchecked cast holds as long as Tax is still the FakeTax made in the constructor.
    // Putting another kind of table there would break it, and the same goes for depart().
    FakeTax& tax() { return static_cast<FakeTax&>(*Tax); }
    FakeDepart& depart() { return static_cast<FakeDepart&>(*Depart); }

private:
    Calls& calls_;
};

// A plug-in binding that loads nothing and records the call; told to, it
// fails as a library that cannot be loaded does.
template <typename Binding>
class FakeBinding : public Binding {
public:
    FakeBinding(Calls& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
    // Recorded before the throw, so a failed load leaves "Roles.Load" in the list, followed by the
    // dialog that shows the message.
    void Load(const platform::IniFile&) override {
        calls_.push_back(name_ + ".Load");
        if (!FailWith.empty()) throw platform::Exception(FailWith);
    }
    // Empty means the load succeeds; any other text becomes the exception's message.
    std::string FailWith;

private:
    Calls& calls_;
    std::string name_;
};

// One recording subclass per service: Base's configuration operation records "Name.Op".
#define TILLANT_FAKE_LOADCONFIG(Fake, Base)                                      \
    class Fake : public Base {                                                   \
    public:                                                                      \
        explicit Fake(Calls& calls) : calls_(calls) {}                           \
        void LoadConfig(platform::IniFile&) override {                           \
            calls_.push_back(std::string(#Base).substr(1) + ".LoadConfig");      \
        }                                                                        \
                                                                                 \
    private:                                                                     \
        Calls& calls_;                                                           \
    };

// The recorded name comes from the base class, not the fake: #Base gives "TCustomerDisplay" and
// substr(1) drops the T, leaving "CustomerDisplay.LoadConfig". A base without a one-letter prefix
// would lose a real letter.
TILLANT_FAKE_LOADCONFIG(FakeCustomerDisplay, TCustomerDisplay)
TILLANT_FAKE_LOADCONFIG(FakeScanner, TScanner)
TILLANT_FAKE_LOADCONFIG(FakeLabelPrinter, TLabelPrinter)
TILLANT_FAKE_LOADCONFIG(FakeLabelEtiketka, TLabelEtiketka)
TILLANT_FAKE_LOADCONFIG(FakeScaleEtiketka, TScaleEtiketka)
TILLANT_FAKE_LOADCONFIG(FakePaidObject, TPaidObject)
TILLANT_FAKE_LOADCONFIG(FakeGazetoServ, TGazetoServ)
TILLANT_FAKE_LOADCONFIG(FakeCheckShow, TCheckShow)
TILLANT_FAKE_LOADCONFIG(FakeRests, TRests)
TILLANT_FAKE_LOADCONFIG(FakeLitvaFaktura, TLitvaFaktura)
TILLANT_FAKE_LOADCONFIG(FakeCashDrawer, TCashDrawer)
TILLANT_FAKE_LOADCONFIG(FakeBankTerminal, TBankTerminal)
TILLANT_FAKE_LOADCONFIG(FakeExchangeSendThread, TExchangeSendThread)
TILLANT_FAKE_LOADCONFIG(FakeExchangeRecThread, TExchangeRecThread)
TILLANT_FAKE_LOADCONFIG(FakeUploadThread, TUploadThread)
TILLANT_FAKE_LOADCONFIG(FakeDownloadThread, TDownloadThread)
#undef TILLANT_FAKE_LOADCONFIG

class FakePayCard : public TPayCard {
public:
    explicit FakePayCard(Calls& calls) : calls_(calls) {}
    // The path is recorded because this module is expected to get its own paycard.ini, while the
    // credit module gets the main settings file.
    void LoadConfig(const std::string& path) override { calls_.push_back("PayCard.LoadConfig " + path); }

private:
    Calls& calls_;
};

class FakeCreditModule : public TCreditModule {
public:
    explicit FakeCreditModule(Calls& calls) : calls_(calls) {}
    void LoadConfig(const std::string& path) override { calls_.push_back("CreditModule.LoadConfig " + path); }
    bool IsClientsActive() override { return ClientsActive; }
    // When true, the device's print mode is expected to become 1 in a shop, yet stay 0 with a fuel
    // device.
    bool ClientsActive = false;

private:
    Calls& calls_;
};

class FakePluKeyboard : public TPluKeyboard {
public:
    explicit FakePluKeyboard(Calls& calls) : calls_(calls) {}
    void LoadSettings(platform::IniFile&) override { calls_.push_back("PluKeyboard.LoadSettings"); }

private:
    Calls& calls_;
};

// The rig does not install this one. A test puts it into the state after a first run with a fuel
// device, to see that the next run keeps the model and loads it just before the bank terminal.
class FakeFuelSubsystem : public TFuelSubsystem {
public:
    explicit FakeFuelSubsystem(Calls& calls) : calls_(calls) {}
    void Load(platform::IniFile&) override { calls_.push_back("FuelSubsystem.Load"); }

private:
    Calls& calls_;
};

// Records the splash texts and information dialogs among the service calls.
class RecordingAnswerer : public TestDialogAnswerer {
public:
    explicit RecordingAnswerer(Calls& calls) : calls_(calls) {}
    // Forwards to the base after recording, so the base's own record of what was shown stays
    // complete; Infos() reads that record, not the call list.
    void SetSplashText(const std::string& t) override {
        calls_.push_back("Splash " + t);
        TestDialogAnswerer::SetSplashText(t);
    }
    void ShowInfo(const std::string& t, uint8_t s) override {
        calls_.push_back("Info " + t);
        TestDialogAnswerer::ShowInfo(t, s);
    }

private:
    Calls& calls_;
};

class ConfigRig {
public:
    ConfigRig() {
        answerer = std::make_shared<RecordingAnswerer>(calls);
        previousHandler = SetDialogHandler(answerer);
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/config_test_XXXXXX";
        dir = mkdtemp(tmpl);
        // Runs inside LoadConfiguration, once per device asked for, and reads the rig's switches
        // at that time. They must therefore be set before Run; changing them later affects the
        // next device, not the present one.
        state.FiscalFactory = [this](platform::IniFile&) -> TFiscal* {
            calls.push_back("CreateFiscalDevice");
            if (!FiscalError.empty()) throw platform::Exception(FiscalError);
            std::unique_ptr<FakeFiscal> f;
            if (FuelDevice)
                f = std::make_unique<FakeFuelFiscal>(calls);
            else
                f = std::make_unique<FakeFiscal>(calls);
            f->Refuse = Refuse;
            f->Raise = Raise;
            // The caller takes ownership through release(), so this pointer is borrowed and refers
            // to the latest device made.
            fiscal = f.get();
            return f.release();
        };
        state.PluKeyboard = std::make_unique<FakePluKeyboard>(calls);
        auto data = std::make_unique<FakeDataAccess>(calls);
        // Taken before the move, which leaves the local pointer null.
        dataAccess = data.get();
        state.DataAccess = std::move(data);
        state.CustomerDisplay = std::make_unique<FakeCustomerDisplay>(calls);
        state.Scanner = std::make_unique<FakeScanner>(calls);
        state.ExchangeSend = std::make_unique<FakeExchangeSendThread>(calls);
        state.ExchangeRec = std::make_unique<FakeExchangeRecThread>(calls);
        state.Upload = std::make_unique<FakeUploadThread>(calls);
        state.Download = std::make_unique<FakeDownloadThread>(calls);
        state.PayCard = std::make_unique<FakePayCard>(calls);
        auto credit = std::make_unique<FakeCreditModule>(calls);
        creditModule = credit.get();
        state.CreditModule = std::move(credit);
        state.Scales = std::make_unique<FakeBinding<TZirScales>>(calls, "Scales");
        auto roles = std::make_unique<FakeBinding<TRoles>>(calls, "Roles");
        // The local variable hides the member of the same name, hence this->.
        this->roles = roles.get();
        state.Roles = std::move(roles);
        state.BarcodeParser = std::make_unique<FakeBinding<TBarcodeParser>>(calls, "BarcodeParser");
        state.PointTicketParser = std::make_unique<FakeBinding<TPointTicketParser>>(calls, "PointTicketParser");
        state.ExternalReport = std::make_unique<FakeBinding<TExternalReport>>(calls, "ExternalReport");
        state.LabelPrinter = std::make_unique<FakeLabelPrinter>(calls);
        state.PaidObject = std::make_unique<FakePaidObject>(calls);
        state.GazetoServ = std::make_unique<FakeGazetoServ>(calls);
        state.Rests = std::make_unique<FakeRests>(calls);
        // The form is a member of the rig and is lent by address, so the state must not delete it.
        state.InvoiceForm = &invoice;
        state.LabelEtiketka = std::make_unique<FakeLabelEtiketka>(calls);
        state.BankTerminal = std::make_unique<FakeBankTerminal>(calls);
        state.CheckShow = std::make_unique<FakeCheckShow>(calls);
        state.ScaleEtiketka = std::make_unique<FakeScaleEtiketka>(calls);
        state.CashDrawer = std::make_unique<FakeCashDrawer>(calls);
        // Needs dir to be set already, as it is the start folder in which the settings file is
        // looked for.
        state.Configuration = std::make_unique<TConfiguration>(state, dir);
    }
    ~ConfigRig() {
        // The configuration goes first, while its folder and the rig's dialog handler still exist.
        // Restoring the previous handler keeps later tests from reaching this rig's answerer.
        state.Configuration.reset();
        SetDialogHandler(previousHandler);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read. It is truncated each time: a second run sees none of the first run's settings.
    void WriteIni(const std::string& text) { std::ofstream(dir + "/Tapdesk.ini", std::ios::binary) << text; }
    // Writes the settings and runs the sequence; the calls of the run alone are kept.
    void Run(const std::string& text) {
        WriteIni(text);
        // The answerer's list of shown dialogs is not cleared with it, so Infos() adds up over
        // several runs on one rig.
        calls.clear();
        config().LoadConfiguration();
    }
    TConfiguration& config() { return *state.Configuration; }
    // The texts shown in the information dialog.
    std::vector<std::string> Infos() const {
        std::vector<std::string> r;
        for (auto& s : answerer->shown)
            if (s.kind == "info") r.push_back(s.text);
        return r;
    }

    std::string dir;
    // Declared before the answerer, the state and the invoice form, which hold references to it.
    // Members are destroyed in reverse order, so the list outlives them.
    Calls calls;
    std::shared_ptr<RecordingAnswerer> answerer;
    std::shared_ptr<TDialogHandler> previousHandler;
    TState state;
    FakeFiscal* fiscal = nullptr;
    FakeDataAccess* dataAccess = nullptr;
    FakeCreditModule* creditModule = nullptr;
    FakeBinding<TRoles>* roles = nullptr;
    FakeLitvaFaktura invoice{calls};
    // What the next fiscal device is told.
    bool FuelDevice = false;
    // When not empty, the factory throws this text after recording "CreateFiscalDevice", and no
    // device is made.
    std::string FiscalError;
    std::set<std::string> Refuse, Raise;
};
