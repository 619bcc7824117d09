/*
 * Gathers bytes in line_ across calls until a CR or LF, so a scan split over several reads still
 * comes out whole.
 */
#include "devices/scanner/scan_lines.h"

void TScanLineAssembler::Feed(std::string_view bytes, const std::function<void(std::string)>& onLine,
                              const std::function<void(const std::string&)>& onCut) {
    for (char c : bytes) {
        if (c == '\0') continue;
        if (c == '\r' || c == '\n') {
            if (!line_.empty()) {
                std::string done;
                // Emptied before onLine runs, so the next line starts clean even if that callback
                // throws.
                done.swap(line_);
                if (cut_ && onCut) onCut(done);
                cut_ = false;
                onLine(std::move(done));
            }
            continue;
        }
        if (line_.size() >= Capacity) {
            cut_ = true;
            continue;
        }
        line_ += c;
    }
}
