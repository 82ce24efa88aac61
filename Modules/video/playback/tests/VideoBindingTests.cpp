// The VideoPlayer script calls through the scripting tests' runtime, the module's
// assembly and a probe.
#include "Modules/video/playback/VideoBindings.h"

#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoPlayer.h"
#include "Runtime/objects/DestroyObject.h"
#include "Modules/video/playback/VideoScriptingClasses.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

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
    RegisterVideoClipBindings();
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

std::string CallVideoProbe(const char* method, const char* probeClass = "VideoProbe")
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(scripting::FindClass("VideoProbe.dll", "QuarnTests", probeClass), method);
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

TEST(VideoPlayerBindings, EventsReachTheScriptHandlersInOrderAtTheUpdatesEnd)
{
    ASSERT_TRUE(EnsureVideoScriptRuntime());
    VideoPlayer::SetEventHandler(DispatchVideoPlayerEventToScripts);
    VideoScriptingClasses* classes = GetVideoScriptingClasses();
    ASSERT_NE(classes, nullptr);
    EXPECT_NE(classes->invokeStarted, nullptr);
    EXPECT_NE(classes->invokeErrorReceived, nullptr);
    EXPECT_NE(classes->invokeFrameDropped, nullptr);

    const std::string id = CallVideoProbe("MakeListeningPlayer", "VideoEventProbe");
    ASSERT_NE(id, "exception");
    VideoPlayer* player = dynamic_cast<VideoPlayer*>(InstanceIDToObject(std::stoi(id)));
    ASSERT_NE(player, nullptr);
    // Nothing is raised where it arises: the error waits for the player's update.
    EXPECT_EQ(CallVideoProbe("SetUnplayableUrl", "VideoEventProbe"), "");
    player->Update();
    EXPECT_EQ(CallVideoProbe("Events", "VideoEventProbe"), "error(Can't play movie [http://host/movie.mp4])");

    // The arguments arrive; a throwing handler hands its exception back and the next
    // event still reaches its handler.
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(player);
    ASSERT_NE(wrapper, nullptr);
    InvokeVideoFrameReady(wrapper, 7);
    InvokeVideoClockResyncOccurred(wrapper, 2.5);
    ManagedObjectPtr exception = nullptr;
    InvokeVideoPrepareCompleted(wrapper, &exception);
    EXPECT_NE(exception, nullptr);
    InvokeVideoLoopPointReached(wrapper);
    EXPECT_EQ(CallVideoProbe("Events", "VideoEventProbe"), "error(Can't play movie [http://host/movie.mp4])frame(7)resync(2.5)preparedend");

    EXPECT_EQ(CallVideoProbe("Destroy", "VideoEventProbe"), "");
    VideoPlayer::SetEventHandler(nullptr);
}

// Filled from an assembly that has none of the module's classes, each entry logs once
// and stays null, and an invoker calls nothing and hands back no exception. Built again
// from the module's own assembly, every entry is found and nothing is logged.
TEST(VideoScriptingClasses, MissingEntriesAreLoggedAndCallNothing)
{
    ASSERT_TRUE(EnsureVideoScriptRuntime());
    VideoClip* clip = static_cast<VideoClip*>(
        Object::Produce(&VideoClip::s_TypeRecord, &VideoClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ManagedObjectPtr some = scripting::GetManagedWrapper(clip);
    ASSERT_NE(some, nullptr);
    {
        LogCapture log;
        FillVideoScriptingClasses("VideoProbe.dll");
        const VideoScriptingClasses* classes = GetVideoScriptingClasses();
        ASSERT_NE(classes, nullptr);
        EXPECT_EQ(classes->videoClipPlayable, nullptr);
        EXPECT_EQ(classes->invokeStarted, nullptr);
        EXPECT_EQ(log.Count("Unable to find type [VideoProbe.dll]QuarnEngine.Experimental.Video.VideoClipPlayable"), 1);
        EXPECT_EQ(log.Count("Unable to find method InvokeStartedCallback_Internal in [VideoProbe.dll]QuarnEngine.Video.VideoPlayer"), 1);
        EXPECT_EQ(log.Count("Unable to find"), 9);
        ManagedObjectPtr exception = some;
        InvokeVideoStarted(some, &exception);
        EXPECT_EQ(exception, nullptr);
        exception = some;
        InvokeVideoFrameReady(some, 3, &exception);
        EXPECT_EQ(exception, nullptr);
    }
    // Released, the next use builds it from the module's own assembly.
    ReleaseVideoScriptingClasses();
    LogCapture log;
    const VideoScriptingClasses* classes = GetVideoScriptingClasses();
    ASSERT_NE(classes, nullptr);
    EXPECT_NE(classes->videoClipPlayable, nullptr);
    EXPECT_NE(classes->invokeStarted, nullptr);
    EXPECT_NE(classes->invokeSeekCompleted, nullptr);
    EXPECT_EQ(log.Count("Unable to find"), 0);
    DestroyObjectImmediate(clip);
}

TEST(VideoClipBindings, ScriptsReadTheClipsDescription)
{
    ASSERT_TRUE(EnsureVideoScriptRuntime());
    VideoClip* clip = static_cast<VideoClip*>(
        Object::Produce(&VideoClip::s_TypeRecord, &VideoClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    clip->SetOriginalPath(EngineString("Assets/intro.webm"));
    clip->SetProxySize(64, 48);
    clip->SetFrameCount(90);
    clip->SetFrameRate(30.0);
    clip->SetPixelAspectRatio(4, 3);
    clip->SetAudioTrackCount(1);
    clip->SetAudioChannelCount(0, 2);
    clip->SetAudioSampleRate(0, 48000);
    clip->SetAudioLanguage(0, EngineString("en"));
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(clip);
    ASSERT_NE(wrapper, nullptr);
    const auto describe = [](ManagedObjectPtr argument) {
        ManagedMethodCall call;
        call.ConstructForMethodByName(scripting::FindClass("VideoProbe.dll", "QuarnTests", "VideoClipProbe"), "Describe");
        call.AddObject(argument);
        ManagedObjectPtr exception = nullptr;
        const EngineString result = call.InvokeReturningString(&exception);
        return exception != nullptr ? std::string("exception") : std::string(result.c_str());
    };
    // Tracks past the end answer 0 and an empty language.
    EXPECT_EQ(describe(wrapper), "Assets/intro.webm 64x48 90@30 3 4:3 tracks 1 2/48000/en past [0/0/]");
    DestroyObjectImmediate(clip);
    EXPECT_EQ(describe(wrapper), "null reference");
}

// The clip playable's eleven calls from scripts: its settings round trip, the type test
// answers false without raising for another playable and for a handle naming nothing,
// and the checked calls raise for a null or destroyed handle.
TEST(VideoClipPlayableBindings, ScriptsDriveAClipPlayableThroughItsHandle)
{
    ASSERT_TRUE(EnsureVideoScriptRuntime());
    EXPECT_EQ(CallVideoProbe("Calls", "VideoPlayableProbe"),
        "True|True|False|1.5|2|null|False|False|False|ArgumentException|InvalidOperationException|InvalidOperationException False");
}
