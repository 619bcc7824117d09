#pragma once
// Central stock rests: the real stock of a goods, read from the back office's
// central Firebird database and written into the local "Rests.dbf", where the
// stock checks and the goods lookup read it.
//
// A request opens a connection, runs its queries and closes it again, all of
// it on the thread of the central database's link (central_link.h), which
// bounds how long the desk waits for it. While the central database
// replicates (the monitor thread sees it), or while the previous request is
// still under way, nothing is fetched and the local values stay.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/threads/my_thread.h"
#include "platform/base/exception.h"
#include "platform/firebird/firebird.h"
#include "links/central/central_link.h"

namespace platform {
class IniFile;
}
class TZirRests;

// Connection settings of the central databases ([RestControl]).
struct TCentralDbSettings {
    std::string Address = "127.0.0.1";
    std::string DatabaseName = "C:\\Program Files\\Backoffice\\Base\\shop.fdb";
    std::string UserName = "VORNSHOP";
    std::string Password;
    // Address ":" DatabaseName, in the program's own code page.
    platform::fb::ConnectParams Params() const;
    bool IsSet() const { return !Address.empty() && !DatabaseName.empty(); }
};

class TRestsCommon {
public:
    virtual ~TRestsCommon();
    // Reads [RestControl], then hands the settings on (ApplyConfig).
    virtual void LoadConfig(platform::IniFile& ini);

    int32_t RestControl = 0;
    bool TestConnection = false;
    TCentralDbSettings Db;
    // The folder of "Rests.dbf" (the local data folder).
    std::string DataFolder = ".";

    using Step = std::function<void(platform::fb::Transaction& transaction, const std::string& shopId)>;
    // The frame of every request, on the calling thread: connect, run the
    // step in one read transaction, close; nothing outlasts the deadline.
    // Nothing when the address or database is not set; a database that
    // cannot be reached runs no step (and raises nothing).
    static void RunQuery(const TCentralDbSettings& db, const std::string& shopId, const Step& step,
                         std::optional<platform::fb::Deadline> deadline = std::nullopt);

protected:
    virtual void ApplyConfig() {}
    // The rest row of a goods, cleared first when it belongs to an earlier day.
    static void StoreRestInto(TZirRests& table, int32_t id, double rest);
    static void SetDocMoveIn(TZirRests& table, int32_t id, double quantity, bool add);
};

// The replication monitor: asks the central database every 10 s whether its
// replication runs; while it does, rest requests are refused.
class TRestsMonitor : public TMyThread {
public:
    explicit TRestsMonitor(const TCentralDbSettings& settings) : settings_(settings) {}
    ~TRestsMonitor() override { StopAndWait(); }
    bool Busy() const { return busy_.load(); }
    // One check, as a pass of the thread makes it; a database that does not
    // answer within the limit is given up on like one that cannot be reached.
    void Check();
    void SetSettings(const TCentralDbSettings& settings);
    std::atomic<int32_t> LimitMs{kCentralLimitMs};

protected:
    bool DoWork() override {
        Check();
        return true;
    }
    int32_t WaitTime() override { return 10000; }

private:
    std::mutex lock_;
    TCentralDbSettings settings_;
    std::atomic<bool> busy_{false};
};

class TRests : public TRestsCommon {
public:
    TRests();
    ~TRests() override;

    // Fetches the central rest of each goods (deleted lines' goods too) and
    // the day's documents, into "Rests.dbf". `shopId` "0" sums all shops.
    // It waits for the link at most its limit, and not at all while the
    // database does not answer (the rests are then fetched in the
    // background). While the replication runs or another request is under
    // way: "Connect timeout" in the error log, and nothing is fetched.
    void GetCodeRest(const std::vector<int32_t>& goodsIds, const std::string& shopId);
    bool IsReplicatorActive() const { return monitor_.Busy(); }
    void StartMonitor() { monitor_.Resume(); }
    TRestsMonitor& Monitor() { return monitor_; }
    // In the shop profile that keeps one stock for all shops the rests are
    // summed over every shop.
    bool AllShops = false;
    // The link to the central database that every request to it goes
    // through: the rests, all rests of the shop, the central clients.
    TCentralLink& Link() { return *link_; }
    // How long a request to the central database may take (milliseconds).
    void SetLimitMs(int32_t ms);

protected:
    void ApplyConfig() override { monitor_.SetSettings(Db); }

private:
    TRestsMonitor monitor_;
    // Last: its thread ends first, while everything a request uses is here.
    std::unique_ptr<TCentralLink> link_;
};

// Every rest of the shop at once, for one request.
class TRestsAll : public TRestsCommon {
public:
    explicit TRestsAll(const TCentralDbSettings& settings, std::string dataFolder);
    // Errors of the queries are logged; the table keeps what was stored.
    void GetAllRests(const std::string& shopId, std::optional<platform::fb::Deadline> deadline = std::nullopt);
};

// The central client database has no client of that id.
class TCentralClientMissing : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// The central database did not answer within the link's limit (this time or
// before), or another request to it was still under way: nothing was written.
class TCentralNotAnswering : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// New customers and their changes, written straight into the central client
// database. Each operation opens its own connection and runs in one
// transaction: all of it is committed, or nothing. With a link, each runs on
// the link's thread and its caller waits at most the link's limit; while the
// database does not answer, an operation is not made at all.
class ShopClient {
public:
    explicit ShopClient(TCentralDbSettings settings = {}, TCentralLink* link = nullptr)
        : settings_(std::move(settings)), link_(link) {}
    void SetDatabase(const std::string& address, const std::string& path);
    void SetCredentials(const std::string& user, const std::string& password);

    // 0 when address or path is empty.
    int32_t NewId();
    void Insert(const std::string& id, const std::string& name, const std::string& code, const std::string& regCode,
                const std::string& address);
    // Raises TCentralClientMissing, writing nothing, when the central
    // database has no client of that id.
    void Update(const std::string& id, const std::string& name, const std::string& code, const std::string& regCode,
                const std::string& address);

private:
    // Runs one operation: through the link when there is one, else here.
    void Run(const TCentralLink::TWork& work);
    TCentralDbSettings settings_;
    TCentralLink* link_;
};
