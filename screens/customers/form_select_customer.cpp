/*
 * Runs the dialog where the cashier finds, enters or changes a customer. The three keyboards share
 * one display line and send their commands to ProcessKey, which filters the list, moves through
 * it, saves, or closes the dialog. The read-only edits hold the working record: SetCustomer, a
 * selected grid row or the display text fills them, and the getters and both save paths read them.
 * A save writes the central database first and the local Customer.dbf after it, then refills the
 * grid and selects the saved row.
 */
#include "screens/customers/form_select_customer.h"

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

#include "base/dialogs/dialogs.h"
#include "base/catalogue/messages.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/clbuttonex.h"
#include "ui/widgets/screen_fit.h"
#include "data/tables/customer.h"
#include "platform/localsql/localsql.h"
#include "platform/text/text.h"

namespace {

constexpr char kDatabaseNotAvailable[] = "Database not available";
// One text serves both causes because InsertCustomer handles all its failures in a single handler.
constexpr char kCodeExistOrNotAvailable[] = "Code already exist or database not available";

// The field takes no typing; its text is set from code, through SetCustomerText or clear().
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
    // edges, in the font the window's style gives it.
    b->ensurePolished();
    const int text = QFontMetrics(b->font()).horizontalAdvance(CustomerUi(caption));
    // With a corner radius of 6, a caption 90 pixels wide needs 104 and gets the minimum of 110,
    // while one of 120 pixels gets 134.
    b->setMinimumSize(std::max(110, text + b->ButtonEffects().CornerRadius() + 8), 40);
    return b;
}

}  // namespace

// Accepts a whole number from 0 to 999999999, with blanks around it allowed. Nine characters at
// most keep the value within int32_t, and the end check refuses trailing characters, so "12a"
// fails though from_chars reads 12 from it. Use `value` only when the result is true.
bool ParseCustomerNumber(const std::string& text, int32_t& value) {
    const std::string t = platform::Trim(text);
    if (t.empty() || t.size() > 9) return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size() && value >= 0;
}

