#pragma once
// PROVISIONAL (replaced by the kwin-out branch's header at merge)
#include <string>
#include <vector>
namespace platform {
enum class KWinColorSource { Unknown, SRGB, ICC, EDID };
struct KWinOutputState { std::string name; std::string manufacturer, model, serial; KWinColorSource source = KWinColorSource::Unknown; std::string iccProfilePath; };
enum class KWinOutcome { NoCompositor, NoOutput, Done, Failed, NoAnswer };
KWinOutcome ReadKWinOutputs(std::vector<KWinOutputState>& outputs);
KWinOutcome SetKWinOutputProfile(const std::string& outputName, const std::string& iccPath, std::string* detail = nullptr);
struct KWinOutputOps { KWinOutcome (*read)(std::vector<KWinOutputState>&); KWinOutcome (*set)(const std::string&, const std::string&, std::string*); };
void SetKWinOutputOpsForTesting(const KWinOutputOps* ops);
}
