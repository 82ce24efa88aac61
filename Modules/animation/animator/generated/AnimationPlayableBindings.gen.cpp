// The native side of the animation playables' script calls. Graphs, playable and output
// handles arrive by reference; each call checks its handle first (the handle's managed
// exception for a null, never-made or destroyed one, and then nothing else happens). A
// handle of another kind of playable or output gets the call's neutral answer. Main
// thread.
#include "Modules/animation/animator/generated/AnimationPlayableBindings.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/AvatarMask.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/ClipCurves.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/playables/AnimationClipPlayable.h"
#include "Modules/animation/playables/AnimationLayerMixerPlayable.h"
#include "Modules/animation/playables/AnimationMixerPlayable.h"
#include "Modules/animation/playables/AnimationMotionXToDeltaPlayable.h"
#include "Modules/animation/playables/AnimationOffsetPlayable.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/director/Playable.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/EngineString.h"

#include <cstring>
#include <new>

using namespace binding;

namespace
{
// One byte per flag, the width a script bool takes across these calls. Incoming flags are tested
// against zero rather than compared with true, so a byte of 2 counts as set just as 1 does.
typedef uint8_t ManagedBool;

// Turns a script's graph handle into the native graph. The result is a reference because
// validation throws before the resolve for a handle that has no graph behind it, so callers need
// no null test of their own.
PlayableGraph& CheckedGraph(const PlayableGraphHandle* graph)
{
    // A null pointer is treated as the null handle, which sends it through the same validation and
    // the same exception as a null handle passed by a script. The handle is also copied, so the
    // validation and the resolve below see one and the same value.
    const PlayableGraphHandle handle = graph != nullptr ? *graph : PlayableGraphHandle::Null;
    PlayableGraph::ValidateOrThrow(handle);
    return *handle.Resolve();
}

// Resolves a playable handle and narrows it to the kind the call works on. There are two different
// failures: an invalid handle throws, while a valid handle of another kind comes back as null from
// the dynamic_cast. Callers that can meet another kind must therefore test the result, and they
// choose their own fallback answer.
template<class T>
T* Checked(const PlayableHandle* playable)
{
    const PlayableHandle handle = playable != nullptr ? *playable : PlayableHandle::Null;
    // This has to come before Resolve: the cast below may only see a live object, and without the
    // check a destroyed playable would be indistinguishable from one of the wrong kind.
    PlayableHandle::ValidateOrThrow(handle);
    return dynamic_cast<T*>(handle.Resolve());
}

// The output counterpart of Checked: it throws for an invalid handle and returns null for a valid
// output that is no animation output. Calls that accept outputs of every kind validate the handle
// themselves instead of coming through here.
AnimationPlayableOutput* CheckedOutput(const PlayableOutputHandle* output)
{
    const PlayableOutputHandle handle = output != nullptr ? *output : PlayableOutputHandle{nullptr, 0};
    PlayableOutputHandle::ValidateOrThrow(handle);
    return dynamic_cast<AnimationPlayableOutput*>(handle.Resolve());
}

// The new playable joins the graph (which frees it with the label "Director"); a
// playable with managed callbacks marks the graph.
template<class T>
T* AddToGraph(PlayableGraph& graph, PlayableHandle* handle)
{
    // Storage and construction are separate steps so that the allocation carries its label and an
    // alignment of 16 bytes. A plain new expression would give neither, and the memory would then
    // not match the way the graph releases it.
    void* memory = NewWithLabel(sizeof(T), kMemDirector, 16, __FILE__, __LINE__);
    T* playable = new (memory) T();
    graph.AddPlayableMadeByGraph(playable);
    // The flag is only ever set here, never cleared, so one playable with managed callbacks is
    // enough to mark the graph and later native ones leave the mark in place.
    if (!playable->IsNativeOnly())
        graph.SetHasScriptPlayables();
    // The handle is written before the caller configures the playable: clip, controller, input
    // count and offset are set through the returned pointer afterwards. A null handle pointer only
    // means that nobody is told the handle; the playable is in the graph all the same.
    if (handle != nullptr)
        *handle = playable->GetHandle();
    // The pointer is borrowed. The graph owns the playable from the moment it was added, so
    // callers must not delete it.
    return playable;
}

// Gives scripts the managed object for a native one, with a native null becoming a managed null
// instead of reaching the wrapper lookup.
ManagedObjectPtr WrapOrNull(Object* object)
{
    return object != nullptr ? scripting::GetManagedWrapper(object) : nullptr;
}

// ---- AnimationClipPlayable

ManagedBool Clip_CreateHandleInternal(const PlayableGraphHandle* graph, ManagedObjectPtr clip, PlayableHandle* handle)
{
    // The graph is checked before anything else happens, so a bad graph handle throws while there
    // is still no playable to give back.
    PlayableGraph& owner = CheckedGraph(graph);
    // A null clip is accepted here: the playable is still created, and both setters below receive
    // null. The call answers true in that case as well.
    AnimationClip* native = NativeOrNull<AnimationClip>(clip);
    AnimationClipPlayable* playable = AddToGraph<AnimationClipPlayable>(owner, handle);
    playable->SetClip(native);
    playable->SetAssetReference(native);
    return true;
}
// Null has two meanings for the script: the playable has no clip, or the handle names another kind
// of playable. The two cannot be told apart from the answer.
ManagedObjectPtr Clip_GetAnimationClipInternal(const PlayableHandle* handle)
{
    AnimationClipPlayable* playable = Checked<AnimationClipPlayable>(handle);
    return playable != nullptr ? WrapOrNull(playable->GetClip()) : nullptr;
}
// The && supplies the neutral answer: for another kind of playable the left side is false and the
// getter is never reached. The other flag getters here work in the same way.
ManagedBool Clip_GetApplyFootIKInternal(const PlayableHandle* handle)
{
    AnimationClipPlayable* playable = Checked<AnimationClipPlayable>(handle);
    return playable != nullptr && playable->GetApplyFootIK();
}
void Clip_SetApplyFootIKInternal(const PlayableHandle* handle, ManagedBool value)
{
    // Declaring the pointer in the condition limits its use to the branch where the cast
    // succeeded. For another kind of playable the set is dropped silently; an invalid handle has
    // already thrown inside Checked. The other setters follow the same pattern.
    if (AnimationClipPlayable* playable = Checked<AnimationClipPlayable>(handle))
        playable->SetApplyFootIK(value != 0);
}
ManagedBool Clip_GetRemoveStartOffsetInternal(const PlayableHandle* handle)
{
    AnimationClipPlayable* playable = Checked<AnimationClipPlayable>(handle);
    return playable != nullptr && playable->GetRemoveStartOffset();
}
void Clip_SetRemoveStartOffsetInternal(const PlayableHandle* handle, ManagedBool value)
{
    if (AnimationClipPlayable* playable = Checked<AnimationClipPlayable>(handle))
        playable->SetRemoveStartOffset(value != 0);
}

// ---- AnimationLayerMixerPlayable

ManagedBool LayerMixer_CreateHandleInternal(const PlayableGraphHandle* graph, PlayableHandle* handle)
{
    // CheckedGraph runs while the arguments are evaluated, thus before AddToGraph allocates. The
    // returned playable is ignored because a new layer mixer needs no further setup at this point.
    AddToGraph<AnimationLayerMixerPlayable>(CheckedGraph(graph), handle);
    return true;
}
ManagedBool LayerMixer_IsLayerAdditiveInternal(const PlayableHandle* handle, uint32_t layer)
{
    AnimationLayerMixerPlayable* playable = Checked<AnimationLayerMixerPlayable>(handle);
    // Scripts count layers unsigned while the mixer takes a signed number. Layer 2 stays 2, but
    // values from 2147483648 up arrive as negative numbers.
    return playable != nullptr && playable->IsLayerAdditive(int32_t(layer));
}
void LayerMixer_SetLayerAdditiveInternal(const PlayableHandle* handle, uint32_t layer, ManagedBool value)
{
    if (AnimationLayerMixerPlayable* playable = Checked<AnimationLayerMixerPlayable>(handle))
        playable->SetLayerAdditive(int32_t(layer), value != 0);
}
// The mask's human body parts and its transforms become the layer's.
void LayerMixer_SetLayerMaskFromAvatarMaskInternal(const PlayableHandle* handle, uint32_t layer, ManagedObjectPtr mask)
{
    // The handle is checked before the mask is looked at, so an invalid handle throws even when
    // the mask is null too.
    AnimationLayerMixerPlayable* playable = Checked<AnimationLayerMixerPlayable>(handle);
    AvatarMask* native = NativeOrNull<AvatarMask>(mask);
    // A null mask does not clear anything: the layer keeps the mask it had before the call.
    if (playable == nullptr || native == nullptr)
        return;
    // The skeleton mask lives only for this call. It must be destroyed with the same allocator
    // that created it, and only after SetLayerMask has returned, since that call is handed the
    // pointer.
    HeapRuntimeAllocator temporary{kMemTempAlloc};
    SkeletonMask* transforms = native->CreateSkeletonMask(temporary);
    // The transforms may be null here, in which case only the human body parts carry a mask. The
    // test below then skips the destruction.
    playable->SetLayerMask(int32_t(layer), native->GetHumanPoseMask(), transforms);
    if (transforms != nullptr)
        DestroySkeletonMask(transforms, temporary);
}

// ---- AnimationMixerPlayable and AnimationMotionXToDeltaPlayable

// The flag is not read.
ManagedBool Mixer_CreateHandleInternal(const PlayableGraphHandle* graph, int32_t inputCount, ManagedBool, PlayableHandle* handle)
{
    // The playable joins the graph first and gets its inputs second. The count is passed on as the
    // script gave it, without a range test at this level.
    AnimationMixerPlayable* playable = AddToGraph<AnimationMixerPlayable>(CheckedGraph(graph), handle);
    playable->SetInputCount(inputCount);
    return true;
}
ManagedBool MotionXToDelta_CreateHandleInternal(const PlayableGraphHandle* graph, PlayableHandle* handle)
{
    AddToGraph<AnimationMotionXToDeltaPlayable>(CheckedGraph(graph), handle);
    return true;
}

// ---- AnimationOffsetPlayable

ManagedBool Offset_CreateHandleInternal(const PlayableGraphHandle* graph, const float* position, const float* rotation, PlayableHandle* handle)
{
    // Besides the handles this takes two raw arrays: position must point to three floats and
    // rotation to four, in the order x, y, z, w. The setters and getters below use the same
    // layout.
    AnimationOffsetPlayable* playable = AddToGraph<AnimationOffsetPlayable>(CheckedGraph(graph), handle);
    playable->SetOffsetPosition(Vector3f(position[0], position[1], position[2]));
    playable->SetOffsetRotation(Quaternionf(rotation[0], rotation[1], rotation[2], rotation[3]));
    return true;
}
void Offset_GetPositionInternal(const PlayableHandle* handle, float* out)
{
    AnimationOffsetPlayable* playable = Checked<AnimationOffsetPlayable>(handle);
    // For another kind of playable the zero vector is written, so the script's three floats are
    // filled whenever the call returns normally. After an exception from Checked they are left as
    // they were.
    const Vector3f value = playable != nullptr ? playable->GetOffsetPosition() : Vector3f::zero;
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
}
// Reads exactly three floats, and only once the handle has proved to be an offset playable.
void Offset_SetPositionInternal(const PlayableHandle* handle, const float* value)
{
    if (AnimationOffsetPlayable* playable = Checked<AnimationOffsetPlayable>(handle))
        playable->SetOffsetPosition(Vector3f(value[0], value[1], value[2]));
}
void Offset_GetRotationInternal(const PlayableHandle* handle, float* out)
{
    AnimationOffsetPlayable* playable = Checked<AnimationOffsetPlayable>(handle);
    // The fallback is the identity, not four zeros: a script can rotate by it and get its input
    // back, which a zero quaternion would not give.
    const Quaternionf value = playable != nullptr ? playable->GetOffsetRotation() : Quaternionf::identity;
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
    out[3] = value.w;
}
void Offset_SetRotationInternal(const PlayableHandle* handle, const float* value)
{
    // The four floats are taken as they come; nothing here normalizes them, so a rotation that is
    // not of unit length is passed on with that length.
    if (AnimationOffsetPlayable* playable = Checked<AnimationOffsetPlayable>(handle))
        playable->SetOffsetRotation(Quaternionf(value[0], value[1], value[2], value[3]));
}

// ---- AnimationPlayableExtensions

void Extensions_SetAnimatedPropertiesInternal(const PlayableHandle* handle, ManagedObjectPtr clip)
{
    // The type asked for is the base class, so this call works for playables of every kind and has
    // no neutral answer for a wrong one. An invalid handle still ends in the exception.
    Playable* playable = Checked<Playable>(handle);
    // The conversion is to the general Object type, so the clip's own class is not tested here. A
    // null argument is passed on as null.
    playable->SetAnimatedProperties(NativeOrNull<Object>(clip));
}

// ---- AnimationPlayableGraphExtensions

ManagedBool Graph_InternalCreateAnimationOutput(const PlayableGraphHandle* graph, ManagedStringPtr name, PlayableOutputHandle* handle)
{
    PlayableGraph& owner = CheckedGraph(graph);
    AnimationPlayableOutput* output = nullptr;
    {
        // The converted name has to stay alive until the output has been made from its characters.
        // The inner block then releases it before the handle is written.
        const MarshalledString text(name);
        output = CreateAnimationPlayableOutput(owner, text.c_str());
    }
    // As with playables, a null handle pointer only loses the handle; the output has been created
    // and stays with the graph.
    if (handle != nullptr)
        *handle = output->GetHandle();
    return true;
}
// The graph's time follows the Animator's update mode (2 unscaled, else game time); its
// stage the physics steps for mode 1, else the update stage (kept while it plays).
void Graph_InternalSyncUpdateAndTimeMode(const PlayableGraphHandle* graph, ManagedObjectPtr animator)
{
    PlayableGraph& owner = CheckedGraph(graph);
    // Unlike a clip or a mask, the Animator is required here: it is taken as a reference, and
    // there is no branch for doing without one. The graph handle is checked before it.
    Animator& native = Self<Animator>(animator);
    const int32_t mode = native.GetUpdateMode();
    // The two settings depend on the mode separately. Unscaled time gives time mode 2 and stage 3,
    // the physics mode gives 1 and 0, and every other mode gives 1 and 3. A mode never changes
    // both away from the values 1 and 3.
    owner.SetTimeUpdateMode(mode == Animator::kUpdateUnscaledTime ? 2 : 1);
    owner.SetUpdateStage(mode == Animator::kUpdateAnimatePhysics ? 0 : 3);
}
// Both handles are checked; an output of another graph is left alone.
void Graph_InternalDestroyOutput(const PlayableGraphHandle* graph, const PlayableOutputHandle* output)
{
    PlayableGraph& owner = CheckedGraph(graph);
    // CheckedOutput is not used because it would turn outputs of other kinds into null, whereas
    // this call may destroy an output of whatever kind. The graph handle was checked first, so its
    // exception wins when both are invalid.
    const PlayableOutputHandle handle = output != nullptr ? *output : PlayableOutputHandle{nullptr, 0};
    PlayableOutputHandle::ValidateOrThrow(handle);
    PlayableOutput* native = handle.Resolve();
    // The owner is compared by address. Only the graph that holds the output may destroy it, so a
    // mismatched pair of handles does nothing and raises nothing.
    if (native->GetGraph() == &owner)
        owner.DestroyOutput(native);
}
int32_t Graph_InternalAnimationOutputCount(const PlayableGraphHandle* graph)
{
    // Counts only the outputs of the animation kind, which is the same filter the lookup below
    // applies, so the two calls can be used together to walk them.
    return CheckedGraph(graph).GetOutputCountByKind(kPlayableOutputAnimation);
}
ManagedBool Graph_InternalGetAnimationOutput(const PlayableGraphHandle* graph, int32_t index, PlayableOutputHandle* handle)
{
    PlayableOutput* output = CheckedGraph(graph).GetOutputByKind(kPlayableOutputAnimation, index);
    // No output at that index is an ordinary answer, not an error: false is returned and the
    // script's handle is not written, so it must look at the result before using the handle.
    if (output == nullptr)
        return false;
    if (handle != nullptr)
        *handle = output->GetHandle();
    return true;
}

// ---- AnimationPlayableOutput

ManagedObjectPtr Output_InternalGetTarget(const PlayableOutputHandle* output)
{
    // A target that was never set and an output of another kind both read as null in the script.
    AnimationPlayableOutput* native = CheckedOutput(output);
    return native != nullptr ? WrapOrNull(native->GetTarget()) : nullptr;
}
void Output_InternalSetTarget(const PlayableOutputHandle* output, ManagedObjectPtr animator)
{
    AnimationPlayableOutput* native = CheckedOutput(output);
    // A null Animator is forwarded, so a script can take the target away by passing null. Only an
    // output of the wrong kind makes the call do nothing.
    if (native != nullptr)
        native->SetTarget(NativeOrNull<Animator>(animator));
}

// ---- AnimatorControllerPlayable

AnimatorControllerPlayable* Controller(const PlayableHandle* handle)
{
    // Shorthand that the controller calls below share. It throws for an invalid handle and returns
    // null for a playable that is no controller playable, so even a call that ignores the result
    // has checked the handle.
    return Checked<AnimatorControllerPlayable>(handle);
}

ManagedBool Controller_CreateHandleInternal(const PlayableGraphHandle* graph, ManagedObjectPtr controller, PlayableHandle* handle)
{
    // The same sequence as for a clip: check the graph, convert the asset, add the playable, then
    // set the asset. A null controller still yields a playable and the answer true.
    PlayableGraph& owner = CheckedGraph(graph);
    RuntimeAnimatorController* native = NativeOrNull<RuntimeAnimatorController>(controller);
    AnimatorControllerPlayable* playable = AddToGraph<AnimatorControllerPlayable>(owner, handle);
    playable->SetAnimatorController(native);
    playable->SetAssetReference(native);
    return true;
}
ManagedObjectPtr Controller_GetAnimatorControllerInternal(const PlayableHandle* handle)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    return playable != nullptr ? WrapOrNull(playable->GetAnimatorController()) : nullptr;
}
int32_t Controller_GetLayerCountInternal(const PlayableHandle* handle)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    // The fallback is -1 rather than 0, so a script can tell a playable of the wrong kind from a
    // controller that really has no layers.
    return playable != nullptr ? playable->GetLayerCount() : -1;
}
ManagedStringPtr Controller_GetLayerNameInternal(const PlayableHandle* handle, int32_t layer)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    // Both arms of the conditional are EngineString values, so a playable of another kind produces
    // an empty string and not a null one.
    return ReturnString(playable != nullptr ? playable->GetLayerName(layer) : EngineString());
}
int32_t Controller_GetLayerIndexInternal(const PlayableHandle* handle, ManagedStringPtr name)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    if (playable == nullptr)
        return -1;
    // The converted name is a temporary that lives to the end of the full expression, long enough
    // for the lookup to read its characters. The early return above saves the conversion when
    // there is nothing to search.
    return playable->GetLayerIndex(MarshalledString(name).c_str());
}
float Controller_GetLayerWeightInternal(const PlayableHandle* handle, int32_t layer)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    // The fallback of -1 lies outside the usual range of 0 to 1 for a weight, which marks it as no
    // real answer.
    return playable != nullptr ? playable->GetLayerWeight(layer) : -1.0f;
}
void Controller_SetLayerWeightInternal(const PlayableHandle* handle, int32_t layer, float weight)
{
    if (AnimatorControllerPlayable* playable = Controller(handle))
        playable->SetLayerWeight(layer, weight);
}
void Controller_GetCurrentAnimatorStateInfoInternal(const PlayableHandle* handle, int32_t layer, AnimatorStateInfo* out)
{
    // The handle is checked before the record is touched. Once that has passed, the record is
    // reset to its defaults, so a playable of another kind leaves a default record and not
    // whatever the script's memory held.
    AnimatorControllerPlayable* playable = Controller(handle);
    *out = AnimatorStateInfo();
    // The second argument picks the state: 0 is the current one, and the call for the next state
    // differs from this one only by passing 1.
    if (playable != nullptr)
        playable->GetAnimatorStateInfo(layer, 0, *out);
}
void Controller_GetNextAnimatorStateInfoInternal(const PlayableHandle* handle, int32_t layer, AnimatorStateInfo* out)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    *out = AnimatorStateInfo();
    if (playable != nullptr)
        playable->GetAnimatorStateInfo(layer, 1, *out);
}
void Controller_GetAnimatorTransitionInfoInternal(const PlayableHandle* handle, int32_t layer, AnimatorTransitionInfo* out)
{
    // Follows the state calls: check, reset the record, then fill it if the playable is a
    // controller playable. There is only one transition for a layer, so no selector is passed.
    AnimatorControllerPlayable* playable = Controller(handle);
    *out = AnimatorTransitionInfo();
    if (playable != nullptr)
        playable->GetAnimatorTransitionInfo(layer, *out);
}
int32_t Controller_GetAnimatorClipInfoCountInternal(const PlayableHandle* handle, int32_t layer, ManagedBool current)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    // Here the fallback is 0, which agrees with the clip info array calls: they return an empty
    // array for a playable of the wrong kind.
    return playable != nullptr ? playable->GetAnimatorClipInfoCount(layer, current != 0) : 0;
}

