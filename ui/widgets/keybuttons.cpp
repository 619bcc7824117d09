/*
 * Turns key records into ready buttons. Both record constructors load the picture first and let a
 * null image decide between a picture key and a flat text key, so a bad file never leaves a key
 * blank when it has a caption. Enabling comes last, from the record's content or its flag.
 */
#include "ui/widgets/keybuttons.h"

#include "base/logs/logs.h"
#include "platform/paths/paths.h"

QImage LoadKeyPicture(const std::string& path) {
    if (path.empty()) return {};
    const std::string file = platform::ResolveCase(platform::ToNativePath(path));
    if (!platform::FileExists(file)) return {};
    QImage image(QString::fromStdString(file));
    if (image.isNull()) ProgramLogs().WriteErrorLog("LoadKeyPicture", "Picture cannot be read", LogError, file);
    return image;
}

TPluButton::TPluButton() { setEnabled(false); }

TPluButton::TPluButton(const tagPluButtonData& data) : Code(data.code), Link(data.link) {
    SetCaption(data.caption);
    // 0 is also the value of clBlack, so a record asking for black gets the default face.
    if (data.colour != 0) SetColor(data.colour);
    const QImage picture = LoadKeyPicture(data.picture);
    if (picture.isNull()) {
        ButtonEffects().SetTextStyle(txNone);
    } else {
        SetCaption("");
        Glyphs().SetBmpGlyph(picture);
    }
    setEnabled(!Code.empty() || !Link.empty());
}

TFuncButton::TFuncButton(const tagFuncButtonData& data, std::function<void(TFuncButton&)> onKey, int layoutFontSize)
    : Code(data.code), X(data.x), Y(data.y), W(data.w), H(data.h) {
    if (data.enabled) {
        if (data.colour != 0) SetColor(data.colour);
        // A picture that cannot be read leaves the key a text key.
        const QImage picture = data.picture == "0" ? QImage() : LoadKeyPicture(data.picture);
        if (picture.isNull()) {
            SetCaption(data.caption);
            ButtonEffects().SetTextStyle(txNone);
            QFont f = font();
            f.setBold(true);
            // A record size of 12 beats a layout size of 10; with both 0 the font keeps its own
            // size.
            const int size = data.fontSize != 0 ? data.fontSize : layoutFontSize;
            if (size > 0) f.setPointSize(size);
            setFont(f);
        } else {
            Glyphs().SetBmpGlyph(picture);
        }
        // The handler is copied into the button's own OnClick, so the captured pointer lives as
        // long as the button.
        if (onKey) OnClick = [this, onKey] { onKey(*this); };
    }
    setEnabled(data.enabled);
    Hidden = data.hidden;
}
