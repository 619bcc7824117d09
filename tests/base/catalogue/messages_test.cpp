/*
 * Pins down how a message key becomes the text shown to the user. MessageTable gives each key an
 * id and an English default; LoadResourceText looks the id up in the bound language module and
 * then among the built-in texts, and MessageText falls back to the default and at last to the key.
 * The first tests walk the table and check ids, defaults, argument formats and code page. The
 * LanguageModuleTest fixture then writes small module files beside a pretend program file and
 * selects them by locale. Program file and bound module are state shared by the whole process, so
 * the fixture sets and clears them around its tests.
 */
#include "base/catalogue/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

// Returns the id of a key, or -1 when the table lacks it. The search runs from the end, so a key
// that stands twice yields its last entry. The comparison is exact, including case and trailing
// blanks.
int IdOf(std::string_view key) {
    // The unsigned index is tested before it is decremented: the body sees MessageCount - 1 down
    // to 0 and the loop ends without using a wrapped value.
    for (std::size_t i = MessageCount; i-- > 0;)
        if (key == MessageTable[i].key) return MessageTable[i].id;
    return -1;
}

// Catalogue texts are code page 1257 bytes, while the literals here are UTF-8; expected texts with
// Latvian letters go through this conversion before they are compared.
std::string Cp(std::string_view utf8) { return platform::Utf8ToCp1257(utf8); }

}  // namespace

TEST(MessageTable, IdsFollowTheRuleAndItsExceptions) {
    // Every id is the previous one + 1, except these.
    const std::map<std::string, int> exceptions = {
        {"ItemPriceDisabled", 450}, {"InvalidHexData", 104}, {"IllegalScalesDll", 189},
        {"CheckCodeString", 396}, {"FiscalItemDiscountString", 195}, {"CheckItemDiscountLsString", 394},
        {"SelectCodeSortWait", 196}, {"CustomerDataPprNum", 2121}, {"CustomerDataName", 210},
        {"FiscalModuleError", 305}, {"PrintCheckItemBarcode", 308}, {"PrintCheckItemCode", 307},
        {"KeyExit", 219}, {"KeyDocumentPass", 309}, {"GiftCardNumEmpty", 400}, {"KeyResultOK", 700},
        {"KeyPricePolicyNotFound", 710}, {"KeyPriceRuleNotFound", 720}, {"KeyUnknownCode", 730},
        {"KeyWrongReceiptFormat", 740}, {"GiftCardNotFound", 750}, {"KeyErrorSQL", 800},
        {"KeyDisabledByPolicy", 900}, {"SaleDeny", 313}, {"MaxDisc", 315}, {"KeyCustomerAdress", 319},
        {"AskPin", 368}, {"WrongPumpStatus", 398}, {"DayNigthConfig", 380},
        {"Exception_FuelUpdateResumedOverSale", 500}, {"KeyErrorTCP_TESTCONNECTION", 529},
        {"KeyTryAgain", 528}, {"KeyGetTobaccoPrice", 530}, {"FiscalSetDateQ", 582}};
    // Starting from 0 makes 1 the expected id of the first entry.
    int previous = 0;
    for (std::size_t i = 0; i < MessageCount; ++i) {
        auto ex = exceptions.find(MessageTable[i].key);
        // An exception also restarts the count: InvalidHexData is 104, so the entry after it must
        // be 105 unless it is listed too.
        int expected = ex != exceptions.end() ? ex->second : previous + 1;
        EXPECT_EQ(MessageTable[i].id, expected) << i << " " << MessageTable[i].key;
        // The id really found is carried on, not the expected one, so a run of entries shifted as
        // a whole is reported where it starts and not on all its lines.
        previous = MessageTable[i].id;
    }
    EXPECT_STREQ(MessageTable[0].key, "InitializeFiscal");
    EXPECT_STREQ(MessageTable[MessageCount - 1].key, "KeyTools");
    EXPECT_EQ(IdOf("TooLargeSumm"), 154);
    // DayNightConfig reaches 380 by plain counting while DayNigthConfig is set to it as an
    // exception; two keys with one id share one resource text.
    EXPECT_EQ(IdOf("DayNightConfig"), 380);
    EXPECT_NE(IdOf("KeyClientReg "), -1);  // the key ends in a blank
    EXPECT_EQ(IdOf("KeyClientReg"), -1);

    // Keys are unique except "MaxDisc", which stands twice with one id.
    std::multiset<std::string> keys;
    // A multiset keeps duplicates, so count(k) below is the number of table entries with that key.
    for (const auto& e : MessageTable) keys.insert(e.key);
    for (const auto& k : keys) EXPECT_EQ(keys.count(k), k == "MaxDisc" ? 2u : 1u) << k;
}

