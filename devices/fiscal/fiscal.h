#pragma once
// The fiscal device as the settings load uses it. Only the operations the
// configuration sequence calls are declared so far; the device implementations
// and the rest of the interface arrive with the fiscal device work.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class IniFile;
}

class TFiscal {
public:
    virtual ~TFiscal() = default;

    // Set to 1 by the settings load when the credit module's customer
    // accounts are in use and the shop is not a fuel station.
    uint8_t CreditClientsFlag = 0;

    virtual bool IsFuelSupported() = 0;
    // false: the entry cannot be changed now (turnover in the open shift).
    // A number the device does not have raises.
    virtual bool ConfigureTax(int32_t number, float rate, int32_t code) = 0;
    virtual bool ConfigureCardPay(const std::string& number, const std::string& name) = 0;
    virtual bool ConfigureDepartment(const std::string& number, const std::string& name) = 0;
    virtual bool ConfigureCurrency(const std::string& number, const std::string& codeAndRate, bool changesAllowed) = 0;
    virtual bool IsDepartmentValid(int32_t department) = 0;
};

// The fuel-station interface of a fuel-capable device (the same object).
class TFuelFiscal {
public:
    virtual ~TFuelFiscal() = default;
};

// Builds the one fiscal device from [Fiscal] of the settings. No device
// implementation is built into the program yet, so it reports the device as
// missing ("NoFiskmod"), as it does whenever no device results.
std::unique_ptr<TFiscal> CreateFiscalDevice(platform::IniFile& ini);
