// The mixer asset over an in-memory constant (its runtime on the audio manager's
// system, routing, mute and solo, snapshots and exposed parameters, group search), the
// snapshot's stored identifier, and the mixer script calls driven from the probe.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/mixer/AudioMixerSnapshot.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioMixerConstantBuilder.h"
#include "Modules/Audio/tests/AudioScriptRuntime.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
    // Builds a snapshot by hand in the order produce, wake, name, attach. With a mixer given it is
    // appended to that mixer's snapshots, so calls in the builder's order keep the indices equal.
    // With null it belongs to no mixer. The caller has to see to its destruction, through
    // m_Objects or directly.
    AudioMixerSnapshot* MakeMixerSnapshot(const char* name, AudioMixer* mixer)
    {
        AudioMixerSnapshot* snapshot = static_cast<AudioMixerSnapshot*>(
            Object::Produce(&AudioMixerSnapshot::s_TypeRecord, &AudioMixerSnapshot::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        snapshot->Awake(kAwakeComponentCreation);
        snapshot->SetName(name);
        if (mixer != nullptr)
            mixer->AddSnapshot(snapshot);
        return snapshot;
    }

    // A master with the groups "Music" (under the master) and "Drums" (under Music),
    // the snapshots "Loud" (Music at 0 dB) and "Quiet" (Music at -20 dB) and the
    // exposed parameter "MusicVolume"; the mixer's snapshot and group objects.
    class AudioMixerAsset : public ::testing::Test
    {
    protected:
        // Types are registered just when the lookup finds none, because the registration outlives
        // a single test and whichever test comes first has to do it.
        void SetUp() override
        {
            if (FindTypeByClassID(AudioMixer::kClassID) == nullptr)
                RegisterAudioModule();
            m_Manager = MakeAudioManagerInSlot();
            // Set before Awake, which leaves the FMOD system running. The sink tests count on this
            // block size: one stereo block is 2 * 256 = 512 samples.
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
        }
        void TearDown() override
        {
            // Objects go before the manager, since mixers hold channel groups and units of its
            // FMOD system. The allocator is asked last: it counts 0 only when every constant
            // handed to a mixer has been given back.
            for (Object* object : m_Objects)
                DestroyObjectImmediate(object);
            DestroyAudioManagerInSlot(m_Manager);
            EXPECT_EQ(0, m_Allocator.Live());
        }

        // Master, Music under it and Drums under Music; with drumsFirst Drums is stored
        // before its parent.
        MixerConstantBuilder MusicMixer(bool drumsFirst = false)
        {
            MixerConstantBuilder b = MixerConstantBuilder::WithMaster();
            if (drumsFirst)
            {
                // The parent index names a group that is not there yet: the master has index 0,
                // Drums takes 1 and Music, added next, takes 2.
                m_Drums = b.AddGroup("Drums", 2);
                m_Music = b.AddGroup("Music", 0);
            }
            else
            {
                m_Music = b.AddGroup("Music", 0);
                m_Drums = b.AddGroup("Drums", int32_t(m_Music));
            }
            b.snapshots[0].name = "Loud";
            // Copied once both groups exist, so that Quiet holds a value for everything Loud does
            // and differs in Music's volume alone. The order matters to the tests: index 0 is
            // Loud, index 1 is Quiet.
            MixerConstantBuilder::Snapshot quiet = b.snapshots[0];
            quiet.name = "Quiet";
            quiet.values[b.groups[m_Music].volumeIndex] = -20.0f;
            b.snapshots.push_back(quiet);
            // The exposed name points at the same value the snapshots set, so SetFloat and a
            // transition act on one volume.
            b.exposed.push_back({"MusicVolume", b.groups[m_Music].volumeIndex});
            return b;
        }

        // Builds the mixer in dependent steps: the constant first, because each group object takes
        // its GUID from it, then the snapshots and groups in the builder's order. Everything made
        // here is put into m_Objects and belongs to the fixture. The runtime is not asked for;
        // tests call EnsureRuntime when they need it.
        AudioMixer* MakeMixer(const char* name, const MixerConstantBuilder& builder)
        {
            AudioMixer* mixer = AudioMixer::Create(name);
            m_Objects.push_back(mixer);
            AudioMixerConstant* constant = builder.Build(m_Allocator);
            // The allocator goes along with the constant so that the mixer can return the memory
            // to where it came from; TearDown checks that it did.
            mixer->SetConstant(constant, &m_Allocator);
            for (size_t s = 0; s < builder.snapshots.size(); ++s)
                m_Objects.push_back(MakeMixerSnapshot(builder.snapshots[s].name.c_str(), mixer));
            for (size_t g = 0; g < builder.groups.size(); ++g)
                m_Objects.push_back(AudioMixerGroup::Create(builder.groups[g].name.c_str(), mixer, constant->groupGUIDs[g]));
            return mixer;
        }
        AudioMixerSnapshot* Snapshot(AudioMixer* mixer, size_t index)
        {
            return PPtr<AudioMixerSnapshot>(mixer->GetSnapshots()[index]).Get();
        }
        // An empty search text answers every group. The index is then used as if it were the
        // constant's, which holds only while the search answers groups in stored order: Master 0,
        // Music 1, Drums 2 in the default layout.
        AudioMixerGroup* Group(AudioMixer* mixer, uint32_t index)
        {
            std::vector<int32_t> all;
            mixer->FindMatchingGroups("", all);
            return PPtr<AudioMixerGroup>(all[index]).Get();
        }
        // Reads the value the runtime currently applies, in dB, not the snapshot's stored one. The
        // group index is first turned into the index of its volume value. Needs a built runtime,
        // and a change made by a transition or SetFloat shows here only after an update.
        float Volume(AudioMixer* mixer, uint32_t group)
        {
            return GetMixerParameterValue(mixer->GetRuntime(), int32_t(mixer->GetConstant()->groups[group].volumeIndex));
        }
        // Needs a source whose SetupGroups has run, since the wet group is used without a check.
        static FMOD::ChannelGroup* ParentOfSourceWetGroup(AudioSource* source)
        {
            FMOD::ChannelGroup* parent = nullptr;
            source->m_wetGroup->getParentGroup(&parent);
            return parent;
        }
        // Channel group 0 is the master's, so its parent tells where the whole mixer's output
        // goes. Needs a built runtime.
        FMOD::ChannelGroup* ParentOfMaster(AudioMixer* mixer)
        {
            FMOD::ChannelGroup* parent = nullptr;
            mixer->GetRuntime()->channelGroups[0]->getParentGroup(&parent);
            return parent;
        }

        // Declared first, so it is constructed before and destroyed after all other members.
        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        CountingMixerAllocator m_Allocator;
        // Raw pointers that the fixture destroys, each once, in the order they were added. An
        // object in this list must not be destroyed by a test as well.
        std::vector<Object*> m_Objects;
        // Group indices in the constant, filled by MusicMixer. Until that has run both are 0,
        // which is the master.
        uint32_t m_Music = 0;
        uint32_t m_Drums = 0;
    };
}

// Runs without the fixture: snapshots need their type registered but no audio system, and so this
// test destroys its objects itself.
TEST(AudioMixerSnapshotData, StoredIdentifierSurvivesAReadAndCodeCreatedOnesAreNewEachTime)
{
    if (FindTypeByClassID(AudioMixerSnapshot::kClassID) == nullptr)
        RegisterAudioModule();
    AudioMixerSnapshot* first = MakeMixerSnapshot("A", nullptr);
    AudioMixerSnapshot* second = MakeMixerSnapshot("A", nullptr);
    EXPECT_FALSE(first->m_SnapshotID.IsEmpty());
    // Both are named "A", so the identifier can't be derived from the name.
    EXPECT_FALSE(first->m_SnapshotID == second->m_SnapshotID);

    // An instance id with no mixer behind it. It has to come through the write and read unchanged
    // even though it resolves to nothing.
    first->m_AudioMixer.instanceID = 77;
    const std::vector<uint8_t> stored = WriteDirect(*first);
    AudioMixerSnapshot* loaded = static_cast<AudioMixerSnapshot*>(
        Object::Produce(&AudioMixerSnapshot::s_TypeRecord, &AudioMixerSnapshot::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Equal sizes mean the read used up exactly the bytes that were written; a field handled on
    // one side only would show here.
    EXPECT_EQ(stored.size(), ReadDirect(*loaded, stored));
    // Waking after a load has to keep the identifier just read. Were a new one made here, as for a
    // snapshot created in code, the comparison below would fail.
    loaded->Awake(kAwakeFromLoad);
    EXPECT_TRUE(loaded->m_SnapshotID == first->m_SnapshotID);
    EXPECT_EQ(77, loaded->m_AudioMixer.instanceID);
    EXPECT_STREQ("A", loaded->GetName());
    // A snapshot whose mixer is not there keeps only the reference.
    EXPECT_EQ(nullptr, loaded->GetAudioMixer());
    for (AudioMixerSnapshot* snapshot : {first, second, loaded})
        DestroyObjectImmediate(snapshot);
}

TEST_F(AudioMixerAsset, AMixerThatCannotBuildItsRuntimeSaysSoAndDoesNothing)
{
    // One capture serves the whole test and its counts add up: the first refusal makes 1, the
    // second makes 2.
    AudioLogCapture log;
    AudioMixer* empty = AudioMixer::Create("Empty");
    m_Objects.push_back(empty);
    float value = 1.0f;
    // No constant was set, so there is nothing to build a runtime from. The read itself tries to
    // build one, fails and logs.
    EXPECT_FALSE(empty->GetFloat("MusicVolume", value));
    EXPECT_EQ(1, log.Count("Mixer is not initialized"));

    MixerConstantBuilder refused = MusicMixer();
    // Groups 0 to 2 exist, so parent 5 is out of range. The constant itself is accepted; it is the
    // runtime build that refuses it, and SetFloat then answers false.
    refused.groups[m_Drums].parent = 5;
    AudioMixer* broken = MakeMixer("Broken", refused);
    EXPECT_FALSE(broken->SetFloat("MusicVolume", 0.0f));
    EXPECT_EQ(nullptr, broken->GetRuntime());
    EXPECT_EQ(2, log.Count("Mixer is not initialized"));
}

TEST_F(AudioMixerAsset, SnapshotTransitionsFollowTheUpdateModesFrameTime)
{
    AudioMixer* mixer = MakeMixer("Mix", MusicMixer());
    ASSERT_TRUE(mixer->EnsureRuntime());
    EXPECT_EQ(0.0f, Volume(mixer, m_Music));
    // One second from Loud (0 dB) to Quiet (-20 dB). After 0.5 s the blend is half done: 0 + 0.5 *
    // -20 = -10.
    mixer->TransitionToSnapshot(Snapshot(mixer, 1), 1.0f);
    m_Manager->UpdateMixers(0.5f, 0.0f);
    EXPECT_NEAR(-10.0f, Volume(mixer, m_Music), 1e-4f);
    // Unscaled time: the scaled frame time no longer moves the transition.
    mixer->m_UpdateMode = 1;
    m_Manager->UpdateMixers(0.5f, 0.0f);
    EXPECT_NEAR(-10.0f, Volume(mixer, m_Music), 1e-4f);
    // The second argument is the unscaled step. The half second still open is made up by it, so
    // the transition ends at -20.
    m_Manager->UpdateMixers(0.0f, 0.5f);
    EXPECT_NEAR(-20.0f, Volume(mixer, m_Music), 1e-4f);

    // Equal weights of Loud and Quiet meet half way.
    const int32_t both[] = {mixer->GetSnapshots()[0], mixer->GetSnapshots()[1]};
    // Weights count relative to their sum: (1 * 0 + 1 * -20) / 2 = -10. Applied as they stand,
    // they would give -20.
    const float weights[] = {1.0f, 1.0f};
    // (The snapshot indices are looked up into one "DynamicArray" scratch array.)
    MemoryManager& memory = GetMemoryManager();
    // Counting is reset and switched on for this thread just around the one call, so that
    // allocations elsewhere don't enter the number.
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    mixer->TransitionToSnapshots(both, weights, 2, 0.0f);
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemDynamicArray));
    // Even a transition of zero length is applied by an update, not by the call that starts it.
    mixer->Update(0.01f);
    EXPECT_NEAR(-10.0f, Volume(mixer, m_Music), 1e-4f);

    // The audio manager's update reaches every mixer; its shut-down releases every runtime.
    AudioMixer* other = MakeMixer("Other", MusicMixer());
    ASSERT_TRUE(other->EnsureRuntime());
    other->TransitionToSnapshot(Snapshot(other, 1), 1.0f);
    // A quarter of a one-second transition: 0.25 * -20 = -5. The other mixer is still in unscaled
    // mode and gets a step of 0 here.
    m_Manager->UpdateMixers(0.25f, 0.0f);
    EXPECT_NEAR(-5.0f, Volume(other, m_Music), 1e-4f);
    m_Manager->ReleaseMixerRuntimes();
    EXPECT_EQ(nullptr, mixer->GetRuntime());
    EXPECT_EQ(nullptr, other->GetRuntime());
}

TEST_F(AudioMixerAsset, TheManagersUpdateDrivesEachMixerByItsModeAndARestartReleasesTheRuntimes)
{
    // The manager's Update takes its steps from the time manager, so one is made by hand and put
    // into the manager slot for the length of this test.
    TimeManager* time = static_cast<TimeManager*>(
        Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    time->Reset();
    // A fixed capture rate makes the scaled step exact: 1/4 s per frame times the time scale 0.5
    // gives 0.125 s, whatever the machine's speed.
    time->SetCaptureFramerate(4);
    time->SetTimeScale(0.5f);
    GetManagerContext().SetManager(kManagerTimeManager, time);
    for (int frame = 0; frame < 3; ++frame)
        time->Update();
    // Captured frames of 1/4 s at half speed; the unscaled step is the real time between
    // the updates, far shorter.
    const float scaledDelta = time->GetActiveClock().m_DeltaTime;
    const float unscaled = time->GetActiveClock().m_UnscaledDeltaTime;
    ASSERT_EQ(0.125f, scaledDelta);
    // Keeps the two steps far enough apart to tell the modes from each other: the scaled mixer
    // moves by 2.5 dB, the unscaled one by less than 1 dB.
    ASSERT_LT(unscaled, 0.05f);

    // Each mixer moves towards Quiet by its own mode's step.
    AudioMixer* scaled = MakeMixer("Scaled", MusicMixer());
    AudioMixer* unscaledMixer = MakeMixer("Unscaled", MusicMixer());
    unscaledMixer->m_UpdateMode = 1;
    ASSERT_TRUE(scaled->EnsureRuntime() && unscaledMixer->EnsureRuntime());
    scaled->TransitionToSnapshot(Snapshot(scaled, 1), 1.0f);
    unscaledMixer->TransitionToSnapshot(Snapshot(unscaledMixer, 1), 1.0f);
    // One call without arguments drives both mixers, each by the step its m_UpdateMode selects.
    m_Manager->Update();
    EXPECT_NEAR(-20.0f * scaledDelta, Volume(scaled, m_Music), 1e-4f);
    EXPECT_NEAR(-20.0f * unscaled, Volume(unscaledMixer, m_Music), 1e-4f);

    // A restart closes the kit objects the runtimes hold: none may keep them, and the
    // next update builds the runtime on the new system.
    m_Manager->ResetSoundSystem(true);
    EXPECT_EQ(nullptr, scaled->GetRuntime());
    EXPECT_EQ(nullptr, unscaledMixer->GetRuntime());
    m_Manager->Update();
    EXPECT_NE(nullptr, scaled->GetRuntime());

    // The slot is emptied before the object is deleted, so that nothing can reach a deleted time
    // manager through it, TearDown included.
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DeleteObject(time);
}

TEST_F(AudioMixerAsset, AWakingMixerGoesToTheFrontOfTheManagersList)
{
    // Reads the names in the manager's own list order. Making a mixer already wakes it and puts it
    // in front, which is why the one made last is listed first.
    auto listed = [&] {
        std::vector<std::string> names;
        m_Manager->m_Mixers.ForEach([&](AudioMixer* mixer) { names.push_back(mixer->GetName()); });
        return names;
    };
    AudioMixer* first = MakeMixer("First", MusicMixer());
    MakeMixer("Second", MusicMixer());
    EXPECT_EQ((std::vector<std::string>{"Second", "First"}), listed());
    // Woken again, a listed mixer moves to the front; it is never listed twice.
    first->Awake(kAwakeFromLoad);
    EXPECT_EQ((std::vector<std::string>{"First", "Second"}), listed());
}

namespace
{
    // Ignores its input and writes 0.5 into every interleaved sample. The constant makes each
    // reading plain: 0.5 is the tone at full level, 0 is silence, and any other value was never
    // written. The sizes are widened before they are multiplied.
    int32_t MixerSinkToneProcess(AudioEffectState*, float*, float* out, uint32_t length, int32_t, int32_t channels)
    {
        for (size_t i = 0; i < size_t(length) * size_t(channels); ++i)
            out[i] = 0.5f;
        return 0;
    }
}

// Plays a constant tone into Music, records through sinks and tells from the buffers which samples
// were written.
TEST_F(AudioMixerAsset, RecordingSinksTakeTheirGroupsSignalForOneRenderWithinTheirLength)
{
    AudioMixer* mixer = MakeMixer("Mix", MusicMixer());
    mixer->m_EnableSuspend = false; // a suspended mixer's units do not run
    ASSERT_TRUE(mixer->EnsureRuntime());
    FMOD::System* system = m_Manager->GetFMODSystem();
    AudioEffectDefinition tone{};
    std::strcpy(tone.name, "Tone");
    tone.process = MixerSinkToneProcess;
    FMOD::DSP* dsp = AudioEffectHandle::CreateDSP(AudioEffectHandle(tone), system, nullptr, nullptr, nullptr, nullptr);
    FMOD::Channel* voice = nullptr;
    // Started paused, so that the voice is already in Music's channel group when it first sounds;
    // otherwise it would begin in the default group.
    ASSERT_EQ(FMOD_OK, system->playDSP(FMOD_CHANNEL_FREE, dsp, true, &voice));
    voice->setChannelGroup(mixer->GetRuntime()->channelGroups[m_Music]);
    voice->setPaused(false);

    AudioMixerGroup* music = Group(mixer, m_Music);
    AudioMixerGroup* drums = Group(mixer, m_Drums);
    ASSERT_TRUE(m_Manager->StartOutputRecording());
    // The mixer itself is passed where a group is expected. The call takes it as an object and has
    // to check its type.
    EXPECT_FALSE(m_Manager->AddMixerGroupSink(mixer, nullptr, 0, false)) << "not a group";
    // Buffers start at 7, a value neither the tone nor silence produces, so untouched samples
    // stand out. The music buffer is one block of 512 samples plus 16 more to catch a write past
    // the block.
    std::vector<float> musicSink(2 * 256 + 16, 7.0f), drumsSink(64, 7.0f), shortSink(100, 7.0f), output(2 * 256);
    EXPECT_FALSE(m_Manager->AddMixerGroupSink(music, nullptr, 16, false)) << "no buffer";
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(music, musicSink.data(), int32_t(musicSink.size()), false));
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(drums, drumsSink.data(), int32_t(drumsSink.size()), false));
    ASSERT_TRUE(m_Manager->RenderOutput(output.data(), int32_t(output.size())));
    // One block of the playing group, nothing past it; the silent group's block is silence.
    EXPECT_EQ(0.5f, *std::max_element(musicSink.begin(), musicSink.begin() + 2 * 256));
    EXPECT_EQ(7.0f, musicSink[2 * 256]);
    // The buffer is shorter than a block and held 7 throughout, so a largest value of 0 shows that
    // silence was really written into all 64 samples.
    EXPECT_EQ(0.0f, *std::max_element(drumsSink.begin(), drumsSink.end()));

    // Sinks last one render: a sink not added again stays as it was; a short one fills
    // its length only.
    std::fill(musicSink.begin(), musicSink.end(), 7.0f);
    // The limit is the length passed in, 40, not the size of the vector, 100: sample 39 may be
    // written and sample 40 must keep its 7.
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(music, shortSink.data(), 40, false));
    ASSERT_TRUE(m_Manager->RenderOutput(output.data(), int32_t(output.size())));
    // The smallest value is tested because both tone and silence lie below 7; a single written
    // sample would bring it down.
    EXPECT_EQ(7.0f, *std::min_element(musicSink.begin(), musicSink.end()));
    EXPECT_EQ(0.5f, *std::max_element(shortSink.begin(), shortSink.begin() + 40));
    EXPECT_EQ(7.0f, shortSink[40]);
    EXPECT_TRUE(m_Manager->StopOutputRecording());
    // The voice is stopped before its unit is released, as the channel would otherwise still be
    // playing it.
    voice->stop();
    dsp->release();
}

