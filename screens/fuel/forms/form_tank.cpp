/*
 * Shows the stock of the model's tanks, up to ten, in a grid of panels, with one selected tank in
 * detail, and changes stock or block state on a key. Keys enter through OnKey, which turns an
 * exception into a message. A refill or write-off checks its bound, asks the operator and ends in
 * ChangeStock, which goes to the device first, then stores a record, then redraws. selected_ and
 * visible_ tie the parts together: RefreshPanels sets the number of panels shown, and SelectTank
 * accepts a position only below that number, so the panels are refreshed before a tank is
 * selected.
 */
#include "screens/fuel/forms/form_tank.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "devices/fiscal/fiscal.h"
#include "fuel/model/fuel_fiscal.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/guid.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/screen_fit.h"

namespace {

constexpr int kRegimDigitSmall = 61;
// This number and the one above are layout numbers for the two keyboards; the next one is the type
// written to the head of a tank record.
constexpr int kRegimFormTank = 47;
constexpr int kTankRecord = 19;
// The level bar: 2.73 px a percent, the fill from 40 px, the marker's base 41 px.
constexpr double kPixelsPerPercent = 2.73;
// The marker's base is one pixel right of the fill's left edge, so a minimum of 0 puts the marker
// at 41 while the fill begins at 40.
constexpr int kFillLeft = 40;
constexpr int kMarkerBase = 41;

// Model texts are in code page 1257 and Qt wants Unicode, so they pass through here before they
// reach a label.
QString Text(const std::string& s) { return QString::fromStdString(platform::Cp1257ToUtf8(s)); }

// Up to 15 significant digits without trailing zeros: 5000.0 shows as "5000" and 0.5 as "0.5".
QString General(double x) { return QString::number(x, 'g', 15); }

}  // namespace

// Creates the widgets once, with the value labels still empty; Activate fills them at each
// showing. Without layouts no keyboards are made, and commands can then come only through direct
// calls of OnKey.
TFormTank::TFormTank(TFuelSubsystem& model, TRegimLayoutSource* layouts, QWidget* owner)
    : QDialog(owner), model_(model) {
    setWindowTitle("Stacijas konfig.");
    auto* grid = new QGridLayout;
    for (int i = 0; i < kPanels; ++i) {
        Panel& p = panels_[static_cast<size_t>(i)];
        p.box = new QGroupBox(this);
        auto* box = new QVBoxLayout(p.box);
        auto* number = new QLabel(QString::number(i + 1), p.box);
        p.fuel = new QLabel(p.box);
        p.quantity = new QLabel(p.box);
        p.blocked = new QLabel("Noblokets.", p.box);
        p.blocked->setStyleSheet("color: red;");
        p.blocked->hide();
        box->addWidget(number);
        box->addWidget(p.fuel);
        box->addWidget(p.quantity);
        box->addWidget(p.blocked);
        p.box->hide();
        // Five panels to a row: index 7 goes to row 1, column 2.
        grid->addWidget(p.box, i / 5, i % 5);
    }

    total_ = new QGroupBox(this);
    auto* details = new QGridLayout(total_);
    // Puts a caption in column 0 and an empty value label beside it, and returns the value label
    // so that it can be filled later.
    auto label = [&](const char* caption, int row) {
        details->addWidget(new QLabel(caption, total_), row, 0);
        auto* value = new QLabel(total_);
        details->addWidget(value, row, 1);
        return value;
    };
    tankName_ = label("Tilpums", 0);
    fuelName_ = label("Degviela", 1);
    min_ = label("Min.", 2);
    max_ = label("Maks.", 3);
    refilled_ = label("Papildišana", 4);
    rest_ = label("Atlikums", 5);
    blocked_ = new QLabel("Tilpums nobl.", total_);
    blocked_->setStyleSheet("color: red;");
    blocked_->hide();
    details->addWidget(blocked_, 6, 0, 1, 2);
    bar_ = new QFrame(total_);
    bar_->setFixedHeight(24);
    // A full tank fills 273 px from pixel 40, that is up to 313, so a width of 320 leaves room for
    // the whole scale.
    bar_->setMinimumWidth(kFillLeft + 280);
    bar_->setStyleSheet("background: aqua;");
    fill_ = new QFrame(bar_);
    fill_->setStyleSheet("background: lime;");
    fill_->setGeometry(kFillLeft, 0, 0, 24);
    marker_ = new QFrame(bar_);
    marker_->setStyleSheet("background: red;");
    marker_->setGeometry(kMarkerBase, 0, 1, 24);
    percent_ = new QLabel("0%", total_);
    details->addWidget(bar_, 7, 0);
    details->addWidget(percent_, 7, 1);

    display_ = new QLineEdit(this);
    display_->setStyleSheet("background: black; color: lime;");
    auto* digitPanel = new QWidget(this);
    auto* funcPanel = new QWidget(this);
    auto* keys = new QHBoxLayout;
    keys->addWidget(digitPanel, 1);
    keys->addWidget(funcPanel, 1);

    auto* top = new QHBoxLayout;
    top->addLayout(grid, 3);
    top->addWidget(total_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 2);
    layout->addWidget(display_);
    layout->addLayout(keys, 1);

    if (layouts) {
        auto callback = [this](int command, const std::string& text) { OnKey(command, text); };
        digitKeyboard_ = std::make_unique<TFuncKeyboard>(digitPanel, display_, callback, true, layouts);
        funcKeyboard_ = std::make_unique<TFuncKeyboard>(funcPanel, display_, callback, true, layouts);
        digitKeyboard_->SwitchLayout(kRegimDigitSmall);
        funcKeyboard_->SwitchLayout(kRegimFormTank);
    }
    // The timer runs from construction, once a second, whether or not the screen is shown; Blink
    // therefore must not depend on real visibility.
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { Blink(); });
    timer_->start();
    // The whole screen, whatever its size, placed by the program itself.
    KeepMaximised(*this);
}

