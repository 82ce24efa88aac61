#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioFilter.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/VideoAudioFeed.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/Public/NativeAudioEffectHost.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/video/MoviePlayback.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/serialization/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

TypeRecord AudioSource::s_TypeRecord;

namespace
{
    constexpr const char* kAudioSourceSource = "Modules/Audio/Public/AudioSource";
    constexpr int32_t kSourceLogWarning = 0x200;

#define QUARN_SOURCE_CALL(call) ReportKitError(kAudioSourceSource, __LINE__, #call, (call))

    AudioManager* EnabledAudioManager()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager != nullptr && !manager->IsAudioDisabled() ? manager : nullptr;
    }

    void SetSingleKey(AnimationCurve& curve, float value)
    {
        Keyframe key(0.0f, value);
        curve.Assign(&key, &key + 1);
    }

    // A curve without keys gets its default; a single key's value is bounded.
    void CheckCurve(AnimationCurve& curve, float defaultValue, float maxValue)
    {
        if (curve.GetKeyCount() == 0)
            SetSingleKey(curve, defaultValue);
        else if (curve.GetKeyCount() == 1)
        {
            Keyframe key = curve.GetKey(0);
            key.value = std::clamp(key.value, 0.0f, maxValue);
            curve.Assign(&key, &key + 1);
        }
    }

    void DestroyOneShot(AudioSource::OneShot* shot)
    {
        shot->node.Unlink();
        shot->channel.Release();
        shot->~OneShot();
        FreeWithLabel(shot, kMemAudio);
    }
}

AudioSource::AudioSource(MemoryLabel label, CreationMode mode)
    : AudioBehaviour(label, mode)
    , m_RolloffCustomCurve(kMemDynamicArray)
    , m_PanLevelCustomCurve(kMemDynamicArray)
    , m_SpreadCustomCurve(kMemDynamicArray)
    , m_ReverbZoneMixCustomCurve(kMemDynamicArray)
{
    SetSingleKey(m_PanLevelCustomCurve, 1.0f);
    SetSingleKey(m_SpreadCustomCurve, 0.0f);
    SetSingleKey(m_ReverbZoneMixCustomCurve, 1.0f);
}

AudioSource::~AudioSource()
{
    m_ScheduledNode.Unlink();
    m_ActiveNode.Unlink();
    m_Channel.Release();
    m_OneShots.ForEach([](OneShot* shot) { DestroyOneShot(shot); });
    ReleaseAmbisonicData();
}

void AudioSource::InstallDefaultCurves()
{
    if (m_RolloffCustomCurve.GetKeyCount() == 0)
    {
        const Keyframe keys[] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)};
        m_RolloffCustomCurve.Assign(keys, keys + 2);
    }
    else if (m_RolloffCustomCurve.GetKeyCount() == 1)
        CheckCurve(m_RolloffCustomCurve, 1.0f, 1.0f);
    CheckCurve(m_PanLevelCustomCurve, 0.0f, 1.0f);
    CheckCurve(m_SpreadCustomCurve, 0.0f, 1.0f);
    CheckCurve(m_ReverbZoneMixCustomCurve, 1.0f, 1.1f);
}

void AudioSource::Reset()
{
    AudioBehaviour::Reset();
    m_Volume = 1.0f;
    m_Pitch = 1.0f;
    m_Priority = 128;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Pan2D = 0.0f;
    m_RolloffMode = 0;
    m_Loop = m_Mute = m_Spatialize = m_SpatializePostEffects = false;
    m_BypassEffects = m_BypassListenerEffects = m_BypassReverbZones = false;
    m_IgnoreListenerPause = false;
    m_PlayOnAwake = true;
    m_ExtensionProperties.FreeAll();
    for (AnimationCurve* curve : {&m_RolloffCustomCurve, &m_PanLevelCustomCurve, &m_SpreadCustomCurve, &m_ReverbZoneMixCustomCurve})
        curve->Assign(nullptr, nullptr);
    cache = AudioSourceCache{};
    CheckConsistency();
}

void AudioSource::CheckConsistency()
{
    AudioBehaviour::CheckConsistency();
    m_Volume = std::clamp(m_Volume, 0.0f, 1.0f);
    m_Priority = std::clamp(m_Priority, 0, 256);
    m_Pitch = std::clamp(m_Pitch, -3.0f, 3.0f);
    m_DopplerLevel = std::clamp(m_DopplerLevel, 0.0f, 5.0f);
    if (m_MinDistance < 0.0f)
        m_MinDistance = 0.0f;
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance + 0.000001f);
    InstallDefaultCurves();
    if (m_NeedsLegacyUpgrade && m_PanLevelCustomCurve.GetKeyCount() == 1)
    {
        AudioClip* clip = GetClip();
        if (clip != nullptr && !clip->m_Legacy3D)
        {
            SetSingleKey(m_PanLevelCustomCurve, 0.0f);
            if (m_ReverbZoneMixCustomCurve.GetKeyCount() == 1)
                SetSingleKey(m_ReverbZoneMixCustomCurve, 0.0f);
        }
    }
}

// Version-1 data stored a volume range and a roll-off factor; they become the custom
// roll-off curve the later versions store.
void AudioSource::ConvertLegacyRolloff(float minVolume, float maxVolume, float rolloffFactor)
{
    const float volume = m_Volume;
    auto v = [=](float d) {
        const float t = (d - 1.0f) * rolloffFactor + 1.0f;
        const float g = t > 0.0f ? volume / t : volume;
        return std::max(minVolume, std::min(maxVolume, g));
    };
    m_RolloffCustomCurve.Assign(nullptr, nullptr);
    const float atZero = 1.0f - rolloffFactor > 0.0f ? volume / (1.0f - rolloffFactor) : volume;
    m_RolloffCustomCurve.AddKey(Keyframe(0.0f, std::max(minVolume, std::min(maxVolume, atZero))));
    if (m_MaxDistance > 0.1f)
        for (float d = 0.1f; d < m_MaxDistance; d *= 2.0f)
        {
            const float h = d / 10.0f;
            m_RolloffCustomCurve.AddKey(Keyframe(d, v(d), (v(d) - v(d - h)) / h, (v(d + h) - v(d)) / h));
        }
    m_RolloffCustomCurve.AddKey(Keyframe(m_MaxDistance, v(m_MaxDistance)));
}

template<class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
    AudioBehaviour::Transfer(transfer);
    transfer.SetVersion(kVersion);
    bool version2 = false;
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (!transfer.IsCurrentVersion())
            m_NeedsLegacyUpgrade = true;
        version2 = transfer.IsVersion(2);
        if (transfer.IsVersion(1))
        {
            float minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
            transfer.Transfer(m_AudioClip, "m_audioClip");
            transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
            transfer.Transfer(m_Volume, "m_Volume");
            transfer.Transfer(m_Pitch, "m_Pitch");
            transfer.Transfer(minVolume, "m_MinVolume");
            transfer.Transfer(maxVolume, "m_MaxVolume");
            transfer.Transfer(rolloffFactor, "m_RolloffFactor");
            transfer.Transfer(m_Loop, "Loop");
            ConvertLegacyRolloff(minVolume, maxVolume, rolloffFactor);
            m_RolloffMode = 2;
            return;
        }
    }
    transfer.Transfer(m_OutputAudioMixerGroup, "OutputAudioMixerGroup");
    transfer.Transfer(m_AudioClip, "m_audioClip");
    if constexpr (IsRemapTransfer<TransferFunction>())
        return;
    else
    {
        transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
        transfer.Align();
        transfer.Transfer(m_Volume, "m_Volume");
        transfer.Transfer(m_Pitch, "m_Pitch");
        transfer.Transfer(m_Loop, "Loop");
        transfer.Transfer(m_Mute, "Mute");
        transfer.Transfer(m_Spatialize, "Spatialize");
        transfer.Transfer(m_SpatializePostEffects, "SpatializePostEffects");
        transfer.Align();
        transfer.Transfer(m_Priority, "Priority");
        transfer.Transfer(m_DopplerLevel, "DopplerLevel");
        transfer.Transfer(m_MinDistance, "MinDistance");
        transfer.Transfer(m_MaxDistance, "MaxDistance");
        transfer.Transfer(m_Pan2D, "Pan2D");
        transfer.Transfer(m_RolloffMode, "rolloffMode");
        transfer.Transfer(m_BypassEffects, "BypassEffects");
        transfer.Transfer(m_BypassListenerEffects, "BypassListenerEffects");
        transfer.Transfer(m_BypassReverbZones, "BypassReverbZones");
        transfer.Align();
        transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
        transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
        transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
        transfer.Transfer(m_ReverbZoneMixCustomCurve, "reverbZoneMixCustomCurve");
        // Version 2 stored the curves against distance, later ones against distance
        // over the maximum distance.
        if (version2 && m_MaxDistance > 0.0f)
            for (AnimationCurve* curve : {&m_RolloffCustomCurve, &m_PanLevelCustomCurve, &m_SpreadCustomCurve})
                curve->ScaleTime(1.0f / m_MaxDistance);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AudioSource)