TEST(MessageTable, EveryKeyShowsSomethingOtherThanItself) {
    // For these keys an empty text is the right answer: MessageText must return "" and not go on
    // to the key.
    const std::set<std::string> empty = {"CardDataKey", "CardOpenedFieldCaption", "KeyResultOK"};
    for (std::size_t i = 0; i < MessageCount; ++i) {
        const MessageEntry& e = MessageTable[i];
        // The last fifteen entries have a default of "IDS_" plus the key, which is no readable
        // text. What the user sees for them has to come from the built-in texts or a module.
        if (i >= MessageCount - 15) {
            EXPECT_EQ(std::string(e.text), std::string("IDS_") + e.key);
        }
        if (empty.count(e.key)) {
            EXPECT_STREQ(e.text, "") << e.key;
            EXPECT_EQ(MessageText(e.key), "") << e.key;
            continue;
        }
        EXPECT_STRNE(e.text, "") << e.key;
        std::string shown = MessageText(e.key);
        EXPECT_FALSE(shown.empty()) << e.key;
        // A key made of several words ("TooLargeSumm") must never show as
        // itself; a one-word key ("Document") may read as that word.
        std::string_view rest = std::string_view(e.key).substr(1);
        // The first character is left out because a leading capital says nothing: "Document"
        // leaves "ocument", one word, while "TooLargeSumm" still holds L and S. The cast is needed
        // because isupper is undefined for negative char values.
        bool identifier = std::any_of(rest.begin(), rest.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)) || c == '_'; });
        if (identifier) {
            EXPECT_NE(shown, e.key) << e.key;
        }
    }
}

// Every id has a built-in text (but the four the catalogue leaves to their
// English default), so no key caption or message reads as a raw id.
TEST(MessageTable, EveryIdHasABuiltInText) {
    const std::set<std::string> byDefault = {"CardDataKey", "CardOpenedFieldCaption", "KeyResultOK",
                                             "KeyAddCodeQuantity"};
    for (const auto& e : MessageTable) {
        if (byDefault.count(e.key)) {
            // The absence is asserted as well, so giving one of these keys a built-in text means
            // taking it off the list.
            EXPECT_EQ(LoadResourceText(e.id), "") << e.key;
            continue;
        }
        EXPECT_NE(LoadResourceText(e.id), "") << e.key;
        const std::string shown = MessageText(e.key);
        // An "IDS_" in the shown text means the lookup fell through to one of the placeholder
        // defaults at the end of the table.
        EXPECT_EQ(shown.find("IDS_"), std::string::npos) << e.key << ": " << shown;
        EXPECT_NE(shown, e.key) << e.key;
    }
}

