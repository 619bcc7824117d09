/*
 * Draws a key with a shaded, shaped face, an optional picture and a caption fitted to its room,
 * and turns mouse events into clicks. The effect and glyph settings call back on a change so that
 * the key repaints, and free functions work out places, colours and text fit. paintEvent draws the
 * face, measures the text and stores the placement in layout_, which the glyph and caption steps
 * then read, so their order is fixed. The mouse handlers keep the pressed and pointer state that
 * painting shows and that decides whether OnClick runs.
 */
#include "ui/widgets/clbuttonex.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QDialog>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextOption>

#include "platform/text/text.h"

// ---- TEffect ---------------------------------------------------------------

void TEffect::DoChanges() {
    if (OnEffectChange) OnEffectChange();
}
void TEffect::SetFrameColor(TColor v) {
    frameColor_ = v;
    DoChanges();
}
void TEffect::SetFrameStyle(TFrameStyle v) {
    frameStyle_ = v;
    DoChanges();
}
void TEffect::SetFrameWidth(int v) {
    // RingColor divides by the frame width, so the lower limit also keeps zero away from it.
    frameWidth_ = std::clamp(v, 3, 14);
    DoChanges();
}
void TEffect::SetHoverColor(TColor v) {
    hoverColor_ = v;
    DoChanges();
}
void TEffect::SetShape(TBtnShape v) {
    shape_ = v;
    DoChanges();
}
void TEffect::SetCornerRadius(int v) {
    cornerRadius_ = std::clamp(v, 0, 145);
    DoChanges();
}
void TEffect::SetTextStyle(TTextStyle v) {
    textStyle_ = v;
    DoChanges();
}

// ---- TGlyph ----------------------------------------------------------------

void TGlyph::DoChanges() {
    if (OnGlyphChange) OnGlyphChange();
}
void TGlyph::SetBmpGlyph(const QImage& image) {
    glyph_ = image;
    DoChanges();
}
void TGlyph::SetLayout(TBmpLayout v) {
    layout_ = v;
    DoChanges();
}
void TGlyph::SetNumber(int v) {
    // The picture holds this many frames side by side, and paintEvent divides its width by the
    // number, so it must not fall below 1. Several frames and stretching exclude each other,
    // because a stretched glyph is drawn as the whole picture; the setter called last wins.
    number_ = std::clamp(v, 1, 4);
    if (number_ > 1) stretch_ = false;
    DoChanges();
}
void TGlyph::SetDistance(int v) {
    distance_ = std::max(v, 0);
    DoChanges();
}
void TGlyph::SetStretch(bool v) {
    stretch_ = v;
    if (v) number_ = 1;
    DoChanges();
}

// ---- pure pieces of the face ---------------------------------------------

