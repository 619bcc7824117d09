// The document being edited: lines by goods code, quantities, deletion,
// the grid it draws, and its totals per VAT rate in whole cents.
#include <gtest/gtest.h>

#include "tests/data/documents/documents_rig.h"

namespace {

// These tests fill a document through its own entry calls and then read back its totals, its grid
// rows and the prompts it sent to the host. GoogleTest builds a new fixture for each test, and the
// rig base is constructed before doc, so the grid, tables and host exist when the document binds
// to them. Grid mode 1 draws purchase prices and makes GridTotal follow Total(true); mode 0 draws
// sale prices and makes it follow Total(false).
class DocumentModel : public ::testing::Test, public DocumentsRig {
protected:
    DocumentModel() : doc(&grid, access, host) { doc.SetGridMode(1); }
    TDocument doc;
};

TEST_F(DocumentModel, TotalsAddVatPerRateInFixedPointAndSaleSumsWithout) {
    // Quantities times the rig's purchase prices: 20 * 0.50 and 5 * 1.00 share the 21 % rate, so
    // VAT is taken on 15.00 together.
    ASSERT_TRUE(doc.AddCode("100", 0, Q("20")));   // 10.00 at 21 %
    ASSERT_TRUE(doc.AddCode("300", 0, Q("5")));    //  5.00 at 21 %
    ASSERT_TRUE(doc.AddCode("200", 0, Q("5")));    //  2.00 at 12 %
    EXPECT_EQ(doc.Totals.Total(true).ToString(), "20.39");   // 18.15 + 2.24
    EXPECT_EQ(doc.Totals.GridTotal().ToString(), "20.39");
    EXPECT_EQ(doc.Totals.Total(false).ToString(), "31.25");  // 19.80 + 7.50 + 3.95
    doc.SetGridMode(0);
    EXPECT_EQ(doc.Totals.GridTotal().ToString(), "31.25");
    EXPECT_EQ(grid.RowText(1), "1|Maize|20.000|0.99|19.80");
}

TEST_F(DocumentModel, VatOfEachRateRoundsHalfAwayFromZeroOnce) {
    struct Case {
        const char* quantity;
        const char* total;
    } cases[] = {
        {"1", "0.61"},     // 0.50 * 1.21 = 0.605, which a float holds as 0.60499...
        {"3", "1.82"},     // 1.50 * 1.21 = 1.815
        {"0.001", "0.00"}, // the line sum rounds to 0.00 first
    };
    for (const auto& c : cases) {
        doc.Clear();
        ASSERT_TRUE(doc.AddCode("100", 0, Q(c.quantity)));
        EXPECT_EQ(doc.Totals.Total(true).ToString(), c.total) << c.quantity;
    }
}

TEST_F(DocumentModel, TotalThatLeavesTheAmountRangeRaisesTooLargeSumm) {
    // Both lines share one rate, so they add up to 30 000 000.00 before VAT and 36 300 000.00 with
    // it.
    doc.AddDeliveryLine("A", "0", 0, Q("1500000"), 0, 10.0, 0.21);   // 15 000 000.00 each
    doc.AddDeliveryLine("B", "0", 0, Q("1500000"), 0, 10.0, 0.21);
    try {
        doc.Totals.Total(true);
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), MessageText("TooLargeSumm"));
    }
}

