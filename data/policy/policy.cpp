#include "data/policy/policy.h"

#include <cstdint>

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/text/text.h"

namespace {

using platform::dbf::Table;

// A date column: empty and the zero date-time both mean "no date".
double DateOf(const Table& t, int field) {
    const platform::Variant v = t.Get(field);
    return v.IsNull() ? 0.0 : v.AsDateTime();
}

int32_t IntOf(const Table& t, int field) {
    const platform::Variant v = t.Get(field);
    return v.IsNull() ? 0 : v.AsInteger();
}

// A float column as money: through single precision, rounded to cents.
TSumm SummOf(const Table& t, int field) {
    TSumm s;
    const platform::Variant v = t.Get(field);
    if (!v.IsNull()) s.FromFloat(static_cast<float>(v.AsFloat()));
    return s;
}

bool InWindow(double from, double to, double now) { return (from == 0 || from <= now) && (to == 0 || now <= to); }

}  // namespace

TPolicy::TPolicy()
    : Politics(std::make_unique<TPolitics>()),
      PolItems(std::make_unique<TPolItems>()),
      Rules(std::make_unique<TRules>()),
      RulesItems(std::make_unique<TRulesItems>()),
      Group(std::make_unique<TGroup>()),
      GroupItems(std::make_unique<TGroupItems>()),
      BonusMap(std::make_unique<TZirBonusMap>()),
      BonusGroupMap(std::make_unique<TZirBonusGroupMap>()),
      BonusRules(std::make_unique<TZirBonusRules>()),
      BonusUse(std::make_unique<TZirBonusUse>()) {}

TPolicy::~TPolicy() {
    tree_.clear();
    Politics.reset();
    PolItems.reset();
    Rules.reset();
    RulesItems.reset();
    Group.reset();
    GroupItems.reset();
    BonusMap.reset();
    BonusGroupMap.reset();
    BonusRules.reset();
    BonusUse.reset();
}

template <typename Call>
void TPolicy::ForEachTable(Call call) {
    for (TZirBaseTable* table : {static_cast<TZirBaseTable*>(Politics.get()), static_cast<TZirBaseTable*>(PolItems.get()),
                                 static_cast<TZirBaseTable*>(Rules.get()), static_cast<TZirBaseTable*>(RulesItems.get()),
                                 static_cast<TZirBaseTable*>(Group.get()), static_cast<TZirBaseTable*>(GroupItems.get()),
                                 static_cast<TZirBaseTable*>(BonusMap.get()),
                                 static_cast<TZirBaseTable*>(BonusGroupMap.get()),
                                 static_cast<TZirBaseTable*>(BonusRules.get()),
                                 static_cast<TZirBaseTable*>(BonusUse.get())})
        call(*table);
}

void TPolicy::Open(const std::string& folder) {
    ResetCache();
    ForEachTable([&](TZirBaseTable& t) { t.Open(folder); });
    Table& group = Group->Table();
    group.Open();
    const int parent = group.FieldByName("id_parent");
    const int child = group.FieldByName("id_child");
    std::vector<GroupNode> tree;
    for (group.First(); !group.Eof(); group.Next()) tree.push_back({IntOf(group, parent), IntOf(group, child)});
    tree_ = std::move(tree);
}

void TPolicy::OpenTables() {
    ResetCache();
    ForEachTable([](TZirBaseTable& t) { t.OpenIfExists(); });
}

void TPolicy::CloseTables() {
    ResetCache();
    ForEachTable([](TZirBaseTable& t) { t.Close(); });
}

platform::TDateTime TPolicy::Now() const { return clock_ ? clock_() : platform::Now(); }

Table& TPolicy::Ready(TZirBaseTable& table) {
    Table& t = table.Table();
    if (!t.Active()) t.Open();
    return t;
}

// ---------------------------------------------------------------------------
// Price rules

void TPolicy::FindPrice(int32_t policy, int32_t goodsId) {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(policy)) << 32) | static_cast<uint32_t>(goodsId);
    if (auto it = cache_.find(key); it != cache_.end()) {
        result_ = it->second;
        return;
    }
    ++tableLookups_;
    int32_t group = 0;
    GetGroupOfGoods(goodsId, group);
    // Many goods share a group: the walk up from a group is kept as well.
    const uint64_t groupKey = (static_cast<uint64_t>(static_cast<uint32_t>(policy)) << 32) | static_cast<uint32_t>(group);
    if (auto it = groupCache_.find(groupKey); it != groupCache_.end()) {
        result_ = it->second;
    } else {
        result_ = Answer();
        std::vector<bool> walked(tree_.size(), false);
        WalkGroupTree(policy, group, walked);
        groupCache_[groupKey] = result_;
    }
    // The goods' own rule overwrites whatever a group gave.
    FindRule(policy, "id_code", goodsId);
    cache_[key] = result_;
}

