/*
 * Builds, runs and tears down the FMOD network of an audio mixer from its constant. Creation
 * validates the constant, makes channel groups, effect units and faders, wires the wet and dry
 * connections and runs a first update. Each later update advances the snapshot transition,
 * evaluates the parameters, lays exposed overrides on top and sends what changed to FMOD, then
 * suspends or wakes the master group. Transition and override calls only store targets in the
 * state, so they are heard from the next update on. The state points to its constant, which must
 * outlive it.
 */
#include "Modules/Audio/Public/mixer/audiomixerruntime.h"

#include "Modules/Audio/Public/AudioEffectRegistry.h"

#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
    const char kMixerRuntimePath[] = "Modules/Audio/Public/mixer/audiomixerruntime";
    constexpr int32_t kMixerLogError = 1;

    // A kit failure is printed with the line of the step and the step goes on.
    inline bool MixerCheck(FMOD_RESULT result, int line)
    {
        if (result == FMOD_OK)
            return true;
        PrintToLog("FMOD error in %s line %d: code=%s (%d)\n", kMixerRuntimePath, line, FMOD_ErrorString(result), int(result));
        return false;
    }
#define QUARN_MIXER_CALL(call) MixerCheck((call), __LINE__)

    // A count of 0 gives null just as a failed allocation does, so callers must look at the count
    // to tell the two apart. The zero fill matters beyond tidiness: DestroyAudioMixerRuntime uses
    // null pointers to recognise what a half-built state does not have yet.
    template <typename T>
    T* MixerAllocateZeroed(RuntimeAllocator& allocator, size_t count)
    {
        if (count == 0)
            return nullptr;
        T* memory = static_cast<T*>(allocator.Allocate(sizeof(T) * count, alignof(T) > 16 ? alignof(T) : 16));
        if (memory != nullptr)
            std::memset(static_cast<void*>(memory), 0, sizeof(T) * count);
        return memory;
    }

    bool MixerIsInternalTarget(int32_t type)
    {
        return type == kMixerEffectReceive || type == kMixerEffectDuckVolume;
    }

    // For a plug-in the answer comes from the flags of its registered definition, not from the
    // constant, so it depends on what is registered at the time of the call. A plug-in that cannot
    // be found counts as no target.
    bool MixerIsSideChainTarget(const AudioMixerConstant& constant, const EffectConstant& effect)
    {
        if (MixerIsInternalTarget(effect.type))
            return true;
        if (effect.type < kMixerEffectFirstPlugin)
            return false;
        const AudioEffectHandle* definition = FindPluginEffectDefinition(constant, effect.type);
        return definition != nullptr && (definition->GetDefinition().flags & kAudioEffectIsSideChainTarget) != 0;
    }

    // Every name of a packed buffer must end inside it.
    bool MixerNamesEndInside(const char* buffer, uint32_t size, uint32_t count)
    {
        // For the 13 bytes of "Master" and "Music" with their zeros, the position moves from 0 to
        // 7 to 13. A count of 2 passes; a count of 3 fails, since 13 is no longer inside the
        // buffer. A count of 0 passes even without a buffer.
        uint32_t at = 0;
        for (uint32_t k = 0; k < count; ++k)
        {
            const void* end = buffer != nullptr && at < size ? std::memchr(buffer + at, 0, size - at) : nullptr;
            if (end == nullptr)
                return false;
            at = uint32_t(static_cast<const char*>(end) - buffer) + 1;
        }
        return true;
    }

    // Plug-in types are the first plug-in type plus a position in the name buffer, so the highest
    // type used tells how many names must be there. If the highest is the first type plus 2, three
    // names are needed, even when the positions below it are unused.
    uint32_t MixerPluginNameCount(const AudioMixerConstant& c)
    {
        uint32_t count = 0;
        for (uint32_t i = 0; i < c.effectCount; ++i)
        {
            if (c.effects[i].type >= kMixerEffectFirstPlugin)
                count = std::max(count, uint32_t(c.effects[i].type - kMixerEffectFirstPlugin) + 1);
        }
        return count;
    }

    // Returns an exact 0 at -80 decibels and below, where the plain conversion would leave 0.0001.
    // MixerShouldBypass compares the wet level with exactly 0, so without this cut a silenced unit
    // would go on processing.
    float MixerGainOf(float decibels)
    {
        return decibels <= -80.0f ? 0.0f : DecibelsToGain(decibels);
    }

    // A unit is bypassed at wet level 0 when it is built-in, a plug-in or a Send, and
    // otherwise when it is built-in or a plug-in on a group or effect set to bypass.
    bool MixerShouldBypass(const AudioMixerConstant& c, const EffectConstant& effect, float wet)
    {
        const bool builtInOrPlugin = effect.type >= 0;
        if (wet == 0.0f)
            return builtInOrPlugin || effect.type == kMixerEffectSend;
        return builtInOrPlugin && (c.groups[effect.groupConstantIndex].bypassEffects != 0 || effect.bypass != 0);
    }

    void MixerApplyBypass(const AudioMixerConstant& c, const EffectConstant& effect, FMOD::DSP* dsp, float wet)
    {
        const bool bypass = MixerShouldBypass(c, effect, wet);
        bool current = false;
        // The current setting is read first so that FMOD is only called for a real change; if the
        // read fails, the bypass is left as it is.
        if (QUARN_MIXER_CALL(dsp->getBypass(&current)) && current != bypass)
            QUARN_MIXER_CALL(dsp->setBypass(bypass));
    }

    // Steps 2 to 7 of an evaluation: current values, overrides, changed flags, then
    // only what changed reaches the groups and units.
    void MixerEvaluate(const AudioMixerConstant& c, AudioMixerRuntimeState& state)
    {
        const float t = state.transitionProgress;
        const uint64_t count = state.parameterCount;
        if (state.blend != 0)
        {
            // A blend uses the linear curve for its parameters. Its targets were mixed once by
            // TransitionToMixerSnapshotBlend, so no snapshot is read here.
            for (uint64_t i = 0; i < count; ++i)
                state.currentValues[i] = EvaluateMixerTransition(0, state.transitionStartValues[i], state.blendTargetValues[i], t);
        }
        else
        {
            // The snapshot's own curve is applied to all its values first; the loop after it then
            // recomputes the parameters that have a curve of their own. The order matters, because
            // the general pass would otherwise overwrite these exceptions.
            const SnapshotConstant& snapshot = c.snapshots[uint32_t(state.currentSnapshot)];
            for (uint64_t i = 0; i < count; ++i)
                state.currentValues[i] = EvaluateMixerTransition(snapshot.transitionType, state.transitionStartValues[i], snapshot.values[i], t);
            for (uint32_t k = 0; k < snapshot.transitionCount; ++k)
            {
                const uint32_t i = snapshot.transitionIndices[k];
                state.currentValues[i] = EvaluateMixerTransition(int32_t(snapshot.transitionTypes[k]), state.transitionStartValues[i], snapshot.values[i], t);
            }
        }
        for (uint32_t k = 0; k < c.exposedParameterCount; ++k)
        {
            const float value = state.exposedOverrides[k];
            // The bound is the lowest finite float, so minus infinity, the mark for no override,
            // fails the test, and so does NaN. An override replaces the value after the transition
            // was evaluated and therefore takes effect at once, without fading.
            if (value >= -3.4028235e38f)
                state.currentValues[c.exposedParameterIndices[k]] = value;
        }
        for (uint64_t i = 0; i < count; ++i)
        {
            // The comparison is exact, so even the smallest step of a transition is passed on.
            // After creation the last applied values are minus infinity, which flags each finite
            // value and makes the first evaluation set up the whole network. A NaN is flagged on
            // every evaluation.
            const float v = state.currentValues[i];
            state.changedFlags[i] = std::isnan(v) || v != state.lastAppliedValues[i];
        }
        for (uint32_t g = 0; g < c.groupCount; ++g)
        {
            const GroupConstant& group = c.groups[g];
            FMOD::ChannelGroup* channelGroup = state.channelGroups[g];
            if (state.changedFlags[group.volumeIndex])
            {
                const float gain = MixerGainOf(state.currentValues[group.volumeIndex]);
                // Each group has two possible places for its volume: the fader unit at its end, or
                // an embedded fader among its effects. Creation leaves the gain flag on just one
                // of the two records, so the volume is applied once. The target is stored
                // atomically because it is shared through a record that the fader unit was given.
                MixerFaderMeterState* records[2] = {&state.groupFaders[g], &state.effectFaders[g]};
                for (MixerFaderMeterState* record : records)
                {
                    if ((record->flags & MixerFaderMeterState::kApplyGain) == 0)
                        continue;
                    std::atomic_ref<float>(record->targetGain).store(gain, std::memory_order_relaxed);
                    if (channelGroup != nullptr)
                        QUARN_MIXER_CALL(channelGroup->setAudibilityFactor(gain));
                }
            }
            if (state.changedFlags[group.pitchIndex] && channelGroup != nullptr)
                channelGroup->setPitch(state.currentValues[group.pitchIndex]);
        }
        for (uint32_t e = 0; e < c.effectCount; ++e)
        {
            const EffectConstant& effect = c.effects[e];
            MixerEffectRuntime& runtime = state.effects[e];
            if (runtime.dsp == nullptr)
                continue;
            if (effect.wetMixLevelIndex != kMixerNoIndex && state.changedFlags[effect.wetMixLevelIndex])
            {
                // The wet level is converted from decibels to a gain before it is stored, so
                // wetLevel holds 0 for silence and 1 for a full effect. The store is atomic
                // because Send, Receive and Duck Volume units were given this record as their
                // effect data.
                const float wet = MixerGainOf(state.currentValues[effect.wetMixLevelIndex]);
                std::atomic_ref<float>(runtime.wetLevel).store(wet, std::memory_order_relaxed);
                if (runtime.wetConnection != nullptr)
                    runtime.wetConnection->setMix(wet);
                // With a wet value of about -6.02 decibels, wet is 0.5 and the dry path gets the
                // other 0.5 before scaling. Units without a dry connection, such as a Send, skip
                // this.
                if (runtime.dryConnection != nullptr)
                {
                    // The dry path takes what the unit does not, scaled after a previous
                    // effect with a dry path of its own by the decibel conversion of that
                    // effect's stored wet level.
                    float g = 1.0f;
                    if (effect.prevEffectIndex != kMixerNoIndex && state.effects[effect.prevEffectIndex].dryConnection != nullptr)
                        g = MixerGainOf(state.effects[effect.prevEffectIndex].wetLevel);
                    runtime.dryConnection->setMix((1.0f - wet) * g);
                }
                MixerApplyBypass(c, effect, runtime.dsp, wet);
            }
            // The position k in the effect's index list is also the parameter number in the unit,
            // so the order of that list must match the unit's own parameters.
            for (uint32_t k = 0; k < effect.parameterIndexCount; ++k)
            {
                const uint32_t p = effect.parameterIndices[k];
                if (!state.changedFlags[p])
                    continue;
                const FMOD_RESULT result = runtime.dsp->setParameter(int(k), state.currentValues[p]);
                // One result code is passed over without a log entry; other failures are logged,
                // and the remaining parameters are still sent.
                if (result != FMOD_OK && result != FMOD_RESULT(35))
                    QUARN_MIXER_CALL(result);
            }
        }
        // This comes last because the changed flags were computed against the old contents. From
        // here on, a parameter that keeps its value costs no FMOD call at the next update.
        for (uint64_t i = 0; i < count; ++i)
            state.lastAppliedValues[i] = state.currentValues[i];
    }

    // The pointers passed as effect data and side-chain buffer lead into arrays of the runtime
    // state. Those arrays must therefore stay in place for as long as the unit exists.
    FMOD::DSP* MixerCreateInternalUnit(MixerInternalEffect kind, FMOD::System* system, void* effectData, float* sideChainBuffer)
    {
        const AudioEffectHandle handle(MakeMixerEffectDefinition(kind));
        return AudioEffectHandle::CreateDSP(handle, system, effectData, sideChainBuffer, nullptr, nullptr);
    }
}

