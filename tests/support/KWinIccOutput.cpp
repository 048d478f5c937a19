/*
 * Reproduces the compositor's conversion of one surface pixel for an output that has an ICC
 * profile. Load reads the profile with LittleCMS into primaries, white, a black level, reversed
 * TRC curves and optional VCGT curves; Description reports those primaries and white as xy values;
 * Show builds a matrix from the surface's primaries to the output's with Bradford adaptation, then
 * lifts black, quantises to an 8-bit gamma 2.2 buffer and applies the inverse TRC and, optionally,
 * the VCGT. Until a Load succeeds, Description returns a default description and Show returns the
 * pixel unchanged. The object owns its tone curves and frees them itself.
 */
#include "tests/support/KWinIccOutput.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>

namespace testsupport {

namespace {

// The tone curves are held as void* because the header names no LittleCMS type; this casts one
// back.
cmsToneCurve* Curve(void* curve)
{
    return static_cast<cmsToneCurve*>(curve);
}

// cmsMAT3 keeps its rows in v[], so row r takes the r-th component of each vector: a, b and c
// become the columns.
cmsMAT3 Columns(const cmsVEC3& a, const cmsVEC3& b, const cmsVEC3& c)
{
    cmsMAT3 m;
    for (int row = 0; row < 3; ++row)
        _cmsVEC3init(&m.v[row], a.n[row], b.n[row], c.n[row]);
    return m;
}

cmsVEC3 Vec(double x, double y, double z)
{
    cmsVEC3 v;
    _cmsVEC3init(&v, x, y, z);
    return v;
}

cmsVEC3 Apply(const cmsMAT3& m, const cmsVEC3& v)
{
    cmsVEC3 r;
    _cmsMAT3eval(&r, &m, &v);
    return r;
}

cmsMAT3 Times(const cmsMAT3& a, const cmsMAT3& b)
{
    cmsMAT3 r;
    _cmsMAT3per(&r, &a, &b);
    return r;
}

// A singular matrix yields the identity, so callers never read an uninitialised result.
cmsMAT3 Inverse(const cmsMAT3& m)
{
    cmsMAT3 r;
    if (!_cmsMAT3inverse(&m, &r))
        _cmsMAT3identity(&r);
    return r;
}

// Colorimetry::calculateToXYZMatrix: the colorants scaled so that full
// red, green and blue add up to the white.
cmsMAT3 ToXYZ(const cmsVEC3& red, const cmsVEC3& green, const cmsVEC3& blue, const cmsVEC3& white)
{
    // Solves M·s = white for the amounts s of each colorant, so the scaled columns add up exactly
    // to the white.
    const cmsVEC3 scale = Apply(Inverse(Columns(red, green, blue)), white);
    return Columns(Vec(red.n[0] * scale.n[0], red.n[1] * scale.n[0], red.n[2] * scale.n[0]),
                   Vec(green.n[0] * scale.n[1], green.n[1] * scale.n[1], green.n[2] * scale.n[1]),
                   Vec(blue.n[0] * scale.n[2], blue.n[1] * scale.n[2], blue.n[2] * scale.n[2]));
}

cmsVEC3 XyToXYZ(double x, double y)
{
    // Chromaticity taken to XYZ with Y = 1, e.g. D65 (0.3127, 0.3290) gives (0.9505, 1, 1.0891).
    return Vec(x / y, 1.0, (1.0 - x - y) / y);
}

// Colorimetry::chromaticAdaptationMatrix: Bradford's cone response, with
// KWin's own coefficients.
cmsMAT3 Adaptation(const cmsVEC3& from, const cmsVEC3& to)
{
    cmsMAT3 bradford;
    _cmsVEC3init(&bradford.v[0], 0.8951, 0.2664, -0.1614);
    _cmsVEC3init(&bradford.v[1], -0.7502, 1.7135, 0.0367);
    _cmsVEC3init(&bradford.v[2], 0.0389, -0.0685, 1.0296);
    cmsMAT3 inverse;
    _cmsVEC3init(&inverse.v[0], 0.9869929, -0.1470543, 0.1599627);
    _cmsVEC3init(&inverse.v[1], 0.4323053, 0.5183603, 0.0492912);
    _cmsVEC3init(&inverse.v[2], -0.0085287, 0.0400428, 0.9684867);
    // Both whites go into cone space; the diagonal ratios scale the source's cone responses to the
    // destination's, and the outer product maps the source white onto the destination white.
    const cmsVEC3 a = Apply(bradford, to);
    const cmsVEC3 b = Apply(bradford, from);
    cmsMAT3 scale;
    _cmsMAT3identity(&scale);
    for (int i = 0; i < 3; ++i)
        scale.v[i].n[i] = a.n[i] / b.n[i];
    return Times(inverse, Times(scale, bradford));
}

// A surface's value relative to its reference white: its transfer
// function's nits (TransferFunction::encodedToNits, between the function's
// minimum of 0.2 and maximum of 80 nits) with the minimum taken off and
// divided by the reference (ColorDescription::toOther's perceptual
// mapping). KWin 6.3 reads sRGB as gamma 2.2 (ColorDescription::sRGB, and
// the protocol's srgb transfer function in colormanagement_v1.cpp).
double Relative(double e, const ParametricColor& d)
{
    // sRGB and gamma 2.2 decode alike: 0.5 gives 0.5^2.2 ≈ 0.2176. Power, Unknown and PQ fall
    // through and keep the encoded value.
    e = std::clamp(e, 0.0, 1.0);
    switch (d.transfer)
    {
    case ColorTransfer::SRGB:
    case ColorTransfer::Gamma22:
        return std::pow(e, 2.2);
    case ColorTransfer::Linear:
        return e;
    case ColorTransfer::Power:
    case ColorTransfer::Unknown:
    case ColorTransfer::PQ:
        break;
    }
    return e;
}

std::uint8_t Byte(double v)
{
    // lround rounds halves away from zero: 0.5 gives 127.5, which becomes 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// KWin's sRGB description (ColorDescription::sRGB): BT.709 primaries, D65,
// gamma 2.2.
ParametricColor KWinSRGB()
{
    ParametricColor d;
    d.primaries = ColorPrimaries{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    d.transfer = ColorTransfer::Gamma22;
    return d;
}

} // namespace

KWinIccOutput::~KWinIccOutput()
{
    // Each slot is either null or a curve this object created, so it is freed exactly once.
    for (void*& curve : m_inverseTrc)
        if (curve != nullptr)
            cmsFreeToneCurve(Curve(curve));
    for (void*& curve : m_vcgt)
        if (curve != nullptr)
            cmsFreeToneCurve(Curve(curve));
}

bool KWinIccOutput::Load(const std::vector<std::uint8_t>& bytes)
{
    // Cleared first, so a profile that fails to load leaves the object unloaded even when an
    // earlier load succeeded.
    m_loaded = false;
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (h == nullptr)
        return false;
    bool ok = cmsGetDeviceClass(h) == cmsSigDisplayClass && cmsGetPCS(h) == cmsSigXYZData &&
              cmsGetColorSpace(h) == cmsSigRgbData;
    const auto* wtpt = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    // A zero Y in the white would make its chromaticity undefined.
    ok = ok && wtpt != nullptr && wtpt->Y != 0;
    cmsVEC3 red{}, green{}, blue{}, white{};
    if (ok)
    {
        white = Vec(wtpt->X, wtpt->Y, wtpt->Z);
        const auto* chad = static_cast<const cmsMAT3*>(cmsReadTag(h, cmsSigChromaticAdaptationTag));
        cmsMAT3 fromD50;
        if (chad != nullptr)
        {
            // With 'chad', its inverse takes the colorants back from D50, and the white becomes
            // that inverse applied to D50 instead of 'wtpt'.
            fromD50 = Inverse(*chad);
            white = Apply(fromD50, Vec(0.9642, 1.0, 0.8249));
        }
        else
        {
            const cmsVEC3 d50 = Vec(cmsD50_XYZ()->X, cmsD50_XYZ()->Y, cmsD50_XYZ()->Z);
            // Without 'chad', colorants are adapted from D50 to the profile's own white.
            fromD50 = Adaptation(d50, white);
        }
        // 'chrm' gives chromaticities, used directly with Y = 1; ToXYZ rescales them against the
        // white later.
        if (const auto* chrm = static_cast<const cmsCIExyYTRIPLE*>(cmsReadTag(h, cmsSigChromaticityTag)))
        {
            red = XyToXYZ(chrm->Red.x, chrm->Red.y);
            green = XyToXYZ(chrm->Green.x, chrm->Green.y);
            blue = XyToXYZ(chrm->Blue.x, chrm->Blue.y);
        }
        else
        {
            const auto* r = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigRedColorantTag));
            const auto* g = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigGreenColorantTag));
            const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigBlueColorantTag));
            // Neither 'chrm' nor all three colorants: the profile is refused.
            ok = r != nullptr && g != nullptr && b != nullptr;
            if (ok)
            {
                red = Apply(fromD50, Vec(r->X, r->Y, r->Z));
                green = Apply(fromD50, Vec(g->X, g->Y, g->Z));
                blue = Apply(fromD50, Vec(b->X, b->Y, b->Z));
            }
        }
    }
    const cmsTagSignature trcTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    // The loop stops at the first missing curve; the curves of earlier channels stay replaced,
    // which is harmless because m_loaded stays false.
    for (int c = 0; ok && c < 3; ++c)
    {
        const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(h, trcTags[c]));
        ok = trc != nullptr;
        if (ok)
        {
            if (m_inverseTrc[c] != nullptr)
                cmsFreeToneCurve(Curve(m_inverseTrc[c]));
            // The reversed curve maps linear light back to the device's encoded value.
            m_inverseTrc[c] = cmsReverseToneCurveEx(4096, trc);
            ok = m_inverseTrc[c] != nullptr;
        }
    }
    // The output's minimum luminance relative to its maximum.
    cmsCIEXYZ black{};
    // Y of the detected black point, or 0 when the profile failed or no black point is detected.
    m_black = ok && cmsDetectDestinationBlackPoint(&black, h, INTENT_RELATIVE_COLORIMETRIC, 0)
                  ? black.Y
                  : 0.0;
    // The 'vcgt' tag holds three curve pointers owned by the profile; each is duplicated so it
    // outlives cmsCloseProfile. If the tag or its first curve is missing, all three slots become
    // null.
    const auto* vcgt = static_cast<cmsToneCurve* const*>(cmsReadTag(h, cmsSigVcgtTag));
    for (int c = 0; ok && c < 3; ++c)
    {
        if (m_vcgt[c] != nullptr)
            cmsFreeToneCurve(Curve(m_vcgt[c]));
        m_vcgt[c] = vcgt != nullptr && vcgt[0] != nullptr ? cmsDupToneCurve(vcgt[c]) : nullptr;
    }
    cmsCloseProfile(h);
    // A colorant with Y = 0 is refused as well.
    if (!ok || red.n[1] == 0 || green.n[1] == 0 || blue.n[1] == 0)
        return false;
    m_red = {red.n[0], red.n[1], red.n[2]};
    m_green = {green.n[0], green.n[1], green.n[2]};
    m_blue = {blue.n[0], blue.n[1], blue.n[2]};
    m_white = {white.n[0], white.n[1], white.n[2]};
    m_loaded = true;
    return true;
}

