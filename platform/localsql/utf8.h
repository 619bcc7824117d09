#pragma once
// Code page 1257 <-> UTF-8 for the values that cross into SQLite: one table
// look-up per byte, since every text column of a scanned row passes here.
#include <string>
#include <string_view>

namespace platform::localsql {

void AppendUtf8(std::string& out, std::string_view cp1257);
std::string ToUtf8(std::string_view cp1257);
std::string FromUtf8(std::string_view utf8);   // a character 1257 lacks becomes '?'
// Upper case of UTF-8 text for the letters of code page 1257 (ASCII and the
// Baltic letters); other characters pass unchanged.
std::string UpperUtf8(std::string_view utf8);

// The same two into a buffer the caller holds, for the values of every row
// of a scan: `out` has room for 3 bytes per input byte (Utf8Into) or as many
// bytes as the input has (UpperUtf8Into: a letter's upper case is never
// longer); the length written is answered.
// `zero` (when given) tells whether the text holds a zero byte.
size_t Utf8Into(char* out, std::string_view cp1257, bool* zero = nullptr);
size_t UpperUtf8Into(char* out, std::string_view utf8);

}  // namespace platform::localsql
