// PROVISIONAL stub
#include "platform/KWinOutputs.h"
#include <atomic>
namespace platform {
namespace { std::atomic<const KWinOutputOps*> g_ops{nullptr}; }
KWinOutcome ReadKWinOutputs(std::vector<KWinOutputState>& outputs) { outputs.clear(); if (auto* o = g_ops.load()) return o->read(outputs); return KWinOutcome::NoCompositor; }
KWinOutcome SetKWinOutputProfile(const std::string& n, const std::string& p, std::string* d) { if (auto* o = g_ops.load()) return o->set(n, p, d); return KWinOutcome::NoCompositor; }
void SetKWinOutputOpsForTesting(const KWinOutputOps* ops) { g_ops.store(ops); }
}
