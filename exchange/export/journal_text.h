#pragma once
// The journal text file of one day journal: every receipt with its lines and
// payments as TAB-separated rows, for an outside reporting system. Written in
// the exchange folder (never where a send step picks files up), handed to the
// external-report plug-in and listed for the export archive. A file that could
// not be written whole is deleted, never handed on.
#include <functional>
#include <string>
#include <vector>

struct TJournalTextSettings {
    bool enabled = false;             // [Exchange] JournalToText
    bool findBarcodeOnExport = false; // [General] FindBarcodeOnExport
    std::string system, shopId, fiscalSerial;
    std::function<bool(int)> isCurrencyPayMode;                       // the fiscal device's rule
    std::function<std::string(const std::string&)> goodsName;         // by goods code; empty when unknown
    std::function<std::string(const std::string&)> firstBarcode;      // by goods code
    std::function<void(const std::string&)> exportJournal;            // the plug-in; raises on its error
};

// Writes "<yymmdd>_<base>.txt" in `exchangeFolder` from the journal pair
// `base` of `journalFolder`, hands it to the plug-in and appends its path to
// `packList`. Does nothing when the setting is off.
void ExportJournalText(const TJournalTextSettings& settings, const std::string& journalFolder,
                       const std::string& exchangeFolder, const std::string& base,
                       std::vector<std::string>& packList);