TFaceLayout ComputeFaceLayout(TBmpLayout layout, int gw, int gh, int tw, int th, int d, int wb, int hb) {
    // Glyph and caption are centred together as one block with d between them. A glyph without
    // enough room starts at 0, while a caption larger than the key may start at a negative place
    // and lose both ends.
    TFaceLayout r;
    const int centredGlyphLeft = gw < wb ? (wb - gw) / 2 : 0;
    const int centredGlyphTop = gh < hb ? (hb - gh) / 2 : 0;
    switch (layout) {
    case lyLeft:
        // A glyph 20 wide, distance 4 and text 40 wide in a key of 100 give (100 - 64) / 2 = 18;
        // the caption starts at 18 + 20 + 4 = 42 and leaves 18 free at the right.
        r.glyphLeft = gw + d + tw < wb ? (wb - gw - d - tw) / 2 : 0;
        r.glyphTop = centredGlyphTop;
        r.captionLeft = r.glyphLeft + gw + d;
        r.captionTop = (hb - th) / 2;
        break;
    case lyTop:
        r.glyphLeft = centredGlyphLeft;
        r.glyphTop = gh + d + th < hb ? (hb - gh - d - th) / 2 : 0;
        r.captionLeft = (wb - tw) / 2;
        r.captionTop = r.glyphTop + gh + d;
        break;
    case lyRight: {
        const int m = gw + d + tw < wb ? (wb - gw - d - tw) / 2 : 0;
        // The mirror of lyLeft, counted from the right edge: the same numbers put the glyph at 100
        // - 18 - 20 = 62 and the caption at 62 - 40 - 4 = 18.
        r.glyphLeft = wb - m - gw;
        r.glyphTop = centredGlyphTop;
        r.captionLeft = r.glyphLeft - tw - d;
        r.captionTop = (hb - th) / 2;
        break;
    }
    case lyBottom: {
        r.glyphLeft = centredGlyphLeft;
        const int m = gh + d + th < hb ? (hb - gh - d - th) / 2 : 0;
        r.glyphTop = hb - m - gh;
        r.captionLeft = (wb - tw) / 2;
        r.captionTop = r.glyphTop - d - th;
        break;
    }
    case lyCenter:
        r.glyphLeft = centredGlyphLeft;
        r.glyphTop = centredGlyphTop;
        r.captionLeft = (wb - tw) / 2;
        r.captionTop = (hb - th) / 2;
        break;
    }
    return r;
}

TColor RingColor(TColor frame, TColor face, int w, int a) {
    // The share of the face colour follows a quarter circle, quick at the edge and slow further
    // in, which makes the frame look rounded. Ring 0 is the pure frame colour; with w 5, ring 2
    // gives sqrt(25 - 9) / 5 = 0.8, so from frame 0 to face 200 the channel is 160.
    const double t = std::sqrt(double(w) * w - double(w - a) * (w - a)) / w;
    auto channel = [t](int f, int c) { return int(std::lround(f + (c - f) * t)); };
    return RGBColor(channel(RedOf(frame), RedOf(face)), channel(GreenOf(frame), GreenOf(face)),
                    channel(BlueOf(frame), BlueOf(face)));
}

TColor MixColor(TColor face, TColor frame, int p) {
    // p is the frame's share in percent: face 200, frame 100 and p 40 give (60 * 200 + 40 * 100) /
    // 100 = 160.
    auto channel = [p](int c, int f) { return int(std::lround(((100 - p) * c + p * f) / 100.0)); };
    return RGBColor(channel(RedOf(face), RedOf(frame)), channel(GreenOf(face), GreenOf(frame)),
                    channel(BlueOf(face), BlueOf(frame)));
}

TParentColors ColorsFromParent(TColor parent) {
    const int r = RedOf(parent), g = GreenOf(parent), b = BlueOf(parent);
    const int top = std::max({r, g, b});
    // All three channels rise by the same amount, limited by the largest, so none passes 255 and
    // their differences stay. A parent of (230, 200, 100) is lifted by 25 to (255, 225, 125), and
    // its frame is (115, 100, 50).
    const int lift = top + 40 > 255 ? 255 - top : 40;
    return {RGBColor(r + lift, g + lift, b + lift), RGBColor(r / 2, g / 2, b / 2)};
}

// A rectangle with radius 10 gives 20; a capsule of 100 by 40 gives 40, so its short ends are full
// half circles.
int ShapeDiameter(TBtnShape shape, int width, int height, int cornerRadius) {
    switch (shape) {
    case btnRectangle: return cornerRadius * 2;
    case btnCapsule:
    case btnOval: return std::min(width, height);
    }
    return 0;
}

