/*
 * Tests CIccProfileBuilder and its free helpers: s15Fixed16 encoding, chromaticity and
 * Bradford-adapted colorant math, gamma curve sampling, header stamping, tag table layout, saving,
 * and loading a profile back into an IccCompareRecord. A profile is made by setting primaries and
 * gamma, calling BuildTags, then Save. Load is checked against the builder's own curves and
 * against CalcAdaptedColorants. Saved bytes are checked three ways: by hand with big-endian
 * readers, through LittleCMS, and through iccdump when it is found on PATH. The fixture gives each
 * test its own temporary directory and points XDG_DATA_HOME and XDG_CONFIG_HOME into it, and the
 * tests look for staging and trace files there.
 */
#include "agent/IccProfileBuilder.h"
#include "agent/TraceLog.h"

#include "tests/support/PrivateMounts.h"
#include "tests/support/ReplaceFailures.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::ReadTextFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteTextFile;

// sRGB (IEC 61966-2-1) primaries and its D65 white as chromaticities x, y
// with Y = 1.
IccXyz FromXy(double x, double y)
{
    // Y is fixed at 1, so X = x / y and Z = z / y with z = 1 - x - y. For D65 (0.3127, 0.3290)
    // this gives X ≈ 0.9505 and Z = 0.3583 / 0.3290 ≈ 1.0891. y must not be zero.
    return {x / y, 1.0, (1.0 - x - y) / y};
}
const IccXyz kSrgbRed = FromXy(0.64, 0.33);
const IccXyz kSrgbGreen = FromXy(0.30, 0.60);
const IccXyz kSrgbBlue = FromXy(0.15, 0.06);
// This white is the source white. CalcAdaptedColorants carries the colorants from it to D50, while
// the saved white point tag keeps it unadapted (see the LittleCMS test).
const IccXyz kD65 = FromXy(0.3127, 0.3290);

// ICC stores every number big-endian. Each byte is cast through unsigned char first, so bytes of
// 0x80 and above do not sign-extend into the high bits. There is no bounds check: at + 3 must lie
// inside bytes.
std::uint32_t Big32(const std::string& bytes, std::size_t at)
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Same as Big32 for 16-bit fields, such as the header's date fields and curv entries. at + 1 must
// lie inside bytes.
std::uint16_t Big16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// Patches a big-endian value in place. The string must already hold at + 4 bytes, because
// operator[] does not grow it.
void PutBig32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<char>(value >> 24);
    bytes[at + 1] = static_cast<char>(value >> 16);
    bytes[at + 2] = static_cast<char>(value >> 8);
    bytes[at + 3] = static_cast<char>(value);
}

// Turns a packed signature back into its four characters, so hand-built tag table entries can be
// put together by string concatenation.
std::string Sig(std::uint32_t signature)
{
    std::string text(4, ' ');
    PutBig32(text, 0, signature);
    return text;
}