// Steps over zero-terminated names until it reaches the wanted one: in "Master" and "Music", index
// 1 starts at byte 7. The result points into the buffer and is not a copy. An index past the last
// name, a missing buffer or a name without its final zero gives null.
const char* GetMixerPackedName(const char* buffer, uint32_t size, uint32_t index)
{
    uint32_t at = 0;
    for (uint32_t k = 0; buffer != nullptr && at < size; ++k)
    {
        const void* end = std::memchr(buffer + at, 0, size - at);
        if (end == nullptr)
            return nullptr;
        if (k == index)
            return buffer + at;
        at = uint32_t(static_cast<const char*>(end) - buffer) + 1;
    }
    return nullptr;
}

// The type minus the first plug-in type is the position of the effect's name in the constant, and
// that name is the key for the registry. The first plug-in type itself takes name 0. Returns null
// for smaller types and for names that nothing has registered.
const AudioEffectHandle* FindPluginEffectDefinition(const AudioMixerConstant& constant, int32_t type)
{
    if (type < kMixerEffectFirstPlugin)
        return nullptr;
    const char* name = GetMixerPackedName(constant.pluginEffectNameBuffer.Get(), constant.pluginEffectNameBufferSize, uint32_t(type - kMixerEffectFirstPlugin));
    if (name == nullptr)
        return nullptr;
    // Definitions registered with the mixer first, then the native plug-ins' effects.
    if (const AudioEffectHandle* handle = FindAudioEffectDefinition(name))
        return handle;
    return FindAudioEffectDefinition(name, nullptr, 0);
}

