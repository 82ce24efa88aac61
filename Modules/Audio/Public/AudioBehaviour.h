#pragma once

#include "Runtime/objects/Behaviour.h"

// The common base of the audio components: a registered abstract type (class 180)
// with nothing of its own beyond Behaviour.
class AudioBehaviour : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 180;

    AudioBehaviour(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}
    ~AudioBehaviour() override {}

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};

void RegisterAudioBehaviourType();