// ArgyllCMS's iccdump on the PATH; empty when it is not installed.
std::string FindIccdump()
{
    // An unset PATH is treated as empty. The loop then tries one empty segment, skips it, and
    // returns an empty string.
    const char* pathList = std::getenv("PATH");
    const std::string paths = pathList ? pathList : "";
    std::size_t start = 0;
    // The bound is <= so that the segment after the last colon is also tried. Empty segments (from
    // "::" or a trailing colon) are skipped by end > start rather than standing for the current
    // directory. For example, PATH "/usr/bin:" tries /usr/bin/iccdump, skips the empty tail at
    // start 9, and stops once start reaches 10.
    while (start <= paths.size())
    {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        const std::string candidate = paths.substr(start, end - start) + "/iccdump";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// iccdump -v3 of a profile: what it prints, and its exit status.
std::string RunIccdump(const std::string& iccdump, const std::string& path, int& status)
{
    // Both paths are wrapped in single quotes for the shell. 2>&1 merges stderr into the pipe, so
    // iccdump's error and warning lines land in the text the caller searches.
    const std::string command = "'" + iccdump + "' -v3 '" + path + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    // On failure the caller's status is left as it was (the callers set -1), so their status check
    // fails and shows this message.
    if (pipe == nullptr)
        return "popen failed";
    std::string output;
    char buffer[4096];
    std::size_t got = 0;
    // Reads to end of stream in 4 KiB chunks, appending only the bytes actually read.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    // pclose returns the child's wait status, which is 0 only for a normal exit with code 0.
    status = ::pclose(pipe);
    return output;
}

bool FileExists(const std::string& path)
{
    struct stat st = {};
    // Any kind of entry counts, folders included. The tests use it to show that a failed Save or
    // Load left no file behind.
    return ::stat(path.c_str(), &st) == 0;
}

// Every test gets its own colour directory and agent folder.
class IccProfileBuilderTest : public ::testing::Test
{
protected:
    // Declared before the two ScopedEnv members because members are initialised in declaration
    // order, and those members read m_dir.Path(). Path() is used here with a trailing separator,
    // since "data" is appended directly.
    TempDir m_dir;
    // The bind-mount test expects the ICC folder and the staging folder under this data home.
    ScopedEnv m_data{"XDG_DATA_HOME", m_dir.Path() + "data"};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_dir.Path() + "config"};

    // A builder with sRGB primaries, D65 white and gamma 2.2.
    static void FillSrgb(CIccProfileBuilder& builder, double gamma = 2.2)
    {
        // A fatal assertion here returns only from FillSrgb. The calling test carries on, and its
        // later steps then fail on their own.
        ASSERT_TRUE(builder.SetPrimaries(kSrgbRed, kSrgbGreen, kSrgbBlue, kD65));
        ASSERT_TRUE(builder.SetGamma(gamma));
    }

    // Saves a complete sRGB-like profile and returns its path.
    std::string SaveSrgbProfile(const std::string& description = "Hello",
                                const std::string& notice = "ABC")
    {
        CIccProfileBuilder builder;
        FillSrgb(builder);
        builder.SetDescription(description);
        builder.SetNotice(notice);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void. The path is returned even when BuildTags or Save failed.
        EXPECT_TRUE(builder.BuildTags());
        // Every call uses the same file name, so a second call overwrites the first profile.
        const std::string path = m_dir.File("srgb.icm");
        EXPECT_TRUE(builder.Save(path));
        return path;
    }
};

TEST(IccFixedPoint, EncodesRoundingToNearestAndClamps)
{
    struct Case
    {
        double value;
        std::uint32_t encoded;
    };
    // These cases pin rounding half away from zero and clamping to the range 0x80000000 to
    // 0x7FFFFFFF. Worked examples: 0.9642 × 65536 = 63189.81 becomes 63190 = 0xF6D6, and -0.3 ×
    // 65536 = -19660.8 becomes -19661, whose two's complement is 0xFFFFB333. NaN encodes as 0.
    const Case cases[] = {
        {0.0, 0x00000000u},
        {1.0, 0x00010000u},
        {-0.5, 0xFFFF8000u},
        {0.9642, 0x0000F6D6u}, // 63189.81 rounded up: the ICC's own D50 encoding
        {0.8249, 0x0000D32Du}, // 54060.65
        {-0.3, 0xFFFFB333u},   // -19660.8 rounded away from zero
        {1.0 / 65536.0 * 0.999, 0x00000001u},
        {1.0 / 65536.0 * 0.499, 0x00000000u},
        {1.0 / 65536.0 * 0.5, 0x00000001u},   // halves away from zero
        {-1.0 / 65536.0 * 0.5, 0xFFFFFFFFu},
        {-1.0 / 65536.0 * 0.499, 0x00000000u},
        {32767.5, 0x7FFF8000u},
        {32767.99999, 0x7FFFFFFFu}, // the largest value rounds to the top, not past it
        {1.0e9, 0x7FFFFFFFu}, // beyond the range: clamped
        {-1.0e9, 0x80000000u},
        {std::nan(""), 0x00000000u},
        {HUGE_VAL, 0x7FFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(ToS15Fixed16(c.value)), c.encoded) << c.value;

    // These values are exact multiples of 1/65536, so decoding them is exact and EXPECT_EQ is
    // fair.
    EXPECT_EQ(FromS15Fixed16(0xFFFF8000u), -0.5);
    EXPECT_EQ(FromS15Fixed16(0x00010000u), 1.0);
    EXPECT_EQ(FromS15Fixed16(0x80000000u), -32768.0);
    // Because encoding rounds to nearest, a round trip is off by at most half a step, 0.5 / 65536
    // ≈ 7.6e-6.
    for (double v : {0.4361, -1.25, 2.0, 0.0139, 0.000123, -0.7777})
        EXPECT_LE(std::fabs(FromS15Fixed16(static_cast<std::uint32_t>(ToS15Fixed16(v))) - v),
                  0.5 / 65536.0)
            << v;
}

TEST(IccFixedPoint, XyzToXyGivesChromaticityAndPassesYOn)
{
    // The x and y chromaticities come back in the X and Y fields, and Y itself comes back in Z.
    // With a sum of 2.7891: x = 0.9642 / 2.7891 ≈ 0.3457 and y = 1 / 2.7891 ≈ 0.3585.
    const IccXyz xy = XyzToXy(0.9642, 1.0, 0.8249);
    EXPECT_NEAR(xy.X, 0.3457, 1e-4);
    EXPECT_NEAR(xy.Y, 0.3585, 1e-4);
    EXPECT_EQ(xy.Z, 1.0);
}

TEST_F(IccProfileBuilderTest, GammaCurvesSampleDriveValuesOver255)
{
    // Entry i stands for drive value i of 0..255 and holds 65535 × (i / 255)^gamma, truncated
    // rather than rounded. Worked: i = 2 gives about 1.53, stored as 1, and i = 1 gives about
    // 0.33, stored as 0.
    CIccProfileBuilder builder;
    ASSERT_TRUE(builder.SetGamma(2.2));
    const IccCurve& curve = builder.Curve();
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[1], 0);
    EXPECT_EQ(curve[2], 1);
    // static_cast truncates, matching how the builder fills the table.
    EXPECT_EQ(curve[128], static_cast<std::uint16_t>(65535.0 * std::pow(128.0 / 255.0, 2.2)));
    EXPECT_EQ(curve[255], 65535);
    // The curve must never decrease from one entry to the next.
    for (int i = 1; i < kIccCurveSize; ++i)
        EXPECT_LE(curve[i - 1], curve[i]) << i;

    // Gamma 1 is the identity on 0..255 (257 per step), so a drive value
    // of i really is i / 255 of full scale.
    ASSERT_TRUE(builder.SetGamma(1.0));
    // For gamma 1, 65535 × i / 255 is exactly 257 × i, so truncation loses nothing.
    for (int i = 0; i < kIccCurveSize; ++i)
        ASSERT_EQ(builder.Curve()[i], 257 * i) << i;
}

TEST_F(IccProfileBuilderTest, RefusesGammaThatIsNotAPositiveNumber)
{
    CIccProfileBuilder builder;
    ASSERT_TRUE(builder.SetGamma(1.8));
    const IccCurve before = builder.Curve();
    // Zero, negatives, NaN and infinity are all refused. Each refusal leaves both the stored gamma
    // and the sampled curve as they were before.
    for (double gamma : {0.0, -1.0, -2.2, std::nan(""), HUGE_VAL})
    {
        EXPECT_FALSE(builder.SetGamma(gamma)) << gamma;
        EXPECT_EQ(builder.Gamma(), 1.8);
        EXPECT_EQ(builder.Curve(), before);
    }
}

TEST_F(IccProfileBuilderTest, RefusesPrimariesThatAreNotFinite)
{
    CIccProfileBuilder builder;
    // A non-finite component in any of the four inputs is refused. Since no primaries were ever
    // accepted, Export still fails even after a valid gamma is set.
    EXPECT_FALSE(builder.SetPrimaries({std::nan(""), 1, 1}, kSrgbGreen, kSrgbBlue, kD65));
    EXPECT_FALSE(builder.SetPrimaries(kSrgbRed, kSrgbGreen, kSrgbBlue, {1, HUGE_VAL, 1}));
    ASSERT_TRUE(builder.SetGamma(2.2));
    IccCompareRecord record;
    EXPECT_FALSE(builder.Export(record));
}

// Published D50-adapted (Bradford) sRGB colorants, as in the ICC's sRGB
// profiles: red 0.4361 0.2225 0.0139, green 0.3851 0.7169 0.0971, blue
// 0.1431 0.0606 0.7141. Our inverse Bradford matrix has four decimals, so
// agreement is to a few 1e-4.
TEST(IccColorants, SrgbWithD65WhiteGivesTheD50AdaptedSrgbColorants)
{
    std::array<IccXyz, 3> c;
    // c receives the red, green and blue colorants adapted to D50, in that order.
    ASSERT_TRUE(CalcAdaptedColorants(kSrgbRed, kSrgbGreen, kSrgbBlue, kD65, c));
    const double expected[3][3] = {
        {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(c[i].X, expected[i][0], 6e-4) << i;
        EXPECT_NEAR(c[i].Y, expected[i][1], 6e-4) << i;
        EXPECT_NEAR(c[i].Z, expected[i][2], 6e-4) << i;
    }
    // RGB = (1, 1, 1) is the white, carried to D50.
    EXPECT_NEAR(c[0].X + c[1].X + c[2].X, 0.964188, 3e-4);
    EXPECT_NEAR(c[0].Y + c[1].Y + c[2].Y, 1.0, 3e-4);
    EXPECT_NEAR(c[0].Z + c[1].Z + c[2].Z, 0.82489, 3e-4);

    // The scale of the inputs does not matter: only chromaticities enter.
    std::array<IccXyz, 3> scaled;
    // Each input gets a different factor (0.2, 0.7, 0.1 and 200), so a method that only divided by
    // a shared scale would not match to 1e-12.
    const auto times = [](IccXyz v, double k) { return IccXyz{v.X * k, v.Y * k, v.Z * k}; };
    ASSERT_TRUE(CalcAdaptedColorants(times(kSrgbRed, 0.2), times(kSrgbGreen, 0.7),
                                     times(kSrgbBlue, 0.1), times(kD65, 200.0), scaled));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(scaled[i].Y, c[i].Y, 1e-12);

    IccCompareRecord record;
    record.red = kSrgbRed;
    record.green = kSrgbGreen;
    record.blue = kSrgbBlue;
    record.white = kD65;
    // AdaptPrimaries replaces the record's primaries with the same adapted values bit for bit
    // (EXPECT_EQ), but leaves the white as the source white.
    ASSERT_TRUE(AdaptPrimaries(record));
    EXPECT_EQ(record.red.X, c[0].X);
    EXPECT_EQ(record.blue.Z, c[2].Z);
    EXPECT_EQ(record.white.X, kD65.X);
}

TEST(IccColorants, FailsWithoutAUsableMatrix)
{
    struct Case
    {
        const char* what;
        IccXyz red, green, blue, white;
    };
    // Each case breaks one step. Two equal primaries make two columns of the primaries matrix
    // equal. A white or primary whose X + Y + Z is zero has no chromaticity to take.
    const Case cases[] = {
        // Blue's chromaticity has z = 0 like the others: P has a zero row.
        {"singular", {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, kD65},
        {"two equal primaries", kSrgbRed, kSrgbRed, kSrgbBlue, kD65},
        {"black white", kSrgbRed, kSrgbGreen, kSrgbBlue, {0, 0, 0}},
        {"primary summing to zero", {1, -1, 0}, kSrgbGreen, kSrgbBlue, kD65},
        {"not finite", kSrgbRed, kSrgbGreen, kSrgbBlue, {std::nan(""), 1, 1}},
    };
    for (const Case& c : cases)
    {
        std::array<IccXyz, 3> colorants;
        EXPECT_FALSE(CalcAdaptedColorants(c.red, c.green, c.blue, c.white, colorants)) << c.what;
    }
}

TEST_F(IccProfileBuilderTest, BuildTagsNeedsEverySettingAndUsableValues)
{
    {
        // In the first three cases a failed BuildTags leaves the tag list empty, so no partial set
        // of tags stays behind.
        CIccProfileBuilder builder;
        ASSERT_TRUE(builder.SetGamma(2.2));
        EXPECT_FALSE(builder.BuildTags()) << "primaries unset";
        EXPECT_TRUE(builder.Tags().empty());
    }
    {
        CIccProfileBuilder builder;
        ASSERT_TRUE(builder.SetPrimaries(kSrgbRed, kSrgbGreen, kSrgbBlue, kD65));
        EXPECT_FALSE(builder.BuildTags()) << "gamma unset";
        EXPECT_TRUE(builder.Tags().empty());
    }
    {
        // A white with Y = 0 has no white point X / Y, Z / Y.
        CIccProfileBuilder builder;
        ASSERT_TRUE(builder.SetPrimaries(kSrgbRed, kSrgbGreen, kSrgbBlue, {0.5, 0.0, 0.5}));
        ASSERT_TRUE(builder.SetGamma(2.2));
        EXPECT_FALSE(builder.BuildTags());
        EXPECT_TRUE(builder.Tags().empty());
    }
    {
        // Primaries almost on one line: colorants far beyond s15Fixed16.
        CIccProfileBuilder builder;
        // The points (0.6, 0.3), (0.4, 0.4) and (0.2, 0.5) lie on one line of slope -0.5. Lifting
        // blue by 1e-12 keeps the matrix just invertible but makes its inverse enormous, so
        // BuildTags must check the range rather than clamp.
        ASSERT_TRUE(builder.SetPrimaries(FromXy(0.6, 0.3), FromXy(0.4, 0.4),
                                         FromXy(0.2, 0.5 + 1e-12), kD65));
        ASSERT_TRUE(builder.SetGamma(2.2));
        EXPECT_FALSE(builder.BuildTags());
    }
}

TEST_F(IccProfileBuilderTest, ExportGivesSourceValuesAndCurvesOnlyWhenComplete)
{
    // Export needs both primaries and gamma. It returns the unadapted source values, unlike
    // AdaptPrimaries, and one copy of the builder's curve per channel.
    CIccProfileBuilder builder;
    IccCompareRecord record;
    EXPECT_FALSE(builder.Export(record));
    ASSERT_TRUE(builder.SetPrimaries(kSrgbRed, kSrgbGreen, kSrgbBlue, kD65));
    EXPECT_FALSE(builder.Export(record)) << "gamma unset";
    ASSERT_TRUE(builder.SetGamma(2.2));
    ASSERT_TRUE(builder.Export(record));
    EXPECT_EQ(record.red.X, kSrgbRed.X);
    EXPECT_EQ(record.green.Z, kSrgbGreen.Z);
    EXPECT_EQ(record.white.Z, kD65.Z);
    for (const IccCurve& curve : record.curves)
        EXPECT_EQ(curve, builder.Curve());
}

TEST_F(IccProfileBuilderTest, SetTagReplacesTheTagOfTheSameSignature)
{
    CIccProfileBuilder builder;
    const std::uint8_t a[] = {1, 2, 3, 4};
    const std::uint8_t b[] = {5, 6};
    const std::uint8_t c[] = {7, 8, 9};
    // Replacing a signature drops the old entry and appends the new one at the end, so the order
    // becomes bbbb then aaaa. The entry's size is the data's length.
    builder.SetTag(IccSignature("aaaa"), a);
    builder.SetTag(IccSignature("bbbb"), b);
    builder.SetTag(IccSignature("aaaa"), c);
    ASSERT_EQ(builder.Tags().size(), 2u);
    EXPECT_EQ(builder.Tags()[0].signature, IccSignature("bbbb"));
    EXPECT_EQ(builder.Tags()[1].signature, IccSignature("aaaa"));
    EXPECT_EQ(builder.Tags()[1].size, 3u);
    EXPECT_EQ(builder.Tags()[1].data, std::vector<std::uint8_t>(std::begin(c), std::end(c)));
}

TEST_F(IccProfileBuilderTest, StampHeaderWritesTheFixedFieldsAndTheLocalTime)
{
    CIccProfileBuilder builder;
    std::tm when{};
    when.tm_year = 2007 - 1900;
    // tm_mon counts from 0, so 2 is stored as month 3. tm_year counts from 1900.
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    builder.StampHeader(&when);
    const std::string h(builder.Header().begin(), builder.Header().end());
    // Header layout: size at 0 (still 0 before Save), CMM at 4, version at 8, class at 12, colour
    // space at 16, connection space at 20, six 16-bit date fields at 24, 'acsp' at 36, platform at
    // 40, flags at 44, manufacturer at 48, then model, attributes and intent zeroed up to 68.
    EXPECT_EQ(Big32(h, 0), 0u);
    EXPECT_EQ(h.substr(4, 4), "appl");
    // Major version 2, minor 0, in the header's packed byte layout.
    EXPECT_EQ(Big32(h, 8), 0x02000000u);
    EXPECT_EQ(h.substr(12, 4), "mntr");
    EXPECT_EQ(h.substr(16, 4), "RGB ");
    EXPECT_EQ(h.substr(20, 4), "XYZ ");
    const std::uint16_t date[6] = {2007, 3, 5, 14, 7, 9};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Big16(h, 24 + 2 * i), date[i]) << i;
    EXPECT_EQ(h.substr(36, 4), "acsp");
    EXPECT_EQ(h.substr(40, 4), "MSFT");
    EXPECT_EQ(Big32(h, 44), 0u);
    EXPECT_EQ(h.substr(48, 4), "NONE");
    EXPECT_EQ(h.substr(52, 16), std::string(16, '\0'));
    // D50 as the ICC encodes the connection space's illuminant.
    EXPECT_EQ(Big32(h, 68), 0x0000F6D6u);
    EXPECT_EQ(Big32(h, 72), 0x00010000u);
    EXPECT_EQ(Big32(h, 76), 0x0000D32Du);
    EXPECT_EQ(h.substr(80), std::string(48, '\0'));

    // With no time given, year, month and day are 0 and hour, minute and second are 0xFFFF.
    builder.StampHeader(nullptr);
    const std::string unknown(builder.Header().begin(), builder.Header().end());
    const std::uint16_t noDate[6] = {0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Big16(unknown, 24 + 2 * i), noDate[i]) << i;

    // Without a given time the year is this one's.
    builder.StampHeader();
    const std::string now(builder.Header().begin(), builder.Header().end());
    EXPECT_GE(Big16(now, 24), 2024);
}

TEST_F(IccProfileBuilderTest, SaveLaysOutHeaderTableAndTags)
{
    // The size is 132 (header plus count) + 108 (nine entries) + 60 + 1572 + 20 + 12 + 31 + 1 =
    // 1936, which is a multiple of 4.
    const std::string bytes = ReadTextFile(SaveSrgbProfile("Hello", "ABC"));
    // Header, count, 9 entries, three XYZ, three curves, wtpt, cprt of "ABC"
    // (8 + 4), desc of a 5-character text (padded to 8, + 23), then one
    // zero that makes the length a multiple of 4.
    const std::size_t expectedSize = 132 + 12 * 9 + 60 + 1572 + 20 + 12 + 31 + 1;
    ASSERT_EQ(bytes.size(), expectedSize);
    EXPECT_EQ(Big32(bytes, 0), expectedSize);
    ASSERT_EQ(Big32(bytes, 128), 9u);

    const char* order[9] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC", "wtpt", "cprt", "desc"};
    const std::uint32_t sizes[9] = {20, 20, 20, 524, 524, 524, 20, 12, 31};
    // Tag data starts right after the table, at 240. Each tag begins where its predecessor ends,
    // rounded up to 4. This gives offsets 240, 260, 280, 300, 824, 1348, 1872, 1892 and 1904, and
    // desc then ends at 1935.
    std::uint32_t expectedOffset = 132 + 12 * 9;
    for (int i = 0; i < 9; ++i)
    {
        const std::size_t entry = 132 + 12 * i;
        EXPECT_EQ(bytes.substr(entry, 4), order[i]);
        EXPECT_EQ(Big32(bytes, entry + 4), expectedOffset) << order[i];
        EXPECT_EQ(Big32(bytes, entry + 8), sizes[i]) << order[i];
        EXPECT_EQ(expectedOffset % 4, 0u) << order[i];
        // (size + 3) / 4 × 4 rounds up to a multiple of 4. For example, 31 becomes 32.
        expectedOffset += (sizes[i] + 3) / 4 * 4;
    }

    const std::size_t rTrc = Big32(bytes, 132 + 12 * 3 + 4);
    EXPECT_EQ(bytes.substr(rTrc, 4), "curv");
    // The count field holds 256 entries. Entry 255 is full scale and entry 2 is 1, the same as in
    // the builder's gamma 2.2 curve.
    EXPECT_EQ(Big32(bytes, rTrc + 8), 256u);
    EXPECT_EQ(Big16(bytes, rTrc + 12 + 2 * 255), 65535);
    EXPECT_EQ(Big16(bytes, rTrc + 12 + 2 * 2), 1);

    const std::size_t cprt = Big32(bytes, 132 + 12 * 7 + 4);
    // textType: the 'text' signature, four reserved zero bytes, then the NUL-terminated ASCII.
    EXPECT_EQ(bytes.substr(cprt, 12), std::string("text\0\0\0\0ABC\0", 12));

    // The ASCII count is the text with its zero; the padding is not text.
    const std::size_t desc = Big32(bytes, 132 + 12 * 8 + 4);
    EXPECT_EQ(bytes.substr(desc, 4), "desc");
    // 6 is "Hello" plus its NUL. The 8-byte field holds two more zero bytes of padding, and 11
    // zero bytes plus one byte of file padding follow.
    EXPECT_EQ(Big32(bytes, desc + 8), 6u);
    EXPECT_EQ(bytes.substr(desc + 12, 8), std::string("Hello\0\0\0", 8));
    EXPECT_EQ(bytes.substr(desc + 20), std::string(11 + 1, '\0'));
}

// The header's size is the file's length, padding after the last tag
// included, and a multiple of 4 (as ICC.1 asks and LittleCMS writes);
// a tag's own size leaves its padding out. LittleCMS and iccdump (where
// installed) read every one.
// The ICC folder on a bind mount of the file system the staging folder is
// on (a home on a bind-mounted data disk, a sandbox): the agent's profile is
// written all the same, first and over an older one, and neither folder
// keeps a temporary.
TEST_F(IccProfileBuilderTest, AProfileIsWrittenWhenTheIccFolderIsABindMount)
{
    // The disk folder is bind-mounted onto the ICC folder inside a private mount namespace.
    // Failures are collected into run.failures, and a run that cannot mount comes back as skipped.
    const std::string disk = m_dir.File("disk/icc");
    const std::string icc = m_dir.File("data/icc");
    std::filesystem::create_directories(disk);
    std::filesystem::create_directories(icc);
    const auto run = testsupport::RunWithPrivateMounts([&](testsupport::MountChecks& check) {
        check.Require(testsupport::BindMount(disk, icc, false, check), "bind mount of the ICC folder");
        // Round 0 creates the profile. Round 1 saves with gamma 1.8 over the existing file, which
        // covers replacing an older profile.
        for (int round = 0; round < 2; ++round)
        {
            CIccProfileBuilder builder;
            FillSrgb(builder, round == 0 ? 2.2 : 1.8);
            builder.SetDescription("6500K_22_QBX1234");
            check.Require(builder.BuildTags(), "tags built");
            const std::string path = icc + "/6500K_22_QBX1234.icm";
            check.Expect(builder.Save(path), "the profile is written");
            IccCompareRecord record;
            check.Expect(builder.Load(path, record), "the profile reads back");
            // After each save the ICC folder must list only the profile, and the staging folder
            // must be empty.
            std::vector<std::string> names;
            for (const auto& item : std::filesystem::directory_iterator(icc))
                names.push_back(item.path().filename().string());
            check.Expect(names == std::vector<std::string>{"6500K_22_QBX1234.icm"},
                         "nothing else in the ICC folder");
            check.Expect(std::filesystem::is_empty(m_dir.File("data/Quillbrake/icc-staging")),
                         "nothing left in the staging folder");
        }
    });
    if (run.skipped)
        GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.failures, "");
}

TEST_F(IccProfileBuilderTest, SizeFieldIsTheLengthPaddedToAMultipleOfFour)
{
    const std::string iccdump = FindIccdump();
    struct Case
    {
        std::optional<std::string> description;
        std::optional<std::string> notice;
    };
    // Description and notice lengths vary, and each may be left unset or set to an empty string.
    // An empty description still yields a desc tag, as the check further down shows.
    const Case cases[] = {{"A", "ABC"},          {"ABCD", "ABC"}, {"Monitor 6500K_22_ABC1234", {}},
                          {{}, "Created by us"}, {{}, {}},        {"", ""}};
    for (const Case& c : cases)
    {
        const std::string what =
            c.description.value_or("(no desc)") + "/" + c.notice.value_or("(no cprt)");
        CIccProfileBuilder builder;
        FillSrgb(builder);
        if (c.description)
            builder.SetDescription(*c.description);
        if (c.notice)
            builder.SetNotice(*c.notice);
        ASSERT_TRUE(builder.BuildTags()) << what;
        const std::string path = m_dir.File("padded.icm");
        ASSERT_TRUE(builder.Save(path)) << what;
        const std::string bytes = ReadTextFile(path);

        ASSERT_GE(bytes.size(), 132u) << what;
        EXPECT_EQ(Big32(bytes, 0), bytes.size()) << what;
        EXPECT_EQ(bytes.size() % 4, 0u) << what;
        // tagsEnd is the furthest byte any tag reaches. Every offset must be a multiple of 4, and
        // every tag must fit inside the file.
        std::size_t tagsEnd = 0;
        for (std::uint32_t i = 0; i < Big32(bytes, 128); ++i)
        {
            const std::uint32_t offset = Big32(bytes, 132 + 12 * i + 4);
            const std::uint32_t size = Big32(bytes, 132 + 12 * i + 8);
            EXPECT_EQ(offset % 4, 0u) << what << " tag " << i;
            EXPECT_LE(offset + size, bytes.size()) << what << " tag " << i;
            tagsEnd = std::max<std::size_t>(tagsEnd, offset + size);
        }
        // Only padding may follow the last tag: fewer than 4 bytes, all zero.
        EXPECT_LT(bytes.size() - tagsEnd, 4u) << what;
        EXPECT_EQ(bytes.substr(tagsEnd), std::string(bytes.size() - tagsEnd, '\0')) << what;
        if (c.description)
        {
            // When set, desc is the last entry in the table. Its recorded size stays unpadded: 23
            // plus the text field, which is a multiple of 4, so it is always 3 mod 4.
            const std::size_t descEntry = 132 + 12 * (Big32(bytes, 128) - 1);
            ASSERT_EQ(bytes.substr(descEntry, 4), "desc") << what;
            EXPECT_EQ(Big32(bytes, descEntry + 8) % 4, 3u)
                << what << ": the tag's size is unpadded";
        }

        // cmsHPROFILE is void*, so a unique_ptr<void> with cmsCloseProfile as its deleter closes
        // the profile on every exit path, ASSERT returns included.
        std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(
            cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())),
            &cmsCloseProfile);
        ASSERT_NE(profile, nullptr) << what;
        EXPECT_TRUE(cmsIsMatrixShaper(profile.get())) << what;

        if (!iccdump.empty())
        {
            int status = -1;
            const std::string output = RunIccdump(iccdump, path, status);
            EXPECT_EQ(status, 0) << what << "\n" << output;
            // "rror" and "arning" match both the capitalised and lower-case forms.
            EXPECT_EQ(output.find("rror"), std::string::npos) << what << "\n" << output;
            EXPECT_EQ(output.find("arning"), std::string::npos) << what << "\n" << output;
        }
    }
}

