#include "platform/ColorDirectory.h"

#include "platform/ColorManagerBus.h"
#include "platform/ColorManagerClient.h"
#include "platform/File.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/IniStore.h"
#include "platform/Md5.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr const char* kProfilesKey = "Profiles";
// The MD5 of the display's first profile's bytes when it became the first,
// was associated or was announced (WriteDisplay, AnnounceRewrittenProfile).
constexpr const char* kProfileMd5Key = "ProfileMd5";
// The record of the display's newest decision (DecisionRecord).
constexpr const char* kRecordForKey = "ColordRecordFor";
constexpr const char* kNewestKey = "ColordNewest";
constexpr const char* kShownThenKey = "ColordShownThen";
constexpr const char* kDefaultThenKey = "ColordDefaultThen";
constexpr const char* kCreatedThenKey = "ColordCreatedThen";
constexpr const char* kModifiedThenKey = "ColordModifiedThen";
constexpr const char* kProfilesThenKey = "ColordProfilesThen";
// Earlier versions recorded only an association colord did not take, under
// this key with the three "...Then" keys above; it is read as such a record
// and goes when the record is next written.
constexpr const char* kOldNotTakenKey = "ColordDidNotTake";
constexpr const char* kDefaultDisplaySection = "default";
// The record of the display's newest decision on KWin 6's output
// (KWinRecord).
constexpr const char* kKWinRecordForKey = "KWinRecordFor";
constexpr const char* kKWinNewestKey = "KWinNewest";
constexpr const char* kKWinShownThenKey = "KWinShownThen";
constexpr const char* kKWinSourceThenKey = "KWinSourceThen";
constexpr const char* kKWinProfileThenKey = "KWinProfileThen";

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