// The arguments a caller passes are those of the English default; the text
// shown must format with them (a lone '%' or a number where a text goes
// raises at the cashier's desk).
TEST(MessageTable, BuiltInTextsTakeTheArgumentsOfTheirDefault) {
    // The kinds of argument a format asks for, by position.
    auto kinds = [](std::string_view format) {
        // Maps an argument position to the lower-case type letter that reads it. An explicit index
        // also moves the counter: "%1:s %d" gives {1: 's', 2: 'd'}, since 1: sets next to 1 and
        // the plain %d takes the position after it.
        std::map<size_t, char> kind;
        size_t next = 0;
        for (size_t i = 0; i < format.size(); ++i) {
            if (format[i] != '%') continue;
            size_t j = i + 1;
            // "%%" prints a percent sign and takes no argument; moving i to the second sign keeps
            // that one from starting a new specifier.
            if (j < format.size() && format[j] == '%') {
                i = j;
                continue;
            }
            // Digits are an argument index just when a colon follows. Otherwise j stays where it
            // is and the loop below reads the same digits as a width.
            size_t digits = j;
            while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits]))) ++digits;
            if (digits < format.size() && format[digits] == ':' && digits > j) {
                next = std::stoul(std::string(format.substr(j, digits - j)));
                j = digits + 1;
            }
            if (j < format.size() && format[j] == '-') ++j;
            // The first pass reads the width, the second the precision, which exists only after a
            // dot. A '*' takes an integer argument of its own ahead of the value: "%*.*f" gives
            // {0: 'd', 1: 'd', 2: 'f'}.
            for (int part = 0; part < 2; ++part) {
                if (part == 1) {
                    if (j >= format.size() || format[j] != '.') break;
                    ++j;
                }
                if (j < format.size() && format[j] == '*') {
                    kind[next++] = 'd';
                    ++j;
                } else {
                    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
                }
            }
            // A '%' at the very end of the text has no type letter, so nothing is recorded for it.
            if (j < format.size()) kind[next++] = static_cast<char>(std::tolower(static_cast<unsigned char>(format[j])));
            i = j;
        }
        return kind;
    };
    for (const auto& e : MessageTable) {
        // The argument kinds come from the English default alone. Both texts are then formatted
        // with the same arguments, which is how a translation that swaps or retypes a placeholder
        // is caught.
        const std::map<size_t, char> wanted = kinds(e.text);
        std::vector<platform::FormatArg> args;
        // Six arguments are always built because the call below passes a fixed list of six.
        // Positions the default does not use get a text, so a translation that reads one of them
        // as a number fails.
        for (size_t n = 0; n < 6; ++n) {
            auto k = wanted.find(n);
            const char c = k == wanted.end() ? 's' : k->second;
            if (c == 'd' || c == 'u' || c == 'x')
                args.emplace_back(7);
            else if (c == 'f' || c == 'e' || c == 'g' || c == 'n')
                args.emplace_back(1.5);
            else if (c == 'c')
                args.emplace_back('A');
            else
                args.emplace_back("text");
        }
        // Stops the test before a default that asks for more distinct arguments than the fixed
        // list holds.
        ASSERT_LE(wanted.size(), args.size()) << e.key;
        auto formats = [&](const std::string& text) {
            // EConvertError alone counts as "does not format"; any other exception leaves the
            // lambda and fails the test.
            try {
                platform::Format(text, {args[0], args[1], args[2], args[3], args[4], args[5]});
                return true;
            } catch (const platform::EConvertError&) {
                return false;
            }
        };
        // A default that is no format at all ("Discount %" on a key) is a
        // caption, never formatted.
        if (!formats(e.text)) continue;
        EXPECT_TRUE(formats(LoadResourceText(e.id))) << e.key << ": " << LoadResourceText(e.id);
    }
}

TEST(MessageTable, TextsAreCodePage1257) {
    // UTF-8 pasted into a 1257 text shows up as bytes 1257 does not assign.
    auto clean = [](std::string_view text) {
        // The three bytes are U+FFFD in UTF-8, the replacement character. The letter ā pasted as
        // UTF-8 is C4 81, and 81 is not assigned in code page 1257, so it turns up here.
        return platform::Cp1257ToUtf8(text).find("\xEF\xBF\xBD") == std::string::npos;
    };
    for (const auto& e : MessageTable) {
        EXPECT_TRUE(clean(e.text)) << e.key;
        EXPECT_TRUE(clean(LoadResourceText(e.id))) << e.key;
        // 255 bytes is also the length to which a text from a module file is cut, as the
        // FileFormat test shows.
        EXPECT_LE(LoadResourceText(e.id).size(), 255u) << e.key;
    }
}

