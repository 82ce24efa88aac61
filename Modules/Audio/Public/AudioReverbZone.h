#pragma once

// A sphere of reverb around its GameObject: full strength inside the minimum
// distance, fading out towards the maximum. Its character is one of 27 presets (0 to
// 26, copied into its properties when chosen) or, from 27 on, its own properties.
// It owns one kit reverb, made when it joins the audio manager's zone list, active
// while enabled, moved with its GameObject every frame and released with the zone or
// before the sound system closes. Main thread.

#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/Behaviour.h"

#include <cstdint>

class AudioReverbZone : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 167;
    static constexpr int32_t kPresetCount = 27;

    AudioReverbZone(MemoryLabel label, CreationMode mode);
    ~AudioReverbZone() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CleanupOnMainThread() override;
    // Unless audio is disabled: the reverb (made when missing), active, with the
    // properties; then the zone enters the front of the audio manager's list.
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float GetMinDistance() const { return m_MinDistance; }
    float GetMaxDistance() const { return m_MaxDistance; }
    int32_t GetReverbPreset() const { return m_ReverbPreset; }
    // Negative gives 0; the maximum is raised to the minimum when below it.
    void SetMinDistance(float distance);
    // Kept at least the minimum.
    void SetMaxDistance(float distance);
    // A table preset (0 to 26) is copied into the properties; the same preset again
    // changes nothing.
    void SetReverbPreset(int32_t preset);
    // Clamps the distances and every property into its range; the preset is kept.
    void ValidateProperties();
    // Places the kit reverb at the GameObject with the two distances and gives it the
    // properties (nothing without a reverb).
    void ApplyProperties();
    // What the kit receives: the whole preset row (0 to 26) or the zone's own fields.
    FMOD_REVERB_PROPERTIES GetReverbProperties() const;
    // AddToManager's steps without the list, after the sound system restarted; the
    // kit update's result.
    FMOD_RESULT Init();
    // Before the sound system closes.
    void ReleaseReverb();
    // Every frame for listed zones: follows the GameObject.
    void Update() override;
    FMOD::Reverb* GetKitReverb() const { return m_KitReverb; }
    AudioListNode<AudioReverbZone> m_ListNode{this};

    float m_MinDistance = 10.0f;
    float m_MaxDistance = 15.0f;
    int32_t m_ReverbPreset = 1;
    int32_t m_Room = -1000;
    int32_t m_RoomHF = -100;
    int32_t m_RoomLF = 0;
    float m_DecayTime = 1.49f;
    float m_DecayHFRatio = 0.83f;
    int32_t m_Reflections = -2602;
    float m_ReflectionsDelay = 0.007f;
    int32_t m_Reverb = 200;
    float m_ReverbDelay = 0.011f;
    float m_HFReference = 5000.0f;
    float m_LFReference = 250.0f;
    float m_Diffusion = 100.0f;
    float m_Density = 100.0f;

private:
    void CopyPreset();
    // The reverb made (a failure logged with the kit's text), made active, the
    // properties applied and the kit updated; the update's result.
    FMOD_RESULT StartReverb();
    FMOD_VECTOR WorldPosition() const;

    FMOD::Reverb* m_KitReverb = nullptr;
};

void RegisterAudioReverbZoneType();
