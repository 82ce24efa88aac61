#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoPlaybackManager.h"
#include "Modules/video/playback/VideoPlayer.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "VideoTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{
std::vector<VideoPlayerEvent> s_Events;
void RecordEvent(VideoPlayer&, const VideoPlayerEvent& event)
{
    s_Events.push_back(event);
}

template<class T>
T* Produce()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

class VideoPlayerControlTest : public VideoTest
{
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        s_Events.clear();
        VideoPlayer::SetEventHandler(RecordEvent);
    }
    void TearDown() override
    {
        VideoPlayer::SetEventHandler(nullptr);
        DestroyVideoPlaybackManager();
        // A playback destroyed while opening leaves its open's main-thread half queued:
        // it only frees its record.
        if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
            queue->ExecuteMainThreadJobs();
        VideoTest::TearDown();
    }

    // One frame of the player loop as the video manager runs it.
    static void Frame(VideoPlayer& player)
    {
        if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
            queue->ExecuteMainThreadJobs();
        UpdateVideoPlaybacks();
        player.Update();
        std::this_thread::yield();
    }

    std::vector<VideoPlayerEvent::Kind> Kinds()
    {
        std::vector<VideoPlayerEvent::Kind> kinds;
        for (const VideoPlayerEvent& event : s_Events)
            kinds.push_back(event.kind);
        return kinds;
    }
};
} // namespace

TEST_F(VideoPlayerControlTest, AClipPreparesPlaysAndShowsItsFirstFrame)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 30;
    options.fillFrame = SolidWebMFrames(16, 16, kVideoTestRed.y, kVideoTestRed.cb, kVideoTestRed.cr);
    const std::string path = WriteClip("red.webm", options);
    VideoClip* clip = Produce<VideoClip>();
    clip->SetOriginalPath(EngineString("Assets/red.webm"));
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    VideoPlayer* player = Produce<VideoPlayer>();
    player->ResetWithContext();
    // These players present from memory: no decode shader is registered here.
    player->SetRenderTextureOutput(false);
    player->SetVideoClipID(clip->GetInstanceID());
    // A seek before the playback exists waits for it; speeds stay above 0.001.
    player->SetTime(0.0);
    player->SetPlaybackSpeed(0.0f);
    EXPECT_FLOAT_EQ(player->GetPlaybackSpeed(), 0.001f);
    player->SetPlaybackSpeed(1.0f);
    player->Play();
    ASSERT_NE(player->GetPlayback(), nullptr);
    EXPECT_FALSE(player->IsPlaying());
    // Events wait for the end of the update.
    EXPECT_TRUE(s_Events.empty());
    while (!player->IsPrepared())
        Frame(*player);
    EXPECT_EQ(Kinds(), (std::vector<VideoPlayerEvent::Kind>{VideoPlayerEvent::kStarted, VideoPlayerEvent::kPrepareCompleted}));
    EXPECT_TRUE(player->IsPlaying());
    ASSERT_NE(player->GetTexture(), nullptr);
    EXPECT_EQ(player->GetFrameCount(), 30u);
    while (player->GetPlayback()->GetReadyFrameCount() == 0)
        Frame(*player);
    Frame(*player);
    // An opaque clip's picture is RGB24, in a texture hidden and never saved.
    Texture2D* texture = dynamic_cast<Texture2D*>(player->GetTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetTextureFormat(), 3);
    EXPECT_EQ(texture->GetHideFlags(), 61u);
    ImageReference image;
    ASSERT_TRUE(texture->GetWritableImageReference(image, 0, 0));
    const uint8_t* pixel = image.GetRowPtr(8) + 8 * 3;
    EXPECT_NEAR(pixel[0], 255, 8);
    EXPECT_NEAR(pixel[1], 0, 8);
    player->Stop();
    EXPECT_EQ(player->GetPlayback(), nullptr);
    EXPECT_EQ(player->GetTexture(), nullptr);
    DestroyObjectImmediate(player);
    DestroyObjectImmediate(clip);
}

