/*
 * Supplies the object that answers for the shop type, so the rest of the program need not branch
 * on it. A number, given by a caller or read from the ini file, is turned by the factories into
 * one of five concrete kinds; these are hidden in the unnamed namespace and reached through the
 * virtual methods of TConfigurationProfile. The base copies the settings and builds the key
 * layouts from them at construction, so a changed ini value takes effect when a new profile is
 * made. A new profile replaces the old one, which the two replacing factories free first.
 */
#include "controller/profile/profile.h"

#include "controller/commands/pay_steps.h"
#include "controller/commands/sale_display.h"
#include "ui/keyboards/builtin_layouts.h"
#include "controller/state/state.h"
#include "exchange/import/import_data.h"
#include "platform/ini/ini.h"
#include "receipt/check.h"

TProfileSettings TProfileSettings::Read(platform::IniFile& ini) {
    TProfileSettings s;
    // The last argument answers for a missing key; the three fallbacks equal the initial values of
    // TProfileSettings, so an empty ini and default-constructed settings give the same profile.
    s.pays8 = ini.ReadBool("General", "Pays8", false);
    s.fuelType = ini.ReadInteger("General", "FuelType", 0);
    s.restControl = ini.ReadInteger("RestControl", "RestControl", 0);
    return s;
}

// The layouts get the kind, not the TypeId: a QZN profile hands over 3 here although its TypeId
// answers 0.
TConfigurationProfile::TConfigurationProfile(int kind, const TProfileSettings& settings)
    : kind_(kind), settings_(settings), layouts_(kind, settings.pays8) {}

TGoodsListSettings TConfigurationProfile::GoodsListSettings() const {
    TGoodsListSettings g;
    // The kind lets the goods lookup tell QZN (3) from the standard shop (0), which TypeId would
    // not.
    g.Profile = kind_;
    g.RestControl = settings_.restControl;
    g.FuelType = settings_.fuelType;
    return g;
}

