// A human Animator's frame: the blended human pose is retargeted onto the avatar's
// skeleton and written into the bones, and each layer whose IK pass is on gets its
// "OnAnimatorIK" (with the layer index) after the first write.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/animator/AnimatorHierarchyOptimization.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/playables/tests/AnimatorTestSupport.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/human/HumanBones.h"
#include "Modules/animation/runtime/skeleton/Skeleton.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/tests/RobotRig.h"
#include "Modules/animation/tests/SetClip.h"
#include "Modules/director/Playable.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// Two layers over one state machine that plays clip 0; each layer's IK pass as given.
ControllerConstant* TwoLayers(bool ik0, bool ik1, RuntimeAllocator& heap)
{
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 31, 31, 31, 0, true, heap);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    BlendTreeConstant* otherTree = CreateSingleClipBlendTree(0, heap);
    StateConstant* other = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &otherTree, 1, 32, 32, 32, 0, true, heap);
    StateMachineConstant* otherMachine = CreateStateMachineConstant(&other, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    StateMachineConstant* machines[2] = {machine, otherMachine};
    LayerConstant* layers[2] = {CreateLayerConstant(0, 0, heap), CreateLayerConstant(1, 0, heap)};
    layers[0]->m_DefaultWeight = 1.0f;
    layers[1]->m_DefaultWeight = 1.0f;
    layers[0]->m_IKPass = ik0;
    layers[1]->m_IKPass = ik1;
    return CreateControllerConstant(2, layers, 2, machines, nullptr, nullptr, heap);
}

// One layer over a state machine that plays clip 0 with the feet's IK on.
ControllerConstant* FootIKLayer(RuntimeAllocator& heap)
{
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    StateConstant* state = CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, &tree, 1, 31, 31, 31, 0, true, heap);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    layer->m_BodyMask = FullHumanPoseMask();
    return CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap);
}

std::vector<int32_t>& IKLayers()
{
    static std::vector<int32_t> s_Layers;
    return s_Layers;
}

// What a test's "OnAnimatorIK" also looks at, when set.
std::function<void()>& IKProbe()
{
    static std::function<void()> s_Probe;
    return s_Probe;
}

void RecordIKLayer(Object*, int32_t, MessageData& data)
{
    IKLayers().push_back(data.GetInt());
    if (IKProbe())
        IKProbe()();
}

class AnimatorHumanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Robot = animtest::MakeRobot();
        m_Avatar = NewTestObject<Avatar>();
        AvatarBuildOptions options;
        options.avatarType = AvatarBuildOptions::kHumanoid;
        options.useSkeletonNames = true;
        ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*m_Avatar, *m_Robot.Root(), m_Robot.description, options).c_str());
        ASSERT_TRUE(m_Avatar->IsHuman());
        m_Clip = new animtest::SetClip();
        Object::AssignNewInstanceID(m_Clip);
        m_Clip->Position("Elsewhere", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)).Build();
        m_Animator = static_cast<Animator*>(AddComponentWithoutChecks(*m_Robot.Root(), &Animator::s_TypeRecord));
        m_Animator->SetAvatar(m_Avatar);
    }
    void TearDown() override
    {
        DeleteGameObjectSubtree(m_Robot.Root());
        GetPlayableManager().ProcessPendingCommands();
        for (AnimatorController* controller : m_Controllers)
            DestroyObjectImmediate(controller);
        DestroyObjectImmediate(m_Clip);
        DestroyObjectImmediate(m_Avatar);
    }
    AnimatorController* MakeController(bool ik0, bool ik1)
    {
        LinearRuntimeAllocator heap{8192, kMemAnimation};
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(m_Clip->GetInstanceID());
        AnimatorController* controller = animtest::MakeController("", *TwoLayers(ik0, ik1, heap), clips);
        m_Controllers.push_back(controller);
        return controller;
    }
    void Frame(double delta) { animtest::RunAnimatorFrame(delta); }

    animtest::Robot m_Robot;
    Avatar* m_Avatar = nullptr;
    animtest::SetClip* m_Clip = nullptr;
    Animator* m_Animator = nullptr;
    std::vector<AnimatorController*> m_Controllers;
};
} // namespace

// The bones take the retargeted pose each frame, whatever was written into them.
TEST_F(AnimatorHumanTest, TheRetargetedPoseIsWrittenIntoTheBones)
{
    m_Animator->SetRuntimeAnimatorController(MakeController(false, false));
    m_Animator->GetGraph().Resolve()->Play();
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    Transform& arm = *m_Robot.Node(kLeftUpperArm)->GetTransformPtr();
    Frame(0.1);
    const Quaternionf posed = arm.GetLocalRotation();
    arm.SetLocalRotation(Quaternionf(0.0f, 0.0f, 0.38268343f, 0.92387953f));
    Frame(0.1);
    const Quaternionf again = arm.GetLocalRotation();
    EXPECT_NEAR(posed.x, again.x, 1e-4f);
    EXPECT_NEAR(posed.y, again.y, 1e-4f);
    EXPECT_NEAR(posed.z, again.z, 1e-4f);
    EXPECT_NEAR(posed.w, again.w, 1e-4f);
}

