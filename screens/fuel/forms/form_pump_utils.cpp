/*
 * Runs a service screen where a strip of pumps and automats picks the device and one of two pages
 * shows it. A selection goes through OnStripSelect, which switches the page and sets automatMode_;
 * key commands go through OnKey to RunKey, which picks the action; a one-second timer repaints the
 * strip through RefreshStates. Automat commands go through RunAutomatCommand, which queues under
 * the fuel lock and waits for the answer outside it. Positions in the strip are used as positions
 * in the model's pump and automat lists, so the two must keep the same order.
 */
#include "screens/fuel/forms/form_pump_utils.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "devices/fiscal/fiscal.h"
#include "fuel/link/automat_command.h"
#include "screens/fuel/forms/pump_utils_strip.h"
#include "fuel/link/fuel_controller.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/datetime/datetime.h"
#include "platform/text/text.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/clbuttonex.h"
#include "ui/widgets/screen_fit.h"

using namespace FuelSubsystem;

namespace {

constexpr int kRegimDigit = 18;
constexpr int kRegimFormPumpUtils = 59;
constexpr TColor kFilterNormal = 15465727;   // EBFCFF

// Captions and model texts are in code page 1257, while Qt works in Unicode. Ui goes towards Qt
// and Cp comes back; the second Cp also takes the UTF-8 literals of this source, which is why they
// are wrapped as Ui(Cp("Sūknis")).
QString Ui(const std::string& cp1257) { return QString::fromStdString(platform::Cp1257ToUtf8(cp1257)); }
std::string Cp(const QString& text) { return platform::Utf8ToCp1257(text.toStdString()); }
std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

QLabel* Value(QWidget* parent, int minWidth = 0) {
    auto* label = new QLabel(parent);
    label->setStyleSheet("background: black; color: lime;");
    if (minWidth) label->setMinimumWidth(minWidth);
    return label;
}

TClButtonEx* Key(QWidget* parent, const char* utf8, std::function<void()> click) {
    auto* key = new TClButtonEx(parent);
    key->SetCaption(Cp(utf8));
    key->setMinimumSize(96, 44);
    key->OnClick = std::move(click);
    return key;
}

}  // namespace

TFormPumpUtils::TFormPumpUtils(TFuelSubsystem& model, TRegimLayoutSource* layouts, THost host, QWidget* owner)
    : QDialog(owner), model_(model), host_(std::move(host)) {
    setWindowTitle(Ui(Cp("Sūknis")));
    strip_ = std::make_unique<TPumpUtilsStrip>(this, model_);
    strip_->OnSelect = [this](bool automat) { OnStripSelect(automat); };

    textOperation_ = Value(this, 200);
    textState_ = Value(this, 120);
    auto* status = new QHBoxLayout;
    status->addWidget(new QLabel(Ui(Cp("Operācija")), this));
    status->addWidget(textOperation_, 2);
    status->addWidget(new QLabel("Atbilde", this));
    status->addWidget(textState_, 1);

    // Both pages are built before anything fills them: SelectFuelFilter, ShowNozzles and
    // RefreshStates write straight into the labels and buttons made here.
    pumpPage_ = BuildPumpPage();
    automatPage_ = BuildAutomatPage();

    display_ = new QLineEdit(this);
    display_->setStyleSheet("background: black; color: lime;");
    auto* digitPanel = new QWidget(this);
    auto* funcPanel = new QWidget(this);
    digitPanel->setMinimumHeight(220);
    funcPanel->setMinimumHeight(220);
    auto* keys = new QHBoxLayout;
    keys->addWidget(digitPanel, 1);
    keys->addWidget(funcPanel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(strip_->Base());
    layout->addLayout(status);
    layout->addWidget(pumpPage_, 1);
    layout->addWidget(automatPage_, 1);
    layout->addWidget(display_);
    layout->addLayout(keys);

    // The fuel buttons, "Kopa" chosen; the pump page first.
    for (int k = 1; k <= kFuelButtons; ++k) fuelButtons_[static_cast<size_t>(k)]->hide();
    {
        TFuelLockGuard guard;
        for (int k = 1; k <= kFuelButtons && k <= model_.Fuels().Count(); ++k) {
            // Button k stands for fuel k - 1, because button 0 means all fuels: button 1 gets the
            // name of Fuels().Get(0). Fuels past kFuelButtons get no button.
            fuelButtons_[static_cast<size_t>(k)]->SetCaption(model_.Fuels().Get(k - 1)->Name());
            fuelButtons_[static_cast<size_t>(k)]->show();
        }
    }
    SelectFuelFilter(0);
    automatPage_->hide();
    for (int i = 0; i < strip_->PumpCount(); ++i) {
        TFuelLockGuard guard;
        strip_->SetPumpRegime(i, model_.Pumps().Get(i)->Status().State(), true);
    }
    // With no pumps the pump page is hidden as well, so neither page is up until something in the
    // strip is selected.
    if (strip_->PumpCount() > 0) {
        pumpNumber_->setText(QString::number(SelectedPump()->Number()));
        ShowNozzles(0);
    } else {
        pumpPage_->hide();
    }

    if (layouts) {
        auto callback = [this](int command, const std::string& text) { OnKey(command, text); };
        digitKeyboard_ = std::make_unique<TFuncKeyboard>(digitPanel, display_, callback, true, layouts);
        funcKeyboard_ = std::make_unique<TFuncKeyboard>(funcPanel, display_, callback, true, layouts);
        digitKeyboard_->SwitchLayout(kRegimDigit);
        funcKeyboard_->SwitchLayout(kRegimFormPumpUtils);
    }
    timer_ = new QTimer(this);
    // This interval also sets the blinking of the block label, which RefreshStates flips on each
    // call while the pump is blocked.
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { RefreshStates(); });
    timer_->start();
    KeepMaximised(*this);
}

