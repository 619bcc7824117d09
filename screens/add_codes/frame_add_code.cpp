/*
 * Shows the goods linked to the last receipt line and lets the cashier reject them or change how
 * many are sold with it. The entries of the shared addCode table hold the state: quantity0 is the
 * chosen quantity and quantity2 the most allowed per unit of the main line. Start fills the rows
 * and builds the keyboards, whose keys arrive in ProcessKey. That method changes an entry and
 * redraws it, or passes the command to the host, which also gets the calls to add the goods or
 * close the frame.
 */
#include "screens/add_codes/frame_add_code.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/keyboards/func_keyboard.h"
#include "data/tables/code.h"
#include "data/tables/linked_goods.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/sale_links.h"

namespace {

constexpr int kRegimLinkedReject = 21;
constexpr int kRegimLinkedQuantity = 22;

// Program text is in code page 1257 and Qt works in Unicode; FromUi is the way back, used by the
// getters at the end.
QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }
std::string FromUi(const QString& text) { return platform::Utf8ToCp1257(text.toStdString()); }

// quantity x the main line's quantity, as a quantity.
TQuantity Times(const TQuantity& perUnit, const TQuantity& lineQuantity) {
    TQuantity q;
    // The product is rounded to the quantity's own decimals: 0.5 for each unit and a line of 3
    // give 1.5.
    q.FromDouble(static_cast<double>(perUnit.AsFloat() * lineQuantity.AsFloat()));
    return q;
}

std::string SummOf(const TSumm& s) { return s.ToString(); }

}  // namespace

TFrameAddCode::TFrameAddCode(TLinkedGoodsHost& host, TCheck& check, TRegimLayoutSource* layouts, QWidget* owner)
    : QWidget(owner), host_(host), check_(check), layouts_(layouts) {
    itemName_ = new QLabel(this);
    itemName_->setStyleSheet("color: lime;");
    grid_ = new QTableWidget(kRows, 5, this);
    // The grid only displays; changes come through the keyboards and ProcessKey.
    grid_->setEnabled(false);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(50);
    // The figures as wide as they are, the name the rest: no column beyond the grid.
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->viewport()->installEventFilter(this);
    QFont bold = grid_->font();
    bold.setBold(true);
    grid_->setFont(bold);
    // Every cell gets its item here once, so the drawing methods can use item(r, c) without a null
    // check.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < 5; ++c) grid_->setItem(r, c, new QTableWidgetItem);
    grid_->setHorizontalHeaderItem(0, new QTableWidgetItem);
    grid_->horizontalHeaderItem(0)->setForeground(QColor(193, 0, 0));
    panelReject_ = new QWidget(this);
    panelQuantity_ = new QWidget(this);
    if (Fuel()) panelQuantity_->setMinimumWidth(panelQuantity_->minimumWidth() + 68);
    summ_ = new QLabel(this);
    summAction_ = new QLabel(this);
    for (QLabel* l : {summ_, summAction_}) {
        l->setStyleSheet("color: lime; background: black;");
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Pamatprece:", this));
    top->addWidget(itemName_, 1);
    auto* totals = new QHBoxLayout;
    totals->addStretch(1);
    totals->addWidget(new QLabel(Ui(platform::Utf8ToCp1257("Kopā")), this));
    totals->addWidget(summ_);
    totals->addWidget(summAction_);
    auto* middle = new QVBoxLayout;
    middle->addLayout(top);
    middle->addWidget(grid_, 1);
    middle->addLayout(totals);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(panelReject_);
    layout->addLayout(middle, 1);
    layout->addWidget(panelQuantity_);
    hide();
}

TFrameAddCode::~TFrameAddCode() = default;

bool TFrameAddCode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport() && event->type() == QEvent::Resize)
        grid_->verticalHeader()->setDefaultSectionSize(std::max(1, grid_->viewport()->height() / kRows));
    return QWidget::eventFilter(watched, event);
}

bool TFrameAddCode::Fuel() const { return SaleSettings().fuelStationProfile; }

// Gives null without a table or for an index outside it. Callers that use the result directly must
// keep the index below ShownCount.
tagAddCodeItem* TFrameAddCode::Entry(int i) const {
    TZirAddCode* table = SaleTables().addCode;
    if (!table || i < 0 || i >= table->Items().Count()) return nullptr;
    return table->Items().Get(i);
}

int TFrameAddCode::ShownCount() const {
    TZirAddCode* table = SaleTables().addCode;
    return table ? std::min(table->Items().Count(), kRows) : 0;
}

