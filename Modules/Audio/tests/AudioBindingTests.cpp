// The audio module's script calls: their registration against the module's assembly,
// and the calls driven from the probe's scripts.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/AudioReverbZone.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/tests/AudioScriptRuntime.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
    // Holds the names in the order they were registered and keeps repeats. The registration test
    // relies on both: order for its class sequence, repeats for its uniqueness check.
    std::vector<std::string> s_AudioCallNames;

    // Matches the observer signature of the registration call. The second argument, the function
    // registered, is ignored because the tests compare names only.
    void RecordAudioCallName(const char* name, const void*)
    {
        s_AudioCallNames.push_back(name);
    }

    // The script runtime with the module's classes and calls registered; the names
    // registered, in order.
    bool EnsureAudioBindings()
    {
        // Registration has to run once per process, while each test may call this function. A
        // second pass would append each name again, and the uniqueness check would count 2 instead
        // of 1.
        static bool s_Registered = false;
        if (!EnsureAudioScriptRuntime())
            return false;
        // Another test may already have set up the module, so it is registered and its initialize
        // callbacks are run only when it is absent.
        if (GetAudioModule() == nullptr)
        {
            RegisterAudioModule();
            GetEngineModuleCallbacks()->initialize.Invoke();
        }
        if (!s_Registered)
        {
            // The observer is installed just around this one call and removed straight after, so
            // calls that other modules register do not get into the list.
            scripting::SetInternalCallRegistrationObserver(RecordAudioCallName);
            RegisterAudioModuleInternalCalls();
            scripting::SetInternalCallRegistrationObserver(nullptr);
            s_Registered = true;
        }
        return true;
    }

    // Runs a static probe method that takes no arguments and returns its text. A managed exception
    // comes back as the word "exception", so a script failure shows up as an ordinary mismatch in
    // the caller's comparison.
    std::string BindingProbe(const char* method)
    {
        ManagedMethodCall call;
        call.ConstructForMethod(scripting::FindMethodByNames(kAudioProbeAssembly, "QuarnTests", "AudioBindingProbe", method));
        ManagedObjectPtr exception = nullptr;
        const EngineString result = call.InvokeReturningString(&exception);
        return exception != nullptr ? "exception" : result.c_str();
    }
}

