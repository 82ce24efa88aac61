#include "Modules/Audio/Public/mixer/audiomixerruntime.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioMixerConstantBuilder.h"
#include "Modules/Audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
    constexpr unsigned kMixerRuntimeBlock = 256;

    // A constant 0.5 on every output channel.
    int32_t MixerTestToneProcess(AudioEffectState*, float*, float* out, uint32_t length, int32_t, int32_t channels)
    {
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
            m_Probe = new AudioEffectHandle(probe);
            RegisterAudioEffectDefinition(m_Probe);
        }
        void TearDown() override
        {
            UnregisterAudioEffectDefinition(m_Probe);
            delete m_Probe;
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
            m_Tone = AudioEffectHandle::CreateDSP(AudioEffectHandle(tone), m_System, nullptr, nullptr, nullptr, nullptr);
            FMOD::Channel* channel = nullptr;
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
            const AudioEffectState* state = GetAudioEffectState(dsp);
            return state != nullptr ? state->definition->name : "";
        }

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
    const int constantBlocks = m_Allocator.Live();
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ("MuteGroup", NameOf(state->muteGroup));
    EXPECT_EQ("Master", NameOf(state->channelGroups[0]));
    FMOD::ChannelGroup* parent = nullptr;
    state->channelGroups[0]->getParentGroup(&parent);
    EXPECT_EQ(state->muteGroup, parent);
    EXPECT_EQ("VUFader", UnitName(state->vuFaders[0]));
    EXPECT_EQ(MixerFaderMeterState::kApplyGain | MixerFaderMeterState::kMeter, state->groupFaders[0].flags);

    PlayTone(state->channelGroups[0]);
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
            AudioLogCapture log;
            state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
            messages = log.Messages();
        }
        ASSERT_NE(nullptr, state) << c.what;
        EXPECT_EQ(c.messages, messages) << c.what;
        EXPECT_EQ(c.unit, state->effects[0].dsp != nullptr) << c.what;
        EXPECT_EQ(c.unit ? 1.0f : 0.0f, state->effects[0].wetLevel) << c.what;
        DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
        DestroyAudioMixerConstant(constant, m_Allocator);
    }
    EXPECT_EQ(0, m_Allocator.Live());
}

// A unit before the group's embedded fader sees the signal at full level, the output
// the group's volume; units run in the order they were added.
TEST_F(MixerRuntime, AnEmbeddedFaderAppliesTheGroupVolumeAtItsPlace)
{
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    const uint32_t music = builder.AddGroup("Music", 0, -20.0f);
    builder.pluginNames = {"Probe"};
    builder.effects.push_back({kMixerEffectFirstPlugin, music});
    builder.effects.push_back({kMixerEffectEmbeddedFader, music});
    AudioMixerConstant* constant = builder.Build(m_Allocator);
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(nullptr, state->vuFaders[music]) << "the fader is the embedded one";
    EXPECT_EQ(0, state->groupFaders[music].flags & MixerFaderMeterState::kApplyGain);
    EXPECT_EQ(MixerFaderMeterState::kApplyGain, state->effectFaders[music].flags);
    EXPECT_EQ("EmbeddedFader", UnitName(state->effects[1].dsp));

    MixerProbeLog log;
    s_MixerProbeLog = &log;
    AttachAudioMixerRuntime(state, m_Master);
    PlayTone(state->channelGroups[music]);
    const float out = Pull(3);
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
    builder.numSideChainBuffers = 1;
    builder.effects.push_back({kMixerEffectReceive, bus});
    builder.effects.push_back({kMixerEffectSend, source, 0});
    builder.effects.push_back({kMixerEffectSend, source, 0});
    AudioMixerConstant* constant = builder.Build(m_Allocator);
    AudioMixerRuntimeState* state = CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(state->effects[0].sideChainBuffer, state->effects[1].sideChainBuffer);
    EXPECT_EQ(state->effects[0].sideChainBuffer, state->effects[2].sideChainBuffer);
    AttachAudioMixerRuntime(state, m_Master);
    PlayTone(state->channelGroups[source]);
    EXPECT_NEAR(0.5f + 2.0f * 0.5f, Pull(4), 1e-5f);
    DestroyAudioMixerRuntime(state, *constant, m_System, m_Allocator);
    DestroyAudioMixerConstant(constant, m_Allocator);
}

TEST_F(MixerRuntime, TheStartSnapshotIsClampedIntoTheSnapshots)
{
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    builder.snapshots.push_back({"Quiet", {-10.0f, 1.0f}, {}, {}});
    builder.snapshots.push_back({"Silent", {-80.0f, 1.0f}, {}, {}});
    AudioMixerConstant* constant = builder.Build(m_Allocator);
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
        EXPECT_EQ(state->currentValues[0], state->lastAppliedValues[0]) << "applied at once";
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
                b.AddGroup("A", 2);
                b.AddGroup("B", 1);
            },
            asIs},
        {"a volume index past the parameters", [](MixerConstantBuilder& b) { b.groups[0].volumeIndex = 2; }, asIs},
        {"an effect on a missing group", [](MixerConstantBuilder& b) { b.effects.push_back({-7, 4}); }, asIs},
        {"an effect parameter past the parameters", [](MixerConstantBuilder& b) { b.effects.push_back({-7, 0, kMixerNoIndex, {9}}); }, asIs},
        {"a plug-in without a name", [](MixerConstantBuilder& b) { b.effects.push_back({kMixerEffectFirstPlugin, 0}); }, asIs},
        {"snapshots of unequal sizes", [](MixerConstantBuilder& b) { b.snapshots.push_back({"Short", {0.0f}, {}, {}}); }, asIs},
        {"a transition override past the parameters",
            [](MixerConstantBuilder& b) {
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
        const uint32_t groupCount = constant->groupCount;
        c.onConstant(*constant);
        const int before = m_Allocator.Live();
        EXPECT_FALSE(IsValidAudioMixerConstant(*constant)) << c.what;
        EXPECT_EQ(nullptr, CreateAudioMixerRuntime(*constant, m_System, m_Allocator, 0, false)) << c.what;
        EXPECT_EQ(before, m_Allocator.Live()) << c.what;
        constant->groupCount = groupCount;
        DestroyAudioMixerConstant(constant, m_Allocator);
    }
    MixerConstantBuilder valid = MixerConstantBuilder::WithMaster();
    valid.numSideChainBuffers = 1;
    valid.effects.push_back({kMixerEffectReceive, 0});
    valid.effects.push_back({kMixerEffectSend, 0, 0});
    AudioMixerConstant* constant = valid.Build(m_Allocator);
    EXPECT_TRUE(IsValidAudioMixerConstant(*constant));
    DestroyAudioMixerConstant(constant, m_Allocator);
    EXPECT_EQ(0, m_Allocator.Live());
}
