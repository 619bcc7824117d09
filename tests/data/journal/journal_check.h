#pragma once
// Reads a journal pair back the way the next start of the program finds it
// and checks it against the receipts whose store returned: each is there
// once and whole, nothing else is there but the one store that was cut
// short (and then whole), and no line counts without its head.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "data/journal/journal.h"
#include "platform/dbf/dbf.h"
#include "tests/data/journal/journal_writer.h"

struct JournalContents {
    std::map<int, int> headsOf;   // receipt number -> live heads
    std::map<int, int> linesOf;   // receipt number -> lines under its head
    int orphanLines = 0;          // live lines whose head is not live
};

// Opens the shift as the next writer would (which drops the lines of a
// store that never completed) and reads every live record.
inline JournalContents ReadJournalBack(const std::string& folder, const std::string& shift) {
    JournalContents out;
    TZirJournal journal;
    journal.SetShiftSource([&] { return shift; });
    journal.SetFolder(folder);
    journal.OpenShift();
    std::map<int, int> checkOfId;
    std::set<int> ids;
    platform::dbf::Table& head = journal.Head->Table();
    for (head.First(); !head.Eof(); head.Next()) {
        const int check = head.Get("Check").AsInteger();
        const int id = head.Get("Id").AsInteger();
        EXPECT_TRUE(ids.insert(id).second) << "Id " << id << " twice";
        out.headsOf[check]++;
        checkOfId[id] = check;
        EXPECT_EQ(head.Get("Memo").AsString(), std::string(300, 'm')) << check;
        EXPECT_DOUBLE_EQ(head.Get("Summ").AsFloat(), check % 1000 + 0.5) << check;
    }
    platform::dbf::Table& items = journal.Items->Table();
    for (items.First(); !items.Eof(); items.Next()) {
        auto it = checkOfId.find(items.Get("CheckId").AsInteger());
        if (it == checkOfId.end()) {
            out.orphanLines++;
            continue;
        }
        const int check = it->second;
        EXPECT_EQ(items.Get("Check").AsInteger(), check);
        const int line = out.linesOf[check]++;
        EXPECT_EQ(items.Get("Code").AsString(), LineCode(check, line)) << check;
        EXPECT_DOUBLE_EQ(items.Get("Quantity").AsFloat(), line + 1) << check;
    }
    journal.CloseShift();
    return out;
}

// `returned`: receipts whose store returned; `maybe`: stores cut short,
// which may be there (whole) or not.
inline void ExpectAllOrNothing(const JournalContents& j, const std::set<int>& returned, const std::set<int>& maybe,
                               const std::string& where) {
    for (int c : returned) {
        auto it = j.headsOf.find(c);
        ASSERT_NE(it, j.headsOf.end()) << "receipt " << c << " lost " << where;
    }
    for (const auto& [c, heads] : j.headsOf) {
        EXPECT_EQ(heads, 1) << "receipt " << c << " " << where;
        EXPECT_TRUE(returned.count(c) || maybe.count(c)) << "receipt " << c << " never stored " << where;
        auto lines = j.linesOf.find(c);
        EXPECT_EQ(lines == j.linesOf.end() ? 0 : lines->second, LinesOf(c)) << "receipt " << c << " not whole " << where;
    }
    EXPECT_EQ(j.orphanLines, 0) << where;
}
