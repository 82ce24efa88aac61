/*
 * Plays one clip as one voice and keeps that voice in step with the graph's time. The preparation
 * side (PrepareFrame, SetTime, AdvanceTime) counts delays down and raises flags; UpdateAudio
 * compares the play state with m_WasPlaying, reads the flags, lets ScheduleChannel create or
 * re-time the voice when something changed, and then clears them. Delays are stored in the
 * playable's own time and become DSP clock samples when the voice is scheduled. Group moves and
 * weights arrive separately, through the attach, detach and weight methods.
 */
#include "Modules/Audio/Public/Director/AudioClipPlayable.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/Thread.h"

#include <cmath>
#include <new>

namespace
{
    const char kAudioClipPlayablePath[] = "Modules/Audio/Public/Director/AudioClipPlayable";

    void ClipPlayableCheck(int line, const char* call, FMOD_RESULT result)
    {
        ReportKitError(kAudioClipPlayablePath, line, call, result);
    }

    uint32_t ClipPlayableHiWord(uint64_t value)
    {
        return uint32_t(value >> 32);
    }

    uint32_t ClipPlayableLoWord(uint64_t value)
    {
        return uint32_t(value);
    }

    // The mixer clock a real-time delay after dspClock, rounded half up to whole output
    // samples; a delay too long for the clock (an endless one) gives its last value,
    // which it never reaches.
    uint64_t ClipPlayableClockAfter(uint64_t dspClock, uint32_t sampleRate, double seconds)
    {
        constexpr uint64_t kNever = ~uint64_t(0);
        // At 48000 samples a second, 0.5 s gives 24000.5, which the cast below cuts to 24000
        // samples after dspClock.
        const double samples = double(sampleRate) * seconds + 0.5;
        // The bound is the largest double below 2^64. Because the test is negated, a NaN also ends
        // up at kNever instead of reaching the cast.
        if (!(samples < 18446744073709549568.0))
            return kNever;
        const uint64_t delay = uint64_t(samples);
        // Comparing with the room left above dspClock avoids a sum that would wrap round to an
        // early clock value.
        return delay < kNever - dspClock ? dspClock + delay : kNever;
    }

    // Samples truncated toward zero, held within 2^62 either way (far beyond any clip).
    int64_t ClipPlayableSampleIndex(double samples)
    {
        constexpr double kBound = 4611686018427387904.0;
        // A NaN fails this comparison as well and becomes index 0; other values that fail it
        // become the lower limit.
        if (!(samples > -kBound))
            return samples != samples ? 0 : -int64_t(kBound);
        return samples < kBound ? int64_t(samples) : int64_t(kBound);
    }
}

AudioClipPlayable::AudioClipPlayable() = default;

AudioClipPlayable::~AudioClipPlayable() = default;

const void* AudioClipPlayable::GetScriptingClass() const
{
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return nullptr;
    const AudioModuleScriptingClasses* classes = GetAudioModuleScriptingClasses();
    return classes != nullptr ? classes->audioClipPlayable : nullptr;
}

bool AudioClipPlayable::IsOfScriptingClass(const void* managedClass) const
{
    // GetScriptingClass returns null without a scripting domain, so a null argument has to be
    // refused first or it would match.
    return managedClass != nullptr && (managedClass == GetScriptingClass() || managedClass == AudioPlayable::GetScriptingClass());
}

void AudioClipPlayable::StopChannel()
{
    if (m_Channel.IsValid())
        m_Channel->Stop();
}

// Converts a delay in the playable's time to output time: at speed 2 a delay of 1.0 s lasts 0.5 s.
// A speed of 0.00001 or less, negative ones included, leaves the delay undivided, which avoids
// dividing by zero; so does a speed within a millionth of 1.
double AudioClipPlayable::ToRealTime(double delay) const
{
    if (m_Speed > 0.00001f && std::fabs(m_Speed - 1.0f) > 0.000001f)
        return delay / double(m_Speed);
    return delay;
}

void AudioClipPlayable::SetClip(AudioClip* clip)
{
    // The old clip's voice has to end here, because ScheduleChannel reads the clip only after this
    // and would otherwise just re-time a voice of the old one.
    StopChannel();
    m_Clip = clip != nullptr ? clip->GetInstanceID() : 0;
}

AudioClip* AudioClipPlayable::GetClip() const
{
    return m_Clip != 0 ? PPtr<AudioClip>(m_Clip).Get() : nullptr;
}

