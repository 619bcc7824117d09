// Customers, cards, sub-clients, bonus balances and offline gift cards.
#include <gtest/gtest.h>

#include "data/tables/customer.h"
#include "tests/data/tables/data_rig.h"

using platform::Variant;
using namespace fields;

namespace {

class Buyers : public ::testing::Test {
protected:
    TempFolder dir;
};

// Creation is put off until the first search, so opening on an empty folder leaves no file behind.
TEST_F(Buyers, TheFirstLocateOnANewCashDeskCreatesTheCustomerTable) {
    TZirCustomer customer;
    customer.Open(dir.path());
    EXPECT_FALSE(dir.Has("Customer.dbf"));   // Open only binds the folder
    // The values pair up with the field names by position, C1 with ID and 1 with IID. The names
    // are found whatever their case: the record below is filled through "id".
    EXPECT_FALSE(customer.Locate("ID;IID", Variant::Array({Variant("C1"), Variant(1)})));
    EXPECT_EQ(Layout(dir.path(), "Customer.dbf"), LayoutOf(customer.GetFieldDefs(), customer.GetFieldDefCount()));
    EXPECT_EQ(customer.GetFieldDefCount(), 15);
    customer.Append();
    customer.SetFieldValue("id", Variant("C1"));
    customer.Post();
    ASSERT_TRUE(customer.Locate("ID;IID", Variant::Array({Variant("C1"), Variant(1)})));   // iid numbered from 1
}

TEST_F(Buyers, SubclientByTheLastDigitsOfItsCard) {
    // Two cards share the ending 4444, and the last one contains a percent sign to test typed
    // wildcards.
    MakeTable(dir.path(), "Subclients.dbf", {I("Id"), I("Idclient"), S("Code", 20), S("intcard", 41)},
              {{1, 10, "A", "1111222233334444"}, {2, 10, "B", "5555666677774444"}, {3, 11, "C", "9999000011112345"},
               {4, 12, "D", "10%5"}});
    TZirSubclients sub;
    sub.Open(dir.path());
    // An ending that fits several cards finds none of them, so the cashier has to enter more
    // digits rather than get the wrong client.
    EXPECT_FALSE(sub.FindByCardEnd("4444"));   // two cards end so
    ASSERT_TRUE(sub.FindByCardEnd("2345"));
    EXPECT_EQ(sub.GetFieldValue("Id").AsInteger(), 3);
    ASSERT_TRUE(sub.FindByCardEnd("5555666677774444"));   // a whole card number
    EXPECT_EQ(sub.GetFieldValue("Id").AsInteger(), 2);
    EXPECT_FALSE(sub.FindByCardEnd("%4"));   // typed text is never a pattern
    // Read as a wildcard, "%5" would also fit the card ending in 2345 and fail as ambiguous. Taken
    // literally, it fits only "10%5".
    ASSERT_TRUE(sub.FindByCardEnd("%5"));
    EXPECT_EQ(sub.GetFieldValue("Id").AsInteger(), 4);
    // Two cards contain a 0 but none ends in it, so the match must be tied to the end.
    EXPECT_FALSE(sub.FindByCardEnd("0"));
    ASSERT_TRUE(sub.LocateCode("B"));
    ASSERT_TRUE(sub.LocateIntcard("1111222233334444"));
    EXPECT_EQ(sub.GetFieldValue("Code").AsString(), "A");

    TZirSubclients missing;
    // This table must exist when it is opened, unlike Card.dbf, whose Open accepts a missing
    // folder.
    EXPECT_THROW(missing.Open(dir / "none"), platform::dbf::EDbfError);
}

TEST_F(Buyers, GiftCardKeepsTheLastFoundCard) {
    MakeTable(dir.path(), "tavrin.dbf", {I("card"), F("summ"), I("type"), T("date")},
              {{1001, 10.5, 1, Variant::DateTime(45200)}, {1002, 20.0, 2, Variant::DateTime(45300)}});
    TTavrinDkOffline gift;
    gift.Open(dir.path());
    EXPECT_EQ(gift.date, 0);
    // The number is passed as text although the card column holds integers.
    ASSERT_TRUE(gift.FindCard("1002"));
    EXPECT_EQ(gift.type, 2);
    EXPECT_FLOAT_EQ(gift.sum, 20.0f);
    EXPECT_DOUBLE_EQ(gift.date, 45300);
    // A failed search leaves type, sum and date as the last found card set them. Callers must
    // check the result before using these values.
    EXPECT_FALSE(gift.FindCard("1003"));
    EXPECT_EQ(gift.type, 2);
    EXPECT_DOUBLE_EQ(gift.date, 45300);
}

TEST_F(Buyers, CardsAndBonusBalances) {
    MakeTable(dir.path(), "Card.dbf", {S("key", 41), S("number", 10), I("closed"), F("discount"), I("customerid")},
              {{"K-1", "0001", 0, 5.0, 7}});
    MakeTable(dir.path(), "bonusclients.dbf", {I("idrule"), I("idclient"), F("bonusrest")}, {{3, 7, 12.5}});
    TZirCard card;
    card.Open(dir.path());
    ASSERT_TRUE(card.LocateKey("K-1"));
    EXPECT_EQ(card.GetFieldValue("customerid").AsInteger(), 7);
    // Card keys are compared with regard to case.
    EXPECT_FALSE(card.LocateKey("k-1"));

    TZirCustomerBonus bonus;
    bonus.Open(dir.path());
    EXPECT_THROW(bonus.GetRule(), platform::dbf::EDbfError);   // closed: read by name, unchecked
    // The search opens the table and makes the client's record current, so GetRule works only from
    // here on.
    ASSERT_TRUE(bonus.LocateClient(7));
    EXPECT_EQ(bonus.GetRule(), 3);
    EXPECT_FALSE(bonus.LocateClient(8));

    TZirCard none;
    none.Open(dir / "none");
    // The missing table shows up as "not found" here, not as an exception.
    EXPECT_FALSE(none.LocateKey("K-1"));
}

}  // namespace
