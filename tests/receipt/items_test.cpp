/*
 * Checks that TItems owns the pointers given to it: elements are reached by index, a bad index is
 * refused, and removal frees them. Each element logs its number when destroyed, so the tests can
 * compare what was freed and in which order. The log is declared before the list because the
 * list's destructor still writes to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receipt/items.h"

namespace {

// Writes its number into a shared log when it is freed.
struct Tracked {
    Tracked(int n, std::vector<int>& log) : n(n), log(log) {}
    ~Tracked() { log.push_back(n); }
    int n;
    std::vector<int>& log;
};

TEST(ItemsTest, AddAnswersIndexAndGetChecksTheRange) {
    std::vector<int> freed;
    TItems<Tracked> list;
    EXPECT_EQ(list.Add(new Tracked(10, freed)), 0);
    EXPECT_EQ(list.Add(new Tracked(11, freed)), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1)->n, 11);
    for (int bad : {-1, 2}) {
        try {
            list.Get(bad);
            ADD_FAILURE() << bad;
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    // A refused Delete frees nothing; the log stays empty.
    EXPECT_THROW(list.Delete(5), EListError);
    EXPECT_TRUE(freed.empty());
}

TEST(ItemsTest, DeleteFreesOnlyThatElement) {
    std::vector<int> freed;
    TItems<Tracked> list;
    for (int n = 0; n < 3; ++n) list.Add(new Tracked(n, freed));
    list.Delete(1);
    EXPECT_EQ(freed, std::vector<int>{1});
    ASSERT_EQ(list.Count(), 2);
    // The element behind the deleted one moves down from index 2 to 1.
    EXPECT_EQ(list.Get(1)->n, 2);
}

TEST(ItemsTest, ClearAndDestructionFreeLastFirst) {
    std::vector<int> freed;
    {
        TItems<Tracked> list;
        for (int n = 0; n < 3; ++n) list.Add(new Tracked(n, freed));
        list.Clear();
        EXPECT_EQ(freed, (std::vector<int>{2, 1, 0}));
        EXPECT_EQ(list.Count(), 0);
        // Emptied so that the last comparison sees only what leaving the block frees.
        freed.clear();
        for (int n = 5; n < 7; ++n) list.Add(new Tracked(n, freed));
    }
    EXPECT_EQ(freed, (std::vector<int>{6, 5}));
    freed.clear();
    { TItems<Tracked> never; }
    EXPECT_TRUE(freed.empty());
}

}  // namespace
