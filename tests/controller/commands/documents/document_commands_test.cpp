// The stock-document commands through the real controller: the editor and the
// list over the main window, a goods receipt typed, saved and found again,
// the restricted set of a return from a delivery note, a sent document that
// is only looked at, and the ways back to the till.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "data/documents/document.h"
#include "data/journal/journal.h"
#include "screens/documents_list/frame_document_show.h"
#include "tests/controller/commands/documents/documents_fixture.h"
#include "ui/keyboards/func_keyboard.h"
#include "screens/goods_lookup/form_select_code.h"

namespace {

using platform::Variant;

class DocumentCommands : public ::testing::Test {
protected:
    explicit DocumentCommands(const std::string& extraIni = {})
        : rig(ProgramRig::With([&](ProgramRig::Options& o) {
              o.general = "System=007\n";
              o.extraIni = extraIni;
          })) {
        WriteTwoGoods(rig);
        std::ofstream(rig.dir.File("system.ini")) << "[Systems]\n7=007\n";
        rig.Start();
        rig.Key(3, "2");   // Boss, no password
    }

    TState& S() { return rig.S(); }
    TDocumentEditor* Editor() { return DocumentEditorOf(S()); }
    TFrameDocument& Frame() { return Editor()->Frame(); }
    std::string Folder() { return S().DataAccess->DocumentFolder; }
    bool ReceiptPanelShown() { return rig.form->GridCheck()->isVisibleTo(rig.form.get()); }
    bool EditorShown() { return Editor() && Frame().isVisibleTo(rig.form.get()); }
    std::string Lines() {
        std::string s;
        for (const auto& i : Frame().Document().Items)
            s += (s.empty() ? "" : ";") + i.Code + "=" + i.Quantity.ToString();
        return s;
    }
    // A goods receipt with one line of each goods, ready to save.
    void TypeGoodsReceipt(const std::string& number) {
        rig.Key(12);
        rig.Key(49);
        ASSERT_EQ(S().Regim, regDocument);
        rig.Key(63, "1001");   // by code
        rig.Key(65, "2");
        S().OnScannerLine("4750000000028");   // a scanner line reaches the editor
        rig.Key(65, "3");
        Frame().EnterNumber(number);
        Frame().EnterDate("1.2.2026");
        Frame().EnterSumm("3.39");
    }
    void MarkSent(const std::string& number) {
        platform::dbf::Table t;
        t.SetDatabaseName(Folder());
        t.SetTableName("document.dh");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            if (platform::TrimRight(t.Get("Number").AsString()) == number) {
                t.Edit();
                t.Set("DateSend", Variant::DateTime(46001.5));
                t.Post();
            }
        t.Close();
    }
    TFrameDocumentShow* List() {
        // The list while it is over the main window.
        TFrameDocumentShow* list = DocumentListOf(S());
        return list && IsDocumentListShown(S()) && list->parentWidget() == rig.form.get() ? list : nullptr;
    }

    ProgramRig rig;
    FormAnswerer forms;
};

TEST_F(DocumentCommands, AGoodsReceiptIsTypedSavedAndListed) {
    rig.Key(12);
    EXPECT_EQ(S().Regim, regDocuments);
    EXPECT_TRUE(ReceiptPanelShown());
    TypeGoodsReceipt("R1");
    EXPECT_TRUE(EditorShown());
    EXPECT_FALSE(ReceiptPanelShown());
    EXPECT_EQ(Lines(), "1001=2.000;1002=3.000");
    EXPECT_EQ(platform::Utf8ToCp1257(Frame().CurrentSumm->text().toStdString()), "3.39");
    // The wedge's line is a barcode of the editor too.
    rig.Type("4750000000011");
    rig.form->WedgeEnter();
    EXPECT_EQ(Lines(), "1001=2.000;1002=3.000;1001=0.000");
    rig.Key(66);   // deletes the selected (last) line
    EXPECT_EQ(Lines(), "1001=2.000;1002=3.000");

    rig.answerer->answers = {true};
    rig.Key(67);
    EXPECT_EQ(rig.answerer->shown.back().text, MessageText("AskSaveDocument"));
    // Stored, journalled, printed, and back at the till.
    EXPECT_EQ(Records(Folder(), "document.dh", {"Type", "Number", "Summ", "Sman"}),
              std::vector<std::string>({"0|R1|3.39|2"}));
    EXPECT_EQ(Records(Folder(), "document.di", {"Code", "Quantity"}),
              std::vector<std::string>({"1001|2.00", "1002|3.00"}));
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({11, 10}));
    ASSERT_EQ(rig.fiscal->nonFiscalDocuments.size(), 1u);
    EXPECT_EQ(rig.fiscal->nonFiscalDocuments[0][1], "Nr. R1  Datums: 01.02.2026");
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_FALSE(EditorShown());
    EXPECT_TRUE(ReceiptPanelShown());
    EXPECT_TRUE(Editor()->IsBlank());

