/*
 * Builds the fuel configuration dialog and routes its key commands to five frames kept in one
 * stack. The four keyboards share one callback into OnKey, which passes the command to RunKey and
 * shows any error it throws. RunKey puts a frame on top, or sends Add and Save to the frame
 * remembered in current_. The fuel, tank and pump frames work on one shared set of edit copies, so
 * a rebuild of the copies has to be followed by a refill of the frame in use.
 */
#include "screens/fuel/config/form_fuel_config.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "base/dialogs/dialogs.h"
#include "screens/fuel/forms/frame_fuel_automat.h"
#include "screens/fuel/forms/frame_fuel_service.h"
#include "fuel/model/fuel_subsystem.h"
#include "ui/keyboards/func_keyboard.h"

namespace {

constexpr int kRegimDigit = 18;
constexpr int kRegimCharKeys = 28;
constexpr int kRegimSide = 35;
constexpr int kRegimFuelConfig = 39;

}  // namespace

// The context is copied, but the objects it points to are not, so they must outlive the form. The
// model is dereferenced at once and may not be null; the layouts may be, and then no keyboard
// switches its layout.
TFormFuelConfig::TFormFuelConfig(const TFuelConfigContext& context, QWidget* owner)
    : QDialog(owner), context_(context) {
    setObjectName("FormFuelConfig");
    setWindowTitle("Degvielas konfigurācija");
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    TFuelSubsystem& model = *context_.model;

    display_ = new QLineEdit(this);
    display_->setReadOnly(true);
    display_->setStyleSheet("background: black; color: lime; font-size: 41px;");

    auto* side = new QWidget(this);
    side->setObjectName("Panel2");
    frames_ = new QStackedWidget(this);
    frames_->setObjectName("Panel3");
    auto* digits = new QWidget(this);
    digits->setObjectName("PanelDigitKeyboard");
    auto* funcs = new QWidget(this);
    funcs->setObjectName("PanelFuncKeyboard");
    auto* chars = new QWidget(this);
    chars->setObjectName("PanelCharKeyboard");

    ::BuildEditCopies(model, copies_);
    fuelFrame_ = new TFuelControlFuelFrame(model, copies_, display_, frames_);
    tankFrame_ = new TFuelControlTankFrame(model, copies_, display_, frames_);
    pumpFrame_ = new TFuelControlPumpFrame(model, copies_, display_, context_.rebuildStrip, frames_);
    serviceFrame_ = new TFuelControlServiceFrame(model, context_.goods, frames_);
    automatFrame_ = new TFuelControlAutomatFrame(model, context_.fiscal, context_.settingsPath, display_, frames_);
    for (QWidget* frame : std::initializer_list<QWidget*>{fuelFrame_, tankFrame_, pumpFrame_, serviceFrame_, automatFrame_})
        frames_->addWidget(frame);

    auto* left = new QVBoxLayout;
    left->addWidget(display_);
    left->addWidget(digits, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(left, 2);
    bottom->addWidget(chars, 5);
    bottom->addWidget(funcs, 2);
    auto* right = new QVBoxLayout;
    right->addWidget(frames_, 3);
    right->addLayout(bottom, 2);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(side);
    layout->addLayout(right, 1);
    side->setFixedWidth(150);

    // One callback serves all four keyboards, so a command does the same whichever panel its key
    // is on. The side keyboard gets no edit.
    auto callback = [this](int command, const std::string& text) { OnKey(command, text); };
    funcKeyboard_ = std::make_unique<TFuncKeyboard>(funcs, display_, callback, true, context_.layouts);
    digitKeyboard_ = std::make_unique<TFuncKeyboard>(digits, display_, callback, true, context_.layouts);
    charKeyboard_ = std::make_unique<TFuncKeyboard>(chars, display_, callback, true, context_.layouts);
    sideKeyboard_ = std::make_unique<TFuncKeyboard>(side, nullptr, callback, true, context_.layouts);
    if (context_.layouts) {
        funcKeyboard_->SwitchLayout(kRegimFuelConfig);
        digitKeyboard_->SwitchLayout(kRegimDigit);
        charKeyboard_->SwitchLayout(kRegimCharKeys);
        sideKeyboard_->SwitchLayout(kRegimSide);
    }
    resize(1024, 768);
    // The form opens as if the fuel key had been pressed, which places and fills the fuel frame
    // and sets current_. This has to come last, because RunKey uses the frames and the digit,
    // character and function keyboards.
    OnKey(1001, "");
}

TFormFuelConfig::~TFormFuelConfig() {
    // The keyboards go before the panels they fill.
    sideKeyboard_.reset();
    funcKeyboard_.reset();
    digitKeyboard_.reset();
    charKeyboard_.reset();
}

// The automat frame is not refilled here because it is not built on the copies. A refill also puts
// the selection back on the first row.
void TFormFuelConfig::BuildEditCopies() {
    ::BuildEditCopies(*context_.model, copies_);
    switch (current_) {
    case FrameFuels: fuelFrame_->Refill(); break;
    case FrameTanks: tankFrame_->Refill(); break;
    case FramePumps: pumpFrame_->Refill(); break;
    default: break;
    }
}

void TFormFuelConfig::changeEvent(QEvent* event) {
    // Every activation starts from the fuel model: edits not saved are dropped.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // The checks allow for an activation that arrives before the constructor has made the
        // keyboards; current_ is then still FrameNone, so the rebuild touches no frame.
        if (funcKeyboard_) funcKeyboard_->Arrange();
        if (charKeyboard_) charKeyboard_->Arrange();
        BuildEditCopies();
    }
    QDialog::changeEvent(event);
}