// Other code walks two arrays with the count of only one of them, such as the groups and their
// GUIDs. Equal counts are what keeps those loops inside the second array. Snapshots that are not
// there yet are passed over, so this can also be asked of a partly filled constant.
bool HasEqualPairedCounts(const AudioMixerConstant& c)
{
    if (c.groupGUIDCount != c.groupCount || c.effectGUIDCount != c.effectCount || c.snapshotGUIDCount != c.snapshotCount ||
        c.exposedParameterIndexCount != c.exposedParameterCount)
        return false;
    for (uint32_t s = 0; c.snapshots.Get() != nullptr && s < c.snapshotCount; ++s)
    {
        if (c.snapshots[s].transitionIndexCount != c.snapshots[s].transitionCount)
            return false;
    }
    return true;
}

AudioMixerConstant* CreateAudioMixerConstant(RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(AudioMixerConstant), alignof(AudioMixerConstant));
    if (memory == nullptr)
        return nullptr;
    AudioMixerConstant* constant = new (memory) AudioMixerConstant;
    // After the zero fill the group count is 0, so IsValidAudioMixerConstant rejects the constant
    // until it has been filled in.
    std::memset(static_cast<void*>(constant), 0, sizeof(AudioMixerConstant));
    return constant;
}

namespace
{
    // The groups, stored in any order, form one tree under group 0: the parents of every
    // group lead to it without coming back to a group already passed. Each group's walk
    // stops at the first group known to lead there, so the whole check is linear.
    bool MixerGroupsFormATree(const AudioMixerConstant& c)
    {
        // Needs at least one group and parent indices already checked to be in range, because both
        // are used here as array positions without a test.
        std::vector<uint8_t> reaches(c.groupCount, 0);
        reaches[0] = 1;
        for (uint32_t g = 1; g < c.groupCount; ++g)
        {
            uint32_t steps = 0;
            for (uint32_t at = g; reaches[at] == 0; at = uint32_t(c.groups[at].parentConstantIndex))
            {
                // A walk longer than the number of groups must have passed some group twice. With
                // three groups where 1 and 2 name each other as parent, the walk from 1 never
                // meets a marked group and stops at its fourth step.
                if (++steps > c.groupCount)
                    return false;
            }
            for (uint32_t at = g; reaches[at] == 0; at = uint32_t(c.groups[at].parentConstantIndex))
                reaches[at] = 1;
        }
        return true;
    }
}

// Checks what creation and evaluation later use without testing: array presence, index ranges, the
// group tree and the packed names. The order matters, since counts and null arrays are settled
// before anything is read through them, and parent ranges before the tree is walked. The target of
// a Send is not covered here; creation tests it.
bool IsValidAudioMixerConstant(const AudioMixerConstant& c)
{
    if (!HasEqualPairedCounts(c))
        return false;
    if (c.groupCount == 0 || c.groups.IsNull() || c.groupGUIDCount != c.groupCount || (c.effectCount != 0 && c.effects.IsNull()) ||
        c.effectGUIDCount != c.effectCount || c.snapshotCount == 0 || c.snapshots.IsNull() || c.snapshotGUIDCount != c.snapshotCount ||
        c.exposedParameterIndexCount != c.exposedParameterCount)
        return false;
    if ((c.groupGUIDCount != 0 && c.groupGUIDs.IsNull()) || (c.effectGUIDCount != 0 && c.effectGUIDs.IsNull()) || c.snapshotGUIDs.IsNull() ||
        (c.exposedParameterCount != 0 && (c.exposedParameterNames.IsNull() || c.exposedParameterIndices.IsNull())))
        return false;
    // A parameter is a position in the value array of a snapshot. The state's arrays are sized
    // from snapshot 0, and transitions pair values by position, so each snapshot must have the
    // same number of values.
    const uint64_t parameters = c.snapshots[0].valueCount;
    for (uint32_t s = 0; s < c.snapshotCount; ++s)
    {
        const SnapshotConstant& snapshot = c.snapshots[s];
        if (snapshot.valueCount != parameters || (parameters != 0 && snapshot.values.IsNull()) ||
            (snapshot.transitionCount != 0 && (snapshot.transitionTypes.IsNull() || snapshot.transitionIndices.IsNull())))
            return false;
        for (uint32_t k = 0; k < snapshot.transitionCount; ++k)
        {
            if (snapshot.transitionIndices[k] >= parameters)
                return false;
        }
    }
    // Group 0 is the master: creation hangs the mixer from it, and upward walks end at its parent
    // index of -1.
    if (c.groups[0].parentConstantIndex != -1)
        return false;
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        const GroupConstant& group = c.groups[g];
        if (group.volumeIndex >= parameters || group.pitchIndex >= parameters)
            return false;
        if (g != 0 && (group.parentConstantIndex < 0 || uint32_t(group.parentConstantIndex) >= c.groupCount))
            return false;
    }
    if (!MixerGroupsFormATree(c))
        return false;
    uint32_t targets = 0;
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const EffectConstant& effect = c.effects[e];
        // Type 0 is refused here, so creation only meets negative types, FMOD's own unit types and
        // plug-in types.
        if (effect.type == 0 || effect.groupConstantIndex >= c.groupCount)
            return false;
        if ((effect.wetMixLevelIndex != kMixerNoIndex && effect.wetMixLevelIndex >= parameters) ||
            (effect.prevEffectIndex != kMixerNoIndex && effect.prevEffectIndex >= c.effectCount))
            return false;
        if (effect.parameterIndexCount != 0 && effect.parameterIndices.IsNull())
            return false;
        for (uint32_t k = 0; k < effect.parameterIndexCount; ++k)
        {
            if (effect.parameterIndices[k] >= parameters)
                return false;
        }
        if (MixerIsSideChainTarget(c, effect))
            ++targets;
    }
    // More buffers than targets are accepted; fewer are not.
    if (targets > c.numSideChainBuffers)
        return false;
    for (uint32_t k = 0; k < c.exposedParameterCount; ++k)
    {
        if (c.exposedParameterIndices[k] >= parameters)
            return false;
    }
    return MixerNamesEndInside(c.groupNameBuffer.Get(), c.groupNameBufferSize, c.groupCount) &&
        MixerNamesEndInside(c.snapshotNameBuffer.Get(), c.snapshotNameBufferSize, c.snapshotCount) &&
        MixerNamesEndInside(c.pluginEffectNameBuffer.Get(), c.pluginEffectNameBufferSize, MixerPluginNameCount(c));
}

