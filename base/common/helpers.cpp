#include "base/common/helpers.h"

#include <clocale>
#include <mutex>

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

void SetFormatSettings() { std::setlocale(LC_NUMERIC, "C"); }

void WrapText(std::string_view textIn, std::vector<std::string>& lines, int width, bool skipEmpty) {
    std::string rest(textIn);
    while (!rest.empty()) {
        const int L = static_cast<int>(rest.size());
        size_t nl = rest.find('\n');
        const int p = nl == std::string::npos ? 0 : static_cast<int>(nl) + 1;  // 1-based, 0 = none
        std::string line;
        if (p == 0 || (width != 0 && p > width + 1)) {
            int c = width == 0 ? L + 1 : width + 1;
            if (L >= c && rest[c - 1] != ' ') {
                for (int j = c - 1; j > 1; --j)
                    if (rest[j - 1] == ' ') {
                        c = j;
                        break;
                    }
            }
            line = rest.substr(0, c - 1);
            rest = c - 1 < L ? rest.substr(c - 1) : std::string();
        } else if (p > 1 && rest[p - 2] == '\r') {
            line = rest.substr(0, p - 2);
            rest = rest.substr(p);
        } else if (p < L && rest[p] == '\r') {
            line = rest.substr(0, p - 1);
            rest = rest.substr(p + 1);
        } else {
            line = rest.substr(0, p - 1);
            rest = rest.substr(p);
        }
        if (!(skipEmpty && platform::TrimRight(line).empty())) lines.push_back(line);
    }
}

std::string PadToWidth(std::string_view left, std::string_view right, int width) {
    if (width <= 0) return std::string(left) + std::string(right);
    const int n = static_cast<int>((left.size() + right.size()) % width);
    if (n == 0) return std::string(left) + std::string(right);
    return std::string(left) + std::string(width - n, ' ') + std::string(right);
}

std::string ZeroPadNumber(int n, int width) { return platform::FormatV("%*.*d", width, width, n); }

std::string SplitToken(std::string& text, char delimiter) {
    size_t p = text.find(delimiter);
    if (p == std::string::npos) {
        std::string all = std::move(text);
        text.clear();
        return all;
    }
    std::string head = text.substr(0, p);
    text.erase(0, p + 1);
    return head;
}

std::string ReplaceAll(std::string_view source, std::string_view find, std::string_view replace) {
    if (find.empty()) return std::string(source);
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t hit = source.find(find, pos);
        if (hit == std::string_view::npos) break;
        out.append(source.substr(pos, hit - pos));
        out.append(replace);
        pos = hit + find.size();
    }
    out.append(source.substr(pos));
    return out;
}

std::string FormatText(std::string_view key, std::string_view argument) {
    if (argument.empty()) return "";
    return platform::FormatV(MessageText(key), std::string(argument));
}

std::string ToAsciiLatvian(std::string_view text) {
    static const unsigned char table[][2] = {
        {0xE7, 0xF1}, {0xC7, 0xF0}, {0xFB, 0xDD}, {0xDB, 0xDE}, {0xEE, 0xD8}, {0xCE, 0xD7},
        {0xE2, 0xC6}, {0xC2, 0xB5}, {0xF0, 0xFD}, {0xD0, 0xD0}, {0xEC, 0xD6}, {0xCC, 0xF2},
        {0xED, 0xF3}, {0xCD, 0xF4}, {0xEF, 0xF5}, {0xCF, 0xF6}, {0xFE, 0xF7}, {0xDE, 0xF8},
        {0xE8, 0xD2}, {0xC8, 0xD3}, {0xF2, 0xB7}, {0xD2, 0xFC},
    };
    std::string out(text);
    // From the last character back, each replaced once: a replacement byte
    // that is itself a Latvian letter is never replaced again.
    for (size_t i = out.size(); i-- > 0;) {
        auto c = static_cast<unsigned char>(out[i]);
        for (const auto& row : table)
            if (row[0] == c) {
                out[i] = static_cast<char>(row[1]);
                break;
            }
    }
    return out;
}

bool IsValidHHMM(std::string_view text) {
    if (text.size() <= 3) return false;
    int32_t h, m;
    if (!platform::TryStrToInt(text.substr(0, 2), h)) h = -1;
    if (!platform::TryStrToInt(text.substr(2, 2), m)) m = -1;
    return h >= 0 && h <= 23 && m >= 0 && m <= 59;
}