TFormPumpUtils::~TFormPumpUtils() = default;

QWidget* TFormPumpUtils::BuildPumpPage() {
    auto* page = new QGroupBox(Ui(Cp("Sūknis")), this);
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(Ui(Cp("Sūknis")), page), 0, 0);
    pumpNumber_ = Value(page, 60);
    pumpNumber_->setStyleSheet("background: black; color: lime; font-size: 20pt;");
    grid->addWidget(pumpNumber_, 0, 1);
    grid->addWidget(new QLabel("Kanals", page), 0, 2);
    textChannel_ = Value(page, 60);
    grid->addWidget(textChannel_, 0, 3);
    textBlock_ = new QLabel("Noblokets.", page);
    textBlock_->setStyleSheet("color: red; font-weight: bold;");
    textBlock_->hide();
    grid->addWidget(textBlock_, 0, 4);
    const char* headers[] = {"Degv.", "Cena", "Daud.", "Sum."};
    for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(headers[c], page), 1, c + 1);
    // Grid row 0 holds the pump's own values and row 1 the captions, so nozzle r sits in grid row
    // r + 2. The columns of nozzles_ are fuel, price, volume and sum, the order in which
    // ShowNozzles fills them.
    for (int r = 0; r < kNozzleRows; ++r) {
        grid->addWidget(new QLabel(QString::number(r + 1), page), r + 2, 0);
        for (int c = 0; c < 4; ++c) {
            QLabel* cell = Value(page, 120);
            nozzles_[static_cast<size_t>(r)][static_cast<size_t>(c)] = cell;
            grid->addWidget(cell, r + 2, c + 1);
        }
    }
    grid->setColumnStretch(5, 1);
    grid->setRowStretch(kNozzleRows + 2, 1);
    return page;
}