// A list of names joined by `separator` ('/' for the file names of a
// display's list; ' ' for object paths, which hold neither blank nor ',').
std::vector<std::string> SplitList(const std::string& text, char separator = '/')
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string JoinList(const std::vector<std::string>& names, char separator = '/')
{
    std::string text;
    for (const std::string& name : names)
    {
        if (!text.empty())
            text += separator;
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

// The association lock: one association, removal or restore at a time,
// across programs and across threads of one program (ZEPH's window and
// its colord worker), from colord's call to the store's change, so that
// colord's default and the store's first entry end up alike. It is a lock
// of its own (FileLock on "display-profiles.ini.assoc"): the store's
// writes take the store's lock themselves, and a lock does not nest across
// two descriptors of one file.
class AssociationLock
{
public:
    AssociationLock() : m_path(DisplayProfileStorePath())
    {
        const std::size_t slash = m_path.rfind('/');
        if (slash == std::string::npos || EnsureFolder(m_path.substr(0, slash + 1)))
            m_lock.emplace(m_path + ".assoc");
        else
            m_error = errno != 0 ? errno : EIO;
    }
    bool IsLocked() const { return m_lock && m_lock->IsLocked(); }
    const std::string& StorePath() const { return m_path; }
    // Why the store cannot be changed, when the lock could not be taken:
    // its folder or its lock file could not be made.
    FileError Error() const
    {
        return MakeFileError(m_path, FileStep::Create, m_lock ? m_lock->Error() : m_error);
    }

private:
    std::string m_path;
    std::optional<FileLock> m_lock;
    int m_error = 0;
};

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

bool InstallProfile(const std::string& sourcePath, std::string* installedPath, FileError* error)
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
    return WriteProfileFile(target, data, error);
}

bool WriteProfileFile(const std::string& path, std::string_view bytes, FileError* error)
{
    const std::string staging = DataHome() + kMakerName + "/icc-staging/";
    // Without it the temporary goes beside the file, as for any file.
    EnsureFolder(staging);
    return ReplaceFileContents(path, bytes, error, staging);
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

std::vector<std::string> AssociatedDisplays()
{
    const IniStore store(DisplayProfileStorePath());
    std::vector<std::string> displays;
    for (const std::string& section : store.Sections())
        if (section != kDefaultDisplaySection &&
            !SplitList(store.Read(section, kProfilesKey).value_or("")).empty())
            displays.push_back(section);
    return displays;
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

// ------------------------------------------------------------ the rule

// Whether two profile files are one profile: the same file, or files of
// the same bytes (colord's object of a file's bytes may name another file
// with those bytes). A file that cannot be read is no profile.
bool SameProfile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a == b || SameFile(a, b))
        return true;
    std::string bytesA;
    std::string bytesB;
    return ReadFileContents(a, &bytesA) && ReadFileContents(b, &bytesB) && bytesA == bytesB;
}

using SectionValues = std::vector<std::pair<std::string, std::string>>;

// The MD5 of a profile's bytes (a bare name is the colour directory's
// file); empty where the file cannot be read.
std::string ProfileBytesMd5(const std::string& name)
{
    std::string bytes;
    if (!ReadFileContents(ResolveProfilePath(name), &bytes))
        return std::string();
    Md5 md5;
    md5.Update(bytes);
    return md5.FinishHex();
}

std::optional<std::string> ValueOf(const SectionValues& values, std::string_view key)
{
    for (const auto& [name, value] : values)
        if (EqualsNoCase(name, key))
            return value;
    return std::nullopt;
}

// One profile of colord's device as a record keeps it: its object, the
// MD5 of its file's path (a path may hold any character; this is only
// compared), and whether the device held it softly.
struct HeldProfile
{
    std::string object;
    std::string file;
    bool soft = false;

    bool operator==(const HeldProfile&) const = default;
};

std::vector<HeldProfile> HeldOf(const ColorManagerDisplayState& state)
{
    std::vector<HeldProfile> held;
    for (const ColorManagerDisplayState::Profile& profile : state.profiles)
        held.push_back({profile.object, Md5Hex(profile.file), profile.soft});
    return held;
}

// Each of our decisions (an association, a removal that gives the display
// another first profile), each restore and each note of the device seen
// outside them (Noted) records, in the display's section of the store,
// what colord's device showed right after it:
//     ColordRecordFor=<the store's first profile then>
//     ColordNewest=ours|colord      (whose decision was the newest then)
//     ColordShownThen=ours|other|away (the device showed that profile,
//                                   another default or none, or colord or
//                                   the device was not there)
//     ColordDefaultThen=<file of colord's default>
//     ColordCreatedThen=<device's Created>  ColordModifiedThen=<its Modified>
//                        (0 where not known: a default colord took whose
//                        confirming read went unanswered)
//     ColordProfilesThen=<the device's profiles, in colord's order: each
//                        its object, the MD5 of its file's path and h or s
//                        (held hard or softly), joined by ','>
// so that a later default chosen in colord, also the same one again, can
// be told apart from colord simply giving its database back.
struct DecisionRecord
{
    enum class Shown
    {
        Ours,
        Other,
        Away
    };
    std::string profile;
    bool colordNewest = false;
    Shown shown = Shown::Away;
    std::string defaultThen;
    std::uint64_t created = 0;
    std::uint64_t modified = 0;
    std::optional<std::vector<HeldProfile>> profiles; // earlier versions did not say

    bool operator==(const DecisionRecord&) const = default;
};

std::optional<DecisionRecord> ReadRecord(const SectionValues& values)
{
    DecisionRecord record;
    if (const std::optional<std::string> profile = ValueOf(values, kRecordForKey))
    {
        record.profile = *profile;
        record.colordNewest = ValueOf(values, kNewestKey) == "colord";
        const std::string shown = ValueOf(values, kShownThenKey).value_or("");
        record.shown = shown == "ours"    ? DecisionRecord::Shown::Ours
                       : shown == "other" ? DecisionRecord::Shown::Other
                                          : DecisionRecord::Shown::Away;
        if (const std::optional<std::string> held = ValueOf(values, kProfilesThenKey))
        {
            record.profiles.emplace();
            for (const std::string& word : SplitList(*held, ' '))
            {
                const std::size_t one = word.find(',');
                const std::size_t two = one == std::string::npos ? one : word.find(',', one + 1);
                if (two == std::string::npos)
                    continue;
                record.profiles->push_back({word.substr(0, one), word.substr(one + 1, two - one - 1),
                                            word.substr(two + 1) == "s"});
            }
        }
    }
    else if (const std::optional<std::string> notTaken = ValueOf(values, kOldNotTakenKey))
    {
        record.profile = *notTaken;
        record.shown = DecisionRecord::Shown::Other;
    }
    else
    {
        return std::nullopt;
    }
    record.defaultThen = ValueOf(values, kDefaultThenKey).value_or("");
    const auto time = [&values](const char* key) {
        long long value = 0;
        return TryParseInt(ValueOf(values, key).value_or(""), &value)
                   ? static_cast<std::uint64_t>(value)
                   : std::uint64_t{0};
    };
    record.created = time(kCreatedThenKey);
    record.modified = time(kModifiedThenKey);
    return record;
}

SectionValues RecordValues(const DecisionRecord& record)
{
    const char* shown = record.shown == DecisionRecord::Shown::Ours    ? "ours"
                        : record.shown == DecisionRecord::Shown::Other ? "other"
                                                                       : "away";
    std::vector<std::string> held;
    for (const HeldProfile& profile : record.profiles.value_or(std::vector<HeldProfile>()))
        held.push_back(profile.object + ',' + profile.file + ',' + (profile.soft ? 's' : 'h'));
    return {{kRecordForKey, record.profile},
            {kNewestKey, record.colordNewest ? "colord" : "ours"},
            {kShownThenKey, shown},
            {kDefaultThenKey, record.defaultThen},
            {kCreatedThenKey, FormatInt(static_cast<long long>(record.created))},
            {kModifiedThenKey, FormatInt(static_cast<long long>(record.modified))},
            {kProfilesThenKey, JoinList(held, ' ')}};
}

// A record of what colord's device shows now, for the display's first
// profile `first`.
DecisionRecord RecordOf(const std::string& first, bool colordNewest,
                        const ColorManagerDisplayState& now)
{
    DecisionRecord record;
    record.profile = first;
    record.colordNewest = colordNewest;
    if (!now.device)
        return record;
    record.shown = SameProfile(now.defaultProfile, ResolveProfilePath(first))
                       ? DecisionRecord::Shown::Ours
                       : DecisionRecord::Shown::Other;
    record.defaultThen = now.defaultProfile;
    record.created = now.created;
    record.modified = now.modified;
    record.profiles = HeldOf(now);
    return record;
}

// Whether colord's default `now` is the record's default then: the same
// file, the record's own object, or a file of the same bytes. colord makes
// one object of a profile's bytes and names it after the first file of
// those bytes it is given: after it started again, the object of the same
// default may bear the name of another file of those bytes.
bool IsDefaultThen(const DecisionRecord& record, const ColorManagerDisplayState& now)
{
    if (now.defaultProfile == record.defaultThen)
        return true;
    if (record.profiles && !record.profiles->empty() && !now.profiles.empty() &&
        now.profiles.front().object == record.profiles->front().object)
        return true;
    return SameProfile(now.defaultProfile, record.defaultThen);
}

// The one rule of the display's profile: the newest decision wins, whoever
// made it. A decision is an association of ours (ZEPH, the wizard, the
// manual mode: recorded with it) or a default chosen hard in colord by
// anybody else (the desktop's colour settings, colormgr
// device-make-profile-default), the same one chosen again included. None
// of these is a decision: colord giving its database back (after it
// started again, or the device was made anew: colord gives each profile
// back as it is made again, in the order of the decisions made there), an
// offer of our profiles, a profile added softly, a soft profile that is
// the default by itself (colord's first of a device holding only soft
// profiles: one added by metadata, the desktop's EDID profile), our
// replacement of a profile object, a property change.
//
// True when the store's first profile `first` is the newest decision,
// false when colord's default (`now`, what colord's device shows) is. The
// record says what the device showed right after our last decision, or
// when the rule last took the device as given back or judged colord's
// default the newest (NoteColorManagerState). The cases:
// - colord shows no default, or shows `first` itself (the same file or
//   the same bytes): ours; both say the same.
// - No record of `first` (a list written by hand, an earlier version's
//   association colord took): colord's default is what the desktop chose,
//   unless it is held softly.
// - Recorded as colord's (a default chosen in colord after our decision,
//   seen on the record's device by any read of ours, or by a restore):
//   colord's, until our next decision, also on a device that comes back.
// - Made while colord or the device was away (or refused for want of
//   authority, with no answer to the read after): ours, newer than
//   anything colord gives back.
// - A default held softly that colord put first by itself (on a device
//   made anew, or in place of the record's default): nobody's choice,
//   ours. The record's own soft default made the default again (Modified
//   moved, nothing else) is a choice, as below.
// - The device made anew since the record (a new Created; also a default
//   colord took whose device's times were not known, Created 0: its
//   confirming read went unanswered): a profile the record's device held
//   softly that comes back held hard was chosen since (colord's database,
//   which gives a device its profiles back hard, holds only profiles
//   chosen or added hard): colord's. Otherwise what colord gives back is
//   what the record expects. A default colord took comes back as the record's own
//   object (its ID, of the bytes then: a file of the same name rewritten
//   since is another object; a file of the old bytes keeps the old one
//   alive); one colord did not take (refused, a device-model profile)
//   leaves colord's default of then (IsDefaultThen: its object, or a file
//   of its bytes under another name). Anything else was chosen after.
//   Once colord has given the device back whole (GivenBack: it shows
//   what the record expects and holds again every profile the old device
//   held hard), the restore and NoteColorManagerState take it as the
//   record's device: the record gets its times, and later changes are
//   weighed as on the same device (the same default chosen again after
//   colord restarted then counts).
// - The same device, another default (not IsDefaultThen): chosen since,
//   colord's (a soft one excepted, above).
// - The same device, the same default, Modified moved: the same one
//   chosen again (colord's) where the device's profiles stayed as they
//   were, or where a profile was added hard since (colord put it first)
//   and the default made the default again after it, or where the
//   default the record held softly is held hard now (the desktop's colour
//   settings add a profile hard, then make it the default); a profile
//   added softly, one taken off and our object of a file the device held
//   already (of the file's new bytes) choose nothing.
bool OursIsNewest(const std::optional<DecisionRecord>& record, const std::string& first,
                  const ColorManagerDisplayState& now)
{
    if (!now.device || now.defaultProfile.empty() ||
        SameProfile(now.defaultProfile, ResolveProfilePath(first)))
        return true;
    const bool soft = !now.profiles.empty() && now.profiles.front().soft;
    if (!record || record->profile != first)
        return soft;
    if (record->colordNewest)
        return false;
    if (record->shown == DecisionRecord::Shown::Away)
        return true;
    if (record->created == 0 || now.created != record->created)
    {
        if (soft)
            return true;
        // A profile the record's device held softly, held hard now: colord
        // gives a device made anew hard only what its database holds, the
        // profiles chosen there, so somebody made it the default since (the
        // desktop's colour settings add it hard), seen by no program of
        // ours before colord or the device went.
        const std::string shownObject = now.profiles.empty() ? "" : now.profiles.front().object;
        if (record->profiles && !shownObject.empty() &&
            std::any_of(record->profiles->begin(), record->profiles->end(),
                        [&shownObject](const HeldProfile& was) {
                            return was.soft && was.object == shownObject;
                        }))
            return false;
        if (record->shown == DecisionRecord::Shown::Other)
            return IsDefaultThen(*record, now);
        if (record->profiles && !record->profiles->empty())
            return now.profiles.front().object == record->profiles->front().object;
        return IsDefaultThen(*record, now);
    }
    if (!IsDefaultThen(*record, now))
        return soft;
    if (now.modified == record->modified)
        return true;
    if (!record->profiles)
        return false;
    const std::vector<HeldProfile> held = HeldOf(now);
    if (held == *record->profiles)
        return false;
    const std::vector<HeldProfile>& then = *record->profiles;
    // The default held softly then and hard now was made the default: the
    // desktop's colour settings add the profile hard before they make it
    // the default, which turns colord's soft relation hard.
    const HeldProfile& shown = held.front();
    if (!shown.soft && std::any_of(then.begin(), then.end(), [&shown](const HeldProfile& was) {
            return was.soft && was.object == shown.object;
        }))
        return false;
    return std::none_of(held.begin(), held.end(), [&then](const HeldProfile& profile) {
        return !profile.soft && std::none_of(then.begin(), then.end(), [&](const HeldProfile& was) {
            return was.object == profile.object || was.file == profile.file;
        });
    });
}

// Whether a device made anew since the record (or one whose times the
// record does not know) can be taken as given back: colord's default is
// ours by the rule, and colord has given back every profile the record's
// device held hard (colord gives them back one by one as the session makes
// them again; one given back later, not the default, would read as a
// profile added since). Only then does it become the record's starting
// point.
bool GivenBack(const DecisionRecord& record, bool ours, const ColorManagerDisplayState& now)
{
    if (!ours)
        return false;
    if (!record.profiles)
        return !now.defaultProfile.empty() && !now.profiles.front().soft;
    const std::vector<HeldProfile> held = HeldOf(now);
    return std::all_of(record.profiles->begin(), record.profiles->end(),
                       [&held](const HeldProfile& was) {
                           return was.soft ||
                                  std::any_of(held.begin(), held.end(), [&was](const HeldProfile& is) {
                                      return is.object == was.object;
                                  });
                       });
}

// ------------------------------------------------------------ KWin 6

// KWin 6 (Plasma 6) keeps each output's profile itself (System Settings ›
// Display & Monitor; kwinoutputconfig.json), converts every window to it
// and makes no colord device. Our decision that a profile is the display's
// makes it the output's ICC profile as System Settings does
// (SetKWinOutputProfile), and the display's section records what KWin's
// output showed right after it:
//     KWinRecordFor=<the store's first profile then>
//     KWinNewest=ours|kwin          (whose decision was the newest then)
//     KWinShownThen=ours|other|away (the output showed that profile,
//                                   something else, or KWin or the output
//                                   was not there or did not take it)
//     KWinSourceThen=sRGB|ICC|EDID  KWinProfileThen=<its ICC profile path>
// A choice made in System Settings after it (another profile, the
// built-in one, or none) is the desktop's decision, the newest: the
// restore leaves it as it is until our next decision.
struct KWinRecord
{
    std::string profile;
    bool kwinNewest = false;
    DecisionRecord::Shown shown = DecisionRecord::Shown::Away;
    KWinColorSource source = KWinColorSource::Unknown;
    std::string path;

    bool operator==(const KWinRecord&) const = default;
};

std::optional<KWinRecord> ReadKWinRecord(const SectionValues& values)
{
    const std::optional<std::string> profile = ValueOf(values, kKWinRecordForKey);
    if (!profile)
        return std::nullopt;
    KWinRecord record;
    record.profile = *profile;
    record.kwinNewest = ValueOf(values, kKWinNewestKey) == "kwin";
    const std::string shown = ValueOf(values, kKWinShownThenKey).value_or("");
    record.shown = shown == "ours"    ? DecisionRecord::Shown::Ours
                   : shown == "other" ? DecisionRecord::Shown::Other
                                      : DecisionRecord::Shown::Away;
    record.source = KWinColorSourceNamed(ValueOf(values, kKWinSourceThenKey).value_or(""));
    record.path = ValueOf(values, kKWinProfileThenKey).value_or("");
    return record;
}

SectionValues KWinRecordValues(const KWinRecord& record)
{
    const char* shown = record.shown == DecisionRecord::Shown::Ours    ? "ours"
                        : record.shown == DecisionRecord::Shown::Other ? "other"
                                                                       : "away";
    return {{kKWinRecordForKey, record.profile},
            {kKWinNewestKey, record.kwinNewest ? "kwin" : "ours"},
            {kKWinShownThenKey, shown},
            {kKWinSourceThenKey, KWinColorSourceName(record.source)},
            {kKWinProfileThenKey, record.path}};
}

// KWin's output shows the profile `first` (the same file or the same bytes).
bool KWinShows(const KWinOutputState& output, const std::string& first)
{
    return output.source == KWinColorSource::ICC &&
           SameProfile(output.iccProfilePath, ResolveProfilePath(first));
}

// A record of what KWin's output (null: none) shows now, for `first`.
KWinRecord KWinRecordOf(const std::string& first, bool kwinNewest, const KWinOutputState* now)
{
    KWinRecord record;
    record.profile = first;
    record.kwinNewest = kwinNewest;
    if (now == nullptr)
        return record;
    record.shown = KWinShows(*now, first) ? DecisionRecord::Shown::Ours
                                          : DecisionRecord::Shown::Other;
    record.source = now->source;
    record.path = now->iccProfilePath;
    return record;
}

// The one rule on KWin's output, as OursIsNewest is on colord's device:
// true when the store's first profile `first` is the newest decision,
// false when what the output shows (`now`) was chosen in System Settings
// since. The cases:
// - the output shows `first`: ours; both say the same.
// - No record of `first` (written by hand, or by a version that did not
//   tell KWin): an output showing no profile (sRGB, KWin's own start)
//   chose nothing, ours; one showing a profile or the built-in one shows
//   the user's choice.
// - Recorded as KWin's: KWin's, until our next decision.
// - Made while KWin or the output was away, or not taken: ours.
// - The output shows what it showed right after our decision: ours;
//   anything else was chosen since: KWin's.
bool OursIsNewestOnKWin(const std::optional<KWinRecord>& record, const std::string& first,
                        const KWinOutputState& now)
{
    if (KWinShows(now, first))
        return true;
    if (!record || record->profile != first)
        return now.source == KWinColorSource::SRGB || now.source == KWinColorSource::Unknown;
    if (record->kwinNewest)
        return false;
    if (record->shown == DecisionRecord::Shown::Away)
        return true;
    return now.source == record->source && now.iccProfilePath == record->path;
}

const KWinOutputState* KWinOutputNamed(const std::vector<KWinOutputState>& outputs,
                                       const std::string& name)
{
    const auto found = std::find_if(outputs.begin(), outputs.end(),
                                    [&name](const KWinOutputState& o) { return o.name == name; });
    return found == outputs.end() ? nullptr : &*found;
}

// Our decision that `name` is the display's profile, on KWin's output of
// the display: the profile becomes the output's ICC profile. Nothing where
// the display's compositor is not KWin 6 (or the profile is no ICC
// profile). KWin refusing it or not answering does not undo the decision
// (the store and colord hold it): it is reported, and the record says
// KWin did not show it, so that the next restore offers it again.
std::optional<KWinRecord> DecideOursOnKWin(const std::string& deviceId, const std::string& name,
                                           ColorManagerReport& report)
{
    const std::string output = OutputNameOfDevice(deviceId);
    if (output.empty() || !IsIccProfileName(name))
        return std::nullopt;
    std::vector<KWinOutputState> outputs;
    report.kwin = ReadKWinOutputs(outputs);
    if (report.kwin == KWinOutcome::NoCompositor)
        return std::nullopt;
    KWinRecord away;
    away.profile = name;
    if (report.kwin != KWinOutcome::Done)
        return away;
    if (KWinOutputNamed(outputs, output) == nullptr)
    {
        report.kwin = KWinOutcome::NoOutput;
        return away;
    }
    report.kwin = SetKWinOutputProfile(output, ResolveProfilePath(name), &report.kwinDetail);
    if (report.kwin != KWinOutcome::Done)
        return away;
    if (ReadKWinOutputs(outputs) == KWinOutcome::Done)
        if (const KWinOutputState* now = KWinOutputNamed(outputs, output))
            return KWinRecordOf(name, false, now);
    // KWin applied ours but did not answer the read after.
    KWinRecord taken = away;
    taken.shown = DecisionRecord::Shown::Ours;
    taken.source = KWinColorSource::ICC;
    taken.path = ResolveProfilePath(name);
    return taken;
}

// ------------------------------------------------------------ the store

// Writes the display's list and, where given, its records (colord's,
// KWin's), in one replacement of the store (a reader never sees one without the other),
// changing only what differs. An empty list removes the display's section.
// The MD5 of the first profile's bytes is written where the first profile
// is another one than before, or where its bytes were made known (an
// association, an announcement: `announced`); otherwise it stays as it was,
// so that bytes written under the name since are still announced.
bool WriteDisplay(const AssociationLock& lock, const std::string& section,
                  const std::vector<std::string>& names,
                  const std::optional<DecisionRecord>& record,
                  const std::optional<KWinRecord>& kwin = std::nullopt, bool announced = false,
                  FileError* error = nullptr)
{
    if (!lock.IsLocked())
        return false;
    IniStore store(lock.StorePath());
    if (names.empty())
        return store.DeleteSection(section);
    SectionValues values{{kProfilesKey, JoinList(names)}};
    if (record)
        for (auto& value : RecordValues(*record))
            values.push_back(std::move(value));
    if (kwin)
        for (auto& value : KWinRecordValues(*kwin))
            values.push_back(std::move(value));
    bool oldRecord = false;
    if (!store.Update(section, [&](const IniReader& read) {
            oldRecord = read(kOldNotTakenKey).has_value();
            SectionValues wanted = values;
            const std::vector<std::string> before = SplitList(read(kProfilesKey).value_or(""));
            if (announced || before.empty() || before.front() != names.front())
                wanted.emplace_back(kProfileMd5Key, ProfileBytesMd5(names.front()));
            SectionValues changed;
            for (const auto& [key, value] : wanted)
                if (read(key) != value)
                    changed.emplace_back(key, value);
            return changed;
        }, error))
        return false;
    return !(record && oldRecord) || store.DeleteKey(section, kOldNotTakenKey);
}

// Our decision that `name` is the display's profile: an ICC profile
// becomes the default of colord's device, and the record says what the
// device showed right after. Nothing where colord failed (refused the
// profile, or did not answer): then the decision is not made.
std::optional<DecisionRecord> DecideOurs(const std::string& deviceId, const std::string& name,
                                         ColorManagerReport& colord)
{
    DecisionRecord away;
    away.profile = name;
    if (ForColorManager(deviceId, name))
    {
        colord.asked = true;
        colord.outcome = MakeColorManagerDefault(deviceId, ResolveProfilePath(name), &colord.detail,
                                                 &colord.device);
        if (colord.outcome == ColorManagerOutcome::Failed)
            return std::nullopt;
        if (colord.outcome != ColorManagerOutcome::Done &&
            colord.outcome != ColorManagerOutcome::NotAuthorized)
            return away;
    }
    ColorManagerDisplayState after;
    if (ReadColorManagerDisplay(deviceId, after) == ColorManagerOutcome::Done)
    {
        DecisionRecord record = RecordOf(name, false, after);
        if (colord.outcome == ColorManagerOutcome::Done)
            record.shown = DecisionRecord::Shown::Ours;
        return record;
    }
    // colord took ours but its device did not answer right after (busy
    // writing its database, or stopped right then): what is known is that
    // ours became the default now; the device's times are settled at the
    // next read that answers (the next restore, or NoteColorManagerState).
    if (colord.outcome == ColorManagerOutcome::Done)
    {
        DecisionRecord taken = away;
        taken.shown = DecisionRecord::Shown::Ours;
        taken.defaultThen = ResolveProfilePath(name);
        return taken;
    }
    // Without colord or its device now (or refused and then not
    // answered), ours is newer than whatever colord shows when it comes:
    // the profile reaches it then (RestoreDisplayProfilesToColorManager).
    return away;
}

} // namespace

