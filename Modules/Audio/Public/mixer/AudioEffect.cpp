#include "Modules/Audio/Public/mixer/AudioEffect.h"

#include "Modules/Audio/Public/NativeAudioEffectHost.h"
#include "Modules/Audio/kit/AudioKit.h"

#include <cstring>

namespace
{
    AudioDSPClock s_AudioDSPClock = {0, 0, 0, 0};

    // The kit's read step of an engine effect unit: its user data is the definition.
    FMOD_RESULT EffectRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels)
    {
        FMOD::DSP* dsp = reinterpret_cast<FMOD::DSP*>(state->instance);
        void* userData = nullptr;
        dsp->getUserData(&userData);
        const AudioEffectDefinition* definition = static_cast<const AudioEffectDefinition*>(userData);
        if (definition == nullptr || definition->process == nullptr)
            return FMOD_OK;
        return FMOD_RESULT(definition->process(state, in, out, length, inChannels, outChannels));
    }
}

AudioDSPClock& GetAudioDSPClock()
{
    return s_AudioDSPClock;
}

AudioEffectHandle::AudioEffectHandle(NativeAudioEffectDescription* native) : m_Definition{}, m_Native(native)
{
    const NativeAudioEffectDefinition& definition = GetNativeAudioEffectDefinition(*native);
    m_Definition.structSize = definition.structSize;
    m_Definition.parameterStructSize = definition.parameterStructSize;
    std::memcpy(m_Definition.name, definition.name, sizeof(m_Definition.name));
}

FMOD::DSP* AudioEffectHandle::CreateDSP(const AudioEffectHandle& handle, FMOD::System* system, void* effectData,
    float* sideChainBuffer, void* creatorData, void** spatializerData)
{
    if (handle.m_Native != nullptr)
        return CreateNativeAudioEffectDSP(*handle.m_Native, system, effectData, sideChainBuffer, creatorData, spatializerData);
    (void)effectData;
    (void)sideChainBuffer;
    (void)creatorData;
    if (spatializerData != nullptr)
        *spatializerData = nullptr;
    if (system == nullptr)
        return nullptr;
    FMOD_DSP_DESCRIPTION description{};
    std::memcpy(description.name, handle.m_Definition.name, sizeof(description.name));
    description.name[31] = 0;
    description.version = 0x10400;
    description.read = EffectRead;
    description.userdata = const_cast<AudioEffectDefinition*>(&handle.m_Definition);
    FMOD::DSP* dsp = nullptr;
    if (system->createDSP(&description, &dsp) != FMOD_OK)
        return nullptr;
    return dsp;
}

int32_t MasterDSPProcess(FMOD_DSP_STATE* state, float* input, float* output, uint32_t length, int32_t inputChannels,
    int32_t outputChannels)
{
    (void)state;
    (void)outputChannels;
    if (input != output)
        std::memmove(output, input, size_t(length) * size_t(inputChannels) * sizeof(float));
    __atomic_add_fetch(&GetAudioDSPClock().tick, uint64_t(length), __ATOMIC_RELAXED);
    return 0;
}
