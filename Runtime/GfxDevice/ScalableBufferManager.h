#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

struct RenderSurfaceBase;

// The dynamic-resolution scale of the surfaces created with kSurfaceCreateDynamicScale:
// the factors by which their width and height are shrunk, and the set of surfaces that
// follow them. This player has no dynamic resolution, so a resize request changes
// nothing and both factors stay 1.0; registration works all the same. Main thread.
class ScalableBufferManager
{
public:
    // What the device is handed when the manager is made: the factors and the quality
    // level's vSyncCount at that moment.
    struct ScaleRecord
    {
        float widthScaleFactor;
        float heightScaleFactor;
        int32_t vSyncCount;
    };
    static constexpr uint32_t kScaleRecordCount = 5;

    float GetWidthScaleFactor() const { return m_WidthScaleFactor; }
    float GetHeightScaleFactor() const { return m_HeightScaleFactor; }

    // Does nothing: there is no platform resolution scaler to ask.
    void ResizeBuffers(float widthScaleFactor, float heightScaleFactor);

    // A surface joins the set at most once; with factors other than 1.0 the calling
    // thread's device scales it at once.
    void RegisterSurface(RenderSurfaceBase* surface);
    // With `reset` and factors other than 1.0 the device first scales the surface
    // back to full size.
    void UnregisterSurface(RenderSurfaceBase* surface, bool reset);
    bool IsRegistered(const RenderSurfaceBase* surface) const;
    size_t GetRegisteredSurfaceCount() const { return m_Surfaces.size(); }

    // Tests stand in for a scaler that sets other factors.
    void SetScaleFactorsForTests(float widthScaleFactor, float heightScaleFactor);

    // Fills the next ring record from the factors and the quality level's vSyncCount
    // (from the source the device's creator installed).
    const ScaleRecord* RecordScale();

private:
    float m_WidthScaleFactor = 1.0f;
    float m_HeightScaleFactor = 1.0f;
    std::set<RenderSurfaceBase*> m_Surfaces;
    ScaleRecord m_ScaleRecords[kScaleRecordCount] = {};
    uint32_t m_NextScaleRecord = 0;
};

// The quality level's vSyncCount as the code that creates the device reads it; the
// manager asks it when it is made. Without a source (tests, tools) the count is 0.
typedef int32_t (*VSyncCountSource)();
void SetScalableBufferVSyncCountSource(VSyncCountSource source);

// The manager, made on first use (or by InitializeScalableBufferManager): its first
// scale record goes to the calling thread's device through SetScalableBufferFactors.
ScalableBufferManager& GetScalableBufferManager();
// Made while the engine's graphics start; a second call does nothing.
void InitializeScalableBufferManager();
// Frees the manager and its set; the runtime clean-up runs it.
void DestroyScalableBufferManager();

// Whether a surface, as the back end left it, takes part in the scaling: created with
// the dynamic-scale flag and not failed; a depth surface also without the no-depth-scale flag.
bool ShouldRegisterWithScalableBufferManager(const RenderSurfaceBase* surface);

// Whether surfaces follow the dynamic-resolution scale on this device.
bool IsDynamicResolutionSupported();
