/*
 * Stock figures are fetched from the central Firebird database into the shop's local rests table,
 * and clients are registered and changed in the central one. RunQuery carries the fetches: it
 * obtains a connection through Connect, runs the given step in one transaction and closes the
 * connection again. TRests serves a list of goods and opens the local table just for each write,
 * while TRestsAll serves a whole shop and keeps it open throughout. TRestsMonitor finds out
 * whether the central database is at work, and its Busy answer stops TRests from connecting.
 * ShopClient stands apart, with a connection of its own for each call.
 */
#include "screens/credit/rests.h"

#include <chrono>
#include <cmath>

#include "base/logs/logs.h"
#include "data/tables/linked_goods.h"
#include "platform/datetime/datetime.h"
#include "platform/ini/ini.h"

namespace {

// Dates go to the server as "yyyy-mm-dd" text parameters.
std::string DateParam(platform::TDateTime day) {
    // 5 March 2024 becomes "2024-03-05"; the zero padding keeps the parts at fixed width.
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
// The two grouped statements take no goods id and return one row for each goods that has
// documents, so a whole shop needs just two queries.
const char* kDocsInAll =
    "SELECT g.id_cod as IDCOD, SUM(g.quantity) Quan FROM goods g, documents d WHERE g.id_doc = d.id AND ( d.dtype = "
    "10 OR d.dtype = 6 ) AND g.dir = :DIR and d.id_sender = :ID_CLIENT AND d.passed = 1 AND d.reg_date >= :IDDATE "
    "group by g.id_cod ";
const char* kDocsOutAll =
    "SELECT g.id_cod as IDCOD, SUM(g.quantity) Quan FROM goods g, documents d WHERE g.id_doc = d.id AND d.dtype = 10 "
    "AND g.dir = :DIR and d.id_sender = :ID_CLIENT AND d.passed = 1 AND d.reg_date >= :IDDATE group by g.id_cod ";

// One set of binds serves both single-goods statements, since they name the same four parameters.
// The date is today's, so only documents registered from today on are summed; without a row the
// quantity is 0.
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

void TRestsCommon::LoadConfig(platform::IniFile& ini) {
    Db.Address = ini.ReadString("RestControl", "Address", "127.0.0.1");
    Db.DatabaseName = ini.ReadString("RestControl", "DatabaseName", "C:\\Program Files\\Backoffice\\Base\\shop.fdb");
    RestControl = ini.ReadInteger("RestControl", "RestControl", 0);
    TestConnection = ini.ReadInteger("RestControl", "TestConnection", 0) != 0;
    Db.UserName = ini.ReadString("RestControl", "UserName", "VORNSHOP");
    Db.Password = ini.ReadString("RestControl", "Password", "");
    // Comes last, so that whatever a derived class does with the settings sees all of them already
    // read.
    ApplyConfig();
}

// Without database settings or without a connection the step is not run and the caller gets no
// error, so the local figures stay as they were. An exception from the step is passed on after the
// connection is closed.
void TRestsCommon::RunQuery(const std::string& shopId, const Step& step) {
    if (!Db.IsSet()) return;
    if (!Connect()) return;
    // The connection is taken out of the member, so it lives no longer than this call and the next
    // one has to connect anew.
    std::unique_ptr<platform::fb::Connection> connection = std::move(connection_);
    try {
        // The transaction belongs to the try block and is therefore gone before Close on both
        // paths. Its second argument is true where only SELECT statements run; the transactions
        // that write pass false and commit.
        platform::fb::Transaction transaction(*connection, true);
        step(transaction, shopId);
    } catch (...) {
        connection->Close();
        throw;
    }
    connection->Close();
}

// Waits in the calling thread for as long as the open takes. connection_ is set on success only.
bool TRestsCommon::OpenDirectly() {
    auto connection = std::make_unique<platform::fb::Connection>();
    try {
        connection->Open(Db.Params());
    } catch (const std::exception&) {
        return false;   // a database that cannot be reached fetches nothing
    }
    connection_ = std::move(connection);
    return true;
}

void TRestsCommon::StoreRestInto(TZirRests& table, int32_t id, double rest) {
    const platform::TDateTime today = platform::Date();
    if (table.Locate("Id", platform::Variant(id))) {
        table.Table().Edit();
        const platform::Variant day = table.GetFieldValue("Exp_date");
        // Move and Doc_move are figures of a single day. A row dated yesterday with Move 3 that
        // receives a rest of 12 ends with Rest 12, Move 0 and today's date, while a row of today
        // keeps both. floor removes a time of day from the stored date before it is compared.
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
    // With add false the stored figure is replaced, so a repeated fetch does not count the same
    // documents twice; with add true the quantity goes on top of it.
    double value = quantity;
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
        // The settings are copied under the lock, which is released before connecting, so a slow
        // server does not hold up SetSettings.
        std::lock_guard<std::mutex> g(lock_);
        settings = settings_;
    }
    if (!settings.IsSet()) {
        busy_ = false;
        return;
    }
    platform::fb::Connection connection;
    try {
        connection.Open(settings.Params());
    } catch (const std::exception&) {
        busy_ = false;   // nobody to ask: not busy
        return;
    }
    bool busy = false;
    try {
        platform::fb::Transaction t(connection, true);
        platform::fb::Query q(t, "SELECT Enabled, working, badbase from repoptions");
        q.Execute();
        // Either flag means busy; a table without a row does not. The result is gathered in a
        // local variable, so readers of busy_ keep the previous answer until this check is
        // complete.
        if (q.Next() && (q.Field("badbase").AsInt() != 0 || q.Field("working").AsInt() != 0)) busy = true;
    } catch (const std::exception&) {
        // A server that accepts the connection but fails the query counts as busy, unlike one that
        // cannot be reached.
        busy = true;
    }
    busy_ = busy;
}

// --- per-goods rests ---------------------------------------------------------

// One connect under way: the connecting thread and the waiting caller meet
// here. A caller that gives up marks it abandoned, and the connection that
// arrives later is closed by the connecting thread itself.
struct TRests::Attempt {
    std::mutex lock;
    std::condition_variable done;
    // Set after success and failure alike; whether connection is filled tells the two apart.
    bool finished = false;
    bool abandoned = false;
    std::unique_ptr<platform::fb::Connection> connection;
};

TRests::TRests() : monitor_(Db) {}

TRests::~TRests() {
    // Destroying a std::thread that is still joinable ends the program. The wait here lasts until
    // the open returns, even for an attempt its caller has given up.
    if (connector_.joinable()) connector_.join();
}

bool TRests::Connect() {
    // An abandoned attempt may still be stuck in Open. Its thread must not be joined below, as
    // that would block the caller for the very time the timeout is there to limit, so a new
    // connect is refused until the old one has finished.
    const bool stillConnecting = attempt_ && [&] {
        std::lock_guard<std::mutex> g(attempt_->lock);
        return !attempt_->finished;
    }();
    if (monitor_.Busy() || stillConnecting) {
        ProgramLogs().WriteErrorLog("Connect timeout", "", LogError);
        return false;
    }
    // The earlier thread has already reported itself finished, so this join is short. It is
    // required, because assigning to a joinable std::thread ends the program.
    if (connector_.joinable()) connector_.join();
    // Caller and thread share the attempt, so it outlives whichever of them leaves first. The
    // parameters are copied into the thread, which therefore does not touch Db or this object.
    auto attempt = std::make_shared<Attempt>();
    attempt_ = attempt;
    const platform::fb::ConnectParams params = Db.Params();
    connector_ = std::thread([attempt, params] {
        auto connection = std::make_unique<platform::fb::Connection>();
        try {
            connection->Open(params);
        } catch (const std::exception&) {
            connection.reset();
        }
        // finished is set and abandoned is read under one lock, so exactly one side ends up with
        // the connection: either the caller finds it in the attempt, or it has given up and the
        // thread closes it.
        std::lock_guard<std::mutex> g(attempt->lock);
        attempt->finished = true;
        if (attempt->abandoned) {
            if (connection) connection->Close();
        } else {
            attempt->connection = std::move(connection);
        }
        attempt->done.notify_all();
    });
    std::unique_lock<std::mutex> g(attempt->lock);
    // The predicate covers a thread that finished before the wait began as well as wake-ups
    // without a cause.
    attempt->done.wait_for(g, std::chrono::milliseconds(ConnectTimeoutMs), [&] { return attempt->finished; });
    if (!attempt->finished) {
        attempt->abandoned = true;
        return false;
    }
    if (!attempt->connection) return false;
    connection_ = std::move(attempt->connection);
    return true;
}

void TRests::StoreRest(int32_t id, double rest) {
    TZirRests table;
    table.Open(DataFolder);
    table.OpenIfExists();
    StoreRestInto(table, id, rest);
    table.Close();
}

void TRests::GetCodeRest(const std::vector<int32_t>& goodsIds, const std::string& shopIdIn) {
    // "0" stands for all shops: in the step below it selects the statement without a client
    // filter.
    const std::string shopId = AllShops ? std::string("0") : shopIdIn;
    RunQuery(shopId, [&](platform::fb::Transaction& t, const std::string& shop) {
        for (int32_t id : goodsIds) {
            double rest = 0;
            try {
                // Both sides are text, so the comparison is by characters: "12" is greater than
                // "0" and is filtered by shop, while "0" itself is not and the rest is summed over
                // all shops.
                const bool oneShop = shop > std::string("0");
                platform::fb::Query q(t, oneShop ? "SELECT SUM(QUANTITY) AS QUAN FROM REST where ID_COD = :ID and "
                                                   "ID_CLIENT = :ID_CLIENT  "
                                                 : "SELECT SUM(QUANTITY) AS QUAN FROM REST where ID_COD = :ID");
                q.Bind("ID", id);
                if (oneShop) q.Bind("ID_CLIENT", ShopParam(shop));
                q.Execute();
                // The sum is rounded to three decimals before it is stored: 2.71828 is kept as
                // 2.718.
                if (q.Next()) rest = AsQuantity(q.Field("QUAN").AsDouble());
                StoreRest(id, rest);
            } catch (const std::exception& e) {
                // Errors are caught for each goods separately. One that fails is logged and keeps
                // its old rest, and the loop goes on with the next.
                LogFailure("GetCodeRest", e.what());
            }
            // The documents come after the rest because StoreRest creates a missing row and clears
            // figures of an earlier day; SetDocMoveIn skips goods without a row. With 7 received
            // and 2 sent today, Doc_move becomes 5.
            double documents = 0;
            try {
                documents = DocumentQuantity(t, kDocsInOne, 0, id, shop) - DocumentQuantity(t, kDocsOutOne, 1, id, shop);
            } catch (const std::exception& e) {
                LogFailure("GetCodeRest turnover", e.what());
            }
            try {
                TZirRests table;
                table.Open(DataFolder);
                table.OpenIfExists();
                SetDocMoveIn(table, id, documents, false);
                table.Close();
            } catch (const std::exception& e) {
                LogFailure("GetCodeRest", e.what());
            }
        }
    });
}

// --- all rests ---------------------------------------------------------------

TRestsAll::TRestsAll(const TCentralDbSettings& settings, std::string dataFolder) {
    Db = settings;
    DataFolder = std::move(dataFolder);
}

// Works only while GetAllRests runs, since table_ is null before and after it.
void TRestsAll::StoreRest(int32_t id, double rest) { StoreRestInto(*table_, id, rest); }

void TRestsAll::GetAllRests(const std::string& shopId) {
    TZirRests table;
    table.Open(DataFolder);
    table.OpenIfExists();
    table_ = &table;
    try {
        RunQuery(shopId, [&](platform::fb::Transaction& t, const std::string& shop) {
            try {
                platform::fb::Query q(t,
                                      "SELECT ID_COD as IDCOD, SUM(QUANTITY) as QUAN FROM REST where ID_CLIENT = "
                                      ":ID_CLIENT group by ID_COD ");
                q.Bind("ID_CLIENT", ShopParam(shop));
                q.Execute();
                // The old rests go only once the new ones can be read.
                std::vector<std::pair<int32_t, double>> rows;
                // All rows are read into memory before the local table is changed, so an error
                // halfway through the fetch leaves the old rests in place.
                while (q.Next())
                    rows.emplace_back(static_cast<int32_t>(q.Field("IDCOD").AsInt()),
                                      AsQuantity(q.Field("QUAN").AsDouble()));
                // Goods missing from the server's answer must end at 0. If the table holds goods
                // 1, 2 and 3 and the server returns 1 and 3, goods 2 keeps the 0 written here.
                table.ForEachRecord(
                    [&](void*, void*) {
                        table.Table().Edit();
                        table.SetFieldValue("Rest", platform::Variant(0.0));
                        table.Post();
                        return true;
                    },
                    nullptr, nullptr);
                for (const auto& [id, rest] : rows) StoreRest(id, rest);
            } catch (const std::exception& e) {
                LogFailure("GetCodeRest", e.what());
            }
            // The order matters, as the first pass replaces Doc_move and the second adds to it.
            // For 7 received and 2 sent the first stores 7 and the second adds -2, which leaves 5.
            const struct {
                const char* sql;
                int dir;
                bool add;
            } passes[] = {{kDocsInAll, 0, false}, {kDocsOutAll, 1, true}};
            for (const auto& pass : passes) {
                // Each pass has its own handler, so a failure in one is logged and does not stop
                // the other.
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
                    LogFailure("GetCodeRest turnover", e.what());
                }
            }
        });
    } catch (...) {
        // table_ points to a local object, so it has to be cleared on this path as well as on the
        // normal one before the table goes out of scope.
        table_ = nullptr;
        table.Close();
        throw;
    }
    table_ = nullptr;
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

// Returns 0 when no database is set or no row comes back; a failed connection reaches the caller
// as an exception. RDB$DATABASE has exactly one row, so the generator advances once per call.
// Generators are not subject to transactions, so a number that is not used afterwards leaves a
// gap.
int32_t ShopClient::NewId() {
    if (!settings_.IsSet()) return 0;
    platform::fb::Connection connection;
    connection.Open(settings_.Params());
    platform::fb::Transaction t(connection, false);
    platform::fb::Query q(t, "SELECT GEN_ID(GEN_CLIENTS_ID, 1) FROM RDB$DATABASE");
    q.Execute();
    const int32_t id = q.Next() ? static_cast<int32_t>(q.Field(size_t{0}).AsInt()) : 0;
    t.Commit();
    return id;
}

void ShopClient::Insert(const std::string& id, const std::string& name, const std::string& code,
                        const std::string& regCode, const std::string& address) {
    // Without database settings nothing is written and the caller is not told; errors of the
    // connection or of a statement are thrown.
    if (!settings_.IsSet()) return;
    platform::fb::Connection connection;
    connection.Open(settings_.Params());
    // One transaction: a client without its address or group is never left
    // behind (the transaction's destructor rolls back on any failure).
    platform::fb::Transaction t(connection, false);
    {
        platform::fb::Query q(t,
                              "INSERT INTO clients( id, cod, name, reg_cod, lv_cod ) VALUES (:id, :cod, :name , :reg, "
                              ":reg) ");
        q.Bind("id", id);
        q.Bind("cod", code);
        q.Bind("name", name);
        // Bound once but used twice in the statement: the same text goes into reg_cod and lv_cod,
        // as it does in Update.
        q.Bind("reg", regCode);
        q.Execute();
    }
    {
        platform::fb::Query q(t,
                              "INSERT INTO clientaddress( id_client, address, flag_default ) VALUES ( :id, :address, "
                              ":flag ) ");
        q.Bind("id", id);
        q.Bind("address", address);
        q.Bind("flag", "1");
        q.Execute();
    }
    {
        platform::fb::Query q(t, "INSERT INTO clients_map( id_group, id_client ) VALUES ( :id_group, :id ) ");
        // Clients inserted here all join the same fixed group.
        q.Bind("id_group", 5);
        q.Bind("id", id);
        q.Execute();
    }
    t.Commit();
}

void ShopClient::Update(const std::string& id, const std::string& name, const std::string& code,
                        const std::string& regCode, const std::string& address) {
    if (!settings_.IsSet()) return;
    platform::fb::Connection connection;
    connection.Open(settings_.Params());
    // Client and address change together: if a later statement throws, the transaction's
    // destructor rolls back the first one too.
    platform::fb::Transaction t(connection, false);
    {
        platform::fb::Query q(t, "UPDATE clients SET cod = :cod, name = :name, reg_cod = :reg, lv_cod = :reg where id = :id ");
        q.Bind("cod", code);
        q.Bind("name", name);
        q.Bind("reg", regCode);
        q.Bind("id", id);
        q.Execute();
    }
    bool hasAddress = false;
    {
        platform::fb::Query q(t, "SELECT COUNT(*) FROM clientaddress where id_client = :id ");
        q.Bind("id", id);
        q.Execute();
        // The count decides between the two address statements below: 0 rows lead to the INSERT, 1
        // or more to the UPDATE.
        hasAddress = q.Next() && q.Field(size_t{0}).AsInt() > 0;
    }
    // A client registered elsewhere may have no address row yet: it gets one.
    platform::fb::Query q(t, hasAddress ? "UPDATE clientaddress set address = :address, flag_default = :flag_default "
                                          "where id_client = :id "
                                        : "INSERT INTO clientaddress( id_client, address, flag_default ) VALUES ( "
                                          ":id, :address, :flag_default ) ");
    // Both variants name the same three parameters, so these binds fit whichever was chosen.
    q.Bind("address", address);
    q.Bind("flag_default", 1);
    q.Bind("id", id);
    q.Execute();
    t.Commit();
}
