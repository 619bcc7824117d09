#include "base/common/text_height.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

namespace {
int argc = 1;
char name[] = "text_height_test";
char* argv[] = {name, nullptr};
}  // namespace

TEST(TextHeight, WrappedWordsTakeMoreLines) {
    QApplication app(argc, argv);
    QFont font;
    font.setPixelSize(20);
    const int line = TextHeight("one", font, 1000);
    EXPECT_GT(line, 0);
    EXPECT_EQ(TextHeight("one two three four", font, 10000), line);
    // Each word on a line of its own in a narrow rectangle.
    const int narrow = TextHeight("one two three four", font, QFontMetrics(font).horizontalAdvance("three") + 2);
    EXPECT_GE(narrow, 4 * line - 4);
    // Latvian letters measure like their UTF-8 forms, not like raw bytes.
    EXPECT_EQ(TextHeight("\xC2" "bols", font, 1000), line);
}