QWidget* TFormPumpUtils::BuildAutomatPage() {
    auto* page = new QGroupBox("Automats", this);
    auto* top = new QHBoxLayout(page);

    auto* left = new QGridLayout;
    left->addWidget(new QLabel("Automats", page), 0, 0);
    automatName_ = Value(page, 140);
    left->addWidget(automatName_, 0, 1);
    automatChannel_ = Value(page, 50);
    left->addWidget(automatChannel_, 0, 2);
    left->addWidget(new QLabel("Daud.", page), 1, 1);
    left->addWidget(new QLabel("Sum.", page), 1, 2);
    for (int r = 0; r < kTurnoverRows; ++r)
        for (int c = 0; c < 3; ++c) {
            // Column 0 is a plain caption for the pay type; columns 1 and 2 hold the quantity and
            // the sum.
            QLabel* cell = c == 0 ? new QLabel(page) : Value(page, 80);
            turnover_[static_cast<size_t>(r)][static_cast<size_t>(c)] = cell;
            left->addWidget(cell, r + 2, c);
        }
    left->setRowStretch(kTurnoverRows + 2, 1);
    top->addLayout(left, 3);

    auto* fuels = new QGridLayout;
    for (int k = 0; k <= kFuelButtons; ++k) {
        // The lambda keeps its own copy of k. Three buttons go in a row, so k = 4 lands in row 1,
        // column 1.
        TClButtonEx* key = Key(page, k == 0 ? "Kopa" : "", [this, k] { SelectFuelFilter(k); });
        key->setMinimumSize(76, 44);
        key->setMaximumHeight(60);
        fuelButtons_[static_cast<size_t>(k)] = key;
        fuels->addWidget(key, k / 3, k % 3);
    }
    fuels->setRowStretch(4, 1);
    top->addLayout(fuels, 3);

    auto* right = new QVBoxLayout;
    auto* clock = new QHBoxLayout;
    clock->addWidget(new QLabel("Laiks", page));
    clock->addWidget(Key(page, "Uzstad.", [this] { SetAutomatClock(); }));
    right->addLayout(clock);
    auto* work = new QGroupBox("Darba laiks", page);
    auto* workGrid = new QGridLayout(work);
    workStart_ = Value(work, 90);
    workEnd_ = Value(work, 90);
    workStart_->setText("00:00:00");
    workEnd_->setText("00:00:00");
    workGrid->addWidget(workStart_, 0, 0);
    // display_ does not exist yet while this page is built. The lambda captures this and reads the
    // member on the click, when the constructor has set it. The entry is cleared whether or not it
    // was accepted.
    workGrid->addWidget(Key(work, "Sāk.", [this] { EnterWorkTime(true, Cp(display_->text())); display_->clear(); }), 0, 1);
    workGrid->addWidget(workEnd_, 1, 0);
    workGrid->addWidget(Key(work, "Beig.", [this] { EnterWorkTime(false, Cp(display_->text())); display_->clear(); }), 1, 1);
    workGrid->addWidget(Key(work, "Uzst.", [this] { SendWorkTime(); }), 2, 0);
    workGrid->addWidget(Key(work, "Pieņ.", [this] { ReadWorkTime(); }), 2, 1);
    right->addWidget(work);
    right->addStretch(1);
    top->addLayout(right, 2);
    return page;
}

void TFormPumpUtils::showEvent(QShowEvent* event) {
    RefreshStates();
    QDialog::showEvent(event);
}

// Gives null when the strip's index is not a position in the model's list, such as -1. The guard
// covers the lookup alone and ends on return.
TPump* TFormPumpUtils::SelectedPump() const {
    TFuelLockGuard guard;
    const int i = strip_->SelectedPump();
    return i >= 0 && i < model_.Pumps().Count() ? model_.Pumps().Get(i) : nullptr;
}

TPumpAutomat* TFormPumpUtils::SelectedAutomat() const {
    TFuelLockGuard guard;
    const int j = strip_->SelectedAutomat();
    return j >= 0 && j < model_.Automats().Count() ? model_.Automats().Get(j) : nullptr;
}

