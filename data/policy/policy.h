#pragma once
// The price-policy object: the ten rule tables the back office delivers, the
// goods group tree read from them, and the answers built on them - which
// rule of a customer's policy covers a goods (sale denied, new price, percent
// or money discount), the bonus rules, and the names of a customer's pay
// modes. One object per program, owned by the data access object.
//
// The tables stay open between lookups (the import closes them around its
// copying and reopens them); a policy answer is kept until the cache is
// reset, which the receipt does when it starts a new receipt.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/amounts/amounts.h"
#include "data/base_table.h"
#include "platform/datetime/datetime.h"

class TPolitics : public TZirBaseTable {
public:
    TPolitics() : TZirBaseTable("politics.dbf") {}
};
class TPolItems : public TZirBaseTable {
public:
    TPolItems() : TZirBaseTable("politems.dbf") {}
};
class TRules : public TZirBaseTable {
public:
    TRules() : TZirBaseTable("rules.dbf") {}
};
class TRulesItems : public TZirBaseTable {
public:
    TRulesItems() : TZirBaseTable("rulesitems.dbf") {}
};
// One edge of the goods group tree per row: id_parent, id_child.
class TGroup : public TZirBaseTable {
public:
    TGroup() : TZirBaseTable("group.dbf") {}
};
// The group (id_child) of each goods (id_unit).
class TGroupItems : public TZirBaseTable {
public:
    TGroupItems() : TZirBaseTable("goodgroup.dbf") {}
};
class TZirBonusMap : public TZirBaseTable {
public:
    TZirBonusMap() : TZirBaseTable("bonusitems.dbf") {}
};
class TZirBonusGroupMap : public TZirBaseTable {
public:
    TZirBonusGroupMap() : TZirBaseTable("bonusgroup.dbf") {}
};
class TZirBonusRules : public TZirBaseTable {
public:
    TZirBonusRules() : TZirBaseTable("bonusrules.dbf") {}
};
class TZirBonusUse : public TZirBaseTable {
public:
    TZirBonusUse() : TZirBaseTable("bonususe.dbf") {}
};

// Bits of a customer's pay-mode mask.
enum : int32_t {
    PayMaskCash = 1,
    PayMaskNonCash = 2,
    PayMaskTalons = 4,
    PayMaskCompany = 8,
    PayMaskCredit = 16,
    PayMaskTalons2 = 32,
    PayMaskTechnology = 256,
};

class TPolicy {
public:
    struct GroupNode {
        int32_t parent = 0;
        int32_t child = 0;
    };
    // The answer of one lookup.
    struct Answer {
        TSumm percentDiscount;
        TSumm moneyDiscount;
        TSumm newPrice;
        uint8_t saleAllowed = 0;
        uint8_t ruleFound = 0;
    };

    TPolicy();
    ~TPolicy();
    TPolicy(const TPolicy&) = delete;
    TPolicy& operator=(const TPolicy&) = delete;

    // Binds the ten tables to the folder and reads the group tree from
    // group.dbf (raising when it cannot be opened); the group table stays open.
    void Open(const std::string& folder);
    // Each table opened when its file exists / closed; the import closes them
    // before it replaces their files. The tree is read only by Open.
    void OpenTables();
    void CloseTables();
    // Forgets the answers kept so far (a new receipt; new table files).
    void ResetCache() {
        cache_.clear();
        groupCache_.clear();
        activePolicies_.clear();
    }

    const std::vector<GroupNode>& GroupTree() const { return tree_; }

    // The rule of the policy that covers the goods: the goods' own rule wins
    // over any group rule; among group rules, the one found last on the walk
    // up the tree. The answer stays readable below until the next lookup.
    void FindPrice(int32_t policy, int32_t goodsId);
    const Answer& Result() const { return result_; }
    const TSumm& PercentDiscount() const { return result_.percentDiscount; }
    const TSumm& MoneyDiscount() const { return result_.moneyDiscount; }
    const TSumm& NewPrice() const { return result_.newPrice; }
    bool SaleAllowed() const { return result_.saleAllowed != 0; }
    bool RuleFound() const { return result_.ruleFound != 0; }
    // Lookups that touched the tables (the rest came from the cache).
    int64_t TableLookups() const { return tableLookups_; }

    // policyname of the policy; empty when there is none.
    std::string GetPolicyName(int32_t policy);
    // Names of the pay modes of a customer's mask.
    static std::string GetMainPayModeName(int32_t payMask);
    static std::string GetPayModeNames(int32_t payMask);

    // Bonus rules.
    bool IsBonusRuleApplicable(int32_t rule, int32_t goodsId, bool use);
    bool IsGoodsInBonusGroup(int32_t rule, int32_t goodsId, int kind);
    bool IsGoodsInBonusItems(int32_t rule, int32_t goodsId);
    bool GetGroupOfGoods(int32_t goodsId, int32_t& group);
    TSumm GetBonusAmount(int32_t rule, const TSumm& sum);
    bool HasNoBonusUseRule(int32_t rule);

    // The clock of the date windows (tests set it; null is the real clock).
    void SetClock(platform::TDateTime (*clock)()) { clock_ = clock; }

    std::unique_ptr<TPolitics> Politics;
    std::unique_ptr<TPolItems> PolItems;
    std::unique_ptr<TRules> Rules;
    std::unique_ptr<TRulesItems> RulesItems;
    std::unique_ptr<TGroup> Group;
    std::unique_ptr<TGroupItems> GroupItems;
    std::unique_ptr<TZirBonusMap> BonusMap;
    std::unique_ptr<TZirBonusGroupMap> BonusGroupMap;
    std::unique_ptr<TZirBonusRules> BonusRules;
    std::unique_ptr<TZirBonusUse> BonusUse;

private:
    template <typename Call>
    void ForEachTable(Call call);
    platform::TDateTime Now() const;
    // The table opened when it is closed; raises when its file is missing.
    platform::dbf::Table& Ready(TZirBaseTable& table);
    void WalkGroupTree(int32_t policy, int32_t group, std::vector<bool>& walked);
    bool FindRule(int32_t policy, const char* keyColumn, int32_t key);
    bool IsPolicyActive(int32_t policy);

    std::vector<GroupNode> tree_;
    Answer result_;
    std::unordered_map<uint64_t, Answer> cache_;
    std::unordered_map<uint64_t, Answer> groupCache_;
    std::unordered_map<int32_t, bool> activePolicies_;
    int64_t tableLookups_ = 0;
    platform::TDateTime (*clock_)() = nullptr;
};
