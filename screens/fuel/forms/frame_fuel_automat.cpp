/*
 * Lets the operator edit the table of payment automats in a grid and send pumps, fuels, taxes, pay
 * types, receipt head, fiscal numbers and working time to the selected automat. Fill copies the
 * table into the grid, the edit keys change only the grid, and Save writes it back; a blank row
 * always closes the grid and is not an automat. A load finds the automat of the current row in the
 * model, copies its data and passes a command to Exchange, which waits for the answer. Table and
 * model data shared with the controller link are read under the fuel lock, which is released
 * before a wait.
 */
#include "screens/fuel/forms/frame_fuel_automat.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>
#include <functional>

#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "data/tables/automat.h"
#include "devices/fiscal/fiscal.h"
#include "fuel/link/automat_command.h"
#include "fuel/link/fuel_controller.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/datetime/datetime.h"
#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"

namespace {

using namespace FuelSubsystem;

constexpr int kColNumber = 0, kColName = 1, kColActive = 2, kColChannel = 3, kColCheck = 4, kColZ = 5;
// The sixteen pump columns follow the six fixed ones: pump 1 is column 6, pump 16 is column 21,
// and the grid has 22 columns.
constexpr int kColPump1 = 6, kPumpColumns = 16, kColumns = kColPump1 + kPumpColumns;

QString Text(const std::string& s) { return QString::fromStdString(platform::Cp1257ToUtf8(s)); }
std::string Cp(const QString& s) { return platform::Utf8ToCp1257(s.toStdString()); }

// Spaces around the number are allowed; a text that is no number gives the fallback and no
// exception.
int IntDef(const std::string& text, int fallback) { return platform::StrToIntDef(platform::Trim(text), fallback); }

// The automats table, closed again whatever happens; the controller link
// reads and advances it under the fuel lock, so the frame takes it too.
template <class Work>
void WithTable(TZirBaseTable* table, Work work) {
    // A missing table means no work, not an error. The lock is held through the opening, the work
    // and the closing, so the work passed in should be short and must not wait for an automat.
    if (!table) return;
    TFuelLockGuard guard;
    try {
        // The table may still be closed after this call when its file does not exist, so the work
        // has to test IsActive itself.
        table->OpenIfExists();
        work(*table);
    } catch (...) {
        // Closes the table before the exception goes on to the caller, and so to the message of
        // the key that was pressed.
        table->Close();
        throw;
    }
    table->Close();
}

}  // namespace

// ---- receipt head -------------------------------------------------------------------

uint8_t HeadAttributeToAutomat(int attribute) {
    // Moves four attribute bits to the places the automat uses and drops the others: 0x90, which
    // is 0x80 and 0x10, becomes 0x10 and 0x01, together 0x11.
    uint8_t out = 0;
    if (attribute & 0x04) out |= 0x08;
    if (attribute & 0x10) out |= 0x01;
    if (attribute & 0x20) out |= 0x02;
    if (attribute & 0x80) out |= 0x10;
    return out;
}

// Collects the entries of the Fiscal section whose names begin with CHECKHEAD in upper or lower
// case, and adds the identity code as the last line. A value is "attribute|text", split at the
// first bar: "16|Hello" gives attribute 16 and the text Hello. A value without a bar is skipped,
// and an attribute that is no number counts as 0.
std::vector<TAutomatHeadLine> ReadHeadLines(const std::string& settingsPath, const std::string& identityCode) {
    std::vector<TAutomatHeadLine> lines;
    // A settings file that cannot be read does not stop the load: the identity line below is still
    // added.
    try {
        const platform::IniFile ini(settingsPath);
        ReadSectionPairs(ini, "Fiscal", [&](const std::string& name, const std::string& value) {
            if (platform::UpperCase(name).rfind("CHECKHEAD", 0) != 0) return true;
            const size_t bar = value.find('|');
            if (bar == std::string::npos) return true;
            lines.push_back({platform::StrToIntDef(value.substr(0, bar), 0), value.substr(bar + 1)});
            return true;
        });
    } catch (...) {
        // What was read so far is the head.
    }
    lines.push_back({0x80, "Sist.ident.kods:" + identityCode});
    return lines;
}

