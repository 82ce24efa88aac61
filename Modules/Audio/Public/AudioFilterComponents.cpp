#include "Modules/Audio/Public/AudioFilterComponents.h"

#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <algorithm>

TypeRecord AudioHighPassFilter::s_TypeRecord;
TypeRecord AudioEchoFilter::s_TypeRecord;
TypeRecord AudioDistortionFilter::s_TypeRecord;
TypeRecord AudioChorusFilter::s_TypeRecord;
TypeRecord AudioReverbFilter::s_TypeRecord;

namespace
{
    // The reverb presets' columns; every preset has room LF 0, HF reference 5000 Hz and
    // LF reference 250 Hz.
    struct ReverbPresetRow
    {
        float room, roomHF, decayTime, decayHFRatio, reflections, reverb, reverbDelay, diffusion, density;
    };
    constexpr ReverbPresetRow kReverbPresets[AudioReverbFilter::kPresetCount] = {
        {-10000, -10000, 1.0f, 1.0f, -2602, 200, 0.011f, 0, 0},    // off
        {-1000, -100, 1.49f, 0.83f, -2602, 200, 0.011f, 100, 100}, // generic
        {-1000, -6000, 0.17f, 0.1f, -1204, 207, 0.002f, 100, 100}, // padded cell
        {-1000, -454, 0.4f, 0.83f, -1646, 53, 0.003f, 100, 100},   // room
        {-1000, -1200, 1.49f, 0.54f, -370, 1030, 0.011f, 100, 60}, // bathroom
        {-1000, -6000, 0.5f, 0.1f, -1376, -1104, 0.004f, 100, 100},
        {-1000, -300, 2.31f, 0.64f, -711, 83, 0.017f, 100, 100},
        {-1000, -476, 4.32f, 0.59f, -789, -289, 0.03f, 100, 100},
        {-1000, -500, 3.92f, 0.7f, -1230, -2, 0.029f, 100, 100},
        {-1000, 0, 2.91f, 1.3f, -602, -302, 0.022f, 100, 100},
        {-1000, -698, 7.24f, 0.33f, -1166, 16, 0.03f, 100, 100},
        {-1000, -1000, 10.05f, 0.23f, -602, 198, 0.03f, 100, 100},
        {-1000, -4000, 0.3f, 0.1f, -1831, -1630, 0.03f, 100, 100},
        {-1000, -300, 1.49f, 0.59f, -1219, 441, 0.011f, 100, 100},
        {-1000, -237, 2.7f, 0.79f, -1214, 395, 0.02f, 100, 100},
        {-1000, -270, 1.49f, 0.86f, -1204, -4, 0.011f, 100, 100},
        {-1000, -3300, 1.49f, 0.54f, -2560, -229, 0.088f, 79, 100},
        {-1000, -800, 1.49f, 0.67f, -2273, -1691, 0.011f, 50, 100},
        {-1000, -2500, 1.49f, 0.21f, -2780, -1434, 0.1f, 27, 100},
        {-1000, -1000, 1.49f, 0.83f, -10000, 500, 0.025f, 100, 100},
        {-1000, -2000, 1.49f, 0.5f, -2466, -1926, 0.1f, 21, 100},
        {-1000, 0, 1.65f, 1.5f, -1363, -1153, 0.012f, 100, 100},
        {-1000, -1000, 2.81f, 0.14f, 429, 1023, 0.021f, 80, 60},
        {-1000, -4000, 1.49f, 0.1f, -449, 1700, 0.011f, 100, 100},
        {-1000, 0, 8.39f, 1.39f, -115, 985, 0.03f, 100, 100},
        {-1000, -400, 17.23f, 0.56f, -1713, -613, 0.03f, 100, 100},
        {-1000, -151, 7.56f, 0.91f, -626, 774, 0.03f, 100, 100},
    };

    template<class T>
    void RegisterFilter(TypeRegistrationInfo& info, const char* name)
    {
        info = MakeTypeRegistrationInfo(&T::s_TypeRecord, &AudioFilter::s_TypeRecord, name, "", T::kClassID, int32_t(sizeof(T)), false, false);
        info.factory = ProduceObjectOfClass<T>;
        info.module = "Audio";
        TypeRegistry::RegisterType(info);
    }