void AudioClipPlayable::SetLooped(bool looped)
{
    m_Looped = looped;
    // A live voice takes the new setting at once; without one, the stored flag is applied when
    // ScheduleChannel creates the next voice.
    if (m_Channel.IsValid())
        m_Channel->SetLoop(looped);
}

bool AudioClipPlayable::IsChannelPlaying() const
{
    if (!m_Channel.IsValid())
        return false;
    bool playing = false;
    return m_Channel->isPlaying(&playing) == FMOD_OK && playing;
}

void AudioClipPlayable::SetStartDelay(double delay)
{
    // A NaN compares unequal to everything, itself included.
    if (!(delay == m_StartDelay))
        m_ParametersChanged = true;
    m_StartDelay = delay;
}

void AudioClipPlayable::SetPauseDelay(double delay)
{
    if (!(delay == m_PauseDelay))
        m_ParametersChanged = true;
    m_PauseDelay = delay;
}

void AudioClipPlayable::PrepareFrame(const PlayableFrameData& frame)
{
    // The comparison is with the last accepted speed, so small drifts add up until they pass the
    // tolerance. An accepted change needs a new schedule, since ToRealTime divides both delays by
    // m_Speed.
    if (std::fabs(m_Speed - frame.effectiveSpeed) > 0.000001f)
    {
        m_Speed = frame.effectiveSpeed;
        m_ParametersChanged = true;
    }
    AudioPlayable::PrepareFrame(frame);
}

void AudioClipPlayable::SetTime(double time)
{
    // ScheduleChannel seeks a voice only when creating it, so this flag makes UpdateAudio stop the
    // current voice before scheduling.
    m_TimeChanged = true;
    AudioPlayable::SetTime(time);
}

void AudioClipPlayable::AdvanceTime(double dt)
{
    // 1.
    if (IsTimeSet())
    {
        // A time that was just set stands for this whole frame: neither the clip time nor the
        // delays move by dt.
        ClearTimeSet();
        return;
    }
    // 2.
    bool pauseNow = false;
    // The countdown writes the delay fields directly rather than through their setters. The
    // parameters-changed flag therefore stays down and a voice already scheduled is not re-timed
    // every frame.
    if (m_PauseDelay > 0.0)
    {
        const double r = m_PauseDelay - dt;
        if (r <= 0.0)
        {
            // The step is cut to what was left before the pause: with 0.010 s left and a dt of
            // 0.016 s, time moves on by 0.010 s and Pause follows once it has been added.
            dt = m_PauseDelay;
            m_PauseDelay = 0.0;
            pauseNow = true;
        }
        else
            m_PauseDelay = r;
    }
    // 3.
    if (m_StartDelay > 0.0)
    {
        const double r = m_StartDelay - dt;
        if (r < 0.0)
        {
            // The part of the step beyond the start delay goes to the clip: a delay of 0.010 s and
            // a dt of 0.016 s advance it by 0.006 s.
            AudioPlayable::AdvanceTime(dt - m_StartDelay);
            m_StartDelay = 0.0;
        }
        else
        {
            m_StartDelay = r;
            AudioPlayable::AdvanceTime(0.0);
        }
    }
    else
        AudioPlayable::AdvanceTime(dt);
    // 4.
    if (pauseNow)
        Pause();
    // 5.
    ClearTimeSet();
}

void AudioClipPlayable::OnPlayablesPaused(bool paused)
{
    if (!paused)
        return;
    // Clearing m_WasPlaying after the stop makes the next UpdateAudio that finds everything
    // playing see a change and schedule again.
    StopChannel();
    m_WasPlaying = false;
}

void AudioClipPlayable::OnPlayStateChanged(int32_t state)
{
    if (!m_WasPlaying || state != kPlayablePaused)
        return;
    // The voice layer is the main thread's: elsewhere the stop waits for the next update.
    if (CurrentThreadIsMainThread())
    {
        StopChannel();
        m_WasPlaying = false;
    }
    else
        m_StopRequested.store(true, std::memory_order_relaxed);
}

void AudioClipPlayable::Cleanup()
{
    // The voice may sit in a group this playable owns, and the base clean-up releases that group,
    // so the voice is stopped first.
    StopChannel();
    AudioPlayable::Cleanup();
}

