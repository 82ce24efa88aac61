#include "Modules/Audio/Public/AudioModule.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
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
    AudioModuleInterface* previous = GetAudioModule();
    SetAudioModule(&module);
    ASSERT_FALSE(IsWorldPlayingThisFrame());
    AudioFixedUpdateStage(); // the world does not play: nothing
    AudioUpdateStage();      // always
    SetGraphicsEnabled(false);
    VideoTextureUpdateStage(); // no graphics: no video textures, audio all the same
    SetGraphicsEnabled(true);
    VideoTextureUpdateStage(); // no valid device in this process
    EXPECT_EQ((std::vector<std::string>{"update"}), module.calls);
    SetAudioModule(previous);
}

TEST(AudioModuleStages, RegistrationFillsTheStagesAndCleanUpClearsThem)
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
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
        const TypeRecord* type = FindTypeByClassID(classID);
        ASSERT_NE(nullptr, type) << name;
        EXPECT_STREQ(name, type->className);
        EXPECT_STREQ("Audio", type->module) << name;
    }
    EXPECT_EQ(FindTypeByClassID(237), FindTypeByClassID(152)->base);
    EXPECT_EQ(FindTypeByClassID(27), FindTypeByClassID(237)->base);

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
    module->Update();

    callbacks.cleanup.Invoke();
    EXPECT_EQ(nullptr, GetAudioModule());
    EXPECT_EQ(nullptr, PlayerLoopTable[kPlayerLoopAudioUpdate]);
    EXPECT_EQ(nullptr, PlayerLoopTable[kPlayerLoopVideoTextureUpdate]);
}
