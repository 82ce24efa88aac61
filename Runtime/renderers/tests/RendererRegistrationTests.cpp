// Scene membership through the registry, deferred changes while it is locked, the
// visibility notifications and the update manager's bounds refresh.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RendererUpdateManager.h"

#include <algorithm>

namespace
{
// Both accessors dereference without a check. That holds in a test body because
// RendererTest::SetUp asserts the registry and the manager are non-null, and a fatal failure there
// keeps the body from running.
class RendererRegistrationTest : public RendererTest
{
protected:
    RendererRegistry& Registry() { return *GetRendererRegistryPtr(); }
    RendererUpdateManager& Updates() { return *GetRendererUpdateManagerPtr(); }
};

TEST_F(RendererRegistrationTest, InactiveGameObjectsKeepRenderersOut)
{
    // Passing false builds the GameObject inactive, so the renderer is attached but has no scene
    // handle until Activate below. The node count of 0 shows that being enabled is not enough on
    // its own.
    TestRenderer* renderer = MakeRendererObject("inactive", nullptr, false);
    EXPECT_FALSE(renderer->IsInScene());
    EXPECT_EQ(Registry().GetNodeCount(), 0);
    renderer->GetGameObjectPtr()->Activate();
    ASSERT_TRUE(renderer->IsInScene());
    // The node holds its own copy of the renderer's settings, filled on entry to the scene. Having
    // no LOD group reads as index 0 with an empty mask in the node, while the renderer's own
    // accessor further down reports the same state as -1.
    const SceneNode& node = Registry().GetNode(renderer->GetSceneHandle());
    EXPECT_EQ(node.renderer, static_cast<RendererBase*>(renderer));
    EXPECT_EQ(node.GetShadowCastingMode(), 1);
    EXPECT_EQ(node.dynamicOccludee, 1);
    EXPECT_EQ(node.GetLODGroupIndex(), 0u);
    EXPECT_EQ(node.lodMask, 0);
    // Both start values differ from the expected ones, so the call has to write both outputs to
    // pass.
    int32_t index = 0;
    uint8_t mask = 1;
    renderer->GetLODGroupIndexAndMask(index, mask);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(mask, 0);
    DestroyRendererObject(renderer);
}

TEST_F(RendererRegistrationTest, EnablingTwiceAddsOnceAndDisablingAVisibleRendererTellsItOnce)
{
    TestRenderer* renderer = MakeRendererObject("visible");
    // The renderer is already in the scene after creation, so both calls are repeats. A second
    // registration would raise the node count to 2.
    renderer->SetEnabled(true);
    renderer->SetEnabled(true);
    EXPECT_EQ(Registry().GetNodeCount(), 1);
    VisibilityRecorder* recorder = AddVisibilityRecorder(*renderer);
    // Marks the renderer visible directly, without a culling pass, so that switching it off has a
    // visible state to end.
    renderer->RendererBecameVisible();
    EXPECT_TRUE(renderer->IsVisibleInScene());
    renderer->SetEnabled(false);
    renderer->SetEnabled(false);
    // The order is part of the contract: the object event comes before the message on becoming
    // visible and after it on becoming invisible. The second SetEnabled(false) adds no further
    // entry.
    const std::vector<std::string> expected = {"event 0", "visible", "invisible", "event 1"};
    EXPECT_EQ(recorder->log, expected);
    EXPECT_FALSE(renderer->IsInScene());
    EXPECT_FALSE(renderer->GetBecameVisibleFlag());
    DestroyRendererObject(renderer);
}

TEST_F(RendererRegistrationTest, CullingSendsWillRenderObjectWithTheRegistryLocked)
{
    TestRenderer* handling = MakeRendererObject("handling");
    TestRenderer* silent = MakeRendererObject("silent");
    VisibilityRecorder* recorder = AddVisibilityRecorder(*handling);
    VisibilityRecorder* other = AddVisibilityRecorder(*silent);
    // Sets the one bit that stands for the will-render message. The recorder was attached while
    // its mask was still 0, so UpdateSupportedMessages must run before the node's flag can follow.
    // The visibility messages are recorded even though their bits stay clear.
    recorder->supported = 1u << (kOnWillRenderObject.messageIndex % 32);
    handling->GetGameObjectPtr()->UpdateSupportedMessages();
    ASSERT_TRUE(Registry().GetNode(handling->GetSceneHandle()).GetWillRenderObject());
    ASSERT_FALSE(Registry().GetNode(silent->GetSceneHandle()).GetWillRenderObject());
    // The script switches its renderer off: the removal waits for the flush.
    recorder->onWillRender = [&] {
        // This runs inside CullRenderersForCamera. The renderer hears that it is invisible at
        // once, which is why the log below ends with "invisible" and "event 1" although its node
        // is still registered.
        EXPECT_TRUE(Registry().IsLocked());
        handling->SetEnabled(false);
    };
    // No plane keeps everything, a plane with nothing in front drops everything.
    struct Step
    {
        // The steps must run in this order, because the second one disables the renderer. With one
        // plane nothing becomes visible and the log stays empty. With none, only the handling
        // renderer is counted in `messaged`, since the silent one lacks the node flag.
        int planes;
        std::vector<std::string> log;
        size_t messaged;
    } steps[] = {{1, {}, 0}, {0, {"event 0", "visible", "will render", "invisible", "event 1"}, 1}};
    for (const Step& step : steps)
    {
        recorder->log.clear();
        CullResults results;
        SceneCullingParameters& p = results.sceneCullingParameters;
        // The span points at the registry's own bounds and node arrays rather than at copies, so
        // the entries have to stay in place during culling. The lock that defers the removal
        // ensures this.
        p.sources[kCullSourceDynamic] = SceneNodeSpan{Registry().GetDynamicBounds(), Registry().GetDynamicNodes(), uint64_t(Registry().GetDynamicNodeCount())};
        // The normal is zero and the distance -1, so any point gives 0 + 0 + 0 - 1 = -1 and lies
        // behind the plane. It takes part only when cullingPlaneCount is 1.
        p.cullingPlanes[0] = Plane{0, 0, 0, -1};
        p.cullingPlaneCount = step.planes;
        results.InitVisibleLists();
        CullRenderersForCamera(results);
        EXPECT_EQ(recorder->log, step.log) << step.planes;
        EXPECT_EQ(results.willRenderObject.size(), step.messaged) << step.planes;
    }
    // Culling gives the lock back but does not flush: both nodes are still counted until
    // ApplyPendingChanges takes out the disabled one.
    EXPECT_FALSE(Registry().IsLocked());
    EXPECT_EQ(Registry().GetNodeCount(), 2);
    Registry().ApplyPendingChanges();
    EXPECT_EQ(Registry().GetNodeCount(), 1);
    EXPECT_EQ(std::count(other->log.begin(), other->log.end(), "will render"), 0);
    DestroyRendererObject(handling);
    DestroyRendererObject(silent);
}

TEST_F(RendererRegistrationTest, DisablingBeforeTheFlushDropsTheDeferredAdd)
{
    TestRenderer* renderer = MakeRendererObject("deferred");
    // Leaves the scene while the registry is unlocked, so this removal is immediate and the enable
    // under the lock has to be queued as an add.
    renderer->SetEnabled(false);
    Registry().SetLocked(true);
    renderer->SetEnabled(true);
    EXPECT_FALSE(renderer->IsInScene());
    EXPECT_EQ(Registry().GetPendingAddCount(), 1);
    // Disabling under the lock has no node to remove. It has to cancel the queued add instead, or
    // the flush would put a disabled renderer into the scene.
    renderer->SetEnabled(false);
    Registry().SetLocked(false);
    Registry().ApplyPendingChanges();
    EXPECT_FALSE(renderer->IsInScene());
    EXPECT_EQ(Registry().GetNodeCount(), 0);

    // Without the cancel the flush adds it.
    Registry().SetLocked(true);
    renderer->SetEnabled(true);
    Registry().SetLocked(false);
    // UpdateBeforeRender flushes the queued changes as well, so a frame needs no separate
    // ApplyPendingChanges call.
    Registry().UpdateBeforeRender();
    EXPECT_TRUE(renderer->IsInScene());
    DestroyRendererObject(renderer);
}

TEST_F(RendererRegistrationTest, RemovalsWhileLockedWaitAndTheLastNodeFillsTheGap)
{
    std::vector<TestRenderer*> renderers;
    for (int i = 0; i < 10; ++i)
        renderers.push_back(MakeRendererObject("many"));
    // Handles are indices handed out in creation order. This relies on the registry being empty at
    // the start, which SetUp asserts.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(renderers[size_t(i)]->GetSceneHandle(), i);

    // Removing handle 3 moves the last node, handle 9, into the hole, so the array stays dense
    // with 9 nodes. The moved renderer must be told its new handle, or its later lookups would use
    // an index past the end.
    renderers[3]->SetEnabled(false);
    EXPECT_EQ(renderers[9]->GetSceneHandle(), 3);
    EXPECT_EQ(Registry().GetNode(3).renderer, static_cast<RendererBase*>(renderers[9]));

    // Locked: nodes stay, marked, until the flush; a re-add lands after the removals.
    Registry().SetLocked(true);
    renderers[2]->SetEnabled(false);
    renderers[7]->SetEnabled(false);
    EXPECT_EQ(Registry().GetNodeCount(), 9);
    EXPECT_TRUE(Registry().GetNode(2).IsRemovalPending());
    // Renderer 2 is both marked for removal and queued for adding. Its old node goes first and a
    // new one is appended, so the flush leaves 9 - 2 + 1 = 8 nodes.
    renderers[2]->SetEnabled(true);
    Registry().SetLocked(false);
    Registry().ApplyPendingChanges();
    EXPECT_EQ(Registry().GetNodeCount(), 8);
    // Handles may have moved during the flush, so the check is the round trip from renderer to
    // handle to node, not fixed numbers. Renderers 3 and 7 are out of the scene and have no node
    // to look up.
    for (TestRenderer* renderer : renderers)
    {
        if (renderer->IsInScene())
        {
            EXPECT_EQ(Registry().GetNode(renderer->GetSceneHandle()).renderer, static_cast<RendererBase*>(renderer));
        }
    }
    EXPECT_TRUE(renderers[2]->IsInScene());
    EXPECT_FALSE(renderers[7]->IsInScene());

    LogCapture log;
    // With 8 nodes the valid handles are 0 to 7, so 8 is the first one past the end. It is refused
    // with a message and a null result.
    EXPECT_EQ(Registry().RemoveRenderer(8), nullptr);
    EXPECT_EQ(log.Count("Invalid SceneHandle"), 1);
    for (TestRenderer* renderer : renderers)
    {
        DestroyRendererObject(renderer);
    }
}

TEST_F(RendererRegistrationTest, TwoRenderersOnOneGameObjectShareTheCount)
{
    TestRenderer* first = MakeRendererObject("pair");
    GameObject* gameObject = first->GetGameObjectPtr();
    // Attached by hand: the component rules allow one renderer per GameObject.
    TestRenderer* second = NewTestObject<TestRenderer>();
    // The hand-made sequence attaches the component before Reset and Awake, so that Awake finds an
    // active GameObject and brings the renderer into the scene. The count of 2 below depends on
    // it.
    gameObject->AddComponentAtEnd(second);
    second->Reset();
    second->ResetWithContext();
    second->Awake(kAwakeComponentCreation);
    // The count is looked up by the GameObject's instance ID, so both renderers share one entry
    // and each SetEnabled(false) lowers it by one.
    EXPECT_EQ(Renderer::GetSceneRendererCount(gameObject->GetInstanceID()), 2);
    first->SetEnabled(false);
    EXPECT_EQ(Renderer::GetSceneRendererCount(gameObject->GetInstanceID()), 1);
    second->SetEnabled(false);
    EXPECT_EQ(Renderer::GetSceneRendererCount(gameObject->GetInstanceID()), 0);
    // Destroys the shared GameObject and the second renderer with it, so that one needs no call of
    // its own.
    DestroyRendererObject(first);
}

TEST_F(RendererRegistrationTest, LayerChangesReachTheNode)
{
    TestRenderer* renderer = MakeRendererObject("layer");
    // Culling is handed the nodes, not the renderers, so each of these setters has to write
    // through to the node of a renderer that is already in the scene.
    renderer->GetGameObjectPtr()->SetLayer(5);
    EXPECT_EQ(Registry().GetNode(renderer->GetSceneHandle()).layer, 5);
    renderer->SetShadowCastingMode(3);
    renderer->SetDynamicOccludee(false);
    EXPECT_EQ(Registry().GetNode(renderer->GetSceneHandle()).GetShadowCastingMode(), 3);
    EXPECT_EQ(Registry().GetNode(renderer->GetSceneHandle()).dynamicOccludee, 0);
    DestroyRendererObject(renderer);
}

TEST_F(RendererRegistrationTest, UnmovedRenderersAreNotVisited)
{
    TestRenderer* still = MakeRendererObject("still");
    TestRenderer* moving = MakeRendererObject("moving");
    // Uses up the changes left by creation. Without this first pass both renderers would still be
    // due for a visit and both markers would be overwritten.
    PrepareSceneForRendering();
    // Marks that only a visit would overwrite.
    const AABB marker(Vector3f(42, 42, 42), Vector3f(1, 1, 1));
    still->GetTransformInfoInternal().worldAABB = marker;
    moving->GetTransformInfoInternal().worldAABB = marker;
    moving->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(0, 5, 0));
    PrepareSceneForRendering();
    EXPECT_EQ(still->GetTransformInfoInternal().worldAABB.m_Center.x, 42.0f);
    // The local box is centred on the origin, so moving the transform to y = 5 puts the world
    // centre at 5. The next line checks that the registry's bounds array received the same result.
    EXPECT_EQ(moving->GetTransformInfoInternal().worldAABB.m_Center.y, 5.0f);
    EXPECT_EQ(Registry().GetBoundsAt(moving->GetSceneHandle()).m_Center.y, 5.0f);
    // Up to date: the immediate update leaves it alone too.
    EXPECT_EQ(still->GetWorldAABB().m_Center.x, 42.0f);
    // A bounds change is picked up without a move.
    still->SetLocalBounds(AABB(Vector3f(0, 0, 1), Vector3f(2, 2, 2)));
    // The transform has not moved, so the new centre is the local z of 1 plus 0. SetLocalBounds
    // calls BoundsChanged, which makes the marker out of date.
    EXPECT_EQ(still->GetWorldAABB().m_Center.z, 1.0f);
    DestroyRendererObject(moving);
    DestroyRendererObject(still);
}

