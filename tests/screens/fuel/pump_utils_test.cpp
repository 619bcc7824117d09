// The pump utilities and the day and night screens on the whole program at
// a fuel station: the real controller, fuel model and link over the packet
// driver, the stand-in fiscal driver's fuel view, and the pump controller
// simulator (pumpctl) on a pseudo-terminal serving the pumps and automat 1.
// Every request waits for the simulator's answer, never for a time window;
// only the automat that never answers is given a short wait.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTabWidget>

#include "controller/commands/document_commands.h"
#include "controller/state/state.h"
#include "data/tables/automat.h"
#include "screens/fuel/forms/form_day_night.h"
#include "screens/fuel/forms/form_pump_utils.h"
#include "screens/fuel/forms/frame_automat.h"
#include "screens/fuel/forms/pump_utils_strip.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "screens/fuel/pump_strip.h"
#include "platform/text/text.h"
#include "tests/controller/state/program_rig.h"
#include "tests/support/file_watch.h"

extern char** environ;

namespace {

using namespace FuelSubsystem;
using platform::Variant;

std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// Cashier 2 ("boss") is the service user.
std::string ServiceRules() {
    std::string xml = kRulesXml;
    const std::string boss = "<role name=\"boss\">";
    xml.insert(xml.find(boss) + boss.size(), "\n      <operation name=\"servis_code\" value=\"2\"/>");
    return xml;
}

class PumpUtilsStation : public ::testing::Test {
protected:
    void SetUp() override { Start(true); }
    // The station with the pump controller simulator, or with none.
    void Start(bool withSimulator) {
        rig = std::make_unique<ProgramRig>(ProgramRig::With([&](ProgramRig::Options& o) {
            o.builtInFiscal = true;
            o.general = "[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
            if (withSimulator) o.extraIni = "[FuelController]\nControllerCom=4\n";
            o.rulesXml = ServiceRules();
        }));
        const std::string setUp = std::string(TILLANT_BIN_DIR) + "/tillant-demo-data --station-driver " +
                                  TILLANT_BIN_DIR + "/libFiscalDrv.so " + rig->dir.Path() + " >/dev/null";
        ASSERT_EQ(std::system(setUp.c_str()), 0);
        const std::string data = rig->dir.File("Data");
        {
            // Automat 1 on channel 5 is one at the simulator; automat 2 on
            // channel 6 is not, so nothing ever answers it.
            TZirAutomat table;
            const TTableLayout layout{"Automats.dbf", table.GetFieldDefs(), table.GetFieldDefCount()};
            auto automat = [](int number, const char* name, int channel) {
                return demo::TRow{{"Number", Variant(number)}, {"Name", Variant(name)}, {"Active", Variant(1)},
                                  {"Channel", Variant(channel)}, {"Spec", Variant(0x0F)}, {"Check", Variant(1)},
                                  {"Znum", Variant(1)}};
            };
            demo::WriteTable(data, layout, {automat(1, "Automats 1", 5), automat(2, "Automats 2", 6)});
        }
        setenv("TILLANT_FISCALDRV_DIR", rig->dir.Path().c_str(), 1);
        if (!withSimulator) {
            rig->Start();
            ASSERT_TRUE(rig->S().HasFuelSubsystem());
            model = rig->S().FuelSubsystem.get();
            return;
        }
        StartSimulator();
        setenv("TILLANT_COM4", link.c_str(), 1);
        rig->Start();
        ASSERT_TRUE(rig->S().HasFuelSubsystem());
        model = rig->S().FuelSubsystem.get();
        // Automat 1 has reported its state: the simulator took the script.
        ASSERT_TRUE(WaitUntil([&] {
            TFuelLockGuard guard;
            return FindAutomatByNumber(model->Automats(), 1)->Status.Snapshot().state == 0;
        }));
    }
    void TearDown() override {
        rig.reset();
        if (simulator > 0) {
            kill(simulator, SIGTERM);
            waitpid(simulator, nullptr, 0);
        }
        if (script >= 0) close(script);
        unsetenv("TILLANT_FISCALDRV_DIR");
        unsetenv("TILLANT_COM4");
    }