// Tools and tests stream sources through these.
template void AudioSource::Transfer(DirectWriteTransfer&);
template void AudioSource::Transfer(TypeTreeGenerateTransfer&);
template void AudioSource::Transfer(DirectReadTransfer&);
template void AudioSource::Transfer(TypeTreeReadTransfer&);

AudioClip* AudioSource::GetClip() const
{
    Object* object = InstanceIDToObject(m_AudioClip.instanceID);
    return object != nullptr && object->IsDerivedFrom(&AudioClip::s_TypeRecord) ? static_cast<AudioClip*>(object) : nullptr;
}

// Playback.

void AudioSource::SetupGroups()
{
    AudioManager* manager = EnabledAudioManager();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return;
    FMOD::System* system = manager->GetFMODSystem();
    if (m_dryGroup == nullptr)
        QUARN_SOURCE_CALL(system->createChannelGroup("ASrcDryGroup", &m_dryGroup));
    if (m_wetGroup == nullptr)
        QUARN_SOURCE_CALL(system->createChannelGroup("ASrcWetGroup", &m_wetGroup));
    if (!m_Spatialize)
    {
        m_SpatializerData = nullptr;
        if (m_SpatializerDSP != nullptr)
        {
            QUARN_SOURCE_CALL(m_SpatializerDSP->release());
            m_SpatializerDSP = nullptr;
        }
    }
    else if (m_SpatializerDSP == nullptr && manager->HasSpatializerPlugin())
        CreateSpatializer(*manager);
    if (m_dryGroup != nullptr && m_wetGroup != nullptr)
        RefreshOutputRouting();
}

namespace
{
    AudioMixerGroup* ResolveMixerGroup(int32_t instanceID)
    {
        Object* object = instanceID != 0 ? PPtr<Object>(instanceID).Get() : nullptr;
        return object != nullptr && object->IsDerivedFrom(&AudioMixerGroup::s_TypeRecord) ? static_cast<AudioMixerGroup*>(object) : nullptr;
    }
}

FMOD::ChannelGroup* AudioSource::GetOutputGroup() const
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr)
        return nullptr;
    // Into a mixer group's channel group when it can be had; otherwise the audio
    // manager's groups, chosen by the two flags.
    if (const AudioMixerGroup* group = ResolveMixerGroup(m_OutputAudioMixerGroup.instanceID))
    {
        if (FMOD::ChannelGroup* channelGroup = group->GetChannelGroup())
            return channelGroup;
    }
    if (!m_BypassListenerEffects)
        return m_IgnoreListenerVolume ? manager->GetChannelGroupFXIgnoreVolume() : manager->GetChannelGroupFXUseVolume();
    return m_IgnoreListenerVolume ? manager->GetChannelGroupNoFXIgnoreVolume() : manager->GetChannelGroupNoFXUseVolume();
}

void AudioSource::RefreshOutputRouting()
{
    FMOD::ChannelGroup* output = GetOutputGroup();
    if (output == nullptr || m_dryGroup == nullptr || m_wetGroup == nullptr)
        return;
    FMOD::ChannelGroup* parentGroup = nullptr;
    QUARN_SOURCE_CALL(m_dryGroup->getParentGroup(&parentGroup));
    if (m_BypassEffects)
    {
        if (parentGroup != output)
            QUARN_SOURCE_CALL(output->addGroup(m_dryGroup));
    }
    else if (parentGroup != m_wetGroup)
        QUARN_SOURCE_CALL(m_wetGroup->addGroup(m_dryGroup));
    parentGroup = nullptr;
    QUARN_SOURCE_CALL(m_wetGroup->getParentGroup(&parentGroup));
    if (parentGroup != output)
        QUARN_SOURCE_CALL(output->addGroup(m_wetGroup));
    RebuildFilterChain();
}

bool AudioSource::CollectFilterDSPs(dynamic_array<FMOD::DSP*>& dsps, bool create)
{
    if (m_GameObject == nullptr)
        return false;
    for (int32_t i = 0; i < m_GameObject->GetComponentCount(); ++i)
    {
        Component* component = m_GameObject->GetComponentAtIndex(i);
        FMOD::DSP* dsp = nullptr;
        if (component->IsDerivedFrom(&AudioFilter::s_TypeRecord))
            dsp = static_cast<AudioFilter*>(component)->GetOrCreateDSP();
        else
            dsp = GetScriptFilterDSP(component, create && m_GameObject->IsActive());
        if (dsp != nullptr)
            dsps.push_back(dsp);
    }
    return !dsps.empty();
}

void AudioSource::RebuildFilterChain()
{
    if (m_wetGroup == nullptr)
        return;
    dynamic_array<FMOD::DSP*> dsps(kMemTempAlloc);
    CollectFilterDSPs(dsps, true);
    for (FMOD::DSP* dsp : dsps)
    {
        // A script filter playing in place of a clip feeds the voice instead.
        if (dsp == m_PlayingDSP)
            continue;
        void* userData = nullptr;
        dsp->getUserData(&userData);
        if (AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData))
        {
            // A script filter a listener took stays with the listener.
            if (filter->m_PlayingListener != nullptr)
                continue;
            filter->SetPlayingSource(this);
        }
        QUARN_SOURCE_CALL(dsp->remove());
        QUARN_SOURCE_CALL(m_wetGroup->addDSP(dsp, 0));
    }
    // Before the filters, in the dry group, unless asked to come after them; with the
    // filters bypassed no signal passes the wet group's units, so it stays dry.
    if (m_SpatializerDSP != nullptr)
    {
        QUARN_SOURCE_CALL(m_SpatializerDSP->remove());
        if (m_BypassEffects || !m_SpatializePostEffects)
            QUARN_SOURCE_CALL(m_dryGroup->addDSP(m_SpatializerDSP, NULL));
        else
            QUARN_SOURCE_CALL(m_wetGroup->addDSP(m_SpatializerDSP, NULL));
    }
    SetDSPsActive(!m_IsVirtual);
}

void AudioSource::SetDSPsActive(bool active)
{
    if (m_SpatializerDSP != nullptr)
        QUARN_SOURCE_CALL(m_SpatializerDSP->setActive(active));
    if (m_GameObject == nullptr)
        return;
    for (int32_t i = 0; i < m_GameObject->GetComponentCount(); ++i)
    {
        Component* component = m_GameObject->GetComponentAtIndex(i);
        if (!component->IsDerivedFrom(&AudioFilter::s_TypeRecord))
            continue;
        if (FMOD::DSP* dsp = static_cast<AudioFilter*>(component)->GetOrCreateDSP())
            QUARN_SOURCE_CALL(dsp->setActive(active && !m_BypassEffects));
    }
}

