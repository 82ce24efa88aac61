#pragma once

// The audio mixer asset and its groups, as far as the mixer runtime and the script
// calls need them: a mixer holds its compiled constant (given in memory) and the live
// runtime built from it on first use, routes its master into the audio manager's
// output or into a group of another mixer, applies mute and solo, and serves the
// snapshot transitions, the exposed parameters and the group search.

#include "Modules/Audio/Public/mixer/audiomixerruntime.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/GUID.h"

#include <cstdint>
#include <vector>

class AudioMixerGroup;
class AudioMixerSnapshot;

namespace FMOD
{
    class ChannelGroup;
    class System;
}

// Serves the runtime's blocks from the labelled heap ("Audio").
class AudioMixerHeapAllocator final : public RuntimeAllocator
{
public:
    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void* pointer) override;
};

class AudioMixer final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 240;

    AudioMixer(MemoryLabel label, CreationMode mode);
    ~AudioMixer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Tears the runtime down and frees the constant.
    void CleanupOnMainThread() override;

    // A mixer made from code with a new instance id (the class makes no stored objects
    // yet). Destroyed through DestroyObjectImmediate.
    static AudioMixer* Create(const char* name);

    // The compiled description the mixer runs, freed with allocator when the mixer
    // goes or gets another one; the runtime built from an earlier one goes first.
    void SetConstant(AudioMixerConstant* constant, RuntimeAllocator* allocator);
    const AudioMixerConstant* GetConstant() const { return m_Constant; }
    AudioMixerRuntimeState* GetRuntime() const { return m_Runtime; }

    // Makes sure the runtime exists: builds it from the constant with the audio
    // manager's system, the start snapshot's index and the suspend switch, routes its
    // output, applies mute and solo and the bypass rule. False (after the error "Mixer
    // is not initialized") when there is no constant, no sound system or the constant
    // is refused.
    bool EnsureRuntime();
    // The exposed parameter's index, or -1 (warned) when the name has none or the mixer no runtime.
    int32_t ExposedParameterIndex(const char* name);
    // Releases the runtime's kit objects and state (audio shut-down, a new constant).
    void ReleaseRuntime();
    // Unless audio is disabled: this mixer's runtime, then the mixer its output group
    // belongs to, and so on up the chain.
    void MakeReady();

    // One audio update: the scaled or the unscaled frame time by m_UpdateMode, and the
    // suspend threshold as a power ratio when suspending is on.
    void Update(float scaledDeltaTime, float unscaledDeltaTime);

    // Output routing.
    int32_t GetOutputGroup() const { return m_OutputGroup; }
    // Refuses (with the circular-routing error) a group whose mixer outputs, through any
    // chain, back into this mixer; otherwise stores it and re-routes. False when refused.
    bool SetOutputGroup(int32_t groupInstanceID);
    // Attaches the master under the output group's channel group or the audio manager's
    // output; an unresolvable group routes to the device output.
    void RebuildOutputRouting();
    // The kit group of one of this mixer's groups (its mute group while muted), or null.
    FMOD::ChannelGroup* GetGroupChannelGroup(const GUID& groupID);

    // Mute and solo of the constant's groups: with any group soloed, a group is muted
    // unless it or an ancestor is soloed; otherwise when it or an ancestor is muted.
    void UpdateMuteSolo();

    // Snapshots, by their names in the constant.
    void TransitionToSnapshot(const AudioMixerSnapshot* snapshot, float timeToReach);
    void TransitionToSnapshots(const int32_t* snapshotInstanceIDs, const float* weights, int32_t count, float timeToReach);
    // The instance id of the first of the mixer's snapshots with exactly this name, or 0.
    int32_t FindSnapshot(const char* name) const;

    // Exposed parameters: an unknown name warns "Exposed name does not exist: %s" and
    // answers false; a read answers false for -infinity (no value).
    bool SetFloat(const char* name, float value);
    bool ClearFloat(const char* name);
    bool GetFloat(const char* name, float& value);

    // The instance ids of the groups whose path contains subPath, in the runtime's
    // order (0 where the mixer has no group object of that GUID).
    void FindMatchingGroups(const char* subPath, std::vector<int32_t>& groups);

    // Output recording: a group's signal of the next render goes to the buffer (length
    // floats, interleaved). False for a group not in the constant, a mixer without a
    // runtime, or no buffer. Sinks are prepared before a render's mix and cleared after
    // it, so they are added again for every frame.
    bool AddGroupRecordingSink(const GUID& groupID, float* buffer, int32_t length);
    void PrepareGroupRecordingSinks();
    void ClearGroupRecordingSinks();

    // The mixer's snapshot and group objects (the stored lists come with the stored form).
    void AddSnapshot(AudioMixerSnapshot* snapshot);
    void AddGroup(AudioMixerGroup* group);
    const std::vector<int32_t>& GetSnapshots() const { return m_Snapshots; }

    int32_t m_UpdateMode = 0;
    int32_t m_OutputGroup = 0;
    int32_t m_StartSnapshot = 0;
    bool m_EnableSuspend = true;
    float m_SuspendThreshold = -80.0f;

private:
    int32_t ResolveSnapshotIndex(int32_t snapshotInstanceID) const;
    void DestroyConstant();

    AudioMixerConstant* m_Constant = nullptr;
    RuntimeAllocator* m_ConstantAllocator = nullptr;
    AudioMixerRuntimeState* m_Runtime = nullptr;
    FMOD::System* m_RuntimeSystem = nullptr;
    AudioMixerHeapAllocator m_Allocator;
    std::vector<int32_t> m_Snapshots;
    std::vector<int32_t> m_Groups;
    struct RecordingSink
    {
        int32_t group;
        float* buffer;
        int32_t length;
    };
    std::vector<RecordingSink> m_RecordingSinks;
};

// Every live mixer's update (for the audio manager's update), and the release of every
// runtime's kit objects (for the audio shut-down, before the sound system goes).
void UpdateAllAudioMixers(float scaledDeltaTime, float unscaledDeltaTime);
void ReleaseAllAudioMixerRuntimes();
// Around an output recording's render: every live mixer's group sinks.
void PrepareAllAudioMixerRecordingSinks();
void ClearAllAudioMixerRecordingSinks();

class AudioMixerGroup final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 273;

    AudioMixerGroup(MemoryLabel label, CreationMode mode);
    ~AudioMixerGroup() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    // A group of mixer (added to its group list) with the GUID of one of its constant's
    // groups; a new instance id.
    static AudioMixerGroup* Create(const char* name, AudioMixer* mixer, const GUID& groupID);

    AudioMixer* GetAudioMixer() const;
    // Its channel group in its own mixer, or null.
    FMOD::ChannelGroup* GetChannelGroup() const;
    // Output recording's sink registration through its mixer; false without one. The
    // flag the recording passes along is not used by this build's sinks.
    bool AddRecordingSink(float* buffer, int32_t length, bool flag);

    int32_t m_AudioMixer = 0;
    GUID m_GroupID;
};
