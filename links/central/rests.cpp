/*
 * Copies stock rests and the day's document quantities from the central Firebird database into the
 * local rests table, and creates and changes clients in the central one. A per-goods fetch first
 * asks the monitor whether the central database is busy, then runs as a job on the link's thread
 * with its own copies of the settings; the fetch of all rests runs on its caller's thread. Both go
 * through RunQuery, which opens the connection and hands a transaction to a step. Client requests
 * go through ShopClient::Run, which turns the link's outcome into a return or an exception.
 */
#include "links/central/rests.h"

#include <chrono>
#include <cmath>

#include "base/logs/logs.h"
#include "data/tables/linked_goods.h"
#include "platform/datetime/datetime.h"
#include "platform/ini/ini.h"

namespace {

// Dates go to the server as "yyyy-mm-dd" text parameters.
std::string DateParam(platform::TDateTime day) {
    const platform::DateParts p = platform::DecodeDate(day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buffer;
}

// A rest as the quantity type keeps it: three decimals, half away from zero.
double AsQuantity(double value) { return std::round(value * 1000.0) / 1000.0; }

void LogFailure(std::string_view source, std::string_view text) {
    ProgramLogs().WriteErrorLog(source, text, LogError);
}

// Called in a handler: a query that failed is logged and the request goes on
// with the next one; a time-out ends the request (nothing more can be asked,
// and an unanswered request is not logged).
void QueryFailed(std::string_view source, const std::exception& e) {
    // The bare throw passes on the exception now being handled with its full type, so this may
    // only be called while a catch block is active. Elsewhere it would end the program.
    if (const auto* fb = dynamic_cast<const platform::fb::Error*>(&e); fb && fb->IsTimeout()) throw;
    LogFailure(source, e.what());
}

// "id_client" of the central tables is a number; a shop id that is no number
// matches nothing rather than failing the statement.
platform::fb::Value ShopParam(const std::string& shopId) { return platform::fb::Value(shopId); }

// The queries of the day's goods documents: received (types 10 and 6,
// direction 0) minus sent (type 10, direction 1).
const char* kDocsInOne =
    "SELECT SUM(g.quantity) Quan FROM goods g, documents d WHERE g.id_doc = d.id AND ( d.dtype = 10 OR d.dtype = 6 ) "
    "AND g.dir = :DIR AND g.id_cod = :IDCOD and d.id_sender = :ID_CLIENT AND d.passed = 1 AND d.reg_date >= :IDDATE ";
const char* kDocsOutOne =
    "SELECT SUM(g.quantity) Quan FROM goods g, documents d WHERE g.id_doc = d.id AND d.dtype = 10 AND g.dir = :DIR "
    "AND g.id_cod = :IDCOD and d.id_sender = :ID_CLIENT AND d.passed = 1 AND d.reg_date >= :IDDATE ";
// Grouped forms of the two queries above: one row per goods instead of one sum. A goods without
// matching documents yields no row at all, so the reader of these rows never gets to see it.
const char* kDocsInAll =
    "SELECT g.id_cod as IDCOD, SUM(g.quantity) Quan FROM goods g, documents d WHERE g.id_doc = d.id AND ( d.dtype = "
    "10 OR d.dtype = 6 ) AND g.dir = :DIR and d.id_sender = :ID_CLIENT AND d.passed = 1 AND d.reg_date >= :IDDATE "
    "group by g.id_cod ";
const char* kDocsOutAll =
    "SELECT g.id_cod as IDCOD, SUM(g.quantity) Quan FROM goods g, documents d WHERE g.id_doc = d.id AND d.dtype = 10 "
    "AND g.dir = :DIR and d.id_sender = :ID_CLIENT AND d.passed = 1 AND d.reg_date >= :IDDATE group by g.id_cod ";

// The caller must pair the statement with its direction, 0 for received and 1 for sent, since the
// text leaves :DIR open. The date is only a lower bound: documents registered today or later
// count.
double DocumentQuantity(platform::fb::Transaction& t, const char* sql, int dir, int32_t id, const std::string& shop) {
    platform::fb::Query q(t, sql);
    q.Bind("DIR", dir);
    q.Bind("IDCOD", id);
    q.Bind("ID_CLIENT", ShopParam(shop));
    q.Bind("IDDATE", DateParam(platform::Date()));
    q.Execute();
    return q.Next() ? q.Field("Quan").AsDouble() : 0.0;
}

}  // namespace

// Joins server and file in Firebird's "host:path" form, so address "server" and database
// "base.fdb" give "server:base.fdb". No deadline is set here; callers that need one add it to the
// result before they open the connection.
platform::fb::ConnectParams TCentralDbSettings::Params() const {
    platform::fb::ConnectParams p;
    p.database = Address + ":" + DatabaseName;
    p.user = UserName;
    p.password = Password;
    // The program's text is code page 1257; a Latvian name must arrive as typed.
    p.charset = "WIN1257";
    return p;
}

// --- common ------------------------------------------------------------------

TRestsCommon::~TRestsCommon() = default;

// A key missing from the file takes the default on its line. ApplyConfig stays last so that it
// runs with all the values already read.
void TRestsCommon::LoadConfig(platform::IniFile& ini) {
    Db.Address = ini.ReadString("RestControl", "Address", "127.0.0.1");
    Db.DatabaseName = ini.ReadString("RestControl", "DatabaseName", "C:\\Program Files\\Backoffice\\Base\\shop.fdb");
    RestControl = ini.ReadInteger("RestControl", "RestControl", 0);
    TestConnection = ini.ReadInteger("RestControl", "TestConnection", 0) != 0;
    Db.UserName = ini.ReadString("RestControl", "UserName", "VORNSHOP");
    Db.Password = ini.ReadString("RestControl", "Password", "");
    ApplyConfig();
}

// Missing settings and a failed connect both return normally, so the caller cannot tell them from
// a finished fetch, and the local tables keep what they had. Whatever the step throws does reach
// the caller. The transaction is declared after the connection and is therefore destroyed before
// it.
void TRestsCommon::RunQuery(const TCentralDbSettings& db, const std::string& shopId, const Step& step,
                            std::optional<platform::fb::Deadline> deadline) {
    if (!db.IsSet()) return;
    platform::fb::ConnectParams params = db.Params();
    params.deadline = deadline;
    platform::fb::Connection connection;
    try {
        connection.Open(params);
    } catch (const std::exception&) {
        return;   // a database that cannot be reached fetches nothing
    }
    platform::fb::Transaction transaction(connection, true);
    step(transaction, shopId);
}

void TRestsCommon::StoreRestInto(TZirRests& table, int32_t id, double rest) {
    const platform::TDateTime today = platform::Date();
    if (table.Locate("Id", platform::Variant(id))) {
        table.Table().Edit();
        const platform::Variant day = table.GetFieldValue("Exp_date");
        // Move and Doc_move belong to one day. The floor drops the time from the stored date: with
        // today at 45000, a row dated 45000.75 keeps both values, while one dated 44999.75, or
        // with no date, has them set to zero and gets today's date. The null test must stay first,
        // as it guards the conversion.
        if (day.IsNull() || std::floor(day.AsFloat()) != today) {
            table.SetFieldValue("Move", platform::Variant(0.0));
            table.SetFieldValue("Doc_move", platform::Variant(0.0));
            table.SetFieldValue("Exp_date", platform::Variant::DateTime(today));
        }
        table.SetFieldValue("Rest", platform::Variant(rest));
    } else {
        table.Append();
        table.SetFieldValue("Id", platform::Variant(id));
        table.SetFieldValue("Rest", platform::Variant(rest));
        table.SetFieldValue("Move", platform::Variant(0.0));
        table.SetFieldValue("Doc_move", platform::Variant(0.0));
        table.SetFieldValue("Exp_date", platform::Variant::DateTime(today));
    }
    table.Post();
}

void TRestsCommon::SetDocMoveIn(TZirRests& table, int32_t id, double quantity, bool add) {
    // Only a goods that has its row gets the day's documents.
    if (!table.Locate("Id", platform::Variant(id))) return;
    table.Table().Edit();
    double value = quantity;
    // Without add the new quantity replaces the stored one; with add it is put on top. Storing 12
    // and then adding -5 leaves 7, which is how the two passes over all goods arrive at received
    // minus sent.
    if (add) value += table.GetFieldValue("Doc_move").AsFloat();
    table.SetFieldValue("Doc_move", platform::Variant(value));
    table.Post();
}

// --- monitor -----------------------------------------------------------------

void TRestsMonitor::SetSettings(const TCentralDbSettings& settings) {
    std::lock_guard<std::mutex> g(lock_);
    settings_ = settings;
}

void TRestsMonitor::Check() {
    TCentralDbSettings settings;
    {
        // The settings are copied under the lock and used outside it, so that a connect which
        // takes its whole time limit does not hold up SetSettings.
        std::lock_guard<std::mutex> g(lock_);
        settings = settings_;
    }
    if (!settings.IsSet()) {
        busy_ = false;
        return;
    }
    platform::fb::ConnectParams params = settings.Params();
    params.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs.load());
    platform::fb::Connection connection;
    try {
        connection.Open(params);
    } catch (const std::exception&) {
        busy_ = false;   // nobody to ask: not busy
        return;
    }
    bool busy = false;
    try {
        platform::fb::Transaction t(connection, true);
        platform::fb::Query q(t, "SELECT Enabled, working, badbase from repoptions");
        q.Execute();
        // Either flag being nonzero means busy; an empty table means not busy.
        if (q.Next() && (q.Field("badbase").AsInt() != 0 || q.Field("working").AsInt() != 0)) busy = true;
    } catch (const platform::fb::Error& e) {
        // The handlers are tried in order, so the one for database errors has to stand before the
        // general one. A statement error, unlike a time-out or a failed connect, comes from a
        // server that is there but whose state could not be read, and that counts as busy.
        busy = !e.IsTimeout();   // a database that stopped answering is one that cannot be reached
    } catch (const std::exception&) {
        busy = true;
    }
    busy_ = busy;
}

