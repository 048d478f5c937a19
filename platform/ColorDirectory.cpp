#include "platform/ColorDirectory.h"

#include "platform/ColorManagerBus.h"
#include "platform/ColorManagerClient.h"
#include "platform/File.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/IniStore.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr const char* kProfilesKey = "Profiles";
// When colord did not take the display's first profile (no authority, a
// device-model profile, no colord at the time): that profile's name, and
// the file of colord's default at the time (empty for none). Readers that
// know only Profiles pass over them.
constexpr const char* kNotTakenKey = "ColordDidNotTake";
constexpr const char* kDefaultThenKey = "ColordDefaultThen";
// colord's times of the display's device then (ColorManagerDisplayState):
// a default made again after that, even the same one, moves Modified.
constexpr const char* kCreatedThenKey = "ColordCreatedThen";
constexpr const char* kModifiedThenKey = "ColordModifiedThen";
constexpr const char* kDefaultDisplaySection = "default";

std::atomic<DisplayProfileHook> g_displayProfileHook{nullptr};
std::atomic<bool> g_colorManagerLookup{false};

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SectionFor(const std::string& deviceId)
{
    return deviceId.empty() ? std::string(kDefaultDisplaySection) : deviceId;
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string JoinList(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
    {
        if (!text.empty())
            text += '/';
        text += name;
    }
    return text;
}

bool IsIccProfileName(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".icm" || ext == ".icc";
}

// A profile file a display can be shown through: readable, with an ICC
// header ("acsp") of an RGB display ('mntr') profile whose size the file
// holds.
bool IsUsableDisplayProfile(const std::string& path)
{
    File file;
    std::uint8_t header[128];
    std::uint64_t size = 0;
    if (!file.OpenRead(path) || !file.IsRegular() || !file.Size(&size) ||
        !file.ReadAt(0, header, sizeof header))
        return false;
    const auto tag = [&header](std::size_t at, const char (&text)[5]) {
        return std::equal(text, text + 4, header + at);
    };
    const std::uint64_t declared = (std::uint64_t{header[0]} << 24) |
                                   (std::uint64_t{header[1]} << 16) |
                                   (std::uint64_t{header[2]} << 8) | header[3];
    return tag(36, "acsp") && tag(12, "mntr") && tag(16, "RGB ") && declared >= sizeof header &&
           declared <= size;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa = {};
    struct stat sb = {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The association lock: one association or removal at a time, across
// programs, from colord's call to the store's change, so that colord's
// default and the store's first entry end up alike. It is a lock of its own
// (the store's writes take the store's lock themselves, and flock does not
// nest across two descriptors of one file).
class AssociationLock
{
public:
    AssociationLock() : m_path(DisplayProfileStorePath())
    {
        const std::size_t slash = m_path.rfind('/');
        if (slash == std::string::npos || EnsureFolder(m_path.substr(0, slash + 1)))
            m_lock.emplace(m_path + ".assoc");
    }
    bool IsLocked() const { return m_lock && m_lock->IsLocked(); }
    const std::string& StorePath() const { return m_path; }

private:
    std::string m_path;
    std::optional<FileLock> m_lock;
};

// Changes one display's list as a read-modify-write, the lock held.
template <typename Change>
bool ModifyDisplayList(const AssociationLock& lock, const std::string& deviceId, Change&& change)
{
    if (!lock.IsLocked())
        return false;
    IniStore store(lock.StorePath());
    const std::string section = SectionFor(deviceId);
    std::vector<std::string> names = SplitList(store.Read(section, kProfilesKey).value_or(""));
    change(names);
    if (names.empty())
        return store.DeleteSection(section);
    return store.Write(section, kProfilesKey, JoinList(names));
}

} // namespace

bool ColorDirectory(std::string& folder)
{
    folder = DataHome() + "icc/";
    return EnsureFolder(folder);
}

std::string ResolveProfilePath(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return name;
    return DataHome() + "icc/" + name;
}

bool InstallProfile(const std::string& sourcePath, std::string* installedPath)
{
    const std::string name = FileNameOf(sourcePath);
    if (name.empty() || name == "." || name == "..")
        return false;
    std::string folder;
    if (!ColorDirectory(folder))
        return false;
    const std::string target = folder + name;
    if (installedPath)
        *installedPath = target;
    if (SameFile(sourcePath, target))
        return true;
    std::string data;
    if (!ReadFileContents(sourcePath, &data))
        return false;
    return ReplaceFileContents(target, data);
}

std::vector<std::string> ListInstalledProfiles()
{
    std::vector<std::string> names;
    const std::string folder = DataHome() + "icc/";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        // Hidden names are skipped: "." and "..", and the temporaries of a
        // replacement in progress (ReplaceFileContents names them ".<name>.tmp-...").
        if (name.empty() || name[0] == '.')
            continue;
        if (IsRegularFile(folder + name))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string DisplayProfileStorePath()
{
    return ConfigHome() + kMakerName + "/display-profiles.ini";
}

std::vector<std::string> DisplayProfiles(const std::string& deviceId)
{
    IniStore store(DisplayProfileStorePath());
    return SplitList(store.Read(SectionFor(deviceId), kProfilesKey).value_or(""));
}

std::string DefaultDisplayProfile(const std::string& deviceId)
{
    std::vector<std::string> names = DisplayProfiles(deviceId);
    return names.empty() ? std::string() : names.front();
}

namespace {

// colord is told about ICC profiles only (not the agent's device-model
// profiles), and only for a display it can have a device for.
bool ForColorManager(const std::string& deviceId, const std::string& name)
{
    return IsIccProfileName(name) && !OutputNameOfDevice(deviceId).empty();
}

ColorManagerReport& Fill(ColorManagerReport* report, ColorManagerReport& own)
{
    return report ? *report : own;
}

} // namespace

namespace {

// The record of a first profile colord did not take, with what colord had
// then; and its removal once colord takes the display's first profile.
bool RecordNotTaken(IniStore& store, const std::string& section, const std::string& name,
                    const ColorManagerDisplayState& colord)
{
    return store.Write(section, kDefaultThenKey, colord.defaultProfile) &&
           store.Write(section, kCreatedThenKey, FormatInt(static_cast<long long>(colord.created))) &&
           store.Write(section, kModifiedThenKey,
                       FormatInt(static_cast<long long>(colord.modified))) &&
           store.Write(section, kNotTakenKey, name);
}

bool ForgetNotTaken(IniStore& store, const std::string& section)
{
    bool forgotten = true;
    for (const char* key : {kNotTakenKey, kDefaultThenKey, kCreatedThenKey, kModifiedThenKey})
        forgotten = store.DeleteKey(section, key) && forgotten;
    return forgotten;
}

} // namespace

bool AssociateDisplayProfile(const std::string& deviceId, const std::string& profile,
                             ColorManagerReport* report)
{
    ColorManagerReport own;
    ColorManagerReport& colord = Fill(report, own);
    colord = ColorManagerReport{};
    const std::string name = FileNameOf(profile);
    if (name.empty())
        return false;
    const AssociationLock lock;
    if (!lock.IsLocked())
        return false;
    // The desktop's colour manager, where one runs, gets the profile first:
    // should it refuse, the display keeps what it had, here as in colord.
    if (ForColorManager(deviceId, name))
    {
        colord.outcome =
            MakeColorManagerDefault(deviceId, ResolveProfilePath(name), &colord.detail);
        if (colord.outcome == ColorManagerOutcome::Failed)
            return false;
    }
    // Whether colord's default is this very decision, for
    // DisplayProfileSources: where colord did not take it (refused for want
    // of authority, or a device-model profile colord is not given), what
    // colord shows is older than the association until colord's default
    // changes. Without colord or its device now, there is nothing older to
    // tell apart: the profile reaches colord when it comes
    // (RestoreDisplayProfilesToColorManager).
    if (!OutputNameOfDevice(deviceId).empty())
    {
        IniStore store(lock.StorePath());
        const std::string section = SectionFor(deviceId);
        const bool notTaken = !IsIccProfileName(name) ||
                              colord.outcome == ColorManagerOutcome::NotAuthorized;
        if (!(notTaken ? RecordNotTaken(store, section, name, ColorManagerDisplay(deviceId))
                       : ForgetNotTaken(store, section)))
            return false;
    }
    return ModifyDisplayList(lock, deviceId, [&](std::vector<std::string>& names) {
        std::erase(names, name);
        names.insert(names.begin(), name);
    });
}

bool DisassociateDisplayProfile(const std::string& deviceId, const std::string& profile,
                                ColorManagerReport* report)
{
    ColorManagerReport own;
    ColorManagerReport& colord = Fill(report, own);
    colord = ColorManagerReport{};
    const std::string name = FileNameOf(profile);
    if (name.empty())
        return true;
    const AssociationLock lock;
    if (!lock.IsLocked())
        return false;
    if (ForColorManager(deviceId, name))
    {
        colord.outcome =
            RemoveColorManagerProfile(deviceId, ResolveProfilePath(name), &colord.detail);
        if (colord.outcome == ColorManagerOutcome::Failed)
            return false;
    }
    return ModifyDisplayList(lock, deviceId,
                             [&](std::vector<std::string>& names) { std::erase(names, name); });
}

namespace {

// Offers every ICC profile of the store, the lock held; the number colord
// refused, nothing when there is no colord to offer them to.
std::optional<int> OfferStoreProfiles(const IniStore& store)
{
    int refused = 0;
    for (const std::string& section : store.Sections())
    {
        if (!ForColorManager(section, "x.icm"))
            continue;
        for (const std::string& name : SplitList(store.Read(section, kProfilesKey).value_or("")))
        {
            if (!IsIccProfileName(name))
                continue;
            const ColorManagerOutcome outcome = OfferColorManagerProfile(ResolveProfilePath(name));
            if (outcome == ColorManagerOutcome::NoBus ||
                outcome == ColorManagerOutcome::NoColorManager)
                return std::nullopt;
            refused += outcome == ColorManagerOutcome::Done ? 0 : 1;
        }
    }
    return refused;
}

// Whether colord's default for the display is older than the store's
// association: colord did not take the store's first profile and has had
// the same default since, with nothing made its default on the same device
// after that (a device made anew, after colord started again, got its
// profiles back from colord: no choice of anybody's).
bool ColorManagerDefaultIsOlder(const IniStore& store, const std::string& deviceId,
                                const std::vector<std::string>& names,
                                const ColorManagerDisplayState& colord)
{
    const std::string section = SectionFor(deviceId);
    const std::optional<std::string> notTaken = store.Read(section, kNotTakenKey);
    if (names.empty() || notTaken != names.front() ||
        store.Read(section, kDefaultThenKey).value_or("") != colord.defaultProfile)
        return false;
    long long created = 0;
    long long modified = 0;
    const bool timed = TryParseInt(store.Read(section, kCreatedThenKey).value_or(""), &created) &&
                       TryParseInt(store.Read(section, kModifiedThenKey).value_or(""), &modified);
    return !timed || static_cast<std::uint64_t>(created) != colord.created ||
           static_cast<std::uint64_t>(modified) == colord.modified;
}

} // namespace

int OfferDisplayProfilesToColorManager()
{
    const AssociationLock lock;
    return OfferStoreProfiles(IniStore(lock.StorePath())).value_or(0);
}

int RestoreDisplayProfilesToColorManager()
{
    const AssociationLock lock;
    const IniStore store(lock.StorePath());
    const std::optional<int> offered = OfferStoreProfiles(store);
    if (!offered)
        return 0;
    int refused = *offered;
    for (const std::string& section : store.Sections())
    {
        const std::vector<std::string> names =
            SplitList(store.Read(section, kProfilesKey).value_or(""));
        if (names.empty() || !ForColorManager(section, names.front()))
            continue;
        const std::string path = ResolveProfilePath(names.front());
        const ColorManagerDisplayState shown = ColorManagerDisplay(section);
        if (shown.defaultProfile == path)
            continue;
        // A default the desktop chose after an association colord did not
        // take is the newer decision: it stays.
        if (store.Read(section, kNotTakenKey) == names.front() &&
            !ColorManagerDefaultIsOlder(store, section, names, shown))
            continue;
        const ColorManagerOutcome outcome = MakeColorManagerDefault(section, path);
        if (outcome == ColorManagerOutcome::Done)
        {
            IniStore writable(lock.StorePath());
            ForgetNotTaken(writable, section);
        }
        else if (outcome != ColorManagerOutcome::NoDevice)
        {
            ++refused;
        }
    }
    return refused;
}

void SetDisplayProfileHook(DisplayProfileHook hook)
{
    g_displayProfileHook.store(hook);
}

void SetColorManagerLookup(bool on)
{
    g_colorManagerLookup.store(on);
}

std::vector<std::string> DisplayProfileSources(const std::string& deviceId)
{
    const IniStore store(DisplayProfileStorePath());
    std::vector<std::string> names = SplitList(store.Read(SectionFor(deviceId), kProfilesKey).value_or(""));
    const bool own = !names.empty();
    if (names.empty() && !deviceId.empty())
        names = DisplayProfiles(std::string());
    if (!g_colorManagerLookup.load())
        return names;
    // colord's answer as the worker last had it; nothing yet, nothing to say.
    const ColorManagerDisplayState colord =
        CachedColorManagerDisplay(deviceId).value_or(ColorManagerDisplayState{});
    const std::string& chosen = colord.defaultProfile;
    if (chosen.empty() || !IsUsableDisplayProfile(chosen))
        return names;
    // colord's default counts first unless it is older than the display's
    // own association; then it follows the store's first profile.
    const bool older = own && ColorManagerDefaultIsOlder(store, deviceId, names, colord);
    // The store names installed profiles by file name: colord's choice of
    // one of them is not listed a second time.
    std::erase_if(names, [&](const std::string& name) { return ResolveProfilePath(name) == chosen; });
    names.insert(older && !names.empty() ? names.begin() + 1 : names.begin(), chosen);
    return names;
}

std::string MonitorProfileName(const std::string& deviceId)
{
    const std::vector<std::string> names = DisplayProfileSources(deviceId);
    if (!names.empty())
        return names.front();
    if (DisplayProfileHook hook = g_displayProfileHook.load())
    {
        std::string name = hook(deviceId);
        if (!name.empty())
            return name;
    }
    return kSRGBProfileFileName;
}

} // namespace platform
