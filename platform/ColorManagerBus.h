#pragma once
// The desktop's colour manager (colord, org.freedesktop.ColorManager on the
// system bus). Where it runs, the profile associated with a display is also
// given to colord's device for that output and made its default, so that
// the desktop and other colour-managed programs use it too, and colord's
// default profile of a display is what the desktop's colour settings chose
// for it. colord is optional: without a system bus, without colord or
// without a device for the output, nothing happens and the association
// store alone holds.
//
// colord runs as a user of its own and cannot open files in a user's
// private folders: a profile is handed over as an open file descriptor.
//
// A profile file is one object in colord, named as the desktop names it
// (colord's own profile store, GNOME's colour plugin and its compositor):
// ID "icc-<lowercase hex MD5 of the file's bytes>", with that MD5 as its
// FILE_checksum metadata. An object that exists for the bytes (the
// desktop's, or one made before) is used as it is. Other objects of the
// same file (of bytes it no longer has, of the ID "chromivel-<name>"
// earlier versions gave it, or ones colord lists but never finished
// making) are replaced by it on every display device that holds them, and
// deleted.
//
// Spoken over libdbus on a private connection of each call, closed again
// before the call returns. DBUS_SYSTEM_BUS_ADDRESS, when set, names the
// system bus (tests start a bus of their own and a colord on it).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The longest one call to colord may take. colord answers at once; the
// limit only keeps a hung daemon from hanging the program.
inline constexpr int kColorManagerCallTimeoutMs = 5000;

// Only "no system bus", "no colord" (nobody owns its name, or the bus
// cannot start it) and "no such device" (colord's NotFound) say that there
// is nothing to change; any other error of any call (a refusal, no answer
// within kColorManagerCallTimeoutMs, the bus refusing the call) is a
// failure, with colord's error in the caller's detail.
enum class ColorManagerOutcome
{
    Done,           // the device has what was asked for
    NoBus,          // no system bus to connect to
    NoColorManager, // nobody owns org.freedesktop.ColorManager
    NoDevice,       // colord has no device for the output
    NotAuthorized,  // colord refused the caller for want of authority (polkit)
    Failed          // colord refused a call or did not answer, or the profile could not be read
};

// Whether the detail of a Failed outcome says that colord did not answer
// within the time limit (a hung or stopped colord), as opposed to an
// answer that refused: the change is to be tried again once colord answers.
bool ColorManagerDidNotAnswer(const std::string& detail);

// The output of a display device ID MONITOR\<PNP><product>\<connector>,
// as the kernel names it: the connector without the DRM card prefix
// ("card0-DP-1" gives "DP-1"). Empty for the default display's empty ID or
// an ID without a connector: colord can have no device for it.
std::string OutputNameOfDevice(const std::string& deviceId);

// How colord's device for a display was found (FindColorManagerDisplayDevice).
struct ColorManagerDeviceMatch
{
    std::string object;             // colord's device; empty when none was found
    bool byEdid = false;            // found by OutputEdidMd5, else by its output's name
    bool byKWin = false;            // KWin's device, found by its ID (the output's name)
    std::string output;             // the XRANDR_name (or KWin's device ID) it was found by
    std::string edidMd5;            // the connector's EDID MD5 looked for; empty without one
    std::vector<std::string> names; // the output names looked for
    int answered = 0;               // devices that answered to the names
    // The display the connector shows now where it is not this one (its
    // monitor swapped for another since): nothing was looked for.
    std::string shownNow;
};

// colord's device for a display, the one lookup every caller goes
// through: the one display device whose "OutputEdidMd5" is the MD5
// (lower-case hex) of the whole EDID of the display's connector
// (/sys/class/drm/<connector>/edid, the bytes the desktop's compositor
// reads), as every desktop's colour daemon sets it; else (no device
// carries it, or two do: two monitors of one EDID; or the display has no
// EDID: the simulated monitor) the one device that answers to the
// connector's output: one whose "XRANDR_name" is one of the names the
// output has on the desktops (DesktopOutputNames,
// platform/DisplayDevices.h), never one carrying another EDID's MD5, or
// the one KWin made for it (IsKWinDeviceOf), taken only where exactly one
// device answers. A display whose connector shows another monitor now has no device
// (the one on its output is that monitor's). Done with the device in
// match; NoBus, NoColorManager, NoDevice (nothing found, more than one
// answered, or another monitor on the connector), or NotAuthorized/Failed
// with colord's error in detail.
ColorManagerOutcome FindColorManagerDisplayDevice(const std::string& deviceId,
                                                  ColorManagerDeviceMatch& match,
                                                  std::string* detail = nullptr);

