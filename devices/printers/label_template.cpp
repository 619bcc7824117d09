/*
 * Builds the text sent to the printers: templates with their placeholders filled in, and memo
 * lines turned into positioned text commands. FillTemplate inserts values exactly as value()
 * returns them, so free text has to go through PrinterText first.
 */
#include "devices/printers/label_template.h"

#include <vector>

std::string FillTemplate(std::string_view templ,
                         const std::function<std::optional<std::string>(std::string_view name)>& value) {
    // Pieces are collected back to front and joined once at the end.
    std::vector<std::string> pieces;
    std::string_view buffer = templ;
    while (!buffer.empty()) {
        // For "A<x>B<y>C" the pieces are "C", the value of y, "B", the value of x and "A", joined
        // in reverse. Inserted values are not searched again, so a '<' inside one opens no
        // placeholder.
        std::size_t open = buffer.rfind('<');
        if (open == std::string_view::npos || open == 0) {
            pieces.emplace_back(buffer);
            break;
        }
        std::string_view rest = buffer.substr(open + 1);
        std::size_t close = rest.find('>');
        std::string_view name = rest.substr(0, close);
        std::string_view tail = close == std::string_view::npos ? std::string_view{} : rest.substr(close + 1);
        pieces.emplace_back(tail);
        if (auto v = value(name)) pieces.push_back(std::move(*v));
        buffer = buffer.substr(0, open);
    }
    std::string out;
    std::size_t size = 0;
    for (const auto& p : pieces) size += p.size();
    out.reserve(size);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out += *it;
    return out;
}

std::string PrinterText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) continue;
        out += (c == '\'' || c == '"') ? '`' : c;
    }
    return out;
}

std::string ScaleMemoCommands(std::string_view memo) {
    std::string out;
    if (memo.empty()) return out;
    int i = 0;
    for (;;) {
        std::size_t end = memo.find('\x1C');
        // The first line stands at 125, the second at 145. A memo that ends with the separator
        // yields one more command with an empty text.
        out += "T10," + std::to_string(125 + 20 * i) + ",0,1,1,0,0,N,N,'" + PrinterText(memo.substr(0, end)) + "'\n";
        if (end == std::string_view::npos) break;
        memo.remove_prefix(end + 1);
        ++i;
    }
    return out;
}
