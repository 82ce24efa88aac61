#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/TypeTreeReadTransfer.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
void AnimationRegisterBindingsNothing() {}

void InitializeAnimationModule()
{
    InitMuscleNameHashTable();
    // Avatar constants stored before the root-motion skeleton was added name the
    // avatar's skeleton and pose without the prefix.
    RegisterRenamedSerializedField("AvatarConstant", "m_Skeleton", "m_AvatarSkeleton");
    RegisterRenamedSerializedField("AvatarConstant", "m_SkeletonPose", "m_AvatarSkeletonPose");
    RegisterStateConstantRenames();
    RegisterControllerConstantRenames();
}

void CleanupAnimationModule()
{
    ReleaseMuscleNames();
}
} // namespace

// The animation module (module "Animation"): its classes, the runtime core's start-up
// and clean-up.
void RegisterModule_Animation()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(74) == nullptr)
    {
        RegisterMotionType();
        RegisterAnimationClipType();
    }
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(AnimationRegisterBindingsNothing);
    callbacks.initialize.Register(InitializeAnimationModule);
    callbacks.cleanup.Register(CleanupAnimationModule);
}
