#pragma once
// The bank-card terminal. A card payment of the terminal's pay mode is
// authorised through the terminal library the settings name; while the
// library works it calls back for the receipt lines, their bank codes, status
// texts for the terminal window and the terminal's own receipt text. The
// receipt completion confirms (Commit) or reverses (RollBack) the
// authorisation; a receipt cleared with an approved authorisation that was
// neither confirmed nor reversed reverses it, so no cancelled receipt leaves
// money reserved on the customer's card.
//
// Everything runs on the GUI thread. The library's callbacks keep the window
// alive by processing pending messages, so for as long as a terminal call runs
// the controller must not take commands: it asks IsBusy() and the window's
// host lets only the window's own keys through.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bank_terminal_lib.h"
#include "base/amounts/amounts.h"
#include "platform/dynlib/dynlib.h"
#include "receipt/items.h"

namespace platform {
class IniFile;
}
class TCheckItem;

// The window "Authorization" shown while the library works: a status memo and
// a cancel key that calls TBankTerminal::PressCancel.
class TTerminalWindow {
public:
    virtual ~TTerminalWindow() = default;
    // Creates the window with an empty status memo and shows it.
    virtual void Open() = 0;
    virtual void AddStatus(const std::string& text) = 0;
    // Lets the GUI process its pending messages (only the window's keys act).
    virtual void ProcessMessages() = 0;
    // Frees the window.
    virtual void Close() = 0;
};

class TBankTerminal {
public:
    TBankTerminal();
    virtual ~TBankTerminal();
    TBankTerminal(const TBankTerminal&) = delete;
    TBankTerminal& operator=(const TBankTerminal&) = delete;

    // Reads [BankTerminal] and [BankTerminalCodes] and, the first time a Dll
    // is named, loads the terminal library. A library that is missing or lacks
    // an export leaves the terminal off, without a message.
    virtual void LoadConfig(platform::IniFile& ini);

    bool IsLoaded() const { return loaded_ != 0; }
    bool IsTerminalPayMode(int32_t payMode) const { return IsLoaded() && payMode == payType_; }
    int32_t PayType() const { return payType_; }

    // Asks the terminal to authorise `amount` for the receipt's goods lines
    // (voided lines are not handed over). True when approved, and true without
    // a call when no terminal is loaded. A call while another terminal call
    // runs is refused.
    // An approval is written down, with the guid of the receipt it pays,
    // until it is confirmed or reversed.
    bool Sale(bool sale, const TSumm& amount, const TItems<TCheckItem>& lines, const std::string& receiptGuid = {});
    // The terminal's report; its receipt lines are then ready to print.
    bool Report();
    // Confirms the authorisation asked by the last Sale (nothing without one).
    void Commit();
    // Reverses it; the library is always told when it is loaded.
    void RollBack();
    // The receipt is being cleared: its terminal lines go, and an approved
    // authorisation that was neither confirmed nor reversed is reversed.
    void ReceiptCleared();

    // The terminal's receipt lines, each followed by the byte 1C.
    std::string GetReceiptText() const;
    const std::vector<std::string>& ReceiptLines() const { return receiptLines_; }
    void ClearReceiptLines() { receiptLines_.clear(); }

    // The window's cancel key.
    void PressCancel() { cancel_.store(1); }
    // A terminal call runs (the library is working and calling back).
    bool IsBusy() const { return busy_; }
    // 0 none, 1 authorisation asked, 2 confirmed or reversed.
    uint8_t TransactionState() const { return state_; }
    // The terminal approved the last authorisation and it was neither
    // confirmed nor reversed.
    bool HoldsApproval() const { return IsLoaded() && state_ == 1 && approved_; }

    // The file an open approval is written down in (in the data folder): a
    // program stopped between the approval and its commit or reversal finds
    // it at the next start. Empty: nothing is written down.
    void SetApprovalNote(std::string path) { notePath_ = std::move(path); }
    // At start: an approval the last run left open is confirmed when the
    // receipt it paid was closed (`closed` answers by the receipt's guid),
    // reversed when it was not, and left for later when that is not known
    // yet. The text for the log, empty when there was nothing to do.
    std::string SettleNotedApproval(const std::function<std::optional<bool>(const std::string& guid)>& closed);

    // Where the window comes from; without one no window is shown.
    void SetWindow(std::shared_ptr<TTerminalWindow> window) { window_ = std::move(window); }
    // The fiscal device's line width for rewrapping the terminal's lines.
    void SetLineWidth(std::function<int()> width) { lineWidth_ = std::move(width); }
    // The library's name as the settings gave it (tests read it).
    const std::string& DllName() const { return dllName_; }

private:
    struct HandedLine {
        std::string goodsCode;
        double sum = 0;
        double price = 0;
        double quantity = 0;
    };

    // Callbacks the library calls; they reach the terminal that initialised it.
    static int32_t StatusCallback(const char* text);
    static int32_t LineDataCallback(int32_t index, const char** code, double* sum, double* price, double* quantity);
    static void ReceiptLineCallback(const char* text);
    static void CancelCallback(uint8_t* cancelled);

    std::string BankCodeOf(const std::string& goodsCode) const;
    void Rewrap();
    void ProcessMessages();
    bool OnCallThread() const { return std::this_thread::get_id() == callThread_; }

    std::vector<HandedLine> lines_;             // valid during an authorisation only
    std::vector<std::string> receiptLines_;
    std::atomic<uint8_t> cancel_{0};
    // The thread that called the library; a callback from any other thread
    // (a library breaking its word) leaves the window alone.
    std::thread::id callThread_;
    std::shared_ptr<TTerminalWindow> window_;
    bool windowOpen_ = false;
    platform::DynLib library_;
    BankSaleTerminalFn saleTerminal_ = nullptr;
    BankInitializeTerminalFn initializeTerminal_ = nullptr;
    BankInitializeFn initialize_ = nullptr;
    BankCommitFn commit_ = nullptr;
    BankRollBackFn rollBack_ = nullptr;
    BankReportTerminalFn reportTerminal_ = nullptr;
    uint8_t loaded_ = 0;
    int32_t payType_ = 1;
    std::vector<std::pair<std::string, std::string>> codes_;   // [BankTerminalCodes]
    // Codes handed to the library in this authorisation; each text keeps its
    // address until the next one begins.
    std::vector<std::unique_ptr<std::string>> bankCodes_;
    uint8_t state_ = 0;
    bool approved_ = false;
    bool busy_ = false;
    std::function<int()> lineWidth_;
    std::string dllName_;
    std::string notePath_;
    void WriteNote(const std::string& receiptGuid);
    void DropNote();
};