bool AssociateDisplayProfile(const std::string& deviceId, const std::string& profile,
                             ColorManagerReport* report, FileError* storeError)
{
    ColorManagerReport own;
    ColorManagerReport& colord = Fill(report, own);
    colord = ColorManagerReport{};
    if (storeError)
        *storeError = FileError{};
    const std::string name = FileNameOf(profile);
    if (name.empty())
        return false;
    const AssociationLock lock;
    if (!lock.IsLocked())
    {
        if (storeError)
            *storeError = lock.Error();
        return false;
    }
    const std::string section = SectionFor(deviceId);
    std::vector<std::string> names =
        SplitList(IniStore(lock.StorePath()).Read(section, kProfilesKey).value_or(""));
    std::erase(names, name);
    names.insert(names.begin(), name);
    // The desktop's colour manager, where one runs, gets the profile first:
    // should it refuse or not answer, the display keeps what it had, here
    // as in colord. A refusal for want of authority leaves the store alone
    // holding the association, the newest decision all the same.
    std::optional<DecisionRecord> record;
    if (!OutputNameOfDevice(deviceId).empty())
    {
        record = DecideOurs(deviceId, name, colord);
        if (!record)
            return false;
    }
    // On Plasma 6 the profile becomes KWin's output's too.
    const std::optional<KWinRecord> kwin = DecideOursOnKWin(deviceId, name, colord);
    return WriteDisplay(lock, section, names, record, kwin, true, storeError);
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
    const std::string section = SectionFor(deviceId);
    const SectionValues values = IniStore(lock.StorePath()).ReadSection(section);
    const std::vector<std::string> names = SplitList(ValueOf(values, kProfilesKey).value_or(""));
    const bool listed = std::find(names.begin(), names.end(), name) != names.end();
    std::vector<std::string> remaining = names;
    std::erase(remaining, name);
    const bool forDevice = !OutputNameOfDevice(deviceId).empty();
    std::optional<DecisionRecord> record = ReadRecord(values);

    // A removal that leaves the display's first profile as it is chooses
    // nothing: whose decision was the newest stays so, weighed before
    // colord sees the removal (which moves its device's Modified).
    std::optional<bool> oursBefore;
    if (listed && names.front() != name && record && forDevice)
    {
        ColorManagerDisplayState before;
        if (ReadColorManagerDisplay(deviceId, before) == ColorManagerOutcome::Done)
            oursBefore = OursIsNewest(record, names.front(), before);
    }
    if (ForColorManager(deviceId, name))
    {
        // The display's other profiles keep their objects: one of the same
        // bytes under another name is the same object in colord.
        std::vector<std::string> keep;
        for (const std::string& other : remaining)
            if (IsIccProfileName(other))
                keep.push_back(ResolveProfilePath(other));
        colord.asked = true;
        colord.outcome = RemoveColorManagerProfile(deviceId, ResolveProfilePath(name),
                                                   &colord.detail, keep, &colord.device);
        if (colord.outcome == ColorManagerOutcome::Failed)
            return false;
    }
    if (!listed)
        return true;
    if (!forDevice || remaining.empty())
        return WriteDisplay(lock, section, remaining, std::nullopt);
    std::optional<KWinRecord> kwin;
    if (names.front() == name)
    {
        // KWin's output takes the next one too (what it made of it is
        // recorded; the removal stands either way).
        ColorManagerReport onKWin;
        kwin = DecideOursOnKWin(deviceId, remaining.front(), onKWin);
        // The next profile becomes the display's: our decision. colord
        // failing to take it does not undo the removal colord has made:
        // the record says colord did not show it, and the next restore
        // tries again.
        ColorManagerReport next;
        record = DecideOurs(deviceId, remaining.front(), next);
        if (!record)
        {
            record.emplace();
            record->profile = remaining.front();
        }
    }
    else if (oursBefore)
    {
        ColorManagerDisplayState after;
        if (ReadColorManagerDisplay(deviceId, after) == ColorManagerOutcome::Done)
            record = RecordOf(remaining.front(), !*oursBefore, after);
    }
    return WriteDisplay(lock, section, remaining, record, kwin);
}

