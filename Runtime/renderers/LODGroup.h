#pragma once

#include "Runtime/objects/Component.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Renderer;

// One level of detail: the renderers drawn while the group's relative screen height
// lies in the level's band.
struct LOD
{
    float screenRelativeHeight = 0.0f;
    float fadeTransitionWidth = 0.0f;
    // Renderer instance ids; 0 is an empty entry.
    dynamic_array<int32_t> renderers{kMemDynamicArray};
};

// Gathers renderers into up to eight levels of detail. So far the part the renderers
// use: their link to the group and the mask of the levels that list them.
class LODGroup : public Component
{
public:
    static TypeRecord s_TypeRecord;
    LODGroup(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    // index = the group's manager index; mask bit i set when LOD i lists the renderer.
    void GetLODGroupIndexAndMask(const Renderer& renderer, uint32_t& index, uint8_t& mask) const;
    // Forgets a linked renderer (the last entry takes its place); nothing when absent.
    void RemoveRenderer(Renderer& renderer);

    dynamic_array<LOD>& GetLODsInternal() { return m_LODs; }
    void SetManagerIndexInternal(uint32_t index) { m_ManagerIndex = index; }
    dynamic_array<Renderer*>& GetRegisteredRenderersInternal() { return m_RegisteredRenderers; }

private:
    dynamic_array<LOD> m_LODs{kMemDynamicArray};
    uint32_t m_ManagerIndex = 0;
    dynamic_array<Renderer*> m_RegisteredRenderers{kMemDynamicArray};
};