    // The list of goods receipts shows it, and opens it again for editing.
    rig.Key(12);
    rig.Key(53);
    EXPECT_EQ(S().Regim, regDocumentList);
    ASSERT_NE(List(), nullptr);
    EXPECT_FALSE(ReceiptPanelShown());
    ASSERT_EQ(List()->DataRows(), 1);
    EXPECT_EQ(List()->Cell(0, TFrameDocumentShow::ColNumber), "R1");
    EXPECT_EQ(List()->Cell(0, TFrameDocumentShow::ColSumm), "3.39");
    List()->StartEditClick();
    EXPECT_EQ(S().Regim, regDocument);
    EXPECT_EQ(List(), nullptr);   // detached
    EXPECT_TRUE(EditorShown());
    EXPECT_EQ(Frame().Kind(), '1');
    EXPECT_EQ(Lines(), "1001=2.000;1002=3.000");
    EXPECT_FALSE(Frame().IsClosed());
    // Cancelled: nothing changes in the tables.
    rig.answerer->answers = {true};
    rig.Key(68);
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_EQ(Records(Folder(), "document.dh", {"Number"}), std::vector<std::string>({"R1"}));
}

// The press service on: its code is the supplier of both goods.
class PressDocumentCommands : public DocumentCommands {
protected:
    PressDocumentCommands() : DocumentCommands("[Firms]\nGazetoServiceCode=12\n") {}
};

TEST_F(PressDocumentCommands, AGoodsReceiptOfPressGoodsWritesItsPressNote) {
    ASSERT_TRUE(S().IsPressActive());
    TypeGoodsReceipt("R1");
    rig.answerer->answers = {true};
    rig.Key(67);
    ASSERT_EQ(S().Regim, regStartCheck);
    TZirPS& ps = *S().DataAccess->PS;
    ps.Open();
    std::vector<std::string> notes;
    auto& head = ps.Head().Table();
    for (head.First(); !head.Eof(); head.Next()) notes.push_back(platform::TrimRight(head.Get("Pprnum").AsString()));
    ps.Close();
    EXPECT_EQ(notes, std::vector<std::string>{"R1"});
}