bool AnnounceRewrittenProfile(const std::string& profile, bool* announced,
                              ColorManagerReport* report)
{
    ColorManagerReport own;
    ColorManagerReport& colord = Fill(report, own);
    colord = ColorManagerReport{};
    bool unused = false;
    bool& told = announced ? *announced : unused;
    told = false;
    const std::string name = FileNameOf(profile);
    const std::string md5 = name.empty() ? std::string() : ProfileBytesMd5(name);
    if (md5.empty())
        return true;
    const AssociationLock lock;
    if (!lock.IsLocked())
        return false;
    const IniStore store(lock.StorePath());
    std::vector<std::pair<std::string, std::vector<std::string>>> stale;
    bool forColord = false;
    for (const std::string& section : store.Sections())
    {
        const SectionValues values = store.ReadSection(section);
        std::vector<std::string> names = SplitList(ValueOf(values, kProfilesKey).value_or(""));
        if (names.empty() || names.front() != name || ValueOf(values, kProfileMd5Key) == md5)
            continue;
        forColord = forColord || ForColorManager(section, name);
        stale.emplace_back(section, std::move(names));
    }
    if (stale.empty())
        return true;
    // colord's objects of the file (of its old bytes) give way to the
    // object of its bytes on every device that held them, each device
    // keeping its default: nobody's decision.
    if (forColord)
    {
        colord.asked = true;
        colord.outcome = OfferColorManagerProfile(ResolveProfilePath(name), &colord.detail);
        if (colord.outcome == ColorManagerOutcome::Failed)
            return false;
    }
    // KWin reads a profile when it is set: an output showing the file is
    // given it again, so that it takes the new bytes (nobody's decision:
    // the record stays as it is).
    std::vector<KWinOutputState> outputs;
    if (ReadKWinOutputs(outputs) == KWinOutcome::Done)
        for (const auto& [section, names] : stale)
        {
            const KWinOutputState* output = KWinOutputNamed(outputs, OutputNameOfDevice(section));
            if (output != nullptr && KWinShows(*output, name))
                SetKWinOutputProfile(output->name, output->iccProfilePath);
        }
    bool written = true;
    for (const auto& [section, names] : stale)
        written = WriteDisplay(lock, section, names, std::nullopt, std::nullopt, true) && written;
    told = true;
    return written;
}

