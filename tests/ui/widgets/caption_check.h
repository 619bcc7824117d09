#pragma once
// What a key draws, measured against its caption. The text runs come from
// the key's paint engine (text_recorder.h) and are measured with the font's
// metrics: a line that runs past the key, a font below the readable floor, a
// word broken across lines or dropped, and - unless the caller allows it - a
// word cut short with "…" are faults.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/ui/widgets/text_recorder.h"
#include "ui/widgets/clbuttonex.h"

namespace captioncheck {

// The lines one colour of the caption was drawn in, top to bottom, each
// with the box its glyph runs cover. A text effect in the caption's own
// colour (a key whose caption is drawn white on a raised white) draws each
// line twice a pixel or two apart: that is one line.
struct DrawnLine {
    QString text;
    QRectF box;
    QFont font;
};

inline std::map<QRgb, std::vector<DrawnLine>> LinesByColour(const std::vector<TDrawnText>& items) {
    std::map<QRgb, std::map<double, std::vector<const TDrawnText*>>> runs;
    for (const TDrawnText& t : items) runs[t.pen.rgba()][t.baseline.y()].push_back(&t);
    std::map<QRgb, std::vector<DrawnLine>> out;
    for (auto& [colour, byLine] : runs)
        for (auto& [y, parts] : byLine) {
            std::sort(parts.begin(), parts.end(), [](auto* a, auto* b) { return a->baseline.x() < b->baseline.x(); });
            DrawnLine line;
            line.font = parts.front()->font;
            for (const TDrawnText* t : parts) {
                line.text += t->text;
                line.box = line.box.isNull() ? t->Box() : line.box.united(t->Box());
            }
            std::vector<DrawnLine>& lines = out[colour];
            if (!lines.empty() && lines.back().text == line.text && std::abs(lines.back().box.top() - line.box.top()) <= 3)
                continue;
            lines.push_back(line);
        }
    return out;
}

enum class Elision { Allowed, Fault };

// Every fault of one key's caption, as text; none for a key without words or
// a disabled one.
inline std::vector<std::string> CaptionFaults(TClButtonEx& key, Elision elision) {
    std::vector<std::string> faults;
    const QString caption = ShownCaption(QString::fromStdString(platform::Cp1257ToUtf8(key.Caption())));
    const QStringList words = caption.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || !key.isEnabled()) return faults;
    const std::vector<TDrawnText> items = RecordDrawnText(key);
    if (items.empty()) {
        faults.push_back("\"" + caption.toStdString() + "\" is not drawn");
        return faults;
    }
    const QRectF inside(0, 0, key.width(), key.height());
    const double floor = std::min(key.font().pointSizeF(), kCaptionFloorPoints);
    const QString ellipsis(QChar(0x2026));
    for (auto& [colour, lines] : LinesByColour(items)) {
        std::ostringstream drawn;
        for (const DrawnLine& l : lines) drawn << "[" << l.text.toStdString() << "]";
        const std::string shown = "\"" + caption.toStdString() + "\" on a key of " + std::to_string(key.width()) + "x" +
                                  std::to_string(key.height()) + " drawn as " + drawn.str();
        qsizetype next = 0;
        bool elided = false, broken = false;
        for (size_t i = 0; i < lines.size() && !elided && !broken; ++i) {
            const DrawnLine& line = lines[i];
            if (!inside.adjusted(-0.5, -0.5, 0.5, 0.5).contains(line.box)) {
                std::ostringstream box;
                box << line.box.x() << "," << line.box.y() << " " << line.box.width() << "x" << line.box.height();
                faults.push_back(shown + " is clipped (line box " + box.str() + ")");
            }
            if (line.font.pointSizeF() < floor - 0.01) faults.push_back(shown + " is below the floor");
            const QStringList tokens = line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (qsizetype t = 0; t < tokens.size(); ++t) {
                QString token = tokens[t];
                if (t == tokens.size() - 1 && token.endsWith(ellipsis)) {
                    // Elided: what stands before "…" is the start of the next word.
                    token.chop(1);
                    if (!(next < words.size() && words[next].startsWith(token)))
                        faults.push_back(shown + " elides inside a wrong word");
                    else if (elision == Elision::Fault)
                        faults.push_back(shown + " is cut short");
                    elided = true;
                    break;
                }
                if (!(next < words.size() && token == words[next])) {
                    faults.push_back(shown + " breaks inside a word or drops one");
                    broken = true;
                    break;
                }
                ++next;
            }
        }
        if (!elided && !broken && next != words.size()) faults.push_back(shown + " loses words without \"…\"");
    }
    return faults;
}

}  // namespace captioncheck
