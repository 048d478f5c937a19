/*
 * Tests CImageFileList, its ini reader CReadIni, and the project's commands that save and open
 * list files. Entries are either built by hand, with no file behind them, or read from real 16-bit
 * TIFFs, because ReadFile only keeps entries whose files ReadInfo accepts. The usual path is
 * AddFile, then SetSortKey to reorder, then FormatListFile or WriteFile to produce CR LF ini text,
 * then ReadFile to renumber, check the values and drop unreadable files. Each step's effect on the
 * change count, the list-changed flag and the modified flag is checked. The second fixture drives
 * the same file format through the project object, including failed saves and open list files.
 */
#include "correction/ImageFileList.h"

#include "core/ErrorRecord.h"
#include "core/PathUtils.h"
#include "platform/Text.h"
#include "tests/correction/ProjectTestSupport.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/ReplaceFailures.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ReadTextFile;
using testsupport::RecordingMessageSink;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteTextFile;

namespace {

// A list that records what it was told of removals.
class RecordingList : public CImageFileList
{
public:
    // Keeps each notified path in the order the list reports it, so the tests can check for
    // exactly one notice per removed entry and none for a path that was not listed.
    void OnItemRemoved(const std::string& path) override { removed.push_back(path); }
    using CImageFileList::m_entries;

    // Grows only through OnItemRemoved; the tests never clear it, so each test uses a fresh list.
    std::vector<std::string> removed;
};

// An entry built by hand: no file behind it.
CImageFileInfo HandEntry(const std::string& path, int check = 1, const std::string& lut = "なし",
                         ImageFileType type = kImageFileTiff16)
{
    // No ReadInfo is run, so size and other file data keep their defaults. Such an entry can be
    // added, sorted and written, but ReadFile would drop it because no file exists for its path.
    CImageFileInfo entry;
    entry.m_path = path;
    entry.m_check = check;
    entry.m_lutName = lut;
    entry.m_type = type;
    // The detected type is set to the same value as the type, so a query that reads either field
    // sees the same type.
    entry.m_detectedType = type;
    return entry;
}

// Reads the entries through GetItem in index order. Sorting reorders the indexes, so the result is
// the current sorted order, not the order of adding.
std::vector<std::string> Paths(const CImageFileList& list)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < list.GetCount(); ++i)
        paths.push_back(list.GetItem(i).m_path);
    return paths;
}

// Collects the entry numbers in the same index order as Paths. Comparing the two shows whether the
// numbers were recounted after a removal or a read.
std::vector<int> Numbers(const CImageFileList& list)
{
    std::vector<int> numbers;
    for (std::size_t i = 0; i < list.GetCount(); ++i)
        numbers.push_back(list.GetItem(i).m_number);
    return numbers;
}

// The lines of one entry of a list file.
std::string EntryLines(int index, const std::string& name, int number, int check,
                       const std::string& lut)
{
    // "ImageFile" plus up to 11 characters for an int, "_" and the terminator stays well within 32
    // bytes. Index 3 gives "ImageFile00003_".
    char key[32];
    std::snprintf(key, sizeof key, "ImageFile%05d_", index);
    const std::string k = key;
    // For example, EntryLines(1, "/x.tif", 7, 0, "Warm") gives four LF lines:
    // ImageFile00001_Name=/x.tif, ImageFile00001_No=7, ImageFile00001_Check=0 and
    // ImageFile00001_Lut=Warm. These are LF ends, unlike the CR LF that FormatListFile writes, so
    // the reading tests cover both.
    return k + "Name=" + name + "\n" + k + "No=" + std::to_string(number) + "\n" + k +
           "Check=" + std::to_string(check) + "\n" + k + "Lut=" + lut + "\n";
}

// Puts a CR before each LF. The input is LF-only text, because an existing CR LF would turn into
// CR CR LF.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Every key of an ini text in lower case (the part of each line before "=").
std::string LowerCaseKeys(const std::string& text)
{
    // Works one line at a time. Each line keeps its LF, and only the text before the first "=" is
    // lowered. "[ImageFileList]" has no "=", so it keeps its case, while "ImageFile_Count=2"
    // becomes "imagefile_count=2". Values such as paths are left untouched.
    std::string out;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        // The end moves past the LF so the copied line keeps its terminator. A last line without
        // an LF runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        out += equals == std::string::npos
                   ? line
                   : platform::ToLowerAscii(line.substr(0, equals)) + line.substr(equals);
        start = end;
    }
    return out;
}

// Appends each percent to reports; with stopAt, answers false from the
// report that makes it that many on.
class ProgressRecorder final : public IProgressSink
{
public:
    // Holds a reference, so the vector must outlive the recorder. With stopAt 0, Report always
    // answers true. With stopAt 2, the first report leaves size 1 and answers true, and the second
    // leaves size 2 and answers false.
    explicit ProgressRecorder(std::vector<double>& reports, std::size_t stopAt = 0)
        : m_reports(reports), m_stopAt(stopAt)
    {}
    bool Report(double percent) override
    {
        m_reports.push_back(percent);
        // The percent is stored before the answer is chosen, so the report that cancels still
        // shows up in the vector.
        return m_stopAt == 0 || m_reports.size() < m_stopAt;
    }

private:
    std::vector<double>& m_reports;
    std::size_t m_stopAt;
};

class ImageFileListTest : public testing::Test
{
protected:
    // Members are built in declaration order. m_dir comes before m_cache and m_config, so the
    // temporary folder exists before the XDG cache and config variables are pointed inside it. Any
    // code that reads those variables during a test therefore stays within the fixture's folder.
    ImageFileListTest()
        : m_cache("XDG_CACHE_HOME", m_dir.Path() + "cache"),
          m_config("XDG_CONFIG_HOME", m_dir.Path() + "config")
    {}

    // A 64 x 64 16-bit TIFF that ReadInfo accepts.
    std::string MakeTiff(const std::string& name)
    {
        // A 64 x 64 gradient passes ReadInfo. A 20 x 20 image written the same way is refused, as
        // MissingFilesAreSkippedAndReportedOnce shows, so the size matters here.
        const std::string path = m_dir.File(name);
        CRGBImage image = projecttest::GradientImage(64, 64);
        projecttest::WriteTiff16(path, image, {});
        return path;
    }

    // ReadInfo returns 1 when it accepts a file. EXPECT rather than ASSERT lets the test continue,
    // and the check mark and LUT are set after the read because ReadInfo fills the entry from the
    // file.
    CImageFileInfo FileEntry(const std::string& path, int check = 1,
                             const std::string& lut = "なし")
    {
        CImageFileInfo entry;
        EXPECT_EQ(entry.ReadInfo(path), 1) << path;
        entry.m_check = check;
        entry.m_lutName = lut;
        return entry;
    }

    // All list-file tests of this fixture share this one path, so each ReadText overwrites what an
    // earlier case wrote.
    std::string ListPath() const { return m_dir.File("list.cvl"); }

    // Writes the text as the list file and reads it.
    void ReadText(CImageFileList& list, const std::string& text,
                  const std::vector<std::string>& luts = {})
    {
        // The luts argument lists the installed LUT names. A stored LUT name that is not in it,
        // even one differing only in case, reads back as kNoLutName.
        WriteTextFile(ListPath(), text);
        EXPECT_EQ(list.ReadFile(ListPath(), luts), 1);
    }

    // Declared first so that its path is ready for the ScopedEnv initializers in the constructor.
    TempDir m_dir;
    ScopedEnv m_cache;
    ScopedEnv m_config;
    // The tests expect ReadFile's reports about skipped files, and the project's save errors, to
    // arrive here as a string id with its arguments.
    RecordingMessageSink m_messages;
};

