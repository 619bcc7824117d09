#pragma once
// A stand-in for the pump controller link: records the commands the fuel
// model queues and keeps their completions, so a test answers them when it
// chooses (or never). Where the real link plugs in: TFuelSubsystem::SetLink.
#include <mutex>
#include <string>
#include <vector>

#include "fuel/model/pump.h"

class RecordingFuelLink : public FuelSubsystem::TFuelLink {
public:
    struct Command {
        int pump;
        FuelSubsystem::TPumpCommandKind kind;
        FuelSubsystem::TPumpCompletion done;
    };

    void Start() override {
        std::lock_guard<std::mutex> l(m_);
        ++Starts;
    }
    bool QueuePumpCommand(FuelSubsystem::TPump& pump, FuelSubsystem::TPumpCommandKind kind,
                          FuelSubsystem::TPumpCompletion done) override {
        std::function<void()> before;
        {
            std::lock_guard<std::mutex> l(m_);
            if (Busy) return false;
            Commands.push_back({pump.Number(), kind, done});
            before = OnQueue;
        }
        if (before) before();
        return true;
    }
    int CountOf(FuelSubsystem::TPumpCommandKind kind) {
        std::lock_guard<std::mutex> l(m_);
        int n = 0;
        for (const auto& c : Commands)
            if (c.kind == kind) ++n;
        return n;
    }

    int Starts = 0;
    bool Busy = false;
    // Runs after a command is recorded (on the caller's thread).
    std::function<void()> OnQueue;
    std::vector<Command> Commands;

private:
    std::mutex m_;
};