TEST(AudioModuleBindings, EveryNameRegisteredOnceAndDeclaredByTheAssembly)
{
    ASSERT_TRUE(EnsureAudioBindings());
    // A multiset keeps duplicates, so a name registered twice counts 2 here. A set would hide it.
    const std::multiset<std::string> registered(s_AudioCallNames.begin(), s_AudioCallNames.end());
    for (const std::string& name : registered)
        EXPECT_EQ(1u, registered.count(name)) << name;
    // Each prefix ends in "::" so that one class name cannot match a longer one:
    // "QuarnEngine.Audio.AudioMixer::" does not count the calls of AudioMixerSnapshot or
    // AudioMixerGroup. A change to a class's calls needs its count changed here.
    const std::map<std::string, size_t> expected = {
        {"QuarnEngine.AudioSettings::", 14},
        {"QuarnEngine.AudioSource::", 84},
        {"QuarnEngine.AudioClip::", 16},
        {"QuarnEngine.AudioListener::", 15},
        {"QuarnEngine.AudioExtensionManager::", 1},
        {"QuarnEngine.AudioHighPassFilter::", 4},
        {"QuarnEngine.AudioLowPassFilter::", 6},
        {"QuarnEngine.AudioEchoFilter::", 8},
        {"QuarnEngine.AudioDistortionFilter::", 2},
        {"QuarnEngine.AudioChorusFilter::", 16},
        {"QuarnEngine.AudioReverbFilter::", 30},
        {"QuarnEngine.AudioReverbZone::", 32},
        {"QuarnEngine.Microphone::", 6},
        {"QuarnEngine.Audio.AudioMixer::", 10},
        {"QuarnEngine.Audio.AudioMixerSnapshot::", 2},
        {"QuarnEngine.Audio.AudioMixerGroup::", 1},
        {"QuarnEngine.MovieTexture::", 9},
        {"QuarnEngine.WebCamTexture::", 20},
        {"QuarnEngine.Audio.AudioPlayableOutput::", 2},
        {"QuarnEngine.Audio.AudioClipPlayable::", 11},
        {"QuarnEngine.Audio.AudioMixerPlayable::", 1},
        {"QuarnEngine.Playables.AudioPlayableGraphExtensions::", 1},
        {"QuarnEngine.AudioRenderer::", 5},
    };
    size_t total = 0;
    for (const auto& [prefix, count] : expected)
    {
        size_t found = 0;
        for (const std::string& name : s_AudioCallNames)
            found += name.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        EXPECT_EQ(count, found) << prefix;
        total += count;
    }
    // The counts add up to 296. Comparing the sum with the list size catches a call whose class
    // has no row in the table, which the per-prefix checks cannot see.
    EXPECT_EQ(total, s_AudioCallNames.size());
    // The mixer calls follow the audio table, the video textures' calls follow them, then
    // the audio playables' and AudioRenderer's.
    std::vector<std::string> classOrder;
    // Collapses each run of names with the same owner into one entry: A::x, A::y, B::z gives A, B.
    // A class whose calls were split by another's would appear twice and break the comparison
    // below.
    for (const std::string& name : s_AudioCallNames)
    {
        const std::string owner = name.substr(0, name.find("::"));
        if (classOrder.empty() || classOrder.back() != owner)
            classOrder.push_back(owner);
    }
    const std::vector<std::string> tail = {"QuarnEngine.Microphone", "QuarnEngine.Audio.AudioMixer", "QuarnEngine.Audio.AudioMixerSnapshot",
        "QuarnEngine.Audio.AudioMixerGroup", "QuarnEngine.MovieTexture", "QuarnEngine.WebCamTexture", "QuarnEngine.Audio.AudioPlayableOutput",
        "QuarnEngine.Audio.AudioClipPlayable", "QuarnEngine.Audio.AudioMixerPlayable", "QuarnEngine.Playables.AudioPlayableGraphExtensions",
        "QuarnEngine.AudioRenderer"};
    // Must come before the next check, which steps back 11 entries from the end; with a shorter
    // list that iterator would lie before the beginning.
    ASSERT_GE(classOrder.size(), tail.size());
    EXPECT_EQ(tail, std::vector<std::string>(classOrder.end() - long(tail.size()), classOrder.end()));

    // Each name has its managed extern, and each extern its registration.
    const std::string declared = BindingProbe("InternalCallNames");
    // Collects the distinct declared names, so that the last loop can check the opposite
    // direction.
    std::set<std::string> seen;
    for (size_t start = 0; start < declared.size();)
    {
        // The probe returns one name per line. The last line may lack its newline: the end then
        // becomes the text's size, start moves one past it and the loop stops.
        size_t end = declared.find('\n', start);
        if (end == std::string::npos)
            end = declared.size();
        const std::string name = declared.substr(start, end - start);
        start = end + 1;
        // Blank lines are skipped, and a name declared more than once, as overloads may be, is
        // checked only the first time.
        if (!name.empty() && seen.insert(name).second)
        {
            EXPECT_EQ(1u, registered.count(name)) << name << " is declared but not registered";
        }
    }
    // The reverse direction: a native call without a managed declaration could not be reached from
    // a script.
    for (const std::string& name : registered)
        EXPECT_EQ(1u, seen.count(name)) << name << " is registered but not declared";
}

// The probe returns its readings as one line of text, so a failure shows the whole sequence. The
// single log message belongs to the refused curve and shows that the accepted settings did not
// report it.
TEST(AudioFilterBindings, ScriptsReadAndWriteTheFiltersSettings)
{
    ASSERT_TRUE(EnsureAudioBindings());
    AudioLogCapture log;
    // Echo delay 500.7 kept as 500; the chorus feedback always 0; the low-pass cutoff
    // is the first key of its default curve; a null curve is refused.
    EXPECT_EQ("50000 0 25 75 300 100000 True 27 400", BindingProbe("FilterValues"));
    EXPECT_EQ(1, log.Count("AudioLowPassFilter.customCutoffCurve must be passed an AnimationCurve with at least 1 element."));
}

