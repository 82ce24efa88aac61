#pragma once

#include <cstdint>

namespace FMOD
{
    class System;
    class DSP;
}
struct FMOD_DSP_STATE;
struct AudioEffectDescription;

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

struct AudioEffectState;
struct AudioEffectDefinition;

// An effect's callbacks. Each gets the unit's state; answers 0 for success.
typedef int32_t (*AudioEffectCreateCallback)(AudioEffectState* state);
typedef int32_t (*AudioEffectReleaseCallback)(AudioEffectState* state);
typedef int32_t (*AudioEffectResetCallback)(AudioEffectState* state);
typedef int32_t (*AudioEffectProcessCallback)(AudioEffectState* state, float* input, float* output, uint32_t length,
    int32_t inputChannels, int32_t outputChannels);
typedef int32_t (*AudioEffectSetPositionCallback)(AudioEffectState* state, uint32_t position);
typedef int32_t (*AudioEffectSetFloatParameterCallback)(AudioEffectState* state, int32_t index, float value);
typedef int32_t (*AudioEffectGetFloatParameterCallback)(AudioEffectState* state, int32_t index, float* value, char* valueText);
typedef int32_t (*AudioEffectGetFloatBufferCallback)(AudioEffectState* state, const char* name, float* buffer, int32_t count);

// One parameter of an effect: name, unit, range, default, display scale and exponent.
struct AudioEffectParameterDefinition
{
    char name[16];
    char unit[16];
    const char* description;
    float min;
    float max;
    float defaultValue;
    float displayScale;
    float displayExponent;
};

enum AudioEffectDefinitionFlags : uint32_t
{
    kAudioEffectIsSideChainTarget = 1,
    kAudioEffectIsSpatializer = 2,
};

// What an effect unit is made from: a name, flags, parameters and callbacks. A
// definition without a process callback passes its input through.
struct AudioEffectDefinition
{
    uint32_t structSize;
    uint32_t parameterStructSize;
    char name[32];
    uint32_t flags;
    int32_t numParameters;
    const AudioEffectParameterDefinition* parameters;
    AudioEffectCreateCallback create;
    AudioEffectReleaseCallback release;
    AudioEffectResetCallback reset;
    AudioEffectProcessCallback process;
    AudioEffectSetPositionCallback setPosition;
    AudioEffectSetFloatParameterCallback setFloatParameter;
    AudioEffectGetFloatParameterCallback getFloatParameter;
    AudioEffectGetFloatBufferCallback getFloatBuffer;
};

enum AudioEffectStateFlags : uint32_t
{
    kAudioEffectStateMuted = 4,
    kAudioEffectStateSideChainTarget = 8,
};

// The per-unit state an effect's callbacks see. effectData is the caller's record (a
// create callback may replace it with its own); sideChainBuffer holds output channels
// × block length floats. The mixer thread owns the clocks; flags are read and written
// as one word.
struct AudioEffectState
{
    uint32_t sampleRate;
    uint64_t currentDSPClock;   // start of the block being processed
    uint64_t previousDSPClock;  // where the next block starts when none is skipped
    float* sideChainBuffer;
    void* effectData;
    uint32_t flags;
    void* userData;
    const AudioEffectDefinition* definition;
};

// The counted description of an effect from which its units are made.
class AudioEffectHandle
{
public:
    explicit AudioEffectHandle(const AudioEffectDefinition& definition) : m_Definition(definition) {}
    // A native plug-in's effect (the registry's entries): its units run the plug-in's
    // callbacks. The handle points at the description; its holder keeps the reference.
    explicit AudioEffectHandle(AudioEffectDescription* native);
    // A kit unit whose read step runs the definition's process step over a fresh unit
    // state carrying effectData, the side-chain buffer and userData; null when the
    // kit or the create callback refuses (nothing is logged: callers report). A
    // side-chain target's buffer is cleared after each of its blocks, and first when
    // blocks went by since it last ran, so senders always add into a fresh block.
    static FMOD::DSP* CreateDSP(const AudioEffectHandle& handle, FMOD::System* system, void* effectData, float* sideChainBuffer,
        void* userData, void** spatializerData);
    const AudioEffectDefinition& GetDefinition() const { return m_Definition; }
    AudioEffectDescription* GetNativeDescription() const { return m_Native; }

private:
    AudioEffectDefinition m_Definition;
    AudioEffectDescription* m_Native = nullptr;
};

// The unit state of a unit made by AudioEffectHandle::CreateDSP, or null for any other.
AudioEffectState* GetAudioEffectState(FMOD::DSP* dsp);
// Sets or clears the muted flag (4) of such a unit; its process step reads it.
void SetAudioEffectMuted(FMOD::DSP* dsp, bool muted);

// The engine's list of plug-in effect definitions, found by exact name.
void RegisterAudioEffectDefinition(const AudioEffectHandle* handle);
void UnregisterAudioEffectDefinition(const AudioEffectHandle* handle);
const AudioEffectHandle* FindAudioEffectDefinition(const char* name);

// The master unit's step: copies its input to its output and advances the clock's
// tick by the block length.
int32_t MasterDSPProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels,
    int32_t outputChannels);