void TFormPumpUtils::OnStripSelect(bool automat) {
    // Hiding both first leaves one page up at the end, whichever was shown before.
    automatPage_->hide();
    pumpPage_->hide();
    if (automat) {
        if (TPumpAutomat* a = SelectedAutomat()) {
            TFuelLockGuard guard;
            automatName_->setText(Ui(a->Name));
            automatChannel_->setText(QString::number(a->Channel));
        }
        // Decides what command 176 does in RunKey: turnover for an automat, totals for a pump.
        automatMode_ = 1;
        automatPage_->show();
        // The figures on the page belong to the automat selected before, so they give way to zero
        // lines until a new request is made.
        ClearTurnover();
    } else {
        automatMode_ = 0;
        pumpPage_->show();
        TPump* pump = SelectedPump();
        if (pump) pumpNumber_->setText(QString::number(pump->Number()));
        for (int i = 0; i < strip_->PumpCount(); ++i) {
            TFuelLockGuard guard;
            strip_->SetPumpRegime(i, model_.Pumps().Get(i)->Status().State(), true);
        }
        ShowNozzles(strip_->SelectedPump());
    }
    RefreshStates();
}

// Hides all rows first, so rows left from a pump with more nozzles vanish and an index outside the
// list shows none. Nozzles past kNozzleRows are not shown.
void TFormPumpUtils::ShowNozzles(int pumpIndex) {
    for (auto& row : nozzles_)
        for (QLabel* cell : row) cell->hide();
    TFuelLockGuard guard;
    if (pumpIndex < 0 || pumpIndex >= model_.Pumps().Count()) return;
    TPump& pump = *model_.Pumps().Get(pumpIndex);
    textChannel_->setText(QString::number(pump.Channel()));
    const auto& nozzles = pump.Nozzles();
    for (int r = 0; r < nozzles.Count() && r < kNozzleRows; ++r) {
        TNozzle& nozzle = *nozzles.Get(r);
        // A nozzle on a tank without a fuel shows no fuel and no price.
        const TFuel* fuel = nozzle.GetFuel();
        auto& row = nozzles_[static_cast<size_t>(r)];
        row[0]->setText(fuel ? Ui(fuel->Name()) : QString());
        row[1]->setText(fuel ? Ui(fuel->Price().ToString()) : QString());
        // These are the totals the model holds at the moment; nothing is asked of the pump here.
        // ReadPumpTotals asks it and then calls this method again.
        row[2]->setText(Ui(nozzle.TotalsVolume().ToString()));
        row[3]->setText(Ui(nozzle.TotalsSum().ToString()));
        for (QLabel* cell : row) cell->show();
    }
}

void TFormPumpUtils::RefreshStates() {
    {
        TFuelLockGuard guard;
        for (int i = 0; i < strip_->PumpCount() && i < model_.Pumps().Count(); ++i) {
            const uint8_t state = model_.Pumps().Get(i)->Status().State();
            // A pump in state PumpCommandSent keeps the picture it had until a later call finds it
            // in another state.
            if (state != PumpCommandSent) strip_->SetPumpRegime(i, state, true);
        }
        for (int j = 0; j < strip_->AutomatCount() && j < model_.Automats().Count(); ++j) {
            const TPumpAutomatStatusSnapshot s = model_.Automats().Get(j)->Status.Snapshot();
            strip_->SetAutomatState(j, s.state, s.stateValue != 0);
        }
    }
    TPump* pump = SelectedPump();
    const bool blocked = pump && pump->IsBlocked();
    // While the pump is blocked each call flips the label, so the timer makes it blink, about one
    // second on and one off. An unblocked pump, or none, hides it. isVisibleTo asks about the
    // label within its page, so the flip also works while the page itself is hidden.
    textBlock_->setVisible(blocked && !textBlock_->isVisibleTo(pumpPage_));
}

void TFormPumpUtils::BeginOperation(const std::string& name) {
    textOperation_->setText(Ui(name));
    ShowAnswer("Wait", "yellow");
}

// The answer has to be painted at once: after "Wait" the callers block this thread until a device
// answers, and without processEvents the text would not appear before the result replaced it.
// Other pending events, a timer tick included, are handled in this call as well.
void TFormPumpUtils::ShowAnswer(const std::string& text, const char* colour) {
    textState_->setText(Ui(text));
    textState_->setStyleSheet(QString("background: black; color: %1;").arg(colour));
    QCoreApplication::processEvents();
}

