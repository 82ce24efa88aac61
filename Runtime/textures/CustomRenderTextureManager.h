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

// At engine start: installs the engine's own manager unless one is installed already.
void InitializeCustomRenderTextureManager();
// At engine clean-up: removes the installed manager, freeing it when it is the one
// InitializeCustomRenderTextureManager made.
void CleanupCustomRenderTextureManager();
