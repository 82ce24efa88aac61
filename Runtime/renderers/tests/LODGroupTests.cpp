// LOD groups: the component, the manager's records, the per-camera selection with its
// fades, and the links between groups and renderers.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/renderers/BillboardAsset.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/LODGroupManager.h"

#include <cmath>

namespace
{
// The time in seconds that the startup clock reads during these tests. Tests assign it directly
// instead of waiting.
double s_Clock = 0.0;
double ReadTestClock()
{
    return s_Clock;
}

// Fixture with a clock under the test's control and helpers for groups, levels and cameras. The
// group manager is reached through a global function and is not a member here, so tests put back
// the settings they change on it and destroy the groups they make.
class LODGroupTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // The order matters: the clock gets its value, then the reading function is replaced, then
        // a first reading fixes the origin at 100. A test that sets 101.0 is thus one second after
        // the start.
        s_Clock = 100.0;
        SetStartupClockReading(ReadTestClock);
        GetStartupClockReadingOrigin();
    }
    void TearDown() override
    {
        SetStartupClockReading(nullptr);
        RendererTest::TearDown();
    }
    // The clock's origin is set by the first reading after a replacement.
    static void GetStartupClockReadingOrigin() { GetTimeSinceStartup(); }

    // Replaces the levels a new group starts with by one level for each height, listed from the
    // most detailed down. The caller destroys the game object. With the default size of 2, a
    // height of 0.5 gives a switching distance of 2 / 0.5 = 4.
    LODGroup* MakeGroup(const char* name, std::initializer_list<float> heights, float size = 2.0f)
    {
        GameObject* gameObject = MakeGameObject(name);
        LODGroup* group = static_cast<LODGroup*>(AddComponent(*gameObject, &LODGroup::s_TypeRecord));
        std::vector<LOD> lods;
        for (float height : heights)
        {
            LOD& level = lods.emplace_back();
            level.screenRelativeHeight = height;
        }
        group->SetLODs(lods.data(), lods.size());
        group->SetSize(size);
        return group;
    }
    // Levels name their renderers by instance ID. This changes only the caller's copy of the
    // level; the group learns of it through the next SetLODs.
    static void AddRendererToLevel(LOD& level, const Renderer& renderer)
    {
        LODRenderer& entry = level.renderers.emplace_back();
        entry.instanceID = renderer.GetInstanceID();
    }
    LODGroupManager& Manager() { return GetLODGroupManager(); }
    // Puts the camera on the z axis, so for a group at the origin the distance to the camera is
    // exactly the argument.
    static LODParameters Perspective(float distance)
    {
        LODParameters parameters;
        parameters.cameraPosition = Vector3f(0, 0, -distance);
        parameters.fieldOfView = 60.0f;
        return parameters;
    }
};

TEST_F(LODGroupTest, NewGroupHasThreeEmptyLevels)
{
    GameObject* gameObject = MakeGameObject("new group");
    LODGroup* group = static_cast<LODGroup*>(AddComponent(*gameObject, &LODGroup::s_TypeRecord));
    ASSERT_EQ(group->GetLODCount(), 3);
    EXPECT_FLOAT_EQ(group->GetLOD(0).screenRelativeHeight, 0.6f);
    EXPECT_FLOAT_EQ(group->GetLOD(1).screenRelativeHeight, 0.3f);
    EXPECT_FLOAT_EQ(group->GetLOD(2).screenRelativeHeight, 0.1f);
    EXPECT_EQ(group->GetSize(), 1.0f);
    EXPECT_EQ(group->GetFadeMode(), kLODFadeModeNone);
    EXPECT_FALSE(group->GetAnimateCrossFading());
    EXPECT_TRUE(group->GetEnabled());
    // An enabled group has a record in the manager, and its index is not 0. Index 0 means no
    // record, as the disabled group shows below.
    EXPECT_NE(group->GetManagerIndex(), 0u);
    gameObject->GetTransformPtr()->SetLocalScale(Vector3f(2, -3, 1));
    group->SetSize(4.0f);
    // The size is scaled by the largest axis without its sign: 4 x |-3| = 12.
    EXPECT_FLOAT_EQ(group->GetWorldSpaceSize(), 12.0f);
    group->SetEnabled(false);
    EXPECT_EQ(group->GetManagerIndex(), 0u);
    DestroyObjectImmediate(gameObject);
}

