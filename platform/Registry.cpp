/*
 * Keeps registry-like values in an INI file under the user's config folder. Each value is stored
 * as text tagged with its type, "dword:" plus eight hex digits or "sz:" plus the string, as .reg
 * files write them. Every call opens a fresh IniStore on m_path, so nothing is cached between
 * calls. A read gives nothing when the value is absent or carries the other tag, and each write
 * first creates the file's folder. UpdateDwords hands the caller a reader of the current dwords
 * and writes back the pairs it returns, all inside one IniStore Update.
 */
#include "platform/Registry.h"

#include "platform/Folders.h"
#include "platform/IniStore.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Type tags of the stored values, the prefixes .reg files use.
constexpr std::string_view kDwordTag = "dword:";
constexpr std::string_view kStringTag = "sz:";

// The folder of the store's file is created on the first write, so that
// merely reading a value leaves no trace.
bool EnsureParentFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // A path with no folder part, or one directly under the root, needs no folder made.
    if (slash == std::string::npos || slash == 0)
        return true;
    // The trailing slash is kept: /a/b/registry.ini gives /a/b/.
    return EnsureFolder(path.substr(0, slash + 1));
}

// "dword:" and one to eight hex digits, as a .reg file writes them.
std::optional<std::uint32_t> ParseDword(const std::optional<std::string>& stored)
{
    // The tag is matched regardless of case, so DWORD:1f reads as 31.
    if (!stored || !StartsWithNoCase(*stored, kDwordTag))
        return std::nullopt;
    const std::string_view digits = std::string_view(*stored).substr(kDwordTag.size());
    // More than eight digits would overflow 32 bits, so such a value is refused rather than
    // truncated.
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits)
    {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        // Digits accumulate four bits at a time: for "1f", 0x1 and then (0x1 << 4) | 0xf = 31.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string FormatDword(std::uint32_t value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(kDwordTag);
    // Always eight digits, zero-padded from the top nibble down: 31 becomes dword:0000001f.
    for (int shift = 28; shift >= 0; shift -= 4)
        text.push_back(kHex[(value >> shift) & 0xF]);
    return text;
}

} // namespace

RegistryStore::RegistryStore() : m_path(DefaultPath()) {}

RegistryStore::RegistryStore(std::string path) : m_path(std::move(path)) {}

std::string RegistryStore::DefaultPath()
{
    return ConfigHome() + kMakerName + "/registry.ini";
}

std::optional<std::uint32_t> RegistryStore::GetDword(std::string_view keyPath,
                                                     std::string_view name) const
{
    return ParseDword(IniStore(m_path).Read(keyPath, name));
}

std::optional<std::string> RegistryStore::GetString(std::string_view keyPath,
                                                    std::string_view name) const
{
    std::optional<std::string> stored = IniStore(m_path).Read(keyPath, name);
    if (!stored || !StartsWithNoCase(*stored, kStringTag))
        return std::nullopt;
    return stored->substr(kStringTag.size());
}

bool RegistryStore::SetDword(std::string_view keyPath, std::string_view name, std::uint32_t value)
{
    return EnsureParentFolder(m_path) && IniStore(m_path).Write(keyPath, name, FormatDword(value));
}

bool RegistryStore::SetString(std::string_view keyPath, std::string_view name,
                              std::string_view value)
{
    std::string text(kStringTag);
    text.append(value);
    return EnsureParentFolder(m_path) && IniStore(m_path).Write(keyPath, name, text);
}

bool RegistryStore::DeleteValue(std::string_view keyPath, std::string_view name)
{
    // Unlike the writes, deleting does not create the folder first.
    return IniStore(m_path).DeleteKey(keyPath, name);
}

bool RegistryStore::UpdateDwords(std::string_view keyPath, const DwordEdit& edit)
{
    if (!EnsureParentFolder(m_path))
        return false;
    return IniStore(m_path).Update(
        keyPath,
        [&edit](const IniReader& read)
        {
            // The edit sees values already parsed, and one that is missing or not a dword reads as
            // empty.
            const DwordReader readDword = [&read](std::string_view name)
            { return ParseDword(read(name)); };
            std::vector<std::pair<std::string, std::string>> values;
            // Only the pairs the edit returns are written, each formatted as a dword.
            for (auto& [name, value] : edit(readDword))
                values.emplace_back(std::move(name), FormatDword(value));
            return values;
        });
}

} // namespace platform
