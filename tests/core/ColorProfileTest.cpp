/*
 * Checks CColorProfile and the colour functions around it against hand-built ICC data: tag writers
 * and the serialiser, the curve, description and colorant readers, chromatic adaptation, the
 * colour-space record, opening and refusing profiles, copies, created files, the monitor profile
 * and the installed-profile list. The helpers at the top assemble big-endian tag elements.
 * MatrixProfileBytes copies the tags of a freshly written matrix/TRC monitor profile into a second
 * in-memory profile, swapping in or dropping chosen elements, so each case differs from a
 * known-good profile in one place. LittleCMS supplies reference profiles and transforms. The
 * fixture points XDG_DATA_HOME and XDG_CONFIG_HOME at a per-test temporary folder; its TearDown
 * frees the monitor profile, clears the display-profile hook and restores the UseOsCmm engine
 * switch, which several cases change.
 */
#include "core/ColorProfile.h"
#include "core/ImageEx.h"
#include "core/ImageFileProbe.h"
#include "core/ProfileDirectory.h"
#include "core/ProfileStore.h"
#include "core/SRGBProfile.h"
#include "core/UseOsCmm.h"
#include "platform/ColorDirectory.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/ReplaceFailures.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <lcms2.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using coretest::Get16;
using coretest::Get32;
using coretest::SaveLcmsProfile;
using coretest::WriteBytes;

// Packs a four-character code such as "mntr" into the 32-bit value IccSignature gives; the same
// helper names tags, element types, device classes and colour spaces below.
constexpr std::uint32_t Sig(const char* s)
{
    return IccSignature(s);
}

// Writes v big-endian, most significant byte first, as ICC data stores it: 0x12345678 at 4 puts
// 0x12 in b[4] and 0x78 in b[7]. The caller must have sized b so that at + 3 is in range; nothing
// here grows the vector.
void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    // Shifts of 24, 16, 8 and 0 take the bytes from the top down; the cast keeps the low eight
    // bits of each.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Big-endian 16-bit store, used for curve entries, parametric function types and UTF-16 code
// units; at + 1 must be in range.
void Put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// ------------------------------------------------------------ element makers

// A curveType element: `count` in the header, the given entries after it.
Bytes CurvElement(std::uint32_t count, const std::vector<std::uint16_t>& entries)
{
    // Twelve header bytes (type, four reserved, count) and two per entry. The count is written as
    // given, not taken from entries, so a case can claim more entries than it carries:
    // CurvElement(0x7FFFFFFF, {0, 65535}) is only 16 bytes long.
    Bytes e(12 + 2 * entries.size(), 0);
    Put32(e, 0, Sig("curv"));
    Put32(e, 8, count);
    for (std::size_t i = 0; i < entries.size(); ++i)
        Put16(e, 12 + 2 * i, entries[i]);
    return e;
}

// A parametricCurveType element: the 16-bit function type at byte 8, two reserved bytes, then each
// parameter as s15Fixed16. The caller chooses how many parameters go in, so elements with missing
// or extra ones can be built.
Bytes ParaElement(std::uint16_t type, const std::vector<double>& params)
{
    // Twelve header bytes and four per parameter. Each parameter is rounded to the nearest 1/65536
    // and stored as a signed 32-bit number: 2.5 becomes 163840 (0x00028000), and -1.0 becomes
    // 0xFFFF0000 in two's complement.
    Bytes e(12 + 4 * params.size(), 0);
    Put32(e, 0, Sig("para"));
    Put16(e, 8, type);
    for (std::size_t i = 0; i < params.size(); ++i)
        Put32(e, 12 + 4 * i,
              static_cast<std::uint32_t>(
                  static_cast<std::int32_t>(std::lround(params[i] * 65536.0))));
    return e;
}

struct MlucRecord
{
    // Only the first two characters are copied, with no terminator, into the record's language and
    // country fields.
    const char* language;
    const char* country;
    // Written big-endian; a surrogate pair counts as two units, and embedded NULs are kept.
    std::u16string text;
};

Bytes MlucElement(const std::vector<MlucRecord>& records)
{
    // The element first holds the 16-byte header (type, reserved, record count, record size 12)
    // and the 12-byte records; the texts are appended after all the records, in record order.
    Bytes e(16 + 12 * records.size(), 0);
    Put32(e, 0, Sig("mluc"));
    Put32(e, 8, static_cast<std::uint32_t>(records.size()));
    Put32(e, 12, 12);
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const std::size_t at = 16 + 12 * i;
        std::memcpy(e.data() + at, records[i].language, 2);
        std::memcpy(e.data() + at + 2, records[i].country, 2);
        // Text length in bytes, two per UTF-16 unit: u"Monitor" gives 14.
        Put32(e, at + 4, static_cast<std::uint32_t>(2 * records[i].text.size()));
        // The text offset, counted from the start of the element, is the element's size at this
        // point, which is where this record's text is about to be appended. A single record
        // "Monitor" puts its text at 28 and ends the element at 42.
        Put32(e, at + 8, static_cast<std::uint32_t>(e.size()));
        for (const char16_t c : records[i].text)
        {
            // High byte first, as ICC UTF-16 text is big-endian.
            e.push_back(static_cast<std::uint8_t>(c >> 8));
            e.push_back(static_cast<std::uint8_t>(c & 0xFF));
        }
    }
    return e;
}

// ------------------------------------------------------------ profile makers

// sRGB-like colorants: the primaries scaled to add up to a D65 white, then
// adapted to D50 as a monitor profile stores them. Scale 0..1.
struct Colorants
{
    // The three colorants on the scale 0..1, after adaptation to D50.
    CStdVector red;
    CStdVector green;
    CStdVector blue;
    // The D65 white, left unadapted.
    CStdVector white;
};

Colorants TestColorants()
{
    Colorants c;
    // D65 white and the sRGB primaries on the scale Y = 1. The primaries add up to the white
    // exactly: X 0.4124 + 0.3576 + 0.1805 = 0.9505, Y 0.2126 + 0.7152 + 0.0722 = 1.0, Z 0.0193 +
    // 0.1192 + 0.9505 = 1.0890.
    c.white = CStdVector{0.9505, 1.0, 1.0890};
    c.red = CStdVector{0.4124, 0.2126, 0.0193};
    c.green = CStdVector{0.3576, 0.7152, 0.1192};
    c.blue = CStdVector{0.1805, 0.0722, 0.9505};
    // The colorants move to D50, while the white passed as the reference stays D65:
    // BradfordAdaptationTakesTheWhiteToD50 checks that the last argument is left alone. Profiles
    // built from these values therefore hold a D65 media white next to D50 colorants.
    BradfordAdapt(c.red, c.green, c.blue, c.white);
    return c;
}

// A writable in-memory matrix/TRC monitor profile, as the monitor wizard
// writes one.
void WriteMatrixProfile(CColorProfile& p, const std::string& description = "Test Monitor",
                        double gamma = 2.2)
{
    // ASSERT_TRUE in a void helper only returns from the helper: a failing writer records the
    // failure, and the calling test goes on with a partly written profile.
    const Colorants c = TestColorants();
    // SetHeader also writes the header's D50 illuminant. ReadColorants fails without it, as the
    // profile written without SetHeader at the end of ColorantReadsFailOnUnusableElements shows.
    ASSERT_TRUE(p.SetHeader(Sig("mntr"), Sig("XYZ ")));
    ASSERT_TRUE(p.SetDescriptionTag(Sig("desc"), description));
    ASSERT_TRUE(p.SetCopyrightTag("Copyright"));
    ASSERT_TRUE(p.SetXYZTag(c.white, Sig("wtpt")));
    ASSERT_TRUE(p.SetXYZTag(c.red, Sig("rXYZ")));
    ASSERT_TRUE(p.SetXYZTag(c.green, Sig("gXYZ")));
    ASSERT_TRUE(p.SetXYZTag(c.blue, Sig("bXYZ")));
    // Each channel gets a one-entry curv holding the gamma in u8Fixed8, truncated: 2.2 is stored
    // as 563 and read back as 563 / 256 = 2.19921875.
    ASSERT_TRUE(p.SetGammaTag(gamma, Sig("rTRC")));
    ASSERT_TRUE(p.SetGammaTag(gamma, Sig("gTRC")));
    ASSERT_TRUE(p.SetGammaTag(gamma, Sig("bTRC")));
}

// Bytes of a matrix profile with some elements replaced (an empty element
// list leaves the tag out of the profile altogether).
Bytes MatrixProfileBytes(const std::vector<std::pair<std::uint32_t, Bytes>>& replace = {},
                         std::uint32_t version = 0x02100000)
{
    // p is the source of every tag element: a complete matrix/TRC profile, written as the monitor
    // wizard writes one.
    CColorProfile p;
    p.CreateInMemory("matrix.icc");
    WriteMatrixProfile(p);
    // q is filled tag by tag in a fixed order. Every variant therefore has the same tag table
    // layout, and a replaced element takes the place of the one it replaces.
    CColorProfile q;
    q.CreateInMemory("matrix.icc");
    q.SetHeader(Sig("mntr"), Sig("XYZ "));
    for (const std::uint32_t sig : {Sig("desc"), Sig("cprt"), Sig("wtpt"), Sig("rXYZ"), Sig("gXYZ"),
                                    Sig("bXYZ"), Sig("rTRC"), Sig("gTRC"), Sig("bTRC")})
    {
        Bytes element;
        bool replaced = false;
        // When a signature appears more than once in replace, the last element given for it wins.
        for (const auto& [s, e] : replace)
        {
            if (s == sig)
            {
                element = e;
                replaced = true;
            }
        }
        // Tags that are not replaced come from p; a tag p lacks leaves element empty and is then
        // skipped.
        if (!replaced)
            p.GetTagElement(sig, element);
        // An empty replacement drops the tag: {Sig("gTRC"), Bytes{}} gives a profile with no green
        // curve.
        if (!element.empty())
            q.SetTagElement(sig, element);
    }
    // Replacements for tags outside the nine above, such as 'chad', are appended after them in the
    // order given; an empty one adds nothing.
    for (const auto& [s, e] : replace)
    {
        Bytes existing;
        // A tag q already holds was written by the first loop and is not written a second time.
        if (!q.GetTagElement(s, existing) && !e.empty())
            q.SetTagElement(s, e);
    }
    Bytes bytes;
    q.GetProfileBytes(bytes);
    // The version is patched after serialisation, at byte 8 of the header. The size field is
    // untouched, so the bytes stay consistent. The top byte is the ICC major version: 0x02100000
    // reads as version 2, and 0x04300000, used by the description cases, as version 4.
    Put32(bytes, 8, version);
    return bytes;
}

Bytes LcmsSRGBBytes()
{
    // LittleCMS's built-in sRGB profile, written as a version-4 profile with parametric curves and
    // a 'chad' tag, as the cases that read it check.
    return SaveLcmsProfile(cmsCreate_sRGBProfile());
}

Bytes LcmsLabBytes()
{
    // A LittleCMS Lab profile, used wherever a profile that is not an RGB matrix/TRC profile is
    // needed.
    return SaveLcmsProfile(cmsCreateLab4Profile(nullptr));
}

// A LittleCMS matrix-shaper profile (version 4) with the given curve in all
// three channels.
Bytes LcmsRGBBytes(cmsToneCurve* curve)
{
    // D65 in xyY and the sRGB primaries. LittleCMS adapts the colorants to D50 and records that
    // adaptation in a 'chad' tag.
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Bytes bytes = SaveLcmsProfile(cmsCreateRGBProfile(&d65, &primaries, curves));
    // cmsCreateRGBProfile stores its own copies of the curves, so the one curve passed for all
    // three channels is freed once, here, after the profile bytes are saved.
    cmsFreeToneCurve(curve);
    return bytes;
}