// Follows the mixer's sink list through several renders. Each AddMixerGroupSink renews a group's
// sink for the next render, and a render drops sinks that were not renewed. The steps build on
// each other, so the list's content at one step is the start of the next.
TEST_F(AudioMixerAsset, SinksAreKitUnitsThatLastOneRenderAndKeepTheirRecords)
{
    AudioMixer* mixer = MakeMixer("Mix", MusicMixer());
    mixer->m_EnableSuspend = false;
    ASSERT_TRUE(mixer->EnsureRuntime());
    FMOD::System* system = m_Manager->GetFMODSystem();
    AudioEffectDefinition tone{};
    std::strcpy(tone.name, "Tone");
    tone.process = MixerSinkToneProcess;
    FMOD::DSP* dsp = AudioEffectHandle::CreateDSP(AudioEffectHandle(tone), system, nullptr, nullptr, nullptr, nullptr);
    FMOD::Channel* voice = nullptr;
    ASSERT_EQ(FMOD_OK, system->playDSP(FMOD_CHANNEL_FREE, dsp, true, &voice));
    voice->setChannelGroup(mixer->GetRuntime()->channelGroups[m_Music]);
    voice->setPaused(false);
    AudioMixerGroup* music = Group(mixer, m_Music);
    AudioMixerGroup* drums = Group(mixer, m_Drums);
    ASSERT_TRUE(m_Manager->StartOutputRecording());
    std::vector<float> first(512, 7.0f), second(512, 7.0f), drumsSink(512, 7.0f), output(2 * 256);

    // The same group twice: one sink, the second buffer, nothing written yet. The
    // first makes the list ("DynamicArray") and its record ("Audio").
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(music, first.data(), 512, false));
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemDynamicArray));
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemAudio));
    memory.ResetLabelAllocationCounts();
    // A group has at most one sink: adding it again replaces the buffer and the exclusion flag in
    // the existing record. The last argument, true, keeps the group out of the mix.
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(music, second.data(), 512, true));
    ASSERT_EQ(1u, mixer->GetSinks().size());
    EXPECT_EQ(second.data(), mixer->GetSinks()[0]->buffer);
    EXPECT_EQ(0u, mixer->GetSinks()[0]->written);
    // Excluded from the mix: the sink hears the group, the mix does not.
    ASSERT_TRUE(m_Manager->RenderOutput(output.data(), int32_t(output.size())));
    EXPECT_EQ(0.5f, second[0]);
    // The replaced buffer must stay untouched, since its owner may have let go of it.
    EXPECT_EQ(7.0f, first[0]);
    EXPECT_EQ(0.0f, *std::max_element(output.begin(), output.end()));

    // Renewed and joined by a second sink (the list grows): the first sink's unit
    // still writes into its own record's buffer; included, the mix hears the group.
    std::fill(second.begin(), second.end(), 7.0f);
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(music, second.data(), 512, false));
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(drums, drumsSink.data(), 512, false));
    ASSERT_TRUE(m_Manager->RenderOutput(output.data(), int32_t(output.size())));
    // The last sample of the 512 is checked, so the block was written to its end. Drums reads 0
    // because the tone plays into its parent, Music, and not through Drums.
    EXPECT_EQ(0.5f, second[511]);
    EXPECT_EQ(0.0f, drumsSink[0]);
    EXPECT_LT(0.0f, *std::max_element(output.begin(), output.end()));

    // Only Drums renewed: the Music sink and its unit go with the next render, and
    // Drums' sink takes its place at position 0.
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(drums, drumsSink.data(), 512, false));
    ASSERT_TRUE(m_Manager->RenderOutput(output.data(), int32_t(output.size())));
    ASSERT_EQ(1u, mixer->GetSinks().size());
    EXPECT_EQ(drums, mixer->GetSinks()[0]->group);

    // A unit the kit does not take is reported once and leaves the sink in place.
    AudioLogCapture log;
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(music, first.data(), 512, false));
    // Fails just the next call of that name. Music's sink is new for this render, so attaching its
    // unit is the call that meets the failure.
    FMOD_Kit_FailNextCall("ChannelGroup::addDSP", FMOD_ERR_DSP_CONNECTION);
    ASSERT_TRUE(m_Manager->RenderOutput(output.data(), int32_t(output.size())));
    EXPECT_EQ(1, log.Count("Modules/Audio/Public/AudioMixer("));
    // The logged text holds the source expression of the call, so renaming a variable in that
    // expression in the mixer's code changes the message and this check with it.
    EXPECT_TRUE(log.Has(std::string("outputGroup->addDSP(sink->m_DSP, NULL) (") + FMOD_ErrorString(FMOD_ERR_DSP_CONNECTION) + ")"));
    // (Drums, not renewed, went; Music's sink stays with its unattached unit.)
    ASSERT_EQ(1u, mixer->GetSinks().size());
    EXPECT_EQ(music, mixer->GetSinks()[0]->group);
    EXPECT_NE(nullptr, mixer->GetSinks()[0]->m_DSP);
    // This buffer was added before but never written: its first sink was redirected to another
    // buffer and this one's unit was never attached.
    EXPECT_EQ(7.0f, first[0]);
    // Two sinks neither renewed: the first goes, the last takes its place and is looked at
    // with the next render, where it goes too.
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(music, first.data(), 512, false));
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(drums, drumsSink.data(), 512, false));
    ASSERT_TRUE(m_Manager->RenderOutput(output.data(), int32_t(output.size())));
    ASSERT_EQ(2u, mixer->GetSinks().size());
    // Music is at 0 and Drums at 1. Music goes, Drums moves to 0, and the walk is already past
    // that place, so one sink is left. The next render looks at Drums and empties the list.
    ASSERT_TRUE(m_Manager->RenderOutput(output.data(), int32_t(output.size())));
    ASSERT_EQ(1u, mixer->GetSinks().size());
    EXPECT_EQ(drums, mixer->GetSinks()[0]->group);
    ASSERT_TRUE(m_Manager->RenderOutput(output.data(), int32_t(output.size())));
    EXPECT_TRUE(mixer->GetSinks().empty());
    // Stopping the recording comes with a sink still listed and no render to drop it, which leaves
    // the removal to ReleaseRuntime.
    ASSERT_TRUE(m_Manager->AddMixerGroupSink(music, first.data(), 512, false));
    EXPECT_TRUE(m_Manager->StopOutputRecording());
    // The runtime's release takes the sinks with it.
    mixer->ReleaseRuntime();
    EXPECT_TRUE(mixer->GetSinks().empty());
    voice->stop();
    dsp->release();
}

