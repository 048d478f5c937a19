#pragma once
// SIGINT, SIGTERM and SIGHUP (a session's end, `kill`, Ctrl+C in a
// terminal) end CHROMIVEL in order, as closing its main window does but
// without the questions: no "save the list?" box, no dialog. On the event
// loop's thread, the dialogs that are open are closed as their close box
// does (a message box gives its Esc answer, a progress window is
// cancelled, any other dialog is rejected) and every event loop is told to
// end; a dialog that opens on the way out returns at once. main() then
// takes the normal way out: the main window goes (settings written, the
// DDC/CI busy value "State" set to 1, the project's temporary files
// removed) and the exit status is that of a normal end.
//
// A dialog that would ask before it closes (the monitor wizards' cancel
// question) is cancelled without its question (IsEndingWithoutQuestions);
// the detail mode then puts the monitor back and gives the agent the
// channel for a moment (ReleaseDdcForAgent), and work with colord under way
// is finished first (RunColorManagerWork).
// Once the orderly end has begun, by a signal or by the main window's
// close, a further SIGINT, SIGTERM or SIGHUP ends the process at once
// (status 128 + the signal), after setting the DDC/CI busy value to 1
// where that can be done within a moment: an end that hangs on a service
// that does not answer needs no SIGKILL.

#include "platform/TerminationSignals.h"

#include <QObject>

class QSocketNotifier;

class CEndOnSignal : public QObject
{
public:
    // Takes the signals over until destroyed.
    CEndOnSignal();
    ~CEndOnSignal() override;
    CEndOnSignal(const CEndOnSignal&) = delete;
    CEndOnSignal& operator=(const CEndOnSignal&) = delete;

    // A signal came: the program is on its way out (main() must not start
    // its event loop after a signal that came during the start-up).
    bool IsRequested() const { return m_requested; }

    // The program's end has begun (main() calls it once the event loop
    // has returned): a signal from now on ends the process at once.
    void OrderlyEndBegins();

private:
    void OnSignal();

    platform::TerminationSignals m_signals;
    QSocketNotifier* m_notifier = nullptr;
    bool m_requested = false;
};
