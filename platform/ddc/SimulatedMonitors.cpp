/*
 * Simulates DDC/CI monitors from an INI-style text file, so monitor-control code can run against
 * scripted monitors and not real hardware. Each monitor is a section whose name starts with
 * "Monitor". Its keys hold VCP codes as "current,maximum[,momentary][,readonly]", colour presets,
 * factory defaults, an EDID (raw hex, or fields that BuildEdid turns into a 128-byte block), fault
 * switches (FailNext, NoAnswer, Unplugged, DelayMs) and the Exchanges and Saves counters.
 * SimulatedMonitorFile writes and edits the file for tests, and SimulatedDdcTransport answers
 * enumeration and VCP exchanges from it. Nearly every access goes through WithMonitor: lock, read,
 * parse into a Document, run a callback on one Section, and write the text back only if the
 * callback marked a change.
 */
#include "platform/ddc/SimulatedMonitors.h"

#include "platform/DisplayDevices.h"

#include "platform/FileReplace.h"
#include "platform/IniStore.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <tuple>

// The file is small and every exchange is a whole read-modify-write of it
// under the lock, so a reader in another process never sees a monitor half
// changed (a preset without its gains). The text is read by IniStore's
// rules (ParseIniLines), but kept in memory here rather than changed through
// IniStore, because IniStore takes the same lock for each single write and
// one exchange may change several keys at once.

namespace platform {

namespace {

// ---------------------------------------------------------------- ini text

// Blanks inside values, as around them: CRs between the digits of
// EdidHex are passed over.
std::string_view Trim(std::string_view text)
{
    return TrimBlanks(text, kIniBlanks);
}

// One line of a section: a key=value pair, or a line kept as it is
// (comments, blank lines, anything without '='). raw is the line as it is
// written back: as read, until the value is set.
struct Entry
{
    std::string key; // empty for a kept line
    std::string value;
    // Serialize writes raw, not key and value, so a line that is never Set keeps its exact spacing
    // and any trailing text; Set rebuilds raw from the key and the new value.
    std::string raw;
};

// Both Set and WriteSetup build lines here, so values are always encoded the same way through
// EncodeIniValue.
std::string PairLine(std::string_view key, std::string_view value)
{
    return std::string(key) + '=' + EncodeIniValue(value);
}

// Key lookups ignore case and stop at the first match, so when a key appears twice in one section,
// both reads and writes go through its first copy.
struct Section
{
    std::string name;   // empty for the lines before the first section
    // Empty for the preamble, so Serialize writes no header line for it.
    std::string header; // the "[name]" line as written
    std::vector<Entry> entries;

    const Entry* Find(std::string_view key) const
    {
        // Kept lines have an empty key and are skipped, so a comment or blank line can never
        // match.
        for (const Entry& e : entries)
        {
            if (!e.key.empty() && EqualsNoCase(e.key, key))
                return &e;
        }
        return nullptr;
    }

    std::optional<std::string> Get(std::string_view key) const
    {
        if (const Entry* e = Find(key))
            return e->value;
        return std::nullopt;
    }

    // An existing key is rewritten in place, keeping its original spelling in the new raw line; a
    // key not found is inserted.
    void Set(std::string_view key, std::string value)
    {
        for (Entry& e : entries)
        {
            if (!e.key.empty() && EqualsNoCase(e.key, key))
            {
                e.raw = PairLine(e.key, value);
                e.value = std::move(value);
                return;
            }
        }
        // New keys go after the last key, ahead of trailing blank lines.
        auto at = entries.end();
        // Example: entries [A=1, B=2, "", ""] leave at just after B=2, so the new key lands before
        // the blank separator and that separator stays at the section's end. A trailing comment
        // line is not blank, so it stops the walk and the key goes after it.
        while (at != entries.begin() && std::prev(at)->key.empty() &&
               Trim(std::prev(at)->raw).empty())
            --at;
        std::string raw = PairLine(key, value);
        entries.insert(at, Entry{std::string(key), std::move(value), std::move(raw)});
    }
};

struct Document
{
    std::vector<Section> sections; // sections[0] is the preamble

    // Lines before the first header go into the unnamed preamble. Each header opens a new Section,
    // and every later pair or kept line joins the most recent one.
    static Document Parse(std::string_view text)
    {
        Document doc;
        // The preamble is created first so that back() always has a section, even when the text
        // starts with a header or is empty.
        doc.sections.emplace_back();
        for (const IniLine& line : ParseIniLines(text))
        {
            if (line.kind == IniLineKind::Section)
            {
                Section s;
                s.name = std::string(line.name);
                s.header = std::string(line.text);
                doc.sections.push_back(std::move(s));
                continue;
            }
            Entry e;
            if (line.kind == IniLineKind::Pair)
            {
                e.key = std::string(line.name);
                e.value = std::string(line.value);
            }
            e.raw = std::string(line.text);
            doc.sections.back().entries.push_back(std::move(e));
        }
        return doc;
    }

    // Each written line ends with a single '\n', and lines never Set come out as they were read.
    std::string Serialize() const
    {
        std::string out;
        for (const Section& s : sections)
        {
            if (!s.header.empty())
                out += s.header + '\n';
            for (const Entry& e : s.entries)
                out += e.raw + '\n';
        }
        return out;
    }