// Joins the lines into one run of bytes: 0x10, the converted attribute, a space, the text, CR and
// LF. A line with attribute 0x10 and text "AB" becomes 10 01 20 41 42 0D 0A, seven bytes. The text
// is copied byte for byte, without a change of code page.
std::vector<uint8_t> BuildHeadBlock(const std::vector<TAutomatHeadLine>& lines) {
    std::vector<uint8_t> block;
    for (const TAutomatHeadLine& line : lines) {
        block.push_back(0x10);
        block.push_back(HeadAttributeToAutomat(line.attribute));
        const std::string text = " " + line.text + "\r\n";
        block.insert(block.end(), text.begin(), text.end());
    }
    return block;
}

// ---- the frame ------------------------------------------------------------------------

TFuelControlAutomatFrame::TFuelControlAutomatFrame(TFuelSubsystem& model, TFiscal* fiscal, std::string settingsPath,
                                                   QLineEdit* display, QWidget* owner)
    : QWidget(owner),
      model_(model),
      fiscal_(fiscal),
      settingsPath_(std::move(settingsPath)),
      display_(display),
      event_(std::make_shared<TAutomatAnswer>()) {
    // Sets up the widgets and ties the keys to their handlers. The table is not read here; the
    // grid holds just its blank row until Fill is called.
    setObjectName("FuelControlAutomatFrame");
    grid_ = new QTableWidget(this);
    QStringList columns{"Nr.", "Name", "Active", "Chann", "Check", "Z"};
    for (int p = 1; p <= kPumpColumns; ++p) columns << QString::number(p);
    grid_->setColumnCount(kColumns);
    grid_->setHorizontalHeaderLabels(columns);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be typed into; values come from the display line through the keys, where each
    // handler applies its own checks.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setSectionResizeMode(kColName, QHeaderView::Stretch);

    // Makes a key whose action runs inside a try block. A handler or Save helper may throw on a
    // bad number or a table error, and an exception must not leave a Qt slot, so it is shown as a
    // message.
    auto key = [this](const char* caption, std::function<void()> action) {
        auto* button = new QPushButton(QString::fromUtf8(caption), this);
        // At least 64 px wide, or as wide as the caption needs plus 20 px of margin.
        button->setMinimumSize(std::max(64, button->fontMetrics().horizontalAdvance(button->text()) + 20), 44);
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
            try {
                action();
            } catch (const std::exception& e) {
                ShowInfo(e.what());
            }
        });
        return button;
    };

    auto* edits = new QGridLayout;
    // A running counter places the edit keys three to a row, so the order of the calls below is
    // the layout: the fourth key, the down arrow, starts the second row under the up arrow.
    int at = 0;
    auto edit = [&](QPushButton* b) {
        edits->addWidget(b, at / 3, at % 3);
        ++at;
    };
    edit(key("▲", [this] { MoveRow(-1); }));
    edit(key("Name", [this] { NameClick(); }));
    edit(key("Active", [this] { ActiveClick(); }));
    edit(key("▼", [this] { MoveRow(1); }));
    edit(key("Channel", [this] { ChannelClick(); }));
    edit(key("Check", [this] { CheckClick(); }));
    edit(key("Pump", [this] { PumpClick(); }));
    edit(key("All Clr.", [this] { AllClearClick(); }));
    edit(key("All Set", [this] { AllSetClick(); }));

    auto* operations = new QGroupBox("Operations", this);
    auto* ops = new QGridLayout(operations);
    ops->addWidget(key("Load Pumps", [this] { LoadPumpsClick(); }), 0, 0);
    ops->addWidget(key("Load Fuel", [this] { LoadFuelClick(); }), 0, 1);
    ops->addWidget(key("Load Tax", [this] { LoadTaxClick(); }), 1, 0);
    ops->addWidget(key("Load Pays", [this] { LoadPaysClick(); }), 1, 1);
    ops->addWidget(key("Load Head", [this] { LoadHeadClick(); }), 2, 0);
    ops->addWidget(key("Load Fiscal", [this] { LoadFiscalClick(); }), 2, 1);

    auto* time = new QGroupBox("Time", this);
    auto* times = new QGridLayout(time);
    // These two labels also store the working time: StartClick, EndClick and GetTimeClick write
    // them, and SetTimeClick reads them back to send them.
    start_ = new QLabel(this);
    end_ = new QLabel(this);
    for (QLabel* l : {start_, end_}) {
        l->setStyleSheet("background: black; color: lime;");
        l->setMinimumWidth(QFontMetrics(l->font()).horizontalAdvance("00:00:00") + 12);
    }
    times->addWidget(key("Start", [this] { StartClick(); }), 0, 0);
    times->addWidget(start_, 0, 1);
    times->addWidget(key("End", [this] { EndClick(); }), 1, 0);
    times->addWidget(end_, 1, 1);
    times->addWidget(key("Set", [this] { SetTimeClick(); }), 0, 2);
    times->addWidget(key("Get", [this] { GetTimeClick(); }), 1, 2);

    auto* below = new QHBoxLayout;
    below->addLayout(edits);
    below->addWidget(operations);
    below->addWidget(time);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_, 1);
    layout->addLayout(below);
    // The blank row must exist from the start, because LastAutomatRow counts on it.
    AddEmptyRow();
}

