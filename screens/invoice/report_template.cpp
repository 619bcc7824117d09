/*
 * Fills an HTML template with report data in one pass from left to right. FillTemplate cuts the
 * text at the band markers, and Substitute replaces the bracketed names in the pieces between
 * bands and in the band body, once per row. Values pass through EscapeHtml, which also turns them
 * from code page 1257 into UTF-8.
 */
#include "screens/invoice/report_template.h"

#include "platform/text/text.h"

namespace {

std::string EscapeHtml(const std::string& cp1257) {
    const std::string utf8 = platform::Cp1257ToUtf8(cp1257);
    std::string out;
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte letter are all 0x80 or above
    // and match none of these cases.
    for (char c : utf8) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '[': out += "&#91;"; break;
            default: out += c;
        }
    }
    return out;
}

// One pass over the text: each "[Name]" found is replaced from the row, then
// the variables; the values are written out and never scanned again.
std::string Substitute(std::string_view text, const TReportData::Row* row, const TReportData::Row& variables) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('[', i);
        if (open == std::string_view::npos) break;
        const size_t close = text.find(']', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(i, open - i));
        const std::string name(text.substr(open + 1, close - open - 1));
        const std::string* value = nullptr;
        if (row) {
            auto it = row->find(name);
            if (it != row->end()) value = &it->second;
        }
        // A row's column hides a variable of the same name.
        if (!value) {
            auto it = variables.find(name);
            if (it != variables.end()) value = &it->second;
        }
        if (value)
            out += EscapeHtml(*value);
        else
            out.append(text.substr(open, close - open + 1));
        i = close + 1;
    }
    // Also takes the rest after a "[" that has no "]", unchanged.
    out.append(text.substr(i));
    return out;
}

}  // namespace

std::string FillTemplate(std::string_view tpl, const TReportData& data) {
    std::string out;
    size_t i = 0;
    const std::string_view openTag = "<!--band:";
    while (i < tpl.size()) {
        const size_t start = tpl.find(openTag, i);
        if (start == std::string_view::npos) break;
        const size_t nameEnd = tpl.find("-->", start);
        if (nameEnd == std::string_view::npos) break;
        const std::string name(tpl.substr(start + openTag.size(), nameEnd - start - openTag.size()));
        const std::string closeTag = "<!--/band:" + name + "-->";
        const size_t end = tpl.find(closeTag, nameEnd);
        // A band without its closing marker ends the search; the text from there on is filled as
        // plain text, with variables only.
        if (end == std::string_view::npos) break;
        out += Substitute(tpl.substr(i, start - i), nullptr, data.variables);
        const std::string_view body = tpl.substr(nameEnd + 3, end - nameEnd - 3);
        // A band with no entry in the data vanishes like one with zero rows, markers included.
        auto rows = data.bands.find(name);
        if (rows != data.bands.end())
            for (const TReportData::Row& row : rows->second) out += Substitute(body, &row, data.variables);
        i = end + closeTag.size();
    }
    out += Substitute(tpl.substr(i), nullptr, data.variables);
    return out;
}
