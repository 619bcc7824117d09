/*
 * Checks what fiscal devices have in common, from shift identifiers, pay modes, tax and currency
 * sums to fixed text fields, and then how the one current device is made, reused and released. The
 * calculation tests fill the fields of a RecordingFiscal and compare results. The factory tests
 * install their own device maker, then read which kinds it was asked for and which calls the
 * device recorded. The module-present flag, the maker and the current device are shared by the
 * whole process, so the fixtures that change them restore them in TearDown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <string>

#include "base/catalogue/messages.h"
#include "controller/state/state.h"
#include "devices/fiscal/fiscal.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "tests/support/recording_fiscal.h"

namespace {

// Source literals are UTF-8 while the device texts are in code page 1257, so expected texts with
// Latvian letters need converting before they are compared.
std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// Takes hundredths: Money(250) is 2.50.
TSumm Money(int32_t cents) { return TSumm::OfValue(cents); }

// --- Shift identifier ---

struct ShiftIdCase {
    const char* name;
    int shift;
    const char* serial;
    const char* postfix;
    bool modulePresent;
    const char* expected;
};

class ShiftIdTest : public ::testing::TestWithParam<ShiftIdCase> {
protected:
    // The flag outlives the test, and a case that clears it would change the identifiers of later
    // ones.
    void TearDown() override { SetFiscalModulePresent(true); }
};

TEST_P(ShiftIdTest, IsShiftSerialPartAndPostfix) {
    const ShiftIdCase& c = GetParam();
    RecordingFiscal fiscal;
    fiscal.shiftNumber = c.shift;
    fiscal.serialNumber = c.serial;
    fiscal.SetShiftPostfix(c.postfix);
    SetFiscalModulePresent(c.modulePresent);
    EXPECT_EQ(fiscal.GetShiftId(), c.expected);
}

// The identifier is the shift padded to four digits, characters four to seven of the serial, then
// the postfix: 12 and ABC2345XYZ give 0012, 2345 and K. Without a module a constant 4567 takes the
// serial's place. ABCDE has only DE from the fourth character on, so spaces fill the left; ABC has
// nothing there and leaves four spaces. A shift longer than four digits is not cut, which makes
// the identifier longer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftIdTest,
    ::testing::Values(ShiftIdCase{"Serial", 12, "ABC2345XYZ", "K", true, "00122345K"},
                      ShiftIdCase{"NoModuleIgnoresSerial", 12, "ABC2345XYZ", "K", false, "00124567K"},
                      ShiftIdCase{"ShortSerialPaddedLeft", 12, "ABCDE", "", true, "0012  DE"},
                      ShiftIdCase{"SerialOfThree", 3, "ABC", "", true, "0003    "},
                      ShiftIdCase{"LargeShiftKeepsAllDigits", 123456, "ABC2345", "", true, "1234562345"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Pay modes ---

class PayModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three card types but only the first has a name, so mode 2 shows the default name. Cards
        // and currencies are both numbered from 1.
        fiscal.cardPayCount = 3;
        fiscal.currencyCount = 2;
        fiscal.cardPays[1] = "Visa";
        fiscal.currencies[1] = {"EUR", 0.702804, {}};
        fiscal.currencies[2] = {"USD", 0.5, {}};
    }
    RecordingFiscal fiscal;
};

// Mode 0 is cash, cards take 1 up to their count, and currencies start at 20. With three cards and
// two currencies the valid ranges are 1 to 3 and 20 to 21; 4 to 19 belong to neither.
TEST_F(PayModeTest, NumberingOfCardAndCurrencyModes) {
    struct Row {
        int mode;
        bool card;
        bool currency;
    };
    const Row rows[] = {{0, false, false},  {1, true, false},   {3, true, false},   {4, false, false},
                        {19, false, false}, {20, false, true},  {21, false, true},  {22, false, false},
                        {-1, false, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(fiscal.IsCardPayMode(r.mode), r.card) << r.mode;
        EXPECT_EQ(fiscal.IsCurrencyPayMode(r.mode), r.currency) << r.mode;
    }
}

TEST_F(PayModeTest, NamesOfEachKind) {
    EXPECT_EQ(fiscal.GetPayModeName(0, Money(12345)), MessageText("PayModeCash"));
    EXPECT_EQ(fiscal.GetPayModeName(1, Money(100)), "Visa");
    EXPECT_EQ(fiscal.GetPayModeName(2, Money(100)), Cp("Bezskaidra 2"));
    // The currency's text carries the amount; currency 1 is index 0.
    EXPECT_EQ(fiscal.GetPayModeName(20, Money(250)), "EUR 2.50");
    // The recorded arguments show the index and the amount that were passed on: mode 20 less 20 is
    // 0.
    EXPECT_EQ(fiscal.ArgsOf("GetCurrencyInfoText").back(), "0,2.50");
}

TEST_F(PayModeTest, NumbersOutsideTheDeviceAreIllegal) {
    // Between the last card type and 19, 19 itself, and past the last currency.
    for (int mode : {4, 19, 20 + 2, -1}) {
        try {
            fiscal.GetPayModeName(mode, Money(100));
            // Reached only when no exception came, so a mode wrongly accepted is reported by
            // number and the loop goes on.
            ADD_FAILURE() << mode;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.what(), platform::FormatV(MessageText("IllegalPayMode"), mode));
        }
    }
    // Spells the message out once, since the loop compares it only with the same catalogue entry.
    EXPECT_EQ(platform::FormatV(MessageText("IllegalPayMode"), 19), Cp("Nepareizs apmaksas veids: 19."));
}

TEST_F(PayModeTest, AnEmptyNameIsIllegalToo) {
    struct Nameless : RecordingFiscal {
        std::string GetCardPayName(int) override { return ""; }
    } nameless;
    EXPECT_THROW(nameless.GetPayModeName(1, Money(1)), platform::Exception);
}

TEST_F(PayModeTest, CurrencyHelpersByPayMode) {
    EXPECT_EQ(fiscal.GetCurrencyNameByPayMode(21), "USD");
    // A mode that is no currency gives an empty name and a rate of 0. ToBaseCurrency must not
    // multiply by that rate: it returns such amounts unchanged, as the last two checks show.
    EXPECT_EQ(fiscal.GetCurrencyNameByPayMode(1), "");
    EXPECT_DOUBLE_EQ(fiscal.GetCurrencyRateByPayMode(20), 0.702804);
    EXPECT_DOUBLE_EQ(fiscal.GetCurrencyRateByPayMode(0), 0.0);
    // 100.00 EUR at 0.702804 is 70.28 in the base currency; other modes stay.
    EXPECT_EQ(fiscal.ToBaseCurrency(20, Money(10000)).value, 7028);
    // At the rate 0.5 for currency 2, -1234 becomes -617, so the sign of a refund is kept.
    EXPECT_EQ(fiscal.ToBaseCurrency(21, Money(-1234)).value, -617);
    EXPECT_EQ(fiscal.ToBaseCurrency(1, Money(10000)).value, 10000);
    EXPECT_EQ(fiscal.ToBaseCurrency(0, Money(-5)).value, -5);
}

TEST(FiscalHelpersTest, TaxContainedInGross) {
    RecordingFiscal fiscal;
    fiscal.taxes[1] = {21, 1};
    fiscal.taxes[2] = {0, 2};
    // The tax is taken out of a sum that already includes it: 12100 * 21 / 121 = 2100. Negative
    // sums round the same way as positive ones, so a sale and its return cancel out.
    EXPECT_EQ(fiscal.GetTaxRateSumm(1, Money(12100)).value, 2100);
    EXPECT_EQ(fiscal.GetTaxRateSumm(1, Money(100)).value, 17);   // 0.1735...
    EXPECT_EQ(fiscal.GetTaxRateSumm(1, Money(-100)).value, -17);
    // A rate of zero is a valid tax and gives 0, whereas tax 3, which was never set up, raises an
    // exception.
    EXPECT_EQ(fiscal.GetTaxRateSumm(2, Money(100)).value, 0);
    EXPECT_THROW(fiscal.GetTaxRateSumm(3, Money(100)), platform::Exception);
}

TEST(FiscalHelpersTest, LettersDefaultNamesAndRateText) {
    EXPECT_EQ(TFiscal::PayModeLetter(1), 'A');
    EXPECT_EQ(TFiscal::PayModeLetter(3), 'C');
    EXPECT_EQ(TFiscal::DefaultDepartName(2), Cp("Nodaļa 2"));
    EXPECT_EQ(TFiscal::DefaultCardPayName(5), Cp("Bezskaidra 5"));
    EXPECT_EQ(TFiscal::DefaultCurName(1), Cp("Valūta 1"));
    // The suffix is the base currency's name, not the currency passed in, because the rate is a
    // price in base currency.
    EXPECT_EQ(RateToString("EUR", 0.702804), "0.702804Ls");
    EXPECT_EQ(BaseCurrencyName(), "Ls");
    EXPECT_EQ(FiscalSectionName(), "Fiscal");
}

TEST(FiscalExceptionTest, CarriesTheStatusInItsText) {
    try {
        throw FiscalException(7);
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), Cp("Fiskālā kļūda #7"));
        EXPECT_STREQ(e.ClassName(), "FiscalException");
        // The cast to a reference throws if the object caught is of another class, so this also
        // checks that the type survives being caught by its base.
        EXPECT_EQ(dynamic_cast<const FiscalException&>(e).Status(), 7);
    }
}

// --- Fixed-length text fields ---

TEST(FixedTextTest, WritesZeroFilledAndReadsToTheFirstZero) {
    struct Row {
        const char* text;
        // Compared as six raw bytes, since a full field has no terminator and is not a C string.
        const char expected[6];
        const char* readBack;
    };
    const Row rows[] = {
        {"AB", {'A', 'B', 0, 0, 0, 0}, "AB"},
        {"ABCDEF", {'A', 'B', 'C', 'D', 'E', 'F'}, "ABCDEF"},  // exactly n: no terminator
        {"ABCDEFGH", {'A', 'B', 'C', 'D', 'E', 'F'}, "ABCDEF"},
        {"", {0, 0, 0, 0, 0, 0}, ""},
    };
    for (const Row& r : rows) {
        char field[6];
        // Filling with x first exposes bytes the function leaves unwritten: for AB the last four
        // must turn to zero.
        std::memset(field, 'x', sizeof field);
        StringToFixedText(r.text, field);
        EXPECT_EQ(std::memcmp(field, r.expected, sizeof field), 0) << r.text;
        EXPECT_EQ(FixedTextToString(field), r.readBack) << r.text;
    }
    // Text behind the first zero is ignored, even when the field holds more letters.
    const char holed[6] = {'A', 0, 'B', 'C', 0, 0};
    EXPECT_EQ(FixedTextToString(holed), "A");
}

// --- The factory ---

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep the settings of tests running side by side apart.
        folder_ = std::filesystem::temp_directory_path() /
                  ("fiscal_factory_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        // The maker captures this fixture, so it must be taken out again before the fixture is
        // destroyed. It notes the kind even when it then returns no device.
        previousMaker_ = SetFiscalDeviceMaker([this](TFiscalKind kind) -> TFiscal* {
            kinds_.push_back(kind);
            if (!makes_) return nullptr;
            auto* device = new RecordingFiscal;
            if (failFirstLoad_) device->FailOn("LoadConfig", "module missing");
            // Cleared after the first device, so just one load fails and a second attempt can
            // succeed.
            failFirstLoad_ = false;
            return device;
        });
    }
    void TearDown() override {
        // Deleting also unbinds the device, so the next test starts with none; deleting a null
        // pointer does nothing.
        delete CurrentFiscalDevice();  // the controller's part
        SetFiscalDeviceMaker(previousMaker_);
        std::filesystem::remove_all(folder_);
    }
    platform::IniFile Settings(const std::string& content) {
        const auto path = folder_ / "Tapdesk.ini";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // IniFile opens the path. A second call overwrites the same file.
        std::ofstream(path) << content;
        return platform::IniFile(path.string());
    }

    std::filesystem::path folder_;
    TFiscalMaker previousMaker_;
    std::vector<TFiscalKind> kinds_;
    bool makes_ = true;
    bool failFirstLoad_ = false;
};

TEST_F(FactoryTest, WithoutADeviceRaisesNoFiskmod) {
    // The maker returns null, which the factory must turn into the NoFiskmod message with no
    // device bound.
    makes_ = false;
    auto settings = Settings("[Fiscal]\n");
    try {
        CreateFiscalDevice(settings);
        ADD_FAILURE();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), MessageText("NoFiskmod"));
    }
    EXPECT_EQ(CurrentFiscalDevice(), nullptr);
}

TEST_F(FactoryTest, TheDefaultFactoryMakesTheDriverAdapterWithAndWithoutFuel) {
    // Brings back the maker that was in place before SetUp, so the real choice of device is
    // tested; TearDown setting it again changes nothing.
    SetFiscalDeviceMaker(previousMaker_);
    const struct {
        const char* settings;
        std::string message;
    } rows[] = {
        // The driver adapter is made, but there is no such driver to bind.
        {"[Fiscal]\nDll=Driver.dll\n", MessageText("IllegalFiskmod")},
        {"[Fiscal]\nDll=Driver.dll\nFuel=1\n", MessageText("IllegalFiskmod")},
    };
    for (const auto& r : rows) {
        auto settings = Settings(r.settings);
        try {
            CreateFiscalDevice(settings);
            ADD_FAILURE() << r.settings;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.what(), r.message) << r.settings;
        }
        // The adapter was made before its driver failed to load, so the factory has to drop it
        // again; otherwise the second row would meet a device already bound.
        EXPECT_EQ(CurrentFiscalDevice(), nullptr);
    }
}

// Dll decides between the built-in device and an adapter. Fuel matters only together with Dll:
// alone it still gives Implemented.
TEST_F(FactoryTest, KindFollowsDllAndFuel) {
    struct Row {
        const char* settings;
        TFiscalKind kind;
    };
    const Row rows[] = {
        {"[Fiscal]\n", TFiscalKind::Implemented},
        {"[Fiscal]\nDll=Driver.dll\n", TFiscalKind::External},
        {"[Fiscal]\nDll=Driver.dll\nFuel=1\n", TFiscalKind::FuelExternal},
        {"[Fiscal]\nFuel=1\n", TFiscalKind::Implemented},
    };
    for (const Row& r : rows) {
        kinds_.clear();
        auto settings = Settings(r.settings);
        // Deleted in each round, because with a device still bound the factory would reuse it and
        // not call the maker, leaving kinds_ empty.
        delete CreateFiscalDevice(settings);
        ASSERT_EQ(kinds_.size(), 1u) << r.settings;
        EXPECT_EQ(kinds_[0], r.kind) << r.settings;
    }
}

TEST_F(FactoryTest, SecondCallKeepsTheDeviceAndRereadsPostfixAndConfiguration) {
    auto first = Settings("[Fiscal]\nShiftIDPostfix=K\n");
    auto* device = static_cast<RecordingFiscal*>(CreateFiscalDevice(first));
    EXPECT_EQ(device->ShiftPostfix(), "K");
    // The new Dll value would ask for another kind, but the bound device stays and only its
    // postfix and configuration are read again.
    auto second = Settings("[Fiscal]\nShiftIDPostfix=L\nDll=Other.dll\n");
    EXPECT_EQ(CreateFiscalDevice(second), device);
    EXPECT_EQ(kinds_.size(), 1u);
    EXPECT_EQ(device->ShiftPostfix(), "L");
    // Init runs once, while LoadConfig runs on both calls. Its last recorded argument is 1 for the
    // first set-up and 0 for a reload.
    EXPECT_EQ(device->Names(), (std::vector<std::string>{"Init", "LoadConfig", "LoadConfig"}));
    const auto loads = device->ArgsOf("LoadConfig");
    EXPECT_EQ(loads[0].back(), '1');
    EXPECT_EQ(loads[1].back(), '0');
}

TEST_F(FactoryTest, AFailedFirstSetUpLeavesNoHalfBoundDevice) {
    failFirstLoad_ = true;
    auto settings = Settings("[Fiscal]\n");
    // The failure comes from LoadConfig, after the maker has returned the device, so the factory
    // must discard it and pass the exception on.
    EXPECT_THROW(CreateFiscalDevice(settings), platform::Exception);
    EXPECT_EQ(CurrentFiscalDevice(), nullptr);
    // The next load makes a new device and binds it from the start.
    auto* device = static_cast<RecordingFiscal*>(CreateFiscalDevice(settings));
    EXPECT_EQ(kinds_.size(), 2u);
    // A final 1 shows that the replacement is set up as new, not reloaded as if the failed attempt
    // had counted.
    EXPECT_EQ(device->ArgsOf("LoadConfig").back().back(), '1');
}

TEST_F(FactoryTest, DestroyingTheDeviceUnbindsIt) {
    auto settings = Settings("[Fiscal]\n");
    delete CreateFiscalDevice(settings);
    EXPECT_EQ(CurrentFiscalDevice(), nullptr);
    // CurrentFiscalDevice returns null when nothing is bound, while FiscalDevice raises an
    // exception.
    EXPECT_THROW(FiscalDevice(), platform::Exception);
}

TEST_F(FactoryTest, TheControllerKeepsTheOneDeviceAcrossReloads) {
    auto settings = Settings("[Fiscal]\n");
    {
        // The inner block ends the controller's life before the last check, which then sees that
        // its device was unbound with it.
        TState state;
        state.CreateFiscal(settings);
        TFiscal* device = state.Fiscal.get();
        ASSERT_NE(device, nullptr);
        state.CreateFiscal(settings);
        EXPECT_EQ(state.Fiscal.get(), device);
        // The kind made here is not a fuel device, so the controller's fuel pointer stays null.
        EXPECT_EQ(state.FuelFiscal, nullptr);
        EXPECT_EQ(kinds_.size(), 1u);
    }
    EXPECT_EQ(CurrentFiscalDevice(), nullptr);  // freed with the controller
}

}  // namespace