TEST_F(LODGroupTest, DistancesSelectLevels)
{
    LODGroup* group = MakeGroup("distances", {0.5f, 0.25f, 0.1f});
    const LODGroupRecord& record = Manager().GetRecord(group->GetManagerIndex());
    // Each distance is the size over the level's height: 2 / 0.5, 2 / 0.25 and 2 / 0.1. Past the
    // last one the group is culled.
    EXPECT_FLOAT_EQ(record.distances[0], 4.0f);
    EXPECT_FLOAT_EQ(record.distances[1], 8.0f);
    EXPECT_FLOAT_EQ(record.distances[2], 20.0f);
    struct Case
    {
        float distance;
        uint8_t mask;
    };
    // The masks have one bit per level, and 0 means culled. With a 60 degree view, size 2 at
    // distance d covers 2 / (2 x d x tan 30) of the screen height: 0.58 at 3 (level 0), 0.35 at 5
    // (level 1) and 0.096 at 18. The last is below 0.1, so the group is culled at 18 although 18
    // is less than 20.
    const Case cases[] = {{3.0f, 0b1}, {5.0f, 0b10}, {18.0f, 0}};
    // The results are indexed by manager index, so the arrays need room for every record and not
    // just for this group.
    std::vector<uint8_t> masks(Manager().GetRecordCount());
    std::vector<float> fades(Manager().GetRecordCount());
    for (const Case& c : cases)
    {
        Manager().CalculateLODMasks(Perspective(c.distance), masks.data(), fades.data(), 0.0f);
        EXPECT_EQ(masks[group->GetManagerIndex()], c.mask) << c.distance;
    }
    // The most detailed level allowed.
    Manager().maximumLODLevel = 1;
    Manager().CalculateLODMasks(Perspective(3.0f), masks.data(), fades.data(), 0.0f);
    EXPECT_EQ(masks[group->GetManagerIndex()], 0b10);
    // The group's last level is 2, so a limit of 3 leaves it nothing to draw.
    Manager().maximumLODLevel = 3;
    Manager().CalculateLODMasks(Perspective(3.0f), masks.data(), fades.data(), 0.0f);
    EXPECT_EQ(masks[group->GetManagerIndex()], 0);
    Manager().maximumLODLevel = 0;
    // An orthographic camera: the scaled distance is 2 x size / bias everywhere.
    LODParameters orthographic;
    orthographic.orthographic = 1;
    orthographic.orthographicSize = 5.0f;
    // The scaled distance is 2 x 5 / 2 = 5, between 4 and 8, which is level 1. With a bias of 1 it
    // would be 10 and choose level 2.
    Manager().lodBias = 2.0f;
    Manager().CalculateLODMasks(orthographic, masks.data(), fades.data(), 0.0f);
    EXPECT_EQ(masks[group->GetManagerIndex()], 0b10);
    // The bias belongs to the manager, so it is put back for the tests that follow, like the
    // maximum level above.
    Manager().lodBias = 1.0f;
    DestroyObjectImmediate(group->GetGameObjectPtr());
}

