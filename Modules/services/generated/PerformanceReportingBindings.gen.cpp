// The native side of QuarnEngine.Analytics.PerformanceReporting: its one property,
// the manager's script switch (false and ignored without the manager).
#include "Modules/services/performance/PerformanceReportingBindings.h"

#include "Modules/services/performance/PerformanceReportingManager.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"

namespace
{
namespace PerformanceReportingCalls
{
uint8_t GetEnabled()
{
    const PerformanceReportingManager* manager = GetPerformanceReportingManagerOrNull();
    return manager != nullptr && manager->GetEnabled();
}

void SetEnabled(uint8_t enabled)
{
    if (PerformanceReportingManager* manager = GetPerformanceReportingManagerOrNull())
        manager->SetEnabled(enabled != 0);
}

const binding::InternalCallEntry kCalls[] = {
    {"QuarnEngine.Analytics.PerformanceReporting::get_enabled", binding::Fn(GetEnabled)},
    {"QuarnEngine.Analytics.PerformanceReporting::set_enabled", binding::Fn(SetEnabled)},
};
} // namespace PerformanceReportingCalls
} // namespace

void RegisterPerformanceReportingBindings()
{
    binding::RegisterTable(PerformanceReportingCalls::kCalls);
}
