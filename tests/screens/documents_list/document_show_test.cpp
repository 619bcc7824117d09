/*
 * Tests the list of stored documents against real tables in a temporary folder. A test writes
 * heads and items through the fixture, opens the list frame on the same folder and picks a kind by
 * command number; the frame reads the tables, while opening, deleting and closing go to a
 * recording host whose calls and answers the test controls. Questions reach a scripted answerer.
 * The last test also runs the deletion itself, DeleteUnsentDocument, and reads the tables back to
 * see which heads and items are left.
 */
#include "screens/documents_list/frame_document_show.h"

#include <QTableWidget>

#include "ui/widgets/clbuttonex.h"
#include "ui/widgets/colors.h"
#include "data/access/data_access.h"
#include "data/documents/document.h"
#include "data/tables/documents.h"
#include "platform/datetime/datetime.h"
#include "platform/text/text.h"
#include "tests/ui/widgets/qt_test_app.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/recording_customer_hosts.h"
#include "tests/support/recording_document_host.h"

namespace {

// One head to store; a zero dateSend means not sent.
struct Doc {
    int type;
    std::string number;
    platform::TDateTime dateDoc, date, dateSend;
    double summ;
};

using platform::EncodeDate;
using platform::EncodeDateTime;

class DocumentShow : public ::testing::Test {
protected:
    void Store(const std::vector<Doc>& docs) {
        // Writes each head with two items coded by its number, such as R-NEW/0 and R-NEW/1. The id
        // is read only after the head's Post and links the items to it. The tables are closed at
        // the end, before a frame opens them.
        TZirDocument d;
        d.SetFolder(folder.Path());
        d.Open();
        for (const Doc& doc : docs) {
            auto& h = d.Head();
            h.Append();
            h.SetFieldValue("Type", platform::Variant(doc.type));
            h.SetFieldValue("Number", platform::Variant(doc.number));
            h.SetFieldValue("DateDoc", platform::Variant(doc.dateDoc));
            h.SetFieldValue("Date", platform::Variant(doc.date));
            // The field stays empty for an unsent document; the frame then shows a blank date and
            // allows editing.
            if (doc.dateSend != 0) h.SetFieldValue("DateSend", platform::Variant(doc.dateSend));
            h.SetFieldValue("Summ", platform::Variant(doc.summ));
            h.Post();
            const int id = h.GetFieldValue("Id").AsInteger();
            for (int i = 0; i < 2; ++i) {
                auto& items = d.Items();
                items.Append();
                items.SetFieldValue("DocumentId", platform::Variant(id));
                items.SetFieldValue("Code", platform::Variant(doc.number + "/" + std::to_string(i)));
                items.Post();
            }
        }
        d.Close();
    }
    std::vector<std::string> Numbers(const TFrameDocumentShow& f) {
        std::vector<std::string> n;
        for (int r = 0; r < f.DataRows(); ++r) n.push_back(f.Cell(r, TFrameDocumentShow::ColNumber));
        return n;
    }
    // Heads and item codes left in the tables.
    std::vector<std::string> Stored() {
        TZirDocument d;
        d.SetFolder(folder.Path());
        d.Open();
        std::vector<std::string> out;
        // Heads come first, then items, each in table order; the pointer tells which of the two is
        // being read and so which field to take.
        for (auto* t : {&d.Head().Table(), &d.Items().Table()})
            for (t->First(); !t->Eof(); t->Next())
                out.push_back(platform::TrimRight(t->Get(t == &d.Head().Table() ? "Number" : "Code").AsString()));
        d.Close();
        return out;
    }

    TempFolder folder;
    RecordingDocumentListHost host;
    ScopedDialogAnswerer dialogs;
};

}  // namespace

