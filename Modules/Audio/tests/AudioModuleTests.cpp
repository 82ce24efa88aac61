/*
 * Exercises the audio module from the engine's side: the stage functions that forward to the
 * installed module, the callbacks that create it and take it away, and the path by which an XR
 * device redirects audio output. The tests work on process-wide state: the module pointer, the
 * engine callback lists, PlayerLoopTable and the VR device module. Because of that, the order of
 * setup and teardown matters. Where the real module is used, it is registered first, created by
 * invoking the initialize callbacks and removed by invoking the cleanup callbacks.
 */
#include "Modules/Audio/Public/AudioModule.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/xr/VRDevice.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // Stands in for the real module and appends one word per call, so comparing the vector checks
    // which stages got through, how often and in what order.
    class RecordingAudioModule final : public AudioModuleInterface
    {
    public:
        void FixedUpdate() override { calls.push_back("fixed"); }
        void Update() override { calls.push_back("update"); }
        void UpdateVideoTextures() override { calls.push_back("video"); }
        std::vector<std::string> calls;
    };
}

TEST(AudioModuleStages, EachStageRunsOnlyWhenItsGateIsOpen)
{
    RecordingAudioModule module;
    // The recorder lives on this test's stack, so the earlier pointer is kept here and put back at
    // the end; otherwise the global would point at a dead object.
    AudioModuleInterface* previous = GetAudioModule();
    SetAudioModule(&module);
    // The fixed stage is gated on this state. If a world were playing, a missing "fixed" entry
    // would no longer be the expected result.
    ASSERT_FALSE(IsWorldPlayingThisFrame());
    AudioFixedUpdateStage(); // the world does not play: nothing
    AudioUpdateStage();      // always
    SetGraphicsEnabled(false);
    VideoTextureUpdateStage(); // no graphics: no video textures, audio all the same
    // With graphics back on, the next call gets past that gate and is stopped by the device check
    // alone, so the two video calls cover separate conditions.
    SetGraphicsEnabled(true);
    VideoTextureUpdateStage(); // no valid device in this process
    EXPECT_EQ((std::vector<std::string>{"update"}), module.calls);
    SetAudioModule(previous);
}

TEST(AudioModuleStages, RegistrationFillsTheStagesAndCleanUpClearsThem)
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    // The count is taken relative to whatever is already registered, so the check holds even if
    // other callbacks are in the list.
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterAudioModule();
    ASSERT_EQ(before + 1, callbacks.initialize.GetCount());
    // The module's twenty classes by id, each named and marked as the module's.
    const std::pair<int32_t, const char*> records[] = {{11, "AudioManager"}, {81, "AudioListener"}, {82, "AudioSource"},
        {83, "AudioClip"}, {180, "AudioBehaviour"}, {271, "SampleClip"}, {164, "AudioReverbFilter"}, {165, "AudioHighPassFilter"},
        {166, "AudioChorusFilter"}, {167, "AudioReverbZone"}, {168, "AudioEchoFilter"}, {169, "AudioLowPassFilter"},
        {170, "AudioDistortionFilter"}, {181, "AudioFilter"}, {240, "AudioMixer"}, {273, "AudioMixerGroup"},
        {272, "AudioMixerSnapshot"}, {237, "BaseVideoTexture"}, {152, "MovieTexture"}, {158, "WebCamTexture"}};
    for (const auto& [classID, name] : records)
    {
        // The lookups come before the initialize callbacks are invoked, so the type records must
        // not depend on the module object existing.
        const TypeRecord* type = FindTypeByClassID(classID);
        ASSERT_NE(nullptr, type) << name;
        EXPECT_STREQ(name, type->className);
        EXPECT_STREQ("Audio", type->module) << name;
    }
    // Walks the base chain by id: 152 derives from 237, which derives from 27, a class outside the
    // list above.
    EXPECT_EQ(FindTypeByClassID(237), FindTypeByClassID(152)->base);
    EXPECT_EQ(FindTypeByClassID(27), FindTypeByClassID(237)->base);
    // The two abstract bases of the audio components are registered but never made.
    for (int32_t abstractID : {180, 181})
    {
        const TypeRecord* type = FindTypeByClassID(abstractID);
        EXPECT_EQ(nullptr, Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default)) << abstractID;
    }

    callbacks.initialize.Invoke();
    AudioModuleInterface* module = GetAudioModule();
    ASSERT_NE(nullptr, module);
    EXPECT_NE(nullptr, PlayerLoopTable[kPlayerLoopAudioFixedUpdate]);
    EXPECT_NE(nullptr, PlayerLoopTable[kPlayerLoopAudioUpdate]);
    EXPECT_NE(nullptr, PlayerLoopTable[kPlayerLoopVideoTextureUpdate]);
    // Without an audio manager audio is off, and every operation answers nothing.
    EXPECT_TRUE(module->IsAudioDisabled());
    EXPECT_EQ(0u, module->GetDSPClock());
    EXPECT_EQ(0, module->GetNumOutputDrivers());
    // There is no result to compare; the call only has to return normally with no manager present.
    module->Update();

    callbacks.cleanup.Invoke();
    EXPECT_EQ(nullptr, GetAudioModule());
    EXPECT_EQ(nullptr, PlayerLoopTable[kPlayerLoopAudioUpdate]);
    EXPECT_EQ(nullptr, PlayerLoopTable[kPlayerLoopVideoTextureUpdate]);
}

