/*
 * Checks one receipt line on its own: its defaults, deny bits, amounts, the texts shown for it and
 * the component sums of its sub-items. Most tests build a bare TCheckItem, while the text tests
 * share a fixture that also holds the receipt links, because the line's texts depend on settings
 * and barcode tables reached through them. Values are set as text and compared as scaled integers:
 * two decimals for money, three for quantities, so "1.25" is 125 and "2" is 2000. Texts are
 * compared as code page 1257 bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "platform/base/exception.h"
#include "platform/text/text.h"
#include "receipt/check_item.h"
#include "receipt/receipt_links.h"
#include "tests/receipt/receipt_fixtures.h"

namespace {

// Expected texts with Latvian letters go through this, since the source literals are UTF-8 and the
// line answers in code page 1257. Plain ASCII texts are the same bytes in both and are compared
// directly.
std::string Cp(std::string_view utf8) { return platform::Utf8ToCp1257(utf8); }

TEST(CheckItemTest, NewLineDefaults) {
    TCheckItem line;
    EXPECT_EQ(line.depart.number, 1);
    EXPECT_EQ(line.priceList, 1);
    // Minus one stands for a line with no parent. Zero would not do, as it is the index of a real
    // first line.
    EXPECT_EQ(line.parentIndex, -1);
    EXPECT_EQ(line.quantity.value, 0);
    EXPECT_EQ(line.denyFlags, 0u);
    EXPECT_EQ(line.code.unit.decimals, 3);
    EXPECT_FALSE(line.paid);
    EXPECT_EQ(line.subItems->Count(), 0);
    EXPECT_TRUE(std::regex_match(line.itemGuid, std::regex("^[0-9A-F]{32}$"))) << line.itemGuid;
    // The temporary line gets its own guid, so two default lines can be told apart although all
    // else is equal.
    EXPECT_NE(TCheckItem().itemGuid, line.itemGuid);
}

// Each row ties one bit to its getter and setter through member pointers, so a setter that writes
// a neighbour's bit shows up in the comparison of the whole flag word.
TEST(CheckItemTest, DenyBitsAndTheirTests) {
    struct Row {
        uint32_t bit;
        bool (TCheckItem::*allowed)() const;
        void (TCheckItem::*set)(bool);
    };
    const Row rows[] = {{DenySale, &TCheckItem::IsSaleAllowed, &TCheckItem::SetSaleAllowed},
                        {DenyPriceChange, &TCheckItem::IsPriceChangeAllowed, &TCheckItem::SetPriceChangeAllowed},
                        {DenyDiscount, &TCheckItem::IsDiscountAllowed, &TCheckItem::SetDiscountAllowed},
                        {DenyQuantityChange, &TCheckItem::IsQuantityChangeAllowed,
                         &TCheckItem::SetQuantityChangeAllowed}};
    for (const Row& r : rows) {
        TCheckItem line;
        line.denyFlags = 8;  // a bit no test reads stays put
        (line.*r.set)(false);
        // The flags are stored as denials, so setting "allowed" to false raises the bit and
        // setting it to true clears it again. The foreign bit 8 has to survive both.
        EXPECT_EQ(line.denyFlags, 8u | r.bit);
        EXPECT_FALSE((line.*r.allowed)());
        EXPECT_TRUE(line.TestDeny(r.bit));
        (line.*r.set)(true);
        EXPECT_EQ(line.denyFlags, 8u);
        EXPECT_TRUE((line.*r.allowed)());
    }
}

TEST(CheckItemTest, EditableAndJournalFlags) {
    TCheckItem line;
    EXPECT_TRUE(line.IsEditable());
    // The value is a sum of bits. The steps below show 1 while the line can still take a receipt
    // discount, 2 for an action price and 4 for a line linked to a parent.
    EXPECT_EQ(line.GetFlags(), 1);
    line.code.actionPrice = 1;
    EXPECT_EQ(line.GetFlags(), 2);  // an action price gets no receipt discount
    line.code.actionPrice = 0;
    line.parentIndex = 0;
    EXPECT_EQ(line.GetFlags(), 1 + 4);
    EXPECT_FALSE(line.IsEditable());
    line.parentIndex = -1;
    line.discount.SetText("5", 0);
    // A discount of the line's own takes bit 1 away. Zeroing that discount would bring it back, so
    // the next step also denies discounts to show that the denial alone keeps the result at 0.
    EXPECT_EQ(line.GetFlags(), 0);
    line.discount.SetText("0", 0);
    line.SetDiscountAllowed(false);
    EXPECT_EQ(line.GetFlags(), 0);
    line.printed = 1;
    EXPECT_FALSE(line.IsEditable());
    line.printed = 0;
    line.deleted = 1;
    EXPECT_FALSE(line.IsEditable());
    EXPECT_FALSE(line.HasFuelLink());
    line.pump = 3;
    EXPECT_TRUE(line.HasFuelLink());
}

// Every source field gets a value different from its default. Otherwise a field that Assign skips
// could not be told from one it copies.
TEST(CheckItemTest, AssignCopiesTheSaleButNotTheLinesOwnParts) {
    TCheckItem source;
    source.deleted = 1;
    source.printed = 1;
    source.code.id = 7;
    source.code.code = "100";
    source.code.name = "Milk";
    source.code.type = 9;
    source.code.taxNumber = 2;
    source.code.barcode = "4750000000001";
    source.price.SetText("1.25");
    source.priceBeforePolicy.SetText("9.99");
    source.priceList = 3;
    source.priceRule = 4;
    source.discount.SetText("10", 0);
    source.parentIndex = 2;
    source.quantity.SetText("2");
    source.taxNumber = 2;
    source.taxRate.SetText("21");
    source.depart.number = 5;
    source.denyFlags = DenyPriceChange | DenyQuantityChange;
    source.pump = 1;
    source.nozzle = 2;
    source.fillingId = 77;
    source.rest.SetText("3");
    source.fuel = 1;
    source.special = std::make_unique<TGiftCardData>();
    source.subItems->Add(new TCheckSubItem{1, {}, {}});
    // Stores a sum in the source line, so that the zero sum expected in the copy proves the result
    // is not carried over.
    source.GetSum();

    TCheckItem copy;
    copy.Assign(source);
    EXPECT_EQ(copy.deleted, 1);
    EXPECT_EQ(copy.printed, 0);
    EXPECT_EQ(copy.code.id, 7);
    EXPECT_EQ(copy.code.name, "Milk");
    EXPECT_EQ(copy.code.barcode, "4750000000001");
    // The goods' type and tax number inside the code stay behind, although the line's own
    // taxNumber and taxRate are copied.
    EXPECT_EQ(copy.code.type, 0);
    EXPECT_EQ(copy.code.taxNumber, 0);
    EXPECT_EQ(copy.price.value, 125);
    EXPECT_EQ(copy.priceBeforePolicy.value, 0);
    EXPECT_EQ(copy.priceList, 3);
    EXPECT_EQ(copy.priceRule, 4);
    EXPECT_TRUE(copy.discount.Equals(source.discount));
    EXPECT_EQ(copy.parentIndex, 2);
    EXPECT_EQ(copy.quantity.value, 2000);
    EXPECT_EQ(copy.taxNumber, 2);
    EXPECT_EQ(copy.taxRate.value, 2100);
    EXPECT_EQ(copy.depart.number, 5);
    EXPECT_EQ(copy.denyFlags, source.denyFlags);
    EXPECT_EQ(copy.pump, 1);
    EXPECT_EQ(copy.nozzle, 2);
    EXPECT_EQ(copy.fillingId, 77u);
    EXPECT_NE(copy.itemGuid, source.itemGuid);
    EXPECT_EQ(copy.rest.value, 0);
    EXPECT_EQ(copy.sum.value, 0);
    EXPECT_EQ(copy.fuel, 0);
    EXPECT_FALSE(copy.special);
    EXPECT_EQ(copy.subItems->Count(), 0);
}

TEST(CheckItemTest, LineAmounts) {
    TCheckItem line;
    line.quantity.SetText("1.5");
    line.price.SetText("2.01");
    EXPECT_EQ(line.GetSum().value, 302);  // 3.015 rounds away from zero
    EXPECT_EQ(line.sum.value, 302);
    line.discount.SetText("10", 0);
    // Ten percent off 302 leaves 271.8, rounded to 272, and the discount amount is the difference,
    // 30. Taken off the unrounded 3.015 the result would be 271.
    EXPECT_EQ(line.GetDiscountedSum().value, 272);
    EXPECT_EQ(line.GetDiscountAmount().value, 30);
    line.discount.SetText("0.10", 1);  // money off per unit
    // The money discount is multiplied by the quantity: 0.10 x 1.5 is 0.15, and 302 - 15 is 287.
    EXPECT_EQ(line.GetDiscountedSum().value, 287);
    EXPECT_EQ(line.GetDiscountAmount().value, 15);
}

TEST(CheckItemTest, ASumBeyond32BitsIsRefused) {
    TCheckItem line;
    // Each factor fits 32 bits by itself, 1000000000 thousandths and 3000000 cents. Their product
    // is 3000000000000 cents, so the overflow can only be caught when the sum is computed.
    line.quantity.SetText("1000000");
    line.price.SetText("30000");
    try {
        line.GetSum();
        ADD_FAILURE();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), MessageText("TooLargeSumm"));
    }
}

TEST(UnitTest, FormatNumberWithTheUnitsDecimals) {
    struct Row {
        int decimals;
        const char* number;
        const char* expected;
    };
    // The unit's decimals are a minimum. Zeros beyond them are cut and lacking ones added, but a
    // digit other than zero stays: "1.500" gives "1.50" with two decimals, "1.234" stays whole.
    // With no decimals the point goes too, while the zero of "10" is kept.
    const Row rows[] = {
        {2, "1.500", "1.50"}, {0, "1.500", "1.5"},   {0, "2.000", "2"},     {0, "10.000", "10"},
        {0, "0.000", "0"},    {3, "1.250", "1.250"}, {4, "1.250", "1.2500"}, {1, "2.000", "2.0"},
        {2, "7", "7.00"},     {2, "1.234", "1.234"},
    };
    for (const Row& r : rows) {
        TUnit unit;
        unit.decimals = r.decimals;
        EXPECT_EQ(TUnit::FormatNumber(unit, r.number, false), r.expected) << r.decimals << " " << r.number;
    }
    TUnit pieces;
    pieces.Assign(0, 4, "pc");
    EXPECT_EQ(TUnit::FormatNumber(pieces, "3.000", true), "3 pc");
}

TEST(UnitTest, CountsDecimals) {
    EXPECT_EQ(CountDecimals("12"), 0);
    EXPECT_EQ(CountDecimals("1.25"), 2);
    // A point with nothing behind it counts as no decimals.
    EXPECT_EQ(CountDecimals("1."), 0);
    TUnit unit;
    unit.decimals = 2;
    EXPECT_TRUE(TUnit::AcceptsDecimals(unit, "1.25"));
    EXPECT_FALSE(TUnit::AcceptsDecimals(unit, "1.255"));
}

class LineTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        line.code.code = "100";
        line.code.name = "Bread";
        line.code.unit.Assign(0, 1, "pc");
        line.quantity.SetText("1");
        line.price.SetText("2.50");
    }
    // Declared before the line, so the links exist before the line is built and are released after
    // it is gone.
    ScopedReceiptLinks links;
    TCheckItem line;
};

TEST_F(LineTextTest, NameQuantityAndPrice) {
    EXPECT_EQ(line.ToString(), "Bread\n1 pc x2.50");
    EXPECT_EQ(line.GetText(), line.ToString());
}

TEST_F(LineTextTest, SaleDenialDiscountAndCodeLines) {
    line.quantity.SetText("2");
    line.SetSaleAllowed(false);
    line.discount.SetText("10", 0);
    TReceiptSettings settings;
    settings.codeOnGrid = true;
    links.Settings(settings);
    // Two pieces at 2.50 make 5.00, so ten percent is shown as 0.50. The sale denial stands
    // between the price and the discount.
    EXPECT_EQ(line.ToString(), Cp("Bread\n2 pc x2.50\nPreces 100 pārdošanu aizliedz cenu politika\n"
                                  "Atlaide 10.00% (0.50)\nKods: 100"));
    line.discount.SetText("0.2", 1);
    line.SetSaleAllowed(true);
    // A money discount is shown per unit with three decimals, and the amount in brackets is for
    // the whole line: 0.2 x 2 is 0.40.
    EXPECT_EQ(line.ToString(), "Bread\n2 pc x2.50\nAtlaide 0.200/pc (0.40)\nKods: 100");
}

TEST_F(LineTextTest, GridStatusColumn) {
    struct Row {
        const char* name;
        uint8_t deleted;
        int32_t parent;
        uint8_t action;
        int32_t rule;
        uint32_t deny;
        const char* expected;
    };
    // The marks come in a fixed order: void, link, then policy or action, then denials. A price
    // rule hides the action mark, as in the third row.
    const Row rows[] = {
        {"plain", 0, -1, 0, 0, 0, ""},
        {"voided linked action", 1, 0, 1, 0, 0, "*+A"},
        {"policy wins over action", 0, -1, 1, 2, 0, "P"},
        {"denials", 0, -1, 0, 0, DenyPriceChange | DenyDiscount, "xd"},
        {"sale denial shows nothing", 0, -1, 0, 0, DenySale, ""},
    };
    for (const Row& r : rows) {
        // One line serves all rows, so each row sets all five fields and nothing is left from the
        // row before.
        line.deleted = r.deleted;
        line.parentIndex = r.parent;
        line.code.actionPrice = r.action;
        line.priceRule = r.rule;
        line.denyFlags = r.deny;
        EXPECT_EQ(line.GetDisplayText(), r.expected) << r.name;
        EXPECT_EQ(line.GetStatusText(), r.deleted ? "*" : "") << r.name;
    }
}

TEST_F(LineTextTest, PrintTextWithCodeAndBarcode) {
    EXPECT_EQ(line.GetPrintText(), "Bread");
    TReceiptSettings settings;
    settings.printCode = true;
    settings.printBarcode = true;
    links.Settings(settings);
    // No barcode of its own and no lookup asked for: no barcode line.
    EXPECT_EQ(line.GetPrintText(), "Bread\nKods: 100");
    settings.findBarcodeOnExport = true;
    links.Settings(settings);
    // The lookup table is keyed by the goods code, here "100".
    links.tables->barcodes["100"] = "4751";
    EXPECT_EQ(line.GetPrintText(), Cp("Bread\nKods: 100\nSvītrkods: 4751"));
    // The line's own barcode goes before the one in the table, even with the lookup switched on.
    line.code.barcode = "4759";
    EXPECT_EQ(line.GetPrintText(), Cp("Bread\nKods: 100\nSvītrkods: 4759"));
}

TEST(SubItemsTest, ComponentQuantityOfTheLine) {
    TCheckItem line;
    line.quantity.SetText("2");
    auto add = [&](int32_t id, const char* quantity, const char* norm) {
        auto* sub = new TCheckSubItem;
        sub->goodsId = id;
        sub->quantity.SetText(quantity);
        sub->norm.SetText(norm);
        line.subItems->Add(sub);
    };
    add(5, "0.3", "1");
    add(6, "1", "4");
    add(5, "0.1", "0.5");
    // Each matching sub-item gives quantity / norm, and the total is multiplied by the line's
    // quantity. For goods 5 that is 0.3 / 1 + 0.1 / 0.5 = 0.5, times 2 is 1.000.
    EXPECT_EQ(line.subItems->GetComponentQuantity(5).value, 1000);  // (0.3 + 0.2) x 2
    EXPECT_EQ(line.subItems->GetComponentQuantity(6).value, 500);
    TQuantity three;
    three.SetText("3");
    // The second argument replaces the line's quantity: 1 / 4 x 3 is 0.750.
    EXPECT_EQ(line.subItems->GetComponentQuantity(6, three).value, 750);
    // Goods that are not among the sub-items give zero and no exception.
    EXPECT_EQ(line.subItems->GetComponentQuantity(9).value, 0);
    EXPECT_EQ(line.subItems->Owner(), &line);

    // A zero norm is named as such, not as a number text that failed.
    line.code.code = "B7";
    add(8, "1", "0");
    try {
        line.subItems->GetComponentQuantity(8);
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("zero norm"), std::string::npos) << text;
        EXPECT_NE(text.find("B7"), std::string::npos) << text;
        EXPECT_EQ(text.find("INF"), std::string::npos) << text;
    }
    // The zero norm of goods 8 is met only when that component is asked for.
    EXPECT_EQ(line.subItems->GetComponentQuantity(6).value, 500);  // other components still answer
}

}  // namespace
