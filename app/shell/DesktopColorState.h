#pragma once
// The colour state of the desktop's outputs, for the views
// (IScreenColorStateSource, controls/support/ScreenProfile.h):
//  - Plasma 6 (KWin 6): each output's colour-profile source and ICC
//    profile as KWin keeps them in kwinoutputconfig.json (what System
//    Settings set, what kde_output_device_v2 tells);
//  - GNOME (mutter): each monitor's colour mode (MutterDisplayConfig);
//  - any other desktop, Plasma 5 and X11 sessions: nothing converts.
// A window of the xcb platform in a Wayland session is an XWayland one.

#include "controls/support/ScreenProfile.h"

#include <QString>

#include <string>

class CDesktopColorState : public IScreenColorStateSource
{
public:
    // What tells the desktop apart.
    struct Environment
    {
        QString platformName;   // Qt's platform plugin ("wayland", "xcb")
        QString currentDesktop; // XDG_CURRENT_DESKTOP
        QString kdeSessionVersion;
        bool waylandSession = false; // XDG_SESSION_TYPE wayland or WAYLAND_DISPLAY set
        std::string configHome;      // where kwinoutputconfig.json lies
        static Environment OfProcess();
    };

    explicit CDesktopColorState(Environment environment = Environment::OfProcess());

    OutputColorState ColorStateOfScreen(const QScreen* screen) override;
    // The state of the output of that name (the connector, as Qt names the
    // screen on Wayland and XWayland).
    OutputColorState ColorStateOfOutput(const QString& outputName) const;
    // The file KWin 6 keeps its outputs' profiles in (System Settings'
    // choices, and ZEPH's), on a Plasma 6 Wayland session: a change there
    // changes what the views convert to. Empty elsewhere.
    std::string KWinConfigFile() const;

private:
    bool OnPlasma6() const;

    Environment m_environment;
};

// An output's entry in KWin 6's kwinoutputconfig.json (its "outputs" list,
// by connectorName): the colour-profile source and the ICC profile's path.
// False where the file or the output is not there.
bool ReadKWinOutputColor(const std::string& configFile, const QString& connector,
                         KWinColorSource& source, std::string& iccPath);
