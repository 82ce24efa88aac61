// libFuzzer target: bytes describe a mixer constant (groups and their parents, effects
// of every kind with their groups, send targets, wet levels and parameters, snapshots
// with their values and transition kinds, exposed parameters, side-chain buffers),
// which the tests' constant builder builds as given, right or wrong. The runtime is
// created over it on a pulled output, attached, updated through snapshot and blend
// transitions and exposed overrides, mixed, queried and destroyed; a constant it
// refuses builds nothing, and every block comes back either way.
//
// The same bytes are first read as a stored AudioMixer through the streamed and the
// type-tree reader: a stored mixer rewrites to the bytes it then reads back as, and a
// constant of it that the runtime accepts is run as above.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the encodings of a few valid mixers: a lone master, a group tree with faders,
// a Send into a Receive and a Duck Volume, blended snapshots with exposed parameters, a
// plug-in effect) into that folder instead of fuzzing.

#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/mixer/audiomixerruntime.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioMixerConstantBuilder.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The effect types a selector byte picks from: the mixer's own units, kit types
    // (one unknown), two plug-in names (the first registered, the second not), the
    // refused type 0 and one below the mixer's own.
    const int32_t kMixerFuzzEffectTypes[] = {kMixerEffectEmbeddedFader, kMixerEffectSend, kMixerEffectReceive, kMixerEffectDuckVolume,
        3, 5, 6, 8, 12, 17, 99, kMixerEffectFirstPlugin, kMixerEffectFirstPlugin + 1, 0, -9};
    constexpr size_t kMixerFuzzEffectTypeCount = sizeof(kMixerFuzzEffectTypes) / sizeof(kMixerFuzzEffectTypes[0]);

    // Reads the description; past the end every read answers 0.
    struct MixerFuzzReader
    {
        const uint8_t* data;
        size_t size;
        size_t at = 0;

        uint8_t Byte() { return at < size ? data[at++] : 0; }
        // An index: 255 is "none", others as given (so some fall outside their array).
        uint32_t Index()
        {
            const uint8_t b = Byte();
            return b == 255 ? kMixerNoIndex : b;
        }
        // A value in dB-like range, with the odd non-finite one.
        float Value()
        {
            const uint8_t b = Byte();
            if (b == 254)
                return -INFINITY;
            if (b == 255)
                return NAN;
            return float(b) * 0.5f - 100.0f;
        }
    };

    MixerConstantBuilder DecodeMixerDescription(const uint8_t* data, size_t size)
    {
        MixerFuzzReader r{data, size};
        MixerConstantBuilder b;
        const size_t parameters = r.Byte() % 24;
        const size_t groups = r.Byte() % 9;
        for (size_t g = 0; g < groups; ++g)
        {
            MixerConstantBuilder::Group group;
            group.name = g == 0 ? "Master" : "G" + std::to_string(g);
            group.parent = int32_t(r.Byte()) - 1;
            group.volumeIndex = r.Index();
            group.pitchIndex = r.Index();
            const uint8_t flags = r.Byte();
            group.mute = (flags & 1) != 0;
            group.solo = (flags & 2) != 0;
            group.bypassEffects = (flags & 4) != 0;
            b.groups.push_back(group);
        }
        const size_t effects = r.Byte() % 12;
        for (size_t e = 0; e < effects; ++e)
        {
            const int32_t type = kMixerFuzzEffectTypes[r.Byte() % kMixerFuzzEffectTypeCount];
            MixerConstantBuilder::Effect effect(type, r.Index(), r.Index());
            effect.wetMixLevelIndex = r.Index();
            effect.prevEffectIndex = r.Index();
            effect.bypass = (r.Byte() & 1) != 0;
            const size_t count = r.Byte() % 5;
            for (size_t k = 0; k < count; ++k)
                effect.parameterIndices.push_back(r.Index());
            b.effects.push_back(effect);
        }
        b.numSideChainBuffers = r.Byte() % 6;
        const size_t snapshots = r.Byte() % 5;
        for (size_t s = 0; s < snapshots; ++s)
        {
            MixerConstantBuilder::Snapshot snapshot;
            snapshot.name = "S" + std::to_string(s);
            // One in eight snapshots is one value short, which the check must refuse.
            const size_t values = (r.Byte() & 7) == 7 && parameters > 0 ? parameters - 1 : parameters;
            for (size_t v = 0; v < values; ++v)
                snapshot.values.push_back(r.Value());
            const size_t transitions = r.Byte() % 4;
            for (size_t t = 0; t < transitions; ++t)
            {
                snapshot.transitionTypes.push_back(uint32_t(int32_t(r.Byte() % 8) - 1));
                snapshot.transitionIndices.push_back(r.Index());
            }
            b.snapshots.push_back(snapshot);
        }
        const size_t exposed = r.Byte() % 4;
        for (size_t k = 0; k < exposed; ++k)
            b.exposed.push_back({"P" + std::to_string(k), r.Index()});
        const size_t plugins = r.Byte() % 3;
        for (size_t k = 0; k < plugins; ++k)
            b.pluginNames.push_back(k == 0 ? "FuzzGain" : "Missing" + std::to_string(k));
        return b;
    }

    void StartMixerFuzzEngine()
    {
        static bool s_Started = false;
        if (s_Started)
            return;
        s_Started = true;
        // The object model, for the stored mixers.
        StartFuzzEngine({.postInitializers = true});
    }

    AudioMixer* NewStoredMixer()
    {
        Object* object = ProduceFuzzObject(&AudioMixer::s_TypeRecord);
        return static_cast<AudioMixer*>(object);
    }

    void DeleteStoredMixer(AudioMixer* mixer)
    {
        mixer->CleanupOnMainThread();
        DeleteObject(mixer);
    }

    dynamic_array<uint8_t> WriteStoredMixer(AudioMixer& mixer)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(0, -2, 0, 0, false);
        transfer.GetCachedWriter().InitWrite(&cache);
        mixer.VirtualTransfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
        return bytes;
    }

    // Reads the bytes into the mixer, streamed (mode 0) or through the mixer's own type
    // tree (1); true when the read stayed inside them.
    bool ReadStoredMixer(AudioMixer& mixer, int mode, const uint8_t* data, size_t size)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.assign(data, data + size);
        ByteArrayCacheReader cache(bytes);
        if (mode == 0)
        {
            DirectReadTransfer transfer(0, kMemTempAlloc, false);
            transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
            mixer.VirtualTransfer(transfer);
            return !transfer.GetCachedReader().IsOutOfBounds();
        }
        TypeTree tree;
        {
            TypeTreeGenerateTransfer generate(tree, 0, &mixer, 0);
            mixer.VirtualTransfer(generate);
        }
        TypeTreeReadTransfer transfer;
        transfer.Init(tree.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
        mixer.VirtualTransfer(transfer);
        const bool inside = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
        return inside;
    }
}

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

