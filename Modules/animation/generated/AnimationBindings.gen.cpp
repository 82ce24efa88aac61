// The native side of the legacy animation classes' script calls: clips, the Animation
// component and its states. Every check runs before any work and before anything is
// allocated (raising skips destructors); a string argument is marshalled only once the
// checks have passed, which scripts cannot tell from marshalling first.
#include "Modules/animation/generated/AnimationBindings.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/legacy/Animation.h"
#include "Modules/animation/legacy/AnimationState.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

#include <cstring>
#include <vector>

using namespace binding;

namespace
{
// Scripts pass a bool as one byte. Incoming values are compared with 0 rather than cast, so any
// nonzero byte counts as true.
typedef uint8_t ManagedBool;

// A state wrapper's native pointer is the state's managed reference, its first
// member: the same address as the state.
AnimationState& StateSelf(ManagedObjectPtr self)
{
    // States are reached through HandleSelf and not through Self, which serves the engine objects
    // such as clips and components.
    return HandleSelf<AnimationState>(self);
}

// The counterpart of StateSelf for results. Lookups pass their result on unchecked, so a null
// state reaches GetAnimationStateWrapper as it is.
ManagedObjectPtr WrapState(AnimationState* state)
{
    return GetAnimationStateWrapper(state);
}

// A required object argument: null, or a wrapper whose object is gone, raises as the
// receiver check does.
template<class T>
T& Argument(ManagedObjectPtr argument)
{
    // The receiver check is reused as is. Calls that take an optional object must not use this:
    // they go through NativeOrNull or WrapperInstanceID instead.
    return Self<T>(argument);
}

// Writes the center and then the extents as six floats, so the caller's buffer needs room for all
// six. Clip_set_localBounds reads the same order, and the two have to change together.
void CopyBoundsOut(const AABB& bounds, float* out)
{
    const float values[6] = {bounds.m_Center.x, bounds.m_Center.y, bounds.m_Center.z, bounds.m_Extent.x, bounds.m_Extent.y, bounds.m_Extent.z};
    std::memcpy(out, values, sizeof(values));
}

// Raises unless the table exists and has the event fields, so callers can use the returned
// reference without a check. Raising does not return here, which is why no null table reaches the
// last line. Call it before creating any local that owns memory.
const AnimationModuleScriptingClasses& EventClasses()
{
    const AnimationModuleScriptingClasses* table = GetAnimationModuleScriptingClasses();
    if (table == nullptr || !table->HasEventFields())
        scripting::RaiseQuarnException("The AnimationEvent class of QuarnEngine.AnimationModule.dll could not be found");
    return *table;
}

// ---- QuarnEngine.AnimationClip

void Clip_SampleAnimation(ManagedObjectPtr self, ManagedObjectPtr go, float time)
{
    AnimationClip& clip = Self<AnimationClip>(self);
    GameObject& gameObject = Argument<GameObject>(go);
    // The clip's own wrap mode decides how a time outside its range is treated; scripts do not
    // pass one.
    AnimationClip::SampleAnimation(gameObject, clip, clip.GetWrapMode(), time);
}

// Makes the native clip behind a wrapper that a script constructor has just created. There is no
// receiver check, since the wrapper has no native object yet.
void Clip_Internal_CreateAnimationClip(ManagedObjectPtr self)
{
    // The memory label given here is the same one the constructor receives, so the object and its
    // block agree on where they belong.
    void* memory = MallocWithLabel(sizeof(AnimationClip), 16, kMemBaseObject, 0, __FILE__, __LINE__);
    AnimationClip* clip = new (memory) AnimationClip(kMemBaseObject, CreationMode::Default);
    // The order follows an object's life: it gets its ID, then its default values, then its
    // wrapper, and is woken last, when all of these are in place.
    Object::AssignNewInstanceID(clip);
    clip->Reset();
    scripting::BindManagedWrapper(self, clip);
    clip->Awake(4);
}

float Clip_get_length(ManagedObjectPtr self) { return Self<AnimationClip>(self).GetLength(); }
// Start and stop are the two ends of the one range the clip reports, while the length comes from
// its own getter.
float Clip_get_startTime(ManagedObjectPtr self) { return Self<AnimationClip>(self).GetRange().first; }
float Clip_get_stopTime(ManagedObjectPtr self) { return Self<AnimationClip>(self).GetRange().second; }
float Clip_get_frameRate(ManagedObjectPtr self) { return Self<AnimationClip>(self).GetSampleRate(); }
void Clip_set_frameRate(ManagedObjectPtr self, float rate) { Self<AnimationClip>(self).SetSampleRate(rate); }

// The managed class's native type, its nearest engine base's when the class is a
// script.
const TypeRecord* NativeTypeOfClass(ManagedClassPtr klass)
{
    // Climbs from the class to its parents until one has a native type. For a script class derived
    // from MonoBehaviour the class itself has none, so the climb ends at MonoBehaviour. Without a
    // runtime manager the loop does not run, and the result is null, as it is when no class in the
    // chain is native.
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    for (ManagedClassPtr current = klass; manager != nullptr && current != nullptr; current = scripting::GetClassParent(current))
        if (const TypeRecord* type = manager->FindNativeTypeForClass(current))
            return type;
    return nullptr;
}

// Resolves the managed type to a native type and, for scripts, to a script's instance ID, then
// hands both to the clip with the path and property. The strings are marshalled last.
void Clip_SetCurve(ManagedObjectPtr self, ManagedStringPtr relativePath, ManagedTypeObjectPtr type, ManagedStringPtr propertyName, ManagedObjectPtr curve)
{
    // Has to come first, because the class is taken from the type object on the next line.
    scripting::RaiseIfNullTypeArgument(type);
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(type);
    const TypeRecord* nativeType = NativeTypeOfClass(klass);
    int32_t script = 0;
    // MonoBehaviour alone does not tell which script is animated, so the script's ID goes along
    // with it. For a built-in component such as Transform the ID stays 0.
    if (nativeType == &MonoBehaviour::s_TypeRecord)
    {
        MonoScript* found = ScriptClassRegistry::FindScriptForClass(klass);
        // A class without a script asset is logged and the call ends without touching the clip.
        // This happens before the receiver is looked at, so a missing script is reported by the
        // log even when the clip is gone.
        if (found == nullptr)
        {
            LogMessage("The script class couldn't be found", 0, "", 0, 1);
            return;
        }
        script = found->GetInstanceID();
    }
    AnimationClip& clip = Self<AnimationClip>(self);
    // A null curve does not raise; it is passed on to the clip as null.
    const AnimationCurve* native = NativeOrNull<AnimationCurve>(curve);
    // Named locals, so both texts stay alive until SetCurve has returned.
    const MarshalledString path(relativePath);
    const MarshalledString property(propertyName);
    clip.SetCurve(path.Get(), nativeType, script, property.Get(), native, true);
}

void Clip_EnsureQuaternionContinuity(ManagedObjectPtr self) { Self<AnimationClip>(self).EnsureQuaternionContinuity(); }
void Clip_ClearCurves(ManagedObjectPtr self) { Self<AnimationClip>(self).ClearCurves(); }
int32_t Clip_get_wrapMode(ManagedObjectPtr self) { return Self<AnimationClip>(self).GetWrapMode(); }
void Clip_set_wrapMode(ManagedObjectPtr self, int32_t mode) { Self<AnimationClip>(self).SetWrapMode(mode); }
void Clip_get_localBounds(ManagedObjectPtr self, float* out) { CopyBoundsOut(Self<AnimationClip>(self).GetBounds(), out); }
void Clip_set_localBounds(ManagedObjectPtr self, const float* value)
{
    AnimationClip& clip = Self<AnimationClip>(self);
    // The first three floats are the center and the last three the extents, which are half sizes:
    // 0, 1, 0, 1, 2, 1 is a box reaching from y = -1 to y = 3.
    clip.SetBounds(AABB(Vector3f(value[0], value[1], value[2]), Vector3f(value[3], value[4], value[5])));
}
// Asked through the Motion base, so the name is looked up there and not in AnimationClip.
// Clip_get_humanMotion does the same.
ManagedBool Clip_get_legacy(ManagedObjectPtr self) { return static_cast<Motion&>(Self<AnimationClip>(self)).IsLegacy(); }
void Clip_set_legacy(ManagedObjectPtr self, ManagedBool legacy) { Self<AnimationClip>(self).SetLegacy(legacy != 0); }
ManagedBool Clip_get_humanMotion(ManagedObjectPtr self) { return static_cast<Motion&>(Self<AnimationClip>(self)).IsHumanMotion(); }
ManagedBool Clip_get_empty(ManagedObjectPtr self) { return Self<AnimationClip>(self).IsEmpty(); }

// A null event is refused the way a null argument is.
void Clip_AddEventInternal(ManagedObjectPtr self, ManagedObjectPtr evt)
{
    scripting::RaiseIfNullArgument(evt);
    // Called only for its check, since the conversion below depends on the event class and its
    // fields. It runs before the native event exists because a raise would skip that event's
    // destructor.
    const AnimationModuleScriptingClasses& classes = EventClasses();
    (void)classes;
    AnimationClip& clip = Self<AnimationClip>(self);
    AnimationEvent event;
    AnimationEvent::FromManaged(evt, event);
    clip.AddEvent(event);
}

// Replaces all of the clip's events at once. Two passes are made over the array: the first only
// looks for null elements, the second converts, so a bad element leaves the clip unchanged.
void Clip_SetEventsInternal(ManagedObjectPtr self, ManagedArrayPtr events)
{
    const int32_t count = scripting::GetArrayLength(events);
    // For an array of an event, a null and another event this raises for element 1, before
    // anything is allocated.
    for (int32_t i = 0; i < count; ++i)
        if (*scripting::GetArrayObjectElementAddress(events, i) == nullptr)
            scripting::RaiseNullReferenceException("Element %d is null", i);
    // With no events there is nothing to convert, so an empty array works even without the event
    // class and simply sets an empty list.
    if (count != 0)
        EventClasses();
    AnimationClip& clip = Self<AnimationClip>(self);
    // Allocated only after the receiver and the elements are checked, since a raise past this
    // point would leak the vector's memory.
    std::vector<AnimationEvent> converted(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        AnimationEvent::FromManaged(*scripting::GetArrayObjectElementAddress(events, i), converted[size_t(i)]);
    clip.SetEvents(converted.data(), converted.size());
}

// Builds a new array with a new managed event for each native one, so every call returns different
// objects. A clip without events gives an array of length 0, not null.
ManagedArrayPtr Clip_GetEventsInternal(ManagedObjectPtr self)
{
    AnimationClip& clip = Self<AnimationClip>(self);
    // The class is needed for the array itself, so it is required here even when the clip has no
    // events, unlike in Clip_SetEventsInternal.
    const AnimationModuleScriptingClasses& classes = EventClasses();
    const AnimationEvents& events = clip.GetEvents();
    // The elements are references, hence the size of a pointer and not that of an event.
    ManagedArrayPtr array = scripting::CreateArray(classes.GetAnimationEventClass(), sizeof(ManagedObjectPtr), int32_t(events.size()));
    for (size_t i = 0; i < events.size(); ++i)
    {
        ManagedObjectPtr managed = scripting::CreateObject(classes.GetAnimationEventClass());
        AnimationEvent::ToManaged(events[i], managed, nullptr);
        scripting::SetArrayObjectElement(array, int32_t(i), managed);
    }
    return array;
}

ManagedBool Clip_get_hasRootMotion(ManagedObjectPtr self)
{
    AnimationClip& clip = Self<AnimationClip>(self);
    // The muscle constant may be missing, and such a clip counts as having no root motion.
    // Otherwise either kind of curve, motion or root, is enough.
    const ClipMuscleConstant* constant = clip.GetMuscleClipConstant();
    return constant != nullptr && (constant->HasMotionCurves() || constant->HasRootCurves());
}

// ---- QuarnEngine.Animation

Animation& Component(ManagedObjectPtr self)
{
    // The receiver check of the component's calls. It raises for a null or destroyed component, so
    // code after it can use the reference directly.
    return Self<Animation>(self);
}

ManagedObjectPtr Animation_get_clip(ManagedObjectPtr self) { return Wrap(Component(self).GetClip()); }
void Animation_set_clip(ManagedObjectPtr self, ManagedObjectPtr clip)
{
    // The clip is handed over by instance ID and not by pointer, and it does not go through
    // Argument, so it is not a required argument as it is in Animation_AddClip.
    const int32_t id = WrapperInstanceID(clip);
    Component(self).SetClipInstanceID(id);
}
ManagedBool Animation_get_playAutomatically(ManagedObjectPtr self) { return Component(self).GetPlayAutomatically(); }
void Animation_set_playAutomatically(ManagedObjectPtr self, ManagedBool value) { Component(self).SetPlayAutomatically(value != 0); }
int32_t Animation_get_wrapMode(ManagedObjectPtr self) { return Component(self).GetWrapMode(); }
void Animation_set_wrapMode(ManagedObjectPtr self, int32_t mode) { Component(self).SetWrapMode(mode); }
void Animation_Stop(ManagedObjectPtr self) { Component(self).Stop(); }
void Animation_StopByName(ManagedObjectPtr self, ManagedStringPtr name)
{
    Animation& animation = Component(self);
    // The marshalled string is a temporary that lives until the end of the full statement, so its
    // text is valid for the whole call. The receiver is resolved in a statement of its own, before
    // the string exists; the other calls by name follow the same pattern.
    animation.Stop(MarshalledString(name).Get());
}
void Animation_RewindByName(ManagedObjectPtr self, ManagedStringPtr name)
{
    Animation& animation = Component(self);
    animation.Rewind(MarshalledString(name).Get());
}
void Animation_Rewind(ManagedObjectPtr self) { Component(self).Rewind(); }
void Animation_Sample(ManagedObjectPtr self) { Component(self).Sample(); }
ManagedBool Animation_get_isPlaying(ManagedObjectPtr self) { return Component(self).IsPlaying(); }
ManagedBool Animation_IsPlaying(ManagedObjectPtr self, ManagedStringPtr name)
{
    Animation& animation = Component(self);
    return animation.IsPlaying(MarshalledString(name).Get());
}
ManagedBool Animation_Play(ManagedObjectPtr self, ManagedStringPtr name, int32_t playMode)
{
    Animation& animation = Component(self);
    return animation.Play(MarshalledString(name).Get(), playMode);
}
void Animation_CrossFade(ManagedObjectPtr self, ManagedStringPtr name, float fadeLength, int32_t playMode)
{
    Animation& animation = Component(self);
    animation.CrossFade(MarshalledString(name).Get(), fadeLength, playMode);
}
void Animation_Blend(ManagedObjectPtr self, ManagedStringPtr name, float targetWeight, float fadeLength)
{
    Animation& animation = Component(self);
    animation.Blend(MarshalledString(name).Get(), targetWeight, fadeLength);
}
ManagedObjectPtr Animation_CrossFadeQueued(ManagedObjectPtr self, ManagedStringPtr name, float fadeLength, int32_t queueMode, int32_t playMode)
{
    Animation& animation = Component(self);
    // The state is kept in a local so that the temporary string is already destroyed when the
    // wrapper is made, which may allocate managed memory.
    AnimationState* state = animation.CrossFadeQueued(MarshalledString(name).Get(), fadeLength, queueMode, playMode);
    return WrapState(state);
}
ManagedObjectPtr Animation_PlayQueued(ManagedObjectPtr self, ManagedStringPtr name, int32_t queueMode, int32_t playMode)
{
    // Playing queued is a queued cross fade of length 0, so both share their checks and their
    // returned state.
    return Animation_CrossFadeQueued(self, name, 0.0f, queueMode, playMode);
}
void Animation_AddClip(ManagedObjectPtr self, ManagedObjectPtr clip, ManagedStringPtr newName, int32_t firstFrame, int32_t lastFrame, ManagedBool addLoopFrame)
{
    // The clip is checked before the component, so when both are missing it is the clip that
    // raises.
    AnimationClip& native = Argument<AnimationClip>(clip);
    Animation& animation = Component(self);
    animation.AddClip(&native, MarshalledString(newName).Get(), firstFrame, lastFrame, addLoopFrame != 0);
}
void Animation_RemoveClip(ManagedObjectPtr self, ManagedObjectPtr clip)
{
    AnimationClip& native = Argument<AnimationClip>(clip);
    Component(self).RemoveClip(&native);
}
int32_t Animation_GetClipCount(ManagedObjectPtr self) { return Component(self).GetClipCount(); }
// The overload by name. Internal calls are bound by name alone, so it needs a name different from
// that of the overload taking a clip.
void Animation_RemoveClip2(ManagedObjectPtr self, ManagedStringPtr name)
{
    Animation& animation = Component(self);
    animation.RemoveClip(MarshalledString(name).Get());
}
ManagedBool Animation_PlayDefaultAnimation(ManagedObjectPtr self, int32_t playMode) { return Component(self).PlayDefaultAnimation(playMode); }
void Animation_SyncLayer(ManagedObjectPtr self, int32_t layer) { Component(self).SyncLayer(layer); }
ManagedObjectPtr Animation_GetState(ManagedObjectPtr self, ManagedStringPtr name)
{
    Animation& animation = Component(self);
    AnimationState* state = animation.GetState(MarshalledString(name).Get());
    return WrapState(state);
}
ManagedObjectPtr Animation_GetStateAtIndex(ManagedObjectPtr self, int32_t index)
{
    Animation& animation = Component(self);
    // The states are built before the bounds check, so the index is compared with the current list
    // and not with an outdated one.
    animation.BuildAnimationStates();
    // With three states the indices 0 to 2 pass. The negative test is needed before the cast
    // below, where -1 would turn into a huge unsigned index.
    if (index < 0 || index >= animation.GetStateCount())
        scripting::RaiseQuarnException("Animation State out of bounds!");
    return WrapState(animation.GetStates()[size_t(index)]);
}
int32_t Animation_GetStateCount(ManagedObjectPtr self)
{
    Animation& animation = Component(self);
    // Built first as in Animation_GetStateAtIndex, so that a script looping up to this count works
    // on the same list.
    animation.BuildAnimationStates();
    return int32_t(animation.GetStates().size());
}
ManagedBool Animation_get_animatePhysics(ManagedObjectPtr self) { return Component(self).GetAnimatePhysics(); }
void Animation_set_animatePhysics(ManagedObjectPtr self, ManagedBool value) { Component(self).SetAnimatePhysics(value != 0); }
// A two-valued view of the culling type: only type 1 reads as true. The setter writes 1 or 0, so a
// component with any other type reads as false and loses that type when false is written back.
ManagedBool Animation_get_animateOnlyIfVisible(ManagedObjectPtr self) { return Component(self).GetCullingType() == 1; }
void Animation_set_animateOnlyIfVisible(ManagedObjectPtr self, ManagedBool value) { Component(self).SetCullingType(value != 0 ? 1 : 0); }
int32_t Animation_get_cullingType(ManagedObjectPtr self) { return Component(self).GetCullingType(); }
void Animation_set_cullingType(ManagedObjectPtr self, int32_t type) { Component(self).SetCullingType(type); }
// The component keeps no bounds of its own.
void Animation_get_localBounds(ManagedObjectPtr self, float* out)
{
    // Called only for its receiver check, so that a destroyed component raises here as it does in
    // the other calls. The bounds written are those of a default box.
    Component(self);
    CopyBoundsOut(AABB(), out);
}
// The value is ignored, but the receiver is still checked.
void Animation_set_localBounds(ManagedObjectPtr self, const float*) { Component(self); }

// ---- QuarnEngine.AnimationState

ManagedBool State_get_enabled(ManagedObjectPtr self) { return StateSelf(self).IsEnabled(); }
void State_set_enabled(ManagedObjectPtr self, ManagedBool value) { StateSelf(self).SetEnabled(value != 0); }
float State_get_weight(ManagedObjectPtr self) { return StateSelf(self).GetWeight(); }
void State_set_weight(ManagedObjectPtr self, float weight) { StateSelf(self).SetWeight(weight); }
int32_t State_get_wrapMode(ManagedObjectPtr self) { return StateSelf(self).GetWrapMode(); }
void State_set_wrapMode(ManagedObjectPtr self, int32_t mode) { StateSelf(self).SetWrapMode(mode); }
// The explicit cast settles the result as a float, whatever precision the state keeps its time in.
float State_get_time(ManagedObjectPtr self) { return float(StateSelf(self).GetTime()); }
void State_set_time(ManagedObjectPtr self, float time) { StateSelf(self).SetTime(time); }
float State_get_normalizedTime(ManagedObjectPtr self) { return StateSelf(self).GetNormalizedTime(); }
void State_set_normalizedTime(ManagedObjectPtr self, float value)
{
    AnimationState& state = StateSelf(self);
    // Normalized time counts in clip lengths: on a state of 2 seconds 0.5 sets 1 second and 1.5
    // sets 3 seconds. Nothing is wrapped or clamped here, and with a length of 0 any finite value
    // sets time 0.
    state.SetTime(value * state.GetLength());
}
float State_get_speed(ManagedObjectPtr self) { return StateSelf(self).GetSpeed(); }
void State_set_speed(ManagedObjectPtr self, float speed) { StateSelf(self).SetSpeed(speed); }
float State_get_normalizedSpeed(ManagedObjectPtr self) { return StateSelf(self).GetNormalizedSpeed(); }
// Unlike normalized time, the conversion to a plain speed is left to the state.
void State_set_normalizedSpeed(ManagedObjectPtr self, float speed) { StateSelf(self).SetNormalizedSpeed(speed); }
float State_get_length(ManagedObjectPtr self) { return StateSelf(self).GetLength(); }
int32_t State_get_layer(ManagedObjectPtr self) { return StateSelf(self).GetLayer(); }
void State_set_layer(ManagedObjectPtr self, int32_t layer) { StateSelf(self).SetLayer(layer); }
// A clip is an engine object and gets the general wrapper, whereas states go through WrapState.
ManagedObjectPtr State_get_clip(ManagedObjectPtr self) { return Wrap(StateSelf(self).GetClip()); }
void State_AddMixingTransform(ManagedObjectPtr self, ManagedObjectPtr mix, ManagedBool recursive)
{
    // The transform is checked before the state, so a missing transform raises first when both are
    // gone.
    Transform& transform = Argument<Transform>(mix);
    StateSelf(self).AddMixingTransform(&transform, recursive != 0);
}
void State_RemoveMixingTransform(ManagedObjectPtr self, ManagedObjectPtr mix)
{
    Transform& transform = Argument<Transform>(mix);
    StateSelf(self).RemoveMixingTransform(transform);
}
ManagedStringPtr State_get_name(ManagedObjectPtr self) { return ReturnString(StateSelf(self).GetName()); }
void State_set_name(ManagedObjectPtr self, ManagedStringPtr name)
{
    AnimationState& state = StateSelf(self);
    // The string is marshalled after the state has been resolved on the line above, and lives
    // until SetName has returned.
    state.SetName(MarshalledString(name).Get());
}
int32_t State_get_blendMode(ManagedObjectPtr self) { return StateSelf(self).GetBlendMode(); }
void State_set_blendMode(ManagedObjectPtr self, int32_t mode) { StateSelf(self).SetBlendMode(mode); }

// The names under which the script side declares its calls, paired by index with kCallFunctions:
// entry 7 here is SetCurve and so is entry 7 there. Add, move or remove an entry in both tables at
// the same position. The null at the end stops the registration loop.
const char* const kCallNames[] = {
    "QuarnEngine.AnimationClip::SampleAnimation",
    "QuarnEngine.AnimationClip::Internal_CreateAnimationClip",
    "QuarnEngine.AnimationClip::get_length",
    "QuarnEngine.AnimationClip::get_startTime",
    "QuarnEngine.AnimationClip::get_stopTime",
    "QuarnEngine.AnimationClip::get_frameRate",
    "QuarnEngine.AnimationClip::set_frameRate",
    "QuarnEngine.AnimationClip::SetCurve",
    "QuarnEngine.AnimationClip::INTERNAL_CALL_EnsureQuaternionContinuity",
    "QuarnEngine.AnimationClip::INTERNAL_CALL_ClearCurves",
    "QuarnEngine.AnimationClip::get_wrapMode",
    "QuarnEngine.AnimationClip::set_wrapMode",
    "QuarnEngine.AnimationClip::INTERNAL_get_localBounds",
    "QuarnEngine.AnimationClip::INTERNAL_set_localBounds",
    "QuarnEngine.AnimationClip::get_legacy",
    "QuarnEngine.AnimationClip::set_legacy",
    "QuarnEngine.AnimationClip::get_humanMotion",
    "QuarnEngine.AnimationClip::get_empty",
    "QuarnEngine.AnimationClip::AddEventInternal",
    "QuarnEngine.AnimationClip::SetEventsInternal",
    "QuarnEngine.AnimationClip::GetEventsInternal",
    "QuarnEngine.AnimationClip::get_hasRootMotion",
    "QuarnEngine.Animation::get_clip",
    "QuarnEngine.Animation::set_clip",
    "QuarnEngine.Animation::get_playAutomatically",
    "QuarnEngine.Animation::set_playAutomatically",
    "QuarnEngine.Animation::get_wrapMode",
    "QuarnEngine.Animation::set_wrapMode",
    "QuarnEngine.Animation::INTERNAL_CALL_Stop",
    "QuarnEngine.Animation::Internal_StopByName",
    "QuarnEngine.Animation::Internal_RewindByName",
    "QuarnEngine.Animation::INTERNAL_CALL_Rewind",
    "QuarnEngine.Animation::INTERNAL_CALL_Sample",
    "QuarnEngine.Animation::get_isPlaying",
    "QuarnEngine.Animation::IsPlaying",
    "QuarnEngine.Animation::Play",
    "QuarnEngine.Animation::CrossFade",
    "QuarnEngine.Animation::Blend",
    "QuarnEngine.Animation::CrossFadeQueued",
    "QuarnEngine.Animation::PlayQueued",
    "QuarnEngine.Animation::AddClip",
    "QuarnEngine.Animation::RemoveClip",
    "QuarnEngine.Animation::GetClipCount",
    "QuarnEngine.Animation::RemoveClip2",
    "QuarnEngine.Animation::PlayDefaultAnimation",
    "QuarnEngine.Animation::INTERNAL_CALL_SyncLayer",
    "QuarnEngine.Animation::GetState",
    "QuarnEngine.Animation::GetStateAtIndex",
    "QuarnEngine.Animation::GetStateCount",
    "QuarnEngine.Animation::get_animatePhysics",
    "QuarnEngine.Animation::set_animatePhysics",
    "QuarnEngine.Animation::get_animateOnlyIfVisible",
    "QuarnEngine.Animation::set_animateOnlyIfVisible",
    "QuarnEngine.Animation::get_cullingType",
    "QuarnEngine.Animation::set_cullingType",
    "QuarnEngine.Animation::INTERNAL_get_localBounds",
    "QuarnEngine.Animation::INTERNAL_set_localBounds",
    "QuarnEngine.AnimationState::get_enabled",
    "QuarnEngine.AnimationState::set_enabled",
    "QuarnEngine.AnimationState::get_weight",
    "QuarnEngine.AnimationState::set_weight",
    "QuarnEngine.AnimationState::get_wrapMode",
    "QuarnEngine.AnimationState::set_wrapMode",
    "QuarnEngine.AnimationState::get_time",
    "QuarnEngine.AnimationState::set_time",
    "QuarnEngine.AnimationState::get_normalizedTime",
    "QuarnEngine.AnimationState::set_normalizedTime",
    "QuarnEngine.AnimationState::get_speed",
    "QuarnEngine.AnimationState::set_speed",
    "QuarnEngine.AnimationState::get_normalizedSpeed",
    "QuarnEngine.AnimationState::set_normalizedSpeed",
    "QuarnEngine.AnimationState::get_length",
    "QuarnEngine.AnimationState::get_layer",
    "QuarnEngine.AnimationState::set_layer",
    "QuarnEngine.AnimationState::get_clip",
    "QuarnEngine.AnimationState::AddMixingTransform",
    "QuarnEngine.AnimationState::RemoveMixingTransform",
    "QuarnEngine.AnimationState::get_name",
    "QuarnEngine.AnimationState::set_name",
    "QuarnEngine.AnimationState::get_blendMode",
    "QuarnEngine.AnimationState::set_blendMode",
    nullptr,
};

// The table has no terminator, so it is one entry shorter than the names. The entries are plain
// pointers without a signature, so the compiler cannot tell whether a function's parameters and
// result match the managed declaration; a change on one side has to be made on the other by hand.
const void* const kCallFunctions[] = {
    Fn(Clip_SampleAnimation),
    Fn(Clip_Internal_CreateAnimationClip),
    Fn(Clip_get_length),
    Fn(Clip_get_startTime),
    Fn(Clip_get_stopTime),
    Fn(Clip_get_frameRate),
    Fn(Clip_set_frameRate),
    Fn(Clip_SetCurve),
    Fn(Clip_EnsureQuaternionContinuity),
    Fn(Clip_ClearCurves),
    Fn(Clip_get_wrapMode),
    Fn(Clip_set_wrapMode),
    Fn(Clip_get_localBounds),
    Fn(Clip_set_localBounds),
    Fn(Clip_get_legacy),
    Fn(Clip_set_legacy),
    Fn(Clip_get_humanMotion),
    Fn(Clip_get_empty),
    Fn(Clip_AddEventInternal),
    Fn(Clip_SetEventsInternal),
    Fn(Clip_GetEventsInternal),
    Fn(Clip_get_hasRootMotion),
    Fn(Animation_get_clip),
    Fn(Animation_set_clip),
    Fn(Animation_get_playAutomatically),
    Fn(Animation_set_playAutomatically),
    Fn(Animation_get_wrapMode),
    Fn(Animation_set_wrapMode),
    Fn(Animation_Stop),
    Fn(Animation_StopByName),
    Fn(Animation_RewindByName),
    Fn(Animation_Rewind),
    Fn(Animation_Sample),
    Fn(Animation_get_isPlaying),
    Fn(Animation_IsPlaying),
    Fn(Animation_Play),
    Fn(Animation_CrossFade),
    Fn(Animation_Blend),
    Fn(Animation_CrossFadeQueued),
    Fn(Animation_PlayQueued),
    Fn(Animation_AddClip),
    Fn(Animation_RemoveClip),
    Fn(Animation_GetClipCount),
    Fn(Animation_RemoveClip2),
    Fn(Animation_PlayDefaultAnimation),
    Fn(Animation_SyncLayer),
    Fn(Animation_GetState),
    Fn(Animation_GetStateAtIndex),
    Fn(Animation_GetStateCount),
    Fn(Animation_get_animatePhysics),
    Fn(Animation_set_animatePhysics),
    Fn(Animation_get_animateOnlyIfVisible),
    Fn(Animation_set_animateOnlyIfVisible),
    Fn(Animation_get_cullingType),
    Fn(Animation_set_cullingType),
    Fn(Animation_get_localBounds),
    Fn(Animation_set_localBounds),
    Fn(State_get_enabled),
    Fn(State_set_enabled),
    Fn(State_get_weight),
    Fn(State_set_weight),
    Fn(State_get_wrapMode),
    Fn(State_set_wrapMode),
    Fn(State_get_time),
    Fn(State_set_time),
    Fn(State_get_normalizedTime),
    Fn(State_set_normalizedTime),
    Fn(State_get_speed),
    Fn(State_set_speed),
    Fn(State_get_normalizedSpeed),
    Fn(State_set_normalizedSpeed),
    Fn(State_get_length),
    Fn(State_get_layer),
    Fn(State_set_layer),
    Fn(State_get_clip),
    Fn(State_AddMixingTransform),
    Fn(State_RemoveMixingTransform),
    Fn(State_get_name),
    Fn(State_set_name),
    Fn(State_get_blendMode),
    Fn(State_set_blendMode),
};

// Compares the counts only. It catches an entry missing from one table, but two functions in
// swapped places still compile and would answer each other's calls.
static_assert(sizeof(kCallNames) / sizeof(kCallNames[0]) == sizeof(kCallFunctions) / sizeof(kCallFunctions[0]) + 1,
    "one function for every name but the terminator");
} // namespace

// Has to run before a script makes the first of these calls, since the runtime finds the native
// function by its registered name.
void RegisterAnimationBindings()
{
    // The loop ends at the null name and never tests the function table's size; the assertion
    // above is what keeps the index inside that table.
    for (size_t i = 0; kCallNames[i] != nullptr; ++i)
        scripting::RegisterInternalCall(kCallNames[i], kCallFunctions[i]);
}