// Returns null for a missing system, an invalid constant or failed memory for the state's main
// arrays. FMOD failures do not stop it: they are logged and leave a null group or unit in that
// slot, which is why later code tests the slots before use. The steps depend on each other, as
// groups must exist before units are added and units must be in place before they can be wired.
AudioMixerRuntimeState* CreateAudioMixerRuntime(const AudioMixerConstant& c, FMOD::System* system, RuntimeAllocator& allocator,
    int32_t startSnapshot, bool suspendEnabled)
{
    if (system == nullptr || !IsValidAudioMixerConstant(c))
        return nullptr;
    // 1.
    startSnapshot = std::clamp(startSnapshot, 0, int32_t(c.snapshotCount) - 1);
    // 2.
    AudioMixerRuntimeState* state = MixerAllocateZeroed<AudioMixerRuntimeState>(allocator, 1);
    if (state == nullptr)
        return nullptr;
    // The state keeps only the address of the constant, and the snapshot and exposed parameter
    // functions read counts through it.
    state->constant = &c;
    state->channelGroups = MixerAllocateZeroed<FMOD::ChannelGroup*>(allocator, c.groupCount);
    state->vuFaders = MixerAllocateZeroed<FMOD::DSP*>(allocator, c.groupCount);
    state->effectFaders = MixerAllocateZeroed<MixerFaderMeterState>(allocator, c.groupCount);
    state->groupFaders = MixerAllocateZeroed<MixerFaderMeterState>(allocator, c.groupCount);
    state->effects = MixerAllocateZeroed<MixerEffectRuntime>(allocator, c.effectCount);
    state->mutedFlags = MixerAllocateZeroed<uint8_t>(allocator, c.groupCount);
    state->parameterCount = c.snapshots[0].valueCount;
    const size_t parameters = size_t(state->parameterCount);
    state->transitionStartValues = MixerAllocateZeroed<float>(allocator, parameters);
    state->currentValues = MixerAllocateZeroed<float>(allocator, parameters);
    state->lastAppliedValues = MixerAllocateZeroed<float>(allocator, parameters);
    state->changedFlags = MixerAllocateZeroed<uint8_t>(allocator, parameters);
    state->blendTargetValues = MixerAllocateZeroed<float>(allocator, parameters);
    state->exposedOverrides = MixerAllocateZeroed<float>(allocator, c.exposedParameterCount);
    // A null array is only a failure where its count is above 0, since an empty request gives null
    // as well. The side-chain storage is not part of this test; without it the mixer still runs,
    // but its Sends are not created.
    const bool complete = state->channelGroups != nullptr && state->vuFaders != nullptr && state->effectFaders != nullptr &&
        state->groupFaders != nullptr && (c.effectCount == 0 || state->effects != nullptr) && state->mutedFlags != nullptr &&
        (parameters == 0 || (state->transitionStartValues != nullptr && state->currentValues != nullptr && state->lastAppliedValues != nullptr &&
                                state->changedFlags != nullptr && state->blendTargetValues != nullptr)) &&
        (c.exposedParameterCount == 0 || state->exposedOverrides != nullptr);
    if (!complete)
    {
        // The state was zeroed, so destruction meets null for whatever could not be allocated and
        // skips it.
        DestroyAudioMixerRuntime(state, c, system, allocator);
        return nullptr;
    }

    // 3.
    if (QUARN_MIXER_CALL(system->createChannelGroup("MuteGroup", &state->muteGroup)))
        QUARN_MIXER_CALL(state->muteGroup->setMute(true));
    // 4.
    int rate = 0, channels = 0;
    QUARN_MIXER_CALL(system->getSoftwareFormat(&rate, nullptr, &channels, nullptr, nullptr, nullptr));
    // The fallbacks keep the later sizes usable when FMOD reports nothing: the channel count goes
    // into the buffer size and the rate into the fader records.
    if (rate <= 0)
        rate = 48000;
    if (channels <= 0)
        channels = 8;
    unsigned int bufferLength = 0;
    QUARN_MIXER_CALL(system->getDSPBufferSize(&bufferLength, nullptr));
    // 5.
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        // Each group starts with its gain applied by the fader at its end; step 9 takes the flag
        // away where an embedded fader does that job. Only the master is set up for metering here,
        // so it keeps its fader unit in either case.
        MixerFaderMeterState& fader = state->groupFaders[g];
        if (g == 0)
        {
            InitMixerFaderMeterState(fader, uint32_t(rate));
            fader.flags |= MixerFaderMeterState::kMeter;
        }
        fader.flags |= MixerFaderMeterState::kApplyGain;
        const char* name = GetMixerPackedName(c.groupNameBuffer.Get(), c.groupNameBufferSize, g);
        QUARN_MIXER_CALL(system->createChannelGroup(name, &state->channelGroups[g]));
    }
    // 6.
    if (state->muteGroup != nullptr && state->channelGroups[0] != nullptr)
        QUARN_MIXER_CALL(state->muteGroup->addGroup(state->channelGroups[0]));
    for (uint32_t g = 1; g < c.groupCount; ++g)
    {
        // A parent may be stored after its child, so this cannot be joined with the loop that
        // creates the groups.
        FMOD::ChannelGroup* parent = state->channelGroups[c.groups[g].parentConstantIndex];
        if (parent != nullptr && state->channelGroups[g] != nullptr)
            QUARN_MIXER_CALL(parent->addGroup(state->channelGroups[g]));
    }
    // 7. One buffer for each effect that reads one, at most one per effect: the stored
    // count only bounds the targets from above (it may be larger), and buffers nothing
    // reads would be zeroed and kept for nothing.
    const size_t slice = size_t(channels) * size_t(bufferLength);
    size_t targets = 0;
    for (uint32_t e = 0; e < c.effectCount; ++e)
        targets += MixerIsSideChainTarget(c, c.effects[e]) ? 1 : 0;
    // With two targets, 8 channels and 1024 samples, a slice is 8192 floats and the storage 16384;
    // the second target's buffer starts at float 8192. The single block is owned by the state, and
    // the effects only point into it.
    state->sideChainStorage = MixerAllocateZeroed<float>(allocator, targets * slice);
    // 8.
    uint32_t nextBuffer = 0;
    // Buffers are handed out before any unit is made, because a Send may come earlier in the list
    // than the effect it feeds.
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        if (MixerIsSideChainTarget(c, c.effects[e]) && state->sideChainStorage != nullptr)
            state->effects[e].sideChainBuffer = state->sideChainStorage + size_t(nextBuffer++) * slice;
    }
    // 9.
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const EffectConstant& effect = c.effects[e];
        MixerEffectRuntime& runtime = state->effects[e];
        FMOD::ChannelGroup* group = state->channelGroups[effect.groupConstantIndex];
        runtime.dsp = nullptr;
        int32_t kitType = 1;
        // Stays true unless a unit was deliberately not created, as for a Send without a usable
        // target or a plug-in without a definition. It keeps the general failure message below
        // away from those cases.
        bool attempted = true;
        bool internal = true;
        switch (effect.type)
        {
            case kMixerEffectSend:
            {
                const uint32_t target = effect.sendTargetEffectIndex;
                // A Send has nowhere to write unless its target has a side-chain buffer, so it is
                // left out without a message. Its slot stays null and later loops pass over it.
                if (target >= c.effectCount || state->effects[target].sideChainBuffer == nullptr)
                {
                    attempted = false;
                    break;
                }
                // The Send shares the target's buffer: it has none of its own, and both units work
                // on the same memory.
                runtime.sideChainBuffer = state->effects[target].sideChainBuffer;
                runtime.dsp = MixerCreateInternalUnit(MixerInternalEffect::kSend, system, &runtime, runtime.sideChainBuffer);
                break;
            }
            case kMixerEffectReceive:
                runtime.dsp = MixerCreateInternalUnit(MixerInternalEffect::kReceive, system, &runtime, runtime.sideChainBuffer);
                break;
            case kMixerEffectDuckVolume:
                runtime.dsp = MixerCreateInternalUnit(MixerInternalEffect::kDuckVolume, system, &runtime, runtime.sideChainBuffer);
                break;
            case kMixerEffectEmbeddedFader:
            {
                // An embedded fader moves the group's volume from the end of the chain to this
                // place among the effects. The flag is set on one record and cleared on the other
                // in the same step, or the gain would be applied twice, turning 0.5 into 0.25. The
                // unit is given the fader record of its group, not the effect's runtime record.
                MixerFaderMeterState& fader = state->effectFaders[effect.groupConstantIndex];
                InitMixerFaderMeterState(fader, uint32_t(rate));
                fader.flags |= MixerFaderMeterState::kApplyGain;
                state->groupFaders[effect.groupConstantIndex].flags &= ~int32_t(MixerFaderMeterState::kApplyGain);
                runtime.dsp = MixerCreateInternalUnit(MixerInternalEffect::kEmbeddedFader, system, &fader, nullptr);
                break;
            }
            default:
                internal = false;
                break;
        }
        if (internal)
        {
            if (runtime.dsp != nullptr)
            {
                // Mixer-internal units stay bypassed while the network is still being put
                // together; step 13 switches them on.
                QUARN_MIXER_CALL(runtime.dsp->setBypass(true));
                if (group != nullptr)
                    QUARN_MIXER_CALL(group->addDSP(runtime.dsp, nullptr));
            }
        }
        else if (effect.type < kMixerEffectFirstPlugin)
        {
            // A negative type that the switch does not handle is created as type 1; positive ones
            // are passed to FMOD as they are.
            kitType = effect.type < 0 ? 1 : effect.type;
            if (QUARN_MIXER_CALL(system->createDSPByType(FMOD_DSP_TYPE(kitType), &runtime.dsp)) && group != nullptr)
                QUARN_MIXER_CALL(group->addDSP(runtime.dsp, nullptr));
            else if (runtime.dsp == nullptr)
                LogMessage("Could not initialise internal audio effect", 0, "", 0, kMixerLogError);
        }
        else
        {
            kitType = 0;
            const AudioEffectHandle* definition = FindPluginEffectDefinition(c, effect.type);
            if (definition == nullptr)
            {
                attempted = false;
                const char* name = GetMixerPackedName(c.pluginEffectNameBuffer.Get(), c.pluginEffectNameBufferSize, uint32_t(effect.type - kMixerEffectFirstPlugin));
                LogMessage(FormatString("Audio effect %s could not be found. Check that the project contains the correct native audio plugin libraries "
                                        "and that the importer settings are set up correctly.", name).c_str(), 0, "", 0, kMixerLogError);
            }
            else
            {
                runtime.dsp = AudioEffectHandle::CreateDSP(*definition, system, nullptr, runtime.sideChainBuffer, nullptr, nullptr);
                if (runtime.dsp == nullptr)
                    LogMessage(FormatString("Audio effect %s could not be found. Check that the project contains the correct native audio plugin "
                                            "libraries and that the importer settings are set up correctly.", definition->GetDefinition().name).c_str(),
                        0, "", 0, kMixerLogError);
                else if (group != nullptr)
                    QUARN_MIXER_CALL(group->addDSP(runtime.dsp, nullptr));
            }
        }
        if (attempted && runtime.dsp == nullptr)
            LogMessage(FormatString("AudioMixer: Instantiation of DSP effect of type %d failed. The target platform does not seem to support it.\n", kitType).c_str(),
                0, "", 0, kMixerLogError);
    }
    // 10.
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        MixerFaderMeterState& fader = state->groupFaders[g];
        // A group whose gain moved to an embedded fader needs no unit here, unless it is the
        // master, which still meters. The groups' effects are already in their chains at this
        // point, so the order of steps 9 and 10 decides where the fader sits.
        if ((fader.flags & (MixerFaderMeterState::kApplyGain | MixerFaderMeterState::kMeter)) == 0)
            continue;
        state->vuFaders[g] = MixerCreateInternalUnit(MixerInternalEffect::kVUFader, system, &fader, nullptr);
        if (state->vuFaders[g] == nullptr)
            continue;
        QUARN_MIXER_CALL(state->vuFaders[g]->setBypass(true));
        if (state->channelGroups[g] != nullptr)
            QUARN_MIXER_CALL(state->channelGroups[g]->addDSP(state->vuFaders[g], nullptr));
    }
    // 11.
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const EffectConstant& effect = c.effects[e];
        MixerEffectRuntime& runtime = state->effects[e];
        runtime.wetConnection = nullptr;
        runtime.dryConnection = nullptr;
        // A unit starts at full wet level, the level it keeps if it has no wet parameter. A
        // missing unit gets 0.
        runtime.wetLevel = runtime.dsp != nullptr ? 1.0f : 0.0f;
        // The internal send and receive kinds get no dry path beside them; for those, only the wet
        // level in the runtime record is kept up to date.
        if (runtime.dsp == nullptr || effect.type == kMixerEffectSend || MixerIsInternalTarget(effect.type) || effect.wetMixLevelIndex == kMixerNoIndex)
            continue;
        // The existing link from the unit to its output carries the wet signal. A second link from
        // the unit's input straight to that output carries the dry one, so the two mix at the
        // output. This needs the unit's final neighbours, hence after both steps that add units.
        // If a neighbour is missing, there is no dry connection and evaluation skips it.
        FMOD::DSP* input = nullptr;
        FMOD::DSP* output = nullptr;
        if (QUARN_MIXER_CALL(runtime.dsp->getInput(0, &input, nullptr)) &&
            QUARN_MIXER_CALL(runtime.dsp->getOutput(0, &output, &runtime.wetConnection)) && input != nullptr && output != nullptr)
            QUARN_MIXER_CALL(output->addInput(input, &runtime.dryConnection));
    }
    // 12.
    const float negativeInfinity = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < parameters; ++i)
    {
        // No finite value equals minus infinity, so the first evaluation treats the parameters as
        // changed and sends them out.
        state->lastAppliedValues[i] = negativeInfinity;
        state->transitionStartValues[i] = c.snapshots[0].values[i];
    }
    for (uint32_t k = 0; k < c.exposedParameterCount; ++k)
        state->exposedOverrides[k] = negativeInfinity;
    // With progress at 1 each known curve yields its end value, so the first evaluation lands on
    // the start snapshot directly, although the start values come from snapshot 0.
    state->transitionProgress = 1.0f;
    state->transitionDuration = 0.0f;
    state->blend = 0;
    state->currentSnapshot = startSnapshot;
    // 13.
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        // Bypass is lifted before the first update, because that update sets it again for units
        // whose wet parameter says so. The other way round, this loop would undo its decision.
        if (state->effects[e].dsp != nullptr)
            QUARN_MIXER_CALL(state->effects[e].dsp->setBypass(false));
    }
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        if (state->vuFaders[g] != nullptr)
            QUARN_MIXER_CALL(state->vuFaders[g]->setBypass(false));
    }
    // 14.
    if (suspendEnabled)
        state->groupFaders[0].flags |= MixerFaderMeterState::kWatchSuspension;
    // 15.
    UpdateAudioMixerRuntime(c, state, system, 0.0f, 10000.0f);
    return state;
}

