// The price policy over its ten tables: which rule wins, the group walk
// (with a cycle in the delivered tree), the date windows, the receipt side,
// the bonus rules and the pay-mode names.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"
#include "receipt/policy/apply_policy.h"
#include "tests/receipt/sale_rig.h"

using platform::Variant;

namespace {

platform::TDateTime FixedNow() { return platform::EncodeDateTime(2026, 6, 15, 12, 0, 0); }

Record RuleRow(int id, int sale, double d1, double d2, double price, double from = 0, double to = 0, int active = 1) {
    return {{"id_rule", id},        {"rulename", "R"},      {"rdate_from", Variant::DateTime(from)},
            {"rdate_to", Variant::DateTime(to)}, {"r_activity", active}, {"rsale_flag", sale},
            {"discount_1", d1},     {"discount_2", d2},     {"new_price", price}};
}

Record ItemRow(int rule, int code, int group, double d1, double d2 = 0, double price = 0, int useRuleSet = 0) {
    return {{"id_rule", rule}, {"id_code", code}, {"id_group", group}, {"use_rule_set", useRuleSet},
            {"discount_1", d1}, {"discount_2", d2}, {"new_price", price}};
}

class PolicyTest : public ::testing::Test {
protected:
    PolicyTest() {
        const double yesterday = Day(2026, 6, 14), tomorrow = Day(2026, 6, 16), lastYear = Day(2025, 6, 1);
        rig.Deliver("politics.dbf", {{{"id_policy", 1}, {"policyname", "Gold"}, {"p_activity", 1}},
                                     {{"id_policy", 2}, {"policyname", "Old"}, {"p_activity", 0}}});
        std::vector<Record> links;
        for (int rule : {10, 11, 12, 13, 14, 15, 16, 17, 18, 30, 31, 40}) links.push_back({{"id_policy", 1}, {"id_rule", rule}});
        links.push_back({{"id_policy", 2}, {"id_rule", 20}});
        rig.Deliver("politems.dbf", links);
        rig.Deliver("rules.dbf", {
            RuleRow(10, 1, 0, 0, 0), RuleRow(11, 1, 0, 0, 0), RuleRow(12, 1, 0, 0, 0),
            RuleRow(13, 1, 0, 0, 0, tomorrow, 0),            // starts tomorrow
            RuleRow(14, 1, 0, 0, 0, lastYear, yesterday),    // ended yesterday
            RuleRow(15, 0, 0, 0, 0),                         // forbids the sale
            RuleRow(16, 1, 7, 0.5, 0),                       // its own values, for use_rule_set
            RuleRow(17, 1, 0, 0, 0, yesterday, tomorrow),
            RuleRow(18, 1, 0, 0, 0, 0, 0, 0),                // inactive
            RuleRow(20, 1, 0, 0, 0), RuleRow(30, 1, 0, 0, 0), RuleRow(31, 1, 0, 0, 0), RuleRow(40, 1, 0, 0, 0),
        });
        DeliverItems(false);
        // Edges parent -> child: 200 -> 100, 300 -> 250 -> 150; 400 and 500
        // are each other's parent, a cycle the walk must survive.
        rig.Deliver("group.dbf", {{{"id_parent", 200}, {"id_child", 100}}, {{"id_parent", 250}, {"id_child", 150}},
                                  {{"id_parent", 300}, {"id_child", 250}}, {{"id_parent", 700}, {"id_child", 0}},
                                  {{"id_parent", 500}, {"id_child", 400}}, {{"id_parent", 400}, {"id_child", 500}}});
        rig.Deliver("goodgroup.dbf", {{{"id_child", 100}, {"id_unit", 1}}, {{"id_child", 100}, {"id_unit", 2}},
                                      {{"id_child", 150}, {"id_unit", 3}}, {{"id_child", 999}, {"id_unit", 4}},
                                      {{"id_child", 400}, {"id_unit", 5}}});
        rig.Open();
        rig.policy.SetClock(FixedNow);
    }

