/*
 * Checks the receipt object itself: its state tests, how a new receipt gets its head, and the
 * difference between clearing, cancelling and cancelling on the device. The fixture installs
 * receipt links and a recording fiscal device before the receipt, so the tests can read which
 * outside calls were made and in what order. Fill and ExpectEmpty are a pair: the first gives the
 * receipt contents and settings to lose, the second checks that they are gone. State is left out
 * of ExpectEmpty because clearing keeps it while cancelling resets it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/datetime/datetime.h"
#include "receipt/check.h"
#include "tests/receipt/receipt_fixtures.h"
#include "tests/support/recording_fiscal.h"

namespace {

// Records what the receipt asks of its grid, in order.
class RecordingGrid : public TReceiptGrid {
public:
    // Only a reference to the log is kept, so the vector has to be declared before the grid and
    // outlive it.
    explicit RecordingGrid(std::vector<std::string>& log) : log_(log) {}
    int selected = 0;
    int SelectedRow() const override { return selected; }
    void ClearRows() override { log_.push_back("ClearRows"); }
    void Refresh() override { log_.push_back("Refresh"); }

private:
    std::vector<std::string>& log_;
};

class CheckTest : public ::testing::Test {
protected:
    // A receipt with a line, a payment, a prepayment, vouchers and a customer.
    void Fill() {
        check.items->Add(new TCheckItem);
        check.pays->Add(new TCheckPayItem(0, "1.00"));
        check.prePays->Add(new TCheckPrePayItem);
        // A slot at the start and one far up the array, so a clear that stops early would leave
        // one of them filled.
        check.vouchers[0] = std::make_unique<TTextList>(TTextList{"a"});
        check.vouchers[1023] = std::make_unique<TTextList>(TTextList{"b"});
        check.extraVoucher = std::make_unique<TTextList>(TTextList{"c"});
        check.head->type = HeadReturn;
        check.head->customer.id = 4;
        check.checkMode = 3;
        check.policyMode = 2;
    }
    void ExpectEmpty() {
        // Counts cannot be negative, so a zero sum means that all three lists are empty.
        EXPECT_EQ(check.items->Count() + check.pays->Count() + check.prePays->Count(), 0);
        EXPECT_EQ(check.head->type, HeadSale);
        EXPECT_EQ(check.head->customer.id, 0);
        EXPECT_EQ(check.checkMode, 1);
        EXPECT_EQ(check.policyMode, 0);
        EXPECT_FALSE(check.extraVoucher);
        for (const auto& slot : check.vouchers) EXPECT_FALSE(slot);
    }

    // The members are built in this order and destroyed in reverse, so the links and the device
    // are there for the whole life of the receipt.
    ScopedReceiptLinks links;
    ScopedRecordingFiscal fiscal;
    TCheck check;
};

TEST_F(CheckTest, NewReceiptObject) {
    EXPECT_EQ(check.state, CheckEmpty);
    EXPECT_EQ(check.checkMode, 1);
    EXPECT_EQ(check.policyMode, 0);
    EXPECT_EQ(check.GetCurrentIndex(), -1);
    EXPECT_FALSE(check.grid);
    EXPECT_EQ(check.head->number.ToString(), "00000000");
    EXPECT_EQ(check.head->type, HeadSale);
    EXPECT_TRUE(check.fuel && check.correction && check.totals);
}

TEST_F(CheckTest, ReceiptNumberText) {
    TCheckNumber n;
    n.value = 7;
    EXPECT_EQ(n.ToString(), "00000007");
    // Eight digits are a minimum width: shorter numbers are filled with zeros, a nine-digit one is
    // printed whole.
    n.value = 123456789;
    EXPECT_EQ(n.ToString(), "123456789");
}

TEST_F(CheckTest, StateTests) {
    struct Row {
        uint8_t state;
        bool idle, open, payment, openOrPayment;
    };
    // States 0 and 1 are idle, 2 and 4 are open, 3 is payment. State 4 has to count as open, or a
    // receipt waiting for linked goods would look finished.
    const Row rows[] = {{0, true, false, false, false},
                        {1, true, false, false, false},
                        {2, false, true, false, true},
                        {3, false, false, true, true},
                        {4, false, true, false, true}};
    for (const Row& r : rows) {
        check.state = r.state;
        EXPECT_EQ(check.IsIdle(), r.idle) << int(r.state);
        EXPECT_EQ(check.IsOpen(), r.open) << int(r.state);
        EXPECT_EQ(check.IsInPayment(), r.payment) << int(r.state);
        EXPECT_EQ(check.IsOpenOrInPayment(), r.openOrPayment) << int(r.state);
    }
    EXPECT_FALSE(check.IsReturn());
    check.head->type = HeadReturn;
    EXPECT_TRUE(check.IsReturn());
}

TEST_F(CheckTest, MarkModeOffNeedsBothZero) {
    EXPECT_TRUE(check.IsMarkModeOff(0));
    EXPECT_FALSE(check.IsMarkModeOff(2));
    // The device's print mode alone is enough to keep the mark mode on, even when the argument is
    // zero.
    fiscal->SetPrintMode(1);
    EXPECT_FALSE(check.IsMarkModeOff(0));
}

TEST_F(CheckTest, NewReceiptStartsAFreshHead) {
    Fill();
    check.state = CheckCompleted;
    fiscal->nextCheckNumber = 42;
    // Taken before the call, so the head's time can be held between two readings of the clock
    // without knowing it exactly.
    const platform::TDateTime before = platform::Now();
    check.NewReceipt(7);
    EXPECT_EQ(check.head->type, 7);
    // The number comes from the device's counter and not from the receipt before it.
    EXPECT_EQ(check.head->number.value, 42);
    EXPECT_GE(check.head->dateTime, before);
    EXPECT_LE(check.head->dateTime, platform::Now());
    EXPECT_TRUE(check.head->discount.IsZero());
    EXPECT_TRUE(std::regex_match(check.head->checkGuid, std::regex("^[0-9A-F]{32}$"))) << check.head->checkGuid;
    EXPECT_EQ(check.checkMode, 1);
    EXPECT_EQ(check.policyMode, 0);
    EXPECT_EQ(check.items->Count(), 0);
    EXPECT_EQ(check.state, CheckCompleted);  // the next line sets it
    EXPECT_EQ(links.peers->events.back(), "Started 00000042 7");
    // Copied out, because the next NewReceipt gives the head another guid.
    const std::string first = check.head->checkGuid;
    check.NewReceipt(1);
    EXPECT_NE(check.head->checkGuid, first);
}

TEST_F(CheckTest, ClearEmptiesInOrderAndKeepsTheState) {
    std::vector<std::string> gridLog;
    RecordingGrid grid(gridLog);
    check.grid = &grid;
    Fill();
    check.state = CheckPayment;
    check.Clear();
    ExpectEmpty();
    EXPECT_EQ(check.state, CheckPayment);
    EXPECT_EQ(gridLog, (std::vector<std::string>{"ClearRows", "Refresh"}));
    EXPECT_EQ(links.peers->events, (std::vector<std::string>{"EndPinEntry", "Credit", "Bank"}));
    // Clearing works on the program's side only. Telling the device is left to Cancel and
    // CancelReceipt.
    EXPECT_TRUE(fiscal->calls.empty());
    grid.selected = 3;
    // The grid's rows count from one above the list's index, so selected row 3 is item 2.
    EXPECT_EQ(check.GetCurrentIndex(), 2);
}

TEST_F(CheckTest, CancelCallsTheDeviceOnlyForAnOpenReceiptWithLines) {
    struct Row {
        const char* name;
        uint8_t state;
        bool goods;
        bool payment;
        int deviceCancels;
    };
    // Lines of either kind are enough for a device cancel: the last row has a payment and no
    // goods. The first two have both, but an idle state means there is nothing open on the device.
    const Row rows[] = {
        {"empty", CheckEmpty, true, true, 0},
        {"completed", CheckCompleted, true, true, 0},
        {"open without lines", CheckGoodsEntry, false, false, 0},
        {"open with goods", CheckGoodsEntry, true, false, 1},
        {"linked goods pending", CheckLinkedGoods, true, false, 1},
        {"in payment with a payment only", CheckPayment, false, true, 1},
    };
    for (const Row& r : rows) {
        fiscal->calls.clear();
        check.state = r.state;
        if (r.goods) check.items->Add(new TCheckItem);
        if (r.payment) check.pays->Add(new TCheckPayItem(0, "1"));
        check.Cancel();
        EXPECT_EQ(fiscal->Count("CancelCheck"), r.deviceCancels) << r.name;
        // The total number of calls equals the number of cancels, so no other device call slipped
        // in.
        EXPECT_EQ(fiscal->calls.size(), static_cast<size_t>(r.deviceCancels)) << r.name;
        EXPECT_EQ(check.state, CheckEmpty) << r.name;
        EXPECT_EQ(check.items->Count() + check.pays->Count(), 0) << r.name;
    }
}

TEST_F(CheckTest, CancelReceiptAlwaysCancelsOnTheDevice) {
    for (uint8_t state : {CheckEmpty, CheckCompleted, CheckGoodsEntry}) {
        check.state = state;
        Fill();
        check.CancelReceipt();
        ExpectEmpty();
        EXPECT_EQ(check.state, CheckEmpty);
    }
    // One device call for each of the three states, the idle ones included, which Cancel would
    // have skipped.
    EXPECT_EQ(fiscal->Count("CancelCheck"), 3);
}

TEST_F(CheckTest, ARefusedCancelKeepsTheReceipt) {
    fiscal->FailOn("CancelCheck", "printer jammed");
    Fill();
    check.state = CheckPayment;
    EXPECT_THROW(check.Cancel(), platform::Exception);
    EXPECT_THROW(check.CancelReceipt(), platform::Exception);
    // The device is asked before anything is cleared. In the other order a refusal would leave the
    // device with an open receipt whose lines the program had lost.
    EXPECT_EQ(check.state, CheckPayment);
    EXPECT_EQ(check.items->Count(), 1);
    EXPECT_EQ(check.head->customer.id, 4);
    EXPECT_TRUE(check.vouchers[0]);
}

TEST_F(CheckTest, CopyLastReceiptPrintsTheDevicesCopy) {
    check.CopyLastReceipt();
    EXPECT_EQ(fiscal->Names(), std::vector<std::string>{"PrintCheckCopy"});
}

// Stands outside the fixture, since that one installs a fiscal device.
TEST(CheckWithoutDeviceTest, StartingAReceiptNeedsTheFiscalDevice) {
    ScopedReceiptLinks links;
    // Stops here if a device is still installed, as the exception expected below depends on having
    // none.
    ASSERT_EQ(CurrentFiscalDevice(), nullptr);
    TCheck check;
    try {
        check.NewReceipt(1);
        ADD_FAILURE();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), MessageText("NoFiskmod"));
    }
    check.Cancel();  // an idle receipt needs no device
    EXPECT_EQ(check.state, CheckEmpty);
}

}  // namespace
