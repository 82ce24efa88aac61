#pragma once

// The low-pass filter component over the kit's low-pass unit (type 3). Its cutoff is
// a curve of a normalised level (0 to 1) over the normalised distance from the
// listener; the audio source (or the listener) evaluates it and sets the unit's
// cutoff through SetDSPCutoffFrequency. The component itself pushes only the
// resonance. Level and frequency convert as frequency = 10 + 21990 × level.

#include "Modules/Audio/Public/AudioFilter.h"
#include "Runtime/math/AnimationCurve.h"

class AudioLowPassFilter : public AudioFilter
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 169;
    static constexpr int32_t kVersion = 3;
    static constexpr float kDefaultLevel = 0.22727273f; // 5000 / 22000

    AudioLowPassFilter(MemoryLabel label, CreationMode mode);
    ~AudioLowPassFilter() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Update() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static float LevelToFrequency(float level);
    static float FrequencyToLevel(float frequency);

    // The frequency of the curve's first key (the default level without keys).
    float GetCutoffFrequency() const;
    // One key at time 0 with the frequency's level; the unit is not touched.
    void SetCutoffFrequency(float frequency);
    AnimationCurve& GetCustomCutoffCurve() { return lowpassLevelCustomCurve; }
    // What scripts read: a copy of the keys without the non-finite ones, clamped at
    // both ends (stored wrap mode 2) in rotation order 4, whatever the filter's own
    // curve holds.
    AnimationCurve CopyCustomCutoffCurve() const;
    // Copies the curve unless equal to the current one and moves its last key to
    // time 1; a curve whose last key lies at time 0 or before keeps its times.
    void SetCustomCutoffCurve(const AnimationCurve& curve);
    // Parameter 0 of the unit when there is one.
    void SetDSPCutoffFrequency(float frequency);

    AnimationCurve lowpassLevelCustomCurve;
    float m_LowpassResonanceQ = 1.0f;
    uint8_t m_CurveNeedsNormalizing = 0;

private:
    void SetDefaultCurve();
};

void RegisterAudioLowPassFilterType();