TEST_F(IccProfileBuilderTest, TextTagsAreLeftOutWhenUnsetAndSavingTwiceGivesTheSameFile)
{
    CIccProfileBuilder builder;
    FillSrgb(builder);
    ASSERT_TRUE(builder.BuildTags());
    ASSERT_TRUE(builder.Save(m_dir.File("a.icm")));
    ASSERT_TRUE(builder.Save(m_dir.File("b.icm")));
    const std::string first = ReadTextFile(m_dir.File("a.icm"));
    EXPECT_EQ(first, ReadTextFile(m_dir.File("b.icm")));
    ASSERT_GE(first.size(), 132u);
    // With neither description nor notice set, only seven tags are written. 132 + 84 + 60 + 1572 +
    // 20 = 1868 is already a multiple of 4, so no padding byte follows.
    EXPECT_EQ(Big32(first, 128), 7u);
    EXPECT_EQ(first.size(), 132u + 12 * 7 + 60 + 1572 + 20);
    // Save does not create missing folders; it fails instead.
    EXPECT_FALSE(builder.Save(m_dir.File("missing-folder/c.icm")));
}

TEST_F(IccProfileBuilderTest, LittleCmsReadsTheProfileAsAv2DisplayMatrixShaper)
{
    const std::string path = SaveSrgbProfile("Monitor 6500K_22_ABC1234", "Notice");
    std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(
        cmsOpenProfileFromFile(path.c_str(), "r"), &cmsCloseProfile);
    ASSERT_NE(profile, nullptr);
    cmsHPROFILE h = profile.get();
    // LittleCMS must see a version 2.0 display profile, RGB to XYZ, usable as a matrix shaper.
    EXPECT_EQ(cmsGetEncodedICCversion(h), 0x02000000u);
    EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
    EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(h), cmsSigXYZData);
    EXPECT_TRUE(cmsIsMatrixShaper(h));

    std::array<IccXyz, 3> expected;
    ASSERT_TRUE(CalcAdaptedColorants(kSrgbRed, kSrgbGreen, kSrgbBlue, kD65, expected));
    const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                             cmsSigBlueColorantTag};
    for (int i = 0; i < 3; ++i)
    {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, colorantTags[i]));
        ASSERT_NE(xyz, nullptr) << i;
        // Colorants must match the computed ones to within one s15Fixed16 step.
        EXPECT_NEAR(xyz->X, expected[i].X, 1.0 / 65536.0) << i;
        EXPECT_NEAR(xyz->Y, expected[i].Y, 1.0 / 65536.0) << i;
        EXPECT_NEAR(xyz->Z, expected[i].Z, 1.0 / 65536.0) << i;
    }

    const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    ASSERT_NE(white, nullptr);
    // The media white point tag holds D65 as given, not adapted, with Y exactly 1.
    EXPECT_NEAR(white->X, kD65.X, 1.0 / 65536.0);
    EXPECT_EQ(white->Y, 1.0);
    EXPECT_NEAR(white->Z, kD65.Z, 1.0 / 65536.0);

    char text[256] = {};
    // A return of 0 means the info was not found.
    ASSERT_GT(cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text), 0u);
    EXPECT_STREQ(text, "Monitor 6500K_22_ABC1234");
    ASSERT_GT(cmsGetProfileInfoASCII(h, cmsInfoCopyright, "en", "US", text, sizeof text), 0u);
    EXPECT_STREQ(text, "Notice");

    // Device white goes to the connection space's D50; mid-grey follows the
    // 2.2 curve.
    std::unique_ptr<void, decltype(&cmsCloseProfile)> xyzProfile(cmsCreateXYZProfile(),
                                                                 &cmsCloseProfile);
    // A transform from 8-bit RGB to double XYZ using the profile's matrix and curves.
    std::unique_ptr<void, decltype(&cmsDeleteTransform)> transform(
        cmsCreateTransform(h, TYPE_RGB_8, xyzProfile.get(), TYPE_XYZ_DBL,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE),
        &cmsDeleteTransform);
    ASSERT_NE(transform, nullptr);
    const std::uint8_t rgb[6] = {255, 255, 255, 128, 128, 128};
    cmsCIEXYZ out[2] = {};
    cmsDoTransform(transform.get(), rgb, out, 2);
    // White lands on D50 because the adapted colorants sum to it. For grey 128, Y ≈ (128 /
    // 255)^2.2 ≈ 0.2195.
    EXPECT_NEAR(out[0].X, 0.9642, 1e-3);
    EXPECT_NEAR(out[0].Y, 1.0, 1e-3);
    EXPECT_NEAR(out[0].Z, 0.8249, 1e-3);
    EXPECT_NEAR(out[1].Y, std::pow(128.0 / 255.0, 2.2), 2e-3);
}