TEST_F(RendererRegistrationTest, RendererOutsideTheSceneIsRecomputedEveryTime)
{
    TestRenderer* renderer = MakeRendererObject("outside");
    renderer->SetEnabled(false);
    renderer->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(2, 0, 0));
    EXPECT_EQ(renderer->GetWorldAABB().m_Center.x, 2.0f);
    // Spoils the stored box to show that it is not reused. In the scene a value like this would
    // survive, as the marker of 42 does in the test before. Outside it, each read computes the box
    // again from the transform and returns 2.
    renderer->GetTransformInfoInternal().worldAABB.m_Center.x = 9.0f;
    EXPECT_EQ(renderer->GetWorldAABB().m_Center.x, 2.0f);
    DestroyRendererObject(renderer);
}

TEST_F(RendererRegistrationTest, PreviousMatricesFollowTheFrames)
{
    TestRenderer* renderer = MakeRendererObject("motion");
    Transform* transform = renderer->GetGameObjectPtr()->GetTransformPtr();
    // The frame counter is advanced before each move and update. It separates one frame's matrices
    // from the next, so the order of these three steps matters.
    Updates().IncrementFrame();
    transform->SetPosition(Vector3f(1, 0, 0));
    PrepareSceneForRendering();
    // First update after entering the scene: no motion.
    EXPECT_EQ(renderer->GetTransformInfoInternal().prevWorldMatrix.Get(0, 3), 1.0f);

    Updates().IncrementFrame();
    transform->SetPosition(Vector3f(2, 0, 0));
    PrepareSceneForRendering();
    // Element (0, 3) holds the x translation. The update moves the old value, 1, to the previous
    // matrix before it stores 2 as the current one.
    EXPECT_EQ(renderer->GetTransformInfoInternal().prevWorldMatrix.Get(0, 3), 1.0f);
    EXPECT_EQ(renderer->GetTransformInfoInternal().worldMatrix.Get(0, 3), 2.0f);

    // Not moved in the next frame: the previous matrix catches up once.
    Updates().IncrementFrame();
    // A renderer that has stopped needs one more visit. Without it the previous matrix would stay
    // at 1 against a current 2, and the renderer would keep reporting motion.
    PrepareSceneForRendering();
    EXPECT_EQ(renderer->GetTransformInfoInternal().prevWorldMatrix.Get(0, 3), 2.0f);
    DestroyRendererObject(renderer);
}
} // namespace

