// The audio playables on the kit's pulled output: the channel-group tree the walks
// build (the worked mixer example, chains, empty ports, pass-through playables, groups
// given up), the mixer playable's unit, disconnects and clean-up, the output's apply
// step, and the clip playable's scheduling on the mixer clock.
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/Director/AudioClipPlayable.h"
#include "Modules/Audio/Public/Director/AudioMixerPlayable.h"
#include "Modules/Audio/Public/Director/AudioPlayable.h"
#include "Modules/Audio/Public/Director/AudioPlayableOutput.h"
#include "Modules/Audio/Public/Director/AudioPlayableTraversal.h"
#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/dynamic_array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
    int32_t PlayableToneProcess(AudioEffectState*, float*, float* out, uint32_t length, int32_t, int32_t channels)
    {
        for (size_t i = 0; i < size_t(length) * size_t(channels); ++i)
            out[i] = 0.5f;
        return 0;
    }

    // An audio playable of its own: a voice playing a constant 0.5 in its group once
    // attached, its weight as the voice's volume, and what the walks told it.
    class ToneProbePlayable final : public AudioPlayable
    {
    public:
        explicit ToneProbePlayable(int32_t inputs) { SetInputCount(inputs); SetOutputCount(1); }
        void AttachToChannelGroup(FMOD::System* system) override
        {
            ++attaches;
            if (m_Voice == nullptr && system != nullptr)
            {
                AudioEffectDefinition tone{};
                std::strcpy(tone.name, "Tone");
                tone.process = PlayableToneProcess;
                m_Tone = AudioEffectHandle::CreateDSP(AudioEffectHandle(tone), system, nullptr, nullptr, nullptr, nullptr);
                system->playDSP(FMOD_CHANNEL_FREE, m_Tone, true, &m_Voice);
            }
            if (m_Voice != nullptr)
            {
                m_Voice->setChannelGroup(m_ChannelGroup);
                m_Voice->setPaused(false);
            }
        }
        void DetachFromChannelGroup(FMOD::System*) override
        {
            ++detaches;
            if (m_Voice != nullptr)
                m_Voice->setPaused(true);
        }
        void UpdateAudio(FMOD::System*, AudioSource*, bool allPlaying, uint64_t dspClock, uint32_t) override
        {
            lastAllPlaying = allPlaying;
            lastClock = dspClock;
            ++updates;
        }
        void ApplyInputWeight(float w) override
        {
            weight = w;
            if (m_Voice != nullptr)
                m_Voice->setVolume(w);
        }
        void Cleanup() override
        {
            if (m_Voice != nullptr)
                m_Voice->stop();
            if (m_Tone != nullptr)
                m_Tone->release();
            m_Voice = nullptr;
            m_Tone = nullptr;
            AudioPlayable::Cleanup();
        }

        int attaches = 0, detaches = 0, updates = 0;
        float weight = -1.0f;
        bool lastAllPlaying = false;
        uint64_t lastClock = 0;

    private:
        FMOD::DSP* m_Tone = nullptr;
        FMOD::Channel* m_Voice = nullptr;
    };

    // A plain playable: passed through by the walks.
    class PlainPlayable final : public Playable
    {
    public:
        PlainPlayable(int32_t inputs, int32_t outputs) : Playable(kPlayableKindPlain) { SetInputCount(inputs); SetOutputCount(outputs); }
    };

    FMOD::ChannelGroup* ParentOf(FMOD::ChannelGroup* group)
    {
        FMOD::ChannelGroup* parent = nullptr;
        if (group != nullptr)
            group->getParentGroup(&parent);
        return parent;
    }

    std::vector<std::string> s_PlayableWalkOrder;
    std::vector<Playable*> s_PlayableWalkSeen;
    void PlayableWalkPre(AudioPlayableTraversalData& d)
    {
        s_PlayableWalkOrder.push_back(std::string("pre") + (d.mixed ? "+" : "-"));
    }
    void PlayableWalkPost(AudioPlayableTraversalData&)
    {
        s_PlayableWalkOrder.push_back("post");
    }
    void PlayableWalkCollect(AudioPlayableTraversalData& d)
    {
        s_PlayableWalkSeen.push_back(d.playable);
    }

    class AudioPlayables : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
            m_Graph = new PlayableGraph();
            m_Graph->SetUpdateStage(5);
            m_Graph->Play();
            m_Output = CreateAudioPlayableOutput(*m_Graph, "Audio");
        }
        void TearDown() override
        {
            delete m_Graph;
            for (AudioClip* clip : m_Clips)
                DestroyTestClip(clip);
            DestroyAudioManagerInSlot(m_Manager);
        }
        template<class T, class... Arguments>
        T* Add(Arguments... arguments)
        {
            T* playable = new T(arguments...);
            m_Graph->AddPlayable(playable);
            return playable;
        }
        // One frame: the graph's preparation with a clock, then the output's apply.
        void Frame(uint64_t clock = 1000000, double delta = 0.02)
        {
            m_Graph->PrepareFrame(kPlayableEvaluationFrameUpdate, clock, 48000, 0, delta);
            m_Graph->ApplyOutputChanges();
            dynamic_array<PlayableOutput*> outputs(1, m_Output, kMemDynamicArray);
            AudioPlayableOutput::OnApplyFMOD(outputs);
        }
        // One frame as above; answers what the output's apply took from the general
        // heap (new and delete) on this thread.
        uint64_t FrameCountingHeapAllocations()
        {
            m_Graph->PrepareFrame(kPlayableEvaluationFrameUpdate, 1000000, 48000, 0, 0.02);
            m_Graph->ApplyOutputChanges();
            dynamic_array<PlayableOutput*> outputs(1, m_Output, kMemDynamicArray);
            MemoryManager& memory = GetMemoryManager();
            memory.ResetLabelAllocationCounts();
            memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
            AudioPlayableOutput::OnApplyFMOD(outputs);
            memory.SetLabelCounting(false);
            const uint64_t count = memory.GetLabelAllocationCount(kMemNewDelete);
            memory.ResetLabelAllocationCounts();
            return count;
        }
        float Level(int blocks = 2)
        {
            const std::vector<float> out = PullOutput(m_Manager, blocks);
            return out[out.size() - 2];
        }
        FMOD::ChannelGroup* NoFXUseVol() { return m_Manager->GetChannelGroupNoFXUseVolume(); }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        PlayableGraph* m_Graph = nullptr;
        AudioPlayableOutput* m_Output = nullptr;
        std::vector<AudioClip*> m_Clips;
    };
}

