#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include "Modules/xr/XRScriptBindings.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

namespace
{
// The core binding files' registration functions, in registration order.
const CoreBindingRegistration kCoreBindingRegistrations[] = {
#define QUARN_CORE_BINDING(name) name,
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.inc"
#undef QUARN_CORE_BINDING
};
static_assert(sizeof(kCoreBindingRegistrations) / sizeof(kCoreBindingRegistrations[0]) == 96, "the core registration table has 96 entries");
} // namespace

void RegisterHolographicSettingsBindings();

void InstallCoreBindingRegistrations()
{
    SetCoreBindingRegistrations(kCoreBindingRegistrations, sizeof(kCoreBindingRegistrations) / sizeof(kCoreBindingRegistrations[0]));
    // The XR module's bindings end with the holographic settings calls, which live with
    // the other platforms' bindings here; the XR area lies below and is told of them.
    // Told here rather than by a static initialiser of their own file, which a program
    // that links the bindings library without calling into that file would drop.
    SetXRHolographicSettingsRegistration(RegisterHolographicSettingsBindings);
}