// --- per-goods rests ---------------------------------------------------------

namespace {

// The rests and the day's documents of the goods, into the rests table of the folder.
void FetchCodeRests(platform::fb::Transaction& t, const std::vector<int32_t>& goodsIds, const std::string& shop,
                    const std::string& folder,
                    const std::function<void(TZirRests&, int32_t, double)>& store,
                    const std::function<void(TZirRests&, int32_t, double)>& setDocMove) {
    // Opens the table just for one local write and closes it again, so that it is not held open
    // while the server works on a query.
    auto withTable = [&](const std::function<void(TZirRests&)>& fn) {
        TZirRests table;
        table.Open(folder);
        table.OpenIfExists();
        fn(table);
        table.Close();
    };
    for (int32_t id : goodsIds) {
        double rest = 0;
        try {
            // This is a comparison of texts, not of numbers: "12" is greater than "0" and selects
            // one shop, while "0" and an empty id are not, and sum the rest over all shops.
            // GetCodeRest passes "0" when AllShops is set.
            const bool oneShop = shop > std::string("0");
            platform::fb::Query q(t, oneShop ? "SELECT SUM(QUANTITY) AS QUAN FROM REST where ID_COD = :ID and "
                                               "ID_CLIENT = :ID_CLIENT  "
                                             : "SELECT SUM(QUANTITY) AS QUAN FROM REST where ID_COD = :ID");
            q.Bind("ID", id);
            if (oneShop) q.Bind("ID_CLIENT", ShopParam(shop));
            q.Execute();
            if (q.Next()) rest = AsQuantity(q.Field("QUAN").AsDouble());
            // Stored inside the try, so a failed query leaves the old rest in place. It also has
            // to come before the documents are written: this call creates the row of a new goods,
            // and SetDocMoveIn skips a goods that has none.
            withTable([&](TZirRests& table) { store(table, id, rest); });
        } catch (const std::exception& e) {
            QueryFailed("GetCodeRest", e);
        }
        double documents = 0;
        try {
            // Assigned only when both queries succeed: 12 received and 5 sent give 7. If either
            // fails without a time-out, documents is still 0 and that 0 is what gets stored below.
            documents = DocumentQuantity(t, kDocsInOne, 0, id, shop) - DocumentQuantity(t, kDocsOutOne, 1, id, shop);
        } catch (const std::exception& e) {
            QueryFailed("GetCodeRest turnover", e);
        }
        try {
            withTable([&](TZirRests& table) { setDocMove(table, id, documents); });
        } catch (const std::exception& e) {
            // Only the local table is touched in this block, so there is no server time-out to
            // pass on and the failure is simply logged before the next goods.
            LogFailure("GetCodeRest", e.what());
        }
    }
}

}  // namespace

