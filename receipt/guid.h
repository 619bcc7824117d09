#pragma once
// Identifiers of receipts and lines (CheckGuid, ItemGuid).
#include <string>

// A new system GUID as 32 upper-case hexadecimal characters, in the GUID's
// text order, without braces or dashes.
std::string NewGuidText();
