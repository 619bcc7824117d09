/*
 * Runs the editor for the four kinds of stock document: receipt, return, inventory and transfer.
 * Keys and scans enter through ProcessKey, while the head buttons call their Enter methods
 * directly; both change document_, which holds the values, and then the labels are refreshed from
 * it. SetKind and UpdateControls decide which controls are shown and enabled, and Validate reads
 * its rules from that state. Saving runs in steps remembered in pending_: while it is set, the
 * document is stored but not finished, edits are refused, and Save or Cancel resumes the remaining
 * steps.
 */
#include "screens/documents/frame_document.h"

#include <cstdio>
#include <fstream>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "base/common/text_height.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/keyboards/plu_keyboard.h"
#include "ui/widgets/colors.h"
#include "data/access/data_access.h"
#include "devices/fiscal/fiscal.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

using platform::Variant;

namespace {

// Texts inside the program are bytes of code page 1257, while Qt works in Unicode. Q converts on
// the way to a widget and C on the way back; a text that skips them shows its Latvian letters
// wrongly.
QString Q(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }
std::string C(const QString& text) { return platform::Utf8ToCp1257(text.toStdString()); }

// Fills on the left up to the width: "42" with width 8 and '0' gives "00000042". A longer text is
// returned whole, never cut.
std::string PadLeft(std::string text, size_t width, char fill) {
    if (text.size() < width) text.insert(0, width - text.size(), fill);
    return text;
}

void SetFontColor(QWidget* w, TColor colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, ToQColor(colour));
    w->setPalette(p);
}

// Labels and plain panels paint with the Window role, the table and the input line with Base, so
// both are set. Without autoFillBackground a plain widget would not paint its colour.
void SetBackground(QWidget* w, TColor colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, ToQColor(colour));
    p.setColor(QPalette::Base, ToQColor(colour));
    w->setAutoFillBackground(true);
    w->setPalette(p);
}

QLabel* HeadText(QWidget* parent) {
    auto* l = new QLabel(parent);
    SetBackground(l, clBlack);
    SetFontColor(l, clYellow);
    l->setMinimumHeight(30);
    return l;
}

// The caption is passed on as it comes, so callers convert text with Latvian letters to code page
// 1257 first.
TClButtonEx* Button(QWidget* parent, const std::string& caption) {
    auto* b = new TClButtonEx(parent);
    b->SetCaption(caption);
    b->setMinimumSize(80, 40);
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------

int TTableDocumentGrid::RowCount() const { return table_->rowCount(); }
void TTableDocumentGrid::SetRowCount(int rows) { table_->setRowCount(rows); }
// The adapter takes column before row, the Qt table row before column. A cell that was never
// written has no item and reads as an empty string.
std::string TTableDocumentGrid::Cell(int column, int row) const {
    auto* item = table_->item(row, column);
    return item ? C(item->text()) : std::string();
}
void TTableDocumentGrid::SetCell(int column, int row, const std::string& text) {
    auto* item = table_->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        // The flags leave out ItemIsEditable, so a cell can be selected but not typed into; lines
        // change only through the document.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table_->setItem(row, column, item);
    }
    item->setText(Q(text));
}
int TTableDocumentGrid::Row() const { return table_->currentRow(); }
// A row outside the table is ignored, which lets callers pass a computed row without checking it
// first.
void TTableDocumentGrid::SetRow(int row) {
    if (row >= 0 && row < table_->rowCount()) table_->setCurrentCell(row, 1);
}
// Makes the row as high as the cell's text needs at the present column width, plus 10 pixels. The
// width is held at 1 or more, so a column of zero width still gives a usable measure.
void TTableDocumentGrid::FitRowHeight(int row, int column) {
    const int width = std::max(1, table_->columnWidth(column));
    table_->setRowHeight(row, TextHeight(Cell(column, row), table_->font(), width) + 10);
}
void TTableDocumentGrid::SetDefaultRowHeight(int row) {
    table_->setRowHeight(row, table_->verticalHeader()->defaultSectionSize());
}

// ---------------------------------------------------------------------------

struct TFrameDocument::PendingSave {
    // Set once the journal record is written, so that a retry goes straight on to printing.
    bool journalWritten = false;
    // Composed before the document is stored, because storing empties the document and a retry
    // could not build the text again.
    std::vector<std::string> printout;
    int copies = 1;
};

// The order matters: BuildForm makes the table, the panels and the Display that the keyboards and
// the adapter need, and SetKind writes into document_, which must exist by then. A new frame
// starts as kind '1', a receipt.
TFrameDocument::TFrameDocument(QWidget* parent, TZirDataAccess& data, TDocumentEditorHost& host,
                               TRegimLayoutSource* layouts, std::unique_ptr<TBarman> barman)
    : QWidget(parent), data_(data), host_(host), layouts_(layouts), barman_(std::move(barman)) {
    BuildForm();
    CreateKeyboards();
    gridAdapter_ = std::make_unique<TTableDocumentGrid>(Grid);
    Grid->setRowCount(2);
    document_ = std::make_unique<TDocument>(gridAdapter_.get(), data_, host_);
    SetKind('1');
}

