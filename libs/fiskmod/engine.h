#pragma once
// One instance of the library's state: the request being run, its status,
// the packet link to the module, the online-server binding and the debug log.
// The exported functions use one process-wide engine; tests build their own
// over a simulated module.
#include <string>
#include <string_view>

#include "libs/fiskmod/debug_log.h"
#include "libs/fiskmod/link.h"
#include "libs/fiskmod/online.h"

namespace fiskmod {

class Clock;
class Transport;
struct Command;

// Requests of this many characters or more are refused whole.
constexpr int kRequestBufferSize = 8232;

class Engine {
public:
    Engine(Transport& transport, Clock& clock);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // What the export FiscalRunCmd does.
    int RunCmd(const char* request, char* response, int responseSize, int echo);
    const char* SetDebugLevel(int level, const char* logFileName);

    // Binds the online-server library at path (freeing one bound before).
    void LoadOnlineServer(const std::string& path);
    void CloseDevice();

private:
    int RunCommandText(const char* request, char* response, int responseSize, int echo);
    void ProcessCommandLine(std::string_view line);
    void ExecuteCommand(const Command& command, std::string_view arguments);

    Transport& transport_;
    DebugLog log_;
    PacketLink link_;
    OnlineServer online_;
    std::string reply_;        // reply text of the current request
    std::string namePart_;     // command name as typed, with any prefix
    int status_ = 0;
    bool echo_ = false;
};

// Appends the local time and the reply text to ferror.err in the current
// folder; a file that does not open is skipped.
void AppendErrorFile(std::string_view reply);

}  // namespace fiskmod
