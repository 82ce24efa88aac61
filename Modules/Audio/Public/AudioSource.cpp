/*
 * Carries a sound source from loading to destruction: it reads the settings, bounds them, starts
 * play on awake, drives the regular updates and gives back the kit objects. Transfer fills the
 * fields; CheckConsistency brings them into range and repairs the curves. AddToManager starts the
 * sound or, when no listener exists, leaves it pending for the first Update; RemoveFromManager
 * stops it and releases groups and units. Update and FixedUpdate share m_VelocityUpdateMode, which
 * decides which of them refreshes the parameters. Video feeds can outlive the source, so removal
 * only mutes them and clean-up detaches them.
 */
#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioFilter.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/VideoAudioFeed.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource_local.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <type_traits>

TypeRecord AudioSource::s_TypeRecord;

namespace
{
    // A curve without keys gets its default; a single key's value is bounded.
    void CheckCurve(AnimationCurve& curve, float defaultValue, float maxValue)
    {
        if (curve.GetKeyCount() == 0)
            AudioSourceLocal::SetSingleKey(curve, defaultValue);
        else if (curve.GetKeyCount() == 1)
        {
            // The key is a copy, so it has to be written back as a one-key range. With a maximum
            // of 1.1, a value of 1.5 becomes 1.1 and -0.2 becomes 0. Curves with two or more keys
            // are left alone.
            Keyframe key = curve.GetKey(0);
            key.value = std::clamp(key.value, 0.0f, maxValue);
            curve.Assign(&key, &key + 1);
        }
    }
}

AudioSource::AudioSource(MemoryLabel label, CreationMode mode)
    : AudioBehaviour(label, mode)
    , m_RolloffCustomCurve(kMemDynamicArray)
    , m_PanLevelCustomCurve(kMemDynamicArray)
    , m_SpreadCustomCurve(kMemDynamicArray)
    , m_ReverbZoneMixCustomCurve(kMemDynamicArray)
{
    // The roll-off curve stays empty here and gets its keys from InstallDefaultCurves. The blend
    // starts at 1 in a new source, while Reset, which empties the curves, ends with the 0 that
    // InstallDefaultCurves gives.
    AudioSourceLocal::SetSingleKey(m_PanLevelCustomCurve, 1.0f);
    AudioSourceLocal::SetSingleKey(m_SpreadCustomCurve, 0.0f);
    AudioSourceLocal::SetSingleKey(m_ReverbZoneMixCustomCurve, 1.0f);
}

AudioSource::~AudioSource()
{
    // Both nodes leave their lists first, so that no list leads to a source being taken apart.
    m_ScheduledNode.Unlink();
    m_ActiveNode.Unlink();
    m_Channel.Release();
    m_OneShots.ForEach([](OneShot* shot) { AudioSourceLocal::DestroyOneShot(shot); });
    ReleaseAmbisonicData();
}

// Leaves every curve with at least one key. An empty roll-off curve becomes a fall from 1 at time
// 0 to 0 at time 1, where time is the distance over the maximum distance.
void AudioSource::InstallDefaultCurves()
{
    if (m_RolloffCustomCurve.GetKeyCount() == 0)
    {
        const Keyframe keys[] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)};
        m_RolloffCustomCurve.Assign(keys, keys + 2);
    }
    else if (m_RolloffCustomCurve.GetKeyCount() == 1)
        CheckCurve(m_RolloffCustomCurve, 1.0f, 1.0f);
    // The second argument fills an empty curve, the third bounds a single key; the reverb zone mix
    // alone may reach 1.1.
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
    // The curves are only emptied here; CheckConsistency at the end puts the default keys in, so
    // it has to stay after this loop.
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
    // Keeps the maximum above zero even with a minimum of 0, where the floor is 0.000001.
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance + 0.000001f);
    InstallDefaultCurves();
    // Runs after InstallDefaultCurves, so a blend curve that was stored empty has its single key
    // by now. Older data with a clip not marked as 3D becomes fully 2D: blend 0 and, if that curve
    // is a single key too, no reverb zone mix. Without a resolved clip nothing changes.
    if (m_NeedsLegacyUpgrade && m_PanLevelCustomCurve.GetKeyCount() == 1)
    {
        AudioClip* clip = GetClip();
        if (clip != nullptr && !clip->m_Legacy3D)
        {
            AudioSourceLocal::SetSingleKey(m_PanLevelCustomCurve, 0.0f);
            if (m_ReverbZoneMixCustomCurve.GetKeyCount() == 1)
                AudioSourceLocal::SetSingleKey(m_ReverbZoneMixCustomCurve, 0.0f);
        }
    }
}

