/*
 * Fills the edit copies from the fuel model and runs the fuel, tank and pump frames that show and
 * change them. A key on a frame takes the display's text or the row picked in a second grid,
 * changes one field of the selected copy and redraws the grids. Save then writes the copies into
 * the model, pairing them with the model's items by position, so both lists must keep the same
 * order. Add is the exception to this path: it puts the new item into the model at once and
 * appends a matching copy.
 */
#include "screens/fuel/config/fuel_config_frames.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "base/dialogs/dialogs.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"

namespace {

using namespace FuelSubsystem;

// The copies hold text in code page 1257, so it is converted before Qt shows it. TakeDisplay
// converts the other way; text that skips either step would lose its Latvian letters.
QString Text(const std::string& s) { return QString::fromStdString(platform::Cp1257ToUtf8(s)); }
QString Int(int32_t n) { return QString::number(n); }
// Bounds as the configuration has always shown them: the shortest text.
QString Bound(double v) { return QString::number(v, 'g', 15); }

constexpr const char* kNumberInUse = "Nomer uzhe est";

// A new model item numbered n: nothing when the number is taken (the
// technician is told), an error when the device has no such place.
template <class List>
typename std::remove_pointer<decltype(std::declval<List&>().Find(0))>::type* NewItem(List& list, int32_t n) {
    // Numbers start at 1, so 0 or -3 throws here before the list is searched.
    if (n < 1) throw std::out_of_range(platform::FormatV("Number %d is outside 1..%d", n, list.Capacity()));
    if (list.Find(n)) {
        ShowInfo(kNumberInUse);
        return nullptr;
    }
    // The new item is not in the list yet: the caller adds it under the fuel lock. A null result
    // means that the list has no place for n, and it is reported with the same range message as a
    // number below 1.
    auto* item = list.New(n);
    if (!item)
        throw std::out_of_range(platform::FormatV("Number %d is outside 1..%d", n, list.Capacity()));
    return item;
}

// Turns a whole number typed on the display into the quantity type that a pump's order limits use.
TQuantity Litres(int32_t n) {
    TQuantity q;
    q.FromInt(n);
    return q;
}

}  // namespace

// Clearing first is what makes repeated calls possible; otherwise each activation would append
// every item again. The copies are added in the model's order, so copy i stands for model item i,
// which the Save methods depend on.
void BuildEditCopies(TFuelSubsystem& model, TFuelConfigCopies& copies) {
    copies.pumps.Clear();
    copies.fuels.Clear();
    copies.tanks.Clear();
    TFuelsList& fuels = model.Fuels();
    for (int i = 0; i < fuels.Count(); ++i) {
        const TFuel& f = *fuels.Get(i);
        auto* c = new TFuelItem;
        c->number = f.Number();
        c->name = f.Name();
        // The price crosses as text, through the same SetText that PriceClick uses for a typed
        // price.
        c->price.SetText(f.Price().ToString());
        c->decimals = f.Decimals();
        c->department = f.Department();
        c->code = f.Code();
        copies.fuels.Add(c);
    }
    TPumpsList& pumps = model.Pumps();
    for (int i = 0; i < pumps.Count(); ++i) {
        const TPump& p = *pumps.Get(i);
        auto* c = new TPumpItem;
        // The tank numbers of the pump's nozzles, with nozzle 1 at index 0. These are numbers of
        // tanks, not rows in the tank list.
        c->tanks = p.NozzleTanks();
        c->decimals = p.Decimals();
        c->channel = p.Channel();
        c->number = p.Number();
        c->minimumOrder = p.MinimumOrder();
        c->maximumOrder = p.MaximumOrder();
        copies.pumps.Add(c);
    }
    TTanksList& tanks = model.Tanks();
    for (int i = 0; i < tanks.Count(); ++i) {
        const TTank& t = *tanks.Get(i);
        auto* c = new TTankItem;
        c->number = t.Number();
        c->name = t.Name();
        c->minimum = t.Minimum();
        c->maximum = t.Maximum();
        c->fuel = t.FuelNumber();
        copies.tanks.Add(c);
    }
}

// ---- the frames' common part ---------------------------------------------------

TFuelConfigFrameBase::TFuelConfigFrameBase(TFuelSubsystem& model, TFuelConfigCopies& copies, QLineEdit* display,
                                           QWidget* owner)
    : QWidget(owner), model_(model), copies_(copies), display_(display) {}

