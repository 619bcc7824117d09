/*
 * Table-driven checks of packing scaled amounts into BCD bytes, two digits a byte with the least
 * significant pair first, and of reading them back. One table feeds PackBcd, the other feeds
 * TryUnpackBcd together with its throwing counterpart UnpackBcd, and a last test runs both
 * directions in a row. A refusal must leave the destination as it was, so both table tests fill it
 * with a marker first and look for the marker afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuel/model/bcd.h"

using namespace FuelSubsystem;

namespace {

TBaseFinance Amount(int32_t raw, int decimals) {
    TBaseFinance v = TBaseFinance::CreateWithDecimals(decimals);
    v.value = raw;
    return v;
}

struct PackCase {
    const char* name;
    int32_t raw;         // scaled value of the input
    int inDecimals;
    int count;
    // Decimals wanted in the bytes. The amount is brought to this scale before its digits are
    // counted: 12345 at 3 decimals has five digits and is refused in 2 bytes, yet at 2 decimals it
    // becomes 1235 and fits.
    int decimals;
    std::vector<uint8_t> bytes;   // empty: refused
};

const PackCase kPack[] = {
    {"litres_3_bytes", 12345, 3, 3, 3, {0x45, 0x23, 0x01}},
    {"zero", 0, 3, 2, 3, {0x00, 0x00}},
    {"rescaled_from_cents", 1234, 2, 3, 3, {0x40, 0x23, 0x01}},              // 12.34 -> 12340
    {"rounded_half_away", 12345, 3, 2, 2, {0x35, 0x12}},                      // 12.345 -> 12.35
    {"widest_fit", 9999, 0, 2, 0, {0x99, 0x99}},
    {"largest_int", 2147483647, 0, 5, 0, {0x47, 0x36, 0x48, 0x47, 0x21}},
    {"one_digit_too_many", 12345, 3, 2, 3, {}},                              // would drop the 1
    {"negative", -5, 3, 3, 3, {}},
};

class PackBcdTable : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackBcdTable, WritesOrRefuses) {
    const PackCase& c = GetParam();
    // E is not a decimal digit, so a byte left unwritten can't pass for a packed one.
    std::vector<uint8_t> out(c.count, 0xEE);
    if (c.bytes.empty()) {
        EXPECT_THROW(PackBcd(Amount(c.raw, c.inDecimals), out.data(), c.count, c.decimals), EBcdError);
        EXPECT_EQ(out, std::vector<uint8_t>(c.count, 0xEE)) << "a refused value leaves the buffer alone";
        return;
    }
    EXPECT_EQ(PackBcd(Amount(c.raw, c.inDecimals), out.data(), c.count, c.decimals), c.count);
    EXPECT_EQ(out, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Bcd, PackBcdTable, ::testing::ValuesIn(kPack),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnpackCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int decimals;
    // The marker works because no accepted row expects a negative value.
    int32_t raw;   // -1: refused
};

const UnpackCase kUnpack[] = {
    {"litres", {0x45, 0x23, 0x01}, 3, 12345},
    {"zero", {0x00, 0x00, 0x00}, 3, 0},
    {"most_significant_last", {0x01, 0x00, 0x99}, 2, 990001},
    {"high_nibble_A_in_top_byte", {0x45, 0x23, 0xA1}, 3, -1},
    {"high_nibble_F_in_low_byte", {0xF5, 0x23, 0x01}, 3, -1},
    {"low_nibble_B", {0x0B}, 0, -1},
    {"low_nibble_in_middle", {0x00, 0x1C, 0x00}, 3, -1},
    {"all_FF", {0xFF, 0xFF, 0xFF, 0xFF}, 3, -1},
    {"beyond_32_bits", {0x99, 0x99, 0x99, 0x99, 0x99}, 0, -1},
    {"empty", {}, 3, 0},
};

class UnpackBcdTable : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackBcdTable, ReadsOrReports) {
    const UnpackCase& c = GetParam();
    TBaseFinance out = TBaseFinance::CreateWithDecimals(c.decimals);
    // No row expects 777, so it shows whether a refused read touched the value.
    out.value = 777;
    bool ok = TryUnpackBcd(c.bytes.data(), static_cast<int>(c.bytes.size()), c.decimals, out);
    if (c.raw < 0) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(out.value, 777) << "a bad number never reads as some amount";
        EXPECT_THROW(UnpackBcd(c.bytes.data(), static_cast<int>(c.bytes.size()), c.decimals), EBcdError);
        return;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(out.value, c.raw);
    EXPECT_EQ(out.decimals, c.decimals);
    EXPECT_EQ(UnpackBcd(c.bytes.data(), static_cast<int>(c.bytes.size()), c.decimals).value, c.raw);
}

INSTANTIATE_TEST_SUITE_P(Bcd, UnpackBcdTable, ::testing::ValuesIn(kUnpack),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bcd, EveryPackedValueReadsBack) {
    // The values sit on either side of a change in digit count; 99999999 is the widest that 4
    // bytes hold.
    for (int32_t raw : {0, 1, 9, 10, 99, 100, 12345, 999999, 1000000, 99999999}) {
        uint8_t b[4];
        PackBcd(Amount(raw, 3), b, 4, 3);
        EXPECT_EQ(UnpackBcd(b, 4, 3).value, raw);
    }
}

}  // namespace
