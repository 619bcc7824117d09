/*
 * The card table is read once, in the constructor, into a grid ordered by card number; after that
 * the buttons and header clicks work on the grid's rows alone and the table is not touched again.
 * Moves by button go through Select, which ignores targets outside the rows, and ShowPosition
 * keeps the position label in step with the current row. Selecting a row by touch reaches the same
 * label through the selection signal.
 */
#include "screens/cards/form_show_cards.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/catalogue/messages.h"
#include "ui/widgets/clbuttonex.h"
#include "ui/widgets/screen_fit.h"
#include "platform/format/format.h"
#include "platform/localsql/localsql.h"
#include "platform/text/text.h"

namespace {

QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

TClButtonEx* Button(QWidget* parent, const std::string& caption) {
    auto* b = new TClButtonEx(parent);
    b->SetCaption(caption);
    b->setFixedSize(82, 70);
    return b;
}

// Card numbers sort as numbers: 1, 2, 10.
class NumberItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // The grid sorts with this operator, comparing the number kept under UserRole instead of the
    // text shown. Cells compared here need that role set, otherwise they count as 0.
    bool operator<(const QTableWidgetItem& other) const override {
        return data(Qt::UserRole).toLongLong() < other.data(Qt::UserRole).toLongLong();
    }
};

}  // namespace

// The stored value is trimmed first, so "1 " is still a closed card; whatever is not 1 gets the
// caption of an open one.
std::string ClosedCaption(const std::string& stored) {
    return MessageText(platform::Trim(stored) == "1" ? "CardClosedFieldCaption" : "CardOpenedFieldCaption");
}

TFormShowCards::TFormShowCards(const std::string& dataFolder, QWidget* owner) : QDialog(owner) {
    setWindowTitle("Kartes");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Its design size where the screen has it, else the screen; centred.
    KeepCentred(*this, QSize(658, 673));
    grid_ = new QTableWidget(this);
    grid_->setColumnCount(3);
    grid_->setHorizontalHeaderLabels({"Numurs", "Atlaide, %", Ui("Piez\xEEme")});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setAlternatingRowColors(true);
    // VisibleRows divides by the same 40 pixels, so the two values have to change together.
    grid_->verticalHeader()->setDefaultSectionSize(40);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    platform::SqlQuery q;
    q.SetDatabaseName(dataFolder);
    q.SetSql("SELECT number, closed, discount, cast(number as int) as NNumber FROM Card.dbf ORDER BY NNumber");
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const int row = grid_->rowCount();
        grid_->insertRow(row);
        auto* number = new NumberItem(Ui(platform::Trim(q.FieldByName("number").AsString())));
        // The text keeps the number as stored while the hidden value drives the sorting: "010" is
        // shown with its zero but sorts as 10.
        number->setData(Qt::UserRole, static_cast<qlonglong>(q.FieldByName("NNumber").AsInt64()));
        grid_->setItem(row, 0, number);
        auto* discount = new QTableWidgetItem;
        // Set as a number, not as text, so that a click on this header puts 5 before 10; as text
        // "10" would come first.
        discount->setData(Qt::DisplayRole, q.FieldByName("discount").AsFloat());
        grid_->setItem(row, 1, discount);
        grid_->setItem(row, 2, new QTableWidgetItem(Ui(ClosedCaption(q.FieldByName("closed").AsString()))));
    }

    ButtonUp = Button(this, "^");
    ButtonDown = Button(this, "v");
    ButtonPageUp = Button(this, "Page Up");
    ButtonPageDown = Button(this, "Page Down");
    ButtonHome = Button(this, "Home");
    ButtonEnd = Button(this, "End");
    ButtonExit = Button(this, "Pabeigt");
    ButtonUp->OnClick = [this] { MoveBy(-1); };
    ButtonDown->OnClick = [this] { MoveBy(1); };
    ButtonPageUp->OnClick = [this] { MoveBy(-VisibleRows()); };
    ButtonPageDown->OnClick = [this] { MoveBy(VisibleRows()); };
    ButtonHome->OnClick = [this] { Home(); };
    ButtonEnd->OnClick = [this] { End(); };
    ButtonExit->OnClick = [this] { reject(); };

    position_ = new QLabel(this);
    sortNotice_ = new QLabel(this);
    auto* side = new QVBoxLayout;
    for (QWidget* w : {ButtonUp, ButtonDown, ButtonPageUp, ButtonPageDown, ButtonHome, ButtonEnd}) side->addWidget(w);
    side->addStretch();
    side->addWidget(ButtonExit);
    auto* top = new QHBoxLayout;
    top->addWidget(grid_, 1);
    top->addLayout(side);
    auto* status = new QHBoxLayout;
    status->addWidget(position_);
    status->addStretch();
    status->addWidget(sortNotice_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(status);

    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
    connect(grid_, &QTableWidget::itemSelectionChanged, this, [this] { ShowPosition(); });
    Select(0);
}

// A viewport 600 pixels high gives pages of 15 rows. At least 1 is returned, so that the page
// buttons still move when less than a row fits.
int TFormShowCards::VisibleRows() const { return std::max(1, grid_->viewport()->height() / 40); }

void TFormShowCards::Select(int row) {
    if (row < 0 || row >= grid_->rowCount()) return;   // a move off the rows does nothing
    grid_->selectRow(row);
    ShowPosition();
}

// A page that would overshoot is not shortened: from row 15 of 20, counted from 0, a page of 10
// aims at 25 and the selection stays where it is. Home and End reach the edges.
void TFormShowCards::MoveBy(int rows) { Select(grid_->currentRow() + rows); }
void TFormShowCards::Home() { Select(0); }
void TFormShowCards::End() { Select(grid_->rowCount() - 1); }

void TFormShowCards::ShowPosition() {
    // Rows count from 0 in the grid and from 1 in the label; with no current row the label shows
    // 0.
    const int row = grid_->currentRow();
    position_->setText(Ui(platform::FormatV(MessageText("ShowTablePosition"), row < 0 ? 0 : row + 1, grid_->rowCount())));
}

std::string TFormShowCards::PositionText() const { return platform::Utf8ToCp1257(position_->text().toStdString()); }
std::string TFormShowCards::SortNotice() const { return platform::Utf8ToCp1257(sortNotice_->text().toStdString()); }

void TFormShowCards::SortBy(int column) {
    sortNotice_->setText(Ui(MessageText("ShowCardsSortWait")));
    // The sort blocks the event loop, so the notice has to be painted before it starts. User input
    // is held back meanwhile, otherwise a second click on a header could start another sort inside
    // this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    grid_->sortItems(column);
    sortNotice_->clear();
    // Sorting can give the current card another row number without a change of selection, so the
    // label is refreshed here.
    ShowPosition();
}
