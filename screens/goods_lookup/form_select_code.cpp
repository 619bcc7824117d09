/*
 * Shows a full-screen goods list in which the cashier finds one item by code, name, barcode or by
 * moving through the rows. On-screen keys reach ProcessKey as command numbers; a filter command
 * stores its text and RefreshQuery runs the query again, while scanned characters gather in wedge_
 * and go out to the host. The central rest is fetched on a worker thread and comes back through
 * RestArrived on the GUI thread, where the model and the widgets are touched. When the dialog is
 * accepted, GetSelectedCode gives the chosen goods.
 */
#include "screens/goods_lookup/form_select_code.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/screen_fit.h"
#include "data/tables/code.h"
#include "data/tables/linked_goods.h"
#include "receipt/check.h"
#include "devices/dll_plugins.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "links/central/rests.h"
#include "screens/goods_lookup/goods_model.h"

namespace {

constexpr int kRegimSelectCode = 23;
constexpr int kRegimDigit = 18;
constexpr int kRegimCharKeys = 28;
constexpr int kRegimSelectCodeMore = 60;

QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }
std::string FromUi(const QString& text) { return platform::Utf8ToCp1257(text.toStdString()); }

}  // namespace

void TCentralSelectedRest::GetCodeRest(int32_t goodsId, const std::string& shopId) {
    rests_.GetCodeRest({goodsId}, shopId);
}

TFormSelectCode::TFormSelectCode(const TGoodsListSettings& settings, std::string dataFolder, Peers peers,
                                 QWidget* owner)
    : QDialog(owner), settings_(settings), folder_(std::move(dataFolder)), peers_(peers) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog);
    KeepMaximised(*this);

    model_ = new TGoodsLookupModel(this);
    grid_ = new QTableView(this);
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setAlternatingRowColors(true);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->setDefaultSectionSize(40);
    grid_->horizontalHeader()->setStretchLastSection(false);
    grid_->horizontalHeader()->setSectionResizeMode(TGoodsLookupModel::ColName, QHeaderView::Stretch);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setSortingEnabled(false);
    grid_->horizontalHeader()->setSectionsClickable(true);
    // A click sorts inside the model, always ascending, and the row numbers change with it, so the
    // selected goods are remembered by code and looked up again. If the code is not found, the
    // negative row makes SelectRow leave the selection alone.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        panels_[2]->setText(Ui(MessageText("SelectCodeSortWait")));
        const std::string code = GetSelectedCode();
        model_->sort(column, Qt::AscendingOrder);
        panels_[2]->clear();
        SelectRow(code.empty() ? 0 : model_->LocateCode(code));
    });

    auto* status = new QStatusBar(this);
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setAlignment(Qt::AlignCenter);
    }
    panels_[0]->setFixedWidth(200);
    panels_[2]->setFixedWidth(200);
    status->addWidget(panels_[0]);
    status->addWidget(panels_[1], 1);
    status->addWidget(panels_[2]);

    display_ = new QLineEdit(this);
    display_->setReadOnly(true);
    display_->setStyleSheet("QLineEdit { color: lime; background: black; font-size: 32px; }");
    funcPanel_ = new QWidget(this);
    // With the letters and the digits beside it (each as wide as its keys
    // and their captions need) the whole width of an 800 x 600 screen.
    funcPanel_->setFixedWidth(200);
    digitPanel_ = new QWidget(this);
    digitPanel_->setStyleSheet("background: black;");
    charPanel_ = new QWidget(this);

    auto* right = new QVBoxLayout;
    right->addWidget(display_);
    right->addWidget(digitPanel_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(2);
    bottom->addWidget(charPanel_, 1);
    bottom->addLayout(right);
    bottom->addWidget(funcPanel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_, 3);
    layout->addWidget(status);
    layout->addLayout(bottom, 2);

    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(1000);
    connect(blinkTimer_, &QTimer::timeout, this, [this] {
        blinkOn_ = !blinkOn_;
        panels_[1]->setText(blinkOn_ ? Ui(message_) : QString());
    });
    wedgeTimer_ = new QTimer(this);
    wedgeTimer_->setInterval(1000);
    connect(wedgeTimer_, &QTimer::timeout, this, &TFormSelectCode::WedgeTick);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowPosition(); });

    if (settings_.WantsAllRests() && peers_.host) peers_.host->RequestAllRests();
    BuildKeyboards();
    // The Oskel list stays empty until the cashier gives a filter.
    if (!settings_.IsOskel()) RefreshQuery();
    // The rest column needs both stock keeping and a RestControl above 0, but fuel lists and
    // profiles 2 and 3 show it regardless.
    grid_->setColumnHidden(TGoodsLookupModel::ColRest, !settings_.KeepsStock() || settings_.RestControl <= 0);
    if (settings_.IsFuel() || settings_.Profile == 2 || settings_.Profile == 3)
        grid_->setColumnHidden(TGoodsLookupModel::ColRest, false);
}

