// The line functions of CLabRowKernel two pixels at a time (SSE2, part of
// every x86-64 processor), and pixel by pixel elsewhere. Each lane of a
// step does what ToLab or FromLab does for one pixel, operation for
// operation in the same order: a packed IEEE operation gives the same value
// as its scalar form, and a choice between the two branches of a formula
// takes both and keeps the one the scalar code takes, so the results are
// the same bits. The twins pixel by pixel are ToLabLineScalar and
// FromLabLineScalar (tests/correction/LabRowKernelTest.cpp compares them).
//
// To L*a*b* a block of pixels goes in three passes, so that the table reads
// of many pixels overlap rather than wait on one another: the ratios t and
// their table indices; the table's roots (as doubles, GetRoots); f(t), L*,
// a*, b*, with the linear branch only in a block that has a ratio at or
// below the joint. A ratio whose root lies beyond the table (pow's part)
// sends its block pixel by pixel.

#include "core/LabRowKernel.h"

#if defined(__SSE2__) && defined(__x86_64__)

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace {

// Pixels per block of the way to L*a*b*: the passes' arrays stay in the
// first-level cache.
constexpr std::size_t kBlock = 32;

// yes where the mask is set, else no.
inline __m128d Select(__m128d mask, __m128d yes, __m128d no)
{
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

inline __m128d Broadcast(double v)
{
    return _mm_set1_pd(v);
}

// One channel of a pixel and the next.
inline __m128d Channel(std::uint16_t first, std::uint16_t second)
{
    return _mm_setr_pd(static_cast<double>(first), static_cast<double>(second));
}

// (m0 r + m1 g) + m2 b, as the scalar code sums.
inline __m128d Row(const double* m, __m128d r, __m128d g, __m128d b)
{
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(Broadcast(m[0]), r), _mm_mul_pd(Broadcast(m[1]), g)),
                      _mm_mul_pd(Broadcast(m[2]), b));
}

// The linear branch of cielab::FInverse.
inline __m128d LinearInverse(__m128d f)
{
    return _mm_div_pd(_mm_sub_pd(f, Broadcast(cielab::kOffset)), Broadcast(cielab::kSlope));
}

// ClampToU16 of both lanes, in the low two 32-bit lanes: not above 0 (NaN
// too) gives 0, 65535 or more 65535, else the value truncated.
inline __m128i ClampToU16(__m128d v)
{
    const __m128d kept =
        _mm_and_pd(_mm_cmpgt_pd(v, _mm_setzero_pd()), _mm_min_pd(v, Broadcast(65535.0)));
    return _mm_cvttpd_epi32(kept);
}

// Two pixels from the 32-bit lanes 0 and 1 of each channel (each 0..65535).
inline void StorePair(RGB16* px, __m128i red, __m128i green, __m128i blue)
{
    // r0 g0 r1 g1 and b0 b1 as 32-bit lanes, then as 16-bit lanes r0 g0 b0
    // r1 g1 b1: the 32-bit lanes narrowed by taking their low halves.
    const __m128i rg = _mm_unpacklo_epi32(red, green);
    const std::uint64_t low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(rg));
    const std::uint64_t high =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(rg, rg)));
    const std::uint64_t bl = static_cast<std::uint64_t>(_mm_cvtsi128_si64(blue));
    px[0] = {static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(low >> 32),
             static_cast<std::uint16_t>(bl)};
    px[1] = {static_cast<std::uint16_t>(high), static_cast<std::uint16_t>(high >> 32),
             static_cast<std::uint16_t>(bl >> 32)};
}

} // namespace