    // The rule items; the two rules of goods 20 in either file order.
    void DeliverItems(bool reversed) {
        std::vector<Record> items = {
            ItemRow(10, 1, 0, 5),                 // goods 1: own rule, 5 %
            ItemRow(11, 0, 100, 0, 0, 2.00),      // group 100: new price 2.00
            ItemRow(12, 0, 250, 0, 0.30),         // group 250: 0.30 off
            ItemRow(12, 0, 999, 9),               // group 999 is nobody's child
            ItemRow(13, 6, 0, 1), ItemRow(14, 7, 0, 1), ItemRow(17, 8, 0, 2), ItemRow(10, 9, 0, 3),
            ItemRow(16, 10, 0, 1, 0.1, 0.2, 1),   // takes the rule's own values
            ItemRow(15, 11, 0, 0),
            ItemRow(18, 12, 0, 4),
            ItemRow(20, 13, 0, 4),                // policy 2 is not active
            ItemRow(40, 14, 0, 0, 0, 5.00),
        };
        Record a = ItemRow(31, 20, 0, 3), b = ItemRow(30, 20, 0, 4);
        items.push_back(reversed ? b : a);
        items.push_back(reversed ? a : b);
        rig.Deliver("rulesitems.dbf", items);
    }

    std::string Answer(int goods, int policy = 1) {
        rig.policy.FindPrice(policy, goods);
        if (!rig.policy.RuleFound()) return "none";
        return std::string(rig.policy.SaleAllowed() ? "sell" : "deny") + " " + rig.policy.PercentDiscount().ToString() +
               "% " + rig.policy.MoneyDiscount().ToString() + " off " + rig.policy.NewPrice().ToString();
    }

