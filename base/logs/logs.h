#pragma once
// Error.log and Messages.log in the start folder. One line per event, every
// field ended by ';': date-time, thread, source, kind, text, "value", value.
// Each line opens, appends and closes its file, so it is on disk when the call
// returns. Logging never raises and never stops the program: a line that
// cannot be written is lost.
#include <mutex>
#include <string>
#include <string_view>

enum TLogKind : int { LogOperation = 0, LogRegim = 1, LogError = 2 };

class TLogs {
public:
    explicit TLogs(std::string startFolder = ".");

    void SetFolder(std::string startFolder);
    std::string Folder() const;

    // One line to Error.log, then its copy to Messages.log (the copy carries
    // the thread argument in its value field, as the original did).
    void WriteErrorLog(std::string_view source, std::string_view text, int kind,
                       std::string_view value = {}, std::string_view thread = {});
    void WriteMessageLog(std::string_view source, std::string_view text, int kind,
                         std::string_view value = {}, std::string_view thread = {});

    // The line as written, without its line break (for tests and callers that show it).
    static std::string FormatLine(std::string_view source, std::string_view text, int kind,
                                  std::string_view value, std::string_view thread);

    // Held by the settings object's writers; re-entrant.
    std::recursive_mutex LogLock;

private:
    bool AppendLine(const char* fileName, const std::string& line);
    std::string folder_;
    mutable std::mutex folderLock_;
};

// The program's logs, bound to the start folder by the settings object.
TLogs& ProgramLogs();