// Reads the display and empties it in one step, so the next entry starts clean. The text is gone
// even if the caller then fails to parse it, and it has to be typed again. Without a display the
// result is an empty string.
std::string TFuelConfigFrameBase::TakeDisplay() {
    if (!display_) return {};
    const std::string text = platform::Utf8ToCp1257(display_->text().toStdString());
    display_->clear();
    return text;
}

// Makes a read-only grid in which a click selects one whole row; values change only through the
// keys. A negative narrowColumn means that no column is narrowed. There must be at least two
// columns, because column 1 is addressed below.
QTableWidget* TFuelConfigFrameBase::MakeGrid(const QStringList& columns, int narrowColumn) {
    auto* grid = new QTableWidget(this);
    grid->setColumnCount(columns.size());
    grid->setHorizontalHeaderLabels(columns);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Column 1 holds the name in the fuel and tank grids and takes the spare width. The pump frame
    // undoes this for its own grid.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    // The column no key writes: kept narrow, its title a tooltip.
    if (narrowColumn >= 0) {
        header->setSectionResizeMode(narrowColumn, QHeaderView::Fixed);
        header->resizeSection(narrowColumn, 6);
        grid->model()->setHeaderData(narrowColumn, Qt::Horizontal, QString(), Qt::DisplayRole);
        grid->model()->setHeaderData(narrowColumn, Qt::Horizontal, columns[narrowColumn], Qt::ToolTipRole);
    }
    return grid;
}

QPushButton* TFuelConfigFrameBase::MakeKey(const char* caption, std::function<void()> action) {
    auto* key = new QPushButton(QString::fromUtf8(caption), this);
    // The key fits its caption plus 20 pixels but is never narrower than 64: a 30 pixel caption
    // gives 64, a 70 pixel one gives 90.
    key->setMinimumSize(std::max(64, key->fontMetrics().horizontalAdvance(key->text()) + 20), 44);
    // The connection keeps its own copy of the action, so the caller's function object may go away
    // once MakeKey returns.
    connect(key, &QPushButton::clicked, this, [action = std::move(action)] {
        // A bad number or a row without a copy: said, and nothing changes.
        try {
            action();
        } catch (const std::exception& e) {
            ShowInfo(e.what());
        }
    });
    return key;
}

// Rebuilds the whole grid from count items, asking row(r) for the cell texts of each, and then
// selects the row pick. The grid always gets one empty row more than there are items: 3 items give
// 4 rows, and row 3 is the empty one. Code that reads currentRow has to reckon with it.
void TFuelConfigFrameBase::FillRows(QTableWidget& grid, int count, const std::function<QStringList(int)>& row,
                                    int pick) {
    // Silences the grid's own signals until the function returns, so that nothing reacts to a
    // half-filled table or to the selection jumping about.
    const QSignalBlocker quiet(&grid);
    grid.clearContents();
    grid.setRowCount(count + 1);
    for (int r = 0; r < count; ++r) {
        const QStringList cells = row(r);
        // Cells beyond the last column are dropped, and columns without a text stay without an
        // item.
        for (int c = 0; c < cells.size() && c < grid.columnCount(); ++c)
            grid.setItem(r, c, new QTableWidgetItem(cells[c]));
        // The row takes the height of its name as it wraps in its column, plus 10.
        const QFontMetrics fm(grid.font());
        // The floor of 20 pixels keeps the wrapping sensible while the column has hardly any
        // width.
        const int width = std::max(grid.columnWidth(1), 20);
        // The 10000 pixels only leave room to wrap downwards. With a 16 pixel line, a name on two
        // lines measures about 32 and makes a row of 42, while an empty name falls back to one
        // line and makes 26.
        const int height = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, cells.value(1)).height();
        grid.setRowHeight(r, std::max(height, fm.height()) + 10);
    }
    for (int c = 0; c < grid.columnCount(); ++c) grid.setItem(count, c, new QTableWidgetItem());
    // Each column as wide as its title or its widest cell; the name's column
    // takes the rest, the narrow one keeps its few pixels.
    QHeaderView* header = grid.horizontalHeader();
    // Titles are measured with the header's font, which may differ from that of the cells.
    const QFontMetrics titles(header->font());
    for (int c = 0; c < grid.columnCount(); ++c) {
        // Only freely sized columns are fitted here; touching the stretched or the fixed one would
        // work against the mode MakeGrid gave it.
        if (header->sectionResizeMode(c) != QHeaderView::Interactive) continue;
        const QString title = grid.model()->headerData(c, Qt::Horizontal).toString();
        grid.resizeColumnToContents(c);
        // resizeColumnToContents has just set the size, so this can only widen the column. A 40
        // pixel title asks for at least 56.
        header->resizeSection(c, std::max(header->sectionSize(c), titles.horizontalAdvance(title) + 16));
    }
    // An empty list is handled apart because std::clamp needs its lower bound not above the upper
    // one, and count - 1 would be -1. Then the empty row is selected. Otherwise, with 3 items, a
    // pick of -1 becomes row 0 and a pick of 5 becomes row 2.
    grid.setCurrentCell(count == 0 ? 0 : std::clamp(pick, 0, count - 1), 0);
}

