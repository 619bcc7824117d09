#pragma once
// The report templates of the invoice and the day reports: HTML files of
// ours, filled with data and printed as a text document. "[Name]" stands for
// a value; a band "<!--band:lines--> ... <!--/band:lines-->" repeats once per
// row with the row's columns as names. Every value is escaped before it goes
// in and is never read again as template text, so a buyer named SIA 'Abc' or
// <b> prints as typed and cannot change the report.
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct TReportData {
    using Row = std::map<std::string, std::string>;   // code page 1257 values
    Row variables;
    std::map<std::string, std::vector<Row>> bands;
};

// The template is UTF-8 HTML; the result too. A name with no value stays as written.
std::string FillTemplate(std::string_view templateHtml, const TReportData& data);