TFormTank::~TFormTank() = default;

// The contents are refreshed before the base class handles the event, so a screen shown again
// starts from the model's present values.
void TFormTank::showEvent(QShowEvent* event) {
    Activate();
    QDialog::showEvent(event);
}

// The order matters: SelectTank checks the position against visible_, which RefreshPanels has just
// counted. The selection of the last showing is kept.
void TFormTank::Activate() {
    RefreshPanels();
    SelectTank(selected_);
}

// Hides the ten panels first, so that a panel whose tank has gone from the list does not stay on
// the screen. Tanks after the tenth get no panel and cannot be selected.
void TFormTank::RefreshPanels() {
    for (Panel& p : panels_) p.box->hide();
    const FuelSubsystem::TTanksList& tanks = model_.Tanks();
    visible_ = 0;
    for (int i = 0; i < tanks.Count() && i < kPanels; ++i) {
        FillTankPanel(i);
        panels_[static_cast<size_t>(i)].box->show();
        ++visible_;
    }
}

// The index must be below both the tank count and kPanels. A tank without a fuel gets an empty
// fuel text. The red block label is left alone here, because Blink alone drives it.
void TFormTank::FillTankPanel(int i) {
    FuelSubsystem::TTank& tank = *model_.Tanks().Get(i);
    Panel& p = panels_[static_cast<size_t>(i)];
    p.box->setTitle(Text(tank.Name()));
    const FuelSubsystem::TFuel* fuel = tank.GetFuel();
    p.fuel->setText(fuel ? Text(fuel->Name()) : QString());
    p.quantity->setText(Text(tank.GetRest().ToString()));
}

// A position outside the shown panels is ignored, so moving back from the first tank or on from
// the last one changes nothing, and with no tanks the details stay as they are.
void TFormTank::SelectTank(int position) {
    if (position < 0 || position >= visible_) return;
    // The old panel loses its highlight before selected_ is overwritten; afterwards its index
    // would be lost and two panels would look selected.
    panels_[static_cast<size_t>(selected_)].box->setStyleSheet("");
    selected_ = position;
    FuelSubsystem::TTank& tank = *model_.Tanks().Get(position);
    const FuelSubsystem::TFuel* fuel = tank.GetFuel();
    total_->setTitle(QString::number(position + 1));
    tankName_->setText(Text(tank.Name()));
    fuelName_->setText(fuel ? Text(fuel->Name()) : QString());
    min_->setText(General(tank.Minimum()));
    max_->setText(General(tank.Maximum()));
    blocked_->setVisible(tank.IsBlocked());
    const TQuantity rest = tank.GetRest();
    rest_->setText(Text(rest.ToString()));
    refilled_->setText(Text(tank.GetRefilled().ToString()));
    // The bar works in whole units: a stock of 999.9 is drawn as 999, while the label above it
    // shows the stock in full.
    DrawLevelBar(static_cast<int>(std::trunc(tank.Minimum())), static_cast<int>(std::trunc(tank.Maximum())),
                 static_cast<int>(std::trunc(static_cast<double>(rest.AsFloat()))));
    Panel& p = panels_[static_cast<size_t>(position)];
    p.box->setStyleSheet("QGroupBox { background: silver; }");
    p.box->setFocus();
}

