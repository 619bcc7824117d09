#include <gtest/gtest.h>

#include "base/common/helpers.h"
#include "controller/config/configuration.h"
#include "tests/controller/config/config_rig.h"

namespace {

TSumm Percent(const char* text) {
    TSumm s;
    s.FromString(text);
    return s;
}

platform::TDateTime At(int h, int m, int s, int ms = 0) {
    // A day well after the epoch, so the time is a fraction of a large number.
    return platform::EncodeDate(2024, 3, 14) + platform::EncodeTime(h, m, s, ms);
}

}  // namespace

TEST(ConfigurationQueriesTest, TaxListAndPayModeMap) {
    ConfigRig rig;
    rig.Run("[TaxEnabled]\n1=21\n2=12\nx=5\n4=\n3=21\n[CardPayMap]\n2=1\n5=6\n2=4\nq=1\n7=z\n");
    const TTaxConfiguration& tax = rig.config().TaxEnabled;
    EXPECT_EQ(tax.Records().size(), 3u);   // "x" and the empty percent are skipped
    EXPECT_FALSE(tax.IsMissing(Percent("21.00")));
    EXPECT_TRUE(tax.IsMissing(Percent("9.00")));
    EXPECT_EQ(tax.Lookup(7, Percent("21")), 3);   // the later line of two with one percent
    EXPECT_EQ(tax.Lookup(7, Percent("12")), 2);
    EXPECT_EQ(tax.Lookup(7, Percent("9")), 7);

    // The first duplicate key of a section wins in the settings reader, so
    // the second "2=" never reaches the map.
    const PaysMaps& map = rig.config().CardPayMap;
    EXPECT_EQ(map.MapValue(2), 1);
    EXPECT_EQ(map.MapValue(3), 3);
    EXPECT_EQ(map.MapValue(5), 6);
    EXPECT_EQ(map.Items().size(), 2u);

    // Duplicate keys in the list itself (two runs' worth): the later pair answers.
    PaysMaps twice;
    twice.Replace({{2, 1}, {2, 4}});
    EXPECT_EQ(twice.MapValue(2), 4);

    rig.Run("");
    EXPECT_FALSE(rig.config().TaxEnabled.IsMissing(Percent("9.00")));   // an empty list misses nothing
    EXPECT_EQ(rig.config().TaxEnabled.Lookup(7, Percent("21")), 7);
}

TEST(ConfigurationQueriesTest, CodeTypeLookupIgnoresCaseAndTakesTheFirstEntry) {
    TCodeTypes types;
    types.Replace({{"Alk", 2}, {"ALK", 3}, {"Maize", 4}});
    EXPECT_EQ(types.Value("alk"), 2);
    EXPECT_EQ(types.Value("MAIZE"), 4);
    EXPECT_EQ(types.Value("Piens"), 1);
}

TEST(ConfigurationQueriesTest, AlcoholWindow) {
    struct Case {
        const char* ini;
        platform::TDateTime at;
        bool mayBeSold;
    } cases[] = {
        {"[AlcoholRestrict]\nFrom=22:00:00\nTo=08:00:00\n", At(23, 30, 0), false},
        {"[AlcoholRestrict]\nFrom=22:00:00\nTo=08:00:00\n", At(7, 59, 0), false},
        {"[AlcoholRestrict]\nFrom=22:00:00\nTo=08:00:00\n", At(12, 0, 0), true},
        {"[AlcoholRestrict]\nFrom=22:00:00\nTo=08:00:00\n", At(22, 0, 0), false},
        {"[AlcoholRestrict]\nFrom=22:00:00\nTo=08:00:00\n", At(8, 0, 1), true},
        // The second around midnight stays open, as the window has always been drawn.
        {"[AlcoholRestrict]\nFrom=22:00:00\nTo=08:00:00\n", At(23, 59, 59, 500), true},
        {"[AlcoholRestrict]\nFrom=22:00:00\nTo=08:00:00\n", At(0, 0, 0, 500), true},
        {"[AlcoholRestrict]\nFrom=08:00:00\nTo=10:00:00\n", At(8, 0, 0), false},
        {"[AlcoholRestrict]\nFrom=08:00:00\nTo=10:00:00\n", At(10, 0, 0), false},
        {"[AlcoholRestrict]\nFrom=08:00:00\nTo=10:00:00\n", At(7, 59, 59), true},
        {"[AlcoholRestrict]\nFrom=08:00:00\nTo=10:00:00\n", At(10, 0, 1), true},
        {"", At(0, 0, 0), false},   // unset: the single instant of midnight
        {"", At(0, 0, 1), true},
        {"", At(13, 0, 0), true},
    };
    ConfigRig rig;
    for (const Case& c : cases) {
        rig.Run(c.ini);
        EXPECT_EQ(rig.config().IsWorkingTimeAt(c.at), c.mayBeSold)
            << c.ini << " at " << platform::FormatDateTime("hh:nn:ss.zzz", c.at);
    }
}

