// Reflection probe refreshes over frames: the two queues and one step a frame, the
// waits (realtime probes off, realtime lighting not ready), the recursion guard, the
// render contexts probes share, and the capture textures' size limits.

#include "Runtime/cameras/ReflectionProbe.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/cameras/ReflectionProbeCapture.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Cube faces the probe camera rendered (each face is one camera render).
int s_ProbeCameraRenders = 0;
// Probe camera renders made while the camera manager's pass was marked as rendering.
int s_ProbeRendersInCameraPass = 0;
// The probe that asks for another refresh of itself from inside each camera render, or null to
// only count. It is static, so SetUp and TearDown both clear it; a pointer left over would reach a
// probe of an earlier test.
ReflectionProbe* s_RequestFromRender = nullptr;

// Registered as the beforeCameraRender callback for the length of each test. It ignores which
// camera renders, so the counts below hold only while no other camera renders in a test.
void CountProbeCameraRender(Camera&)
{
    ++s_ProbeCameraRenders;
    if (const CameraManager* cameras = GetCameraManagerPtr(); cameras != nullptr && cameras->IsRendering())
        ++s_ProbeRendersInCameraPass;
    if (s_RequestFromRender != nullptr)
        s_RequestFromRender->RenderProbe(ReflectionProbe::kNoTimeSlicing, 0, true);
}

// A lighting manager whose readiness the test switches by hand. It has no falloff table to give.
class NotReadyGI final : public RealtimeGIManager
{
public:
    FalloffRecord* GetLightFalloffTable() override { return nullptr; }
    bool IsLightingReady() override { return ready; }
    bool ready = false;
};

// Puts a fresh QualitySettings with realtime probes on into the manager table and counts camera
// renders through a callback. The probe manager itself is global and outlives each test, so its
// queue and render contexts are emptied by hand.
class ReflectionProbeUpdateTest : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        manager = GetReflectionProbeManager();
        ASSERT_NE(nullptr, manager);
        // Requests left in the global manager would add renders and frames to the counts.
        manager->ClearQueue();
        quality = Keep(static_cast<QualitySettings*>(
            Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
        quality->Reset();
        ASSERT_GT(quality->GetLevelCount(), 0);
        // With this switch off, queued refreshes stay in the queue and no face renders, so every
        // test starts with it on.
        quality->GetCurrentForWriting().realtimeReflectionProbes = true;
        GetManagerContext().SetManager(kManagerQualitySettings, quality);
        s_ProbeCameraRenders = 0;
        s_RequestFromRender = nullptr;
        GetGlobalCallbacks().beforeCameraRender.Register(CountProbeCameraRender);
    }
    void TearDown() override
    {
        GetGlobalCallbacks().beforeCameraRender.Unregister(CountProbeCameraRender);
        s_RequestFromRender = nullptr;
        // The probes go first, and then the queue and the contexts they used are cleared. The
        // context counts of a later test start from zero because of this release.
        for (GameObject* gameObject : objects)
            DestroyObjectImmediate(gameObject);
        manager->ClearQueue();
        manager->ReleaseRenderContexts(true);
        GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
        BlitTest::TearDown();
    }
    // Makes a realtime probe by setting its fields directly after the component is added. Callers
    // clear the queue afterwards so that only their own requests are measured. The default
    // resolution of 16 is the smallest the captures allow, so it gives no size warning.
    ReflectionProbe* AddRealtimeProbe(const char* name, int32_t refreshMode = ReflectionProbe::kRefreshViaScripting, int32_t resolution = 16)
    {
        GameObject* gameObject = MakeGameObject(name);
        objects.push_back(gameObject);
        auto* probe = static_cast<ReflectionProbe*>(AddComponent(*gameObject, &ReflectionProbe::s_TypeRecord, nullptr, nullptr));
        probe->m_Mode = ReflectionProbe::kModeRealtime;
        probe->m_RefreshMode = refreshMode;
        probe->m_Resolution = resolution;
        probe->m_HDR = false;
        return probe;
    }
    // Frames of the probe update until the probe has finished; -1 past the limit.
    int FramesUntilFinished(ReflectionProbe& probe, int32_t renderID, int limit)
    {
        for (int frame = 1; frame <= limit; ++frame)
        {
            // Updates are counted from 1, so a refresh that completes in the first update returns
            // 1.
            manager->Update();
            // Both must hold: the request with this ID is done and the probe's texture can be
            // used.
            if (probe.IsFinishedRendering(renderID) && probe.m_RealtimeTextureReady)
                return frame;
        }
        return -1;
    }
    ReflectionProbeManager* manager = nullptr;
    QualitySettings* quality = nullptr;
    std::vector<GameObject*> objects;
};

