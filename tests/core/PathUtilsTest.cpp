/*
 * Tests the path helpers and the per-user folder lookups. Splitting and separator cases are
 * checked from tables. FoldersTest points HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at a temporary
 * tree and sets an application name, so the folder lookups can be checked for where they create
 * folders, how they read user-dirs.dirs, and which fallback they choose when folders are missing.
 */
#include "core/PathUtils.h"

#include "platform/Folders.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteTextFile;

namespace {

bool IsFolder(const std::string& path)
{
    return std::filesystem::is_directory(path);
}

TEST(PathPartsTest, SplitsFolderNameTitleAndExtension)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
        const char* title;
        const char* ext;
    };
    // The extension starts at the last dot of the name only, so "dir.x" in the folder part does
    // not count. A leading dot alone is not an extension, "name." has "." as its extension, and
    // the folder part keeps its trailing '/'.
    const Case cases[] = {
        {"/home/u/pic.tif", "/home/u/", "pic.tif", "pic", ".tif"},
        {"pic.tif", "", "pic.tif", "pic", ".tif"},
        {"/home/u/dir.x/name", "/home/u/dir.x/", "name", "name", ""},
        {"/home/u/folder/", "/home/u/folder/", "", "", ""},
        {"relative/archive.tar.gz", "relative/", "archive.tar.gz", "archive.tar", ".gz"},
        {"/home/u/.profile", "/home/u/", ".profile", ".profile", ""},
        {"/home/u/.hidden.ini", "/home/u/", ".hidden.ini", ".hidden", ".ini"},
        {"/home/u/name.", "/home/u/", "name.", "name", "."},
        {"/home/u/..", "/home/u/", "..", "..", ""},
        {"/file", "/", "file", "file", ""},
        {"/", "/", "", "", ""},
        {"", "", "", "", ""},
        {"写真.d/夕日.JPG", "写真.d/", "夕日.JPG", "夕日", ".JPG"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFolderFromPath(c.path), c.folder);
        EXPECT_EQ(GetFileNameFromPath(c.path), c.name);
        EXPECT_EQ(GetFileTitleFromPath(c.path), c.title);
        EXPECT_EQ(GetFileExtFromPath(c.path), c.ext);
    }
}

TEST(PathPartsTest, AddsAndRemovesOneTrailingSeparator)
{
    struct Case
    {
        const char* path;
        const char* added;
        const char* removed;
    };
    // Only one '/' is added when it is missing, and only one is removed, so a doubled separator
    // loses just one. Empty stays empty.
    const Case cases[] = {
        {"/home/u", "/home/u/", "/home/u"},
        {"/home/u/", "/home/u/", "/home/u"},
        {"/home/u//", "/home/u//", "/home/u/"},
        {"", "", ""},
        {"/", "/", "/"}, // the root keeps its separator
        {"a", "a/", "a"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AddBackslash(c.path), c.added);
        EXPECT_EQ(RemoveBackslash(c.path), c.removed);
    }
}

TEST(ModulePathTest, NamesTheRunningProgram)
{
    // Must be absolute, and the folder plus the file name must rebuild it exactly.
    const std::string path = GetModuleFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(GetModuleFolder().back(), '/');
    EXPECT_EQ(GetModuleFolder() + GetFileNameFromPath(path), path);
    EXPECT_EQ(GetModuleTitle(), GetFileTitleFromPath(path));
    EXPECT_EQ(GetMakerName(), "Quillbrake");
}

// Points the per-user trees into a private folder and names the program.
class FoldersTest : public testing::Test
{
protected:
    // m_dir is declared before the ScopedEnv members, so it exists when their initializers call
    // m_dir.File. The environment is restored before the folder is removed. Config and cache are
    // deliberately left uncreated.
    FoldersTest()
        : m_home("HOME", m_dir.File("home")), m_config("XDG_CONFIG_HOME", m_dir.File("config")),
          m_cache("XDG_CACHE_HOME", m_dir.File("cache"))
    {
        std::filesystem::create_directories(m_dir.File("home"));
        platform::SetApplicationName("CHROMIVEL");
    }
    // Clears the name so later tests do not see it.
    ~FoldersTest() override { platform::SetApplicationName(""); }

    // user-dirs.dirs naming Desk, Docs and Pics under the home folder.
    void WriteUserDirs()
    {
        // Needed because the constructor leaves the config folder absent.
        std::filesystem::create_directories(m_dir.File("config"));
        WriteTextFile(m_dir.File("config/user-dirs.dirs"),
                      "# written by the test\n"
                      "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                      "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                      "XDG_PICTURES_DIR=\"$HOME/Pics\"\n");
    }

    TempDir m_dir;
    ScopedEnv m_home;
    ScopedEnv m_config;
    ScopedEnv m_cache;
};