QWidget* TFormFuelConfig::ShownFrame() const { return frames_->currentWidget(); }

// RunKey gives the digit and character keyboards the same edit, so asking one of them answers for
// both.
QLineEdit* TFormFuelConfig::KeyboardEdit() const { return digitKeyboard_->Edit(); }

void TFormFuelConfig::Place(QWidget* frame) { frames_->setCurrentWidget(frame); }

// The keyboards' calls end here, so that an exception becomes a message instead of passing up
// through Qt's event handling.
void TFormFuelConfig::OnKey(int command, const std::string& text) {
    try {
        RunKey(command, text);
    } catch (const std::exception& e) {
        ShowInfo(e.what());
    }
}

void TFormFuelConfig::RunKey(int command, const std::string& text) {
    // The console has its own command line; every other frame reads the display.
    QLineEdit* edit = command == 1035 ? &serviceFrame_->Input() : display_;
    digitKeyboard_->SetEdit(edit);
    charKeyboard_->SetEdit(edit);
    switch (command) {
    case 1001:
        Place(fuelFrame_);
        if (context_.layouts) funcKeyboard_->SwitchLayout(kRegimFuelConfig);
        // Refill comes before current_ changes: if it throws, Add and Save stay with the frame
        // used before.
        fuelFrame_->Refill();
        current_ = FrameFuels;
        break;
    case 1002:
        Place(tankFrame_);
        if (context_.layouts) funcKeyboard_->SwitchLayout(kRegimFuelConfig);
        tankFrame_->Refill();
        current_ = FrameTanks;
        break;
    case 1003:
        Place(pumpFrame_);
        if (context_.layouts) funcKeyboard_->SwitchLayout(kRegimFuelConfig);
        pumpFrame_->Refill();
        current_ = FramePumps;
        break;
    case 207:
        Place(automatFrame_);
        current_ = FrameAutomats;
        automatFrame_->Fill();
        break;
    case 1035:
        Place(serviceFrame_);
        break;
    case 1010:
        if (text.empty()) {
            ShowInfo(" Vvidite nomer ");
            break;
        }
        // The frame parses the number itself. For fuels, tanks and pumps, a number below 1 throws
        // and is shown by OnKey.
        switch (current_) {
        case FrameFuels: fuelFrame_->AddFuel(text); break;
        case FrameTanks: tankFrame_->AddTank(text); break;
        case FramePumps: pumpFrame_->AddPump(text); break;
        case FrameAutomats: automatFrame_->AddAutomat(text); break;
        default: break;
        }
        break;
    case 1013:
        switch (current_) {
        case FrameFuels: fuelFrame_->SaveFuels(); break;
        case FrameTanks: tankFrame_->SaveTanks(); break;
        case FramePumps: pumpFrame_->SavePumps(); break;
        case FrameAutomats: automatFrame_->Save(); break;
        default: break;
        }
        break;
    // Neither closing key saves. Edits to fuels, tanks and pumps reach the model only through
    // 1013, while an item made with 1010 is in the model already.
    case 1012: reject(); break;
    case 173: accept(); break;
    default: break;
    }
}