// A new audio output joins the end of the graph's outputs: by index, audio outputs come
// in creation order, after any output made before them.
TEST_F(AudioPlayables, AudioOutputsComeInCreationOrder)
{
    ScriptPlayableOutput* script = CreateScriptPlayableOutput(*m_Graph, "Script");
    AudioPlayableOutput* second = CreateAudioPlayableOutput(*m_Graph, "Second");
    AudioPlayableOutput* third = CreateAudioPlayableOutput(*m_Graph, "Third");
    const AudioPlayableOutput* expected[] = {m_Output, second, third};
    ASSERT_EQ(3, m_Graph->GetOutputCountByKind(m_Output->GetOutputKind()));
    for (int32_t n = 0; n < 3; ++n)
        EXPECT_EQ(expected[n], m_Graph->GetOutputByKind(m_Output->GetOutputKind(), n)) << n;
    const PlayableOutput* listed[] = {m_Output, script, second, third};
    for (int32_t n = 0; n < 4; ++n)
        EXPECT_EQ(listed[n], m_Graph->GetOutput(n)) << n;
}

TEST_F(AudioPlayables, TheWorkedMixerExampleGivesEachMixedInputAGroupAndItsWeight)
{
    // M: C1 at 0.8 on port 0; X (plain) at 0.2 on port 1, C2 at 0.5 under it.
    AudioMixerPlayable* m = CreateAudioMixerPlayable(*m_Graph, 2);
    ToneProbePlayable* c1 = Add<ToneProbePlayable>(0);
    PlainPlayable* x = Add<PlainPlayable>(1, 1);
    ToneProbePlayable* c2 = Add<ToneProbePlayable>(0);
    ASSERT_TRUE(m_Graph->Connect(c1, 0, m, 0, 0.8f));
    ASSERT_TRUE(m_Graph->Connect(x, 0, m, 1, 0.2f));
    ASSERT_TRUE(m_Graph->Connect(c2, 0, x, 0, 0.5f));
    m_Output->SetSourcePlayable(m);
    Frame();

    EXPECT_TRUE(m->m_OwnsChannelGroup);
    EXPECT_EQ(NoFXUseVol(), ParentOf(m->m_ChannelGroup));
    EXPECT_TRUE(c1->m_OwnsChannelGroup);
    EXPECT_TRUE(c2->m_OwnsChannelGroup);
    EXPECT_EQ(m->m_ChannelGroup, ParentOf(c1->m_ChannelGroup));
    EXPECT_EQ(m->m_ChannelGroup, ParentOf(c2->m_ChannelGroup));
    EXPECT_TRUE(m->m_MixesInputs);
    EXPECT_FLOAT_EQ(0.8f, c1->weight);
    EXPECT_FLOAT_EQ(0.1f, c2->weight);
    ASSERT_NE(nullptr, m->m_DSP);
    ASSERT_NE(nullptr, m->m_DSPConnection);
    // Both tones through the mixer at weight 1.0.
    EXPECT_NEAR(0.5f * 0.8f + 0.5f * 0.1f, Level(), 1e-4f);
}

TEST_F(AudioPlayables, AChainSharesTheTopGroupAndMultipliesItsWeights)
{
    ToneProbePlayable* a = Add<ToneProbePlayable>(1);
    ToneProbePlayable* b = Add<ToneProbePlayable>(1);
    ToneProbePlayable* c = Add<ToneProbePlayable>(0);
    ASSERT_TRUE(m_Graph->Connect(b, 0, a, 0, 0.5f));
    ASSERT_TRUE(m_Graph->Connect(c, 0, b, 0, 0.4f));
    m_Output->SetSourcePlayable(a);
    // The weights reach C through the walk's records.
    std::vector<float> chains;
    AudioPlayableTraversalData root;
    root.playable = a;
    AudioPlayableVisitor record{nullptr, [](AudioPlayableTraversalData& d) {
                                    if (d.playable->GetInputCount() == 0)
                                        static_cast<ToneProbePlayable*>(d.playable)->weight = d.chainWeight;
                                }};
    TraverseAudioPlayables(record, root);
    EXPECT_FLOAT_EQ(0.2f, c->weight);

    Frame();
    EXPECT_TRUE(a->m_OwnsChannelGroup);
    EXPECT_FALSE(b->m_OwnsChannelGroup);
    EXPECT_FALSE(c->m_OwnsChannelGroup);
    EXPECT_EQ(a->m_ChannelGroup, b->m_ChannelGroup);
    EXPECT_EQ(a->m_ChannelGroup, c->m_ChannelGroup);
    EXPECT_FLOAT_EQ(0.4f, c->weight);
    EXPECT_FLOAT_EQ(0.5f, b->weight);
    EXPECT_EQ(1, c->attaches);
}

