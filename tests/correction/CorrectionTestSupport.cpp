/*
 * Shared fixtures for the correction tests: a working-space matrix, a grid of edge pixels, pixel
 * snapshots and comparisons, a one-call wrapper around ProcessImage, Lab rows and readouts, saved
 * parameter text and a progress recorder.
 */
#include "tests/correction/CorrectionTestSupport.h"

#include "core/ImageAccess.h"

namespace correctiontest {

CStdMatrix WorkingSpace()
{
    // k scales the matrix so a channel of 65535 reaches 100; white gives Y = (0.2126 + 0.7152 +
    // 0.0722) × 100 = 100.
    const double k = 100.0 / 65535.0;
    return CStdMatrix(0.4124 * k, 0.3576 * k, 0.1805 * k, 0.2126 * k, 0.7152 * k, 0.0722 * k,
                      0.0193 * k, 0.1192 * k, 0.9505 * k);
}

std::vector<RGB16> ChannelEndPixels()
{
    std::vector<RGB16> pixels;
    // 6 × 3 × 3 = 54 pixels; red changes slowest because its loop is outermost.
    for (const std::uint16_t r : {0, 1, 300, 32768, 65534, 65535})
    {
        for (const std::uint16_t g : {0, 2, 65535})
        {
            for (const std::uint16_t b : {0, 40, 65535})
                pixels.push_back({r, g, b});
        }
    }
    return pixels;
}

std::vector<RGB16> Pixels(CRGBImage& image)
{
    const RGB16* p = image.Lock();
    // The copy is taken before Unlock, so the vector stays valid after the image is released.
    std::vector<RGB16> v(p, p + image.GetPixelCount());
    image.Unlock();
    return v;
}

bool SamePixel(const RGB16& a, const RGB16& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

bool SamePixels(const std::vector<RGB16>& a, const std::vector<RGB16>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (!SamePixel(a[i], b[i]))
            return false;
    }
    return true;
}

bool Process(CBaseDoc& doc, CRGBImage& image, Progress progress)
{
    // Only the working space and a scale of 1.0 are given; the other arguments stay null.
    return doc.ProcessImage(image, nullptr, WorkingSpace(), nullptr, 1.0, nullptr, progress,
                            nullptr);
}

LabRow MakeLabRow(const std::vector<CCIELab>& colours)
{
    LabRow row{CRGBImage(static_cast<int>(colours.size()), 1), {}};
    CAccessRGBImageByLab access(row.image, nullptr, WorkingSpace());
    for (std::size_t i = 0; i < colours.size(); ++i)
    {
        CCIEXYZ xyz;
        access.LabToXYZ(1, &colours[i], &xyz);
        RGB16 px;
        access.GetXYZToRGB().XYZToPixel(px, xyz);
        access.SetPixel(static_cast<int>(i), 0, px);
        CCIELab actual;
        // 16-bit rounding moves the colour, so the row keeps the Lab that is actually stored, not
        // the one requested.
        access.GetLabAt(static_cast<int>(i), 0, actual);
        row.lab.push_back(actual);
    }
    return row;
}

std::vector<CCIELab> LabOf(CRGBImage& image)
{
    CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
    std::vector<CCIELab> out;
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        for (int x = 0; x < image.GetWidth(); ++x)
        {
            CCIELab lab;
            access.GetLabAt(x, y, lab);
            out.push_back(lab);
        }
    }
    return out;
}

std::string SaveText(const CBaseDoc& doc)
{
    CParamFileWriter writer;
    EXPECT_TRUE(doc.SaveParams(writer));
    return writer.GetText();
}

bool ProgressLog::Report(double percent)
{
    percents.push_back(percent);
    // The default of -1 never matches a size of 1 or more, so it never stops; with stopAfter 3,
    // the third report returns false.
    return static_cast<int>(percents.size()) != stopAfter;
}

} // namespace correctiontest