// "OnAnimatorIK" reaches the scripts once per frame for each layer with its IK pass
// on, in layer order, with the layer's index; a human whose hierarchy is optimised away
// gets its passes too.
TEST_F(AnimatorHumanTest, EachLayerWithItsIKPassOnGetsOnAnimatorIK)
{
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&RecordingComponent::s_TypeRecord, kOnAnimatorIK, RecordIKLayer, &MessageParameterTypes::Int);
    table.BuildSupportTable();
    ASSERT_GE(kOnAnimatorIK.messageIndex, 0);
    RecordingComponent* scripts = AddRecorder(m_Robot.Root(), "scripts");
    scripts->supportedMessages = 1u << (uint32_t(kOnAnimatorIK.messageIndex) % 32);
    m_Robot.Root()->UpdateSupportedMessages();
    struct Case
    {
        bool ik0;
        bool ik1;
        std::vector<int32_t> layers;
    };
    const Case cases[] = {{false, false, {}}, {true, false, {0, 0}}, {false, true, {1, 1}}, {true, true, {0, 1, 0, 1}}};
    for (bool hierarchy : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.ik0 << " " << c.ik1 << " hierarchy " << hierarchy);
            IKLayers().clear();
            m_Animator->SetHasTransformHierarchy(hierarchy);
            m_Animator->SetRuntimeAnimatorController(MakeController(c.ik0, c.ik1));
            m_Animator->GetGraph().Resolve()->Play();
            Frame(0.1);
            Frame(0.1);
            EXPECT_EQ(c.layers, IKLayers());
        }
}

// A human is written back whole before its IK passes: in "OnAnimatorIK" an animated
// Transform that is no bone already stands where this frame's values put it, and
// without Transforms this frame's skeleton pose is ready for the skinning.
TEST_F(AnimatorHumanTest, TheIKPassesSeeThisFramesWriteBack)
{
    GameObject* prop = MakeGameObject("Prop", m_Robot.Root());
    DestroyObjectImmediate(m_Clip);
    m_Clip = new animtest::SetClip();
    Object::AssignNewInstanceID(m_Clip);
    m_Clip->Position("Prop", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)).Build();
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&RecordingComponent::s_TypeRecord, kOnAnimatorIK, RecordIKLayer, &MessageParameterTypes::Int);
    table.BuildSupportTable();
    RecordingComponent* scripts = AddRecorder(m_Robot.Root(), "scripts");
    scripts->supportedMessages = 1u << (uint32_t(kOnAnimatorIK.messageIndex) % 32);
    m_Robot.Root()->UpdateSupportedMessages();
    float seenX = -1.0f;
    int seenReady = -1;
    IKProbe() = [&] {
        seenX = prop->GetTransformPtr()->GetLocalPosition().x;
        seenReady = m_Animator->GetAvatarMemory()->m_SkeletonPoseOutputReady;
    };
    for (bool hierarchy : {true, false})
    {
        SCOPED_TRACE(testing::Message() << "hierarchy " << hierarchy);
        m_Animator->SetHasTransformHierarchy(hierarchy);
        m_Animator->SetRuntimeAnimatorController(MakeController(true, false));
        m_Animator->GetGraph().Resolve()->Play();
        Frame(0.1);
        seenX = -1.0f;
        seenReady = -1;
        Frame(0.2);
        if (hierarchy)
        {
            const float x = prop->GetTransformPtr()->GetLocalPosition().x;
            EXPECT_GT(x, 0.01f) << "the clip moves the prop";
            EXPECT_NEAR(x, seenX, 1e-6f) << "this frame's, not the last";
        }
        else
            EXPECT_EQ(1, seenReady);
    }
    IKProbe() = nullptr;
}

