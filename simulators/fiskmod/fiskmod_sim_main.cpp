// fiskmod-sim: the simulated fiscal memory module on a local socket, for the
// demo and for tests of the whole library (point TILLANT_FISKMOD_SIM at the
// socket). Its memory can be kept in a state file between runs.
//
//   fiskmod-sim --socket PATH [--state FILE] [--jumper] [--serial TEXT]
//               [--initialised] [--z-records N] [--fail-write-x N]
//               [--fail-write-x-after-z] [--truncate-x BYTES]
//               [--stop-client-on-commit FILE]
//
// --initialised starts a memory without a record as the service leaves a
// new module: with an empty day record. --z-records fills an empty Z memory
// with N closed days. The --fail and --truncate switches inject faults.
// --stop-client-on-commit makes a crash at the worst moment: when FILE exists
// as a new day record is written, the record is kept (and saved), FILE is
// removed and the connected program is killed before it hears the answer.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "simulators/fiskmod/simulated_module.h"

namespace {

using fiskmod::sim::SimulatedModule;

int Usage()
{
    std::fprintf(stderr, "usage: fiskmod-sim --socket PATH [--state FILE] [--jumper] [--serial TEXT]\n"
                         "                   [--initialised] [--z-records N] [--fail-write-x N]\n"
                         "                   [--fail-write-x-after-z] [--truncate-x BYTES]\n"
                         "                   [--stop-client-on-commit FILE]\n");
    return 2;
}

std::string g_stopFile;

// A committed record with the stop file present: the program at the other
// end of the socket dies before it learns of the commit.
void StopClientOnCommit(int fd, const std::vector<std::uint8_t>& before, const SimulatedModule& module)
{
    if (g_stopFile.empty() || module.x == before || access(g_stopFile.c_str(), F_OK) != 0)
        return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
        return;
    unlink(g_stopFile.c_str());
    kill(peer.pid, SIGKILL);
}

// Answers the library's calls on one connection until it closes.
void Serve(int fd, SimulatedModule& module, const std::string& statePath)
{
    std::vector<std::uint8_t> message(8192);
    std::vector<std::uint8_t> report(4096);
    for (;;) {
        ssize_t n = recv(fd, message.data(), message.size(), 0);
        if (n <= 0)
            return;
        switch (message[0]) {
        case 'W': {
            const std::vector<std::uint8_t> before = module.x;
            int written = module.HostWrite(message.data() + 1, static_cast<int>(n - 1));
            // The memory is on disk before the host hears of the write, as a
            // module's is.
            if (!statePath.empty())
                module.Save(statePath);
            StopClientOnCommit(fd, before, module);
            std::uint8_t answer[4] = {static_cast<std::uint8_t>(written), static_cast<std::uint8_t>(written >> 8),
                                      static_cast<std::uint8_t>(written >> 16), static_cast<std::uint8_t>(written >> 24)};
            send(fd, answer, sizeof answer, MSG_NOSIGNAL);
            break;
        }
        case 'R': {
            int size = n >= 3 ? message[1] | message[2] << 8 : 64;
            size = std::min(size, static_cast<int>(report.size()));
            const std::vector<std::uint8_t> before = module.x;
            int got = module.HostRead(report.data(), size);
            if (got > 2 && !statePath.empty())
                module.Save(statePath);
            StopClientOnCommit(fd, before, module);
            send(fd, report.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL);
            break;
        }
        case 'P': {
            ++module.pipeResets;
            std::uint8_t answer = 1;
            send(fd, &answer, 1, MSG_NOSIGNAL);
            break;
        }
        default:
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string socketPath, statePath;
    bool initialised = false;
    int zRecords = 0;
    SimulatedModule module;
    module.SetRealTime(true);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--socket" && i + 1 < argc)
            socketPath = argv[++i];
        else if (arg == "--state" && i + 1 < argc)
            statePath = argv[++i];
        else if (arg == "--serial" && i + 1 < argc)
            module.serial = argv[++i];
        else if (arg == "--jumper")
            module.jumper = true;
        else if (arg == "--initialised")
            initialised = true;
        else if (arg == "--z-records" && i + 1 < argc)
            zRecords = std::atoi(argv[++i]);
        else if (arg == "--fail-write-x" && i + 1 < argc)
            module.failCommand[0x07] = std::atoi(argv[++i]);
        else if (arg == "--fail-write-x-after-z")
            module.failWriteXAfterZ = true;
        else if (arg == "--stop-client-on-commit" && i + 1 < argc)
            g_stopFile = argv[++i];
        else if (arg == "--truncate-x" && i + 1 < argc)
            module.truncateXReply = static_cast<std::size_t>(std::atoi(argv[++i]));
        else
            return Usage();
    }
    if (socketPath.empty())
        return Usage();
    if (!statePath.empty())
        module.Load(statePath);
    if (zRecords > 0 && module.z.empty()) {
        for (int k = 1; k <= zRecords; ++k)
            module.z.push_back(fiskmod::sim::StoredDayRecord(static_cast<unsigned>(k), 2 * k, 1 + (k - 1) % 28, 1 + (k - 1) / 28 % 12, 2026));
        if (module.x.empty())
            module.x = fiskmod::sim::StoredDayRecord(static_cast<unsigned>(zRecords), 2 * zRecords, 1 + (zRecords - 1) % 28,
                                                     1 + (zRecords - 1) / 28 % 12, 2026);
    }
    if (initialised && module.x.empty())
        module.x = fiskmod::sim::InitialisedRecord();

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "fiskmod-sim: socket path too long\n");
        return 1;
    }
    // Bound and listening under a temporary name first, so that the socket
    // appears under its own name only when it takes connections.
    const std::string bindPath = socketPath + ".new";
    if (bindPath.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "fiskmod-sim: socket path too long\n");
        return 1;
    }
    std::memcpy(address.sun_path, bindPath.c_str(), bindPath.size() + 1);
    int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    unlink(bindPath.c_str());
    unlink(socketPath.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || rename(bindPath.c_str(), socketPath.c_str()) != 0) {
        std::perror("fiskmod-sim");
        return 1;
    }
    std::printf("fiskmod-sim: listening on %s\n", socketPath.c_str());
    std::fflush(stdout);

    // The library opens the device for each request and closes it after.
    for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        Serve(fd, module, statePath);
        close(fd);
        if (!statePath.empty())
            module.Save(statePath);
    }
}
