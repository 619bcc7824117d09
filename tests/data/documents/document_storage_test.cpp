// Saving, loading and deleting stock documents and delivery notes, on the
// three-goods fixture with one delivery note.
#include <gtest/gtest.h>

#include "tests/data/documents/documents_rig.h"

namespace {

class DocumentStorage : public ::testing::Test, public DocumentsRig {
protected:
    DocumentStorage() : doc(&grid, access, host) {}

    // Clear comes first, since it would wipe what is set after it. The grid mode decides which
    // price a line takes: goods 100 is stored at 0.50 in a receipt (mode 1) and at 0.99 in an
    // inventory (mode 0).
    void Start(uint8_t type, const std::string& number) {
        doc.Clear();
        doc.Type = type;
        doc.SetGridMode(type <= DocReturn ? 1 : 0);
        doc.Number = number;
        doc.DateDoc = 46000;
    }
    std::vector<std::string> Heads() {
        return Records(docs, "document.dh", {"Id", "Type", "Number", "Summ", "SummItems", "Supplier", "Sman"});
    }
    std::vector<std::string> Lines() { return Records(docs, "document.di", {"Id", "DocumentId", "Code", "Quantity", "Price"}); }
    std::vector<std::string> NoteHeads() {
        return Records(data.path(), "psh.dbf", {"Id", "Idposdoc", "Kk", "Pprnum", "Status", "Docsumma", "Rinda", "Posstatus"});
    }
    std::vector<std::string> NoteLines() {
        return Records(data.path(), "psi.dbf", {"Id", "Iddoc", "Iddocitem", "EAN", "Nosaukums", "Piegdaudz", "Summabezpvn", "Pvnsumma"});
    }
    // Every save and delete has to close the four tables and give back each lock it took, also
    // when it found nothing to do.
    void ExpectClosedAndUnlocked() {
        EXPECT_FALSE(access.Document->Head().IsActive());
        EXPECT_FALSE(access.Document->Items().IsActive());
        EXPECT_FALSE(access.PS->Head().IsActive());
        EXPECT_FALSE(access.PS->Items().IsActive());
        EXPECT_EQ(host.lockDepth, 0);
    }