namespace
{
    // A headset whose audio output is the test device's driver 2 and whose microphone
    // has its own id.
    const uint8_t s_HeadsetOutput[16] = {0x02, 0x10};
    const uint8_t s_HeadsetMicrophone[16] = {0x4d, 0x49, 0x43};
    // Returns a pointer to the whole 16-byte array, the form the descriptor's callbacks take. The
    // arrays are static, so the address stays valid after the call.
    const uint8_t (*HeadsetOutput())[16] { return &s_HeadsetOutput; }
    const uint8_t (*HeadsetMicrophone())[16] { return &s_HeadsetMicrophone; }
}

TEST(AudioModuleServices, TheXRDeviceSelectsTheHeadsetsOutputAndMicrophoneAndGivesTheOutputBack)
{
    TestAudioDevice output;
    // Three drivers have indices 0 to 2, so the headset's driver 2 is the last valid one.
    output.drivers = 3;
    AudioManager* manager = MakeAudioManagerInSlot();
    manager->Awake(0);
    ASSERT_NE(nullptr, manager->GetFMODSystem());
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    RegisterAudioModule();
    callbacks.initialize.Invoke();
    ASSERT_NE(nullptr, GetAudioModule());
    ASSERT_FALSE(GetAudioModule()->IsAudioDisabled());
    const auto driver = [manager] {
        // Starts at -1 so that a getDriver call that writes nothing cannot pass for driver 0 or 2,
        // the two values expected below.
        int current = -1;
        manager->GetFMODSystem()->getDriver(&current);
        return current;
    };

    VRDeviceDescriptor descriptor;
    // Clearing has to come before the fields are filled in; it leaves every callback not set below
    // null.
    std::memset(&descriptor, 0, sizeof(descriptor));
    std::strcpy(descriptor.deviceName, "headset");
    descriptor.getAudioOutputDeviceId = HeadsetOutput;
    descriptor.getAudioInputDeviceId = HeadsetMicrophone;
    // Capture starts before the device is created, so an error logged while the output is being
    // switched is counted below.
    AudioLogCapture log;
    VRDevice* xr = new VRDevice(descriptor);
    SetVRDeviceModule(xr);
    ASSERT_TRUE(xr->Initialize(false));
    EXPECT_EQ(2, driver());
    EXPECT_EQ(0, std::memcmp(s_HeadsetOutput, manager->GetCurrentOutputDevice(), 16));
    EXPECT_EQ(0, std::memcmp(s_HeadsetMicrophone, manager->GetPreferredRecordDevice(), 16));
    EXPECT_EQ(0, log.Count("XR: Error setting active audio output driver."));
    // Unchanged ids are not applied again.
    EXPECT_FALSE(xr->HaveAudioDevicesChanged());

    // Unloading the device gives the output back to the default driver.
    xr->Shutdown();
    // The global pointer is cleared before the delete so that it never refers to a freed device.
    SetVRDeviceModule(nullptr);
    delete xr;
    EXPECT_EQ(0, driver());
    const uint8_t none[16] = {};
    EXPECT_EQ(0, std::memcmp(none, manager->GetCurrentOutputDevice(), 16));

    // The module is cleaned up while the manager still exists, and the manager goes last. The test
    // device was declared first, so it outlives both.
    callbacks.cleanup.Invoke();
    EXPECT_EQ(nullptr, GetAudioModule());
    DestroyAudioManagerInSlot(manager);
}
