#include "agent/DisplayProfileOps.h"

#include "platform/ColorDirectory.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAssociated(const DisplayProfileOps& ops, const std::string& deviceId,
                  const std::string& profile)
{
    return !profile.empty() && (!ops.isAssociated || ops.isAssociated(deviceId, profile));
}

// What colord made of an association, for the trace: the device that
// took the profile and how it was found, or why colord does not hold it
// (the association file alone then holds the display's profile). A
// refusal for want of authority is said once: colord will refuse every
// later association as well. Nothing for a profile colord is not told of
// (a device-model profile).
std::string ColorManagerNote(const std::string& deviceId,
                             const platform::ColorManagerReport& colord)
{
    static std::atomic<bool> s_toldNotAuthorized{false};
    constexpr const char* kStoreAlone = "the association file alone holds the display's profile";
    if (!colord.asked)
    {
        if (platform::OutputNameOfDevice(deviceId).empty())
            return std::string("colord has no device for the default display: ") + kStoreAlone;
        return std::string();
    }
    switch (colord.outcome)
    {
    case platform::ColorManagerOutcome::Done:
        return platform::DescribeColorManagerDevice(colord.device) +
               " has the profile as its default";
    case platform::ColorManagerOutcome::NoBus:
        return std::string("no system bus, colord not reached: ") + kStoreAlone;
    case platform::ColorManagerOutcome::NoColorManager:
        return std::string("colord does not run: ") + kStoreAlone +
               " (colord gets it when it starts)";
    case platform::ColorManagerOutcome::NoDevice:
    {
        const platform::ColorManagerDeviceMatch& looked = colord.device;
        if (!looked.shownNow.empty())
            return "colord has no device for " + deviceId + " (its connector shows " +
                   looked.shownNow + " now): " + kStoreAlone;
        std::string what;
        if (!looked.edidMd5.empty())
            what = "OutputEdidMd5 " + looked.edidMd5 + ", ";
        what += "XRANDR_name";
        for (std::size_t i = 0; i < looked.names.size(); ++i)
            what += (i == 0 ? " " : " or ") + looked.names[i];
        if (looked.answered > 1)
            what += "; " + platform::FormatInt(looked.answered) +
                    " devices answered to the names, none taken";
        return "colord has no device for " + deviceId + " (looked for " + what +
               "): " + kStoreAlone + " (colord's device gets it when it comes)";
    }
    case platform::ColorManagerOutcome::Failed:
        if (platform::ColorManagerDidNotAnswer(colord.detail))
            return "colord did not answer (" + colord.detail +
                   "); the display keeps its profile until colord answers";
        return "colord refused the profile: " + colord.detail;
    case platform::ColorManagerOutcome::NotAuthorized:
        if (s_toldNotAuthorized.exchange(true))
            return std::string();
        return "colord refused for want of authority (" + colord.detail + "); " + kStoreAlone;
    }
    return std::string();
}

// What KWin 6 (Plasma 6) made of an association, for the trace: nothing
// where the display's compositor is not KWin 6.
std::string KWinNote(const std::string& profile, const platform::ColorManagerReport& report)
{
    switch (report.kwin)
    {
    case platform::KWinOutcome::NoCompositor:
        return std::string();
    case platform::KWinOutcome::Done:
        return "KWin's output shows " + profile + " as its ICC profile";
    case platform::KWinOutcome::NoOutput:
        return "KWin has no output of the display: it gets " + profile + " when the output comes";
    case platform::KWinOutcome::NoAnswer:
        return "KWin did not answer: its output gets " + profile + " at the next restore";
    case platform::KWinOutcome::Failed:
        return "KWin refused " + profile + " as its output's ICC profile" +
               (report.kwinDetail.empty() ? std::string() : " (" + report.kwinDetail + ")") +
               ": it is offered again at the next restore";
    }
    return std::string();
}

} // namespace

