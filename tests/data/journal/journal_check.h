#pragma once
// Reads a journal pair back the way the next start of the program finds it
// and checks it against the receipts whose store returned: each is there
// once and whole, nothing else is there but the store that was cut short
// (and then whole), and no line counts without its head. Plain C++, so the
// power-cut program under bench/ shares it with the tests.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/journal/journal.h"
#include "platform/dbf/dbf.h"
#include "tests/data/journal/journal_writer.h"

struct JournalContents {
    std::map<int, int> headsOf;   // receipt number -> live heads
    std::map<int, int> linesOf;   // receipt number -> lines under its head
    int orphanLines = 0;          // live lines whose head is not live
    std::vector<std::string> problems;
};

inline void Problem(std::vector<std::string>& problems, const std::string& what) { problems.push_back(what); }

// Opens the shift as the next writer would (which drops the lines of a
// store that never completed) and reads every live record.
inline void ReadJournalInto(JournalContents& out, const std::string& folder, const std::string& shift);

inline JournalContents ReadJournalBack(const std::string& folder, const std::string& shift) {
    JournalContents out;
    try {
        ReadJournalInto(out, folder, shift);
    } catch (const std::exception& e) {
        Problem(out.problems, std::string("the journal cannot be read: ") + e.what());
    }
    return out;
}

inline void ReadJournalInto(JournalContents& out, const std::string& folder, const std::string& shift) {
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
        const std::string r = "receipt " + std::to_string(check) + ": ";
        if (!ids.insert(id).second) Problem(out.problems, r + "Id " + std::to_string(id) + " twice");
        out.headsOf[check]++;
        checkOfId[id] = check;
        if (head.Get("Memo").AsString() != std::string(300, 'm')) Problem(out.problems, r + "memo differs");
        if (head.Get("Summ").AsFloat() != check % 1000 + 0.5) Problem(out.problems, r + "sum differs");
    }
    platform::dbf::Table& items = journal.Items->Table();
    for (items.First(); !items.Eof(); items.Next()) {
        auto it = checkOfId.find(items.Get("CheckId").AsInteger());
        if (it == checkOfId.end()) {
            out.orphanLines++;
            continue;
        }
        const int check = it->second;
        const int line = out.linesOf[check]++;
        const std::string r = "receipt " + std::to_string(check) + " line " + std::to_string(line) + ": ";
        if (items.Get("Check").AsInteger() != check) Problem(out.problems, r + "under another head");
        if (items.Get("Code").AsString() != LineCode(check, line)) Problem(out.problems, r + "code differs");
        if (items.Get("Quantity").AsFloat() != line + 1) Problem(out.problems, r + "quantity differs");
    }
    journal.CloseShift();
}

// `returned`: receipts whose store returned; `maybe`: stores cut short,
// which may be there (whole) or not. Adds what is wrong to j.problems.
inline void CheckAllOrNothing(JournalContents& j, const std::set<int>& returned, const std::set<int>& maybe) {
    for (int c : returned)
        if (!j.headsOf.count(c)) Problem(j.problems, "receipt " + std::to_string(c) + " lost");
    for (const auto& [c, heads] : j.headsOf) {
        const std::string r = "receipt " + std::to_string(c) + ": ";
        if (heads != 1) Problem(j.problems, r + std::to_string(heads) + " heads");
        if (!returned.count(c) && !maybe.count(c)) Problem(j.problems, r + "never stored");
        auto lines = j.linesOf.find(c);
        const int n = lines == j.linesOf.end() ? 0 : lines->second;
        if (n != LinesOf(c)) Problem(j.problems, r + std::to_string(n) + " of " + std::to_string(LinesOf(c)) + " lines");
    }
    if (j.orphanLines) Problem(j.problems, std::to_string(j.orphanLines) + " lines without a live head");
}

inline std::string Problems(const JournalContents& j) {
    std::string text;
    for (const std::string& p : j.problems) text += p + "\n";
    return text;
}
