#pragma once
// Program text is 8-bit code page 1257 held in std::string, as the files,
// tables and devices hold it. UTF-8 is used only at the GUI and XML borders.
#include <string>
#include <string_view>

namespace platform {

// Code page 1257 to UTF-8. Every byte has a meaning in 1257 except a few
// unassigned ones, which become U+FFFD.
std::string Cp1257ToUtf8(std::string_view text);

// UTF-8 to code page 1257. A character that 1257 cannot hold becomes '?'.
std::string Utf8ToCp1257(std::string_view text);

// Letters of code page 1257 folded to upper or lower case (ASCII and the
// Baltic letters); other bytes pass unchanged.
char UpperCp1257(char c);
char LowerCp1257(char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);   // equal without regard to case

std::string Trim(std::string_view text);        // blanks and control characters off both ends
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);

}  // namespace platform
