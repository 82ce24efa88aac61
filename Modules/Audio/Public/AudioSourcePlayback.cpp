// An audio source's playback: play, one shots, stop and pause.

#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/VideoAudioFeed.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/Public/AudioSource_local.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

// Starts, stops and pauses the voices of a source: one main voice in m_Channel and a list of one
// shots beside it. Play resumes a paused main voice or replaces a running one, taking the sound
// from the clip or, without a clip, from a script filter's unit. A new voice gets its group,
// filters and cached parameters before the manager schedules it or UpdatePauseState lets it run.
// User pause and listener pause meet in UpdatePauseState, which writes the result to the voices.
// Stopping ends in CleanupIfIdle, which takes the source off the active list once nothing is left
// to play.
void AudioSource::Play(double time)
{
    AudioManager* manager = AudioSourceLocal::EnabledAudioManager();
    if (manager == nullptr)
        return;
    if (!IsAddedToManager())
    {
        LogMessage("Can not play a disabled audio source", 0, "", 0, AudioSourceLocal::kSourceLogWarning, GetInstanceID());
        return;
    }
    AudioClip* clip = GetClip();
    if (clip != nullptr && clip->m_Ambisonic && m_Spatialize)
        LogMessage("Playing an ambisonic audio clip on a spatialized audio source is not expected. Spatialization, distance attenuation, and "
                   "SetSpatializerFloat script calls may not work as expected.",
            0, "", 0, AudioSourceLocal::kSourceLogWarning, GetInstanceID());
    // The groups come first, because both the resumed and the new voice are put into m_dryGroup
    // below.
    SetupGroups();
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
            // The flag is cleared before UpdatePauseState reads it. The voice can still stay
            // silent afterwards if the listener is paused.
            m_UserPaused = false;
            UpdatePauseState();
            return;
        }
        m_PendingPlayOnAwake = m_ScheduledStartSet = m_ScheduledEndSet = false;
        channel->Stop();
        m_Channel.Release();
        // A script filter's unit has to be given back before PlayScriptFilter can take it again
        // for the new voice.
        ReleasePlayingDSP();
        CleanupIfIdle(false);
    }

    if (clip == nullptr)
    {
        // False ends the play without the notification below. True does not promise a voice: with
        // no filter to play, m_Channel stays empty and just the notification follows.
        if (!PlayScriptFilter(*manager))
            return;
    }
    else
    {
        m_Channel = clip->CreateChannel(true, 0);
        // A movie's sound is made afresh for each play and the movie keeps its voice.
        if (MoviePlayback* movie = clip->GetMoviePlaybackIfAny())
        {
            // The voice just made from the clip is dropped, so that the movie's sound doesn't play
            // beside it.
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
        // ApplyCacheToChannel picks panning and attenuation by the voice's decoder, so the decoder
        // is set up ahead of it.
        if (clip != nullptr && clip->m_Ambisonic)
            SetupAmbisonicDecoder(channel);
        if (m_wetGroup != nullptr)
            RebuildFilterChain();
        QUARN_SOURCE_CALL(channel->SetLoop(m_Loop));
        ApplyAllSettings();
        ApplyCacheToChannel(channel);
        UpdateSpatializerData();
        UpdateAmbisonicDecoderData();
        m_UserPaused = false;
        // A script filter's voice has no sound to seek in.
        if (m_PlayingDSP == nullptr)
            QUARN_SOURCE_CALL(channel->SetPositionPCM(m_SamplePosition));
        // The start is left to the manager's schedule, after loop, settings and position are in
        // place.
        manager->ScheduleSource(this, time);
    }
    InvokeOnAudioSourcePlay(*this);
}

