/*
 * Lists the stored documents of one type, newest first, and lets the cashier open or delete one.
 * ShowDocuments sets the type and kind, reads the document heads into rows, sorts them and writes
 * them to the grid as text. From then on the grid is the only store: the clicks take the number
 * and the sent state back from its cells and pass them, with the remembered kind, to the host. The
 * free function at the end works on the document tables instead and checks the sent state there
 * again.
 */
#include "screens/documents_list/frame_document_show.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/amounts/amounts.h"
#include "base/catalogue/messages.h"
#include "base/common/text_height.h"
#include "base/dialogs/dialogs.h"
#include "ui/widgets/clbuttonex.h"
#include "ui/widgets/colors.h"
#include "data/access/data_access.h"
#include "data/documents/document.h"
#include "data/tables/documents.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "screens/customers/customer_hosts.h"

namespace {

// Program texts are in code page 1257, so a Latvian letter is one byte such as \xFB, while Qt
// needs UTF-8. Cell and Title convert the other way, so callers get 1257 text back.
QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

// A colour of 0 means none is set and the button keeps the one it was created with. The parent
// widget owns the button.
TClButtonEx* Button(QWidget* parent, const std::string& caption, TColor colour) {
    auto* b = new TClButtonEx(parent);
    b->SetCaption(caption);
    if (colour) b->SetColor(colour);
    b->setMinimumSize(100, 60);
    return b;
}

struct KindOfCommand {
    const char* title;   // catalogue key; none for an unknown command
    int type;
    char kind;
};

// The kind is the type plus one, written as a digit, but the commands do not follow that order: 55
// gives type 3 and kind '4', 56 gives type 2 and kind '3'. An unknown command falls back to type 0
// with no title, which leaves the heading empty.
KindOfCommand KindOf(int command) {
    switch (command) {
    case 53: return {"DocumentPrihod", 0, '1'};
    case 54: return {"DocumentReturn", 1, '2'};
    case 55: return {"DocumentPass", 3, '4'};
    case 56: return {"DocumentInvent", 2, '3'};
    default: return {nullptr, 0, '1'};
    }
}

// Both a null and a date whose whole-day part is zero count as not sent, so a value of 0.5, a time
// without a day, is still unsent.
bool Sent(const platform::Variant& dateSend) {
    return !dateSend.IsNull() && std::floor(dateSend.AsDateTime()) != 0;
}

// The dates are kept twice: as text for display, and as sortKey and entered for ordering, because
// display text need not sort in time order.
struct Row {
    std::string number, dateDoc, date, summ, dateSend, sortKey;
    double entered = 0;
};

}  // namespace

TFrameDocumentShow::TFrameDocumentShow(QWidget* owner, std::string documentFolder, TDocumentShowHost& host)
    : QWidget(owner), folder_(std::move(documentFolder)), host_(host) {
    PanelHead = new QLabel(this);
    PanelHead->setAlignment(Qt::AlignCenter);
    // The one starting row is the empty last row, so DataRows gives 0 until documents are shown.
    Grid = new QTableWidget(1, ColumnCount, this);
    Grid->setHorizontalHeaderLabels({"Numurs", "Dok. datums", "Ievad. datums", "Summa", Ui("Nos\xFBt\xEEts"), ""});
    const int widths[] = {141, 170, 200, 124, 200, 64};
    for (int c = 0; c < ColumnCount; ++c) Grid->setColumnWidth(c, widths[c]);
    Grid->setColumnHidden(ColSortKey, true);   // the sort key is for ordering only
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(30);
    Grid->setWordWrap(true);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(Grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { UpdateDocumentButtons(row); });

    auto* panel1 = new QWidget(this);
    GoToCash = Button(panel1, "Kas\xE7", clLime);
    StartEdit = Button(panel1, MessageText("ButtonEdit"), clYellow);
    Delete = Button(panel1, "Dz\xE7st", clRed);
    auto* panel2 = new QWidget(this);
    ScrollUp = Button(panel2, "^", 0);
    ScrollDown = Button(panel2, "v", 0);
    Home = Button(panel2, "S\xE2kums", 0);
    End = Button(panel2, "Beigas", 0);
    GoToCash->OnClick = [this] { GoToCashClick(); };
    StartEdit->OnClick = [this] { StartEditClick(); };
    Delete->OnClick = [this] { DeleteClick(); };
    ScrollUp->OnClick = [this] { ScrollUpClick(); };
    ScrollDown->OnClick = [this] { ScrollDownClick(); };
    Home->OnClick = [this] { HomeClick(); };
    End->OnClick = [this] { EndClick(); };
    auto* l1 = new QHBoxLayout(panel1);
    for (QWidget* w : {GoToCash, StartEdit, Delete}) l1->addWidget(w);
    auto* l2 = new QHBoxLayout(panel2);
    for (QWidget* w : {ScrollUp, ScrollDown, Home, End}) l2->addWidget(w);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(panel1);
    buttons->addStretch();
    buttons->addWidget(panel2);
    auto* all = new QVBoxLayout(this);
    all->addWidget(PanelHead);
    all->addWidget(Grid, 1);
    all->addLayout(buttons);
    // Must come after the buttons are created, because it sets the caption and colour of StartEdit
    // and Delete.
    UpdateDocumentButtons(-1);
}

