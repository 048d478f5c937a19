#pragma once
// Pictures made in the test.

#include "core/RGBImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// The colours of FlatQuadrants: top left, top right, bottom left, bottom
// right (reddish, greenish, bluish, grey; whole 8-bit levels).
inline constexpr RGB16 kQuadrantColours[4] = {{200 * 257, 60 * 257, 40 * 257},
                                              {50 * 257, 170 * 257, 70 * 257},
                                              {40 * 257, 60 * 257, 190 * 257},
                                              {128 * 257, 128 * 257, 128 * 257}};

// Four flat quadrants of kQuadrantColours. A JPEG keeps flat 8 x 8 blocks,
// reduced or not, so the middle of each quadrant has one colour in any
// decode.
inline CRGBImage FlatQuadrants(int width, int height)
{
    CRGBImage image(width, height);
    RGB16* p = image.Lock();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(x)] =
                kQuadrantColours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
    image.Unlock();
    return image;
}

// The bytes of a JPEG whose frame header (SOF0..SOF2) is made to claim
// width x height pixels: the data that follows holds only the rows of the
// picture encoded, and the end-of-image marker comes before the rest, as
// in a damaged file of a few hundred bytes claiming a huge picture. The
// bytes unchanged when they hold no frame header.
inline std::string ClaimJpegSize(std::string jpeg, std::uint16_t width, std::uint16_t height)
{
    // Markers from the start of image on: FF, code, 16-bit length.
    for (std::size_t at = 2; at + 9 <= jpeg.size();)
    {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
        if (byte(at) != 0xFF)
            break;
        const unsigned char code = byte(at + 1);
        // Huffman (C0..C2) or arithmetic (C9, CA) frame headers.
        if ((code >= 0xC0 && code <= 0xC2) || code == 0xC9 || code == 0xCA)
        {
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xFF);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xFF);
            break;
        }
        at += 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3));
    }
    return jpeg;
}

} // namespace testsupport
