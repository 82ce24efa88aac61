#pragma once

#include "Runtime/cameras/CommandBufferEventLists.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/memory/MemoryLabel.h"

#include <atomic>
#include <cstdint>

// A light's settings and the values derived from them, shared by reference count with
// the frame copies and jobs that draw with them. Copy-on-write: the owning Light clones
// the record before a write while another holder references it, so a record with more
// than one holder is never written.

enum LightType : int32_t
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightArea = 3,
};

enum LightmapBakeType : int32_t
{
    kLightBakeMixed = 1,
    kLightBakeBaked = 2,
    kLightBakeRealtime = 4,
};

enum MixedLightingMode : int32_t
{
    kMixedLightingIndirectOnly = 0,
    kMixedLightingSubtractive = 1,
    kMixedLightingShadowmask = 2,
};

struct LightmapBakeMode
{
    int32_t lightmapBakeType = kLightBakeRealtime;
    int32_t mixedLightingMode = kMixedLightingIndirectOnly;
};

// What the light bake wrote for the light.
struct LightBakingOutput
{
    int32_t probeOcclusionLightIndex = -1;
    // The shadow-mask channel (0 to 3) of the light, -1 none.
    int32_t occlusionMaskChannel = -1;
    LightmapBakeMode lightmapBakeMode{kLightBakeRealtime, kMixedLightingShadowmask};
    bool isBaked = false;
};

enum LightRenderMode : int32_t
{
    kLightRenderAuto = 0,
    kLightRenderImportant = 1,
    kLightRenderNotImportant = 2,
};

enum LightShadows : int32_t
{
    kLightShadowsNone = 0,
    kLightShadowsHard = 1,
    kLightShadowsSoft = 2,
};

// A light's shadow settings as stored.
struct ShadowSettings
{
    int32_t m_Type = kLightShadowsNone;
    // -1: the quality level's shadow resolution.
    int32_t m_Resolution = -1;
    int32_t m_CustomResolution = -1;
    float m_Strength = 1.0f;
    float m_Bias = 0.05f;
    float m_NormalBias = 0.4f;
    float m_NearPlane = 0.2f;

    // Every field back to its default, whatever it held.
    void Reset() { *this = ShadowSettings(); }
};

// The cookie texture as the light's shader setup binds it; texture id 0: none.
struct LightCookieInfo
{
    int32_t textureID = 0;
    int32_t dimension = 0;
    int32_t auxiliary[2] = {0, 0};
    float texelSize[2] = {0.0f, 0.0f};
    int32_t gpuWidth = 0;
    int32_t gpuHeight = 0;
    float decodeValues[4] = {1.0f, 1.0f, 0.0f, 0.0f};
};

// What the shader setup and the vertex lights read of a light.
struct LightShaderData
{
    // Spot and point: the light position (w 1); directional: its forward axis (w 0).
    Vector4f position = Vector4f(0, 0, 0, 1);
    Vector4f spotDirection = Vector4f(0, 0, 1, 1);
    // The final colour, in gamma space in gamma projects.
    ColorRGBA color = ColorRGBA(0, 0, 0, 1);
    float range = 0.0f;
    float attenuation = 0.0f;
    // Degrees; -1 for lights without a cone.
    float spotAngle = 0.0f;
    int32_t type = kLightDirectional;
};

class FalloffRecord;

// A light's realtime-GI falloff: 13 samples, and a counted reference to the shared
// record that holds them (the realtime GI manager's default table for default
// samples; none while there is neither a record nor a manager). A copy takes one more
// reference to the same record. Main thread only.
struct LightGIData
{
    LightGIData() = default;
    LightGIData(const LightGIData& other);
    LightGIData& operator=(const LightGIData& other);
    ~LightGIData();

    // Points the reference at the realtime GI manager's default table; without a
    // manager the reference stays as it is.
    void RefreshFalloffTable();
    // RefreshFalloffTable, then drops the reference.
    void ReleaseFalloffTable();
    // The other block's samples, and the record the light manager keeps for them.
    void Assign(const LightGIData& other);
    // The record the light manager keeps for these samples.
    void Rebind();
    // All zero, or equal to the realtime GI manager's default table.
    bool HasDefaultSamples() const;

    static constexpr size_t kFalloffSampleCount = 13;
    float samples[kFalloffSampleCount] = {};
    FalloffRecord* falloff = nullptr;
};

struct SharedLightData
{
    static constexpr int32_t kLightEventCount = 6;

    // The light's GI falloff: 0 values: the default table (samples kept); 13 values:
    // these samples and their shared record. Any other count: false, nothing changes.
    bool SetFalloffTable(const float* values, int32_t count);

