#pragma once

#include <cstdint>

namespace FMOD
{
    class System;
    class DSP;
}
struct FMOD_DSP_STATE;
struct NativeAudioEffectDescription;

// The process-wide mixer clock the engine keeps beside the audio kit: the DSP tick
// (frames the master unit has processed), flags (bit 0 the sound system runs, bit 1
// the player is paused or pausing), the output rate and the block length. The audio
// manager writes the rate and flags on the main thread; the master unit advances the
// tick on the mixer thread. Single aligned words, no lock.
struct AudioDSPClock
{
    uint64_t tick;
    uint32_t flags;
    uint32_t sampleRate;
    uint32_t bufferSize;
};
AudioDSPClock& GetAudioDSPClock();

// A native effect's process step: input and output blocks of length frames.
typedef int32_t (*AudioEffectProcessCallback)(FMOD_DSP_STATE* state, float* input, float* output, uint32_t length,
    int32_t inputChannels, int32_t outputChannels);

// What an effect unit is made from. So far the engine builds only its own units
// (the master unit), which need a name and a process step.
struct AudioEffectDefinition
{
    uint32_t structSize;
    uint32_t parameterStructSize;
    char name[32];
    AudioEffectProcessCallback process;
};

// The counted description of an effect from which its units are made.
class AudioEffectHandle
{
public:
    explicit AudioEffectHandle(const AudioEffectDefinition& definition) : m_Definition(definition) {}
    // A native plug-in's effect (the registry's entries): its units run the plug-in's
    // callbacks. The handle points at the description; its holder keeps the reference.
    explicit AudioEffectHandle(NativeAudioEffectDescription* native);
    // A kit unit whose read step runs the definition's process step; null when the kit
    // refuses (nothing is logged: callers report).
    static FMOD::DSP* CreateDSP(const AudioEffectHandle& handle, FMOD::System* system, void* effectData, float* sideChainBuffer,
        void* creatorData, void** spatializerData);
    const AudioEffectDefinition& GetDefinition() const { return m_Definition; }
    NativeAudioEffectDescription* GetNativeDescription() const { return m_Native; }

private:
    AudioEffectDefinition m_Definition;
    NativeAudioEffectDescription* m_Native = nullptr;
};

// The master unit's step: copies its input to its output and advances the clock's
// tick by the block length.
int32_t MasterDSPProcess(FMOD_DSP_STATE* state, float* input, float* output, uint32_t length, int32_t inputChannels,
    int32_t outputChannels);
