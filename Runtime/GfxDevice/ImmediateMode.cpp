/*
 * Keeps one flag, set at start-up and cleared at shut-down; repeating either call changes nothing.
 */
#include "Runtime/GfxDevice/ImmediateMode.h"

namespace
{
bool s_ImmediateModeInitialized = false;
}

void InitializeImmediateMode()
{
    s_ImmediateModeInitialized = true;
}

void CleanupImmediateMode()
{
    s_ImmediateModeInitialized = false;
}

bool IsImmediateModeInitialized()
{
    return s_ImmediateModeInitialized;
}