// Version-1 data stored a volume range and a roll-off factor; they become the custom
// roll-off curve the later versions store.
void AudioSource::ConvertLegacyRolloff(float minVolume, float maxVolume, float rolloffFactor)
{
    // The volume is worked into the curve: v(d) is volume / ((d - 1) * factor + 1), held between
    // the two limits. With volume 1, factor 1 and limits 0 and 1, distance 2 gives 0.5 and 4 gives
    // 0.25, while 0.5 would give 2 and is cut to 1.
    const float volume = m_Volume;
    auto v = [=](float d) {
        const float t = (d - 1.0f) * rolloffFactor + 1.0f;
        // Close to the source a large factor brings the divisor to zero or below: factor 2 at
        // distance 0.5 gives exactly 0. The plain volume stands in there.
        const float g = t > 0.0f ? volume / t : volume;
        return std::max(minVolume, std::min(maxVolume, g));
    };
    m_RolloffCustomCurve.Assign(nullptr, nullptr);
    // The same formula at distance 0, where the divisor is 1 - factor; factor 1 makes it 0 and so
    // takes the plain volume.
    const float atZero = 1.0f - rolloffFactor > 0.0f ? volume / (1.0f - rolloffFactor) : volume;
    m_RolloffCustomCurve.AddKey(Keyframe(0.0f, std::max(minVolume, std::min(maxVolume, atZero))));
    // Keys lie at 0.1, 0.2, 0.4 and so on, doubling while below the maximum. For 500 the last is
    // 409.6, which makes 13 keys here and 15 with the two ends. The start must stay above zero, or
    // doubling would never move on.
    if (m_MaxDistance > 0.1f)
        for (float d = 0.1f; d < m_MaxDistance; d *= 2.0f)
        {
            // The slopes are taken separately on each side over a tenth of the distance, so the
            // corner where a limit sets in stays sharp. With volume and factor 1, distance 1.6 has
            // the value 0.625 and slopes of about -0.43 before and -0.36 after.
            const float h = d / 10.0f;
            m_RolloffCustomCurve.AddKey(Keyframe(d, v(d), (v(d) - v(d - h)) / h, (v(d + h) - v(d)) / h));
        }
    m_RolloffCustomCurve.AddKey(Keyframe(m_MaxDistance, v(m_MaxDistance)));
}

template<class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
    // The order of the calls below is the order of the fields in the stream, for reading and
    // writing alike, so moving one changes the stored layout.
    AudioBehaviour::Transfer(transfer);
    transfer.SetVersion(kVersion);
    bool version2 = false;
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        // Only marks the source; CheckConsistency does the upgrade later, when the curves have
        // their keys.
        if (!transfer.IsCurrentVersion())
            m_NeedsLegacyUpgrade = true;
        version2 = transfer.IsVersion(2);
        // Version 1 has its own set of fields, so it is read completely here and returns before
        // the later layout. The three locals exist only to feed the conversion.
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
            // Selects the custom roll-off, so that the curve just built is the one used.
            m_RolloffMode = 2;
            return;
        }
    }
    transfer.Transfer(m_OutputAudioMixerGroup, "OutputAudioMixerGroup");
    transfer.Transfer(m_AudioClip, "m_audioClip");
    // A remap transfer gets just the two references above. The else is needed as well as the
    // return: it keeps the rest from being instantiated for that transfer type.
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
        // The version-2 rescale below needs the maximum distance read above: with 500, a key at
        // 250 moves to 0.5. The reverb zone mix curve is not part of it.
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
    // The clip is kept as an id and looked up on each call, so a clip that is gone, or an id that
    // names another type, gives null instead of a stale pointer. Callers have to test for it.
    Object* object = InstanceIDToObject(m_AudioClip.instanceID);
    return object != nullptr && object->IsDerivedFrom(&AudioClip::s_TypeRecord) ? static_cast<AudioClip*>(object) : nullptr;
}

// Life cycle.

void AudioSource::Awake(int32_t mode)
{
    // A source already with the manager gets all its settings applied at once. One that is not yet
    // there only has its cache refreshed, and only with a Transform and a listener to measure
    // against.
    Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    if (IsAddedToManager())
    {
        // After loading, creation or activation the source starts where it stands: its
        // first velocity is zero, not the way from the origin.
        if ((mode & (1 | kAwakeComponentCreation | kAwakeActivation)) != 0 && transform != nullptr)
            cache.position = transform->GetPosition();
        ApplyAllSettings();
    }
    else if (AudioManager* manager = GetAudioManagerIfExists(); transform != nullptr && manager != nullptr && manager->HasListener())
        UpdateCache();
    AudioBehaviour::Awake(mode);
}

