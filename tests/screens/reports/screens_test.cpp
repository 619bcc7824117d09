// The about box and the cards list.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTableWidget>

#include <filesystem>

#include "base/catalogue/messages.h"
#include "platform/format/format.h"
#include "data/tables/import_layouts.h"
#include "screens/about/form_about.h"
#include "screens/cards/form_show_cards.h"
#include "tests/ui/widgets/qt_test_app.h"

namespace fs = std::filesystem;

// Builds the expected text from the same catalogue message, so the tests hold whatever its
// wording; row counts from 1.
static std::string Position(int row, int count) { return platform::FormatV(MessageText("ShowTablePosition"), row, count); }

TEST(About, VersionsAndTheFuelEdition) {
    // Missing parts are filled with zeros up to four, and text without a number gives the unknown
    // mark.
    EXPECT_EQ(VersionText("5.1.0.120"), "5.1.0.120");
    EXPECT_EQ(VersionText("5.1"), "5.1.0.0");
    EXPECT_EQ(VersionText(""), "<Unknown>");
    EXPECT_EQ(VersionText("x"), "<Unknown>");
    TFormAbout shop(false), oil(true);
    EXPECT_EQ(shop.Title()->text(), "VORN KALVEN ZIR");
    EXPECT_EQ(oil.Title()->text(), "VORN KALVEN ZIR Oil");
    EXPECT_EQ(shop.FileVersion()->text().toStdString(), "File version: " + VersionText(TILLANT_VERSION));
}

TEST(ShowCards, NumbersSortAsNumbersAndTheClosedMarkIsTheCardsOwn) {
    std::string tmpl = (fs::temp_directory_path() / "tillant-cards-XXXXXX").string();
    const std::string folder = mkdtemp(tmpl.data());
    const TTableLayout* layout = FindImportLayout("Card.dbf");
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName("Card.dbf");
    // The columns come from the import layout and have to be defined before CreateTable writes the
    // file; the records go in once it is open.
    DefineTableFields(t, layout->fields, layout->count);
    t.CreateTable();
    t.Open();
    // The order tells the cases apart: sorted as text the numbers would run 1, 10, 2, and a mark
    // taken by table position instead of by card would land on card 2, which is second in the
    // grid.
    const struct {
        const char* number;
        int closed;
    } cards[] = {{"2", 0}, {"10", 1}, {"1", 0}};
    for (const auto& c : cards) {
        t.Append();
        t.Set(t.FieldIndex("number"), platform::Variant(c.number));
        t.Set(t.FieldIndex("closed"), platform::Variant(c.closed));
        t.Set(t.FieldIndex("discount"), platform::Variant(5.0));
        t.Post();
    }
    // The table is closed before the form opens the same folder.
    t.Close();

    TFormShowCards form(folder);
    QTableWidget* g = form.Grid();
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ(g->item(0, 0)->text(), "1");
    EXPECT_EQ(g->item(1, 0)->text(), "2");
    EXPECT_EQ(g->item(2, 0)->text(), "10");
    EXPECT_EQ(g->item(2, 2)->text(), QString::fromUtf8("slēgta"));   // 10 is the closed one
    EXPECT_EQ(g->item(0, 2)->text(), "");
    // The form starts on its first row; End, Home and MoveBy then move the position that
    // PositionText reports.
    EXPECT_EQ(form.PositionText(), Position(1, 3));
    form.End();
    EXPECT_EQ(form.PositionText(), Position(3, 3));
    form.MoveBy(1);   // past the last row: nothing
    EXPECT_EQ(form.PositionText(), Position(3, 3));
    form.Home();
    form.MoveBy(1);
    EXPECT_EQ(form.PositionText(), Position(2, 3));
    form.SortBy(0);
    EXPECT_EQ(form.SortNotice(), "");
    fs::remove_all(folder);
}
