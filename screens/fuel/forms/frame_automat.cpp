/*
 * Draws the payment automats for a pump strip: a small clickable button per automat, and a side
 * panel with the details of one. The button holds the last state that had a picture and repaints
 * itself when the state or the selection changes. The panel is filled afresh by each effective
 * call of Show, which reads the model under the fuel lock and takes the picture's file name from
 * its caller. Both paint from files when they can be loaded; the button falls back to a colour,
 * the panel to an empty picture.
 */
#include "screens/fuel/forms/frame_automat.h"

#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

#include "base/catalogue/messages.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/text/text.h"

using namespace FuelSubsystem;

namespace {

// This helper and the next one are a pair: texts go from code page 1257 to Qt here and come back
// through Cp for the text getters.
QString Ui(const std::string& cp1257) { return QString::fromStdString(platform::Cp1257ToUtf8(cp1257)); }
std::string Cp(const QString& text) { return platform::Utf8ToCp1257(text.toStdString()); }

// Where a picture file is missing the frame paints its state's colour, as
// the pump buttons do.
const char* StateColour(int state) {
    // States 0 and 1 share a colour. The default also covers -1, the state of a button before its
    // first SetState.
    switch (state) {
    case 0: case 1: return "#a0a0a0";
    case 2: return "#ffff00";
    case 4: return "#ff2020";
    case 5: return "#4080ff";
    case 6: return "#c040c0";
    default: return "#404040";
    }
}

// Shows the file if it exists and loads, and otherwise the colour. The style is written whole in
// both branches, so a border or a background from an earlier call does not remain.
void ShowPicture(QLabel* image, const std::string& file, const char* colour, bool selected) {
    QPixmap pixmap;
    const QString name = QString::fromStdString(file);
    if (!file.empty() && QFile::exists(name) && pixmap.load(name)) {
        image->setPixmap(pixmap);
        image->setStyleSheet(selected ? "border: 3px solid black;" : "");
    } else {
        // An empty pixmap takes the old picture away; otherwise it would cover the background
        // colour.
        image->setPixmap(QPixmap());
        image->setStyleSheet(
            QString("background: %1; border: %2;").arg(colour, selected ? "3px solid black" : "1px solid gray"));
    }
}

}  // namespace

// State 4 gives "Images/Fuel/Automat4.jpg", state 3 an empty string. The path is relative, so it
// is resolved against the working directory of the process.
std::string AutomatPictureFile(int state) {
    switch (state) {
    case 0: case 1: case 2: case 4: case 5: case 6:
        return "Images/Fuel/Automat" + std::to_string(state) + ".jpg";
    default: return {};
    }
}

// Lays the button out by fixed pixels: the picture from 3 to 60, the number from 60 to 86 and the
// error mark from 86 to 105, the full height.
TFrameAutomat::TFrameAutomat(QWidget* owner, int number) : QWidget(owner) {
    setFixedSize(kWidth, kHeight);
    image_ = new QLabel(this);
    image_->setScaledContents(true);
    image_->setGeometry(3, 3, kWidth - 6, 57);
    label_ = new QLabel(QString("A%1").arg(number), this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet("font: bold 13pt;");
    label_->setGeometry(0, 60, kWidth, 26);
    // The number and the error mark let the mouse through, so a click on them reaches the frame's
    // own handler.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    error_ = new QLabel(QString::fromUtf8("Kļuda"), this);
    error_->setAlignment(Qt::AlignCenter);
    error_->setStyleSheet("color: red; font: bold 9pt;");
    error_->setGeometry(0, 86, kWidth, 19);
    error_->setAttribute(Qt::WA_TransparentForMouseEvents);
    error_->hide();
    Paint();
}

// A state without a picture changes neither picture nor colour, but the flag still counts: after
// state 4, a call with state 3 and flag 1 leaves the picture of 4 and shows the error mark.
void TFrameAutomat::SetState(int state, int flag) {
    const std::string file = AutomatPictureFile(state);
    if (!file.empty()) {
        picture_ = file;
        state_ = state;
        Paint();
    }
    error_->setVisible(flag != 0);
}

void TFrameAutomat::SetSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    Paint();
}

void TFrameAutomat::Paint() { ShowPicture(image_, picture_, StateColour(state_), selected_); }

// Relative to the frame, so the answer is right even while the strip is not on the screen.
bool TFrameAutomat::ErrorShown() const { return error_->isVisibleTo(this); }

void TFrameAutomat::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Counts as a click only when the button is released inside the frame, so the user can drag
    // out to cancel. OnClick may be unset.
    if (rect().contains(event->position().toPoint()) && OnClick) OnClick();
}

