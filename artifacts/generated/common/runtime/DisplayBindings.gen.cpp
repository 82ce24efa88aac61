// The Display entry of the core table: the platform layer's display calls.
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "platform/linux/window/DisplayScriptCalls.h"

void RegisterDisplayBindings()
{
    RegisterDisplayScriptCalls();
}
