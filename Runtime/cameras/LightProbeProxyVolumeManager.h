#pragma once

#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class LightProbeContext;
class LightProbeProxyVolume;
class Transform;

// The enabled light probe proxy volumes and their records of this frame. Once per frame,
// before the cameras render, every volume refreshes its box and grid and, when it is
// dirty, refreshes every frame or gains or loses its realtime textures, resamples the
// scene's light probes into its coefficient textures; then its record is published, so
// that record i belongs to volume i. Main thread; the sampling runs in jobs.
class LightProbeProxyVolumeManager
{
public:
    LightProbeProxyVolumeManager();

    void Update();
    // The per-volume part of Update, without publishing a record.
    void UpdateVolume(LightProbeProxyVolume& volume, int32_t index);
    // Volumes that refresh automatically (mode 0) become dirty.
    static void OnLightProbesChanged();

    void AddVolume(LightProbeProxyVolume& volume);
    // The last volume moves into the gap.
    void RemoveVolume(LightProbeProxyVolume& volume);
    const dynamic_array<LightProbeProxyVolume*>& GetVolumes() const { return m_Volumes; }
    const ProbeVolumeDataList& GetDataList() const { return m_Data; }

private:
    dynamic_array<LightProbeProxyVolume*> m_Volumes;
    ProbeVolumeDataList m_Data;
};

// Null before the render settings' class start-up and after their clean-up.
LightProbeProxyVolumeManager* GetLightProbeProxyVolumeManager();
// Also registers the light probe change handler; a second call keeps the manager.
void CreateLightProbeProxyVolumeManager();
void DestroyLightProbeProxyVolumeManager();

// Whether this frame wants the realtime coefficient textures: realtime lightmaps are on
// in the scene's GI settings and the LOD-group manager holds a record beyond its
// reserved first one.
bool ProxyVolumesWantRealtimeTextures();

// One cell of a fill job: its world position and its four texel indices.
struct ProxyVolumeCell
{
    Vector3f position;
    uint32_t texels[4];
};

// Writes the four vectors of one cell (three SH vectors and the occlusion) at its texels
// of a four-float texture, in the order of the device's four-float format when
// `nativeOrder`, else with the last float of each vector first.
void WriteProxyVolumeTexels(float* pixels, const uint32_t texels[4], const SphericalHarmonicsL2& sh, const float occlusion[4], bool nativeOrder);

// The hint to start the sampling walk from: the cached cell of the first renderer with
// light probe usage 2 met in a depth-first walk of the hierarchy under the transform
// (parent first, inactive GameObjects skipped, one renderer per GameObject); -1 none.
int32_t FindProxyRendererTetrahedronHint(Transform& root);
