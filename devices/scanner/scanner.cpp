#include "devices/scanner/scanner.h"

#include "base/logs/logs.h"

#include <poll.h>

#include "devices/com_name.h"
#include "devices/scanner/scan_lines.h"
#include "platform/ini/ini.h"

namespace {

class SerialScannerTransport : public TScannerTransport {
public:
    explicit SerialScannerTransport(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}
    platform::IoResult ReadAvailable(void* buf, std::size_t n, int timeoutMs,
                                     const platform::StopSignal& stop) override {
        return port_->ReadAvailable(buf, n, timeoutMs, &stop);
    }

private:
    std::unique_ptr<platform::SerialPort> port_;
};

std::unique_ptr<TScannerTransport> OpenScannerPort(const std::string& portName) {
    if (portName.empty()) return nullptr;
    std::string path = ComNameDevicePath(portName);
    if (path.empty()) return nullptr;
    auto port = std::make_unique<platform::SerialPort>();
    if (!port->Open(path)) return nullptr;
    platform::SerialSettings s;
    s.baudRate = 9600;
    s.dataBits = 8;
    s.parity = platform::Parity::None;
    s.stopBits = 1;
    s.dtr = false;
    s.rts = false;
    // A port that opened but refuses its settings is closed again: no reader
    // is started on a line we do not know.
    if (!port->Configure(s)) return nullptr;
    return std::make_unique<SerialScannerTransport>(std::move(port));
}

// After a failing read the device may keep failing at once (a hung-up
// terminal): wait a little before trying again, unless asked to stop.
void PauseAfterError(const platform::StopSignal& stop) {
    pollfd p{stop.Fd(), POLLIN, 0};
    ::poll(&p, 1, 500);
}

}  // namespace

// Shared between the scanner and the calls it has queued: the scanner drops
// its reference when it goes, so a queued call that runs later finds nothing.
struct TScanner::Delivery {
    LineCallback callback;
};

TScanner::TScanner(GuiPoster poster) : poster_(std::move(poster)) {}

TScanner::~TScanner() { Stop(); }

void TScanner::LoadConfig(platform::IniFile& ini) { port_ = ini.ReadString("Scanner", "Port", ""); }

void TScanner::Start(LineCallback callback) {
    if (!callback || started_) return;
    auto transport = OpenScannerPort(port_);
    if (!transport) return;
    StartOn(std::move(transport), std::move(callback));
}

void TScanner::StartOn(std::unique_ptr<TScannerTransport> transport, LineCallback callback) {
    if (!callback || !transport || started_) return;
    started_ = true;
    transport_ = std::move(transport);
    delivery_ = std::make_shared<Delivery>(Delivery{std::move(callback)});
    reader_ = std::thread([this] { ReaderLoop(); });
}

void TScanner::Stop() {
    if (reader_.joinable()) {
        stop_.Raise();
        reader_.join();
    }
    delivery_.reset();
    transport_.reset();
}

void TScanner::ReaderLoop() {
    TScanLineAssembler lines;
    std::weak_ptr<Delivery> target = delivery_;
    auto deliver = [&](std::string line) {
        if (!poster_) return;
        poster_([target, line = std::move(line)] {
            auto d = target.lock();
            if (!d || !d->callback) return;
            // The controller reports its own errors before this point; an
            // exception that still gets here must not end the event loop.
            try {
                d->callback(line);
            } catch (...) {
            }
        });
    };
    char buf[TScanLineAssembler::Capacity];
    while (!stop_.Raised()) {
        // Nothing that goes wrong in one read may end the reader: the
        // partial line goes and reading starts again.
        try {
            int wait = lines.Empty() ? -1 : LinePauseMs;
            platform::IoResult r = transport_->ReadAvailable(buf, sizeof buf, wait, stop_);
            if (r.status == platform::IoStatus::Stopped || stop_.Raised()) break;
            if (r.status == platform::IoStatus::TimedOut) {
                lines.Drop();
                continue;
            }
            if (r.status == platform::IoStatus::Error) {
                lines.Drop();
                PauseAfterError(stop_);
                continue;
            }
            lines.Feed(std::string_view(buf, r.count), deliver, [](const std::string& line) {
                ProgramLogs().WriteErrorLog("TScanner", "A scanner line longer than " +
                                                            std::to_string(TScanLineAssembler::Capacity) +
                                                            " bytes was cut: " + line, LogError);
            });
        } catch (...) {
            lines.Drop();
        }
    }
}
