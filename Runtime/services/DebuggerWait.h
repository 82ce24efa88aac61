#pragma once

// The offers to attach a debugger: once before the engine starts (native code) and
// once when the script domain is made (managed code). Each shows a message box
// ("zenity") and waits until the user closes it, at most once per process: the
// native one when QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER is set or the boot key
// "wait-for-native-debugger" reads true, the managed one when
// "wait-for-managed-debugger" reads true. Without "zenity" the player goes on at once.
void WaitForNativeDebugger();
void WaitForManagedDebugger();

// Tests: forget that either wait has happened.
void ResetDebuggerWaitsForTests();