void AudioClipPlayable::ScheduleChannel(uint64_t dspClock, uint32_t sampleRate)
{
    // 1.
    AudioClip* clip = GetClip();
    if (clip == nullptr)
        return;
    // 2.
    double start = ToRealTime(m_StartDelay);
    const double pause = ToRealTime(m_PauseDelay);
    // 3.
    if (!m_Channel.IsValid())
    {
        // At 48000 samples a second the lead is about 0.043 s. It gives a new voice a start time
        // that still lies ahead of the mixer.
        const double latency = 2048.0 / double(sampleRate);
        const double frequency = double(clip->GetFrequency());
        // The sample index is counted in 64 bits: a time before the clip's start or
        // hours into a loop gives an index outside 32 bits, which is before or past
        // the clip rather than a wrapped place in it.
        int64_t totalSeekPCM = ClipPlayableSampleIndex(frequency * GetTime());
        const uint32_t length = clip->GetSampleCount();
        if (latency > start)
        {
            // The voice starts later than asked, so it seeks forward by the same time to stay on
            // the timeline: with no delay, a 44100 Hz clip at 1.0 s moves from sample 44100 to
            // 45981 when the output runs at 48000.
            totalSeekPCM += ClipPlayableSampleIndex(frequency * (latency - start));
            start = latency;
        }
        if (totalSeekPCM < 0 || int64_t(length) < totalSeekPCM)
        {
            // The second addition and remainder bring negative places into the loop: with 100
            // samples, -10 becomes 90 and 250 becomes 50. An empty clip is kept out of the
            // division, and a clip that does not loop gets no voice outside its range.
            if (m_Looped && length > 0)
                totalSeekPCM = (totalSeekPCM % int64_t(length) + int64_t(length)) % int64_t(length);
            else
                return;
        }
        m_Channel = clip->CreateChannel(true, 0);
        if (m_Channel.IsValid())
        {
            m_Channel->m_Pitch = m_Speed;
            m_Channel->UpdatePitch();
        }
        const bool valid = m_Channel.IsValid();
        // The index now lies between 0 and the clip's sample count, so it fits 32 bits. With no
        // voice, these three calls each report an invalid handle instead of being made.
        ClipPlayableCheck(191, "m_Channel.SetPositionPCM(totalSeekPCM)", valid ? m_Channel->SetPositionPCM(uint32_t(totalSeekPCM)) : FMOD_ERR_INVALID_HANDLE);
        ClipPlayableCheck(192, "m_Channel.setChannelGroup(m_ChannelGroup)", valid ? m_Channel->setChannelGroup(m_ChannelGroup) : FMOD_ERR_INVALID_HANDLE);
        ClipPlayableCheck(193, "m_Channel.SetLoop(m_Looped)", valid ? m_Channel->SetLoop(m_Looped) : FMOD_ERR_INVALID_HANDLE);
        if (!valid)
            return;
    }
    // 4.
    if (start > 0.0)
    {
        // A new voice gets here with a start of at least the lead time. An existing voice whose
        // start delay has run out skips this and keeps the start it has.
        const uint64_t startSampleAbsolute = ClipPlayableClockAfter(dspClock, sampleRate, start);
        ClipPlayableCheck(199,
            "m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, Quarn_HiWord(startSampleAbsolute), Quarn_LoWord(startSampleAbsolute))",
            m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, ClipPlayableHiWord(startSampleAbsolute), ClipPlayableLoWord(startSampleAbsolute)));
    }
    // 5.
    if (pause > 0.0)
    {
        // The end is placed on the DSP clock, so the sound can stop inside a frame, while
        // AdvanceTime pauses the playable at frame steps.
        const uint64_t pauseSampleAbsolute = ClipPlayableClockAfter(dspClock, sampleRate, pause);
        ClipPlayableCheck(207,
            "m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, Quarn_HiWord(pauseSampleAbsolute), Quarn_LoWord(pauseSampleAbsolute))",
            m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, ClipPlayableHiWord(pauseSampleAbsolute), ClipPlayableLoWord(pauseSampleAbsolute)));
    }
    // 6.
    if (m_Channel.IsValid())
    {
        // The pause flag is lifted last, once position, group, loop and delays are in place, so
        // nothing is heard with half of them set.
        m_Channel->m_Paused = false;
        m_Channel->UpdatePauseState();
    }
}

