#include "Runtime/Mono/ManagedProfilerHooks.h"

void ManagedProfilerHooks::Create()
{
}