// ArgyllCMS's iccdump prints the description only when the ASCII count
// is the text's own length; run it where it is installed.
TEST_F(IccProfileBuilderTest, IccdumpPrintsTheDescription)
{
    const std::string iccdump = FindIccdump();
    if (iccdump.empty())
        GTEST_SKIP() << "iccdump (Debian package argyll) is not installed";

    const std::string path = SaveSrgbProfile("Agent profile text", "Notice");
    int status = -1;
    const std::string output = RunIccdump(iccdump, path, status);
    EXPECT_EQ(status, 0) << output;
    // The description text must appear in iccdump's output.
    EXPECT_NE(output.find("Agent profile text"), std::string::npos) << output;
}

TEST_F(IccProfileBuilderTest, LoadReadsBackColorantsWhitePointAndCurves)
{
    CIccProfileBuilder writer;
    FillSrgb(writer, 1.8);
    writer.SetDescription("Round trip");
    ASSERT_TRUE(writer.BuildTags());
    const std::string path = m_dir.File("round.icm");
    ASSERT_TRUE(writer.Save(path));

    CIccProfileBuilder reader;
    IccCompareRecord record;
    // A fresh builder reads the file, so nothing is shared with the writer.
    ASSERT_TRUE(reader.Load(path, record));

    std::array<IccXyz, 3> expected;
    ASSERT_TRUE(CalcAdaptedColorants(kSrgbRed, kSrgbGreen, kSrgbBlue, kD65, expected));
    const IccXyz decoded[3] = {record.red, record.green, record.blue};
    for (int i = 0; i < 3; ++i)
    {
        // EXPECT_EQ requires Load to give exactly the decoded s15Fixed16 values that were written,
        // not a recomputation.
        EXPECT_EQ(decoded[i].X,
                  FromS15Fixed16(static_cast<std::uint32_t>(ToS15Fixed16(expected[i].X))));
        EXPECT_EQ(decoded[i].Y,
                  FromS15Fixed16(static_cast<std::uint32_t>(ToS15Fixed16(expected[i].Y))));
        EXPECT_EQ(decoded[i].Z,
                  FromS15Fixed16(static_cast<std::uint32_t>(ToS15Fixed16(expected[i].Z))));
    }
    EXPECT_NEAR(record.white.X, kD65.X, 1.0 / 65536.0);
    EXPECT_EQ(record.white.Y, 1.0);
    EXPECT_NEAR(record.white.Z, kD65.Z, 1.0 / 65536.0);
    // Each channel must equal the writer's gamma 1.8 curve entry for entry.
    for (const IccCurve& curve : record.curves)
        EXPECT_EQ(curve, writer.Curve());
}