    SaleRig rig;
};

TEST_F(PolicyTest, WhichRuleCoversAGoods) {
    EXPECT_EQ(Answer(1), "sell 5.00% 0.00 off 0.00");      // its own rule beats its group's
    EXPECT_EQ(Answer(2), "sell 0.00% 0.00 off 2.00");      // its group's rule
    EXPECT_EQ(Answer(3), "sell 0.00% 0.30 off 0.00");      // the parent group's rule
    EXPECT_EQ(Answer(4), "none");                          // a group that is nobody's child
    EXPECT_EQ(Answer(5), "none");                          // a cycle in the tree ends
    EXPECT_EQ(Answer(15), "none");   // no group: another goods' rule is no group rule
    EXPECT_EQ(Answer(6), "none");                          // starts tomorrow
    EXPECT_EQ(Answer(7), "none");                          // ended yesterday
    EXPECT_EQ(Answer(8), "sell 2.00% 0.00 off 0.00");      // inside its window
    EXPECT_EQ(Answer(9), "sell 3.00% 0.00 off 0.00");      // zero dates: always
    EXPECT_EQ(Answer(10), "sell 7.00% 0.50 off 0.00");     // the rule's values, not the item's
    EXPECT_EQ(Answer(11), "deny 0.00% 0.00 off 0.00");
    EXPECT_EQ(Answer(12), "none");                         // inactive rule
    EXPECT_EQ(Answer(13, 2), "none");                      // inactive policy
    EXPECT_EQ(Answer(1, 7), "none");                       // no such policy
    EXPECT_EQ(rig.policy.GetPolicyName(1), "Gold");
    EXPECT_EQ(rig.policy.GetPolicyName(9), "");
}

TEST_F(PolicyTest, TheWinningRuleDoesNotDependOnRowOrder) {
    EXPECT_EQ(Answer(20), "sell 4.00% 0.00 off 0.00");     // the lower rule id
    DeliverItems(true);
    rig.policy.OpenTables();
    EXPECT_EQ(Answer(20), "sell 4.00% 0.00 off 0.00");
}

TEST_F(PolicyTest, AnswersAreKeptUntilTheCacheIsReset) {
    Answer(1);
    const int64_t lookups = rig.policy.TableLookups();
    Answer(1);
    EXPECT_EQ(rig.policy.TableLookups(), lookups);
    rig.policy.ResetCache();
    Answer(1);
    EXPECT_EQ(rig.policy.TableLookups(), lookups + 1);
}

TEST_F(PolicyTest, TheTreeIsReadOnceAtOpen) {
    ASSERT_EQ(rig.policy.GroupTree().size(), 6u);
    EXPECT_EQ(rig.policy.GroupTree()[0].parent, 200);
    rig.policy.CloseTables();
    rig.Deliver("group.dbf", {});
    rig.policy.OpenTables();
    EXPECT_EQ(rig.policy.GroupTree().size(), 6u);
    EXPECT_EQ(Answer(3), "sell 0.00% 0.30 off 0.00");
}

class PolicyOnReceipt : public PolicyTest {
protected:
    PolicyOnReceipt() {
        rig.Deliver("Code.dbf", {GoodsRow(1, "1", "One", 10.00), GoodsRow(2, "2", "Two", 3.00),
                                 GoodsRow(11, "11", "Eleven", 1.00, {{"type", 11}}), GoodsRow(14, "14", "Fourteen", 8.00),
                                 GoodsRow(30, "30", "Thirty", 4.00)});
        rig.code.Open(rig.dir.path());
    }
};

TEST_F(PolicyOnReceipt, ApplyingThePolicyToTheLines) {
    for (const char* code : {"1", "2", "11", "14", "30", "11"}) ASSERT_TRUE(rig.check.SaleEntry(code, ""));
    rig.check.items->Get(5)->deleted = 1;   // a voided line is never denied
    rig.check.head->customer.policy = 1;
    rig.check.head->customer.subclientCode = "5";
    ApplyPolicyToCheck(rig.check, rig.policy);

    const TCheckItem& one = *rig.check.items->Get(0);
    EXPECT_EQ(one.discount.percent.ToString(), "5.00");
    EXPECT_EQ(one.priceRule, 1);
    const TCheckItem& two = *rig.check.items->Get(1);
    EXPECT_EQ(two.price.ToString(), "2.00");
    EXPECT_EQ(two.priceBeforePolicy.ToString(), "3.00");
    EXPECT_TRUE(two.IsActionPrice());
    EXPECT_FALSE(rig.check.items->Get(2)->IsSaleAllowed());
    EXPECT_EQ(rig.check.items->Get(3)->price.ToString(), "5.00");
    EXPECT_EQ(rig.check.items->Get(3)->priceBeforePolicy.ToString(), "8.00");
    EXPECT_EQ(rig.check.items->Get(4)->discount.percent.ToString(), "0.00");   // no rule: no line discount
    EXPECT_TRUE(rig.check.items->Get(5)->IsSaleAllowed());
    for (const TCheckItem* line : *rig.check.items) EXPECT_EQ(line->policyApplied, 1);

    // Marked lines are left alone; after the marks are cleared every line is
    // recomputed.
    rig.check.items->Get(0)->discount.SetNumber(0, 0);
    ApplyPolicyToCheck(rig.check, rig.policy);
    EXPECT_EQ(rig.check.items->Get(0)->discount.percent.ToString(), "0.00");
    ResetPolicyFlags(rig.check);
    ApplyPolicyToCheck(rig.check, rig.policy);
    EXPECT_EQ(rig.check.items->Get(0)->discount.percent.ToString(), "5.00");
}

TEST_F(PolicyOnReceipt, ADeniedGoodsIsRefusedBeforeItBecomesALine) {
    // Goods 11 is a prepaid card here: the refusal comes before the card
    // is reserved, so nothing is left reserved.
    rig.Settings([](TSaleSettings& s) { s.payCardType = 11; });
    ASSERT_TRUE(rig.check.SaleEntry("1", ""));
    rig.check.head->customer.code = "C1";
    rig.check.head->customer.policy = 1;
    try {
        rig.check.SaleEntry("11", "");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), platform::FormatV(MessageText("KeyDisabledByPolicy"), "Eleven"));
    }
    EXPECT_EQ(rig.check.items->Count(), 1);
    EXPECT_EQ(rig.dialogs->Count("beep"), 1);
    EXPECT_EQ(rig.peers->Count("ReservePayCard"), 0);
}

