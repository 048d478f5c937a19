// Timing of loading and saving whole images:
// - a 6000 x 4000 16-bit TIFF loaded into the working image with the input
//   profile's conversion (tone curves, then the 3x3 matrix into the working
//   space), against LittleCMS's tificc converting the same file between the
//   same two profiles (a gamma 2.2 RGB input, the linear working space);
//   goal: at most 1.0x;
// - the same image saved as a JPEG at quality level 2 (quality 75) against
//   cjpeg -quality 75 on the equivalent 8-bit PPM; goal: at most 1.1x;
// - the share of the samples' digest (XXH3 of every row as decoded, which
//   tells at a save whether the file still holds what was loaded) in the
//   open of the 16-bit TIFF and of the JPEG above, with their conversions:
//   the same open with the digest against the open without it, side by
//   side in many pairs, the median of the pairs' ratios; goal: at most
//   1.03x;
// - the peak memory of opening a 100-megapixel progressive JPEG (11648 x
//   8736, 4:2:0) as the window does, with its first look, in a process of
//   its own, against its working image (6 bytes a pixel) plus one
//   coefficient buffer of libjpeg's (2 bytes a coefficient: 3 bytes a
//   pixel at 4:2:0); goal: at most 1.1x.
// The peers are run as programs, so their times include starting them and
// writing their output file, as ours include writing ours.
//
// The files are written into the folder of this program (the build folder)
// and removed afterwards.

#include "bench/BenchSupport.h"
#include "core/GammaTable.h"
#include "core/ImageEx.h"
#include "core/ImageFileProbe.h"
#include "imagefile/ReloadCache.h"
#include "core/RowBands.h"
#include "core/StdMatrix.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/ImageLoadSave.h"
#include "imagefile/SampleDigest.h"

#include <lcms2.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

using bench::BuildFolderFile;
using bench::HasProgram;
using bench::RemoveFile;

constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr int Runs = 3;

[[noreturn]] void Fail(const char* what)
{
    bench::Fail("LoadSaveBench", what);
}

double TimeCommand(const std::string& command)
{
    int status = 0;
    const std::string quiet = command + " >/dev/null 2>&1";
    const double t = bench::Time(Runs, [&] { status = std::system(quiet.c_str()); });
    return status == 0 ? t : -1.0;
}

// Adobe RGB (1998) primaries with gamma 2.2 as the input, linear sRGB
// primaries as the working space; both D65.
constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

bool WriteProfile(const std::string& path, const cmsCIExyYTRIPLE& primaries, double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &primaries, curves);
    const bool ok = profile && cmsSaveProfileToFile(profile, path.c_str());
    if (profile)
    {
        cmsCloseProfile(profile);
    }
    cmsFreeToneCurve(curve);
    return ok;
}

// The rows of a large picture made on demand: ramps and a little texture,
// so that the file is as dense as a photograph's.
class RampRows final : public JpegRowSource
{
public:
    RampRows(int width, int height) : m_width(width), m_height(height), m_row(width * 3) {}
    const std::uint8_t* Row(int y) override
    {
        for (int x = 0; x < m_width; ++x)
        {
            const unsigned texture = static_cast<unsigned>(x * 7919 + y * 104729) % 23;
            m_row[x * 3] = static_cast<std::uint8_t>(x * 200 / m_width + texture);
            m_row[x * 3 + 1] = static_cast<std::uint8_t>(y * 200 / m_height + texture);
            m_row[x * 3 + 2] = static_cast<std::uint8_t>((x + y) % 200 + texture);
        }
        return m_row.data();
    }

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_row;
};

std::int64_t StatusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
    {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtoll(line.c_str() + prefix.size(), nullptr, 10) * 1024;
    }
    return 0;
}