// The order of the steps matters: the grid must exist before it is filled, and the panels and the
// display before the keyboards that are built on them. The list is filled here but the edits stay
// empty until SetCustomer, a click or a key fills them.
TFormSelectCustomer::TFormSelectCustomer(QWidget* owner, uint8_t mode, TCustomerScreenSettings settings)
    : QDialog(owner), mode_(mode), settings_(std::move(settings)) {
    // Captions with bytes above 127 are written in code page 1257 and must pass through
    // CustomerUi; plain ASCII titles can go to Qt directly.
    setWindowTitle(CustomerUi("Pirc\xE7js"));
    KeepMaximised(*this);

    Grid = new QTableWidget(this);
    Grid->setColumnCount(5);
    Grid->setHorizontalHeaderLabels({"", "Kods", "Nosaukums", "Adrese", CustomerUi("Re\xEC.Nr")});
    // Typing into a cell would change only the grid and reach neither database, so changes go
    // through the edits and a save.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->setDefaultSectionSize(40);
    // A scroll bar that is always there keeps the viewport width the same whether the list is
    // short or long, so the name column does not jump after a filter.
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // No column narrower than its title, in the font the window's style
    // gives it; the name takes the width the others leave (the grid's resize).
    Grid->horizontalHeader()->ensurePolished();
    Grid->horizontalHeader()->setMinimumSectionSize(
        QFontMetrics(Grid->horizontalHeader()->font()).horizontalAdvance(QStringLiteral("Nosaukums")) + 16);
    // This covers clicks only; the paths that move the selection from code call
    // ShowSelectedCustomer themselves.
    connect(Grid, &QTableWidget::cellClicked, this, [this] { ShowSelectedCustomer(); });

    auto* info = new QWidget(this);
    info->setObjectName("PanelCustomernfo");
    // The hidden id travels with the visible values: SaveCustomer finds the record by it, so
    // whatever fills the edits must set it too.
    TextId = ValueEdit(info);
    TextId->hide();
    TextCode = ValueEdit(info);
    TextName = ValueEdit(info);
    TextAddress = ValueEdit(info);
    TextRegNum = ValueEdit(info);
    TextPprNum = ValueEdit(info);
    ButtonKods = Button(info, "Kods");
    ButtonName = Button(info, "Nosaukums");
    ButtonAdres = Button(info, "Adrese");
    ButtonReg = Button(info, "Re\xEC.Nr");
    ButtonPpr = Button(info, "PPR Nr");
    ButtonNew = Button(info, "New");
    // A button copies the display text into its own edit; nothing is written to a database until a
    // save.
    ButtonKods->OnClick = [this] { Transfer(TextCode); };
    ButtonName->OnClick = [this] { Transfer(TextName); };
    ButtonAdres->OnClick = [this] { Transfer(TextAddress); };
    ButtonReg->OnClick = [this] { Transfer(TextRegNum); };
    ButtonPpr->OnClick = [this] { Transfer(TextPprNum); };
    ButtonNew->OnClick = [this] { ButtonNewClick(); };
    auto* infoLayout = new QGridLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setVerticalSpacing(2);
    const std::pair<TClButtonEx*, QLineEdit*> rows[] = {{ButtonKods, TextCode},  {ButtonName, TextName},
                                                        {ButtonAdres, TextAddress}, {ButtonReg, TextRegNum},
                                                        {ButtonPpr, TextPprNum}};
    int r = 0;
    for (auto [button, edit] : rows) {
        infoLayout->addWidget(button, r, 0);
        // The increment sits in the second call so that a button and its edit share a row. The
        // five pairs take rows 0 to 4, New goes to row 5, and row 6 takes the spare height.
        infoLayout->addWidget(edit, r++, 1);
    }
    infoLayout->addWidget(ButtonNew, r, 0);
    infoLayout->setRowStretch(r + 1, 1);

    Display = new QLineEdit(this);
    PanelFuncKeyboard = new QWidget(this);
    PanelDigitKeyboard = new QWidget(this);
    PanelCharKeyboard = new QWidget(this);
    // The keyboards side by side along the bottom, each as large as its keys
    // need (the keyboards set that), the letters taking what is left: so the
    // whole form fits an 800 x 600 screen with the list above.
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

    // Must come before the first query, which reads Customer.dbf from this folder.
    EnsureCustomerTable(settings_.dataFolder);
    RefreshCustomers();

    // All three keyboards report here and write to the same display, so a command may come from
    // one keyboard and its text from another.
    auto callback = [this](int command, const std::string& text) { ProcessKey(command, text); };
    funcKeyboard_ = std::make_unique<TFuncKeyboard>(PanelFuncKeyboard, Display, callback, true, settings_.layouts);
    digitKeyboard_ = std::make_unique<TFuncKeyboard>(PanelDigitKeyboard, Display, callback, true, settings_.layouts);
    charKeyboard_ = std::make_unique<TFuncKeyboard>(PanelCharKeyboard, Display, callback, true, settings_.layouts);
    // In this mode there is no list to pick from and no new client. With customerEditAfterCard
    // off, the only transfer button left is the one for the PPR number; the edits themselves stay
    // visible.
    if (mode_ == ModeInCard) {
        Grid->hide();
        ButtonNew->hide();
        for (TClButtonEx* b : {ButtonKods, ButtonName, ButtonAdres, ButtonReg})
            b->setVisible(settings_.customerEditAfterCard);
        LoadCustomerKeyboardPage(*funcKeyboard_, settings_.layouts, RegimSelectCustomerInCard);
    } else {
        LoadCustomerKeyboardPage(*funcKeyboard_, settings_.layouts, RegimSelectCustomer);
    }
    LoadCustomerKeyboardPage(*digitKeyboard_, settings_.layouts, RegimDigit);
    LoadCustomerKeyboardPage(*charKeyboard_, settings_.layouts, RegimCharKeys);
    // The form watches these panels because their size is set by the layout, and the keys have to
    // be placed again each time it changes.
    for (QWidget* panel : {PanelFuncKeyboard, PanelDigitKeyboard, PanelCharKeyboard}) panel->installEventFilter(this);
    Grid->viewport()->installEventFilter(this);
}

// Fits the name column and the keyboards to their new sizes, then passes the event on, so the
// watched widgets still handle it.
bool TFormSelectCustomer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == Grid->viewport()) {
        int others = 0;
        for (int c = 0; c < Grid->columnCount(); ++c)
            if (c != 2) others += Grid->columnWidth(c);
        // Column 2 takes what the other four leave. In a viewport of 600 pixels with the others at
        // 100 each it gets 200; at 420 only 20 would remain, so the minimum section size is used
        // instead.
        Grid->setColumnWidth(2, std::max(Grid->horizontalHeader()->minimumSectionSize(),
                                         Grid->viewport()->width() - others));
    }
    if (event->type() == QEvent::Resize)
        for (TFuncKeyboard* k : {funcKeyboard_.get(), digitKeyboard_.get(), charKeyboard_.get()})
            if (k && watched == k->Host()) k->Arrange();
    return QDialog::eventFilter(watched, event);
}

TFormSelectCustomer::~TFormSelectCustomer() = default;

// Loads a customer the caller already has. It leaves the grid selection and newCustomer_ as they
// are.
void TFormSelectCustomer::SetCustomer(const std::string& id, const std::string& code, const std::string& name,
                                      const std::string& address, const std::string& regNum,
                                      const std::string& pprNum) {
    SetCustomerText(TextId, id);
    SetCustomerText(TextCode, code);
    SetCustomerText(TextName, name);
    SetCustomerText(TextAddress, address);
    SetCustomerText(TextRegNum, regNum);
    SetCustomerText(TextPprNum, pprNum);
}