TEST_F(AudioMixerAsset, UnknownSnapshotAndExposedNamesAreReported)
{
    AudioMixer* mixer = MakeMixer("Mix", MusicMixer());
    // Belongs to no mixer, and no snapshot of Mix has its name. MakeMixer did not create it, so it
    // has to be added to m_Objects here.
    AudioMixerSnapshot* stranger = MakeMixerSnapshot("Elsewhere", nullptr);
    m_Objects.push_back(stranger);
    AudioLogCapture log;
    // Quiet is reached first so that the fall back to snapshot 0 can be seen: the volume goes from
    // -20 to 0.
    mixer->TransitionToSnapshot(Snapshot(mixer, 1), 0.0f);
    mixer->Update(0.01f);
    EXPECT_NEAR(-20.0f, Volume(mixer, m_Music), 1e-4f);
    // An unknown name goes to the first snapshot.
    mixer->TransitionToSnapshot(stranger, 0.0f);
    mixer->Update(0.01f);
    EXPECT_EQ(1, log.Count("Snapshot name does not exist: Elsewhere"));
    EXPECT_NEAR(0.0f, Volume(mixer, m_Music), 1e-4f);
    // In a blend the first unknown name stops everything.
    const int32_t ids[] = {mixer->GetSnapshots()[1], stranger->GetInstanceID()};
    const float weights[] = {1.0f, 1.0f};
    mixer->TransitionToSnapshots(ids, weights, 2, 0.0f);
    mixer->Update(0.01f);
    EXPECT_EQ(2, log.Count("Snapshot name does not exist: Elsewhere"));
    EXPECT_NEAR(0.0f, Volume(mixer, m_Music), 1e-4f);

    // Without an override a read answers the snapshot's value.
    float value = 1.0f;
    EXPECT_TRUE(mixer->GetFloat("MusicVolume", value));
    EXPECT_EQ(0.0f, value);
    // The override can be read back at once, but the runtime's value follows only with the update
    // below.
    EXPECT_TRUE(mixer->SetFloat("MusicVolume", -6.0f));
    EXPECT_TRUE(mixer->GetFloat("MusicVolume", value));
    EXPECT_EQ(-6.0f, value);
    mixer->Update(0.01f);
    EXPECT_NEAR(-6.0f, Volume(mixer, m_Music), 1e-4f);
    // Removes the override and does not write a value: after the next update the volume is the
    // current snapshot's again, 0 dB.
    EXPECT_TRUE(mixer->ClearFloat("MusicVolume"));
    mixer->Update(0.01f);
    EXPECT_TRUE(mixer->GetFloat("MusicVolume", value));
    EXPECT_EQ(0.0f, value);
    // A parameter whose value is -infinity has none to read.
    EXPECT_TRUE(mixer->SetFloat("MusicVolume", -std::numeric_limits<float>::infinity()));
    // The runtime's value is written directly, without an update, so that both the override and
    // the current value are -infinity when GetFloat looks.
    mixer->GetRuntime()->currentValues[mixer->GetConstant()->groups[m_Music].volumeIndex] = -std::numeric_limits<float>::infinity();
    EXPECT_FALSE(mixer->GetFloat("MusicVolume", value));
    // Names are compared with case. For an unknown one set and clear answer false and log the
    // name, while FindSnapshot below answers 0.
    EXPECT_FALSE(mixer->SetFloat("musicvolume", 1.0f));
    EXPECT_FALSE(mixer->ClearFloat("Nope"));
    EXPECT_EQ(1, log.Count("Exposed name does not exist: musicvolume"));
    EXPECT_EQ(1, log.Count("Exposed name does not exist: Nope"));

    EXPECT_EQ(mixer->GetSnapshots()[1], mixer->FindSnapshot("Quiet"));
    EXPECT_EQ(0, mixer->FindSnapshot("quiet"));
}

