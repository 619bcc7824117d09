#pragma once
// fiskmod-sim on a socket of this test program, for tests of the program on
// its own fiscal device.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace fiskmodsim {

// fiskmod-sim on a socket of this test program, started initialised.
class Simulator {
public:
    explicit Simulator(const std::string& folder, std::vector<std::string> more = {})
        // The module library takes the socket path when it is first loaded.
        : socket_("/tmp/tillant-state-fiskmod-" + std::to_string(getpid()) + ".sock") {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string program = std::string(TILLANT_BIN_DIR) + "/fiskmod-sim";
        std::vector<std::string> args = {program, "--socket", socket_, "--state", folder + "/fm.state", "--initialised"};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn fiskmod-sim");
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // It says when it takes connections.
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
        close(out[0]);
        if (said.find("listening") == std::string::npos) throw std::runtime_error("fiskmod-sim: " + said);
        setenv("TILLANT_FISKMOD_SIM", socket_.c_str(), 1);
    }
    ~Simulator() {
        unsetenv("TILLANT_FISKMOD_SIM");
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        unlink(socket_.c_str());
    }

private:
    std::string socket_;
    pid_t pid_ = -1;
};

}  // namespace fiskmodsim
