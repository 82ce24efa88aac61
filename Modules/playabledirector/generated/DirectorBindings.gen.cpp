// The native side of the PlayableDirector's script calls. Each checks 'this' (System.
// NullReferenceException with an empty message for a null or destroyed director) and
// calls the director's operation; values pass unchecked. Main thread.
#include "Modules/playabledirector/generated/DirectorBindings.h"

#include "Modules/playabledirector/PlayableDirector.h"
#include "Runtime/Mono/BindingSupport_local.h"

using namespace binding;

namespace
{
// Booleans cross the script boundary as one byte: zero is false, and the setter that takes one
// tests it with != 0.
typedef uint8_t ManagedBool;

// Every function below reaches the director through here, so the check of 'this' sits in one
// place. Whatever a function does before calling it also happens for a director that is gone.
PlayableDirector& Director(ManagedObjectPtr self)
{
    return Self<PlayableDirector>(self);
}

// The asset is turned into a native pointer first, ahead of the check of 'this'. The director then
// receives a plain Object*, so the class of the asset is not narrowed here.
void SetPlayableAssetInternal(ManagedObjectPtr self, ManagedObjectPtr asset)
{
    Object* native = NativeOrNull<Object>(asset);
    Director(self).SetPlayableAsset(native);
}
// The director hands out its asset as an instance id, not a pointer, so the script object is
// looked up from that id on each call.
ManagedObjectPtr GetPlayableAssetInternal(ManagedObjectPtr self) { return WrapInstanceID(Director(self).GetPlayableAsset()); }
// The value becomes an instance id before 'this' is checked.
void SetReferenceValue(ManagedObjectPtr self, const int32_t* id, ManagedObjectPtr value)
{
    // The value is kept by instance id, whereas the id naming the reference arrives as a pointer
    // that must be readable during the call.
    const int32_t instanceID = WrapperInstanceID(value);
    Director(self).SetReferenceValue(*id, instanceID);
}
// The answer has two parts: the returned object and *idValid. An id stored with a null value and
// an id that was never stored both give instance id 0, so only the flag tells them apart.
ManagedObjectPtr GetReferenceValue(ManagedObjectPtr self, const int32_t* id, ManagedBool* idValid)
{
    // A native bool receives the director's answer and is then narrowed to exactly 1 or 0. The
    // caller's byte is written after the director call, so a call that raises leaves it untouched.
    bool valid = false;
    const int32_t instanceID = Director(self).GetReferenceValue(*id, valid);
    *idValid = valid ? 1 : 0;
    return WrapInstanceID(instanceID);
}
// Both objects are resolved before 'this' is checked. A null value is a legal binding and is kept
// as such; a null key is refused by the director, not here.
void SetGenericBinding(ManagedObjectPtr self, ManagedObjectPtr key, ManagedObjectPtr value)
{
    Object* nativeKey = NativeOrNull<Object>(key);
    Object* nativeValue = NativeOrNull<Object>(value);
    Director(self).SetGenericBinding(nativeKey, nativeValue);
}
ManagedObjectPtr GetGenericBinding(ManagedObjectPtr self, ManagedObjectPtr key)
{
    Object* nativeKey = NativeOrNull<Object>(key);
    // The director gives a native object here, not an instance id, hence Wrap where
    // GetReferenceValue uses WrapInstanceID.
    return Wrap(Director(self).GetGenericBinding(nativeKey));
}
// A key bound to null reads as null from GetGenericBinding, so a script needs this call to see
// that the binding exists.
ManagedBool HasGenericBinding(ManagedObjectPtr self, ManagedObjectPtr key)
{
    Object* nativeKey = NativeOrNull<Object>(key);
    return Director(self).HasGenericBinding(nativeKey);
}

// From here on the functions are plain forwards. Modes travel as int32_t in both directions, and
// times and the duration as double.
void set_timeUpdateMode(ManagedObjectPtr self, int32_t mode) { Director(self).SetDirectorUpdateMode(mode); }
int32_t get_timeUpdateMode(ManagedObjectPtr self) { return Director(self).GetDirectorUpdateMode(); }
void set_time(ManagedObjectPtr self, double time) { Director(self).SetTime(time); }
double get_time(ManagedObjectPtr self) { return Director(self).GetTime(); }
void set_initialTime(ManagedObjectPtr self, double time) { Director(self).SetInitialTime(time); }
double get_initialTime(ManagedObjectPtr self) { return Director(self).GetInitialTime(); }
double get_duration(ManagedObjectPtr self) { return Director(self).GetDuration(); }
void Evaluate(ManagedObjectPtr self) { Director(self).Evaluate(); }
void Play(ManagedObjectPtr self) { Director(self).Play(); }
void Stop(ManagedObjectPtr self) { Director(self).Stop(); }
void Pause(ManagedObjectPtr self) { Director(self).Pause(); }
void Resume(ManagedObjectPtr self) { Director(self).Resume(); }
void RebuildGraph(ManagedObjectPtr self) { Director(self).RebuildGraph(); }
// Like the other reference calls, this takes the id by address and reads it during the call.
void ClearReferenceValue(ManagedObjectPtr self, const int32_t* id) { Director(self).ClearReferenceValue(*id); }
void ProcessPendingGraphChanges(ManagedObjectPtr self) { Director(self).ProcessPendingGraphChanges(); }
int32_t GetPlayState(ManagedObjectPtr self) { return Director(self).GetPlayState(); }
void SetWrapMode(ManagedObjectPtr self, int32_t mode) { Director(self).SetWrapMode(mode); }
int32_t GetWrapMode(ManagedObjectPtr self) { return Director(self).GetWrapMode(); }
void EvaluateNextFrame(ManagedObjectPtr self) { Director(self).EvaluateNextFrame(); }
// The handle is a struct, so it is written to storage the caller supplies and not returned.
void GetGraphHandle(ManagedObjectPtr self, PlayableGraphHandle* out) { *out = Director(self).GetGraphHandle(); }
void SetPlayOnAwake(ManagedObjectPtr self, ManagedBool on) { Director(self).SetPlayOnAwake(on != 0); }
ManagedBool GetPlayOnAwake(ManagedObjectPtr self) { return Director(self).GetPlayOnAwake(); }

// Entry i here belongs to entry i of kFirstFunctions. The closing nullptr ends the registration
// loop, and the function table has no counterpart for it.
const char* const kFirstNames[] = {
    "QuarnEngine.Playables.PlayableDirector::SetPlayableAssetInternal",
    "QuarnEngine.Playables.PlayableDirector::GetPlayableAssetInternal",
    "QuarnEngine.Playables.PlayableDirector::INTERNAL_CALL_SetReferenceValue",
    "QuarnEngine.Playables.PlayableDirector::INTERNAL_CALL_GetReferenceValue",
    "QuarnEngine.Playables.PlayableDirector::SetGenericBinding",
    "QuarnEngine.Playables.PlayableDirector::GetGenericBinding",
    "QuarnEngine.Playables.PlayableDirector::HasGenericBinding",
    nullptr,
};
// The order must follow kFirstNames. Fn's results are stored as untyped pointers, so two swapped
// entries would still compile and bind a script call to the wrong function.
const void* const kFirstFunctions[] = {
    Fn(SetPlayableAssetInternal),
    Fn(GetPlayableAssetInternal),
    Fn(SetReferenceValue),
    Fn(GetReferenceValue),
    Fn(SetGenericBinding),
    Fn(GetGenericBinding),
    Fn(HasGenericBinding),
};
// Seven names and the nullptr make 8, which must equal 7 functions plus 1. This compares the
// counts alone, not the pairing.
static_assert(sizeof(kFirstNames) / sizeof(kFirstNames[0]) == sizeof(kFirstFunctions) / sizeof(kFirstFunctions[0]) + 1, "a function per name");
} // namespace