    // The simulator with automat 1 (local channel 4) and its turnover: pay
    // types 0 and 1 in tank 1 (95), 1 and 4 in tank 2 (98), none in tank 3.
    void StartSimulator() {
        link = rig->dir.File("pumpctl");
        frames = rig->dir.File("pumpctl-frames.txt");
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string program = std::string(TILLANT_BIN_DIR) + "/pumpctl";
        std::vector<std::string> args = {program, "--link", link, "--rate", "0", "--record", frames};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&simulator, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        script = in[1];
        std::string ready;
        for (char c; ready.find('\n') == std::string::npos && read(out[0], &c, 1) == 1;) ready += c;
        close(out[0]);
        ASSERT_EQ(ready.rfind("pumpctl ", 0), 0u) << ready;
        // The turnover first: the automat reports only after it has it.
        Script("turnover 4 1 10 16.59 1\nturnover 4 0 7 11.61 1\nturnover 4 1 2 3.52 2\nturnover 4 4 5 8.80 2\n"
               "automat 4\n");
    }
    // Cashier 2 is the service user, cashier 1 (password 77) is not.
    void Login(const char* cashier, const char* password = nullptr) {
        rig->Key(3, cashier);
        if (password) rig->Key(62, password);
        ASSERT_EQ(rig->S().Regim, regStartCheck);
    }
    void Script(const std::string& lines) {
        ASSERT_EQ(write(script, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
    // A state the link's threads write, looked at again (with the GUI's
    // events processed) whenever pumpctl records a frame: the link keeps
    // polling, so the record keeps growing until the state is reached.
    bool WaitUntil(const std::function<bool()>& done) {
        FileWatch changes({rig->dir.Path()});
        return changes.Until([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    std::string Frames() const {
        std::ifstream f(frames);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }
    int Count(const std::string& text, const std::string& what) const {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Opens the screen of the command; the body works on it as the operator.
    template <class Form>
    void Open(int command, const std::function<void(Form&)>& body) {
        int shown = 0;
        const TModalFormRunner old = SetModalFormRunner([&](QDialog& dialog) {
            ++shown;
            auto& form = dynamic_cast<Form&>(dialog);
            body(form);
            return dialog.result();
        });
        rig->Key(command);
        SetModalFormRunner(old);
        EXPECT_EQ(shown, 1);
    }
    std::vector<std::string> Said(const char* kind) const {
        std::vector<std::string> out;
        for (const auto& d : rig->answerer->shown)
            if (d.kind == kind) out.push_back(d.text);
        return out;
    }
    TPump& Pump(int n) { return *FindPumpByNumber(model->Pumps(), n); }

    std::unique_ptr<ProgramRig> rig;
    TFuelSubsystem* model = nullptr;
    pid_t simulator = -1;
    int script = -1;
    std::string link, frames;
};

TEST_F(PumpUtilsStation, TheAutomatTurnoverSumsTheTanksByPayTypeAndPrintsTheReport) {
    Login("2");
    const std::string paperBefore = rig->Read("fiscaldrv.paper");
    Open<TFormPumpUtils>(177, [&](TFormPumpUtils& form) {
        EXPECT_TRUE(form.PumpPageShown());
        EXPECT_FALSE(form.AutomatPageShown());
        EXPECT_EQ(form.FuelButtonCaption(0), "Kopa");
        EXPECT_EQ(form.FuelButtonCaption(2), "98");
        EXPECT_TRUE(form.FuelButtonShown(3));
        EXPECT_FALSE(form.FuelButtonShown(4)) << "three fuels";
        form.Strip().SelectAutomat(0);
        ASSERT_TRUE(form.AutomatPageShown());
        EXPECT_EQ(form.AutomatNameText(), "Automats 1");
        // The default mask 18: the rows of pay types 1 and 4, at zero.
        EXPECT_EQ(form.TurnoverText(0, 0), "Bezskaidra nauda");
        EXPECT_EQ(form.TurnoverText(1, 0), "Kredits");
        EXPECT_EQ(form.TurnoverText(1, 2), "0.000");
        EXPECT_FALSE(form.TurnoverRowShown(2));

        form.OnKey(176, "");   // every tank
        EXPECT_EQ(form.OperationText(), "Aut. apgr.");
        EXPECT_EQ(form.AnswerText(), "Ok");
        EXPECT_EQ(form.TurnoverText(0, 1), "12.000");
        EXPECT_EQ(form.TurnoverText(0, 2), "20.11");
        EXPECT_EQ(form.TurnoverText(1, 1), "5.000");
        EXPECT_EQ(form.TurnoverText(1, 2), "8.80");
        const std::string all = Frames();
        EXPECT_EQ(Count(all, "frame 33 04 01"), 1);
        EXPECT_EQ(Count(all, "frame 33 04 02"), 1);
        EXPECT_EQ(Count(all, "frame 33 04 03"), 1);

        form.SelectFuelFilter(2);   // 98: only tank 2 is asked
        EXPECT_EQ(form.TurnoverText(0, 1), "0.000") << "a new filter clears the display";
        form.OnKey(176, "");
        EXPECT_EQ(form.TurnoverText(0, 1), "2.000");
        EXPECT_EQ(form.TurnoverText(0, 2), "3.52");
        EXPECT_EQ(form.TurnoverText(1, 2), "8.80");
        const std::string filtered = Frames().substr(all.size());
        EXPECT_EQ(Count(filtered, "frame 33 04"), 1) << filtered;
        EXPECT_EQ(Count(filtered, "frame 33 04 02"), 1) << filtered;

        form.OnKey(221, "");   // the report asks every tank of every fuel
        form.OnKey(42, "");
    });
    EXPECT_EQ(rig->S().Regim, regStartCheck) << "Cancel leads back to the till";
    const std::string report = rig->Read("fiscaldrv.paper").substr(paperBefore.size());
    const std::string expected[] = {
        std::string(40, '*'),
        "          Automat Report (Automats 1)",
        // 95: cash is printed in its fuel's block, the mask's zero row too.
        "     95               Litri      Ls",
        "Skaidra nauda          7.000     11.61",
        "Bezskaidra nauda      10.000     16.59",
        "Kredits                0.000      0.00",
        "Kopa                  17.000     28.20",
        "     98               Litri      Ls",
        "Bezskaidra nauda       2.000      3.52",
        "Kredits                5.000      8.80",
        "Kopa                   7.000     12.32",
        // The grand part: the mask's pay types only.
        "     Kopa             Litri      Ls",
        "Bezskaidra nauda      12.000     20.11",
        "Kredits                5.000      8.80",
        "Kopa                  17.000     28.91",
    };
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = report.find(Cp(line.c_str()), at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" in order in:\n" << report;
        at = found + line.size();
    }
    EXPECT_EQ(report.find("     DD "), std::string::npos) << "a fuel without turnover prints no block";
}

TEST_F(PumpUtilsStation, ThePumpPageReadsTotalsSendsPricesAndBlocks) {
    Login("2");
    auto& answerer = *rig->answerer;
    Open<TFormPumpUtils>(177, [&](TFormPumpUtils& form) {
        EXPECT_EQ(form.Strip().PumpCount(), 4);
        EXPECT_EQ(form.Strip().AutomatCount(), 2);
        EXPECT_EQ(form.NozzleRowsShown(), 2);
        EXPECT_EQ(form.NozzleText(0, 0), "95");
        EXPECT_EQ(form.NozzleText(0, 1), "1.659");
        form.OnKey(176, "");
        EXPECT_EQ(form.OperationText(), "Kopsumma");
        EXPECT_EQ(form.AnswerText(), "Ok");
        EXPECT_EQ(form.NozzleText(0, 2), "0.000");

        const int presets = Count(Frames(), "frame 02 00");
        answerer.answers = {false};
        form.OnKey(178, "");   // asked, answered No: nothing sent
        EXPECT_EQ(form.OperationText(), "Kopsumma");
        answerer.answers = {true};
        form.OnKey(178, "");
        EXPECT_EQ(form.OperationText(), "Cena");
        EXPECT_EQ(form.AnswerText(), "Ok");
        EXPECT_EQ(Count(Frames(), "frame 02 00"), presets + 1) << "the prices went to pump 1 once";

        answerer.answers = {true};
        form.OnKey(179, "");
        EXPECT_TRUE(Pump(1).IsBlocked());
        form.RefreshStates();
        const bool first = form.BlockLabelShown();
        form.RefreshStates();
        EXPECT_NE(form.BlockLabelShown(), first) << "the block label flashes";
        answerer.answers = {true};
        form.OnKey(180, "");
        EXPECT_FALSE(Pump(1).IsBlocked());
        form.RefreshStates();
        EXPECT_FALSE(form.BlockLabelShown());

        form.OnKey(107, "");   // no pump before the first
        EXPECT_EQ(form.Strip().SelectedPump(), 0);
        for (int i = 0; i < 5; ++i) form.OnKey(106, "");   // nor after the last
        EXPECT_EQ(form.Strip().SelectedPump(), 3);
        EXPECT_EQ(form.NozzleText(1, 0), "DD");
        form.OnKey(173, "");
    });
    EXPECT_EQ(rig->S().Regim, regStartCheck) << "OK leaves the regim as it is";
    const std::vector<std::string> asked = Said("yesno");
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], "Nosutit?");
    EXPECT_EQ(asked[2], "Nobloket?");
    EXPECT_EQ(asked[3], "Atbloket?");
}

TEST_F(PumpUtilsStation, TheAutomatsClockAndWorkingTimeAndASilentAutomat) {
    Login("2");
    Open<TFormPumpUtils>(177, [&](TFormPumpUtils& form) {
        form.Strip().SelectAutomat(0);
        form.ReadWorkTime();
        EXPECT_EQ(form.OperationText(), "Darb. laiks");
        EXPECT_EQ(form.AnswerText(), "Ok");
        EXPECT_EQ(form.WorkTimeText(true), "08:00:00");
        EXPECT_EQ(form.WorkTimeText(false), "20:00:00");
        form.EnterWorkTime(true, "0630");
        form.EnterWorkTime(false, "2460");   // no such time: a beep, nothing changes
        EXPECT_EQ(form.WorkTimeText(false), "20:00:00");
        form.EnterWorkTime(false, "2200");
        form.SendWorkTime();
        EXPECT_EQ(form.AnswerText(), "Ok");
        EXPECT_NE(Frames().find("frame 41 04 06 1E 00 16 00 00"), std::string::npos) << Frames();
        form.SetAutomatClock();
        EXPECT_EQ(form.OperationText(), "Laiks");
        EXPECT_EQ(form.AnswerText(), "Ok");
        EXPECT_NE(Frames().find("frame 35 04 "), std::string::npos);

        // Automat 2 never answers: the short wait ends in "Err" and the
        // fields keep their texts.
        form.AnswerWaitMs = 1;
        form.Strip().SelectAutomat(1);
        EXPECT_EQ(form.AutomatNameText(), "Automats 2");
        form.ReadWorkTime();
        EXPECT_EQ(form.AnswerText(), "Err");
        EXPECT_EQ(form.WorkTimeText(true), "06:30:00");
        form.OnKey(176, "");
        EXPECT_EQ(form.AnswerText(), "Err") << "no tank answered";
        EXPECT_EQ(form.TurnoverText(0, 1), "0.000");
        form.OnKey(42, "");
    });
    int beeps = 0;
    for (const auto& d : rig->answerer->shown) beeps += d.kind == "beep";
    EXPECT_EQ(beeps, 1);
}

// The day and night screen, for the service user (cashier 2).
TEST_F(PumpUtilsStation, TheDayAndNightRegimesAreEditedAndSavedByTheServiceUser) {
    Login("2");
    Open<TFormDayNight>(161, [&](TFormDayNight& form) {
        EXPECT_FALSE(form.SaveAllShown());
        EXPECT_FALSE(form.SecondPageOffered()) << "four pumps: no page 9-16";
        EXPECT_TRUE(form.PumpShown(3));
        EXPECT_FALSE(form.PumpShown(4));
        const int32_t before = form.Modes(0);
        // Rows 1..3 are one choice; row 4 switches the dose mark.
        form.OnKey(10003, "");   // type 1 day: dose on
        EXPECT_EQ(form.Modes(0), before ^ 8);
        form.OnKey(10002, "");   // full tank
        EXPECT_EQ(form.Modes(0), 4 | 8);
        form.OnKey(10002, "");   // the chosen row again: nothing
        EXPECT_EQ(form.Modes(0), 4 | 8);
        form.OnKey(10000, "");   // no order, the dose mark kept
        EXPECT_EQ(form.Modes(0), 1 | 8);
        form.OnKey(10016, "");   // row 1's sound: OrderStart and NozzleOut
        EXPECT_TRUE(form.SaveAllShown());

        form.SetTime(0, "1234");
        EXPECT_EQ(form.TimeText(0), "12:34");
        const std::string night = form.TimeText(1);
        form.SetTime(1, "123");   // not four characters: refused
        EXPECT_EQ(form.TimeText(1), night);
        form.SetTime(1, "2200");
        form.ClearTime(2);
        form.SaveAll();
        EXPECT_FALSE(form.SaveAllShown());

        // Four digits that are no time of day: the save is refused rather
        // than storing 99 hours, and the edit stays for the operator to mend.
        form.SetTime(0, "9999");
        EXPECT_EQ(form.TimeText(0), "99:99");
        form.SaveAll();
        EXPECT_TRUE(form.SaveAllShown());
        EXPECT_EQ(form.TimeText(0), "99:99");
        form.OnKey(42, "");
    });
    EXPECT_EQ(rig->S().Regim, regStartCheck);
    EXPECT_EQ(Said("info"), (std::vector<std::string>{MessageText("WrongTime")}));
    EXPECT_EQ(Said("error").size(), 1u);
    const TFuelSettings& settings = model->Settings();
    const TFuelRegim& day = settings.Regims(0).Regim[0];
    EXPECT_FALSE(TFuelSettings::ModeTest(day, RegimeAutomatic));
    EXPECT_TRUE(TFuelSettings::ModeTest(day, RegimeDose));
    EXPECT_EQ(day.sounds & ((1u << SoundOrderStart) | (1u << SoundNozzleOut)),
              (1u << SoundOrderStart) | (1u << SoundNozzleOut));
    EXPECT_EQ(settings.Regims(0).GetSwitchTime(1), 12 * 3600 + 34 * 60) << "the day begins";
    EXPECT_EQ(settings.Regims(0).GetSwitchTime(0), 22 * 3600) << "the night begins";
    EXPECT_EQ(settings.Regims(1).GetSwitchTime(1), -1) << "cleared";
}

TEST_F(PumpUtilsStation, PumpsSwitchBetweenDayNightAndTheTimes) {
    Login("1", "77");   // a cashier without the service code
    model->SecondsOfDay = [] { return 23 * 3600; };   // night by the demo times
    Open<TFormDayNight>(161, [&](TFormDayNight& form) {
        form.OnKey(1031, "2");   // the type is the service user's: a beep
        EXPECT_EQ(Pump(1).Type(), 0);
        EXPECT_FALSE(form.SaveAllShown());
        form.OnKey(10005, "");
        EXPECT_FALSE(form.SaveAllShown()) << "never offered to a cashier";

        form.OnKey(1034, "");   // every fixed pump to night
        for (int n = 1; n <= 4; ++n) {
            if (Pump(n).Selector() != 2) {
                EXPECT_EQ(Pump(n).Selector(), 1) << n;
            }
        }
        form.OnKey(1033, "");
        for (int n = 1; n <= 4; ++n) {
            if (Pump(n).Selector() != 2) {
                EXPECT_EQ(Pump(n).Selector(), 0) << n;
            }
        }

        // "Auto" on a fixed pump makes it follow the times; again, it fixes
        // it to the regime of now.
        if (Pump(1).Selector() != 2) form.ColumnAutoClick(0);
        EXPECT_EQ(Pump(1).Selector(), 2);
        EXPECT_EQ(form.PumpAuto(0), "Auto");
        const uint8_t now = Pump(1).GetEffectiveRegime();
        form.ColumnAutoClick(0);
        EXPECT_EQ(Pump(1).Selector(), now);
        EXPECT_EQ(form.PumpAuto(0), "");
        EXPECT_EQ(form.PumpPicture(0), now == 1 ? "Images/Fuel/Night.bmp" : "Images/Fuel/Day.bmp");
        form.ColumnDayNightClick(0);
        EXPECT_EQ(Pump(1).Selector(), now == 1 ? 0 : 1);
        form.MoveRow(-1);
        EXPECT_EQ(form.SelectedRow(), 0);
        for (int i = 0; i < 6; ++i) form.MoveRow(1);
        EXPECT_EQ(form.SelectedRow(), 3) << "no row past the last pump";
        form.OnKey(173, "");
    });
    int beeps = 0;
    for (const auto& d : rig->answerer->shown) beeps += d.kind == "beep";
    EXPECT_EQ(beeps, 1);
}

// The automat frames read the model only: the station without a pump
// controller, so that nothing but the test writes the automats' states.
class AutomatFrames : public PumpUtilsStation {
protected:
    void SetUp() override { Start(false); }
};

TEST_F(AutomatFrames, TheButtonShowsTheStatePictureAndTheErrorMark) {
    TFrameAutomat frame(nullptr, 1);
    frame.SetState(2, 1);
    EXPECT_EQ(frame.PictureFile(), "Images/Fuel/Automat2.jpg");
    EXPECT_TRUE(frame.ErrorShown());
    frame.SetState(3, 0);   // no picture for state 3: the last one stays
    EXPECT_EQ(frame.PictureFile(), "Images/Fuel/Automat2.jpg");
    EXPECT_FALSE(frame.ErrorShown());
    frame.SetState(6, 0);
    EXPECT_EQ(frame.PictureFile(), "Images/Fuel/Automat6.jpg");
    frame.SetState(7, 0);
    EXPECT_EQ(frame.PictureFile(), "Images/Fuel/Automat6.jpg");

    // The main strip's automat buttons are these frames.
    TPumpStrip& strip = *rig->S().PumpStrip;
    ASSERT_EQ(strip.AutomatCount(), 2);
    strip.SetAutomatState(1, 4, 0);
    EXPECT_EQ(strip.AutomatPictureOf(1), "Images/Fuel/Automat4.jpg");
}

TEST_F(AutomatFrames, TheSidePanelShowsPumpFuelAndAtMostThreeErrors) {
    TAutomatFrameCurrent panel(nullptr, *model);
    TPumpAutomat& automat = *FindAutomatByNumber(model->Automats(), 2);
    struct Row {
        const char* what;
        int errorBits, pump, tank;
        const char* pumpText;
        const char* fuel;
        const char* price;
        std::vector<std::string> errors;
    };
    const Row rows[] = {
        {"every error bit: the first three", 0xFF, 2, 2, "2", "98", "1.759",
         {Cp("Nav papīra CLP"), Cp("Nav papīra KLP"), Cp("Ventilātora atteice")}},
        {"the case open only", 0x80, 3, 3, "3", "DD", "1.599", {Cp("Korpuss ir atverts")}},
        {"no pump chosen", 0, 0, 1, "", "", "", {}},
        {"a pump but no such tank", 0x05, 1, 9, "1", "", "", {Cp("Nav papīra CLP"), Cp("Ventilātora atteice")}},
    };
    for (const Row& row : rows) {
        {
            TFuelLockGuard guard;
            automat.Status.SetState(3, row.errorBits);
            automat.Status.SetPumpAndValue(row.pump, row.tank);
        }
        panel.Show(true, 1, "Images/Fuel/Automat2.jpg");
        EXPECT_EQ(panel.NumberText(), "2") << row.what;
        EXPECT_EQ(panel.PumpText(), row.pumpText) << row.what;
        EXPECT_EQ(panel.FuelText(), row.fuel) << row.what;
        EXPECT_EQ(panel.PriceText(), row.price) << row.what;
        EXPECT_EQ(panel.Errors(), row.errors) << row.what;
        EXPECT_EQ(panel.PictureFile(), "Images/Fuel/Automat2.jpg");
    }
    panel.Show(false, 0, "");   // not visible: nothing changes
    EXPECT_EQ(panel.NumberText(), "2");
}

TEST_F(AutomatFrames, ATouchedAutomatTakesTheFuelSidePanel) {
    Login("2");
    {
        TFuelLockGuard guard;
        TPumpAutomat& automat = *FindAutomatByNumber(model->Automats(), 2);
        automat.Status.SetState(3, 0x80);
        automat.Status.SetPumpAndValue(3, 3);
    }
    rig->S().PumpStrip->SelectAutomat(1);
    EXPECT_EQ(rig->S().SubState, 7);
    auto* panel = rig->form->findChild<QWidget*>("FuelSidePanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isHidden());
    auto* tabs = panel->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    auto* shown = dynamic_cast<TAutomatFrameCurrent*>(tabs->currentWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->NumberText(), "2");
    EXPECT_EQ(shown->FuelText(), "DD");
    EXPECT_EQ(shown->Errors(), std::vector<std::string>{Cp("Korpuss ir atverts")});
}

}  // namespace