TEST_F(DocumentModel, ANewLineWaitsForTheQuantityOfTheLastOneAndUnknownCodesAreRefused) {
    ASSERT_TRUE(doc.AddCode("100", 0, TQuantity()));
    EXPECT_FALSE(doc.AddCode("200", 0, TQuantity()));
    EXPECT_EQ(host.LastPrompt(), MessageText("QuantityNotDefined"));
    EXPECT_FALSE(doc.AddCode("nope", 0, TQuantity()));   // refused for the quantity before the code
    EXPECT_EQ(host.LastPrompt(), MessageText("QuantityNotDefined"));
    // The quantity goes to the selected line, which is the one just added, and that lifts the
    // block on new lines.
    ASSERT_TRUE(doc.SetQuantity("2"));
    EXPECT_FALSE(doc.AddCode("nope", 0, TQuantity()));
    EXPECT_EQ(host.LastPrompt(), platform::Format(MessageText("CodeNotFound"), {"nope"}));
    // One beep for each of the three refusals above; the accepted calls add none.
    EXPECT_EQ(dialogs->Count("beep"), 3);
    EXPECT_TRUE(doc.AddCode("200", 0, TQuantity()));
    EXPECT_EQ(doc.Items.size(), 2u);
    EXPECT_EQ(grid.Row(), 2);

    // A stored line with nothing in it means deletion: it blocks neither
    // new lines nor the check.
    doc.Clear();
    // The nonzero second argument marks the line as stored, which is what lets it stay empty here.
    ASSERT_TRUE(doc.AddCode("100", 5, TQuantity()));
    EXPECT_TRUE(doc.AddCode("200", 0, Q("1")));
    EXPECT_NO_THROW(doc.CheckQuantities());
    EXPECT_TRUE(doc.AddCode("300", 0, TQuantity()));
    try {
        doc.CheckQuantities();
        FAIL();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), platform::Format(MessageText("DocumentItemEmpty"), {3}));
    }
}

TEST_F(DocumentModel, DeletingRemovesScreenLinesAndZeroesStoredOnes) {
    doc.AddCode("100", 0, Q("1"));
    doc.AddCode("200", 0, Q("2"));
    doc.AddCode("300", 41, Q("3"));
    grid.SetRow(1);
    doc.DeleteSelected();
    ASSERT_EQ(doc.Items.size(), 2u);
    // Four rows are the heading row 0, the two lines left and the empty row after them. The lines
    // are numbered anew, so goods 200 moves up to 1.
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.RowText(1), "1|Zurnals|2.000|0.4000|0.80");
    EXPECT_EQ(grid.RowText(2), "2|Siers|3.000|1.0000|3.00");
    EXPECT_EQ(grid.RowText(3), "||||");
    grid.SetRow(2);
    doc.DeleteSelected();   // stored: stays, with nothing in it
    ASSERT_EQ(doc.Items.size(), 2u);
    EXPECT_EQ(grid.RowText(2), "2|Siers|0.000|1.0000|0.00");

    // The last line deleted selects the new last line.
    doc.Clear();
    doc.AddCode("100", 0, Q("1"));
    doc.AddCode("200", 0, Q("1"));
    // Adding a line selects it, so this deletes goods 200 in row 2.
    doc.DeleteSelected();
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.RowCount(), 3);

    // The empty row after the last line is no line.
    grid.SetRow(2);
    EXPECT_FALSE(doc.SetQuantity("5"));
    doc.DeleteSelected();
    EXPECT_EQ(doc.Items.size(), 1u);
    EXPECT_FALSE(doc.SelectedHasCode());
}

TEST_F(DocumentModel, DepartmentsAreTakenByNumberOnly) {
    EXPECT_TRUE(doc.SetDepart("3"));
    EXPECT_EQ(doc.DepartName(), "Noliktava");
    EXPECT_EQ(doc.DepartIdOfNumber("3"), 12);
    // A refused number leaves the former department in place, while an empty one is accepted and
    // clears it.
    EXPECT_FALSE(doc.SetDepart("9"));
    EXPECT_EQ(doc.Depart, "3");
    EXPECT_TRUE(doc.SetDepart(""));
    EXPECT_EQ(doc.Depart, "");
    EXPECT_EQ(doc.DepartName(), "");
    EXPECT_EQ(doc.DepartIdOfNumber("9"), 0);
}

TEST_F(DocumentModel, UnlistedDeliveryLinesAndCodeReplacement) {
    doc.AddDeliveryLine("Nezinama", "0", 99999, Q("3"), 8, 2.0, 0.21);
    EXPECT_TRUE(doc.SelectedIsUnlisted());
    EXPECT_FALSE(doc.SelectedHasCode());
    EXPECT_EQ(doc.Items[0].TaxPercent.ToString(), "21.00");
    ASSERT_TRUE(access.Code->FindCode("300"));
    doc.ReplaceSelectedCode("300");
    EXPECT_TRUE(doc.SelectedHasCode());
    // Only the goods change: quantity 3 and price 2.0000 stay those of the delivery, not the 1.00
    // of the goods record.
    EXPECT_EQ(grid.RowText(1), "1|Siers|3.000|2.0000|6.00");
}

}  // namespace
