#pragma once
// The cash desk's controller: the one object that owns every service, holds
// the current regim and turns every input (function and digit keys, PLU,
// department and tax-group keys, scanner lines, the keyboard wedge, events
// posted by screens) into a numbered command for ProcessKey. GUI thread only;
// worker threads never call into it.
//
// A bare TState (the default constructor) holds no service: the parts tested
// on their own fill in the members they need. The program makes its
// controller with CreateGlobalState, which creates every member in the fixed
// order of the start-up.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/keyboards/key_states.h"
#include "ui/keyboards/builtin_layouts.h"
#include "controller/state/command_group.h"
#include "data/tables/table_settings.h"
#include "exchange/exchange_host.h"

class QWidget;
class TBankTerminal;
class TBarcodeParser;
class TCashDrawer;
class TCheck;
class TCheckShow;
class TConfiguration;
class TCreditModule;
class TCreditHost;
class TGlobalCredit;
class TCustomerDisplay;
class TDownloadThread;
class TDocumentFrame;
class TExchange;
class TExchangeRecThread;
class TExchangeSendThread;
class TExternalReport;
class TFiscal;
class TFormMain;
class TFuelFiscal;
class TFuelSubsystem;
namespace FuelSubsystem {
class TAutomatSaleServices;
}
class TFiscalHost;
class TFuncKeyboard;
class TGazetoServ;
class TLabelEtiketka;
class TLabelPrinter;
class TLitvaFaktura;
class TNotificationServer;
class TPaidObject;
class TPayCard;
class TPinPad;
class TPluKeyboard;
class TPluGoods;
class TPointTicketParser;
class TPumpStrip;
class TReceiptTables;
class TRests;
class TCentralLink;
class TRoles;
class TScaleEtiketka;
class TScanner;
class TSman;
class TUploadThread;
class TZirDataAccess;
class TZirScales;

namespace platform {
class IniFile;
}

// The regims the controller names in its own code.
enum : uint8_t {
    regExchange = 1, regStart = 2, regSmanPassword = 3, regStartCheck = 4, regStep = 5, regPayInfo = 6, regPay = 7,
    regReports = 11, regDocuments = 12, regDocument = 13, regDocumentList = 15, regFiscalReports = 16,
    regDigit = 18, regSpecReports = 19, regLinkedGoods = 20, regSelectCode = 23, regExit = 24,
    regKeyboardLock = 25, regAskSman = 26, regPointTicket = 32, regPaidForm = 34, regFuelPayOrder = 38,
    regCustomer = 42, regCustomerPayInfo = 43, regKorekcija2 = 45, regKorekcija = 46, regKorekcijaCustomer = 50,
    regException = 51, regKorekcija3 = 52, regRegimSplit = 55, regCurrRegim1 = 56, regCurrRegim3 = 58,
    regFiscalReportFull = 63, regFiscalReportShort = 64, regReturnByNumber = 68, regDocumentMore = 72,
    regKalvenWeight = 74, regTools = 76,
};

// The controller's regim tests, each a row of one table.
enum class TRegimTest {
    Login, Start, StartCheck, Step, CanCancelCheck, CanDeletePosition, CanOpenReports, CanOpenSpecReports,
    CanOpenDocuments, DocumentsRegim, DepartPanel, CustomerCard, Card, DocumentFrameOpen, LinkedGoodsFrameOpen,
};

class TState : public TKeyStateSource, public TTableSettings, public TExchangeHost {
public:
    using THandler = void (TState::*)(int command, const std::string& text);
    // One row of the command table: commands first..last run the handler.
    struct TCommand {
        int first, last;
        const char* name;
        THandler handler;   // null: a command whose handler is built elsewhere (OtherCommands)
    };
    static const TCommand* FindCommand(int command);

