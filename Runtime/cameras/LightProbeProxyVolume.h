#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class SphericalHarmonicsL2;
struct ProbeVolumeShaderData;

// A box of light probes around a large object (class 259): renderers below it whose
// light probe usage is 2 sample a grid of probes over the box instead of one probe.
// The component keeps its settings, derives its box and grid, and hands rendering its
// shader record; sampling the probes into its textures is the proxy-volume manager's.
class LightProbeProxyVolume final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 259;
    static constexpr uint32_t kMaxResolution = 32;

    enum BoundingBoxMode : int32_t
    {
        kBoundsAutoLocal = 0,
        kBoundsAutoWorld = 1,
        kBoundsCustom = 2,
    };

    LightProbeProxyVolume(MemoryLabel label, CreationMode mode);
    ~LightProbeProxyVolume() override;
    // Destroys the four coefficient textures (their ids become 0) before the volume goes.
    void CleanupOnMainThread() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    // Custom resolutions kept in 1..32, the density in 0.01..1.0; a custom box not set
    // yet takes the proxy renderers' bounds.
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override;
    void RemoveFromManager() override;

    void InitCustomBoundsFromRenderers();
    // Once per frame, in this order: the sampling box (and world bounds), then the grid.
    void UpdateBounds();
    void UpdateResolution();
    // Sampling space to world: the transform (custom box: moved by its origin) in modes
    // 0 and 2, true; the identity in world mode, false.
    bool GetLocalToWorldMatrix(Matrix4x4f& out) const;
    void GetWorldToLocalMatrix(Matrix4x4f& out) const;
    // The volume's shader record; the defaults while it has no coefficient texture.
    void GetProbeVolumeData(ProbeVolumeShaderData& out) const;

    const AABB& GetSamplingBox() const { return m_SamplingBox; }
    const AABB& GetWorldBounds() const { return m_WorldBounds; }
    const uint32_t* GetResolution() const { return m_CurrentResolution; }
    int16_t GetVolumeIndex() const { return m_VolumeIndex; }
    void SetVolumeIndex(int16_t index) { m_VolumeIndex = index; }
    // The coefficient textures (the manager's update): each pair is rebuilt when
    // a texture is missing or of another size than the grid; the realtime pair is
    // destroyed when not wanted.
    void UpdateCoefficientTextures(bool realtimeWanted);
    // Flips the buffer, then resamples the light probes at every cell centre into the
    // new current textures in jobs of 64 cells. False, with nothing written, when the
    // new current combined texture does not exist.
    bool FillCoefficientTextures();
    // The four occlusion factors of the grid cell around a world position (clamped into
    // the grid), read back from the current combined texture as the fill wrote them;
    // false while the volume has no filled texture.
    bool SampleOcclusion(const Vector3f& worldPosition, float out[4]) const;
    // The SH of the same cell as the fill wrote it: its constant and linear terms (the
    // constant term holding the part of the quadratic one the texture folds into it),
    // the quadratic terms zero; false while the volume has no filled texture.
    bool SampleSH(const Vector3f& worldPosition, SphericalHarmonicsL2& out) const;
    // Uploads the current combined texture and, when present, the realtime one.
    void UploadCurrentTextures();
    bool CoefficientTexturePairNeedsRebuild(const int32_t pair[2]) const;
    bool HasCurrentRealtimeTexture() const;
    int32_t GetCombinedTextureID(uint32_t buffer) const { return m_CombinedTextures[buffer & 1]; }
    int32_t GetRealtimeTextureID(uint32_t buffer) const { return m_RealtimeTextures[buffer & 1]; }
    uint32_t GetCurrentBuffer() const { return m_CurrentBuffer; }
    // The jobs and cells of the last fill.
    uint32_t GetLastFillJobCount() const { return m_LastFillJobs; }
    uint32_t GetLastFillCellCount() const { return m_LastFillCells; }

    bool IsDirty() const { return m_Dirty != 0; }
    void ClearDirty() { m_Dirty = 0; }
    // The settings changed: the volume is rebuilt at its next update.
    void MarkDirty() { m_Dirty = 1; }

    int32_t m_BoundingBoxMode = kBoundsAutoLocal;
    int32_t m_ResolutionMode = 0;
    int32_t m_RefreshMode = 0;
    uint32_t m_ResolutionX = 2;
    uint32_t m_ResolutionY = 2;
    uint32_t m_ResolutionZ = 2;
    float m_ResolutionProbesPerUnit = 0.25f;
    Vector3f m_BoundingBoxSize;
    Vector3f m_BoundingBoxOrigin = Vector3f(0, 0, 0);
    int32_t m_ProbePositionMode = 0;

private:
    // The four texels of the grid cell around a world position, in the fill's native
    // order (three SH vectors, then the occlusion factors); false without a filled
    // texture of the grid's size.
    bool ReadCell(const Vector3f& worldPosition, float out[4][4]) const;

    AABB m_SamplingBox = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    AABB m_WorldBounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    uint32_t m_CurrentResolution[3] = {1, 1, 1};
    int16_t m_VolumeIndex = -1;
    uint8_t m_Dirty = 1;
    // The double-buffered coefficient textures (instance ids, 0 none), combined and
    // realtime, and the buffer in use.
    int32_t m_CombinedTextures[2] = {0, 0};
    int32_t m_RealtimeTextures[2] = {0, 0};
    uint32_t m_CurrentBuffer = 0;
    uint32_t m_LastFillJobs = 0;
    uint32_t m_LastFillCells = 0;

    void CreateCoefficientTexturePair(int32_t pair[2], const char* name);
    static void DestroyCoefficientTexturePair(int32_t pair[2]);
};

// Whether the device can sample proxy volumes: a renderer that has them, 3D textures
// and a four-float texture format.
bool SupportsLightProbeProxyVolumes();

void RegisterLightProbeProxyVolumeType();
