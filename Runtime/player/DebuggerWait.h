#pragma once

// The offers to attach a native or a managed debugger before the runtime starts.
// No dialog exists in this player yet, so both return at once.
void WaitForNativeDebugger();
void WaitForManagedDebugger();