void TFormTank::DrawLevelBar(int minimum, int maximum, int stock) {
    // A tank without a maximum keeps its marker at the base.
    const int marker =
        maximum > 0 ? static_cast<int>(std::trunc(double(minimum) / maximum * 100 * kPixelsPerPercent + kMarkerBase))
                    : kMarkerBase;
    marker_->setGeometry(marker, 0, 1, bar_->height());
    // Returns early for an empty tank and for one without a maximum, which also keeps the
    // divisions below from dividing by zero.
    if (maximum <= 0 || stock <= 0) {
        fill_->setGeometry(kFillLeft, 0, 0, bar_->height());
        percent_->setText("0%");
        return;
    }
    const int width = static_cast<int>(std::trunc(double(stock) / maximum * 100 * kPixelsPerPercent));
    fill_->setGeometry(kFillLeft, 0, width, bar_->height());
    percent_->setText(QString::number(static_cast<int>(std::trunc(double(stock) / maximum * 100))) + "%");
}

int TFormTank::LevelWidth() const { return fill_->width(); }

// Looks a detail up by a fixed name and returns its text as UTF-8; an unknown name gives an empty
// string. The name must not be null, since a std::string is built from it.
std::string TFormTank::DetailText(const char* name) const {
    const QLabel* label = std::string(name) == "TankName"   ? tankName_
                          : std::string(name) == "FuelName" ? fuelName_
                          : std::string(name) == "Min"      ? min_
                          : std::string(name) == "Max"      ? max_
                          : std::string(name) == "Papild"   ? refilled_
                          : std::string(name) == "Atlikums" ? rest_
                          : std::string(name) == "Percent"  ? percent_
                                                            : nullptr;
    // The block label's text never changes, so its visibility decides the answer here.
    if (std::string(name) == "Blocked") return blocked_->isVisibleTo(this) ? "Tilpums nobl." : "";
    return label ? label->text().toStdString() : std::string();
}

bool TFormTank::BlockLabelShown(int panel) const {
    // Asks whether the label would show if its panel did, so the answer also holds while the
    // screen itself is hidden. The panel index must be 0 to 9.
    return panels_[static_cast<size_t>(panel)].blocked->isVisibleTo(panels_[static_cast<size_t>(panel)].box);
}

// Each step turns a blocked tank's label over: shown, hidden, shown. The label of an unblocked
// tank, or of a panel without a tank, is hidden at the next step, so unblocking needs no call from
// elsewhere.
void TFormTank::Blink() {
    const FuelSubsystem::TTanksList& tanks = model_.Tanks();
    for (int i = 0; i < kPanels; ++i) {
        QLabel* label = panels_[static_cast<size_t>(i)].blocked;
        // The count is tested first, so Get is not called for a panel beyond the list.
        const bool blocked = i < tanks.Count() && tanks.Get(i)->IsBlocked();
        label->setVisible(blocked && !label->isVisibleTo(label->parentWidget()));
    }
}

// Adds the typed quantity if stock plus quantity does not pass the maximum. With a maximum of
// 10000 and a stock of 9500, 500 is accepted and 600 is refused before the operator is asked.
void TFormTank::Refill(const std::string& text) {
    const double quantity = platform::StrToFloat(text);
    FuelSubsystem::TTank& tank = *model_.Tanks().Get(selected_);
    if (static_cast<double>(tank.GetRest().AsFloat()) + quantity > tank.Maximum()) {
        ShowInfo(MessageText("MaxTankQuanBounds"));
        return;
    }
    if (!AskYesNo("Papildit " + text + "?", BeepQuestion, platform::Utf8ToCp1257("Papildišana"))) return;
    ChangeStock(quantity);
}