namespace
{
    FMOD::System* s_MixerFuzzSystem = nullptr;
    FMOD::ChannelGroup* s_MixerFuzzMaster = nullptr;
    FMOD_OUTPUT_DESCRIPTION s_MixerFuzzOutput{};
    AudioEffectHandle* s_MixerFuzzPlugin = nullptr;
    constexpr unsigned kMixerFuzzBlock = 128;

    int32_t MixerFuzzGainProcess(AudioEffectState*, float* in, float* out, uint32_t length, int32_t inChannels, int32_t outChannels)
    {
        const size_t count = size_t(length) * size_t(inChannels < outChannels ? inChannels : outChannels);
        for (size_t i = 0; i < count; ++i)
            out[i] = in[i] * 0.5f;
        return 0;
    }

    void ExerciseMixerRuntime(const AudioMixerConstant& constant, AudioMixerRuntimeState* state, const uint8_t* data, size_t size)
    {
        AttachAudioMixerRuntime(state, s_MixerFuzzMaster);
        std::vector<float> block(kMixerFuzzBlock * 2);
        const uint8_t last = size > 0 ? data[size - 1] : 0;
        const int32_t snapshots = int32_t(constant.snapshotCount);
        TransitionToMixerSnapshot(state, int32_t(last % 6) - 1, float(last % 3) * 0.01f);
        UpdateAudioMixerRuntime(constant, state, s_MixerFuzzSystem, 0.005f, 0.0f);
        s_MixerFuzzSystem->mixPulledBlock(block.data());

        std::vector<int32_t> indices;
        std::vector<float> weights;
        for (int32_t s = -1; s <= snapshots; ++s)
        {
            indices.push_back(s);
            weights.push_back(float(s) - 0.5f);
        }
        TransitionToMixerSnapshotBlend(constant, state, indices.data(), weights.data(), int32_t(indices.size()), 0.0f);
        for (int32_t k = -1; k <= int32_t(constant.exposedParameterCount); ++k)
        {
            SetExposedParameter(state, k, float(k) * -3.0f);
            GetExposedParameter(state, k);
        }
        ClearExposedParameter(state, 0);
        UpdateAudioMixerRuntime(constant, state, s_MixerFuzzSystem, 0.02f, (last & 1) != 0 ? 1e-9f : 0.0f);
        s_MixerFuzzSystem->mixPulledBlock(block.data());
        for (uint32_t g = 0; g < constant.groupCount; ++g)
            SetMixerGroupMuted(constant, state, int32_t(g), ((last >> (g % 8)) & 1) != 0);
        SetMixerGroupMuted(constant, state, -1, true);
        SetMixerGroupMuted(constant, state, int32_t(constant.groupCount), true);
        UpdateMixerEffectBypass(constant, state);
        UpdateAudioMixerRuntime(constant, state, s_MixerFuzzSystem, 1.0f, 0.0f);
        s_MixerFuzzSystem->mixPulledBlock(block.data());

        float levels[18];
        for (uint32_t g = 0; g < constant.groupCount; ++g)
        {
            const GUID& guid = constant.groupGUIDs[g];
            GetMixerGroupChannelGroup(constant, state, guid);
            GetMixerGroupLevels(constant, state, guid, (g & 1) != 0, levels);
            GetMixerGroupPath(constant, guid);
            GetMixerGroupName(constant, guid);
        }
        for (uint32_t e = 0; e < constant.effectCount; ++e)
        {
            float buffer[4];
            GetMixerEffectFloatBuffer(constant, state, constant.effectGUIDs[e], "Buffer", buffer, 4);
            GetMixerEffectUnitStatistic(constant, state, constant.effectGUIDs[e]);
        }
        std::vector<GUID> found;
        FindMatchingMixerGroups(constant, "/Master", found);
        FindMatchingMixerGroups(constant, "", found);
        FindMixerSnapshotIndex(constant, "S1");
        FindExposedParameterIndex(constant, "P0");
        std::vector<float> exposed(constant.exposedParameterCount + 1);
        GetExposedParameters(constant, state, exposed.data(), uint32_t(exposed.size()));
        SetExposedParameters(constant, exposed.data(), uint32_t(exposed.size()), state);
        ClearExposedParameters(constant, state);
        SetAudioMixerRuntimeSuspended(state, true);
        GetMixerGroupLevels(constant, state, constant.groupGUIDs[0], false, levels);
        SetAudioMixerRuntimeSuspended(state, false);
        s_MixerFuzzSystem->mixPulledBlock(block.data());
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartMixerFuzzEngine();
    s_MixerFuzzOutput.name = "MixerFuzzOutput";
    FMOD::SetDetectedOutput(&s_MixerFuzzOutput);
    FMOD::System_Create(&s_MixerFuzzSystem);
    s_MixerFuzzSystem->setDSPBufferSize(kMixerFuzzBlock, 4);
    s_MixerFuzzSystem->init(8, 0, nullptr);
    s_MixerFuzzSystem->getMasterChannelGroup(&s_MixerFuzzMaster);
    AudioEffectDefinition gain{};
    std::strcpy(gain.name, "FuzzGain");
    gain.process = MixerFuzzGainProcess;
    s_MixerFuzzPlugin = new AudioEffectHandle(gain);
    RegisterAudioEffectDefinition(s_MixerFuzzPlugin);
    return 0;
}

// The bytes as a stored mixer in both readers: a read that stayed inside its bytes
// rewrites to what it reads back as; an accepted constant runs.
static void FuzzStoredMixer(const uint8_t* data, size_t size)
{
    for (int mode = 0; mode < 2; ++mode)
    {
        AudioMixer* mixer = NewStoredMixer();
        if (ReadStoredMixer(*mixer, mode, data, size))
        {
            const dynamic_array<uint8_t> first = WriteStoredMixer(*mixer);
            AudioMixer* again = NewStoredMixer();
            ReadStoredMixer(*again, 0, first.data(), first.size());
            const dynamic_array<uint8_t> second = WriteStoredMixer(*again);
            DeleteStoredMixer(again);
            if (first.size() != second.size() || std::memcmp(first.data(), second.data(), first.size()) != 0)
                std::abort();
        }
        const AudioMixerConstant* constant = mixer->GetConstant();
        // The asset's group texts walk whatever parent chain was stored.
        for (uint32_t g = 0; constant != nullptr && constant->groupGUIDs.Get() != nullptr && g < constant->groupGUIDCount; ++g)
        {
            mixer->GetGroupName(constant->groupGUIDs[g]);
            mixer->GetGroupPath(constant->groupGUIDs[g]);
        }
        if (constant != nullptr && IsValidAudioMixerConstant(*constant))
        {
            mixer->SetSnapshotValue(int32_t(size % 5) - 1, int32_t(size % 11) - 1, 0.5f);
            CountingMixerAllocator allocator;
            AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, s_MixerFuzzSystem, allocator, 0, true);
            if (state != nullptr)
            {
                ExerciseMixerRuntime(*constant, state, data, size);
                DestroyAudioMixerRuntime(state, *constant, s_MixerFuzzSystem, allocator);
                s_MixerFuzzSystem->update();
            }
            if (allocator.Live() != 0)
                std::abort();
        }
        DeleteStoredMixer(mixer);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStoredMixer(data, size);
    const MixerConstantBuilder builder = DecodeMixerDescription(data, size);
    CountingMixerAllocator allocator;
    AudioMixerConstant* constant = builder.Build(allocator);
    const int constantBlocks = allocator.Live();
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, s_MixerFuzzSystem, allocator, int32_t(size % 7) - 2, (size & 1) != 0);
    if (state == nullptr)
    {
        // A refused constant builds nothing.
        if (allocator.Live() != constantBlocks || IsValidAudioMixerConstant(*constant))
            std::abort();
    }
    else
    {
        ExerciseMixerRuntime(*constant, state, data, size);
        DestroyAudioMixerRuntime(state, *constant, s_MixerFuzzSystem, allocator);
        s_MixerFuzzSystem->update();
        std::vector<float> block(kMixerFuzzBlock * 2);
        s_MixerFuzzSystem->mixPulledBlock(block.data());
    }
    DestroyAudioMixerConstant(constant, allocator);
    if (allocator.Live() != 0)
        std::abort();
    return 0;
}

