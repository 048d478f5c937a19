// Saving from the source file's own samples: a conversion to another
// profile through the colour engine from the samples, the nearest 8-bit
// levels of 16-bit samples, and the cases where the source cannot serve
// (changed file, another size, a cancel), which write nothing.

#include "imagefile/SourceSave.h"

#include "core/ImageEx.h"
#include "core/ImageFileProbe.h"
#include "core/RGBImage.h"
#include "core/SRGBProfile.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/ImageLoadSave.h"
#include "imagefile/TiffFile.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Shadows and highlights of every channel, several colours a row.
CRGBImage Ramp(int width, int height)
{
    CRGBImage image(width, height);
    RGB16* p = image.Lock();
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const int i = y * width + x;
            p[i] = RGB16{static_cast<std::uint16_t>(i * 37 % 65536),
                         static_cast<std::uint16_t>(i * 5 % 4096),
                         static_cast<std::uint16_t>(65535 - i * 61 % 65536)};
        }
    }
    image.Unlock();
    return image;
}

class SourceSaveTest : public ::testing::Test
{
protected:
    // A 16-bit TIFF of the ramp in the profile; its stamp.
    SourceFileStamp WriteSource(const std::vector<std::uint8_t>& profile)
    {
        m_source = Ramp(96, 64);
        CImageFileInfo record;
        record.m_path = m_dir.File("source.tif");
        record.m_type = kImageFileTiff16;
        record.m_width = m_source.GetWidth();
        record.m_height = m_source.GetHeight();
        record.m_xResolution = record.m_yResolution = 300.0f;
        record.m_iccProfile = profile;
        EXPECT_EQ(SaveTiff16(nullptr, record, m_source, {}), 1);
        ReloadFileStatus status;
        EXPECT_TRUE(ReadReloadFileStatus(record.m_path, status));
        CImageFileInfo read;
        EXPECT_EQ(read.ReadInfo(record.m_path), 1);
        SourceFileStamp stamp;
        EXPECT_TRUE(StampSourceFile(read, status, stamp));
        return stamp;
    }

    CImageFileInfo Output(const std::string& name, int type, std::vector<std::uint8_t> profile)
    {
        CImageFileInfo output;
        output.m_path = m_dir.File(name);
        output.m_type = type;
        output.m_width = m_source.GetWidth();
        output.m_height = m_source.GetHeight();
        output.m_xResolution = output.m_yResolution = 300.0f;
        output.m_iccProfile = std::move(profile);
        return output;
    }

    std::vector<std::uint16_t> SourceRgb()
    {
        std::vector<std::uint16_t> rgb;
        const RGB16* p = m_source.Lock();
        for (std::size_t i = 0; i < m_source.GetPixelCount(); ++i)
            rgb.insert(rgb.end(), {p[i].r, p[i].g, p[i].b});
        m_source.Unlock();
        return rgb;
    }

    // The largest difference of an 8-bit file's samples from expected (R,
    // G, B); -1 when the file does not decode to that many.
    static int WorstDifference(const std::string& path, const std::vector<std::uint8_t>& expected)
    {
        CImageEx image;
        if (!image.Load(path))
            return -1;
        std::vector<std::uint8_t> rgb;
        for (int y = 0; y < image.GetHeight(); ++y)
        {
            const std::uint8_t* bgr = image.GetPixelAddress(0, y);
            for (int x = 0; x < image.GetWidth(); ++x, bgr += 3)
                rgb.insert(rgb.end(), {bgr[2], bgr[1], bgr[0]});
        }
        if (rgb.size() != expected.size())
            return -1;
        int worst = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i)
            worst = std::max(worst, std::abs(rgb[i] - expected[i]));
        return worst;
    }

    testsupport::TempDir m_dir;
    testsupport::RecordingMessageSink m_messages;
    CRGBImage m_source;
};