// The peak memory a window's opening of the file adds to a fresh process
// (forked, its peak brought down to its resident size first); -1 when the
// load failed.
double OpeningPeakBytes(const std::string& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1.0;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        // The band workers of the parent are not in the child.
        SetRowThreadCount(1);
        const std::int64_t before = StatusBytes("VmRSS");
        CImageFileInfo info;
        info.m_path = path;
        CRGBImage image;
        int looks = 0;
        ProgressFunction progress([](double) { return true; });
        const FirstLookSink sink = [&looks](CRGBImage&) { ++looks; };
        const bool loaded = LoadImage(info, image, nullptr, nullptr, progress, false, sink) == 1;
        const double growth =
            loaded && looks == 1 ? static_cast<double>(StatusBytes("VmHWM") - before) : -1.0;
        const bool written = write(fds[1], &growth, sizeof growth) == sizeof growth;
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    double growth = -1.0;
    if (pid < 0 || read(fds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1.0;
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return growth;
}

// One open of the file, the samples' digest taken or not: its time, and
// the processor time of all its threads in *cpu.
double TimeOpen(const std::string& path, bool digest, CRGBImage& image,
                const CRGBGammaTable* tables, const CRGBMatrix* matrix, double* cpu)
{
    SetSampleDigestTaken(digest);
    const std::clock_t start = std::clock();
    const double t = bench::Time(1, [&] {
        CImageFileInfo info;
        info.m_path = path;
        if (LoadImage(info, image, tables, matrix, {}, false) != 1 ||
            info.m_samplesDigest.has_value() != digest)
        {
            Fail("the open for the digest's share failed");
        }
    });
    *cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    SetSampleDigestTaken(true);
    return t;
}

// The open with the digest against the same open without it, in pairs of
// the two side by side (in each order as often), many of them: the share
// sought (a few hundredths, a millisecond of a TIFF open) is smaller than
// what an open's time drifts by over the run, even on a quiet machine,
// while the two opens of a pair meet the machine alike. The share is the
// median of the pairs' ratios; the line gives it as the median open
// without the digest against that open lengthened by the share. The
// processor time of the opens (all threads) is printed beside, and the
// medians of the opens with and without, as they came.
void ReportDigestShare(const std::string& name, const std::string& path, int pairs,
                       const CRGBGammaTable* tables, const CRGBMatrix* matrix)
{
    CRGBImage image;
    std::vector<double> with;
    std::vector<double> without;
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    for (int pair = 0; pair < pairs; ++pair)
    {
        double time[2] = {0.0, 0.0};
        double cpu[2] = {0.0, 0.0};
        for (const bool digest : {pair % 2 == 0, pair % 2 != 0})
            time[digest] = TimeOpen(path, digest, image, tables, matrix, &cpu[digest]);
        with.push_back(time[1]);
        without.push_back(time[0]);
        ratios.push_back(time[1] / time[0]);
        cpuRatios.push_back(cpu[1] / cpu[0]);
    }
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    std::printf("%s: median of %d pairs' processor time of all threads, ratio %.3f; medians of "
                "the opens %.6f s with, %.6f s without, ratio of the medians %.3f\n",
                name.c_str(), pairs, median(cpuRatios), median(with), median(without),
                median(with) / median(without));
    bench::Report(name + " (median of the pairs' ratios)", median(without) * median(ratios),
                  median(without));
}

void ReportProgressivePeak()
{
    constexpr int kWidth = 11648;
    constexpr int kHeight = 8736;
    const std::string baseline = BuildFolderFile("loadsave_bench_100mp.jpg");
    const std::string progressive = BuildFolderFile("loadsave_bench_100mp_progressive.jpg");
    RampRows rows(kWidth, kHeight);
    if (!SaveJpegFile({}, kWidth, kHeight, rows, baseline, 300.0f, 300.0f, 4) ||
        !bench::MakeJpegProgressive(baseline, progressive))
        Fail("cannot write the 100-megapixel JPEG");
    RemoveFile(baseline);
    const double peak = OpeningPeakBytes(progressive);
    RemoveFile(progressive);
    if (peak < 0)
        Fail("the 100-megapixel progressive JPEG did not load with its first look");
    const double pixels = static_cast<double>(kWidth) * kHeight;
    // 4:2:0: a luma block per 64 pixels, two chroma blocks per 256, each
    // block 64 coefficients of 2 bytes: 3 bytes a pixel.
    const double goal = pixels * 6.0 + pixels * 3.0;
    bench::ReportBytes("peak memory of opening a 100 MP progressive JPEG with its first look "
                       "vs its working image plus one coefficient buffer",
                       peak, goal);
}

} // namespace

int main()
{
    const std::string tiff = BuildFolderFile("loadsave_bench.tif");
    const std::string converted = BuildFolderFile("loadsave_bench_tificc.tif");
    const std::string inProfile = BuildFolderFile("loadsave_bench_in.icc");
    const std::string outProfile = BuildFolderFile("loadsave_bench_out.icc");
    const std::string jpeg = BuildFolderFile("loadsave_bench.jpg");
    const std::string ppm = BuildFolderFile("loadsave_bench.ppm");
    const std::string peerJpeg = BuildFolderFile("loadsave_bench_cjpeg.jpg");

    const cmsCIExyYTRIPLE adobe = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    const cmsCIExyYTRIPLE srgb = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    if (!WriteProfile(inProfile, adobe, 2.2) || !WriteProfile(outProfile, srgb, 1.0))
    {
        Fail("cannot write the profiles");
    }

    CRGBImage image(Width, Height);
    if (!bench::FillImage(image, bench::MakePhotoPixels(Width, Height, bench::Tones::Even)))
    {
        Fail("cannot make the image");
    }
    CImageFileInfo output;
    output.m_path = tiff;
    output.m_type = kImageFileTiff16;
    output.m_width = Width;
    output.m_height = Height;
    output.m_xResolution = 300.0f;
    output.m_yResolution = 300.0f;
    if (SaveTiff16(nullptr, output, image, {}) != 1)
    {
        Fail("cannot write the TIFF");
    }

    // The input conversion: gamma 2.2 decoded by the tone tables, then the
    // Adobe RGB to linear sRGB matrix.
    CRGBGammaTable tables;
    const double gamma[] = {2.2};
    for (std::size_t c = 0; c < 3; ++c)
    {
        tables[c].BuildFromCurve(gamma);
    }
    const CRGBMatrix matrix(CStdMatrix(1.3983, -0.3983, 0.0, 0.0, 1.0, 0.0, 0.0, -0.0429, 1.0429));

    CRGBImage loaded;
    const double oursLoad = bench::Time(Runs, [&] {
        CImageFileInfo info;
        info.m_path = tiff;
        if (LoadImage(info, loaded, &tables, &matrix, {}, false) != 1)
        {
            Fail("load failed");
        }
        bench::KeepAlive(loaded.Lock());
        loaded.Unlock();
    });
    if (HasProgram("tificc"))
    {
        const double peer = TimeCommand("tificc -i '" + inProfile + "' -o '" + outProfile + "' '" +
                                        tiff + "' '" + converted + "'");
        if (peer > 0)
        {
            bench::Report("16-bit TIFF load with input conversion vs tificc", oursLoad, peer);
        }
        else
        {
            std::printf("16-bit TIFF load: tificc failed (ours %.6f s)\n", oursLoad);
        }
    }
    else
    {
        std::printf("16-bit TIFF load: peer tificc missing (ours %.6f s)\n", oursLoad);
    }

    // JPEG save at level 2 against cjpeg on the same pixels as an 8-bit PPM.
    output.m_path = jpeg;
    output.m_type = kImageFileJpeg;
    output.m_jpegQuality = 2;
    const double oursJpeg = bench::Time(Runs, [&] {
        if (SaveImageByGdiplus(output, image, nullptr, nullptr, {}) != 1)
        {
            Fail("JPEG save failed");
        }
    });
    {
        CImageEx display;
        if (!display.Create(Width, Height))
        {
            Fail("cannot make the 8-bit image");
        }
        const CRect all(0, 0, Width, Height);
        image.CopyRectConverted(display, all, all, nullptr, nullptr, {},
                                nullptr, nullptr);
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << Width << " " << Height << "\n255\n";
        std::vector<char> row(static_cast<std::size_t>(Width) * 3);
        for (int y = 0; y < Height; ++y)
        {
            const std::uint8_t* p = display.GetPixelAddress(0, y);
            for (int x = 0; x < Width; ++x)
            {
                row[static_cast<std::size_t>(x) * 3 + 0] = static_cast<char>(p[x * 3 + 2]);
                row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(p[x * 3 + 1]);
                row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(p[x * 3 + 0]);
            }
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        if (!out)
        {
            Fail("cannot write the PPM");
        }
    }
    if (HasProgram("cjpeg"))
    {
        const double peer =
            TimeCommand("cjpeg -quality 75 -outfile '" + peerJpeg + "' '" + ppm + "'");
        if (peer > 0)
        {
            bench::Report("JPEG save level 2 vs cjpeg -quality 75", oursJpeg, peer);
        }
        else
        {
            std::printf("JPEG save: cjpeg failed (ours %.6f s)\n", oursJpeg);
        }
    }
    else
    {
        std::printf("JPEG save: peer cjpeg missing (ours %.6f s)\n", oursJpeg);
    }

    // As many pairs as take some ten seconds each.
    ReportDigestShare("open of the 6000x4000 16-bit TIFF with the samples' digest vs without", tiff,
                      121, &tables, &matrix);
    ReportDigestShare("open of the 6000x4000 JPEG with the samples' digest vs without", jpeg, 41,
                      &tables, &matrix);

    ReportProgressivePeak();

    for (const std::string& path : {tiff, converted, inProfile, outProfile, jpeg, ppm, peerJpeg})
    {
        RemoveFile(path);
    }
    ClearReloadImageCache();
    bench::PrintWorstRatio();
    return 0;
}
