#pragma once
// Central stock rests: the real stock of a goods, read from the back office's
// central Firebird database and written into the local "Rests.dbf", where the
// stock checks and the goods lookup read it.
//
// A request opens a connection, runs its queries and closes it again. While
// the central database replicates (the monitor thread sees it), or while the
// previous connect is still under way, nothing is fetched and the local
// values stay. A connect that answers after its caller gave up is closed,
// never handed to a later request.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/threads/my_thread.h"
#include "platform/firebird/firebird.h"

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
    // The frame of every request: connect, run the step in one read
    // transaction, close. Nothing when the address or database is not set.
    void RunQuery(const std::string& shopId, const Step& step);

protected:
    virtual void StoreRest(int32_t id, double rest) = 0;
    virtual bool Connect() = 0;
    virtual void ApplyConfig() {}
    // Opens the connection on the calling thread; false (nothing raised) when it cannot.
    bool OpenDirectly();
    // The rest row of a goods, cleared first when it belongs to an earlier day.
    static void StoreRestInto(TZirRests& table, int32_t id, double rest);
    static void SetDocMoveIn(TZirRests& table, int32_t id, double quantity, bool add);

    std::unique_ptr<platform::fb::Connection> connection_;
};

// The replication monitor: asks the central database every 10 s whether its
// replication runs; while it does, rest requests are refused.
class TRestsMonitor : public TMyThread {
public:
    explicit TRestsMonitor(const TCentralDbSettings& settings) : settings_(settings) {}
    ~TRestsMonitor() override { StopAndWait(); }
    bool Busy() const { return busy_.load(); }
    // One check, as a pass of the thread makes it.
    void Check();
    void SetSettings(const TCentralDbSettings& settings);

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
    void GetCodeRest(const std::vector<int32_t>& goodsIds, const std::string& shopId);
    bool IsReplicatorActive() const { return monitor_.Busy(); }
    void StartMonitor() { monitor_.Resume(); }
    TRestsMonitor& Monitor() { return monitor_; }
    // In the shop profile that keeps one stock for all shops the rests are
    // summed over every shop.
    bool AllShops = false;
    // How long a request waits for its connection (milliseconds).
    int32_t ConnectTimeoutMs = 8000;

protected:
    void StoreRest(int32_t id, double rest) override;
    bool Connect() override;
    void ApplyConfig() override { monitor_.SetSettings(Db); }

private:
    struct Attempt;
    std::shared_ptr<Attempt> attempt_;   // the connect under way, if any
    std::thread connector_;
    TRestsMonitor monitor_;
};

// Every rest of the shop at once, for one request.
class TRestsAll : public TRestsCommon {
public:
    explicit TRestsAll(const TCentralDbSettings& settings, std::string dataFolder);
    // Errors of the queries are logged; the table keeps what was stored.
    void GetAllRests(const std::string& shopId);

protected:
    void StoreRest(int32_t id, double rest) override;
    bool Connect() override { return OpenDirectly(); }

private:
    TZirRests* table_ = nullptr;   // open during GetAllRests
};

// New customers and their changes, written straight into the central client
// database. Each operation opens its own connection and runs in one
// transaction: all of it is committed, or nothing.
class ShopClient {
public:
    explicit ShopClient(TCentralDbSettings settings = {}) : settings_(std::move(settings)) {}
    void SetDatabase(const std::string& address, const std::string& path);
    void SetCredentials(const std::string& user, const std::string& password);

    // 0 when address or path is empty.
    int32_t NewId();
    void Insert(const std::string& id, const std::string& name, const std::string& code, const std::string& regCode,
                const std::string& address);
    void Update(const std::string& id, const std::string& name, const std::string& code, const std::string& regCode,
                const std::string& address);

private:
    TCentralDbSettings settings_;
};