TFuelControlAutomatFrame::~TFuelControlAutomatFrame() = default;

// Empties the display as it reads it, so one typed value serves one key. Without a display the
// result is an empty string.
std::string TFuelControlAutomatFrame::TakeDisplay() {
    if (!display_) return {};
    const std::string text = Cp(display_->text());
    display_->clear();
    return text;
}

std::string TFuelControlAutomatFrame::StartText() const { return start_->text().toStdString(); }
std::string TFuelControlAutomatFrame::EndText() const { return end_->text().toStdString(); }

// The index of the last automat, since the last grid row is the blank one. With two automats and
// the blank row there are 3 rows and the result is 1; with the blank row alone it is -1, and the
// range checks of the handlers then refuse every row.
int TFuelControlAutomatFrame::LastAutomatRow() const { return grid_->rowCount() - 2; }

// Writes the cells from the left; a shorter list leaves the remaining columns alone. The list must
// hold at least the number, as the height is measured from its first cell. The grid owns the new
// items and deletes those they replace.
void TFuelControlAutomatFrame::SetRow(int row, const std::vector<std::string>& cells) {
    for (int c = 0; c < kColumns && c < static_cast<int>(cells.size()); ++c)
        grid_->setItem(row, c, new QTableWidgetItem(Text(cells[static_cast<size_t>(c)])));
    // The row is as high as its number wraps in the name's column, plus 10.
    const QFontMetrics fm(grid_->font());
    // The floor of 20 px gives the wrapping a usable width when the name's column is still very
    // narrow.
    const int width = std::max(grid_->columnWidth(kColName), 20);
    const int height = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, Text(cells[0])).height();
    grid_->setRowHeight(row, std::max(height, fm.height()) + 10);
}

// Puts an item into every cell, so the handlers can read a cell of a row without meeting a null
// item.
void TFuelControlAutomatFrame::AddEmptyRow() {
    const int row = grid_->rowCount();
    grid_->setRowCount(row + 1);
    for (int c = 0; c < kColumns; ++c) grid_->setItem(row, c, new QTableWidgetItem());
}