// Every mode renders six faces; only the number of updates differs: 1 without slicing, 3 with all
// faces at once and 8 with individual faces. The frame counts are exact, so adding or merging a
// step in the refresh changes them.
TEST_F(ReflectionProbeUpdateTest, TimeSlicedRefreshesTakeOneStepAFrameInRequestOrder)
{
    struct Case
    {
        const char* what;
        int32_t slicing;
        int frames;
        int faces;
    };
    const Case cases[] = {
        {"all faces at once", ReflectionProbe::kAllFacesAtOnce, 3, 6},
        {"individual faces", ReflectionProbe::kIndividualFaces, 8, 6},
        {"no time slicing", ReflectionProbe::kNoTimeSlicing, 1, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ReflectionProbe* probe = AddRealtimeProbe("probe");
        // The probes of earlier cases live until TearDown, so the queue is emptied for the new
        // one.
        manager->ClearQueue();
        s_ProbeCameraRenders = 0;
        const int32_t id = probe->RenderProbe(c.slicing, 0, false);
        EXPECT_EQ(c.frames, FramesUntilFinished(*probe, id, 20));
        EXPECT_EQ(c.faces, s_ProbeCameraRenders);
        EXPECT_FALSE(probe->m_RefreshPending);
        EXPECT_FALSE(probe->m_Dirty);
        EXPECT_EQ(nullptr, probe->m_RenderContext) << "the context went back";
        ASSERT_NE(nullptr, probe->m_RealtimeTexture);
        EXPECT_EQ(probe->m_RealtimeTexture->GetInstanceID(), probe->GetTexture());
    }

    // Two probes requested in the same frame: the second starts when the first is done.
    ReflectionProbe* first = AddRealtimeProbe("first");
    ReflectionProbe* second = AddRealtimeProbe("second");
    manager->ClearQueue();
    const int32_t firstID = first->RenderProbe(ReflectionProbe::kIndividualFaces, 0, false);
    const int32_t secondID = second->RenderProbe(ReflectionProbe::kIndividualFaces, 0, false);
    // The first probe takes its usual 8 updates although another request is waiting behind it.
    EXPECT_EQ(8, FramesUntilFinished(*first, firstID, 20));
    EXPECT_FALSE(second->IsFinishedRendering(secondID) && second->m_RealtimeTextureReady);
    // Counting starts again at 1 here, so the second probe finishes in update 16 overall. If the
    // two refreshes were interleaved, the first would need more than 8 updates or the second
    // fewer.
    EXPECT_EQ(8, FramesUntilFinished(*second, secondID, 20));
}

// The off-screen pass ends with the probes' update while its cameras still count as
// rendering: cameras a capture's callbacks add or remove wait for the pass's end.
TEST_F(ReflectionProbeUpdateTest, TheOffscreenPassRunsTheProbeUpdateBeforeItEnds)
{
    CameraManager* cameras = GetCameraManagerPtr();
    ASSERT_NE(nullptr, cameras);
    ReflectionProbe* probe = AddRealtimeProbe("probe");
    manager->ClearQueue();
    probe->RenderProbe(ReflectionProbe::kNoTimeSlicing, 0, false);
    s_ProbeCameraRenders = 0;
    // SetUp does not reset this counter, so it is cleared here before the pass runs.
    s_ProbeRendersInCameraPass = 0;
    // The pass itself drives the probes here; the test never calls the manager's update.
    cameras->RenderOffscreenCameras();
    EXPECT_EQ(6, s_ProbeCameraRenders);
    // Equal to the total above, so each of the six faces rendered while the pass was still marked
    // as rendering.
    EXPECT_EQ(6, s_ProbeRendersInCameraPass);
    EXPECT_FALSE(cameras->IsRendering());
}

// A second request for a probe that is already queued joins the first entry: one entry, and six
// renders instead of twelve.
TEST_F(ReflectionProbeUpdateTest, TwoFullRefreshRequestsGiveOneRefresh)
{
    ReflectionProbe* probe = AddRealtimeProbe("probe");
    manager->ClearQueue();
    // The mask 63 has its six lowest bits set, and six faces are rendered for it.
    manager->ScheduleUpdate(*probe, ReflectionProbeManager::kFullRefresh, 63);
    manager->ScheduleUpdate(*probe, ReflectionProbeManager::kFullRefresh, 63);
    EXPECT_EQ(1u, manager->GetFullRefreshes().size());
    EXPECT_TRUE(probe->m_RefreshPending);
    manager->ProcessUpdates();
    EXPECT_EQ(6, s_ProbeCameraRenders);
    EXPECT_TRUE(manager->GetFullRefreshes().empty());
    EXPECT_TRUE(probe->m_RealtimeTextureReady);
}

// The two waits differ in reach. The quality switch holds back both probes, while lighting that is
// not ready holds back only the one that refreshes on awake.
TEST_F(ReflectionProbeUpdateTest, QueuedWorkWaitsWhileRealtimeProbesAreOffOrTheLightingIsNotReady)
{
    ReflectionProbe* onAwake = AddRealtimeProbe("on awake", ReflectionProbe::kRefreshOnAwake);
    ReflectionProbe* scripted = AddRealtimeProbe("scripted");
    manager->ClearQueue();
    manager->ScheduleUpdate(*onAwake, ReflectionProbeManager::kFullRefresh, 63);
    manager->ScheduleUpdate(*scripted, ReflectionProbeManager::kFullRefresh, 63);

    quality->GetCurrentForWriting().realtimeReflectionProbes = false;
    manager->ProcessUpdates();
    EXPECT_EQ(0, s_ProbeCameraRenders);
    EXPECT_EQ(2u, manager->GetFullRefreshes().size()) << "both keep their place";

    quality->GetCurrentForWriting().realtimeReflectionProbes = true;
    // Realtime probes are on again, so only the lighting can now keep a probe waiting.
    NotReadyGI gi;
    RealtimeGIManager* previous = GetRealtimeGIManager();
    SetRealtimeGIManager(&gi);
    manager->ProcessUpdates();
    EXPECT_EQ(6, s_ProbeCameraRenders) << "the scripted probe runs at once";
    ASSERT_EQ(1u, manager->GetFullRefreshes().size());
    // The entry that waits stays queued while the one behind it is processed, so a waiting probe
    // does not block the others.
    EXPECT_EQ(onAwake, manager->GetFullRefreshes()[0].probe);
    gi.ready = true;
    manager->ProcessUpdates();
    // The manager is set back before gi goes out of scope, because only its address was
    // registered.
    SetRealtimeGIManager(previous);
    // The counter was not reset: six faces of the scripted probe plus six of the other one.
    EXPECT_EQ(12, s_ProbeCameraRenders);
    EXPECT_TRUE(manager->GetFullRefreshes().empty());
}

// While a capture renders, a new request is refused with an error and leaves nothing in the queue.
// The guard must be lifted when the capture ends, or no later refresh could be scheduled.
TEST_F(ReflectionProbeUpdateTest, ARequestFromInsideACaptureIsRefusedAsRecursion)
{
    ReflectionProbe* probe = AddRealtimeProbe("mirror");
    manager->ClearQueue();
    probe->RenderProbe(ReflectionProbe::kNoTimeSlicing, 0, false);
    // Set only after the first request is queued, so that this one is accepted and the callback's
    // requests come from within its capture.
    s_RequestFromRender = probe;
    LogCapture log;
    manager->ProcessUpdates();
    // A request from each face's render, each refused.
    EXPECT_EQ(6, log.Count("Reflection Probe 'mirror' cannot schedule a refresh at this point. Recursive rendering has been detected."));
    // The original request is done and none of the six refused ones got in.
    EXPECT_TRUE(manager->GetFullRefreshes().empty());
    s_RequestFromRender = nullptr;
    probe->RenderProbe(ReflectionProbe::kNoTimeSlicing, 0, true);
    EXPECT_EQ(1u, manager->GetFullRefreshes().size()) << "scheduling works again afterwards";
}

// RenderFaces makes a probe hold a context and FinishRefresh gives it back. A free context is
// reused by a probe with an equal key, and a new one is made only when none with that key is free.
TEST_F(ReflectionProbeUpdateTest, ProbesOfTheSameSettingsShareAContextUnlessTheirRefreshesOverlap)
{
    ReflectionProbe* a = AddRealtimeProbe("a");
    ReflectionProbe* b = AddRealtimeProbe("b");
    ReflectionProbe* other = AddRealtimeProbe("other", ReflectionProbe::kRefreshViaScripting, 32);
    EXPECT_EQ(ComputeReflectionProbeContextKey(*a), ComputeReflectionProbeContextKey(*b));
    // The two differ in resolution, 16 against 32, so the resolution is part of the key.
    EXPECT_NE(ComputeReflectionProbeContextKey(*a), ComputeReflectionProbeContextKey(*other));

    // One after the other: one context.
    manager->RenderFaces(*a, 63);
    manager->FinishRefresh(*a);
    manager->RenderFaces(*b, 63);
    manager->FinishRefresh(*b);
    EXPECT_EQ(1u, manager->GetRenderContexts().size());
    // Overlapping: a second one, and both are reused afterwards.
    manager->RenderFaces(*a, 63);
    // The only context is still held by the first probe, as its refresh has not been finished, so
    // a second one is made.
    manager->RenderFaces(*b, 63);
    EXPECT_NE(a->m_RenderContext, b->m_RenderContext);
    manager->FinishRefresh(*a);
    manager->FinishRefresh(*b);
    EXPECT_EQ(2u, manager->GetRenderContexts().size());
    // Two contexts are free at this point, but both belong to the other key, so the count goes to
    // 3.
    manager->RenderFaces(*other, 63);
    manager->FinishRefresh(*other);
    EXPECT_EQ(3u, manager->GetRenderContexts().size()) << "another resolution, another context";
    for (const ReflectionProbeRenderContext* context : manager->GetRenderContexts())
        EXPECT_EQ(1, context->isFree);
}

// Without a target the resolution is clamped to 16 at the low end and 2048 at the high end, with
// one warning when it changes. With a target texture its width is used instead, and the probe's
// own resolution is neither used nor warned about.
TEST_F(ReflectionProbeUpdateTest, CaptureTexturesKeepToTheResolutionLimitsOrTheTargetsWidth)
{
    struct Case
    {
        const char* what;
        int32_t resolution;
        int32_t targetWidth;
        int32_t width;
        const char* warning;
    };
    // The last case keeps the resolution of 4000 that warns in the first, and a target 32 wide
    // makes the result 32 with no message.
    const Case cases[] = {
        {"too large", 4000, 0, 2048,
            "The maximum cubemap resolution is 2048. The reflection probe 'probe' will use this resolution instead when baking the cubemap."},
        {"too small", 8, 0, 16,
            "The minimum cubemap resolution is 16. The reflection probe 'probe' will use this resolution instead when baking the cubemap."},
        {"within", 64, 0, 64, nullptr},
        {"the target decides", 4000, 32, 32, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ReflectionProbe* probe = AddRealtimeProbe("probe", ReflectionProbe::kRefreshViaScripting, c.resolution);
        RenderTexture* target = nullptr;
        if (c.targetWidth != 0)
        {
            target = MakeTarget(c.targetWidth, c.targetWidth);
            target->SetDimension(4);
            // The probe refers to its target by instance ID, not by pointer.
            probe->m_TargetTexture = target->GetInstanceID();
        }
        // Capturing starts after the probe and target are set up, so only messages from creating
        // the texture are counted.
        LogCapture log;
        RenderTexture* texture = probe->CreateRenderTexture(false);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(c.width, texture->GetWidth());
        EXPECT_EQ(4, texture->GetDimension());
        EXPECT_EQ(61u, texture->GetHideFlags());
        if (c.warning != nullptr)
            EXPECT_EQ(1, log.Count(c.warning));
        else
            EXPECT_EQ(0u, log.Messages().size());
        // The test called for this texture directly, so it also deletes it before the next case.
        DeleteObject(texture);
    }
}

// The camera is made on first use, and later calls return the same one. Its enabled flag must stay
// off, since the manager renders with it itself.
TEST_F(ReflectionProbeUpdateTest, TheHiddenProbeCameraIsMadeOnceAndStaysOutOfTheCameraLists)
{
    Camera* camera = manager->GetProbeCamera();
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(camera, manager->GetProbeCamera());
    EXPECT_STREQ("Reflection Probes Camera", camera->GetGameObjectPtr()->GetName());
    EXPECT_FALSE(camera->GetEnabled());
    EXPECT_EQ(16, camera->GetCameraType());
    EXPECT_EQ(61u, camera->GetGameObjectPtr()->GetHideFlags());
}
} // namespace