// The change count moves with every change of the entries, and with every
// entry handed out to be changed; reading the list leaves it.
TEST_F(ImageFileListTest, ChangeCountMovesWithEveryChangeAndNotWithReading)
{
    const std::string tiff = MakeTiff("a.tif");
    CImageFileList list;
    const CImageFileList& reading = list;
    // Every step acts on the same list in this order. "The same path refused" needs a.tif added
    // first, and "an entry removed" needs it still present. Each step says only whether the count
    // must move, not by how much.
    const struct
    {
        const char* what;
        std::function<void()> step;
        bool changes;
    } steps[] = {
        {"an entry added", [&] { list.AddFile(HandEntry("/p/b.tif", 0), 0); }, true},
        {"a second added", [&] { list.AddFile(HandEntry("/p/a.tif"), 0); }, true},
        {"the same path refused", [&] { list.AddFile(HandEntry("/p/a.tif"), 10); }, false},
        {"read through the const forms",
         [&] {
             // Calling through a const reference picks the const overloads. These hand out nothing
             // that can be changed, so the count stays still, while the non-const GetItem below
             // moves it even though it only returns a reference.
             reading.GetItem(0);
             reading.GetCheckedItem(0);
             reading.GetCheckedCount();
             reading.GetShownCount();
             reading.HasCheckedOtherThanType4();
             reading.CountType4();
             reading.FormatListFile();
         },
         false},
        {"an entry handed out to be changed", [&] { list.GetItem(1).m_check = 0; }, true},
        {"a shown entry handed out", [&] { list.GetShownItem(0); }, true},
        {"a checked entry handed out", [&] { list.GetCheckedItem(0); }, true},
        {"sorted", [&] { list.SetSortKey(kSortByName); }, true},
        {"a path not listed removed", [&] { list.RemoveFiles({"/p/none.tif"}); }, false},
        {"an entry removed", [&] { list.RemoveFiles({"/p/a.tif"}); }, true},
        {"cleared", [&] { list.Clear(); }, true},
        {"a list file read",
         [&] { ReadText(list, "[ImageFileList]\nImageFile_Count=1\n" +
                                  EntryLines(0, tiff, 0, 1, "なし")); },
         true},
    };
    // SCOPED_TRACE attaches the step's label to any failure, because the loop itself gives no clue
    // which step broke.
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        const std::uint64_t before = list.GetChangeCount();
        step.step();
        EXPECT_EQ(list.GetChangeCount() != before, step.changes);
    }
    // After Clear, the only entry left is the one read from the list file; the file's a.tif
    // replaced the hand-built entries.
    EXPECT_EQ(list.GetCount(), 1u);
}

// --- CReadIni ---------------------------------------------------------------

TEST_F(ImageFileListTest, ReadIniSplitsAtTheFirstEqualsAndKeepsTheFirstValue)
{
    // The lines cover the cases one by one: a key outside the section, a value holding "=", blanks
    // around key and value, the same key again in other case, a line without "=", a quoted value
    // and an empty value.
    WriteTextFile(ListPath(), "Before=1\n"
                              "[ImageFileList]\n"
                              "Key=a=b\n"
                              "Spaced = v \n"
                              "KEY=second\n"
                              "no equals here\n"
                              "Quoted=\" q \"\n"
                              "Empty=\n");
    // No section is named, so ImageFileList is read and "Before=1", which lies ahead of it, is
    // not.
    const CReadIni ini(ListPath());
    EXPECT_EQ(ini.GetString("Key"), "a=b");
    // Keys are found without regard to case, and "KEY=second" does not replace the value that came
    // first.
    EXPECT_EQ(ini.GetString("key"), "a=b");
    // Key and value are trimmed, as in every private-profile file; quotes
    // keep blanks.
    EXPECT_EQ(ini.GetString("Spaced"), "v");
    // The name asked for is trimmed as well, so " spaced " finds "Spaced".
    EXPECT_EQ(ini.GetString(" spaced "), "v");
    EXPECT_EQ(ini.GetString("Quoted"), " q ");
    // A line without "=" holds no key.
    EXPECT_FALSE(ini.HasKey(""));
    EXPECT_FALSE(ini.HasKey("no equals here"));
    // "Empty=" still counts as a key; HasKey tells it apart from a key that is absent, even though
    // both give an empty string.
    EXPECT_TRUE(ini.HasKey("Empty"));
    EXPECT_FALSE(ini.HasKey("Before"));
    EXPECT_EQ(ini.GetString("Missing"), "");
    // Four keys: Key, Spaced, Quoted and Empty. The repeated KEY, the line without "=" and Before
    // are not counted.
    EXPECT_EQ(ini.GetKeyCount(), 4u);
}

TEST_F(ImageFileListTest, ReadIniFindsTheSectionAsPrivateProfileFilesDo)
{
    struct Case
    {
        const char* head;
        bool found;
    };
    // The section name is matched without regard to case, and blanks inside and around the
    // brackets are allowed. A longer name or a name without brackets opens no section.
    const Case cases[] = {
        {"[ImageFileList]\n", true},
        {"[ImageFileList]\r\n", true},
        {"\xEF\xBB\xBF[ImageFileList]\n", true}, // an editor's byte-order mark
        {"[imagefilelist]\n", true},
        {"[ImageFileList] \n", true},
        {" [ ImageFileList ]\r\n", true},
        {"[ImageFileList2]\n", false},
        {"ImageFileList\n", false},
    };
    for (const Case& c : cases)
    {
        // The same file is rewritten for each case and a fresh CReadIni is built, so nothing
        // carries over between cases.
        WriteTextFile(ListPath(), std::string(c.head) + "Key=1\n");
        const CReadIni ini(ListPath());
        EXPECT_EQ(ini.HasKey("Key"), c.found) << c.head;
    }
}

TEST_F(ImageFileListTest, ReadIniStopsAtTheNextSectionAndReadsOtherSections)
{
    WriteTextFile(ListPath(), "[Other]\nKey=other\n[ImageFileList]\nKey=list\n[Next]\nLater=1\n");
    // Reading stops at "[Next]", so "Later" is not found even though it comes after the section.
    EXPECT_EQ(CReadIni(ListPath()).GetString("Key"), "list");
    EXPECT_FALSE(CReadIni(ListPath()).HasKey("Later"));
    EXPECT_EQ(CReadIni(ListPath(), "Other").GetString("Key"), "other");
    // A list file that does not exist reads as an empty section, not as an error the test can see.
    EXPECT_EQ(CReadIni(m_dir.File("missing.cvl")).GetKeyCount(), 0u);
}

TEST_F(ImageFileListTest, ReadIniGetIntTakesTheLeadingDecimalNumber)
{
    struct Case
    {
        const char* line; // nullptr: the key is missing
        int expected;
    };
    // The number is read as base 10 from the front of the value: "12abc" gives 12, and "0x10"
    // gives 0 because the x ends the digits. Overflow clamps to INT_MAX or INT_MIN. A non-empty
    // value without digits, such as "abc" or "-", writes 0, while an empty value or a missing key
    // leaves the variable untouched.
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+5", 5},
        {"12abc", 12},
        {"  3", 3},
        {"abc", 0},
        {"-", 0},
        {"0x10", 0},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {"", 1234},      // an empty value leaves the default
        {nullptr, 1234}, // so does a missing key
    };
    for (const Case& c : cases)
    {
        WriteTextFile(ListPath(), c.line ? std::string("[ImageFileList]\nValue=") + c.line + "\n"
                                         : std::string("[ImageFileList]\n"));
        const CReadIni ini(ListPath());
        // Starting from 1234 rather than 0 makes "left alone" visible as a separate result from
        // "set to 0".
        int value = 1234;
        ini.GetInt("Value", value);
        EXPECT_EQ(value, c.expected) << (c.line ? c.line : "(missing)");
    }
}

// --- Adding, removing, filters ------------------------------------------------

