// A clip sampled through the Animator (AnimationClip.SampleAnimation on a GameObject that
// has one): written below the Animator through a binding of its own, refused where the
// Animator cannot sample it, and the Animator's class initialiser and clean-up.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/playables/tests/AnimatorTestSupport.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Modules/animation/runtime/human/HumanBones.h"
#include "Modules/animation/tests/RobotRig.h"
#include "Modules/animation/tests/SetClip.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr char kNonLegacyError[] = "Non-Legacy animations cannot be sampled outside the Editor without an Animator";

animtest::SetClip* NewClip()
{
    animtest::SetClip* clip = new animtest::SetClip();
    Object::AssignNewInstanceID(clip);
    return clip;
}

class AnimatorClipSamplingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Holder = MakeGameObject("sampled");
        m_A = MakeGameObject("A", m_Holder);
        m_B = MakeGameObject("B", m_Holder);
        m_B->GetTransformPtr()->SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
        // The controller plays Slide (A from 0 to 2, eased); Lift (B up from 1 to 2,
        // and the Animator's own Transform along z) is sampled.
        m_Slide = NewClip();
        m_Slide->Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
        m_Lift = NewClip();
        m_Lift->Position("B", Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, 2.0f, 0.0f)).Position("", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 4.0f)).Build();
        LinearRuntimeAllocator heap{4096, kMemAnimation};
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(m_Slide->GetInstanceID());
        m_Controller = animtest::MakeController("Slider", *animtest::OneStateController(heap), clips);
        m_Animator = static_cast<Animator*>(AddComponentWithoutChecks(*m_Holder, &Animator::s_TypeRecord));
    }
    void TearDown() override
    {
        DeleteGameObjectSubtree(m_Holder);
        GetPlayableManager().ProcessPendingCommands();
        DestroyObjectImmediate(m_Controller);
        DestroyObjectImmediate(m_Slide);
        DestroyObjectImmediate(m_Lift);
    }
    Vector3f PositionOf(GameObject* gameObject) const { return gameObject->GetTransformPtr()->GetLocalPosition(); }

    GameObject* m_Holder = nullptr;
    GameObject* m_A = nullptr;
    GameObject* m_B = nullptr;
    animtest::SetClip* m_Slide = nullptr;
    animtest::SetClip* m_Lift = nullptr;
    AnimatorController* m_Controller = nullptr;
    Animator* m_Animator = nullptr;
};
} // namespace

TEST_F(AnimatorClipSamplingTest, ASampledClipIsWrittenBelowTheAnimatorAndTheRunningBindingGoesOn)
{
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    animtest::RunAnimatorFrame(0.25);
    ASSERT_NEAR(0.3125f, PositionOf(m_A).x, 1e-3f);

    // Half-way through Lift (flat tangents: 1 + (3t² - 2t³)), by the clip's own call.
    LogCapture log;
    AnimationClip::SampleAnimation(*m_Holder, *m_Lift, AnimationClip::kWrapOnce, 0.5f);
    EXPECT_EQ(0, log.Count(kNonLegacyError));
    EXPECT_NEAR(1.5f, PositionOf(m_B).y, 1e-3f);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), PositionOf(m_Holder)) << "the Animator's own Transform is root motion's";
    EXPECT_NEAR(0.3125f, PositionOf(m_A).x, 1e-3f) << "what the sampled clip does not animate is left alone";
    EXPECT_EQ(0u, m_Animator->GetStateFlags() & Animator::kSamplingClip);

    // The running binding, its graph and its time went on as if nothing was sampled.
    EXPECT_TRUE(m_Animator->IsInitialized());
    animtest::RunAnimatorFrame(0.25);
    EXPECT_NEAR(1.0f, PositionOf(m_A).x, 1e-3f);

    // Sampling again replaces the kept binding (the sanitizer's leak check sees the first go).
    EXPECT_TRUE(m_Animator->SampleAnimation(*m_Lift, 1.0f));
    EXPECT_NEAR(2.0f, PositionOf(m_B).y, 1e-3f);
}

TEST_F(AnimatorClipSamplingTest, AnAnimatorNeverBoundSamplesTooAndStaysUnbound)
{
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->Unbind();
    EXPECT_TRUE(m_Animator->SampleAnimation(*m_Slide, 0.5f));
    EXPECT_NEAR(1.0f, PositionOf(m_A).x, 1e-3f);
    EXPECT_FALSE(m_Animator->IsInitialized());
}

