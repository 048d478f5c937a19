#pragma once
// A snapshot of the displays of the desktop: every connected DRM connector
// with its monitor's EDID, the screen of the desktop that shows it and that
// screen's rectangle. Displays are numbered 1, 2, 3 ... in connector order.
//
// CDisplayProfile keeps which display the program works on (ini section
// "Displays", key "DisplayID") and lists the ICC profiles associated with
// it in the display-profile association store.

#include "platform/ColorManagerBus.h"
#include "platform/DisplayDevices.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

class QScreen;

// UWM_MONITOR_PROFILE_FOUND: the first profile name of a listing arrived.
inline constexpr int kUwmMonitorProfileFound = 0x40E;

struct DisplayDeviceInfo
{
    QString MonitorName = QStringLiteral("Default Monitor"); // EDID name, else this
    QString DeviceID;                                        // MONITOR\QBX1234\card0-DP-1
    QString DeviceName;                                      // the connector, card0-DP-1
    std::array<std::uint8_t, 256> Edid{}; // the base block in the first 128 bytes; zero when unread
    bool EdidRead = false;                // a base block with header and checksum was read
    QRect MonitorRect;                    // empty when no screen shows the display
    QScreen* Monitor = nullptr;           // the screen showing it, or null
};

// What the join of connectors with screens looks at, apart from Qt.
struct ScreenFacts
{
    std::string name;         // QScreen::name(): the compositor's or X driver's output name
    std::string manufacturer; // the EDID's maker, as letters ("QBX") or the maker's name
    std::string model;        // QScreen::model(): what the compositor makes of the EDID's name
    std::string serial;
    std::vector<std::uint8_t> edid; // the output's EDID where the windowing system gives it
    int widthMm = 0;                // physical size, 0 where not known
    int heightMm = 0;
    int widthPx = 0; // size in device pixels, as the platform has it (0: not known)
    int heightPx = 0;
};

// What a screen tells of itself, with its size in device pixels from the
// platform's own geometry of the screen (a logical size times the ratio
// is a pixel off at fractional scales).
ScreenFacts FactsOfScreen(const QScreen* screen);

// Which screen shows each connected connector: for each of `connected`,
// the index of its screen in `screens`, or -1. A screen shows one
// connector at most. The result does not depend on the order of the
// connectors, the screens or the devices: a step pairs a connector with
// the one screen it allows (where it allows several, narrowed by the
// step's tie-breakers in turn), unless another connector has that screen
// as its one screen too (then the tie-breakers choose among them, or
// neither gets it). The steps are tried in this order, each again from the
// first after any pair was made, as a pair made may settle another:
//   1. the desktop's own word (`devices`, colord's display devices that
//      the desktop's colour daemon made): a screen named as a device's
//      output shows the connector whose whole EDID has that device's MD5;
//      ties broken by the names the connector's output has on the
//      desktops (platform::DesktopOutputNames). A device is stale and
//      decides nothing where the screen's model is not its monitor's and
//      a screen's name and model agree otherwise (this screen naming
//      another connector's monitor, or another screen this one's): a
//      monitor that came back on another connector keeps its device with
//      the old output name, and another session may leave its devices;
//   2. the screen whose EDID (the windowing system's, ScreenEdidReader)
//      has the connector's base block; ties broken by those names;
//   3. the screen named as the connector's output (a screen with another
//      EDID excepted); ties (same-named ports of two GPUs) broken by the
//      model as the compositors send it (ScreenModelNames), then by size;
//   4. the screen whose model names the connector's monitor, with the
//      maker, where given as three letters, and the serial, where given,
//      the EDID's: a compositor's screens whose names are not known; ties
//      broken by size;
//      (in 3 and 4, size breaks a tie only where every candidate's size is
//      known: a connector whose EDID is unread may be the screen);
//   5. for screens without an EDID (XWayland's "XWAYLAND0"), size
//      (ScreenSizeFits): a screen is the one connector's that could be it,
//      where that one fits it (a monitor of unknown size counting as one
//      that could be any screen, and a connector that two screens could
//      only be being neither's);
//   6. one connected connector and one screen without an EDID of its own:
//      those two (a screen whose EDID is another monitor's is that one's: a
//      nested or remote X server).
// Where nothing settles a screen, no connector shows it: its window gets
// the default display's profile, never another monitor's.
std::vector<int> MatchScreens(const std::vector<platform::DrmConnector>& connected,
                              const std::vector<ScreenFacts>& screens,
                              const std::vector<platform::ColorManagerDisplayOutput>& devices = {});