TEST(MessageText, BuiltInTextsThenEnglishDefaultsThenTheKey) {
    struct Case { const char* key; std::string expected; };
    // The first two cases hold one text twice, as raw bytes and through Cp, which checks the
    // conversion the other cases lean on. The literal "at\xEF" "auts" is split because the
    // following 'a' is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {"TooLargeSumm", "Maksim\xE2l\xE2 summa ir p\xE2rsniegta."},
        {"TooLargeSumm", Cp("Maksimālā summa ir pārsniegta.")},
        {"InvalidDate", Cp("Nepareizs datuma formāts.")},
        {"SystemError", Cp("Kļūda:\n\"%s\"")},
        {"SaleDeny", "Pardod preci nav at\xEF" "auts"},
        {"FiscalModuleError", "Fiscal module reported error #%0:s:\n%1:s."},
        {"DayNightConfig", "Nakts/Diena"},            // shares id 380 with "DayNigthConfig"
        {"KeyAddCodeQuantity", "Daudz."},             // no built-in text: the default
        {"AskExitFromZir", Cp("Iziet no programmas?")},
        {"KeyTools", Cp("Rīki")},                    // its default is "IDS_KeyTools"
        {"CardDataKey", ""},
        {"NoSuchKey", "NoSuchKey"},                   // not in the table: unchanged
        {"toolargesumm", "toolargesumm"},             // keys are case-sensitive
        {"TooLargeSumm ", "TooLargeSumm "},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageText(c.key), c.expected) << c.key;
}

TEST(LoadResourceText, CharacterSetsAndMissingIds) {
    EXPECT_EQ(LoadResourceText(298), ";-+,.*\"'()QWERTYUIOPASDFGHJKL ZXCVBNM");
    EXPECT_EQ(LoadResourceText(301), Cp(";-+,.*\"'()qwērtyūīopāšdfģhjķļ žxčvbņm"));
    // One byte per character is the point: in UTF-8 the accented letters of 301 take two bytes
    // each and the length would exceed 37.
    for (int id : {298, 299, 300, 301}) EXPECT_EQ(LoadResourceText(id).size(), 37u) << id;
    // A missing text is an empty string, not an error; MessageText relies on that to go on to the
    // default.
    EXPECT_EQ(LoadResourceText(IdOf("KeyAddCodeQuantity")), "");  // no built-in text
    EXPECT_EQ(LoadResourceText(0), "");
    EXPECT_EQ(LoadResourceText(-1), "");
    EXPECT_EQ(LoadResourceText(99999), "");
}

TEST(LanguageModuleFile, ReplacesTheExtensionOfTheFileNameOnly) {
    struct Case { const char* program; const char* locale; const char* expected; };
    // A dot in a folder name is no extension, and of several dots in the file name the last one
    // counts. A name without an extension gets one added.
    const Case cases[] = {
        {"/x/tillant", "ENG", "/x/tillant.ENG"},
        {"/x/tillant.exe", "ENG", "/x/tillant.ENG"},
        {"/x.d/tillant", "RUS", "/x.d/tillant.RUS"},
        {"/x/tillant.old.exe", "ENG", "/x/tillant.old.ENG"},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageModuleFile(c.program, c.locale), fs::path(c.expected)) << c.program;
}