struct LabRowKernelVector
{
    // A block of at most kBlock pixels to L*a*b*. Gained: the white gain is
    // not (1, 1, 1) (a product with 1.0 changes nothing, so it is left out
    // otherwise).
    template <bool Gained>
    static void ToLabBlock(const CLabRowKernel& k, const RGB16* px, std::size_t n, double* L,
                           double* a, double* b)
    {
        alignas(16) double t[3][kBlock];
        alignas(16) std::int32_t index[3][kBlock];
        alignas(16) double root[3][kBlock];
        const std::size_t pairs = n & ~std::size_t{1};
        const double* m = k.m_toXyz.data();
        const __m128d epsilon = Broadcast(cielab::kEpsilon);
        const __m128d indexScale = Broadcast(k.m_indexScale);
        const __m128d entries = Broadcast(static_cast<double>(CPow1by3Table::EntryCount));
        __m128d beyond = _mm_setzero_pd();
        __m128d allRooted = _mm_cmpeq_pd(epsilon, epsilon);

        for (std::size_t i = 0; i < pairs; i += 2)
        {
            const __m128d r = Channel(px[i].r, px[i + 1].r);
            const __m128d g = Channel(px[i].g, px[i + 1].g);
            const __m128d bl = Channel(px[i].b, px[i + 1].b);
            for (std::size_t c = 0; c < 3; ++c)
            {
                // t = X g / Xn with the product in that order.
                __m128d v = Row(m + 3 * c, r, g, bl);
                if constexpr (Gained)
                    v = _mm_mul_pd(v, Broadcast(k.m_gain[c]));
                v = _mm_mul_pd(v, Broadcast(k.m_invWhite[c]));
                const __m128d scaled = _mm_mul_pd(v, indexScale);
                const __m128d rooted = _mm_cmpgt_pd(v, epsilon);
                allRooted = _mm_and_pd(allRooted, rooted);
                beyond = _mm_or_pd(beyond, _mm_andnot_pd(_mm_cmplt_pd(scaled, entries), rooted));
                _mm_store_pd(&t[c][i], v);
                // Lanes on the linear branch read entry 0 (never used).
                _mm_storel_epi64(reinterpret_cast<__m128i*>(&index[c][i]),
                                 _mm_cvttpd_epi32(_mm_and_pd(rooted, scaled)));
            }
        }
        if (_mm_movemask_pd(beyond) != 0)
        {
            k.ToLabLineScalar(px, n, L, a, b);
            return;
        }
        for (std::size_t c = 0; c < 3; ++c)
        {
            for (std::size_t i = 0; i < pairs; ++i)
                root[c][i] = k.m_rootValues[index[c][i]];
        }
        if (_mm_movemask_pd(allRooted) == 3)
        {
            // Every ratio of the block above the joint: the root branch alone.
            for (std::size_t i = 0; i < pairs; i += 2)
            {
                const __m128d fx = _mm_load_pd(&root[0][i]);
                const __m128d fy = _mm_load_pd(&root[1][i]);
                const __m128d fz = _mm_load_pd(&root[2][i]);
                _mm_storeu_pd(L + i, _mm_sub_pd(_mm_mul_pd(Broadcast(116.0), fy), Broadcast(16.0)));
                _mm_storeu_pd(a + i, _mm_mul_pd(Broadcast(500.0), _mm_sub_pd(fx, fy)));
                _mm_storeu_pd(b + i, _mm_mul_pd(Broadcast(200.0), _mm_sub_pd(fy, fz)));
            }
        }
        else
        {
            const __m128d slope = Broadcast(cielab::kSlope);
            const __m128d offset = Broadcast(cielab::kOffset);
            for (std::size_t i = 0; i < pairs; i += 2)
            {
                __m128d f[3];
                for (std::size_t c = 0; c < 3; ++c)
                {
                    const __m128d v = _mm_load_pd(&t[c][i]);
                    f[c] = Select(_mm_cmpgt_pd(v, epsilon), _mm_load_pd(&root[c][i]),
                                  _mm_add_pd(_mm_mul_pd(slope, v), offset));
                }
                const __m128d ty = _mm_load_pd(&t[1][i]);
                const __m128d lightness =
                    Select(_mm_cmpgt_pd(ty, epsilon),
                           _mm_sub_pd(_mm_mul_pd(Broadcast(116.0), f[1]), Broadcast(16.0)),
                           _mm_mul_pd(Broadcast(cielab::kKappa), ty));
                _mm_storeu_pd(L + i, lightness);
                _mm_storeu_pd(a + i, _mm_mul_pd(Broadcast(500.0), _mm_sub_pd(f[0], f[1])));
                _mm_storeu_pd(b + i, _mm_mul_pd(Broadcast(200.0), _mm_sub_pd(f[1], f[2])));
            }
        }
        if (pairs < n)
            k.ToLab(px[pairs], L[pairs], a[pairs], b[pairs]);
    }

