#pragma once

// The audio playable that combines its inputs: the group tree mixes them, and one
// mixer unit in the playable's group carries, on its output connection, the mixer's
// own weight in its audio parent.

#include "Modules/Audio/Public/Director/AudioPlayable.h"

namespace FMOD
{
    class DSP;
    class DSPConnection;
}

class AudioMixerPlayable final : public AudioPlayable
{
public:
    AudioMixerPlayable();
    ~AudioMixerPlayable() override;

    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    // ReleaseDSP, then the base clean-up.
    void Cleanup() override;
    // Creates the unit on first use and puts it into the group.
    void AttachToChannelGroup(FMOD::System* system) override;
    void ResolveDSPConnection(FMOD::System* system) override;
    void ResetDSPConnection(FMOD::System* system) override;
    // Takes the unit out of the network; it stays for the next attach.
    void DetachFromChannelGroup(FMOD::System* system) override;
    void ApplyInputWeight(float weight) override;
    // Removes and releases the unit while the audio manager exists.
    void ReleaseDSP();

    FMOD::DSP* m_DSP = nullptr;
    FMOD::DSPConnection* m_DSPConnection = nullptr;
    // The script's normalize-input-volumes choice, kept as given.
    bool m_NormalizeInputVolumes = false;
};

// Makes a mixer playable with inputCount input ports (and one output port) in graph.
AudioMixerPlayable* CreateAudioMixerPlayable(PlayableGraph& graph, int32_t inputCount);
