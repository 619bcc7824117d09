/*
 * Filters program events by a bit mask and passes them to a backend, by default syslog.
 * TLogEventLog registers the backend with the first event that passes the mask, then translates
 * the event's kind into a type and a category; TSyslogBackend turns these into a priority and a
 * text prefix. Registration happens under the same lock as reporting, so concurrent writers
 * register once.
 */
#include "base/eventlog/event_log.h"

#include <syslog.h>

#include "platform/ini/ini.h"

namespace {

class TSyslogBackend : public TEventLogBackend {
public:
    explicit TSyslogBackend(int options) : options_(options) {}
    bool Register(const std::string& source) override {
        // openlog keeps the pointer: the name lives as long as the registration.
        ident_ = source;
        openlog(ident_.c_str(), options_, LOG_USER);
        return true;
    }
    void Report(TEventType type, int category, int, const std::string& text) override {
        // A type that is neither warning nor information is logged as an error.
        int priority = type == TEventType::Warning ? LOG_WARNING : type == TEventType::Information ? LOG_INFO : LOG_ERR;
        // The text is data, never a format.
        if (category != 0)
            syslog(priority, "[%d] %s", category, text.c_str());
        else
            syslog(priority, "%s", text.c_str());
    }
    void Deregister() override { closelog(); }

private:
    int options_;
    std::string ident_;
};

}  // namespace

// LOG_PID adds the process id to each entry.
std::unique_ptr<TEventLogBackend> CreateSyslogBackend() { return CreateSyslogBackend(LOG_PID); }

std::unique_ptr<TEventLogBackend> CreateSyslogBackend(int openlogOptions) {
    return std::make_unique<TSyslogBackend>(openlogOptions);
}

// The present mask is the default, so a missing key leaves it unchanged.
void TLog::Load(const platform::IniFile& ini) { EventMask = ini.ReadInteger("Log", "EventMask", EventMask); }

TLogEventLog::TLogEventLog() : TLogEventLog(CreateSyslogBackend()) {}

TLogEventLog::TLogEventLog(std::unique_ptr<TEventLogBackend> backend) : backend_(std::move(backend)) {}

TLogEventLog::~TLogEventLog() {
    // Only a successful registration is undone. An exception leaving a destructor would end the
    // program, so it is swallowed.
    if (registered_) {
        try {
            backend_->Deregister();
        } catch (...) {
        }
    }
}

void TLogEventLog::Load(const platform::IniFile& ini) {
    TLog::Load(ini);
    SourceName = ini.ReadString("Log", "Source", "Application");
}

void TLogEventLog::Write(int32_t kind, std::string_view text) {
    try {
        // The initial mask 7 is 1 + 2 + 4, so EventInformationCat1 is dropped (8 & 7 = 0) until
        // the settings add bit 8.
        if ((kind & EventMask) == 0) return;
        std::lock_guard<std::mutex> g(lock_);
        // A failed registration leaves the flag false, so the next event that passes the mask
        // tries again.
        if (!registered_) {
            // The events have always been registered under this name; the
            // configured source name is kept but does not rename them.
            if (!backend_->Register("Tapdesk")) return;
            registered_ = true;
        }
        // Compares whole values, not bits: a combined kind such as 6 matches neither warning nor
        // information and is reported as an error.
        TEventType type = kind == EventWarning                                     ? TEventType::Warning
                          : kind == EventInformation || kind == EventInformationCat1 ? TEventType::Information
                                                                                     : TEventType::Error;
        // Category 1 makes the syslog backend put "[1] " before the text; category 0 adds nothing.
        backend_->Report(type, kind == EventInformationCat1 ? 1 : 0, 1, std::string(text));
    } catch (...) {
        // Reporting an event never disturbs the caller.
    }
}