// Creation places the master under the mute group, so the mixer stays silent until this call moves
// it under a parent that can be heard. A null argument or a missing master group leaves it where
// it is.
void AttachAudioMixerRuntime(AudioMixerRuntimeState* state, FMOD::ChannelGroup* parent)
{
    if (state == nullptr || parent == nullptr || state->channelGroups[0] == nullptr)
        return;
    QUARN_MIXER_CALL(parent->addGroup(state->channelGroups[0]));
}

// Must be given the constant the state was created from, because the array lengths come from
// there; the constant itself is not freed. It also accepts a half-built state, as each array and
// each slot is tested first.
void DestroyAudioMixerRuntime(AudioMixerRuntimeState* state, const AudioMixerConstant& c, FMOD::System* system, RuntimeAllocator& allocator)
{
    if (state == nullptr)
        return;
    if (state->effects != nullptr)
    {
        for (uint32_t e = 0; e < c.effectCount; ++e)
        {
            if (state->effects[e].dsp != nullptr)
                QUARN_MIXER_CALL(state->effects[e].dsp->release());
        }
    }
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        if (state->vuFaders != nullptr && state->vuFaders[g] != nullptr)
            QUARN_MIXER_CALL(state->vuFaders[g]->release());
        if (state->channelGroups != nullptr && state->channelGroups[g] != nullptr)
            QUARN_MIXER_CALL(state->channelGroups[g]->release());
    }
    if (state->muteGroup != nullptr)
        QUARN_MIXER_CALL(state->muteGroup->release());
    // FMOD gets one update after the releases and before any memory is freed. Units were given
    // pointers to fader records, effect records and side-chain buffers, so the arrays may only go
    // once the units are gone.
    if (system != nullptr)
        QUARN_MIXER_CALL(system->update());
    // The effects' side-chain buffers are slices of sideChainStorage and must not be freed one by
    // one.
    void* arrays[] = {state->mutedFlags, state->effectFaders, state->groupFaders, state->channelGroups, state->vuFaders, state->effects,
        state->transitionStartValues, state->currentValues, state->lastAppliedValues, state->changedFlags, state->blendTargetValues,
        state->exposedOverrides, state->sideChainStorage};
    for (void* array : arrays)
        CallOptionalAllocatorFree(array, allocator);
    allocator.Deallocate(state);
}