// Finds the script class that the clip info arrays are made of. It raises when the module's class
// table or the entry in it is absent, so callers can use the result without a test.
ManagedClassPtr ClipInfoClassOrRaise()
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    ManagedClassPtr klass = classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimatorClipInfoClass] : nullptr;
    if (klass == nullptr)
        scripting::RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
    return klass;
}

// Shared body of the current and the next clip info calls. The native records are collected first,
// because the managed array needs its length when it is made, and are then converted one by one
// into its elements. The result is never null on a normal return: without records it is an empty
// array.
ManagedArrayPtr ClipInfos(const PlayableHandle* handle, int32_t layer, bool current)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    // The class is looked up before the temporary array exists, so the exception for a missing
    // class is raised with nothing of this call's own to release.
    ManagedClassPtr klass = ClipInfoClassOrRaise();
    ManagedArrayPtr array = nullptr;
    {
        // The native records are temporary and end with the inner block, while the managed array
        // is declared outside it and survives to be returned.
        dynamic_array<AnimatorClipInfo> infos(kMemTempAlloc);
        if (playable != nullptr)
            playable->GetAnimatorClipInfo(layer, current, infos);
        array = scripting::CreateArray(klass, sizeof(AnimatorClipInfo), int32_t(infos.size()));
        for (size_t i = 0; i < infos.size(); ++i)
        {
            // Native and script records are not interchangeable: each is converted into a local
            // first and only then copied. The copy is a plain byte copy into the element, so
            // sizeof(AnimatorClipInfo) must be the element size of the managed array, which is why
            // the same size is used to create it and to address it.
            const AnimatorClipInfo info = ToScriptAnimatorClipInfo(infos[i]);
            memcpy(scripting::GetArrayElementAddress(array, int32_t(i), sizeof(AnimatorClipInfo)), &info, sizeof(info));
        }
    }
    return array;
}
ManagedArrayPtr Controller_GetCurrentAnimatorClipInfoInternal(const PlayableHandle* handle, int32_t layer) { return ClipInfos(handle, layer, true); }
ManagedArrayPtr Controller_GetNextAnimatorClipInfoInternal(const PlayableHandle* handle, int32_t layer) { return ClipInfos(handle, layer, false); }
ManagedStringPtr Controller_ResolveHashInternal(const PlayableHandle* handle, int32_t hash)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    // The reverse of StringToHash, as far as the playable can find a string for the number. A
    // playable of another kind gives an empty string.
    return ReturnString(playable != nullptr ? playable->ResolveHash(hash) : EngineString());
}
ManagedBool Controller_IsInTransitionInternal(const PlayableHandle* handle, int32_t layer)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    return playable != nullptr && playable->IsInTransition(layer);
}
int32_t Controller_GetParameterCountInternal(const PlayableHandle* handle)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    // An empty parameter list gives 0, and -1 is kept for a playable of another kind.
    return playable != nullptr ? int32_t(playable->GetParameters().size()) : -1;
}
// Needs no handle: the hash depends on the name alone and is the same function the parameter calls
// by name use, so a script can compute an id once and then use the id forms.
int32_t Controller_StringToHash(ManagedStringPtr name) { return Animator::StringToHash(name); }
void Controller_CrossFadeInFixedTimeInternal(const PlayableHandle* handle, int32_t stateID, float duration, int32_t layer, float time)
{
    // The argument order changes on the way: scripts pass state, duration, layer, time, and
    // GotoState takes layer, state, time, duration. The final true says that the times are fixed
    // ones, while CrossFadeInternal passes false. For instance state S, duration 0.25, layer 0,
    // time 0.5 becomes GotoState(0, S, 0.5, 0.25, 0, true).
    if (AnimatorControllerPlayable* playable = Controller(handle))
        playable->GotoState(layer, stateID, time, duration, 0.0f, true);
}
void Controller_CrossFadeInternal(const PlayableHandle* handle, int32_t stateID, float duration, int32_t layer, float time)
{
    if (AnimatorControllerPlayable* playable = Controller(handle))
        playable->GotoState(layer, stateID, time, duration, 0.0f, false);
}
void Controller_PlayInFixedTimeInternal(const PlayableHandle* handle, int32_t stateID, int32_t layer, float time)
{
    // Play is a cross-fade with a duration of 0: it takes the same GotoState path, and again only
    // the last argument separates the fixed time form from the other.
    if (AnimatorControllerPlayable* playable = Controller(handle))
        playable->GotoState(layer, stateID, time, 0.0f, 0.0f, true);
}
void Controller_PlayInternal(const PlayableHandle* handle, int32_t stateID, int32_t layer, float time)
{
    if (AnimatorControllerPlayable* playable = Controller(handle))
        playable->GotoState(layer, stateID, time, 0.0f, 0.0f, false);
}
ManagedBool Controller_HasStateInternal(const PlayableHandle* handle, int32_t layer, int32_t stateID)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    // Scripts and playable use the same order here, layer before state, unlike the calls that
    // start a state.
    return playable != nullptr && playable->HasState(layer, stateID);
}

