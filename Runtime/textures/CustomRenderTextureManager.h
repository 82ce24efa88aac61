#pragma once

#include <cstdint>

// The render textures that shaders update by themselves each frame. The system
// installs its manager at engine start; until it does the getter answers null.
// Main thread only.
class CustomRenderTextureManager
{
public:
    virtual ~CustomRenderTextureManager() = default;
    // Runs the updates due this frame; the player loop passes 0.
    virtual void Update(int32_t mode) = 0;
};

CustomRenderTextureManager* GetCustomRenderTextureManagerPtr();
// Does not take ownership; null removes the manager.
void SetCustomRenderTextureManager(CustomRenderTextureManager* manager);
