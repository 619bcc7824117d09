// What the program leaves behind when it fails: a fatal signal's report, and
// exceptions that would otherwise cross the event loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>

#include "controller/mainwin/application.h"
#include "controller/mainwin/fatal_signal.h"
#include "controller/mainwin/guard.h"
#include "tests/controller/state/program_rig.h"

namespace {

TEST(Crash, AFatalSignalIsLoggedWithTheSystemNameBeforeTheProcessEnds) {
    TempFolder dir;
    // The signal is raised in a forked child, so its death leaves the test runner alive to read
    // the status and the log.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstallFatalSignalHandler(dir.Path(), "Kase-3");
        raise(SIGSEGV);
        // Reached only if raise returns; the child then exits normally and the WIFSIGNALED check
        // below fails. _exit also skips the destructors, so the child can't remove the folder the
        // parent still reads.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::ifstream in(dir.File("Error.log"));
    std::string line;
    std::getline(in, line);
    // Searched for within the line, so whatever precedes the first semicolon is left unchecked.
    EXPECT_NE(line.find(";Mainthread;Crash;error;Kase-3: fatal signal 11 (SIGSEGV);value;none;"), std::string::npos)
        << line;
}

TEST(Crash, AnExceptionLeavingAGuardedSlotIsLoggedAndShown) {
    TempFolder dir;
    // Both scoped objects must exist before the guarded call, which writes the log and shows the
    // dialog while it runs.
    ScopedLogFolder logs(dir.Path());
    ScopedDialogAnswerer dialogs;
    Guarded("TimerSecondsTimer", [] { throw std::runtime_error("clock stopped"); });
    EXPECT_EQ(dialogs->Count("info"), 1);
    EXPECT_NE(dialogs->shown[0].text.find("clock stopped"), std::string::npos);
    std::ifstream in(dir.File("Error.log"));
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("TimerSecondsTimer;error;clock stopped"), std::string::npos) << line;
}

}  // namespace
