// The receipt head lines an automat is loaded with, read from a settings
// file from outside ([Fiscal] CHECKHEAD keys, "attribute|text"): every line
// keeps its text whole, and the block holds each line as 0x10, the
// automat's attribute byte, a blank, the text and CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "screens/fuel/forms/frame_fuel_automat.h"
#include "fuzz/scratch.h"

namespace {

const fuzz::Scratch scratch;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch.Write("Tapdesk.ini", data, size);
    const std::vector<TAutomatHeadLine> lines = ReadHeadLines(path, "ID");
    if (lines.empty() || lines.back().text != "Sist.ident.kods:ID") std::abort();
    const std::vector<std::uint8_t> block = BuildHeadBlock(lines);
    std::size_t at = 0;
    for (const TAutomatHeadLine& line : lines) {
        if (at + 5 + line.text.size() > block.size()) std::abort();
        if (block[at] != 0x10 || block[at + 1] != HeadAttributeToAutomat(line.attribute) || block[at + 2] != ' ')
            std::abort();
        if (std::string(block.begin() + static_cast<std::ptrdiff_t>(at + 3),
                        block.begin() + static_cast<std::ptrdiff_t>(at + 3 + line.text.size())) != line.text)
            std::abort();
        at += 3 + line.text.size();
        if (block[at] != '\r' || block[at + 1] != '\n') std::abort();
        at += 2;
    }
    if (at != block.size()) std::abort();
    return 0;
}
