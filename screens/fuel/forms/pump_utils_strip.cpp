/*
 * Builds a row of pump and automat buttons and draws the regimes and states it is told. The
 * constructor creates the widgets once from the model's lists; later SetPumpRegime stores a regime
 * in the button's Place and ShowPump combines it with the pump's fillings, read under the fuel
 * lock, to choose the picture. Selecting a pump repaints the whole pump row before OnSelect is
 * called. The pump and the automat selections are separate indexes, so choosing one leaves the
 * other as it was.
 */
#include "screens/fuel/forms/pump_utils_strip.h"

#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include "screens/fuel/forms/frame_automat.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "screens/fuel/pump_strip.h"

namespace {

// The colour a button paints where its picture file is missing.
const char* StateColour(int regime) {
    // Regimes 0 and 5 both fall to the grey default.
    switch (regime) {
    case 1: return "#ffff00";
    case 2: return "#00c000";
    case 3: return "#4080ff";
    case 4: return "#ff2020";
    default: return "#a0a0a0";
    }
}

// Picture of a pump regime as the main strip chooses it.
int PumpPictureOf(int regime, bool selected, bool unpaid, bool ordered) {
    // Unpaid fillings win over an order, and only in regime 0: a selected pump with both gives 12,
    // not 14. In regime 1 only the order counts. Regime 5 gives picture 0 even when selected.
    switch (regime) {
    case 0:
        if (unpaid) return selected ? 12 : 11;
        if (ordered) return selected ? 14 : 13;
        return selected ? 6 : 0;
    case 1:
        if (ordered) return selected ? 16 : 15;
        return selected ? 7 : 1;
    case 2: return selected ? 8 : 2;
    case 3: return selected ? 9 : 3;
    case 4: return selected ? 10 : 4;
    default: return 0;
    }
}

void Paint(QToolButton* button, const std::string& file, const char* colour, bool selected) {
    QPixmap pixmap;
    if (!file.empty() && pixmap.load(QString::fromStdString(file))) {
        button->setIcon(pixmap);
        button->setIconSize(QSize(TPumpUtilsStrip::kSlotWidth - 8, 56));
    } else {
        // Without this the previous picture would stay on top of the state's colour.
        button->setIcon(QIcon());
    }
    button->setStyleSheet(QString("QToolButton { background: %1; border: %2; font-size: 16pt; }")
                              .arg(colour, selected ? "3px solid black" : "1px solid gray"));
}

}  // namespace

TPumpUtilsStrip::TPumpUtilsStrip(QWidget* parent, TFuelSubsystem& model) : model_(model) {
    base_ = new QWidget(parent);
    base_->setFixedHeight(kHeight);
    base_->setMinimumWidth(1000);
    int pumps = 0, automats = 0;
    {
        // The guard covers only the counting; the counts then fix how many buttons the strip has
        // for its whole life.
        FuelSubsystem::TFuelLockGuard guard;
        pumps = std::min(model_.Pumps().Count(), 16);
        automats = std::min(model_.Automats().Count(), kPlaces);
    }
    // The pumps centred as on the main strip, the automats right after them.
    const int left = (1037 - kSlotWidth * pumps) / 2;
    // With 4 pumps left is (1037 - 244) / 2 = 396, so the pumps start at 396, 457, 518 and 579 and
    // the first automat at 640.
    for (int i = 0; i < pumps; ++i) {
        auto* button = new QToolButton(base_);
        button->setGeometry(left + kSlotWidth * i, 0, kSlotWidth, kHeight);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        {
            FuelSubsystem::TFuelLockGuard guard;
            button->setText(QString::number(model_.Pumps().Get(i)->Number()));
        }
        // The click handler uses the strip itself while base_ belongs to its Qt parent, so the
        // strip must live as long as its buttons can be touched.
        QObject::connect(button, &QToolButton::clicked, base_, [this, i] { SelectPump(i); });
        Place place;
        place.button = button;
        pumps_.push_back(place);
    }
    for (int j = 0; j < automats; ++j) {
        int number = 0;
        {
            FuelSubsystem::TFuelLockGuard guard;
            number = model_.Automats().Get(j)->Number();
        }
        auto* frame = new TFrameAutomat(base_, number);
        frame->move(left + kSlotWidth * (pumps + j), 0);
        frame->OnClick = [this, j] { SelectAutomat(j); };
        automats_.push_back(frame);
    }
    // No regime has arrived yet, so each pump is first drawn as regime 4, the first one with the
    // selected border.
    for (int i = 0; i < PumpCount(); ++i) ShowPump(i, true);
    for (int j = 0; j < AutomatCount(); ++j) SetAutomatState(j, 4, false);
}

