#pragma once

#include <cstdint>

class CustomRenderTexture;

// The render textures that shaders update by themselves each frame. The system
// installs its manager at engine start; until it does the getter answers null.
// Main thread only.
class CustomRenderTextureManager
{
public:
    virtual ~CustomRenderTextureManager() = default;
    // Runs the updates due this frame; the player loop passes 0.
    virtual void Update(int32_t mode) = 0;

    // What custom render textures tell the manager: waking, clean-up, a change of the
    // settings that decide which lists hold it, and script requests. The engine's
    // manager files nothing yet.
    virtual void Register(CustomRenderTexture& texture) { (void)texture; }
    virtual void Unregister(CustomRenderTexture& texture) { (void)texture; }
    virtual void UpdateTextureLists(CustomRenderTexture& texture) { (void)texture; }
    virtual void RequestUpdate(CustomRenderTexture& texture, int32_t count)
    {
        (void)texture;
        (void)count;
    }
    virtual void RequestInitialization(CustomRenderTexture& texture) { (void)texture; }
};

CustomRenderTextureManager* GetCustomRenderTextureManagerPtr();
// Does not take ownership; null removes the manager.
void SetCustomRenderTextureManager(CustomRenderTextureManager* manager);

// At engine start: installs the engine's own manager unless one is installed already.
void InitializeCustomRenderTextureManager();
// At engine clean-up: removes the installed manager, freeing it when it is the one
// InitializeCustomRenderTextureManager made.
void CleanupCustomRenderTextureManager();
