/*
 * Holds the monitor's colour profile and the way it is chosen in function-local statics: the open
 * profile, the view target and the display device id. InitMonitorProfile records the device,
 * replaces the profile and opens it through LoadMonitorProfile, which takes that device's profile
 * name from the platform and opens according to the target. A failed open empties the slot, so
 * GetMonitorProfile returns null. EnumInstalledProfiles lists the installed RGB profiles with
 * their descriptions.
 */
#include "core/ProfileStore.h"

#include "core/ColorProfile.h"
#include "core/PathUtils.h"
#include "core/ProfileDirectory.h"
#include "core/SRGBProfile.h"
#include "core/UseOsCmm.h"
#include "platform/ColorDirectory.h"

#include <memory>
#include <utility>

namespace {

constexpr std::uint32_t kSigRGB = IccSignature("RGB ");
constexpr std::uint32_t kSigXYZSpace = IccSignature("XYZ ");

bool IsColorModelExtension(const std::string& path)
{
    const std::string ext = GetFileExtFromPath(path);
    return ext == ".camp" || ext == ".gmmp";
}

std::unique_ptr<CColorProfile>& MonitorProfileSlot()
{
    static std::unique_ptr<CColorProfile> profile;
    return profile;
}

ViewColorTarget& MonitorTargetSlot()
{
    static ViewColorTarget target;
    return target;
}

std::string& MonitorDeviceSlot()
{
    static std::string deviceId;
    return deviceId;
}

} // namespace

void SetMonitorViewTarget(const ViewColorTarget& target)
{
    MonitorTargetSlot() = target;
}

const ViewColorTarget& GetMonitorViewTarget()
{
    return MonitorTargetSlot();
}

// Picks a name without opening anything. A kind not handled by the switch also ends at the
// display's name.
std::string MonitorProfileNameFor(const std::string& displayProfileName)
{
    const ViewColorTarget& target = MonitorTargetSlot();
    switch (target.kind)
    {
    case ViewTargetKind::SRGB:
        return GetSRGBProfileFileName();
    case ViewTargetKind::Parametric:
        return target.text;
    case ViewTargetKind::DisplayProfile:
        break;
    }
    return displayProfileName;
}

bool OpenMonitorProfileFor(CColorProfile& profile, const std::string& displayProfileName)
{
    const ViewColorTarget& target = MonitorTargetSlot();
    if (target.kind == ViewTargetKind::Parametric)
    {
        const std::vector<std::uint8_t> bytes =
            BuildParametricProfileBytes(target.description, target.text);
        // If the parametric bytes cannot be built or opened, the kind is not DisplayProfile, so
        // the code below falls back to the sRGB profile.
        if (!bytes.empty() && profile.OpenFromMemory(bytes, target.text))
            return true;
    }
    const std::string name = target.kind == ViewTargetKind::DisplayProfile
                                 ? displayProfileName
                                 : GetSRGBProfileFileName();
    // An empty name, as when the display has no profile, fails without opening anything.
    if (name.empty() || IsColorModelExtension(name))
        return false;
    if (name == GetSRGBProfileFileName())
        return OpenSRGBProfile(profile);
    return profile.Open(name);
}

void SetMonitorProfileDevice(const std::string& deviceId)
{
    MonitorDeviceSlot() = deviceId;
}

const std::string& GetMonitorProfileDevice()
{
    return MonitorDeviceSlot();
}

// switchedToOsCmm is optional. Only when it is given and UseOsCmm is 0 does a failed load retry
// with UseOsCmm set to 1. UseOsCmm stays 1 if that retry succeeds and goes back to 0 if it fails.
bool InitMonitorProfile(const std::string& deviceId, bool* switchedToOsCmm)
{
    if (switchedToOsCmm)
        *switchedToOsCmm = false;
    SetMonitorProfileDevice(deviceId);
    auto& slot = MonitorProfileSlot();
    // The previous profile is destroyed here, before the new one is known to open.
    slot = std::make_unique<CColorProfile>();
    if (LoadMonitorProfile())
        return true;
    if (switchedToOsCmm && UseOsCmm.load() == 0)
    {
        UseOsCmm = 1;
        if (LoadMonitorProfile())
        {
            *switchedToOsCmm = true;
            return true;
        }
        UseOsCmm = 0;
    }
    slot.reset();
    return false;
}

bool LoadMonitorProfile()
{
    // Reopens into the existing object, so the slot must have been filled by InitMonitorProfile or
    // SetMonitorProfile.
    CColorProfile* profile = MonitorProfileSlot().get();
    if (!profile)
        return false;
    return OpenMonitorProfileFor(*profile, platform::MonitorProfileName(GetMonitorProfileDevice()));
}

bool SetMonitorProfile(const std::string& path)
{
    if (IsColorModelExtension(path))
        return false;
    auto& slot = MonitorProfileSlot();
    slot = std::make_unique<CColorProfile>();
    // The view target plays no part here: path is opened as given.
    if (!(path == GetSRGBProfileFileName() ? OpenSRGBProfile(*slot) : slot->Open(path)))
    {
        slot.reset();
        return false;
    }
    return true;
}

CColorProfile* GetMonitorProfile()
{
    return MonitorProfileSlot().get();
}

void FreeMonitorProfile()
{
    MonitorProfileSlot().reset();
}

void EnumInstalledProfiles(std::vector<std::pair<std::string, std::string>>& list)
{
    list.clear();
    std::string folder;
    GetColorDirectory(folder);
    const std::string srgbDescription = GetSRGBProfileDescription();

    // An RGB profile with an XYZ connection space that opens and has a
    // description of its own.
    const auto describe = [](const std::string& path, std::string& description) {
        CColorProfile profile;
        std::uint32_t space = 0;
        std::uint32_t connection = 0;
        return profile.Open(path) && profile.GetDataColorSpace(space) && space == kSigRGB &&
               profile.GetConnectionSpace(connection) && connection == kSigXYZSpace &&
               profile.GetDescription(description);
    };

    bool haveSRGB = false;
    // With an empty folder, at most the built-in sRGB entry is listed.
    if (!folder.empty())
    {
        for (const std::string& name : platform::ListInstalledProfiles())
        {
            std::string description;
            if (!describe(folder + name, description))
                continue;
            // An installed profile with the built-in's description counts as sRGB, so the built-in
            // is not listed twice.
            if (description == srgbDescription)
                haveSRGB = true;
            list.emplace_back(name, std::move(description));
        }
    }
    if (!haveSRGB)
    {
        std::string description;
        if (describe(GetSRGBProfileFileName(), description))
            list.emplace_back(GetSRGBProfileFileName(), std::move(description));
    }
}

std::string FindProfileByDescription(const std::string& description)
{
    std::vector<std::pair<std::string, std::string>> list;
    EnumInstalledProfiles(list);
    // The first entry with exactly this description wins, and each call reopens every installed
    // profile.
    for (const auto& [name, text] : list)
        if (text == description)
            return name;
    return std::string();
}
