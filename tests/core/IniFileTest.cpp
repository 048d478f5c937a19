/*
 * Tests CIniFile against real files in a fresh temporary folder: reading with defaults, how
 * integers, doubles and comma lists are parsed, the exact text that writes produce, the dirty
 * flag, deletion, failed writes and two objects sharing one file. Most tests either seed
 * settings.ini with Store and open a CIniFile on it, or write through one object and then check
 * the raw text or read it back through a second object. The last test repeats the number checks
 * under a locale whose decimal separator is a comma.
 */
#include "core/IniFile.h"

#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <locale>
#include <string>
#include <vector>

using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

namespace {

// Each test gets its own TempDir, so settings.ini is absent until a test stores or writes it.
class IniFileTest : public testing::Test
{
protected:
    // Built from m_dir on every call, so it gives the same path throughout one test.
    std::string Path() const { return m_dir.File("settings.ini"); }
    // Writes the file as a user or an older version left it.
    void Store(const std::string& text) const { WriteTextFile(Path(), text); }

    TempDir m_dir;
};

TEST_F(IniFileTest, GetStringGivesTheDefaultForMissingOrEmptyValues)
{
    // Holds a plain value, an empty one and one of only spaces.
    Store("[Folders]\nImage=/home/u/Pictures\nEmpty=\nBlank=   \n");
    const CIniFile ini(Path());
    EXPECT_EQ(ini.GetString("Folders", "Image", "x"), "/home/u/Pictures");
    // Section and key names match without regard to case.
    EXPECT_EQ(ini.GetString("folders", "IMAGE", "x"), "/home/u/Pictures");
    EXPECT_EQ(ini.GetString("Folders", "Empty", "x"), "x");
    // A value of only spaces counts as missing, just as an empty one does.
    EXPECT_EQ(ini.GetString("Folders", "Blank", "x"), "x");
    EXPECT_EQ(ini.GetString("Folders", "Missing", "x"), "x");
    EXPECT_EQ(ini.GetString("Missing", "Image", "x"), "x");
    // A file that does not exist gives the default rather than an error.
    EXPECT_EQ(CIniFile(m_dir.File("nofile.ini")).GetString("Folders", "Image", "x"), "x");
}

TEST_F(IniFileTest, LongValuesAreNotCut)
{
    std::string value;
    // Cycles a to z for 5000 characters, so a cut at any shorter length shows up as a mismatch.
    for (int i = 0; i < 5000; ++i)
        value += static_cast<char>('a' + i % 26);
    CIniFile ini(Path());
    ASSERT_TRUE(ini.SetString("Long", "Value", value));
    // A second object on the same path checks what reached the disk, not what the writing object
    // holds.
    EXPECT_EQ(CIniFile(Path()).GetString("Long", "Value", ""), value);
}

TEST_F(IniFileTest, GetIntReadsTheLeadingNumber)
{
    struct Case
    {
        const char* key;
        int expected;
    };
    // Only the leading number counts: "12abc" gives 12, text with no digits gives 0 rather than
    // the default, and values beyond int range clamp to INT_MAX or INT_MIN.
    Store("[N]\nPlain=42\nSpaced=  -17  \nPlus=+5\nTrailing=12abc\nText=abc\nEmpty=\n"
          "Huge=99999999999\nHugeNegative=-99999999999\n");
    const Case cases[] = {
        {"Plain", 42},          {"Spaced", -17},   {"Plus", 5},
        {"Trailing", 12},       {"Text", 0},       {"Empty", 77}, // empty reads as missing
        {"Missing", 77},        {"Huge", INT_MAX}, {"HugeNegative", INT_MIN},
    };
    const CIniFile ini(Path());
    for (const Case& c : cases)
        EXPECT_EQ(ini.GetInt("N", c.key, 77), c.expected) << c.key;
}

TEST_F(IniFileTest, GetDoubleLetsTheDefaultTravelAsText)
{
    // "1,5" stops at the comma and reads as 1.0, and text with no number gives 0.0 rather than the
    // default.
    Store("[D]\nValue=1.25e2\nText=abc\nComma=1,5\n");
    const CIniFile ini(Path());
    EXPECT_EQ(ini.GetDouble("D", "Missing", 2.2), 2.2);
    EXPECT_EQ(ini.GetDouble("D", "Value", 2.2), 125.0);
    EXPECT_EQ(ini.GetDouble("D", "Text", 2.2), 0.0);
    EXPECT_EQ(ini.GetDouble("D", "Comma", 2.2), 1.0);
    // The default passes through its "%f" text, six decimals.
    EXPECT_EQ(ini.GetDouble("D", "Missing", 1e-7), 0.0);
    EXPECT_EQ(ini.GetDouble("D", "Missing", 0.1234567), 0.123457);
}

TEST_F(IniFileTest, GetDoubleListNeedsACommaAfterEveryValueAndTheExpectedCount)
{
    struct Case
    {
        const char* key;
        bool ok;
        std::vector<double> values;
    };
    const std::vector<double> fallback = {9.0, 8.0, 7.0};
    // The expected count comes from the fallback's size, three here. Text after the third comma is
    // ignored, but a list without a comma after its last value fails, and so does one with two or
    // four values.
    Store("[L]\nTrailing=1.5,2.5,3.5,\nNoTrailing=1.5,2.5,3.5\nTail=1.5,2.5,3.5,junk\n"
          "Short=1,2,\nLong=1,2,3,4,\nSpaces= 1.5 , 2.5 ,3.5 ,\nText=a,b,c,\nEmpty=\n"
          "Marker=NoData!\nNegative=-1e-3,0,65535,\n");
    const Case cases[] = {
        {"Trailing", true, {1.5, 2.5, 3.5}},
        {"NoTrailing", false, fallback},
        {"Tail", true, {1.5, 2.5, 3.5}},
        {"Short", false, fallback},
        {"Long", false, fallback},
        {"Spaces", true, {1.5, 2.5, 3.5}},
        {"Text", true, {0.0, 0.0, 0.0}}, // each piece parsed as a number
        {"Empty", false, fallback},
        {"Marker", false, fallback},
        {"Missing", false, fallback},
        {"Negative", true, {-1e-3, 0.0, 65535.0}},
    };
    const CIniFile ini(Path());
    for (const Case& c : cases)
    {
        // Starting with one element shows that a success replaces the contents rather than
        // appending, and that a failure copies in the fallback.
        std::vector<double> out = {1.0};
        EXPECT_EQ(ini.GetDoubleList(c.key, fallback, out, "L"), c.ok) << c.key;
        EXPECT_EQ(out, c.values) << c.key;
    }
}

TEST_F(IniFileTest, DoubleListsRoundTripWithoutALengthLimit)
{
    std::vector<double> values;
    // Runs from -100.0 to 899.5 in steps of 0.5; each value is exact both as a double and in six
    // decimals, so the round trip can be checked with exact equality.
    for (int i = 0; i < 2000; ++i)
        values.push_back(i * 0.5 - 100.0);
    CIniFile ini(Path());
    ASSERT_TRUE(ini.SetDoubleList("Lists", "Many", values));
    ASSERT_TRUE(ini.SetDoubleList("Lists", "Short", std::vector<double>{1.5, 2.5}));
    ASSERT_TRUE(ini.SetDoubleList("Lists", "Precise", std::vector<double>{0.1234567891}, 10));
    // With no precision given, each value is written with six decimals and followed by a comma,
    // the last one included.
    EXPECT_NE(ReadTextFile(Path()).find("Short=1.500000,2.500000,\n"), std::string::npos);
    // The optional last argument sets the decimals, ten here.
    EXPECT_NE(ReadTextFile(Path()).find("Precise=0.1234567891,\n"), std::string::npos);

    std::vector<double> out;
    // A fallback of 2000 zeros sets the expected count to 2000, which the list must match.
    ASSERT_TRUE(CIniFile(Path()).GetDoubleList("Many", std::vector<double>(2000), out, "Lists"));
    EXPECT_EQ(out, values);
}

TEST_F(IniFileTest, WritesUseCFormatsAndMarkTheObjectDirty)
{
    CIniFile ini(Path());
    // A new object on a file that does not exist yet starts clean.
    EXPECT_FALSE(ini.IsDirty());
    ASSERT_TRUE(ini.SetInt("Window", "Width", -640));
    EXPECT_TRUE(ini.IsDirty());
    ASSERT_TRUE(ini.SetDouble("Window", "Zoom", 0.25));
    ASSERT_TRUE(ini.SetString("Window", "Title", "夕焼け"));

    // Each Set writes the file straight away, so the text can be read back without any save step.
    const std::string text = ReadTextFile(Path());
    EXPECT_NE(text.find("Width=-640\n"), std::string::npos) << text;
    // Doubles are written in "%f" form, six decimals.
    EXPECT_NE(text.find("Zoom=0.250000\n"), std::string::npos) << text;
    const CIniFile again(Path());
    EXPECT_EQ(again.GetInt("Window", "Width", 0), -640);
    EXPECT_EQ(again.GetDouble("Window", "Zoom", 0.0), 0.25);
    // A non-ASCII UTF-8 value comes back byte for byte.
    EXPECT_EQ(again.GetString("Window", "Title", ""), "夕焼け");
}

TEST_F(IniFileTest, SetDoubleWithoutSectionWritesDetailMode)
{
    CIniFile ini(Path());
    ASSERT_TRUE(ini.SetDouble("CurCIEx", 0.3127));
    ASSERT_TRUE(ini.SetDouble("CurCIEy", 0.329));
    // The two-argument SetDouble writes into the DetailMode section, and GetSection gives the
    // pairs in the order they were written, values as "%f" text.
    const auto pairs = ini.GetSection("DetailMode");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(std::string("CurCIEx"), std::string("0.312700")));
    EXPECT_EQ(pairs[1], std::make_pair(std::string("CurCIEy"), std::string("0.329000")));
}