void DestroyAudioMixerConstant(AudioMixerConstant* c, RuntimeAllocator& allocator)
{
    if (c == nullptr)
        return;
    ReleaseAudioMixerConstantArrays(*c, allocator);
    allocator.Deallocate(c);
}

// Frees the arrays but not the constant itself, which stays with the caller. Arrays held inside
// effects and snapshots go before the array that holds them, since they can only be reached
// through it.
void ReleaseAudioMixerConstantArrays(AudioMixerConstant& constant, RuntimeAllocator& allocator)
{
    AudioMixerConstant* c = &constant;
    CallOptionalAllocatorFree(c->groups.Get(), allocator);
    for (uint32_t e = 0; c->effects.Get() != nullptr && e < c->effectCount; ++e)
        CallOptionalAllocatorFree(c->effects[e].parameterIndices.Get(), allocator);
    CallOptionalAllocatorFree(c->effects.Get(), allocator);
    CallOptionalAllocatorFree(c->effectGUIDs.Get(), allocator);
    CallOptionalAllocatorFree(c->groupGUIDs.Get(), allocator);
    for (uint32_t s = 0; c->snapshots.Get() != nullptr && s < c->snapshotCount; ++s)
    {
        CallOptionalAllocatorFree(c->snapshots[s].values.Get(), allocator);
        CallOptionalAllocatorFree(c->snapshots[s].transitionTypes.Get(), allocator);
        CallOptionalAllocatorFree(c->snapshots[s].transitionIndices.Get(), allocator);
    }
    CallOptionalAllocatorFree(c->snapshots.Get(), allocator);
    CallOptionalAllocatorFree(c->groupNameBuffer.Get(), allocator);
    CallOptionalAllocatorFree(c->pluginEffectNameBuffer.Get(), allocator);
    CallOptionalAllocatorFree(c->exposedParameterNames.Get(), allocator);
    CallOptionalAllocatorFree(c->exposedParameterIndices.Get(), allocator);
    CallOptionalAllocatorFree(c->snapshotNameBuffer.Get(), allocator);
    CallOptionalAllocatorFree(c->snapshotGUIDs.Get(), allocator);
    // Clears the stale pointers and counts, so the loops above do not run if this is called again.
    std::memset(static_cast<void*>(c), 0, sizeof(*c));
}