namespace {

// An oval ignores the diameter. Zero or less gives square corners, which the inner rings of
// PaintFace rely on when d - 2 * a runs out.
QPainterPath ShapePath(TBtnShape shape, const QRectF& r, double diameter) {
    QPainterPath path;
    if (shape == btnOval)
        path.addEllipse(r);
    else if (diameter > 0)
        path.addRoundedRect(r, diameter / 2, diameter / 2);
    else
        path.addRect(r);
    return path;
}

QColor Q(TColor rgb) { return ToQColor(rgb); }

// The words of each paragraph; a line break in the text starts a paragraph.
std::vector<QStringList> CaptionParagraphs(const QString& text) {
    // An empty line in the text becomes an empty list, which WrapWords turns into a blank line;
    // repeated spaces between words are dropped.
    std::vector<QStringList> out;
    for (const QString& paragraph : text.split(QLatin1Char('\n')))
        out.push_back(paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    return out;
}

// Measured without the accelerator marks, which take no room on the key.
double Advance(const QFontMetricsF& fm, const QString& line) { return fm.horizontalAdvance(ShownCaption(line)); }

// Whole words on each line, as many as the width takes; false when a word
// alone is wider than the line.
bool WrapWords(const std::vector<QStringList>& paragraphs, const QFontMetricsF& fm, double width, QStringList& lines) {
    lines.clear();
    // A word that is too wide clears the flag but still gets its line, so the caller has the
    // complete text to elide if no smaller size helps.
    bool fits = true;
    for (const QStringList& words : paragraphs) {
        QString line;
        for (const QString& word : words) {
            if (Advance(fm, word) > width) fits = false;
            if (line.isEmpty()) {
                line = word;
                continue;
            }
            const QString longer = line + QLatin1Char(' ') + word;
            if (Advance(fm, longer) <= width) {
                line = longer;
            } else {
                lines << line;
                line = word;
            }
        }
        // Also runs for a paragraph without words, which keeps blank lines in the caption.
        lines << line;
    }
    return fits;
}

double LinesHeight(const QFontMetricsF& fm, qsizetype count) {
    // The last line counts only its own height: three lines of height 15 and spacing 18 take 15 +
    // 2 * 18 = 51.
    return count <= 0 ? 0 : fm.height() + double(count - 1) * fm.lineSpacing();
}

// The shown text cut back at its end until it and "…" fit the width.
QString Elided(const QFontMetricsF& fm, QString shown, double width) {
    // When not even "…" fits the width, it is returned alone, so the result may still be too wide.
    const QString ellipsis(QChar(0x2026));
    while (!shown.isEmpty() && fm.horizontalAdvance(shown + ellipsis) > width) shown.chop(1);
    while (shown.endsWith(QLatin1Char(' '))) shown.chop(1);
    return shown + ellipsis;
}

}  // namespace

// "&Save" is shown as "Save" and "A && B" as "A & B"; a single mark at the very end is dropped.
QString ShownCaption(const QString& text) {
    if (!text.contains(QLatin1Char('&'))) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        else if (text[i] == QLatin1Char('&')) continue;
        out += text[i];
    }
    return out;
}

