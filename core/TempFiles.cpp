/*
 * Creates, tracks and deletes temporary files. TempFilePattern joins a folder (the application's
 * temporary folder when none is given), a prefix, an "XXXXXX" placeholder and an extension, and
 * OpenTempFile opens a unique file from that pattern. CTempFileInfo owns one such file with its
 * path and removes it on Close, reassignment or destruction. DeleteTempFiles clears a folder of
 * the known temporary extensions, and MakeUniqueFileName finds a free numbered name beside an
 * existing file.
 */
#include "core/TempFiles.h"

#include "core/PathUtils.h"
#include "platform/Text.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

// The longest file name (one path component) the file systems we run on
// accept, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

std::string FolderOrWorkFolder(const std::string& folder)
{
    // AddBackslash ends the folder with a separator so that the name can be appended directly.
    return folder.empty() ? GetAppTempFolder() : AddBackslash(folder);
}

} // namespace

std::string TempFilePattern(std::string_view prefix, std::string_view extension,
                            const std::string& folder)
{
    std::string pattern = FolderOrWorkFolder(folder);
    pattern.append(prefix);
    pattern.append("XXXXXX");
    pattern.append(extension);
    return pattern;
}

platform::File OpenTempFile(std::string_view prefix, std::string& path, std::string_view extension,
                            const std::string& folder)
{
    std::string pattern = TempFilePattern(prefix, extension, folder);
    platform::File file;
    if (!file.OpenUnique(pattern, extension.size()))
    {
        // On failure the path is cleared and the unopened file is returned, so callers test
        // IsOpen.
        path.clear();
        return file;
    }
    path = std::move(pattern);
    return file;
}

bool CreateTempFile(std::string_view prefix, std::string& path, std::string_view extension,
                    const std::string& folder)
{
    return OpenTempFile(prefix, path, extension, folder).IsOpen();
}

CTempFileInfo::~CTempFileInfo()
{
    Close();
}

CTempFileInfo::CTempFileInfo(CTempFileInfo&& other) noexcept
    : m_width(other.m_width), m_height(other.m_height), m_file(std::move(other.m_file)),
      m_path(std::move(other.m_path))
{
    // The source keeps no path, so its own Close or destructor removes nothing.
    other.m_path.clear();
    other.m_width = 0;
    other.m_height = 0;
}

CTempFileInfo& CTempFileInfo::operator=(CTempFileInfo&& other) noexcept
{
    if (this != &other)
    {
        // The file this object held is removed before it takes over the other's.
        Close();
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_file = std::move(other.m_file);
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

bool CTempFileInfo::Create(const std::string& folder)
{
    Close();
    std::string path;
    platform::File file = OpenTempFile("PMS", path, ".tmp", folder);
    if (!file.IsOpen())
        return false;
    m_file = std::move(file);
    m_path = std::move(path);
    return true;
}

void CTempFileInfo::Close()
{
    m_file.Close();
    // Only an object holding a path removes a file; a moved-from or never created one only resets
    // its size.
    if (!m_path.empty())
    {
        std::remove(m_path.c_str());
        m_path.clear();
    }
    m_width = 0;
    m_height = 0;
}

void DeleteTempFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    const std::string dir = FolderOrWorkFolder(folder);
    // Each extension rescans the folder. Matches are collected before any removal, so the
    // directory does not change while it is being iterated.
    for (const std::string_view ext : kTempFileExtensions)
    {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // A folder that cannot be read ends the whole cleanup.
        if (ec)
            return;
        std::vector<fs::path> matches;
        for (; it != fs::directory_iterator(); it.increment(ec))
        {
            if (ec)
                break;
            std::error_code typeError;
            // A failed type check makes is_directory answer false, so such an entry is still
            // tested by its extension.
            if (it->is_directory(typeError))
                continue;
            const std::string name = it->path().filename().string();
            if (platform::EqualsNoCase(GetFileExtFromPath(name), ext))
                matches.push_back(it->path());
        }
        for (const fs::path& match : matches)
            std::remove(match.c_str());
    }
}

bool MakeUniqueFileName(std::string& path)
{
    // A path that is free already is kept as it is.
    if (!platform::PathExists(path))
        return true;
    const std::string folder = GetFolderFromPath(path);
    std::string title = GetFileTitleFromPath(path);
    const std::string ext = GetFileExtFromPath(path);

    // "_NNNNN" takes six bytes of the name; the title gives way, never
    // splitting a UTF-8 sequence.
    const std::size_t fixed = 6 + ext.size();
    // With ".tif" the fixed part is 6 + 4 = 10 bytes, which leaves 255 - 10 = 245 bytes for the
    // title.
    const std::size_t maxTitle = fixed < kMaxNameBytes ? kMaxNameBytes - fixed : 0;
    if (title.size() > maxTitle)
    {
        std::size_t cut = maxTitle;
        // Stepping back over continuation bytes (10xxxxxx) moves the cut onto a character
        // boundary.
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80)
            --cut;
        title.resize(cut);
    }

    // The suffixes run from _00002 to _99999; when all of them are taken, the result is false.
    for (int n = 2; n <= 99999; ++n)
    {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%05d", n);
        std::string candidate = folder + title + suffix + ext;
        if (!platform::PathExists(candidate))
        {
            path = std::move(candidate);
            return true;
        }
    }
    return false;
}
