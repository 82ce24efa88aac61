/*
 * Checks what the scalable buffer manager tells the graphics device and which surfaces it keeps,
 * and that the frame timing manager reports no measurements. The fixture installs a recording
 * device while no manager is alive, so a manager made during a test reports to that device. Tests
 * then create surfaces through the device, or register plain structs with the manager directly,
 * and read back what the device logged. Manager, device and VSync source are global state, so a
 * test has to leave them cleared for the next one.
 */
#include "Runtime/GfxDevice/ScalableBufferManager.h"

#include "Runtime/GfxDevice/FrameTimingManager.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The null device, counting what the manager asks of it; surface creation can fail.
class ScalingDevice : public NullGfxDevice
{
public:
    struct ScaleCall
    {
        RenderSurfaceBase* surface;
        float width;
        float height;
    };

    // Only the pointer is kept, so a test has to read the record while the manager that supplied
    // it still exists.
    void SetScalableBufferFactors(const void* record) override { factorRecords.push_back(record); }
    void ScaleRenderSurface(RenderSurfaceBase* surface, float width, float height) override
    {
        scaleCalls.push_back({surface, width, height});
    }
    bool CreateColorSurfacePlatform(RenderSurfaceBase*, int) override { return createSucceeds; }
    bool CreateDepthSurfacePlatform(RenderSurfaceBase*, int) override { return createSucceeds; }

    std::vector<const void*> factorRecords;
    std::vector<ScaleCall> scaleCalls;
    bool createSucceeds = true;
};

class ScalableBufferManagerTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        // A manager left alive would make the next initialization do nothing, and m_Device would
        // never receive a record.
        DestroyScalableBufferManager();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        DestroyScalableBufferManager();
        // The device is a member of the fixture, so the global pointer to it has to be cleared
        // before the fixture is destroyed.
        SetGfxDevice(nullptr);
        GfxDeviceTest::TearDown();
    }

    RenderSurfaceBase* Create(bool color, uint32_t flags)
    {
        return color ? m_Device.CreateRenderColorSurface(0, 64, 64, 1, 1, 2, 0, flags)
                     : m_Device.CreateRenderDepthSurface(0, 64, 64, 1, 1, 2, 0, flags);
    }

    ScalingDevice m_Device;
};
}

TEST_F(ScalableBufferManagerTest, CreationHandsTheDeviceOneScaleRecordAndResizingChangesNothing)
{
    InitializeScalableBufferManager();
    // The repeated call must keep the existing manager; a second one would hand over a second
    // record and fail the count below.
    InitializeScalableBufferManager();
    ScalableBufferManager& manager = GetScalableBufferManager();
    ASSERT_EQ(1u, m_Device.factorRecords.size());
    const auto* record = static_cast<const ScalableBufferManager::ScaleRecord*>(m_Device.factorRecords[0]);
    EXPECT_EQ(1.0f, record->widthScaleFactor);
    EXPECT_EQ(1.0f, record->heightScaleFactor);

    manager.ResizeBuffers(0.5f, 0.25f);
    EXPECT_EQ(1.0f, manager.GetWidthScaleFactor());
    EXPECT_EQ(1.0f, manager.GetHeightScaleFactor());
    EXPECT_EQ(&manager, &GetScalableBufferManager());
    EXPECT_EQ(1u, m_Device.factorRecords.size());
}

TEST_F(ScalableBufferManagerTest, TheScaleRecordCarriesTheVSyncCountOfTheInstalledSource)
{
    // Without a source the count is 0; with one, its answer at the manager's creation.
    InitializeScalableBufferManager();
    ASSERT_EQ(1u, m_Device.factorRecords.size());
    EXPECT_EQ(0, static_cast<const ScalableBufferManager::ScaleRecord*>(m_Device.factorRecords[0])->vSyncCount);
    DestroyScalableBufferManager();

    static int32_t s_VSyncCount = 0;
    SetScalableBufferVSyncCountSource([] { return s_VSyncCount; });
    s_VSyncCount = 2;
    InitializeScalableBufferManager();
    // Changed after creation on purpose: the record must still say 2, which shows that the count
    // is taken once and not followed.
    s_VSyncCount = 3;
    ASSERT_EQ(2u, m_Device.factorRecords.size());
    EXPECT_EQ(2, static_cast<const ScalableBufferManager::ScaleRecord*>(m_Device.factorRecords[1])->vSyncCount);
    // TearDown does not reset the source, so it is removed here; a later test would otherwise get
    // s_VSyncCount instead of 0.
    SetScalableBufferVSyncCountSource(nullptr);
}

