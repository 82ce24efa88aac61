#pragma once

// Builds mixer constants in memory for the tests and the fuzzer: each array a block
// of its own from the given allocator, as DestroyAudioMixerConstant frees them.

#include "Modules/Audio/Public/mixer/audiomixerruntime.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Counts live blocks, so a test can see that everything came back.
class CountingMixerAllocator : public RuntimeAllocator
{
public:
    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void* pointer) override;
    int Live() const { return m_Live; }
    // The bytes asked for by every allocation that succeeded, freed or not.
    size_t Requested() const { return m_Requested; }

private:
    int m_Live = 0;
    size_t m_Requested = 0;
};

struct MixerConstantBuilder
{
    struct Group
    {
        std::string name;
        int32_t parent;
        uint32_t volumeIndex;
        uint32_t pitchIndex;
        bool mute = false;
        bool solo = false;
        bool bypassEffects = false;
    };
    struct Effect
    {
        Effect(int32_t type_, uint32_t group_, uint32_t sendTarget_ = kMixerNoIndex, std::vector<uint32_t> parameterIndices_ = {})
            : type(type_), group(group_), sendTarget(sendTarget_), parameterIndices(std::move(parameterIndices_))
        {
        }
        int32_t type;
        uint32_t group;
        uint32_t sendTarget = kMixerNoIndex;
        uint32_t wetMixLevelIndex = kMixerNoIndex;
        uint32_t prevEffectIndex = kMixerNoIndex;
        bool bypass = false;
        std::vector<uint32_t> parameterIndices;
    };
    struct Snapshot
    {
        std::string name;
        std::vector<float> values;
        std::vector<uint32_t> transitionTypes;
        std::vector<uint32_t> transitionIndices;
    };
    struct Exposed
    {
        std::string name;
        uint32_t parameterIndex;
    };

    std::vector<Group> groups;
    std::vector<Effect> effects;
    std::vector<Snapshot> snapshots;
    std::vector<std::string> pluginNames;
    std::vector<Exposed> exposed;
    uint32_t numSideChainBuffers = 0;

    // A master group ("Master", volume parameter 0, pitch parameter 1) and one
    // snapshot ("Snapshot") of the given parameter count (volume 0 dB, pitch 1).
    static MixerConstantBuilder WithMaster(size_t parameterCount = 2);
    // Adds a group with a volume and a pitch parameter of its own; answers its index.
    uint32_t AddGroup(const std::string& name, int32_t parent, float volume = 0.0f);
    // Adds a parameter to every snapshot; answers its index.
    uint32_t AddParameter(float value);

    AudioMixerConstant* Build(RuntimeAllocator& allocator) const;
};
