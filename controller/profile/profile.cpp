#include "controller/profile/profile.h"

#include "controller/commands/pay_steps.h"
#include "controller/commands/sale_display.h"
#include "ui/keyboards/builtin_layouts.h"
#include "controller/state/state.h"
#include "exchange/import/import_data.h"
#include "platform/ini/ini.h"
#include "receipt/check.h"
#include "screens/goods_lookup/form_select_code.h"

TProfileSettings TProfileSettings::Read(platform::IniFile& ini) {
    TProfileSettings s;
    s.pays8 = ini.ReadBool("General", "Pays8", false);
    s.fuelType = ini.ReadInteger("General", "FuelType", 0);
    s.restControl = ini.ReadInteger("RestControl", "RestControl", 0);
    return s;
}

TConfigurationProfile::TConfigurationProfile(int kind, const TProfileSettings& settings)
    : kind_(kind), settings_(settings), layouts_(kind, settings.pays8) {}

std::unique_ptr<TFuncLayout> TConfigurationProfile::StartCheckLayout(const std::string& name, TKeyStateSource& k) const {
    return BuildLayout(layouts_.StartCheckLayout(), name, k);
}
std::unique_ptr<TFuncLayout> TConfigurationProfile::StepLayout(const std::string& name, TKeyStateSource& k) const {
    return BuildLayout(layouts_.StepLayout(), name, k);
}
std::unique_ptr<TFuncLayout> TConfigurationProfile::PayInfoLayout(const std::string& name, TKeyStateSource& k) const {
    return BuildLayout(layouts_.PayInfoLayout(), name, k);
}
std::unique_ptr<TFuncLayout> TConfigurationProfile::PayLayout(const std::string& name, TKeyStateSource& k) const {
    return BuildLayout(layouts_.PayLayout(), name, k);
}
std::unique_ptr<TFuncLayout> TConfigurationProfile::ReportsLayout(const std::string& name, TKeyStateSource& k) const {
    return BuildLayout(layouts_.ReportsLayout(), name, k);
}
std::unique_ptr<TFuncLayout> TConfigurationProfile::SpecReportsLayout(const std::string& name,
                                                                      TKeyStateSource& k) const {
    return BuildLayout(layouts_.SpecReportsLayout(), name, k);
}

std::string TConfigurationProfile::SqlFilterTail(int) const { return {}; }

std::string TConfigurationProfile::StockListSql() {
    return std::string("SELECT code, name, price_sale, Upper(name) AS UpperName, ( rests.Rest + rests.Move ) as Atlikums "
                       "FROM ") +
           kGoodsTable + " codes Left Join " + kRestsTable + " rests ON ( codes.id = rests.id )";
}

