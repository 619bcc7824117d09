/*
 * Keeps the program's one fiscal device and the pay mode, tax and naming helpers that work on top
 * of it. CreateFiscalDevice chooses a kind from the settings, has the replaceable maker build the
 * object, binds it in g_device and then configures it; on later calls it only configures the bound
 * one again. The TFiscal helpers hold no tables of their own: they ask the device's virtual
 * counts, names and rates each time, so their answers follow its current configuration.
 */
#include "devices/fiscal/fiscal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/catalogue/messages.h"
#include "devices/fiscal/external/fiscal_external.h"
#include "devices/fiscal/external/fuel_fiscal_external.h"
#include "devices/fiscal/fiscal_implemented.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"

namespace {

// Reset by ~TFiscal, so deleting the bound device leaves no dangling pointer here.
TFiscal* g_device = nullptr;

// A function-local static exists from its first use, so a maker can be set even during another
// file's static initialisation.
TFiscalMaker& Maker() {
    static TFiscalMaker maker = [](TFiscalKind kind) -> TFiscal* {
        if (kind == TFiscalKind::Implemented) return new TFiscalImplemented();
        if (kind == TFiscalKind::External) return MakeFiscalExternal();
        if (kind == TFiscalKind::FuelExternal) return MakeFuelFiscalExternal();
        return nullptr;
    };
    return maker;
}

// [Fiscal] Fuel=1 asks for a driver that keeps the station's fuel data; one
// without it would leave the station without pumps and say nothing.
void RequireFuelView(TFiscal& device) {
    try {
        // Called for its exception; the rethrown text adds which setting asked for fuel.
        device.IsFuelSupported();
    } catch (const std::exception& e) {
        throw platform::Exception(std::string(e.what()) + ": [" + FiscalSectionName() +
                                  "] Fuel=1, but the driver has no fuel view");
    }
}

}  // namespace

FiscalException::FiscalException(int status)
    : platform::Exception(platform::FormatV(MessageText("FiscalError"), status)), status_(status) {}

TFiscal::~TFiscal() {
    if (g_device == this) g_device = nullptr;
}

TSumm TFiscal::ToBaseCurrency(int mode, const TSumm& amount) {
    if (!IsCurrencyPayMode(mode)) return amount;
    TSumm result;
    // With rate 0.5 for currency 2, an amount of 10.00 in mode 21 becomes 5.00.
    result.FromDouble(static_cast<double>(amount.AsFloat()) * GetCurrencyRateByPayMode(mode));
    return result;
}

std::string TFiscal::GetShiftId() {
    const std::string serial = FiscalModulePresent() ? GetSerialNumber() : std::string("1234567890");
    // Characters 4 to 7 (1-based); "%4.4s" puts a shorter text right-aligned.
    const std::string part = serial.size() > 3 ? serial.substr(3, 4) : std::string();
    // Shift 7 with serial "AB12345" gives "00072345"; serial "12345" gives "0007", two blanks and
    // "45". A serial of three characters or fewer gives four blanks.
    return platform::FormatV("%4.4d", GetShiftNumber()) + std::string(4 - part.size(), ' ') + part +
           shiftPostfix_;
}

bool TFiscal::IsCardPayMode(int mode) { return mode >= 1 && mode <= GetCardPayCount(); }

bool TFiscal::IsCurrencyPayMode(int mode) { return mode >= 20 && mode <= 19 + GetCurrencyCount(); }

TSumm TFiscal::GetTaxRateSumm(int number, const TSumm& gross) {
    const double rate = static_cast<double>(GetTaxRate(number).AsFloat());
    TSumm result;
    // The tax is taken out of the gross, not added: 121.00 at 21 percent contains 121 x 21 / 121 =
    // 21.00.
    result.FromDouble(static_cast<double>(gross.AsFloat()) * rate / (100.0 + rate));
    return result;
}

std::string TFiscal::GetPayModeName(int mode, const TSumm& amount) {
    std::string name;
    if (mode == 0) {
        name = MessageText("PayModeCash");
    } else if (IsCardPayMode(mode)) {
        name = GetCardPayName(mode);
    } else if (IsCurrencyPayMode(mode)) {
        // This call counts currencies from 0, while names and rates count from 1 (mode - 19): mode
        // 20 is index 0 here but currency 1 there.
        name = GetCurrencyInfoText(mode - 20, amount);
    }
    if (name.empty()) throw platform::Exception(platform::FormatV(MessageText("IllegalPayMode"), mode));
    return name;
}

std::string TFiscal::DefaultDepartName(int n) { return platform::FormatV(MessageText("DefaultDepartName"), n); }
std::string TFiscal::DefaultCardPayName(int n) { return platform::FormatV(MessageText("PayModeCard"), n); }
std::string TFiscal::DefaultCurName(int n) { return platform::FormatV(MessageText("DefaultCurName"), n); }

std::string TFiscal::GetCurrencyNameByPayMode(int mode) {
    return IsCurrencyPayMode(mode) ? GetCurrencyName(mode - 19) : std::string();
}

double TFiscal::GetCurrencyRateByPayMode(int mode) {
    // Modes that are not currencies give 0, so ToBaseCurrency tests the mode before multiplying.
    return IsCurrencyPayMode(mode) ? GetCurrencyRate(mode - 19) : 0.0;
}

// Hands back the previous maker, so a caller can restore it.
TFiscalMaker SetFiscalDeviceMaker(TFiscalMaker maker) { return std::exchange(Maker(), std::move(maker)); }

TFiscal* CreateFiscalDevice(platform::IniFile& settings) {
    const std::string section = FiscalSectionName();
    bool created = false;
    TFiscalKind kind = TFiscalKind::Implemented;
    // Dll and Fuel count only while no device is bound; changing them later has no effect until it
    // is freed. Fuel is read only when Dll is set.
    if (g_device == nullptr) {
        if (!settings.ReadString(section, "Dll", "").empty())
            kind = settings.ReadBool(section, "Fuel", false) ? TFiscalKind::FuelExternal : TFiscalKind::External;
        TFiscal* device = Maker() ? Maker()(kind) : nullptr;
        if (device == nullptr) throw platform::Exception(MessageText("NoFiskmod"));
        // Bound before Init, so code running during set-up can already reach it through
        // FiscalDevice.
        g_device = device;
        created = true;
    }
    try {
        if (created) g_device->Init();
        g_device->SetShiftPostfix(settings.ReadString(section, "ShiftIDPostfix", ""));
        g_device->LoadConfig(settings, created);
        if (created && kind == TFiscalKind::FuelExternal) RequireFuelView(*g_device);
    } catch (...) {
        // A device whose first set-up failed never bound its module; later
        // loads would skip the binding and keep it unusable. It goes, and
        // the next load makes a new one.
        if (created) delete g_device;
        // A deleted device has cleared g_device by now; a failed reload leaves the older device
        // bound.
        throw;
    }
    return g_device;
}

TFiscal* CurrentFiscalDevice() { return g_device; }
// Replaces the pointer without freeing the device bound before.
void SetCurrentFiscalDevice(TFiscal* device) { g_device = device; }

TFiscal& FiscalDevice() {
    if (g_device == nullptr) throw platform::Exception(MessageText("NoFiskmod"));
    return *g_device;
}

std::string RateToString(const std::string& name, double rate) {
    return platform::FormatV(MessageText("RateToString"), rate, BaseCurrencyName(), 1, name);
}

std::string BaseCurrencyName() { return "Ls"; }
std::string FiscalSectionName() { return "Fiscal"; }
