/*
 * Builds the main window and connects it to the controller state, which it owns. Build creates the
 * widgets first; the constructor then puts the keyboards on their panels and binds the window to
 * the state. Input reaches ProcessKey by two ways: on-screen keys through the send callback, and
 * typed characters through eventFilter, which gathers them in the wedge_ buffer until Enter or a
 * timeout closes the line. A one-second timer drives the clock, the blinking icons and that
 * timeout, and a faster one drives the fuel step. The remaining methods set or read what the
 * window shows.
 */
#include "controller/mainwin/form_main.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "base/catalogue/messages.h"
#include "controller/commands/fuel_sale_commands.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/keyboards/plu_keyboard.h"
#include "base/logs/logs.h"
#include "controller/mainwin/guard.h"
#include "controller/state/state.h"
#include "ui/widgets/clbuttonex.h"
#include "ui/widgets/colors.h"
#include "devices/fiscal/fiscal.h"
#include "devices/pinpad/pin_pad.h"
#include "exchange/threads/exchange_threads.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "links/credit/global_credit.h"
#include "links/central/rests.h"
#include "screens/customers/customer_hosts.h"
#include "screens/customers/frame_client_info.h"
#include "screens/gift_cards/frame_gift_card.h"
#include "devices/printers/m_printer.h"

namespace {

// Program text is in code page 1257 and Qt text is Unicode; Ui and Cp convert at the border, so
// strings from the message catalogue must pass through Ui before they are shown.
QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }
std::string Cp(const QString& text) { return platform::Utf8ToCp1257(text.toStdString()); }

// Longest line the wedge buffer holds; a 42nd character before Enter discards it.
constexpr int kWedgeSize = 41;

// Each name is both the label's text and its object name, by which UpdateStatusIcons finds it, so
// a rename has to be made in both places.
const char* const kStatusImages[] = {"PrinterError", "SendError", "SendInProgress", "Online",
                                     "Upload",       "CreditOff", "ShopOff",        "PinPadError"};

QLabel* MakeLabel(QWidget* parent, const QString& text, const char* style) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(style);
    return l;
}

// The client info frame reads the customer of the controller's receipt.
class FormClientSource : public TClientInfoSource {
public:
    explicit FormClientSource(TState& state) : state_(state) {}
    const TCustomerData& ReceiptCustomer() override {
        // Static, because the method returns a reference that must stay valid when there is no
        // receipt or the receipt has no head.
        static const TCustomerData none;
        return state_.Check && state_.Check->head ? state_.Check->head->customer : none;
    }
    bool HasFuelSubsystem() override { return state_.HasFuelSubsystem(); }

private:
    TState& state_;
};

// The pages of the side panel, in their order, with their captions.
const char* const kInfoPageCaptions[] = {"Pirc\xE7js", " Davanu karte", "Atliktie", "Pas\xFBt.", "S\xFBknis",
                                         "Split", "Automat"};
// Indexed by TInfoPage like the captions above; both arrays need InfoPageCount entries in the
// order of that enum.
const char* const kInfoPageNames[] = {"PageClientInfo", "PageGiftCardInfo", "PageFrameFuelPay",
                                      "PageFrameFuelResumed", "PageFrameFuelCurrent", "PageFrameFuelSplit",
                                      "PageFrameAutomatCurrent"};

}  // namespace

// Writes the log line before opening the message, so the log entry is already made if showing the
// window fails. No exception leaves this function, which lets it be called from a catch block.
void ReportEscapedException(const char* source, const std::string& message) {
    try {
        ProgramLogs().WriteErrorLog(source, message, LogError);
        ShowInfo(platform::Format(MessageText("SystemError"), {message}));
    } catch (...) {
        // The report itself failed; the line in Error.log is the last word.
    }
}

// ---- the window ------------------------------------------------------------

