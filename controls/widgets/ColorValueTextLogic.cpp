/*
 * Turns a CIE XYZ colour into three label and value text lines in one of four notations (1 XYZ, 2
 * Yxy, 3 Lab, 4 RGB), and tests whether the colour lies outside the converter's input gamut. The
 * converter is optional. Without it, Lab uses a fixed white point, RGB lines keep their labels but
 * get no values, and the range test reports the colour as inside.
 */
#include "controls/widgets/ColorValueTextLogic.h"

#include "core/ColorConverter.h"
#include "core/RGB16.h"
#include "platform/Numbers.h"

using platform::FormatDouble;
using platform::FormatInt;

// Gives the white point that Lab is computed against: the converter's own, or fixed XYZ values
// when there is no converter.
CCIEXYZ ColorValueWhite(const CColorConverter* converter)
{
    if (converter != nullptr)
        return converter->GetWhiteXYZ();
    return CCIEXYZ(95.043, 100.0, 108.879);
}

std::array<ColorValueLine, 3> BuildColorValueLines(int notation, const CCIEXYZ& value, bool showValues,
                                                   const CColorConverter* converter)
{
    std::array<ColorValueLine, 3> lines;
    static constexpr const char* kLabels[4][3] = {
        {"X :", "Y :", "Z :"}, {"Y :", "x :", "y :"}, {"L :", "a :", "b :"}, {"R :", "G :", "B :"}};
    // Notations outside 1..4 give three blank lines with no labels. Notation n picks row n - 1 of
    // kLabels.
    if (notation < 1 || notation > 4)
        return lines;
    for (std::size_t i = 0; i < 3; ++i)
        lines[i].label = kLabels[notation - 1][i];
    // When values are hidden, only the labels are filled.
    if (!showValues)
        return lines;
    switch (notation)
    {
    case 1:
        for (std::size_t i = 0; i < 3; ++i)
            lines[i].value = FormatDouble(value[i], 1);
        break;
    case 2: {
        const CCIEYxy yxy = value.ToYxy();
        // Y keeps one decimal, while the x and y chromaticity coordinates get three.
        lines[0].value = FormatDouble(yxy[0], 1);
        lines[1].value = FormatDouble(yxy[1], 3);
        lines[2].value = FormatDouble(yxy[2], 3);
        break;
    }
    case 3: {
        const CCIELab lab = value.ToLab(ColorValueWhite(converter));
        for (std::size_t i = 0; i < 3; ++i)
            lines[i].value = FormatDouble(lab[i], 1);
        break;
    }
    case 4:
        // Without a converter, the RGB values stay empty.
        if (converter != nullptr)
        {
            RGB16 rgb{};
            converter->XYZToInputRGB(value, rgb);
            // The 16-bit channels are shifted down to 0..255. For example, 0xFFFF >> 8 = 255 and
            // 0x8080 >> 8 = 128.
            lines[0].value = FormatInt(rgb.r >> 8);
            lines[1].value = FormatInt(rgb.g >> 8);
            lines[2].value = FormatInt(rgb.b >> 8);
        }
        break;
    default:
        break;
    }
    return lines;
}

bool ColorValueOutOfRange(const CCIEXYZ& value, const CColorConverter* converter)
{
    if (converter == nullptr)
        return false;
    bool inside = false;
    // IsInInputGamut reports through inside; the span passes the single value as a one-element
    // range.
    converter->IsInInputGamut(inside, std::span<const CCIEXYZ>(&value, 1));
    return !inside;
}
