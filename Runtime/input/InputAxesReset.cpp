/*
 * Keeps one process-wide function pointer, null at first; setting it replaces the previous one.
 */
#include "Runtime/input/InputAxesReset.h"

namespace
{
ResetInputAxesFunction s_ResetInputAxes = nullptr;
}

void SetResetInputAxesFunction(ResetInputAxesFunction function)
{
    s_ResetInputAxes = function;
}

ResetInputAxesFunction GetResetInputAxesFunction()
{
    return s_ResetInputAxes;
}
