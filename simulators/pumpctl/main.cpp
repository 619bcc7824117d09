// A pump controller on a pseudo-terminal of its own, for running the fuel
// station without one:
//
//   pumpctl [--link PATH] [--channels N] [--rate LITRES_PER_SECOND] [--record FILE]
//           [--fillings FILE]
//
// Prints "pumpctl PATH" once the terminal is ready (with --link, PATH also
// becomes that link). Point TILLANT_COMn at it and list n in [FuelController]
// ControllerCom. Script lines (see pump_controller.h) are read from standard
// input; authorised pumps pour at the given rate (default 0.5 l/s). Every
// frame the host sends is written to standard error, and with --record to
// FILE as well, one line "frame XX XX ..." each (code, local channel, data),
// on disk as it comes. With --fillings every filling the host closes is
// written to FILE as it is counted into the totals, one line "filling CH
// NOZZLE LITRES SUM" (local channel, nozzle index, thousandths of a litre,
// cents). The script line "report" prints one line "pump CH STATE NOZZLE
// LITRES SUM" a pump channel (automats: "automat CH STATE ANSWERS LAST
// SALES": the card answers it got, the last of them or -1, the sale records
// it got), one line
// "totals CH NOZZLE LITRES MONEY" a nozzle that has poured, and "report end".
// SIGINT or SIGTERM ends it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "simulators/pumpctl/pump_controller.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void WriteAll(int fd, const pumpctl::Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
        const ssize_t n = write(fd, b.data() + done, b.size() - done);
        if (n <= 0) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        done += static_cast<size_t>(n);
    }
}

// What the controller's display shows: each channel's state, and what each
// nozzle has poured in all.
void Report(pumpctl::Controller& controller, int channels) {
    for (int ch = 0; ch < channels; ++ch) {
        const pumpctl::Pump p = controller.PumpAt(ch);
        if (p.automat) {
            std::printf("automat %d %d %zu %d %zu\n", ch, p.automatState, p.authResults.size(),
                        p.authResults.empty() ? -1 : p.authResults.back(), p.saleRecords.size());
            continue;
        }
        std::printf("pump %d %d %d %lld %lld\n", ch, p.state, p.nozzle, static_cast<long long>(p.volume),
                    static_cast<long long>(p.sum));
        for (const auto& [nozzle, volume] : p.totalVolume) {
            const auto money = p.totalMoney.find(nozzle);
            std::printf("totals %d %d %lld %lld\n", ch, nozzle, static_cast<long long>(volume),
                        static_cast<long long>(money == p.totalMoney.end() ? 0 : money->second));
        }
    }
    std::printf("report end\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string link, record, fillingsPath;
    int channels = 16;
    double rate = 0.5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--link" && i + 1 < argc) link = argv[++i];
        else if (arg == "--channels" && i + 1 < argc) channels = std::atoi(argv[++i]);
        else if (arg == "--rate" && i + 1 < argc) rate = std::atof(argv[++i]);
        else if (arg == "--record" && i + 1 < argc) record = argv[++i];
        else if (arg == "--fillings" && i + 1 < argc) fillingsPath = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: pumpctl [--link PATH] [--channels N] [--rate LITRES_PER_SECOND] [--record FILE]"
                         " [--fillings FILE]\n");
            return 2;
        }
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    signal(SIGPIPE, SIG_IGN);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pumpctl: pseudo-terminal");
        return 1;
    }
    const std::string path = ptsname(master);
    // The near end stays open so the desk can close and reopen the port.
    const int near = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (near < 0 || tcgetattr(near, &raw) != 0) return 1;
    cfmakeraw(&raw);
    tcsetattr(near, TCSANOW, &raw);
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(path.c_str(), link.c_str()) != 0) std::perror("pumpctl: link");
    }
    FILE* frames = record.empty() ? nullptr : std::fopen(record.c_str(), "w");
    if (!record.empty() && !frames) {
        std::perror("pumpctl: record");
        return 1;
    }
    FILE* fillings = fillingsPath.empty() ? nullptr : std::fopen(fillingsPath.c_str(), "a");
    if (!fillingsPath.empty() && !fillings) {
        std::perror("pumpctl: fillings");
        return 1;
    }
    std::printf("pumpctl %s\n", path.c_str());
    std::fflush(stdout);

    pumpctl::Controller controller(channels);
    pumpctl::PacketReader reader;
    std::string input;
    bool stdinOpen = true;
    auto lastTick = std::chrono::steady_clock::now();
    while (!g_stop) {
        pollfd fds[2] = {{master, POLLIN, 0}, {STDIN_FILENO, static_cast<short>(stdinOpen ? POLLIN : 0), 0}};
        poll(fds, 2, 100);
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[512];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) reader.Feed(buffer, static_cast<size_t>(n));
            while (auto packet = reader.Next()) {
                const pumpctl::Reply r = controller.OnPacket(*packet);
                std::string line = "frame";
                char hex[4];
                for (size_t i = 2; i + 1 < packet->size(); ++i) {
                    std::snprintf(hex, sizeof hex, " %02X", (*packet)[i]);
                    line += hex;
                }
                std::fprintf(stderr, "%s\n", line.c_str());
                if (frames) {
                    std::fprintf(frames, "%s\n", line.c_str());
                    std::fflush(frames);
                }
                for (const pumpctl::ClosedFilling& f : controller.TakeClosed()) {
                    if (!fillings) continue;
                    std::fprintf(fillings, "filling %d %d %lld %lld\n", f.channel, f.nozzle,
                                 static_cast<long long>(f.volume), static_cast<long long>(f.sum));
                    std::fflush(fillings);
                }
                if (r.nak) WriteAll(master, {0xA5});
                if (r.ack) WriteAll(master, {0x5A});
                if (r.answer) WriteAll(master, *r.answer);
            }
        }
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) stdinOpen = false;
            else input.append(buffer, static_cast<size_t>(n));
            size_t eol;
            while ((eol = input.find('\n')) != std::string::npos) {
                if (input.compare(0, eol, "report") == 0) {
                    Report(controller, channels);
                    input.erase(0, eol + 1);
                    continue;
                }
                const std::string error = controller.Run(input.substr(0, eol));
                if (!error.empty()) std::fprintf(stderr, "pumpctl: %s\n", error.c_str());
                input.erase(0, eol + 1);
            }
        }
        for (const pumpctl::Bytes& stray : controller.TakeStray()) WriteAll(master, stray);
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - lastTick).count();
        if (seconds >= 0.1) {
            lastTick = now;
            for (int ch = 0; ch < channels; ++ch) {
                const int state = controller.PumpAt(ch).state;
                if (state == 3 || state == 4) controller.Run("fill " + std::to_string(ch) + " " + std::to_string(rate * seconds));
            }
        }
    }
    if (!link.empty()) unlink(link.c_str());
    if (frames) std::fclose(frames);
    if (fillings) std::fclose(fillings);
    close(near);
    close(master);
    return 0;
}
