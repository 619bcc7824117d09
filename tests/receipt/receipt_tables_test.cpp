// The receipt's lookups in real local tables: customers, cards and barcodes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/access/data_access.h"
#include "data/tables/import_layouts.h"
#include "platform/base/exception.h"
#include "receipt/customer.h"
#include "receipt/receipt_tables.h"
#include "tests/data/tables/data_rig.h"
#include "tests/receipt/receipt_fixtures.h"

using platform::Variant;

namespace {

using Record = std::vector<std::pair<const char*, Variant>>;

// Runs the tables under test over real files in a folder of the test's own. Customers and Deliver
// write rows through a table class, and the lookups then read them back through the shared `data`,
// so a test can also check whether a lookup left a table open.
class ReceiptTablesTest : public ::testing::Test {
protected:
    // Opening Customer here does not create its file: the new cash desk test relies on
    // Customer.dbf being absent at its start. Code is left to the one test that needs it.
    ReceiptTablesTest() : tables(data) {
        data.Customer->Open(dir.path());
        data.Card->Open(dir.path());
    }

    // A delivered table in the layout the import writes, with its records.
    void Deliver(const char* name, const std::vector<Record>& records) {
        const TTableLayout* layout = FindImportLayout(name);
        // A failed ASSERT leaves Deliver but not the test that called it, so an unknown table name
        // shows up first here and then as failed lookups further on.
        ASSERT_NE(layout, nullptr) << name;
        platform::dbf::Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(layout->fileName);
        DefineTableFields(t, layout->fields, layout->count);
        t.CreateTable();
        t.Open();
        for (const Record& record : records) {
            t.Append();
            for (const auto& [field, value] : record) t.Set(field, value);
            t.Post();
        }
    }

    // Customers as the cash desk keeps them: the table class creates the
    // file, and iid numbers the rows from 1 in the order given.
    void Customers(const std::vector<Record>& records) {
        TZirCustomer& customer = *data.Customer;
        customer.OpenIfExists();
        for (const Record& record : records) {
            customer.Append();
            for (const auto& [field, value] : record) customer.SetFieldValue(field, value);
            customer.Post();
        }
        // The tests start with a closed customer table, so a lookup that finds a row has had to
        // open the table itself.
        customer.Close();
    }

