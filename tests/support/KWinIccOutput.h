#pragma once
// A stand-in of KWin 6.3's colour conversion on an output that has an ICC
// profile (System Settings' "ICC profile"), for tests that must show which
// pixels reach the display from a window: KWin's own conversion cannot be
// seen in a test (its virtual outputs take no ICC profile, there is no DRM
// device, and weston 14, which converts headless, speaks no
// wp_color_manager_v1).
//
// What it does, as KWin 6.3.6 does it (its sources):
//  - src/core/iccprofile.cpp, IccProfile::load: the profile must be a
//    display-class RGB profile with an XYZ connection space, a 'wtpt', the
//    three colorants (or 'chrm') and the three TRC curves; its colorimetry
//    is the colorants taken back from D50 through the inverse of 'chad'
//    (else adapted from D50 to 'wtpt'), its white the inverse of 'chad'
//    applied to D50 (else 'wtpt'); the TRC curves are reversed with
//    LittleCMS (cmsReverseToneCurveEx, 4096 points); its black is
//    LittleCMS's detected black point (relative colorimetric); 'vcgt' is
//    kept.
//  - src/backends/drm/drm_output.cpp, DrmOutput::createColorDescription:
//    the output's colour description is that colorimetry with the gamma 2.2
//    transfer function, its minimum luminance the profile's black (at full
//    brightness the reference luminance is the maximum), which
//    src/wayland/colormanagement_v1.cpp tells as the output's image
//    description (primaries and white in millionths).
//  - src/core/colorspace.cpp (Colorimetry, chromaticAdaptationMatrix,
//    ColorDescription::toOther, ColorDescription::sRGB, TransferFunction)
//    and src/core/colorpipeline.cpp: a surface's pixels are decoded with
//    its transfer function, the perceptual intent maps its black and
//    reference white to the output's black and reference white, its
//    primaries go to XYZ, are adapted from its white to the output's with
//    Bradford's matrix and taken into the output's primaries. KWin 6.3
//    reads sRGB as gamma 2.2: an undescribed surface is BT.709 with gamma
//    2.2, and so is one described with the protocol's srgb curve.
//  - src/backends/drm/drm_egl_layer_surface.cpp, src/opengl/icc_shader.cpp
//    and icc.frag: the scene goes into an intermediate buffer of the
//    output's colorimetry and gamma 2.2 (of the output's format; 8 bits
//    here), then for a matrix/shaper profile through the inverse TRC curves
//    and the VCGT (one lookup table) to the display.
// The display gets 8 bits a channel.

#include "core/DesktopColorTarget.h"

#include <array>
#include <cstdint>
#include <vector>

namespace testsupport {

using Rgb8 = std::array<std::uint8_t, 3>;

class KWinIccOutput
{
public:
    KWinIccOutput() = default;
    ~KWinIccOutput();
    KWinIccOutput(const KWinIccOutput&) = delete;
    KWinIccOutput& operator=(const KWinIccOutput&) = delete;

    // Loads the display profile as KWin does; false where KWin refuses it
    // (the output then stays sRGB).
    bool Load(const std::vector<std::uint8_t>& profile);

    // The output's description as get_information tells it: the profile's
    // primaries and white, gamma 2.2.
    ParametricColor Description() const;

    // The display's values for a surface's pixel described as `described`
    // (null: undescribed, which KWin takes as sRGB); with `calibrated`
    // false, the values before the VCGT (those the profile describes).
    Rgb8 Show(const Rgb8& pixel, const ParametricColor* described, bool calibrated = true) const;

private:
    struct Xyz
    {
        double X = 0, Y = 0, Z = 0;
    };
    bool m_loaded = false;
    Xyz m_red, m_green, m_blue, m_white;
    double m_black = 0; // the output's black relative to its white
    void* m_inverseTrc[3] = {nullptr, nullptr, nullptr}; // cmsToneCurve*
    void* m_vcgt[3] = {nullptr, nullptr, nullptr};       // cmsToneCurve*, or none
};

} // namespace testsupport
