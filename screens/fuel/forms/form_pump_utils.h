#pragma once
// The operator's service screen of the pumps and the payment automats. A
// strip of pump and automat buttons selects one; the pump page shows the
// pump's nozzles with their fuel, price and electronic totals and has the
// keys that read the totals, send the prices and block or unblock the pump;
// the automat page shows the automat's turnover by pay type (all fuels or
// one), prints the automat report, sets the automat's clock and its working
// time. Two status lines show each request and its answer.
//
// Each request waits on the GUI thread for the pump's or the automat's
// answer, at most AnswerWaitMs; the completion runs on the link's thread and
// only hands over the result.
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "screens/fuel/forms/automat_turnover.h"

class QLabel;
class QLineEdit;
class QTimer;
class QWidget;
class TClButtonEx;
class TFuelSubsystem;
class TFuncKeyboard;
class TPumpUtilsStrip;
class TRegimLayoutSource;

namespace FuelSubsystem {
class TPump;
class TPumpAutomat;
class TPumpAutomatCommand;
}

class TFormPumpUtils : public QDialog {
public:
    static constexpr int kNozzleRows = 4;
    static constexpr int kTurnoverRows = 8;
    static constexpr int kFuelButtons = 10;

    struct THost {
        // [General] AutomatMask: the pay types shown and printed.
        int32_t automatMask = 18;
        // A pump's block changed: its button on the main strip is redrawn.
        std::function<void(int pumpIndex)> pumpChanged;
    };

    TFormPumpUtils(TFuelSubsystem& model, TRegimLayoutSource* layouts, THost host, QWidget* owner = nullptr);
    ~TFormPumpUtils() override;

    // A function key of the screen: 42 Cancel, 173 OK, 176 totals or
    // turnover, 178 prices, 179/180 block and unblock, 221 the automat
    // report, 106/107 the next and the previous pump.
    void OnKey(int command, const std::string& text);
    // The buttons of the automat page.
    void SelectFuelFilter(int index);
    void SetAutomatClock();
    void EnterWorkTime(bool start, const std::string& text);
    void SendWorkTime();
    void ReadWorkTime();
    // The timer's step: the strip's pictures and the blinking block label.
    void RefreshStates();

    TPumpUtilsStrip& Strip() const { return *strip_; }
    bool AutomatMode() const { return automatMode_ != 0; }
    int FuelFilter() const { return fuelFilter_; }
    // What the screen shows (texts in the program's code page).
    std::string OperationText() const;
    std::string AnswerText() const;
    bool PumpPageShown() const;
    bool AutomatPageShown() const;
    int NozzleRowsShown() const;
    std::string NozzleText(int row, int column) const;   // columns: fuel, price, quantity, sum
    bool TurnoverRowShown(int row) const;
    std::string TurnoverText(int row, int column) const;   // columns: pay type, quantity, sum
    std::string FuelButtonCaption(int index) const;        // 0 "Kopa", 1..10
    bool FuelButtonShown(int index) const;
    std::string WorkTimeText(bool start) const;
    std::string AutomatNameText() const;
    bool BlockLabelShown() const;

    // How long a request waits for its answer (ms); tests of a silent
    // device shorten it.
    int32_t AnswerWaitMs = 10000;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildPumpPage();
    QWidget* BuildAutomatPage();
    void OnStripSelect(bool automat);
    void ShowNozzles(int pumpIndex);
    void ClearTurnover();
    void ShowAutomatTurnover();
    void PrintAutomatReport();
    void ReadPumpTotals();
    void SendPumpPrices();
    void SetPumpBlocked(bool blocked);
    void BeginOperation(const std::string& name);
    void ShowAnswer(const std::string& text, const char* colour);
    FuelSubsystem::TPump* SelectedPump() const;
    FuelSubsystem::TPumpAutomat* SelectedAutomat() const;
    // Queues a command for the selected automat and waits for its end:
    // true when it was answered with result 0.
    bool RunAutomatCommand(
        const std::function<int(FuelSubsystem::TPumpAutomatCommand&, std::function<void(void*, uint8_t)>)>& queue);
    // The turnover of one tank: false when the automat refused it, did not
    // answer or answered with an error.
    bool AskTurnover(int32_t tank, FuelSubsystem::TTurnoverLines& lines);
    void CloseScreen(bool ok);
    void RunKey(int command);

    TFuelSubsystem& model_;
    THost host_;
    std::unique_ptr<TPumpUtilsStrip> strip_;
    uint8_t automatMode_ = 0;
    int32_t answerResult_ = -1;
    int fuelFilter_ = -1;

    QLabel* textOperation_ = nullptr;
    QLabel* textState_ = nullptr;
    QWidget* pumpPage_ = nullptr;
    QWidget* automatPage_ = nullptr;
    QLabel* pumpNumber_ = nullptr;
    QLabel* textChannel_ = nullptr;
    QLabel* textBlock_ = nullptr;
    std::array<std::array<QLabel*, 4>, kNozzleRows> nozzles_{};
    QLabel* automatName_ = nullptr;
    QLabel* automatChannel_ = nullptr;
    std::array<std::array<QLabel*, 3>, kTurnoverRows> turnover_{};
    std::array<TClButtonEx*, kFuelButtons + 1> fuelButtons_{};
    QLabel* workStart_ = nullptr;
    QLabel* workEnd_ = nullptr;
    QLineEdit* display_ = nullptr;
    QTimer* timer_ = nullptr;
    std::unique_ptr<TFuncKeyboard> digitKeyboard_;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_;
};
