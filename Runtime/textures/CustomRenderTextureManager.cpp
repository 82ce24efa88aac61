#include "Runtime/textures/CustomRenderTextureManager.h"

namespace
{
CustomRenderTextureManager* s_CustomRenderTextureManager = nullptr;
}

CustomRenderTextureManager* GetCustomRenderTextureManagerPtr()
{
    return s_CustomRenderTextureManager;
}

void SetCustomRenderTextureManager(CustomRenderTextureManager* manager)
{
    s_CustomRenderTextureManager = manager;
}
