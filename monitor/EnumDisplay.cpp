#include "monitor/EnumDisplay.h"

#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "platform/ColorDirectory.h"
#include "platform/Text.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Copies a trustworthy base block into edid (256 bytes, the rest zero);
// anything else leaves it all zero.
bool StoreEdid(const platform::DrmConnector& connector, std::uint8_t* edid)
{
    std::memset(edid, 0, 256);
    if (!connector.edidRead || !platform::IsValidEdidBlock(connector.edid))
        return false;
    std::copy_n(connector.edid.begin(), platform::kEdidBlockSize, edid);
    return true;
}

std::atomic<ScreenEdidReader> g_screenEdidReader{nullptr};

std::vector<ScreenFacts> FactsOf(const QList<QScreen*>& screens)
{
    const ScreenEdidReader reader = g_screenEdidReader.load();
    std::vector<ScreenFacts> facts;
    for (const QScreen* s : screens)
    {
        ScreenFacts f;
        f.name = s->name().toStdString();
        f.manufacturer = s->manufacturer().toStdString();
        f.model = s->model().toStdString();
        f.serial = s->serialNumber().toStdString();
        if (reader != nullptr)
            f.edid = reader(s);
        const QSizeF mm = s->physicalSize();
        f.widthMm = qRound(mm.width());
        f.heightMm = qRound(mm.height());
        const QSize px = (QSizeF(s->geometry().size()) * s->devicePixelRatio()).toSize();
        f.widthPx = px.width();
        f.heightPx = px.height();
        facts.push_back(std::move(f));
    }
    return facts;
}

// Whether two EDIDs have the same base block (one may carry extensions
// the other was not given).
bool SameBaseBlock(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    return a.size() >= platform::kEdidBlockSize && b.size() >= platform::kEdidBlockSize &&
           std::equal(a.begin(), a.begin() + platform::kEdidBlockSize, b.begin());
}

std::string Trimmed(const std::string& text)
{
    return std::string(platform::TrimBlanks(text));
}

// Whether a screen of this size in pixels and millimetres can show a
// monitor of this EDID geometry: the preferred mode, or a whole fraction
// of it (a compositor's scale of 2 or 3), turned or not; a physical size
// within 10 mm of the EDID's centimetres or of its timing's image size,
// where both sides know one.
bool SizeFits(const ScreenFacts& s, const platform::EdidGeometry& g)
{
    if (s.widthPx <= 0 || s.heightPx <= 0 || g.widthPx <= 0 || g.heightPx <= 0)
        return false;
    const auto pixels = [&g](int w, int h) {
        for (const int scale : {1, 2, 3})
            if (w * scale == g.widthPx && h * scale == g.heightPx)
                return true;
        return false;
    };
    if (!pixels(s.widthPx, s.heightPx) && !pixels(s.heightPx, s.widthPx))
        return false;
    if (s.widthMm <= 0 || s.heightMm <= 0)
        return true;
    const auto near = [](int w, int h, int gw, int gh) {
        return gw > 0 && gh > 0 && std::abs(w - gw) <= 10 && std::abs(h - gh) <= 10;
    };
    const bool edidKnows = (g.widthCm > 0 && g.heightCm > 0) || (g.widthMm > 0 && g.heightMm > 0);
    if (!edidKnows)
        return true;
    for (const auto& [w, h] : {std::pair(s.widthMm, s.heightMm), std::pair(s.heightMm, s.widthMm)})
        if (near(w, h, g.widthCm * 10, g.heightCm * 10) || near(w, h, g.widthMm, g.heightMm))
            return true;
    return false;
}

// The join of the connected connectors with the screens, step by step.
class ScreenJoin
{
public:
    ScreenJoin(const std::vector<platform::DrmConnector>& connectors,
               const std::vector<ScreenFacts>& screens)
        : m_connectors(connectors), m_screens(screens), m_screenOf(connectors.size(), -1),
          m_taken(screens.size(), false)
    {
        for (const platform::DrmConnector& c : connectors)
        {
            Monitor m;
            m.valid = c.edidRead && platform::IsValidEdidBlock(c.edid);
            m.names = platform::DesktopOutputNames(c.port, c.card);
            if (m.valid)
            {
                m.name = platform::EdidDescriptorText(c.edid, 0xFC);
                m.serial = platform::EdidDescriptorText(c.edid, 0xFF);
                m.maker = platform::EdidHardwareId(c.edid).substr(0, 3);
                m.sized = platform::ReadEdidGeometry(c.edid, &m.geometry);
            }
            m_monitors.push_back(std::move(m));
        }
    }

