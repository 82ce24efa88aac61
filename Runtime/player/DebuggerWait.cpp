/*
 * Holds two empty waits, so start-up passes them without blocking.
 */
#include "Runtime/player/DebuggerWait.h"

void WaitForNativeDebugger()
{
}

void WaitForManagedDebugger()
{
}
