#include "core/DisplayLevels.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

namespace {

constexpr std::size_t kInputValues = 65536;
constexpr std::size_t kBins = 65536;
// Linear output values are looked at within +-kDomain; the profiles' own
// curves are defined far beyond it, and no pixel of a sane pair of
// profiles leaves it (Prepare checks the bound the tables give).
constexpr float kDomain = 65536.0F;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The float's bit pattern, made unsigned-ordered: a < b as floats exactly
// when KeyOf(a) < KeyOf(b) (for numbers; -0 just below +0).
std::uint32_t KeyOf(float y)
{
    const auto bits = std::bit_cast<std::uint32_t>(y);
    const auto sign = static_cast<std::uint32_t>(static_cast<std::int32_t>(bits) >> 31);
    return bits ^ (sign | 0x80000000U);
}

float FloatOf(std::uint32_t key)
{
    return std::bit_cast<float>((key & 0x80000000U) ? key ^ 0x80000000U : ~key);
}

// LittleCMS's last steps from a pipeline output to 8 bits, as its 16-bit
// evaluator and 8-bit packers do them: round to a word with saturation
// (its quick floor keeps 16 fractional bits), then FROM_16_TO_8.
int EightBitLevelOf(float f)
{
    double d = static_cast<double>(f) * 65535.0 + 0.5;
    std::uint32_t word;
    if (d <= 0.0)
        word = 0;
    else if (d >= 65535.0)
        word = 65535;
    else
    {
        // _cmsQuickFloorWord: floor of d rounded to a multiple of 2^-16.
        const double fixed = std::nearbyint((d - 32767.0) * 65536.0);
        word = static_cast<std::uint32_t>(std::floor(fixed / 65536.0) + 32767.0);
    }
    return static_cast<int>((word * 65281U + 8388608U) >> 24);
}

int LevelThrough(const cmsToneCurve* curve, float y)
{
    return EightBitLevelOf(curve ? cmsEvalToneCurveFloat(curve, y) : y);
}

// Two curves that evaluate alike: the same parametric function, or the
// same 16-bit table.
bool SameCurve(const cmsToneCurve* a, const cmsToneCurve* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    const int type = cmsGetToneCurveParametricType(a);
    if (type != 0)
    {
        if (type != cmsGetToneCurveParametricType(b))
            return false;
        const double* pa = cmsGetToneCurveParams(a);
        const double* pb = cmsGetToneCurveParams(b);
        return std::equal(pa, pa + 10, pb);
    }
    if (cmsGetToneCurveParametricType(b) != 0)
        return false;
    const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(a);
    return !cmsIsToneCurveMultisegment(a) && !cmsIsToneCurveMultisegment(b) &&
           n == cmsGetToneCurveEstimatedTableEntries(b) &&
           std::equal(cmsGetToneCurveEstimatedTable(a), cmsGetToneCurveEstimatedTable(a) + n,
                      cmsGetToneCurveEstimatedTable(b));
}

// t_k for k = 1..255: the least float in the domain whose level reaches k
// (-infinity when the domain's lowest already does, +infinity when none
// does), by bisection over the ordered bit patterns.
std::array<float, 257> Thresholds(const cmsToneCurve* curve)
{
    std::array<float, 257> t{};
    t[0] = -kInfinity;
    t[256] = kInfinity;
    const int lowLevel = LevelThrough(curve, -kDomain);
    const int highLevel = LevelThrough(curve, kDomain);
    for (int k = 1; k <= 255; ++k)
    {
        if (lowLevel >= k)
        {
            t[static_cast<std::size_t>(k)] = -kInfinity;
            continue;
        }
        if (highLevel < k)
        {
            t[static_cast<std::size_t>(k)] = kInfinity;
            continue;
        }
        // Level below k at `below`, at least k at `above`; the search for
        // k starts where k - 1 was found.
        std::uint32_t below = KeyOf(-kDomain);
        const float previous = t[static_cast<std::size_t>(k - 1)];
        if (previous > -kDomain && LevelThrough(curve, previous) < k)
            below = KeyOf(previous);
        std::uint32_t above = KeyOf(kDomain);
        while (above - below > 1)
        {
            const std::uint32_t mid = below + (above - below) / 2;
            if (LevelThrough(curve, FloatOf(mid)) >= k)
                above = mid;
            else
                below = mid;
        }
        t[static_cast<std::size_t>(k)] = FloatOf(above);
    }
    return t;
}

// The output curve of a channel rises (or is absent).
bool Ascending(const cmsToneCurve* curve)
{
    return !curve || (cmsIsToneCurveMonotonic(curve) &&
                      cmsEvalToneCurveFloat(curve, 0.0F) < cmsEvalToneCurveFloat(curve, 1.0F));
}

// The pipeline LittleCMS evaluates for a transform between the profiles,
// as its optimiser hands it on after the steps every transform gets
// (identities removed, adjacent matrices joined): caught by an
// optimisation plug-in in a context of its own, which declines to
// optimise. The plug-in is only asked for transforms that LittleCMS may
// optimise, so the transform made here has float pixels (never forced
// unoptimised); the stages are those of the 16-bit transform.
struct Caught
{
    cmsPipeline* pipeline = nullptr;
};

cmsBool CatchPipeline(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number*, cmsUInt32Number*,
                      cmsUInt32Number*)
{
    auto* caught = static_cast<Caught*>(cmsGetContextUserData(cmsGetPipelineContextID(*lut)));
    if (caught && !caught->pipeline)
        caught->pipeline = cmsPipelineDup(*lut);
    return FALSE;
}

void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// Owns the catching context and what was caught in it.
class PipelineCatch
{
public:
    PipelineCatch()
    {
        m_plugin.base = {cmsPluginMagicNumber, 2060, cmsPluginOptimizationSig, nullptr};
        m_plugin.OptimizePtr = CatchPipeline;
        m_context = cmsCreateContext(&m_plugin, &m_caught);
        if (m_context)
            cmsSetLogErrorHandlerTHR(m_context, Quiet);
    }
    ~PipelineCatch()
    {
        if (m_caught.pipeline)
            cmsPipelineFree(m_caught.pipeline);
        if (m_context)
            cmsDeleteContext(m_context);
    }
    PipelineCatch(const PipelineCatch&) = delete;
    PipelineCatch& operator=(const PipelineCatch&) = delete;