double SRGBToLinear(double v)
{
    // The sRGB decoding curve: straight below 0.04045 and a 2.4 power above it. For 0.5: (0.555 /
    // 1.055)^2.4 ≈ 0.214.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

Bytes Truncated(Bytes b, std::size_t n)
{
    // resize cuts the copy to n bytes, or pads it with zeros when n is larger.
    b.resize(n);
    return b;
}

std::string AsText(const Bytes& b, std::size_t at, std::size_t n)
{
    // Takes exactly n bytes, NULs included, so a field such as "test\0" compares together with its
    // terminator.
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// Every test gets its own colour directory and configuration folder, and
// leaves the process-wide state as it found it.
class ColorProfileTest : public ::testing::Test
{
protected:
    // The monitor profile, the display-profile hook and UseOsCmm are process-wide; resetting them
    // here keeps one case's choices from reaching the next.
    void TearDown() override
    {
        FreeMonitorProfile();
        platform::SetDisplayProfileHook(nullptr);
        UseOsCmm = m_savedUseOsCmm;
    }

    // The colour directory expected under the redirected XDG_DATA_HOME, with a trailing slash;
    // BareNamesResolveInTheColorDirectory checks that GetColorDirectory returns exactly this.
    std::string ColorDir() const { return m_dir.Path() + "data/icc/"; }

    // Members are initialised in declaration order, so m_dir exists before the environment
    // overrides below read its path.
    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_data{"XDG_DATA_HOME", m_dir.Path() + "data"};
    testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", m_dir.Path() + "config"};
    // Taken when the fixture is built, before the test body changes the switch, so TearDown can
    // put it back.
    int m_savedUseOsCmm = UseOsCmm.load();
};

// ====================================================================== writers

TEST_F(ColorProfileTest, TagWritersProduceTheDesignedLayouts)
{
    CColorProfile p;
    ASSERT_TRUE(p.CreateInMemory());
    ASSERT_TRUE(p.SetDescriptionTag(Sig("desc"), "3D-LUT profile"));
    ASSERT_TRUE(p.SetCopyrightTag("Copyright"));
    ASSERT_TRUE(p.SetGammaTag(2.2, Sig("rTRC")));
    ASSERT_TRUE(p.SetXYZTag(CStdVector{0.9642, 1.0, -0.5}, Sig("wtpt")));
    ASSERT_TRUE(p.SetDeviceTextTags());
    ASSERT_TRUE(p.SetProfileSequenceTag());

    Bytes e;
    ASSERT_TRUE(p.GetTagElement(Sig("desc"), e));
    // A textDescriptionType of 105 bytes: 12 bytes of type, reserved and ASCII count, then 15
    // ASCII bytes (14 characters and a NUL), then the Unicode and ScriptCode parts.
    ASSERT_EQ(e.size(), 105u);
    EXPECT_EQ(Get32(e, 0), Sig("desc"));
    EXPECT_EQ(Get32(e, 4), 0u);
    EXPECT_EQ(Get32(e, 8), 15u);
    EXPECT_EQ(AsText(e, 12, 14), "3D-LUT profile");
    // From byte 26 on come the ASCII NUL and the Unicode and ScriptCode parts, all zero, so only
    // the ASCII text carries the description.
    EXPECT_TRUE(std::all_of(e.begin() + 26, e.end(), [](std::uint8_t b) { return b == 0; }));

    ASSERT_TRUE(p.GetTagElement(Sig("cprt"), e));
    // A textType: 8 bytes of type and reserved, the nine characters and a terminating NUL, 18 in
    // all.
    ASSERT_EQ(e.size(), 18u);
    EXPECT_EQ(Get32(e, 0), Sig("text"));
    EXPECT_EQ(AsText(e, 8, 9), "Copyright");
    EXPECT_EQ(e[17], 0);

    ASSERT_TRUE(p.GetTagElement(Sig("rTRC"), e));
    ASSERT_EQ(e.size(), 14u);
    EXPECT_EQ(Get32(e, 0), Sig("curv"));
    EXPECT_EQ(Get32(e, 8), 1u);
    EXPECT_EQ(Get16(e, 12), 563); // 2.2 * 256 = 563.2, truncated

    ASSERT_TRUE(p.GetTagElement(Sig("wtpt"), e));
    // An XYZType: 8 header bytes and three s15Fixed16 numbers. SetXYZTag truncates, while the
    // header's illuminant holds the rounded 0xF6D6 for the same 0.9642.
    ASSERT_EQ(e.size(), 20u);
    EXPECT_EQ(Get32(e, 0), Sig("XYZ "));
    EXPECT_EQ(Get32(e, 8), 0xF6D5u); // 0.9642 * 65536 = 63189.8, truncated
    EXPECT_EQ(Get32(e, 12), 0x10000u);
    EXPECT_EQ(Get32(e, 16), 0xFFFF8000u); // -0.5 in two's complement

    for (const char* sig : {"dmnd", "dmdd"})
    {
        ASSERT_TRUE(p.GetTagElement(Sig(sig), e)) << sig;
        // The manufacturer and model descriptions share the textDescriptionType layout: ASCII
        // count 5 for "test" and its NUL, 95 bytes in all.
        EXPECT_EQ(e.size(), 95u);
        EXPECT_EQ(Get32(e, 8), 5u);
        EXPECT_EQ(AsText(e, 12, 5), std::string("test\0", 5));
    }

    ASSERT_TRUE(p.GetTagElement(Sig("pseq"), e));
    // A profileSequenceDescType: 12 bytes of type, reserved and count 2, then two records of 148
    // bytes each. A record holds 20 bytes of manufacturer, model, attributes and technology, then
    // two 64-byte description elements at record offsets 20 and 84. In all, 12 + 2 * 148 = 308.
    ASSERT_EQ(e.size(), 308u);
    EXPECT_EQ(Get32(e, 0), Sig("pseq"));
    EXPECT_EQ(Get32(e, 8), 2u);
    for (std::size_t record = 0; record < 2; ++record)
    {
        for (std::size_t d = 0; d < 2; ++d)
        {
            const std::size_t at = 12 + 148 * record + 20 + 64 * d;
            EXPECT_EQ(Get32(e, at), Sig("desc"));
            // Each description has ASCII count 1, the NUL alone: an empty text.
            EXPECT_EQ(Get32(e, at + 8), 1u);
        }
    }
}

TEST_F(ColorProfileTest, WritersRefuseProfilesThatAreNotWritable)
{
    // A profile that was never opened or created has nothing to write into, so each writer reports
    // false.
    CColorProfile closed;
    EXPECT_FALSE(closed.SetHeader(Sig("mntr"), Sig("XYZ ")));
    EXPECT_FALSE(closed.SetDescriptionTag(Sig("desc"), "x"));
    EXPECT_FALSE(closed.SetProfileSequenceTag());

    CColorProfile readOnly;
    // A profile opened from bytes is read-only: every writer refuses it, and so does Save.
    ASSERT_TRUE(readOnly.OpenFromMemory(BuildSRGBProfileBytes(), "srgb.icm"));
    EXPECT_FALSE(readOnly.SetXYZTag(CStdVector{1.0, 1.0, 1.0}, Sig("wtpt")));
    EXPECT_FALSE(readOnly.SetGammaTag(1.0, Sig("rTRC")));
    EXPECT_FALSE(readOnly.SetCopyrightTag("x"));
    EXPECT_FALSE(readOnly.SetDeviceTextTags());
    EXPECT_FALSE(readOnly.SetTagElement(Sig("A2B0"), Bytes(40, 0)));
    EXPECT_FALSE(readOnly.Save());
}

TEST_F(ColorProfileTest, SerializerWritesHeaderTableAndAlignedElements)
{
    CColorProfile p;
    ASSERT_TRUE(p.CreateInMemory("link"));
    ASSERT_TRUE(p.SetHeader(Sig("link"), Sig("RGB ")));
    ASSERT_TRUE(p.SetDescriptionTag(Sig("desc"), "3D-LUT profile")); // 105 bytes
    ASSERT_TRUE(p.SetCopyrightTag("Copyright"));                     // 18 bytes
    // A 9-byte element, not a multiple of four, so the serialiser has to pad after it.
    ASSERT_TRUE(p.SetTagElement(Sig("A2B0"), Bytes{'m', 'f', 't', '2', 0, 0, 0, 0, 1}));
    // Writing a tag again replaces its element where it stands.
    ASSERT_TRUE(p.SetCopyrightTag("Copyright 2"));

    Bytes bytes;
    ASSERT_TRUE(p.GetProfileBytes(bytes));
    // The size field at byte 0 is the length of the serialised profile, and that length is padded
    // to a multiple of four.
    EXPECT_EQ(Get32(bytes, 0), bytes.size());
    EXPECT_EQ(bytes.size() % 4, 0u);
    EXPECT_EQ(Get32(bytes, 36), Sig("acsp"));
    EXPECT_EQ(Get32(bytes, 12), Sig("link"));
    EXPECT_EQ(Get32(bytes, 20), Sig("RGB "));
    // The tag count sits at byte 128, right after the 128-byte header; the 12-byte table entries
    // follow from byte 132.
    ASSERT_EQ(Get32(bytes, 128), 3u);

    const std::uint32_t expected[3][2] = {{Sig("desc"), 105}, {Sig("cprt"), 20}, {Sig("A2B0"), 9}};
    // Elements start after the table: 132 + 3 * 12 = 168.
    std::uint32_t previousEnd = 132 + 3 * 12;
    for (std::size_t i = 0; i < 3; ++i)
    {
        const std::size_t at = 132 + 12 * i;
        EXPECT_EQ(Get32(bytes, at), expected[i][0]) << i;
        const std::uint32_t offset = Get32(bytes, at + 4);
        const std::uint32_t size = Get32(bytes, at + 8);
        EXPECT_EQ(size, expected[i][1]) << i;
        // Each element starts on a four-byte boundary, after the end of the element before it in
        // the table, and ends inside the profile.
        EXPECT_EQ(offset % 4, 0u) << i;
        EXPECT_GE(offset, previousEnd) << i;
        EXPECT_LE(offset + size, bytes.size()) << i;
        previousEnd = offset + size;
    }

    // LittleCMS reads what we wrote.
    CColorProfile reopened;
    ASSERT_TRUE(reopened.OpenFromMemory(bytes, "link"));
    Bytes element;
    ASSERT_TRUE(reopened.GetTagElement(Sig("cprt"), element));
    EXPECT_EQ(AsText(element, 8, 11), "Copyright 2");
    EXPECT_TRUE(reopened.OpenLcmsProfile() != nullptr);
}

TEST_F(ColorProfileTest, SetHeaderSetsTheDesignedFieldsAndKeepsTheOthers)
{
    CColorProfile p;
    ASSERT_TRUE(p.CreateInMemory());
    ASSERT_TRUE(p.SetHeader(Sig("mntr"), Sig("XYZ ")));
    ASSERT_TRUE(p.SetHeader(Sig("link"), Sig("RGB "))); // the second call wins
    Bytes b;
    ASSERT_TRUE(p.GetProfileBytes(b));
    // 'MSFT' is the CMM at byte 4 and the primary platform at 40, and version 2.1 sits at 8. The
    // class and PCS at 12 and 20 come from the last call. The data colour space at 16 is RGB for
    // both calls shown.
    EXPECT_EQ(Get32(b, 4), Sig("MSFT"));
    EXPECT_EQ(Get32(b, 8), 0x02100000u);
    EXPECT_EQ(Get32(b, 12), Sig("link"));
    EXPECT_EQ(Get32(b, 16), Sig("RGB "));
    EXPECT_EQ(Get32(b, 20), Sig("RGB "));
    EXPECT_EQ(Get32(b, 40), Sig("MSFT"));
    EXPECT_EQ(Get32(b, 64), 0u); // rendering intent untouched
    // The D50 illuminant in s15Fixed16, rounded: 0xF6D6 = 63190, and 63190 / 65536 = 0.96420;
    // 0xD32D = 54061, and 54061 / 65536 = 0.82491.
    EXPECT_EQ(Get32(b, 68), 0xF6D6u);
    EXPECT_EQ(Get32(b, 72), 0x10000u);
    EXPECT_EQ(Get32(b, 76), 0xD32Du);

    // The creation date is local time. The year is compared with the clock; month, day and hour
    // are only checked against their ranges.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(Get16(b, 24), local.tm_year + 1900);
    EXPECT_GE(Get16(b, 26), 1);
    EXPECT_LE(Get16(b, 26), 12);
    EXPECT_GE(Get16(b, 28), 1);
    EXPECT_LE(Get16(b, 28), 31);
    EXPECT_LE(Get16(b, 30), 23);
}

// ====================================================================== sRGB

TEST_F(ColorProfileTest, OwnSRGBProfileHasTheDesignedHeaderAndTags)
{
    const Bytes b = BuildSRGBProfileBytes();
    ASSERT_GE(b.size(), 132u);
    // The same header SetHeader writes for a monitor profile, with a size field that matches the
    // byte count.
    EXPECT_EQ(Get32(b, 0), b.size());
    EXPECT_EQ(Get32(b, 4), Sig("MSFT"));
    EXPECT_EQ(Get32(b, 8), 0x02100000u);
    EXPECT_EQ(Get32(b, 12), Sig("mntr"));
    EXPECT_EQ(Get32(b, 16), Sig("RGB "));
    EXPECT_EQ(Get32(b, 20), Sig("XYZ "));
    EXPECT_EQ(Get32(b, 36), Sig("acsp"));
    EXPECT_EQ(Get32(b, 40), Sig("MSFT"));
    EXPECT_EQ(Get32(b, 68), 0xF6D6u);
    EXPECT_EQ(Get32(b, 72), 0x10000u);
    EXPECT_EQ(Get32(b, 76), 0xD32Du);

    CColorProfile p;
    ASSERT_TRUE(p.OpenFromMemory(b, "sRGB Color Space Profile.icm"));
    std::string text;
    EXPECT_TRUE(p.GetDescription(text));
    EXPECT_EQ(text, "sRGB IEC61966-2.1");
    EXPECT_TRUE(p.IsRGBMatrixProfile());

    std::vector<double> r, g, bl;
    ASSERT_TRUE(p.ReadTRCTags(r, g, bl));
    // The sRGB curve is a 1024-entry curv table in which entry i stands for input i / 1023.
    // Reading divides by the last entry, which makes that entry exactly 1.0.
    ASSERT_EQ(r.size(), 1024u);
    EXPECT_EQ(r.back(), 1.0);
    // Sampled entries must lie within one 16-bit step of the exact sRGB decoding.
    for (const std::size_t i : {0u, 10u, 100u, 512u, 1000u})
        EXPECT_NEAR(r[i], SRGBToLinear(i / 1023.0), 1.0 / 65535) << i;

    // Reading un-adapts the D50 colorants back to D65 sRGB (white Y = 100).
    CCIEXYZ red, green, blue, white;
    ASSERT_TRUE(p.ReadColorants(red, green, blue, white));
    // The D65 white on the scale Y = 100; the colorants below are read back from D50 to their D65
    // sRGB values.
    EXPECT_NEAR(white[0], 95.05, 0.01);
    EXPECT_NEAR(white[2], 108.91, 0.01);
    const double reference[3][3] = {
        {41.24, 21.26, 1.93}, {35.76, 71.52, 11.92}, {18.05, 7.22, 95.05}};
    const CCIEXYZ* got[3] = {&red, &green, &blue};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((*got[c])[k], reference[c][k], 0.05) << c << "," << k;
}

TEST_F(ColorProfileTest, OwnSRGBTransformsToLittleCMSsRGBAlmostUnchanged)
{
    CColorProfile ours;
    ASSERT_TRUE(ours.OpenFromMemory(BuildSRGBProfileBytes(), "srgb"));
    LcmsProfilePtr input = ours.OpenLcmsProfile();
    ASSERT_TRUE(input != nullptr);
    LcmsProfilePtr output(cmsCreate_sRGBProfile());
    // Our sRGB into LittleCMS's sRGB. Both describe the same space, so each code should come back
    // almost as it went in.
    cmsHTRANSFORM t = cmsCreateTransform(input.get(), TYPE_RGB_16, output.get(), TYPE_RGB_16,
                                         INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    ASSERT_TRUE(t != nullptr);
    int worst = 0;
    // 4369 = 65535 / 15, giving sixteen levels per channel from 0 to 65535, 4096 colours in all.
    for (int r = 0; r <= 65535; r += 4369)
        for (int g = 0; g <= 65535; g += 4369)
            for (int b = 0; b <= 65535; b += 4369)
            {
                const cmsUInt16Number in[3] = {static_cast<cmsUInt16Number>(r),
                                               static_cast<cmsUInt16Number>(g),
                                               static_cast<cmsUInt16Number>(b)};
                cmsUInt16Number out[3] = {};
                cmsDoTransform(t, in, out, 1);
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int{out[k]} - int{in[k]}));
            }
    cmsDeleteTransform(t);
    // Within a quarter of an 8-bit step.
    EXPECT_LE(worst, 64);
}

// ====================================================================== curves

struct CurveCase
{
    const char* name;
    Bytes element;
    // Whether ReadTRCTags accepts the green curve; the tone tables and the matrix/TRC check must
    // agree with it.
    bool ok;
    // The green curve as read: a single value is a gamma, more values are table entries scaled to
    // 0..1.
    std::vector<double> expected;
};

TEST_F(ColorProfileTest, CurveElementsReadAsCurveLists)
{
    // 1024 equal entries whose last entry is 0. Reading scales a table by its last entry, which
    // here would divide by zero, so the curve is refused.
    std::vector<std::uint16_t> endsAtZero(1024, 1000);
    endsAtZero.back() = 0;
    Bytes gammaInOddType = CurvElement(1, {0x0233});
    Put32(gammaInOddType, 0, Sig("sf32")); // any type signature is read as a curve
    // Accepted: count 0 is gamma 1; 0x0233 = 563 is the u8Fixed8 gamma 563 / 256 = 2.19921875; {0,
    // 16384, 32768} divided by its last entry gives 0, 0.5 and 1.0; para type 0 is its single
    // parameter. Refused: counts whose entries pass the element's end, elements cut inside the one
    // entry (13 bytes) or inside the 12-byte header (11), type 4 given three of its seven
    // parameters, the unknown type 7, and type 1 with a = -1, b = 0, whose aX + b is never above
    // 0.
    const CurveCase cases[] = {
        {"count 0 is gamma 1", CurvElement(0, {}), true, {1.0}},
        {"count 1 is a u8Fixed8 gamma", CurvElement(1, {0x0233}), true, {2.19921875}},
        {"another type with a curve layout", gammaInOddType, true, {2.19921875}},
        {"table normalised by its last entry",
         CurvElement(3, {0, 16384, 32768}),
         true,
         {0, 0.5, 1.0}},
        {"table ending in 0", CurvElement(1024, endsAtZero), false, {}},
        {"count larger than the element", CurvElement(0x7FFFFFFF, {0, 65535}), false, {}},
        {"count of 2^32 - 1", CurvElement(0xFFFFFFFF, {1, 2, 3}), false, {}},
        {"one entry but no room for it", Truncated(CurvElement(1, {0x0233}), 13), false, {}},
        {"element of 11 bytes", Truncated(CurvElement(0, {}), 11), false, {}},
        {"para type 0 is its gamma", ParaElement(0, {2.5}), true, {2.5}},
        {"para missing parameters", ParaElement(4, {2.4, 1.0, 0.0}), false, {}},
        {"para unknown type", ParaElement(7, {1, 1, 1, 1, 1, 1, 1}), false, {}},
        {"para type 1 never above 0", ParaElement(1, {1.0, -1.0, 0.0}), false, {}},
    };
    for (const CurveCase& c : cases)
    {
        CColorProfile p;
        // Only the green curve is swapped in. Red and blue keep the writer's gamma, so the red
        // check below shows that the other channels are read unchanged.
        ASSERT_TRUE(p.OpenFromMemory(MatrixProfileBytes({{Sig("gTRC"), c.element}}), "c.icc"))
            << c.name;
        std::vector<double> r, g, b;
        EXPECT_EQ(p.ReadTRCTags(r, g, b), c.ok) << c.name;
        if (c.ok)
        {
            ASSERT_EQ(g.size(), c.expected.size()) << c.name;
            for (std::size_t i = 0; i < g.size(); ++i)
                EXPECT_NEAR(g[i], c.expected[i], 1e-4) << c.name << " [" << i << "]";
            EXPECT_EQ(r, std::vector<double>{563 / 256.0}) << c.name;
        }
        // The forward and inverse tone tables and the matrix/TRC check give the same verdict as
        // ReadTRCTags in every case.
        CRGBGammaTable table;
        EXPECT_EQ(p.GetTRC(table), c.ok) << c.name;
        EXPECT_EQ(p.GetInverseTRC(table), c.ok) << c.name;
        EXPECT_EQ(p.HasMatrixTRC(), c.ok) << c.name;
    }
}

TEST_F(ColorProfileTest, ParametricCurvesOfLittleCMSsRGBReadAsTheSRGBCurve)
{
    CColorProfile p;
    ASSERT_TRUE(p.OpenFromMemory(LcmsSRGBBytes(), "lcms-srgb.icc"));
    std::uint32_t version = 0;
    ASSERT_TRUE(p.GetVersion(version));
    // Version 4 or later, whose curves are 'para' elements; they are read out as 1024 samples,
    // like the sRGB table.
    EXPECT_GE(version, 0x04000000u);
    Bytes element;
    ASSERT_TRUE(p.GetTagElement(Sig("rTRC"), element));
    ASSERT_EQ(Get32(element, 0), Sig("para"));

    std::vector<double> r, g, b;
    ASSERT_TRUE(p.ReadTRCTags(r, g, b));
    for (const auto* curve : {&r, &g, &b})
    {
        ASSERT_EQ(curve->size(), 1024u);
        EXPECT_DOUBLE_EQ(curve->back(), 1.0);
        // Indices spread across the whole range, both ends included, each within 2e-4 of the exact
        // decoding.
        for (const std::size_t i : {0u, 5u, 10u, 11u, 50u, 256u, 700u, 1023u})
            EXPECT_NEAR((*curve)[i], SRGBToLinear(i / 1023.0), 2e-4) << i;
    }
    // Parametric curves count as TRC curves for the matrix-profile check.
    EXPECT_TRUE(p.IsRGBMatrixProfile());
}

TEST_F(ColorProfileTest, LittleCMSGammaAndTabulatedCurvesAreRead)
{
    // A gamma curve is written as 'para' type 0 in a version-4 profile.
    CColorProfile gamma;
    ASSERT_TRUE(gamma.OpenFromMemory(LcmsRGBBytes(cmsBuildGamma(nullptr, 2.2)), "g.icc"));
    std::vector<double> r, g, b;
    ASSERT_TRUE(gamma.ReadTRCTags(r, g, b));
    // A type-0 parametric curve reads as a single value, the gamma, just as a one-entry curv does.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0], 2.2, 1e-4);

    // A tabulated curve is a 'curv' table.
    std::vector<cmsUInt16Number> table(256);
    // 256 entries of a 1.8 power rounded to 16 bits, stored by LittleCMS as a curv table.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<cmsUInt16Number>(std::lround(65535.0 * std::pow(i / 255.0, 1.8)));
    CColorProfile tabulated;
    ASSERT_TRUE(tabulated.OpenFromMemory(
        LcmsRGBBytes(cmsBuildTabulatedToneCurve16(nullptr, 256, table.data())), "t.icc"));
    ASSERT_TRUE(tabulated.ReadTRCTags(r, g, b));
    ASSERT_EQ(b.size(), 256u);
    // Every 51st entry, from 0 to 255 with both ends, reads back as the entry over 65535, because
    // the last entry is 65535.
    for (std::size_t i = 0; i < 256; i += 51)
        EXPECT_NEAR(b[i], table[i] / 65535.0, 1e-9) << i;

    LogColorSpace lcs;
    ASSERT_TRUE(tabulated.GetLogColorSpace(lcs, false));
    // The lcsGamma fields are 16.16 fixed point. For a table they hold the power fitted to it,
    // here about 1.8.
    EXPECT_NEAR(lcs.lcsGammaBlue / 65536.0, 1.8, 1e-3);
}

TEST_F(ColorProfileTest, ToneTablesFollowTheCurves)
{
    CColorProfile linear;
    ASSERT_TRUE(linear.CreateInMemory());
    // With gamma 1 the forward table maps every 16-bit code to itself.
    WriteMatrixProfile(linear, "linear", 1.0);
    CRGBGammaTable forward;
    ASSERT_TRUE(linear.GetTRC(forward));
    ASSERT_TRUE(forward.IsComplete());
    // Sixteen samples of the green table, 0 to 61455 in steps of 4097.
    for (std::size_t i = 0; i < 65536; i += 4097)
        EXPECT_EQ(forward[1].GetEntries()[i], i);

    CColorProfile srgb;
    ASSERT_TRUE(srgb.OpenFromMemory(BuildSRGBProfileBytes(), "srgb"));
    CRGBGammaTable inverse;
    ASSERT_TRUE(srgb.GetTRC(forward));
    ASSERT_TRUE(srgb.GetInverseTRC(inverse));
    for (std::size_t i = 0; i < 65536; i += 997)
    {
        // A code taken through the sRGB forward table to linear and back through the inverse lands
        // within 40 of where it started, checked for every 997th code.
        const int back = inverse[0].GetEntries()[forward[0].GetEntries()[i]];
        EXPECT_NEAR(back, static_cast<int>(i), 40) << i;
    }
}

// Every 16-bit code taken to linear by the forward table and back by the
// inverse comes back within half the inverse's widest step: at the toe of
// gamma 2.2 the first linear step spans 426 codes, so no code moves by
// more than 213, under one 8-bit level (257); truncated entries alone
// sent code 425 to linear 0 and back to 0. The same for gamma 1.8, for
// sRGB's sampled curve with its straight toe and for gamma 2.4, whose
// first step spans 645 codes: there half of it, 322, is the least any
// linear 16-bit value can give.
TEST_F(ColorProfileTest, ToneTablesTakeEveryCodeBackWithinHalfTheInversesStep)
{
    struct Case
    {
        std::string name;
        CColorProfile profile;
        // Whether the round trip must also stay within one 8-bit level: true for gamma 1.8, gamma
        // 2.2 and sRGB, not for gamma 2.4.
        bool withinALevel;
    };
    std::vector<Case> cases;
    for (const double gamma : {1.8, 2.2, 2.4})
    {
        CColorProfile p;
        ASSERT_TRUE(p.CreateInMemory());
        WriteMatrixProfile(p, "gamma", gamma);
        // The profile is moved into the case; the loop below only reads it.
        cases.push_back({"gamma " + std::to_string(gamma), std::move(p), gamma <= 2.2});
    }
    CColorProfile srgb;
    ASSERT_TRUE(srgb.OpenFromMemory(BuildSRGBProfileBytes(), "srgb"));
    cases.push_back({"sRGB", std::move(srgb), true});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRGBGammaTable forward;
        CRGBGammaTable inverse;
        ASSERT_TRUE(c.profile.GetTRC(forward));
        ASSERT_TRUE(c.profile.GetInverseTRC(inverse));
        const std::span<const std::uint16_t> to = forward[0].GetEntries();
        const std::span<const std::uint16_t> back = inverse[0].GetEntries();
        ASSERT_EQ(to.size(), 65536u);
        ASSERT_EQ(back.size(), 65536u);
        // The largest jump between neighbouring entries of the inverse, that is, the widest run of
        // codes that one linear value stands for.
        int widestStep = 0;
        for (std::size_t v = 1; v < back.size(); ++v)
            widestStep = std::max(widestStep, back[v] - back[v - 1]);
        int worst = 0;
        int worstCode = 0;
        for (int i = 0; i < 65536; ++i)
        {
            // Each code goes to linear and back; moved is how far it lands from where it started.
            const int moved = std::abs(back[to[static_cast<std::size_t>(i)]] - i);
            if (moved > worst)
            {
                worst = moved;
                worstCode = i;
            }
        }
        // Half the widest step, rounded up: a step of 426 codes allows a move of 213.
        EXPECT_LE(worst, (widestStep + 1) / 2) << "code " << worstCode;
        if (c.withinALevel)
        {
            // In 16 bits, 257 codes make one 8-bit level (65535 / 255).
            EXPECT_LE(worst, 257) << "code " << worstCode;
        }
    }
}