TEST_F(IniFileTest, DeletesKeysAndSections)
{
    CIniFile ini(Path());
    ASSERT_TRUE(ini.SetInt("A", "One", 1));
    ASSERT_TRUE(ini.SetInt("A", "Two", 2));
    ASSERT_TRUE(ini.SetInt("B", "Three", 3));
    ASSERT_TRUE(ini.DeleteKey("A", "One"));
    EXPECT_EQ(ini.GetInt("A", "One", -1), -1);
    EXPECT_EQ(ini.GetInt("A", "Two", -1), 2);
    ASSERT_TRUE(ini.DeleteSection("B"));
    EXPECT_EQ(ini.GetInt("B", "Three", -1), -1);
    EXPECT_TRUE(ini.GetSection("B").empty());
    // Deleting a key from a section that does not exist still reports success.
    EXPECT_TRUE(ini.DeleteKey("Nothing", "Here"));
}

TEST_F(IniFileTest, WriteIntoAMissingFolderFailsAndStaysDirty)
{
    // The folder chain is never created, so every write must fail.
    CIniFile ini(m_dir.File("no/such/folder/settings.ini"));
    EXPECT_FALSE(ini.SetInt("A", "B", 1));
    EXPECT_FALSE(ini.SetDouble("B", 1.0));
    // A failed write leaves the object dirty.
    EXPECT_TRUE(ini.IsDirty());
    // The value of a failed write cannot be read back, so the default comes out.
    EXPECT_EQ(ini.GetInt("A", "B", 5), 5);
}

