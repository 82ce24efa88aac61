// What the skinned renderers ask of an Animator: the Animator above them, its pose
// fence, and the skeleton nodes of their bones when the Animator has no Transform
// hierarchy (bones then follow the avatar's skeleton, not Transforms).
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/avatars/HumanDescription.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/playables/tests/AnimatorTestSupport.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/tests/SetClip.h"
#include "Modules/director/Playable.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// "Rig" with a child "Arm" and a grandchild "Hand", animated by an Animator on Rig
// whose generic avatar is built from that hierarchy.
class AnimatorSkinningServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Rig = MakeGameObject("Rig");
        m_Arm = MakeGameObject("Arm", m_Rig);
        m_Hand = MakeGameObject("Hand", m_Arm);
        m_Avatar = NewTestObject<Avatar>();
        m_Avatar->SetName("RigAvatar");
        ASSERT_TRUE(AvatarBuilder::BuildAvatar(*m_Avatar, *m_Rig, HumanDescription(), AvatarBuildOptions()).empty());
        m_Animator = static_cast<Animator*>(AddComponentWithoutChecks(*m_Rig, &Animator::s_TypeRecord));
        m_Animator->SetAvatar(m_Avatar);
    }
    void TearDown() override
    {
        if (m_Rig != nullptr)
            DeleteGameObjectSubtree(m_Rig);
        DestroyObjectImmediate(m_Avatar);
    }
    int32_t NodeOf(const char* path)
    {
        const AvatarConstant* constant = m_Animator->GetBoundAvatarConstant();
        return constant != nullptr ? SkeletonFindNode(*constant->m_AvatarSkeleton, ComputeCRC32OfString(path)) : -1;
    }

    GameObject* m_Rig = nullptr;
    GameObject* m_Arm = nullptr;
    GameObject* m_Hand = nullptr;
    Avatar* m_Avatar = nullptr;
    Animator* m_Animator = nullptr;
};
} // namespace

TEST_F(AnimatorSkinningServicesTest, TheAnimatorOfTheGameObjectOrItsNearestAncestorServesItsRenderers)
{
    EXPECT_EQ(m_Animator, Animator::FindInParents(*m_Hand));
    EXPECT_EQ(m_Animator, Animator::FindInParents(*m_Rig));
    GameObject* apart = MakeGameObject("Apart");
    EXPECT_EQ(nullptr, Animator::FindInParents(*apart));
    // A nearer Animator wins.
    Animator* inner = static_cast<Animator*>(AddComponentWithoutChecks(*m_Arm, &Animator::s_TypeRecord));
    EXPECT_EQ(inner, Animator::FindInParents(*m_Hand));
    DeleteGameObjectSubtree(apart);
}

// Bone hashes map onto the avatar's skeleton only without a Transform hierarchy; the
// first missing bone gets -1, ends the mapping and names the avatar (or "NULL").
TEST_F(AnimatorSkinningServicesTest, BoneHashesMapOntoTheSkeletonOfAnAnimatorWithoutTransforms)
{
    const uint32_t arm = ComputeCRC32OfString("Arm");
    const uint32_t hand = ComputeCRC32OfString("Arm/Hand");
    const uint32_t missing = ComputeCRC32OfString("Leg");
    const char* kMismatch = "The input bones do not match the skeleton of the Avatar(";
    {
        LogCapture log;
        uint16_t out[2] = {77, 77};
        const uint32_t hashes[2] = {arm, hand};
        EXPECT_FALSE(m_Animator->MapSkeletonHashes(hashes, 2, out)) << "with its Transforms, bones follow them";
        EXPECT_EQ(77, out[0]);
        EXPECT_EQ(0, log.Count(kMismatch));
    }
    m_Animator->SetHasTransformHierarchy(false);
    ASSERT_GE(NodeOf("Arm"), 0);
    ASSERT_GE(NodeOf("Arm/Hand"), 0);

    struct Case
    {
        std::vector<uint32_t> hashes;
        bool result;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {{}, true, {77, 77, 77}},
        {{hand, arm}, true, {NodeOf("Arm/Hand"), NodeOf("Arm"), 77}},
        {{arm, missing, hand}, false, {NodeOf("Arm"), 0xFFFF, 77}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hashes.size());
        LogCapture log;
        uint16_t out[3] = {77, 77, 77};
        EXPECT_EQ(c.result, m_Animator->MapSkeletonHashes(c.hashes.data(), c.hashes.size(), out));
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(c.expected[i], int32_t(out[i])) << i;
        EXPECT_EQ(c.result ? 0 : 1, log.Count(std::string(kMismatch) + "RigAvatar).\nPlease check if the Avatar is generated in optimized mode"));
    }

    // The avatar object gone from the Animator while its skeleton is still bound.
    m_Animator->SetAvatarInstanceID(0);
    LogCapture log;
    uint16_t out[1] = {77};
    EXPECT_FALSE(m_Animator->MapSkeletonHashes(&missing, 1, out));
    EXPECT_EQ(1, log.Count(std::string(kMismatch) + "NULL)"));
}