std::string TFrameDocumentShow::Title() const { return platform::Utf8ToCp1257(PanelHead->text().toStdString()); }

int TFrameDocumentShow::DataRows() const { return std::max(0, Grid->rowCount() - 1); }

// A cell without an item, as in the empty last row, reads as an empty string.
std::string TFrameDocumentShow::Cell(int row, int column) const {
    const QTableWidgetItem* item = Grid->item(row, column);
    return item ? platform::Utf8ToCp1257(item->text().toStdString()) : std::string();
}

void TFrameDocumentShow::ShowDocuments(int command) {
    const KindOfCommand k = KindOf(command);
    type_ = k.type;
    kind_ = k.kind;

    std::vector<Row> rows;
    TZirDocument document;
    document.SetFolder(folder_);
    try {
        TZirDocumentHead& head = document.Head();
        head.OpenIfExists();
        head.ForEachRecord(
            [&](void*, void*) {
                if (head.GetFieldValue("Type").AsInteger() != type_) return true;
                Row r;
                r.number = platform::TrimRight(head.GetFieldValue("Number").AsString());
                const platform::TDateTime dateDoc = head.GetFieldValue("DateDoc").AsDateTime();
                r.dateDoc = platform::DateTimeToStr(dateDoc);
                r.entered = head.GetFieldValue("Date").AsDateTime();
                r.date = platform::DateTimeToStr(r.entered);
                // Year first and fixed width, so comparing two keys as text puts them in time
                // order.
                r.sortKey = platform::FormatDateTime("yyyymmddhhnnss", dateDoc);
                TSumm summ;
                summ.FromDouble(head.GetFieldValue("Summ").AsFloat());
                r.summ = summ.ToString();
                const platform::Variant sent = head.GetFieldValue("DateSend");
                // An unsent document keeps an empty text here, and that empty cell is what later
                // makes the row editable.
                if (Sent(sent)) r.dateSend = platform::DateTimeToStr(sent.AsDateTime());
                rows.push_back(std::move(r));
                return true;
            },
            nullptr, nullptr);
    } catch (...) {
        // The table is closed on failure too, before the exception goes on to the caller.
        document.Close();
        throw;
    }
    document.Close();

    // Newest first: by document date, then by when it was entered.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.sortKey != b.sortKey) return a.sortKey > b.sortKey;
        // Rows equal in both values keep the order in which they were read, as the sort is stable.
        return a.entered > b.entered;
    });
    // Old items go first; otherwise, after a list of five shrinks to three, the empty last row
    // would still show the old fourth document.
    Grid->clearContents();
    Grid->setRowCount(static_cast<int>(rows.size()) + 1);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row& r = rows[i];
        // The order must match the Column enum, since the loop index is used as the column number.
        const std::string cells[] = {r.number, r.dateDoc, r.date, r.summ, r.dateSend, r.sortKey};
        for (int c = 0; c < ColumnCount; ++c) Grid->setItem(i, c, new QTableWidgetItem(Ui(cells[c])));
        // A long number wraps in its column; the row grows to hold it.
        Grid->setRowHeight(i, TextHeight(r.number, Grid->font(), Grid->columnWidth(ColNumber)) + 10);
    }
    // This row may have held a long, taller number in the previous list, so its height is set
    // back.
    Grid->setRowHeight(static_cast<int>(rows.size()), 30);
    // Done only after the cells are filled, because the button state is read from the sent-date
    // cell.
    Select(rows.empty() ? -1 : 0);
    PanelHead->setText(Ui(k.title ? MessageText(k.title) : std::string()));
}