TEST_F(AudioPlayables, WalksCountEmptyPortsFollowOnePortAndPassThroughManyOutputs)
{
    const AudioPlayableVisitor visitor{PlayableWalkPre, PlayableWalkPost};
    s_PlayableWalkOrder.clear();

    // An empty second port still makes the one child mixed.
    ToneProbePlayable* m = Add<ToneProbePlayable>(2);
    ToneProbePlayable* child = Add<ToneProbePlayable>(0);
    ASSERT_TRUE(m_Graph->Connect(child, 0, m, 0, 1.0f));
    AudioPlayableTraversalData root;
    root.playable = m;
    TraverseAudioPlayables(visitor, root);
    EXPECT_EQ((std::vector<std::string>{"pre+", "pre+", "post", "post"}), s_PlayableWalkOrder);

    // A port out of range walks nothing below, yet visits the playable itself.
    s_PlayableWalkOrder.clear();
    root.port = 5;
    TraverseAudioPlayables(visitor, root);
    EXPECT_EQ((std::vector<std::string>{"pre+", "post"}), s_PlayableWalkOrder);

    // A plain playable with three outputs, reached through its output 2, is walked
    // into its input 2 only.
    PlainPlayable* splitter = Add<PlainPlayable>(3, 3);
    ToneProbePlayable* consumers[3];
    ToneProbePlayable* inputs[3];
    for (int k = 0; k < 3; ++k)
    {
        consumers[k] = Add<ToneProbePlayable>(1);
        inputs[k] = Add<ToneProbePlayable>(0);
        ASSERT_TRUE(m_Graph->Connect(inputs[k], 0, splitter, k, 1.0f));
        ASSERT_TRUE(m_Graph->Connect(splitter, k, consumers[k], 0, 1.0f));
    }
    s_PlayableWalkSeen.clear();
    const AudioPlayableVisitor collect{PlayableWalkCollect, nullptr};
    AudioPlayableTraversalData through;
    through.playable = consumers[2];
    TraverseAudioPlayables(collect, through);
    EXPECT_EQ((std::vector<Playable*>{consumers[2], inputs[2]}), s_PlayableWalkSeen);
}

TEST_F(AudioPlayables, AnInputThatStopsBeingMixedGivesUpItsGroupAndAnUnchangedRerunChangesNothing)
{
    ToneProbePlayable* parent = Add<ToneProbePlayable>(2);
    ToneProbePlayable* child = Add<ToneProbePlayable>(0);
    ASSERT_TRUE(m_Graph->Connect(child, 0, parent, 0, 1.0f));
    m_Output->SetSourcePlayable(parent);
    Frame();
    ASSERT_TRUE(child->m_OwnsChannelGroup);
    FMOD::ChannelGroup* own = child->m_ChannelGroup;
    EXPECT_EQ(parent->m_ChannelGroup, ParentOf(own));

    // The same graph again: nothing is attached or moved.
    m_Output->SetTarget(0);
    Frame();
    EXPECT_EQ(1, child->attaches);
    EXPECT_EQ(1, parent->attaches);
    EXPECT_EQ(own, child->m_ChannelGroup);

    // Between rebuilds a changed port count changes nothing in the kit.
    parent->SetInputCount(1);
    EXPECT_TRUE(child->m_OwnsChannelGroup);
    m_Output->SetTarget(0);
    // The list of the groups given up is the apply's temporary memory.
    EXPECT_EQ(0u, FrameCountingHeapAllocations());
    EXPECT_FALSE(child->m_OwnsChannelGroup);
    EXPECT_EQ(parent->m_ChannelGroup, child->m_ChannelGroup);
    EXPECT_EQ(2, child->attaches);
    // Both tones sound through the parent's group again after the DSP pass.
    EXPECT_NEAR(1.0f, Level(), 1e-4f);
}

TEST_F(AudioPlayables, AMixerPlayableKeepsItsOneUnitAcrossReattachesAndWeighsItsGroup)
{
    ToneProbePlayable* top = Add<ToneProbePlayable>(2);
    AudioMixerPlayable* mixer = CreateAudioMixerPlayable(*m_Graph, 1);
    ToneProbePlayable* voice = Add<ToneProbePlayable>(0);
    ASSERT_TRUE(m_Graph->Connect(mixer, 0, top, 0, 0.5f));
    ASSERT_TRUE(m_Graph->Connect(voice, 0, mixer, 0, 1.0f));
    m_Output->SetSourcePlayable(top);
    Frame();
    FMOD::DSP* unit = mixer->m_DSP;
    ASSERT_NE(nullptr, unit);
    EXPECT_NEAR(0.5f + 0.5f * 0.5f, Level(), 1e-4f) << "the top tone and the mixer's at its weight";

    // The mixer stops being mixed: it shares the top group, the same unit moves there.
    top->SetInputCount(1);
    m_Output->SetTarget(0);
    Frame();
    EXPECT_FALSE(mixer->m_OwnsChannelGroup);
    EXPECT_EQ(unit, mixer->m_DSP);
    EXPECT_NE(nullptr, mixer->m_DSPConnection);

    // Cut off and reconnected: detached meanwhile, then attached again with the same unit.
    m_Graph->Disconnect(top, 0);
    EXPECT_EQ(unit, mixer->m_DSP);
    EXPECT_EQ(nullptr, mixer->m_DSPConnection);
    EXPECT_EQ(nullptr, mixer->m_ChannelGroup);
    ASSERT_TRUE(m_Graph->Connect(mixer, 0, top, 0, 0.5f));
    Frame();
    EXPECT_EQ(unit, mixer->m_DSP);
    EXPECT_NE(nullptr, mixer->m_DSPConnection);
}