// Defined here because PendingSave and the keyboard types are complete only in this file, and the
// unique_ptr members need that to delete them.
TFrameDocument::~TFrameDocument() = default;

void TFrameDocument::BuildForm() {
    // Left the lines, their navigation and the letter or PLU keys; right the
    // head, the input line and, side by side, the command and digit keys.
    // Tight spacing: at 800 x 600 the head and both keyboards share the height.
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(2, 2, 2, 2);
    main->setSpacing(4);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    left->setSpacing(2);
    right->setSpacing(2);
    main->addLayout(left, 3);
    main->addLayout(right, 2);

    DocumentType = new QGroupBox(this);
    QFont big = DocumentType->font();
    big.setBold(true);
    big.setPointSize(16);
    DocumentType->setFont(big);
    auto* head = new QGridLayout(DocumentType);
    head->setContentsMargins(4, 2, 4, 2);
    head->setVerticalSpacing(2);
    ButtonNumber = Button(DocumentType, "Numurs");
    ButtonDate = Button(DocumentType, "Datums");
    ButtonSumm = Button(DocumentType, "Summ");
    ButtonQuantity = Button(DocumentType, platform::Utf8ToCp1257("Daudzums"));
    ButtonDepart = Button(DocumentType, platform::Utf8ToCp1257("Nodaļa"));
    DocumentNumber = HeadText(DocumentType);
    DocumentDate = HeadText(DocumentType);
    DocumentSumm = HeadText(DocumentType);
    DocumentQuantity = HeadText(DocumentType);
    DepartName = HeadText(DocumentType);
    TClButtonEx* buttons[] = {ButtonNumber, ButtonDate, ButtonSumm, ButtonQuantity, ButtonDepart};
    QLabel* texts[] = {DocumentNumber, DocumentDate, DocumentSumm, DocumentQuantity, DepartName};
    // The two arrays run in step: row i gets button i and its value, for rows 0 to 4. Row 5 is
    // filled below with the running sum, which has no button.
    for (int i = 0; i < 5; ++i) {
        head->addWidget(buttons[i], i, 0);
        head->addWidget(texts[i], i, 1);
    }
    // The values get the width the keys leave.
    head->setColumnStretch(1, 1);
    auto* label = new QLabel(Q(platform::Utf8ToCp1257("Tekoša preces summa")), DocumentType);
    CurrentSumm = HeadText(DocumentType);
    head->addWidget(label, 5, 0);
    head->addWidget(CurrentSumm, 5, 1);
    right->addWidget(DocumentType);

    Display = new QLineEdit(this);
    // Nothing is typed here directly; the text comes from the key panels, which all share this
    // line.
    Display->setReadOnly(true);
    SetBackground(Display, clBlack);
    QPalette p = Display->palette();
    p.setColor(QPalette::Text, ToQColor(clLime));
    Display->setPalette(p);
    right->addWidget(Display);
    PanelFuncKeyboard = new QWidget(this);
    PanelDigitKeyboard = new QWidget(this);
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(2);
    keyRow->addWidget(PanelFuncKeyboard, 3);
    keyRow->addWidget(PanelDigitKeyboard, 2);
    right->addLayout(keyRow, 1);

    Grid = new QTableWidget(this);
    Grid->setColumnCount(5);
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setAlternatingRowColors(true);
    Grid->setSortingEnabled(false);
    left->addWidget(Grid, 3);
    PanelNavigation = new QWidget(this);
    auto* nav = new QHBoxLayout(PanelNavigation);
    nav->setContentsMargins(0, 0, 0, 0);
    // Six keys side by side beside the keyboards of an 800 x 600 screen.
    nav->setSpacing(2);
    ScrollUp = Button(PanelNavigation, "^");
    ScrollDown = Button(PanelNavigation, "v");
    // An arrow needs no more than a finger's width.
    for (TClButtonEx* arrow : {ScrollUp, ScrollDown}) arrow->setMinimumWidth(40);
    Home = Button(PanelNavigation, platform::Utf8ToCp1257("Sākums"));
    End = Button(PanelNavigation, "Beigas");
    ButtonShowPlu = Button(PanelNavigation, "");
    ButtonShowPlu->SetColor(clAqua);
    ButtonBarman = Button(PanelNavigation, "BARMAN");
    ButtonBarman->SetColor(clLime);
    // Hidden until UpdateControls shows it for an open document.
    ButtonBarman->hide();
    for (auto* b : {ScrollUp, ScrollDown, Home, End, ButtonShowPlu, ButtonBarman}) nav->addWidget(b);
    left->addWidget(PanelNavigation);
    PanelKeyboards = new QWidget(this);
    auto* keys = new QVBoxLayout(PanelKeyboards);
    keys->setContentsMargins(0, 0, 0, 0);
    PanelCharKeyboard = new QWidget(PanelKeyboards);
    PanelPluKeyboard = new QWidget(PanelKeyboards);
    keys->addWidget(PanelCharKeyboard);
    keys->addWidget(PanelPluKeyboard);
    left->addWidget(PanelKeyboards, 2);

    // The grid keeps one row below the last line.
    ScrollDown->OnClick = [this] {
        // Lines occupy rows 1 to rowCount - 2. With 5 rows they are 1 to 3, so a press on row 3
        // computes 4 and does nothing.
        const int row = Grid->currentRow() + 1;
        if (row >= 1 && row <= Grid->rowCount() - 2) gridAdapter_->SetRow(row);
    };
    ScrollUp->OnClick = [this] {
        const int row = Grid->currentRow() - 1;
        if (row >= 1 && row <= Grid->rowCount() - 2) gridAdapter_->SetRow(row);
    };
    Home->OnClick = [this] { gridAdapter_->SetRow(1); };
    End->OnClick = [this] { gridAdapter_->SetRow(Grid->rowCount() - 2); };
    // isVisibleTo asks whether the panel would show within this frame, so the answer holds even
    // while the frame itself is hidden. Command 82 hides the PLU keys and 81 shows them.
    ButtonShowPlu->OnClick = [this] { ProcessKey(PanelPluKeyboard->isVisibleTo(this) ? 82 : 81, ""); };
    // The head buttons take whatever has been typed so far: the cashier enters the digits first
    // and then presses the button for the field they belong to.
    ButtonNumber->OnClick = [this] { EnterNumber(ReadDigits()); };
    ButtonDate->OnClick = [this] { EnterDate(ReadDigits()); };
    ButtonSumm->OnClick = [this] { EnterSumm(ReadDigits()); };
    ButtonQuantity->OnClick = [this] { EnterHeadQuantity(ReadDigits()); };
    ButtonDepart->OnClick = [this] { EnterDepart(ReadDigits()); };
    ButtonBarman->OnClick = [this] { ImportFromBarman(); };
}

