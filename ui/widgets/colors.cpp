/*
 * Converts colour values to and from QColor, reading the application palette on every call, so a
 * system colour follows a palette change the next time it is resolved.
 */
#include "ui/widgets/colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

QPalette::ColorRole RoleOf(int index) {
    switch (index) {
    case 5: return QPalette::Base;
    case 8: return QPalette::Text;
    case 16: return QPalette::Dark;
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;
    // Index 15 (clBtnFace) lands here too, as does an index without a case.
    default: return QPalette::Button;
    }
}

}  // namespace

TColor ColorToRGB(TColor c) {
    if (!IsSystemColor(c)) return TColor(uint32_t(c) & 0xFFFFFF);
    return FromQColor(QGuiApplication::palette().color(RoleOf(int(uint32_t(c) & 0xFF))));
}

QColor ToQColor(TColor c) {
    TColor rgb = ColorToRGB(c);
    return QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
}

TColor FromQColor(const QColor& c) { return RGBColor(c.red(), c.green(), c.blue()); }
