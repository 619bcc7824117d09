/*
 * Draws the main window's strip and keeps its selection and the flags of calling pumps. Create
 * makes the pump buttons, the automat frames and, in the two places after the last pump, GO and
 * STOP. SetPumpRegime brings in a pump's state, may move the selection to a calling pump, and
 * leaves the choice of picture to the button. Touches enter through Click and end in SelectPump,
 * which tells the host, or in GoPressed and StopPressed, which act on the selected pump and then
 * look for another call. Redraws take the selection from selected_, while previous_ remembers
 * whose text labels carry the selected look.
 */
#include "screens/fuel/pump_strip.h"
#include "screens/fuel/forms/frame_automat.h"

#include <QBoxLayout>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

#include <stdexcept>

#include "base/amounts/amounts.h"
#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "screens/fuel/strip/tank_bars.h"
#include "platform/text/text.h"

using FuelSubsystem::TPump;

namespace {

// The labels hold Unicode while the strip's texts are in code page 1257, so texts are converted on
// the way in and converted back by the readers such as FuelTextOf.
QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }
std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// The position is the picture number that SetRegime and PumpPictureOf return, so the order must
// not change. Files repeat: 9, 11 and 12 are the same picture, so a file name does not identify a
// state.
const char* const kPictures[17] = {
    "Images/Fuel/0_0_0.bmp",     "Images/Fuel/0_1_1.bmp",     "Images/Fuel/0_2_2.bmp", "Images/Fuel/0_0_2.bmp",
    "Images/Fuel/0_4_4.bmp",     "Images/Fuel/0_5_5.bmp",     "Images/Fuel/0_0_0_sel.bmp",
    "Images/Fuel/0_1_1_sel.bmp", "Images/Fuel/0_2_2_sel.bmp", "Images/Fuel/0_3_3.bmp", "Images/Fuel/0_4_4_sel.bmp",
    "Images/Fuel/0_3_3.bmp",     "Images/Fuel/0_3_3.bmp",     "Images/Fuel/0_7_7.bmp", "Images/Fuel/0_7_7_sel.bmp",
    "Images/Fuel/0_8_8.bmp",     "Images/Fuel/0_8_8_sel.bmp",
};

// Where a picture file is missing the button paints its state's colour.
const char* PictureColour(int picture) {
    // A state has the same colour whether selected or not; ShowPicture adds the border.
    switch (picture) {
    case 1: case 7: return "#ffff00";
    case 2: case 8: return "#00c000";
    case 3: case 9: case 11: case 12: return "#4080ff";
    case 4: case 10: return "#ff2020";
    case 13: case 14: case 15: case 16: return "#c040c0";
    default: return "#a0a0a0";
    }
}

const char* kUnselected = "background: #f0f0f0; color: black;";
const char* kSelected = "background: black; color: lime;";

}  // namespace

// A number outside 0 to 16 gives an empty name, which is also how the GO and STOP buttons, with
// picture -1, answer PictureOf.
const char* StatusPictureFile(int picture) { return picture >= 0 && picture < 17 ? kPictures[picture] : ""; }

TCallStatusTexts CallStatusTexts(uint8_t callStatus, bool hasPump, uint8_t pumpState, bool pumpBlocked,
                                 int32_t orderSource) {
    TCallStatusTexts t;
    // The call status is looked at when there is no pump, when the pump is not idle, or when the
    // status is 5. For an idle pump status 2 therefore gives two empty texts, which removes the
    // note, while in another state it gives "Tanks" and "Noblok.".
    if (!hasPump || pumpState != FuelSubsystem::PumpIdle || callStatus == 5) {
        switch (callStatus) {
        case 0: break;
        case 1: t = {Cp("Sūknis"), Cp("Noblok.")}; break;
        case 2: t = {Cp("Tanks"), Cp("Noblok.")}; break;
        case 3: t = {Cp("Degviela"), Cp("Noblok.")}; break;
        case 4: t = {Cp("Nav degviela"), ""}; break;
        case 5:
            // With order source 1 the note stays whatever it was, neither set nor cleared.
            if (hasPump && orderSource == 1)
                t.unchanged = true;
            else
                t = {Cp("Automata \n noblok."), ""};
            break;
        // An unknown status must not wipe a note that is already on the button.
        default: t.unchanged = true; break;
        }
        return t;
    }
    if (callStatus == 1 && pumpBlocked) t = {Cp("Sūknis"), Cp("Noblok.")};
    return t;
}