// Without a digit keyboard the text is taken from the Display, which is then cleared so that the
// same digits are not used for the next field.
std::string TFrameDocument::ReadDigits() {
    if (digitKeyboard_) return digitKeyboard_->ReadText();
    std::string text = C(Display->text());
    Display->clear();
    return text;
}

// Builds the three key panels and the PLU keys. An exception skips the rest, leaves the later
// keyboards null and sets error_; that is why other methods test the pointers before using them.
void TFrameDocument::CreateKeyboards() {
    auto onKey = [this](int command, const std::string& text) { ProcessKey(command, text); };
    try {
        funcKeyboard_ = std::make_unique<TFuncKeyboard>(PanelFuncKeyboard, Display, onKey, true, layouts_);
        digitKeyboard_ = std::make_unique<TFuncKeyboard>(PanelDigitKeyboard, Display, onKey, true, layouts_);
        charKeyboard_ = std::make_unique<TFuncKeyboard>(PanelCharKeyboard, Display, onKey, true, layouts_);
        LoadKeyboardLayout(*funcKeyboard_, RegimDocumentKeys);
        LoadKeyboardLayout(*digitKeyboard_, RegimDigitKeys);
        LoadKeyboardLayout(*charKeyboard_, RegimCharKeys);
        pluKeyboard_ = std::make_unique<TPluKeyboard>();
        pluKeyboard_->SetParent(PanelPluKeyboard);
        // A PLU key acts like a typed goods code: command 63 carries its code through ProcessKey,
        // with the same restrictions.
        pluKeyboard_->KeyHandler = [this](TPluKeyboard&, const std::string& code) { ProcessKey(63, code); };
        host_.LoadPluKeyboard(*pluKeyboard_);
        pluKeyboard_->SetVisible(true);
    } catch (const std::exception&) {
        error_ = true;
    }
    // Placed after the try block, so the PLU panel starts hidden and its button gets a caption
    // even when a keyboard failed.
    SetPluVisible(false);
}

// No layout source, or no layout for the regim, is accepted and leaves the keyboard as it is. A
// layout that was added but cannot be shown counts as an error.
void TFrameDocument::LoadKeyboardLayout(TFuncKeyboard& keyboard, int regim) {
    if (!layouts_) return;
    auto layout = layouts_->CreateRegimLayout(regim);
    if (!layout) return;
    keyboard.AddLayout(*layout);
    if (!keyboard.ShowPanel(layouts_->RegimLayoutName(regim))) error_ = true;
}

// The keys are placed by their panels' size, so each keyboard that was built is arranged again.
void TFrameDocument::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    GridResize();
    for (auto* k : {funcKeyboard_.get(), digitKeyboard_.get(), charKeyboard_.get()})
        if (k) k->Arrange();
    if (pluKeyboard_) pluKeyboard_->Arrange();
}

