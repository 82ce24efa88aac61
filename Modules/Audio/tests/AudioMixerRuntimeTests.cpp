/*
 * Tests the mixer runtime from its creation out of a constant to its destruction, mostly on a real
 * FMOD system that mixes pulled blocks. A typical test describes a mixer with
 * MixerConstantBuilder, builds the constant, creates a runtime, attaches it, plays a constant tone
 * into a group and compares the last sample or the runtime's state. The runtime is destroyed
 * before the constant, because destroying it needs the constant, and the counting allocator shows
 * in several tests that no block is left. The derived fixtures add a ready constant for snapshot
 * transitions and for lookups by name, path or GUID.
 */
#include "Modules/Audio/Public/mixer/audiomixerruntime.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioMixerConstantBuilder.h"
#include "Modules/Audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
    constexpr unsigned kMixerRuntimeBlock = 256;

    // A constant 0.5 on every output channel.
    int32_t MixerTestToneProcess(AudioEffectState*, float*, float* out, uint32_t length, int32_t, int32_t channels)
    {
        // A generator: it ignores its input and fills the output by the output channel count.
        for (size_t i = 0; i < size_t(length) * size_t(channels); ++i)
            out[i] = 0.5f;
        return 0;
    }

    // Records the first sample it passes and the order in which it ran.
    struct MixerProbeLog
    {
        std::vector<std::string> order;
        float seen = 0.0f;
    };
    // Null while a test keeps no log, in which case the probe only passes its signal on. A test
    // sets it to a log of its own, and TearDown clears it.
    MixerProbeLog* s_MixerProbeLog = nullptr;
    int32_t MixerTestProbeProcess(AudioEffectState*, float* in, float* out, uint32_t length, int32_t channels, int32_t)
    {
        std::memcpy(out, in, size_t(length) * size_t(channels) * sizeof(float));
        if (s_MixerProbeLog != nullptr)
        {
            s_MixerProbeLog->order.push_back("Probe");
            s_MixerProbeLog->seen = in[0];
        }
        return 0;
    }

    // A system on a pulled stereo output and a voice that plays 0.5 into a group.
    class MixerRuntime : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Output.name = "MixerRuntimeOutput";
            m_Output.version = 0x10000;
            FMOD::SetDetectedOutput(&m_Output);
            ASSERT_EQ(FMOD_OK, FMOD::System_Create(&m_System));
            ASSERT_EQ(FMOD_OK, m_System->setDSPBufferSize(kMixerRuntimeBlock, 4));
            ASSERT_EQ(FMOD_OK, m_System->init(8, 0, nullptr));
            m_System->getMasterChannelGroup(&m_Master);
            AudioEffectDefinition probe{};
            std::strcpy(probe.name, "Probe");
            probe.process = MixerTestProbeProcess;
            // Registered under the name "Probe", which constants refer to through their plug-in
            // names. The handle has to live as long as it is registered, so TearDown unregisters
            // it before deleting it.
            m_Probe = new AudioEffectHandle(probe);
            RegisterAudioEffectDefinition(m_Probe);
        }
        void TearDown() override
        {
            UnregisterAudioEffectDefinition(m_Probe);
            delete m_Probe;
            // The tone is released before the system that created it. It is null when a test
            // played none or has released it already.
            if (m_Tone != nullptr)
                m_Tone->release();
            if (m_System != nullptr)
                m_System->release();
            FMOD::SetDetectedOutput(nullptr);
            s_MixerProbeLog = nullptr;
        }
        void PlayTone(FMOD::ChannelGroup* group)
        {
            AudioEffectDefinition tone{};
            std::strcpy(tone.name, "Tone");
            tone.process = MixerTestToneProcess;
            // The handle is a temporary that is gone after this statement; the unit does not need
            // it any longer.
            m_Tone = AudioEffectHandle::CreateDSP(AudioEffectHandle(tone), m_System, nullptr, nullptr, nullptr, nullptr);
            FMOD::Channel* channel = nullptr;
            // Starts paused, so the voice is in its group before any block can play it somewhere
            // else.
            ASSERT_EQ(FMOD_OK, m_System->playDSP(FMOD_CHANNEL_FREE, m_Tone, true, &channel));
            ASSERT_EQ(FMOD_OK, channel->setChannelGroup(group));
            ASSERT_EQ(FMOD_OK, channel->setPaused(false));
        }
        // The left channel's last sample after blocks blocks.
        float Pull(int blocks = 1)
        {
            std::vector<float> block(kMixerRuntimeBlock * 2);
            for (int i = 0; i < blocks; ++i)
                EXPECT_EQ(FMOD_OK, m_System->mixPulledBlock(block.data()));
            // The left sample of the last frame, block[510] of 512. Pulling more than one block
            // lets gain ramps finish before the value is read.
            return block[block.size() - 2];
        }
        std::string NameOf(FMOD::ChannelGroup* group)
        {
            char name[64] = {};
            group->getName(name, sizeof(name));
            return name;
        }
        static std::string UnitName(FMOD::DSP* dsp)
        {
            // A built-in unit has no effect state and answers an empty name.
            const AudioEffectState* state = GetAudioEffectState(dsp);
            return state != nullptr ? state->definition->name : "";
        }

        // A member, because the system uses this output until TearDown has released it.
        FMOD_OUTPUT_DESCRIPTION m_Output{};
        FMOD::System* m_System = nullptr;
        FMOD::ChannelGroup* m_Master = nullptr;
        FMOD::DSP* m_Tone = nullptr;
        AudioEffectHandle* m_Probe = nullptr;
        CountingMixerAllocator m_Allocator;
    };
}

