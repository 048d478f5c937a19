/*
 * Tests IniStore against real files in a temporary folder. Each test writes text with
 * WriteTextFile, opens an IniStore on that path, and checks what Read, Sections and ReadSection
 * return, plus the exact bytes ReadTextFile sees after Write, Update, DeleteKey or DeleteSection.
 * The tests fix the parsing rules: case-insensitive and trimmed names, quotes, stray carriage
 * returns, and the first duplicate winning. They also fix the rewrite rules (untouched lines kept,
 * LF line ends, where new keys and sections land) and the refusal of unwritable input. Several
 * tests rewrite the file under an open IniStore, which relies on every call reading the file
 * afresh.
 */
#include "platform/IniStore.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A hand-edited file with everything a reader must cope with.
const char* const kHandEdited = "; settings of the main program\r\n"
                                "orphan=before any section\r\n"
                                "\r\n"
                                "[MainFrame]\r\n"
                                "Width = 1024 \r\n"
                                "\tHeight=\t768\r\n"
                                "Title=\"  Quoted title  \"\r\n"
                                "Half=\"only one quote\r\n"
                                "Empty=\r\n"
                                "EmptyQuoted=\"\"\r\n"
                                "an unknown line\r\n"
                                "; Width=1\r\n"
                                "Expr=a=b\r\n"
                                "\r\n"
                                "  [ Print ]  \r\n"
                                "DefaultPrinter=PDF\r\n";

// Fixture giving each test its own folder; gtest builds a new fixture per test, so no file
// outlives the test that made it.
class IniStoreTest : public ::testing::Test
{
protected:
    // Most tests use the default name, so one file per test holds everything that test writes.
    std::string Path(const std::string& name = "test.ini") const { return m_dir.File(name); }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
};

// Lookups ignore case and blanks around names, trim blanks and tabs from values, and drop quotes
// only when a value both starts and ends with one. They split at the first "=", and skip comment
// lines, lines without "=", and keys before the first header.
TEST_F(IniStoreTest, ReadsHandEditedFile)
{
    WriteTextFile(Path(), kHandEdited);
    const IniStore ini(Path());
    struct Case
    {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"MainFrame", "Width", "1024"},
        {"mainframe", "WIDTH", "1024"},
        {" MainFrame ", " Width ", "1024"},
        {"MainFrame", "Height", "768"},
        {"MainFrame", "Title", "  Quoted title  "},
        {"MainFrame", "Half", "\"only one quote"},
        {"MainFrame", "Empty", ""},
        {"MainFrame", "EmptyQuoted", ""},
        {"MainFrame", "Expr", "a=b"},
        {"PRINT", "defaultprinter", "PDF"},
        {"MainFrame", "Missing", std::nullopt},
        {"Missing", "Width", std::nullopt},
        {"MainFrame", "; Width", std::nullopt},
        {"MainFrame", "an unknown line", std::nullopt},
        {"", "orphan", std::nullopt},
        {"Print", "Width", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.Read(c.section, c.key), c.expected) << c.section << "/" << c.key;

    // Section names come back as spelled in the file, trimmed ("  [ Print ]  " gives "Print"), in
    // file order.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"MainFrame", "Print"}));
    // The section lookup ignores case, yet keys keep their file spelling and order; the comment
    // and the line without "=" are left out.
    EXPECT_EQ(ini.ReadSection("MAINFRAME"), (Pairs{{"Width", "1024"},
                                                   {"Height", "768"},
                                                   {"Title", "  Quoted title  "},
                                                   {"Half", "\"only one quote"},
                                                   {"Empty", ""},
                                                   {"EmptyQuoted", ""},
                                                   {"Expr", "a=b"}}));
    // An absent section gives an empty list, not an error.
    EXPECT_TRUE(ini.ReadSection("Missing").empty());
}

TEST_F(IniStoreTest, MissingFileReadsAsAbsent)
{
    const IniStore ini(Path("none.ini"));
    EXPECT_EQ(ini.Read("a", "b"), std::nullopt);
    EXPECT_TRUE(ini.Sections().empty());
    EXPECT_TRUE(ini.ReadSection("a").empty());
    // The path names a folder, which cannot be read as a file; it must read as absent like a
    // missing file.
    const IniStore folder(Dir().Path());
    EXPECT_EQ(folder.Read("a", "b"), std::nullopt);
}