void AudioSource::AddToManager()
{
    // Feeds are attached before the early return, since a playing video needs them even when the
    // source does not play on awake.
    AttachFeeds();
    if (!m_PlayOnAwake || !IsWorldPlaying())
        return;
    AudioManager* manager = AudioSourceLocal::EnabledAudioManager();
    if (manager != nullptr && manager->HasListener())
    {
        m_PendingPlayOnAwake = false;
        Play(0.0);
        return;
    }
    // Without a listener the source starts at its first update.
    m_PendingPlayOnAwake = true;
    // Asks for the data now, so that loading can begin before the listener appears.
    if (AudioClip* clip = GetClip())
        clip->LoadAudioData();
    // Update is where the pending flag is acted on, so the source joins the active list although
    // nothing plays yet.
    if (manager != nullptr)
        manager->AddActiveSource(this);
}

void AudioSource::RemoveFromManager()
{
    Stop(true);
    ReleaseFMODObjects();
    // The feeds keep their voices, silent, until AttachFeeds routes them again or their video
    // frees them.
    MuteFeeds();
}

void AudioSource::CleanupOnMainThread()
{
    DetachFeeds();
    AudioBehaviour::CleanupOnMainThread();
}

VideoAudioFeed* AudioSource::CreateVideoAudioFeed(int channels, int sampleRate)
{
    // Refused before anything is made, so a null result leaves no groups or memory behind from
    // this call.
    if (AudioSourceLocal::EnabledAudioManager() == nullptr || VideoAudioFeed::RingCapacity(channels, sampleRate) == 0)
        return nullptr;
    // Has to come before the routing below, which uses the dry group.
    SetupGroups();
    void* memory = NewWithLabel(sizeof(VideoAudioFeed), kMemVideo, 16, __FILE__, __LINE__);
    // The feed gets the source's id, not a pointer, because it may live longer than the source.
    VideoAudioFeed* feed = new (memory) VideoAudioFeed(channels, sampleRate, GetInstanceID());
    if (!feed->CreateChannel())
    {
        // Placement new needs the destructor call and the free by hand, under the label used for
        // the allocation. The feed is not in m_Feeds yet, so there is nothing to unlink.
        feed->~VideoAudioFeed();
        FreeWithLabel(feed, kMemVideo);
        return nullptr;
    }
    m_Feeds.PushFront(feed->m_Node);
    SoundChannelInstance* channel = feed->GetChannel();
    QUARN_SOURCE_CALL(channel->setChannelGroup(m_dryGroup));
    ApplyAllSettings();
    ApplyCacheToChannel(channel);
    // The feed plays at once: the spatializer and decoder take the source's place now.
    UpdateSpatializerData();
    UpdateAmbisonicDecoderData();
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
        // Looked up while the feed still exists, since the id is stored in it.
        Object* object = InstanceIDToObject(feed->GetSourceInstanceID());
        if (object != nullptr && object->IsDerivedFrom(&AudioSource::s_TypeRecord))
            source = static_cast<AudioSource*>(object);
    }
    feed->ReleaseChannel();
    feed->m_Node.Unlink();
    feed->~VideoAudioFeed();
    FreeWithLabel(feed, kMemVideo);
    // Comes last: the feed is already out of the list and no longer counts when the source checks
    // whether it is idle.
    if (source != nullptr)
        source->CleanupIfIdle(false);
}

void AudioSource::AttachFeeds()
{
    if (m_Feeds.Empty())
        return;
    // Removal released the old groups, so new ones are made before the voices are moved into them.
    SetupGroups();
    ApplyAllSettings();
    m_Feeds.ForEach([this](VideoAudioFeed* feed) {
        SoundChannelInstance* channel = feed->GetChannel();
        if (channel == nullptr)
            return;
        QUARN_SOURCE_CALL(channel->setChannelGroup(m_dryGroup));
        ApplyCacheToChannel(channel);
        // Undoes the mute from MuteFeeds, unless the source itself is muted.
        QUARN_SOURCE_CALL(channel->setMute(m_Mute));
    });
    UpdateSpatializerData();
    UpdateAmbisonicDecoderData();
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
    // Each feed unlinks itself during the walk, so ForEach must allow the current node to be
    // removed. The flag is set last with release order: a thread that reads it as true with
    // acquire order also sees the channel released.
    m_Feeds.ForEach([](VideoAudioFeed* feed) {
        feed->ReleaseChannel();
        feed->m_Node.Unlink();
        feed->m_Detached.store(true, std::memory_order_release);
    });
    CleanupIfIdle(false, false);
}

