// A driver's card at the automat and the sale that follows, in the program at
// a fuel station: the real controller with its link, credit check (over the
// stand-in credit library and the local customer tables), price policy, sale
// journal and the fuel adapter over the stand-in driver. The pump controller's
// and the automat's frames are handed to the program's link as its receiver
// would hand them.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/tables/automat.h"
#include "fuel/automat/automat_booking.h"
#include "fuel/link/automat_command.h"
#include "fuel/automat/automat_sale.h"
#include "fuel/link/fuel_controller.h"
#include "fuel/link/pump_command.h"
#include "fuel/model/bcd.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/kept_file.h"
#include "links/credit/credit_module.h"
#include "links/credit/global_credit.h"
#include "tests/controller/state/program_rig.h"
#include "tests/support/file_watch.h"

using namespace FuelSubsystem;
using platform::Variant;
using Bytes = std::vector<uint8_t>;

namespace {

const char* kPinDigest1234 = "cRDtpNCeBiql5KOQsKVyrA0sAiA=";

void Write(const std::string& folder, const char* name, const demo::TRows& rows) {
    const TTableLayout* layout = FindImportLayout(name);
    ASSERT_NE(layout, nullptr) << name;
    demo::WriteTable(folder, *layout, rows);
}

struct Customer {
    int active = 1;                 // cred_active: the card
    double dayTurnover = 2;
    int subActive = 1;              // Active: the client
    int policy = 0;
};

// Card 3003 (customer 30, sub-client 31) and card tcp in the local tables.
void WriteCustomers(const std::string& data, const Customer& c) {
    auto sub = [&](int id, const char* code, const char* card) {
        return demo::TRow{{"Id", Variant(id)},           {"Idclient", Variant(30)},
                          {"Code", Variant(code)},       {"intcard", Variant(card)},
                          {"Active", Variant(c.subActive)}, {"Payments", Variant(16)},
                          {"Limit_check", Variant(50.0)}, {"Limit_day", Variant(100.0)},
                          {"Limit_month", Variant(500.0)}, {"Price_policy", Variant(c.policy)},
                          {"Price_policy_c", Variant(0)}, {"Pincode", Variant(kPinDigest1234)},
                          {"Note", Variant("Automats")}, {"idcard", Variant(3003)},
                          {"numbercard", Variant(3003)}};
    };
    Write(data, "Subclients.dbf", {sub(31, "3003", "3003"), sub(32, "3004", "tcp")});
    Write(data, "Customer.dbf",
          {{{"id", Variant("30")},
            {"code", Variant("300")},
            {"name", Variant("Auto Parks")},
            {"addr", Variant("Ostas iela 1")},
            {"reg_num", Variant("LV300")},
            {"cred_active", Variant(c.active)},
            {"credrest", Variant(200.0)},
            {"dayturnover", Variant(c.dayTurnover)},
            {"monthturnover", Variant(10.0)}}});
}

// Policy 5 forbids fuel 95 (goods 11).
void WritePolicy(const std::string& data) {
    Write(data, "politics.dbf", {{{"id_policy", Variant(5)}, {"policyname", Variant("Bez 95")}, {"p_activity", Variant(1)}}});
    Write(data, "politems.dbf", {{{"id_policy", Variant(5)}, {"id_rule", Variant(50)}}});
    Write(data, "rules.dbf", {{{"id_rule", Variant(50)},
                               {"rulename", Variant("R")},
                               {"r_activity", Variant(1)},
                               {"rsale_flag", Variant(0)}}});
    Write(data, "rulesitems.dbf", {{{"id_rule", Variant(50)}, {"id_code", Variant(11)}, {"id_group", Variant(0)}}});
}

// The card request of answer 48: pump, tank, card kind, card, optional sum, PIN.
Bytes CardRequest(int pump, int tank, int kind, const std::string& card, const std::string& pin,
                  const char* sum = nullptr) {
    // Code, local channel 4 (station channel 5), error bits, state 3.
    Bytes b{AutomatCodeState, 4, 0x00, 0x03, static_cast<uint8_t>(pump), static_cast<uint8_t>(tank),
            static_cast<uint8_t>(kind)};
    b.insert(b.end(), card.begin(), card.end());
    b.push_back(0x1C);
    if (sum) {
        TSumm s;
        s.SetText(sum);
        uint8_t bcd[4];
        PackBcd(s, bcd, 4, 2);
        b.insert(b.end(), bcd, bcd + 4);
    }
    b.insert(b.end(), pin.begin(), pin.end());
    return b;
}

// The pump controller's filling status of pump 1 (channel 1): state, nozzle
// index, sum and volume.
Bytes PumpStatus(int state, int nozzleIndex, const char* sum, const char* litres) {
    Bytes b{PumpCodePoll, 0, static_cast<uint8_t>(state), static_cast<uint8_t>(nozzleIndex)};
    TSumm s;
    s.SetText(sum);
    TQuantity q;
    q.SetText(litres);
    uint8_t bcd[8];
    PackBcd(s, bcd, 4, 2);
    PackBcd(q, bcd + 4, 4, 3);
    b.insert(b.end(), bcd, bcd + 8);
    return b;
}

class AutomatProgram : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<ProgramRig>(ProgramRig::With([](ProgramRig::Options& o) {
            o.builtInFiscal = true;
            o.general = "[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
            o.extraIni = "[Credit]\nClientsActive=1\n";
        }));
        const std::string setUp = std::string(TILLANT_BIN_DIR) + "/tillant-demo-data --station-driver " +
                                  TILLANT_BIN_DIR + "/libFiscalDrv.so " + rig->dir.Path() + " >/dev/null";
        ASSERT_EQ(std::system(setUp.c_str()), 0);
        data = rig->dir.File("Data");
        Write(data, "Code.dbf", {Goods(1, "1001", "Maize", 0.85, 0), Goods(11, "9501", "Degviela 95", 1.659, 5),
                                 Goods(12, "9801", "Degviela 98", 1.759, 5), Goods(13, "9901", "Degviela DD", 1.599, 5)});
        WriteCustomers(data, Customer{});
        WritePolicy(data);
        {
            TZirAutomat table;
            const TTableLayout layout{"Automats.dbf", table.GetFieldDefs(), table.GetFieldDefCount()};
            demo::WriteTable(data, layout,
                             {{{"Number", Variant(1)}, {"Name", Variant("Automats 1")}, {"Active", Variant(1)},
                               {"Channel", Variant(5)}, {"Spec", Variant(0x0F)}, {"Check", Variant(41)},
                               {"Znum", Variant(1)}}});
        }
        setenv("TILLANT_FISCALDRV_DIR", rig->dir.Path().c_str(), 1);
        unsetenv("TILLANT_CREDIT_DELAY_MS");
        rig->Start();
        Attach();
    }
    // The program's model, link, automat 1 and pump 1, with the pump
    // controller reporting pump 1 idle (unless told not to).
    void Attach(bool idle = true) {
        TState& s = rig->S();
        ASSERT_TRUE(s.HasFuelSubsystem());
        model = s.FuelSubsystem.get();
        link = dynamic_cast<TFuelController*>(model->Link());
        ASSERT_NE(link, nullptr);
        automat = FindAutomatByNumber(model->Automats(), 1);
        ASSERT_NE(automat, nullptr);
        pump = FindPumpByNumber(model->Pumps(), 1);
        ASSERT_NE(pump, nullptr);
        if (!idle) return;
        Frame(PumpStatus(1, 0, "0.00", "0.000"));
        ASSERT_EQ(pump->Status().State(), PumpIdle);
    }
    // The program started again on the same folder.
    void Restart() {
        rig->form.reset();
        rig->Start();
        Attach();
    }
    void TearDown() override {
        SetKeptSeam(nullptr);
        rig.reset();
        unsetenv("TILLANT_FISCALDRV_DIR");
        unsetenv("TILLANT_CREDIT_DELAY_MS");
        unsetenv("TILLANT_FISCALDRV_FAIL");
        unsetenv("TILLANT_FISCALDRV_LATE");
    }
    int ErrorLines(const std::string& source) {
        const std::string log = rig->Read("Error.log");
        int n = 0;
        for (size_t at = log.find(source); at != std::string::npos; at = log.find(source, at + 1)) ++n;
        return n;
    }
    int JournalSales() {
        int n = 0;
        for (int op : rig->JournalOperations()) n += op == 1;
        return n;
    }
    std::vector<std::string> KeptInData() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(data))
            if (e.path().extension() == ".rec") out.push_back(e.path().filename().string());
        return out;
    }
    static demo::TRow Goods(int id, const char* code, const char* name, double price, int type) {
        return {{"id", Variant(id)},        {"code", Variant(code)},   {"name", Variant(name)},
                {"check_name", Variant(name)}, {"price_sale", Variant(price)}, {"tax", Variant(1)},
                {"tax_pcnt", Variant(21.0)}, {"type", Variant(type)}};
    }
    void Frame(const Bytes& frame) { link->HandleFrame(1, frame.data(), static_cast<int>(frame.size())); }
    TPumpAutomatCommand& Slot() {
        TFuelLockGuard guard;
        return link->AutomatCommand(*automat);
    }
    // The automat's answer to the card request: the byte of command 49.
    int Ask(const Bytes& request) {
        Slot().Complete(AutomatResultAnswered);   // the slot free, as after the last answer went out
        Frame(request);
        TFuelLockGuard guard;
        TPumpAutomatCommand& slot = Slot();
        if (slot.Code() != AutomatCodeAuthResult || slot.Length() != 1) return -1;
        return slot.Data()[0];
    }
    std::string DriverFile(const char* name) { return rig->Read(name); }
    int AutomatSalesOnDevice() {
        std::istringstream in(DriverFile("fiscaldrv.fuel"));
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("automat ", 0) == 0) ++n;
        return n;
    }
    struct JournalRow {
        int automat, number, sended, pump, fuel, type, payType;
        double quantity, summ;
    };
    std::vector<JournalRow> AutomatJournal() {
        TFuelLockGuard guard;
        std::vector<JournalRow> rows;
        TZirAutomatJournal& t = *model->AutomatJournalTable;
        t.OpenIfExists();
        t.ForEachRecord(
            [&](void*, void*) {
                auto i = [&](const char* f) { return t.GetFieldValue(f).AsInteger(); };
                auto d = [&](const char* f) { return static_cast<double>(t.GetFieldValue(f).AsFloat()); };
                if (i("ZNumber") == 0)
                    rows.push_back({i("Automat"), i("Number"), i("Sended"), i("Pump"), i("Fuel"), i("Type"),
                                    i("PayType"), d("Quantity"), d("Summ")});
                return true;
            },
            nullptr, nullptr);
        t.Close();
        return rows;
    }

    std::unique_ptr<ProgramRig> rig;
    std::string data;
    TFuelSubsystem* model = nullptr;
    TFuelController* link = nullptr;
    TPumpAutomat* automat = nullptr;
    TPump* pump = nullptr;
};

