/*
 * Checks which events TLogEventLog passes on and in what form. Write filters a kind by the event
 * mask, registers the source with a backend, then reports a type, category, id and text; the
 * backend is deregistered when the log goes. Two tests put in a backend that notes its calls in a
 * Recorder, the last one uses the syslog backend and reads what it copies to standard error.
 * Settings come from the [Log] section of an ini file that the fixture writes.
 */
#include "base/eventlog/event_log.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/ini/ini.h"

namespace {

struct Reported {
    TEventType type;
    int category;
    int id;
    std::string text;
};

// Lives outside the backend because the log owns and destroys that one, while the tests still need
// the record afterwards. Setting refuse makes Register fail.
struct Recorder {
    std::vector<std::string> registered;
    std::vector<Reported> reported;
    int deregistered = 0;
    bool refuse = false;
};

class TRecordingBackend : public TEventLogBackend {
public:
    explicit TRecordingBackend(Recorder& r) : r_(r) {}
    bool Register(const std::string& source) override {
        // The attempt is noted even when it is refused, so a test can count the tries.
        r_.registered.push_back(source);
        return !r_.refuse;
    }
    void Report(TEventType type, int category, int id, const std::string& text) override {
        r_.reported.push_back({type, category, id, text});
    }
    void Deregister() override { ++r_.deregistered; }

private:
    // A plain reference: the Recorder has to outlive the log that owns this backend, so tests
    // declare it first.
    Recorder& r_;
};

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/event_log_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Each call overwrites the same file, so a case sees its own settings and none of the previous
    // ones. The temporary stream is closed before IniFile reads.
    platform::IniFile Ini(const std::string& text) {
        std::ofstream(dir_ + "/Tapdesk.ini") << text;
        return platform::IniFile(dir_ + "/Tapdesk.ini");
    }
    std::string dir_;
};

}  // namespace

TEST_F(EventLogTest, MaskKindMappingAndCategory) {
    struct Case {
        const char* ini;
        int kind;
        bool written;
        TEventType type;
        int category;
    } cases[] = {
        {"", 1, true, TEventType::Error, 0},
        {"", 2, true, TEventType::Warning, 0},
        {"", 4, true, TEventType::Information, 0},
        {"", 8, false, TEventType::Error, 0},   // the default mask 7 holds kind 8 back
        {"[Log]\nEventMask=15\n", 8, true, TEventType::Information, 1},
        {"[Log]\nEventMask=15\n", 3, true, TEventType::Error, 0},   // any other kind is an error
        {"[Log]\nEventMask=2\n", 4, false, TEventType::Error, 0},
    };
    // The inner block destroys the log before the checks, since deregistration is expected by
    // then. Kinds are bits of the mask: 8 is outside 7 (1 + 2 + 4) but inside 15.
    for (const Case& c : cases) {
        Recorder r;
        {
            TLogEventLog log(std::make_unique<TRecordingBackend>(r));
            platform::IniFile ini = Ini(c.ini);
            log.Load(ini);
            log.Write(c.kind, "Drawer open");
        }
        SCOPED_TRACE(std::string(c.ini) + " kind " + std::to_string(c.kind));
        // A fatal check, because the lines below read the first report and would run past an empty
        // list.
        ASSERT_EQ(r.reported.size(), c.written ? 1u : 0u);
        // For a held-back event the type and category in the case are mere fillers and are not
        // compared.
        if (!c.written) {
            EXPECT_TRUE(r.registered.empty());   // nothing is registered for a masked event
            continue;
        }
        EXPECT_EQ(r.reported[0].type, c.type);
        EXPECT_EQ(r.reported[0].category, c.category);
        EXPECT_EQ(r.reported[0].id, 1);
        EXPECT_EQ(r.reported[0].text, "Drawer open");
        EXPECT_EQ(r.registered, std::vector<std::string>{"Tapdesk"});
        EXPECT_EQ(r.deregistered, 1);
    }
}

TEST_F(EventLogTest, SettingsAndARefusedRegistration) {
    Recorder r;
    r.refuse = true;
    TLogEventLog log(std::make_unique<TRecordingBackend>(r));
    // These values hold before Load; a setting that cannot be read later leaves the mask as it
    // was.
    EXPECT_EQ(log.EventMask, 7);
    EXPECT_EQ(log.SourceName, "Application");
    platform::IniFile ini = Ini("[Log]\nSource=Kase 3\nEventMask=abc\n");
    log.Load(ini);
    EXPECT_EQ(log.SourceName, "Kase 3");
    EXPECT_EQ(log.EventMask, 7);   // not a number: the mask stays
    log.Write(1, "first");
    log.Write(1, "second");
    EXPECT_TRUE(r.reported.empty());
    // A refusal is not remembered as final: both events try to register, and neither is reported.
    EXPECT_EQ(r.registered.size(), 2u);   // tried again on the next event
}

TEST_F(EventLogTest, SystemLogBackendWritesTheTextAsItStands) {
    // LOG_PERROR copies each message to standard error; the test puts a file there.
    char path[] = "/tmp/event_log_test_XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // Text still buffered for the real standard error has to go out before descriptor 2 is turned
    // to the file.
    std::fflush(stderr);
    // The copy is the way back: dup2 closes the original descriptor 2. The switch is made at
    // descriptor level because syslog writes there, past any C++ stream.
    const int saved = dup(2);
    dup2(file, 2);
    {
        TLogEventLog log(CreateSyslogBackend(LOG_PID | LOG_PERROR));
        // Taken as a format, the text would make %s and %n read arguments nobody passed; it has to
        // arrive unchanged.
        log.Write(EventError, "100%s%n done");   // the text is never a format
        log.Write(EventInformationCat1, "held back");   // outside the default mask
    }
    std::fflush(stderr);
    // Standard error is restored before the first check on the content, so failure messages reach
    // the console and not the file.
    dup2(saved, 2);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    // LOG_PID puts the process id in brackets after the name, which also ties the line to this
    // run.
    EXPECT_NE(text.str().find("Tapdesk[" + std::to_string(getpid()) + "]: 100%s%n done"), std::string::npos)
        << text.str();
    EXPECT_EQ(text.str().find("held back"), std::string::npos) << text.str();
}
