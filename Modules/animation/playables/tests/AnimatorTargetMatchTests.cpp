// Target matching of a human's limb goals: the goal's rotation is matched as scripts see
// it, through the goal's axes.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/playables/tests/AnimatorTestSupport.h"
#include "Modules/animation/tests/RobotRig.h"
#include "Modules/animation/tests/SetClip.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// A completed match of a goal target with full rotation weight turns the root so that
// the goal, as scripts read it (GetIKRotation), arrives at the match rotation: from the
// identity the root ends at the inverse of that rotation.
TEST(AnimatorHumanTargetMatch, ALimbGoalIsMatchedThroughTheGoalsAxes)
{
    animtest::Robot robot = animtest::MakeRobot();
    Avatar* avatar = NewTestObject<Avatar>();
    AvatarBuildOptions options;
    options.avatarType = AvatarBuildOptions::kHumanoid;
    options.useSkeletonNames = true;
    ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*avatar, *robot.Root(), robot.description, options).c_str());
    animtest::SetClip* clip = new animtest::SetClip();
    Object::AssignNewInstanceID(clip);
    clip->Position("Elsewhere", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)).Build();
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(clip->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("Stand", *animtest::OneStateController(heap), clips);
    Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*robot.Root(), &Animator::s_TypeRecord));
    animator->SetAvatar(avatar);
    animator->SetApplyRootMotion(true);
    animator->SetRuntimeAnimatorController(controller);
    animator->GetGraph().Resolve()->Play();
    Transform& root = *robot.Root()->GetTransformPtr();

    for (int32_t target = 2; target <= 5; ++target)
    {
        SCOPED_TRACE(target);
        root.SetRotation(Quaternionf::identity);
        animtest::RunAnimatorFrame(0.25);
        const Quaternionf goal = animator->GetIKRotation(target - 2);
        animator->MatchTarget(Vector3f::zero, Quaternionf::identity, target, Vector3f::zero, 1.0f, 0.0f, 0.75f);
        ASSERT_TRUE(animator->IsMatchingTarget());
        animator->InterruptMatchTarget(true);
        animtest::RunAnimatorFrame(0.25);
        EXPECT_FALSE(animator->IsMatchingTarget());
        EXPECT_NEAR(1.0f, std::fabs(Dot(Conjugate(goal), root.GetRotation())), 1e-4f);
    }

    DeleteGameObjectSubtree(robot.Root());
    GetPlayableManager().ProcessPendingCommands();
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
    DestroyObjectImmediate(avatar);
}
