// The fuel adapter against the stand-in driver's fuel view, read back through
// the driver's call log, paper record and memory file, with the real fuel
// model loaded from it.
#include "devices/fiscal/external/fuel_fiscal_external.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "base/logs/logs.h"
#include "fuel/model/fuel_exception.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "tests/fuel/model/fuel_fixture.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/file_watch.h"
#include "tests/support/recording_fiscal_host.h"
#include "tests/support/receipt_fiscal_source.h"

namespace fs = std::filesystem;
using namespace FuelSubsystem;

namespace {

// Fault switches read by the driver from the environment. SetUp and TearDown both unset the whole
// list, so a switch left behind by a failed assertion cannot reach the next test. A new switch has
// to be added here to get the same treatment. TILLANT_FISCALDRV_DIR is left out because SetUp
// overwrites it for each test.
const char* const Switches[] = {"TILLANT_FISCALDRV_FAIL", "TILLANT_FISCALDRV_SLOTS", "TILLANT_FISCALDRV_DRY",
                                "TILLANT_FISCALDRV_PAPER", "TILLANT_FISCALDRV_LATE"};

// Writes the eight bytes of a double in memory order, so expected log lines compare bit for bit
// and a rounding slip in a conversion shows. On a little-endian machine 10.0 becomes
// 0000000000002440.
std::string HexOf(double v) {
    static const char digits[] = "0123456789ABCDEF";
    unsigned char b[8];
    std::memcpy(b, &v, 8);
    std::string out;
    // The byte is unsigned, so the shift gives 0 to 15 and never a negative index into digits.
    for (unsigned char c : b) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// Builds a check for the refusal table: it passes for E and for classes derived from E, and prints
// the text of whatever else was thrown.
template <typename E>
std::function<void(const std::exception&)> Is() {
    return [](const std::exception& e) { EXPECT_NE(dynamic_cast<const E*>(&e), nullptr) << e.what(); };
}

class FuelFiscal : public ::testing::Test {
protected:
    // The order matters. The folder and the clean switches have to be in place before Bind creates
    // the adapter and loads its configuration, or the driver would start with another test's files
    // or faults. The process id and test name in the folder name keep parallel runs apart.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("fuel_fiscal_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("TILLANT_FISCALDRV_DIR", dir.c_str(), 1);
        for (const char* s : Switches) unsetenv(s);
        ProgramLogs().SetFolder(dir.string());
        host = std::make_shared<RecordingFiscalHost>();
        host->fuelStation = true;
        Bind();
    }
    // The model goes before the adapter, since it was loaded through it. The logs are pointed away
    // from the folder before the folder is deleted.
    void TearDown() override {
        model.reset();
        fiscal.reset();
        ProgramLogs().SetFolder(".");
        for (const char* s : Switches) unsetenv(s);
        fs::remove_all(dir);
    }

    // Starts an adapter on the files already in dir, so a second call works as a restart of the
    // program: what the driver stored is still there, while the model is dropped and has to be
    // loaded again.
    void Bind(const char* dll = "FiscalDrv.dll") {
        model.reset();
        // The assignment builds the new adapter before it destroys the old one. A test that plays
        // a restart therefore calls fiscal.reset() first, so that the two never overlap.
        fiscal = std::make_unique<TFuelFiscalExternal>(host, host);
        SetCurrentFiscalDevice(fiscal.get());
        BindReceiptFiscalSource();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // IniFile opens the file.
        std::ofstream(dir / "Tapdesk.ini", std::ios::trunc) << "[Fiscal]\nDll=" << dll << "\nFuel=1\n";
        platform::IniFile ini((dir / "Tapdesk.ini").string());
        fiscal->LoadConfig(ini, true);
        // Forgets the calls made while loading the configuration, so tests see only their own.
        ClearLog();
    }

    // Fuels 95 (1.459) and DD (1.299); tank 1 of 95, tank 2 of DD; pump 1 on
    // channel 1 with nozzle 1 on tank 1 and nozzle 2 on tank 2.
    void Station() {
        // Device calls count fuels, tanks and pumps from 0, while the model and receipt lines
        // number them from 1: index 0 here is tank 1 and pump 1 there.
        fiscal->SetFuel(0, "95", 1, 3, "L.", "9501");
        fiscal->SetFuelPrice(0, Price("1.459"));
        fiscal->SetFuel(1, "DD", 1, 3, "L.", "9503");
        fiscal->SetFuelPrice(1, Price("1.299"));
        fiscal->SetTank(0, "Tanks 95", 0, 100, 20000);
        fiscal->SetTank(1, "Tanks DD", 1, 100, 20000);
        fiscal->SetPumpLimits(0, 1, 1, 200, 0, 2);
        // The position is the nozzle index and the value the tank index, with -1 for a nozzle that
        // does not exist.
        fiscal->SetPumpNozzles(0, 3, {0, 1, -1, -1, -1, -1, -1, -1});
    }
    // The fuel model of the program, loaded from the device, keeping what it
    // is in the middle of in keep/.
    TFuelSubsystem& Load() {
        // Replaces the earlier model, so pointers and references taken from Pump1 or
        // FindTankByNumber before this call are dead afterwards.
        model = std::make_unique<TFuelSubsystem>(std::make_unique<RecordingSoundPlayer>());
        // Leaves an existing folder and its files alone, so whatever a killed run kept is still
        // there for the next model.
        fs::create_directories(dir / "keep");
        // Has to be set before Load, so the model knows its folder while it starts up. The lambda
        // holds the fixture, which outlives the model.
        model->KeepFolder = [this] { return (dir / "keep").string(); };
        platform::IniFile ini((dir / "Tapdesk.ini").string());
        model->Load(ini);
        return *model;
    }
    // Stock is added through ChangeTankQuantity, which looks the tank up in the model, hence
    // Station, then Load, then the quantities. The amounts are changes, not levels: they equal the
    // stock only because a new folder starts with empty tanks.
    TFuelSubsystem& LoadedStation(double stock1 = 5000, double stock2 = 4000) {
        Station();
        Load();
        fiscal->ChangeTankQuantity(1, stock1);
        fiscal->ChangeTankQuantity(2, stock2);
        ClearLog();
        return *model;
    }
    // Needs a loaded model: after model.reset() this would dereference null.
    TPump& Pump1() { return *FindPumpByNumber(model->Pumps(), 1); }
    // The rest as the model sees it, by tank number from 1. Tests that want the device's own
    // figure use fiscal->GetTank with an index from 0.
    double Rest(int tank) { return static_cast<double>(FindTankByNumber(model->Tanks(), tank)->GetRest().AsFloat()); }

    // A fuel line: from the pump's unpaid slot (-1 none), or a prepaid order.
    TCheckItem* FuelLine(const char* litres, int nozzle, int slot, bool order = false, const char* price = "1.459") {
        TCheckItem* line = host->AddLine(nozzle == 2 ? "DD" : "95", litres, "0");
        TFuelPrice p;
        p.FromString(price);
        line->price = p;
        line->pump = 1;
        line->nozzle = nozzle;
        // A slot of -1 becomes 4294967295 in the unsigned field, which stands for no slot.
        line->fillingId = static_cast<uint32_t>(slot);
        // 1 marks a prepaid order, 0 a line paid out of an unpaid slot.
        line->fuel = order ? 1 : 0;
        return line;
    }
    // Puts the receipt into the payment state as well, so call it after the lines are added and
    // just before the close.
    void Pay(const char* amount) {
        host->AddPay(0, amount);
        host->check.state = CheckPayment;
    }
    // Stores a finished filling with nothing ordered. Fillings take the free slots in order, so in
    // a fresh fixture the first lands in slot 0 and the second in slot 1. Each one also writes to
    // the driver, so it adds to the call log and can fail through the switches.
    void Filling(const char* litres, const char* sum, int nozzle = 1, int tag = 0) {
        Pump1().Fillings().AddFilling(0, nozzle, TQuantity(), Litres(litres), TSumm(), Money(sum), tag);
    }

    static TFuelPrice Price(const char* text) {
        TFuelPrice p;
        p.FromString(text);
        return p;
    }
    // A file that does not exist reads as an empty string, which is why Log works right after
    // ClearLog.
    std::string Read(const char* name) {
        std::ifstream f(dir / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        std::istringstream in(Read("fiscaldrv.calls"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void ClearLog() { fs::remove(dir / "fiscaldrv.calls"); }
    // Gives the arguments and answer of each logged call of that name, in order. The space after
    // the name matters: without it SetFuel would also match SetFuelPrice.
    std::vector<std::string> Calls(const std::string& name) {
        std::vector<std::string> out;
        for (const auto& line : Log())
            if (line.rfind(name + " ", 0) == 0) out.push_back(line.substr(name.size() + 1));
        return out;
    }
    // The placeholder text makes a failed comparison say that the call never happened, where
    // calls.back() on an empty list would be undefined.
    std::string Last(const std::string& name) {
        auto calls = Calls(name);
        return calls.empty() ? std::string("(not called)") : calls.back();
    }

    fs::path dir;
    std::shared_ptr<RecordingFiscalHost> host;
    std::unique_ptr<TFuelFiscalExternal> fiscal;
    // Declared after fiscal so that it is destroyed first even without TearDown.
    std::unique_ptr<TFuelSubsystem> model;
    // Answers dialogs that would otherwise wait for a user, and counts them by kind.
    ScopedDialogAnswerer dialogs;
};

// --- Forwarding ---

TEST_F(FuelFiscal, EveryOperationReachesItsDriverCallWithItsConversions) {
    Station();
    // What went out: indexes as given, prices and litres as doubles, texts as they are.
    EXPECT_EQ(Last("SetFuel"), "index=1 name=\"DD\" department=1 decimals=3 unit=\"L.\" code=\"9503\" -> 0");
    EXPECT_EQ(Last("SetFuelPrice"), "index=1 price=" + HexOf(1.299) + " -> 0");
    EXPECT_EQ(Last("SetTank"), "index=1 name=\"Tanks DD\" fuel=1 minimum=" + HexOf(100) + " maximum=" + HexOf(20000) +
                                   " -> 0");
    EXPECT_EQ(Last("SetPumpLimits"), "index=0 channel=1 minimum=" + HexOf(1) + " maximum=" + HexOf(200) +
                                         " type=0 selector=2 -> 0");
    EXPECT_EQ(Last("SetPumpNozzles"), "index=0 decimals=3 tanks=0,1,-1,-1,-1,-1,-1,-1 -> 0");

    // And what comes back.
    const TFuelFiscalFuel fuel = fiscal->GetFuel(0);
    EXPECT_EQ(fuel.name, "95");
    // Prices are kept in thousandths, so 1.459 comes back as 1459.
    EXPECT_EQ(fuel.price.value, 1459);
    EXPECT_EQ(fuel.unit, "L.");
    EXPECT_EQ(fuel.code, "9501");
    EXPECT_EQ(fuel.decimals, 3);
    const TFuelFiscalTank tank = fiscal->GetTank(1);
    EXPECT_EQ(tank.name, "Tanks DD");
    EXPECT_EQ(tank.fuelIndex, 1);
    EXPECT_EQ(tank.maximum, 20000);
    const TFuelFiscalPump pump = fiscal->GetPump(0);
    EXPECT_EQ(pump.channel, 1);
    EXPECT_EQ(pump.maximumOrder, 200);
    EXPECT_EQ(pump.selector, 2);
    EXPECT_EQ(pump.tankIndexes, (std::array<int32_t, 8>{0, 1, -1, -1, -1, -1, -1, -1}));
    // The fuel, tank and pump counts give the size of the device's tables, not how many entries
    // are in use: Station set two fuels, yet 8 come back.
    EXPECT_EQ(fiscal->GetFuelCount(), 8);
    EXPECT_EQ(fiscal->GetTankCount(), 8);
    EXPECT_EQ(fiscal->GetPumpCount(), 16);
    EXPECT_EQ(fiscal->GetCount(), 8);

    // Records and blocks travel byte for byte.
    uint8_t record[kResumedFillingSize], back[kResumedFillingSize] = {};
    // The bytes all differ and none is zero, so a shifted, swapped or dropped byte shows in the
    // comparison and in the log line.
    for (int i = 0; i < kResumedFillingSize; ++i) record[i] = static_cast<uint8_t>(0x11 + i);
    fiscal->SetResumedFilling(0, 4, record, kResumedFillingSize);
    fiscal->GetResumedFilling(0, 4, back, kResumedFillingSize);
    EXPECT_EQ(std::memcmp(record, back, sizeof record), 0);
    EXPECT_EQ(Last("SetResumedFilling"), "pump=0 place=4 bytes=1112131415161718191A1B1C1D1E1F202122232425 -> 0");
    const uint8_t empty[kResumedFillingSize] = {};
    // Overwrites the made-up record with zeros, so it is not on the device when Load reads the
    // pumps further down.
    fiscal->SetResumedFilling(0, 4, empty, kResumedFillingSize);
    uint8_t block[kFuelSettingsBlockSize], blockBack[kFuelSettingsBlockSize] = {};
    for (int i = 0; i < kFuelSettingsBlockSize; ++i) block[i] = static_cast<uint8_t>(i * 3);
    fiscal->GetSettingsBlock(block, kFuelSettingsBlockSize);   // the device takes it
    fiscal->SetSettingsBlock(blockBack, kFuelSettingsBlockSize);   // and hands it back
    EXPECT_EQ(std::memcmp(block, blockBack, sizeof block), 0);

    // Flag words, one per kind, and the nozzle in use.
    fiscal->SetPumpFlags(0, 0x8001);
    fiscal->SetTankFlags(1, 2);
    fiscal->SetFuelFlags(1, 4);
    // 0x8001 has the top bit of a 16-bit word set: taken as a signed word it would come back as
    // -32767.
    EXPECT_EQ(fiscal->GetPumpFlags(0), 0x8001);
    // Tank 1 and fuel 1 hold different values under the same index, which shows that the kinds do
    // not share their words.
    EXPECT_EQ(fiscal->GetTankFlags(1), 2);
    EXPECT_EQ(fiscal->GetFuelFlags(1), 4);
    EXPECT_EQ(fiscal->GetTankFlags(0), 0);
    fiscal->SetPumpNozzle(0, 1);
    EXPECT_EQ(fiscal->GetPumpNozzle(0), 1);
    fiscal->CloseFilling(0);
    EXPECT_EQ(fiscal->GetPumpNozzle(0), -1);

    // An automat sale: quantity and sum as doubles, the rest as passed.
    Load();
    // Tank number 1 is device index 0, whose rest is checked at the end: 500 less 10 sold less
    // 0.25 adjusted is 489.75.
    fiscal->ChangeTankQuantity(1, 500);
    fiscal->AutomatSale(0, 0, Litres("10.000"), Money("14.59"), 2, -0.5, 10);
    EXPECT_EQ(Last("AutomatSale"), "pump=0 nozzle=0 quantity=" + HexOf(10) + " sum=" + HexOf(14.59) + " kind=2 discount=" +
                                       HexOf(-0.5) + " pay=10 -> 0");
    fiscal->AdjustNozzleVolume(0, 0, 0.25);
    EXPECT_EQ(Last("AdjustNozzleVolume"), "pump=0 nozzle=0 litres=" + HexOf(0.25) + " -> 0");
    EXPECT_DOUBLE_EQ(fiscal->GetTank(0).rest, 489.75);
}

// Only the day part of the start date chooses the report: 0.75 has day 0 and goes by numbers even
// with an end date given, 45000.0 goes by dates. On the numbers path the end date may be null.
TEST_F(FuelFiscal, TankReportsUseDatesWhenTheStartDateHasADayElseNumbers) {
    LoadedStation();
    // Two Z reports give the shifts 1 and 2 that the ranges below ask for. The range 7 to 9 at the
    // end has none.
    fiscal->ZReport();
    fiscal->ZReport();
    ClearLog();
    platform::TDateTime none = 0.75, some = 45000.0, end = 99999.0;   // 0.75: a time without a day
    fiscal->TankReport(true, 1, 2, &none, &end);
    fiscal->TankReport(false, 2, 2, &none, nullptr);
    fiscal->TankReport(true, 0, 0, &some, &end);
    fiscal->TankReport(false, 0, 0, &some, &end);
    EXPECT_EQ(Last("FullTankReportByNumbers"), "from=1 to=2 -> 0");
    EXPECT_EQ(Last("ShortTankReportByNumbers"), "from=2 to=2 -> 0");
    EXPECT_EQ(Last("FullTankReportByDates"), "from=" + HexOf(45000) + " to=" + HexOf(99999) + " -> 0");
    EXPECT_EQ(Last("ShortTankReportByDates"), "from=" + HexOf(45000) + " to=" + HexOf(99999) + " -> 0");
    const std::string paper = Read("fiscaldrv.paper");
    EXPECT_NE(paper.find("PILNA TANKU ATSKAITE\nZ 1\n  Tanks 1 Atlikums 5000.000"), std::string::npos) << paper;
    EXPECT_NE(paper.find("IZSAKTA TANKU ATSKAITE"), std::string::npos);
    // A range without shifts is the driver's error, with its text.
    try {
        fiscal->TankReport(true, 7, 9, &none, &end);
        ADD_FAILURE();
    } catch (const FiscalDriverError& e) {
        EXPECT_EQ(e.Code(), 28);
    }
}

TEST_F(FuelFiscal, PrintTanksAndChangeTankQuantityCopyTheReplyIntoTheReceipt) {
    LoadedStation();
    // Zeroed before each operation, so a positive number afterwards can only have come from the
    // driver's reply.
    host->check.head->number.value = 0;
    fiscal->PrintTanks();
    EXPECT_GT(host->check.head->number.value, 0);
    EXPECT_NE(Read("fiscaldrv.paper").find("TANKU ATLIKUMI\nTanks 1 Tanks 95 95\n  Atlikums 5000.000"),
              std::string::npos);
    host->check.head->number.value = 0;
    // A negative change takes fuel out: 4000 - 250.5 leaves 3749.5. Tank number 2 goes to the
    // driver as tank=1.
    fiscal->ChangeTankQuantity(2, -250.5);
    EXPECT_GT(host->check.head->number.value, 0);
    EXPECT_EQ(Last("ChangeTankQuantity"), "tank=1 litres=" + HexOf(-250.5) + " -> 0");
    EXPECT_DOUBLE_EQ(Rest(2), 3749.5) << "the model's tank is read again";
}

// --- Result check and unsupported devices ---

TEST_F(FuelFiscal, ANonZeroAnswerIsTheFiscalModuleErrorButCountsAreTakenAsTheyCome) {
    Station();
    // The switch lists calls with the answer each is to give. For the first two the answer is an
    // error code. For GetFuelCount the answer is itself the count, so 3 has to come back as a
    // value and must not raise.
    setenv("TILLANT_FISCALDRV_FAIL", "SetFuelPrice=77,GetTank=21,GetFuelCount=3", 1);
    try {
        fiscal->SetFuelPrice(0, Price("2.000"));
        ADD_FAILURE();
    } catch (const FiscalDriverError& e) {
        EXPECT_EQ(e.Code(), 77);
        // The driver has no text for code 77, so the message's second place stays empty. Code 21
        // below does have one.
        EXPECT_EQ(std::string(e.what()), platform::FormatV(MessageText("FiscalModuleError"), "77", ""));
    }
    try {
        fiscal->GetTank(0);
        ADD_FAILURE();
    } catch (const FiscalDriverError& e) {
        EXPECT_NE(std::string(e.what()).find("No such tank"), std::string::npos) << "the driver's own text";
    }
    EXPECT_EQ(fiscal->GetFuelCount(), 3);
    unsetenv("TILLANT_FISCALDRV_FAIL");
    EXPECT_EQ(fiscal->GetFuel(0).price.value, 1459) << "the failed call changed nothing";
}

TEST_F(FuelFiscal, ADriverWithoutTheFuelViewRefusesEveryFuelOperation) {
    Bind("FiscalDrv-without-fuel.dll");
    const std::string unsupported = "FiscalUnsupportedFeature_Fuel";
    uint8_t buffer[32] = {};
    platform::TDateTime date = 0;
    // ChangeTankQuantity is left out of the list and checked on its own at the end, because it
    // fails earlier and with another exception. A new fuel operation on the adapter belongs in
    // this list.
    const std::vector<std::function<void()>> ops = {
        [&] { fiscal->GetFuel(0); },
        [&] { fiscal->SetFuel(0, "95", 1, 3, "L.", "1"); },
        [&] { fiscal->SetFuelPrice(0, Price("1.000")); },
        [&] { fiscal->GetTank(0); },
        [&] { fiscal->SetTank(0, "T", 0, 0, 1); },
        [&] { fiscal->GetPump(0); },
        [&] { fiscal->SetPumpNozzles(0, 3, {}); },
        [&] { fiscal->SetPumpLimits(0, 1, 0, 1, 0, 2); },
        [&] { fiscal->SetResumedFilling(0, 0, buffer, kResumedFillingSize); },
        [&] { fiscal->GetResumedFilling(0, 0, buffer, kResumedFillingSize); },
        [&] { fiscal->SetPumpNozzle(0, 0); },
        [&] { fiscal->GetPumpNozzle(0); },
        [&] { fiscal->CloseFilling(0); },
        [&] { fiscal->AdjustNozzleVolume(0, 0, 1); },
        [&] { fiscal->GetSettingsBlock(buffer, kFuelSettingsBlockSize); },
        [&] { fiscal->SetSettingsBlock(buffer, kFuelSettingsBlockSize); },
        [&] { fiscal->PrintTanks(); },
        [&] { fiscal->SetPumpFlags(0, 1); },
        [&] { fiscal->GetPumpFlags(0); },
        [&] { fiscal->SetTankFlags(0, 1); },
        [&] { fiscal->GetTankFlags(0); },
        [&] { fiscal->SetFuelFlags(0, 1); },
        [&] { fiscal->GetFuelFlags(0); },
        [&] { fiscal->TankReport(true, 1, 1, &date, &date); },
        [&] { fiscal->AutomatSale(0, 0, TQuantity(), TSumm(), 2, 0, 10); },
        [&] { fiscal->GetFuelCount(); },
        [&] { fiscal->GetTankCount(); },
        [&] { fiscal->GetPumpCount(); },
        [&] { fiscal->GetCount(); },
        [&] { fiscal->IsFuelSupported(); },
    };
    // The lambdas have no names, so a failure gives the position in the list, counted from 0.
    for (size_t i = 0; i < ops.size(); ++i) {
        try {
            ops[i]();
            ADD_FAILURE() << "operation " << i;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.what(), unsupported) << "operation " << i;
        }
    }
    EXPECT_TRUE(Log().empty()) << "no driver call";
    // ChangeTankQuantity asks the fuel model first; without one the tank is not found.
    EXPECT_THROW(fiscal->ChangeTankQuantity(1, 10), FuelFiscalException_TankNotFound);
}

TEST_F(FuelFiscal, TheFactoryMakesTheFuelAdapterAndRefusesFuelWithoutTheView) {
    // The fixture's own adapter and the current-device pointer go first, so what is seen below
    // comes from CreateFiscalDevice alone.
    fiscal.reset();
    SetCurrentFiscalDevice(nullptr);
    std::ofstream(dir / "Tapdesk.ini", std::ios::trunc) << "[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
    platform::IniFile ini((dir / "Tapdesk.ini").string());
    TFiscal* device = CreateFiscalDevice(ini);
    EXPECT_NE(dynamic_cast<TFuelFiscalExternal*>(device), nullptr);
    // The factory hands over a plain pointer, and the caller has to delete it.
    delete device;

    std::ofstream(dir / "Tapdesk.ini", std::ios::trunc) << "[Fiscal]\nDll=FiscalDrv-without-fuel.dll\nFuel=1\n";
    platform::IniFile shop((dir / "Tapdesk.ini").string());
    try {
        CreateFiscalDevice(shop);
        ADD_FAILURE();
    } catch (const platform::Exception& e) {
        // The refusal must name the setting to change, so the message is searched for it.
        EXPECT_NE(std::string(e.what()).find("[Fiscal] Fuel=1"), std::string::npos) << e.what();
    }
    // Null also shows that the first device, deleted above, is no longer registered as current.
    EXPECT_EQ(CurrentFiscalDevice(), nullptr) << "no half-made device stays";
}

// --- The receipt close at a fuel station ---

TEST_F(FuelFiscal, SoldFuelLeavesTheTankAndSettlesItsUnpaidFilling) {
    LoadedStation();
    // Slot 0 gets 20 litres from nozzle 1, slot 1 gets 5 litres from nozzle 2. The receipt pays
    // all of the first and 2 litres of the second, so slot 1 keeps 3.000, read as 3000.
    Filling("20.000", "29.18");
    Filling("5.000", "6.50", 2);
    ASSERT_TRUE(Pump1().ReserveOrder(1));
    FuelLine("20.000", 1, 0);
    FuelLine("2.000", 2, 1, false, "1.300");
    host->check.head->number.value = 41;
    Pay("40.00");
    fiscal->CloseCheck();

    EXPECT_EQ(Calls("AddFuelItem").size(), 2u);
    EXPECT_DOUBLE_EQ(Rest(1), 4980.0);
    // Only the sold 2 litres leave the tank. The 3 litres still unpaid stay in its stock until
    // they are paid.
    EXPECT_DOUBLE_EQ(Rest(2), 3998.0);
    EXPECT_TRUE(Pump1().Fillings().GetSlot(0)->IsEmpty()) << "the whole filling is paid";
    EXPECT_EQ(Pump1().Fillings().GetSlot(1)->GetDoneVolume().value, 3000) << "a part stays unpaid";
    EXPECT_EQ(Pump1().Status().CallStatus(), 0) << "the reservation ended with the receipt";
    EXPECT_TRUE(Pump1().ReserveOrder(2)) << "so the automat may reserve it";

    // The stock stays across a restart of the driver, and so do the records.
    fiscal.reset();
    Bind();
    EXPECT_DOUBLE_EQ(fiscal->GetTank(0).rest, 4980.0);
    EXPECT_DOUBLE_EQ(fiscal->GetTank(1).rest, 3998.0);
    // Station is not called again after the restart, so the name can only come from what the
    // driver stored.
    EXPECT_EQ(fiscal->GetFuel(0).name, "95");
    EXPECT_EQ(fiscal->GetPump(0).tankIndexes[1], 1);
    Load();
    EXPECT_EQ(Pump1().Fillings().GetSlot(1)->GetDoneVolume().value, 3000);
}

// A booking that fails after the driver closed the receipt is told, not
// raised: the payment flow would take the fiscalised receipt for unclosed.
TEST_F(FuelFiscal, ABookingThatFailsAfterTheCloseIsToldAndThePumpsStillGo) {
    LoadedStation();
    Filling("20.000", "29.18");
    ASSERT_TRUE(Pump1().ReserveOrder(1));
    FuelLine("20.000", 1, 0);
    Pay("30.00");
    // Set only after Filling, which writes its slot through the same driver call and would
    // otherwise fail before the close is reached.
    setenv("TILLANT_FISCALDRV_FAIL", "SetResumedFilling=9", 1);
    EXPECT_NO_THROW(fiscal->CloseCheck());
    unsetenv("TILLANT_FISCALDRV_FAIL");
    EXPECT_EQ(Calls("CloseCheck").size(), 1u);
    // The cashier sees one error dialog, and the log names the step that failed.
    EXPECT_EQ(dialogs->Count("error"), 1);
    EXPECT_NE(Read("Error.log").find("TFuelFiscalExternal::SettleFuelLines"), std::string::npos);
    EXPECT_EQ(Pump1().Status().CallStatus(), 0) << "the pumps are released all the same";
}

TEST_F(FuelFiscal, AReturnedFillingComesBackToTheTankAndBecomesAnUnpaidFilling) {
    LoadedStation();
    host->check.head->type = HeadReturn;
    // A number the driver will not give, so the comparison below proves that the reply replaced
    // it.
    host->check.head->number.value = 77;
    // A returned line starts without a slot. The close finds a free one, stores the litres there
    // and writes its index back to the line.
    TCheckItem* line = FuelLine("10.000", 1, -1);
    Pay("14.59");
    fiscal->CloseCheck();
    EXPECT_DOUBLE_EQ(Rest(1), 5010.0);
    ASSERT_EQ(line->fillingId, 0u) << "the line names the slot that holds its litres";
    const ResumedFillingRecord r = Pump1().Fillings().GetSlot(0)->Snapshot();
    EXPECT_EQ(r.DoneVolume(), 10000);
    EXPECT_NE(host->check.head->number.value, 77) << "the driver numbered the receipt";
    EXPECT_EQ(r.Tag(), host->check.head->number.value) << "the receipt's number is the tag";
    EXPECT_EQ(r.OrderedNozzle(), 0);
}

TEST_F(FuelFiscal, AnOrderLineBecomesThePumpsOrder) {
    LoadedStation();
    host->check.head->number.value = 12;
    FuelLine("30.000", 1, 0, true);
    Pay("43.77");
    fiscal->CloseCheck();
    ASSERT_TRUE(Pump1().Fillings().HasCurrentOrder());
    // The tag is compared with the number after the close, because the driver replaces the 12 set
    // above.
    EXPECT_EQ(Pump1().Fillings().GetOrderTag(), host->check.head->number.value);
    EXPECT_EQ(Pump1().Fillings().CurrentOrder()->GetOrderedVolume().value, 30000);
    EXPECT_FALSE(Pump1().IsCalling()) << "the nozzle is down: nothing more until it is lifted";

    // An order that finds its nozzle already lifted calls the pump and asks
    // the pump strip for its confirmation.
    Pump1().Fillings().ClearCurrentOrder();
    // Reports nozzle 1 as lifted, the state in which a new order has to call the pump at once.
    Pump1().Status().Update(PumpNozzleUp, 1, TQuantity(), TSumm());
    std::vector<int> confirmed;
    // The callback refers to the local vector, so it must not be called once this test has
    // returned.
    fiscal->ShowConfirm = [&](TPump& pump) { confirmed.push_back(pump.Number()); };
    // The first receipt's line has to go, or the second close would sell it again.
    host->check.items->Clear();
    host->check.pays->Clear();
    FuelLine("10.000", 1, 0, true);
    Pay("14.59");
    fiscal->CloseCheck();
    EXPECT_TRUE(Pump1().IsCalling());
    EXPECT_EQ(confirmed, std::vector<int>{1});
}

// Each refusal of the check, before anything reaches the driver.
TEST_F(FuelFiscal, TheFuelCheckRefusesWhatThePumpsAndTanksCannotHonour) {
    // With 30 litres in tank 1, fillings of 20 and 15 each fit alone, but their sum of 35 does
    // not. The first row thus fails only if the check adds up the lines of one tank.
    LoadedStation(30, 4000);
    struct Row {
        const char* name;
        std::function<void()> receipt;
        std::function<void(const std::exception&)> expect;
    };
    const std::vector<Row> rows = {
        {"two fillings of one tank above its rest",
         [&] {
             Filling("20.000", "29.18");
             Filling("15.000", "21.89");
             FuelLine("20.000", 1, 0);
             FuelLine("15.000", 1, 1);
         },
         Is<FuelFiscalException_LowFuel>()},
        {"a line without an unpaid slot", [&] { FuelLine("1.000", 1, -1); },
         Is<FuelFiscalException_ResumedNotFound>()},
        {"a pump the model does not have",
         [&] { FuelLine("1.000", 1, 0)->pump = 9; },
         Is<FuelFiscalException_PumpNotFound>()},
        {"a nozzle the pump does not have",
         [&] {
             // The filling exists in slot 0, so it is the nozzle and not an empty slot that gets
             // refused: pump 1 has nozzles 1 and 2 only.
             Filling("1.000", "1.46", 3);
             FuelLine("1.000", 3, 0);
         },
         Is<FuelFiscalException_PumpNozzleNotFound>()},
        {"more than the slot holds",
         [&] {
             Filling("1.000", "1.46");
             FuelLine("2.000", 1, 0);
         },
         Is<FuelException_UpdateResumedOverSale>()},
        {"an order below the pump's minimum", [&] { FuelLine("0.500", 1, 0, true); },
         Is<FuelException_OrderTooSmall>()},
        {"a returned line on a pump without a free slot",
         [&] {
             host->check.head->type = HeadReturn;
             // Four fillings take up all the slots of the pump, leaving none for the returned
             // litres.
             for (int i = 0; i < 4; ++i) Filling("1.000", "1.46");
             FuelLine("1.000", 1, -1);
         },
         Is<FuelFiscalException_NoFreeResumed>()},
        {"a returned line on a pump the model does not have",
         [&] {
             host->check.head->type = HeadReturn;
             FuelLine("1.000", 1, -1)->pump = 5;
         },
         Is<FuelFiscalException_PumpNotFound>()},
    };
    // The rows share one station, so each starts by undoing the last: lines, payments, the return
    // type and the four slots. Without the type being set back, a row placed after a return would
    // run as a return.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host->check.items->Clear();
        host->check.pays->Clear();
        host->check.head->type = HeadSale;
        for (int place = 0; place < 4; ++place) Pump1().Fillings().ClearSlot(place);
        ASSERT_TRUE(Pump1().ReserveOrder(1));
        row.receipt();
        Pay("100.00");
        // Comes after the receipt is built, because the fillings in it already write to the
        // driver.
        ClearLog();
        try {
            fiscal->CloseCheck();
            ADD_FAILURE() << "closed";
        } catch (const std::exception& e) {
            row.expect(e);
        }
        for (const char* op : {"OpenCheck", "AddFuelItem", "CloseCheck"}) EXPECT_TRUE(Calls(op).empty()) << op;
        // 5 is the call status of a reserved pump. A refused close leaves the reservation as it
        // was, so the loop has to release it before the next row can reserve again.
        EXPECT_EQ(Pump1().Status().CallStatus(), 5) << "the pump stays reserved";
        Pump1().ReleaseOrder(1);
    }
    // Their texts are the catalogue's.
    EXPECT_STREQ(FuelFiscalException_LowFuel().what(), MessageText("Exception_LowFuel").c_str());
    EXPECT_STREQ(FuelFiscalException_TankNotFound().what(), MessageText("Exception_TankNotFound").c_str());
}

TEST_F(FuelFiscal, AnOrderMustLeaveTheTankItsMinimumBesideAllUnpaidFillings) {
    LoadedStation(100, 4000);   // minimum bound 100... of a tank holding 100
    // Station sets a minimum of 100, which a tank holding 100 could not keep after any order. With
    // 10, the unpaid filling decides the outcome.
    fiscal->SetTank(0, "Tanks 95", 0, 10, 20000);
    // The model has to be loaded again to see the new minimum.
    model.reset();
    Load();
    Filling("65.000", "94.84");
    FuelLine("30.000", 1, 0, true);
    Pay("43.77");
    EXPECT_THROW(fiscal->ValidateFuelCheck(), FuelFiscalException_LowFuel) << "100 - 65 - 30 is below 10";
    // Removes the 65 litres first, otherwise the 55 would be added to them. The rest after the
    // order is 5 litres in the first case and 15 in the second.
    Pump1().Fillings().ClearSlot(0);
    Filling("55.000", "80.25");
    EXPECT_NO_THROW(fiscal->ValidateFuelCheck()) << "100 - 55 - 30 reaches 10";
}

TEST_F(FuelFiscal, ChangeTankQuantityNeedsTheTankInTheModelBeforeAnyDriverCall) {
    LoadedStation();
    EXPECT_THROW(fiscal->ChangeTankQuantity(3, 100), FuelFiscalException_TankNotFound);
    EXPECT_TRUE(Calls("ChangeTankQuantity").empty());
    fiscal->ChangeTankQuantity(1, 1000);
    EXPECT_DOUBLE_EQ(Rest(1), 6000.0);
    // The refilled figure sums the additions of the shift: 5000 from LoadedStation and 1000 here.
    EXPECT_DOUBLE_EQ(static_cast<double>(FindTankByNumber(model->Tanks(), 1)->GetRefilled().AsFloat()), 6000.0);
}

TEST_F(FuelFiscal, AZReportMakesTheModelReadItsTanksAgain) {
    LoadedStation();
    TTank* tank = FindTankByNumber(model->Tanks(), 1);
    EXPECT_DOUBLE_EQ(Rest(1), 5000.0);
    // Called for its side effect: it clears the change mark left by loading and filling, so a mark
    // seen after the Z report was made by that report.
    tank->TakeChanged();
    fiscal->ZReport();
    EXPECT_TRUE(tank->TakeChanged()) << "the tank screens redraw";
    EXPECT_DOUBLE_EQ(static_cast<double>(tank->GetRefilled().AsFloat()), 0.0) << "the new shift's figure";
}

// --- The stand-in's fault switches ---

TEST_F(FuelFiscal, TheStandInCanRunATankDryAndFillItsSlotTable) {
    LoadedStation();
    setenv("TILLANT_FISCALDRV_DRY", "1", 1);
    // The switch makes the device report an empty tank although 5000 litres were put in.
    EXPECT_DOUBLE_EQ(fiscal->GetTank(0).rest, 0.0);
    Filling("5.000", "7.30");
    FuelLine("5.000", 1, 0);
    Pay("7.30");
    EXPECT_THROW(fiscal->CloseCheck(), FuelFiscalException_LowFuel) << "the model reads the dry tank";
    // Without the model's check the device itself refuses the line.
    model.reset();
    // With no model loaded the close goes on to the driver, whose own check answers 25.
    try {
        fiscal->CloseCheck();
        ADD_FAILURE();
    } catch (const FiscalDriverError& e) {
        EXPECT_EQ(e.Code(), 25);
    }
    unsetenv("TILLANT_FISCALDRV_DRY");
    // The refusal came while the driver was taking the receipt, so that receipt is cancelled
    // before work goes on.
    fiscal->CancelCheck();
    Load();

    setenv("TILLANT_FISCALDRV_SLOTS", "full", 1);
    // Storing the filling fails in the driver, and the error passes out through AddFilling to the
    // caller.
    EXPECT_THROW(Filling("1.000", "1.46"), FiscalDriverError);
}

// --- A program killed in the middle of a receipt's close ---

// The close runs in a child of the test, killed at a moment the driver's own
// files show: inside the driver's close before it began (its call in the
// log, its answer late), or with its changes written down and not yet made
// (its commit). Then the driver and the model start again on the same
// folder, as the program would: the device, the tanks, the paper and the
// pumps agree - nothing happened, or the receipt was closed once and each of
// its fuel lines settled once.
class KilledClose : public FuelFiscal {
protected:
    // The child gets a copy of the whole fixture and runs the close, while the parent waits for
    // moment on the shared files, kills it and restarts on the same folder. The ASSERT lines leave
    // only this helper: the test body goes on after a failure here.
    void KillIn(const char* late, const std::function<bool()>& moment) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Set in the child only, so the parent's restart below runs without the delay.
            setenv("TILLANT_FISCALDRV_LATE", late, 1);
            try {
                fiscal->CloseCheck();
            } catch (...) {
            }
            // _exit skips destructors and the test framework's end, which in the child would act
            // on the parent's folder. It is reached only if the close ended before the kill, and
            // then the status is an exit and not a signal.
            _exit(3);
        }
        FileWatch watch({dir.string()});
        watch.Until(moment);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "killed, not ended: " << status;
        // The parent's objects still hold the state from before the fork. They are dropped unused,
        // so the results come from the files alone.
        model.reset();
        fiscal.reset();
        Bind();
        Load();
    }
    std::function<bool()> Committing() {
        return [this] { return fs::exists(dir / "fiscaldrv.commit"); };
    }
    std::function<bool()> InsideClose() {
        return [this] {
            const std::string log = Read("fiscaldrv.calls");
            // The driver writes a call first and its answer later on the same line. The text after
            // the last line break is thus a call in progress, and one that starts with CloseCheck
            // without an arrow is still inside the close.
            const std::string last = log.substr(log.rfind('\n') == std::string::npos ? 0 : log.rfind('\n') + 1);
            return last.rfind("CloseCheck ", 0) == 0 && last.find(" -> ") == std::string::npos;
        };
    }
    int OnPaper() {
        // The added line break lets a total on the very first line count too, since the search
        // wants KOPA at the start of a line. One total stands for one printed receipt.
        const std::string paper = "\n" + Read("fiscaldrv.paper");
        int n = 0;
        for (size_t at = paper.find("\nKOPA "); at != std::string::npos; at = paper.find("\nKOPA ", at + 1)) ++n;
        return n;
    }
    // Throws if the folder does not exist, so it is asked only after Load has created it.
    bool NothingKept() { return fs::is_empty(dir / "keep"); }
    void SellTheFilling() {
        LoadedStation();
        Filling("20.000", "29.18");
        FuelLine("20.000", 1, 0);
        Pay("30.00");
    }
};

TEST_F(KilledClose, AfterTheDevicesCommitTheFillingIsSoldOnce) {
    SellTheFilling();
    // The delay falls after the changes are written down and before they are made. The restart
    // therefore has to finish the close and then settle the filling, each exactly once.
    KillIn("CloseCheck.commit=60000", Committing());
    EXPECT_EQ(fiscal->GetCheckCount(), 1) << "the device closed the receipt";
    EXPECT_EQ(OnPaper(), 1) << "and printed it once";
    EXPECT_DOUBLE_EQ(fiscal->GetTank(0).rest, 4980.0) << "its litres left the tank once";
    EXPECT_TRUE(Pump1().Fillings().GetSlot(0)->IsEmpty()) << "the sold filling no longer waits to be sold again";
    EXPECT_TRUE(NothingKept());
}

TEST_F(KilledClose, BeforeTheDeviceBeganNothingIsSettled) {
    SellTheFilling();
    // Without the commit suffix the delay comes before the driver has begun, so the restart has to
    // leave the stock, the paper and the filling as they were.
    KillIn("CloseCheck=60000", InsideClose());
    EXPECT_EQ(fiscal->GetCheckCount(), 0);
    EXPECT_EQ(OnPaper(), 0);
    EXPECT_DOUBLE_EQ(fiscal->GetTank(0).rest, 5000.0);
    EXPECT_EQ(Pump1().Fillings().GetSlot(0)->GetDoneVolume().value, 20000) << "still waiting to be sold";
    EXPECT_TRUE(NothingKept());
}

TEST_F(KilledClose, APrepaidDoseClosedOnTheDeviceIsPlacedOnItsPump) {
    LoadedStation();
    FuelLine("30.000", 1, 0, true);
    Pay("43.77");
    KillIn("CloseCheck.commit=60000", Committing());
    EXPECT_EQ(fiscal->GetCheckCount(), 1);
    ASSERT_TRUE(Pump1().Fillings().HasCurrentOrder()) << "the customer paid for fuel the pump will pour";
    EXPECT_EQ(Pump1().Fillings().CurrentOrder()->GetOrderedVolume().value, 30000);
    // The closed receipt has the number before the next one, as only one was closed.
    EXPECT_EQ(Pump1().Fillings().GetOrderTag(), fiscal->GetNextCheckNumber() - 1) << "tagged with its receipt";
    // The prepaid 30 litres leave the tank at the close, before the pump has poured them: 5000 -
    // 30.
    EXPECT_DOUBLE_EQ(fiscal->GetTank(0).rest, 4970.0);
    EXPECT_TRUE(NothingKept());
    // A second start finds nothing more to do.
    model.reset();
    // Loads once more without a new adapter: the order must still be there with the same 30
    // litres, neither lost nor doubled.
    Load();
    EXPECT_EQ(Pump1().Fillings().CurrentOrder()->GetOrderedVolume().value, 30000);
}

}  // namespace
