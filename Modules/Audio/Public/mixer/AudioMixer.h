#pragma once

// The audio mixer asset and its groups: a mixer holds its compiled constant (read with
// the asset and written back unchanged) and the live runtime built from it on first
// use, routes its master into the audio manager's output or into a group of another
// mixer, applies mute and solo, suspends and wakes, unloads in a cascade, and serves
// the snapshot transitions, the exposed parameters and the group search. The audio
// manager keeps the list of awake mixers and updates each once per frame.

#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/Public/mixer/audiomixerruntime.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

class AudioMixerGroup;
class AudioMixerSnapshot;

namespace FMOD
{
    class ChannelGroup;
    class DSP;
    class System;
}
struct AudioEffectState;

// Serves blocks from the labelled heap: the runtime's under "Audio", a mixer's own
// constant under the mixer's label.
class AudioMixerHeapAllocator final : public RuntimeAllocator
{
public:
    explicit AudioMixerHeapAllocator(MemoryLabel label = kMemAudio) : m_Label(label) {}
    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void* pointer) override;

private:
    MemoryLabel m_Label;
};

class AudioMixer final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 240;

    AudioMixer(MemoryLabel label, CreationMode mode);
    ~AudioMixer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Enters the audio manager's list of mixers, which updates it every frame.
    void Awake(int32_t mode) override;
    // Unloads the mixer (and, in a cascade, the mixers routed into it), then leaves
    // the audio manager's list.
    void CleanupOnMainThread() override;
    // A start snapshot that no longer resolves becomes the first snapshot (or none).
    void CheckConsistency() override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // A mixer made from code with a new instance id, awake and listed. Destroyed
    // through DestroyObjectImmediate.
    static AudioMixer* Create(const char* name);

    // The compiled description the mixer runs, freed with allocator when the mixer
    // goes or gets another one; the runtime built from an earlier one goes first.
    // Stored mixers read theirs through the mixer's own allocator.
    void SetConstant(AudioMixerConstant* constant, RuntimeAllocator* allocator);
    const AudioMixerConstant* GetConstant() const { return m_Constant; }
    AudioMixerRuntimeState* GetRuntime() const { return m_Runtime; }

    // Makes sure the runtime exists: builds it from the constant with the audio
    // manager's system, the start snapshot's index and the suspend switch, then applies
    // mute and solo, the routing and the bypass rule. False (nothing logged: callers
    // report "Mixer is not initialized") while audio is disabled, without a constant or
    // when the runtime refuses the constant; the next call tries again.
    bool EnsureRuntime();
    // Releases the sinks and the runtime, keeping the constant (audio shut-down).
    void ReleaseRuntime();
    // Releases the sinks, the runtime and the constant, then unloads every listed mixer
    // routed into this one, down the chain.
    void Unload();
    // Unload without the cascade: what the audio manager's cascade runs per mixer.
    void UnloadWithoutFeeders();

    // Resumes this mixer and every mixer down its output chain (a source starts
    // playing into it); a stored chain that loops ends at the first mixer met again.
    void WakeUp();
    // True while audio is disabled, without a runtime, or as the runtime says.
    bool IsSuspended();
    void ApplyEffectBypass();

    // One audio update with the frame time the audio manager chose by m_UpdateMode,
    // and the suspend threshold as a power ratio (0 when suspending is off).
    void Update(float deltaTime);

    // Output routing.
    int32_t GetOutputGroup() const { return m_OutputGroup; }
    // Refuses (with the circular-routing error) a group whose mixer outputs, through any
    // chain, back into this mixer; otherwise stores it and re-routes. False when refused.
    bool SetOutputGroup(int32_t groupInstanceID);
    // Whether group belongs to mixer or to a mixer whose output chain reaches it.
    static bool RoutesInto(const AudioMixer* mixer, const AudioMixerGroup* group);
    // Attaches the master under the output group's channel group, or under the audio
    // manager's "FX_UseVol" group when there is none or it cannot be had.
    void ApplyOutputRouting();
    // ApplyOutputRouting, then everything that feeds this mixer routes again.
    void UpdateRouting();
    // The kit group of one of this mixer's groups (its mute group while muted), or null.
    FMOD::ChannelGroup* GetGroupChannelGroup(const GUID& groupID);

    // Mute and solo of the constant's groups: with any group soloed, a group is muted
    // unless it or an ancestor is soloed; otherwise when it or an ancestor is muted.
    // Then the routing of this mixer and of the mixer it outputs into is renewed.
    void UpdateMuteSolo();

    // Snapshots, matched to the constant's records by their names' CRC-32.
    void TransitionToSnapshot(const AudioMixerSnapshot* snapshot, float timeToReach);
    void TransitionToSnapshotImmediate(const AudioMixerSnapshot* snapshot);
    void TransitionToSnapshots(const int32_t* snapshotInstanceIDs, const float* weights, int32_t count, float timeToReach);
    // The instance id of the first of the mixer's snapshots with exactly this name, or 0.
    int32_t FindSnapshot(const char* name) const;
    // The constant's index of the snapshot (0, with "Snapshot name does not exist: %s",
    // for a name it lacks; 0 without a constant or snapshot).
    int32_t GetSnapshotIndex(const AudioMixerSnapshot* snapshot) const;
    int32_t GetStartSnapshotIndex() const;
    // Every exposed value unset, the start snapshot at once, and one update of 0 s.
    void ResetToStartSnapshot();
    void ClearExposedValues();

    // Exposed parameters: an unknown name warns "Exposed name does not exist: %s" and
    // answers false; a read answers false for -infinity (no value).
    bool SetFloat(const char* name, float value);
    bool ClearFloat(const char* name);
    bool GetFloat(const char* name, float& value);

    // The instance ids of the groups whose path contains subPath, walking the group
    // objects from the master group (each before its children).
    void FindMatchingGroups(const char* subPath, std::vector<int32_t>& groups);

    // Metering of one group: levels[18] as the runtime lays them out (decibels, -80
    // when silent; the effect fader's record when effectFader is set and it applies
    // gain). False while audio is disabled, without a runtime ("Mixer is not
    // initialized") or for a GUID the constant lacks.
    bool GetGroupLevels(const GUID& groupID, bool effectFader, float* levels);
    // The group's name, and its path ("/" before each name from the master group down
    // to the group, as the group search matches it); empty without a constant or for
    // a GUID the constant lacks.
    EngineString GetGroupName(const GUID& groupID);
    EngineString GetGroupPath(const GUID& groupID);

    // Writes one value of one snapshot into the constant in place; the runtime reads it
    // the next time that snapshot becomes a target. False without a constant or for an
    // index outside the snapshots or the snapshot's values.
    bool SetSnapshotValue(int32_t snapshotIndex, int32_t valueIndex, float value);
    // Whether the mixer has a constant, taking the build hook's when it has none yet.
    bool EnsureConstant();

    // Recording sinks (while the audio manager records its output): one per group, a
    // kit unit in the group's channel group that copies what flows through into the
    // caller's buffer, silencing it in the mix on request. AddSink renews a group's
    // sink (written back to 0) or adds one; ProcessSinks (before each render) drops
    // the sinks not renewed since the last render and attaches new ones; the audio
    // manager clears every sink's buffer after each render. True always.
    bool AddSink(AudioMixerGroup* group, float* buffer, uint32_t capacity, bool excludeFromMix);
    void ProcessSinks();
    void ReleaseSinks();
    void ClearSinkBuffers();
    struct MixerGroupSink
    {
        AudioMixerGroup* group;
        float* buffer;
        uint32_t capacity;
        uint32_t written;
        FMOD::DSP* m_DSP;
        bool excludeFromMix;
    };
    // In list order; each record stays where it is while its unit lives.
    const dynamic_array<MixerGroupSink*>& GetSinks() const { return m_Sinks; }

    // Hooks of the mixer kinds: the player's mixer drives values, is told nothing and
    // builds no constant of its own.
    virtual bool CanDriveValues() const { return true; }
    virtual void OnSnapshotTransitioned(const AudioMixerSnapshot* snapshot, float time)
    {
        (void)snapshot;
        (void)time;
    }
    virtual void OnRuntimeBuilt() {}
    virtual AudioMixerConstant* BuildConstant() { return nullptr; }

    // The mixer's snapshot and group objects made from code: the first group without
    // a parent becomes the master group, the others hang under parent (the master when
    // none is given).
    void AddSnapshot(AudioMixerSnapshot* snapshot);
    void AddGroup(AudioMixerGroup* group, AudioMixerGroup* parent = nullptr);
    const dynamic_array<int32_t>& GetSnapshots() const { return m_Snapshots; }
    int32_t GetMasterGroup() const { return m_MasterGroup; }
    int32_t GetStartSnapshot() const { return m_StartSnapshot; }
    void SetStartSnapshot(int32_t snapshotInstanceID) { m_StartSnapshot = snapshotInstanceID; }
    void SetMasterGroup(int32_t groupInstanceID) { m_MasterGroup = groupInstanceID; }

    int32_t m_UpdateMode = 0;
    bool m_EnableSuspend = true;
    float m_SuspendThreshold = -80.0f;

    AudioListNode<AudioMixer> m_ListNode{this};

