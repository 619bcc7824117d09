// Barcode documents: one unknown barcode bound to a goods code, written as
// a type-5 document and into the barcode table the next scan reads.
#include <gtest/gtest.h>

#include "data/documents/barcode_document.h"
#include "tests/data/documents/documents_rig.h"

namespace {

// The rig is a base class and so is built before the members, which lets pairs take its grid,
// access and host in the constructor.
class BarcodeDocument : public ::testing::Test, public DocumentsRig {
protected:
    BarcodeDocument() : pairs(&grid, access, host) {}

    std::vector<std::string> Heads() { return Records(docs, "document.dh", {"Id", "Type", "Number", "DateDoc"}); }
    std::vector<std::string> Lines() { return Records(docs, "document.di", {"DocumentId", "Code", "Quantity"}); }
    std::vector<std::string> Barcodes() { return Records(data.path(), "Barcode.dbf", {"code", "barcode"}); }

    TDocumentBarcodeItems pairs;
};

TEST_F(BarcodeDocument, HoldsOnePairAndTakesOnlyKnownCodes) {
    pairs.AddBarcode("123456");
    // Ignored, because one pair is already held: the count stays 1 and the first barcode stays in
    // the row.
    pairs.AddBarcode("999");
    ASSERT_EQ(pairs.Count(), 1);
    EXPECT_EQ(grid.RowText(1, 3), "1||123456");
    // An emptied grid keeps two rows, as checked after Clear below, so one pair makes three.
    EXPECT_EQ(grid.RowCount(), 3);

    pairs.SetCode("100", nullptr);
    EXPECT_EQ(grid.RowText(1, 3), "1|100|123456");
    // An unknown code shows a message and leaves the earlier code in place.
    pairs.SetCode("nope", nullptr);
    EXPECT_EQ(dialogs->shown.back().text, "Code not found");
    EXPECT_EQ(pairs.Get(0).Code, "100");
    // An empty text asks the goods lookup.
    pairs.SetCode("", [](std::string& code) {
        code = "300";
        return true;
    });
    EXPECT_EQ(pairs.Get(0).Code, "300");
    // A lookup that returns false counts as cancelled, so the code already chosen stays.
    pairs.SetCode("", [](std::string&) { return false; });
    EXPECT_EQ(pairs.Get(0).Code, "300");

    pairs.Clear();
    EXPECT_EQ(pairs.Count(), 0);
    EXPECT_EQ(grid.RowCount(), 2);
}

TEST_F(BarcodeDocument, SavedPairIsADocumentAndIsFoundByTheNextScan) {
    // The barcode must be unknown beforehand, or finding it after the save would prove nothing.
    EXPECT_FALSE(access.Code->FindBarcode("00123"));
    pairs.AddBarcode("00123");
    pairs.SetCode("300", nullptr);
    pairs.Save();
    EXPECT_EQ(Heads(), std::vector<std::string>({"1|5|1|1899-12-30"}));
    // The barcode is stored as the line's quantity: "00123" becomes the number 123.00, which is
    // why a barcode must be numeric to be saved.
    EXPECT_EQ(Lines(), std::vector<std::string>({"1|300|123.00"}));   // the zeros live in the barcode only
    EXPECT_EQ(Barcodes().back(), "300|00123");
    ASSERT_TRUE(access.Code->FindBarcode("00123"));
    EXPECT_EQ(access.Code->GetCode(), "300");
    EXPECT_EQ(host.uploads, 1);
    EXPECT_EQ(host.lockDepth, 0);
    EXPECT_FALSE(access.Document->Head().IsActive());

    // Another one the same day shares the number.
    TDocumentBarcodeItems more(&grid, access, host);
    more.AddBarcode("777");
    grid.SetRow(1);
    more.SetCode("100", nullptr);
    more.Save();
    // The document Id moves on to 2 while the number stays 1.
    EXPECT_EQ(Heads().back(), "2|5|1|1899-12-30");
}

TEST_F(BarcodeDocument, NothingIsWrittenForAPairWithoutCodeOrABarcodeThatIsNoNumber) {
    const auto before = Barcodes();
    pairs.AddBarcode("123");
    // Without a code Save returns quietly: no exception, no document and no upload.
    pairs.Save();   // no code chosen
    EXPECT_TRUE(Heads().empty());
    EXPECT_EQ(host.uploads, 0);

    TDocumentBarcodeItems letters(&grid, access, host);
    letters.AddBarcode("12AB");
    letters.SetCode("100", nullptr);
    // "12AB" cannot become a quantity, so Save raises. The pair is still held afterwards, the
    // files are as before and the lock is released.
    EXPECT_THROW(letters.Save(), platform::EConvertError);
    EXPECT_TRUE(Heads().empty());
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Barcodes(), before);
    EXPECT_EQ(letters.Count(), 1);
    EXPECT_EQ(host.lockDepth, 0);
}

TEST_F(BarcodeDocument, AFailureHalfWayTakesBackWhatWasWritten) {
    pairs.AddBarcode("555");
    pairs.SetCode("100", nullptr);
    // Closed first, so that the table does not go on using the removed file through an open
    // handle. With the file gone the barcode cannot be written, and neither head nor line may
    // remain.
    access.Code->Barcode().Close();
    std::filesystem::remove(data / "Barcode.dbf");
    EXPECT_THROW(pairs.Save(), platform::Exception);
    EXPECT_TRUE(Heads().empty());
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(access.Document->Head().IsActive());
    EXPECT_EQ(host.uploads, 0);
}

}  // namespace