// The parameter calls: a checked handle, then the controller playable's operation;
// a status other than 1 is warned of, the id form as "Hash %d".
struct ParameterKey
{
    // The operations look a parameter up by this value alone. In the string forms it is the hash
    // of the name, so both forms take the same path.
    int32_t id;
    // Used only for the warning text; null marks the id form. The pointer is borrowed from the
    // converted string of the calling function and must not be kept beyond the call.
    const char* name;
};

// Takes the status that a parameter operation has just returned. Success returns at once, so the
// usual case costs one comparison; every other status goes to the playable, under the name if the
// script gave one and otherwise under the number.
void Report(AnimatorControllerPlayable& playable, int32_t status, const ParameterKey& key)
{
    if (status == kParameterSucceeded)
        return;
    if (key.name != nullptr)
        playable.ReportParameterError(status, key.name);
    else
        playable.ReportParameterError(status, key.id);
}

// The pattern for the parameter operations: the inner call runs first and its status becomes an
// argument of Report. The value is passed by address, so it must be a local or a parameter that
// lives through the call. With a playable of another kind nothing is set and nothing is reported.
void SetFloat(const PlayableHandle* handle, const ParameterKey& key, float value)
{
    if (AnimatorControllerPlayable* playable = Controller(handle))
        Report(*playable, playable->SetFloat(key.id, &value), key);
}
float GetFloat(const PlayableHandle* handle, const ParameterKey& key)
{
    // Preset so that there is a defined answer when the playable is of another kind. A status
    // other than success is reported, but the value is returned either way, and the script sees no
    // exception.
    float value = 0.0f;
    if (AnimatorControllerPlayable* playable = Controller(handle))
        Report(*playable, playable->GetFloat(key.id, &value), key);
    return value;
}
void SetInteger(const PlayableHandle* handle, const ParameterKey& key, int32_t value)
{
    if (AnimatorControllerPlayable* playable = Controller(handle))
        Report(*playable, playable->SetInteger(key.id, &value), key);
}
int32_t GetInteger(const PlayableHandle* handle, const ParameterKey& key)
{
    int32_t value = 0;
    if (AnimatorControllerPlayable* playable = Controller(handle))
        Report(*playable, playable->GetInteger(key.id, &value), key);
    return value;
}
void SetBool(const PlayableHandle* handle, const ParameterKey& key, bool value)
{
    // The value is a real bool by now; the script's byte was compared with zero by the callers,
    // because the operation reads it through a pointer to bool.
    if (AnimatorControllerPlayable* playable = Controller(handle))
        Report(*playable, playable->SetBool(key.id, &value), key);
}
bool GetBool(const PlayableHandle* handle, const ParameterKey& key)
{
    bool value = false;
    if (AnimatorControllerPlayable* playable = Controller(handle))
        Report(*playable, playable->GetBool(key.id, &value), key);
    return value;
}
void SetTrigger(const PlayableHandle* handle, const ParameterKey& key)
{
    // A trigger has no value to pass, so only the id goes to the playable; the status is handled
    // as for the other parameters.
    if (AnimatorControllerPlayable* playable = Controller(handle))
        Report(*playable, playable->SetTrigger(key.id), key);
}
void ResetTrigger(const PlayableHandle* handle, const ParameterKey& key)
{
    if (AnimatorControllerPlayable* playable = Controller(handle))
        Report(*playable, playable->ResetTrigger(key.id), key);
}
// Here the status itself carries the answer, so it has three outcomes: controlled by a curve is
// true, plain success is false without a word, and anything else is false with a warning.
bool IsControlledByCurve(const PlayableHandle* handle, const ParameterKey& key)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    if (playable == nullptr)
        return false;
    const int32_t status = playable->IsParameterControlledByCurve(key.id);
    // Must be tested before Report is called. Report stays quiet only for success, so a parameter
    // driven by a curve would otherwise be warned about although the question was answered
    // properly.
    if (status == kParameterControlledByCurve)
        return true;
    Report(*playable, status, key);
    return false;
}