TEST_F(AudioMixerAsset, MuteAndSoloReachTheGroupsWithTheirAncestors)
{
    // The flags to set on the groups, then the expected muted flag of each group in the order
    // master, Music, Drums.
    struct Case
    {
        const char* name;
        bool muteMusic, soloMusic, soloDrums, muteMaster;
        uint8_t master, music, drums;
    };
    // Without a solo, a group is muted if it or an ancestor is. With one, a group stays open only
    // if it or an ancestor is soloed, and mutes no longer count. In the last row Music is muted
    // and Drums soloed: Drums is open although its parent's mute alone would have closed it.
    const Case cases[] = {
        {"nothing", false, false, false, false, 0, 0, 0},
        {"a muted parent mutes its child", true, false, false, false, 0, 1, 1},
        {"the muted master mutes everything", false, false, false, true, 1, 1, 1},
        {"a soloed parent keeps its child", false, true, false, false, 1, 0, 0},
        {"a soloed child mutes its parent", false, false, true, false, 1, 1, 0},
        {"solo wins over mute", true, false, true, false, 1, 1, 0},
    };
    // Every case runs in both storage orders, because a flag depends on the parent's. A single
    // pass in stored order would meet Drums before Music when Drums is stored first.
    for (const bool drumsFirst : {false, true})
    for (const Case& c : cases)
    {
        SCOPED_TRACE(drumsFirst ? "Drums stored before Music" : "parents first");
        MixerConstantBuilder b = MusicMixer(drumsFirst);
        b.groups[0].mute = c.muteMaster;
        b.groups[m_Music].mute = c.muteMusic;
        b.groups[m_Music].solo = c.soloMusic;
        b.groups[m_Drums].solo = c.soloDrums;
        AudioMixer* mixer = MakeMixer(c.name, b);
        ASSERT_TRUE(mixer->EnsureRuntime()) << c.name;
        const uint8_t* muted = mixer->GetRuntime()->mutedFlags;
        EXPECT_EQ(c.master, muted[0]) << c.name;
        EXPECT_EQ(c.music, muted[m_Music]) << c.name;
        EXPECT_EQ(c.drums, muted[m_Drums]) << c.name;
    }
}

