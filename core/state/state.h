#pragma once
// The cash desk's controller. Only the members and operations that the
// settings load uses are here so far; the controller with its regims, its
// commands and the creation of every service arrives with its own work. Until
// then a member that nobody has set is null, and the settings load passes over it.
#include <functional>
#include <memory>

class QWidget;
class TBankTerminal;
class TBarcodeParser;
class TCashDrawer;
class TCheckShow;
class TConfiguration;
class TCreditModule;
class TCustomerDisplay;
class TDownloadThread;
class TExchangeRecThread;
class TExchangeSendThread;
class TExternalReport;
class TFiscal;
class TFuelFiscal;
class TFuelSubsystem;
class TGazetoServ;
class TLabelEtiketka;
class TLabelPrinter;
class TLitvaFaktura;
class TPaidObject;
class TPayCard;
class TPluKeyboard;
class TPointTicketParser;
class TPumpStrip;
class TRests;
class TRoles;
class TScaleEtiketka;
class TScanner;
class TUploadThread;
class TZirDataAccess;
class TZirScales;

namespace platform {
class IniFile;
}

class TState {
public:
    TState();
    ~TState();
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    // Creates the fiscal device from the settings, and the fuel model when the
    // device supports fuel and none exists yet (a reload keeps the fuel model).
    void CreateFiscal(platform::IniFile& ini);
    bool HasFuelSubsystem() const { return FuelSubsystem != nullptr; }

    // How the fiscal device is made: CreateFiscalDevice; tests put a fake here.
    // It answers the one device, the same object again on a reload; a new
    // object takes the place of the one held before.
    std::function<TFiscal*(platform::IniFile&)> FiscalFactory;

    std::unique_ptr<TPluKeyboard> PluKeyboard;
    std::unique_ptr<TConfiguration> Configuration;
    std::unique_ptr<TPumpStrip> PumpStrip;
    QWidget* MainForm = nullptr;
    std::unique_ptr<TFiscal> Fiscal;
    TFuelFiscal* FuelFiscal = nullptr;   // the fuel view of Fiscal, or null
    std::unique_ptr<TFuelSubsystem> FuelSubsystem;
    // Once made, the receipt looks its customers, cards and barcodes up in it:
    // SetReceiptTables(std::make_shared<TLocalReceiptTables>(*DataAccess)), unbound before it goes.
    std::unique_ptr<TZirDataAccess> DataAccess;
    std::unique_ptr<TCustomerDisplay> CustomerDisplay;
    std::unique_ptr<TScanner> Scanner;
    std::unique_ptr<TExchangeSendThread> ExchangeSend;
    std::unique_ptr<TExchangeRecThread> ExchangeRec;
    std::unique_ptr<TUploadThread> Upload;
    std::unique_ptr<TDownloadThread> Download;
    std::unique_ptr<TPayCard> PayCard;
    std::unique_ptr<TCreditModule> CreditModule;
    std::unique_ptr<TZirScales> Scales;
    std::unique_ptr<TRoles> Roles;
    std::unique_ptr<TBarcodeParser> BarcodeParser;
    std::unique_ptr<TPointTicketParser> PointTicketParser;
    std::unique_ptr<TExternalReport> ExternalReport;
    std::unique_ptr<TLabelPrinter> LabelPrinter;
    std::unique_ptr<TPaidObject> PaidObject;
    std::unique_ptr<TGazetoServ> GazetoServ;
    std::unique_ptr<TRests> Rests;
    TLitvaFaktura* InvoiceForm = nullptr;   // owned by the application
    std::unique_ptr<TLabelEtiketka> LabelEtiketka;
    std::unique_ptr<TBankTerminal> BankTerminal;
    std::unique_ptr<TCheckShow> CheckShow;
    std::unique_ptr<TScaleEtiketka> ScaleEtiketka;
    std::unique_ptr<TCashDrawer> CashDrawer;
};
