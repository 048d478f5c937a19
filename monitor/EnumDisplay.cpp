#include "monitor/EnumDisplay.h"

#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "platform/ColorDirectory.h"
#include "platform/ColorManagerClient.h"
#include "platform/Md5.h"
#include "platform/Text.h"

#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>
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

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The scales a compositor may give an output, in quarters: 1 to 3 in
// steps of 0.25.
constexpr int kFirstScaleQuarters = 4;
constexpr int kLastScaleQuarters = 12;

// The join of the connected connectors with the screens, step by step.
class ScreenJoin
{
public:
    ScreenJoin(const std::vector<platform::DrmConnector>& connectors,
               const std::vector<ScreenFacts>& screens,
               const std::vector<platform::ColorManagerDisplayOutput>& devices)
        : m_connectors(connectors), m_screens(screens), m_screenOf(connectors.size(), -1),
          m_taken(screens.size(), false)
    {
        for (const platform::DrmConnector& c : connectors)
        {
            Monitor m;
            m.valid = c.edidRead && platform::IsValidEdidBlock(c.edid);
            m.names = platform::DesktopOutputNames(c.port, c.card);
            if (c.edidRead)
                m.md5 = platform::Md5Hex(c.edid);
            if (m.valid)
            {
                m.serial = platform::EdidDescriptorText(c.edid, 0xFF);
                m.kwinSerial = platform::KWinEdidSerial(c.edid);
                m.maker = platform::EdidHardwareId(c.edid).substr(0, 3);
                m.sized = platform::ReadEdidGeometry(c.edid, &m.geometry);
            }
            m_monitors.push_back(std::move(m));
        }
        // The EDIDs the desktop's devices say each screen's output shows.
        for (const ScreenFacts& screen : screens)
        {
            std::vector<std::string> md5s;
            for (const platform::ColorManagerDisplayOutput& d : devices)
                if (!d.edidMd5.empty() && d.output == screen.name)
                    md5s.push_back(d.edidMd5);
            m_deviceMd5s.push_back(std::move(md5s));
        }
    }

    std::vector<int> Run()
    {
        while (ByDesktopDevice() || ByEdid() || ByName() || ByModel() || BySize())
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
        std::string md5; // of the whole EDID the connector has; empty without one
        std::string serial, kwinSerial, maker;
        bool sized = false;
        platform::EdidGeometry geometry;
    };

    // A relation between a connector and a screen.
    using Relation = std::function<bool(std::size_t c, std::size_t s)>;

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