    std::vector<int> Run()
    {
        while (ByEdid() || ByName() || ByModelAndSerial() || ByModel() || BySize())
        {}
        // The sole pair.
        if (m_connectors.size() == 1 && m_screens.size() == 1 && m_screenOf[0] < 0 && !m_taken[0] &&
            m_screens[0].edid.size() < platform::kEdidBlockSize)
            Tie(0, 0);
        return m_screenOf;
    }

private:
    struct Monitor
    {
        bool valid = false; // a base block that verifies
        std::vector<std::string> names;
        std::string name, serial, maker;
        bool sized = false;
        platform::EdidGeometry geometry;
    };

    void Tie(std::size_t c, std::size_t s)
    {
        m_screenOf[c] = static_cast<int>(s);
        m_taken[s] = true;
    }

    bool Named(std::size_t c, std::size_t s) const
    {
        const std::vector<std::string>& names = m_monitors[c].names;
        return std::find(names.begin(), names.end(), m_screens[s].name) != names.end();
    }

    // A screen that says it shows another monitor: another EDID, or
    // another model than the EDID's name.
    bool Contradicts(std::size_t c, std::size_t s) const
    {
        const ScreenFacts& screen = m_screens[s];
        const Monitor& m = m_monitors[c];
        if (!m.valid)
            return false;
        if (screen.edid.size() >= platform::kEdidBlockSize &&
            !SameBaseBlock(screen.edid, m_connectors[c].edid))
            return true;
        const std::string model = Trimmed(screen.model);
        return !model.empty() && !m.name.empty() && model != m.name;
    }

    // The maker a screen gives is the EDID's: a three-letter ID must be
    // it; a maker's name (looked up by the compositor) is not compared.
    bool MakerAgrees(std::size_t c, std::size_t s) const
    {
        const std::string maker = Trimmed(m_screens[s].manufacturer);
        const bool letters =
            maker.size() == 3 &&
            std::all_of(maker.begin(), maker.end(), [](char x) { return x >= 'A' && x <= 'Z'; });
        return !letters || maker == m_monitors[c].maker;
    }

    // The index of the one free screen `fits` accepts, else -1.
    template <typename Fits> int OneFree(Fits fits) const
    {
        int found = -1;
        for (std::size_t s = 0; s < m_screens.size(); ++s)
            if (!m_taken[s] && fits(s))
            {
                if (found >= 0)
                    return -1;
                found = static_cast<int>(s);
            }
        return found;
    }

    template <typename Step> bool EachOpen(Step step)
    {
        bool tied = false;
        for (std::size_t c = 0; c < m_connectors.size(); ++c)
        {
            if (m_screenOf[c] >= 0)
                continue;
            const int s = step(c);
            if (s >= 0)
            {
                Tie(c, static_cast<std::size_t>(s));
                tied = true;
            }
        }
        return tied;
    }

    bool ByEdid()
    {
        return EachOpen([this](std::size_t c) {
            const std::vector<std::uint8_t>& edid = m_connectors[c].edid;
            if (!m_connectors[c].edidRead)
                return -1;
            const auto shows = [&](std::size_t s) {
                return SameBaseBlock(m_screens[s].edid, edid);
            };
            const int named = OneFree([&](std::size_t s) { return shows(s) && Named(c, s); });
            if (named >= 0)
                return named;
            // Identical monitors: only the names tell their screens apart.
            for (std::size_t other = 0; other < m_connectors.size(); ++other)
                if (other != c && m_connectors[other].edidRead &&
                    SameBaseBlock(m_connectors[other].edid, edid))
                    return -1;
            for (std::size_t s = 0; s < m_screens.size(); ++s)
                if (!m_taken[s] && shows(s))
                    return static_cast<int>(s);
            return -1;
        });
    }

    bool ByName()
    {
        return EachOpen([this](std::size_t c) {
            const auto answers = [&](std::size_t s) { return Named(c, s) && !Contradicts(c, s); };
            if (const int one = OneFree(answers); one >= 0)
                return one;
            // Names tie (same-named ports of two GPUs): the model decides.
            const std::string& name = m_monitors[c].name;
            if (name.empty() || ModelShownTwice(name))
                return -1;
            return OneFree(
                [&](std::size_t s) { return answers(s) && Trimmed(m_screens[s].model) == name; });
        });
    }