TEST_F(AutomatProgram, CardRequestsGetTheirAnswerCodes) {
    struct Row {
        const char* what;
        std::string card, pin;
        Customer local;
        int serverDelayMs;
        int expected;
    };
    // Server answers first; the late server and the unreachable one last,
    // since the unreachable one leaves the check offline.
    const std::vector<Row> rows = {
        {"a good card", "3003", "1234", {}, 0, 0},
        {"a wrong PIN", "3003", "9999", {}, 0, 2},
        {"a card the server blocks", "2002", "1234", {}, 0, 9},
        {"a card not active", "3003", "1234", {0, 2, 1, 0}, 0, 5},
        {"a client not active", "3003", "1234", {1, 2, 0, 0}, 0, 8},
        {"a late server: the local tables, good", "3003", "1234", {}, 1500, 0},
        {"a late server: the day limit used up", "3003", "1234", {1, 100, 1, 0}, 1500, 20},
        {"a late server: the price policy refuses 95", "3003", "1234", {1, 2, 1, 5}, 1500, 10},
        {"no server at all: the local tables", "tcp", "1234", {}, 0, 0},
    };
    rig->S().CreditModule->AnswerLimitMs = 100;
    for (const Row& row : rows) {
        {
            // Each row on its own: the order of the row before leaves the pump.
            TFuelLockGuard guard;
            pump->Fillings().DropAutomatOrder();
        }
        WriteCustomers(data, row.local);
        if (row.serverDelayMs)
            setenv("TILLANT_CREDIT_DELAY_MS", std::to_string(row.serverDelayMs).c_str(), 1);
        else
            unsetenv("TILLANT_CREDIT_DELAY_MS");
        EXPECT_EQ(Ask(CardRequest(1, 1, 0, row.card, row.pin)), row.expected) << row.what;
        if (row.expected == 0) {
            TFuelLockGuard guard;
            ASSERT_TRUE(pump->Fillings().HasAutomatOrder()) << row.what;
            EXPECT_FALSE(pump->IsOrderReserved()) << row.what;
        }
    }
    // The card and the PIN never reached the error log.
    const std::string errors = rig->Read("Error.log");
    EXPECT_EQ(errors.find("3003"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("1234"), std::string::npos) << errors;
}

TEST_F(AutomatProgram, AGoodCardGetsTheQuantityItsLimitsAllow) {
    ASSERT_EQ(Ask(CardRequest(1, 1, 0, "3003", "1234")), 0);
    TFuelLockGuard guard;
    const tagAutomatOrderItemData d = pump->Fillings().AutomatOrder()->Data();
    // Remaining 200.00, day 100 - 2, month 500 - 10, receipt 50: 50.00 at
    // 1.659 buys 30.138 l, under the pump's maximum and the tank's rest.
    EXPECT_EQ(d.credit, 5000);
    EXPECT_EQ(d.litr, 30138);
    EXPECT_EQ(d.summ, 5000);
    EXPECT_EQ(d.nozzle & 0x0F, 1);
    EXPECT_EQ(d.automat, 1);
    EXPECT_EQ(d.code, 300);
    EXPECT_EQ(d.subcode, 3003);
    EXPECT_EQ(d.card, "") << "a credit card's order keeps no card text";
}

TEST_F(AutomatProgram, RequestsTheCheckRefusesBeforeTheCard) {
    EXPECT_EQ(Ask(CardRequest(5, 1, 0, "3003", "1234")), 11) << "no pump 5";
    EXPECT_EQ(Ask(CardRequest(1, 1, 7, "3003", "1234")), 18) << "card kind 7";
    EXPECT_EQ(Ask(CardRequest(1, 9, 0, "3003", "1234")), 14) << "no tank 9";
    // A local card: the sum asked for is its limit; tank 1 keeps its 500 l minimum.
    EXPECT_EQ(Ask(CardRequest(1, 1, 1, "LOCAL-CARD-000000000001", "0000", "20.00")), 0);
    {
        TFuelLockGuard guard;
        const tagAutomatOrderItemData d = pump->Fillings().AutomatOrder()->Data();
        EXPECT_EQ(d.litr, 12055);   // 20.00 / 1.659
        EXPECT_EQ(d.card, "LOCAL-CARD-000000000001");
        EXPECT_EQ(d.code, CharCodeSum("LOCAL-CARD-"));
        pump->Fillings().DropAutomatOrder();
    }
    automat->Active = 0;
    EXPECT_EQ(Ask(CardRequest(1, 1, 0, "3003", "1234")), 16) << "automat not active";
}

TEST_F(AutomatProgram, TheFillingIsBookedOnceAndSentToTheAutomat) {
    ASSERT_EQ(Ask(CardRequest(1, 1, 0, "3003", "1234")), 0);
    // The driver pours 15.00 l; the controller reports the end twice.
    Frame(PumpStatus(5, 0, "24.89", "15.000"));
    Frame(PumpStatus(5, 0, "24.89", "15.000"));
    {
        TFuelLockGuard guard;
        EXPECT_FALSE(pump->Fillings().HasAutomatOrder());
        EXPECT_EQ(pump->Fillings().UsedCount(), 0) << "an automat sale is never an unpaid filling";
    }
    const std::vector<JournalRow> rows = AutomatJournal();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].automat, 1);
    EXPECT_EQ(rows[0].number, 41) << "the automat's own receipt counter";
    EXPECT_EQ(rows[0].pump, 1);
    EXPECT_EQ(rows[0].fuel, 1);
    EXPECT_DOUBLE_EQ(rows[0].quantity, 15.0);
    EXPECT_DOUBLE_EQ(rows[0].summ, 24.89);
    EXPECT_EQ(rows[0].payType, 4);
    EXPECT_EQ(rows[0].type, 0);
    EXPECT_EQ(AutomatSalesOnDevice(), 1);

    // The link sends the row to the automat; its acknowledgement, twice,
    // marks it once.
    {
        TFuelLockGuard guard;
        Slot().Complete(AutomatResultAnswered);
        ASSERT_TRUE(Slot().SendJournalRecord());
        EXPECT_EQ(Slot().Code(), AutomatCodeSale);
    }
    const Bytes ack{AutomatCodeSale, 4, 41, 0, 0, 0};
    Frame(ack);
    Frame(ack);
    ASSERT_EQ(AutomatJournal().size(), 1u);
    EXPECT_EQ(AutomatJournal()[0].sended, 1);
    EXPECT_EQ(AutomatSalesOnDevice(), 1);
}

