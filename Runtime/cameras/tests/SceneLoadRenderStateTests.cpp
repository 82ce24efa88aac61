// After a scene load the player drops the render state the old scenes left: the
// temporary render textures nothing uses any more, and the device's cached state.

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/CameraHooks.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/textures/RenderBufferManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// GarbageCollect records the age it was given and does not call the base, so the list shows both
// how often a collection was asked for and with which limit.
class CollectingPool final : public RenderBufferManager
{
public:
    void GarbageCollect(int32_t maximumAge) override { ages.push_back(maximumAge); }
    std::vector<int32_t> ages;
};

// Both overrides count first and then forward to the null device, so the base behaviour stays in
// place while calls are counted.
class InvalidationCountingDevice final : public NullGfxDevice
{
public:
    void InvalidateState() override
    {
        ++invalidations;
        NullGfxDevice::InvalidateState();
    }
    void SyncPendingJobs() override
    {
        ++jobSyncs;
        NullGfxDevice::SyncPendingJobs();
    }
    int invalidations = 0;
    int jobSyncs = 0;
};
} // namespace

TEST(SceneLoadRenderState, TheTidyUpAfterALoadFreesUnusedRenderTexturesAndInvalidatesTheDevice)
{
    InstallCameraHooks();
    CollectingPool pool;
    RenderBufferManager* const previousPool = GetRenderBufferManagerPtr();
    SetRenderBufferManager(&pool);
    InvalidationCountingDevice device;
    // GetGfxDevice is called only once a device is known to exist; without one, nullptr is
    // remembered and put back.
    GfxDevice* const previousDevice = IsGfxDevice() ? GetGfxDevice() : nullptr;
    SetGfxDevice(&device);
    AfterSceneLoadCleanup();
    // The pool and the device live on this stack frame, so both globals are restored before the
    // function ends.
    SetGfxDevice(previousDevice);
    SetRenderBufferManager(previousPool);
    // Comparing the whole list checks two things at once: exactly one collection ran, and its age
    // limit was 0.
    EXPECT_EQ(pool.ages, std::vector<int32_t>{0}) << "every unused temporary render texture goes";
    EXPECT_EQ(device.invalidations, 1);
}

TEST(SceneLoadRenderState, TheSceneUnloadLetsTheDeviceFinishItsJobsFirst)
{
    InstallCameraHooks();
    InvalidationCountingDevice device;
    GfxDevice* const previousDevice = IsGfxDevice() ? GetGfxDevice() : nullptr;
    SetGfxDevice(&device);
    UnloadSceneGameObjectsTimed();
    SetGfxDevice(previousDevice);
    EXPECT_EQ(device.jobSyncs, 1);
}
