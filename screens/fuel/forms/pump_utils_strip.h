#pragma once
// The strip of pump and automat buttons across the top of the pump
// utilities screen: the same status pictures as the main window's strip,
// without GO and STOP. A touch selects a pump or an automat and tells the
// screen; the screen sets the pictures from the pumps' and automats' states.
//
// GUI thread only; the strip reads the model only for the pictures.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QToolButton;
class TFrameAutomat;
class TFuelSubsystem;

class TPumpUtilsStrip {
public:
    static constexpr int kPlaces = 18;
    static constexpr int kSlotWidth = 61;
    static constexpr int kHeight = 105;

    // Called after a touch: false for a pump, true for an automat.
    std::function<void(bool automat)> OnSelect;

    TPumpUtilsStrip(QWidget* parent, TFuelSubsystem& model);
    ~TPumpUtilsStrip();
    TPumpUtilsStrip(const TPumpUtilsStrip&) = delete;
    TPumpUtilsStrip& operator=(const TPumpUtilsStrip&) = delete;

    QWidget* Base() const { return base_; }
    int PumpCount() const { return static_cast<int>(pumps_.size()); }
    int AutomatCount() const { return static_cast<int>(automats_.size()); }
    int SelectedPump() const { return selectedPump_; }
    int SelectedAutomat() const { return selectedAutomat_; }

    // Regime 0..5 of the pump states; the picture also tells unpaid fillings
    // and orders, as on the main strip.
    void SetPumpRegime(int index, int regime, bool force);
    void SetAutomatState(int index, int state, bool error);
    // Touches as the operator makes them.
    void SelectPump(int index);
    void SelectAutomat(int index);
    // The next or the previous pump; nothing past either end.
    void SelectNext();
    void SelectPrevious();

    std::string PumpPicture(int index) const;
    std::string AutomatPicture(int index) const;
    bool AutomatErrorShown(int index) const;

private:
    struct Place {
        QToolButton* button = nullptr;
        int regime = -1;
        std::string picture;
    };
    void ShowPump(int index, bool force);

    TFuelSubsystem& model_;
    QWidget* base_ = nullptr;
    std::vector<Place> pumps_;
    std::vector<TFrameAutomat*> automats_;
    int selectedPump_ = 0;
    int selectedAutomat_ = 0;
};
