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

    // Reopened with the same configuration: the counter goes on.
    series.Close();
    series.SetSeries("AAA", 100, 105);
    series.OpenIfExists();   // only the limit changed: restart at the first number
    EXPECT_EQ(series.NextNumber(), "AAA101");
    series.Close();
    series.OpenIfExists();
    EXPECT_EQ(series.NextNumber(), "AAA102");
    series.Close();
    series.SetSeries("BBB", 100, 105);
    series.OpenIfExists();
    EXPECT_EQ(series.NextNumber(), "BBB101");
    EXPECT_EQ(RecordCount(dir.path(), "LitvaFaktura.dbf"), 1);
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