TEST_F(VideoPlayerControlTest, TrackLanguagesComeFromThePlaybackOnceThereIsOne)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 10;
    options.audioTracks.resize(2);
    options.audioTracks[0].language = "fre";
    options.audioTracks[1].language = "ger";
    const std::string path = WriteClip("languages.webm", options);
    // The asset's languages differ from the file's: before a playback exists the
    // asset answers, then the media.
    VideoClip* clip = Produce<VideoClip>();
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    clip->SetAudioTrackCount(2);
    clip->SetAudioLanguage(0, EngineString("eng"));
    VideoPlayer* player = Produce<VideoPlayer>();
    player->ResetWithContext();
    player->SetRenderTextureOutput(false);
    player->SetVideoClipID(clip->GetInstanceID());
    EXPECT_STREQ(player->GetAudioLanguageCode(0).c_str(), "eng");
    player->Prepare();
    ASSERT_NE(player->GetPlayback(), nullptr);
    while (!player->GetPlayback()->IsOpenCompleted())
        Frame(*player);
    EXPECT_STREQ(player->GetAudioLanguageCode(0).c_str(), "fre");
    EXPECT_STREQ(player->GetAudioLanguageCode(1).c_str(), "ger");
    EXPECT_STREQ(player->GetAudioLanguageCode(2).c_str(), "");
    player->Stop();
    // A URL has no asset: only its playback knows the languages.
    player->SetDataSource(1);
    player->SetUrl(EngineString(path.c_str()));
    EXPECT_STREQ(player->GetAudioLanguageCode(1).c_str(), "");
    player->Prepare();
    ASSERT_NE(player->GetPlayback(), nullptr);
    while (!player->GetPlayback()->IsOpenCompleted())
        Frame(*player);
    EXPECT_STREQ(player->GetAudioLanguageCode(1).c_str(), "ger");
    DestroyObjectImmediate(player);
    DestroyObjectImmediate(clip);
}