TEST_F(MixerRuntime, OneGroupGetsAMuteGroupAChannelGroupAndAVUFaderAndIsSilentUntilAttached)
{
    AudioMixerConstant* constant = MixerConstantBuilder::WithMaster().Build(m_Allocator);
    // The blocks of the constant alone, the count to which destroying the runtime has to return.
    const int constantBlocks = m_Allocator.Live();
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ("MuteGroup", NameOf(state->muteGroup));
    EXPECT_EQ("Master", NameOf(state->channelGroups[0]));
    FMOD::ChannelGroup* parent = nullptr;
    state->channelGroups[0]->getParentGroup(&parent);
    EXPECT_EQ(state->muteGroup, parent);
    EXPECT_EQ("VUFader", UnitName(state->vuFaders[0]));
    // The master's fader both applies the volume and meters.
    EXPECT_EQ(MixerFaderMeterState::kApplyGain | MixerFaderMeterState::kMeter, state->groupFaders[0].flags);

    PlayTone(state->channelGroups[0]);
    // The voice is playing, but the mute group above the master hangs under nothing that is mixed
    // yet.
    EXPECT_EQ(0.0f, Pull(2));
    AttachAudioMixerRuntime(state, m_Master);
    EXPECT_NEAR(0.5f, Pull(2), 1e-6f);
    EXPECT_GT(state->groupFaders[0].loudestPeak, 0.4f) << "the master is metered";

    DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
    EXPECT_EQ(constantBlocks, m_Allocator.Live());
    DestroyAudioMixerConstant(constant, m_Allocator);
    EXPECT_EQ(0, m_Allocator.Live());
}

TEST_F(MixerRuntime, UnitCreationReportsOnlyWhatItTriedAndFailed)
{
    const std::string notFound =
        "Audio effect Missing could not be found. Check that the project contains the correct native audio plugin libraries and that the importer settings are set up correctly.";
    struct Case
    {
        const char* what;
        int32_t type;
        uint32_t sendTarget;
        std::vector<std::string> messages;
        bool unit;
    };
    // Effect 0 is the case under test. Effect 1 is the registered probe plug-in in each round, so
    // a Send to 1 aims at an existing effect that takes no side chain. Plug-in types count up from
    // kMixerEffectFirstPlugin through the name list: the first is "Probe", the next "Missing".
    const Case cases[] = {
        {"a Send without a target", kMixerEffectSend, kMixerNoIndex, {}, false},
        {"a Send to an effect that is no side-chain target", kMixerEffectSend, 1, {}, false},
        {"an unknown plug-in", kMixerEffectFirstPlugin + 1, kMixerNoIndex, {notFound}, false},
        {"a refused built-in type", 999, kMixerNoIndex,
            {"Could not initialise internal audio effect",
                "AudioMixer: Instantiation of DSP effect of type 999 failed. The target platform does not seem to support it.\n"},
            false},
        {"a registered plug-in", kMixerEffectFirstPlugin, kMixerNoIndex, {}, true},
        {"another negative type", -7, kMixerNoIndex, {}, true},
    };
    for (const Case& c : cases)
    {
        MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
        builder.pluginNames = {"Probe", "Missing"};
        builder.effects.push_back({c.type, 0, c.sendTarget});
        builder.effects.push_back({kMixerEffectFirstPlugin, 0});
        AudioMixerConstant* constant = builder.Build(m_Allocator);
        std::vector<std::string> messages;
        AudioMixerRuntimeState* state = nullptr;
        {
            // The capture lasts for the creation only, so messages of the destruction stay out of
            // the comparison.
            AudioLogCapture log;
            state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
            messages = log.Messages();
        }
        // An effect that gets no unit does not make the creation fail; it just has no DSP and a
        // wet level of 0.
        ASSERT_NE(nullptr, state) << c.what;
        EXPECT_EQ(c.messages, messages) << c.what;
        EXPECT_EQ(c.unit, state->effects[0].dsp != nullptr) << c.what;
        EXPECT_EQ(c.unit ? 1.0f : 0.0f, state->effects[0].wetLevel) << c.what;
        DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
        DestroyAudioMixerConstant(constant, m_Allocator);
    }
    // Nothing is left over, even after rounds in which a unit could not be made.
    EXPECT_EQ(0, m_Allocator.Live());
}

// A unit before the group's embedded fader sees the signal at full level, the output
// the group's volume; units run in the order they were added.
TEST_F(MixerRuntime, AnEmbeddedFaderAppliesTheGroupVolumeAtItsPlace)
{
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    const uint32_t music = builder.AddGroup("Music", 0, -20.0f);
    builder.pluginNames = {"Probe"};
    // The probe comes before the fader in the list, and this order decides what it hears.
    builder.effects.push_back({kMixerEffectFirstPlugin, music});
    builder.effects.push_back({kMixerEffectEmbeddedFader, music});
    AudioMixerConstant* constant = builder.Build(m_Allocator);
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(nullptr, state->vuFaders[music]) << "the fader is the embedded one";
    // The group's own fader must not apply the volume as well, or -20 dB would count twice and
    // come out as -40 dB.
    EXPECT_EQ(0, state->groupFaders[music].flags & MixerFaderMeterState::kApplyGain);
    EXPECT_EQ(MixerFaderMeterState::kApplyGain, state->effectFaders[music].flags);
    EXPECT_EQ("EmbeddedFader", UnitName(state->effects[1].dsp));

    MixerProbeLog log;
    s_MixerProbeLog = &log;
    AttachAudioMixerRuntime(state, m_Master);
    PlayTone(state->channelGroups[music]);
    const float out = Pull(3);
    // The probe runs ahead of the fader and hears the full 0.5; after the fader about 0.05 is
    // left.
    EXPECT_FLOAT_EQ(0.5f, log.seen);
    EXPECT_NEAR(0.5f * DecibelsToGain(-20.0f), out, 1e-6f);
    DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
    DestroyAudioMixerConstant(constant, m_Allocator);
}

// Two Sends of one group into a Receive on another: the bus hears both, added up,
// beside the group's own output.
TEST_F(MixerRuntime, TwoSendsAddUpInAReceiveOfAnotherGroup)
{
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    const uint32_t source = builder.AddGroup("Source", 0);
    const uint32_t bus = builder.AddGroup("Bus", 0);
    // One Receive needs one buffer; with 0 stated the constant would be refused.
    builder.numSideChainBuffers = 1;
    builder.effects.push_back({kMixerEffectReceive, bus});
    // The target is an index into the effects, here the Receive at 0, and not a group.
    builder.effects.push_back({kMixerEffectSend, source, 0});
    builder.effects.push_back({kMixerEffectSend, source, 0});
    AudioMixerConstant* constant = builder.Build(m_Allocator);
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
    ASSERT_NE(nullptr, state);
    // Both Sends hold the Receive's own buffer, which is how their signals add up.
    EXPECT_EQ(state->effects[0].sideChainBuffer, state->effects[1].sideChainBuffer);
    EXPECT_EQ(state->effects[0].sideChainBuffer, state->effects[2].sideChainBuffer);
    AttachAudioMixerRuntime(state, m_Master);
    PlayTone(state->channelGroups[source]);
    // 0.5 straight from the source group plus two Sends of 0.5 each through the bus, 1.5 in all.
    // The blocks before the last let the send ramps finish.
    EXPECT_NEAR(0.5f + 2.0f * 0.5f, Pull(4), 1e-5f);
    DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
    DestroyAudioMixerConstant(constant, m_Allocator);
}

