/*
 * Exercises the bindings that load scales, parser, report and role libraries, using test plug-ins
 * and then the system's own. The fixture keeps the message catalogue and the settings in a
 * temporary folder and removes them after each test. A test typically writes settings, loads a
 * binding from them and calls it, while a probe on the same library sets its error code or reads
 * what it received. The roles binding raises an error when its library cannot be used, whereas the
 * other bindings stay unloaded without one.
 */
#include "base/catalogue/messages.h"
#include "devices/dll_plugins.h"
#include "libs/roleward/rules_cipher.h"
#include "platform/base/exception.h"
#include "platform/dynlib/dynlib.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The catalogue texts in English, the settings file in a temporary folder.
class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/loader-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        // The catalogue file has to exist before the language is selected; its name joins the
        // program name and the language, tillant and ENG.
        std::ofstream(dir / "tillant.ENG") << "192=Illegal DLL version: %s.\n193=DLL not initialized: %s.\n";
        SetCatalogueProgramFile(dir / "tillant");
        SelectLanguageModule("ENG");
    }
    // The catalogue state outlives the fixture, so it is released and its path cleared before the
    // folder goes.
    void TearDown() override {
        UnloadLanguageModule();
        SetCatalogueProgramFile({});
        fs::remove_all(dir);
    }

    platform::IniFile Settings(const std::string& text) {
        std::ofstream(dir / "Tapdesk.ini", std::ios::trunc) << text;
        return platform::IniFile((dir / "Tapdesk.ini").string());
    }

    // The test plug-in's own steering exports, on the same loaded copy.
    struct Probe {
        explicit Probe(const char* name) { lib.Load(name); }
        platform::DynLib lib;
        void SetError(int code) { lib.Function<void (*)(int32_t)>("TestSetError")(code); }
        int Calls() { return lib.Function<int (*)()>("TestCalls")(); }
        // The text is copied into a string here, because the probe may be a temporary whose
        // library handle ends with the expression.
        std::string Init() { return lib.Function<const char* (*)()>("TestInitText")(); }
        std::string LastText() { return lib.Function<const char* (*)()>("TestLastText")(); }
    };

    fs::path dir;
};

// The fixed answer tells "nothing was thrown" apart from an exception with an empty text, which
// one test expects. Exceptions of other types pass through.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Exception& e) {
        return e.what();
    }
    return "<no exception>";
}

template <typename Base>
class Named : public Base {
public:
    explicit Named(std::string name) : name_(std::move(name)) {}
    std::string DllName() const override { return name_; }

private:
    std::string name_;
};

TEST_F(Loader, RolesBindingRefusesAnIncompleteLibrary) {
    auto ini = Settings("[Roles]\ninit=x\n");
    // The last name is a complete library, a control showing that the refusals come from the
    // libraries and not from the setup.
    for (const char* name : {"TestNoMessage", "TestNoOperations", "Missing", "TestRoles.dll"}) {
        SCOPED_TRACE(name);
        Named<TRoles> roles(name);
        if (std::string(name) == "TestRoles.dll") {
            EXPECT_EQ(MessageOf([&] { roles.Load(ini); }), "<no exception>");
            EXPECT_TRUE(roles.IsLoaded());
            continue;
        }
        EXPECT_EQ(MessageOf([&] { roles.Load(ini); }), "Illegal DLL version: " + std::string(name) + ".");
        EXPECT_FALSE(roles.IsLoaded());
        EXPECT_EQ(MessageOf([&] { roles.Validate("a", "b"); }), "DLL not initialized: " + std::string(name) + ".");
    }
}

TEST_F(Loader, OptionalBindingsStayOffSilently) {
    // Four ways to stay off: an incomplete library, an empty name, no PointTicket section at all,
    // and a file that is not there.
    auto ini = Settings(
        "[Scales]\ndll=TestNoMessage.dll\n"
        "[Barcode]\ndll=\ninit=21CCCCC\n"
        "[ExternalReports]\ndll = Missing.dll\n");
    TZirScales scales;
    TBarcodeParser barcode;
    TPointTicketParser ticket;
    TExternalReport report;
    EXPECT_NO_THROW(scales.Load(ini));
    EXPECT_NO_THROW(barcode.Load(ini));
    EXPECT_NO_THROW(ticket.Load(ini));
    EXPECT_NO_THROW(report.Load(ini));
    EXPECT_FALSE(scales.IsLoaded() || barcode.IsLoaded() || ticket.IsLoaded() || report.IsLoaded());
    // Unloaded bindings answer differently: the parsers return null and the export returns without
    // an error, but asking for a weight raises one.
    EXPECT_EQ(barcode.Parse("2112345"), nullptr);
    EXPECT_EQ(ticket.Parse("T1"), nullptr);
    EXPECT_FALSE(ticket.IsBound());
    EXPECT_NO_THROW(report.ExportJournal("/tmp/j.txt"));
    EXPECT_EQ(MessageOf([&] { scales.GetWeight(); }), "DLL not initialized: TestNoMessage.dll.");
}

