#pragma once
// The per-user registry values that both programs share, kept in
// $XDG_CONFIG_HOME/Quillbrake/registry.ini: one section per key path
// (for instance "[Software\QUILLBRAKE\CHROMIVEL\DDCCI]"), one line per
// value, typed:
//     State=dword:00000001
//     Name=sz:text
// Reads and writes go through IniStore (a lock around read-modify-write,
// atomic replacement), so the main program and the agent can use the same
// value at once. Key paths and value names match case-insensitively.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// What an UpdateDwords edit reads the key's DWORD values through (absent as
// GetDword has it), and what it returns: the values to set, in order.
using DwordReader = std::function<std::optional<std::uint32_t>(std::string_view name)>;
using DwordEdit =
    std::function<std::vector<std::pair<std::string, std::uint32_t>>(const DwordReader& read)>;

class RegistryStore
{
public:
    // The store of the current user.
    RegistryStore();
    // A store in another file (tests).
    explicit RegistryStore(std::string path);

    const std::string& Path() const { return m_path; }

    // Absent when the value is missing or is not of the asked type.
    std::optional<std::uint32_t> GetDword(std::string_view keyPath, std::string_view name) const;
    std::optional<std::string> GetString(std::string_view keyPath, std::string_view name) const;

    bool SetDword(std::string_view keyPath, std::string_view name, std::uint32_t value);
    bool SetString(std::string_view keyPath, std::string_view name, std::string_view value);
    bool DeleteValue(std::string_view keyPath, std::string_view name);

    // DWORD values of one key set from what the key holds, in one
    // read-modify-write under the store's lock: no other writer, in this
    // process or another, comes between the read and the write (a counter
    // loses no step). False when the store cannot be written.
    bool UpdateDwords(std::string_view keyPath, const DwordEdit& edit);

    // $XDG_CONFIG_HOME/Quillbrake/registry.ini
    static std::string DefaultPath();

private:
    std::string m_path;
};

} // namespace platform
