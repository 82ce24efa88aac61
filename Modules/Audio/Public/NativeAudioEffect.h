#pragma once

// The records shared byte for byte with native audio plug-ins. A plug-in exports
// "QuarnGetAudioEffectDefinitions" (int32_t (void*** definitions)): it points
// *definitions at an array of NativeAudioEffectDefinition pointers and answers their
// count. The engine copies what it keeps, so the plug-in's records need only live
// through the call. Plug-ins include this header; it depends on nothing else.

#include <cstddef>
#include <cstdint>

struct NativeAudioEffectState;

// The definition's flags. The kind bits are what the audio manager's spatializer and
// ambisonic decoder choices search for.
enum NativeAudioEffectFlags : uint64_t
{
    kNativeAudioEffectSideChainTarget = 1,
    kNativeAudioEffectSpatializer = 2,
    kNativeAudioEffectAmbisonicDecoder = 4,
    // The plug-in applies the distance attenuation itself: the source's volume is left
    // unscaled and only the voice's audibility carries it.
    kNativeAudioEffectAppliesDistanceAttenuation = 8,
};

// Callbacks answer 0 for success, anything else for failure; every one may be null.
typedef int32_t (*NativeAudioEffectCallback)(NativeAudioEffectState* state);
typedef int32_t (*NativeAudioEffectProcessCallback)(NativeAudioEffectState* state, float* input, float* output, uint32_t length,
    int32_t inputChannels, int32_t outputChannels);
typedef int32_t (*NativeAudioEffectSetPositionCallback)(NativeAudioEffectState* state, uint32_t position);
typedef int32_t (*NativeAudioEffectSetFloatParameterCallback)(NativeAudioEffectState* state, int32_t index, float value);
typedef int32_t (*NativeAudioEffectGetFloatParameterCallback)(NativeAudioEffectState* state, int32_t index, float* value, char* valueText);
// Replaces the engine's distance attenuation when it answers 0.
typedef int32_t (*NativeAudioEffectDistanceAttenuationCallback)(NativeAudioEffectState* state, float distance, float attenuation,
    float* result);

struct NativeAudioEffectParameterDefinition
{
    char name[16];
    char unit[16];
    const char* description;
    float min;
    float max;
    float defaultValue;
    float displayScale;
    float displayExponent;
    uint32_t reserved;
};
static_assert(sizeof(NativeAudioEffectParameterDefinition) == 64, "shared with plug-ins");

struct NativeAudioEffectDefinition
{
    uint32_t structSize;            // 136
    uint32_t parameterStructSize;   // 64
    uint32_t reserved[3];
    uint32_t numParameters;
    uint64_t flags;                 // NativeAudioEffectFlags
    char name[32];                  // effects are found by it
    NativeAudioEffectCallback create;
    NativeAudioEffectCallback release;
    NativeAudioEffectCallback reset;
    NativeAudioEffectProcessCallback process;
    NativeAudioEffectSetPositionCallback setPosition;
    const NativeAudioEffectParameterDefinition* parameters;
    NativeAudioEffectSetFloatParameterCallback setFloatParameter;
    NativeAudioEffectGetFloatParameterCallback getFloatParameter;
    void* reservedPointer;          // not read by the engine
};
static_assert(sizeof(NativeAudioEffectDefinition) == 136, "shared with plug-ins");
static_assert(offsetof(NativeAudioEffectDefinition, flags) == 24 && offsetof(NativeAudioEffectDefinition, name) == 32 &&
                  offsetof(NativeAudioEffectDefinition, parameters) == 104,
    "shared with plug-ins");

// The block a spatializer (or an ambisonic decoder) and the audio source share: the
// listener's world-to-local and the source's local-to-world matrices (column-major),
// the source's blend, reverb-zone mix, spread and stereo pan, written by the source
// every update, and a distance-attenuation callback the plug-in may set.
struct SpatializerData
{
    float listenerMatrix[16];
    float sourceMatrix[16];
    float spatialBlend;
    float reverbZoneMix;
    float spread;
    float stereoPan;
    NativeAudioEffectDistanceAttenuationCallback distanceAttenuationCallback;
};
static_assert(sizeof(SpatializerData) == 152, "shared with plug-ins");

// What every callback receives. The plug-in sees the first 80 bytes; the engine keeps
// the rest.
struct NativeAudioEffectState
{
    uint32_t structSize;            // 80
    uint32_t sampleRate;
    uint64_t currentDSPTick;
    uint64_t previousDSPTick;
    float* sideChainBuffer;
    void* effectData;               // the plug-in's own slot, first the creator's value
    uint32_t flags;                 // 1 playing, 2 paused, 8 side-chain target
    uint32_t reservedFlags;
    void* clock;
    SpatializerData* spatializerData; // a spatializer's block, made by the engine
    uint32_t dspBufferSize;
    uint32_t hostAPIVersion;        // 0x10400
    void* creatorData;              // an ambisonic decoder's voice passes the source's block
    // The engine's part.
    uint8_t reserved[32];
    struct AudioEffectDescription* description;
    void* dsp;
};
static_assert(sizeof(NativeAudioEffectState) == 128 && offsetof(NativeAudioEffectState, spatializerData) == 56 &&
                  offsetof(NativeAudioEffectState, creatorData) == 72,
    "shared with plug-ins");