// A file an editor saved with its byte order mark, once or again over a
// mark already there, reads as the text after the marks: its first
// section is a section, a value written goes into it and reads back, and
// the rewritten file keeps one mark where it had any (none where it had
// none). Every kind of rewrite keeps it.
TEST_F(IniStoreTest, LeadingByteOrderMarksReadAsOneAndOneIsKept)
{
    const std::string bom = "\xEF\xBB\xBF";
    // Zero marks checks that a file without one gains none on rewrite.
    for (int marks : {0, 1, 2, 3})
    {
        SCOPED_TRACE(std::to_string(marks) + " marks");
        std::string lead;
        for (int i = 0; i < marks; ++i)
            lead += bom;
        // However many marks lead the file, a rewrite keeps exactly one; with 3 marks the file
        // afterwards starts with a single mark.
        const std::string kept = marks > 0 ? bom : std::string();
        WriteTextFile(Path(), lead + "[S]\nold=1\n[T]\nx=2\n");
        IniStore ini(Path());
        EXPECT_EQ(ini.Read("S", "old"), "1");
        EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"S", "T"}));

        ASSERT_TRUE(ini.Write("S", "K", "v"));
        EXPECT_EQ(ini.Read("S", "K"), "v");
        EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"S", "T"}));
        // A new key goes after the last key of its section, before the next header.
        EXPECT_EQ(ReadTextFile(Path()), kept + "[S]\nold=1\nK=v\n[T]\nx=2\n");

        // Deletions rewrite the file too, so each must keep the mark.
        ASSERT_TRUE(ini.DeleteKey("S", "old"));
        EXPECT_EQ(ReadTextFile(Path()), kept + "[S]\nK=v\n[T]\nx=2\n");
        ASSERT_TRUE(ini.DeleteSection("T"));
        EXPECT_EQ(ReadTextFile(Path()), kept + "[S]\nK=v\n");
        EXPECT_EQ(ini.Read("s", "k"), "v");
    }
}

TEST_F(IniStoreTest, RewritePreservesEverythingElse)
{
    WriteTextFile(Path(), kHandEdited);
    IniStore ini(Path());
    // The section and key are given in another case; the existing line is found and replaced
    // rather than a new one added.
    ASSERT_TRUE(ini.Write("MAINFRAME", "WIDTH", "800"));
    // Only the one line changes (keeping the key's spelling); line ends
    // become LF.
    EXPECT_EQ(ReadTextFile(Path()), "; settings of the main program\n"
                                    "orphan=before any section\n"
                                    "\n"
                                    "[MainFrame]\n"
                                    "Width=800\n"
                                    "\tHeight=\t768\n"
                                    "Title=\"  Quoted title  \"\n"
                                    "Half=\"only one quote\n"
                                    "Empty=\n"
                                    "EmptyQuoted=\"\"\n"
                                    "an unknown line\n"
                                    "; Width=1\n"
                                    "Expr=a=b\n"
                                    "\n"
                                    "  [ Print ]  \n"
                                    "DefaultPrinter=PDF\n");
}

