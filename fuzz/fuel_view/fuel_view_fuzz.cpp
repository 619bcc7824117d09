// What the fiscal driver's fuel view hands back, as the fuel adapter reads it
// (FuelDriverAnswers) and the fuel model loads it: fuels, tanks and pumps
// with texts that fill their buffers, any doubles, any indexes, and the
// unpaid-filling records of every pump. Whatever the driver says, the lists
// load or leave an item out; nothing crashes and no number is out of its
// range. Built with clang's libFuzzer; not part of the normal build.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/logs/logs.h"
#include "devices/fiscal/external/fuel_fiscal_external.h"
#include "fuel/model/fuel_items.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"

namespace {

// Takes the answers off the front of the input; zeros when it runs out.
class Answers {
public:
    Answers(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void Take(void* into, size_t n) {
        std::memset(into, 0, n);
        const size_t k = n < size_ - at_ ? n : size_ - at_;
        std::memcpy(into, data_ + at_, k);
        at_ += k;
    }
    template <typename T>
    T Get() {
        T v;
        Take(&v, sizeof v);
        return v;
    }
    int32_t Small(int32_t limit) { return Get<uint8_t>() % (limit + 1); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class FuzzedView : public TFuelFiscal {
public:
    explicit FuzzedView(Answers& a) : a_(a) {}
    int32_t GetFuelCount() override { return a_.Small(4); }
    int32_t GetTankCount() override { return a_.Small(4); }
    int32_t GetPumpCount() override { return a_.Small(4); }
    TFuelFiscalFuel GetFuel(int32_t) override {
        char name[33] = {}, unit[33] = {}, code[33] = {};
        a_.Take(name, 32);
        const double price = a_.Get<double>();
        const int32_t department = a_.Get<int32_t>(), decimals = a_.Get<int32_t>();
        a_.Take(unit, 32);
        a_.Take(code, 32);
        return FuelDriverAnswers::Fuel(name, price, department, decimals, unit, code);
    }
    TFuelFiscalTank GetTank(int32_t) override {
        char name[33] = {};
        a_.Take(name, 32);
        const int32_t fuel = a_.Get<int32_t>();
        const double minimum = a_.Get<double>(), maximum = a_.Get<double>(), rest = a_.Get<double>(),
                     refilled = a_.Get<double>();
        return FuelDriverAnswers::Tank(name, fuel, minimum, maximum, rest, refilled);
    }
    TFuelFiscalPump GetPump(int32_t) override {
        const int32_t decimals = a_.Get<int32_t>(), channel = a_.Get<int32_t>();
        const double minimum = a_.Get<double>(), maximum = a_.Get<double>();
        const uint8_t type = a_.Get<uint8_t>(), selector = a_.Get<uint8_t>();
        int32_t tanks[8];
        a_.Take(tanks, sizeof tanks);
        return FuelDriverAnswers::Pump(decimals, channel, minimum, maximum, type, selector, tanks);
    }
    void GetResumedFilling(int32_t, int32_t, uint8_t* record, int32_t size) override { a_.Take(record, size); }
    void SetResumedFilling(int32_t, int32_t, const uint8_t*, int32_t) override {}
    uint16_t GetFuelFlags(int32_t) override { return a_.Get<uint16_t>(); }
    uint16_t GetTankFlags(int32_t) override { return a_.Get<uint16_t>(); }
    uint16_t GetPumpFlags(int32_t) override { return a_.Get<uint16_t>(); }
    int32_t GetPumpNozzle(int32_t) override { return a_.Get<int32_t>(); }

private:
    Answers& a_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        ProgramLogs().SetFolder("/nonexistent");
        return true;
    }();
    (void)once;
    Answers answers(data, size);
    FuzzedView view(answers);
    FuelSubsystem::SetFuelFiscal(&view);
    {
        FuelSubsystem::TFuelsList fuels;
        FuelSubsystem::TTanksList tanks;
        FuelSubsystem::TPumpsList pumps;
        fuels.Load();
        tanks.Load();
        pumps.Load();
        for (FuelSubsystem::TTank* t : tanks) {
            if (t->Number() < 1) std::abort();
            if (t->FuelNumber() < 0) std::abort();
            t->GetRest();
        }
        for (FuelSubsystem::TPump* p : pumps) {
            if (p->Type() > 1 || p->Selector() > 2) std::abort();
            for (int n = 1; n <= 8; ++n)
                if (FuelSubsystem::TNozzle* nozzle = p->GetNozzle(n))
                    if (nozzle->TankNumber() < 0) std::abort();
            for (int place = 0; place < FuelSubsystem::TResumedFillings::kSlots; ++place)
                if (auto* slot = p->Fillings().GetSlot(place)) slot->GetDoneVolume();
        }
    }
    FuelSubsystem::SetFuelFiscal(nullptr);
    return 0;
}
