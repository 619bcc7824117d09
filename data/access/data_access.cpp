/*
 * Owns the table objects, opens them in the configured folders and closes and reopens the group
 * that an import replaces. A background worker prepares the lookups for codes and barcodes, and
 * then the code order. Because the worker uses the tables of Code, it is stopped before those
 * tables are closed or freed. Reopening starts it again if lookups were asked for before.
 */
#include "data/access/data_access.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/common/helpers.h"
#include "base/logs/logs.h"
#include "data/tables/table_settings.h"
#include "platform/ini/ini.h"
#include "platform/localsql/localsql.h"
#include "platform/paths/paths.h"

TZirDataAccess::TZirDataAccess() : TZirDataAccess(nullptr) {}

TZirDataAccess::TZirDataAccess(const TTableSettings& state) : TZirDataAccess(&state) {}

// The settings pointer may be null; it is kept, not owned, so the settings must outlive this
// object. Without settings the journal gets no shift source.
TZirDataAccess::TZirDataAccess(const TTableSettings* state)
    : Code(std::make_unique<TZirCode>(state)),
      Sman(std::make_unique<TZirSman>(state)),
      Tax(std::make_unique<TZirTax>()),
      AddCode(std::make_unique<TZirAddCode>()),
      Journal(std::make_unique<TZirJournal>()),
      Document(std::make_unique<TZirDocument>()),
      JournalExchange(std::make_unique<TZirJournalExchange>()),
      Card(std::make_unique<TZirCard>()),
      Depart(std::make_unique<TZirDepart>()),
      Customer(std::make_unique<TZirCustomer>()),
      CodeAction(std::make_unique<TZirCodeAction>()),
      Supp(std::make_unique<TZirSupp>()),
      PS(std::make_unique<TZirPS>()),
      Policy(std::make_unique<TPolicy>()),
      Subclients(std::make_unique<TZirSubclients>()),
      Tobacco(std::make_unique<TZirTobacco>()),
      Rests(std::make_unique<TZirRests>(state)),
      LitvaFakturaState(std::make_unique<TLitvaFakturaState>()),
      SmanLogin(std::make_unique<TSmanLogin>()),
      TavrinDkOffline(std::make_unique<TTavrinDkOffline>()),
      SubCodes(std::make_unique<TZirSubCodes>()),
      AutomatJournal(std::make_unique<TZirAutomatJournal>()),
      Automat(std::make_unique<TZirAutomat>()),
      AutomatOrders(std::make_unique<TZirAutomatOrders>()),
      CustomerBonus(std::make_unique<TZirCustomerBonus>()),
      state_(state) {
    // Each shift's journal is named by the identifier the fiscal device reports.
    if (state_) Journal->SetShiftSource([state] { return state->ShiftId(); });
}

// The thread that builds the lookups ahead of the first search.
struct TZirDataAccess::TLookupWorker {
    using TJob = std::function<bool(const std::atomic<bool>&)>;
    // Raised by the destructor; the jobs receive it by reference so they can end early.
    std::atomic<bool> stop{false};
    // Atomic because GoodsLookupPending reads it without taking the mutex.
    std::atomic<bool> firstDone{false};
    std::mutex mu;
    std::condition_variable finished;
    // Both are guarded by mu; whole has a meaning only once done is true.
    bool done = false, whole = false;
    std::thread thread;

    // `afterFirst` runs on the worker once the first job has ended;
    // `firstReady`: the first job's lookup is in place already.
    TLookupWorker(std::vector<TJob> jobs, std::function<void()> afterFirst, bool firstReady) {
        // Set before the thread starts, so a lookup already loaded is never reported as pending.
        firstDone = firstReady;
        thread = std::thread([this, jobs = std::move(jobs), afterFirst = std::move(afterFirst)] {
            bool all = true;
            for (size_t i = 0; i < jobs.size(); ++i) {
                try {
                    // The job stands left of && so that it runs even after an earlier one failed:
                    // results false, true, true run all three and leave all false.
                    all = jobs[i](stop) && all;
                } catch (const std::exception& e) {
                    all = false;
                    ProgramLogs().WriteErrorLog("TZirDataAccess->BuildLookupsAhead", e.what(), LogError);
                }
                if (i == 0) {
                    // Set when the first job ends, even if it failed or threw, so the pending
                    // state cannot last forever.
                    firstDone = true;
                    if (afterFirst && !stop) afterFirst();
                }
            }
            std::lock_guard<std::mutex> lock(mu);
            done = true;
            whole = all;
            finished.notify_all();
        });
    }
    // Blocks until the running job returns. The afterFirst callback must not destroy the worker,
    // as the thread would then join itself.
    ~TLookupWorker() {
        stop = true;
        thread.join();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mu);
        finished.wait(lock, [this] { return done; });
        return whole;
    }
};