namespace {

// What an offer of the store's profiles came to: the number colord
// refused, the names it did not take, and whether it stopped answering
// (the offer then stops: every further call would wait out its time
// limit too).
struct Offered
{
    int refused = 0;
    std::set<std::string> notOffered;
    bool unanswered = false;
};

// Offers every ICC profile of the store once, the lock held; nothing when
// there is no colord to offer them to.
std::optional<Offered> OfferStoreProfiles(const IniStore& store)
{
    Offered offered;
    std::set<std::string> done;
    for (const std::string& section : store.Sections())
    {
        if (!ForColorManager(section, "x.icm"))
            continue;
        for (const std::string& name : SplitList(store.Read(section, kProfilesKey).value_or("")))
        {
            if (!IsIccProfileName(name) || done.count(name) || offered.notOffered.count(name))
                continue;
            std::string detail;
            const ColorManagerOutcome outcome =
                OfferColorManagerProfile(ResolveProfilePath(name), &detail);
            if (outcome == ColorManagerOutcome::NoBus ||
                outcome == ColorManagerOutcome::NoColorManager)
                return std::nullopt;
            if (outcome == ColorManagerOutcome::Done)
            {
                done.insert(name);
                continue;
            }
            ++offered.refused;
            offered.notOffered.insert(name);
            if (ColorManagerDidNotAnswer(detail))
            {
                offered.unanswered = true;
                return offered;
            }
        }
    }
    return offered;
}

} // namespace

