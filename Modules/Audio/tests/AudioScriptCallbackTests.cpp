/*
 * Runs the real managed runtime with a probe class, AudioHooks, and checks which audio events
 * reach scripts: updates, plays, configuration changes and clip reader callbacks. Each test acts
 * on the manager, a source or a clip from C++, then asks the probe by method name what it saw.
 * Counters are read before and after and the difference is compared, so counts left by earlier
 * tests do not matter. The fixture attaches the hooks before it wakes a fresh manager, and
 * destroys sources, clip and manager in that order.
 */
#include "Modules/Audio/Public/AudioScriptingClasses.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/tests/AudioScriptRuntime.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // Looked up by name on each call and not kept, so a hook still resolves after the reload in
    // the table test has replaced the managed methods.
    ManagedMethodPtr AudioHookMethod(const char* name)
    {
        return scripting::FindMethodByNames(kAudioProbeAssembly, "QuarnTests", "AudioHooks", name);
    }

    int32_t AudioHookCount(const char* name)
    {
        ManagedMethodCall call;
        call.ConstructForMethod(AudioHookMethod(name));
        ManagedObjectPtr exception = nullptr;
        return call.InvokeReturningInt(&exception);
    }

    EngineString AudioHookText(const char* name)
    {
        ManagedMethodCall call;
        call.ConstructForMethod(AudioHookMethod(name));
        ManagedObjectPtr exception = nullptr;
        return call.InvokeReturningString(&exception);
    }

    // A null object adds no argument at all, so it suits hooks without parameters, such as Attach.
    // The assertion ends only this helper: after an exception the calling test is marked failed
    // but runs on.
    void AudioHookOn(const char* name, Object* object)
    {
        ManagedMethodCall call;
        call.ConstructForMethod(AudioHookMethod(name));
        if (object != nullptr)
            call.AddObject(scripting::GetManagedWrapper(object));
        ManagedObjectPtr exception = nullptr;
        call.InvokeVoid(&exception);
        ASSERT_EQ(nullptr, exception) << name;
    }

    class AudioScriptCallbacks : public ::testing::Test
    {
    protected:
        // If an assertion here fails, the test body is skipped but TearDown still runs, with the
        // members as far as they were set.
        void SetUp() override
        {
            ASSERT_TRUE(EnsureAudioScriptRuntime());
            AudioHookOn("Attach", nullptr);
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
            m_Clip = MakeToneClip("callback_tone", 440.0f, 1.0f, 0.5f);
            ASSERT_NE(nullptr, m_Clip);
        }
        void TearDown() override
        {
            // Sources go before the clip they hold, and both before the manager whose sound system
            // they use.
            for (GameObject* object : m_Objects)
                DestroyObjectImmediate(object);
            if (m_Clip != nullptr)
                DestroyTestClip(m_Clip);
            DestroyAudioManagerInSlot(m_Manager);
        }

        AudioSource* MakeSource(const char* name)
        {
            GameObject* speaker = CreateGameObjectWithHideFlags(name, false, 0, "Transform", nullptr);
            m_Objects.push_back(speaker);
            AudioSource* source = static_cast<AudioSource*>(
                Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            // Configured before it joins the object: with play on awake still set, Activate could
            // start the source and add a play that the tests did not ask for.
            source->Reset();
            source->SetPlayOnAwake(false);
            source->SetClip(m_Clip);
            speaker->AddComponentInternal(source);
            speaker->Activate();
            return source;
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        AudioClip* m_Clip = nullptr;
        std::vector<GameObject*> m_Objects;
    };
}

TEST_F(AudioScriptCallbacks, TheTableHoldsTheModulesClassesAndIsBuiltAgainAfterADomainReload)
{
    ASSERT_NE(nullptr, GetAudioModuleScriptingClasses());
    // Opened before the reload so that failed lookups made while the table is rebuilt are caught
    // too.
    AudioLogCapture log;
    // The assemblies load from the test data folder.
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    const int reloaded = GetMonoManagerPtr()->ReloadAssembly();
    // Restored before the result is asserted, as a failed assertion returns at once and would
    // leave later tests in the data folder.
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    ASSERT_EQ(0, reloaded);
    // Fetched without asking for a build, so a table found here was made by the reload itself.
    const AudioModuleScriptingClasses* table = GetAudioModuleScriptingClassesIfBuilt();
    ASSERT_NE(nullptr, table);
    const char* const kAssembly = "QuarnEngine.AudioModule.dll";
    EXPECT_EQ(scripting::FindClass(kAssembly, "QuarnEngine.Audio", "AudioClipPlayable"), table->audioClipPlayable);
    EXPECT_NE(nullptr, table->audioMixerPlayable);
    EXPECT_NE(nullptr, table->audioPlayableOutput);
    EXPECT_EQ(scripting::FindMethodByNames(kAssembly, "QuarnEngine", "AudioClip", "InvokePCMReaderCallback_Internal"),
        table->invokePCMReaderCallback_Internal);
    EXPECT_NE(nullptr, table->invokePCMSetPositionCallback_Internal);
    EXPECT_NE(nullptr, table->invokeOnAudioConfigurationChanged);
    EXPECT_NE(nullptr, table->invokeOnAudioManagerUpdate);
    EXPECT_NE(nullptr, table->invokeOnAudioSourcePlay);
    // The webcam device struct is looked up silently (a project without it gets null).
    EXPECT_EQ(scripting::FindClass(kAssembly, "QuarnEngine", "WebCamDevice"), table->webCamDevice);
    // Two nulls would pass the comparison above; in these assemblies the struct does exist.
    EXPECT_NE(nullptr, table->webCamDevice);
    EXPECT_FALSE(log.Has("Unable to find")) << "lookups logged a failure";
}

TEST_F(AudioScriptCallbacks, EveryUpdateEndsWithTheManagedUpdateHook)
{
    const int32_t before = AudioHookCount("Updates");
    m_Manager->Update();
    m_Manager->Update();
    EXPECT_EQ(before + 2, AudioHookCount("Updates"));
}

TEST_F(AudioScriptCallbacks, PlayAndPlayOneShotTellScriptsButResumingAndRefusalsDoNot)
{
    AudioSource* source = MakeSource("Speaker");
    const int32_t before = AudioHookCount("Plays");
    source->Play(0.0);
    EXPECT_EQ(before + 1, AudioHookCount("Plays"));
    EXPECT_EQ("Speaker", AudioHookText("LastSourceName"));
    // A one-shot counts like a full start: the count goes from before + 1 to before + 2 while the
    // source is already playing.
    source->PlayOneShot(*m_Clip, 1.0f);
    EXPECT_EQ(before + 2, AudioHookCount("Plays"));

    // A paused source resumes without a new start.
    m_Manager->Update();
    source->Pause();
    source->Play(0.0);
    EXPECT_EQ(before + 2, AudioHookCount("Plays"));

    // A disabled source refuses to play.
    source->SetEnabled(false);
    source->Play(0.0);
    source->PlayOneShot(*m_Clip, 1.0f);
    EXPECT_EQ(before + 2, AudioHookCount("Plays"));
}

TEST_F(AudioScriptCallbacks, AConfigurationChangeTellsScriptsWhetherTheDeviceChanged)
{
    const int32_t changes = AudioHookCount("ConfigurationChanges");
    const int32_t devices = AudioHookCount("DeviceChanges");
    m_Manager->DispatchConfigurationChanged();
    EXPECT_EQ(changes + 1, AudioHookCount("ConfigurationChanges"));
    EXPECT_EQ(devices, AudioHookCount("DeviceChanges"));
    // A change of output device raises the flag for the next update's dispatch.
    m_Manager->NoteDeviceChanged();
    m_Manager->Update();
    // The noted change adds one to both, so configuration stands at + 2 but devices only at + 1.
    EXPECT_EQ(changes + 2, AudioHookCount("ConfigurationChanges"));
    EXPECT_EQ(devices + 1, AudioHookCount("DeviceChanges"));
}

TEST_F(AudioScriptCallbacks, AClipsScriptReaderFillsTheBlockAndItsExceptionsGoWhereAsked)
{
    // The readers run on the kit's threads and use the table the main thread built.
    ASSERT_NE(nullptr, GetAudioModuleScriptingClasses());
    AudioHookOn("Feed", m_Clip);
    ManagedClassPtr single = reinterpret_cast<ManagedClassPtr>(GetCommonScriptingClasses().Class(CommonManagedClassTable::kSingle));
    ManagedArrayPtr block = scripting::CreateArray(single, sizeof(float), 64);
    ASSERT_NE(nullptr, block);
    InvokePCMReaderCallback(*m_Clip, block);
    const float* samples = static_cast<const float*>(scripting::GetArrayFirstElementAddress(block));
    // The first and last of the 64 elements are checked, so a block filled only from its start
    // fails.
    EXPECT_EQ(0.25f, samples[0]);
    EXPECT_EQ(0.25f, samples[63]);
    InvokePCMSetPositionCallback(*m_Clip, 4410);
    EXPECT_EQ(4410, AudioHookCount("LastPosition"));

    // The clip's reader now throws, and the same block serves both calls below: one with an
    // exception slot, one without.
    AudioHookOn("Break", m_Clip);
    {
        // Given a slot, the caller gets the exception and nothing is logged.
        AudioLogCapture log;
        ManagedObjectPtr exception = nullptr;
        InvokePCMReaderCallback(*m_Clip, block, &exception);
        EXPECT_NE(nullptr, exception);
        EXPECT_FALSE(log.Has("reader failed"));
    }
    {
        // With no slot there is nobody to take the exception, so it goes to the log.
        AudioLogCapture log;
        InvokePCMReaderCallback(*m_Clip, block);
        EXPECT_TRUE(log.Has("reader failed"));
    }
}