// Rebuilds the grid from the table, so edits that were not saved are lost. A missing table leaves
// only the blank row.
void TFuelControlAutomatFrame::Fill() {
    grid_->setRowCount(0);
    AddEmptyRow();
    const int pumps = model_.Pumps().Count();
    // Columns beyond the model's pumps are hidden but still filled: with 4 pumps the columns of
    // pumps 5 to 16 disappear from view, yet their values are kept and written again by Save.
    for (int p = 0; p < kPumpColumns; ++p) grid_->setColumnHidden(kColPump1 + p, p >= pumps);
    WithTable(model_.AutomatTable, [this](TZirBaseTable& table) {
        if (!table.IsActive()) return;
        platform::dbf::Table& t = table.Table();
        for (t.First(); !t.Eof(); t.Next()) {
            std::vector<std::string> cells{
                table.GetFieldValue("Number").AsString(), table.GetFieldValue("Name").AsString(),
                table.GetFieldValue("Active").AsString(), table.GetFieldValue("Channel").AsString(),
                table.GetFieldValue("Check").AsString(),  table.GetFieldValue("Znum").AsString()};
            const int spec = table.GetFieldValue("Spec").AsInteger();
            // Bit 0 of Spec stands for pump 1: a value of 5 gives "y" for pumps 1 and 3 and "n"
            // for the rest. Save builds the number the same way.
            for (int b = 0; b < kPumpColumns; ++b) cells.push_back((spec >> b) & 1 ? "y" : "n");
            // The record goes into the blank last row and a new blank row is added after it, so
            // the rule of the closing row holds after each record.
            SetRow(grid_->rowCount() - 1, cells);
            AddEmptyRow();
        }
    });
    grid_->setCurrentCell(0, 0);
}

// Adds a row for a new automat number to the grid only; Save stores it. A text that is no number,
// zero or a negative number is ignored.
void TFuelControlAutomatFrame::AddAutomat(const std::string& text) {
    const int n = IntDef(text, -1);
    if (n <= 0) return;
    // The receipt number starts at the journal's next one, or at 1 when there is no journal. The
    // lock covers just this reading.
    int32_t next = 1;
    if (TZirAutomatJournal* journal = model_.AutomatJournalTable) {
        TFuelLockGuard guard;
        next = journal->NextNumber();
    }
    // The order follows the column constants. The name starts as "0" and not empty, because Save
    // leaves out rows with an empty name.
    std::vector<std::string> cells{std::to_string(n), "0", "0", "0", std::to_string(next),
                                   std::to_string(fiscal_ ? fiscal_->GetShiftNumber() : 0)};
    // A "0" here counts as not served, since Save looks for "y" alone; the first press of Pump
    // turns it into "y".
    for (int b = 0; b < kPumpColumns; ++b) cells.push_back("0");
    SetRow(grid_->rowCount() - 1, cells);
    AddEmptyRow();
}

// Replaces the whole contents of the table with the rows of the grid.
void TFuelControlAutomatFrame::Save() {
    // Every row is read before the table is touched: a cell that is no
    // number stops the save with the table as it was, never half rewritten.
    struct Record {
        int32_t number, active, channel, check, znum, spec;
        std::string name;
    };
    std::vector<Record> records;
    for (int r = 0; r <= LastAutomatRow(); ++r) {
        auto cell = [&](int c) { return grid_->item(r, c) ? Cp(grid_->item(r, c)->text()) : std::string(); };
        // A row with an empty name is not written, and as the old records are deleted below,
        // clearing a name removes that automat from the table.
        if (cell(kColName).empty()) continue;
        Record rec{platform::StrToInt(cell(kColNumber)), platform::StrToInt(cell(kColActive)),
                   platform::StrToInt(cell(kColChannel)), platform::StrToInt(cell(kColCheck)),
                   platform::StrToInt(cell(kColZ)), 0, cell(kColName)};
        // Packs the pump columns into bits: "y" for pumps 1 and 3 gives 1 + 4 = 5. Hidden columns
        // are included.
        for (int b = 0; b < kPumpColumns; ++b)
            if (cell(kColPump1 + b) == "y") rec.spec |= 1 << b;
        records.push_back(std::move(rec));
    }
    WithTable(model_.AutomatTable, [&records](TZirBaseTable& table) {
        if (!table.IsActive()) return;
        platform::dbf::Table& t = table.Table();
        // There is no Next in the loop below: it relies on Delete to bring up the following record
        // until the end is reached.
        t.First();
        while (!t.Eof()) t.Delete();
        for (const Record& rec : records) {
            // Each record is appended, filled and posted by itself, in the order of the grid,
            // which is then the order Fill reads them in.
            table.Append();
            table.SetFieldValue("Number", platform::Variant(rec.number));
            table.SetFieldValue("Name", platform::Variant(rec.name));
            table.SetFieldValue("Active", platform::Variant(rec.active));
            table.SetFieldValue("Channel", platform::Variant(rec.channel));
            table.SetFieldValue("Check", platform::Variant(rec.check));
            table.SetFieldValue("Znum", platform::Variant(rec.znum));
            table.SetFieldValue("Spec", platform::Variant(rec.spec));
            table.Post();
        }
    });
}