// One button of the strip: a pump, or the GO or STOP slot.
class TFramePetrol : public QFrame {
public:
    // The labels are made in stacking order: the number comes after the image and has a
    // transparent background, so it is seen on top of the status picture.
    TFramePetrol(QWidget* parent, TPumpStrip& strip, int place) : QFrame(parent), strip_(strip), place_(place) {
        setGeometry(0, 0, TPumpStrip::kSlotWidth, TPumpStrip::kSlotHeight);
        setStyleSheet("QFrame { background: #c0c0c0; }");
        image_ = new QLabel(this);
        image_->setGeometry(2, 2, 57, 50);
        image_->setScaledContents(true);
        number_ = new QLabel(this);
        number_->setGeometry(2, 2, 57, 24);
        number_->setAlignment(Qt::AlignCenter);
        number_->setStyleSheet("font: bold 19px; background: transparent;");
        fuel_ = new QLabel(this);
        fuel_->setGeometry(1, 55, 59, 24);
        quantity_ = new QLabel(this);
        quantity_->setGeometry(1, 80, 59, 24);
        for (QLabel* l : {fuel_, quantity_}) {
            l->setAlignment(Qt::AlignCenter);
            l->setStyleSheet(kUnselected);
        }
        // Each button gets this label, but ShowConfirm uses only those of GO and STOP.
        confirm_ = new QLabel(this);
        confirm_->setGeometry(2, 70, 57, 30);
        confirm_->setAlignment(Qt::AlignCenter);
        confirm_->setStyleSheet("color: white; background: transparent; font: bold 20px;");
        confirm_->hide();
    }

    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        strip_.Click(place_);
    }

    int Regime() const { return regime_; }
    int Picture() const { return picture_; }

    // Regimes 0..5 show a state picture, 6 and 7 the GO and STOP looks.
    void SetRegime(int regime, int selected, bool force, TPump* pump) {
        // Selection, unpaid fillings, orders and the note can change while the regime stays the
        // same, so callers pass force for those. shown_ lets the first call draw although regime_
        // already starts at 0.
        if (regime == regime_ && !force && shown_) return;
        const bool sel = selected == place_;
        switch (regime) {
        case 0: {
            // The pump is looked up by place because the pump argument is often null; that
            // argument only decides whether the note is updated.
            TPump* own = strip_.PumpAt(place_);
            // A host without this callback counts as having no unpaid fillings, and the order is
            // tested next.
            const bool unpaid = strip_.host_.hasUnpaidFillings && strip_.host_.hasUnpaidFillings(place_);
            if (unpaid)
                ShowPicture(sel ? 12 : 11);
            else if (own && (own->Fillings().HasCurrentOrder() || own->Fillings().HasAutomatOrder()))
                ShowPicture(sel ? 14 : 13);
            else
                ShowPicture(sel ? 6 : 0);
            break;
        }
        case 1: {
            TPump* own = strip_.PumpAt(place_);
            if (own && (own->Fillings().HasCurrentOrder() || own->Fillings().HasAutomatOrder()))
                ShowPicture(sel ? 16 : 15);
            else
                ShowPicture(sel ? 7 : 1);
            break;
        }
        case 2: ShowPicture(sel ? 8 : 2); break;
        case 3: ShowPicture(sel ? 9 : 3); break;
        case 4: ShowPicture(sel ? 10 : 4); break;
        // This regime has no selected picture; only the text labels then tell the selection.
        case 5: ShowPicture(0); break;
        case 6: ShowSlot("GO", "Images/Fuel/0_5_5.bmp", "#00a000"); break;
        case 7: ShowSlot("STOP", "Images/Fuel/0_6_6.bmp", "#d00000"); break;
        // The throw comes before regime_ is stored, so the button keeps its last valid regime.
        default: throw std::runtime_error(" Invalid payframe regim ");
        }
        if (pump) {
            // A blocked pump is passed as "no pump" with status 1, which gives the "Sūknis" note
            // whatever state the pump is in.
            if (pump->IsBlocked())
                SetNote(CallStatusTexts(1, false, 0, true, 0));
            else {
                const FuelSubsystem::TPumpStatusSnapshot s = pump->Status().Snapshot();
                SetNote(CallStatusTexts(s.callStatus, true, s.state, false, pump->OrderSource()));
            }
        }
        regime_ = regime;
        shown_ = true;
    }

    void SetNote(const TCallStatusTexts& t) {
        if (t.unchanged) return;
        // The two lines are kept as one string for comparing and for NoteOf, for example
        // "Tanks|Noblok.". The upper text decides: when it is empty the lower one is ignored.
        const std::string note = t.upper.empty() ? std::string() : t.upper + "|" + t.lower;
        if (note == note_ && (note.empty() || upper_)) return;
        note_ = note;
        if (t.upper.empty()) {
            // Deleting null pointers is harmless when there was no note. They must be reset
            // afterwards, because the next note creates its labels only when upper_ is null.
            delete upper_;
            delete lower_;
            upper_ = lower_ = nullptr;
            return;
        }
        // The labels are made only when a note is first needed. They take the heights 25 to 55 and
        // 60 to 90, over the picture and the texts, and need show() because Qt does not show a
        // child added to a parent that is already visible.
        if (!upper_) {
            upper_ = new QLabel(this);
            lower_ = new QLabel(this);
            int top = 25;
            for (QLabel* l : {upper_, lower_}) {
                l->setStyleSheet("background: yellow; color: red; font: 10pt;");
                l->setAlignment(Qt::AlignCenter);
                l->setGeometry(0, top, width(), 30);
                // The note covers much of the button, so a press on it has to pass through to the
                // frame, or the pump could not be touched there.
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
                l->show();
                top = 60;
            }
        }
        upper_->setText(Ui(t.upper));
        lower_->setText(Ui(t.lower));
    }

    void SetSelectedLook(bool on) {
        // The initial false matches the kUnselected style given in the constructor, so the first
        // switch to selected is not skipped.
        if (selectedLook_ == on) return;
        selectedLook_ = on;
        for (QLabel* l : {fuel_, quantity_}) l->setStyleSheet(on ? kSelected : kUnselected);
    }

    QLabel* number_;
    QLabel* fuel_;
    QLabel* quantity_;
    QLabel* confirm_;
    std::string note_;
    bool selectedLook_ = false;
    // Set when SetPumpRegime brings regime 1 and cleared by another regime, by GO or by STOP.
    // After GO or STOP the flag is down while regime_ stays 1 until the next SetPumpRegime.
    uint8_t calling_ = 0;
    // Starts set, so the fillings of each pump count as changed until somebody clears the mark.
    uint8_t fillingsChanged_ = 1;

