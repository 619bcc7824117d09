#pragma once
// The binding of the fiscal memory module library: loaded by its fixed name
// from the program's folder, and the one call through which every text
// command reaches the module. One binding per process.
#include <string>
#include <string_view>

extern "C" {
typedef int (*FiscalRunCmdProc)(const char* request, char* response, int responseSize, int echo);
}

class FiscalModule {
public:
    // Every reply fits this; the library never writes more.
    static constexpr int ReplySize = 1024;

    // Loads the library "Fiskmod" from folder (the program's folder when
    // empty) and takes its export. "NoFiskmod" when there is no library,
    // "IllegalFiskmod" when it lacks the export.
    static void Bind(std::string_view folder = {});
    // Binds a function in place of the library (tests run the library's
    // interpreter over a simulated module in the same process).
    static void BindEntry(FiscalRunCmdProc entry);
    static void Free();
    static bool IsBound();

    // Runs one request and answers its reply text. A non-zero status raises
    // FiscalException while the module is marked present; otherwise the
    // reply (empty, or an error echo) comes back as it is.
    static std::string RunCmd(std::string_view request, bool echo);
};
