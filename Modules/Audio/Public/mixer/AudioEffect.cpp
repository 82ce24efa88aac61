/*
 * Turns effect definitions into kit units and runs their callbacks from the kit's create, read and
 * release steps. CreateDSP builds one record per unit, holding the callback state, a copy of the
 * definition and a tag, and gives it to the kit as user data; handles for native plug-ins take a
 * separate path. The read step stamps the clocks on that state, then runs the process callback on
 * the mixer thread. GetAudioEffectState gets from a unit back to its state through the same user
 * data. A list of registered handles and the master step that advances the shared clock stand
 * beside this.
 */
#include "Modules/Audio/Public/mixer/AudioEffect.h"

#include "Modules/Audio/Public/NativeAudioEffectHost.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    AudioDSPClock s_AudioDSPClock = {0, 0, 0, 0};
    std::vector<const AudioEffectHandle*> s_AudioEffectDefinitions;

    // The record behind every engine effect unit: the unit state its callbacks see
    // and a tag telling it apart from other user data.
    struct AudioEffectUnit
    {
        static constexpr uint32_t kTag = 0x41455546u;
        uint32_t tag;
        AudioEffectState state;
        AudioEffectDefinition definition;  // a copy: a definition may go before its units
        FMOD::System* system;
    };

    AudioEffectUnit* AudioEffectUnitOf(FMOD_DSP_STATE* state)
    {
        return static_cast<AudioEffectUnit*>(state->plugindata);
    }

    // Moves the record from the unit's user data to plugindata, where the read and release steps
    // look for it. If no user data is found plugindata stays null, which both steps take as
    // nothing to do.
    FMOD_RESULT AudioEffectUnitCreate(FMOD_DSP_STATE* state)
    {
        void* userData = nullptr;
        reinterpret_cast<FMOD::DSP*>(state->instance)->getUserData(&userData);
        state->plugindata = userData;
        return FMOD_OK;
    }

    // The kit's read step of an engine effect unit. A side-chain target's buffer
    // collects what senders add during a block; it is cleared first when blocks went
    // by unseen (senders kept adding into it), and after the target has read it.
    FMOD_RESULT AudioEffectUnitRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels)
    {
        AudioEffectUnit* unit = AudioEffectUnitOf(state);
        if (unit == nullptr)
            return FMOD_OK;
        AudioEffectState& s = unit->state;
        unsigned int hi = 0, lo = 0;
        unit->system->getDSPClock(&hi, &lo);
        // The kit gives the clock as two 32-bit halves: hi 1 and lo 512 make 4294967808.
        s.currentDSPClock = (uint64_t(hi) << 32) | lo;
        const size_t floats = size_t(length) * size_t(std::max(inChannels, outChannels));
        const bool target = (__atomic_load_n(&s.flags, __ATOMIC_RELAXED) & kAudioEffectStateSideChainTarget) != 0 && s.sideChainBuffer != nullptr;
        // A block of 1024 frames at clock 2048 leaves 3072 as the expected next start. A run at
        // 3072 keeps what the senders added; a run at 4096 means a block was skipped, so the
        // buffer is cleared first.
        if (target && s.currentDSPClock != s.previousDSPClock)
            std::memset(s.sideChainBuffer, 0, floats * sizeof(float));
        // The callback's answer is passed to the kit as its result, so 0 becomes FMOD_OK; the
        // pass-through branch leaves it at 0.
        int32_t result = 0;
        if (s.definition->process != nullptr)
            result = s.definition->process(&s, in, out, length, inChannels, outChannels);
        else if (in != out)
            std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
        if (target)
            std::memset(s.sideChainBuffer, 0, floats * sizeof(float));
        s.previousDSPClock = s.currentDSPClock + length;
        return FMOD_RESULT(result);
    }

    // The effect's own release runs first because it still needs the state inside the record. Its
    // answer is not passed on, and plugindata is cleared last so that later steps find no record.
    FMOD_RESULT AudioEffectUnitRelease(FMOD_DSP_STATE* state)
    {
        AudioEffectUnit* unit = AudioEffectUnitOf(state);
        if (unit == nullptr)
            return FMOD_OK;
        if (unit->state.definition->release != nullptr)
            unit->state.definition->release(&unit->state);
        unit->tag = 0;
        FreeWithLabel(unit, kMemAudio);
        state->plugindata = nullptr;
        return FMOD_OK;
    }
}

AudioDSPClock& GetAudioDSPClock()
{
    return s_AudioDSPClock;
}

// Takes just the struct sizes and the name, enough for a lookup by name; flags, parameters and
// callbacks stay zero because units of such a handle are made from the description. native must
// not be null.
AudioEffectHandle::AudioEffectHandle(AudioEffectDescription* native) : m_Definition{}, m_Native(native)
{
    const NativeAudioEffectDefinition& definition = GetNativeAudioEffectDefinition(*native);
    m_Definition.structSize = definition.structSize;
    m_Definition.parameterStructSize = definition.parameterStructSize;
    std::memcpy(m_Definition.name, definition.name, sizeof(m_Definition.name));
}