void TFrameDocument::GridResize() {
    // The goods name takes the width the other columns leave.
    int used = 0;
    for (int c = 0; c < Grid->columnCount(); ++c)
        if (c != 1) used += Grid->columnWidth(c);
    const int width = Grid->viewport()->width() - used;
    if (width > 20) Grid->setColumnWidth(1, width);
}

void TFrameDocument::SetText(QLabel* label, const std::string& text) { label->setText(Q(text)); }
std::string TFrameDocument::Text(const QLabel* label) const { return C(label->text()); }

// ---------------------------------------------------------------------------

void TFrameDocument::SetKind(char kind) {
    // The kind picks the title, the colour, the grid mode and the type kept in the document. A
    // character outside '1' to '4' gets the general title set below and leaves the colour, mode
    // and type as they were.
    kind_ = kind;
    struct KindInfo {
        char kind;
        const char* caption;
        TColor colour;
        uint8_t gridMode;
        uint8_t type;
    };
    static const KindInfo kKinds[] = {
        {'1', "DocumentPrihod", clWindow, 1, DocReceipt},
        {'2', "DocumentReturn", clBlue, 1, DocReturn},
        {'3', "DocumentInvent", clRed, 0, DocInventory},
        {'4', "DocumentPass", clWindow, 0, DocTransfer},
    };
    DocumentType->setTitle(Q(MessageText("Document")));
    for (const auto& k : kKinds) {
        if (k.kind != kind) continue;
        DocumentType->setTitle(Q(MessageText(k.caption)));
        for (QWidget* w : {static_cast<QWidget*>(Grid), PanelNavigation, static_cast<QWidget*>(DocumentType)})
            SetBackground(w, k.colour);
        document_->SetGridMode(k.gridMode);
        document_->Type = k.type;
    }
    // An inventory gets its number from MakeInventoryNumber during the save. Validate relies on
    // this state too: it demands a number only while the button is enabled.
    ButtonNumber->setEnabled(kind != '3');
    // Only receipts and returns have a head sum and quantity. Hiding the sum also lifts the demand
    // for it in Validate.
    const bool head = kind != '3' && kind != '4';
    ButtonSumm->setVisible(head);
    DocumentSumm->setVisible(head);
    ButtonQuantity->setVisible(head);
    DocumentQuantity->setVisible(head);
    ButtonDepart->setVisible(kind == '4');
    DepartName->setVisible(kind == '4');
}

// Judged by the lines and by the number, sum and date as shown. The head quantity and the
// department are not considered.
bool TFrameDocument::IsBlank() const {
    return document_->IsEmpty() && Text(DocumentNumber).empty() && Text(DocumentSumm).empty() &&
           Text(DocumentDate).empty();
}

// A sent document is closed, and so is a frame that has no document yet, which keeps callers from
// touching a null pointer.
bool TFrameDocument::IsClosed() const { return !document_ || document_->Sent; }

bool TFrameDocument::LoadDocument(const std::string& number) {
    // Loading over a document already begun is refused with false, and nothing is changed. An
    // empty number on a blank frame only refreshes the controls and returns true.
    if (!IsBlank()) return false;
    if (!number.empty()) {
        // A delivery is looked for first, so it wins over a stored document with the same number.
        if (document_->LocateDelivery("Pprnum", Variant(number)))
            document_->LoadDelivery(number);
        else
            document_->LoadStored(number);
        ShowHead();
    }
    UpdateControls();
    return true;
}

// Sets the controls by whether the document is closed. A sent one loses its input keys and gets
// the read-only command layout; an open one gets everything its kind allows. It has to run again
// after a load, because that can change the answer.
void TFrameDocument::UpdateControls() {
    const bool closed = IsClosed();
    ButtonNumber->setEnabled(!closed && kind_ != '3');
    ButtonDate->setEnabled(!closed);
    ButtonQuantity->setEnabled(!closed);
    ButtonSumm->setEnabled(!closed);
    PanelKeyboards->setVisible(!closed);
    ButtonShowPlu->setVisible(!closed);
    ButtonBarman->setVisible(!closed);
    // Shown for any open document, but usable only when the frame was given a barman object and
    // that one is loaded.
    ButtonBarman->setEnabled(barman_ && barman_->IsLoaded());
    if (funcKeyboard_ && layouts_) {
        try {
            LoadRegimLayout(*funcKeyboard_, *layouts_, closed ? RegimDocumentReadOnlyKeys : RegimDocumentKeys, false);
        } catch (const std::exception&) {
            error_ = true;
        }
    }
    ButtonDepart->setVisible(kind_ == '4');
    DepartName->setVisible(kind_ == '4');
}

void TFrameDocument::ShowHead() {
    SetText(DocumentNumber, document_->Number);
    SetText(DocumentSumm, document_->Summ.ToString());
    SetText(DocumentQuantity, document_->Quantity.ToString());
    // Date 0 means no date. It is shown as an empty text because IsBlank and Validate read the
    // label to tell whether a date was entered.
    SetText(DocumentDate, document_->DateDoc != 0 ? platform::DateToStr(document_->DateDoc) : std::string());
    SetText(DepartName, document_->DepartName());
    ShowCurrentSumm();
}

