/*
 * Turns one pair of journal tables, heads in ".fh" and lines in ".ft", into a TAB-separated text
 * file. The line table is first indexed in memory by receipt id; then one pass over the heads
 * writes a "21" row each, followed by the rows of its lines, whose shape depends on the head's
 * Operation and the line's Type. Both tables are read through small column readers that follow the
 * current row, so moving a table changes what they return. The path joins the pack list last,
 * after the file is closed and the plug-in has returned, and an error on the way deletes the file.
 */
#include "exchange/export/journal_text.h"

#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "exchange/export/export.h"
#include "exchange/import/exchange_file.h"
#include "platform/datetime/datetime.h"
#include "platform/dbf/dbf.h"
#include "platform/paths/paths.h"

namespace {

using exportfile::FixedText;
using platform::dbf::Table;

// Reads columns of whatever row the table stands on now; it holds a reference, not a copy of the
// row. A missing column and a null value both read as empty text or 0, so journals with fewer
// columns can still be written.
struct Columns {
    const Table& t;
    std::string Text(const char* name) const {
        const int f = t.FieldIndex(name);
        if (f < 0) return {};
        const platform::Variant v = t.Get(f);
        return v.IsNull() ? std::string() : v.AsString();
    }
    double Number(const char* name) const {
        const int f = t.FieldIndex(name);
        if (f < 0) return 0;
        const platform::Variant v = t.Get(f);
        return v.IsNull() ? 0 : v.AsFloat();
    }
    int Integer(const char* name) const {
        const int f = t.FieldIndex(name);
        if (f < 0) return 0;
        const platform::Variant v = t.Get(f);
        return v.IsNull() ? 0 : v.AsInteger();
    }
    // Tells a column that is absent from one that holds 0, which the reads above cannot do.
    bool Has(const char* name) const { return t.FieldIndex(name) >= 0; }
    // Rounds the double once into whole cents and prints from the integer: 12.345 becomes 1235 and
    // then "12.35".
    std::string Money(const char* name) const { return FixedText(exportfile::FromDouble(Number(name), 2), 2); }
    std::string Quantity(const char* name) const { return FixedText(exportfile::FromDouble(Number(name), 3), 3); }
};

// Four decimals straight from the double. The largest double needs 309 digits before the point, so
// 512 characters hold any finite value and the result code needs no check.
std::string Fixed4(double value) {
    char buffer[512];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    return std::string(buffer, r.ptr);
}

}  // namespace

