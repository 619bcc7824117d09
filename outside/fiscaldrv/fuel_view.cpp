// The stand-in driver's fuel view (fiscaldrv.h, TFuelFiscalInterfaceTable):
// the station's fuels with prices, tanks with their stock, pumps with
// nozzles and limits, the unpaid-filling records of every pump, flag words
// and the settings block, kept the way a fuel-station fiscal printer keeps
// them, in its memory beside the fiscal memory:
//
//   fiscaldrv.fuel    fuels, tanks, pumps, records, flags, the settings
//                     block, the tank figures of every closed shift and the
//                     automat sales (text, rewritten after each change)
//
// A tank's stock falls with every fuel line of a closed receipt (a returned
// one gives it back), with every automat sale and every nozzle correction,
// and moves with ChangeTankQuantity (a refill or a write-off). A fuel line
// that takes more than its tank holds is refused. Tank documents and reports
// are printed on the paper record, every call is in the call log.
//
// Switches, read on every call (besides the core's TILLANT_FISCALDRV_FAIL,
// which also names the fuel operations):
//   TILLANT_FISCALDRV_SLOTS  "full": no unpaid-filling place is free, so a
//                            record cannot be stored in an empty place
//   TILLANT_FISCALDRV_DRY    "N[,N...]": these tanks (numbers from 1) have run
//                            dry: they read 0 litres and give nothing
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/fiscaldrv/driver_core.h"