    TState();
    ~TState() override;
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    // --- Start-up and shutdown ---
    // Every member in the order of the start-up; the settings object takes
    // the start folder (empty: the current folder).
    void CreateMembers(const std::string& startFolder = {});
    // Formats, the first PLU keyboard, the settings sequence, the department
    // and tax-group keyboards, the scanner's callback. An exception before the
    // settings' guarded block reaches the caller: the program cannot start.
    void StartUpInitialize();
    // Creates the fiscal device from the settings, and the fuel model when the
    // device supports fuel and none exists yet (a reload keeps the fuel model).
    void CreateFiscal(platform::IniFile& ini);
    bool HasFuelSubsystem() override { return FuelSubsystem != nullptr; }
    void BuildDepartKeyboard();
    void BuildTaxGroupKeyboard();
    void StartCreditMonitors();
    void ReplayUnstoredReceipts();
    // Runs the exchange threads their settings ask for. Their first pass is
    // the start-up's, so it comes once the settings load is complete: the
    // tables open, the press and prepaid links loaded, the journal settled.
    void StartExchangeThreads();
    // Called once by the main window while it is made.
    void BindMainWindow(TFormMain* form);
    QWidget* MainWindowWidget() const;
    // Stops and frees the four exchange threads and the stock-rest object.
    void FreeExchangeThreads();
    // Journal operation records (exit 14, login 11, before an import 13).
    // The receipt storing of an operation: a new head of the type, then
    // (between the two) what the operation prints, then the head stored.
    void WriteOperationRecord(uint8_t headType, const std::function<void()>& beforeStore = {});
    void WriteExitRecord() { WriteOperationRecord(14); }
    void WriteLoginRecord();

    // --- Regims ---
    void SetRegim(uint8_t regim);
    bool LoadRegimLayout(TFuncKeyboard* keyboard, int regim);
    // Builds the keys of a regim ahead of its first showing (see SetRegim).
    void PrepareRegimLayout(int regim);
    bool IsDigitKeyboardShown() const;
    bool Test(TRegimTest test) const;
    bool IsSaleEntryRegim() const;
    void RestoreSavedRegim() { SetRegim(SavedRegim); }

    // --- Commands and inputs ---
    // Dispatches one command; always answers true.
    bool ProcessKey(int command, const std::string& text);
    // A serial scanner line (GUI thread). While a modal window is open the
    // line waits, unless the regim belongs to that window.
    void OnScannerLine(const std::string& line);
    void OnPluKey(TPluKeyboard& keyboard, const std::string& code);
    void SecondTick();
    // Runs the scanner lines that waited for a window to close.
    void FlushPendingLines();
    size_t PendingLineCount() const { return pendingLines_.size(); }
    // The handlers of commands that other parts of the program build: the
    // sale, payment, report, document and fuel commands plug in here.
    std::function<void(int command, const std::string& text)> OtherCommands;
    // The command groups, asked in order before OtherCommands; made after the
    // members and freed before them.
    std::vector<std::unique_ptr<TCommandGroup>> CommandGroups;
    // Runs a command of the groups (then OtherCommands); false when none took it.
    bool RunGroupCommand(int command, const std::string& text);

    // --- Status bar and the busy counter ---
    void ShowCashierStatus();
    void ShowCheckStatus();
    void SetStatusText(const std::string& text);
    void ShowStatusText(bool shown);
    bool IsStatusTextShown() const;
    void SetPrompt(const std::string& text);
    void BeginBusy() { ++BusyCount; }
    void EndBusy() { --BusyCount; }
    bool IsNotBusy() const { return BusyCount <= 0; }

    // --- Main window display ---
    void RefreshRegimDisplay();
    void RefreshTotals();
    void ShowPaidState();
    bool IsChangeShown() const;
    // The receipt grid's selected row moves by the step, within the lines.
    void MoveGridRow(int step);
    // The prompt of the current regim and whether it is typed as a password.
    std::string RegimPrompt(bool& password);

    // --- Fuel station: the side panel's state and the pumps (fuel_sale_commands.cpp) ---
    void SetSubState(int32_t state) { SubState = state; }
    bool HasPumps() const;
    // Some unpaid slot of the pump at that place of the pump list is not empty.
    bool PumpHasUnpaidFillings(int32_t pumpIndex) const;

    // --- Rights: the roles module for the cashier logged in ---
    bool IsOperationAllowed(const std::string& operation) override;
    std::string RoleValue(const std::string& name);
    // The role's setting is not empty and equals the text exactly.
    bool RoleValueMatches(const std::string& name, const std::string& text);