// ====================================================================== descriptions

TEST_F(ColorProfileTest, DescriptionLosesTrailingBlanksOnly)
{
    // Only trailing spaces are removed: leading and inner spaces stay, and so does a trailing tab.
    const struct
    {
        std::string written;
        std::string read;
    } cases[] = {
        {"Monitor   ", "Monitor"},
        {"  Monitor", "  Monitor"},
        {"  Mon itor  ", "  Mon itor"},
        {"Monitor\t", "Monitor\t"},
    };
    for (const auto& c : cases)
    {
        CColorProfile p;
        // The name carries a folder, but the written description is what GetDescription returns.
        ASSERT_TRUE(p.CreateInMemory("/some/folder/blank.icc"));
        WriteMatrixProfile(p, c.written);
        std::string text;
        EXPECT_TRUE(p.GetDescription(text)) << c.written;
        EXPECT_EQ(text, c.read);
    }

    // TrimString follows the same rule on its own; a string of spaces alone becomes empty.
    std::string text = "  a b  ";
    TrimString(text);
    EXPECT_EQ(text, "  a b");
    text = "   ";
    TrimString(text);
    EXPECT_EQ(text, "");
}

struct DescriptionCase
{
    const char* name;
    // MatrixProfileBytes writes this into the header; it decides which description layout is
    // accepted.
    std::uint32_t version;
    // Replaces the 'desc' element; an empty one keeps the textDescriptionType the writer produced.
    Bytes element;
    bool ok;
    // The text expected when ok is true; when it is false, the file name part is expected instead.
    std::string text;
};