TFormMain::TFormMain(std::unique_ptr<TState> state) : state_(std::move(state)) {
    setWindowTitle("VORN KALVEN ZIR");
    setObjectName("FormMain");
    Build();
    TState& s = *state_;
    // Keyboards: PLU, department and tax-group keys on their panels; the
    // function and digit keyboards type into the input line and send their
    // commands to the controller.
    if (s.PluKeyboard) s.PluKeyboard->SetParent(panelPlu_);
    if (s.DepartKeyboard) s.DepartKeyboard->SetParent(departKeys_);
    if (s.TaxGroupKeyboard) s.TaxGroupKeyboard->SetParent(departKeys_);
    // Shared by the function and digit keyboards. It reads state_ at the time of the key press, so
    // the keyboards must not send anything once the state is gone.
    auto send = [this](int command, const std::string& text) {
        Guarded("TFormMain->Key", [&] { state_->ProcessKey(command, text); });
    };
    s.FuncKeyboard = std::make_unique<TFuncKeyboard>(panelFunction_, textDisplay_, send, true, &s.Layouts);
    s.DigitKeyboard = std::make_unique<TFuncKeyboard>(panelDigit_, textDisplay_, send, true, &s.Layouts);
    SetTankBarsVisible(false);
    // Comes after Build and the keyboards, so that calls from the state find the widgets they work
    // on.
    s.BindMainWindow(this);
    connect(&timerSeconds_, &QTimer::timeout, this, [this] { SecondsTimer(); });
    timerSeconds_.start(1000);
    if (s.HasFuelSubsystem()) {
        // Guarded takes an exception from the start, so the fuel timer below is started even then.
        Guarded("TFormMain->FormCreate", [&] { s.Configuration->StartFuelScreen(); });
        connect(&timerFuel_, &QTimer::timeout, this, [this] { FuelTimer(); });
        timerFuel_.start(50);
    }
    // Installed on the application, so key presses arrive whichever widget has the focus. From
    // here on eventFilter runs for events of other windows too and has to sort them out.
    qApp->installEventFilter(this);
}

TFormMain::~TFormMain() {
    // The filter and both timers work on state_, so they are stopped before it is destroyed.
    qApp->removeEventFilter(this);
    timerSeconds_.stop();
    timerFuel_.stop();
    // The grid unbinds itself from the receipt, so it goes first; the
    // controller goes while the panels its keyboards live on still exist.
    delete grid_;
    grid_ = nullptr;
    state_.reset();
}