// Builds the key of the id forms. The null name is what makes Report name the parameter by its
// number.
ParameterKey ById(int32_t id)
{
    return ParameterKey{id, nullptr};
}

// The handle is checked before the name is converted; the name's hash and text go to
// the call.
#define QUARN_BY_NAME(handle, name, call)                                                                                                            \
    Controller(handle);                                                                                                                              \
    const MarshalledString text(name);                                                                                                               \
    const ParameterKey key{Animator::StringToHash(name), text.c_str()};                                                                              \
    return call

// The macro is the whole body of a string form: its last statement is a return and it declares
// locals, so it cannot be combined with other statements. The first Controller call is there for
// its exception only; SetFloat resolves the handle again. The converted text is destroyed after
// the returned call has finished, so key.name stays valid while Report may read it.
void Controller_SetFloatString(const PlayableHandle* handle, ManagedStringPtr name, float value) { QUARN_BY_NAME(handle, name, SetFloat(handle, key, value)); }
// The id form skips the conversion and the hashing, so it has no separate check: the one inside
// SetFloat is the first thing that happens.
void Controller_SetFloatID(const PlayableHandle* handle, int32_t id, float value) { SetFloat(handle, ById(id), value); }
float Controller_GetFloatString(const PlayableHandle* handle, ManagedStringPtr name) { QUARN_BY_NAME(handle, name, GetFloat(handle, key)); }
float Controller_GetFloatID(const PlayableHandle* handle, int32_t id) { return GetFloat(handle, ById(id)); }
// The comparison with zero turns the script's byte into a bool before it is handed on, so 1 and
// 255 both set the parameter to true.
void Controller_SetBoolString(const PlayableHandle* handle, ManagedStringPtr name, ManagedBool value) { QUARN_BY_NAME(handle, name, SetBool(handle, key, value != 0)); }
void Controller_SetBoolID(const PlayableHandle* handle, int32_t id, ManagedBool value) { SetBool(handle, ById(id), value != 0); }
ManagedBool Controller_GetBoolString(const PlayableHandle* handle, ManagedStringPtr name) { QUARN_BY_NAME(handle, name, GetBool(handle, key)); }
ManagedBool Controller_GetBoolID(const PlayableHandle* handle, int32_t id) { return GetBool(handle, ById(id)); }
void Controller_SetIntegerString(const PlayableHandle* handle, ManagedStringPtr name, int32_t value) { QUARN_BY_NAME(handle, name, SetInteger(handle, key, value)); }
void Controller_SetIntegerID(const PlayableHandle* handle, int32_t id, int32_t value) { SetInteger(handle, ById(id), value); }
int32_t Controller_GetIntegerString(const PlayableHandle* handle, ManagedStringPtr name) { QUARN_BY_NAME(handle, name, GetInteger(handle, key)); }
int32_t Controller_GetIntegerID(const PlayableHandle* handle, int32_t id) { return GetInteger(handle, ById(id)); }
void Controller_SetTriggerString(const PlayableHandle* handle, ManagedStringPtr name) { QUARN_BY_NAME(handle, name, SetTrigger(handle, key)); }
void Controller_SetTriggerID(const PlayableHandle* handle, int32_t id) { SetTrigger(handle, ById(id)); }
// Set and reset differ only in the operation they name; a script that passes the wrong name gets
// the warning with that name in both.
void Controller_ResetTriggerString(const PlayableHandle* handle, ManagedStringPtr name) { QUARN_BY_NAME(handle, name, ResetTrigger(handle, key)); }
void Controller_ResetTriggerID(const PlayableHandle* handle, int32_t id) { ResetTrigger(handle, ById(id)); }
ManagedBool Controller_IsParameterControlledByCurveString(const PlayableHandle* handle, ManagedStringPtr name)
{
    // The bool result is converted to the one-byte script flag on return, so the script receives
    // exactly 0 or 1.
    QUARN_BY_NAME(handle, name, IsControlledByCurve(handle, key));
}
ManagedBool Controller_IsParameterControlledByCurveID(const PlayableHandle* handle, int32_t id) { return IsControlledByCurve(handle, ById(id)); }
#undef QUARN_BY_NAME

