// The CAS scale on a pseudo-terminal of its own, for running the cash desk
// without a scale:
//   casscale [--weight "  1.250"] [--link PATH]
// prints the terminal's path (and makes PATH a link to it), then serves until
// it is stopped. Point TILLANT_COMn at the path and set the scale's port to n.
#include "simulators/casscale/cas_scale.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    tillant::sim::CasScaleBehaviour behaviour;
    std::string link;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--weight" && i + 1 < argc) {
            behaviour.weight = argv[++i];
        } else if (arg == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else {
            std::fprintf(stderr, "usage: casscale [--weight TEXT] [--link PATH]\n");
            return 2;
        }
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("casscale: pseudo-terminal");
        return 1;
    }
    std::string path = ptsname(master);
    // Holding the near end open keeps the far end readable while the cash
    // desk closes and reopens the port.
    int near = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (near < 0 || tcgetattr(near, &raw) != 0) {
        std::perror("casscale: pseudo-terminal");
        return 1;
    }
    cfmakeraw(&raw);
    tcsetattr(near, TCSANOW, &raw);
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(path.c_str(), link.c_str()) != 0) {
            std::perror("casscale: link");
            return 1;
        }
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    {
        tillant::sim::CasScale scale(master, behaviour);
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stop, &sig);
    }
    if (!link.empty()) unlink(link.c_str());
    close(near);
    close(master);
    return 0;
}
