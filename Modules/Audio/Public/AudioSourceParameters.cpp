// An audio source's per-frame parameters: the 3D cache of its distance and its
// listener, the audibility, what it applies to its channel, and its low-pass filter.

#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/VideoAudioFeed.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource_local.h"
#include "Modules/Audio/Public/NativeAudioEffectHost.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The physics module's rigid body on the source's own GameObject, when the module
    // is there.
    bool PhysicsRigidbodyVelocity(GameObject* gameObject, Vector3f& velocity)
    {
        // Without a physics module, a game object or a rigid body answer this returns false, and
        // UpdateCache then derives the velocity from the change in position.
        PhysicsModuleInterface* physics = GetPhysicsModule();
        return physics != nullptr && gameObject != nullptr && physics->GetRigidbodyVelocity(*gameObject, velocity);
    }

    // UpdateCache asks through this pointer, so the source of the velocity can be swapped without
    // touching the update. It starts as the physics query.
    RigidbodyVelocityQuery s_RigidbodyVelocity = PhysicsRigidbodyVelocity;

    // The state of a plug-in unit (its user data), or null.
    NativeAudioEffectState* SpatializerStateOf(FMOD::DSP* dsp)
    {
        void* userData = nullptr;
        // A unit that is missing or refuses the query gives null, so callers test one pointer
        // before they use the plug-in's callback or description.
        if (dsp == nullptr || dsp->getUserData(&userData) != FMOD_OK)
            return nullptr;
        return static_cast<NativeAudioEffectState*>(userData);
    }

    // A curve with one key (or no distance range) is a constant; otherwise it is
    // evaluated at the normalised distance.
    float CurveValue(const AnimationCurve& curve, float normalisedDistance, float maxDistance)
    {
        // An empty curve has no key to read, so it counts as zero before the constant case takes
        // key 0.
        if (curve.GetKeyCount() == 0)
            return 0.0f;
        // The negated test also catches a NaN range. With no usable range, a curve of several keys
        // is held at its first key.
        if (curve.GetKeyCount() == 1 || !(maxDistance > 0.0f))
            return curve.GetKey(0).value;
        return curve.Evaluate(normalisedDistance);
    }
}

void SetRigidbodyVelocityQuery(RigidbodyVelocityQuery query)
{
    // Null puts the physics query back, so the pointer is not left empty by a caller that
    // withdraws its own.
    s_RigidbodyVelocity = query != nullptr ? query : PhysicsRigidbodyVelocity;
}