TEST_F(DocumentShow, ListsOneKindNewestFirstWithSentOnesReadOnly) {
    Store({
        {0, "R-OLD", EncodeDate(2026, 1, 5), EncodeDateTime(2026, 1, 5, 9, 0, 0), 0, 10.5},
        {0, "R-SENT", EncodeDate(2026, 3, 1), EncodeDateTime(2026, 3, 1, 8, 0, 0),
         EncodeDateTime(2026, 3, 2, 12, 0, 0), 20},
        {1, "RET-1", EncodeDate(2026, 4, 1), EncodeDateTime(2026, 4, 1, 8, 0, 0), 0, 5},
        {0, "R-NEW", EncodeDate(2026, 3, 1), EncodeDateTime(2026, 3, 1, 17, 30, 0), 0, 1234.5},
    });
    TFrameDocumentShow frame(nullptr, folder.Path(), host);
    frame.ShowDocuments(53);
    EXPECT_EQ(frame.Title(), "Ien\xE2ko\xF0\xE2 pavadz\xEEme");
    EXPECT_EQ(frame.Kind(), '1');
    EXPECT_EQ(Numbers(frame), (std::vector<std::string>{"R-NEW", "R-SENT", "R-OLD"}));
    EXPECT_EQ(frame.Grid->rowCount(), 4) << "the last row is always the empty one";
    EXPECT_EQ(frame.Cell(3, 0), "");
    // Year to second in fixed width, so that sorting the text sorts by date; the time part is zero
    // since only the document date goes in.
    EXPECT_EQ(frame.Cell(0, TFrameDocumentShow::ColSortKey), "20260301000000");
    EXPECT_TRUE(frame.Grid->isColumnHidden(TFrameDocumentShow::ColSortKey));
    EXPECT_EQ(frame.Cell(0, TFrameDocumentShow::ColDateSend), "");
    EXPECT_EQ(frame.Cell(0, TFrameDocumentShow::ColDateDoc), platform::DateTimeToStr(EncodeDate(2026, 3, 1)));

    // The first row is chosen: not sent, so it can be edited and deleted.
    EXPECT_EQ(frame.StartEdit->Caption(), "Labot");
    EXPECT_TRUE(frame.Delete->isEnabled());
    frame.ScrollDownClick();
    EXPECT_EQ(frame.StartEdit->Caption(), "P\xE2rskats");
    EXPECT_FALSE(frame.Delete->isEnabled());
    EXPECT_EQ(frame.Delete->Color(), clGray);
    EXPECT_NE(frame.Cell(1, TFrameDocumentShow::ColDateSend), "");
    frame.DeleteClick();   // even when clicked, nothing is asked or deleted
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(host.calls.empty());
    frame.StartEditClick();
    EXPECT_EQ(host.calls.back(), "open 1 R-SENT");

    frame.EndClick();
    frame.ScrollDownClick();   // stays on the last data row, never the empty one
    EXPECT_EQ(frame.Grid->currentRow(), 2);
    frame.HomeClick();
    frame.ScrollUpClick();
    EXPECT_EQ(frame.Grid->currentRow(), 0);

    // Kinds do not follow the command numbers: 55 gives '4' and 56 gives '3'. An unknown command
    // such as 99 lists kind '1' but leaves the title empty.
    const struct {
        int command;
        char kind;
        std::vector<std::string> numbers;
    } kinds[] = {{54, '2', {"RET-1"}}, {55, '4', {}}, {56, '3', {}}, {99, '1', {"R-NEW", "R-SENT", "R-OLD"}}};
    for (const auto& k : kinds) {
        frame.ShowDocuments(k.command);
        EXPECT_EQ(frame.Kind(), k.kind) << k.command;
        EXPECT_EQ(Numbers(frame), k.numbers) << k.command;
    }
    EXPECT_EQ(frame.Title(), "");
}

TEST_F(DocumentShow, AnEmptyListActsOnNothing) {
    TFrameDocumentShow frame(nullptr, folder.Path(), host);
    frame.ShowDocuments(56);
    EXPECT_EQ(frame.Grid->rowCount(), 1);
    EXPECT_FALSE(frame.Delete->isEnabled());
    // With no data row there is only the empty one, so each handler has to return before it asks
    // or calls the host.
    for (auto click : {&TFrameDocumentShow::StartEditClick, &TFrameDocumentShow::DeleteClick,
                       &TFrameDocumentShow::EndClick, &TFrameDocumentShow::ScrollDownClick})
        (frame.*click)();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(dialogs->shown.empty());
    frame.GoToCashClick();
    EXPECT_EQ(host.calls, std::vector<std::string>{"close"});
}