// Carriage returns a hand edit left inside lines (CR CR LF ends, a CR
// before "=" or inside quotes) read as blanks, so the rewrite with LF ends
// that any write makes leaves every key it does not touch reading exactly
// as before: every value of every section is compared, quoted ones too.
TEST_F(IniStoreTest, StrayCarriageReturnsReadTheSameAfterAnotherKeyIsWritten)
{
    // Covers CR CR LF ends, a CR before "=", CRs inside quotes and between letters, a line that is
    // only a name, and a header with a CR inside its brackets.
    WriteTextFile(Path(), "[Stray]\r\n"
                          "K=1\r\r\n"
                          "Q=\"\"x\"\r\r\n"
                          "Quoted=\"x\"\r\r\n"
                          "Inner=\" a \r\"\r\n"
                          "Middle=a\rb\r\r\n"
                          "Before\r=2\r\n"
                          "Only\r\r\r\n"
                          "Empty=\r\r\n"
                          "Last=end\r\r"
                          "\n[Other\r]\r\r\n"
                          "\rO=\r3\r\r\n");
    IniStore ini(Path());
    // Trailing CRs and CRs beside "=" are trimmed like blanks, but a CR between other characters
    // stays (Middle reads "a\rb", Inner keeps its CR inside quotes). "Only" has no "=" and is not
    // a key.
    const std::vector<std::pair<std::string, Pairs>> expected = {
        {"Stray",
         {{"K", "1"},
          {"Q", "\"x"},
          {"Quoted", "x"},
          {"Inner", " a \r"},
          {"Middle", "a\rb"},
          {"Before", "2"},
          {"Empty", ""},
          {"Last", "end"}}},
        {"Other", {{"O", "3"}}},
    };
    // Gathers every section with all its pairs, so one comparison covers every value in the file.
    const auto readAll = [&]
    {
        std::vector<std::pair<std::string, Pairs>> all;
        for (const std::string& section : ini.Sections())
            all.emplace_back(section, ini.ReadSection(section));
        return all;
    };
    ASSERT_EQ(readAll(), expected);
    for (const auto& [section, pairs] : expected)
    {
        for (const auto& [key, value] : pairs)
            EXPECT_EQ(ini.Read(section, key), value) << section << "/" << key;
    }

    // The first write turns every line end into LF; the values must still compare equal to those
    // read before.
    ASSERT_TRUE(ini.Write("Other", "New", "v"));
    std::vector<std::pair<std::string, Pairs>> after = expected;
    // after[1] is Other; the new key is expected at the end of that section.
    after[1].second.emplace_back("New", "v");
    EXPECT_EQ(readAll(), after);
    ASSERT_TRUE(ini.Write("Stray", "K", "one"));
    // Index 0 of Stray is K, rewritten in place.
    after[0].second[0].second = "one";
    EXPECT_EQ(readAll(), after);
    ASSERT_TRUE(ini.DeleteKey("Stray", "Middle"));
    // Index 4 of Stray is Middle (K, Q, Quoted, Inner, Middle), the value with an inner CR.
    after[0].second.erase(after[0].second.begin() + 4);
    EXPECT_EQ(readAll(), after);
}

TEST_F(IniStoreTest, NewKeysAndSectionsGoWhereExpected)
{
    WriteTextFile(Path(), "[A]\nx=1\n\n; about B\n[B]\ny=2\n");
    IniStore ini(Path());
    ASSERT_TRUE(ini.Write("a", "New", "n"));
    ASSERT_TRUE(ini.Write("C", "z", "3"));
    // The new key in A lands after x=1, ahead of the blank line and the comment about B. The new
    // section is appended after a blank line.
    EXPECT_EQ(ReadTextFile(Path()), "[A]\nx=1\nNew=n\n\n; about B\n[B]\ny=2\n\n[C]\nz=3\n");

    // A section without keys gets the key right after its header.
    WriteTextFile(Path(), "[Empty]\n; nothing yet\n[Next]\n");
    // The same object sees the replaced file, which shows it does not cache content. A section
    // with no keys gets the key straight after its header, ahead of the comment.
    ASSERT_TRUE(ini.Write("Empty", "k", "v"));
    EXPECT_EQ(ReadTextFile(Path()), "[Empty]\nk=v\n; nothing yet\n[Next]\n");
}

TEST_F(IniStoreTest, WriteCreatesFileAndValuesRoundTripExactly)
{
    IniStore ini(Path("fresh.ini"));
    // Each value tests quoting: blanks at the ends, quote characters, "=", comment and header
    // lookalikes, non-ASCII text and a long line.
    const std::string values[] = {
        "plain",
        "",
        "  padded  ",
        "\ttab",
        "\"quoted\"",
        "\"",
        "\"\"",
        "a=b=c",
        "; not a comment",
        "[not a section]",
        "1.500000,2.000000,-3.250000",
        "日本語のテキスト",
        std::string(5000, 'x'),
    };
    for (std::size_t i = 0; i < std::size(values); ++i)
    {
        const std::string key = "Key" + std::to_string(i);
        ASSERT_TRUE(ini.Write("Values", key, values[i])) << key;
        // Reading back must give the exact value, so Write has to quote any value that trimming or
        // quote stripping would otherwise change.
        EXPECT_EQ(ini.Read("Values", key), values[i]) << key;
    }
    // Earlier values survive the later writes.
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(ini.Read("values", "key" + std::to_string(i)), values[i]);
    // Thirteen writes to "Values" still make one section; the lookups above used other cases for
    // both names.
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"Values"});
}

