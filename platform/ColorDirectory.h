#pragma once
// The per-user colour directory, the association of profiles with displays,
// and the source of the display's profile.
//
// Colour directory: $XDG_DATA_HOME/icc/ (default ~/.local/share/icc/), the
// folder where colour-managed programs on a freedesktop system look for a
// user's profiles. It is created on demand. A profile is installed by copying
// it there; a bare profile name (one without '/') means the file of that name
// in the colour directory.
//
// Display-profile associations: $XDG_CONFIG_HOME/Quillbrake/display-profiles.ini,
// one section per display device ID with the key
//     Profiles=<first>/<second>/...
// listing the associated profiles' file names in order; the first is the
// display's default profile. File names cannot hold '/', so the list needs
// no quoting. With it,
//     ProfileMd5=<MD5 of the first profile's bytes>
// as they were when it became the first, was associated or was announced
// (AnnounceRewrittenProfile): a profile written again under its name
// changes the store's text once it is announced, for the programs that
// watch the store. A display that colord can have a device for also holds the
// record of its newest decision, written with each of our associations
// (and with a removal that gives the display another first profile, with
// each restore, and where colord's device, seen outside our decisions,
// shows a default chosen there or changes that chose nothing:
// NoteColorManagerState): what colord's device showed right after it,
// taken or not:
//     ColordRecordFor=<the first profile then>
//     ColordNewest=ours|colord        whose decision was the newest then
//     ColordShownThen=ours|other|away the device showed that profile,
//                                     another default (or none), or colord
//                                     or its device was not there
//     ColordDefaultThen=<file of colord's default>
//     ColordCreatedThen=<device's Created>  (0: not known; with
//                                     ColordShownThen=ours, colord took
//                                     ours but did not answer the read
//                                     after)
//     ColordModifiedThen=<device's Modified>
//     ColordProfilesThen=<the device's profile objects, space-separated>
// On Plasma 6, where KWin 6 holds each output's ICC profile itself (and
// makes no colord device), the display's section records as well what
// KWin's output showed right after our decision (KWinRecordFor,
// KWinNewest=ours|kwin, KWinShownThen, KWinSourceThen, KWinProfileThen):
// a profile, the built-in one or none chosen in System Settings after it
// is the desktop's decision, as a default chosen in colord is.
// Readers that know only Profiles pass over them (an earlier version's
// ColordDidNotTake is read as a record of an association colord did not
// take). A display's list and its record are written by one replacement of
// the file, so a reader never sees half a change. Associations name
// installed profiles by file name only (a path given is reduced to its
// file name).
//
// The display's profile is the newest decision, whoever made it (one rule,
// in ColorDirectory.cpp, for DisplayProfileSources and
// RestoreDisplayProfilesToColorManager alike). A decision is an association
// of ours (ZEPH, the monitor wizard, the manual mode) or a default chosen in
// colord by anybody else (the desktop's colour settings, colormgr), the
// same one again included. colord giving its database back (after it
// started again, or the session made the device anew), an offer of our
// profiles, a profile added softly (also one that is the default by
// itself, the first of a device holding only soft profiles), our
// replacement of a profile object and a property change are none. The
// cases are stated in ColorDirectory.cpp (OursIsNewest).

// Device IDs: the display enumeration builds IDs of the form
// MONITOR\<PNP><product>\<connector>. The empty ID stands for "the default
// display" (the primary one, for callers that do not know which display they
// are on); it is stored under the section name "default".

#include "platform/ColorManagerBus.h"
#include "platform/FileError.h"
#include "platform/KWinOutputs.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file name of the sRGB profile that every colour directory holds.
inline constexpr const char* kSRGBProfileFileName = "sRGB Color Space Profile.icm";

// $XDG_DATA_HOME/icc/ with a trailing '/'. The folder is created when
// missing; the result is false when it does not exist afterwards. folder is
// set in either case.
bool ColorDirectory(std::string& folder);

// A bare name (no '/') becomes the colour directory's file of that name;
// anything else is returned as it is. The directory is not created here.
std::string ResolveProfilePath(const std::string& name);

// Copies the file into the colour directory under its own file name,
// replacing a profile of that name (ReplaceFileContents). A file that is
// already the colour directory's own is left as it is. installedPath, when
// given, receives the path of the installed copy. False when the source
// cannot be read or the copy cannot be written (then *error, when given,
// says why).
bool InstallProfile(const std::string& sourcePath, std::string* installedPath = nullptr,
                    FileError* error = nullptr);

