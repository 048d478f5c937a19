/*
 * Builds a cdm:ColorDeviceModel XML document and installs it as a display's profile. The setters
 * check their input and keep each field as ready-made text; the numeric setters return false and
 * keep the old value when the input is out of range. BuildDocument turns those fields into a
 * pugixml tree in a fixed element order, with indentation added as whitespace text nodes. Write
 * saves that text as "<name>.cdmp" in the colour directory. InstallCdmpProfile works out the
 * profile to replace, writes the file or takes an existing one, and hands both to
 * ReplaceDisplayProfile. It then remembers the associated path as the previous profile for the
 * next installation.
 */
#include "agent/CdmpWriter.h"

#include "platform/ColorDirectory.h"
#include "platform/FileReplace.h"
#include "platform/Numbers.h"

#include <cmath>
#include <cstdio>

namespace {

// SetGeometry picks by index: 1 gives "0/diffuse", and -1 or 4 is rejected.
constexpr const char* kGeometryTexts[] = {"0/45", "0/diffuse", "diffuse/0", "Direct"};
constexpr unsigned kMaxColorantValue = 10000;
constexpr const char* kRampNames[CdmpWriter::kRampCount] = {"Gray", "Red", "Green", "Blue"};
// WriteLcdDevice writes the name at position p for m_primaries[p], which SetPrimary fills at
// static_cast<int>(which), so this order must follow Primary's values.
constexpr const char* kPrimaryElements[] = {"cdm:WhitePrimary", "cdm:RedPrimary",
                                            "cdm:GreenPrimary", "cdm:BluePrimary",
                                            "cdm:BlackPrimary"};
// Each ramp is written as 16 samples at drive values 15, 30 .. 240.
constexpr int kSamplesWritten = 16;
// Sample s of a ramp (1..16) is read at drive 15 * s, so the last written sample is drive 240, not
// 255.
constexpr int kSampleStep = 15;

std::string Decimal3(double value)
{
    return platform::FormatDouble(value, 3);
}

XyzText ToText(double X, double Y, double Z)
{
    return {Decimal3(X), Decimal3(Y), Decimal3(Z)};
}

// Every XYZ setter calls this before storing anything, so NaN or infinity leaves the earlier value
// in place.
bool AllFinite(double X, double Y, double Z)
{
    return std::isfinite(X) && std::isfinite(Y) && std::isfinite(Z);
}

// A whitespace text node: a line break and one tab per level below the
// root, so that the element after it starts its own indented line.
void Indent(pugi::xml_node parent, int depth)
{
    std::string text(1, '\n');
    // A negative depth counts as 0, leaving only the line break.
    text.append(static_cast<std::size_t>(std::max(depth, 0)), '\t');
    parent.append_child(pugi::node_pcdata).set_value(text.c_str());
}

// The whitespace goes in before the element, which puts its opening tag on a new line; each
// closing tag gets its line from a separate Indent call after the element's last child.
pugi::xml_node AppendIndented(pugi::xml_node parent, const char* name, int depth)
{
    Indent(parent, depth);
    return parent.append_child(name);
}

void SetXyzAttributes(pugi::xml_node node, const XyzText& xyz)
{
    node.append_attribute("X").set_value(xyz.X.c_str());
    node.append_attribute("Y").set_value(xyz.Y.c_str());
    node.append_attribute("Z").set_value(xyz.Z.c_str());
}

// Collects pugixml's output in memory, so that the same text can go both to the trace and to the
// file.
struct StringWriter final : pugi::xml_writer
{
    std::string text;
    void write(const void* data, std::size_t size) override
    {
        text.append(static_cast<const char*>(data), size);
    }
};

} // namespace

CdmpWriter::CdmpWriter(platform::Clock& clock) : m_clock(clock)
{
    // The directory is filled once here; Write and InstallCdmpProfile put it in front of file
    // names exactly as it stands.
    platform::ColorDirectory(m_colorDirectory);
}

void CdmpWriter::SetProfileName(const std::string& text)
{
    // An empty text is ignored and the earlier one is kept; the other three text setters follow
    // the same rule.
    if (!text.empty())
        m_profileName = text;
}

void CdmpWriter::SetDescription(const std::string& text)
{
    if (!text.empty())
        m_description = text;
}

void CdmpWriter::SetAuthor(const std::string& text)
{
    if (!text.empty())
        m_author = text;
}

void CdmpWriter::SetColorSpace(const std::string& text)
{
    if (!text.empty())
        m_colorSpace = text;
}