TEST_F(LODGroupTest, CrossFadeFollowsTheDistance)
{
    LODGroup* group = MakeGroup("cross fade", {0.5f, 0.25f, 0.1f});
    std::vector<LOD> lods(group->GetLODs().begin(), group->GetLODs().end());
    lods[0].fadeTransitionWidth = 0.2f;
    group->SetLODs(lods.data(), lods.size());
    group->SetFadeMode(kLODFadeModeCrossFade);
    const LODGroupRecord& record = Manager().GetRecord(group->GetManagerIndex());
    // The fade parameter is the length of the transition in distance. The fade starts at height
    // 0.6, which is distance 2 / 0.6 = 3.333, and ends at 4, so it is 0.6667 long.
    EXPECT_NEAR(record.fadeParameters[0], 0.6667f, 1e-4f);
    uint8_t mask = 0;
    float fade = 0.0f;
    // The distance is compared with the record's distances as it stands, with no camera scaling.
    // At 3.5 the fade is (4 - 3.5) / 0.6667 = 0.75.
    ComputeLODMaskAndFade(record, 0, 1, mask, fade, 3.5f, 0.0f);
    EXPECT_EQ(mask, 0b11);
    EXPECT_NEAR(fade, 0.75f, 1e-4f);
    EXPECT_NEAR(ComputeLODFade(0b01, mask, fade), 0.75f, 1e-4f);
    // The coarser of the two levels gets the rest, 1 - 0.75, so the two always add up to one
    // during a fade.
    EXPECT_NEAR(ComputeLODFade(0b10, mask, fade), 0.25f, 1e-4f);
    DestroyObjectImmediate(group->GetGameObjectPtr());
}

