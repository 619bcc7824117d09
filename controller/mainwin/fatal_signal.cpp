/*
 * Writes the crash report from inside a signal handler. InstallFatalSignalHandler copies what the
 * handler will need (log path, system name, UTC offset) into static buffers, so the handler
 * neither allocates nor asks the C library for local time. OnFatalSignal formats the line in a
 * stack buffer, appends it and a backtrace to the log, then raises the signal again with its
 * default action.
 */
#include "controller/mainwin/fatal_signal.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

// Static storage starts zeroed and strncpy copies at most size - 1 bytes, so an overlong path or
// name is cut but still terminated.
char g_path[4096];
char g_system[256];
long g_utcOffset = 0;   // seconds east of UTC, fixed when the handler is installed

// Appends text to the buffer at *pos (bounded).
void Put(char* buffer, size_t size, size_t* pos, const char* text) {
    while (*text && *pos + 1 < size) buffer[(*pos)++] = *text++;
}

// Collects the digits lowest first, pads with zeros and copies them out in reverse: 7 with width 2
// is stored as "70" and written as "07". A minus sign is not counted in the width.
void PutNumber(char* buffer, size_t size, size_t* pos, long value, int width) {
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    unsigned long v = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 20);
    while (n < width) digits[n++] = '0';
    if (negative) Put(buffer, size, pos, "-");
    while (n > 0 && *pos + 1 < size) buffer[(*pos)++] = digits[--n];
}

// Civil date from days since 1970-01-01 (no library call, no lock).
void CivilFromDays(long z, long* y, unsigned* m, unsigned* d) {
    // Moves day 0 to 1 March of year 0, which puts the leap day at the end of a year. Day 19723
    // gives era 5, yoe 23, doy 306 and mp 10, hence 1 January 2024.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long yy = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yy + (*m <= 2);
}

void OnFatalSignal(int signal) {
    char line[1024];
    size_t pos = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const long local = static_cast<long>(now.tv_sec) + g_utcOffset;
    long days = local / 86400, secs = local % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1
    // becomes day -1, second 86399.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    PutNumber(line, sizeof line, &pos, d, 2);
    Put(line, sizeof line, &pos, ".");
    PutNumber(line, sizeof line, &pos, m, 2);
    Put(line, sizeof line, &pos, ".");
    PutNumber(line, sizeof line, &pos, y, 4);
    Put(line, sizeof line, &pos, " ");
    PutNumber(line, sizeof line, &pos, secs / 3600, 2);
    Put(line, sizeof line, &pos, ":");
    PutNumber(line, sizeof line, &pos, secs / 60 % 60, 2);
    Put(line, sizeof line, &pos, ":");
    PutNumber(line, sizeof line, &pos, secs % 60, 2);
    Put(line, sizeof line, &pos, ";Mainthread;Crash;error;");
    Put(line, sizeof line, &pos, g_system);
    Put(line, sizeof line, &pos, ": fatal signal ");
    PutNumber(line, sizeof line, &pos, signal, 1);
    Put(line, sizeof line, &pos, " (");
    const char* name = signal == SIGSEGV ? "SIGSEGV" : signal == SIGBUS ? "SIGBUS" : signal == SIGILL ? "SIGILL"
                       : signal == SIGFPE ? "SIGFPE" : signal == SIGABRT ? "SIGABRT" : "signal";
    Put(line, sizeof line, &pos, name);
    Put(line, sizeof line, &pos, ");value;none;\r\n");

    const int fd = open(g_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, pos);
        void* frames[64];
        const int count = backtrace(frames, 64);
        // Writes straight to the descriptor, where backtrace_symbols would allocate memory.
        backtrace_symbols_fd(frames, count, fd);
        ignored = write(fd, "\r\n", 2);
        (void)ignored;
        fsync(fd);
        close(fd);
    }
    // The default action ends the process (and leaves a core where enabled).
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(signal, &dfl, nullptr);
    // The signal is blocked while its handler runs, so this one takes effect when the handler
    // returns.
    raise(signal);
}

}  // namespace

void InstallFatalSignalHandler(const std::string& folder, const std::string& systemName) {
    const std::string path = folder + "/Error.log";
    strncpy(g_path, path.c_str(), sizeof g_path - 1);
    strncpy(g_system, systemName.c_str(), sizeof g_system - 1);
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;
    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* warm[1];
    backtrace(warm, 1);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // The default action is back before the handler starts, so a second signal of the same kind
    // during the report does not enter it again.
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(s, &action, nullptr);
}