TEST_F(ColorProfileTest, DescriptionsByVersionAndLanguage)
{
    // A real textDescriptionType for "Short" whose ASCII count is then raised far past the
    // element's end.
    Bytes countTooBig;
    {
        CColorProfile p;
        p.CreateInMemory();
        p.SetDescriptionTag(Sig("desc"), "Short");
        p.GetTagElement(Sig("desc"), countTooBig);
        Put32(countTooBig, 8, 0xFFFFFFF0);
    }
    // 91 zero bytes with an ASCII count of 1: the text is the NUL alone, and an empty description
    // is refused.
    Bytes emptyText(91, 0);
    Put32(emptyText, 0, Sig("desc"));
    Put32(emptyText, 8, 1);
    // ASCII count 5 covers "Caf", the byte 0xE9 and a NUL. That byte is read as Latin-1 and comes
    // back as UTF-8 C3 A9.
    Bytes latin1(100, 0);
    Put32(latin1, 0, Sig("desc"));
    Put32(latin1, 8, 5);
    std::memcpy(latin1.data() + 12, "Caf\xE9", 5);

    // The first record's text offset field, at 16 + 8, now points far past the element.
    Bytes recordOutOfBounds = MlucElement({{"en", "US", u"Monitor"}});
    Put32(recordOutOfBounds, 16 + 8, 0xFFFFFFF0);
    // 0x20000000 records of 12 bytes would need 6 GiB, while the element holds one record.
    Bytes recordCountHuge = MlucElement({{"en", "US", u"Monitor"}});
    Put32(recordCountHuge, 8, 0x20000000);
    // The texts follow the records in order: "X" (2 bytes), then "English" (14 bytes). The last 16
    // bytes therefore start with X's only unit, which is replaced by a high surrogate that no low
    // surrogate follows.
    Bytes unpairedSurrogate = MlucElement({{"ja", "JP", u"X"}, {"en", "US", u"English"}});
    Put16(unpairedSurrogate, unpairedSurrogate.size() - 16, 0xD800); // first unit of "X"

    // Version 2 takes textDescriptionType and version 4 takes mluc; the other layout is refused.
    // From mluc only en-US and ja-JP are used: ja-JP wins over en-US in either order, and among
    // equal languages the last record counts. Text stops at a NUL, trailing blanks are dropped,
    // and a record with broken UTF-16 is dropped.
    const DescriptionCase cases[] = {
        {"v2 text description", 0x02100000, {}, true, "Test Monitor"},
        {"v2 with an mluc element", 0x02100000, MlucElement({{"en", "US", u"Monitor"}}), false, ""},
        {"v2 ASCII count beyond the element", 0x02100000, countTooBig, false, ""},
        {"v2 empty text", 0x02100000, emptyText, false, ""},
        {"v2 Latin-1 text becomes UTF-8", 0x02100000, latin1, true, "Caf\xC3\xA9"},
        {"v4 only German", 0x04300000, MlucElement({{"de", "DE", u"Bildschirm"}}), false, ""},
        {"v4 US English", 0x04300000,
         MlucElement({{"de", "DE", u"Bildschirm"}, {"en", "US", u"Monitor"}}), true, "Monitor"},
        {"v4 Japanese beats English", 0x04300000,
         MlucElement({{"ja", "JP", u"モニター"}, {"en", "US", u"Monitor"}}), true, "モニター"},
        {"v4 Japanese beats English after it", 0x04300000,
         MlucElement({{"en", "US", u"Monitor"}, {"ja", "JP", u"モニター"}}), true, "モニター"},
        {"v4 last match counts", 0x04300000,
         MlucElement({{"en", "US", u"First"}, {"en", "US", u"Second  "}}), true, "Second"},
        {"v4 British English is not used", 0x04300000, MlucElement({{"en", "GB", u"Monitor"}}),
         false, ""},
        {"v4 text up to its NUL", 0x04300000,
         MlucElement({{"en", "US", std::u16string(u"Mon\0x", 5)}}), true, "Mon"},
        {"v4 surrogate pair", 0x04300000, MlucElement({{"en", "US", u"A\U0001F600"}}), true,
         "A\xF0\x9F\x98\x80"},
        {"v4 unpaired surrogate drops that record", 0x04300000, unpairedSurrogate, true, "English"},
        {"v4 record out of bounds", 0x04300000, recordOutOfBounds, false, ""},
        {"v4 record count huge", 0x04300000, recordCountHuge, false, ""},
        {"v4 textDescriptionType", 0x04300000, {}, false, ""},
    };
    for (const DescriptionCase& c : cases)
    {
        std::vector<std::pair<std::uint32_t, Bytes>> replace;
        // An empty element keeps the description the writer produced.
        if (!c.element.empty())
            replace.emplace_back(Sig("desc"), c.element);
        CColorProfile p;
        ASSERT_TRUE(p.OpenFromMemory(MatrixProfileBytes(replace, c.version), "/x/y/Name.icc"))
            << c.name;
        std::string text;
        EXPECT_EQ(p.GetDescription(text), c.ok) << c.name;
        // A failed read still sets text, to the file name part of the name the profile was opened
        // under.
        EXPECT_EQ(text, c.ok ? c.text : std::string("Name.icc")) << c.name;
    }
}

TEST_F(ColorProfileTest, LittleCMSsRGBDescriptionIsItsEnglishText)
{
    CColorProfile p;
    ASSERT_TRUE(p.OpenFromMemory(LcmsSRGBBytes(), "lcms.icc"));
    std::string text;
    EXPECT_TRUE(p.GetDescription(text));
    EXPECT_EQ(text, "sRGB built-in");
}

TEST_F(ColorProfileTest, MlucDecodingAndSelection)
{
    std::vector<LocalizedText> records;
    // An mluc with no records decodes successfully to an empty list. Selecting from that list
    // fails and leaves the text as it was.
    Bytes none = MlucElement({});
    EXPECT_TRUE(DecodeMlucTag(none, records));
    EXPECT_TRUE(records.empty());
    std::string text = "unchanged";
    EXPECT_FALSE(SelectLocalizedText(records, text));
    EXPECT_EQ(text, "unchanged");

    // The second record's text is empty and is dropped while decoding. É (U+00C9) becomes UTF-8 C3
    // 89.
    Bytes two = MlucElement({{"fr", "FR", u"Écran"}, {"xx", "YY", u""}});
    ASSERT_TRUE(DecodeMlucTag(two, records));
    ASSERT_EQ(records.size(), 1u); // the empty text is dropped
    EXPECT_EQ(records[0].text, "\xC3\x89"
                               "cran");
    EXPECT_EQ(records[0].language, "fr");
    EXPECT_EQ(records[0].country, "FR");

    // An mluc body under another type signature is refused, and so is an element one byte short of
    // the 16-byte header.
    Bytes wrongType = two;
    Put32(wrongType, 0, Sig("desc"));
    EXPECT_FALSE(DecodeMlucTag(wrongType, records));
    EXPECT_FALSE(DecodeMlucTag(Bytes(two.begin(), two.begin() + 15), records));
    // A record whose text runs one byte past the element.
    Bytes pastEnd = MlucElement({{"en", "US", u"ab"}});
    Put32(pastEnd, 16 + 4, 5);
    EXPECT_FALSE(DecodeMlucTag(pastEnd, records));
}

TEST_F(ColorProfileTest, DescriptionFromFileKeepsTrailingBlanks)
{
    CColorProfile p;
    // CreateNew makes the file; Close completes it so it can be read back.
    ASSERT_TRUE(p.CreateNew(m_dir.File("printer.icc")));
    WriteMatrixProfile(p, "Printer  ");
    ASSERT_TRUE(p.Close());

    std::string text;
    // Read straight from the file, the description keeps its trailing blanks, unlike
    // GetDescription.
    EXPECT_TRUE(GetProfileDescriptionFromFile(text, m_dir.File("printer.icc")));
    EXPECT_EQ(text, "Printer  ");
    // On failure, for a missing file or one that is not a profile, text is set to the file name
    // part.
    EXPECT_FALSE(GetProfileDescriptionFromFile(text, m_dir.File("missing.icc")));
    EXPECT_EQ(text, "missing.icc");
    testsupport::WriteTextFile(m_dir.File("junk.icc"), "not a profile");
    EXPECT_FALSE(GetProfileDescriptionFromFile(text, m_dir.File("junk.icc")));
    EXPECT_EQ(text, "junk.icc");
}

// ====================================================================== colorants