void TFormPumpUtils::ReadPumpTotals() {
    TPump* pump = SelectedPump();
    if (!pump) return;
    BeginOperation("Kopsumma");
    // On success the strip and the nozzle rows are redrawn from the model; on failure the figures
    // already on the page stay.
    if (pump->ReadTotalsAndWait()) {
        for (int i = 0; i < strip_->PumpCount(); ++i) {
            TFuelLockGuard guard;
            strip_->SetPumpRegime(i, model_.Pumps().Get(i)->Status().State(), true);
        }
        ShowNozzles(strip_->SelectedPump());
        ShowAnswer("Ok", "lime");
    } else {
        ShowAnswer("Err ", "red");
    }
}

void TFormPumpUtils::SendPumpPrices() {
    TPump* pump = SelectedPump();
    if (!pump) return;
    if (!AskYesNo("Nosutit?", BeepQuestion)) return;
    BeginOperation("Cena");
    {
        // The guard lives in its own block so that it is gone before SendPricesAndWait starts to
        // wait.
        TFuelLockGuard guard;
        if (pump->Nozzles().Count() == 0) return;   // nothing to send: the answer stays "Wait"
    }
    if (pump->SendPricesAndWait())
        ShowAnswer("Ok", "lime");
    else
        ShowAnswer("Err", "red");
}

void TFormPumpUtils::SetPumpBlocked(bool blocked) {
    TPump* pump = SelectedPump();
    if (!pump) return;
    if (!AskYesNo(blocked ? "Nobloket?" : "Atbloket?", BeepQuestion, Cp("Noblokešana"))) return;
    if (blocked)
        pump->Block();
    else
        pump->Unblock();
    // Selecting the pump page again redraws the states and, through RefreshStates, updates the
    // block label now instead of at the next tick. The host, if it set pumpChanged, then gets the
    // pump's index in the strip.
    OnStripSelect(false);
    if (host_.pumpChanged) host_.pumpChanged(strip_->SelectedPump());
}

// Sends one command to the selected automat and waits for its result; queue picks the request and
// hands on the callback it is given. True means the result was AutomatResultAnswered. False covers
// a link that is not a TFuelController, no automat, a refused request, no answer within
// AnswerWaitMs and any other result code.
bool TFormPumpUtils::RunAutomatCommand(
    const std::function<int(TPumpAutomatCommand&, std::function<void(void*, uint8_t)>)>& queue) {
    auto* link = dynamic_cast<TFuelController*>(model_.Link());
    TPumpAutomat* automat = SelectedAutomat();
    if (!link || !automat) return false;
    // Shared with the callback, which may still come after the wait below has given up; its copy
    // of the pointer then keeps the answer object alive.
    auto answer = std::make_shared<TAutomatAnswer>();
    int queued = 0;
    {
        // The lock is held for queueing and dropped before the wait. Held any longer, it would
        // keep out other code that needs it for as long as the automat takes to answer.
        TFuelLockGuard guard;
        queued = queue(link->AutomatCommand(*automat), [answer](void*, uint8_t result) { answer->Set(result); });
    }
    // A command already waiting in the slot: this one is refused at once.
    if (!queued) return false;
    const std::optional<int32_t> result = answer->Wait(AnswerWaitMs);
    if (!result) return false;
    // Kept for other result codes too; a timeout leaves the earlier value in place.
    answerResult_ = *result;
    return *result == AutomatResultAnswered;
}

bool TFormPumpUtils::AskTurnover(int32_t tank, TTurnoverLines& lines) {
    const bool ok = RunAutomatCommand([tank](TPumpAutomatCommand& slot, std::function<void(void*, uint8_t)> done) {
        return slot.RequestTurnover(tank, std::move(done));
    });
    // Emptied before the check, so a failed request does not leave an earlier tank's lines with
    // the caller.
    lines.clear();
    if (!ok) return false;
    // The lines are copied out under the lock, so the caller's sums do not depend on the automat's
    // own list afterwards. SelectedAutomat takes the guard again while this one is held, so the
    // lock has to let the same thread enter twice.
    TFuelLockGuard guard;
    if (TPumpAutomat* automat = SelectedAutomat())
        for (int i = 0; i < automat->Turnover.Count(); ++i) lines.push_back(*automat->Turnover.Get(i));
    return true;
}