// The sampled clip's curves on the Animator's attributes named like parameters set
// those parameters in the sampling's own controller memory, each in its own type; the
// running controller's parameters and the parameters no curve drives keep theirs.
TEST_F(AnimatorClipSamplingTest, CurvesNamedLikeParametersSetTheSampleControllersParameters)
{
    const uint32_t other = ComputeCRC32OfString("Other");
    const uint32_t speed = ComputeCRC32OfString("Speed");
    const uint32_t steps = ComputeCRC32OfString("Steps");
    const uint32_t open = ComputeCRC32OfString("Open");
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    const uint32_t types[4] = {kFloatType, kFloatType, kInt32Type, kBoolType};
    ValueArrayConstant* parameters = CreateValueArrayConstantFromTypes(types, 4, heap);
    parameters->m_ValueArray[0].m_ID = other;
    parameters->m_ValueArray[1].m_ID = speed;
    parameters->m_ValueArray[2].m_ID = steps;
    parameters->m_ValueArray[3].m_ID = open;
    ValueArray* defaults = CreateValueArray(parameters, heap);
    defaults->m_FloatValues[0] = 7.0f;
    defaults->m_FloatValues[1] = 9.0f;
    defaults->m_IntValues[0] = 5;
    defaults->m_BoolValues[0] = false;
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(m_Slide->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("Parameters", *CreateControllerConstant(1, &layer, 1, &machine, parameters, defaults, heap), clips);

    // Half-way the curves ease to half their range: 4 → 2, 6 → 3, 2 → 1 (true) for the bool.
    animtest::SetClip* drive = NewClip();
    auto animatorBinding = [](uint32_t attribute) {
        GenericBinding binding;
        binding.path = 0;
        binding.attribute = attribute;
        binding.typeID = 95;
        return binding;
    };
    drive->Position("B", Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, 2.0f, 0.0f))
        .Float(animatorBinding(speed), 0.0f, 4.0f)
        .Float(animatorBinding(steps), 0.0f, 6.0f)
        .Float(animatorBinding(open), 0.0f, 2.0f)
        .Build();

    m_Animator->SetRuntimeAnimatorController(controller);
    m_Animator->GetGraph().Resolve()->Play();
    animtest::RunAnimatorFrame(0.25);
    EXPECT_EQ(nullptr, m_Animator->GetSampleControllerMemory());
    ASSERT_TRUE(m_Animator->SampleAnimation(*drive, 0.5f));
    EXPECT_NEAR(1.5f, PositionOf(m_B).y, 1e-3f);

    const ControllerConstant* sampleController = m_Animator->GetSampleControllerConstant();
    const ControllerMemory* sampleMemory = m_Animator->GetSampleControllerMemory();
    ASSERT_NE(nullptr, sampleController);
    ASSERT_NE(nullptr, sampleMemory);
    EXPECT_EQ(1u, sampleController->m_LayerCount);
    const ValueArray& sampled = *sampleMemory->m_Values;
    EXPECT_EQ(7.0f, sampled.m_FloatValues[0]) << "no curve drives Other";
    EXPECT_NEAR(2.0f, sampled.m_FloatValues[1], 1e-3f);
    EXPECT_EQ(3, sampled.m_IntValues[0]);
    EXPECT_TRUE(sampled.m_BoolValues[0]);

    // The running controller knows nothing of the sampled clip's curves.
    float running = 0.0f;
    ASSERT_NE(nullptr, m_Animator->GetControllerPlayable());
    EXPECT_EQ(kParameterSucceeded, m_Animator->GetControllerPlayable()->GetFloat(static_cast<int32_t>(speed), &running));
    EXPECT_EQ(9.0f, running);

    // A clip without parameter curves leaves the controller's defaults in a fresh memory.
    ASSERT_TRUE(m_Animator->SampleAnimation(*m_Lift, 0.5f));
    ASSERT_NE(nullptr, m_Animator->GetSampleControllerMemory());
    EXPECT_EQ(9.0f, m_Animator->GetSampleControllerMemory()->m_Values->m_FloatValues[1]);

    m_Animator->SetRuntimeAnimatorController(nullptr);
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(drive);
}

// What the Animator cannot sample is left to the clip's own sampling, which reports a
// clip that is not legacy.
TEST_F(AnimatorClipSamplingTest, TheAnimatorRefusesALegacyClipAClipWithoutCurvesAndSamplingWithoutAController)
{
    animtest::SetClip* legacy = NewClip();
    legacy->Position("A", Vector3f(7.0f, 0.0f, 0.0f), Vector3f(7.0f, 0.0f, 0.0f)).Build();
    legacy->SetLegacy(true);
    // Its curves only in the lists the clip's own sampling reads.
    animtest::SetClip* unbuilt = NewClip();
    unbuilt->Position("A", Vector3f(6.0f, 0.0f, 0.0f), Vector3f(6.0f, 0.0f, 0.0f));
    struct Case
    {
        const char* name;
        AnimationClip* clip;
        bool withController;
        int nonLegacyErrors;
        float sampledX;
    };
    const Case cases[] = {
        {"legacy", legacy, true, 0, 7.0f},
        {"no built curves", unbuilt, true, 1, 6.0f},
        {"no controller", m_Slide, false, 1, 1.0f},
    };
    for (const Case& c : cases)
    {
        m_Animator->SetRuntimeAnimatorController(c.withController ? m_Controller : nullptr);
        m_A->GetTransformPtr()->SetLocalPosition(Vector3f(3.0f, 0.0f, 0.0f));
        EXPECT_FALSE(m_Animator->SampleAnimation(*c.clip, 0.5f)) << c.name;
        EXPECT_EQ(Vector3f(3.0f, 0.0f, 0.0f), PositionOf(m_A)) << c.name;
        LogCapture log;
        AnimationClip::SampleAnimation(*m_Holder, *c.clip, AnimationClip::kWrapOnce, 0.5f);
        EXPECT_EQ(c.nonLegacyErrors, log.Count(kNonLegacyError)) << c.name;
        EXPECT_NEAR(c.sampledX, PositionOf(m_A).x, 1e-3f) << c.name << ": the clip's own sampling wrote it";
    }
    DestroyObjectImmediate(legacy);
    DestroyObjectImmediate(unbuilt);
}

