#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/AnimationEventDelivery.h"
#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarMask.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/legacy/Animation.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/PropertyBindingTable.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Modules/animation/generated/AnimationBindings.h"
#include "Modules/animation/generated/AvatarBuilderBindings.h"
#include "Modules/animation/generated/AvatarMaskBindings.h"
#include "Modules/animation/generated/ControllerBindings.h"
#include "Modules/animation/generated/HumanTraitBindings.h"

#include <new>

namespace
{
AnimatorServiceHooks s_AnimatorHooks;
AnimatedPropertiesHooks s_PropertiesHooks;

// What the module offers the classes it animates: their binders reach the generic
// binding cache; the skinned renderers reach the Animator through its hooks.
class AnimationModuleImpl final : public AnimationModuleInterface
{
public:
    void RegisterCustomBinding(const TypeRecord* type, int32_t customType, CustomBindingInterface* binding) override
    {
        if (GenericBindingCache* cache = GetGenericBindingCache())
            cache->RegisterCustomBinding(type, customType, binding);
    }
    Object* FindAnimatorInParents(GameObject& gameObject) override
    {
        return s_AnimatorHooks.findAnimatorInParents != nullptr ? s_AnimatorHooks.findAnimatorInParents(gameObject) : nullptr;
    }
    bool MapSkeletonHashes(Object& animator, const uint32_t* hashes, size_t count, uint16_t* out) override
    {
        return s_AnimatorHooks.mapSkeletonHashes != nullptr && s_AnimatorHooks.mapSkeletonHashes(animator, hashes, count, out);
    }
    JobWaitHandle* GetAnimatorPoseFence(Object& animator) override
    {
        return s_AnimatorHooks.getPoseFence != nullptr ? s_AnimatorHooks.getPoseFence(animator) : nullptr;
    }
    void* CreateAnimatedProperties(Object* clip, ManagedObjectPtr instance) override
    {
        return s_PropertiesHooks.create != nullptr ? s_PropertiesHooks.create(clip, instance) : nullptr;
    }
    void EvaluateAnimatedProperties(void* properties, ManagedObjectPtr instance, float time) override
    {
        if (s_PropertiesHooks.apply != nullptr && properties != nullptr)
            s_PropertiesHooks.apply(properties, instance, time);
    }
    void DestroyAnimatedProperties(void* properties) override
    {
        if (s_PropertiesHooks.destroy != nullptr && properties != nullptr)
            s_PropertiesHooks.destroy(properties);
    }
};

// Made by the module's start-up under "Animation", destroyed by its clean-up.
AnimationModuleImpl* s_ModuleImpl = nullptr;

// The property tables of the classes that offer them through a registration of their
// own (lights, rect transforms) go where every other binder goes.
void RegisterPropertyTableBinding(const TypeRecord* type, int32_t bindingKind, const PropertyBindingTable* table)
{
    if (GenericBindingCache* cache = GetGenericBindingCache(); cache != nullptr && table != nullptr)
        cache->RegisterCustomBinding(type, bindingKind, table);
}
} // namespace

void SetAnimatedPropertiesHooks(const AnimatedPropertiesHooks* hooks)
{
    s_PropertiesHooks = hooks != nullptr ? *hooks : AnimatedPropertiesHooks();
}

void SetAnimatorServiceHooks(const AnimatorServiceHooks* hooks)
{
    s_AnimatorHooks = hooks != nullptr ? *hooks : AnimatorServiceHooks();
}

void ClassifyScriptForAnimation(MonoScriptCache* cache)
{
    if (cache == nullptr || cache->GetClass() == nullptr)
        return;
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    if (classes == nullptr)
        return;
    ManagedClassPtr klass = cache->GetClass();
    ManagedClassPtr behaviour = classes->GetStateMachineBehaviourClass();
    ManagedClassPtr shared = classes->GetSharedBetweenAnimatorsAttributeClass();
    cache->isStateMachineBehaviour = behaviour != nullptr && scripting::IsSubclassOf(klass, behaviour);
    cache->sharedBetweenAnimators = shared != nullptr && scripting::ClassHasAttribute(klass, shared);
}

