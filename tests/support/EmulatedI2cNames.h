#pragma once
// The environment variables that configure the emulated I2C bus library
// (tests/support/emulated-i2c/), shared by the library and the helper that
// starts programs over it (EmulatedI2cBus.h). Nothing else belongs here:
// the library is built without the test support's dependencies.

namespace testsupport::emulated_i2c {

// The folder holding the emulated system's files: <root>/sys/... and
// <root>/dev/i2c-N, laid out by EmulatedI2cBus.
inline constexpr const char* kRootEnv = "QB_EMULATED_I2C_ROOT";
// The simulated-monitor ini file (platform/ddc/SimulatedMonitors.h) whose
// monitors sit behind the buses.
inline constexpr const char* kMonitorsEnv = "QB_EMULATED_I2C_MONITORS";
// The buses: "N=connector,N=connector" (bus number, the monitor's
// Connector in the ini).
inline constexpr const char* kBusesEnv = "QB_EMULATED_I2C_BUSES";
// The DRM connector of each bus, in the same order: "card0-DP-1,card0-HDMI-A-1"
// (a bus without one has card0-DP-<its place, from 1>).
inline constexpr const char* kDrmConnectorsEnv = "QB_EMULATED_I2C_DRM_CONNECTORS";
// Spoiled DDC/CI replies: the share in percent (0-100), the 1-based reply
// numbers always spoiled ("1,5"), the seed of the choice, and the kind
// ("checksum", "null" or "mixed", the default).
inline constexpr const char* kSpoilPercentEnv = "QB_EMULATED_I2C_SPOIL_PERCENT";
inline constexpr const char* kSpoilAtEnv = "QB_EMULATED_I2C_SPOIL_AT";
inline constexpr const char* kSeedEnv = "QB_EMULATED_I2C_SEED";
inline constexpr const char* kSpoilKindEnv = "QB_EMULATED_I2C_SPOIL_KIND";
// A reply read sooner than this many milliseconds after its request is the
// null message (default 40).
inline constexpr const char* kReplyDelayEnv = "QB_EMULATED_I2C_REPLY_DELAY_MS";
// "1": a kernel driver holds address 37h, so I2C_SLAVE to it fails with
// EBUSY and only I2C_SLAVE_FORCE gets through.
inline constexpr const char* kDriverHolds37Env = "QB_EMULATED_I2C_DRIVER_HOLDS_37";
// A file the library appends one line per bus transfer to (optional).
inline constexpr const char* kLogEnv = "QB_EMULATED_I2C_LOG";

} // namespace testsupport::emulated_i2c
