#include "Runtime/textures/CustomRenderTextureManager.h"

namespace
{
CustomRenderTextureManager* s_CustomRenderTextureManager = nullptr;

// The engine's manager while no custom render texture exists to update.
class EngineCustomRenderTextureManager final : public CustomRenderTextureManager
{
public:
    void Update(int32_t) override {}
};

EngineCustomRenderTextureManager* s_EngineManager = nullptr;
}

CustomRenderTextureManager* GetCustomRenderTextureManagerPtr()
{
    return s_CustomRenderTextureManager;
}

void SetCustomRenderTextureManager(CustomRenderTextureManager* manager)
{
    s_CustomRenderTextureManager = manager;
}

void InitializeCustomRenderTextureManager()
{
    if (s_CustomRenderTextureManager != nullptr)
        return;
    s_EngineManager = new EngineCustomRenderTextureManager;
    s_CustomRenderTextureManager = s_EngineManager;
}

void CleanupCustomRenderTextureManager()
{
    if (s_CustomRenderTextureManager == s_EngineManager)
        s_CustomRenderTextureManager = nullptr;
    if (s_EngineManager != nullptr)
    {
        delete s_EngineManager;
        s_EngineManager = nullptr;
    }
}