TEST_F(ImageFileListTest, AddFileRefusesTheSamePathButNotADifferentCase)
{
    RecordingList list;
    // The second argument is how many existing entries to compare against, not a position; every
    // accepted entry is appended. A successful add also sets the list-changed flag.
    EXPECT_TRUE(list.AddFile(HandEntry("/p/a.tif"), list.GetCount()));
    EXPECT_TRUE(list.IsListChanged());
    list.SetListChanged(false);

    // The same path is refused and leaves the flag clear. "/p/A.tif" is accepted next because
    // paths compare with case.
    EXPECT_FALSE(list.AddFile(HandEntry("/p/a.tif"), list.GetCount()));
    EXPECT_FALSE(list.IsListChanged());
    EXPECT_TRUE(list.AddFile(HandEntry("/p/A.tif"), list.GetCount()));
    EXPECT_TRUE(list.AddFile(HandEntry("/p/b.tif"), list.GetCount()));
    // Only the first `limit` entries are compared.
    EXPECT_TRUE(list.AddFile(HandEntry("/p/b.tif"), 2));
    EXPECT_FALSE(list.AddFile(HandEntry("/p/b.tif"), 100));

    EXPECT_EQ(Paths(list),
              (std::vector<std::string>{"/p/a.tif", "/p/A.tif", "/p/b.tif", "/p/b.tif"}));
    // Numbers are handed out in the order of adding, duplicates included.
    EXPECT_EQ(Numbers(list), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ImageFileListTest, RemovingNumberThreeOfSixRenumbersAndNotifies)
{
    RecordingList list;
    for (int i = 0; i < 6; ++i)
        list.AddFile(HandEntry("/p/" + std::to_string(i) + ".tif"), list.GetCount());
    // Shown in another order than the numbers'.
    list.SetSortKey(kSortByNumber);
    ASSERT_EQ(Numbers(list), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    list.SetListChanged(false);

    // The path that is not in the list is ignored without a notice.
    list.RemoveFiles({"/p/3.tif", "/p/nothere.tif"});
    EXPECT_TRUE(list.IsListChanged());
    EXPECT_EQ(list.removed, (std::vector<std::string>{"/p/3.tif"}));
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"/p/5.tif", "/p/4.tif", "/p/2.tif", "/p/1.tif",
                                                     "/p/0.tif"}));
    // Numbers above the removed 3 drop by one (5 becomes 4 and 4 becomes 3), and the descending
    // order stays in place.
    EXPECT_EQ(Numbers(list), (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST_F(ImageFileListTest, RemoveFilesComparesCaseAndRemovesOneEntryPerPath)
{
    RecordingList list;
    for (const char* path : {"/p/a.tif", "/p/b.tif", "/p/c.tif", "/p/d.tif"})
        list.AddFile(HandEntry(path), list.GetCount());
    list.SetListChanged(false);

    // No entry matches "/p/A.tif" with its case, so nothing is removed, no notice is sent and the
    // flag stays clear.
    list.RemoveFiles({"/p/A.tif"});
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_TRUE(list.removed.empty());
    EXPECT_FALSE(list.IsListChanged());

    // The notices follow the order of the request, and the repeated a.tif removes only one entry.
    // The remaining b.tif is renumbered from 1 to 0.
    list.RemoveFiles({"/p/d.tif", "/p/a.tif", "/p/a.tif", "/p/c.tif"});
    EXPECT_EQ(list.removed, (std::vector<std::string>{"/p/d.tif", "/p/a.tif", "/p/c.tif"}));
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"/p/b.tif"}));
    EXPECT_EQ(Numbers(list), (std::vector<int>{0}));
}

TEST_F(ImageFileListTest, DisplayFiltersAndCheckedItems)
{
    CImageFileList list;
    // Entries 0 and 2 are checked; the other three are not.
    const int checks[] = {1, 0, 1, 0, 0};
    for (int i = 0; i < 5; ++i)
        list.AddFile(HandEntry("/p/" + std::to_string(i) + ".tif", checks[i]), list.GetCount());

    struct Case
    {
        int filter;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {kShowAll, {"/p/0.tif", "/p/1.tif", "/p/2.tif", "/p/3.tif", "/p/4.tif"}},
        {kShowChecked, {"/p/0.tif", "/p/2.tif"}},
        {kShowUnchecked, {"/p/1.tif", "/p/3.tif", "/p/4.tif"}},
    };
    for (const Case& c : cases)
    {
        list.SetDisplayFilter(c.filter);
        ASSERT_EQ(list.GetShownCount(), c.shown.size()) << c.filter;
        for (std::size_t n = 0; n < c.shown.size(); ++n)
        {
            // GetShownItem counts only the entries the current filter shows, and returns nullptr
            // from the first index past them.
            ASSERT_NE(list.GetShownItem(n), nullptr);
            EXPECT_EQ(list.GetShownItem(n)->m_path, c.shown[n]) << c.filter;
        }
        EXPECT_EQ(list.GetShownItem(c.shown.size()), nullptr) << c.filter;
    }
    // An unknown filter is not taken.
    list.SetDisplayFilter(7);
    EXPECT_EQ(list.GetDisplayFilter(), kShowUnchecked);

    list.SetDisplayFilter(kShowUnchecked);
    // The checked queries ignore the display filter: two checked entries are found even while only
    // unchecked ones are shown.
    ASSERT_EQ(list.GetCheckedCount(), 2u);
    EXPECT_EQ(list.GetCheckedItem(1)->m_path, "/p/2.tif");
    EXPECT_EQ(list.GetCheckedItem(2), nullptr);
    const CImageFileList& constList = list;
    EXPECT_EQ(constList.GetCheckedItem(0)->m_path, "/p/0.tif");
}

TEST_F(ImageFileListTest, Type4Queries)
{
    struct Case
    {
        std::vector<std::pair<ImageFileType, int>> entries; // type, check
        std::size_t type4;
        bool checkedOther;
        bool checkedType4;
    };
    // The Type4 queries count entries of kImageFileRaw here. In the last case, both raw entries
    // count toward CountType4, checked or not, while the checked JPEG makes
    // HasCheckedOtherThanType4 true.
    const Case cases[] = {
        {{}, 0, false, false},
        {{{kImageFileTiff16, 1}, {kImageFileRaw, 0}}, 1, true, false},
        {{{kImageFileTiff16, 0}, {kImageFileRaw, 1}}, 1, false, true},
        {{{kImageFileJpeg, 1}, {kImageFileRaw, 1}, {kImageFileRaw, 0}}, 2, true, true},
    };
    for (const Case& c : cases)
    {
        CImageFileList list;
        int i = 0;
        // Each path gets its own number, so AddFile accepts every entry whatever limit it compares
        // against.
        for (const auto& [type, check] : c.entries)
            list.AddFile(HandEntry("/p/" + std::to_string(i++), check, "なし", type),
                         list.GetCount());
        EXPECT_EQ(list.CountType4(), c.type4);
        EXPECT_EQ(list.HasCheckedOtherThanType4(), c.checkedOther);
        EXPECT_EQ(list.HasCheckedType4(), c.checkedType4);
    }
}

TEST_F(ImageFileListTest, ClearResetsEverythingButTheModifiedFlag)
{
    CImageFileList list;
    list.AddFile(HandEntry("/p/a.tif"), 0);
    // The first call chooses name ascending and the second flips it to descending, so Clear has a
    // non-default direction to reset.
    list.SetSortKey(kSortByName);
    list.SetSortKey(kSortByName);
    list.SetDisplayFilter(kShowChecked);
    list.SetModified(true);

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_FALSE(list.IsListChanged());
    EXPECT_EQ(list.GetSortKey(), kSortByNumber);
    for (int key = 0; key < kSortKeyCount; ++key)
        EXPECT_EQ(list.GetSortDirection(key), kSortAscending);
    EXPECT_EQ(list.GetDisplayFilter(), kShowAll);
    // Clear resets the entries, the sort key, every direction, the filter and the list-changed
    // flag, but the modified flag stays set.
    EXPECT_TRUE(list.IsModified());
}

// --- Sorting ------------------------------------------------------------------