TEST_F(IniStoreTest, LineBreaksAndUnwritableNamesAreRefused)
{
    WriteTextFile(Path(), "[S]\nk=old\n");
    IniStore ini(Path());
    struct Case
    {
        std::string section;
        std::string key;
        std::string value;
    };
    // Refused are CR or LF in any field, and keys containing "=". Also refused are keys that are
    // empty or blank, or start with ";" or "[", since such lines would not read back as that key.
    const Case cases[] = {
        {"S", "k", "two\nlines"},
        {"S", "k", "two\r\nlines"},
        {"S", "k", "trailing\r"},
        {"S", "k\nx", "v"},
        {"S\n[T]", "k", "v"},
        {"S", "a=b", "v"},
        {"S", "", "v"},
        {"S", "   ", "v"},
        {"S", ";k", "v"},
        {"S", "[k", "v"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ini.Write(c.section, c.key, c.value)) << c.section << "/" << c.key;
    // No refused write may touch the file, not even the one key that exists.
    EXPECT_EQ(ReadTextFile(Path()), "[S]\nk=old\n");
}

// Values written from what the section holds, in one locked
// read-modify-write: several keys at once, a new section made on the way,
// and a refused value that leaves everything (also the values before it)
// unwritten.
TEST_F(IniStoreTest, UpdateWritesSeveralValuesFromWhatIsStored)
{
    WriteTextFile(Path(), "; c\n[S]\nCount=4\nState=1\n\n[T]\nx=y\n");
    IniStore ini(Path());
    // The callback reads the section's current values, case-insensitively. The pairs it returns
    // are written in one step.
    ASSERT_TRUE(ini.Update("s", [](const IniReader& read) {
        EXPECT_EQ(read("count"), "4");
        EXPECT_EQ(read("missing"), std::nullopt);
        // Count 4 becomes 5. Existing keys change in place, and New is appended and quoted because
        // of its blanks.
        return Pairs{{"State", "0"}, {"Count", std::to_string(std::stoi(*read("Count")) + 1)},
                     {"New", " padded "}};
    }));
    EXPECT_EQ(ReadTextFile(Path()),
              "; c\n[S]\nCount=5\nState=0\nNew=\" padded \"\n\n[T]\nx=y\n");

    // Updating a missing section creates it with all the returned pairs.
    ASSERT_TRUE(ini.Update("U", [](const IniReader& read) {
        EXPECT_EQ(read("a"), std::nullopt);
        return Pairs{{"a", "1"}, {"b", "2"}};
    }));
    EXPECT_EQ(ini.ReadSection("U"), (Pairs{{"a", "1"}, {"b", "2"}}));

    const std::string before = ReadTextFile(Path());
    // One unwritable pair fails the whole update, so State=9 is not written either.
    EXPECT_FALSE(ini.Update("S", [](const IniReader&) {
        return Pairs{{"State", "9"}, {"Bad", "two\nlines"}};
    }));
    // Returning no pairs succeeds and leaves the file byte for byte as before.
    EXPECT_TRUE(ini.Update("S", [](const IniReader&) { return Pairs{}; }));
    EXPECT_EQ(ReadTextFile(Path()), before);
}

// A counter that two processes step at the same time through Update loses
// no step: the read and the write are one locked operation.
TEST_F(IniStoreTest, UpdateCountersInTwoProcessesLoseNoStep)
{
    constexpr int kSteps = 60;
    // The same lambda runs in two processes; each counts up kSteps times through its own IniStore.
    const bool ok = testsupport::RunInTwoProcesses([&](bool) {
        IniStore own(Path());
        bool written = true;
        for (int i = 0; i < kSteps; ++i)
        {
            written = own.Update("S", [](const IniReader& read) {
                          // The first step sees no Count and starts from 0.
                          const int count = std::stoi(read("Count").value_or("0"));
                          return Pairs{{"Count", std::to_string(count + 1)}};
                      }) && written;
        }
        return written;
    });
    EXPECT_TRUE(ok);
    // Only 120 (2 × 60) shows that no read-increment-write overlapped another.
    EXPECT_EQ(IniStore(Path()).Read("S", "Count"), std::to_string(2 * kSteps));
}

TEST_F(IniStoreTest, WriteFailsWhenFolderIsMissing)
{
    // The write fails because the folder is missing; Write does not create folders.
    IniStore ini(Dir().File("no-folder/x.ini"));
    EXPECT_FALSE(ini.Write("a", "b", "c"));
}

TEST_F(IniStoreTest, DeleteKeyAndSection)
{
    WriteTextFile(Path(), "[A]\nx=1\ny=2\n; keep me\n[B]\nz=3\n");
    IniStore ini(Path());
    ASSERT_TRUE(ini.DeleteKey("a", "X"));
    EXPECT_EQ(ini.Read("A", "x"), std::nullopt);
    EXPECT_EQ(ini.Read("A", "y"), "2");
    // Only the deleted line goes; the comment and the other section stay.
    EXPECT_EQ(ReadTextFile(Path()), "[A]\ny=2\n; keep me\n[B]\nz=3\n");

    ASSERT_TRUE(ini.DeleteSection("a"));
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"B"});
    EXPECT_EQ(ini.Read("B", "z"), "3");
    // Deleting a section removes its header, its keys and the comment lines up to the next header.
    EXPECT_EQ(ReadTextFile(Path()), "[B]\nz=3\n");

    // Removing what is absent succeeds and leaves the file alone.
    WriteTextFile(Path(), "[B]\r\nz=3\r\n");
    // Absent key, absent section and absent section delete all succeed. The CRLF ends surviving
    // below show the file was not rewritten.
    EXPECT_TRUE(ini.DeleteKey("B", "nope"));
    EXPECT_TRUE(ini.DeleteKey("Nope", "z"));
    EXPECT_TRUE(ini.DeleteSection("Nope"));
    EXPECT_EQ(ReadTextFile(Path()), "[B]\r\nz=3\r\n");

    // A missing file (even in a missing folder) has nothing to remove.
    IniStore missing(Dir().File("no-folder/none.ini"));
    EXPECT_TRUE(missing.DeleteKey("a", "b"));
    EXPECT_TRUE(missing.DeleteSection("a"));
    // Deleting from a missing file must not create its folder.
    EXPECT_FALSE(std::filesystem::exists(Dir().File("no-folder")));
}

