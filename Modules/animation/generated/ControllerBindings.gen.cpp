// The native side of the controllers' script calls: override controllers made, read
// and edited by scripts, and any controller's clip list. Arguments are converted before
// 'this' is checked (System.NullReferenceException with an empty message).
#include "Modules/animation/generated/ControllerBindings.h"

#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/memory/Allocation.h"

#include <new>

using namespace binding;

namespace
{
// One byte per boolean, tested with != 0 on the way in, so any nonzero value is true.
typedef uint8_t ManagedBool;

// The check of 'this' shared by the override calls below. Where a call invokes it decides what
// happens first: anything converted earlier is done even when 'this' turns out to be missing.
AnimatorOverrideController& Override(ManagedObjectPtr self)
{
    return Self<AnimatorOverrideController>(self);
}

ManagedObjectPtr WrapClip(int32_t instanceID)
{
    return WrapInstanceID(instanceID);
}

// Binds the managed object being constructed to a new override controller over the
// end of the given controller's chain of bases (none for null or an unresolved one).
void Override_Internal_CreateAnimatorOverrideController(ManagedObjectPtr self, ManagedObjectPtr controller)
{
    void* memory = MallocWithLabel(sizeof(AnimatorOverrideController), 16, kMemBaseObject, 0, __FILE__, __LINE__);
    AnimatorOverrideController* created = new (memory) AnimatorOverrideController(kMemBaseObject, CreationMode::Default);
    Object::AssignNewInstanceID(created);
    created->Reset();
    // The wrapper under construction is tied to the controller before Awake runs. The base is set
    // only afterwards, on an awakened controller.
    scripting::BindManagedWrapper(self, created);
    created->Awake(4);
    // A null argument skips the lookup altogether. Otherwise the chain is followed to its end:
    // given an override over another override over a plain controller, the new one is placed
    // directly on the plain one.
    RuntimeAnimatorController* base = controller != nullptr ? ResolveBaseController(NativeOrNull<RuntimeAnimatorController>(controller)) : nullptr;
    // The base is handed over as an instance ID, with 0 standing for none.
    created->SetController(base != nullptr ? base->GetInstanceID() : 0);
}

ManagedObjectPtr Override_get_runtimeAnimatorController(ManagedObjectPtr self) { return WrapInstanceID(Override(self).GetControllerID()); }
// Unlike the constructor call, this passes on the ID of the very controller it is given, without
// first resolving it to the end of its chain.
void Override_set_runtimeAnimatorController(ManagedObjectPtr self, ManagedObjectPtr controller)
{
    const int32_t id = WrapperInstanceID(controller);
    Override(self).SetController(id);
}
ManagedObjectPtr Override_Internal_GetClipByName(ManagedObjectPtr self, ManagedStringPtr name, ManagedBool effective)
{
    // Declared outside the block so that the result outlives the converted name, which is freed
    // before the wrapper is fetched.
    int32_t id = 0;
    {
        const MarshalledString text(name);
        id = Override(self).GetClipByName(text.Get(), effective != 0);
    }
    return WrapClip(id);
}
void Override_Internal_SetClipByName(ManagedObjectPtr self, ManagedStringPtr name, ManagedObjectPtr clip)
{
    const int32_t id = WrapperInstanceID(clip);
    // Here 'this' is checked before the name is converted, unlike in the getter by name. A missing
    // controller therefore raises while no converted text exists.
    AnimatorOverrideController& controller = Override(self);
    // The temporary string lives until the end of the full statement, so the text stays valid for
    // the whole call.
    controller.SetClipByName(MarshalledString(name).Get(), id, true);
}
ManagedObjectPtr Override_Internal_GetClip(ManagedObjectPtr self, ManagedObjectPtr original, ManagedBool effective)
{
    // The clip is reduced to its instance ID before 'this' is checked, and the controller works
    // with IDs alone.
    const int32_t id = WrapperInstanceID(original);
    return WrapClip(Override(self).GetClip(id, effective != 0));
}
// Original comes first, replacement second. Both become plain integers, so the compiler would not
// notice them being swapped in the call. The notify flag is passed on as the script gave it.
void Override_Internal_SetClip(ManagedObjectPtr self, ManagedObjectPtr original, ManagedObjectPtr replacement, ManagedBool notify)
{
    const int32_t originalID = WrapperInstanceID(original);
    const int32_t overrideID = WrapperInstanceID(replacement);
    Override(self).SetClip(originalID, overrideID, notify != 0);
}
void Override_SendNotification(ManagedObjectPtr self) { Override(self).SendNotification(); }
// The index is handed to the controller as received, and the ID that comes back is turned into a
// wrapper.
ManagedObjectPtr Override_Internal_GetOriginalClip(ManagedObjectPtr self, int32_t index) { return WrapClip(Override(self).GetOriginalClip(index)); }
ManagedObjectPtr Override_Internal_GetOverrideClip(ManagedObjectPtr self, ManagedObjectPtr original)
{
    const int32_t id = WrapperInstanceID(original);
    return WrapClip(Override(self).GetOverrideClip(id));
}
// The length of the list of original clips. Nothing here tests whether an entry has a replacement.
int32_t Override_get_overridesCount(ManagedObjectPtr self) { return int32_t(Override(self).GetOriginalClips().size()); }

// Element i holds the wrapper of clip i, null for 0 or a clip that is gone; a clip
// listed twice fills two elements.
ManagedArrayPtr Controller_get_animationClips(ManagedObjectPtr self)
{
    // Asks for the general controller type rather than going through Override, so the call is not
    // limited to override controllers.
    RuntimeAnimatorController& controller = Self<RuntimeAnimatorController>(self);
    // Held by reference, and the array below is sized from it once, so the list must not change
    // while the wrappers are being fetched.
    const dynamic_array<ControllerClipReference>& clips = controller.GetClipList();
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    // A missing manager yields a null class, so both failures end in the one raise below, before
    // any array is created.
    ManagedClassPtr klass =
        manager != nullptr ? manager->GetManagedClassOfRuntimeTypeIndex(AnimationClip::s_TypeRecord.runtimeTypeIndex) : nullptr;
    if (klass == nullptr)
        scripting::RaiseQuarnException("Cannot unmarshal. No scripting class type for element!");
    // Elements are references, hence the pointer size. A controller without clips gives an array
    // of length zero, not null.
    ManagedArrayPtr array = scripting::CreateArray(klass, sizeof(ManagedObjectPtr), int32_t(clips.size()));
    for (size_t i = 0; i < clips.size(); ++i)
        scripting::SetArrayObjectElement(array, int32_t(i), WrapClip(clips[i].instanceID));
    return array;
}

// Name and function share a row, so they can't drift apart as parallel arrays could. The last row
// belongs to the general controller class, the others to the override controller.
const InternalCallEntry kCalls[] = {
    {"QuarnEngine.AnimatorOverrideController::Internal_CreateAnimatorOverrideController", Fn(Override_Internal_CreateAnimatorOverrideController)},
    {"QuarnEngine.AnimatorOverrideController::get_runtimeAnimatorController", Fn(Override_get_runtimeAnimatorController)},
    {"QuarnEngine.AnimatorOverrideController::set_runtimeAnimatorController", Fn(Override_set_runtimeAnimatorController)},
    {"QuarnEngine.AnimatorOverrideController::Internal_GetClipByName", Fn(Override_Internal_GetClipByName)},
    {"QuarnEngine.AnimatorOverrideController::Internal_SetClipByName", Fn(Override_Internal_SetClipByName)},
    {"QuarnEngine.AnimatorOverrideController::Internal_GetClip", Fn(Override_Internal_GetClip)},
    {"QuarnEngine.AnimatorOverrideController::Internal_SetClip", Fn(Override_Internal_SetClip)},
    {"QuarnEngine.AnimatorOverrideController::SendNotification", Fn(Override_SendNotification)},
    {"QuarnEngine.AnimatorOverrideController::Internal_GetOriginalClip", Fn(Override_Internal_GetOriginalClip)},
    {"QuarnEngine.AnimatorOverrideController::Internal_GetOverrideClip", Fn(Override_Internal_GetOverrideClip)},
    {"QuarnEngine.AnimatorOverrideController::get_overridesCount", Fn(Override_get_overridesCount)},
    {"QuarnEngine.RuntimeAnimatorController::get_animationClips", Fn(Controller_get_animationClips)},
};
} // namespace

void RegisterControllerBindings()
{
    // The table carries no terminator row, so each of its rows is a real call.
    RegisterTable(kCalls);
}