TEST_F(Loader, InitializeGetsTheInitTextAndItsErrorUnloads) {
    {
        TBarcodeParser barcode;
        barcode.Load(Settings("[Barcode]\ndll=TestDevice.dll\ninit= mask one \n"));
        ASSERT_TRUE(barcode.IsLoaded());
        // Blanks around the init value are gone by the time the library gets it.
        EXPECT_EQ(Probe("TestDevice").Init(), "mask one");
    }
    {
        TBarcodeParser barcode;
        barcode.Load(Settings("[Barcode]\ndll=TestDevice.dll\n"));
        EXPECT_EQ(Probe("TestDevice").Init(), "");
    }
    auto failing = Settings("[Barcode]\ndll=TestDevice.dll\ninit=fail\n[Roles]\ninit=fail\n");
    TBarcodeParser barcode;
    // The probe has its own hold on the library, so the call counter can still be read after the
    // failed load has let go of it.
    Probe probe("TestDevice");
    int calls = probe.Calls();
    EXPECT_NO_THROW(barcode.Load(failing));
    EXPECT_FALSE(barcode.IsLoaded());
    EXPECT_EQ(barcode.Parse("C1"), nullptr);
    EXPECT_EQ(probe.Calls(), calls) << "an unloaded parser is never called";

    Named<TRoles> roles("TestRoles");
    EXPECT_EQ(MessageOf([&] { roles.Load(failing); }), "Init refused.");
    EXPECT_FALSE(roles.IsLoaded());
}

TEST_F(Loader, OperationErrorsRaiseTheLibraryText) {
    auto ini = Settings("[Scales]\ndll=TestDevice.dll\n[ExternalReports]\ndll=TestDevice\n");
    TZirScales scales;
    scales.Load(ini);
    Probe probe("TestDevice");
    EXPECT_EQ(scales.GetWeight(), "0.750");
    probe.SetError(4);
    EXPECT_EQ(MessageOf([&] { scales.GetWeight(); }), "Scale busy.");
    probe.SetError(9);   // a code the library has no text for
    // An exception is still raised, only with an empty text; without one MessageOf would give its
    // fixed answer.
    EXPECT_EQ(MessageOf([&] { scales.GetWeight(); }), "");
    EXPECT_TRUE(scales.IsLoaded());

    TExternalReport report;
    report.Load(ini);
    // The error code stays set in the library until it is changed, so it is cleared for the export
    // to succeed.
    probe.SetError(0);
    report.ExportJournal("/var/tmp/Journal.txt");
    EXPECT_EQ(probe.LastText(), "/var/tmp/Journal.txt");
    probe.SetError(4);
    EXPECT_EQ(MessageOf([&] { report.ExportJournal("x"); }), "Scale busy.");
}

TEST_F(Loader, RolesBindingAnswersAndCopies) {
    Named<TRoles> roles("TestRoles");
    roles.Load(Settings(""));
    Probe probe("TestRoles");
    EXPECT_TRUE(roles.Validate("allowed", "A.B"));
    EXPECT_EQ(probe.LastText(), "A.B");
    EXPECT_FALSE(roles.Validate("other", "A"));
    // Blanks inside a returned value are kept, unlike those around the init text.
    EXPECT_EQ(roles.Value("x", "A"), "  Value  ");
    EXPECT_EQ(roles.Value("null", "A"), "");
    probe.SetError(4);
    EXPECT_EQ(MessageOf([&] { roles.Validate("allowed", "A"); }), "Scale busy.");
    roles.Unload();
    EXPECT_EQ(MessageOf([&] { roles.Value("x", "A"); }), "DLL not initialized: TestRoles.");
}

TEST_F(Loader, BarcodeResultIsReadOnlyWhenFlagged) {
    TBarcodeParser barcode;
    barcode.Load(Settings("[Barcode]\ndll=TestDevice.dll\n"));
    const BarcodeParseResult* r = barcode.Parse("C123");
    ASSERT_NE(r, nullptr);
    // The flags tell which fields may be read: "C123" fills code and number, "B4750" below fills
    // barcode alone.
    EXPECT_EQ(r->flags, BARCODE_CODE_SET | BARCODE_NUMBER_SET);
    EXPECT_STREQ(r->code, "123");
    EXPECT_FLOAT_EQ(r->number, 0.5f);
    r = barcode.Parse("B4750");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags, BARCODE_BARCODE_SET);
    EXPECT_STREQ(r->barcode, "4750");
    // The plug-in leaves the flags alone: they were cleared before the call.
    EXPECT_EQ(barcode.Parse("zzz"), nullptr);
}

