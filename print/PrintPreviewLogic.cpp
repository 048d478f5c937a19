/*
 * Maps a sheet measured in 0.1 mm into client pixels and back, for drawing the print preview.
 * PreviewPaperRect yields the paper rectangle and the scale that PreviewPrintableRect and
 * PreviewImageRect take next. The trim functions convert between the whole image rectangle, its
 * visible part and pixel margins, each direction undoing the other. PreviewOutsideParts, built on
 * SubtractRect, gives the areas to lighten, ClipStretch cuts a stretched draw to a clip rectangle,
 * and PreviewEdgeWarnings checks the visible part against the printable area in 0.1 mm.
 */
#include "print/PrintPreviewLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Cuts toward zero, so -2.7 gives -2 and 2.7 gives 2.
int Trunc(double v)
{
    return static_cast<int>(std::trunc(v));
}

// Adds a half and cuts toward zero: 2.5 gives 3, 2.4 gives 2, and -2.7 gives -2.
int Round(double v)
{
    return static_cast<int>(std::trunc(v + 0.5));
}

} // namespace

PreviewPaper PreviewPaperRect(const CRect& client, int physicalWidth, int physicalHeight)
{
    PreviewPaper result;
    CRect r(client.left + 5, client.top + 5, client.right - 5, client.bottom - 5);
    // Returns an empty paper rectangle with scale 0 when there is no sheet size or no room inside
    // the border.
    if (physicalWidth <= 0 || physicalHeight <= 0 || r.IsRectEmpty())
        return result;
    // The sheet's longer side (relative to the client's shape) fills the
    // client; the other is centred.
    const double f = static_cast<double>(r.Height()) / physicalHeight;
    const double g = static_cast<double>(r.Width()) / physicalWidth;
    // Example: inner client 400x300 and sheet 2100x2970 give f = 0.101 and g = 0.190, so f is
    // used; width shrink = (400 - trunc(212.1)) / 2 = 94, leaving a 212-pixel-wide sheet centred
    // horizontally.
    if (f > g)
    {
        result.scale = g;
        // Integer halving drops an odd leftover pixel, which then stays on the bottom (or right)
        // side.
        const int shrink = (r.Height() - Trunc(g * physicalHeight)) / 2;
        r.top += shrink;
        r.bottom -= shrink;
    }
    else
    {
        result.scale = f;
        const int shrink = (r.Width() - Trunc(f * physicalWidth)) / 2;
        r.left += shrink;
        r.right -= shrink;
    }
    result.paper = r;
    return result;
}

CRect PreviewPrintableRect(const CRect& paper, double scale, int offsetX, int offsetY,
                           int printableWidth, int printableHeight)
{
    // Offset and size are truncated separately, so the right edge is left + trunc(size), not
    // trunc(offset + size).
    const int left = paper.left + Trunc(offsetX * scale);
    const int top = paper.top + Trunc(offsetY * scale);
    return {left, top, left + Trunc(printableWidth * scale), top + Trunc(printableHeight * scale)};
}

CRect PreviewImageRect(const CRect& printable, double scale, int originX, int originY,
                       int printWidth, int printHeight)
{
    const int left = printable.left + Round(originX * scale);
    const int top = printable.top + Round(originY * scale);
    return {left, top, left + Round(printWidth * scale), top + Round(printHeight * scale)};
}

CRect PreviewTrimRect(const CRect& image, int imageWidth, int imageHeight,
                      const PrintMargins& pixels)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return image;
    // Client pixels per image pixel: an image 1000 pixels wide shown 200 pixels wide gives kx =
    // 0.2, so a 50-pixel left margin cuts 10 client pixels.
    const double kx = static_cast<double>(image.Width()) / imageWidth;
    const double ky = static_cast<double>(image.Height()) / imageHeight;
    return {image.left + Round(kx * pixels.left), image.top + Round(ky * pixels.top),
            image.right - Round(kx * pixels.right), image.bottom - Round(ky * pixels.bottom)};
}

CRect PreviewImageFromTrim(const CRect& trim, int imageWidth, int imageHeight,
                           const PrintMargins& pixels)
{
    const PrintMargins m = KeepOnePixel(pixels, imageWidth, imageHeight);
    const int visibleWidth = imageWidth - m.left - m.right;
    const int visibleHeight = imageHeight - m.top - m.bottom;
    if (visibleWidth <= 0 || visibleHeight <= 0)
        return trim;
    // The scale comes from the visible part: trim width 160 over 1000 - 100 - 100 visible pixels
    // gives kx = 0.2, so each 100-pixel margin adds 20 and the image spans 200.
    const double kx = static_cast<double>(trim.Width()) / visibleWidth;
    const double ky = static_cast<double>(trim.Height()) / visibleHeight;
    return {trim.left - Round(kx * m.left), trim.top - Round(ky * m.top),
            trim.right + Round(kx * m.right), trim.bottom + Round(ky * m.bottom)};
}