TRests::TRests() : monitor_(Db), link_(std::make_unique<TCentralLink>()) {}

TRests::~TRests() = default;

// Keeps the link and the monitor on the same limit. Both work out their deadline when they start,
// so a request or check already under way keeps its old one.
void TRests::SetLimitMs(int32_t ms) {
    link_->SetLimitMs(ms);
    monitor_.LimitMs = ms;
}

void TRests::GetCodeRest(const std::vector<int32_t>& goodsIds, const std::string& shopIdIn) {
    if (!Db.IsSet()) return;
    if (monitor_.Busy()) {
        ProgramLogs().WriteErrorLog("Connect timeout", "", LogError);
        return;
    }
    // The request takes copies: one given up on runs on, unseen, to its deadline.
    const std::string shop = AllShops ? std::string("0") : shopIdIn;
    const TCentralDbSettings db = Db;
    const std::string folder = DataFolder;
    const std::vector<int32_t> ids = goodsIds;
    // No probe is given: while the database is marked as not answering, the fetch itself runs in
    // the background and can still fill the local table after this method has returned. The lambda
    // must therefore not capture this or refer to the arguments.
    const TCentralLink::TResult result = link_->Run([db, shop, folder, ids](platform::fb::Deadline deadline) {
        RunQuery(
            db, shop,
            [&](platform::fb::Transaction& t, const std::string& s) {
                // The quantity handed over is already received minus sent, so it replaces Doc_move
                // rather than adding to it.
                FetchCodeRests(t, ids, s, folder, StoreRestInto,
                               [](TZirRests& table, int32_t id, double q) { SetDocMoveIn(table, id, q, false); });
            },
            deadline);
    });
    // NotAnswering is left out of the log on purpose of the rule above that an unanswered request
    // is not logged; a refused connect does not show here either, since RunQuery returns normally
    // from it.
    if (result.outcome == TCentralLink::TOutcome::Busy) ProgramLogs().WriteErrorLog("Connect timeout", "", LogError);
    if (result.outcome == TCentralLink::TOutcome::Failed) LogFailure("GetCodeRest", result.error);
}

