#include "monitor/MonitorModelData.h"

#include "core/IniFile.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Numbers.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace {

constexpr const char* kPrimarySection = "PrimaryColor";
constexpr const char* kSettingsSection = "Settings";
constexpr const char* kTextSection = "Text";
constexpr const char* kPresetSection = "ColorPreset";

std::string ThreeDigits(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", n);
    return text;
}

std::string PresetKey(int n)
{
    return "Preset" + std::to_string(n);
}

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// One section of the model ini, read once: the first copy of each key,
// found by name regardless of case, as CIniFile finds them.
class SectionValues
{
public:
    SectionValues(const std::string& iniPath, std::string_view section)
    {
        for (auto& [key, value] : CIniFile(iniPath).GetSection(section))
            m_values.emplace(LowerAscii(key), std::move(value));
    }

    const std::string* Find(std::string_view key) const
    {
        const auto found = m_values.find(LowerAscii(key));
        return found != m_values.end() ? &found->second : nullptr;
    }

    // As CIniFile::GetInt and GetString read a key.
    int GetInt(std::string_view key, int defaultValue) const
    {
        const std::string* value = Find(key);
        return value == nullptr || value->empty() ? defaultValue : platform::ParseInt(*value);
    }
    std::string GetString(std::string_view key) const
    {
        const std::string* value = Find(key);
        return value != nullptr ? *value : std::string();
    }

    // The highest n of 1..limit whose key keyOf(n) the section has; 0 when
    // it has none. A count in the file may say anything; the keys it counts
    // are what the file really holds, and there are no more of them than
    // lines in the file.
    int HighestKey(int limit, std::string (*keyOf)(int)) const
    {
        int highest = 0;
        for (const auto& entry : m_values)
        {
            const std::string_view key = entry.first;
            // The number is the key's trailing digits; keyOf says whether
            // the whole key is the one of that number.
            std::size_t digits = key.size();
            while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9')
                --digits;
            long long n = 0;
            if (digits == key.size() || key.size() - digits > 9 ||
                !platform::TryParseInt(key.substr(digits), &n) || n < 1 || n > limit ||
                n <= highest || LowerAscii(keyOf(static_cast<int>(n))) != key)
                continue;
            highest = static_cast<int>(n);
        }
        return highest;
    }

private:
    std::unordered_map<std::string, std::string> m_values;
};

} // namespace

std::string ModelDataFolder(int modelCode, const std::string& programFolder)
{
    std::string folder = programFolder.empty() ? platform::ProgramDataFolder() : programFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(modelCode) & 0xFFFF);
    return folder + "Data/" + code;
}

std::string ModelIniPath(int modelCode, const std::string& programFolder)
{
    char name[16];
    std::snprintf(name, sizeof name, "/%04X.ini", static_cast<unsigned>(modelCode) & 0xFFFF);
    return ModelDataFolder(modelCode, programFolder) + name;
}

std::string ModelStepPicturePath(int modelCode, int step, const std::string& programFolder)
{
    return ModelDataFolder(modelCode, programFolder) + "/" + ThreeDigits(step) + ".jpg";
}

// Whether value i of the nine can describe a monitor: a chromaticity lies
// inside the diagram (x and y above 0, x + y at most 1, so that
// z = 1 - x - y is not negative: a red on the diagram's long edge, as Display
// P3's (0.680, 0.320), has z = 0), the gamma within the range of real displays. NaN,
// infinities and numbers such as 1e308 are refused here, as the profile
// and the white gains computed from them would be of no use to anything.
bool IsUsablePrimaryValue(const MonitorPrimaries& values, std::size_t i)
{
    const double v = values[i];
    if (!std::isfinite(v))
        return false;
    if (i == kGamma)
        return v >= kMinModelGamma && v <= kMaxModelGamma;
    if (v <= 0.0 || v >= 1.0)
        return false;
    // A y completes its chromaticity with the x before it.
    return i % 2 == 0 || values[i - 1] + v <= 1.0 + 1e-9;
}