    const cmsPipeline* Catch(cmsHPROFILE input, cmsHPROFILE output, cmsUInt32Number intent,
                             cmsUInt32Number flags)
    {
        if (!m_context)
            return nullptr;
        cmsHTRANSFORM transform = cmsCreateTransformTHR(m_context, input, TYPE_RGB_FLT, output,
                                                        TYPE_RGB_FLT, intent, flags);
        if (transform)
            cmsDeleteTransform(transform);
        return m_caught.pipeline;
    }

private:
    cmsPluginOptimization m_plugin{};
    Caught m_caught;
    cmsContext m_context = nullptr;
};

const cmsToneCurve* const* CurvesOf(cmsStage* stage)
{
    if (cmsStageType(stage) != cmsSigCurveSetElemType || cmsStageInputChannels(stage) != 3 ||
        cmsStageOutputChannels(stage) != 3)
        return nullptr;
    const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage));
    return data && data->nCurves == 3 ? data->TheCurves : nullptr;
}

// A profile as LittleCMS writes it out: what its pipeline is made from.
std::vector<std::uint8_t> ProfileBytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return {};
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        return {};
    bytes.resize(size);
    return bytes;
}

// The pairs whose levels were made last, so that every converter of the
// same pair (each image opened, each display image made on a cache thread)
// shares one set.
constexpr std::size_t kRecentPairs = 4;

struct PairKey
{
    cmsUInt32Number intent;
    cmsUInt32Number flags;
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
    bool operator==(const PairKey&) const = default;
};

} // namespace

