// An audio source's settings: volume, pitch, distances, curves, clip, time and
// the scheduled start and end.

#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource_local.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The single key (0, value) a setter writes: storage kept, non-finite keys dropped.
    void SetSingleKeyFromSetter(AnimationCurve& curve, float value)
    {
        AudioSourceLocal::SetSingleKey(curve, value);
        // The callers' std::clamp lets NaN through. Such a key is dropped here, the curve ends up
        // empty, and FirstKeyValue then reads it as 0.
        curve.RemoveInvalidKeys();
        curve.InvalidateCache();
    }

    // The single-value getters report only the first key, even for a curve with many. The count
    // check keeps an empty curve from being indexed.
    float FirstKeyValue(const AnimationCurve& curve)
    {
        return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
    }

    // A curve that already starts at the value is kept as it is, with all its keys.
    void SetSingleKeyIfChanged(AnimationCurve& curve, float value)
    {
        // With keys of value 0.5 and 1, setting 0.5 changes nothing, while setting 0.7 replaces
        // both keys with one.
        if (curve.GetKeyCount() == 0 || curve.GetKey(0).value != value)
            SetSingleKeyFromSetter(curve, value);
    }

    // Compares exactly, without tolerance, and looks at just these four fields of a key. A NaN in
    // one of them makes the curves unequal, so SetCustomCurve stores the curve again.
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

// Only stores the value; unlike SetPitch and SetLoop, it doesn't touch the playing channel.
void AudioSource::SetVolume(float volume)
{
    m_Volume = std::clamp(volume, 0.0f, 1.0f);
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
        QUARN_SOURCE_CALL(channel->SetLoop(loop));
    // One-shots are told not to loop whatever the source's setting, so each of them ends by
    // itself.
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

// Leaves the maximum alone, even when it is now smaller; ApplyAllSettings raises it later.
void AudioSource::SetMinDistance(float distance)
{
    m_MinDistance = distance < 0.0f ? 0.0f : distance;
}

void AudioSource::SetMaxDistance(float distance)
{
    // Measured against the present minimum, so set the minimum first when lowering both. Going
    // from 20 and 40 to 2 and 5 in the other order would leave the maximum at 20.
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
    // Always rewrites the curve, so a blend curve with several keys is reduced to one even if it
    // already starts at this value. Reverb mix and spread keep theirs in that case.
    SetSingleKeyFromSetter(m_PanLevelCustomCurve, std::clamp(blend, 0.0f, 1.0f));
}

float AudioSource::GetReverbZoneMix() const
{
    return FirstKeyValue(m_ReverbZoneMixCustomCurve);
}

void AudioSource::SetReverbZoneMix(float mix)
{
    SetSingleKeyIfChanged(m_ReverbZoneMixCustomCurve, std::clamp(mix, 0.0f, 1.1f));
}

float AudioSource::GetSpread() const
{
    return FirstKeyValue(m_SpreadCustomCurve) * 360.0f;
}

void AudioSource::SetSpread(float degrees)
{
    // The curve holds a fraction of a full circle: 90 degrees is stored as 0.25, and GetSpread
    // multiplies it back to 90.
    SetSingleKeyIfChanged(m_SpreadCustomCurve, std::clamp(degrees, 0.0f, 360.0f) / 360.0f);
}

void AudioSource::SetIgnoreListenerPause(bool ignore)
{
    if (ignore == m_IgnoreListenerPause)
        return;
    m_IgnoreListenerPause = ignore;
    UpdatePauseState();
}

// Returns a pointer to the member itself, so writes through it change the source. For an unknown
// type it is null, which gives GetCustomCurve an empty curve and makes SetCustomCurve do nothing.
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
    // Only the keys are taken over, with their times as stored, that is after any scaling by
    // SetCustomCurve. The address of key 0 may be taken only when there is one.
    if (const AnimationCurve* curve = GetCurve(type); curve != nullptr && curve->GetKeyCount() > 0)
        copy.Assign(&curve->GetKey(0), &curve->GetKey(0) + curve->GetKeyCount());
    copy.RemoveInvalidKeys();
    copy.InvalidateCache();
    return copy;
}

// Stores the curve with its times scaled so that the last key falls at 1. A curve with keys at 0,
// 25 and 50 is scaled by 0.02 and ends up with 0, 0.5 and 1. The equality test runs against the
// scaled curve, so passing the same unscaled one again stores it anew.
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