    explicit SharedLightData(MemoryLabel memoryLabel = kMemRenderer);
    // A copy with its own count of 1 (command buffers listed again, the GI block with
    // its own reference to the same falloff data).
    SharedLightData(const SharedLightData& other, MemoryLabel memoryLabel);
    // A copy for another light made from this one's settings (the particle lights of a
    // template): the copy lists the same command buffers, each with a reference of its
    // own, and the source is only read.
    struct ShareCommandBuffers
    {
    };
    SharedLightData(const SharedLightData& other, MemoryLabel memoryLabel, ShareCommandBuffers);
    SharedLightData& operator=(const SharedLightData&) = delete;

    // The settings' reset values (the baking output and the cookie stay).
    void Reset();
    // Clamps the settings to their valid ranges and drops an invalid cookie.
    void CheckConsistency();
    // Final colour, spot terms, area range and shader record from the settings.
    void Precalc();
    const ColorRGBA& ComputeFinalColor(bool linearIntensity);
    void UpdateSpotAngleTerms();
    // 0.5 x the larger area side x sqrt(intensity / 0.005 - 1), 0 below an intensity
    // of 0.005.
    float ComputeAreaRange() const;
    void BuildShaderData(LightShaderData& out) const;
    void UpdateMatrices(const Matrix4x4f& localToWorldNoScale, const Matrix4x4f& worldToLocalNoScale);
    // Stores the texture's instance id (0 none) and refreshes the cookie info.
    void SetCookie(int32_t textureInstanceID);
    void UpdateCookieInfo();
    // The cookie texture's description as it is now, into `info`; false (and `info`
    // untouched) when m_Cookie names no texture. Resolves the texture: main thread.
    bool ReadCookieInfo(LightCookieInfo& info) const;
    // The stored resolution, or the quality level's when it is -1.
    int32_t GetShadowResolution() const;
    void ClearCommandBuffers() { commandBuffers.ClearAll(); }
    // The range the shader setup and culling use: the area range for area lights.
    float GetEffectiveRange() const { return m_Type == kLightArea ? areaRange : m_Range; }
    Vector3f GetPosition() const { return localToWorld.GetPosition(); }
    Vector3f GetForward() const { return localToWorld.GetAxisZ(); }

    // Area lights are always baked; otherwise the stored bake type once baked, else
    // realtime. The mixed mode is the stored one.
    LightmapBakeMode GetBakingOutput() const
    {
        LightmapBakeMode mode = m_BakingOutput.lightmapBakeMode;
        if (m_Type == kLightArea)
            mode.lightmapBakeType = kLightBakeBaked;
        else if (!m_BakingOutput.isBaked)
            mode.lightmapBakeType = kLightBakeRealtime;
        return mode;
    }

    // 0 realtime, 1 mixed in subtractive mode, 2 baked (or an area light).
    int32_t GetLightmapUsage() const
    {
        if (m_Type == kLightArea)
            return 2;
        const LightmapBakeMode mode = GetBakingOutput();
        if (mode.lightmapBakeType == kLightBakeBaked)
            return 2;
        if (mode.lightmapBakeType == kLightBakeMixed)
            return mode.mixedLightingMode == kMixedLightingSubtractive ? 1 : 0;
        return 0;
    }

    void AddRef() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops a reference; the last one releases the GI reference and the command-buffer
    // lists and frees the record with its label.
    void Release();

    // The label the record was allocated with (QUARN_NEW).
    MemoryLabel label = 0;
    std::atomic<int32_t> referenceCount{1};
    int32_t ownerInstanceID = 0;
    ColorRGBA m_Color = ColorRGBA(1, 1, 1, 1);
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    int32_t m_Type = kLightDirectional;
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    Vector2f m_AreaSize = Vector2f(1.0f, 1.0f);
    float m_SpotAngle = 30.0f;
    float m_CookieSize = 10.0f;
    float spotCotangent = 3.7320508f;
    float spotSecant = 1.0352762f;
    int32_t m_RenderMode = kLightRenderAuto;
    LightBakingOutput m_BakingOutput;
    int32_t m_Lightmapping = kLightBakeRealtime;
    bool hasCookie = false;
    bool m_DrawHalo = false;
    int32_t m_Cookie = 0;
    LightCookieInfo cookieInfo;
    float m_ColorTemperature = 6570.0f;
    bool m_UseColorTemperature = false;
    ShadowSettings m_Shadows;
    LightShaderData shaderData;
    ColorRGBA finalColor = ColorRGBA(1, 1, 1, 1);
    float areaRange = 7.0533681f;
    CommandBufferEventLists commandBuffers;
    Matrix4x4f localToWorld = Matrix4x4f::identity;
    Matrix4x4f worldToLocal = Matrix4x4f::identity;
    float m_BounceIntensity = 1.0f;
    LightGIData giData;
};