TEST_F(VideoPlayerControlTest, AClipThatCannotPlayRaisesTheError)
{
    VideoClip* clip = Produce<VideoClip>();
    clip->SetOriginalPath(EngineString("Assets/missing.webm"));
    clip->SetExternalResources(EngineString("/nonexistent/sharedassets0.resource"), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    VideoPlayer* player = Produce<VideoPlayer>();
    player->ResetWithContext();
    // These players present from memory: no decode shader is registered here.
    player->SetRenderTextureOutput(false);
    player->SetVideoClipID(clip->GetInstanceID());
    player->Play();
    while (player->GetPlayback() != nullptr)
        Frame(*player);
    // The error is queued where the playback failed (at its creation, or when its open
    // failed) and handed out by the player's next update.
    Frame(*player);
    EXPECT_EQ(player->GetPlayback(), nullptr);
    ASSERT_FALSE(s_Events.empty());
    EXPECT_EQ(s_Events.back().kind, VideoPlayerEvent::kErrorReceived);
    EXPECT_EQ(s_Events.back().message, "VideoPlayer cannot play clip : Assets/missing.webm");
    TakeLog();
    // A clip of a format without decoder fails at once.
    clip->SetFormat(kVideoMediaFormatOgg);
    s_Events.clear();
    player->Play();
    Frame(*player);
    ASSERT_EQ(s_Events.size(), 1u);
    EXPECT_EQ(s_Events[0].message, "VideoPlayer cannot play clip : Assets/missing.webm");
    DestroyObjectImmediate(player);
    DestroyObjectImmediate(clip);
}

TEST_F(VideoPlayerControlTest, AClipStoredOutsideTheGamesDataFailsAsAMissingFileDoes)
{
    // The clip's bytes are on disk in every case; only the first stored path lies in the
    // game's data (the test's folder): the others reach it through "..", name a file
    // outside it or a download, and fail at once with the missing file's error.
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 3;
    const std::string inside = WriteClip("red.webm", options);
    std::filesystem::create_directory(GetFolder() + "/sub");
    char outside[] = "/tmp/quarn-video-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string outsideFolder = outside;
    std::filesystem::copy_file(inside, outsideFolder + "/red.webm", std::filesystem::copy_options::overwrite_existing);
    const struct
    {
        std::string path;
        bool plays;
    } kPaths[] = {
        {inside, true},
        {GetFolder() + "/sub/../red.webm", false},
        {outsideFolder + "/red.webm", false},
        {"http://127.0.0.1:9/red.webm", false},
    };
    VideoClip* clip = Produce<VideoClip>();
    clip->SetOriginalPath(EngineString("Assets/red.webm"));
    clip->SetFormat(kVideoMediaFormatWebM);
    VideoPlayer* player = Produce<VideoPlayer>();
    player->ResetWithContext();
    player->SetRenderTextureOutput(false);
    player->SetVideoClipID(clip->GetInstanceID());
    for (const auto& row : kPaths)
    {
        clip->SetExternalResources(EngineString(row.path.c_str()), 0, 0);
        s_Events.clear();
        player->Play();
        EXPECT_EQ(row.plays, player->GetPlayback() != nullptr) << row.path;
        Frame(*player);
        if (!row.plays)
        {
            ASSERT_EQ(s_Events.size(), 1u) << row.path;
            EXPECT_EQ(s_Events[0].kind, VideoPlayerEvent::kErrorReceived) << row.path;
            EXPECT_EQ(s_Events[0].message, "VideoPlayer cannot play clip : Assets/red.webm") << row.path;
        }
        player->Stop();
        TakeLog();
    }
    DestroyObjectImmediate(player);
    DestroyObjectImmediate(clip);
    std::filesystem::remove_all(outsideFolder);
}

TEST_F(VideoPlayerControlTest, TheMaterialOverrideFollowsTheFirstFrameAndStop)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 10;
    const std::string path = WriteClip("override.webm", options);
    VideoClip* clip = Produce<VideoClip>();
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    GameObject* object = CreateGameObjectWithComponents("screen", "Transform", "MeshRenderer", "VideoPlayer", nullptr);
    VideoPlayer* player = object->QueryComponent<VideoPlayer>();
    Renderer* renderer = object->QueryComponent<Renderer>();
    player->ResetWithContext();
    // These players present from memory: no decode shader is registered here.
    player->SetRenderTextureOutput(false);
    ASSERT_EQ(player->GetRenderMode(), kVideoRenderMaterialOverride);
    player->SetVideoClipID(clip->GetInstanceID());
    player->Play();
    const int32_t mainTex = PropertyNameToID("_MainTex");
    EXPECT_LT(renderer->GetWritableCustomProperties().FindProperty(mainTex, kShaderPropTexture), 0);
    while (player->GetPlayback() == nullptr || player->GetPlayback()->GetReadyFrameCount() == 0 || !player->IsPrepared())
        Frame(*player);
    Frame(*player);
    ShaderPropertySheet& sheet = renderer->GetWritableCustomProperties();
    EXPECT_GE(sheet.FindProperty(mainTex, kShaderPropTexture), 0);
    const uint32_t withTexture = sheet.GetHash();
    player->Stop();
    EXPECT_NE(renderer->GetWritableCustomProperties().GetHash(), withTexture);
    DestroyObjectImmediate(object);
    DestroyObjectImmediate(clip);
}

TEST_F(VideoPlayerControlTest, DirectAudioOutputSaysItIsNotSupportedOnce)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 4;
    options.audioTracks.resize(1);
    const std::string path = WriteClip("direct.webm", options);
    VideoClip* clip = Produce<VideoClip>();
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    clip->SetAudioTrackCount(1);
    VideoPlayer* player = Produce<VideoPlayer>();
    player->ResetWithContext();
    // These players present from memory: no decode shader is registered here.
    player->SetRenderTextureOutput(false);
    player->SetVideoClipID(clip->GetInstanceID());
    player->CheckConsistency();
    player->SetAudioOutputMode(kVideoAudioOutputDirect);
    TakeLog();
    player->Prepare();
    EXPECT_EQ(CountLog("Direct audio output mode not yet supported for this VideoPlayer backend. Use the AudioSource output mode instead."), 1);
    DestroyObjectImmediate(player);
    DestroyObjectImmediate(clip);
}