void AudioSource::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&AudioSource::s_TypeRecord, kOnDidAddComponent,
        [](Object* receiver, int32_t, MessageData&) {
            AudioSource* source = static_cast<AudioSource*>(receiver);
            if (source->m_wetGroup != nullptr)
                source->RebuildFilterChain();
        },
        &Component::s_TypeRecord);
}

void AudioSource::SetOutputAudioMixerGroup(int32_t groupInstanceID)
{
    if (m_OutputAudioMixerGroup.instanceID == groupInstanceID)
        return;
    m_OutputAudioMixerGroup.instanceID = groupInstanceID;
    RefreshOutputRouting();
}

void AudioSource::SetBypassEffects(bool bypass)
{
    m_BypassEffects = bypass;
    RefreshOutputRouting();
}

void AudioSource::SetBypassListenerEffects(bool bypass)
{
    m_BypassListenerEffects = bypass;
    RefreshOutputRouting();
}

void AudioSource::SetBypassReverbZones(bool bypass)
{
    m_BypassReverbZones = bypass;
    RefreshOutputRouting();
}

void AudioSource::SetIgnoreListenerVolume(bool ignore)
{
    if (ignore == m_IgnoreListenerVolume)
        return;
    m_IgnoreListenerVolume = ignore;
    RefreshOutputRouting();
}

void AudioSource::SetSpatialize(bool spatialize)
{
    const bool changed = spatialize != m_Spatialize;
    m_Spatialize = spatialize;
    if (spatialize == (m_SpatializerDSP != nullptr))
    {
        if (changed)
            ++cache.settingsStamp;
        return;
    }
    SetupGroups();
    ++cache.settingsStamp;
}

void AudioSource::SetSpatializePostEffects(bool postEffects)
{
    const bool changed = postEffects != m_SpatializePostEffects;
    m_SpatializePostEffects = postEffects;
    if (m_SpatializerDSP == nullptr)
    {
        if (changed)
            ++cache.settingsStamp;
        return;
    }
    RebuildFilterChain();
    ++cache.settingsStamp;
}

void AudioSource::GetOutputData(float* samples, int32_t count, int32_t channel) const
{
    if (m_dryGroup == nullptr)
    {
        std::fill(samples, samples + count, 0.0f);
        return;
    }
    QUARN_SOURCE_CALL(m_dryGroup->getWaveData(samples, count, channel));
}

void AudioSource::GetSpectrumData(float* samples, int32_t count, int32_t channel, int32_t window) const
{
    if (m_dryGroup == nullptr)
    {
        std::fill(samples, samples + count, 0.0f);
        return;
    }
    QUARN_SOURCE_CALL(m_dryGroup->getSpectrum(samples, count, channel, FMOD_DSP_FFT_WINDOW(window)));
}

void AudioSource::ApplyAllSettings()
{
    if (m_dryGroup != nullptr && m_wetGroup != nullptr)
        RefreshOutputRouting();
    // NaN values stay as they are (std::clamp keeps them).
    m_DopplerLevel = std::isnan(m_DopplerLevel) ? m_DopplerLevel : std::clamp(m_DopplerLevel, 0.0f, 5.0f);
    SetPitch(m_Pitch);
    m_Priority = std::clamp(m_Priority, 0, 256);
    if (m_MinDistance < 0.0f)
        m_MinDistance = 0.0f;
    if (m_MaxDistance < m_MinDistance)
        m_MaxDistance = m_MinDistance;
    m_Pan2D = std::isnan(m_Pan2D) ? m_Pan2D : std::clamp(m_Pan2D, -1.0f, 1.0f);
    m_Volume = std::isnan(m_Volume) ? m_Volume : std::clamp(m_Volume, 0.0f, 1.0f);
    SetLoop(m_Loop);
    if (m_Spatialize != (m_SpatializerDSP != nullptr))
    {
        SetupGroups();
        ++cache.settingsStamp;
    }
    UpdateCache();
}

namespace
{
    RigidbodyVelocityQuery s_RigidbodyVelocity = nullptr;

    // The state of a plug-in unit (its user data), or null.
    NativeAudioEffectState* SpatializerStateOf(FMOD::DSP* dsp)
    {
        void* userData = nullptr;
        if (dsp == nullptr || dsp->getUserData(&userData) != FMOD_OK)
            return nullptr;
        return static_cast<NativeAudioEffectState*>(userData);
    }

    // A curve with one key (or no distance range) is a constant; otherwise it is
    // evaluated at the normalised distance.
    float CurveValue(const AnimationCurve& curve, float normalisedDistance, float maxDistance)
    {
        if (curve.GetKeyCount() == 0)
            return 0.0f;
        if (curve.GetKeyCount() == 1 || !(maxDistance > 0.0f))
            return curve.GetKey(0).value;
        return curve.Evaluate(normalisedDistance);
    }
}

void SetRigidbodyVelocityQuery(RigidbodyVelocityQuery query)
{
    s_RigidbodyVelocity = query;
}

void AudioSource::UpdateCache()
{
    AudioManager* manager = GetAudioManagerIfExists();
    AudioListener* listener = manager != nullptr ? manager->GetListener() : nullptr;
    Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;

    // 3D attributes.
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    Vector3f velocity;
    if (s_RigidbodyVelocity == nullptr || m_GameObject == nullptr || !s_RigidbodyVelocity(m_GameObject, velocity))
    {
        const TimeManager* time = GetTimeManagerPtr();
        velocity = (position - cache.position) * (time != nullptr ? time->GetActiveClock().m_InvDeltaTime : 0.0f);
    }
    cache.position = position;
    cache.velocity = velocity;
    if (listener != nullptr)
    {
        cache.relativePosition = position - listener->GetPosition();
        cache.distance = Magnitude(cache.relativePosition);
        cache.relativeVelocity = velocity - listener->GetVelocity();
    }
    else
    {
        cache.distance = 0.0f;
        cache.relativeVelocity = Vector3f::zero;
        cache.relativePosition = Vector3f(0.0f, 0.0f, 1.0f);
    }

    // Pan level, spread and stereo pan.
    const float n = m_MaxDistance > 0.0f ? cache.distance / m_MaxDistance : 0.0f;
    cache.spatialBlendLevel = std::clamp(CurveValue(m_PanLevelCustomCurve, n, m_MaxDistance), 0.0f, 1.0f);
    cache.spread = std::clamp(CurveValue(m_SpreadCustomCurve, n, m_MaxDistance), 0.0f, 1.0f) * 360.0f;
    cache.stereoPan = std::clamp(m_Pan2D, -1.0f, 1.0f);
    cache.minDistance = m_MinDistance;
    cache.maxDistance = m_MaxDistance;

    // Reverb-zone send.
    if (m_BypassReverbZones)
    {
        cache.reverbZoneMix = 0.0f;
        cache.reverbRoomLevel = -10000;
    }
    else
    {
        const float x = CurveValue(m_ReverbZoneMixCustomCurve, n, m_MaxDistance);
        if (x < 0.0f)
        {
            cache.reverbZoneMix = 0.0f;
            cache.reverbRoomLevel = -10000;
        }
        else if (x > 1.1f)
        {
            cache.reverbZoneMix = 1.1f;
            cache.reverbRoomLevel = int32_t((1.1f - 1.0f) * 10000.0f);
        }
        else if (x > 1.0f)
        {
            cache.reverbZoneMix = x;
            cache.reverbRoomLevel = int32_t((x - 1.0f) * 10000.0f);
        }
        else if (x > 0.0f)
        {
            cache.reverbZoneMix = x;
            cache.reverbRoomLevel = int32_t(std::log10(x) * 2000.0f);
        }
        else
        {
            cache.reverbZoneMix = x;
            cache.reverbRoomLevel = -10000;
        }
    }

    // Doppler, with the level the previous update cached.
    if (m_DopplerLevel > 0.0f && cache.spatialBlendLevel > 0.0f)
    {
        const float factor = (manager != nullptr ? manager->m_DopplerFactor : 1.0f) * cache.dopplerLevel;
        const float r = Magnitude(cache.relativePosition);
        const float v = r > 0.0f ? Dot(cache.relativeVelocity, cache.relativePosition) / r : 0.0f;
        const float a = (340.0f - factor * v) / 340.0f;
        cache.dopplerPitch = 1.0f - cache.spatialBlendLevel + std::max(0.000001f, a) * cache.spatialBlendLevel;
    }
    else
        cache.dopplerPitch = 1.0f;
    cache.dopplerLevel = m_DopplerLevel;

    cache.sourceMatrix = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
    cache.listenerMatrix = listener != nullptr ? listener->GetWorldToLocalMatrix() : cache.sourceMatrix;
    cache.outputChannels = manager != nullptr ? manager->GetSpeakerModeChannelCount() : 2;
    // A spatializer may answer the attenuation itself.
    float attenuation = CalculateRolloff(cache.distance);
    NativeAudioEffectState* spatializerState = SpatializerStateOf(m_SpatializerDSP);
    if (spatializerState != nullptr && m_SpatializerData != nullptr && m_SpatializerData->distanceAttenuationCallback != nullptr)
    {
        float answer = 0.0f;
        if (m_SpatializerData->distanceAttenuationCallback(spatializerState, cache.distance, attenuation, &answer) == 0)
            attenuation = answer;
    }
    cache.attenuation = attenuation;
    cache.volume = ComputeAudibility(attenuation, spatializerState);
    cache.mute = m_Mute;
    cache.priority = m_Priority;
}

