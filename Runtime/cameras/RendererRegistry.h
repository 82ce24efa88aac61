#pragma once

// The registry of the renderers the culling system walks. The culling system installs
// its registry at engine start; until it does the getter answers null and the player
// loop's registry stages do nothing. Main thread only.
class RendererRegistry
{
public:
    virtual ~RendererRegistry() = default;
    // Once a frame while graphics are enabled: brings the renderers' culling data up to date.
    virtual void Update() = 0;
    // At the end of every frame: forgets the renderers gathered for this frame.
    virtual void Clear() = 0;
};

RendererRegistry* GetRendererRegistryPtr();
// Does not take ownership; null removes the registry.
void SetRendererRegistry(RendererRegistry* registry);
