/*
 * Keeps a low-pass filter's resonance and cutoff curve and converts between frequency and the
 * curve's normalised level. Update sends the resonance to the unit, while the cutoff arrives
 * through SetDSPCutoffFrequency from whoever evaluates the curve. Code that replaces or edits keys
 * drops the curve's cached evaluation afterwards. Data of an older version sets a flag in
 * Transfer, which Awake settles once an audio source on the same GameObject supplies its maximum
 * distance.
 */
#include "Modules/Audio/Public/AudioLowPassFilter.h"

#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <type_traits>

TypeRecord AudioLowPassFilter::s_TypeRecord;

namespace
{
    // Exact comparison without a tolerance. A NaN in a compared field makes the curves differ, so
    // SetCustomCutoffCurve then takes the new curve.
    bool LowPassCurvesEqual(const AnimationCurve& a, const AnimationCurve& b)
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

AudioLowPassFilter::AudioLowPassFilter(MemoryLabel label, CreationMode mode)
    : AudioFilter(label, mode, FMOD_DSP_TYPE_LOWPASS), lowpassLevelCustomCurve(label)
{
}

AudioLowPassFilter::~AudioLowPassFilter()
{
}

float AudioLowPassFilter::LevelToFrequency(float level)
{
    // Level 0 gives 10 Hz and level 1 gives 22000 Hz. The default level 0.22727273 gives 4997.7 +
    // 10, about 5008 Hz.
    return std::clamp(level, 0.0f, 1.0f) * 21990.0f + 10.0f;
}

float AudioLowPassFilter::FrequencyToLevel(float frequency)
{
    // Inverse of LevelToFrequency between 10 and 22000 Hz; beyond that the level stays at 0 or 1.
    // 5000 Hz gives 4990 / 21990, about 0.227.
    return std::clamp((frequency - 10.0f) / 21990.0f, 0.0f, 1.0f);
}

void AudioLowPassFilter::SetDefaultCurve()
{
    const Keyframe key(0.0f, kDefaultLevel);
    // The pair of pointers is a half-open range over the one local key.
    lowpassLevelCustomCurve.Assign(&key, &key + 1);
}

void AudioLowPassFilter::Reset()
{
    AudioFilter::Reset();
    m_LowpassResonanceQ = 1.0f;
    m_CurveNeedsNormalizing = 0;
    SetDefaultCurve();
}

void AudioLowPassFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    m_LowpassResonanceQ = std::clamp(m_LowpassResonanceQ, 1.0f, 10.0f);
    lowpassLevelCustomCurve.RemoveInvalidKeys();
    // Must follow the removal, which can leave the curve empty. Filling it here gives later
    // readers of key 0 a key to read.
    if (lowpassLevelCustomCurve.GetKeyCount() == 0)
        SetDefaultCurve();
    lowpassLevelCustomCurve.InvalidateCache();
}

void AudioLowPassFilter::Update()
{
    // Without a unit the value waits in the field until Update runs with one.
    if (m_DSP != nullptr)
        m_DSP->setParameter(1, m_LowpassResonanceQ);
}

void AudioLowPassFilter::Awake(int32_t mode)
{
    AudioFilter::Awake(mode);
    if (m_CurveNeedsNormalizing == 0 || m_GameObject == nullptr)
        return;
    // The flagged curve has its key times in distance units; dividing by the maximum distance
    // brings them to 0 to 1, so with a maximum of 500 a key at 250 moves to 0.5. Without a source
    // the flag stays set and a later Awake tries again.
    if (AudioSource* source = m_GameObject->QueryComponent<AudioSource>())
    {
        if (source->m_MaxDistance > 0.0f)
            lowpassLevelCustomCurve.ScaleTime(1.0f / source->m_MaxDistance);
        // Cleared even when the maximum distance was not positive and nothing was scaled; a second
        // scaling would squeeze the curve towards 0.
        m_CurveNeedsNormalizing = 0;
    }
}

float AudioLowPassFilter::GetCutoffFrequency() const
{
    const float level = lowpassLevelCustomCurve.GetKeyCount() > 0 ? lowpassLevelCustomCurve.GetKey(0).value : kDefaultLevel;
    return LevelToFrequency(level);
}

