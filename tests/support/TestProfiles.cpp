/*
 * Builds ICC profiles for tests in memory with LittleCMS and returns them as byte vectors, plus a
 * reference pixel conversion between two such profiles. Simple matrix/shaper profiles are left to
 * LittleCMS's own RGB builder. The measured monitor profile is worked out by hand: colorants from
 * chromaticities scaled to meet the white, adapted to D50 with a Bradford matrix, then written tag
 * by tag. The lookup-table profile samples a pair of RGB/Lab transforms into grids. Each function
 * closes every LittleCMS handle it opened and returns an empty vector when any step fails.
 */
#include "tests/support/TestProfiles.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace testsupport {

namespace {

// A version-2.1 matrix/shaper profile of the chromaticities (red, green,
// blue, white as x, y pairs) with one gamma; the description when given.
std::vector<std::uint8_t> MatrixShaperBytes(const double (&xy)[8], double gamma,
                                            const char* description)
{
    const cmsCIExyY white{xy[6], xy[7], 1.0};
    const cmsCIExyYTRIPLE primaries{{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
    // One curve serves all three channels and is released as soon as the profile exists.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    if (!curve)
        return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    std::vector<std::uint8_t> bytes;
    if (profile)
    {
        // Set after creation, so that the saved header carries 2.1 rather than the version
        // LittleCMS gives a new profile.
        cmsSetProfileVersion(profile, 2.1);
        if (description)
        {
            cmsMLU* text = cmsMLUalloc(nullptr, 1);
            cmsMLUsetASCII(text, "en", "US", description);
            cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
            cmsMLUfree(text);
        }
        cmsUInt32Number size = 0;
        // Two passes: with no buffer the call only reports the size; the second fills the buffer,
        // and a failure there clears it so the caller sees an empty result.
        if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0)
        {
            bytes.resize(size);
            if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
                bytes.clear();
        }
        cmsCloseProfile(profile);
    }
    return bytes;
}

// The same two-pass save as above, for profiles built tag by tag; empty when either pass fails or
// the size is zero.
std::vector<std::uint8_t> SavedBytes(cmsHPROFILE profile)
{
    std::vector<std::uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0)
    {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    return bytes;
}

using Matrix3 = std::array<double, 9>;

// Row-major 3 x 3 product a·b: element i*3+j is row i, column j.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

// Adjugate divided by the determinant; for the identity matrix det is 1 and the result is the
// identity.
Matrix3 Inverse(const Matrix3& m)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
            (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
}

// Matrix times column vector, row by row.
std::array<double, 3> Apply(const Matrix3& m, const std::array<double, 3>& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Bradford adaptation from white `from` to D50.
Matrix3 BradfordToD50(const std::array<double, 3>& from)
{
    // The Bradford cone-response matrix; d50 is the D50 white with Y = 1.
    constexpr Matrix3 kBradford{0.8951,  0.2664, -0.1614, -0.7502, 1.7135,
                                0.0367,  0.0389, -0.0685, 1.0296};
    const std::array<double, 3> d50{0.9642, 1.0, 0.8249};
    const std::array<double, 3> coneFrom = Apply(kBradford, from);
    const std::array<double, 3> coneTo = Apply(kBradford, d50);
    Matrix3 scale{};
    for (int i = 0; i < 3; ++i)
        scale[i * 4] = coneTo[i] / coneFrom[i];
    return Multiply(Inverse(kBradford), Multiply(scale, kBradford));
}

} // namespace

std::vector<std::uint8_t> MeasuredMonitorProfileBytes(bool version4)
{
    // Measured chromaticities of a wide-gamut panel, its white a little off
    // D65, and per channel the black level and gamma of the shaper fit.
    const double xy[8] = {0.6835, 0.3092, 0.2121, 0.7134, 0.1502, 0.0524, 0.3129, 0.3286};
    const double black[3] = {0.0019, 0.0021, 0.0027};
    const double gamma[3] = {2.212, 2.187, 2.243};

    // Chromaticity to XYZ with Y = 1: the white (0.3129, 0.3286) gives X ≈ 0.9522, Z = 0.3585 /
    // 0.3286 ≈ 1.0910.
    const auto xyzOf = [](double x, double y) {
        return std::array<double, 3>{x / y, 1.0, (1.0 - x - y) / y};
    };
    const std::array<double, 3> white = xyzOf(xy[6], xy[7]);
    // Each column holds one primary's XYZ (red, green, blue), each with Y = 1.
    Matrix3 primaries{};
    for (int c = 0; c < 3; ++c)
    {
        const std::array<double, 3> p = xyzOf(xy[2 * c], xy[2 * c + 1]);
        for (int r = 0; r < 3; ++r)
            primaries[r * 3 + c] = p[r];
    }
    // Solves P·w = white. Scaling each column by its weight makes R = G = B = 1 add up to the
    // white, so the Y row sums to 1.
    const std::array<double, 3> weight = Apply(Inverse(primaries), white);
    Matrix3 colorants = primaries;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            colorants[r * 3 + c] *= weight[c];
    // Colorants are stored adapted to D50 and the matrix itself goes into 'chad', so that the
    // adaptation back to the measured white can be recovered.
    const Matrix3 chad = BradfordToD50(white);
    const Matrix3 adapted = Multiply(chad, colorants);

    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    if (!h)
        return {};
    // 4.3 when version4, otherwise 2.2.
    cmsSetProfileVersion(h, version4 ? 4.3 : 2.2);
    cmsSetDeviceClass(h, cmsSigDisplayClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);

    // Each write is only attempted while every earlier step succeeded. A failure anywhere leaves
    // ok false and the result empty, but the frees below still run.
    bool ok = true;
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    ok = text &&
         cmsMLUsetASCII(text, "en", "US", "Measured wide-gamut monitor (curves + matrix)") &&
         cmsWriteTag(h, cmsSigProfileDescriptionTag, text);
    if (text)
        cmsMLUfree(text);

    const cmsCIEXYZ wtpt{white[0], white[1], white[2]};
    ok = ok && cmsWriteTag(h, cmsSigMediaWhitePointTag, &wtpt);
    // The tag takes the nine doubles in row order, which matches Matrix3's layout.
    ok = ok && cmsWriteTag(h, cmsSigChromaticAdaptationTag, chad.data());
    const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                             cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c)
    {
        const cmsCIEXYZ colorant{adapted[c], adapted[3 + c], adapted[6 + c]};
        ok = ok && cmsWriteTag(h, colorantTags[c], &colorant);
    }

    // The shapers: 256 measured steps, a black above zero, each its own
    // gamma, with the small ripple of a fit to readings.
    const cmsTagSignature trcTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    std::array<double, 3> blackXYZ{};
    for (int c = 0; c < 3; ++c)
    {
        cmsUInt16Number table[256];
        for (int i = 0; i < 256; ++i)
        {
            const double x = i / 255.0;
            const double ripple = 0.0004 * std::sin(x * 37.0 + c) * x * (1.0 - x);
            // At x = 1 the ripple is zero and v is exactly 1 (65535). At x = 0 v is the black
            // level: red 0.0019 · 65535 ≈ 124.5 rounds to 125, green gives 138 and blue 177.
            const double v = black[c] + (1.0 - black[c]) * std::pow(x, gamma[c]) + ripple;
            table[i] = static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
        }
        for (int r = 0; r < 3; ++r)
            blackXYZ[r] += colorants[r * 3 + c] * table[0] / 65535.0;
        cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 256, table);
        ok = ok && curve && cmsWriteTag(h, trcTags[c], curve);
        if (curve)
            cmsFreeToneCurve(curve);
    }
    const cmsCIEXYZ bkpt{blackXYZ[0], blackXYZ[1], blackXYZ[2]};
    ok = ok && cmsWriteTag(h, cmsSigMediaBlackPointTag, &bkpt);
    // 'lumi' is absolute: the white scaled so that Y is 160 cd/m².
    const cmsCIEXYZ lumi{white[0] * 160.0, 160.0, white[2] * 160.0};
    ok = ok && cmsWriteTag(h, cmsSigLuminanceTag, &lumi);