// Lays out receipt, totals and icons on the left, keyboard panels on the right and the status bar
// below. It already reads the receipt from state_, but the function and digit keyboards do not
// exist yet.
void TFormMain::Build() {
    setStyleSheet("QWidget#FormMain { background: #c0c0c0; } QWidget { font: bold 16px; }");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setSpacing(2);
    root->addLayout(body, 1);

    // Left: the receipt view, the totals and the state icons.
    auto* left = new QVBoxLayout;
    body->addLayout(left, 45);
    views_ = new QTabWidget(this);
    // The grid gets a bare pointer to the receipt, which the state goes on owning; the order in
    // the destructor follows from this.
    grid_ = new TReceiptGridWidget(state_->Check.get(), views_);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setHorizontalHeaderLabels({"Nr.", "Nosaukums", "Summa"});
    grid_->horizontalHeader()->setMinimumHeight(40);
    grid_->ClearRows();
    views_->addTab(grid_, "Current check");
    left->addWidget(views_, 1);

    auto* totals = new QWidget(this);
    totals->setStyleSheet("background: black;");
    auto* tl = new QVBoxLayout(totals);
    tl->setContentsMargins(4, 2, 4, 2);
    tl->setSpacing(0);
    labelTotal_ = MakeLabel(totals, "Total summ to pay", "color: white;");
    totalSumm_ = MakeLabel(totals, "0.00", "color: lime; font: bold 45px;");
    totalSumm_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelChange_ = MakeLabel(totals, "Change", "color: white;");
    changeSumm_ = MakeLabel(totals, "", "color: yellow; font: bold 45px;");
    changeSumm_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    changeSumm_->setMinimumHeight(50);
    changeSumm_->hide();
    tl->addWidget(labelTotal_);
    tl->addWidget(totalSumm_);
    tl->addWidget(labelChange_);
    tl->addWidget(changeSumm_);
    auto* flags = new QHBoxLayout;
    auto* klient = new TClButtonEx(totals);
    klient->setObjectName("KlientButton");
    klient->SetCaption("Klients");
    klient->SetColor(clYellow);
    klient->setMinimumSize(90, 28);
    klient->OnClick = [this] { Guarded("TFormMain->KlientButtonClick", [&] { KlientButtonClick(); }); };
    klientButton_ = klient;
    // Stays hidden until SetClientButtonVisible turns it on.
    klientButton_->hide();
    flags->addWidget(klientButton_);
    flags->addStretch(1);
    tl->addLayout(flags);
    left->addWidget(totals);

    statePanel_ = new QWidget(this);
    statePanel_->setMinimumHeight(28);
    auto* sl = new QHBoxLayout(statePanel_);
    sl->setContentsMargins(2, 2, 2, 2);
    for (const char* name : kStatusImages) {
        const bool red = std::string(name) == "CreditOff" || std::string(name) == "ShopOff" ||
                         std::string(name) == "PinPadError";
        QLabel* image = MakeLabel(statePanel_, name, red ? "color: white; background: red;" : "color: black; background: yellow;");
        image->setObjectName(name);
        image->hide();
        sl->addWidget(image);
    }
    // The step is captured by value, as the loop variable is gone by the time of a click: -1 moves
    // the grid row up, 1 moves it down.
    for (int step : {-1, 1}) {
        auto* scroll = new TClButtonEx(statePanel_);
        scroll->setObjectName(step < 0 ? "CheckScrollUp" : "CheckScrollDown");
        scroll->SetCaption(step < 0 ? "\x5e" : "v");
        scroll->setMinimumSize(40, 40);
        scroll->OnClick = [this, step] { Guarded("TFormMain->CheckScroll", [&] { state_->MoveGridRow(step); }); };
        sl->addWidget(scroll);
    }
    pinLine_ = MakeLabel(statePanel_, "", "color: black;");
    pinLine_->hide();
    sl->addWidget(pinLine_, 1);
    sl->addStretch(1);
    left->addWidget(statePanel_);

    // Right: the PLU area, the department keys with the prompt line, the
    // input line, and the function and digit keyboards.
    auto* right = new QVBoxLayout;
    body->addLayout(right, 55);
    panelPlu_ = new QWidget(this);
    panelPlu_->setObjectName("PanelKeyboardPlu");
    right->addWidget(panelPlu_, 30);
    tankBars_ = new QWidget(panelPlu_);
    // Needs panelPlu_, which becomes the parent of the info pages and gives them their size.
    BuildInfoPanels();
    auto* userInput = new QWidget(this);
    auto* ul = new QVBoxLayout(userInput);
    ul->setContentsMargins(0, 0, 0, 0);
    ul->setSpacing(1);
    prompt_ = MakeLabel(userInput, "", "font: bold 21px; color: black;");
    prompt_->setAlignment(Qt::AlignCenter);
    ul->addWidget(prompt_);
    departKeys_ = new QWidget(userInput);
    departKeys_->setObjectName("DepartKeys");
    departKeys_->setMinimumHeight(40);
    ul->addWidget(departKeys_, 1);
    textDisplay_ = new QLineEdit(userInput);
    // Read-only and without focus: the on-screen keyboards write here, while typed characters go
    // to the wedge buffer instead.
    textDisplay_->setReadOnly(true);
    textDisplay_->setFocusPolicy(Qt::NoFocus);
    textDisplay_->setStyleSheet("QLineEdit { color: lime; background: black; font: bold 41px; }");
    ul->addWidget(textDisplay_);
    right->addWidget(userInput, 16);
    auto* keys = new QHBoxLayout;
    panelFunction_ = new QWidget(this);
    panelFunction_->setObjectName("PanelKeyboardFunction");
    panelDigit_ = new QWidget(this);
    panelDigit_->setObjectName("PanelKeyboardDigit");
    panelDigit_->setStyleSheet("QWidget#PanelKeyboardDigit { background: black; }");
    keys->addWidget(panelFunction_, 3);
    keys->addWidget(panelDigit_, 2);
    right->addLayout(keys, 54);
    // Their keyboards must be arranged again when a panel changes size, which eventFilter does on
    // the resize event.
    for (QWidget* w : {panelPlu_, departKeys_, panelFunction_, panelDigit_}) w->installEventFilter(this);

    // The status bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(2, 0, 2, 0);
    // Zero sets no minimum: panel 1 takes the spare width by stretch. The others are capped at 200
    // below, so the minimums come out as 120, none, 200 and 200.
    static const int widths[] = {120, 0, 450, 200};
    for (int i = 0; i < 4; ++i) {
        status_[i] = MakeLabel(this, i == 0 ? "KALVEN ZIR" : "", "font: 14px; border: 1px solid gray;");
        if (widths[i]) status_[i]->setMinimumWidth(std::min(widths[i], 200));
        if (i >= 2) status_[i]->setAlignment(Qt::AlignCenter);
        bar->addWidget(status_[i], i == 1 ? 1 : (i == 2 ? 2 : 0));
    }
    root->addLayout(bar);
}