// Gives each test a folder of its own and points the catalogue at a program file "tillant" in it.
// That file is never created; its path just decides where modules are looked for, so
// SelectLanguageModule("ENG") reads dir_/tillant.ENG.
class LanguageModuleTest : public testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "catalogue-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable buffer. A fatal failure
        // in SetUp keeps the test body from running without a folder.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        SetCatalogueProgramFile(dir_ / "tillant");
    }
    void TearDown() override {
        // Module and program file would otherwise stay set for the tests that follow, which expect
        // the built-in texts.
        UnloadLanguageModule();
        SetCatalogueProgramFile({});
        // The error_code overload reports a failed removal here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Write(const fs::path& name, std::string_view content) {
        // Binary mode keeps line ends and code page 1257 bytes as given. An existing file is
        // replaced, and the stream closes on return, so the content is complete before a module is
        // selected.
        std::ofstream out(dir_ / name, std::ios::binary);
        out << content;
    }

    fs::path dir_;
};

TEST_F(LanguageModuleTest, ModuleTextFirstThenBuiltInThenDefault) {
    const int quantityId = IdOf("KeyAddCodeQuantity");
    // The id of KeyAddCodeQuantity is looked up, not written out, because it follows from its
    // place in the table. The last line gives an id with an empty text, which has to count as no
    // entry.
    Write("tillant.ENG", "154=Sum too large.\n" + std::to_string(quantityId) + "=Qty\n125=\n");
    SelectLanguageModule("ENG");
    ASSERT_NE(BoundLanguageModule(), nullptr);
    EXPECT_EQ(MessageText("TooLargeSumm"), "Sum too large.");
    EXPECT_EQ(MessageText("KeyAddCodeQuantity"), "Qty");
    EXPECT_EQ(MessageText("InvalidDate"), Cp("Nepareizs datuma formāts."));    // empty in the module
    EXPECT_EQ(MessageText("ConnectDatabase"), Cp("Savienošana ar datu bāzi..."));  // absent
    EXPECT_EQ(MessageText("KeyTools"), Cp("Rīki"));
    EXPECT_EQ(MessageText("NoSuchKey"), "NoSuchKey");

    // A module without id 154: the program's own text still answers.
    Write("tillant.LAT", "1=Start\n");
    // Selecting LAT replaces ENG completely: its texts for 154 and the quantity key must not shine
    // through.
    SelectLanguageModule("LAT");
    EXPECT_EQ(MessageText("TooLargeSumm"), Cp("Maksimālā summa ir pārsniegta."));
    EXPECT_EQ(MessageText("InitializeFiscal"), "Start");
    EXPECT_EQ(MessageText("KeyAddCodeQuantity"), "Daudz.");  // neither has it: the default
}

TEST_F(LanguageModuleTest, AMissingOrUnusableModuleChangesNothing) {
    Write("tillant.ENG", "154=Sum too large.\n");
    SelectLanguageModule("ENG");
    // Holding the pointer lets the loop check that the very same module object stays bound, not an
    // equal one loaded again.
    auto bound = BoundLanguageModule();
    ASSERT_NE(bound, nullptr);

    fs::create_directory(dir_ / "tillant.DIR");                 // unreadable as a file
    fs::create_directory(dir_ / "tillant.x");
    Write("tillant.x/y", "154=Elsewhere\n");                      // reached only through a path
    // The cases are a missing file, an empty locale, a folder in place of the file, and locales
    // with a path separator. tillant.x/y really exists, so "x/y" must be refused as a locale and
    // not merely fail to open.
    for (const char* locale : {"RUS", "", "DIR", "x/y", "x\\y"}) {
        SelectLanguageModule(locale);
        EXPECT_EQ(BoundLanguageModule(), bound) << locale;
        EXPECT_EQ(MessageText("TooLargeSumm"), "Sum too large.") << locale;
    }

    UnloadLanguageModule();
    // With nothing bound before, a failed selection leaves nothing bound.
    SelectLanguageModule("RUS");
    EXPECT_EQ(BoundLanguageModule(), nullptr);
    EXPECT_EQ(MessageText("TooLargeSumm"), Cp("Maksimālā summa ir pārsniegta."));
}