// Two humans taking a layer's IK pass in one frame are solved side by side (one job
// each) and come out posed as one alone would be.
TEST_F(AnimatorHumanTest, HumansTakingALayersIKPassTogetherArePosedAsAlone)
{
    AnimatorController* controller = MakeController(true, false);
    m_Animator->SetRuntimeAnimatorController(controller);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.1);
    Frame(0.1);
    const Quaternionf alone = m_Robot.Node(kLeftUpperArm)->GetTransformPtr()->GetLocalRotation();

    animtest::Robot other = animtest::MakeRobot();
    Animator* second = static_cast<Animator*>(AddComponentWithoutChecks(*other.Root(), &Animator::s_TypeRecord));
    second->SetAvatar(m_Avatar);
    m_Animator->SetRuntimeAnimatorController(nullptr);
    m_Animator->SetRuntimeAnimatorController(controller);
    second->SetRuntimeAnimatorController(controller);
    m_Animator->GetGraph().Resolve()->Play();
    second->GetGraph().Resolve()->Play();
    ASSERT_TRUE(second->EnsureInitialized());
    Frame(0.1);
    Frame(0.1);
    for (Transform* arm : {m_Robot.Node(kLeftUpperArm)->GetTransformPtr(), other.Node(kLeftUpperArm)->GetTransformPtr()})
    {
        const Quaternionf posed = arm->GetLocalRotation();
        EXPECT_NEAR(1.0f, std::fabs(Dot(alone, posed)), 1e-5f);
    }
    DeleteGameObjectSubtree(other.Root());
    GetPlayableManager().ProcessPendingCommands();
}

// What scripts set on a human's IK pose is read back as set: goals by index 0 to 3 (a
// goal's rotation through its axes), hints, body, look-at; other indices are neutral.
TEST_F(AnimatorHumanTest, IKGoalsHintsAndBodyReadBackWhatWasSet)
{
    GameObject* prop = MakeGameObject("Prop", m_Robot.Node(kLeftHand));
    m_Animator->SetRuntimeAnimatorController(MakeController(false, false));
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    const Quaternionf turn = Normalize(Quaternionf(0.1f, 0.7f, -0.2f, 0.65f));
    for (int32_t goal = 0; goal < 4; ++goal)
    {
        const Vector3f position(float(goal), 2.0f, -1.0f);
        m_Animator->SetIKPosition(goal, position);
        m_Animator->SetIKRotation(goal, turn);
        m_Animator->SetIKPositionWeight(goal, 1.5f);
        m_Animator->SetIKRotationWeight(goal, -0.25f);
        m_Animator->SetIKHintPosition(goal, position * 2.0f);
        m_Animator->SetIKHintPositionWeight(goal, 0.75f);
        EXPECT_EQ(position, m_Animator->GetIKPosition(goal)) << goal;
        const Quaternionf read = m_Animator->GetIKRotation(goal);
        EXPECT_NEAR(1.0f, std::fabs(Dot(turn, read)), 1e-5f) << goal;
        EXPECT_EQ(1.5f, m_Animator->GetIKPositionWeight(goal)) << "stored unclamped";
        EXPECT_EQ(-0.25f, m_Animator->GetIKRotationWeight(goal));
        EXPECT_EQ(position * 2.0f, m_Animator->GetIKHintPosition(goal));
        EXPECT_EQ(0.75f, m_Animator->GetIKHintPositionWeight(goal));
    }
    for (int32_t goal : {4, -1})
    {
        m_Animator->SetIKPosition(goal, Vector3f(9.0f, 9.0f, 9.0f));
        EXPECT_EQ(Vector3f::zero, m_Animator->GetIKPosition(goal)) << goal;
        EXPECT_EQ(Quaternionf::identity, m_Animator->GetIKRotation(goal)) << goal;
        EXPECT_EQ(0.0f, m_Animator->GetIKPositionWeight(goal)) << goal;
    }
    m_Animator->SetBodyPosition(Vector3f(0.0f, 1.0f, 0.0f));
    m_Animator->SetBodyRotation(Quaternionf(0.0f, 0.0f, 0.0f, 2.0f));
    EXPECT_EQ(Vector3f(0.0f, 1.0f, 0.0f), m_Animator->GetBodyPosition());
    EXPECT_EQ(Quaternionf::identity, m_Animator->GetBodyRotation()) << "read normalized";
    m_Animator->SetLookAtWeight(1, 0.5f);
    m_Animator->SetLookAtWeight(3, 0.25f);
    m_Animator->SetLookAtPosition(Vector3f(1.0f, 2.0f, 3.0f));
    m_Animator->SetTarget(3, 0.5f);
    EXPECT_EQ(3, m_Animator->GetAvatarInput()->m_TargetIndex);
    EXPECT_EQ(0.5f, m_Animator->GetAvatarInput()->m_TargetTime);
    const Quaternionf target = m_Animator->GetTargetRotationForScripts();
    EXPECT_EQ(Quaternionf::identity, m_Animator->GetTargetRotation()) << "no match yet";
    EXPECT_NEAR(1.0f, std::fabs(Dot(Quaternionf(0.5f, -0.5f, 0.5f, 0.5f), target)), 1e-6f) << "target 3, goal 1: turned by the goal's axes";
    m_Animator->SetTarget(6, 0.25f);
    EXPECT_EQ(0.5f, m_Animator->GetAvatarInput()->m_TargetTime) << "a target above 5 is ignored";

    EXPECT_TRUE(m_Animator->IsBoneTransform(m_Robot.Node(kLeftHand)->GetTransformPtr()));
    EXPECT_FALSE(m_Animator->IsBoneTransform(prop->GetTransformPtr())) << "a prop under a hand is no bone";
    EXPECT_FALSE(m_Animator->IsBoneTransform(nullptr));
}