TEST_F(PolicyTest, BonusRules) {
    rig.Deliver("bonusrules.dbf", {
        {{"id", 1}, {"active", 1}, {"type", 0}, {"pcnt", 5.0}},
        {{"id", 2}, {"active", 1}, {"type", 1}, {"pcnt", 2.5}},
        {{"id", 3}, {"active", 1}, {"type", 2}},
        {{"id", 4}, {"active", 0}, {"type", 0}},
        {{"id", 5}, {"active", 1}, {"type", 0}, {"startdate", Variant::DateTime(Day(2026, 7, 1))},
         {"startusedate", Variant::DateTime(Day(2026, 1, 1))}, {"endusedate", Variant::DateTime(Day(2026, 12, 31))}},
    });
    rig.Deliver("bonusgroup.dbf", {{{"id", 2}, {"idgroup", 100}}});
    rig.Deliver("bonusitems.dbf", {{{"id", 3}, {"idcode", 1}}, {{"id", 3}, {"idcode", 77}}});
    rig.Deliver("bonususe.dbf", {{{"id", 5}, {"idgroup", 100}}});
    rig.policy.OpenTables();

    EXPECT_TRUE(rig.policy.IsBonusRuleApplicable(1, 3, false));     // every goods
    EXPECT_TRUE(rig.policy.IsBonusRuleApplicable(2, 1, false));     // its direct group
    EXPECT_FALSE(rig.policy.IsBonusRuleApplicable(2, 3, false));    // the tree is not walked
    EXPECT_TRUE(rig.policy.IsBonusRuleApplicable(3, 1, false));
    EXPECT_FALSE(rig.policy.IsBonusRuleApplicable(3, 77, false));   // listed, but in no group
    EXPECT_FALSE(rig.policy.IsBonusRuleApplicable(4, 1, false));    // inactive
    EXPECT_FALSE(rig.policy.IsBonusRuleApplicable(9, 1, false));    // no such rule
    EXPECT_FALSE(rig.policy.IsBonusRuleApplicable(5, 1, false));    // earning starts in July
    EXPECT_TRUE(rig.policy.IsBonusRuleApplicable(5, 1, true));      // using: the use window and bonususe
    EXPECT_FALSE(rig.policy.IsBonusRuleApplicable(5, 3, true));
    EXPECT_EQ(rig.policy.GetBonusAmount(1, TSumm::OfValue(1999)).ToString(), "1.00");   // 19.99 x 5 %
    EXPECT_EQ(rig.policy.GetBonusAmount(2, TSumm::OfValue(1000)).ToString(), "0.25");
    EXPECT_EQ(rig.policy.GetBonusAmount(9, TSumm::OfValue(1000)).ToString(), "0.00");
    EXPECT_FALSE(rig.policy.HasNoBonusUseRule(5));
    EXPECT_TRUE(rig.policy.HasNoBonusUseRule(1));
}

TEST(PolicyNames, PayModeNamesOfAMask) {
    EXPECT_EQ(TPolicy::GetMainPayModeName(0x123), "Tehnologija");
    EXPECT_EQ(TPolicy::GetPayModeNames(0x123),
              "Tehnologija,Talons 2,Bezskaidra nauda," + MessageText("PayModeCash") + " ");
    EXPECT_EQ(TPolicy::GetPayModeNames(8), platform::Utf8ToCp1257("Uzņēm. patērinš "));
    EXPECT_EQ(TPolicy::GetMainPayModeName(0), "");
    EXPECT_EQ(TPolicy::GetPayModeNames(0), "");
}

}  // namespace