// ---- grid edits ---------------------------------------------------------------------

namespace {
void SetCell(QTableWidget& grid, int row, int column, const std::string& text) {
    grid.setItem(row, column, new QTableWidgetItem(Text(text)));
}
}  // namespace

// The display is taken before the row is checked, so the typed text is gone even when no automat
// is selected. An empty display empties the name, and Save then drops the row.
void TFuelControlAutomatFrame::NameClick() {
    const std::string text = TakeDisplay();
    const int r = grid_->currentRow();
    if (r < 0 || r > LastAutomatRow()) return;
    SetCell(*grid_, r, kColName, text);
}

void TFuelControlAutomatFrame::ActiveClick() {
    const int r = grid_->currentRow();
    if (r < 0 || r > LastAutomatRow()) return;
    // A cell that is no number counts as inactive, so the key turns it to "1"; a number other than
    // 0 turns to "0".
    const bool active = IntDef(Cp(grid_->item(r, kColActive)->text()), 0) != 0;
    SetCell(*grid_, r, kColActive, active ? "0" : "1");
}

void TFuelControlAutomatFrame::ChannelClick() {
    const std::string text = TakeDisplay();
    const int r = grid_->currentRow();
    if (r < 0 || r > LastAutomatRow()) return;
    // A typed text that is no number sets channel 0.
    SetCell(*grid_, r, kColChannel, std::to_string(IntDef(text, 0)));
}

// Unlike Channel, this key uses the strict conversion: a text that is no number ends in a message
// and leaves the cell as it was, so a mistyped receipt number does not become 0.
void TFuelControlAutomatFrame::CheckClick() {
    const int32_t n = platform::StrToInt(platform::Trim(TakeDisplay()));
    const int r = grid_->currentRow();
    if (r < 0 || r > LastAutomatRow()) return;
    // A number the journal already holds is refused. The lock ends with the inner block, before
    // the message is shown, so the link is not held up while the operator reads it. Without a
    // journal the number is accepted.
    bool used = false;
    if (TZirAutomatJournal* journal = model_.AutomatJournalTable) {
        TFuelLockGuard guard;
        used = journal->IsNumberUsed(n);
    }
    if (used) {
        ShowInfo("Nomer uze suchestvuet");
        return;
    }
    SetCell(*grid_, r, kColCheck, std::to_string(n));
}

// Turns one pump over for the selected automat. Typed 3 means column 3 + 6 - 1 = 8. Numbers
// outside 1 to 16, or no number, do nothing.
void TFuelControlAutomatFrame::PumpClick() {
    const int p = IntDef(TakeDisplay(), -1);
    const int r = grid_->currentRow();
    if (r < 0 || r > LastAutomatRow() || p < 1 || p > kPumpColumns) return;
    const int column = p + kColPump1 - 1;
    const bool served = grid_->item(r, column) && grid_->item(r, column)->text() == "y";
    SetCell(*grid_, r, column, served ? "n" : "y");
}

void TFuelControlAutomatFrame::AllClearClick() {
    const int r = grid_->currentRow();
    if (r < 0 || r > LastAutomatRow()) return;
    // Covers all sixteen columns, the hidden ones too, so the row is saved with a Spec of 0.
    for (int b = 0; b < kPumpColumns; ++b) SetCell(*grid_, r, kColPump1 + b, "n");
}