private:
    void ShowPicture(int picture) {
        // A redraw of the same picture is the common case of the 50 ms
        // tick; the style sheet is only touched for a change.
        if (picture == picture_ && pictureShown_) return;
        pictureShown_ = true;
        picture_ = picture;
        QPixmap pixmap;
        if (QFile::exists(kPictures[picture]) && pixmap.load(kPictures[picture])) {
            image_->setPixmap(pixmap);
            // Clears the colour and border left from a picture whose file was missing.
            image_->setStyleSheet("");
        } else {
            image_->setPixmap(QPixmap());
            image_->setStyleSheet(QString("background: %1; border: %2;")
                                      .arg(PictureColour(picture))
                                      .arg(picture >= 6 && picture != 9 && picture != 11 ? "3px solid black"
                                                                                        : "1px solid gray"));
        }
        image_->show();
    }
    void ShowSlot(const char* caption, const char* file, const char* colour) {
        // No picture number stands for these two buttons, so PictureOf gives an empty string for
        // them.
        picture_ = -1;
        QPixmap pixmap;
        if (QFile::exists(file) && pixmap.load(file)) {
            image_->setPixmap(pixmap);
        } else {
            image_->setPixmap(QPixmap());
            image_->setText(caption);
            image_->setAlignment(Qt::AlignCenter);
            image_->setStyleSheet(QString("background: %1; color: white; font: bold 16px;").arg(colour));
        }
        // The image grows over the whole button, which is why the labels under it are hidden.
        image_->setGeometry(2, 2, 57, 101);
        number_->hide();
        fuel_->hide();
        quantity_->hide();
    }

    TPumpStrip& strip_;
    int place_;
    int regime_ = 0;
    int picture_ = 0;
    bool pictureShown_ = false;
    bool shown_ = false;
    QLabel* image_;
    QLabel* upper_ = nullptr;
    QLabel* lower_ = nullptr;
};