// Computes a value between start and end at progress t. From -80 to 0 at t = 0.25, kind 0 gives
// -60, kind 1 gives -67.5, kind 2 gives -75, kind 3 gives -40, kind 4 is already at 0 and kind 5
// still at -80. Volumes are thus interpolated in decibels, not in gain.
float EvaluateMixerTransition(int32_t kind, float start, float end, float t)
{
    // Besides saving work, this keeps two equal infinities from being subtracted, which would give
    // NaN. It also comes before the kind is looked at, so an unknown kind returns 0 only when the
    // ends differ.
    if (start == end)
        return end;
    switch (kind)
    {
        case 0:
            return start + (end - start) * t;
        case 1:
        {
            const float x = std::clamp(t, 0.0f, 1.0f);
            return start + (3.0f * x * x - 2.0f * x * x * x) * (end - start);
        }
        case 2:
            return start + (end - start) * t * t;
        case 3:
            return start + (end - start) * std::sqrt(t);
        case 4:
            // Switches to the end value as soon as the transition has moved at all, whereas the
            // next kind holds the start value until it is complete.
            return t > 1e-9f ? end : start;
        case 5:
            return t >= 1.0f ? end : start;
        default:
            return 0.0f;
    }
}

// Advances and applies the mixer by one step, then decides about suspension. The suspension test
// comes second, so parameters are evaluated even while the master is suspended and are current
// when it wakes.
void UpdateAudioMixerRuntime(const AudioMixerConstant& c, AudioMixerRuntimeState* state, FMOD::System* system, float deltaTime, float suspendThreshold)
{
    (void)system;
    if (state == nullptr)
        return;
    // A duration of 0 or less completes the transition at once and avoids the division. With a
    // duration of 2 and steps of 0.5, each call adds 0.25 and the fourth one reaches 1, where
    // progress is held.
    state->transitionProgress = state->transitionDuration <= 0.0f ? 1.0f : std::min(1.0f, state->transitionProgress + deltaTime / state->transitionDuration);
    MixerEvaluate(c, *state);

    FMOD::ChannelGroup* master = state->channelGroups[0];
    if (master == nullptr)
        return;
    MixerFaderMeterState& fader = state->groupFaders[0];
    if (!IsAnyChannelPlayingInGroup(master))
    {
        // Silence alone is not enough: the mixer must be watched, its level must be below the
        // threshold and the countdown must have run out, which leaves time for effect tails. After
        // suspension the countdown is -1, so this does not fire again on each update.
        if ((fader.flags & MixerFaderMeterState::kWatchSuspension) != 0 &&
            std::atomic_ref<float>(fader.suspensionLevel).load(std::memory_order_relaxed) < suspendThreshold &&
            std::atomic_ref<int32_t>(fader.suspensionCountdown).load(std::memory_order_relaxed) == 0)
            SetAudioMixerRuntimeSuspended(state, true);
    }
    else
        SetAudioMixerRuntimeSuspended(state, false);
}

// Looks at the group's own channels first, then into its subgroups, and stops at the first playing
// channel. A channel or group that FMOD cannot return counts as not playing.
bool IsAnyChannelPlayingInGroup(FMOD::ChannelGroup* group)
{
    if (group == nullptr)
        return false;
    int channels = 0;
    group->getNumChannels(&channels);
    for (int i = 0; i < channels; ++i)
    {
        FMOD::Channel* channel = nullptr;
        bool playing = false;
        if (group->getChannel(i, &channel) == FMOD_OK && channel != nullptr && channel->isPlaying(&playing) == FMOD_OK && playing)
            return true;
    }
    int groups = 0;
    group->getNumGroups(&groups);
    for (int i = 0; i < groups; ++i)
    {
        FMOD::ChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) == FMOD_OK && IsAnyChannelPlayingInGroup(child))
            return true;
    }
    return false;
}

