#pragma once
// A fuel model over the recording fuel view and link, with its logs and
// tables in a temporary start folder of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/logs/logs.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/ini/ini.h"
#include "tests/support/amount_text.h"
#include "tests/support/recording_fuel_fiscal.h"
#include "tests/support/recording_fuel_link.h"

// Plays nothing; counts the files it was asked for.
class RecordingSoundPlayer : public FuelSubsystem::TSoundPlayer {
public:
    void PlayWave(const std::string& file) override {
        std::lock_guard<std::mutex> l(m);
        played.push_back(file);
    }
    std::mutex m;
    std::vector<std::string> played;
};

class FuelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tillant-fuel-XXXXXX";
        dir = mkdtemp(tmpl);
        ProgramLogs().SetFolder(dir);
        FuelSubsystem::SetFuelFiscal(&fiscal);
    }
    void TearDown() override {
        model.reset();
        FuelSubsystem::SetFuelFiscal(nullptr);
        ProgramLogs().SetFolder(".");
        std::filesystem::remove_all(dir);
    }

    // Fuels 1 and 2, tanks 1 (fuel 1) and 2 (fuel 2); pump 1 nozzle 1 on
    // tank 1 and nozzle 2 on tank 2; pump 2 nozzle 1 on tank 2.
    void Station() {
        fiscal.Fuels[0] = {"95", Price("1.250"), 1, 3, "L.", "9501"};
        fiscal.Fuels[1] = {"DD", Price("1.100"), 1, 3, "L.", "9502"};
        fiscal.Tanks[0] = {"T1", 0, 100, 9000, 5000, 0};
        fiscal.Tanks[1] = {"T2", 1, 100, 9000, 4000, 0};
        fiscal.Pumps[0].tankIndexes = {0, 1, -1, -1, -1, -1, -1, -1};
        fiscal.Pumps[0].channel = 1;
        fiscal.Pumps[1].tankIndexes = {1, -1, -1, -1, -1, -1, -1, -1};
        fiscal.Pumps[1].channel = 2;
    }

    // Makes the model and loads it from an ini file of the given text.
    TFuelSubsystem& Load(const std::string& ini = "") {
        if (!model) Make();
        std::string path = dir + "/Tapdesk.ini";
        std::ofstream(path) << ini;
        platform::IniFile file(path);
        model->Load(file);
        return *model;
    }
    TFuelSubsystem& Make() {
        auto p = std::make_unique<RecordingSoundPlayer>();
        player = p.get();
        model = std::make_unique<TFuelSubsystem>(std::move(p));
        auto l = std::make_unique<RecordingFuelLink>();
        link = l.get();
        model->SetLink(std::move(l));
        return *model;
    }

    static TFuelPrice Price(const char* text) {
        TFuelPrice p;
        p.SetText(text);
        return p;
    }
    std::string ErrorLog() const {
        std::ifstream in(dir + "/Error.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir;
    RecordingFuelFiscal fiscal;
    std::unique_ptr<TFuelSubsystem> model;
    RecordingFuelLink* link = nullptr;
    RecordingSoundPlayer* player = nullptr;
};