// ---------------------------------------------------------------------------

TPumpStrip::TPumpStrip(TFuelSubsystem& model, TPumpStripHost host) : model_(model), host_(std::move(host)) {}

// base_ owns the slots, buttons and frames as Qt children, so the raw pointers in the arrays need
// no deleting. base_ is itself a child of the main window, so the strip must be destroyed before
// that window, or base_ would be deleted twice.
TPumpStrip::~TPumpStrip() = default;

std::unique_ptr<TPumpStrip> TPumpStrip::Create(QWidget* mainWindow, TFuelSubsystem& model, TPumpStripHost host) {
    std::unique_ptr<TPumpStrip> strip(new TPumpStrip(model, std::move(host)));
    TPumpStrip& s = *strip;
    s.base_ = std::make_unique<QWidget>(mainWindow);
    s.base_->setObjectName("PumpStrip");
    s.base_->setFixedHeight(kSlotHeight);
    if (mainWindow) {
        // Only a box layout takes the strip in as its first row; with another layout base_ is just
        // a child of the window.
        if (auto* layout = qobject_cast<QBoxLayout*>(mainWindow->layout())) layout->insertWidget(0, s.base_.get());
        // The function and digit keyboards keep a fixed height under the
        // strip, so the side panel of the selected pump gets the room left;
        // each keyboard arranges its keys again as its panel is resized.
        for (const char* name : {"PanelKeyboardDigit", "PanelKeyboardFunction"})
            if (auto* panel = mainWindow->findChild<QWidget*>(name)) panel->setFixedHeight(kKeyboardHeight);
    }
    // Two of the 18 places are kept for GO and STOP: with 16 pumps they are places 16 and 17, the
    // last in buttons_. The count has to be set before the loops, since SlotX, GoPlace and PumpAt
    // rely on it.
    s.pumpCount_ = std::min(model.Pumps().Count(), kPlaces - 2);
    s.automatCount_ = std::min(model.Automats().Count(), kPlaces);
    for (int i = 0; i < s.pumpCount_; ++i) {
        auto* slot = new QWidget(s.base_.get());
        slot->setGeometry(s.SlotX(i), 0, kSlotWidth, kSlotHeight);
        auto* button = new TFramePetrol(slot, s, i);
        button->number_->setText(QString::number(model.Pumps().Get(i)->Number()));
        s.buttons_[i] = button;
        button->SetRegime(0, s.selected_, true, nullptr);
    }
    for (int j = 0; j < s.automatCount_; ++j) {
        auto* frame = new TFrameAutomat(s.base_.get(), model.Automats().Get(j)->Number());
        frame->move(s.AutomatX(j), 0);
        // The handler keeps the address of the heap object, which stays the same when the
        // unique_ptr is handed to the caller.
        TPumpStrip* strip = &s;
        frame->OnClick = [strip, j] { strip->SelectAutomat(j); };
        s.automats_[j] = frame;
    }
    for (int place : {s.GoPlace(), s.StopPlace()}) {
        auto* slot = new QWidget(s.base_.get());
        // Place numbers do not follow the screen: GO stands at the right end and STOP at the left,
        // although both come after the pumps.
        slot->setGeometry(place == s.GoPlace() ? 961 : 1, 0, kSlotWidth, kSlotHeight);
        auto* button = new TFramePetrol(slot, s, place);
        s.buttons_[place] = button;
        button->SetRegime(place == s.GoPlace() ? 6 : 7, 0, true, nullptr);
    }
    s.ShowSelected(s.selected_, true);
    s.InitTankBars();
    s.RefreshTankBars();
    s.base_->show();
    return strip;
}