ParametricColor KWinIccOutput::Description() const
{
    // xy in millionths, as the protocol carries them.
    const auto xy = [](const Xyz& c, double& x, double& y) {
        const double sum = c.X + c.Y + c.Z;
        x = std::round(c.X / sum * 1e6) / 1e6;
        y = std::round(c.Y / sum * 1e6) / 1e6;
    };
    ParametricColor d;
    if (!m_loaded)
        return d;
    ColorPrimaries& p = d.primaries;
    xy(m_red, p.rx, p.ry);
    xy(m_green, p.gx, p.gy);
    xy(m_blue, p.bx, p.by);
    xy(m_white, p.wx, p.wy);
    // Always gamma 2.2, whatever the profile's TRC curves are.
    d.transfer = ColorTransfer::Gamma22;
    return d;
}

Rgb8 KWinIccOutput::Show(const Rgb8& pixel, const ParametricColor* described,
                         bool calibrated) const
{
    if (!m_loaded)
        return pixel;
    // A null description means undescribed, which is read as the KWin sRGB (BT.709, D65, gamma
    // 2.2).
    const ParametricColor source = described != nullptr ? *described : KWinSRGB();
    const ColorPrimaries& p = source.primaries;
    const cmsVEC3 sourceWhite = XyToXYZ(p.wx, p.wy);
    const cmsMAT3 sourceToXYZ =
        ToXYZ(XyToXYZ(p.rx, p.ry), XyToXYZ(p.gx, p.gy), XyToXYZ(p.bx, p.by), sourceWhite);
    const cmsVEC3 white = Vec(m_white.X, m_white.Y, m_white.Z);
    const cmsMAT3 outputToXYZ = ToXYZ(Vec(m_red.X, m_red.Y, m_red.Z),
                                      Vec(m_green.X, m_green.Y, m_green.Z),
                                      Vec(m_blue.X, m_blue.Y, m_blue.Z), white);
    // Into the output's colour space, then out through the profile.
    const cmsMAT3 toOutput =
        Times(Inverse(outputToXYZ), Times(Adaptation(sourceWhite, white), sourceToXYZ));
    // Each channel is decoded to linear before the matrix, so mixing happens in light, not in code
    // values.
    const cmsVEC3 relative = Apply(toOutput, Vec(Relative(pixel[0] / 255.0, source),
                                                 Relative(pixel[1] / 255.0, source),
                                                 Relative(pixel[2] / 255.0, source)));
    Rgb8 shown{};
    for (int c = 0; c < 3; ++c)
    {
        // The reference white to the output's, black to its black (the
        // perceptual intent's black point compensation, in the same matrix
        // as the primaries: nothing is clipped in between), into the
        // intermediate buffer of the output's gamma 2.2 in 8 bits
        // (drm_egl_layer_surface.cpp), read back linear by the ICC pass.
        const double linear = std::clamp(m_black + (1.0 - m_black) * relative.n[c], 0.0, 1.0);
        // Round trip through 8 bits: linear 0.2176 encodes to 0.5, stored as 128/255, which is
        // read back as about 0.2195.
        const double stored = std::round(std::pow(linear, 1.0 / 2.2) * 255.0) / 255.0;
        const auto v = static_cast<cmsFloat32Number>(std::pow(stored, 2.2));
        // The VCGT applies after the inverse TRC, and only when calibrated is true and the profile
        // has one.
        cmsFloat32Number out = cmsEvalToneCurveFloat(Curve(m_inverseTrc[c]), v);
        if (calibrated && m_vcgt[c] != nullptr)
            out = cmsEvalToneCurveFloat(Curve(m_vcgt[c]), out);
        shown[static_cast<std::size_t>(c)] = Byte(out);
    }
    return shown;
}

} // namespace testsupport
