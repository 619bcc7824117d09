// Stock document, delivery note and journal export tables.
#include <gtest/gtest.h>

#include "data/tables/documents.h"
#include "tests/data/tables/data_rig.h"

using platform::Variant;

namespace {

TEST(Documents, OpenCreatesBothTablesOfAPair) {
    TempFolder dir;
    TZirDocument document;
    document.SetFolder(dir.path());
    // Choosing the folder touches no file; the tables come into being in Open, so a caller can set
    // the folder without leaving files behind.
    EXPECT_TRUE(dir.Files().empty());
    document.Open();
    EXPECT_TRUE(document.Head().IsActive());
    EXPECT_TRUE(document.Items().IsActive());
    EXPECT_EQ(Layout(dir.path(), "document.dh"),
              LayoutOf(document.Head().GetFieldDefs(), document.Head().GetFieldDefCount()));
    EXPECT_EQ(Layout(dir.path(), "document.di"),
              LayoutOf(document.Items().GetFieldDefs(), document.Items().GetFieldDefCount()));
    EXPECT_EQ(document.Head().GetFieldDefCount(), 11);
    EXPECT_EQ(document.Items().GetFieldDefCount(), 5);
    document.Close();
    EXPECT_FALSE(document.Head().IsActive());

    TZirPS ps;
    ps.SetFolder(dir.path());
    ps.Open();
    EXPECT_EQ(Layout(dir.path(), "psh.dbf").size(), 10u);
    EXPECT_EQ(Layout(dir.path(), "psi.dbf").size(), 12u);

    TZirJournalExchange exported;
    exported.Open(dir.path());
    exported.OpenIfExists();
    EXPECT_EQ(Layout(dir.path(), "journal.dbf"), (std::vector<std::string>{"Name:1:15", "Date:11"}));
}

TEST(Documents, EveryExportStartsFromAnEmptyScratchTable) {
    TempFolder dir;
    // The second round is the one that counts: it opens the file in which the first left a record,
    // and must still find it empty.
    for (int run = 0; run < 2; ++run) {
        TZirJournalTmp tmp;
        tmp.Open(dir.path());
        tmp.OpenIfExists();
        EXPECT_TRUE(tmp.IsEmpty()) << run;
        EXPECT_EQ(tmp.GetFieldDefCount(), 27);
        tmp.Append();
        tmp.SetFieldValue("Check", Variant(run + 1));
        tmp.Post();
        TZirJournalTmp other;   // exclusive: nobody else opens it meanwhile
        other.Open(dir.path());
        // Naming the folder is allowed while tmp, still in scope, holds the table; the refusal
        // comes only when the second object opens the file itself.
        EXPECT_THROW(other.Table().Open(), platform::dbf::EDbfError);
    }
    // One record after two posts: the second round dropped the first round's record instead of
    // adding to it.
    EXPECT_EQ(RecordCount(dir.path(), "journal.tmp"), 1);
}

}  // namespace