TEST_F(AudioPlayables, DisconnectsSilenceSharedGroupsOnlyMeanwhileAndReleaseOwnedOnes)
{
    // Shared: the parent's group is silenced during the walk and sounds again after.
    ToneProbePlayable* parent = Add<ToneProbePlayable>(1);
    ToneProbePlayable* child = Add<ToneProbePlayable>(0);
    ASSERT_TRUE(m_Graph->Connect(child, 0, parent, 0, 1.0f));
    m_Output->SetSourcePlayable(parent);
    Frame();
    ASSERT_FALSE(child->m_OwnsChannelGroup);
    EXPECT_NEAR(1.0f, Level(), 1e-4f);
    m_Graph->Disconnect(parent, 0);
    EXPECT_EQ(nullptr, child->m_ChannelGroup);
    EXPECT_EQ(1, child->detaches);
    EXPECT_NE(nullptr, parent->m_ChannelGroup);
    EXPECT_NEAR(0.5f, Level(), 1e-4f) << "the parent's own tone at full mix, the child's paused";

    // Owned below owned: all released, the message of an invalid port logged and the
    // subtree released all the same.
    ToneProbePlayable* top = Add<ToneProbePlayable>(2);
    ToneProbePlayable* middle = Add<ToneProbePlayable>(2);
    ToneProbePlayable* leaf = Add<ToneProbePlayable>(0);
    ASSERT_TRUE(m_Graph->Connect(middle, 0, top, 0, 1.0f));
    ASSERT_TRUE(m_Graph->Connect(leaf, 0, middle, 0, 1.0f));
    m_Output->SetSourcePlayable(top);
    Frame();
    ASSERT_TRUE(middle->m_OwnsChannelGroup && leaf->m_OwnsChannelGroup);
    AudioLogCapture log;
    EXPECT_FALSE(middle->DisconnectOutput(7));
    EXPECT_EQ(1, log.Count("Attempt to disconnect invalid output (7)"));
    EXPECT_EQ(nullptr, middle->m_ChannelGroup);
    EXPECT_EQ(nullptr, leaf->m_ChannelGroup);
    EXPECT_FALSE(middle->m_OwnsChannelGroup || leaf->m_OwnsChannelGroup || middle->m_MixesInputs);
    EXPECT_EQ(1, leaf->detaches);
    EXPECT_EQ(0, log.Count("Error executing")) << "children's groups go before their parents'";
}

TEST_F(AudioPlayables, CleanupReleasesOnlyOwnedGroupsAndNothingWithoutTheAudioManager)
{
    ToneProbePlayable* fresh = Add<ToneProbePlayable>(0);
    fresh->Cleanup();
    EXPECT_EQ(nullptr, fresh->m_ChannelGroup);

    ToneProbePlayable* parent = Add<ToneProbePlayable>(1);
    ToneProbePlayable* child = Add<ToneProbePlayable>(0);
    ASSERT_TRUE(m_Graph->Connect(child, 0, parent, 0, 1.0f));
    m_Output->SetSourcePlayable(parent);
    Frame();
    FMOD::ChannelGroup* shared = child->m_ChannelGroup;
    child->Cleanup();
    EXPECT_EQ(nullptr, child->m_ChannelGroup);
    int groups = -1;
    EXPECT_EQ(FMOD_OK, shared->getNumGroups(&groups)) << "the shared group lives on";
}

