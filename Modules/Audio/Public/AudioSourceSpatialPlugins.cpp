/*
 * Creates the source's spatializer and ambisonic decoders, passes parameters to them and fills the
 * blocks of matrices they share with the source. The spatializer is a single unit per source,
 * placed in the group chain by RebuildFilterChain, and its parameters are held by the unit alone.
 * Decoders belong to channels, so the source keeps their parameters in m_AmbisonicData and
 * SetupAmbisonicDecoder brings each channel's decoder into line with them. The two update methods
 * copy from the source's cache and do nothing while their block doesn't exist.
 */
#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioEffectRegistry.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <cstring>
#include <limits>

// The source's spatializer and ambisonic decoder plug-ins: their creation, their
// parameters and the blocks the source shares with them.

namespace
{
    constexpr const char* kAudioSourceSpatialSource = "Modules/Audio/Public/AudioSource";
    constexpr int32_t kSpatialLogWarning = 0x200;

#define QUARN_SPATIAL_CALL(call) ReportKitError(kAudioSourceSpatialSource, __LINE__, #call, (call))

    // Disabled audio counts as no manager. The decoder methods then skip resizing and work with
    // whatever parameters are already held.
    AudioManager* SpatialAudioManager()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager != nullptr && !manager->IsAudioDisabled() ? manager : nullptr;
    }
}

// Either failure leaves m_SpatializerDSP null, so the next SetupGroups with spatialization on
// tries again, and warns again if it fails.
void AudioSource::CreateSpatializer(AudioManager& manager)
{
    const AudioEffectHandle* definition = manager.GetSpatializerDefinition();
    if (definition == nullptr)
    {
        LogMessage("Audio source failed to initialize audio spatializer. An audio spatializer is specified in the audio project settings, "
                   "but the associated plugin was not found or initialized properly. Please make sure that the selected spatializer is "
                   "compatible with the target.",
            0, "", 0, kSpatialLogWarning, GetInstanceID());
        return;
    }
    void* data = nullptr;
    m_SpatializerDSP = AudioEffectHandle::CreateDSP(*definition, manager.GetFMODSystem(), nullptr, nullptr, nullptr, &data);
    if (m_SpatializerDSP == nullptr)
    {
        LogMessage("Audio source failed to initialize audio spatializer. Please check that the project audio settings and make sure that "
                   "the selected spatializer is compatible with the target.",
            0, "", 0, kSpatialLogWarning, GetInstanceID());
        return;
    }
    m_SpatializerData = static_cast<SpatializerData*>(data);
    // Puts the new unit into its group. Before the wet group exists this does nothing, and the
    // unit waits for a later rebuild.
    RebuildFilterChain();
}

// The value goes to the unit and isn't kept by the source, so it has to be set again after the
// spatializer is released and recreated. False means there is no unit or the kit refused the call.
bool AudioSource::SetSpatializerFloat(int32_t index, float value)
{
    return m_SpatializerDSP != nullptr && m_SpatializerDSP->setParameter(index, value) == FMOD_OK;
}

bool AudioSource::GetSpatializerFloat(int32_t index, float* value) const
{
    return m_SpatializerDSP != nullptr && m_SpatializerDSP->getParameter(index, value, nullptr, 0) == FMOD_OK;
}

AmbisonicDecoderData& AudioSource::GetOrCreateAmbisonicData()
{
    if (m_AmbisonicData == nullptr)
    {
        // Built by placement new in labelled memory, so it can't be freed with delete:
        // ReleaseAmbisonicData runs the destructor and then frees under the same label.
        m_AmbisonicData = new (NewWithLabel(sizeof(AmbisonicDecoderData), kMemAudio, 16, __FILE__, __LINE__)) AmbisonicDecoderData();
        std::memset(&m_AmbisonicData->block, 0, sizeof(m_AmbisonicData->block));
        // Elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix. Both matrices start as
        // identity until UpdateAmbisonicDecoderData copies the real ones.
        for (int i = 0; i < 4; ++i)
            m_AmbisonicData->block.listenerMatrix[i * 5] = m_AmbisonicData->block.sourceMatrix[i * 5] = 1.0f;
        m_AmbisonicData->outputChannels = 0;
    }
    return *m_AmbisonicData;
}

void AudioSource::ReleaseAmbisonicData()
{
    if (m_AmbisonicData == nullptr)
        return;
    m_AmbisonicData->~AmbisonicDecoderData();
    FreeWithLabel(m_AmbisonicData, kMemAudio);
    m_AmbisonicData = nullptr;
}

// Expects m_AmbisonicData to exist, so callers create it first. Infinity marks a parameter nobody
// has set. Resizing only when the count differs lets values set earlier survive repeated calls.
void AudioSource::ResizeAmbisonicParameters(AudioManager& manager)
{
    const AudioEffectHandle* definition = manager.GetAmbisonicDecoderDefinition(kNativeAudioEffectAmbisonicDecoder);
    if (definition == nullptr)
        return;
    const size_t count = size_t(GetAudioEffectParameterCount(*definition));
    dynamic_array<float>& parameters = m_AmbisonicData->parameters;
    if (parameters.size() != count)
        parameters.resize_initialized(count, std::numeric_limits<float>::infinity());
}

