#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Transform;
struct CullResults;

// One registered halo: the transform it follows (not owned), its packed colour (bytes
// R, G, B, A in memory order), radius in world units, handle (unique, never 0), the
// bit of its owner's layer and its system (0 Halo components, 1 lights).
struct HaloEntry
{
    Transform* transform = nullptr;
    Vector3f worldPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f viewPosition = Vector3f(0.0f, 0.0f, 0.0f);
    uint32_t color = 0xFF000000u;
    float size = 1.0f;
    int32_t handle = 0;
    uint32_t layerBit = 1;
    int32_t systemIndex = 0;
};

// Every halo of the scenes, in registration order. Main thread only.
class HaloManager
{
public:
    HaloManager();
    // A new entry; its handle is 1 for an empty list, else the last entry's + 1.
    int32_t AddHalo(int32_t systemIndex);
    // Unknown handles are ignored; the owner is not kept.
    void UpdateHalo(int32_t handle, Transform* transform, uint32_t color, uint32_t layerBit, const void* owner, float size);
    // Removes the entry, the later ones keeping their order; unknown handles are ignored.
    void DeleteHalo(int32_t handle);
    // Halos exist and the cull (when given) carries no replacement shader.
    bool HasHalosToRender(const CullResults* results) const;

    const dynamic_array<HaloEntry>& GetEntries() const { return m_Entries; }
    const HaloEntry* FindHalo(int32_t handle) const;

private:
    HaloEntry* Find(int32_t handle);
    dynamic_array<HaloEntry> m_Entries;
};

// The halo manager, or null outside CreateHaloManager and DestroyHaloManager.
HaloManager* GetHaloManagerPtr();
void CreateHaloManager();
void DestroyHaloManager();