// Windows reads the first section of a name and the first copy of a key in
// it; writes and deletions must agree with what reads show.
TEST_F(IniStoreTest, DuplicatesResolveToFirstOccurrence)
{
    // Section A appears twice (as [A] and [a]), and k twice in the first copy.
    WriteTextFile(Path(), "[A]\nk=1\nk=2\n[B]\nx=1\n[a]\nk=3\nm=4\n");
    IniStore ini(Path());
    EXPECT_EQ(ini.Read("A", "k"), "1");
    // m exists only in the second copy of the section, which reads ignore.
    EXPECT_EQ(ini.Read("A", "m"), std::nullopt);
    EXPECT_EQ(ini.ReadSection("A"), (Pairs{{"k", "1"}}));
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"A", "B"}));

    ASSERT_TRUE(ini.Write("A", "k", "9"));
    EXPECT_EQ(ini.Read("A", "k"), "9");
    ASSERT_TRUE(ini.Write("A", "m", "5"));
    EXPECT_EQ(ini.Read("A", "m"), "5");
    // Only the first k changes, m is appended to the first A, and the later [a] is untouched.
    EXPECT_EQ(ReadTextFile(Path()), "[A]\nk=9\nk=2\nm=5\n[B]\nx=1\n[a]\nk=3\nm=4\n");

    ASSERT_TRUE(ini.DeleteKey("A", "k"));
    // After the delete, k must not reappear from the duplicate k=2 or the later [a].
    EXPECT_EQ(ini.Read("A", "k"), std::nullopt);

    ASSERT_TRUE(ini.DeleteSection("A"));
    EXPECT_EQ(ini.Read("A", "k"), std::nullopt);
    EXPECT_EQ(ini.Read("A", "m"), std::nullopt);
    // Deleting the section removes every copy of that name, so [a] with k=3 and m=4 goes too.
    EXPECT_EQ(ReadTextFile(Path()), "[B]\nx=1\n");
}

