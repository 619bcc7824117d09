/*
 * Drives TPayCard through reservation, commit, refusal, time-out and loading, against a test
 * library whose answers are chosen by TILLANT_CVP_* environment variables. The fixture writes a
 * message catalogue and a settings file into a temporary folder, then opens the library through
 * its own handle, probe, to reset it and read its journal of calls. A test sets the answer mode,
 * calls the card, and checks the returned text or exception message, the journal and the number of
 * pending requests. Variables, catalogue and library state belong to the whole process, so they
 * are put back after each test.
 */
#include "devices/paycard/pay_card.h"
#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/dynlib/dynlib.h"
#include "platform/paths/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A newline at the very end adds no empty entry, and empty text gives an empty list, so back() on
// the result needs at least one recorded call.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Turns a missing exception into a marker text, so that it shows up as a plain mismatch. Other
// exception types are not caught here and fail the test by themselves.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// 25 letters, five more than the record's second code takes: what is kept ends at T.
const std::string Barcode25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";

class PayCard : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/paycard-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        // In entry 174 the file holds a backslash and an n, while the tests expect a real line
        // break in the finished message.
        std::ofstream(dir / "tillant.ENG") << "170=Illegal .dll for prepay cards processing.\n"
                                              "171=Error initialize software for prepay card processing.\n"
                                              "172=Prepay cards service unavailable.\n"
                                              "173=Timeout while serve prepay card.\n"
                                              "174=Error prepay card service %d:\\n\"%s\"\n"
                                              "175=Invalid operation with prepay card.\n";
        SetCatalogueProgramFile(dir / "tillant");
        SelectLanguageModule("ENG");
        // The first test expects InicializeCVP(5,abc,srv,30000,32,1), so the 33 and the 7 written
        // here do not reach the library unchanged.
        std::ofstream(dir / "paycard.ini") << "[PayCard]\nTerminalId=5\nString=abc\nserver=srv\nPrinterWidth=33\nLog=7\n";
        for (const char* name : {"TILLANT_CVP_ANSWER", "TILLANT_CVP_INIT", "TILLANT_CVP_AMOUNT"}) unsetenv(name);
        // The journal read through this handle must be the one TPayCard's calls fill, so both have
        // to reach the same loaded module.
        ASSERT_TRUE(probe.Load("CVPModule"));
        Reset();
    }
    void TearDown() override {
        Reset();   // drops a request the stand-in still holds
        // The environment outlives the test; a mode left set would steer the next one.
        for (const char* name : {"TILLANT_CVP_ANSWER", "TILLANT_CVP_INIT", "TILLANT_CVP_AMOUNT"}) unsetenv(name);
        UnloadLanguageModule();
        SetCatalogueProgramFile({});
        fs::remove_all(dir);
    }

    void Reset() { probe.Function<void (*)()>("CvpStandInReset")(); }
    std::vector<std::string> Calls() { return Lines(probe.Function<const char* (*)()>("CvpStandInCalls")()); }
    std::string Settings() const { return (dir / "paycard.ini").string(); }

    fs::path dir;
    platform::DynLib probe;
};

TEST_F(PayCard, ReservationAndCommitEndByTheLibrarysCallback) {
    for (const char* answer : {"thread", "inline"}) {
        SCOPED_TRACE(answer);
        setenv("TILLANT_CVP_ANSWER", answer, 1);
        // Empties the journal, so the second pass is compared with its own calls only.
        Reset();
        TPayCard card;
        card.LoadConfig(Settings());
        ASSERT_TRUE(card.IsLoaded());
        auto request = card.MakeReservation("CASHIER-0042", Barcode25);
        ASSERT_NE(request, nullptr);
        // The length is given because the text fills all ten places: CASHIER-0042 has twelve
        // characters and loses its last two.
        EXPECT_EQ(std::string(request->Record().firstCode, 10), "CASHIER-00");
        EXPECT_EQ(std::string(request->Record().secondCode, 20), Barcode25.substr(0, 20));
        // A finished reservation holds no reply buffer; the commit supplies one, which the journal
        // shows as "reply".
        EXPECT_EQ(request->Record().reply, nullptr);
        EXPECT_EQ(TPayCard::GetRequestText(*request), "5.00");
        EXPECT_EQ(card.CommitReservation(*request), "PREPAID CARD\n" + Barcode25.substr(0, 20) + "\nAMOUNT 5.00");
        EXPECT_EQ(card.PendingRequests(), 0);
        const std::string mode(answer);
        // In both modes the result is asked for only after the "completed" callback, once for the
        // reservation and once for the commit.
        EXPECT_EQ(Calls(), (std::vector<std::string>{
                               "InicializeCVP(5,abc,srv,30000,32,1)",
                               "MakeReservation(CASHIER-00," + Barcode25.substr(0, 20) + ") " + mode,
                               "completed " + Barcode25.substr(0, 20) + " " + mode,
                               "GetProcessResult -> 0",
                               "CommitReservation(CASHIER-00," + Barcode25.substr(0, 20) + ",reply) " + mode,
                               "completed " + Barcode25.substr(0, 20) + " " + mode,
                               "GetProcessResult -> 0",
                           }));
    }
}