int TPumpStrip::SlotX(int place) const {
    if (place == GoPlace()) return 961;
    if (place == StopPlace()) return 1;
    // With 3 pumps the first stands at (1037 - 183) / 2 = 427, the third at 549, and the first
    // automat follows at 610.
    return (1037 - kSlotWidth * pumpCount_) / 2 + kSlotWidth * place;
}

int TPumpStrip::AutomatX(int index) const { return SlotX(0) + kSlotWidth * (pumpCount_ + index); }

QWidget* TPumpStrip::Base() const { return base_.get(); }

TPump* TPumpStrip::PumpAt(int index) const {
    // The number of buttons is fixed in Create, while the model's list may be shorter later, so
    // both limits are checked and callers must expect null.
    if (index < 0 || index >= pumpCount_ || index >= model_.Pumps().Count()) return nullptr;
    return model_.Pumps().Get(index);
}

TFramePetrol* TPumpStrip::Button(int place) const {
    // Places after STOP hold null, so callers have to test the result even for a place below
    // kPlaces.
    return place >= 0 && place < kPlaces ? buttons_[place] : nullptr;
}

void TPumpStrip::ShowSelected(int place, bool on) {
    if (place < pumpCount_)
        if (TFramePetrol* b = Button(place)) b->SetSelectedLook(on);
}

void TPumpStrip::SetPumpRegime(int index, int regime, bool force) {
    TFramePetrol* button = Button(index);
    if (!button) return;
    if (regime == 1) {
        TFramePetrol* current = Button(selected_);
        // A call takes the selection only when the selected pump is not calling itself. With pump
        // 0 selected and quiet, a call from pump 3 selects 3; a later call from pump 5 only raises
        // its flag, and 3 stays selected until it is served. The host is not told of such a move.
        if (!(current && current->calling_) && index != selected_) {
            const int old = selected_;
            ShowSelected(old, false);
            ShowSelected(index, true);
            previous_ = index;
            selected_ = index;
            // selected_ already holds the new index here, so the old button is redrawn with its
            // unselected picture.
            if (TFramePetrol* o = Button(old)) o->SetRegime(o->Regime(), selected_, true, nullptr);
        }
        button->calling_ = 1;
    } else {
        button->calling_ = 0;
    }
    button->SetRegime(regime, selected_, force, nullptr);
}

void TPumpStrip::RefreshPump(int index, TPump* pump) {
    // Repeats the present regime with force to pick up new fillings and orders. A null pump leaves
    // the note as it is.
    if (TFramePetrol* b = Button(index)) b->SetRegime(b->Regime(), selected_, true, pump);
}

void TPumpStrip::SetFuelText(int index, const std::string& text) {
    if (TFramePetrol* b = Button(index))
        if (const QString t = Ui(text); b->fuel_->text() != t) b->fuel_->setText(t);
}

void TPumpStrip::SetQuantityText(int index, const std::string& text) {
    if (TFramePetrol* b = Button(index))
        if (const QString t = Ui(text); b->quantity_->text() != t) b->quantity_->setText(t);
}

