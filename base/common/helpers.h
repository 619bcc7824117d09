#pragma once
// Text, date, file and path helpers shared by the whole program. Texts are
// code page 1257; positions in the comments are 1-based.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime/datetime.h"

namespace platform {
class IniFile;
}

using platform::TDateTime;

// Program-wide formats: the C numeric locale (so nothing in the process reads
// or writes a decimal comma), dates "dd.mm.yyyy", times "hh:mm:ss". Called once
// at start-up; the platform's own number texts are locale-free anyway.
void SetFormatSettings();

// Appends the lines of `text` wrapped at `width` (0 = only line breaks split).
void WrapText(std::string_view text, std::vector<std::string>& lines, int width, bool skipEmpty);

// left + blanks + right, so that the length is a multiple of width.
std::string PadToWidth(std::string_view left, std::string_view right, int width);

// n with at least `width` digits, zero-filled; '-' in front of the digits.
std::string ZeroPadNumber(int n, int width);

// Part before the first delimiter; that part and the delimiter leave `text`.
std::string SplitToken(std::string& text, char delimiter);

std::string ReplaceAll(std::string_view source, std::string_view find, std::string_view replace);

// "" for an empty argument, else the catalogue text of `key` with the argument as its one "%s".
std::string FormatText(std::string_view key, std::string_view argument);

// The Latvian letters as the receipt printer's character set has them.
std::string ToAsciiLatvian(std::string_view text);

bool IsValidHHMM(std::string_view text);

// "d.m[.y]": empty gives now; a year below 100 is in 2000-2099, no year the
// current one. On a bad text: the invalid-date notice (beep and prompt) and false,
// `result` untouched.
bool ParseDate(std::string_view text, TDateTime& result);
// Who tells the cashier about a bad date (the controller binds its beep and
// prompt here); nothing is shown while none is bound.
void SetInvalidDateNotice(std::function<void(const std::string& text)> notice);

TDateTime DateFromYYYYMMDD(std::string_view text);    // "" gives 0; raises EConvertError
TDateTime TimeFromHHMMSS(std::string_view text);      // "" gives 0; raises EConvertError
std::string DateText(TDateTime value);                // "-" for day 0

// Two characters per byte, low nibble first: 0x4A gives "A4".
std::string HexEncodeText(std::string_view text);
// Raises "InvalidHexData" on an odd length or a character that is no hex digit.
std::string HexDecodeText(std::string_view text);

// Calls callback(name, value) for each key of the section with a non-empty
// value, first occurrences only. A callback that raises skips its line. False
// when any callback returned false.
bool ReadSectionPairs(const platform::IniFile& ini, std::string_view section,
                      const std::function<bool(const std::string& name, const std::string& value)>& callback);

// Calls callback(file name without folder, list) for each file matching
// "folder/mask" until it returns false.
void ForEachFile(std::string_view maskWithFolder,
                 const std::function<bool(const std::string& name, std::vector<std::string>& list)>& callback,
                 std::vector<std::string>& list);

std::string PathJoin(std::string_view folder, std::string_view name);
std::string UrlJoin(std::string_view folder, std::string_view name);

// A configured file name resolved against the start folder: '\' becomes '/',
// an absolute name stays, and the file is found without regard to case.
std::string ResolveProgramPath(std::string_view startFolder, std::string_view name);