    void WriteParameter(FMOD::DSP* dsp, int index, float value)
    {
        dsp->setParameter(index, value);
    }
}

#define QUARN_AUDIO_FILTER_SERIALIZE(ClassName)                   \
    QUARN_IMPLEMENT_OBJECT_SERIALIZE(ClassName)                   \
    template void ClassName::Transfer(DirectWriteTransfer&);      \
    template void ClassName::Transfer(DirectReadTransfer&);       \
    template void ClassName::Transfer(TypeTreeGenerateTransfer&); \
    template void ClassName::Transfer(TypeTreeReadTransfer&);     \
    template void ClassName::Transfer(PPtrRemapTransfer&);

// High-pass.

AudioHighPassFilter::AudioHighPassFilter(MemoryLabel label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_HIGHPASS)
{
}

AudioHighPassFilter::~AudioHighPassFilter()
{
}

void AudioHighPassFilter::Reset()
{
    AudioFilter::Reset();
    m_CutoffFrequency = 5000.0f;
    m_HighpassResonanceQ = 1.0f;
}

void AudioHighPassFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    m_CutoffFrequency = std::clamp(m_CutoffFrequency, 10.0f, 22000.0f);
    m_HighpassResonanceQ = std::clamp(m_HighpassResonanceQ, 1.0f, 10.0f);
}

void AudioHighPassFilter::Update()
{
    if (m_DSP == nullptr)
        return;
    WriteParameter(m_DSP, 0, m_CutoffFrequency);
    WriteParameter(m_DSP, 1, m_HighpassResonanceQ);
}

template<class TransferFunction>
void AudioHighPassFilter::Transfer(TransferFunction& transfer)
{
    AudioFilter::Transfer(transfer);
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
        transfer.Transfer(m_HighpassResonanceQ, "m_HighpassResonanceQ");
    }
}
QUARN_AUDIO_FILTER_SERIALIZE(AudioHighPassFilter)

// Echo.

AudioEchoFilter::AudioEchoFilter(MemoryLabel label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_ECHO)
{
}

AudioEchoFilter::~AudioEchoFilter()
{
}

void AudioEchoFilter::Reset()
{
    AudioFilter::Reset();
    m_Delay = 500;
    m_DecayRatio = 0.5f;
    m_DryMix = 1.0f;
    m_WetMix = 1.0f;
}

void AudioEchoFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    m_Delay = std::clamp(m_Delay, 10u, 5000u);
    m_DecayRatio = std::clamp(m_DecayRatio, 0.0f, 1.0f);
    m_DryMix = std::clamp(m_DryMix, 0.0f, 1.0f);
    m_WetMix = std::clamp(m_WetMix, 0.0f, 1.0f);
}

void AudioEchoFilter::SetDelay(float milliseconds)
{
    // Negative and non-finite values keep nothing meaningful: they become 0 here and
    // the unit's own bound applies.
    m_Delay = milliseconds >= 0.0f && milliseconds < 4294967040.0f ? uint32_t(milliseconds) : 0u;
    Update();
}

void AudioEchoFilter::Update()
{
    if (m_DSP == nullptr)
        return;
    WriteParameter(m_DSP, 0, float(m_Delay));
    WriteParameter(m_DSP, 1, m_DecayRatio);
    WriteParameter(m_DSP, 3, m_DryMix);
    WriteParameter(m_DSP, 4, m_WetMix);
}

template<class TransferFunction>
void AudioEchoFilter::Transfer(TransferFunction& transfer)
{
    AudioFilter::Transfer(transfer);
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_Delay, "m_Delay");
        transfer.Transfer(m_DecayRatio, "m_DecayRatio");
        transfer.Transfer(m_WetMix, "m_WetMix");
        transfer.Transfer(m_DryMix, "m_DryMix");
    }
}
QUARN_AUDIO_FILTER_SERIALIZE(AudioEchoFilter)

// Distortion.