// A human bone's Transform is the one that plays it; an id outside the bone table, or a
// bone the avatar lacks, gives none and writes nothing; the avatar's facts are a
// human's.
TEST_F(AnimatorHumanTest, HumanBonesAreFoundByIdAndIdsOutsideTheTableGiveNothing)
{
    // An inactive Animator is unbound.
    m_Robot.Root()->Deactivate(0);
    EXPECT_EQ(nullptr, m_Animator->GetBoneTransform(kHips)) << "unbound";
    m_Robot.Root()->Activate();
    m_Animator->SetRuntimeAnimatorController(MakeController(false, false));
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    EXPECT_TRUE(m_Animator->IsAvatarValid());
    EXPECT_TRUE(m_Animator->IsHuman());
    EXPECT_EQ(m_Avatar->GetHumanScale(), m_Animator->GetHumanScale());
    EXPECT_EQ(m_Avatar->GetLeftFeetBottomHeight(), m_Animator->GetLeftFeetBottomHeight());
    for (int32_t bone : {int32_t(kHips), int32_t(kHead), int32_t(kLeftHand)})
    {
        ASSERT_NE(nullptr, m_Robot.Node(bone)) << bone;
        EXPECT_EQ(m_Robot.Node(bone)->GetTransformPtr(), m_Animator->GetBoneTransform(bone)) << bone;
    }
    const SkeletonPose& pose = *m_Animator->GetAvatarWorkspace()->m_BodySkeletonPoseLocal;
    std::vector<xform> before(pose.m_X.Get(), pose.m_X.Get() + pose.m_Count);
    const Quaternionf turn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    for (int32_t outside : {-1, 55, 56, 1000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
    {
        EXPECT_EQ(nullptr, m_Animator->GetBoneTransform(outside)) << outside;
        m_Animator->SetBoneLocalRotation(outside, turn);
    }
    for (uint32_t i = 0; i < pose.m_Count; ++i)
        EXPECT_EQ(0, memcmp(&before[i], &pose.m_X[i], sizeof(xform))) << "node " << i << " untouched";
    const int32_t head = m_Avatar->GetHumanBoneIndex(kHead);
    ASSERT_GE(head, 0);
    m_Animator->SetBoneLocalRotation(kHead, turn);
    EXPECT_EQ(turn.y, pose.m_X[head].q.y);
    EXPECT_EQ(turn.w, pose.m_X[head].q.w);
}

// Without Transforms a human's skeleton pose takes, besides the retargeted human bones,
// the curves of its other bones: a tail under the hips stands where its position curve
// puts it, relative to the hips.
TEST_F(AnimatorHumanTest, WithoutTransformsABoneOutsideTheHumanTakesItsCurves)
{
    GameObject* hips = m_Robot.Node(kHips);
    ASSERT_NE(nullptr, hips);
    GameObject* tail = MakeGameObject("Tail", hips);
    SkeletonBone rest;
    rest.m_Name = "Tail";
    rest.m_ParentName = hips->GetName();
    rest.m_Position = Vector3f(0.0f, 0.0f, -0.1f);
    tail->GetTransformPtr()->SetLocalPosition(rest.m_Position);
    m_Robot.description.m_Skeleton.push_back(rest);
    AvatarBuildOptions options;
    options.avatarType = AvatarBuildOptions::kHumanoid;
    options.useSkeletonNames = true;
    ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*m_Avatar, *m_Robot.Root(), m_Robot.description, options).c_str());
    DestroyObjectImmediate(m_Clip);
    m_Clip = new animtest::SetClip();
    Object::AssignNewInstanceID(m_Clip);
    const EngineString path = EngineString(hips->GetName()) + "/Tail";
    m_Clip->Position(path.c_str(), Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.0f, 0.5f, 0.0f)).Build();

    m_Animator->SetAvatar(m_Avatar);
    m_Animator->SetHasTransformHierarchy(false);
    m_Animator->SetRuntimeAnimatorController(MakeController(false, false));
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    m_Animator->GetGraph().Resolve()->Play();
    const AvatarConstant* constant = m_Animator->GetBoundAvatarConstant();
    ASSERT_NE(nullptr, constant);
    const int32_t tailNode = SkeletonFindNode(*constant->m_AvatarSkeleton, ComputeCRC32OfString(path.c_str()));
    const int32_t hipsNode = SkeletonFindNode(*constant->m_AvatarSkeleton, ComputeCRC32OfString(hips->GetName()));
    ASSERT_GE(tailNode, 1);
    ASSERT_GE(hipsNode, 1);
    ASSERT_EQ(-1, constant->m_HumanSkeletonReverseIndexArray[tailNode]) << "the tail is no human bone";

    Frame(0.1);
    AffinePose* token = nullptr;
    Quaternionf rotation(0.0f, 0.0f, 0.0f, 1.0f);
    const AffinePose* pose = m_Animator->GetSkinningPose(tailNode, token, &rotation);
    ASSERT_NE(nullptr, pose);
    EXPECT_EQ(nullptr, token) << "this frame's pose";
    // The hips' matrix applied to the curve's (0, 0.5, 0).
    const affineX& h = pose->m_X[hipsNode];
    const affineX& t = pose->m_X[tailNode];
    EXPECT_NEAR(h.m_Col[3].x + 0.5f * h.m_Col[1].x, t.m_Col[3].x, 1e-4f);
    EXPECT_NEAR(h.m_Col[3].y + 0.5f * h.m_Col[1].y, t.m_Col[3].y, 1e-4f);
    EXPECT_NEAR(h.m_Col[3].z + 0.5f * h.m_Col[1].z, t.m_Col[3].z, 1e-4f);
    Animator::ReleaseSkinningPose(token);
}

