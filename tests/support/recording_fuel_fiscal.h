/*
 * Every override follows the same path: it takes the mutex, lets Check raise a pending stop or a
 * configured failure, and only then touches the containers and, for most writes, adds a line to
 * the call log. A call refused by Check therefore leaves both the state and the log as they were.
 * Tests seed and inspect the public containers directly, without the mutex, so that belongs before
 * the threads start or after they end. Calls, CountOf and RecordAt give copies or counts taken
 * under the mutex and can be used while the code under test is running.
 */
#pragma once
// An in-process stand-in for the fiscal device's fuel view: it keeps fuels,
// tanks, pumps, flag words, the 21-byte unpaid-filling records and the
// 28-byte settings block as a device would, records every write, and can be
// told to fail an operation (by name) the way the driver fails: with the
// fiscal module error. Safe to call from several threads.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuel/model/fuel_fiscal.h"
#include "platform/base/exception.h"

class RecordingFuelFiscal : public TFuelFiscal {
public:
    using Record = std::array<uint8_t, kResumedFillingSize>;

    // The flag words and NozzleInUse run parallel to Fuels, Tanks and Pumps, one entry for each
    // index. A test that resizes one of the three must resize its companions too, or at() throws
    // std::out_of_range for the new indexes.
    RecordingFuelFiscal(int fuels = 4, int tanks = 6, int pumps = 4) {
        Fuels.resize(fuels);
        Tanks.resize(tanks);
        Pumps.resize(pumps);
        FuelFlags.assign(fuels, 0);
        TankFlags.assign(tanks, 0);
        PumpFlags.assign(pumps, 0);
        // GetPumpNozzle answers -1 for a pump until SetPumpNozzle gives it a nozzle.
        NozzleInUse.assign(pumps, -1);
        Block.fill(0);
    }

    // --- what the device holds (tests set it up directly) ---
    std::vector<TFuelFiscalFuel> Fuels;
    std::vector<TFuelFiscalTank> Tanks;
    std::vector<TFuelFiscalPump> Pumps;
    std::vector<uint16_t> FuelFlags, TankFlags, PumpFlags;
    std::vector<int32_t> NozzleInUse;
    // A key that is absent reads as an all-zero record, both through RecordAt and through
    // GetResumedFilling, so nothing has to be seeded for an empty place.
    std::map<std::pair<int, int>, Record> Resumed;   // (pump index, place)
    std::array<uint8_t, kFuelSettingsBlockSize> Block;
    // Holds the running sum of the adjustments, not the last one: 0.5 and then -0.2 for the same
    // nozzle leave 0.3.
    std::map<std::pair<int, int>, double> NozzleAdjust;   // (pump index, nozzle index) -> litres

    // Operation names that fail ("SetFuelPrice", "GetTank 2", ...): a bare
    // name fails every call, "Name i" only for index i.
    std::set<std::string> Fail;

    // The program stopped (killed) at a call: raised before the call does
    // anything (StopBefore) or once it is done (StopAfter, for the writes),
    // once for each name. Not an exception of the program's: nothing the
    // program catches as a failure takes it for one.
    struct Stopped {};
    // Both sets hold bare operation names. Unlike Fail, they are not matched with an index, so
    // "SetFuel 2" here would stop nothing. StopAfter is consulted by SetResumedFilling and
    // AutomatSale.
    std::set<std::string> StopBefore, StopAfter;