TEST_F(DocumentCommands, WhereTheDocumentKeysAct) {
    // Command, regim before, regim after, the editor or list shown after.
    struct Row {
        const char* name;
        int command;
        uint8_t before, after;
        bool editor, list;
    };
    const Row rows[] = {
        {"documents key from the till", 12, regStartCheck, regDocuments, false, false},
        {"documents key from reports", 12, regReports, regDocuments, false, false},
        {"documents key from a sale", 12, regStep, regStep, false, false},
        {"document key outside the documents", 49, regStartCheck, regStartCheck, false, false},
        {"list key outside the documents", 53, regStartCheck, regStartCheck, false, false},
        {"a return to the supplier", 50, regDocuments, regDocument, true, false},
        {"a transfer from the further documents", 52, regDocumentMore, regDocument, true, false},
        {"the returns' list", 54, regDocuments, regDocumentList, false, true},
        {"the inventories' list from the further documents", 56, regDocumentMore, regDocumentList, false, true},
        {"back to the till from documents", 13, regDocuments, regStartCheck, false, false},
        {"back to the till from further documents", 13, regDocumentMore, regStartCheck, false, false},
        {"back key outside documents", 13, regReports, regReports, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        S().Regim = row.before;
        rig.Key(row.command);
        EXPECT_EQ(S().Regim, row.after);
        EXPECT_EQ(EditorShown(), row.editor);
        EXPECT_EQ(List() != nullptr, row.list);
        // Leave whatever opened.
        if (row.editor) rig.Key(57);
        if (row.list) List()->GoToCashClick();
        EXPECT_TRUE(ReceiptPanelShown());
    }
}

TEST_F(DocumentCommands, AnInventoryIsAskedForFirst) {
    rig.Key(12);
    rig.Key(51);   // No
    EXPECT_EQ(rig.answerer->shown.back().text, MessageText("DocumentInventPermissionAsk"));
    EXPECT_EQ(S().Regim, regDocuments);
    EXPECT_FALSE(EditorShown());
    rig.answerer->answers = {true};
    rig.Key(51);
    EXPECT_EQ(S().Regim, regDocument);
    EXPECT_EQ(Frame().Kind(), '3');
    // A numbered inventory (from the list) of number "0" asks the other question.
    rig.answerer->answers = {true};
    rig.Key(68);
    rig.Key(12);
    rig.Key(56);
    rig.answerer->shown.clear();
    EXPECT_FALSE(OpenShownDocument(S(), "0"));
    EXPECT_EQ(rig.answerer->shown.back().text, MessageText("DocumentInventNewPermissionAsk"));
    EXPECT_EQ(S().Regim, regDocumentList);
}

TEST_F(DocumentCommands, AnUnfinishedDocumentComesBackAsItWasLeft) {
    rig.Key(12);
    rig.Key(50);   // a return to the supplier
    rig.Key(63, "1002");
    rig.Key(65, "4");
    rig.Key(57);   // back to the till, the document kept
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_FALSE(EditorShown());
    rig.Key(12);
    EXPECT_EQ(S().Regim, regDocument);
    EXPECT_TRUE(EditorShown());
    EXPECT_EQ(Frame().Kind(), '2');
    EXPECT_EQ(Lines(), "1002=4.000");
    // The way out of the program leads to it as well.
    rig.Key(57);
    rig.Key(1);
    EXPECT_TRUE(rig.answerer->Shows(MessageText("DocumentNotCompleted")));
    EXPECT_EQ(S().Regim, regDocument);
    EXPECT_EQ(Lines(), "1002=4.000");
    // Even a goods-receipt key of the further documents keeps it as it is.
    rig.Key(57);
    rig.Key(213);
    ASSERT_EQ(S().Regim, regDocumentMore);
    rig.Key(49);
    EXPECT_EQ(Frame().Kind(), '2');
    EXPECT_EQ(Lines(), "1002=4.000");
}

TEST_F(DocumentCommands, ASentDocumentIsOnlyLookedAtAndCannotBeDeleted) {
    TypeGoodsReceipt("S1");
    rig.answerer->answers = {true};
    rig.Key(67);
    TypeGoodsReceipt("U1");
    rig.answerer->answers = {true};
    rig.Key(67);
    MarkSent("S1");
    rig.Key(12);
    rig.Key(53);
    ASSERT_EQ(List()->DataRows(), 2);
    // The list opens on the newest; both have the same date, U1 was entered last.
    EXPECT_EQ(List()->Cell(0, TFrameDocumentShow::ColNumber), "U1");
    EXPECT_FALSE(List()->Delete->isEnabled() && List()->Cell(1, TFrameDocumentShow::ColDateSend).empty());
    List()->ScrollDownClick();
    EXPECT_FALSE(List()->Delete->isEnabled());
    // The sent one only shows: no key edits it, closing asks nothing.
    List()->StartEditClick();
    ASSERT_EQ(S().Regim, regDocument);
    EXPECT_TRUE(Frame().IsClosed());
    EXPECT_EQ(Frame().FuncKeyboard()->CurrentPanel()->name, "DocumentReadOnly");
    for (int command : {63, 65, 66, 67}) rig.Key(command, "1001");
    S().OnScannerLine("4750000000011");
    EXPECT_EQ(Lines(), "1001=2.000;1002=3.000");
    rig.answerer->shown.clear();
    rig.Key(57);
    EXPECT_EQ(rig.answerer->Count("yesno"), 0);
    EXPECT_EQ(S().Regim, regStartCheck);
    // A new document after it starts empty, not on the sent one's lines.
    rig.Key(12);
    EXPECT_EQ(S().Regim, regDocuments);
    rig.Key(49);
    EXPECT_FALSE(Frame().IsClosed());
    EXPECT_EQ(Lines(), "");
    rig.Key(57);

    // The unsent one is deleted from the list; the sent one stays whatever is asked.
    rig.Key(12);
    rig.Key(53);
    rig.answerer->answers = {true};
    List()->DeleteClick();
    EXPECT_EQ(Records(Folder(), "document.dh", {"Number"}), std::vector<std::string>({"S1"}));
    EXPECT_FALSE(DeleteDocumentByNumber(S(), "S1"));
    EXPECT_EQ(Records(Folder(), "document.dh", {"Number"}), std::vector<std::string>({"S1"}));
    List()->GoToCashClick();
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_TRUE(ReceiptPanelShown());
}

TEST_F(DocumentCommands, AReturnFromADeliveryNoteTakesOnlyTheRestrictedSet) {
    // A supplier's return note with one line the shop knows and one it does not.
    TZirPS& ps = *S().DataAccess->PS;
    ps.Open();
    auto& h = ps.Head().Table();
    h.Append();
    h.Set("Pprnum", Variant("RN1"));
    h.Set("Status", Variant(2));
    h.Post();
    const int id = h.Get("Id").AsInteger();
    auto& items = ps.Items().Table();
    for (auto [ean, name, qty] : {std::tuple{"47500018", "Maize", 2}, std::tuple{"777", "Nezinama", 1}}) {
        items.Append();
        items.Set("Iddoc", Variant(id));
        items.Set("EAN", Variant(ean));
        items.Set("Nosaukums", Variant(name));
        items.Set("Atgrdaudz", Variant(qty));
        items.Set("Cenabezpvn", Variant(1.0));
        items.Post();
    }
    ps.Close();

    rig.Key(12);
    rig.Key(50);
    Frame().EnterNumber("RN1");
    ASSERT_TRUE(Frame().Document().DeliveryLoaded);
    EXPECT_EQ(Lines(), "1001=2.000;0=1.000");
    // Codes, deletion and the PLU keys are not for this document.
    for (int command : {63, 66, 81}) rig.Key(command, "1002");
    EXPECT_EQ(Lines(), "1001=2.000;0=1.000");
    // A save names the line without goods; a scan gives it its goods.
    Frame().Document().Grid->SetRow(2);
    rig.Key(67);
    EXPECT_EQ(rig.answerer->shown.back().text, platform::Utf8ToCp1257("Svītrkods nav atrasts") + "\nNezinama");
    S().OnScannerLine("4750000000028");
    EXPECT_EQ(Lines(), "1001=2.000;1002=1.000");
    Frame().EnterDate("3.2.2026");
    Frame().EnterSumm("3.63");
    rig.answerer->answers = {true};
    rig.Key(67);
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_EQ(Records(Folder(), "document.dh", {"Type", "Number"}), std::vector<std::string>({"1|RN1"}));
}

TEST_F(DocumentCommands, ASaveThatFailsToPrintKeepsTheEditorOpenAndARetryOnlyPrints) {
    TypeGoodsReceipt("P1");
    rig.fiscal->FailOn("PrintNonFiscal", "no paper");
    rig.answerer->answers = {true};
    rig.Key(67);
    EXPECT_EQ(rig.answerer->shown.back().text, platform::Format(MessageText("SaveDocumentError"), {"no paper"}));
    EXPECT_EQ(S().Regim, regDocument);
    EXPECT_TRUE(EditorShown());
    rig.fiscal->StopFailing("PrintNonFiscal");
    rig.Key(67);
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({11, 10}));
    EXPECT_EQ(Records(Folder(), "document.dh", {"Number"}), std::vector<std::string>({"P1"}));
}