TEST(AudioFilterBindings, ASetterWritesTheFilterToItsUnitAtOnce)
{
    ASSERT_TRUE(EnsureAudioBindings());
    TestAudioDevice device;
    AudioManager* manager = MakeAudioManagerInSlot();
    manager->Awake(0);
    ASSERT_NE(nullptr, manager->GetFMODSystem());
    GameObject* object = CreateGameObjectWithHideFlags("FilterUnit", true, 0, "Transform", nullptr);
    ASSERT_NE(nullptr, AddComponent(*object, &AudioSource::s_TypeRecord));
    AudioEchoFilter* echo = static_cast<AudioEchoFilter*>(AddComponent(*object, &AudioEchoFilter::s_TypeRecord));
    ASSERT_NE(nullptr, echo);
    // The unit is created before the setter runs. The setter therefore has to reach a unit that
    // already exists; a value stored only in the component and applied at creation would not pass.
    FMOD::DSP* dsp = echo->GetOrCreateDSP();
    ASSERT_NE(nullptr, dsp);
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(echo);
    ASSERT_NE(nullptr, wrapper);
    ManagedMethodCall call;
    // Going through the managed property covers the script side and the native call behind it,
    // which calling the component's own setter would skip.
    call.ConstructForInstanceMethodByName(wrapper, "set_wetMix");
    call.AddFloat(0.25f);
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
    ASSERT_EQ(nullptr, exception);
    float wet = 0.0f;
    // Reads the value from the FMOD unit itself, at parameter index 4, with no manager update in
    // between. That is what proves the write happens at once.
    ASSERT_EQ(FMOD_OK, dsp->getParameter(4, &wet, nullptr, 0));
    EXPECT_FLOAT_EQ(0.25f, wet);
    // The object goes first, so that its filter is destroyed while the manager's sound system
    // still exists.
    DestroyObjectImmediate(object);
    DestroyAudioManagerInSlot(manager);
}

// The probe reports distances and decay in hundredths: "1000 1000 2000 2000 0" is 10 and 10, then
// 20 and 20, then 0, and a decay of 0.5 s reads as 50.
TEST(AudioReverbZoneBindings, DistancesStayOrderedAndPresetsOverwriteTheUserValues)
{
    ASSERT_TRUE(EnsureAudioBindings());
    // Max 5 under min 10 stays 10; min 20 raises max; min -3 gives 0; an HF reference
    // of 500 is raised to 1000; preset 5 overwrites the user room and decay (0.5 s),
    // and back at 27 the preset's values stay.
    EXPECT_EQ("1000 1000 2000 2000 0 | 500000 -1000 50 27 50", BindingProbe("ReverbZoneValues"));
}

