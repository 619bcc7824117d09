// A finished filling while the program stops at each step of taking it
// (the store, the release of a met order, the close at the device), started
// again on the same device, pump controller and keep folder: the filling is
// stored once and only closed at the pump, never stored a second time.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fuel/link/taken_filling.h"
#include "fuel/model/kept_file.h"
#include "tests/fuel/link/link_fixture.h"

using namespace FuelSubsystem;

namespace {

// The program stopped at a step of a kept file (a seam of kept_file.h).
struct SeamStop {};

class TakenFillingTest : public LinkFixture {
public:
    // Stops the program when the kept file's step comes the n-th time.
    void StopAtKept(const std::string& step, int n = 1) {
        auto seen = std::make_shared<int>(0);
        SetKeptSeam([this, step, n, seen](const std::string& at) {
            if (stopped || at != step || ++*seen != n) return;
            stopped = true;
            throw SeamStop{};
        });
    }
    // Stops the program in a call of the device, before it does anything or
    // once it is done.
    void StopBeforeDevice(const std::string& op) {
        fiscal.StopBefore.insert(op);
        atDevice = true;
    }
    void StopAfterDevice(const std::string& op) {
        fiscal.StopAfter.insert(op);
        atDevice = true;
    }

protected:
    void SetUp() override {
        LinkFixture::SetUp();
        Station();
        for (int i = 0; i < 2; ++i) {
            fiscal.Pumps[i].selector = 0;
            fiscal.Pumps[i].maximumOrder = 20;
        }
        keep = dir + "/keep";
        std::filesystem::create_directories(keep);
        Regime(1u << RegimeAutomatic);
    }
    void TearDown() override {
        SetKeptSeam(nullptr);
        LinkFixture::TearDown();
    }
    bool Stopped() { return stopped || (atDevice && fiscal.StopBefore.empty() && fiscal.StopAfter.empty()); }
    // The program starts again: a new model and link on the same device,
    // controller and keep folder, settling what it finds before any poll.
    void Restart() {
        controller = nullptr;
        model.reset();
        Bind();
        controller->SettleKept();
    }
    // The records of the pump's unpaid slots that hold something.
    std::vector<ResumedFillingRecord> Used(int pump) {
        std::vector<ResumedFillingRecord> out;
        for (int place = 0; place < TResumedFillings::kSlots; ++place) {
            const ResumedFillingRecord r = PumpNo(pump).Fillings().GetSlot(place)->Snapshot();
            if (!r.IsEmpty()) out.push_back(r);
        }
        return out;
    }
    bool Kept(int pump) { return std::filesystem::exists(keep + "/" + TTakenFilling::FileName(pump)); }

    bool stopped = false;
    bool atDevice = false;
};

struct Cut {
    const char* name;
    std::function<void(TakenFillingTest&)> arm;
};
void PrintTo(const Cut& cut, std::ostream* os) { *os << cut.name; }

class FillingCut : public TakenFillingTest, public ::testing::WithParamInterface<Cut> {};

// The customer pours 12.345 l on nozzle 1 of pump 1; the program stops
// while it takes the filling and starts again.
TEST_P(FillingCut, AnUnpaidFillingIsStoredOnceWhereverTheProgramStops) {
    Bind();
    Rounds(2);
    Script("lift 0 0");
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; }));
    Script("fill 0 12.345");
    Script("finish 0");
    GetParam().arm(*this);
    ASSERT_TRUE(RunUntil([&] { return Stopped(); })) << "the program reached the cut";
    ASSERT_EQ(sim.PumpAt(0).state, 5) << "the pump still reports the finished filling";

    Restart();
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 1; })) << "closed at the pump";
    Rounds(4);
    const std::vector<ResumedFillingRecord> used = Used(1);
    ASSERT_EQ(used.size(), 1u) << "stored once";
    EXPECT_EQ(used[0].DoneVolume(), 12345);
    EXPECT_EQ(used[0].DoneNozzle(), 1);
    EXPECT_EQ(used[0].OrderedNozzle(), 0);
    EXPECT_EQ(sim.PumpAt(0).totalVolume[0], 12345) << "poured once";
    EXPECT_FALSE(Kept(1)) << "nothing left kept once the pump closed it";
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, FillingCut,
    ::testing::Values(Cut{"PlanKept", [](TakenFillingTest& t) { t.StopAtKept("Filling_1.rec written"); }},
                      Cut{"SlotWritten", [](TakenFillingTest& t) { t.StopAfterDevice("SetResumedFilling"); }},
                      Cut{"Taken", [](TakenFillingTest& t) { t.StopAtKept("Filling_1.rec written", 2); }},
                      Cut{"InTheDevicesClose", [](TakenFillingTest& t) { t.StopBeforeDevice("CloseFilling"); }}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

// A prepaid order of nozzle 1 filled on nozzle 2 goes into two slots, the
// order first; stopped between the two, the start writes the second.
TEST_F(TakenFillingTest, AnOrderAndAFillingOnAnotherNozzleAreBothStoredOnce) {
    Bind();
    Rounds(2);
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(PumpNo(1).PlaceOrder(1, Litres("10.000"), Money("12.50"), 77));
    }
    Script("lift 0 1");
    ASSERT_TRUE(RunUntil([&] { return PumpNo(1).Status().State() == PumpNozzleUp; }));
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(Slot(1).Authorise(2, Price("1.100"), Litres("5.000"), Money("5.50"), nullptr));
    }
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; }));
    Script("fill 0 2");
    Script("finish 0");
    StopAfterDevice("SetResumedFilling");
    ASSERT_TRUE(RunUntil([&] { return Stopped(); }));
    int onDevice = 0;
    for (int place = 0; place < TResumedFillings::kSlots; ++place) onDevice += fiscal.RecordAt(0, place)[0] != 0;
    ASSERT_EQ(onDevice, 1) << "the order was stored, the filling not yet";

    Restart();
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 1; }));
    Rounds(4);
    const std::vector<ResumedFillingRecord> used = Used(1);
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0].Tag(), 77);
    EXPECT_EQ(used[0].OrderedVolume(), 10000);
    EXPECT_EQ(used[1].DoneNozzle(), 2);
    EXPECT_EQ(used[1].DoneVolume(), 2000);
    EXPECT_FALSE(PumpNo(1).Fillings().HasCurrentOrder());
    EXPECT_EQ(sim.PumpAt(0).totalVolume[1], 2000);
}

