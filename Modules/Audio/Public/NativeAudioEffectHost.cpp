#include "Modules/Audio/Public/NativeAudioEffectHost.h"

#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>
#include <new>

struct AudioEffectDescription
{
    FMOD_DSP_DESCRIPTION fmod;
    NativeAudioEffectDefinition definition;
    // The private copies: the parameter records and each one's description text.
    NativeAudioEffectParameterDefinition* parameters;
    char** parameterTexts;
    int32_t refCount;

    // Fills a freshly allocated, zeroed record from a definition: the FMOD part with the
    // bridge callbacks, and private copies of the definition, its parameters and texts.
    void BuildFromDefinition(const NativeAudioEffectDefinition& source);
};

namespace
{
    constexpr uint32_t kNativeEffectStateSize = 80;
    constexpr uint32_t kNativeEffectHostVersion = 0x10400;
    constexpr uint32_t kNativeEffectStateSideChainTarget = 8;

    void* NativeEffectAllocate(size_t size)
    {
        void* memory = MallocWithLabel(size, 16, kMemAudio, 0, __FILE__, __LINE__);
        std::memset(memory, 0, size);
        return memory;
    }

    // A name copied over a fixed field: at most the field, the rest zero.
    void CopyNativeEffectName(char* out, const char* name, size_t field)
    {
        const size_t n = strnlen(name, field);
        std::memcpy(out, name, n);
        std::memset(out + n, 0, field - n);
    }

    void CopyClockIntoState(NativeAudioEffectState& state)
    {
        // Single words the main thread and the master unit write without a lock.
        const AudioDSPClock& clock = GetAudioDSPClock();
        state.flags = (state.flags & ~3u) | (__atomic_load_n(&clock.flags, __ATOMIC_RELAXED) & 3u);
        state.currentDSPTick = __atomic_load_n(&clock.tick, __ATOMIC_RELAXED);
        state.sampleRate = __atomic_load_n(&clock.sampleRate, __ATOMIC_RELAXED);
        state.dspBufferSize = __atomic_load_n(&clock.bufferSize, __ATOMIC_RELAXED);
    }

    // Every bridge finds its state in the unit's user data: a kit error is passed on,
    // a unit without state answers FMOD_ERR_INVALID_HANDLE.
    NativeAudioEffectState* NativeEffectStateOf(FMOD_DSP_STATE* dspState, FMOD_RESULT& result)
    {
        void* userData = nullptr;
        result = reinterpret_cast<FMOD::DSP*>(dspState->instance)->getUserData(&userData);
        if (result == FMOD_OK && userData == nullptr)
            result = FMOD_ERR_INVALID_HANDLE;
        return result == FMOD_OK ? static_cast<NativeAudioEffectState*>(userData) : nullptr;
    }

    const NativeAudioEffectDefinition& DefinitionOf(const NativeAudioEffectState& state)
    {
        return state.description->definition;
    }

    FMOD_RESULT PluginResult(int32_t result)
    {
        return result == 0 ? FMOD_OK : FMOD_ERR_UNSUPPORTED;
    }

    SpatializerData* MakeSpatializerData()
    {
        SpatializerData* data = static_cast<SpatializerData*>(NativeEffectAllocate(sizeof(SpatializerData)));
        for (int i = 0; i < 4; ++i)
            data->listenerMatrix[i * 5] = data->sourceMatrix[i * 5] = 1.0f;
        return data;
    }

    void FreeNativeEffectState(NativeAudioEffectState* state)
    {
        if (state->spatializerData != nullptr)
            FreeWithLabel(state->spatializerData, kMemAudio);
        ReleaseNativeAudioEffectDescription(state->description);
        FreeWithLabel(state, kMemAudio);
    }

    FMOD_RESULT NativeEffectCreate(FMOD_DSP_STATE* dspState)
    {
        FMOD_RESULT result = FMOD_OK;
        NativeAudioEffectState* state = NativeEffectStateOf(dspState, result);
        if (state == nullptr)
            return result;
        dspState->plugindata = state;
        CopyClockIntoState(*state);
        const NativeAudioEffectDefinition& definition = DefinitionOf(*state);
        if ((definition.flags & kNativeAudioEffectSpatializer) != 0)
            state->spatializerData = MakeSpatializerData();
        return definition.create != nullptr ? PluginResult(definition.create(state)) : FMOD_OK;
    }