bool CdmpWriter::SetWhitePoint(double X, double Y, double Z)
{
    if (!AllFinite(X, Y, Z))
        return false;
    // Stored as three-decimal text, so later changes to the numbers have no effect until the
    // setter is called again.
    m_whitePoint = ToText(X, Y, Z);
    return true;
}

bool CdmpWriter::SetPrimary(Primary which, double X, double Y, double Z)
{
    if (!AllFinite(X, Y, Z))
        return false;
    m_primaries[static_cast<int>(which)] = ToText(X, Y, Z);
    return true;
}

bool CdmpWriter::SetWhitePrimary(double X, double Y, double Z)
{
    return SetPrimary(Primary::White, X, Y, Z);
}

bool CdmpWriter::SetRedPrimary(double X, double Y, double Z)
{
    return SetPrimary(Primary::Red, X, Y, Z);
}

bool CdmpWriter::SetGreenPrimary(double X, double Y, double Z)
{
    return SetPrimary(Primary::Green, X, Y, Z);
}

bool CdmpWriter::SetBluePrimary(double X, double Y, double Z)
{
    return SetPrimary(Primary::Blue, X, Y, Z);
}

bool CdmpWriter::SetBlackPrimary(double X, double Y, double Z)
{
    return SetPrimary(Primary::Black, X, Y, Z);
}

bool CdmpWriter::SetGeometry(int geometry)
{
    if (geometry < 0 || geometry >= static_cast<int>(std::size(kGeometryTexts)))
        return false;
    m_geometry = kGeometryTexts[geometry];
    return true;
}

bool CdmpWriter::SetApertureSize(int size)
{
    // Zero is accepted; only negative sizes are rejected.
    if (size < 0)
        return false;
    m_apertureSize = platform::FormatInt(size);
    return true;
}

bool CdmpWriter::SetSelfLuminous(int selfLuminous)
{
    // Only 0 or 1 is taken: 1 is written as "true" and 0 as "false".
    if (selfLuminous != 0 && selfLuminous != 1)
        return false;
    m_selfLuminous = selfLuminous == 1 ? "true" : "false";
    return true;
}

bool CdmpWriter::SetMaxColorant(unsigned value)
{
    // The range is 0..10000; an unsigned argument cannot be negative.
    if (value > kMaxColorantValue)
        return false;
    m_maxColorant = platform::FormatInt(value);
    return true;
}

bool CdmpWriter::SetMinColorant(unsigned value)
{
    if (value > kMaxColorantValue)
        return false;
    m_minColorant = platform::FormatInt(value);
    return true;
}

void CdmpWriter::SetTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If std::time or localtime_r fails, m_timeStamp keeps its earlier value.
    if (now != static_cast<std::time_t>(-1) && ::localtime_r(&now, &local))
        SetTimeStamp(local);
}

void CdmpWriter::SetTimeStamp(const std::tm& localTime)
{
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets. Each field is
    // zero-padded, so 9:05:03 becomes "09:05:03".
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    m_timeStamp = text;
}

// Sample i is the response to the drive value i of 0..255, that is i / 255
// of full drive, so the last sample is the peak itself.
bool CdmpWriter::SetRamp(int ramp, const CdmpXyz& peak, const CdmpXyz& black, double gamma)
{
    if (ramp < 0 || ramp >= kRampCount || !std::isfinite(gamma) || gamma <= 0.0 ||
        !AllFinite(peak.X, peak.Y, peak.Z) || !AllFinite(black.X, black.Y, black.Z))
        return false;
    Ramp samples{};
    for (int i = 0; i < kRampSize; ++i)
    {
        // For gamma 2.2, i = 0 gives t = 0 (black), i = 255 gives t = 1 (the peak), and i = 128
        // gives t ≈ 0.22, so Y ≈ black.Y + 0.22 * (peak.Y - black.Y).
        const double t = std::pow(static_cast<double>(i) / (kRampSize - 1), gamma);
        samples[i] = {black.X + (peak.X - black.X) * t, black.Y + (peak.Y - black.Y) * t,
                      black.Z + (peak.Z - black.Z) * t};
        // Large finite inputs can overflow to infinity here. The whole ramp is then rejected, and
        // since samples is local, m_ramps stays as it was.
        if (!AllFinite(samples[i].X, samples[i].Y, samples[i].Z))
            return false;
    }
    m_ramps[static_cast<std::size_t>(ramp)] = samples;
    return true;
}

void CdmpWriter::SetCurrentProfilePath(const std::string& path)
{
    m_currentProfilePath = path;
    // The path counts as known even when it is empty; from now on InstallCdmpProfile reads it
    // instead of asking the display.
    m_currentProfileKnown = 1;
}