    // --- TKeyStateSource: what the function keys read while a layout is built ---
    const TLayoutProfile& Profile() const override;
    bool IsCurrencyEnabled(int n) override;
    std::string GetCurrencyName(int n) override;
    bool IsScalesLoaded() override;
    bool IsPointTicketBound() override;
    bool IsCorrectionInProgress() override;
    int CustomerId() override;
    uint16_t CustomerPayMask() override;
    bool HasNonFuelLines() override;
    int PayMask() override;
    std::string StartFolder() override;

    // --- TTableSettings: what the local tables read ---
    bool IsKalvenZirMode() const override;
    bool IsUseCodeShortName() const override;
    bool PrintSureName() const override;
    bool IsOilProfileSet() const override;
    std::string ProgramPath(std::string_view name) const override;
    std::string ShiftId() const override;

    // --- TExchangeHost: what the exchange threads read (from their threads) ---
    std::string SendFolder() const override;
    std::string ArchiveFolder() const override;
    std::string ExchangeFolder() const override;
    std::string MessagesFolder() const override;
    std::string ProgramFolder() const override;
    std::string PluPageFile() const override;
    std::string System() const override;
    std::string SystemCode3() const override;
    std::string ExportFileName() const override;
    int ArchiveKind() const override;
    bool IsPressActive() const override;
    bool IsPaidClientActive() const override;
    bool IsPaidClientExchange() const override;
    bool IsCreditOnline() const override;
    // The link every request to the central database goes through (the
    // stock rests' and the customer screens' central clients); null without
    // the rests object.
    TCentralLink* CentralLink();
    bool ThreadSaveSale(const std::function<bool()>& stopRequested) override;
    bool IsSettingsLoaded() const override;
    bool IsDataOpened() const override;
    // For the worker that builds the goods lookup: hands the naming of the
    // PLU goods keys that waited for it to the GUI thread.
    std::function<void()> GoodsLookupNotice();
    bool IsSimplifiedMode() const override { return IsKalvenZirMode(); }

    // How the fiscal device is made: CreateFiscalDevice; tests put a fake here.
    // It answers the one device, the same object again on a reload; a new
    // object takes the place of the one held before.
    std::function<TFiscal*(platform::IniFile&)> FiscalFactory;