TEST_F(AudioPlayables, TheOutputApplyStepChecksItsSystemFrameAndSource)
{
    ToneProbePlayable* source = Add<ToneProbePlayable>(0);
    m_Output->SetSourcePlayable(source);

    // A manual evaluation carries clock 0: nothing applied, the request kept.
    m_Graph->SetTimeUpdateMode(kPlayableUpdateManual);
    m_Graph->Evaluate(0.02);
    EXPECT_EQ(0, source->updates);
    EXPECT_TRUE(m_Output->m_NeedsReconnect);
    m_Graph->SetTimeUpdateMode(kPlayableUpdateGameTime);
    // Switching to manual queued a stop (the playing flag kept): a stop and a play
    // put the graph back on the playing list.
    m_Graph->Stop();
    m_Graph->Play();

    // The stage-5 callback through the manager, once per frame.
    GetPlayableManager().RunStage(5, 0.02, 4096, 48000);
    EXPECT_EQ(1, source->updates);
    EXPECT_EQ(4096u, source->lastClock);
    EXPECT_TRUE(source->lastAllPlaying);
    EXPECT_FALSE(m_Output->m_NeedsReconnect);
    EXPECT_EQ(0u, m_Output->m_FrameDSPClock);
    // The same target twice asks for a rebuild each time.
    for (int i = 0; i < 2; ++i)
    {
        m_Output->SetTarget(0);
        EXPECT_TRUE(m_Output->m_NeedsReconnect);
        GetPlayableManager().RunStage(5, 0.02, 4096 + 256 * uint64_t(i), 48000);
        EXPECT_FALSE(m_Output->m_NeedsReconnect);
    }
    // A paused source is still walked, with allPlaying false.
    source->Pause();
    GetPlayableManager().RunStage(5, 0.02, 8192, 48000);
    EXPECT_FALSE(source->lastAllPlaying);
    m_Graph->Stop();
    GetPlayableManager().ProcessPendingCommands();

    // Without a sound system: the error every frame, the fields as they were.
    m_Graph->PrepareFrame(kPlayableEvaluationFrameUpdate, 1234, 48000, 0, 0.02);
    m_Output->SetTarget(0);
    m_Manager->m_DisableAudio = true;
    AudioLogCapture log;
    dynamic_array<PlayableOutput*> outputs(1, m_Output, kMemDynamicArray);
    AudioPlayableOutput::OnApplyFMOD(outputs);
    AudioPlayableOutput::OnApplyFMOD(outputs);
    m_Manager->m_DisableAudio = false;
    EXPECT_EQ(2, log.Count("AudioPlayableOutput::OnApplyFMOD: Could not get FMOD System."));
    EXPECT_TRUE(m_Output->m_NeedsReconnect);
    EXPECT_EQ(1234u, m_Output->m_FrameDSPClock);
}

TEST_F(AudioPlayables, ARebuildAskedForInAFrameWhoseSourceWasNotPreparedWaitsForTheNextFrame)
{
    ToneProbePlayable* first = Add<ToneProbePlayable>(0);
    m_Output->SetSourcePlayable(first);
    Frame();
    ASSERT_EQ(1, first->attaches);

    // A new source set after the preparation: this frame's apply finds it unprepared.
    ToneProbePlayable* second = Add<ToneProbePlayable>(0);
    m_Graph->PrepareFrame(kPlayableEvaluationFrameUpdate, 2000000, 48000, 0, 0.02);
    m_Output->SetSourcePlayable(second);
    m_Output->SetTarget(0);
    dynamic_array<PlayableOutput*> outputs(1, m_Output, kMemDynamicArray);
    AudioPlayableOutput::OnApplyFMOD(outputs);
    EXPECT_EQ(0, second->updates);
    EXPECT_EQ(0u, m_Output->m_FrameDSPClock);
    EXPECT_TRUE(m_Output->m_NeedsReconnect) << "the rebuild is still due";

    // The next frame builds the new source's group and attaches it.
    Frame(2000256);
    EXPECT_EQ(1, second->attaches);
    EXPECT_TRUE(second->m_OwnsChannelGroup);
    EXPECT_EQ(NoFXUseVol(), ParentOf(second->m_ChannelGroup));
}

