/*
 * Builds test data: a one-gamma 'curv' curve element and a complete matrix/TRC monitor profile
 * from chromaticities. The profile bytes come from CColorProfile, with colorants that add up to
 * the white, passed through BradfordAdapt. Any failing step gives an empty vector.
 */
#include "tests/core/OwnMatrixProfile.h"

#include "core/ColorProfile.h"
#include "core/StdMatrix.h"

#include <cmath>
#include <cstring>

namespace coretest {

std::vector<std::uint8_t> GammaCurveElement(double gamma)
{
    // Fourteen bytes: the "curv" signature, four zero bytes, a big-endian entry count of one, then
    // the gamma as a big-endian u8Fixed8.
    std::vector<std::uint8_t> e(14, 0);
    std::memcpy(e.data(), "curv", 4);
    e[11] = 1;
    // For example, gamma 2.2 gives 2.2 * 256 = 563.2, rounded to 563 = 0x0233, so the bytes are
    // 0x02 and 0x33.
    const auto v = static_cast<std::uint16_t>(std::lround(gamma * 256.0));
    e[12] = static_cast<std::uint8_t>(v >> 8);
    e[13] = static_cast<std::uint8_t>(v);
    return e;
}

std::vector<std::uint8_t> OwnMatrixProfileBytes(const Primaries& p,
                                                const std::vector<std::uint8_t>& curve)
{
    // Turns chromaticity x, y into XYZ with Y fixed at 1.
    const auto xyzOf = [](double x, double y) { return CStdVector{x / y, 1.0, (1.0 - x - y) / y}; };
    const CStdVector white = xyzOf(p.wx, p.wy);
    const CStdVector primaries[3] = {xyzOf(p.rx, p.ry), xyzOf(p.gx, p.gy), xyzOf(p.bx, p.by)};
    // The columns hold the primaries' XYZ, so the inverse applied to the white gives the amount of
    // each primary that adds up to the white.
    CStdMatrix m(3, 3);
    for (std::uint32_t c = 0; c < 3; ++c)
        for (std::uint32_t r = 0; r < 3; ++r)
            m.SetAt(r, c, primaries[c][r]);
    // Primaries whose XYZ columns cannot be inverted give no profile.
    if (!m.Invert())
        return {};
    const CStdVector scale = m.MultiplyVector(white);
    CStdVector colorants[3];
    for (std::size_t c = 0; c < 3; ++c)
    {
        colorants[c] = primaries[c];
        colorants[c] *= scale[c];
    }
    // The colorants go to BradfordAdapt together with the white, while the wtpt tag below is given
    // that same white.
    BradfordAdapt(colorants[0], colorants[1], colorants[2], white);
    CColorProfile writer;
    // The && chain stops at the first failing step, and each later step is skipped once ok is
    // false.
    bool ok = writer.CreateInMemory("monitor") &&
              writer.SetHeader(IccSignature("mntr"), IccSignature("XYZ ")) &&
              writer.SetDescriptionTag(IccSignature("desc"), "Own Matrix") &&
              writer.SetXYZTag(white, IccSignature("wtpt")) &&
              writer.SetXYZTag(colorants[0], IccSignature("rXYZ")) &&
              writer.SetXYZTag(colorants[1], IccSignature("gXYZ")) &&
              writer.SetXYZTag(colorants[2], IccSignature("bXYZ"));
    // The same curve element goes into all three channels.
    for (const char* tag : {"rTRC", "gTRC", "bTRC"})
        ok = ok && writer.SetTagElement(IccSignature(tag), curve);
    std::vector<std::uint8_t> bytes;
    if (!ok || !writer.GetProfileBytes(bytes))
        return {};
    return bytes;
}

} // namespace coretest
