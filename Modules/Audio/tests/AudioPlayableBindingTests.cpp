// The audio playables' script calls, driven from the probe script over a graph made
// here: what the calls create and the graph manager then evaluates, the output's
// target and the clip playable's values set from script, and the exceptions raised for
// handles that are null, never made, or outlived by their object.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/Director/AudioClipPlayable.h"
#include "Modules/Audio/Public/Director/AudioMixerPlayable.h"
#include "Modules/Audio/Public/Director/AudioPlayableOutput.h"
#include "Modules/Audio/tests/AudioScriptRuntime.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include "Runtime/utilities/CRC32.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    class AudioPlayableBindings : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            static bool s_AudioPlayableCallsRegistered = false;
            ASSERT_TRUE(EnsureAudioScriptRuntime());
            if (GetAudioModule() == nullptr)
            {
                RegisterAudioModule();
                GetEngineModuleCallbacks()->initialize.Invoke();
            }
            if (!s_AudioPlayableCallsRegistered)
            {
                RegisterAudioModuleInternalCalls();
                s_AudioPlayableCallsRegistered = true;
            }
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
            m_Clip = MakeToneClip("Tone", 440.0f, 1.0f);
            ASSERT_NE(nullptr, m_Clip);
            m_Clip->SetName("Tone");
            m_Speaker = CreateGameObjectWithHideFlags("Speaker", false, 0, "Transform", nullptr);
            m_Source = static_cast<AudioSource*>(
                Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            m_Source->Reset();
            m_Source->m_PlayOnAwake = false;
            m_Speaker->AddComponentInternal(m_Source);
            m_Speaker->Activate();
            m_Graph = new PlayableGraph();
            m_Graph->SetUpdateStage(5);
            m_Graph->Play();
        }
        void TearDown() override
        {
            delete m_Graph;
            if (m_Speaker != nullptr)
                DestroyObjectImmediate(m_Speaker);
            if (m_Clip != nullptr)
                DestroyTestClip(m_Clip);
            DestroyAudioManagerInSlot(m_Manager);
        }

        // A probe method with the graph's handle (when asked) and then the objects.
        std::string Probe(const char* method, bool withGraph, std::initializer_list<Object*> arguments)
        {
            ManagedMethodCall call;
            call.ConstructForMethod(scripting::FindMethodByNames(kAudioProbeAssembly, "QuarnTests", "AudioPlayableProbe", method));
            PlayableGraphHandle graph = withGraph ? m_Graph->GetHandle() : PlayableGraphHandle::Null;
            if (withGraph)
                call.AddValuePointer(&graph);
            for (Object* argument : arguments)
            {
                if (argument != nullptr)
                    call.AddObject(scripting::GetManagedWrapper(argument));
                else
                    call.AddNullObject();
            }
            ManagedObjectPtr exception = nullptr;
            const EngineString result = call.InvokeReturningString(&exception);
            return exception != nullptr ? "exception" : result.c_str();
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        AudioClip* m_Clip = nullptr;
        GameObject* m_Speaker = nullptr;
        AudioSource* m_Source = nullptr;
        PlayableGraph* m_Graph = nullptr;
    };
}

TEST_F(AudioPlayableBindings, ScriptCreatesAudioPlayablesAndAnOutputThatTheManagerEvaluates)
{
    EXPECT_EQ("Tone True False 5 20 False True False Speaker", Probe("Create", true, {m_Clip, m_Source}));
    ASSERT_EQ(2u, m_Graph->GetPlayables().size());
    auto* clip = dynamic_cast<AudioClipPlayable*>(m_Graph->GetPlayables()[0]);
    auto* mixer = dynamic_cast<AudioMixerPlayable*>(m_Graph->GetPlayables()[1]);
    ASSERT_NE(nullptr, clip);
    ASSERT_NE(nullptr, mixer);
    EXPECT_EQ(kPlayableKindAudio, clip->GetKind());
    EXPECT_EQ(2, mixer->GetInputCount());
    ASSERT_EQ(1u, m_Graph->GetOutputs().size());
    auto* output = dynamic_cast<AudioPlayableOutput*>(m_Graph->GetOutputs()[0]);
    ASSERT_NE(nullptr, output);
    EXPECT_EQ(m_Source->GetInstanceID(), output->m_Target);
    EXPECT_TRUE(output->m_NeedsReconnect);

    // Wired here, the script's playables run in the manager's stage: prepared in this
    // frame, the tree built (the mixer's unit made) and the clip's voice scheduled.
    ASSERT_TRUE(m_Graph->Connect(clip, 0, mixer, 0, 1.0f));
    ASSERT_TRUE(output->SetSourcePlayable(mixer));
    PlayableManager& manager = GetPlayableManager();
    manager.RunStage(5, 0.02, 1000000, 48000);
    EXPECT_EQ(m_Graph->GetFrameId(), clip->GetPreparedFrameId());
    EXPECT_EQ(m_Graph->GetFrameId(), mixer->GetPreparedFrameId());
    EXPECT_NE(nullptr, mixer->m_DSP);
    EXPECT_FALSE(output->m_NeedsReconnect);
    EXPECT_EQ(0u, output->m_FrameDSPClock);
    EXPECT_TRUE(clip->m_Channel.IsValid());

    // The target cleared and set again from script, each a rebuild request.
    EXPECT_EQ("null Speaker", Probe("Retarget", false, {m_Source}));
    EXPECT_EQ(m_Source->GetInstanceID(), output->m_Target);
    EXPECT_TRUE(output->m_NeedsReconnect);
    // Setting the clip from script stops the voice.
    EXPECT_EQ("null Tone", Probe("Reclip", false, {m_Clip}));
    EXPECT_FALSE(clip->m_Channel.IsValid());
    EXPECT_EQ(m_Clip->GetInstanceID(), clip->m_Clip);
}

