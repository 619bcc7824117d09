#pragma once
// The operator's screen of the station's tanks: up to ten tanks with their
// fuel and stock, the selected tank's bounds, stock, refilled quantity and
// level, and the keys that refill a tank, write fuel off it, block and
// unblock it and print the tank document. A refill or a write-off changes
// the tank's stock in the fiscal device's fuel view and stores a tank record
// (journal operation 19).
#include <QDialog>

#include <array>
#include <memory>
#include <string>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimer;
class TFuelSubsystem;
class TFuncKeyboard;
class TRegimLayoutSource;

class TFormTank : public QDialog {
public:
    static constexpr int kPanels = 10;

    TFormTank(TFuelSubsystem& model, TRegimLayoutSource* layouts, QWidget* owner = nullptr);
    ~TFormTank() override;

    // Every showing: the panels and the details from the model.
    void Activate();
    // A function key: 42 Cancel, 173 OK, 106/107 move, 181/182 block and
    // unblock, 158 refill and 159 write off by the typed quantity, 1032 the
    // tank document. An action's error is shown; the screen stays.
    void OnKey(int command, const std::string& text);
    void SelectTank(int position);
    // The blink of the block labels (the timer's step).
    void Blink();

    int Selected() const { return selected_; }
    int VisibleCount() const { return visible_; }
    std::string DetailText(const char* name) const;
    bool BlockLabelShown(int panel) const;
    int LevelWidth() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Panel {
        QGroupBox* box = nullptr;
        QLabel* fuel = nullptr;
        QLabel* quantity = nullptr;
        QLabel* blocked = nullptr;
    };
    void RefreshPanels();
    void FillTankPanel(int i);
    void DrawLevelBar(int minimum, int maximum, int stock);
    void Refill(const std::string& text);
    void WriteOff(const std::string& text);
    void ChangeStock(double quantity);
    void SetBlocked(bool blocked);
    void CloseScreen(bool ok);

    TFuelSubsystem& model_;
    std::array<Panel, kPanels> panels_{};
    int visible_ = 0;
    int selected_ = 0;
    QGroupBox* total_ = nullptr;
    QLabel *tankName_ = nullptr, *fuelName_ = nullptr, *min_ = nullptr, *max_ = nullptr, *refilled_ = nullptr,
           *rest_ = nullptr, *blocked_ = nullptr, *percent_ = nullptr;
    QFrame* bar_ = nullptr;
    QFrame* fill_ = nullptr;
    QFrame* marker_ = nullptr;
    QLineEdit* display_ = nullptr;
    QTimer* timer_ = nullptr;
    std::unique_ptr<TFuncKeyboard> digitKeyboard_;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_;
};
