// The VideoPlayer script calls through the scripting tests' runtime, the module's
// assembly and a probe.
#include "Modules/video/playback/VideoBindings.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
bool EnsureVideoScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    RegisterVideoPlayerBindings();
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.AudioModule.dll", "QuarnEngine.VideoModule.dll"}, "VideoProbe.dll");
    if (manager == nullptr)
        return false;
    if (manager->ReloadAssembly() != 0 || scripting::FindClass("VideoProbe.dll", "QuarnTests", "VideoProbe") == nullptr)
    {
        ADD_FAILURE() << "the video test assemblies did not load";
        return false;
    }
    s_State = 1;
    return true;
}

std::string CallVideoProbe(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(scripting::FindClass("VideoProbe.dll", "QuarnTests", "VideoProbe"), method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}
} // namespace

TEST(VideoPlayerBindings, TrackCountsNullPlayersAndSettings)
{
    ASSERT_TRUE(EnsureVideoScriptRuntime());
    EXPECT_EQ(CallVideoProbe("MaxTrackCount"), "64");
    EXPECT_EQ(CallVideoProbe("ControlledTracks"), "Cannot control more than 64 tracks.|64");
    EXPECT_EQ(CallVideoProbe("Destroyed"), "5");
    EXPECT_EQ(CallVideoProbe("Settings"), "GameTimeSource CameraNearPlane Stretch Url http://host/clip.webm _Video 0.001 True False True True True");
}