TEST_F(LODGroupTest, RendererFadeValues)
{
    struct Case
    {
        uint8_t renderer;
        uint8_t group;
        float fade;
        float expected;
    };
    // With two group bits the renderer in the lower one gets the fade and the other gets one minus
    // it. An even 0.5 is moved to 0.499 and 0.501, and 0.0004 is raised to 0.001. A renderer in
    // the group's single level gets the fade negated, or 0 if the fade is already negative. A
    // renderer in both levels, a culled group and a mask of three bits all give 0.
    const Case cases[] = {
        {0b01, 0b11, 0.5f, 0.499f},
        {0b10, 0b11, 0.5f, 0.501f},
        {0b01, 0b11, 0.0004f, 0.001f},
        {0b01, 0b01, 0.3f, -0.3f},
        {0b11, 0b11, 0.3f, 0.0f},
        {0b01, 0b00, 0.3f, 0.0f},
        {0b01, 0b111, 0.3f, 0.0f},
        {0b01, 0b01, -0.2f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ComputeLODFade(c.renderer, c.group, c.fade), c.expected) << int(c.renderer) << " " << int(c.group) << " " << c.fade;
    // The float comparison above takes 0 and -0 as equal, so the sign is tested on its own:
    // negating a fade of 0 gives -0.
    EXPECT_TRUE(std::signbit(ComputeLODFade(0b01, 0b01, 0.0f)));
}

TEST_F(LODGroupTest, AnimatedCrossFadesStepWithTime)
{
    LODGroup* group = MakeGroup("animated", {0.5f, 0.25f, 0.1f});
    group->SetFadeMode(kLODFadeModeCrossFade);
    group->SetAnimateCrossFading(true);
    const LODGroupRecord& record = Manager().GetRecord(group->GetManagerIndex());
    // A step is the part of the whole fade done per call: 0.125 of 0.5, or 0.25, so a fade is over
    // after four steps.
    const float step = 0.125f / 0.5f;
    // mask and fade are both input and output. They carry the state from call to call, so the
    // loops below depend on running in this order.
    uint8_t mask = 0b01;
    float fade = 0.0f;
    // Distance 5 asks for level 1. The first call only starts the fade, at 1, and the next ones
    // lower it by 0.25 each.
    const float expectedOut[] = {1.0f, 0.75f, 0.5f, 0.25f};
    for (float expected : expectedOut)
    {
        ComputeLODMaskAndFade(record, 0, 1, mask, fade, 5.0f, step);
        EXPECT_EQ(mask, 0b11);
        EXPECT_FLOAT_EQ(fade, expected);
    }
    // The fifth call brings the fade to 0, which ends it: level 0 leaves the mask and level 1
    // stays alone.
    ComputeLODMaskAndFade(record, 0, 1, mask, fade, 5.0f, step);
    EXPECT_EQ(mask, 0b10);
    EXPECT_EQ(fade, 0.0f);
    // The fade value belongs to level 0 in both directions, so on the way back it rises from 0,
    // again without a step on the first call.
    const float expectedBack[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (float expected : expectedBack)
    {
        ComputeLODMaskAndFade(record, 0, 1, mask, fade, 3.0f, step);
        EXPECT_EQ(mask, 0b11);
        EXPECT_FLOAT_EQ(fade, expected);
    }
    ComputeLODMaskAndFade(record, 0, 1, mask, fade, 3.0f, step);
    EXPECT_EQ(mask, 0b01);
    DestroyObjectImmediate(group->GetGameObjectPtr());
}

TEST_F(LODGroupTest, CameraSelectionIsComputedOncePerMillisecond)
{
    LODGroup* group = MakeGroup("camera", {0.5f, 0.25f, 0.1f});
    group->SetFadeMode(kLODFadeModeCrossFade);
    group->SetAnimateCrossFading(true);
    const uint32_t index = group->GetManagerIndex();
    // Filled by each call for one camera, here number 77, and indexed by manager index.
    LODDataArray view;
    s_Clock = 101.0;
    Manager().GetCameraLODData(view, 77, Perspective(3.0f), 0.125f);
    // A camera's first selection takes its level at once; there is no earlier level to fade from.
    EXPECT_EQ(view.masks[index], 0b01);
    s_Clock = 101.1;
    Manager().GetCameraLODData(view, 77, Perspective(5.0f), 0.125f);
    EXPECT_EQ(view.masks[index], 0b11);
    // The move to distance 5 starts a fade from level 0 to level 1, and its first value is 1.
    EXPECT_EQ(view.fades[index], 1.0f);
    // Within a millisecond: not advanced again.
    s_Clock = 101.1005;
    Manager().GetCameraLODData(view, 77, Perspective(5.0f), 0.125f);
    // Another step would have given 1 - 0.125 / 0.5 = 0.75.
    EXPECT_EQ(view.fades[index], 1.0f);
    // Idle for longer than the fade duration: the camera's selection is dropped.
    s_Clock = 102.0;
    // Compared as a difference, so that cameras other than this one do not matter. Camera 77 was
    // last used about 0.9 seconds ago.
    const uint32_t cameras = Manager().GetCameraCount();
    Manager().RemoveStaleCameraData();
    EXPECT_EQ(Manager().GetCameraCount(), cameras - 1);
    DestroyObjectImmediate(group->GetGameObjectPtr());
}

TEST_F(LODGroupTest, RenderersAreLinkedWithTheirMasks)
{
    TestRenderer* shared = MakeRendererObject("shared");
    TestRenderer* coarse = MakeRendererObject("coarse");
    LODGroup* first = MakeGroup("first", {0.5f, 0.25f, 0.1f});
    std::vector<LOD> lods(first->GetLODs().begin(), first->GetLODs().end());
    // The same renderer is in levels 0 and 2, so its mask is 0b101. It is linked once, with the
    // bits of both levels joined.
    AddRendererToLevel(lods[0], *shared);
    AddRendererToLevel(lods[2], *shared);
    AddRendererToLevel(lods[1], *coarse);
    first->SetLODs(lods.data(), lods.size());
    const SceneNode& node = GetRendererRegistryPtr()->GetNode(shared->GetSceneHandle());
    EXPECT_EQ(node.lodMask, 0b101);
    EXPECT_EQ(node.GetLODGroupIndex(), first->GetManagerIndex());
    EXPECT_EQ(shared->GetLODGroup(), first);
    int32_t index = 0;
    uint8_t mask = 0;
    shared->GetLODGroupIndexAndMask(index, mask);
    EXPECT_EQ(mask, 0b101);

    // Made before the second group so that its messages are caught. A renderer stays with the
    // first group that took it, and the second group then counts no renderer of its own.
    LogCapture log;
    LODGroup* second = MakeGroup("second", {0.5f});
    std::vector<LOD> other(1);
    other[0].screenRelativeHeight = 0.5f;
    AddRendererToLevel(other[0], *shared);
    second->SetLODs(other.data(), other.size());
    EXPECT_EQ(log.Count("Renderer 'shared' is registered with more than one LODGroup ('second' and 'first')."), 1);
    EXPECT_EQ(shared->GetLODGroup(), first);
    EXPECT_EQ(second->GetRegisteredRendererCount(), 0);

    // Removing the record at index 1 moves the last one there, nodes and cameras too.
    const uint32_t firstIndex = first->GetManagerIndex();
    const uint32_t secondIndex = second->GetManagerIndex();
    // Removal fills the gap with the last record, so the checks below need the second group to be
    // last.
    ASSERT_EQ(secondIndex, Manager().GetRecordCount() - 1);
    LODDataArray view;
    s_Clock = 101.0;
    Manager().GetCameraLODData(view, 5, Perspective(3.0f), 0.0f);
    const uint8_t secondMask = view.masks[secondIndex];
    // The second group has a single level with height 0.5, and at distance 3 it covers about 0.58
    // of the screen height.
    EXPECT_EQ(secondMask, 0b1);
    // Gives the second group a renderer it can keep, to see whether that renderer's node follows
    // the group to its new index.
    TestRenderer* secondOwn = MakeRendererObject("second own");
    AddRendererToLevel(other[0], *secondOwn);
    second->SetLODs(other.data(), other.size());
    DestroyObjectImmediate(first->GetGameObjectPtr());
    EXPECT_EQ(second->GetManagerIndex(), firstIndex);
    EXPECT_EQ(GetRendererRegistryPtr()->GetNode(secondOwn->GetSceneHandle()).GetLODGroupIndex(), firstIndex);
    // Within the same millisecond: the moved entries are read as they were.
    Manager().GetCameraLODData(view, 5, Perspective(3.0f), 0.0f);
    EXPECT_EQ(view.masks[firstIndex], secondMask);
    EXPECT_EQ(shared->GetLODGroup(), nullptr);
    EXPECT_EQ(GetRendererRegistryPtr()->GetNode(shared->GetSceneHandle()).lodMask, 0);
    // Camera 5 would otherwise stay in the manager after the test.
    Manager().RemoveCameraData(5);
    DestroyObjectImmediate(second->GetGameObjectPtr());
    DestroyRendererObject(secondOwn);
    DestroyRendererObject(coarse);
    DestroyRendererObject(shared);
}

TEST_F(LODGroupTest, EighthLevelCannotFadeToCulled)
{
    TestRenderer* renderer = MakeRendererObject("eighth");
    LODGroup* group = MakeGroup("eight", {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f});
    std::vector<LOD> lods(group->GetLODs().begin(), group->GetLODs().end());
    // Level 7 takes the highest bit of the 8-bit level mask, so no bit is left for a state after
    // it to fade to.
    AddRendererToLevel(lods[7], *renderer);
    group->SetLODs(lods.data(), lods.size());
    // Captures from here on, so that only messages from SetFadeMode are counted.
    LogCapture log;
    group->SetFadeMode(kLODFadeModeCrossFade);
    EXPECT_EQ(log.Count("Cross-fading from LOD7 to Culled is disabled."), 1);
    DestroyObjectImmediate(group->GetGameObjectPtr());
    DestroyRendererObject(renderer);
}

TEST_F(LODGroupTest, TenStoredLevelsAreCutToEight)
{
    LODGroup* group = MakeGroup("ten", {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.15f, 0.1f});
    // SetLODs itself takes all ten levels, which is how the stored data comes to hold ten.
    EXPECT_EQ(group->GetLODCount(), 10);
    const std::vector<uint8_t> stored = WriteObject(*group);
    // The group is disabled before its data is overwritten, so it has no record in the manager
    // while it is read.
    group->SetEnabled(false);
    GameObject* own = group->GetGameObjectPtr();
    ReadObject(*group, stored);
    // The game object is fetched before the read and set again after it, as the last line destroys
    // the group through it.
    group->SetGameObjectInternal(own);
    // The cut to eight is expected after this check, not from reading alone.
    group->CheckConsistency();
    EXPECT_EQ(group->GetLODCount(), 8);
    DestroyObjectImmediate(own);
}

TEST_F(LODGroupTest, ForcingALevel)
{
    LODGroup* group = MakeGroup("forced", {0.5f, 0.25f});
    LogCapture log;
    group->ForceLOD(1);
    // The forced level is kept as a mask: level 1 is bit 1, and -1 clears it to 0, which means no
    // forced level.
    EXPECT_EQ(Manager().GetRecord(group->GetManagerIndex()).forcedLODMask, 0b10);
    group->ForceLOD(-1);
    EXPECT_EQ(Manager().GetRecord(group->GetManagerIndex()).forcedLODMask, 0);
    // The group has two levels, so 1 is the highest index and 2 is refused with a message.
    group->ForceLOD(2);
    EXPECT_EQ(log.Count("SetLODs: Attempting to force a LOD outside the number available LODs"), 1);
    group->SetEnabled(false);
    // Both indices are in range, so the two messages come from the group being disabled.
    group->ForceLOD(0);
    group->ForceLOD(1);
    EXPECT_EQ(log.Count("SetLODs: Attempting to force a LOD on a disabled LODGroup"), 2);
    group->RecalculateBounds();
    // The group has no renderers to measure, so its size falls from 2 to 1.
    EXPECT_EQ(group->GetSize(), 1.0f);
    DestroyObjectImmediate(group->GetGameObjectPtr());
}
} // namespace

namespace
{
TEST_F(LODGroupTest, MovedAndScaledGroupsUpdateTheirRecords)
{
    LODGroup* group = MakeGroup("moving", {0.5f, 0.25f});
    group->SetLocalReferencePoint(Vector3f(0, 1, 0));
    Transform* transform = group->GetGameObjectPtr()->GetTransformPtr();
    // Takes in the changes from making the group, so that the next update has just the move to
    // handle.
    UpdateLODGroupTransforms();
    transform->SetPosition(Vector3f(10, 0, 0));
    UpdateLODGroupTransforms();
    const LODGroupRecord& record = Manager().GetRecord(group->GetManagerIndex());
    EXPECT_FLOAT_EQ(record.worldReferencePoint.x, 10.0f);
    // The local point (0, 1, 0) is carried along by the move, giving (10, 1, 0).
    EXPECT_FLOAT_EQ(record.worldReferencePoint.y, 1.0f);
    transform->SetLocalScale(Vector3f(3, 1, 1));
    UpdateLODGroupTransforms();
    // The largest axis scale is 3, so the size is 2 x 3 = 6 and the first distance becomes 6 / 0.5
    // = 12.
    EXPECT_FLOAT_EQ(Manager().GetRecord(group->GetManagerIndex()).worldSize, 6.0f);
    EXPECT_FLOAT_EQ(Manager().GetRecord(group->GetManagerIndex()).distances[0], 12.0f);
    DestroyObjectImmediate(group->GetGameObjectPtr());
}
} // namespace

namespace
{
TEST_F(LODGroupTest, MeshBoundsComeFromTheMeshesTheRenderersDraw)
{
    LODGroup* group = MakeGroup("tree", {0.5f, 0.25f});
    group->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(10, 0, 0));
    MinMaxAABB box;
    CalculateLODGroupMeshBounds(box, *group);
    // An untouched box has an infinite minimum, so a caller can tell that nothing was measured.
    EXPECT_EQ(box.min.x, kInfinity) << "no renderer gives bounds";

    Mesh* mesh = NewTestObject<Mesh>();
    // Centre and half size: the mesh reaches from -1 to 1 in x and z and from 0 to 2 in y.
    mesh->SetBounds(AABB(Vector3f(0, 1, 0), Vector3f(1, 1, 1)));
    GameObject* trunk = MakeGameObject("trunk");
    trunk->GetTransformPtr()->SetPosition(Vector3f(12, 0, 0));
    MeshFilter* filter = static_cast<MeshFilter*>(AddComponent(*trunk, &MeshFilter::s_TypeRecord));
    Renderer* drawn = static_cast<Renderer*>(AddComponent(*trunk, &MeshRenderer::s_TypeRecord));
    filter->SetSharedMesh(mesh);
    // A mesh renderer without a filter and a renderer of another class add nothing.
    GameObject* bare = MakeGameObject("bare");
    Renderer* unfiltered = static_cast<Renderer*>(AddComponent(*bare, &MeshRenderer::s_TypeRecord));
    TestRenderer* other = MakeRendererObject("other");
    // Far to the side, so the box would be visibly too wide if this renderer were counted.
    other->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(-50, 0, 0));
    std::vector<LOD> lods(2);
    lods[0].screenRelativeHeight = 0.5f;
    lods[1].screenRelativeHeight = 0.25f;
    AddRendererToLevel(lods[0], *unfiltered);
    AddRendererToLevel(lods[0], *other);
    AddRendererToLevel(lods[1], *drawn);
    group->SetLODs(lods.data(), lods.size());
    CalculateLODGroupMeshBounds(box, *group);
    // The box is relative to the group. The trunk spans 11 to 13 in world x, and with the group at
    // 10 that becomes 1 to 3.
    EXPECT_EQ(box.min, Vector3f(1, 0, -1));
    EXPECT_EQ(box.max, Vector3f(3, 2, 1));

    DestroyRendererObject(other);
    DestroyObjectImmediate(bare);
    // The trunk goes before the mesh that its filter uses.
    DestroyObjectImmediate(trunk);
    DestroyObjectImmediate(mesh);
    DestroyObjectImmediate(group->GetGameObjectPtr());
}

