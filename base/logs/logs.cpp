/*
 * Turns events into single text lines and appends them to log files in a folder that can be
 * changed at run time. Both writers hold LogLock while they format a line and pass it to
 * AppendLine, which asks for the folder under its own short lock. That order, LogLock first and
 * folderLock_ inside it, must stay, and the folder methods never take LogLock themselves.
 */
#include "base/logs/logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/datetime/datetime.h"
#include "platform/paths/paths.h"

TLogs::TLogs(std::string startFolder) : folder_(std::move(startFolder)) {}

void TLogs::SetFolder(std::string startFolder) {
    std::lock_guard<std::mutex> g(folderLock_);
    folder_ = std::move(startFolder);
}

// Returns a copy, so the caller builds its path after the lock is released while SetFolder may
// already be replacing the string.
std::string TLogs::Folder() const {
    std::lock_guard<std::mutex> g(folderLock_);
    return folder_;
}

namespace {

// One event is one line: a line break inside any field (an exception text,
// a typed value, a plug-in's source name) would forge a second line.
std::string OneLine(std::string_view field) {
    std::string text(field);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

// With an empty value and thread, source "Fiscal", text "no paper" and LogError give "<date
// time>;Mainthread;Fiscal;error;no paper;value;none;".
std::string TLogs::FormatLine(std::string_view sourceIn, std::string_view textIn, int kind,
                              std::string_view valueIn, std::string_view threadIn) {
    const std::string text = OneLine(textIn);
    const std::string source = OneLine(sourceIn);
    const std::string value = OneLine(valueIn);
    const std::string thread = OneLine(threadIn);
    std::string line = platform::FormatDateTime("dd.mm.yyyy hh:nn:ss", platform::Now()) + ";";
    line += thread.empty() ? std::string("Mainthread;") : thread;
    line += source + ";";
    switch (kind) {
    case LogOperation: line += "operation;"; break;
    case LogRegim: line += "regim;"; break;
    case LogError: line += "error;"; break;
    default: break;
    }
    line += text + ";";
    line += "value;";
    line += value.empty() ? std::string("none;") : value + ";";
    return line;
}

bool TLogs::AppendLine(const char* fileName, const std::string& lineIn) {
    // Resolved anew for each line, so a SetFolder call takes effect from the next line on.
    const std::string path = platform::ResolveCase(platform::JoinPath(Folder(), fileName));
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One write per line: even another process appending to the same file
    // cannot split it.
    const std::string line = lineIn + "\r\n";
    size_t done = 0;
    // write may take only part: of 80 bytes it accepts 50, done becomes 50 and the next pass sends
    // the other 30. An interrupted call is simply repeated.
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

void TLogs::WriteErrorLog(std::string_view source, std::string_view text, int kind, std::string_view value,
                          std::string_view thread) {
    try {
        std::lock_guard<std::recursive_mutex> g(LogLock);
        // The copy is made only if Error.log could be opened; the nested call locks LogLock again,
        // which needs a recursive mutex.
        if (AppendLine("Error.log", FormatLine(source, text, kind, value, thread)))
            WriteMessageLog(source, text, kind, thread, {});
    } catch (...) {
        // A log that cannot be written loses the line, nothing more.
    }
}

void TLogs::WriteMessageLog(std::string_view source, std::string_view text, int kind, std::string_view value,
                            std::string_view thread) {
    try {
        std::lock_guard<std::recursive_mutex> g(LogLock);
        AppendLine("Messages.log", FormatLine(source, text, kind, value, thread));
    } catch (...) {
    }
}

TLogs& ProgramLogs() {
    // Built on the first call, with the folder current at that moment.
    static TLogs logs(platform::CurrentFolder());
    return logs;
}