void TFuelControlAutomatFrame::AllSetClick() {
    const int r = grid_->currentRow();
    if (r < 0 || r > LastAutomatRow()) return;
    // Hidden columns are set as well, so the row is saved with sixteen bits set, 65535, whatever
    // the number of pumps.
    for (int b = 0; b < kPumpColumns; ++b) SetCell(*grid_, r, kColPump1 + b, "y");
}

// Stops at the first and the last automat; the blank row cannot be reached with the arrows.
void TFuelControlAutomatFrame::MoveRow(int delta) {
    const int target = grid_->currentRow() + delta;
    if (target < 0 || target > LastAutomatRow()) return;
    grid_->setCurrentCell(target, 0);
}

// Turns four typed digits into a time: "0730" becomes "07:30:00". An invalid text gives a beep and
// keeps the old time. Nothing is sent until Set is pressed.
void TFuelControlAutomatFrame::StartClick() {
    const std::string text = TakeDisplay();
    if (!IsValidHHMM(text)) {
        SignalBeep(BeepDefault);
        return;
    }
    start_->setText(Text(text.substr(0, 2) + ":" + text.substr(2, 2) + ":00"));
}

// Works as StartClick does, for the end; the two times are not compared with each other.
void TFuelControlAutomatFrame::EndClick() {
    const std::string text = TakeDisplay();
    if (!IsValidHHMM(text)) {
        SignalBeep(BeepDefault);
        return;
    }
    end_->setText(Text(text.substr(0, 2) + ":" + text.substr(2, 2) + ":00"));
}

// ---- loads --------------------------------------------------------------------------

TPumpAutomat* TFuelControlAutomatFrame::CurrentAutomat() const {
    // The row gives only the number; the automat itself comes from the model. A row added to the
    // grid but not known to the model gives null, and the load keys then do nothing.
    const int r = grid_->currentRow();
    if (r < 0 || r > LastAutomatRow() || !grid_->item(r, kColNumber)) return nullptr;
    const int number = IntDef(Cp(grid_->item(r, kColNumber)->text()), 0);
    return FindAutomatByNumber(model_.Automats(), number);
}

TPumpAutomatCommand* TFuelControlAutomatFrame::CommandOf(TPumpAutomat& automat) const {
    // The command object belongs to the controller link. Without a link, or with one of another
    // type, the cast gives null and the callers return quietly.
    auto* link = dynamic_cast<TFuelController*>(model_.Link());
    return link ? &link->AutomatCommand(automat) : nullptr;
}

void TFuelControlAutomatFrame::OnCommandDone(int32_t result) { event_->Set(result); }

// Queues one command through build and waits for its answer on the calling thread, at most WaitMs.
// True means that the command was queued, answered in time and answered with
// AutomatResultAnswered; a refusal, a timeout and an error answer all give false. Call it without
// holding the fuel lock, which the link needs for its own work.
template <class Build>
bool TFuelControlAutomatFrame::Exchange(Build build, bool waitWhenRefused) {
    // A fresh answer object for each exchange: a late answer to an earlier command that timed out
    // lands in its own object and cannot be taken for the answer to this one.
    event_ = std::make_shared<TAutomatAnswer>();
    std::shared_ptr<TAutomatAnswer> event = event_;
    // The completion holds its own share of the answer object and no pointer to the frame, so it
    // may still run after the wait has ended or the frame is gone.
    const TAutomatCompletion done = [event](void*, uint8_t result) { event->Set(result); };
    const int queued = build(done);
    // A command the slot refused never gets an answer: nothing to wait for.
    if (!queued && !waitWhenRefused) return false;
    const std::optional<int32_t> result = event->Wait(WaitMs);
    return result && queued && *result == AutomatResultAnswered;
}

void TFuelControlAutomatFrame::Tell(bool ok) { ShowInfo(ok ? "Loaded" : "NOT Loaded"); }

