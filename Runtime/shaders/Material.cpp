#include "Runtime/shaders/Material.h"

namespace
{
bool s_MaterialSystemInitialized = false;
}

void InitializeMaterials()
{
    s_MaterialSystemInitialized = true;
}

void CleanupMaterials()
{
    s_MaterialSystemInitialized = false;
}

bool IsMaterialSystemInitialized()
{
    return s_MaterialSystemInitialized;
}
