// The native side of QuarnEngine.Audio.AudioMixer, AudioMixerSnapshot and
// AudioMixerGroup: the mixer's update mode, output group, exposed parameters, snapshot
// search, group search and weighted transitions; a snapshot's mixer and transition; a
// group's mixer.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/mixer/AudioMixerSnapshot.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/utilities/EngineString.h"

#include <vector>

using namespace audio_binding;

namespace
{
namespace AudioMixerCalls
{
AudioMixer& Mixer(ManagedObjectPtr self)
{
    return Self<AudioMixer>(self);
}

// Turns a null string into an empty one, so the mixer gets a valid C string either way. Callers
// use Text(...).c_str() inside a single call expression, which keeps the temporary alive until the
// mixer returns; the pointer must not be stored.
EngineString Text(ManagedStringPtr text)
{
    EngineString result;
    if (text != nullptr)
        scripting::MarshalStringArgument(result, &text);
    return result;
}

int32_t get_updateMode(ManagedObjectPtr self) { return Mixer(self).m_UpdateMode; }
// Only stores the number; nothing is applied or checked here.
void set_updateMode(ManagedObjectPtr self, int32_t mode) { Mixer(self).m_UpdateMode = mode; }

ManagedObjectPtr get_outputAudioMixerGroup(ManagedObjectPtr self)
{
    // The mixer keeps its output group as an instance id, so the group may be loaded by this read.
    // No group, id 0, gives null.
    return WrapInstanceID<AudioMixerGroup>(Mixer(self).GetOutputGroup());
}

void set_outputAudioMixerGroup(ManagedObjectPtr self, ManagedObjectPtr group)
{
    // Assigning null stores id 0, which the getter answers as null again.
    Mixer(self).SetOutputGroup(InstanceIDArgument(group));
}

ManagedBool GetFloat(ManagedObjectPtr self, ManagedStringPtr name, float* value)
{
    AudioMixer& mixer = Mixer(self);
    float read = 0.0f;
    const bool found = mixer.GetFloat(Text(name).c_str(), read);
    // The output is optional, but when given it is written in both cases: an unknown parameter
    // gives 0 and a false result, whatever the mixer left in read.
    if (value != nullptr)
        *value = found ? read : 0.0f;
    return found;
}

ManagedBool SetFloat(ManagedObjectPtr self, ManagedStringPtr name, float value)
{
    return Mixer(self).SetFloat(Text(name).c_str(), value);
}

ManagedBool ClearFloat(ManagedObjectPtr self, ManagedStringPtr name)
{
    return Mixer(self).ClearFloat(Text(name).c_str());
}

ManagedObjectPtr FindSnapshot(ManagedObjectPtr self, ManagedStringPtr name)
{
    // The search answers an instance id, and 0 becomes null for the script.
    return WrapInstanceID<AudioMixerSnapshot>(Mixer(self).FindSnapshot(Text(name).c_str()));
}

ManagedArrayPtr FindMatchingGroups(ManagedObjectPtr self, ManagedStringPtr subPath)
{
    std::vector<int32_t> groups;
    Mixer(self).FindMatchingGroups(Text(subPath).c_str(), groups);
    ManagedClassPtr groupClass = scripting::FindClassInAssembly("QuarnEngine.AudioModule.dll", "QuarnEngine.Audio", "AudioMixerGroup");
    // Sized to the matches, so a search without any gives an empty array and not null.
    ManagedArrayPtr array = scripting::CreateArray(groupClass, sizeof(ManagedObjectPtr), int32_t(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i)
        scripting::SetArrayObjectElement(array, int32_t(i), WrapInstanceID<AudioMixerGroup>(groups[i]));
    return array;
}

void TransitionToSnapshots(ManagedObjectPtr self, ManagedArrayPtr snapshots, ManagedArrayPtr weights, float timeToReach)
{
    // The receiver comes first because the messages below name the mixer.
    AudioMixer& mixer = Mixer(self);
    const int32_t count = scripting::GetArrayLength(snapshots);
    // Every snapshot is checked before the weights, and nothing changes on a refusal;
    // nothing is allocated before the last check, since a raise does not come back.
    for (int32_t i = 0; i < count; ++i)
    {
        // Gives null for an empty slot and also for a wrapper whose native snapshot is gone.
        const AudioMixerSnapshot* snapshot = NativeOrNull<AudioMixerSnapshot>(*scripting::GetArrayObjectElementAddress(snapshots, i));
        if (snapshot == nullptr)
            scripting::RaiseArgumentException("null Snapshot passed to AudioMixer.TransitionToSnapshots of AudioMixer '%s'", mixer.GetName());
        // Ownership is compared by instance id, so a snapshot of another mixer is refused even if
        // the two mixers share a name.
        if (snapshot->m_AudioMixer.instanceID != mixer.GetInstanceID())
        {
            scripting::RaiseArgumentException("Snapshot '%s' passed to AudioMixer.TransitionToSnapshots is not a snapshot from AudioMixer '%s'",
                snapshot->GetName(), mixer.GetName());
        }
    }
    // Weights are matched to snapshots by position, so 3 snapshots with 2 weights raise.
    if (scripting::GetArrayLength(weights) != count)
        scripting::RaiseArgumentException("Number of items in name and weight lists don't match!");
    // The clamp keeps a negative length from turning into a huge unsigned size.
    std::vector<int32_t> ids(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        ids[size_t(i)] = scripting::GetInstanceIDOfManagedObject(*scripting::GetArrayObjectElementAddress(snapshots, i));
    // With no snapshots there is no element 0 to point at, so null goes along with a count of 0.
    // Otherwise weightData[i] belongs to ids[i] and points into the script's array.
    const float* weightData = count > 0 ? static_cast<const float*>(scripting::GetArrayElementAddress(weights, 0, sizeof(float))) : nullptr;
    mixer.TransitionToSnapshots(ids.data(), weightData, count, timeToReach);
}

ManagedObjectPtr Snapshot_get_audioMixer(ManagedObjectPtr self)
{
    return WrapInstanceID<AudioMixer>(Self<AudioMixerSnapshot>(self).m_AudioMixer.instanceID);
}

void Snapshot_TransitionTo(ManagedObjectPtr self, float timeToReach)
{
    const AudioMixerSnapshot& snapshot = Self<AudioMixerSnapshot>(self);
    // A snapshot whose mixer cannot be found does nothing and logs nothing.
    if (AudioMixer* mixer = snapshot.GetAudioMixer())
        mixer->TransitionToSnapshot(&snapshot, timeToReach);
}

ManagedObjectPtr Group_get_audioMixer(ManagedObjectPtr self)
{
    // A group holds its mixer's instance id directly, where a snapshot holds a reference with the
    // id inside.
    return WrapInstanceID<AudioMixer>(Self<AudioMixerGroup>(self).m_AudioMixer);
}

// Holds the calls of AudioMixer only; those of the snapshot and group classes are registered one
// by one below.
const CallEntry kAudioMixerCalls[] = {
    {"QuarnEngine.Audio.AudioMixer::get_updateMode", Fn(get_updateMode)},
    {"QuarnEngine.Audio.AudioMixer::set_updateMode", Fn(set_updateMode)},
    {"QuarnEngine.Audio.AudioMixer::get_outputAudioMixerGroup", Fn(get_outputAudioMixerGroup)},
    {"QuarnEngine.Audio.AudioMixer::set_outputAudioMixerGroup", Fn(set_outputAudioMixerGroup)},
    {"QuarnEngine.Audio.AudioMixer::GetFloat", Fn(GetFloat)},
    {"QuarnEngine.Audio.AudioMixer::SetFloat", Fn(SetFloat)},
    {"QuarnEngine.Audio.AudioMixer::ClearFloat", Fn(ClearFloat)},
    {"QuarnEngine.Audio.AudioMixer::FindSnapshot", Fn(FindSnapshot)},
    {"QuarnEngine.Audio.AudioMixer::FindMatchingGroups", Fn(FindMatchingGroups)},
    {"QuarnEngine.Audio.AudioMixer::TransitionToSnapshots", Fn(TransitionToSnapshots)},
};
} // namespace AudioMixerCalls
} // namespace

void RegisterBindings_AudioMixer()
{
    RegisterTable(AudioMixerCalls::kAudioMixerCalls);
    // These three are outside the table, so a new snapshot or group call needs its own line here.
    scripting::RegisterInternalCall("QuarnEngine.Audio.AudioMixerSnapshot::get_audioMixer", Fn(AudioMixerCalls::Snapshot_get_audioMixer));
    scripting::RegisterInternalCall("QuarnEngine.Audio.AudioMixerSnapshot::TransitionTo", Fn(AudioMixerCalls::Snapshot_TransitionTo));
    scripting::RegisterInternalCall("QuarnEngine.Audio.AudioMixerGroup::get_audioMixer", Fn(AudioMixerCalls::Group_get_audioMixer));
}
