#pragma once
// The leak check of a Qt test program, made once every test has ended and
// before the process's static destruction. Qt 6.8 frees the main thread's
// font caches (its FreeType library and faces, kept per thread) only in that
// destruction, after the storage that owns them is gone, so that the check
// LeakSanitizer makes at exit finds them lost; here they are still held,
// and everything the tests made is checked as at exit. The check at exit is
// then not made again. The windows whose deletion the last tests posted are
// deleted first (without LeakSanitizer that is all): Qt 6.8 would deliver
// those deletions in the process's end too, after the state their
// destructors still use (the current OpenGL context's) is gone.

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {

inline void CheckLeaksBeforeExit()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

} // namespace testsupport
