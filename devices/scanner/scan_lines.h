#pragma once
// Cuts the byte stream of a serial barcode scanner into lines.
//
// A CR or LF ends a line that holds something and is ignored otherwise (so
// CR LF gives one line). NUL bytes are dropped: the port on the scanner's
// original platform discarded them, and a Linux terminal does not. The line
// holds at most Capacity bytes; the bytes of a longer one are dropped up to
// its end, which still ends it: the cut line is given on (no code of the
// goods has that form, so it is not found), onCut is told, and the next line
// is read as any other.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TScanLineAssembler {
public:
    static constexpr std::size_t Capacity = 100;

    // Takes received bytes in order; onLine gets every line they complete.
    void Feed(std::string_view bytes, const std::function<void(std::string)>& onLine,
              const std::function<void(const std::string&)>& onCut = nullptr);
    // A pause or a read error: the partial line is dropped.
    void Drop() {
        line_.clear();
        cut_ = false;
    }
    bool Empty() const { return line_.empty(); }
    const std::string& Partial() const { return line_; }

private:
    std::string line_;
    bool cut_ = false;   // bytes of the line were dropped
};
