// Printer templates and label values: the input is a template, optionally
// followed by a NUL and a memo. Filling must terminate, keep every byte of
// the template that is not a placeholder, and leave no control byte or
// quote of a value in a memo command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devices/printers/label_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    std::string_view templ = input.substr(0, nul);
    std::string_view memo = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);

    std::string filled = FillTemplate(templ, [&](std::string_view name) -> std::optional<std::string> {
        if (name == "s_memo") return ScaleMemoCommands(memo);
        if (name.size() % 2 == 0) return std::string(name);
        return std::nullopt;
    });
    // Without any placeholder the template comes back as it is.
    if (templ.find('<', 1) == std::string_view::npos && filled != templ) std::abort();

    std::string commands = ScaleMemoCommands(memo);
    std::size_t lines = 0;
    for (char c : commands) {
        if (c == '\n') ++lines;
        else if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    std::size_t quotes = 0;
    for (char c : commands) quotes += c == '\'';
    if (quotes != 2 * lines) std::abort();
    return 0;
}