TEST_F(SourceSaveTest, EightBitOutputsAreTheColourEnginesLevelsOfTheSamples)
{
    const std::vector<std::uint8_t> wide = testsupport::WideGamutProfileBytes();
    const std::vector<std::uint8_t> srgb = BuildSRGBProfileBytes();
    ASSERT_FALSE(wide.empty());
    const SourceFileStamp stamp = WriteSource(wide);
    const std::vector<std::uint16_t> rgb = SourceRgb();
    struct Case
    {
        const char* name;
        const std::vector<std::uint8_t>* to;
    };
    // The same profile: the nearest level of each sample; another: the
    // conversion of the samples from the source's profile.
    for (const Case& c : {Case{"same.tif", &wide}, Case{"srgb.tif", &srgb}})
    {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> expected =
            testsupport::ReferenceRgb16To8(wide, *c.to, rgb.data(), rgb.size() / 3);
        ASSERT_EQ(expected.size(), rgb.size());
        const CImageFileInfo output = Output(c.name, kImageFileTiff8, *c.to);
        ASSERT_EQ(SaveFromSourceFile(stamp, wide, output, {}), 1);
        EXPECT_LE(WorstDifference(output.m_path, expected), 1);
        std::vector<std::uint8_t> embedded;
        ASSERT_TRUE(LoadEmbeddedProfile(output.m_path, embedded));
        EXPECT_EQ(embedded, *c.to);
    }

    // The same profile is no conversion at all: exactly the nearest level.
    std::vector<std::uint8_t> nearest;
    for (const std::uint16_t v : rgb)
        nearest.push_back(static_cast<std::uint8_t>((v * 255 + 32767) / 65535));
    EXPECT_EQ(WorstDifference(m_dir.File("same.tif"), nearest), 0);
}

TEST_F(SourceSaveTest, ASourceThatCannotServeWritesNothing)
{
    const std::vector<std::uint8_t> srgb = BuildSRGBProfileBytes();
    const SourceFileStamp stamp = WriteSource(srgb);

    // Another size than the source's.
    CImageFileInfo smaller = Output("smaller.tif", kImageFileTiff16, srgb);
    smaller.m_width -= 1;
    EXPECT_EQ(SaveFromSourceFile(stamp, srgb, smaller, {}), kSourceSaveUnavailable);
    // A conversion from no profile at all.
    EXPECT_EQ(SaveFromSourceFile(stamp, {}, Output("none.tif", kImageFileTiff16, srgb), {}),
              kSourceSaveUnavailable);

    // A cancel: nothing written, nothing told.
    int reports = 0;
    ProgressFunction stop([&reports](double) { return ++reports < 1; });
    EXPECT_EQ(SaveFromSourceFile(stamp, srgb, Output("stopped.tif", kImageFileTiff16, srgb),
                                 Progress(stop)),
              0);
    EXPECT_GE(reports, 1);

    // The file changed since it was stamped.
    CImageFileInfo rewritten = Output("source.tif", kImageFileTiff16, srgb);
    CRGBImage other = Ramp(96, 64);
    ASSERT_EQ(SaveTiff16(nullptr, rewritten, other, {}), 1);
    EXPECT_FALSE(IsSourceFileUnchanged(stamp));
    EXPECT_EQ(SaveFromSourceFile(stamp, srgb, Output("late.tif", kImageFileTiff16, srgb), {}),
              kSourceSaveUnavailable);

    for (const char* name : {"smaller.tif", "none.tif", "stopped.tif", "late.tif"})
        EXPECT_FALSE(std::filesystem::exists(m_dir.File(name))) << name;
    EXPECT_TRUE(m_messages.messages.empty());

    // Developed files are not read again.
    CImageFileInfo dng;
    dng.m_path = m_dir.File("source.tif");
    dng.m_type = kImageFileDng;
    dng.m_width = 96;
    dng.m_height = 64;
    ReloadFileStatus status;
    ASSERT_TRUE(ReadReloadFileStatus(dng.m_path, status));
    SourceFileStamp none;
    EXPECT_FALSE(StampSourceFile(dng, status, none));
    // Nor is a file whose status is not the one read before its decode.
    CImageFileInfo tiff = dng;
    tiff.m_type = kImageFileTiff16;
    EXPECT_TRUE(StampSourceFile(tiff, status, none));
    ReloadFileStatus earlier = status;
    earlier.changedNanoseconds ^= 1;
    EXPECT_FALSE(StampSourceFile(tiff, earlier, none));
}

