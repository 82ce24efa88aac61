#pragma once

#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RenderTexture;
class Texture;
struct ReflectionProbeRenderContext;

// A reflection probe (class 215): the texture renderers near it reflect, baked offline,
// given by the game, or rendered at run time into a render texture of its own. The
// probe keeps its settings, the texture it exposes and its refresh requests, and keeps
// the reflection probe manager informed. Main thread.
class ReflectionProbe final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 215;

    enum Mode : int32_t
    {
        kModeBaked = 0,
        kModeRealtime = 1,
        kModeCustom = 2,
    };
    enum RefreshMode : int32_t
    {
        kRefreshOnAwake = 0,
        kRefreshEveryFrame = 1,
        kRefreshViaScripting = 2,
    };

    ReflectionProbe(MemoryLabel label, CreationMode mode);
    ~ReflectionProbe() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    enum Type : int32_t
    {
        kTypeCube = 0,
        kTypeCard = 1,
    };
    enum TimeSlicingMode : int32_t
    {
        kAllFacesAtOnce = 0,
        kIndividualFaces = 1,
        kNoTimeSlicing = 2,
    };

    void Awake(int32_t mode) override;
    void Reset() override;
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override;
    void RemoveFromManager() override;

    // The texture of the probe's mode (realtime: the target render texture when it
    // resolves, else its own finished texture, else the baked one); an unknown mode
    // logs "Unknown probe mode: %d" and gives 0.
    int32_t GetTexture() const;
    Vector3f GetExtents() const;
    // The decode vector of that texture with the intensity folded in.
    Vector4f GetTextureHDRDecodeValues() const;
    Vector3f GetWorldCenter() const;
    AABB GetWorldBounds() const;

    void SetMode(int32_t mode);
    void SetRefreshMode(int32_t mode);
    // A negative importance logs and stores 0.
    void SetImportance(int16_t importance);
    void SetBakedTexture(int32_t textureID);
    void SetCustomBakedTexture(int32_t textureID);
    // Marks the probe changed; realtime probes refreshed every frame queue a refresh of
    // all faces while enabled.
    void OnSettingsChanged();
    // Stored when it differs; nothing else.
    void SetResolution(int32_t resolution);
    void SetTimeSlicingMode(int32_t mode);
    // Deletes the probe's own texture, drops its context reference and, while listed,
    // rewrites its entry's texture from what GetTexture gives now.
    void ReleaseRealtimeTexture();
    // A capture texture for the probe: HDR when asked and supported, cube or 2D by type,
    // the target's width (and mip flag) when it has a target, else the resolution, kept
    // in 16..2048 with a warning.
    RenderTexture* CreateRenderTexture(bool useMipmaps) const;
    // The context's result into the target texture, else into the probe's own texture.
    void CopyResultToTexture(ReflectionProbeRenderContext& context);
    RenderTexture* GetTargetRenderTexture() const;
    // Queues a refresh as the time-slicing mode asks (or hands back the pending one
    // unless forced); the render id is the frame count of the request.
    int32_t RenderProbe(int32_t timeSlicingMode, int32_t targetTextureID, bool force);
    bool IsFinishedRendering(int32_t renderID) const { return m_LastRefreshFrame >= renderID; }

    int32_t m_Type = 0;
    int32_t m_Mode = kModeBaked;
    int32_t m_RefreshMode = kRefreshOnAwake;
    int32_t m_TimeSlicingMode = 0;
    int32_t m_Resolution = 128;
    int32_t m_UpdateFrequency = 0;
    int16_t m_Importance = 1;
    Vector3f m_BoxSize = Vector3f(10, 10, 10);
    Vector3f m_BoxOffset = Vector3f(0, 0, 0);
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    float m_ShadowDistance = 100.0f;
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    uint32_t m_ClearFlags = 1;
    ColorRGBA m_BackGroundColor = ColorRGBA(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    int32_t m_BakedTexture = 0;
    int32_t m_CustomBakedTexture = 0;
    float m_IntensityMultiplier = 1.0f;
    float m_BlendDistance = 1.0f;
    bool m_HDR = true;
    bool m_BoxProjection = false;
    bool m_RenderDynamicObjects = false;
    bool m_UseOcclusionCulling = true;

    // Run-time state.
    RenderTexture* m_RealtimeTexture = nullptr;
    ReflectionProbeRenderContext* m_RenderContext = nullptr;
    bool m_RealtimeTextureReady = false;
    int32_t m_TargetTexture = 0;
    bool m_Dirty = true;
    bool m_RefreshPending = false;
    int32_t m_LastRefreshFrame = -9999;
    int32_t m_PendingRenderId = -1;
    int64_t m_ManagerIndex = -1;
};