// --- all rests ---------------------------------------------------------------

TRestsAll::TRestsAll(const TCentralDbSettings& settings, std::string dataFolder) {
    Db = settings;
    DataFolder = std::move(dataFolder);
}

// Runs on the calling thread, with the table open from start to end. A time-out passes through
// QueryFailed and RunQuery to the outer handler, which closes the table before throwing it on;
// other query errors are logged and the remaining queries still run.
void TRestsAll::GetAllRests(const std::string& shopId, std::optional<platform::fb::Deadline> deadline) {
    TZirRests table;
    table.Open(DataFolder);
    table.OpenIfExists();
    try {
        RunQuery(
            Db, shopId,
            [&](platform::fb::Transaction& t, const std::string& shop) {
                try {
                    platform::fb::Query q(t,
                                          "SELECT ID_COD as IDCOD, SUM(QUANTITY) as QUAN FROM REST where ID_CLIENT = "
                                          ":ID_CLIENT group by ID_COD ");
                    q.Bind("ID_CLIENT", ShopParam(shop));
                    q.Execute();
                    // The old rests go only once the new ones can be read.
                    std::vector<std::pair<int32_t, double>> rows;
                    while (q.Next())
                        rows.emplace_back(static_cast<int32_t>(q.Field("IDCOD").AsInt()),
                                          AsQuantity(q.Field("QUAN").AsDouble()));
                    // Sets each stored rest to zero before the new ones go in, so a goods that the
                    // server no longer lists for this shop ends at 0 instead of keeping its last
                    // rest. Only Rest is changed here; StoreRestInto sees to the day's fields of
                    // the goods that were listed.
                    table.ForEachRecord(
                        [&](void*, void*) {
                            table.Table().Edit();
                            table.SetFieldValue("Rest", platform::Variant(0.0));
                            table.Post();
                            return true;
                        },
                        nullptr, nullptr);
                    for (const auto& [id, rest] : rows) StoreRestInto(table, id, rest);
                } catch (const std::exception& e) {
                    QueryFailed("GetCodeRest", e);
                }
                // The order matters: received goods replace Doc_move, then sent goods are added
                // with a minus sign. For 12 received and 5 sent the field holds 12 and then 7. The
                // other way round, the replacing pass would wipe out what was sent.
                const struct {
                    const char* sql;
                    int dir;
                    bool add;
                } passes[] = {{kDocsInAll, 0, false}, {kDocsOutAll, 1, true}};
                for (const auto& pass : passes) {
                    try {
                        platform::fb::Query q(t, pass.sql);
                        q.Bind("DIR", pass.dir);
                        q.Bind("ID_CLIENT", ShopParam(shop));
                        q.Bind("IDDATE", DateParam(platform::Date()));
                        q.Execute();
                        while (q.Next()) {
                            const double quantity = q.Field("Quan").AsDouble();
                            SetDocMoveIn(table, static_cast<int32_t>(q.Field("IDCOD").AsInt()),
                                         pass.add ? -quantity : quantity, pass.add);
                        }
                    } catch (const std::exception& e) {
                        QueryFailed("GetCodeRest turnover", e);
                    }
                }
            },
            deadline);
    } catch (...) {
        table.Close();
        throw;
    }
    table.Close();
}

