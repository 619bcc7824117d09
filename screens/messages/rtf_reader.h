#pragma once
// A reader for the rich-text message files the back office sends: text,
// paragraphs and line breaks, bold, italic, underline, font sizes, \'hh bytes
// in code page 1257 and \uN characters. Everything else (fonts, colours,
// pictures, objects) is passed over.
//
// The files come from outside: nesting depth and size are bounded, and a
// file the reader cannot take raises with a clear text instead of crashing.
#include <string>
#include <string_view>
#include <vector>

struct TRtfRun {
    std::string text;   // UTF-8
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;   // font size in half points (12 pt)
};

struct TRtfDocument {
    // Paragraphs of runs; a line break inside a paragraph is a '\n' in a run.
    std::vector<std::vector<TRtfRun>> paragraphs;
    std::string PlainText() const;   // paragraphs joined with '\n'
};

constexpr size_t kRtfMaxSize = 8u << 20;
constexpr int kRtfMaxDepth = 100;

// Raises platform::Exception for a file that is not rich text, is larger than
// kRtfMaxSize or nests deeper than kRtfMaxDepth.
TRtfDocument ReadRtf(std::string_view data);

// The document as HTML for a text box; every text escaped.
std::string RtfToHtml(const TRtfDocument& document);