// Sends the pumps with the tank number of each nozzle. The list is copied inside the locked block,
// and the lock is gone before the exchange begins.
void TFuelControlAutomatFrame::LoadPumpsClick() {
    TPumpAutomat* automat = CurrentAutomat();
    TPumpAutomatCommand* command = automat ? CommandOf(*automat) : nullptr;
    if (!command) return;
    std::vector<TAutomatPumpLoad> pumps;
    {
        TFuelLockGuard guard;
        const TPumpsList& list = model_.Pumps();
        for (int i = 0; i < list.Count(); ++i) {
            const TPump& pump = *list.Get(i);
            TAutomatPumpLoad load;
            load.pump = pump.Number();
            const TItems<TNozzle>& nozzles = pump.Nozzles();
            load.nozzles = nozzles.Count();
            // Copies the tank numbers by nozzle position, for the first eight nozzles at most,
            // each as one byte.
            for (int n = 0; n < nozzles.Count() && n < 8; ++n)
                load.tanks[n] = static_cast<uint8_t>(nozzles.Get(n)->TankNumber());
            pumps.push_back(load);
        }
    }
    Tell(Exchange([&](const TAutomatCompletion& done) {
        return command->LoadPumps(pumps.data(), static_cast<int>(pumps.size()), done);
    }, false));
}

// Sends name and price per tank, not per fuel, so two tanks with the same fuel give two commands.
// The copies in loads keep the values steady while the commands wait one after another.
void TFuelControlAutomatFrame::LoadFuelClick() {
    TPumpAutomat* automat = CurrentAutomat();
    TPumpAutomatCommand* command = automat ? CommandOf(*automat) : nullptr;
    if (!command) return;
    struct Load {
        int32_t tank;
        std::string name;
        TFuelPrice price;
    };
    std::vector<Load> loads;
    {
        TFuelLockGuard guard;
        const TTanksList& tanks = model_.Tanks();
        for (int i = 0; i < tanks.Count(); ++i) {
            const TTank& tank = *tanks.Get(i);
            const TFuel* fuel = tank.GetFuel();
            // A tank without a fuel is sent too, with an empty name and a default price.
            loads.push_back({tank.Number(), fuel ? fuel->Name() : std::string(), fuel ? fuel->Price() : TFuelPrice()});
        }
    }
    // One tank after the other, each to its answer; the first failure ends it.
    bool ok = true;
    for (const Load& load : loads) {
        ok = Exchange([&](const TAutomatCompletion& done) {
            return command->LoadFuel(load.tank, load.name, load.price, done);
        }, false);
        if (!ok) break;
    }
    Tell(ok);
}

// The tax list is read anew from the fiscal device at each press, before the automat is looked up,
// so vats_ is renewed even when nothing can be sent.
void TFuelControlAutomatFrame::LoadTaxClick() {
    vats_.clear();
    if (fiscal_) {
        fiscal_->ForEachTax([this](int number) {
            vats_.push_back({number, fiscal_->GetTaxRate(number)});
            return true;
        });
    }
    TPumpAutomat* automat = CurrentAutomat();
    TPumpAutomatCommand* command = automat ? CommandOf(*automat) : nullptr;
    if (!command) return;
    std::vector<TAutomatTaxLoad> taxes;
    for (const tagPumpAutomatVat& v : vats_) {
        TAutomatTaxLoad t;
        // Turns the tax number into a capital letter: 64 + 1 is 65, "A", and 64 + 3 is 67, "C".
        t.letter = static_cast<uint8_t>(v.number + 64);
        t.rate.Assign(v.rate);
        taxes.push_back(t);
    }
    Tell(Exchange([&](const TAutomatCompletion& done) {
        return command->LoadTaxes(taxes.data(), static_cast<int>(taxes.size()), done);
    }, false));
}