void RegisterPlayableDirectorBindings()
{
    // The loop stops at index 7, the nullptr, before kFirstFunctions is read past its last entry.
    for (size_t i = 0; kFirstNames[i] != nullptr; ++i)
        scripting::RegisterInternalCall(kFirstNames[i], kFirstFunctions[i]);
    // The runtime finds a call by this string, namespace, class and method together, so it has to
    // match the script's declaration exactly.
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::set_timeUpdateMode", Fn(set_timeUpdateMode));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::get_timeUpdateMode", Fn(get_timeUpdateMode));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::set_time", Fn(set_time));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::get_time", Fn(get_time));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::set_initialTime", Fn(set_initialTime));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::get_initialTime", Fn(get_initialTime));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::get_duration", Fn(get_duration));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::Evaluate", Fn(Evaluate));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::Play", Fn(Play));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::Stop", Fn(Stop));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::Pause", Fn(Pause));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::Resume", Fn(Resume));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::RebuildGraph", Fn(RebuildGraph));
    // The registered name carries _Injected although the C++ function does not; the string counts,
    // not the function's name. GetGraphHandle below is the same.
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::ClearReferenceValue_Injected", Fn(ClearReferenceValue));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::ProcessPendingGraphChanges", Fn(ProcessPendingGraphChanges));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::GetPlayState", Fn(GetPlayState));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::SetWrapMode", Fn(SetWrapMode));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::GetWrapMode", Fn(GetWrapMode));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::EvaluateNextFrame", Fn(EvaluateNextFrame));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::GetGraphHandle_Injected", Fn(GetGraphHandle));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::SetPlayOnAwake", Fn(SetPlayOnAwake));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableDirector::GetPlayOnAwake", Fn(GetPlayOnAwake));
}
