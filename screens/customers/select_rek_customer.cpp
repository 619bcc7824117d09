/*
 * Keeps a register of buyers in the local Customer.dbf: lists it, filters it, and lets a row be
 * added, corrected, deleted or chosen. RefreshRequisites loads the grid through the current
 * filters, and ShowSelectedRequisites copies the current row into the edits and its number into
 * selectedIid_, on which saving and deleting depend. Typed text collects in Display and moves to
 * an edit through EditRequisite, reaching the table only with SaveRequisites. Keyboard commands
 * enter at ProcessKey, and the choice leaves through the finish_ callback, which the dialog and
 * the frame at the end supply differently.
 */
#include "screens/customers/select_rek_customer.h"

#include <algorithm>
#include <charconv>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/clbuttonex.h"
#include "ui/widgets/screen_fit.h"
#include "data/tables/customer.h"
#include "platform/format/format.h"
#include "platform/localsql/localsql.h"
#include "platform/text/text.h"
#include "screens/customers/customer_hosts.h"

namespace {

// The order is shared with the header labels in the constructor and with the SELECT list in
// RefreshRequisites; change all three together. UpperName, the eighth selected column, has no
// entry here.
enum Column { ColId, ColCode, ColName, ColAddr, ColRegNum, ColIid, ColPvn, ColumnCount };

// Read-only stops typing by the user, while setText still works; that is how the grid row and
// EditRequisite fill these edits.
QLineEdit* ValueEdit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setStyleSheet("QLineEdit { background: black; color: lime; }");
    return e;
}

TClButtonEx* Button(QWidget* parent, const std::string& caption) {
    auto* b = new TClButtonEx(parent);
    b->SetCaption(caption);
    // Wide enough for its caption on one line, beside the face's rounded
    // edges, in the font the style gives it.
    b->ensurePolished();
    const int text = QFontMetrics(b->font()).horizontalAdvance(CustomerUi(caption));
    // Never narrower than 110 pixels: a 60 pixel caption with a corner radius of 10 needs 78 and
    // gets 110, while a 120 pixel one gets 138.
    b->setMinimumSize(std::max(110, text + b->ButtonEffects().CornerRadius() + 8), 40);
    return b;
}

// Accepts the text only if the whole of it is a number that fits 32 bits: "12" gives 12, while
// "12a", an empty text and "3000000000" give 0. The callers treat 0 as no number.
int32_t ToIid(const std::string& text) {
    const std::string t = platform::Trim(text);
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && end == t.data() + t.size() ? v : 0;
}

}  // namespace