    // The calibration the video card loads: a slight correction per channel.
    cmsToneCurve* vcgt[3] = {cmsBuildGamma(nullptr, 0.98), cmsBuildGamma(nullptr, 1.0),
                             cmsBuildGamma(nullptr, 1.03)};
    ok = ok && vcgt[0] && vcgt[1] && vcgt[2] && cmsWriteTag(h, cmsSigVcgtTag, vcgt);
    for (cmsToneCurve* curve : vcgt)
        if (curve)
            cmsFreeToneCurve(curve);

    // Saved only when every tag above was written.
    std::vector<std::uint8_t> bytes = ok ? SavedBytes(h) : std::vector<std::uint8_t>{};
    cmsCloseProfile(h);
    return bytes;
}

std::vector<std::uint8_t> WideGamutProfileBytes()
{
    static constexpr double kAdobeLike[8] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290};
    return MatrixShaperBytes(kAdobeLike, 2.2, nullptr);
}

std::vector<std::uint8_t> P3LikeProfileBytes(double gamma)
{
    static constexpr double kP3Like[8] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
    // Only a gamma of exactly 2.2 gets the description; any other gamma gives a profile with none.
    return MatrixShaperBytes(kP3Like, gamma, gamma == 2.2 ? kP3LikeProfileDescription : nullptr);
}