// Side-chain storage is one buffer for each effect that reads one (a Receive, a Duck
// Volume), whatever larger count the constant states, even one far above its effects:
// the stored count only bounds the targets from above.
TEST_F(MixerRuntime, SideChainStorageHoldsOneBufferForEachEffectThatReadsOne)
{
    // Both variants have the same number of groups, effects and parameters and differ only in the
    // types of effects 1 and 2, so runtimes with the same targets must ask for the same number of
    // bytes. Without targets the Send at index 3 aims at a low-pass.
    const auto build = [&](uint32_t storedBuffers, bool withTargets) {
        MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
        const uint32_t source = builder.AddGroup("Source", 0);
        const uint32_t bus = builder.AddGroup("Bus", 0);
        builder.numSideChainBuffers = storedBuffers;
        builder.effects.push_back({int32_t(FMOD_DSP_TYPE_LOWPASS), source});
        builder.effects.push_back({int32_t(FMOD_DSP_TYPE_LOWPASS), bus});
        builder.effects.push_back({int32_t(FMOD_DSP_TYPE_LOWPASS), bus});
        if (withTargets)
        {
            builder.effects[1] = {kMixerEffectReceive, bus};
            builder.effects[2] = {kMixerEffectDuckVolume, bus};
        }
        builder.effects.push_back({kMixerEffectSend, source, 1});
        return builder.Build(m_Allocator);
    };
    // Each constant's runtime and the bytes it asked for.
    struct Built
    {
        AudioMixerConstant* constant;
        AudioMixerRuntimeState* state;
        size_t bytes;
    };
    const auto create = [&](uint32_t storedBuffers, bool withTargets) {
        Built built {build(storedBuffers, withTargets), nullptr, 0};
        // Taken after the constant is built, so the difference holds only what the runtime asked
        // for.
        const size_t before = m_Allocator.Requested();
        built.state = CreateAudioMixerRuntime(*built.constant, m_System, m_Allocator, 0, false);
        built.bytes = m_Allocator.Requested() - before;
        return built;
    };
    // All five runtimes are alive at once on the same system; each has its own constant.
    const Built exact = create(2, true);
    const Built generous = create(4, true);
    const Built vast = create(65536, true);
    const Built none = create(0, false);
    const Built unused = create(65536, false);
    for (const Built& built : {exact, generous, vast, none, unused})
        ASSERT_NE(nullptr, built.state);
    // Only equality is asserted, so the test does not depend on the size of a buffer or of the
    // runtime itself.
    EXPECT_EQ(exact.bytes, generous.bytes) << "two targets take two buffers";
    EXPECT_EQ(exact.bytes, vast.bytes) << "a stated 65536 buffers for two targets are two";
    EXPECT_EQ(none.bytes, unused.bytes) << "no target takes no buffer";
    EXPECT_EQ(nullptr, unused.state->sideChainStorage);
    for (const Built& built : {exact, generous, vast})
    {
        const MixerEffectRuntime* effects = built.state->effects;
        EXPECT_NE(nullptr, effects[1].sideChainBuffer);
        EXPECT_NE(nullptr, effects[2].sideChainBuffer);
        EXPECT_NE(effects[1].sideChainBuffer, effects[2].sideChainBuffer);
        EXPECT_EQ(effects[1].sideChainBuffer, effects[3].sideChainBuffer) << "the Send feeds its Receive";
        // The low-pass reads no side chain and gets no buffer.
        EXPECT_EQ(nullptr, effects[0].sideChainBuffer);
    }
    for (const Built& built : {exact, generous, vast, none, unused})
    {
        DestroyAudioMixerRuntime(built.state, *built.constant, m_System, m_Allocator);
        DestroyAudioMixerConstant(built.constant, m_Allocator);
    }
    EXPECT_EQ(0, m_Allocator.Live());
}

TEST_F(MixerRuntime, TheStartSnapshotIsClampedIntoTheSnapshots)
{
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    builder.snapshots.push_back({"Quiet", {-10.0f, 1.0f}, {}, {}});
    builder.snapshots.push_back({"Silent", {-80.0f, 1.0f}, {}, {}});
    AudioMixerConstant* constant = builder.Build(m_Allocator);
    // There are three snapshots, so starts below 0 become 0 and starts above 2 become 2.
    const struct
    {
        int32_t start;
        int32_t expected;
    } cases[] = {{-5, 0}, {1, 1}, {3, 2}, {100, 2}};
    for (const auto& c : cases)
    {
        AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, c.start, false);
        ASSERT_NE(nullptr, state);
        EXPECT_EQ(c.expected, state->currentSnapshot) << c.start;
        EXPECT_EQ(builder.snapshots[size_t(c.expected)].values[0], state->currentValues[0]) << c.start;
        // The start snapshot is in force right after creation, without a first update.
        EXPECT_EQ(state->currentValues[0], state->lastAppliedValues[0]) << "applied at once";
        // A volume of -80 dB is exactly silent, whereas the formula alone would still give a gain
        // of about 0.0001.
        const float gain = c.expected == 2 ? 0.0f : DecibelsToGain(builder.snapshots[size_t(c.expected)].values[0]);
        EXPECT_EQ(gain, state->groupFaders[0].targetGain) << c.start;
        DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
    }
    DestroyAudioMixerConstant(constant, m_Allocator);
}

