/*
 * Shows and edits the day and night regimes of the two pump types and the state of up to sixteen
 * pumps. Data is read from the model into bit masks, time fields and pump rows, and the buttons
 * are drawn from these. Grid buttons and function keys go through OnKey, while the pump column and
 * time keys call their methods directly. Regime and time edits change only the screen until
 * SaveAll stores them together; pump changes go through WritePump to the model at once and are
 * then read back. Methods that hold the fuel lock call others that take it again, so the lock must
 * allow nesting in one thread.
 */
#include "screens/fuel/forms/form_day_night.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/clbuttonex.h"
#include "ui/widgets/screen_fit.h"

using namespace FuelSubsystem;

namespace {

constexpr int kRegimDigitSmall = 61;
constexpr int kRegimDayNight = 54;
// Four regimes of four rows take 16 codes, so modes use 10000 to 10015 and sounds follow from
// 10016 to 10031. OnKey decodes by the same layout.
constexpr int kModeCodes = 10000;
constexpr int kSoundCodes = 10016;
constexpr TColor kMarked = clLime;
constexpr TColor kSelectedRow = RGBColor(192, 192, 192);

const char* const kDayPicture = "Images/Fuel/Day.bmp";
const char* const kNightPicture = "Images/Fuel/Night.bmp";

QString Ui(const std::string& cp1257) { return QString::fromStdString(platform::Cp1257ToUtf8(cp1257)); }
std::string Cp(const QString& text) { return platform::Utf8ToCp1257(text.toStdString()); }
std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// Regime g of the grids: type g % 2, day (0) or night (1) g / 2.
int TypeOf(int g) { return g % 2; }
// The grids run day type 1, day type 2, night type 1, night type 2: grid 3 gives type 3 % 2 = 1
// and regime 3 / 2 = 1, the night of the second type.
int DayNightOf(int g) { return g / 2; }

// The parent owns the key, so nobody here deletes it.
TClButtonEx* Key(QWidget* parent, const std::string& caption, std::function<void()> click, int width = 44) {
    auto* key = new TClButtonEx(parent);
    key->SetCaption(caption);
    key->setMinimumSize(width, 44);
    key->OnClick = std::move(click);
    return key;
}

}  // namespace