    // The order of these members matters: `tables` is built on `data`, and both are destroyed
    // before the folder that holds their files.
    TempFolder dir;
    TZirDataAccess data;
    TLocalReceiptTables tables;
};

const Record kBuyer7 = {{"id", "7"},          {"code", "C7"},   {"name", "Buyer Seven"}, {"addr", "Street 7"},
                        {"reg_num", "LV7"},   {"c_policy", 3}, {"memo", "memo of 7"}};
// Given second, this row gets iid 2, the same number as its code, while its id is 0. The iid
// lookups turn on that id of 0.
const Record kRequisites = {{"id", "0"}, {"code", "2"}, {"name", "Own Entry"}, {"addr", "Road 2"},
                            {"reg_num", "LV2"}, {"memo", "own memo"}};
// The memo is left out on purpose, to tell a customer with an empty memo from one that is not
// there.
const Record kBuyer8 = {{"id", "8"}, {"code", "C8"}, {"name", "Buyer Eight"}};

TEST_F(ReceiptTablesTest, CustomerMemoByIdOpensTheTableForTheLookupOnly) {
    Customers({kBuyer7, kRequisites, kBuyer8});
    EXPECT_EQ(tables.CustomerMemo(7), std::optional<std::string>("memo of 7"));
    EXPECT_FALSE(data.Customer->IsActive());
    EXPECT_EQ(tables.CustomerMemo(8), std::optional<std::string>(""));   // found, with an empty memo
    // A missing customer gives no value at all, which callers can tell from the empty text of
    // customer 8.
    EXPECT_EQ(tables.CustomerMemo(99), std::nullopt);
    EXPECT_FALSE(data.Customer->IsActive());
    // Id 0 is an ordinary key for the memo lookup and must not be taken for "no customer".
    EXPECT_EQ(tables.CustomerMemo(0), std::optional<std::string>("own memo"));
}

TEST_F(ReceiptTablesTest, CustomerMemoOnANewCashDeskCreatesTheEmptyTable) {
    // Guards the test's premise: if the fixture had created the file already, the check after the
    // lookup would prove nothing.
    ASSERT_FALSE(dir.Has("Customer.dbf"));
    EXPECT_EQ(tables.CustomerMemo(7), std::nullopt);
    EXPECT_TRUE(dir.Has("Customer.dbf"));
    EXPECT_EQ(RecordCount(dir.path(), "Customer.dbf"), 0);
    EXPECT_FALSE(data.Customer->IsActive());
}

// The number asked for is the iid, but the row is handed out when its id is 0. Iid 2 is the own
// entry with id 0 and is found; iid 1 exists too, but carries id 7 and gives nothing.
TEST_F(ReceiptTablesTest, FindByIidTakesOnlyTheCashDesksOwnRows) {
    Customers({kBuyer7, kRequisites, kBuyer8});
    const auto own = tables.FindCustomerByIid(2);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->id, 0);
    EXPECT_EQ(own->code, "2");
    EXPECT_EQ(own->name, "Own Entry");
    EXPECT_EQ(own->address, "Road 2");
    EXPECT_EQ(own->regNum, "LV2");
    EXPECT_EQ(own->memo, "own memo");
    EXPECT_EQ(tables.FindCustomerByIid(1), std::nullopt);   // iid 1 is the customer with id 7
    EXPECT_EQ(tables.FindCustomerByIid(99), std::nullopt);
}

TEST_F(ReceiptTablesTest, CurrentCustomerIsTheRowTheTableStandsOn) {
    Customers({kBuyer7, kRequisites, kBuyer8});
    // CurrentCustomer does no searching of its own, so the table has to be placed on a row first.
    // Moving it to id 8 below changes the answer.
    ASSERT_TRUE(data.Customer->LocateId("7"));
    const TCustomerRow row = tables.CurrentCustomer();
    EXPECT_EQ(row.id, 7);
    EXPECT_EQ(row.code, "C7");
    EXPECT_EQ(row.name, "Buyer Seven");
    EXPECT_EQ(row.address, "Street 7");
    EXPECT_EQ(row.regNum, "LV7");
    EXPECT_EQ(row.policy, 3);
    EXPECT_EQ(row.memo, "memo of 7");
    ASSERT_TRUE(data.Customer->LocateId("8"));
    EXPECT_EQ(tables.CurrentCustomer().code, "C8");

    data.Customer->Close();
    try {
        tables.CurrentCustomer();
        // FAIL records the failure and returns without throwing, so the catch below cannot swallow
        // it.
        FAIL() << "a closed customer table has no current row";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), NotFoundText("Customer.dbf"));
    }
}

TEST_F(ReceiptTablesTest, CurrentCardIsTheRowTheCardsTableStandsOn) {
    // At 256 characters, a value cut to 255 on its way through the table would fail the comparison
    // below.
    const std::string longUserData(256, 'u');
    // K-1 differs from K-2 in the fields compared, so reading the first row in place of the
    // located one would show.
    Deliver("Card.dbf", {{{"key", "K-1"}, {"number", "0001"}, {"discount", 5.0}, {"pays", 1}, {"print", 0}},
                         {{"key", "K-2"}, {"number", "0002"}, {"closed", 0}, {"discount", 12.5}, {"pays", 7},
                          {"print", 2}, {"user_data", longUserData}, {"customerid", 7}}});
    ASSERT_TRUE(data.Card->LocateKey("K-2"));
    const TCardRow row = tables.CurrentCard();
    EXPECT_EQ(row.key, "K-2");
    EXPECT_EQ(row.number, "0002");
    EXPECT_DOUBLE_EQ(row.discount, 12.5);
    EXPECT_EQ(row.pays, 7);
    EXPECT_EQ(row.print, 2);
    EXPECT_EQ(row.userData, longUserData);
    EXPECT_FALSE(data.Card->LocateKey("K-3"));

    data.Card->Close();
    EXPECT_THROW(tables.CurrentCard(), platform::Exception);
}

