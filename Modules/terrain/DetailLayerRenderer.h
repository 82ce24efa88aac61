#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>

class Material;
class Mesh;
struct DetailDatabase;
struct ScriptableCullingParameters;

// One cached patch mesh of one render mode.
struct DetailPatchRenderData
{
    // Owned; null when the patch has nothing of this mode.
    Mesh* m_Mesh = nullptr;
    bool m_Visible = false;
    bool m_IsEmpty = false;
    bool m_IsInitialized = false;
    int32_t m_LastUsedFrame = 0;
    int32_t m_X = 0;
    int32_t m_Y = 0;
};

// Map nodes come from one process-wide pool ("mempoolalloc", 32,768-byte blocks),
// made and freed by the run-time start-up and clean-up.
void* AllocateDetailNode(size_t size);
void DeallocateDetailNode(void* node, size_t size);

template<class T>
struct DetailNodeAllocator
{
    typedef T value_type;
    DetailNodeAllocator() = default;
    template<class U>
    DetailNodeAllocator(const DetailNodeAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        void* memory = AllocateDetailNode(n * sizeof(T));
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* p, size_t n) { DeallocateDetailNode(p, n * sizeof(T)); }
    template<class U>
    bool operator==(const DetailNodeAllocator<U>&) const
    {
        return true;
    }
    template<class U>
    bool operator!=(const DetailNodeAllocator<U>&) const
    {
        return false;
    }
};

// Draws one terrain's detail layers for one camera: a cached mesh per patch and
// render mode, the patches near the camera tested against the detail distance and the
// frustum, each visible one queued as a transient mesh renderer of that camera with
// the waving constants. Main thread.
class DetailLayerRenderer
{
public:
    typedef std::map<int32_t, DetailPatchRenderData, std::less<int32_t>, DetailNodeAllocator<std::pair<const int32_t, DetailPatchRenderData>>>
        PatchMap;

    DetailLayerRenderer(int32_t terrainDataID, const Vector3f& position);
    ~DetailLayerRenderer();
    DetailLayerRenderer(const DetailLayerRenderer&) = delete;
    DetailLayerRenderer& operator=(const DetailLayerRenderer&) = delete;

    // The materials and every cached mesh destroyed.
    void Cleanup();
    // The camera's pass: density clamped to 0 ... 1, the wave advanced while the world
    // plays, the patch window around the camera built and tested, the visible meshes
    // queued. collectPatches keeps only the window's meshes.
    void Render(const ScriptableCullingParameters& camera, int32_t layer, bool collectPatches, float detailDistance, float detailDensity);
    DetailPatchRenderData& GetPatchRenderData(DetailDatabase& db, int32_t x, int32_t y, int32_t renderMode, float density);
    // The entries of the patches the database marks dirty.
    void ReleaseDirtyPatches();
    void ReleaseAllPatches();

    // Baked (0) and realtime (1) lightmap index as stored (0xFFFF: none) and scale-offset.
    void SetLightmapIndex(int32_t which, uint16_t index) { m_LightmapIndices[which & 1] = index; }
    void SetLightmapScaleOffset(int32_t which, const Vector4f& scaleOffset) { m_LightmapScaleOffsets[which & 1] = scaleOffset; }

    Material* GetMaterial(int32_t mode) const { return m_Materials[mode]; }
    const PatchMap& GetPatches(int32_t mode) const { return m_PatchRenderData[mode]; }
    float GetWaveTime() const { return m_WaveTime; }
    int32_t GetFrameIndex() const { return m_FrameIndex; }

private:
    void Release(PatchMap& map, PatchMap::iterator entry);

    Material* m_Materials[3] = {nullptr, nullptr, nullptr};
    int32_t m_TerrainData;
    Vector3f m_TerrainSize = Vector3f(0.0f, 0.0f, 0.0f);
    uint16_t m_LightmapIndices[2] = {0xFFFF, 0xFFFF};
    Vector4f m_LightmapScaleOffsets[2] = {Vector4f(1.0f, 1.0f, 0.0f, 0.0f), Vector4f(1.0f, 1.0f, 0.0f, 0.0f)};
    PatchMap m_PatchRenderData[3];
    Vector3f m_Position;
    int32_t m_FrameIndex = 0;
    float m_WaveTime = 0.0f;
};