    FMOD_RESULT NativeEffectRelease(FMOD_DSP_STATE* dspState)
    {
        FMOD_RESULT result = FMOD_OK;
        NativeAudioEffectState* state = NativeEffectStateOf(dspState, result);
        if (state == nullptr)
            return result;
        reinterpret_cast<FMOD::DSP*>(dspState->instance)->setUserData(nullptr);
        const NativeAudioEffectDefinition& definition = DefinitionOf(*state);
        result = definition.release != nullptr ? PluginResult(definition.release(state)) : FMOD_OK;
        FreeNativeEffectState(state);
        return result;
    }

    FMOD_RESULT NativeEffectRead(FMOD_DSP_STATE* dspState, float* input, float* output, unsigned int length, int inputChannels,
        int outputChannels)
    {
        FMOD_RESULT result = FMOD_OK;
        NativeAudioEffectState* state = NativeEffectStateOf(dspState, result);
        if (state == nullptr)
            return result;
        CopyClockIntoState(*state);
        // A side-chain target clears its buffer after each block so that senders add
        // into a fresh one; when blocks went by without it, the stale sum goes first.
        const size_t sideChainFloats = size_t(length) * size_t(inputChannels);
        bool clearAfter = false;
        if (state->sideChainBuffer != nullptr && (state->flags & kNativeEffectStateSideChainTarget) != 0)
        {
            if (state->currentDSPTick - state->previousDSPTick > length)
                std::memset(state->sideChainBuffer, 0, sideChainFloats * sizeof(float));
            else
                clearAfter = true;
        }
        const NativeAudioEffectDefinition& definition = DefinitionOf(*state);
        if (definition.process != nullptr)
            result = PluginResult(definition.process(state, input, output, length, inputChannels, outputChannels));
        state->previousDSPTick = state->currentDSPTick;
        if (clearAfter)
            std::memset(state->sideChainBuffer, 0, sideChainFloats * sizeof(float));
        return result;
    }

    FMOD_RESULT NativeEffectSetParameter(FMOD_DSP_STATE* dspState, int index, float value)
    {
        FMOD_RESULT result = FMOD_OK;
        NativeAudioEffectState* state = NativeEffectStateOf(dspState, result);
        if (state == nullptr)
            return result;
        const NativeAudioEffectDefinition& definition = DefinitionOf(*state);
        return definition.setFloatParameter != nullptr ? PluginResult(definition.setFloatParameter(state, index, value)) : FMOD_OK;
    }

    FMOD_RESULT NativeEffectGetParameter(FMOD_DSP_STATE* dspState, int index, float* value, char* valueText)
    {
        FMOD_RESULT result = FMOD_OK;
        NativeAudioEffectState* state = NativeEffectStateOf(dspState, result);
        if (state == nullptr)
            return result;
        const NativeAudioEffectDefinition& definition = DefinitionOf(*state);
        return definition.getFloatParameter != nullptr ? PluginResult(definition.getFloatParameter(state, index, value, valueText))
                                                       : FMOD_OK;
    }
}

