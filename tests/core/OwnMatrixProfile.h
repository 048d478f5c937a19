#pragma once
// Matrix/TRC monitor profiles written by our own profile writer, as the
// monitor wizard writes them (plain C++, no test framework, so that the
// benchmarks can compile it in too).

#include <cstdint>
#include <vector>

namespace coretest {

// Chromaticities of three primaries and a white.
struct Primaries
{
    double rx, ry, gx, gy, bx, by, wx, wy;
};

inline constexpr Primaries kSRGBPrimaries{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
// Adobe RGB (1998): the green lies well outside sRGB's.
inline constexpr Primaries kWidePrimaries{0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290};

// A 'curv' element of a gamma alone (u8Fixed8), as the monitor wizard writes it.
std::vector<std::uint8_t> GammaCurveElement(double gamma);

// A version-2 matrix/TRC monitor profile as our own writers make one:
// colorants that add up to the white, adapted to D50 with Bradford, the white
// as media white, and the given 'curv' element in all three channels (empty
// when it cannot be written).
std::vector<std::uint8_t> OwnMatrixProfileBytes(const Primaries& p,
                                                const std::vector<std::uint8_t>& curve);

} // namespace coretest