// The manager's record of one listed cube probe, as the render loops and the probe
// selection read it.
struct ReflectionProbeData
{
    uint32_t textureID = 0;
    float decode[4] = {};
    float boxOffset[3] = {};
    float blendDistance = 0.0f;
    Matrix4x4f localToWorld = Matrix4x4f::identity;
    int32_t importance = 0;
    int32_t textureInstanceID = 0;
    uint8_t boxProjection = 0;
    int32_t probeInstanceID = 0;
    uint8_t valid = 1;
    uint64_t sceneHandle = 0;
};

// One frame's probe arrays: entry i of both belongs to the cube probe whose manager
// index is i; the default sample describes the default reflection.
struct ReflectionProbeDataSet
{
    ReflectionProbeDataSet();
    dynamic_array<AABB> m_Bounds;
    dynamic_array<ReflectionProbeData> m_ProbeData;
    ReflectionProbeSampleData m_DefaultSampleData;

    // Both arrays (the destination's storage grown when needed) and the default sample.
    void CopyFrom(const ReflectionProbeDataSet& other);
    // The two-probe sample of a renderer looking up with box `box`: the anchor's probe
    // alone (anchorIndex not -1, blended whole) or the two best overlapping entries
    // with their blend factor; the default sample where nothing overlaps. A
    // box-projected sample's box grows to hold `box`.
    void GetSampleData(const AABB& box, int32_t anchorIndex, int32_t anchorImportance, int32_t usage, ReflectionProbeSampleData& out) const;
};

// The process-wide registry of the enabled reflection probes: their compact per-frame
// arrays, the default reflection the render settings give it, the pool of render
// contexts probes are captured in, and the refresh requests. The queue only records
// what was asked until the capture steps run it. Main thread.
class ReflectionProbeManager
{
public:
    static constexpr int32_t kMinBakedCubemapResolution = 16;
    static constexpr int32_t kMaxBakedCubemapResolution = 2048;

    enum UpdateKind : int32_t
    {
        kRenderFaces = 0,
        kConvolveFirstMip = 1,
        kFinish = 2,
        kFullRefresh = 3,
    };
    struct QueuedUpdate
    {
        ReflectionProbe* probe;
        int32_t kind;
        int32_t faceMask;
    };

    ReflectionProbeManager();
    ~ReflectionProbeManager();

    bool IsEnabled(const ReflectionProbe& probe) const;
    // No duplicate check: Behaviour adds a probe once per enable.
    void AddProbe(ReflectionProbe& probe);
    // The probe leaves the list (the last one takes its place) and the queue, its index
    // becomes -1 and a render context it holds goes back to the pool.
    void RemoveProbe(int32_t probeInstanceID);
    // Ignored for a probe that is not enabled; refused with a warning while queued work
    // runs. A full refresh goes to its own list, once per probe (and marks the refresh
    // pending); every other kind to the back of the time-sliced queue.
    void ScheduleUpdate(ReflectionProbe& probe, int32_t kind, int32_t faceMask);
    void ScheduleRenderFaces(ReflectionProbe& probe, int32_t faceMask);

    // Once a frame after the off-screen cameras: every-frame probes requested again, the
    // arrays rebuilt, then the queued work.
    void Update();
    void RefreshEveryFrameProbes();
    // Nothing while the quality level switches realtime probes off. Else every ready full
    // refresh (an on-awake probe's waits for the realtime lighting) and one step of the
    // queue.
    void ProcessUpdates();
    void RunUpdate(const QueuedUpdate& update);
    // Every listed probe refreshed again (the screen size changed).
    void RefreshAllProbes();