bool ReadPrimaryColors(const std::string& iniPath, const char* section, MonitorPrimaries& out)
{
    static constexpr const char* kKeys[9] = {"Red_x",  "Red_y",   "Green_x", "Green_y", "Blue_x",
                                             "Blue_y", "White_x", "White_y", "Gamma"};
    out.fill(0.0);
    const CIniFile ini(iniPath);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        out[i] = ini.GetDouble(section, kKeys[i], 0.0);
        if (out[i] == 0.0)
            return false;
        if (!IsUsablePrimaryValue(out, i))
        {
            // Unusable data is no data: it ends the reading as a 0 does.
            out[i] = 0.0;
            return false;
        }
    }
    return true;
}

CMonitorModelData::CMonitorModelData(int modelCode, std::string programFolder)
    : m_modelCode(modelCode), m_programFolder(std::move(programFolder)),
      m_folder(ModelDataFolder(modelCode, m_programFolder)),
      m_iniPath(ModelIniPath(modelCode, m_programFolder))
{}

bool CMonitorModelData::FolderExists() const
{
    std::error_code error;
    return std::filesystem::is_directory(m_folder, error);
}

bool CMonitorModelData::IniExists() const
{
    return platform::PathExists(m_iniPath);
}

bool CMonitorModelData::LoadPrimaryColors(MonitorPrimaries& out) const
{
    return ReadPrimaryColors(m_iniPath, kPrimarySection, out);
}

int CMonitorModelData::StepCount() const
{
    if (!FolderExists())
        return -1;
    const int count = SectionValues(m_iniPath, kSettingsSection).GetInt("Count", -1);
    if (count <= 0)
        return count;
    // The steps that are there: the last one with a text or a picture.
    int highest = SectionValues(m_iniPath, kTextSection).HighestKey(count, ThreeDigits);
    std::error_code error;
    for (std::filesystem::directory_iterator entry(m_folder, error), end; !error && entry != end;
         entry.increment(error))
    {
        const std::string name = entry->path().filename().string();
        constexpr std::string_view kPictureExtension = ".jpg";
        if (name.size() <= kPictureExtension.size() ||
            !name.ends_with(kPictureExtension))
            continue;
        const std::string stem = name.substr(0, name.size() - kPictureExtension.size());
        long long n = 0;
        if (stem.size() <= 9 && stem.find_first_not_of("0123456789") == std::string::npos &&
            platform::TryParseInt(stem, &n) && n > highest && n <= count &&
            ThreeDigits(static_cast<int>(n)) == stem)
            highest = static_cast<int>(n);
    }
    return highest;
}

std::string CMonitorModelData::ModelName() const
{
    return CIniFile(m_iniPath).GetString(kSettingsSection, "ModelName", "");
}

std::string CMonitorModelData::StepText(int step) const
{
    return CIniFile(m_iniPath).GetString(kTextSection, ThreeDigits(step), "");
}

std::string CMonitorModelData::StepPicturePath(int step) const
{
    return ModelStepPicturePath(m_modelCode, step, m_programFolder);
}

int CMonitorModelData::PresetCount() const
{
    return static_cast<int>(Presets().size());
}

std::vector<std::string> CMonitorModelData::Presets() const
{
    const SectionValues values(m_iniPath, kPresetSection);
    const int count = values.HighestKey(values.GetInt("Count", 0), PresetKey);
    std::vector<std::string> presets;
    presets.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        presets.push_back(values.GetString(PresetKey(i)));
    return presets;
}

int CMonitorModelData::MinTemperature() const
{
    return CIniFile(m_iniPath).GetInt(kPresetSection, "MinTemperature", kDefaultMinTemperature);
}

int CMonitorModelData::MaxTemperature() const
{
    return CIniFile(m_iniPath).GetInt(kPresetSection, "MaxTemperature", kDefaultMaxTemperature);
}
