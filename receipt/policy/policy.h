#pragma once
// The price-policy object of the receipts: the ten rule tables the back
// office delivers and the goods group tree read from them. The rule lookups
// arrive with the price-policy work; this object opens, closes and reopens
// the tables in its place among the local tables.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/base_table.h"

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

class TPolicy {
public:
    struct GroupNode {
        int32_t parent = 0;
        int32_t child = 0;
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

    const std::vector<GroupNode>& GroupTree() const { return tree_; }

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

    std::vector<GroupNode> tree_;
};
