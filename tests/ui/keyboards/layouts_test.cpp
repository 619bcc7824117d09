/*
 * Checks the built-in key layouts and the rules that set a key's code, caption, enabled and hidden
 * flags, all without a window. The layout tests have TRegimLayouts build layouts from a
 * FakeKeyState and compare them with golden text files, or by name, position and picture. The
 * key-state tests send one key at a time through KeyStateUpdate or KeyRoleCheck. The fake's fields
 * are read while a layout or key is being made, so a test sets them before that call, and a change
 * counts from the next one.
 */
#include "ui/keyboards/builtin_layouts.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "tests/ui/keyboards/fake_key_state.h"

namespace {

class TempDir {
public:
    TempDir() {
        // An array, not a pointer to a literal, because mkdtemp writes the final name into it.
        char tmpl[] = "/tmp/tillant_layouts_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& Path() const { return path_; }
    // Creates the folders on the way first: an ofstream makes a file but no directory.
    void Touch(const std::string& relative) const {
        const std::string file = platform::JoinPath(path_, relative);
        platform::ForceDirectories(platform::ExtractFileDir(file));
        std::ofstream(file) << "BM";
    }

private:
    std::string path_;
};

// A colour of 0 prints as "-" and not as rgb(0,0,0). System colours print the number in their low
// byte, so a low byte of 15 gives "sys15" and the dump does not depend on the desktop's real
// colours.
std::string ColourText(TColor c) {
    if (c == 0) return "-";
    if (IsSystemColor(c)) return "sys" + std::to_string(c & 0xFF);
    char buf[32];
    std::snprintf(buf, sizeof buf, "rgb(%d,%d,%d)", RedOf(c), GreenOf(c), BlueOf(c));
    return buf;
}

// One line per key: command, caption, cell, size, colour, picture, font, flags.
std::string Dump(const TFuncLayout& l, const std::string& folder) {
    // The first line holds the name, grid and font size, and the lines after it only keys. The
    // shared-layout test cuts at the first newline to compare the keys alone.
    std::ostringstream out;
    out << "  \"" << l.name << "\" " << l.columns << "x" << l.rows << " font " << l.fontSize << "\n";
    for (const tagFuncButtonData& k : l.keys) {
        std::string picture = k.picture;
        // rfind with position 0 is a test for a prefix. The temporary folder has another name on
        // every run, so it is cut off to keep the dump comparable with the golden file.
        if (picture.rfind(folder + "/", 0) == 0) picture = picture.substr(folder.size() + 1);
        out << "    " << k.code << " \"" << platform::Cp1257ToUtf8(k.caption) << "\" " << k.x << "," << k.y << " "
            << k.w << "x" << k.h << " " << ColourText(k.colour) << " " << picture;
        // Font, disabled and hidden are written only where they are set, so an ordinary key's line
        // ends with its picture.
        if (k.fontSize) out << " font " << k.fontSize;
        if (!k.enabled) out << " disabled";
        if (k.hidden) out << " hidden";
        out << "\n";
    }
    return out.str();
}

// A file that cannot be opened reads as empty text, so a missing golden file shows up as a
// difference and not as an error of its own.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pointer leads into the layout's own keys and is valid only while that layout lives
// unchanged. For a repeated code it gives the first key, for an absent one null.
const tagFuncButtonData* KeyOf(const TFuncLayout& l, int code) {
    for (auto& k : l.keys)
        if (k.code == code) return &k;
    return nullptr;
}

}  // namespace

// Every regim's layout for each shop kind, on a desk with every key picture
// and three currencies; the fuel station has its pumps.
TEST(BuiltInLayouts, GoldenDumpForEachShopKind) {
    TempDir start;
    // Every picture file exists, so the dump shows which picture each key asks for; without the
    // files they would all read "0".
    for (const std::string& p : BuiltInPicturePaths()) start.Touch(p);
    const char* kinds[] = {"standard", "fuel", "tavrin", "qzn", "oskel"};
    for (int kind = 0; kind < 5; ++kind) {
        FakeKeyState state;
        // The profile number is also the index into kinds, so the order of those names decides
        // which golden file is compared.
        state.profile = TProfileLayouts(kind, false);
        state.fuelSubsystem = kind == 1;
        state.startFolder = start.Path();
        TRegimLayouts layouts(state);
        std::string dump;
        // Every number is tried and those without a layout are skipped, so a regim that gains or
        // loses its layout changes the dump too.
        for (int regim = 0; regim < 256; ++regim) {
            auto l = layouts.CreateRegimLayout(regim);
            if (!l) continue;
            dump += "regim " + std::to_string(regim) + "\n" + Dump(*l, start.Path());
        }
        const std::string golden =
            std::string(TILLANT_SOURCE_DIR) + "/tests/fixtures/keyboards/layouts_" + kinds[kind] + ".txt";
        // The actual dump goes to /tmp, where it can be compared with the golden file. ADD_FAILURE
        // does not end the test, so the remaining shop kinds are still checked.
        if (dump != ReadFile(golden)) {
            const std::string actual = std::string("/tmp/layouts_") + kinds[kind] + ".actual.txt";
            std::ofstream(actual) << dump;
            ADD_FAILURE() << kinds[kind] << ": the layouts differ from " << golden << "; written to " << actual;
        }
    }
}

TEST(BuiltInLayouts, RegimsWithoutLayoutsAndSharedLayouts) {
    FakeKeyState state;
    TRegimLayouts layouts(state);
    for (int regim : {0, 8, 9, 10, 15, 34, 40, 41, 62, 70, 73, 75, 77, 255})
        EXPECT_EQ(layouts.CreateRegimLayout(regim), nullptr) << regim;
    // Two layouts belong to ids the regim table does not name.
    EXPECT_EQ(layouts.RegimLayoutName(35), "");
    // An empty name does not mean that there is no layout, so callers cannot use the name to find
    // out.
    ASSERT_NE(layouts.CreateRegimLayout(35), nullptr);
    EXPECT_EQ(layouts.CreateRegimLayout(35)->rows, 40);
    EXPECT_EQ(layouts.CreateRegimLayout(44)->name, "");
    // The fiscal-report keys serve four regims under three names.
    const auto r16 = layouts.CreateRegimLayout(16), r17 = layouts.CreateRegimLayout(17),
               r65 = layouts.CreateRegimLayout(65), r66 = layouts.CreateRegimLayout(66);
    EXPECT_EQ(r16->name, "FiscalReports");
    EXPECT_EQ(r17->name, "FiscalReports");
    EXPECT_EQ(r65->name, "FiscalReportTankShort");
    EXPECT_EQ(r66->name, "FiscalReportTankFull");
    // Cutting both dumps at the first newline leaves out the header with the differing names; the
    // key lines must be identical.
    EXPECT_EQ(Dump(*r65, "").substr(Dump(*r65, "").find('\n')), Dump(*r16, "").substr(Dump(*r16, "").find('\n')));
    EXPECT_EQ(layouts.RegimLayoutName(26), "AskSman");
    EXPECT_EQ(layouts.RegimLayoutName(61), "DigitSmall");
}

TEST(BuiltInLayouts, ProfileVariants) {
    struct Case {
        int profile;
        bool pays8;
        int regim;
        const char* layout;
    };
    // The pays8 flag turns PayInfo into PayInfo8 for profiles 0 and 3. Profile 4 gets PayInfo8
    // even without it, and profiles 1 and 2 keep their own layouts with it set. Profile 7 is no
    // known kind and gets the standard StartCheck.
    const Case cases[] = {
        {0, false, 6, "PayInfo"},      {0, true, 6, "PayInfo8"},      {3, true, 6, "PayInfo8"},
        {4, false, 6, "PayInfo8"},     {2, true, 6, "PayInfoTavrin"}, {1, true, 6, "PayInfoFuel"},
        {3, false, 4, "StartCheck"},   {2, false, 5, "Step"},         {2, false, 7, "Pay"},
        {4, false, 7, "PayOskel"},     {1, false, 11, "ReportsFuel"}, {4, false, 19, "SpecReports"},
        {1, false, 23, "SelectCodeFuel"}, {2, false, 23, "SelectCode"}, {4, false, 27, "SelectCustomerOskel"},
        {1, false, 27, "SelectCustomer"}, {7, false, 4, "StartCheck"},
    };
    for (const Case& c : cases) {
        const auto id = LayoutOfRegim(c.regim, TProfileLayouts(c.profile, c.pays8));
        // The result is empty for a regim without a layout, so this must stop the test before the
        // dereference below.
        ASSERT_TRUE(id) << c.regim;
        EXPECT_STREQ(BuiltInLayoutName(*id), c.layout) << "profile " << c.profile << " regim " << c.regim;
    }
    EXPECT_EQ(TProfileLayouts(3, false).TypeId(), 0);
    EXPECT_EQ(TProfileLayouts(7, false).Kind(), 0);
}

TEST(BuiltInLayouts, LetterKeyboards) {
    FakeKeyState state;
    TRegimLayouts layouts(state);
    const auto latvian = layouts.CreateRegimLayout(30);
    EXPECT_EQ(latvian->columns, 40);
    // 36 character keys (the blank leaves one place empty), the space bar and two switch keys.
    ASSERT_EQ(latvian->keys.size(), 39u);
    EXPECT_EQ(latvian->keys[0].caption, ";");
    EXPECT_EQ(latvian->keys[0].fontSize, 24);
    EXPECT_EQ(latvian->keys[12].caption, platform::Utf8ToCp1257("Ē"));
    // A skipped place leaves no entry in keys, so the gap can only be proved by finding no key at
    // its cell.
    for (const auto& k : latvian->keys) EXPECT_FALSE(k.x == 36 && k.y == 8) << "the blank's place stays empty";
    EXPECT_EQ(latvian->keys[28].caption, platform::Utf8ToCp1257("Ļ"));
    EXPECT_EQ(latvian->keys[29].caption, platform::Utf8ToCp1257("Ž"));
    EXPECT_EQ(latvian->keys[29].x, 4);
    EXPECT_EQ(latvian->keys[29].y, 12);
    // The characters fill indices 0 to 35, so the space bar is 36 and the two switch keys are 37
    // and 38.
    EXPECT_EQ(latvian->keys[36].caption, " ");
    EXPECT_EQ(latvian->keys[36].w, 24);
    EXPECT_EQ(latvian->keys[37].code, 61);
    EXPECT_EQ(latvian->keys[38].code, 58);
    // The fake returns a catalogue key it has no text for unchanged, so the caption shows which
    // key was asked for.
    EXPECT_EQ(latvian->keys[38].caption, "KeyLanguageEnglish");
    // A language module's shorter set leaves the keys beyond it out; control characters too.
    state.resourceTexts[298] = "AB\tC";
    const auto english = layouts.CreateRegimLayout(28);
    // Of the four characters the tab makes no key, which leaves A, B and C; the space bar and two
    // switch keys are added as before.
    ASSERT_EQ(english->keys.size(), 3u + 3u);
    EXPECT_EQ(english->keys[2].caption, "C");
    // The tab still uses up its place. Places are 4 columns wide and C is the fourth character, so
    // it stands at 3 * 4 = 12 and not at 8.
    EXPECT_EQ(english->keys[2].x, 12);
}

TEST(BuiltInLayouts, PicturesOnlyWhereTheirFileExists) {
    TempDir start;
    FakeKeyState state;
    state.startFolder = start.Path();
    TRegimLayouts layouts(state);
    auto l = layouts.CreateRegimLayout(2);
    EXPECT_EQ(l->keys[0].picture, "0");
    EXPECT_EQ(l->keys[1].picture, "0");
    // Found without regard to case.
    start.Touch("Images/Keys/EXIT.BMP");
    l = layouts.CreateRegimLayout(2);
    // The path comes back as the file is spelled on disk, since that is the name a case-sensitive
    // file system can open. The file appeared after layouts was made, so the search is repeated
    // for each layout.
    EXPECT_EQ(l->keys[0].picture, start.Path() + "/Images/Keys/EXIT.BMP");
    EXPECT_EQ(l->keys[1].picture, "0");
    // On a case-sensitive file system the start folder now holds both Images and images. A search
    // that stopped at the first folder matching without case could miss this file.
    start.Touch("images/fuel/Day.bmp");
    l = layouts.CreateRegimLayout(54);
    EXPECT_EQ(KeyOf(*l, 1033)->picture, start.Path() + "/images/fuel/Day.bmp");
    EXPECT_EQ(KeyOf(*l, 1034)->picture, "0");
}

// ---- key states --------------------------------------------------------------

namespace {

// One key through the state rules, as a layout fill gives it.
tagFuncButtonData Through(FakeKeyState& state, int code, const char* caption = "Caption") {
    tagFuncButtonData k;
    k.code = code;
    k.caption = caption;
    k.picture = "0";
    // Works on the key in place and may change its code and caption as well as the two flags.
    KeyStateUpdate(k, state);
    return k;
}

}  // namespace

TEST(KeyStates, RulesByCommand) {
    struct Case {
        const char* what;
        std::function<void(FakeKeyState&)> setup;
        int code;
        // Differs from code in a single row: at a fuel station the scales key 22 turns into 1015.
        int expectedCode;
        std::string caption;
        bool enabled;
        bool hidden;
    };
    auto none = [](FakeKeyState&) {};
    // Currency keys take the currency from their code: 26 to 29 stand for currencies 1 to 4, so 27
    // reads "USD" and 29 finds none. There a missing currency blanks the caption and disables the
    // key, while 214 is disabled with its caption kept. "Collection %s" becomes "Collection EUR"
    // for 170, and a text without %s is used as it is. A device that throws leaves the key as it
    // was.
    const Case cases[] = {
        {"return allowed", none, 9, 9, "Caption", true, false},
        {"return with nopaypanel", [](FakeKeyState& s) { s.noPayPanel = true; }, 9, 9, "Caption", false, false},
        {"discount in a shop", none, 18, 18, "Caption", true, false},
        {"discount at a station", [](FakeKeyState& s) { s.fuelSubsystem = true; }, 18, 18, "Caption", false, false},
        {"scales without plug-in", [](FakeKeyState& s) { s.scales = false; }, 22, 22, "Caption", false, false},
        {"scales key at a station", [](FakeKeyState& s) { s.fuelSubsystem = true, s.scales = false; }, 22, 1015,
         "KeyDiscountMoney", true, false},
        {"currency 2", none, 27, 27, "USD", true, false},
        {"currency the device lacks", [](FakeKeyState& s) { s.currencies = {1}; }, 28, 28, "", false, false},
        {"fourth currency", none, 29, 29, "", false, false},
        {"point ticket unbound", [](FakeKeyState& s) { s.pointTicket = false; }, 122, 122, "Caption", false, true},
        {"customer delete, no correction", none, 145, 145, "Caption", false, false},
        {"customer delete in a correction", [](FakeKeyState& s) { s.correction = true; }, 145, 145, "Caption", true,
         false},
        {"cash out in currency 1", [](FakeKeyState& s) { s.texts["CurrInkasKey"] = "Collection %s"; }, 170, 170,
         "Collection EUR", true, false},
        {"cash out in a missing currency",
         [](FakeKeyState& s) { s.texts["CurrInkasKey"] = "Collection %s", s.currencies = {1}; }, 172, 172, "", false,
         false},
        {"cash out, a text without the name", none, 171, 171, "CurrInkasKey", true, false},
        {"exchange of a missing currency", [](FakeKeyState& s) { s.currencies = {1, 2}; }, 193, 193, "", false,
         false},
        {"currency regim with one currency", [](FakeKeyState& s) { s.currencies = {3}; }, 199, 199, "Caption", true,
         false},
        {"currency regim without currencies", [](FakeKeyState& s) { s.currencies = {}; }, 199, 199, "Caption", false,
         false},
        {"currency key 201", none, 201, 201, "USD", true, false},
        {"order in currency 3", none, 216, 216, "Summa GBP", true, false},
        {"order in a missing currency", [](FakeKeyState& s) { s.currencies = {}; }, 214, 214, "Caption", false,
         false},
        {"a failing fiscal device", [](FakeKeyState& s) { s.fiscalFails = true; }, 26, 26, "Caption", true, false},
        {"other keys unchanged", none, 5, 5, "Caption", true, false},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh state, so one row's setup cannot reach the next.
        FakeKeyState state;
        c.setup(state);
        const tagFuncButtonData k = Through(state, c.code);
        EXPECT_EQ(k.code, c.expectedCode) << c.what;
        EXPECT_EQ(k.caption, c.caption) << c.what;
        EXPECT_EQ(k.enabled, c.enabled) << c.what;
        EXPECT_EQ(k.hidden, c.hidden) << c.what;
    }
}

TEST(KeyStates, FuelStationPayKeys) {
    struct Case {
        const char* what;
        int customerId;
        // Decides only when customerId is not 0; without a customer payMask takes its place for
        // the cards and the technology key.
        uint16_t mask;
        int payMask;
        // Goods on the receipt disable the technology key 35 even with all low PayMask bits set,
        // but not for a customer whose mask has bit 8.
        bool nonFuelLines;
        int code;
        std::string caption;
        bool enabled;
    };
    const std::string company = platform::Utf8ToCp1257("Uzņēm. patērinš");
    // In the customer's mask bit 0 is cash and bit n is card n, with code 29 + n. So 0x08 enables
    // card 3, and 0xEF, with bit 4 clear, disables card 4 although PayMask is 0xFF. In PayMask the
    // bits lie one lower: card 2 asks for bit 1, which 1 lacks and 3 has, and the technology key
    // asks for bit 7 where the customer's mask uses bit 8. Card 1 stays enabled even with a
    // PayMask of 0.
    const Case cases[] = {
        {"cash, no customer", 0, 0, 1, true, 25, "Caption", true},
        {"cash, customer without cash", 7, 0x02, 1, true, 25, "Caption", false},
        {"cash, customer with cash", 7, 0x01, 1, true, 25, "PayModeCash", true},
        {"currency, no customer", 0, 0, 1, true, 26, "EUR", true},
        {"currency, customer without cash", 7, 0x02, 1, true, 27, "Caption", false},
        {"currency, customer with cash", 7, 0x01, 1, true, 28, "GBP", true},
        {"card 1, no customer", 0, 0, 0, true, 30, "Caption", true},
        {"card 1, customer", 7, 0x02, 0, true, 30, "Bezskaidra nauda", true},
        {"card 2, PayMask bit 1 clear", 0, 0, 1, true, 31, "Caption", false},
        {"card 2, PayMask bit 1 set", 0, 0, 3, true, 31, "Caption", true},
        {"card 3, customer with bit 3", 7, 0x08, 0, true, 32, company, true},
        {"card 4, customer without bit 4", 7, 0xEF, 0xFF, true, 33, "Caption", false},
        {"card 5, customer", 7, 0x20, 0, true, 34, "Talons 2", true},
        {"technology, goods on the receipt", 0, 0, 0xFF, true, 35, "Caption", false},
        {"technology, fuel alone, bit 7", 0, 0, 0x80, false, 35, "Tehnologija", true},
        {"technology, fuel alone, no bit 7", 0, 0, 0x7F, false, 35, "Tehnologija", false},
        {"technology, customer with bit 8", 7, 0x100, 0, true, 35, "Tehnologija", true},
    };
    for (const Case& c : cases) {
        FakeKeyState state;
        // The profile brings in these rules, not the fuelSubsystem field, which stays false here.
        state.profile = TProfileLayouts(1, false);
        state.customerId = c.customerId;
        state.customerMask = c.mask;
        state.payMask = c.payMask;
        state.nonFuelLines = c.nonFuelLines;
        const tagFuncButtonData k = Through(state, c.code);
        EXPECT_EQ(k.caption, c.caption) << c.what;
        EXPECT_EQ(k.enabled, c.enabled) << c.what;
    }
    // With a customer whose mask has bit 0 clear the currency keys are
    // disabled, even though the device has the currencies.
    FakeKeyState state;
    state.profile = TProfileLayouts(1, false);
    state.customerId = 3;
    state.customerMask = 0xFFFE;
    for (int code : {26, 27, 28}) EXPECT_FALSE(Through(state, code).enabled) << code;
}

TEST(KeyStates, RightsOfTheCashier) {
    FakeKeyState state;
    state.refused = {"discount"};
    EXPECT_FALSE(Through(state, 18).enabled);
    EXPECT_FALSE(Through(state, 19).enabled);
    state.fuelSubsystem = true;
    // The station rule has turned 22 into 1015 by the time rights matter, so the refused
    // "discount" does not touch it.
    EXPECT_TRUE(Through(state, 22).enabled) << "the money discount key 1015 has no operation";
    state.refused = {"fuelconfig"};
    // One operation can cover several commands: "fuelconfig" takes away 1000 and 1021 but leaves
    // 1020, which lies next to them.
    EXPECT_FALSE(Through(state, 1000).enabled);
    EXPECT_FALSE(Through(state, 1021).enabled);
    EXPECT_TRUE(Through(state, 1020).enabled);

    // Without a working roles module only the exit key is left.
    FakeKeyState noRoles;
    noRoles.rolesMissing = true;
    TRegimLayouts layouts(noRoles);
    const auto reports = layouts.CreateRegimLayout(11);
    for (const auto& k : reports->keys) {
        bool inTable = false;
        for (const TKeyOperation& op : KeyOperationTable) inTable = inTable || op.command == k.code;
        // A command without an entry in KeyOperationTable needs no right, so it stays enabled even
        // while the roles module refuses.
        EXPECT_EQ(k.enabled, !inTable) << k.code;
    }
    EXPECT_TRUE(Through(noRoles, 1).enabled);
    EXPECT_FALSE(Through(noRoles, 41).enabled);
    // The check only ever disables.
    FakeKeyState allowed;
    tagFuncButtonData off;
    off.code = 41;
    off.enabled = false;
    // Called directly, past the other rules, on a key that is already disabled. A right that is
    // granted must not undo what an earlier rule refused.
    KeyRoleCheck(off, allowed);
    EXPECT_FALSE(off.enabled);
}
