#pragma once
// The shop-type profile: the one object that holds what differs between an
// ordinary shop, a fuel station and the shops with owner-specific behaviour.
// The controller, the receipt, the importer and the goods lookup ask it at
// the points where they differ. It is made from the settings at start-up and
// again after every import, and owned by the settings object.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "screens/goods_lookup/goods_query.h"
#include "ui/keyboards/key_states.h"

namespace platform {
class IniFile;
}
class TState;
class TCheck;
class TCheckItem;
class TImportData;

enum : int { ProfileStandard = 0, ProfileOil = 1, ProfileTavrin = 2, ProfileQZN = 3, ProfileOskel = 4 };

// The settings the profiles read, taken when the profile is made.
struct TProfileSettings {
    bool pays8 = false;         // [General] Pays8
    int32_t fuelType = 0;       // [General] FuelType
    int32_t restControl = 0;    // [RestControl] RestControl
    static TProfileSettings Read(platform::IniFile& ini);
};

class TConfigurationProfile {
public:
    TConfigurationProfile(int kind, const TProfileSettings& settings);
    virtual ~TConfigurationProfile() = default;

    // A goods line of a stored sale or return moves the stock table.
    virtual void UpdateStockMove(TCheck& check, TCheckItem& line) = 0;
    // After the standard fields of an imported goods record: what the
    // profile reads of the rest; answers the rest after what it took.
    virtual std::string_view ImportCodeRecordTail(TImportData& import, std::string_view rest, int32_t goodsId) = 0;
    // The receipt line at the index on the customer display.
    virtual void DisplayPayLines(TState& state, int index) = 0;
    // After an import run; the flag is the controller's import flag.
    virtual void AfterImport(TState& state, bool importFlag) = 0;

    // The profile-dependent layouts of the regims: the one answer the
    // controller's key states read (the profile is made anew with every
    // settings load, so a changed Pays8 reaches them).
    const TLayoutProfile& Layouts() const { return layouts_; }

    virtual bool IsFuel() const { return false; }
    virtual int TypeId() const = 0;
    // Before a payment is added; false stops it (the step told the cashier why).
    virtual bool PayStep(TState& state, int payMode, const std::string& amountText) = 0;
    // After a line discount.
    virtual void AfterSaleDisplay(TState& state) = 0;
    // What of the profile shapes the goods lookup's list; the list's rules
    // themselves live with the lookup (BuildGoodsQuery).
    TGoodsListSettings GoodsListSettings() const;

    // The kind as the [Profile] setting names it (3 for QZN, whose TypeId is 0).
    int Kind() const { return kind_; }
    const TProfileSettings& Settings() const { return settings_; }

private:
    int kind_;
    TProfileSettings settings_;
    TProfileLayouts layouts_;
};

// Frees the old profile and creates the kind named by [Profile] Profile
// (0 standard, 1 fuel station, 2 Tavrin, 3 QZN, 4 Oskel; any other: standard).
std::unique_ptr<TConfigurationProfile> CreateProfileFromIni(platform::IniFile& ini,
                                                            std::unique_ptr<TConfigurationProfile> old);
// The same for a given type number; the settings are the old profile's.
std::unique_ptr<TConfigurationProfile> CreateProfileByType(int type, std::unique_ptr<TConfigurationProfile> old);
std::unique_ptr<TConfigurationProfile> CreateProfile(int type, const TProfileSettings& settings);

bool IsOilProfile(const TConfigurationProfile* profile);
bool IsTavrinProfile(const TConfigurationProfile* profile);
bool IsOskelProfile(const TConfigurationProfile* profile);