void TPumpStrip::ShowConfirm() {
    if (TFramePetrol* go = Button(GoPlace())) {
        go->confirm_->setText("Ja");
        go->confirm_->show();
        // Brings the answer above the image that fills the whole button.
        go->confirm_->raise();
    }
    if (TFramePetrol* stop = Button(StopPlace())) {
        stop->confirm_->setText("Ne");
        stop->confirm_->show();
        stop->confirm_->raise();
    }
}

void TPumpStrip::HideConfirm() {
    for (int place : {GoPlace(), StopPlace()})
        if (TFramePetrol* b = Button(place)) b->confirm_->hide();
}

bool TPumpStrip::ConfirmShown() const {
    TFramePetrol* go = Button(GoPlace());
    // isHidden tells whether the label itself was hidden, so the answer does not depend on the
    // main window being visible.
    return go && !go->confirm_->isHidden();
}

bool TPumpStrip::AnyPumpCalling() const {
    for (int i = 0; i < pumpCount_; ++i)
        if (buttons_[i]->calling_) return true;
    return false;
}

bool TPumpStrip::IsCalling(int index) const {
    TFramePetrol* b = Button(index);
    return b && b->calling_;
}

void TPumpStrip::MarkFillingsChanged(int index) {
    if (TFramePetrol* b = Button(index)) b->fillingsChanged_ = 1;
}

bool TPumpStrip::FillingsChanged(int index) const {
    TFramePetrol* b = Button(index);
    return b && b->fillingsChanged_;
}

void TPumpStrip::ClearFillingsChanged(int index) {
    if (TFramePetrol* b = Button(index)) b->fillingsChanged_ = 0;
}

void TPumpStrip::SetAutomatState(int index, int state, int parameter) {
    if (index < 0 || index >= automatCount_) return;
    automats_[index]->SetState(state, parameter);
}

std::string TPumpStrip::AutomatPictureOf(int index) const {
    if (index < 0 || index >= automatCount_) return {};
    return automats_[index]->PictureFile();
}

void TPumpStrip::GoPressed() {
    TPump* pump = PumpAt(selected_);
    if (pump && !pump->IsBlocked()) {
        // Without a free slot the pump is not started and its flag stays, so it goes on counting
        // as calling and keeps the selection. A pump found by PumpAt also proves that selected_ is
        // a valid index.
        if (pump->Fillings().HasFreeSlot()) {
            pump->Go();
            buttons_[selected_]->calling_ = 0;
        } else {
            ShowInfo(MessageText("NoFreeSlot"), BeepDefault);
        }
    }
    SelectCallingPump();
}

void TPumpStrip::StopPressed() {
    if (TPump* pump = PumpAt(selected_)) {
        pump->DismissCall();
        // The flag must fall before SelectCallingPump runs, or this pump would still hold the
        // selection and block the move to the next call.
        buttons_[selected_]->calling_ = 0;
    }
    SelectCallingPump();
}

void TPumpStrip::SelectCallingPump() {
    // Searches from the last pump down, so with calls at places 2 and 5 place 5 is taken.
    // SetPumpRegime makes the actual move, and only if the selected pump is no longer calling.
    for (int place = pumpCount_ - 1; place >= 0; --place)
        if (buttons_[place]->calling_) {
            SetPumpRegime(place, buttons_[place]->Regime(), true);
            return;
        }
}

void TPumpStrip::Click(int place) {
    if (place == GoPlace() || place == StopPlace()) {
        place == GoPlace() ? GoPressed() : StopPressed();
        // The "Ja" and "Ne" labels stay as long as another pump still waits for an answer.
        if (!AnyPumpCalling()) HideConfirm();
        return;
    }
    SelectPump(place);
}

void TPumpStrip::Touch(int place) { Click(place); }

void TPumpStrip::ReshowAll() {
    for (int i = 0; i < pumpCount_; ++i) buttons_[i]->SetRegime(buttons_[i]->Regime(), selected_, true, nullptr);
}

