// The stock document editor, offscreen: its command sets, the head values,
// a sent document, the printouts and the order of a save.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <QApplication>

#include "ui/keyboards/builtin_layouts.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/keyboards/plu_keyboard.h"
#include "platform/datetime/datetime.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "screens/documents/frame_document.h"
#include "tests/ui/keyboards/fake_key_state.h"
#include "tests/data/documents/documents_rig.h"
#include "tests/support/recording_fiscal.h"

namespace {

// One application for the program, on the offscreen platform.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static and not locals of SetUp.
        static int argc = 1;
        static char name[] = "tillant-tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtApplication);

std::string Text(const QLabel* label) { return platform::Utf8ToCp1257(label->text().toStdString()); }

// Passes the calls of the document part on to the rig's host, so prompts and uploads are to be
// read there and not from the recorder this class inherits. Calls that belong to the editor alone
// are counted here, and the fail switches make the journal or the PLU load throw.
class RecordingEditorHost : public RecordingDocumentHost, public TDocumentEditorHost {
public:
    explicit RecordingEditorHost(RecordingDocumentHost& base, TFiscal& fiscal) : base_(base), fiscal_(fiscal) {}
    // The document part goes to the shared recording host.
    void SetPrompt(const std::string& t) override { base_.SetPrompt(t); }
    std::string Sman() override { return base_.Sman(); }
    bool PressServiceActive() override { return base_.PressServiceActive(); }
    std::string PressServiceCode() override { return base_.PressServiceCode(); }
    std::string SystemIniOwnName() override { return base_.SystemIniOwnName(); }
    void LockExchange() override { base_.LockExchange(); }
    void UnlockExchange() override { base_.UnlockExchange(); }
    void TriggerUpload() override { base_.TriggerUpload(); }

    void CloseDocumentFrame() override { ++closes; }
    bool SelectCodeDialog(std::string& code) override {
        code = selectedCode;
        return !code.empty();
    }
    void StoreDocumentJournalRecord() override {
        // The throw comes before the count, so journalRecords holds only the records the journal
        // took.
        if (journalFails) throw platform::Exception("journal locked");
        ++journalRecords;
    }
    TFiscal& Fiscal() override { return fiscal_; }
    int CopiesFor(int type) override {
        auto it = copies.find(type);
        return it == copies.end() ? 1 : it->second;
    }
    // The parser knows the texts a test gives it.
    const BarcodeParseResult* ParseBarcode(const std::string& text) override {
        // A text no test registered gives null, and the editor then looks it up as a plain
        // barcode, as with 300300.
        auto it = parsed.find(text);
        if (it == parsed.end()) return nullptr;
        code_ = it->second.code;
        barcode_ = it->second.barcode;
        // The result points into code_ and barcode_, so both are filled first; a result stays good
        // until the next call overwrites them.
        result_ = {it->second.flags, code_.data(), barcode_.data(), 0, it->second.number};
        return &result_;
    }
    struct Parsed {
        int flags;
        std::string code, barcode;
        float number;
    };
    std::map<std::string, Parsed> parsed;
    void LoadPluKeyboard(TPluKeyboard&) override {
        ++pluLoads;
        if (pluFails) throw platform::Exception("Plu.ini unreadable");
    }
    int pluLoads = 0;
    bool pluFails = false;

    int closes = 0;
    int journalRecords = 0;
    bool journalFails = false;
    std::string selectedCode;
    // Keyed by the stored type, which is one less than the kind: the inventory, kind '3', is type
    // 2 and prints twice.
    std::map<int, int> copies = {{0, 1}, {1, 1}, {2, 2}};

private:
    RecordingDocumentHost& base_;
    TFiscal& fiscal_;
    std::string code_, barcode_;
    BarcodeParseResult result_{};
};

// The real editor frame over the rig's tables, with a recording printer, host and dialogs. The
// frame is built from the access, host and layouts, so it is declared last and destroyed first,
// while what it refers to still lives.
class DocumentEditor : public ::testing::Test, public DocumentsRig {
protected:
    DocumentEditor() : editorHost(host, fiscal), layouts(keyState), frame(nullptr, access, editorHost, &layouts) {
        frame.resize(1024, 768);
    }

