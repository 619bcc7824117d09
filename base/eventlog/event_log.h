#pragma once
// The sink that reports events to the system log, configured from [Log] of
// the settings. The program creates it with the first settings load; nothing
// writes through it yet.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {
class IniFile;
}

// Event kinds, bit values.
enum : int32_t { EventError = 1, EventWarning = 2, EventInformation = 4, EventInformationCat1 = 8 };

// Types of the reported event.
enum class TEventType { Error, Warning, Information };

// Where the events go: the system log, or a recorder in tests.
class TEventLogBackend {
public:
    virtual ~TEventLogBackend() = default;
    virtual bool Register(const std::string& source) = 0;
    virtual void Report(TEventType type, int category, int eventId, const std::string& text) = 0;
    virtual void Deregister() = 0;
};

// syslog(3) under the registered name as its ident.
std::unique_ptr<TEventLogBackend> CreateSyslogBackend();
// The same with other openlog(3) options (LOG_PERROR copies every message to
// standard error, where a test can read it).
std::unique_ptr<TEventLogBackend> CreateSyslogBackend(int openlogOptions);

class TLog {
public:
    virtual ~TLog() = default;
    // EventMask of [Log] (the current mask when missing).
    virtual void Load(const platform::IniFile& ini);
    virtual void Write(int32_t kind, std::string_view text) = 0;

    int32_t EventMask = 7;
};

class TLogEventLog : public TLog {
public:
    TLogEventLog();
    explicit TLogEventLog(std::unique_ptr<TEventLogBackend> backend);
    ~TLogEventLog() override;

    // TLog::Load, then Source of [Log] (default "Application").
    void Load(const platform::IniFile& ini) override;
    // Reports the event when its kind passes the mask. The source is
    // registered on first use; when that fails nothing is written. Never raises.
    void Write(int32_t kind, std::string_view text) override;

    std::string SourceName = "Application";

private:
    std::unique_ptr<TEventLogBackend> backend_;
    std::mutex lock_;
    bool registered_ = false;
};