// The pump poured 15 l at the price it was authorised at (24.89); the price
// changed before the filling ended. The sale is booked at the pump's sum.
TEST_F(AutomatProgram, TheSaleIsBookedAtThePumpsSumWhateverTheFuelCostsNow) {
    ASSERT_EQ(Ask(CardRequest(1, 1, 0, "3003", "1234")), 0);
    {
        TFuelLockGuard guard;
        TFuelPrice price;
        price.SetText("1.759");
        FindFuelByNumber(model->Fuels(), 1)->SetPrice(price);
    }
    Frame(PumpStatus(5, 0, "24.89", "15.000"));
    const std::vector<JournalRow> rows = AutomatJournal();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].quantity, 15.0);
    EXPECT_DOUBLE_EQ(rows[0].summ, 24.89);
    const std::string fuel = DriverFile("fiscaldrv.fuel");
    const size_t sale = fuel.find("\nautomat ");
    ASSERT_NE(sale, std::string::npos);
    std::istringstream words(fuel.substr(sale + 1));
    std::string word;
    double litres = 0, sum = 0;
    words >> word >> word >> word >> litres >> sum;
    EXPECT_DOUBLE_EQ(litres, 15.0);
    EXPECT_DOUBLE_EQ(sum, 24.89) << "the device registered the pump's sum";
}

