// The demo start folder as the demo data generator makes it: every goods on
// a PLU key reachable from the top page, no key for goods that do not exist,
// and the goods the demo sale scans at the price it checks on paper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/dbf/dbf.h"
#include "platform/ini/ini.h"
#include "tests/support/temp_folder.h"

namespace {

std::string Field(const std::string& value, int n) {
    size_t start = 0;
    for (int i = 0; i < n; ++i) start = value.find(',', start) + 1;
    const size_t end = value.find(',', start);
    return value.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(DemoStartFolder, EveryGoodsHasAKeyAndEveryKeyAGoods) {
    tillant::testing::TempFolder dir;
    const std::string command = std::string(TILLANT_BIN_DIR) + "/tillant-demo-data '" + dir.path() + "' '" +
                                TILLANT_SOURCE_DIR + "/demo/rules.xml' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Journal")) << "the program does not make its journal folder";

    std::map<std::string, double> prices;
    platform::dbf::Table code;
    code.SetDatabaseName(dir / "Data");
    code.SetTableName("Code.dbf");
    code.Open();
    for (code.First(); !code.Eof(); code.Next())
        prices[code.Get("code").AsString()] = code.Get("price_sale").AsFloat();
    ASSERT_EQ(prices.size(), 320u);

    // Every page reachable from the top, as the keyboard follows its links.
    platform::IniFile plu(dir / "Plu.ini");
    std::set<std::string> onKeys, seen = {"$Top"};
    std::deque<std::string> pages = {"$Top"};
    const int keysPerPage = plu.ReadInteger("Plu", "X", 0) * plu.ReadInteger("Plu", "Y", 0);
    while (!pages.empty()) {
        const std::string page = pages.front();
        pages.pop_front();
        const auto keys = plu.ReadSectionValues(page);
        // The last two keys of a page below the top are the program's own.
        EXPECT_LE(static_cast<int>(keys.size()), page == "$Top" ? keysPerPage : keysPerPage - 2) << page;
        for (const auto& [n, value] : keys) {
            const std::string link = Field(value, 0), goods = Field(value, 1);
            if (!link.empty()) {
                EXPECT_TRUE(plu.SectionExists(link)) << page << " " << n << "=" << value;
                if (seen.insert(link).second) pages.push_back(link);
            } else {
                EXPECT_TRUE(prices.count(goods)) << "a key for goods that do not exist: " << page << " " << n;
                onKeys.insert(goods);
            }
        }
    }
    for (const auto& [goods, price] : prices) EXPECT_TRUE(onKeys.count(goods)) << "goods without a key: " << goods;

    // scripts/run --demo-sale scans this barcode and expects 3 x 1.29 on paper.
    platform::dbf::Table barcode;
    barcode.SetDatabaseName(dir / "Data");
    barcode.SetTableName("Barcode.dbf");
    barcode.Open();
    ASSERT_TRUE(barcode.Locate("barcode", platform::Variant("4750000000017")));
    EXPECT_EQ(barcode.Get("code").AsString(), "1001");
    EXPECT_NEAR(prices["1001"], 1.29, 1e-9);
}

}  // namespace