    // --- Members, in the order of declaration of the controller ---
    std::unique_ptr<TPluKeyboard> PluKeyboard;
    std::unique_ptr<TPluKeyboard> DepartKeyboard;
    std::unique_ptr<TPluKeyboard> TaxGroupKeyboard;
    std::unique_ptr<TFuncKeyboard> FuncKeyboard;
    std::unique_ptr<TFuncKeyboard> DigitKeyboard;
    std::unique_ptr<TConfiguration> Configuration;
    int32_t CurrentPump = 0;
    int32_t CurrentAutomat = 0;
    std::unique_ptr<TPumpStrip> PumpStrip;
    uint8_t ImportRunning = 0;
    uint8_t RestImportFlag = 0;
    uint8_t Regim = 0;
    int32_t PromptTicks = 0;
    TFormMain* MainForm = nullptr;
    std::unique_ptr<TSman> Sman;
    std::unique_ptr<TCheck> Check;
    std::unique_ptr<TFiscal> Fiscal;
    TFuelFiscal* FuelFiscal = nullptr;   // the fuel view of Fiscal, or null
    std::unique_ptr<TFuelSubsystem> FuelSubsystem;
    // The card check and the sale booking of the automats, bound to the link.
    std::unique_ptr<FuelSubsystem::TAutomatSaleServices> AutomatServices;
    std::unique_ptr<TNotificationServer> Notifications;
    std::unique_ptr<TZirDataAccess> DataAccess;
    std::unique_ptr<TCustomerDisplay> CustomerDisplay;
    std::unique_ptr<TScanner> Scanner;
    std::unique_ptr<TExchange> Exchange;
    std::unique_ptr<TExchangeSendThread> ExchangeSend;
    std::unique_ptr<TExchangeRecThread> ExchangeRec;
    std::unique_ptr<TUploadThread> Upload;
    std::unique_ptr<TDownloadThread> Download;
    uint8_t PrintFailed = 0;
    std::unique_ptr<TPayCard> PayCard;
    std::unique_ptr<TCreditModule> CreditModule;
    // The credit customer check over the credit module (its lookup and
    // monitor threads); goes before the module.
    std::unique_ptr<TGlobalCredit> GlobalCredit;
    std::unique_ptr<TZirScales> Scales;
    std::unique_ptr<TRoles> Roles;
    std::unique_ptr<TBarcodeParser> BarcodeParser;
    std::unique_ptr<TPointTicketParser> PointTicketParser;
    std::unique_ptr<TExternalReport> ExternalReport;
    uint8_t SavedRegim = 0;
    std::vector<std::string> TextList;   // cashiers logged in since the last import
    std::unique_ptr<TLabelPrinter> LabelPrinter;
    std::unique_ptr<TPaidObject> PaidObject;
    std::unique_ptr<TGazetoServ> GazetoServ;
    std::unique_ptr<TRests> Rests;
    int32_t BusyCount = 0;
    int32_t SubState = 0;
    int32_t SavedSubState = 0;
    TLitvaFaktura* InvoiceForm = nullptr;   // owned by the application
    std::unique_ptr<TPinPad> PinPad;
    std::unique_ptr<TLabelEtiketka> LabelEtiketka;
    std::unique_ptr<TBankTerminal> BankTerminal;
    std::unique_ptr<TCheckShow> CheckShow;
    std::recursive_mutex JournalLock;
    std::unique_ptr<TScaleEtiketka> ScaleEtiketka;
    std::unique_ptr<TCashDrawer> CashDrawer;
    // The stock-document editor, made on its first use and kept.
    std::unique_ptr<TDocumentFrame> DocumentFrame;

    // The regim layouts with this controller as their key-state source.
    TRegimLayouts Layouts{*this};

private:
    // Command handlers of the controller's own commands.
    void ExitRequest(int, const std::string&);
    void CashierKey(int, const std::string& text);
    void PasswordEntered(int, const std::string& text);
    void LoginResult(bool ok);
    bool IsFirstLoginToday();
    void CardLine(int, const std::string& text);
    void OnWedgeLine(int, const std::string& text);
    void ReportsKey(int, const std::string&);
    void ReportsBackKey(int, const std::string&);
    void SpecReportsKey(int, const std::string&);
    void SpecReportsBackKey(int, const std::string&);
    void DocumentsKey(int, const std::string&);
    void DocumentsBackKey(int, const std::string&);
    void KeyboardLockKey(int, const std::string&);
    void PluPanelKey(int, const std::string&);
    void ToStartCheck(int, const std::string&);
    void RegimKey(int command, const std::string&);
    void Dispatch(int command, const std::string& text);
    void ReportException(const char* className, const std::string& message, bool log);
    // A printing failure: no log line; the receipt's marks are cleared and
    // the device told to cancel before it prints again.
    void ReportPrintFailure(const std::string& message);
    bool IsDialogOpen() const;
    void ExitProgram(bool recordFirst);

    std::shared_ptr<TReceiptTables> receiptTables_;
    std::shared_ptr<TFiscalHost> fiscalHost_;
    std::unique_ptr<TCreditHost> creditHost_;
    std::unique_ptr<TPluGoods> pluGoods_;
    // Lives as long as this object: a hand-over queued to the GUI thread
    // checks it before it touches anything here.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::deque<std::string> pendingLines_;
    int idleTicks_ = 20;
    int dispatchDepth_ = 0;
};

// The program's one controller, from CreateGlobalState until the main window goes.
TState* GlobalState();
void SetGlobalState(TState* state);
// Creates the controller with every member and runs the start-up
// initialisation; an exception means the program cannot start.
std::unique_ptr<TState> CreateGlobalState(const std::string& startFolder = {});

// The rights questions for the cashier logged in at the program's controller.
bool IsOperationAllowed(const std::string& operation);
std::string RoleValue(const std::string& name);
