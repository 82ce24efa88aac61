#pragma once

#include "Runtime/utilities/Hash128.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct Rectf;

// Shared objects of the realtime-GI side, counted from 0 (the creator adds the first
// reference); the release that brings the count to 0 runs the object's release step.
class GIRefCounted
{
public:
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            OnLastRelease();
    }
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

protected:
    virtual ~GIRefCounted() = default;
    virtual void OnLastRelease() = 0;

private:
    std::atomic<int32_t> m_RefCount{0};
};

// The 13 falloff samples of a light as realtime GI reads them.
struct FalloffPayload
{
    int32_t words[2] = {0, 0};
    float values[13] = {};
    float one = 1.0f;
};

// One shared falloff table. Its last release frees the payload and the record.
class FalloffRecord : public GIRefCounted
{
public:
    // A record holding a copy of the samples (label GI), with no reference yet.
    static FalloffRecord* Create(const float samples[13]);

    const FalloffPayload* GetPayload() const { return m_Payload; }
    ~FalloffRecord() override = default;

private:
    FalloffRecord() = default;
    void OnLastRelease() override;

    FalloffPayload* m_Payload = nullptr;
};

const FalloffPayload* GetFalloffPayload(const FalloffRecord& record);
// SpookyHash 128 (seeds 0, 0) of the 13 values.
Hash128 HashFalloffSamples(const float samples[13]);
Hash128 HashFalloffRecord(const FalloffRecord& record);

// The realtime GI manager as lights see it: the default falloff table. Null until the
// realtime GI module installs its manager (SetRealtimeGIManager) at start-up.
class RealtimeGIManager
{
public:
    virtual ~RealtimeGIManager();
    // The default table with one more reference taken.
    virtual FalloffRecord* GetLightFalloffTable() = 0;

    // What scripts reach of the realtime GI. Until a GI system runs these hold only what
    // was set: every system counts as converged and emissive colours have no renderer
    // to reach.
    virtual bool IsConverged() { return true; }
    // Whether the realtime lighting is far enough along for on-awake reflection probes
    // to capture it.
    virtual bool IsLightingReady() { return true; }
    virtual bool SetEmissive(int32_t rendererInstanceID, const float color[4]);
    // Asks for the renderer's GI materials to be rendered again; false when no realtime
    // GI system holds the renderer.
    virtual bool UpdateGIMaterialsForRenderer(int32_t /*rendererInstanceID*/) { return false; }
    // The same for the chunk systems of a terrain under a rectangle of its normalised
    // coordinates (x, y, width, height); a terrain not split into chunks takes the
    // renderer path.
    virtual bool UpdateGIMaterialsForTerrain(int32_t terrainInstanceID, const Rectf& uvBounds)
    {
        (void)uvBounds;
        return UpdateGIMaterialsForRenderer(terrainInstanceID);
    }
    // Empty: clears the custom environment. Otherwise the 24 x face x face floats are
    // copied into a buffer allocated once (GI label); false when that allocation fails.
    virtual bool SetEnvironmentData(const float* values, size_t count);
    // The cached environment state is dropped, to be rebuilt.
    virtual void InvalidateEnvironment() { ++m_EnvironmentInvalidations; }
    // The debug textures made for the visualisation are dropped.
    virtual void ReleaseDebugTextures() {}
    // Draws the GI debug view of the selected object, if any, into the camera being
    // rendered (in its post-render step, after "OnPostRender"). Main thread.
    virtual void DrawDebugVisualisation() {}

    bool m_Synchronous = false;
    int32_t m_EnvironmentFaceResolution = 8;
    float* m_EnvironmentData = nullptr;
    size_t m_EnvironmentDataCount = 0;
    // A scripted cube is waiting to be sent to the solver.
    bool m_HasCustomEnvironment = false;
    uint32_t m_EnvironmentInvalidations = 0;
};
RealtimeGIManager* GetRealtimeGIManager();
inline bool HasRealtimeGIManager() { return GetRealtimeGIManager() != nullptr; }
void SetRealtimeGIManager(RealtimeGIManager* manager);