TEST_F(MixerRuntime, InvalidConstantsAreRefusedAndBuildNothing)
{
    using OnBuilder = std::function<void(MixerConstantBuilder&)>;
    using OnConstant = std::function<void(AudioMixerConstant&)>;
    // A case breaks the constant in one of two places: in the builder before Build, or in the
    // built constant for faults the builder cannot express, such as counts that disagree. The
    // other step then does nothing.
    const OnBuilder asBuilt = [](MixerConstantBuilder&) {};
    const OnConstant asIs = [](AudioMixerConstant&) {};
    const struct
    {
        const char* what;
        OnBuilder onBuilder;
        OnConstant onConstant;
    } cases[] = {
        {"no snapshots", [](MixerConstantBuilder& b) { b.snapshots.clear(); }, asIs},
        {"an effect of type 0", [](MixerConstantBuilder& b) { b.effects.push_back({0, 0}); }, asIs},
        {"more side-chain targets than buffers", [](MixerConstantBuilder& b) { b.effects.push_back({kMixerEffectReceive, 0}); }, asIs},
        {"a master with a parent", [](MixerConstantBuilder& b) { b.groups[0].parent = 0; }, asIs},
        {"a parent cycle",
            [](MixerConstantBuilder& b) {
                // A becomes group 1 and B group 2, so each names the other as its parent and
                // neither leads to the master.
                b.AddGroup("A", 2);
                b.AddGroup("B", 1);
            },
            asIs},
        {"a group its own parent", [](MixerConstantBuilder& b) { b.AddGroup("A", 1); }, asIs},
        {"a parent past the groups", [](MixerConstantBuilder& b) { b.AddGroup("A", 2); }, asIs},
        {"a volume index past the parameters", [](MixerConstantBuilder& b) { b.groups[0].volumeIndex = 2; }, asIs},
        {"an effect on a missing group", [](MixerConstantBuilder& b) { b.effects.push_back({-7, 4}); }, asIs},
        {"an effect parameter past the parameters", [](MixerConstantBuilder& b) { b.effects.push_back({-7, 0, kMixerNoIndex, {9}}); }, asIs},
        {"a plug-in without a name", [](MixerConstantBuilder& b) { b.effects.push_back({kMixerEffectFirstPlugin, 0}); }, asIs},
        {"snapshots of unequal sizes", [](MixerConstantBuilder& b) { b.snapshots.push_back({"Short", {0.0f}, {}, {}}); }, asIs},
        {"a transition override past the parameters",
            [](MixerConstantBuilder& b) {
                // One override for parameter 5, while WithMaster() has only parameters 0 and 1.
                b.snapshots[0].transitionTypes = {1};
                b.snapshots[0].transitionIndices = {5};
            },
            asIs},
        {"an exposed parameter past the parameters", [](MixerConstantBuilder& b) { b.exposed.push_back({"Volume", 7}); }, asIs},
        {"unequal GUID and group counts", asBuilt, [](AudioMixerConstant& c) { c.groupGUIDCount = 2; }},
        {"a group name running past its buffer", asBuilt, [](AudioMixerConstant& c) { c.groupNameBufferSize -= 1; }},
        {"no groups", asBuilt, [](AudioMixerConstant& c) { c.groupCount = c.groupGUIDCount = 0; }},
    };
    for (const auto& c : cases)
    {
        MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
        c.onBuilder(builder);
        AudioMixerConstant* constant = builder.Build(m_Allocator);
        // One case sets the group count to 0. It is put back before the constant is destroyed, so
        // that the count fits the arrays again.
        const uint32_t groupCount = constant->groupCount;
        c.onConstant(*constant);
        const int before = m_Allocator.Live();
        // The validation and the creation are asked separately: the creation has to refuse for
        // itself and not rely on its caller having validated.
        EXPECT_FALSE(IsValidAudioMixerConstant(*constant)) << c.what;
        EXPECT_EQ(nullptr, CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false)) << c.what;
        // A refused creation must not leave a single block behind.
        EXPECT_EQ(before, m_Allocator.Live()) << c.what;
        constant->groupCount = groupCount;
        DestroyAudioMixerConstant(constant, m_Allocator);
    }
    // The counterpart: a Receive, a Send into it and one stated buffer are accepted, so the
    // refusals above come from the faults and not from the setup.
    MixerConstantBuilder valid = MixerConstantBuilder::WithMaster();
    valid.numSideChainBuffers = 1;
    valid.effects.push_back({kMixerEffectReceive, 0});
    valid.effects.push_back({kMixerEffectSend, 0, 0});
    AudioMixerConstant* constant = valid.Build(m_Allocator);
    EXPECT_TRUE(IsValidAudioMixerConstant(*constant));
    DestroyAudioMixerConstant(constant, m_Allocator);
    EXPECT_EQ(0, m_Allocator.Live());
}

// The groups may be stored in any order: a child before its parent hangs under it all
// the same, and the mixer sounds through the whole tree.
TEST_F(MixerRuntime, AChildStoredBeforeItsParentHangsUnderIt)
{
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    // Leaf is group 1 and names group 3, which does not exist until Branch is added two lines
    // below. The ASSERT on Branch's index guards that forward reference.
    const uint32_t leaf = builder.AddGroup("Leaf", 3);
    const uint32_t middle = builder.AddGroup("Middle", 0, -6.0f);
    const uint32_t branch = builder.AddGroup("Branch", int32_t(middle));
    ASSERT_EQ(3u, branch);
    AudioMixerConstant* constant = builder.Build(m_Allocator);
    EXPECT_TRUE(IsValidAudioMixerConstant(*constant));
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
    ASSERT_NE(nullptr, state);
    const auto parentOf = [state](uint32_t group) {
        FMOD::ChannelGroup* parent = nullptr;
        state->channelGroups[group]->getParentGroup(&parent);
        return parent;
    };
    // From the leaf upwards the chain is Leaf (1), Branch (3), Middle (2), Master (0), which is
    // not the order of storage.
    EXPECT_EQ(state->channelGroups[branch], parentOf(leaf));
    EXPECT_EQ(state->channelGroups[middle], parentOf(branch));
    EXPECT_EQ(state->channelGroups[0], parentOf(middle));
    AttachAudioMixerRuntime(state, m_Master);
    PlayTone(state->channelGroups[leaf]);
    // Only Middle lowers the level, to about 0.25. Full level would mean that the leaf had missed
    // Middle on its way to the master.
    EXPECT_NEAR(0.5f * DecibelsToGain(-6.0f), Pull(4), 1e-4f) << "through Middle's -6 dB";
    DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
    DestroyAudioMixerConstant(constant, m_Allocator);
    EXPECT_EQ(0, m_Allocator.Live());
}