void TFrameAddCode::Start() {
    TCheckItem* last = check_.GetLastItem();
    itemName_->setText(last ? Ui(last->GetName()) : QString());
    ShowLinkedGoods();
    BuildLinkedKeyboards();
    // Set last, once the rows and the keyboards are ready.
    accepting_ = true;
}

// Looks the goods up by code, which the getters below then read from. When the code is not found
// the entry keeps what it had, its chosen quantity included.
void TFrameAddCode::FillLinked(tagAddCodeItem& entry) {
    TZirCode* goods = SaleTables().code;
    if (!goods || !goods->FindCode(entry.code_add)) return;
    entry.text2 = goods->GetCheckName();
    entry.price2.FromDouble(check_.IsTodayInGoodsDates() ? goods->GetAPriceSale() : goods->GetPriceSale());
    // An entry without a price of its own takes the goods price, so both totals count it alike.
    if (!entry.use_price) entry.price.Assign(entry.price2);
    // Has to come before SetChosenQuantity, which multiplies quantity2. With 0 here the chosen
    // quantity is 0, and the plus key cannot raise it either.
    if (SaleSettings().IsPayCardGoods(goods->GetType())) entry.quantity2.FromDouble(0);
    SetChosenQuantity(entry);
}

// The starting choice: nothing at a fuel station, where the cashier adds goods with the plus keys,
// and otherwise the full amount. With quantity2 of 2 and a line of 3 that is 6.
void TFrameAddCode::SetChosenQuantity(tagAddCodeItem& entry) {
    TCheckItem* last = check_.GetLastItem();
    if (!last) return;
    if (Fuel())
        entry.quantity0.FromDouble(0);
    else
        entry.quantity0 = Times(entry.quantity2, last->quantity);
}

void TFrameAddCode::ShowLinkedGoods() {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < 5; ++c) grid_->item(r, c)->setText({});
        QFont f = grid_->item(r, 1)->font();
        f.setUnderline(false);
        grid_->item(r, 1)->setFont(f);
    }
    TZirAddCode* table = SaleTables().addCode;
    const int count = table ? table->Items().Count() : 0;
    // Runs over the whole table and not just the shown rows, because entries beyond the grid must
    // have their quantity cleared.
    for (int i = 0; i < count; ++i) {
        tagAddCodeItem& entry = *table->Items().Get(i);
        if (i < kRows) {
            FillLinked(entry);
            DrawRow(i);
        } else {
            // No row and no keys: goods the cashier cannot see are not sold.
            entry.quantity0.FromDouble(0);
        }
    }
    ShowTotals();
}

void TFrameAddCode::DrawRow(int i) {
    const tagAddCodeItem& entry = *Entry(i);
    TCheckItem* last = check_.GetLastItem();
    const TQuantity shown = last ? Times(entry.quantity, last->quantity) : entry.quantity;
    grid_->item(i, 0)->setText(Ui(shown.ToString()));
    grid_->item(i, 0)->setForeground(QColor(193, 0, 0));
    grid_->item(i, 1)->setText(Ui(entry.text2 + "\n" + entry.quantity0.ToString() + "x" + entry.price.ToString()));
    grid_->item(i, 3)->setText(Ui(entry.price2.ToString()));
    grid_->item(i, 4)->setText(Ui(entry.price.ToString()));
    ShowLinkedState(i);
}

void TFrameAddCode::ShowLinkedState(int i) {
    const tagAddCodeItem& entry = *Entry(i);
    QTableWidgetItem* name = grid_->item(i, 1);
    QFont f = name->font();
    // A quantity of 0 means rejected: the name is underlined in black and the quantity cell is
    // empty. Chosen goods are blue without underline.
    if (entry.quantity0.value == 0) {
        grid_->item(i, 2)->setText({});
        f.setUnderline(true);
        name->setForeground(Qt::black);
    } else {
        grid_->item(i, 2)->setText(Ui(entry.quantity0.ToString()));
        f.setUnderline(false);
        name->setForeground(Qt::blue);
    }
    name->setFont(f);
}

void TFrameAddCode::ToggleLinked(int i) {
    if (!check_.GetLastItem() || i >= ShownCount()) return;
    tagAddCodeItem& entry = *Entry(i);
    // Rejected goods return with the full starting quantity, not with what was set by the plus and
    // minus keys before.
    if (entry.quantity0.value == 0)
        SetChosenQuantity(entry);
    else
        entry.quantity0.FromDouble(0);
    ShowLinkedState(i);
    ShowTotals();
}