    bool ModelShownTwice(const std::string& model) const
    {
        return std::count_if(m_screens.begin(), m_screens.end(), [&model](const ScreenFacts& s) {
                   return Trimmed(s.model) == model;
               }) > 1;
    }

    // Whether another connector's monitor has the same name (and serial
    // text): identical monitors, which their texts do not tell apart.
    bool NameShared(std::size_t c, bool withSerial) const
    {
        for (std::size_t other = 0; other < m_connectors.size(); ++other)
            if (other != c && m_monitors[other].name == m_monitors[c].name &&
                (!withSerial || m_monitors[other].serial == m_monitors[c].serial))
                return true;
        return false;
    }

    bool ByModelAndSerial()
    {
        return EachOpen([this](std::size_t c) {
            const Monitor& m = m_monitors[c];
            if (m.name.empty() || m.serial.empty() || NameShared(c, true))
                return -1;
            for (std::size_t s = 0; s < m_screens.size(); ++s)
                if (!m_taken[s] && Trimmed(m_screens[s].model) == m.name &&
                    Trimmed(m_screens[s].serial) == m.serial)
                    return static_cast<int>(s);
            return -1;
        });
    }

    bool ByModel()
    {
        return EachOpen([this](std::size_t c) {
            const Monitor& m = m_monitors[c];
            if (m.name.empty() || NameShared(c, false))
                return -1;
            return OneFree([&](std::size_t s) {
                return Trimmed(m_screens[s].model) == m.name && MakerAgrees(c, s) &&
                       !Contradicts(c, s);
            });
        });
    }

    bool Fits(std::size_t c, std::size_t s) const
    {
        return m_monitors[c].sized && m_screens[s].edid.size() < platform::kEdidBlockSize &&
               SizeFits(m_screens[s], m_monitors[c].geometry) && !Contradicts(c, s);
    }

    bool BySize()
    {
        return EachOpen([this](std::size_t c) {
            const int s = OneFree([&](std::size_t screen) { return Fits(c, screen); });
            if (s < 0)
                return -1;
            for (std::size_t other = 0; other < m_connectors.size(); ++other)
                if (other != c && m_screenOf[other] < 0 && Fits(other, static_cast<std::size_t>(s)))
                    return -1;
            return s;
        });
    }

    const std::vector<platform::DrmConnector>& m_connectors;
    const std::vector<ScreenFacts>& m_screens;
    std::vector<Monitor> m_monitors;
    std::vector<int> m_screenOf;
    std::vector<bool> m_taken;
};

} // namespace

void SetScreenEdidReader(ScreenEdidReader reader)
{
    g_screenEdidReader.store(reader);
}

std::vector<int> MatchScreens(const std::vector<platform::DrmConnector>& connected,
                              const std::vector<ScreenFacts>& screens)
{
    return ScreenJoin(connected, screens).Run();
}

CEnumDisplay::CEnumDisplay(std::string root) : m_root(std::move(root))
{
    Ok = Enumerate();
}

bool CEnumDisplay::Enumerate()
{
    Entries.clear();
    Count = 0;
    m_connected = platform::EnumerateDrmConnectors(m_root);
    std::erase_if(m_connected, [](const platform::DrmConnector& c) { return !c.connected; });
    for (const platform::DrmConnector& connector : m_connected)
    {
        DisplayDeviceInfo info;
        info.DeviceName = QString::fromStdString(connector.name);
        info.DeviceID =
            QString::fromStdString(platform::MonitorDeviceId(connector.edid, connector.name));
        info.EdidRead = StoreEdid(connector, info.Edid.data());
        if (info.EdidRead)
        {
            QString name;
            GetEdidDescriptorText(info.Edid.data(), 0xFC, name);
            if (!name.isEmpty())
                info.MonitorName = name;
        }
        Entries.emplace(++Count, std::move(info));
    }
    QList<QScreen*> screens;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        screens = QGuiApplication::screens();
    JoinScreens(FactsOf(screens), std::vector<QScreen*>(screens.begin(), screens.end()));
    for (auto& [number, info] : Entries)
        if (info.Monitor != nullptr)
            info.MonitorRect = info.Monitor->geometry();
    return true;
}