void AudioSource::ReleaseFMODObjects()
{
    Stop(true);
    m_PlayableChannels.clear();
    // Clearing alone keeps the capacity; this gives the temporary job memory back as well.
    m_PlayableChannels.shrink_to_fit();
    if (m_GameObject != nullptr)
    {
        // The units of the filter components and script filters go before the groups whose chain
        // they sit in.
        for (int32_t i = 0; i < m_GameObject->GetComponentCount(); ++i)
        {
            Component* component = m_GameObject->GetComponentAtIndex(i);
            if (component->IsDerivedFrom(&AudioFilter::s_TypeRecord))
                static_cast<AudioFilter*>(component)->ReleaseDSP();
            else
                ReleaseScriptFilterDSP(component);
        }
    }
    // The block belongs to the spatializer unit, so the pointer to it is dropped before the unit
    // is released.
    m_SpatializerData = nullptr;
    if (m_SpatializerDSP != nullptr)
        QUARN_SOURCE_CALL(m_SpatializerDSP->release());
    m_SpatializerDSP = nullptr;
    ReleaseAmbisonicData();
    if (m_dryGroup != nullptr)
        QUARN_SOURCE_CALL(m_dryGroup->release());
    if (m_wetGroup != nullptr)
        QUARN_SOURCE_CALL(m_wetGroup->release());
    // With the pointers null, a repeated call releases nothing twice and SetupGroups can make new
    // groups.
    m_dryGroup = m_wetGroup = nullptr;
}

void AudioSource::Update()
{
    if (m_PendingPlayOnAwake)
    {
        // Cleared before the attempt, so the delayed start is tried once. If nothing plays
        // afterwards, the source leaves the active list.
        m_PendingPlayOnAwake = false;
        // Brings the position and distance up to date before the voice starts.
        UpdateCache();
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
        // Starts as false, so a one-shot whose channel is gone or fails the query counts as
        // finished. One that is still waiting in the pending list is kept although it does not
        // play yet.
        bool playing = false;
        SoundChannelInstance* channel = shot->channel.GetInstance();
        if (channel == nullptr || channel->isPlaying(&playing) != FMOD_OK || !playing)
            if (channel == nullptr || !channel->m_PendingNode.IsLinked())
                AudioSourceLocal::DestroyOneShot(shot);
    });
    // Its sounds ended: the source leaves the active list but its filter units stay in
    // the chain and running, so an echo or a reverb rings out (an update would find it
    // virtual and switch them off; Stop takes them out). Voices an audio playable handed
    // over keep it here, and a new hand-over brings it back.
    if (m_Channel.GetInstance() == nullptr && m_OneShots.Empty() && m_Feeds.Empty() && m_PlayableChannels.empty())
    {
        if (AudioManager* manager = GetAudioManagerIfExists())
            manager->RemoveActiveSource(this);
        return;
    }
    // Resolved on first need: 0 means not yet known, 2 refreshes the parameters here and 1 in
    // FixedUpdate. One source is therefore not refreshed by both, which would mix two time steps
    // in its velocity.
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::ResolveVelocityUpdateMode(m_GameObject);
    if (m_VelocityUpdateMode == 2 && IsAddedToManager())
        UpdateParameters();
}

void AudioSource::FixedUpdate()
{
    // Resolved here too, because either update may be the first to run.
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::ResolveVelocityUpdateMode(m_GameObject);
    if (m_VelocityUpdateMode == 1 && IsAddedToManager())
        UpdateParameters();
}

void RegisterAudioSourceType()
{
    // Static, so that the record handed to the registry outlives this call.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AudioSource::s_TypeRecord, &AudioBehaviour::s_TypeRecord, "AudioSource", "",
        AudioSource::kClassID, int32_t(sizeof(AudioSource)), false, false);
    s_Info.factory = ProduceObjectOfClass<AudioSource>;
    s_Info.initializeClass = AudioSource::InitializeClass;
    s_Info.module = "Audio";
    TypeRegistry::RegisterType(s_Info);
}