TEST_F(DocumentShow, ALongNumberMakesItsRowTaller) {
    // The long number is dated a day earlier, so it lands in row 1, and the short one in row 0
    // gives the height to compare with.
    Store({{0, "A 1", EncodeDate(2026, 1, 2), 0, 0, 0},
           {0, "WWWW WWWW WWWW WWWW", EncodeDate(2026, 1, 1), 0, 0, 0}});
    TFrameDocumentShow frame(nullptr, folder.Path(), host);
    frame.ShowDocuments(53);
    EXPECT_EQ(frame.Cell(1, 0), "WWWW WWWW WWWW WWWW");
    EXPECT_GT(frame.Grid->rowHeight(1), frame.Grid->rowHeight(0));
}

TEST_F(DocumentShow, DeleteAsksAndRemovesTheRowOnlyWhenTheControllerDeleted) {
    Store({{3, "T-1", EncodeDate(2026, 2, 1), 0, 0, 1}, {3, "T-2", EncodeDate(2026, 2, 2), 0, 0, 2}});
    TFrameDocumentShow frame(nullptr, folder.Path(), host);
    frame.ShowDocuments(55);
    // T-2 is newer and so stands in the first, chosen row. Answering No stops before the host is
    // called.
    dialogs->answers = {false};
    frame.DeleteClick();
    EXPECT_EQ(dialogs->shown.back().text, "J\xFBs tie\xF0\xE2m gribat dz\xE7st dokumentu Nr.T-2 ?");
    EXPECT_TRUE(host.calls.empty());

    // The host refuses: it has been asked with kind '4' and the number, but the row stays in the
    // list.
    host.deleteResult = false;
    dialogs->answers = {true};
    frame.DeleteClick();
    EXPECT_EQ(host.calls.back(), "delete 4 T-2");
    EXPECT_EQ(frame.DataRows(), 2);

    host.deleteResult = true;
    dialogs->answers = {true};
    frame.DeleteClick();
    EXPECT_EQ(Numbers(frame), std::vector<std::string>{"T-1"});
    EXPECT_EQ(frame.Grid->currentRow(), 0);
}

TEST_F(DocumentShow, OnlyAnUnsentDocumentOfItsOwnKindIsDeleted) {
    // N-1 exists as a receipt and as a return, so the number alone does not name a document; the
    // type must match as well.
    Store({
        {0, "N-1", EncodeDate(2026, 2, 1), 0, 0, 1},
        {1, "N-1", EncodeDate(2026, 2, 1), 0, 0, 1},
        {0, "S-1", EncodeDate(2026, 2, 1), 0, EncodeDateTime(2026, 2, 3, 10, 0, 0), 1},
    });
    TZirDataAccess access;
    access.Document->SetFolder(folder.Path());
    access.PS->SetFolder(folder.Path());
    RecordingDocumentHost documents;
    EXPECT_FALSE(DeleteUnsentDocument(access, documents, "S-1", DocReceipt)) << "sent";
    EXPECT_FALSE(DeleteUnsentDocument(access, documents, "N-1", DocInventory)) << "another kind";
    EXPECT_FALSE(DeleteUnsentDocument(access, documents, "NONE", DocReceipt));
    const std::vector<std::string> all = {"N-1", "N-1", "S-1", "N-1/0", "N-1/1", "N-1/0", "N-1/1", "S-1/0", "S-1/1"};
    EXPECT_EQ(Stored(), all);

    EXPECT_TRUE(DeleteUnsentDocument(access, documents, "N-1", DocReturn));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"N-1", "S-1", "N-1/0", "N-1/1", "S-1/0", "S-1/1"}));
    // Zero means that the exchange locks taken were all released, also on the refused calls.
    EXPECT_EQ(documents.lockDepth, 0);
    // Both N-1 documents have the same number and item codes, so the tables' contents above cannot
    // show which went; the two lists show that the receipt stayed and the return is gone.
    TFrameDocumentShow frame(nullptr, folder.Path(), host);
    frame.ShowDocuments(53);
    EXPECT_EQ(Numbers(frame), (std::vector<std::string>{"N-1", "S-1"}));
    frame.ShowDocuments(54);
    EXPECT_EQ(frame.DataRows(), 0);
}
