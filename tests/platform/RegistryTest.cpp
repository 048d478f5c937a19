/*
 * Tests RegistryStore, which keeps key paths and their typed values in a text file. The file has
 * one bracketed section per key path and one name=dword:xxxxxxxx or name=sz:text line per value.
 * The fixture gives each test its own temporary folder, and the file there exists only after a
 * first write. A read treats a missing file, a value of the other type or a malformed line as
 * absent. A write keeps the lines it does not touch, and two processes writing at once must not
 * lose each other's values.
 */
#include "platform/Registry.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace platform;
using testsupport::ReadTextFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteTextFile;

namespace {

constexpr const char* kDdcKey = "Software\\QUILLBRAKE\\CHROMIVEL\\DDCCI";
constexpr const char* kModeKey = "Software\\QUILLBRAKE\\CHROMIVEL\\MODE";

// Path() names a file in the fixture's folder that does not exist until something is written.
class RegistryTest : public ::testing::Test
{
protected:
    std::string Path() const { return m_dir.File("registry.ini"); }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
};

TEST_F(RegistryTest, DefaultStoreLivesUnderConfigHome)
{
    // Dir().Path() ends in a separator, so "cfg" lands inside the temporary folder.
    ScopedEnv config("XDG_CONFIG_HOME", Dir().Path() + "cfg");
    EXPECT_EQ(RegistryStore::DefaultPath(), Dir().Path() + "cfg/Quillbrake/registry.ini");
    RegistryStore store;
    EXPECT_EQ(store.Path(), RegistryStore::DefaultPath());

    // Reading leaves no trace; the first write creates the folders.
    EXPECT_EQ(store.GetDword(kDdcKey, "State"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(Dir().Path() + "cfg"));
    ASSERT_TRUE(store.SetDword(kDdcKey, "State", 1));
    // A DWORD is written as eight lowercase hex digits after "dword:", under a header spelt as the
    // key path was given.
    EXPECT_EQ(ReadTextFile(store.Path()),
              "[Software\\QUILLBRAKE\\CHROMIVEL\\DDCCI]\nState=dword:00000001\n");
}

TEST_F(RegistryTest, DwordsRoundTrip)
{
    RegistryStore store(Path());
    // 0 and 0xFFFFFFFF are the two ends of the 32-bit range.
    for (const std::uint32_t value : {0u, 1u, 0x12345678u, 0xABCDEF01u, 0xFFFFFFFFu})
    {
        ASSERT_TRUE(store.SetDword(kDdcKey, "State", value));
        EXPECT_EQ(store.GetDword(kDdcKey, "State"), value);
    }
}

TEST_F(RegistryTest, StringsRoundTrip)
{
    RegistryStore store(Path());
    // Text that looks like a type prefix, quotes, backslashes, non-ASCII text and surrounding
    // blanks must all come back unchanged. So nothing after "sz:" is trimmed or read as a type.
    const std::string values[] = {"", "text", "  spaced  ", "sz:looks typed", "dword:00000001",
                                  "\"quoted\"", "日本語", "C:\\path\\file.icm"};
    for (const std::string& value : values)
    {
        ASSERT_TRUE(store.SetString(kModeKey, "Name", value)) << value;
        EXPECT_EQ(store.GetString(kModeKey, "Name"), value);
    }
    // A value is one line of the file, so a line break is refused and the earlier value stays.
    EXPECT_FALSE(store.SetString(kModeKey, "Name", "two\nlines"));
    EXPECT_EQ(store.GetString(kModeKey, "Name"), values[std::size(values) - 1]);
}

TEST_F(RegistryTest, WrongTypeOrMalformedReadsAsAbsent)
{
    RegistryStore store(Path());
    ASSERT_TRUE(store.SetString(kDdcKey, "Text", "00000001"));
    ASSERT_TRUE(store.SetDword(kDdcKey, "Number", 1));
    // Hex digits stored as a string stay a string, and a DWORD is not read as text.
    EXPECT_EQ(store.GetDword(kDdcKey, "Text"), std::nullopt);
    EXPECT_EQ(store.GetString(kDdcKey, "Number"), std::nullopt);

    // Hand-edited values.
    WriteTextFile(Path(), "[K]\n"
                          "Upper=DWORD:0000000A\n"
                          "Short=dword:ff\n"
                          "Empty=dword:\n"
                          "TooLong=dword:123456789\n"
                          "NotHex=dword:0000000g\n"
                          "Signed=dword:-1\n"
                          "Untyped=5\n"
                          "Str=SZ:x\n");
    struct Case
    {
        const char* name;
        std::optional<std::uint32_t> expected;
    };
    // The type prefix ignores case, and one to eight hex digits are read: "ff" is 255 and
    // "0000000A" is 10. No digits, nine digits, a non-hex digit, a sign or a missing prefix all
    // read as absent.
    const Case cases[] = {
        {"Upper", 10u},          {"Short", 0xFFu},        {"Empty", std::nullopt},
        {"TooLong", std::nullopt}, {"NotHex", std::nullopt}, {"Signed", std::nullopt},
        {"Untyped", std::nullopt}, {"Missing", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store.GetDword("K", c.name), c.expected) << c.name;
    EXPECT_EQ(store.GetString("K", "Str"), "x");
    EXPECT_EQ(store.GetString("K", "Untyped"), std::nullopt);
}

TEST_F(RegistryTest, KeyPathsAndNamesIgnoreCase)
{
    RegistryStore store(Path());
    ASSERT_TRUE(store.SetDword(kDdcKey, "State", 7));
    // Key paths and value names match whatever their case.
    EXPECT_EQ(store.GetDword("software\\quillbrake\\chromivel\\ddcci", "STATE"), 7u);
    ASSERT_TRUE(store.SetDword("SOFTWARE\\Quillbrake\\Chromivel\\DdcCi", "state", 8));
    EXPECT_EQ(store.GetDword(kDdcKey, "State"), 8u);
    // Still one section with one value, spelt as first written.
    EXPECT_EQ(ReadTextFile(Path()),
              "[Software\\QUILLBRAKE\\CHROMIVEL\\DDCCI]\nState=dword:00000008\n");
    // Another key path is another key.
    EXPECT_EQ(store.GetDword(kModeKey, "State"), std::nullopt);
}

TEST_F(RegistryTest, DeleteValue)
{
    RegistryStore store(Path());
    ASSERT_TRUE(store.SetDword(kDdcKey, "State", 1));
    ASSERT_TRUE(store.SetDword(kDdcKey, "Other", 2));
    // The name matches regardless of case, as elsewhere.
    ASSERT_TRUE(store.DeleteValue(kDdcKey, "state"));
    EXPECT_EQ(store.GetDword(kDdcKey, "State"), std::nullopt);
    EXPECT_EQ(store.GetDword(kDdcKey, "Other"), 2u);
    // Deleting a value that is not there succeeds, even when the file does not exist.
    EXPECT_TRUE(store.DeleteValue(kDdcKey, "State"));
    EXPECT_TRUE(RegistryStore(Dir().File("nowhere/registry.ini")).DeleteValue(kDdcKey, "State"));
}

// DWORD values set from what the key holds: the edit sees DWORDs only (a
// string or a malformed value reads as absent), and what it returns is
// stored as SetDword stores it, next to the values it leaves alone.
TEST_F(RegistryTest, UpdateDwordsReadsAndSetsInOneGo)
{
    // A string and a malformed DWORD sit beside State, so the reader must pass over them and the
    // write must leave both lines as they were.
    WriteTextFile(Path(), "[Software\\QUILLBRAKE\\CHROMIVEL\\DDCCI]\nState=dword:00000001\n"
                          "Name=sz:text\nBad=dword:xyz\n");
    RegistryStore store(Path());
    // The reader matches names without regard to case, as "state" finds State.
    ASSERT_TRUE(store.UpdateDwords(kDdcKey, [](const DwordReader& read) {
        EXPECT_EQ(read("state"), 1u);
        EXPECT_EQ(read("Name"), std::nullopt);
        EXPECT_EQ(read("Bad"), std::nullopt);
        EXPECT_EQ(read("Count"), std::nullopt);
        // State is changed in place. Count, which was absent, is added at the end of the section.
        return std::vector<std::pair<std::string, std::uint32_t>>{{"State", 0}, {"Count", 0xFFFFFFFFu}};
    }));
    EXPECT_EQ(ReadTextFile(Path()),
              "[Software\\QUILLBRAKE\\CHROMIVEL\\DDCCI]\nState=dword:00000000\n"
              "Name=sz:text\nBad=dword:xyz\nCount=dword:ffffffff\n");

    // The folder is made on the first write, as for SetDword.
    RegistryStore fresh(Dir().File("new/registry.ini"));
    ASSERT_TRUE(fresh.UpdateDwords(kModeKey, [](const DwordReader&) {
        return std::vector<std::pair<std::string, std::uint32_t>>{{"State", 1}};
    }));
    EXPECT_EQ(fresh.GetDword(kModeKey, "State"), 1u);
}

// The main program and the agent update values of one key at the same
// time; neither may undo the other's write.
TEST_F(RegistryTest, TwoProcessesUpdatingOneKeyLoseNothing)
{
    constexpr std::uint32_t kRounds = 40;
    // Runs the lambda in this process and in a child at once. isChild tells the two apart, and
    // each run returns whether all its writes succeeded.
    const bool ok = testsupport::RunInTwoProcesses(
        [&](bool isChild)
        {
            RegistryStore own(Path());
            const std::string who = isChild ? "Agent" : "Main";
            bool written = true;
            // Both processes write into the same file. A write that replaced it from a copy read
            // before the other's write would drop that value. Forty rounds of two writes per
            // process give many chances for that.
            for (std::uint32_t i = 1; i <= kRounds; ++i)
            {
                // One value updated over and over, and one new value per round.
                written = own.SetDword(kDdcKey, who + "Counter", i) && written;
                written = own.SetString(kDdcKey, who + "Text" + std::to_string(i),
                                        std::to_string(i)) &&
                          written;
            }
            return written;
        });
    EXPECT_TRUE(ok);
    const RegistryStore store(Path());
    int lost = 0;
    for (const char* process : {"Agent", "Main"})
    {
        // Only the last of the forty counter writes may remain.
        EXPECT_EQ(store.GetDword(kDdcKey, std::string(process) + "Counter"), kRounds) << process;
        for (std::uint32_t i = 1; i <= kRounds; ++i)
        {
            const std::string name = std::string(process) + "Text" + std::to_string(i);
            // Lost values are counted, so a failure reports how many went missing in a single
            // line.
            lost += store.GetString(kDdcKey, name) != std::to_string(i);
        }
    }
    EXPECT_EQ(lost, 0);
}

} // namespace
