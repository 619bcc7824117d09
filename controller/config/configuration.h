#pragma once
// The settings object of the cash desk. It holds the settings that belong to
// the cash-desk core, owns the fiscal identity record, the tax, pay-map and
// code-type lookups and the event-log sink, and runs the configuration
// sequence: the one place where Tapdesk.ini is opened and handed to every
// service in a fixed order. The sequence runs at start-up and again after
// every data import, on the GUI thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/amounts/amounts.h"
#include "controller/config/lookups.h"
#include "base/eventlog/event_log.h"
#include "controller/profile/profile.h"
#include "devices/fiscal/fiscal_data.h"
#include "platform/datetime/datetime.h"
#include "receipt/receipt_links.h"
#include "receipt/sale_links.h"

class TState;
class TPluKeyboard;

namespace platform {
class IniFile;
}

class TConfiguration {
public:
    // The start folder is the process's current folder when the object is made.
    explicit TConfiguration(TState& state);
    TConfiguration(TState& state, std::string startFolder);
    ~TConfiguration();
    TConfiguration(const TConfiguration&) = delete;
    TConfiguration& operator=(const TConfiguration&) = delete;

    // The configuration sequence. An exception before its guarded block leaves
    // it at once; inside the block one is shown and the rest of the block skipped.
    void LoadConfiguration();
    // Lets a PLU keyboard read its settings from Tapdesk.ini.
    void LoadPluKeyboard(TPluKeyboard& keyboard);

    // A file name of the settings resolved against the start folder.
    std::string ProgramPath(std::string_view name) const;
    // Tapdesk.ini in the start folder: every reader and writer of the settings opens this path.
    std::string SettingsFilePath() const { return ProgramPath("Tapdesk.ini"); }

    // Error.log and Messages.log in the start folder.
    void WriteErrorLog(std::string_view source, std::string_view text, int kind, std::string_view value = {},
                       std::string_view thread = {});
    void WriteMessageLog(std::string_view source, std::string_view text, int kind, std::string_view value = {},
                         std::string_view thread = {});
    std::recursive_mutex& LogLock();

    // Queries. Goods-type predicates are false when their setting is 0.
    bool IsPayCardGoods(int32_t type) const { return PayCardType != 0 && type == PayCardType; }
    bool IsGiftCardGoods(int32_t type) const { return GiftCardType != 0 && type == GiftCardType; }
    bool IsPaidGoods(int32_t type) const { return PaidType != 0 && type == PaidType; }
    bool IsFuelGoods(int32_t type) const { return FuelType != 0 && type == FuelType; }
    bool IsPaidPluGoods(int32_t type) const { return PaidPLU != 0 && type == PaidPLU; }
    bool IsMTicketGoods(int32_t type) const { return MTicketType != 0 && type == MTicketType; }
    bool IsTobaccoGoods(int32_t type) const { return TobaccoType != 0 && type == TobaccoType; }
    bool IsAlcoholGoods(int32_t type) const { return AlcoholType != 0 && type == AlcoholType; }
    // Goods exempt from the stock-rest check.
    bool IsServiceGoods(int32_t type) const { return (ServiceType != 0 && type == ServiceType) || IsPayCardGoods(type); }
    bool IsTavrinPayType(int32_t payMode) const { return TavrinPayType != 0 && payMode == TavrinPayType; }

    // Alcohol may be sold now (outside the [AlcoholRestrict] window).
    bool IsWorkingTime() const;
    bool IsWorkingTimeAt(platform::TDateTime now) const;
    bool IsKalvenZirMode() const { return KalvenZirMode == 1; }
    bool IsOwnSystem(std::string_view text) const;
    // system.ini in the start folder; a missing file raises.
    bool IsSystemOf(std::string_view name) const;
    std::string SystemIniOwnName() const;
    // System zero-filled in front to 3 characters.
    std::string SystemCode3() const;
    std::string ArchiveBaseName(int sequence) const;
    int DepartKeyCount() const { return 6; }
    std::string DepartKeyCode(int index) const;
    int CopiesFor(int kind) const;
    std::string RegimLayoutName(int regim) const;
    int32_t CodeTypeValue(std::string_view codeType) const { return CodeTypes.Value(codeType); }
    // Creates the pump strip on the main window (when the main window is made
    // and a fuel model exists); this object frees it.
    void StartFuelScreen();

