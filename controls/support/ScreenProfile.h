#pragma once
// The profile of the display that shows a screen, for the windows that show
// the photograph.
//
// Every view of the photograph is converted for the screen it is shown on:
// the main window's preview, the full-screen view and the slide show, and
// the windows of their own that show it (the print dialogs' previews).
// Which display shows a screen, and which profile that display has, only
// the application knows (the join of a screen with its connector, the
// order of the monitor-profile sources, colord's answers): it registers an
// IScreenProfileSource, and it announces when the displays' profiles may
// have changed (a new association, a default chosen in colord, a monitor
// plugged in). A window below it follows its screen with a
// CScreenProfileFollower: the profile of the screen its window is on, named
// again when the window goes to another screen and at every announcement.
//
// Where no source is registered, or it cannot tell a screen's profile, a
// follower holds none and the window keeps the monitor profile it was given
// (the main window's).
//
// A desktop whose compositor converts windows itself (KWin 6 with a profile
// on the output, mutter in HDR mode) must not be given pixels converted to
// the display's profile: the application also registers an
// IScreenColorStateSource that tells the state of the output showing a
// screen, and what a view converts to is decided from it
// (DecideViewColorTarget): the display's profile as named, a parametric
// description (a profile made in memory), or sRGB.

#include "core/DesktopColorTarget.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CColorProfile;
class QFileSystemWatcher;
class QScreen;
class QWidget;

class IScreenProfileSource
{
public:
    virtual ~IScreenProfileSource() = default;
    // The name of the profile of the display that shows the screen (a bare
    // name lies in the colour directory); empty where it cannot be told.
    virtual std::string ProfileNameOfScreen(const QScreen* screen) = 0;
};

// Registers the source (not owned; null removes it).
void SetScreenProfileSource(IScreenProfileSource* source);
IScreenProfileSource* GetScreenProfileSource();

class IScreenColorStateSource
{
public:
    virtual ~IScreenColorStateSource() = default;
    // The colour state of the desktop's output that shows the screen (a
    // default state, DesktopCompositor::Other, where nothing converts).
    virtual OutputColorState ColorStateOfScreen(const QScreen* screen) = 0;
};

// Registers the output-state source (not owned; null removes it).
void SetScreenColorStateSource(IScreenColorStateSource* source);
IScreenColorStateSource* GetScreenColorStateSource();

// What a view on the screen converts to, the display's profile being the
// one of that description (the rule every view follows).
ViewColorTarget ScreenColorTarget(const QScreen* screen, const std::string& displayProfileText);

// Tells the compositor what the widget's window is converted to where the
// target says so (wp_color_manager_v1 on Wayland), and takes a description
// told before off it where it does not; nothing where the program speaks no
// such protocol.
void DescribeWindowFor(QWidget* shown, const ViewColorTarget& target);

// Registers a source for the lifetime of this object and puts back the one
// registered before.
class ScopedScreenProfileSource
{
public:
    explicit ScopedScreenProfileSource(IScreenProfileSource& source);
    ~ScopedScreenProfileSource();
    ScopedScreenProfileSource(const ScopedScreenProfileSource&) = delete;
    ScopedScreenProfileSource& operator=(const ScopedScreenProfileSource&) = delete;

private:
    IScreenProfileSource* m_previous;
};

// The displays' profiles may have changed: every follower names its
// screen's profile again (and says so where it changed).
void AnnounceScreenProfilesChanged();

// Where the announcements come from (one for the program); a window that
// follows its screen in its own way connects to changed().
class CScreenProfileAnnouncer : public QObject
{
    Q_OBJECT
public:
    static CScreenProfileAnnouncer& Instance();

signals:
    void changed();

private:
    CScreenProfileAnnouncer() = default;
};

// A screen's profile as opened for converting to it: the named profile, or
// the sRGB profile where the named one cannot be used (as the preview's own
// monitor profile gives way); its bytes are kept, so that a file written
// again under the same name counts as another profile. Immutable once
// opened, so a worker thread may convert with it while the window holds
// it.
class CScreenProfile
{
public:
    // None: the window's own monitor profile stands.
    CScreenProfile() = default;
    static CScreenProfile Open(const std::string& name);
    // The profile a view on the screen converts to: the named display
    // profile where the desktop passes pixels through, else the sRGB
    // profile or the parametric description's profile made in memory
    // (also where no display profile is named).
    static CScreenProfile OpenForScreen(const QScreen* screen, const std::string& name);

    // Null when none was named.
    const CColorProfile* Get() const { return m_profile.get(); }
    // Shared with a worker, which keeps it alive for as long as it runs.
    std::shared_ptr<const CColorProfile> Share() const { return m_profile; }
    // The file the profile was opened from ("" for none).
    const std::string& Name() const;
    // What was decided for the screen (kind, the description to tell the
    // compositor, the text "表示色空間" says); DisplayProfile for Open.
    const ViewColorTarget& Target() const { return m_target; }
    // The same name and the same bytes (or both none), for the same target.
    bool IsSame(const CScreenProfile& other) const;
    // The bytes it was opened from (none for none).
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::shared_ptr<const CColorProfile> m_profile;
    std::vector<std::uint8_t> m_bytes;
    ViewColorTarget m_target;
};

// The file a profile was opened from, watched, with its folder (a file
// renamed over it ends a watch on the file itself): rewritten() is emitted
// whenever a change there leaves the file holding other bytes than those
// it is known to hold (a profile written again under its name, in place or
// renamed over it, by any program).
class CProfileFileWatch : public QObject
{
    Q_OBJECT
public:
    explicit CProfileFileWatch(QObject* parent = nullptr);
    ~CProfileFileWatch() override;

    // The profile's name (a bare name lies in the colour directory) and the
    // bytes the owner converts with; an empty name watches nothing.
    void Watch(const std::string& name, const std::vector<std::uint8_t>& bytes);

signals:
    void rewritten();

private:
    void Look();
    void Rewatch();

    QFileSystemWatcher* m_watcher;
    QString m_path;
    std::vector<std::uint8_t> m_bytes;
};

// The profile of the screen a widget's window is on, followed. It names the
// profile again when the window is shown, when it goes to another screen,
// at every announcement and when its file is written again with other
// bytes (CProfileFileWatch), and emits changed() only where the profile is
// another one (another name, or other bytes under the same name). Before
// the window is shown, a window that has a parent counts as on its
// parent's screen (a dialog opens over its owner).
class CScreenProfileFollower : public QObject
{
    Q_OBJECT
public:
    explicit CScreenProfileFollower(QWidget* shown);
    ~CScreenProfileFollower() override;

    const CScreenProfile& Current() const { return m_current; }
    // The screen the widget's window is on, as the follower takes it.
    QScreen* Screen() const;
    // Names the profile again now; true (and changed() emitted) when it is
    // another one.
    bool Follow();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_shown;
    CScreenProfile m_current;
    CProfileFileWatch* m_watch;
    bool m_followQueued = false;
};