// The worker uses this, and destroying a std::thread that is still joinable ends the program, so
// the form waits here until a running request has returned.
TFormSelectCode::~TFormSelectCode() { JoinRestWorker(); }

void TFormSelectCode::BuildKeyboards() {
    keyboardFailed_ = false;
    if (!peers_.layouts) {
        keyboardFailed_ = true;
        return;
    }
    try {
        auto callback = [this](int command, const std::string& text) { ProcessKey(command, text); };
        funcKeyboard_ = std::make_unique<TFuncKeyboard>(funcPanel_, display_, callback, true, peers_.layouts);
        digitKeyboard_ = std::make_unique<TFuncKeyboard>(digitPanel_, display_, callback, true, peers_.layouts);
        charKeyboard_ = std::make_unique<TFuncKeyboard>(charPanel_, display_, callback, true, peers_.layouts);
        if (!funcKeyboard_->SwitchLayout(kRegimSelectCode)) keyboardFailed_ = true;
        if (!digitKeyboard_->SwitchLayout(kRegimDigit)) keyboardFailed_ = true;
        if (!charKeyboard_->SwitchLayout(kRegimCharKeys)) keyboardFailed_ = true;
    } catch (const std::exception&) {
        keyboardFailed_ = true;
    }
}

void TFormSelectCode::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Without its keys the screen cannot be worked: the caller gets no code.
    if (keyboardFailed_) QTimer::singleShot(0, this, [this] { Cancel(); });
}

bool TFormSelectCode::ProcessKey(int command, const std::string& text) {
    // A message lasts until the next command, whatever that is; clearing it also brings the filter
    // line back.
    ShowStatusMessage({});
    switch (command) {
    case 7:
    case 113: FindByBarcode(text); break;
    case 16: Cancel(); break;
    case 62: Select(text); break;
    case 106: MoveRow(-1); break;
    case 107: MoveRow(1); break;
    case 108:
    case 109: {
        // A page is as many rows as fit the viewport: 400 pixels at 40 a row make 10. The inner
        // max guards against division by zero, the outer one keeps a very low window moving by one
        // row.
        const int page = std::max(1, grid_->viewport()->height() / std::max(1, grid_->verticalHeader()->defaultSectionSize()));
        MoveRow(command == 108 ? -page : page);
        break;
    }
    case 110: SelectRow(0); break;
    case 111:
        model_->FetchAll();
        SelectRow(model_->rowCount() - 1);
        break;
    case 112: FilterByCode(text); break;
    case 114: FilterByName(text); break;
    case 183: RefreshSelectedRest(); break;
    case 185: ShowKeyPage(kRegimSelectCodeMore); break;
    case 186: ShowKeyPage(kRegimSelectCode); break;
    case 187: PrintSelectedLabel(text); break;
    case 188: ShowTobaccoPrice(); break;
    case 189: SetTobaccoPriceBase(); break;
    case 190: SetTobaccoPriceOver(); break;
    default: break;
    }
    return true;
}

void TFormSelectCode::ShowKeyPage(int regim) {
    if (funcKeyboard_) funcKeyboard_->SwitchLayout(regim);
}

std::string TFormSelectCode::GetSelectedCode() const { return model_->Code(SelectedRow()); }

