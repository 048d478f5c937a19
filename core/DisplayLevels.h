#pragma once
// The 8-bit monitor levels of a LittleCMS transform from a matrix/shaper
// profile to a matrix/shaper profile, by a matrix and tables instead of
// LittleCMS's floating-point pipeline.
//
// From 16-bit input LittleCMS evaluates such a transform (unoptimised, as
// it is from linear input) stage by stage in single precision:
//     x_c = curve_in,c(v_c / 65535)                        (float)
//     u_i = float( sum_j x_j A_ij + o_i )                  (each matrix stage,
//                                                           sum in double)
//     w_i = saturate(round(curve_out,i(y_i) * 65535))      (16 bits)
//     L_i = (w_i * 65281 + 2^23) >> 24                     (8 bits)
// where y is the last matrix stage's u. The tables hold the same values:
// x_c for each of the 65536 inputs through LittleCMS's own input curves,
// and LittleCMS's own matrix stages (the stages it links and joins, read
// from its pipeline). The last two lines are a step function of y; where
// it never falls over the range of y the pixels can reach (shown piece by
// piece from the form of LittleCMS's inverse curve, or word by word for a
// table), it becomes a table of thresholds: t_k is the least float y whose
// level is at least k, found by bisection over the floats with LittleCMS's
// own inverse curve and checked at its neighbours, and the level of y is
// the number of thresholds at or below it. A bin table over the top 16 bits
// of y's ordered bit pattern gives the level at the start of each bin, so
// that a pixel needs one look-up and a few comparisons per channel and no
// pow.
//
// With one matrix stage the tables repeat LittleCMS's operations in the
// same precision. Several stages (black-point compensation or an absolute
// intent adds one with an offset between the profiles' matrices, which
// LittleCMS does not join) are folded into one affine map in double; its
// result differs from LittleCMS's chain of float-rounded stages by at most
// a bound worked out from the stages, so a level is taken from the folded
// map only where y lies farther than that bound from both thresholds of
// its level, and the few pixels within it go through the stages one by
// one as LittleCMS evaluates them.
//
// Every pair is compared with LittleCMS's own 16-bit-in, 8-bit-out
// transform on a sample of pixels before its levels are handed out; a pair
// whose levels cannot be shown exact gets none.
//
// Made once per pair of profiles (Prepare); then const, shared by threads
// and converters.

#include "core/RGB16.h"

#include <lcms2.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// False: readers convert for display through the floating-point transform
// even where display levels are prepared (benchmarks compare the two).
// Readers look at it when they are made.
inline std::atomic<bool> UseDisplayLevels{true};

class CDisplayLevels
{
public:
    // y = M x + o, M row-major.
    struct Affine
    {
        std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::array<double, 3> offset{};
        bool hasOffset = false;
    };

    // What the conversion reads; a value the tests may copy and alter.
    struct Tables
    {
        // Per input channel, 65536 linear values x_c.
        std::array<std::vector<float>, 3> linear;
        // LittleCMS's matrix stages in their order (none: the linear values
        // reach the output curves as they are).
        std::vector<Affine> stages;
        // The stages folded into one map (one stage: that stage itself;
        // none: the identity).
        Affine folded;
        // Per output channel, the most the folded map's sum can lie from
        // LittleCMS's last stage's sum (before either is rounded to float);
        // 0 with at most one stage.
        std::array<double, 3> foldError{};
        // Per output channel: thresholds[k] for k = 1..255 as above,
        // thresholds[0] = -infinity and thresholds[256] = +infinity.
        std::array<std::array<float, 257>, 3> thresholds{};
    };

    // The levels of the transform LittleCMS makes from input to output
    // (16-bit RGB in, 8-bit out) with the intent and flags; null when that
    // transform is not curves, matrices and curves (a LUT-based profile,
    // a gamma-encoded input that LittleCMS would resample into a grid), or
    // when its levels cannot be shown to be LittleCMS's (an output curve
    // whose level falls somewhere the pixels reach, a curve of a form not
    // known here). The last few pairs are kept: a pair asked for again (the
    // same profile contents, intent and flags) shares the levels made the
    // first time.
    static std::shared_ptr<const CDisplayLevels> Prepare(cmsHPROFILE input, cmsHPROFILE output,
                                                         cmsUInt32Number intent,
                                                         cmsUInt32Number flags);
    // The same made anew, never kept.
    static std::shared_ptr<const CDisplayLevels> Build(cmsHPROFILE input, cmsHPROFILE output,
                                                       cmsUInt32Number intent,
                                                       cmsUInt32Number flags);

    // Levels from given tables (each linear table 65536 entries, the folded
    // map and its bound as Build makes them from the stages, the thresholds
    // non-decreasing). With several stages the levels of the folded map are
    // guarded by the bound.
    explicit CDisplayLevels(Tables tables);

    const Tables& GetTables() const { return m_tables; }

    // n pixels to their levels, each widened to 16 bits (L * 257, whose
    // high byte is L again); src may equal dst.
    void ConvertLine(const RGB16* src, RGB16* dst, std::size_t n) const
    {
        (this->*m_kernel)(src, dst, n);
    }

    // The level of linear output value y in output channel c (0..2).
    int LevelOf(int c, float y) const;

    // One pixel through the stages one by one, as LittleCMS evaluates it.
    RGB16 ExactPixel(RGB16 px) const;

private:
    using Kernel = void (CDisplayLevels::*)(const RGB16*, RGB16*, std::size_t) const;
    // At most Steps comparisons after the bin's first level; 0: as many as
    // it takes. Guarded: the folded map of several stages, each level
    // checked to lie clear of its thresholds by the fold's error bound.
    template <int Steps, bool Guarded>
    void ConvertWith(const RGB16* src, RGB16* dst, std::size_t n) const;

    // Levels and ExactPixel give LittleCMS's own 8-bit transform's levels
    // on a sample of pixels.
    bool AgreesWithLittleCms(cmsContext context, cmsHPROFILE input, cmsHPROFILE output,
                             cmsUInt32Number intent, cmsUInt32Number flags) const;

    Tables m_tables;
    // The linear table of each channel (equal tables share one).
    std::array<const float*, 3> m_linear{};
    // Per output channel, the level at the start of each of the 65536 bins.
    std::array<std::vector<std::uint8_t>, 3> m_binStart;
    // Guarded only: per output channel and level l, the floats of the
    // folded sum whose level is surely l, as the ordered bit pattern of the
    // least and the number of patterns above it.
    struct Sure
    {
        std::uint32_t from;
        std::uint32_t width;
    };
    std::array<std::array<Sure, 256>, 3> m_sure{};
    Kernel m_kernel = nullptr;
};
