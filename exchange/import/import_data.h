#pragma once
// The worker object of one exchange run: the full exchange (receive, import,
// press notes, export), the import of the back office's exchange file into
// temporary tables and their replacement of the live ones, the direct goods
// update and the numbering of outgoing archives. One object per run, made and
// freed by the run under the exchange lock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/tables/import_layouts.h"
#include "exchange/exchange_host.h"
#include "exchange/import/exchange_file.h"
#include "exchange/import/import_host.h"
#include "platform/dbf/bulk_append.h"
#include "platform/dbf/dbf.h"

// The temporary tables, by the number the importers address them with.
enum TImportTable : int {
    itUnit, itTax, itBarcode, itSupplier, itSman, itCode, itAddCode, itCard, itDepart, itAction, itGroup,
    itGoodGroup, itRules, itRulesItems, itPolitics, itPolItems, itTavrin, itSubclients, itSubcode, itBonusItems,
    itBonusGroup, itBonusRules, itBonusUse, itBonusClients, itCount
};

struct ImportTableDefinition {
    const char* fileName;
    const TTableLayout* layout;
};
// The 24 temporary tables in their fixed order.
const std::vector<ImportTableDefinition>& ImportTableDefinitions();

// One temporary table in the exchange folder.
class TTableItem {
public:
    explicit TTableItem(const ImportTableDefinition& definition) : definition_(&definition) {}
    // A new empty file from the definition (an old one is replaced), opened
    // for this run alone. Its memo file starts from the live table's in
    // `liveFolder` (none: empty).
    void Create(const std::string& folder, const std::string& liveFolder);
    // The file that is there, opened for this run alone.
    void OpenExisting(const std::string& folder);
    platform::dbf::Table& Table() { return table_; }
    const ImportTableDefinition& Definition() const { return *definition_; }

private:
    platform::dbf::Table table_;
    const ImportTableDefinition* definition_;
};

// Field positions of the tables a run writes, by table and column literal.
using TColumnCache = std::map<std::pair<const platform::dbf::Table*, const char*>, int>;

class TImportData {
public:
    TImportData(TExchangeHost& exchange, TImportHost& host);
    ~TImportData();
    TImportData(const TImportData&) = delete;
    TImportData& operator=(const TImportData&) = delete;

    // --- runs
    // The full exchange; shows its own errors.
    void Exchange();
    // The import step; errors of single lines are reported and skipped.
    void Import();
    void Receive(bool withProgress);
    // The download thread's update of the live goods; raises on failure.
    void DirectUpdate();
    void ReceiveUpdate();
    // Press delivery notes in, status files out.
    void ImportPS();
    void ExportPSStatus();

    // --- files
    std::string ExchangeFolderPath() const;   // with a trailing '/'
    std::string ImportFilePath() const;
    std::string ExportFilePath() const;
    std::string ReceivedArchivePath() const;
    std::string PressNotesPath() const;
    std::string UpdateFilePath() const;
    // The highest number of the archives prefix + number + extension in the
    // folder, plus one; 1 when there is none.
    static int NextArchiveNumber(const std::string& folder, const std::string& prefix, const std::string& extension);
    // The full path of the next outgoing archive. Its number is remembered,
    // so a number is never handed out twice, whatever happens to Send and
    // Archive afterwards.
    std::string ExchangeArchiveName();
    // Where the last number handed out is kept.
    std::string ArchiveNumberPath() const;

    // --- lines
    void DispatchRecord(std::string_view line);
    void DirectLine(std::string_view line);
    void ImportWeightCodeLine(std::string_view line);
    void ImportOskelCodeLine(std::string_view line);
    void ImportPSLine(std::string_view line);

    // --- the shop profiles' part of a goods record
    static std::string_view SkipProfileField(std::string_view rest);
    // Reads the goods rest into the live stock-rest table.
    std::string_view ImportProfileRestField(std::string_view rest, int32_t goodsId);