// Handles two kinds of event: a resize of a keyboard panel, which is passed on afterwards, and key
// presses in this window, which are consumed when they belong to a wedge line. Returning true
// stops normal delivery.
bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        TState& s = *state_;
        if (watched == panelFunction_ && s.FuncKeyboard) s.FuncKeyboard->Arrange();
        if (watched == panelDigit_ && s.DigitKeyboard) s.DigitKeyboard->Arrange();
        if (watched == panelPlu_ && s.PluKeyboard) s.PluKeyboard->Arrange();
        // The info pages lie over the PLU panel without a layout, so their size has to follow the
        // panel by hand.
        if (watched == panelPlu_) infoPanels_->setGeometry(panelPlu_->rect());
        if (watched == departKeys_) {
            if (s.DepartKeyboard) s.DepartKeyboard->Arrange();
            if (s.TaxGroupKeyboard) s.TaxGroupKeyboard->Arrange();
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    // Only keys typed on this window; a modal window keeps its own.
    auto* widget = qobject_cast<QWidget*>(watched);
    // The cast also turns away the QWindow that gets a key press ahead of the widget, so one key
    // is not taken twice.
    if (!widget || widget->window() != this) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Consumed even when the buffer is empty, so Enter does not also press a focused button.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        WedgeEnter();
        return true;
    }
    const QString text = key->text();
    // Keys without printable text, such as arrows, function keys and control characters, go on to
    // the focused widget.
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    for (char c : Cp(text)) WedgeChar(c);
    return true;
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ArrangeKeyboards();
}

// Tests each pointer because a resize can come before the keyboards are created, and a keyboard
// may be absent altogether.
void TFormMain::ArrangeKeyboards() {
    TState& s = *state_;
    if (s.FuncKeyboard) s.FuncKeyboard->Arrange();
    if (s.DigitKeyboard) s.DigitKeyboard->Arrange();
    if (s.PluKeyboard) s.PluKeyboard->Arrange();
    if (s.DepartKeyboard) s.DepartKeyboard->Arrange();
}

// ---- wedge -----------------------------------------------------------------

void TFormMain::WedgeChar(char c) {
    if (wedge_.size() < kWedgeSize) {
        // Only the first character starts the countdown. Two ticks of the one-second timer close a
        // line without Enter between one and two seconds after it began, however many characters
        // follow.
        if (wedge_.empty()) wedgeTicks_ = 2;
        wedge_.push_back(c);
        return;
    }
    // A character at a full buffer: the line was no scan; it all goes.
    wedgeTicks_ = 0;
    // The character that found the buffer full is dropped as well; the next one opens a new line
    // with a fresh countdown.
    wedge_.clear();
}

void TFormMain::WedgeEnter() {
    // Countdown and buffer are cleared before ProcessKey runs. Should the command open a window
    // with its own event loop, a new scan or a timer tick then starts from an empty buffer.
    wedgeTicks_ = 0;
    std::string line;
    line.swap(wedge_);
    // Command 115 carries a line closed by Enter; WedgeTimeout sends 116 for one that ended
    // without it. Enter on an empty buffer sends nothing.
    if (!line.empty()) Guarded("TFormMain->FormKeyPress", [&] { state_->ProcessKey(115, line); });
}

void TFormMain::WedgeTimeout() {
    // Zero means that no line is being timed, so an idle tick leaves the count alone.
    if (wedgeTicks_ <= 0) return;
    if (--wedgeTicks_ > 0) return;
    // The swap empties the buffer whatever the length: 13 characters are discarded, 14 are sent.
    std::string line;
    line.swap(wedge_);
    // A card reader sends its line without Enter; anything shorter is noise.
    if (line.size() > 13) Guarded("TFormMain->WedgeTimeout", [&] { state_->ProcessKey(116, line); });
}