// Gathers what ApplyCacheToChannel and UpdateLowPassFilter read afterwards, so it has to run
// before them in an update. The order inside matters too: the distance feeds the curves, the blend
// feeds the Doppler pitch, and the attenuation feeds the volume.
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
        // cache.position still holds the previous update's position here, which is why it is
        // overwritten only below. A move of 0.5 units with an inverse delta time of 60 gives a
        // speed of 30 units a second; without a time manager the speed is zero.
        velocity = (position - cache.position) * (time != nullptr ? time->GetActiveClock().m_InvDeltaTime : 0.0f);
    }
    cache.position = position;
    cache.velocity = velocity;
    if (listener != nullptr)
    {
        // The vector points from the listener to the source, and the Doppler step relies on that
        // direction for its sign.
        cache.relativePosition = position - listener->GetPosition();
        cache.distance = Magnitude(cache.relativePosition);
        cache.relativeVelocity = velocity - listener->GetVelocity();
    }
    else
    {
        // Without a listener the source counts as being at distance zero. The relative position
        // still gets unit length, so it keeps a direction, and the zero relative velocity leaves
        // the Doppler shift out.
        cache.distance = 0.0f;
        cache.relativeVelocity = Vector3f::zero;
        cache.relativePosition = Vector3f(0.0f, 0.0f, 1.0f);
    }

    // Pan level, spread and stereo pan.
    const float n = m_MaxDistance > 0.0f ? cache.distance / m_MaxDistance : 0.0f;
    cache.spatialBlendLevel = std::clamp(CurveValue(m_PanLevelCustomCurve, n, m_MaxDistance), 0.0f, 1.0f);
    // The curve gives a fraction of a full circle: 0.25 becomes 90 degrees. Clamping comes before
    // scaling, so the result stays within 0 to 360.
    cache.spread = std::clamp(CurveValue(m_SpreadCustomCurve, n, m_MaxDistance), 0.0f, 1.0f) * 360.0f;
    cache.stereoPan = std::clamp(m_Pan2D, -1.0f, 1.0f);
    cache.minDistance = m_MinDistance;
    cache.maxDistance = m_MaxDistance;

    // Reverb-zone send.
    if (m_BypassReverbZones)
    {
        // The mix is the linear value handed to plug-ins, the room level is the same send for the
        // kit in hundredths of a decibel. Both are set in each branch so that they don't drift
        // apart.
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
            // Above 1 the level rises linearly instead of by logarithm, and the mix stops at 1.1,
            // which gives a room level of 1000.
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
            // Up to 1 the level is logarithmic: a mix of 0.5 gives -602, about -6 dB, and a mix of
            // 1 gives 0, where the linear branch takes over.
            cache.reverbRoomLevel = int32_t(std::log10(x) * 2000.0f);
        }
        else
        {
            cache.reverbZoneMix = x;
            // A mix of exactly zero ends here, because its logarithm is not finite and could not
            // be converted to an integer.
            cache.reverbRoomLevel = -10000;
        }
    }

    // Doppler, with the level the previous update cached.
    if (m_DopplerLevel > 0.0f && cache.spatialBlendLevel > 0.0f)
    {
        // A changed m_DopplerLevel reaches the pitch one update later, since the cached level is
        // renewed after this block. Setting it to zero acts at once, because the condition reads
        // the member itself.
        const float factor = (manager != nullptr ? manager->m_DopplerFactor : 1.0f) * cache.dopplerLevel;
        const float r = Magnitude(cache.relativePosition);
        // This is the speed along the line to the listener, positive when the source moves away.
        // The test on r avoids a division by zero when both are at the same point.
        const float v = r > 0.0f ? Dot(cache.relativeVelocity, cache.relativePosition) / r : 0.0f;
        const float a = (340.0f - factor * v) / 340.0f;
        // With a factor of 1 and a source receding at 34 units a second, a is 0.9; at a blend of
        // 0.5 the pitch becomes 0.5 + 0.45 = 0.95. The lower bound keeps the Doppler part positive
        // when the source recedes at 340 or faster.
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
        // Zero from the callback means success. On another result the rolloff value computed above
        // stays in use.
        if (m_SpatializerData->distanceAttenuationCallback(spatializerState, cache.distance, attenuation, &answer) == 0)
            attenuation = answer;
    }
    cache.attenuation = attenuation;
    // The volume is worked out after the attenuation is final, because ComputeAudibility may fold
    // the attenuation into it. cache.attenuation itself stays unblended for voices without a
    // spatializer.
    cache.volume = ComputeAudibility(attenuation, spatializerState);
    cache.mute = m_Mute;
    cache.priority = m_Priority;
}

// Returns the volume for the voices and, as a side effect, sets the spatializer's input mix and
// the dry group's audibility factor. The distance level goes to one place per case, so that it
// isn't applied twice.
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
            // The plug-in applies the distance itself, so its input stays at full level and just
            // the audibility factor learns of the loss.
            SetDSPInputMix(m_SpatializerDSP, 1.0f);
            audibilityFactor = blended;
        }
        else if (m_SpatializePostEffects && !m_BypassEffects)
        {
            // The spatializer sits behind the effects here, so the level is reduced at its input
            // and the effects before it still get the full signal.
            SetDSPInputMix(m_SpatializerDSP, blended);
            audibilityFactor = blended;
        }
        else
        {
            SetDSPInputMix(m_SpatializerDSP, 1.0f);
            // Here the voice's volume carries the distance level. The audibility factor stays at
            // 1, or the loss would be counted a second time.
            volume *= blended;
        }
    }
    if (m_dryGroup != nullptr)
        QUARN_SOURCE_CALL(m_dryGroup->setAudibilityFactor(audibilityFactor));
    return volume;
}

