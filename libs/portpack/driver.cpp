/*
 * Keeps the table of serial ports and turns host calls into work on one entry. Add opens a device
 * and starts its threads: a send thread, and for a framed port also a receive thread that passes
 * answer bytes to it. From then on Send only queues data for the send thread and Rec only empties
 * the slot the receive thread filled. A port's number is its table position plus one, so entries
 * leave the table only all together, in Close.
 */
#include "libs/portpack/driver.h"

#include <cstdio>
#include <mutex>

namespace portpack {

namespace {

// Text beyond 511 characters is cut, since snprintf keeps the last byte for the terminator.
std::string Printf(const char* format, auto... args)
{
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

// An empty maker falls back to the platform's serial port. The log and the callbacks are shared
// with every port's core, so a thread that outlives its stop limit can still use them.
Driver::Driver(std::string logFolder, SerialMaker makeSerial)
    : makeSerial_(makeSerial ? std::move(makeSerial) : [] { return std::make_unique<platform::SerialPort>(); }),
      log_(std::make_shared<Log>(std::move(logFolder))),
      callbacks_(std::make_shared<Callbacks>())
{
    ports_.reserve(kMaxPorts);
}

Driver::~Driver()
{
    Close();
}

bool Driver::OpenPort(Entry& e, int comPort, int speedDivisor, int flags)
{
    PortCore& core = *e.core;
    auto serial = makeSerial_();
    std::string path = platform::ComDevicePath(comPort);
    std::string device = path.empty() ? "COM" + std::to_string(comPort) : path;
    bool open = serial->Open(path);
    int error = serial->LastError();
    if (open) {
        // Both modes must be set before the threads are created: their constructors pick the
        // buffer type and the packet layout from them.
        core.raw = (flags & 1) != 0;
        core.noSequence = (flags & 8) != 0;
        platform::SerialSettings s;
        // The divisor counts down from the base rate: 12 gives 115200 / 12 = 9600. Zero or a
        // negative divisor becomes rate 0 and avoids the division.
        s.baudRate = speedDivisor > 0 ? kBaseRate / speedDivisor : 0;
        s.dataBits = 8;
        s.parity = platform::Parity::None;
        s.stopBits = 1;
        s.rtsCtsFlow = (flags & 4) != 0;
        // Linux has no DSR output flow control: DTR is held on instead, so
        // the device sees the port as ready.
        s.dtr = (flags & 2) != 0;
        if (!s.rtsCtsFlow)
            s.rts = false;
        if (flags & 2)
            log_->Line("DSR/DTR flow control is not available, DTR held on: " + device);
        if (!serial->Configure(s)) {
            // Taken before Close, so the log line below reports why Configure failed.
            error = serial->LastError();
            serial->Close();
            open = false;
            log_->Line(Printf("Close portpack #%d", core.index));
        }
    }
    // The temporary string behind the last c_str() lives until the whole call ends, so the pointer
    // stays valid while the line is formatted.
    log_->Line(Printf("Open port %s, speed %d flags %x: %s", device.c_str(), speedDivisor,
                      static_cast<unsigned>(flags), open ? "ok" : Printf("error Nr.%d", error).c_str()));
    if (!open)
        return false;
    // The core receives the device only on success, so a null serial marks an entry whose port
    // failed.
    core.serial = std::move(serial);
    // The sender comes first because the receive thread needs it to hand over acknowledge bytes. A
    // raw port gets no receive thread, so Rec finds nothing there.
    e.send = SendThread::Create(e.core);
    if (!core.raw)
        e.rec = RecThread::Create(e.core, e.send);
    return true;
}

int Driver::Add(int comPort, int speedDivisor, int flags)
{
    std::unique_lock table(tableLock_);
    if (static_cast<int>(ports_.size()) >= kMaxPorts)
        return 6;
    // The entry stays even when the port fails, so later ports keep their
    // numbers.
    Entry& e = ports_.emplace_back();
    e.core = std::make_shared<PortCore>();
    e.core->index = static_cast<int>(ports_.size()) - 1;
    e.core->log = log_;
    e.core->callbacks = callbacks_;
    try {
        return OpenPort(e, comPort, speedDivisor, flags) ? 0 : 7;
    } catch (...) {
        // An exception can arrive with the send thread already running, so whatever was started is
        // stopped here. The entry remains with no sender, which makes Open() false.
        bool stopped = true;
        if (e.rec)
            stopped = e.rec->Stop() && stopped;
        if (e.send)
            stopped = e.send->Stop() && stopped;
        e.rec.reset();
        e.send.reset();
        if (stopped && e.core->serial)
            e.core->serial->Close();
        return 7;
    }
}

void Driver::Close()
{
    std::vector<Entry> closing;
    {
        std::unique_lock table(tableLock_);
        // The swap leaves ports_ with the capacity of an empty vector, hence the new reserve.
        closing.swap(ports_);
        ports_.reserve(kMaxPorts);
    }
    // Stopped outside the table lock: a callback that calls an export while
    // its port stops finds the table empty instead of waiting on it.
    for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
        try {
            bool stopped = true;
            // Stop stands before && so that it runs even when an earlier one returned false. False
            // means the thread may still be using the device.
            if (it->rec)
                stopped = it->rec->Stop() && stopped;
            if (it->send)
                stopped = it->send->Stop() && stopped;
            it->rec.reset();
            it->send.reset();
            // A thread that outlived the limit still holds the port; it
            // closes the device when it lets go.
            if (stopped && it->core->serial)
                it->core->serial->Close();
            log_->Line(Printf("Close portpack #%d", it->core->index));
        } catch (...) {
        }
    }
}

int Driver::Send(int port, const void* data, int len, int framed)
{
    std::shared_lock table(tableLock_);
    Entry* e = nullptr;
    if (port < 0) {
        // A negative number counts raw ports only, in table order: with framed, raw, raw, port -2
        // is the third entry. Port 0 matches neither branch and returns 3.
        int k = -port;
        for (auto& candidate : ports_)
            if (candidate.core->raw && --k == 0) {
                e = &candidate;
                break;
            }
    } else if (port >= 1 && port <= static_cast<int>(ports_.size())) {
        e = &ports_[static_cast<std::size_t>(port - 1)];
    }
    if (!e || !e->Open())
        return 3;
    // Only the low byte of framed counts, so 256 means raw. A framed port can thus still send
    // single blocks as they are.
    bool raw = e->core->raw || (framed & 0xFF) == 0 || e->core->forcedRaw;
    return e->send->Queue(data, len, raw) ? 0 : 5;
}

int Driver::Rec(void* buf, int size, int* len, int port)
{
    std::shared_lock table(tableLock_);
    int unused = 0;
    if (!len)
        len = &unused;
    int count = static_cast<int>(ports_.size());
    if (port > count)
        return 0;
    // A payload larger than size yields 0 and stays in its slot, so a call with a bigger buffer
    // can still fetch it.
    auto take = [&](int i) {
        auto& rec = ports_[static_cast<std::size_t>(i)].rec;
        *len = rec ? rec->TakePayload(buf, size) : 0;
        return *len > 0;
    };
    // Zero or a negative port asks all ports, highest number first, and returns the number of the
    // one that had data.
    if (port <= 0) {
        for (int i = count - 1; i >= 0; --i)
            if (take(i))
                return i + 1;
        return 0;
    }
    return take(port - 1) ? port : 0;
}

// The caller must hold tableLock_. SetMode calls this rather than SendState because locking a
// shared_mutex twice in one thread is undefined.
int Driver::SendStateLocked(int port)
{
    if (port < 1 || port > static_cast<int>(ports_.size()))
        return 3;
    auto& e = ports_[static_cast<std::size_t>(port - 1)];
    if (!e.Open())
        return -1;
    return e.send->HostState();
}

int Driver::SendState(int port)
{
    std::shared_lock table(tableLock_);
    return SendStateLocked(port);
}

int Driver::SetRts(int port, int on)
{
    std::shared_lock table(tableLock_);
    if (port < 1 || port > static_cast<int>(ports_.size()))
        return 3;
    auto& e = ports_[static_cast<std::size_t>(port - 1)];
    if (!e.Open() || !e.core->serial->SetLine(platform::ModemLine::Rts, (on & 0xFF) != 0))
        return 7;
    return 0;
}

int Driver::GetCts(int port)
{
    std::shared_lock table(tableLock_);
    if (port < 1 || port > static_cast<int>(ports_.size()))
        return 0;
    auto& e = ports_[static_cast<std::size_t>(port - 1)];
    if (!e.Open())
        return 0;
    return e.core->serial->GetLine(platform::ModemLine::Cts).value_or(false) ? 1 : 0;
}

void Driver::EnableLog(int on)
{
    log_->Enable((on & 0xFF) != 0);
}

int Driver::SetMode(int port, int mode)
{
    std::shared_lock table(tableLock_);
    int state = SendStateLocked(port);
    if (state == 3)
        return 3;
    // The mode does not change while a packet is queued or running. A failed last send (-1) does
    // not prevent it.
    if (state == 0)
        return 4;
    // Other modes change nothing and still return 0.
    if (mode == 0 || mode == 1)
        ports_[static_cast<std::size_t>(port - 1)].core->forcedRaw = mode == 1;
    return 0;
}

void Driver::SetCallbacks(Callback sent, Callback received, void* user)
{
    // Threads load the callbacks anew for each use, so ports already open pick up the change too.
    callbacks_->Store({sent, received, user});
}

void Driver::SetDumpFilter(DumpFilter filter, void* user)
{
    callbacks_->StoreFilter(filter, user);
}

}  // namespace portpack
