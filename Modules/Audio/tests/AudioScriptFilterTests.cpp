/*
 * Measures what script filters do to the mixed sound. A speaker object carries a source and
 * usually a script component, whose DSP unit works on the source's output. The tests pull blocks
 * from the manager and compare loudness with a plain speaker, or look directly at the unit, its
 * bypass and the source it plays for. Speakers with something to play start when they are
 * activated, so the tests that compare loudness build one, measure, and destroy it before the
 * next. The fixture owns the objects, scripts, clip and manager, and installs the audio module if
 * none is there.
 */
#include "Modules/Audio/Public/AudioCustomFilter.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioScriptRuntime.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    constexpr const char* kProbeAssembly = kAudioProbeAssembly;

    // Calls without a target object, so the number belongs to the class and not to one component.
    int32_t CallCountingFilter(const char* method)
    {
        ManagedMethodCall call;
        call.ConstructForMethod(scripting::FindMethodByNames(kProbeAssembly, "QuarnTests", "CountingFilter", method));
        ManagedObjectPtr exception = nullptr;
        return call.InvokeReturningInt(&exception);
    }

    // A speaker playing a tone clip through the probe script of the given class.
    class AudioScriptFilterScene : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(EnsureAudioScriptRuntime());
            // Script components reach their filters through the module interface.
            if (GetAudioModule() == nullptr)
            {
                RegisterAudioModule();
                GetEngineModuleCallbacks()->initialize.Invoke();
                // Remembered so that TearDown undoes only a module installed here and leaves one
                // that was already running.
                m_InstalledModule = true;
            }
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
            m_Clip = MakeToneClip("script_tone", 440.0f, 1.0f, 0.5f);
            ASSERT_NE(nullptr, m_Clip);
            GameObject* ear = CreateGameObjectWithHideFlags("Ear", true, 0, "Transform", nullptr);
            m_Objects.push_back(ear);
            AddComponent(*ear, &AudioListener::s_TypeRecord);
        }
        void TearDown() override
        {
            // Components refer to their scripts and sources to the clip, so the objects go first;
            // the manager follows when nothing uses its sound system, and the module goes last.
            for (GameObject* object : m_Objects)
                DestroyObjectImmediate(object);
            for (MonoScript* script : m_Scripts)
            {
                script->CleanupOnMainThread();
                DeleteObject(script);
            }
            if (m_Clip != nullptr)
                DestroyTestClip(m_Clip);
            DestroyAudioManagerInSlot(m_Manager);
            if (m_InstalledModule)
                GetEngineModuleCallbacks()->cleanup.Invoke();
        }

        // The script (none for a null class name) comes before the source, as a
        // filter component would, or after it.
        MonoBehaviour* MakeSpeaker(const char* scriptClass, bool scriptEnabled = true, bool scriptFirst = true, bool withClip = true)
        {
            GameObject* speaker = CreateGameObjectWithHideFlags("Speaker", false, 0, "Transform", nullptr);
            m_Objects.push_back(speaker);
            MonoBehaviour* behaviour = nullptr;
            AudioSource* source = static_cast<AudioSource*>(
                Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            // Play on awake is left as Reset sets it, which is why the speakers sound without a
            // call to Play.
            source->Reset();
            source->SetClip(withClip ? m_Clip : nullptr);
            if (!scriptFirst)
                speaker->AddComponentInternal(source);
            if (scriptClass != nullptr)
            {
                MonoScript* script = static_cast<MonoScript*>(
                    Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
                script->Init(EngineString(), scriptClass, "QuarnTests", kProbeAssembly, false);
                script->Awake(kAwakeDefault);
                m_Scripts.push_back(script);
                behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*speaker, &MonoBehaviour::s_TypeRecord));
                behaviour->SetScript(script->GetInstanceID(), nullptr);
                // Set before Activate, so a script given as disabled has never been enabled on a
                // live object.
                behaviour->SetEnabled(scriptEnabled);
            }
            if (scriptFirst)
                speaker->AddComponentInternal(source);
            speaker->Activate();
            m_Manager->Update();
            return behaviour;
        }

        // Takes the object made last, so call it only after a MakeSpeaker: otherwise it would
        // destroy the listener's object. Popping it keeps TearDown from destroying it again; its
        // script stays in m_Scripts until then.
        void DestroySpeaker()
        {
            DestroyObjectImmediate(m_Objects.back());
            m_Objects.pop_back();
        }

        // The first 2048 frames are left out so that a change made just before the call has time
        // to settle. At 256 frames a block, 40 blocks give 10240 frames, of which 8192 are
        // measured; with 8 blocks or fewer nothing would be left. Every call also moves the tone
        // on, by about 0.2 s at 48000 Hz, so a one-second clip serves about four calls.
        double Level(int blocks = 40)
        {
            const std::vector<float> out = PullOutput(m_Manager, blocks);
            return ChannelRms(out, 0, 2048, out.size() / 2);
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        AudioClip* m_Clip = nullptr;
        std::vector<GameObject*> m_Objects;
        std::vector<MonoScript*> m_Scripts;
        bool m_InstalledModule = false;
    };

    bool IsBypassed(FMOD::DSP* dsp)
    {
        bool bypass = false;
        dsp->getBypass(&bypass);
        return bypass;
    }
}

