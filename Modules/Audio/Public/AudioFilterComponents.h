#pragma once

// The five thin filter components over the kit's built-in units: each chooses its
// unit's type, keeps its parameters with their defaults and bounds (CheckConsistency)
// and writes them to the unit on Update (when it wakes, is enabled, or a script or a
// preset changes a value). There is no per-frame work.

#include "Modules/Audio/Public/AudioFilter.h"

class AudioHighPassFilter : public AudioFilter
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 165;

    AudioHighPassFilter(MemoryLabel label, CreationMode mode);
    ~AudioHighPassFilter() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    void Update() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float m_CutoffFrequency = 5000.0f;
    float m_HighpassResonanceQ = 1.0f;
};

class AudioEchoFilter : public AudioFilter
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 168;

    AudioEchoFilter(MemoryLabel label, CreationMode mode);
    ~AudioEchoFilter() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    void Update() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Scripts give the delay as a float; it is kept truncated to whole milliseconds.
    void SetDelay(float milliseconds);

    uint32_t m_Delay = 500;
    float m_DecayRatio = 0.5f;
    float m_DryMix = 1.0f;
    float m_WetMix = 1.0f;
};

class AudioDistortionFilter : public AudioFilter
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 170;

    AudioDistortionFilter(MemoryLabel label, CreationMode mode);
    ~AudioDistortionFilter() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    void Update() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float m_DistortionLevel = 0.5f;
};

class AudioChorusFilter : public AudioFilter
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 166;

    AudioChorusFilter(MemoryLabel label, CreationMode mode);
    ~AudioChorusFilter() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    void Update() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float m_DryMix = 0.5f;
    float m_WetMix1 = 0.5f;
    float m_WetMix2 = 0.5f;
    float m_WetMix3 = 0.5f;
    float m_Delay = 40.0f;
    float m_Rate = 0.8f;
    float m_Depth = 0.03f;
};

class AudioReverbFilter : public AudioFilter
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 164;
    static constexpr int32_t kPresetCount = 27; // 0 to 26; 27 (and anything else) is the filter's own values
    static constexpr int32_t kUserPreset = 27;

    AudioReverbFilter(MemoryLabel label, CreationMode mode);
    ~AudioReverbFilter() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    // Copies the preset's values when m_ReverbPreset is one, then writes all fourteen.
    void Update() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void SetReverbPreset(int32_t preset);

    float m_DryLevel = 0.0f;
    float m_Room = 0.0f;
    float m_RoomHF = 0.0f;
    float m_DecayTime = 1.0f;
    float m_DecayHFRatio = 0.5f;
    float m_ReflectionsLevel = -10000.0f;
    float m_ReflectionsDelay = 0.0f;
    float m_ReverbLevel = 0.0f;
    float m_ReverbDelay = 0.04f;
    float m_Diffusion = 100.0f;
    float m_Density = 100.0f;
    float m_HFReference = 5000.0f;
    float m_RoomLF = 0.0f;
    float m_LFReference = 250.0f;
    int32_t m_ReverbPreset = kUserPreset;

private:
    void ApplyPreset();
};

void RegisterAudioFilterComponentTypes();