// Writes a profile file whole (ReplaceFileContents), its temporary made
// and named in a folder of our own, $XDG_DATA_HOME/Quillbrake/icc-staging/,
// and renamed over the file from there: the colour directory, which the
// desktops' colour daemons watch (registering every file that appears
// there), sees no temporary appear, only the profile's own name. Where
// that folder is on another file system than the file's, the temporary
// is beside the file, and so it is where a rename cannot leave that folder
// (a colour directory on a bind mount). False (and *error) when the file
// cannot be written.
bool WriteProfileFile(const std::string& path, std::string_view bytes,
                      FileError* error = nullptr);

// File names of the regular files in the colour directory (hidden ones
// excepted: those are temporaries of a replacement in progress), sorted by byte
// value so that every listing has the same order. Empty when the directory
// is missing or unreadable.
std::vector<std::string> ListInstalledProfiles();

// The association store's file.
std::string DisplayProfileStorePath();

// Profiles associated with the display, the default first.
std::vector<std::string> DisplayProfiles(const std::string& deviceId);
// The display's default profile (file name), empty when none is associated.
std::string DefaultDisplayProfile(const std::string& deviceId);
// The device IDs of the displays with profiles of their own in the store,
// in the store's order (the default display's list is not one of them).
std::vector<std::string> AssociatedDisplays();

// What the desktop's colour manager made of an association or a removal:
// its outcome (NoBus and the like where there is none) and, for
// NotAuthorized and Failed, colord's error or why the file could not be read.
struct ColorManagerReport
{
    ColorManagerOutcome outcome = ColorManagerOutcome::NoBus;
    std::string detail;
    // Whether colord was asked at all (an ICC profile of a display colord
    // can have a device for), and the device it was found to have
    // (FindColorManagerDisplayDevice): its object, or what was looked for.
    bool asked = false;
    ColorManagerDeviceMatch device;
    // KWin 6's output of the display (Plasma 6), made to show the profile
    // too: NoCompositor where the display's compositor is not KWin 6 (or
    // the profile is no ICC profile), NoOutput where KWin has no output of
    // the display; for Failed, KWin's reason where it gave one. KWin not
    // taking the profile does not undo the association: the next restore
    // offers it again.
    KWinOutcome kwin = KWinOutcome::NoCompositor;
    std::string kwinDetail;
};

// Associates the profile (its file name) with the display and makes it the
// display's default: a profile that was just associated is the one the
// display is meant to use, the display's newest decision. An earlier entry
// of the same name moves to the front. Where the desktop's colour manager
// runs (platform/ColorManagerBus.h) and has a device for the display, an
// ICC profile becomes that device's default first; should colord refuse
// it or not answer (outcome Failed), the association fails and the store
// is left as it was. colord refusing the caller for want of authority
// (NotAuthorized) leaves the store alone holding the association. Without
// colord or its device the store holds it too, and it becomes the device's
// default when the device comes (RestoreDisplayProfilesToColorManager).
// On Plasma 6 the profile becomes KWin's output's ICC profile as well, as
// System Settings makes it (report->kwin says what KWin made of it; KWin
// not taking it leaves the association made, and the restore offers it
// again).
// The store records what colord's device showed right after. colord's call
// and the store's change are made under one lock (the association lock,
// shared by every program and thread), so that two associating at once
// leave colord's default and the store's first entry alike. False for an
// empty name, a colord failure or when the store cannot be written.
// report, when given, receives what colord did; storeError, when given,
// why the store could not be written (its file and the cause; not failed
// when the store was not what failed).
bool AssociateDisplayProfile(const std::string& deviceId, const std::string& profile,
                             ColorManagerReport* report = nullptr, FileError* storeError = nullptr);

// Removes the profile (its file name) from the display's list; the next one
// becomes the default (in colord too, as an association would make it).
// Removing a profile that is not associated succeeds. An ICC profile comes
// off colord's device for the display too, unless its object is also that
// of another of the display's profiles (a file of the same bytes); should
// colord refuse, or be unable to confirm the removal (Failed, with detail:
// also when it does not answer in time), the removal fails and the store
// keeps the profile. Under the association lock.
bool DisassociateDisplayProfile(const std::string& deviceId, const std::string& profile,
                                ColorManagerReport* report = nullptr);