// The renderers' jobs chain on the Animator's fence; the Animator waits for them before
// it gives up the pose they read, and before it tells the holders of bone mappings.
TEST_F(AnimatorSkinningServicesTest, TheAnimatorWaitsForTheSkinningJobsBeforeItUnbinds)
{
    ASSERT_NE(nullptr, m_Animator->GetBoundAvatarConstant());
    JobWaitHandle& fence = m_Animator->GetSkinningFence();
    EXPECT_TRUE(fence.IsEmpty());
    ASSERT_TRUE(JobQueueExists());
    // The job holds until the main thread has asked for the unbinding.
    struct Latch
    {
        std::atomic<bool> go{false};
        std::atomic<int> ran{0};
        int32_t ranWhenTold = -1;
    } latch;
    ObjectEventCallback* const onClearing = [](void* data, Object*, int32_t kind) {
        if (kind == kObjectEventAnimatorClearing)
            static_cast<Latch*>(data)->ranWhenTold = static_cast<Latch*>(data)->ran.load();
    };
    m_Animator->AddEvent(onClearing, &latch);
    ScheduleJob(
        fence,
        [](void* data) {
            Latch& l = *static_cast<Latch*>(data);
            while (!l.go.load())
                std::this_thread::yield();
            l.ran.fetch_add(1);
        },
        &latch);
    latch.go.store(true);
    m_Animator->Unbind();
    EXPECT_EQ(1, latch.ran.load()) << "the job ran before the pose went";
    EXPECT_EQ(1, latch.ranWhenTold) << "the job ran before the listeners were told";
    EXPECT_TRUE(fence.IsEmpty());
    m_Animator->RemoveEvent(onClearing, &latch);
}

namespace
{
void ExpectNear(const Vector3f& expected, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(expected.x, x, 1e-4f) << what;
    EXPECT_NEAR(expected.y, y, 1e-4f) << what;
    EXPECT_NEAR(expected.z, z, 1e-4f) << what;
}
} // namespace

