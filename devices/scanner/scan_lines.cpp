#include "devices/scanner/scan_lines.h"

void TScanLineAssembler::Feed(std::string_view bytes, const std::function<void(std::string)>& onLine) {
    for (char c : bytes) {
        if (line_.size() >= Capacity) return;
        if (c == '\0') continue;
        if (c == '\r' || c == '\n') {
            if (!line_.empty()) {
                std::string done;
                done.swap(line_);
                onLine(std::move(done));
            }
            continue;
        }
        line_ += c;
    }
}