TSelectRekCustomerView::TSelectRekCustomerView(QWidget* owner, TCustomerScreenSettings settings,
                                               std::function<void(bool)> finish)
    : QWidget(owner), settings_(std::move(settings)), finish_(std::move(finish)) {
    Grid = new QTableWidget(this);
    Grid->setColumnCount(ColumnCount);
    Grid->setHorizontalHeaderLabels(
        {"", "Kods", "Nosaukums", "Adrese", CustomerUi("Re\xEC.Nr"), "", "Pvn.Nr"});
    Grid->setColumnHidden(ColId, true);
    Grid->setColumnHidden(ColIid, true);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->setDefaultSectionSize(40);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Covers only a click on a cell. Setting the current cell from code does not emit this signal,
    // so MoveSelection and SelectIid refill the edits themselves.
    connect(Grid, &QTableWidget::cellClicked, this, [this] { ShowSelectedRequisites(); });

    auto* info = new QWidget(this);
    TextCode = ValueEdit(info);
    TextName = ValueEdit(info);
    TextAddress = ValueEdit(info);
    TextRegNum = ValueEdit(info);
    TextPvn = ValueEdit(info);
    TextPprNum = ValueEdit(info);
    TextPprNum->hide();
    // Hidden, yet in use: it carries the selected row's id from the grid to GetId.
    TextId = ValueEdit(info);
    TextId->hide();
    ClButtonEx4 = Button(info, "Nosaukums");
    ClButtonEx3 = Button(info, "Adrese");
    ClButtonEx2 = Button(info, "Re\xEC.Nr");
    ClButtonEx1 = Button(info, "PVN kods");
    // These handlers run on a click, after the constructor has finished, so they may use Display
    // although it is created further down.
    ClButtonEx4->OnClick = [this] { EditRequisite(TextName); };
    ClButtonEx3->OnClick = [this] { EditRequisite(TextAddress); };
    ClButtonEx2->OnClick = [this] { EditRequisite(TextRegNum); };
    ClButtonEx1->OnClick = [this] { EditRequisite(TextPvn); };
    auto* infoLayout = new QGridLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setVerticalSpacing(2);
    infoLayout->addWidget(new QLabel("Kods", info), 0, 0, Qt::AlignCenter);
    infoLayout->addWidget(TextCode, 0, 1);
    int r = 1;
    // Places the four button and edit pairs in rows 1 to 4, under the code in row 0. r ends at 5,
    // and the stretch on that empty row takes the spare height, keeping the pairs together at the
    // top.
    for (auto [button, edit] : {std::pair{ClButtonEx4, TextName}, std::pair{ClButtonEx3, TextAddress},
                                std::pair{ClButtonEx2, TextRegNum}, std::pair{ClButtonEx1, TextPvn}}) {
        infoLayout->addWidget(button, r, 0);
        infoLayout->addWidget(edit, r++, 1);
    }
    infoLayout->setRowStretch(r, 1);

    // The one place the keyboards type into. The same text serves as a new requisite for
    // EditRequisite and, passed along with a command, as a filter.
    Display = new QLineEdit(this);
    PanelFuncKeyboard = new QWidget(this);
    PanelDigitKeyboard = new QWidget(this);
    PanelCharKeyboard = new QWidget(this);
    // The keyboards side by side along the bottom, each as large as its keys
    // need (the keyboards set that), the letters taking what is left: so the
    // whole register fits an 800 x 600 screen with the list above, as the
    // customer list does.
    auto* top = new QHBoxLayout;
    top->addWidget(Grid, 1);
    top->addWidget(info);
    auto* keys = new QHBoxLayout;
    keys->setSpacing(2);
    keys->addWidget(PanelCharKeyboard, 2);
    keys->addWidget(PanelDigitKeyboard);
    keys->addWidget(PanelFuncKeyboard, 1);
    auto* all = new QVBoxLayout(this);
    // The keys keep their own 2 pixels from the sides (the keyboards place
    // them so): the keyboards take the whole width of an 800 x 600 screen.
    all->setContentsMargins(0, 2, 0, 2);
    all->setSpacing(2);
    all->addLayout(top, 3);
    all->addWidget(Display);
    all->addLayout(keys, 2);

    // Has to come before the first RefreshRequisites, which already queries Customer.dbf.
    EnsureCustomerTable(settings_.dataFolder);
    RefreshRequisites();
    ShowSelectedRequisites();

    auto callback = [this](int command, const std::string& text) { ProcessKey(command, text); };
    funcKeyboard_ = std::make_unique<TFuncKeyboard>(PanelFuncKeyboard, Display, callback, true, settings_.layouts);
    digitKeyboard_ =
        std::make_unique<TFuncKeyboardCustomer>(PanelDigitKeyboard, Display, callback, true, settings_.layouts);
    charKeyboard_ =
        std::make_unique<TFuncKeyboardCustomer>(PanelCharKeyboard, Display, callback, true, settings_.layouts);
    LoadCustomerKeyboardPage(*funcKeyboard_, settings_.layouts, RegimCustomerUpdate);
    LoadCustomerKeyboardPage(*digitKeyboard_, settings_.layouts, RegimDigit);
    LoadCustomerKeyboardPage(*charKeyboard_, settings_.layouts, RegimCharKeys);
    for (QWidget* panel : {PanelFuncKeyboard, PanelDigitKeyboard, PanelCharKeyboard}) panel->installEventFilter(this);
    // The viewport is watched and not the grid itself, because the name column is fitted to the
    // width inside the frame and the scroll bar.
    Grid->viewport()->installEventFilter(this);
}

// Resize events can arrive before the keyboards exist, so each pointer is tested. Nothing is
// consumed; the events go on to the base filter.
bool TSelectRekCustomerView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == Grid->viewport()) {
        // No column narrower than its title, in the font the grid has where
        // it is shown (the frame takes the main window's); the name takes
        // the width the others leave.
        QHeaderView& header = *Grid->horizontalHeader();
        header.setMinimumSectionSize(QFontMetrics(header.font()).horizontalAdvance(QStringLiteral("Nosaukums")) + 16);
        int others = 0;
        // Hidden columns take no room and are left out. With a viewport of 700 and 520 in the
        // other visible columns the name gets 180; if the rest is less than the minimum section
        // size, it gets that minimum and the row becomes wider than the viewport.
        for (int c = 0; c < Grid->columnCount(); ++c)
            if (c != ColName && !Grid->isColumnHidden(c)) others += Grid->columnWidth(c);
        Grid->setColumnWidth(ColName, std::max(header.minimumSectionSize(), Grid->viewport()->width() - others));
    }
    if (event->type() == QEvent::Resize)
        for (TFuncKeyboard* k : {funcKeyboard_.get(), digitKeyboard_.get(), charKeyboard_.get()})
            if (k && watched == k->Host()) k->Arrange();
    return QWidget::eventFilter(watched, event);
}

TSelectRekCustomerView::~TSelectRekCustomerView() = default;

