#include "Modules/animation/animator/AnimationModuleRegistration.h"

#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/animator/AnimatedScriptFieldSet.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/animator/AnimatorSkinning.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarMask.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/legacy/Animation.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Modules/animation/animator/generated/AnimationPlayableBindings.h"
#include "Modules/animation/animator/generated/AnimatorBindings.h"

namespace
{
// One callback per list, as every module registers: the module's own calls, then the
// Animator's, AnimatorUtility's and the animation playables'. The groups go by area
// rather than in a fixed call order: calls are found by their full names, and no name
// is registered twice, so the order is not seen.
void RegisterAllAnimationBindings()
{
    RegisterAnimationModuleBindings();
    RegisterAnimatorBindings();
    RegisterAnimatorUtilityBindings();
    RegisterAnimationPlayableBindings();
}

// The module's start-up and clean-up own the skinning callback of optimised
// hierarchies (the Animator's class installs it as well, for programs that register the
// classes without starting the module): after clean-up no skinned renderer calls it.
void InitializeAnimationAndScriptFields()
{
    InitializeAnimationModule();
    InstallAnimatedScriptFields();
    SkeletonPoseJobFunction = OptimizedSkinningCallback;
}

void CleanupScriptFieldsAndAnimation()
{
    SkeletonPoseJobFunction = nullptr;
    UninstallAnimatedScriptFields();
    CleanupAnimationModule();
}
} // namespace

void RegisterModule_Animation()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(AnimationClip::kClassID) == nullptr)
    {
        RegisterMotionType();
        RegisterAnimationClipType();
        RegisterAnimationType();
    }
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(RuntimeAnimatorController::kClassID) == nullptr)
    {
        RegisterRuntimeAnimatorControllerType();
        RegisterAnimatorControllerType();
        RegisterAnimatorOverrideControllerType();
    }
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(Animator::kClassID) == nullptr)
        RegisterAnimatorType();
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(Avatar::kClassID) == nullptr)
        RegisterAvatarType();
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(AvatarMask::kClassID) == nullptr)
        RegisterAvatarMaskType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterAllAnimationBindings);
    callbacks.initialize.Register(InitializeAnimationAndScriptFields);
    callbacks.cleanup.Register(CleanupScriptFieldsAndAnimation);
}