void TFormPumpUtils::SelectFuelFilter(int index) {
    if (index < 0 || index > kFuelButtons) return;
    // The old button is reset before the new one is coloured, so choosing the same button again
    // leaves it yellow. A negative fuelFilter_ means that there is no button to reset.
    if (fuelFilter_ >= 0) fuelButtons_[static_cast<size_t>(fuelFilter_)]->SetColor(kFilterNormal);
    fuelButtons_[static_cast<size_t>(index)]->SetColor(clYellow);
    fuelFilter_ = index;
    ClearTurnover();
}

void TFormPumpUtils::ClearTurnover() {
    for (auto& row : turnover_)
        for (QLabel* cell : row) cell->hide();
    const QString zero = Ui(TQuantity().ToString());
    // Rows are packed, as r advances for shown pay types alone: if the mask shows types 0 and 2,
    // they take rows 0 and 1. ShowAutomatTurnover counts its rows the same way, and the two have
    // to stay in step.
    int r = 0;
    for (int p = 0; p < kAutomatPayTypes && r < kTurnoverRows; ++p) {
        if (!PayTypeShown(host_.automatMask, p)) continue;
        auto& row = turnover_[static_cast<size_t>(r)];
        row[0]->setText(Ui(AutomatPayTypeName(p)));
        row[1]->setText(zero);
        row[2]->setText(zero);
        for (QLabel* cell : row) cell->show();
        ++r;
    }
}

void TFormPumpUtils::ShowAutomatTurnover() {
    TTurnoverLines sums;
    ClearTurnover();
    if (!SelectedAutomat()) return;
    BeginOperation("Aut. apgr.");
    // The tank numbers are collected first so that the lock is not held through the requests,
    // which may each wait up to AnswerWaitMs.
    std::vector<int32_t> tanks;
    {
        TFuelLockGuard guard;
        // Filter 0 gives null and means all fuels; filter 2 means Fuels().Get(1).
        const TFuel* filter = fuelFilter_ > 0 && fuelFilter_ <= model_.Fuels().Count() ? model_.Fuels().Get(fuelFilter_ - 1)
                                                                                       : nullptr;
        for (int i = 0; i < model_.Tanks().Count(); ++i) {
            TTank& tank = *model_.Tanks().Get(i);
            // A tank without a fuel is asked only for all fuels.
            if (filter && tank.FuelNumber() != filter->Number()) continue;
            tanks.push_back(tank.Number());
        }
    }
    bool answered = false;
    for (int32_t tank : tanks) {
        TTurnoverLines lines;
        // A tank that gives no answer is left out of the sums, and one answering tank is enough
        // for "Ok". With no tank to ask, the result is "Err".
        if (!AskTurnover(tank, lines)) continue;
        answered = true;
        MergeTurnover(sums, lines);
    }
    int r = 0;
    for (int p = 0; p < kAutomatPayTypes; ++p) {
        if (!PayTypeShown(host_.automatMask, p)) continue;
        const TFuelTurnoverItem* line = FindPayType(sums, p);
        if (line && r < 4) {
            auto& row = turnover_[static_cast<size_t>(r)];
            row[0]->setText(Ui(AutomatPayTypeName(p)));
            row[1]->setText(Ui(line->quantity.ToString()));
            row[2]->setText(Ui(line->sum.ToString()));
        }
        // Counted even when the type has no line, so its row keeps the zeros from ClearTurnover
        // and the later types do not slide up.
        ++r;
    }
    if (answered)
        ShowAnswer("Ok", "lime");
    else
        ShowAnswer("Err", "red");
}