TFormDayNight::TFormDayNight(TFuelSubsystem& model, TRegimLayoutSource* layouts, std::function<bool()> isServiceUser,
                             QWidget* owner)
    : QDialog(owner), model_(model), isServiceUser_(std::move(isServiceUser)) {
    setWindowTitle(Ui(Cp("Nakts/Diena")));
    auto* left = new QVBoxLayout;

    // The type pages: their regime grids and switch times.
    auto* pages = new QHBoxLayout;
    pages->addWidget(Key(this, "Tips1", [this] { ShowTypePage(0); }, 96));
    pages->addWidget(Key(this, "Tips2", [this] { ShowTypePage(1); }, 96));
    pages->addStretch(1);
    saveAll_ = Key(this, "Save all", [this] { SaveAll(); }, 120);
    pages->addWidget(saveAll_);
    left->addLayout(pages);

    auto* gridRow = new QHBoxLayout;
    const char* captions[kRegims] = {"Rezīms dienaslaika TIPS 1", "Rezīms dienaslaika TIPS 2",
                                     "Rezīms naktaslaika TIPS 1", "Rezīms naktaslaika TIPS 2"};
    for (int g = 0; g < kRegims; ++g) {
        grids_[static_cast<size_t>(g)] = BuildRegimGrid(g, captions[g]);
        gridRow->addWidget(grids_[static_cast<size_t>(g)]);
    }
    left->addLayout(gridRow);

    // Switch times: DayTime, NightTime (type 1), DayTime2, NightTime2 (type 2).
    auto* timeRow = new QHBoxLayout;
    for (int t = 0; t < 2; ++t) {
        auto* page = new QGroupBox(Ui(Cp(t == 0 ? "Rezīms TIPS 1" : "Rezīms TIPS 2")), this);
        auto* grid = new QGridLayout(page);
        grid->addWidget(new QLabel(Ui(Cp("Laika iestadišana")), page), 0, 0, 1, 4);
        for (int k = 0; k < 2; ++k) {
            const int edit = 2 * t + k;
            grid->addWidget(new QLabel(k == 0 ? "Diena" : "Nakts", page), k + 1, 0);
            auto* field = new QLineEdit(page);
            field->setReadOnly(true);
            field->setMinimumWidth(80);
            times_[static_cast<size_t>(edit)] = field;
            grid->addWidget(field, k + 1, 1);
            grid->addWidget(Key(page, Cp("Dzešana"), [this, edit] { ClearTime(edit); }, 110), k + 1, 2);
            // display_ is created further down. The lambda reads the member when the key is
            // clicked, not when it is built, so the order does no harm.
            grid->addWidget(Key(page, Cp("Iestadišana"), [this, edit] {
                SetTime(edit, Cp(display_->text()));
            }, 130), k + 1, 3);
        }
        timePages_[static_cast<size_t>(t)] = page;
        timeRow->addWidget(page);
    }
    left->addLayout(timeRow);

    // The pump columns of one page, with the page and move keys.
    auto* pumpBox = new QGroupBox(Ui(Cp("Sūkņi")), this);
    auto* pumpGrid = new QGridLayout(pumpBox);
    pumpGrid->setSpacing(3);
    const char* headers[] = {"Auto:", "Sūknis:", "Tips:", "D/N:"};
    for (int r = 0; r < 4; ++r) pumpGrid->addWidget(new QLabel(Ui(Cp(headers[r])), pumpBox), r, 0);
    for (int c = 0; c < kColumns; ++c) {
        autoKeys_[static_cast<size_t>(c)] = Key(pumpBox, "", [this, c] { ColumnAutoClick(c); }, 60);
        numberKeys_[static_cast<size_t>(c)] = Key(pumpBox, "", [this, c] { ColumnSelectClick(c); }, 60);
        typeKeys_[static_cast<size_t>(c)] = Key(pumpBox, "", [this, c] { ColumnSelectClick(c); }, 60);
        modeKeys_[static_cast<size_t>(c)] = Key(pumpBox, "", [this, c] { ColumnDayNightClick(c); }, 60);
        pumpGrid->addWidget(autoKeys_[static_cast<size_t>(c)], 0, c + 1);
        pumpGrid->addWidget(numberKeys_[static_cast<size_t>(c)], 1, c + 1);
        pumpGrid->addWidget(typeKeys_[static_cast<size_t>(c)], 2, c + 1);
        pumpGrid->addWidget(modeKeys_[static_cast<size_t>(c)], 3, c + 1);
    }
    auto* pumpKeys = new QHBoxLayout;
    pumpKeys->addWidget(Key(pumpBox, "1-8", [this] { ShowPumpPage(0); }, 80));
    secondPage_ = Key(pumpBox, "9-16", [this] { ShowPumpPage(1); }, 80);
    pumpKeys->addWidget(secondPage_);
    pumpKeys->addStretch(1);
    pumpKeys->addWidget(Key(pumpBox, "<<", [this] { MoveRow(-1); }, 80));
    pumpKeys->addWidget(Key(pumpBox, ">>", [this] { MoveRow(1); }, 80));
    pumpGrid->addLayout(pumpKeys, 4, 0, 1, kColumns + 1);
    left->addWidget(pumpBox);
    left->addStretch(1);

    display_ = new QLineEdit(this);
    display_->setStyleSheet("background: black; color: lime;");
    auto* digitPanel = new QWidget(this);
    auto* funcPanel = new QWidget(this);
    digitPanel->setMinimumSize(150, 230);
    funcPanel->setMinimumSize(150, 230);
    auto* right = new QVBoxLayout;
    right->addWidget(display_);
    right->addWidget(digitPanel, 1);
    right->addWidget(funcPanel, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(left, 3);
    layout->addLayout(right, 1);

    // Without a layout source there are no on-screen keyboards; the grid and column keys work all
    // the same. The keyboards are made after the display and panels because they are handed both.
    if (layouts) {
        auto callback = [this](int command, const std::string& text) { OnKey(command, text); };
        digitKeyboard_ = std::make_unique<TFuncKeyboard>(digitPanel, display_, callback, true, layouts);
        funcKeyboard_ = std::make_unique<TFuncKeyboard>(funcPanel, display_, callback, true, layouts);
        digitKeyboard_->SwitchLayout(kRegimDigitSmall);
        funcKeyboard_->SwitchLayout(kRegimDayNight);
    }

    // Loading draws at once, so it must follow the creation of the grid buttons, time fields and
    // column keys.
    LoadRegimes();
    FillPumps();
    LoadTimes();
    secondPage_->setVisible(PumpCount() > kColumns);
    ShowTypePage(0);
    ShowPumpPage(0);
    ShowSaveAll(false);
    KeepMaximised(*this);
}

// Defined here, where TFuncKeyboard is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete the keyboards.
TFormDayNight::~TFormDayNight() = default;

QWidget* TFormDayNight::BuildRegimGrid(int g, const char* caption) {
    auto* box = new QGroupBox(Ui(Cp(caption)), this);
    // A group box may be laid out narrower than its title, so the title's measured width plus a
    // margin sets the minimum.
    box->setMinimumWidth(QFontMetrics(box->font()).horizontalAdvance(box->title()) + 16);
    auto* grid = new QGridLayout(box);
    grid->setSpacing(3);
    grid->addWidget(new QLabel("Iestad.", box), 0, 0);
    grid->addWidget(new QLabel(Ui(Cp("Režims")), box), 0, 1);
    grid->addWidget(new QLabel(Ui(Cp("Signāls")), box), 0, 2);
    const char* rows[4] = {"Bez pieprasījuma", "Automats", "Pilns tilp.", "Doza piepras."};
    for (int k = 0; k < 4; ++k) {
        // Grid 2, second row (k = 1) gets mode code 10009 and sound code 10025.
        const int mode = kModeCodes + 4 * g + k, sound = kSoundCodes + 4 * g + k;
        modeButtons_[static_cast<size_t>(g)][static_cast<size_t>(k)] =
            Key(box, "", [this, mode] { OnKey(mode, {}); });
        soundButtons_[static_cast<size_t>(g)][static_cast<size_t>(k)] =
            Key(box, "", [this, sound] { OnKey(sound, {}); });
        grid->addWidget(modeButtons_[static_cast<size_t>(g)][static_cast<size_t>(k)], k + 1, 0);
        grid->addWidget(new QLabel(Ui(Cp(rows[k])), box), k + 1, 1);
        grid->addWidget(soundButtons_[static_cast<size_t>(g)][static_cast<size_t>(k)], k + 1, 2);
    }
    return box;
}

void TFormDayNight::showEvent(QShowEvent* event) {
    // Reloads before the dialog appears, so edits left unsaved at the last showing are dropped.
    Activate();
    QDialog::showEvent(event);
}

void TFormDayNight::Activate() {
    // Selects first, as FillPumps draws the page and the marked column from the selection.
    SelectRow(0);
    LoadRegimes();
    FillPumps();
    LoadTimes();
    LoadRegimes();
    ShowSaveAll(false);
}

int TFormDayNight::PumpCount() const {
    TFuelLockGuard guard;
    return model_.Pumps().Count();
}

void TFormDayNight::LoadRegimes() {
    const TFuelSettings& settings = model_.Settings();
    for (int g = 0; g < kRegims; ++g) {
        const TFuelRegim& regim = settings.Regims(TypeOf(g)).Regim[DayNightOf(g)];
        // Bit k of the mask stands for row k + 1 of the grid. Exactly one of the bits 1, 2 and 4
        // is set: no order, automat, full tank. The full-tank flag counts only when the automatic
        // flag is set too. Dose order, bit 8, is added independently, so automat with dose gives 2
        // + 8 = 10.
        int32_t m = 0;
        if (!TFuelSettings::ModeTest(regim, RegimeAutomatic))
            m = 1;
        else if (!TFuelSettings::ModeTest(regim, RegimeFull))
            m = 2;
        else
            m = 4;
        if (TFuelSettings::ModeTest(regim, RegimeDose)) m += 8;
        int32_t s = 0;
        if (TFuelSettings::SoundTest(regim, SoundAskFull)) s |= 4;
        if (TFuelSettings::SoundTest(regim, SoundAskOrder)) s |= 8;
        if (TFuelSettings::SoundTest(regim, SoundAutoStart)) s |= 2;
        // Two model sounds share the first row. If either is on the row is marked, and SaveAll
        // then writes both.
        if (TFuelSettings::SoundTest(regim, SoundOrderStart) || TFuelSettings::SoundTest(regim, SoundNozzleOut)) s |= 1;
        modes_[static_cast<size_t>(g)] = m;
        sounds_[static_cast<size_t>(g)] = s;
    }
    DrawRegimes();
}

void TFormDayNight::DrawRegimes() {
    for (int g = 0; g < kRegims; ++g)
        for (int k = 0; k < 4; ++k) {
            const bool mode = (modes_[static_cast<size_t>(g)] >> k) & 1;
            const bool sound = (sounds_[static_cast<size_t>(g)] >> k) & 1;
            TClButtonEx* m = modeButtons_[static_cast<size_t>(g)][static_cast<size_t>(k)];
            TClButtonEx* s = soundButtons_[static_cast<size_t>(g)][static_cast<size_t>(k)];
            m->SetCaption(mode ? "X" : "");
            s->SetCaption(sound ? "X" : "");
            if (mode) m->SetColor(kMarked); else m->SetParentColor(true);
            if (sound) s->SetColor(kMarked); else s->SetParentColor(true);
        }
}

void TFormDayNight::SetModeRow(int g, int row) {
    int32_t& m = modes_[static_cast<size_t>(g)];
    // Rows 1 to 3 exclude one another: the mask keeps only the dose bit and the new row's bit,
    // then the xor sets the latter. Row 3 (b = 4) pressed at m = 9 gives (9 & 12) ^ 4 = 12, so row
    // 1 goes out and dose stays. Row 4 just flips the dose bit: 12 becomes 4.
    const int32_t b = 1 << (row - 1);
    // A press on the row already chosen changes nothing. Without this test the step below would
    // clear its bit and leave none of the first three rows set. The second comparison covers the
    // same row with dose order on.
    if (m == b || m == (b ^ 8)) return;
    if (row <= 3)
        m = (m & (b | 8)) ^ b;
    else
        m ^= 8;
    DrawRegimes();
}

void TFormDayNight::ToggleSound(int g, int row) {
    // Sounds are independent of one another, so a press flips one bit and leaves the rest.
    sounds_[static_cast<size_t>(g)] ^= 1 << (row - 1);
    DrawRegimes();
}

// Showing works only for a service user; for others, and when no check was supplied, the button
// keeps its state. Hiding works for everybody.
void TFormDayNight::ShowSaveAll(bool show) {
    if (!show)
        saveAll_->hide();
    else if (isServiceUser_ && isServiceUser_())
        saveAll_->show();
}

// Asks whether the button would be visible if the dialog were, so the answer also holds while the
// dialog is hidden.
bool TFormDayNight::SaveAllShown() const { return saveAll_->isVisibleTo(this); }

void TFormDayNight::SaveAll() {
    try {
        // Indexed by type, then by day (0) or night (1). It is filled completely before anything
        // is stored.
        std::array<std::array<TRegimInput, 2>, 2> input;
        for (int g = 0; g < kRegims; ++g) {
            const int type = TypeOf(g), regim = DayNightOf(g);
            TRegimInput& in = input[static_cast<size_t>(type)][static_cast<size_t>(regim)];
            // The day's entry carries the time the night begins, the night's the day's.
            const std::string time = TimeText(regim == 0 ? 2 * type + 1 : 2 * type);
            // The fields show hours and minutes, so the seconds are added back: 07:30 becomes
            // 07:30:00. A cleared field is passed on as an empty time.
            in.switchTime = time.empty() ? std::string() : time + ":00";
            const int32_t m = modes_[static_cast<size_t>(g)], s = sounds_[static_cast<size_t>(g)];
            // Translates the row mask into the stored mode: automat gives 4, full tank gives 4 and
            // 1 because it implies automat, dose adds 2. Rows 3 and 4 together (m = 12) give 4 + 1
            // + 2 = 7; row 1 alone gives 0.
            in.mode = static_cast<uint8_t>(((m & 6) ? 4 : 0) | ((m & 4) ? 1 : 0) | ((m & 8) ? 2 : 0));
            in.sounds[SoundAskFull] = (s & 4) != 0;
            in.sounds[SoundAskOrder] = (s & 8) != 0;
            in.sounds[SoundAutoStart] = (s & 2) != 0;
            in.sounds[SoundOrderStart] = (s & 1) != 0;
            in.sounds[SoundNozzleOut] = (s & 1) != 0;
        }
        TFuelFiscal* fiscal = GetFuelFiscal();
        // Thrown before the settings are touched. The handler below shows the message, and the
        // Save all button stays for another try.
        if (!fiscal) throw std::runtime_error("no fuel device");
        {
            TFuelLockGuard guard;
            model_.Settings().StoreRegims(input, *fiscal);
        }
        // Reads pumps and times back, so the screen shows what the model holds after the save.
        FillPumps();
        LoadTimes();
        ShowSaveAll(false);
    } catch (const std::exception& e) {
        // The save ends; the screen keeps what was edited.
        ShowError(e.what());
    }
}

void TFormDayNight::LoadTimes() {
    const TFuelSettings& settings = model_.Settings();
    for (int t = 0; t < 2; ++t) {
        const TFuelPumpRegims& regims = settings.Regims(t);
        // The day field takes its time from the night regime's entry, and the night field from the
        // day's, the same crossing as in SaveAll. Five characters keep the hours and minutes and
        // drop the seconds.
        times_[static_cast<size_t>(2 * t)]->setText(Ui(regims.SwitchTimeText(1).substr(0, 5)));
        times_[static_cast<size_t>(2 * t + 1)]->setText(Ui(regims.SwitchTimeText(0).substr(0, 5)));
    }
}

void TFormDayNight::SetTime(int edit, const std::string& entry) {
    if (edit < 0 || edit > 3) return;
    // The entry is typed without a colon, four characters long: 0730 becomes 07:30. At another
    // length the display is not emptied, so the operator can correct it.
    if (entry.size() != 4) {
        ShowInfo(MessageText("WrongTime"));
        return;
    }
    times_[static_cast<size_t>(edit)]->setText(Ui(entry.substr(0, 2) + ":" + entry.substr(2, 2)));
    ShowSaveAll(true);
    display_->clear();
}

void TFormDayNight::ClearTime(int edit) {
    if (edit < 0 || edit > 3) return;
    times_[static_cast<size_t>(edit)]->clear();
    ShowSaveAll(true);
}

// Does no range check; edit must be 0 to 3.
std::string TFormDayNight::TimeText(int edit) const { return Cp(times_[static_cast<size_t>(edit)]->text()); }

void TFormDayNight::ShowTypePage(int type) {
    // A value other than 1 means the first type. Of the four grids two show at a time, the day and
    // the night of that type.
    typePage_ = type == 1 ? 1 : 0;
    for (int g = 0; g < kRegims; ++g) grids_[static_cast<size_t>(g)]->setVisible(TypeOf(g) == typePage_);
    for (int t = 0; t < 2; ++t) timePages_[static_cast<size_t>(t)]->setVisible(t == typePage_);
}

void TFormDayNight::FillPumps() {
    TFuelLockGuard guard;
    // Clears the rows first, so columns without a pump come out hidden. Pumps past the sixteenth
    // get no row.
    for (PumpRow& row : pumps_) row = PumpRow{};
    for (int i = 0; i < model_.Pumps().Count() && i < kPumps; ++i) {
        TPump& pump = *model_.Pumps().Get(i);
        PumpRow& row = pumps_[static_cast<size_t>(i)];
        const uint8_t selector = pump.Selector();
        row.number = pump.Number();
        row.typeText = pump.Type() == 0 ? "Tips1" : "Tips2";
        row.autoText = selector == 2 ? "Auto" : "";
        // Selector 2 follows the switch times, so the picture comes from the regime in effect now;
        // otherwise selector 1 is night and 0 is day.
        const bool night = selector == 2 ? pump.GetEffectiveRegime() == 1 : selector == 1;
        row.picture = night ? kNightPicture : kDayPicture;
        row.shown = true;
    }
    ShowPumpPage(pumpPage_);
}

void TFormDayNight::ShowPumpPage(int page) {
    // The second page is granted only with more than eight pumps; otherwise the first one shows.
    pumpPage_ = page == 1 && PumpCount() > kColumns ? 1 : 0;
    for (int c = 0; c < kColumns; ++c) {
        // Column c of page p is pump index 8p + c: the third column (c = 2) of the second page is
        // index 10.
        const PumpRow& row = pumps_[static_cast<size_t>(pumpPage_ * kColumns + c)];
        TClButtonEx* keys[] = {autoKeys_[static_cast<size_t>(c)], numberKeys_[static_cast<size_t>(c)],
                               typeKeys_[static_cast<size_t>(c)], modeKeys_[static_cast<size_t>(c)]};
        for (TClButtonEx* key : keys) key->setVisible(row.shown);
        if (!row.shown) continue;
        keys[0]->SetCaption(row.autoText);
        keys[1]->SetCaption(std::to_string(row.number));
        keys[2]->SetCaption(row.typeText);
        // Compares the text of the path, since picture is a string; the file name doubles as the
        // day or night flag.
        const bool night = row.picture == kNightPicture;
        keys[3]->SetCaption(night ? "Nakts" : "Diena");
        keys[3]->SetColor(night ? RGBColor(64, 64, 160) : RGBColor(255, 200, 0));
        keys[3]->SetFontColor(night ? clWhite : clBlack);
        if (pumpPage_ * kColumns + c == selectedRow_)
            keys[1]->SetColor(kSelectedRow);
        else
            keys[1]->SetParentColor(true);
    }
}

bool TFormDayNight::SecondPageOffered() const { return secondPage_->isVisibleTo(this); }

void TFormDayNight::SelectRow(int row) {
    // Tests only the sixteen places, not the number of pumps; callers that go on to use the pump
    // check the count themselves.
    if (row < 0 || row >= kPumps) return;
    selectedRow_ = row;
    // The page that holds the selection shows.
    ShowPumpPage(row / kColumns);
}

void TFormDayNight::MoveRow(int step) {
    const int target = selectedRow_ + step;
    // Stops at the first and last pump and does not wrap around.
    if (target < 0 || target >= kPumps || target >= PumpCount()) return;
    SelectRow(target);
}

void TFormDayNight::ColumnAutoClick(int column) {
    const int row = pumpPage_ * kColumns + column;
    // On the page "9-16" the keys only select.
    if (row < kColumns)
        ToggleAutomatic(row);
    else
        SelectRow(row);
}

void TFormDayNight::ColumnDayNightClick(int column) {
    // Columns of the first page give rows 0 to 7, which toggle; from row 8 on the press is a
    // selection.
    const int row = pumpPage_ * kColumns + column;
    if (row < kColumns)
        ToggleDayNight(row);
    else
        SelectRow(row);
}

void TFormDayNight::ColumnSelectClick(int column) { SelectRow(pumpPage_ * kColumns + column); }

void TFormDayNight::WritePump(int index, uint8_t type, uint8_t selector) {
    {
        TFuelLockGuard guard;
        if (index < 0 || index >= model_.Pumps().Count()) return;
        TPump& pump = *model_.Pumps().Get(index);
        // SetLimits takes the five values together, so channel and order limits are handed back as
        // they are and only type and selector change.
        pump.SetLimits(pump.Channel(), pump.MinimumOrder(), pump.MaximumOrder(), type, selector);
    }
    FillPumps();
}

void TFormDayNight::ToggleAutomatic(int row) {
    SelectRow(row);
    // Held from reading the pump until WritePump is done, which takes the guard again inside.
    TFuelLockGuard guard;
    if (row >= model_.Pumps().Count()) return;
    TPump& pump = *model_.Pumps().Get(row);
    // Leaving automatic fixes the pump to the regime in effect at that moment: one that is on
    // night by the clock gets selector 1 and stays on night.
    const uint8_t selector = pump.Selector() == 2 ? pump.GetEffectiveRegime() : 2;
    WritePump(row, pump.Type(), selector);
}

void TFormDayNight::ToggleDayNight(int row) {
    SelectRow(row);
    TFuelLockGuard guard;
    if (row >= model_.Pumps().Count()) return;
    TPump& pump = *model_.Pumps().Get(row);
    const uint8_t selector = pump.Selector();
    // A pump that follows the times is only selected; its automatic setting must be switched off
    // first.
    if (selector == 2) return;
    WritePump(row, pump.Type(), selector == 1 ? 0 : 1);
}

void TFormDayNight::SetAllDayNight(uint8_t selector) {
    TFuelLockGuard guard;
    // Runs over the model's list, so pumps beyond the sixteen shown are set too. Those that follow
    // the times are passed over.
    for (int i = 0; i < model_.Pumps().Count(); ++i) {
        TPump& pump = *model_.Pumps().Get(i);
        if (pump.Selector() != 2) WritePump(i, pump.Type(), selector);
    }
}

void TFormDayNight::SetPumpType(const std::string& text) {
    // Only a service user may change a type; others, or a missing check, get a beep and nothing is
    // written.
    if (!isServiceUser_ || !isServiceUser_()) {
        SignalBeep(BeepInfo);
        return;
    }
    ShowSaveAll(true);
    const int32_t n = platform::StrToInt(text);
    if (n != 1 && n != 2) return;
    TFuelLockGuard guard;
    if (selectedRow_ >= model_.Pumps().Count()) return;
    // The operator types 1 or 2 and the model counts from 0, so 2 is stored as type 1. The
    // selector is passed back unchanged.
    WritePump(selectedRow_, static_cast<uint8_t>(n - 1), model_.Pumps().Get(selectedRow_)->Selector());
}

// False for an index outside 0 to 15 as well as for a hidden column, so the getters below may be
// asked about any number.
bool TFormDayNight::PumpShown(int pump) const { return pump >= 0 && pump < kPumps && pumps_[static_cast<size_t>(pump)].shown; }
std::string TFormDayNight::PumpAuto(int pump) const { return PumpShown(pump) ? pumps_[static_cast<size_t>(pump)].autoText : ""; }
std::string TFormDayNight::PumpType(int pump) const { return PumpShown(pump) ? pumps_[static_cast<size_t>(pump)].typeText : ""; }
std::string TFormDayNight::PumpPicture(int pump) const {
    return PumpShown(pump) ? pumps_[static_cast<size_t>(pump)].picture : "";
}

// Both outcomes just end the dialog. OK saves nothing, so regime and time edits need SaveAll
// beforehand.
void TFormDayNight::CloseScreen(bool ok) { done(ok ? QDialog::Accepted : QDialog::Rejected); }

void TFormDayNight::OnKey(int command, const std::string& text) {
    try {
        if (command >= kModeCodes && command < kModeCodes + 16) {
            // Reverses the numbering of BuildRegimGrid, with rows counted from 1: code 10009 gives
            // grid 9 / 4 = 2 and row 9 % 4 + 1 = 2.
            const int g = (command - kModeCodes) / 4, row = (command - kModeCodes) % 4 + 1;
            SetModeRow(g, row);
            ShowSaveAll(true);
            return;
        }
        if (command >= kSoundCodes && command < kSoundCodes + 16) {
            const int g = (command - kSoundCodes) / 4, row = (command - kSoundCodes) % 4 + 1;
            ToggleSound(g, row);
            ShowSaveAll(true);
            return;
        }
        switch (command) {
        case 42: CloseScreen(false); break;
        case 173: CloseScreen(true); break;
        case 1033: SetAllDayNight(0); break;
        case 1034: SetAllDayNight(1); break;
        case 1031: SetPumpType(text); break;
        default: break;
        }
    } catch (const std::exception& e) {
        // Ends the error here as a message, so it does not travel on into the caller, which for a
        // grid button is its click handler.
        ShowInfo(platform::FormatV(MessageText("SystemError"), e.what()), BeepInfo);
    }
}