std::vector<std::uint8_t> LutMonitorProfileBytes(const std::vector<std::uint8_t>& sampled)
{
    // With no bytes given, LittleCMS's built-in sRGB is sampled; otherwise the given profile is
    // parsed.
    cmsHPROFILE rgb = sampled.empty()
                          ? cmsCreate_sRGBProfile()
                          : cmsOpenProfileFromMem(sampled.data(),
                                                  static_cast<cmsUInt32Number>(sampled.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = rgb && lab ? cmsCreateTransform(rgb, TYPE_RGB_16, lab, TYPE_Lab_16,
                                                          INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE)
                                     : nullptr;
    cmsHTRANSFORM fromLab = rgb && lab ? cmsCreateTransform(lab, TYPE_Lab_16, rgb, TYPE_RGB_16,
                                                            INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE)
                                       : nullptr;
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    bool ok = toLab && fromLab && h;
    if (ok)
    {
        cmsSetProfileVersion(h, 4.3);
        cmsSetDeviceClass(h, cmsSigDisplayClass);
        cmsSetColorSpace(h, cmsSigRgbData);
        cmsSetPCS(h, cmsSigLabData);
        // With Lab as the connection space, the media white is the D50 white.
        ok = cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    }
    // Called once per grid node. The cargo is the transform, which turns the node's 16-bit input
    // into the stored output; returning 1 lets the sampling go on.
    const auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* t) -> int {
        cmsDoTransform(t, in, out, 1);
        return 1;
    };
    // A2B0 is filled from the RGB-to-Lab transform and B2A0 from the reverse; the loop stops at
    // the first failure.
    for (auto [tag, transform] :
         {std::pair{cmsSigAToB0Tag, toLab}, std::pair{cmsSigBToA0Tag, fromLab}})
    {
        if (!ok)
            break;
        cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
        // 17 points per axis, three inputs and three outputs: 17³ = 4913 nodes.
        cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
        // Stored as curves, grid, curves (the form of a lutAtoB/BtoA tag).
        ok = lut && grid && cmsStageSampleCLut16bit(grid, sampler, transform, 0) &&
             cmsPipelineInsertStage(lut, cmsAT_END,
                                    cmsStageAllocToneCurves(nullptr, 3, nullptr)) &&
             cmsPipelineInsertStage(lut, cmsAT_END, grid) &&
             cmsPipelineInsertStage(lut, cmsAT_END,
                                    cmsStageAllocToneCurves(nullptr, 3, nullptr)) &&
             cmsWriteTag(h, tag, lut);
        if (lut)
            cmsPipelineFree(lut);
    }
    // Bytes are saved before the transforms and profiles they came from are closed.
    std::vector<std::uint8_t> bytes = ok ? SavedBytes(h) : std::vector<std::uint8_t>{};
    for (cmsHTRANSFORM t : {toLab, fromLab})
        if (t)
            cmsDeleteTransform(t);
    for (cmsHPROFILE p : {rgb, lab, h})
        if (p)
            cmsCloseProfile(p);
    return bytes;
}

std::vector<std::uint8_t> ReferenceRgb16To8(const std::vector<std::uint8_t>& from,
                                            const std::vector<std::uint8_t>& to,
                                            const std::uint16_t* rgb, std::size_t count,
                                            bool blackPointCompensation)
{
    std::vector<std::uint8_t> result;
    cmsHPROFILE in = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()));
    // Both ends work in doubles, and optimisation and caching are turned off, so each pixel is
    // computed on its own without a precalculated table.
    cmsHTRANSFORM t = in && out ? cmsCreateTransform(in, TYPE_RGB_DBL, out, TYPE_RGB_DBL,
                                                     INTENT_PERCEPTUAL,
                                                     cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE |
                                                         (blackPointCompensation
                                                              ? cmsFLAGS_BLACKPOINTCOMPENSATION
                                                              : 0))
                                : nullptr;
    if (t)
    {
        std::vector<double> values(count * 3);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = rgb[i] / 65535.0;
        // The input and output formats match, so the conversion can run in place on the same
        // buffer.
        cmsDoTransform(t, values.data(), values.data(), static_cast<cmsUInt32Number>(count));
        result.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            // Out-of-gamut results are clamped to 0..1 before rounding half up: 0.5 gives 127.5 +
            // 0.5, stored as 128.
            const double v = values[i] < 0.0 ? 0.0 : values[i] > 1.0 ? 1.0 : values[i];
            result[i] = static_cast<std::uint8_t>(v * 255.0 + 0.5);
        }
        cmsDeleteTransform(t);
    }
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    return result;
}

} // namespace testsupport
