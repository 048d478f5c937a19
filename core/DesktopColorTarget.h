#pragma once
// What a view of the photograph converts to on one of the desktop's outputs.
//
// Most desktops pass a window's pixels to the display unchanged, so a view
// converts to the display's profile. Two do not:
//  - KWin 6 with a profile on the output (System Settings' "ICC profile" or
//    "Built-in", kept as colorProfileSource "ICC" or "EDID") converts every
//    window itself, an undescribed one (and every XWayland one) taken as
//    sRGB;
//  - mutter in its HDR mode (colour mode BT.2100) takes every window as
//    sRGB and maps it to PQ.
// There a picture converted to the display's profile would be converted a
// second time. Where the compositor offers wp_color_manager_v1 to the
// window, the view's surface is described to it parametrically and the
// view converts to exactly that description (on KWin the output's own
// primaries and transfer function, so the display's gamut is kept);
// elsewhere the view converts to sRGB and the compositor does the rest.
// KWin 6 reads sRGB as sRGB's primaries with a pure gamma 2.2 curve (an
// undescribed window, and one described with the srgb curve alike): a view
// converted to the sRGB profile's own curve would come out darker in the
// shadows, so on KWin the view converts to that description instead.
//
// The decision is one pure function of the output's state, the same for
// the preview, the full-screen view, the slide show and the print
// previews; the parametric description becomes a profile made in memory.

#include "platform/KWinOutputs.h"

#include <cstdint>
#include <string>
#include <vector>

// Who composes the desktop the window is shown on.
enum class DesktopCompositor
{
    Other, // X11, Plasma 5, weston, ...: pixels reach the display unchanged
    KWin,  // KWin 6 (Plasma 6)
    Mutter // mutter (GNOME)
};

// kde_output_device_v2's color_profile_source (platform/KWinOutputs.h).
using platform::KWinColorSource;

// Transfer functions of wp_color_manager_v1 the decision tells apart.
enum class ColorTransfer
{
    Unknown, // not told, or one no SDR profile can hold
    SRGB,    // IEC 61966-2-1
    Gamma22, // pure power 2.2
    Power,   // pure power of the given exponent
    Linear,  // ext_linear
    PQ       // SMPTE ST 2084
};

// CIE 1931 xy of the red, green and blue primaries and the white point.
struct ColorPrimaries
{
    double rx = 0, ry = 0, gx = 0, gy = 0, bx = 0, by = 0, wx = 0, wy = 0;
    bool operator==(const ColorPrimaries&) const = default;
};

ColorPrimaries SRGBPrimaries();

// A parametric image description: primaries and a transfer function.
struct ParametricColor
{
    ColorPrimaries primaries;
    ColorTransfer transfer = ColorTransfer::Unknown;
    double power = 0; // the exponent of ColorTransfer::Power
    bool operator==(const ParametricColor&) const = default;
};

// The sRGB description (sRGB primaries, the sRGB curve).
ParametricColor SRGBDescription();
// sRGB as KWin 6 reads it: sRGB primaries, gamma 2.2.
ParametricColor KWinSRGBDescription();

// One output's state as the desktop tells it.
struct OutputColorState
{
    DesktopCompositor compositor = DesktopCompositor::Other;
    // The window reaches the compositor through XWayland (no protocol of
    // its own; always sRGB to KWin and mutter).
    bool viaXWayland = false;
    // KWin: the output's colour-profile source and the ICC profile it was
    // given (its path, and its description where it could be read).
    KWinColorSource kwinSource = KWinColorSource::Unknown;
    std::string kwinIccPath;
    std::string kwinIccDescription;
    // mutter: the monitor's colour mode (0 default, 1 BT.2100).
    int mutterColorMode = 0;
    // wp_color_manager_v1 is offered to the window, with the parametric
    // creator; and the output's own description as get_information told
    // it (transfer Unknown where it was not told).
    bool colorManagerOffered = false;
    ParametricColor outputDescription;
};

// What a view converts to.
enum class ViewTargetKind
{
    DisplayProfile, // the display's profile, as the desktop names it
    Parametric,     // the description (told to the compositor where it listens)
    SRGB            // sRGB; the compositor converts from there
};

struct ViewColorTarget
{
    ViewTargetKind kind = ViewTargetKind::DisplayProfile;
    // The view's surface is described to the compositor (with description).
    bool describeSurface = false;
    ParametricColor description;
    // What "表示色空間" says: the display profile's own text, or the
    // desktop and what the view is converted to for it to convert from.
    std::string text;
    bool operator==(const ViewColorTarget&) const = default;
};

inline constexpr int kMutterColorModeBT2100 = 1;

// The decision. displayProfileText is the display profile's description,
// said as it stands where the display's profile applies.
ViewColorTarget DecideViewColorTarget(const OutputColorState& output,
                                      const std::string& displayProfileText);

// The compositor converts client surfaces on that output.
bool CompositorConvertsSurfaces(const OutputColorState& output);

// A version-2.1 matrix/shaper profile made in memory with LittleCMS from
// the description, its description tag the given text; empty when the
// description holds no usable primaries or transfer function.
std::vector<std::uint8_t> BuildParametricProfileBytes(const ParametricColor& description,
                                                      const std::string& text);