TEST_F(ScalableBufferManagerTest, SurfacesRegisterByTheirFlagsAndLeaveWhenDestroyed)
{
    struct Case
    {
        bool color;
        uint32_t flags;
        bool registered;
    };
    // kSurfaceCreateNoDepthScale keeps out depth surfaces only: the second row still registers,
    // the last does not. kSurfaceCreateFailed overrides the request to scale.
    const Case cases[] = {
        {true, kSurfaceCreateDynamicScale, true},
        {true, kSurfaceCreateDynamicScale | kSurfaceCreateNoDepthScale, true},
        {true, kSurfaceCreateDynamicScale | kSurfaceCreateFailed, false},
        {true, 0, false},
        {false, kSurfaceCreateDynamicScale, true},
        {false, kSurfaceCreateDynamicScale | kSurfaceCreateNoDepthScale, false},
    };
    ScalableBufferManager& manager = GetScalableBufferManager();
    for (const Case& c : cases)
    {
        RenderSurfaceBase* surface = Create(c.color, c.flags);
        EXPECT_EQ(c.registered, manager.IsRegistered(surface)) << c.color << " " << c.flags;
        m_Device.DestroyRenderSurface(surface);
        // Holds after unregistered surfaces too, and shows that the next row starts with an empty
        // manager.
        EXPECT_EQ(0u, manager.GetRegisteredSurfaceCount());
    }
    // Both factors are still 1, so joining and leaving cause no scaling.
    EXPECT_TRUE(m_Device.scaleCalls.empty());
}

TEST_F(ScalableBufferManagerTest, ASurfaceTheBackEndFailedToCreateIsNotRegistered)
{
    // The flags still ask for scaling, so only the back end's answer can keep the surface out.
    m_Device.createSucceeds = false;
    RenderSurfaceBase* surface = Create(true, kSurfaceCreateDynamicScale);
    EXPECT_FALSE(GetScalableBufferManager().IsRegistered(surface));
    m_Device.DestroyRenderSurface(surface);
}

TEST_F(ScalableBufferManagerTest, ScaledFactorsScaleOnRegistrationAndResetOnRequest)
{
    ScalableBufferManager& manager = GetScalableBufferManager();
    RenderSurfaceBase surface = {};
    manager.RegisterSurface(&surface);
    manager.RegisterSurface(&surface);
    EXPECT_EQ(1u, manager.GetRegisteredSurfaceCount());
    EXPECT_TRUE(m_Device.scaleCalls.empty());

    manager.SetScaleFactorsForTests(0.5f, 0.75f);
    RenderSurfaceBase other = {};
    manager.RegisterSurface(&other);
    // A single call means that setting the factors left the already registered surface alone; only
    // the newcomer was scaled.
    ASSERT_EQ(1u, m_Device.scaleCalls.size());
    EXPECT_EQ(0.5f, m_Device.scaleCalls[0].width);
    EXPECT_EQ(0.75f, m_Device.scaleCalls[0].height);

    // Leaving with false costs no device call; with true the surface is put back to factors of 1.
    // That makes two calls in all: one from registering other, one from this reset.
    manager.UnregisterSurface(&other, false);
    manager.UnregisterSurface(&surface, true);
    ASSERT_EQ(2u, m_Device.scaleCalls.size());
    EXPECT_EQ(&surface, m_Device.scaleCalls[1].surface);
    EXPECT_EQ(1.0f, m_Device.scaleCalls[1].width);
    EXPECT_EQ(1.0f, m_Device.scaleCalls[1].height);
    EXPECT_EQ(0u, manager.GetRegisteredSurfaceCount());
}

TEST(FrameTimingManagerTest, AnswersEveryQuestionWithAnEmptyMeasurement)
{
    EXPECT_EQ(nullptr, GetFrameTimingManager());
    CreateFrameTimingManager();
    FrameTimingManager* manager = GetFrameTimingManager();
    ASSERT_NE(nullptr, manager);
    FrameTiming timings[2] = {};
    // A marker: since no timings are returned, the caller's array has to keep its 7 rather than be
    // zeroed.
    timings[0].syncInterval = 7;
    manager->CaptureFrameTimings();
    EXPECT_EQ(0u, manager->GetLatestTimings(2, timings));
    EXPECT_EQ(7u, timings[0].syncInterval);
    EXPECT_EQ(0.0, manager->GetVSyncsPerSecond());
    EXPECT_EQ(0u, manager->GetGpuTimerFrequency());
    EXPECT_EQ(0u, manager->GetCpuTimerFrequency());
    DestroyFrameTimingManager();
    EXPECT_EQ(nullptr, GetFrameTimingManager());
}
