#pragma once

// A back end that records what the device tells it, and a graphics device that records
// the device's fences, for the device and manager tests. Everything lands in one
// journal in call order: "E<kind>:<data>" for onEvent, "R<kind>:<data>" for
// onRenderEvent, "N" and "C" for the node and controller queries (when the config asks for
// them), "F<n>" for an inserted fence and "W<n>" for a wait on it.

#include "Modules/xr/VRDeviceRecords.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"

#include <string>
#include <utility>
#include <vector>

// What the recording back end answers; reset for every test.
struct RecordingBackendConfig
{
    bool initializes = true;
    bool present = true;
    int32_t frameSyncMode = 0;
    bool cannotDisableOrUnload = false;
    bool runInBackground = false;
    bool withRenderEvents = true;
    bool withShouldPause = false;
    bool updateWhileInactive = false;
    // getTrackedNodes and getControllerStates, journalled as "N" and "C".
    bool withTrackingEntries = false;
    bool shouldPause = false;
    float aspect = 0.9f;
    bool providesAspect = false;
    int32_t userPresence = -2; // below -1: no user-presence entry
    char modelName[64] = "Recorder";
};

RecordingBackendConfig& GetRecordingBackendConfig();
std::vector<std::string>& GetXRJournal();
// The journal since the last call, and emptied.
std::vector<std::string> TakeXRJournal();

// A descriptor of the recording back end under the name (the same entries for every name).
VRDeviceDescriptor MakeRecordingDescriptor(const char* name);

// The recording graphics device; renderer 17 unless told otherwise (4 is the null device).
class RecordingGfxDevice : public NullGfxDevice
{
public:
    explicit RecordingGfxDevice(GfxRendererId renderer = 17) { m_Renderer = renderer; }
    uint32_t InsertCPUFence() override;
    void WaitOnCPUFence(uint32_t fence) override;
    // Surfaces the device made itself (not clones of another), clears with the colour
    // surface they hit, and resolves.
    RenderSurfaceBase* CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int depth, int dimension,
        int colorFormat, uint32_t surfaceFlags) override
    {
        ++colorSurfacesMade;
        return NullGfxDevice::CreateRenderColorSurface(texture, width, height, samples, depth, dimension, colorFormat, surfaceFlags);
    }
    RenderSurfaceBase* CreateRenderDepthSurface(TextureID texture, int width, int height, int samples, int depth, int dimension,
        int depthFormat, uint32_t surfaceFlags) override
    {
        ++depthSurfacesMade;
        return NullGfxDevice::CreateRenderDepthSurface(texture, width, height, samples, depth, dimension, depthFormat, surfaceFlags);
    }
    void Clear(uint32_t flags, const ColorRGBAf&, float, uint32_t) override { clears.push_back({flags, GetActiveRenderColorSurface(0)}); }
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int) override
    {
        resolves.push_back({source, destination});
    }
    void SetViewport(const RectInt& rect) override { viewports.push_back(rect); }
    void UpdateExternalTextureFromNative(TextureID texture, intptr_t native, int) override { nativeTextures.push_back({texture, native}); }

    struct ClearCall
    {
        uint32_t flags;
        RenderSurfaceBase* target;
    };
    int colorSurfacesMade = 0;
    int depthSurfacesMade = 0;
    std::vector<ClearCall> clears;
    std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> resolves;
    std::vector<std::pair<TextureID, intptr_t>> nativeTextures;
    std::vector<RectInt> viewports;

private:
    uint32_t m_NextFence = 0;
};