// ---- timers ----------------------------------------------------------------

void TFormMain::SecondsTimer() {
    Guarded("TimerSecondsTimer", [&] {
        status_[3]->setText(QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss"));
        // While no change amount is on show, its caption blinks, one second on and one second off.
        if (changeSumm_->isHidden()) labelChange_->setVisible(!labelChange_->isVisible());
        UpdateStatusIcons();
        state_->SecondTick();
    });
    // Kept outside the guarded block, so a failure in the work above does not hold up the wedge
    // countdown.
    WedgeTimeout();
}

void TFormMain::FuelTimer() {
    // A failing step is logged and the timer keeps running.
    try {
        // A failure goes to the log without a message window: with a lasting fault, a 50 ms timer
        // could raise up to twenty of them a second.
        FuelTick(*state_);
    } catch (const std::exception& e) {
        ProgramLogs().WriteErrorLog("TimerFuelTimer", e.what(), LogError);
    }
}

void TFormMain::UpdateStatusIcons() {
    TState& s = *state_;
    // Called once a second, this shows a hidden icon and hides a shown one while the condition
    // holds, and hides it for good once the condition ends. isHidden looks at the label's own
    // flag, so a hidden parent does not upset the rhythm.
    auto blink = [this](const char* name, bool condition) {
        if (QLabel* image = StatusImage(name)) image->setVisible(condition && image->isHidden());
    };
    bool ready = true;
    try {
        // A device that is not configured counts as ready; one that throws when asked counts as
        // not ready, and the remaining icons are still updated.
        ready = (!s.Fiscal || s.Fiscal->IsPrinterReady()) && (!s.LabelPrinter || s.LabelPrinter->IsReady());
    } catch (const std::exception&) {
        ready = false;
    }
    blink("PrinterError", !ready);
    blink("SendError", s.ExchangeSend && s.ExchangeSend->Status == 2);
    // Set directly and not through blink, so this icon stays lit for as long as the status is 1.
    if (QLabel* image = StatusImage("SendInProgress")) image->setVisible(s.Upload && s.Upload->CreditStatus == 1);
    blink("Online", s.Upload && s.Upload->CreditStatus == 2);
    blink("Upload", s.Download && s.Download->Busy != 0);
    blink("CreditOff", s.GlobalCredit && s.GlobalCredit->IsOffline());
    blink("ShopOff", s.Rests && s.Rests->IsReplicatorActive());
    blink("PinPadError", s.PinPad && s.PinPad->HasError());
}

// Searches the state panel by object name and gives null when no label has it, which is why
// callers test the result.
QLabel* TFormMain::StatusImage(const char* name) const { return statePanel_->findChild<QLabel*>(name); }

// ---- display ---------------------------------------------------------------

void TFormMain::SetStatusPanel(int index, const std::string& text) {
    // An index outside 0 to 3 is ignored here and read back as an empty string by StatusPanel.
    if (index >= 0 && index < 4) status_[index]->setText(Ui(text));
}

std::string TFormMain::StatusPanel(int index) const {
    return index >= 0 && index < 4 ? Cp(status_[index]->text()) : std::string();
}

void TFormMain::SetStatusOwnerDrawn(bool on) {
    // Every key of a sale passes here: a style sheet set again, even the same
    // one, makes Qt polish the label anew.
    if (on == statusOwnerDrawn_) return;
    statusOwnerDrawn_ = on;
    status_[2]->setStyleSheet(on ? "font: bold 14px; color: red; border: 1px solid gray;"
                                 : "font: 14px; border: 1px solid gray;");
}

void TFormMain::SetPromptLine(const std::string& text) {
    prompt_->setText(Ui(text));
    prompt_->setVisible(true);
}

std::string TFormMain::PromptLine() const { return Cp(prompt_->text()); }

// Each call swaps black and white. The flag and the style sheet change together, so setting the
// prompt's colour elsewhere would put them out of step.
void TFormMain::TogglePromptColour() {
    promptWhite_ = !promptWhite_;
    prompt_->setStyleSheet(promptWhite_ ? "font: bold 21px; color: white;" : "font: bold 21px; color: black;");
}

void TFormMain::SetPinLine(const std::string& text) {
    // An empty text also hides the line, and TogglePinColour then leaves it alone.
    pinLine_->setText(Ui(text));
    pinLine_->setVisible(!text.empty());
}

std::string TFormMain::PinLine() const { return Cp(pinLine_->text()); }

void TFormMain::TogglePinColour(const std::string& enterPinText) {
    if (pinLine_->text().isEmpty()) return;
    // The style sheet itself holds the blink state: black or red turns white, and white turns back
    // to red if the line shows enterPinText, otherwise to black. New colours in this line must
    // keep to these words.
    const QString style = pinLine_->styleSheet();
    if (style.contains("black") || style.contains("red"))
        pinLine_->setStyleSheet("color: white;");
    else
        pinLine_->setStyleSheet(PinLine() == enterPinText ? "color: red;" : "color: black;");
}

// Switching on is left to the digit keyboard. Switching off also resets the echo here, so the
// input is readable again even without that keyboard.
void TFormMain::SetPasswordInput(bool on) {
    if (state_->DigitKeyboard) state_->DigitKeyboard->SetPasswordMode(on);
    if (!on) textDisplay_->setEchoMode(QLineEdit::Normal);
}

void TFormMain::SetTotalText(const TSumm& amount) { totalSumm_->setText(Ui(amount.ToString())); }

// Shows the change amount and picks caption and colour. With correctionPending, -5.00 appears as
// 5.00 in aqua under the return caption; without it, -5.00 keeps its sign and turns red. A
// correction also replaces the prepayment caption set first.
void TFormMain::SetChange(const TSumm& amount, bool prePayLines, bool correctionPending) {
    if (prePayLines) labelChange_->setText(Ui(MessageText("LabelChangeCaptionPrePay")));
    const char* colour = "yellow";
    TSumm shown = amount;
    if (!correctionPending) {
        if (amount.value < 0) colour = "red";
    } else if (amount.value < 0) {
        shown.value = -amount.value;
        labelChange_->setText(Ui(MessageText("LabelChangeCaptionReturn")));
        colour = "aqua";
    } else {
        labelChange_->setText(Ui(MessageText("LabelChangeCaption")));
    }
    changeSumm_->setStyleSheet(QString("color: %1; font: bold 45px;").arg(colour));
    changeSumm_->setText(Ui(shown.ToString()));
    changeSumm_->show();
    // The caption may be in the dark half of its blink. With the amount now shown, SecondsTimer
    // stops toggling it, so it would otherwise stay hidden.
    labelChange_->show();
}

void TFormMain::ClearChange() {
    changeSumm_->setText("");
    // Hiding the amount also lets SecondsTimer blink the caption again.
    changeSumm_->hide();
}

void TFormMain::SetReturnLook(bool on) {
    views_->setTabText(0, Ui(MessageText(on ? "HeadReturnMode" : "HeadCurrentCheck")));
    labelTotal_->setText(Ui(MessageText(on ? "TotalSummToReturn" : "TotalSummToPay")));
    labelChange_->setText(Ui(MessageText(on ? "LabelChangeCaptionReturn" : "LabelChangeCaption")));
    const QString style = on ? "QTableWidget { background: red; }" : "";
    // Compared first because setting even the same style sheet makes Qt polish the table anew.
    if (grid_->styleSheet() != style) grid_->setStyleSheet(style);
}

void TFormMain::SetClientButtonVisible(bool on) { klientButton_->setVisible(on); }

void TFormMain::SetPluAreaVisible(bool on) {
    if (state_->PluKeyboard) state_->PluKeyboard->SetVisible(on);
}

void TFormMain::SetTankBarsVisible(bool on) { tankBars_->setVisible(on); }

// ---- the side panel --------------------------------------------------------

void TFormMain::BuildInfoPanels() {
    infoPanels_ = new QTabWidget(panelPlu_);
    infoPanels_->setObjectName("InfoPanels");
    // The frames' texts in a smaller face than the keys: a customer's
    // requisites and card fit the PLU area of the smaller screen.
    infoPanels_->setStyleSheet("QTabWidget#InfoPanels > QTabBar::tab { min-height: 40px; } "
                               "QTabWidget#InfoPanels QWidget { font: bold 12px; }");
    for (int n = 0; n < InfoPageCount; ++n) {
        auto* page = new QWidget;
        page->setObjectName(kInfoPageNames[n]);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        // The frame lives in a holder: the frame shows and hides its holder,
        // the page control shows and hides the page.
        auto* holder = new QWidget(page);
        auto* hl = new QVBoxLayout(holder);
        hl->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(holder);
        infoPages_[n] = page;
        infoHolders_[n] = holder;
        // Pages are added in enum order, so the tab index equals the TInfoPage value. ShowInfoPage
        // and IsInfoPageShown rely on this; a tab inserted in between would shift them.
        infoPanels_->addTab(page, Ui(kInfoPageCaptions[n]));
    }
    // The client frame is built on this source, so the source has to exist first.
    clientSource_ = std::make_unique<FormClientSource>(*state_);
    clientInfo_ = new TFrameClientInfo(infoHolders_[PageClientInfo], *clientSource_);
    clientInfo_->setObjectName("FrameClientInfo");
    infoHolders_[PageClientInfo]->layout()->addWidget(clientInfo_);
    // findChildren goes down through all levels, so nested layouts are tightened as well.
    for (QLayout* layout : clientInfo_->findChildren<QLayout*>()) {
        layout->setSpacing(1);
        layout->setContentsMargins(2, 1, 2, 1);
    }
    giftCard_ = new TFrameGiftCard(infoHolders_[PageGiftCardInfo]);
    giftCard_->setObjectName("FrameGiftCard");
    infoHolders_[PageGiftCardInfo]->layout()->addWidget(giftCard_);
    infoPanels_->setGeometry(panelPlu_->rect());
    // Starts with every page off, which also hides the tab widget and leaves the PLU keys
    // uncovered.
    HideInfoFrames();
}

// Switches holder and tab together, then lets UpdateInfoPanelsVisible decide on the whole panel.
// That call comes last because it reads the tab flags set here.
void TFormMain::ShowInfoPage(TInfoPage page, bool on) {
    infoHolders_[page]->setVisible(on);
    infoPanels_->setTabVisible(page, on);
    // The frame just switched on is the one the cashier looks at.
    if (on) infoPanels_->setCurrentIndex(page);
    UpdateInfoPanelsVisible();
}

void TFormMain::ShowClientInfo(bool on) {
    // The frame goes first, since it may switch its holder itself; ShowInfoPage then brings holder
    // and tab to the same state.
    clientInfo_->ShowClient(on);
    ShowInfoPage(PageClientInfo, on);
}

void TFormMain::ShowGiftCardInfo(bool on) {
    giftCard_->SetShown(on);
    ShowInfoPage(PageGiftCardInfo, on);
}

void TFormMain::HideInfoFrames() {
    ShowClientInfo(false);
    ShowGiftCardInfo(false);
    // The pages from PageFuelPay on have no frame member here, so they are switched directly. The
    // loop counts on the client and gift card pages coming earlier in the enum.
    for (int n = PageFuelPay; n < InfoPageCount; ++n) ShowInfoPage(static_cast<TInfoPage>(n), false);
}

// Checks panel, tab and holder, because a frame can hide its holder while the tab stays. isHidden
// reads the widget's own flag, so the answer also holds before the window is on screen.
bool TFormMain::IsInfoPageShown(TInfoPage page) const {
    return !infoPanels_->isHidden() && infoPanels_->isTabVisible(page) && !infoHolders_[page]->isHidden();
}

void TFormMain::UpdateInfoPanelsVisible() {
    bool any = false;
    for (int n = 0; n < InfoPageCount; ++n) any = any || infoPanels_->isTabVisible(n);
    infoPanels_->setVisible(any);
    // The pages share panelPlu_ with the PLU keys and have to be lifted above them to be seen.
    if (any) infoPanels_->raise();
}

// Toggles SubState 2 on and off: from 3, the first click saves 3 and sets 2, and the second
// restores 3. In a state other than 1, 2, 3 or 5 the click does nothing and the display is not
// refreshed.
void TFormMain::KlientButtonClick() {
    TState& s = *state_;
    if (s.SubState == 1 || s.SubState == 3 || s.SubState == 5) {
        s.SavedSubState = s.SubState;
        s.SubState = 2;
    } else if (s.SubState == 2) {
        s.SubState = s.SavedSubState;
    } else {
        return;
    }
    s.RefreshRegimDisplay();
}