void TPumpStrip::SelectPump(int index) {
    if (index < 0 || index >= pumpCount_) return;
    // Without this callback a touch is accepted at any time.
    if (host_.selectionAllowed && !host_.selectionAllowed()) return;
    // The order matters: ReshowAll draws with the new selected_, while previous_ must still name
    // the old pump so that its labels lose the selected look. Touching the selected pump again
    // switches its labels off and on, and the host is called last, when the strip is consistent.
    selected_ = index;
    ReshowAll();
    ShowSelected(previous_, false);
    ShowSelected(selected_, true);
    previous_ = selected_;
    MarkFillingsChanged(selected_);
    if (host_.pumpTouched) host_.pumpTouched(index);
}

void TPumpStrip::SelectAutomat(int index) {
    if (index < 0 || index >= automatCount_) return;
    if (host_.selectionAllowed && !host_.selectionAllowed()) return;
    // The touch is only passed on; selected_ stays on the pump, so GO and STOP keep acting on it.
    if (host_.automatTouched) host_.automatTouched(index);
}

std::string TPumpStrip::PictureOf(int index) const {
    TFramePetrol* b = Button(index);
    return b ? StatusPictureFile(b->Picture()) : std::string();
}

std::string TPumpStrip::FuelTextOf(int index) const {
    TFramePetrol* b = Button(index);
    return b ? platform::Utf8ToCp1257(b->fuel_->text().toStdString()) : std::string();
}

std::string TPumpStrip::QuantityTextOf(int index) const {
    TFramePetrol* b = Button(index);
    return b ? platform::Utf8ToCp1257(b->quantity_->text().toStdString()) : std::string();
}

std::string TPumpStrip::NoteOf(int index) const {
    TFramePetrol* b = Button(index);
    return b ? b->note_ : std::string();
}

// ---- tank bars -------------------------------------------------------------

void TPumpStrip::InitTankBars() {
    // The bars arrive through SetTankBars, which can only be called once Create has returned, so
    // this and RefreshTankBars do nothing during Create and have to be called after the bars are
    // set.
    if (!bars_) return;
    FuelSubsystem::TTanksList& tanks = model_.Tanks();
    // Only the first four tanks get a bar. Maximum and mark are set here alone; RefreshTankBars
    // later changes just the level and the caption.
    for (int i = 0; i < std::min(tanks.Count(), 4); ++i) {
        TTankBar& bar = bars_->GetBar(i);
        bar.SetMaximum(static_cast<int>(tanks.Get(i)->Maximum()));
        bar.SetMark(static_cast<int>(tanks.Get(i)->Minimum()));
    }
    for (int i = 0; i < tanks.Count(); ++i) tanks.Get(i)->Invalidate();
}

void TPumpStrip::RefreshTankBars() {
    if (!bars_) return;
    FuelSubsystem::TTanksList& tanks = model_.Tanks();
    for (int i = 0; i < std::min(tanks.Count(), 4); ++i) {
        FuelSubsystem::TTank& tank = *tanks.Get(i);
        // A tank that reports no change is skipped and its bar keeps the last level and caption.
        if (!tank.TakeChanged()) continue;
        const TQuantity rest = tank.GetRest();
        const double maximum = tank.Maximum();
        // rest.value counts thousandths of the unit Maximum uses: 12345678 against a maximum of
        // 20000 gives level 12345 and about 61.73 percent. A maximum of zero gives 0 percent
        // instead of a division by zero.
        const double percent = maximum > 0 ? static_cast<float>(rest.value / 1000.0) / maximum * 100.0 : 0.0;
        TSumm amount;
        amount.FromDouble(percent);
        SetTankBar(i, static_cast<int>(rest.value / 1000), std::to_string(amount.value / 100), tank.Name());
    }
}

void TPumpStrip::SetTankBar(int index, int level, const std::string& percent, const std::string& tankName) {
    if (!bars_) return;
    TTankBar& bar = bars_->GetBar(index);
    bar.SetLevel(level);
    // The name "A" with "61" becomes "A (61%)". The index is not checked here, so the caller must
    // pass one that the bars have.
    bar.SetCaption(tankName + " (" + percent + "%" + ")");
}