namespace {

// The ordinary shop and the base of QZN and Oskel, which override just what differs. The kind is a
// parameter so that a derived class can pass its own number while TypeId stays 0 unless overridden
// too.
class TStandartProfile : public TConfigurationProfile {
public:
    explicit TStandartProfile(const TProfileSettings& s, int kind = ProfileStandard) : TConfigurationProfile(kind, s) {}
    void UpdateStockMove(TCheck&, TCheckItem&) override {}
    // The field is stepped over rather than left in place, so the caller goes on behind it just as
    // in the profiles that read it.
    std::string_view ImportCodeRecordTail(TImportData&, std::string_view rest, int32_t) override {
        return TImportData::SkipProfileField(rest);
    }
    void DisplayPayLines(TState& state, int index) override { ShowReceiptLine(state, index); }
    void AfterImport(TState& state, bool) override { state.SetRegim(regStart); }
    int TypeId() const override { return 0; }
    bool PayStep(TState& state, int payMode, const std::string& amountText) override {
        return ExactMoneyPayStep(state, payMode, amountText);
    }
    void AfterSaleDisplay(TState& state) override { ShowLastLineOnDisplay(state); }
};

// Keeps its stock: every sold line moves the rests, imported goods carry
// their rest, and a payment waits until the rests cover the receipt.
class TQZNProfile : public TStandartProfile {
public:
    // TypeId is not overridden, so the Is...Profile tests below are all false for this kind;
    // Kind() has to be asked to recognise it.
    explicit TQZNProfile(const TProfileSettings& s) : TStandartProfile(s, ProfileQZN) {}
    void UpdateStockMove(TCheck& check, TCheckItem& line) override { check.MoveStock(line); }
    std::string_view ImportCodeRecordTail(TImportData& import, std::string_view rest, int32_t goodsId) override {
        return import.ImportProfileRestField(rest, goodsId);
    }
    bool PayStep(TState& state, int payMode, const std::string& amountText) override {
        return StockCheckPayStep(state, payMode, amountText);
    }
};

class TOskelProfile : public TStandartProfile {
public:
    explicit TOskelProfile(const TProfileSettings& s) : TStandartProfile(s, ProfileOskel) {}
    void DisplayPayLines(TState& state, int index) override { ShowReceiptLineNamed(state, index); }
    int TypeId() const override { return ProfileOskel; }
};

// Derived from the abstract base, not from the standard shop, so a new pure virtual must be
// answered here before it compiles. Stock moves through MoveStockItem, where the stock-keeping
// shops use MoveStock.
class TOilProfile : public TConfigurationProfile {
public:
    explicit TOilProfile(const TProfileSettings& s) : TConfigurationProfile(ProfileOil, s) {}
    void UpdateStockMove(TCheck& check, TCheckItem& line) override { check.MoveStockItem(line); }
    std::string_view ImportCodeRecordTail(TImportData&, std::string_view rest, int32_t) override {
        return TImportData::SkipProfileField(rest);
    }
    void DisplayPayLines(TState& state, int index) override { ShowFuelReceiptLine(state, index); }
    void AfterImport(TState& state, bool) override { state.SetRegim(regStart); }
    bool IsFuel() const override { return true; }
    int TypeId() const override { return ProfileOil; }
    bool PayStep(TState& state, int payMode, const std::string& amountText) override {
        return FuelPayStep(state, payMode, amountText);
    }
    void AfterSaleDisplay(TState& state) override { ShowLastLineDiscount(state); }
};

// Takes rests from the import and checks them before payment as QZN does, but shares no code with
// it: a change to one stock shop does not reach the other.
class TTavrinProfile : public TConfigurationProfile {
public:
    explicit TTavrinProfile(const TProfileSettings& s) : TConfigurationProfile(ProfileTavrin, s) {}
    void UpdateStockMove(TCheck& check, TCheckItem& line) override { check.MoveStock(line); }
    std::string_view ImportCodeRecordTail(TImportData& import, std::string_view rest, int32_t goodsId) override {
        return import.ImportProfileRestField(rest, goodsId);
    }
    void DisplayPayLines(TState& state, int index) override { ShowReceiptLineWhole(state, index); }
    void AfterImport(TState& state, bool importFlag) override {
        // Without the import flag the regim stays as it is, while the other profiles go to
        // regStart after any run.
        if (importFlag) state.SetRegim(regStart);
    }
    int TypeId() const override { return ProfileTavrin; }
    bool PayStep(TState& state, int payMode, const std::string& amountText) override {
        return StockCheckPayStep(state, payMode, amountText);
    }
    void AfterSaleDisplay(TState& state) override { ShowLastLineDiscount(state); }
};

}  // namespace

std::unique_ptr<TConfigurationProfile> CreateProfile(int type, const TProfileSettings& settings) {
    switch (type) {
    case ProfileOil: return std::make_unique<TOilProfile>(settings);
    case ProfileTavrin: return std::make_unique<TTavrinProfile>(settings);
    case ProfileQZN: return std::make_unique<TQZNProfile>(settings);
    case ProfileOskel: return std::make_unique<TOskelProfile>(settings);
    // Any other number, 0 and negatives included, ends here, and the profile then reports kind 0:
    // type 9 gives Kind() 0, not 9.
    default: return std::make_unique<TStandartProfile>(settings);
    }
}

std::unique_ptr<TConfigurationProfile> CreateProfileByType(int type, std::unique_ptr<TConfigurationProfile> old) {
    // Copied by value, because the next statement frees the object that Settings() refers into.
    // Without an old profile the defaults apply.
    const TProfileSettings settings = old ? old->Settings() : TProfileSettings();
    old.reset();
    return CreateProfile(type, settings);
}

std::unique_ptr<TConfigurationProfile> CreateProfileFromIni(platform::IniFile& ini,
                                                            std::unique_ptr<TConfigurationProfile> old) {
    // Nothing is carried over from the old profile; the kind and the settings are both read
    // afresh. If the creation throws, the old one is already gone.
    old.reset();
    return CreateProfile(ini.ReadInteger("Profile", "Profile", ProfileStandard), TProfileSettings::Read(ini));
}

// A null profile answers false, so these three can be asked before the settings have made one.
bool IsOilProfile(const TConfigurationProfile* p) { return p && p->TypeId() == ProfileOil; }
bool IsTavrinProfile(const TConfigurationProfile* p) { return p && p->TypeId() == ProfileTavrin; }
bool IsOskelProfile(const TConfigurationProfile* p) { return p && p->TypeId() == ProfileOskel; }
