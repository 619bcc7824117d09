// The direct goods update of the download thread, and the press delivery
// notes with their status files.
#include <gtest/gtest.h>
#include <zip.h>

#include "exchange/import/import_data.h"
#include "exchange/threads/exchange_threads.h"
#include "tests/exchange/import/import_fixture.h"

using importtest::Goods;
using importtest::ImportFixture;

namespace {

// Lookup lines that the goods refer to: the 86 line gives tax 1 its 21 percent, the 85 line gives
// unit 1 the name kg.
const std::string kTables = "86\t1\tA\t21\n85\t1\tkg\t3\n89\t1\t1\tpw\n";

// Writes a zip with one entry and replaces an existing archive. A failed ASSERT leaves only this
// helper, not the calling test.
void WriteZip(const std::string& path, const std::string& name, const std::string& text) {
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(zip, nullptr);
    // The last argument 0 leaves the buffer with the caller. libzip reads it in zip_close, so text
    // has to live until then.
    zip_source_t* src = zip_source_buffer(zip, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_RAW), 0);
    ASSERT_EQ(zip_close(zip), 0);
}

}  // namespace

TEST_F(ImportFixture, DirectUpdateWritesTheLiveGoodsAndSkipsBadLines) {
    // The full import creates the live tables and gives A the barcode 111, which the direct update
    // is expected to replace with 999.
    Import(kTables + Goods(1, "A", "1") + "82\t1\t111\t\n");
    // Barcodes come in pass 3, so a barcode line before its goods line works.
    WriteImport("82\t0\t999\tA\n82\t0\t555\tN\n" + Goods(1, "A", "4.5") + "81\t2\tBAD\tB\tB\t1\t1\t1\t1\t2024xx01\n" +
                Goods(3, "N", "7") + "82\t0\t777\t\n");
    TImportWork work(ex, host);
    work.UploadCodes();
    EXPECT_EQ(Live("code.dbf", {"code", "price_sale", "tax_pcnt"}), (std::vector<std::string>{"A|4.5|21", "N|7|21"}));
    EXPECT_EQ(Live("barcode.dbf", {"code", "barcode"}), (std::vector<std::string>{"A|999", "N|555"}));
    EXPECT_EQ(ErrorSources(), (std::vector<std::string>{"UploadCodes at line 4", "UploadCodes at line 6"}));
    // Bad lines do not keep the file: it is removed once the update has run to its end.
    EXPECT_FALSE(exchangetest::Exists(exchange + "/Rec"));
    // The live table objects see the update at once.
    ASSERT_TRUE(da.Code->FindCode("N"));
    EXPECT_EQ(da.Code->Table().Get("price_sale").AsFloat(), 7);
}

TEST_F(ImportFixture, AStoppedDirectUpdateKeepsItsFile) {
    Import(kTables + Goods(1, "A", "1"));
    WriteImport(Goods(1, "A", "2") + Goods(2, "B", "3"));
    // The thread is asked to stop as soon as the first goods line is in.
    host.terminated = [&] { return Live("code.dbf", {"price_sale"}).front() == "2"; };
    TImportWork work(ex, host);
    work.UploadCodes();
    // The stop takes effect between goods lines: A keeps its new price, B is not written. The file
    // stays, so a later run can take it up again.
    EXPECT_EQ(Live("code.dbf", {"code", "price_sale"}), (std::vector<std::string>{"A|2"}));
    EXPECT_TRUE(exchangetest::Exists(exchange + "/Rec"));
}

TEST_F(ImportFixture, DirectUpdateDoesNothingWithoutTheGoodsTables) {
    // No full import runs first, so code.dbf does not exist. The update must not create it, and it
    // reports no error.
    WriteImport(Goods(1, "A", "2"));
    TImportWork work(ex, host);
    work.UploadCodes();
    EXPECT_FALSE(exchangetest::Exists(data + "/code.dbf"));
    ex.dataOpened = false;
    work.UploadWeightCodes();
    EXPECT_FALSE(exchangetest::Exists(data + "/Code.dbf"));
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ImportFixture, WeightGoodsUpdateFromTheReceivedArchive) {
    Import(kTables + Goods(1, "W1", "1"));
    ex.simplified = true;
    // The archive is written only when the update asks for it, as a real download would do it.
    host.receiveExportFile = [&] {
        WriteZip(exchange + "/import.zip", "upd.txt",
                 "W1;x;Cheese;3.45;KG;x;20250101;soft\nW2;x;Milk;1;PC;x;;\nW3;x;Bad;1;PC;x;2025;\n");
    };
    TImportWork work(ex, host);
    work.UploadWeightCodes();
    EXPECT_EQ(Live("code.dbf", {"code", "name", "price_sale", "weighttype", "@expired", "memo", "type"}),
              (std::vector<std::string>{"W1|Cheese|3.45|KG|20250101|soft|1", "W2|Milk|1|PC|0||1"}));
    EXPECT_EQ(ErrorSources(), std::vector<std::string>{"UploadWeightCodes at line 3"});
    EXPECT_FALSE(exchangetest::Exists(exchange + "/test.txt"));
    EXPECT_FALSE(exchangetest::Exists(exchange + "/import.zip"));
}

