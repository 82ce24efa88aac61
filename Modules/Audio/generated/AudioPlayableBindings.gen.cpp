// The native side of the audio playables' script handles: QuarnEngine.Audio's
// AudioPlayableOutput, AudioClipPlayable and AudioMixerPlayable, and the output's
// creation in QuarnEngine.Playables.AudioPlayableGraphExtensions. Handles arrive by
// reference; each call checks its handle first and raises the handle's exception for a
// null, never-made or destroyed one, before anything is allocated or changed. A handle
// of another playable than the call's kind gets the neutral answer.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/Director/AudioClipPlayable.h"
#include "Modules/Audio/Public/Director/AudioMixerPlayable.h"
#include "Modules/Audio/Public/Director/AudioPlayableOutput.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/utilities/EngineString.h"

using namespace audio_binding;

namespace
{
namespace AudioPlayableCalls
{
// The graph behind a checked handle.
PlayableGraph& CheckedGraph(const PlayableGraphHandle* graph)
{
    // A null pointer is turned into the null handle, so both cases take the same path into
    // ValidateOrThrow.
    const PlayableGraphHandle handle = graph != nullptr ? *graph : PlayableGraphHandle::Null;
    PlayableGraph::ValidateOrThrow(handle);
    // Dereferencing without a test relies on the validation above having raised for a handle that
    // no longer names a graph.
    return *handle.Resolve();
}

// The clip playable behind a checked handle; null when it names another playable.
AudioClipPlayable* CheckedClipPlayable(const PlayableHandle* playable)
{
    const PlayableHandle handle = playable != nullptr ? *playable : PlayableHandle::Null;
    PlayableHandle::ValidateOrThrow(handle);
    // The handle type is shared by clip and mixer playables, so the cast decides: a live mixer's
    // handle yields null here rather than an exception.
    return dynamic_cast<AudioClipPlayable*>(handle.Resolve());
}

// The same check for outputs: a bad handle raises, while a live output that is not an audio one
// comes back as null for the caller to handle.
AudioPlayableOutput* CheckedAudioOutput(const PlayableOutputHandle* output)
{
    const PlayableOutputHandle handle = output != nullptr ? *output : PlayableOutputHandle{nullptr, 0};
    PlayableOutputHandle::ValidateOrThrow(handle);
    return dynamic_cast<AudioPlayableOutput*>(handle.Resolve());
}

ManagedObjectPtr Output_InternalGetTarget(const PlayableOutputHandle* output)
{
    AudioPlayableOutput* audioOutput = CheckedAudioOutput(output);
    // Null covers two cases script cannot tell apart: the output is not an audio output, or it has
    // no target.
    AudioSource* target = audioOutput != nullptr ? audioOutput->GetTarget() : nullptr;
    return target != nullptr ? scripting::GetManagedWrapper(target) : nullptr;
}

void Output_InternalSetTarget(const PlayableOutputHandle* output, ManagedObjectPtr target)
{
    if (AudioPlayableOutput* audioOutput = CheckedAudioOutput(output))
        audioOutput->SetTarget(InstanceIDArgument(target));
}

// Builds the native playable inside the script's graph and passes its handle back through the last
// parameter. The result is true whenever the call gets to its end, since a bad graph raises
// instead.
ManagedBool Clip_InternalCreateAudioClipPlayable(const PlayableGraphHandle* graph, ManagedObjectPtr clip, ManagedBool looping, PlayableHandle* handle)
{
    PlayableGraph& owner = CheckedGraph(graph);
    const int32_t clipID = InstanceIDArgument(clip);
    // ID 0 stands for no clip and skips the lookup, so a playable can be created empty and given
    // its clip later through SetClipInternal.
    AudioClip* nativeClip = clipID != 0 ? PPtr<AudioClip>(clipID).Get() : nullptr;
    AudioClipPlayable* playable = CreateAudioClipPlayable(owner, nativeClip, looping != 0);
    // A playable that is not native-only marks its whole graph as holding script playables; the
    // mixer's creation below does the same, while creating an output does not.
    if (!playable->IsNativeOnly())
        owner.SetHasScriptPlayables();
    if (handle != nullptr)
        *handle = playable->GetHandle();
    return true;
}

ManagedObjectPtr Clip_GetClipInternal(const PlayableHandle* handle)
{
    AudioClipPlayable* playable = CheckedClipPlayable(handle);
    AudioClip* clip = playable != nullptr ? playable->GetClip() : nullptr;
    return clip != nullptr ? scripting::GetManagedWrapper(clip) : nullptr;
}

void Clip_SetClipInternal(const PlayableHandle* handle, ManagedObjectPtr clip)
{
    AudioClipPlayable* playable = CheckedClipPlayable(handle);
    // Leaving here keeps the clip from being looked up for a handle that names another playable.
    if (playable == nullptr)
        return;
    const int32_t clipID = InstanceIDArgument(clip);
    // A null clip argument sets the clip to null instead of being ignored.
    playable->SetClip(clipID != 0 ? PPtr<AudioClip>(clipID).Get() : nullptr);
}

ManagedBool Clip_GetLoopedInternal(const PlayableHandle* handle)
{
    AudioClipPlayable* playable = CheckedClipPlayable(handle);
    return playable != nullptr && playable->GetLooped();
}

void Clip_SetLoopedInternal(const PlayableHandle* handle, ManagedBool looped)
{
    if (AudioClipPlayable* playable = CheckedClipPlayable(handle))
        playable->SetLooped(looped != 0);
}

ManagedBool Clip_GetIsChannelPlayingInternal(const PlayableHandle* handle)
{
    AudioClipPlayable* playable = CheckedClipPlayable(handle);
    return playable != nullptr && playable->IsChannelPlaying();
}

double Clip_GetStartDelayInternal(const PlayableHandle* handle)
{
    AudioClipPlayable* playable = CheckedClipPlayable(handle);
    // 0.0 is also the answer for a playable that is not a clip playable, so it does not prove that
    // no delay is set.
    return playable != nullptr ? playable->GetStartDelay() : 0.0;
}

void Clip_SetStartDelayInternal(const PlayableHandle* handle, double delay)
{
    if (AudioClipPlayable* playable = CheckedClipPlayable(handle))
        playable->SetStartDelay(delay);
}

double Clip_GetPauseDelayInternal(const PlayableHandle* handle)
{
    AudioClipPlayable* playable = CheckedClipPlayable(handle);
    return playable != nullptr ? playable->GetPauseDelay() : 0.0;
}

void Clip_SetPauseDelayInternal(const PlayableHandle* handle, double delay)
{
    if (AudioClipPlayable* playable = CheckedClipPlayable(handle))
        playable->SetPauseDelay(delay);
}

// Tells script whether a handle really names a clip playable, by comparing scripting classes
// instead of casting as the other clip calls do.
ManagedBool Clip_ValidateType(const PlayableHandle* handle)
{
    const PlayableHandle checkedHandle = handle != nullptr ? *handle : PlayableHandle::Null;
    PlayableHandle::ValidateOrThrow(checkedHandle);
    // Kept as the base type, since a mixer's handle must reach the class comparison and answer
    // false.
    const Playable* playable = checkedHandle.Resolve();
    const AudioModuleScriptingClasses* classes = GetAudioModuleScriptingClasses();
    const void* clipClass = classes != nullptr ? classes->audioClipPlayable : nullptr;
    // The null test comes first because a playable without a scripting class would otherwise equal
    // a missing clip class, and the comparison of two nulls would answer true.
    return clipClass != nullptr && playable->GetScriptingClass() == clipClass;
}

ManagedBool Mixer_CreateAudioMixerPlayableInternal(const PlayableGraphHandle* graph, int32_t inputCount, ManagedBool normalizeInputVolumes,
    PlayableHandle* handle)
{
    PlayableGraph& owner = CheckedGraph(graph);
    AudioMixerPlayable* playable = CreateAudioMixerPlayable(owner, inputCount);
    // The flag is not a creation parameter, so it is written before the handle goes out to script.
    playable->m_NormalizeInputVolumes = normalizeInputVolumes != 0;
    if (!playable->IsNativeOnly())
        owner.SetHasScriptPlayables();
    if (handle != nullptr)
        *handle = playable->GetHandle();
    return true;
}

ManagedBool Graph_InternalCreateAudioOutput(const PlayableGraphHandle* graph, ManagedStringPtr name, PlayableOutputHandle* handle)
{
    PlayableGraph& owner = CheckedGraph(graph);
    EngineString outputName;
    // A null name skips the marshalling, and the output is created with the default-constructed
    // string.
    if (name != nullptr)
        scripting::MarshalStringArgument(outputName, &name);
    AudioPlayableOutput* output = CreateAudioPlayableOutput(owner, outputName.c_str());
    if (handle != nullptr)
        *handle = output->GetHandle();
    return true;
}

// A row pairs the full script name, as Namespace.Class::Method, with its native function. The name
// has to match the script declaration exactly, or the call is not found.
const CallEntry kAudioPlayableOutputCalls[] = {
    {"QuarnEngine.Audio.AudioPlayableOutput::InternalGetTarget", Fn(Output_InternalGetTarget)},
    {"QuarnEngine.Audio.AudioPlayableOutput::InternalSetTarget", Fn(Output_InternalSetTarget)},
};

// A clip call added above also needs a row here; without one it compiles but is not registered.
const CallEntry kAudioClipPlayableCalls[] = {
    {"QuarnEngine.Audio.AudioClipPlayable::InternalCreateAudioClipPlayable", Fn(Clip_InternalCreateAudioClipPlayable)},
    {"QuarnEngine.Audio.AudioClipPlayable::GetClipInternal", Fn(Clip_GetClipInternal)},
    {"QuarnEngine.Audio.AudioClipPlayable::SetClipInternal", Fn(Clip_SetClipInternal)},
    {"QuarnEngine.Audio.AudioClipPlayable::GetLoopedInternal", Fn(Clip_GetLoopedInternal)},
    {"QuarnEngine.Audio.AudioClipPlayable::SetLoopedInternal", Fn(Clip_SetLoopedInternal)},
    {"QuarnEngine.Audio.AudioClipPlayable::GetIsChannelPlayingInternal", Fn(Clip_GetIsChannelPlayingInternal)},
    {"QuarnEngine.Audio.AudioClipPlayable::GetStartDelayInternal", Fn(Clip_GetStartDelayInternal)},
    {"QuarnEngine.Audio.AudioClipPlayable::SetStartDelayInternal", Fn(Clip_SetStartDelayInternal)},
    {"QuarnEngine.Audio.AudioClipPlayable::GetPauseDelayInternal", Fn(Clip_GetPauseDelayInternal)},
    {"QuarnEngine.Audio.AudioClipPlayable::SetPauseDelayInternal", Fn(Clip_SetPauseDelayInternal)},
    {"QuarnEngine.Audio.AudioClipPlayable::ValidateType", Fn(Clip_ValidateType)},
};
} // namespace AudioPlayableCalls
} // namespace

void RegisterBindings_AudioPlayableOutput()
{
    RegisterTable(AudioPlayableCalls::kAudioPlayableOutputCalls);
}

void RegisterBindings_AudioClipPlayable()
{
    RegisterTable(AudioPlayableCalls::kAudioClipPlayableCalls);
}

// A single call, so it is registered directly instead of through a table.
void RegisterBindings_AudioMixerPlayable()
{
    scripting::RegisterInternalCall("QuarnEngine.Audio.AudioMixerPlayable::CreateAudioMixerPlayableInternal",
        Fn(AudioPlayableCalls::Mixer_CreateAudioMixerPlayableInternal));
}

void RegisterBindings_AudioPlayableGraphExtensions()
{
    scripting::RegisterInternalCall("QuarnEngine.Playables.AudioPlayableGraphExtensions::InternalCreateAudioOutput",
        Fn(AudioPlayableCalls::Graph_InternalCreateAudioOutput));
}