// Moves the selection by step rows and stays put at either end. With 3 items the grid has 4 rows,
// so targets 0 to 2 are accepted. With no items only the empty row exists, and no move is
// possible.
void TFuelConfigFrameBase::MoveRow(QTableWidget& grid, int step) {
    const int target = grid.currentRow() + step;
    // Never onto the empty last row.
    if (target < 0 || target >= grid.rowCount() - 1) return;
    grid.setCurrentCell(target, 0);
}

// Turns the grid's selection into an item index, or -1 when nothing is selected or the empty last
// row is. With 3 items, row 2 gives 2 and row 3 gives -1.
int TFuelConfigFrameBase::PickedIn(const QTableWidget& grid, int count) {
    const int r = grid.currentRow();
    return r >= 0 && r < count ? r : -1;
}

// The raw row of the main grid: it can be -1 or the empty last row, which PickedIn would turn into
// -1.
int TFuelConfigFrameBase::Picked() const { return grid_->currentRow(); }

namespace {

// The keys of a frame in a column beside its grids.
QVBoxLayout* KeyColumn(QHBoxLayout* layout) {
    // The column becomes a child of the given layout, which owns it from then on, so callers only
    // add keys to it.
    auto* keys = new QVBoxLayout;
    layout->addLayout(keys);
    return keys;
}

}  // namespace

// ---- fuels ------------------------------------------------------------------------

TFuelControlFuelFrame::TFuelControlFuelFrame(TFuelSubsystem& model, TFuelConfigCopies& copies, QLineEdit* display,
                                             QWidget* owner)
    : TFuelConfigFrameBase(model, copies, display, owner) {
    setObjectName("FuelControlFuelFrame");
    // The titles stand in the order in which Refill lists its cells, so a column added here needs
    // its cell there. The 5 is the index of "Locked", the narrowed column; it moves if a column is
    // put in before it.
    grid_ = MakeGrid({"Nr.", "Nosaukums", "Cena", "Dec zir", "Nr Nod", "Locked", "Code"}, 5);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(grid_, 1);
    QVBoxLayout* keys = KeyColumn(layout);
    keys->addWidget(MakeKey("▲", [this] { FuelScrollUpClick(); }));
    keys->addWidget(MakeKey("▼", [this] { FuelScrollDownClick(); }));
    keys->addWidget(MakeKey("Nosaukums", [this] { NameClick(); }));
    keys->addWidget(MakeKey("Cena", [this] { PriceClick(); }));
    keys->addWidget(MakeKey("Dec zir", [this] { DecimalsClick(); }));
    keys->addWidget(MakeKey("Nr Nod", [this] { DepartmentClick(); }));
    keys->addWidget(MakeKey("Code", [this] { CodeClick(); }));
    keys->addStretch();
}

// Shows the copies, not the model, so edits appear here before they are saved. The selection goes
// to the first row; Redraw is the way to keep it.
void TFuelControlFuelFrame::Refill() {
    FillRows(*grid_, copies_.fuels.Count(), [this](int r) {
        const TFuelItem& c = *copies_.fuels.Get(r);
        return QStringList{Int(c.number), Text(c.name), Text(c.price.ToString()), Int(c.decimals),
                           Int(c.department), Int(c.locked), Text(c.code)};
    }, 0);
}

void TFuelControlFuelFrame::Redraw(int row) {
    // Read before Refill, which moves the selection to row 0. A negative row means that the caller
    // has no row of its own and the selection should stay where it was.
    const int keep = grid_->currentRow();
    Refill();
    grid_->setCurrentCell(row >= 0 ? row : keep, 0);
}