TEST_F(AudioPlayables, ATargetSourceTakesTheTopGroupAndItsDisabledStateEndsThePlaying)
{
    GameObject* speaker = CreateGameObjectWithHideFlags("Speaker", false, 0, "Transform", nullptr);
    AudioSource* source = static_cast<AudioSource*>(
        Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    source->Reset();
    source->m_PlayOnAwake = false;
    speaker->AddComponentInternal(source);
    speaker->Activate();
    ToneProbePlayable* top = Add<ToneProbePlayable>(0);
    m_Output->SetSourcePlayable(top);
    m_Output->SetTarget(source->GetInstanceID());
    EXPECT_EQ(source, m_Output->GetTarget());
    Frame();
    ASSERT_NE(nullptr, source->m_dryGroup);
    EXPECT_EQ(source->m_dryGroup, ParentOf(top->m_ChannelGroup));
    EXPECT_TRUE(top->lastAllPlaying);

    // Disabled: not playing, and a rebuild still hangs the group under the dry group.
    source->SetEnabled(false);
    m_Output->SetTarget(source->GetInstanceID());
    Frame(1000256);
    EXPECT_FALSE(top->lastAllPlaying);
    EXPECT_EQ(source->m_dryGroup, ParentOf(top->m_ChannelGroup));

    // A target that is gone is no target.
    const int32_t gone = source->GetInstanceID();
    DestroyObjectImmediate(speaker);
    m_Output->SetTarget(gone);
    EXPECT_EQ(nullptr, m_Output->GetTarget());
    Frame(1000512);
    EXPECT_TRUE(top->lastAllPlaying);
    EXPECT_EQ(NoFXUseVol(), ParentOf(top->m_ChannelGroup));
}

namespace
{
    struct ClipScheduleCase
    {
        const char* name;
        double time;
        double startDelay;
        double pauseDelay;
        float speed;
        bool looped;
        // Expected: a channel at all, its start and end clocks after dspClock (0 none),
        // its clip position.
        bool channel;
        uint64_t start;
        uint64_t end;
        uint32_t position;
    };
}

TEST_F(AudioPlayables, ClipPlayablesScheduleOnTheMixerClockNeverSoonerThanTheLatency)
{
    const uint64_t clock = 1000000;
    const double kEndless = std::numeric_limits<double>::infinity();
    const uint64_t kNeverClock = std::numeric_limits<uint64_t>::max();
    const ClipScheduleCase cases[] = {
        {"the latency", 0.0, 0.0, 0.0, 1.0f, false, true, 2048, 0, 44100u * 2048u / 48000u},
        {"a start delay of one second", 0.0, 1.0, 0.0, 1.0f, false, true, 48000, 0, 0},
        {"speed 2 halves the delay", 0.0, 1.0, 0.0, 2.0f, false, true, 24000, 0, 0},
        {"a short delay becomes the latency", 0.0, 0.01, 0.0, 1.0f, false, true, 2048, 0, 1440},
        {"a pause delay ends the channel", 0.0, 0.0, 2.0, 1.0f, false, true, 2048, 96000, 44100u * 2048u / 48000u},
        {"a looping clip wraps", 2.5, 0.1, 0.0, 1.0f, true, true, 4800, 0, 22050},
        {"a clip played past its end makes nothing", 2.5, 0.1, 0.0, 1.0f, false, false, 0, 0, 0},
        // Times whose sample index lies outside 32 bits: before the clip's start, a
        // clip that does not loop has nothing to play and a looping one is at the same
        // place of its loop as a time one loop later; hours in, the place is still exact.
        {"a clip before its start makes nothing", -0.25, 0.0, 0.0, 1.0f, false, false, 0, 0, 0},
        {"a looping clip before its start is in its loop", -0.25, 0.0, 0.0, 1.0f, true, true, 2048, 0, 44100u - 11025u + 44100u * 2048u / 48000u},
        {"a looping clip hours in keeps its place", 100000.0, 0.0, 0.0, 1.0f, true, true, 2048, 0, 44100u * 2048u / 48000u},
        // Endless delays: the clock the channel would start or end at is never reached.
        {"an endless start delay never starts", 0.0, kEndless, 0.0, 1.0f, false, true, kNeverClock - clock, 0, 0},
        {"an endless pause delay never ends", 0.0, 0.0, kEndless, 1.0f, false, true, 2048, kNeverClock - clock, 44100u * 2048u / 48000u},
    };
    AudioClip* clip = MakeToneClip("ClipPlayableTone", 440.0f, 1.0f, 0.5f, 44100);
    ASSERT_NE(nullptr, clip);
    m_Clips.push_back(clip);
    for (const ClipScheduleCase& c : cases)
    {
        AudioClipPlayable* playable = CreateAudioClipPlayable(*m_Graph, clip, c.looped);
        playable->SetTime(c.time);
        playable->SetStartDelay(c.startDelay);
        playable->SetPauseDelay(c.pauseDelay);
        playable->m_Speed = c.speed;
        playable->ScheduleChannel(clock, 48000);
        ASSERT_EQ(c.channel, playable->m_Channel.IsValid()) << c.name;
        if (!c.channel)
            continue;
        unsigned int hi = 0, lo = 0, position = 0;
        playable->m_Channel->getDelay(FMOD_DELAYTYPE_DSPCLOCK_START, &hi, &lo);
        EXPECT_EQ(clock + c.start, (uint64_t(hi) << 32) | lo) << c.name;
        hi = lo = 0;
        playable->m_Channel->getDelay(FMOD_DELAYTYPE_DSPCLOCK_END, &hi, &lo);
        EXPECT_EQ(c.end != 0 ? clock + c.end : 0u, (uint64_t(hi) << 32) | lo) << c.name;
        playable->m_Channel->GetPositionPCM(&position);
        EXPECT_EQ(c.position, position) << c.name;
        EXPECT_FLOAT_EQ(c.speed, playable->m_Channel->m_Pitch) << c.name;
        playable->Cleanup();
    }
}

TEST_F(AudioPlayables, ClipPlayableDelaysFlagChangesAndCountDownInGraphTime)
{
    AudioClipPlayable* playable = CreateAudioClipPlayable(*m_Graph, nullptr, false);
    playable->SetStartDelay(0.5);
    EXPECT_TRUE(playable->m_ParametersChanged);
    playable->m_ParametersChanged = false;
    playable->SetStartDelay(0.5);
    EXPECT_FALSE(playable->m_ParametersChanged);
    playable->SetPauseDelay(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(playable->m_ParametersChanged);
    playable->m_ParametersChanged = false;
    playable->SetPauseDelay(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(playable->m_ParametersChanged) << "a NaN is always a change";
    EXPECT_FALSE(playable->ConnectInput(0, nullptr, 0, 1.0f));

    // Start delay 0.5 s, pause delay 2 s: the time starts at 0.5 s; the frame in which
    // the pause delay runs out is cut to what was left of it, then the playable pauses.
    playable->SetPauseDelay(2.0);
    for (int i = 0; i < 3; ++i)
        playable->AdvanceTime(0.3);
    EXPECT_NEAR(0.4, playable->GetTime(), 1e-9);
    for (int i = 0; i < 4; ++i)
        playable->AdvanceTime(0.3);
    EXPECT_NEAR(1.5, playable->GetTime(), 1e-9);
    EXPECT_EQ(kPlayablePaused, playable->GetPlayState());
    // A time set since the last advance is kept.
    playable->SetTime(3.0);
    playable->AdvanceTime(1.0);
    EXPECT_EQ(3.0, playable->GetTime());
}

TEST_F(AudioPlayables, AClipPlayableStartsStopsAndEndsItsVoiceThroughTheOutput)
{
    AudioClip* clip = MakeToneClip("ClipPlayableVoice", 440.0f, 2.0f, 0.5f, 48000);
    ASSERT_NE(nullptr, clip);
    m_Clips.push_back(clip);
    AudioClipPlayable* playable = CreateAudioClipPlayable(*m_Graph, clip, false);
    m_Output->SetSourcePlayable(playable);
    Frame(5000);
    ASSERT_TRUE(playable->m_Channel.IsValid());
    EXPECT_TRUE(playable->m_WasPlaying);
    EXPECT_TRUE(playable->m_OwnsChannelGroup);
    FMOD::ChannelGroup* group = nullptr;
    playable->m_Channel->GetFMODChannel()->getChannelGroup(&group);
    EXPECT_EQ(playable->m_ChannelGroup, group);

    // A paused playable: its play-state change stops the voice at once.
    playable->Pause();
    Frame(6000);
    EXPECT_FALSE(playable->m_Channel.IsValid());
    EXPECT_FALSE(playable->m_WasPlaying);
    // Playing again makes a new voice at the current time.
    playable->Play();
    Frame(7000);
    ASSERT_TRUE(playable->m_Channel.IsValid());
    // The graph's time-update mode turned manual: the voice ends at this frame's clock.
    m_Graph->SetTimeUpdateMode(kPlayableUpdateManual);
    m_Graph->PrepareFrame(kPlayableEvaluationFrameUpdate, 8000, 48000, 0, 0.02);
    dynamic_array<PlayableOutput*> outputs(1, m_Output, kMemDynamicArray);
    AudioPlayableOutput::OnApplyFMOD(outputs);
    unsigned int hi = 0, lo = 0;
    playable->m_Channel->getDelay(FMOD_DELAYTYPE_DSPCLOCK_END, &hi, &lo);
    EXPECT_EQ(8000u, lo);
    // A stop asked for off the main thread waits for the next update.
    m_Graph->SetTimeUpdateMode(kPlayableUpdateGameTime);
    m_Graph->Stop();
    m_Graph->Play();
    Frame(9000);
    ASSERT_TRUE(playable->m_Channel.IsValid());
    playable->m_StopRequested = true;
    playable->UpdateAudio(m_Manager->GetFMODSystem(), nullptr, false, 9256, 48000);
    EXPECT_FALSE(playable->m_Channel.IsValid());
    EXPECT_FALSE(playable->m_StopRequested);

    // The player's pause stops every voice; resuming restarts it at the current time.
    PlayableManager& manager = GetPlayableManager();
    manager.RunStage(5, 0.02, 10000, 48000);
    ASSERT_TRUE(playable->m_Channel.IsValid());
    manager.SetPaused(true);
    EXPECT_FALSE(playable->m_Channel.IsValid());
    manager.SetPaused(false);
    manager.RunStage(5, 0.02, 11000, 48000);
    ASSERT_TRUE(playable->m_Channel.IsValid());
    // A stopped graph's paused preparation stops the voice; the graph leaves the schedule.
    m_Graph->Stop();
    manager.ProcessPendingCommands();
    EXPECT_FALSE(playable->m_Channel.IsValid());
    EXPECT_FALSE(m_Graph->IsPlayingFlag());
    manager.RunStage(5, 0.02, 12000, 48000);
    EXPECT_FALSE(playable->m_Channel.IsValid());
}

TEST_F(AudioPlayables, AClipPlayablesVoiceTakesItsTargetSourcesSettingsInTheSourcesNextUpdate)
{
    AudioClip* clip = MakeToneClip("ClipPlayableTarget", 440.0f, 2.0f, 0.5f, 48000);
    ASSERT_NE(nullptr, clip);
    m_Clips.push_back(clip);
    GameObject* speaker = CreateGameObjectWithHideFlags("Speaker", false, 0, "Transform", nullptr);
    AudioSource* source = static_cast<AudioSource*>(
        Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    source->Reset();
    source->m_PlayOnAwake = false;
    source->m_Priority = 17;
    source->SetMute(true);
    speaker->AddComponentInternal(source);
    speaker->Activate();
    AudioClipPlayable* playable = CreateAudioClipPlayable(*m_Graph, clip, false);
    m_Output->SetSourcePlayable(playable);
    m_Output->SetTarget(source->GetInstanceID());
    Frame(5000);
    ASSERT_TRUE(playable->m_Channel.IsValid());
    source->UpdateParameters();
    int priority = -1;
    bool mute = false;
    playable->m_Channel->GetFMODChannel()->getPriority(&priority);
    playable->m_Channel->GetFMODChannel()->getMute(&mute);
    EXPECT_EQ(17, priority);
    EXPECT_TRUE(mute);

    // The hand-over lasts one update: without a new frame the source leaves the voice be.
    source->m_Priority = 30;
    source->UpdateParameters();
    playable->m_Channel->GetFMODChannel()->getPriority(&priority);
    EXPECT_EQ(17, priority);
    // Held once however many frames pass before the source's update.
    Frame(5256);
    Frame(5512);
    source->m_Priority = 40;
    source->UpdateParameters();
    playable->m_Channel->GetFMODChannel()->getPriority(&priority);
    EXPECT_EQ(40, priority);
    m_Output->SetTarget(0);
    Frame(5768);
    DestroyObjectImmediate(speaker);
}

namespace
{
    // An output whose stage-5 callback evaluates its own graph again.
    class RecursingOutput final : public PlayableOutput
    {
    public:
        explicit RecursingOutput(PlayableGraph* graph) : PlayableOutput(0, graph) {}
        int32_t GetOutputKind() const override { return kPlayableKindPlain; }
        void CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries) override { entries.push_back({&Recurse, 5}); }
        void OnOutputChanged() override {}
        static void Recurse(dynamic_array<PlayableOutput*>& outputs)
        {
            ++s_Calls;
            outputs[0]->GetGraph()->Evaluate(0.0);
        }
        static inline int s_Calls = 0;
    };
}

TEST(PlayableGraphCore, AManualEvaluationRunsTheStageCallbacksOnceAndRefusesRecursion)
{
    PlayableGraph graph;
    graph.AddOutput(new RecursingOutput(&graph));
    AudioLogCapture log;
    RecursingOutput::s_Calls = 0;
    graph.Evaluate(0.02);
    EXPECT_EQ(1, RecursingOutput::s_Calls);
    EXPECT_EQ(1, log.Count("A PlayableGraph is being directly or indirectly evaluated recursively."));
    // The frame id moves on around the evaluation.
    EXPECT_EQ(0xDEADBEEFu + 2, graph.GetFrameId());
}

namespace
{
    // An audio module whose output clock the test moves.
    class SteppedAudioClock final : public AudioModuleInterface
    {
    public:
        uint64_t GetDSPClock() override { return now; }
        int32_t GetOutputSampleRate() override { return 48000; }
        uint32_t GetDSPBufferSize() override { return 1024; }
        uint64_t now = 0;
    };
}

TEST(PlayableFrameClockAudio, FollowsTheOutputClockAndCorrectsADriftPastHalfABlock)
{
    SteppedAudioClock audio;
    PlayableFrameClock clock;
    const float dt = 0.015625f; // 750 samples at 48000 Hz
    // The first frame starts at the output clock and does not advance.
    audio.now = 10000;
    clock.Update(0.5f, 0.5f * dt, dt, false, &audio);
    EXPECT_EQ(10000u, clock.audioSamplePosition);
    EXPECT_EQ(0.0f, clock.audioDeltaTime);
    EXPECT_EQ(double(0.5f * dt), clock.DeltaFor(kPlayableUpdateGameTime));
    EXPECT_EQ(double(dt), clock.DeltaFor(kPlayableUpdateUnscaledGameTime));
    // In step with the output (a drift of 375 samples stays under half a block): the
    // unscaled frame time in samples.
    audio.now = 10750;
    clock.Update(0.5f, 0.5f * dt, dt, false, &audio);
    EXPECT_EQ(10750u, clock.audioSamplePosition);
    EXPECT_EQ(dt, clock.audioDeltaTime);
    // The output ran ahead: the drift (1812.5) adds drift x dt / 2 = 14.16015625 samples.
    audio.now = 14000;
    clock.Update(0.5f, 0.5f * dt, dt, false, &audio);
    EXPECT_EQ(11514u, clock.audioSamplePosition);
    EXPECT_EQ(0.16015625, clock.audioSampleFraction);
    EXPECT_EQ(float(764.16015625 / 48000.0), clock.audioDeltaTime);
    // A fixed step leaves the audio part; no audio module clears it.
    clock.Update(1.0f, dt, dt, true, nullptr);
    EXPECT_EQ(11514u, clock.audioSamplePosition);
    clock.Update(1.0f, dt, dt, false, nullptr);
    EXPECT_EQ(0u, clock.audioSamplePosition);
    EXPECT_EQ(0.0, clock.DeltaFor(kPlayableUpdateDSPClock));
}

TEST_F(AudioPlayables, TheLateDirectorStageGivesEachGraphItsModesDeltaAndTheAudioPosition)
{
    PlayableFrameClock clock;
    clock.deltaTime = 0.25f;
    clock.unscaledDeltaTime = 0.5f;
    clock.audioDeltaTime = 0.125f;
    clock.audioSamplePosition = 123456;
    clock.gameSamplePosition = 654321;
    clock.sampleRate = 48000;
    const int32_t modes[] = {kPlayableUpdateDSPClock, kPlayableUpdateGameTime, kPlayableUpdateUnscaledGameTime};
    const double expected[] = {0.125, 0.25, 0.5};
    // The audio clock's graph reads the audio position, the game-time ones the game position.
    const uint64_t positions[] = {123456, 654321, 654321};
    std::vector<PlayableGraph*> graphs;
    std::vector<ToneProbePlayable*> tops;
    for (int32_t mode : modes)
    {
        PlayableGraph* graph = new PlayableGraph();
        graph->SetTimeUpdateMode(mode);
        graph->SetUpdateStage(5);
        graph->Play();
        ToneProbePlayable* top = new ToneProbePlayable(0);
        graph->AddPlayable(top);
        CreateAudioPlayableOutput(*graph, "Audio")->SetSourcePlayable(top);
        graphs.push_back(graph);
        tops.push_back(top);
    }
    GetPlayableManager().RunStage(5, clock);
    for (size_t g = 0; g < graphs.size(); ++g)
    {
        EXPECT_EQ(expected[g], tops[g]->GetTime()) << g;
        EXPECT_EQ(positions[g], tops[g]->lastClock) << g;
    }
    // The stage function does nothing while the world is not playing.
    ResetPlayerLoopFlags();
    PlayablesUpdateStage5();
    EXPECT_EQ(1, tops[0]->updates);
    for (PlayableGraph* graph : graphs)
        delete graph;
}