// Curve tags of other profiles' kinds, each with the function it holds.
struct CurveForm
{
    const char* what;
    // The raw bytes of a complete curv or para tag.
    std::vector<std::uint8_t> tag;
    // The expected mapping from 0..1 to 0..1.
    double (*function)(double x);
    int tolerance; // in 16-bit steps (a parametric function's s15Fixed16
                   // parameters are truncated)
};

std::vector<std::uint8_t> CurveTagBytes(const std::vector<std::uint16_t>& entries)
{
    // curv layout: the signature, four reserved bytes, a big-endian entry count at 8, then 16-bit
    // entries. A count of 0 means identity, and a count of 1 means a u8Fixed8 gamma. For example,
    // 0x0233 = 563 / 256 ≈ 2.1992.
    std::vector<std::uint8_t> tag(12 + 2 * entries.size(), 0);
    std::copy_n("curv", 4, tag.begin());
    tag[8] = static_cast<std::uint8_t>(entries.size() >> 24);
    tag[9] = static_cast<std::uint8_t>(entries.size() >> 16);
    tag[10] = static_cast<std::uint8_t>(entries.size() >> 8);
    tag[11] = static_cast<std::uint8_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        tag[12 + 2 * i] = static_cast<std::uint8_t>(entries[i] >> 8);
        tag[13 + 2 * i] = static_cast<std::uint8_t>(entries[i] & 0xFF);
    }
    return tag;
}