// --- central clients ---------------------------------------------------------

void ShopClient::SetDatabase(const std::string& address, const std::string& path) {
    settings_.Address = address;
    settings_.DatabaseName = path;
}

void ShopClient::SetCredentials(const std::string& user, const std::string& password) {
    settings_.UserName = user;
    settings_.Password = password;
}

// Returns only when the work has finished without an error in time. Without a link the work runs
// on the calling thread with the default limit, and its exceptions reach the caller directly.
void ShopClient::Run(const TCentralLink::TWork& work) {
    if (!link_) {
        work(std::chrono::steady_clock::now() + std::chrono::milliseconds(kCentralLimitMs));
        return;
    }
    // While the database does not answer, nothing is written: a bare connect
    // finds out whether it answers again.
    platform::fb::ConnectParams params = settings_.Params();
    const TCentralLink::TResult result = link_->Run(work, [params](platform::fb::Deadline deadline) {
        platform::fb::ConnectParams p = params;
        p.deadline = deadline;
        platform::fb::Connection connection;
        connection.Open(p);
    });
    switch (result.outcome) {
    case TCentralLink::TOutcome::Done: return;
    // Rethrown with its original type, so a caller can still catch TCentralClientMissing from
    // Update although it was raised on the link's thread.
    case TCentralLink::TOutcome::Failed: std::rethrow_exception(result.exception);
    // Does not prove that nothing was written: the link judges by the time at which the work
    // ended, so a commit that went through just at the deadline is reported this way too.
    case TCentralLink::TOutcome::NotAnswering: throw TCentralNotAnswering("The central database does not answer");
    case TCentralLink::TOutcome::Busy: throw TCentralNotAnswering("The central database is busy");
    }
}

namespace {

platform::fb::ConnectParams WithDeadline(platform::fb::ConnectParams p, platform::fb::Deadline deadline) {
    p.deadline = deadline;
    return p;
}

}  // namespace

int32_t ShopClient::NewId() {
    // 0 stands for no number: the settings are missing or the query gave no row.
    if (!settings_.IsSet()) return 0;
    // The number is the request's own: a request given up on keeps it.
    auto id = std::make_shared<int32_t>(0);
    const platform::fb::ConnectParams params = settings_.Params();
    Run([params, id](platform::fb::Deadline deadline) {
        platform::fb::Connection connection;
        connection.Open(WithDeadline(params, deadline));
        platform::fb::Transaction t(connection, false);
        // RDB$DATABASE is Firebird's one-row system table, so the generator steps exactly once.
        // Generators stand outside transactions: a number drawn by a request that then fails is
        // not handed out again and leaves a gap.
        platform::fb::Query q(t, "SELECT GEN_ID(GEN_CLIENTS_ID, 1) FROM RDB$DATABASE");
        q.Execute();
        *id = q.Next() ? static_cast<int32_t>(q.Field(size_t{0}).AsInt()) : 0;
        t.Commit();
    });
    // Reached only after Run returned normally, when the work has ended, so nothing else is
    // writing the number any more.
    return *id;
}