    TFiscalData FiscalData;
    int32_t MaxPrice = 0;
    int32_t MaxQuantity = 0;
    int32_t MaxSumm = 0;
    TSumm MaxExchange;
    TSumm MaxExchangeCurr1;
    TSumm MaxExchangeCurr2;
    TSumm MaxExchangeCurr3;
    PaysMaps CardPayMap;
    int32_t PayMask = 0;
    std::unique_ptr<TConfigurationProfile> Profile;
    TTaxConfiguration TaxEnabled;
    std::string RestAddress;
    std::string RestDatabaseName;
    bool PrintInfoCode = false;
    bool PrintInfoName = false;
    bool PrintInfoAddress = false;
    bool PrintInfoRegCode = false;
    bool PrintInfoPPR = false;
    bool PrintInfoCard = false;
    bool PrintInfoMemo = false;
    // [Credit] BonusCheckFooter: the label of the bonus lines on a receipt.
    // The credit module owns the setting; it is read here so the receipt
    // prints the shop's label and not always the default.
    std::string BonusCheckFooter = "Bonusu";
    std::string StartFolder;
    std::string SendDir;
    std::string ArchiveDir;
    std::string TempDir;
    std::string MessagesDir;
    std::string ImportFileName;
    std::string ExportFileName;
    std::string UpdateFileName;
    bool NeedZ = false;   // a device refused a table change: a Z report must come first
    std::string System;
    std::string SystemName;
    std::string ShopId;
    TCodeTypes CodeTypes;
    int32_t PayCardType = 0;
    int32_t GiftCardType = 0;
    int32_t PaidType = 0;
    int32_t PaidPLU = 0;
    int32_t MTicketType = 0;
    int32_t FuelType = 0;
    int32_t TobaccoType = 0;
    int32_t ServiceType = 0;
    bool ShowDisabledButtons = false;
    bool JournalToText = false;
    int32_t MessageExpirationDays = 0;
    std::string Copies;
    bool AskSman = false;
    bool SmanOnCard = false;
    bool PrintSmanCheck = false;
    bool FindBarcodeOnExport = false;
    bool PrintBarcode = false;
    bool PrintCode = false;
    bool IsUseCodeShortName = false;
    bool CodeOnGrid = false;
    bool PrintSureName = false;
    bool FiscalPresent = true;
    int32_t OwnDepartId = 1;
    std::unique_ptr<TLogEventLog> EventLog;
    bool TestSales = false;
    platform::TDateTime AlcoholFrom = 0;
    platform::TDateTime AlcoholTo = 0;
    int32_t AlcoholType = 0;
    int32_t ExportArchiveKind = 0;   // 0 cabinet archives, 1 ZIP archives
    int32_t TavrinPayType = 0;
    int32_t TavrinPayTypeSecond = 0;
    bool TaxPanel = false;
    bool InkasOnZ = false;
    bool DepartsEnabled = false;
    bool ExportSpecial = false;
    bool ServiceCodeOnKeyboard = false;
    bool CustomerEditAfterCard = false;
    int32_t AutomatMask = 0;
    std::string ScalesBarcodePrefix;
    uint8_t KalvenZirMode = 0;
    bool AddNewBarcode = false;
    // The sequence has finished at least once; read by the upload thread.
    std::atomic<bool> Loaded{false};
    bool Pays8 = false;
    int32_t DefaultDepart = 1;

private:
    void ReadGeneral(platform::IniFile& ini);
    void ReadReceiptHead(platform::IniFile& ini);
    void ReadReceiptFoot(platform::IniFile& ini);
    void GuardedBlock(platform::IniFile& ini);
    void MakeWorkingFolders(platform::IniFile& ini);
    void LoadDeviceTables(platform::IniFile& ini);
    platform::TDateTime ReadAlcoholTime(platform::IniFile& ini, const char* key);

    TState& State;
};

// The receipt's settings as the settings object and its shop profile hold
// them; the configuration load hands them over after every run.
TReceiptSettings ReceiptSettingsOf(const TConfiguration& config, bool fuelSubsystem);
// The sale rules' settings likewise. The stock-rest mode belongs to the
// central rests link and is set by its owner, so the one in force is kept.
TSaleSettings SaleSettingsOf(const TConfiguration& config);
