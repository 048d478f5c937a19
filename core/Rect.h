#pragma once
// A rectangle of pixels: left and top inside, right and bottom one past the
// last column and row (width = right - left).

#include <algorithm>

struct CRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    constexpr bool operator==(const CRect&) const = default;
};

// The pixels in both rectangles; an empty result is CRect().
constexpr CRect IntersectRect(const CRect& a, const CRect& b)
{
    const CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom));
    return r.IsRectEmpty() ? CRect() : r;
}

// The smallest rectangle holding both.
constexpr CRect UnionRect(const CRect& a, const CRect& b)
{
    return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom));
}

// A pixel position.
struct CPoint
{
    int x = 0;
    int y = 0;

    constexpr bool operator==(const CPoint&) const = default;
};