TEST_F(VideoPlayerControlTest, UrlsAndTheExternalReferenceTime)
{
    VideoPlayer* player = Produce<VideoPlayer>();
    player->ResetWithContext();
    // These players present from memory: no decode shader is registered here.
    player->SetRenderTextureOutput(false);
    // Only the URL's checks are looked at here: a URL set in a playing world would start
    // a download.
    player->SetPlayOnAwake(false);
    // The event waits in the player's queue, a dynamic array.
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    player->SetUrlFromScript(EngineString("http://host/movie.mp4"));
    memory.SetLabelCounting(false);
    EXPECT_GE(memory.GetLabelAllocationCount(kMemDynamicArray), 1u);
    EXPECT_EQ(player->GetDataSource(), 0);
    EXPECT_TRUE(player->GetUrl().empty());
    player->SetUrlFromScript(EngineString("http://host/clip.webm"));
    EXPECT_EQ(player->GetDataSource(), 1);
    EXPECT_STREQ(player->GetUrl().c_str(), "http://host/clip.webm");
    player->Update();
    ASSERT_EQ(s_Events.size(), 1u);
    EXPECT_EQ(s_Events[0].kind, VideoPlayerEvent::kErrorReceived);
    EXPECT_EQ(s_Events[0].message, "Can't play movie [http://host/movie.mp4]");
    // The external time is set only under its own reference.
    player->SetExternalReferenceTime(4.0);
    EXPECT_EQ(CountLog("VideoPlayer::SetExternalReferenceTime : Only in kExternalTimeReference can the clock be set."), 1);
    EXPECT_EQ(player->GetExternalReferenceTime(), 0.0);
    player->SetTimeReference(2);
    player->SetExternalReferenceTime(4.0);
    EXPECT_EQ(player->GetExternalReferenceTime(), 4.0);
    DestroyObjectImmediate(player);
}

TEST_F(VideoPlayerControlTest, ADriftCorrectionUnderTheExternalClockTellsTheScripts)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 60;
    const std::string path = WriteClip("resync.webm", options);
    VideoClip* clip = Produce<VideoClip>();
    clip->SetOriginalPath(EngineString("Assets/resync.webm"));
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    VideoPlayer* player = Produce<VideoPlayer>();
    player->ResetWithContext();
    player->SetRenderTextureOutput(false);
    player->SetVideoClipID(clip->GetInstanceID());
    player->SetTimeReference(2);
    player->Play();
    ASSERT_NE(player->GetPlayback(), nullptr);
    while (!player->IsPrepared())
        Frame(*player);
    ASSERT_TRUE(player->IsPlaying());
    s_Events.clear();
    // The external clock stands still while the playback's runs on: once they are
    // more than five frames apart the playback seeks to the external time.
    player->SetExternalReferenceTime(0.5);
    const auto resync = [] {
        return std::find_if(s_Events.begin(), s_Events.end(),
            [](const VideoPlayerEvent& event) { return event.kind == VideoPlayerEvent::kClockResyncOccurred; });
    };
    for (int frame = 0; frame < 100000 && resync() == s_Events.end(); ++frame)
        Frame(*player);
    ASSERT_NE(resync(), s_Events.end());
    // It carries the time the correction landed on, within the two-second clip.
    EXPECT_GE(resync()->time, 0.0);
    EXPECT_LE(resync()->time, 2.0);
    player->Stop();
    DestroyObjectImmediate(player);
    DestroyObjectImmediate(clip);
}