void CdmpWriter::WriteTextElement(pugi::xml_node parent, const char* name,
                                  const std::string& text) const
{
    AppendIndented(parent, name, 1).text().set(text.c_str());
}

void CdmpWriter::WriteLocalizedElement(pugi::xml_node parent, const char* name,
                                       const std::string& text) const
{
    pugi::xml_node element = AppendIndented(parent, name, 1);
    pugi::xml_node localized = AppendIndented(element, "wcs:Text", 2);
    localized.append_attribute("xml:lang").set_value("en-US");
    localized.text().set(text.c_str());
    // Puts the element's closing tag on its own line, one tab in, below the wcs:Text child.
    Indent(element, 1);
}

void CdmpWriter::WriteMeasurementConditions(pugi::xml_node parent) const
{
    pugi::xml_node conditions = AppendIndented(parent, "cdm:MeasurementConditions", 1);
    AppendIndented(conditions, "cdm:ColorSpace", 2).text().set(m_colorSpace.c_str());
    SetXyzAttributes(AppendIndented(conditions, "cdm:WhitePoint", 2), m_whitePoint);
    AppendIndented(conditions, "cdm:Geometry", 2).text().set(m_geometry.c_str());
    AppendIndented(conditions, "cdm:ApertureSize", 2).text().set(m_apertureSize.c_str());
    Indent(conditions, 1);
}

void CdmpWriter::WriteLcdDevice(pugi::xml_node parent) const
{
    pugi::xml_node device = AppendIndented(parent, "cdm:LCDDevice", 1);
    pugi::xml_node data = AppendIndented(device, "cdm:MeasurementData", 2);
    data.append_attribute("TimeStamp").set_value(m_timeStamp.c_str());

    for (std::size_t p = 0; p < m_primaries.size(); ++p)
        SetXyzAttributes(AppendIndented(data, kPrimaryElements[p], 3), m_primaries[p]);

    for (int r = 0; r < kRampCount; ++r)
    {
        const std::string rampName = kRampNames[r];
        pugi::xml_node ramp = AppendIndented(data, ("cdm:" + rampName + "Ramp").c_str(), 3);
        for (int s = 1; s <= kSamplesWritten; ++s)
        {
            // For example, s = 2 gives drive 30: the tag is "Gray30" on the gray ramp but "Red2"
            // on the red one.
            const int drive = kSampleStep * s;
            // The gray ramp's samples are named by drive value, the others by
            // their number.
            const int tagNumber = r == 0 ? drive : s;
            pugi::xml_node sample = AppendIndented(ramp, "cdm:Sample", 4);
            sample.append_attribute("Tag").set_value(
                (rampName + platform::FormatInt(tagNumber)).c_str());

            pugi::xml_node rgb = AppendIndented(sample, "cdm:RGB", 5);
            const std::string driveText = platform::FormatInt(drive);
            // The gray ramp drives all three channels. Each colour ramp drives only its own
            // channel, so a red sample at drive 30 is R=30 G=0 B=0.
            rgb.append_attribute("R").set_value(r == 0 || r == 1 ? driveText.c_str() : "0");
            rgb.append_attribute("G").set_value(r == 0 || r == 2 ? driveText.c_str() : "0");
            rgb.append_attribute("B").set_value(r == 0 || r == 3 ? driveText.c_str() : "0");

            // Each written sample is taken from the ramp at index drive, so only 16 of the ramp's
            // samples reach the file.
            const CdmpXyz& value = m_ramps[static_cast<std::size_t>(r)][drive];
            SetXyzAttributes(AppendIndented(sample, "cdm:CIEXYZ", 5),
                             ToText(value.X, value.Y, value.Z));
            Indent(sample, 4);
        }
        Indent(ramp, 3);
    }
    Indent(data, 2);
    Indent(device, 1);
}