// The getters return the edits' present text in code page 1257, including changes that have not
// been saved.
std::string TFormSelectCustomer::GetId() const { return CustomerText(TextId); }
std::string TFormSelectCustomer::GetCode() const { return CustomerText(TextCode); }
std::string TFormSelectCustomer::GetName() const { return CustomerText(TextName); }
std::string TFormSelectCustomer::GetAddress() const { return CustomerText(TextAddress); }
std::string TFormSelectCustomer::GetRegNum() const { return CustomerText(TextRegNum); }
std::string TFormSelectCustomer::GetPprNum() const { return CustomerText(TextPprNum); }

// Commands 16 and 62 end the dialog as rejected or accepted, and neither writes to a database. 217
// inserts at once, while 218 asks first and then chooses between insert and update. The result is
// true for unknown commands as well.
bool TFormSelectCustomer::ProcessKey(int command, const std::string& text) {
    switch (command) {
    case 16: reject(); break;
    case 62: accept(); break;
    case 106: MoveCustomerRow(-1); break;
    case 107: MoveCustomerRow(1); break;
    case 125: Filter(TCustomerFilters::Name, text); break;
    case 126: Filter(TCustomerFilters::Code, text); break;
    case 127: Filter(TCustomerFilters::Address, text); break;
    case 128: Filter(TCustomerFilters::RegNum, text); break;
    case 217: InsertCustomer(); break;
    case 218: SaveCustomer(); break;
    default: break;
    }
    return true;
}

// The refill selects the first match and the edits follow it; when nothing matches, they are
// emptied, except for the PPR number, which the list does not hold.
void TFormSelectCustomer::Filter(int which, const std::string& text) {
    filters_.Set(which, text);
    RefreshCustomers();
    ShowSelectedCustomer();
}

void TFormSelectCustomer::RefreshCustomers() {
    platform::SqlQuery query;
    query.SetDatabaseName(settings_.dataFolder);
    // The first five fields must keep this order, which the grid headers and ShowSelectedCustomer
    // rely on by index. UpperName is the sixth, there only for sorting, and the column count of 5
    // keeps it out of the grid.
    query.SetSql("SELECT id, code, name, addr, reg_num, Upper(name) AS UpperName FROM Customer.dbf" +
                 CustomerFilterSql(filters_, false));
    query.Prepare();
    // Sets nothing when all filters are empty, which fits the SQL: it then has no :F.
    BindCustomerFilter(query, filters_);
    query.Open();
    FillGridFromQuery(*Grid, query, 5);
}

void TFormSelectCustomer::ShowSelectedCustomer() {
    const int row = Grid->currentRow();
    // The current row is -1 when nothing is selected, as after a filter without matches.
    const bool inside = row >= 0 && row < Grid->rowCount();
    QLineEdit* const edits[] = {TextId, TextCode, TextName, TextAddress, TextRegNum};
    for (int c = 0; c < 5; ++c) SetCustomerText(edits[c], inside ? GridCell(*Grid, row, c) : std::string());
}

// Stops at both ends without wrapping. With no current row, a step down goes from -1 to 0 and
// selects the first row, while a step up does nothing.
void TFormSelectCustomer::MoveCustomerRow(int delta) {
    const int row = Grid->currentRow() + delta;
    if (row < 0 || row >= Grid->rowCount()) return;
    Grid->setCurrentCell(row, 1);
    ShowSelectedCustomer();
}

void TFormSelectCustomer::Transfer(QLineEdit* target) {
    SetCustomerText(target, digitKeyboard_->ReadText());
}

// Gives a fresh client for each operation, but over a link that outlives it, so what the link has
// learned is kept for the next call. The form's own link is made on first use. A link from the
// settings is not owned here and must stay alive as long as the form uses it.
ShopClient TFormSelectCustomer::Central() {
    if (!settings_.link && !ownLink_) ownLink_ = std::make_unique<TCentralLink>();
    return ShopClient(settings_.central, settings_.link ? settings_.link : ownLink_.get());
}

void TFormSelectCustomer::ButtonNewClick() {
    // Without a central database there is no client number to hand out; an
    // id of 0 would make the new row a requisites-register entry.
    int32_t id = 0;
    try {
        // An unset database, a failed connection and a number of 0 all end in the same message,
        // with the edits left untouched.
        if (settings_.central.IsSet()) id = Central().NewId();
    } catch (const std::exception&) {
        id = 0;
    }
    if (id <= 0) {
        ShowInfo(kDatabaseNotAvailable);
        return;
    }
    // The new number serves as both id and code: for 1542 both edits show "1542". The cashier can
    // still change the code through its button before saving.
    SetCustomerText(TextCode, std::to_string(id));
    SetCustomerText(TextId, std::to_string(id));
    for (QLineEdit* e : {TextName, TextAddress, TextRegNum, TextPprNum}) e->clear();
    // Makes the next confirmed save insert a row instead of updating one.
    newCustomer_ = true;
}