float AudioSource::ComputeAudibility(float attenuation, const NativeAudioEffectState* spatializerState)
{
    float volume = m_Volume;
    float audibilityFactor = 1.0f;
    if (m_SpatializerData != nullptr && m_SpatializerDSP != nullptr)
    {
        // The attenuation blended by the spatializer's own spatial blend: the plug-in
        // does the panning, the engine only the level.
        const float blended = (attenuation - 1.0f) * m_SpatializerData->spatialBlend + 1.0f;
        if (spatializerState != nullptr && spatializerState->description != nullptr &&
            (GetNativeAudioEffectDefinition(*spatializerState->description).flags & kNativeAudioEffectAppliesDistanceAttenuation) != 0)
        {
            SetDSPInputMix(m_SpatializerDSP, 1.0f);
            audibilityFactor = blended;
        }
        else if (m_SpatializePostEffects && !m_BypassEffects)
        {
            SetDSPInputMix(m_SpatializerDSP, blended);
            audibilityFactor = blended;
        }
        else
        {
            SetDSPInputMix(m_SpatializerDSP, 1.0f);
            volume *= blended;
        }
    }
    if (m_dryGroup != nullptr)
        QUARN_SOURCE_CALL(m_dryGroup->setAudibilityFactor(audibilityFactor));
    return volume;
}

bool AudioSource::ApplyCacheToChannel(SoundChannelInstance* channel)
{
    if (channel == nullptr)
        return true;
    // With a spatializer the plug-in pans and the level comes through the volume; a
    // decoded ambisonic voice gets its level through its own attenuation.
    const bool spatialized = m_SpatializerDSP != nullptr && m_SpatializerData != nullptr;
    FMOD::DSP* decoder = channel->m_AmbisonicDecoderDSP;
    const bool decoded = decoder != nullptr && m_AmbisonicData != nullptr;
    if (spatialized)
        channel->m_Attenuation = 1.0f;
    else if (decoder != nullptr)
        channel->m_Attenuation = m_AmbisonicData != nullptr ? 1.0f : cache.attenuation;
    else
        channel->m_Attenuation = cache.attenuation;
    if (decoded)
    {
        float attenuation = cache.attenuation;
        SpatializerData& block = m_AmbisonicData->block;
        NativeAudioEffectState* decoderState = SpatializerStateOf(decoder);
        float answer = 0.0f;
        if (block.distanceAttenuationCallback != nullptr && decoderState != nullptr &&
            block.distanceAttenuationCallback(decoderState, cache.distance, attenuation, &answer) == 0)
            attenuation = answer;
        channel->m_AmbisonicAttenuation = (attenuation - 1.0f) * block.spatialBlend + 1.0f;
    }
    const FMOD_VECTOR position{cache.position.x, cache.position.y, cache.position.z};
    const FMOD_VECTOR velocity{cache.velocity.x, cache.velocity.y, cache.velocity.z};
    // A bound voice takes the frame's kit parameters in one call; the plug-in blocks
    // are written as below. Otherwise (or when the kit refuses a value) the calls are
    // made one by one, which buffer the values or report the refusal.
    {
        const bool panned = m_SpatializerDSP == nullptr && decoder == nullptr;
        const bool pluginReverb = m_SpatializerData != nullptr || m_AmbisonicData != nullptr;
        const SoundChannelInstance::FrameParameters frame{position, velocity, panned ? cache.spatialBlendLevel : 0.0f, cache.spread, panned,
            panned ? cache.stereoPan : 0.0f, cache.minDistance, cache.maxDistance, pluginReverb ? -10000 : cache.reverbRoomLevel, cache.dopplerPitch,
            m_Pitch, decoded ? cache.volume * channel->m_AmbisonicAttenuation : cache.volume, cache.mute, cache.priority};
        bool isVirtual = true;
        if (channel->ApplyFrameParameters(frame, isVirtual))
        {
            for (SpatializerData* block : {m_SpatializerData, m_AmbisonicData != nullptr ? &m_AmbisonicData->block : nullptr})
            {
                if (block == nullptr)
                    continue;
                block->spatialBlend = cache.spatialBlendLevel;
                block->spread = cache.spread;
                block->stereoPan = cache.stereoPan;
                block->reverbZoneMix = cache.reverbZoneMix;
            }
            channel->Force3DRecompute(cache.settingsStamp);
            return isVirtual;
        }
    }
    QUARN_SOURCE_CALL(channel->set3DAttributes(&position, &velocity));
    if (m_SpatializerDSP != nullptr || decoder != nullptr)
    {
        QUARN_SOURCE_CALL(channel->set3DPanLevel(0.0f));
        QUARN_SOURCE_CALL(channel->setPan(0.0f));
    }
    else
    {
        QUARN_SOURCE_CALL(channel->set3DPanLevel(cache.spatialBlendLevel));
        QUARN_SOURCE_CALL(channel->set3DSpread(cache.spread));
        QUARN_SOURCE_CALL(channel->setPan(cache.stereoPan));
    }
    for (SpatializerData* block : {m_SpatializerData, m_AmbisonicData != nullptr ? &m_AmbisonicData->block : nullptr})
    {
        if (block == nullptr)
            continue;
        block->spatialBlend = cache.spatialBlendLevel;
        block->spread = cache.spread;
        block->stereoPan = cache.stereoPan;
    }
    QUARN_SOURCE_CALL(channel->set3DMinMaxDistance(cache.minDistance, cache.maxDistance));
    FMOD_REVERB_CHANNELPROPERTIES props{};
    QUARN_SOURCE_CALL(channel->getReverbProperties(&props));
    // A plug-in sends to the reverb zones itself.
    if (m_SpatializerData != nullptr || m_AmbisonicData != nullptr)
    {
        if (m_SpatializerData != nullptr)
            m_SpatializerData->reverbZoneMix = cache.reverbZoneMix;
        if (m_AmbisonicData != nullptr)
            m_AmbisonicData->block.reverbZoneMix = cache.reverbZoneMix;
        props.Room = -10000;
    }
    else
        props.Room = cache.reverbRoomLevel;
    QUARN_SOURCE_CALL(channel->setReverbProperties(&props));
    channel->m_DopplerPitch = cache.dopplerPitch;
    channel->m_Pitch = m_Pitch;
    channel->UpdatePitch();
    channel->Force3DRecompute(cache.settingsStamp);
    channel->m_Volume = decoded ? cache.volume * channel->m_AmbisonicAttenuation : cache.volume;
    channel->UpdateVolume();
    QUARN_SOURCE_CALL(channel->setMute(cache.mute));
    QUARN_SOURCE_CALL(channel->setPriority(cache.priority));
    bool isVirtual = true;
    if (channel->isVirtual(&isVirtual) != FMOD_OK)
        return true;
    return isVirtual;
}