// Goods 100 has two barcodes and the one delivered first is taken. Unknown goods and goods without
// a barcode both give an empty text, so a caller cannot tell them apart from the result.
TEST_F(ReceiptTablesTest, BarcodeOfCodeIsTheFirstBarcodeOfTheGoods) {
    Deliver("Code.dbf", {{{"id", 1}, {"code", "100"}, {"name", "Maize"}, {"unit", 1}},
                         {{"id", 2}, {"code", "200"}, {"name", "Piens"}, {"unit", 1}}});
    Deliver("Barcode.dbf", {{{"code", "100"}, {"barcode", "4750000000011"}},
                            {{"code", "100"}, {"barcode", "4750000000028"}},
                            {{"code", "999"}, {"barcode", "4750000000035"}}});
    Deliver("Unit.dbf", {{{"id", 1}, {"name", "gab"}, {"dec", 0}}});
    // The constructor does not open Code, so it is opened here, once its file has been delivered.
    data.Code->Open(dir.path());
    EXPECT_EQ(tables.BarcodeOfCode("100"), "4750000000011");
    EXPECT_EQ(tables.BarcodeOfCode("200"), "");   // goods without a barcode
    EXPECT_EQ(tables.BarcodeOfCode("300"), "");   // no such goods
    EXPECT_EQ(tables.BarcodeOfCode("999"), "4750000000035");   // the barcode table alone answers
}

// Bound for the receipt, the real tables serve its customer and card.
TEST_F(ReceiptTablesTest, TheReceiptsCustomerAndCardComeFromTheTables) {
    Customers({kBuyer7, kRequisites});
    Deliver("Card.dbf", {{{"key", "K-1"}, {"number", "0001"}, {"discount", 5.0}, {"pays", 1}, {"print", 2},
                          {"user_data", "hidden"}, {"customerid", 7}}});
    ScopedReceiptLinks links;
    // The receipt gets a second tables object over the same `data`, so the state of data.Customer
    // and the row data.Card stands on are shared with it.
    SetReceiptTables(std::make_shared<TLocalReceiptTables>(data));

    TCustomerData chosen;
    ASSERT_TRUE(chosen.LocateByIdText(2));
    // The receipt's customer keeps the iid it was asked for, 2, and not the id 0 stored in that
    // row.
    EXPECT_EQ(chosen.id, 2);
    EXPECT_EQ(chosen.code, "2");
    EXPECT_EQ(chosen.name, "Own Entry");
    EXPECT_EQ(chosen.address, "Road 2");
    EXPECT_EQ(chosen.regCode.ToString(), "LV2");
    EXPECT_EQ(chosen.loaded, 1);
    EXPECT_FALSE(data.Customer->IsActive());   // the memo lookup closed it
    EXPECT_FALSE(chosen.LocateByIdText(1));

    TCustomerData typed;
    // No memo is passed in: it is looked up by the id "7" in the customer table.
    typed.SetValues("7", "C7", "Buyer Seven", "Street 7", "LV7", "D1");
    EXPECT_EQ(typed.memo, "memo of 7");

    // Load takes the row the card table stands on, so the card has to be located first.
    ASSERT_TRUE(data.Card->LocateKey("K-1"));
    TCustomerData fromCard;
    fromCard.card.Load();
    EXPECT_EQ(fromCard.card.key, "K-1");
    EXPECT_EQ(fromCard.card.userData, "hidden");
    EXPECT_EQ(fromCard.card.print, 2);
}

}  // namespace