private:
    // The exposed parameter's index: -1 while audio is disabled, without a runtime
    // ("Mixer is not initialized") or for a name the constant lacks (warned).
    int32_t ExposedParameterIndex(const char* name);
    void DestroyConstant();
    void ReportNotInitialized() const;

    int32_t m_OutputGroup = 0;
    int32_t m_MasterGroup = 0;
    int32_t m_StartSnapshot = 0;
    AudioMixerConstant* m_Constant = nullptr;
    RuntimeAllocator* m_ConstantAllocator = nullptr;
    AudioMixerRuntimeState* m_Runtime = nullptr;
    FMOD::System* m_RuntimeSystem = nullptr;
    AudioMixerHeapAllocator m_Allocator;
    AudioMixerHeapAllocator m_ConstantHeap;
    dynamic_array<int32_t> m_Snapshots{kMemDynamicArray};
    // The list under "DynamicArray", the records under "Audio".
    dynamic_array<MixerGroupSink*> m_Sinks;
};

// The sink unit's process step: copies what fits of the input into the sink's buffer
// and passes the input on, or silence when the sink excludes it from the mix.
int32_t MixerGroupSinkProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels,
    int32_t outputChannels);

// 10^(decibels / 10) by the engine's fast power approximation (the suspend ratio of
// a mixer's threshold): log2(10) from its exponent and a mantissa polynomial, 2^y
// from the integer part and a quadratic in the fraction; y clamped below at -127.
// Inline, so that loops over many thresholds need no call per value.
inline float MixerSuspendRatio(float decibels)
{
    // log2(10): its exponent 3 plus a polynomial of the mantissa's fraction 0.25.
    constexpr float m = 0.25f;
    constexpr float log2Of10 = 3.0f + 1.4379071f * m + m * m * (0.19438113f * m - 0.6322882f);
    float y = 0.1f * decibels * log2Of10;
    if (!(y >= -127.0f))
        y = -127.0f;
    if (!(y < 128.0f))
        return std::numeric_limits<float>::infinity();
    // floor(y) without a call, then 2^floor(y) straight from its exponent bits (2^-127
    // is the one power below the normal range the clamp lets through).
    int32_t whole = int32_t(y);
    whole -= float(whole) > y ? 1 : 0;
    const float f = y - float(whole);
    const float fraction = 1.0f + 0.6822701f * f + 0.31772992f * f * f;
    float scale;
    if (whole >= -126)
    {
        const uint32_t bits = uint32_t(whole + 127) << 23;
        std::memcpy(&scale, &bits, sizeof(scale));
    }
    else
        scale = 0x1p-127f;
    return fraction * scale;
}