namespace {

// The restore on KWin 6's outputs: each display's first profile becomes
// its output's ICC profile where it is the newest decision
// (OursIsNewestOnKWin) and the output shows another; what each output
// shows then is recorded. A choice made in System Settings since our
// decision stays, recorded as the desktop's.
void RestoreDisplayProfilesToKWin(const AssociationLock& lock, const IniStore& store,
                                  std::vector<ColorManagerRestored>* madeDefaults)
{
    std::vector<KWinOutputState> outputs;
    bool read = false;
    for (const std::string& section : store.Sections())
    {
        const SectionValues values = store.ReadSection(section);
        const std::vector<std::string> names =
            SplitList(ValueOf(values, kProfilesKey).value_or(""));
        const std::string output = OutputNameOfDevice(section);
        if (names.empty() || output.empty() || !IsIccProfileName(names.front()))
            continue;
        // KWin is asked once, and only where a display could be its.
        if (!read)
        {
            if (ReadKWinOutputs(outputs) != KWinOutcome::Done)
                return;
            read = true;
        }
        const KWinOutputState* now = KWinOutputNamed(outputs, output);
        // Without the output, its record waits for its return. An output
        // KWin cannot convert to a profile on (a virtual one) tells no
        // profile whatever was chosen for it: it is left as it is.
        if (now == nullptr || !now->iccCapable)
            continue;
        const std::optional<KWinRecord> record = ReadKWinRecord(values);
        const std::string& first = names.front();
        const bool ours = OursIsNewestOnKWin(record, first, *now);
        KWinOutputState after = *now;
        if (ours && !KWinShows(*now, first))
        {
            const std::string path = ResolveProfilePath(first);
            const KWinOutcome set = SetKWinOutputProfile(output, path);
            if (set == KWinOutcome::NoAnswer)
                return;
            if (set != KWinOutcome::Done)
                continue;
            std::vector<KWinOutputState> again;
            const KWinOutputState* shown = nullptr;
            if (ReadKWinOutputs(again) == KWinOutcome::Done)
                shown = KWinOutputNamed(again, output);
            if (shown != nullptr)
                after = *shown;
            else
            {
                after.source = KWinColorSource::ICC;
                after.iccProfilePath = path;
            }
            if (madeDefaults)
                madeDefaults->push_back({section, path, ColorManagerDeviceMatch{}, output});
        }
        const KWinRecord noted = KWinRecordOf(first, !ours, &after);
        if (noted != record)
            WriteDisplay(lock, section, names, std::nullopt, noted);
    }
}

} // namespace

