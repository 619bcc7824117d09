// Serial peripherals on pseudo-terminals of their own, for running the cash
// desk without them:
//
//   serialdev [--link DIR] [--on-signal] KIND:FILE [KIND:FILE ...]
//
// KIND is one of
//   display   the pole display          FILE receives every byte it is sent
//   ticket    the ticket printer        FILE receives every byte it is sent
//   label     a label printer           FILE receives every byte it is sent
//   receipt   the receipt printer       FILE receives every byte it is sent
//   scanner   the barcode scanner       FILE is a script that is sent once
// Record files are appended to. A scanner script holds one chunk a line:
//   <pause ms> <bytes>
// with \r \n \t \0 \\ and \xHH escapes in the bytes; '#' starts a comment
// line. Example: "2000 4750000000017\r\n" scans one code two seconds after
// the start. SIGUSR1 sends every script again; with --on-signal the scripts
// are sent only then, not at the start (a program that opens its port later
// would otherwise find the codes waiting).
//
// For each device one line "KIND PATH" is printed once all are ready (with
// --link DIR, DIR/KIND also becomes a link to PATH). Point TILLANT_COMn at
// the path and set the device's port to COMn. SIGINT or SIGTERM ends it.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "simulators/serialdev/serial_device.h"

namespace {

struct Pty {
    int master = -1;
    int near = -1;
    std::string path;
};

bool OpenPty(Pty& pty) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return false;
    pty.path = ptsname(pty.master);
    // Holding the near end open keeps the far end usable while the cash desk
    // closes and reopens the port.
    pty.near = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (pty.near < 0 || tcgetattr(pty.near, &raw) != 0) return false;
    cfmakeraw(&raw);
    return tcsetattr(pty.near, TCSANOW, &raw) == 0;
}

int Usage() {
    std::fprintf(stderr, "usage: serialdev [--link DIR] [--on-signal] KIND:FILE [KIND:FILE ...]\nkinds:\n");
    for (const auto& k : tillant::sim::DeviceKinds()) std::fprintf(stderr, "  %-8s %s\n", k.name, k.what);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    struct Wanted {
        const tillant::sim::DeviceKind* kind;
        std::string file;
    };
    std::vector<Wanted> wanted;
    std::string linkDir;
    bool onSignal = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--on-signal") {
            onSignal = true;
            continue;
        }
        if (arg == "--link" && i + 1 < argc) {
            linkDir = argv[++i];
            continue;
        }
        auto colon = arg.find(':');
        const tillant::sim::DeviceKind* kind =
            colon == std::string::npos ? nullptr : tillant::sim::FindDeviceKind(arg.substr(0, colon));
        if (kind == nullptr || colon + 1 == arg.size()) return Usage();
        wanted.push_back({kind, arg.substr(colon + 1)});
    }
    if (wanted.empty()) return Usage();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    struct Running {
        Pty pty;
        std::unique_ptr<tillant::sim::ByteSink> sink;
        std::unique_ptr<tillant::sim::ChunkSource> source;
        std::vector<tillant::sim::Chunk> script;
        std::string link;
    };
    std::vector<std::unique_ptr<Running>> devices;
    for (const Wanted& w : wanted) {
        auto d = std::make_unique<Running>();
        if (!OpenPty(d->pty)) {
            std::perror("serialdev: pseudo-terminal");
            return 1;
        }
        try {
            if (w.kind->role == tillant::sim::DeviceRole::Sink) {
                d->sink = std::make_unique<tillant::sim::ByteSink>(d->pty.master, w.file);
            } else {
                std::ifstream in(w.file, std::ios::binary);
                if (!in) throw std::runtime_error("cannot read " + w.file);
                std::stringstream text;
                text << in.rdbuf();
                d->script = tillant::sim::ParseScript(text.str());
                d->source = std::make_unique<tillant::sim::ChunkSource>(d->pty.master);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "serialdev: %s: %s\n", w.kind->name, e.what());
            return 1;
        }
        if (!linkDir.empty()) {
            d->link = linkDir + "/" + w.kind->name;
            unlink(d->link.c_str());
            if (symlink(d->pty.path.c_str(), d->link.c_str()) != 0) {
                std::perror("serialdev: link");
                return 1;
            }
        }
        devices.push_back(std::move(d));
    }
    for (std::size_t i = 0; i < devices.size(); ++i) std::printf("%s %s\n", wanted[i].kind->name, devices[i]->pty.path.c_str());
    std::fflush(stdout);

    if (!onSignal)
        for (auto& d : devices)
            if (d->source) d->source->Send(d->script);
    for (;;) {
        int sig = 0;
        sigwait(&signals, &sig);
        if (sig != SIGUSR1) break;
        for (auto& d : devices)
            if (d->source) d->source->Send(d->script);
    }
    for (auto& d : devices) {
        d->sink.reset();
        d->source.reset();
        if (!d->link.empty()) unlink(d->link.c_str());
        close(d->pty.near);
        close(d->pty.master);
    }
    return 0;
}
