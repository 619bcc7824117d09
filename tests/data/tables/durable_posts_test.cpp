// Posts that hand out a number or record money survive a power cut the
// moment they return: the table rebuilt from what was synced holds them.
#include <gtest/gtest.h>

#include <functional>

#include "data/tables/automat.h"
#include "data/tables/documents.h"
#include "data/tables/invoice_series.h"
#include "tests/data/tables/data_rig.h"
#include "tests/support/power_cut.h"

namespace {

// prepare and the closure it returns split each row in two: setup runs before recording starts,
// and the closure, run under the recorder, holds just the post under test. check then sees the
// rebuilt copy and not the live table.
struct DurablePost {
    // Becomes part of the test's name, so it has to be unique among the rows and made of letters,
    // digits or underscores.
    const char* name;
    const char* file;
    // Opens the table (creating its file), then returns the post to test.
    std::function<std::function<void()>(const std::string& folder)> prepare;
    // What the file must hold after a cut right after the post returned.
    std::function<void(platform::dbf::Table& rebuilt)> check;
};

// Moves the cursor to the end first, since the rows that use it append a record. The invoice row
// reads Current without moving the cursor.
platform::Variant Last(platform::dbf::Table& t, const char* field) {
    t.Last();
    return t.Get(field);
}

class Durable : public ::testing::TestWithParam<DurablePost> {};

TEST_P(Durable, APowerCutRightAfterThePostKeepsIt) {
    TempFolder dir, scratch;
    std::filesystem::create_directory(dir / "data");
    const DurablePost& row = GetParam();
    std::function<void()> post = row.prepare(dir / "data");
    PowerCutRecorder recorder(dir / "data");
    // File access goes through the recorder only around the post. It is a local object, so the
    // pointer must be reset before the test returns, and before the rebuilt table is opened, or
    // those reads would go through it as well.
    platform::dbf::SetFileIo(&recorder);
    post();
    platform::dbf::SetFileIo(nullptr);

    // The cut falls after the last recorded operation. The callback answers 0 whatever file and
    // size it is given, so the rebuilt copy gets no help from writes that were not synced.
    recorder.Rebuild(recorder.Operations(), [](const std::string&, size_t) { return size_t{0}; }, scratch / "cut");
    platform::dbf::Table t;
    t.SetDatabaseName(scratch / "cut");
    t.SetTableName(row.file);
    t.Open();
    row.check(t);
}

// The objects live as long as the test's post needs them.
TLitvaFakturaState series;
TZirAutomatJournal automatJournal;
TZirAutomatOrders orders;
TZirAutomat automats;
TZirDocument document;

INSTANTIATE_TEST_SUITE_P(
    Tables, Durable,
    ::testing::Values(
        DurablePost{"InvoiceNumber", "LitvaFaktura.dbf",
                    [](const std::string& folder) -> std::function<void()> {
                        // The object outlives a test, so it may still be open on the folder of an
                        // earlier run; closing it lets Open point it at the new one.
                        series.Close();
                        series.Open(folder);
                        // The counter starts at 100 and is raised before a number is issued, which
                        // makes the first one AAA101 and Current 101.
                        series.SetSeries("AAA", 100, 200);
                        series.OpenIfExists();
                        return [] { EXPECT_EQ(series.NextNumber(), "AAA101"); };
                    },
                    [](platform::dbf::Table& t) { EXPECT_EQ(t.Get("Current").AsInteger(), 101); }},
        DurablePost{"AutomatSale", "AutomatJournal.dbf",
                    [](const std::string& folder) -> std::function<void()> {
                        automatJournal.Open(folder);
                        automatJournal.OpenIfExists();
                        // Unlike the other rows, this one closes the table again, so the post is a
                        // single call that starts from a closed table.
                        automatJournal.Close();
                        return [] {
                            automatJournal.AppendZMarker(2, 17, 1, 45000.5);
                        };
                    },
                    [](platform::dbf::Table& t) { EXPECT_EQ(Last(t, "Number").AsInteger(), 17); }},
        DurablePost{"AutomatOrder", "AutomatOrders.dbf",
                    [](const std::string& folder) -> std::function<void()> {
                        orders.Close();
                        orders.Open(folder);
                        orders.OpenIfExists();
                        return [] {
                            orders.Append();
                            orders.SetFieldValue("Pump", platform::Variant(3));
                            orders.SetFieldValue("summ", platform::Variant(1250));
                            // Nothing closes or flushes the table after this, so the record has to
                            // be on disk by the time Post returns.
                            orders.Post();
                        };
                    },
                    [](platform::dbf::Table& t) { EXPECT_EQ(Last(t, "summ").AsInteger(), 1250); }},
        DurablePost{"AutomatCounters", "Automats.dbf",
                    [](const std::string& folder) -> std::function<void()> {
                        automats.Close();
                        automats.Open(folder);
                        automats.OpenIfExists();
                        return [] {
                            automats.Append();
                            automats.SetFieldValue("Number", platform::Variant(4));
                            automats.SetFieldValue("Check", platform::Variant(88));
                            automats.Post();
                        };
                    },
                    [](platform::dbf::Table& t) { EXPECT_EQ(Last(t, "Check").AsInteger(), 88); }},
        DurablePost{"DocumentHead", "document.dh",
                    [](const std::string& folder) -> std::function<void()> {
                        document.Close();
                        document.SetFolder(folder);
                        document.Open();
                        return [] {
                            document.Head().Append();
                            document.Head().SetFieldValue("Type", platform::Variant(5));   // a barcode document
                            document.Head().SetFieldValue("Number", platform::Variant("B-1"));
                            document.Head().Post();
                        };
                    },
                    [](platform::dbf::Table& t) { EXPECT_EQ(Last(t, "Number").AsString(), "B-1"); }},
        DurablePost{"DocumentLine", "document.di",
                    [](const std::string& folder) -> std::function<void()> {
                        // The DocumentHead row uses this same object and leaves it open on its own
                        // temporary folder, so it has to be closed before the folder changes.
                        document.Close();
                        document.SetFolder(folder);
                        document.Open();
                        return [] {
                            document.Items().Append();
                            document.Items().SetFieldValue("Code", platform::Variant("4750001"));
                            document.Items().SetFieldValue("Quantity", platform::Variant(2.5));
                            document.Items().Post();
                        };
                    },
                    [](platform::dbf::Table& t) { EXPECT_EQ(Last(t, "Code").AsString(), "4750001"); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