TEST_F(AudioScriptFilterScene, ScriptsShapeTheirSourcesOutputOnlyWhileEnabledAndWithoutThrowing)
{
    MakeSpeaker(nullptr);
    const double plain = Level();
    // Guards the later comparisons: against a silent baseline, half of it and all of it would be
    // the same zero.
    ASSERT_GT(plain, 0.1);
    DestroySpeaker();

    MonoBehaviour* halving = MakeSpeaker("HalvingFilter");
    ASSERT_TRUE(halving->HasAudioFilterCallback());
    FMOD::DSP* unit = halving->GetExistingAudioFilterDSP();
    ASSERT_NE(nullptr, unit);
    EXPECT_FALSE(IsBypassed(unit));
    // With plain at 0.3, for example, the level must lie between 0.144 and 0.156.
    EXPECT_NEAR(plain * 0.5, Level(), plain * 0.02);
    // Disabled: the unit is bypassed and the sound passes unchanged.
    halving->SetEnabled(false);
    // The same pointer as before: disabling keeps the unit and only bypasses it.
    EXPECT_TRUE(IsBypassed(unit));
    EXPECT_NEAR(plain, Level(), plain * 0.02);
    DestroySpeaker();

    // A script that zeroes its block and then throws leaves the block as it came.
    {
        AudioLogCapture log;
        MakeSpeaker("ThrowingFilter");
        EXPECT_NEAR(plain, Level(), plain * 0.02);
        EXPECT_GT(log.Count("filter failed"), 0);
    }
    DestroySpeaker();

    // A script component disabled from the start never leaves its unit's bypass.
    MonoBehaviour* disabled = MakeSpeaker("HalvingFilter", false);
    // Asked through the call that may create the unit, so the check does not depend on whether a
    // disabled script already has one.
    FMOD::DSP* idle = disabled->GetAudioFilterDSP();
    ASSERT_NE(nullptr, idle);
    EXPECT_TRUE(IsBypassed(idle));
    EXPECT_NEAR(plain, Level(), plain * 0.02);
}

// The source comes first, so it is destroyed before the script that filters it.
TEST_F(AudioScriptFilterScene, AScriptAfterItsSourceOutlivesItWhenTheObjectIsDestroyed)
{
    MonoBehaviour* halving = MakeSpeaker("HalvingFilter", true, false);
    ASSERT_NE(nullptr, halving->GetExistingAudioFilterDSP());
    EXPECT_GT(Level(), 0.1);
    DestroySpeaker();
    // A second speaker through the same manager shows that the mixer still works after the source
    // went away before its filter.
    MakeSpeaker(nullptr);
    EXPECT_GT(Level(), 0.1);
}

