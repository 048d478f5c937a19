/*
 * Converts a colour between CIE XYZ and the three values a colour search dialog shows in XYZ, Yxy,
 * Lab or 8-bit RGB, and moves a colour in lightness, chroma and hue. XYZ goes out to the fields
 * through ColorSearchValues and comes back through ColorSearchBaseFromValues. Lab goes to
 * whole-number sliders and back through the two slider functions. ShiftedColor works on Lab in
 * polar form against the given white. RGB needs a CColorConverter; without one, each RGB path
 * returns a fixed value.
 */
#include "controls/dialogs/ColorSearchLogic.h"

#include "core/ColorConverter.h"
#include "core/RGB16.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Turns degrees into radians, for the hue offset and the hue slider.
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

} // namespace

CCIEXYZ ShiftedColor(const CCIEXYZ& color, const ColorSearchOffsets& offsets, const CCIEXYZ& white)
{
    const CCIELab lab = color.ToLab(white);
    const double lightness = lab[0] + offsets.lightness;
    // Chroma stops at zero, because a negative radius would turn the hue by 180°. For example,
    // chroma 10 with offset -15 gives 0, a grey of the same lightness.
    const double chroma = std::max(0.0, std::hypot(lab[1], lab[2]) + offsets.chroma);
    // atan2 gives the hue in radians in (-π, π]. For example, a = 0 and b = 20 gives π/2; an
    // offset of 90 makes it π, so the result has a = -20 and b = 0.
    const double hue = std::atan2(lab[2], lab[1]) + offsets.hue * kRadiansPerDegree;
    return CCIELab(lightness, chroma * std::cos(hue), chroma * std::sin(hue)).ToXYZ(white);
}

RGBColor ColorSearchPatchColor(const CCIEXYZ& xyz, const CColorConverter* converter)
{
    // With no converter the patch is white, every 16-bit channel at its top.
    if (converter == nullptr)
        return RGBColor{65535, 65535, 65535};
    RGB16 pixel{};
    converter->XYZToOutputRGB(&xyz, &pixel, 1);
    return RGBColor{pixel.r, pixel.g, pixel.b};
}

std::array<ColorSearchField, 3> ColorSearchFields(ColorSearchUnit unit)
{
    switch (unit)
    {
    case ColorSearchUnit::XYZ:
        // XYZ, Y and L run from 0 to 200, and Lab's a and b from -200 to 200. Yxy's x and y run
        // from 0 to 1 and carry 3 where the others carry 1.
        return {{{"X :", false, 1, 0.0, 200.0}, {"Y :", false, 1, 0.0, 200.0}, {"Z :", false, 1, 0.0, 200.0}}};
    case ColorSearchUnit::Yxy:
        return {{{"Y :", false, 1, 0.0, 200.0}, {"x :", false, 3, 0.0, 1.0}, {"y :", false, 3, 0.0, 1.0}}};
    case ColorSearchUnit::Lab:
        return {{{"L :", false, 1, 0.0, 200.0}, {"a :", false, 1, -200.0, 200.0}, {"b :", false, 1, -200.0, 200.0}}};
    case ColorSearchUnit::RGB:
        // RGB falls through to the return below, as does any other value of the enum.
        break;
    }
    return {{{"R :", true, 0, 0.0, 255.0}, {"G :", true, 0, 0.0, 255.0}, {"B :", true, 0, 0.0, 255.0}}};
}

std::array<double, 3> ColorSearchValues(ColorSearchUnit unit, const CCIEXYZ& xyz,
                                        const CCIEXYZ& white, const CColorConverter* converter)
{
    switch (unit)
    {
    case ColorSearchUnit::XYZ:
        return {xyz[0], xyz[1], xyz[2]};
    case ColorSearchUnit::Yxy:
    {
        const CCIEYxy yxy = xyz.ToYxy();
        return {yxy[0], yxy[1], yxy[2]};
    }
    case ColorSearchUnit::Lab:
    {
        const CCIELab lab = xyz.ToLab(white);
        return {lab[0], lab[1], lab[2]};
    }
    case ColorSearchUnit::RGB:
        break;
    }
    // With no converter the RGB fields show 255 each.
    if (converter == nullptr)
        return {255.0, 255.0, 255.0};
    RGB16 pixel{};
    converter->XYZToInputRGB(xyz, pixel);
    // Each 16-bit channel is cut to its high byte. For example, 32896 (0x8080) shows as 128.
    return {double(pixel.r >> 8), double(pixel.g >> 8), double(pixel.b >> 8)};
}

CCIEXYZ ColorSearchBaseFromValues(ColorSearchUnit unit, const std::array<double, 3>& values,
                                  const CCIEXYZ& white, const CColorConverter* converter)
{
    switch (unit)
    {
    case ColorSearchUnit::XYZ:
        return CCIEXYZ(values[0], values[1], values[2]);
    case ColorSearchUnit::Yxy:
        return CCIEYxy(values[0], values[1], values[2]).ToXYZ();
    case ColorSearchUnit::Lab:
        return CCIELab(values[0], values[1], values[2]).ToXYZ(white);
    case ColorSearchUnit::RGB:
        break;
    }
    // With no converter the RGB fields give black.
    if (converter == nullptr)
        return CCIEXYZ(0.0, 0.0, 0.0);
    // The value is truncated, clamped to 0–255 and multiplied by 257, so 255 becomes 65535 and 128
    // becomes 32896. The >> 8 above then gives 128 back.
    const auto widen = [](double v) {
        const int byte = std::clamp(static_cast<int>(v), 0, 255);
        return static_cast<std::uint16_t>(byte * 257);
    };
    const RGB16 pixel{widen(values[0]), widen(values[1]), widen(values[2])};
    CCIEXYZ xyz;
    converter->InputRGBToXYZ(pixel, xyz);
    return xyz;
}

ColorSearchSliders ColorSearchSlidersFromLab(const CCIELab& lab)
{
    ColorSearchSliders sliders;
    // The cast truncates toward zero, so L 53.9 gives the slider 53.
    sliders.lightness = static_cast<int>(lab[0]);
    sliders.chroma = static_cast<int>(std::hypot(lab[1], lab[2]));
    double hue = std::atan2(lab[2], lab[1]);
    // Moves atan2's negative half into [0, 2π). For example, -π/2 becomes 3π/2, which is 270°.
    if (hue < 0.0)
        hue += 2.0 * std::numbers::pi;
    const int degrees = static_cast<int>(hue / kRadiansPerDegree);
    // A hue that comes to 360 through rounding just below 2π is taken as 0.
    sliders.hue = degrees >= 0 && degrees < 360 ? degrees : 0;
    return sliders;
}

CCIEXYZ ColorSearchColorFromSliders(const ColorSearchSliders& sliders, const CCIEXYZ& white)
{
    const double hue = sliders.hue * kRadiansPerDegree;
    // The sliders hold whole numbers, so a colour taken to sliders and back loses its fractions.
    return CCIELab(sliders.lightness, sliders.chroma * std::cos(hue), sliders.chroma * std::sin(hue))
        .ToXYZ(white);
}

std::string ColorSearchDifferenceText(double deltaE)
{
    // Right-aligned in six characters, as "%6.2f" pads it.
    std::string text = platform::FormatDouble(deltaE, 2);
    // Pads on the left. For example, "3.14" gets two spaces; a text of six characters or more is
    // kept as it is.
    if (text.size() < 6)
        text.insert(0, 6 - text.size(), ' ');
    return text;
}
