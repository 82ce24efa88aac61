#pragma once

// The input layer's reset of the input axes (the accumulated mouse motion and the
// input manager's axes). The input layer installs it; until then nothing is reset.
typedef void (*ResetInputAxesFunction)();
void SetResetInputAxesFunction(ResetInputAxesFunction function);
// The installed reset, or null (the scene load resets the axes through it).
ResetInputAxesFunction GetResetInputAxesFunction();
