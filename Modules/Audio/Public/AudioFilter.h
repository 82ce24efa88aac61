#pragma once

// The base of the built-in filter components: each runs one of the kit's built-in
// effect units (a DSP made by type), which this base owns. The component never puts
// its unit anywhere: the AudioSource or AudioListener of the same GameObject chains
// it into its own groups through GetOrCreateDSP and drops it through ReleaseDSP.
// Disabling the component only bypasses the unit. Main thread.

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

namespace FMOD
{
    class DSP;
}

class AudioFilter : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 181;
    // The DSP type of a filter without a built-in unit: none is ever made.
    static constexpr int32_t kNoDSPType = 65536;

    AudioFilter(MemoryLabel label, CreationMode mode, int32_t dspType = kNoDSPType);
    ~AudioFilter() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void AddToManager() override;      // makes the unit when needed, applies the parameters, un-bypasses
    void RemoveFromManager() override; // bypasses the unit
    // Pushes the filter's parameters to its unit (nothing without one).
    void Update() override {}
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The unit, made first when audio is enabled; null with audio disabled, without a
    // built-in type or when the kit refused it. A new unit starts bypassed when the
    // component is disabled.
    FMOD::DSP* GetOrCreateDSP();
    void CreateDSP();
    void ReleaseDSP();
    FMOD::DSP* GetDSP() const { return m_DSP; }
    int32_t GetDSPType() const { return m_DSPType; }

protected:
    int32_t m_DSPType;
    FMOD::DSP* m_DSP = nullptr;
};

// Whether the audio manager exists and runs a sound system.
bool IsAudioRunning();

void RegisterAudioFilterType();
