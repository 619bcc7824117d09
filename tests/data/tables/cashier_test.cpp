// Cashiers (Sman.dbf) and the end-of-day record (SmanLogin.dbf).
#include <gtest/gtest.h>

#include "base/common/helpers.h"
#include "data/tables/cashier.h"
#include "platform/ini/ini.h"
#include "tests/data/tables/data_rig.h"

using platform::Variant;
using namespace fields;

namespace {

// One Sman.dbf record: the code and the ten values, hex-encoded as the back
// office writes them.
Row Cashier(const std::string& values) {
    // The code is the text before the first comma, "7" for "7,1111,Anna". It is encoded apart from
    // the full list so that a search can compare the code column with an encoded code.
    std::string code = values.substr(0, values.find(','));
    return {HexEncodeText(code), HexEncodeText(values)};
}

class Cashiers : public ::testing::Test {
protected:
    Cashiers() : rig(dir.path()) {}
    void WriteCashiers(const std::vector<Row>& rows) {
        MakeTable(dir.path(), "Sman.dbf", {S("code", 20), S("data", 256)}, rows);
    }
    // Declared before rig, because members are built in this order and rig's constructor needs the
    // folder's path. The folder is also removed last, after the state is gone.
    TempFolder dir;
    StateRig rig;
};

// Two records share code 7. A login stops at the first of them, while the card search below still
// reaches the second.
TEST_F(Cashiers, OnlyTheFirstCashierWithACodeIsTried) {
    WriteCashiers({
        {"zz", "not hex"},                                  // skipped by the searches
        Cashier("7,1111,Anna,Admin,1,0,10,Ozola,C7,KEY7"),
        Cashier("7,2222,Berta,Cashier,0,1,,,C8,KEY8"),
        Cashier("9,3333,Cilda,Cashier,0,0"),
    });
    TZirSman sman(&rig.state);
    sman.Open(dir.path());
    EXPECT_TRUE(sman.CheckLogin("7", "1111"));
    EXPECT_FALSE(sman.CheckLogin("7", "2222"));   // the second would match, but is never tried
    EXPECT_FALSE(sman.CheckLogin("8", "1111"));
    // "333" is only the beginning of the stored password, so a partial match must fail.
    EXPECT_FALSE(sman.CheckLogin("9", "333"));
    EXPECT_TRUE(sman.CheckLogin("9", "3333"));

    // The search goes by the tenth value, the card key, and makes its record current. The getters
    // below therefore read Berta, whom the login by code 7 does not reach.
    ASSERT_TRUE(sman.FindByCard("KEY8"));
    EXPECT_EQ(sman.GetName(), "Berta");
    EXPECT_EQ(sman.GetRole(), "Cashier");
    EXPECT_FALSE(sman.GetPriceChangeAllowed());
    EXPECT_TRUE(sman.GetReturnAllowed());
    EXPECT_EQ(sman.GetMaxDiscount(), "");
    EXPECT_EQ(sman.GetCardNumber(), "C8");
    EXPECT_FALSE(sman.FindByCard("KEY"));
}

TEST_F(Cashiers, ValuesOfARecord) {
    WriteCashiers({
        Cashier("1,pw,Anna,Admin,1,0,15,Ozola,C1,K1"),
        Cashier("2,pw,Berta,Cashier,0,1"),
        Cashier("3,pw,Cilda,Cashier,x,1"),
        Cashier("4,pw,Dace,Cashier"),
    });
    TZirSman sman(&rig.state);
    sman.Open(dir.path());
    ASSERT_TRUE(sman.Locate("code", Variant(HexEncodeText("1"))));
    EXPECT_EQ(sman.GetCode(), "1");
    EXPECT_EQ(sman.GetPassword(), "pw");
    EXPECT_TRUE(sman.GetPriceChangeAllowed());
    EXPECT_FALSE(sman.GetReturnAllowed());
    EXPECT_EQ(sman.GetMaxDiscount(), "15");
    EXPECT_EQ(sman.GetSurname(), "");   // PrintSureName is off
    EXPECT_EQ(sman.GetCardKey(), "K1");
    rig.config().PrintSureName = true;
    EXPECT_EQ(sman.GetSurname(), "");   // parsed once per record
    // Moving to another record and reading it replaces the values kept for record 1. On the return
    // to record 1 they are parsed again, this time with PrintSureName on, so the surname appears.
    // A setting changed in mid-record shows only after such a move.
    ASSERT_TRUE(sman.Locate("code", Variant(HexEncodeText("2"))));
    EXPECT_EQ(sman.GetName(), "Berta");
    ASSERT_TRUE(sman.Locate("code", Variant(HexEncodeText("1"))));
    EXPECT_EQ(sman.GetSurname(), "Ozola");

    ASSERT_TRUE(sman.Locate("code", Variant(HexEncodeText("2"))));   // six values: the rest empty
    EXPECT_EQ(sman.GetName(), "Berta");
    EXPECT_EQ(sman.GetCardKey(), "");
    ASSERT_TRUE(sman.Locate("code", Variant(HexEncodeText("3"))));   // the fifth value is no number
    // The name itself is fine. The error comes from the "x" in fifth place, because reading one
    // value parses the whole record.
    EXPECT_THROW(sman.GetName(), platform::EConvertError);
    ASSERT_TRUE(sman.Locate("code", Variant(HexEncodeText("4"))));   // fewer than six values
    EXPECT_THROW(sman.GetName(), platform::EConvertError);

    // With no record at all the getter raises an error, but a login attempt is simply refused.
    WriteCashiers({});
    sman.Open(dir.path());
    EXPECT_THROW(sman.GetName(), platform::Exception);
    EXPECT_FALSE(sman.CheckLogin("1", "pw"));
}

TEST_F(Cashiers, AReplacedFileIsNeverReadThroughTheOldValues) {
    WriteCashiers({Cashier("1,old,Anna,Admin,1,1")});
    // Built without a state, so logins must work when there are no settings to consult.
    TZirSman sman;
    sman.Open(dir.path());
    EXPECT_TRUE(sman.CheckLogin("1", "old"));
    // The import closes the table, copies a new file over it and reopens it.
    sman.Close();
    WriteCashiers({Cashier("1,new,Anna,Admin,1,1")});
    // Reopening must forget what was parsed from the former file. The code is the same in both
    // files, so a kept value would let the old password through.
    sman.OpenIfExists();
    EXPECT_FALSE(sman.CheckLogin("1", "old"));
    EXPECT_TRUE(sman.CheckLogin("1", "new"));
}

TEST_F(Cashiers, EndOfDayRecord) {
    platform::IniFile ini(dir / "Tapdesk.ini");
    ini.WriteString("General", "SmanLogin", "1");
    TSmanLogin login;
    login.OpenWithSettings(dir.path(), ini);
    EXPECT_TRUE(login.Flag());
    EXPECT_EQ(Layout(dir.path(), "SmanLogin.dbf"), LayoutOf(login.GetFieldDefs(), login.GetFieldDefCount()));
    // An empty table answers false and date 0 instead of raising an error, so the first start
    // needs no special case.
    EXPECT_FALSE(login.IsZReportLast());   // fresh, empty table
    EXPECT_EQ(login.GetDate(), 0);

    login.MarkZReport();
    EXPECT_TRUE(login.IsZReportLast());
    // The date is a day number, which was 0 before the mark; a current clock gives well over
    // 40000.
    EXPECT_GT(login.GetDate(), 40000);
    EXPECT_FALSE(login.IsActive());
    login.MarkExchange();
    EXPECT_FALSE(login.IsZReportLast());
    login.MarkZReport();
    // Three marks were made, yet there is one record: each mark rewrites it, and the latest
    // decides what IsZReportLast answers.
    EXPECT_EQ(RecordCount(dir.path(), "SmanLogin.dbf"), 1);

    // Nothing is written to this file, so SmanLogin is missing from it. The last mark above was a
    // Z report, so only the setting can make the answer false.
    platform::IniFile off(dir / "Off.ini");
    TSmanLogin unflagged;
    unflagged.OpenWithSettings(dir.path(), off);
    EXPECT_FALSE(unflagged.IsZReportLast());   // the setting is off, whatever the table holds
}

}  // namespace