void AudioSource::UpdateParameters()
{
    // The voices' records are scattered allocations: their fetches start here, the
    // voices' first and then their kit channels', so that the misses overlap one another
    // and the cache's computation instead of coming one at a time in the loops below.
    {
        SoundChannelInstance* voices[8];
        int voiceCount = 0;
        auto prefetchVoice = [&voices, &voiceCount](SoundChannelInstance* voice) {
            if (voice == nullptr || voiceCount == 8)
                return;
            voice->PrefetchFrameRecords();
            voices[voiceCount++] = voice;
        };
        prefetchVoice(m_Channel.GetInstance());
        m_OneShots.ForEach([&prefetchVoice](OneShot* shot) { prefetchVoice(shot->channel.GetInstance()); });
        for (int i = 0; i < voiceCount; ++i)
            voices[i]->PrefetchKitChannel();
    }
    UpdateCache();
    bool allVirtual = true;
    for (const SoundChannel& playableChannel : m_PlayableChannels)
        if (SoundChannelInstance* channel = playableChannel.GetInstance())
            allVirtual = ApplyCacheToChannel(channel) && allVirtual;
    m_PlayableChannels.clear();
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
        allVirtual = ApplyCacheToChannel(channel) && allVirtual;
    else
    {
        m_ScheduledStartSet = m_ScheduledEndSet = false;
        if (AudioManager* manager = GetAudioManagerIfExists())
            manager->UnscheduleSource(this);
    }
    m_OneShots.ForEach([this, &allVirtual](OneShot* shot) {
        if (SoundChannelInstance* channel = shot->channel.GetInstance())
            allVirtual = ApplyCacheToChannel(channel) && allVirtual;
        else
            DestroyOneShot(shot);
    });
    m_Feeds.ForEach([this, &allVirtual](VideoAudioFeed* feed) {
        if (SoundChannelInstance* channel = feed->GetChannel())
            allVirtual = ApplyCacheToChannel(channel) && allVirtual;
    });
    AudioManager* manager = GetAudioManagerIfExists();
    allVirtual = allVirtual && manager != nullptr && manager->m_VirtualizeEffects;
    if (allVirtual != m_IsVirtual)
    {
        SetDSPsActive(!allVirtual);
        m_IsVirtual = allVirtual;
    }
    UpdateSpatializerData();
    UpdateAmbisonicDecoderData();
    UpdateLowPassFilter();
}

void AudioSource::AttachPlayableChannel(const SoundChannel& channel)
{
    // A source that is not updated (one that plays nothing of its own is not in the
    // active list) would otherwise gather a copy a frame: ended voices are dropped and
    // a voice is held once.
    SoundChannelInstance* instance = channel.GetInstance();
    if (instance == nullptr)
        return;
    std::erase_if(m_PlayableChannels, [](const SoundChannel& held) { return held.GetInstance() == nullptr; });
    for (const SoundChannel& held : m_PlayableChannels)
        if (held.GetInstance() == instance)
            return;
    m_PlayableChannels.push_back(channel);
}

void AudioSource::UpdateLowPassFilter()
{
    AudioLowPassFilter* lowPass = m_GameObject != nullptr ? m_GameObject->QueryComponent<AudioLowPassFilter>() : nullptr;
    if (lowPass == nullptr)
        return;
    const float n = m_MaxDistance > 0.0f ? cache.distance / m_MaxDistance : 0.0f;
    const float level = std::clamp(CurveValue(lowPass->GetCustomCutoffCurve(), n, m_MaxDistance), 0.0f, 1.0f);
    lowPass->SetDSPCutoffFrequency(AudioLowPassFilter::LevelToFrequency(level));
}

void AudioSource::WakeOutputMixer() const
{
    if (const AudioMixerGroup* group = ResolveMixerGroup(m_OutputAudioMixerGroup.instanceID))
    {
        if (AudioMixer* mixer = group->GetAudioMixer())
            mixer->WakeUp();
    }
}

void AudioSource::Play(double time)
{
    AudioManager* manager = EnabledAudioManager();
    if (manager == nullptr)
        return;
    if (!IsAddedToManager())
    {
        LogMessage("Can not play a disabled audio source", 0, "", 0, kSourceLogWarning, GetInstanceID());
        return;
    }
    AudioClip* clip = GetClip();
    if (clip != nullptr && clip->m_Ambisonic && m_Spatialize)
        LogMessage("Playing an ambisonic audio clip on a spatialized audio source is not expected. Spatialization, distance attenuation, and "
                   "SetSpatializerFloat script calls may not work as expected.",
            0, "", 0, kSourceLogWarning, GetInstanceID());
    SetupGroups();
    WakeOutputMixer();
    if (clip != nullptr && clip->GetLoadState() == 0)
        clip->LoadAudioData();

    if (SoundChannelInstance* channel = m_Channel.GetInstance())
    {
        QUARN_SOURCE_CALL(channel->setChannelGroup(m_dryGroup));
        if (channel->m_Paused)
        {
            // A paused source resumes where it was; the time is not used.
            ApplyAllSettings();
            ApplyCacheToChannel(channel);
            UpdateSpatializerData();
            UpdateAmbisonicDecoderData();
            m_UserPaused = false;
            UpdatePauseState();
            return;
        }
        m_PendingPlayOnAwake = m_ScheduledStartSet = m_ScheduledEndSet = false;
        channel->Stop();
        m_Channel.Release();
        ReleasePlayingDSP();
        CleanupIfIdle(false);
    }

    if (clip == nullptr)
    {
        if (!PlayScriptFilter(*manager))
            return;
    }
    else
    {
        m_Channel = clip->CreateChannel(true, 0);
        // A movie's sound is made afresh for each play and the movie keeps its voice.
        if (MoviePlayback* movie = clip->GetMoviePlaybackIfAny())
        {
            if (SoundChannelInstance* channel = m_Channel.GetInstance())
                channel->Stop();
            m_Channel.Release();
            SoundHandle sound = clip->CreateSound();
            if (sound.IsValid())
            {
                m_Channel = sound.CreateChannel(m_UserPaused);
                if (!m_Channel.IsNull())
                    movie->SetAudioChannel(m_Channel);
            }
            sound.Release();
        }
    }

    if (SoundChannelInstance* channel = m_Channel.GetInstance())
    {
        QUARN_SOURCE_CALL(channel->setChannelGroup(m_dryGroup));
        if (clip != nullptr && clip->m_Ambisonic)
            SetupAmbisonicDecoder(channel);
        QUARN_SOURCE_CALL(channel->SetLoop(m_Loop));
        ApplyAllSettings();
        ApplyCacheToChannel(channel);
        UpdateSpatializerData();
        UpdateAmbisonicDecoderData();
        m_UserPaused = false;
        // A script filter's voice has no sound to seek in.
        if (m_PlayingDSP == nullptr)
            QUARN_SOURCE_CALL(channel->SetPositionPCM(m_SamplePosition));
        manager->ScheduleSource(this, time);
    }
    InvokeOnAudioSourcePlay(*this);
}

