#include "core/DisplayLevels.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace {

constexpr std::size_t kInputValues = 65536;
constexpr std::size_t kBins = 65536;
// The range of linear output values the pixels can reach stays within
// +-kDomain for any sane pair of profiles (Build refuses a pair where it
// does not).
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
std::uint32_t WordOf(float f)
{
    const double d = static_cast<double>(f) * 65535.0 + 0.5;
    if (d <= 0.0)
        return 0;
    if (d >= 65535.0)
        return 65535;
    // _cmsQuickFloorWord: floor of d rounded to a multiple of 2^-16.
    const double fixed = std::nearbyint((d - 32767.0) * 65536.0);
    return static_cast<std::uint32_t>(std::floor(fixed / 65536.0) + 32767.0);
}

int LevelOfWord(std::uint32_t word)
{
    return static_cast<int>((word * 65281U + 8388608U) >> 24);
}

int EightBitLevelOf(float f)
{
    return LevelOfWord(WordOf(f));
}

int LevelThrough(const cmsToneCurve* curve, float y)
{
    return EightBitLevelOf(curve ? cmsEvalToneCurveFloat(curve, y) : y);
}

float FloatAbove(float f)
{
    return std::nextafter(f, kInfinity);
}

float FloatBelow(float f)
{
    return std::nextafter(f, -kInfinity);
}

// The least float at or above x (strict: above x).
float FirstFloatFrom(double x, bool strict)
{
    float f = static_cast<float>(x);
    if (static_cast<double>(f) < x || (strict && static_cast<double>(f) == x))
        f = FloatAbove(f);
    return f;
}

// The largest float at or below x, and the least at or above it.
float FloatDown(double x)
{
    float f = static_cast<float>(x);
    if (static_cast<double>(f) > x)
        f = FloatBelow(f);
    return f;
}