// Tries the font's own size first, then smaller ones down to a floor, and cuts the text only when
// the floor does not fit either. Without wrapping, line breaks become spaces and only the width is
// tested.
TCaptionFit FitCaption(const QString& text, const QFont& font, QSize box, bool wrap) {
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    if (!wrap) plain.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const std::vector<QStringList> paragraphs = CaptionParagraphs(plain);
    // A Qt font is sized in either pixels or points, and pixelSize() is -1 for one set in points;
    // the search keeps to the font's own unit.
    const bool pixels = font.pixelSize() > 0;
    const double start = pixels ? font.pixelSize() : font.pointSizeF();
    // A font already below the floor is not enlarged: its own size becomes the floor and is tried
    // once.
    const double floor = std::min(start, pixels ? double(kCaptionFloorPixels) : kCaptionFloorPoints);
    const double step = pixels ? 1.0 : 0.5;
    TCaptionFit fit;
    // Points go down by halves: 12, 11.5, 11 and so on. The size is held at the floor and the loop
    // breaks there, so it ends, and it runs at least once, so the font and lines are set.
    for (double size = start;; size = std::max(floor, size - step)) {
        fit.font = font;
        if (pixels)
            fit.font.setPixelSize(int(size));
        else
            fit.font.setPointSizeF(size);
        const QFontMetricsF fm(fit.font);
        bool fits;
        if (wrap) {
            // WrapWords must come first, because the height test uses the lines it has just filled
            // in.
            fits = WrapWords(paragraphs, fm, box.width(), fit.lines) && LinesHeight(fm, fit.lines.size()) <= box.height();
        } else {
            fit.lines = QStringList{plain};
            fits = Advance(fm, plain) <= box.width();
        }
        if (fits || size <= floor) break;
    }
    // At the floor: the lines the box has room for, the last of them ending
    // in "…" when more follow, and every line too wide elided.
    const QFontMetricsF fm(fit.font);
    // A box 50 high with line height 15 and spacing 18 has room for int(35 / 18) + 1 = 2 lines, 33
    // pixels together. One line is kept even in a box that is too low.
    const qsizetype room =
        wrap ? std::max<qsizetype>(1, qsizetype((box.height() - fm.height()) / fm.lineSpacing()) + 1) : 1;
    if (fit.lines.size() > room) {
        fit.lines.resize(room);
        fit.lines.last() = Elided(fm, ShownCaption(fit.lines.last()), box.width());
        fit.elided = true;
    }
    for (QString& line : fit.lines)
        if (Advance(fm, line) > box.width()) {
            line = Elided(fm, ShownCaption(line), box.width());
            fit.elided = true;
        }
    // An elided caption shows no accelerator: its marks go from every line.
    if (fit.elided)
        for (QString& line : fit.lines)
            if (!line.endsWith(QChar(0x2026))) line = ShownCaption(line);
    return fit;
}

// ---- TClButtonEx -----------------------------------------------------------

TClButtonEx::TClButtonEx(QWidget* parent) : QWidget(parent) {
    // From here on every setter of the effects or the glyph repaints the key by itself.
    effects_.OnEffectChange = [this] { UpdateChanges(); };
    glyphs_.OnGlyphChange = [this] { UpdateChanges(); };
    // Without tracking Qt sends moves only while a button is held, and pointerInside_, which a
    // press needs, would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(100, 40);
    ParentColorChanged();
}

TClButtonEx::~TClButtonEx() = default;

std::string TClButtonEx::About() { return "TClButtonEx 2.0"; }

void TClButtonEx::SetCaption(std::string_view caption) {
    caption_ = std::string(caption);
    update();
}

// A colour of its own ends the following of the parent's colour; SetParentColor(true) starts it
// again.
void TClButtonEx::SetColor(TColor c) {
    color_ = c;
    parentColor_ = false;
    update();
}

void TClButtonEx::SetParentColor(bool on) {
    parentColor_ = on;
    if (on) ParentColorChanged();
}

void TClButtonEx::SetFontColor(TColor c) {
    fontColor_ = c;
    update();
}

void TClButtonEx::SetWordWrap(bool on) {
    wordWrap_ = on;
    update();
}

void TClButtonEx::UpdateChanges() { update(); }

// The narrowest width at which no word has to be cut, measured at the smallest caption size. 0
// means no demand: the key has no caption, or has a glyph. Without word wrap the whole caption
// counts as one line.
int TClButtonEx::CaptionMinimumWidth() const {
    QString text = CaptionText();
    text.remove(QLatin1Char('\r'));
    if (text.isEmpty() || !glyphs_.Glyph().isNull()) return 0;
    QFont floor = font();
    if (floor.pixelSize() > 0)
        floor.setPixelSize(std::min(floor.pixelSize(), kCaptionFloorPixels));
    else
        floor.setPointSizeF(std::min(floor.pointSizeF(), kCaptionFloorPoints));
    const QFontMetricsF fm(floor);
    if (!wordWrap_) return int(std::ceil(Advance(fm, text.replace(QLatin1Char('\n'), QLatin1Char(' ')))));
    double widest = 0;
    for (const QStringList& words : CaptionParagraphs(text))
        for (const QString& word : words) widest = std::max(widest, Advance(fm, word));
    // As wide as the caption's widest margins (WideCaptionBox) need.
    const int side = std::min(int(std::lround(effects_.CornerRadius() / 2.0)), kCaptionSideMargin);
    return int(std::ceil(widest)) + 2 * side;
}

