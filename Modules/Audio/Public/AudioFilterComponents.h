#pragma once

// The five thin filter components over the kit's built-in units: each chooses its
// unit's type, keeps its parameters with their defaults and bounds (CheckConsistency)
// and writes them to the unit on Update (when it wakes, is enabled, or a script or a
// preset changes a value). There is no per-frame work. Each one's parameters are
// listed once, in stored order, in AudioFilterParameters.inc.

#include "Modules/Audio/Public/AudioFilter.h"

#include <cstdint>
#include <limits>

// A parameter bound that keeps any value (AudioFilterParameters.inc).
constexpr float kUnboundedAudioFilterParameter = std::numeric_limits<float>::infinity();

#include "Modules/Audio/Public/AudioFilterParameters.inc"

// What every filter component declares besides its parameters.
#define QUARN_AUDIO_FILTER_COMPONENT(ClassName, classID)                  \
public:                                                                   \
    static TypeRecord s_TypeRecord;                                       \
    static constexpr int32_t kClassID = classID;                          \
                                                                          \
    ClassName(MemoryLabel label, CreationMode mode);                      \
    ~ClassName() override;                                                \
    const TypeRecord* GetType() const override { return &s_TypeRecord; } \
    void CheckConsistency() override;                                     \
    void Reset() override;                                                \
    void Update() override;                                               \
    QUARN_DECLARE_OBJECT_SERIALIZE()                                      \
                                                                          \
private:                                                                  \
    /* The listed parameters to the unit; nothing without one. */         \
    void WriteParameters();                                               \
                                                                          \
public:

#define QUARN_AUDIO_FILTER_DECLARE_PARAMETER(Type, name, defaultValue, minimum, maximum, unitIndex, flags) Type name = defaultValue;

class AudioHighPassFilter : public AudioFilter
{
    QUARN_AUDIO_FILTER_COMPONENT(AudioHighPassFilter, 165)
    QUARN_AUDIO_HIGH_PASS_PARAMETERS(QUARN_AUDIO_FILTER_DECLARE_PARAMETER)
};

class AudioEchoFilter : public AudioFilter
{
    QUARN_AUDIO_FILTER_COMPONENT(AudioEchoFilter, 168)
    // Scripts give the delay as a float; it is kept truncated to whole milliseconds.
    void SetDelay(float milliseconds);

    QUARN_AUDIO_ECHO_PARAMETERS(QUARN_AUDIO_FILTER_DECLARE_PARAMETER)
};

class AudioDistortionFilter : public AudioFilter
{
    QUARN_AUDIO_FILTER_COMPONENT(AudioDistortionFilter, 170)
    QUARN_AUDIO_DISTORTION_PARAMETERS(QUARN_AUDIO_FILTER_DECLARE_PARAMETER)
};

class AudioChorusFilter : public AudioFilter
{
    QUARN_AUDIO_FILTER_COMPONENT(AudioChorusFilter, 166)
    QUARN_AUDIO_CHORUS_PARAMETERS(QUARN_AUDIO_FILTER_DECLARE_PARAMETER)
};

// Update copies the preset's values when m_ReverbPreset is one, then writes all fourteen.
class AudioReverbFilter : public AudioFilter
{
    QUARN_AUDIO_FILTER_COMPONENT(AudioReverbFilter, 164)
    static constexpr int32_t kPresetCount = 27; // 0 to 26; 27 (and anything else) is the filter's own values
    static constexpr int32_t kUserPreset = 27;

    void SetReverbPreset(int32_t preset);

    QUARN_AUDIO_REVERB_PARAMETERS(QUARN_AUDIO_FILTER_DECLARE_PARAMETER)

private:
    void ApplyPreset();
};

#undef QUARN_AUDIO_FILTER_DECLARE_PARAMETER
#undef QUARN_AUDIO_FILTER_COMPONENT

void RegisterAudioFilterComponentTypes();