void TFormPumpUtils::PrintAutomatReport() {
    TPumpAutomat* automat = SelectedAutomat();
    // OnKey catches this and shows it to the operator.
    if (!automat) throw std::runtime_error("no automat");
    std::string name;
    // Numbers and names are copied under the lock, because the loop below waits for the automat
    // and can neither hold the lock that long nor lean on references into the model's list.
    std::vector<std::pair<int32_t, std::string>> fuels;
    {
        TFuelLockGuard guard;
        name = automat->Name;
        for (int i = 0; i < model_.Fuels().Count(); ++i)
            fuels.emplace_back(model_.Fuels().Get(i)->Number(), model_.Fuels().Get(i)->Name());
    }
    TAutomatReport report(name, host_.automatMask);
    for (const auto& [number, fuelName] : fuels) {
        ClearTurnover();
        BeginOperation("Aut. apgr.");
        std::vector<int32_t> tanks;
        {
            TFuelLockGuard guard;
            for (int i = 0; i < model_.Tanks().Count(); ++i)
                if (model_.Tanks().Get(i)->FuelNumber() == number) tanks.push_back(model_.Tanks().Get(i)->Number());
        }
        TTurnoverLines fuelLines;
        for (int32_t tank : tanks) {
            TTurnoverLines lines;
            // A tank without an answer is skipped and the report goes on, so a fuel's figures come
            // from the tanks that did answer. The answer field shows the result of the latest
            // tank.
            if (!AskTurnover(tank, lines)) {
                ShowAnswer("Err", "red");
                continue;
            }
            ShowAnswer("Ok", "lime");
            MergeTurnover(fuelLines, lines);
        }
        // A fuel with no tanks or no answers is still handed to the report, with empty lines.
        report.AddFuel(fuelName, fuelLines);
    }
    // Printing starts after the last tank has been asked, so the waits do not fall in the middle
    // of a printout.
    FiscalDevice().PrintNonFiscal(report.Finish());
}

void TFormPumpUtils::SetAutomatClock() {
    if (!SelectedAutomat()) return;
    BeginOperation("Laiks");
    const platform::TDateTime now = platform::Now();
    const bool ok = RunAutomatCommand([now](TPumpAutomatCommand& slot, std::function<void(void*, uint8_t)> done) {
        return slot.SetClock(now, std::move(done));
    });
    ShowAnswer(ok ? "Ok" : "Err", ok ? "lime" : "red");
}

// Changes the label and not the automat: "0830" becomes "08:30:00", which SendWorkTime later reads
// back. Text that fails IsValidHHMM gets a beep and leaves the old time standing.
void TFormPumpUtils::EnterWorkTime(bool start, const std::string& text) {
    if (!IsValidHHMM(text)) {
        SignalBeep(BeepInfo);
        return;
    }
    (start ? workStart_ : workEnd_)->setText(Ui(text.substr(0, 2) + ":" + text.substr(2, 2) + ":00"));
}

void TFormPumpUtils::SendWorkTime() {
    if (!SelectedAutomat()) return;
    BeginOperation("Darb. laiks");
    // The labels are the storage for the entered times. BuildAutomatPage starts them at
    // "00:00:00", so there is a time to parse even before anything has been entered.
    const platform::TDateTime start = TimeFromHHMMSS(Cp(workStart_->text()));
    const platform::TDateTime end = TimeFromHHMMSS(Cp(workEnd_->text()));
    const bool ok = RunAutomatCommand([start, end](TPumpAutomatCommand& slot, std::function<void(void*, uint8_t)> done) {
        return slot.SetWorkTime(start, end, std::move(done));
    });
    ShowAnswer(ok ? "Ok" : "Err", ok ? "lime" : "red");
}

void TFormPumpUtils::ReadWorkTime() {
    if (!SelectedAutomat()) return;
    BeginOperation("Darb. laiks");
    const bool ok = RunAutomatCommand([](TPumpAutomatCommand& slot, std::function<void(void*, uint8_t)> done) {
        return slot.GetWorkTime(std::move(done));
    });
    if (ok) {
        // Once the command is answered, the times are taken from the automat's WorkStart and
        // WorkEnd, both under one guard so that they belong together. On failure the labels keep
        // what they showed, including times entered but not yet sent.
        platform::TDateTime start = 0, end = 0;
        {
            TFuelLockGuard guard;
            TPumpAutomat* automat = SelectedAutomat();
            start = automat->WorkStart;
            end = automat->WorkEnd;
        }
        workStart_->setText(Ui(platform::FormatDateTime("hh:nn:ss", start)));
        workEnd_->setText(Ui(platform::FormatDateTime("hh:nn:ss", end)));
    }
    ShowAnswer(ok ? "Ok" : "Err", ok ? "lime" : "red");
}