TEST_F(AudioMixerAsset, OutputRoutingIntoAnotherMixerRefusesLoopsAndFallsBackToTheDevice)
{
    AudioMixer* main = MakeMixer("Main", MusicMixer());
    AudioMixer* sub = MakeMixer("Sub", MusicMixer());
    ASSERT_TRUE(sub->EnsureRuntime());
    // With no output group set, the master hangs under the manager's default output.
    EXPECT_EQ(m_Manager->GetChannelGroupFXUseVolume(), ParentOfMaster(sub));

    AudioMixerGroup* mainMusic = Group(main, m_Music);
    EXPECT_TRUE(sub->SetOutputGroup(mainMusic->GetInstanceID()));
    // Main's runtime is used although the test never asked for it: routing into a group needs that
    // group's mixer running, so the calls above have to have built it.
    EXPECT_EQ(main->GetRuntime()->channelGroups[m_Music], ParentOfMaster(sub));
    EXPECT_EQ(mainMusic->GetChannelGroup(), ParentOfMaster(sub));

    AudioLogCapture log;
    // Sub already plays into Main, so Main into Sub would close a loop over two mixers. The
    // refusal leaves Main's output group at 0.
    EXPECT_FALSE(main->SetOutputGroup(Group(sub, m_Drums)->GetInstanceID()));
    EXPECT_EQ(1, log.Count("Cannot set Output Mixer for AudioMixer: Main, creates curcular routing."));
    EXPECT_EQ(0, main->GetOutputGroup());
    // The shortest loop: a mixer into one of its own groups.
    EXPECT_FALSE(sub->SetOutputGroup(Group(sub, m_Music)->GetInstanceID()));
    EXPECT_EQ(1, log.Count("Cannot set Output Mixer for AudioMixer: Sub, creates curcular routing."));

    // A group whose mixer cannot run: the audio manager's default output.
    AudioMixer* empty = AudioMixer::Create("Empty");
    m_Objects.push_back(empty);
    AudioMixerGroup* orphan = AudioMixerGroup::Create("Orphan", empty, GUID(1, 2, 3, 4));
    m_Objects.push_back(orphan);
    // Answers true even though the target can't be used. Only a loop is refused; a group without a
    // running mixer is accepted, logged and replaced by the default output.
    EXPECT_TRUE(sub->SetOutputGroup(orphan->GetInstanceID()));
    EXPECT_EQ(1, log.Count("Invalid AudioMixerGroup output for mixer: Sub, routing directly to device output."));
    EXPECT_EQ(m_Manager->GetChannelGroupFXUseVolume(), ParentOfMaster(sub));
    // Back to 0: the default output again.
    EXPECT_TRUE(sub->SetOutputGroup(0));
    EXPECT_EQ(m_Manager->GetChannelGroupFXUseVolume(), ParentOfMaster(sub));
}