void CEnumDisplay::JoinScreens(const std::vector<ScreenFacts>& facts,
                               const std::vector<QScreen*>& screens)
{
    OtherMonitorScreens.clear();
    for (auto& [number, info] : Entries)
    {
        info.Monitor = nullptr;
        info.MonitorRect = QRect();
    }
    const std::vector<int> screenOf = MatchScreens(m_connected, facts);
    std::vector<bool> shown(facts.size(), false);
    for (std::size_t i = 0; i < screenOf.size(); ++i)
    {
        const auto s = static_cast<std::size_t>(screenOf[i]);
        if (screenOf[i] < 0 || s >= screens.size())
            continue;
        Entries[static_cast<int>(i) + 1].Monitor = screens[s];
        shown[s] = true;
    }
    for (std::size_t s = 0; s < facts.size() && s < screens.size(); ++s)
        if (!shown[s] && facts[s].edid.size() >= platform::kEdidBlockSize)
            OtherMonitorScreens.push_back(screens[s]);
}

const DisplayDeviceInfo* CEnumDisplay::FindDisplay(int id) const
{
    const auto it = Entries.find(id);
    return it == Entries.end() ? nullptr : &it->second;
}

const DisplayDeviceInfo* CEnumDisplay::FindConnector(const QString& connector) const
{
    for (const auto& [id, info] : Entries)
        if (info.DeviceName == connector)
            return &info;
    return nullptr;
}

bool CEnumDisplay::ReadEdid(std::uint8_t* edid, const QString& connector) const
{
    for (const platform::DrmConnector& c : platform::EnumerateDrmConnectors(m_root))
        if (QString::fromStdString(c.name) == connector)
            return StoreEdid(c, edid);
    std::memset(edid, 0, 256);
    return false;
}

const DisplayDeviceInfo* CEnumDisplay::FirstWith(const QScreen* monitor) const
{
    if (monitor == nullptr)
        return nullptr;
    for (const auto& [id, info] : Entries)
        if (info.Monitor == monitor)
            return &info;
    return nullptr;
}

std::uint16_t CEnumDisplay::GetProductCode(const QScreen* monitor) const
{
    if (!Ok || monitor == nullptr)
        return 0;
    for (const auto& [id, info] : Entries)
    {
        std::uint16_t code = 0;
        if (info.Monitor == monitor && info.EdidRead &&
            GetMakerProductCode(info.Edid.data(), &code))
            return code;
    }
    return 0;
}

void CEnumDisplay::GetDeviceID(QString& out, const QScreen* monitor) const
{
    const DisplayDeviceInfo* info = FirstWith(monitor);
    out = info != nullptr ? info->DeviceID : QString();
}

void CEnumDisplay::GetDeviceName(QString& out, const QScreen* monitor) const
{
    const DisplayDeviceInfo* info = FirstWith(monitor);
    out = info != nullptr ? info->DeviceName : QString();
}

void CEnumDisplay::GetEdidModelName(QString& out, const QScreen* monitor) const
{
    out.clear();
    const DisplayDeviceInfo* info = FirstWith(monitor);
    if (info != nullptr && info->EdidRead)
        GetEdidDescriptorText(info->Edid.data(), 0xFC, out);
}

void CEnumDisplay::GetEdidSerialNumber(QString& out, const QScreen* monitor) const
{
    out.clear();
    const DisplayDeviceInfo* info = FirstWith(monitor);
    if (info != nullptr && info->EdidRead)
        GetEdidDescriptorText(info->Edid.data(), 0xFF, out);
}

bool CEnumDisplay::GetMonitorRect(const QScreen* monitor, QRect* out) const
{
    const DisplayDeviceInfo* info = FirstWith(monitor);
    if (!Ok || info == nullptr)
        return false;
    *out = info->MonitorRect;
    return true;
}

QString CEnumDisplay::ManufacturerId(const std::uint8_t* edid)
{
    // Bytes 8 and 9, big-endian: three 5-bit letters, 1 = 'A'.
    const char letters[3] = {
        static_cast<char>(((edid[8] >> 2) & 31) + 0x40),
        static_cast<char>((((edid[8] & 3) << 3) | (edid[9] >> 5)) + 0x40),
        static_cast<char>((edid[9] & 31) + 0x40),
    };
    return QString::fromLatin1(letters, 3);
}

bool CEnumDisplay::GetMakerProductCode(const std::uint8_t* edid, std::uint16_t* code)
{
    if (ManufacturerId(edid) != QLatin1String("QBX"))
        return false;
    *code = static_cast<std::uint16_t>(edid[10] | edid[11] << 8);
    return true;
}