TEST_F(AudioPlayableBindings, AMixerKeepsItsNormalizeChoiceAndOutputsOfOneNameShareTheirHash)
{
    EXPECT_EQ("made", Probe("Twins", true, {}));
    ASSERT_EQ(1u, m_Graph->GetPlayables().size());
    const auto* mixer = dynamic_cast<AudioMixerPlayable*>(m_Graph->GetPlayables()[0]);
    ASSERT_NE(nullptr, mixer);
    EXPECT_TRUE(mixer->m_NormalizeInputVolumes);
    EXPECT_EQ(3, mixer->GetInputCount());
    // Native playables leave the graph free to be prepared off the main thread.
    EXPECT_TRUE(m_Graph->IsNativeOnly());
    ASSERT_EQ(2u, m_Graph->GetOutputs().size());
    EXPECT_EQ(CRC32End(CRC32Update(CRC32Begin(), "Twin", 4)), m_Graph->GetOutputs()[0]->GetNameHash());
    EXPECT_EQ(m_Graph->GetOutputs()[0]->GetNameHash(), m_Graph->GetOutputs()[1]->GetNameHash());
}

TEST_F(AudioPlayableBindings, AudioPlayablesComeFromTheDirectorsMemoryAsTheGraphsOwnDo)
{
    // What one creation allocates under the label "Director", counted on this thread.
    MemoryManager& memory = GetMemoryManager();
    auto directorAllocations = [&](const std::function<void()>& make) {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        make();
        memory.SetLabelCounting(false);
        const uint64_t count = memory.GetLabelAllocationCount(kMemDirector);
        memory.ResetLabelAllocationCounts();
        return count;
    };
    // A playable the graph makes itself, with the ports of the audio one beside it.
    auto plainLike = [&](int32_t inputs) {
        return directorAllocations([&] {
            Playable* plain = m_Graph->CreatePlayable(nullptr);
            plain->SetOutputCount(1);
            if (inputs != 0)
                plain->SetInputCount(inputs);
        });
    };
    const uint64_t plainClip = plainLike(0);
    EXPECT_EQ(plainClip, directorAllocations([&] { CreateAudioClipPlayable(*m_Graph, m_Clip, false); }));
    const uint64_t plainMixer = plainLike(2);
    EXPECT_EQ(plainMixer, directorAllocations([&] { CreateAudioMixerPlayable(*m_Graph, 2); }));
    EXPECT_LE(1u, plainClip);

    // Made from script too; the graph frees them all with the label they came with.
    EXPECT_EQ("made", Probe("Twins", true, {}));
    const size_t before = m_Graph->GetPlayables().size();
    for (Playable* playable : std::vector<Playable*>(m_Graph->GetPlayables()))
        m_Graph->DestroyPlayable(playable);
    m_Graph->DestroyPendingPlayables();
    EXPECT_LT(0u, before);
    EXPECT_TRUE(m_Graph->GetPlayables().empty());
}

TEST_F(AudioPlayableBindings, CallsOnNullNeverMadeOrOutlivedHandlesRaise)
{
    const std::string stalePlayable = "InvalidOperationException: The playable passed as an argument is invalid. It may have been deleted.";
    const std::string neverMade =
        "ArgumentException: The playable passed as an argument is invalid. To create a valid playable, please use the appropriate Create method|"
        "ArgumentNullException: The playable passed as an argument is null. Call IsValid() on playables to verify that they are valid before you use them.|"
        "InvalidOperationException: This PlayableOutput is invalid. To create a valid PlayableOutput, please use the PlayableGraph.CreateOutput method.|"
        "InvalidOperationException: This PlayableGraph is invalid. To create a valid PlayableGraph, please use the CreateGraph method.";
    ASSERT_NE("exception", Probe("Create", true, {m_Clip, m_Source}));
    AudioClipPlayable* clip = dynamic_cast<AudioClipPlayable*>(m_Graph->GetPlayables()[0]);
    ASSERT_NE(nullptr, clip);

    // Columns: the clip playable's clip, its start delay set and read, its type test,
    // the output's target, a mixer made in the graph (its handle's type test), then
    // the handles that never named anything.
    EXPECT_EQ("Tone|3|True|Speaker|False|" + neverMade, Probe("Calls", false, {}));
    EXPECT_EQ(3.0, clip->GetStartDelay());

    // The clip playable destroyed, and its node taken again by a new playable: the
    // script's handle stays stale.
    m_Graph->DestroyPlayable(clip);
    m_Graph->DestroyPendingPlayables();
    CreateAudioMixerPlayable(*m_Graph, 1)->GetHandle();
    EXPECT_EQ(stalePlayable + "|" + stalePlayable + "|" + stalePlayable + "|Speaker|False|" + neverMade, Probe("Calls", false, {}));

    // The graph gone: its outputs' and its own handles are stale too.
    delete m_Graph;
    m_Graph = nullptr;
    EXPECT_EQ(stalePlayable + "|" + stalePlayable + "|" + stalePlayable +
                  "|InvalidOperationException: This PlayableOutput is invalid. It may have been deleted."
                  "|InvalidOperationException: This PlayableGraph is invalid. It may have been deleted.|" + neverMade,
        Probe("Calls", false, {}));
}
