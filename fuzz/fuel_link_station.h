/*
 * Builds a working fuel model from canned fiscal data and hands it to fuzz targets through
 * TheStation. The constructor registers the fiscal, loads the model from it and a short settings
 * file, then attaches the link and the automats. The station lives across inputs, so what one
 * input leaves in slots or fillings is met by the next unless the target clears it.
 */
#pragma once
// A fuel station for the link's fuzz targets: two pumps on channels 1 and 2,
// two automats on channels 5 and 6, all on controller 1, over a fuel view in
// memory and a packet driver that drops what it is given. Made once.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "fuel/link/fuel_controller.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/ini/ini.h"
#include "tests/support/recording_fuel_fiscal.h"

namespace fuzz_fuel {

class SilentPlayer : public FuelSubsystem::TSoundPlayer {
public:
    void PlayWave(const std::string&) override {}
};

class NoPort : public FuelSubsystem::TPortpackPort {
public:
    // The callbacks are dropped, so this port never calls back into the link; targets pass frames
    // to HandleFrame themselves.
    void SetCallbacks(PortpackCallback, PortpackCallback, void*) override {}
    void EnableLog(int) override {}
    int Add(int, int, int) override { return 0; }
    int Send(int, const void*, int, int) override { return 0; }
    int Rec(void*, int, int* len, int) override {
        *len = 0;
        return 0;
    }
    void Close() override {}
    void SetDumpFilter(PortpackDumpFilter, void*) override {}
};

struct Station {
    RecordingFuelFiscal fiscal;
    std::unique_ptr<TFuelSubsystem> model;
    // Not owned here: the model takes the controller over in SetLink.
    FuelSubsystem::TFuelController* link = nullptr;
    FuelSubsystem::TPumpAutomat* automats[2] = {};

    Station() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/tillant-fuzz-fuel-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        FuelSubsystem::SetFuelFiscal(&fiscal);
        fiscal.Fuels[0].name = "95";
        fiscal.Fuels[0].price.SetText("1.250");
        fiscal.Fuels[1].name = "DD";
        fiscal.Fuels[1].price.SetText("1.100");
        fiscal.Tanks[0] = {"T1", 0, 100, 9000, 5000, 0};
        fiscal.Tanks[1] = {"T2", 1, 100, 9000, 4000, 0};
        fiscal.Pumps[0].tankIndexes = {0, 1, -1, -1, -1, -1, -1, -1};
        fiscal.Pumps[0].channel = 1;
        fiscal.Pumps[0].selector = 0;
        fiscal.Pumps[0].maximumOrder = 20;
        fiscal.Pumps[1].tankIndexes = {1, -1, -1, -1, -1, -1, -1, -1};
        fiscal.Pumps[1].channel = 2;
        fiscal.Pumps[1].selector = 0;
        fiscal.Block[4] = 4;   // automatic regime
        fiscal.Block[6] = 4;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // IniFile opens it.
        std::ofstream(dir + "/Tapdesk.ini") << "[FuelController]\n";
        model = std::make_unique<TFuelSubsystem>(std::make_unique<SilentPlayer>());
        platform::IniFile ini(dir + "/Tapdesk.ini");
        model->Load(ini);
        // The file goes first, as only an empty folder can be removed.
        std::remove((dir + "/Tapdesk.ini").c_str());
        std::remove(dir.c_str());
        auto owned = std::make_unique<FuelSubsystem::TFuelController>(*model, std::make_unique<NoPort>());
        // Taken before the move below, which leaves owned null.
        link = owned.get();
        model->SetLink(std::move(owned));
        for (int i = 0; i < 2; ++i) {
            automats[i] = new FuelSubsystem::TPumpAutomat(i + 1);
            // Index 1, for example, is built with number 2 and gets channel 6.
            automats[i]->Channel = 5 + i;
            model->Automats().Add(automats[i]);
        }
    }
};

inline Station& TheStation() {
    // Made on the first call and never deleted, so no destructor runs at exit.
    static Station* station = new Station();
    return *station;
}

}  // namespace fuzz_fuel