namespace {

class TStandartProfile : public TConfigurationProfile {
public:
    explicit TStandartProfile(const TProfileSettings& s, int kind = ProfileStandard) : TConfigurationProfile(kind, s) {}
    void UpdateStockMove(TCheck&, TCheckItem&) override {}
    std::string_view ImportCodeRecordTail(TImportData&, std::string_view rest, int32_t) override {
        return TImportData::SkipProfileField(rest);
    }
    void DisplayPayLines(TState& state, int index) override { ShowReceiptLine(state, index); }
    void AfterImport(TState& state, bool) override { state.SetRegim(regStart); }
    int TypeId() const override { return 0; }
    bool PayStep(TState& state, int payMode, const std::string& amountText) override {
        return ExactMoneyPayStep(state, payMode, amountText);
    }
    void SetupLookupGrid(TFormSelectCode& form) override { form.RefreshQuery(); }
    void AfterSaleDisplay(TState& state) override { ShowLastLineOnDisplay(state); }
    std::string GoodsListSql() const override {
        if (Settings().restControl > 0) return StockListSql();
        return std::string("SELECT code, name, price_sale, Upper(name) AS UpperName FROM ") + kGoodsTable;
    }
};

// Keeps its stock: every sold line moves the rests, imported goods carry
// their rest, and a payment waits until the rests cover the receipt.
class TQZNProfile : public TStandartProfile {
public:
    explicit TQZNProfile(const TProfileSettings& s) : TStandartProfile(s, ProfileQZN) {}
    void UpdateStockMove(TCheck& check, TCheckItem& line) override { check.MoveStock(line); }
    std::string_view ImportCodeRecordTail(TImportData& import, std::string_view rest, int32_t goodsId) override {
        return import.ImportProfileRestField(rest, goodsId);
    }
    bool PayStep(TState& state, int payMode, const std::string& amountText) override {
        return StockCheckPayStep(state, payMode, amountText);
    }
    std::string GoodsListSql() const override { return StockListSql(); }
};

class TOskelProfile : public TStandartProfile {
public:
    explicit TOskelProfile(const TProfileSettings& s) : TStandartProfile(s, ProfileOskel) {}
    void DisplayPayLines(TState& state, int index) override { ShowReceiptLineNamed(state, index); }
    int TypeId() const override { return ProfileOskel; }
    void SetupLookupGrid(TFormSelectCode&) override {}
    std::string GoodsListSql() const override { return StockListSql() + " "; }
    std::string CodeFilterPattern(const std::string& typed) const override { return typed; }
};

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
    void SetupLookupGrid(TFormSelectCode& form) override { form.RefreshQuery(); }
    void AfterSaleDisplay(TState& state) override { ShowLastLineDiscount(state); }
    std::string GoodsListSql() const override {
        return std::string("SELECT code, name, price_sale, Upper(name) AS UpperName,  ( rests.Rest + rests.Doc_move + "
                           "rests.Move ) as Atlikums FROM ") +
               kGoodsTable + " codes Left Join " + kRestsTable + " rests ON ( codes.id = rests.id ) ";
    }
    // Fuels are sold at the pumps and kept out of the lookup. A goods record
    // whose type field is blank is of type 0 and stays in the list.
    std::string SqlFilterTail(int kind) const override {
        const int32_t fuel = Settings().fuelType;
        if (fuel <= 0) return " ";
        return std::string(kind == FilterNone ? " where" : " and") + " Coalesce(type, 0) <>" + std::to_string(fuel) +
               " ";
    }
};

class TTavrinProfile : public TConfigurationProfile {
public:
    explicit TTavrinProfile(const TProfileSettings& s) : TConfigurationProfile(ProfileTavrin, s) {}
    void UpdateStockMove(TCheck& check, TCheckItem& line) override { check.MoveStock(line); }
    std::string_view ImportCodeRecordTail(TImportData& import, std::string_view rest, int32_t goodsId) override {
        return import.ImportProfileRestField(rest, goodsId);
    }
    void DisplayPayLines(TState& state, int index) override { ShowReceiptLineWhole(state, index); }
    void AfterImport(TState& state, bool importFlag) override {
        if (importFlag) state.SetRegim(regStart);
    }
    int TypeId() const override { return ProfileTavrin; }
    bool PayStep(TState& state, int payMode, const std::string& amountText) override {
        return StockCheckPayStep(state, payMode, amountText);
    }
    void SetupLookupGrid(TFormSelectCode& form) override { form.RefreshQuery(); }
    void AfterSaleDisplay(TState& state) override { ShowLastLineDiscount(state); }
    std::string GoodsListSql() const override { return StockListSql(); }
};

}  // namespace

std::unique_ptr<TConfigurationProfile> CreateProfile(int type, const TProfileSettings& settings) {
    switch (type) {
    case ProfileOil: return std::make_unique<TOilProfile>(settings);
    case ProfileTavrin: return std::make_unique<TTavrinProfile>(settings);
    case ProfileQZN: return std::make_unique<TQZNProfile>(settings);
    case ProfileOskel: return std::make_unique<TOskelProfile>(settings);
    default: return std::make_unique<TStandartProfile>(settings);
    }
}

std::unique_ptr<TConfigurationProfile> CreateProfileByType(int type, std::unique_ptr<TConfigurationProfile> old) {
    const TProfileSettings settings = old ? old->Settings() : TProfileSettings();
    old.reset();
    return CreateProfile(type, settings);
}

std::unique_ptr<TConfigurationProfile> CreateProfileFromIni(platform::IniFile& ini,
                                                            std::unique_ptr<TConfigurationProfile> old) {
    old.reset();
    return CreateProfile(ini.ReadInteger("Profile", "Profile", ProfileStandard), TProfileSettings::Read(ini));
}

bool IsOilProfile(const TConfigurationProfile* p) { return p && p->TypeId() == ProfileOil; }
bool IsTavrinProfile(const TConfigurationProfile* p) { return p && p->TypeId() == ProfileTavrin; }
bool IsOskelProfile(const TConfigurationProfile* p) { return p && p->TypeId() == ProfileOskel; }