TEST_F(AudioMixerAsset, GroupSearchAnswersTheGroupObjects)
{
    AudioMixer* mixer = MakeMixer("Mix", MusicMixer());
    std::vector<int32_t> found;
    mixer->FindMatchingGroups("/Master/Music", found);
    // A path matches the group and what lies below it, so Drums comes along with Music.
    ASSERT_EQ(2u, found.size());
    EXPECT_STREQ("Music", PPtr<AudioMixerGroup>(found[0]).Get()->GetName());
    EXPECT_STREQ("Drums", PPtr<AudioMixerGroup>(found[1]).Get()->GetName());
    EXPECT_EQ(mixer, PPtr<AudioMixerGroup>(found[1]).Get()->GetAudioMixer());
    // The vector still holds two results; the search has to clear it and not append.
    mixer->FindMatchingGroups("/Nowhere", found);
    EXPECT_TRUE(found.empty());
}

// Names and paths of the constant's groups by GUID: the path runs from the master
// group down, as the group search matches it; an unknown GUID or a mixer without a
// constant answers empty texts.
TEST_F(AudioMixerAsset, GroupNamesAndPathsComeFromTheConstant)
{
    AudioMixer* mixer = MakeMixer("Mix", MusicMixer());
    // The GUIDs are in group order, so the group indices apply to them. The pointer goes into
    // Mix's constant and is good as long as that mixer keeps it.
    const GUID* guids = mixer->GetConstant()->groupGUIDs.Get();
    const struct
    {
        GUID guid;
        const char* name;
        const char* path;
    } cases[] = {
        {guids[0], "Master", "/Master"},
        {guids[m_Music], "Music", "/Master/Music"},
        {guids[m_Drums], "Drums", "/Master/Music/Drums"},
        {GUID(9, 9, 9, 9), "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(c.name, mixer->GetGroupName(c.guid).c_str()) << c.path;
        EXPECT_STREQ(c.path, mixer->GetGroupPath(c.guid).c_str()) << c.name;
        std::vector<int32_t> found;
        mixer->FindMatchingGroups(c.path, found);
        // The unknown GUID has an empty path, and an empty search text matches every group, so its
        // search result says nothing about the name.
        if (*c.path != '\0')
        {
            EXPECT_STREQ(c.name, PPtr<AudioMixerGroup>(found.at(0)).Get()->GetName()) << c.path;
        }
    }

    AudioMixer* empty = AudioMixer::Create("Empty");
    m_Objects.push_back(empty);
    EXPECT_FALSE(empty->EnsureConstant());
    EXPECT_STREQ("", empty->GetGroupName(guids[0]).c_str());
    EXPECT_STREQ("", empty->GetGroupPath(guids[0]).c_str());
    EXPECT_TRUE(mixer->EnsureConstant());
}

// A group's meter readings need the runtime; a GUID the constant lacks fills nothing.
TEST_F(AudioMixerAsset, GroupLevelsNeedTheRuntimeAndAKnownGroup)
{
    AudioLogCapture log;
    AudioMixer* mixer = MakeMixer("Mix", MusicMixer());
    const GUID music = mixer->GetConstant()->groupGUIDs[m_Music];
    float levels[18];
    std::fill(levels, levels + 18, 1.0f);
    // The runtime was not built before; the call builds it. Nothing has been rendered, so all 18
    // readings are at -80.
    EXPECT_TRUE(mixer->GetGroupLevels(music, false, levels));
    EXPECT_NE(nullptr, mixer->GetRuntime());
    for (float level : levels)
        EXPECT_EQ(-80.0f, level);
    std::fill(levels, levels + 18, 1.0f);
    // An unknown group answers false without touching the array and without a message: the mixer
    // itself is initialized, so the log stays empty until the mixer without a constant is asked.
    EXPECT_FALSE(mixer->GetGroupLevels(GUID(9, 9, 9, 9), false, levels));
    EXPECT_EQ(1.0f, levels[0]);
    EXPECT_EQ(0, log.Count("Mixer is not initialized"));

    AudioMixer* empty = AudioMixer::Create("Empty");
    m_Objects.push_back(empty);
    EXPECT_FALSE(empty->GetGroupLevels(music, false, levels));
    EXPECT_EQ(1, log.Count("Mixer is not initialized"));
}

// A snapshot value written into the constant is what the next transition to that
// snapshot reaches; indices outside the snapshots or their values are refused.
TEST_F(AudioMixerAsset, SnapshotValuesAreWrittenIntoTheConstant)
{
    AudioMixer* mixer = MakeMixer("Mix", MusicMixer());
    const int32_t volume = int32_t(mixer->GetConstant()->groups[m_Music].volumeIndex);
    const int32_t valueCount = int32_t(mixer->GetConstant()->snapshots[1].valueCount);
    // One accepted pair, then each index just outside its range at both ends. Two snapshots exist,
    // so 2 is the first bad one; valueCount is likewise the first index past the values.
    const struct
    {
        int32_t snapshot, value;
        bool written;
    } cases[] = {
        {1, volume, true}, {2, volume, false}, {-1, volume, false}, {1, valueCount, false}, {1, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written, mixer->SetSnapshotValue(c.snapshot, c.value, -6.0f)) << c.snapshot << ", " << c.value;
    EXPECT_EQ(-6.0f, mixer->GetConstant()->snapshots[1].values[uint32_t(volume)]);

    ASSERT_TRUE(mixer->EnsureRuntime());
    // The constant was changed before the runtime was built. The transition reaches the written
    // -6, not the -20 the builder gave Quiet; it still takes an update to show.
    mixer->TransitionToSnapshotImmediate(Snapshot(mixer, 1));
    mixer->Update(0.01f);
    EXPECT_NEAR(-6.0f, Volume(mixer, m_Music), 1e-4f);

    AudioMixer* empty = AudioMixer::Create("Empty");
    m_Objects.push_back(empty);
    EXPECT_FALSE(empty->SetSnapshotValue(0, 0, 1.0f));
}

namespace
{
    // Gets everything the script calls need in order: the script runtime, the audio module with
    // its initialize callbacks, then the internal calls. Answers false when the script runtime
    // can't be had, in which case nothing is registered. Can be called by each test that needs it.
    bool MixerBindingsReady()
    {
        // Kept for the life of the process, so that the internal calls are registered once however
        // many tests ask.
        static bool s_Registered = false;
        if (!EnsureAudioScriptRuntime())
            return false;
        if (GetAudioModule() == nullptr)
        {
            RegisterAudioModule();
            GetEngineModuleCallbacks()->initialize.Invoke();
        }
        if (!s_Registered)
        {
            RegisterAudioModuleInternalCalls();
            s_Registered = true;
        }
        return true;
    }

    // Calls a method of the managed AudioMixerProbe class by name. The objects are passed as their
    // managed wrappers, so their number and order have to match the method's parameters. A thrown
    // exception comes back as the text "exception", which makes the caller's comparison fail and
    // not the test process.
    std::string MixerProbe(const char* method, const std::vector<Object*>& arguments)
    {
        ManagedMethodCall call;
        call.ConstructForMethod(scripting::FindMethodByNames(kAudioProbeAssembly, "QuarnTests", "AudioMixerProbe", method));
        for (Object* argument : arguments)
            call.AddObject(scripting::GetManagedWrapper(argument));
        ManagedObjectPtr exception = nullptr;
        const EngineString result = call.InvokeReturningString(&exception);
        // The text is copied into the returned string while the result that owns it is still
        // alive.
        return exception != nullptr ? "exception" : result.c_str();
    }
}

TEST_F(AudioMixerAsset, ScriptCallsCheckSnapshotsBeforeWeightsAndLeaveTheMixerAlone)
{
    ASSERT_TRUE(MixerBindingsReady());
    AudioMixer* mixer = MakeMixer("Main", MusicMixer());
    AudioMixer* other = MakeMixer("Other", MusicMixer());
    ASSERT_TRUE(mixer->EnsureRuntime());
    // Four answers joined by "|". The foreign snapshot is reported ahead of any trouble with the
    // weights. It is named Quiet, as is one of Main's own, so the check has to go by the
    // snapshot's mixer and not by its name.
    EXPECT_EQ("Snapshot 'Quiet' passed to AudioMixer.TransitionToSnapshots is not a snapshot from AudioMixer 'Main'|"
              "Number of items in name and weight lists don't match!|"
              "null Snapshot passed to AudioMixer.TransitionToSnapshots of AudioMixer 'Main'|ok",
        MixerProbe("TransitionRefusals", {mixer, Snapshot(mixer, 0), Snapshot(other, 1)}));
    // Only the last, accepted call (Quiet alone) moved the mixer.
    mixer->Update(0.01f);
    EXPECT_NEAR(-20.0f, Volume(mixer, m_Music), 1e-4f);
}

TEST_F(AudioMixerAsset, ScriptCallsReachTheMixerSnapshotsAndGroups)
{
    ASSERT_TRUE(MixerBindingsReady());
    AudioMixer* mixer = MakeMixer("Main", MusicMixer());
    AudioMixer* sub = MakeMixer("Sub", MusicMixer());
    // The probe's answers as one text, its parts divided by " | ". The arguments are Main, its
    // Quiet snapshot, its Drums group and a second mixer to be routed.
    EXPECT_EQ("Quiet null | -6 False True | Music,Drums | Main Main | 1 | Drums",
        MixerProbe("MixerValues", {mixer, Snapshot(mixer, 1), Group(mixer, m_Drums), sub}));
    mixer->Update(0.01f);
    // The volume is Quiet's, so the -6 the probe read back is no longer in force; an override
    // still set would hold the volume there.
    EXPECT_NEAR(-20.0f, Volume(mixer, m_Music), 1e-4f);
    EXPECT_EQ(Group(mixer, m_Drums)->GetInstanceID(), sub->GetOutputGroup());
}

// Moves every master to a neutral group, runs one refresh and sees which masters came back. The
// same is then done with the wet group of a source.
TEST_F(AudioMixerAsset, TheManagersRoutingRefreshesReachTheMixersTheyName)
{
    // Main outputs to the device; Sub into Main's Music; Side into Sub's Drums; Free to
    // the device. Each refresh runs after every master was moved away from its target.
    AudioMixer* main = MakeMixer("Main", MusicMixer());
    AudioMixer* sub = MakeMixer("Sub", MusicMixer());
    AudioMixer* side = MakeMixer("Side", MusicMixer());
    AudioMixer* loose = MakeMixer("Free", MusicMixer());
    ASSERT_TRUE(sub->SetOutputGroup(Group(main, m_Music)->GetInstanceID()));
    ASSERT_TRUE(side->SetOutputGroup(Group(sub, m_Drums)->GetInstanceID()));
    AudioMixer* mixers[] = {main, sub, side, loose};
    FMOD::ChannelGroup* targets[4];
    for (size_t i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(mixers[i]->EnsureRuntime());
        // Taken before anything is moved. Sub's target is Main's Music channel group and Side's is
        // Sub's Drums; Main and Free share the default output.
        targets[i] = ParentOfMaster(mixers[i]);
    }
    // None of the four mixers outputs here, so a master still found under it was not reached by
    // the refresh.
    FMOD::ChannelGroup* aside = m_Manager->GetChannelGroupFXIgnoreVolume();

    // The flags follow the order of the mixers array: Main, Sub, Side, Free. A refresh for a named
    // mixer reaches those that output directly into it, not the mixer itself nor those further
    // off: for Main that is Sub, but not Side, which plays into Sub. Free has nobody behind it, so
    // its row is all false.
    struct Case
    {
        const char* name;
        std::function<void()> refresh;
        bool rerouted[4];
    } cases[] = {
        {"RefreshMixerRouting(null)", [&] { m_Manager->RefreshMixerRouting(nullptr); }, {true, true, true, true}},
        {"RefreshMixerRouting(Main)", [&] { m_Manager->RefreshMixerRouting(main); }, {false, true, false, false}},
        {"RefreshMixerRouting(Sub)", [&] { m_Manager->RefreshMixerRouting(sub); }, {false, false, true, false}},
        {"RefreshAllMixers", [&] { m_Manager->RefreshAllMixers(); }, {true, true, true, true}},
        {"RerouteMixersOutputtingTo(Main)", [&] { m_Manager->RerouteMixersOutputtingTo(*main); }, {false, true, false, false}},
        {"RerouteMixersOutputtingTo(Free)", [&] { m_Manager->RerouteMixersOutputtingTo(*loose); }, {false, false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Adding a group to another parent takes it from the old one, so each case starts with all
        // masters aside, whatever the case before did.
        for (AudioMixer* mixer : mixers)
            ASSERT_EQ(FMOD_OK, aside->addGroup(mixer->GetRuntime()->channelGroups[0]));
        c.refresh();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(c.rerouted[i] ? targets[i] : aside, ParentOfMaster(mixers[i])) << mixers[i]->GetName();
    }

    // A source playing into Main's Music: routed again by the refreshes of every mixer
    // and of Main, not by Sub's.
    GameObject* speaker = CreateGameObjectWithHideFlags("Speaker", false, 0, "Transform", nullptr);
    AudioSource* source = static_cast<AudioSource*>(AddComponentWithoutChecks(*speaker, &AudioSource::s_TypeRecord));
    source->Reset();
    // Switched off before Activate, so that the source becomes active without starting to play.
    source->m_PlayOnAwake = false;
    speaker->Activate();
    source->SetupGroups();
    source->SetOutputAudioMixerGroup(Group(main, m_Music)->GetInstanceID());
    // Nothing is played, so the source is entered in the manager's active list by hand; the
    // refreshes find the sources to route through it.
    m_Manager->AddActiveSource(source);
    // The expected parent, taken while the source is still routed as its output group says. The
    // check that follows makes sure it is Main's Music and not a default output.
    FMOD::ChannelGroup* musicGroup = ParentOfSourceWetGroup(source);
    ASSERT_EQ(main->GetRuntime()->channelGroups[m_Music], musicGroup);
    struct SourceCase
    {
        const char* name;
        std::function<void()> refresh;
        bool rerouted;
    } sourceCases[] = {
        {"RefreshMixerRouting(null)", [&] { m_Manager->RefreshMixerRouting(nullptr); }, true},
        {"RefreshMixerRouting(Main)", [&] { m_Manager->RefreshMixerRouting(main); }, true},
        {"RefreshMixerRouting(Sub)", [&] { m_Manager->RefreshMixerRouting(sub); }, false},
        {"RefreshAllMixers", [&] { m_Manager->RefreshAllMixers(); }, true},
    };
    for (const SourceCase& c : sourceCases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(FMOD_OK, aside->addGroup(source->m_wetGroup));
        c.refresh();
        EXPECT_EQ(c.rerouted ? musicGroup : aside, ParentOfSourceWetGroup(source));
    }
    // Takes the source along while Main's Music group, into which its wet group may still be
    // routed, exists. The mixers go later, in TearDown.
    DestroyObjectImmediate(speaker);
}
