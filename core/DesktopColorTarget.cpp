#include "core/DesktopColorTarget.h"

#include "core/SRGBProfile.h"
#include "platform/Text.h"

#include <lcms2.h>

#include <cmath>
#include <string>

namespace {

bool IsChromaticity(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y) && x >= 0 && y > 0 && x + y <= 1.0 + 1e-9;
}

// Primaries a matrix can be made of: each a chromaticity, and the three
// spanning a triangle.
bool UsablePrimaries(const ColorPrimaries& p)
{
    if (!IsChromaticity(p.rx, p.ry) || !IsChromaticity(p.gx, p.gy) ||
        !IsChromaticity(p.bx, p.by) || !IsChromaticity(p.wx, p.wy))
        return false;
    const double area = (p.gx - p.rx) * (p.by - p.ry) - (p.bx - p.rx) * (p.gy - p.ry);
    return std::fabs(area) > 1e-6;
}

// A transfer function an SDR matrix/shaper profile holds.
bool SdrTransfer(const ParametricColor& d)
{
    switch (d.transfer)
    {
    case ColorTransfer::SRGB:
    case ColorTransfer::Gamma22:
    case ColorTransfer::Linear:
        return true;
    case ColorTransfer::Power:
        return std::isfinite(d.power) && d.power >= 1.0 && d.power <= 10.0;
    case ColorTransfer::Unknown:
    case ColorTransfer::PQ:
        break;
    }
    return false;
}

bool UsableDescription(const ParametricColor& d)
{
    return UsablePrimaries(d.primaries) && SdrTransfer(d);
}

// The name the desktop gives the profile on a KWin output.
std::string KWinProfileText(const OutputColorState& output)
{
    if (output.kwinSource == KWinColorSource::EDID)
        return "ディスプレイの EDID の色空間";
    if (!output.kwinIccDescription.empty())
        return output.kwinIccDescription;
    const std::size_t slash = output.kwinIccPath.find_last_of('/');
    return slash == std::string::npos ? output.kwinIccPath : output.kwinIccPath.substr(slash + 1);
}

cmsToneCurve* BuildCurve(const ParametricColor& d)
{
    switch (d.transfer)
    {
    case ColorTransfer::SRGB:
    {
        // IEC 61966-2-1 as LittleCMS's parametric type 4:
        // Y = ((a X + b)^g) for X >= d, Y = c X below.
        const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(nullptr, 4, params);
    }
    case ColorTransfer::Gamma22:
        return cmsBuildGamma(nullptr, 2.2);
    case ColorTransfer::Linear:
        return cmsBuildGamma(nullptr, 1.0);
    case ColorTransfer::Power:
        return cmsBuildGamma(nullptr, d.power);
    case ColorTransfer::Unknown:
    case ColorTransfer::PQ:
        break;
    }
    return nullptr;
}

// Well-formed UTF-8 as wide characters, for LittleCMS's text tags.
std::wstring WideText(const std::string& text)
{
    std::wstring wide;
    if (!platform::IsValidUtf8(text))
        return wide;
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        wide.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return wide;
}

} // namespace

ColorPrimaries SRGBPrimaries()
{
    return ColorPrimaries{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
}

ParametricColor SRGBDescription()
{
    ParametricColor d;
    d.primaries = SRGBPrimaries();
    d.transfer = ColorTransfer::SRGB;
    return d;
}

ParametricColor KWinSRGBDescription()
{
    ParametricColor d;
    d.primaries = SRGBPrimaries();
    d.transfer = ColorTransfer::Gamma22;
    return d;
}

bool CompositorConvertsSurfaces(const OutputColorState& output)
{
    switch (output.compositor)
    {
    case DesktopCompositor::KWin:
        // "ICC" without a profile leaves the output as sRGB.
        return output.kwinSource == KWinColorSource::EDID ||
               (output.kwinSource == KWinColorSource::ICC && !output.kwinIccPath.empty());
    case DesktopCompositor::Mutter:
        return output.mutterColorMode == kMutterColorModeBT2100;
    case DesktopCompositor::Other:
        break;
    }
    return false;
}

ViewColorTarget DecideViewColorTarget(const OutputColorState& output,
                                      const std::string& displayProfileText)
{
    ViewColorTarget target;
    if (!CompositorConvertsSurfaces(output))
    {
        target.text = displayProfileText;
        return target;
    }
    const bool protocol = output.colorManagerOffered && !output.viaXWayland;
    if (output.compositor == DesktopCompositor::KWin)
    {
        // KWin converts from what the surface is described as: described
        // as the output's own colour space, the view keeps the display's
        // gamut and KWin has (almost) nothing left to do.
        if (protocol && UsableDescription(output.outputDescription))
        {
            target.kind = ViewTargetKind::Parametric;
            target.describeSurface = true;
            target.description = output.outputDescription;
            target.text = "KWin: " + KWinProfileText(output);
            return target;
        }
        // Elsewhere KWin takes the window as sRGB, which it reads as
        // gamma 2.2: the view converts to just that (told so where the
        // protocol is offered), not to the sRGB profile's own curve.
        target.kind = ViewTargetKind::Parametric;
        target.describeSurface = protocol;
        target.description = KWinSRGBDescription();
        target.text = "KWin: sRGB (gamma 2.2)";
        return target;
    }
    // mutter's HDR mode: everything as sRGB, mapped into BT.2100 by mutter.
    target.kind = ViewTargetKind::SRGB;
    target.describeSurface = protocol;
    target.description = SRGBDescription();
    target.text = "GNOME（HDR モード）: " + GetSRGBProfileDescription();
    return target;
}

std::vector<std::uint8_t> BuildParametricProfileBytes(const ParametricColor& description,
                                                      const std::string& text)
{
    if (!UsableDescription(description))
        return {};
    const ColorPrimaries& p = description.primaries;
    const cmsCIExyY white{p.wx, p.wy, 1.0};
    const cmsCIExyYTRIPLE primaries{{p.rx, p.ry, 1.0}, {p.gx, p.gy, 1.0}, {p.bx, p.by, 1.0}};
    cmsToneCurve* curve = BuildCurve(description);
    if (curve == nullptr)
        return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (profile == nullptr)
        return {};
    std::vector<std::uint8_t> bytes;
    cmsSetProfileVersion(profile, 2.1);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    bool written = mlu != nullptr && cmsMLUsetWide(mlu, "en", "US", WideText(text).c_str()) &&
                   cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    if (mlu != nullptr)
        cmsMLUfree(mlu);
    cmsUInt32Number size = 0;
    if (written && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0)
    {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(profile);
    return bytes;
}
