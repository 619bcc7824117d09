/*
 * Measures word-wrapped text with Qt's font metrics, after converting it to the UTF-8 that QString
 * expects.
 */
#include "base/common/text_height.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <climits>

#include "platform/text/text.h"

int TextHeight(std::string_view text, const QFont& font, int width) {
    const QString s = QString::fromStdString(platform::Cp1257ToUtf8(text));
    // A width of 0 or less is measured as 1 pixel.
    const QRect bounds(0, 0, width > 0 ? width : 1, INT_MAX / 2);
    return QFontMetrics(font).boundingRect(bounds, Qt::TextWordWrap, s).height();
}