QString TClButtonEx::CaptionText() const { return QString::fromStdString(platform::Cp1257ToUtf8(caption_)); }

// Uses the outline the face is painted with, so the cut-off corners do not react. Adding 0.5 tests
// the middle of the pixel.
bool TClButtonEx::IsInRegion(int x, int y) const {
    const double d = ShapeDiameter(effects_.Shape(), width(), height(), effects_.CornerRadius());
    return ShapePath(effects_.Shape(), QRectF(0, 0, width(), height()), d).contains(QPointF(x + 0.5, y + 0.5));
}

// Frames count from 1: idle, disabled, pressed, pointer over. Moves within the same state repaint
// nothing; callers that also change pressed_ force the repaint, because the face depends on it
// too.
void TClButtonEx::SetFrame(int frame, bool repaintAlways) {
    const bool changed = frame != glyphFrame_;
    glyphFrame_ = frame;
    if (changed || repaintAlways) update();
}

// Does nothing while the key has a colour of its own or no parent. The face is set first and the
// frame through its setter, whose callback then repaints with both new colours.
void TClButtonEx::ParentColorChanged() {
    if (!parentColor_ || !parentWidget()) return;
    const QWidget* p = parentWidget();
    const TColor parent = FromQColor(p->palette().color(p->backgroundRole()));
    const TParentColors c = ColorsFromParent(parent);
    color_ = c.face;   // parentColor_ stays set, so the next change of the parent's colour follows too
    effects_.SetFrameColor(c.frame);
}

// Only the first single '&' marks the accelerator; "&&" is an ordinary character and is passed
// over, so "A && &B" answers to B. Both letters are raised in code page 1257, so Latvian letters
// match in either case. A disabled key does not take the character.
bool TClButtonEx::DialogChar(char c) {
    const std::string& s = caption_;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '&') continue;
        if (s[i + 1] == '&') {
            ++i;
            continue;
        }
        if (platform::UpperCp1257(s[i + 1]) == platform::UpperCp1257(c) && isEnabled()) {
            Click();
            return true;
        }
        return false;
    }
    return false;
}

// With a ModalResult the surrounding dialog is closed with it. OnClick is not run here;
// mouseReleaseEvent does that separately.
void TClButtonEx::Click() {
    if (ModalResult != mrNone)
        if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(ModalResult);
    update();
}

void TClButtonEx::mousePressEvent(QMouseEvent* e) {
    // Every button but the right one presses the key, while leftDown_ marks the left one alone,
    // which the call to Click depends on. pointerInside_ comes from the last move.
    leftDown_ = e->button() == Qt::LeftButton;
    if (e->button() != Qt::RightButton && pointerInside_) {
        pressed_ = true;
        SetFrame(3, true);
    }
}

void TClButtonEx::mouseReleaseEvent(QMouseEvent* e) {
    // Click may close the dialog and destroy this key; once the pointer is null no member may be
    // touched.
    QPointer<TClButtonEx> self(this);
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && leftDown_) {
        leftDown_ = false;
        if (rect().contains(pos)) Click();
        if (!self) return;
    }
    if (e->button() == Qt::RightButton) return;
    // Worked out before pressed_ is cleared. The release must also fall inside the shape, so
    // sliding off before letting go cancels the click.
    const bool fire = pressed_ && pointerInside_ && IsInRegion(pos.x(), pos.y());
    if (pressed_) {
        pressed_ = false;
        SetFrame(1, true);
    }
    // Last thing done here: the handler may replace the panel this key is on.
    if (fire && OnClick) {
        // Run from a copy, because the handler may delete this key or replace OnClick, and with it
        // the function being run.
        auto handler = OnClick;
        handler();
    }
}