// The list's item array, count and version, written in place (a short array replaced
// by one of the count); an unchecked handle's list gets no entries. A null list is
// refused as a null argument.
void Controller_GetAnimatorClipInfoInternal(const PlayableHandle* handle, int32_t layer, ManagedBool current, ManagedObjectPtr list)
{
    // The order of the checks decides which exception a script sees: the handle first, then the
    // null list, then the missing class, then the list's fields. The list has not been modified
    // when one of them is raised.
    AnimatorControllerPlayable* playable = Controller(handle);
    if (list == nullptr)
        scripting::RaiseArgumentNullException("clips");
    ManagedClassPtr klass = ClipInfoClassOrRaise();
    // The fields are looked up by name on the object's own class, so no particular list type is
    // assumed. The names are those of the private fields of the .NET List type, and an object that
    // lacks one of them is refused below.
    ManagedClassPtr listClass = scripting::GetObjectClass(list);
    ManagedFieldPtr itemsField = scripting::GetClassField(listClass, "_items");
    ManagedFieldPtr sizeField = scripting::GetClassField(listClass, "_size");
    ManagedFieldPtr versionField = scripting::GetClassField(listClass, "_version");
    if (itemsField == nullptr || sizeField == nullptr || versionField == nullptr)
        scripting::RaiseArgumentException("clips is no list of AnimatorClipInfo");
    // The field offsets are added to the address of the object itself. The three pointers
    // therefore refer to the fields inside the list, not to copies, and writing through size and
    // version changes the list directly.
    char* base = reinterpret_cast<char*>(list);
    ManagedArrayPtr* items = reinterpret_cast<ManagedArrayPtr*>(base + scripting::GetFieldOffset(itemsField));
    int32_t* size = reinterpret_cast<int32_t*>(base + scripting::GetFieldOffset(sizeField));
    int32_t* version = reinterpret_cast<int32_t*>(base + scripting::GetFieldOffset(versionField));
    dynamic_array<AnimatorClipInfo> infos(kMemTempAlloc);
    // The records are gathered before the list is changed, because their number decides whether
    // its array can be kept. For a playable of another kind the number is 0 and the list ends up
    // empty.
    if (playable != nullptr)
        playable->GetAnimatorClipInfo(layer, current != 0, infos);
    const int32_t count = int32_t(infos.size());
    // An array that is long enough is reused, so a script that passes the same list each frame
    // stops allocating. With 3 records and room for 4 the array stays and the count becomes 3, the
    // old fourth element remaining unseen behind it; with 5 records a new array of exactly 5 is
    // made. The array is replaced through the scripting layer, not by a raw pointer write.
    if (*items == nullptr || scripting::GetArrayLength(*items) < count)
        scripting::SetFieldValue(list, itemsField, scripting::CreateArray(klass, sizeof(AnimatorClipInfo), count));
    // The items pointer addresses the field, so reading it in the loop yields the new array if one
    // has just been set. Size and version follow once the elements are in place; the higher
    // version makes enumerators already running over the list notice the change, as they do after
    // an ordinary list operation.
    for (int32_t i = 0; i < count; ++i)
    {
        const AnimatorClipInfo info = ToScriptAnimatorClipInfo(infos[size_t(i)]);
        memcpy(scripting::GetArrayElementAddress(*items, i, sizeof(AnimatorClipInfo)), &info, sizeof(info));
    }
    *size = count;
    *version += 1;
}

