// The prepaid bill-payment client over our stand-in library, and the press
// service switch.
#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ini/ini.h"
#include "links/paid/gazeto_serv.h"
#include "links/paid/paid_object.h"

namespace fs = std::filesystem;

namespace {

using tillant::testing::TempFolder;

// A file that cannot be opened reads as an empty string, so a missing output fails the comparison
// instead of throwing.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before IniFile opens it. With a named stream still open, the settings could be read while the
// text is still in the buffer.
platform::IniFile Settings(const TempFolder& dir, const std::string& text) {
    std::ofstream(dir / "Tapdesk.ini") << text;
    return platform::IniFile(dir / "Tapdesk.ini");
}

// A program folder holding the given build of the stand-in as libVPClient.so.
void Install(const TempFolder& program, const std::string& built) {
    // Whichever build is asked for lands under the same name, because the tests set only
    // LibraryFolder. copy_file throws when the target exists, so install once per folder.
    fs::copy_file(std::string(TILLANT_BIN_DIR) + "/" + built, program / "libVPClient.so");
}

}  // namespace

TEST(PaidObject, WithoutTheLibraryEveryWrapperAnswersItsNeutralValue) {
    TempFolder program;
    auto ini = Settings(program, "[VornPaid]\nActive=1\nTestBarcode=123\n");
    TPaidObject paid;
    paid.LibraryFolder = program.path();
    paid.LoadConfig(ini);
    EXPECT_FALSE(paid.IsActive());
    EXPECT_EQ(paid.TestBarcode(), "123");
    char code[VPCLIENT_TEXT_SIZE] = "untouched", commission[VPCLIENT_TEXT_SIZE] = "";
    double bill = 10.0, fee = 20.0;
    // The caller can tell a missing library from a library's own answers: RegPayment gives 10
    // here, while the builds in the later tests give 0 and 3. The buffers must stay as the caller
    // left them.
    EXPECT_EQ(paid.RegPayment("1", code, &bill, commission, &fee), 10);
    EXPECT_STREQ(code, "untouched");
    EXPECT_EQ(paid.GetMsg(0, code), 1);
    EXPECT_EQ(paid.PreformToSend(program / "Send"), 1);
    // Answering 1 without a library must also leave the disk alone; not even the target folder
    // appears.
    EXPECT_FALSE(fs::exists(program / "Send"));
}

TEST(PaidObject, ForwardsTheCallsAndHandsTheOutgoingFileToTheSendFolder) {
    TempFolder program, library;
    Install(program, "libVPClient.so");
    // These variables belong to the whole process, so they are removed at the end of the test;
    // otherwise later tests would run with this log and outgoing file.
    setenv("TILLANT_VPCLIENT_LOG", (program / "calls.log").c_str(), 1);
    setenv("TILLANT_VPCLIENT_OUT", library.path().c_str(), 1);
    setenv("TILLANT_VPCLIENT_OUT_NAME", "vp0007.cab", 1);
    std::ofstream(library / "vp0007.cab") << "outgoing";

    auto ini = Settings(program, "[VornPaid]\nExchange=0\n");
    TPaidObject paid;
    paid.LibraryFolder = program.path();
    paid.LoadConfig(ini);
    ASSERT_TRUE(paid.IsActive());
    EXPECT_FALSE(paid.Exchange());
    char code[VPCLIENT_TEXT_SIZE] = "", commission[VPCLIENT_TEXT_SIZE] = "";
    double bill = 10.0, fee = 20.0;
    EXPECT_EQ(paid.RegPayment("4711", code, &bill, commission, &fee), 0);
    EXPECT_STREQ(code, "P-4711");
    // The bill amount goes both ways: 10.0 is passed in and the library's 12.34 replaces it.
    EXPECT_DOUBLE_EQ(bill, 12.34);
    char message[VPCLIENT_TEXT_SIZE] = "";
    paid.GetMsg(0, message);
    // The readable text starts at offset 22 of the message; the characters before it are not
    // compared.
    EXPECT_STREQ(message + 22, "Maksajums pienemts");
    char reference[VPCLIENT_TEXT_SIZE] = "REF", text[VPCLIENT_TEXT_SIZE] = "T1";
    paid.SalePayment(reference, text, 12.34);
    paid.ConfirmSale(reference, text, 12.34);

    EXPECT_EQ(paid.PreformToSend(program / "Send"), 1);
    EXPECT_EQ(Read(program / "Send/paid/vp0007.cab"), "outgoing");
    // Exactly one entry means that nothing besides the outgoing file was put into the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(program / "Send/paid"), fs::directory_iterator()), 1);
    // The log is compared as a whole, so it proves the order of the calls, their arguments and
    // that no call reached the library twice.
    EXPECT_EQ(Read(program / "calls.log"),
              "RegPayment 4711\nGetMsg 0\nSalePayment REF T1 12.34\nConfirmSale REF T1 12.34\nPreformToSend\n");

    // A name the library gives that is no file name copies nothing.
    for (const char* bad : {"..", "", "."}) {
        // The name becomes the last part of a target path, where "..", "." and an empty text would
        // point at a folder. A target folder that is missing or empty passes; a single entry in it
        // fails.
        setenv("TILLANT_VPCLIENT_OUT_NAME", bad, 1);
        paid.PreformToSend(program / "Send2");
        EXPECT_FALSE(fs::exists(program / "Send2/paid") && !fs::is_empty(program / "Send2/paid")) << bad;
    }
    unsetenv("TILLANT_VPCLIENT_LOG");
    unsetenv("TILLANT_VPCLIENT_OUT");
    unsetenv("TILLANT_VPCLIENT_OUT_NAME");
}