// Writes the central client first and the local row second, so a refusal by the central database
// leaves the local table unchanged.
void TFormSelectCustomer::InsertCustomer() {
    const std::string id = GetId(), code = GetCode();
    int32_t idNumber = 0, codeNumber = 0;
    // Both numbers are checked before anything is written, so a bad number
    // never leaves a central client without its local row; id 0 belongs to
    // the requisites register and is never a client of the central database.
    const bool valid = settings_.central.IsSet() && ParseCustomerNumber(id, idNumber) && idNumber > 0 &&
                       ParseCustomerNumber(code, codeNumber);
    try {
        // Thrown to reach the handler below, so bad numbers and database errors share one message
        // and one way out.
        if (!valid) throw std::runtime_error("invalid customer");
        Central().Insert(std::to_string(idNumber), GetName(), code, GetRegNum(), GetAddress());
        TZirCustomer table;
        table.Open(settings_.dataFolder);
        table.OpenIfExists();
        table.Append();
        table.SetFieldValue("id", platform::Variant(std::to_string(idNumber)));
        table.SetFieldValue("code", platform::Variant(std::to_string(codeNumber)));
        table.SetFieldValue("name", platform::Variant(GetName()));
        table.SetFieldValue("addr", platform::Variant(GetAddress()));
        table.SetFieldValue("reg_num", platform::Variant(GetRegNum()));
        table.Post();
        table.Close();
    } catch (const std::exception&) {
        ShowInfo(kCodeExistOrNotAvailable);
    }
    // A filter left on could hide the new row. The list is refilled after a failure too, so it
    // shows what the table really holds.
    filters_.Clear();
    RefreshCustomers();
}

// Answering no leaves the edits, the list and the pending new customer as they were.
void TFormSelectCustomer::SaveCustomer() {
    if (!AskYesNo(MessageText("QuestionSaveCustomer"))) return;
    const std::string code = GetCode(), id = GetId();
    if (newCustomer_) {
        // InsertCustomer reads the edits again, shows its own errors and refills the list, so this
        // branch does neither.
        InsertCustomer();
        newCustomer_ = false;
    } else {
        try {
            // A save that cannot reach the central database is a failure, not
            // a local-only edit; and id 0 is a requisites-register row, never
            // a central client.
            int32_t idNumber = 0;
            // ParseCustomerNumber accepts 0, which is why the sign is tested separately here.
            if (!settings_.central.IsSet() || !ParseCustomerNumber(id, idNumber) || idNumber <= 0)
                throw std::runtime_error("no central client");
            // Comes before the local table is opened: when it throws, the local row keeps its old
            // values and still agrees with the central one.
            Central().Update(id, GetName(), code, GetRegNum(), GetAddress());
            TZirCustomer table;
            table.Open(settings_.dataFolder);
            // An update changes only a row that is already in the local table and never appends
            // one.
            if (table.LocateId(id)) {
                table.Table().Edit();
                table.SetFieldValue("id", platform::Variant(id));
                table.SetFieldValue("code", platform::Variant(code));
                table.SetFieldValue("name", platform::Variant(GetName()));
                table.SetFieldValue("addr", platform::Variant(GetAddress()));
                table.SetFieldValue("reg_num", platform::Variant(GetRegNum()));
                table.Post();
            }
            table.Close();
        } catch (const TCentralClientMissing&) {
            // Nothing was written: the cashier learns why.
            ShowInfo(MessageText("KeyClientNotFound"));
        } catch (const std::exception&) {
            ShowInfo(kDatabaseNotAvailable);
        }
        // The changed values may no longer match the old filter, so the full list is needed for
        // LocateCode to find the row.
        filters_.Clear();
        RefreshCustomers();
    }
    LocateCode(code, id);
    ShowSelectedCustomer();
}

// When no row has the code, the selection stays on the first row, where the refill put it.
void TFormSelectCustomer::LocateCode(const std::string& code, const std::string& id) {
    // Register rows carry numbers of their own as codes: the saved customer's
    // own row wins over another row with the same code.
    int found = -1;
    for (int row = 0; row < Grid->rowCount(); ++row)
        if (GridCell(*Grid, row, 1) == code) {
            // Say rows 0 and 1 both have code "15", with ids "0" and "7". For id "7" the loop
            // notes row 0, then finds row 1 and stops there; for id "9" it ends with row 0, the
            // first one with that code.
            if (GridCell(*Grid, row, 0) == id) {
                found = row;
                break;
            }
            if (found < 0) found = row;
        }
    if (found >= 0) Grid->setCurrentCell(found, 1);
}