// A booking that fails is taken up again at the next report of the filling,
// from where it stopped: the device registers the sale once, each journal
// holds it once, and the failure is told once, not at every report.
TEST_F(AutomatProgram, AFailedBookingIsToldOnceAndNeverRegisteredTwice) {
    struct Row {
        const char* name;
        std::function<void()> fail, mend;
        int salesWhileFailing, receiptsWhileFailing;
    };
    const std::string journal = data + "/AutomatJournal.dbf";
    const Row rows[] = {
        {"the device refuses the sale", [] { setenv("TILLANT_FISCALDRV_FAIL", "AutomatSale=12", 1); },
         [] { unsetenv("TILLANT_FISCALDRV_FAIL"); }, 0, 0},
        {"the automat journal cannot be written",
         [&] {
             std::filesystem::rename(journal, journal + ".aside");
             std::filesystem::create_directory(journal);
         },
         [&] {
             std::filesystem::remove(journal);
             std::filesystem::rename(journal + ".aside", journal);
         },
         1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        const int salesBefore = AutomatSalesOnDevice(), receiptsBefore = JournalSales();
        const size_t rowsBefore = AutomatJournal().size();
        const int errorsBefore = ErrorLines("CompleteAutomatOrder");
        ASSERT_EQ(Ask(CardRequest(1, 1, 0, "3003", "1234")), 0);
        row.fail();
        for (int i = 0; i < 5; ++i) Frame(PumpStatus(5, 0, "16.59", "10.000"));
        EXPECT_EQ(AutomatSalesOnDevice(), salesBefore + row.salesWhileFailing);
        EXPECT_EQ(JournalSales(), receiptsBefore + row.receiptsWhileFailing);
        EXPECT_EQ(ErrorLines("CompleteAutomatOrder"), errorsBefore + 1) << "told once";
        {
            TFuelLockGuard guard;
            EXPECT_TRUE(pump->Fillings().HasAutomatOrder()) << "the order waits for its booking";
        }
        row.mend();
        Frame(PumpStatus(5, 0, "16.59", "10.000"));
        Frame(PumpStatus(1, 0, "0.00", "0.000"));
        EXPECT_EQ(AutomatSalesOnDevice(), salesBefore + 1) << "registered once";
        EXPECT_EQ(JournalSales(), receiptsBefore + 1);
        EXPECT_EQ(AutomatJournal().size(), rowsBefore + 1);
        TFuelLockGuard guard;
        EXPECT_FALSE(pump->Fillings().HasAutomatOrder());
        EXPECT_EQ(pump->Fillings().UsedCount(), 0);
    }
    EXPECT_TRUE(KeptInData().empty());
}

// A goods row whose tax group the device lacks makes no receipt: the
// booking stops before the device is asked, and is told once.
TEST_F(AutomatProgram, ASaleWhoseReceiptCannotBeMadeNeverReachesTheDevice) {
    // The goods row names tax group 9.
    demo::TRow row = Goods(11, "9501", "Degviela 95", 1.659, 5);
    row["tax"] = Variant(9);
    Write(data, "Code.dbf", {row});
    Restart();
    ASSERT_EQ(Ask(CardRequest(1, 1, 0, "3003", "1234")), 0);
    for (int i = 0; i < 5; ++i) Frame(PumpStatus(5, 0, "24.89", "15.000"));
    EXPECT_EQ(AutomatSalesOnDevice(), 0);
    EXPECT_EQ(JournalSales(), 0);
    EXPECT_TRUE(AutomatJournal().empty());
    EXPECT_EQ(ErrorLines("CompleteAutomatOrder"), 1);
}

// The program killed at each step of a booking (a child of the test stops
// there), started again on the same folder and device: the pump controller
// still reports the filling, and the sale is registered once, in each
// journal once, and never becomes an unpaid filling.
TEST_F(AutomatProgram, AKilledBookingIsFinishedOnceAtTheNextStart) {
    struct Cut {
        const char* name;
        const char* seam;   // the kept file's step the child stops at, its n-th time
        int n;
        const char* late;   // or the driver holds the sale there, and the child is killed
    };
    const Cut cuts[] = {
        {"the sale sent, the device not yet at it", "AutomatSale_1.rec written", 2, nullptr},
        {"the device took the sale, its answer not seen", nullptr, 0, "AutomatSale.commit=60000"},
        {"registered, the journals not yet written", "AutomatSale_1.rec written", 3, nullptr},
        {"booked, the filling taken, its order not yet dropped", "Filling_1.rec written", 1, nullptr},
    };
    constexpr int kStopped = 9;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const int salesBefore = AutomatSalesOnDevice(), receiptsBefore = JournalSales();
        const size_t rowsBefore = AutomatJournal().size();
        rig->form.reset();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rig->Start();
            Attach();
            if (Ask(CardRequest(1, 1, 0, "3003", "1234")) != 0) _exit(2);
            if (cut.late) setenv("TILLANT_FISCALDRV_LATE", cut.late, 1);
            if (cut.seam) {
                auto seen = std::make_shared<int>(0);
                const std::string step = cut.seam;
                const int n = cut.n;
                SetKeptSeam([step, n, seen](const std::string& at) {
                    if (at == step && ++*seen == n) _exit(kStopped);
                });
            }
            Frame(PumpStatus(5, 0, "24.89", "15.000"));
            _exit(1);
        }
        if (cut.late) {
            FileWatch watch({rig->dir.Path()});
            watch.Until([&] { return std::filesystem::exists(rig->dir.File("fiscaldrv.commit")); });
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (cut.late)
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
        else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kStopped) << status;

        rig->Start();
        Attach(false);   // the pump controller still reports the finished filling
        Frame(PumpStatus(5, 0, "24.89", "15.000"));
        Frame(PumpStatus(5, 0, "24.89", "15.000"));
        Frame(PumpStatus(1, 0, "0.00", "0.000"));
        EXPECT_EQ(AutomatSalesOnDevice(), salesBefore + 1) << "registered once";
        EXPECT_EQ(JournalSales(), receiptsBefore + 1);
        EXPECT_EQ(AutomatJournal().size(), rowsBefore + 1);
        {
            TFuelLockGuard guard;
            EXPECT_FALSE(pump->Fillings().HasAutomatOrder());
            EXPECT_EQ(pump->Fillings().UsedCount(), 0) << "an automat sale is never an unpaid filling";
        }
        EXPECT_TRUE(KeptInData().empty());
    }
}