namespace
{
// A state machine behaviour message with the parameter count of one of its two
// accepted forms must take the managed types of that form (the longer form adds the
// controller playable); a method with any other parameter count is kept as it is.
// The method is the script cache's (the class and its bases up to QuarnEngine.Object):
// StateMachineBehaviour and its bases define none of these messages, so a second look-up
// that stops before StateMachineBehaviour would find the same method.
MonoMethod* CheckBehaviourMessage(MonoMethod* method, MonoClass* klass, Object* context, bool stateMessage)
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    if (method == nullptr || classes == nullptr)
        return method;
    typedef AnimationModuleScriptingClasses Table;
    MonoClass* int32Class = static_cast<MonoClass*>(GetCommonScriptingClasses().handles[CommonManagedClassTable::kInt32]);
    MonoClass* animator = classes->classes[Table::kAnimator];
    MonoClass* playable = classes->classes[Table::kAnimatorControllerPlayable];
    MonoClass* expected[4] = {animator, nullptr, nullptr, nullptr};
    int32_t shortCount = 0;
    if (stateMessage)
    {
        expected[1] = classes->classes[Table::kAnimatorStateInfoClass];
        expected[2] = int32Class;
        expected[3] = playable;
        shortCount = 3;
    }
    else
    {
        expected[1] = int32Class;
        expected[2] = playable;
        shortCount = 2;
    }
    const int32_t count = scripting::GetMethodParameterCount(method);
    if (count != shortCount && count != shortCount + 1)
        return method;
    return CheckMessageMethodSignature(method, klass, expected, count, context) ? method : nullptr;
}

MonoMethod* FindStateMessageMethod(MonoMethod* method, MonoClass* klass, Object* context)
{
    return CheckBehaviourMessage(method, klass, context, true);
}

MonoMethod* FindStateMachineMessageMethod(MonoMethod* method, MonoClass* klass, Object* context)
{
    return CheckBehaviourMessage(method, klass, context, false);
}

// The behaviour messages at their fixed places in the script method table.
const struct
{
    int32_t index;
    const char* name;
    ScriptMethodCheck check;
} kBehaviourMessages[] = {
    {22, "OnStateEnter", FindStateMessageMethod},
    {23, "OnStateExit", FindStateMessageMethod},
    {24, "OnStateUpdate", FindStateMessageMethod},
    {25, "OnStateMove", FindStateMessageMethod},
    {26, "OnStateIK", FindStateMessageMethod},
    {27, "OnStateMachineEnter", FindStateMachineMessageMethod},
    {28, "OnStateMachineExit", FindStateMachineMessageMethod},
};
} // namespace

void RegisterStateMachineBehaviourMessages()
{
    for (const auto& message : kBehaviourMessages)
        RegisterScriptMethod(message.index, message.check, message.name);
}

void InitializeAnimationModule()
{
    InitMuscleNameHashTable();
    HumanTrait::Initialize();
    // Avatar constants stored before the root-motion skeleton was added name the
    // avatar's skeleton and pose without the prefix.
    RegisterRenamedSerializedField("AvatarConstant", "m_Skeleton", "m_AvatarSkeleton");
    RegisterRenamedSerializedField("AvatarConstant", "m_SkeletonPose", "m_AvatarSkeletonPose");
    RegisterStateConstantRenames();
    RegisterControllerConstantRenames();
    // Before the module is published: the classes build their tables only while it is.
    SetRectTransformAnimationBindingRegistration(RegisterPropertyTableBinding);
    if (s_ModuleImpl == nullptr)
        s_ModuleImpl = new (NewWithLabel(sizeof(AnimationModuleImpl), kMemAnimation, alignof(AnimationModuleImpl))) AnimationModuleImpl();
    SetAnimationModule(s_ModuleImpl);
    InstallAnimationEventDelivery();
    // Script classes are marked as state machine behaviours as their caches are made.
    CallbackArray<MonoScriptCache*>& created = GetGlobalCallbacks().scriptCacheCreated;
    if (!created.IsRegistered(ClassifyScriptForAnimation))
        created.Register(ClassifyScriptForAnimation);
    RegisterStateMachineBehaviourMessages();
}

// The clip and legacy calls, then the avatar masks', the avatar builder's, the
// motions', the avatars' and the human model's, and the pose handlers'.
void RegisterAnimationModuleBindings()
{
    RegisterAnimationBindings();
    RegisterAvatarMaskBindings();
    RegisterAvatarBuilderBindings();
    RegisterMotionBindings();
    RegisterHumanTraitAndAvatarBindings();
    RegisterHumanPoseHandlerBindings();
    RegisterControllerBindings();
}

void CleanupAnimationModule()
{
    GetGlobalCallbacks().scriptCacheCreated.Unregister(ClassifyScriptForAnimation);
    if (s_ModuleImpl != nullptr)
    {
        if (GetAnimationModule() == s_ModuleImpl)
            SetAnimationModule(nullptr);
        s_ModuleImpl->~AnimationModuleImpl();
        FreeWithLabel(s_ModuleImpl, kMemAnimation);
        s_ModuleImpl = nullptr;
    }
    SetRectTransformAnimationBindingRegistration(nullptr);
    UninstallAnimationEventDelivery();
    ReleaseMuscleNames();
    HumanTrait::Cleanup();
}