TEST_F(IniFileTest, TwoObjectsOnOneFileLoseNoWrite)
{
    CIniFile first(Path());
    CIniFile second(Path());
    // Writes from the two objects alternate. All 40 keys can survive only if each write keeps what
    // the other object has already written to the file.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(first.SetInt("First", "Key" + std::to_string(i), i));
        ASSERT_TRUE(second.SetInt("Second", "Key" + std::to_string(i), -i));
    }
    const CIniFile reader(Path());
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(reader.GetInt("First", "Key" + std::to_string(i), 999), i);
        EXPECT_EQ(reader.GetInt("Second", "Key" + std::to_string(i), 999), -i);
    }
}

TEST_F(IniFileTest, NumbersIgnoreADecimalCommaLocale)
{
    testsupport::ScopedDecimalCommaLocale locale;
    // Skips when the system has no decimal-comma locale available.
    if (!locale.IsActive())
        GTEST_SKIP() << locale.kMissing;

    CIniFile ini(Path());
    ASSERT_TRUE(ini.SetDouble("Locale", "Value", 1.5));
    ASSERT_TRUE(ini.SetDoubleList("Locale", "List", std::vector<double>{0.5, 0.25}));
    const std::string text = ReadTextFile(Path());
    // Numbers are written with a point even when the locale's decimal separator is a comma.
    EXPECT_NE(text.find("Value=1.500000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("List=0.500000,0.250000,\n"), std::string::npos) << text;
    EXPECT_EQ(ini.GetDouble("Locale", "Value", 0.0), 1.5);
    // The default's "%f" text must also parse back correctly under this locale.
    EXPECT_EQ(ini.GetDouble("Locale", "Missing", 2.2), 2.2);

    // A list stored as plain text reads back through GetDoubleList like one written by
    // SetDoubleList.
    ASSERT_TRUE(ini.SetString("Locale", "Stored", "1.5,2.5,3.5,"));
    std::vector<double> out;
    EXPECT_TRUE(ini.GetDoubleList("Stored", {0.0, 0.0, 0.0}, out, "Locale"));
    EXPECT_EQ(out, (std::vector<double>{1.5, 2.5, 3.5}));
}

} // namespace
