/*
 * Describes the columns of the imported tables as constant lists and gathers them in one catalogue
 * searched by file name. Four lists are visible to other files, whose table classes create files
 * from them; the others are reached through the catalogue alone. ImportLayouts builds the
 * catalogue on its first call, and FindImportLayout returns a pointer into it. Entries refer to
 * the lists without copying them, which works because both last until the program ends.
 */
#include "data/tables/import_layouts.h"

#include <iterator>

#include "platform/text/text.h"

// The size is written out here and in the header because other files see just the declaration and
// take the count from it. Change both together: a row too many does not compile, while a row too
// few leaves an empty definition at the end that is still counted.
const TableFieldDef kCodeLayout[21] = {
    {"id", tfInteger, 0},         {"code", tfString, 20},      {"name", tfString, 40},
    {"check_name", tfString, 27}, {"price_buy", tfFloat, 0},   {"price_sale", tfFloat, 0},
    {"unit", tfInteger, 0},       {"tax", tfInteger, 0},       {"tax_pcnt", tfFloat, 0},
    {"adate_from", tfDate, 0},    {"adate_to", tfDate, 0},     {"apricebuy", tfFloat, 0},
    {"apricesale", tfFloat, 0},   {"supplier", tfString, 20},  {"supplierID", tfInteger, 0},
    {"type", tfInteger, 0},       {"flags", tfInteger, 0},     {"sale", tfFloat, 0},
    {"memo", tfString, 255},      {"expired", tfDate, 0},      {"weighttype", tfString, 10},
};

// The two keys differ in type: iid is numbered by the table itself, while id is text of up to 20
// characters. TZirCustomer passes this list to its base, which takes the count 15 from the array
// type.
const TableFieldDef kCustomerLayout[15] = {
    {"iid", tfAutoInc, 0},        {"id", tfString, 20},          {"code", tfString, 20},
    {"name", tfString, 70},       {"addr", tfString, 70},        {"reg_num", tfString, 20},
    {"pvn_num", tfString, 20},    {"c_policy", tfInteger, 0},    {"credrest", tfFloat, 0},
    {"cred_active", tfInteger, 0}, {"cred_valid", tfDateTime, 0}, {"pol_active", tfInteger, 0},
    {"dayturnover", tfFloat, 0},  {"monthturnover", tfFloat, 0}, {"memo", tfString, 20},
};

// Here date_from is a float column, unlike the tfDate and tfDateTime columns of the other lists,
// so a reader gets a number from it.
const TableFieldDef kTobaccoLayout[3] = {
    {"id", tfInteger, 0},
    {"overestimate", tfInteger, 0},
    {"date_from", tfFloat, 0},
};

// TZirRests::OpenIfExists insists on Doc_move and Exp_date, and GetRest adds up Rest, Move and,
// for one profile, Doc_move. Renaming any of these columns means changing that class too.
const TableFieldDef kRestsLayout[5] = {
    {"Id", tfInteger, 0}, {"Move", tfFloat, 0}, {"Rest", tfFloat, 0}, {"Doc_move", tfFloat, 0},
    {"Exp_date", tfDateTime, 0},
};