    void Open(char kind, const std::string& number = "") {
        frame.SetKind(kind);
        // An empty number starts a new document; a given one loads the document stored under it
        // or, for a return, the delivery note. A failed ASSERT leaves only this helper; the test
        // itself goes on.
        ASSERT_TRUE(frame.LoadDocument(number));
    }
    void Key(int command, const std::string& text = "") { frame.ProcessKey(command, text); }
    // A head that passes the checks of a goods receipt.
    void Head(const std::string& number) {
        // The sum 1.21 is the total of two of goods 100, so head and lines agree when a test
        // enters quantity 2.
        frame.EnterNumber(number);
        frame.EnterDate("1.2.2026");
        frame.EnterSumm("1.21");
    }
    std::string Lines() const {
        // Gives the lines as code=quantity joined by semicolons, for example 100=2.000;300=1.000;
        // a line whose goods are not known has code 0.
        std::string s;
        for (const auto& i : const_cast<DocumentEditor*>(this)->frame.Document().Items)
            s += (s.empty() ? "" : ";") + i.Code + "=" + i.Quantity.ToString();
        return s;
    }
    void WriteReturnNote() {
        access.PS->Open();
        auto& h = access.PS->Head().Table();
        h.Append();
        h.Set("Pprnum", Variant("RN1"));
        h.Set("Status", Variant(2));
        h.Post();
        // The id is read once the head is posted and goes into each item's Iddoc, which ties the
        // lines to their note.
        const int id = h.Get("Id").AsInteger();
        auto& i = access.PS->Items().Table();
        // 300300 is the barcode of goods 300; 777 belongs to no goods, so the loaded return gets
        // one usable line and one with code 0.
        for (auto [ean, name, qty] : {std::tuple{"300300", "Siers", 2}, std::tuple{"777", "Nezinama", 1}}) {
            i.Append();
            i.Set("Iddoc", Variant(id));
            i.Set("EAN", Variant(ean));
            i.Set("Nosaukums", Variant(name));
            i.Set("Atgrdaudz", Variant(qty));
            i.Set("Cenabezpvn", Variant(1.0));
            i.Post();
        }
        access.PS->Close();
    }

