// The tables of the payment terminals at the pumps.
#include <gtest/gtest.h>

#include "data/tables/automat.h"
#include "tests/data/tables/data_rig.h"

using platform::Variant;

namespace {

// FromDouble fills an existing object, so this wraps it to let an amount be written inside an
// argument list.
template <typename T>
T Amount(double v) {
    T a;
    a.FromDouble(v);
    return a;
}

// Only the number and the date vary. The other values are fixed because SaleAndMarkerRecords reads
// them back field by field; change one here and its expectation there must follow.
void Sale(TZirAutomatJournal& journal, int number, double date = 45500.5) {
    journal.AppendSale(2, 3, 95, 1, Amount<TQuantity>(10.5), Amount<TSumm>(15.75), 1, Amount<TPercent>(5),
                       Amount<TSumm>(0.79), 2, Amount<TSumm>(2.73), 1, number, 0, 4, Amount<TFuelPrice>(1.5), date,
                       "CARD44", "Name", "Addr", "LV123", "Client", "Note");
}

// The next number is the highest stored plus one, so a single sale numbered 7 gives 8, not 2.
TEST(Automats, JournalNumbersFollowTheHighestStored) {
    TempFolder dir;
    TZirAutomatJournal journal;
    journal.Open(dir.path());
    EXPECT_EQ(journal.NextNumber(), 1);   // not even a file yet
    journal.OpenIfExists();
    journal.Close();
    EXPECT_EQ(journal.NextNumber(), 1);
    // Zero counts as used even while no sale is stored, so it cannot be taken for a free number.
    EXPECT_TRUE(journal.IsNumberUsed(0));
    Sale(journal, 7);
    EXPECT_EQ(journal.NextNumber(), 8);
    EXPECT_TRUE(journal.IsNumberUsed(7));
    EXPECT_FALSE(journal.IsNumberUsed(8));
    // The sale and the number queries leave the table closed behind them, although nothing here
    // calls Close after the sale.
    EXPECT_FALSE(journal.IsActive());
}

TEST(Automats, SaleAndMarkerRecords) {
    TempFolder dir;
    TZirAutomatJournal journal;
    journal.Open(dir.path());
    Sale(journal, 7);
    journal.AppendZMarker(2, 8, 5, 45501.0);
    // The file made on disk is compared with the class's own field list, so a change to either the
    // list or the way tables are created shows up here.
    EXPECT_EQ(Layout(dir.path(), "AutomatJournal.dbf"), LayoutOf(journal.GetFieldDefs(), journal.GetFieldDefCount()));

    // An ASSERT, because the reads below take their values from the record this call makes
    // current.
    ASSERT_TRUE(journal.LocateNumber(7));
    EXPECT_EQ(journal.GetFieldValue("ZNumber").AsInteger(), 0);
    EXPECT_EQ(journal.GetFieldValue("Sended").AsInteger(), 0);
    EXPECT_EQ(journal.GetFieldValue("Automat").AsInteger(), 2);
    EXPECT_EQ(journal.GetFieldValue("Pump").AsInteger(), 3);
    EXPECT_EQ(journal.GetFieldValue("Fuel").AsInteger(), 95);
    EXPECT_DOUBLE_EQ(journal.GetFieldValue("Quantity").AsFloat(), 10.5);
    EXPECT_DOUBLE_EQ(journal.GetFieldValue("Price").AsFloat(), 1.5);
    EXPECT_DOUBLE_EQ(journal.GetFieldValue("Summ").AsFloat(), 15.75);
    EXPECT_DOUBLE_EQ(journal.GetFieldValue("DiscPcnt").AsFloat(), 5);
    EXPECT_DOUBLE_EQ(journal.GetFieldValue("DiscSumm").AsFloat(), 0.79);
    EXPECT_EQ(journal.GetFieldValue("TaxCod").AsInteger(), 2);
    EXPECT_DOUBLE_EQ(journal.GetFieldValue("TaxSumm").AsFloat(), 2.73);
    EXPECT_EQ(journal.GetFieldValue("PayType").AsInteger(), 4);
    EXPECT_DOUBLE_EQ(journal.GetFieldValue("Date").AsDateTime(), 45500.5);
    EXPECT_EQ(journal.GetFieldValue("Card").AsString(), "CARD44");
    EXPECT_EQ(journal.GetFieldValue("ClientName").AsString(), "Name");
    EXPECT_EQ(journal.GetFieldValue("ClientAddr").AsString(), "Addr");
    EXPECT_EQ(journal.GetFieldValue("ClientReg").AsString(), "LV123");
    EXPECT_EQ(journal.GetFieldValue("Client").AsString(), "Client");
    EXPECT_EQ(journal.GetFieldValue("ClientNote").AsString(), "Note");

    // The marker shares the number sequence with the sales: it was given 8 after sale 7 and is
    // found by that number. It carries ZNumber 1 where the sale has 0, and its third argument, 5,
    // ends up in Type.
    ASSERT_TRUE(journal.LocateNumber(8));
    EXPECT_EQ(journal.GetFieldValue("ZNumber").AsInteger(), 1);
    EXPECT_EQ(journal.GetFieldValue("Sended").AsInteger(), 0);
    EXPECT_EQ(journal.GetFieldValue("Type").AsInteger(), 5);
}

// The date is refused while the record is being filled, so the failed sale has to drop its started
// record and close the table, or the next sale would meet the leftovers.
TEST(Automats, AFailedSaleLeavesNoHalfRecordBehind) {
    TempFolder dir;
    TZirAutomatJournal journal;
    journal.Open(dir.path());
    Sale(journal, 1);
    EXPECT_THROW(Sale(journal, 2, -1e9), platform::dbf::EDbfError);   // a date the file cannot hold
    EXPECT_FALSE(journal.IsActive());
    Sale(journal, 3);
    // Sales 1 and 3 remain. The gap at 2 is not filled again: the next number follows the highest,
    // 3, and is 4.
    EXPECT_EQ(RecordCount(dir.path(), "AutomatJournal.dbf"), 2);
    EXPECT_FALSE(journal.LocateNumber(2));
    EXPECT_EQ(journal.NextNumber(), 4);
}

TEST(Automats, TerminalsAndOrdersAreCreatedWhenMissing) {
    TempFolder dir;
    TZirAutomat automat;
    automat.Open(dir.path());
    // The folder starts empty, so a plain false here means the lookup ran on a new table instead
    // of raising an error.
    EXPECT_FALSE(automat.LocateNumber(1));
    EXPECT_EQ(Layout(dir.path(), "Automats.dbf").size(), 8u);
    TZirAutomatOrders orders;
    orders.Open(dir.path());
    orders.OpenIfExists();
    EXPECT_EQ(Layout(dir.path(), "AutomatOrders.dbf"), LayoutOf(orders.GetFieldDefs(), orders.GetFieldDefCount()));
}

}  // namespace