TEST_F(ImportFixture, OskelUpdateLooksUpTaxAndUnit) {
    Import(kTables + Goods(1, "O1", "1"));
    host.oskel = true;
    exchangetest::WriteFile(exchange + "/test.txt", "O1;4750;Bread;2.5;21;kg;3;0;1;\nO2;4751;Salt;1;5;zz;2;1;1;0\n");
    TImportWork work(ex, host);
    work.UploadCodes();
    // O1 finds 21 percent as tax 1 and kg as unit 1. For O2 neither 5 percent nor zz is in the
    // tables, so tax, percentage and unit stay empty, but the goods are still written.
    EXPECT_EQ(Live("code.dbf", {"code", "name", "price_sale", "tax", "tax_pcnt", "unit", "type", "flags"}),
              (std::vector<std::string>{"O1|Bread|2.5|1|21|1|3|1", "O2|Salt|1||||2|4"}));
    EXPECT_EQ(Live("barcode.dbf", {"code", "barcode"}), (std::vector<std::string>{"O1|4750", "O2|4751"}));
}

// Maps kiosk 12 to system 7, the system of the fixture, and kiosk 13 to system 8. Notes for kiosk
// 12 are therefore ours and those for 13 are not.
class PressFixture : public ImportFixture {
protected:
    void SetUp() override {
        ImportFixture::SetUp();
        ex.press = true;
        host.systemIni = {{"12", "7"}, {"13", "8"}};
    }
    // Runs one delivery: writes the received file and imports it. A new TImportData is used for
    // each call, so what carries over between calls is in the tables.
    void Notes(const std::string& text) {
        exchangetest::WriteFile(exchange + "/temp.out", text);
        TImportData run(ex, host);
        run.ImportPS();
    }
    // The note fields come first and are repeated on each line; the item fields follow. Item P1
    // gives barcode 4750P1 and title Title P1.
    static std::string Line(const std::string& kiosk, const std::string& note, const std::string& date,
                            const std::string& item) {
        return kiosk + ";" + note + ";" + date + ";2;10.5;2.1;1;" + item + ";4750" + item + ";Title " + item +
               ";5;0;1.5;21;7.5;1.58\n";
    }
};

TEST_F(PressFixture, NotesAreImportedReplacedUntilProcessedAndReportedOnce) {
    Notes(Line("0012", "N1", "5/3/2024", "P1") + Line("12", "N1", "5/3/2024", "P2") + Line("13", "N9", "1/1/2024", "X") +
          Line("12", "N2", "05/13/2024", "P3"));
    // Kiosk 0012 and 12 count as the same, so the first two lines form one note. Dates are day
    // first: 5/3/2024 is 5 March, and 05/13/2024 fails for its month 13. The note for kiosk 13 is
    // passed over without an error.
    EXPECT_EQ(Live("psh.dbf", {"Kk", "Pprnum", "@Docdata", "Status", "Docsumma", "Posstatus"}),
              std::vector<std::string>{"12|N1|20240305|2|10.5|0"});
    EXPECT_EQ(Live("psi.dbf", {"Pik", "EAN", "Piegdaudz", "Cenabezpvn"}),
              (std::vector<std::string>{"P1|4750P1|5|1.5", "P2|4750P2|5|1.5"}));
    EXPECT_EQ(ErrorSources(), std::vector<std::string>{"TImportData::ImportPS at line 4"});
    EXPECT_FALSE(exchangetest::Exists(exchange + "/temp.out"));

    // Received again before the shop processed it: the items are replaced.
    Notes(Line("12", "N1", "6/3/2024", "P4"));
    EXPECT_EQ(Live("psi.dbf", {"Pik"}), std::vector<std::string>{"P4"});

    // Processed by the shop: neither head nor items change any more.
    da.PS->Open();
    ASSERT_TRUE(da.PS->Head().Locate("Pprnum", std::string("N1")));
    da.PS->Head().Table().Edit();
    // Posstatus goes from 0 on import to 1 when the shop has processed the note, and to 2 after
    // the export of its status.
    da.PS->Head().Table().Set("Posstatus", 1);
    da.PS->Head().Table().Post();
    da.PS->Close();
    Notes(Line("12", "N1", "7/3/2024", "P5"));
    EXPECT_EQ(Live("psi.dbf", {"Pik"}), std::vector<std::string>{"P4"});

    TImportData run(ex, host);
    run.ExportPSStatus();
    const std::string status = PressStatusFolder(exchange) + "/N1.txt";
    // The date is 6 March, from the second delivery, so the head was replaced together with the
    // items. Sums are written with two decimals, the price without tax with four.
    EXPECT_EQ(exchangetest::ReadFile(status),
              "12;N1;06/03/2024;2;10.50;2.10;1;P4;4750P4;Title P4;5;0;1.5000;21.00;7.50;1.58\r\n");
    EXPECT_EQ(Live("psh.dbf", {"Posstatus"}), std::vector<std::string>{"2"});
    // The file is removed so that the second export can show that a note with status 2 is not
    // written again.
    std::filesystem::remove(status);
    run.ExportPSStatus();
    EXPECT_FALSE(exchangetest::Exists(status));
}

TEST_F(PressFixture, ANoteNumberThatIsNoPlainNameWritesNoFile) {
    // The import accepts this note number, since it is only data in a table. The export uses it as
    // a file name, and there it is refused with an error.
    Notes(Line("12", "../evil", "1/1/2024", "P1"));
    da.PS->Open();
    ASSERT_TRUE(da.PS->Head().Locate("Pprnum", std::string("../evil")));
    da.PS->Head().Table().Edit();
    da.PS->Head().Table().Set("Posstatus", 1);
    da.PS->Head().Table().Post();
    da.PS->Close();
    TImportData run(ex, host);
    run.ExportPSStatus();
    EXPECT_EQ(exchangetest::Tree(exchange), std::vector<std::string>{});
    // Looks outside the exchange folder too, where the two dots could have led.
    EXPECT_FALSE(exchangetest::Exists(root / "evil.txt"));
    EXPECT_EQ(ErrorSources(), std::vector<std::string>{"TImportData::ExportPSStatus"});
}
