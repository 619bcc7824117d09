#pragma once
// Filling the printer templates of the ticket and label printers. The
// templates are in the printer's own language; only the placeholders are
// ours.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Replaces every placeholder "<name>" of a template, working from its end
// towards its start: a name value() knows is replaced by its value, an
// unknown one is dropped, the text between placeholders stays. A '<' in the
// very first character opens no placeholder; a '<' without a later '>' makes
// the rest of the template its name. The template may be of any length.
std::string FillTemplate(std::string_view templ,
                         const std::function<std::optional<std::string>(std::string_view name)>& value);

// A value as it may stand inside a printer command: control bytes (which
// would end the command) are dropped and quotes (which would end its text)
// become '`'.
std::string PrinterText(std::string_view text);

// The scale label's memo as printer commands: one text command a line (the
// memo's lines are parted by the byte 1C), 20 dots below the one before.
std::string ScaleMemoCommands(std::string_view memo);