    // The capture steps: the faces of the mask into the probe's context (with one bounce
    // no probe reflects another meanwhile), and the result into the probe's texture.
    void RenderFaces(ReflectionProbe& probe, int32_t faceMask);
    void FinishRefresh(ReflectionProbe& probe);
    // The first free context of the probe's key, else a new one with its two textures.
    ReflectionProbeRenderContext* GetRenderContext(ReflectionProbe& probe);
    // The hidden capture camera, made on first use.
    class Camera* GetProbeCamera();

    // The arrays again from the enabled list: cube probes take the next index, card
    // probes index 0 without an entry of their own.
    void RebuildProbeData();
    void UpdateProbeEntry(ReflectionProbe& probe, int64_t index);
    // Only the texture and decode vector of the probe's entry (cube probes).
    void UpdateProbeTexture(ReflectionProbe& probe, const Texture* texture);
    const ReflectionProbeDataSet& GetProbeDataSet() const { return m_ProbeDataSet; }

    // Stored, then the arrays rebuilt.
    void SetDefaultTexture(int32_t textureInstanceID, float intensity);
    // The default reflection's texture, or the built-in black cube (isBlack set).
    Texture* GetDefaultTexture(bool* isBlack = nullptr) const;
    int32_t GetDefaultTextureInstanceID() const { return m_DefaultReflectionTexture; }
    float GetDefaultReflectionIntensity() const { return m_DefaultReflectionIntensity; }
    Vector4f GetDefaultTextureHDRDecodeValues(const Texture* texture) const;
    static int32_t GetMinBakedCubemapResolution() { return kMinBakedCubemapResolution; }
    static int32_t GetMaxBakedCubemapResolution() { return kMaxBakedCubemapResolution; }

    // The pool: contexts lent to probes stay; free ones are removed (and, when they own
    // them and it is asked, their textures deleted).
    void AddRenderContext(ReflectionProbeRenderContext* context);
    void ReleaseRenderContexts(bool deleteTextures);
    const dynamic_array<ReflectionProbeRenderContext*>& GetRenderContexts() const { return m_RenderContexts; }

    const dynamic_array<ReflectionProbe*>& GetEnabledProbes() const { return m_EnabledProbes; }
    const dynamic_array<QueuedUpdate>& GetFullRefreshes() const { return m_FullRefreshes; }
    const dynamic_array<QueuedUpdate>& GetUpdateQueue() const { return m_UpdateQueue; }
    void ClearQueue()
    {
        m_FullRefreshes.clear();
        m_UpdateQueue.clear();
    }
    void SetCanSchedule(bool canSchedule) { m_CanSchedule = canSchedule; }

private:
    ReflectionProbeSampleData BuildDefaultSampleData() const;

    int32_t m_DefaultReflectionTexture = 0;
    float m_DefaultReflectionIntensity = 1.0f;
    int32_t m_ProbeCamera = 0;
    dynamic_array<ReflectionProbe*> m_EnabledProbes;
    int32_t m_RealtimeProbesEnabled = -1;
    bool m_CanSchedule = true;
    dynamic_array<ReflectionProbeRenderContext*> m_RenderContexts;
    dynamic_array<QueuedUpdate> m_FullRefreshes;
    // First in, first out; one entry runs per frame.
    dynamic_array<QueuedUpdate> m_UpdateQueue;
    ReflectionProbeDataSet m_ProbeDataSet;
    ReflectionProbeRenderContext* TakeContext(ReflectionProbe& probe);
};

// Null before the render settings' class start-up and after their clean-up.
ReflectionProbeManager* GetReflectionProbeManager();
void CreateReflectionProbeManager();
void DestroyReflectionProbeManager();
// The active scene changed: the free contexts go with their textures.
void ReleaseReflectionProbeRenderContexts(class Scene* previous, class Scene* next);

// The decode vector of a reflection texture with the intensity folded in; without a
// texture the plain decode values (intensity ignored).
Vector4f GetReflectionDecodeValues(const Texture* texture, float intensity);
// The device renders into its default HDR render-texture format.
bool IsHDRReflectionSupported();
// Capture textures get mip levels where the device renders into them.
bool ReflectionProbesUseMipmaps();
// The hash that decides which probes share a render context: device value, type,
// resolution (the target's width when it has one), HDR, colour space and sRGB.
Hash128 ComputeReflectionProbeContextKey(const ReflectionProbe& probe);

void RegisterReflectionProbeType();