void AudioEffectDescription::BuildFromDefinition(const NativeAudioEffectDefinition& source)
{
    definition = source;
    CopyNativeEffectName(definition.name, source.name, sizeof(definition.name));
    CopyNativeEffectName(fmod.name, source.name, sizeof(fmod.name));
    fmod.name[sizeof(fmod.name) - 1] = 0;
    fmod.version = kNativeEffectHostVersion;
    // The kit's unit description has no reset, position or parameter-description fields
    // (it resets no unit, has no position and no parameter-info query): those bridges and
    // the parameter-description array have nothing to serve. The name's last byte stays
    // 0: the kit hands the name out as a C string ending there (DSP::getInfo).
    fmod.create = NativeEffectCreate;
    fmod.release = NativeEffectRelease;
    fmod.read = NativeEffectRead;
    fmod.setparameter = NativeEffectSetParameter;
    fmod.getparameter = NativeEffectGetParameter;

    const uint32_t count = source.parameters != nullptr ? source.numParameters : 0;
    definition.numParameters = count;
    definition.parameters = nullptr;
    if (count != 0)
    {
        parameters = static_cast<NativeAudioEffectParameterDefinition*>(
            NativeEffectAllocate(sizeof(NativeAudioEffectParameterDefinition) * count));
        parameterTexts = static_cast<char**>(NativeEffectAllocate(sizeof(char*) * count));
        for (uint32_t i = 0; i < count; ++i)
        {
            NativeAudioEffectParameterDefinition& parameter = parameters[i];
            parameter = source.parameters[i];
            CopyNativeEffectName(parameter.name, source.parameters[i].name, sizeof(parameter.name));
            CopyNativeEffectName(parameter.unit, source.parameters[i].unit, sizeof(parameter.unit));
            const char* text = source.parameters[i].description != nullptr ? source.parameters[i].description : "";
            const size_t length = std::strlen(text);
            parameterTexts[i] = static_cast<char*>(NativeEffectAllocate(length + 1));
            std::memcpy(parameterTexts[i], text, length);
            parameter.description = parameterTexts[i];
        }
        definition.parameters = parameters;
    }
}

AudioEffectDescription* AllocateAudioEffectDescription(const NativeAudioEffectDefinition& definition)
{
    AudioEffectDescription* description =
        static_cast<AudioEffectDescription*>(NativeEffectAllocate(sizeof(AudioEffectDescription)));
    description->BuildFromDefinition(definition);
    return description;
}

void RetainNativeAudioEffectDescription(AudioEffectDescription* description)
{
    ++description->refCount;
}

void ReleaseNativeAudioEffectDescription(AudioEffectDescription* description)
{
    if (description == nullptr || --description->refCount > 0)
        return;
    for (uint32_t i = 0; i < description->definition.numParameters; ++i)
        FreeWithLabel(description->parameterTexts[i], kMemAudio);
    if (description->parameters != nullptr)
    {
        FreeWithLabel(description->parameterTexts, kMemAudio);
        FreeWithLabel(description->parameters, kMemAudio);
    }
    FreeWithLabel(description, kMemAudio);
}

const NativeAudioEffectDefinition& GetNativeAudioEffectDefinition(const AudioEffectDescription& description)
{
    return description.definition;
}

FMOD::DSP* CreateNativeAudioEffectDSP(AudioEffectDescription& description, FMOD::System* system, void* effectData,
    float* sideChainBuffer, void* creatorData, void** spatializerData)
{
    if (system == nullptr)
        return nullptr;
    NativeAudioEffectState* state = static_cast<NativeAudioEffectState*>(NativeEffectAllocate(sizeof(NativeAudioEffectState)));
    state->structSize = kNativeEffectStateSize;
    state->effectData = effectData;
    state->description = &description;
    RetainNativeAudioEffectDescription(&description);
    state->hostAPIVersion = kNativeEffectHostVersion;
    state->sideChainBuffer = sideChainBuffer;
    state->creatorData = creatorData;
    state->clock = &GetAudioDSPClock();
    if ((description.definition.flags & kNativeAudioEffectSideChainTarget) != 0)
        state->flags |= kNativeEffectStateSideChainTarget;

    // The kit hands the user data to the new unit and runs the create bridge inside
    // this call (main thread only, so the shared field is safe).
    description.fmod.userdata = state;
    FMOD::DSP* dsp = nullptr;
    const FMOD_RESULT result = system->createDSP(&description.fmod, &dsp);
    description.fmod.userdata = nullptr;
    if (result != FMOD_OK || dsp == nullptr)
    {
        // The kit drops a unit whose create failed without releasing it: the state
        // and a spatializer block the create bridge made go here.
        FreeNativeEffectState(state);
        return nullptr;
    }
    state->dsp = dsp;
    if (spatializerData != nullptr && state->spatializerData != nullptr)
        *spatializerData = state->spatializerData;
    return dsp;
}