// Changes the copy only; the model learns the name from SaveFuels. An empty display gives the fuel
// an empty name.
void TFuelControlFuelFrame::NameClick() {
    const int r = grid_->currentRow();
    const std::string text = TakeDisplay();
    copies_.fuels.Get(r)->name = text;
    Redraw(r);
}

void TFuelControlFuelFrame::PriceClick() {
    const int r = grid_->currentRow();
    const std::string text = TakeDisplay();
    TFuelItem& c = *copies_.fuels.Get(r);
    // Parsed into a local first, so that if SetText throws, the copy keeps its old price.
    TFuelPrice price;
    price.SetText(text);
    c.price = price;
    Redraw(r);
}

void TFuelControlFuelFrame::DecimalsClick() {
    const int r = grid_->currentRow();
    // The number is parsed before the copy is touched, so a failed parse leaves the old value in
    // place.
    const int32_t n = platform::StrToInt(TakeDisplay());
    copies_.fuels.Get(r)->decimals = n;
    Redraw(r);
}

void TFuelControlFuelFrame::DepartmentClick() {
    const int r = grid_->currentRow();
    const int32_t n = platform::StrToInt(TakeDisplay());
    copies_.fuels.Get(r)->department = n;
    Redraw(r);
}

void TFuelControlFuelFrame::CodeClick() {
    const int r = grid_->currentRow();
    const std::string text = TakeDisplay();
    copies_.fuels.Get(r)->code = text;
    Redraw(r);
}

// Adds a fuel to the model straight away, without waiting for Save. A number already taken has
// been reported by NewItem, and then neither list changes. Blanks around the number are trimmed.
void TFuelControlFuelFrame::AddFuel(const std::string& text) {
    if (text.empty()) return;
    const int32_t n = platform::StrToInt(platform::Trim(text));
    TFuel* fuel = NewItem(model_.Fuels(), n);
    if (!fuel) return;
    {
        // The controller link's threads walk the model's lists under the fuel lock.
        TFuelLockGuard guard;
        model_.Fuels().Add(fuel);
    }
    // The copy goes to the end of its list, as the fuel did in the model, so that the two keep
    // matching by position. Decimals and department come from the new fuel; name, price and code
    // start as TFuelItem sets them.
    auto* c = new TFuelItem;
    c->number = n;
    c->decimals = fuel->Decimals();
    c->department = fuel->Department();
    copies_.fuels.Add(c);
    Refill();
    // Refill has selected row 0, so the new fuel is picked explicitly: the third fuel is row 2.
    // The keys that follow then edit it.
    grid_->setCurrentCell(copies_.fuels.Count() - 1, 0);
}

// Writes every copy over the fuel at the same position, whether it was edited or not. The double
// bound stops at the shorter list, so a difference in length never reads past an end.
void TFuelControlFuelFrame::SaveFuels() {
    TFuelsList& fuels = model_.Fuels();
    for (int i = 0; i < copies_.fuels.Count() && i < fuels.Count(); ++i) {
        const TFuelItem& c = *copies_.fuels.Get(i);
        TFuel& fuel = *fuels.Get(i);
        fuel.Set(c.name, c.department, c.decimals, "L.", c.code);
        fuel.SetPrice(c.price);
        // A fuel whose price is zero is still written but not reset.
        if (c.price.value != 0) fuel.Reset();
    }
}

// ---- tanks ------------------------------------------------------------------------