TEST_F(VideoPlayerControlTest, PauseAndStepBeforeAPlaybackDiscardTheWaitingSeek)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    const std::string path = WriteClip("waiting.webm", options);
    VideoClip* clip = Produce<VideoClip>();
    clip->SetOriginalPath(EngineString("Assets/waiting.webm"));
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    // keep: nothing happens to the seek; the others drop it before the playback exists.
    for (const char* call : {"keep", "Pause", "StepForward"})
    {
        SCOPED_TRACE(call);
        VideoPlayer* player = Produce<VideoPlayer>();
        player->ResetWithContext();
        player->SetRenderTextureOutput(false);
        player->SetVideoClipID(clip->GetInstanceID());
        player->SetFrame(10);
        if (std::string(call) == "Pause")
            player->Pause();
        else if (std::string(call) == "StepForward")
            player->StepForward();
        player->Prepare();
        ASSERT_NE(player->GetPlayback(), nullptr);
        // A seek still waiting is handed to the playback as it is made.
        EXPECT_EQ(player->GetPlayback()->GetClock().IsSeekUnderWay(), std::string(call) == "keep");
        player->Stop();
        DestroyObjectImmediate(player);
    }
    DestroyObjectImmediate(clip);
}

TEST_F(VideoPlayerControlTest, SourceChangesAndEnablingRestartAPlayerThatPlaysOnAwake)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 10;
    const std::string path = WriteClip("awake.webm", options);
    VideoClip* clip = Produce<VideoClip>();
    clip->SetOriginalPath(EngineString("Assets/awake.webm"));
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    const bool ownsManager = GetVideoManager() == nullptr;
    if (ownsManager)
        CreateVideoManager();
    GameObject* object = CreateGameObjectWithComponents("screen", "Transform", "Camera", "VideoPlayer", nullptr);
    ASSERT_NE(object, nullptr);
    VideoPlayer* player = object->QueryComponent<VideoPlayer>();
    Camera* camera = object->QueryComponent<Camera>();
    player->ResetWithContext();
    // These players present from memory: no decode shader is registered here.
    player->SetRenderTextureOutput(false);
    ASSERT_EQ(player->GetRenderMode(), kVideoRenderCameraFarPlane);
    ASSERT_TRUE(player->GetPlayOnAwake());
    ASSERT_TRUE(player->IsAddedToManager());
    const size_t callbacks = camera->GetRenderCallbackCount();

    // A new clip on an enabled player in a playing world starts it, drawn by its camera.
    player->SetDataSource(1);
    player->SetClip(clip->GetInstanceID());
    EXPECT_EQ(player->GetDataSource(), 0);
    ThreadedVideoPlayback* first = player->GetPlayback();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(player->GetRegisteredCameraStage(), 0);
    EXPECT_EQ(camera->GetRenderCallbackCount(), callbacks + 1);
    // The same clip again leaves the playback alone.
    player->SetClip(clip->GetInstanceID());
    EXPECT_EQ(player->GetPlayback(), first);

    // A URL source without URL has nothing to play: stopped, off the camera.
    player->SetSource(1);
    EXPECT_EQ(player->GetPlayback(), nullptr);
    EXPECT_EQ(player->GetRegisteredCameraStage(), 3);
    EXPECT_EQ(camera->GetRenderCallbackCount(), callbacks);
    player->SetSource(0);
    EXPECT_NE(player->GetPlayback(), nullptr);

    // Disabling stops it and leaves the camera; enabling starts it again.
    player->SetEnabled(false);
    EXPECT_EQ(player->GetPlayback(), nullptr);
    EXPECT_EQ(camera->GetRenderCallbackCount(), callbacks);
    player->SetEnabled(true);
    EXPECT_NE(player->GetPlayback(), nullptr);
    EXPECT_EQ(camera->GetRenderCallbackCount(), callbacks + 1);
    int started = 0;
    for (const VideoPlayerEvent& event : s_Events)
        started += event.kind == VideoPlayerEvent::kStarted ? 1 : 0;
    Frame(*player);
    for (const VideoPlayerEvent& event : s_Events)
        started += event.kind == VideoPlayerEvent::kStarted ? 1 : 0;
    EXPECT_EQ(started, 3);

    DestroyObjectImmediate(object);
    if (ownsManager)
        DestroyVideoManager();
    DestroyObjectImmediate(clip);
}