// A file written over in place with other samples of the same size, its
// modification time put back: its status differs from the stamp's only in
// the change time, which a chmod moves too, so the samples' digest kept
// from the load is what refuses it. The save reads the file's samples,
// finds they are not the ones loaded before it completes its file, and
// writes nothing, whatever the output, for a 16-bit TIFF and a JPEG.
TEST_F(SourceSaveTest, SamplesOtherThanTheLoadedOnesAreNeverSaved)
{
    const std::vector<std::uint8_t> srgb = BuildSRGBProfileBytes();
    WriteSource(srgb);
    // The same ramp one step along: every sample but a few differs.
    CRGBImage other(m_source.GetWidth(), m_source.GetHeight());
    {
        const RGB16* from = m_source.Lock();
        RGB16* to = other.Lock();
        for (std::size_t i = 0; i < m_source.GetPixelCount(); ++i)
            to[i] = from[(i + 1) % m_source.GetPixelCount()];
        m_source.Unlock();
        other.Unlock();
    }
    for (const int kind : {kImageFileTiff16, kImageFileJpeg})
    {
        SCOPED_TRACE(kind);
        const std::string suffix = kind == kImageFileJpeg ? ".jpg" : ".tif";
        const std::string path = m_dir.File("loaded" + suffix);
        const std::string next = m_dir.File("next" + suffix);
        const auto write = [&](const std::string& name, CRGBImage& image) {
            const CImageFileInfo record = Output(name, kind, srgb);
            return kind == kImageFileJpeg
                       ? SaveImageByGdiplus(record, image, nullptr, nullptr, {}) == 1
                       : SaveTiff16(nullptr, record, image, {}) == 1;
        };
        ASSERT_TRUE(write("loaded" + suffix, m_source));
        ASSERT_TRUE(write("next" + suffix, other));
        // Of the same size: what follows a JPEG's end is not read.
        std::string loadedBytes = testsupport::ReadTextFile(path);
        std::string nextBytes = testsupport::ReadTextFile(next);
        const std::size_t size = std::max(loadedBytes.size(), nextBytes.size());
        loadedBytes.resize(size, '\0');
        nextBytes.resize(size, '\0');
        testsupport::WriteTextFile(path, loadedBytes);

        ReloadFileStatus status;
        ASSERT_TRUE(ReadReloadFileStatus(path, status));
        CImageFileInfo loaded;
        loaded.m_path = path;
        CRGBImage image;
        ASSERT_EQ(LoadImage(loaded, image, nullptr, nullptr, {}, false), 1);
        ASSERT_TRUE(loaded.m_samplesDigest.has_value());
        SourceFileStamp stamp;
        ASSERT_TRUE(StampSourceFile(loaded, status, stamp));

        testsupport::WriteTextFile(path, nextBytes);
        const timespec modified{static_cast<time_t>(status.modifiedSeconds),
                                static_cast<long>(status.modifiedNanoseconds)};
        const timespec times[2] = {modified, modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_TRUE(IsSourceFileUnchanged(stamp));

        for (const int type : {kImageFileTiff16, kImageFileTiff8, kImageFileJpeg})
        {
            SCOPED_TRACE(type);
            const CImageFileInfo output = Output("out" + std::to_string(type), type, srgb);
            EXPECT_EQ(SaveFromSourceFile(stamp, srgb, output, {}), kSourceSaveUnavailable);
            EXPECT_FALSE(std::filesystem::exists(output.m_path));
        }
    }
    EXPECT_TRUE(m_messages.messages.empty());
}

TEST(NearestWholeDpiTest, OnlyValuesWithinAHundredthMove)
{
    EXPECT_EQ(NearestWholeDpi(118.11f * 2.54f), 300.0f);
    EXPECT_EQ(NearestWholeDpi(299.991f), 300.0f);
    EXPECT_EQ(NearestWholeDpi(72.0099f), 72.0f);
    EXPECT_EQ(NearestWholeDpi(299.98f), 299.98f);
    EXPECT_EQ(NearestWholeDpi(0.0f), 0.0f);
    EXPECT_EQ(NearestWholeDpi(0.005f), 0.005f);
    EXPECT_EQ(TiffWholeDpi(118.11f * 2.54f), 300u);
    EXPECT_EQ(TiffWholeDpi(299.98f), 299u);
    EXPECT_EQ(TiffWholeDpi(0.5f), 0u);
}

} // namespace