void TClButtonEx::mouseMoveEvent(QMouseEvent* e) {
    // During a press the pointer state stays as it was; the release tests its own position
    // instead.
    if (pressed_) return;
    const QPoint pos = e->position().toPoint();
    pointerInside_ = IsInRegion(pos.x(), pos.y());
    SetFrame(pointerInside_ ? 4 : 1, false);
}

// Also gives up a press in progress, so a release after it does not run OnClick.
void TClButtonEx::leaveEvent(QEvent*) {
    pointerInside_ = false;
    pressed_ = false;
    SetFrame(isEnabled() ? 1 : 2, true);
}

void TClButtonEx::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) SetFrame(isEnabled() ? 1 : 2, true);
    if (e->type() == QEvent::FontChange) update();
    QWidget::changeEvent(e);
}

bool TClButtonEx::event(QEvent* e) {
    // A new parent or palette may change the background from which the key takes its colours.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::PaletteChange) ParentColorChanged();
    return QWidget::event(e);
}

// ---- painting --------------------------------------------------------------

void TClButtonEx::PaintFace(QPainter& p, bool pressedFace) {
    const int w = width(), h = height();
    const TBtnShape shape = effects_.Shape();
    const int d = ShapeDiameter(shape, w, h, effects_.CornerRadius());
    const TColor frame = ColorToRGB(effects_.FrameColor());
    const TColor face = ColorToRGB(color_);
    if (!pressedFace) {
        // Each ring fills the whole shape, one pixel smaller on every side than the last, so what
        // stays visible of it is a line one pixel wide, and the final ring covers the inside. A
        // key 100 wide with 5 rings is filled at widths 100, 98, 96, 94 and 92; a very small key
        // stops once nothing is left.
        const int rings = effects_.FrameWidth();
        for (int a = 0; a < rings; ++a) {
            const QRectF r(a, a, w - 2 * a, h - 2 * a);
            if (r.width() <= 0 || r.height() <= 0) break;
            p.fillPath(ShapePath(shape, r, d - 2 * a), Q(RingColor(frame, face, rings, a)));
        }
        return;
    }
    // Pressed: a dark edge at the top left, then the face mixed towards the frame.
    QPainterPath region = shape == btnOval ? ShapePath(shape, QRectF(1, 1, w - 3, h - 3), 0)
                          : d >= 1         ? ShapePath(shape, QRectF(1, 1, w - 3, h - 3), d - 2)
                                           : ShapePath(shape, QRectF(1, 1, w - 4, h - 4), 0);
    // One path is filled four times, at offsets 0, 1, 3 and 2, each covering all but an edge of
    // those before. The dark edges remain at the top left, a light one at the bottom right, and
    // the last fill is the face itself.
    p.fillPath(region, Qt::black);
    region.translate(1, 1);
    p.fillPath(region, Q(MixColor(face, frame, 40)));
    region.translate(2, 2);
    p.fillPath(region, ToQColor(clBtnHighlight));
    region.translate(-1, -1);
    p.fillPath(region, Q(MixColor(face, frame, 15)));
}

