#pragma once
// The fiscal identity record held by the settings object: the texts and line
// lists that the fiscal device prints around its documents.
#include <string>
#include <vector>

struct TFiscalData {
    std::string PrefixText;                  // sent before every document header
    std::string IdentityCode;                // [Identity] Identity
    std::vector<std::string> FiscalFooter;   // receipt foot lines ([CheckFoot])
    std::vector<std::string> NonFiscalFooter;
    std::vector<std::string> HeaderLines;    // [CheckHead] lines, then ESC "i"
};
