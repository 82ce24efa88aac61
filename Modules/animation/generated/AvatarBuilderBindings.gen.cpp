// The native side of the avatar builder's script calls.
#include "Modules/animation/generated/AvatarBuilderBindings.h"

#include "Modules/animation/HumanDescriptionConversion.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/avatars/HumanDescription.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/threads/Log.h"

#include <new>

using namespace binding;

namespace
{
// A new Avatar without data, as its factory makes them.
Avatar* CreateAvatar()
{
    // The memory comes from the labelled allocator, aligned to 16 bytes, and the constructor runs
    // in place on it. Awake is not called here: both callers first let the builder fill the
    // avatar, then call Awake themselves.
    void* memory = MallocWithLabel(sizeof(Avatar), 16, kMemBaseObject, 0, __FILE__, __LINE__);
    Avatar* avatar = new (memory) Avatar(kMemBaseObject, CreationMode::Default);
    Object::AssignNewInstanceID(avatar);
    avatar->Reset();
    return avatar;
}

// An empty error means the build went through and nothing is logged. A refusal is only logged,
// never raised, so the caller goes on to awaken and wrap the avatar either way. The line argument
// is just the number shown in the log entry.
void LogRefusal(const EngineString& error, int32_t line)
{
    if (!error.empty())
        LogMessage(error.c_str(), 0, "", line, 1);
}

ManagedObjectPtr BuildHumanAvatar(GameObject& gameObject, const HumanDescription& description)
{
    Avatar* avatar = CreateAvatar();
    AvatarBuildOptions options;
    options.avatarType = AvatarBuildOptions::kHumanoid;
    options.useSkeletonNames = true;
    LogRefusal(AvatarBuilder::BuildAvatar(*avatar, gameObject, description, options), 27);
    avatar->Awake(4);
    return Wrap(avatar);
}

ManagedObjectPtr AvatarBuilder_INTERNAL_CALL_BuildHumanAvatarMono(ManagedObjectPtr go, const ManagedHumanDescription* managed)
{
    GameObject* gameObject = NativeOrNull<GameObject>(go);
    // Raised before the description exists, since raising skips destructors.
    if (gameObject == nullptr)
        scripting::RaiseNullReferenceException("go is null");
    // Everything native is gone before the wrapper goes back.
    ManagedObjectPtr result = nullptr;
    {
        // A null managed description is accepted: the build then runs with the default-constructed
        // one.
        HumanDescription description;
        if (managed != nullptr)
            HumanDescriptionFromManaged(*managed, description);
        result = BuildHumanAvatar(*gameObject, description);
    }
    return result;
}

ManagedObjectPtr AvatarBuilder_BuildGenericAvatar(ManagedObjectPtr go, ManagedStringPtr rootMotionTransformName)
{
    // Checked before the avatar is made, so a null object costs no allocation.
    if (NativeOrNull<GameObject>(go) == nullptr)
        scripting::RaiseNullReferenceException("go is null");
    Avatar* avatar = CreateAvatar();
    bool gone = false;
    {
        HumanDescription description;
        description.m_RootMotionBoneName = MarshalledString(rootMotionTransformName).Get();
        // The object is looked up again once the string has been converted. A failed lookup only
        // sets the flag, because raising inside this scope would skip the destructor of the
        // description.
        GameObject* gameObject = NativeOrNull<GameObject>(go);
        gone = gameObject == nullptr;
        if (!gone)
            LogRefusal(AvatarBuilder::BuildAvatar(*avatar, *gameObject, description, AvatarBuildOptions()), 96);
    }
    if (gone)
        scripting::RaiseNullReferenceExceptionForObject(go);
    // Reached after a refused build too, so scripts still get a wrapper, with the reason in the
    // log.
    avatar->Awake(4);
    return Wrap(avatar);
}

// Each row ties a script name to its function. The signature must match the managed declaration,
// as Fn drops the type and the compiler can't compare them.
const InternalCallEntry kAvatarBuilderCalls[] = {
    {"QuarnEngine.AvatarBuilder::INTERNAL_CALL_BuildHumanAvatarMono", Fn(AvatarBuilder_INTERNAL_CALL_BuildHumanAvatarMono)},
    {"QuarnEngine.AvatarBuilder::BuildGenericAvatar", Fn(AvatarBuilder_BuildGenericAvatar)},
};
} // namespace

void RegisterAvatarBuilderBindings()
{
    RegisterTable(kAvatarBuilderCalls);
}
