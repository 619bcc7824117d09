// The serial peripheral simulator: its scanner scripts, its sinks and
// sources on a pseudo-terminal, and the program as the demo starts it.
#include "simulators/serialdev/serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/pty_harness.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the simulator
// gets the test's environment.
extern char** environ;

namespace {

using tillant::sim::Chunk;

TEST(SerialDevScript, ChunksWithPausesAndEscapes) {
    // A line is a pause in milliseconds, one space and the bytes to send. The comment and the
    // blank line give no chunk, so six lines make four, and a carriage return before the line end
    // is not sent.
    auto chunks = tillant::sim::ParseScript(
        "# a scan\n"
        "2000 4750000000017\\r\\n\r\n"
        "\n"
        "0 12\\03\\x41\\xZZ\\\\\\q\n"
        "50 \n"
        "7\n");
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].pauseMs, 2000);
    EXPECT_EQ(chunks[0].bytes, "4750000000017\r\n");
    // The literal is split so that the compiler does not read the 3 into the octal escape, and the
    // length is given because the zero byte would end the text. Unknown escapes such as \xZZ and
    // \q stay as written.
    EXPECT_EQ(chunks[1].bytes, std::string("12\0" "3A\\xZZ\\\\q", 12));
    EXPECT_EQ(chunks[2].pauseMs, 50);
    EXPECT_EQ(chunks[2].bytes, "");
    EXPECT_EQ(chunks[3].pauseMs, 7);
    // Refused are a line without a number, a number with text straight after it and a line that
    // starts with a space.
    for (const char* bad : {"abc\n", "10x\n", " 10 a\n"}) EXPECT_THROW(tillant::sim::ParseScript(bad), std::runtime_error) << bad;
}

TEST(SerialDevOnPty, ASourceSendsItsChunksInOrderAndASinkRecordsThem) {
    tillant::testing::PtyHarness pty;
    int near = open(pty.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(near, 0);
    termios raw{};
    tcgetattr(near, &raw);
    cfmakeraw(&raw);
    tcsetattr(near, TCSANOW, &raw);
    {
        // The source lives in a block of its own, so it is gone before the sink takes over the
        // same descriptor.
        tillant::sim::ChunkSource source(pty.FarFd());
        source.Send({{0, "ab"}, {20, "c\r\n"}});
        ASSERT_TRUE(source.WaitSent());
        std::string got;
        char buf[16];
        // The chunks are sent 20 ms apart and a read may return part of them, so the loop collects
        // until all five bytes are there. The poll limit turns a silent source into a failure.
        while (got.size() < 5) {
            pollfd p{near, POLLIN, 0};
            ASSERT_GT(poll(&p, 1, 10000), 0);
            ssize_t n = read(near, buf, sizeof buf);
            ASSERT_GT(n, 0);
            got.append(buf, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, "abc\r\n");
    }
    tillant::sim::ByteSink sink(pty.FarFd());
    ASSERT_EQ(write(near, "\x0Chello", 6), 6);
    ASSERT_TRUE(sink.WaitFor(6));
    EXPECT_EQ(sink.Received(), "\x0Chello");
    close(near);
}

// The program: started as the demo starts it, it names its terminals on
// standard output, records what the display gets and plays the scanner.
TEST(SerialDevProgram, NamesItsTerminalsRecordsAndPlays) {
    auto dir = std::filesystem::temp_directory_path() / ("tillant_serialdev_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string record = (dir / "display.bin").string();
    std::string script = (dir / "scan.txt").string();
    // The temporary stream closes at the end of the statement, so the script is complete before
    // the program starts.
    std::ofstream(script) << "# one code\n0 4750000000017\\r\\n\n";

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    // These actions run in the child: its standard output becomes the pipe, and it drops the
    // reading end.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = std::string(TILLANT_BIN_DIR) + "/serialdev";
    std::string a1 = "display:" + record, a2 = "scanner:" + script;
    // posix_spawn wants writable char pointers with a null at the end; they point into the strings
    // above, which must outlive the call.
    char* argv[] = {program.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Without this the pipe would stay open after the simulator died, and the read below would not
    // report its end.
    close(out[1]);

    std::string text;
    char buf[256];
    while (std::count(text.begin(), text.end(), '\n') < 2) {
        pollfd p{out[0], POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0);
        ssize_t n = read(out[0], buf, sizeof buf);
        ASSERT_GT(n, 0);
        text.append(buf, static_cast<size_t>(n));
    }
    std::map<std::string, std::string> paths;
    std::istringstream lines(text);
    // Each line is a kind and a path. The map makes their order irrelevant.
    for (std::string kind, path; lines >> kind >> path;) paths[kind] = path;
    ASSERT_EQ(paths.size(), 2u) << text;

    int display = open(paths["display"].c_str(), O_RDWR | O_NOCTTY);
    int scanner = open(paths["scanner"].c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(display, 0);
    ASSERT_GE(scanner, 0);
    std::string scanned;
    // Thirteen digits, a carriage return and a newline make 15 bytes.
    while (scanned.size() < 15) {
        pollfd p{scanner, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0);
        ssize_t n = read(scanner, buf, sizeof buf);
        ASSERT_GT(n, 0);
        scanned.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(scanned, "4750000000017\r\n");

    // The record is written as bytes arrive: wait for the file to change
    // until it holds them.
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is set before anything is written, so no change can slip in between checking the
    // size and waiting. The record must already exist here, or the call fails.
    ASSERT_GE(inotify_add_watch(watch, record.c_str(), IN_MODIFY), 0);
    // The literal is split because f is a hex digit and would be read into the escape.
    ASSERT_EQ(write(display, "\x0C" "frame", 6), 6);
    while (std::filesystem::file_size(record) < 6) {
        pollfd p{watch, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0);
        char events[4096];
        (void)!read(watch, events, sizeof events);
    }
    close(watch);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // SIGTERM has to end in a normal exit with 0. Waiting for it first also means the record is
    // final when it is read below.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(record, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "\x0C" "frame");
    close(display);
    close(scanner);
    close(out[0]);
    std::filesystem::remove_all(dir);
}

}  // namespace
