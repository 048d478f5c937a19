#pragma once

// The agent's dialogs are widgets: one QApplication for the whole test
// program, on the offscreen platform unless the environment names another,
// made by the first test that needs it and kept until the program ends.

#include <QApplication>
#include <QCoreApplication>

#include <optional>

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

// A QCoreApplication for the object's lifetime when the program has none
// yet: the event loop and the processes of a test that runs the agent as a
// program of its own.
class ScopedCoreApplication
{
public:
    ScopedCoreApplication()
    {
        if (QCoreApplication::instance() == nullptr)
            m_application.emplace(m_argc, m_argv);
    }
    ScopedCoreApplication(const ScopedCoreApplication&) = delete;
    ScopedCoreApplication& operator=(const ScopedCoreApplication&) = delete;

private:
    int m_argc = 1;
    char m_name[11] = "test_agent";
    char* m_argv[2] = {m_name, nullptr};
    std::optional<QCoreApplication> m_application;
};

} // namespace testsupport