// A kept booking reads back as it was written, texts and the exact date
// included, and a text cut anywhere is no booking.
TEST(AutomatBookingText, ReadsBackWholeAndRefusesWhatIsCut) {
    TAutomatBooking b;
    b.pump = 3;
    b.stage = TAutomatBooking::Sending;
    b.pumpIndex = 2;
    b.nozzleIndex = 1;
    b.quantity.value = 15000;
    b.sum = TSumm::OfValue(2489);
    b.discount = TSumm::OfValue(12);
    b.payKind = 10;
    b.tank = 2;
    b.restBefore.value = 11985000;
    b.receipt.head.Set("CheckGuid", Variant("{1-2}"));
    b.receipt.head.Set("Summ", Variant(24.77));
    b.row.automat = 1;
    b.row.number = 41;
    b.row.price.value = 1659;
    b.row.date = 45500.123456789;
    b.row.card = "3003";
    b.row.clientName = std::string("Auto ") + '\xD0' + "arks ";
    const std::string text = b.Serialize();
    const TAutomatBooking back = TAutomatBooking::Parse(text);
    EXPECT_EQ(back.Serialize(), text);
    EXPECT_EQ(back.stage, TAutomatBooking::Sending);
    EXPECT_EQ(back.restBefore.value, 11985000);
    EXPECT_EQ(back.row.date, 45500.123456789);
    EXPECT_EQ(back.row.clientName, b.row.clientName);
    EXPECT_EQ(back.receipt.Guid(), "{1-2}");
    for (size_t cut : {text.size() - 2, text.size() - 9, text.size() / 2, size_t(5)})
        EXPECT_ANY_THROW(TAutomatBooking::Parse(text.substr(0, cut))) << cut;
}

}  // namespace