bool AudioSource::PlayScriptFilter(AudioManager& manager)
{
    dynamic_array<FMOD::DSP*> dsps(kMemTempAlloc);
    if (!CollectFilterDSPs(dsps, true))
        return true;
    FMOD::DSP* dsp = dsps[0];
    void* userData = nullptr;
    dsp->getUserData(&userData);
    AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData);
    if (filter == nullptr)
    {
        LogMessage(FormatString("Only custom filters can be played. Please add a custom filter or an audioclip to the audiosource (%s).",
                       m_GameObject != nullptr ? m_GameObject->GetName() : "")
                       .c_str(),
            0, "", 0, kSourceLogWarning, 0);
        return true;
    }
    if (filter->m_PlayingListener != nullptr)
    {
        LogMessage("GameObject has both an AudioSource and an AudioListener attached. While built-in filters like lowpass are instantiated "
                   "separately, the custom script DSP filter components may only be used by either the AudioSource or AudioListener at a "
                   "time. In this case it was attached to the AudioListener first, so it remains connected to this.",
            0, "", 0, kSourceLogWarning, GetInstanceID());
        return false;
    }
    filter->SetPlayingSource(this);
    m_PlayingDSP = dsp;
    QUARN_SOURCE_CALL(m_PlayingDSP->remove());
    FMOD::Channel* fmodChannel = nullptr;
    const FMOD_RESULT result = manager.GetFMODSystem()->playDSP(FMOD_CHANNEL_FREE, m_PlayingDSP, true, &fmodChannel);
    if (result == FMOD_ERR_CHANNEL_ALLOC)
    {
        LogMessage("Ran out of virtual channels. Sound will not be played.", 0, "", 0, kSourceLogWarning, GetInstanceID());
        return false;
    }
    if (result != FMOD_OK || fmodChannel == nullptr)
    {
        LogMessage(FormatString("Sound could not be played. FMOD Error: %s", FMOD_ErrorString(result)).c_str(), 0, "", 0, 1, GetInstanceID());
        return false;
    }
    QUARN_SOURCE_CALL(fmodChannel->setMode(FMOD_LOOP_NORMAL | FMOD_3D | FMOD_SOFTWARE));
    int samplerate = 0;
    QUARN_SOURCE_CALL(manager.GetFMODSystem()->getSoftwareFormat(&samplerate, NULL, NULL, NULL, NULL, NULL));
    QUARN_SOURCE_CALL(fmodChannel->setFrequency(float(samplerate)));
    m_Channel = SoundChannel::Create(SoundHandle(), true);
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
        channel->SetFMODChannel(fmodChannel);
    return true;
}

void AudioSource::ReleasePlayingDSP()
{
    if (m_PlayingDSP == nullptr)
        return;
    QUARN_SOURCE_CALL(m_PlayingDSP->remove());
    void* userData = nullptr;
    QUARN_SOURCE_CALL(m_PlayingDSP->getUserData(&userData));
    if (AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData))
        filter->SetPlayingSource(nullptr);
    m_PlayingDSP = nullptr;
}

void AudioSource::PlayOneShot(AudioClip& clip, float volumeScale)
{
    AudioManager* manager = EnabledAudioManager();
    if (manager == nullptr)
        return;
    if (!IsAddedToManager())
    {
        LogMessage("Can not play a disabled audio source", 0, "", 0, kSourceLogWarning, GetInstanceID());
        return;
    }
    if (clip.m_Ambisonic && m_Spatialize)
        LogMessage("Playing an ambisonic audio clip on a spatialized audio source is not expected. Spatialization, distance attenuation, and "
                   "SetSpatializerFloat script calls will not work as expected.",
            0, "", 0, kSourceLogWarning, GetInstanceID());
    SetupGroups();
    if (clip.GetLoadState() == 0)
        clip.LoadAudioData();
    OneShot* shot = new (NewWithLabel(sizeof(OneShot), kMemAudio, alignof(OneShot), __FILE__, __LINE__)) OneShot();
    shot->channel = clip.CreateChannel(true, 0);
    SoundChannelInstance* channel = shot->channel.GetInstance();
    if (channel == nullptr)
    {
        DestroyOneShot(shot);
        return;
    }
    channel->m_Flags |= 1u;
    channel->m_VolumeScale = volumeScale;
    channel->UpdateVolume();
    QUARN_SOURCE_CALL(channel->SetLoop(false)); // one-shots never loop
    if (clip.m_Ambisonic)
        SetupAmbisonicDecoder(channel);
    if (m_dryGroup != nullptr)
        QUARN_SOURCE_CALL(channel->setChannelGroup(m_dryGroup));
    m_OneShots.PushFront(shot->node);
    ApplyAllSettings();
    ApplyCacheToChannel(channel);
    UpdateSpatializerData();
    UpdateAmbisonicDecoderData();
    manager->AddActiveSource(this);
    m_UserPaused = false;
    UpdatePauseState();
    InvokeOnAudioSourcePlay(*this);
}

void AudioSource::Stop(bool stopOneShots)
{
    m_PendingPlayOnAwake = m_ScheduledStartSet = m_ScheduledEndSet = false;
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
        channel->Stop();
    m_Channel.Release();
    if (stopOneShots)
        m_OneShots.ForEach([](OneShot* shot) {
            if (SoundChannelInstance* channel = shot->channel.GetInstance())
                channel->Stop();
            DestroyOneShot(shot);
        });
    ReleasePlayingDSP();
    CleanupIfIdle(false);
}

void AudioSource::CleanupIfIdle(bool ignoreFeeds)
{
    if (m_Channel.GetInstance() != nullptr || !m_OneShots.Empty() || (!ignoreFeeds && !m_Feeds.Empty()))
        return;
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->RemoveActiveSource(this);
}

void AudioSource::Pause()
{
    m_UserPaused = true;
    UpdatePauseState();
}

void AudioSource::UnPause()
{
    m_UserPaused = false;
    UpdatePauseState();
}

void AudioSource::UpdatePauseState()
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr)
        return;
    bool paused = m_UserPaused;
    if (manager->IsPaused(m_IgnoreListenerPause))
    {
        if (m_PauseStartDSPClock == 0)
            m_PauseStartDSPClock = manager->GetDSPClock();
        paused = true;
    }
    else if (m_PauseStartDSPClock != 0)
    {
        SoundChannelInstance* channel = m_Channel.GetInstance();
        const uint64_t ticks = manager->GetDSPClock() - m_PauseStartDSPClock;
        for (FMOD_DELAYTYPE type : {FMOD_DELAYTYPE_DSPCLOCK_START, FMOD_DELAYTYPE_DSPCLOCK_END})
        {
            const bool set = type == FMOD_DELAYTYPE_DSPCLOCK_START ? m_ScheduledStartSet : m_ScheduledEndSet;
            if (channel == nullptr || !set)
                continue;
            unsigned int hi = 0, lo = 0;
            QUARN_SOURCE_CALL(channel->getDelay(type, &hi, &lo));
            const uint64_t shifted = ((uint64_t(hi) << 32) | lo) + ticks;
            QUARN_SOURCE_CALL(channel->setDelay(type, unsigned(shifted >> 32), unsigned(shifted)));
        }
        m_PauseStartDSPClock = 0;
    }
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
    {
        channel->m_Paused = paused;
        channel->UpdatePauseState();
    }
    m_OneShots.ForEach([paused](OneShot* shot) {
        if (SoundChannelInstance* channel = shot->channel.GetInstance())
        {
            channel->m_Paused = paused;
            channel->UpdatePauseState();
        }
    });
}

bool AudioSource::IsPlaying() const
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager != nullptr && manager->IsScheduled(this) && !m_UserPaused)
        return true;
    if (!m_OneShots.Empty() && !m_UserPaused)
        return true;
    SoundChannelInstance* channel = m_Channel.GetInstance();
    if (channel == nullptr || channel->m_Paused)
        return false;
    bool playing = false;
    if (channel->isPlaying(&playing) == FMOD_OK && playing)
        return true;
    return channel->m_PendingNode.IsLinked();
}

// Settings.

namespace
{
    // The single key (0, value) a setter writes: storage kept, non-finite keys dropped.
    void SetSingleKeyFromSetter(AnimationCurve& curve, float value)
    {
        SetSingleKey(curve, value);
        curve.RemoveInvalidKeys();
        curve.InvalidateCache();
    }

    float FirstKeyValue(const AnimationCurve& curve)
    {
        return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
    }

