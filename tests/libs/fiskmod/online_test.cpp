// "ONLINE_" requests through the online-server stand-in and its variants
// that lack one export each.
#include <dlfcn.h>
#include <stdlib.h>

#include "tests/libs/fiskmod/fixture.h"

namespace fiskmod::test {
namespace {

class FiskmodOnline : public EngineTest {
protected:
    static std::string Library(const std::string& file) { return std::string(TILLANT_BIN_DIR) + "/" + file; }

    void Bind(const std::string& file)
    {
        engine.LoadOnlineServer(Library(file));
        // RTLD_NOLOAD returns a handle only if the library is already in the process, so a null
        // here means that the engine did not load it.
        void* handle = dlopen(Library(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        calls_ = reinterpret_cast<const char* (*)()>(dlsym(handle, "QuorlibStandInCalls"));
        reinterpret_cast<void (*)()>(dlsym(handle, "QuorlibStandInReset"))();
        // The function pointer in calls_ stays valid only as long as the engine holds the library,
        // so it must be fetched again after another one is bound.
        dlclose(handle);   // the engine keeps its own reference
    }

    std::string Calls() const { return calls_(); }

    // Runs a request into a buffer that starts out holding "untouched".
    Result RunOnline(const std::string& request, int size = 64)
    {
        // The marker needs ten bytes with its zero; the eight extra bytes leave room for it even
        // when the stated size is as small as 2.
        std::string buffer(static_cast<std::size_t>(size) + 8, '\0');
        std::strcpy(buffer.data(), "untouched");
        int status = engine.RunCmd(request.c_str(), buffer.data(), size, 1);
        return {status, std::string(buffer.c_str())};
    }

    const char* (*calls_)() = nullptr;
};

// The text after the first comma goes to the export: ServerAskInfo gets it split at the next comma
// only, so card,12,34 arrives as card and 12,34. ServerInfoReady takes 2x as 0, unlike the module
// commands, which keep leading digits. A name longer than an export's matches nothing, and its 201
// leaves the response alone even with echo on.
TEST_F(FiskmodOnline, RequestsReachTheirExports)
{
    Bind("libquorlib.so");
    struct Row {
        const char* request;
        int status;
        const char* response;
        const char* call;
    } rows[] = {
        {"ONLINE_SERVER_ASK_INFO,card,12,34", 0, "1", "ServerAskInfo(card|12,34)\n"},
        {"ONLINE_SERVER_ASK,x", 0, "2", "ServerAskInfo(x|)\n"},   // a leading part selects a name
        {"ONLINE_SERVER_ASK_INFO", 0, "3", "ServerAskInfo(|)\n"},
        {"ONLINE_SERVER_INFO_READY,2", 0, "1", "ServerInfoReady(2)\n"},
        {"ONLINE_SERVER_INFO_READY,2x", 0, "0", "ServerInfoReady(0)\n"},
        {"ONLINE_SERVER_SEND_INFO,a,b", 0, "untouched", "ServerSendInfo(a,b)\n"},
        {"ONLINE_SERVER_SEND_DATA", 0, "untouched", "ServerSendData()\n"},
        {"ONLINE_SERVER_ABORT", 0, "untouched", "ServerAbort()\n"},
        {"ONLINE_", 0, "untouched", "ServerSendData()\n"},   // the last name is tried first
        {"ONLINE_SERVER_ABORTED", 201, "untouched", ""},
        {"ONLINE_server_abort", 201, "untouched", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        // The record grows over all rows, so the part added after this point is what the row
        // itself called.
        std::string before = Calls();
        Result r = RunOnline(row.request);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.text, row.response);
        EXPECT_EQ(Calls().substr(before.size()), row.call);
    }
    EXPECT_TRUE(module.received.empty());
    EXPECT_EQ(ErrorFile(), "");

    // Letter case counts: this one is a module command, and an unknown one.
    Result r = RunOnline("online_server_abort");
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.text, "online_server_abort,ERR,201,UNKNOWN COMMAND");
}

TEST_F(FiskmodOnline, MissingExportAnswers914AndAnEmptyResponse)
{
    struct Row {
        const char* exportName;
        const char* request;
    } rows[] = {
        {"ServerAskInfo", "ONLINE_SERVER_ASK_INFO,a"},
        {"ServerInfoReady", "ONLINE_SERVER_INFO_READY,1"},
        {"ServerAbort", "ONLINE_SERVER_ABORT"},
        {"ServerSendInfo", "ONLINE_SERVER_SEND_INFO,a"},
        {"ServerSendData", "ONLINE_SERVER_SEND_DATA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.exportName);
        // Each pass binds a different library in place of the one before, so every row sees
        // exactly one export missing.
        Bind(std::string("libquorlib-without-") + row.exportName + ".so");
        Result r = RunOnline(row.request);
        EXPECT_EQ(r.status, 914);
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(Calls(), "");
        // The other exports are still bound.
        const char* other = row.exportName == std::string("ServerAbort") ? "ONLINE_SERVER_SEND_DATA" : "ONLINE_SERVER_ABORT";
        // ServerAbort serves as the export that is still there, except in the row that lacks it,
        // where ServerSendData takes its place.
        EXPECT_EQ(RunOnline(other).status, 0);
    }

    // The library bound last still had four of the five exports. That all five requests now answer
    // 914 shows that a failed load also drops the earlier binding.
    engine.LoadOnlineServer(Library("libquorlib-not-there.so"));
    for (const Row& row : rows) {
        Result r = RunOnline(row.request);
        EXPECT_EQ(r.status, 914);
        EXPECT_EQ(r.text, "");
    }
}

TEST_F(FiskmodOnline, ResultIsCutToTheResponseAndAlwaysEnds)
{
    Bind("libquorlib.so");
    setenv("TILLANT_QUORLIB_FAIL", "1", 1);
    std::string buffer = "abcdef";
    EXPECT_EQ(engine.RunCmd("ONLINE_SERVER_ASK_INFO,a", buffer.data(), 2, 0), 0);
    // Compared with an explicit length of 6, because the expected bytes contain zeros. One
    // character and the closing zero fit, and the bytes from c on are kept.
    EXPECT_EQ(buffer, std::string("-\0cdef", 6));
    EXPECT_EQ(engine.RunCmd("ONLINE_SERVER_ASK_INFO,a", buffer.data(), 5, 0), 0);
    // Size 5 takes the two characters and three zeros. The old d and e are overwritten, and f, the
    // first byte past the size, survives.
    EXPECT_EQ(buffer, std::string("-1\0\0\0f", 6));   // the rest zero-filled
    // The environment belongs to the whole process, so a setting left behind would reach tests
    // that run later in it.
    unsetenv("TILLANT_QUORLIB_FAIL");
}

TEST_F(FiskmodOnline, OnlineLogRecordsEachRequest)
{
    Bind("libquorlib.so");
    RunOnline("ONLINE_SERVER_ASK_INFO,a");
    RunOnline("ONLINE_SERVER_FOO");
    // The engine writes the log into the current folder, which the fixture has set to its
    // temporary one.
    std::string log = ReadText(folder.Path() + "/VornFis.log");
    std::regex lines(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d: Start OnLine cmd: ONLINE_SERVER_ASK_INFO,a\n)"
                     R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d: Cmd done, status 0, buf "1"\n)"
                     R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d: Start OnLine cmd: ONLINE_SERVER_FOO\n)"
                     R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d: Cmd done, status 201, buf "untouched"\n)");
    // The whole file must match, so loading the library may not add a line of its own. A request
    // that matches no export is logged as well, with the response the caller's buffer already
    // held.
    EXPECT_TRUE(std::regex_match(log, lines)) << log;
}

}  // namespace
}  // namespace fiskmod::test