void ExportJournalText(const TJournalTextSettings& settings, const std::string& journalFolder,
                       const std::string& exchangeFolder, const std::string& base,
                       std::vector<std::string>& packList) {
    if (!settings.enabled) return;
    // The date in the name is the day of this run, not the day of the journal; `base` tells the
    // journals apart.
    const std::string path =
        platform::JoinPath(exchangeFolder, platform::FormatDateTime("yymmdd", platform::Now()) + "_" + base + ".txt");

    Table head, items;
    head.SetDatabaseName(journalFolder);
    head.SetTableName(base + ".fh");
    items.SetDatabaseName(journalFolder);
    items.SetTableName(base + ".ft");
    head.Open();
    items.Open();
    // The lines of every receipt, found by CheckId once instead of one query per head.
    std::unordered_map<int, std::vector<uint32_t>> lines;
    const int checkId = items.FieldByName("CheckId");
    // Record numbers are kept instead of row contents, in table order, so the rows of a receipt
    // come out in the order they were stored.
    for (items.First(); !items.Eof(); items.Next()) lines[items.Get(checkId).AsInteger()].push_back(items.RecNo());

    exchangefile::TLineWriter out;
    out.Create(path);
    try {
        out.WriteLine("11\t" + settings.system + "\t\t" + exportfile::DateText(platform::Now()) + "\t3\t" +
                      settings.fiscalSerial + "\t" + settings.shopId);
        const Columns h{head}, l{items};
        const int id = head.FieldByName("Id");
        for (head.First(); !head.Eof(); head.Next()) {
            const int operation = h.Integer("Operation");
            const double time = h.Number("Time");
            // Operations 1 and 2 are the ones whose amounts go into the "21" row; for the others
            // the four amount fields are "0.00".
            const bool sale = operation == 1 || operation == 2;
            // Both sums become whole cents before they are added, so the total before discount is
            // exact: 9.99 and 0.01 give 999 + 1 = 1000, written "10.00".
            const int64_t summ = exportfile::FromDouble(h.Number("Summ"), 2);
            const int64_t discSumm = exportfile::FromDouble(h.Number("DiscSumm"), 2);
            // These operations write "0" in the receipt number field, whatever the Check column
            // holds.
            const bool noCheck = operation == 11 || operation == 13 || operation == 14;
            out.WriteLine("21\t" + platform::FormatDateTime("yyyymmdd", time) + "\t" +
                          platform::FormatDateTime("hh:nn:ss", time) + "\t" +
                          (noCheck ? std::string("0") : std::to_string(h.Integer("Check"))) + "\t" +
                          std::to_string(operation) + "\t" + h.Text("Sman") + "\t" +
                          (sale ? h.Money("Discount") : "0.00") + "\t" +
                          (sale ? FixedText(summ + discSumm, 2) : "0.00") + "\t" +
                          (sale ? FixedText(discSumm, 2) : "0.00") + "\t" + (sale ? FixedText(summ, 2) : "0.00") +
                          "\t" + h.Text("Card") + "\t" + h.Text("Customer") + "\t");
            // A head without lines keeps its "21" row and gets nothing below it.
            const auto found = lines.find(head.Get(id).AsInteger());
            if (found == lines.end()) continue;
            for (uint32_t recNo : found->second) {
                // MoveTo places `items` on the line, and `l` reads from that same table; every l.…
                // call below depends on this move.
                if (!items.MoveTo(recNo)) continue;
                const int type = l.Integer("Type");
                // Without the callback no pay mode counts as a currency, and the rate field stays
                // empty.
                const bool currency = settings.isCurrencyPayMode && settings.isCurrencyPayMode(l.Integer("TaxNumber"));
                if (sale) {
                    if (type == 1) {
                        const std::string code = l.Text("Code");
                        std::string barcode = l.Text("Barcode");
                        if (barcode.empty() && settings.findBarcodeOnExport && settings.firstBarcode)
                            barcode = settings.firstBarcode(code);
                        // The journal's own name wins when it has such a column, even if the value
                        // is empty; the goods look-up serves journals without the column.
                        std::string name = l.Has("Name") ? l.Text("Name")
                                                         : (settings.goodsName ? settings.goodsName(code) : "");
                        // The last discount field but one takes the receipt's Discount from the
                        // head, and only when the lowest bit of the line's Flags is set; otherwise
                        // it is "0.00".
                        out.WriteLine("22\t1\t" + code + "\t" + barcode + "\t" + name + "\t" + l.Quantity("Quantity") +
                                      "\t" + l.Text("UnitName") + "\t" + std::to_string(l.Integer("TaxId")) + "\t" +
                                      l.Money("TaxPcnt") + "\t" + l.Money("PriceSrc") + "\t" + l.Money("Price") +
                                      "\t" + l.Money("DiscPcnt") + "\t" +
                                      ((l.Integer("Flags") & 1) ? h.Money("Discount") : "0.00") + "\t" +
                                      l.Money("DiscSumm") + "\t1\t" + l.Money("Summ") + "\t" +
                                      std::to_string(l.Integer("Depart")));
                    } else if (type == 2) {
                        // A currency rate is kept as a price of two decimals first.
                        out.WriteLine("24\t1\t" + std::to_string(l.Integer("TaxNumber")) + "\t" + l.Money("Summ") +
                                      "\t" +
                                      (currency ? FixedText(exportfile::FromDouble(l.Number("Price"), 2) * 100, 4)
                                                : std::string()) +
                                      "\t" + l.Money("PriceSrc") + "\t" + l.Text("Code"));
                    } else if (type == 3) {
                        out.WriteLine("23\t1\t" + std::to_string(l.Integer("TaxId")) + "\t" + l.Money("TaxPcnt") +
                                      "\t" + l.Money("Summ") + "\t" + l.Money("Price") + "\t" + l.Money("DiscSumm"));
                    } else if (type == 4) {
                        out.WriteLine("25\t1\t" + l.Text("Depart") + "\t" + l.Money("Summ") + "\t" +
                                      l.Money("DiscSumm"));
                    }
                } else if (operation == 6 || operation == 7) {
                    if (type == 1) {
                        // In these two operations the goods row mixes head and line: Summ,
                        // DiscSumm and Discount of `h` frame the values of `l`. Columns tested
                        // with Has leave an empty field when absent, so the field count stays the
                        // same.
                        out.WriteLine("22\t2\t" + h.Money("Summ") + "\t" + h.Money("DiscSumm") + "\t" +
                                      l.Money("Price") + "\t" + l.Money("PriceSrc") + "\t" + l.Money("DiscPcnt") +
                                      "\t" + l.Money("Quantity") + "\t" + l.Text("PriceList") + "\t" +
                                      l.Text("TaxNumber") + "\t" + l.Money("DiscPrice") + "\t" +
                                      (l.Has("Summ2") ? l.Money("Summ2") : "") + "\t" + l.Money("TaxPcnt") + "\t" +
                                      (l.Has("DiscSumm") ? l.Money("DiscSumm") : "") + "\t" + l.Money("Summ") +
                                      "\t" + h.Money("Discount"));
                    } else if (type == 2) {
                        // The rate keeps its four decimals here, unlike in a sale: a Price of
                        // 1.2345 is written "1.2345", while the sale branch rounds it to 123 cents
                        // first and writes "1.2300".
                        out.WriteLine("24\t2\t" + std::to_string(l.Integer("TaxNumber")) + "\t" + l.Money("Summ") +
                                      "\t" + (currency ? Fixed4(l.Number("Price")) : std::string()) + "\t" +
                                      l.Money("PriceSrc") + "\t" + l.Text("Code"));
                    } else if (type == 3) {
                        out.WriteLine("23\t2\t" + std::to_string(l.Integer("TaxId")) + "\t" + l.Money("TaxPcnt") +
                                      "\t" + l.Money("Summ") + "\t" + l.Money("Price"));
                    } else if (type == 4) {
                        out.WriteLine("25\t2\t" + std::to_string(l.Integer("Depart")) + "\t" + l.Money("Summ") +
                                      "\t" + (l.Has("DiscSumm") ? l.Money("DiscSumm") : ""));
                    }
                } else if (operation == 3 || operation == 4 || operation == 5 || operation == 12) {
                    // One short row for each line, whatever its Type.
                    out.WriteLine("22\t\t0\t" + l.Money("Summ"));
                }
            }
        }
        // Closed before the plug-in is called: Close flushes and raises on failure, so the plug-in
        // gets a complete file. An error of the plug-in itself also lands in the catch block and
        // deletes the file.
        out.Close();
        if (settings.exportJournal) settings.exportJournal(path);
    } catch (...) {
        // Half a journal is worse than none: the next full exchange writes it again.
        try {
            // Close forgets its handle before it can raise, so after a failed Close this second
            // call does nothing. Its own error is swallowed so that the first one is rethrown.
            out.Close();
        } catch (...) {
        }
        std::remove(path.c_str());
        throw;
    }
    // Added only after everything succeeded, so the list never names a file deleted above.
    packList.push_back(path);
}