AudioDistortionFilter::AudioDistortionFilter(MemoryLabel label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_DISTORTION)
{
}

AudioDistortionFilter::~AudioDistortionFilter()
{
}

void AudioDistortionFilter::Reset()
{
    AudioFilter::Reset();
    m_DistortionLevel = 0.5f;
}

void AudioDistortionFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    m_DistortionLevel = std::clamp(m_DistortionLevel, 0.0f, 1.0f);
}

void AudioDistortionFilter::Update()
{
    if (m_DSP != nullptr)
        WriteParameter(m_DSP, 0, m_DistortionLevel);
}

template<class TransferFunction>
void AudioDistortionFilter::Transfer(TransferFunction& transfer)
{
    AudioFilter::Transfer(transfer);
    if constexpr (!IsRemapTransfer<TransferFunction>())
        transfer.Transfer(m_DistortionLevel, "m_DistortionLevel");
}
QUARN_AUDIO_FILTER_SERIALIZE(AudioDistortionFilter)

// Chorus.

AudioChorusFilter::AudioChorusFilter(MemoryLabel label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_CHORUS)
{
}

AudioChorusFilter::~AudioChorusFilter()
{
}

void AudioChorusFilter::Reset()
{
    AudioFilter::Reset();
    m_DryMix = m_WetMix1 = m_WetMix2 = m_WetMix3 = 0.5f;
    m_Delay = 40.0f;
    m_Rate = 0.8f;
    m_Depth = 0.03f;
}

void AudioChorusFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    for (float* mix : {&m_DryMix, &m_WetMix1, &m_WetMix2, &m_WetMix3, &m_Depth})
        *mix = std::clamp(*mix, 0.0f, 1.0f);
    m_Delay = std::clamp(m_Delay, 0.1f, 100.0f);
    m_Rate = std::clamp(m_Rate, 0.0f, 20.0f);
}

void AudioChorusFilter::Update()
{
    if (m_DSP == nullptr)
        return;
    const float values[] = {m_DryMix, m_WetMix1, m_WetMix2, m_WetMix3, m_Delay, m_Rate, m_Depth};
    for (int i = 0; i < 7; ++i)
        WriteParameter(m_DSP, i, values[i]);
}

template<class TransferFunction>
void AudioChorusFilter::Transfer(TransferFunction& transfer)
{
    AudioFilter::Transfer(transfer);
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_DryMix, "m_DryMix");
        transfer.Transfer(m_WetMix1, "m_WetMix1");
        transfer.Transfer(m_WetMix2, "m_WetMix2");
        transfer.Transfer(m_WetMix3, "m_WetMix3");
        transfer.Transfer(m_Delay, "m_Delay");
        transfer.Transfer(m_Rate, "m_Rate");
        transfer.Transfer(m_Depth, "m_Depth");
    }
}
QUARN_AUDIO_FILTER_SERIALIZE(AudioChorusFilter)

// Reverb.

AudioReverbFilter::AudioReverbFilter(MemoryLabel label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_SFXREVERB)
{
}

AudioReverbFilter::~AudioReverbFilter()
{
}

void AudioReverbFilter::Reset()
{
    AudioFilter::Reset();
    m_DryLevel = m_Room = m_RoomHF = 0.0f;
    m_DecayTime = 1.0f;
    m_DecayHFRatio = 0.5f;
    m_ReflectionsLevel = -10000.0f;
    m_ReflectionsDelay = 0.0f;
    m_ReverbLevel = 0.0f;
    m_ReverbDelay = 0.04f;
    m_Diffusion = m_Density = 100.0f;
    m_HFReference = 5000.0f;
    m_RoomLF = 0.0f;
    m_LFReference = 250.0f;
    m_ReverbPreset = kUserPreset;
}

void AudioReverbFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    for (float* level : {&m_DryLevel, &m_Room, &m_RoomHF, &m_RoomLF})
        *level = std::clamp(*level, -10000.0f, 0.0f);
    m_DecayTime = std::clamp(m_DecayTime, 0.1f, 20.0f);
    m_DecayHFRatio = std::clamp(m_DecayHFRatio, 0.1f, 2.0f);
    m_ReflectionsLevel = std::clamp(m_ReflectionsLevel, -10000.0f, 1000.0f);
    m_ReverbLevel = std::clamp(m_ReverbLevel, -10000.0f, 2000.0f);
    m_ReverbDelay = std::clamp(m_ReverbDelay, 0.0f, 0.1f);
    m_Diffusion = std::clamp(m_Diffusion, 0.0f, 100.0f);
    m_Density = std::clamp(m_Density, 0.0f, 100.0f);
    m_HFReference = std::clamp(m_HFReference, 20.0f, 20000.0f);
    m_LFReference = std::clamp(m_LFReference, 20.0f, 10000.0f);
}

void AudioReverbFilter::ApplyPreset()
{
    if (m_ReverbPreset < 0 || m_ReverbPreset >= kPresetCount)
        return;
    const ReverbPresetRow& row = kReverbPresets[m_ReverbPreset];
    m_Room = row.room;
    m_RoomHF = row.roomHF;
    m_RoomLF = 0.0f;
    m_DecayTime = row.decayTime;
    m_DecayHFRatio = row.decayHFRatio;
    m_ReflectionsLevel = row.reflections;
    m_ReverbLevel = row.reverb;
    m_ReverbDelay = row.reverbDelay;
    m_HFReference = 5000.0f;
    m_LFReference = 250.0f;
    m_Diffusion = row.diffusion;
    m_Density = row.density;
}

void AudioReverbFilter::Update()
{
    ApplyPreset();
    if (m_DSP == nullptr)
        return;
    const float values[] = {m_DryLevel, m_Room, m_RoomHF, m_DecayTime, m_DecayHFRatio, m_ReflectionsLevel, m_ReflectionsDelay,
        m_ReverbLevel, m_ReverbDelay, m_Diffusion, m_Density, m_HFReference, m_RoomLF, m_LFReference};
    for (int i = 0; i < 14; ++i)
        WriteParameter(m_DSP, i, values[i]);
}

void AudioReverbFilter::SetReverbPreset(int32_t preset)
{
    m_ReverbPreset = preset;
    Update();
}

template<class TransferFunction>
void AudioReverbFilter::Transfer(TransferFunction& transfer)
{
    AudioFilter::Transfer(transfer);
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_DryLevel, "m_DryLevel");
        transfer.Transfer(m_Room, "m_Room");
        transfer.Transfer(m_RoomHF, "m_RoomHF");
        transfer.Transfer(m_DecayTime, "m_DecayTime");
        transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
        transfer.Transfer(m_ReflectionsLevel, "m_ReflectionsLevel");
        transfer.Transfer(m_ReverbLevel, "m_ReverbLevel");
        transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
        transfer.Transfer(m_Diffusion, "m_Diffusion");
        transfer.Transfer(m_Density, "m_Density");
        transfer.Transfer(m_HFReference, "m_HFReference");
        transfer.Transfer(m_RoomLF, "m_RoomLF");
        transfer.Transfer(m_LFReference, "m_LFReference");
        transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
        transfer.Transfer(m_ReverbPreset, "m_ReverbPreset", kPPtrMemberFlags);
    }
}
QUARN_AUDIO_FILTER_SERIALIZE(AudioReverbFilter)

#undef QUARN_AUDIO_FILTER_SERIALIZE

void RegisterAudioFilterComponentTypes()
{
    static TypeRegistrationInfo s_HighPass, s_Echo, s_Distortion, s_Chorus, s_Reverb;
    RegisterFilter<AudioHighPassFilter>(s_HighPass, "AudioHighPassFilter");
    RegisterFilter<AudioEchoFilter>(s_Echo, "AudioEchoFilter");
    RegisterFilter<AudioDistortionFilter>(s_Distortion, "AudioDistortionFilter");
    RegisterFilter<AudioChorusFilter>(s_Chorus, "AudioChorusFilter");
    RegisterFilter<AudioReverbFilter>(s_Reverb, "AudioReverbFilter");
}