int OfferDisplayProfilesToColorManager()
{
    const AssociationLock lock;
    const std::optional<Offered> offered = OfferStoreProfiles(IniStore(lock.StorePath()));
    return offered ? offered->refused : 0;
}

int RestoreDisplayProfilesToColorManager(bool* unanswered,
                                         std::vector<ColorManagerRestored>* madeDefaults)
{
    if (madeDefaults)
        madeDefaults->clear();
    bool own = false;
    bool& stopped = unanswered ? *unanswered : own;
    stopped = false;
    const AssociationLock lock;
    if (!lock.IsLocked())
        return 0;
    const IniStore store(lock.StorePath());
    // KWin 6's outputs first: they need no colord.
    RestoreDisplayProfilesToKWin(lock, store, madeDefaults);
    // What each display's device shows before our offers (which replace
    // objects of rewritten files, and let colord give a device profiles
    // back): a default chosen in colord since our last record shows there.
    std::map<std::string, ColorManagerDisplayState> before;
    for (const std::string& section : store.Sections())
    {
        const std::vector<std::string> names =
            SplitList(store.Read(section, kProfilesKey).value_or(""));
        if (names.empty() || OutputNameOfDevice(section).empty())
            continue;
        ColorManagerDisplayState state;
        std::string detail;
        const ColorManagerOutcome read = ReadColorManagerDisplay(section, state, &detail);
        if (read == ColorManagerOutcome::NoBus || read == ColorManagerOutcome::NoColorManager)
            return 0;
        if (read == ColorManagerOutcome::Failed && ColorManagerDidNotAnswer(detail))
        {
            stopped = true;
            return 0;
        }
        if (read == ColorManagerOutcome::Done)
            before[section] = std::move(state);
    }
    // colord's database gives each device its own newest default back once
    // the profiles exist.
    const std::optional<Offered> offered = OfferStoreProfiles(store);
    if (!offered)
        return 0;
    int refused = offered->refused;
    stopped = offered->unanswered;
    if (stopped)
        return refused;
    for (const std::string& section : store.Sections())
    {
        const SectionValues values = store.ReadSection(section);
        const std::vector<std::string> names =
            SplitList(ValueOf(values, kProfilesKey).value_or(""));
        if (names.empty() || OutputNameOfDevice(section).empty())
            continue;
        const std::optional<DecisionRecord> record = ReadRecord(values);
        // A first profile that is not for colord (a device-model profile)
        // never becomes its default; its record still takes the device as
        // colord gives it back (below).
        const bool forColord = IsIccProfileName(names.front());
        if (!forColord && !record)
            continue;
        // A profile colord did not take now cannot be given back by it:
        // where colord had shown it, what colord shows now says nothing.
        if (offered->notOffered.count(names.front()) &&
            (!record || record->shown == DecisionRecord::Shown::Ours))
            continue;
        ColorManagerDisplayState now;
        std::string detail;
        const ColorManagerOutcome read = ReadColorManagerDisplay(section, now, &detail);
        if (read == ColorManagerOutcome::Failed && ColorManagerDidNotAnswer(detail))
        {
            stopped = true;
            return refused + 1;
        }
        // Without the device, its record waits for its return.
        if (read != ColorManagerOutcome::Done)
            continue;
        const std::string path = ResolveProfilePath(names.front());
        // On the device of the record, what it showed before our offers
        // tells (they keep each device's default); a device made anew shows
        // what colord gave it back, and so does one whose default somebody
        // changed meanwhile (the desktop's choice made during our offers is
        // newer than anything of ours).
        const auto then = before.find(section);
        const bool sameDevice = then != before.end() && record &&
                                then->second.created == record->created &&
                                then->second.created == now.created &&
                                then->second.defaultProfile == now.defaultProfile;
        const bool ours = OursIsNewest(record, names.front(), sameDevice ? then->second : now);
        // Ours is made the default only where it is the newer decision
        // (colord did not take it, or it was made while colord was away)
        // or the device holds no default.
        bool made = false;
        if (forColord && ours && !SameProfile(now.defaultProfile, path))
        {
            ColorManagerDeviceMatch match;
            const ColorManagerOutcome outcome =
                MakeColorManagerDefault(section, path, &detail, &match);
            if (outcome == ColorManagerOutcome::Failed)
            {
                ++refused;
                stopped = ColorManagerDidNotAnswer(detail);
                if (stopped)
                    return refused;
                continue;
            }
            made = outcome == ColorManagerOutcome::Done;
            if (!made)
                ++refused;
            else if (madeDefaults)
                madeDefaults->push_back({section, path, match, std::string()});
            if (ReadColorManagerDisplay(section, now) != ColorManagerOutcome::Done)
                continue;
        }
        // What colord shows now is the record's new starting point: colord
        // having given its database back is no decision of anybody's. A
        // device made anew that colord has not given back whole yet is
        // weighed again later, against the record as it is.
        const bool anew = record && record->profile == names.front() && !record->colordNewest &&
                          record->shown != DecisionRecord::Shown::Away &&
                          (record->created == 0 || now.created != record->created);
        if (!made && anew && !GivenBack(*record, ours, now))
            continue;
        WriteDisplay(lock, section, names, RecordOf(names.front(), !ours, now));
    }
    return refused;
}