void TFormPumpUtils::CloseScreen(bool ok) {
    // Stopped first, so that no further tick runs RefreshStates once the dialog is finished.
    timer_->stop();
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

void TFormPumpUtils::OnKey(int command, const std::string& text) {
    (void)text;
    // An action's error (no automat, a refused print, turnover sums past the
    // amounts' range) is shown; the screen stays.
    try {
        RunKey(command);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormPumpUtils::RunKey(int command) {
    switch (command) {
    case 42: CloseScreen(false); break;
    case 173: CloseScreen(true); break;
    case 176:
        // One key serves both pages, and automatMode_, set by the latest strip selection, tells
        // which reading is meant.
        if (automatMode_)
            ShowAutomatTurnover();
        else
            ReadPumpTotals();
        break;
    // This command and the next two act on the strip's selected pump and return without a message
    // if there is none.
    case 178: SendPumpPrices(); break;
    case 179: SetPumpBlocked(true); break;
    case 180: SetPumpBlocked(false); break;
    case 221: PrintAutomatReport(); break;
    case 106: strip_->SelectNext(); break;
    case 107: strip_->SelectPrevious(); break;
    default: break;
    }
}

std::string TFormPumpUtils::OperationText() const { return Cp(textOperation_->text()); }
std::string TFormPumpUtils::AnswerText() const { return Cp(textState_->text()); }
// isVisibleTo(this) tells whether the page would show with the dialog open, so the answer also
// holds before the dialog is shown, when isVisible would give false.
bool TFormPumpUtils::PumpPageShown() const { return pumpPage_->isVisibleTo(this); }
bool TFormPumpUtils::AutomatPageShown() const { return automatPage_->isVisibleTo(this); }
bool TFormPumpUtils::BlockLabelShown() const { return textBlock_->isVisibleTo(pumpPage_); }

int TFormPumpUtils::NozzleRowsShown() const {
    int n = 0;
    // Adds 1 for a visible row. Column 0 speaks for the whole row, as ShowNozzles shows and hides
    // the four cells together.
    for (const auto& row : nozzles_) n += row[0]->isVisibleTo(pumpPage_);
    return n;
}

// Row and column are not checked here: 0 to kNozzleRows - 1 and 0 to 3 are valid. A hidden row
// returns the text it last held, so NozzleRowsShown tells which rows count.
std::string TFormPumpUtils::NozzleText(int row, int column) const {
    return Cp(nozzles_[static_cast<size_t>(row)][static_cast<size_t>(column)]->text());
}

// Asks about the row within its page, so a row can count as shown while the automat page is
// hidden. The row must lie within 0 to kTurnoverRows - 1.
bool TFormPumpUtils::TurnoverRowShown(int row) const {
    return turnover_[static_cast<size_t>(row)][0]->isVisibleTo(automatPage_);
}

std::string TFormPumpUtils::TurnoverText(int row, int column) const {
    return Cp(turnover_[static_cast<size_t>(row)][static_cast<size_t>(column)]->text());
}

// Index 0 is the button for all fuels; 1 to kFuelButtons are the fuels in the model's order.
std::string TFormPumpUtils::FuelButtonCaption(int index) const { return fuelButtons_[static_cast<size_t>(index)]->Caption(); }
bool TFormPumpUtils::FuelButtonShown(int index) const {
    return fuelButtons_[static_cast<size_t>(index)]->isVisibleTo(automatPage_);
}
std::string TFormPumpUtils::WorkTimeText(bool start) const { return Cp((start ? workStart_ : workEnd_)->text()); }
std::string TFormPumpUtils::AutomatNameText() const { return Cp(automatName_->text()); }
