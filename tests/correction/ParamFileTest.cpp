/*
 * Tests of the parameter file writer and reader, run against one file in a temporary folder.
 * Writing goes through CParamFileWriter, directly or through CSaveDoc, and is checked against the
 * exact text it builds. A write the reader could not read back marks the writer as bad, and a bad
 * writer's SaveToFile leaves the file on disk as it was. Reading goes through the fixture's Read,
 * which writes raw text and loads it, then checks line endings, name matching, duplicates, number
 * parsing and size limits.
 */
#include "correction/ParamFile.h"

#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <dirent.h>
#include <limits>
#include <string>
#include <vector>

using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

namespace {

// Returns every name in the folder except "." and "..", in readdir's order, which is unsorted; a
// folder that cannot be opened gives an empty vector.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

class ParamFileTest : public testing::Test
{
protected:
    // Every test writes and reads this one file inside the fixture's temporary folder.
    std::string Path() const { return m_dir.File("params.qzp"); }

    // Overwrites the file with the given text, then loads it. A failed load is only a non-fatal
    // expectation, so the reader is still returned and the test goes on with whatever it holds.
    CParamFileReader Read(const std::string& text) const
    {
        WriteTextFile(Path(), text);
        CParamFileReader reader;
        EXPECT_TRUE(reader.Load(Path()));
        return reader;
    }

