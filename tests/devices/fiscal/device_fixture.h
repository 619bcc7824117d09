#pragma once
// The built-in fiscal device over the module library's interpreter and a
// simulated module in the same process, printing into printer.txt in a
// temporary start folder. The host stands in for the controller: its own
// receipt, cashier and identity texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "devices/fiscal/fiscal_host.h"
#include "devices/fiscal/fiscal_implemented.h"
#include "devices/fiscal/fiscal_module.h"
#include "libs/fiskmod/engine.h"
#include "platform/datetime/datetime.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "simulators/fiskmod/simulated_module.h"
#include "tests/libs/fiskmod/fixture.h"
#include "tests/receipt/receipt_fixtures.h"
#include "tests/support/receipt_fiscal_source.h"

namespace fiscaltest {

inline std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

inline fiskmod::Engine*& CurrentEngine() {
    static fiskmod::Engine* engine = nullptr;
    return engine;
}

inline int RunOnEngine(const char* request, char* response, int size, int echo) {
    return CurrentEngine()->RunCmd(request, response, size, echo);
}

class TestHost : public TFiscalHost {
public:
    TCheck check;
    TFiscalData data;
    std::string cashier;
    bool tavrin = false;
    std::vector<std::string> messages;
    std::vector<std::string> customer;

    TCheck& Check() override { return check; }
    const TFiscalData& FiscalData() override { return data; }
    std::string CashierName() override { return cashier; }
    bool TavrinProfile() override { return tavrin; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> CustomerPrintLines(int) override { return customer; }
};

// The printed bytes as readable text: the mode prefix as <n>, other control
// bytes as <hex>, CR LF as a line break, letters back in UTF-8.
inline std::string Render(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B && i + 2 < bytes.size() && bytes[i + 1] == '!') {
            static const char hex[] = "0123456789ABCDEF";
            const unsigned char m = static_cast<unsigned char>(bytes[i + 2]);
            out += std::string("<") + hex[m >> 4] + hex[m & 15] + ">";
            i += 2;
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\n";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += std::string("<") + hex[c >> 4] + hex[c & 15] + ">";
        } else {
            out += platform::Cp1257ToUtf8(std::string(1, static_cast<char>(c)));
        }
    }
    return out;
}

