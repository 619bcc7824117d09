#pragma once
// How a function key adapts to the program's state while its layout is
// built: captions from the fiscal device, keys that do not apply disabled or
// hidden, the fuel station's pay keys, and the cashier's rights. The answers
// come from the controller, the shop profile, the fiscal device, the receipt
// and the roles module through the small interfaces below.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/keyboards/func_layout.h"

// What the layouts ask of the shop profile: its type and which variant of
// the six profile-dependent layouts it shows.
class TLayoutProfile {
public:
    virtual ~TLayoutProfile() = default;
    virtual int TypeId() const = 0;   // 0 standard and QZN, 1 fuel, 2 Tavrin, 4 Oskel
    virtual TBuiltInLayout StartCheckLayout() const = 0;
    virtual TBuiltInLayout StepLayout() const = 0;
    virtual TBuiltInLayout PayInfoLayout() const = 0;
    virtual TBuiltInLayout PayLayout() const = 0;
    virtual TBuiltInLayout ReportsLayout() const = 0;
    virtual TBuiltInLayout SpecReportsLayout() const = 0;
};

// The layout choices of the five shop kinds, by the [Profile] setting: 0 standard,
// 1 fuel station, 2 Tavrin, 3 QZN, 4 Oskel, any other value standard. Pays8 is
// the [General] setting that gives the standard and QZN kinds eight card keys.
class TProfileLayouts : public TLayoutProfile {
public:
    TProfileLayouts(int profileSetting, bool pays8);
    int Kind() const { return kind_; }
    int TypeId() const override;
    TBuiltInLayout StartCheckLayout() const override;
    TBuiltInLayout StepLayout() const override;
    TBuiltInLayout PayInfoLayout() const override;
    TBuiltInLayout PayLayout() const override;
    TBuiltInLayout ReportsLayout() const override;
    TBuiltInLayout SpecReportsLayout() const override;

private:
    int kind_;
    bool pays8_;
};

// The program state the key states read. A question may raise (a fiscal
// device error): the key then keeps what was set before it.
class TKeyStateSource {
public:
    virtual ~TKeyStateSource() = default;

    virtual const TLayoutProfile& Profile() const = 0;
    bool IsOilProfile() const { return Profile().TypeId() == 1; }
    bool IsOskelProfile() const { return Profile().TypeId() == 4; }

    // The fiscal device's currencies, numbered from 1.
    virtual bool IsCurrencyEnabled(int n) = 0;
    virtual std::string GetCurrencyName(int n) = 0;
    // The controller.
    virtual bool HasFuelSubsystem() = 0;
    virtual bool IsScalesLoaded() = 0;           // the scale plug-in
    virtual bool IsPointTicketBound() = 0;       // the point-ticket plug-in's Parse
    virtual bool IsCorrectionInProgress() = 0;   // a receipt correction is open
    // The receipt: its customer (id 0 = none) with the customer's pay-mode
    // mask, and whether any line is not a fuel line.
    virtual int CustomerId() = 0;
    virtual uint16_t CustomerPayMask() = 0;
    virtual bool HasNonFuelLines() = 0;
    // [General] PayMask (default 1).
    virtual int PayMask() = 0;
    // The roles module, for the cashier logged in.
    virtual bool IsOperationAllowed(const std::string& operation) = 0;

    // Texts: the catalogue by default.
    virtual std::string MessageText(std::string_view key);
    // The character sets 298..301 of the letter keyboards: the catalogue's
    // string resources by default, so a language module can replace them.
    virtual std::string LoadResourceText(int id);
    // Key pictures are looked for under images/ of this folder; the current folder by default.
    virtual std::string StartFolder();
};

// Adapts one key record; failures inside leave the key as far as it got.
void KeyStateUpdate(tagFuncButtonData& key, TKeyStateSource& state);
// The fuel profile's pay keys (25..35).
void FuelPayKeyState(int number, tagFuncButtonData& key, TKeyStateSource& state);

// Command numbers and the operations the roles module is asked about.
struct TKeyOperation {
    int command;
    const char* operation;
};
extern const TKeyOperation KeyOperationTable[47];
// Disables the key when the role refuses its operation; never enables.
void KeyRoleCheck(tagFuncButtonData& key, TKeyStateSource& state);
