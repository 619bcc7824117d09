#pragma once
// The touch key of the cash desk: a button that paints its own rounded,
// gradient-framed face, a caption with a 3-D effect and an optional strip of
// state pictures, and that counts a click only inside its shape. It has no
// background of its own: outside the shape the parent shows through.
#include <functional>
#include <string>
#include <string_view>

#include <QFont>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include "ui/widgets/colors.h"

enum TFrameStyle { fmNone, fmGradient };
enum TBtnShape { btnCapsule, btnOval, btnRectangle };
enum TTextStyle { txNone, txLowered, txRaised, txShadowed };
enum TBmpLayout { lyLeft, lyTop, lyRight, lyBottom, lyCenter };

// The dialog results a button hands to its dialog (0 = none).
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Frame and caption look. Every setter stores, then reports the change.
class TEffect {
public:
    TColor FrameColor() const { return frameColor_; }
    TFrameStyle FrameStyle() const { return frameStyle_; }
    int FrameWidth() const { return frameWidth_; }
    TColor HoverColor() const { return hoverColor_; }
    TBtnShape Shape() const { return shape_; }
    int CornerRadius() const { return cornerRadius_; }
    TTextStyle TextStyle() const { return textStyle_; }

    void SetFrameColor(TColor v);
    void SetFrameStyle(TFrameStyle v);
    void SetFrameWidth(int v);     // kept within 3..14
    void SetHoverColor(TColor v);
    void SetShape(TBtnShape v);
    void SetCornerRadius(int v);   // kept within 0..145
    void SetTextStyle(TTextStyle v);

    std::function<void()> OnEffectChange;

private:
    void DoChanges();
    TColor frameColor_ = clGray;
    TFrameStyle frameStyle_ = fmGradient;
    int frameWidth_ = 10;
    TColor hoverColor_ = clBlue;
    TBtnShape shape_ = btnRectangle;
    int cornerRadius_ = 12;
    TTextStyle textStyle_ = txLowered;
};

// The picture strip: Number frames of equal width side by side, frame 1
// normal, 2 disabled, 3 pressed, 4 pointer over.
class TGlyph {
public:
    const QImage& Glyph() const { return glyph_; }
    TBmpLayout Layout() const { return layout_; }
    int Number() const { return number_; }
    int Distance() const { return distance_; }
    bool Stretch() const { return stretch_; }

    void SetBmpGlyph(const QImage& image);
    void SetLayout(TBmpLayout v);
    void SetNumber(int v);       // 0 reads as 1, above 4 as 4; above 1 switches Stretch off
    void SetDistance(int v);     // negative reads as 0
    void SetStretch(bool v);     // on sets Number to 1

    std::function<void()> OnGlyphChange;

private:
    void DoChanges();
    QImage glyph_;
    TBmpLayout layout_ = lyLeft;
    int number_ = 1;
    int distance_ = 0;
    bool stretch_ = false;
};

// Where glyph and caption stand (integer halves, as the face is laid out).
struct TFaceLayout {
    int glyphLeft = 0, glyphTop = 0, captionLeft = 0, captionTop = 0;
};
TFaceLayout ComputeFaceLayout(TBmpLayout layout, int glyphWidth, int glyphHeight, int textWidth, int textHeight,
                              int distance, int width, int height);

// Colour of ring `ring` (0 = outermost) of a frame `frameWidth` rings wide:
// the frame colour rising along a quarter circle to the face colour. RGB values.
TColor RingColor(TColor frame, TColor face, int frameWidth, int ring);
// ((100 - percent) * face + percent * frame) / 100 per channel, rounded. RGB values.
TColor MixColor(TColor face, TColor frame, int percent);
// The face and frame a button takes from its parent's colour (RGB).
struct TParentColors {
    TColor face, frame;
};
TParentColors ColorsFromParent(TColor parent);
// Corner diameter of the shape (an oval reports the smaller side).
int ShapeDiameter(TBtnShape shape, int width, int height, int cornerRadius);

// How a caption is set in its box. Lines break only between words (and at a
// line break in the text); when a word or the lines do not fit, the font is
// made smaller, step by step, down to a floor that stays readable (or the
// font's own size when that is smaller). What does not fit even then is
// elided with "…", never cut. Lines keep their '&' accelerator marks unless
// they were elided. With `wrap` off the caption is one line.
struct TCaptionFit {
    QFont font;
    QStringList lines;
    bool elided = false;
};
constexpr double kCaptionFloorPoints = 8.0;
// What a caption keeps off each side of its key when a word needs the room.
constexpr int kCaptionSideMargin = 3;
constexpr int kCaptionFloorPixels = 11;
TCaptionFit FitCaption(const QString& text, const QFont& font, QSize box, bool wrap);
// The text a caption line shows: accelerator marks taken out.
QString ShownCaption(const QString& text);

class TClButtonEx : public QWidget {
    Q_OBJECT
public:
    explicit TClButtonEx(QWidget* parent = nullptr);
    ~TClButtonEx() override;

    static std::string About();

    TEffect& ButtonEffects() { return effects_; }
    TGlyph& Glyphs() { return glyphs_; }

    // Caption in code page 1257; '&' marks the accelerator.
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string_view caption);

    TColor Color() const { return color_; }
    void SetColor(TColor c);          // clears ParentColor
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool on);
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor c);

    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);
    // The narrowest key that sets its caption without cutting a word: its
    // widest word (the whole caption without word wrap) at the readable
    // floor, inside the caption's margins. 0 without a caption or with a glyph.
    int CaptionMinimumWidth() const;

    int ModalResult = mrNone;
    std::function<void()> OnClick;

    bool IsInRegion(int x, int y) const;
    void UpdateChanges();
    // A typed character: when it is the caption's accelerator and the button
    // is enabled, the button clicks (as the dialog's own click) and true is answered.
    bool DialogChar(char c);

    bool Pressed() const { return pressed_; }
    bool PointerInside() const { return pointerInside_; }
    int GlyphFrame() const { return glyphFrame_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    // The plain click: hands ModalResult to the dialog; never fires OnClick.
    virtual void Click();

private:
    void ParentColorChanged();
    void SetFrame(int frame, bool repaintAlways);
    void PaintFace(class QPainter& p, bool pressedFace);
    void PaintGlyph(class QPainter& p);
    void PaintCaption(class QPainter& p);
    QString CaptionText() const;
    QRect CaptionBox() const;
    // The caption box with the sides narrowed to a few pixels of the frame.
    QRect WideCaptionBox() const;
    int OneLineRoom() const;
    // The caption set in a box of that size; kept until text, font or box change.
    const TCaptionFit& Fit(QSize box, bool wrap) const;

    TEffect effects_;
    TGlyph glyphs_;
    std::string caption_;
    TColor color_ = clBtnFace;
    bool parentColor_ = true;
    TColor fontColor_ = clWindowText;
    bool wordWrap_ = true;

    bool pressed_ = false;
    bool pointerInside_ = false;
    bool leftDown_ = false;
    int glyphFrameWidth_ = 0;
    int glyphFrame_ = 1;
    TFaceLayout layout_;
    mutable TCaptionFit fit_;
    mutable QString fitText_;
    mutable QFont fitFont_;
    mutable QSize fitBox_;
    mutable bool fitWrap_ = false;
    mutable bool fitValid_ = false;
};
