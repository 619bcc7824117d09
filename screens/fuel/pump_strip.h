#pragma once
// The pump strip across the top of the main window at a fuel station: one
// button per pump, one per payment automat, GO and STOP. A pump button shows
// the pump's number, its fuel and price or volume while in use, and a status
// picture (idle, unpaid fillings, nozzle up, filling, finished, error, order).
// Touching a pump selects it for the payment frames; GO authorises the
// selected pump, STOP dismisses its call.
//
// GUI thread only. Pump and order queries go through the fuel model, which
// takes the fuel lock; the strip keeps nothing of the model but the pump
// list's order, and never reads the model while it is destroyed.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class TFuelSubsystem;
class TFrameAutomat;
class TFramePetrol;
class TTankBars;
class QLabel;

namespace FuelSubsystem {
class TPump;
}

// What the strip asks of the cash desk. Set by the controller.
struct TPumpStripHost {
    // Touches select only while a sale is being entered.
    std::function<bool()> selectionAllowed;
    // The operator touched pump button index (0-based list place).
    std::function<void(int index)> pumpTouched;
    std::function<void(int index)> automatTouched;
    // The pump at index has a non-empty unpaid slot.
    std::function<bool(int index)> hasUnpaidFillings;
};

// The two-line note over a pump button: why a lifted nozzle is not served.
// Texts in the program's code page; both empty means no note.
struct TCallStatusTexts {
    std::string upper, lower;
    bool unchanged = false;   // the note keeps what it shows
};
TCallStatusTexts CallStatusTexts(uint8_t callStatus, bool hasPump, uint8_t pumpState, bool pumpBlocked,
                                 int32_t orderSource);

// The file of a status picture P0..P16, relative to the working folder.
const char* StatusPictureFile(int picture);

class TPumpStrip {
public:
    static constexpr int kPlaces = 18;
    static constexpr int kSlotWidth = 61;
    static constexpr int kSlotHeight = 105;
    static constexpr int kKeyboardHeight = 280;   // the keyboards under the strip

    // Builds the strip on the main window (its top, 105 pixels high) for the
    // model's pumps and automats. More than 16 pumps or 18 automats do not
    // fit: the ones beyond are left off the strip.
    static std::unique_ptr<TPumpStrip> Create(QWidget* mainWindow, TFuelSubsystem& model, TPumpStripHost host);
    ~TPumpStrip();
    TPumpStrip(const TPumpStrip&) = delete;
    TPumpStrip& operator=(const TPumpStrip&) = delete;

    int PumpCount() const { return pumpCount_; }
    int AutomatCount() const { return automatCount_; }
    int GoPlace() const { return pumpCount_; }
    int StopPlace() const { return pumpCount_ + 1; }

    // Regime 0..5 the pump states, 6 GO, 7 STOP; others raise " Invalid payframe regim ".
    void SetPumpRegime(int index, int regime, bool force);
    void RefreshPump(int index, FuelSubsystem::TPump* pump);
    void SetFuelText(int index, const std::string& text);
    void SetQuantityText(int index, const std::string& text);
    void SetQuantityText2(int index, const std::string& text) { SetQuantityText(index, text); }
    void ShowConfirm();
    void HideConfirm();
    bool ConfirmShown() const;
    bool AnyPumpCalling() const;
    bool IsCalling(int index) const;
    void MarkFillingsChanged(int index);
    bool FillingsChanged(int index) const;
    void ClearFillingsChanged(int index);
    void SetAutomatState(int index, int state, int parameter);
    void GoPressed();
    void StopPressed();
    // A touch on pump button index (ignored outside the sale entry regims).
    void SelectPump(int index);
    void SelectAutomat(int index);
    int SelectedPump() const { return selected_; }

    // The tank bars of the main window's fuel panel, when it has them.
    void SetTankBars(TTankBars* bars) { bars_ = bars; }
    void InitTankBars();
    void RefreshTankBars();
    void SetTankBar(int index, int level, const std::string& percent, const std::string& tankName);

    // What a button shows (tests and screenshots read these).
    std::string PictureOf(int index) const;
    std::string FuelTextOf(int index) const;
    std::string QuantityTextOf(int index) const;
    std::string NoteOf(int index) const;   // "upper|lower", empty without a note
    std::string AutomatPictureOf(int index) const;   // the automat button's state picture
    int SlotX(int place) const;
    int AutomatX(int index) const;
    QWidget* Base() const;
    // A pump button as the operator touches it.
    void Touch(int place);

private:
    TPumpStrip(TFuelSubsystem& model, TPumpStripHost host);
    FuelSubsystem::TPump* PumpAt(int index) const;
    TFramePetrol* Button(int place) const;
    void ShowSelected(int place, bool on);
    void ReshowAll();
    void SelectCallingPump();
    void Click(int place);

    TFuelSubsystem& model_;
    TPumpStripHost host_;
    std::unique_ptr<QWidget> base_;
    std::array<TFramePetrol*, kPlaces> buttons_{};
    std::array<TFrameAutomat*, kPlaces> automats_{};
    int pumpCount_ = 0;
    int automatCount_ = 0;
    int selected_ = 0;
    int previous_ = 0;
    TTankBars* bars_ = nullptr;

    friend class TFramePetrol;
};