// Stores the value for decoders made later and writes it to those now on the main channel and the
// one-shots. A channel without a decoder doesn't count as a failure. If a decoder refuses the
// value, the result is false but the value stays stored.
bool AudioSource::SetAmbisonicDecoderFloat(int32_t index, float value)
{
    AmbisonicDecoderData& data = GetOrCreateAmbisonicData();
    if (AudioManager* manager = SpatialAudioManager())
        ResizeAmbisonicParameters(*manager);
    if (index < 0 || size_t(index) >= data.parameters.size())
        return false;
    data.parameters[size_t(index)] = value;
    bool written = true;
    auto write = [&written, index, value](SoundChannelInstance* channel) {
        if (channel != nullptr && channel->m_AmbisonicDecoderDSP != nullptr &&
            channel->m_AmbisonicDecoderDSP->setParameter(index, value) != FMOD_OK)
            written = false;
    };
    write(m_Channel.GetInstance());
    m_OneShots.ForEach([&write](OneShot* shot) { write(shot->channel.GetInstance()); });
    return written;
}

bool AudioSource::GetAmbisonicDecoderFloat(int32_t index, float* value) const
{
    if (m_AmbisonicData == nullptr || value == nullptr || index < 0 || size_t(index) >= m_AmbisonicData->parameters.size())
        return false;
    const float stored = m_AmbisonicData->parameters[size_t(index)];
    // A parameter still marked as unset has no value to report, so the caller's variable is left
    // untouched.
    if (stored > std::numeric_limits<float>::max())
        return false;
    *value = stored;
    return true;
}

void AudioSource::SetupAmbisonicDecoder(SoundChannelInstance* channel)
{
    AmbisonicDecoderData& data = GetOrCreateAmbisonicData();
    AudioManager* manager = SpatialAudioManager();
    if (manager != nullptr)
        ResizeAmbisonicParameters(*manager);
    // The parameter block has been made and sized by this point, so calling without a channel
    // still prepares it for SetAmbisonicDecoderFloat.
    if (channel == nullptr)
        return;
    if (channel->m_AmbisonicDecoderDSP == nullptr)
        channel->GetOrCreateAmbisonicDecoderDSP(kNativeAudioEffectAmbisonicDecoder, &data);
    FMOD::DSP* decoder = channel->m_AmbisonicDecoderDSP;
    if (decoder == nullptr)
    {
        LogMessage("Audio source is playing an ambisonic audio clip, but an ambisonic decoder could not be created successfully. Make "
                   "sure an ambisonic decoder is selected in the audio settings.",
            0, "", 0, kSpatialLogWarning, GetInstanceID());
        return;
    }
    // Values go both ways. With infinity, 0.5 and infinity stored, parameters 0 and 2 are read
    // from the decoder and parameter 1 is written to it. What was read then counts as set and is
    // written to the decoders of later channels.
    for (size_t i = 0; i < data.parameters.size(); ++i)
    {
        if (data.parameters[i] > std::numeric_limits<float>::max())
        {
            float current = 0.0f;
            if (decoder->getParameter(int(i), &current, nullptr, 0) == FMOD_OK)
                data.parameters[i] = current;
        }
        else
            decoder->setParameter(int(i), data.parameters[i]);
    }
}

void AudioSource::UpdateSpatializerData()
{
    if (m_SpatializerData == nullptr)
        return;
    // The size is that of the destination, so the cached matrix must be at least as large as the
    // plug-in's array.
    std::memcpy(m_SpatializerData->listenerMatrix, cache.listenerMatrix.GetPtr(), sizeof(m_SpatializerData->listenerMatrix));
    std::memcpy(m_SpatializerData->sourceMatrix, cache.sourceMatrix.GetPtr(), sizeof(m_SpatializerData->sourceMatrix));
}

void AudioSource::UpdateAmbisonicDecoderData()
{
    if (m_AmbisonicData == nullptr)
        return;
    std::memcpy(m_AmbisonicData->block.listenerMatrix, cache.listenerMatrix.GetPtr(), sizeof(m_AmbisonicData->block.listenerMatrix));
    std::memcpy(m_AmbisonicData->block.sourceMatrix, cache.sourceMatrix.GetPtr(), sizeof(m_AmbisonicData->block.sourceMatrix));
    // Decoders also need the output channel count, which the spatializer's copy above doesn't
    // carry.
    m_AmbisonicData->outputChannels = cache.outputChannels;
}

// Sets the mix on the unit's first input only; a null unit is ignored.
void AudioSource::SetDSPInputMix(FMOD::DSP* dsp, float gain)
{
    if (dsp == nullptr)
        return;
    FMOD::DSP* input = nullptr;
    FMOD::DSPConnection* connection = nullptr;
    // A unit without an input connection (the kit's group chains have none) keeps its mix.
    if (dsp->getInput(0, &input, &connection) == FMOD_OK && connection != nullptr)
        QUARN_SPATIAL_CALL(connection->setMix(gain));
}

#undef QUARN_SPATIAL_CALL
