/*
 * Reads a rich-text message into paragraphs of formatted runs and writes them out again as HTML or
 * plain text. Reader walks the bytes once: braces push and pop a State, a backslash goes to
 * ControlWord, and other characters go through Char to Text, which adds them to the last
 * paragraph. The State on top of the stack decides the formatting and whether text is kept at all.
 * Text is UTF-8 from Text onwards, and RtfToHtml escapes it on the way out.
 */
#include "screens/messages/rtf_reader.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/exception.h"
#include "platform/text/text.h"

namespace {

// The settings of one brace group. An opening brace copies the outer state and the closing brace
// drops the copy, so a change inside a group ends with it. Sizes are in half points: 24 is 12 pt.
struct State {
    bool bold = false, italic = false, underline = false;
    int halfPoints = 24;
    bool skip = false;   // inside a destination that is not text
    int uc = 1;          // fallback characters after \uN
};

// Takes codes up to 0xFFFF, so three bytes are enough. 0x161 (š) becomes C5 A1.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code >= 0xD800 && code <= 0xDFFF) {
        out += "\xEF\xBF\xBD";   // a lone surrogate half cannot stand alone
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Groups whose content is data or page furniture, not message text. Their font names or picture
// digits would otherwise show up in the message.
bool IsSkippedDestination(const std::string& word) {
    static const char* const kSkipped[] = {"fonttbl", "colortbl", "stylesheet", "info",   "pict",   "object",
                                           "header",  "footer",   "headerl",    "headerr", "footerl", "footerr",
                                           "listtable", "listoverridetable", "themedata", "datastore", "xmlnstbl",
                                           "generator", "latentstyles", "rsidtbl", "filetbl", "revtbl"};
    for (const char* s : kSkipped)
        if (word == s) return true;
    return false;
}

// Good for one Read() call. It holds a view, so the data must outlive it.
class Reader {
public:
    explicit Reader(std::string_view data) : d_(data) {}

    TRtfDocument Read() {
        if (d_.size() > kRtfMaxSize) throw platform::Exception("The message file is too large");
        size_t start = 0;
        while (start < d_.size() && std::strchr(" \r\n\t", d_[start])) ++start;
        if (d_.substr(start, 5) != "{\\rtf") throw platform::Exception("The message file is not rich text");
        doc_.paragraphs.emplace_back();
        // The base state lies under the outermost group and is never popped, so S() stays valid
        // even with surplus closing braces.
        stack_.push_back(State());
        for (i_ = start; i_ < d_.size();) {
            const char c = d_[i_];
            if (c == '{') {
                // The base state counts in the stack size, so exactly kRtfMaxDepth groups may be
                // open at once.
                if (static_cast<int>(stack_.size()) > kRtfMaxDepth)
                    throw platform::Exception("The message file nests too deeply");
                stack_.push_back(stack_.back());
                ++i_;
                // "{\*\word" is an optional destination: passed over.
                if (d_.substr(i_, 2) == "\\*") stack_.back().skip = true;
            } else if (c == '}') {
                if (stack_.size() > 1) stack_.pop_back();
                ++i_;
            } else if (c == '\\') {
                ControlWord();
            } else if (c == '\r' || c == '\n') {
                // Line ends in the file are mere layout; breaks in the text come from control
                // words.
                ++i_;
            } else {
                Char(static_cast<unsigned char>(c));
                ++i_;
            }
        }
        // A closing \par opens a paragraph that gets no text. Such empty ones are taken off the
        // end, but one paragraph always remains.
        while (!doc_.paragraphs.empty() && doc_.paragraphs.back().empty() && doc_.paragraphs.size() > 1)
            doc_.paragraphs.pop_back();
        return doc_;
    }

private:
    State& S() { return stack_.back(); }

    void Text(const std::string& utf8) {
        if (S().skip || utf8.empty()) return;
        std::vector<TRtfRun>& p = doc_.paragraphs.back();
        const State& s = S();
        // A new run starts only when the formatting differs from the last run: "a {\b b} c" gives
        // three runs, while plain text arriving letter by letter stays in one.
        if (p.empty() || p.back().bold != s.bold || p.back().italic != s.italic || p.back().underline != s.underline ||
            p.back().halfPoints != s.halfPoints) {
            TRtfRun r;
            r.bold = s.bold;
            r.italic = s.italic;
            r.underline = s.underline;
            r.halfPoints = s.halfPoints;
            p.push_back(r);
        }
        p.back().text += utf8;
    }

    void Char(unsigned char c) {
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        if (c < 0x20) return;
        Text(platform::Cp1257ToUtf8(std::string(1, static_cast<char>(c))));
    }