// A profile file that may have been written again under its name (a
// profile rebuilt for the monitor in place of one that no longer matched
// it): where a display whose first profile it is recorded other bytes
// (ProfileMd5, or none), it is announced as the new profile it is. colord's
// objects of the file give way to the object of its bytes on every device
// that held them, each keeping its default (OfferColorManagerProfile:
// nobody's decision), and each such display's ProfileMd5 is written anew.
// *announced, when given, says whether it was. False where colord failed
// (outcome Failed in *report: refused, or did not answer), the store then
// left as it was so that the next call announces it again, or where the
// store cannot be written. Under the association lock.
bool AnnounceRewrittenProfile(const std::string& profile, bool* announced = nullptr,
                              ColorManagerReport* report = nullptr);

// Makes every ICC profile of the association store known to the desktop's
// colour manager again (OfferColorManagerProfile), for a colour manager that
// has just started: it gives its devices their profiles back. The number of
// profiles colord refused. Calls colord: run it on the colord worker
// (PostColorManagerWork, platform/ColorManagerClient.h) from a GUI.
int OfferDisplayProfilesToColorManager();

// For both programs at their start, when colord starts again and when a
// display's device appears: on Plasma 6 first makes each display's first
// profile its KWin output's ICC profile where ours is the newest decision
// there (a profile chosen in System Settings since stays); then offers
// the store's profiles (colord's database
// then gives each device its own newest default back), then makes each
// display's first ICC profile its device's default only where the device
// holds no default, or where our association is the newer decision (colord
// did not take it, or it was made while colord or the device was away);
// a default chosen in colord after our association stays. What each
// device shows then is recorded as the starting point of the next
// comparison (a device made anew only once colord has given it back every
// profile the old one held hard, and shows the default the record
// expects). A colord that does not answer ends the restore: *unanswered,
// when given, then says so, for the caller to try again. The number of
// profiles colord refused or did not take. Under the association lock;
// calls colord (run it on the worker). made, when given, receives each
// display whose profile the restore made its device's default.
struct ColorManagerRestored
{
    std::string deviceId;
    std::string profile;            // the profile's full path
    ColorManagerDeviceMatch device; // the device and how it was found
    // KWin 6's output (its name) where the restore made the profile that
    // output's ICC profile; then there is no device.
    std::string kwinOutput;
};
int RestoreDisplayProfilesToColorManager(bool* unanswered = nullptr,
                                         std::vector<ColorManagerRestored>* made = nullptr);

// What colord's device for the display shows (`now`, read by the caller
// outside any decision of ours: the colord worker's answer for the
// display, a look after colord announced a change), noted in the
// display's record: where the rule judges a default chosen in colord the
// newest, the record says so, so that a device that comes back (replugged,
// colord started again) shows that same decision; where the device shows
// what the record expects after changes that choose nothing (a profile
// added softly, colord giving a device made anew its profiles back), the
// record takes it as the starting point of the next comparison (the same
// default chosen again later then counts). Under the association lock;
// calls no colord.
void NoteColorManagerState(const std::string& deviceId, const ColorManagerDisplayState& now);
// The same for every display of the store with a record, each read from
// colord now. Calls colord (run it on the worker); a colord that does not
// answer ends it.
void NoteColorManagerStates();

// A further source of a display's profile that only the GUI layer can read:
// the X11 _ICC_PROFILE root-window property. There is no X11 code below the
// GUI, so the GUI may register a function that returns the path of a profile
// file for the device (for instance the atom's bytes saved into the cache
// folder), or an empty string when the display has none. Null removes it.
using DisplayProfileHook = std::string (*)(const std::string& deviceId);
void SetDisplayProfileHook(DisplayProfileHook hook);

// Whether the display's profile is first asked of the desktop's colour
// manager (DisplayProfileSources). Off unless a program turns it on: the
// main program follows the desktop's colour settings, while the agent keeps
// to the association store it writes itself.
void SetColorManagerLookup(bool on);

// The profiles the display shows, the one to use first: the display's own
// list in the association store, or, for a display without one, the
// default display's ("", section "default"); with the lookup on, colord's
// default profile of the display's device (full path) as the colord worker
// last had it (CachedColorManagerDefault: this never calls colord; the
// caller asks the worker with RequestColorManagerDefault) when its file is a
// readable RGB display profile: first where it is the newest decision (or
// the display has no list of its own), else right after the store's first.
// colord's default that is the store's first profile (the same file, or a
// file of the same bytes) is listed as the store's first. A name is not
// listed twice.
std::vector<std::string> DisplayProfileSources(const std::string& deviceId);

// The name of the display's profile, in this order: the first of
// DisplayProfileSources; the hook's answer; else the sRGB profile's file
// name. Bare names are meant to be resolved in the colour directory.
std::string MonitorProfileName(const std::string& deviceId = std::string());

} // namespace platform
