#pragma once
// The driver behind the exports: the table of up to 16 ports, the host's
// callbacks and the log. The library holds one; tests make their own with a
// log folder and a serial port maker of their choice.
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "libs/portpack/port.h"

namespace portpack {

class Driver {
public:
    static constexpr int kMaxPorts = 16;
    static constexpr int kBaseRate = 115200;
    using SerialMaker = std::function<std::unique_ptr<platform::SerialPort>()>;

    explicit Driver(std::string logFolder, SerialMaker makeSerial = {});
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    int Add(int comPort, int speedDivisor, int flags);
    void Close();
    int Send(int port, const void* data, int len, int framed);
    int Rec(void* buf, int size, int* len, int port);
    int SendState(int port);
    int SetRts(int port, int on);
    int GetCts(int port);
    void EnableLog(int on);
    int SetMode(int port, int mode);
    void SetCallbacks(Callback sent, Callback received, void* user);
    void SetDumpFilter(DumpFilter filter, void* user);

private:
    struct Entry {
        std::shared_ptr<PortCore> core;
        std::shared_ptr<SendThread> send;
        std::shared_ptr<RecThread> rec;
        bool Open() const { return core->serial && core->serial->IsOpen() && send; }
    };

    bool OpenPort(Entry& e, int comPort, int speedDivisor, int flags);
    int SendStateLocked(int port);

    SerialMaker makeSerial_;
    std::shared_ptr<Log> log_;
    std::shared_ptr<Callbacks> callbacks_;
    // Add and Close change the table alone; the other exports share it.
    std::shared_mutex tableLock_;
    std::vector<Entry> ports_;
};

}  // namespace portpack