bool AudioSource::ApplyCacheToChannel(SoundChannelInstance* channel)
{
    // A missing voice reports true, so it does not keep the source's effects running in
    // UpdateParameters.
    if (channel == nullptr)
        return true;
    // With a spatializer the plug-in pans and the level comes through the volume; a
    // decoded ambisonic voice gets its level through its own attenuation.
    const bool spatialized = m_SpatializerDSP != nullptr && m_SpatializerData != nullptr;
    FMOD::DSP* decoder = channel->m_AmbisonicDecoderDSP;
    const bool decoded = decoder != nullptr && m_AmbisonicData != nullptr;
    // The order of the tests decides the case: a spatializer wins over an ambisonic decoder. A
    // decoder without m_AmbisonicData has no block to take a level from, so it falls back to the
    // ordinary attenuation.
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
        // The same blend as in ComputeAudibility: an attenuation of 0.2 at a blend of 0.5 gives
        // 0.6. It is multiplied into the volume on both paths below, so it has to be known before
        // either.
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
        // These values mirror the single calls further down: no pan or blend when a plug-in pans,
        // and a closed reverb send when it sends itself. A change to one path needs the same
        // change in the other, or voices differ by the path they take.
        const SoundChannelInstance::FrameParameters frame{position, velocity, panned ? cache.spatialBlendLevel : 0.0f, cache.spread, panned,
            panned ? cache.stereoPan : 0.0f, cache.minDistance, cache.maxDistance, pluginReverb ? -10000 : cache.reverbRoomLevel, cache.dopplerPitch,
            m_Pitch, decoded ? cache.volume * channel->m_AmbisonicAttenuation : cache.volume, cache.mute, cache.priority};
        bool isVirtual = true;
        if (channel->ApplyFrameParameters(frame, isVirtual))
        {
            // Either block may be absent, so the pair can hold null pointers. The blocks are
            // filled here because this path returns before the writes below.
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
        // With a plug-in in charge the kit's own 3D panning is turned off, so the sound isn't
        // panned twice.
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
    // The properties are read first because setReverbProperties writes the whole structure; this
    // way just the room level changes and the rest is kept.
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
    // UpdatePitch and, further down, UpdateVolume work after their fields are stored, so the
    // assignments have to stay ahead of those calls.
    channel->m_DopplerPitch = cache.dopplerPitch;
    channel->m_Pitch = m_Pitch;
    channel->UpdatePitch();
    channel->Force3DRecompute(cache.settingsStamp);
    channel->m_Volume = decoded ? cache.volume * channel->m_AmbisonicAttenuation : cache.volume;
    channel->UpdateVolume();
    QUARN_SOURCE_CALL(channel->setMute(cache.mute));
    QUARN_SOURCE_CALL(channel->setPriority(cache.priority));
    bool isVirtual = true;
    // A voice that can't answer counts as virtual, the same as a missing one.
    if (channel->isVirtual(&isVirtual) != FMOD_OK)
        return true;
    return isVirtual;
}

// Runs one update of the source: fill the cache once, apply it to each kind of voice, drop the
// ended ones, then switch the effects and refresh the plug-in data.
void AudioSource::UpdateParameters()
{
    // The voices' records are scattered allocations: their fetches start here, the
    // voices' first and then their kit channels', so that the misses overlap one another
    // and the cache's computation instead of coming one at a time in the loops below.
    {
        SoundChannelInstance* voices[8];
        int voiceCount = 0;
        auto prefetchVoice = [&voices, &voiceCount](SoundChannelInstance* voice) {
            // Voices beyond the eighth are just not prefetched; the loops below still update them.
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
    // The cache comes before the loops, since each ApplyCacheToChannel call reads it.
    UpdateCache();
    bool allVirtual = true;
    for (const SoundChannel& playableChannel : m_PlayableChannels)
        if (SoundChannelInstance* channel = playableChannel.GetInstance())
            allVirtual = ApplyCacheToChannel(channel) && allVirtual;
    // The list lasts for one update, so a playable's voice has to be attached again through
    // AttachPlayableChannel to be followed in the next.
    m_PlayableChannels.clear();
    m_PlayableChannels.shrink_to_fit();
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
        allVirtual = ApplyCacheToChannel(channel) && allVirtual;
    else
    {
        // With the main voice gone its scheduled start and end mean nothing, so the flags and the
        // manager's entry go as well.
        m_ScheduledStartSet = m_ScheduledEndSet = false;
        if (AudioManager* manager = GetAudioManagerIfExists())
            manager->UnscheduleSource(this);
    }
    m_OneShots.ForEach([this, &allVirtual](OneShot* shot) {
        if (SoundChannelInstance* channel = shot->channel.GetInstance())
            allVirtual = ApplyCacheToChannel(channel) && allVirtual;
        else
            AudioSourceLocal::DestroyOneShot(shot);
    });
    m_Feeds.ForEach([this, &allVirtual](VideoAudioFeed* feed) {
        if (SoundChannelInstance* channel = feed->GetChannel())
            allVirtual = ApplyCacheToChannel(channel) && allVirtual;
    });
    AudioManager* manager = GetAudioManagerIfExists();
    // A source without voices arrives here with allVirtual still true. The effects may sleep only
    // if the manager allows it, so without a manager they stay active.
    allVirtual = allVirtual && manager != nullptr && manager->m_VirtualizeEffects;
    if (allVirtual != m_IsVirtual)
    {
        // The units are switched just when the state changes, not in each update.
        SetDSPsActive(!allVirtual);
        m_IsVirtual = allVirtual;
    }
    UpdateSpatializerData();
    UpdateAmbisonicDecoderData();
    UpdateLowPassFilter();
}

void AudioSource::AttachPlayableChannel(const SoundChannel& channel)
{
    // A source that is not updated (a disabled one) would otherwise gather a copy a
    // frame: ended voices are dropped and a voice is held once.
    SoundChannelInstance* instance = channel.GetInstance();
    if (instance == nullptr)
        return;
    // Walking backwards keeps the index right: an erase shifts just the entries already visited.
    for (size_t i = m_PlayableChannels.size(); i-- > 0;)
        if (m_PlayableChannels[i].GetInstance() == nullptr)
            m_PlayableChannels.erase(m_PlayableChannels.begin() + i);
    for (const SoundChannel& held : m_PlayableChannels)
        if (held.GetInstance() == instance)
            return;
    m_PlayableChannels.push_back(channel);
    // A source that went idle left the active list; the voice plays through it, so it
    // is followed again from the next update.
    if (IsAddedToManager())
        if (AudioManager* manager = GetAudioManagerIfExists())
            manager->AddActiveSource(this);
}

void AudioSource::UpdateLowPassFilter()
{
    AudioLowPassFilter* lowPass = m_GameObject != nullptr ? m_GameObject->QueryComponent<AudioLowPassFilter>() : nullptr;
    if (lowPass == nullptr)
        return;
    // The same normalised distance as in UpdateCache: 25 of a range of 100 gives 0.25, and a range
    // of zero gives 0.
    const float n = m_MaxDistance > 0.0f ? cache.distance / m_MaxDistance : 0.0f;
    const float level = std::clamp(CurveValue(lowPass->GetCustomCutoffCurve(), n, m_MaxDistance), 0.0f, 1.0f);
    // The curve holds a level from 0 to 1, not hertz, so it is clamped first and then converted to
    // a frequency.
    lowPass->SetDSPCutoffFrequency(AudioLowPassFilter::LevelToFrequency(level));
}

void AudioSource::WakeOutputMixer() const
{
    // A source whose group does not resolve, or whose group has no mixer, has nothing to wake.
    if (const AudioMixerGroup* group = AudioSourceLocal::ResolveMixerGroup(m_OutputAudioMixerGroup.instanceID))
    {
        if (AudioMixer* mixer = group->GetAudioMixer())
            mixer->WakeUp();
    }
}