// The getters read the edits and not the grid, so a correction made with EditRequisite is returned
// even if it was never saved.
std::string TSelectRekCustomerView::GetCode() const { return CustomerText(TextCode); }
std::string TSelectRekCustomerView::GetName() const { return CustomerText(TextName); }
std::string TSelectRekCustomerView::GetAddress() const { return CustomerText(TextAddress); }
std::string TSelectRekCustomerView::GetRegNum() const { return CustomerText(TextRegNum); }
std::string TSelectRekCustomerView::GetPvn() const { return CustomerText(TextPvn); }
std::string TSelectRekCustomerView::GetId() const { return CustomerText(TextId); }

// Commands 16 and 62 report cancel and accept through finish_, which may be empty. 106 and 107
// step through the list, 125 to 128 filter by the text that came with the key, and 148, 157 and
// 160 save, add and delete. Other commands are ignored.
void TSelectRekCustomerView::ProcessKey(int command, const std::string& text) {
    switch (command) {
    case 16: if (finish_) finish_(false); break;
    case 62: if (finish_) finish_(true); break;
    case 106: MoveSelection(-1); break;
    case 107: MoveSelection(1); break;
    case 125: Filter(TCustomerFilters::Name, text); break;
    case 126: Filter(TCustomerFilters::Code, text); break;
    case 127: Filter(TCustomerFilters::Address, text); break;
    case 128: Filter(TCustomerFilters::RegNum, text); break;
    case 148: SaveRequisites(); break;
    case 157: AddRequisites(); break;
    case 160: DeleteRequisites(); break;
    default: break;
    }
}

// The edits are refilled as well, so a correction not yet saved is dropped when a filter is
// applied.
void TSelectRekCustomerView::Filter(int which, const std::string& text) {
    filters_.Set(which, text);
    RefreshRequisites();
    ShowSelectedRequisites();
}

// filters_ is used twice, for the SQL text and for the parameter values, and must not change in
// between or the two would disagree. Only the grid is loaded here; the edits and selectedIid_ keep
// their old values until ShowSelectedRequisites runs.
void TSelectRekCustomerView::RefreshRequisites() {
    platform::SqlQuery query;
    query.SetDatabaseName(settings_.dataFolder);
    query.SetSql("SELECT id, code, name, addr, reg_num, iid, pvn_num, Upper(name) AS UpperName FROM Customer.dbf" +
                 CustomerFilterSql(filters_, true));
    query.Prepare();
    BindCustomerFilter(query, filters_);
    query.Open();
    FillGridFromQuery(*Grid, query, ColumnCount);
}

// Without a current row the edits become blank and selectedIid_ becomes 0, so nothing of a row
// that has gone stays behind.
void TSelectRekCustomerView::ShowSelectedRequisites() {
    const int row = Grid->currentRow();
    const bool inside = row >= 0 && row < Grid->rowCount();
    auto cell = [&](int column) { return inside ? GridCell(*Grid, row, column) : std::string(); };
    SetCustomerText(TextId, cell(ColId));
    SetCustomerText(TextCode, cell(ColCode));
    SetCustomerText(TextName, cell(ColName));
    SetCustomerText(TextAddress, cell(ColAddr));
    SetCustomerText(TextRegNum, cell(ColRegNum));
    SetCustomerText(TextPvn, cell(ColPvn));
    selectedIid_ = inside ? ToIid(cell(ColIid)) : 0;
}

// Stops at both ends of the list. With no current row (-1) a step down gives 0 and selects the
// first row, while a step up gives -2 and does nothing.
void TSelectRekCustomerView::MoveSelection(int delta) {
    const int row = Grid->currentRow() + delta;
    if (row < 0 || row >= Grid->rowCount()) return;
    Grid->setCurrentCell(row, ColCode);
    ShowSelectedRequisites();
}

// If the number is not in the grid, the current row stays as it is, and the edits are still
// refilled from it. Callers clear the filters first so that the row can be found.
void TSelectRekCustomerView::SelectIid(int32_t iid) {
    for (int row = 0; row < Grid->rowCount(); ++row)
        if (ToIid(GridCell(*Grid, row, ColIid)) == iid) {
            Grid->setCurrentCell(row, ColCode);
            break;
        }
    ShowSelectedRequisites();
}

// One button works both ways. With Display empty it fetches the present value for correction;
// pressed again, it writes the corrected text back and empties Display for the next field. An
// empty Display therefore never blanks a requisite.
void TSelectRekCustomerView::EditRequisite(QLineEdit* edit) {
    if (Display->text().isEmpty()) {
        Display->setText(edit->text());
        return;
    }
    edit->setText(Display->text());
    Display->clear();
}

