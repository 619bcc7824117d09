#include "tests/fuel/model/fuel_fixture.h"

using namespace FuelSubsystem;

namespace {

class Settings : public FuelFixture {};

TEST_F(Settings, ReadsTheSectionsWithTheirDefaultsAndClamps) {
    // Only 2 is kept as written; zero, negative, too large and non-numeric values all read as 4.
    struct {
        const char* value;
        int maxResumed;
    } cases[] = {{"0", 4}, {"5", 4}, {"-1", 4}, {"2", 2}, {"x", 4}};
    for (auto c : cases) {
        // Each case starts without a model, so the value checked cannot be left over from the case
        // before.
        model.reset();
        Load(std::string("[FuelController]\nMaxResumed=") + c.value + "\n");
        EXPECT_EQ(model->Settings().MaxResumed, c.maxResumed) << c.value;
    }
    model.reset();
    TFuelSettings& s = Load(
                           "[FuelController]\nControllerCom= 1, ,3 \nPumpLogEnabled =1\nLogCount=3\n"
                           "ClearOrderAutoUnderflow=0.0125\nCmdExecuteTimeout=900\n[FuelSounds]\nRepeatPeriod=7\n")
                           .Settings();
    EXPECT_EQ(s.ControllerCom, (std::vector<std::string>{"1", "3"}));
    EXPECT_TRUE(s.PumpLogEnabled) << "the key is written with a trailing blank";
    EXPECT_EQ(s.LogCount, 3);
    // The amount is held in thousandths: 0.0125 is 12.5 of them, which rounds up to 13.
    EXPECT_EQ(s.ClearOrderAutoUnderflow.value, 13);
    EXPECT_EQ(s.CmdExecuteTimeout, 900);
    // The keys from here to ChannelsPerController are absent from the text above, so these are the
    // defaults.
    EXPECT_EQ(s.SendControllerTimeout, 3000);
    EXPECT_EQ(s.AutomatOrderTimeout, 300000);
    EXPECT_EQ(s.ChannelsPerController, 16);
    EXPECT_EQ(s.RepeatPeriod, 7);
}

TEST(ControllerCom, PiecesAreTrimmedAndEmptyOnesDropped) {
    // The blank middle piece is trimmed to nothing and dropped, so positions are not kept: "3"
    // becomes the second entry.
    EXPECT_EQ(ParseControllerCom(" 1, , 3 "), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(ParseControllerCom(""), std::vector<std::string>{});
    EXPECT_EQ(ParseControllerCom(",,"), std::vector<std::string>{});
    EXPECT_EQ(ParseControllerCom("4"), (std::vector<std::string>{"4"}));
}

// Seconds since midnight, the unit of the switch times; T(8, 30, 0) is 30600.
int T(int h, int m, int s) { return h * 3600 + m * 60 + s; }

TEST(DayNight, RegimeByTimeOfDay) {
    // A switch time belongs to the regime it starts: with night from 18:00 and day from 08:00,
    // 07:59:59 is night and 08:00:00 is day. With one time unset, the other splits the day at
    // midnight: night from 22:00 alone covers 23:59:59 but not 00:00:00.
    struct {
        const char* name;
        int32_t t0, t1;   // night begins, day begins
        int32_t now;
        uint8_t regim;    // 0 day, 1 night
    } cases[] = {
        {"unset", -1, -1, T(23, 0, 0), 0},
        {"evening_before_morning_0759", T(18, 0, 0), T(8, 0, 0), T(7, 59, 59), 1},
        {"evening_before_morning_1800", T(18, 0, 0), T(8, 0, 0), T(18, 0, 0), 1},
        {"evening_before_morning_0800", T(18, 0, 0), T(8, 0, 0), T(8, 0, 0), 0},
        {"evening_before_morning_1759", T(18, 0, 0), T(8, 0, 0), T(17, 59, 59), 0},
        {"night_at_2200_only_2359", T(22, 0, 0), -1, T(23, 59, 59), 1},
        {"night_at_2200_only_midnight", T(22, 0, 0), -1, 0, 0},
        {"day_at_0600_only_0559", -1, T(6, 0, 0), T(5, 59, 59), 1},
        {"day_at_0600_only_0600", -1, T(6, 0, 0), T(6, 0, 0), 0},
        {"night_inside_day_0200", T(1, 0, 0), T(3, 0, 0), T(2, 0, 0), 1},
        {"night_inside_day_0300", T(1, 0, 0), T(3, 0, 0), T(3, 0, 0), 0},
        {"same_times", T(5, 0, 0), T(5, 0, 0), T(5, 0, 0), 1},
    };
    for (auto& c : cases) {
        TFuelPumpRegims r;
        r.SwitchTime[0] = c.t0;
        r.SwitchTime[1] = c.t1;
        EXPECT_EQ(r.RegimAt(c.now), c.regim) << c.name;
    }
}

TEST(DayNight, SwitchTimeTexts) {
    // Empty text is a valid "unset" and gives -1, so refusal needs its own marker, -2, which
    // exists only in this table. Seconds may be left out, but each part given must have two
    // digits.
    struct {
        const char* text;
        int32_t seconds;   // -2: refused
    } cases[] = {
        {"", -1},         {"00:00:00", 0},  {"23:59:59", T(23, 59, 59)}, {"08:30", T(8, 30, 0)},
        {"24:00:00", -2}, {"12:60:00", -2}, {"12:00:60", -2},            {"ab:00:00", -2},
        {"1:00:00", -2},  {"-1:00:00", -2}, {"12-00-00", -2},            {"12:00:0", -2},
    };
    for (auto& c : cases) {
        if (c.seconds == -2) {
            EXPECT_THROW(SwitchTimeFromText(c.text), platform::EConvertError) << c.text;
        } else {
            EXPECT_EQ(SwitchTimeFromText(c.text), c.seconds) << c.text;
        }
    }
    TFuelPumpRegims r;
    r.SwitchTime[0] = T(18, 5, 9);
    EXPECT_EQ(r.SwitchTimeText(0), "18:05:09");
    EXPECT_EQ(r.SwitchTimeText(1), "");
    // There are only two switch times; an index past them gives empty text.
    EXPECT_EQ(r.SwitchTimeText(2), "");
}

TEST_F(Settings, RegimesComeFromTheDeviceBlockAndFollowThePumpSelector) {
    // Type 1: day mode 4 with sounds 0 and 2, night mode 7 with sound 1,
    // night from 22:00, day from 06:00. Bytes 0-3 belong to the device.
    fiscal.Block = {0xDE, 0xAD, 0xBE, 0xEF};
    // Each type takes 12 bytes starting at byte 4: day mode, day sounds, night mode, night sounds,
    // then two 32-bit times. Type 1 therefore begins at 4 + 12 = 16.
    fiscal.Block[16] = 4;
    // One bit per sound: 0x05 is bits 0 and 2, and 0x02 below is bit 1.
    fiscal.Block[17] = 0x05;
    fiscal.Block[18] = 7;
    fiscal.Block[19] = 0x02;
    int32_t t0 = T(22, 0, 0), t1 = T(6, 0, 0);
    std::memcpy(&fiscal.Block[20], &t0, 4);
    std::memcpy(&fiscal.Block[24], &t1, 4);
    // Four 0xFF bytes read as the int32 value -1, which means unset; zero bytes would mean
    // midnight.
    for (int i = 8; i < 16; ++i) fiscal.Block[i] = 0xFF;   // type 0: both times unset
    Station();
    fiscal.Pumps[0].type = 1;
    // Selector 2 follows the clock, while 0 on the other pump holds it in the day regime at any
    // hour.
    fiscal.Pumps[0].selector = 2;
    fiscal.Pumps[1].type = 1;
    fiscal.Pumps[1].selector = 0;
    Make();
    int32_t now = T(23, 0, 0);
    // The clock captures now by reference, so assigning now later moves the time without another
    // Load.
    model->SecondsOfDay = [&] { return now; };
    TFuelSubsystem& m = Load();
    TPump& byTime = *m.Pumps().Find(1);
    TPump& day = *m.Pumps().Find(2);

    EXPECT_EQ(byTime.GetEffectiveRegime(), 1);
    EXPECT_TRUE(byTime.HasRegimeMode(RegimeDose));
    EXPECT_TRUE(m.PumpHasSound(byTime, SoundAskOrder));
    EXPECT_FALSE(m.PumpHasSound(byTime, SoundAskFull));
    EXPECT_EQ(day.GetEffectiveRegime(), 0);
    EXPECT_FALSE(day.HasRegimeMode(RegimeDose));
    EXPECT_TRUE(day.HasRegimeMode(RegimeAutomatic));
    EXPECT_TRUE(m.PumpHasSound(day, SoundAutoStart));
    now = T(12, 0, 0);
    // Noon lies after 06:00 and before 22:00, so the same pump is back in day.
    EXPECT_EQ(byTime.GetEffectiveRegime(), 0);
    EXPECT_EQ(m.Settings().Regims(0).GetSwitchTime(0), -1);
    EXPECT_EQ(m.Settings().Regims(7).GetSwitchTime(0), -1) << "an unknown type reads as type 0";
    // Type 0 has no switch times and would be day by the clock, so the 1 can only come from the
    // selector.
    EXPECT_EQ(m.Settings().RegimIndexOf(0, 9, 0), 1) << "an unknown selector gives night";
}

TEST_F(Settings, StoringRegimesWritesTheBlockOnlyWhenItChanges) {
    fiscal.Block = {1, 2, 3, 4};
    // Unset times match the empty texts of the default input; left at zero they would differ from
    // it and cause a write.
    for (int i = 8; i < 16; ++i) fiscal.Block[i] = 0xFF;
    for (int i = 20; i < 28; ++i) fiscal.Block[i] = 0xFF;
    Station();
    TFuelSettings& s = Load().Settings();
    std::array<std::array<TRegimInput, 2>, 2> in{};
    s.StoreRegims(in, fiscal);
    EXPECT_EQ(fiscal.CountOf("GetSettingsBlock"), 0) << "the same regimes write nothing";

    // The first index is the type, the second the regime. The time in slot 0 is when night begins,
    // though the mode beside it is the day's.
    in[1][0].mode = 5;
    // Sounds 0 and 4 give 1 + 16 = 0x11.
    in[1][0].sounds = {true, false, false, false, true};
    in[1][0].switchTime = "21:30:00";
    in[0][1].switchTime = "07:00:00";
    s.StoreRegims(in, fiscal);
    // This is the call that hands the device its new block, so its count is the number of writes.
    EXPECT_EQ(fiscal.CountOf("GetSettingsBlock"), 1);
    std::array<uint8_t, 28> want{};
    want = fiscal.Block;
    EXPECT_EQ(want[0] + want[1] + want[2] + want[3], 10) << "bytes 0-3 carried over";
    EXPECT_EQ(want[16], 5);
    EXPECT_EQ(want[17], 0x11);
    int32_t t;
    std::memcpy(&t, &want[20], 4);
    EXPECT_EQ(t, T(21, 30, 0));
    std::memcpy(&t, &want[12], 4);
    EXPECT_EQ(t, T(7, 0, 0));
    EXPECT_EQ(s.Regims(1).SwitchTimeText(0), "21:30:00");

    in[0][0].switchTime = "25:00:00";
    // A valid mode goes in with the bad time to show that the whole store is dropped, not just the
    // time.
    in[0][0].mode = 1;
    EXPECT_THROW(s.StoreRegims(in, fiscal), platform::EConvertError);
    EXPECT_EQ(fiscal.CountOf("GetSettingsBlock"), 1) << "a bad time writes nothing";
    EXPECT_EQ(s.Regims(0).Regim[0].mode, 0);

    // The time is valid again and mode 1 still differs from the held 0, so the store gets as far
    // as the device and fails there. Settings may take the new regimes only once the device has
    // accepted them.
    in[0][0].switchTime = "";
    fiscal.Fail = {"GetSettingsBlock"};
    EXPECT_THROW(s.StoreRegims(in, fiscal), platform::Exception);
    EXPECT_EQ(s.Regims(0).Regim[0].mode, 0) << "a refused block is not held";
}

TEST_F(Settings, OutOfDayTimesInTheDeviceBlockSwitchNothing) {
    // The last second of a day is 86399, so 90000 is past it; -5 is negative without being the
    // unset mark. Both must read as -1.
    int32_t bad = 90000, neg = -5;
    std::memcpy(&fiscal.Block[8], &bad, 4);
    std::memcpy(&fiscal.Block[12], &neg, 4);
    Station();
    TFuelSettings& s = Load().Settings();
    EXPECT_EQ(s.Regims(0).GetSwitchTime(0), -1);
    EXPECT_EQ(s.Regims(0).GetSwitchTime(1), -1);
    EXPECT_EQ(s.Regims(0).RegimAt(T(23, 0, 0)), 0);
}

TEST_F(Settings, SoundFilesAreTakenInTheFolderOfTheLoad) {
    Station();
    std::filesystem::path before = std::filesystem::current_path();
    // Relative sound files are resolved against the current folder during Load. The old folder is
    // restored before the checks, so a path resolved only when asked for would come out wrong.
    std::filesystem::current_path(dir);
    TFuelSettings& s =
        Load("[FuelSounds]\nAskFull=ask.wav\nAskOrder=/opt/sounds/order.wav\nNozzleOut=Sounds\\out.wav\n").Settings();
    std::filesystem::current_path(before);
    EXPECT_EQ(s.Sounds.File(SoundAskFull), std::filesystem::path(dir).string() + "/ask.wav");
    EXPECT_EQ(s.Sounds.File(SoundAskOrder), "/opt/sounds/order.wav");
    // The backslash in the ini value comes out as a forward slash.
    EXPECT_EQ(s.Sounds.File(SoundNozzleOut), std::filesystem::path(dir).string() + "/Sounds/out.wav");
    EXPECT_EQ(s.Sounds.File(SoundAutoStart), "");
    // Sounds are numbered 0 to 4; an index outside them gives no file, as does a sound without a
    // key.
    EXPECT_EQ(s.Sounds.File(5), "");
    EXPECT_EQ(s.Sounds.File(-1), "");
}

}  // namespace