// Builds the panel with empty values and hidden error lines; Show fills them.
TAutomatFrameCurrent::TAutomatFrameCurrent(QWidget* owner, TFuelSubsystem& model) : QWidget(owner), model_(model) {
    number_ = new QLabel(this);
    number_->setStyleSheet("font: bold 36pt;");
    number_->setAlignment(Qt::AlignCenter);
    number_->setMinimumWidth(80);
    image_ = new QLabel(this);
    image_->setScaledContents(true);
    image_->setFixedSize(55, 57);
    auto value = [this](QWidget* parent) {
        auto* label = new QLabel(parent);
        label->setStyleSheet("background: black; color: lime;");
        label->setMinimumWidth(90);
        return label;
    };
    auto* automat = new QGroupBox("Automat:", this);
    auto* automatGrid = new QGridLayout(automat);
    textNumber_ = value(automat);
    automatGrid->addWidget(textNumber_, 0, 0);
    auto* order = new QGroupBox(QString::fromUtf8("PASŪT."), this);
    auto* orderGrid = new QGridLayout(order);
    textPumpNumber_ = value(order);
    nameOrder_ = value(order);
    price_ = value(order);
    orderGrid->addWidget(textPumpNumber_, 0, 0, 1, 2);
    orderGrid->addWidget(new QLabel("DEGV.", order), 1, 0);
    orderGrid->addWidget(nameOrder_, 1, 1);
    orderGrid->addWidget(new QLabel("Cena", order), 2, 0);
    orderGrid->addWidget(price_, 2, 1);
    auto* errors = new QGroupBox("ERRORS.", this);
    auto* errorBox = new QVBoxLayout(errors);
    // The loop variable is a reference to the pointer, so the new labels land in errors_ itself.
    for (QLabel*& e : errors_) {
        e = new QLabel(errors);
        e->setStyleSheet("color: red; font-weight: bold;");
        e->hide();
        errorBox->addWidget(e);
    }
    errorBox->addStretch(1);
    auto* grid = new QGridLayout(this);
    grid->addWidget(number_, 0, 0);
    grid->addWidget(image_, 0, 1);
    grid->addWidget(automat, 0, 2);
    grid->addWidget(order, 1, 0, 1, 3);
    grid->addWidget(errors, 2, 0, 1, 3);
    grid->setRowStretch(3, 1);
}

// Leaves the old contents in place when the panel is not visible or the index is outside the list;
// otherwise it replaces them all.
void TAutomatFrameCurrent::Show(bool visible, int automatIndex, const std::string& stripPicture) {
    if (!visible) return;
    // Held to the end of the method, because the automat, pump, tank and fuel objects read below
    // belong to the shared model.
    TFuelLockGuard guard;
    if (automatIndex < 0 || automatIndex >= model_.Automats().Count()) return;
    TPumpAutomat& automat = *model_.Automats().Get(automatIndex);
    number_->setText(QString::number(automat.Number()));
    textNumber_->setText(QString::number(automat.Number()));
    // Cleared first, since the lookups below may find nothing and would otherwise leave the values
    // of the automat shown before.
    textPumpNumber_->clear();
    nameOrder_->clear();
    price_->clear();
    picture_ = stripPicture;
    QPixmap pixmap;
    if (!stripPicture.empty() && QFile::exists(QString::fromStdString(stripPicture)) &&
        pixmap.load(QString::fromStdString(stripPicture)))
        image_->setPixmap(pixmap);
    else
        image_->setPixmap(QPixmap());
    // One copy of the status serves the whole fill, so the pump, the tank and the error bits come
    // from the same moment.
    const TPumpAutomatStatusSnapshot status = automat.Status.Snapshot();
    // An automat without a known pump or tank leaves those fields empty.
    if (TPump* pump = FindPumpByNumber(model_.Pumps(), status.pump)) {
        textPumpNumber_->setText(QString::number(pump->Number()));
        // The tank is looked up only once the pump is known, so fuel and price do not appear
        // without a pump number.
        if (TTank* tank = FindTankByNumber(model_.Tanks(), status.secondValue))
            if (const TFuel* fuel = tank->GetFuel()) {
                nameOrder_->setText(Ui(fuel->Name()));
                price_->setText(Ui(fuel->Price().ToString()));
            }
    }
    for (QLabel* e : errors_) e->hide();
    size_t next = 0;
    // Takes the set bits from the lowest up until the three labels are used. A stateValue of 0x25
    // has bits 0, 2 and 5 set and shows the messages AutomatError1, AutomatError3 and
    // AutomatError6; a further set bit would not be shown.
    for (int bit = 0; bit < 8 && next < errors_.size(); ++bit) {
        if (((status.stateValue >> bit) & 1) == 0) continue;
        errors_[next]->setText(Ui(MessageText("AutomatError" + std::to_string(bit + 1))));
        errors_[next]->show();
        ++next;
    }
}

std::string TAutomatFrameCurrent::NumberText() const { return Cp(textNumber_->text()); }
std::string TAutomatFrameCurrent::PumpText() const { return Cp(textPumpNumber_->text()); }
std::string TAutomatFrameCurrent::FuelText() const { return Cp(nameOrder_->text()); }
std::string TAutomatFrameCurrent::PriceText() const { return Cp(price_->text()); }

// Hidden labels keep their old text, so visibility decides which ones are returned.
std::vector<std::string> TAutomatFrameCurrent::Errors() const {
    std::vector<std::string> out;
    for (QLabel* e : errors_)
        if (e->isVisibleTo(this)) out.push_back(Cp(e->text()));
    return out;
}