// A prepaid dose poured to its preset is settled, not stored; stopped in
// the close at the device after the order went, the start does not store
// the filling as unpaid.
TEST_F(TakenFillingTest, AMetOrderStoppedBeforeItsCloseIsNeverStoredAsUnpaid) {
    Bind();
    Rounds(2);
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(PumpNo(1).PlaceOrder(1, Litres("4.000"), Money("5.00"), 78));
    }
    Script("lift 0 0");
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; }));
    Script("fill 0 4");
    ASSERT_EQ(sim.PumpAt(0).state, 5);
    StopBeforeDevice("CloseFilling");
    ASSERT_TRUE(RunUntil([&] { return Stopped(); }));

    Restart();
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 1; }));
    Rounds(4);
    EXPECT_TRUE(Used(1).empty());
    EXPECT_FALSE(PumpNo(1).Fillings().HasCurrentOrder());
    EXPECT_EQ(sim.PumpAt(0).totalVolume[0], 4000);
}

// A filling that cannot be kept (its folder is gone) is not stored at all:
// it stays open at the pump, the failure is told once however often the
// pump reports it, and it is stored once the folder is back.
TEST_F(TakenFillingTest, AFillingThatCannotBeKeptWaitsAtThePumpAndIsToldOnce) {
    const std::string folder = keep;
    keep = dir + "/gone";
    Bind();
    Rounds(2);
    Script("lift 0 0");
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; }));
    Script("fill 0 7");
    Script("finish 0");
    Rounds(10);
    EXPECT_EQ(sim.PumpAt(0).state, 5) << "left open";
    EXPECT_TRUE(Used(1).empty());
    const std::string log = ErrorLog();
    size_t told = 0;
    for (size_t at = log.find("cannot be written"); at != std::string::npos; at = log.find("cannot be written", at + 1))
        ++told;
    EXPECT_EQ(told, 1u);
    std::filesystem::create_directories(keep);
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 1; }));
    ASSERT_EQ(Used(1).size(), 1u);
    EXPECT_EQ(Used(1)[0].DoneVolume(), 7000);
    keep = folder;
}

// A kept file that was never made whole is not taken for a filling, and a
// whole one reads back as it was written.
TEST(TakenFillingText, ReadsBackWholeAndRefusesWhatIsCut) {
    TTakenFilling f;
    f.pump = 3;
    f.nozzle = 2;
    f.volume = 38684;
    f.sum = 6418;
    f.puts.emplace_back(1, MakeResumedRecord(0, 2, TQuantity(), TQuantity(), TSumm(), TSumm::OfValue(6418), 0));
    ResumedFillingRecord order;
    order.SetNozzles(2, 2);
    order.SetTag(9);
    f.clearOrder = order;
    f.releaseTag = 9;
    const std::string text = f.Serialize();
    const TTakenFilling back = TTakenFilling::Parse(text);
    EXPECT_EQ(back.Serialize(), text);
    EXPECT_FALSE(back.taken);
    for (size_t cut : {text.size() - 2, text.size() - 5, text.size() / 2, size_t(3)})
        EXPECT_THROW(TTakenFilling::Parse(text.substr(0, cut)), std::invalid_argument) << cut;
}

}  // namespace