namespace {
std::mutex g_noticeLock;
std::function<void(const std::string&)> g_invalidDateNotice;
}  // namespace

void SetInvalidDateNotice(std::function<void(const std::string& text)> notice) {
    std::lock_guard<std::mutex> g(g_noticeLock);
    g_invalidDateNotice = std::move(notice);
}

bool ParseDate(std::string_view textIn, TDateTime& result) {
    if (textIn.empty()) {
        result = platform::Now();
        return true;
    }
    try {
        std::string text(textIn);
        const int day = platform::StrToInt(SplitToken(text, '.'));
        const int month = platform::StrToInt(SplitToken(text, '.'));
        int year;
        if (text.empty()) year = platform::DecodeDate(platform::Now()).year;
        else {
            year = platform::StrToInt(text);
            if (year < 100) year += 2000;
        }
        result = platform::EncodeDate(year, month, day);
        return true;
    } catch (const std::exception&) {
        std::function<void(const std::string&)> notice;
        {
            std::lock_guard<std::mutex> g(g_noticeLock);
            notice = g_invalidDateNotice;
        }
        if (notice) notice(MessageText("InvalidDate"));
        return false;
    }
}

TDateTime DateFromYYYYMMDD(std::string_view text) {
    if (text.empty()) return 0;
    auto part = [&](size_t pos, size_t len) { return platform::StrToInt(text.substr(std::min(pos, text.size()), len)); };
    return platform::EncodeDate(part(0, 4), part(4, 2), part(6, 2));
}

TDateTime TimeFromHHMMSS(std::string_view text) {
    if (text.empty()) return 0;
    auto part = [&](size_t pos, size_t len) { return platform::StrToInt(text.substr(std::min(pos, text.size()), len)); };
    return platform::EncodeTime(part(0, 2), part(3, 2), part(6, 2), 0);
}

std::string DateText(TDateTime value) {
    if (static_cast<long long>(value) == 0) return "-";
    return platform::DateToStr(value);
}

std::string HexEncodeText(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        out += digits[c & 0x0F];
        out += digits[c >> 4];
    }
    return out;
}

std::string HexDecodeText(std::string_view text) {
    if (text.size() % 2 != 0) throw platform::Exception(MessageText("InvalidHexData"));
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw platform::Exception(MessageText("InvalidHexData"));
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) out += static_cast<char>(digit(text[i]) + 16 * digit(text[i + 1]));
    return out;
}

bool ReadSectionPairs(const platform::IniFile& ini, std::string_view section,
                      const std::function<bool(const std::string&, const std::string&)>& callback) {
    bool all = true;
    for (const auto& [name, value] : ini.ReadSectionValues(section)) {
        if (value.empty()) continue;
        // The pair travels as "name=value": a name holding '=' splits there.
        std::string pair = name + "=" + value;
        size_t eq = pair.find('=');
        try {
            if (!callback(pair.substr(0, eq), pair.substr(eq + 1))) all = false;
        } catch (const std::exception&) {
            // One bad line is skipped; the rest of the section still counts.
        }
    }
    return all;
}

void ForEachFile(std::string_view maskWithFolder,
                 const std::function<bool(const std::string&, std::vector<std::string>&)>& callback,
                 std::vector<std::string>& list) {
    std::string m = platform::ToNativePath(maskWithFolder);
    std::string folder = platform::ExtractFileDir(m);
    std::string mask = platform::ExtractFileName(m);
    platform::ForEachFileName(folder.empty() ? "." : platform::ResolveCase(folder), mask,
                              [&](const std::string& name) { return callback(name, list); });
}

std::string PathJoin(std::string_view folder, std::string_view name) { return platform::JoinPath(folder, name); }

std::string UrlJoin(std::string_view folder, std::string_view name) {
    std::string r(folder);
    if (!r.empty() && r.back() != '/') r += '/';
    return r + std::string(name);
}

std::string ResolveProgramPath(std::string_view startFolder, std::string_view nameIn) {
    std::string name = platform::ToNativePath(nameIn);
    if (platform::IsAbsolutePath(name)) {
        // "C:..." has no meaning here; it is kept as written.
        return name[0] == '/' ? platform::ResolveCase(name) : name;
    }
    return platform::ResolveCase(platform::JoinPath(startFolder, name));
}
