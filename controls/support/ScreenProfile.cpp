/*
 * Keeps the profile source and the colour-state source in two globals and decides, per screen,
 * what a view converts to. The result is wrapped as a CScreenProfile holding the opened profile,
 * its bytes and the decided target. CScreenProfileFollower ties this together for one widget. Its
 * event filter queues Follow on Show or on a screen change, and the announcer and
 * CProfileFileWatch call Follow while the widget is visible. Follow opens the screen's profile and
 * describes the window to the compositor. Only where IsSame fails does it replace the current
 * profile, rewatch that profile's file and emit changed.
 */
#include "controls/support/ScreenProfile.h"

#include "controls/support/WaylandColor.h"
#include "core/ColorProfile.h"
#include "core/SRGBProfile.h"
#include "platform/ColorDirectory.h"
#include "platform/FileReplace.h"

#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Not owned. While it is null, Follow ends with an empty CScreenProfile.
IScreenProfileSource* g_source = nullptr;
// Not owned. While it is null, ScreenColorTarget decides from a default OutputColorState.
IScreenColorStateSource* g_stateSource = nullptr;

} // namespace

void SetScreenProfileSource(IScreenProfileSource* source)
{
    g_source = source;
}

IScreenProfileSource* GetScreenProfileSource()
{
    return g_source;
}

void SetScreenColorStateSource(IScreenColorStateSource* source)
{
    g_stateSource = source;
}

IScreenColorStateSource* GetScreenColorStateSource()
{
    return g_stateSource;
}

ViewColorTarget ScreenColorTarget(const QScreen* screen, const std::string& displayProfileText)
{
    const OutputColorState state = g_stateSource != nullptr && screen != nullptr
                                       ? g_stateSource->ColorStateOfScreen(screen)
                                       : OutputColorState();
    return DecideViewColorTarget(state, displayProfileText);
}

void DescribeWindowFor(QWidget* shown, const ViewColorTarget& target)
{
    CWaylandColor* wayland = CWaylandColor::Get();
    QWidget* window = shown != nullptr ? shown->window() : nullptr;
    // Nothing is told without Wayland colour support, or before the window has a native QWindow.
    if (wayland == nullptr || window == nullptr || window->windowHandle() == nullptr)
        return;
    if (target.describeSurface)
        wayland->DescribeSurface(window->windowHandle(), target.description);
    else
        wayland->UndescribeSurface(window->windowHandle());
}

ScopedScreenProfileSource::ScopedScreenProfileSource(IScreenProfileSource& source)
    : m_previous(GetScreenProfileSource())
{
    SetScreenProfileSource(&source);
}

ScopedScreenProfileSource::~ScopedScreenProfileSource()
{
    SetScreenProfileSource(m_previous);
}

CScreenProfileAnnouncer& CScreenProfileAnnouncer::Instance()
{
    // A function-local static, made on first use and shared by every follower.
    static CScreenProfileAnnouncer announcer;
    return announcer;
}

void AnnounceScreenProfilesChanged()
{
    emit CScreenProfileAnnouncer::Instance().changed();
}

// ---- CScreenProfile ----------------------------------------------------------

CScreenProfile CScreenProfile::Open(const std::string& name)
{
    CScreenProfile opened;
    // An empty name gives the default object: no profile, no bytes and a default target.
    if (name.empty())
        return opened;
    // Opened for LittleCMS as well: a profile the program's own path cannot
    // drive is converted to through the transform (the project and the
    // print previews convert with LittleCMS where they must).
    auto profile = std::make_shared<CColorProfile>();
    // A named profile that fails to open falls back to sRGB; the result stays empty only when both
    // fail.
    if (!profile->OpenDeviceProfile(name) && !OpenSRGBProfile(*profile))
        return opened;
    // Unreadable bytes are left empty, so IsSame then compares the name with empty bytes.
    if (!profile->GetProfileBytes(opened.m_bytes))
        opened.m_bytes.clear();
    opened.m_profile = std::move(profile);
    return opened;
}

CScreenProfile CScreenProfile::OpenForScreen(const QScreen* screen, const std::string& name)
{
    // The named profile is opened first so that its description can feed the target decision.
    CScreenProfile display = Open(name);
    std::string text;
    if (display.m_profile)
        display.m_profile->GetDescription(text);
    const ViewColorTarget target = ScreenColorTarget(screen, text);
    // Where the decision keeps the display's profile, that opened profile is returned with the
    // target set on it.
    if (target.kind == ViewTargetKind::DisplayProfile)
    {
        display.m_target = target;
        return display;
    }
    CScreenProfile opened;
    opened.m_target = target;
    auto profile = std::make_shared<CColorProfile>();
    bool open = false;
    if (target.kind == ViewTargetKind::Parametric)
    {
        const std::vector<std::uint8_t> bytes =
            BuildParametricProfileBytes(target.description, target.text);
        open = !bytes.empty() && profile->OpenFromMemory(bytes, target.text);
        if (!open)
        {
            // The target itself turns to sRGB, so what the compositor is told matches the profile
            // actually converted to.
            opened.m_target.kind = ViewTargetKind::SRGB;
            opened.m_target.description = SRGBDescription();
        }
    }
    // sRGB, also where the description's profile cannot be made.
    if (!open && !OpenSRGBProfile(*profile))
        return opened;
    if (!profile->GetProfileBytes(opened.m_bytes))
        opened.m_bytes.clear();
    opened.m_profile = std::move(profile);
    return opened;
}