    // Temporary folder that Path() and FolderEntries work in.
    TempDir m_dir;
};

// --- Writing ----------------------------------------------------------------

TEST_F(ParamFileTest, SaveDocFormatsNumbersAsTheFileExpects)
{
    CParamFileWriter file;
    ASSERT_TRUE(file.BeginSection("qzTest"));
    CSaveDoc save(file);
    const std::vector<double> list{1.5, 2.0};
    EXPECT_TRUE(save.WriteDoubleList("List", list));
    EXPECT_TRUE(save.WriteDoubleList("Empty", std::vector<double>{}));
    EXPECT_TRUE(save.WriteInt("Int", -42));
    EXPECT_TRUE(save.WriteDouble("Double", 0.1));
    EXPECT_TRUE(save.WriteKey("Text", "abc"));
    // Each list item gets ten decimals and a comma after it, the last one included. An empty list
    // writes nothing after '='. A single double gets six decimals.
    EXPECT_EQ(file.GetText(), "[qzTest]\n"
                              "List=1.5000000000,2.0000000000,\n"
                              "Empty=\n"
                              "Int=-42\n"
                              "Double=0.100000\n"
                              "Text=abc\n");
    EXPECT_TRUE(file.IsGood());
}

TEST_F(ParamFileTest, NumbersAreWrittenInTheCLocaleWhateverTheProcessLocale)
{
    // Switches the process locale to one with a decimal comma. The expected text still has '.', so
    // the writer's formatting does not follow that locale.
    testsupport::ScopedDecimalCommaLocale locale;
    if (!locale.IsActive())
        GTEST_SKIP() << locale.kMissing;
    CParamFileWriter file;
    file.BeginSection("s");
    CSaveDoc save(file);
    save.WriteDouble("d", 2.5);
    save.WriteDoubleList("l", std::vector<double>{0.25});
    EXPECT_EQ(file.GetText(), "[s]\nd=2.500000\nl=0.2500000000,\n");
}

TEST_F(ParamFileTest, WritesThatCannotReadBackFailTheWholeFile)
{
    struct Case
    {
        const char* name;
        bool (*write)(CParamFileWriter&);
    };
    // Each case makes one write the reader could not read back. That call must return false and
    // leave the writer bad.
    const Case cases[] = {
        {"key before any section", [](CParamFileWriter& f) { return f.WriteKey("k", "v"); }},
        {"line break in a value",
         [](CParamFileWriter& f) { return f.BeginSection("s") && f.WriteKey("k", "a\nb"); }},
        {"carriage return in a value",
         [](CParamFileWriter& f) { return f.BeginSection("s") && f.WriteKey("k", "a\rb"); }},
        {"empty key",
         [](CParamFileWriter& f) { return f.BeginSection("s") && f.WriteKey("", "v"); }},
        {"key with '='",
         [](CParamFileWriter& f) { return f.BeginSection("s") && f.WriteKey("a=b", "v"); }},
        {"key starting a comment",
         [](CParamFileWriter& f) { return f.BeginSection("s") && f.WriteKey(";k", "v"); }},
        {"empty section", [](CParamFileWriter& f) { return f.BeginSection(""); }},
        {"section with ']'", [](CParamFileWriter& f) { return f.BeginSection("a]b"); }},
        {"NaN double",
         [](CParamFileWriter& f) {
             CSaveDoc save(f);
             return f.BeginSection("s") && save.WriteDouble("d", std::nan(""));
         }},
        {"infinite list value",
         [](CParamFileWriter& f) {
             CSaveDoc save(f);
             const std::vector<double> list{1.0, std::numeric_limits<double>::infinity()};
             return f.BeginSection("s") && save.WriteDoubleList("l", list);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Writing known contents first lets the last check prove that the refused save changed
        // nothing on disk.
        WriteTextFile(Path(), "old contents\n");
        CParamFileWriter file;
        EXPECT_FALSE(c.write(file));
        EXPECT_FALSE(file.IsGood());
        EXPECT_FALSE(file.SaveToFile(Path()));
        EXPECT_EQ(ReadTextFile(Path()), "old contents\n");
    }
}

TEST_F(ParamFileTest, SaveReplacesTheWholeFileAndLeavesNoTemporary)
{
    WriteTextFile(Path(), "[Old]\nKey=1\n");
    CParamFileWriter file;
    file.BeginSection("New");
    file.WriteKey("A", "1");
    ASSERT_TRUE(file.SaveToFile(Path()));
    EXPECT_EQ(ReadTextFile(Path()), "[New]\nA=1\n");
    // Only the target file is left in the folder, so the save leaves no other file behind.
    EXPECT_EQ(FolderEntries(m_dir.Path()), std::vector<std::string>{"params.qzp"});

    // A folder that does not exist: nothing is written, nothing reported done.
    EXPECT_FALSE(file.SaveToFile(m_dir.File("missing/params.qzp")));
}

TEST_F(ParamFileTest, ValuesReadBackExactlyAsWritten)
{
    // These values include characters that look like file syntax ('=', a leading ';', brackets,
    // quotes), surrounding whitespace and UTF-8. Each must come back byte for byte.
    const std::string values[] = {"",           "plain",     "  leading",   "trailing\t",
                                  "\"quoted\"", "a \"b\" c", "ümlaut 日本", "=",
                                  ";x",         "[x]"};
    CParamFileWriter file;
    file.BeginSection("Titles");
    for (std::size_t i = 0; i < std::size(values); ++i)
        ASSERT_TRUE(file.WriteKey("K" + std::to_string(i), values[i]));
    ASSERT_TRUE(file.SaveToFile(Path()));

    CParamFileReader reader;
    ASSERT_TRUE(reader.Load(Path()));
    for (std::size_t i = 0; i < std::size(values); ++i)
    {
        const auto value = reader.GetValue("Titles", "K" + std::to_string(i));
        ASSERT_TRUE(value.has_value()) << i;
        EXPECT_EQ(*value, values[i]) << i;
    }
}

// --- Reading ----------------------------------------------------------------

TEST_F(ParamFileTest, ReadsLfAndCrLfInAnySectionOrder)
{
    // The four texts use LF, CRLF, mixed endings with no final newline, and a comment, a blank
    // line, lowercase section names and spaces around the key and value.
    const char* texts[] = {
        "[B]\nx=2\n[A]\nx=1\n",
        "[B]\r\nx=2\r\n[A]\r\nx=1\r\n",
        "[A]\r\nx=1\n[B]\nx=2",
        "; comment\n\n[a]\n  X = 1 \n[b]\nX=2\n",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        const CParamFileReader reader = Read(text);
        // In the fourth text these lookups find "[a]" and "X", so section and key names match
        // regardless of case.
        EXPECT_EQ(reader.GetInt("A", "x", 0), 1);
        EXPECT_EQ(reader.GetInt("B", "X", 0), 2);
        EXPECT_TRUE(reader.HasSection("a"));
        EXPECT_FALSE(reader.HasSection("C"));
    }
}

TEST_F(ParamFileTest, FirstSectionAndFirstKeyOfANameWin)
{
    // "[s]" matches "[S]" regardless of case. The first "k" in the first [S] wins over k=2, and
    // the later [s] section, j included, is not seen at all.
    const CParamFileReader reader = Read("[S]\nk=1\nk=2\n[T]\nk=5\n[s]\nk=3\nj=4\n");
    EXPECT_EQ(reader.GetInt("S", "k", 0), 1);
    // The later copy of the section is shadowed as a whole.
    EXPECT_EQ(reader.GetInt("S", "j", 0), 0);
    EXPECT_EQ(reader.GetInt("T", "k", 0), 5);
}

TEST_F(ParamFileTest, IntegersMustBeWholeNumbersInRange)
{
    struct Case
    {
        const char* stored;
        int expected;
    };
    // A sign and surrounding spaces are accepted. Trailing text, fractions, an empty value, hex,
    // and anything outside int's range fall back to the default 99; 2147483647, the int maximum,
    // is kept.
    const Case cases[] = {
        {"12", 12},
        {" -7 ", -7},
        {"+3", 3},
        {"0", 0},
        {"abc", 99},
        {"12abc", 99},
        {"1.5", 99},
        {"", 99},
        {"0x10", 99},
        {"2147483647", 2147483647},
        {"2147483648", 99},
        {"-2147483649", 99},
        {"99999999999999999999999", 99},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        const CParamFileReader reader = Read(std::string("[S]\nk=") + c.stored + "\n");
        EXPECT_EQ(reader.GetInt("S", "k", 99), c.expected);
    }
    // A missing key or a missing section also gives the default.
    const CParamFileReader reader = Read("[S]\n");
    EXPECT_EQ(reader.GetInt("S", "missing", 99), 99);
    EXPECT_EQ(reader.GetInt("Missing", "k", 99), 99);
}

TEST_F(ParamFileTest, RangeCheckedIntegersFallBackToTheirDefault)
{
    // Default 7 with a range of 0 to 100. The cases show both bounds are inclusive, while
    // out-of-range values and non-numbers give 7.
    constexpr IntParam param{"Shadow", 7, 0, 100};
    const struct
    {
        const char* stored;
        int expected;
    } cases[] = {{"0", 0}, {"100", 100}, {"101", 7}, {"-1", 7}, {"x", 7}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Read(std::string("[S]\nShadow=") + c.stored + "\n").GetInt("S", param),
                  c.expected);
    }
}

TEST_F(ParamFileTest, DoublesRefuseNonFiniteAndPartialNumbers)
{
    // Default 0.5 with a range of -10 to 10. "11" parses with the plain getter but is out of
    // range, so the checked getter gives 0.5; "1e1" equals the upper bound and is kept.
    constexpr DoubleParam param{"d", 0.5, -10.0, 10.0};
    const struct
    {
        const char* stored;
        double plain;   // GetDouble with default 0.5
        double checked; // GetDouble with the range
    } cases[] = {
        {"1.250000", 1.25, 1.25}, {"-3", -3.0, -3.0}, {"1e1", 10.0, 10.0}, {"11", 11.0, 0.5},
        {"nan", 0.5, 0.5},        {"inf", 0.5, 0.5},  {"-inf", 0.5, 0.5},  {"1e999", 0.5, 0.5},
        {"1.5x", 0.5, 0.5},       {"", 0.5, 0.5},     {"1,5", 0.5, 0.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        const CParamFileReader reader = Read(std::string("[S]\nd=") + c.stored + "\n");
        EXPECT_EQ(reader.GetDouble("S", "d", 0.5), c.plain);
        EXPECT_EQ(reader.GetDouble("S", param), c.checked);
    }
}

TEST_F(ParamFileTest, DoubleListsAreAcceptedOnlyWithTheExpectedCount)
{
    const std::vector<double> defaults{0.0, 0.0, 0.0};
    const struct
    {
        const char* stored;
        bool accepted;
        std::vector<double> values;
    } cases[] = {
        {"1.5,2.5,3.5,", true, {1.5, 2.5, 3.5}},
        {"1.5,2.5,3.5,junk after the last comma", true, {1.5, 2.5, 3.5}},
        // Without the trailing comma the last number is no value: two values.
        {"1.5,2.5,3.5", false, defaults},
        {"1,2,", false, defaults},
        {"1,2,3,4,", false, defaults},
        {"1,nan,3,", false, defaults},
        {"1,inf,3,", false, defaults},
        {"1,,3,", false, defaults},
        {"1,x,3,", false, defaults},
        {"", false, defaults},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        const CParamFileReader reader = Read(std::string("[S]\nl=") + c.stored + "\n");
        // The output starts as {9.0}, so each check sees it replaced. On refusal the defaults
        // overload yields the defaults and the count overload yields an empty vector.
        std::vector<double> out{9.0};
        EXPECT_EQ(reader.GetDoubleList("S", "l", defaults, out), c.accepted);
        EXPECT_EQ(out, c.values);

        std::vector<double> counted{9.0};
        EXPECT_EQ(reader.GetDoubleList("S", "l", 3, counted), c.accepted);
        EXPECT_EQ(counted.size(), c.accepted ? 3u : 0u);
    }
}

TEST_F(ParamFileTest, AHugeListIsRefusedWithoutReadingItAll)
{
    std::string list;
    // 200000 items of "1," make a value of 400000 characters.
    for (int i = 0; i < 200000; ++i)
        list += "1,";
    const CParamFileReader reader = Read("[S]\nl=" + list + "\n");
    std::vector<double> out;
    // Asking for 4 values fails and leaves the output empty. The same list is accepted when 200000
    // values are asked for, so the refusal comes from the count and not from the length.
    EXPECT_FALSE(reader.GetDoubleList("S", "l", 4, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(reader.GetDoubleList("S", "l", 200000, out));
}

TEST_F(ParamFileTest, UnreadableFilesLoadNothing)
{
    CParamFileReader reader;
    // Both a missing file and a folder fail to load.
    EXPECT_FALSE(reader.Load(m_dir.File("missing.qzp")));
    EXPECT_FALSE(reader.Load(m_dir.Path()));

    // Far larger than any parameter file: refused before it is read.
    WriteTextFile(Path(), "[S]\nk=1\n" + std::string(5 * 1024 * 1024, ';'));
    EXPECT_FALSE(reader.Load(Path()));
    EXPECT_EQ(reader.GetInt("S", "k", 0), 0);

    // Binary garbage is a file without sections.
    WriteTextFile(Path(), std::string("\0\x01[\xff]\n=\n\x80", 9));
    EXPECT_TRUE(reader.Load(Path()));
    EXPECT_EQ(reader.GetString("S", "k", "default"), "default");
}

} // namespace