    // A screen whose windowing system gives the EDID of another monitor.
    bool OtherEdid(std::size_t c, std::size_t s) const
    {
        return m_monitors[c].valid && m_screens[s].edid.size() >= platform::kEdidBlockSize &&
               !SameBaseBlock(m_screens[s].edid, m_connectors[c].edid);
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

    // The screen's model names the connector's monitor, and the maker and
    // serial it gives, where it gives them, are the EDID's (a serial only
    // where the EDID has a serial text).
    bool Identifies(std::size_t c, std::size_t s) const
    {
        const Monitor& m = m_monitors[c];
        const ScreenFacts& screen = m_screens[s];
        if (!m.valid || !ScreenModelNames(screen.model, m_connectors[c].edid, m_connectors[c].port))
            return false;
        const std::string serial = Trimmed(screen.serial);
        return MakerAgrees(c, s) &&
               (serial.empty() || m.serial.empty() || serial == m.serial || serial == m.kwinSerial);
    }

    // A device that says the screen shows this connector's monitor is
    // stale where the screen's model does not name that monitor and a
    // screen's name and model agree otherwise: on this screen showing
    // another connector's monitor, or on another screen showing this one's
    // (a monitor that came back on another connector, whose device the
    // desktop kept with the old output name; a device another session
    // left). Such a device decides nothing.
    bool StaleDevice(std::size_t c, std::size_t s) const
    {
        if (Identifies(c, s))
            return false;
        for (std::size_t other = 0; other < m_connectors.size(); ++other)
            if (other != c && Named(other, s) && Identifies(other, s))
                return true;
        for (std::size_t other = 0; other < m_screens.size(); ++other)
            if (other != s && Named(c, other) && Identifies(c, other))
                return true;
        return false;
    }

    SizeFit Fit(std::size_t c, std::size_t s) const
    {
        if (m_screens[s].edid.size() >= platform::kEdidBlockSize)
            return SizeFit::No; // the windowing system says which monitor it is
        return ScreenSizeFits(m_screens[s], m_monitors[c].sized, m_monitors[c].geometry);
    }

    bool SizeYes(std::size_t c, std::size_t s) const { return Fit(c, s) == SizeFit::Yes; }
    bool SizeKnown(std::size_t c, std::size_t s) const { return Fit(c, s) != SizeFit::Unknown; }

    // A tie-breaker: the candidates it prefers; where it cannot judge one
    // of them (`judges` set and false), it breaks no tie, as that one may
    // be the answer.
    struct TieBreaker
    {
        TieBreaker(Relation prefer, Relation judge = nullptr)
            : prefers(std::move(prefer)), judges(std::move(judge))
        {}
        Relation prefers;
        Relation judges;
    };

    // The members of `among` that a tie-breaker prefers, where there are
    // any and it judges them all; each tie-breaker in turn while more than
    // one is left.
    static std::vector<std::size_t>
    Narrowed(std::vector<std::size_t> among, std::initializer_list<TieBreaker> tieBreakers,
             const std::function<bool(const Relation&, std::size_t)>& holds)
    {
        for (const TieBreaker& tieBreaker : tieBreakers)
        {
            if (among.size() <= 1)
                break;
            if (tieBreaker.judges && !std::all_of(among.begin(), among.end(), [&](std::size_t x) {
                    return holds(tieBreaker.judges, x);
                }))
                continue;
            std::vector<std::size_t> preferred;
            std::copy_if(among.begin(), among.end(), std::back_inserter(preferred),
                         [&](std::size_t x) { return holds(tieBreaker.prefers, x); });
            if (!preferred.empty())
                among = std::move(preferred);
        }
        return among;
    }

    // One pass of a step: every open connector's one allowed free screen
    // (after the tie-breakers), taken where no other connector's one
    // screen it is; where it is several connectors' one screen, the
    // tie-breakers choose among those, else none of them gets it. All
    // pairs of a pass are made at once, so the order of the connectors and
    // screens counts for nothing.
    bool Settle(const Relation& allows, std::initializer_list<TieBreaker> tieBreakers)
    {
        std::vector<int> choice(m_connectors.size(), -1);
        for (std::size_t c = 0; c < m_connectors.size(); ++c)
        {
            if (m_screenOf[c] >= 0)
                continue;
            std::vector<std::size_t> screens;
            for (std::size_t s = 0; s < m_screens.size(); ++s)
                if (!m_taken[s] && allows(c, s))
                    screens.push_back(s);
            screens = Narrowed(std::move(screens), tieBreakers,
                               [c](const Relation& r, std::size_t s) { return r(c, s); });
            if (screens.size() == 1)
                choice[c] = static_cast<int>(screens.front());
        }
        bool tied = false;
        for (std::size_t s = 0; s < m_screens.size(); ++s)
        {
            std::vector<std::size_t> claimants;
            for (std::size_t c = 0; c < choice.size(); ++c)
                if (choice[c] == static_cast<int>(s))
                    claimants.push_back(c);
            claimants = Narrowed(std::move(claimants), tieBreakers,
                                 [s](const Relation& r, std::size_t c) { return r(c, s); });
            if (claimants.size() == 1)
            {
                Tie(claimants.front(), s);
                tied = true;
            }
        }
        return tied;
    }

    Relation Member(bool (ScreenJoin::*test)(std::size_t, std::size_t) const) const
    {
        return [this, test](std::size_t c, std::size_t s) { return (this->*test)(c, s); };
    }

    // Size breaks a tie only where it is known for every candidate: a
    // connector of unknown size (an EDID unread) may be the screen.
    TieBreaker BySizeWhereKnown() const
    {
        return {Member(&ScreenJoin::SizeYes), Member(&ScreenJoin::SizeKnown)};
    }

    bool ByDesktopDevice()
    {
        return Settle(
            [this](std::size_t c, std::size_t s) {
                const std::vector<std::string>& md5s = m_deviceMd5s[s];
                return !m_monitors[c].md5.empty() && !OtherEdid(c, s) &&
                       std::find(md5s.begin(), md5s.end(), m_monitors[c].md5) != md5s.end() &&
                       !StaleDevice(c, s);
            },
            {Member(&ScreenJoin::Named)});
    }

    bool ByEdid()
    {
        return Settle(
            [this](std::size_t c, std::size_t s) {
                return m_connectors[c].edidRead &&
                       SameBaseBlock(m_screens[s].edid, m_connectors[c].edid);
            },
            {Member(&ScreenJoin::Named)});
    }

    bool ByName()
    {
        return Settle(
            [this](std::size_t c, std::size_t s) { return Named(c, s) && !OtherEdid(c, s); },
            {Member(&ScreenJoin::Identifies), BySizeWhereKnown()});
    }

    bool ByModel()
    {
        return Settle(
            [this](std::size_t c, std::size_t s) { return Identifies(c, s) && !OtherEdid(c, s); },
            {BySizeWhereKnown()});
    }

    // A screen is some connected monitor's: where one connector alone could
    // be it, and fits it, it is that one's. A connector of unknown size
    // could be any screen; a connector two screens could only be is
    // neither's.
    bool BySize()
    {
        std::vector<int> claimedBy(m_connectors.size(), -1);
        std::vector<int> claims(m_connectors.size(), 0);
        for (std::size_t s = 0; s < m_screens.size(); ++s)
        {
            if (m_taken[s])
                continue;
            int only = -1;
            int possible = 0;
            for (std::size_t c = 0; c < m_connectors.size(); ++c)
                if (m_screenOf[c] < 0 && Fit(c, s) != SizeFit::No)
                {
                    ++possible;
                    only = static_cast<int>(c);
                }
            if (possible != 1 || !SizeYes(static_cast<std::size_t>(only), s))
                continue;
            claimedBy[static_cast<std::size_t>(only)] = static_cast<int>(s);
            ++claims[static_cast<std::size_t>(only)];
        }
        bool tied = false;
        for (std::size_t c = 0; c < m_connectors.size(); ++c)
            if (claims[c] == 1)
            {
                Tie(c, static_cast<std::size_t>(claimedBy[c]));
                tied = true;
            }
        return tied;
    }

    const std::vector<platform::DrmConnector>& m_connectors;
    const std::vector<ScreenFacts>& m_screens;
    std::vector<Monitor> m_monitors;
    std::vector<std::vector<std::string>> m_deviceMd5s; // per screen
    std::vector<int> m_screenOf;
    std::vector<bool> m_taken;
};

} // namespace