// A table of n entries sampling f over 0..1, rounded to 16 bits.
std::vector<std::uint16_t> Table(std::size_t n, double (*f)(double))
{
    // Dividing by n - 1 makes the first and last samples land exactly on 0 and 1, so n must be at
    // least 2.
    std::vector<std::uint16_t> entries(n);
    for (std::size_t i = 0; i < n; ++i)
        entries[i] = static_cast<std::uint16_t>(
            std::lround(f(static_cast<double>(i) / static_cast<double>(n - 1)) * 65535.0));
    return entries;
}

std::vector<std::uint8_t> ParametricTagBytes(int function, const std::vector<double>& parameters)
{
    // para layout: the signature, four reserved bytes, a 16-bit function type at 8 (only its low
    // byte is written), two reserved bytes, then s15Fixed16 parameters. Type 0 takes g, type 3
    // takes g, a, b, c, d, and type 4 adds e and f.
    std::vector<std::uint8_t> tag(12 + 4 * parameters.size(), 0);
    std::copy_n("para", 4, tag.begin());
    tag[9] = static_cast<std::uint8_t>(function);
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        const auto v = static_cast<std::uint32_t>(ToS15Fixed16(parameters[i]));
        for (int k = 0; k < 4; ++k)
            tag[12 + 4 * i + static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(v >> (24 - 8 * k));
    }
    return tag;
}