TFuelControlTankFrame::TFuelControlTankFrame(TFuelSubsystem& model, TFuelConfigCopies& copies, QLineEdit* display,
                                             QWidget* owner)
    : TFuelConfigFrameBase(model, copies, display, owner) {
    setObjectName("FuelControlTankFrame");
    grid_ = MakeGrid({"Nr.", "Nosaukums", "Min", "Max", "Fuel", "Quant", "Locked"}, 6);
    // The lower grid only serves to choose a fuel for the tank: it shows the fuel copies without
    // their code, and no key here changes them.
    fuelGrid_ = MakeGrid({"Nr.", "Nosaukums", "Cena", "Dec zir", "Nr Nod", "Locked"}, 5);
    auto* layout = new QHBoxLayout(this);
    auto* grids = new QVBoxLayout;
    grids->addWidget(grid_, 3);
    grids->addWidget(fuelGrid_, 2);
    layout->addLayout(grids, 1);
    QVBoxLayout* keys = KeyColumn(layout);
    keys->addWidget(MakeKey("▲", [this] { TankScrollUpClick(); }));
    keys->addWidget(MakeKey("▼", [this] { TankScrollDownClick(); }));
    keys->addWidget(MakeKey("Nosaukums", [this] { NameClick(); }));
    keys->addWidget(MakeKey("Min", [this] { MinClick(); }));
    keys->addWidget(MakeKey("Max", [this] { MaxClick(); }));
    keys->addStretch();
    keys->addWidget(MakeKey("SelectFuel", [this] { SelectFuelClick(); }));
    keys->addWidget(MakeKey("△", [this] { FuelScrollUpClick(); }));
    keys->addWidget(MakeKey("▽", [this] { FuelScrollDownClick(); }));
}

// Fills both grids, since SelectFuelClick needs a row in each. The tank grid goes back to its
// first row.
void TFuelControlTankFrame::Refill() {
    FillRows(*grid_, copies_.tanks.Count(), [this](int r) {
        const TTankItem& c = *copies_.tanks.Get(r);
        return QStringList{Int(c.number), Text(c.name), Bound(c.minimum), Bound(c.maximum),
                           Int(c.fuel), Int(static_cast<int32_t>(c.quantity)), Int(c.locked)};
    }, 0);
    // The fuel grid keeps its row, which is read before the grid is cleared. On the first fill
    // nothing is selected, and the -1 ends up as row 0.
    FillRows(*fuelGrid_, copies_.fuels.Count(), [this](int r) {
        const TFuelItem& c = *copies_.fuels.Get(r);
        return QStringList{Int(c.number), Text(c.name), Text(c.price.ToString()), Int(c.decimals),
                           Int(c.department), Int(c.locked)};
    }, fuelGrid_->currentRow());
}

// Restores both selections after the refill, so the technician can go on with the same tank and
// the same fuel.
void TFuelControlTankFrame::Redraw(int row) {
    const int fuelRow = fuelGrid_->currentRow();
    Refill();
    grid_->setCurrentCell(row, 0);
    fuelGrid_->setCurrentCell(fuelRow, 0);
}

void TFuelControlTankFrame::NameClick() {
    const int r = grid_->currentRow();
    const std::string text = TakeDisplay();
    copies_.tanks.Get(r)->name = text;
    Redraw(r);
}

void TFuelControlTankFrame::MinClick() {
    const int r = grid_->currentRow();
    // The keys take whole numbers only, although Bound can also show a fraction that came from the
    // model.
    const int32_t n = platform::StrToInt(TakeDisplay());
    copies_.tanks.Get(r)->minimum = n;
    Redraw(r);
}

void TFuelControlTankFrame::MaxClick() {
    const int r = grid_->currentRow();
    const int32_t n = platform::StrToInt(TakeDisplay());
    copies_.tanks.Get(r)->maximum = n;
    Redraw(r);
}

// Links the selected tank to the fuel selected in the lower grid. The fuel's number is stored, not
// its row: if row 1 holds fuel 4, the tank gets 4. Whatever was typed on the display is thrown
// away.
void TFuelControlTankFrame::SelectFuelClick() {
    const int r = grid_->currentRow();
    TakeDisplay();
    const int32_t fuel = copies_.fuels.Get(fuelGrid_->currentRow())->number;
    copies_.tanks.Get(r)->fuel = fuel;
    Redraw(r);
}

// Works as AddFuel does: the tank enters the model at once and its copy follows at the end of the
// list.
void TFuelControlTankFrame::AddTank(const std::string& text) {
    if (text.empty()) return;
    const int32_t n = platform::StrToInt(platform::Trim(text));
    TTank* tank = NewItem(model_.Tanks(), n);
    if (!tank) return;
    {
        TFuelLockGuard guard;
        model_.Tanks().Add(tank);
    }
    // Only the number is set; name, bounds and fuel are then filled in with the keys and reach the
    // model with SaveTanks.
    auto* c = new TTankItem;
    c->number = n;
    copies_.tanks.Add(c);
    Refill();
    grid_->setCurrentCell(copies_.tanks.Count() - 1, 0);
}

