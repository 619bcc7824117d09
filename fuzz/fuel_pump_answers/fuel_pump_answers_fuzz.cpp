// Answers of the pump controller as the link takes them: the first byte
// picks the command the pump waits for (none, a preset, totals, a poll, a
// close, a stop), the rest is the received frame (code, local channel,
// data) handed to the link. Whatever comes, the link must neither crash nor
// read past the frame, and a slot stays in a state the link can go on from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuel_link_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 300) return 0;
    fuzz_fuel::Station& s = fuzz_fuel::TheStation();
    using namespace FuelSubsystem;
    TPump& pump = *s.model->Pumps().Find(1 + (data[0] >> 7));
    {
        TFuelLockGuard guard;
        TPumpCommand& slot = s.link->PumpCommand(pump);
        if (slot.WaitState() != 0) slot.Complete(PumpResultTimeout);
        TFuelPrice price;
        price.SetText("1.250");
        TQuantity volume;
        volume.SetText("10.000");
        switch (data[0] & 7) {
            case 1: slot.Authorise(1, price, volume, TBaseFinance::Multiply(price, volume), nullptr); break;
            case 2: slot.ReadTotals(nullptr); break;
            case 3: slot.Queue(PumpCodePoll, nullptr, nullptr, 0); break;
            case 4: slot.CloseFilling(nullptr); break;
            case 5: slot.StopPump(nullptr); break;
            case 6: slot.SendPrices(nullptr); break;
            default: break;
        }
        uint8_t best = 0;
        int32_t count = -1;
        if (slot.SelectNext(best, count)) slot.MarkSent(best);
    }
    s.link->HandleFrame(1, data + 1, static_cast<int>(size - 1));
    TFuelLockGuard guard;
    // The slots may not be left holding more than a payload.
    if (s.link->PumpCommand(pump).Length() > TPumpCommand::kPayloadSize) std::abort();
    // Keep slots free so later inputs can store fillings again.
    for (int place = 0; place < TResumedFillings::kSlots; ++place) pump.Fillings().ClearSlot(place);
    return 0;
}