void TClButtonEx::PaintGlyph(QPainter& p) {
    const QImage& g = glyphs_.Glyph();
    const int gw = glyphFrameWidth_, gh = g.height();
    // A picture with fewer frames than the state asks for shows its first: with two frames,
    // disabled has its own picture, but pressed and pointer over use frame 1.
    const int frame = glyphs_.Number() < glyphFrame_ ? 1 : glyphFrame_;
    const int shift = pressed_ ? 1 : 0;
    // The colour of the bottom-left pixel is the picture's background: left out.
    QImage masked = g.convertToFormat(QImage::Format_ARGB32);
    // The alpha is forced to opaque on both sides, so only the colours are compared. Each pixel of
    // that colour goes, inside the picture too; the stored glyph is not changed, as this works on
    // a copy.
    const QRgb transparent = g.pixel(0, gh - 1) | 0xFF000000u;
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] | 0xFF000000u) == transparent) line[x] = 0;
    }
    if (!glyphs_.Stretch()) {
        p.drawImage(QPoint(layout_.glyphLeft + shift, layout_.glyphTop + shift), masked,
                    QRect(gw * (frame - 1), 0, gw, gh));
        return;
    }
    const int m = int(std::lround(effects_.CornerRadius() * 1.5));
    // The smaller ratio keeps the proportions. In a key of 100 by 40 with corner radius 10, m is
    // 15, and a glyph of 50 by 50 gets min(25 / 50, 85 / 50) = 0.5: it is drawn 25 by 25 at 37.5,
    // 7.5.
    const double s = std::min(double(height() - m) / gh, double(width() - m) / gw);
    const double left = (width() - gw * s) / 2, top = (height() - gh * s) / 2;
    p.drawImage(QRectF(left + shift, top + shift, width() - 2 * left, height() - 2 * top), masked);
}

void TClButtonEx::PaintCaption(QPainter& p) {
    const QString text = CaptionText();
    if (text.isEmpty()) return;
    // The caption's lines: set in the client area narrowed by half the corner
    // radius and centred in the key; or, beside a glyph or without word
    // wrap, one line where the face layout put it.
    const bool wrap = wordWrap_ && glyphs_.Glyph().isNull();
    QList<QRect> lineRects;
    QRect box = CaptionBox();
    // Fit returns a reference to its single stored result, so a second call replaces what set
    // points to; box and set must change together.
    const TCaptionFit* set = wrap ? &Fit(box.size(), true) : &Fit(QSize(OneLineRoom(), height()), false);
    if (wrap && set->elided) {
        // A word too wide for the corners' margins: the lines stand in the
        // key's middle rows, where the rounded corners do not reach, so the
        // margins give way (to a few pixels of the frame) before a word is cut.
        box = WideCaptionBox();
        set = &Fit(box.size(), true);
    }
    const TCaptionFit& fit = *set;
    const QFontMetrics fm(fit.font);
    if (wrap) {
        const int count = int(fit.lines.size());
        // Lines are centred in the whole height: two lines of height 15 and spacing 18 take 33, so
        // in a key 60 high they start at 13 and 31.
        const int th = fm.height() + (count - 1) * fm.lineSpacing();
        const int top = (height() - th) / 2;
        for (int i = 0; i < count; ++i) lineRects << QRect(box.left(), top + i * fm.lineSpacing(), box.width(), fm.height());
    } else {
        const int tw = int(std::ceil(QFontMetricsF(fit.font).horizontalAdvance(ShownCaption(fit.lines.value(0)))));
        lineRects << QRect(layout_.captionLeft, layout_.captionTop, tw, fm.height());
    }
    // FitCaption has already taken the marks out of an elided caption, so an '&' left in it is a
    // real character and must not be read as a mark.
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip |
                      (fit.elided ? 0 : int(Qt::TextShowMnemonic));
    p.setFont(fit.font);
    const TTextStyle style = effects_.TextStyle();
    auto drawAt = [&](int dx, int dy, const QColor& c) {
        p.setPen(c);
        for (int i = 0; i < int(lineRects.size()); ++i) p.drawText(lineRects[i].translated(dx, dy), flags, fit.lines[i]);
    };
    // The offset copy is drawn first and the caption goes over it. A pressed key moves both by one
    // pixel, such as the shadow from 2 to 3 and the text from 0 to 1, so their distance stays the
    // same.
    switch (style) {
    case txLowered: drawAt(pressed_ ? 2 : 1, pressed_ ? 2 : 1, ToQColor(clBtnHighlight)); break;
    case txRaised: drawAt(pressed_ ? 0 : -1, pressed_ ? 0 : -1, ToQColor(clBtnHighlight)); break;
    case txShadowed: drawAt(pressed_ ? 3 : 2, pressed_ ? 3 : 2, ToQColor(clBtnShadow)); break;
    case txNone: break;
    }
    // Disabled comes before the hover colour, and a pressed key goes back to the font colour.
    QColor c = ToQColor(fontColor_);
    if (!isEnabled())
        c = ToQColor(style == txShadowed ? clBtnFace : clBtnShadow);
    else if (pointerInside_ && !pressed_)
        c = ToQColor(effects_.HoverColor());
    drawAt(pressed_ ? 1 : 0, pressed_ ? 1 : 0, c);
}

