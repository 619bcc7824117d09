#include "devices/scanner/scanner.h"

#include "base/logs/logs.h"

#include <poll.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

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
    int Fd() const override { return port_->Fd(); }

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
constexpr int kErrorPauseMs = 500;
void PauseAfterError(const platform::StopSignal& stop) {
    pollfd p{stop.Fd(), POLLIN, 0};
    ::poll(&p, 1, kErrorPauseMs);
}

void LogCutLine(const std::string& line) {
    ProgramLogs().WriteErrorLog("TScanner", "A scanner line longer than " +
                                                std::to_string(TScanLineAssembler::Capacity) +
                                                " bytes was cut: " + line, LogError);
}

bool OnApplicationThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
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

// Reads the port on the application's thread whenever the event loop finds
// bytes waiting; the same line rules as the reader thread's.
class TScanner::GuiReader {
public:
    GuiReader(TScanner& scanner, int fd) : scanner_(scanner), notifier_(fd, QSocketNotifier::Read) {
        pause_.setSingleShot(true);
        pause_.setInterval(LinePauseMs);
        QObject::connect(&pause_, &QTimer::timeout, [this] { lines_.Drop(); });
        retry_.setSingleShot(true);
        retry_.setInterval(kErrorPauseMs);
        QObject::connect(&retry_, &QTimer::timeout, [this] { notifier_.setEnabled(true); });
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { OnReadable(); });
    }

private:
    void OnReadable() {
        char buf[TScanLineAssembler::Capacity];
        const platform::IoResult r = scanner_.transport_->ReadAvailable(buf, sizeof buf, 0, scanner_.stop_);
        if (r.status == platform::IoStatus::TimedOut || r.status == platform::IoStatus::Stopped) return;
        if (r.status == platform::IoStatus::Error) {
            // A device that keeps failing (a hung-up line) is not watched
            // again for a while.
            lines_.Drop();
            pause_.stop();
            notifier_.setEnabled(false);
            retry_.start();
            return;
        }
        lines_.Feed(std::string_view(buf, r.count), [this](std::string line) { scanner_.Deliver(std::move(line)); },
                    LogCutLine);
        // A line cut off by a pause longer than the scanner's is given up.
        if (lines_.Empty())
            pause_.stop();
        else
            pause_.start();
    }

    TScanner& scanner_;
    QSocketNotifier notifier_;
    QTimer pause_, retry_;
    TScanLineAssembler lines_;
};

void TScanner::StartOn(std::unique_ptr<TScannerTransport> transport, LineCallback callback) {
    if (!callback || !transport || started_) return;
    started_ = true;
    transport_ = std::move(transport);
    delivery_ = std::make_shared<Delivery>(Delivery{std::move(callback)});
    if (transport_->Fd() >= 0 && OnApplicationThread())
        guiReader_ = std::make_unique<GuiReader>(*this, transport_->Fd());
    else
        reader_ = std::thread([this] { ReaderLoop(); });
}

void TScanner::Stop() {
    if (reader_.joinable()) {
        stop_.Raise();
        reader_.join();
    }
    guiReader_.reset();
    delivery_.reset();
    transport_.reset();
}

void TScanner::Deliver(std::string line) {
    if (!poster_) return;
    std::weak_ptr<Delivery> target = delivery_;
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
}

void TScanner::ReaderLoop() {
    TScanLineAssembler lines;
    auto deliver = [this](std::string line) { Deliver(std::move(line)); };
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
            lines.Feed(std::string_view(buf, r.count), deliver, LogCutLine);
        } catch (...) {
            lines.Drop();
        }
    }
}
