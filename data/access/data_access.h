#pragma once
// The owner of every local table of the cash desk and of the price-policy
// object. It reads the three data folders from the settings, opens the
// tables in a fixed order (fewer in the simplified selling mode), closes and
// reopens the tables a data import replaces, and says whether the goods base
// is usable.
#include <functional>
#include <memory>
#include <string>

#include "data/journal/journal.h"
#include "data/tables/automat.h"
#include "data/tables/cashier.h"
#include "data/tables/code.h"
#include "data/tables/customer.h"
#include "data/tables/depart.h"
#include "data/tables/documents.h"
#include "data/tables/invoice_series.h"
#include "data/tables/linked_goods.h"
#include "data/tables/supplier.h"
#include "data/tables/tax.h"
#include "data/policy/policy.h"

class TTableSettings;

namespace platform {
class IniFile;
}

class TZirDataAccess {
public:
    // Creates every table object, closed; no file is touched. Without the
    // controller the settings the tables consult keep their defaults.
    TZirDataAccess();
    explicit TZirDataAccess(const TTableSettings& state);
    virtual ~TZirDataAccess();
    TZirDataAccess(const TZirDataAccess&) = delete;
    TZirDataAccess& operator=(const TZirDataAccess&) = delete;

    // Reads [Data] and opens the tables. An exception from a table leaves
    // the tables after it untouched and Opened as it was.
    virtual void Open(platform::IniFile& ini);
    // Around the import's copying of new table files over the live ones.
    void CloseImportTables();
    void ReopenImportTables();
    // The goods (with barcodes and units), cashier and tax tables are open.
    bool IsCodeBaseOpen() const;

    // Puts in place the goods and barcode lookups a scan needs, so the first
    // scan of the day costs what every scan costs: taken at once from their
    // lookup files beside the tables when those hold the tables as they are
    // (the import writes them with the tables), then checked whole on a
    // worker thread; otherwise built on the worker and written to their
    // files for the next start. Only the table files and their lookup files
    // are touched there; a search that comes before its lookup is whole
    // waits for its own lookup only. Nothing when the goods tables are not
    // open. `goodsWhole` is called on the worker once the goods-by-code
    // lookup is whole (or could not be built): it may only hand over to
    // another thread.
    void BuildLookupsAhead(std::function<void()> goodsWhole = {});
    // The worker has not yet finished the goods-by-code lookup.
    bool GoodsLookupPending() const;
    // Waits until the lookups started above are whole; false when they were
    // not started, were stopped or failed (the first search then builds them).
    bool WaitForLookups();
    // Stops the worker and waits for it (also done before the import's
    // tables close and at destruction).
    void StopLookups();

    std::string DataFolder;
    std::string JournalFolder;
    std::string DocumentFolder;
    bool Opened = false;
    std::unique_ptr<TZirCode> Code;
    std::unique_ptr<TZirSman> Sman;
    std::unique_ptr<TZirTax> Tax;
    std::unique_ptr<TZirAddCode> AddCode;
    std::unique_ptr<TZirJournal> Journal;
    std::unique_ptr<TZirDocument> Document;
    std::unique_ptr<TZirJournalExchange> JournalExchange;
    std::unique_ptr<TZirCard> Card;
    std::unique_ptr<TZirDepart> Depart;
    std::unique_ptr<TZirCustomer> Customer;
    std::unique_ptr<TZirCodeAction> CodeAction;
    std::unique_ptr<TZirSupp> Supp;
    std::unique_ptr<TZirPS> PS;
    std::unique_ptr<TPolicy> Policy;
    std::unique_ptr<TZirSubclients> Subclients;
    std::unique_ptr<TZirTobacco> Tobacco;
    std::unique_ptr<TZirRests> Rests;
    std::unique_ptr<TLitvaFakturaState> LitvaFakturaState;
    std::unique_ptr<TSmanLogin> SmanLogin;
    std::unique_ptr<TTavrinDkOffline> TavrinDkOffline;
    std::unique_ptr<TZirSubCodes> SubCodes;
    std::unique_ptr<TZirAutomatJournal> AutomatJournal;
    std::unique_ptr<TZirAutomat> Automat;
    std::unique_ptr<TZirAutomatOrders> AutomatOrders;
    std::unique_ptr<TZirCustomerBonus> CustomerBonus;

private:
    explicit TZirDataAccess(const TTableSettings* state);
    std::string FolderSetting(platform::IniFile& ini, const char* key) const;

    const TTableSettings* state_;
    struct TLookupWorker;
    std::unique_ptr<TLookupWorker> lookups_;
    bool lookupsWanted_ = false;
    std::function<void()> goodsWhole_;
};