// A human: the clip's muscles are retargeted onto the bones; a clip without built curves
// puts the bones back in the avatar's default pose.
TEST(AnimatorHumanClipSampling, MusclesBendTheBonesAndAClipWithoutCurvesRestoresTheDefaultPose)
{
    animtest::Robot robot = animtest::MakeRobot();
    Avatar* avatar = NewTestObject<Avatar>();
    AvatarBuildOptions options;
    options.avatarType = AvatarBuildOptions::kHumanoid;
    options.useSkeletonNames = true;
    ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*avatar, *robot.Root(), robot.description, options).c_str());
    const int32_t muscle = FindMuscleIndexByNameHash(ComputeCRC32OfString("Spine Front-Back"));
    ASSERT_NE(-1, muscle);
    GenericBinding binding;
    binding.typeID = kAnimatorClassID;
    binding.customType = kMuscleBindingType;
    binding.attribute = uint32_t(muscle);
    animtest::SetClip* bend = NewClip();
    bend->Float(binding, 0.0f, 1.0f).Build();
    animtest::SetClip* unbuilt = NewClip();
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(bend->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("Bend", *animtest::OneStateController(heap), clips);
    Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*robot.Root(), &Animator::s_TypeRecord));
    animator->SetAvatar(avatar);
    animator->SetRuntimeAnimatorController(controller);

    Transform& spine = *robot.Node(kSpine)->GetTransformPtr();
    const Quaternionf rest = spine.GetLocalRotation();
    auto angleFromRest = [&]() {
        const Quaternionf q = spine.GetLocalRotation();
        const float dot = std::fabs(q.x * rest.x + q.y * rest.y + q.z * rest.z + q.w * rest.w);
        return 2.0f * std::acos(std::fmin(1.0f, dot));
    };
    EXPECT_TRUE(animator->SampleAnimation(*bend, 1.0f));
    EXPECT_GT(angleFromRest(), 0.1f) << "the spine bends forward by the muscle's full range";

    EXPECT_FALSE(animator->SampleAnimation(*unbuilt, 0.0f));
    EXPECT_LT(angleFromRest(), 1e-3f);

    DeleteGameObjectSubtree(robot.Root());
    GetPlayableManager().ProcessPendingCommands();
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(bend);
    DestroyObjectImmediate(unbuilt);
    DestroyObjectImmediate(avatar);
}

// The class initialiser registers once what its clean-up removes: the rebind of every
// Animator (in the list kept for it, others' entries keeping their order), the clip
// sampler and the lookup tables, which the initialiser builds again.
TEST_F(AnimatorClipSamplingTest, TheClassCleanUpRemovesWhatTheInitialiserRegistered)
{
    static std::vector<int> s_Calls;
    s_Calls.clear();
    CallbackRegistry::EventCallbacks& list = GetGlobalCallbacks().rebindAllAnimators;
    Animator::CleanupClass();
    EXPECT_FALSE(list.IsRegistered(Animator::RebindAll));
    EXPECT_TRUE(HumanTrait::GetMuscleNames().empty()) << "the avatar lookup tables are released";
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    LogCapture log;
    AnimationClip::SampleAnimation(*m_Holder, *m_Slide, AnimationClip::kWrapOnce, 0.5f);
    EXPECT_EQ(1, log.Count(kNonLegacyError)) << "no sampler without the class";

    void (*first)() = [] { s_Calls.push_back(1); };
    void (*last)() = [] { s_Calls.push_back(3); };
    list.Register(first);
    Animator::InitializeClass();
    Animator::InitializeClass();
    list.Register(last);
    EXPECT_FALSE(HumanTrait::GetMuscleNames().empty());

    // The rebind binds an Animator that lost its binding.
    m_Animator->Unbind();
    ASSERT_FALSE(m_Animator->IsInitialized());
    list.Invoke();
    EXPECT_TRUE(m_Animator->IsInitialized());
    EXPECT_EQ((std::vector<int>{1, 3}), s_Calls);

    Animator::CleanupClass();
    s_Calls.clear();
    m_Animator->Unbind();
    list.Invoke();
    EXPECT_FALSE(m_Animator->IsInitialized()) << "registered once, removed once";
    EXPECT_EQ((std::vector<int>{1, 3}), s_Calls);
    list.Unregister(first);
    list.Unregister(last);
    Animator::InitializeClass();
    EXPECT_TRUE(m_Animator->SampleAnimation(*m_Slide, 0.5f));
}