// Without a Transform hierarchy the pose lives in the avatar's skeleton: the write-back
// places the exposed child relative to the Animator however that stands, and readies
// the world pose for the skinning, which before that gets the default pose made for the
// call. With its Transforms the Animator keeps no such pose.
TEST_F(AnimatorSkinningServicesTest, WithoutTransformsTheSkeletonPoseIsWrittenAndServedToTheSkinning)
{
    animtest::SetClip* clip = new animtest::SetClip();
    Object::AssignNewInstanceID(clip);
    clip->Position("Arm", Vector3f(1.0f, 2.0f, 3.0f), Vector3f(1.0f, 2.0f, 3.0f)).Build();
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(clip->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("", *animtest::OneStateController(heap), clips);
    m_Hand->GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 7.0f, 0.0f));
    Transform& rig = *m_Rig->GetTransformPtr();
    rig.SetPosition(Vector3f(10.0f, 0.0f, 0.0f));
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.5f * kPI);
    rig.SetRotation(turn);
    rig.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));

    m_Animator->SetHasTransformHierarchy(false);
    m_Animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    m_Animator->GetGraph().Resolve()->Play();
    const int32_t arm = NodeOf("Arm");
    ASSERT_GE(arm, 1);

    // No frame yet: the default pose where the Rig stands, made for the call.
    AffinePose* token = nullptr;
    Quaternionf rotation(0.0f, 0.0f, 0.0f, 0.0f);
    const AffinePose* pose = m_Animator->GetSkinningPose(arm, token, &rotation);
    ASSERT_NE(nullptr, pose);
    EXPECT_EQ(pose, token);
    ExpectNear(Vector3f(10.0f, 0.0f, 0.0f), pose->m_X[0].m_Col[3].x, pose->m_X[0].m_Col[3].y, pose->m_X[0].m_Col[3].z, "node 0 at the Rig");
    EXPECT_NEAR(1.0f, std::fabs(Dot(turn, rotation)), 1e-4f) << "the Arm turns with the Rig";
    Animator::ReleaseSkinningPose(token);

    animtest::RunAnimatorFrame(0.25);
    ExpectNear(Vector3f(1.0f, 2.0f, 3.0f), m_Arm->GetTransformPtr()->GetLocalPosition().x, m_Arm->GetTransformPtr()->GetLocalPosition().y,
        m_Arm->GetTransformPtr()->GetLocalPosition().z, "the exposed Arm, relative to the Rig");
    EXPECT_EQ(Vector3f(0.0f, 7.0f, 0.0f), m_Hand->GetTransformPtr()->GetLocalPosition()) << "not exposed: left alone";
    ASSERT_NE(nullptr, m_Animator->GetAvatarMemory());
    EXPECT_EQ(1, m_Animator->GetAvatarMemory()->m_SkeletonPoseOutputReady);
    pose = m_Animator->GetSkinningPose(arm, token, &rotation);
    ASSERT_NE(nullptr, pose);
    EXPECT_EQ(nullptr, token) << "this frame's pose is the Animator's";
    // Turned a quarter about y, (2, 4, 6) is (6, 4, -2).
    ExpectNear(Vector3f(16.0f, 4.0f, -2.0f), pose->m_X[arm].m_Col[3].x, pose->m_X[arm].m_Col[3].y, pose->m_X[arm].m_Col[3].z, "the Arm in the world");
    Animator::ReleaseSkinningPose(token);

    m_Arm->GetTransformPtr()->SetLocalPosition(Vector3f::zero);
    m_Animator->SetHasTransformHierarchy(true);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    m_Animator->GetGraph().Resolve()->Play();
    animtest::RunAnimatorFrame(0.25);
    ExpectNear(Vector3f(1.0f, 2.0f, 3.0f), m_Arm->GetTransformPtr()->GetLocalPosition().x, m_Arm->GetTransformPtr()->GetLocalPosition().y,
        m_Arm->GetTransformPtr()->GetLocalPosition().z, "the Arm's own Transform");
    EXPECT_EQ(0, m_Animator->GetAvatarMemory()->m_SkeletonPoseOutputReady);
    EXPECT_EQ(nullptr, m_Animator->GetSkinningPose(arm, token, &rotation));

    DeleteGameObjectSubtree(m_Rig);
    m_Rig = nullptr;
    GetPlayableManager().ProcessPendingCommands();
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
}

// Before the first write-back the skinning gets the avatar's default pose, the
// hierarchy as it stood at the build, not the rest pose a description gave the
// avatar's skeleton pose.
TEST_F(AnimatorSkinningServicesTest, BeforeAFrameTheSkinningGetsTheHierarchyAsBuilt)
{
    m_Arm->GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 1.0f, 0.0f));
    HumanDescription description;
    description.m_Skeleton.resize(2);
    description.m_Skeleton[0].m_Name = "Rig";
    description.m_Skeleton[1].m_Name = "Arm";
    description.m_Skeleton[1].m_ParentName = "Rig";
    description.m_Skeleton[1].m_Position = Vector3f(5.0f, 0.0f, 0.0f);
    Avatar* described = NewTestObject<Avatar>();
    described->SetName("DescribedAvatar");
    ASSERT_TRUE(AvatarBuilder::BuildAvatar(*described, *m_Rig, description, AvatarBuildOptions()).empty());
    m_Animator->SetAvatar(described);

    animtest::SetClip* clip = new animtest::SetClip();
    Object::AssignNewInstanceID(clip);
    clip->Position("Arm/Hand", Vector3f(0.0f, 0.0f, 1.0f), Vector3f(0.0f, 0.0f, 1.0f)).Build();
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(clip->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("", *animtest::OneStateController(heap), clips);
    m_Animator->SetHasTransformHierarchy(false);
    m_Animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    const int32_t arm = NodeOf("Arm");
    ASSERT_GE(arm, 1);

    AffinePose* token = nullptr;
    Quaternionf rotation = Quaternionf::identity;
    const AffinePose* pose = m_Animator->GetSkinningPose(arm, token, &rotation);
    ASSERT_NE(nullptr, pose);
    ExpectNear(Vector3f(0.0f, 1.0f, 0.0f), pose->m_X[arm].m_Col[3].x, pose->m_X[arm].m_Col[3].y, pose->m_X[arm].m_Col[3].z,
        "the Arm where it stood, not where the description put it");
    Animator::ReleaseSkinningPose(token);

    DeleteGameObjectSubtree(m_Rig);
    m_Rig = nullptr;
    GetPlayableManager().ProcessPendingCommands();
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
    DestroyObjectImmediate(described);
}