// Pairs copies and tanks by position, as SaveFuels does, but resets each tank it writes without
// any condition.
void TFuelControlTankFrame::SaveTanks() {
    TTanksList& tanks = model_.Tanks();
    for (int i = 0; i < copies_.tanks.Count() && i < tanks.Count(); ++i) {
        const TTankItem& c = *copies_.tanks.Get(i);
        TTank& tank = *tanks.Get(i);
        tank.Set(c.name, c.fuel, c.minimum, c.maximum);
        tank.Reset();
    }
}

// ---- pumps ------------------------------------------------------------------------

TFuelControlPumpFrame::TFuelControlPumpFrame(TFuelSubsystem& model, TFuelConfigCopies& copies, QLineEdit* display,
                                             std::function<void()> rebuildStrip, QWidget* owner)
    : TFuelConfigFrameBase(model, copies, display, owner), rebuildStrip_(std::move(rebuildStrip)) {
    setObjectName("FuelControlPumpFrame");
    // Columns 1 to 8 are the nozzles, each showing the number of its tank. The narrowed column 11
    // is "Regim".
    grid_ = MakeGrid({"Nr.", "1", "2", "3", "4", "5", "6", "7", "8", "Dec", "Chanel", "Regim", "MinQuan", "MaxQuan"},
                     11);
    // The pump grid's second column is a nozzle, not a name: no stretching there.
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    // With no stretched name column, the last one takes the spare width.
    grid_->horizontalHeader()->setStretchLastSection(true);
    tankGrid_ = MakeGrid({"Nr.", "Nosaukums", "Min", "Max", "Fuel", "Quant", "Locked"}, 6);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(grid_, 1);
    auto* pumpKeys = new QVBoxLayout;
    pumpKeys->addWidget(MakeKey("▲", [this] { PumpScrollUpClick(); }));
    pumpKeys->addWidget(MakeKey("▼", [this] { PumpScrollDownClick(); }));
    pumpKeys->addWidget(MakeKey("Dec", [this] { DecimalsClick(); }));
    pumpKeys->addWidget(MakeKey("Chanel", [this] { ChannelClick(); }));
    pumpKeys->addWidget(MakeKey("MinQn", [this] { MinOrderClick(); }));
    pumpKeys->addWidget(MakeKey("MaxQn", [this] { MaxOrderClick(); }));
    pumpKeys->addStretch();
    top->addLayout(pumpKeys);
    layout->addLayout(top, 1);
    auto* nozzles = new QHBoxLayout;
    static const char* const kNozzle[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    // k is captured by value, so each key keeps its own nozzle number after the loop has moved on.
    for (int k = 1; k <= 8; ++k) nozzles->addWidget(MakeKey(kNozzle[k - 1], [this, k] { NozzleClick(k); }));
    nozzles->addWidget(MakeKey("Clr", [this] { ClearClick(); }));
    layout->addLayout(nozzles);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(tankGrid_, 1);
    auto* tankKeys = new QVBoxLayout;
    tankKeys->addWidget(MakeKey("△", [this] { FuelScrollUpClick(); }));
    tankKeys->addWidget(MakeKey("▽", [this] { FuelScrollDownClick(); }));
    tankKeys->addStretch();
    bottom->addLayout(tankKeys);
    layout->addLayout(bottom, 1);
}

void TFuelControlPumpFrame::Refill() {
    FillRows(*grid_, copies_.pumps.Count(), [this](int r) {
        const TPumpItem& c = *copies_.pumps.Get(r);
        QStringList row{Int(c.number)};
        // The nozzles spread over eight cells: with the number before them and five values after,
        // they make the 14 cells that the titles expect.
        for (int32_t t : c.tanks) row << Int(t);
        row << Int(c.decimals) << Int(c.channel) << Int(c.regime) << Text(c.minimumOrder.ToString())
            << Text(c.maximumOrder.ToString());
        return row;
    }, 0);
    // The tank grid keeps its row, so one tank can be given to several nozzles in turn.
    FillRows(*tankGrid_, copies_.tanks.Count(), [this](int r) {
        const TTankItem& c = *copies_.tanks.Get(r);
        return QStringList{Int(c.number), Text(c.name), Bound(c.minimum), Bound(c.maximum),
                           Int(c.fuel), Int(static_cast<int32_t>(c.quantity)), Int(c.locked)};
    }, tankGrid_->currentRow());
}

// Refill puts the pump grid back on row 0, so the edited pump is selected again, along with the
// tank picked below.
void TFuelControlPumpFrame::Redraw(int row) {
    const int tankRow = tankGrid_->currentRow();
    Refill();
    grid_->setCurrentCell(row, 0);
    tankGrid_->setCurrentCell(tankRow, 0);
}

// Assigns the tank selected in the lower grid to nozzle k of the selected pump. Nozzles count from
// 1 and the array from 0, so key 3 writes tanks[2]. A k outside 1 to 8 is ignored before the array
// is touched.
void TFuelControlPumpFrame::NozzleClick(int k) {
    if (k < 1 || k > 8) return;
    const int r = grid_->currentRow();
    TakeDisplay();
    const int32_t tank = copies_.tanks.Get(tankGrid_->currentRow())->number;
    copies_.pumps.Get(r)->tanks[static_cast<size_t>(k - 1)] = tank;
    Redraw(r);
}

// Sets all nozzles of the selected pump to 0 at once, not just one of them.
void TFuelControlPumpFrame::ClearClick() {
    const int r = grid_->currentRow();
    TakeDisplay();
    copies_.pumps.Get(r)->tanks.fill(0);
    Redraw(r);
}

void TFuelControlPumpFrame::DecimalsClick() {
    const int r = grid_->currentRow();
    const int32_t n = platform::StrToInt(TakeDisplay());
    copies_.pumps.Get(r)->decimals = n;
    Redraw(r);
}

void TFuelControlPumpFrame::ChannelClick() {
    const int r = grid_->currentRow();
    const int32_t n = platform::StrToInt(TakeDisplay());
    copies_.pumps.Get(r)->channel = n;
    Redraw(r);
}

void TFuelControlPumpFrame::MinOrderClick() {
    const int r = grid_->currentRow();
    // Typed in whole units; Litres turns the number into the quantity that the copy stores.
    const int32_t n = platform::StrToInt(TakeDisplay());
    copies_.pumps.Get(r)->minimumOrder = Litres(n);
    Redraw(r);
}

void TFuelControlPumpFrame::MaxOrderClick() {
    const int r = grid_->currentRow();
    const int32_t n = platform::StrToInt(TakeDisplay());
    copies_.pumps.Get(r)->maximumOrder = Litres(n);
    Redraw(r);
}

// The pump enters the model at once under the fuel lock, and its copy is appended so that
// positions still match.
void TFuelControlPumpFrame::AddPump(const std::string& text) {
    if (text.empty()) return;
    const int32_t n = platform::StrToInt(platform::Trim(text));
    TPump* pump = NewItem(model_.Pumps(), n);
    if (!pump) return;
    {
        TFuelLockGuard guard;
        model_.Pumps().Add(pump);
    }
    auto* c = new TPumpItem;
    c->number = n;
    // The copy takes over the new pump's own starting values. Otherwise the next SavePumps would
    // overwrite them with those of a blank TPumpItem.
    c->decimals = pump->Decimals();
    c->channel = pump->Channel();
    c->minimumOrder = pump->MinimumOrder();
    c->maximumOrder = pump->MaximumOrder();
    copies_.pumps.Add(c);
    Refill();
    grid_->setCurrentCell(copies_.pumps.Count() - 1, 0);
    // The new pump gets its button on the strip.
    if (rebuildStrip_) rebuildStrip_();
}

// Writes each copy into the pump at the same position, up to the end of the shorter list.
void TFuelControlPumpFrame::SavePumps() {
    TPumpsList& pumps = model_.Pumps();
    for (int i = 0; i < copies_.pumps.Count() && i < pumps.Count(); ++i) {
        const TPumpItem& c = *copies_.pumps.Get(i);
        TPump& pump = *pumps.Get(i);
        pump.SetNozzles(c.decimals, c.tanks);
        // The last two arguments are the same for every pump and do not come from the copy.
        pump.SetLimits(c.channel, c.minimumOrder, c.maximumOrder, 0, 2);
        // Only the pump's flags are cleared: the pump's own Reset would also
        // empty its four unpaid-filling records and drop its current order,
        // and a configuration change must never lose a filling nobody paid.
        pump.TFuelSubsystemItem::Reset();
    }
    // Runs once after all pumps are written, so the strip is rebuilt from the finished
    // configuration. The callback may be empty, and then nothing is rebuilt.
    if (rebuildStrip_) rebuildStrip_();
}
