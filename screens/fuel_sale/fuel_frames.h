#pragma once
// The side-panel frames of the selected pump at a fuel station: its unpaid
// fillings (TFrameFuelPay, four pages, one per unpaid slot), the dose order
// (TFrameFuelPayOrder), the filling in progress (TFrameFuelCurrent) and the
// split of an unpaid filling between receipts (TFrameSplit). The frames
// change no receipt: they post numbered commands to the cash desk.
//
// The frames are pages of the side panel, which decides the page shown;
// ShowFrame (true) fills a frame for the selected pump.
//
// GUI thread only. They read the pump's status and slots through the fuel
// model, whose operations take the fuel lock; the status is read as one
// snapshot per refresh.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

class QLabel;
class TClButtonEx;
class TFuelSubsystem;
class TPumpStrip;

namespace FuelSubsystem {
class TPump;
}

// What the frames ask of the cash desk.
struct TFuelFramesHost {
    std::function<TFuelSubsystem*()> model;
    std::function<TPumpStrip*()> strip;
    std::function<int()> currentPump;   // 0-based place in the pump list
    std::function<int()> regim;
    std::function<bool()> saleEntry;    // StartCheck or Step, not a return
    std::function<void(int command, const std::string& text)> processKey;
    std::function<void(int regim)> setRegim;
};

// A display field: a read-only text on black.
class TFuelField;

class TFrameFuelPay : public QWidget {
public:
    TFrameFuelPay(QWidget* parent, TFuelFramesHost& host);
    // Refreshes the pages of the current pump when shown.
    void ShowFrame(bool visible);
    int GetCurrentSlot() const;
    void ShowPage(int page);
    void ShowLastFilled();
    void ShowButtons(int page);
    // The buttons as the operator touches them.
    void ToCheckClick();
    void KorekcijaRegimClick();
    void CheckSplitClick();
    void NextClick() { Arrow(+1); }
    void PreviousClick() { Arrow(-1); }

    // What the frame shows (tests and screenshots read these).
    std::string PumpNumberText() const;
    std::string ToCheckCaption() const;
    bool SplitShown() const;
    bool CorrectionShown() const;
    // Fields of page 1..4: name, price, ordered litres, ordered sum, done litres, done sum.
    std::vector<std::string> PageTexts(int page) const;

private:
    void Arrow(int step);
    bool Allowed();
    FuelSubsystem::TPump* Pump() const;
    int& Counter();

    TFuelFramesHost& host_;
    std::vector<int> counters_;
    QLabel* pumpNumber_;
    TClButtonEx* toCheck_;
    TClButtonEx* split_;
    TClButtonEx* korekcija_;
    QLabel* pageLabel_;
    QLabel* fields_[4][6];
};

class TFrameFuelPayOrder : public QWidget {
public:
    TFrameFuelPayOrder(QWidget* parent, TFuelFramesHost& host);
    void ShowFrame(bool visible);
    // A nozzle button touched (index 0..3 of the pump's nozzles).
    void OrderNozzle(int index);
    int ChosenNozzle() const { return chosen_; }
    std::string LitriOrder() const;
    std::string SummaOrder() const;
    void SetLitriOrder(const std::string& text);
    void SetSummaOrder(const std::string& text);
    std::string NameOrder() const;
    std::string Cena() const;
    std::string NozzleCaption(int index) const;   // empty when hidden

private:
    TFuelFramesHost& host_;
    int chosen_ = 0;
    TClButtonEx* nozzles_[4];
    QLabel* name_;
    QLabel* litri_;
    QLabel* summa_;
    QLabel* cena_;
    QLabel* pump_;
};

class TFrameFuelCurrent : public QWidget {
public:
    TFrameFuelCurrent(QWidget* parent, TFuelFramesHost& host, TFrameFuelPayOrder& order);
    void ShowFrame(bool visible);
    void Refresh();
    void CancelOrderClick();
    void SetCurrent(const std::string& litres, const std::string& sum);
    int CancelMode() const { return cancelMode_; }
    std::string CancelCaption() const;
    std::string LitriOrder() const;
    std::string SummaOrder() const;
    std::string LitriCurrent() const;
    std::string NameOrder() const;
    std::string ClientCode() const;   // empty when hidden

private:
    void SetCancelMode(int mode);
    TFuelFramesHost& host_;
    TFrameFuelPayOrder& order_;
    int cancelMode_ = 0;
    TClButtonEx* cancel_;
    TClButtonEx* nozzles_[4];
    QLabel* name_;
    QLabel* cena_;
    QLabel* pump_;
    QLabel* litriOrder_;
    QLabel* summaOrder_;
    QLabel* litriCurrent_;
    QLabel* summaCurrent_;
    QLabel* client_;
    QLabel* clientCaption_;
};

class TFrameSplit : public QWidget {
public:
    TFrameSplit(QWidget* parent, TFuelFramesHost& host, TFrameFuelPay& pay);
    void ShowFrame(bool visible);
    // The four fields the split commands write and read.
    QLabel* LitrSplitPay;
    QLabel* SummaSplitPay;
    QLabel* LitrSplit;
    QLabel* SummaSplit;
    std::string NameOrder() const;
    std::string Cena() const;

private:
    TFuelFramesHost& host_;
    TFrameFuelPay& pay_;
    QLabel* name_;
    QLabel* cena_;
    QLabel* pump_;
};

// Text of a field in the program's code page, and back.
std::string FuelFieldText(const QLabel* field);
void SetFuelFieldText(QLabel* field, const std::string& text);