TEST_F(FoldersTest, PerUserFoldersAreCreatedUnderTheXdgTrees)
{
    // The config tree is absent at first, so the next check shows that GetUserDataFolder creates
    // it.
    ASSERT_FALSE(IsFolder(m_dir.File("config")));
    const std::string data = GetUserDataFolder();
    EXPECT_EQ(data, m_dir.File("config/Quillbrake/CHROMIVEL/"));
    EXPECT_TRUE(IsFolder(data));

    const std::string work = GetAppTempFolder();
    EXPECT_EQ(work, m_dir.File("cache/Quillbrake/CHROMIVEL/"));
    EXPECT_TRUE(IsFolder(work));

    // The ini file sits in the data folder and is named after the module title.
    EXPECT_EQ(GetIniFilePath(), data + GetModuleTitle() + ".ini");

    std::string appData;
    ASSERT_TRUE(GetAppDataFolder(appData));
    EXPECT_EQ(appData, m_dir.File("config/"));
}

TEST_F(FoldersTest, UserDirectoriesComeFromUserDirsAndEndWithASeparator)
{
    WriteUserDirs();
    // Each named folder must exist before it can be returned.
    for (const char* name : {"Desk", "Docs", "Pics"})
        std::filesystem::create_directories(m_dir.File("home/") + name);

    std::string folder;
    ASSERT_TRUE(GetDesktopFolder(folder));
    EXPECT_EQ(folder, m_dir.File("home/Desk/"));
    ASSERT_TRUE(GetMyDocumentsFolder(folder));
    EXPECT_EQ(folder, m_dir.File("home/Docs/"));
    ASSERT_TRUE(GetMyPicturesFolder(folder));
    EXPECT_EQ(folder, m_dir.File("home/Pics/"));

    // Once the folder is gone, the lookup fails and leaves its argument as it was.
    std::filesystem::remove(m_dir.File("home/Pics"));
    folder = "untouched";
    EXPECT_FALSE(GetMyPicturesFolder(folder));
    EXPECT_EQ(folder, "untouched");
}

TEST_F(FoldersTest, DefaultFoldersFallBackInOrder)
{
    struct Case
    {
        bool desk;
        bool docs;
        bool pics;
        const char* documents;
        const char* pictures;
    };
    // Documents use Docs, then Desk, then home. Pictures use Pics, then Docs, then Desk, then
    // home. The cases share one tree, so each one creates or removes all three folders.
    const Case cases[] = {
        {true, true, true, "home/Docs/", "home/Pics/"},
        {true, true, false, "home/Docs/", "home/Docs/"},
        {true, false, false, "home/Desk/", "home/Desk/"},
        {true, false, true, "home/Desk/", "home/Pics/"},
        {false, false, false, "home/", "home/"}, // nothing known: the home folder
    };
    WriteUserDirs();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.documents) + " " + c.pictures);
        const std::pair<const char*, bool> dirs[] = {
            {"home/Desk", c.desk}, {"home/Docs", c.docs}, {"home/Pics", c.pics}};
        for (const auto& [name, present] : dirs)
        {
            if (present)
                std::filesystem::create_directories(m_dir.File(name));
            else
                std::filesystem::remove(m_dir.File(name));
        }
        EXPECT_EQ(GetDocumentsFolder(), m_dir.File(c.documents));
        EXPECT_EQ(GetPicturesFolder(), m_dir.File(c.pictures));
    }
}

// A dialog opens on the folder of the path it is given only when that is
// an existing folder named from the root; anything else (nothing yet, a
// bare name, a folder that is gone, a file in the folder's place) gives the
// fallback, so that no dialog opens on the process's working folder.
TEST_F(FoldersTest, DialogStartFolderIsAnExistingFolderElseTheFallback)
{
    std::filesystem::create_directories(m_dir.File("home/day one"));
    WriteTextFile(m_dir.File("home/file"), "x");
    const std::string fallback = m_dir.File("fallback/");
    struct Case
    {
        std::string path;
        std::string folder;
    };
    // A missing file in an existing folder gives that folder. A path not starting at the root
    // gives the fallback even when it would resolve from the working folder, and so does a path
    // through a file.
    const Case cases[] = {
        {m_dir.File("home/day one/p.tif"), m_dir.File("home/day one/")},
        {m_dir.File("home/day one/"), m_dir.File("home/day one/")},
        {m_dir.File("home/missing.tif"), m_dir.File("home/")},
        {"/", "/"},
        {m_dir.File("home/gone/p.tif"), fallback},
        {m_dir.File("home/file/p.tif"), fallback},
        {"", fallback},
        {"p.tif", fallback},
        {"home/day one/p.tif", fallback},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DialogStartFolder(c.path, fallback), c.folder);
    }
}

} // namespace
