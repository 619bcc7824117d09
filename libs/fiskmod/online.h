#pragma once
// Requests that begin with "ONLINE_" never reach the module: they go to the
// online-server library, loaded once and kept. Each of its five exports may
// be missing; a request for a missing one answers 914.
#include <string>
#include <string_view>

namespace fiskmod {

class OnlineServer {
public:
    OnlineServer() = default;
    ~OnlineServer();
    OnlineServer(const OnlineServer&) = delete;
    OnlineServer& operator=(const OnlineServer&) = delete;

    // Frees a library bound before, then loads the one at path and looks up
    // each export by name. A library that does not load leaves all unbound.
    void Load(const std::string& path);
    bool Loaded() const { return handle_ != nullptr; }

    // Runs one "ONLINE_" request; writes the online log around it.
    int Run(const char* request, char* response, int responseSize);

private:
    int Dispatch(std::string_view request, char* response, int responseSize);

    using AskInfoProc = int (*)(const char*, const char*);
    using InfoReadyProc = int (*)(int);
    using AbortProc = void (*)();
    using SendInfoProc = void (*)(const char*);
    using SendDataProc = void (*)();

    void* handle_ = nullptr;
    AskInfoProc askInfo_ = nullptr;
    InfoReadyProc infoReady_ = nullptr;
    AbortProc abort_ = nullptr;
    SendInfoProc sendInfo_ = nullptr;
    SendDataProc sendData_ = nullptr;
};

// Appends "<local date and time>: <text>" to VornFis.log in the current
// folder; a file that does not open is skipped.
void WriteOnlineLog(std::string_view text);

}  // namespace fiskmod