namespace {

// Besides sizing the state arrays, these counts drive the loops in Save and Load and the index
// checks. TankCount is also part of the file format: a shift line holds three figures per tank, 24
// for 8 tanks. With a larger TankCount an older shift line runs out of figures, and Load leaves it
// out.
constexpr int FuelCount = 8;
constexpr int TankCount = 8;
constexpr int PumpCount = 16;
constexpr int Nozzles = FISCALDRV_NOZZLES;
constexpr int Places = FISCALDRV_RESUMED_PLACES;
// Load takes a stored record or settings block only when its length equals these sizes, so a
// changed size leaves the old bytes in the file unread and the field at zeros.
constexpr int Record = FISCALDRV_RESUMED_RECORD;
constexpr int Block = FISCALDRV_SETTINGS_BLOCK;

// What the operation bodies return when they refuse; 0 is success. Some bodies also return a bare
// 12 for an unusable number, which is not in this list, so FuelErrorText has no text for it.
enum FuelError : int32_t {
    ErrNoFuel = 20,
    ErrNoTank = 21,
    ErrNoPump = 22,
    ErrNoNozzle = 23,
    ErrBadPlace = 24,
    ErrLowStock = 25,
    ErrNoFreePlace = 26,
    ErrBadSize = 27,
    ErrNoTankReports = 28,
};

struct Fuel {
    std::string name, unit, code;
    double price = 0;
    int32_t department = 1;
    int32_t decimals = 3;
    uint16_t flags = 0;
};
struct Tank {
    std::string name;
    // Index into FuelState::fuels, -1 for no fuel. SetTank checks it but Load takes what the file
    // says, which is why FuelNameOf checks it again before indexing.
    int32_t fuel = -1;
    // rest is the stored stock. Read it through Rest when checking or showing it, so that a tank
    // switched dry counts as empty. refilled grows only with positive ChangeTankQuantity calls and
    // starts again at 0 when a shift closes.
    double minimum = 0, maximum = 0, rest = 0, refilled = 0;
    double sold = 0;   // this shift
    uint16_t flags = 0;
};
struct Pump {
    int32_t decimals = 3, channel = 0;
    double minimumOrder = 0, maximumOrder = 0;
    uint8_t type = 0, selector = 2;
    // Tank index per nozzle, -1 where no tank is connected. The list has to grow with Nozzles:
    // entries without an initializer become 0, which is the first tank and not "none".
    int32_t tanks[Nozzles] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Set by SetPumpNozzle and put back to -1 by CloseFilling. It is saved, so a nozzle taken into
    // use is still in use after a reload.
    int32_t nozzle = -1;   // in use
    uint16_t flags = 0;
    uint8_t records[Places][Record] = {};
};
// The tank figures a Z report closed.
struct ShiftTanks {
    // A snapshot made by FuelShiftClosed and not changed afterwards. The tank reports work from
    // these copies, because the live sold and refilled figures are zeroed at the same moment.
    int number = 0;
    // The whole part is the day and the fraction the time within it; ByDates compares the whole
    // parts only.
    double date = 0;
    double rest[TankCount] = {};
    double sold[TankCount] = {};
    double refilled[TankCount] = {};
};
struct AutomatSaleRecord {
    int32_t pump = 0, nozzle = 0, kind = 0, payKind = 0;
    double quantity = 0, sum = 0, discount = 0, date = 0;
};
// Everything that outlives the process. A field added here has to be written in Save and read in
// Load at the same position, otherwise it falls back to its default the next time FuelView loads
// the file.
struct FuelState {
    Fuel fuels[FuelCount];
    Tank tanks[TankCount];
    Pump pumps[PumpCount];
    uint8_t block[Block] = {};
    std::vector<ShiftTanks> shifts;
    std::vector<AutomatSaleRecord> automatSales;
};
// A fuel line of the open receipt.
struct PendingLine {
    // The line keeps pump and nozzle, not the tank. TankOf looks the tank up again at each stock
    // check and at closing, through the nozzle table as it stands then.
    int32_t pump = 0, nozzle = 0;
    double litres = 0;   // signed: a negative line gives fuel back
};

struct View {
    TFuelFiscalInterface object{};
    FuelState state;
    // Fuel lines accepted into the open receipt but not yet taken from any tank. AddFuelItem
    // appends, FuelReceiptClosed draws and clears, FuelReceiptDropped only clears. They are kept
    // in memory alone, so a new FuelView call starts without them.
    std::vector<PendingLine> pending;
};
// Null until the first FuelView call. S() dereferences it unchecked, so the operations depend on
// FuelView having run; the receipt and shift functions at the end can be called without a fuel
// view and test it themselves.
View* g_view = nullptr;

FuelState& S() { return g_view->state; }

// ---------------------------------------------------------------------------
// Memory file

std::string Hex(const std::string& text) { return "x" + fiscaldrv::HexText(text.data(), text.size()); }

// Starts at 1 to step over the x and reads two digits per byte: "x4142" gives "AB". A lone last
// digit is ignored, and a pair such as "zz" makes stoi throw, which Load catches.
std::string Unhex(const std::string& word) {
    std::string out;
    for (size_t i = 1; i + 1 < word.size(); i += 2)
        out += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
    return out;
}

// Writes the whole state, so callers change S() first and then call this once. Each line is a
// keyword followed by words in a fixed order, and Load has to read them in that same order.
void Save() {
    const FuelState& s = S();
    std::ostringstream out;
    // 17 significant digits bring a double back exactly. With the stream's default of 6, a stock
    // of 12345.678 would return as 12345.7.
    out.precision(17);
    for (int i = 0; i < FuelCount; ++i) {
        const Fuel& f = s.fuels[i];
        out << "fuel " << i << ' ' << Hex(f.name) << ' ' << f.price << ' ' << f.department << ' ' << f.decimals << ' '
            << Hex(f.unit) << ' ' << Hex(f.code) << ' ' << f.flags << '\n';
    }
    for (int i = 0; i < TankCount; ++i) {
        const Tank& t = s.tanks[i];
        out << "tank " << i << ' ' << Hex(t.name) << ' ' << t.fuel << ' ' << t.minimum << ' ' << t.maximum << ' '
            << t.rest << ' ' << t.refilled << ' ' << t.sold << ' ' << t.flags << '\n';
    }
    for (int i = 0; i < PumpCount; ++i) {
        const Pump& p = s.pumps[i];
        // type and selector are written as int because a stream prints a uint8_t as a character:
        // selector 2 would come out as an unprintable byte. Load reads them into int variables for
        // the same reason.
        out << "pump " << i << ' ' << p.decimals << ' ' << p.channel << ' ' << p.minimumOrder << ' ' << p.maximumOrder
            << ' ' << int(p.type) << ' ' << int(p.selector) << ' ' << p.nozzle << ' ' << p.flags;
        for (int32_t t : p.tanks) out << ' ' << t;
        out << '\n';
        for (int place = 0; place < Places; ++place)
            out << "record " << i << ' ' << place << " x" << fiscaldrv::HexText(p.records[place], Record) << '\n';
    }
    out << "block x" << fiscaldrv::HexText(s.block, Block) << '\n';
    for (const ShiftTanks& z : s.shifts) {
        out << "shift " << z.number << ' ' << z.date;
        for (int i = 0; i < TankCount; ++i) out << ' ' << z.rest[i] << ' ' << z.sold[i] << ' ' << z.refilled[i];
        out << '\n';
    }
    // The order of words here is not the order of the struct's members: quantity and sum come
    // before kind. Load follows this line, so change the two together.
    for (const AutomatSaleRecord& a : s.automatSales)
        out << "automat " << a.pump << ' ' << a.nozzle << ' ' << a.quantity << ' ' << a.sum << ' ' << a.kind << ' '
            << a.discount << ' ' << a.payKind << ' ' << a.date << '\n';
    fiscaldrv::SaveFile("fiscaldrv.fuel", out.str());
}

// Copies only when the decoded length is exactly n. Otherwise the target keeps what it had, which
// during Load is zeros, and a short word can never leave a half-filled record.
void Bytes(const std::string& word, uint8_t* into, size_t n) {
    const std::string bytes = Unhex(word);
    if (bytes.size() == n) memcpy(into, bytes.data(), n);
}

// A file this driver wrote; a line it cannot read is skipped.
FuelState Load() {
    // Starts from the defaults of the structs, so a missing file gives an empty station, and a
    // fuel, tank or pump without a line keeps its default values.
    FuelState s;
    std::ifstream f(fiscaldrv::DriverFile("fiscaldrv.fuel"));
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key, a, b, c;
        in >> key;
        int i = -1;
        // Guards against Unhex throwing on damaged hex. The catch sits inside the loop, so one bad
        // text does not stop the lines after it from loading.
        try {
            // The index comes from the file, so its range is tested before it is used on the
            // array. A line with an index that is out of range matches no later branch either and
            // changes nothing.
            if (key == "fuel" && in >> i && i >= 0 && i < FuelCount) {
                Fuel& x = s.fuels[i];
                in >> a >> x.price >> x.department >> x.decimals >> b >> c >> x.flags;
                x.name = Unhex(a);
                x.unit = Unhex(b);
                x.code = Unhex(c);
            } else if (key == "tank" && in >> i && i >= 0 && i < TankCount) {
                Tank& t = s.tanks[i];
                in >> a >> t.fuel >> t.minimum >> t.maximum >> t.rest >> t.refilled >> t.sold >> t.flags;
                t.name = Unhex(a);
            } else if (key == "pump" && in >> i && i >= 0 && i < PumpCount) {
                Pump& p = s.pumps[i];
                int type = 0, selector = 2;
                in >> p.decimals >> p.channel >> p.minimumOrder >> p.maximumOrder >> type >> selector >> p.nozzle >>
                    p.flags;
                for (int32_t& t : p.tanks) in >> t;
                p.type = static_cast<uint8_t>(type);
                p.selector = static_cast<uint8_t>(selector);
            } else if (key == "record" && in >> i && i >= 0 && i < PumpCount) {
                int place = -1;
                if (in >> place >> a && place >= 0 && place < Places) Bytes(a, s.pumps[i].records[place], Record);
            } else if (key == "block" && in >> a) {
                Bytes(a, s.block, Block);
            } else if (key == "shift") {
                ShiftTanks z;
                in >> z.number >> z.date;
                for (int t = 0; t < TankCount; ++t) in >> z.rest[t] >> z.sold[t] >> z.refilled[t];
                // The stream is still good only if all 26 numbers were read: number, date and
                // three figures for each of 8 tanks. A shift cut short is left out instead of
                // entering the reports with zeros.
                if (in) s.shifts.push_back(z);
            } else if (key == "automat") {
                AutomatSaleRecord r;
                if (in >> r.pump >> r.nozzle >> r.quantity >> r.sum >> r.kind >> r.discount >> r.payKind >> r.date)
                    s.automatSales.push_back(r);
            }
        } catch (const std::exception&) {
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// Switches and helpers

bool SlotsFull() {
    const char* v = getenv("TILLANT_FISCALDRV_SLOTS");
    return v && strcmp(v, "full") == 0;
}

// The switch counts tanks from 1 and the code from 0: "2,5" makes indexes 1 and 4 dry. An item
// that is not a number reads as 0 through atoi and matches no tank.
bool Dry(int tank) {
    const char* v = getenv("TILLANT_FISCALDRV_DRY");
    if (!v) return false;
    std::istringstream in(v);
    std::string item;
    while (std::getline(in, item, ','))
        if (atoi(item.c_str()) == tank + 1) return true;
    return false;
}

// The dry switch only hides the stock. The stored figure stays as it was and shows again once the
// switch is taken away.
double Rest(int tank) { return Dry(tank) ? 0.0 : S().tanks[tank].rest; }

// A text out into a 32-byte buffer: zero-padded, no terminator when full.
void Out(char* buffer, const std::string& text) {
    memset(buffer, 0, FISCALDRV_FUEL_TEXT);
    memcpy(buffer, text.data(), std::min<size_t>(FISCALDRV_FUEL_TEXT, text.size()));
}

// Null becomes an empty text, and longer texts are cut by bytes, not characters, to what Out can
// hand back later.
std::string In(const char* text) { return text ? std::string(text).substr(0, FISCALDRV_FUEL_TEXT) : std::string(); }

bool FuelOk(int32_t i) { return i >= 0 && i < FuelCount; }
bool TankOk(int32_t i) { return i >= 0 && i < TankCount; }
bool PumpOk(int32_t i) { return i >= 0 && i < PumpCount; }

// The tank a pump's nozzle draws from, or -1.
int TankOf(int32_t pump, int32_t nozzle) {
    // Returns -1 for a bad pump, a bad nozzle and an unconnected nozzle alike. Callers that must
    // tell them apart test PumpOk before they look at the result.
    if (!PumpOk(pump) || nozzle < 0 || nozzle >= Nozzles) return -1;
    const int tank = S().pumps[pump].tanks[nozzle];
    return TankOk(tank) ? tank : -1;
}

std::string Litres(double v) {
    char text[40];
    snprintf(text, sizeof text, "%.3f", v);
    return text;
}

std::string I(int32_t v) { return std::to_string(v); }
// The eight raw bytes of the double, not its decimal text, so the call log shows exactly the value
// passed, including differences that rounding would hide.
std::string D(double v) { return fiscaldrv::HexText(&v, 8); }

// Takes litres out of a tank (negative: puts them back); the shift's sales count them.
void Draw(int tank, double litres) {
    // Rounding to a thousandth of a litre keeps binary remainders from piling up: 0.3 less 0.1 is
    // stored as 0.2, not 0.19999999999999998. With rest 100 and sold 20, drawing -5 gives 105 and
    // 15. Neither checking the stock nor saving happens here; both are left to the caller.
    Tank& t = S().tanks[tank];
    t.rest = std::round((t.rest - litres) * 1000.0) / 1000.0;
    t.sold = std::round((t.sold + litres) * 1000.0) / 1000.0;
}

std::string FuelNameOf(int tank) {
    const int f = S().tanks[tank].fuel;
    return FuelOk(f) ? S().fuels[f].name : std::string();
}

// ---------------------------------------------------------------------------
// Operations

using V = TFuelFiscalInterface;

int32_t GetFuel(V*, int32_t i, char* name, double* price, int32_t* department, int32_t* decimals, char* unit,
                char* code) {
    return fiscaldrv::RunCall("GetFuel", "index=" + I(i), false, [&]() -> int32_t {
        // The index is checked before any output is written, so a refused call leaves the caller's
        // variables as they were. On success all the output pointers are written without a null
        // check, and each text buffer must hold FISCALDRV_FUEL_TEXT bytes.
        if (!FuelOk(i)) return ErrNoFuel;
        const Fuel& f = S().fuels[i];
        Out(name, f.name);
        Out(unit, f.unit);
        Out(code, f.code);
        *price = f.price;
        *department = f.department;
        *decimals = f.decimals;
        return 0;
    });
}

int32_t SetFuel(V*, int32_t i, const char* name, int32_t department, int32_t decimals, const char* unit,
                const char* code) {
    const std::string args = "index=" + I(i) + " name=" + fiscaldrv::QuotedText(name) + " department=" +
                             I(department) + " decimals=" + I(decimals) + " unit=" + fiscaldrv::QuotedText(unit) +
                             " code=" + fiscaldrv::QuotedText(code);
    return fiscaldrv::RunCall("SetFuel", args, false, [&]() -> int32_t {
        if (!FuelOk(i)) return ErrNoFuel;
        // Price and flags are left alone, since SetFuelPrice and SetFuelFlags change those.
        // Renaming a fuel therefore keeps its price.
        Fuel& f = S().fuels[i];
        f.name = In(name);
        f.department = department;
        f.decimals = decimals;
        f.unit = In(unit);
        f.code = In(code);
        Save();
        return 0;
    });
}

int32_t SetFuelPrice(V*, int32_t i, double price) {
    return fiscaldrv::RunCall("SetFuelPrice", "index=" + I(i) + " price=" + D(price), false, [&]() -> int32_t {
        if (!FuelOk(i)) return ErrNoFuel;
        // Written as a negated comparison so that NaN is refused too: price < 0 would be false for
        // NaN and let it in. Zero is accepted.
        if (!(price >= 0)) return 12;
        S().fuels[i].price = price;
        Save();
        return 0;
    });
}

int32_t GetTank(V*, int32_t i, char* name, int32_t* fuel, double* minimum, double* maximum, double* rest,
                double* refilled) {
    return fiscaldrv::RunCall("GetTank", "index=" + I(i), false, [&]() -> int32_t {
        if (!TankOk(i)) return ErrNoTank;
        const Tank& t = S().tanks[i];
        Out(name, t.name);
        *fuel = t.fuel;
        *minimum = t.minimum;
        *maximum = t.maximum;
        *rest = Rest(i);
        *refilled = t.refilled;
        return 0;
    });
}

int32_t SetTank(V*, int32_t i, const char* name, int32_t fuel, double minimum, double maximum) {
    const std::string args = "index=" + I(i) + " name=" + fiscaldrv::QuotedText(name) + " fuel=" + I(fuel) +
                             " minimum=" + D(minimum) + " maximum=" + D(maximum);
    return fiscaldrv::RunCall("SetTank", args, false, [&]() -> int32_t {
        if (!TankOk(i)) return ErrNoTank;
        // -1 detaches the tank from its fuel. The check comes before the first assignment, so a
        // refused call changes nothing. The stock is not a parameter here, so setting up a tank
        // again keeps its litres.
        if (fuel != -1 && !FuelOk(fuel)) return ErrNoFuel;
        Tank& t = S().tanks[i];
        t.name = In(name);
        t.fuel = fuel;
        t.minimum = minimum;
        t.maximum = maximum;
        Save();
        return 0;
    });
}

int32_t GetPump(V*, int32_t i, int32_t* decimals, int32_t* channel, double* minimumOrder, double* maximumOrder,
                uint8_t* type, uint8_t* selector, int32_t* tanks) {
    return fiscaldrv::RunCall("GetPump", "index=" + I(i), false, [&]() -> int32_t {
        if (!PumpOk(i)) return ErrNoPump;
        const Pump& p = S().pumps[i];
        *decimals = p.decimals;
        *channel = p.channel;
        *minimumOrder = p.minimumOrder;
        *maximumOrder = p.maximumOrder;
        *type = p.type;
        *selector = p.selector;
        // Copies the whole nozzle table, so the caller's array needs room for Nozzles entries
        // whatever number of nozzles is connected.
        memcpy(tanks, p.tanks, sizeof p.tanks);
        return 0;
    });
}

int32_t SetPumpLimits(V*, int32_t i, int32_t channel, double minimumOrder, double maximumOrder, uint8_t type,
                      uint8_t selector) {
    const std::string args = "index=" + I(i) + " channel=" + I(channel) + " minimum=" + D(minimumOrder) +
                             " maximum=" + D(maximumOrder) + " type=" + I(type) + " selector=" + I(selector);
    return fiscaldrv::RunCall("SetPumpLimits", args, false, [&]() -> int32_t {
        if (!PumpOk(i)) return ErrNoPump;
        Pump& p = S().pumps[i];
        p.channel = channel;
        p.minimumOrder = minimumOrder;
        p.maximumOrder = maximumOrder;
        p.type = type;
        p.selector = selector;
        Save();
        return 0;
    });
}

int32_t SetPumpNozzles(V*, int32_t i, int32_t decimals, const int32_t* tanks) {
    std::string args = "index=" + I(i) + " decimals=" + I(decimals) + " tanks=";
    // The log text is built before any check runs, so tanks must point to Nozzles readable values
    // even when the pump index is wrong.
    for (int n = 0; n < Nozzles; ++n) args += (n ? "," : "") + I(tanks[n]);
    return fiscaldrv::RunCall("SetPumpNozzles", args, false, [&]() -> int32_t {
        if (!PumpOk(i)) return ErrNoPump;
        // All entries are checked before the copy, so one bad tank leaves the previous nozzle
        // table whole. -1 passes as an unconnected nozzle.
        for (int n = 0; n < Nozzles; ++n)
            if (tanks[n] != -1 && !TankOk(tanks[n])) return ErrNoTank;
        Pump& p = S().pumps[i];
        p.decimals = decimals;
        memcpy(p.tanks, tanks, sizeof p.tanks);
        Save();
        return 0;
    });
}

// The first byte alone decides. A record that starts with 0 counts as empty whatever follows it,
// so writing such a record is how a place is freed.
bool Empty(const uint8_t* record) { return record[0] == 0; }

int32_t SetResumedFilling(V*, int32_t pump, int32_t place, const uint8_t* record, int32_t size) {
    // The bytes go into the log text only when pointer and size are right, because this is
    // evaluated before the body has rejected a bad pair.
    const std::string args = "pump=" + I(pump) + " place=" + I(place) + " bytes=" +
                             (size == Record && record ? fiscaldrv::HexText(record, Record) : "size " + I(size));
    return fiscaldrv::RunCall("SetResumedFilling", args, false, [&]() -> int32_t {
        if (!PumpOk(pump)) return ErrNoPump;
        if (place < 0 || place >= Places) return ErrBadPlace;
        if (size != Record || record == nullptr) return ErrBadSize;
        uint8_t* stored = S().pumps[pump].records[place];
        // Under the switch only filling an empty place is refused; overwriting an occupied place
        // and clearing one still work. The last place is exempt and takes a record even then.
        if (SlotsFull() && place < Places - 1 && Empty(stored) && !Empty(record)) return ErrNoFreePlace;
        memcpy(stored, record, Record);
        Save();
        return 0;
    });
}

int32_t GetResumedFilling(V*, int32_t pump, int32_t place, uint8_t* record, int32_t size) {
    return fiscaldrv::RunCall("GetResumedFilling", "pump=" + I(pump) + " place=" + I(place), false, [&]() -> int32_t {
        if (!PumpOk(pump)) return ErrNoPump;
        if (place < 0 || place >= Places) return ErrBadPlace;
        if (size != Record || record == nullptr) return ErrBadSize;
        // An empty place is not an error: the call returns 0 with the stored bytes, all zeros if
        // nothing was ever written, and the caller has to recognise it.
        memcpy(record, S().pumps[pump].records[place], Record);
        return 0;
    });
}

// A fuel line as AddItem logs it: the bytes with the pointers as zeros.
std::string ItemArgs(const FiscalItem* item) {
    // Addresses differ from run to run and would make equal items log differently, so the pointers
    // are nulled and the texts logged beside the bytes. memcpy brings the padding along, which
    // plain assignment need not do. The item is read before any check, so it must not be null.
    FiscalItem copy;
    memcpy(&copy, item, sizeof copy);
    copy.name = nullptr;
    copy.unitName = nullptr;
    return "bytes=" + fiscaldrv::HexText(&copy, sizeof copy) + " name=" + fiscaldrv::QuotedText(item->name) +
           " unit=" + fiscaldrv::QuotedText(item->unitName);
}

int32_t AddFuelItem(V*, const FiscalItem* item) {
    return fiscaldrv::RunCall("AddFuelItem", ItemArgs(item), true, [&]() -> int32_t {
        const int tank = TankOf(item->pump, item->nozzle);
        // Tested before the tank result, because TankOf gives -1 for a bad pump as well and the
        // caller would otherwise be told that the nozzle is missing.
        if (!PumpOk(item->pump)) return ErrNoPump;
        if (tank < 0) return ErrNoNozzle;
        // The item carries its sign in a flag. From here on positive litres leave the tank and
        // negative ones return to it.
        const double litres = (item->flags & FISCAL_ITEM_NEGATIVE) ? -item->quantity : item->quantity;
        // What the open receipt already takes from the tank counts too.
        double taken = litres;
        for (const PendingLine& l : g_view->pending)
            if (TankOf(l.pump, l.nozzle) == tank) taken += l.litres;
        // With 100 litres in the tank and 60 and 30 pending, a line of 20 makes 110 and is
        // refused, while 10 makes exactly 100 and passes. The 0.0005, half of the smallest stored
        // step, absorbs binary error in the sum. A line giving fuel back is let through even on an
        // empty tank.
        if (litres > 0 && taken > Rest(tank) + 0.0005) return ErrLowStock;
        const int32_t result = fiscaldrv::AddReceiptLine(item);
        // Remembered only once the core has taken the line. A line it refused is not on the
        // receipt and must not reduce what later lines may take.
        if (result == 0) g_view->pending.push_back({item->pump, item->nozzle, litres});
        return result;
    });
}

int32_t SetPumpNozzle(V*, int32_t pump, int32_t nozzle) {
    return fiscaldrv::RunCall("SetPumpNozzle", "pump=" + I(pump) + " nozzle=" + I(nozzle), false, [&]() -> int32_t {
        if (!PumpOk(pump)) return ErrNoPump;
        // -1 puts the nozzle back, with the same effect as CloseFilling. Any other value must lead
        // to a tank.
        if (nozzle != -1 && TankOf(pump, nozzle) < 0) return ErrNoNozzle;
        S().pumps[pump].nozzle = nozzle;
        Save();
        return 0;
    });
}

int32_t GetPumpNozzle(V*, int32_t pump, int32_t* nozzle) {
    return fiscaldrv::RunCall("GetPumpNozzle", "pump=" + I(pump), false, [&]() -> int32_t {
        if (!PumpOk(pump)) return ErrNoPump;
        *nozzle = S().pumps[pump].nozzle;
        return 0;
    });
}

int32_t CloseFilling(V*, int32_t pump) {
    return fiscaldrv::RunCall("CloseFilling", "pump=" + I(pump), false, [&]() -> int32_t {
        if (!PumpOk(pump)) return ErrNoPump;
        // Only the nozzle in use is cleared. The pump's unpaid-filling records and the tank's
        // stock stay as they are.
        S().pumps[pump].nozzle = -1;
        Save();
        return 0;
    });
}

int32_t ChangeTankQuantity(V*, int32_t tank, double litres, FiscalReplyRecord* reply) {
    return fiscaldrv::RunCall("ChangeTankQuantity", "tank=" + I(tank) + " litres=" + D(litres), true,
                              [&]() -> int32_t {
                                  if (!TankOk(tank)) return ErrNoTank;
                                  if (!std::isfinite(litres)) return 12;
                                  Tank& t = S().tanks[tank];
                                  // Compared with Rest, so a tank switched dry refuses a write-off
                                  // as if it were empty. With 50 litres, -50 passes and leaves 0,
                                  // and -50.001 is refused.
                                  if (litres < 0 && -litres > Rest(tank) + 0.0005) return ErrLowStock;
                                  t.rest = std::round((t.rest + litres) * 1000.0) / 1000.0;
                                  // Only a refill counts here. A write-off lowers rest without
                                  // touching refilled or sold, so in the tank figures it shows up
                                  // only in the remaining stock.
                                  if (litres > 0) t.refilled = std::round((t.refilled + litres) * 1000.0) / 1000.0;
                                  Save();
                                  fiscaldrv::PrintDocument({litres >= 0 ? "TANKA IEPILDE" : "TANKA NORAKSTS",
                                                            "Tanks " + I(tank + 1) + " " + t.name,
                                                            "Litri " + Litres(litres), "Atlikums " + Litres(t.rest)});
                                  fiscaldrv::ReplyNow(reply);
                                  return 0;
                              });
}

int32_t AdjustNozzleVolume(V*, int32_t pump, int32_t nozzle, double litres) {
    const std::string args = "pump=" + I(pump) + " nozzle=" + I(nozzle) + " litres=" + D(litres);
    return fiscaldrv::RunCall("AdjustNozzleVolume", args, false, [&]() -> int32_t {
        const int tank = TankOf(pump, nozzle);
        if (!PumpOk(pump)) return ErrNoPump;
        if (tank < 0) return ErrNoNozzle;
        if (!std::isfinite(litres)) return 12;
        // A correction goes through the shift's sales: 2.5 lowers the stock and raises sold by
        // 2.5, and -2.5 does the reverse.
        Draw(tank, litres);
        Save();
        return 0;
    });
}

int32_t GetSettingsBlock(V*, const uint8_t* block, int32_t size) {
    const std::string args = size == Block && block ? "bytes=" + fiscaldrv::HexText(block, Block) : "size " + I(size);
    return fiscaldrv::RunCall("GetSettingsBlock", args, false, [&]() -> int32_t {
        if (size != Block || block == nullptr) return ErrBadSize;
        // The data goes from the caller into the driver here, whatever the name suggests, which is
        // why this call saves.
        memcpy(S().block, block, Block);
        Save();
        return 0;
    });
}

int32_t SetSettingsBlock(V*, uint8_t* block, int32_t size) {
    return fiscaldrv::RunCall("SetSettingsBlock", "size=" + I(size), false, [&]() -> int32_t {
        if (size != Block || block == nullptr) return ErrBadSize;
        // The opposite direction: the kept block is copied out into the caller's buffer. The state
        // does not change, so nothing is saved.
        memcpy(block, S().block, Block);
        return 0;
    });
}

std::vector<std::string> TankLines() {
    std::vector<std::string> out;
    for (int i = 0; i < TankCount; ++i) {
        const Tank& t = S().tanks[i];
        // A tank without a name counts as not set up and is not printed. TankReport follows the
        // same rule, although the figures of such tanks are still recorded with each shift.
        if (t.name.empty()) continue;
        out.push_back("Tanks " + I(i + 1) + " " + t.name + " " + FuelNameOf(i));
        out.push_back("  Atlikums " + Litres(Rest(i)) + " Iepildits " + Litres(t.refilled) + " Pardots " +
                      Litres(t.sold));
    }
    return out;
}

int32_t PrintTanks(V*, FiscalReplyRecord* reply) {
    return fiscaldrv::RunCall("PrintTanks", "", true, [&]() -> int32_t {
        std::vector<std::string> doc = {"TANKU ATLIKUMI"};
        for (const std::string& l : TankLines()) doc.push_back(l);
        fiscaldrv::PrintDocument(doc);
        fiscaldrv::ReplyNow(reply);
        return 0;
    });
}

// The flag words: a table of where each kind keeps its word.
uint16_t* FlagsOf(char kind, int32_t i) {
    // 'p' is a pump, 't' a tank, and any other letter means a fuel. NotFound makes the same choice
    // for the error code, so a new kind needs a branch in both.
    if (kind == 'p') return PumpOk(i) ? &S().pumps[i].flags : nullptr;
    if (kind == 't') return TankOk(i) ? &S().tanks[i].flags : nullptr;
    return FuelOk(i) ? &S().fuels[i].flags : nullptr;
}

int32_t NotFound(char kind) { return kind == 'p' ? ErrNoPump : kind == 't' ? ErrNoTank : ErrNoFuel; }

int32_t SetFlags(const char* op, char kind, int32_t i, int32_t value) {
    return fiscaldrv::RunCall(op, "index=" + I(i) + " value=" + I(value), false, [&]() -> int32_t {
        // The pointer leads into the live state, so assigning through it is the whole change. Only
        // the low 16 bits are kept: 0x12345 is stored as 0x2345 and -1 as 0xFFFF, while the log
        // text holds the full value.
        uint16_t* word = FlagsOf(kind, i);
        if (!word) return NotFound(kind);
        *word = static_cast<uint16_t>(value & 0xFFFF);
        Save();
        return 0;
    });
}

int32_t GetFlags(const char* op, char kind, int32_t i, uint16_t* out) {
    return fiscaldrv::RunCall(op, "index=" + I(i), false, [&]() -> int32_t {
        uint16_t* word = FlagsOf(kind, i);
        if (!word) return NotFound(kind);
        *out = *word;
        return 0;
    });
}

// Tank reports over the closed shifts in a range: full lists each shift's
// tanks, short the sums of the range.
template <typename Match>
int32_t TankReport(bool full, const char* title, Match match) {
    std::vector<std::string> doc = {title};
    double sold[TankCount] = {}, refilled[TankCount] = {};
    const ShiftTanks* last = nullptr;
    // Shifts are appended as they close and reloaded in file order, so the last match is the
    // latest shift in the range.
    for (const ShiftTanks& z : S().shifts) {
        if (!match(z)) continue;
        last = &z;
        if (full) doc.push_back("Z " + I(z.number));
        for (int t = 0; t < TankCount; ++t) {
            // Goes by the tank's present name. A tank named only later appears for older shifts
            // too, and one whose name was removed drops out of them.
            if (S().tanks[t].name.empty()) continue;
            sold[t] += z.sold[t];
            refilled[t] += z.refilled[t];
            if (full)
                doc.push_back("  Tanks " + I(t + 1) + " Atlikums " + Litres(z.rest[t]) + " Pardots " +
                              Litres(z.sold[t]) + " Iepildits " + Litres(z.refilled[t]));
        }
    }
    // No shift matched, so the document begun above is dropped and nothing is printed.
    if (last == nullptr) return ErrNoTankReports;
    doc.push_back("Kopa");
    // Sales and refills add up over the range, but stock does not, so it is taken from the last
    // shift. Two shifts that sold 100 and 50 and ended at 400 and 350 litres print 150 sold and
    // 350 left.
    for (int t = 0; t < TankCount; ++t)
        if (!S().tanks[t].name.empty())
            doc.push_back("  Tanks " + I(t + 1) + " Pardots " + Litres(sold[t]) + " Iepildits " + Litres(refilled[t]) +
                          " Atlikums " + Litres(last->rest[t]));
    fiscaldrv::PrintDocument(doc);
    return 0;
}

int32_t ByNumbers(const char* op, bool full, int32_t from, int32_t to) {
    // Both ends belong to the range, so equal numbers report a single shift. A from above to
    // matches nothing and ends in ErrNoTankReports.
    return fiscaldrv::RunCall(op, "from=" + I(from) + " to=" + I(to), true, [&] {
        return TankReport(full, full ? "PILNA TANKU ATSKAITE" : "IZSAKTA TANKU ATSKAITE",
                          [&](const ShiftTanks& z) { return z.number >= from && z.number <= to; });
    });
}

int32_t ByDates(const char* op, bool full, double from, double to) {
    // Rounding all dates down to whole days makes the last day count in full: a shift closed at
    // 45000.75 falls within a range from 45000 to 45000, which a plain comparison would miss.
    return fiscaldrv::RunCall(op, "from=" + D(from) + " to=" + D(to), true, [&] {
        return TankReport(full, full ? "PILNA TANKU ATSKAITE" : "IZSAKTA TANKU ATSKAITE", [&](const ShiftTanks& z) {
            return std::floor(z.date) >= std::floor(from) && std::floor(z.date) <= std::floor(to);
        });
    });
}

int32_t AutomatSale(V*, int32_t pump, int32_t nozzle, double quantity, double sum, int32_t kind, double discount,
                    int32_t payKind) {
    const std::string args = "pump=" + I(pump) + " nozzle=" + I(nozzle) + " quantity=" + D(quantity) + " sum=" +
                             D(sum) + " kind=" + I(kind) + " discount=" + D(discount) + " pay=" + I(payKind);
    return fiscaldrv::RunCall("AutomatSale", args, true, [&]() -> int32_t {
        const int tank = TankOf(pump, nozzle);
        if (!PumpOk(pump)) return ErrNoPump;
        if (tank < 0) return ErrNoNozzle;
        // NaN has to be refused explicitly, because it is neither below 0 nor above the stock and
        // would pass both comparisons into the tank figures. A quantity of 0 is allowed.
        if (!std::isfinite(quantity) || !std::isfinite(sum) || !std::isfinite(discount) || quantity < 0) return 12;
        if (quantity > Rest(tank) + 0.0005) return ErrLowStock;
        // An automat sale is complete in one call, so the fuel leaves the tank at once and does
        // not wait in pending for a receipt to close.
        Draw(tank, quantity);
        // The values follow the declaration order of AutomatSaleRecord, with kind and payKind
        // ahead of quantity, unlike the parameters and the file line. pump, nozzle, kind and
        // payKind share a type, so the compiler would not notice two of them swapped.
        S().automatSales.push_back({pump, nozzle, kind, payKind, quantity, sum, discount, fiscaldrv::NowDate()});
        Save();
        fiscaldrv::PrintDocument({"AUTOMATA PARDOSANA", "Suknis " + I(pump + 1) + " pistole " + I(nozzle + 1),
                                  FuelNameOf(tank) + " " + Litres(quantity) + " l " + fiscaldrv::MoneyText(sum),
                                  "Atlaide " + fiscaldrv::MoneyText(discount), "Maksajums " + I(payKind)});
        return 0;
    });
}

int32_t Count(const char* op, int32_t n) {
    // The count itself is the return value, so for these calls a result other than 0 is the answer
    // and not an error code.
    return fiscaldrv::RunCall(op, "", false, [n] { return n; });
}

const TFuelFiscalInterfaceTable Table = [] {
    // The braces set every entry to null first, so an operation added to the table type but not
    // assigned below stays a null pointer.
    TFuelFiscalInterfaceTable t{};
    t.GetFuel = GetFuel;
    t.SetFuel = SetFuel;
    t.SetFuelPrice = SetFuelPrice;
    t.GetTank = GetTank;
    t.SetTank = SetTank;
    t.GetPump = GetPump;
    t.SetPumpLimits = SetPumpLimits;
    t.SetPumpNozzles = SetPumpNozzles;
    t.SetResumedFilling = SetResumedFilling;
    t.GetResumedFilling = GetResumedFilling;
    t.AddFuelItem = AddFuelItem;
    t.SetPumpNozzle = SetPumpNozzle;
    t.GetPumpNozzle = GetPumpNozzle;
    t.CloseFilling = CloseFilling;
    t.ChangeTankQuantity = ChangeTankQuantity;
    t.AdjustNozzleVolume = AdjustNozzleVolume;
    t.GetSettingsBlock = GetSettingsBlock;
    t.SetSettingsBlock = SetSettingsBlock;
    t.PrintTanks = PrintTanks;
    // The lambdas capture nothing and so convert to plain function pointers. They supply the log
    // name and the kind letter, which lets six table entries share two functions.
    t.SetPumpFlags = [](V*, int32_t i, int32_t v) { return SetFlags("SetPumpFlags", 'p', i, v); };
    t.GetPumpFlags = [](V*, int32_t i, uint16_t* w) { return GetFlags("GetPumpFlags", 'p', i, w); };
    t.SetTankFlags = [](V*, int32_t i, int32_t v) { return SetFlags("SetTankFlags", 't', i, v); };
    t.GetTankFlags = [](V*, int32_t i, uint16_t* w) { return GetFlags("GetTankFlags", 't', i, w); };
    t.SetFuelFlags = [](V*, int32_t i, int32_t v) { return SetFlags("SetFuelFlags", 'f', i, v); };
    t.GetFuelFlags = [](V*, int32_t i, uint16_t* w) { return GetFlags("GetFuelFlags", 'f', i, w); };
    t.FullTankReportByNumbers = [](V*, int32_t a, int32_t b) { return ByNumbers("FullTankReportByNumbers", true, a, b); };
    t.FullTankReportByDates = [](V*, double a, double b) { return ByDates("FullTankReportByDates", true, a, b); };
    t.ShortTankReportByNumbers = [](V*, int32_t a, int32_t b) {
        return ByNumbers("ShortTankReportByNumbers", false, a, b);
    };
    t.ShortTankReportByDates = [](V*, double a, double b) { return ByDates("ShortTankReportByDates", false, a, b); };
    t.AutomatSale = AutomatSale;
    t.GetFuelCount = [](V*) { return Count("GetFuelCount", FuelCount); };
    t.GetTankCount = [](V*) { return Count("GetTankCount", TankCount); };
    t.GetPumpCount = [](V*) { return Count("GetPumpCount", PumpCount); };
    // The fourth count: nozzle positions of a pump.
    t.GetCount = [](V*) { return Count("GetCount", Nozzles); };
    return t;
}();

}  // namespace

namespace fiscaldrv {

// Returns the same object every time, but each call reads the file again and forgets pending
// lines. Calling it while a receipt is open would lose that receipt's fuel lines, and its stock
// would not fall at closing.
TFuelFiscalInterface* FuelView() {
    static View view;
    view.object.table = &Table;
    g_view = &view;
    view.state = Load();
    view.pending.clear();
    return &view.object;
}

void FuelReceiptClosed(bool returned) {
    if (!g_view) return;
    bool changed = false;
    for (const PendingLine& l : g_view->pending) {
        const int tank = TankOf(l.pump, l.nozzle);
        // The nozzle may have been disconnected since the line was added. Such a line has no tank
        // to draw from and is passed over.
        if (tank < 0) continue;
        // A return receipt carries its lines as sold; they come back.
        Draw(tank, returned ? -std::fabs(l.litres) : l.litres);
        changed = true;
    }
    // Cleared whether or not anything was drawn, so that no line is counted again with the next
    // receipt. The file is written once for the whole receipt.
    g_view->pending.clear();
    if (changed) Save();
}

void FuelReceiptDropped() {
    // Pending lines have not touched the tanks yet, so there is nothing to give back and nothing
    // to save.
    if (g_view) g_view->pending.clear();
}

void FuelShiftClosed(int number, double date) {
    if (!g_view) return;
    ShiftTanks z;
    z.number = number;
    z.date = date;
    for (int t = 0; t < TankCount; ++t) {
        Tank& tank = S().tanks[t];
        // Uses Rest, so a tank switched dry is recorded with 0 litres. The figures must be copied
        // before sold and refilled are zeroed below; the stock itself carries over into the next
        // shift.
        z.rest[t] = Rest(t);
        z.sold[t] = tank.sold;
        z.refilled[t] = tank.refilled;
        tank.sold = 0;
        tank.refilled = 0;
    }
    S().shifts.push_back(z);
    Save();
}

const char* FuelErrorText(int32_t code) {
    switch (code) {
        case ErrNoFuel: return "No such fuel";
        case ErrNoTank: return "No such tank";
        case ErrNoPump: return "No such pump";
        case ErrNoNozzle: return "No such nozzle";
        case ErrBadPlace: return "No such unpaid-filling place";
        case ErrLowStock: return "The tank does not hold that much fuel";
        case ErrNoFreePlace: return "No free unpaid-filling place";
        case ErrBadSize: return "Wrong record size";
        case ErrNoTankReports: return "No tank figures in the range";
        // Null tells the caller that the code is not one of the fuel errors, so the result has to
        // be tested before it is used as text.
        default: return nullptr;
    }
}

}  // namespace fiscaldrv
