#include "controls/support/ScreenProfile.h"

#include "core/ColorProfile.h"
#include "core/SRGBProfile.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace {

IScreenProfileSource* g_source = nullptr;

} // namespace

void SetScreenProfileSource(IScreenProfileSource* source)
{
    g_source = source;
}

IScreenProfileSource* GetScreenProfileSource()
{
    return g_source;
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
    if (name.empty())
        return opened;
    // Opened for LittleCMS as well: a profile the program's own path cannot
    // drive is converted to through the transform (the project and the
    // print previews convert with LittleCMS where they must).
    auto profile = std::make_shared<CColorProfile>();
    if (!profile->OpenDeviceProfile(name) && !OpenSRGBProfile(*profile))
        return opened;
    if (!profile->GetProfileBytes(opened.m_bytes))
        opened.m_bytes.clear();
    opened.m_profile = std::move(profile);
    return opened;
}

const std::string& CScreenProfile::Name() const
{
    static const std::string none;
    return m_profile ? m_profile->GetName() : none;
}

bool CScreenProfile::IsSame(const CScreenProfile& other) const
{
    if (!m_profile || !other.m_profile)
        return !m_profile && !other.m_profile;
    return m_profile->GetName() == other.m_profile->GetName() && m_bytes == other.m_bytes;
}

// ---- CScreenProfileFollower ------------------------------------------------------

CScreenProfileFollower::CScreenProfileFollower(QWidget* shown) : QObject(shown), m_shown(shown)
{
    m_shown->installEventFilter(this);
    connect(&CScreenProfileAnnouncer::Instance(), &CScreenProfileAnnouncer::changed, this, [this] {
        if (m_shown->isVisible())
            Follow();
    });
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
    m_followQueued = false;
    IScreenProfileSource* source = GetScreenProfileSource();
    QScreen* screen = Screen();
    CScreenProfile named = source != nullptr && screen != nullptr
                               ? CScreenProfile::Open(source->ProfileNameOfScreen(screen))
                               : CScreenProfile();
    if (named.IsSame(m_current))
        return false;
    m_current = std::move(named);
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
        m_followQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_followQueued)
                    Follow();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