ScreenFacts FactsOfScreen(const QScreen* s)
{
    ScreenFacts f;
    f.name = s->name().toStdString();
    f.manufacturer = s->manufacturer().toStdString();
    f.model = s->model().toStdString();
    f.serial = s->serialNumber().toStdString();
    if (const ScreenEdidReader reader = g_screenEdidReader.load())
        f.edid = reader(s);
    const QSizeF mm = s->physicalSize();
    f.widthMm = qRound(mm.width());
    f.heightMm = qRound(mm.height());
    // The platform's geometry is in its own pixels (X11's are the device's;
    // a Wayland output's are scaled by its buffer scale): Qt's logical
    // geometry is that divided by its scale factor and rounded, which times
    // the ratio again is not the size (1707 x 1.5 for 2560).
    if (const QPlatformScreen* platform = s->handle())
    {
        const QSizeF px = QSizeF(platform->geometry().size()) * platform->devicePixelRatio();
        f.widthPx = qRound(px.width());
        f.heightPx = qRound(px.height());
    }
    return f;
}

bool ScreenModelNames(const std::string& screenModel, std::span<const std::uint8_t> edid,
                      const std::string& port)
{
    const std::string model = Trimmed(screenModel);
    if (model.empty() || !platform::IsValidEdidBlock(edid))
        return false;
    const std::string name = platform::EdidDescriptorText(edid, 0xFC);
    // mutter, wlroots, X11: the name, else the product code in hex.
    if (!name.empty() && model == name)
        return true;
    if (name.empty())
    {
        char product[8];
        std::snprintf(product, sizeof product, "0x%04x",
                      static_cast<unsigned>(edid[11] << 8 | edid[10]));
        if (EqualsIgnoringCase(model, product))
            return true;
    }
    return platform::KWinModelNames(model, edid, port);
}