// The shift journal's head file takes no write while armed (a full disk
// under it); the document tables beside it write as usual.
class JournalRefusing : public platform::dbf::FileIo {
public:
    explicit JournalRefusing(TZirJournal& journal) {
        journal.OpenShift();
        path_ = journal.Head->Table().FilePath();
        journal.CloseShift();
        platform::dbf::SetFileIo(this);
    }
    ~JournalRefusing() override { platform::dbf::SetFileIo(nullptr); }
    long Write(int fd, const std::string& path, const char* data, size_t size, long long offset) override {
        if (armed && path == path_) {
            errno = ENOSPC;
            return -1;
        }
        return FileIo::Write(fd, path, data, size, offset);
    }
    bool armed = true;

private:
    std::string path_;
};

// A save whose journal record failed has stored the document already. Until
// the save is finished the editor takes no change, each refused with a text,
// so that what is stored and printed is what the screen shows.
TEST_F(DocumentCommands, AfterAFailedJournalRecordTheEditorTakesNoChangeUntilTheSaveIsDone) {
    TypeGoodsReceipt("J1");
    JournalRefusing journal(*S().DataAccess->Journal);
    rig.answerer->answers = {true};
    rig.Key(67);
    ASSERT_EQ(S().Regim, regDocument);
    ASSERT_TRUE(Frame().PrintPending());
    const std::string failed = MessageText("SaveDocumentError");
    EXPECT_EQ(rig.answerer->shown.back().text.substr(0, failed.find("%s")), failed.substr(0, failed.find("%s")));

    const std::vector<std::function<void()>> changes = {
        [&] { rig.Key(63, "1002"); },
        [&] { rig.Key(65, "5"); },
        [&] { rig.Key(66); },
        [&] { S().OnScannerLine("4750000000011"); },
        [&] { Frame().EnterNumber("J2"); },
        [&] { Frame().EnterDate("2.2.2026"); },
        [&] { Frame().EnterSumm("9.99"); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        rig.answerer->shown.clear();
        changes[i]();
        EXPECT_EQ(rig.answerer->shown.size(), 1u);
        for (const auto& shown : rig.answerer->shown) {
            EXPECT_EQ(shown.kind, "info");
            EXPECT_NE(shown.text.find(MessageText("KeySave")), std::string::npos) << shown.text;
        }
        EXPECT_EQ(Lines(), "1001=2.000;1002=3.000");
        EXPECT_EQ(platform::Utf8ToCp1257(Frame().DocumentNumber->text().toStdString()), "J1");
        EXPECT_EQ(platform::Utf8ToCp1257(Frame().DocumentSumm->text().toStdString()), "3.39");
    }

    journal.armed = false;
    rig.Key(67);
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({11, 10}));
    EXPECT_EQ(Records(Folder(), "document.dh", {"Number", "Summ"}), std::vector<std::string>({"J1|3.39"}));
    EXPECT_EQ(Records(Folder(), "document.di", {"Code", "Quantity"}),
              std::vector<std::string>({"1001|2.00", "1002|3.00"}));
    ASSERT_EQ(rig.fiscal->nonFiscalDocuments.size(), 1u);
    EXPECT_EQ(rig.fiscal->nonFiscalDocuments[0][1], "Nr. J1  Datums: 01.02.2026");
}

TEST_F(DocumentCommands, AnEmptyCodeOpensTheGoodsLookup) {
    rig.Key(12);
    rig.Key(49);
    uint8_t regimWhileOpen = 0;
    forms.act = [&](QDialog& form) {
        regimWhileOpen = S().Regim;
        auto& lookup = dynamic_cast<TFormSelectCode&>(form);
        lookup.FilterByCode("1002");
        return int(lookup.GetSelectedCode() == "1002" ? QDialog::Accepted : QDialog::Rejected);
    };
    rig.Key(63, "");
    EXPECT_EQ(forms.shown, std::vector<std::string>({"TFormSelectCode"}));
    EXPECT_EQ(regimWhileOpen, regSelectCode);
    EXPECT_EQ(S().Regim, regDocument);
    EXPECT_EQ(Lines(), "1002=0.000");
    // Cancelled, nothing is added.
    forms.act = {};
    rig.Key(63, "");
    EXPECT_EQ(Lines(), "1002=0.000");
    EXPECT_EQ(S().Regim, regDocument);
}

}  // namespace