// RegPayment alone is enough to make the object active. A function the library lacks falls back by
// itself to the neutral answer, here 1 from GetMsg with the prepared text kept. The section has no
// Active line, so the feature counts as switched on by default.
TEST(PaidObject, ALibraryWithRegPaymentAloneServesBills) {
    TempFolder program;
    Install(program, "libVPClient-RegPayment-only.so");
    auto ini = Settings(program, "[VornPaid]\n");
    TPaidObject paid;
    paid.LibraryFolder = program.path();
    paid.LoadConfig(ini);
    ASSERT_TRUE(paid.IsActive());
    char code[VPCLIENT_TEXT_SIZE] = "", commission[VPCLIENT_TEXT_SIZE] = "";
    double bill = 10.0, fee = 20.0;
    // 3 comes from the library; the answer without one would be 10.
    EXPECT_EQ(paid.RegPayment("95", code, &bill, commission, &fee), 3);
    char message[VPCLIENT_TEXT_SIZE] = "as prepared";
    EXPECT_EQ(paid.GetMsg(3, message), 1);
    EXPECT_STREQ(message, "as prepared");
}

// The library is installed on purpose: only Active=0 can be the reason for the inactive result.
TEST(PaidObject, InactiveLeavesTheLibraryAlone) {
    TempFolder program;
    Install(program, "libVPClient.so");
    auto ini = Settings(program, "[VornPaid]\nActive=0\n");
    TPaidObject paid;
    paid.LibraryFolder = program.path();
    paid.LoadConfig(ini);
    EXPECT_FALSE(paid.IsActive());
}

// An explicit GazetoServiceCode wins over the code derived from a firm line: the second row has
// both and gives 7, while the same firm line alone gives 203. The number in that line must be
// followed by a blank to count. A code of 0 means the service is off.
TEST(GazetoServ, TheServiceCode) {
    const struct {
        const char* firms;
        int code;
    } rows[] = {
        {"", 0},
        {"GazetoServiceCode=7\nFirm1=SIA Prese LV90000000001 Riga\n", 7},
        {"Firm1=SIA Prese LV90000000001 Riga\n", 203},
        {"Firm1=SIA Prese LV90000000001\n", 0},   // no blank after the number
    };
    for (const auto& r : rows) {
        TempFolder dir;
        auto ini = Settings(dir, std::string("[Firms]\n") + r.firms);
        TGazetoServ press;
        press.LoadConfig(ini);
        EXPECT_EQ(press.ServiceCode, r.code) << r.firms;
        EXPECT_EQ(press.IsActive(), r.code != 0);
    }
}
