#pragma once
// What the receipt needs from outside itself: a few settings, the customer,
// card and goods tables, and the devices and links that hear about a receipt
// start or clear (PIN pad, shop video, customer display, credit module, bank
// terminal). The controller binds the real ones when it starts; until then
// (and in tests that bind nothing) the receipt sees default settings, empty
// tables and no devices.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime/datetime.h"

// Settings the receipt texts read.
struct TReceiptSettings {
    // [General]
    bool printCode = false;
    bool printBarcode = false;
    bool findBarcodeOnExport = false;
    bool codeOnGrid = false;
    // [PrintInfo], used by the Oskel shop profile.
    bool printInfoCode = true;
    bool printInfoName = true;
    bool printInfoAddress = true;
    bool printInfoRegCode = true;
    bool printInfoPpr = true;
    bool printInfoCard = true;
    // The shop profile is the Oskel one.
    bool oskelProfile = false;
    // The station has a fuel subsystem (the customer's code line then shows
    // the sub-client code).
    bool fuelSubsystem = false;
    // [Credit] BonusCheckFooter, held by the credit module.
    std::string bonusCheckFooter = "Bonusu";
};

const TReceiptSettings& ReceiptSettings();
void SetReceiptSettings(const TReceiptSettings& settings);

// A row of the customer table, as far as the receipt reads it.
struct TCustomerRow {
    int32_t id = 0;
    std::string code;
    std::string name;
    std::string address;
    std::string regNum;
    int32_t policy = 0;
    std::string memo;
};

// A row of the cards table.
struct TCardRow {
    std::string key;
    std::string number;
    std::string userData;
    double discount = 0;  // percent
    int32_t pays = 0;
    int32_t print = 0;
};

// The local tables the receipt looks things up in.
class TReceiptTables {
public:
    virtual ~TReceiptTables() = default;
    // The current row of the customer table.
    virtual TCustomerRow CurrentCustomer() { return {}; }
    // The memo of the customer whose Id is given (the table is opened for the
    // lookup and closed after it); none when the id is not found.
    virtual std::optional<std::string> CustomerMemo(int32_t /*id*/) { return std::nullopt; }
    // The customer row whose key fields ID;IID are (0, number).
    virtual std::optional<TCustomerRow> FindCustomerByIid(int32_t /*number*/) { return std::nullopt; }
    // The current row of the cards table.
    virtual TCardRow CurrentCard() { return {}; }
    // The first barcode of a goods code; empty when it has none.
    virtual std::string BarcodeOfCode(std::string_view /*code*/) { return {}; }
};

// The devices and links around the receipt.
class TReceiptPeers {
public:
    virtual ~TReceiptPeers() = default;
    // The PIN pad can take a PIN now.
    virtual bool PinPadAvailable() { return false; }
    // A PIN entry under way ends (the customer was cleared).
    virtual void EndPinEntry() {}
    // A receipt started: the shop-video link hears of it and the customer
    // display clears its lists.
    virtual void ReceiptStarted(platform::TDateTime /*when*/, const std::string& /*number*/, int /*headType*/) {}
    // The receipt is being cleared: the credit module drops its held
    // gift-card payments and its customer record ...
    virtual void CreditReceiptCleared() {}
    // ... and, last, the bank terminal drops the slip lines it kept.
    virtual void BankTerminalCleared() {}
};

TReceiptTables& ReceiptTables();
TReceiptPeers& ReceiptPeers();
// Bind the real objects (the controller) or fakes (tests); null restores the
// defaults. Each answers the one bound before.
std::shared_ptr<TReceiptTables> SetReceiptTables(std::shared_ptr<TReceiptTables> tables);
std::shared_ptr<TReceiptPeers> SetReceiptPeers(std::shared_ptr<TReceiptPeers> peers);