TEST_F(ColorProfileTest, MatrixOfColorantsThatAddUpToWhiteMapsFullScaleToWhite)
{
    CColorProfile p;
    ASSERT_TRUE(p.CreateInMemory());
    WriteMatrixProfile(p);
    CStdMatrix m;
    // The matrix takes RGB on the 16-bit scale 0..65535 to XYZ on the scale Y = 100.
    ASSERT_TRUE(p.GetRGBToXYZMatrix(m));
    ASSERT_EQ(m.GetRows(), 3u);
    ASSERT_EQ(m.GetCols(), 3u);
    // Full drive adds the three colorants, which were made to sum to D65, so the result is the D65
    // white.
    const CStdVector xyz = m.MultiplyVector(CStdVector{65535.0, 65535.0, 65535.0});
    EXPECT_NEAR(xyz[1], 100.0, 0.01);
    EXPECT_NEAR(xyz[0], 95.05, 0.01);
    EXPECT_NEAR(xyz[2], 108.90, 0.01);
    // Red alone gives the red colorant, un-adapted back to D65.
    const CStdVector red = m.MultiplyVector(CStdVector{65535.0, 0.0, 0.0});
    EXPECT_NEAR(red[0], 41.24, 0.01);
    EXPECT_NEAR(red[1], 21.26, 0.01);
    EXPECT_NEAR(red[2], 1.93, 0.01);
}

TEST_F(ColorProfileTest, ColorantReadsFailOnUnusableElements)
{
    // An XYZ element with X = 0xF6D6 and Y = Z = 0: a white without luminance.
    Bytes zeroWhite(20, 0);
    Put32(zeroWhite, 0, Sig("XYZ "));
    Put32(zeroWhite, 8, 0xF6D6);
    // Four bytes longer than the 20 bytes an XYZType with one triple takes.
    Bytes longXYZ(24, 0);
    Put32(longXYZ, 0, Sig("XYZ "));
    // The red colorant's element, copied into green and blue below. Three equal colorants give a
    // matrix with no inverse.
    Bytes sameAsRed;
    {
        CColorProfile p;
        p.CreateInMemory();
        WriteMatrixProfile(p);
        p.GetTagElement(Sig("rXYZ"), sameAsRed);
    }
    // Twenty bytes under another type signature.
    Bytes notXYZ(20, 0);
    Put32(notXYZ, 0, Sig("sf32"));

    // One colorant of another type is tolerated (see ColorantOfAnotherTypeKeepsTheCallersValue);
    // three of them, as in the last case, are not.
    const struct
    {
        const char* name;
        std::vector<std::pair<std::uint32_t, Bytes>> replace;
    } cases[] = {
        {"white with Y = 0", {{Sig("wtpt"), zeroWhite}}},
        {"white of another type", {{Sig("wtpt"), notXYZ}}},
        {"colorant element of 24 bytes", {{Sig("gXYZ"), longXYZ}}},
        {"no blue colorant", {{Sig("bXYZ"), Bytes{}}}},
        {"all colorants equal", {{Sig("gXYZ"), sameAsRed}, {Sig("bXYZ"), sameAsRed}}},
        {"no colorants of type XYZ",
         {{Sig("rXYZ"), notXYZ}, {Sig("gXYZ"), notXYZ}, {Sig("bXYZ"), notXYZ}}},
    };
    for (const auto& c : cases)
    {
        CColorProfile p;
        ASSERT_TRUE(p.OpenFromMemory(MatrixProfileBytes(c.replace), "c.icc")) << c.name;
        CCIEXYZ red, green, blue, white;
        EXPECT_FALSE(p.ReadColorants(red, green, blue, white)) << c.name;
        CStdMatrix m;
        EXPECT_FALSE(p.GetRGBToXYZMatrix(m)) << c.name;
        EXPECT_FALSE(p.HasMatrixTRC()) << c.name;
        EXPECT_FALSE(p.IsRGBMatrixProfile()) << c.name;
        // After these failed reads the profile is found closed and its name cleared, although it
        // opened.
        EXPECT_FALSE(p.IsOpen()) << c.name;
        EXPECT_EQ(p.GetName(), "") << c.name;
    }

    // A header without an illuminant (a profile written without SetHeader).
    CColorProfile bare;
    ASSERT_TRUE(bare.CreateInMemory());
    // The colorants and the white are written, but no header, so the header holds no illuminant.
    const Colorants c = TestColorants();
    bare.SetXYZTag(c.white, Sig("wtpt"));
    bare.SetXYZTag(c.red, Sig("rXYZ"));
    bare.SetXYZTag(c.green, Sig("gXYZ"));
    bare.SetXYZTag(c.blue, Sig("bXYZ"));
    CCIEXYZ red, green, blue, white;
    EXPECT_FALSE(bare.ReadColorants(red, green, blue, white));
}

TEST_F(ColorProfileTest, ColorantOfAnotherTypeKeepsTheCallersValue)
{
    Bytes notXYZ(20, 0);
    Put32(notXYZ, 0, Sig("sf32"));
    CColorProfile p;
    // Only blue is of another type; the other colorants and the white are intact.
    ASSERT_TRUE(p.OpenFromMemory(MatrixProfileBytes({{Sig("bXYZ"), notXYZ}}), "c.icc"));
    CCIEXYZ red, green, white;
    CCIEXYZ blue(1.0, 2.0, 3.0);
    // The read succeeds and uses blue's value as the caller passed it.
    ASSERT_TRUE(p.ReadColorants(red, green, blue, white));
    // The caller's blue went through the same adaptation as the others:
    // D50 to D65, which leaves it close to where it was but not equal.
    EXPECT_NEAR(blue[1], 2.0, 0.2);
    EXPECT_NE(blue[0], 1.0);
}

// ------------------------------------------------ chromatic adaptation tag

// An 'XYZ ' element of the value (scale 0..1), rounded to s15Fixed16.
Bytes XYZElement(const CStdVector& v)
{
    // 8 header bytes and three s15Fixed16 numbers.
    Bytes e(20, 0);
    Put32(e, 0, Sig("XYZ "));
    for (std::size_t i = 0; i < 3; ++i)
        Put32(e, 8 + 4 * i,
              static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v[i] * 65536.0))));
    return e;
}

// An 'sf32' element of nine numbers (a 3x3 matrix row by row), with the
// given type and extra bytes after the numbers.
Bytes ChadElement(const std::array<double, 9>& m, std::uint32_t type = Sig("sf32"),
                  std::size_t extra = 0)
{
    // 8 header bytes and 36 bytes for the nine numbers, 44 in all; extra adds zero bytes after
    // them.
    Bytes e(44 + extra, 0);
    Put32(e, 0, type);
    for (std::size_t i = 0; i < 9; ++i)
        Put32(e, 8 + 4 * i,
              static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(m[i] * 65536.0))));
    return e;
}

// The Bradford adaptation matrix from the white to D50, row by row.
std::array<double, 9> BradfordToD50(const CStdVector& white)
{
    // BradfordAdapt is linear, so adapting the three unit vectors gives the three columns of its
    // matrix.
    CStdVector columns[3] = {CStdVector{1.0, 0.0, 0.0}, CStdVector{0.0, 1.0, 0.0},
                             CStdVector{0.0, 0.0, 1.0}};
    BradfordAdapt(columns[0], columns[1], columns[2], white);
    std::array<double, 9> m{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            m[3 * r + c] = columns[c][r];
    return m;
}

struct ColorantSet
{
    CCIEXYZ red, green, blue, white;
};

ColorantSet ReadAll(const Bytes& bytes)
{
    // EXPECT rather than ASSERT, so the function still returns a value: a failed open or read is
    // recorded, and the comparison runs anyway.
    CColorProfile p;
    EXPECT_TRUE(p.OpenFromMemory(bytes, "c.icc"));
    ColorantSet s;
    EXPECT_TRUE(p.ReadColorants(s.red, s.green, s.blue, s.white));
    return s;
}

void ExpectSameColorants(const ColorantSet& got, const ColorantSet& want, double tolerance,
                         const std::string& name)
{
    const CCIEXYZ* g[4] = {&got.red, &got.green, &got.blue, &got.white};
    const CCIEXYZ* w[4] = {&want.red, &want.green, &want.blue, &want.white};
    // Twelve numbers: X, Y and Z of each colorant and of the white. A tolerance of 0 demands exact
    // equality.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR((*g[k])[i], (*w[k])[i], tolerance) << name << " value " << k << "," << i;
}

// A profile with a 'chad' tag states how its colorants were adapted to the
// PCS white; its media white tag then need not be the real white (version 4
// profiles store D50 there). The colorants and white are taken back through
// the inverse of that matrix, whatever adaptation it is.
TEST_F(ColorProfileTest, ChromaticAdaptationTagTakesColorantsBackToTheMediaWhite)
{
    // The D65 and D50 whites in XYZ on the scale Y = 1.
    const CStdVector d65{0.9505, 1.0, 1.0890};
    const CStdVector d50{0.9642, 1.0, 0.8249};
    // Today's reading of the version-2 profile: the reference.
    const ColorantSet v2 = ReadAll(MatrixProfileBytes());

    // Bradford, with the PCS white as media white: the same colorants.
    const Bytes bradford = MatrixProfileBytes(
        {{Sig("wtpt"), XYZElement(d50)}, {Sig("chad"), ChadElement(BradfordToD50(d65))}});
    // The white tag holds D50 and the chad holds Bradford from D65. Read back through the chad's
    // inverse, the colorants and white land within 0.01 of the version-2 reading, which works from
    // its D65 white tag.
    ExpectSameColorants(ReadAll(bradford), v2, 0.01, "Bradford chad");

    // A plain scaling of X, Y and Z (von Kries in XYZ): the stored colorants
    // are the sRGB ones scaled so, and come back unscaled; a reader that
    // assumed Bradford would not find them.
    const double sx = d50[0] / d65[0];
    const double sz = d50[2] / d65[2];
    // The unadapted sRGB primaries. Each is stored with X times sx and Z times sz: red X becomes
    // 0.4124 * 1.0144 ≈ 0.4183.
    const CStdVector raw[3] = {CStdVector{0.4124, 0.2126, 0.0193},
                               CStdVector{0.3576, 0.7152, 0.1192},
                               CStdVector{0.1805, 0.0722, 0.9505}};
    std::vector<std::pair<std::uint32_t, Bytes>> scaled = {
        {Sig("wtpt"), XYZElement(d50)}, {Sig("chad"), ChadElement({sx, 0, 0, 0, 1, 0, 0, 0, sz})}};
    const char* tags[3] = {"rXYZ", "gXYZ", "bXYZ"};
    for (int c = 0; c < 3; ++c)
        scaled.emplace_back(Sig(tags[c]),
                            XYZElement(CStdVector{raw[c][0] * sx, raw[c][1], raw[c][2] * sz}));
    // Dividing back by sx and sz restores the sRGB numbers on the scale Y = 100. The white comes
    // back as D50 taken through the inverse: 96.42 / 1.0144 ≈ 95.05.
    const ColorantSet vonKries = ReadAll(MatrixProfileBytes(scaled));
    const ColorantSet expected{CCIEXYZ(41.24, 21.26, 1.93), CCIEXYZ(35.76, 71.52, 11.92),
                               CCIEXYZ(18.05, 7.22, 95.05), CCIEXYZ(95.05, 100.0, 108.90)};
    ExpectSameColorants(vonKries, expected, 0.01, "XYZ scaling chad");
    // The matrix follows: full drive is the white, red alone the red.
    CColorProfile p;
    ASSERT_TRUE(p.OpenFromMemory(MatrixProfileBytes(scaled), "k.icc"));
    CStdMatrix m;
    // The matrix is built from the same colorants, so it follows the chad as well.
    ASSERT_TRUE(p.GetRGBToXYZMatrix(m));
    const CStdVector full = m.MultiplyVector(CStdVector{65535.0, 65535.0, 65535.0});
    EXPECT_NEAR(full[0], 95.05, 0.01);
    EXPECT_NEAR(full[1], 100.0, 0.01);
    EXPECT_NEAR(full[2], 108.90, 0.01);
}

// The adaptation to the PCS undoes ReadColorants' own, whichever it was:
// it takes the media white to D50 and the media-relative matrix back to the
// stored colorants.
TEST_F(ColorProfileTest, MediaToPCSMatrixGivesBackTheStoredColorants)
{
    const char* tags[3] = {"rXYZ", "gXYZ", "bXYZ"};
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"version 2, Bradford", MatrixProfileBytes()},
        {"LittleCMS version 4 with 'chad'", LcmsRGBBytes(cmsBuildGamma(nullptr, 2.2))},
    };
    for (const auto& c : cases)
    {
        CColorProfile p;
        ASSERT_TRUE(p.OpenFromMemory(c.bytes, "p.icc")) << c.name;
        CCIEXYZ red, green, blue, white;
        ASSERT_TRUE(p.ReadColorants(red, green, blue, white)) << c.name;
        CStdMatrix toPCS;
        // The matrix from media-relative XYZ to the PCS, which undoes the adaptation ReadColorants
        // applied.
        ASSERT_TRUE(p.GetMediaToPCSMatrix(toPCS)) << c.name;
        // The media white maps to D50 on the scale Y = 100.
        const CStdVector pcsWhite = toPCS.MultiplyVector(white);
        EXPECT_NEAR(pcsWhite[0], 96.42, 0.01) << c.name;
        EXPECT_NEAR(pcsWhite[1], 100.0, 0.01) << c.name;
        EXPECT_NEAR(pcsWhite[2], 82.49, 0.01) << c.name;
        // The colorants as the profile stores them (on the scale Y = 100).
        const CCIEXYZ* media[3] = {&red, &green, &blue};
        for (int k = 0; k < 3; ++k)
        {
            const CStdVector back = toPCS.MultiplyVector(*media[k]);
            Bytes element;
            ASSERT_TRUE(p.GetTagElement(Sig(tags[k]), element));
            for (int i = 0; i < 3; ++i)
            {
                // Stored numbers are signed s15Fixed16; the cast keeps negative components
                // negative before scaling to Y = 100.
                const std::int32_t v = static_cast<std::int32_t>(Get32(element, 8 + 4 * i));
                EXPECT_NEAR(back[i], v / 65536.0 * 100.0, 0.01) << c.name << " " << k << "," << i;
            }
        }
    }
}