TEST(ConfigurationQueriesTest, GoodsTypePredicates) {
    ConfigRig rig;
    rig.Run(
        "[General]\nPayCardType=1\nGiftCardType=2\nPaidType=3\nFuelType=4\nPaidPLU=5\nMTicketType=6\n"
        "TobaccoType=7\nAlcoholType=8\n[RestControl]\nServiceType=9\n[Tavrin]\nTavrinPayType=3\n");
    TConfiguration& c = rig.config();
    using Pred = bool (TConfiguration::*)(int32_t) const;
    const std::pair<Pred, int> predicates[] = {
        {&TConfiguration::IsPayCardGoods, 1}, {&TConfiguration::IsGiftCardGoods, 2}, {&TConfiguration::IsPaidGoods, 3},
        {&TConfiguration::IsFuelGoods, 4},    {&TConfiguration::IsPaidPluGoods, 5},  {&TConfiguration::IsMTicketGoods, 6},
        {&TConfiguration::IsTobaccoGoods, 7}, {&TConfiguration::IsAlcoholGoods, 8},  {&TConfiguration::IsServiceGoods, 9},
        {&TConfiguration::IsTavrinPayType, 3}};
    for (auto [pred, type] : predicates) {
        EXPECT_TRUE((c.*pred)(type)) << type;
        EXPECT_FALSE((c.*pred)(type + 10)) << type;
    }
    EXPECT_TRUE(c.IsServiceGoods(1));   // pay cards are exempt from the stock check too

    rig.Run("");   // every type 0: no goods is special, not even goods of type 0
    for (auto [pred, type] : predicates) EXPECT_FALSE((c.*pred)(0)) << type;
}

TEST(ConfigurationQueriesTest, CodesNamesAndCopies) {
    TState state;
    TConfiguration c(state, "/nonexistent");
    struct {
        const char* system;
        const char* code3;
        const char* archive42;
    } systems[] = {{"7", "007", "00700042"}, {"", "000", "00000042"}, {"1234", "1234", "123400042"}, {"12", "012", "01200042"}};
    for (auto s : systems) {
        c.System = s.system;
        EXPECT_EQ(c.SystemCode3(), s.code3);
        EXPECT_EQ(c.ArchiveBaseName(42), s.archive42);
    }
    EXPECT_EQ(c.ArchiveBaseName(1234567), "0121234567");

    c.System = "12";
    EXPECT_TRUE(c.IsOwnSystem("  12 "));
    EXPECT_FALSE(c.IsOwnSystem("012"));

    EXPECT_EQ(c.DepartKeyCount(), 6);
    const char* keys[] = {"I", "II", "III", "IV", "V", "VI", ""};
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(c.DepartKeyCode(i), keys[i]);
    EXPECT_EQ(c.DepartKeyCode(-1), "");

    c.Copies = "1,1,2";
    const int copies[] = {1, 1, 2, 1, 1, 1};
    for (int k = 0; k <= 5; ++k) EXPECT_EQ(c.CopiesFor(k), copies[k]) << k;
    c.Copies = "3,,x, 4";
    EXPECT_EQ(c.CopiesFor(0), 3);
    EXPECT_EQ(c.CopiesFor(1), 1);
    EXPECT_EQ(c.CopiesFor(2), 1);
    EXPECT_EQ(c.CopiesFor(3), 4);

    EXPECT_EQ(c.RegimLayoutName(16), "FiscalReports");
    EXPECT_EQ(c.RegimLayoutName(17), "FiscalReports");
    EXPECT_EQ(c.RegimLayoutName(74), "KalvenWeight");
    EXPECT_EQ(c.RegimLayoutName(4), "StartCheck");
    EXPECT_EQ(c.RegimLayoutName(15), "");
    EXPECT_EQ(c.RegimLayoutName(0), "");
}

TEST(ConfigurationQueriesTest, SystemIniLookups) {
    ConfigRig rig;
    TConfiguration& c = rig.config();
    c.System = "12";
    EXPECT_THROW(c.IsSystemOf("Riga"), platform::Exception);   // system.ini is required
    EXPECT_THROW(c.SystemIniOwnName(), platform::Exception);

    std::ofstream(rig.dir + "/System.INI", std::ios::binary) << "Riga=11\r\nno equals sign\r\nRIGA=12\r\nLiepaja=12=x\r\nJelgava=12\r\n";
    EXPECT_FALSE(c.IsSystemOf("riga"));   // the first line of that name answers
    EXPECT_FALSE(c.IsSystemOf("Liepaja"));   // its value is everything after the first '='
    EXPECT_TRUE(c.IsSystemOf("jelgava"));
    EXPECT_FALSE(c.IsSystemOf("Talsi"));
    EXPECT_EQ(c.SystemIniOwnName(), "RIGA");
    c.System = "x";
    EXPECT_EQ(c.SystemIniOwnName(), "0");
    c.System = "";
    EXPECT_TRUE(c.IsSystemOf("Talsi"));   // no such name: an empty value
}
