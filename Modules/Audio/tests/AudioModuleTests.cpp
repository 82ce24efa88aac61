#include "Modules/Audio/Public/AudioModule.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/player/loop/ModuleServices.h"
#include "Runtime/player/loop/PlayerLoop.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <gtest/gtest.h>

#include <string>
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
    EXPECT_STREQ("Audio", FindTypeByClassID(AudioManager::kClassID)->module);
    EXPECT_STREQ("Audio", FindTypeByClassID(180)->module);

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
