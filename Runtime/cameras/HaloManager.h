#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Matrix4x4f;
class Transform;
struct CullResults;
struct ShaderPassContext;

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
    // A replaced transform object of an owner's GameObject.
    void SetHaloTransform(int32_t handle, Transform* transform);
    // Halos exist and the cull (when given) carries no replacement shader.
    bool HasHalosToRender(const CullResults* results) const;
    // Draws every halo at least its size in front of the current camera on a layer
    // the camera sees, as one strip of 21 vertices per halo built by geometry jobs of
    // 64 halos, with pass 0 of the built-in halo shader's material and the global pass
    // context. `worldToCamera` places the halos; nothing is drawn without halos, with
    // a replacement shader, without the material or without a visible halo.
    void Render(const CullResults* results, ShaderPassContext& globals, const Matrix4x4f& worldToCamera);

    const dynamic_array<HaloEntry>& GetEntries() const { return m_Entries; }
    const HaloEntry* FindHalo(int32_t handle) const;

private:
    HaloEntry* Find(int32_t handle);
    dynamic_array<HaloEntry> m_Entries;
};

// One halo vertex: position, packed colour (R, G, B, A bytes), texture coordinate.
struct HaloVertex
{
    Vector3f position;
    uint32_t color;
    float uv[2];
};
static_assert(sizeof(HaloVertex) == 24, "halo vertices are 24 bytes");
constexpr int kHaloVerticesPerHalo = 21;
constexpr int kHalosPerBatch = 64;

// The colour a halo is drawn with at view depth z: as stored from 2 sizes in front of
// the camera on, fading towards the camera plane until 1 size in front; R, G and B
// made linear in a linear project.
uint32_t GetHaloDrawColor(uint32_t color, float viewZ, float size, bool linearColorSpace);
// The strip of one halo: in view space (its view position; the centre moved towards
// the camera) or, in stereo, in world space facing the camera position.
void WriteHaloVertices(const HaloEntry& halo, const Vector3f& cameraPosition, bool stereo, bool linearColorSpace,
    HaloVertex out[kHaloVerticesPerHalo]);

// The halo manager, or null outside CreateHaloManager and DestroyHaloManager.
HaloManager* GetHaloManagerPtr();
void CreateHaloManager();
void DestroyHaloManager();