    bool SourceCurvesEqual(const AnimationCurve& a, const AnimationCurve& b)
    {
        if (a.GetKeyCount() != b.GetKeyCount() || a.GetPreInfinity() != b.GetPreInfinity() || a.GetPostInfinity() != b.GetPostInfinity() ||
            a.GetRotationOrder() != b.GetRotationOrder())
            return false;
        for (int i = 0; i < a.GetKeyCount(); ++i)
        {
            const Keyframe& x = a.GetKey(i);
            const Keyframe& y = b.GetKey(i);
            if (x.time != y.time || x.value != y.value || x.inSlope != y.inSlope || x.outSlope != y.outSlope)
                return false;
        }
        return true;
    }
}

void AudioSource::SetVolume(float volume)
{
    m_Volume = std::clamp(volume, 0.0f, 1.0f);
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
        QUARN_SOURCE_CALL(channel->SetLoop(loop));
    m_OneShots.ForEach([](OneShot* shot) {
        if (SoundChannelInstance* channel = shot->channel.GetInstance())
            QUARN_SOURCE_CALL(channel->SetLoop(false));
    });
}

void AudioSource::SetPriority(int32_t priority)
{
    m_Priority = std::clamp(priority, 0, 256);
}

void AudioSource::SetDopplerLevel(float level)
{
    m_DopplerLevel = std::clamp(level, 0.0f, 5.0f);
}

void AudioSource::SetMinDistance(float distance)
{
    m_MinDistance = distance < 0.0f ? 0.0f : distance;
}

void AudioSource::SetMaxDistance(float distance)
{
    m_MaxDistance = distance < m_MinDistance ? m_MinDistance : distance;
}

void AudioSource::SetPanStereo(float pan)
{
    m_Pan2D = std::clamp(pan, -1.0f, 1.0f);
}

float AudioSource::GetSpatialBlend() const
{
    return FirstKeyValue(m_PanLevelCustomCurve);
}

void AudioSource::SetSpatialBlend(float blend)
{
    SetSingleKeyFromSetter(m_PanLevelCustomCurve, std::clamp(blend, 0.0f, 1.0f));
}

float AudioSource::GetReverbZoneMix() const
{
    return FirstKeyValue(m_ReverbZoneMixCustomCurve);
}

void AudioSource::SetReverbZoneMix(float mix)
{
    SetSingleKeyFromSetter(m_ReverbZoneMixCustomCurve, std::clamp(mix, 0.0f, 1.1f));
}

float AudioSource::GetSpread() const
{
    return FirstKeyValue(m_SpreadCustomCurve) * 360.0f;
}

void AudioSource::SetSpread(float degrees)
{
    SetSingleKeyFromSetter(m_SpreadCustomCurve, std::clamp(degrees, 0.0f, 360.0f) / 360.0f);
}

void AudioSource::SetIgnoreListenerPause(bool ignore)
{
    if (ignore == m_IgnoreListenerPause)
        return;
    m_IgnoreListenerPause = ignore;
    UpdatePauseState();
}

AnimationCurve* AudioSource::GetCurve(int32_t type)
{
    switch (type)
    {
        case kCustomRolloffCurve: return &m_RolloffCustomCurve;
        case kSpatialBlendCurve: return &m_PanLevelCustomCurve;
        case kReverbZoneMixCurve: return &m_ReverbZoneMixCustomCurve;
        case kSpreadCurve: return &m_SpreadCustomCurve;
        default: return nullptr;
    }
}

AnimationCurve AudioSource::GetCustomCurve(int32_t type)
{
    AnimationCurve copy(kMemDynamicArray);
    if (const AnimationCurve* curve = GetCurve(type); curve != nullptr && curve->GetKeyCount() > 0)
        copy.Assign(&curve->GetKey(0), &curve->GetKey(0) + curve->GetKeyCount());
    copy.RemoveInvalidKeys();
    copy.InvalidateCache();
    return copy;
}

void AudioSource::SetCustomCurve(int32_t type, const AnimationCurve& curve)
{
    AnimationCurve* stored = GetCurve(type);
    if (stored == nullptr || SourceCurvesEqual(*stored, curve))
        return;
    *stored = curve;
    const int count = stored->GetKeyCount();
    const float last = count > 0 ? stored->GetKey(count - 1).time : 0.0f;
    // A curve ending at time 0 or before has no length to normalise: its times stay.
    if (last > 0.0f && std::isfinite(last))
        stored->ScaleTime(1.0f / last);
    stored->InvalidateCache();
    if (type == kCustomRolloffCurve)
        ++cache.settingsStamp;
}

float AudioSource::CalculateRolloff(float distance) const
{
    const float minDistance = m_MinDistance;
    const float maxDistance = m_MaxDistance;
    float value;
    switch (m_RolloffMode)
    {
        case 0:
        {
            AudioManager* manager = GetAudioManagerIfExists();
            const float scale = manager != nullptr ? manager->m_RolloffScale : 1.0f;
            if (distance > minDistance && scale != 1.0f)
                distance = (distance - minDistance) * scale + minDistance;
            value = minDistance / std::max(distance, 0.000001f);
            break;
        }
        case 1:
            if (maxDistance - minDistance <= 0.0f)
                return 0.0f;
            value = (maxDistance - distance) / (maxDistance - minDistance);
            break;
        case 2:
            if (!(maxDistance > 0.0f))
                return 0.0f;
            value = m_RolloffCustomCurve.Evaluate(distance / maxDistance);
            break;
        default: value = 1.0f; break;
    }
    return value < 0.0f ? 0.0f : std::min(value, 1.0f);
}

void AudioSource::SetPitch(float pitch)
{
    if (std::isinf(pitch))
    {
        LogMessage("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!", 0, "", 0, kSourceLogWarning, GetInstanceID());
        return;
    }
    if (std::isnan(pitch))
    {
        LogMessage("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!", 0, "", 0, kSourceLogWarning, GetInstanceID());
        return;
    }
    AudioClip* clip = GetClip();
    if (clip != nullptr && pitch < 0.0f && clip->m_CompressionFormat != 0 && clip->m_LoadType != 0)
    {
        LogMessage("Attempt to set pitch to a negative value in AudioSource::SetPitch ignored! This is only supported for AudioClips which are stored "
                   "in an uncompressed format or will be decompressed at load time.",
            0, "", 0, kSourceLogWarning, GetInstanceID());
        return;
    }
    m_Pitch = pitch;
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
    {
        channel->m_Pitch = pitch;
        channel->UpdatePitch();
    }
    m_OneShots.ForEach([pitch](OneShot* shot) {
        if (SoundChannelInstance* channel = shot->channel.GetInstance())
        {
            channel->m_Pitch = pitch;
            channel->UpdatePitch();
        }
    });
}

void AudioSource::SetClip(AudioClip* clip)
{
    const int32_t id = clip != nullptr ? clip->GetInstanceID() : 0;
    if (id == m_AudioClip.instanceID)
        return;
    Stop(true);
    m_AudioClip.instanceID = id;
}

uint32_t AudioSource::GetTimeSamples() const
{
    unsigned int position = 0;
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
        if (channel->GetPositionPCM(&position) == FMOD_OK)
            return position;
    return m_SamplePosition;
}

void AudioSource::SetTimeSamples(uint32_t position)
{
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
        QUARN_SOURCE_CALL(channel->SetPositionPCM(position));
    m_SamplePosition = position;
}

float AudioSource::GetTime() const
{
    AudioClip* clip = GetClip();
    if (clip == nullptr || clip->GetFrequency() <= 0 || m_Channel.GetInstance() == nullptr)
        return 0.0f;
    return float(GetTimeSamples()) / float(clip->GetFrequency());
}

void AudioSource::SetTime(float seconds)
{
    AudioClip* clip = GetClip();
    const uint32_t position = clip != nullptr ? uint32_t(float(clip->GetFrequency()) * seconds) : 0;
    if (clip != nullptr)
        if (SoundChannelInstance* channel = m_Channel.GetInstance())
            QUARN_SOURCE_CALL(channel->SetPositionPCM(position));
    m_SamplePosition = position;
}