TEST_F(IniStoreTest, ManyKeysKeepOrder)
{
    IniStore ini(Path());
    std::string text = "[List]\n";
    // 3000 keys, File0 to File2999, in one section.
    for (int i = 0; i < 3000; ++i)
        text += "File" + std::to_string(i) + "=/photos/img" + std::to_string(i) + ".tif\n";
    WriteTextFile(Path(), text);
    // An existing key in the middle changes in place.
    ASSERT_TRUE(ini.Write("List", "File1500", "/photos/changed.tif"));
    // A new key is appended, making 3001 pairs.
    ASSERT_TRUE(ini.Write("List", "File3000", "/photos/new.tif"));
    const Pairs pairs = ini.ReadSection("List");
    ASSERT_EQ(pairs.size(), 3001u);
    EXPECT_EQ(pairs[1500].second, "/photos/changed.tif");
    // Index 2999 still holds File2999, so order survived both rewrites.
    EXPECT_EQ(pairs[2999].first, "File2999");
    EXPECT_EQ(pairs[3000], (std::pair<std::string, std::string>{"File3000", "/photos/new.tif"}));
}

// Every write is a locked read-modify-write, so writers with their own
// objects lose nothing.
TEST_F(IniStoreTest, ConcurrentWritersInThreadsLoseNothing)
{
    // Four threads, each with its own IniStore, write 50 keys apiece on one file.
    constexpr int kThreads = 4;
    constexpr int kKeys = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                IniStore own(Path());
                for (int k = 0; k < kKeys; ++k)
                {
                    const std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
                    // Threads split by parity into two sections, so two threads contend within
                    // each section and across the file.
                    if (!own.Write(t % 2 ? "Odd" : "Even", key, std::to_string(t * 1000 + k)))
                        ++failures;
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const IniStore ini(Path());
    int found = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
        {
            const std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
            // The comparison adds 1 per key found with its expected value.
            found += ini.Read(t % 2 ? "Odd" : "Even", key) == std::to_string(t * 1000 + k);
        }
    // 200 (4 × 50) means no write was lost to another thread's rewrite.
    EXPECT_EQ(found, kThreads * kKeys);
}

TEST_F(IniStoreTest, ConcurrentWritersInProcessesLoseNothing)
{
    constexpr int kKeys = 50;
    // Parent and child write distinct keys into the same section at the same time.
    const bool ok = testsupport::RunInTwoProcesses(
        [&](bool isChild)
        {
            IniStore own(Path());
            bool written = true;
            for (int k = 0; k < kKeys; ++k)
                written = own.Write("Shared", (isChild ? "Child" : "Parent") + std::to_string(k),
                                    "v") &&
                          written;
            return written;
        });
    EXPECT_TRUE(ok);
    // 100 keys (2 × 50) show neither process overwrote the other's rewrite.
    EXPECT_EQ(IniStore(Path()).ReadSection("Shared").size(), 2u * kKeys);
}

TEST_F(IniStoreTest, ReaderNeverSeesPartialFile)
{
    IniStore ini(Path());
    // The fixed key is written before the writer starts, so every read must find it.
    ASSERT_TRUE(ini.Write("Fixed", "Key", "value"));
    std::atomic<bool> done{false};
    std::atomic<int> writeFailures{0};
    std::thread writer(
        [&]
        {
            IniStore own(Path());
            for (int i = 0; i < 100; ++i)
            {
                // The file grows and shrinks, so a torn read would show.
                if (!own.Write("Padding", "Data", std::string(i % 2 ? 10 : 50000, 'p')))
                    ++writeFailures;
            }
            done = true;
        });
    int reads = 0;
    int bad = 0;
    // Keeps reading while the writer runs, and at least 10 times even if the writer finishes
    // first.
    while (!done || reads < 10)
    {
        // A missing or wrong value here would mean a read saw a file only part written.
        if (ini.Read("Fixed", "Key") != "value")
            ++bad;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(writeFailures, 0);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
}

} // namespace