float FloatUp(double x)
{
    return FirstFloatFrom(x, false);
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

// LittleCMS's tolerance for parameters it treats as zero.
constexpr double kParameterTolerance = 0.0001;

// One piece of an inverse parametric curve: from the least float at (or,
// strict, above) `from` up to where the next piece starts, the curve's
// formula rises (+1), falls (-1) or holds (0), each operation of it being
// monotonic in floating point.
struct Piece
{
    double from;
    bool strict;
    int direction;
};

int SignOf(double v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// The pieces of LittleCMS's evaluation of the inverse parametric types
// -1..-5 (cmsgamma.c, DefaultEvalParametricFn), in rising order of y;
// false for any other curve or for parameters whose power law falls (a
// gamma that is not positive).
bool PiecesOf(int type, const double* p, std::vector<Piece>& pieces)
{
    constexpr double kFromBelow = -std::numeric_limits<double>::infinity();
    const auto tiny = [](double v) { return std::abs(v) < kParameterTolerance; };
    // (pow(e, 1/g) - b) / a for a rising e >= 0: the sign of a, when g > 0;
    // LittleCMS gives 0 where g or a is about zero.
    int powerDirection = 0;
    const auto power = [&](bool zeroWhenTiny) {
        if (zeroWhenTiny && (tiny(p[0]) || tiny(p[1])))
        {
            powerDirection = 0;
            return true;
        }
        if (!(p[0] > 0.0))
            return false;
        powerDirection = SignOf(p[1]);
        return true;
    };
    pieces.clear();
    switch (type)
    {
    case -1:
        // y < 0: y itself for a gamma of about 1, else 0; pow(y, 1/g) from 0.
        if (tiny(p[0]) || !(p[0] > 0.0))
            return false;
        pieces = {{kFromBelow, false, tiny(p[0] - 1.0) ? 1 : 0}, {0.0, false, 1}};
        return true;
    case -2:
        if (tiny(p[0]) || tiny(p[1]))
        {
            pieces = {{kFromBelow, false, 0}};
            return true;
        }
        if (!power(false))
            return false;
        // 0 below y = 0; from there the power law, clipped at 0.
        pieces = {{kFromBelow, false, 0}, {0.0, false, powerDirection}};
        return true;
    case -3:
        if (tiny(p[0]) || tiny(p[1]))
        {
            pieces = {{kFromBelow, false, 0}};
            return true;
        }
        if (!power(false))
            return false;
        // -b/a below c, 0 at exactly c, the power law of y - c above it.
        pieces = {{kFromBelow, false, 0}, {p[3], false, 0}, {p[3], true, powerDirection}};
        return true;
    case -4:
    {
        // y / c below (a d + b)^g, the power law from there.
        const double e = p[1] * p[4] + p[2];
        const double disc = e < 0 ? 0 : std::pow(e, p[0]);
        if (!power(true))
            return false;
        pieces = {{kFromBelow, false, tiny(p[3]) ? 0 : SignOf(p[3])},
                  {disc, false, powerDirection}};
        return true;
    }
    case -5:
    {
        // (y - f) / c below c d + f; from there 0 while y < e, then the
        // power law of y - e.
        const double disc = p[3] * p[4] + p[6];
        if (!power(true))
            return false;
        pieces = {{kFromBelow, false, tiny(p[3]) ? 0 : SignOf(p[3])}};
        if (p[5] > disc)
            pieces.push_back({disc, false, 0});
        pieces.push_back({std::max(disc, p[5]), false, powerDirection});
        return true;
    }
    default:
        return false;
    }
}

// The level never falls from lo to hi (floats): for a 16-bit table curve
// (LittleCMS looks y up by its word), word by word; for an inverse
// parametric curve, piece by piece (a piece that does not rise keeps one
// level over the part the pixels reach) and across every joint.
bool LevelNeverFalls(const cmsToneCurve* curve, float lo, float hi)
{
    if (!curve)
        return true;
    if (cmsIsToneCurveMultisegment(curve))
        return false;
    const int type = cmsGetToneCurveParametricType(curve);
    if (type == 0)
    {
        const auto levelOfWord = [curve](std::uint32_t w) {
            const cmsUInt16Number out = cmsEvalToneCurve16(curve, static_cast<cmsUInt16Number>(w));
            return EightBitLevelOf(static_cast<float>(out / 65535.0));
        };
        const std::uint32_t first = WordOf(lo);
        const std::uint32_t last = WordOf(hi);
        // A table is looked up by word: the ends agree with the curve's
        // own evaluation.
        if (levelOfWord(first) != LevelThrough(curve, lo) ||
            levelOfWord(last) != LevelThrough(curve, hi))
            return false;
        int previous = levelOfWord(first);
        for (std::uint32_t w = first + 1; w <= last; ++w)
        {
            const int level = levelOfWord(w);
            if (level < previous)
                return false;
            previous = level;
        }
        return true;
    }

    std::vector<Piece> pieces;
    if (!PiecesOf(type, cmsGetToneCurveParams(curve), pieces))
        return false;
    int levelBefore = -1;
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        float start = lo;
        if (i > 0)
            start = std::max(lo, FirstFloatFrom(pieces[i].from, pieces[i].strict));
        float end = hi;
        if (i + 1 < pieces.size())
        {
            const Piece& next = pieces[i + 1];
            end = std::min(hi, FloatBelow(FirstFloatFrom(next.from, next.strict)));
        }
        if (!(start <= end))
            continue;
        const int first = LevelThrough(curve, start);
        const int last = LevelThrough(curve, end);
        if (first < levelBefore || last < first ||
            (pieces[i].direction <= 0 && first != last))
            return false;
        levelBefore = last;
    }
    return true;
}

// Floats either side of a threshold that are checked against the curve.
constexpr int kNeighbours = 4;

// t_k for k = 1..255 over the floats lo..hi that the pixels can reach: the
// least whose level reaches k (-infinity when lo's already does, +infinity
// when none does), by bisection over the ordered bit patterns; nothing when
// the level falls somewhere in the range or a threshold's neighbours do not
// bear it out.
std::optional<std::array<float, 257>> Thresholds(const cmsToneCurve* curve, float lo, float hi)
{
    if (!(lo <= hi) || !LevelNeverFalls(curve, lo, hi))
        return std::nullopt;
    std::array<float, 257> t{};
    t[0] = -kInfinity;
    t[256] = kInfinity;
    const int lowLevel = LevelThrough(curve, lo);
    const int highLevel = LevelThrough(curve, hi);
    for (int k = 1; k <= 255; ++k)
    {
        float& threshold = t[static_cast<std::size_t>(k)];
        if (lowLevel >= k)
        {
            threshold = -kInfinity;
            continue;
        }
        if (highLevel < k)
        {
            threshold = kInfinity;
            continue;
        }
        // Level below k at `below`, at least k at `above`; the search for
        // k starts where k - 1 was found.
        std::uint32_t below = KeyOf(lo);
        const float previous = t[static_cast<std::size_t>(k - 1)];
        if (previous > lo && LevelThrough(curve, previous) < k)
            below = KeyOf(previous);
        std::uint32_t above = KeyOf(hi);
        while (above - below > 1)
        {
            const std::uint32_t mid = below + (above - below) / 2;
            if (LevelThrough(curve, FloatOf(mid)) >= k)
                above = mid;
            else
                below = mid;
        }
        threshold = FloatOf(above);
        float down = threshold;
        float up = threshold;
        for (int n = 0; n < kNeighbours; ++n)
        {
            if (LevelThrough(curve, up) < k)
                return std::nullopt;
            up = FloatAbove(up);
            if (up > hi)
                break;
        }
        for (int n = 0; n < kNeighbours; ++n)
        {
            down = FloatBelow(down);
            if (down < lo)
                break;
            if (LevelThrough(curve, down) >= k)
                return std::nullopt;
        }
    }
    return t;
}

// One matrix stage as LittleCMS evaluates it (cmslut.c, EvaluateMatrix):
// a double sum from zero in this order, then the offset, rounded to float.
double StageSum(const CDisplayLevels::Affine& a, std::size_t i, const float* x)
{
    double sum = 0.0;
    sum += x[0] * a.matrix[i * 3];
    sum += x[1] * a.matrix[i * 3 + 1];
    sum += x[2] * a.matrix[i * 3 + 2];
    if (a.hasOffset)
        sum += a.offset[i];
    return sum;
}

// The ranges of the stages' float outputs over a box of inputs: each
// output's least and largest value over the box, found at the box's
// corners (every operation of a stage is monotonic in each input).
void StageRange(const CDisplayLevels::Affine& a, std::array<float, 3>& lo, std::array<float, 3>& hi)
{
    std::array<float, 3> newLo{};
    std::array<float, 3> newHi{};
    for (std::size_t i = 0; i < 3; ++i)
    {
        float least[3];
        float largest[3];
        for (std::size_t j = 0; j < 3; ++j)
        {
            const bool rising = a.matrix[i * 3 + j] >= 0.0;
            least[j] = rising ? lo[j] : hi[j];
            largest[j] = rising ? hi[j] : lo[j];
        }
        newLo[i] = static_cast<float>(StageSum(a, i, least));
        newHi[i] = static_cast<float>(StageSum(a, i, largest));
    }
    lo = newLo;
    hi = newHi;
}

std::array<double, 9> Product(const std::array<double, 9>& a, const std::array<double, 9>& b)
{
    std::array<double, 9> r{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    return r;
}

std::array<double, 3> Apply(const std::array<double, 9>& a, const std::array<double, 3>& v)
{
    return {a[0] * v[0] + a[1] * v[1] + a[2] * v[2], a[3] * v[0] + a[4] * v[1] + a[5] * v[2],
            a[6] * v[0] + a[7] * v[1] + a[8] * v[2]};
}

std::array<double, 9> Absolute(std::array<double, 9> a)
{
    for (double& v : a)
        v = std::abs(v);
    return a;
}

std::array<double, 3> Absolute(std::array<double, 3> a)
{
    for (double& v : a)
        v = std::abs(v);
    return a;
}

constexpr std::size_t kMostStages = 8;

// The stages folded into one map, and per output channel a bound on how
// far its double sum (as the kernel takes it) lies from LittleCMS's last
// stage's double sum for inputs of at most `largest` in size. With stages
// A_1..A_n, LittleCMS rounds each of u_1..u_(n-1) to float, a relative
// error of at most 2^-24, which the later matrices carry on; every double
// sum, product and the fold itself add errors of a few 2^-53 relative to
// the sizes involved, counted generously as 2^-48 (enough for the fold of
// up to kMostStages stages). The whole is doubled.
void Fold(CDisplayLevels::Tables& tables, const std::array<double, 3>& largest)
{
    const std::vector<CDisplayLevels::Affine>& stages = tables.stages;
    CDisplayLevels::Affine folded;
    if (stages.size() == 1)
        folded = stages.front();
    else if (stages.size() > 1)
    {
        folded.hasOffset = true;
        for (const CDisplayLevels::Affine& stage : stages)
        {
            const std::array<double, 3> shifted = Apply(stage.matrix, folded.offset);
            folded.matrix = Product(stage.matrix, folded.matrix);
            for (std::size_t i = 0; i < 3; ++i)
                folded.offset[i] = shifted[i] + (stage.hasOffset ? stage.offset[i] : 0.0);
        }
    }
    tables.folded = folded;
    tables.foldError = {};
    if (stages.size() < 2)
        return;

    constexpr double kFloat = 0x1p-24;
    constexpr double kDouble = 0x1p-48;
    std::array<double, 3> size = largest; // bound on |u_k|
    std::array<double, 3> drift{};        // bound on |u_k - exact u_k|
    std::array<double, 9> product{1, 0, 0, 0, 1, 0, 0, 0, 1}; // |A_k|...|A_1|
    std::array<double, 3> offsetSize{};  // the same for the offsets
    for (std::size_t k = 0; k < stages.size(); ++k)
    {
        const std::array<double, 9> a = Absolute(stages[k].matrix);
        const std::array<double, 3> o = stages[k].hasOffset ? Absolute(stages[k].offset)
                                                             : std::array<double, 3>{};
        const std::array<double, 3> carried = Apply(a, drift);
        std::array<double, 3> reached = Apply(a, size);
        for (std::size_t i = 0; i < 3; ++i)
            reached[i] = (reached[i] + o[i]) * (1.0 + kFloat + kDouble);
        const bool last = k + 1 == stages.size();
        for (std::size_t i = 0; i < 3; ++i)
            drift[i] = carried[i] + (last ? kDouble : kFloat + kDouble) * reached[i];
        size = reached;
        const std::array<double, 3> shifted = Apply(a, offsetSize);
        for (std::size_t i = 0; i < 3; ++i)
            offsetSize[i] = shifted[i] + o[i];
        product = Product(a, product);
    }
    // The folded map's own errors: its entries and offsets, then its sum.
    const std::array<double, 3> reach = Apply(product, largest);
    for (std::size_t i = 0; i < 3; ++i)
        tables.foldError[i] = 2.0 * (drift[i] + 2.0 * kDouble * (reach[i] + offsetSize[i]));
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

    cmsContext Context() const { return m_context; }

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

    // Curves, any number of 3x3 matrices (with or without offsets), curves;
    // each part may be missing.
    Tables tables;
    const cmsToneCurve* const* inputCurves = nullptr;
    const cmsToneCurve* const* outputCurves = nullptr;
    int part = 0;
    for (cmsStage* stage = cmsPipelineGetPtrToFirstStage(pipeline); stage;
         stage = cmsStageNext(stage))
    {
        if (cmsStageType(stage) == cmsSigMatrixElemType && part < 3 &&
            cmsStageInputChannels(stage) == 3 && cmsStageOutputChannels(stage) == 3)
        {
            const auto* data = static_cast<const _cmsStageMatrixData*>(cmsStageData(stage));
            Affine affine;
            std::copy(data->Double, data->Double + 9, affine.matrix.begin());
            if (data->Offset)
            {
                std::copy(data->Offset, data->Offset + 3, affine.offset.begin());
                affine.hasOffset = true;
            }
            if (tables.stages.size() == kMostStages)
                return nullptr;
            tables.stages.push_back(affine);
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

    std::array<float, 3> lo{};
    std::array<float, 3> hi{};
    std::array<double, 3> largest{};
    for (std::size_t c = 0; c < 3; ++c)
    {
        const cmsToneCurve* curve = inputCurves ? inputCurves[c] : nullptr;
        std::size_t same = 0;
        while (same < c && !(inputCurves ? SameCurve(curve, inputCurves[same]) : true))
            ++same;
        if (same < c)
            tables.linear[c] = tables.linear[same];
        else
        {
            std::vector<float>& linear = tables.linear[c];
            linear.resize(kInputValues);
            // A power law of exponent 1 (the linear input profile's) gives
            // pow(x, 1) = x: a correctly rounded pow of a representable
            // result.
            const bool identity = !curve || (cmsGetToneCurveParametricType(curve) == 1 &&
                                             cmsGetToneCurveParams(curve)[0] == 1.0);
            for (std::size_t v = 0; v < kInputValues; ++v)
            {
                // From16ToFloat, then the stage's curve.
                const float x = static_cast<float>(v) / 65535.0F;
                linear[v] = identity ? x : cmsEvalToneCurveFloat(curve, x);
            }
        }
        const auto [low, high] =
            std::minmax_element(tables.linear[c].begin(), tables.linear[c].end());
        if (!std::isfinite(*low) || !std::isfinite(*high))
            return nullptr;
        lo[c] = *low;
        hi[c] = *high;
        largest[c] = std::max(std::abs(*low), std::abs(*high));
    }

    // The range of y the pixels can reach: the box of the linear values
    // through LittleCMS's stages, each output's ends at the box's corners;
    // after several stages also the folded map's range widened by its
    // bound, the narrower of the two.
    Fold(tables, largest);
    std::array<float, 3> boxLo = lo;
    std::array<float, 3> boxHi = hi;
    for (const Affine& stage : tables.stages)
        StageRange(stage, boxLo, boxHi);
    if (tables.stages.size() > 1)
    {
        for (std::size_t i = 0; i < 3; ++i)
        {
            float least[3];
            float most[3];
            for (std::size_t j = 0; j < 3; ++j)
            {
                const bool rising = tables.folded.matrix[i * 3 + j] >= 0.0;
                least[j] = rising ? lo[j] : hi[j];
                most[j] = rising ? hi[j] : lo[j];
            }
            const double bound = tables.foldError[i];
            constexpr double kUp = std::numeric_limits<double>::infinity();
            const float foldLo =
                FloatDown(std::nextafter(StageSum(tables.folded, i, least) - bound, -kUp));
            const float foldHi =
                FloatUp(std::nextafter(StageSum(tables.folded, i, most) + bound, kUp));
            boxLo[i] = std::max(boxLo[i], foldLo);
            boxHi[i] = std::min(boxHi[i], foldHi);
        }
    }
    for (std::size_t c = 0; c < 3; ++c)
        if (!(std::abs(boxLo[c]) < kDomain && std::abs(boxHi[c]) < kDomain))
            return nullptr;

    for (std::size_t c = 0; c < 3; ++c)
    {
        const cmsToneCurve* curve = outputCurves ? outputCurves[c] : nullptr;
        std::size_t same = 0;
        while (same < c && !((outputCurves ? SameCurve(curve, outputCurves[same]) : true) &&
                             boxLo[same] == boxLo[c] && boxHi[same] == boxHi[c]))
            ++same;
        if (same < c)
        {
            tables.thresholds[c] = tables.thresholds[same];
            continue;
        }
        const std::optional<std::array<float, 257>> thresholds =
            Thresholds(curve, boxLo[c], boxHi[c]);
        if (!thresholds)
            return nullptr;
        tables.thresholds[c] = *thresholds;
    }
    auto levels = std::make_shared<const CDisplayLevels>(std::move(tables));
    if (!levels->AgreesWithLittleCms(pipelineCatch.Context(), input, output, intent, flags))
        return nullptr;
    return levels;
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

    // After several stages the level l of the folded sum s is sure where
    // s - bound >= t_l (LittleCMS's sum is then at least t_l, and so is its
    // float) and s + bound <= the float below t_(l+1). The kernel looks at
    // s rounded to float, y: y at or above the second float above s's
    // bound (rounded up) means s is at or above it, as rounding to float
    // never passes a float; likewise below.
    const bool guarded = m_tables.stages.size() > 1;
    if (guarded)
    {
        constexpr double kUp = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < 3; ++c)
        {
            const std::array<float, 257>& t = m_tables.thresholds[c];
            const double bound = m_tables.foldError[c];
            for (std::size_t l = 0; l < 256; ++l)
            {
                const float from = t[l] == -kInfinity
                                       ? -kInfinity
                                       : FloatAbove(FloatUp(std::nextafter(t[l] + bound, kUp)));
                const float to = t[l + 1] == kInfinity
                                     ? kInfinity
                                     : FloatBelow(FloatDown(
                                           std::nextafter(FloatBelow(t[l + 1]) - bound, -kUp)));
                // An empty range: a pattern no sum has (not-a-number).
                m_sure[c][l] = from <= to ? Sure{KeyOf(from), KeyOf(to) - KeyOf(from)}
                                          : Sure{0xFFFFFFFFU, 0};
            }
        }
    }

    switch (span)
    {
    case 0:
    case 1:
        m_kernel = guarded ? &CDisplayLevels::ConvertWith<1, true>
                           : &CDisplayLevels::ConvertWith<1, false>;
        break;
    case 2:
        m_kernel = guarded ? &CDisplayLevels::ConvertWith<2, true>
                           : &CDisplayLevels::ConvertWith<2, false>;
        break;
    case 3:
        m_kernel = guarded ? &CDisplayLevels::ConvertWith<3, true>
                           : &CDisplayLevels::ConvertWith<3, false>;
        break;
    default:
        m_kernel = guarded ? &CDisplayLevels::ConvertWith<0, true>
                           : &CDisplayLevels::ConvertWith<0, false>;
        break;
    }
}

int CDisplayLevels::LevelOf(int c, float y) const
{
    const std::array<float, 257>& t = m_tables.thresholds[static_cast<std::size_t>(c)];
    // The number of thresholds t_1..t_255 at or below y.
    return static_cast<int>(std::upper_bound(t.begin() + 1, t.end() - 1, y) - (t.begin() + 1));
}

RGB16 CDisplayLevels::ExactPixel(RGB16 px) const
{
    float v[3] = {m_linear[0][px.r], m_linear[1][px.g], m_linear[2][px.b]};
    for (const Affine& stage : m_tables.stages)
    {
        float u[3];
        for (std::size_t i = 0; i < 3; ++i)
            u[i] = static_cast<float>(StageSum(stage, i, v));
        std::copy(u, u + 3, v);
    }
    return {static_cast<std::uint16_t>(LevelOf(0, v[0]) * 257),
            static_cast<std::uint16_t>(LevelOf(1, v[1]) * 257),
            static_cast<std::uint16_t>(LevelOf(2, v[2]) * 257)};
}

bool CDisplayLevels::AgreesWithLittleCms(cmsContext context, cmsHPROFILE input,
                                         cmsHPROFILE output, cmsUInt32Number intent,
                                         cmsUInt32Number flags) const
{
    cmsHTRANSFORM transform = cmsCreateTransformTHR(context, input, TYPE_RGB_16, output,
                                                    TYPE_RGB_8, intent, flags | cmsFLAGS_NOCACHE);
    if (!transform)
        return false;
    // Each channel alone, the grey axis and the cube's corners, then
    // scattered pixels (a fixed linear congruential sequence).
    std::vector<RGB16> pixels;
    for (std::uint32_t v = 0; v <= 65536; v += 64)
    {
        const auto w = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 65535));
        pixels.insert(pixels.end(), {{w, 0, 0}, {0, w, 0}, {0, 0, w}, {w, w, w}});
    }
    for (std::uint16_t corner = 0; corner < 8; ++corner)
        pixels.push_back({static_cast<std::uint16_t>(corner & 1 ? 65535 : 0),
                          static_cast<std::uint16_t>(corner & 2 ? 65535 : 0),
                          static_cast<std::uint16_t>(corner & 4 ? 65535 : 0)});
    std::uint32_t state = 0x2545F491U;
    for (int i = 0; i < 4096; ++i)
    {
        std::uint16_t channel[3];
        for (std::uint16_t& value : channel)
        {
            state = state * 1664525U + 1013904223U;
            value = static_cast<std::uint16_t>(state >> 16);
        }
        pixels.push_back({channel[0], channel[1], channel[2]});
    }
    std::vector<std::uint8_t> theirs(pixels.size() * 3);
    cmsDoTransform(transform, pixels.data(), theirs.data(),
                   static_cast<cmsUInt32Number>(pixels.size()));
    cmsDeleteTransform(transform);

    std::vector<RGB16> ours(pixels.size());
    ConvertLine(pixels.data(), ours.data(), ours.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
    {
        const RGB16 exact = ExactPixel(pixels[i]);
        const std::uint16_t mine[2][3] = {{ours[i].r, ours[i].g, ours[i].b},
                                          {exact.r, exact.g, exact.b}};
        for (const auto& got : mine)
            for (std::size_t c = 0; c < 3; ++c)
                if (got[c] != theirs[i * 3 + c] * 257)
                    return false;
    }
    return true;
}

template <int Steps, bool Guarded>
void CDisplayLevels::ConvertWith(const RGB16* src, RGB16* dst, std::size_t n) const
{
    const float* const inR = m_linear[0];
    const float* const inG = m_linear[1];
    const float* const inB = m_linear[2];
    const std::array<double, 9> m = m_tables.folded.matrix;
    const std::array<double, 3> o = m_tables.folded.offset;
    const std::uint8_t* const binR = m_binStart[0].data();
    const std::uint8_t* const binG = m_binStart[1].data();
    const std::uint8_t* const binB = m_binStart[2].data();
    const float* const tR = m_tables.thresholds[0].data();
    const float* const tG = m_tables.thresholds[1].data();
    const float* const tB = m_tables.thresholds[2].data();

    const auto level = [](float y, std::uint32_t key, const std::uint8_t* bins, const float* t) {
        unsigned l = bins[key >> 16];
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
        return l;
    };

    // Guarded, the pixels whose levels are not sure are noted and go
    // through the stages after each chunk, so that the loop itself calls
    // nothing and keeps the matrix in registers. (A noted pixel keeps its
    // own value: src may be dst.)
    constexpr std::size_t kChunk = Guarded ? 1024 : std::numeric_limits<std::size_t>::max();
    std::size_t unsureIndex[Guarded ? kChunk : 1];
    RGB16 unsurePixel[Guarded ? kChunk : 1];
    for (std::size_t chunkStart = 0; chunkStart < n;)
    {
        const std::size_t chunkEnd = chunkStart + std::min(kChunk, n - chunkStart);
        std::size_t unsure = 0;
        for (std::size_t i = chunkStart; i < chunkEnd; ++i)
        {
            const RGB16 px = src[i];
            const float r = inR[px.r];
            const float g = inG[px.g];
            const float b = inB[px.b];
            // LittleCMS's matrix stage: a double sum from zero in this order,
            // rounded to float (the offset is zero where the stage has none).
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
            const float y0 = static_cast<float>(sum0);
            const float y1 = static_cast<float>(sum1);
            const float y2 = static_cast<float>(sum2);
            const std::uint32_t k0 = KeyOf(y0);
            const std::uint32_t k1 = KeyOf(y1);
            const std::uint32_t k2 = KeyOf(y2);
            const unsigned l0 = level(y0, k0, binR, tR);
            const unsigned l1 = level(y1, k1, binG, tG);
            const unsigned l2 = level(y2, k2, binB, tB);
            if constexpr (Guarded)
            {
                // Below the range the difference wraps round to a large number.
                const Sure s0 = m_sure[0][l0];
                const Sure s1 = m_sure[1][l1];
                const Sure s2 = m_sure[2][l2];
                const bool sure = (k0 - s0.from <= s0.width) & (k1 - s1.from <= s1.width) &
                                  (k2 - s2.from <= s2.width);
                if (!sure) [[unlikely]]
                {
                    unsureIndex[unsure] = i;
                    unsurePixel[unsure] = px;
                    ++unsure;
                }
            }
            dst[i] = {static_cast<std::uint16_t>(l0 * 257U), static_cast<std::uint16_t>(l1 * 257U),
                      static_cast<std::uint16_t>(l2 * 257U)};
        }
        for (std::size_t u = 0; u < unsure; ++u)
            dst[unsureIndex[u]] = ExactPixel(unsurePixel[u]);
        chunkStart = chunkEnd;
    }
}
