// The invoice number series.
#include <gtest/gtest.h>

#include "data/tables/invoice_series.h"
#include "tests/data/tables/data_rig.h"

namespace {

std::string LimitText(TLitvaFakturaState& series) {
    try {
        series.NextNumber();
    } catch (const platform::Exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(InvoiceSeries, IssuesNumbersBelowTheLimit) {
    TempFolder dir;
    TLitvaFakturaState series;
    series.Open(dir.path());
    series.SetSeries("AAA", 100, 103);
    series.OpenIfExists();
    EXPECT_EQ(Layout(dir.path(), "LitvaFaktura.dbf"), LayoutOf(series.GetFieldDefs(), series.GetFieldDefCount()));
    EXPECT_EQ(series.NextNumber(), "AAA101");
    EXPECT_EQ(series.NextNumber(), "AAA102");
    EXPECT_EQ(LimitText(series), "invoice number limit to 103");
    EXPECT_EQ(series.GetFieldValue("Current").AsInteger(), 102);   // nothing written

    EXPECT_EQ(RecordCount(dir.path(), "LitvaFaktura.dbf"), 1);
}

// AAA101 to AAA103 issued in the range 100 to 200, then the settings read
// again: only a new series or start number begins the numbers again, and no
// number is ever issued twice in a series.
TEST(InvoiceSeries, OnlyANewSeriesOrStartNumberRestartsTheCounter) {
    const struct {
        const char* name;
        const char* series;
        int32_t from, to;
        const char* next;
    } rows[] = {
        {"unchanged", "AAA", 100, 200, "AAA104"},
        {"a higher limit", "AAA", 100, 300, "AAA104"},
        {"a limit the counter has reached", "AAA", 100, 104, "invoice number limit to 104"},
        {"a new start number", "AAA", 150, 200, "AAA151"},
        {"a new series", "BBB", 100, 200, "BBB101"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        TLitvaFakturaState series;
        series.Open(dir.path());
        series.SetSeries("AAA", 100, 200);
        series.OpenIfExists();
        for (const char* issued : {"AAA101", "AAA102", "AAA103"}) EXPECT_EQ(series.NextNumber(), issued);
        series.Close();
        series.SetSeries(row.series, row.from, row.to);
        series.OpenIfExists();
        const std::string next = row.next[0] == 'i' ? LimitText(series) : series.NextNumber();
        EXPECT_EQ(next, row.next);
        // The changed settings are the record's now: read again, they go on.
        series.Close();
        series.OpenIfExists();
        EXPECT_EQ(series.GetFieldValue("To").AsInteger(), row.to);
        EXPECT_EQ(RecordCount(dir.path(), "LitvaFaktura.dbf"), 1);
    }
}

TEST(InvoiceSeries, TheDefaultRangeIssuesNothing) {
    TempFolder dir;
    TLitvaFakturaState series;
    series.Open(dir.path());
    series.SetSeries("AAA", 0, 0);
    series.OpenIfExists();
    EXPECT_EQ(LimitText(series), "invoice number limit to 0");
}

}  // namespace