TEST(MixerEvaluation, TransitionKinds)
{
    // All cases run from 2 to 10. Kind 0 is linear, 1 a smooth step (3t² - 2t³), 2 follows t² and
    // 3 the square root of t. Kind 4 jumps to the target as soon as t is above 0, and kind 5 holds
    // the start until t is 1. Kind 1 at 0.25 gives 0.15625 of the way, so 3.25; at 1.5 it stays at
    // 10. Kinds 6 and -1 are unknown and give 0.
    const struct
    {
        int32_t kind;
        float t;
        float expected;
    } cases[] = {
        {0, 0.25f, 2.0f + 8.0f * 0.25f},
        {1, 0.25f, 2.0f + (3.0f * 0.0625f - 2.0f * 0.015625f) * 8.0f},
        {1, 1.5f, 10.0f},
        {2, 0.5f, 2.0f + 8.0f * 0.25f},
        {3, 0.25f, 2.0f + 8.0f * 0.5f},
        {4, 0.0f, 2.0f},
        {4, 1e-6f, 10.0f},
        {5, 0.999f, 2.0f},
        {5, 1.0f, 10.0f},
        {6, 0.5f, 0.0f},
        {-1, 0.5f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.expected, EvaluateMixerTransition(c.kind, 2.0f, 10.0f, c.t)) << c.kind << " at " << c.t;
    // Kind 9 is unknown too, but equal ends are answered before the kind is looked at, so the
    // result is 3 and not 0.
    EXPECT_EQ(3.0f, EvaluateMixerTransition(9, 3.0f, 3.0f, 0.5f)) << "equal ends take the target without a curve";
}

// Parameter 0 is the master volume; snapshots "A" (0 dB) and "B" (-20 dB), plus a
// third of -40 dB for blends.
class MixerTransitions : public MixerRuntime
{
protected:
    void SetUp() override
    {
        // The base comes first, since it creates the system that the runtime is built on.
        MixerRuntime::SetUp();
        MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
        builder.snapshots[0].name = "A";
        builder.snapshots.push_back({"B", {-20.0f, 1.0f}, {}, {}});
        builder.snapshots.push_back({"C", {-40.0f, 2.0f}, {}, {}});
        builder.exposed.push_back({"Volume", 0});
        m_Constant = builder.Build(m_Allocator);
        m_State = CreateAudioMixerRuntime(*m_Constant, m_System, m_Allocator, 0, false);
        ASSERT_NE(nullptr, m_State);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the runtime, then its constant, and only then the system.
        DestroyAudioMixerRuntime(m_State, *m_Constant, m_System, m_Allocator);
        DestroyAudioMixerConstant(m_Constant, m_Allocator);
        MixerRuntime::TearDown();
    }
    // The current value of parameter 0, which changes in an update and not when a transition is
    // requested.
    float Volume() { return GetMixerParameterValue(m_State, 0); }
    // The last argument is the suspension threshold; it is 0 here because these runtimes are
    // created without suspension.
    void Update(float dt) { UpdateAudioMixerRuntime(*m_Constant, m_State, m_System, dt, 0.0f); }

    AudioMixerConstant* m_Constant = nullptr;
    AudioMixerRuntimeState* m_State = nullptr;
};

TEST_F(MixerTransitions, SnapshotTransitionsMoveFromTheCurrentValues)
{
    TransitionToMixerSnapshot(m_State, 1, 0.0f);
    Update(0.0f);
    EXPECT_EQ(-20.0f, Volume()) << "a duration of 0 completes at the next update";
    EXPECT_EQ(DecibelsToGain(-20.0f), m_State->groupFaders[0].targetGain);

    TransitionToMixerSnapshot(m_State, 0, 2.0f);
    Update(0.5f);
    // A quarter of the 2 seconds has passed, so a quarter of the way from -20 to 0 is done.
    EXPECT_FLOAT_EQ(-15.0f, Volume());
    TransitionToMixerSnapshot(m_State, 0, 1.0f);
    EXPECT_FLOAT_EQ(0.25f, m_State->transitionProgress) << "asking for the current snapshot keeps the transition";
    Update(0.25f);
    // The progress goes on from 0.25 at the new pace of one second and reaches 0.5, half way from
    // -20. A transition restarted at -15 would give -11.25 instead.
    EXPECT_FLOAT_EQ(-10.0f, Volume()) << "only its speed changes";
    // Far more time than is left: the progress must stop at the target and not run past it.
    Update(10.0f);
    EXPECT_EQ(0.0f, Volume());

    // Indices outside the constant change nothing.
    TransitionToMixerSnapshot(m_State, 3, 0.0f);
    TransitionToMixerSnapshot(m_State, -1, 0.0f);
    // Snapshot 0 exists and 7 does not. One bad index rejects the blend as a whole, so the blend
    // flag stays 0.
    const int32_t outside[] = {0, 7};
    const float weights[] = {1.0f, 1.0f};
    TransitionToMixerSnapshotBlend(*m_Constant, m_State, outside, weights, 2, 0.0f);
    Update(0.0f);
    EXPECT_EQ(0, m_State->currentSnapshot);
    EXPECT_EQ(0, m_State->blend);
    EXPECT_EQ(0.0f, Volume());
}

TEST_F(MixerTransitions, BlendWeightsAreSharesOfThePositiveSum)
{
    // With weights 1 and 3 the shares are 1/4 and 3/4: a volume of -5 - 30 = -35 and a pitch of
    // 0.25 + 1.5 = 1.75. A negative weight is left out of the sum, so 1, -5, 1 gives two halves.
    // Without a positive weight all values become 0, the pitch included.
    const struct
    {
        std::vector<int32_t> snapshots;
        std::vector<float> weights;
        float volume;
        float pitch;
    } cases[] = {
        {{1, 2}, {1.0f, 3.0f}, 0.25f * -20.0f + 0.75f * -40.0f, 0.25f * 1.0f + 0.75f * 2.0f},
        {{1, 2, 0}, {1.0f, -5.0f, 1.0f}, -10.0f, 1.0f},
        {{1, 2}, {0.0f, -1.0f}, 0.0f, 0.0f},
        {{}, {}, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        // The rounds share one runtime, so a blend also has to replace whatever the round before
        // it left.
        TransitionToMixerSnapshotBlend(*m_Constant, m_State, c.snapshots.data(), c.weights.data(), int32_t(c.snapshots.size()), 0.0f);
        Update(0.0f);
        EXPECT_FLOAT_EQ(c.volume, Volume());
        EXPECT_FLOAT_EQ(c.pitch, GetMixerParameterValue(m_State, 1));
    }
}

TEST_F(MixerTransitions, AnOverrideOfMinusInfinityIsACleared)
{
    // The first argument is the position in the exposed list, where "Volume" drives parameter 0.
    SetExposedParameter(m_State, 0, -6.0f);
    Update(0.0f);
    EXPECT_EQ(-6.0f, Volume());
    EXPECT_EQ(-6.0f, GetExposedParameter(m_State, 0));
    SetExposedParameter(m_State, 0, -std::numeric_limits<float>::infinity());
    Update(0.0f);
    EXPECT_EQ(0.0f, Volume()) << "the snapshot's value again";
    // Without an override the getter falls back to the current value of the parameter.
    EXPECT_EQ(0.0f, GetExposedParameter(m_State, 0)) << "the driven parameter's value";
    SetExposedParameter(m_State, 0, std::nanf(""));
    Update(0.0f);
    EXPECT_EQ(0.0f, Volume()) << "NaN is no override";
    // Set and cleared between two updates, so the -3 must not show up in the values.
    SetExposedParameter(m_State, 0, -3.0f);
    ClearExposedParameter(m_State, 0);
    Update(0.0f);
    EXPECT_EQ(0.0f, Volume());

    float all[1] = {5.0f};
    // The count has to equal the number of exposed parameters, here 1. A count of 2 is refused, by
    // the setter as by the getter below.
    EXPECT_TRUE(SetExposedParameters(*m_Constant, all, 1, m_State));
    EXPECT_FALSE(SetExposedParameters(*m_Constant, all, 2, m_State));
    float out[2] = {};
    EXPECT_TRUE(GetExposedParameters(*m_Constant, m_State, out, 1));
    // The getter reports the override at once, although no update has run since it was set.
    EXPECT_EQ(5.0f, out[0]);
    EXPECT_FALSE(GetExposedParameters(*m_Constant, m_State, out, 2));
    ClearExposedParameters(*m_Constant, m_State);
    // The 5 had not been applied by an update, so clearing it shows the parameter's earlier 0
    // again.
    EXPECT_EQ(0.0f, GetExposedParameter(m_State, 0));
}

TEST_F(MixerRuntime, AWetLevelOfMinus80BypassesBuiltInPlugInAndSendUnitsOnly)
{
    const struct
    {
        const char* what;
        int32_t type;
        bool bypassed;
    } cases[] = {
        {"built-in", int32_t(FMOD_DSP_TYPE_LOWPASS), true},
        {"plug-in", kMixerEffectFirstPlugin, true},
        {"Send", kMixerEffectSend, true},
        {"Receive", kMixerEffectReceive, false},
        {"Duck Volume", kMixerEffectDuckVolume, false},
        {"EmbeddedFader", kMixerEffectEmbeddedFader, false},
    };
    for (const auto& c : cases)
    {
        MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
        builder.pluginNames = {"Probe"};
        // One buffer for the Receive at effect 0 and one for the tested effect, which in two rows
        // is a side-chain target as well.
        builder.numSideChainBuffers = 2;
        const uint32_t wet = builder.AddParameter(0.0f);
        // Copied after AddParameter, so the copy already has the wet parameter, and then only that
        // value is lowered. Copying first would leave nothing at the index to change only in the
        // second snapshot.
        builder.snapshots.push_back(builder.snapshots[0]);
        builder.snapshots[1].values[wet] = -80.0f;
        builder.effects.push_back({kMixerEffectReceive, 0});
        // The send target 0 names the Receive added just before. It matters for the Send row,
        // which would get no unit without a proper target.
        builder.effects.push_back({c.type, 0, 0});
        builder.effects[1].wetMixLevelIndex = wet;
        AudioMixerConstant* constant = builder.Build(m_Allocator);
        AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
        ASSERT_NE(nullptr, state);
        FMOD::DSP* dsp = state->effects[1].dsp;
        ASSERT_NE(nullptr, dsp) << c.what;
        // Starts as true, so that a getBypass call that writes nothing makes the next expectation
        // fail.
        bool bypassed = true;
        dsp->getBypass(&bypassed);
        EXPECT_FALSE(bypassed) << c.what;
        TransitionToMixerSnapshot(state, 1, 0.0f);
        UpdateAudioMixerRuntime(*constant, state, m_System, 0.0f, 0.0f);
        // The wet level drops to 0 for all six types. What differs is only whether the unit is
        // bypassed as a result.
        EXPECT_EQ(0.0f, state->effects[1].wetLevel) << c.what;
        dsp->getBypass(&bypassed);
        EXPECT_EQ(c.bypassed, bypassed) << c.what;
        DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
        DestroyAudioMixerConstant(constant, m_Allocator);
    }
}

TEST_F(MixerRuntime, MutingAGroupFlagsItsPlugInUnitsOnly)
{
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    const uint32_t music = builder.AddGroup("Music", 0);
    builder.pluginNames = {"Probe"};
    builder.effects.push_back({kMixerEffectFirstPlugin, music});
    builder.effects.push_back({kMixerEffectFirstPlugin, 0});
    builder.effects.push_back({kMixerEffectEmbeddedFader, music});
    AudioMixerConstant* constant = builder.Build(m_Allocator);
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
    ASSERT_NE(nullptr, state);
    // Reads the flag from the unit's effect state, where the effect itself would look for it.
    auto muted = [&](uint32_t e) { return (GetAudioEffectState(state->effects[e].dsp)->flags & kAudioEffectStateMuted) != 0; };
    SetMixerGroupMuted(*constant, state, int32_t(music), true);
    // The mute is recorded per group as well as on the units.
    EXPECT_EQ(1, state->mutedFlags[music]);
    EXPECT_TRUE(muted(0));
    EXPECT_FALSE(muted(1)) << "another group";
    EXPECT_FALSE(muted(2)) << "an internal unit";
    SetMixerGroupMuted(*constant, state, int32_t(music), false);
    EXPECT_FALSE(muted(0));
    // The constant has two groups, so index 5 is outside and must be ignored.
    SetMixerGroupMuted(*constant, state, 5, true);
    DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
    DestroyAudioMixerConstant(constant, m_Allocator);
}

// A mixer with suspension suspends while nothing plays, wakes when a voice plays and
// suspends again only after a second of quiet below the threshold.
TEST_F(MixerRuntime, SuspensionFollowsPlayingVoicesAndTheQuietSecond)
{
    AudioMixerConstant* constant = MixerConstantBuilder::WithMaster().Build(m_Allocator);
    // The last argument turns suspension on, and the creation already runs an update, which
    // suspends the mixer.
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, true);
    ASSERT_NE(nullptr, state);
    EXPECT_TRUE(IsAudioMixerRuntimeSuspended(state)) << "its first update finds nothing playing";
    EXPECT_EQ(-1, state->groupFaders[0].suspensionCountdown);
    AttachAudioMixerRuntime(state, m_Master);

    // A voice alone does not wake the mixer. The next update does, so the block in between is
    // still silent.
    PlayTone(state->channelGroups[0]);
    EXPECT_EQ(0.0f, Pull()) << "a suspended mixer is silent";
    const float threshold = 1e-6f;
    UpdateAudioMixerRuntime(*constant, state, m_System, 0.0f, threshold);
    EXPECT_FALSE(IsAudioMixerRuntimeSuspended(state)) << "a playing voice wakes it";
    EXPECT_NEAR(0.5f, Pull(2), 1e-6f);
    UpdateAudioMixerRuntime(*constant, state, m_System, 0.0f, threshold);
    // 48000 samples at 48000 Hz. An update that finds a voice sets the countdown back to this, and
    // the mixed blocks count it down.
    EXPECT_EQ(48000, state->groupFaders[0].suspensionCountdown) << "one second from the last update that heard a voice";

    m_Tone->release();
    // Cleared so that TearDown does not release the tone a second time.
    m_Tone = nullptr;
    Pull();
    // The threshold is so high that any level is below it. Only the countdown still keeps the
    // mixer awake here.
    UpdateAudioMixerRuntime(*constant, state, m_System, 0.0f, 1e30f);
    EXPECT_FALSE(IsAudioMixerRuntimeSuspended(state)) << "the second has not passed";
    // 48000 / 256 is 187.5, so 187 + 1 = 188 blocks cover the second. The countdown has to stop at
    // 0 and not go below it.
    Pull(48000 / int(kMixerRuntimeBlock) + 1);
    EXPECT_EQ(0, state->groupFaders[0].suspensionCountdown);
    UpdateAudioMixerRuntime(*constant, state, m_System, 0.0f, threshold);
    EXPECT_TRUE(IsAudioMixerRuntimeSuspended(state)) << "quiet for a second and below the threshold";
    DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
    DestroyAudioMixerConstant(constant, m_Allocator);
}

// Master > Music > Drums, Master > MusicFX, Master > SFX; snapshots "A", "B", "A".
class MixerLookups : public MixerRuntime
{
protected:
    void SetUp() override
    {
        MixerRuntime::SetUp();
        m_Builder = MixerConstantBuilder::WithMaster();
        // The groups get the indices Music 1, MusicFX 2, SFX 3 and Drums 4. Drums is stored last
        // although it hangs under Music, so the order of storage differs from the order of the
        // tree.
        const uint32_t music = m_Builder.AddGroup("Music", 0);
        m_Builder.AddGroup("MusicFX", 0);
        m_Builder.AddGroup("SFX", 0);
        m_Builder.AddGroup("Drums", int32_t(music));
        m_Builder.snapshots[0].name = "A";
        // Copied after the groups were added, so that all three snapshots have the same ten
        // values. Renaming the second one leaves index 0 and index 2 with the same name.
        m_Builder.snapshots.push_back(m_Builder.snapshots[0]);
        m_Builder.snapshots.push_back(m_Builder.snapshots[0]);
        m_Builder.snapshots[1].name = "B";
        m_Builder.exposed.push_back({"MusicVolume", m_Builder.groups[music].volumeIndex});
        m_Builder.numSideChainBuffers = 1;
        m_Builder.effects.push_back({kMixerEffectDuckVolume, music});
        // Only the constant is built here; a test that needs a runtime creates and destroys its
        // own.
        m_Constant = m_Builder.Build(m_Allocator);
    }
    void TearDown() override
    {
        DestroyAudioMixerConstant(m_Constant, m_Allocator);
        MixerRuntime::TearDown();
    }
    std::vector<std::string> Matching(const char* subPath)
    {
        // The list starts with one stray entry. The search must drop it, or the names would have
        // one entry more than expected.
        std::vector<GUID> guids = {GUID{}};
        FindMatchingMixerGroups(*m_Constant, subPath, guids);
        std::vector<std::string> names;
        for (const GUID& guid : guids)
            names.push_back(GetMixerGroupName(*m_Constant, guid));
        return names;
    }
    const GUID& GroupGUID(uint32_t group) { return m_Constant->groupGUIDs[group]; }

    MixerConstantBuilder m_Builder;
    AudioMixerConstant* m_Constant = nullptr;
};

TEST_F(MixerLookups, GroupsAreFoundByPathSubstringsDepthFirst)
{
    using Names = std::vector<std::string>;
    // The search text may stand anywhere in a path such as "/Master/Music/Drums". "/Master/Music"
    // is also the start of "/Master/MusicFX", while a slash at the end leaves only what lies below
    // Music. Paths do not end in a slash, so "Drums/" finds nothing, and case matters. Drums comes
    // before MusicFX because children follow their parent directly.
    const struct
    {
        const char* subPath;
        Names expected;
    } cases[] = {
        {"Master", Names{"Master", "Music", "Drums", "MusicFX", "SFX"}},
        {"", Names{"Master", "Music", "Drums", "MusicFX", "SFX"}},
        {"/Master/Music", Names{"Music", "Drums", "MusicFX"}},
        {"/Master/Music/", Names{"Drums"}},
        {"master", Names{}},
        {"Drums/", Names{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Matching(c.subPath)) << c.subPath;
    // This path runs the other way from the one that is searched: from the group up to the master,
    // with a slash after each name.
    EXPECT_EQ(std::string("Drums/Music/Master/"), GetMixerGroupPath(*m_Constant, GroupGUID(4)).c_str());
    EXPECT_EQ(std::string("Master/"), GetMixerGroupPath(*m_Constant, GroupGUID(0)).c_str());
    EXPECT_EQ(std::string(), GetMixerGroupPath(*m_Constant, GUID{}).c_str());
    EXPECT_EQ(std::string(), GetMixerGroupName(*m_Constant, GUID{}));
    EXPECT_EQ(4, FindMixerGroupIndex(*m_Constant, GroupGUID(4)));
    EXPECT_EQ(0, FindMixerEffectIndex(*m_Constant, m_Constant->effectGUIDs[0]));
    // A group's GUID is not looked up among the effects by mistake.
    EXPECT_EQ(-1, FindMixerEffectIndex(*m_Constant, GroupGUID(0)));
}

TEST_F(MixerLookups, SnapshotsAndExposedParametersAreFoundByExactName)
{
    EXPECT_EQ(0, FindMixerSnapshotIndex(*m_Constant, "A")) << "equal names find the lower index";
    EXPECT_EQ(1, FindMixerSnapshotIndex(*m_Constant, "B"));
    EXPECT_EQ(-1, FindMixerSnapshotIndex(*m_Constant, "b"));
    EXPECT_TRUE(IsValidMixerSnapshotIndex(*m_Constant, 2));
    EXPECT_FALSE(IsValidMixerSnapshotIndex(*m_Constant, 3));
    EXPECT_FALSE(IsValidMixerSnapshotIndex(*m_Constant, -1));
    EXPECT_EQ(0, FindExposedParameterIndex(*m_Constant, "MusicVolume"));
    EXPECT_EQ(-1, FindExposedParameterIndex(*m_Constant, "musicvolume"));
}

TEST_F(MixerLookups, ChannelGroupsLevelsAndEffectBuffers)
{
    // With suspension on and nothing playing, the runtime starts out suspended, which the first
    // look at the levels needs.
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*m_Constant, m_System, m_Allocator, 0, true);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(state->channelGroups[1], GetMixerGroupChannelGroup(*m_Constant, state, GroupGUID(1)));
    // Muting changes where new voices are sent: the lookup now answers the mute group in place of
    // the group's own channel group.
    SetMixerGroupMuted(*m_Constant, state, 1, true);
    EXPECT_EQ(state->muteGroup, GetMixerGroupChannelGroup(*m_Constant, state, GroupGUID(1))) << "a muted group plays into the mute group";
    EXPECT_EQ(nullptr, GetMixerGroupChannelGroup(*m_Constant, state, GUID{}));

    float levels[18];
    // Filled with 1 beforehand, so each of the 18 entries has to be written to read -80.
    std::fill(levels, levels + 18, 1.0f);
    ASSERT_TRUE(IsAudioMixerRuntimeSuspended(state));
    GetMixerGroupLevels(*m_Constant, state, GroupGUID(0), false, levels);
    for (float level : levels)
        EXPECT_EQ(-80.0f, level) << "a suspended mixer reads -80";
    EXPECT_EQ(0, GetMixerGroupLevels(*m_Constant, state, GUID{}, false, levels));

    AttachAudioMixerRuntime(state, m_Master);
    PlayTone(state->channelGroups[0]);
    // Finds the voice and wakes the mixer; without this update the blocks below would stay silent.
    UpdateAudioMixerRuntime(*m_Constant, state, m_System, 0.0f, 0.0f);
    // 200 blocks are 51200 frames, a little over a second, in which the meters settle on the
    // constant tone. 0.5 is about -6.02 dB.
    Pull(200);
    GetMixerGroupLevels(*m_Constant, state, GroupGUID(0), false, levels);
    EXPECT_NEAR(20.0f * std::log10(0.5f), levels[0], 0.1f);
    EXPECT_NEAR(20.0f * std::log10(0.5f), levels[8], 0.1f) << "the loudest channel";
    EXPECT_NEAR(20.0f * std::log10(0.5f), levels[9], 0.1f);
    // The output is stereo, so the entries from channel 2 on have no signal behind them.
    EXPECT_EQ(-80.0f, levels[2]) << "a channel the output does not have";

    EXPECT_GT(GetMixerEffectUnitStatistic(*m_Constant, state, m_Constant->effectGUIDs[0]), 0.0f) << "the unit took part of the block's time";
    EXPECT_LE(GetMixerEffectUnitStatistic(*m_Constant, state, m_Constant->effectGUIDs[0]), 65535.0f);
    // A GUID that belongs to no effect answers 0, and the float buffer call below answers false
    // for it.
    EXPECT_EQ(0.0f, GetMixerEffectUnitStatistic(*m_Constant, state, GroupGUID(0)));
    float duck[2] = {};
    EXPECT_TRUE(GetMixerEffectFloatBuffer(*m_Constant, state, m_Constant->effectGUIDs[0], "", duck, 2));
    EXPECT_FALSE(GetMixerEffectFloatBuffer(*m_Constant, state, GroupGUID(0), "", duck, 2));
    DestroyAudioMixerRuntime(state, *m_Constant, m_System, m_Allocator);
}

// Only values that changed reach the graph: what an update left alone keeps whatever
// the graph holds, and a changed value is pushed once.
TEST_F(MixerTransitions, AnIdleUpdatePushesNothing)
{
    // Lets through anything still waiting to be pushed, so that the updates after it start from a
    // settled state.
    Update(0.0f);
    // A marker written past the mixer: 0.125 matches no volume used here, so it survives only if
    // the update does not push this gain.
    m_State->groupFaders[0].targetGain = 0.125f;
    Update(0.5f);
    EXPECT_EQ(0.125f, m_State->groupFaders[0].targetGain) << "nothing changed, nothing pushed";
    SetExposedParameter(m_State, 0, -6.0f);
    Update(0.0f);
    EXPECT_EQ(DecibelsToGain(-6.0f), m_State->groupFaders[0].targetGain);
    // The override of -6 dB is still set, but its value was pushed by the update before. A second
    // push would overwrite the marker.
    m_State->groupFaders[0].targetGain = 0.125f;
    Update(0.0f);
    EXPECT_EQ(0.125f, m_State->groupFaders[0].targetGain);
}