// A 'chad' tag that cannot be used is passed by: the colorants are read as
// from a profile without one (Bradford from the media white tag).
TEST_F(ColorProfileTest, UnusableChromaticAdaptationTagIsPassedBy)
{
    const ColorantSet v2 = ReadAll(MatrixProfileBytes());
    // With an identity chad the colorants do not move at all.
    const std::array<double, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Would halve X: noticeably different when used.
    const std::array<double, 9> halfX = {0.5, 0, 0, 0, 1, 0, 0, 0, 1};
    // 40 bytes hold the header and eight numbers, 48 hold one number too many, and 8 hold the
    // header alone. The singular and all-zero matrices cannot be inverted. A chad that negates Y
    // would take the D50 white back to a negative Y.
    const struct
    {
        const char* name;
        Bytes chad;
    } cases[] = {
        {"one number short", Truncated(ChadElement(halfX), 40)},
        {"a number too many", ChadElement(halfX, Sig("sf32"), 4)},
        {"type is not sf32", ChadElement(halfX, Sig("XYZ "))},
        {"header only", Truncated(ChadElement(halfX), 8)},
        {"singular", ChadElement({1, 0, 0, 0, 1, 0, 0, 0, 0})},
        {"all zero", ChadElement({0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"white without light", ChadElement({1, 0, 0, 0, -1, 0, 0, 0, 1})},
    };
    for (const auto& c : cases)
    {
        const ColorantSet got = ReadAll(MatrixProfileBytes({{Sig("chad"), c.chad}}));
        // Tolerance 0: a refused chad must give exactly the numbers of a profile without one.
        ExpectSameColorants(got, v2, 0.0, c.name);
    }
    // The identity is a usable tag: the colorants stay as stored (D50), the
    // white is the PCS white.
    const ColorantSet same = ReadAll(MatrixProfileBytes({{Sig("chad"), ChadElement(identity)}}));
    // With a usable chad the white comes from the PCS white through the chad's inverse, not from
    // the D65 white tag that MatrixProfileBytes keeps; with the identity it is D50 itself.
    EXPECT_NEAR(same.white[0], 96.42, 0.01);
    EXPECT_NEAR(same.white[2], 82.49, 0.01);
    const Colorants stored = TestColorants();
    // The colorants stay as stored: the D50-adapted values times 100.
    EXPECT_NEAR(same.red[0], stored.red[0] * 100.0, 0.01);
    EXPECT_NEAR(same.blue[2], stored.blue[2] * 100.0, 0.01);
}

// LittleCMS writes version-4 profiles: media white D50 and a 'chad' tag.
// Its sRGB and ours give the same matrix to XYZ, whose white is D65.
TEST_F(ColorProfileTest, LittleCMSAndOwnSRGBGiveTheSameMatrix)
{
    CColorProfile lcms;
    ASSERT_TRUE(lcms.OpenFromMemory(LcmsSRGBBytes(), "lcms-srgb.icc"));
    Bytes chad;
    ASSERT_TRUE(lcms.GetTagElement(Sig("chad"), chad)); // what this test is about
    CColorProfile ours;
    ASSERT_TRUE(ours.OpenFromMemory(BuildSRGBProfileBytes(), "srgb.icc"));

    CStdMatrix a;
    CStdMatrix b;
    ASSERT_TRUE(lcms.GetRGBToXYZMatrix(a));
    ASSERT_TRUE(ours.GetRGBToXYZMatrix(b));
    const std::vector<double>& da = a.GetData();
    const std::vector<double>& db = b.GetData();
    ASSERT_EQ(da.size(), 9u);
    ASSERT_EQ(db.size(), 9u);
    // Each element may differ by 0.1% of our matrix's element.
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(da[i], db[i], 1e-3 * std::abs(db[i])) << "element " << i;

    for (const CStdMatrix* m : {&a, &b})
    {
        const CStdVector white = m->MultiplyVector(CStdVector{65535.0, 65535.0, 65535.0});
        // Full drive of either matrix gives D65, within 0.1.
        EXPECT_NEAR(white[0], 95.04, 0.1);
        EXPECT_NEAR(white[1], 100.0, 0.1);
        EXPECT_NEAR(white[2], 108.88, 0.1);
    }
}

TEST_F(ColorProfileTest, BradfordAdaptationTakesTheWhiteToD50)
{
    CStdVector white{0.9505, 1.0, 1.0890};
    // A copy of the white adapts to D50; the white argument itself is left unchanged, and a zero
    // colorant stays zero.
    CStdVector a = white;
    CStdVector b{0.2, 0.3, 0.4};
    CStdVector c{0.0, 0.0, 0.0};
    BradfordAdapt(a, b, c, white);
    EXPECT_NEAR(a[0], 0.9642, 1e-9);
    EXPECT_NEAR(a[1], 1.0, 1e-9);
    EXPECT_NEAR(a[2], 0.8249, 1e-9);
    EXPECT_EQ(c, (CStdVector{0.0, 0.0, 0.0}));
    EXPECT_EQ(white, (CStdVector{0.9505, 1.0, 1.0890}));

    // From D50 itself nothing moves.
    CStdVector d50{0.9642, 1.0, 0.8249};
    CStdVector x{0.3, 0.5, 0.7};
    CStdVector y = x;
    CStdVector z = x;
    // With D50 as the white the adaptation is the identity, to within 1e-12.
    BradfordAdapt(x, y, z, d50);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(x[i], CStdVector({0.3, 0.5, 0.7})[i], 1e-12);

    CCIEXYZ xyz;
    // s15Fixed16 to the scale Y = 100: 65536 is 1.0 and gives 100, 0x8000 is 0.5 and gives 50, and
    // -65536 gives -100.
    const std::int32_t numbers[3] = {65536, 0x8000, -65536};
    XYZNumberToCIEXYZ(xyz, numbers);
    EXPECT_EQ(xyz, CCIEXYZ(100.0, 50.0, -100.0));
}

// ====================================================================== colour-space record

TEST_F(ColorProfileTest, LogColorSpaceRecord)
{
    CColorProfile p;
    ASSERT_TRUE(p.CreateInMemory());
    WriteMatrixProfile(p, "Monitor", 2.2);

    LogColorSpace lcs;
    // With true the gammas are 1.0 (0x10000 in 16.16) whatever the curves hold; with false, below,
    // they are the profile's own gammas.
    ASSERT_TRUE(p.GetLogColorSpace(lcs, true));
    EXPECT_EQ(lcs.lcsSignature, 0x50534F43u); // 'PSOC'
    // The record's version is 0x400 and its size 328, with colour-space type 0. Intent 4 is what a
    // header intent of 0 gives (see LogColorSpaceIntentAndFittedGamma).
    EXPECT_EQ(lcs.lcsVersion, 0x400u);
    EXPECT_EQ(lcs.lcsSize, 328u);
    EXPECT_EQ(lcs.lcsCSType, 0);
    EXPECT_EQ(lcs.lcsIntent, 4);
    EXPECT_EQ(lcs.lcsGammaRed, 0x10000u);
    EXPECT_EQ(lcs.lcsGammaGreen, 0x10000u);
    EXPECT_EQ(lcs.lcsGammaBlue, 0x10000u);
    EXPECT_EQ(lcs.lcsFilename[0], '\0');
    // Endpoints: the stored (D50-adapted) colorants over the white's Y, in
    // 2.30 fixed point.
    const Colorants c = TestColorants();
    // In 2.30 fixed point, 1073741824 = 2^30 stands for 1.0.
    EXPECT_NEAR(lcs.lcsEndpoints.ciexyzRed.ciexyzX / 1073741824.0, c.red[0], 1e-4);
    EXPECT_NEAR(lcs.lcsEndpoints.ciexyzGreen.ciexyzY / 1073741824.0, c.green[1], 1e-4);
    EXPECT_NEAR(lcs.lcsEndpoints.ciexyzBlue.ciexyzZ / 1073741824.0, c.blue[2], 1e-4);

    LogColorSpace gammas;
    ASSERT_TRUE(p.GetLogColorSpace(gammas, false));
    EXPECT_EQ(gammas.lcsGammaRed, 144128u); // 563 / 256 in 16.16
    // The endpoints do not depend on the gamma flag.
    EXPECT_EQ(gammas.lcsEndpoints.ciexyzRed.ciexyzX, lcs.lcsEndpoints.ciexyzRed.ciexyzX);

    // The comparison is exact on gammas and endpoints: one unit off in any field makes a different
    // space.
    EXPECT_TRUE(p.IsSameLogColorSpace(gammas));
    LogColorSpace other = gammas;
    other.lcsGammaBlue += 1;
    EXPECT_FALSE(p.IsSameLogColorSpace(other));
    other = gammas;
    other.lcsEndpoints.ciexyzGreen.ciexyzZ += 1;
    EXPECT_FALSE(p.IsSameLogColorSpace(other));
    EXPECT_FALSE(p.IsSameLogColorSpace(lcs)); // linear gammas differ

    CColorProfile closed;
    // A closed profile gives no record and matches nothing.
    EXPECT_FALSE(closed.GetLogColorSpace(lcs, true));
    EXPECT_FALSE(closed.IsSameLogColorSpace(gammas));
}

TEST_F(ColorProfileTest, LogColorSpaceIntentAndFittedGamma)
{
    // Header intents 0 to 3 map to 4, 2, 1 and 8; a header intent of 4, or any other value, gives
    // 4, as 0 does.
    const std::pair<std::uint32_t, std::int32_t> intents[] = {{0, 4}, {1, 2}, {2, 1},
                                                              {3, 8}, {4, 4}, {0xFFFFFFFF, 4}};
    for (const auto& [headerIntent, expected] : intents)
    {
        Bytes bytes = BuildSRGBProfileBytes();
        // The rendering intent sits at byte 64 of the header; patching it leaves the rest of the
        // sRGB profile intact.
        Put32(bytes, 64, headerIntent);
        CColorProfile p;
        ASSERT_TRUE(p.OpenFromMemory(bytes, "srgb"));
        LogColorSpace lcs;
        ASSERT_TRUE(p.GetLogColorSpace(lcs, false)) << headerIntent;
        EXPECT_EQ(lcs.lcsIntent, expected) << headerIntent;
        // The sampled sRGB curve is fitted best by a power of about 2.2.
        EXPECT_NEAR(lcs.lcsGammaGreen / 65536.0, 2.2, 1e-4);
    }
}

// ====================================================================== opening

TEST_F(ColorProfileTest, MalformedProfilesAreRefused)
{
    const Bytes good = MatrixProfileBytes();
    ASSERT_GE(good.size(), 200u);
    // Each mutated case copies the good bytes and changes one field.
    const auto mutated = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // The size field must cover the header and the tag count, so 131 is refused, and must not pass
    // the data. The tag count must fit its table inside the data. Each tag's offset and size must
    // stay inside the profile and past the header, with a sum that does not wrap: 0xFFFFFFF0 +
    // 0x20 is 0x10 in 32 bits.
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", Bytes{}},
        {"header only", Bytes(good.begin(), good.begin() + 128)},
        {"truncated in the tag data", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"size field below the table", mutated([](Bytes& b) { Put32(b, 0, 131); })},
        {"size field beyond the data", mutated([](Bytes& b) { Put32(b, 0, Get32(b, 0) + 4); })},
        {"no acsp signature", mutated([](Bytes& b) { Put32(b, 36, Sig("abcd")); })},
        {"tag count huge", mutated([](Bytes& b) { Put32(b, 128, 0xFFFFFFFF); })},
        {"tag count beyond the data",
         mutated([](Bytes& b) { Put32(b, 128, (Get32(b, 0) - 132) / 12 + 1); })},
        {"tag offset at the end", mutated([](Bytes& b) { Put32(b, 132 + 4, Get32(b, 0)); })},
        {"tag size one too many",
         mutated([](Bytes& b) { Put32(b, 132 + 8, Get32(b, 0) - Get32(b, 132 + 4) + 1); })},
        {"tag offset and size wrap around", mutated([](Bytes& b) {
             Put32(b, 132 + 4, 0xFFFFFFF0);
             Put32(b, 132 + 8, 0x20);
         })},
        {"tag inside the header", mutated([](Bytes& b) { Put32(b, 132 + 4, 16); })},
    };
    for (const auto& c : cases)
    {
        CColorProfile p;
        // A refused open leaves no profile open and no name, and the same bytes read from a file
        // are refused too.
        EXPECT_FALSE(p.OpenFromMemory(c.bytes, "bad.icc")) << c.name;
        EXPECT_FALSE(p.IsOpen()) << c.name;
        EXPECT_EQ(p.GetName(), "") << c.name;
        // The file is overwritten for each case.
        WriteBytes(m_dir.File("bad.icc"), c.bytes);
        EXPECT_FALSE(p.Open(m_dir.File("bad.icc"))) << c.name;
    }
}

TEST_F(ColorProfileTest, BytesBeyondTheSizeFieldAreNotPartOfTheProfile)
{
    const Bytes good = BuildSRGBProfileBytes();
    Bytes padded = good;
    // 64 bytes of 0xEE after the profile; the size field still gives the original length.
    padded.insert(padded.end(), 64, 0xEE);
    CColorProfile p;
    ASSERT_TRUE(p.OpenFromMemory(padded, "padded"));
    Bytes back;
    ASSERT_TRUE(p.GetProfileBytes(back));
    // Only the bytes the size field covers are kept.
    EXPECT_EQ(back, good);
}

TEST_F(ColorProfileTest, EngineSwitchDecidesWhichProfilesOpen)
{
    Bytes printer = MatrixProfileBytes();
    // The device class at byte 12 becomes 'prtr'.
    Put32(printer, 12, Sig("prtr"));
    Bytes cmyk = MatrixProfileBytes();
    // The data colour space at byte 16 becomes 'CMYK'.
    Put32(cmyk, 16, Sig("CMYK"));
    // A profile with no green TRC.
    Bytes noCurves = MatrixProfileBytes({{Sig("gTRC"), Bytes{}}});
    const struct
    {
        const char* name;
        Bytes bytes;
        // Whether the program's own engine (UseOsCmm 0) opens the profile; with 1, every case
        // opens.
        bool opensWithOwnPath;
    } cases[] = {
        {"Lab profile", LcmsLabBytes(), false},
        {"printer-class RGB profile", printer, false},
        {"CMYK data", cmyk, false},
        {"without a curve", noCurves, false},
        {"scanner-class matrix profile",
         [] {
             Bytes b = MatrixProfileBytes();
             Put32(b, 12, Sig("scnr"));
             return b;
         }(),
         true},
        {"colour-space-class matrix profile",
         [] {
             Bytes b = MatrixProfileBytes();
             Put32(b, 12, Sig("spac"));
             return b;
         }(),
         true},
        {"LittleCMS sRGB", LcmsSRGBBytes(), true},
    };
    for (const auto& c : cases)
    {
        WriteBytes(m_dir.File("p.icc"), c.bytes);
        // Engine 1 first, then 0; TearDown restores the switch.
        for (const int engine : {1, 0})
        {
            UseOsCmm = engine;
            const bool expected = engine == 1 || c.opensWithOwnPath;
            CColorProfile fromFile;
            EXPECT_EQ(fromFile.Open(m_dir.File("p.icc")), expected)
                << c.name << " engine " << engine;
            EXPECT_EQ(fromFile.IsOpen(), expected) << c.name;
            // On success the name is the path given; on failure it is empty.
            EXPECT_EQ(fromFile.GetName(), expected ? m_dir.File("p.icc") : "") << c.name;
            CColorProfile fromMemory;
            EXPECT_EQ(fromMemory.OpenFromMemory(c.bytes, "mem"), expected) << c.name;
            // Device profiles open whatever the engine: only LittleCMS
            // converts to them.
            CColorProfile device;
            // OpenDeviceProfile ignores the switch and opens every case; only the missing file
            // below fails.
            EXPECT_TRUE(device.OpenDeviceProfile(m_dir.File("p.icc"))) << c.name;
            EXPECT_TRUE(device.IsOpen()) << c.name;
        }
    }
    CColorProfile missing;
    EXPECT_FALSE(missing.OpenDeviceProfile(m_dir.File("missing.icc")));
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(ColorProfileTest, OpenOfAMissingFileFailsAndCloses)
{
    CColorProfile p;
    ASSERT_TRUE(p.OpenFromMemory(BuildSRGBProfileBytes(), "srgb"));
    // A failed Open closes the profile that was open before it.
    EXPECT_FALSE(p.Open(m_dir.File("missing.icc")));
    EXPECT_FALSE(p.IsOpen());
    EXPECT_EQ(p.GetName(), "");
    std::uint32_t value = 0;
    EXPECT_FALSE(p.GetDataColorSpace(value));
    EXPECT_FALSE(p.GetDeviceClass(value));
    Bytes bytes;
    EXPECT_FALSE(p.GetProfileBytes(bytes));
    EXPECT_TRUE(p.OpenLcmsProfile() == nullptr);
    std::string text;
    // With no profile and no name, the description is empty and reported as failed.
    EXPECT_FALSE(p.GetDescription(text));
    EXPECT_EQ(text, "");
}

TEST_F(ColorProfileTest, BareNamesResolveInTheColorDirectory)
{
    std::string folder;
    ASSERT_TRUE(GetColorDirectory(folder));
    EXPECT_EQ(folder, ColorDir());
    // Written straight into the colour directory, then opened by its bare name.
    WriteBytes(folder + "Bare.icc", LcmsSRGBBytes());

    CColorProfile p;
    ASSERT_TRUE(p.Open("Bare.icc"));
    // The name stays the bare name, not the resolved path.
    EXPECT_EQ(p.GetName(), "Bare.icc");
    std::string text;
    EXPECT_TRUE(GetProfileDescriptionFromFile(text, "Bare.icc"));
    EXPECT_EQ(text, "sRGB built-in");

    // The sRGB profile is always there by its bare name.
    ASSERT_TRUE(p.Open(GetSRGBProfileFileName()));
    EXPECT_TRUE(p.GetDescription(text));
    EXPECT_EQ(text, GetSRGBProfileDescription());

    // A relative path with a folder is not a bare name.
    EXPECT_FALSE(p.Open("icc/Bare.icc"));

    // CreateNew with a bare name also lands in the colour directory.
    ASSERT_TRUE(p.CreateNew("Created.icc"));
    EXPECT_TRUE(std::filesystem::exists(folder + "Created.icc"));
}

TEST_F(ColorProfileTest, ProfileEmbeddedInAnImageFileOpensUnderTheImagesName)
{
    CImageEx image;
    ASSERT_TRUE(image.Create(8, 8));
    const Bytes profile = LcmsSRGBBytes();
    const std::string withProfile = m_dir.File("photo.JPG");
    const std::string withoutProfile = m_dir.File("plain.tif");
    // A JPEG carrying LittleCMS's sRGB profile, and a TIFF carrying none.
    ASSERT_TRUE(SaveImageFile(profile, kImageFileJpeg, image, withProfile, 72.0f, 72.0f, 4));
    ASSERT_TRUE(SaveImageFile({}, kImageFileTiff8, image, withoutProfile, 72.0f, 72.0f, 0));

    CColorProfile p;
    // Opening the image opens its embedded profile. The name is the image's path, and the bytes
    // are the embedded ones, unchanged.
    ASSERT_TRUE(p.Open(withProfile));
    EXPECT_EQ(p.GetName(), withProfile);
    Bytes bytes;
    ASSERT_TRUE(p.GetProfileBytes(bytes));
    EXPECT_EQ(bytes, profile);
    std::string text;
    EXPECT_TRUE(p.GetDescription(text));
    EXPECT_EQ(text, "sRGB built-in");

    // An image without a profile fails to open and leaves nothing open.
    EXPECT_FALSE(p.Open(withoutProfile));
    EXPECT_FALSE(p.IsOpen());

    // An embedded profile obeys the engine switch too.
    const std::string withLab = m_dir.File("lab.jpeg");
    ASSERT_TRUE(SaveImageFile(LcmsLabBytes(), kImageFileJpeg, image, withLab, 72.0f, 72.0f, 4));
    // A Lab profile inside a JPEG is refused by the program's own engine and opened with the
    // switch at 1.
    UseOsCmm = 0;
    EXPECT_FALSE(p.Open(withLab));
    UseOsCmm = 1;
    EXPECT_TRUE(p.Open(withLab));
}

// ====================================================================== copies and files

TEST_F(ColorProfileTest, CopiesOwnTheSourcesBytes)
{
    CColorProfile source;
    ASSERT_TRUE(source.OpenFromMemory(BuildSRGBProfileBytes(), "/a/srgb.icm"));
    // The copy takes the source's name and bytes.
    CColorProfile copy(source);
    EXPECT_EQ(copy.GetName(), "/a/srgb.icm");
    Bytes a, b;
    ASSERT_TRUE(source.GetProfileBytes(a));
    ASSERT_TRUE(copy.GetProfileBytes(b));
    EXPECT_EQ(a, b);

    // Closing the source leaves the copy readable, since the copy holds its own bytes.
    source.Close();
    std::string text;
    EXPECT_TRUE(copy.GetDescription(text)); // independent of the source
    copy = copy;                            // self-assignment changes nothing
    EXPECT_TRUE(copy.IsOpen());
    // Assigning a closed profile closes the target and clears its name.
    copy = source; // a closed source leaves the target closed
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(copy.GetName(), "");

    // A writable source gives a read-only copy of its serialisation.
    CColorProfile writable;
    ASSERT_TRUE(writable.CreateInMemory("made"));
    WriteMatrixProfile(writable);
    // A writable source is copied as its serialised bytes: the copy is open and named, but
    // read-only.
    copy = writable;
    EXPECT_TRUE(copy.IsOpen());
    EXPECT_FALSE(copy.IsWritable());
    EXPECT_EQ(copy.GetName(), "made");
    EXPECT_TRUE(copy.GetDescription(text));
    EXPECT_EQ(text, "Test Monitor");

    // Moving leaves the source closed.
    CColorProfile moved(std::move(copy));
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(moved.GetName(), "made");
}

TEST_F(ColorProfileTest, CreatedProfileFileIsWrittenWhenCreatedSavedAndClosed)
{
    const std::string path = m_dir.File("ModelX_6500K_22.icm");
    {
        CColorProfile p;
        // CreateNew writes a 132-byte file at once: the header and a tag count of 0.
        ASSERT_TRUE(p.CreateNew(path));
        EXPECT_EQ(p.GetName(), path);
        EXPECT_TRUE(p.IsWritable());
        // Created at once, as an empty profile.
        EXPECT_EQ(std::filesystem::file_size(path), 132u);
        WriteMatrixProfile(p, "ModelX 6500K 2.2 Profile");
        // Tag writers change only the profile in memory; the file is rewritten by Save, by Close
        // or when the object is destroyed.
        EXPECT_EQ(std::filesystem::file_size(path), 132u);
    } // the destructor completes the file

    CColorProfile back;
    ASSERT_TRUE(back.Open(path));
    std::string text;
    EXPECT_TRUE(back.GetDescription(text));
    EXPECT_EQ(text, "ModelX 6500K 2.2 Profile");
    EXPECT_TRUE(back.IsRGBMatrixProfile());

    CColorProfile p;
    // CreateNew on an existing path starts the file over at 132 bytes.
    ASSERT_TRUE(p.CreateNew(path)); // replaces the file
    EXPECT_EQ(std::filesystem::file_size(path), 132u);
    ASSERT_TRUE(p.SetCopyrightTag("x"));
    ASSERT_TRUE(p.Save());
    const auto saved = std::filesystem::file_size(path);
    EXPECT_GT(saved, 132u);
    p = back; // reassignment closes (and completes) the created profile first
    // The size saved before the assignment is the size the file keeps.
    EXPECT_EQ(std::filesystem::file_size(path), saved);
    EXPECT_FALSE(p.IsWritable());

    CColorProfile nowhere;
    // A path inside a folder that does not exist is refused and leaves nothing open.
    EXPECT_FALSE(nowhere.CreateNew(m_dir.File("no/such/folder/x.icc")));
    EXPECT_FALSE(nowhere.IsOpen());
    CColorProfile memory;
    ASSERT_TRUE(memory.CreateInMemory());
    // An in-memory profile has no file to save to; closing it still succeeds.
    EXPECT_FALSE(memory.Save());
    EXPECT_TRUE(memory.Close());
}

TEST_F(ColorProfileTest, LittleCMSHandlesServeTwoThreads)
{
    CColorProfile p;
    // One profile shared by two threads that each ask it for LittleCMS handles.
    ASSERT_TRUE(p.OpenFromMemory(BuildSRGBProfileBytes(), "srgb"));
    bool ok[2] = {false, false};
    const auto work = [&](int index) {
        bool good = true;
        for (int i = 0; i < 20 && good; ++i)
        {
            // Each call returns a handle the thread owns through LcmsProfilePtr. Each thread runs
            // twenty rounds, building and deleting a transform to LittleCMS's sRGB.
            LcmsProfilePtr in = p.OpenLcmsProfile();
            LcmsProfilePtr out(cmsCreate_sRGBProfile());
            cmsHTRANSFORM t = cmsCreateTransform(in.get(), TYPE_RGB_16, out.get(), TYPE_RGB_16,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
            good = t != nullptr;
            if (t)
                cmsDeleteTransform(t);
        }
        // Each thread writes only its own element, and the results are read only after both joins.
        ok[index] = good;
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
}

// ====================================================================== monitor profile

TEST_F(ColorProfileTest, FreshSetupGetsSRGBAndAMonitorProfile)
{
    // The redirected colour directory does not exist yet, and no monitor profile is loaded.
    EXPECT_FALSE(std::filesystem::exists(ColorDir()));
    EXPECT_EQ(GetMonitorProfile(), nullptr);
    // With no display association, InitMonitorProfile installs the sRGB profile file and loads it
    // under its bare file name.
    ASSERT_TRUE(InitMonitorProfile());
    ASSERT_NE(GetMonitorProfile(), nullptr);
    EXPECT_EQ(GetMonitorProfile()->GetName(), "sRGB Color Space Profile.icm");
    EXPECT_TRUE(std::filesystem::exists(ColorDir() + "sRGB Color Space Profile.icm"));

    // With the program's own engine too: our sRGB is a matrix profile.
    UseOsCmm = 0;
    // The program's own engine loads the same sRGB profile, since it is a matrix/TRC profile; its
    // description is the one BuildSRGBProfileBytes writes.
    ASSERT_TRUE(InitMonitorProfile());
    std::string text;
    EXPECT_TRUE(GetMonitorProfile()->GetDescription(text));
    EXPECT_EQ(text, "sRGB IEC61966-2.1");

    // A file of the sRGB name that is already there is left alone.
    WriteBytes(ColorDir() + "sRGB Color Space Profile.icm", LcmsSRGBBytes());
    // A file already at the sRGB name is kept rather than overwritten, so the monitor profile now
    // reads LittleCMS's description.
    ASSERT_TRUE(EnsureSRGBProfileInstalled());
    ASSERT_TRUE(InitMonitorProfile());
    EXPECT_TRUE(GetMonitorProfile()->GetDescription(text));
    EXPECT_EQ(text, "sRGB built-in");
}

// Where the colour directory cannot hold the sRGB profile (a read-only or
// full disk refuses its file), the display without a profile of its own
// still gets the sRGB profile, made in memory, with either engine; so does
// the sRGB stand-in for a display profile that cannot be used.
TEST_F(ColorProfileTest, TheSRGBProfileStandsInWhereTheColourDirectoryCannotHoldIt)
{
    // While readOnly lives, the platform's Create call fails with EROFS, so no file can be made in
    // the colour directory.
    const testsupport::ScopedReplaceFailure readOnly(platform::ReplaceCall::Create, EROFS);
    for (const int engine : {1, 0})
    {
        SCOPED_TRACE(engine);
        UseOsCmm = engine;
        ASSERT_TRUE(InitMonitorProfile());
        ASSERT_NE(GetMonitorProfile(), nullptr);
        EXPECT_EQ(GetMonitorProfile()->GetName(), "sRGB Color Space Profile.icm");
        std::string text;
        EXPECT_TRUE(GetMonitorProfile()->GetDescription(text));
        EXPECT_EQ(text, "sRGB IEC61966-2.1");
        // After freeing, the profile is set again by the sRGB name; SetMonitorProfile also gets
        // the in-memory sRGB profile while the file is missing.
        FreeMonitorProfile();
        ASSERT_TRUE(SetMonitorProfile(GetSRGBProfileFileName()));
        EXPECT_TRUE(GetMonitorProfile()->GetDescription(text));
        EXPECT_EQ(text, "sRGB IEC61966-2.1");
    }
    // Neither engine left a file behind.
    EXPECT_FALSE(std::filesystem::exists(ColorDir() + "sRGB Color Space Profile.icm"));
}

TEST_F(ColorProfileTest, MonitorProfileComesFromTheDisplaysAssociation)
{
    std::string folder;
    ASSERT_TRUE(GetColorDirectory(folder));
    // Matrix profiles under three names, two of them differing only in the case of the extension,
    // and a Lab profile.
    WriteBytes(folder + "Monitor.icc", MatrixProfileBytes());
    WriteBytes(folder + "Model.gmmp", MatrixProfileBytes());
    WriteBytes(folder + "Model.GMMP", MatrixProfileBytes());
    WriteBytes(folder + "Lab.icc", LcmsLabBytes());

    // Monitor.icc loads with the own engine. Model.gmmp does not load, but Model.GMMP does. A
    // missing file fails. Lab.icc loads only with engine 1.
    const struct
    {
        const char* associated;
        int engine;
        bool loads;
    } cases[] = {
        {"Monitor.icc", 0, true},  {"Model.gmmp", 1, false}, {"Model.GMMP", 1, true},
        {"Missing.icc", 1, false}, {"Lab.icc", 1, true},     {"Lab.icc", 0, false},
    };
    for (const auto& c : cases)
    {
        // The empty display name is the display InitMonitorProfile uses when called without an
        // argument.
        ASSERT_TRUE(platform::AssociateDisplayProfile("", c.associated));
        UseOsCmm = c.engine;
        EXPECT_EQ(InitMonitorProfile(), c.loads) << c.associated << " engine " << c.engine;
        if (c.loads)
        {
            ASSERT_NE(GetMonitorProfile(), nullptr);
            EXPECT_EQ(GetMonitorProfile()->GetName(), c.associated);
        }
        else
        {
            // A failed load leaves no monitor profile.
            EXPECT_EQ(GetMonitorProfile(), nullptr) << c.associated;
        }
        // The association is removed so the next case starts with none.
        ASSERT_TRUE(platform::DisassociateDisplayProfile("", c.associated));
    }

    // Another display's association is its own.
    ASSERT_TRUE(platform::AssociateDisplayProfile("MONITOR\\ABC1234\\card0-DP-1", "Monitor.icc"));
    // An association made for a named display leaves the default display on sRGB; only
    // InitMonitorProfile for that display picks it up.
    ASSERT_TRUE(InitMonitorProfile());
    EXPECT_EQ(GetMonitorProfile()->GetName(), "sRGB Color Space Profile.icm");
    ASSERT_TRUE(InitMonitorProfile("MONITOR\\ABC1234\\card0-DP-1"));
    EXPECT_EQ(GetMonitorProfile()->GetName(), "Monitor.icc");

    FreeMonitorProfile();
    EXPECT_FALSE(LoadMonitorProfile()); // needs the object InitMonitorProfile makes
}

TEST_F(ColorProfileTest, MonitorProfileFromTheGuiHook)
{
    // A static, so the lambda below can reach the path without capturing anything. It outlives the
    // test, and TearDown clears the hook.
    static std::string s_path;
    s_path = m_dir.File("from-x11.icc");
    WriteBytes(s_path, LcmsSRGBBytes());
    platform::SetDisplayProfileHook([](const std::string&) { return s_path; });
    ASSERT_TRUE(InitMonitorProfile());
    // The path the hook returns becomes the monitor profile's name.
    EXPECT_EQ(GetMonitorProfile()->GetName(), s_path);
}

TEST_F(ColorProfileTest, SetMonitorProfileReplacesOrRefuses)
{
    ASSERT_TRUE(InitMonitorProfile());
    CColorProfile* before = GetMonitorProfile();
    ASSERT_NE(before, nullptr);

    WriteBytes(m_dir.File("model.camp"), MatrixProfileBytes());
    // A .camp file is refused, and the current monitor profile stays the same object with the same
    // name.
    EXPECT_FALSE(SetMonitorProfile(m_dir.File("model.camp")));
    EXPECT_EQ(GetMonitorProfile(), before);
    EXPECT_EQ(before->GetName(), "sRGB Color Space Profile.icm");

    WriteBytes(m_dir.File("new.icc"), MatrixProfileBytes());
    // A usable file replaces the monitor profile.
    EXPECT_TRUE(SetMonitorProfile(m_dir.File("new.icc")));
    ASSERT_NE(GetMonitorProfile(), nullptr);
    EXPECT_EQ(GetMonitorProfile()->GetName(), m_dir.File("new.icc"));

    // A missing file is refused, and this time the monitor profile is gone.
    EXPECT_FALSE(SetMonitorProfile(m_dir.File("missing.icc")));
    EXPECT_EQ(GetMonitorProfile(), nullptr);
}

// ====================================================================== installed profiles

TEST_F(ColorProfileTest, EmptyColorDirectoryStillListsSRGB)
{
    std::vector<std::pair<std::string, std::string>> list{{"stale", "entry"}};
    // The list is cleared first; even with no files, the sRGB profile is listed under its bare
    // name.
    EnumInstalledProfiles(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, "sRGB Color Space Profile.icm");
    EXPECT_EQ(list[0].second, "sRGB IEC61966-2.1");
    // Lookup by description gives the file name.
    EXPECT_EQ(FindProfileByDescription("sRGB IEC61966-2.1"), "sRGB Color Space Profile.icm");
}

TEST_F(ColorProfileTest, InstalledProfilesAreTheRGBProfilesWithADescription)
{
    std::string folder;
    ASSERT_TRUE(GetColorDirectory(folder));
    // A printer-class copy of the matrix profile.
    Bytes printer = MatrixProfileBytes();
    Put32(printer, 12, Sig("prtr"));
    WriteBytes(folder + "a-lcms.icc", LcmsSRGBBytes());
    WriteBytes(folder + "b-lab.icc", LcmsLabBytes());
    testsupport::WriteTextFile(folder + "c-junk.icc", "junk");
    WriteBytes(folder + "d-nodesc.icc", MatrixProfileBytes({{Sig("desc"), Bytes{}}}));
    WriteBytes(folder + "e-printer.icc", printer);
    WriteBytes(folder + ".hidden.icc", LcmsSRGBBytes());
    // Left out of the list: the Lab profile, the junk file, the profile without a description, the
    // hidden file and the folder named like a profile.
    std::filesystem::create_directory(folder + "f-folder.icc");

    std::vector<std::pair<std::string, std::string>> list;
    EnumInstalledProfiles(list);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a-lcms.icc", "sRGB built-in"},
        {"e-printer.icc", "Test Monitor"},
        {"sRGB Color Space Profile.icm", "sRGB IEC61966-2.1"},
    };
    // With engine 1 the printer-class RGB profile is listed.
    EXPECT_EQ(list, expected);
    EXPECT_EQ(FindProfileByDescription("sRGB built-in"), "a-lcms.icc");
    // Descriptions must match exactly, case included.
    EXPECT_EQ(FindProfileByDescription("srgb built-in"), "");

    // The program's own engine takes only matrix profiles of its classes.
    UseOsCmm = 0;
    // Engine 0 also drops the printer-class profile.
    EnumInstalledProfiles(list);
    const std::vector<std::pair<std::string, std::string>> matrixOnly = {
        {"a-lcms.icc", "sRGB built-in"},
        {"sRGB Color Space Profile.icm", "sRGB IEC61966-2.1"},
    };
    EXPECT_EQ(list, matrixOnly);
}

} // namespace
