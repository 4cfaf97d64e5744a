#pragma once

#include <QRgb>
#include <array>

// The six colours the editor offers, in the order they are shown and matched.
namespace palette {
constexpr QRgb red = 0xFFF44336;
constexpr QRgb green = 0xFF4CAF50;
constexpr QRgb blue = 0xFF2196F3;
constexpr QRgb yellow = 0xFFFFEB3B;
constexpr QRgb black = 0xFF000000;
constexpr QRgb white = 0xFFFFFFFF;

// Image objects carry no colour of their own.
constexpr QRgb transparent = 0x00000000;

struct NamedColor {
    QRgb value;
    const char* name;
};

constexpr std::array<NamedColor, 6> colors{{
    {red, "Red"},
    {green, "Green"},
    {blue, "Blue"},
    {yellow, "Yellow"},
    {black, "Black"},
    {white, "White"},
}};
} // namespace palette