std::shared_ptr<const CDisplayLevels> CDisplayLevels::Build(cmsHPROFILE input, cmsHPROFILE output,
                                                            cmsUInt32Number intent,
                                                            cmsUInt32Number flags)
{
    if (!input || !output || (flags & (cmsFLAGS_FORCE_CLUT | cmsFLAGS_NULLTRANSFORM |
                                       cmsFLAGS_GAMUTCHECK | cmsFLAGS_SOFTPROOFING)))
        return nullptr;
    // LittleCMS evaluates the 16-bit transform stage by stage only when it
    // is told to or the input is near linear (its own test); otherwise it
    // resamples it into a grid, which these tables do not reproduce.
    if (!(flags & cmsFLAGS_NOOPTIMIZE))
    {
        const double gamma = cmsDetectRGBProfileGamma(input, 0.1);
        if (!(gamma > 0.0 && gamma < 1.6))
            return nullptr;
    }

    PipelineCatch pipelineCatch;
    const cmsPipeline* pipeline =
        pipelineCatch.Catch(input, output, intent, (flags & ~cmsFLAGS_NOOPTIMIZE) | cmsFLAGS_NOCACHE);
    if (!pipeline || cmsPipelineInputChannels(pipeline) != 3 ||
        cmsPipelineOutputChannels(pipeline) != 3)
        return nullptr;

    // Curves, at most one 3x3 matrix, curves; each part may be missing.
    const cmsToneCurve* const* inputCurves = nullptr;
    const _cmsStageMatrixData* matrix = nullptr;
    const cmsToneCurve* const* outputCurves = nullptr;
    int part = 0;
    for (cmsStage* stage = cmsPipelineGetPtrToFirstStage(pipeline); stage;
         stage = cmsStageNext(stage))
    {
        if (cmsStageType(stage) == cmsSigMatrixElemType && part < 2 &&
            cmsStageInputChannels(stage) == 3 && cmsStageOutputChannels(stage) == 3)
        {
            matrix = static_cast<const _cmsStageMatrixData*>(cmsStageData(stage));
            part = 2;
        }
        else if (const cmsToneCurve* const* curves = CurvesOf(stage); curves && part == 0)
        {
            inputCurves = curves;
            part = 1;
        }
        else if (curves && part < 3)
        {
            outputCurves = curves;
            part = 3;
        }
        else
            return nullptr;
    }

    Tables tables;
    if (matrix)
    {
        std::copy(matrix->Double, matrix->Double + 9, tables.matrix.begin());
        if (matrix->Offset)
        {
            std::copy(matrix->Offset, matrix->Offset + 3, tables.offset.begin());
            tables.hasOffset = true;
        }
    }
    for (std::size_t c = 0; c < 3; ++c)
    {
        const cmsToneCurve* curve = inputCurves ? inputCurves[c] : nullptr;
        std::size_t same = 0;
        while (same < c && !(inputCurves ? SameCurve(curve, inputCurves[same]) : true))
            ++same;
        if (same < c)
        {
            tables.linear[c] = tables.linear[same];
            continue;
        }
        std::vector<float>& linear = tables.linear[c];
        linear.resize(kInputValues);
        // A power law of exponent 1 (the linear input profile's) gives
        // pow(x, 1) = x: a correctly rounded pow of a representable result.
        const bool identity = !curve || (cmsGetToneCurveParametricType(curve) == 1 &&
                                         cmsGetToneCurveParams(curve)[0] == 1.0);
        for (std::size_t v = 0; v < kInputValues; ++v)
        {
            // From16ToFloat, then the stage's curve.
            const float x = static_cast<float>(v) / 65535.0F;
            linear[v] = identity ? x : cmsEvalToneCurveFloat(curve, x);
        }
    }

    // The largest linear output any pixel can give stays inside the domain
    // the thresholds cover.
    for (std::size_t i = 0; i < 3; ++i)
    {
        double bound = std::abs(tables.offset[i]);
        for (std::size_t j = 0; j < 3; ++j)
        {
            const auto [low, high] =
                std::minmax_element(tables.linear[j].begin(), tables.linear[j].end());
            const double largest = std::max(std::abs(*low), std::abs(*high));
            bound += std::abs(tables.matrix[i * 3 + j]) * largest;
        }
        if (!(bound < kDomain))
            return nullptr;
    }

    for (std::size_t c = 0; c < 3; ++c)
    {
        const cmsToneCurve* curve = outputCurves ? outputCurves[c] : nullptr;
        if (!Ascending(curve))
            return nullptr;
        std::size_t same = 0;
        while (same < c && !(outputCurves ? SameCurve(curve, outputCurves[same]) : true))
            ++same;
        tables.thresholds[c] = same < c ? tables.thresholds[same] : Thresholds(curve);
    }
    return std::make_shared<const CDisplayLevels>(std::move(tables));
}

std::shared_ptr<const CDisplayLevels> CDisplayLevels::Prepare(cmsHPROFILE input,
                                                              cmsHPROFILE output,
                                                              cmsUInt32Number intent,
                                                              cmsUInt32Number flags)
{
    if (!input || !output)
        return nullptr;
    PairKey key{intent, flags, ProfileBytes(input), ProfileBytes(output)};
    if (key.input.empty() || key.output.empty())
        return Build(input, output, intent, flags);

    static std::mutex mutex;
    static std::vector<std::pair<PairKey, std::shared_ptr<const CDisplayLevels>>> recent;
    {
        const std::lock_guard lock(mutex);
        for (auto it = recent.begin(); it != recent.end(); ++it)
            if (it->first == key)
            {
                std::rotate(recent.begin(), it, it + 1);
                return recent.front().second;
            }
    }
    std::shared_ptr<const CDisplayLevels> levels = Build(input, output, intent, flags);
    const std::lock_guard lock(mutex);
    recent.insert(recent.begin(), {std::move(key), levels});
    if (recent.size() > kRecentPairs)
        recent.pop_back();
    return levels;
}