double Gamma22(double x)
{
    return std::pow(x, 2.2);
}
// The gamma that 2.2 becomes as u8Fixed8 (563 / 256).
double Gamma22Fixed(double x)
{
    return std::pow(x, 563.0 / 256.0);
}
double Identity(double x)
{
    return x;
}
double SrgbCurve(double v)
{
    // Piecewise sRGB decoding, with a linear segment up to 0.04045.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Whatever form a profile's curves take (a table of any length, a gamma
// alone, the identity, a parametric function), Load gives the curve at our
// drive values 0..255, so that it compares with the curves we make.
TEST_F(IccProfileBuilderTest, LoadEvaluatesCurvesOfEveryForm)
{
    const std::vector<CurveForm> forms = {
        {"1,024-entry sRGB table", CurveTagBytes(Table(1024, SrgbCurve)), SrgbCurve, 2},
        {"4,096-entry gamma 2.2 table", CurveTagBytes(Table(4096, Gamma22)), Gamma22, 2},
        {"2-entry table", CurveTagBytes({0, 65535}), Identity, 1},
        {"gamma alone", CurveTagBytes({0x0233}), Gamma22Fixed, 1},
        {"identity", CurveTagBytes({}), Identity, 1},
        {"parametric gamma", ParametricTagBytes(0, {2.2}), Gamma22, 2},
        {"parametric sRGB",
         ParametricTagBytes(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}), SrgbCurve, 4},
        {"parametric with offsets",
         ParametricTagBytes(4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0.0, 0.0}),
         SrgbCurve, 4},
    };
    for (const CurveForm& form : forms)
    {
        CIccProfileBuilder writer;
        FillSrgb(writer);
        ASSERT_TRUE(writer.BuildTags());
        // SetTag moves the three curve tags to the end of the table, so Load must find them by
        // signature, not by position.
        for (const std::uint32_t signature :
             {IccSignature("rTRC"), IccSignature("gTRC"), IccSignature("bTRC")})
            writer.SetTag(signature, form.tag);
        const std::string path = m_dir.File("form.icm");
        ASSERT_TRUE(writer.Save(path)) << form.what;

        CIccProfileBuilder reader;
        IccCompareRecord record;
        ASSERT_TRUE(reader.Load(path, record)) << form.what;
        for (int c = 0; c < 3; ++c)
        {
            for (int i = 0; i < kIccCurveSize; ++i)
            {
                // The expected value is in 16-bit units at drive value i.
                const double expected = form.function(i / 255.0) * 65535.0;
                EXPECT_NEAR(record.curves[c][i], expected, form.tolerance)
                    << form.what << " channel " << c << " drive value " << i;
            }
        }
    }
}

// A profile Load cannot use is traced with what it lacks, naming the kind
// of a curve it does not read; a complete one, whatever its curves' form,
// traces nothing.
TEST_F(IccProfileBuilderTest, LoadTracesWhatTheProfileLacks)
{
    // The agent folder lies under XDG_CONFIG_HOME. The INI sets FILEOUT_FLG=1, and traces are read
    // from fprintf.txt next to it.
    const std::string agentFolder = m_dir.Path() + "config/Quillbrake/ZEPH/";
    ASSERT_TRUE(std::filesystem::create_directories(agentFolder));
    WriteTextFile(agentFolder + "ZEPH_D.INI", "[FILEOUT]\nFILEOUT_FLG=1\n");
    const std::string tracePath = agentFolder + "fprintf.txt";

    CIccProfileBuilder writer;
    FillSrgb(writer);
    ASSERT_TRUE(writer.BuildTags());
    // A table-form rTRC keeps this profile usable but not gamma-shaped, showing that a complete
    // profile traces nothing.
    writer.SetTag(IccSignature("rTRC"), CurveTagBytes(Table(1024, SrgbCurve)));
    const std::string complete = m_dir.File("complete.icm");
    ASSERT_TRUE(writer.Save(complete));
    // A 32-byte buffer tagged mft2 replaces gTRC. Load must fail and name both the signature and
    // its type in the trace.
    std::vector<std::uint8_t> lut(32, 0);
    std::copy_n("mft2", 4, lut.begin());
    writer.SetTag(IccSignature("gTRC"), lut);
    const std::string wrong = m_dir.File("wrong.icm");
    ASSERT_TRUE(writer.Save(wrong));

    CIccProfileBuilder reader;
    IccCompareRecord record;
    EXPECT_TRUE(reader.Load(complete, record));
    EXPECT_EQ(ReadTextFile(tracePath).find("lacks"), std::string::npos) << ReadTextFile(tracePath);

    EXPECT_FALSE(reader.Load(wrong, record));
    const std::string trace = ReadTextFile(tracePath);
    EXPECT_NE(
        trace.find("-ICC profile lacks gTRC (tag of type mft2, not compared): " + wrong + "\n"),
        std::string::npos)
        << trace;
}

// A profile that cannot be saved at every poll (a read-only ICC folder) is
// traced through the caller's log: said once, with the file and its cause,
// and counted in the poll's rounds after that, not written again every
// second.
TEST_F(IccProfileBuilderTest, ASaveFailingAtEveryPollIsTracedOnceAndCounted)
{
    WriteTextFile(m_dir.File("ZEPH_D.INI"), "[FILEOUT]\nFILEOUT_FLG=1\n");
    const std::string tracePath = m_dir.File("fprintf.txt");
    const std::string path = m_dir.File("Monitor.icm");
    {
        // The block ends the log and builder before the trace file is read.
        const CTraceLog trace(m_dir.File("ZEPH_D.INI"), tracePath);
        CIccProfileBuilder builder(trace);
        FillSrgb(builder);
        ASSERT_TRUE(builder.BuildTags());
        // For this scope, the platform Create call fails with EROFS.
        const testsupport::ScopedReplaceFailure readOnly(platform::ReplaceCall::Create, EROFS);
        for (int poll = 0; poll < 3; ++poll)
        {
            // Each Round stands for one poll. The first failure is written out, and the other two
            // are counted, giving "repeated 2 more times".
            const CTraceLog::Round round(trace);
            EXPECT_FALSE(builder.Save(path));
        }
    }
    const std::string text = ReadTextFile(tracePath);
    EXPECT_EQ(testsupport::CountOf(text, "ICC profile not saved: "), 1) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find("repeated 2 more times"), std::string::npos) << text;
    // Failed saves leave no file at the target path.
    EXPECT_FALSE(FileExists(path));
}

TEST_F(IccProfileBuilderTest, LoadNeverCreatesAFile)
{
    CIccProfileBuilder reader;
    IccCompareRecord record;
    const std::string missing = m_dir.File("missing.icm");
    EXPECT_FALSE(reader.Load(missing, record));
    EXPECT_FALSE(FileExists(missing));
    // A folder path must be refused like a missing file.
    EXPECT_FALSE(reader.Load(m_dir.Path(), record)) << "a folder";
}