// Loads the lookup files that exist, then starts a worker to build the rest; calling it again
// replaces the worker.
void TZirDataAccess::BuildLookupsAhead(std::function<void()> goodsWhole) {
    StopLookups();
    // Remembered before the check for open tables, so a later reopen starts the work even if
    // nothing can be built now.
    lookupsWanted_ = true;
    goodsWhole_ = std::move(goodsWhole);
    if (!Code->IsActive() || !Code->Barcode().IsActive()) return;
    // Mapping a lookup file costs the same for ten goods as for a million.
    bool codeReady = false;
    try {
        // If the barcode load throws after this, codeReady keeps the result for the codes.
        codeReady = Code->Table().LoadLookup("Code");
        Code->Barcode().Table().LoadLookup("Barcode");
    } catch (const std::exception& e) {
        ProgramLogs().WriteErrorLog("TZirDataAccess->BuildLookupsAhead", e.what(), LogError);
    }
    // The goods by code first: the PLU keys wait for their names on it. Then
    // the barcodes a scan reads before the goods of their code. Last the
    // code order the goods lookup screen lists the goods in, so its first
    // opening finds it as every later one does.
    const std::string folder = DataFolder;
    // The worker gets its own copies of the folder and table name and so does not read members
    // that may change meanwhile.
    const std::string goods = Code->Table().TableName();
    lookups_ = std::make_unique<TLookupWorker>(
        std::vector<TLookupWorker::TJob>{Code->Table().LookupBuilder("Code", true),
                                         Code->Barcode().Table().LookupBuilder("Barcode", true),
                                         [folder, goods](const std::atomic<bool>& stop) {
                                             platform::PrepareKeyOrder(folder, goods, "Code", stop);
                                             // A stopped run may have left the order unfinished,
                                             // so it does not count as whole.
                                             return !stop.load();
                                         }},
        goodsWhole_, codeReady);
}

// False also when no worker exists.
bool TZirDataAccess::GoodsLookupPending() const { return lookups_ && !lookups_->firstDone; }

// Blocks until all jobs have ended; false when there is no worker or a job did not succeed.
bool TZirDataAccess::WaitForLookups() { return lookups_ && lookups_->Wait(); }

void TZirDataAccess::StopLookups() { lookups_.reset(); }

TZirDataAccess::~TZirDataAccess() {
    StopLookups();
    // In the order of creation, the folder texts last.
    Code.reset();
    Sman.reset();
    Tax.reset();
    AddCode.reset();
    Journal.reset();
    Document.reset();
    JournalExchange.reset();
    Card.reset();
    Depart.reset();
    Customer.reset();
    CodeAction.reset();
    Supp.reset();
    PS.reset();
    Policy.reset();
    Subclients.reset();
    Tobacco.reset();
    Rests.reset();
    LitvaFakturaState.reset();
    SmanLogin.reset();
    TavrinDkOffline.reset();
    SubCodes.reset();
    AutomatJournal.reset();
    Automat.reset();
    AutomatOrders.reset();
    CustomerBonus.reset();
}

// A missing key falls back to "Data", so with no keys set all three folders are the same.
std::string TZirDataAccess::FolderSetting(platform::IniFile& ini, const char* key) const {
    const std::string name = ini.ReadString("Data", key, "Data");
    if (state_) return state_->ProgramPath(name);
    return ResolveProgramPath(platform::CurrentFolder(), name);
}

void TZirDataAccess::Open(platform::IniFile& ini) {
    DataFolder = FolderSetting(ini, "DataBaseName");
    JournalFolder = FolderSetting(ini, "JournalName");
    DocumentFolder = FolderSetting(ini, "DocumentName");

    SmanLogin->OpenWithSettings(DataFolder, ini);
    Customer->Open(DataFolder);
    Rests->Open(DataFolder);
    const bool simplified = tablesettings::IsKalvenZirMode(state_);
    if (simplified) Rests->OpenIfExists();
    Tobacco->Open(DataFolder);
    LitvaFakturaState->Open(DataFolder);
    Code->Open(DataFolder);
    // The simplified mode ends here: the tables below stay unopened and Opened is not set.
    if (simplified) return;

    Subclients->Open(DataFolder);
    Sman->Open(DataFolder);
    Tax->Open(DataFolder);
    AddCode->Open(DataFolder);
    Card->Open(DataFolder);
    Journal->SetFolder(JournalFolder);
    Document->SetFolder(DocumentFolder);
    JournalExchange->Open(JournalFolder);
    Depart->Open(DataFolder);
    CodeAction->Open(DataFolder);
    PS->SetFolder(DataFolder);
    Supp->Open(DataFolder);
    Policy->Open(DataFolder);
    TavrinDkOffline->Open(DataFolder);
    SubCodes->Open(DataFolder);
    AutomatJournal->Open(DataFolder);
    Automat->Open(DataFolder);
    AutomatOrders->Open(DataFolder);
    CustomerBonus->Open(DataFolder);
    Opened = true;
}

void TZirDataAccess::CloseImportTables() {
    // The worker must be finished before the tables it reads are closed.
    StopLookups();
    Code->Close();
    Sman->Close();
    Tax->Close();
    Card->Close();
    Customer->Close();
    CodeAction->Close();
    Policy->CloseTables();
    AddCode->Close();
    Subclients->Close();
    SubCodes->Close();
    CustomerBonus->Close();
}

// Counterpart of CloseImportTables, covering the same tables; the lookups come last because they
// need Code open.
void TZirDataAccess::ReopenImportTables() {
    Code->OpenIfExists();
    Sman->OpenIfExists();
    Tax->OpenIfExists();
    Card->OpenIfExists();
    Customer->OpenIfExists();
    CodeAction->OpenIfExists();
    Policy->OpenTables();
    AddCode->OpenIfExists();
    Subclients->OpenIfExists();
    SubCodes->OpenIfExists();
    CustomerBonus->OpenIfExists();
    if (lookupsWanted_) BuildLookupsAhead(goodsWhole_);
}

// One closed table among the three is enough for false.
bool TZirDataAccess::IsCodeBaseOpen() const {
    return Code->IsActive() && Sman->IsActive() && Tax->IsActive();
}
