/*
 * Covers the four slots in which a pump keeps unpaid fillings, its current order and its automat
 * order, down to the records held by the device. A filling enters a slot through AddFilling or
 * OrderToResumed and leaves it by being sold, corrected back into an order, or released with its
 * receipt's tag. Each change is written to the device before the model's copy takes it, so a
 * failed write loses nothing. Device records outlive the model, which lets tests reset it and load
 * again, and makes loops clean up after each round. The last test runs pump threads against a
 * reader.
 */
#include <atomic>
#include <thread>

#include "data/tables/automat.h"
#include "fuel/model/fuel_exception.h"
#include "tests/fuel/model/fuel_fixture.h"

using namespace FuelSubsystem;

namespace {

// Arguments run in pairs, ordered before done: nozzles, volumes in thousandths, sums in cents,
// then the receipt's tag. Ordered nozzle 0 makes a free filling, done nozzle 0 an order not yet
// poured.
ResumedFillingRecord Rec(int ordered, int done, int32_t ov, int32_t dv, int32_t os, int32_t ds, int32_t tag) {
    ResumedFillingRecord r;
    r.SetNozzles(ordered, done);
    r.SetOrderedVolume(ov);
    r.SetDoneVolume(dv);
    r.SetOrderedSum(os);
    r.SetDoneSum(ds);
    r.SetTag(tag);
    return r;
}

class Fillings : public FuelFixture {
protected:
    // The pump belongs to the model, so the reference is dead after model.reset(). Settings come
    // from the ini text, and Station has to run first because Load reads the lists.
    TPump& Pump1(const std::string& ini = "") {
        Station();
        return *Load(ini).Pumps().Find(1);
    }
    // Prints the bytes in stored order, high half first, so a little-endian number looks reversed:
    // 20000 is 0x4E20 and shows as 204E0000.
    static std::string Hex(const RecordingFuelFiscal::Record& r) {
        static const char d[] = "0123456789ABCDEF";
        std::string s;
        for (uint8_t b : r) {
            s += d[b >> 4];
            s += d[b & 15];
        }
        return s;
    }
};

struct ImageCase {
    const char* name;
    int ordered, done;
    int32_t ov, dv, os, ds, tag;
    const char* hex;   // the 21 bytes the device keeps
};

// The first byte holds both nozzles, done in the high half and ordered in the low: 1F is done 1,
// ordered 15. Five little-endian 32-bit numbers follow: ordered volume, done volume, ordered sum,
// done sum and tag. In the third row E02E0000 is 12000, C4090000 is 2500, DC050000 is 1500 and
// 1F000000 is tag 31. Negative numbers are kept in two's complement, so tag -2 is FEFFFFFF.
const ImageCase kImages[] = {
    {"empty", 0, 0, 0, 0, 0, 0, 0, "000000000000000000000000000000000000000000"},
    {"done_on_nozzle_8", 0, 8, 0, 15000, 0, 1875, 0, "8000000000983A0000000000005307000000000000"},
    {"order_with_done_part", 2, 2, 20000, 12000, 2500, 1500, 31, "22204E0000E02E0000C4090000DC0500001F000000"},
    {"negative_tag_and_max", 15, 1, 0x7FFFFFFF, 1, -1, 0, -2, "1FFFFFFF7F01000000FFFFFFFF00000000FEFFFFFF"},
};

class RecordImage : public Fillings, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(RecordImage, IsWhatTheDeviceKeepsAndReadsBack) {
    const ImageCase& c = GetParam();
    TPump& p = Pump1();
    TResumedFillingItem* slot = p.Fillings().GetSlot(2);
    TQuantity ov, dv;
    ov.value = c.ov;
    dv.value = c.dv;
    slot->Set(c.ordered, c.done, ov, dv, TSumm::OfValue(c.os), TSumm::OfValue(c.ds), c.tag);
    EXPECT_EQ(Hex(fiscal.RecordAt(0, 2)), c.hex);