// Whether a screen's model, as a compositor or the X server sends it,
// names the monitor of this EDID (a valid base block; the connector's
// port, "HDMI-A-1", for KWin's form): mutter, wlroots and X11 send the
// EDID's name, or without one its product code in hex ("0x0a1b"); KWin
// 5.27 sends "<name>/<serial>" (the serial text, else the serial number
// in decimal, alone without a name) and, for a monitor without a serial,
// "<connector>-<name>" ("<connector>-unknown", translated, without a name).
bool ScreenModelNames(const std::string& model, std::span<const std::uint8_t> edid,
                      const std::string& port);

// Whether a screen of this size can show a monitor of this EDID geometry:
// Yes, No, or Unknown where either side does not know its size. The pixels
// are the preferred mode's, turned or not, divided by a compositor's scale
// from 1 to 3 in steps of 0.25 (give or take the pixel a compositor rounds
// to); the physical size within 10 mm of the EDID's centimetres or of its
// timing's millimetres, where both sides know one.
enum class SizeFit
{
    No,
    Yes,
    Unknown
};
SizeFit ScreenSizeFits(const ScreenFacts& screen, bool sized, const platform::EdidGeometry& g);

// Reads the EDID of the output a screen shows, where the windowing system
// gives it (X11: the RandR output's "EDID" property); empty where it does
// not. The GUI registers one (null: none, the default).
using ScreenEdidReader = std::vector<std::uint8_t> (*)(const QScreen* screen);
void SetScreenEdidReader(ScreenEdidReader reader);

class CEnumDisplay
{
public:
    // Takes the snapshot of the connectors under `root`.
    explicit CEnumDisplay(std::string root = platform::kDrmClassFolder);
    virtual ~CEnumDisplay() = default;

    // Reads the connected connectors and joins them with the desktop's
    // screens (JoinScreens with QGuiApplication::screens() and colord's
    // display devices as its worker last listed them,
    // platform::CachedColorManagerDisplayOutputs: nothing here waits for
    // colord).
    bool Enumerate();
    // Joins the displays read with these screens, facts[i] being what
    // screens[i] tells, and the desktop's display devices (MatchScreens):
    // each display's Monitor (its MonitorRect is left to the caller) and
    // OtherMonitorScreens.
    void JoinScreens(const std::vector<ScreenFacts>& facts, const std::vector<QScreen*>& screens,
                     const std::vector<platform::ColorManagerDisplayOutput>& devices = {});
    const DisplayDeviceInfo* FindDisplay(int id) const;
    // The display on that connector, null when there is none.
    const DisplayDeviceInfo* FindConnector(const QString& connector) const;

    // Reads and checks the EDID of the connector: false when the file
    // cannot be read or is not a base block with header and checksum (edid
    // is then all zero).
    bool ReadEdid(std::uint8_t* edid, const QString& connector) const;

    std::uint16_t GetProductCode(const QScreen* monitor) const;
    void GetDeviceID(QString& out, const QScreen* monitor) const;
    void GetDeviceName(QString& out, const QScreen* monitor) const;
    void GetEdidModelName(QString& out, const QScreen* monitor) const;
    void GetEdidSerialNumber(QString& out, const QScreen* monitor) const;
    bool GetMonitorRect(const QScreen* monitor, QRect* out) const;