TEST_F(ImageFileListTest, SortKeysAndDirections)
{
    // id: folder, name, check, LUT; added in this order (numbers 0..4).
    struct Item
    {
        const char* path;
        int check;
        const char* lut;
    };
    // Folders and names mix cases, and one LUT is non-ASCII, so every key has to deal with case
    // folding and ties.
    const Item items[] = {
        {"/b/Beta.tif", 0, "warm"},    // 0
        {"/A/alpha.tif", 1, "Cool"},   // 1
        {"/c/Gamma.tif", 1, "なし"},   // 2
        {"/a2/delta.tif", 0, "Amber"}, // 3
        {"/C/beta2.tif", 1, "bright"}, // 4
    };
    struct Case
    {
        int key;
        int direction;
        std::vector<int> order;
    };
    // Descending is not simply the reverse of ascending. Under check, descending gives 0,3,1,2,4,
    // with unchecked entries first but each group still in the order of adding. Under folder,
    // "/c/" and "/C/" fold equal, so 2 stays ahead of 4 in both directions.
    const Case cases[] = {
        {kSortByNumber, kSortAscending, {0, 1, 2, 3, 4}},
        {kSortByNumber, kSortDescending, {4, 3, 2, 1, 0}},
        // Checked first; equal keys keep their order.
        {kSortByCheck, kSortAscending, {1, 2, 4, 0, 3}},
        {kSortByCheck, kSortDescending, {0, 3, 1, 2, 4}},
        // Letters compare without case; "beta.tif" < "beta2.tif" ('.' < '2').
        {kSortByName, kSortAscending, {1, 0, 4, 3, 2}},
        {kSortByName, kSortDescending, {2, 3, 4, 0, 1}},
        // UTF-8 "なし" sorts after every ASCII name.
        {kSortByLut, kSortAscending, {3, 4, 1, 0, 2}},
        {kSortByLut, kSortDescending, {2, 0, 1, 4, 3}},
        // "/a/" < "/a2/" < "/b/" < "/c/" == "/C/" (folded).
        {kSortByFolder, kSortAscending, {1, 3, 0, 2, 4}},
        {kSortByFolder, kSortDescending, {2, 4, 0, 3, 1}},
    };
    for (const Case& c : cases)
    {
        CImageFileList list;
        for (const Item& item : items)
            list.AddFile(HandEntry(item.path, item.check, item.lut), list.GetCount());
        list.SetListChanged(false);
        // The current key flips on the first call; another key starts ascending.
        list.SetSortKey(c.key);
        if (list.GetSortDirection(c.key) != c.direction)
            list.SetSortKey(c.key);
        ASSERT_EQ(list.GetSortKey(), c.key);
        ASSERT_EQ(list.GetSortDirection(c.key), c.direction);
        // Reordering the entries sets the list-changed flag even though no entry was added or
        // removed.
        EXPECT_TRUE(list.IsListChanged());
        std::vector<int> order;
        for (std::size_t i = 0; i < list.GetCount(); ++i)
            order.push_back(list.GetItem(i).m_number);
        EXPECT_EQ(order, c.order) << "key " << c.key << " direction " << c.direction;
    }
}

TEST_F(ImageFileListTest, SetSortKeyTwiceRestoresTheDirection)
{
    CImageFileList list;
    list.SetSortKey(kSortByLut);
    EXPECT_EQ(list.GetSortDirection(kSortByLut), kSortAscending);
    list.SetSortKey(kSortByLut);
    EXPECT_EQ(list.GetSortDirection(kSortByLut), kSortDescending);
    list.SetSortKey(kSortByLut);
    EXPECT_EQ(list.GetSortDirection(kSortByLut), kSortAscending);
    // Changing the key keeps each key's own direction.
    list.SetSortKey(kSortByLut);
    list.SetSortKey(kSortByName);
    EXPECT_EQ(list.GetSortDirection(kSortByLut), kSortDescending);
    EXPECT_EQ(list.GetSortDirection(kSortByName), kSortAscending);

    list.SetListChanged(false);
    // Key 5 and key -1 lie outside the sort keys. Both calls are ignored without setting the flag,
    // and an unknown key's direction reads as ascending.
    list.SetSortKey(5);
    list.SetSortKey(-1);
    EXPECT_EQ(list.GetSortKey(), kSortByName);
    EXPECT_FALSE(list.IsListChanged());
    EXPECT_EQ(list.GetSortDirection(99), kSortAscending);
}

// Many equal keys: a comparison that is not a strict weak ordering makes
// std::sort read outside the range (the sanitizers catch that) or leave
// the entries out of order.
TEST_F(ImageFileListTest, SortingManyEqualNamesGivesAValidOrder)
{
    // Three of these names fold to the same lower-case name, so the name key sees many ties. With
    // folders chosen by i % 3 and checks by i % 2, the folder and check keys also have long runs
    // of equal values.
    const char* names[] = {"same.tif", "SAME.tif", "other.tif", "Same.TIF", "zz.tif"};
    for (int key : {kSortByName, kSortByCheck, kSortByFolder})
    {
        CImageFileList list;
        for (int i = 0; i < 300; ++i)
            list.AddFile(HandEntry("/f" + std::to_string(i % 3) + "/" + names[i % 5], i % 2),
                         0); // equal paths too
        list.SetSortKey(key);
        list.SetSortKey(key);
        // The second call flips the direction, so every key is tested descending.
        ASSERT_EQ(list.GetSortDirection(key), kSortDescending);
        ASSERT_EQ(list.GetCount(), 300u);
        // After sorting, the numbers must be exactly 0..299. Any number lost or repeated shows
        // that the sort damaged the entries rather than only misordering them.
        std::vector<int> numbers = Numbers(list);
        std::sort(numbers.begin(), numbers.end());
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(numbers[static_cast<std::size_t>(i)], i) << "an entry lost or doubled";
        for (std::size_t i = 1; i < list.GetCount(); ++i)
        {
            const CImageFileInfo& a = list.GetItem(i - 1);
            const CImageFileInfo& b = list.GetItem(i);
            // Under check descending, unchecked entries (0) come first, so adjacent check marks
            // never decrease. Under the name and folder keys, adjacent keys never increase.
            if (key == kSortByCheck)
                EXPECT_LE(a.m_check, b.m_check) << i;
            else if (key == kSortByName)
                EXPECT_GE(platform::ToLowerAscii(GetFileNameFromPath(a.m_path)),
                          platform::ToLowerAscii(GetFileNameFromPath(b.m_path)))
                    << i;
            else
                EXPECT_GE(GetFolderFromPath(a.m_path), GetFolderFromPath(b.m_path)) << i;
        }
    }
}

// --- Writing --------------------------------------------------------------------

TEST_F(ImageFileListTest, FormatListFileWritesTheDocumentedLayout)
{
    CImageFileList list;
    list.AddFile(HandEntry("/home/me/Pictures/a.tif", 1, "なし"), 0);
    list.AddFile(HandEntry("/home/me/Pictures/b.jpg", 0, "Warm"), 1);
    // Two calls leave check descending. Choosing name afterwards gives SortMode=2 and
    // SortUpDown01=2, while every key never flipped is written as 1.
    list.SetSortKey(kSortByCheck);
    list.SetSortKey(kSortByCheck);
    list.SetSortKey(kSortByName);

    // One way to read the layout from this trace: SortMode is the key's index, SortUpDown holds 1
    // for ascending and 2 for descending, each line ends in CR LF, and entry keys use a five-digit
    // index.
    const std::string expected = "[ImageFileList]\r\n"
                                 "Ver=2.0\r\n"
                                 "SortMode=2\r\n"
                                 "SortUpDown00=1\r\n"
                                 "SortUpDown01=2\r\n"
                                 "SortUpDown02=1\r\n"
                                 "SortUpDown03=1\r\n"
                                 "SortUpDown04=1\r\n"
                                 "ImageFile_Count=2\r\n"
                                 "ImageFile00000_Name=/home/me/Pictures/a.tif\r\n"
                                 "ImageFile00000_No=0\r\n"
                                 "ImageFile00000_Check=1\r\n"
                                 "ImageFile00000_Lut=なし\r\n"
                                 "ImageFile00001_Name=/home/me/Pictures/b.jpg\r\n"
                                 "ImageFile00001_No=1\r\n"
                                 "ImageFile00001_Check=0\r\n"
                                 "ImageFile00001_Lut=Warm\r\n";
    EXPECT_EQ(list.FormatListFile(), expected);

    list.SetListChanged(true);
    // A successful write clears the list-changed flag, and the file holds exactly the text
    // FormatListFile gives.
    ASSERT_TRUE(list.WriteFile(ListPath()));
    EXPECT_FALSE(list.IsListChanged());
    EXPECT_EQ(ReadTextFile(ListPath()), expected);
}