    // Sections whose names start with "Monitor" in any case count, in file order; index 0 is the
    // preamble and is skipped. The pointers stay valid only until sections is resized.
    std::vector<Section*> Monitors()
    {
        std::vector<Section*> list;
        for (std::size_t i = 1; i < sections.size(); ++i)
        {
            if (StartsWithNoCase(sections[i].name, "Monitor"))
                list.push_back(&sections[i]);
        }
        return list;
    }
};

// A missing or empty Connector key falls back to the section name, so [Monitor2] with no Connector
// is found as "Monitor2".
std::string ConnectorOf(const Section& s)
{
    const auto connector = s.Get("Connector");
    return connector && !connector->empty() ? *connector : s.name;
}

// Matches are exact and case-sensitive; when two sections share a connector, the first in the file
// wins.
Section* FindMonitor(Document& doc, std::string_view connector)
{
    for (Section* s : doc.Monitors())
    {
        if (ConnectorOf(*s) == connector)
            return s;
    }
    return nullptr;
}

// The fallback covers both a missing key and text that TryParseInt rejects.
long long GetInt(const Section& s, std::string_view key, long long fallback)
{
    long long value = 0;
    const auto text = s.Get(key);
    return text && TryParseInt(*text, &value) ? value : fallback;
}

// Any nonzero integer is true; a value that is not a number reads as false.
bool GetFlag(const Section& s, std::string_view key)
{
    return GetInt(s, key, 0) != 0;
}

// ------------------------------------------------------------- hex helpers

// Exactly two hexadecimal digits.
std::optional<std::uint8_t> ParseHexByte(std::string_view text)
{
    // Surrounding blanks are allowed, so " 1a " gives 0x1A, while "1" or "1A2" give nothing.
    text = Trim(text);
    if (text.size() != 2)
        return std::nullopt;
    const int hi = HexDigitValue(text[0]);
    const int lo = HexDigitValue(text[1]);
    if (hi < 0 || lo < 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(hi * 16 + lo);
}

// Only the low 8 bits are used, in upper case: 0x10C gives "0C". Code keys therefore always end in
// exactly two digits, such as VCP_0C.
std::string HexByte(unsigned value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

std::string CodeKey(std::string_view prefix, unsigned code)
{
    return std::string(prefix) + HexByte(code);
}

std::optional<std::uint16_t> ParseWord(std::string_view text)
{
    long long value = 0;
    // The value must fit in 0..0xFFFF, so "70000" and "-1" are rejected.
    if (!TryParseInt(text, &value) || value < 0 || value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Always returns at least one part, each trimmed: "a, b," gives "a", "b", "", and empty text gives
// one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true)
    {
        const std::size_t at = text.find(separator);
        parts.push_back(Trim(text.substr(0, at)));
        if (at == std::string_view::npos)
            break;
        text = text.substr(at + 1);
    }
    return parts;
}

// ----------------------------------------------------------- VCP entries

std::string FormatVcp(const SimulatedVcpCode& v)
{
    // Current 80 with maximum 100 gives "80,100", and flags follow as words, so ReadVcpEntry reads
    // back what is written here.
    std::string text = FormatInt(v.current) + ',' + FormatInt(v.maximum);
    if (v.momentary)
        text += ",momentary";
    if (v.readOnly)
        text += ",readonly";
    return text;
}

// Gives nothing when the key is missing, has fewer than two fields, or either number lies outside
// 0..65535. Unknown flag words are ignored, and code is taken from the argument, not from the
// text.
std::optional<SimulatedVcpCode> ReadVcpEntry(const Section& s, std::uint8_t code)
{
    const auto text = s.Get(CodeKey("VCP_", code));
    if (!text)
        return std::nullopt;
    const auto parts = Split(*text, ',');
    if (parts.size() < 2)
        return std::nullopt;
    const auto current = ParseWord(parts[0]);
    const auto maximum = ParseWord(parts[1]);
    if (!current || !maximum)
        return std::nullopt;
    SimulatedVcpCode v;
    v.code = code;
    v.current = *current;
    v.maximum = *maximum;
    for (std::size_t i = 2; i < parts.size(); ++i)
    {
        if (EqualsNoCase(parts[i], "momentary"))
            v.momentary = true;
        else if (EqualsNoCase(parts[i], "readonly"))
            v.readOnly = true;
    }
    return v;
}

// Stores a value into a listed, storable code; values beyond the maximum are
// cut to it as a monitor's own controls stop at their end.
void StoreIfListed(Section& s, std::uint8_t code, std::uint16_t value)
{
    // Codes with no VCP_ entry, and momentary codes, are left untouched without any error, so a
    // preset or default may name codes the monitor lacks.
    auto v = ReadVcpEntry(s, code);
    if (!v || v->momentary)
        return;
    // Example: value 150 with maximum 100 stores 100.
    v->current = std::min(value, v->maximum);
    s.Set(CodeKey("VCP_", code), FormatVcp(*v));
}

// The codes MCCS 08h (restore colour defaults) puts back.
constexpr std::array<std::uint8_t, 10> kColourCodes = {0x0B, 0x0C, 0x14, 0x16, 0x18,
                                                       0x1A, 0x6C, 0x6E, 0x70, 0x72};

void RestoreDefaults(Section& s, std::uint8_t command)
{
    // Walks a copy of the entries, because storing a value rewrites entries of the same vector.
    for (const Entry& e : std::vector<Entry>(s.entries))
    {
        if (e.key.empty() || !StartsWithNoCase(e.key, "Default_"))
            continue;
        // substr(8) drops "Default_" and leaves the two hex digits, so Default_0C restores code
        // 0Ch.
        const auto code = ParseHexByte(std::string_view(e.key).substr(8));
        const auto value = ParseWord(e.value);
        if (!code || !value)
            continue;
        // A factory restore takes every default; a luminance/contrast restore takes only those two
        // codes; a colour restore takes only kColourCodes. Any other command restores nothing.
        bool restore = command == vcp::kRestoreFactoryDefaults;
        if (command == vcp::kRestoreLuminanceContrast)
            restore = *code == vcp::kLuminance || *code == vcp::kContrast;
        if (command == vcp::kRestoreColorDefaults)
            restore =
                std::find(kColourCodes.begin(), kColourCodes.end(), *code) != kColourCodes.end();
        if (restore)
            StoreIfListed(s, *code, *value);
    }
}

void LoadPreset(Section& s, std::uint16_t preset)
{
    // Preset keys carry only two hex digits, and CodeKey keeps just the low byte, so without this
    // check 0x105 would load Preset_05.
    if (preset > 0xFF)
        return;
    const auto text = s.Get(CodeKey("Preset_", preset));
    // An empty preset, such as a user preset written with no settings, leaves the current values
    // as they are.
    if (!text || Trim(*text).empty())
        return;
    // The text is "code:value" pairs such as "16:100,18:96". Pairs without a colon or with bad
    // numbers are skipped, and the preset selector itself is skipped so the stored selection stays
    // the one that was asked for.
    for (const std::string_view pair : Split(*text, ','))
    {
        const std::size_t colon = pair.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto code = ParseHexByte(pair.substr(0, colon));
        const auto value = ParseWord(Trim(pair.substr(colon + 1)));
        if (code && value && *code != vcp::kSelectColorPreset)
            StoreIfListed(s, *code, *value);
    }
}

// A write to the monitor, from the host or from the front panel. False (with
// a reason) when the monitor refuses it.
bool ApplyWrite(Section& s, std::uint8_t code, std::uint16_t value, bool frontPanel,
                std::string* error)
{
    // Checks run in order: unlisted, then read-only, then momentary. Each refusal leaves the
    // section unchanged.
    auto v = ReadVcpEntry(s, code);
    if (!v)
    {
        *error = "VCP code " + HexByte(code) + "h not supported";
        return false;
    }
    if (v->readOnly)
    {
        *error = "VCP code " + HexByte(code) + "h is read-only";
        return false;
    }
    if (v->momentary)
    {
        // Momentary codes never store a value. A nonzero write to one of the three restore codes
        // runs RestoreDefaults; zero, or any other momentary code, is accepted with no effect.
        if (value != 0 &&
            (code == vcp::kRestoreFactoryDefaults || code == vcp::kRestoreLuminanceContrast ||
             code == vcp::kRestoreColorDefaults))
            RestoreDefaults(s, code);
    }
    else
    {
        // Example: writing 0x20 to the preset selector with maximum 0x0D stores 0x0D and then
        // loads Preset_0D, using the clamped value.
        v->current = std::min(value, v->maximum);
        s.Set(CodeKey("VCP_", code), FormatVcp(*v));
        if (code == vcp::kSelectColorPreset)
            LoadPreset(s, v->current);
    }
    // A front-panel change sets the new-control-value code to 2 (new values present, in MCCS
    // terms) when that code is listed. A panel write to that code itself is left as written, so a
    // host can clear it with 1.
    if (frontPanel && code != vcp::kNewControlValue)
        StoreIfListed(s, vcp::kNewControlValue, 2);
    return true;
}

// --------------------------------------------------------------------- EDID

std::optional<std::pair<double, double>> ParseXy(const Section& s, std::string_view key)
{
    const auto text = s.Get(key);
    if (!text)
        return std::nullopt;
    const auto parts = Split(*text, ',');
    double x = 0;
    double y = 0;
    // Exactly two numbers are required, as in "0.640,0.330"; anything else leaves the field's
    // default.
    if (parts.size() != 2 || !TryParseDouble(parts[0], &x) || !TryParseDouble(parts[1], &y))
        return std::nullopt;
    return std::pair{x, y};
}

EdidFields FieldsOf(const Section& s)
{
    // Fields that are absent or malformed keep EdidFields' own defaults.
    EdidFields f;
    if (const auto maker = s.Get("Maker"))
        f.maker = *maker;
    if (const auto product = s.Get("Product"))
    {
        // Four hexadecimal digits, as product codes are written.
        const std::string_view text = Trim(*product);
        unsigned value = 0;
        // One to four digits are accepted, so "A1B" gives 0x0A1B. Any non-hex digit clears ok, and
        // std::max only keeps the arithmetic defined until then.
        bool ok = !text.empty() && text.size() <= 4;
        for (const char c : text)
        {
            const int d = HexDigitValue(c);
            ok = ok && d >= 0;
            value = value * 16 + static_cast<unsigned>(std::max(d, 0));
        }
        if (ok)
            f.product = static_cast<std::uint16_t>(value);
    }
    long long serial = 0;
    // Only values that fit in 32 bits are taken, so -1 or 2^32 leave the default.
    if (const auto text = s.Get("SerialNumber");
        text && TryParseInt(*text, &serial) && serial >= 0 && serial <= 0xFFFFFFFFLL)
        f.serialNumber = static_cast<std::uint32_t>(serial);
    if (const auto name = s.Get("Name"))
        f.name = *name;
    if (const auto serialText = s.Get("Serial"))
        f.serial = *serialText;
    if (const auto xy = ParseXy(s, "Red"))
        std::tie(f.redX, f.redY) = *xy;
    if (const auto xy = ParseXy(s, "Green"))
        std::tie(f.greenX, f.greenY) = *xy;
    if (const auto xy = ParseXy(s, "Blue"))
        std::tie(f.blueX, f.blueY) = *xy;
    if (const auto xy = ParseXy(s, "White"))
        std::tie(f.whiteX, f.whiteY) = *xy;
    return f;
}

// The monitor's EDID: EdidHex when given (nothing when it is not
// hexadecimal), else built from the fields.
std::optional<std::vector<std::uint8_t>> EdidOf(const Section& s)
{
    const auto hex = s.Get("EdidHex");
    if (!hex)
        return BuildEdid(FieldsOf(s));
    std::vector<std::uint8_t> bytes;
    int high = -1;
    // Blanks are skipped anywhere, so the hex may be spaced or split: "00 F F" gives {0x00, 0xFF}.
    // An empty EdidHex gives an empty vector, not nothing.
    for (const char c : *hex)
    {
        if (IsBlank(c, kIniBlanks))
            continue;
        const int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        if (high < 0)
        {
            high = d;
        }
        else
        {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    // An odd count of digits leaves half a byte, which is refused like a non-hex character.
    if (high >= 0)
        return std::nullopt;
    return bytes;
}

// The fixed eight bytes that every EDID base block starts with.
constexpr std::array<std::uint8_t, 8> kEdidHeader = {0x00, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0x00};


// ----------------------------------------------------------- file access

// Runs fn on the monitor's section under the file's lock and writes the file
// back when fn reports a change. False when the file cannot be read or
// written, or the monitor is not in it (fn then does not run).
bool WithMonitor(const std::string& path, const std::string& connector, std::string* error,
                 const std::function<bool(Section&, bool* changed)>& fn)
{
    // The lock is held for the whole read, change and write, and is released when this returns.
    FileLock lock(path);
    if (!lock.IsLocked())
    {
        *error = "cannot lock " + path;
        return false;
    }
    std::string text;
    if (!ReadFileContents(path, &text))
    {
        *error = "cannot read " + path;
        return false;
    }
    Document doc = Document::Parse(text);
    Section* s = FindMonitor(doc, connector);
    if (s == nullptr)
    {
        *error = "no monitor " + connector;
        return false;
    }
    bool changed = false;
    // When fn reports a change, the text is written even if fn returned false; Exchange relies on
    // this so that counters and a used-up FailNext persist after a failed exchange.
    const bool ok = fn(*s, &changed);
    FileError written;
    // A failed write overrides fn's result. When fn itself fails, only fn sets *error.
    if (changed && !ReplaceFileContents(path, doc.Serialize(), &written))
    {
        *error = written.Text();
        return false;
    }
    return ok;
}

// Another monitor on the record's port: the record carries an EDID (one
// listed by EnumerateMonitors) and the port's is not that one.
bool IsReplaced(const Section& s, const PhysicalMonitor& monitor)
{
    // A monitor listed without an EDID is never treated as replaced. A record whose EDID cannot be
    // decoded compares as empty, so it counts as replaced once the port has reported an EDID.
    return !monitor.edid.empty() &&
           EdidOf(s).value_or(std::vector<std::uint8_t>()) != monitor.edid;
}

std::string FormatXy(double x, double y)
{
    // Four decimals each, for example "0.6400,0.3300", which ParseXy reads back.
    return FormatDouble(x, 4) + ',' + FormatDouble(y, 4);
}

// Appends one monitor section. Raw EdidHex, when given, replaces all the EDID field keys, and the
// counters always start at 0.
void WriteSetup(std::string& out, const SimulatedMonitorSetup& setup)
{
    auto line = [&out](std::string_view key, const std::string& value) {
        out += PairLine(key, value) + '\n';
    };
    out += '[' + setup.section + "]\n";
    line("Connector", setup.connector);
    line("Primary", setup.primary ? "1" : "0");
    if (!setup.description.empty())
        line("Description", setup.description);
    if (!setup.rawEdidHex.empty())
    {
        line("EdidHex", setup.rawEdidHex);
    }
    else
    {
        const EdidFields& f = setup.edid;
        line("Maker", f.maker);
        // High byte first as four digits: 0x1234 gives "1234", the form FieldsOf parses.
        line("Product", HexByte(f.product >> 8) + HexByte(f.product & 0xFF));
        line("SerialNumber", FormatInt(f.serialNumber));
        line("Name", f.name);
        line("Serial", f.serial);
        line("Red", FormatXy(f.redX, f.redY));
        line("Green", FormatXy(f.greenX, f.greenY));
        line("Blue", FormatXy(f.blueX, f.blueY));
        line("White", FormatXy(f.whiteX, f.whiteY));
    }
    line("Capabilities",
         setup.capabilities.empty() ? MakeCapabilitiesString(setup) : setup.capabilities);
    for (const SimulatedVcpCode& v : setup.vcp)
        line(CodeKey("VCP_", v.code), FormatVcp(v));
    for (const SimulatedPreset& p : setup.presets)
    {
        std::string settings;
        for (const auto& [code, value] : p.settings)
        {
            if (!settings.empty())
                settings += ',';
            settings += HexByte(code) + ':' + FormatInt(value);
        }
        // Only the preset's low byte names the key, matching LoadPreset's two-digit lookup.
        line(CodeKey("Preset_", p.value & 0xFF), settings);
    }
    // Defaults follow the presets, with one key for each code that has a factory default.
    for (const SimulatedVcpCode& v : setup.vcp)
    {
        if (v.factoryDefault)
            line(CodeKey("Default_", v.code), FormatInt(*v.factoryDefault));
    }
    line("FailNext", FormatInt(setup.failNext));
    line("NoAnswer", setup.noAnswer ? "1" : "0");
    line("Unplugged", setup.unplugged ? "1" : "0");
    line("DelayMs", FormatInt(setup.delayMs));
    line("Exchanges", "0");
    line("Saves", "0");
    // The blank line ends the section, and Set's trailing-blank rule keeps later keys in front of
    // it.
    out += '\n';
}

void PutByte(std::vector<std::uint8_t>& edid, std::size_t at, unsigned value)
{
    // Keeps only the low 8 bits, so callers pass wider values and pick bytes by shifting.
    edid[at] = static_cast<std::uint8_t>(value & 0xFF);
}

// round(v x 1024) in 0..1023; not-a-number gives 0.
unsigned Chromaticity10(double v)
{
    // The negated test also catches not-a-number and negatives. For example, 0.64 gives
    // round(655.36) = 655.
    if (!(v > 0))
        return 0;
    const double scaled = std::round(v * 1024.0);
    // Values from about 0.999 up are capped to fit in 10 bits.
    return scaled >= 1023.0 ? 1023u : static_cast<unsigned>(scaled);
}

// Text goes in at offset 5 for up to 13 characters; bytes 0–2 and 4 keep the zeros of the block's
// initial fill. "ABC" becomes 'A','B','C', 0x0A, then nine spaces. Text of 13 or more characters
// is cut to 13 with no 0x0A.
void PutDescriptorText(std::vector<std::uint8_t>& edid, std::size_t at, std::uint8_t tag,
                       std::string_view text)
{
    edid[at + 3] = tag;
    std::size_t i = 0;
    for (; i < 13 && i < text.size(); ++i)
        edid[at + 5 + i] = static_cast<std::uint8_t>(text[i]);
    if (i < 13)
        edid[at + 5 + i++] = 0x0A;
    for (; i < 13; ++i)
        edid[at + 5 + i] = 0x20;
}

} // namespace

// ----------------------------------------------------------------- public

std::vector<std::uint8_t> BuildEdid(const EdidFields& f)
{
    // Starts from 128 zero bytes, so anything not set below, including descriptor padding, stays
    // zero.
    std::vector<std::uint8_t> edid(128, 0);
    std::copy(kEdidHeader.begin(), kEdidHeader.end(), edid.begin());

    // Maker: three 5-bit letter codes (A = 1), big-endian.
    unsigned maker = 0;
    // A maker counts only when it is exactly three upper-case letters; otherwise the code stays 0.
    // "ABC" gives 1<<10 | 2<<5 | 3 = 0x0443, stored as 0x04 then 0x43.
    if (f.maker.size() == 3 &&
        std::all_of(f.maker.begin(), f.maker.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    {
        for (const char c : f.maker)
            maker = maker << 5 | static_cast<unsigned>(c - 'A' + 1);
    }
    PutByte(edid, 8, maker >> 8);
    PutByte(edid, 9, maker);
    // The product code and the serial number are stored low byte first.
    PutByte(edid, 10, f.product);
    PutByte(edid, 11, f.product >> 8);
    for (int i = 0; i < 4; ++i)
        PutByte(edid, 12 + static_cast<std::size_t>(i), f.serialNumber >> (8 * i));
    edid[16] = 1; // week of manufacture
    edid[17] = 2020 - 1990;
    edid[18] = 1; // EDID 1.3
    edid[19] = 3;
    edid[20] = 0x80; // digital input
    PutByte(edid, 21, static_cast<unsigned>(f.widthCm)); // image size, cm
    PutByte(edid, 22, static_cast<unsigned>(f.heightCm));
    edid[23] = 120;  // gamma 2.2 stored as (2.2 - 1) x 100
    edid[24] = 0x0A; // RGB colour, preferred timing in the first descriptor

    // Chromaticities: 10 bits each, the two low bits packed in bytes 25-26.
    const std::array<unsigned, 8> c = {Chromaticity10(f.redX),   Chromaticity10(f.redY),
                                       Chromaticity10(f.greenX), Chromaticity10(f.greenY),
                                       Chromaticity10(f.blueX),  Chromaticity10(f.blueY),
                                       Chromaticity10(f.whiteX), Chromaticity10(f.whiteY)};
    // Using red x 655 as an example: its low two bits (3) go into byte 25, bits 7–6, and its high
    // eight bits (655>>2 = 163) go into byte 27.
    PutByte(edid, 25, (c[0] & 3) << 6 | (c[1] & 3) << 4 | (c[2] & 3) << 2 | (c[3] & 3));
    PutByte(edid, 26, (c[4] & 3) << 6 | (c[5] & 3) << 4 | (c[6] & 3) << 2 | (c[7] & 3));
    for (std::size_t i = 0; i < c.size(); ++i)
        PutByte(edid, 27 + i, c[i] >> 2);

    for (std::size_t at = 38; at < 54; ++at)
        edid[at] = 1; // no standard timings

    // Preferred timing: 1920x1080 at 60 Hz (148.5 MHz), 598 x 336 mm, with
    // the fields' pixels and millimetres (12 bits each) in their place.
    constexpr std::array<std::uint8_t, 18> kTiming = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38,
                                                      0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00,
                                                      0x56, 0x50, 0x21, 0x00, 0x00, 0x1E};
    // The fixed timing is copied first, and then only the size fields are overwritten.
    std::copy(kTiming.begin(), kTiming.end(), edid.begin() + 54);
    const auto twelve = [](int v) { return static_cast<unsigned>(std::clamp(v, 0, 4095)); };
    PutByte(edid, 56, twelve(f.widthPx));
    // Only the high nibble of byte 58 is replaced, keeping the template's blanking bits. A width
    // of 2560 (0xA00) gives byte 56 = 0x00 and 0xA in that nibble.
    PutByte(edid, 58, (twelve(f.widthPx) >> 8) << 4 | (edid[58] & 0x0F));
    PutByte(edid, 59, twelve(f.heightPx));
    PutByte(edid, 61, (twelve(f.heightPx) >> 8) << 4 | (edid[61] & 0x0F));
    PutByte(edid, 66, twelve(f.widthMm));
    PutByte(edid, 67, twelve(f.heightMm));
    // Byte 68 carries the top four bits of the width in its high nibble and of the height in its
    // low nibble.
    PutByte(edid, 68, (twelve(f.widthMm) >> 8) << 4 | twelve(f.heightMm) >> 8);
    PutDescriptorText(edid, 72, 0xFC, f.name);
    PutDescriptorText(edid, 90, 0xFF, f.serial);
    // Range limits: 56-76 Hz, 30-83 kHz, 170 MHz.
    constexpr std::array<std::uint8_t, 18> kRange = {0x00, 0x00, 0x00, 0xFD, 0x00, 0x38,
                                                     0x4C, 0x1E, 0x53, 0x11, 0x00, 0x0A,
                                                     0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::copy(kRange.begin(), kRange.end(), edid.begin() + 108);

    edid[126] = 0; // no extension blocks
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i)
        sum += edid[i];
    // Makes all 128 bytes sum to 0 mod 256: a partial sum of 0x37 gives 0xC9, and a sum of 0 gives
    // 0 thanks to the outer modulo.
    edid[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return edid;
}

SimulatedMonitorSetup DefaultSimulatedMonitor()
{
    SimulatedMonitorSetup setup;
    // The returned reference points into setup.vcp and is valid only until the next push_back, so
    // each caller sets its flag at once.
    auto code = [&setup](std::uint8_t c, std::uint16_t current, std::uint16_t maximum,
                        std::optional<std::uint16_t> factory = std::nullopt) -> SimulatedVcpCode& {
        SimulatedVcpCode v;
        v.code = c;
        v.current = current;
        v.maximum = maximum;
        v.factoryDefault = factory;
        setup.vcp.push_back(v);
        return setup.vcp.back();
    };
    code(vcp::kNewControlValue, 1, 2);
    code(vcp::kRestoreFactoryDefaults, 0, 1).momentary = true;
    code(vcp::kRestoreLuminanceContrast, 0, 1).momentary = true;
    code(vcp::kRestoreColorDefaults, 0, 1).momentary = true;
    code(0x0B, 50, 50).readOnly = true; // colour temperature increment: 50 K
    code(0x0C, 70, 140, 70);            // colour temperature request: 3000 K + 70 x 50 K
    code(vcp::kLuminance, 80, 100, 80);
    code(vcp::kContrast, 50, 100, 50);
    code(vcp::kSelectColorPreset, 5, 0x0D, 5);
    code(vcp::kVideoGainRed, 100, 100, 100);
    code(vcp::kVideoGainGreen, 95, 100, 95);
    code(vcp::kVideoGainBlue, 90, 100, 90);
    code(vcp::kGamma, 0x78, 0xFF, 0x78);
    code(vcp::kDisplayTechnologyType, 3, 8).readOnly = true; // LCD (active matrix)
    code(vcp::kVersion, 0x0202, 0xFFFF).readOnly = true;     // MCCS 2.2
    code(0xF9, 0, 5);

    // Each preset sets the three video gains and the colour temperature request (0Ch).
    auto preset = [&setup](std::uint16_t value, std::uint16_t r, std::uint16_t g, std::uint16_t b,
                          std::uint16_t temperature) {
        setup.presets.push_back({value,
                                {{vcp::kVideoGainRed, r},
                                 {vcp::kVideoGainGreen, g},
                                 {vcp::kVideoGainBlue, b},
                                 {0x0C, temperature}}});
    };
    preset(0x01, 100, 96, 92, 70);      // sRGB
    preset(0x04, 100, 86, 70, 40);      // 5000 K
    preset(0x05, 100, 95, 90, 70);      // 6500 K
    preset(0x06, 92, 96, 100, 90);      // 7500 K
    preset(0x08, 80, 90, 100, 126);     // 9300 K
    setup.presets.push_back({0x0B, {}}); // user 1: keeps its gains
    return setup;
}

std::string MakeCapabilitiesString(const SimulatedMonitorSetup& setup)
{
    std::string model;
    // Parentheses are dropped from the name so they cannot unbalance the capabilities string.
    for (const char c : setup.edid.name)
    {
        if (c != '(' && c != ')')
            model += c;
    }
    std::string codes;
    for (const SimulatedVcpCode& v : setup.vcp)
    {
        if (!codes.empty())
            codes += ' ';
        codes += HexByte(v.code);
        // The preset selector is followed by its preset values, as in "(01 04 05 06 08 0B)" for
        // the default monitor, listed in setup order.
        if (v.code == vcp::kSelectColorPreset && !setup.presets.empty())
        {
            codes += '(';
            for (std::size_t i = 0; i < setup.presets.size(); ++i)
            {
                if (i != 0)
                    codes += ' ';
                codes += HexByte(setup.presets[i].value & 0xFF);
            }
            codes += ')';
        }
    }
    return "(prot(monitor)type(lcd)model(" + model + ")cmds(01 02 03 07 0C E3 F3)vcp(" + codes +
           ")mccs_ver(2.2))";
}

bool SimulatedMonitorFile::Write(const std::vector<SimulatedMonitorSetup>& monitors) const
{
    // The whole text is built before the lock is taken, so the lock is held only for the replace.
    std::string text =
        "; Simulated DDC/CI monitors: format in platform/ddc/SimulatedMonitors.h\n\n";
    // An empty list writes the default monitor, so the file always holds at least one monitor.
    if (monitors.empty())
        WriteSetup(text, DefaultSimulatedMonitor());
    for (const SimulatedMonitorSetup& setup : monitors)
        WriteSetup(text, setup);
    FileLock lock(m_path);
    return lock.IsLocked() && ReplaceFileContents(m_path, text);
}

bool SimulatedMonitorFile::FrontPanelChange(const std::string& connector, std::uint8_t code,
                                            std::uint16_t value) const
{
    std::string error;
    // A change is marked only when ApplyWrite accepts the write, so a refused write leaves the
    // file as it was. It does not count as an exchange, and the error text is dropped.
    return WithMonitor(m_path, connector, &error, [&](Section& s, bool* changed) {
        *changed = ApplyWrite(s, code, value, true, &error);
        return *changed;
    });
}

std::optional<VcpValue> SimulatedMonitorFile::ReadVcp(const std::string& connector,
                                                      std::uint8_t code) const
{
    std::string error;
    std::optional<VcpValue> result;
    // Reads the file's state directly: no exchange is counted, and Unplugged and the fault
    // switches are ignored. Gives nothing when the file, monitor or code is missing.
    WithMonitor(m_path, connector, &error, [&](Section& s, bool*) {
        if (const auto v = ReadVcpEntry(s, code))
            result = VcpValue{v->current, v->maximum,
                              v->momentary ? VcpCodeType::Momentary : VcpCodeType::SetParameter};
        return true;
    });
    return result;
}

std::optional<SimulatedMonitorCounters>
SimulatedMonitorFile::Counters(const std::string& connector) const
{
    std::string error;
    std::optional<SimulatedMonitorCounters> result;
    WithMonitor(m_path, connector, &error, [&](Section& s, bool*) {
        // Clamped to 0..2^30 so a hand-edited huge or negative count still fits in an int.
        result = SimulatedMonitorCounters{
            static_cast<int>(std::clamp(GetInt(s, "Exchanges", 0), 0LL, 1LL << 30)),
            static_cast<int>(std::clamp(GetInt(s, "Saves", 0), 0LL, 1LL << 30))};
        return true;
    });
    return result;
}

bool SimulatedMonitorFile::SetKey(const std::string& connector, const std::string& key,
                                  const std::string& value) const
{
    std::string error;
    // Always marks a change, so the file is rewritten even when the value is unchanged. The key is
    // set as given, and a new one is inserted if absent.
    return WithMonitor(m_path, connector, &error, [&](Section& s, bool* changed) {
        s.Set(key, value);
        *changed = true;
        return true;
    });
}

std::optional<std::string> SimulatedMonitorFile::Key(const std::string& connector,
                                                     const std::string& key) const
{
    std::string error;
    std::optional<std::string> result;
    WithMonitor(m_path, connector, &error, [&](Section& s, bool*) {
        result = s.Get(key);
        return true;
    });
    return result;
}

std::vector<std::string> SimulatedMonitorFile::Connectors() const
{
    std::vector<std::string> connectors;
    std::string text;
    {
        FileLock lock(m_path);
        if (!lock.IsLocked() || !ReadFileContents(m_path, &text))
            return connectors;
    }
    Document doc = Document::Parse(text);
    for (const Section* s : doc.Monitors())
        connectors.push_back(ConnectorOf(*s));
    return connectors;
}

bool SimulatedMonitorFile::SetFailNext(const std::string& connector, int count) const
{
    // FailNext counts the coming exchanges that fail; each one that reaches the cable uses one up.
    return SetKey(connector, "FailNext", FormatInt(count));
}

bool SimulatedMonitorFile::SetNoAnswer(const std::string& connector, bool on) const
{
    return SetKey(connector, "NoAnswer", on ? "1" : "0");
}

bool SimulatedMonitorFile::SetUnplugged(const std::string& connector, bool on) const
{
    return SetKey(connector, "Unplugged", on ? "1" : "0");
}

bool SimulatedMonitorFile::SetDelayMs(const std::string& connector, int ms) const
{
    return SetKey(connector, "DelayMs", FormatInt(ms));
}

// ------------------------------------------------------------- transport

SimulatedDdcTransport::SimulatedDdcTransport(std::string path, Clock& clock)
    : m_path(std::move(path)), m_clock(clock)
{}

std::vector<PhysicalMonitor> SimulatedDdcTransport::EnumerateMonitors()
{
    std::vector<PhysicalMonitor> list;
    std::string text;
    {
        FileLock lock(m_path);
        if (!ReadFileContents(m_path, &text))
        {
            m_lastError = "cannot read " + m_path;
            return list;
        }
    }
    Document doc = Document::Parse(text);
    const std::vector<Section*> sections = doc.Monitors();
    // index is the position among all monitor sections, unplugged ones included, so indices may
    // have gaps.
    for (std::size_t i = 0; i < sections.size(); ++i)
    {
        const Section& s = *sections[i];
        if (GetFlag(s, "Unplugged"))
            continue;
        PhysicalMonitor m;
        m.connector = ConnectorOf(s);
        // When the Primary key is present, its flag decides. When it is absent, only the first
        // monitor section is primary, so if that one is unplugged and no section sets Primary, no
        // monitor is primary.
        m.primary = s.Get("Primary") ? GetFlag(s, "Primary") : i == 0;
        m.index = i;
        const std::vector<std::uint8_t> edid = EdidOf(s).value_or(std::vector<std::uint8_t>());
        m.deviceId = MonitorDeviceId(edid, m.connector);
        m.edid = edid;
        // A Description key wins; otherwise the EDID's name descriptor is used. If either is
        // empty, the text falls back to the connector.
        m.description = s.Get("Description").value_or(EdidDescriptorText(edid, 0xFC));
        if (m.description.empty())
            m.description = "Monitor on " + m.connector;
        list.push_back(std::move(m));
    }
    // Primary monitors move to the front, and otherwise file order is kept.
    std::stable_partition(list.begin(), list.end(),
                          [](const PhysicalMonitor& m) { return m.primary; });
    m_lastError.clear();
    return list;
}

template <typename Act>
bool SimulatedDdcTransport::Exchange(SimulatedExchange::Kind kind, const PhysicalMonitor& monitor,
                                     std::uint8_t code, std::uint16_t value, Act&& act)
{
    // Times the record when the exchange starts, with the value asked for; GetVcp replaces that
    // value with the one read.
    SimulatedExchange record{kind, monitor.connector, code, value, false, m_clock.NowMs()};
    long long delay = 0;
    std::string error;
    SimulatedFailure failure = SimulatedFailure::NoMonitor;
    const bool ok = WithMonitor(m_path, monitor.connector, &error, [&](Section& s, bool* changed) {
        // Unplugged or replaced monitors fail before anything is counted, so the file is not
        // written and failure stays NoMonitor. NoMonitor is also kept when the file or section
        // cannot be found.
        if (GetFlag(s, "Unplugged"))
        {
            error = "monitor " + monitor.connector + " unplugged";
            return false;
        }
        if (IsReplaced(s, monitor))
        {
            error = "monitor " + monitor.connector + " replaced by another";
            return false;
        }
        failure = SimulatedFailure::Refused;
        // From here on the request went out on the cable.
        *changed = true;
        delay = GetInt(s, "DelayMs", 0);
        s.Set("Exchanges", FormatInt(GetInt(s, "Exchanges", 0) + 1));
        // FailNext is checked before NoAnswer, so an injected failure is used up even while
        // NoAnswer is on.
        if (const long long failNext = GetInt(s, "FailNext", 0); failNext > 0)
        {
            s.Set("FailNext", FormatInt(failNext - 1));
            error = "injected failure";
            failure = SimulatedFailure::Injected;
            return false;
        }
        if (GetFlag(s, "NoAnswer"))
        {
            error = "no answer";
            failure = SimulatedFailure::NoAnswer;
            return false;
        }
        return act(s, &record.value, &error);
    });
    // The delay runs after WithMonitor has released the lock, so other processes are not held up
    // meanwhile.
    if (delay > 0)
        m_clock.SleepMs(delay);
    record.answered = ok;
    // Every exchange is logged, answered or not, as are failures that happen before the cable is
    // reached.
    m_log.push_back(record);
    m_lastError = ok ? std::string() : error;
    m_lastFailure = ok ? SimulatedFailure::None : failure;
    return ok;
}

bool SimulatedDdcTransport::GetVcp(const PhysicalMonitor& monitor, std::uint8_t code,
                                   VcpValue* value)
{
    // Logs the current value that was read; value may be null when only success is wanted.
    return Exchange(SimulatedExchange::Kind::GetVcp, monitor, code, 0,
                    [&](Section& s, std::uint16_t* logged, std::string* error) {
                        const auto v = ReadVcpEntry(s, code);
                        if (!v)
                        {
                            *error = "VCP code " + HexByte(code) + "h not supported";
                            return false;
                        }
                        *logged = v->current;
                        if (value != nullptr)
                            *value = VcpValue{v->current, v->maximum,
                                              v->momentary ? VcpCodeType::Momentary
                                                           : VcpCodeType::SetParameter};
                        return true;
                    });
}

bool SimulatedDdcTransport::SetVcp(const PhysicalMonitor& monitor, std::uint8_t code,
                                   std::uint16_t value)
{
    return Exchange(SimulatedExchange::Kind::SetVcp, monitor, code, value,
                    [&](Section& s, std::uint16_t*, std::string* error) {
                        // Not marked as a front-panel change, so the new-control-value code is
                        // left alone.
                        return ApplyWrite(s, code, value, false, error);
                    });
}

bool SimulatedDdcTransport::GetCapabilities(const PhysicalMonitor& monitor, std::string* caps)
{
    return Exchange(SimulatedExchange::Kind::GetCapabilities, monitor, 0, 0,
                    [&](Section& s, std::uint16_t*, std::string* error) {
                        // The stored text is returned as it is, and an empty string still counts
                        // as success.
                        const auto text = s.Get("Capabilities");
                        if (!text)
                        {
                            *error = "no capabilities string";
                            return false;
                        }
                        if (caps != nullptr)
                            *caps = *text;
                        return true;
                    });
}

bool SimulatedDdcTransport::SaveCurrentSettings(const PhysicalMonitor& monitor)
{
    return Exchange(SimulatedExchange::Kind::SaveCurrentSettings, monitor, 0, 0,
                    [&](Section& s, std::uint16_t*, std::string*) {
                        // Only the Saves counter changes, and the VCP values stay as they are.
                        s.Set("Saves", FormatInt(GetInt(s, "Saves", 0) + 1));
                        return true;
                    });
}

bool SimulatedDdcTransport::GetTechnologyType(const PhysicalMonitor& monitor, std::uint16_t* type)
{
    return Exchange(SimulatedExchange::Kind::GetTechnologyType, monitor,
                    vcp::kDisplayTechnologyType, 0,
                    [&](Section& s, std::uint16_t* logged, std::string* error) {
                        const auto v = ReadVcpEntry(s, vcp::kDisplayTechnologyType);
                        if (!v)
                        {
                            *error = "no display technology type (B6h)";
                            return false;
                        }
                        *logged = v->current;
                        if (type != nullptr)
                            *type = v->current;
                        return true;
                    });
}

// Bypasses Exchange: nothing is counted or logged, FailNext, NoAnswer and DelayMs do not apply,
// and m_lastFailure is left as it was.
bool SimulatedDdcTransport::GetEdid(const PhysicalMonitor& monitor, std::vector<std::uint8_t>* edid)
{
    std::string error;
    const bool ok = WithMonitor(m_path, monitor.connector, &error, [&](Section& s, bool*) {
        if (GetFlag(s, "Unplugged"))
        {
            error = "monitor " + monitor.connector + " unplugged";
            return false;
        }
        if (IsReplaced(s, monitor))
        {
            error = "monitor " + monitor.connector + " replaced by another";
            return false;
        }
        auto bytes = EdidOf(s);
        // Undecodable hex and an empty EdidHex both fail here, although EnumerateMonitors lists
        // such a monitor with an empty EDID.
        if (!bytes || bytes->empty())
        {
            error = "EdidHex is empty or not hexadecimal";
            return false;
        }
        if (edid != nullptr)
            *edid = std::move(*bytes);
        return true;
    });
    m_lastError = ok ? std::string() : error;
    return ok;
}

} // namespace platform
