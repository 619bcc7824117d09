/*
 * Manages the lifetime of the ten policy tables as one set and keeps the goods group tree in
 * memory. Opening and closing go through ForEachTable, so a new table must be added there as well
 * as to the constructor and destructor. The tree is a copy of the group rows, so it stays readable
 * after CloseTables.
 */
#include "receipt/policy/policy.h"

// All ten objects exist from the start, which ForEachTable relies on when it dereferences them.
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

// The resets release the tables in declaration order; without them the members would go in
// reverse.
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
    // The casts give the list one element type, which the different table classes would not have
    // by themselves.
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
    ForEachTable([&](TZirBaseTable& t) { t.Open(folder); });
    platform::dbf::Table& group = Group->Table();
    group.Open();
    const int parent = group.FieldByName("id_parent");
    const int child = group.FieldByName("id_child");
    // Rows are gathered in a local list, so an exception during reading leaves the previous tree
    // intact.
    std::vector<GroupNode> tree;
    for (group.First(); !group.Eof(); group.Next())
        tree.push_back({group.Get(parent).AsInteger(), group.Get(child).AsInteger()});
    tree_ = std::move(tree);
}

void TPolicy::OpenTables() {
    ForEachTable([](TZirBaseTable& t) { t.OpenIfExists(); });
}

void TPolicy::CloseTables() {
    ForEachTable([](TZirBaseTable& t) { t.Close(); });
}