void TFrameDocument::ShowCurrentSumm() {
    // Compares the head sum with the total of the lines. Yellow means they are equal; a head of
    // 12.50 against lines of 12.00 turns it red, which warns the cashier but does not stop the
    // save here.
    const TSumm total = document_->Totals.GridTotal();
    SetText(CurrentSumm, total.ToString());
    SetFontColor(CurrentSumm, document_->Summ.value == total.value ? clYellow : clRed);
}

void TFrameDocument::ShowPluKeyboard() {
    if (!pluKeyboard_) return;
    host_.LoadPluKeyboard(*pluKeyboard_);
    pluKeyboard_->SetVisible(true);
}

// Errors met while building keyboards or switching layouts are only noted in error_; they take
// effect here, when the frame is entered.
void TFrameDocument::FrameEnter() {
    if (error_) host_.CloseDocumentFrame();
}

void TFrameDocument::SetPluVisible(bool show) {
    PanelPluKeyboard->setVisible(show);
    // The caption names the other set of keys: while the PLU panel is shown, the button carries
    // the text for the letters.
    ButtonShowPlu->SetCaption(MessageText(show ? "DocumentButtonChar" : "DocumentButtonPlu"));
}

// ---------------------------------------------------------------------------

bool TFrameDocument::ProcessKey(int command, const std::string& text) {
    // Each key clears the prompt, so a message from an earlier scan does not stay beside a later
    // action.
    host_.SetPrompt("");
    // A document already sent is only looked at: leave it or close it.
    if (IsClosed() && command != 57 && command != 68) return true;
    // A return made from a loaded delivery has its lines given. Scans then identify or find lines,
    // and adding by code, deleting and the PLU keys are ignored.
    const bool restricted = document_->Type == DocReturn && document_->DeliveryLoaded;
    // Save (67), cancel (68) and leave (57) are not in this list, because a halted save must still
    // be finished or left.
    const bool changesLines = command == 7 || command == 64 || command == 115 || command == 63 || command == 65 ||
                              command == 66;
    if (changesLines && RefusedWhileSaving()) return true;
    switch (command) {
        case 7:
        case 64:
        case 115:
            restricted ? MatchBarcode(text) : EnterBarcode(text);
            break;
        case 57:
            host_.CloseDocumentFrame();
            break;
        case 63:
            if (!restricted) EnterCode(text);
            break;
        case 65:
            restricted ? EnterReturnQuantity(text) : EnterQuantity(text);
            break;
        case 66:
            if (!restricted) DeleteLine();
            break;
        case 67:
            // The restricted path first looks for lines that still lack a goods code, then goes on
            // to the same Save.
            restricted ? SaveChecked() : Save();
            break;
        case 68:
            Cancel();
            break;
        case 81:
            if (!restricted) SetPluVisible(true);
            break;
        case 82:
            if (!restricted) SetPluVisible(false);
            break;
        default:
            break;
    }
    return true;
}

// A document whose save stopped halfway is in the tables already: a change
// now would be neither stored nor printed, so nothing changes until the save
// is finished (Save or Cancel).
bool TFrameDocument::RefusedWhileSaving() {
    // pending_ is set once the document is stored and dropped when the save is finished or given
    // up, so its mere presence is the test.
    if (!pending_) return false;
    ShowInfo(platform::Utf8ToCp1257("Dokuments jau saglabāts, to vairs nevar mainīt. Spiediet \"") +
             MessageText("KeySave") + platform::Utf8ToCp1257("\", lai pabeigtu saglabāšanu."));
    return true;
}

void TFrameDocument::BarcodeNotFound(const std::string& text, bool prompt, bool beep) {
    if (prompt) host_.SetPrompt(platform::Format(MessageText("BarcodeNotFound"), {text}));
    if (beep) SignalBeep(BeepInfo);
}

// Enters the number carried by the barcode as the quantity, with three decimals: 1.5 becomes
// "1.500". Callers first make sure that AddCode succeeded, since EnterQuantity names no line and
// must not hit another one.
void TFrameDocument::AddQuantityAfterParse(const BarcodeParseResult* result) {
    if (!(result->flags & BARCODE_NUMBER_SET)) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(result->number));
    EnterQuantity(text);
}