// Works on the head unit of the master group, so one switch covers everything that feeds into it.
// Waking is called on each update while a channel plays, which is what keeps the countdown from
// running out.
void SetAudioMixerRuntimeSuspended(AudioMixerRuntimeState* state, bool suspend)
{
    if (state == nullptr || state->channelGroups[0] == nullptr)
        return;
    FMOD::DSP* head = nullptr;
    if (!QUARN_MIXER_CALL(state->channelGroups[0]->getDSPHead(&head)) || head == nullptr)
        return;
    MixerFaderMeterState& fader = state->groupFaders[0];
    if (suspend)
    {
        std::atomic_ref<int32_t>(fader.suspensionCountdown).store(-1, std::memory_order_relaxed);
        QUARN_MIXER_CALL(head->setActive(false));
        return;
    }
    // The countdown restarts at the output rate, but only when the head was already active. On the
    // call that wakes a suspended mixer it stays at -1; the next update with a playing channel
    // finds the head active and sets it.
    bool active = false;
    if (QUARN_MIXER_CALL(head->getActive(&active)) && active)
    {
        FMOD::System* system = nullptr;
        int rate = 0;
        if (QUARN_MIXER_CALL(head->getSystemObject(&system)) && system != nullptr)
            QUARN_MIXER_CALL(system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
        std::atomic_ref<int32_t>(fader.suspensionCountdown).store(rate, std::memory_order_relaxed);
    }
    QUARN_MIXER_CALL(head->setActive(true));
}

bool IsAudioMixerRuntimeSuspended(AudioMixerRuntimeState* state)
{
    if (state == nullptr || state->channelGroups[0] == nullptr)
        return false;
    FMOD::DSP* head = nullptr;
    if (state->channelGroups[0]->getDSPHead(&head) != FMOD_OK || head == nullptr)
        return false;
    bool active = false;
    // A head whose activity cannot be read counts as suspended, while a mixer without a head
    // counts as not suspended.
    if (head->getActive(&active) != FMOD_OK)
        return true;
    return !active;
}

// Starts a transition to one snapshot; an index outside the constant is ignored. Asking again for
// the snapshot already being approached does not restart it, so repeated calls cannot hold it
// back.
void TransitionToMixerSnapshot(AudioMixerRuntimeState* state, int32_t snapshotIndex, float duration)
{
    if (state == nullptr || snapshotIndex < 0 || uint32_t(snapshotIndex) >= state->constant->snapshotCount)
        return;
    if (snapshotIndex != state->currentSnapshot || state->blend != 0)
    {
        // Starting from the current values, not from the old snapshot, lets a transition be
        // interrupted halfway without a jump. These values include exposed overrides.
        std::memcpy(state->transitionStartValues, state->currentValues, size_t(state->parameterCount) * sizeof(float));
        state->currentSnapshot = snapshotIndex;
        state->transitionProgress = 0.0f;
        state->blend = 0;
    }
    // Set even when the target stays the same, which changes the speed of the rest: at progress
    // 0.5, a new duration of 4 needs another 2 to finish.
    state->transitionDuration = duration;
}

// Mixes several snapshots into one target and moves towards it. The current snapshot index is left
// alone; the blend flag tells evaluation to use the mixed target, and it lets a later transition
// to that same snapshot start afresh.
void TransitionToMixerSnapshotBlend(const AudioMixerConstant& c, AudioMixerRuntimeState* state, const int32_t* snapshotIndices, const float* weights,
    int32_t count, float duration)
{
    if (state == nullptr || count < 0 || (count > 0 && (snapshotIndices == nullptr || weights == nullptr)))
        return;
    // The whole list is checked before the state is touched, so one bad index leaves the running
    // transition as it was.
    for (int32_t k = 0; k < count; ++k)
    {
        if (snapshotIndices[k] < 0 || uint32_t(snapshotIndices[k]) >= c.snapshotCount)
            return;
    }
    const size_t parameters = size_t(state->parameterCount);
    std::fill(state->blendTargetValues, state->blendTargetValues + parameters, 0.0f);
    float sum = 0.0f;
    // Negative weights count as 0. If nothing positive remains, the mixing loop is skipped and the
    // targets stay at 0.
    for (int32_t k = 0; k < count; ++k)
        sum += std::max(weights[k], 0.0f);
    for (int32_t k = 0; k < count && sum > 0.0f; ++k)
    {
        // Weights need not add up to 1: weights 1 and 3 become shares of 0.25 and 0.75, so values
        // of -20 and 0 mix to -5.
        const float share = std::max(weights[k], 0.0f) / sum;
        const SnapshotConstant& snapshot = c.snapshots[uint32_t(snapshotIndices[k])];
        for (size_t i = 0; i < parameters; ++i)
            state->blendTargetValues[i] += snapshot.values[i] * share;
    }
    std::memcpy(state->transitionStartValues, state->currentValues, parameters * sizeof(float));
    state->transitionProgress = 0.0f;
    state->blend = 1;
    state->transitionDuration = duration;
}

// Only stores the override; the next update applies it. It stays in force across snapshot changes
// until it is cleared.
void SetExposedParameter(AudioMixerRuntimeState* state, int32_t index, float value)
{
    if (state != nullptr && index >= 0 && uint32_t(index) < state->constant->exposedParameterCount)
        state->exposedOverrides[index] = value;
}

// Minus infinity is the mark for no override, so the parameter follows the snapshots again from
// the next update.
void ClearExposedParameter(AudioMixerRuntimeState* state, int32_t index)
{
    SetExposedParameter(state, index, -std::numeric_limits<float>::infinity());
}

// An override is returned as soon as it is set, even before an update has applied it. Without one,
// the result is the value from the last evaluation. A bad index gives 0, which can also be a real
// value.
float GetExposedParameter(AudioMixerRuntimeState* state, int32_t index)
{
    if (state == nullptr || index < 0 || uint32_t(index) >= state->constant->exposedParameterCount)
        return 0.0f;
    const float value = state->exposedOverrides[index];
    if (value >= -3.4028235e38f)
        return value;
    return state->currentValues[state->constant->exposedParameterIndices[index]];
}

void ClearExposedParameters(const AudioMixerConstant& c, AudioMixerRuntimeState* state)
{
    if (state != nullptr)
        std::fill(state->exposedOverrides, state->exposedOverrides + c.exposedParameterCount, -std::numeric_limits<float>::infinity());
}

// Copies the raw overrides, including the minus infinity of parameters without one. Handing the
// same array to SetExposedParameters therefore restores which parameters were overridden as well
// as their values.
bool GetExposedParameters(const AudioMixerConstant& c, AudioMixerRuntimeState* state, float* out, uint32_t count)
{
    if (state == nullptr || count != c.exposedParameterCount || (count != 0 && out == nullptr))
        return false;
    std::copy(state->exposedOverrides, state->exposedOverrides + count, out);
    return true;
}

bool SetExposedParameters(const AudioMixerConstant& c, const float* in, uint32_t count, AudioMixerRuntimeState* state)
{
    // The count must match exactly, as values are assigned by position; a partial array is refused
    // and changes nothing.
    if (state == nullptr || count != c.exposedParameterCount || (count != 0 && in == nullptr))
        return false;
    std::copy(in, in + count, state->exposedOverrides);
    return true;
}

float GetMixerParameterValue(AudioMixerRuntimeState* state, int32_t index)
{
    if (state == nullptr || index < 0 || uint64_t(index) >= state->parameterCount)
        return 0.0f;
    return state->currentValues[index];
}

// Evaluation only revisits a unit's bypass when its wet level changes. After a change to a bypass
// setting of a group or effect in the constant, this call brings the units in line, using the wet
// levels already stored.
void UpdateMixerEffectBypass(const AudioMixerConstant& c, AudioMixerRuntimeState* state)
{
    if (state == nullptr)
        return;
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        if (state->effects[e].dsp != nullptr)
            MixerApplyBypass(c, c.effects[e], state->effects[e].dsp, state->effects[e].wetLevel);
    }
}

// Marks one group only; its child groups keep their own flags. GetMixerGroupChannelGroup reads the
// flag when it is next asked, and nothing is moved between channel groups here.
void SetMixerGroupMuted(const AudioMixerConstant& c, AudioMixerRuntimeState* state, int32_t group, bool muted)
{
    if (state == nullptr || group < 0 || uint32_t(group) >= c.groupCount)
        return;
    state->mutedFlags[group] = muted ? 1 : 0;
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const EffectConstant& effect = c.effects[e];
        // Internal kinds with a negative type, such as the Send, are left out; FMOD's own units
        // and plug-in effects of this group are told.
        if (effect.groupConstantIndex == uint32_t(group) && effect.type >= 0)
            SetAudioEffectMuted(state->effects[e].dsp, muted);
    }
}