// The printout with every date and time written as <date> <time>: for
// documents whose receipt head takes the clock's time.
inline std::string MaskTimes(const std::string& text) {
    static const std::regex stamp("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(text, stamp, "<date> <time>");
}

// The stored form of a record: 0xBE, then each byte with its nibbles exchanged.
inline FiscalRecord FromStored(const fiskmod::sim::Bytes& stored) {
    FiscalRecord r;
    for (size_t i = 0; i < FiscalRecord::Size && i + 1 < stored.size(); ++i) {
        const uint8_t b = stored[i + 1];
        r.bytes[i] = static_cast<uint8_t>(b << 4 | b >> 4);
    }
    return r;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        module.x = fiskmod::sim::InitialisedRecord();
        CurrentEngine() = &engine;
        FiscalModule::BindEntry(&RunOnEngine);
        previousHost_ = SetFiscalHost(host);
        host->cashier = Cp("Anna Bērziņa");
        host->data.IdentityCode = "LV40003";
        host->data.HeaderLines = {Cp("SIA Tirgotājs"), Cp("Rīga, Brīvības 1"), "\x1bi"};
        host->data.FiscalFooter = {"Paldies!"};
        host->data.NonFiscalFooter = {Cp("Nefiskāls")};
        TFiscalImplemented::SetHeaderPrinted(false);
    }

    void TearDown() override {
        device.reset();
        FiscalModule::Free();
        SetFiscalHost(previousHost_);
        SetFiscalModulePresent(true);
        TFiscalImplemented::SetHeaderPrinted(false);
        CurrentEngine() = nullptr;
    }

    // Writes Tapdesk.ini (NoPrinter unless the extra text says otherwise)
    // and starts the device on it.
    void Start(const std::string& extra = {}, const std::string& fiscalKeys = {}, bool tables = true) {
        {
            std::ofstream ini("Tapdesk.ini");
            ini << "[Fiscal]\n" << fiscalKeys;
            if (fiscalKeys.find("FiscalPresent") == std::string::npos) ini << "FiscalPresent=1\n";
            ini << "[General]\nShassi=CH00042\n" << extra;
            if (extra.find("[Printer]") == std::string::npos) ini << "[Printer]\nNoPrinter=1\n";
        }
        platform::IniFile ini("Tapdesk.ini");
        device = std::make_unique<TFiscalImplemented>();
        SetCurrentFiscalDevice(device.get());
        BindReceiptFiscalSource();
        device->LoadConfig(ini, true);
        if (tables) {
            device->ConfigureTax(1, 21.0f, 1);
            device->ConfigureTax(2, 12.0f, 2);
            device->ConfigureDepartment("1", Cp("Pārtika"));
            device->ConfigureDepartment("2", Cp("Saimniecība"));
            device->ConfigureCardPay("1", "Visa");
            device->ConfigureCurrency("1", "EUR,0.702804", true);
        }
    }

    TCheck& Check() { return host->check; }

    // A new receipt of the type, stamped with a fixed time.
    void NewReceipt(uint8_t type = HeadSale) {
        Check().Clear();
        Check().NewReceipt(type);
        Check().head->dateTime = platform::EncodeDateTime(2026, 12, 17, 10, 15, 30);
        Check().state = CheckGoodsEntry;
    }

    TCheckItem& AddItem(const char* utf8Name, const char* price, const char* quantity, int tax, int depart) {
        auto* item = new TCheckItem();
        item->code.name = Cp(utf8Name);
        item->price.SetText(price);
        item->quantity.SetText(quantity);
        item->taxNumber = tax;
        item->depart.number = depart;
        Check().items->Add(item);
        return *item;
    }

    void Pay(int mode, int32_t cents) {
        Check().pays->Add(new TCheckPayItem(mode, TSumm::OfValue(cents)));
        Check().state = CheckPayment;
    }

    // A sale of two lines paid in cash with change, closed on the device.
    void Sale() {
        NewReceipt();
        AddItem("Maize rudzu", "1.25", "2", 1, 1);
        AddItem("Ziepes ķiršu", "3.10", "1", 2, 2);
        device->PrintCheckItems();
        Pay(0, 1000);
        device->CloseCheck();
        Check().state = CheckCompleted;
    }

    // Starts the device once more on the same module, as after a restart.
    void Restart() {
        device.reset();
        FiscalModule::BindEntry(&RunOnEngine);
        platform::IniFile ini("Tapdesk.ini");
        device = std::make_unique<TFiscalImplemented>();
        SetCurrentFiscalDevice(device.get());
        BindReceiptFiscalSource();
        device->LoadConfig(ini, true);
    }

    std::string Printed() const {
        std::ifstream file("printer.txt", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // What was printed since the last call.
    std::string NewlyPrinted() {
        const std::string all = Printed();
        const std::string part = all.substr(std::min(mark_, all.size()));
        mark_ = all.size();
        return part;
    }

    // The record as the module holds it.
    FiscalRecord ModuleRecord() const { return FromStored(module.x); }

    // A record as the module stores it.
    static fiskmod::sim::Bytes Stored(const FiscalRecord& r) {
        fiskmod::sim::Bytes out{0xBE};
        for (uint8_t b : r.bytes) out.push_back(static_cast<uint8_t>(b << 4 | b >> 4));
        return out;
    }

    // Compares the rendered printout with a file under golden/; with
    // TILLANT_UPDATE_GOLDEN set the file is written instead.
    void ExpectGolden(const std::string& name, const std::string& bytes) {
        const std::string path = std::string(TILLANT_SOURCE_DIR) + "/tests/devices/fiscal/golden/" + name + ".txt";
        const std::string text = MaskTimes(Render(bytes));
        if (std::getenv("TILLANT_UPDATE_GOLDEN") != nullptr) {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        std::ifstream file(path, std::ios::binary);
        std::stringstream expected;
        expected << file.rdbuf();
        EXPECT_EQ(text, expected.str()) << "golden printout " << name;
    }

    fiskmod::test::TempFolder folder;
    ScopedReceiptLinks links;
    fiskmod::sim::SimulatedModule module;
    fiskmod::sim::SimulatedTransport transport{module};
    fiskmod::Engine engine{transport, module.Clock()};
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    std::unique_ptr<TFiscalImplemented> device;

private:
    std::shared_ptr<TFiscalHost> previousHost_;
    size_t mark_ = 0;
};

}  // namespace fiscaltest