// Stabilized feet: with the feet's IK on, a foot goal moves from the foot of the step
// before by no more than the step allows, and a goal slower than a tenth of a unit a
// second is not allowed to move at all. The left foot's goal creeps sideways (0.05 units
// over the clip's second): it follows the clip until the feet are stabilized, then holds.
TEST_F(AnimatorHumanTest, StabilizedFeetHoldAGoalThatCreeps)
{
    GenericBinding leftFootX;
    leftFootX.typeID = kAnimatorClassID;
    leftFootX.customType = kMuscleBindingType;
    leftFootX.attribute = kFirstGoalBinding;
    DestroyObjectImmediate(m_Clip);
    m_Clip = new animtest::SetClip();
    Object::AssignNewInstanceID(m_Clip);
    m_Clip->Float(leftFootX, 0.0f, 0.05f).Build();
    LinearRuntimeAllocator heap{8192, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(m_Clip->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("", *FootIKLayer(heap), clips);
    m_Controllers.push_back(controller);
    m_Animator->SetRuntimeAnimatorController(controller);
    m_Animator->GetGraph().Resolve()->Play();
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    const AvatarMemory* memory = m_Animator->GetAvatarMemory();
    ASSERT_NE(nullptr, memory);

    Frame(0.1);
    const float first = memory->m_LeftFootX.t.x;
    Frame(0.1);
    const float followed = memory->m_LeftFootX.t.x;
    EXPECT_GT(followed - first, 0.002f) << "unstabilized, the goal follows the clip";
    m_Animator->SetStabilizeFeet(true);
    Frame(0.1);
    EXPECT_NEAR(followed, memory->m_LeftFootX.t.x, 1e-6f) << "stabilized, it holds";
    Frame(0.1);
    EXPECT_NEAR(followed, memory->m_LeftFootX.t.x, 1e-6f);
}

// The first frames end between the root-motion pass and the pose pass: the first step that
// moves already stabilizes the feet, so a foot with no speed to move by holds where it was.
TEST_F(AnimatorHumanTest, TheFirstMovingStepAlreadyStabilizesTheFeet)
{
    GenericBinding leftFootX;
    leftFootX.typeID = kAnimatorClassID;
    leftFootX.customType = kMuscleBindingType;
    leftFootX.attribute = kFirstGoalBinding;
    DestroyObjectImmediate(m_Clip);
    m_Clip = new animtest::SetClip();
    Object::AssignNewInstanceID(m_Clip);
    m_Clip->Float(leftFootX, 0.0f, 0.05f).Build();
    LinearRuntimeAllocator heap{8192, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(m_Clip->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("", *FootIKLayer(heap), clips);
    m_Controllers.push_back(controller);
    m_Animator->SetRuntimeAnimatorController(controller);
    m_Animator->SetStabilizeFeet(true);
    m_Animator->GetGraph().Resolve()->Play();
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    const AvatarMemory* memory = m_Animator->GetAvatarMemory();
    ASSERT_NE(nullptr, memory);
    ASSERT_NE(0, memory->m_FirstEval);

    const float before = memory->m_LeftFootX.t.x;
    Frame(0.1);
    EXPECT_EQ(0, memory->m_FirstEval);
    EXPECT_NEAR(before, memory->m_LeftFootX.t.x, 1e-6f) << "held on the first step";
    m_Animator->SetStabilizeFeet(false);
    Frame(0.1);
    EXPECT_GT(std::fabs(memory->m_LeftFootX.t.x - before), 0.002f) << "what the clip asks of the foot";
}

// Optimizing keeps only what carries components (a gem of a prop under the left hand,
// with the prop and the hand as its ancestors, their structure unchanged) and what is exposed (by the last
// component of its name), flattened under the root; deoptimizing builds the skeleton
// again, reusing the survivors and binding no Transform to two nodes.
TEST_F(AnimatorHumanTest, OptimizingKeepsComponentsAndExposedBonesAndDeoptimizingReusesThem)
{
    GameObject* hand = m_Robot.Node(kLeftHand);
    GameObject* head = m_Robot.Node(kHead);
    GameObject* neck = m_Robot.Node(kNeck);
    ASSERT_NE(nullptr, hand);
    // The prop carries nothing itself; the gem below it does, so both stay.
    GameObject* prop = MakeGameObject("Prop", hand);
    GameObject* gem = MakeGameObject("Gem", prop);
    GameObject* bare = MakeGameObject("Bare", prop);
    AddComponentWithoutChecks(*gem, &Animator::s_TypeRecord);
    const int32_t bareID = bare->GetInstanceID();
    Transform* root = m_Robot.Root()->GetTransformPtr();
    const EngineString exposed[2] = {EngineString("Some/Path/") + head->GetName(), EngineString("NoSuchBone")};
    const int32_t neckID = neck->GetInstanceID();

    OptimizeTransformHierarchy(*m_Robot.Root(), exposed, 2);
    EXPECT_FALSE(m_Animator->GetHasTransformHierarchy());
    EXPECT_EQ(nullptr, InstanceIDToObject(neckID)) << "a bare bone goes";
    EXPECT_EQ(root, head->GetTransformPtr()->GetParent()) << "exposed, flattened under the root";
    EXPECT_EQ(root, hand->GetTransformPtr()->GetParent()) << "kept as the prop's ancestor";
    EXPECT_EQ(hand->GetTransformPtr(), prop->GetTransformPtr()->GetParent());
    EXPECT_EQ(prop->GetTransformPtr(), gem->GetTransformPtr()->GetParent()) << "the prop's own structure stays";
    EXPECT_EQ(nullptr, InstanceIDToObject(bareID)) << "a bare Transform goes even when it is no bone";
    size_t survivors = root->GetChildrenCount();
    EXPECT_EQ(2u, survivors);
    OptimizeTransformHierarchy(*m_Robot.Root(), exposed, 2);
    EXPECT_EQ(survivors, root->GetChildrenCount()) << "a second optimization does nothing";

    DeoptimizeTransformHierarchy(*m_Robot.Root());
    EXPECT_TRUE(m_Animator->GetHasTransformHierarchy());
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    for (int32_t bone : {int32_t(kHips), int32_t(kSpine), int32_t(kNeck), int32_t(kHead), int32_t(kLeftHand)})
        EXPECT_NE(nullptr, m_Animator->GetBoneTransform(bone)) << bone;
    EXPECT_EQ(head->GetTransformPtr(), m_Animator->GetBoneTransform(kHead)) << "the exposed head is reused";
    EXPECT_EQ(hand->GetTransformPtr(), m_Animator->GetBoneTransform(kLeftHand)) << "the kept hand is reused";
    std::vector<Transform*> all;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
        if (Transform* transform = m_Animator->GetBoneTransform(bone))
            all.push_back(transform);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end())) << "no Transform plays two bones";
    EXPECT_EQ(hand->GetTransformPtr(), prop->GetTransformPtr()->GetParent()) << "the prop stays under its hand";
}

// The exposed names are cut into call-local copies of the temporary label: exposing
// names takes nothing from the String label that an optimization without them does not.
TEST_F(AnimatorHumanTest, ExposedNamesAreCutIntoTemporaryCopies)
{
    // Longer than a string's inline buffer, so each cut copy takes a block.
    const EngineString exposed[3] = {EngineString("Some/Path/AnExposedNameLongerThanTheInlineBuffer"),
                                     EngineString("AnotherExposedNameLongerThanTheInlineBuffer"),
                                     EngineString("Deep/Deeper/AThirdExposedNameLongerThanTheBuffer")};
    MemoryManager& memory = GetMemoryManager();
    // The first round leaves the skeleton alone under the root: every later round starts
    // from the same hierarchy.
    OptimizeTransformHierarchy(*m_Robot.Root(), nullptr, 0);
    DeoptimizeTransformHierarchy(*m_Robot.Root());
    uint64_t strings[2] = {};
    for (size_t round = 0; round < 2; ++round)
    {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        OptimizeTransformHierarchy(*m_Robot.Root(), round == 0 ? nullptr : exposed, round == 0 ? 0 : 3);
        memory.SetLabelCounting(false);
        strings[round] = memory.GetLabelAllocationCount(kMemString);
        EXPECT_FALSE(m_Animator->GetHasTransformHierarchy());
        DeoptimizeTransformHierarchy(*m_Robot.Root());
    }
    EXPECT_EQ(strings[0], strings[1]);
}

// Deoptimizing binds each skinned renderer again by its mesh's bone names, to the
// Transforms made or reused for those skeleton nodes; a mesh that names a bone outside
// the skeleton keeps the empty bone list the optimization left (its root bone is still
// found).
TEST_F(AnimatorHumanTest, DeoptimizingBindsTheRenderersByTheirMeshesBoneNames)
{
    Transform* root = m_Robot.Root()->GetTransformPtr();
    const EngineString handPath = CalculateTransformPath(*m_Robot.Node(kLeftHand)->GetTransformPtr(), root);
    const EngineString headPath = CalculateTransformPath(*m_Robot.Node(kHead)->GetTransformPtr(), root);
    const uint32_t hand = ComputeCRC32OfString(handPath.c_str());
    const uint32_t head = ComputeCRC32OfString(headPath.c_str());
    const struct
    {
        const char* name;
        std::vector<uint32_t> bones;
        bool rebound;
    } kSkins[] = {
        {"Body", {head, hand}, true},
        {"Odd", {hand, ComputeCRC32OfString("NoSuchBone")}, false},
    };
    std::vector<SkinnedMeshRenderer*> renderers;
    std::vector<Mesh*> meshes;
    for (const auto& skin : kSkins)
    {
        GameObject* owner = MakeGameObject(skin.name, m_Robot.Root());
        auto* renderer = static_cast<SkinnedMeshRenderer*>(AddComponentWithoutChecks(*owner, &SkinnedMeshRenderer::s_TypeRecord));
        Mesh* mesh = NewTestObject<Mesh>();
        mesh->SetRootBoneNameHash(hand);
        for (uint32_t bone : skin.bones)
            mesh->GetBoneNameHashes().push_back(bone);
        renderer->SetMesh(mesh);
        renderers.push_back(renderer);
        meshes.push_back(mesh);
    }

    OptimizeTransformHierarchy(*m_Robot.Root(), nullptr, 0);
    ASSERT_EQ(nullptr, root->FindByPath(headPath.c_str())) << "the bare head went";
    DeoptimizeTransformHierarchy(*m_Robot.Root());
    Transform* newHand = root->FindByPath(handPath.c_str());
    Transform* newHead = root->FindByPath(headPath.c_str());
    ASSERT_NE(nullptr, newHand);
    ASSERT_NE(nullptr, newHead);
    for (size_t i = 0; i < renderers.size(); ++i)
    {
        SCOPED_TRACE(kSkins[i].name);
        EXPECT_EQ(newHand, renderers[i]->GetRootBone());
        std::vector<int32_t> bones(renderers[i]->GetBones().begin(), renderers[i]->GetBones().end());
        const std::vector<int32_t> expected =
            kSkins[i].rebound ? std::vector<int32_t>{newHead->GetInstanceID(), newHand->GetInstanceID()} : std::vector<int32_t>{};
        EXPECT_EQ(expected, bones);
    }
    for (Mesh* mesh : meshes)
        DestroyObjectImmediate(mesh);
}

// A skinned renderer loses its bones to the optimization, its Transform moved to the
// world position and rotation its root bone had.
TEST_F(AnimatorHumanTest, OptimizingMovesASkinnedRendererToItsRootBone)
{
    GameObject* hand = m_Robot.Node(kLeftHand);
    hand->GetTransformPtr()->SetLocalRotation(Normalize(Quaternionf(0.0f, 0.38268343f, 0.0f, 0.9238795f)));
    GameObject* body = MakeGameObject("Body", m_Robot.Root());
    auto* renderer = static_cast<SkinnedMeshRenderer*>(AddComponentWithoutChecks(*body, &SkinnedMeshRenderer::s_TypeRecord));
    renderer->SetRootBone(hand->GetTransformPtr());
    dynamic_array<int32_t> bones(kMemDynamicArray);
    bones.push_back(hand->GetTransformPtr()->GetInstanceID());
    renderer->SetBones(bones);
    const Vector3f position = hand->GetTransformPtr()->GetPosition();
    const Quaternionf rotation = hand->GetTransformPtr()->GetRotation();
    OptimizeTransformHierarchy(*m_Robot.Root(), nullptr, 0);
    EXPECT_EQ(nullptr, renderer->GetRootBone());
    EXPECT_TRUE(renderer->GetBones().empty());
    const Vector3f moved = body->GetTransformPtr()->GetPosition();
    EXPECT_NEAR(position.x, moved.x, 1e-5f);
    EXPECT_NEAR(position.y, moved.y, 1e-5f);
    EXPECT_NEAR(position.z, moved.z, 1e-5f);
    EXPECT_NEAR(1.0f, std::fabs(Dot(rotation, body->GetTransformPtr()->GetRotation())), 1e-5f);
    DeoptimizeTransformHierarchy(*m_Robot.Root());
    EXPECT_EQ(nullptr, renderer->GetRootBone()) << "a renderer without a mesh gets no root bone";
}

// A humanoid's root motion follows the layers' body masks: an upper-body layer (a body
// mask without the root) weighted over a walking base layer leaves the walk's motion as
// it is; the same layer with the root in its mask pulls the motion toward its own clip.
TEST_F(AnimatorHumanTest, AWeightedLayerWithoutTheRootInItsBodyMaskLeavesTheRootMotion)
{
    // The walk moves its body forward along curve 0 (x from 0 to 1 over the second);
    // the other clip stands still: its body motion reads a curve constant at 0.
    animtest::SetClip* stand = new animtest::SetClip();
    Object::AssignNewInstanceID(stand);
    stand->Position("Elsewhere", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)).Position("Further", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)).Build();
    for (AnimationClip* clip : {static_cast<AnimationClip*>(m_Clip), static_cast<AnimationClip*>(stand)})
    {
        ClipMuscleConstant& muscle = const_cast<ClipMuscleConstant&>(*clip->GetMuscleClipConstant());
        muscle.m_IndexArray[2] = clip == m_Clip ? 0 : 3; // the body's forward motion
        ASSERT_TRUE(muscle.Precompute(false));
    }
    HumanPoseMask upperBody = FullHumanPoseMask();
    upperBody.SetBit(HumanPoseMask::kRootBit, false);

    struct Case
    {
        const char* name;
        float upperWeight;
        HumanPoseMask upperMask;
        bool sameAsTheWalk;
    };
    const Case cases[] = {
        {"the walk alone", 0.0f, upperBody, true},
        {"a half-weighted upper body", 0.5f, upperBody, true},
        {"a half-weighted full body", 0.5f, FullHumanPoseMask(), false},
    };
    float walk = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LinearRuntimeAllocator heap{8192, kMemAnimation};
        BlendTreeConstant* walkTree = CreateSingleClipBlendTree(0, heap);
        BlendTreeConstant* standTree = CreateSingleClipBlendTree(1, heap);
        StateConstant* walking = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &walkTree, 1, 31, 31, 31, 0, true, heap);
        StateConstant* standing = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &standTree, 1, 32, 32, 32, 0, true, heap);
        StateMachineConstant* machines[2] = {CreateStateMachineConstant(&walking, 1, 0, nullptr, 0, nullptr, 0, 1, heap),
            CreateStateMachineConstant(&standing, 1, 0, nullptr, 0, nullptr, 0, 1, heap)};
        LayerConstant* layers[2] = {CreateLayerConstant(0, 0, heap), CreateLayerConstant(1, 0, heap)};
        layers[0]->m_DefaultWeight = 1.0f;
        layers[0]->m_BodyMask = FullHumanPoseMask();
        layers[1]->m_DefaultWeight = c.upperWeight;
        layers[1]->m_BodyMask = c.upperMask;
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(m_Clip->GetInstanceID());
        clips.push_back(stand->GetInstanceID());
        AnimatorController* controller = animtest::MakeController("", *CreateControllerConstant(2, layers, 2, machines, nullptr, nullptr, heap), clips);
        m_Controllers.push_back(controller);

        m_Animator->SetApplyRootMotion(false);
        m_Animator->SetRuntimeAnimatorController(controller);
        ASSERT_TRUE(m_Animator->EnsureInitialized());
        EXPECT_FALSE(m_Animator->GetEvaluationConstant().m_HasRootMotion) << "a human's root motion is its body's, under the masks";
        m_Animator->GetGraph().Resolve()->Play();
        Frame(0.25);
        const float forward = Magnitude(m_Animator->GetDeltaPosition());
        if (walk == 0.0f)
        {
            walk = forward;
            ASSERT_GT(walk, 0.01f) << "the walk moves";
        }
        if (c.sameAsTheWalk)
            EXPECT_NEAR(walk, forward, 1e-4f);
        else
            EXPECT_LT(forward, walk * 0.9f);
        m_Animator->SetRuntimeAnimatorController(nullptr);
    }
    DestroyObjectImmediate(stand);
}