    // --- importers: `rest` is the line after the record type
    void ImportUnitRecord(std::string_view rest);
    void ImportTaxRecord(std::string_view rest);
    void ImportSupplierRecord(std::string_view rest);
    void ImportDepartRecord(std::string_view rest);
    void ImportOwnDepartRecord(std::string_view rest);
    void ImportCodeRecord(std::string_view rest, bool direct = false);
    void ImportBarcodeRecord(std::string_view rest, bool direct = false);
    void ImportAddCodeRecord(std::string_view rest);
    void ImportPriceRecord(std::string_view rest);
    void ImportSmanRecord(std::string_view rest);
    void ImportSmanCardRecord(std::string_view rest);
    void ImportCardRecord(std::string_view rest);
    void ImportCustomerRecord(std::string_view rest);
    void ImportSubclientRecord(std::string_view rest);
    void ImportTavrinRecord(std::string_view rest);
    void ImportActionRecord(std::string_view rest);
    void ImportGroupRecord(std::string_view rest);
    void ImportGoodGroupRecord(std::string_view rest);
    void ImportRuleRecord(std::string_view rest);
    void ImportRuleItemRecord(std::string_view rest);
    void ImportPolicyRecord(std::string_view rest);
    void ImportPolicyItemRecord(std::string_view rest);
    void ImportSubCodeRecord(std::string_view rest);
    void ImportBonusItemRecord(std::string_view rest);
    void ImportBonusGroupRecord(std::string_view rest);
    void ImportBonusRuleRecord(std::string_view rest);
    void ImportBonusUseRecord(std::string_view rest);

    void CreateImportTables();
    void CopyLiveTablesIn();
    void ImportCopyFiles();
    platform::dbf::Table& TableAt(int index);

    // The live goods tables of a direct update (not owned).
    struct DirectTableSet {
        platform::dbf::Table* barcode = nullptr;
        platform::dbf::Table* code = nullptr;
        platform::dbf::Table* tax = nullptr;
        platform::dbf::Table* unit = nullptr;
    } DirectTables;

    int Pass = 0;
    bool Incremental = false;
    int32_t OwnDepartmentId = 0;
    std::vector<std::unique_ptr<TTableItem>> TableItems;
    TImportProgress* Progress = nullptr;
    // Lines handled in their own pass without an error (the last import).
    int64_t RecordsImported = 0;
    // Lines refused as bad lines (the last import).
    int64_t BadLines = 0;
    // Received archives this run refused and set aside, as the cashier is told.
    std::vector<std::string> Refusals;
    TColumnCache Columns;

    TExchangeHost& ExchangeHost() { return exchange_; }
    TImportHost& Host() { return host_; }

private:
    struct TaxEntry {
        double percent;
        int32_t order;
    };
    // The tables the caches and column positions refer to are gone.
    void ForgetTables();
    void BeginBulk(int index);
    void EndBulk();
    void ScanIncrementalMarker(exchangefile::TLineReader& reader);
    void ReportBadLine(const char* source, int line, const std::string& message);
    void ReplaceLiveTables();
    void DeleteFile(const std::string& path);
    // Unpacks the received archive under targetName; an archive that cannot
    // be taken is refused (RefuseReceived), which is no failure of the run.
    void UnpackReceived(const std::string& targetName);
    void RefuseReceived(const std::string& archive, const std::string& reason);
    void ShowRefusals();
    bool FindPSHead(std::string_view number);

    TExchangeHost& exchange_;
    TImportHost& host_;
    const platform::dbf::Table* taxCacheTable_ = nullptr;
    int taxCachePass_ = -1;
    std::unordered_map<int32_t, TaxEntry> taxCache_;
    int supplierCachePass_ = -1;
    std::unique_ptr<platform::dbf::BulkAppender> bulk_;
    int bulkTable_ = -1;
    std::map<const char*, int> bulkColumns_;
    std::unordered_map<int32_t, std::string> supplierCache_;
};

// The work of the exchange runs as TExchange calls it: a fresh TImportData
// for every run.
class TImportWork : public TExchangeWork {
public:
    TImportWork(TExchangeHost& exchange, TImportHost& host) : exchange_(exchange), host_(host) {}
    void Exchange() override;
    void Export(int flag) override;
    void UploadCodes() override;
    void UploadWeightCodes() override;

private:
    TExchangeHost& exchange_;
    TImportHost& host_;
};