    // Called with i_ on the backslash; leaves it after the word, its number and one delimiting
    // blank.
    void ControlWord() {
        ++i_;   // the backslash
        if (i_ >= d_.size()) return;
        const char c = d_[i_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++i_;
            if (c == '\'') {
                // \'hh: one byte in the document's code page.
                if (i_ + 2 <= d_.size() && std::isxdigit(static_cast<unsigned char>(d_[i_])) &&
                    std::isxdigit(static_cast<unsigned char>(d_[i_ + 1]))) {
                    const unsigned char b = static_cast<unsigned char>(std::strtol(std::string(d_.substr(i_, 2)).c_str(), nullptr, 16));
                    i_ += 2;
                    Char(b);
                }
                return;
            }
            if (c == '\\' || c == '{' || c == '}') {
                Char(static_cast<unsigned char>(c));
                return;
            }
            if (c == '~') Text("\xC2\xA0");
            // A backslash right before a line end means the same as \par.
            if (c == '\r' || c == '\n') Paragraph();
            return;
        }
        std::string word;
        while (i_ < d_.size() && std::isalpha(static_cast<unsigned char>(d_[i_])) && word.size() < 32) word += d_[i_++];
        bool hasNumber = false;
        long number = 0;
        bool negative = false;
        if (i_ < d_.size() && d_[i_] == '-') {
            negative = true;
            ++i_;
        }
        int digits = 0;
        while (i_ < d_.size() && std::isdigit(static_cast<unsigned char>(d_[i_]))) {
            if (digits < 10) number = number * 10 + (d_[i_] - '0');
            ++digits;
            ++i_;
            hasNumber = true;
        }
        if (negative) number = -number;
        if (i_ < d_.size() && d_[i_] == ' ') ++i_;   // the delimiting blank belongs to the word

        // Handled before anything looks at the skip flag, because raw bytes may contain braces
        // that would upset the group stack even in a skipped group.
        if (word == "bin") {
            // Binary data: passed over, never beyond the end of the file.
            const size_t n = hasNumber && number > 0 ? static_cast<size_t>(number) : 0;
            // Compared with what is left rather than added first, so a huge count cannot overflow
            // i_.
            i_ = n > d_.size() - i_ ? d_.size() : i_ + n;
            return;
        }
        if (IsSkippedDestination(word)) {
            // Holds until the group closes; groups nested inside inherit it.
            S().skip = true;
            return;
        }
        if (word == "par") return Paragraph();
        if (word == "line") return Text("\n");
        if (word == "tab") return Text("\t");
        if (word == "b") S().bold = !hasNumber || number != 0;
        if (word == "i") S().italic = !hasNumber || number != 0;
        if (word == "ul") S().underline = !hasNumber || number != 0;
        if (word == "ulnone") S().underline = false;
        if (word == "fs" && hasNumber && number > 0 && number <= 3276) S().halfPoints = static_cast<int>(number);
        if (word == "plain") {
            // \plain resets the character formatting only. Losing skip here would let the content
            // of a skipped group into the message, and losing uc would miscount the fallback
            // characters.
            const bool skip = S().skip;
            const int uc = S().uc;
            S() = State();
            S().skip = skip;
            S().uc = uc;
        }
        if (word == "uc" && hasNumber && number >= 0 && number < 16) S().uc = static_cast<int>(number);
        if (word == "u" && hasNumber) {
            std::string utf8;
            // The number is a signed 16-bit value: -10179 stands for 55357 (0xD83D), half of a
            // surrogate pair, which AppendUtf8 replaces.
            AppendUtf8(utf8, static_cast<unsigned>(number < 0 ? number + 65536 : number) & 0xFFFF);
            Text(utf8);
            pendingSkip_ = S().uc;
        }
    }

    void Paragraph() {
        if (S().skip) return;
        doc_.paragraphs.emplace_back();
    }

    std::string_view d_;
    size_t i_ = 0;
    std::vector<State> stack_;
    TRtfDocument doc_;
    // Fallback characters still to be dropped by Char.
    int pendingSkip_ = 0;
};

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            // The line break that \line put into the text; HTML would show a bare one as a blank.
            case '\n': out += "<br>"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string TRtfDocument::PlainText() const {
    std::string out;
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        if (p) out += '\n';
        for (const TRtfRun& r : paragraphs[p]) out += r.text;
    }
    return out;
}

TRtfDocument ReadRtf(std::string_view data) { return Reader(data).Read(); }

std::string RtfToHtml(const TRtfDocument& document) {
    std::string html = "<html><body>";
    for (const auto& paragraph : document.paragraphs) {
        // Without the zero margin the paragraphs would be set apart by more than the message's own
        // empty lines.
        html += "<p style=\"margin:0\">";
        for (const TRtfRun& r : paragraph) {
            // Whole points only: 25 half points become 12pt.
            html += "<span style=\"font-size:" + std::to_string(r.halfPoints / 2) + "pt";
            if (r.bold) html += ";font-weight:bold";
            if (r.italic) html += ";font-style:italic";
            if (r.underline) html += ";text-decoration:underline";
            html += "\">" + Escape(r.text) + "</span>";
        }
        html += "</p>";
    }
    return html + "</body></html>";
}