SizeFit ScreenSizeFits(const ScreenFacts& s, bool sized, const platform::EdidGeometry& g)
{
    if (!sized || g.widthPx <= 0 || g.heightPx <= 0 || s.widthPx <= 0 || s.heightPx <= 0)
        return SizeFit::Unknown;
    // A screen of w pixels shows a mode of m pixels at scale k where
    // w * k is m, give or take one screen pixel (compositors round the
    // scaled size either way); in quarters q = 4k: |w q - 4 m| < q.
    const auto scaled = [](int screen, int mode, int quarters) {
        return std::abs(screen * quarters - 4 * mode) < quarters;
    };
    const auto pixels = [&](int w, int h) {
        for (int quarters = kFirstScaleQuarters; quarters <= kLastScaleQuarters; ++quarters)
            if (scaled(w, g.widthPx, quarters) && scaled(h, g.heightPx, quarters))
                return true;
        return false;
    };
    if (!pixels(s.widthPx, s.heightPx) && !pixels(s.heightPx, s.widthPx))
        return SizeFit::No;
    if (s.widthMm <= 0 || s.heightMm <= 0)
        return SizeFit::Yes;
    const bool edidKnows = (g.widthCm > 0 && g.heightCm > 0) || (g.widthMm > 0 && g.heightMm > 0);
    if (!edidKnows)
        return SizeFit::Yes;
    const auto near = [](int w, int h, int gw, int gh) {
        return gw > 0 && gh > 0 && std::abs(w - gw) <= 10 && std::abs(h - gh) <= 10;
    };
    for (const auto& [w, h] : {std::pair(s.widthMm, s.heightMm), std::pair(s.heightMm, s.widthMm)})
        if (near(w, h, g.widthCm * 10, g.heightCm * 10) || near(w, h, g.widthMm, g.heightMm))
            return SizeFit::Yes;
    return SizeFit::No;
}

void SetScreenEdidReader(ScreenEdidReader reader)
{
    g_screenEdidReader.store(reader);
}

std::vector<int> MatchScreens(const std::vector<platform::DrmConnector>& connected,
                              const std::vector<ScreenFacts>& screens,
                              const std::vector<platform::ColorManagerDisplayOutput>& devices)
{
    return ScreenJoin(connected, screens, devices).Run();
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
    std::vector<ScreenFacts> facts;
    for (const QScreen* screen : screens)
        facts.push_back(FactsOfScreen(screen));
    JoinScreens(facts, std::vector<QScreen*>(screens.begin(), screens.end()),
                platform::CachedColorManagerDisplayOutputs());
    for (auto& [number, info] : Entries)
        if (info.Monitor != nullptr)
            info.MonitorRect = info.Monitor->geometry();
    return true;
}

void CEnumDisplay::JoinScreens(const std::vector<ScreenFacts>& facts,
                               const std::vector<QScreen*>& screens,
                               const std::vector<platform::ColorManagerDisplayOutput>& devices)
{
    OtherMonitorScreens.clear();
    DesktopDevices = devices;
    for (auto& [number, info] : Entries)
    {
        info.Monitor = nullptr;
        info.MonitorRect = QRect();
    }
    const std::vector<int> screenOf = MatchScreens(m_connected, facts, devices);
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