// A display device as colord lists it: its object, its ID, its metadata's
// "XRANDR_name" and "OutputEdidMd5", and its Vendor, Model and Serial.
struct ColorManagerDisplayDevice
{
    std::string object;
    std::string id;
    std::string output;
    std::string edidMd5;
    std::string vendor;
    std::string model;
    std::string serial;
};

// Whether the device is the one KWin 5.27 made for the output of the
// connector's port ("DP-1"; Plasma's Wayland session): KWin names its
// device after its output, the kernel's name of the port, and gives it no
// metadata of an output (no XRANDR_name, no OutputEdidMd5: those are the
// X11 and GNOME daemons' devices, whose IDs are "xrandr-..."), and the
// Vendor, Model and Serial it sets, where set, are what KWin makes of the
// connector's EDID (KWinVendorNames, KWinModelNames, KWinEdidSerial; a
// device of the monitor on that port before, or of the same port of
// another graphics card, names another); with no valid EDID on the
// connector, KWin sets no maker and no serial, and a model
// "<port>-unknown" at most. A virtual output's device carries none of
// them.
bool IsKWinDeviceOf(const ColorManagerDisplayDevice& device, const std::string& port,
                    std::span<const std::uint8_t> edid);

// The lookup's choice among colord's display devices
// (FindColorManagerDisplayDevice) for the connector's output `port` with
// this EDID (empty where none was read); match.names and match.edidMd5 say
// what is looked for. True with the device in match, else false with
// match.answered.
bool ChooseColorManagerDisplayDevice(const std::vector<ColorManagerDisplayDevice>& devices,
                                     const std::string& port, std::span<const std::uint8_t> edid,
                                     ColorManagerDeviceMatch& match);

// The device and how it was found, for a trace: "colord device <object>
// (found by OutputEdidMd5 <md5>)", "(found by XRANDR_name <name>)" or
// "(found by KWin's device ID <name>)"; empty when none was found.
std::string DescribeColorManagerDevice(const ColorManagerDeviceMatch& match);

// Finds colord's device for the display (FindColorManagerDisplayDevice)
// and the object of the file's bytes (made from the open file when colord
// has none), adds the
// profile to the device and makes it the device's default; a device whose
// default it is already is left alone. profilePath is the installed profile's full
// path. detail, when given, receives colord's error (name and message) or
// the reason the file could not be read for NotAuthorized and Failed;
// match, when given, the device and how it was found.
ColorManagerOutcome MakeColorManagerDefault(const std::string& deviceId,
                                            const std::string& profilePath,
                                            std::string* detail = nullptr,
                                            ColorManagerDeviceMatch* match = nullptr);

// Makes the profile (full path) known to colord when it is not, without
// touching any device: colord remembers which devices had the profile and
// gives it back to them. After colord has started again, this restores the
// displays' profiles as they were.
ColorManagerOutcome OfferColorManagerProfile(const std::string& profilePath,
                                             std::string* detail = nullptr);

// Takes the profile (full path) off colord's device for the display
// (FindColorManagerDisplayDevice): the object colord finds by the file's
// name, and the object of the file's bytes. A profile colord does not
// know, or that the device does not hold, is off already: Done. Where
// colord cannot say whether it knows the file (an error other than "not
// found", no answer in time), the removal is not confirmed: Failed, with
// colord's error in detail. Profiles are told apart by their bytes: an
// object that is also the object of one of the files `keep` names (full
// paths: the display's other profiles, one with the same bytes under
// another name) stays on the device; match, when given, receives the
// device and how it was found.
ColorManagerOutcome RemoveColorManagerProfile(const std::string& deviceId,
                                              const std::string& profilePath,
                                              std::string* detail = nullptr,
                                              const std::vector<std::string>& keep = {},
                                              ColorManagerDeviceMatch* match = nullptr);

// The file of colord's default profile of the display's device (its first
// profile); empty without a bus, colord or a device for the output, for a
// device without profiles or a profile without a file.
std::string ColorManagerDefaultProfile(const std::string& deviceId);