// Plays the source's first filter unit as a voice of its own. False means that a filter was found
// but can't be played; true covers success, no units at all and a first unit that is not a script
// filter.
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
            0, "", 0, AudioSourceLocal::kSourceLogWarning, 0);
        return true;
    }
    // A script filter serves either a listener or a source, and the one that took it first keeps
    // it.
    if (filter->m_PlayingListener != nullptr)
    {
        LogMessage("GameObject has both an AudioSource and an AudioListener attached. While built-in filters like lowpass are instantiated "
                   "separately, the custom script DSP filter components may only be used by either the AudioSource or AudioListener at a "
                   "time. In this case it was attached to the AudioListener first, so it remains connected to this.",
            0, "", 0, AudioSourceLocal::kSourceLogWarning, GetInstanceID());
        return false;
    }
    filter->SetPlayingSource(this);
    m_PlayingDSP = dsp;
    // The unit leaves the chain it hangs in before playDSP makes it the head of its own voice.
    QUARN_SOURCE_CALL(m_PlayingDSP->remove());
    FMOD::Channel* fmodChannel = nullptr;
    // The voice starts paused, so nothing is heard before Play has applied its settings.
    const FMOD_RESULT result = manager.GetFMODSystem()->playDSP(FMOD_CHANNEL_FREE, m_PlayingDSP, true, &fmodChannel);
    if (result == FMOD_ERR_CHANNEL_ALLOC)
    {
        LogMessage("Ran out of virtual channels. Sound will not be played.", 0, "", 0, AudioSourceLocal::kSourceLogWarning, GetInstanceID());
        return false;
    }
    if (result != FMOD_OK || fmodChannel == nullptr)
    {
        LogMessage(FormatString("Sound could not be played. FMOD Error: %s", FMOD_ErrorString(result)).c_str(), 0, "", 0, 1, GetInstanceID());
        return false;
    }
    // The 3D mode is needed for the 3D calls ApplyCacheToChannel makes on this voice later.
    QUARN_SOURCE_CALL(fmodChannel->setMode(FMOD_LOOP_NORMAL | FMOD_3D | FMOD_SOFTWARE));
    int samplerate = 0;
    QUARN_SOURCE_CALL(manager.GetFMODSystem()->getSoftwareFormat(&samplerate, NULL, NULL, NULL, NULL, NULL));
    // Running at the mixer's own rate, for example 48000, passes the filter's output through
    // without resampling.
    QUARN_SOURCE_CALL(fmodChannel->setFrequency(float(samplerate)));
    // The handle is empty because a unit has no sound behind it, which is also why Play skips the
    // seek for such a voice.
    m_Channel = SoundChannel::Create(SoundHandle(), true);
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
        channel->SetFMODChannel(fmodChannel);
    return true;
}

void AudioSource::ReleasePlayingDSP()
{
    // Stop calls this for clip voices too, so having no unit is the normal case.
    if (m_PlayingDSP == nullptr)
        return;
    QUARN_SOURCE_CALL(m_PlayingDSP->remove());
    void* userData = nullptr;
    QUARN_SOURCE_CALL(m_PlayingDSP->getUserData(&userData));
    // The filter forgets the source here, while the unit can still lead to it; m_PlayingDSP is
    // cleared last.
    if (AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData))
        filter->SetPlayingSource(nullptr);
    m_PlayingDSP = nullptr;
}

void AudioSource::PlayOneShot(AudioClip& clip, float volumeScale)
{
    AudioManager* manager = AudioSourceLocal::EnabledAudioManager();
    if (manager == nullptr)
        return;
    if (!IsAddedToManager())
    {
        LogMessage("Can not play a disabled audio source", 0, "", 0, AudioSourceLocal::kSourceLogWarning, GetInstanceID());
        return;
    }
    if (clip.m_Ambisonic && m_Spatialize)
        LogMessage("Playing an ambisonic audio clip on a spatialized audio source is not expected. Spatialization, distance attenuation, and "
                   "SetSpatializerFloat script calls will not work as expected.",
            0, "", 0, AudioSourceLocal::kSourceLogWarning, GetInstanceID());
    SetupGroups();
    if (clip.GetLoadState() == 0)
        clip.LoadAudioData();
    // Each call makes its own record, so one shots overlap freely. Once linked it belongs to
    // m_OneShots and goes through DestroyOneShot when its voice ends or Stop is told to take it.
    OneShot* shot = new (NewWithLabel(sizeof(OneShot), kMemAudio, alignof(OneShot), __FILE__, __LINE__)) OneShot();
    shot->channel = clip.CreateChannel(true, 0);
    SoundChannelInstance* channel = shot->channel.GetInstance();
    if (channel == nullptr)
    {
        AudioSourceLocal::DestroyOneShot(shot);
        return;
    }
    channel->m_Flags |= 1u;
    // The scale is kept on the voice, apart from the source's volume that ApplyCacheToChannel
    // writes, so later updates don't overwrite it.
    channel->m_VolumeScale = volumeScale;
    channel->UpdateVolume();
    QUARN_SOURCE_CALL(channel->SetLoop(false)); // one-shots never loop
    if (clip.m_Ambisonic)
        SetupAmbisonicDecoder(channel);
    if (m_wetGroup != nullptr)
        RebuildFilterChain();
    if (m_dryGroup != nullptr)
        QUARN_SOURCE_CALL(channel->setChannelGroup(m_dryGroup));
    // The shot is linked before UpdatePauseState, which walks the list and would otherwise pass
    // over it.
    m_OneShots.PushFront(shot->node);
    ApplyAllSettings();
    ApplyCacheToChannel(channel);
    UpdateSpatializerData();
    UpdateAmbisonicDecoderData();
    // An active source gets its regular updates, and those are what follow the voice and destroy
    // the shot after it ends.
    manager->AddActiveSource(this);
    // The pause is shared by the whole source: a one shot also resumes a main voice and earlier
    // one shots that Pause had halted.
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
    // One shots left running make CleanupIfIdle return early, so the source stays active until
    // they end.
    if (stopOneShots)
        m_OneShots.ForEach([](OneShot* shot) {
            if (SoundChannelInstance* channel = shot->channel.GetInstance())
                channel->Stop();
            AudioSourceLocal::DestroyOneShot(shot);
        });
    // The voice is stopped and released before its unit is taken away, and the idle test comes
    // last because it looks at m_Channel and the list.
    ReleasePlayingDSP();
    CleanupIfIdle(false);
}

