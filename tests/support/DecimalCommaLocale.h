#pragma once
// Makes the process write numbers with a decimal comma, as a German
// desktop's QCoreApplication does (setlocale from LANG): the C library's
// locale (printf, strtod) and the C++ global locale both become
// de_DE.UTF-8, and both are put back however the test ends. The test
// scripts generate that locale; where it is missing, IsActive() is false
// and the test skips, saying so.

#include <clocale>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>

namespace testsupport {

class ScopedDecimalCommaLocale
{
public:
    ScopedDecimalCommaLocale()
        : m_savedC(std::setlocale(LC_ALL, nullptr)), m_savedGlobal(std::locale())
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        {
            try
            {
                // A named global locale sets the C library's too.
                std::locale::global(std::locale(name));
            }
            catch (const std::runtime_error&)
            {
                continue;
            }
            char probe[16];
            std::snprintf(probe, sizeof probe, "%.1f", 1.5);
            if (std::string(probe) == "1,5")
            {
                m_active = true;
                return;
            }
        }
        Restore();
    }
    ~ScopedDecimalCommaLocale() { Restore(); }
    ScopedDecimalCommaLocale(const ScopedDecimalCommaLocale&) = delete;
    ScopedDecimalCommaLocale& operator=(const ScopedDecimalCommaLocale&) = delete;

    // The process writes "1,5" for 1.5 now.
    bool IsActive() const { return m_active; }
    static constexpr const char* kMissing =
        "the locale de_DE.UTF-8 is not installed (the test script generates it)";

private:
    void Restore()
    {
        std::locale::global(m_savedGlobal);
        std::setlocale(LC_ALL, m_savedC.c_str());
    }

    std::string m_savedC;
    std::locale m_savedGlobal;
    bool m_active = false;
};

} // namespace testsupport