    // A fresh model reads the same record back.
    model.reset();
    // The old pump and slot went with the old model, so the pump is looked up again. Only the
    // record in the fiscal can have carried the values over.
    TPump& again = *Load().Pumps().Find(1);
    TResumedFillingItem* back = again.Fillings().GetSlot(2);
    EXPECT_EQ(back->GetOrderedNozzle(), c.ordered);
    EXPECT_EQ(back->GetDoneNozzle(), c.done);
    EXPECT_EQ(back->GetOrderedVolume().value, c.ov);
    EXPECT_EQ(back->GetDoneVolume().value, c.dv);
    EXPECT_EQ(back->GetOrderedSum().value, c.os);
    EXPECT_EQ(back->GetDoneSum().value, c.ds);
    EXPECT_EQ(back->GetTag(), c.tag);
    // Emptiness depends on the two nozzles alone, not on amounts or tag.
    EXPECT_EQ(back->IsEmpty(), c.ordered == 0 && c.done == 0);
}

INSTANTIATE_TEST_SUITE_P(Fillings, RecordImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

// A slot's record, the volume sold from it and what must remain. For an oversale the remaining
// amounts are not looked at, as the record must equal the one before.
struct SellCase {
    const char* name;
    ResumedFillingRecord before;
    int32_t sell;   // thousandths
    bool overSale;
    int32_t doneVolume, doneSum;   // after
    bool empty;
};

class Sell : public Fillings, public ::testing::WithParamInterface<SellCase> {};

TEST_P(Sell, TakesTheVolumeAtThePouredPrice) {
    const SellCase& c = GetParam();
    TPump& p = Pump1();
    p.Fillings().GetSlot(1)->Assign(c.before);
    TQuantity v;
    v.value = c.sell;
    if (c.overSale) {
        // The check gives the same refusal as the sale without changing anything, so a receipt can
        // be tested before it is charged.
        EXPECT_THROW(p.Fillings().CheckSlotVolume(1, v), FuelException_UpdateResumedOverSale);
        EXPECT_THROW(p.Fillings().SellFromSlot(1, v), FuelException_UpdateResumedOverSale);
        EXPECT_TRUE(p.Fillings().GetSlot(1)->Snapshot() == c.before);
        return;
    }
    p.Fillings().SellFromSlot(1, v);
    ResumedFillingRecord after = p.Fillings().GetSlot(1)->Snapshot();
    EXPECT_EQ(after.IsEmpty(), c.empty);
    EXPECT_EQ(after.DoneVolume(), c.doneVolume);
    EXPECT_EQ(after.DoneSum(), c.doneSum);
    // Whatever is left after a sale is a free filling: the prepaid part and its tag are gone, and
    // only poured fuel still to be paid remains.
    EXPECT_EQ(after.OrderedNozzle(), 0);
    EXPECT_EQ(after.Tag(), 0);
    // The device is compared only when the slot was sold out; its record must then be all zero.
    EXPECT_TRUE(fiscal.RecordAt(0, 1) == RecordingFuelFiscal::Record{} || !c.empty);
}

// Over a prepaid order only the surplus is for sale: 12 l poured against 10 l paid leaves 2 l for
// 2.00, so selling 1 l leaves 1 l for 1.00. In the odd-price row 15.08 less 2.51 leaves 12.57 for
// 10 l.
const SellCase kSells[] = {
    {"all_of_a_free_filling", Rec(0, 1, 0, 15000, 0, 1875, 0), 15000, false, 0, 0, true},
    {"part_of_a_free_filling", Rec(0, 1, 0, 15000, 0, 1875, 0), 10000, false, 5000, 625, false},
    {"more_than_filled", Rec(0, 1, 0, 15000, 0, 1875, 0), 16000, true, 0, 0, false},
    {"rest_over_a_prepaid_order", Rec(1, 1, 10000, 12000, 1000, 1200, 5), 2000, false, 0, 0, true},
    {"part_over_a_prepaid_order", Rec(1, 1, 10000, 12000, 1000, 1200, 5), 1000, false, 1000, 100, false},
    // Poured at 1.257: 12 l for 15.08. 2 l are worth 2.51 whatever the receipt charged.
    {"odd_price", Rec(0, 2, 0, 12000, 0, 1508, 0), 2000, false, 10000, 1257, false},
};

INSTANTIATE_TEST_SUITE_P(Fillings, Sell, ::testing::ValuesIn(kSells),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fillings, FillingKeepsItsPouredPriceAfterAPriceChange) {
    TPump& p = Pump1();
    // 20 l poured at 1.250 = 25.00.
    p.Fillings().AddFilling(0, 1, TQuantity(), Litres("20"), TSumm(), Money("25.00"), 0);
    // The pump now sells at 1.390, but the slot's price comes from its own sum and volume: 25.00 /
    // 20 l = 1.250.
    model->Fuels().Find(1)->SetPrice(Price("1.390"));
    TResumedFillingItem* slot = p.Fillings().GetSlot(0);
    EXPECT_EQ(slot->GetDonePrice().value, 1250);
    EXPECT_EQ(TBaseFinance::Multiply(slot->GetDonePrice(), slot->GetDoneVolume()).value, 2500);
    // Half of it sold: the rest is still worth half the sum, not 10 l at the new price.
    p.Fillings().SellFromSlot(0, Litres("10"));
    EXPECT_EQ(slot->GetDoneSum().value, 1250);
    // A filling without a sum falls back to the fuel's price.
    p.Fillings().AddFilling(0, 1, TQuantity(), Litres("1"), TSumm(), TSumm(), 0);
    // Half the first filling still holds place 0, so this one is in place 1. It has no sum to
    // divide, and the price of the day applies.
    EXPECT_EQ(p.Fillings().GetSlot(1)->GetDonePrice().value, 1390);
}

// A pump has four places whatever MaxResumed says. CanAddFilling applies the setting, while
// AddFilling goes on until the places run out and then returns null, so fuel already poured is not
// turned away by a limit of 2.
TEST_F(Fillings, SlotsFillFromTheFirstFreeAndRespectMaxResumedOnlyWhenAsked) {
    TPump& p = Pump1("[FuelController]\nMaxResumed=2\n");
    EXPECT_EQ(p.Fillings().AddFilling(0, 1, TQuantity(), Litres("1"), TSumm(), Money("1.25"), 0)->Place(), 0);
    EXPECT_EQ(p.Fillings().AddFilling(0, 1, TQuantity(), Litres("2"), TSumm(), Money("2.50"), 0)->Place(), 1);
    EXPECT_FALSE(p.Fillings().CanAddFilling());
    EXPECT_EQ(p.Fillings().AddFilling(0, 1, TQuantity(), Litres("3"), TSumm(), Money("3.75"), 0)->Place(), 2);
    p.Fillings().AddFilling(0, 1, TQuantity(), Litres("4"), TSumm(), Money("5.00"), 0);
    EXPECT_EQ(p.Fillings().AddFilling(0, 1, TQuantity(), Litres("5"), TSumm(), Money("6.25"), 0), nullptr);

    // Changed slots are handed out from the highest place down, each once, then null.
    EXPECT_EQ(p.Fillings().TakeChangedSlot()->Place(), 3);
    EXPECT_EQ(p.Fillings().TakeChangedSlot()->Place(), 2);
    p.Fillings().TakeChangedSlot();
    p.Fillings().TakeChangedSlot();
    EXPECT_EQ(p.Fillings().TakeChangedSlot(), nullptr);

    // The put-off nozzle waits until fewer slots are used than MaxResumed allows. Four are in use:
    // clearing place 0 leaves three, clearing place 1 leaves two, and only the complete sale from
    // place 2 brings the count to one and opens the gate.
    p.DeferNozzleEvent();
    p.Fillings().ClearSlot(0);
    EXPECT_FALSE(p.TakeNozzleEventGate()) << "three slots still used of two allowed";
    p.Fillings().ClearSlot(1);
    p.Fillings().SellFromSlot(2, Litres("3"));
    EXPECT_TRUE(p.TakeNozzleEventGate()) << "room for a filling again: the put-off nozzle is due";
    // Places run from 0 to 3; a sale from outside that range throws instead of being ignored.
    EXPECT_THROW(p.Fillings().SellFromSlot(4, Litres("1")), FuelException_ResumedNotFound);
    EXPECT_THROW(p.Fillings().SellFromSlot(-1, Litres("1")), FuelException_ResumedNotFound);
}

TEST_F(Fillings, OrderGoesToASlotOnlyFromAQuietPump) {
    // Moving the current order into a slot needs a pump that is not filling and a free place. If
    // either is missing, OrderToResumed returns false and the order stays where it was.
    TPump& p = Pump1();
    ASSERT_TRUE(p.PlaceOrder(1, Litres("20"), Money("25.00"), 12));
    p.Fillings().AddToCurrentOrder(1, Litres("12"), Money("15.00"));
    p.Status().Update(PumpFilling, 1, Litres("12"), Money("15.00"));
    EXPECT_FALSE(p.Fillings().OrderToResumed()) << "still filling";
    EXPECT_TRUE(p.Fillings().HasCurrentOrder());

    p.Status().Update(PumpIdle, 0, TQuantity(), TSumm());
    // Takes all four places, so the pump is quiet now but has no room.
    for (int i = 0; i < 4; ++i) p.Fillings().AddFilling(0, 2, TQuantity(), Litres("1"), TSumm(), Money("1.10"), 0);
    EXPECT_FALSE(p.Fillings().OrderToResumed()) << "no free slot";
    p.Fillings().ClearSlot(3);
    ASSERT_TRUE(p.Fillings().OrderToResumed());
    EXPECT_FALSE(p.Fillings().HasCurrentOrder());
    ResumedFillingRecord r = p.Fillings().GetSlot(3)->Snapshot();
    // The whole order moves, with the ordered 20 l, the 12 l poured so far and the tag, so that it
    // can be continued or settled later.
    EXPECT_TRUE(r == Rec(1, 1, 20000, 12000, 2500, 1500, 12));
    // Record 4, just past the four slots, is the current order's. It must be emptied, or the same
    // order would exist twice on the device.
    EXPECT_TRUE(fiscal.RecordAt(0, 4) == RecordingFuelFiscal::Record{});
}

TEST_F(Fillings, InterruptedDoseBecomesAnOrderForTheRest) {
    Station();
    // Set before Load, because the pump takes its limits from the device then.
    fiscal.Pumps[0].minimumOrder = 2;
    TPump& p = *Load().Pumps().Find(1);
    p.Fillings().GetSlot(0)->Assign(Rec(1, 1, 20000, 12000, 2500, 1500, 9));
    p.Fillings().GetSlot(1)->Assign(Rec(1, 1, 20000, 19000, 2500, 2375, 9));   // 1 l left: below minimum
    p.Fillings().GetSlot(2)->Assign(Rec(1, 2, 20000, 5000, 2500, 550, 9));     // other nozzle
    p.Fillings().GetSlot(3)->Assign(Rec(0, 1, 0, 5000, 0, 625, 0));            // no order
    // Without an order, or with fuel poured from a nozzle other than the ordered one, there is no
    // rest to continue, and the slot is refused quietly.
    EXPECT_FALSE(p.Fillings().CorrectSlot(2));
    EXPECT_FALSE(p.Fillings().CorrectSlot(3));
    // Here there is a rest, but 20 - 19 = 1 l is under the 2 l minimum. That is raised as an
    // error, and the slot keeps its filling.
    EXPECT_THROW(p.Fillings().CorrectSlot(1), FuelException_OrderTooSmall);
    EXPECT_FALSE(p.Fillings().GetSlot(1)->IsEmpty());
    ASSERT_TRUE(p.Fillings().CorrectSlot(0));
    EXPECT_TRUE(p.Fillings().GetSlot(0)->IsEmpty());
    // The record moves over unchanged, 12 l done included; the 8 l still due follow from the
    // difference and are not stored as a new order.
    EXPECT_TRUE(p.Fillings().CurrentOrder()->Snapshot() == Rec(1, 1, 20000, 12000, 2500, 1500, 9));
    // The same slot threw before. Now false comes back instead, so the check for a current order
    // precedes the one for the minimum.
    EXPECT_FALSE(p.Fillings().CorrectSlot(1)) << "the pump has an order now";
}

TEST_F(Fillings, OrderMetWithinTheAutomaticTolerances) {
    struct {
        const char* ini;
        const char* filled;
        bool met;
    } cases[] = {
        {"", "10.000", true},
        {"", "10.001", false},
        {"", "9.999", false},
        {"[FuelController]\nClearOrderAutoUnderflow=0.05\nClearOrderAutoOverflow=0.02\n", "9.950", true},
        {"[FuelController]\nClearOrderAutoUnderflow=0.05\nClearOrderAutoOverflow=0.02\n", "9.949", false},
        {"[FuelController]\nClearOrderAutoUnderflow=0.05\nClearOrderAutoOverflow=0.02\n", "10.020", true},
        {"[FuelController]\nClearOrderAutoUnderflow=0.05\nClearOrderAutoOverflow=0.02\n", "10.021", false},
    };
    for (auto& c : cases) {
        model.reset();
        TPump& p = Pump1(c.ini);
        ASSERT_TRUE(p.PlaceOrder(1, Litres("10"), Money("12.50"), 3));
        EXPECT_EQ(p.Fillings().OrderMet(1, Litres(c.filled)), c.met) << c.ini << c.filled;
        EXPECT_FALSE(p.Fillings().OrderMet(2, Litres("10"))) << "another nozzle never meets it";
        // Device records outlive model.reset(), so the order is removed here and the next round
        // can place its own.
        p.Fillings().ClearCurrentOrder();
    }
}

TEST_F(Fillings, ReceiptResetReleasesOnlyWithinTheManualTolerances) {
    struct {
        const char* ini;
        int32_t filled;
        bool released;
    } cases[] = {
        {"", 20000, false},   // with both tolerances 0 every slot of the tag blocks
        {"[FuelController]\nClearOrderManualUnderflow=0.5\nClearOrderManualOverflow=0.5\n", 19700, true},
        {"[FuelController]\nClearOrderManualUnderflow=0.5\nClearOrderManualOverflow=0.5\n", 19400, false},
        {"[FuelController]\nClearOrderManualUnderflow=0.5\nClearOrderManualOverflow=0.5\n", 20499, true},
    };
    for (auto& c : cases) {
        model.reset();
        TPump& p = Pump1(c.ini);
        p.Fillings().GetSlot(0)->Assign(Rec(1, 1, 20000, c.filled, 2500, 0, 44));
        p.Fillings().GetSlot(1)->Assign(Rec(0, 1, 0, 1000, 0, 125, 45));
        // The result and the slot must agree: false means that the filling is still there.
        EXPECT_EQ(model->ReleaseCheckFillings(44), c.released) << c.ini << c.filled;
        EXPECT_EQ(p.Fillings().GetSlot(0)->IsEmpty(), c.released);
        EXPECT_FALSE(p.Fillings().GetSlot(1)->IsEmpty()) << "another receipt's filling stays";
        // Both slots are emptied on the device as well, or the next round would load them.
        p.Fillings().ClearSlot(0);
        p.Fillings().ClearSlot(1);
    }
}

TEST_F(Fillings, ReceiptWithAnOpenOrderIsNotReleased) {
    TPump& p = Pump1("[FuelController]\nClearOrderManualUnderflow=1\nClearOrderManualOverflow=1\n");
    p.Fillings().GetSlot(0)->Assign(Rec(1, 1, 5000, 5000, 625, 625, 50));
    // The same receipt also has an unpoured order on pump 2. Although the filling on pump 1 is
    // exact, nothing may be released: every pump must agree before any slot is touched.
    model->Pumps().Find(2)->PlaceOrder(1, Litres("3"), Money("3.30"), 50);
    EXPECT_FALSE(model->ReleaseCheckFillings(50));
    EXPECT_FALSE(p.Fillings().GetSlot(0)->IsEmpty());
}

// Before an order is closed, the other pumps are asked whether their slots with its tag are
// settled. One that is not holds everything back; once all are, the slots with that tag are
// emptied on every pump, the asking one included.
TEST_F(Fillings, SettledOrderTagReleasesItsSlotsOnEveryPump) {
    TPump& p1 = Pump1();
    TPump& p2 = *model->Pumps().Find(2);
    p1.PlaceOrder(1, Litres("10"), Money("12.50"), 70);
    p1.Fillings().GetSlot(2)->Assign(Rec(1, 2, 10000, 4000, 1250, 440, 70));   // the pump's own: not asked
    // 9 of 10 l with no tolerance set, so this one slot blocks the release.
    p2.Fillings().GetSlot(0)->Assign(Rec(1, 1, 10000, 9000, 1100, 990, 70));   // short: not settled
    p2.Fillings().GetSlot(1)->Assign(Rec(0, 1, 0, 2000, 0, 220, 71));
    EXPECT_FALSE(model->ReleaseSettledOrderTag(p1));
    EXPECT_FALSE(p2.Fillings().GetSlot(0)->IsEmpty());
    EXPECT_FALSE(p2.TagSettled(70));
    EXPECT_FALSE(p1.TagSettled(70)) << "its current order carries the tag";

    // Now poured in full. The asking pump's own slot still has the wrong nozzle, yet the release
    // goes through.
    p2.Fillings().GetSlot(0)->Assign(Rec(1, 1, 10000, 10000, 1100, 1100, 70));
    EXPECT_TRUE(model->ReleaseSettledOrderTag(p1));
    EXPECT_TRUE(p2.Fillings().GetSlot(0)->IsEmpty());
    EXPECT_TRUE(p1.Fillings().GetSlot(2)->IsEmpty());
    EXPECT_FALSE(p2.Fillings().GetSlot(1)->IsEmpty()) << "another receipt's filling stays";
    EXPECT_TRUE(p1.Fillings().HasCurrentOrder()) << "the order itself is the caller's to close";
    EXPECT_TRUE(model->ReleaseSettledOrderTag(p2)) << "no order: nothing to wait for";
}

// Stock was booked by the order, so releasing a slot that does not match it must correct the
// nozzles by the difference between poured and ordered fuel.
TEST_F(Fillings, ReleasedUnsettledSlotsCorrectTheNozzleStock) {
    TPump& p = Pump1();
    p.Fillings().GetSlot(0)->Assign(Rec(1, 1, 10000, 9500, 1250, 1188, 80));   // 0.5 l short
    p.Fillings().GetSlot(1)->Assign(Rec(1, 2, 10000, 4000, 1250, 440, 80));    // wrong nozzle
    p.Fillings().GetSlot(2)->Assign(Rec(1, 1, 5000, 5000, 625, 625, 80));      // exact: nothing to correct
    p.ReleaseTag(80);
    for (int place = 0; place < 3; ++place) EXPECT_TRUE(p.Fillings().GetSlot(place)->IsEmpty());
    // Keys are pump and nozzle index, values litres. Nozzle 1 gets -0.5 for the short filling and
    // -10 for the order poured elsewhere, together -10.5; nozzle 2 gets the 4 l that really came
    // from it. The exact third slot adds nothing.
    EXPECT_DOUBLE_EQ((fiscal.NozzleAdjust[{0, 0}]), -0.5 - 10.0);
    EXPECT_DOUBLE_EQ((fiscal.NozzleAdjust[{0, 1}]), 4.0);
}

TEST_F(Fillings, UnpaidVolumeOfATank) {
    TPump& p1 = Pump1();
    TPump& p2 = *model->Pumps().Find(2);
    // Each slot is counted for the tank behind its done nozzle on its own pump, so nozzle 1 is
    // tank 1 here but tank 2 on pump 2.
    p1.Fillings().GetSlot(0)->Assign(Rec(0, 1, 0, 3000, 0, 375, 0));    // tank 1
    p1.Fillings().GetSlot(1)->Assign(Rec(0, 2, 0, 4000, 0, 440, 0));    // tank 2
    p1.Fillings().GetSlot(2)->Assign(Rec(1, 1, 9000, 2000, 0, 250, 5)); // open order part: not counted
    p2.Fillings().GetSlot(0)->Assign(Rec(0, 1, 0, 1500, 0, 165, 0));    // pump 2 nozzle 1: tank 2
    p2.Fillings().GetSlot(1)->Assign(Rec(0, 3, 0, 9999, 0, 1, 0));      // nozzle the pump lacks
    EXPECT_EQ(model->GetTankUnpaidVolume(1).value, 3000);
    // 4 l from pump 1 and 1.5 l from pump 2. The nozzle that pump 2 lacks leads to no tank and is
    // passed over; tank 3, which is not defined, simply gives 0.
    EXPECT_EQ(model->GetTankUnpaidVolume(2).value, 5500);
    EXPECT_EQ(model->GetTankUnpaidVolume(3).value, 0);
}

TEST_F(Fillings, WriteFailureLeavesTheCopyAsTheDeviceHasIt) {
    TPump& p = Pump1();
    p.Fillings().AddFilling(0, 1, TQuantity(), Litres("8"), TSumm(), Money("10.00"), 0);
    fiscal.Fail = {"SetResumedFilling"};
    // Selling all 8 l would empty the slot. The device write comes first and throws, so the copy
    // still has the full volume.
    EXPECT_THROW(p.Fillings().SellFromSlot(0, Litres("8")), platform::Exception);
    EXPECT_EQ(p.Fillings().GetSlot(0)->GetDoneVolume().value, 8000) << "the filling is not lost";
    EXPECT_THROW(p.Fillings().AddFilling(0, 1, TQuantity(), Litres("1"), TSumm(), Money("1.25"), 0),
                 platform::Exception);
    // A filling that could not be stored must not take up a place either.
    EXPECT_TRUE(p.Fillings().GetSlot(1)->IsEmpty());
}

TEST_F(Fillings, AutomatOrderIsKeptInItsTableAndItsTickRestartsOnLoad) {
    TZirAutomatOrders orders;
    orders.Open(dir);
    Station();
    Make();
    model->AutomatOrdersTable = &orders;
    uint64_t now = 5000000000ull;   // past 32 bits
    // Captures now by reference, so setting the variable moves the clock.
    model->TickClock = [&] { return now; };
    TPump& p = *Load().Pumps().Find(1);
    EXPECT_FALSE(p.Fillings().HasAutomatOrder());
    EXPECT_TRUE(p.Fillings().SetAutomatOrder(2, Litres("30"), Money("33.00"), 3, "77", "x1", Money("40.00"), 123,
                                             "CARD 1"));
    // False because an order is already there, but its data are replaced all the same: the values
    // read back below are those of this second call.
    EXPECT_FALSE(p.Fillings().SetAutomatOrder(2, Litres("31"), Money("34.10"), 3, "77", "5", Money("40.00"), 124,
                                              "CARD 1"));
    EXPECT_TRUE(p.Fillings().TakeAutomatOrderChanged());

    model.reset();
    // The settings are dropped with the model, so what follows loads as a newly started program
    // would.
    FreeFuelSettings();
    Make();
    model->AutomatOrdersTable = &orders;
    // A lower tick than the stored one, as after a restart. Compared with the old value, the
    // order's age would make no sense, so loading puts in the present tick.
    now = 42;
    model->TickClock = [&] { return now; };
    TPump& again = *Load().Pumps().Find(1);
    ASSERT_TRUE(again.Fillings().HasAutomatOrder());
    tagAutomatOrderItemData d = again.Fillings().AutomatOrder()->Data();
    // The amounts come back scaled, 31 l as 31000 and 34.10 as 3410, and the code and subcode
    // texts as numbers.
    EXPECT_EQ(d.litr, 31000);
    EXPECT_EQ(d.summ, 3410);
    EXPECT_EQ(d.code, 77);
    EXPECT_EQ(d.subcode, 5);
    EXPECT_EQ(d.credit, 4000);
    EXPECT_EQ(d.card, "CARD 1");
    EXPECT_EQ(d.senttime, 42u) << "a tick of the last run means nothing now";

    again.Fillings().DropAutomatOrder();
    EXPECT_FALSE(again.Fillings().HasAutomatOrder());
    // Dropping the order keeps the pump's row in the table; nozzle 0 marks it as holding none.
    ASSERT_TRUE(orders.Locate("Pump", platform::Variant(1)));
    EXPECT_EQ(orders.GetFieldValue("nozzle").AsInteger(), 0);
    orders.Close();
}

// Pump threads pour and store fillings while the GUI side reads snapshots:
// every snapshot must be one whole state (sum = volume x price, slot sums
// matching their volumes), never half of one write and half of another.
TEST_F(Fillings, SnapshotsNeverSeeATornFilling) {
    Station();
    TFuelSubsystem& m = Load();
    std::atomic<bool> stop{false};
    std::atomic<long> checks{0};
    std::atomic<int> torn{0};

    // Each thread works on a pump of its own. It pours, finishes, stores the filling, sells it and
    // goes idle, 200 times over.
    auto pump = [&](int number, int nozzle, int32_t priceMilli) {
        TPump& p = *m.Pumps().Find(number);
        for (int round = 0; round < 200; ++round) {
            // Six volumes, from 1000 to 19655. The sum is left at zero so that Update works it
            // out, and volume and sum must then appear together.
            for (int32_t v = 1000; v <= 20000; v += 3731) {
                TQuantity q;
                q.value = v;
                p.Status().Update(PumpFilling, nozzle, q, TSumm());
            }
            TQuantity q;
            // A slightly different volume each round, so parts of two rounds put together can show
            // up as a wrong sum.
            q.value = 7000 + round;
            TFuelPrice price;
            price.value = priceMilli;
            TSumm s = TBaseFinance::Multiply(price, q);
            p.Status().Update(PumpFinished, nozzle, q, s);
            // The filling is sold in full at once, which frees its place for the next round.
            if (TResumedFillingItem* slot = p.Fillings().AddFilling(0, nozzle, TQuantity(), q, TSumm(), s, 0))
                p.Fillings().SellFromSlot(slot->Place(), q);
            p.Status().Update(PumpIdle, 0, TQuantity(), TSumm());
        }
    };
    auto gui = [&] {
        while (!stop.load()) {
            for (int number : {1, 2}) {
                TPump& p = *m.Pumps().Find(number);
                TPumpStatusSnapshot s = p.Status().Snapshot();
                int32_t price = number == 1 ? 1250 : 1100;
                // With a nozzle, the sum must be exactly price times volume. Without one the pump
                // is idle and both must be zero; anything else is a mixture of two writes.
                if (s.nozzle > 0) {
                    TFuelPrice pr;
                    pr.value = price;
                    if (TBaseFinance::Multiply(pr, s.volume).value != s.sum.value) ++torn;
                } else if (s.volume.value != 0 || s.sum.value != 0) {
                    ++torn;
                }
                for (int place = 0; place < 4; ++place) {
                    ResumedFillingRecord r = p.Fillings().GetSlot(place)->Snapshot();
                    TFuelPrice pr;
                    pr.value = price;
                    TQuantity v;
                    v.value = r.DoneVolume();
                    // Volume and sum come from one copy of the record. Two separate getters could
                    // straddle a write and report a tear that is not there.
                    if (!r.IsEmpty() && TBaseFinance::Multiply(pr, v).value != r.DoneSum()) ++torn;
                }
                // Taking the change mark here also sets a second kind of access against the
                // writers.
                p.Status().TakeChanged();
                ++checks;
            }
        }
    };
    std::thread reader(gui);
    std::thread a(pump, 1, 1, 1250), b(pump, 2, 1, 1100);
    // The pump threads are joined before stop is set, so the reader keeps checking for as long as
    // they write.
    a.join();
    b.join();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Without this, a reader that never completed a check would pass as having found nothing torn.
    EXPECT_GT(checks.load(), 0);
    // Every stored filling was sold in full, so no slot may be left in use.
    for (int number : {1, 2})
        for (int place = 0; place < 4; ++place)
            EXPECT_TRUE(m.Pumps().Find(number)->Fillings().GetSlot(place)->IsEmpty());
}

}  // namespace
