#pragma once
// Cuts the byte stream of a serial barcode scanner into lines.
//
// A CR or LF ends a line that holds something and is ignored otherwise (so
// CR LF gives one line). NUL bytes are dropped: the port on the scanner's
// original platform discarded them, and a Linux terminal does not. The line
// holds at most Capacity bytes; once it is full every further byte, a line end
// included, is dropped until the reader gives the line up at a pause.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TScanLineAssembler {
public:
    static constexpr std::size_t Capacity = 100;

    // Takes received bytes in order; onLine gets every line they complete.
    void Feed(std::string_view bytes, const std::function<void(std::string)>& onLine);
    // A pause or a read error: the partial line is dropped.
    void Drop() { line_.clear(); }
    bool Empty() const { return line_.empty(); }
    const std::string& Partial() const { return line_; }

private:
    std::string line_;
};