TEST_F(PayCard, RefusalsCarryTheLibrarysCodeAndText) {
    TPayCard card;
    card.LoadConfig(Settings());
    // Set after LoadConfig: the mode is looked up when a request is made, not when the library is
    // initialised.
    setenv("TILLANT_CVP_ANSWER", "refuse", 1);
    EXPECT_EQ(MessageOf([&] { card.MakeReservation("1", "2"); }), "Error prepay card service 7:\n\"Service busy\"");
    EXPECT_EQ(Calls().back(), "MakeReservation(1,2) refuse");   // no wait, no result asked
    setenv("TILLANT_CVP_ANSWER", "fail", 1);
    EXPECT_EQ(MessageOf([&] { card.MakeReservation("1", "2"); }), "Error prepay card service 12:\n\"Card blocked\"");
    // Neither a refused call nor one that failed leaves a record behind.
    EXPECT_EQ(card.PendingRequests(), 0);
    EXPECT_EQ(MessageOf([] { TPayCard::InvalidOperation(); }), "Invalid operation with prepay card.");
}

TEST_F(PayCard, ALibraryThatNeverAnswersIsCancelledAndItsRecordKept) {
    TPayCard card;
    card.LoadConfig(Settings());
    // Made while the library still answers, so that the commit below has a real reservation to
    // work on.
    auto request = card.MakeReservation("1", "CARD");
    card.SetWaitLimitMs(1);   // nothing will come: the limit only decides how soon we give up
    setenv("TILLANT_CVP_ANSWER", "never", 1);
    EXPECT_EQ(MessageOf([&] { card.MakeReservation("1", "2"); }), "Timeout while serve prepay card.");
    EXPECT_EQ(MessageOf([&] { card.CommitReservation(*request); }), "Timeout while serve prepay card.");
    // One for the reservation and one for the commit: giving up throws, yet each record stays
    // counted until its callback comes.
    EXPECT_EQ(card.PendingRequests(), 2);
    int cancels = 0;
    for (const std::string& call : Calls()) cancels += call == "CancelCurCmd";
    EXPECT_EQ(cancels, 2);
}

// Under AddressSanitizer: a callback that comes after the wait gave up writes
// into a record and reply buffer that are still ours, and does not end the
// wait of the request after it.
TEST_F(PayCard, ALateCallbackNeitherTouchesFreedMemoryNorEndsTheNextWait) {
    TPayCard card;
    card.LoadConfig(Settings());
    auto reserved = card.MakeReservation("1", "FIRST");
    card.SetWaitLimitMs(20);

    setenv("TILLANT_CVP_ANSWER", "late", 1);
    EXPECT_EQ(MessageOf([&] { card.CommitReservation(*reserved); }), "Timeout while serve prepay card.");
    EXPECT_EQ(MessageOf([&] { card.MakeReservation("1", "SECOND"); }), "Timeout while serve prepay card.");
    EXPECT_EQ(card.PendingRequests(), 1);   // the commit's callback came with the second request

    // The next request is never answered; the second's late callback arrives
    // (from a library thread) just as it starts, and must not end its wait.
    setenv("TILLANT_CVP_ANSWER", "never", 1);
    EXPECT_EQ(MessageOf([&] { card.MakeReservation("1", "THIRD"); }), "Timeout while serve prepay card.");
    const auto calls = Calls();
    // Three entries are enough to show the order: SECOND's callback comes first, and the cancel
    // proves that THIRD still waited until its own limit.
    std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"completed SECOND late", "MakeReservation(1,THIRD) never", "CancelCurCmd"}));
    // THIRD was added and SECOND released by its callback, so the count stays at 1.
    EXPECT_EQ(card.PendingRequests(), 1);

    setenv("TILLANT_CVP_ANSWER", "thread", 1);
    // The answer now comes from another thread, which 20 ms might not be enough for on a busy
    // machine.
    card.SetWaitLimitMs(TPayCard::DefaultWaitLimitMs);
    auto fourth = card.MakeReservation("1", "FOURTH");
    EXPECT_EQ(TPayCard::GetRequestText(*fourth), "5.00");
}

TEST_F(PayCard, LoadFailures) {
    {
        TPayCard card("Missing");
        card.LoadConfig(Settings());   // no module: prepaid cards are off, silently
        EXPECT_FALSE(card.IsLoaded());
        EXPECT_EQ(MessageOf([&] { card.MakeReservation("1", "2"); }), "Prepay cards service unavailable.");
    }
    {
        // Proves that the module exists. If it were absent, LoadConfig would return silently, as
        // in the case above, and the missing function would not be tested.
        ASSERT_FALSE(platform::FindLibrary("CVPModule-without-CancelCurCmd", platform::ProgramFolder()).empty());
        TPayCard card("CVPModule-without-CancelCurCmd");
        EXPECT_EQ(MessageOf([&] { card.LoadConfig(Settings()); }), "Illegal .dll for prepay cards processing.");
        EXPECT_FALSE(card.IsLoaded());
    }
    {
        setenv("TILLANT_CVP_INIT", "0", 1);
        TPayCard card;
        EXPECT_EQ(MessageOf([&] { card.LoadConfig(Settings()); }),
                  "Error initialize software for prepay card processing.");
        EXPECT_FALSE(card.IsLoaded());
    }
}

}  // namespace
