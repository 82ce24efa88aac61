/*
 * Sets a one-way flag: once raised, nothing here lowers it again.
 */
#include "Runtime/GfxDevice/Instancing.h"

namespace
{
bool s_InstancingInitialized = false;
}

void InitializeInstancing()
{
    s_InstancingInitialized = true;
}

bool IsInstancingInitialized()
{
    return s_InstancingInitialized;
}