namespace {

const TableFieldDef kBarcode[] = {{"code", tfString, 20}, {"barcode", tfString, 64}};
const TableFieldDef kUnit[] = {{"id", tfInteger, 0}, {"name", tfString, 20}, {"dec", tfInteger, 0}};
// TZirAddCode selects by code_main and reads the other four columns by name. There use_price is a
// flag: 0 means false, any other number true.
const TableFieldDef kAddCode[] = {
    {"code_main", tfString, 20}, {"code_add", tfString, 20}, {"quantity", tfFloat, 0},
    {"price", tfFloat, 0},       {"use_price", tfInteger, 0},
};
// TZirSubCodes selects by id_parent; a composite with three components takes three records with
// the same id_parent.
const TableFieldDef kSubcode[] = {
    {"id_parent", tfInteger, 0}, {"id_child", tfInteger, 0}, {"quantity", tfFloat, 0}, {"norma", tfFloat, 0},
};
const TableFieldDef kAction[] = {
    {"id", tfInteger, 0},         {"system", tfInteger, 0},  {"bdate_from", tfDateTime, 0},
    {"bdate_to", tfDateTime, 0},  {"bpricesale", tfFloat, 0}, {"bpricec", tfInteger, 0},
    {"bdiscount", tfInteger, 0},
};
const TableFieldDef kSman[] = {{"code", tfString, 20}, {"data", tfString, 256}};
// LocateKey searches the text column key, which is as wide as intcard in kSubclients, 41
// characters.
const TableFieldDef kCard[] = {
    {"key", tfString, 41},     {"number", tfString, 10},     {"closed", tfInteger, 0},
    {"discount", tfFloat, 0},  {"pays", tfInteger, 0},       {"print", tfInteger, 0},
    {"user_data", tfString, 256}, {"customerid", tfInteger, 0},
};
// The card number searched by TZirSubclients is the text column intcard, not the integer
// numbercard. Being text, it can be compared by its last characters.
const TableFieldDef kSubclients[] = {
    {"Id", tfInteger, 0},           {"Idclient", tfInteger, 0},     {"Code", tfString, 20},
    {"Pincode", tfString, 40},      {"Valid_date", tfDateTime, 0},  {"Active", tfInteger, 0},
    {"Limit_month", tfFloat, 0},    {"Limit_day", tfFloat, 0},      {"Limit_check", tfFloat, 0},
    {"Price_policy", tfInteger, 0}, {"Price_policy_c", tfInteger, 0}, {"Note", tfString, 40},
    {"Is_print_bal", tfInteger, 0}, {"Payments", tfInteger, 0},     {"idcard", tfInteger, 0},
    {"numbercard", tfInteger, 0},   {"intcard", tfString, 41},
};
const TableFieldDef kBonusClients[] = {{"idrule", tfInteger, 0}, {"idclient", tfInteger, 0}, {"bonusrest", tfFloat, 0}};
const TableFieldDef kTavrin[] = {
    {"card", tfInteger, 0}, {"summ", tfFloat, 0}, {"type", tfInteger, 0}, {"date", tfDateTime, 0},
};
// TZirTax::Open ends the program when percent or order cannot be found, so these two names are
// binding.
const TableFieldDef kTax[] = {{"id", tfInteger, 0}, {"percent", tfFloat, 0}, {"order", tfInteger, 0}};
// TZirDepart::LocateSelf looks for the value 1 in self.
const TableFieldDef kDepart[] = {
    {"id", tfInteger, 0}, {"number", tfString, 10}, {"name", tfString, 40}, {"self", tfInteger, 0},
};
const TableFieldDef kSupplier[] = {
    {"id", tfInteger, 0}, {"code", tfString, 20}, {"name", tfString, 40}, {"flags", tfInteger, 0},
};

// The price-policy and bonus tables of the receipts.
const TableFieldDef kPolitics[] = {
    {"id_policy", tfInteger, 0},    {"policyname", tfString, 40}, {"pdate_from", tfDateTime, 0},
    {"pdate_to", tfDateTime, 0},    {"p_activity", tfInteger, 0},
};
// Shares id_policy with kPolitics and id_rule with kRules, so that one policy can have several
// rules and one rule can serve several policies.
const TableFieldDef kPolItems[] = {{"id_policy", tfInteger, 0}, {"id_rule", tfInteger, 0}};
const TableFieldDef kRules[] = {
    {"id_rule", tfInteger, 0},     {"rulename", tfString, 40},   {"rdate_from", tfDateTime, 0},
    {"rdate_to", tfDateTime, 0},   {"r_activity", tfInteger, 0}, {"rsale_flag", tfInteger, 0},
    {"discount_1", tfFloat, 0},    {"discount_2", tfFloat, 0},   {"new_price", tfFloat, 0},
};
// Repeats discount_1, discount_2 and new_price of kRules, so a record for a single code or group
// can carry its own values.
const TableFieldDef kRulesItems[] = {
    {"id_rule", tfInteger, 0},   {"id_code", tfInteger, 0},  {"id_group", tfInteger, 0},
    {"use_rule_set", tfInteger, 0}, {"discount_1", tfFloat, 0}, {"discount_2", tfFloat, 0},
    {"new_price", tfFloat, 0},
};
const TableFieldDef kGroup[] = {{"id_parent", tfInteger, 0}, {"id_child", tfInteger, 0}};
const TableFieldDef kGoodGroup[] = {{"id_child", tfInteger, 0}, {"id_unit", tfInteger, 0}};
const TableFieldDef kBonusItems[] = {{"id", tfInteger, 0}, {"idcode", tfInteger, 0}};
const TableFieldDef kBonusGroup[] = {{"id", tfInteger, 0}, {"idgroup", tfInteger, 0}};
const TableFieldDef kBonusRules[] = {
    {"id", tfInteger, 0},        {"active", tfInteger, 0},    {"type", tfInteger, 0},
    {"pcnt", tfFloat, 0},        {"startdate", tfDateTime, 0}, {"enddate", tfDateTime, 0},
    {"startusedate", tfDateTime, 0}, {"endusedate", tfDateTime, 0},
};
const TableFieldDef kBonusUse[] = {{"id", tfInteger, 0}, {"idgroup", tfInteger, 0}};

// Takes the count from the array type, so it cannot drift from the list: kUnit has three rows and
// gives 3. A plain pointer would not compile here.
template <size_t N>
TTableLayout L(const char* name, const TableFieldDef (&fields)[N]) {
    return {name, fields, static_cast<int>(N)};
}

}  // namespace