// Writes the edits back to the row they came from. If that row is not the register's own, the
// UPDATE matches nothing, and SelectIid then replaces the typed texts with the stored ones.
void TSelectRekCustomerView::SaveRequisites() {
    if (!AskYesNo(MessageText("QuestionSaveCustomer"), BeepQuestion, MessageText("KeySave"))) {
        SignalBeep(BeepInfo);
        return;
    }
    const int32_t iid = selectedIid_;
    platform::SqlQuery query;
    query.SetDatabaseName(settings_.dataFolder);
    // Only a register row: a customer from the back office is never rewritten here.
    query.SetSql(
        "UPDATE Customer.dbf SET code = :CODE, name = :NAME, addr = :ADDR, reg_num = :REG, pvn_num = :PVN "
        "WHERE iid = :IID AND id = '0'");
    query.Prepare();
    // Bound as parameters, so a quote inside a name or an address cannot break the statement.
    query.SetParam("CODE", platform::Variant(GetCode()));
    query.SetParam("NAME", platform::Variant(GetName()));
    query.SetParam("ADDR", platform::Variant(GetAddress()));
    query.SetParam("REG", platform::Variant(GetRegNum()));
    query.SetParam("PVN", platform::Variant(GetPvn()));
    query.SetParam("IID", platform::Variant(iid));
    query.ExecSql();
    // The corrected row may no longer match the filter it was found by, and SelectIid could then
    // not find it.
    filters_.Clear();
    RefreshRequisites();
    // The saved buyer stays the chosen one.
    if (iid != 0) SelectIid(iid);
}

// Creates a row that has only its number, code and id. The remaining requisites are entered
// afterwards through EditRequisite and stored by SaveRequisites, which finds the row because it is
// left selected and has the id "0".
void TSelectRekCustomerView::AddRequisites() {
    if (!AskYesNo(MessageText("QuestionAddCustomer"), BeepQuestion, MessageText("KeyAdd"))) {
        SignalBeep(BeepInfo);
        return;
    }
    TZirCustomer table;
    table.Open(settings_.dataFolder);
    table.OpenIfExists();
    // The row is whole before its one post: its number, its code (the same
    // number) and the register's id "0". A row cut off half-way would
    // otherwise stay in the table without an id.
    table.Append();
    // Taken once and used for both fields and for the selection afterwards: number 57 gives iid 57
    // and code "57".
    const int32_t iid = static_cast<int32_t>(table.Table().NextAutoInc("iid"));
    table.SetFieldValue("iid", platform::Variant(iid));
    table.SetFieldValue("code", platform::Variant(std::to_string(iid)));
    table.SetFieldValue("id", platform::Variant("0"));
    table.Post();
    table.Close();
    // The new row must be seen, whatever filter was set.
    filters_.Clear();
    RefreshRequisites();
    SelectIid(iid);
}

// The filters stay set, unlike after adding or saving, so the operator remains in the same list.
void TSelectRekCustomerView::DeleteRequisites() {
    if (!AskYesNo(platform::FormatV(MessageText("QuestionDeleteCustomer"), GetCode()), BeepQuestion,
                  MessageText("KeyDelete"))) {
        SignalBeep(BeepInfo);
        return;
    }
    TZirCustomer table;
    table.Open(settings_.dataFolder);
    table.OpenIfExists();
    // The values follow the order of the field names, iid and then id. Requiring the id "0" keeps
    // other customers from being deleted here; for them, or with nothing selected, the table and
    // the grid are left alone.
    if (selectedIid_ != 0 && table.Locate("iid;id", platform::Variant(std::vector<platform::Variant>{
                                                       platform::Variant(selectedIid_), platform::Variant("0")}))) {
        table.Table().Delete();
        RefreshRequisites();
        // Replaces the deleted buyer's texts and number, which the edits and selectedIid_ would
        // otherwise still hold.
        ShowSelectedRequisites();
    }
    table.Close();
}

// Wraps the view in a dialog and turns its finish callback into the dialog result. The callback
// captures the dialog, which owns the view as its child and so outlives it.
TFormSelectRekCustomer::TFormSelectRekCustomer(QWidget* owner, TCustomerScreenSettings settings) : QDialog(owner) {
    setWindowTitle(CustomerUi("Pirc\xE7js"));
    KeepMaximised(*this);
    View = new TSelectRekCustomerView(this, std::move(settings), [this](bool ok) { ok ? accept() : reject(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(View);
}

// Embeds the same view in a host that receives both outcomes, accept as true and cancel as false.
// The frame does not hide itself, so what happens next is up to the host. The host is captured by
// reference and must live as long as the frame can still call it.
TFrameSelectRekCustomer::TFrameSelectRekCustomer(QWidget* owner, TCustomerScreenSettings settings,
                                                 TRequisiteCustomerHost& host)
    : TSelectRekCustomerView(owner, std::move(settings), [&host](bool ok) { host.ApplyRequisiteCustomer(ok); }) {}