void TFrameDocument::EnterBarcode(const std::string& text) {
    // The parser goes first. A null result means a plain barcode to look up; otherwise the flags
    // tell whether the parsed part is already a goods code or still a barcode that needs the
    // lookup.
    const BarcodeParseResult* result = host_.ParseBarcode(text);
    if (!result) {
        // FindBarcode leaves the goods found in data_.Code, and GetCode reads it from there, so no
        // other lookup may come between them. When nothing is found, a text of up to 13 characters
        // appears in the prompt and a longer one only beeps.
        if (data_.Code->FindBarcode(text))
            EnterCode(data_.Code->GetCode());
        else
            BarcodeNotFound(text, text.size() <= 13, true);
        return;
    }
    if (result->flags & BARCODE_CODE_SET) {
        if (document_->AddCode(result->code ? result->code : "", 0, TQuantity())) AddQuantityAfterParse(result);
    } else if (result->flags & BARCODE_BARCODE_SET) {
        if (data_.Code->FindBarcode(result->barcode ? result->barcode : "")) {
            if (document_->AddCode(data_.Code->GetCode(), 0, TQuantity())) AddQuantityAfterParse(result);
        } else {
            BarcodeNotFound(text, true, true);
        }
    }
    ShowCurrentSumm();
}

void TFrameDocument::EnterCode(const std::string& text) {
    std::string code = text;
    // An empty text opens the goods lookup. The second test covers a lookup that was confirmed
    // without giving a code.
    if (code.empty() && !host_.SelectCodeDialog(code)) return;
    if (code.empty()) return;
    document_->AddCode(code, 0, TQuantity());
    ShowCurrentSumm();
}

void TFrameDocument::EnterQuantity(const std::string& text) {
    if (RefusedWhileSaving()) return;
    if (text.empty()) {
        SignalBeep(BeepInfo);
        return;
    }
    document_->SetQuantity(text);
    ShowCurrentSumm();
}

void TFrameDocument::EnterReturnQuantity(const std::string& text) {
    // The quantity of a return can be set only on a line whose goods are known; otherwise the
    // cashier is prompted to scan again.
    if (!document_->SelectedHasCode()) {
        host_.SetPrompt(platform::Utf8ToCp1257("Svītrkods nav atrasts.Meģiniet velreiz"));
        return;
    }
    EnterQuantity(text);
}

void TFrameDocument::MatchBarcode(const std::string& text) {
    // A scan has two uses here. On a line without a code, or an unlisted one, it supplies the
    // goods code; on any other line it moves the selection to the line with the scanned goods.
    if (!document_->SelectedHasCode() || document_->SelectedIsUnlisted()) {
        if (data_.Code->FindBarcode(text)) {
            document_->ReplaceSelectedCode(data_.Code->GetCode());
            ShowCurrentSumm();
        } else {
            BarcodeNotFound(text, text.size() <= 13, true);
        }
        return;
    }
    if (!data_.Code->FindBarcode(text)) {
        BarcodeNotFound(text, true, false);
        return;
    }
    const std::string code = data_.Code->GetCode();
    const auto& items = document_->Items;
    // Item i stands in table row i + 1, so items[2] is row 3. The loop runs to the end: of several
    // lines with the same code, the last stays selected.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Code == code) gridAdapter_->SetRow(static_cast<int>(i) + 1);
}

void TFrameDocument::DeleteLine() {
    document_->DeleteSelected();
    ShowCurrentSumm();
}

void TFrameDocument::EnterNumber(const std::string& text) {
    // The head buttons reach this method without passing ProcessKey, so the refusal during a
    // halted save is repeated here and in the other head entries.
    if (RefusedWhileSaving()) return;
    // Checked before the deliveries, so that a number already stored is refused and does not load
    // its delivery again.
    if (document_->LocateStored("Number", Variant(text))) {
        ShowInfo(MessageText("DuplicateDocument"));
        return;
    }
    // The number of a known delivery brings in its content, so the line total is refreshed too.
    // Any other number is simply taken as typed.
    if (document_->LocateDelivery("Pprnum", Variant(text))) {
        document_->LoadDelivery(text);
        document_->Number = text;
        SetText(DocumentNumber, text);
        ShowCurrentSumm();
        return;
    }
    document_->Number = text;
    SetText(DocumentNumber, text);
}

void TFrameDocument::EnterDate(const std::string& text) {
    if (RefusedWhileSaving()) return;
    platform::TDateTime date = 0;
    // A text that is not a date is dropped, and the earlier date stays.
    if (!ParseDate(text, date)) return;
    // One inventory per day, whatever the time of day it was entered at.
    if (kind_ == '3' && document_->LocateStored("DateDoc", Variant::DateTime(platform::DateOf(date)))) {
        ShowInfo(MessageText("DuplicateInvDate"));
        return;
    }
    document_->DateDoc = date;
    SetText(DocumentDate, platform::DateToStr(date));
}

void TFrameDocument::EnterSumm(const std::string& text) {
    if (RefusedWhileSaving()) return;
    if (text.empty()) return;
    document_->Summ.SetText(text);
    // The label is written from the stored value, not from the typed text, so the cashier sees
    // what will be saved.
    SetText(DocumentSumm, document_->Summ.ToString());
    ShowCurrentSumm();
}

void TFrameDocument::EnterHeadQuantity(const std::string& text) {
    if (RefusedWhileSaving()) return;
    if (text.empty()) return;
    document_->Quantity.SetText(text);
    SetText(DocumentQuantity, document_->Quantity.ToString());
}

