#pragma once
// A stand-in for the automat sale booking and the card check at the automat:
// records what the link asks of them and answers as the test says. Where the
// real ones plug in: TFuelController::SetAutomatServices.
#include <cstdint>
#include <vector>

#include "fuel/link/automat_command.h"
#include "fuel/link/automat_services.h"
#include "fuel/model/pump.h"

class RecordingAutomatServices : public FuelSubsystem::TAutomatServices {
public:
    struct Booking {
        int32_t pump;
        int32_t mode;
    };
    bool CompleteAutomatOrder(FuelSubsystem::TPump& pump, int32_t mode) override {
        Bookings.push_back({pump.Number(), mode});
        return BookingSucceeds;
    }
    void ProcessAnswerAskState(FuelSubsystem::TPumpAutomatCommand& slot, const uint8_t* data, int length) override {
        CardRequests.emplace_back(data, data + length);
        slot.SendAuthResult(CardAnswer);
    }

    bool BookingSucceeds = true;
    uint8_t CardAnswer = 0;
    std::vector<Booking> Bookings;
    std::vector<std::vector<uint8_t>> CardRequests;
};