// The local static is built once, on the first call, and is not changed afterwards, so references
// and pointers to its entries stay valid. A new table has to be entered here as well, or
// FindImportLayout will not know it.
const std::vector<TTableLayout>& ImportLayouts() {
    static const std::vector<TTableLayout> layouts = {
        L("Code.dbf", kCodeLayout),         L("Barcode.dbf", kBarcode),        L("Unit.dbf", kUnit),
        L("AddCode.dbf", kAddCode),         L("Subcode.dbf", kSubcode),        L("Action.dbf", kAction),
        L("Tobacco.dbf", kTobaccoLayout),   L("Rests.dbf", kRestsLayout),      L("Sman.dbf", kSman),
        L("Customer.dbf", kCustomerLayout), L("Card.dbf", kCard),              L("Subclients.dbf", kSubclients),
        L("bonusclients.dbf", kBonusClients), L("tavrin.dbf", kTavrin),        L("Tax.dbf", kTax),
        L("Depart.dbf", kDepart),           L("Supplier.dbf", kSupplier),      L("politics.dbf", kPolitics),
        L("politems.dbf", kPolItems),       L("rules.dbf", kRules),            L("rulesitems.dbf", kRulesItems),
        L("group.dbf", kGroup),             L("goodgroup.dbf", kGoodGroup),    L("bonusitems.dbf", kBonusItems),
        L("bonusgroup.dbf", kBonusGroup),   L("bonusrules.dbf", kBonusRules),  L("bonususe.dbf", kBonusUse),
    };
    return layouts;
}

const TTableLayout* FindImportLayout(std::string_view fileName) {
    // Compares whole names, extension included: "CARD.DBF" finds the Card.dbf entry, while "card"
    // finds nothing. The first match wins, so a name entered twice would hide the later entry.
    for (const TTableLayout& layout : ImportLayouts())
        if (platform::SameText(layout.fileName, fileName)) return &layout;
    return nullptr;
}