// Up the tree from a group: a group with a rule ends its branch; a group
// without one goes on to each of its parents. Every edge is walked at most
// once, so a tree from the back office that holds a cycle still ends.
void TPolicy::WalkGroupTree(int32_t policy, int32_t group, std::vector<bool>& walked) {
    for (size_t i = 0; i < tree_.size(); ++i) {
        if (tree_[i].child != group || walked[i]) continue;
        walked[i] = true;
        if (!FindRule(policy, "id_group", group)) WalkGroupTree(policy, tree_[i].parent, walked);
    }
}

bool TPolicy::IsPolicyActive(int32_t policy) {
    if (auto it = activePolicies_.find(policy); it != activePolicies_.end()) return it->second;
    Table& t = Ready(*Politics);
    const int id = t.FieldByName("id_policy");
    const int activity = t.FieldByName("p_activity");
    bool active = false;
    for (bool found = t.SeekFirst(id, platform::Variant(policy)); found && !active; found = t.SeekNext())
        active = IntOf(t, activity) == 1;
    activePolicies_[policy] = active;
    return active;
}

// The rule of the policy for one key (goods id or group id). Several rules of
// one policy may cover the same key on the same day: the one with the lowest
// rule id wins, and within one rule its first item in the file, so the answer
// never depends on how a query engine happens to return rows.
bool TPolicy::FindRule(int32_t policy, const char* keyColumn, int32_t key) {
    // 0 is "none" in both key columns: a goods rule item has group 0 and a
    // group rule item goods 0, so a lookup by 0 would take the other kind.
    if (key == 0 || !IsPolicyActive(policy)) return false;
    Table& items = Ready(*RulesItems);
    Table& rules = Ready(*Rules);
    Table& links = Ready(*PolItems);
    const int itemKey = items.FieldByName(keyColumn);
    const int itemRule = items.FieldByName("id_rule");
    const int itemUseSet = items.FieldByName("use_rule_set");
    const int itemD1 = items.FieldByName("discount_1");
    const int itemD2 = items.FieldByName("discount_2");
    const int itemPrice = items.FieldByName("new_price");
    const int ruleId = rules.FieldByName("id_rule");
    const int ruleFrom = rules.FieldByName("rdate_from");
    const int ruleTo = rules.FieldByName("rdate_to");
    const int ruleActivity = rules.FieldByName("r_activity");
    const int ruleSale = rules.FieldByName("rsale_flag");
    const int ruleD1 = rules.FieldByName("discount_1");
    const int ruleD2 = rules.FieldByName("discount_2");
    const int rulePrice = rules.FieldByName("new_price");
    const double now = Now();

    bool found = false;
    int32_t bestRule = 0;
    Answer best;
    for (bool more = items.SeekFirst(itemKey, platform::Variant(key)); more; more = items.SeekNext()) {
        const int32_t rule = IntOf(items, itemRule);
        if (found && rule >= bestRule) continue;
        if (!links.Locate("id_policy;id_rule",
                          platform::Variant::Array({platform::Variant(policy), platform::Variant(rule)})))
            continue;
        bool valid = false;
        for (bool r = rules.SeekFirst(ruleId, platform::Variant(rule)); r && !valid; r = rules.SeekNext())
            valid = IntOf(rules, ruleActivity) == 1 && InWindow(DateOf(rules, ruleFrom), DateOf(rules, ruleTo), now);
        if (!valid) continue;
        Answer a;
        const bool fromRule = IntOf(items, itemUseSet) != 0;
        a.percentDiscount = fromRule ? SummOf(rules, ruleD1) : SummOf(items, itemD1);
        a.moneyDiscount = fromRule ? SummOf(rules, ruleD2) : SummOf(items, itemD2);
        a.newPrice = fromRule ? SummOf(rules, rulePrice) : SummOf(items, itemPrice);
        a.saleAllowed = IntOf(rules, ruleSale) != 0 ? 1 : 0;
        a.ruleFound = 1;
        best = a;
        bestRule = rule;
        found = true;
    }
    if (found) result_ = best;
    return found;
}

std::string TPolicy::GetPolicyName(int32_t policy) {
    if (!Politics->Locate("id_policy", platform::Variant(policy))) return {};
    return Politics->GetFieldValue("policyname").AsString();
}