// StartEdit stays enabled for a sent document and only changes its caption; Delete is greyed and
// disabled.
void TFrameDocumentShow::UpdateDocumentButtons(int row) {
    const bool editable = IsDataRow(row) && Cell(row, ColDateSend).empty();
    StartEdit->SetCaption(MessageText(editable ? "ButtonEdit" : "ButtonShow"));
    Delete->SetColor(editable ? clRed : clGray);
    Delete->setEnabled(editable);
}

void TFrameDocumentShow::Select(int row) {
    if (IsDataRow(row))
        Grid->setCurrentCell(row, ColNumber);
    else
        Grid->setCurrentCell(-1, -1);
    // Called directly as well, because the grid's signal fires only when the current cell changes,
    // and after a reload row 0 may already be current.
    UpdateDocumentButtons(Grid->currentRow());
}

// A step outside the data rows is ignored: with three documents, down from row 2 would give 3, the
// empty row. With nothing selected the current row is -1, so down selects row 0 and up does
// nothing.
void TFrameDocumentShow::Move(int delta) {
    const int row = Grid->currentRow() + delta;
    if (IsDataRow(row)) Select(row);
    UpdateDocumentButtons(Grid->currentRow());
}

void TFrameDocumentShow::HomeClick() {
    if (DataRows() > 0) Select(0);
}

void TFrameDocumentShow::EndClick() {
    if (DataRows() > 0) Select(DataRows() - 1);
}

std::string TFrameDocumentShow::SelectedNumber() const {
    const int row = Grid->currentRow();
    return IsDataRow(row) ? Cell(row, ColNumber) : std::string();
}

void TFrameDocumentShow::GoToCashClick() { host_.CloseDocumentShowFrame(false); }

void TFrameDocumentShow::StartEditClick() {
    if (!IsDataRow(Grid->currentRow())) return;
    host_.OpenShownDocument(kind_, SelectedNumber());
}

void TFrameDocumentShow::DeleteClick() {
    const int row = Grid->currentRow();
    // A sent document stays, whatever reached this click.
    if (!IsDataRow(row) || !Cell(row, ColDateSend).empty()) return;
    const std::string number = Cell(row, ColNumber);
    if (!AskYesNo(platform::FormatV(MessageText("AskDeleteDocument"), number))) return;
    // The row leaves the grid only once the host reports success; a refusal leaves the list as it
    // was.
    if (!host_.DeleteDocumentByNumber(kind_, number)) return;
    Grid->removeRow(row);
    // The next document moves into the selection, or the new last one: deleting row 2 of three
    // gives min(2, 1) = 1. After the only document it gives -1, which clears the selection.
    Select(std::min(row, DataRows() - 1));
}

bool DeleteUnsentDocument(TZirDataAccess& data, TDocumentHost& host, const std::string& number, uint8_t type) {
    bool deletable = false;
    {
        TZirDocumentHead& head = data.Document->Head();
        head.OpenIfExists();
        // Number and type must both match, and the sent date is read only when Locate has found
        // the record.
        deletable = head.Locate("Number;Type", platform::Variant::Array({platform::Variant(number),
                                                                         platform::Variant(static_cast<int>(type))})) &&
                    !Sent(head.GetFieldValue("DateSend"));
        // The head is closed before DeleteStoredDocument is called with the same data object.
        head.Close();
    }
    // A sent document is the back office's now: neither it nor its note goes.
    return deletable && DeleteStoredDocument(data, host, number, type);
}
