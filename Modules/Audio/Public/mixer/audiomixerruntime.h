#pragma once

// The audio mixer's live graph: one kit channel group per mixer group, a unit per
// effect, a fader-and-meter unit per group and the side-chain wiring, built from the
// mixer's compiled constant and owned by the mixer asset.

#include "Modules/Audio/Public/mixer/AudioMixerEffects.h"
#include "Modules/animation/runtime/blob/Blob.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/GUID.h"

#include <cstdint>
#include <vector>

namespace FMOD
{
    class System;
    class ChannelGroup;
}

// The constant's records carry their stored forms (AudioMixerConstantTransfer.h):
// each array with its own stored count, read through the RuntimeAllocator in the
// back end's user pointer.
struct GroupConstant
{
    static const char* GetTypeString() { return "GroupConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t parentConstantIndex;  // -1 for the master
    uint32_t volumeIndex;
    uint32_t pitchIndex;
    uint8_t mute;
    uint8_t solo;
    uint8_t bypassEffects;
};

// Effect types below 1: the mixer's own units.
enum MixerEffectType : int32_t
{
    kMixerEffectEmbeddedFader = -2,
    kMixerEffectSend = -3,
    kMixerEffectReceive = -4,
    kMixerEffectDuckVolume = -5,
    kMixerEffectFirstPlugin = 1000,  // type - 1000 numbers the name in pluginEffectNameBuffer
};
constexpr uint32_t kMixerNoIndex = 0xFFFFFFFFu;

struct EffectConstant
{
    static const char* GetTypeString() { return "EffectConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t type;
    uint32_t groupConstantIndex;
    uint32_t sendTargetEffectIndex;
    uint32_t wetMixLevelIndex;  // kMixerNoIndex for none
    uint32_t prevEffectIndex;   // kMixerNoIndex for none
    uint8_t bypass;
    uint32_t parameterIndexCount;
    OffsetPtr<uint32_t> parameterIndices;
};

struct SnapshotConstant
{
    static const char* GetTypeString() { return "SnapshotConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    uint32_t nameHash;
    uint32_t valueCount;
    OffsetPtr<float> values;
    int32_t transitionType;  // the default kind; 0 after loading
    uint32_t transitionCount;
    OffsetPtr<uint32_t> transitionTypes;  // stored unsigned; read as the signed kind
    uint32_t transitionIndexCount;  // as read; equal to transitionCount in a valid constant
    OffsetPtr<uint32_t> transitionIndices;
};

struct AudioMixerConstant
{
    static const char* GetTypeString() { return "AudioMixerConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    uint32_t groupCount;
    OffsetPtr<GroupConstant> groups;
    uint32_t groupGUIDCount;
    OffsetPtr<GUID> groupGUIDs;
    uint32_t effectCount;
    OffsetPtr<EffectConstant> effects;
    uint32_t effectGUIDCount;
    OffsetPtr<GUID> effectGUIDs;
    uint32_t numSideChainBuffers;
    uint32_t snapshotCount;
    OffsetPtr<SnapshotConstant> snapshots;
    uint32_t snapshotGUIDCount;
    OffsetPtr<GUID> snapshotGUIDs;
    uint32_t groupNameBufferSize;
    OffsetPtr<char> groupNameBuffer;
    uint32_t snapshotNameBufferSize;
    OffsetPtr<char> snapshotNameBuffer;
    uint32_t pluginEffectNameBufferSize;
    OffsetPtr<char> pluginEffectNameBuffer;
    uint32_t exposedParameterCount;
    OffsetPtr<uint32_t> exposedParameterNames;  // CRC-32 of the names
    uint32_t exposedParameterIndexCount;
    OffsetPtr<uint32_t> exposedParameterIndices;
};

struct AudioMixerRuntimeState
{
    FMOD::ChannelGroup** channelGroups;
    FMOD::DSP** vuFaders;
    MixerFaderMeterState* effectFaders;
    MixerFaderMeterState* groupFaders;
    MixerEffectRuntime* effects;
    uint64_t parameterCount;
    float* transitionStartValues;
    float* currentValues;
    float* lastAppliedValues;
    uint8_t* changedFlags;
    float* blendTargetValues;
    float* exposedOverrides;  // -infinity: no override
    float transitionProgress;
    float transitionDuration;
    uint8_t blend;
    int32_t currentSnapshot;
    uint8_t* mutedFlags;
    FMOD::ChannelGroup* muteGroup;
    float* sideChainStorage;
    const AudioMixerConstant* constant;
};

// True when a constant can be built: paired arrays of equal counts, every index
// inside its array, parents forming a tree under group 0, names ending inside their
// buffers, side-chain targets within numSideChainBuffers, at least one snapshot, no
// effect of type 0.
bool IsValidAudioMixerConstant(const AudioMixerConstant& constant);
// True when every pair of arrays that shares one count (groups and their GUIDs,
// effects and theirs, snapshots and theirs, the exposed names and indices, each
// snapshot's transition types and indices) holds equal counts.
bool HasEqualPairedCounts(const AudioMixerConstant& constant);
// A constant with every count 0 and every array absent, from allocator (null when it
// cannot allocate); freed by DestroyAudioMixerConstant.
AudioMixerConstant* CreateAudioMixerConstant(RuntimeAllocator& allocator);

// Builds the graph and runs one first evaluation; null (nothing built) for a
// constant that IsValidAudioMixerConstant refuses or without a system.
AudioMixerRuntimeState* CreateAudioMixerRuntime(const AudioMixerConstant& constant, FMOD::System* system, RuntimeAllocator& allocator,
    int32_t startSnapshot, bool suspendEnabled);
void DestroyAudioMixerRuntime(AudioMixerRuntimeState* state, const AudioMixerConstant& constant, FMOD::System* system, RuntimeAllocator& allocator);
void DestroyAudioMixerConstant(AudioMixerConstant* constant, RuntimeAllocator& allocator);
// Gives every array of the constant back to allocator and leaves it empty.
void ReleaseAudioMixerConstantArrays(AudioMixerConstant& constant, RuntimeAllocator& allocator);
// Makes the master group a child of parent (so the mixer is heard there).
void AttachAudioMixerRuntime(AudioMixerRuntimeState* state, FMOD::ChannelGroup* parent);

// The k-th NUL-terminated name of a packed buffer, or null past its end.
const char* GetMixerPackedName(const char* buffer, uint32_t size, uint32_t index);
// The registered plug-in definition named by a plug-in effect type, or null.
const AudioEffectHandle* FindPluginEffectDefinition(const AudioMixerConstant& constant, int32_t type);

// One evaluation: moves every parameter along the transition or blend, applies the
// exposed overrides and pushes what changed into the graph (volumes, pitches, wet
// levels and bypass, effect parameters); then lets a quiet mixer suspend when
// suspendThreshold is above its master's smoothed level.
void UpdateAudioMixerRuntime(const AudioMixerConstant& constant, AudioMixerRuntimeState* state, FMOD::System* system, float deltaTime,
    float suspendThreshold);
// The value of a transition kind (0 to 5; any other gives 0) from start to end at progress t.
float EvaluateMixerTransition(int32_t kind, float start, float end, float t);
// Start a transition from the current values; an index outside the constant changes nothing.
void TransitionToMixerSnapshot(AudioMixerRuntimeState* state, int32_t snapshotIndex, float duration);
void TransitionToMixerSnapshotBlend(const AudioMixerConstant& constant, AudioMixerRuntimeState* state, const int32_t* snapshotIndices,
    const float* weights, int32_t count, float duration);
void SetExposedParameter(AudioMixerRuntimeState* state, int32_t index, float value);
void ClearExposedParameter(AudioMixerRuntimeState* state, int32_t index);
float GetExposedParameter(AudioMixerRuntimeState* state, int32_t index);
void ClearExposedParameters(const AudioMixerConstant& constant, AudioMixerRuntimeState* state);
bool GetExposedParameters(const AudioMixerConstant& constant, AudioMixerRuntimeState* state, float* out, uint32_t count);
bool SetExposedParameters(const AudioMixerConstant& constant, const float* in, uint32_t count, AudioMixerRuntimeState* state);
float GetMixerParameterValue(AudioMixerRuntimeState* state, int32_t index);
// Applies the bypass rule to every unit with its stored wet level.
void UpdateMixerEffectBypass(const AudioMixerConstant& constant, AudioMixerRuntimeState* state);
// Stores a group's muted flag and tells its built-in and plug-in units.
void SetMixerGroupMuted(const AudioMixerConstant& constant, AudioMixerRuntimeState* state, int32_t group, bool muted);

// True when a voice plays in the group or, recursively, in one of its children.
bool IsAnyChannelPlayingInGroup(FMOD::ChannelGroup* group);
// Suspending deactivates the master group's head unit; resuming reactivates it and,
// when it was active, gives the mixer one more second before it may suspend.
void SetAudioMixerRuntimeSuspended(AudioMixerRuntimeState* state, bool suspend);
bool IsAudioMixerRuntimeSuspended(AudioMixerRuntimeState* state);

// Lookups over a constant (names by CRC-32, GUIDs by their four words); unknown names
// and GUIDs give -1, an empty text, null, 0 or false, and nothing is logged.
int32_t FindMixerSnapshotIndex(const AudioMixerConstant& constant, const char* name);
bool IsValidMixerSnapshotIndex(const AudioMixerConstant& constant, int32_t index);
int32_t FindExposedParameterIndex(const AudioMixerConstant& constant, const char* name);
int32_t FindMixerGroupIndex(const AudioMixerConstant& constant, const GUID& guid);
int32_t FindMixerEffectIndex(const AudioMixerConstant& constant, const GUID& guid);
const char* GetMixerGroupName(const AudioMixerConstant& constant, const GUID& guid);
// The group's name and each ancestor's up to the master, each followed by "/".
EngineString GetMixerGroupPath(const AudioMixerConstant& constant, const GUID& guid);
// Every group whose path ("/" + master + "/" + child ...) contains subPath, depth first.
void FindMatchingMixerGroups(const AudioMixerConstant& constant, const char* subPath, std::vector<GUID>& groups);
// The group's channel group, or the mute group while the group is muted.
FMOD::ChannelGroup* GetMixerGroupChannelGroup(const AudioMixerConstant& constant, AudioMixerRuntimeState* state, const GUID& guid);
// levels[0..8]: the mean-square levels in dB of channels 0 to 7 and of the loudest;
// levels[9..17]: the held ones; -80 for a suspended mixer. Answers the output's
// channel count.
int32_t GetMixerGroupLevels(const AudioMixerConstant& constant, AudioMixerRuntimeState* state, const GUID& guid, bool effectFader, float* levels);
// True when the unit's get-float-buffer callback ran and answered 0.
bool GetMixerEffectFloatBuffer(const AudioMixerConstant& constant, AudioMixerRuntimeState* state, const GUID& guid, const char* name,
    float* buffer, int32_t count);
// The kit's per-unit statistic of the effect's unit: its share of the last block's
// mixing time in 1/65535; 0 for an unknown GUID or an effect without a unit.
float GetMixerEffectUnitStatistic(const AudioMixerConstant& constant, AudioMixerRuntimeState* state, const GUID& guid);
