#pragma once

// The agent's dialogs are widgets: one QApplication for the whole test
// program, on the offscreen platform unless the environment names another,
// made by the first test that needs it and kept until the program ends.

#include <QApplication>
#include <QCoreApplication>

namespace testsupport {

inline void EnsureAgentApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_agent";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

} // namespace testsupport
