#pragma once
// The compositor's colour management as the program's windows meet it on
// Wayland, spoken on Qt's own Wayland connection (on an event queue of its
// own, so that Qt's dispatch is left alone):
//  - wp_color_manager_v1 (KWin 6.3.2+, mutter 48): whether it is offered
//    with parametric descriptions, each output's own description
//    (get_output, get_information), and a window's surface described with
//    a parametric description (Qt 6.8 has no client support of its own);
//  - kde_output_device_v2 (KWin): each output's colour-profile source and
//    ICC profile, read by platform's one reader of it (KWinOutputDevices)
//    on this connection's queue.
// Built where the protocols' descriptions are there (Debian 13); elsewhere,
// and where the program is not a Wayland client, Get() is null.

#include "core/DesktopColorTarget.h"

#include <QString>

#include <memory>
#include <string>

class QScreen;
class QWindow;

class CWaylandColor
{
public:
    // The program's one, made on first use; null where it is not a
    // Wayland client or was built without the protocols.
    static CWaylandColor* Get();
    ~CWaylandColor();

    // wp_color_manager_v1 with the parametric creator, and the named
    // transfer functions the description needs, is offered.
    bool ColorManagerOffered() const;
    // The compositor would take the description from a client (its
    // transfer function named or a power it takes, its primaries).
    bool CanDescribe(const ParametricColor& description) const;
    // The output's own description as get_information tells it
    // (transfer Unknown where it was not told).
    ParametricColor OutputDescription(const QScreen* screen);

    // KWin's state of the output of that name (kde_output_device_v2):
    // false where KWin tells none.
    bool KWinOutput(const QString& name, KWinColorSource& source, std::string& iccPath);

    // Describes the window's surface with the description (perceptual
    // intent). False, with the compositor's reason, where the description
    // cannot be made or the window has no surface yet.
    bool DescribeSurface(QWindow* window, const ParametricColor& description,
                         std::string* failure = nullptr);
    // Takes the description off the window's surface.
    void UndescribeSurface(QWindow* window);

    struct Impl;

private:
    explicit CWaylandColor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Fills the state with what the compositor tells of the screen's output
// over Wayland (KWin's source and profile, the protocol and the output's
// description); the state is left as it was where nothing is told.
void AddWaylandColorState(const QScreen* screen, OutputColorState& state);