TEST_F(LanguageModuleTest, SelectingAgainFreesThePreviousModule) {
    Write("tillant.ENG", "154=one\n");
    Write("tillant.LAT", "154=two\n");
    SelectLanguageModule("ENG");
    // A weak pointer watches the module without keeping it alive, so expired() after the switch
    // proves that the catalogue has let go of its last reference.
    std::weak_ptr<const LanguageModule> first = BoundLanguageModule();
    ASSERT_FALSE(first.expired());
    SelectLanguageModule("LAT");
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(BoundLanguageModule()->File(), dir_ / "tillant.LAT");
    EXPECT_EQ(MessageText("TooLargeSumm"), "two");
    // Reloading the same locale binds a fresh copy of the file.
    Write("tillant.LAT", "154=three\n");
    // The locale is already bound, yet the file must be read again; skipping the load for an
    // unchanged locale would still show "two".
    SelectLanguageModule("LAT");
    EXPECT_EQ(MessageText("TooLargeSumm"), "three");
}

TEST_F(LanguageModuleTest, FileNameIsFoundWithoutRegardToCase) {
    SetCatalogueProgramFile(dir_ / "tillant.exe");
    // The name differs in case in both stem and extension from the tillant.ENG derived from the
    // program file.
    Write("Tillant.eng", "154=found\n");
    SelectLanguageModule("ENG");
    EXPECT_EQ(MessageText("TooLargeSumm"), "found");
}

TEST_F(LanguageModuleTest, FileFormat) {
    // Longer than the limit of 255 bytes, to show that the text is cut and the entry kept.
    const std::string longText(300, 'x');
    Write("tillant.ENG",
          "; a comment line\r\n"
          "1=First\r\n"                 // CRLF
          " 2 =  blanks kept \n"        // blanks around the id; the text as written
          "3=two\\nlines and a \\\\ and \\t\n"
          "4=a=b\n"
          "5=first wins\n5=second\n"
          "6x=bad id\n"
          "=no id\n"
          "99999999999=out of range\n"
          "7=" + longText + "\n"
          "\n"
          "8=" + std::string("\xE2\xE7\xEE") + "\n"   // code page 1257 bytes stay as they are
          "9=last line without a break");
    SelectLanguageModule("ENG");
    auto module = BoundLanguageModule();
    ASSERT_NE(module, nullptr);
    // Lines with a bad, missing or out-of-range id are skipped and reading goes on after them. The
    // second line for id 5 adds nothing, as the first one wins.
    EXPECT_EQ(module->Size(), 8u);  // ids 1-5 and 7-9
    EXPECT_EQ(LoadResourceText(1), "First");
    EXPECT_EQ(LoadResourceText(2), "  blanks kept ");
    // In the file, \n becomes a line break and a doubled backslash a single one; any other pair
    // such as \t keeps both characters.
    EXPECT_EQ(LoadResourceText(3), "two\nlines and a \\ and \\t");
    EXPECT_EQ(LoadResourceText(4), "a=b");
    EXPECT_EQ(LoadResourceText(5), "first wins");
    EXPECT_EQ(LoadResourceText(7), std::string(255, 'x'));
    EXPECT_EQ(LoadResourceText(8), "\xE2\xE7\xEE");
    EXPECT_EQ(LoadResourceText(9), "last line without a break");
}

TEST_F(LanguageModuleTest, LookupsOnOtherThreadsWhileModulesChange) {
    Write("tillant.ENG", "154=one\n");
    Write("tillant.LAT", "154=two\n");
    // A module has to be bound before the readers start, or their first lookups would return the
    // built-in text and be counted as wrong.
    SelectLanguageModule("ENG");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                std::string s = MessageText("TooLargeSumm");
                // Any third text is an error, the built-in one included: a switch must go from one
                // module to the next with no moment in which none is bound.
                if (s != "one" && s != "two") ++wrong;
            }
        });
    }
    // The first pass selects LAT because ENG is bound already, so each of the 200 calls really
    // changes the module.
    for (int i = 0; i < 200; ++i) SelectLanguageModule(i % 2 ? "ENG" : "LAT");
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong, 0);
}
