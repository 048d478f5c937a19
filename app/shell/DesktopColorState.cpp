/*
 * Works out how a Wayland desktop manages colour for a screen: whether the session is Wayland,
 * whether the program reaches it through XWayland, and, on Plasma 6 or GNOME, what the compositor
 * holds for that output. An Environment, read from the process or supplied by the caller, is the
 * only input the queries consult besides the compositor's own files and services.
 * ColorStateOfScreen takes ColorStateOfOutput's answer for the screen's name. When Qt itself is a
 * Wayland client, it then adds what the compositor reports directly. KWin's answer comes from its
 * output configuration file; Mutter's comes from its per-monitor colour modes.
 */
#include "app/shell/DesktopColorState.h"

#include "controls/support/WaylandColor.h"
#include "core/ColorProfile.h"
#include "platform/Folders.h"
#include "platform/MutterDisplayConfig.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <cstdint>
#include <map>

CDesktopColorState::Environment CDesktopColorState::Environment::OfProcess()
{
    Environment e;
    e.platformName = QGuiApplication::platformName();
    e.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    e.kdeSessionVersion = qEnvironmentVariable("KDE_SESSION_VERSION");
    // Either sign counts, so a session that sets only WAYLAND_DISPLAY, or only the session type,
    // is still taken as Wayland.
    e.waylandSession = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
                       !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    e.configHome = platform::ConfigHome();
    return e;
}

CDesktopColorState::CDesktopColorState(Environment environment)
    : m_environment(std::move(environment))
{
}

OutputColorState CDesktopColorState::ColorStateOfScreen(const QScreen* screen)
{
    // A null screen gets the default state, as for a session that is not Wayland.
    if (screen == nullptr)
        return OutputColorState();
    OutputColorState state = ColorStateOfOutput(screen->name());
    // A Wayland client of its own hears the compositor itself.
    if (m_environment.platformName.startsWith(QLatin1String("wayland")))
        AddWaylandColorState(screen, state);
    return state;
}

bool CDesktopColorState::OnPlasma6() const
{
    const Environment& e = m_environment;
    // KDE must be one of the colon-separated desktop names, and a missing or non-numeric version
    // reads as 0 through toInt, so it never passes the check against 6.
    return e.waylandSession &&
           e.currentDesktop.split(QLatin1Char(':')).contains(QLatin1String("KDE")) &&
           e.kdeSessionVersion.toInt() >= 6;
}

std::string CDesktopColorState::KWinConfigFile() const
{
    // The path is empty off Plasma 6, but it is only used inside the OnPlasma6 branch below.
    return OnPlasma6() ? m_environment.configHome + "kwinoutputconfig.json" : std::string();
}

// Takes the section named "outputs" from the top-level JSON array, then the first entry whose
// connectorName matches. Unreadable or malformed JSON yields an empty array, so the function
// returns false and leaves source and iccPath untouched.
bool ReadKWinOutputColor(const std::string& configFile, const QString& connector,
                         KWinColorSource& source, std::string& iccPath)
{
    QFile file(QString::fromStdString(configFile));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue& section : document.array())
    {
        if (section.toObject().value(QLatin1String("name")).toString() != QLatin1String("outputs"))
            continue;
        for (const QJsonValue& entry : section.toObject().value(QLatin1String("data")).toArray())
        {
            const QJsonObject output = entry.toObject();
            if (output.value(QLatin1String("connectorName")).toString() != connector)
                continue;
            source = platform::KWinColorSourceNamed(
                output.value(QLatin1String("colorProfileSource")).toString().toStdString());
            iccPath = output.value(QLatin1String("iccProfilePath")).toString().toStdString();
            return true;
        }
    }
    return false;
}

OutputColorState CDesktopColorState::ColorStateOfOutput(const QString& outputName) const
{
    OutputColorState state;
    const Environment& e = m_environment;
    if (!e.waylandSession)
        return state;
    // For example, with Qt on xcb inside a Wayland session, this is true and the screen names are
    // XWayland's own.
    state.viaXWayland = !e.platformName.startsWith(QLatin1String("wayland"));
    const QStringList desktops = e.currentDesktop.split(QLatin1Char(':'));
    if (OnPlasma6())
    {
        KWinColorSource source = KWinColorSource::Unknown;
        std::string iccPath;
        // Without a matching entry the compositor stays unset, so the caller cannot tell KWin was
        // meant.
        if (!ReadKWinOutputColor(KWinConfigFile(), outputName, source, iccPath))
            return state;
        state.compositor = DesktopCompositor::KWin;
        state.kwinSource = source;
        state.kwinIccPath = iccPath;
        if (!iccPath.empty())
            GetProfileDescriptionFromFile(state.kwinIccDescription, iccPath);
        return state;
    }
    if (desktops.contains(QLatin1String("GNOME")))
    {
        std::map<std::string, std::uint32_t> modes;
        // If the modes cannot be read, the compositor stays unset, as at 814.
        if (!platform::ReadMutterColorModes(modes))
            return state;
        state.compositor = DesktopCompositor::Mutter;
        const auto found = modes.find(outputName.toStdString());
        // Through XWayland the screens have names of XWayland's own: one
        // monitor is that one.
        if (found != modes.end())
            state.mutterColorMode = static_cast<int>(found->second);
        else if (modes.size() == 1)
            state.mutterColorMode = static_cast<int>(modes.begin()->second);
        return state;
    }
    // Any other desktop yields only the session facts, with no compositor.
    return state;
}
