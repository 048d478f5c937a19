#pragma once
// ICC profiles made for tests and benchmarks with LittleCMS (plain C++, no
// test framework, so that the benchmarks can compile it in too).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// A wide-gamut version-2.1 matrix/shaper profile: Adobe-RGB-like primaries
// (the green well outside sRGB's), D65 white, gamma 2.2. Empty when
// LittleCMS cannot make it.
std::vector<std::uint8_t> WideGamutProfileBytes();

// A version-2.1 monitor profile with Display-P3-like primaries, D65 white,
// gamma 2.2, described as below (at another gamma: no description).
inline constexpr const char* kP3LikeProfileDescription = "P3 like 6500K 2.2";
std::vector<std::uint8_t> P3LikeProfileBytes(double gamma = 2.2);

// A measured monitor's matrix/shaper profile of the kind ArgyllCMS and
// DisplayCAL write for their "curves + matrix" model: display class, ICC
// version 2.2 (4.3 when version4), the measured white of a wide-gamut
// monitor (near D65) as 'wtpt' with a Bradford 'chad', colorants adapted to
// D50 that add up to it, per channel a 256-entry 'curv' shaper of its own
// gamma that starts above zero (a raised black of about 0.2 % of white,
// slightly bluish, also as 'bkpt'), 'lumi' and a 'vcgt' calibration.
// Empty when LittleCMS cannot write it.
std::vector<std::uint8_t> MeasuredMonitorProfileBytes(bool version4);

// A version-4 RGB display profile described by lookup tables only (A2B0
// and B2A0 grids of 17 points), such as a measuring instrument's software
// writes, sampled from the given profile (sRGB when none is given). Such a
// profile has no matrix and tone curves: only LittleCMS converts to it.
// Empty when LittleCMS cannot make it.
std::vector<std::uint8_t> LutMonitorProfileBytes(const std::vector<std::uint8_t>& sampled = {});

// LittleCMS's own conversion of 16-bit pixels (red, green, blue) in the
// profile `from` to 8-bit pixels (red, green, blue) in the profile `to`,
// in double precision without optimisation, perceptual intent (black
// mapped to the destination's black when blackPointCompensation), rounded
// to the nearest value: the reference the printed pixels are held against.
// Empty when a profile or the transform cannot be made.
std::vector<std::uint8_t> ReferenceRgb16To8(const std::vector<std::uint8_t>& from,
                                            const std::vector<std::uint8_t>& to,
                                            const std::uint16_t* rgb, std::size_t count,
                                            bool blackPointCompensation = false);

} // namespace testsupport
