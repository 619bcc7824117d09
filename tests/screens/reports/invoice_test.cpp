// The Lithuanian invoice and day reports: amounts in words, the template
// filling, the invoice of a stored receipt printed to PDF.
#include <gtest/gtest.h>

#include <QPrinter>
#include <QTextDocument>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/journal/journal.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "screens/invoice/litva_faktura.h"
#include "screens/invoice/num_lituanian.h"
#include "tests/ui/widgets/qt_test_app.h"

namespace fs = std::filesystem;

namespace {

// Expected words are written in UTF-8 here, but the amounts in words come back in code page 1257.
std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// Reads the whole file unchanged, in binary mode. A file that cannot be opened gives an empty
// string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of a PDF, through an independent reader.
std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    // Needs the pdftotext program on the search path. The quotes keep a path with spaces in one
    // piece, and the text lands beside the PDF.
    const std::string command = "pdftotext -enc UTF-8 '" + pdf + "' '" + txt + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return Read(txt);
}

}  // namespace

// Cents follow as a plain number without a leading zero, so 12.05 ends in ", 5", and whole amounts
// have no such part. The word for thousand changes with the number before it: 21 takes the
// singular, 167 the plural, and 20 and 112 a third form.
TEST(NumLituanian, AmountsInWords) {
    const struct {
        double amount;
        const char* words;
    } rows[] = {
        {12.05, "Dvylika Lt., 5"},
        {1001, "Vienas tūkstantis vienas Lt."},
        {20000, "Dvidešimt tūkstančių Lt."},
        {1000000, "Vienas milionas Lt."},
        {615, "Šeši šimtai penkiolika Lt."},
        {21, "Dvidešimt vienas Lt."},
        {112000, "Vienas šimtas dvylika tūkstančių Lt."},
        {0.5, "Nulis Lt., 50"},
        {21021, "Dvidešimt vienas tūkstantis dvidešimt vienas Lt."},
        {167772.17, "Vienas šimtas šešiasdešimt septyni tūkstančiai septyni šimtai septyniasdešimt du Lt., 17"},
    };
    for (const auto& r : rows) EXPECT_EQ(NumLituanian(r.amount, "Lt."), Cp(r.words)) << r.amount;
}

TEST(ReportTemplate, ValuesAreDataNeverTemplateText) {
    TReportData data;
    // The customer value holds markup and a field name on purpose. Its "[" is written as &#91;, so
    // the [Number] inside it is not filled in as a field, while the real [Number] becomes AAA7. A
    // field without a value stays as it stands.
    data.variables = {{"Customer", "SIA 'Abc' <b>[Number]</b> & Co"}, {"Number", "AAA7"}};
    // The part between the band marks is repeated for each row, and the marks themselves
    // disappear.
    data.bands["lines"] = {{{"Code", "1"}}, {{"Code", "2"}}};
    const std::string html =
        FillTemplate("<p>[Customer] / [Number] / [Unknown]</p><!--band:lines--><td>[Code]</td><!--/band:lines-->", data);
    EXPECT_EQ(html,
              "<p>SIA &#39;Abc&#39; &lt;b&gt;&#91;Number]&lt;/b&gt; &amp; Co / AAA7 / [Unknown]</p><td>1</td><td>2</td>");
}