TEST_F(AudioScriptFilterScene, TheHooksMakeNothingWithoutTheCallbackOrOnAnInactiveObject)
{
    // The control case: the same script on an active object does have a unit, so the nulls below
    // come from the object being inactive.
    MonoBehaviour* counting = MakeSpeaker("CountingFilter");
    ASSERT_TRUE(counting->HasAudioFilterCallback());
    ASSERT_NE(nullptr, counting->GetExistingAudioFilterDSP());

    GameObject* inactive = CreateGameObjectWithHideFlags("Quiet", false, 0, "Transform", nullptr);
    m_Objects.push_back(inactive);
    MonoScript* script = m_Scripts.back();
    MonoBehaviour* asleep = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*inactive, &MonoBehaviour::s_TypeRecord));
    asleep->SetScript(script->GetInstanceID(), nullptr);
    EXPECT_TRUE(asleep->HasAudioFilterCallback());
    EXPECT_EQ(nullptr, asleep->GetAudioFilterDSP());
    asleep->SetAudioFilterBypass(false);
    EXPECT_EQ(nullptr, asleep->GetExistingAudioFilterDSP());
    EXPECT_EQ(nullptr, asleep->GetAudioCustomFilter());
}

TEST_F(AudioScriptFilterScene, TwoSourcesScriptsRunOneAfterTheOther)
{
    const int32_t callsBefore = CallCountingFilter("Calls");
    MakeSpeaker("CountingFilter");
    MakeSpeaker("CountingFilter");
    Level(20);
    // Two scripts called once for each of 20 blocks make 40 calls; calls beyond that are accepted.
    EXPECT_GE(CallCountingFilter("Calls") - callsBefore, 2 * 20);
    // No call may begin while another runs, since both scripts are handed the manager's shared
    // filter array.
    EXPECT_EQ(0, CallCountingFilter("Overlaps"));
}

TEST_F(AudioScriptFilterScene, BypassStatesSurviveARestart)
{
    // One of each state, so a restart that simply bypassed or enabled every unit would fail.
    MonoBehaviour* on = MakeSpeaker("HalvingFilter");
    MonoBehaviour* off = MakeSpeaker("HalvingFilter");
    off->SetAudioFilterBypass(true);
    m_Manager->ResetSoundSystem(false);
    ASSERT_NE(nullptr, on->GetExistingAudioFilterDSP());
    ASSERT_NE(nullptr, off->GetExistingAudioFilterDSP());
    EXPECT_FALSE(IsBypassed(on->GetExistingAudioFilterDSP()));
    EXPECT_TRUE(IsBypassed(off->GetExistingAudioFilterDSP()));
}

TEST_F(AudioScriptFilterScene, AFilterArrayNeverGrowsPastItsAllocation)
{
    ScriptBufferPair& buffers = m_Manager->GetScriptBufferPair();
    const int32_t length = buffers.GetFilterLength();
    ASSERT_GT(length, 0);
    // The lock is held for the whole test, because a filter call in between could change the
    // shared array's length.
    MutexAutoLock lock(buffers.FilterMutex());
    // One allocation serves all lengths up to its own. With a length of 1024, for example, asking
    // for 512 gives the array marked as 512 long, 1024 gives the same array at full length, and
    // 1025 or -1 gives null.
    MonoArray* array = buffers.GetFilterArray(length / 2);
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(length / 2, scripting::GetArrayLength(array));
    EXPECT_EQ(array, buffers.GetFilterArray(length));
    EXPECT_EQ(length, scripting::GetArrayLength(array));
    EXPECT_EQ(nullptr, buffers.GetFilterArray(length + 1));
    EXPECT_EQ(nullptr, buffers.GetFilterArray(-1));
    EXPECT_EQ(nullptr, buffers.GetPCMReadArray(ScriptBufferPair::kPCMReadLength + 1));
    EXPECT_NE(nullptr, buffers.GetPCMReadArray(ScriptBufferPair::kPCMReadLength));
}