TPumpUtilsStrip::~TPumpUtilsStrip() = default;

void TPumpUtilsStrip::ShowPump(int index, bool force) {
    Place& place = pumps_[static_cast<size_t>(index)];
    bool unpaid = false, ordered = false;
    {
        FuelSubsystem::TFuelLockGuard guard;
        // The model's list may be shorter than the row of buttons; such a button is drawn without
        // unpaid fillings or orders.
        if (index < model_.Pumps().Count()) {
            FuelSubsystem::TPump& pump = *model_.Pumps().Get(index);
            unpaid = pump.Fillings().UsedCount() > 0;
            ordered = pump.Fillings().HasCurrentOrder() || pump.Fillings().HasAutomatOrder();
        }
    }
    const int regime = place.regime < 0 ? 4 : place.regime;
    const std::string file = StatusPictureFile(PumpPictureOf(regime, index == selectedPump_, unpaid, ordered));
    // Equal file names do not mean an equal look: pictures 11 and 12 share one file and differ
    // only in the border, so a change of selection needs force.
    if (!force && file == place.picture) return;
    place.picture = file;
    Paint(place.button, file, StateColour(regime), index == selectedPump_);
}

void TPumpUtilsStrip::SetPumpRegime(int index, int regime, bool force) {
    if (index < 0 || index >= PumpCount() || regime < 0 || regime > 5) return;
    Place& place = pumps_[static_cast<size_t>(index)];
    // An unchanged regime is not redrawn, so new unpaid fillings or orders alone become visible
    // only with force or at the next selection.
    if (!force && place.regime == regime) return;
    place.regime = regime;
    ShowPump(index, true);
}

void TPumpUtilsStrip::SetAutomatState(int index, int state, bool error) {
    if (index < 0 || index >= AutomatCount()) return;
    automats_[static_cast<size_t>(index)]->SetState(state, error ? 1 : 0);
}

void TPumpUtilsStrip::SelectPump(int index) {
    if (index < 0 || index >= PumpCount()) return;
    selectedPump_ = index;
    // All pumps are repainted, which also takes the border off the one selected before. Touching
    // the selected pump again still calls OnSelect.
    for (int i = 0; i < PumpCount(); ++i) ShowPump(i, true);
    if (OnSelect) OnSelect(false);
}

void TPumpUtilsStrip::SelectAutomat(int index) {
    if (index < 0 || index >= AutomatCount()) return;
    // The old automat is switched off first, so touching the selected one again leaves it
    // selected. The index check above has already proved that there is at least one automat.
    automats_[static_cast<size_t>(selectedAutomat_)]->SetSelected(false);
    selectedAutomat_ = index;
    automats_[static_cast<size_t>(index)]->SetSelected(true);
    if (OnSelect) OnSelect(true);
}

void TPumpUtilsStrip::SelectNext() {
    if (selectedPump_ + 1 < PumpCount()) SelectPump(selectedPump_ + 1);
}

void TPumpUtilsStrip::SelectPrevious() {
    if (selectedPump_ > 0) SelectPump(selectedPump_ - 1);
}

std::string TPumpUtilsStrip::PumpPicture(int index) const {
    return index >= 0 && index < PumpCount() ? pumps_[static_cast<size_t>(index)].picture : std::string();
}

std::string TPumpUtilsStrip::AutomatPicture(int index) const {
    return index >= 0 && index < AutomatCount() ? automats_[static_cast<size_t>(index)]->PictureFile() : std::string();
}

bool TPumpUtilsStrip::AutomatErrorShown(int index) const {
    return index >= 0 && index < AutomatCount() && automats_[static_cast<size_t>(index)]->ErrorShown();
}