namespace {

// Gives each test its own folder with templates, settings and journal, and prints to a PDF there
// instead of a printer.
class Invoice : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tillant-invoice-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a buffer it may
        // change.
        folder = mkdtemp(tmpl.data());
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(folder + "/invoice.html")
            << "<h1>PVM S\xC4\x85skaita [Number]</h1><p>Pirk\xC4\x97jas: [Customer]</p>"
               "<table><!--band:lines--><tr><td>[Code]</td><td>[CheckName]</td><td>[Qty]</td>"
               "<td>[SummaNetto]</td></tr><!--/band:lines--></table><p>[Propis]</p><p>PVM [LitPVM]</p>";
        std::ofstream(folder + "/sales.html")
            << "<!--band:lines--><p>[code] [Name] [Quantity] [Summ]</p><!--/band:lines-->";
        // The counter starts above InvoiceCounterFrom: with 100 here the first invoice is LT101.
        std::ofstream(folder + "/Tapdesk.ini") << "[FastReport]\nReportSaleInvoice=invoice.html\n"
                                                  "ReportSales=sales.html\nInvoiceSerial=LT\nInvoiceCounterFrom=100\n"
                                                  "InvoiceCounterTo=200\nFirmName=Parduotuve\n";
        platform::IniFile ini(folder + "/Tapdesk.ini");
        invoice.LoadConfig(ini);
        invoice.StartFolder = folder;
        invoice.DataFolder = folder;
        invoice.JournalFolder = folder;
        // The same shift name as in Store, so the invoice looks in the shift where the receipts
        // were written.
        invoice.ShiftName = [] { return std::string("00010001"); };
        // Called with the finished document; the counter shows how often printing took place.
        invoice.Output = [this](QTextDocument& doc) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(folder + "/out.pdf"));
            doc.print(&printer);
            ++printed;
        };
    }
    void TearDown() override { fs::remove_all(folder); }

    // A receipt head with its lines: (type, code, quantity, price, tax percent).
    struct Line {
        int type;
        const char* code;
        double quantity, price, tax;
    };
    // Writes one receipt through a journal of its own: first the head, then the lines that refer
    // to it.
    void Store(int check, int operation, double summ, const std::vector<Line>& lines) {
        TZirJournal journal;
        journal.SetShiftSource([] { return std::string("00010001"); });
        journal.SetFolder(folder);
        journal.OpenShift();
        journal.Head->Append();
        journal.Head->SetFieldValue("Check", platform::Variant(check));
        journal.Head->SetFieldValue("Operation", platform::Variant(operation));
        journal.Head->SetFieldValue("Summ", platform::Variant(summ));
        journal.Head->Post();
        // Read after Post and used as CheckId, which ties each line to its head. The receipt
        // number is a separate field.
        const int id = journal.Head->GetFieldValue("Id").AsInteger();
        for (const Line& l : lines) {
            journal.Items->Append();
            journal.Items->SetFieldValue("CheckId", platform::Variant(id));
            journal.Items->SetFieldValue("Type", platform::Variant(l.type));
            journal.Items->SetFieldValue("Code", platform::Variant(l.code));
            journal.Items->SetFieldValue("Quantity", platform::Variant(l.quantity));
            journal.Items->SetFieldValue("Price", platform::Variant(l.price));
            // The line total is derived, so a line with quantity 0 gets 0 whatever its price.
            journal.Items->SetFieldValue("Summ", platform::Variant(l.quantity * l.price));
            journal.Items->SetFieldValue("TaxPcnt", platform::Variant(l.tax));
            journal.Items->Post();
        }
        journal.CloseShift();
    }
    std::string folder;
    TLitvaFaktura invoice;
    int printed = 0;
};

}  // namespace

TEST_F(Invoice, AQuotedBuyerNamePrintsIntactAndTheNumberIsTakenOnlyForAFoundReceipt) {
    // The goods add up to the head's sum: 2 x 5.00 + 2.05 = 12.05. The type 3 line carries the tax
    // contained in it, 12.05 x 21 / 121 = 2.09.
    Store(7, 1, 12.05, {{1, "4711", 2, 5.0, 21}, {1, "4712", 1, 2.05, 21}, {3, "", 0, 2.09, 21}});
    EXPECT_THROW(invoice.PrintInvoice(), platform::Exception);   // nothing prepared: "Check not found"

    // The unknown receipt is tried before the known one, so a number wasted on it would make the
    // next invoice LT102.
    invoice.SetCheckNumber(8);   // not in the journal
    EXPECT_FALSE(invoice.PrepareInvoice());
    EXPECT_EQ(invoice.State(), 0);

    invoice.SetCheckNumber(7);
    invoice.SetBuyer("SIA 'Abc' <i>", "Vilnius", "123", "LT123");
    ASSERT_TRUE(invoice.PrepareInvoice());
    // The first number of the series: the unknown receipt used none.
    EXPECT_EQ(invoice.Data().variables.at("Number"), "LT101");
    EXPECT_EQ(invoice.Data().variables.at("Propis"), "Dvylika Lt., 5ct");
    EXPECT_EQ(invoice.Data().variables.at("LitPVM"), "2.09");
    invoice.PrintInvoice();
    EXPECT_EQ(printed, 1);
    // The state goes from 0 with nothing prepared to 2 once the invoice is printed.
    EXPECT_EQ(invoice.State(), 2);
    // Reading the PDF back shows that quotes and angle brackets reach the paper as the characters
    // typed, not as markup.
    const std::string text = PdfText(folder + "/out.pdf");
    EXPECT_NE(text.find("SIA 'Abc' <i>"), std::string::npos) << text;
    EXPECT_NE(text.find("PVM Sąskaita LT101"), std::string::npos) << text;
    EXPECT_NE(text.find("Dvylika Lt., 5ct"), std::string::npos) << text;
    EXPECT_NE(text.find("8.26"), std::string::npos) << text;   // 10.00 without 21 % tax
}

TEST_F(Invoice, TheSalesReportTakesReturnsOffAndLeavesReportsOut) {
    Store(1, 1, 10, {{1, "4711", 2, 5.0, 21}});
    // Operation 2 is a return and counts against the sale: 2 - 1 = 1 piece, 10.00 - 5.00 = 5.00.
    Store(2, 2, 5, {{1, "4711", 1, 5.0, 21}});
    // The 9 pieces are there to be noticed: if this head counted, the quantity could not come out
    // as 1.000.
    Store(3, 6, 0, {{1, "4711", 9, 5.0, 21}});   // an X report head: not a sale
    invoice.PrintSalesReport(false);
    // The sale and the return have the same code and are merged into a single row.
    ASSERT_EQ(invoice.Data().bands.at("lines").size(), 1u);
    const auto& row = invoice.Data().bands.at("lines")[0];
    EXPECT_EQ(row.at("Quantity"), "1.000");
    EXPECT_EQ(row.at("Summ"), "5.00");
}