DisplayProfileOps DisplayProfileOps::Platform()
{
    DisplayProfileOps ops;
    ops.install = [](const std::string& source, std::string* installedPath) {
        return platform::InstallProfile(source, installedPath);
    };
    ops.associate = [](const std::string& deviceId, const std::string& profile,
                       std::string& note) {
        platform::ColorManagerReport colord;
        const bool ok = platform::AssociateDisplayProfile(deviceId, profile, &colord);
        note = ColorManagerNote(deviceId, colord);
        const std::string kwin = KWinNote(profile, colord);
        if (!kwin.empty())
            note += (note.empty() ? "" : "; ") + kwin;
        return ok;
    };
    ops.disassociate = [](const std::string& deviceId, const std::string& profile) {
        return platform::DisassociateDisplayProfile(deviceId, profile);
    };
    ops.isAssociated = [](const std::string& deviceId, const std::string& profile) {
        const std::vector<std::string> names = platform::DisplayProfiles(deviceId);
        return std::find(names.begin(), names.end(), FileNameOf(profile)) != names.end();
    };
    ops.isDefault = [](const std::string& deviceId, const std::string& profile) {
        return platform::DefaultDisplayProfile(deviceId) == FileNameOf(profile);
    };
    ops.announce = [](const std::string& profile, std::string& note) {
        bool announced = false;
        platform::ColorManagerReport colord;
        const bool ok = platform::AnnounceRewrittenProfile(profile, &announced, &colord);
        if (!ok && colord.outcome == platform::ColorManagerOutcome::Failed)
            note = "colord did not take the new bytes of " + profile + " (" + colord.detail +
                   "): the display keeps the old ones until it does";
        else if (!ok)
            note = "the association file could not be written: " + profile +
                   " keeps the old bytes there";
        else if (announced)
            note = profile + " holds other bytes than the association file knew: " +
                   (colord.asked && colord.outcome == platform::ColorManagerOutcome::Done
                        ? "colord and the association file have them now"
                        : "the association file has them now");
        return ok;
    };
    return ops;
}

bool ReplaceDisplayProfile(const DisplayProfileOps& ops, const std::string& deviceId,
                           const std::string& file, const std::string& previous,
                           const CTraceLog& trace, std::string& associated)
{
    std::string installed;
    if (!ops.install || !ops.install(file, &installed))
    {
        trace.Write("InstallColorProfile error\n");
        return false;
    }
    trace.Write("InstallColorProfile OK Install file name : " + file + "\n");

    // A file written again under its name is another profile wherever the
    // old bytes were known, also where it stays the display's default.
    if (ops.announce)
    {
        std::string note;
        const bool told = ops.announce(installed, note);
        if (!note.empty())
            trace.Write(note + "\n");
        if (!told)
        {
            trace.Write("not associated " + installed + "\n");
            return false;
        }
    }

    // Whether there is anything to take off is settled before the new
    // profile goes on, as the display had it.
    const bool hadPrevious = IsAssociated(ops, deviceId, previous);

    // The display's profile already (the agent started again on the
    // monitor's unchanged settings): associating it again would be no
    // decision of anybody's, and would undo one made since.
    const bool already = hadPrevious && FileNameOf(previous) == FileNameOf(installed) &&
                         ops.isDefault && ops.isDefault(deviceId, installed);
    bool ok = true;
    if (already)
        trace.Write("already the profile of device " + deviceId + ": nothing to associate\n");
    else
    {
        // The new profile goes on first: should the association fail, the
        // display keeps the profile it had.
        std::string note;
        ok = ops.associate && ops.associate(deviceId, installed, note);
        trace.Write("AssociateColorProfileWithDevice " + deviceId + "\n");
        if (!note.empty())
            trace.Write(note + "\n");
        trace.Write("AssociateColorProfileWithDevice success = " + platform::FormatInt(ok ? 1 : 0) +
                    "\n");
    }
    if (ok)
    {
        // Then the old one comes off, unless it is the same file (a profile
        // reused for the new settings, or the display's profile already,
        // stays where it is). The association store names profiles by file
        // name, so that is what is compared.
        if (!previous.empty() && !hadPrevious)
        {
            trace.Write("no profile associated with device " + deviceId +
                        " before: nothing to take off\n");
        }
        else if (hadPrevious && FileNameOf(previous) != FileNameOf(installed))
        {
            if (ops.disassociate && ops.disassociate(deviceId, previous))
                trace.Write("DisassociateColorProfileFromDevice OK from device " + deviceId + "\n");
            else
                trace.Write("DisassociateColorProfileFromDevice error\n");
        }
        associated = installed;
    }
    trace.Write((ok ? "associated " : "not associated ") + installed + "\n");
    trace.Write("install file name = " + installed + "\n");
    return ok;
}

void TracePreviousProfile(const DisplayProfileOps& ops, const std::string& deviceId,
                          const std::string& previous, const CTraceLog& trace)
{
    if (IsAssociated(ops, deviceId, previous))
        trace.Write("current profile GetICMProfile name = " + previous + ",\n");
    else
        trace.Write("current profile: none associated with device " + deviceId + "\n");
}
