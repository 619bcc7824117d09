// The shared library as the program binds it: loaded by name, the ten
// exports found by name, the log in the folder current at load time.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include "portpack.h"
#include "tests/libs/portpack/portpack_test_util.h"
#include "tests/support/framed_peer.h"
#include "tests/support/pty_harness.h"

using namespace portpack_test;
using tillant::testing::Bytes;
using tillant::testing::FramedPeer;
using tillant::testing::PtyHarness;

namespace {

// The types come from portpack.h through decltype, so a changed signature there changes the
// pointer here too. decltype does not evaluate its operand, so these lines need no link to the
// library.
struct Exports {
    decltype(&::Add) add;
    decltype(&::Close) close;
    decltype(&::Send) send;
    decltype(&::Rec) rec;
    decltype(&::SendState) sendState;
    decltype(&::SetRts) setRts;
    decltype(&::GetCts) getCts;
    decltype(&::EnableLog) enableLog;
    decltype(&::SetMode) setMode;
    decltype(&::SetCallbacks) setCallbacks;
};

// Gives the address through f and returns void, since ASSERT_NE expands to a plain return.
template <class F>
void Bind(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    ASSERT_NE(f, nullptr) << name;
}

}  // namespace

TEST(PortpackExports, LoadedLibraryFramesAndAcknowledges)
{
    TempDir dir;
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    // RTLD_NOW resolves the library's function references at load, so a missing one fails here and
    // not at a first call.
    void* lib = dlopen((std::string(TILLANT_BIN_DIR) + "/libportpack.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    // Goes back before lib is checked, so a failed load does not leave later tests in the
    // temporary folder.
    ASSERT_EQ(chdir(before), 0);
    ASSERT_NE(lib, nullptr) << dlerror();

    Exports x{};
    Bind(lib, "Add", x.add);
    Bind(lib, "Close", x.close);
    Bind(lib, "Send", x.send);
    Bind(lib, "Rec", x.rec);
    Bind(lib, "SendState", x.sendState);
    Bind(lib, "SetRts", x.setRts);
    Bind(lib, "GetCts", x.getCts);
    Bind(lib, "EnableLog", x.enableLog);
    Bind(lib, "SetMode", x.setMode);
    Bind(lib, "SetCallbacks", x.setCallbacks);
    EXPECT_EQ(dlsym(lib, "_ZN8portpack6Driver3AddEiii"), nullptr);   // nothing else leaves the library

    PtyHarness pty;
    FramedPeer peer(pty, true);
    peer.SetAnswerer([](const FramedPeer::Packet&) { return Bytes{0x42}; });
    CallbackLog calls;
    x.setCallbacks(&CallbackLog::OnSent, &CallbackLog::OnReceived, &calls);
    x.enableLog(1);
    {
        auto env = pty.MapCom(5);
        // The port is added with 5, but send, rec, sendState and the callbacks know it as 1.
        ASSERT_EQ(x.add(5, 12, 0), PORTPACK_OK);
    }
    const char abc[] = "ABC";
    ASSERT_EQ(x.send(1, abc, 3, 1), PORTPACK_OK);
    ASSERT_TRUE(Eventually([&] { return !calls.Received().empty(); }));
    EXPECT_EQ(calls.Received(), std::vector<int>{1});
    char buf[16];
    int len = 0;
    EXPECT_EQ(x.rec(buf, sizeof buf, &len, 0), 1);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(buf[0], 0x42);
    // Polled, since the state may turn to 1 a little after the answer was reported.
    EXPECT_TRUE(Eventually([&] { return x.sendState(1) == 1; }));
    EXPECT_EQ(peer.Packets().size(), 1u);
    x.close();
    EXPECT_EQ(x.sendState(1), PORTPACK_NO_PORT);

    // This folder was current while the library loaded, so the log must be the one file in it; a
    // log written elsewhere would leave the list empty.
    auto files = std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir.Path()), {});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().ends_with("_Portpack.log"));
    EXPECT_NE(ReadFile(files[0].string()).find("Close portpack #0\r\n"), std::string::npos);
}
