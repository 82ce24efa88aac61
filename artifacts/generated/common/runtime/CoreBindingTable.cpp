#include "artifacts/generated/common/runtime/CoreBindingTable.h"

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

void InstallCoreBindingRegistrations()
{
    SetCoreBindingRegistrations(kCoreBindingRegistrations, sizeof(kCoreBindingRegistrations) / sizeof(kCoreBindingRegistrations[0]));
}