void AudioClipPlayable::UpdateAudio(FMOD::System*, AudioSource* targetSource, bool allPlaying, uint64_t dspClock, uint32_t sampleRate)
{
    // A stop recorded by a play-state change off the main thread.
    if (m_StopRequested.exchange(false, std::memory_order_relaxed))
    {
        // With m_WasPlaying cleared, a graph that is already playing again counts as changed below
        // and gets its voice scheduled in this same call.
        StopChannel();
        m_WasPlaying = false;
    }
    // 1.
    const bool changed = allPlaying != m_WasPlaying;
    // 2.
    if (allPlaying)
    {
        if (changed || m_ParametersChanged || m_TimeChanged)
        {
            if (m_TimeChanged)
                StopChannel();
            ScheduleChannel(dspClock, sampleRate);
        }
    }
    // 3.
    else if (changed && m_Channel.IsValid())
    {
        // When playing ends, the voice's end is set to the current clock value rather than
        // stopping it through StopChannel.
        ClipPlayableCheck(217, "m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, Quarn_HiWord(dspClock), Quarn_LoWord(dspClock))",
            m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, ClipPlayableHiWord(dspClock), ClipPlayableLoWord(dspClock)));
    }
    // 4.
    m_WasPlaying = allPlaying;
    m_TimeChanged = false;
    m_ParametersChanged = false;
    // 5.
    if (!m_Channel.IsValid())
        return;
    if (targetSource != nullptr)
    {
        // The target source applies its settings to the voice in its own update; the
        // voice already sounds in the source's dry group through the group tree.
        targetSource->AttachPlayableChannel(m_Channel);
        return;
    }
    // Without a target source the voice plays flat: no 3D share and centre pan.
    ClipPlayableCheck(294, "m_Channel->set3DPanLevel(0.0f)", m_Channel->set3DPanLevel(0.0f));
    ClipPlayableCheck(295, "m_Channel->setPan(0.0f)", m_Channel->setPan(0.0f));
    FMOD_REVERB_CHANNELPROPERTIES props{};
    // The properties are read first so that lowering Room, which keeps the voice out of the
    // reverb, leaves the other fields as they were.
    ClipPlayableCheck(298, "m_Channel->getReverbProperties(&props)", m_Channel->getReverbProperties(&props));
    props.Room = -10000;
    ClipPlayableCheck(300, "m_Channel->setReverbProperties(&props)", m_Channel->setReverbProperties(&props));
}

void AudioClipPlayable::AttachToChannelGroup(FMOD::System*)
{
    if (!m_Channel.IsValid())
        return;
    m_Channel->setChannelGroup(m_ChannelGroup);
    // DetachFromChannelGroup leaves the voice paused, so the pause flag is worked out again from
    // the play state.
    m_Channel->m_Paused = GetPlayState() == kPlayablePaused;
    m_Channel->UpdatePauseState();
}

void AudioClipPlayable::DetachFromChannelGroup(FMOD::System* fmodSystem)
{
    if (m_Channel.IsValid())
    {
        // The pause comes before the move: in the master group the voice would sound outside the
        // weights of the graph. Moving it also takes it out of a group that may be released
        // afterwards.
        m_Channel->m_Paused = true;
        m_Channel->UpdatePauseState();
    }
    FMOD::ChannelGroup* masterGroup = nullptr;
    ClipPlayableCheck(316, "fmodSystem->getMasterChannelGroup(&masterGroup)",
        fmodSystem != nullptr ? fmodSystem->getMasterChannelGroup(&masterGroup) : FMOD_ERR_INVALID_HANDLE);
    if (m_Channel.IsValid())
        m_Channel->setChannelGroup(masterGroup);
}

void AudioClipPlayable::ApplyInputWeight(float weight)
{
    if (!m_Channel.IsValid())
        return;
    m_Channel->m_Volume = weight;
    m_Channel->UpdateVolume();
}

AudioClipPlayable* CreateAudioClipPlayable(PlayableGraph& graph, AudioClip* clip, bool looping)
{
    // From the director's memory, which the graph frees it with.
    AudioClipPlayable* playable = new (NewWithLabel(sizeof(AudioClipPlayable), kMemDirector, 16, __FILE__, __LINE__)) AudioClipPlayable();
    graph.AddPlayableMadeByGraph(playable);
    playable->SetOutputCount(1);
    // A null clip is stored as id 0, and ScheduleChannel then returns without creating a voice.
    playable->SetClip(clip);
    playable->SetLooped(looping);
    return playable;
}