CDisplayLevels::CDisplayLevels(Tables tables) : m_tables(std::move(tables))
{
    for (std::size_t c = 0; c < 3; ++c)
    {
        std::size_t same = 0;
        while (same < c && m_tables.linear[same] != m_tables.linear[c])
            ++same;
        m_linear[c] = m_tables.linear[same].data();
    }

    // Per bin the level at its first float, and the most levels any bin
    // spans, which sets the comparisons a pixel needs. Bins in key order
    // hold rising floats, so the levels are found in one walk. The bins of
    // not-a-number patterns are never read.
    int span = 0;
    for (std::size_t c = 0; c < 3; ++c)
    {
        const std::array<float, 257>& t = m_tables.thresholds[c];
        std::vector<std::uint8_t>& start = m_binStart[c];
        start.assign(kBins, 0);
        std::size_t level = 0;
        for (std::size_t bin = 0; bin < kBins; ++bin)
        {
            const std::uint32_t key = static_cast<std::uint32_t>(bin) << 16;
            const float first = FloatOf(key);
            const float last = FloatOf(key | 0xFFFFU);
            if (std::isnan(first) || std::isnan(last))
                continue;
            while (level < 255 && t[level + 1] <= first)
                ++level;
            std::size_t lastLevel = level;
            while (lastLevel < 255 && t[lastLevel + 1] <= last)
                ++lastLevel;
            start[bin] = static_cast<std::uint8_t>(level);
            span = std::max(span, static_cast<int>(lastLevel - level));
        }
    }
    switch (span)
    {
    case 0:
    case 1:
        m_kernel = &CDisplayLevels::ConvertWith<1>;
        break;
    case 2:
        m_kernel = &CDisplayLevels::ConvertWith<2>;
        break;
    case 3:
        m_kernel = &CDisplayLevels::ConvertWith<3>;
        break;
    default:
        m_kernel = &CDisplayLevels::ConvertWith<0>;
        break;
    }
}

int CDisplayLevels::LevelOf(int c, float y) const
{
    const std::array<float, 257>& t = m_tables.thresholds[static_cast<std::size_t>(c)];
    // The number of thresholds t_1..t_255 at or below y.
    return static_cast<int>(std::upper_bound(t.begin() + 1, t.end() - 1, y) - (t.begin() + 1));
}

template <int Steps>
void CDisplayLevels::ConvertWith(const RGB16* src, RGB16* dst, std::size_t n) const
{
    const float* const inR = m_linear[0];
    const float* const inG = m_linear[1];
    const float* const inB = m_linear[2];
    const std::array<double, 9> m = m_tables.matrix;
    const std::array<double, 3> o = m_tables.offset;
    const std::uint8_t* const binR = m_binStart[0].data();
    const std::uint8_t* const binG = m_binStart[1].data();
    const std::uint8_t* const binB = m_binStart[2].data();
    const float* const tR = m_tables.thresholds[0].data();
    const float* const tG = m_tables.thresholds[1].data();
    const float* const tB = m_tables.thresholds[2].data();

    const auto level = [](float y, const std::uint8_t* bins, const float* t) {
        unsigned l = bins[KeyOf(y) >> 16];
        if constexpr (Steps == 0)
        {
            while (y >= t[l + 1])
                ++l;
        }
        else
        {
            for (int s = 0; s < Steps; ++s)
                l += y >= t[l + 1] ? 1U : 0U;
        }
        return static_cast<std::uint16_t>(l * 257U);
    };

    for (std::size_t i = 0; i < n; ++i)
    {
        const RGB16 px = src[i];
        const float r = inR[px.r];
        const float g = inG[px.g];
        const float b = inB[px.b];
        // LittleCMS's matrix stage: a double sum from zero in this order,
        // rounded to float.
        double sum0 = 0.0;
        sum0 += r * m[0];
        sum0 += g * m[1];
        sum0 += b * m[2];
        sum0 += o[0];
        double sum1 = 0.0;
        sum1 += r * m[3];
        sum1 += g * m[4];
        sum1 += b * m[5];
        sum1 += o[1];
        double sum2 = 0.0;
        sum2 += r * m[6];
        sum2 += g * m[7];
        sum2 += b * m[8];
        sum2 += o[2];
        dst[i] = {level(static_cast<float>(sum0), binR, tR),
                  level(static_cast<float>(sum1), binG, tG),
                  level(static_cast<float>(sum2), binB, tB)};
    }
}
