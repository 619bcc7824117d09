/*
 * Turns a typed time of day into a TDateTime: the trimmed text is cut at its colons, each part is
 * checked as bare digits, and TryEncodeTime has the last word.
 */
#include "controller/config/clock_time.h"

#include <string>

#include "platform/text/text.h"

bool ParseClockTime(std::string_view textIn, platform::TDateTime& time) {
    const std::string text = platform::Trim(textIn);
    int fields[3] = {0, 0, 0};
    int count = 0;
    size_t pos = 0;
    while (true) {
        if (count == 3) return false;  // a fourth field
        const size_t colon = text.find(':', pos);
        const std::string part = text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        // Hours take one or two digits, minutes and seconds two.
        const size_t minDigits = count == 0 ? 1 : 2;
        if (part.size() < minDigits || part.size() > 2 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        fields[count++] = std::stoi(part);
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    // Seconds left out stay 0, so "8:30" encodes 8, 30, 0; a lone "8" fails here.
    return count >= 2 && platform::TryEncodeTime(fields[0], fields[1], fields[2], 0, time);
}