void CdmpWriter::BuildDocument(pugi::xml_document& document) const
{
    m_trace.Write("CreateInstance on an XML DOM success\n");
    // After the declaration comes a newline text node, so the root element starts on a line of its
    // own.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("utf-8");
    document.append_child(pugi::node_pcdata).set_value("\n");
    m_trace.Write("createProcessingInstruction on an XML DOM success\n");

    // Element and attribute names carry their cdm:, wcs: and xs: prefixes literally; these
    // declarations bind the prefixes.
    pugi::xml_node root = document.append_child("cdm:ColorDeviceModel");
    root.append_attribute("xmlns:cdm").set_value(kCdmNamespace);
    root.append_attribute("xmlns:wcs").set_value(kWcsNamespace);
    root.append_attribute("xmlns:xs").set_value(kXsNamespace);
    m_trace.Write("createAttribute on an XML DOM success\n");

    // The children are written in a fixed order: three localized texts, then the measurement
    // conditions, the three colorant fields and the LCD device.
    WriteLocalizedElement(root, "cdm:ProfileName", m_profileName);
    m_trace.Write("ProfileName success\n");
    WriteLocalizedElement(root, "cdm:Description", m_description);
    m_trace.Write("Description success\n");
    WriteLocalizedElement(root, "cdm:Author", m_author);
    m_trace.Write("Author success\n");
    WriteMeasurementConditions(root);
    m_trace.Write("MeasurementConditions success\n");
    WriteTextElement(root, "cdm:SelfLuminous", m_selfLuminous);
    m_trace.Write("SelfLuminous success\n");
    WriteTextElement(root, "cdm:MaxColorant", m_maxColorant);
    m_trace.Write("MaxColorant success\n");
    WriteTextElement(root, "cdm:MinColorant", m_minColorant);
    m_trace.Write("MinColorant success\n");
    WriteLcdDevice(root);
    m_trace.Write("LCDDevice success\n");
    Indent(root, 0);
    document.append_child(pugi::node_pcdata).set_value("\n");
}

std::string CdmpWriter::DocumentText() const
{
    pugi::xml_document document;
    // A fresh document is built on every call, so it always reflects the setters' current values.
    BuildDocument(document);
    StringWriter writer;
    // Raw: the document carries its own indentation as text nodes.
    document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.text;
}

bool CdmpWriter::Write(std::string& name)
{
    // An empty name, or one with a '/', is rejected, so the file can only be created directly in
    // the colour directory.
    if (name.empty() || name.find('/') != std::string::npos)
    {
        m_trace.Write("Failed to save DOM to sample.cdmp\n");
        return false;
    }
    const std::string text = DocumentText();
    m_trace.Write("Dynamically created DOM:\n" + text + "\n");

    // A name of "Pro1" becomes the colour directory followed by "Pro1.cdmp".
    const std::string path = m_colorDirectory + name + ".cdmp";
    platform::FileError error;
    if (!platform::ReplaceFileContents(path, text, &error))
    {
        m_trace.Write("Failed to save DOM to sample.cdmp\n");
        m_trace.Write(error.Text() + "\n");
        return false;
    }
    m_trace.Write("DOM saved to dynamDom.xml\n");
    // On success the caller's name becomes the full path, which InstallCdmpProfile then installs.
    name = path;
    return true;
}

int CdmpWriter::InstallCdmpProfile(std::string& name)
{
    // The profile to take off once the new one is on: the one remembered
    // from the last installation, else the one the display has now.
    std::string previous;
    if (m_currentProfileKnown != 0)
    {
        previous = m_currentProfilePath;
    }
    else if (GetCurrentIcmProfileName(0, previous))
    {
        SetCurrentProfilePath(previous);
    }
    else
    {
        m_trace.Write("GetICMProfile error\n");
    }
    TracePreviousProfile(m_ops, m_deviceId, previous, m_trace);

    // A pause of a second before the new profile is made: the writer runs
    // right after the monitor's settings changed, and the display is given
    // that moment before its profile follows.
    m_clock.SleepMs(1000);

    // If Write fails, the method returns -1 before any installation. Without a document to write,
    // name must already be a file in the colour directory; no ".cdmp" is added.
    if (m_writeDocument != 0)
    {
        m_trace.Write("インストール以前 : " + name + "\n");
        if (!Write(name))
            return -1;
    }
    else
    {
        name = m_colorDirectory + name;
    }
    m_trace.Write("Install file name : " + name + "\n");

    std::string associated;
    if (!ReplaceDisplayProfile(m_ops, m_deviceId, name, previous, m_trace, associated))
        return 0;
    SetCurrentProfilePath(associated);
    return 1;
}

bool CdmpWriter::GetCurrentIcmProfileName(int mode, std::string& name) const
{
    // Mode 0 asks the platform for the display's profile. An empty answer returns false and leaves
    // name untouched.
    if (mode == 0)
    {
        const std::string current = platform::MonitorProfileName(m_deviceId);
        if (current.empty())
            return false;
        name = platform::ResolveProfilePath(current);
        return true;
    }
    // Mode 1 returns the remembered path, even an empty one, and always succeeds; any other mode
    // fails.
    if (mode == 1)
    {
        m_trace.Write("GetICMProfile name = " + m_currentProfilePath + ",\n");
        m_trace.Write("GetICMProfile name = " + m_currentProfilePath + ",\n");
        name = m_currentProfilePath;
        return true;
    }
    return false;
}