// Gives the gain for a distance, held between 0 and 1 by the last line. Modes 0, 1 and 2 are
// inverse distance, a straight line and the custom curve; other modes give full gain.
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
            // The scale stretches only the part beyond the minimum. With minimum 1, distance 4 and
            // scale 2 the distance becomes 7, and the gain falls from 0.25 to about 0.14.
            if (distance > minDistance && scale != 1.0f)
                distance = (distance - minDistance) * scale + minDistance;
            // The lower bound prevents a division by zero at the source itself. Inside the minimum
            // distance the quotient exceeds 1 and is cut to 1 below.
            value = minDistance / std::max(distance, 0.000001f);
            break;
        }
        case 1:
            // Equal distances would divide by zero, so they give silence. With 1 and 11, a
            // distance of 6 gives 5 / 10 = 0.5.
            if (maxDistance - minDistance <= 0.0f)
                return 0.0f;
            value = (maxDistance - distance) / (maxDistance - minDistance);
            break;
        case 2:
            // Written as a negation so that a NaN maximum is caught as well as zero. The curve is
            // read at distance / maxDistance, which is why SetCustomCurve scales its times to end
            // at 1.
            if (!(maxDistance > 0.0f))
                return 0.0f;
            value = m_RolloffCustomCurve.Evaluate(distance / maxDistance);
            break;
        default: value = 1.0f; break;
    }
    return value < 0.0f ? 0.0f : std::min(value, 1.0f);
}

// A refused value returns before anything is written, so the source and its channels keep their
// former pitch.
void AudioSource::SetPitch(float pitch)
{
    if (std::isinf(pitch))
    {
        LogMessage("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!", 0, "", 0, AudioSourceLocal::kSourceLogWarning, GetInstanceID());
        return;
    }
    if (std::isnan(pitch))
    {
        LogMessage("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!", 0, "", 0, AudioSourceLocal::kSourceLogWarning, GetInstanceID());
        return;
    }
    AudioClip* clip = GetClip();
    // A negative pitch is refused only if both clip fields are nonzero; without a clip it is
    // accepted.
    if (clip != nullptr && pitch < 0.0f && clip->m_CompressionFormat != 0 && clip->m_LoadType != 0)
    {
        LogMessage("Attempt to set pitch to a negative value in AudioSource::SetPitch ignored! This is only supported for AudioClips which are stored "
                   "in an uncompressed format or will be decompressed at load time.",
            0, "", 0, AudioSourceLocal::kSourceLogWarning, GetInstanceID());
        return;
    }
    // A movie's audio is read at the movie's pace: it neither runs backwards nor races.
    if (clip != nullptr && clip->GetMoviePlaybackIfAny() != nullptr)
        pitch = std::clamp(pitch, 0.0f, 3.0f);
    m_Pitch = pitch;
    if (SoundChannelInstance* channel = m_Channel.GetInstance())
    {
        channel->m_Pitch = pitch;
        channel->UpdatePitch();
    }
    // One-shots already playing follow the source's pitch too, each through its own channel.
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
    // Stops while m_AudioClip still names the old clip. Assigning the same clip returns earlier
    // and lets it play on.
    Stop(true);
    m_AudioClip.instanceID = id;
}

// The live position comes first; the stored one serves when there is no channel or the query
// fails.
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
    // Without a channel the time is 0, even though GetTimeSamples would still return the stored
    // position.
    if (clip == nullptr || clip->GetFrequency() <= 0 || m_Channel.GetInstance() == nullptr)
        return 0.0f;
    return float(GetTimeSamples()) / float(clip->GetFrequency());
}

void AudioSource::SetTime(float seconds)
{
    AudioClip* clip = GetClip();
    // Fractions of a sample are cut off. At 44100 Hz, 0.5 seconds becomes 22050; without a clip
    // the position is 0.
    const uint32_t position = clip != nullptr ? uint32_t(float(clip->GetFrequency()) * seconds) : 0;
    if (clip != nullptr)
        if (SoundChannelInstance* channel = m_Channel.GetInstance())
            QUARN_SOURCE_CALL(channel->SetPositionPCM(position));
    m_SamplePosition = position;
}

namespace
{
    // Works only on a channel that already exists. Otherwise the time is dropped and neither flag
    // is set, so schedule after the channel has been made.
    void SetScheduledTime(AudioSource& source, FMOD_DELAYTYPE type, double time)
    {
        SoundChannelInstance* channel = source.m_Channel.GetInstance();
        AudioManager* manager = GetAudioManagerIfExists();
        if (channel == nullptr || manager == nullptr || manager->GetFMODSystem() == nullptr)
            return;
        (type == FMOD_DELAYTYPE_DSPCLOCK_START ? source.m_ScheduledStartSet : source.m_ScheduledEndSet) = true;
        // Ticks are counted at the mixer's output rate, not at the clip's frequency.
        int rate = 0;
        QUARN_SOURCE_CALL(manager->GetFMODSystem()->getSoftwareFormat(&rate, NULL, NULL, NULL, NULL, NULL));
        // The kit's clock runs on while paused; the script-visible one does not.
        const uint64_t ticks = uint64_t(double(rate) * time) + manager->GetPausedDSPTime();
        // The kit takes the 64-bit clock as two 32-bit halves, high one first. At 48000 Hz, 100000
        // seconds is 4800000000 ticks, passed as 1 and 505032704.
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