TEST_F(LODGroupTest, BillboardBoundsComeFromTheirAsset)
{
    LODGroup* group = MakeGroup("tree", {0.5f, 0.25f});
    group->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(10, 0, 0));
    BillboardAsset* asset = NewTestObject<BillboardAsset>();
    asset->Reset();
    asset->SetWidth(2.0f);
    asset->SetHeight(4.0f);
    asset->SetBottom(1.0f);
    GameObject* far = MakeGameObject("far");
    far->GetTransformPtr()->SetPosition(Vector3f(12, 0, 0));
    BillboardRenderer* billboard = static_cast<BillboardRenderer*>(AddComponent(*far, &BillboardRenderer::s_TypeRecord));
    // A billboard without an asset adds nothing.
    GameObject* empty = MakeGameObject("empty");
    BillboardRenderer* assetless = static_cast<BillboardRenderer*>(AddComponent(*empty, &BillboardRenderer::s_TypeRecord));
    std::vector<LOD> lods(2);
    lods[0].screenRelativeHeight = 0.5f;
    lods[1].screenRelativeHeight = 0.25f;
    AddRendererToLevel(lods[0], *assetless);
    AddRendererToLevel(lods[1], *billboard);
    group->SetLODs(lods.data(), lods.size());
    MinMaxAABB box;
    CalculateLODGroupMeshBounds(box, *group);
    // Neither billboard has an asset yet, so the box stays empty even though both are in the
    // group's levels.
    EXPECT_EQ(box.min.x, kInfinity);
    billboard->SetBillboard(asset->GetInstanceID());
    CalculateLODGroupMeshBounds(box, *group);
    // The height runs from the bottom at 1 to 1 + 4 = 5. Half the width, 1, is used in z as well
    // as in x, and the x range 11 to 13 is again taken relative to the group at 10.
    EXPECT_EQ(box.min, Vector3f(1, 1, -1));
    EXPECT_EQ(box.max, Vector3f(3, 5, 1));

    DestroyObjectImmediate(empty);
    DestroyObjectImmediate(far);
    DestroyObjectImmediate(asset);
    DestroyObjectImmediate(group->GetGameObjectPtr());
}
} // namespace