// Takes the typed quantity off the stock if the remainder is not negative: from a stock of 300,
// 300 may be written off and 301 is refused.
void TFormTank::WriteOff(const std::string& text) {
    const double quantity = platform::StrToFloat(text);
    FuelSubsystem::TTank& tank = *model_.Tanks().Get(selected_);
    TQuantity remainder;
    remainder.FromFloat(static_cast<float>(tank.GetRest().AsFloat()) - static_cast<float>(quantity));
    // Against zero, not the minimum bound: the whole stock may be written off.
    if (remainder.value < 0) {
        ShowInfo(MessageText("MinTankQuanBounds"));
        return;
    }
    if (!AskYesNo(platform::Utf8ToCp1257("Noformēt ") + text + "?", BeepQuestion,
                  platform::Utf8ToCp1257("Norakstišana")))
        return;
    // ChangeStock takes a signed change, so a write-off passes the quantity with a minus.
    ChangeStock(-quantity);
}

// The common end of Refill and WriteOff; a positive quantity adds to the stock and a negative one
// takes from it. Bounds and the operator's consent are the callers' work.
void TFormTank::ChangeStock(double quantity) {
    FuelSubsystem::TTank& tank = *model_.Tanks().Get(selected_);
    TFuelFiscal* device = FuelSubsystem::GetFuelFiscal();
    // The exception leaves before anything is changed or stored, and OnKey shows its text.
    if (!device) throw std::runtime_error("no fuel device");
    // A refusal of the device leaves no record and no refresh.
    device->ChangeTankQuantity(tank.Number(), quantity);

    // The tank record: its own head of operation 19, never the cashier's receipt.
    TCheck record;
    TCheckHead& head = *record.head;
    head.type = kTankRecord;
    head.dateTime = platform::Now();
    head.number.value = FiscalDevice().GetNextCheckNumber();
    head.checkGuid = NewGuidText();
    const FuelSubsystem::TFuel* fuel = tank.GetFuel();
    // The tank record uses the head's customer fields for its own data: the code holds the fuel's
    // code and creditRest the signed quantity, so a write-off of 50 is stored as -50.
    head.customer.code = fuel ? fuel->Code() : std::string();
    head.customer.creditRest.FromFloat(static_cast<float>(quantity));
    record.StoreReceipt(true);

    // The tank's held values are dropped before the redraw, so that the panels and details show
    // the stock after the change.
    tank.Invalidate();
    RefreshPanels();
    SelectTank(selected_);
}

void TFormTank::SetBlocked(bool blocked) {
    FuelSubsystem::TTank& tank = *model_.Tanks().Get(selected_);
    if (blocked)
        tank.Block();
    else
        tank.Unblock();
    // Redraws the steady block label of the details at once; the panel's blinking label follows at
    // the next timer step.
    SelectTank(selected_);
    FillTankPanel(selected_);
}

void TFormTank::CloseScreen(bool ok) {
    // Re-read on next use; the main screen's tank bars see the change flag.
    model_.Tanks().InvalidateAll();
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

// Commands without a case are ignored. The catch stands around the whole switch, so a failed
// action ends in a message and does not throw into the keyboard that called it.
void TFormTank::OnKey(int command, const std::string& text) {
    try {
        switch (command) {
        case 42: CloseScreen(false); break;
        case 173: CloseScreen(true); break;
        case 106: SelectTank(selected_ - 1); break;
        case 107: SelectTank(selected_ + 1); break;
        case 181: SetBlocked(true); break;
        case 182: SetBlocked(false); break;
        case 158: Refill(text); break;
        case 159: WriteOff(text); break;
        // The braces give the device variable its own scope; without them the jump to the default
        // case would cross its initialisation, which C++ forbids.
        case 1032: {
            TFuelFiscal* device = FuelSubsystem::GetFuelFiscal();
            if (!device) throw std::runtime_error("no fuel device");
            device->PrintTanks();
            break;
        }
        default: break;
        }
    } catch (const std::exception& e) {
        ShowInfo(e.what());
    }
}