// The records as new AnimatorControllerParameter objects (no constructor run).
ManagedArrayPtr Controller_GetParametersArrayInternal(const PlayableHandle* handle)
{
    AnimatorControllerPlayable* playable = Controller(handle);
    // The handle has already been checked, and the class is tested before the parameter records
    // are copied, so both exceptions come before there is anything to fill.
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    ManagedClassPtr klass = classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimatorControllerParameter] : nullptr;
    if (klass == nullptr)
        scripting::RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
    ManagedArrayPtr array = nullptr;
    {
        // A local list of the records, empty for a playable of another kind, so the script then
        // gets an array of length 0 and not null.
        const std::vector<AnimatorControllerParameter> parameters = playable != nullptr ? playable->GetParameters() : std::vector<AnimatorControllerParameter>();
        // The elements are references to objects, hence the element size of one pointer. Clip
        // infos, by contrast, are values stored inside their array.
        array = scripting::CreateArray(klass, sizeof(ManagedObjectPtr), int32_t(parameters.size()));
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            // Each record gets an object of its own. As no constructor runs, the fields hold only
            // what ToManaged writes into them.
            ManagedObjectPtr managed = scripting::CreateObject(klass);
            AnimatorControllerParameter::ToManaged(parameters[i], managed);
            // References are stored through the scripting layer, not with a memcpy as the clip
            // infos are, so that the runtime learns of the new reference.
            scripting::SetArrayObjectElement(array, int32_t(i), managed);
        }
    }
    return array;
}