void ShopClient::Insert(const std::string& id, const std::string& name, const std::string& code,
                        const std::string& regCode, const std::string& address) {
    if (!settings_.IsSet()) return;
    const platform::fb::ConnectParams params = settings_.Params();
    // Captures copies of the texts and the connection settings and nothing of the object, because
    // a request given up on goes on using them after the caller's strings are gone.
    Run([=](platform::fb::Deadline deadline) {
        platform::fb::Connection connection;
        connection.Open(WithDeadline(params, deadline));
        // One transaction: a client without its address or group is never
        // left behind (the transaction's destructor rolls back on any failure).
        platform::fb::Transaction t(connection, false);
        {
            platform::fb::Query q(t,
                                  "INSERT INTO clients( id, cod, name, reg_cod, lv_cod ) VALUES (:id, :cod, :name , "
                                  ":reg, :reg) ");
            q.Bind("id", id);
            q.Bind("cod", code);
            q.Bind("name", name);
            // The registration code is bound once but fills two columns, reg_cod and lv_cod, as
            // the statement names :reg twice. Update keeps the two equal in the same way.
            q.Bind("reg", regCode);
            q.Execute();
        }
        {
            platform::fb::Query q(t,
                                  "INSERT INTO clientaddress( id_client, address, flag_default ) VALUES ( :id, "
                                  ":address, :flag ) ");
            q.Bind("id", id);
            q.Bind("address", address);
            q.Bind("flag", "1");
            q.Execute();
        }
        {
            platform::fb::Query q(t, "INSERT INTO clients_map( id_group, id_client ) VALUES ( :id_group, :id ) ");
            q.Bind("id_group", 5);
            q.Bind("id", id);
            q.Execute();
        }
        t.Commit();
    });
}

void ShopClient::Update(const std::string& id, const std::string& name, const std::string& code,
                        const std::string& regCode, const std::string& address) {
    // Without settings the call returns silently and nothing is changed.
    if (!settings_.IsSet()) return;
    const platform::fb::ConnectParams params = settings_.Params();
    Run([=](platform::fb::Deadline deadline) {
        platform::fb::Connection connection;
        connection.Open(WithDeadline(params, deadline));
        platform::fb::Transaction t(connection, false);
        {
            platform::fb::Query q(
                t, "UPDATE clients SET cod = :cod, name = :name, reg_cod = :reg, lv_cod = :reg where id = :id ");
            q.Bind("cod", code);
            q.Bind("name", name);
            q.Bind("reg", regCode);
            q.Bind("id", id);
            q.Execute();
            // A client the central database lacks gets no address row of
            // its own: the transaction is rolled back and the caller told.
            if (q.RowsAffected() == 0) throw TCentralClientMissing("The central database has no client " + id);
        }
        bool hasAddress = false;
        {
            platform::fb::Query q(t, "SELECT COUNT(*) FROM clientaddress where id_client = :id ");
            q.Bind("id", id);
            q.Execute();
            hasAddress = q.Next() && q.Field(size_t{0}).AsInt() > 0;
        }
        // A client registered elsewhere may have no address row yet: it gets one.
        platform::fb::Query q(t, hasAddress ? "UPDATE clientaddress set address = :address, flag_default = "
                                              ":flag_default where id_client = :id "
                                            : "INSERT INTO clientaddress( id_client, address, flag_default ) VALUES "
                                              "( :id, :address, :flag_default ) ");
        // Both statements use the same three parameter names, so one set of binds serves either; a
        // change to one text has to keep them. The UPDATE form sets the address on every address
        // row the client has.
        q.Bind("address", address);
        q.Bind("flag_default", 1);
        q.Bind("id", id);
        q.Execute();
        t.Commit();
    });
}