    RecordingFiscal fiscal;
    RecordingEditorHost editorHost;
    FakeKeyState keyState;
    TRegimLayouts layouts;
    TFrameDocument frame;
};

// Command 63 adds a line by goods code, 7 by barcode, 65 sets the quantity of the current line and
// 66 deletes it; a new line starts at 0.000, and 81 and 82 show and hide the PLU panel.
TEST_F(DocumentEditor, NormalCommandSetEditsTheLines) {
    Open('1');
    EXPECT_FALSE(frame.KeyboardError());
    ASSERT_NE(frame.FuncKeyboard()->CurrentPanel(), nullptr);
    EXPECT_EQ(frame.FuncKeyboard()->CurrentPanel()->name, "Document");
    Key(63, "100");
    Key(65, "2");
    Key(7, "300300");
    Key(65, "1");
    Key(7, "12345678901234");   // unknown and long: a beep only
    EXPECT_EQ(host.LastPrompt(), "");
    Key(7, "1234567890123");
    EXPECT_EQ(host.LastPrompt(), platform::Format(MessageText("BarcodeNotFound"), {"1234567890123"}));
    EXPECT_EQ(dialogs->Count("beep"), 2);
    EXPECT_EQ(Lines(), "100=2.000;300=1.000");
    // Two of goods 100 make 1.21 and one of goods 300 makes 1.21, together 2.42.
    EXPECT_EQ(Text(frame.CurrentSumm), "2.42");
    Key(65, "");   // no quantity: a beep
    EXPECT_EQ(dialogs->Count("beep"), 3);
    Key(66);
    EXPECT_EQ(Lines(), "100=2.000");
    editorHost.selectedCode = "200";
    // The quantity replaces the old one: 2.000 becomes 1.000, not 3.000.
    Key(65, "1");
    Key(63, "");   // the goods lookup
    EXPECT_EQ(Lines(), "100=1.000;200=0.000");
    // A PLU key sends its goods code.
    Key(65, "1");
    frame.PluKeyboard()->KeyHandler(*frame.PluKeyboard(), "300");
    EXPECT_EQ(Lines(), "100=1.000;200=1.000;300=0.000");
    Key(81);
    // isVisibleTo tells whether the panel would show along with its frame. The frame itself is
    // never shown here, so isVisible would be false in both states.
    EXPECT_TRUE(frame.PanelPluKeyboard->isVisibleTo(&frame));
    Key(82);
    EXPECT_FALSE(frame.PanelPluKeyboard->isVisibleTo(&frame));
}

TEST_F(DocumentEditor, ScansThroughTheBarcodeParser) {
    // The flags tell the editor which fields count. W100 has a code and a number, so its line
    // arrives with quantity 2.500; B300 has only a barcode, which is looked up as goods 300 and
    // leaves the quantity at 0.000.
    editorHost.parsed = {
        {"W100", {BARCODE_CODE_SET | BARCODE_NUMBER_SET, "100", "", 2.5f}},
        {"B300", {BARCODE_BARCODE_SET, "", "300300", 0}},
        {"B999-with-a-long-text", {BARCODE_BARCODE_SET, "", "999", 0}},
    };
    Open('1');
    Key(7, "W100");
    EXPECT_EQ(Lines(), "100=2.500");
    Key(115, "B300");
    EXPECT_EQ(Lines(), "100=2.500;300=0.000");
    Key(65, "1");
    Key(64, "B999-with-a-long-text");   // a parser's barcode is named whatever its length
    // The prompt carries the scanned text, not the parsed 999, and it comes although the text is
    // longer than the 14 digits for which a plain scan only beeps.
    EXPECT_EQ(host.LastPrompt(), platform::Format(MessageText("BarcodeNotFound"), {"B999-with-a-long-text"}));
    EXPECT_EQ(Lines(), "100=2.500;300=1.000");
}

TEST_F(DocumentEditor, RestrictedSetOfAReturnFromADeliveryNote) {
    WriteReturnNote();
    Open('2', "RN1");
    ASSERT_TRUE(frame.Document().DeliveryLoaded);
    EXPECT_EQ(Lines(), "300=2.000;0=1.000");
    // Codes, PLU keys, deletion and the PLU panel are not for this document.
    for (int command : {63, 66, 81}) Key(command, "100");
    EXPECT_EQ(Lines(), "300=2.000;0=1.000");
    EXPECT_FALSE(frame.PanelPluKeyboard->isVisibleTo(&frame));
    // The unlisted line takes no quantity before it has goods ...
    frame.Document().Grid->SetRow(2);
    Key(65, "5");
    EXPECT_EQ(host.LastPrompt(), platform::Utf8ToCp1257("Svītrkods nav atrasts.Meģiniet velreiz"));
    // ... a save names it ...
    Key(67);
    EXPECT_EQ(dialogs->shown.back().text, platform::Utf8ToCp1257("Svītrkods nav atrasts") + "\nNezinama");
    EXPECT_EQ(editorHost.journalRecords, 0);
    // ... and a scan gives it the goods.
    Key(7, "200200");
    EXPECT_EQ(Lines(), "300=2.000;200=1.000");
    // From a listed line, a scan of goods in the document selects their line.
    frame.Document().Grid->SetRow(1);
    Key(7, "200200");
    EXPECT_EQ(frame.Grid->currentRow(), 2);
    EXPECT_EQ(Lines(), "300=2.000;200=1.000");
}

// A number is checked against stored documents of the same kind, so R1 is refused for a second
// receipt but free for a return. The rejected number is cleared from the head.
TEST_F(DocumentEditor, NumbersAreUniquePerKindAndADeliveryNoteNumberLoadsTheNote) {
    Open('1');
    Head("R1");
    Key(63, "100");
    Key(65, "1");
    dialogs->answers = {true};
    Key(67);
    ASSERT_EQ(editorHost.closes, 1);
    Open('1');
    frame.EnterNumber("R1");
    EXPECT_EQ(dialogs->shown.back().text, MessageText("DuplicateDocument"));
    EXPECT_EQ(Text(frame.DocumentNumber), "");
    frame.EnterNumber("PN1");
    EXPECT_EQ(Text(frame.DocumentNumber), "PN1");
    EXPECT_EQ(Lines(), "100=10.000;0=3.000");
    // A return may carry the number of a receipt.
    dialogs->answers = {true};
    Key(68);
    Open('2');
    dialogs->shown.clear();
    frame.EnterNumber("R1");
    EXPECT_EQ(Text(frame.DocumentNumber), "R1");
    EXPECT_EQ(dialogs->Count("info"), 0);
}

TEST_F(DocumentEditor, ASentDocumentIsOnlyLookedAt) {
    Open('1');
    Head("S1");
    Key(63, "100");
    Key(65, "1");
    dialogs->answers = {true};
    Key(67);
    {
        // Marks the document sent by writing DateSend straight into the table, which holds this
        // one head. The block ends the table's life before the editor reads the file again.
        platform::dbf::Table t;
        t.SetDatabaseName(docs);
        t.SetTableName("document.dh");
        t.Open();
        t.Edit();
        t.Set("DateSend", Variant::DateTime(46001.5));
        t.Post();
    }
    Open('1', "S1");
    EXPECT_TRUE(frame.IsClosed());
    EXPECT_FALSE(frame.ButtonNumber->isEnabled());
    EXPECT_FALSE(frame.ButtonDate->isEnabled());
    EXPECT_FALSE(frame.PanelKeyboards->isVisibleTo(&frame));
    EXPECT_EQ(frame.FuncKeyboard()->CurrentPanel()->name, "DocumentReadOnly");
    for (int command : {63, 7, 65, 66, 67}) Key(command, "300300");
    EXPECT_EQ(Lines(), "100=1.000");
    dialogs->shown.clear();
    Key(68);   // closing asks nothing
    EXPECT_EQ(dialogs->Count("yesno"), 0);
    EXPECT_TRUE(frame.IsBlank());
}

TEST_F(DocumentEditor, GoldenPrintoutsOfAGoodsReceiptAndAnInventory) {
    Open('1');
    Head("R7");
    Key(63, "100");
    Key(65, "2");
    dialogs->answers = {true};
    Key(67);
    frame.InventTextFile = data / "invent.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk when the
    // editor prints it. Its two lines appear in the printout between the number and the sums.
    std::ofstream(frame.InventTextFile) << "Komisija:\r\n____________\r\n";
    // The inventory takes no number from the user: INV.00700000123 ends in this check number.
    fiscal.nextCheckNumber = 123;
    Open('3');
    frame.EnterDate("2.2.2026");
    Key(63, "300");
    Key(65, "3");
    dialogs->answers = {true};
    Key(67);
    ASSERT_EQ(fiscal.nonFiscalDocuments.size(), 3u);   // the inventory twice
    auto cp = [](std::vector<std::string> lines) {
        for (auto& l : lines) l = platform::Utf8ToCp1257(l);
        return lines;
    };
    const auto receipt = cp({
        "Ienākošā pavadzīme",
        "Nr. R7  Datums: 01.02.2026",
        "Dokumenta summa:        1.21Ls",
        "Faktiskā summa :        1.21Ls",
    });
    // Three of goods 300 come to 3 x 1.21 = 3.63 at supplier prices and 3 x 1.50 = 4.50 at retail.
    const auto inventory = cp({
        "Inventarizācija",
        "Nr. INV.00700000123  Datums: 02.02.2026",
        "Komisija:",
        "____________",
        "Piegādātāja s. :        3.63Ls",
        "Mazumtirdz. s. :        4.50Ls",
    });
    EXPECT_EQ(fiscal.nonFiscalDocuments[0], receipt);
    EXPECT_EQ(fiscal.nonFiscalDocuments[1], inventory);
    EXPECT_EQ(fiscal.nonFiscalDocuments[2], inventory);
    // The inventory, for which no sum was entered, stores its retail total 4.50 and not the
    // supplier's 3.63.
    EXPECT_EQ(Records(docs, "document.dh", {"Type", "Number", "Summ"}),
              std::vector<std::string>({"0|R7|1.21", "2|INV.00700000123|4.50"}));
    EXPECT_EQ(editorHost.journalRecords, 2);
}

// A save stores the document, writes the journal record and then prints. A failure after the
// storing leaves PrintPending set, and the next save goes on from the step that failed, so nothing
// is stored or recorded twice.
TEST_F(DocumentEditor, ARetryAfterAPrinterFailureOnlyPrints) {
    Open('1');
    Head("P1");
    Key(63, "100");
    Key(65, "2");
    fiscal.FailOn("PrintNonFiscal", "no paper");
    dialogs->answers = {true};
    Key(67);
    EXPECT_EQ(dialogs->shown.back().text, platform::Format(MessageText("SaveDocumentError"), {"no paper"}));
    EXPECT_TRUE(frame.PrintPending());
    EXPECT_EQ(editorHost.journalRecords, 1);
    EXPECT_EQ(Records(docs, "document.dh", {"Number"}).size(), 1u);
    EXPECT_EQ(editorHost.closes, 0);
    fiscal.StopFailing("PrintNonFiscal");
    Key(67);
    EXPECT_EQ(editorHost.journalRecords, 1);
    EXPECT_EQ(Records(docs, "document.dh", {"Number"}).size(), 1u);
    EXPECT_EQ(fiscal.nonFiscalDocuments.size(), 1u);
    EXPECT_EQ(editorHost.closes, 1);
    EXPECT_TRUE(frame.IsBlank());
}

TEST_F(DocumentEditor, ValidationAndAFailedJournalKeepTheDocument) {
    Open('4');
    // Each step supplies just what the previous refusal asked for and then saves again, so the
    // order of the array is the order in which the editor checks: lines, number, date, department,
    // quantities.
    struct Step {
        std::function<void()> act;
        const char* key;
    } steps[] = {
        {[] {}, "DocumentEmpty"},
        {[&] { Key(63, "100"); }, "DocumentNumberEmpty"},
        {[&] { frame.EnterNumber("T1"); }, "DocumentDateEmpty"},
        {[&] { frame.EnterDate("3.2.2026"); }, "DocumentDepartEmpty"},
        {[&] { frame.EnterDepart("3"); }, "DocumentItemEmpty"},
    };
    for (auto& s : steps) {
        s.act();
        Key(67);
        // This message is filled with the line number, 1. Wrapping one side in std::string
        // compares the characters; two const char pointers would compare addresses.
        const std::string text = s.key == std::string("DocumentItemEmpty")
                                      ? platform::Format(MessageText(s.key), {1})
                                      : MessageText(s.key);
        EXPECT_EQ(dialogs->shown.back().text, platform::Format(MessageText("SaveDocumentError"), {text})) << s.key;
    }
    EXPECT_EQ(Text(frame.DepartName), "Noliktava");
    Key(65, "2");
    editorHost.journalFails = true;
    dialogs->answers = {true};
    Key(67);
    EXPECT_EQ(editorHost.journalRecords, 0);
    EXPECT_EQ(fiscal.nonFiscalDocuments.size(), 0u);
    editorHost.journalFails = false;
    Key(67);
    EXPECT_EQ(editorHost.journalRecords, 1);
    // A transfer stores its retail total as its sum.
    EXPECT_EQ(Records(docs, "document.dh", {"Type", "Number", "Summ", "Supplier"}),
              std::vector<std::string>({"3|T1|1.98|12"}));
    ASSERT_EQ(fiscal.nonFiscalDocuments.size(), 1u);
    EXPECT_EQ(fiscal.nonFiscalDocuments[0].size(), 3u);
}

// Once a document is stored, cancel no longer throws it away: it finishes the pending save and
// closes only when that succeeds. Otherwise a stored document could be left without its journal
// record.
TEST_F(DocumentEditor, CancelAfterAFailedJournalStillWritesItsRecord) {
    Open('1');
    Head("J1");
    Key(63, "100");
    Key(65, "2");
    editorHost.journalFails = true;
    dialogs->answers = {true};
    Key(67);   // stored, the journal refused
    ASSERT_TRUE(frame.PrintPending());
    ASSERT_EQ(Records(docs, "document.dh", {"Number"}).size(), 1u);
    // Cancel while the journal still refuses: the editor stays with its save.
    Key(68);
    EXPECT_EQ(dialogs->shown.back().text, platform::Format(MessageText("SaveDocumentError"), {"journal locked"}));
    EXPECT_TRUE(frame.PrintPending());
    EXPECT_EQ(editorHost.closes, 0);
    // Cancel once the journal takes it: the record and the printout, then out.
    editorHost.journalFails = false;
    Key(68);
    EXPECT_EQ(editorHost.journalRecords, 1);
    EXPECT_EQ(fiscal.nonFiscalDocuments.size(), 1u);
    EXPECT_EQ(Records(docs, "document.dh", {"Number"}).size(), 1u);
    EXPECT_EQ(editorHost.closes, 1);
    EXPECT_TRUE(frame.IsBlank());
}

TEST_F(DocumentEditor, ClearingAndCancellingLeaveNoHeadBehind) {
    Open('1');
    Head("C1");
    frame.EnterHeadQuantity("3");
    Key(63, "100");
    Key(68);   // No
    EXPECT_EQ(Lines(), "100=0.000");
    dialogs->answers = {true};
    Key(68);
    EXPECT_EQ(editorHost.closes, 1);
    EXPECT_TRUE(frame.IsBlank());
    const TDocument& d = frame.Document();
    EXPECT_EQ(d.Number, "");
    EXPECT_EQ(d.DateDoc, 0);
    EXPECT_TRUE(d.Summ.IsZero());
    EXPECT_EQ(d.Quantity.value, 0);
}

TEST_F(DocumentEditor, OneInventoryPerDayWhateverTheTime) {
    Open('3');
    frame.EnterDate("");   // now, with its time of day
    Key(63, "100");
    Key(65, "1");
    dialogs->answers = {true};
    Key(67);
    ASSERT_EQ(editorHost.closes, 1);
    Open('3');
    frame.EnterDate("");
    // The saved date and this one were taken at different moments, so the match shows that only
    // the day is compared.
    EXPECT_EQ(dialogs->shown.back().text, MessageText("DuplicateInvDate"));
    EXPECT_EQ(Text(frame.DocumentDate), "");
    frame.EnterDate(platform::FormatDateTime("d.m.yyyy", platform::Date() + 1));
    EXPECT_NE(Text(frame.DocumentDate), "");
}

TEST(DocumentEditorBarman, GoodsOfTheBarSystemBecomeLinesAndTheUnknownArePrinted) {
    DocumentsRig rig;
    RecordingFiscal fiscal;
    RecordingEditorHost host(rig.host, fiscal);
    const std::string settings = rig.data / "tapdesk.ini";
    std::ofstream(settings) << "[Barman]\nDll=Barman.dll\n";
    auto barman = std::make_unique<TBarman>();
    barman->LoadConfig(platform::IniFile(settings), TILLANT_BIN_DIR);
    TFrameDocument frame(nullptr, rig.access, host, nullptr, std::move(barman));
    frame.SetKind('1');
    ASSERT_TRUE(frame.LoadDocument(""));
    EXPECT_TRUE(frame.ButtonBarman->isEnabled());
    // The stand-in's goods: a 13-digit barcode the shop does not have, and 300300.
    unsetenv("TILLANT_BARMAN_REPLY");
    frame.ImportFromBarman();
    ASSERT_EQ(frame.Document().Items.size(), 1u);
    EXPECT_EQ(frame.Document().Items[0].Code, "300");
    EXPECT_EQ(frame.Document().Items[0].Quantity.ToString(), "1.000");
    ASSERT_EQ(fiscal.nonFiscalDocuments.size(), 1u);
    EXPECT_EQ(fiscal.nonFiscalDocuments[0], std::vector<std::string>({" Preces nav atrasts ", "4750000000011"}));
    // An error of the bar system is shown and adds nothing.
    setenv("TILLANT_BARMAN_REPLY", "empty", 1);
    frame.ImportFromBarman();
    unsetenv("TILLANT_BARMAN_REPLY");
    EXPECT_EQ(rig.dialogs->shown.back().text, BarmanResultText(BarmanEmpty));
    EXPECT_EQ(frame.Document().Items.size(), 1u);
}

// The frame's constructor catches the failed PLU load and keeps it as KeyboardError; the frame
// then closes through the host in FrameEnter, when it is entered.
TEST(DocumentEditorKeyboards, AFrameWhoseKeyboardsFailedClosesItselfOnEntry) {
    DocumentsRig rig;
    RecordingFiscal fiscal;
    RecordingEditorHost host(rig.host, fiscal);
    host.pluFails = true;
    TFrameDocument frame(nullptr, rig.access, host, nullptr);
    EXPECT_TRUE(frame.KeyboardError());
    frame.FrameEnter();
    EXPECT_EQ(host.closes, 1);
    host.pluFails = false;
    frame.ShowPluKeyboard();
    // The failed load in the constructor and the new try in ShowPluKeyboard.
    EXPECT_EQ(host.pluLoads, 2);
}

TEST_F(DocumentEditor, RunningTotalIsYellowExactlyWhenTheHeadSumMatches) {
    Open('1');
    Key(63, "100");
    Key(65, "2");   // 1.21 with VAT
    auto colour = [&] { return frame.CurrentSumm->palette().color(QPalette::WindowText); };
    // One hundredth off the total of 1.21 is enough for red.
    frame.EnterSumm("1.20");
    EXPECT_EQ(colour(), ToQColor(clRed));
    frame.EnterSumm("1.21");
    EXPECT_EQ(colour(), ToQColor(clYellow));
}

}  // namespace