    TDocument doc;
};

TEST_F(DocumentStorage, SavesHeadAndLinesUnderTheExchangeLockAndClears) {
    Start(DocReceipt, "R1");
    // The typed sum is stored as it is, apart from the lines' total. The lines come to 2 x 0.50 +
    // 1 x 1.00 = 2.00, and the 2.42 in SummItems is that plus 21%.
    doc.Summ.SetText("9.99");
    doc.Quantity.SetText("3");
    doc.AddCode("100", 0, Q("2"));
    doc.AddCode("300", 0, Q("1"));
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ(Heads(), std::vector<std::string>({"1|0|R1|9.99|2.42|SUP1|7"}));
    EXPECT_EQ(Lines(), std::vector<std::string>({"1|1|100|2.00|0.50", "2|1|300|1.00|1.00"}));
    EXPECT_EQ(Records(docs, "document.dh", {"DateSend"}), std::vector<std::string>({"1899-12-30"}));
    // Together with the zero depth checked next, this shows that the lock was really taken and
    // then released.
    EXPECT_GT(host.locks, 0);
    ExpectClosedAndUnlocked();
    EXPECT_TRUE(doc.IsEmpty());
    EXPECT_EQ(doc.Id, 0);
    // With the press service off, the note of the same number is untouched.
    Start(DocReceipt, "PN1");
    const auto notes = NoteHeads();
    const auto noteLines = NoteLines();
    doc.AddCode("200", 0, Q("1"));
    doc.Save();
    EXPECT_EQ(NoteHeads(), notes);
    EXPECT_EQ(NoteLines(), noteLines);
}

TEST_F(DocumentStorage, CasesOfTheHeadByType) {
    // An inventory stores its lines' total as its sum, whatever was typed.
    Start(DocInventory, "INV1");
    // Overridden on saving: 2 x 0.99 = 1.98 goes into both sums.
    doc.Summ.SetText("1.00");
    doc.AddCode("100", 0, Q("2"));
    doc.Save();
    // A transfer names (its sum is the editor's to set) the receiving department's Id as its supplier.
    Start(DocTransfer, "T1");
    // The department is chosen by "3", but the head stores its Id, 12, in the supplier field.
    ASSERT_TRUE(doc.SetDepart("3"));
    doc.AddCode("300", 0, Q("1"));
    doc.Save();
    EXPECT_EQ(Heads(), std::vector<std::string>({"1|2|INV1|1.98|1.98|SUP1|7", "2|3|T1|1.00|1.50|12|7"}));
    EXPECT_EQ(Lines(), std::vector<std::string>({"1|1|100|2.00|0.99", "2|2|300|1.00|1.50"}));
}

TEST_F(DocumentStorage, ALoadedDocumentUpdatesItsRecordsAndDropsLinesSetToNothing) {
    Start(DocReceipt, "R1");
    doc.AddCode("100", 0, Q("2"));
    doc.AddCode("200", 0, Q("1"));
    doc.AddCode("300", 0, Q("4"));
    doc.Save();
    // Save has cleared the document, so the type is set again before loading: LoadStored looks for
    // number and type together.
    doc.Type = DocReceipt;
    doc.LoadStored("R1");
    ASSERT_EQ(doc.Items.size(), 3u);
    EXPECT_EQ(doc.Id, 1);
    EXPECT_EQ(doc.Number, "R1");
    EXPECT_FALSE(doc.Sent);
    // The deleted line keeps its row until the save, so goods 300 is still in row 3 for the next
    // step.
    grid.SetRow(2);
    doc.DeleteSelected();
    grid.SetRow(3);
    doc.SetQuantity("5");
    doc.Save();
    EXPECT_EQ(Heads().size(), 1u);
    // Lines are updated in place under their own Ids: 1 and 3 stay, and the gap at 2 is not
    // filled.
    EXPECT_EQ(Lines(), std::vector<std::string>({"1|1|100|2.00|0.50", "3|1|300|5.00|1.00"}));
    ExpectClosedAndUnlocked();

    // Another kind of document of the same number is not this one.
    doc.Type = DocReturn;
    doc.LoadStored("R1");
    EXPECT_TRUE(doc.IsEmpty());
}

TEST_F(DocumentStorage, LinesOfGoodsThatLeftTheGoodsBaseAreKept) {
    Start(DocReceipt, "R1");
    doc.AddCode("100", 0, Q("2"));
    doc.AddCode("300", 0, Q("1"));
    doc.Save();
    // The import replaces the goods base without goods 300.
    access.Code->Close();
    {
        platform::dbf::Table t;
        t.SetDatabaseName(data.path());
        t.SetTableName("Code.dbf");
        t.Open();
        ASSERT_TRUE(t.Locate("Code", Variant("300")));
        t.Delete();
    }
    access.Code->Open(data.path());
    doc.Type = DocReceipt;
    doc.SetGridMode(1);
    doc.LoadStored("R1");
    EXPECT_EQ(host.LastPrompt(), platform::Format(MessageText("CodeNotFound"), {"300"}));
    ASSERT_EQ(doc.Items.size(), 2u);
    EXPECT_EQ(doc.Items[1].Code, "300");
    // Marks a line whose goods are not in the goods base. It keeps the code, quantity and price of
    // its stored record, so saving again writes the same line back.
    EXPECT_EQ(doc.Items[1].Unlisted, 1);
    doc.Save();
    EXPECT_EQ(Lines(), std::vector<std::string>({"1|1|100|2.00|0.50", "2|1|300|1.00|1.00"}));
    // ... and can still be taken out.
    doc.Type = DocReceipt;
    doc.LoadStored("R1");
    grid.SetRow(2);
    doc.DeleteSelected();
    doc.Save();
    EXPECT_EQ(Lines(), std::vector<std::string>({"1|1|100|2.00|0.50"}));
}

TEST_F(DocumentStorage, ADeliveryNoteFillsTheDocumentAndTakesItsQuantitiesBack) {
    Start(DocReceipt, "");
    // The note is located first and loaded after that. The document's own number is still empty at
    // this point.
    ASSERT_TRUE(doc.LocateDelivery("Pprnum", Variant("PN1")));
    doc.LoadDelivery("PN1");
    ASSERT_TRUE(doc.DeliveryLoaded);
    ASSERT_EQ(doc.Items.size(), 2u);
    // The 13-digit EAN found the goods by its first 12 digits.
    EXPECT_EQ(doc.Items[0].Code, "100");
    EXPECT_EQ(doc.Items[0].PriceBuy.ToString(), "0.4500");
    // The line comes from the note and has no document line yet. Save must add a new record for
    // it, not look for this Id.
    EXPECT_EQ(doc.Items[0].StoredId, kDeliveryPlaceholderId);
    EXPECT_EQ(doc.Items[0].DeliveryLineId, 1);
    // Goods that could not be found get the code "0", while quantity, price and tax still come
    // from the note.
    EXPECT_EQ(doc.Items[1].Code, "0");
    EXPECT_EQ(doc.Items[1].Unlisted, 1);
    EXPECT_EQ(doc.Items[1].Quantity.ToString(), "3.000");
    EXPECT_EQ(doc.Items[1].TaxPercent.ToString(), "21.00");

    // The note's number is no typed text: the document gets it to save.
    doc.Number = "PN1";
    // The note is written back only while the press service is active. Without this the document
    // alone would be saved.
    host.pressActive = true;
    grid.SetRow(1);
    doc.SetQuantity("8");
    doc.Save();
    EXPECT_FALSE(doc.DeliveryLoaded);
    // New document lines for the placeholders, never the placeholder's Id.
    EXPECT_EQ(Lines(), std::vector<std::string>({"1|1|100|8.00|0.45", "2|1|0|3.00|2.00"}));
    // The note now points to document 1. Its sum includes tax: 3.60 + 0.76 + 6.00 + 1.26 = 11.62.
    EXPECT_EQ(NoteHeads(), std::vector<std::string>({"1|1||PN1|1|11.62|2|1"}));
    // The new quantity is carried into the note: 8 x 0.45 = 3.60, and 21% of that, 0.756, rounds
    // to 0.76. The third column links each note line to its new document line.
    EXPECT_EQ(NoteLines(), std::vector<std::string>({"1|1|1|4750000000011|Maize|8|3.60|0.76",
                                                     "2|1|2|-|Nezinama|3|6.00|1.26"}));
    ExpectClosedAndUnlocked();
}

TEST_F(DocumentStorage, PressGoodsWithoutANoteMakeOne) {
    host.pressActive = true;
    Start(DocReceipt, "R9");
    doc.AddCode("200", 0, Q("2"));
    doc.AddCode("100", 0, Q("1"));
    doc.Save();
    // The note already there has another number and stays as it was. The new one belongs to
    // document 1, and its sum is 0.80 + 0.10 + 0.50 + 0.11 = 1.51.
    EXPECT_EQ(NoteHeads(), std::vector<std::string>({"1|||PN1|1|||", "2|1|7|R9|1|1.51|2|1"}));
    const auto lines = NoteLines();
    ASSERT_EQ(lines.size(), 4u);
    // Note lines follow the order of entry, not of the codes, so goods 200 comes first.
    EXPECT_EQ(lines[2], "3|2|1|200200|Zurnals|2|0.80|0.10");
    EXPECT_EQ(lines[3], "4|2|2|475000000001|Maize|1|0.50|0.11");
    // Without press goods and without a note, nothing is written.
    Start(DocReceipt, "R10");
    doc.AddCode("300", 0, Q("1"));
    doc.Save();
    EXPECT_EQ(NoteHeads().size(), 2u);
}

TEST_F(DocumentStorage, DeletingByNumberMatchesTheKind) {
    Start(DocReceipt, "PN1");
    doc.AddCode("100", 0, Q("1"));
    doc.Save();
    // The inventory shares its number with the receipt and with the fixture's note, so only the
    // type can tell which records to delete.
    Start(DocInventory, "PN1");
    doc.AddCode("300", 0, Q("1"));
    doc.Save();

    // The cases run in turn on the same files, so the counts are what is left after each step.
    // They start from two heads, two lines and one note with two lines, and reordering the cases
    // changes the numbers.
    struct Case {
        const char* what;
        const char* number;
        uint8_t type;
        bool result;
        size_t heads, lines, notes, noteLines;
    } cases[] = {
        {"a return of that number: nothing", "PN1", DocReturn, false, 2, 2, 1, 2},
        {"the receipt and its note", "PN1", DocReceipt, true, 1, 1, 0, 0},
        {"the inventory", "PN1", DocInventory, true, 0, 0, 0, 0},
        {"nothing left", "PN1", DocInventory, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Only the receipt takes the note along; the return of the same number leaves it alone.
        EXPECT_EQ(DeleteStoredDocument(access, host, c.number, c.type), c.result) << c.what;
        EXPECT_EQ(Heads().size(), c.heads) << c.what;
        EXPECT_EQ(Lines().size(), c.lines) << c.what;
        EXPECT_EQ(NoteHeads().size(), c.notes) << c.what;
        EXPECT_EQ(NoteLines().size(), c.noteLines) << c.what;
        ExpectClosedAndUnlocked();
    }
}

TEST_F(DocumentStorage, ANoteWithoutADocumentIsDeletedUnlessItsFirstLineHasAPik) {
    // The result speaks for the document only: it is false because no document was found, yet the
    // note of that number is gone.
    EXPECT_FALSE(DeleteStoredDocument(access, host, "PN1", DocReceipt));
    EXPECT_TRUE(NoteHeads().empty());
    EXPECT_TRUE(NoteLines().empty());

    // Puts the note back, since the call above deleted it.
    WriteDeliveryNote();
    {
        platform::dbf::Table t;
        t.SetDatabaseName(data.path());
        t.SetTableName("psi.dbf");
        t.Open();
        // Opening leaves the table on its first record, so this edits the note's first line
        // without a search.
        t.Edit();
        t.Set("Pik", Variant("P1"));
        t.Post();
    }
    // A Pik on the first line keeps the whole note: the head and both lines stay, including the
    // line without one.
    EXPECT_FALSE(DeleteDelivery(access, host, "PN1", DocReceipt));
    EXPECT_EQ(NoteHeads().size(), 1u);
    EXPECT_EQ(NoteLines().size(), 2u);
    ExpectClosedAndUnlocked();
}

}  // namespace
