#pragma once
// Height in pixels that a code page 1257 text takes when drawn word-wrapped
// into a rectangle of `width` pixels with `font` (the canvas's font).
#include <string_view>

class QFont;

int TextHeight(std::string_view text, const QFont& font, int width);