namespace
{
    void SetScheduledTime(AudioSource& source, FMOD_DELAYTYPE type, double time)
    {
        SoundChannelInstance* channel = source.m_Channel.GetInstance();
        AudioManager* manager = GetAudioManagerIfExists();
        if (channel == nullptr || manager == nullptr || manager->GetFMODSystem() == nullptr)
            return;
        (type == FMOD_DELAYTYPE_DSPCLOCK_START ? source.m_ScheduledStartSet : source.m_ScheduledEndSet) = true;
        int rate = 0;
        QUARN_SOURCE_CALL(manager->GetFMODSystem()->getSoftwareFormat(&rate, NULL, NULL, NULL, NULL, NULL));
        // The kit's clock runs on while paused; the script-visible one does not.
        const uint64_t ticks = uint64_t(double(rate) * time) + manager->GetPausedDSPTime();
        QUARN_SOURCE_CALL(channel->setDelay(type, unsigned(ticks >> 32), unsigned(ticks)));
    }
}

void AudioSource::SetScheduledStartTime(double time)
{
    SetScheduledTime(*this, FMOD_DELAYTYPE_DSPCLOCK_START, time);
}

void AudioSource::SetScheduledEndTime(double time)
{
    SetScheduledTime(*this, FMOD_DELAYTYPE_DSPCLOCK_END, time);
}

// Life cycle.

void AudioSource::Awake(int32_t mode)
{
    if (IsAddedToManager())
        ApplyAllSettings();
    AudioBehaviour::Awake(mode);
}

void AudioSource::AddToManager()
{
    AttachFeeds();
    if (!m_PlayOnAwake || !IsWorldPlaying())
        return;
    AudioManager* manager = EnabledAudioManager();
    if (manager != nullptr && manager->HasListener())
    {
        m_PendingPlayOnAwake = false;
        Play(0.0);
        return;
    }
    // Without a listener the source starts at its first update.
    m_PendingPlayOnAwake = true;
    if (AudioClip* clip = GetClip())
        clip->LoadAudioData();
    if (manager != nullptr)
        manager->AddActiveSource(this);
}

void AudioSource::RemoveFromManager()
{
    Stop(true);
    ReleaseFMODObjects();
    MuteFeeds();
}

void AudioSource::CleanupOnMainThread()
{
    DetachFeeds();
    AudioBehaviour::CleanupOnMainThread();
}

VideoAudioFeed* AudioSource::CreateVideoAudioFeed(int channels, int sampleRate)
{
    if (EnabledAudioManager() == nullptr || VideoAudioFeed::RingCapacity(channels, sampleRate) == 0)
        return nullptr;
    SetupGroups();
    void* memory = NewWithLabel(sizeof(VideoAudioFeed), kMemVideo, 16, __FILE__, __LINE__);
    VideoAudioFeed* feed = new (memory) VideoAudioFeed(channels, sampleRate, GetInstanceID());
    if (!feed->CreateChannel())
    {
        feed->~VideoAudioFeed();
        FreeWithLabel(feed, kMemVideo);
        return nullptr;
    }
    m_Feeds.PushFront(feed->m_Node);
    SoundChannelInstance* channel = feed->GetChannel();
    QUARN_SOURCE_CALL(channel->setChannelGroup(m_dryGroup));
    ApplyAllSettings();
    ApplyCacheToChannel(channel);
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->AddActiveSource(this);
    return feed;
}

void AudioSource::ReleaseVideoAudioFeed(VideoAudioFeed* feed)
{
    if (feed == nullptr)
        return;
    // A detached feed belongs to no source any more; a live one names its source.
    AudioSource* source = nullptr;
    if (feed->m_Node.IsLinked())
    {
        Object* object = InstanceIDToObject(feed->GetSourceInstanceID());
        if (object != nullptr && object->IsDerivedFrom(&AudioSource::s_TypeRecord))
            source = static_cast<AudioSource*>(object);
    }
    feed->ReleaseChannel();
    feed->m_Node.Unlink();
    feed->~VideoAudioFeed();
    FreeWithLabel(feed, kMemVideo);
    if (source != nullptr)
        source->CleanupIfIdle(false);
}

void AudioSource::AttachFeeds()
{
    if (m_Feeds.Empty())
        return;
    SetupGroups();
    ApplyAllSettings();
    m_Feeds.ForEach([this](VideoAudioFeed* feed) {
        SoundChannelInstance* channel = feed->GetChannel();
        if (channel == nullptr)
            return;
        QUARN_SOURCE_CALL(channel->setChannelGroup(m_dryGroup));
        ApplyCacheToChannel(channel);
        QUARN_SOURCE_CALL(channel->setMute(m_Mute));
    });
}

void AudioSource::MuteFeeds()
{
    m_Feeds.ForEach([](VideoAudioFeed* feed) {
        if (SoundChannelInstance* channel = feed->GetChannel())
            QUARN_SOURCE_CALL(channel->setMute(true));
    });
    CleanupIfIdle(true);
}

void AudioSource::DetachFeeds()
{
    m_Feeds.ForEach([](VideoAudioFeed* feed) {
        feed->ReleaseChannel();
        feed->m_Node.Unlink();
        feed->m_Detached.store(true, std::memory_order_release);
    });
    CleanupIfIdle(false);
}

void AudioSource::ReleaseFMODObjects()
{
    Stop(true);
    m_PlayableChannels.clear();
    if (m_GameObject != nullptr)
    {
        for (int32_t i = 0; i < m_GameObject->GetComponentCount(); ++i)
        {
            Component* component = m_GameObject->GetComponentAtIndex(i);
            if (component->IsDerivedFrom(&AudioFilter::s_TypeRecord))
                static_cast<AudioFilter*>(component)->ReleaseDSP();
            else
                ReleaseScriptFilterDSP(component);
        }
    }
    m_SpatializerData = nullptr;
    if (m_SpatializerDSP != nullptr)
        QUARN_SOURCE_CALL(m_SpatializerDSP->release());
    m_SpatializerDSP = nullptr;
    ReleaseAmbisonicData();
    if (m_dryGroup != nullptr)
        QUARN_SOURCE_CALL(m_dryGroup->release());
    if (m_wetGroup != nullptr)
        QUARN_SOURCE_CALL(m_wetGroup->release());
    m_dryGroup = m_wetGroup = nullptr;
}

void AudioSource::Update()
{
    if (m_PendingPlayOnAwake)
    {
        m_PendingPlayOnAwake = false;
        Play(0.0);
        if (!IsPlaying())
        {
            if (AudioManager* manager = GetAudioManagerIfExists())
                manager->RemoveActiveSource(this);
            return;
        }
    }
    // Finished one-shots leave with the per-frame parameter update.
    m_OneShots.ForEach([](OneShot* shot) {
        bool playing = false;
        SoundChannelInstance* channel = shot->channel.GetInstance();
        if (channel == nullptr || channel->isPlaying(&playing) != FMOD_OK || !playing)
            if (channel == nullptr || !channel->m_PendingNode.IsLinked())
                DestroyOneShot(shot);
    });
    // Nothing plays any more: the source leaves the active list; its filter units keep
    // running, so an echo or a reverb rings out.
    if (m_Channel.GetInstance() == nullptr && m_OneShots.Empty() && m_Feeds.Empty())
    {
        CleanupIfIdle(false);
        return;
    }
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::ResolveVelocityUpdateMode(m_GameObject);
    if (m_VelocityUpdateMode == 2)
        UpdateParameters();
}

void AudioSource::FixedUpdate()
{
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::ResolveVelocityUpdateMode(m_GameObject);
    if (m_VelocityUpdateMode == 1)
        UpdateParameters();
}

void RegisterAudioSourceType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AudioSource::s_TypeRecord, &AudioBehaviour::s_TypeRecord, "AudioSource", "",
        AudioSource::kClassID, int32_t(sizeof(AudioSource)), false, false);
    s_Info.factory = ProduceObjectOfClass<AudioSource>;
    s_Info.initializeClass = AudioSource::InitializeClass;
    s_Info.module = "Audio";
    TypeRegistry::RegisterType(s_Info);
}