// Builds the record first and the kit unit last, undoing the earlier steps when one fails. Once
// the unit exists it owns the record, and its release step frees it.
FMOD::DSP* AudioEffectHandle::CreateDSP(const AudioEffectHandle& handle, FMOD::System* system, void* effectData,
    float* sideChainBuffer, void* userData, void** spatializerData)
{
    if (handle.m_Native != nullptr)
        return CreateNativeAudioEffectDSP(*handle.m_Native, system, effectData, sideChainBuffer, userData, spatializerData);
    if (spatializerData != nullptr)
        *spatializerData = nullptr;
    if (system == nullptr)
        return nullptr;
    const AudioEffectDefinition& definition = handle.m_Definition;
    AudioEffectUnit* unit = static_cast<AudioEffectUnit*>(MallocWithLabel(sizeof(AudioEffectUnit), 16, kMemAudio, kMemoryOptionNullAllowed));
    if (unit == nullptr)
        return nullptr;
    std::memset(static_cast<void*>(unit), 0, sizeof(AudioEffectUnit));
    unit->tag = AudioEffectUnit::kTag;
    unit->system = system;
    AudioEffectState& s = unit->state;
    int rate = 0;
    system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    s.sampleRate = uint32_t(rate > 0 ? rate : 48000);
    unsigned int hi = 0, lo = 0;
    system->getDSPClock(&hi, &lo);
    s.currentDSPClock = (uint64_t(hi) << 32) | lo;
    // Equal clocks let a first block that starts right here keep what senders have already added.
    s.previousDSPClock = s.currentDSPClock;
    s.sideChainBuffer = sideChainBuffer;
    s.effectData = effectData;
    s.userData = userData;
    s.flags = (definition.flags & kAudioEffectIsSideChainTarget) != 0 ? uint32_t(kAudioEffectStateSideChainTarget) : 0u;
    // Must come before the create callback, which may read the definition through the state. The
    // state points at the copy in its own record, so the pointer lives as long as the unit.
    unit->definition = definition;
    s.definition = &unit->definition;
    if (definition.create != nullptr && definition.create(&s) != 0)
    {
        FreeWithLabel(unit, kMemAudio);
        return nullptr;
    }

    FMOD_DSP_DESCRIPTION description{};
    std::memcpy(description.name, definition.name, sizeof(description.name));
    description.name[31] = 0;
    description.version = 0x10400;
    description.create = AudioEffectUnitCreate;
    description.release = AudioEffectUnitRelease;
    description.read = AudioEffectUnitRead;
    description.userdata = unit;
    FMOD::DSP* dsp = nullptr;
    if (system->createDSP(&description, &dsp) != FMOD_OK)
    {
        // The create callback has succeeded by now, so its release must run; when create itself
        // refused, above, release is not called.
        if (definition.release != nullptr)
            definition.release(&s);
        FreeWithLabel(unit, kMemAudio);
        return nullptr;
    }
    // Read after the create callback, so a record the callback put in place of effectData is the
    // one answered. For other effects the caller keeps the null set at the top.
    if (spatializerData != nullptr && (definition.flags & kAudioEffectIsSpatializer) != 0)
        *spatializerData = s.effectData;
    return dsp;
}

AudioEffectState* GetAudioEffectState(FMOD::DSP* dsp)
{
    if (dsp == nullptr)
        return nullptr;
    void* userData = nullptr;
    if (dsp->getUserData(&userData) != FMOD_OK || userData == nullptr)
        return nullptr;
    AudioEffectUnit* unit = static_cast<AudioEffectUnit*>(userData);
    return unit->tag == AudioEffectUnit::kTag ? &unit->state : nullptr;
}

void SetAudioEffectMuted(FMOD::DSP* dsp, bool muted)
{
    AudioEffectState* state = GetAudioEffectState(dsp);
    if (state == nullptr)
        return;
    // Changes the muted bit alone, in one atomic step, so the side-chain bit in the same word
    // survives: 8 becomes 12 when muted and 8 again when unmuted.
    if (muted)
        __atomic_fetch_or(&state->flags, uint32_t(kAudioEffectStateMuted), __ATOMIC_RELAXED);
    else
        __atomic_fetch_and(&state->flags, ~uint32_t(kAudioEffectStateMuted), __ATOMIC_RELAXED);
}

// Stores the pointer, not a copy, so the handle must stay alive until it is unregistered. Null and
// repeated handles are ignored.
void RegisterAudioEffectDefinition(const AudioEffectHandle* handle)
{
    if (handle != nullptr && std::find(s_AudioEffectDefinitions.begin(), s_AudioEffectDefinitions.end(), handle) == s_AudioEffectDefinitions.end())
        s_AudioEffectDefinitions.push_back(handle);
}

void UnregisterAudioEffectDefinition(const AudioEffectHandle* handle)
{
    s_AudioEffectDefinitions.erase(std::remove(s_AudioEffectDefinitions.begin(), s_AudioEffectDefinitions.end(), handle), s_AudioEffectDefinitions.end());
}

const AudioEffectHandle* FindAudioEffectDefinition(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const AudioEffectHandle* handle : s_AudioEffectDefinitions)
    {
        // The compare stops at the size of the name field, so a stored name that fills it without
        // a terminator is read no further. With equal names the one registered first wins.
        if (std::strncmp(handle->GetDefinition().name, name, sizeof(handle->GetDefinition().name)) == 0)
            return handle;
    }
    return nullptr;
}

int32_t MasterDSPProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels,
    int32_t outputChannels)
{
    (void)state;
    (void)outputChannels;
    if (input != output)
        std::memmove(output, input, size_t(length) * size_t(inputChannels) * sizeof(float));
    // The tick counts frames, not samples: three blocks of 1024 frames add 3072 whatever the
    // channel count.
    __atomic_add_fetch(&GetAudioDSPClock().tick, uint64_t(length), __ATOMIC_RELAXED);
    return 0;
}