namespace
{
    // Writes a description in the order DecodeMixerDescription reads it.
    struct MixerSeedWriter
    {
        std::vector<uint8_t> bytes;
        void Put(int value) { bytes.push_back(uint8_t(value)); }
        // A dB value as the reader maps it back.
        void Decibels(float value) { Put(int(std::lround((value + 100.0f) * 2.0f))); }
        bool Save(const std::string& folder, const std::string& name) const
        {
            FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
            if (file == nullptr)
                return false;
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            return std::fclose(file) == 0;
        }
    };

    size_t MixerSeedTypeIndex(int32_t type)
    {
        for (size_t i = 0; i < kMixerFuzzEffectTypeCount; ++i)
        {
            if (kMixerFuzzEffectTypes[i] == type)
                return i;
        }
        return 0;
    }

    // parameters values per snapshot (volumes in dB, pitches 1, which the reader's
    // half steps from -100 give back exactly).
    MixerSeedWriter Mixer(int parameters, const std::vector<std::vector<int>>& groups, const std::vector<std::vector<int>>& effects,
        int sideChains, const std::vector<std::vector<float>>& snapshots, const std::vector<int>& exposed, int plugins)
    {
        MixerSeedWriter w;
        w.Put(parameters);
        w.Put(int(groups.size()));
        for (const std::vector<int>& g : groups)
        {
            for (int v : g)
                w.Put(v);
        }
        w.Put(int(effects.size()));
        for (const std::vector<int>& e : effects)
        {
            w.Put(int(MixerSeedTypeIndex(e[0])));
            for (size_t k = 1; k < e.size(); ++k)
                w.Put(e[k]);
        }
        w.Put(sideChains);
        w.Put(int(snapshots.size()));
        for (const std::vector<float>& s : snapshots)
        {
            w.Put(0);
            for (float v : s)
                w.Decibels(v);
            w.Put(1);
            w.Put(2);  // kind 1 on the first parameter
            w.Put(0);
        }
        w.Put(int(exposed.size()));
        for (int index : exposed)
            w.Put(index);
        w.Put(plugins);
        return w;
    }
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartMixerFuzzEngine();
    // Groups: parent + 1, volume index, pitch index, flags. Effects: type, group, send
    // target, wet level, previous effect, bypass, parameter count, parameter indices.
    const std::vector<MixerSeedWriter> seeds = {
        Mixer(2, {{0, 0, 1, 0}}, {}, 0, {{0.0f, 1.0f}}, {}, 0),
        Mixer(6, {{0, 0, 1, 0}, {1, 2, 3, 0}, {2, 4, 5, 2}}, {{kMixerEffectEmbeddedFader, 1, 255, 255, 255, 0, 0}}, 0,
            {{0.0f, 1.0f, -6.0f, 1.0f, -12.0f, 1.0f}, {-20.0f, 1.0f, 0.0f, 1.0f, -80.0f, 1.0f}}, {}, 0),
        Mixer(6, {{0, 0, 1, 0}, {1, 2, 3, 0}, {1, 4, 5, 0}},
            {{kMixerEffectReceive, 1, 255, 255, 255, 0, 0}, {kMixerEffectDuckVolume, 1, 255, 255, 255, 0, 2, 2, 4},
                {kMixerEffectSend, 2, 0, 5, 255, 0, 0}, {kMixerEffectSend, 2, 1, 5, 255, 0, 0}},
            2, {{0.0f, 1.0f, -3.0f, 1.0f, -3.0f, -80.0f}}, {}, 0),
        Mixer(4, {{0, 0, 1, 0}, {1, 2, 3, 1}}, {{3, 1, 255, 2, 255, 0, 1, 3}}, 0,
            {{0.0f, 1.0f, -10.0f, -60.0f}, {-20.0f, 1.0f, 0.0f, -40.0f}, {-5.0f, 1.0f, -5.0f, -50.0f}}, {0, 2}, 0),
        Mixer(4, {{0, 0, 1, 0}, {1, 2, 3, 0}}, {{kMixerEffectFirstPlugin, 1, 255, 2, 255, 0, 1, 3}, {kMixerEffectFirstPlugin + 1, 0, 255, 255, 255, 0, 0}},
            0, {{0.0f, 1.0f, 0.0f, 1.0f}}, {2}, 2),
    };
    bool ok = true;
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        // Every seed is a mixer the runtime accepts.
        CountingMixerAllocator allocator;
        AudioMixerConstant* constant = DecodeMixerDescription(seeds[i].bytes.data(), seeds[i].bytes.size()).Build(allocator);
        if (!IsValidAudioMixerConstant(*constant))
        {
            std::fprintf(stderr, "seed %zu is not a valid mixer\n", i);
            ok = false;
        }
        DestroyAudioMixerConstant(constant, allocator);
        ok &= seeds[i].Save(folder, "mixer-" + std::to_string(i));
    }
    // Stored mixers of 1, 3 and 8 groups, as the asset's writer writes them.
    for (size_t groups : {size_t(1), size_t(3), size_t(8)})
    {
        MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
        for (size_t g = 1; g < groups; ++g)
            builder.AddGroup("G" + std::to_string(g), int32_t(g / 2), -float(g));
        MixerConstantBuilder::Snapshot quiet = builder.snapshots[0];
        quiet.name = "Quiet";
        builder.snapshots.push_back(quiet);
        builder.exposed.push_back({"Volume", builder.groups.back().volumeIndex});
        static AudioMixerHeapAllocator s_SeedAllocator;
        AudioMixer* mixer = NewStoredMixer();
        mixer->SetName("Seed");
        mixer->SetConstant(builder.Build(s_SeedAllocator), &s_SeedAllocator);
        const dynamic_array<uint8_t> stored = WriteStoredMixer(*mixer);
        DeleteStoredMixer(mixer);
        const std::string path = folder + "/stored-mixer-" + std::to_string(groups);
        FILE* file = std::fopen(path.c_str(), "wb");
        ok &= file != nullptr && std::fwrite(stored.data(), 1, stored.size(), file) == stored.size();
        ok &= file != nullptr && std::fclose(file) == 0;
    }
    return ok ? 0 : 1;
}