TEST_F(AudioScriptFilterScene, TheManagersCleanUpGivesBackTheSharedArrays)
{
    // The manager gives the arrays back while it is still the audio manager: its
    // slot is empty by the time it is deleted.
    ScriptBufferPair& buffers = m_Manager->GetScriptBufferPair();
    const int32_t length = buffers.GetFilterLength();
    // Half of the length has to differ from it, and not be zero, for the last check to mean
    // something.
    ASSERT_GT(length, 2);
    ManagedReference held;
    {
        MutexAutoLock lock(buffers.FilterMutex());
        // Held strongly, the array outlives the manager's own hold, and its length can still be
        // read after the manager is gone.
        held.AcquireStrong(reinterpret_cast<ManagedObjectPtr>(buffers.GetFilterArray(length / 2)));
    }
    ASSERT_NE(nullptr, held.GetTarget());
    ASSERT_EQ(length / 2, scripting::GetArrayLength(reinterpret_cast<MonoArray*>(held.GetTarget())));
    for (GameObject* object : m_Objects)
        DestroyObjectImmediate(object);
    m_Objects.clear();
    DestroyAudioManagerInSlot(m_Manager);
    // TearDown destroys whatever m_Manager holds, so it gets a new manager, one that was never
    // woken.
    m_Manager = MakeAudioManagerInSlot();
    // Given back whole: the length word holds the allocation again.
    EXPECT_EQ(length, scripting::GetArrayLength(reinterpret_cast<MonoArray*>(held.GetTarget())));
    held.Release();
}

TEST_F(AudioScriptFilterScene, WithoutAClipTheFirstScriptFilterPlaysInItsPlace)
{
    AudioLogCapture playing;
    MonoBehaviour* constant = MakeSpeaker("ConstantFilter", true, true, false);
    EXPECT_EQ(0, playing.Count("Error executing"));
    AudioSource* source = constant->GetGameObjectPtr()->QueryComponent<AudioSource>();
    ASSERT_NE(nullptr, source);
    EXPECT_TRUE(source->IsPlaying());
    // A constant signal's RMS is the constant itself, so 0.25 here means the script's output
    // reached the mix whole.
    EXPECT_NEAR(0.25, Level(), 0.25 * 0.02);
    ASSERT_NE(nullptr, constant->GetAudioCustomFilter());
    EXPECT_EQ(source, constant->GetAudioCustomFilter()->m_PlayingSource);
    // Stopped, the filter is free again and nothing sounds.
    source->Stop(true);
    EXPECT_EQ(nullptr, constant->GetAudioCustomFilter()->m_PlayingSource);
    EXPECT_NEAR(0.0, Level(), 1e-4);
    DestroySpeaker();

    // A built-in filter first: it cannot sound alone, and the source stays silent.
    AudioLogCapture log;
    GameObject* speaker = CreateGameObjectWithHideFlags("Filtered", false, 0, "Transform", nullptr);
    m_Objects.push_back(speaker);
    AddComponentWithoutChecks(*speaker, &AudioLowPassFilter::s_TypeRecord);
    AudioSource* filtered = static_cast<AudioSource*>(AddComponentWithoutChecks(*speaker, &AudioSource::s_TypeRecord));
    ASSERT_NE(nullptr, filtered);
    speaker->Activate();
    filtered->Play(0.0);
    EXPECT_GT(log.Count("Only custom filters can be played. Please add a custom filter or an audioclip to the audiosource (Filtered)."), 0);
    EXPECT_FALSE(filtered->IsPlaying());
    EXPECT_NEAR(0.0, Level(), 1e-4);
}

TEST_F(AudioScriptFilterScene, AListenerBesideASourceLeavesTheScriptFilterWithTheSource)
{
    MonoBehaviour* halving = MakeSpeaker("HalvingFilter");
    AudioCustomFilter* filter = halving->GetAudioCustomFilter();
    ASSERT_NE(nullptr, filter);
    ASSERT_NE(nullptr, filter->m_PlayingSource);
    AudioSource* source = filter->m_PlayingSource;
    AudioLogCapture log;
    AudioListener* listener = static_cast<AudioListener*>(AddComponent(*halving->GetGameObjectPtr(), &AudioListener::s_TypeRecord));
    ASSERT_NE(nullptr, listener);
    // The listener looks for filters on its own object; this one is already taken by the source,
    // so it is left there and a warning is logged.
    listener->ApplyFilters();
    EXPECT_GT(log.Count("GameObject has both an AudioSource and an AudioListener attached."), 0);
    EXPECT_EQ(source, filter->m_PlayingSource);
    EXPECT_EQ(nullptr, filter->m_PlayingListener);
}