TEST_F(RendererRegistrationTest, JobDataRecordsPointAtTheRegistryBoxesAndStartUnstamped)
{
    TestRenderer* renderer = MakeRendererObject("job data");
    struct Case
    {
        RendererRegistry* registry;
        bool forRenderer;
    };
    // Covers both creation functions, each with and without a registry. Without one, the record is
    // still created and its bounds pointer is null.
    const Case cases[] = {{&Registry(), false}, {&Registry(), true}, {nullptr, false}, {nullptr, true}};
    for (const Case& c : cases)
    {
        RendererUpdateJobData* data = c.forRenderer ? CreateRendererUpdateJobDataForRenderer(c.registry, *renderer, kMemTempAlloc)
                                                    : CreateRendererUpdateJobData(c.registry, kMemTempAlloc);
        ASSERT_NE(nullptr, data);
        // The records must start on a 16-byte boundary, whichever function made them.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data) % 16) << c.forRenderer;
        EXPECT_EQ(c.registry != nullptr ? Registry().GetBounds() : nullptr, data->bounds);
        EXPECT_EQ(-1, data->frame);
        DestroyRendererUpdateJobData(data, kMemTempAlloc);
    }
    // Destroying a null record is allowed and does nothing.
    DestroyRendererUpdateJobData(nullptr, kMemTempAlloc);

    // A larger record's head, as the skinned renderers' bounds data keeps it.
    struct Larger
    {
        RendererUpdateJobData head;
        // Sits right behind the head, so an initialiser that wrote past its own record would
        // change the 5. The head starts with a null pointer and 7, both different from the
        // expected results.
        int32_t extra;
    } larger = {{nullptr, 7}, 5};
    InitRendererUpdateJobData(larger.head, &Registry());
    EXPECT_EQ(Registry().GetBounds(), larger.head.bounds);
    EXPECT_EQ(-1, larger.head.frame);
    EXPECT_EQ(5, larger.extra);
    DestroyRendererObject(renderer);
}