int TFormSelectCode::SelectedRow() const {
    const QModelIndex current = grid_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TFormSelectCode::SelectRow(int row) {
    if (row >= 0 && row < model_->rowCount()) {
        const QModelIndex index = model_->index(row, TGoodsLookupModel::ColCode);
        grid_->setCurrentIndex(index);
        grid_->scrollTo(index);
    }
    // Called even when the row did not change, because the current-row signal stays silent then,
    // although the total may be new after a query.
    ShowPosition();
}

// Runs the query from the stored filters and starts again at the first row. A code filter can
// bring the rest column into view and a name filter hides it for Oskel; a run with no filter
// leaves the column as it was.
void TFormSelectCode::RefreshQuery() {
    TGoodsQuery query = BuildGoodsQuery(settings_, codeFilter_, nameFilter_);
    model_->Run(folder_, query);
    if (!codeFilter_.empty()) {
        if (settings_.IsOskel() || settings_.RestControl > 0) grid_->setColumnHidden(TGoodsLookupModel::ColRest, false);
    } else if (!nameFilter_.empty() && settings_.IsOskel()) {
        grid_->setColumnHidden(TGoodsLookupModel::ColRest, true);
    }
    SelectRow(0);
    ShowFilterInfo();
    // The Oskel list shows the central rest of its first goods; the list is
    // read again when it is in, without the window waiting for it.
    if (settings_.IsOskel() && !restArriving_) RefreshSelectedRest();
}

// The two filters exclude each other: setting one clears the other, so an empty text leaves no
// filter at all.
void TFormSelectCode::FilterByCode(const std::string& text) {
    codeFilter_ = text;
    nameFilter_.clear();
    RefreshQuery();
}

void TFormSelectCode::FilterByName(const std::string& text) {
    nameFilter_ = text;
    codeFilter_.clear();
    RefreshQuery();
}

// The parser comes first: flag 1 of its result gives a goods code at once, flag 2 only a barcode
// that replaces the scanned text. The goods table is searched only while no code is known. The two
// messages tell a barcode that leads to no goods from goods that exist but are not in the current
// list.
void TFormSelectCode::FindByBarcode(const std::string& scanned) {
    std::string text = scanned;
    std::string code;
    try {
        if (peers_.parser) {
            if (const BarcodeParseResult* r = peers_.parser->Parse(text)) {
                if ((r->flags & 1) && r->code) code = r->code;
                else if ((r->flags & 2) && r->barcode) text = r->barcode;
            }
        }
        if (code.empty() && peers_.goods && peers_.goods->FindBarcode(text)) {
            code = peers_.goods->GetCode();
            if (settings_.IsOskel()) FilterByCode(code);
        }
        if (code.empty()) {
            ShowStatusMessage(platform::Format(MessageText("BarcodeNotFound"), {text}));
            return;
        }
        const int row = model_->LocateCode(code);
        if (row >= 0)
            SelectRow(row);
        else
            ShowStatusMessage(platform::Format(MessageText("CodeNotInFilter"), {text, code}));
    } catch (const std::exception&) {
        // The cashier sees what the system says went wrong, never the
        // internals of the failing call.
        ShowStatusMessage(platform::Format(MessageText("SystemError"), {std::string(std::strerror(errno))}));
    }
}

void TFormSelectCode::Select(const std::string& text) {
    if (settings_.IsFuel() && !text.empty()) {
        SignalBeep(BeepInfo);
        return;
    }
    // Closing only hides the dialog, and the timers of a hidden dialog go on firing, so both are
    // stopped first.
    blinkTimer_->stop();
    wedgeTimer_->stop();
    accept();
}

void TFormSelectCode::Cancel() {
    blinkTimer_->stop();
    wedgeTimer_->stop();
    reject();
}

void TFormSelectCode::MoveRow(int delta) {
    // With nothing selected SelectedRow is -1, so one step down lands on row 0. A target outside
    // the list moves nothing: from row 3, a page of 10 up gives -7 and the selection stays.
    const int row = SelectedRow() + delta;
    if (delta > 0 && row >= model_->rowCount()) {
        // Rows not fetched yet are still rows of the list.
        while (row >= model_->rowCount() && model_->canFetchMore({})) model_->fetchMore({});
    }
    if (row >= 0 && row < model_->rowCount()) SelectRow(row);
}

void TFormSelectCode::ShowPosition() {
    const int row = SelectedRow();
    // The position counts from 1 and reads 0 when nothing is selected. The total comes from
    // TotalRows, since rowCount() covers only the rows fetched so far.
    panels_[0]->setText(Ui(platform::Format(MessageText("ShowTablePosition"), {row + 1, model_->TotalRows()})));
}

void TFormSelectCode::ShowFilterInfo() {
    std::string text;
    if (!codeFilter_.empty())
        text = platform::Format(MessageText("SelectCodeFilterOnCode"), {codeFilter_});
    else if (!nameFilter_.empty())
        text = platform::Format(MessageText("SelectCodeFilterOnName"), {nameFilter_});
    panels_[1]->setStyleSheet({});
    panels_[1]->setText(Ui(text));
}

void TFormSelectCode::ShowStatusMessage(const std::string& text) {
    message_ = text;
    if (text.empty()) {
        blinkTimer_->stop();
        ShowFilterInfo();
        return;
    }
    blinkOn_ = true;
    panels_[1]->setStyleSheet("QLabel { color: red; }");
    panels_[1]->setText(Ui(text));
    blinkTimer_->start();
}

std::string TFormSelectCode::PanelText(int panel) const {
    // During the dark half of a blink the label is empty, so the text is taken from message_
    // instead.
    if (panel == 1 && !message_.empty()) return message_;
    return FromUi(panels_[panel]->text());
}

bool TFormSelectCode::RestColumnShown() const { return !grid_->isColumnHidden(TGoodsLookupModel::ColRest); }

// --- keyboard wedge -------------------------------------------------------

void TFormSelectCode::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        WedgeKey('\r');
        return;
    }
    const std::string text = FromUi(event->text());
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= ' ') {
        WedgeKey(text[0]);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormSelectCode::WedgeKey(char c) {
    // The first character starts the timer, so it runs only while a line is being gathered. A
    // finished line goes to the host as command 7, not straight to this form's ProcessKey.
    if (c != '\r' && int(wedge_.size()) < kWedgeSize) {
        if (wedge_.empty()) {
            wedgeTicks_ = 2;
            wedgeTimer_->start();
        }
        wedge_ += c;
        return;
    }
    // Enter ends the line; a character past the buffer spoils it.
    wedgeTimer_->stop();
    wedgeTicks_ = 0;
    if (c == '\r' && !wedge_.empty() && peers_.host) peers_.host->ProcessKey(7, wedge_);
    wedge_.clear();
}

void TFormSelectCode::WedgeTick() {
    if (wedgeTicks_ > 0) --wedgeTicks_;
    // Two ticks after its first character, about two seconds, an unfinished line is thrown away,
    // so stray keys cannot end up in front of the next scan.
    if (wedgeTicks_ == 0) {
        wedgeTimer_->stop();
        wedge_.clear();
    }
}

bool TFormSelectCode::WedgeTimerActive() const { return wedgeTimer_->isActive(); }

// --- central rest of the selected goods -------------------------------------

void TFormSelectCode::JoinRestWorker() {
    if (restWorker_.joinable()) restWorker_.join();
}

// Starts one request for the selected goods and returns without waiting for the answer; nothing
// starts while one is pending, with no goods selected or without the peers it needs. The id, shop
// and row are copied into the thread, so the worker reads neither the grid nor the goods table.
void TFormSelectCode::RefreshSelectedRest() {
    if (!peers_.rests || !peers_.goods || RestPending()) return;
    const int row = SelectedRow();
    const std::string code = GetSelectedCode();
    if (code.empty() || !peers_.goods->FindCode(code)) return;
    const int32_t id = peers_.goods->GetId();
    const std::string shop = peers_.host ? peers_.host->OwnDepartmentId() : std::string("1");
    // Assigning to a std::thread that is still joinable ends the program, so the finished worker
    // is joined first. restDone_ is reset before the start, as a quick worker may set it at once.
    JoinRestWorker();
    restDone_ = false;
    TSelectedRestSource* source = peers_.rests;
    restWorker_ = std::thread([this, source, id, shop, row] {
        try {
            source->GetCodeRest(id, shop);
        } catch (const std::exception&) {
            // The local rest stays as it was; the rests layer logs its failures.
        }
        restDone_ = true;
        // Back on the GUI thread; dropped when the form is gone by then.
        QMetaObject::invokeMethod(this, [this, row] { RestArrived(row); }, Qt::QueuedConnection);
    });
}

void TFormSelectCode::RestArrived(int row) {
    JoinRestWorker();
    // Marks the reload so that RefreshQuery asks for no further rest. The flag is put back on both
    // ways out, or later queries would never fetch one.
    restArriving_ = true;
    try {
        RefreshQuery();
    } catch (...) {
        restArriving_ = false;
        throw;
    }
    restArriving_ = false;
    while (row >= model_->rowCount() && model_->canFetchMore({})) model_->fetchMore({});
    // RefreshQuery went to row 0; this returns to the row the request was made for, or stays on
    // row 0 if the list has become too short for it.
    SelectRow(row);
    emit RestRefreshed();
}

// --- labels and tobacco prices ------------------------------------------------

void TFormSelectCode::PrintSelectedLabel(const std::string& text) {
    const std::string code = GetSelectedCode();
    // Simplified mode leaves the label to the receipt object and sends "1" when no text came with
    // the key. Otherwise the label is put together here, with the price at two decimals, and a
    // missing barcode ends it with a message.
    if (settings_.SimplifiedMode) {
        if (peers_.check) peers_.check->PrintGoodsLabel(code, text.empty() ? std::string("1") : text);
        return;
    }
    if (!peers_.goods) return;
    const std::string barcode = peers_.goods->BarcodeOfCode(code);
    std::string name, price;
    if (peers_.goods->FindCode(code)) {
        name = peers_.goods->GetName();
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", peers_.goods->GetPriceSale());
        price = buf;
    }
    if (barcode.empty()) {
        ShowInfo("Barcode is empty");
        return;
    }
    if (peers_.host) peers_.host->PrintLabel(name, barcode, price);
}

namespace {

// The tobacco table is open only for one operation, and closed again
// whatever happens in it.
struct TobaccoSession {
    explicit TobaccoSession(TZirTobacco& t) : table(t) { table.OpenIfExists(); }
    ~TobaccoSession() { table.Close(); }
    TZirTobacco& table;
};

}  // namespace

void TFormSelectCode::ShowTobaccoPrice() {
    if (!peers_.tobacco) return;
    TobaccoSession session(*peers_.tobacco);
    ShowTobaccoPriceOpen();
}

// Needs the tobacco table open, so it is called inside a TobaccoSession. The setters call it with
// their own session still active; ShowTobaccoPrice would start a second one, whose end would close
// the table under the first.
void TFormSelectCode::ShowTobaccoPriceOpen() {
    const std::string code = GetSelectedCode();
    if (!peers_.goods || !peers_.goods->FindCode(code)) return;
    const int32_t id = peers_.goods->GetId();
    const double price = peers_.goods->GetPriceSale();
    // Goods listed in the tobacco table are tried with the price action on a scratch item, which
    // is thrown away once its price is shown. If the action does not apply, the ordinary sale
    // price is shown below.
    if (peers_.check && peers_.tobacco->LocateId(id)) {
        TCheckItem scratch;
        scratch.code.id = id;
        if (peers_.check->ApplyPriceAction(scratch, false)) {
            ShowInfo(platform::Format(MessageText("TobaccoOver"), {code, scratch.code.sourcePrice.ToString()}));
            return;
        }
    }
    ShowInfo(platform::Format(MessageText("TobaccoBase"), {code, price}));
}

void TFormSelectCode::SetTobaccoPriceBase() {
    if (!peers_.tobacco || !peers_.goods) return;
    TobaccoSession session(*peers_.tobacco);
    // A row in the table is what lets goods show the other price, so removing it brings back the
    // base one. Delete is given no id and relies on LocateId having just found the row.
    if (peers_.goods->FindCode(GetSelectedCode()) && peers_.tobacco->LocateId(peers_.goods->GetId()))
        peers_.tobacco->Table().Delete();
    ShowTobaccoPriceOpen();
}

void TFormSelectCode::SetTobaccoPriceOver() {
    if (!peers_.tobacco || !peers_.goods) return;
    TobaccoSession session(*peers_.tobacco);
    if (peers_.goods->FindCode(GetSelectedCode())) {
        const int32_t id = peers_.goods->GetId();
        // The row is added only if it is absent, so pressing the key twice still leaves one row
        // for the goods.
        if (!peers_.tobacco->LocateId(id)) {
            peers_.tobacco->Append();
            peers_.tobacco->SetFieldValue("Id", platform::Variant(id));
            peers_.tobacco->Post();
        }
    }
    ShowTobaccoPriceOpen();
}