// A profile of our own making, damaged in one way each. Every damage to
// one of the seven items the comparison needs makes Load fail cleanly;
// damage elsewhere does not matter.
TEST_F(IccProfileBuilderTest, LoadRejectsTruncatedAndLyingFiles)
{
    const std::string good = ReadTextFile(SaveSrgbProfile("Hello", "ABC"));
    ASSERT_EQ(Big32(good, 128), 9u);
    // Maps an entry index to its position in the tag table.
    const auto entry = [](int index) { return std::size_t{132} + 12 * index; };
    const std::size_t rXyz = Big32(good, entry(0) + 4);
    const std::size_t rTrc = Big32(good, entry(3) + 4);
    // The data offsets of rXYZ, rTRC and wtpt are taken from the good file, so each damage can hit
    // a specific tag.
    const std::size_t wtpt = Big32(good, entry(6) + 4);

    struct Case
    {
        const char* what;
        std::string bytes;
        bool loads;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* what, bool loads, auto&& damage) {
        std::string bytes = good;
        damage(bytes);
        cases.push_back({what, std::move(bytes), loads});
    };
    add("undamaged", true, [](std::string&) {});
    add("empty", false, [](std::string& b) { b.clear(); });
    add("cut in the header", false, [](std::string& b) { b.resize(100); });
    add("cut in the tag count", false, [](std::string& b) { b.resize(130); });
    // entry(4) + 5 = 185 cuts partway through the gTRC entry.
    add("cut in the tag table", false, [&](std::string& b) { b.resize(entry(4) + 5); });
    add("cut in the white point", false, [&](std::string& b) { b.resize(wtpt + 10); });
    // 1936 - 9 = 1927 cuts only inside desc (1904..1935). desc is not one of the seven needed
    // items (the colorants, curves and white point), so Load still succeeds.
    add("cut in the description only", true, [](std::string& b) { b.resize(b.size() - 9); });
    add("no acsp", false, [](std::string& b) { b.replace(36, 4, "xxxx"); });
    add("no tags", false, [](std::string& b) { PutBig32(b, 128, 0); });
    add("offset past the end", false,
        [&](std::string& b) { PutBig32(b, entry(0) + 4, static_cast<std::uint32_t>(b.size())); });
    add("offset that overflows", false,
        [&](std::string& b) { PutBig32(b, entry(3) + 4, 0xFFFFFFF0u); });
    add("XYZ size too small", false, [&](std::string& b) { PutBig32(b, entry(1) + 8, 8); });
    // 100 is less than the 524 that 256 entries need.
    add("curve size too small", false, [&](std::string& b) { PutBig32(b, entry(4) + 8, 100); });
    add("XYZ tag of another type", false, [&](std::string& b) { b.replace(rXyz, 4, "curv"); });
    add("curve tag of another type", false, [&](std::string& b) { b.replace(rTrc, 4, "mft2"); });
    add("gamma-only curve", true, [&](std::string& b) {
        PutBig32(b, rTrc + 8, 1);
        PutBig32(b, rTrc + 12, 0x02330000u); // 2.2 as u8Fixed8
    });
    add("more curve entries than the tag holds", false,
        [&](std::string& b) { PutBig32(b, rTrc + 8, 1024); });
    add("curve of a billion entries", false,
        [&](std::string& b) { PutBig32(b, rTrc + 8, 1000000000u); });
    add("parametric curve of an unknown function", false, [&](std::string& b) {
        b.replace(rTrc, 4, "para");
        // Writes function type 5 into bytes 8..9.
        PutBig32(b, rTrc + 8, 0x00050000u);
    });
    add("parametric curve cut short", false, [&](std::string& b) {
        b.replace(rTrc, 4, "para");
        PutBig32(b, rTrc + 8, 0x00040000u);
        // Type 4 needs seven parameters, 12 + 28 = 40 bytes, but the size says 36.
        PutBig32(b, entry(3) + 8, 12 + 4 * 6);
    });
    add("one colorant twice, another missing", false,
        [&](std::string& b) { b.replace(entry(1), 4, "rXYZ"); });
    add("huge tag count with the table intact", true,
        [](std::string& b) { PutBig32(b, 128, 0xFFFFFFFFu); });

    for (const Case& c : cases)
    {
        const std::string path = m_dir.File("damaged.icm");
        WriteTextFile(path, c.bytes);
        CIccProfileBuilder reader;
        IccCompareRecord record;
        EXPECT_EQ(reader.Load(path, record), c.loads) << c.what;
    }
}

// Tables longer than 50 entries are read as 50: items listed after the
// fiftieth entry are not seen.
TEST_F(IccProfileBuilderTest, LoadReadsAtMostFiftyTagEntries)
{
    const std::string good = ReadTextFile(SaveSrgbProfile("Hello", "ABC"));
    // The first seven saved entries are rXYZ, gXYZ, bXYZ, rTRC, gTRC, bTRC and wtpt.
    std::vector<std::string> items; // the seven needed entries, as saved
    for (int i = 0; i < 7; ++i)
        items.push_back(good.substr(132 + 12 * i, 12));
    // Data of the tags moved behind a 60-entry table.
    const std::size_t shift = 12 * (60 - 9);

    const auto build = [&](int firstItemIndex) {
        std::string bytes = good.substr(0, 128);
        std::string count(4, '\0');
        PutBig32(count, 0, 60);
        bytes += count;
        for (int i = 0; i < 60; ++i)
        {
            std::string e;
            if (i >= firstItemIndex && i < firstItemIndex + 7)
            {
                e = items[i - firstItemIndex];
                // Each kept offset moves by 612 bytes, because the table grows from 9 entries to
                // 60.
                PutBig32(e, 4, Big32(e, 4) + static_cast<std::uint32_t>(shift));
            }
            else
            {
                // Filler entries with an unknown signature and zero offset and size must be
                // ignored.
                e = Sig(IccSignature("zzzz")) + std::string(8, '\0');
            }
            bytes += e;
        }
        // Tag data is copied from just after the original nine-entry table.
        bytes += good.substr(132 + 12 * 9);
        return bytes;
    };

    struct Case
    {
        int first;
        bool loads;
    };
    // Starting at 43, the last needed item sits at index 49, the fiftieth entry, and the profile
    // loads. Starting at 44 pushes wtpt to index 50, where it is not read.
    for (const Case c : {Case{0, true}, Case{43, true}, Case{44, false}, Case{53, false}})
    {
        const std::string path = m_dir.File("long.icm");
        WriteTextFile(path, build(c.first));
        CIccProfileBuilder reader;
        IccCompareRecord record;
        EXPECT_EQ(reader.Load(path, record), c.loads) << c.first;
    }
}

TEST_F(IccProfileBuilderTest, CurrentProfileNameComesFromTheDisplayOrTheRememberedPath)
{
    CIccProfileBuilder builder;
    builder.SetDeviceId("MONITOR\\QBX1234\\card0-DP-1");
    std::string name = "unchanged";
    // Nothing associated: the display uses the sRGB profile.
    ASSERT_TRUE(builder.GetCurrentIcmProfileName(0, name));
    EXPECT_EQ(name, builder.ColorDirectoryPath() + "sRGB Color Space Profile.icm");

    EXPECT_FALSE(builder.HasCurrentProfilePath());
    builder.SetCurrentProfilePath("/somewhere/old.icm");
    EXPECT_TRUE(builder.HasCurrentProfilePath());
    // Index 1 returns the remembered path as it was set.
    ASSERT_TRUE(builder.GetCurrentIcmProfileName(1, name));
    EXPECT_EQ(name, "/somewhere/old.icm");

    name = "unchanged";
    // Index 2 fails and leaves name untouched.
    EXPECT_FALSE(builder.GetCurrentIcmProfileName(2, name));
    EXPECT_EQ(name, "unchanged");
}

} // namespace