    static void FromLabLine(const CLabRowKernel& k, const double* L, const double* a,
                            const double* b, std::size_t n, RGB16* px)
    {
        const double* m = k.m_toRgb.data();
        const std::size_t pairs = n & ~std::size_t{1};
        const __m128d joint = Broadcast(cielab::kFJoint);
        for (std::size_t i = 0; i < pairs; i += 2)
        {
            const __m128d fy =
                _mm_div_pd(_mm_add_pd(_mm_loadu_pd(L + i), Broadcast(16.0)), Broadcast(116.0));
            const __m128d fx = _mm_add_pd(fy, _mm_div_pd(_mm_loadu_pd(a + i), Broadcast(500.0)));
            const __m128d fz = _mm_sub_pd(fy, _mm_div_pd(_mm_loadu_pd(b + i), Broadcast(200.0)));
            // f^-1: the cube above the joint; the linear branch (a division)
            // only for a pair that has a value at or below it.
            const __m128d aboveX = _mm_cmpgt_pd(fx, joint);
            const __m128d aboveY = _mm_cmpgt_pd(fy, joint);
            const __m128d aboveZ = _mm_cmpgt_pd(fz, joint);
            __m128d X = _mm_mul_pd(_mm_mul_pd(fx, fx), fx);
            __m128d Y = _mm_mul_pd(_mm_mul_pd(fy, fy), fy);
            __m128d Z = _mm_mul_pd(_mm_mul_pd(fz, fz), fz);
            if (_mm_movemask_pd(_mm_and_pd(_mm_and_pd(aboveX, aboveY), aboveZ)) != 3)
            {
                X = Select(aboveX, X, LinearInverse(fx));
                Y = Select(aboveY, Y, LinearInverse(fy));
                Z = Select(aboveZ, Z, LinearInverse(fz));
            }
            X = _mm_mul_pd(Broadcast(k.m_white[0]), X);
            Y = _mm_mul_pd(Broadcast(k.m_white[1]), Y);
            Z = _mm_mul_pd(Broadcast(k.m_white[2]), Z);
            StorePair(px + i, ClampToU16(Row(m, X, Y, Z)), ClampToU16(Row(m + 3, X, Y, Z)),
                      ClampToU16(Row(m + 6, X, Y, Z)));
        }
        if (pairs < n)
            px[pairs] = k.FromLab(L[pairs], a[pairs], b[pairs]);
    }
};

void CLabRowKernel::ToLabLine(const RGB16* px, std::size_t n, double* L, double* a, double* b) const
{
    for (std::size_t first = 0; first < n; first += kBlock)
    {
        const std::size_t count = std::min(kBlock, n - first);
        if (m_gained)
            LabRowKernelVector::ToLabBlock<true>(*this, px + first, count, L + first, a + first,
                                                 b + first);
        else
            LabRowKernelVector::ToLabBlock<false>(*this, px + first, count, L + first, a + first,
                                                  b + first);
    }
}

void CLabRowKernel::FromLabLine(const double* L, const double* a, const double* b, std::size_t n,
                                RGB16* px) const
{
    LabRowKernelVector::FromLabLine(*this, L, a, b, n, px);
}

#else

void CLabRowKernel::ToLabLine(const RGB16* px, std::size_t n, double* L, double* a, double* b) const
{
    ToLabLineScalar(px, n, L, a, b);
}

void CLabRowKernel::FromLabLine(const double* L, const double* a, const double* b, std::size_t n,
                                RGB16* px) const
{
    FromLabLineScalar(L, a, b, n, px);
}

#endif