TEST_F(Loader, PointTicketBufferIsKeptBetweenCalls) {
    TPointTicketParser ticket;
    ticket.Load(Settings("[PointTicket]\ndll=TestTicket.dll\n"));
    ASSERT_TRUE(ticket.IsBound());
    const PointTicketRecord* r = ticket.Parse("T42");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->ticket, "42");
    EXPECT_EQ(r->payMode, 2);
    EXPECT_FLOAT_EQ(r->amount, 5.5f);
    // The record is not cleared before a call, so a plug-in that succeeds without writing leaves
    // the data of "T42" in place, at the same address.
    EXPECT_EQ(ticket.Parse("keep"), r) << "an untouched buffer answers the previous ticket";
    EXPECT_EQ(ticket.Parse("no"), nullptr);
}

TEST_F(Loader, SecondLoadKeepsTheLibraryButReadsTheName) {
    TZirScales scales;
    scales.Load(Settings("[Scales]\ndll=TestDevice.dll\n"));
    ASSERT_TRUE(scales.IsLoaded());
    // A loaded binding does not switch libraries: the name now reads Other.dll, yet the weight
    // still comes from TestDevice.
    scales.Load(Settings("[Scales]\ndll=Other.dll\n"));
    EXPECT_TRUE(scales.IsLoaded());
    EXPECT_EQ(scales.DllName(), "Other.dll");
    EXPECT_EQ(scales.GetWeight(), "0.750");
    scales.Unload();
    EXPECT_FALSE(scales.IsLoaded());
}

// The system's own plug-ins behind their bindings.
TEST_F(Loader, OurPluginsWorkBehindTheBindings) {
    std::ifstream in(fs::path(TILLANT_SOURCE_DIR) / "tests/fixtures/roleward/rules.xml", std::ios::binary);
    std::stringstream xml;
    xml << in.rdbuf();
    std::ofstream(dir / "Rules.dat", std::ios::binary)
        << roleward::EncryptRules("mintVob27q", platform::Utf8ToCp1257(xml.str()));
    auto ini = Settings("[Roles]\ninit=" + (dir / "Rules.dat").string() +
                        "\n[Barcode]\ndll=Maskscan.dll\ninit=21CCCCCKKDDD-\n"
                        "[Scales]\ndll=Weighlink.dll\ninit=1,0\n");
    // A value inherited from the environment must not influence how the rules are read.
    unsetenv("TILLANT_RULES_PASSPHRASE");
    TRoles roles;
    roles.Load(ini);
    EXPECT_TRUE(roles.Validate("Discount", "A.B"));
    EXPECT_FALSE(roles.Validate("Discount", "A"));
    EXPECT_EQ(roles.Value("Greeting", "A"), "ABC");
    // An unknown role is an error, while a known role without the right, such as A above, just
    // gives false.
    EXPECT_EQ(MessageOf([&] { roles.Validate("Discount", "A.C"); }), "Role A.C not found.");

    TBarcodeParser barcode;
    barcode.Load(ini);
    // The mask 21CCCCCKKDDD- is laid over the digits: 21 matches, CCCCC takes 12345, KK takes 01
    // and DDD takes 250, giving 1.250; the final 3 falls under the dash. "9912345" fails as it
    // does not start with 21.
    const BarcodeParseResult* r = barcode.Parse("2112345012503");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags, 9);
    EXPECT_STREQ(r->code, "12345");
    EXPECT_FLOAT_EQ(r->number, 1.25f);
    EXPECT_EQ(barcode.Parse("9912345"), nullptr);

    TBarcodeParser prefix;
    prefix.Load(Settings("[Barcode]\ndll=Prefixscan.dll\n"));
    r = prefix.Parse("AB4750");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->barcode, "4750");
    EXPECT_EQ(prefix.Parse("4750"), nullptr);

    TZirScales scales;
    // The settings file has been replaced since, but this object still holds the values it read
    // earlier, including the Scales section.
    scales.Load(ini);
    ASSERT_TRUE(scales.IsLoaded());
    // Loading succeeds without a working scale; the failure shows up when a weight is requested.
    EXPECT_EQ(MessageOf([&] { scales.GetWeight(); }), "Device error.");
}

}  // namespace
