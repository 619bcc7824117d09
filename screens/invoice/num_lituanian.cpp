/*
 * Spells an amount of money in Lithuanian words, in code page 1257. NumLituanian rounds the amount
 * to cents, cuts the whole part into groups of three digits from the right and puts the words of
 * each group in front of those already found. GroupWords spells one group and picks the form of
 * thousand, million or milliard that its last two digits call for. The cents stay in figures.
 */
#include "screens/invoice/num_lituanian.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/text/text.h"

namespace {

// Code page 1257: š 0xF0, ū 0xFB, č 0xE8, ų 0xF8.
const char* const kUnits[] = {"", "vienas", "du", "trys", "keturi", "penki", "\xF0" "e\xF0" "i", "septyni",
                              "a\xF0" "tuoni", "devyni"};
const char* const kTeens[] = {"de\xF0" "imt", "vienuolika", "dvylika", "trylika", "keturiolika", "penkiolika",
                              "\xF0" "e\xF0" "iolika", "septyniolika", "a\xF0" "tuoniolika", "devyniolika"};
// The literals are split after a hex escape because a following letter such as "e" would be read
// as another hex digit. The first two entries are placeholders: tens of 0 add no word and tens of
// 1 use kTeens.
const char* const kTens[] = {"", "", "dvide\xF0" "imt", "trisde\xF0" "imt", "keturiasde\xF0" "imt",
                             "penkiasde\xF0" "imt", "\xF0" "e\xF0" "iasde\xF0" "imt", "septyniasde\xF0" "imt",
                             "a\xF0" "tuoniasde\xF0" "imt", "devyniasde\xF0" "imt"};

struct Scale {
    const char* one;       // "vienas tūkstantis"
    const char* several;   // "tūkstančiai" after 2..9
    const char* genitive;  // "tūkstančių" after 0 and 10..19
};
const Scale kScales[] = {
    {nullptr, nullptr, nullptr},
    {"vienas t\xFB" "kstantis", "t\xFB" "kstan\xE8" "iai", "t\xFB" "kstan\xE8" "i\xF8"},
    {"vienas milionas", "milionai", "milion\xF8"},
    {"vienas miliardas", "miliardai", "miliard\xF8"},
};

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        if (w.empty()) continue;
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// A group of 0 gives an empty string at any scale, so 1000000 has no word for its empty thousands.
std::string GroupWords(int group, int scale) {
    const int hundreds = group / 100, tens = group / 10 % 10, last = group % 10;
    std::vector<std::string> words;
    if (hundreds != 0) words.push_back(hundreds == 1 ? "vienas \xF0" "imtas" : std::string(kUnits[hundreds]) + " \xF0" "imtai");
    if (tens == 1) {
        words.push_back(kTeens[last]);
        if (scale > 0) words.push_back(kScales[scale].genitive);
        return Join(words);
    }
    if (tens >= 2) words.push_back(kTens[tens]);
    if (scale == 0) {
        words.push_back(kUnits[last]);
    } else if (group != 0) {
        // 21 thousand ends in "vienas tūkstantis", 22 in "du tūkstančiai" and 20 in "tūkstančių".
        // The word for one already holds "vienas", so the unit is not added separately.
        if (last == 1)
            words.push_back(kScales[scale].one);
        else if (last >= 2)
            words.push_back(std::string(kUnits[last]) + " " + kScales[scale].several);
        else
            words.push_back(kScales[scale].genitive);
    }
    return Join(words);
}

}  // namespace

std::string NumLituanian(double amount, std::string_view unit) {
    // The cents come from the amount itself, not from a binary remainder:
    // 12.05 is 1205 cents.
    const long long cents = std::llround(std::fabs(amount) * 100.0);
    const long long whole = cents / 100;
    const int rest = static_cast<int>(cents % 100);
    std::string words;
    // Below one unit the cents are written even when they are 0; further down a zero is left out.
    if (whole == 0) {
        words = "Nulis " + std::string(unit) + ", " + std::to_string(rest);
        return words;
    }
    long long n = whole;
    for (int scale = 0; n > 0 && scale < 4; ++scale, n /= 1000) {
        const std::string group = GroupWords(static_cast<int>(n % 1000), scale);
        if (!group.empty()) words = words.empty() ? group : group + " " + words;
    }
    words = platform::Trim(words) + " " + std::string(unit);
    if (rest != 0) words += ", " + std::to_string(rest);
    // One byte is one letter in this code page, so changing the first byte is enough even for
    // "šeši".
    if (!words.empty()) words[0] = platform::UpperCp1257(words[0]);
    return words;
}