void AudioSource::CleanupIfIdle(bool ignoreFeeds, bool takeUnitsOut)
{
    // One live voice of any of these kinds keeps the units and the active entry. With ignoreFeeds
    // set, an attached video feed no longer counts.
    if (m_Channel.GetInstance() != nullptr || !m_OneShots.Empty() || (!ignoreFeeds && !m_Feeds.Empty()))
        return;
    // With nothing left to play the units leave the network; the next play puts them
    // back (RebuildFilterChain). A script filter a listener took stays with the listener.
    // Without a wet group no unit hangs in this source's chain: the source has let go of
    // its kit objects (its components may then be going too).
    dynamic_array<FMOD::DSP*> dsps(kMemTempAlloc);
    if (m_wetGroup != nullptr && takeUnitsOut)
        CollectFilterDSPs(dsps, false);
    for (FMOD::DSP* dsp : dsps)
    {
        void* userData = nullptr;
        dsp->getUserData(&userData);
        if (const AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData); filter != nullptr && filter->m_PlayingListener != nullptr)
            continue;
        QUARN_SOURCE_CALL(dsp->remove());
    }
    // This also runs when the units stay in place, so an idle source leaves the active list in
    // either case.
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
    // This withdraws the user's pause alone; a paused listener still holds the voices.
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
        // Zero means that no pause is being timed. The clock is taken once, so repeated calls
        // during one listener pause keep its true beginning.
        if (m_PauseStartDSPClock == 0)
            m_PauseStartDSPClock = manager->GetDSPClock();
        paused = true;
    }
    else if (m_PauseStartDSPClock != 0)
    {
        SoundChannelInstance* channel = m_Channel.GetInstance();
        // Scheduled times are absolute clock values, so they move by the length of the pause. A
        // start at 48000, paused at 10000 and resumed at 34000, shifts by 24000 to 72000. A pause
        // by the user alone is not timed and moves nothing.
        const uint64_t ticks = manager->GetDSPClock() - m_PauseStartDSPClock;
        for (FMOD_DELAYTYPE type : {FMOD_DELAYTYPE_DSPCLOCK_START, FMOD_DELAYTYPE_DSPCLOCK_END})
        {
            const bool set = type == FMOD_DELAYTYPE_DSPCLOCK_START ? m_ScheduledStartSet : m_ScheduledEndSet;
            if (channel == nullptr || !set)
                continue;
            unsigned int hi = 0, lo = 0;
            QUARN_SOURCE_CALL(channel->getDelay(type, &hi, &lo));
            // The halves are joined before adding, so a carry reaches the upper one: hi 0 and lo
            // 0xFFFFFFFF plus one tick become hi 1 and lo 0.
            const uint64_t shifted = ((uint64_t(hi) << 32) | lo) + ticks;
            QUARN_SOURCE_CALL(channel->setDelay(type, unsigned(shifted >> 32), unsigned(shifted)));
        }
        // Cleared even when there was no voice to shift, so that the next pause is timed from its
        // own start.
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
    // A scheduled source counts as playing before it is heard, and a listener pause does not
    // change that; the user's pause does.
    if (manager != nullptr && manager->IsScheduled(this) && !m_UserPaused)
        return true;
    if (!m_OneShots.Empty() && !m_UserPaused)
        return true;
    SoundChannelInstance* channel = m_Channel.GetInstance();
    // m_Paused covers both kinds of pause, so a main voice held by the listener reports false here
    // unless one of the tests above has already answered.
    if (channel == nullptr || channel->m_Paused)
        return false;
    bool playing = false;
    if (channel->isPlaying(&playing) == FMOD_OK && playing)
        return true;
    // A voice that the kit doesn't report as playing still counts while it is linked as pending.
    return channel->m_PendingNode.IsLinked();
}