bool CEnumDisplay::GetEdidDescriptorText(const std::uint8_t* edid, std::uint8_t tag, QString& out)
{
    // The descriptor at 54 holds the preferred timing on every monitor and
    // is not looked at.
    for (const int at : {72, 90, 108})
    {
        const std::uint8_t* d = edid + at;
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != tag)
            continue;
        const std::uint8_t* text = d + 5;
        int length = 13;
        for (int i = 12; i >= 0; --i)
            if (text[i] == 0x0A)
            {
                length = i;
                break;
            }
        out = QString::fromLatin1(reinterpret_cast<const char*>(text), length);
        return true;
    }
    return false;
}

QString DisplayDeviceIdOf(const CEnumDisplay& displays, const QScreen* screen,
                          const QScreen* primary, const QString& monitorId)
{
    if (screen != nullptr)
    {
        QString id;
        displays.GetDeviceID(id, screen);
        if (!id.isEmpty())
            return id;
    }
    // Where the enumeration's displays show some screen of the desktop, a
    // screen none shows is not the DDC/CI monitor's either; where they show
    // none and the machine has at most one monitor on its connectors (a
    // virtual or remote X server, XWayland's screen that its size did not
    // settle), the DDC/CI monitor stands for the primary screen, unless
    // that screen names a monitor of its own. With two connected, the
    // DDC/CI monitor may be the other one.
    const bool anyShown =
        std::any_of(displays.Entries.begin(), displays.Entries.end(),
                    [](const auto& entry) { return entry.second.Monitor != nullptr; });
    const bool otherMonitor =
        screen != nullptr &&
        std::find(displays.OtherMonitorScreens.begin(), displays.OtherMonitorScreens.end(),
                  screen) != displays.OtherMonitorScreens.end();
    if (!anyShown && displays.Count <= 1 && !otherMonitor &&
        (screen == nullptr || screen == primary))
        return monitorId;
    return QString();
}

QString SoleAssociatedDisplayId()
{
    const std::vector<std::string> displays = platform::AssociatedDisplays();
    return displays.size() == 1 ? QString::fromStdString(displays.front()) : QString();
}

// ----------------------------------------------------------------------------

namespace {
constexpr const char* kDisplaysSection = "Displays";
constexpr const char* kDisplayIdKey = "DisplayID";
} // namespace

CDisplayProfile::CDisplayProfile(std::string iniPath, std::string root, QObject* parent)
    : QObject(parent), EnumDisplay(std::move(root)),
      m_iniPath(iniPath.empty() ? GetIniFilePath() : std::move(iniPath))
{
    DisplayID = CIniFile(m_iniPath).GetInt(kDisplaysSection, kDisplayIdKey, 1);
    // Until the main window says which display it is on: the one of that
    // number.
    if (const DisplayDeviceInfo* display = EnumDisplay.FindDisplay(DisplayID))
        DeviceID = display->DeviceID;
}

CDisplayProfile::~CDisplayProfile()
{
    CIniFile(m_iniPath).SetInt(kDisplaysSection, kDisplayIdKey, DisplayID);
}

bool CDisplayProfile::SelectDisplay(const QScreen* screen, const QString& monitorId)
{
    EnumDisplay.Enumerate();
    const QScreen* primary = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                 ? QGuiApplication::primaryScreen()
                                 : nullptr;
    const QString id = DisplayDeviceIdOf(EnumDisplay, screen, primary, monitorId);
    for (const auto& [number, info] : EnumDisplay.Entries)
        if (!id.isEmpty() && info.DeviceID == id)
            DisplayID = number;
    const bool changed = id != DeviceID;
    DeviceID = id;
    return changed;
}

void CDisplayProfile::EnumMonitorProfiles(bool notify)
{
    NotifyMessage = kUwmMonitorProfileFound;
    ProfileNames.clear();
    const std::vector<std::string> names = platform::DisplayProfileSources(DeviceID.toStdString());
    for (const std::string& name : names)
    {
        ProfileNames.push_back(QString::fromStdString(name));
        if (notify && ProfileNames.size() == 1)
            QMetaObject::invokeMethod(
                this, [this, message = NotifyMessage] { emit this->notify(message, 0, 0); },
                Qt::QueuedConnection);
    }
}

bool CDisplayProfile::GetFirstMonitorProfile(const std::vector<QString>& names, QString& out)
{
    if (names.empty())
        return false;
    out = names.front();
    return true;
}