void TFrameDocument::EnterDepart(const std::string& text) {
    if (RefusedWhileSaving()) return;
    // An empty entry and an unknown department give the same message, and the name shown before
    // stays.
    if (text.empty() || !document_->SetDepart(text)) {
        ShowInfo(MessageText("DepartNotFound"));
        return;
    }
    SetText(DepartName, document_->DepartName());
}

// ---------------------------------------------------------------------------

void TFrameDocument::Validate() {
    // A failed rule throws, which ends the save before anything is stored; Save catches it and
    // shows the text. The first failure is the one reported.
    const auto fail = [](const char* key) { throw platform::Exception(MessageText(key)); };
    if (document_->IsEmpty()) fail("DocumentEmpty");
    if (ButtonNumber->isEnabled() && Text(DocumentNumber).empty()) fail("DocumentNumberEmpty");
    // The controls carry the rules: a field is demanded only if its kind shows it. isVisibleTo
    // asks within this frame, so the answer does not depend on the frame being on the screen.
    if (DocumentSumm->isVisibleTo(this) && Text(DocumentSumm).empty()) fail("DocumentSummEmpty");
    if (Text(DocumentDate).empty()) fail("DocumentDateEmpty");
    if (ButtonDepart->isVisibleTo(this) && document_->Depart.empty()) fail("DocumentDepartEmpty");
    document_->CheckQuantities();
}

void TFrameDocument::MakeInventoryNumber() {
    const std::string next = std::to_string(host_.Fiscal().GetNextCheckNumber());
    // Example: own name "5" and next check number 42 give "INV." + "005" + "00000042", that is
    // INV.00500000042. Longer parts are kept whole.
    document_->Number = "INV." + PadLeft(host_.SystemIniOwnName(), 3, '0') + PadLeft(next, 8, '0');
    SetText(DocumentNumber, document_->Number);
}