// Works on the native component alone, without scripts, a game object or a sound system: both
// Reset and CheckConsistency act on plain fields.
TEST(AudioReverbZoneBindings, ResetTakesPresetOneAndTheBoundsHold)
{
    AudioReverbZone* zone = static_cast<AudioReverbZone*>(
        Object::Produce(&AudioReverbZone::s_TypeRecord, &AudioReverbZone::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(nullptr, zone);
    zone->Reset();
    EXPECT_EQ(1, zone->GetReverbPreset());
    EXPECT_EQ(-1000, zone->m_Room);
    EXPECT_FLOAT_EQ(1.49f, zone->m_DecayTime);
    // Each row names a field through a pointer to member, a value outside its range and the bound
    // it should be pulled back to. A new limit needs only a new row.
    const struct
    {
        float AudioReverbZone::*member;
        float value, kept;
    } kFloats[] = {
        {&AudioReverbZone::m_DecayTime, 0.0f, 0.1f}, {&AudioReverbZone::m_DecayTime, 30.0f, 20.0f},
        {&AudioReverbZone::m_DecayHFRatio, 3.0f, 2.0f}, {&AudioReverbZone::m_ReflectionsDelay, 1.0f, 0.3f},
        {&AudioReverbZone::m_ReverbDelay, -1.0f, 0.0f}, {&AudioReverbZone::m_HFReference, 500.0f, 1000.0f},
        {&AudioReverbZone::m_LFReference, 2000.0f, 1000.0f}, {&AudioReverbZone::m_Diffusion, 120.0f, 100.0f},
    };
    // The rows share one zone and build on each other. The decay time, for example, goes from 0 to
    // its lower bound 0.1, then from 30 to its upper bound 20.
    for (const auto& row : kFloats)
    {
        zone->*row.member = row.value;
        zone->CheckConsistency();
        EXPECT_FLOAT_EQ(row.kept, zone->*row.member) << row.value;
    }
    // Three integer fields are set together and checked after a single call, so clamping one must
    // not stop the others: 5000 becomes 1000 and -20000 becomes -10000.
    zone->m_Reflections = 5000;
    zone->m_Reverb = -20000;
    zone->m_ReverbPreset = -4;
    zone->CheckConsistency();
    EXPECT_EQ(1000, zone->m_Reflections);
    EXPECT_EQ(-10000, zone->m_Reverb);
    EXPECT_EQ(-4, zone->m_ReverbPreset) << "the preset is not clamped";
    DeleteObject(zone);
}

// The answers are in call order: two calls raise, two return normally and the last raises again.
// The NaN pitch leaves a log message instead of an exception, so a script that passes one keeps
// running.
TEST(AudioSourceBindings, ADestroyedSourceRaisesButRefusedValuesReturnQuietly)
{
    ASSERT_TRUE(EnsureAudioBindings());
    AudioLogCapture log;
    EXPECT_EQ("NullReferenceException NullReferenceException ok ok NullReferenceException", BindingProbe("DestroyedSource"));
    EXPECT_EQ(1, log.Count("Attempt to set pitch to NaN value from script ignored!"));
}

TEST(AudioSourceBindings, RemovedSettingsPitchCurvesAndReaders)
{
    ASSERT_TRUE(EnsureAudioBindings());
    AudioLogCapture log;
    // 720 degrees of spread read as 360; no spatializer; a source that never played
    // reads zeros.
    EXPECT_EQ("0 0 0 150 True True 36000 2 True False False True 0", BindingProbe("SourceCalls"));
    // minVolume set once and read once.
    EXPECT_EQ(2, log.Count("minVolume is not supported anymore. Use min-, maxDistance and rolloffMode instead."));
    // Each message is expected exactly once, so the test fails when a warning is missing and also
    // when one call reports it twice.
    for (const char* message : {"maxVolume is not supported anymore. Use min-, maxDistance and rolloffMode instead.",
             "rolloffFactor is not supported anymore. Use min-, maxDistance and rolloffMode instead.",
             "Attempt to set pitch to infinite value from script ignored!", "Attempt to set pitch to NaN value from script ignored!",
             "Unknown AudioSourceCurveType passed to AudioSource.GetCustomCurve.",
             "AudioSource.SetCustomCurve must be passed an AnimationCurve with at least 1 element."})
        EXPECT_EQ(1, log.Count(message)) << message;
}

// The argument of Play counts samples at 44100 Hz, whatever the output rate is. At an output rate
// of 48000, 44100 of them must become 48000 output frames; taken as output frames the tone would
// start 3900 frames early.
TEST(AudioSourceBindings, PlayWithASampleDelayStartsOneSecondLaterAtTheOutputRate)
{
    ASSERT_TRUE(EnsureAudioBindings());
    TestAudioDevice device;
    AudioManager* manager = MakeAudioManagerInSlot();
    // The block size has to be set before Awake, which creates the sound system with it. The block
    // arithmetic below relies on 256.
    manager->m_DSPBufferSize = 256;
    manager->Awake(0);
    ASSERT_NE(nullptr, manager->GetFMODSystem());
    int rate = 0;
    manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(44100, rate) << "the output rate must differ from the delay's";
    AudioClip* clip = MakeToneClip("binding_delay", 440.0f, 0.5f, 0.5f, rate, 0.0f);
    ASSERT_NE(nullptr, clip);
    // The object starts inactive so that the source can be given its clip and have play-on-awake
    // switched off before activation. The only start is then the probe's.
    GameObject* object = CreateGameObjectWithHideFlags("BindingSpeaker", false, 0, "Transform", nullptr);
    AudioSource* source = static_cast<AudioSource*>(AddComponentWithoutChecks(*object, &AudioSource::s_TypeRecord));
    source->Reset();
    source->m_PlayOnAwake = false;
    source->SetClip(clip);
    object->Activate();
    AudioLogCapture log;
    EXPECT_EQ("ok", BindingProbe("PlaySpeakerAfterSamples"));
    EXPECT_EQ(1, log.Count("Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!"));
    manager->Update();
    // One second of blocks plus 20 more. At 48000 Hz this is 187 + 20 = 207 blocks, or 52992
    // frames, which leaves room to find a start that comes late.
    const int blocks = rate / 256 + 20;
    const std::vector<float> out = PullOutput(manager, blocks);
    size_t onset = 0;
    // The output interleaves two channels, so frame n has its left sample at n * 2. If everything
    // is silent the loop ends at the frame count, which is too far from the expected start to
    // pass.
    while (onset < out.size() / 2 && std::abs(out[onset * 2]) < 1e-4f)
        ++onset;
    // Allows two blocks of 256 frames either way, since playback starts relative to the mixer's
    // blocks. That is far less than the gap between the two sample rates.
    EXPECT_NEAR(double(rate), double(onset), 512.0);
    DestroyObjectImmediate(object);
    DestroyTestClip(clip);
    DestroyAudioManagerInSlot(manager);
}

TEST(AudioSettingsBindings, WithAudioSwitchedOffTheRateIsZeroAndReported)
{
    ASSERT_TRUE(EnsureAudioBindings());
    AudioManager* manager = MakeAudioManagerInSlot();
    // Set before Awake so that no sound system is created; the settings calls then have nothing to
    // query and must report it.
    manager->m_DisableAudio = true;
    manager->Awake(0);
    AudioLogCapture log;
    // No rate, no running configuration, no buffer size (the outputs untouched).
    EXPECT_EQ("0 0 0 -1 True 0", BindingProbe("Settings"));
    EXPECT_EQ(1, log.Count("Audio system is disabled, so AudioSettings.outputSampleRate cannot be queried. Please check the audio project settings."));
    EXPECT_EQ(1, log.Count("Audio system is disabled, so AudioSettings.GetDSPBufferSize cannot be called. Please check the audio project settings."));
    DestroyAudioManagerInSlot(manager);
}

// Without recording drivers the default device (an empty name) is index 0, which the
// kit cannot describe; any other name is unknown and answers quietly.
TEST(MicrophoneBindings, StartsAreRefusedInOrderAndUnknownDevicesAnswerQuietly)
{
    ASSERT_TRUE(EnsureAudioBindings());
    NoRecordingDevices noDevices;
    // One list of answers serves both halves of the test. A script sees the same results with and
    // without a sound system; only the log differs.
    const char* kAnswers = "0 True True True True False False 0 -1 -1 -1 -1";
    // Built from the FMOD error code and its text, so the expectation follows the library's
    // wording. The characters are copied into a std::string because the formatted temporary ends
    // with this statement.
    const std::string kCapsError =
        FormatString("Failed to get record driver caps. result=%d (%s)", int(FMOD_ERR_INVALID_PARAM), FMOD_ErrorString(FMOD_ERR_INVALID_PARAM)).c_str();
    {
        SCOPED_TRACE("without a sound system");
        AudioManager* manager = MakeAudioManagerInSlot();
        manager->m_DisableAudio = true;
        manager->Awake(0);
        AudioLogCapture log;
        EXPECT_EQ(kAnswers, BindingProbe("MicrophoneCalls"));
        // Without a sound system the call is refused before its arguments are looked at, so a bad
        // length is not reported.
        EXPECT_EQ(0, log.Count("Length of the recording must be greater than zero (0)"));
        EXPECT_EQ(0, log.Count(kCapsError.c_str()));
        DestroyAudioManagerInSlot(manager);
    }
    {
        SCOPED_TRACE("with a sound system");
        TestAudioDevice device;
        AudioManager* manager = MakeAudioManagerInSlot();
        manager->Awake(0);
        ASSERT_NE(nullptr, manager->GetFMODSystem());
        AudioLogCapture log;
        EXPECT_EQ(kAnswers, BindingProbe("MicrophoneCalls"));
        EXPECT_EQ(1, log.Count("Length of the recording must be greater than zero (0)"));
        EXPECT_EQ(1, log.Count("Frequency must be greater than zero (0)"));
        // The messages name the bound, not the value refused.
        EXPECT_EQ(0, manager->StartMicrophone(0, true, -3, 44100));
        // A length of 1 passes the first check, so only the frequency is reported here. The length
        // of -3 above is refused first, before its valid frequency matters.
        EXPECT_EQ(0, manager->StartMicrophone(0, true, 1, -8000));
        // The counts include the probe's own message: one from the script and one from the direct
        // call make 2.
        EXPECT_EQ(2, log.Count("Length of the recording must be greater than zero (0)"));
        EXPECT_EQ(2, log.Count("Frequency must be greater than zero (0)"));
        // Once from GetDeviceCaps, once from the start of a real length and frequency.
        EXPECT_EQ(2, log.Count(kCapsError.c_str()));
        DestroyAudioManagerInSlot(manager);
    }
}

// Checks the mixed output as a script sees it. Listener capture begins with a first read, so the
// order is play, read once, produce output, then read again.
TEST(AudioListenerBindings, TheWholeOutputReadsBackAsWaveAndSpectrum)
{
    ASSERT_TRUE(EnsureAudioBindings());
    TestAudioDevice device;
    AudioManager* manager = MakeAudioManagerInSlot();
    manager->m_DSPBufferSize = 256;
    manager->Awake(0);
    ASSERT_NE(nullptr, manager->GetFMODSystem());
    int rate = 0;
    manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The rate is taken from the running system instead of being written as a number, because it
    // depends on the device.
    EXPECT_EQ(std::string(FormatString("%d %d 32 256 True 0", rate, rate).c_str()), BindingProbe("Settings"));
    AudioClip* clip = MakeToneClip("binding_listener", 1000.0f, 1.0f, 0.5f, rate, 0.0f);
    ASSERT_NE(nullptr, clip);
    GameObject* object = CreateGameObjectWithHideFlags("ListenerTone", false, 0, "Transform", nullptr);
    AudioSource* source = static_cast<AudioSource*>(AddComponentWithoutChecks(*object, &AudioSource::s_TypeRecord));
    source->Reset();
    source->m_PlayOnAwake = false;
    source->SetClip(clip);
    object->Activate();
    source->Play(0.0);
    manager->Update();
    // This read comes back as 0 but has to come before the output is pulled: it is what makes the
    // listener start keeping samples.
    EXPECT_EQ("0", BindingProbe("ListenerStartReading")) << "nothing kept before the first read";
    // Twenty blocks of 256 frames give 5120, enough to fill a 1024-sample spectrum window. The
    // level expected next is in hundredths: 0.5 * 0.707 = 0.354 reads as 35, and at 48000 Hz the
    // bin is 1000 * 1024 / 48000 = 21.
    PullOutput(manager, 20);
    // A 1 kHz tone at half scale, centred (0.707 of it on each side); 512 bins of
    // rate / 1024 Hz each put it in bin 21.
    EXPECT_EQ(std::string(FormatString("35 %d AudioListener.GetOutputDataHelper failed; invalid channel", int(1000.0 * 1024 / rate)).c_str()),
        BindingProbe("ListenerOutput"));
    DestroyObjectImmediate(object);
    DestroyTestClip(clip);
    DestroyAudioManagerInSlot(manager);
}

namespace
{
    // A running sound system for the clip tests.
    class AudioClipBindings : public ::testing::Test
    {
    protected:
        // A failed assertion here makes GoogleTest skip the test body, so the tests can use the
        // manager and its system without checking them again.
        void SetUp() override
        {
            ASSERT_TRUE(EnsureAudioBindings());
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
        }
        void TearDown() override { DestroyAudioManagerInSlot(m_Manager); }

        // The probe's script clip, made as a stream or a sample.
        AudioClip* MakeScriptClip(bool stream, std::string& description)
        {
            // Builds its own call because BindingProbe passes no arguments. The description is
            // handed back even on failure, so the caller can print it.
            ManagedMethodCall call;
            call.ConstructForMethod(scripting::FindMethodByNames(kAudioProbeAssembly, "QuarnTests", "AudioBindingProbe", "MakeScriptClip"));
            call.AddBoolean(stream);
            ManagedObjectPtr exception = nullptr;
            description = call.InvokeReturningString(&exception).c_str();
            if (exception != nullptr)
                return nullptr;
            // The description starts with the clip's instance ID, and atoi stops at the space
            // after it. The cast gives null when the ID belongs to something other than a clip.
            return dynamic_cast<AudioClip*>(InstanceIDToObject(std::atoi(description.c_str())));
        }

        // Returns null for a clip that has no sound instance yet, so callers assert on the result
        // before using it.
        static FMOD::Sound* KitSound(AudioClip& clip)
        {
            SoundHandle::Instance* instance = clip.GetSoundHandle().GetInstance();
            return instance != nullptr ? instance->m_Sound : nullptr;
        }

        // A member, so it is constructed before SetUp makes the manager and destroyed after
        // TearDown has removed it.
        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
    };
}

TEST_F(AudioClipBindings, AScriptClipIsAUserSoundOfFloatsItsReaderFills)
{
    std::string description;
    AudioClip* clip = MakeScriptClip(false, description);
    ASSERT_NE(nullptr, clip) << description;
    // The text is compared from the first space on, because the instance ID before it changes from
    // run to run.
    EXPECT_EQ(" 1000 2 44100 True 2", description.substr(description.find(' ')));
    FMOD::Sound* sound = KitSound(*clip);
    ASSERT_NE(nullptr, sound);
    unsigned int bytes = 0;
    ASSERT_EQ(FMOD_OK, sound->getLength(&bytes, FMOD_TIMEUNIT_PCMBYTES));
    EXPECT_EQ(8000u, bytes) << "1000 frames of two floats";
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    ASSERT_EQ(FMOD_OK, sound->getFormat(nullptr, &format, nullptr, nullptr));
    EXPECT_EQ(FMOD_SOUND_FORMAT_PCMFLOAT, format);
    // A sample is read whole when it is made: 2000 floats in one call of 2000.
    EXPECT_EQ("1 2000", BindingProbe("ScriptClipReads"));
    // GetData counts frames while the buffer counts floats: 1000 frames of two channels need 2000.
    // Checking the last float shows that the whole clip was filled.
    std::vector<float> samples(2000, 0.0f);
    EXPECT_TRUE(clip->GetData(samples.data(), 1000, 0));
    EXPECT_EQ(0.25f, samples[1999]);
}

TEST_F(AudioClipBindings, AStreamReadLargerThanTheArrayIsServedInPieces)
{
    std::string description;
    AudioClip* clip = MakeScriptClip(true, description);
    ASSERT_NE(nullptr, clip) << description;
    FMOD::Sound* sound = KitSound(*clip);
    ASSERT_NE(nullptr, sound);
    // The result is dropped on purpose. The call leaves the probe's counters ready, so the reading
    // below describes only the direct callback.
    BindingProbe("ScriptClipReads");
    std::vector<float> block(8192, 0.0f);
    FMOD_SOUND* handle = reinterpret_cast<FMOD_SOUND*>(sound);
    // The callback takes a size in bytes: 8192 floats are 32768 bytes. The script's array holds
    // 4096 floats, so two reads are needed.
    EXPECT_EQ(FMOD_OK, AudioClip::ScriptPCMReadCallback(handle, block.data(), unsigned(block.size() * sizeof(float))));
    EXPECT_EQ("2 4096", BindingProbe("ScriptClipReads"));
    EXPECT_EQ(0.25f, block[0]);
    // The last float lies in the second piece, so this fails if that piece were written over the
    // first.
    EXPECT_EQ(0.25f, block[8191]);
}

TEST_F(AudioClipBindings, CallbacksWithoutAScriptClipAnswerTheirKitErrors)
{
    // One capture spans both halves. It must still be empty after the null handles and then hold
    // one message per callback for the plain clip.
    AudioLogCapture log;
    float block[16] = {};
    EXPECT_EQ(FMOD_ERR_FILE_EOF, AudioClip::ScriptPCMReadCallback(nullptr, block, sizeof(block)));
    EXPECT_EQ(FMOD_ERR_FILE_COULDNOTSEEK, AudioClip::ScriptPCMSetPositionCallback(nullptr, 0, 0, FMOD_TIMEUNIT_PCM));
    EXPECT_EQ(FMOD_ERR_FILE_NOTFOUND, AudioClip::moviepcmread(nullptr, block, sizeof(block)));
    EXPECT_TRUE(log.Messages().empty()) << "no clip, nothing to report";
    // A loaded clip's sound is no script clip.
    AudioClip* clip = MakeToneClip("binding_plain", 440.0f, 0.1f);
    ASSERT_NE(nullptr, clip);
    // Loading gives the clip a kit sound, and that sound leads the callbacks back to a clip that
    // is not a legacy one.
    clip->LoadAudioData();
    FMOD::Sound* sound = KitSound(*clip);
    ASSERT_NE(nullptr, sound);
    FMOD_SOUND* handle = reinterpret_cast<FMOD_SOUND*>(sound);
    EXPECT_EQ(FMOD_ERR_FILE_EOF, AudioClip::ScriptPCMReadCallback(handle, block, sizeof(block)));
    EXPECT_EQ(FMOD_ERR_FILE_COULDNOTSEEK, AudioClip::ScriptPCMSetPositionCallback(handle, 0, 0, FMOD_TIMEUNIT_PCM));
    // Differs from the null handle above: here a clip is found but has no queue to read, so the
    // answer is not-ready instead of not-found.
    EXPECT_EQ(FMOD_ERR_NOTREADY, AudioClip::moviepcmread(handle, block, sizeof(block)));
    EXPECT_EQ(1, log.Count("Trying to call static FMOD_RESULT AudioClip::moviepcmread(FMOD_SOUND*, void*, unsigned int) on non-legacy AudioClip!"));
    EXPECT_EQ(1, log.Count("Trying to call static FMOD_RESULT AudioClip::ScriptPCMReadCallback(FMOD_SOUND*, void*, unsigned int) on non-legacy AudioClip!"));
    EXPECT_EQ(1, log.Count("Trying to call static FMOD_RESULT AudioClip::ScriptPCMSetPositionCallback(FMOD_SOUND*, int, unsigned int, FMOD_TIMEUNIT) on "
                           "non-legacy AudioClip!"));
    DestroyTestClip(clip);
}

// The refusals come back as text in call order: offset, data, offset. The results of the accepted
// writes follow in the same line, so one comparison covers both.
TEST_F(AudioClipBindings, SetDataChecksItsOffsetAndArrayAndPassesWholeFrames)
{
    EXPECT_EQ("AudioClip.SetData failed; invalid offsetSamples | AudioClip.SetData failed; invalid data | "
              "AudioClip.SetData failed; invalid offsetSamples | True True 0 0 50 -50 25 -25 False",
        BindingProbe("ClipData"));
}

TEST_F(AudioClipBindings, GetDataWithAnEmptyArrayStillAsksTheClip)
{
    // The sample's clip asks the kit for an empty region, which the kit refuses (reported,
    // false); the stream's clip refuses before it reads anything.
    AudioLogCapture log;
    // The first answer is the sample's clip and the second the stream's. Both are false, so the
    // log is what tells their different paths apart.
    EXPECT_EQ("False False", BindingProbe("EmptyClipData"));
    EXPECT_EQ(1, log.Count("result = instance->m_Sound->lock("));
    EXPECT_EQ(1, log.Count("Cannot get data from streamed samples. If the AudioClip was created via AudioClip.Create and no PCM read callback was "
                           "provided, the 'stream' argument must be false. For a disk-based AudioClip changing the load type to DecompressOnLoad on "
                           "the AudioClip will allow modification of the data."));
}