namespace {

// The record after `now` was seen outside any decision of ours; nothing
// where it stays as it is. On the record's device, colord's default
// judged the newest is written as such, and a state that chose nothing (a
// profile added softly, an object of ours replaced) becomes the record's
// starting point; a device made anew (or of unknown times) becomes it once
// it is given back (GivenBack), and is not judged here before.
std::optional<DecisionRecord> Noted(const std::optional<DecisionRecord>& record,
                                    const std::string& first, const ColorManagerDisplayState& now)
{
    if (!now.device || !record || record->profile != first || record->colordNewest ||
        record->shown == DecisionRecord::Shown::Away)
        return std::nullopt;
    // A read older than the record (colord's Modified is its clock's time
    // of the device's last change) says nothing of it.
    if (now.modified < record->modified)
        return std::nullopt;
    const bool sameDevice = record->created != 0 && now.created == record->created;
    const bool ours = OursIsNewest(record, first, now);
    if (!sameDevice && !GivenBack(*record, ours, now))
        return std::nullopt;
    DecisionRecord noted = RecordOf(first, !ours, now);
    if (noted == *record)
        return std::nullopt;
    return noted;
}

// Notes `now` for the display's section, the lock held.
void Note(const AssociationLock& lock, const std::string& section,
          const ColorManagerDisplayState& now)
{
    const SectionValues values = IniStore(lock.StorePath()).ReadSection(section);
    const std::vector<std::string> names = SplitList(ValueOf(values, kProfilesKey).value_or(""));
    if (names.empty())
        return;
    if (const std::optional<DecisionRecord> noted = Noted(ReadRecord(values), names.front(), now))
        WriteDisplay(lock, section, names, noted);
}

} // namespace

void NoteColorManagerState(const std::string& deviceId, const ColorManagerDisplayState& now)
{
    if (!now.device || OutputNameOfDevice(deviceId).empty())
        return;
    const AssociationLock lock;
    if (lock.IsLocked())
        Note(lock, SectionFor(deviceId), now);
}

void NoteColorManagerStates()
{
    const AssociationLock lock;
    if (!lock.IsLocked())
        return;
    const IniStore store(lock.StorePath());
    for (const std::string& section : store.Sections())
    {
        if (OutputNameOfDevice(section).empty() || !ReadRecord(store.ReadSection(section)))
            continue;
        ColorManagerDisplayState now;
        std::string detail;
        const ColorManagerOutcome read = ReadColorManagerDisplay(section, now, &detail);
        if (read == ColorManagerOutcome::NoBus || read == ColorManagerOutcome::NoColorManager ||
            (read == ColorManagerOutcome::Failed && ColorManagerDidNotAnswer(detail)))
            return;
        if (read == ColorManagerOutcome::Done)
            Note(lock, section, now);
    }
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
    const SectionValues values = store.ReadSection(SectionFor(deviceId));
    std::vector<std::string> names = SplitList(ValueOf(values, kProfilesKey).value_or(""));
    const bool own = !names.empty();
    if (names.empty() && !deviceId.empty())
        names = DisplayProfiles(std::string());
    if (!g_colorManagerLookup.load())
        return names;
    // colord's answer as the worker last had it; nothing yet, nothing to say.
    const ColorManagerDisplayState colord =
        CachedColorManagerDisplay(deviceId).value_or(ColorManagerDisplayState{});
    std::string chosen = colord.defaultProfile;
    if (chosen.empty() || !IsUsableDisplayProfile(chosen))
        return names;
    // colord showing the store's first profile (its object may name
    // another file of the same bytes) shows it under the store's name.
    const bool agree = !names.empty() && SameProfile(chosen, ResolveProfilePath(names.front()));
    if (agree)
        chosen = ResolveProfilePath(names.front());
    // Otherwise the newest decision comes first: colord's default, or the
    // display's own association, which colord's default then follows.
    const bool ours = !agree && own && OursIsNewest(ReadRecord(values), names.front(), colord);
    // The store names installed profiles by file name: colord's choice of
    // one of them is not listed a second time.
    std::erase_if(names, [&](const std::string& name) { return ResolveProfilePath(name) == chosen; });
    names.insert(ours ? names.begin() + 1 : names.begin(), chosen);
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