std::vector<std::string> TFrameDocument::PrintoutText() {
    // Besides composing the lines, this sets the head sum of a transfer, so it must run before the
    // document is stored.
    TDocument& d = *document_;
    std::vector<std::string> lines;
    lines.push_back(C(DocumentType->title()));
    lines.push_back(platform::Format(MessageText("DocumentNumberDateToPrint"),
                                     {d.Number, platform::DateToStr(d.DateDoc)}));
    if (d.Type == DocInventory) {
        // If the text file cannot be opened, the loop adds nothing and the printout goes on with
        // the totals.
        std::ifstream file(InventTextFile, std::ios::binary);
        std::string line;
        while (file && std::getline(file, line)) {
            // Binary mode keeps the carriage return of Windows line ends, and it must not reach
            // the printer.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        lines.push_back(platform::Format(MessageText("DocumentSummBuyToPrint"), {d.Totals.Total(true).ToString()}));
        lines.push_back(platform::Format(MessageText("DocumentSummRoznToPrint"), {d.Totals.Total(false).ToString()}));
    } else {
        // The cashier enters no sum for a transfer, so it is taken from the lines here.
        if (d.Type == DocTransfer) d.Summ = d.Totals.Total(false);
        lines.push_back(platform::Format(MessageText("DocumentSummToPrint"), {d.Summ.ToString()}));
        if (d.Type != DocTransfer)
            lines.push_back(platform::Format(MessageText("DocumentSummFactToPrint"), {d.Totals.GridTotal().ToString()}));
    }
    return lines;
}

// The document is stored first, then its journal record is written, then it
// is printed. A step that failed is the only one a retry repeats: a printer
// that was out of paper never costs a second journal record or a second
// copy of the document in the tables.
void TFrameDocument::Save() {
    try {
        // With pending_ set the document is in the tables already, so checking, asking and storing
        // are skipped and only the remaining steps run.
        if (!pending_) {
            Validate();
            if (!AskYesNo(MessageText("AskSaveDocument"))) return;
            // Made after the cashier's yes, so a declined save leaves the number field empty. A
            // number left from an earlier failed attempt is kept.
            if (kind_ == '3' && Text(DocumentNumber).empty()) MakeInventoryNumber();
            auto pending = std::make_unique<PendingSave>();
            pending->printout = PrintoutText();
            pending->copies = host_.CopiesFor(document_->Type);
            // Storing empties the document; its lines stay on the screen
            // until the save is finished, as stored and as printed.
            std::vector<TDocumentItem> stored = document_->Items;
            document_->Save();
            // Handed over only after storing succeeded. If document_->Save() throws, pending_
            // stays null, and the next attempt starts again with the checks.
            pending_ = std::move(pending);
            document_->Items = std::move(stored);
            document_->SetGridMode(document_->GridMode);
            // One row above the lines and one spare row below: three lines need five rows.
            gridAdapter_->SetRowCount(static_cast<int>(document_->Items.size()) + 2);
            ShowCurrentSumm();
        }
        FinishSave();
    } catch (const std::exception& e) {
        ShowInfo(platform::Format(MessageText("SaveDocumentError"), {std::string(e.what())}));
    }
}

void TFrameDocument::FinishSave() {
    // Needs pending_ to be set. An exception from any step leaves it in place, and journalWritten
    // tells the next attempt where to go on.
    if (!pending_->journalWritten) {
        host_.StoreDocumentJournalRecord();
        // Set only after the call has returned, so a record that failed is tried again.
        pending_->journalWritten = true;
    }
    // All copies count as one step: if the second of three fails, a retry prints all three.
    for (int i = 0; i < pending_->copies; ++i) host_.Fiscal().PrintNonFiscal(pending_->printout);
    pending_.reset();
    ClearFrame();
    host_.CloseDocumentFrame();
}

void TFrameDocument::SaveChecked() {
    // The first entry is the heading, so a list longer than one means that at least one line was
    // found.
    std::vector<std::string> list = {platform::Utf8ToCp1257("Svītrkods nav atrasts")};
    for (const auto& item : document_->Items)
        if (item.Code == "0" && item.Quantity.value > 0) list.push_back(item.Name);
    // Lines with code "0" and a quantity above zero hold goods that were never identified; they
    // are listed by name and the save does not start. Such lines with zero quantity do not block
    // it.
    if (list.size() > 1) {
        std::string message;
        for (size_t i = 0; i < list.size(); ++i) message += (i ? "\n" : "") + list[i];
        ShowInfo(message);
        return;
    }
    Save();
}

void TFrameDocument::Cancel() {
    // There are three ways out: a halted save is finished, an open document is dropped after a
    // question, and a sent one is left without asking.
    if (pending_) {
        // The document is in the tables already: what its save still owes
        // (the journal record, the printout) is done, not dropped.
        try {
            FinishSave();
            // FinishSave has already cleared and closed the frame, so the steps below must not run
            // a second time.
            return;
        } catch (const std::exception& e) {
            ShowInfo(platform::Format(MessageText("SaveDocumentError"), {std::string(e.what())}));
            // A stored document never leaves without its journal record; a
            // printout the cashier gives up on may go.
            if (!pending_->journalWritten) return;
        }
    } else if (!IsClosed() && !AskYesNo(MessageText("AskCancelDocument"))) {
        return;
    }
    pending_.reset();
    // ProcessKey reads this flag to restrict a return, so it is dropped together with the
    // document.
    document_->DeliveryLoaded = false;
    ClearFrame();
    host_.CloseDocumentFrame();
}

void TFrameDocument::ClearFrame() {
    for (QLabel* l : {DocumentNumber, DocumentSumm, DocumentQuantity, DocumentDate}) l->clear();
    // The head values go with their texts: the next document never inherits
    // a number, date or sum it does not show.
    document_->Summ = TSumm();
    document_->Quantity = TQuantity();
    document_->Number.clear();
    document_->DateDoc = 0;
    document_->Clear();
    // Last, so that the sum and its colour are worked out from the emptied values.
    ShowCurrentSumm();
}

void TFrameDocument::ImportFromBarman() {
    // Reached straight from its button, past ProcessKey, so it tests for a halted save itself.
    if (!barman_ || RefusedWhileSaving()) return;
    barman_->BarmanGetRequest();
    // Only a heading at first; names that match no goods are added below it.
    std::vector<std::string> notFound = {" Preces nav atrasts "};
    if (barman_->Result() != BarmanOk) {
        ShowInfo(barman_->ResultText());
        return;
    }
    for (const auto& item : barman_->Items) {
        // The item's name is treated as a scanned text: parsed first, and looked up as a plain
        // barcode when the parser gives no result.
        const BarcodeParseResult* result = host_.ParseBarcode(item.Name);
        bool found;
        if (!result)
            found = data_.Code->FindBarcode(item.Name);
        else if (result->flags & BARCODE_BARCODE_SET)
            found = data_.Code->FindBarcode(result->barcode ? result->barcode : "");
        else
            found = (result->flags & BARCODE_CODE_SET) && data_.Code->FindCode(result->code ? result->code : "");
        // An unknown item does not stop the import; it is noted and the next one follows.
        if (!found) {
            notFound.push_back(item.Name);
            continue;
        }
        // Whichever lookup succeeded, the goods found are now in data_.Code. If the line cannot be
        // added, its quantity is skipped as well, since it would have no line of its own.
        if (!document_->AddCode(data_.Code->GetCode(), 0, TQuantity())) continue;
        char text[32];
        // A number inside the barcode goes before the item's own quantity. With 1.25 in the
        // barcode and 1 in the item, "1.250" is entered.
        const double quantity = result && (result->flags & BARCODE_NUMBER_SET) ? result->number : item.Quantity;
        std::snprintf(text, sizeof text, "%.3f", quantity);
        EnterQuantity(text);
    }
    // More than one entry means that something stands below the heading; otherwise nothing is
    // printed.
    if (notFound.size() > 1) host_.Fiscal().PrintNonFiscal(notFound);
}