// Each table pairs the full name of a script method with the function that serves it. The name
// must match the script's declaration to the letter, including a suffix such as _Injected, and the
// parameters must agree in order and type, because the pairing itself is only by name.
const InternalCallEntry kClipCalls[] = {
    {"QuarnEngine.Animations.AnimationClipPlayable::CreateHandleInternal_Injected", Fn(Clip_CreateHandleInternal)},
    {"QuarnEngine.Animations.AnimationClipPlayable::GetAnimationClipInternal", Fn(Clip_GetAnimationClipInternal)},
    {"QuarnEngine.Animations.AnimationClipPlayable::GetApplyFootIKInternal", Fn(Clip_GetApplyFootIKInternal)},
    {"QuarnEngine.Animations.AnimationClipPlayable::SetApplyFootIKInternal", Fn(Clip_SetApplyFootIKInternal)},
    {"QuarnEngine.Animations.AnimationClipPlayable::GetRemoveStartOffsetInternal", Fn(Clip_GetRemoveStartOffsetInternal)},
    {"QuarnEngine.Animations.AnimationClipPlayable::SetRemoveStartOffsetInternal", Fn(Clip_SetRemoveStartOffsetInternal)},
};
const InternalCallEntry kLayerMixerCalls[] = {
    {"QuarnEngine.Animations.AnimationLayerMixerPlayable::CreateHandleInternal_Injected", Fn(LayerMixer_CreateHandleInternal)},
    {"QuarnEngine.Animations.AnimationLayerMixerPlayable::IsLayerAdditiveInternal", Fn(LayerMixer_IsLayerAdditiveInternal)},
    {"QuarnEngine.Animations.AnimationLayerMixerPlayable::SetLayerAdditiveInternal", Fn(LayerMixer_SetLayerAdditiveInternal)},
    {"QuarnEngine.Animations.AnimationLayerMixerPlayable::SetLayerMaskFromAvatarMaskInternal", Fn(LayerMixer_SetLayerMaskFromAvatarMaskInternal)},
};
const InternalCallEntry kOffsetCalls[] = {
    {"QuarnEngine.Animations.AnimationOffsetPlayable::CreateHandleInternal_Injected", Fn(Offset_CreateHandleInternal)},
    {"QuarnEngine.Animations.AnimationOffsetPlayable::GetPositionInternal_Injected", Fn(Offset_GetPositionInternal)},
    {"QuarnEngine.Animations.AnimationOffsetPlayable::SetPositionInternal_Injected", Fn(Offset_SetPositionInternal)},
    {"QuarnEngine.Animations.AnimationOffsetPlayable::GetRotationInternal_Injected", Fn(Offset_GetRotationInternal)},
    {"QuarnEngine.Animations.AnimationOffsetPlayable::SetRotationInternal_Injected", Fn(Offset_SetRotationInternal)},
};
// These belong to the extension class for graphs, so their first parameter is a graph handle and
// not a playable one.
const InternalCallEntry kGraphCalls[] = {
    {"QuarnEngine.Animations.AnimationPlayableGraphExtensions::InternalCreateAnimationOutput", Fn(Graph_InternalCreateAnimationOutput)},
    {"QuarnEngine.Animations.AnimationPlayableGraphExtensions::InternalSyncUpdateAndTimeMode", Fn(Graph_InternalSyncUpdateAndTimeMode)},
    {"QuarnEngine.Animations.AnimationPlayableGraphExtensions::InternalDestroyOutput", Fn(Graph_InternalDestroyOutput)},
    {"QuarnEngine.Animations.AnimationPlayableGraphExtensions::InternalAnimationOutputCount", Fn(Graph_InternalAnimationOutputCount)},
    {"QuarnEngine.Animations.AnimationPlayableGraphExtensions::InternalGetAnimationOutput", Fn(Graph_InternalGetAnimationOutput)},
};
const InternalCallEntry kOutputCalls[] = {
    {"QuarnEngine.Animations.AnimationPlayableOutput::InternalGetTarget", Fn(Output_InternalGetTarget)},
    {"QuarnEngine.Animations.AnimationPlayableOutput::InternalSetTarget", Fn(Output_InternalSetTarget)},
};
// The calls that fill a list and return the parameter array are not part of this table; they have
// different names and are registered separately further down.
const InternalCallEntry kControllerCalls[] = {
    {"QuarnEngine.Animations.AnimatorControllerPlayable::CreateHandleInternal_Injected", Fn(Controller_CreateHandleInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetAnimatorControllerInternal", Fn(Controller_GetAnimatorControllerInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetLayerCountInternal", Fn(Controller_GetLayerCountInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetLayerNameInternal", Fn(Controller_GetLayerNameInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetLayerIndexInternal", Fn(Controller_GetLayerIndexInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetLayerWeightInternal", Fn(Controller_GetLayerWeightInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::SetLayerWeightInternal", Fn(Controller_SetLayerWeightInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetCurrentAnimatorStateInfoInternal_Injected", Fn(Controller_GetCurrentAnimatorStateInfoInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetNextAnimatorStateInfoInternal_Injected", Fn(Controller_GetNextAnimatorStateInfoInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetAnimatorTransitionInfoInternal_Injected", Fn(Controller_GetAnimatorTransitionInfoInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetAnimatorClipInfoCountInternal", Fn(Controller_GetAnimatorClipInfoCountInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetCurrentAnimatorClipInfoInternal", Fn(Controller_GetCurrentAnimatorClipInfoInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetNextAnimatorClipInfoInternal", Fn(Controller_GetNextAnimatorClipInfoInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::ResolveHashInternal", Fn(Controller_ResolveHashInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::IsInTransitionInternal", Fn(Controller_IsInTransitionInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetParameterCountInternal", Fn(Controller_GetParameterCountInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::StringToHash", Fn(Controller_StringToHash)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::CrossFadeInFixedTimeInternal", Fn(Controller_CrossFadeInFixedTimeInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::CrossFadeInternal", Fn(Controller_CrossFadeInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::PlayInFixedTimeInternal", Fn(Controller_PlayInFixedTimeInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::PlayInternal", Fn(Controller_PlayInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::HasStateInternal", Fn(Controller_HasStateInternal)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::SetFloatString", Fn(Controller_SetFloatString)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::SetFloatID", Fn(Controller_SetFloatID)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetFloatString", Fn(Controller_GetFloatString)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetFloatID", Fn(Controller_GetFloatID)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::SetBoolString", Fn(Controller_SetBoolString)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::SetBoolID", Fn(Controller_SetBoolID)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetBoolString", Fn(Controller_GetBoolString)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetBoolID", Fn(Controller_GetBoolID)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::SetIntegerString", Fn(Controller_SetIntegerString)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::SetIntegerID", Fn(Controller_SetIntegerID)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetIntegerString", Fn(Controller_GetIntegerString)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::GetIntegerID", Fn(Controller_GetIntegerID)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::SetTriggerString", Fn(Controller_SetTriggerString)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::SetTriggerID", Fn(Controller_SetTriggerID)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::ResetTriggerString", Fn(Controller_ResetTriggerString)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::ResetTriggerID", Fn(Controller_ResetTriggerID)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::IsParameterControlledByCurveString", Fn(Controller_IsParameterControlledByCurveString)},
    {"QuarnEngine.Animations.AnimatorControllerPlayable::IsParameterControlledByCurveID", Fn(Controller_IsParameterControlledByCurveID)},
};
// Stops the build when an entry is added or lost without this number being changed. It counts
// entries only: 22 general calls and 18 parameter calls, the latter being 9 operations with a
// string and an id form each. A wrong name or a swapped function still passes.
static_assert(sizeof(kControllerCalls) / sizeof(kControllerCalls[0]) == 40, "the controller playable's calls");
} // namespace

// There is one registration function for each script class, so a class can be registered on its
// own; the function at the end of the file runs all of them.
void RegisterBindings_AnimationClipPlayable()
{
    RegisterTable(kClipCalls);
}

void RegisterBindings_AnimationLayerMixerPlayable()
{
    RegisterTable(kLayerMixerCalls);
}

void RegisterBindings_AnimationMixerPlayable()
{
    // A class with a single call is registered directly, without a table. The effect is the same
    // as that of a table with one entry.
    scripting::RegisterInternalCall("QuarnEngine.Animations.AnimationMixerPlayable::CreateHandleInternal_Injected", Fn(Mixer_CreateHandleInternal));
}

void RegisterBindings_AnimationMotionXToDeltaPlayable()
{
    scripting::RegisterInternalCall("QuarnEngine.Animations.AnimationMotionXToDeltaPlayable::CreateHandleInternal_Injected", Fn(MotionXToDelta_CreateHandleInternal));
}

void RegisterBindings_AnimationOffsetPlayable()
{
    RegisterTable(kOffsetCalls);
}

void RegisterBindings_AnimationPlayableExtensions()
{
    scripting::RegisterInternalCall("QuarnEngine.Animations.AnimationPlayableExtensions::SetAnimatedPropertiesInternal", Fn(Extensions_SetAnimatedPropertiesInternal));
}

void RegisterBindings_AnimationPlayableGraphExtensions()
{
    RegisterTable(kGraphCalls);
}

void RegisterBindings_AnimationPlayableOutput()
{
    RegisterTable(kOutputCalls);
}

void RegisterBindings_AnimatorControllerPlayable()
{
    RegisterTable(kControllerCalls);
}

// Registers the two controller playable calls whose names carry the INTERNAL_CALL_ prefix. They
// are outside the table, so registering the controller class alone does not provide them.
void RegisterAnimatorControllerPlayableListCalls()
{
    scripting::RegisterInternalCall("QuarnEngine.Animations.AnimatorControllerPlayable::INTERNAL_CALL_GetAnimatorClipInfoInternal",
        Fn(Controller_GetAnimatorClipInfoInternal));
    scripting::RegisterInternalCall("QuarnEngine.Animations.AnimatorControllerPlayable::INTERNAL_CALL_GetParametersArrayInternal",
        Fn(Controller_GetParametersArrayInternal));
}

// Registers everything this file serves to scripts. A new registration function has to be added
// here as well, or its calls stay unknown to the scripts that use this entry point.
void RegisterAnimationPlayableBindings()
{
    RegisterBindings_AnimationClipPlayable();
    RegisterBindings_AnimationLayerMixerPlayable();
    RegisterBindings_AnimationMixerPlayable();
    RegisterBindings_AnimationMotionXToDeltaPlayable();
    RegisterBindings_AnimationOffsetPlayable();
    RegisterBindings_AnimationPlayableExtensions();
    RegisterBindings_AnimationPlayableGraphExtensions();
    RegisterBindings_AnimationPlayableOutput();
    RegisterBindings_AnimatorControllerPlayable();
    // Needed in addition to the line above, which covers only the table of 40 calls.
    RegisterAnimatorControllerPlayableListCalls();
}
