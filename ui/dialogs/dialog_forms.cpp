/*
 * Builds the dialog windows and the start-up splash from fixed pixel rectangles. The dialog
 * constructors set up the window first, then add labels and keys through shared helpers, so
 * children take the dialog's font. A key carries its answer in ModalResult, while close events and
 * reject are swallowed, so neither the window system nor Escape can end a question unanswered.
 * Label texts arrive in code page 1257 and are converted on the way in.
 */
#include "ui/dialogs/dialog_forms.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include "platform/text/text.h"

namespace {

constexpr int DialogWidth = 442;
constexpr int DialogHeight = 266;
constexpr TColor DialogFrameColor = 7107702;   // the frame colour of the program's keys

QString Ui(std::string_view text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

QFont DialogFont() {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    // The size is in pixels because the label and key rectangles are too; a point size would grow
    // with the screen's resolution and overflow them.
    f.setPixelSize(21);
    return f;
}

void SetupDialog(QDialog& d, const char* title) {
    // CustomizeWindowHint turns off the default title bar buttons, so the bar shows a title but
    // offers no close button.
    d.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    d.setWindowTitle(QString::fromLatin1(title));
    d.setFixedSize(DialogWidth, DialogHeight);
    d.setFont(DialogFont());
}

// Texts from outside never become markup.
QLabel* MakeLabel(QWidget* parent, const QRect& r) {
    auto* l = new QLabel(parent);
    l->setGeometry(r);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

// The result is what the dialog's caller gets to compare, so it must be one of the codes the
// caller tests for, such as mrYes.
TClButtonEx* MakeButton(QWidget* parent, const QRect& r, const char* caption, int result) {
    auto* b = new TClButtonEx(parent);
    b->setGeometry(r);
    b->SetCaption(caption);
    b->ModalResult = result;
    ApplyDialogButtonLook(*b);
    return b;
}

// A typed character goes to the key whose accelerator it is.
void DialogKey(QDialog& d, QKeyEvent* e) {
    // Accelerators are compared as single code page 1257 bytes. Keys without text, such as the
    // arrows, give an empty string and are passed over. The event never reaches QDialog, so its
    // own handling of Enter and Escape does not run.
    const std::string typed = platform::Utf8ToCp1257(e->text().toStdString());
    if (typed.size() == 1)
        for (auto* b : d.findChildren<TClButtonEx*>())
            if (b->DialogChar(typed[0])) return;
}

}  // namespace

// Changes the key's effects and glyph settings in place. SetColor is left to the caller, which
// lets the question window colour its two keys differently.
void ApplyDialogButtonLook(TClButtonEx& b) {
    TEffect& e = b.ButtonEffects();
    e.SetFrameStyle(fmGradient);
    e.SetFrameWidth(10);
    e.SetFrameColor(DialogFrameColor);
    e.SetHoverColor(clBlue);
    e.SetShape(btnRectangle);
    e.SetCornerRadius(12);
    e.SetTextStyle(txLowered);
    b.Glyphs().SetLayout(lyLeft);
    b.Glyphs().SetNumber(1);
}

// ---- TDialogOk -------------------------------------------------------------

TDialogOk::TDialogOk() {
    SetupDialog(*this, "Tillant");
    TextContainer = MakeLabel(this, QRect(0, 0, DialogWidth, 137));
    ButtonOk = MakeButton(this, QRect(168, 153, 121, 96), "Ok", mrYes);
}

void TDialogOk::SetText(std::string_view text) { TextContainer->setText(Ui(text)); }

// Setting a point size replaces the 21 pixel size from DialogFont. Only the label changes, and
// nothing here turns the look back, so an error needs its own dialog object.
void TDialogOk::SetErrorLook() {
    QFont f = TextContainer->font();
    f.setPointSize(18);
    TextContainer->setFont(f);
    QPalette p = TextContainer->palette();
    p.setColor(QPalette::WindowText, ToQColor(clRed));
    TextContainer->setPalette(p);
}

void TDialogOk::keyPressEvent(QKeyEvent* e) { DialogKey(*this, e); }
// An ignored close event keeps the window open.
void TDialogOk::closeEvent(QCloseEvent* e) { e->ignore(); }
void TDialogOk::reject() {}

// ---- TDialogYesNo ----------------------------------------------------------

TDialogYesNo::TDialogYesNo() {
    SetupDialog(*this, "TILLANT");
    TextContainerBold = MakeLabel(this, QRect(0, 0, DialogWidth, 38));
    // Starts from the label's inherited font so that only the weight differs from the text below.
    QFont bold = TextContainerBold->font();
    bold.setBold(true);
    TextContainerBold->setFont(bold);
    TextContainer = MakeLabel(this, QRect(0, 38, DialogWidth, 109));
    ButtonOk = MakeButton(this, QRect(56, 153, 121, 96), "Yes", mrYes);
    ButtonOk->SetColor(clLime);
    ButtonCancel = MakeButton(this, QRect(272, 153, 121, 96), "No", mrNo);
    ButtonCancel->SetColor(clRed);
}

// Both branches set visibility and geometry, so the call can be repeated with or without a title.
// The text ends at 147 either way (0 + 147 or 38 + 109), just above the keys at 153.
void TDialogYesNo::SetTexts(std::string_view text, std::string_view title) {
    TextContainer->setText(Ui(text));
    if (title.empty()) {
        TextContainerBold->hide();
        TextContainer->setGeometry(0, 0, DialogWidth, 109 + 38);
    } else {
        TextContainerBold->setText(Ui(title));
        TextContainerBold->show();
        TextContainer->setGeometry(0, 38, DialogWidth, 109);
    }
}

void TDialogYesNo::keyPressEvent(QKeyEvent* e) { DialogKey(*this, e); }
void TDialogYesNo::closeEvent(QCloseEvent* e) { e->ignore(); }
void TDialogYesNo::reject() {}

// ---- TDialogSwitch ---------------------------------------------------------

TDialogSwitch::TDialogSwitch() = default;

// Only the captions change: the first key still gives mrYes and the second mrNo.
void TDialogSwitch::SetCaptions(std::string_view first, std::string_view second) {
    ButtonOk->SetCaption(first);
    ButtonCancel->SetCaption(second);
}

// ---- TFormSplash -----------------------------------------------------------

namespace {

// The start-up picture: the program's name on a calm gradient.
QPixmap StartupPicture(int w, int h) {
    QPixmap pm(w, h);
    QPainter p(&pm);
    // The gradient runs from top to bottom, as only its y coordinate changes.
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(40, 70, 120));
    g.setColorAt(1, QColor(120, 160, 210));
    p.fillRect(pm.rect(), g);
    QFont f(QStringLiteral("Sans Serif"));
    f.setPixelSize(48);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Tillant"));
    return pm;
}

}  // namespace

TFormSplash::TFormSplash() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Tillant startup"));
    // The window deletes itself once closed, so it must be created with new and its owner must not
    // delete it again after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(374, 290);
    Picture = new QLabel(this);
    Picture->setGeometry(0, 0, 374, 290);
    Picture->setScaledContents(true);
    Picture->setPixmap(StartupPicture(374, 290));
    ProgressText = new QLabel(this);
    // The strip lies over the picture's lowest 17 pixels, from 273 to 290. It is created after the
    // picture and so stacks above it.
    ProgressText->setGeometry(0, 290 - 17, 374, 17);
    ProgressText->setTextFormat(Qt::PlainText);
    ProgressText->setAlignment(Qt::AlignCenter);
    ProgressText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without its own background the picture would show through behind the text.
    ProgressText->setAutoFillBackground(true);
}

void TFormSplash::SetProgressText(std::string_view text) { ProgressText->setText(Ui(text)); }