    // The model code: the product code (bytes 10-11, little-endian) of a
    // monitor whose manufacturer ID is "QBX"; false and code untouched for
    // any other maker.
    static bool GetMakerProductCode(const std::uint8_t* edid, std::uint16_t* code);
    // The three letters of the manufacturer ID, each 5-bit value + 0x40
    // (so 0 gives '@').
    static QString ManufacturerId(const std::uint8_t* edid);
    // The text of the display descriptor (at 72, 90 or 108) with this tag
    // (0xFC name, 0xFF serial): 13 bytes cut before the last line feed. A
    // display descriptor starts with three zero bytes; others are passed by.
    static bool GetEdidDescriptorText(const std::uint8_t* edid, std::uint8_t tag, QString& out);

    std::map<int, DisplayDeviceInfo> Entries;
    bool Ok = false;
    int Count = 0;
    // Screens whose windowing system names a monitor (an EDID) that no
    // connector shows: another machine's or another monitor's.
    std::vector<const QScreen*> OtherMonitorScreens;
    // The desktop's display devices the last join went by.
    std::vector<platform::ColorManagerDisplayOutput> DesktopDevices;

private:
    const DisplayDeviceInfo* FirstWith(const QScreen* monitor) const;

    std::string m_root;
    std::vector<platform::DrmConnector> m_connected;
};

// The device ID under which the program reads the profile of the display
// that shows `screen`, the one the monitor wizard and the agent associate
// their profiles with:
//   1. the display of the enumeration shown on that screen (its DRM
//      connector joined with the screen, MatchScreens):
//      MONITOR\<PNP><product>\<connector>, as the DDC/CI transports name
//      that monitor too;
//   2. else, where no display shows any of the desktop's screens, at most
//      one connector is connected (a virtual or remote X server, the
//      simulated monitor, no /sys/class/drm at all, XWayland's screen that
//      its size did not settle), the screen is the primary one (or
//      unknown) and has no EDID of another monitor: `monitorId`, the
//      DDC/CI monitor that answered at start;
//   3. else empty: the default display ("default" in the association
//      store). A screen none shows is never the DDC/CI monitor's where
//      another connected monitor may be on it.
// `primary` is the desktop's primary screen.
QString DisplayDeviceIdOf(const CEnumDisplay& displays, const QScreen* screen,
                          const QScreen* primary, const QString& monitorId);

// The device ID of the one display that has profiles of its own in the
// association store (a section other than "default" with a profile
// listed), for the display the program shows on before its DDC/CI monitor
// has answered where the desktop's displays cannot be enumerated. Empty
// when the store has no such display or more than one.
QString SoleAssociatedDisplayId();

class CDisplayProfile : public QObject
{
    Q_OBJECT
public:
    // DisplayID from the settings ini (empty path: the program's own).
    explicit CDisplayProfile(std::string iniPath = std::string(),
                             std::string root = platform::kDrmClassFolder,
                             QObject* parent = nullptr);
    ~CDisplayProfile() override; // writes DisplayID back

    // Takes a fresh snapshot of the displays and makes the display that
    // shows `screen` the one the program works on (DisplayDeviceIdOf, with
    // the DDC/CI monitor's ID `monitorId`); DisplayID becomes its number
    // when the enumeration has it. True when DeviceID changed.
    bool SelectDisplay(const QScreen* screen, const QString& monitorId);

    // Lists the profiles of the display DeviceID (platform::DisplayProfileSources:
    // colord's default for its output where the program asks colord, as
    // colord's worker last heard it (platform/ColorManagerClient.h: the
    // listing never waits for colord), then those associated with it, or
    // with the default display when it has none of its own). When notify is set, the
    // arrival of the first name is announced by notify
    // (kUwmMonitorProfileFound, 0, 0), posted: the receiver reads the list
    // from its event loop.
    void EnumMonitorProfiles(bool notify);
    static bool GetFirstMonitorProfile(const std::vector<QString>& names, QString& out);

    int DisplayID = 1;
    // The display's device ID (empty: the default display).
    QString DeviceID;
    CEnumDisplay EnumDisplay;
    int NotifyMessage = 0;
    std::vector<QString> ProfileNames;

signals:
    void notify(int message, int code, qint64 value);

private:
    std::string m_iniPath;
};