    // Every write (and a few reads), in order.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> l(m_);
        return calls_;
    }
    // Matches by the start of the line, so "SetFuel" also counts the SetFuelPrice and SetFuelFlags
    // lines. End the prefix with a space, "SetFuel ", to count that operation alone, or add the
    // index, "SetFuelPrice 1 ", to narrow it further.
    int CountOf(const std::string& prefix) {
        std::lock_guard<std::mutex> l(m_);
        int n = 0;
        for (const auto& c : calls_)
            if (c.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> l(m_);
        calls_.clear();
    }
    // Reads past Check, so a test can look at a record even while GetResumedFilling is set to
    // fail.
    Record RecordAt(int pumpIndex, int place) {
        std::lock_guard<std::mutex> l(m_);
        auto it = Resumed.find({pumpIndex, place});
        if (it == Resumed.end()) return Record{};
        return it->second;
    }
    // Seeds a record without Check and without a log line, so the setup can neither fail nor
    // disturb what CountOf reports.
    void PutRecord(int pumpIndex, int place, const Record& r) {
        std::lock_guard<std::mutex> l(m_);
        Resumed[{pumpIndex, place}] = r;
    }

    // --- the fuel view ---
    int32_t GetFuelCount() override { return Count("GetFuelCount", Fuels.size()); }
    int32_t GetTankCount() override { return Count("GetTankCount", Tanks.size()); }
    int32_t GetPumpCount() override { return Count("GetPumpCount", Pumps.size()); }

    TFuelFiscalFuel GetFuel(int32_t i) override {
        std::lock_guard<std::mutex> l(m_);
        // The configured failure is tested before the index, and an index out of range then
        // surfaces from at() as std::out_of_range, not as the fiscal module error.
        Check("GetFuel", i);
        return Fuels.at(i);
    }
    void SetFuel(int32_t i, const std::string& name, int32_t department, int32_t decimals, const std::string& unit,
                 const std::string& code) override {
        std::lock_guard<std::mutex> l(m_);
        Check("SetFuel", i);
        auto& f = Fuels.at(i);
        f.name = name;
        f.department = department;
        f.decimals = decimals;
        f.unit = unit;
        f.code = code;
        Log("SetFuel " + std::to_string(i) + " " + name);
    }
    void SetFuelPrice(int32_t i, const TFuelPrice& price) override {
        std::lock_guard<std::mutex> l(m_);
        Check("SetFuelPrice", i);
        Fuels.at(i).price.Assign(price);
        Log("SetFuelPrice " + std::to_string(i) + " " + price.ToString());
    }
    TFuelFiscalTank GetTank(int32_t i) override {
        std::lock_guard<std::mutex> l(m_);
        Check("GetTank", i);
        // This read is logged, unlike GetFuel and GetPump, so a test can count how often a tank
        // was fetched. The line is added before at() tests the index, so a fetch of a tank that
        // does not exist is logged too.
        Log("GetTank " + std::to_string(i));
        return Tanks.at(i);
    }
    void SetTank(int32_t i, const std::string& name, int32_t fuelIndex, double mn, double mx) override {
        std::lock_guard<std::mutex> l(m_);
        Check("SetTank", i);
        auto& t = Tanks.at(i);
        t.name = name;
        t.fuelIndex = fuelIndex;
        t.minimum = mn;
        t.maximum = mx;
        Log("SetTank " + std::to_string(i) + " " + name + " fuel " + std::to_string(fuelIndex));
    }
    void ChangeTankQuantity(int32_t number, double litres) override {
        std::lock_guard<std::mutex> l(m_);
        // The caller passes a tank number counted from 1, while Check and Tanks work with an index
        // from 0. For number 3 the failure name is "ChangeTankQuantity 2" and Tanks[2] changes,
        // but the logged line ends in 3.
        Check("ChangeTankQuantity", number - 1);
        // The amount is a signed change added to the rest, so a negative value takes fuel out.
        Tanks.at(number - 1).rest += litres;
        Log("ChangeTankQuantity " + std::to_string(number));
    }
    void PrintTanks() override {
        std::lock_guard<std::mutex> l(m_);
        // Operations without an index pass -1, so they are made to fail by their bare name.
        Check("PrintTanks", -1);
        Log("PrintTanks");
    }
    TFuelFiscalPump GetPump(int32_t i) override {
        std::lock_guard<std::mutex> l(m_);
        Check("GetPump", i);
        return Pumps.at(i);
    }
    void SetPumpNozzles(int32_t i, int32_t decimals, const std::array<int32_t, 8>& tanks) override {
        std::lock_guard<std::mutex> l(m_);
        Check("SetPumpNozzles", i);
        Pumps.at(i).decimals = decimals;
        Pumps.at(i).tankIndexes = tanks;
        std::string t;
        // All eight entries go into the line in nozzle order, unused ones included, so a test can
        // compare the whole assignment as one text.
        for (int32_t x : tanks) t += " " + std::to_string(x);
        Log("SetPumpNozzles " + std::to_string(i) + t);
    }
    void SetPumpLimits(int32_t i, int32_t channel, double mn, double mx, uint8_t type, uint8_t selector) override {
        std::lock_guard<std::mutex> l(m_);
        Check("SetPumpLimits", i);
        auto& p = Pumps.at(i);
        p.channel = channel;
        p.minimumOrder = mn;
        p.maximumOrder = mx;
        p.type = type;
        p.selector = selector;
        Log("SetPumpLimits " + std::to_string(i));
    }
    void SetPumpNozzle(int32_t i, int32_t nozzle) override {
        std::lock_guard<std::mutex> l(m_);
        Check("SetPumpNozzle", i);
        NozzleInUse.at(i) = nozzle;
        Log("SetPumpNozzle " + std::to_string(i) + " " + std::to_string(nozzle));
    }
    int32_t GetPumpNozzle(int32_t i) override {
        std::lock_guard<std::mutex> l(m_);
        Check("GetPumpNozzle", i);
        return NozzleInUse.at(i);
    }
    void CloseFilling(int32_t i) override {
        std::lock_guard<std::mutex> l(m_);
        Check("CloseFilling", i);
        Log("CloseFilling " + std::to_string(i));
    }
    uint16_t GetFuelFlags(int32_t i) override { return GetFlags("GetFuelFlags", FuelFlags, i); }
    void SetFuelFlags(int32_t i, uint16_t f) override { SetFlags("SetFuelFlags", FuelFlags, i, f); }
    uint16_t GetTankFlags(int32_t i) override { return GetFlags("GetTankFlags", TankFlags, i); }
    void SetTankFlags(int32_t i, uint16_t f) override { SetFlags("SetTankFlags", TankFlags, i, f); }
    uint16_t GetPumpFlags(int32_t i) override { return GetFlags("GetPumpFlags", PumpFlags, i); }
    void SetPumpFlags(int32_t i, uint16_t f) override { SetFlags("SetPumpFlags", PumpFlags, i, f); }

    void GetResumedFilling(int32_t pump, int32_t place, uint8_t* out, int32_t size) override {
        std::lock_guard<std::mutex> l(m_);
        Check("GetResumedFilling", pump);
        // Size and place are tested before the buffer is touched, since the copy below has a fixed
        // length and would overrun a shorter one. The pump is not tested against Pumps: it is just
        // part of the map key.
        if (size != kResumedFillingSize || place < 0 || place >= kResumedPlaces) Refuse("GetResumedFilling size");
        auto it = Resumed.find({pump, place});
        if (it == Resumed.end())
            std::memset(out, 0, kResumedFillingSize);
        else
            std::memcpy(out, it->second.data(), kResumedFillingSize);
    }
    void SetResumedFilling(int32_t pump, int32_t place, const uint8_t* in, int32_t size) override {
        std::lock_guard<std::mutex> l(m_);
        Check("SetResumedFilling", pump);
        if (size != kResumedFillingSize || place < 0 || place >= kResumedPlaces) Refuse("SetResumedFilling size");
        Record r;
        std::memcpy(r.data(), in, kResumedFillingSize);
        Resumed[{pump, place}] = r;
        Log("SetResumedFilling " + std::to_string(pump) + " " + std::to_string(place));
        // By now the record is stored and logged, so the stop acts like a kill between this write
        // and whatever the program meant to do next.
        StopAt(StopAfter, "SetResumedFilling");
    }
    void AdjustNozzleVolume(int32_t pump, int32_t nozzle, double litres) override {
        std::lock_guard<std::mutex> l(m_);
        Check("AdjustNozzleVolume", pump);
        // The map creates a missing entry as 0.0, so the first adjustment needs no special case.
        NozzleAdjust[{pump, nozzle}] += litres;
        Log("AdjustNozzleVolume " + std::to_string(pump) + " " + std::to_string(nozzle));
    }
    // The direction is the device's: it gets the block from the caller, so this call writes Block
    // and is logged as a write. SetSettingsBlock is its counterpart and fills the caller's buffer
    // from Block.
    void GetSettingsBlock(const uint8_t* block, int32_t size) override {
        std::lock_guard<std::mutex> l(m_);
        Check("GetSettingsBlock", -1);
        if (size != kFuelSettingsBlockSize) Refuse("GetSettingsBlock size");
        std::memcpy(Block.data(), block, kFuelSettingsBlockSize);
        Log("GetSettingsBlock");
    }
    // Copies Block out to the caller and changes nothing on the device, hence no log line. Until
    // something is stored the caller receives zeros.
    void SetSettingsBlock(uint8_t* block, int32_t size) override {
        std::lock_guard<std::mutex> l(m_);
        Check("SetSettingsBlock", -1);
        if (size != kFuelSettingsBlockSize) Refuse("SetSettingsBlock size");
        std::memcpy(block, Block.data(), kFuelSettingsBlockSize);
    }
    void AutomatSale(int32_t pump, int32_t nozzle, const TQuantity& q, const TSumm& s, int32_t, double,
                     int32_t payKind) override {
        std::lock_guard<std::mutex> l(m_);
        Check("AutomatSale", pump);
        // The sale takes its litres from the nozzle's tank, as the device does.
        const int32_t tank = Pumps.at(pump).tankIndexes.at(nozzle);
        // The subtraction is done in whole thousandths so that repeated sales do not gather
        // floating-point error. A rest of 100.5 becomes 100500, a quantity value of 2500 leaves
        // 98000, and the new rest is 98.0. A negative tank index means no tank is assigned:
        // nothing is taken, but the sale is still logged. The rest may go below zero.
        if (tank >= 0) Tanks.at(tank).rest = (std::llround(Tanks.at(tank).rest * 1000) - q.value) / 1000.0;
        Log("AutomatSale " + std::to_string(pump) + " " + std::to_string(nozzle) + " " + q.ToString() + " " +
            s.ToString() + " " + std::to_string(payKind));
        // The stop comes after the tank was reduced and the sale logged, so a test can restart the
        // program with a sale the device knows and the program never saw confirmed.
        StopAt(StopAfter, "AutomatSale");
    }

private:
    // Throws the exception type and the message layout that callers see from a failing module,
    // with the operation name in place of the module's text.
    [[noreturn]] static void Refuse(const std::string& what) {
        throw platform::Exception("Fiscal module reported error #-1:\n" + what + ".");
    }
    // The stop is looked at first, so a name in both StopBefore and Fail raises Stopped on the
    // first call and the fiscal error on the next ones. A Fail entry is not used up: it keeps
    // failing until the test removes it.
    void Check(const std::string& op, int index) {
        StopAt(StopBefore, op);
        if (Fail.count(op) || Fail.count(op + " " + std::to_string(index))) Refuse(op);
    }
    static void StopAt(std::set<std::string>& at, const std::string& op) {
        // Erasing the name as it is found is what makes a stop happen once, so the same call goes
        // through after a simulated restart.
        if (at.erase(op)) throw Stopped{};
    }
    // The caller must already hold m_.
    void Log(const std::string& line) { calls_.push_back(line); }
    int32_t Count(const std::string& op, size_t n) {
        std::lock_guard<std::mutex> l(m_);
        Check(op, -1);
        return static_cast<int32_t>(n);
    }
    uint16_t GetFlags(const std::string& op, std::vector<uint16_t>& words, int i) {
        std::lock_guard<std::mutex> l(m_);
        Check(op, i);
        return words.at(i);
    }
    // The word is logged in decimal: setting 0x0010 on tank 1 gives "SetTankFlags 1 16".
    void SetFlags(const std::string& op, std::vector<uint16_t>& words, int i, uint16_t f) {
        std::lock_guard<std::mutex> l(m_);
        Check(op, i);
        words.at(i) = f;
        Log(op + " " + std::to_string(i) + " " + std::to_string(f));
    }

    // Not recursive, so a method that holds it must not call another public method of this class.
    // That is why Check, StopAt and Log take no lock themselves.
    std::mutex m_;
    std::vector<std::string> calls_;
};