const std::string& CScreenProfile::Name() const
{
    // A static empty string, so the returned reference outlives the call.
    static const std::string none;
    return m_profile ? m_profile->GetName() : none;
}

bool CScreenProfile::IsSame(const CScreenProfile& other) const
{
    // The target is compared first, so the same file under another target counts as another
    // profile.
    if (!(m_target == other.m_target))
        return false;
    // Two empty profiles are the same; an empty one against a filled one is not.
    if (!m_profile || !other.m_profile)
        return !m_profile && !other.m_profile;
    return m_profile->GetName() == other.m_profile->GetName() && m_bytes == other.m_bytes;
}

// ---- CProfileFileWatch ------------------------------------------------------------

CProfileFileWatch::CProfileFileWatch(QObject* parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &CProfileFileWatch::Look);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &CProfileFileWatch::Look);
}

CProfileFileWatch::~CProfileFileWatch() = default;

void CProfileFileWatch::Watch(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    // A bare name is resolved to the colour directory's path. An empty name clears the path, so
    // Rewatch drops every watch.
    m_path = name.empty() ? QString() : QString::fromStdString(platform::ResolveProfilePath(name));
    m_bytes = bytes;
    Rewatch();
}

void CProfileFileWatch::Rewatch()
{
    QStringList wanted;
    if (!m_path.isEmpty())
    {
        const QString folder = QFileInfo(m_path).absolutePath();
        // The folder is watched too: after a rename over the file, the folder's change lets Look
        // set the file's watch again.
        if (QFileInfo(folder).isDir())
            wanted << folder;
        if (QFileInfo(m_path).isFile())
            wanted << m_path;
    }
    QStringList unwanted;
    // Watches no longer wanted are removed before new ones are added, and a path already watched
    // is not added twice.
    for (const QString& watched : m_watcher->files() + m_watcher->directories())
        if (!wanted.contains(watched))
            unwanted << watched;
    if (!unwanted.isEmpty())
        m_watcher->removePaths(unwanted);
    for (const QString& path : wanted)
        if (!m_watcher->files().contains(path) && !m_watcher->directories().contains(path))
            m_watcher->addPath(path);
}

void CProfileFileWatch::Look()
{
    // A rename over the file ends the watch on it: set again.
    Rewatch();
    std::string now;
    // An unreadable, empty or unchanged file gives no signal, so a file caught empty while it is
    // being written is not taken as a new profile.
    if (m_path.isEmpty() || !platform::ReadFileContents(m_path.toStdString(), &now) ||
        now.empty() || std::equal(now.begin(), now.end(), m_bytes.begin(), m_bytes.end()))
        return;
    emit rewritten();
}

// ---- CScreenProfileFollower ------------------------------------------------------

CScreenProfileFollower::CScreenProfileFollower(QWidget* shown)
    : QObject(shown), m_shown(shown), m_watch(new CProfileFileWatch(this))
{
    // The filter sees the widget's Show and screen-change events.
    m_shown->installEventFilter(this);
    // Announcements and rewrites are ignored while the widget is hidden; its Show event names the
    // profile again when it appears.
    const auto followShown = [this] {
        if (m_shown->isVisible())
            Follow();
    };
    connect(&CScreenProfileAnnouncer::Instance(), &CScreenProfileAnnouncer::changed, this,
            followShown);
    connect(m_watch, &CProfileFileWatch::rewritten, this, followShown);
}

CScreenProfileFollower::~CScreenProfileFollower() = default;

QScreen* CScreenProfileFollower::Screen() const
{
    // A window not shown yet opens over its owner's screen.
    const QWidget* window = m_shown->window();
    if (!window->isVisible())
    {
        if (const QWidget* owner = window->parentWidget())
            return owner->screen();
    }
    return m_shown->screen();
}

bool CScreenProfileFollower::Follow()
{
    // Cleared first, so a queued call still pending does nothing after this direct one.
    m_followQueued = false;
    IScreenProfileSource* source = GetScreenProfileSource();
    QScreen* screen = Screen();
    CScreenProfile named = source != nullptr && screen != nullptr
                               ? CScreenProfile::OpenForScreen(screen, source->ProfileNameOfScreen(screen))
                               : CScreenProfile();
    // Told on every look: a window shown again has a surface of its own.
    DescribeWindowFor(m_shown, named.Target());
    // The profile is unchanged: no rewatch and no signal.
    if (named.IsSame(m_current))
        return false;
    m_current = std::move(named);
    // The watch takes the new bytes, so Look signals only for bytes other than these.
    m_watch->Watch(m_current.Name(), m_current.Bytes());
    emit changed();
    return true;
}

bool CScreenProfileFollower::eventFilter(QObject* watched, QEvent* event)
{
    // Shown, or gone to another screen (or to another scale of the same
    // one): named again once the window has its place. Queued: both come
    // from inside the window's showing and moving, and the place a dialog
    // takes over its owner is set after its widgets are shown.
    if (watched == m_shown &&
        (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) &&
        !m_followQueued)
    {
        // Set before queueing, so repeated Show or screen events coalesce into one pending Follow.
        m_followQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // A direct Follow made in between has already cleared the flag, and then nothing
                // is done.
                if (m_followQueued)
                    Follow();
            },
            Qt::QueuedConnection);
    }
    // Events pass on unchanged; the filter only observes them.
    return QObject::eventFilter(watched, event);
}