TEST_F(ImageFileListTest, Type4EntriesAreNeitherWrittenNorCounted)
{
    CImageFileList list;
    list.AddFile(HandEntry("/p/a.tif"), 0);
    list.AddFile(HandEntry("/p/raw.nef", 1, "なし", kImageFileRaw), 1);
    list.AddFile(HandEntry("/p/b.tif"), 2);

    // The raw entry is left out. b.tif moves up to index 00001, so the indexes stay contiguous,
    // but No keeps b's own number 2.
    const std::string text = list.FormatListFile();
    EXPECT_NE(text.find("ImageFile_Count=2\r\n"), std::string::npos);
    EXPECT_NE(text.find("ImageFile00000_Name=/p/a.tif\r\n"), std::string::npos);
    EXPECT_NE(text.find("ImageFile00001_Name=/p/b.tif\r\n"), std::string::npos);
    // The numbers are the entries' own: b keeps its 2.
    EXPECT_NE(text.find("ImageFile00001_No=2\r\n"), std::string::npos);
    EXPECT_EQ(text.find("raw.nef"), std::string::npos);
    EXPECT_EQ(text.find("ImageFile00002"), std::string::npos);
}

// A file name may hold a line break on Linux; written as it is, the rest of
// the name would become keys of its own in the list file.
TEST_F(ImageFileListTest, LineBreaksCannotInjectKeys)
{
    CImageFileList list;
    list.AddFile(HandEntry("/p/evil\nImageFile00005_Name=/etc/passwd.tif"), 0);
    list.AddFile(HandEntry("/p/ok.tif", 1, "bad\r\nSortMode=4"), 1);
    // The path holding an LF is left out entirely: the count is 1 and index 0 is ok.tif. The LUT
    // name holding CR LF is written as "なし" instead, so no text after the line break ever starts a
    // key of its own.
    const std::string text = list.FormatListFile();
    EXPECT_EQ(text.find("passwd"), std::string::npos);
    EXPECT_EQ(text.find("SortMode=4"), std::string::npos);
    EXPECT_NE(text.find("ImageFile_Count=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("ImageFile00000_Name=/p/ok.tif\r\n"), std::string::npos);
    EXPECT_NE(text.find("ImageFile00000_Lut=なし\r\n"), std::string::npos);
}

TEST_F(ImageFileListTest, FailedWriteKeepsTheOldFile)
{
    CImageFileList list;
    list.AddFile(HandEntry("/p/a.tif"), 0);

    // The target is a folder that is not empty: the rename fails.
    const std::string folder = m_dir.File("folder.cvl");
    // A folder that is not empty cannot be replaced by a file, so WriteFile has to fail at the
    // final step.
    std::filesystem::create_directory(folder);
    WriteTextFile(folder + "/inside", "keep");
    errno = 0;
    EXPECT_FALSE(list.WriteFile(folder));
    // On failure, errno is left set to the cause, the list stays changed, and the folder's
    // contents stay untouched.
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(list.IsListChanged());
    EXPECT_EQ(ReadTextFile(folder + "/inside"), "keep");

    // A folder that does not exist.
    errno = 0;
    EXPECT_FALSE(list.WriteFile(m_dir.File("no/such/folder/list.cvl")));
    EXPECT_EQ(errno, ENOENT);

    // A folder we may not write into (root may write anyway).
    if (::geteuid() != 0)
    {
        const std::string locked = m_dir.File("locked/");
        std::filesystem::create_directory(locked);
        WriteTextFile(locked + "list.cvl", "old");
        ::chmod(locked.c_str(), 0555);
        errno = 0;
        EXPECT_FALSE(list.WriteFile(locked + "list.cvl"));
        EXPECT_EQ(errno, EACCES);
        ::chmod(locked.c_str(), 0755);
        EXPECT_EQ(ReadTextFile(locked + "list.cvl"), "old");
    }
    // Nothing was left behind beside the targets.
    std::size_t files = 0;
    // Any file left in the test folder whose name holds ".tmp" would show up in this count.
    for (const auto& item : std::filesystem::directory_iterator(m_dir.Path()))
        files += item.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(files, 0u);
}

// --- Reading ----------------------------------------------------------------------

TEST_F(ImageFileListTest, RoundTripKeepsEntriesChecksLutsAndSorting)
{
    const std::string a = MakeTiff("a.tif");
    const std::string b = MakeTiff("B.tif");
    const std::string c = MakeTiff("c.tif");
    CImageFileList list;
    list.AddFile(FileEntry(a, 1, "Warm"), list.GetCount());
    list.AddFile(FileEntry(b, 0, "なし"), list.GetCount());
    list.AddFile(FileEntry(c, 1, "Cool"), list.GetCount());
    list.SetSortKey(kSortByName);
    // The name key was chosen twice, so it is descending (c, B, a): folded names order a, B, c.
    list.SetSortKey(kSortByName); // descending: c, B, a
    list.SetSortKey(kSortByCheck);
    list.SetSortKey(kSortByCheck); // descending: unchecked B first
    // Each key keeps its own direction, so returning to names gives descending again without
    // another flip.
    list.SetSortKey(kSortByName);  // back to names, still descending
    ASSERT_EQ(Paths(list), (std::vector<std::string>{c, b, a}));
    ASSERT_TRUE(list.WriteFile(ListPath()));

    CImageFileList read;
    // Starting with the flag set shows that a clean read clears it.
    read.SetListChanged(true);
    EXPECT_EQ(read.ReadFile(ListPath(), {"Cool", "Warm"}), 1);
    EXPECT_FALSE(read.IsListChanged());
    EXPECT_TRUE(m_messages.messages.empty());
    EXPECT_EQ(read.GetSortKey(), kSortByName);
    // Index 1 (check) and index 2 (name) were flipped to descending (2); the other keys stayed
    // ascending (1).
    const int directions[] = {1, 2, 2, 1, 1};
    for (int key = 0; key < kSortKeyCount; ++key)
        EXPECT_EQ(read.GetSortDirection(key), directions[key]) << key;
    ASSERT_EQ(Paths(read), (std::vector<std::string>{c, b, a}));
    // The stored numbers were already 0..2, so renumbering leaves them as they were.
    EXPECT_EQ(Numbers(read), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(read.GetItem(0).m_check, 1);
    EXPECT_EQ(read.GetItem(1).m_check, 0);
    EXPECT_EQ(read.GetItem(0).m_lutName, "Cool");
    EXPECT_EQ(read.GetItem(1).m_lutName, "なし");
    EXPECT_EQ(read.GetItem(2).m_lutName, "Warm");
    // The entries were read from the files themselves.
    EXPECT_EQ(read.GetItem(0).m_width, 64);
    EXPECT_EQ(read.GetItem(0).m_type, kImageFileTiff16);
    // Written again, the file is the same.
    EXPECT_EQ(read.FormatListFile(), ReadTextFile(ListPath()));
}

TEST_F(ImageFileListTest, ReadingRenumbersInStoredOrderThenSorts)
{
    const std::string a = MakeTiff("a.tif");
    const std::string b = MakeTiff("b.tif");
    const std::string c = MakeTiff("c.tif");
    CImageFileList list;
    ReadText(list, "[ImageFileList]\nSortMode=0\nSortUpDown00=2\nImageFile_Count=3\n" +
                       EntryLines(0, a, 40, 1, "なし") + EntryLines(1, b, 7, 1, "なし") +
                       EntryLines(2, c, 12, 1, "なし"));
    // Numbers 7, 12, 40 become 0, 1, 2; then descending by number.
    EXPECT_EQ(Paths(list), (std::vector<std::string>{a, c, b}));
    EXPECT_EQ(Numbers(list), (std::vector<int>{2, 1, 0}));
}

TEST_F(ImageFileListTest, HeaderValuesAreRangeChecked)
{
    struct Case
    {
        std::string header;
        int sortKey;
        int direction0;
        int direction4;
    };
    // A key outside 0..4, including an overflow clamped to INT_MAX, falls back to 0, and a
    // direction other than 1 or 2 falls back to 1. "4x" reads as 4, and "2 " is trimmed to 2.
    // "abc" reads as 0, which happens to be a valid key.
    const Case cases[] = {
        {"SortMode=3\nSortUpDown00=2\nSortUpDown04=2\n", 3, 2, 2},
        {"SortMode=7\nSortUpDown00=0\nSortUpDown04=3\n", 0, 1, 1},
        {"SortMode=-1\nSortUpDown00=-2\n", 0, 1, 1},
        {"SortMode=4x\nSortUpDown00=2 \n", 4, 2, 1},
        {"SortMode=abc\nSortUpDown04=\n", 0, 1, 1},
        {"SortMode=99999999999999999999\n", 0, 1, 1},
        {"", 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        CImageFileList list;
        ReadText(list, "[ImageFileList]\n" + c.header + "ImageFile_Count=0\n");
        EXPECT_EQ(list.GetSortKey(), c.sortKey) << c.header;
        EXPECT_EQ(list.GetSortDirection(0), c.direction0) << c.header;
        EXPECT_EQ(list.GetSortDirection(4), c.direction4) << c.header;
        EXPECT_EQ(list.GetCount(), 0u);
    }
    // Bad header values are corrected silently; none of them produces a message.
    EXPECT_TRUE(m_messages.messages.empty());
}

// A list file edited by hand is read as any private-profile file: letter
// case of the section and of every key, blanks around names, "=" and
// values, and CR LF line ends make no difference to the head or the entries.
TEST_F(ImageFileListTest, HandEditedHeadsReadAsPrivateProfileFiles)
{
    const std::string a = MakeTiff("a.tif");
    const std::string b = MakeTiff("b.tif");
    struct Case
    {
        const char* what;
        std::string text;
    };
    const std::string entries = EntryLines(0, a, 0, 1, "なし") + EntryLines(1, b, 1, 0, "なし");
    // Every variant asks for key 3 (kSortByLut) descending and two entries, so any variant that
    // reads differently fails against the same expectations.
    const Case cases[] = {
        {"as written", "[ImageFileList]\nVer=2.0\nSortMode=3\nSortUpDown03=2\n"
                       "ImageFile_Count=2\n" + entries},
        {"blanks around =", "[ImageFileList]\nVer = 2.0\nSortMode = 3\nSortUpDown03 = 2\n"
                            "ImageFile_Count = 2\n" + entries},
        {"blanks and tabs around lines", "[ImageFileList]\n  SortMode=3 \n\tSortUpDown03=\t2\t\n"
                                         "  ImageFile_Count =2  \n" + entries},
        {"lower-case keys", LowerCaseKeys("[ImageFileList]\nSortMode=3\nSortUpDown03=2\n"
                                          "ImageFile_Count=2\n" + entries)},
        {"lower-case section", "[imagefilelist]\nSORTMODE=3\nSortUpDown03=2\nImageFile_Count=2\n" +
                                   entries},
        {"blanks in the section line", " [ ImageFileList ] \nSortMode=3\nSortUpDown03=2\n"
                                       "ImageFile_Count=2\n" + entries},
        {"CR LF", WithCrLf("[ImageFileList]\nSortMode = 3\nSortUpDown03=2\nImageFile_Count=2\n" +
                           entries)},
        {"CR LF, lower case and blanks",
         WithCrLf("[imagefilelist] \n sortmode= 3 \nSORTUPDOWN03 =2\nimagefile_count = 2\n" +
                  entries)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CImageFileList list;
        ReadText(list, c.text);
        // SortMode=3 selects kSortByLut and SortUpDown03=2 makes it descending, while key 0 keeps
        // its default ascending.
        EXPECT_EQ(list.GetSortKey(), kSortByLut);
        EXPECT_EQ(list.GetSortDirection(kSortByLut), kSortDescending);
        EXPECT_EQ(list.GetSortDirection(kSortByNumber), kSortAscending);
        ASSERT_EQ(list.GetCount(), 2u);
        EXPECT_EQ(Numbers(list), (std::vector<int>{0, 1}));
        EXPECT_FALSE(list.IsListChanged());
    }
    EXPECT_TRUE(m_messages.messages.empty());
}

TEST_F(ImageFileListTest, EntryValuesAreRangeChecked)
{
    const std::string a = MakeTiff("a.tif");
    const std::string b = MakeTiff("b.tif");
    const std::string c = MakeTiff("c.tif");
    const std::string d = MakeTiff("d.tif");
    CImageFileList list;
    // The checks 5 and -3 and the LUTs "warm" and "Unknown" test the value rules, and entry 3
    // tests the defaults for absent keys.
    ReadText(list,
             "[ImageFileList]\nImageFile_Count=4\n" + EntryLines(0, a, 0, 5, "Warm") +
                 EntryLines(1, b, 1, -3, "warm") + EntryLines(2, c, 2, 0, "Unknown") +
                 // Entry 3 has no check mark and no LUT name.
                 "ImageFile00003_Name=" + d + "\nImageFile00003_No=3\n",
             {"Warm"});
    ASSERT_EQ(list.GetCount(), 4u);
    // A check of 5 is read as 1 and -3 as 0.
    EXPECT_EQ(list.GetItem(0).m_check, 1);
    EXPECT_EQ(list.GetItem(1).m_check, 0);
    EXPECT_EQ(list.GetItem(2).m_check, 0);
    // A missing check mark means checked.
    EXPECT_EQ(list.GetItem(3).m_check, 1);
    EXPECT_EQ(list.GetItem(0).m_lutName, "Warm");
    // LUT names compare with case; an unknown one and a missing one become "なし".
    EXPECT_EQ(list.GetItem(1).m_lutName, kNoLutName);
    EXPECT_EQ(list.GetItem(2).m_lutName, kNoLutName);
    EXPECT_EQ(list.GetItem(3).m_lutName, kNoLutName);
    EXPECT_TRUE(m_messages.messages.empty());
}

TEST_F(ImageFileListTest, MissingFilesAreSkippedAndReportedOnce)
{
    const std::string a = MakeTiff("a.tif");
    const std::string gone = m_dir.File("gone.tif");
    const std::string gone2 = m_dir.File("gone2.tif");
    const std::string small = m_dir.File("small.tif");
    {
        // The inner block frees the small image as soon as it is written.
        CRGBImage tiny = projecttest::GradientImage(20, 20);
        projecttest::WriteTiff16(small, tiny, {});
    }
    struct Case
    {
        const char* what;
        std::string entries; // after entry 0 (a.tif)
        int count;           // entries in the file
        int stringId;        // 0: no message
        std::string arg;
    };
    // One dropped entry is reported by its path. Two or more are reported once, with their count
    // as the only argument. An entry numbered -1 is dropped even when its file exists, such as
    // e.tif.
    const Case cases[] = {
        {"none missing", "", 1, 0, ""},
        {"one missing file", EntryLines(1, gone, 1, 1, "なし"), 2, kStrListFileMissing, gone},
        {"number -1", EntryLines(1, a + "x", -1, 1, "なし"), 2, kStrListFileMissing, a + "x"},
        {"existing file with number -1", EntryLines(1, MakeTiff("e.tif"), -1, 1, "なし"), 2,
         kStrListFileMissing, m_dir.File("e.tif")},
        {"a file ReadInfo refuses", EntryLines(1, small, 1, 1, "なし"), 2, kStrListFileMissing,
         small},
        {"two missing", EntryLines(1, gone, 1, 1, "なし") + EntryLines(2, gone2, 2, 1, "なし"), 3,
         kStrListFilesMissing, "2"},
    };
    for (const Case& c : cases)
    {
        m_messages.messages.clear();
        CImageFileList list;
        ReadText(list, "[ImageFileList]\nImageFile_Count=" + std::to_string(c.count) + "\n" +
                           EntryLines(0, a, 0, 1, "なし") + c.entries);
        EXPECT_EQ(Paths(list), (std::vector<std::string>{a})) << c.what;
        EXPECT_EQ(Numbers(list), (std::vector<int>{0})) << c.what;
        // Dropping any entry marks the list changed, since the list no longer matches the file.
        EXPECT_EQ(list.IsListChanged(), c.stringId != 0) << c.what;
        if (c.stringId == 0)
        {
            EXPECT_TRUE(m_messages.messages.empty()) << c.what;
            continue;
        }
        // A single message is expected even when several files are dropped, which is why the case
        // of two missing files checks kStrListFilesMissing.
        ASSERT_EQ(m_messages.messages.size(), 1u) << c.what;
        EXPECT_EQ(m_messages.messages[0].stringId, c.stringId) << c.what;
        EXPECT_EQ(m_messages.messages[0].args, (std::vector<std::string>{c.arg})) << c.what;
    }
}

TEST_F(ImageFileListTest, LineEndsAndSectionBounds)
{
    const std::string a = MakeTiff("a.tif");
    const std::string b = MakeTiff("b.tif");
    const std::string body = "[ImageFileList]\nSortMode=2\nImageFile_Count=2\n" +
                             EntryLines(0, a, 0, 1, "なし") + EntryLines(1, b, 1, 0, "なし");
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::string> paths;
        int sortKey;
    };
    // The section "[Other]", placed first, carries its own count and SortMode, and neither leaks
    // into the list that is read.
    const Case cases[] = {
        {"LF", body, {a, b}, kSortByName},
        {"CR LF", WithCrLf(body), {a, b}, kSortByName},
        {"another section before",
         "[Other]\nImageFile_Count=5\nSortMode=1\n" + WithCrLf(body),
         {a, b},
         kSortByName},
        // Entry 1 lies in a later section: it is not read, and the count
        // names no entry behind it (nothing to report).
        {"a later section",
         "[ImageFileList]\nSortMode=2\nImageFile_Count=2\n" + EntryLines(0, a, 0, 1, "なし") +
             "[Later]\n" + EntryLines(1, b, 1, 0, "なし"),
         {a},
         kSortByName},
        {"no section", EntryLines(0, a, 0, 1, "なし"), {}, kSortByNumber},
    };
    for (const Case& c : cases)
    {
        CImageFileList list;
        ReadText(list, c.text);
        EXPECT_EQ(Paths(list), c.paths) << c.what;
        EXPECT_EQ(list.GetSortKey(), c.sortKey) << c.what;
    }
    EXPECT_TRUE(m_messages.messages.empty());

    CImageFileList list;
    // A list file that does not exist still reads as success (1) with no entries.
    EXPECT_EQ(list.ReadFile(m_dir.File("missing.cvl"), {}), 1);
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(ImageFileListTest, AHugeCountIsBelievedOnlyAsFarAsKeysExist)
{
    const std::string a = MakeTiff("a.tif");
    // Neither a count of INT_MAX nor an overflow clamped to it may drive the loop; only keys that
    // exist are read. A negative count reads no entry at all.
    for (const char* count : {"2147483647", "99999999999999999999", "-5"})
    {
        std::vector<double> reports;
        CImageFileList list;
        ProgressRecorder recorder(reports);
        // The recorder outlives the ReadText call below, since both sit in this loop iteration.
        list.m_listLoadSlot = recorder;
        const auto start = std::chrono::steady_clock::now();
        ReadText(list, std::string("[ImageFileList]\nImageFile_Count=") + count + "\n" +
                           EntryLines(0, a, 0, 1, "なし"));
        // Generous: a loop over the stored count would take minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << count;
        // At most eight reports are allowed, so the percent cannot have been reported once for
        // each of the stored count's entries.
        EXPECT_LE(reports.size(), 8u) << count;
        EXPECT_TRUE(m_messages.messages.empty()) << count;
        EXPECT_EQ(list.GetCount(), count[0] == '-' ? 0u : 1u) << count;
    }
}

TEST_F(ImageFileListTest, LoadSlotReportsPercentAndMayCancel)
{
    const std::string paths[] = {MakeTiff("a.tif"), MakeTiff("b.tif"), MakeTiff("c.tif")};
    const std::string text =
        "[ImageFileList]\nImageFile_Count=3\n" + EntryLines(0, paths[0], 0, 1, "なし") +
        EntryLines(1, paths[1], 1, 1, "なし") + EntryLines(2, paths[2], 2, 1, "なし");
    {
        std::vector<double> reports;
        CImageFileList list;
        ProgressRecorder recorder(reports);
        list.m_listLoadSlot = recorder;
        ReadText(list, text);
        ASSERT_EQ(reports.size(), 5u);
        // One report comes before the first entry, one after each of the three entries (33.3,
        // 66.7, 100), and a final 100 at the end: five in all.
        const double expected[] = {0.0, 100.0 / 3.0, 200.0 / 3.0, 100.0, 100.0};
        for (std::size_t i = 0; i < reports.size(); ++i)
            EXPECT_NEAR(reports[i], expected[i], 1e-9) << i;
        EXPECT_EQ(list.GetCount(), 3u);
        EXPECT_FALSE(list.IsListChanged());
    }
    {
        std::vector<double> reports;
        CImageFileList list;
        // Cancels at the second report (the first one after an entry).
        ProgressRecorder recorder(reports, 2);
        list.m_listLoadSlot = recorder;
        ReadText(list, text);
        EXPECT_EQ(Paths(list), (std::vector<std::string>{paths[0]}));
        EXPECT_TRUE(list.IsListChanged());
        EXPECT_TRUE(m_messages.messages.empty());
    }
    {
        // One entry: no reports.
        std::vector<double> reports;
        CImageFileList list;
        ProgressRecorder recorder(reports);
        list.m_listLoadSlot = recorder;
        ReadText(list,
                 "[ImageFileList]\nImageFile_Count=1\n" + EntryLines(0, paths[0], 0, 1, "なし"));
        EXPECT_EQ(list.GetCount(), 1u);
        // With a single entry, ReadFile makes no report at all, not even the start or the end.
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(ImageFileListTest, ReadingReplacesTheEntriesOfTheList)
{
    const std::string a = MakeTiff("a.tif");
    CImageFileList list;
    list.AddFile(HandEntry("/p/old.tif"), 0);
    ReadText(list, "[ImageFileList]\nImageFile_Count=1\n" + EntryLines(0, a, 0, 1, "なし"));
    // Reading replaces "/p/old.tif" instead of adding to it, and leaves the list unchanged against
    // the file.
    EXPECT_EQ(Paths(list), (std::vector<std::string>{a}));
    EXPECT_FALSE(list.IsListChanged());
}

// --- The project's list-file commands --------------------------------------------

class ProjectListFileTest : public projecttest::ProjectFixture
{
protected:
    // Hides the base fixture's path name with a file of its own inside the same test folder.
    std::string ListPath() const { return m_dir.File("project.cvl"); }
};

TEST_F(ProjectListFileTest, SaveListFileWritesTheListAndClearsTheModifiedFlag)
{
    const std::string a = AddTiff("a.tif", 64, 64);
    const std::string b = AddTiff("b.tif", 64, 64);
    Entry(b).m_check = 0;
    // The save must clear both the modified flag and the list-changed flag, so both are set
    // beforehand.
    m_project->SetModified(true);
    ASSERT_TRUE(m_project->IsListChanged());

    ASSERT_TRUE(m_project->SaveListFile(ListPath()));
    EXPECT_FALSE(m_project->IsModified());
    EXPECT_FALSE(m_project->IsListChanged());
    EXPECT_TRUE(m_messages.messages.empty());
    const std::string text = ReadTextFile(ListPath());
    // The project writes the same text that FormatListFile returns, with b's cleared check mark at
    // index 00001.
    EXPECT_EQ(text, m_project->FormatListFile());
    EXPECT_NE(text.find("ImageFile00001_Name=" + b +
                        "\r\nImageFile00001_No=1\r\n"
                        "ImageFile00001_Check=0\r\n"),
              std::string::npos);

    // Saving again over the file replaces it.
    m_project->RemoveFiles({a});
    ASSERT_TRUE(m_project->SaveListFile(ListPath()));
    // The second save replaces the whole file: the removed a.tif's path no longer appears with a
    // line end after it.
    EXPECT_EQ(ReadTextFile(ListPath()).find(a + "\r\n"), std::string::npos);
}

// A list that cannot be saved is said in the user's words, naming the file
// and the cause (with its folder where the place is the cause); the old
// file stays as it was and the list stays changed.
TEST_F(ProjectListFileTest, FailedSaveNamesTheFileAndItsCauseAndKeepsTheOldFile)
{
    AddTiff("a.tif", 64, 64);
    const std::string folder = m_dir.File("folder.cvl");
    std::filesystem::create_directory(folder);
    WriteTextFile(folder + "/inside", "keep");
    WriteTextFile(ListPath(), "old list");
    // m_dir.Path() ends with a separator, so the last character is cut to get the folder as it
    // appears in the messages.
    const std::string listFolder = m_dir.Path().substr(0, m_dir.Path().size() - 1);
    struct Case
    {
        const char* what;
        std::string target;
        platform::ReplaceCall call;
        int injected;
        int stringId;
        std::vector<std::string> args;
    };
    // An injected value of 0 leaves the real failure in place: the folder target fails with
    // EISDIR, and the missing folder fails on its own. The other cases force the named errno at
    // Create, Write or Flush. Each cause picks its own message; the missing-folder, read-only and
    // full cases also name the folder, while the quota case names only the file.
    const Case cases[] = {
        {"a folder that is not empty", folder, platform::ReplaceCall::Create, 0,
         kStrSaveFailedOther, {folder, std::strerror(EISDIR)}},
        {"a missing folder", m_dir.File("no/such/list.cvl"), platform::ReplaceCall::Create, 0,
         kStrSaveFailedGone, {m_dir.File("no/such/list.cvl"), m_dir.File("no/such")}},
        {"a read-only folder", ListPath(), platform::ReplaceCall::Create, EROFS,
         kStrSaveFailedReadOnly, {ListPath(), listFolder}},
        {"a full file system", ListPath(), platform::ReplaceCall::Write, ENOSPC,
         kStrSaveFailedNoSpace, {ListPath(), listFolder}},
        {"a quota used up", ListPath(), platform::ReplaceCall::Flush, EDQUOT, kStrSaveFailedQuota,
         {ListPath()}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The failure injection lasts only for this iteration, so the next case starts without it.
        const testsupport::ScopedReplaceFailure failing(c.call, c.injected);
        m_messages.messages.clear();
        m_project->SetModified(true);
        EXPECT_FALSE(m_project->SaveListFile(c.target));
        EXPECT_TRUE(m_project->IsModified());
        EXPECT_TRUE(m_project->IsListChanged());
        ASSERT_EQ(m_messages.messages.size(), 1u);
        EXPECT_EQ(m_messages.messages[0].stringId, c.stringId);
        EXPECT_EQ(m_messages.messages[0].args, c.args);
    }
    EXPECT_EQ(ReadTextFile(folder + "/inside"), "keep");
    // None of the five failures touched the old list file or the folder's contents.
    EXPECT_EQ(ReadTextFile(ListPath()), "old list");
}

TEST_F(ProjectListFileTest, OpenListFileStartsANewProjectFromTheFile)
{
    const std::string a = AddTiff("a.tif", 64, 64);
    const std::string b = AddTiff("b.tif", 64, 64);
    // "Warm" is not among the installed LUTs, so it is saved as is but read back as kNoLutName.
    Entry(a).m_lutName = "Warm"; // not installed: read back as none
    m_project->SetSortKey(kSortByName);
    m_project->SetSortKey(kSortByName);
    ASSERT_TRUE(m_project->SaveListFile(ListPath()));

    // Loading a.tif, then adding an entry and setting the modified flag, gives OpenListFile an
    // image, an extra entry and a flag to discard.
    Load(a);
    ASSERT_GE(m_project->GetCurrentStep(), 0);
    m_project->AddFile(HandEntry("/p/extra.tif"), m_project->GetCount());
    m_project->SetModified(true);
    m_view.updates.clear();

    ASSERT_TRUE(m_project->OpenListFile(ListPath(), &m_monitor, &m_working, &m_input));
    // The file's name-descending order comes back (b before a), and "/p/extra.tif" is gone.
    EXPECT_EQ(Paths(*m_project), (std::vector<std::string>{b, a}));
    EXPECT_EQ(m_project->GetSortDirection(kSortByName), kSortDescending);
    EXPECT_EQ(Entry(a).m_lutName, kNoLutName);
    EXPECT_FALSE(m_project->IsModified());
    EXPECT_FALSE(m_project->IsListChanged());
    // The old image is gone, the profiles are in place, and the view redrew.
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    ASSERT_FALSE(m_view.updates.empty());
    EXPECT_TRUE(m_view.updates.back());
    // b.tif loads and is ready to use, which shows the three profiles passed to OpenListFile were
    // put in place.
    Load(b);
    EXPECT_TRUE(m_project->IsImageReady());
}

TEST_F(ProjectListFileTest, OpenListFileWithoutAProfileOpensNothing)
{
    const std::string a = AddTiff("a.tif", 64, 64);
    ASSERT_TRUE(m_project->SaveListFile(ListPath()));
    struct Case
    {
        const char* what;
        bool monitor, working, input;
    };
    const Case cases[] = {
        {"no monitor profile", false, true, true},
        {"no working profile", true, false, true},
        {"no input profile", true, true, false},
    };
    for (const Case& c : cases)
    {
        m_project->AddFile(HandEntry("/p/old.tif"), m_project->GetCount());
        m_project->SetModified(true);
        // OpenListFile fails when any of the three profiles is absent, yet the old list is still
        // cleared and both flags reset, as the next checks show.
        EXPECT_FALSE(m_project->OpenListFile(ListPath(), c.monitor ? &m_monitor : nullptr,
                                             c.working ? &m_working : nullptr,
                                             c.input ? &m_input : nullptr))
            << c.what;
        EXPECT_EQ(m_project->GetCount(), 0u) << c.what;
        EXPECT_FALSE(m_project->IsModified()) << c.what;
        EXPECT_FALSE(m_project->IsListChanged()) << c.what;
    }
    // With all three profiles given, the same file opens and yields its one entry.
    ASSERT_TRUE(m_project->OpenListFile(ListPath(), &m_monitor, &m_working, &m_input));
    EXPECT_EQ(Paths(*m_project), (std::vector<std::string>{a}));
}

TEST_F(ProjectListFileTest, RemovingTheLoadedEntryDropsTheImage)
{
    const std::string a = AddTiff("a.tif", 64, 64);
    const std::string b = AddTiff("b.tif", 64, 64);
    Load(a);
    m_project->RemoveFiles({b});
    // Removing another entry keeps the loaded image; only removing the loaded entry itself resets
    // the current step to -1.
    EXPECT_GE(m_project->GetCurrentStep(), 0);
    m_project->RemoveFiles({a});
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_EQ(m_project->GetCount(), 0u);
}

} // namespace