// A corner radius of 20 takes 10 from each side, so a key of 100 by 40 leaves 80 by 20 for the
// text.
QRect TClButtonEx::CaptionBox() const {
    const int inset = int(std::lround(effects_.CornerRadius() / 2.0));
    return rect().adjusted(inset, inset, -inset, -inset);
}

QRect TClButtonEx::WideCaptionBox() const {
    const int inset = int(std::lround(effects_.CornerRadius() / 2.0));
    // Only the side margins are limited; the top and bottom ones stay as in CaptionBox. With small
    // corners both boxes are the same.
    const int side = std::min(inset, kCaptionSideMargin);
    return rect().adjusted(side, inset, -side, -inset);
}

// Only a glyph to the left or right takes width from the caption: a key of 100 with a glyph of 30
// and distance 4 leaves 66. It reads glyphFrameWidth_, so paintEvent must have set that first.
int TClButtonEx::OneLineRoom() const {
    const int beside = glyphFrameWidth_ > 0 && (glyphs_.Layout() == lyLeft || glyphs_.Layout() == lyRight)
                           ? glyphFrameWidth_ + glyphs_.Distance()
                           : 0;
    return std::max(0, width() - beside);
}

// Fitting may try many font sizes, so the last result is kept and reused while text, font, box and
// wrapping are the same. Anything new that affects the fit must join this comparison, or an old
// result would be drawn.
const TCaptionFit& TClButtonEx::Fit(QSize box, bool wrap) const {
    const QString text = CaptionText();
    if (!fitValid_ || fitWrap_ != wrap || fitBox_ != box || fitText_ != text || fitFont_ != font()) {
        fit_ = FitCaption(text, font(), box, wrap);
        fitText_ = text;
        fitFont_ = font();
        fitBox_ = box;
        fitWrap_ = wrap;
        fitValid_ = true;
    }
    return fit_;
}

void TClButtonEx::paintEvent(QPaintEvent*) {
    const QImage& g = glyphs_.Glyph();
    // A picture 96 wide with 4 frames gives 24. Set before the text is measured, because
    // OneLineRoom depends on it.
    glyphFrameWidth_ = g.isNull() ? 0 : g.width() / glyphs_.Number();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    if (effects_.FrameStyle() != fmNone) PaintFace(p, pressed_);
    const QString text = CaptionText();
    int tw = 0, th = 0;
    if (!text.isEmpty()) {
        // The text is measured at the size it will be fitted to, so the layout centres what is
        // really drawn; a caption without wrapping then gets this same stored fit in PaintCaption.
        const TCaptionFit& fit = Fit(QSize(OneLineRoom(), height()), false);
        tw = int(std::ceil(QFontMetricsF(fit.font).horizontalAdvance(ShownCaption(fit.lines.value(0)))));
        th = QFontMetrics(fit.font).height();
    }
    layout_ = ComputeFaceLayout(glyphs_.Layout(), glyphFrameWidth_, g.height(), tw, th, glyphs_.Distance(), width(),
                                height());
    // The test also keeps an empty picture away from PaintGlyph, which reads a pixel of it and
    // divides by its size.
    if (glyphFrameWidth_ > 0) PaintGlyph(p);
    PaintCaption(p);
}