namespace {

struct PayModeName {
    int32_t bit;
    const char* utf8;  // null: the catalogue's cash text
};
const PayModeName kPayModeNames[] = {
    {PayMaskTechnology, "Tehnologija"}, {PayMaskTalons2, "Talons 2"},  {PayMaskCredit, "Kredits"},
    {PayMaskCompany, "Uzņēm. patērinš"}, {PayMaskTalons, "Talons"},     {PayMaskNonCash, "Bezskaidra nauda"},
    {PayMaskCash, nullptr},
};

std::string NameOf(const PayModeName& m) {
    return m.utf8 ? platform::Utf8ToCp1257(m.utf8) : MessageText("PayModeCash");
}

}  // namespace

std::string TPolicy::GetMainPayModeName(int32_t payMask) {
    for (const PayModeName& m : kPayModeNames)
        if (payMask & m.bit) return NameOf(m);
    return {};
}

std::string TPolicy::GetPayModeNames(int32_t payMask) {
    std::string names;
    for (const PayModeName& m : kPayModeNames)
        if (payMask & m.bit) names += NameOf(m) + ",";
    if (!names.empty()) names.back() = ' ';
    return names;
}

// ---------------------------------------------------------------------------
// Bonus rules

bool TPolicy::GetGroupOfGoods(int32_t goodsId, int32_t& group) {
    Table& t = Ready(*GroupItems);
    if (!t.SeekFirst(t.FieldByName("id_unit"), platform::Variant(goodsId))) return false;
    group = IntOf(t, t.FieldByName("id_child"));
    return true;
}

bool TPolicy::IsGoodsInBonusGroup(int32_t rule, int32_t goodsId, int kind) {
    int32_t group = 0;
    if (!GetGroupOfGoods(goodsId, group)) return false;
    TZirBaseTable& table = kind == 3 ? static_cast<TZirBaseTable&>(*BonusUse) : *BonusGroupMap;
    Ready(table);
    return table.Table().Locate("id;idgroup",
                                platform::Variant::Array({platform::Variant(rule), platform::Variant(group)}));
}

bool TPolicy::IsGoodsInBonusItems(int32_t rule, int32_t goodsId) {
    int32_t group = 0;
    if (!GetGroupOfGoods(goodsId, group)) return false;
    Table& t = Ready(*BonusMap);
    return t.Locate("id;idcode", platform::Variant::Array({platform::Variant(rule), platform::Variant(goodsId)}));
}

bool TPolicy::IsBonusRuleApplicable(int32_t rule, int32_t goodsId, bool use) {
    Table& t = Ready(*BonusRules);
    if (!t.SeekFirst(t.FieldByName("id"), platform::Variant(rule))) return false;
    if (IntOf(t, t.FieldByName("active")) == 0) return false;
    const double from = DateOf(t, t.FieldByName(use ? "startusedate" : "startdate"));
    const double to = DateOf(t, t.FieldByName(use ? "endusedate" : "enddate"));
    if (!InWindow(from, to, Now())) return false;
    switch (use ? 3 : IntOf(t, t.FieldByName("type"))) {
        case 0: return true;
        case 1: return IsGoodsInBonusGroup(rule, goodsId, 1);
        case 2: return IsGoodsInBonusItems(rule, goodsId);
        case 3: return IsGoodsInBonusGroup(rule, goodsId, 3);
        default: return false;
    }
}

TSumm TPolicy::GetBonusAmount(int32_t rule, const TSumm& sum) {
    Table& t = Ready(*BonusRules);
    if (!t.SeekFirst(t.FieldByName("id"), platform::Variant(rule))) return TSumm();
    const TSumm percent = SummOf(t, t.FieldByName("pcnt"));
    // sum x pcnt is money with cents of a percent, rounded; a hundredth of
    // it, rounded again. Formed in 64 bits: on a large receipt the product
    // leaves 32 bits long before the bonus does.
    auto roundedHundredth = [](int64_t v) { return v >= 0 ? (v + 50) / 100 : -((-v + 50) / 100); };
    const int64_t product = roundedHundredth(static_cast<int64_t>(sum.value) * percent.value);
    const int64_t bonus = roundedHundredth(product);
    if (bonus > INT32_MAX || bonus < INT32_MIN) throw platform::Exception(MessageText("TooLargeSumm"));
    return TSumm::OfValue(static_cast<int32_t>(bonus));
}

bool TPolicy::HasNoBonusUseRule(int32_t rule) {
    Table& t = Ready(*BonusUse);
    return !t.SeekFirst(t.FieldByName("id"), platform::Variant(rule));
}