// Follows the pattern of LoadTaxClick: payTypes_ is rebuilt first, then the selected automat gets
// the modes and names in one command.
void TFuelControlAutomatFrame::LoadPaysClick() {
    payTypes_.clear();
    if (fiscal_) {
        // Cash and the card pay types; currencies (20 and up) stay out.
        fiscal_->ForEachPayMode([this](int mode) {
            if (mode < 20) payTypes_.push_back({mode, fiscal_->GetPayModeName(mode, TSumm())});
            return true;
        });
    }
    TPumpAutomat* automat = CurrentAutomat();
    TPumpAutomatCommand* command = automat ? CommandOf(*automat) : nullptr;
    if (!command) return;
    std::vector<TAutomatPayTypeLoad> types;
    for (const tagPumpAutomatPayType& p : payTypes_) types.push_back({static_cast<uint8_t>(p.mode), p.name});
    Tell(Exchange([&](const TAutomatCompletion& done) {
        return command->LoadPayTypes(types.data(), static_cast<int>(types.size()), done);
    }, false));
}

void TFuelControlAutomatFrame::LoadHeadClick() {
    TPumpAutomat* automat = CurrentAutomat();
    TPumpAutomatCommand* command = automat ? CommandOf(*automat) : nullptr;
    if (!command) return;
    // The settings file is read at each press, so a changed receipt head is sent without a
    // restart. Without a fiscal device the identity line has no code after its caption.
    const std::vector<uint8_t> block =
        BuildHeadBlock(ReadHeadLines(settingsPath_, fiscal_ ? fiscal_->GetIdentityCode() : std::string()));
    Tell(Exchange([&](const TAutomatCompletion& done) {
        return command->LoadHead(block.data(), static_cast<int>(block.size()), done);
    }, false));
}

void TFuelControlAutomatFrame::LoadFiscalClick() {
    TPumpAutomat* automat = CurrentAutomat();
    TPumpAutomatCommand* command = automat ? CommandOf(*automat) : nullptr;
    if (!command) return;
    // Without a fiscal device the serial is just the prefix "XQ " and the chassis number is empty;
    // the command is sent all the same.
    const std::string serial = "XQ " + (fiscal_ ? fiscal_->GetSerialNumber() : std::string());
    const std::string chassis = fiscal_ ? fiscal_->GetChassisNumber() : std::string();
    Tell(Exchange([&](const TAutomatCompletion& done) { return command->LoadFiscalId(serial, chassis, done); }, false));
}

// Sends the two times as the labels show them, whether they were typed or came from the automat
// through Get.
void TFuelControlAutomatFrame::SetTimeClick() {
    TPumpAutomat* automat = CurrentAutomat();
    TPumpAutomatCommand* command = automat ? CommandOf(*automat) : nullptr;
    if (!command) return;
    const platform::TDateTime start = TimeFromHHMMSS(StartText());
    const platform::TDateTime end = TimeFromHHMMSS(EndText());
    Tell(Exchange([&](const TAutomatCompletion& done) { return command->SetWorkTime(start, end, done); }, false));
}

// The answer itself says only whether the command succeeded; the times are then read from the
// automat object in the model. On failure the labels keep their values and the operator is told;
// on success the new times are the only sign.
void TFuelControlAutomatFrame::GetTimeClick() {
    TPumpAutomat* automat = CurrentAutomat();
    TPumpAutomatCommand* command = automat ? CommandOf(*automat) : nullptr;
    if (!command) return;
    if (!Exchange([&](const TAutomatCompletion& done) { return command->GetWorkTime(done); }, false)) {
        Tell(false);
        return;
    }
    platform::TDateTime start = 0, end = 0;
    {
        // The link's side also works on the automat object, so both times are copied under the
        // lock as a pair.
        TFuelLockGuard guard;
        start = automat->WorkStart;
        end = automat->WorkEnd;
    }
    // In this format "nn" stands for minutes. The result has the same form as a typed time, such
    // as "07:30:00", so SetTimeClick can send it back unchanged.
    start_->setText(QString::fromStdString(platform::FormatDateTime("hh:nn:ss", start)));
    end_->setText(QString::fromStdString(platform::FormatDateTime("hh:nn:ss", end)));
}