// A script that gives a disabled player (or one on an inactive GameObject) a source in
// a playing world gets a playback and the started event, as an enabled one does.
TEST_F(VideoPlayerControlTest, ASourceSetOnADisabledPlayerStillPlaysOnAwake)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 10;
    const std::string path = WriteClip("disabled.webm", options);
    VideoClip* clip = Produce<VideoClip>();
    clip->SetOriginalPath(EngineString("Assets/disabled.webm"));
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    Texture2D* target = Produce<Texture2D>();
    target->Reset();
    struct Case
    {
        const char* what;
        void (*set)(VideoPlayer& player, int32_t clipID, int32_t targetID);
    };
    const Case cases[] = {
        {"clip", [](VideoPlayer& player, int32_t clipID, int32_t) { player.SetClip(clipID); }},
        {"source",
            [](VideoPlayer& player, int32_t clipID, int32_t) {
                player.SetVideoClipID(clipID);
                player.SetDataSource(1);
                player.SetSource(0);
            }},
        {"target texture",
            [](VideoPlayer& player, int32_t clipID, int32_t targetID) {
                player.SetVideoClipID(clipID);
                player.SetTargetTexture(targetID);
            }},
    };
    for (const Case& test : cases)
    {
        s_Events.clear();
        GameObject* object = CreateGameObjectWithComponents("screen", "Transform", "VideoPlayer", nullptr);
        ASSERT_NE(object, nullptr);
        VideoPlayer* player = object->QueryComponent<VideoPlayer>();
        player->ResetWithContext();
        player->SetRenderTextureOutput(false);
        ASSERT_TRUE(player->GetPlayOnAwake());
        player->SetEnabled(false);
        ASSERT_FALSE(player->IsAddedToManager());
        test.set(*player, clip->GetInstanceID(), target->GetInstanceID());
        EXPECT_NE(player->GetPlayback(), nullptr) << test.what;
        Frame(*player);
        EXPECT_EQ(Kinds(), std::vector<VideoPlayerEvent::Kind>{VideoPlayerEvent::kStarted}) << test.what;
        DestroyObjectImmediate(object);
    }
    DestroyObjectImmediate(target);
    DestroyObjectImmediate(clip);
}

// In render mode 3 the renderer gets the output texture when the player becomes
// prepared, before a frame is shown, and again when the render mode returns to 3.
TEST_F(VideoPlayerControlTest, ThePreparedStepAndARenderModeChangeSetTheMaterialOverride)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 10;
    const std::string path = WriteClip("prepared-override.webm", options);
    VideoClip* clip = Produce<VideoClip>();
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    GameObject* object = CreateGameObjectWithComponents("screen", "Transform", "MeshRenderer", "VideoPlayer", nullptr);
    VideoPlayer* player = object->QueryComponent<VideoPlayer>();
    Renderer* renderer = object->QueryComponent<Renderer>();
    player->ResetWithContext();
    player->SetRenderTextureOutput(false);
    ASSERT_EQ(player->GetRenderMode(), kVideoRenderMaterialOverride);
    player->SetVideoClipID(clip->GetInstanceID());
    // Shown frames would set it too: the player is kept from showing any.
    player->Pause();
    player->Prepare();
    const int32_t mainTex = PropertyNameToID("_MainTex");
    const auto boundTexture = [&] {
        const ShaderPropertySheet& sheet = renderer->GetWritableCustomProperties();
        const int32_t index = sheet.FindProperty(mainTex, kShaderPropTexture);
        return index >= 0 ? sheet.GetTextureEntry(index).textureID : 0;
    };
    while (!player->IsPrepared())
        Frame(*player);
    ASSERT_NE(player->GetTexture(), nullptr);
    const int32_t prepared = boundTexture();
    EXPECT_NE(prepared, 0);
    player->SetRenderMode(kVideoRenderCameraFarPlane);
    EXPECT_EQ(boundTexture(), 0);
    player->SetRenderMode(kVideoRenderMaterialOverride);
    EXPECT_NE(boundTexture(), 0);
    player->Stop();
    EXPECT_EQ(boundTexture(), 0);
    DestroyObjectImmediate(object);
    DestroyObjectImmediate(clip);
}
