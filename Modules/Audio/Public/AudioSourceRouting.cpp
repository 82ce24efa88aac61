// An audio source's routing: its output group, its filter and effect chain, the
// bypasses and the spatializer, and what it plays as samples and spectrum.

#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioFilter.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource_local.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"

#include <algorithm>
#include <cmath>

// Can be called again at any time: groups that already exist are kept, and the spatializer is made
// or released only when it disagrees with m_Spatialize. Without a sound system it returns before
// touching anything.
void AudioSource::SetupGroups()
{
    AudioManager* manager = AudioSourceLocal::EnabledAudioManager();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return;
    FMOD::System* system = manager->GetFMODSystem();
    if (m_dryGroup == nullptr)
        QUARN_SOURCE_CALL(system->createChannelGroup("ASrcDryGroup", &m_dryGroup));
    if (m_wetGroup == nullptr)
        QUARN_SOURCE_CALL(system->createChannelGroup("ASrcWetGroup", &m_wetGroup));
    // The data pointer came from CreateDSP together with the unit, so it is cleared along with it.
    // UpdateSpatializerData takes the null as a sign that there is nothing to fill.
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
    // This also runs when nothing new was made, since it ends in RebuildFilterChain, which puts
    // the spatializer and the filters into the groups.
    if (m_dryGroup != nullptr && m_wetGroup != nullptr)
        RefreshOutputRouting();
    // Whatever is about to play (a clip, a one-shot, a feed, a playable) finds the
    // mixer it plays into, and those that mixer plays into, running.
    WakeOutputMixer();
}

// A null result means there is no audio manager, and RefreshOutputRouting then leaves the existing
// links alone. A mixer group with a channel group wins over both flags.
FMOD::ChannelGroup* AudioSource::GetOutputGroup() const
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr)
        return nullptr;
    // Into a mixer group's channel group when it can be had; otherwise the audio
    // manager's groups, chosen by the two flags.
    if (const AudioMixerGroup* group = AudioSourceLocal::ResolveMixerGroup(m_OutputAudioMixerGroup.instanceID))
    {
        if (FMOD::ChannelGroup* channelGroup = group->GetChannelGroup())
            return channelGroup;
    }
    // One flag picks the group with or without effects, the other the group with or without
    // listener volume. Bypassing effects while keeping the volume, for example, gives
    // GetChannelGroupNoFXUseVolume.
    if (!m_BypassListenerEffects)
        return m_IgnoreListenerVolume ? manager->GetChannelGroupFXIgnoreVolume() : manager->GetChannelGroupFXUseVolume();
    return m_IgnoreListenerVolume ? manager->GetChannelGroupNoFXIgnoreVolume() : manager->GetChannelGroupNoFXUseVolume();
}

// Links dry group to wet group to output, or dry group straight to output when effects are
// bypassed. Each link is made only if the present parent differs, so repeated calls don't reattach
// groups. Until both groups exist it does nothing, and the setters that call it merely store their
// value for SetupGroups to apply.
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
    // Cleared before reuse, so that a failed query can't leave the dry group's parent here to be
    // taken for the wet group's.
    parentGroup = nullptr;
    QUARN_SOURCE_CALL(m_wetGroup->getParentGroup(&parentGroup));
    if (parentGroup != output)
        QUARN_SOURCE_CALL(output->addGroup(m_wetGroup));
    // Needed even if no link changed: the bypass flag also decides which group holds the
    // spatializer and whether the filters are active.
    RebuildFilterChain();
}

// Appends units in component order, which becomes the order of the effect chain. The create flag
// matters for script filters alone, and then only on an active object; an AudioFilter component is
// always asked for its unit. The result also counts entries that were in the array before the
// call.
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

// Takes out and adds back the units one by one, so the chain matches the current component order
// however it stood before. Units it skips stay where they are connected.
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
        // Removing first is what gives the unit a new place. If it stayed put, a component
        // inserted ahead of others would leave the chain in its old order.
        QUARN_SOURCE_CALL(dsp->remove());
        QUARN_SOURCE_CALL(m_wetGroup->addDSP(dsp, 0));
    }
    // Before the filters, in the dry group, unless asked to come after them; with the
    // filters bypassed no signal passes the wet group's units, so it stays dry.
    if (m_SpatializerDSP != nullptr)
    {
        // Removed from whichever group holds it, because a change of m_BypassEffects or
        // m_SpatializePostEffects can move it from one group to the other.
        QUARN_SOURCE_CALL(m_SpatializerDSP->remove());
        if (m_BypassEffects || !m_SpatializePostEffects)
            QUARN_SOURCE_CALL(m_dryGroup->addDSP(m_SpatializerDSP, NULL));
        else
            QUARN_SOURCE_CALL(m_wetGroup->addDSP(m_SpatializerDSP, NULL));
    }
    // A virtual source keeps its units in the chain but inactive. This also applies the effects
    // bypass to the filters just added.
    SetDSPsActive(!m_IsVirtual);
}

// The spatializer follows the argument alone, while AudioFilter components also need the effects
// bypass to be off. Script filters are passed over and keep their state.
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

// Adding a component of any type to the object rebuilds the chain, so a new filter is heard
// without restarting the source. A source with no wet group yet is left for SetupGroups.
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
    // Compares with the unit, not with the old flag. If the flag was already true but creation had
    // failed, another call with true goes on to SetupGroups and tries again.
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
    // With no spatializer there is nothing to move; RebuildFilterChain reads the flag once a unit
    // is created.
    if (m_SpatializerDSP == nullptr)
    {
        if (changed)
            ++cache.settingsStamp;
        return;
    }
    RebuildFilterChain();
    ++cache.settingsStamp;
}

// Reads the dry group, which lies ahead of the filters in the wet group, so their effect is not in
// the samples. A source that has no groups yet gives silence. The buffer must hold count floats.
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

// Brings the stored fields into range and passes them on to whatever is live. UpdateCache comes
// last, after the values have been corrected.
void AudioSource::ApplyAllSettings()
{
    if (m_dryGroup != nullptr && m_wetGroup != nullptr)
        RefreshOutputRouting();
    // NaN values stay as they are (std::clamp keeps them).
    m_DopplerLevel = std::isnan(m_DopplerLevel) ? m_DopplerLevel : std::clamp(m_DopplerLevel, 0.0f, 5.0f);
    // Going through the setter reaches the playing channels too. A value the setter refuses leaves
    // m_Pitch as it was.
    SetPitch(m_Pitch);
    m_Priority = std::clamp(m_Priority, 0, 256);
    // The minimum is corrected first because the maximum is then measured against it: -2 and -5
    // become 0 and 0.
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