// What colord holds for a display: the default profile's file (as
// ColorManagerDefaultProfile), the device's profiles in colord's order (the
// default first) and the device's "Created" and "Modified" times
// (microseconds; 0 where colord does not say). colord moves Modified
// whenever the device's profiles or its default change, also when a
// profile is made the default it already was (and not for a property
// change); a device made anew (colord started again, the session created
// it again) has a new Created. colord puts a profile added "hard" (or made
// the default) first; one added "soft" comes after the hard ones. `device`
// is false where colord has no device for the display (or no colord or bus
// runs): all else is empty.
struct ColorManagerDisplayState
{
    struct Profile
    {
        std::string object;
        std::string file; // empty for an object that does not answer
        bool soft = false; // held softly (AddProfile "soft"), not hard

        bool operator==(const Profile&) const = default;
    };
    bool device = false;
    std::string defaultProfile;
    std::vector<Profile> profiles;
    std::uint64_t created = 0;
    std::uint64_t modified = 0;

    bool operator==(const ColorManagerDisplayState&) const = default;
};
// The display's state, empty for any failure.
ColorManagerDisplayState ColorManagerDisplay(const std::string& deviceId);
// The same with the outcome: Done (the state read), NoBus, NoColorManager
// or NoDevice (an empty state: colord has nothing to say), or Failed when
// colord did not answer or refused (detail says which; the state is then
// unknown, not empty).
ColorManagerOutcome ReadColorManagerDisplay(const std::string& deviceId,
                                            ColorManagerDisplayState& state,
                                            std::string* detail = nullptr);

// A display device as the desktop's colour daemon made it for one of its
// outputs: the output's name (XRANDR_name, the desktop's name for it) and
// the MD5 of that output's EDID (OutputEdidMd5, lower-case hex; empty
// where the device carries none: a virtual monitor, a daemon that read no
// EDID). The pair says which monitor the desktop's output of that name
// shows.
struct ColorManagerDisplayOutput
{
    std::string output;
    std::string edidMd5;

    bool operator==(const ColorManagerDisplayOutput&) const = default;
};

// The outputs of colord's display devices (devices of Kind "display"),
// in colord's order; a display device without an output name is left
// out. Done with the list (empty where colord has no display device),
// NoBus or NoColorManager (an empty list: nothing to say), or Failed when
// colord did not answer or refused (detail says which; the list is then
// unknown, not empty).
ColorManagerOutcome ListColorManagerDisplayOutputs(std::vector<ColorManagerDisplayOutput>& outputs,
                                                   std::string* detail = nullptr);

// What colord says of the displays, heard on a private connection to the
// system bus that lives as long as the object (or until the bus goes away):
// a display device or one of its profiles changed (their "Changed"
// signals; not sensors, not devices of other kinds), a display device came
// or went (DeviceAdded, DeviceRemoved), colord started or stopped. Which
// devices are displays and which profiles they hold the watch asks colord
// itself, without waiting for the answers: they arrive on the same socket.
// The owner watches the socket and, whenever it is readable, calls
// TakeEvents. Without a system bus there is nothing to watch.
class ColorManagerWatch
{
public:
    ColorManagerWatch();
    ~ColorManagerWatch();
    ColorManagerWatch(const ColorManagerWatch&) = delete;
    ColorManagerWatch& operator=(const ColorManagerWatch&) = delete;

    // The socket to watch for reading; -1 without a bus.
    int SocketDescriptor() const;
    // What TakeEvents found: the owner re-reads a display's profile on
    // displayChanged, restores the store's profiles on started (a colord
    // that has just started knows none of the user's profiles, see
    // RestoreDisplayProfilesToColorManager) and on displayAdded, and, after
    // busLost, calls Reopen from time to time.
    struct Events
    {
        bool displayChanged = false; // a display device, its profiles, or one came or went
        bool displayAdded = false;   // a display device came (displayChanged is set too)
        bool started = false;        // colord took its name (started, or started again)
        bool stopped = false;        // colord left its name
        bool busLost = false;        // the bus went away: the watch has ended
    };
    // Takes what arrived, without waiting, sorted into events; true when
    // any is set. On busLost the connection is closed: the owner stops
    // watching the old socket at once.
    bool TakeEvents(Events& events);
    // After the bus went away: connects again. True when the watch runs
    // again (also when it never stopped); SocketDescriptor then names the
    // new socket. colord may have started meanwhile: when it owns its name,
    // a later TakeEvents reports started (and displayChanged).
    bool Reopen();

private:
    struct Bus;
    std::unique_ptr<Bus> m_bus;
};

} // namespace platform