PrintMargins PreviewMarginsFromTrim(const CRect& image, const CRect& trim, int imageWidth,
                                    int imageHeight, const PrintMargins& current)
{
    if (imageWidth <= 0 || imageHeight <= 0 || image.Width() <= 0 || image.Height() <= 0)
        return current;
    const double kx = static_cast<double>(image.Width()) / imageWidth;
    const double ky = static_cast<double>(image.Height()) / imageHeight;
    // Client distances divided by the scale give image pixels: a trim 10 pixels inside at kx = 0.2
    // gives a left margin of 50.
    const PrintMargins m{Round((trim.left - image.left) / kx), Round((trim.top - image.top) / ky),
                         Round((image.right - trim.right) / kx),
                         Round((image.bottom - trim.bottom) / ky)};
    // Clamped as PreviewImageFromTrim clamps, so the two stay inverses.
    return KeepOnePixel(m, imageWidth, imageHeight);
}

PrintRectTenthMM PreviewRectToTenthMM(const CRect& rect, const CRect& printable, double scale)
{
    // The negated test also rejects a NaN scale.
    if (!(scale > 0.0))
        return {};
    // Right and bottom are also measured from the printable area's left and top, so the result
    // holds coordinates, not sizes.
    return {Trunc((rect.left - printable.left) / scale), Trunc((rect.top - printable.top) / scale),
            Trunc((rect.right - printable.left) / scale),
            Trunc((rect.bottom - printable.top) / scale)};
}

CRect SubtractRect(const CRect& a, const CRect& b)
{
    // A rectangle that b does not overlap is returned whole.
    if (a.IsRectEmpty() || IntersectRect(a, b).IsRectEmpty())
        return a;
    CRect r = a;
    const bool spansWidth = b.left <= a.left && b.right >= a.right;
    const bool spansHeight = b.top <= a.top && b.bottom >= a.bottom;
    if (spansWidth && spansHeight)
        return {};
    if (spansWidth)
    {
        // When b spans the width but lies strictly inside a vertically, what remains would be two
        // pieces, so a is returned unchanged.
        if (b.top <= a.top)
            r.top = b.bottom;
        else if (b.bottom >= a.bottom)
            r.bottom = b.top;
    }
    else if (spansHeight)
    {
        if (b.left <= a.left)
            r.left = b.right;
        else if (b.right >= a.right)
            r.right = b.left;
    }
    return r;
}

std::vector<CRect> PreviewOutsideParts(const CRect& shown, const CRect& inner, const CRect& clip,
                                       int gap)
{
    std::vector<CRect> parts;
    if (shown.IsRectEmpty())
        return parts;
    // A gap of 1 moves the cut one pixel outward on the right and bottom only.
    const int innerRight = inner.right + gap;
    const int innerBottom = inner.bottom + gap;
    auto part = [&](int l, int t, int r, int b) {
        const CRect p(l, t, r, b);
        // An empty candidate stays empty instead of being intersected with the clip.
        return p.IsRectEmpty() ? CRect() : IntersectRect(p, clip);
    };
    CRect left = part(shown.left, shown.top, std::min(shown.right, inner.left), shown.bottom);
    const CRect top = part(shown.left, shown.top, shown.right, std::min(shown.bottom, inner.top));
    CRect right = part(std::max(shown.left, innerRight), shown.top, shown.right, shown.bottom);
    const CRect bottom =
        part(shown.left, std::max(shown.top, innerBottom), shown.right, shown.bottom);
    // The top and bottom parts span the whole width of shown, so subtracting them removes the
    // corners from the left and right parts.
    left = SubtractRect(SubtractRect(left, top), bottom);
    right = SubtractRect(SubtractRect(right, top), bottom);
    for (const CRect& p : {left, top, right, bottom})
        if (!p.IsRectEmpty())
            parts.push_back(p);
    return parts;
}

StretchPart ClipStretch(const CRect& dest, const CRect& source, const CRect& clip)
{
    StretchPart result{dest, source};
    if (dest.IsRectEmpty() || source.IsRectEmpty())
        return {};
    const CRect clipped = IntersectRect(dest, clip);
    if (clipped.IsRectEmpty())
        return {};
    // Example: dest 100 wide, source 50 wide gives kx = 0.5; a clip that cuts 10 pixels from
    // dest's left moves source.left by 5.
    const double kx = static_cast<double>(source.Width()) / dest.Width();
    const double ky = static_cast<double>(source.Height()) / dest.Height();
    result.dest = clipped;
    result.source.left += Trunc(kx * (clipped.left - dest.left));
    result.source.top += Trunc(ky * (clipped.top - dest.top));
    result.source.right -= Trunc(kx * (dest.right - clipped.right));
    result.source.bottom -= Trunc(ky * (dest.bottom - clipped.bottom));
    // Truncation can leave no source for a thin destination slice; nothing is drawn then.
    if (result.source.IsRectEmpty())
        return {};
    return result;
}

PrintableEdgeWarnings PreviewEdgeWarnings(int originX, int originY, int printWidth, int printHeight,
                                          const PrintMargins& trimMM, int printableWidth,
                                          int printableHeight)
{
    // In 64 bits: the sizes and margins of an extreme scale lie at the ends
    // of int's range.
    const std::int64_t left = std::int64_t{originX} + trimMM.left;
    const std::int64_t top = std::int64_t{originY} + trimMM.top;
    const std::int64_t width = std::int64_t{printWidth} - trimMM.left - trimMM.right;
    const std::int64_t height = std::int64_t{printHeight} - trimMM.top - trimMM.bottom;
    // One unit (0.1 mm) of overshoot is tolerated on each side; only beyond it does an edge warn.
    return {left < -1, top < -1, std::int64_t{printableWidth} + 1 < left + width,
            std::int64_t{printableHeight} + 1 < top + height};
}