void TFrameAddCode::ChangeLinkedQuantity(int i, int delta) {
    TCheckItem* last = check_.GetLastItem();
    if (!last || i >= ShownCount()) return;
    tagAddCodeItem& entry = *Entry(i);
    const TQuantity most = Times(entry.quantity2, last->quantity);
    TQuantity step;
    step.FromInt(delta);
    // Added in 64 bits so that the step cannot overflow. With a limit of 1.5, plus goes from 0 to
    // 1 and the next plus is ignored, as 2 is over the limit; minus from 0.5 is ignored too.
    const long long next = static_cast<long long>(entry.quantity0.value) + step.value;
    if (next >= 0 && next <= most.value) {
        entry.quantity0.value = static_cast<int32_t>(next);
        ShowLinkedState(i);
    }
    ShowTotals();
}

// Resets every shown row to its starting choice for the current last line, so rejections and
// changed quantities made before are lost.
void TFrameAddCode::RecalculateLinked() {
    for (int i = 0; i < ShownCount(); ++i) {
        SetChosenQuantity(*Entry(i));
        DrawRow(i);
    }
    ShowTotals();
}

void TFrameAddCode::ShowTotals() {
    TSumm summ, summAction;
    for (int i = 0; i < ShownCount(); ++i) {
        const tagAddCodeItem& entry = *Entry(i);
        // The same quantities are summed at two prices: 2 pieces with a goods price of 1.50 and an
        // entry price of 1.20 give 3.00 in summ and 2.40 in summAction.
        summAction = TSumm::Sum(summAction, TBaseFinance::Multiply(entry.quantity0, entry.price));
        summ = TSumm::Sum(summ, TBaseFinance::Multiply(entry.quantity0, entry.price2));
    }
    summ_->setText(Ui(SummOf(summ)));
    summAction_->setText(Ui(SummOf(summAction)));
}

bool TFrameAddCode::ProcessKey(int command, const std::string& text) {
    switch (command) {
    case 6:
    case 16:
    case 18:
    case 20: ForwardCommand(command, text); break;
    case 21:
        ForwardCommand(command, text);
        // The host may have changed the last line's quantity, on which the limits and the chosen
        // quantities depend.
        RecalculateLinked();
        break;
    case 17:
        ForwardCommand(command, text);
        // Must follow ForwardCommand, which turns accepting_ back on when it returns.
        accepting_ = false;
        host_.CloseLinkedGoods();
        break;
    case 88:
        accepting_ = false;
        host_.AddLinkedGoods(false);
        break;
    default:
        // The offset within each range is the row: 91 toggles row 1, 95 takes one from it and 99
        // adds one. Rows with no entry are ignored by the methods called.
        if (command >= 90 && command <= 93)
            ToggleLinked(command - 90);
        else if (command >= 94 && command <= 97)
            ChangeLinkedQuantity(command - 94, -1);
        else if (command >= 98 && command <= 101)
            ChangeLinkedQuantity(command - 98, 1);
        break;
    }
    return true;
}

// Keeps accepting_ off while the host runs the command. It is on again afterwards even if the host
// throws, and the exception goes on to the caller.
void TFrameAddCode::ForwardCommand(int command, const std::string& text) {
    accepting_ = false;
    try {
        host_.ProcessKey(command, text);
    } catch (...) {
        accepting_ = true;
        throw;
    }
    accepting_ = true;
}

void TFrameAddCode::BuildLinkedKeyboards() {
    // The old keyboards go first, since the new ones are built on the same two panels.
    rejectKeyboard_.reset();
    quantityKeyboard_.reset();
    panelReject_->setVisible(!Fuel());
    if (!layouts_) return;
    auto callback = [this](int command, const std::string& text) { ProcessKey(command, text); };
    rejectKeyboard_ = std::make_unique<TFuncKeyboard>(panelReject_, nullptr, callback, true, layouts_);
    quantityKeyboard_ = std::make_unique<TFuncKeyboard>(panelQuantity_, nullptr, callback, true, layouts_);
    // At a fuel station the reject panel is hidden, so its keyboard gets no layout.
    if (!Fuel()) LoadRegimLayout(*rejectKeyboard_, *layouts_, kRegimLinkedReject, false);
    LoadRegimLayout(*quantityKeyboard_, *layouts_, kRegimLinkedQuantity, false);
}

std::string TFrameAddCode::Cell(int row, int column) const { return FromUi(grid_->item(row, column)->text()); }
bool TFrameAddCode::Underlined(int row) const { return grid_->item(row, 1)->font().underline(); }
std::string TFrameAddCode::ItemName() const { return FromUi(itemName_->text()); }
std::string TFrameAddCode::SummText() const { return FromUi(summ_->text()); }
std::string TFrameAddCode::SummActionText() const { return FromUi(summAction_->text()); }
// isHidden is used because isVisible would also be false while the frame around the panel is not
// shown.
bool TFrameAddCode::RejectKeysShown() const { return !panelReject_->isHidden(); }
