#pragma once
// The samples of a 16-bit TIFF as the file holds them, read with the
// program's own TIFF reader.

#include "core/RGB16.h"
#include "imagefile/TiffFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// R, G, B of every pixel, row by row; empty (and a failure added) when the
// file is no 16-bit TIFF or a line cannot be read.
inline std::vector<RGB16> Tiff16Samples(const std::string& path)
{
    CTiffFile tiff;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<RGB16> samples;
    if (!tiff.Open(path, CTiffFile::kModeRead) || !tiff.ReadHeader() ||
        !tiff.GetSize(width, height) || tiff.GetBitsPerSample().empty() ||
        tiff.GetBitsPerSample()[0] != 16)
    {
        ADD_FAILURE() << "not a 16-bit TIFF: " << path;
        return samples;
    }
    std::vector<RGB16> line;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        if (!tiff.GetLine(y, line))
        {
            ADD_FAILURE() << "line " << y << " of " << path;
            return {};
        }
        samples.insert(samples.end(), line.begin(), line.end());
    }
    return samples;
}

} // namespace testsupport
