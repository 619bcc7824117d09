/*
 * Checks the two text logs that TLogs keeps in the folder it is given. WriteMessageLog adds a line
 * to Messages.log; WriteErrorLog adds one to Error.log and a copy to Messages.log. The tests read
 * the files back and compare whole lines, covering the field layout, line breaks inside fields,
 * several threads writing at once, and files that cannot be opened.
 */
#include "base/logs/logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class LogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/logs_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Binary mode keeps the \r\n line ends visible. A file that cannot be read gives an empty
    // string, so "" stands for missing as well as empty.
    std::string Read(const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_;
};

}  // namespace

TEST_F(LogsTest, LineLayoutAndTheErrorCopy) {
    TLogs logs(dir_);
    logs.WriteMessageLog("TState->ProcessKey", "5", LogOperation, "1234");
    // The carriage return and the line feed each become a blank, hence the two blanks in the
    // expected text. The value is left out and is written as "none".
    logs.WriteErrorLog("TSender", "Disk full\r\nretry later", LogError);
    const std::string stamp = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d;)";
    EXPECT_TRUE(std::regex_match(Read("Error.log"),
                                 std::regex(stamp + "Mainthread;TSender;error;Disk full  retry later;value;none;\r\n")))
        << Read("Error.log");
    // The pattern covers the whole file, so it also fixes the order: first the message, then the
    // copy of the error.
    EXPECT_TRUE(std::regex_match(Read("Messages.log"),
                                 std::regex(stamp + "Mainthread;TState->ProcessKey;operation;5;value;1234;\r\n" + stamp +
                                            "Mainthread;TSender;error;Disk full  retry later;value;none;\r\n")))
        << Read("Messages.log");
    // A thread text is written as given; kinds beyond 2 write no kind field.
    EXPECT_NE(TLogs::FormatLine("S", "t", 9, "", "Worker;").find(";Worker;S;t;value;none;"), std::string::npos);
}

TEST_F(LogsTest, NoFieldCanBreakTheLine) {
    TLogs logs(dir_);
    // A semicolon is not replaced, so "1;2" stays as typed. The thread text brings its own closing
    // semicolon, as no other is added after it.
    logs.WriteErrorLog("Plug\r\nin", "text\n", LogError, "typed\r\n1;2", "Worker\n;");
    logs.WriteMessageLog("S\n", "t", LogOperation, "v\rw");
    const std::string error = Read("Error.log");
    const std::string messages = Read("Messages.log");
    // One line in Error.log, two in Messages.log (the copy and the message).
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2) << messages;
    // The single carriage return left is the one of the line end.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\r'), 1) << error;
    EXPECT_NE(error.find(";Worker ;Plug  in;error;text ;value;typed  1;2;\r\n"), std::string::npos) << error;
    EXPECT_NE(messages.find(";Mainthread;S ;operation;t;value;v w;\r\n"), std::string::npos) << messages;
}

TEST_F(LogsTest, ConcurrentWritersNeverMixLines) {
    TLogs logs(dir_);
    const int perThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The writer number and the letter go together and the text is 200 characters long, so
            // pieces of two lines in one would be noticed.
            for (int i = 0; i < perThread; ++i)
                logs.WriteErrorLog("T" + std::to_string(t), std::string(200, static_cast<char>('a' + t)), LogError);
        });
    for (auto& th : threads) th.join();
    std::istringstream in(Read("Messages.log"));
    std::string line;
    int count = 0;
    // The back reference asks for 200 equal letters: one captured and 199 repeats. getline removes
    // just the line feed, so the pattern ends in \r.
    const std::regex whole(R"(.*;Mainthread;T(\d);error;([a-d])\2{199};value;none;\r)");
    while (std::getline(in, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    // Catches lost lines, which the pattern alone would miss: 4 times 300 makes 1200.
    EXPECT_EQ(count, 4 * perThread);
}

TEST_F(LogsTest, AnUnwritableLogLosesTheLineQuietly) {
    // A folder where the file should be: it cannot be opened even by root.
    ASSERT_EQ(mkdir((dir_ + "/Error.log").c_str(), 0755), 0);
    TLogs logs(dir_);
    EXPECT_NO_THROW(logs.WriteErrorLog("S", "lost", LogError));
    // When Error.log cannot be opened, the copy in Messages.log is not written either.
    EXPECT_EQ(Read("Messages.log"), "");
    // The folder does not exist; neither the constructor nor the write may raise because of it.
    TLogs nowhere("/nonexistent/folder");
    EXPECT_NO_THROW(nowhere.WriteMessageLog("S", "x", LogRegim));
}