class AudioMixerGroup final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 273;

    AudioMixerGroup(MemoryLabel label, CreationMode mode);
    ~AudioMixerGroup() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Created from code (mode bit 4): a new GUID, so the group no longer names a group
    // of its mixer's constant; a loaded group keeps its stored one.
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // A group of mixer (added under parent, or as its master) with the GUID of one of
    // its constant's groups; a new instance id.
    static AudioMixerGroup* Create(const char* name, AudioMixer* mixer, const GUID& groupID, AudioMixerGroup* parent = nullptr);

    AudioMixer* GetAudioMixer() const;
    // Its channel group in its own mixer, or null.
    FMOD::ChannelGroup* GetChannelGroup() const;
    // A recording sink on this group in its mixer; false when the mixer does not resolve.
    bool AddSink(float* buffer, uint32_t capacity, bool excludeFromMix);

    // Appends the instance id of every group of the tree under root, each before its
    // children (m_Children order), once for every GUID of guids equal to its m_GroupID.
    // A stored tree that loops is walked once per group; unresolvable children are
    // skipped.
    static void CollectMatchingGroups(const AudioMixerGroup* root, const std::vector<GUID>& guids, std::vector<int32_t>& out);

    int32_t m_AudioMixer = 0;
    GUID m_GroupID;
    dynamic_array<int32_t> m_Children{kMemDynamicArray};
};
