#pragma once

// A named, stored state of an audio mixer: the mixer it belongs to and the identifier
// by which that mixer finds the snapshot's values in its constant. The values and the
// transitions belong to the mixer and its runtime.

#include "Modules/Audio/Public/mixer/AudioMixerReferences.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/GUID.h"

class AudioMixer;

class AudioMixerSnapshot final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 272;

    AudioMixerSnapshot(MemoryLabel label, CreationMode mode);
    ~AudioMixerSnapshot() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Created from code (mode bit 4): a new random identifier; otherwise the stored one
    // stays.
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    AudioMixer* GetAudioMixer() const;

    ReferenceByID<kAudioMixerReferenceTypeString> m_AudioMixer;
    GUID m_SnapshotID;
};
