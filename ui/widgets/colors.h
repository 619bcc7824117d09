#pragma once
// Colour values as the settings, the PLU pages file and the key tables write
// them: red in the low byte, then green, then blue (0x00BBGGRR). A value with
// the top byte 0xFF names a system colour by its index (the button face, the
// window background ...), resolved through the application palette. Turning a
// value into a QColor happens here and nowhere else.
#include <cstdint>

#include <QColor>

using TColor = int32_t;

constexpr TColor RGBColor(int r, int g, int b) { return TColor(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16); }
constexpr int RedOf(TColor c) { return int(uint32_t(c) & 0xFF); }
constexpr int GreenOf(TColor c) { return int(uint32_t(c) >> 8 & 0xFF); }
constexpr int BlueOf(TColor c) { return int(uint32_t(c) >> 16 & 0xFF); }

constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clRed = RGBColor(255, 0, 0);
constexpr TColor clYellow = RGBColor(255, 255, 0);
constexpr TColor clAqua = RGBColor(0, 255, 255);
constexpr TColor clLime = RGBColor(0, 255, 0);
constexpr TColor clBlue = RGBColor(0, 0, 255);
constexpr TColor clWhite = RGBColor(255, 255, 255);
constexpr TColor clGreen = RGBColor(0, 128, 0);
constexpr TColor clGray = RGBColor(128, 128, 128);

// System colours: 0xFF000000 + the system's colour index.
constexpr TColor SystemColor(int index) { return TColor(0xFF000000u | uint32_t(index)); }
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clBtnHighlight = SystemColor(20);

constexpr bool IsSystemColor(TColor c) { return (uint32_t(c) & 0xFF000000u) == 0xFF000000u; }

// A system colour becomes the RGB value the palette gives it now; other values pass.
TColor ColorToRGB(TColor c);
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);
