#pragma once
// The one full-screen sale window: the receipt grid with its totals and
// change, the keyboards (PLU, department, tax-group, function, digit), the
// side-panel pages, the status bar and status icons, and the two timers that
// drive the controller's per-second work and the fuel poll. Every character
// typed on the physical keyboard goes to the wedge buffer, not to a control.
//
// The window owns the controller: its destruction stops the timers and then
// destroys the controller, while the panels the keyboards live on still exist.
#include <memory>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include "base/amounts/amounts.h"
#include "screens/receipt_grid/receipt_grid.h"

class TState;
class TFrameClientInfo;
class TFrameGiftCard;
class TClientInfoSource;

class TFormMain : public QWidget {
public:
    // Builds the window over the controller and binds it (BindMainWindow).
    explicit TFormMain(std::unique_ptr<TState> state);
    ~TFormMain() override;

    TState& State() { return *state_; }

    // Status bar: 0 program name, 1 cashier, 2 receipt or message, 3 clock.
    void SetStatusPanel(int index, const std::string& text);
    std::string StatusPanel(int index) const;
    // The message panel drawn red and centred (owner-drawn) or plain.
    void SetStatusOwnerDrawn(bool on);
    bool StatusOwnerDrawn() const { return statusOwnerDrawn_; }

    // The prompt line over the department keys.
    void SetPromptLine(const std::string& text);
    std::string PromptLine() const;
    void TogglePromptColour();
    // The PIN line (hidden while empty).
    void SetPinLine(const std::string& text);
    std::string PinLine() const;
    void TogglePinColour(const std::string& enterPinText);
    void SetPasswordInput(bool on);

    void SetTotalText(const TSumm& amount);
    void SetChange(const TSumm& amount, bool prePayLines, bool correctionPending);
    void ClearChange();
    void SetReturnLook(bool on);
    void SetClientButtonVisible(bool on);
    // The customer button: from the PLU keyboard or a fuel panel (side-panel
    // states 1, 3, 5) to the customer frame, and from it back.
    void KlientButtonClick();

    // The side panel: one page of InfoPanels per info frame. Each switch
    // shows or hides its frame and its tab; the page control is visible
    // while some page is.
    enum TInfoPage { PageClientInfo, PageGiftCardInfo, PageFuelPay, PageFuelOrder, PageFuelCurrent, PageSplit,
                     PageAutomatCurrent, InfoPageCount };
    void ShowClientInfo(bool on);
    void ShowGiftCardInfo(bool on);
    void ShowFuelPay(bool on) { ShowInfoPage(PageFuelPay, on); }
    void ShowFuelOrder(bool on) { ShowInfoPage(PageFuelOrder, on); }
    void ShowFuelCurrent(bool on) { ShowInfoPage(PageFuelCurrent, on); }
    void ShowSplit(bool on) { ShowInfoPage(PageSplit, on); }
    void ShowAutomatCurrent(bool on) { ShowInfoPage(PageAutomatCurrent, on); }
    void HideInfoFrames();
    bool IsInfoPageShown(TInfoPage page) const;
    QTabWidget* InfoPanels() const { return infoPanels_; }
    // The page that holds a frame: the fuel frames are placed here by whoever makes them.
    QWidget* InfoPage(TInfoPage page) const { return infoPages_[page]; }
    TFrameClientInfo* ClientInfoFrame() const { return clientInfo_; }
    TFrameGiftCard* GiftCardFrame() const { return giftCard_; }
    void SetPluAreaVisible(bool on);
    void SetTankBarsVisible(bool on);

    // The wedge: one typed character, Enter, and the per-second time-out.
    void WedgeChar(char c);
    void WedgeEnter();
    void WedgeTimeout();
    const std::string& WedgeBuffer() const { return wedge_; }

    // One tick of the one-second timer (the timer calls it; tests may too).
    void SecondsTimer();
    void UpdateStatusIcons();

    QWidget* PanelKeyboardPlu() const { return panelPlu_; }
    QWidget* TankBarsPanel() const { return tankBars_; }
    QWidget* DepartKeys() const { return departKeys_; }
    QWidget* PanelKeyboardFunction() const { return panelFunction_; }
    QWidget* PanelKeyboardDigit() const { return panelDigit_; }
    QLineEdit* TextDisplay() const { return textDisplay_; }
    TReceiptGridWidget* GridCheck() const { return grid_; }
    QLabel* TotalSumm() const { return totalSumm_; }
    QLabel* ChangeSumm() const { return changeSumm_; }
    QLabel* StatusImage(const char* name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Build();
    void ArrangeKeyboards();
    void FuelTimer();
    void BuildInfoPanels();
    void ShowInfoPage(TInfoPage page, bool on);
    void UpdateInfoPanelsVisible();

    std::unique_ptr<TState> state_;
    QTabWidget* views_ = nullptr;
    TReceiptGridWidget* grid_ = nullptr;
    QLabel* labelTotal_ = nullptr;
    QLabel* labelChange_ = nullptr;
    QLabel* totalSumm_ = nullptr;
    QLabel* changeSumm_ = nullptr;
    QWidget* klientButton_ = nullptr;
    QTabWidget* infoPanels_ = nullptr;
    QWidget* infoPages_[InfoPageCount] = {};
    QWidget* infoHolders_[InfoPageCount] = {};
    std::unique_ptr<TClientInfoSource> clientSource_;
    TFrameClientInfo* clientInfo_ = nullptr;
    TFrameGiftCard* giftCard_ = nullptr;
    QWidget* statePanel_ = nullptr;
    QLabel* pinLine_ = nullptr;
    QWidget* panelPlu_ = nullptr;
    QWidget* tankBars_ = nullptr;
    QWidget* departKeys_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLineEdit* textDisplay_ = nullptr;
    QWidget* panelFunction_ = nullptr;
    QWidget* panelDigit_ = nullptr;
    QLabel* status_[4] = {};
    bool statusOwnerDrawn_ = false;
    bool promptWhite_ = false;
    QTimer timerSeconds_;
    QTimer timerFuel_;
    std::string wedge_;
    int wedgeTicks_ = 0;
};