void AudioLowPassFilter::SetCutoffFrequency(float frequency)
{
    // A frequency outside 10 to 22000 Hz is stored as the nearest end. The previous curve, with
    // all its keys, is replaced.
    const Keyframe key(0.0f, FrequencyToLevel(frequency));
    lowpassLevelCustomCurve.Assign(&key, &key + 1);
    lowpassLevelCustomCurve.RemoveInvalidKeys();
    lowpassLevelCustomCurve.InvalidateCache();
}

void AudioLowPassFilter::SetCustomCutoffCurve(const AnimationCurve& curve)
{
    // Handing the current curve back ends here, before the copy and the scaling.
    if (LowPassCurvesEqual(curve, lowpassLevelCustomCurve))
        return;
    lowpassLevelCustomCurve = curve;
    const int count = lowpassLevelCustomCurve.GetKeyCount();
    // The last key's time is taken as the curve's length. With a last key at 20 the times are
    // scaled by 0.05, so a key at 5 lands on 0.25.
    const float last = count > 0 ? lowpassLevelCustomCurve.GetKey(count - 1).time : 0.0f;
    // A curve that ends at time 0 or before has no length to normalise.
    if (last > 0.0f && std::isfinite(last))
        lowpassLevelCustomCurve.ScaleTime(1.0f / last);
    lowpassLevelCustomCurve.InvalidateCache();
}

AnimationCurve AudioLowPassFilter::CopyCustomCutoffCurve() const
{
    std::vector<Keyframe> keys;
    for (int i = 0; i < lowpassLevelCustomCurve.GetKeyCount(); ++i)
    {
        const Keyframe& key = lowpassLevelCustomCurve.GetKey(i);
        // One non-finite number drops the whole key, so the copy can have fewer keys than the
        // curve, or none; the range handed to Assign is then empty.
        if (std::isfinite(key.time) && std::isfinite(key.value) && std::isfinite(key.inSlope) && std::isfinite(key.outSlope))
            keys.push_back(key);
    }
    AnimationCurve copy;
    copy.Assign(keys.data(), keys.data() + keys.size());
    copy.SetPreInfinityInternal(kCurveWrapClamp);
    copy.SetPostInfinityInternal(kCurveWrapClamp);
    copy.SetRotationOrder(kRotationOrderZXY);
    copy.InvalidateCache();
    return copy;
}

void AudioLowPassFilter::SetDSPCutoffFrequency(float frequency)
{
    if (m_DSP != nullptr)
        m_DSP->setParameter(0, frequency);
}

template<class TransferFunction>
void AudioLowPassFilter::Transfer(TransferFunction& transfer)
{
    AudioFilter::Transfer(transfer);
    transfer.SetVersion(kVersion);
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        // The flag is not stored with the object; it lives from this read until Awake finds a
        // source.
        if (transfer.IsVersionAtMost(2))
            m_CurveNeedsNormalizing = 1;
    }
    // A remapping pass has no use for these two fields, as neither is an object reference.
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_LowpassResonanceQ, "m_LowpassResonanceQ");
        transfer.Transfer(lowpassLevelCustomCurve, "lowpassLevelCustomCurve");
        // Reading replaced the keys, so an evaluation cached from the old ones would be stale.
        if constexpr (std::is_same_v<TransferFunction, DirectReadTransfer> || std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            lowpassLevelCustomCurve.InvalidateCache();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AudioLowPassFilter)
template void AudioLowPassFilter::Transfer(DirectWriteTransfer&);
template void AudioLowPassFilter::Transfer(TypeTreeGenerateTransfer&);
template void AudioLowPassFilter::Transfer(DirectReadTransfer&);
template void AudioLowPassFilter::Transfer(TypeTreeReadTransfer&);

void RegisterAudioLowPassFilterType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AudioLowPassFilter::s_TypeRecord, &AudioFilter::s_TypeRecord,
        "AudioLowPassFilter", "", AudioLowPassFilter::kClassID, int32_t(sizeof(AudioLowPassFilter)), false, false);
    s_Info.factory = ProduceObjectOfClass<AudioLowPassFilter>;
    s_Info.module = "Audio";
    TypeRegistry::RegisterType(s_Info);
}
