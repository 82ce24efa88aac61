// The video decode passes: without "Hidden/VideoDecode" every lookup fails once and
// GPU decoding refuses to start; with the project's shader on the software GL driver a
// player decodes its clip's planes into a render texture (its target when the size is
// the video's) or draws its picture into a target of another size.

#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoClipPlayable.h"
#include "Modules/video/playback/VideoManager.h"
#include "Modules/video/playback/VideoDecodePasses.h"
#include "Modules/video/playback/VideoMediaInfo.h"
#include "Modules/video/playback/VideoMediaMemoryOutput.h"
#include "Modules/video/playback/VideoPlayback.h"
#include "Modules/video/playback/VideoPlaybackManager.h"
#include "Modules/video/playback/VideoPlayer.h"
#include "Modules/video/playback/WebMMediaSource.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "VideoTestSupport.h"
#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
template<class T>
T* Produce()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// One main-thread turn of the video module: finished opens, the playbacks, the player.
void Frame(VideoPlayer* player)
{
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ExecuteMainThreadJobs();
    UpdateVideoPlaybacks();
    if (player != nullptr)
    {
        player->Update();
        player->Present();
    }
    std::this_thread::yield();
}

class VideoDecodePassTest : public VideoTest
{
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        ReleaseVideoDecodeResources();
    }
    void TearDown() override
    {
        ReleaseVideoDecodeResources();
        DestroyVideoPlaybackManager();
        if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
            queue->ExecuteMainThreadJobs();
        VideoTest::TearDown();
    }
    std::string RedClip(const char* name, int32_t width, int32_t height)
    {
        WebMWriterOptions options;
        options.width = width;
        options.height = height;
        options.frameCount = 30;
        options.fillFrame = SolidWebMFrames(width, height, kVideoTestRed.y, kVideoTestRed.cb, kVideoTestRed.cr);
        return WriteClip(name, options);
    }
};

// No decode shader: the material message once, the pass message for each of the seven
// passes, no second lookup until the resources are released; the blits refuse, and a
// playback decoding on the GPU ends its open with the output's status 8 and the
// playback's error 2.
TEST_F(VideoDecodePassTest, WithoutTheShaderEveryPassIsMissingAndGPUDecodingFails)
{
    TakeLog();
    const VideoDecodePassSlot* slot = GetVideoDecodePass(kVideoDecodeYCbCrToRGB1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->passIndex, -1);
    EXPECT_EQ(slot->material, nullptr);
    EXPECT_EQ(CountLog("Could not find material Hidden/VideoDecode"), 1);
    EXPECT_EQ(CountLog("Could not find video decode shader pass "), 7);
    EXPECT_EQ(CountLog(" in shader <not found>"), 7);
    EXPECT_EQ(CountLog("Could not find video decode shader pass Flip_SemiPlanarYCbCrA_To_RGBA in shader <not found>"), 1);
    TakeLog();
    EXPECT_FALSE(HasVideoDecodeMaterial());
    EXPECT_EQ(GetVideoDecodePass(kVideoDecodePassCount), nullptr);
    EXPECT_FALSE(BlitVideoPlanes(kVideoDecodeYCbCrToRGB1, nullptr, nullptr, nullptr, nullptr));
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    EXPECT_FALSE(BlitVideoRGBA(kVideoDecodeFlipRGBAToRGBA, nullptr, nullptr, scale, offset));
    EXPECT_FALSE(BlitVideoTwoPlanes(kVideoDecodeFlipSemiPlanarYCbCrToRGB1, nullptr, nullptr, nullptr));
    EXPECT_TRUE(TakeLog().empty());
    // Released at shut-down, everything is looked up again on the next request.
    ReleaseVideoDecodeResources();
    EXPECT_FALSE(HasVideoDecodeMaterial());
    EXPECT_EQ(CountLog("Could not find material Hidden/VideoDecode"), 1);
    EXPECT_EQ(CountLog("Could not find video decode shader pass "), 7);
    TakeLog();

    const std::string path = RedClip("planes.webm", 16, 16);
    ThreadedVideoPlayback* playback = CreateVideoPlaybackFromFile(path.c_str(), "", 0, 0, kVideoMediaFormatWebM, true, false, nullptr, nullptr, nullptr);
    ASSERT_NE(playback, nullptr);
    while (!playback->IsOpenCompleted())
        Frame(nullptr);
    ASSERT_TRUE(playback->IsOpenCompleted());
    ASSERT_NE(playback->GetOutput(), nullptr);
    EXPECT_TRUE(playback->GetOutput()->UsesGPUDecoding());
    EXPECT_EQ(playback->GetOutput()->GetStatus(), VideoMediaMemoryOutput::kStatusNoDecodeShader);
    EXPECT_EQ(playback->GetError(), 2);
    ReleaseVideoPlayback(playback);
}

namespace
{
void FillerCallback(void*)
{
}
} // namespace

// The composite's first preparation registers the reset of the table's spare entries
// once on the scene-load list; the release at shut-down takes it off again. On a full
// list the registration is refused with the list's message.
TEST_F(VideoDecodePassTest, TheCompositeRegistersItsResetOnceOnTheSceneLoadList)
{
    CallbackRegistry::EventCallbacks& list = GetGlobalCallbacks().sceneLoadCompleted;
    const uint32_t before = list.GetCount();
    PrepareVideoComposite();
    PrepareVideoComposite();
    EXPECT_EQ(list.GetCount(), before + 1);
    ReleaseVideoDecodeResources();
    EXPECT_EQ(list.GetCount(), before);
    PrepareVideoComposite();
    EXPECT_EQ(list.GetCount(), before + 1);
    ReleaseVideoDecodeResources();
    TakeLog();

    std::vector<char> fillers(CallbackRegistry::EventCallbacks::kMaxCallback - before);
    for (char& filler : fillers)
        list.Register(&FillerCallback, &filler);
    ASSERT_EQ(list.GetCount(), CallbackRegistry::EventCallbacks::kMaxCallback);
    PrepareVideoComposite();
    EXPECT_EQ(CountLog("Callback registration failed. Increase kMaxCallback."), 1);
    EXPECT_EQ(list.GetCount(), CallbackRegistry::EventCallbacks::kMaxCallback);
    for (char& filler : fillers)
        list.Unregister(&FillerCallback, &filler);
    ReleaseVideoDecodeResources();
    EXPECT_EQ(list.GetCount(), before);
    TakeLog();
}

// The stereo layouts of the composite quad: the left eye's half and the right eye's
// offset to the other half.
TEST(VideoCompositeLayout, StereoLayoutsShowTheLeftEyesHalf)
{
    struct Case
    {
        int32_t layout;
        VideoCompositeQuad expected;
    };
    const Case cases[] = {
        {0, {0.0f, 0.0f, 1.0f, 1.0f, {0.0f, 0.0f}}},
        {1, {0.0f, 0.0f, 0.5f, 1.0f, {0.5f, 0.0f}}},
        {2, {0.0f, 0.5f, 1.0f, 1.0f, {0.0f, -0.5f}}},
        // Unknown layouts draw the whole picture.
        {7, {0.0f, 0.0f, 1.0f, 1.0f, {0.0f, 0.0f}}},
    };
    for (const Case& test : cases)
    {
        const VideoCompositeQuad quad = LayoutVideoComposite(test.layout, 0.0f, 0.0f, 1.0f, 1.0f);
        EXPECT_FLOAT_EQ(quad.s0, test.expected.s0) << test.layout;
        EXPECT_FLOAT_EQ(quad.t0, test.expected.t0) << test.layout;
        EXPECT_FLOAT_EQ(quad.s1, test.expected.s1) << test.layout;
        EXPECT_FLOAT_EQ(quad.t1, test.expected.t1) << test.layout;
        EXPECT_FLOAT_EQ(quad.rightEyeOffset[0], test.expected.rightEyeOffset[0]) << test.layout;
        EXPECT_FLOAT_EQ(quad.rightEyeOffset[1], test.expected.rightEyeOffset[1]) << test.layout;
    }
}

// A core GL context on a small offscreen window with the GL device over it, the
// temporary render-texture pool, and "Hidden/BlitCopy" and "Hidden/VideoDecode"
// registered by name.
class VideoDecodeGL : public VideoDecodePassTest
{
protected:
    void SetUp() override
    {
        VideoDecodePassTest::SetUp();
        GetGraphicsCaps().Reset();
        GetGLCaps().Clear();
        if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(InitializeVideoSystem()) << GetWindowSystemError();
        // The GL library stays loaded for the whole binary.
        static const bool s_LibraryHeld = HoldGLLibrary();
        (void)s_LibraryHeld;
        ResetGLAttributes();
        SetGLContextAttributes(GLLevelOfVersion(4, 5));
        SetGLFramebufferAttributes(false);
        SDL_Window* window = CreateOffscreenWindow(64, 64);
        ASSERT_NE(nullptr, window) << GetWindowSystemError();
        m_Context.window = window;
        m_Context.glContext = CreateSDLGLContext(window);
        ASSERT_NE(nullptr, m_Context.glContext) << GetWindowSystemError();
        SetMasterGraphicsContext(&m_Context);
        m_Device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(nullptr, m_Device);
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
        m_OwnsPassContext = GetDefaultPassContextPtr() == nullptr;
        if (m_OwnsPassContext)
            CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        CreateRenderBufferManager();
        m_Mapper = Produce<ScriptMapper>();
        GetManagerContext().SetManager(kManagerScriptMapper, m_Mapper);
        for (FixtureShaderKind kind : {FixtureShaderKind::BlitCopy, FixtureShaderKind::VideoDecode})
        {
            m_Shaders.push_back(MakeFixtureShader(kind));
            m_Mapper->AddShader(*m_Shaders.back());
        }
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
        DestroyVideoPlaybackManager();
        if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
            queue->ExecuteMainThreadJobs();
        ReleaseVideoDecodeResources();
        if (Material* blit = GetBlitMaterial(kBlitMaterialCopy))
            DestroyObjectImmediate(blit);
        CleanupBlitMaterials();
        GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
        if (m_Mapper != nullptr)
            DestroyObjectImmediate(m_Mapper);
        for (Shader* shader : m_Shaders)
            DestroyObjectImmediate(shader);
        if (m_Device != nullptr)
        {
            RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
            GetRenderBufferManagerPtr()->ReleaseAll();
            DestroyRenderBufferManager();
            RenderTextureSurfaceMap::Destroy();
            if (m_OwnsPassContext)
                DestroyGlobalShaderPassContext();
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            QuarnDelete(m_Device, kMemGfxDevice);
        }
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        if (m_Context.glContext != nullptr)
        {
            MakeGLContextCurrent(nullptr, nullptr);
            DeleteGLContext(m_Context.glContext);
        }
        if (m_Context.window != nullptr)
            DestroyWindow(static_cast<SDL_Window*>(m_Context.window));
        GetGLCaps().Clear();
        SetCurrentGLCallLayer(nullptr);
        GetGraphicsCaps().Reset();
        VideoDecodePassTest::TearDown();
    }
    template<class T>
    T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    RenderTexture* Target(int32_t width, int32_t height)
    {
        RenderTexture* target = Keep(Produce<RenderTexture>());
        target->SetWidth(width);
        target->SetHeight(height);
        EXPECT_TRUE(target->Create());
        return target;
    }
    // The texel of a render texture, read back through a readable texture.
    std::array<int, 4> Texel(RenderTexture* texture, int x, int y)
    {
        Texture2D* read = Keep(Produce<Texture2D>());
        EXPECT_TRUE(read->InitTexture(texture->GetWidth(), texture->GetHeight(), 4));
        RenderTexture* previous = RenderTexture::GetActive(0);
        RenderTexture::SetActive(texture, 0, -1, 0, 0);
        read->ReadPixels(0, 0, 0, texture->GetWidth(), texture->GetHeight(), 0, 0, false, false);
        RenderTexture::SetActive(previous, 0, -1, 0, 0);
        ColorRGBA32 out[1];
        EXPECT_TRUE(read->GetPixels32Block(x, y, 1, 1, 0, out, 0));
        return {out[0].r, out[0].g, out[0].b, out[0].a};
    }
    // A player of the clip in render mode 2 into the target, played until a frame was
    // shown; null (after a failure) when it never is.
    VideoPlayer* PlayInto(const std::string& path, RenderTexture* target)
    {
        VideoClip* clip = Keep(Produce<VideoClip>());
        clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
        clip->SetFormat(kVideoMediaFormatWebM);
        VideoPlayer* player = Produce<VideoPlayer>();
        player->ResetWithContext();
        player->SetRenderMode(kVideoRenderRenderTexture);
        player->SetTargetTexture(target->GetInstanceID());
        player->SetVideoClipID(clip->GetInstanceID());
        player->Play();
        while (!player->IsPrepared())
            Frame(player);
        EXPECT_TRUE(player->IsPrepared());
        if (!player->IsPrepared())
        {
            DestroyObjectImmediate(player);
            return nullptr;
        }
        while (player->GetPlayback()->GetReadyFrameCount() == 0)
            Frame(player);
        Frame(player);
        Frame(player);
        return player;
    }

private:
    GLContext m_Context;
    GfxDevice* m_Device = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    std::vector<Shader*> m_Shaders;
    std::vector<Object*> m_Objects;
    bool m_OwnsPassContext = false;
};

bool Near(const std::array<int, 4>& a, const std::array<int, 4>& b)
{
    for (size_t i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > 8)
            return false;
    return true;
}

// Every pass of the table and the composite pass is found at its place, quietly.
TEST_F(VideoDecodeGL, TheProjectsShaderHoldsEveryPass)
{
    TakeLog();
    ASSERT_TRUE(HasVideoDecodeMaterial());
    for (int32_t pass = 0; pass < kVideoDecodePassCount; ++pass)
    {
        const VideoDecodePassSlot* slot = GetVideoDecodePass(pass);
        EXPECT_EQ(slot->passIndex, pass);
        EXPECT_EQ(slot->material, GetVideoDecodePass(0)->material);
    }
    PrepareVideoComposite();
    EXPECT_TRUE(TakeLog().empty());
}

// A target of the video's size is decoded into directly and outlives the player; a
// target of another size gets the picture drawn into it from a pooled output.
TEST_F(VideoDecodeGL, APlayerFillsItsRenderTextureTarget)
{
    const std::string path = RedClip("red.webm", 16, 16);
    const std::array<int, 4> red = {kVideoTestRed.r, kVideoTestRed.g, kVideoTestRed.b, 255};
    RenderTexture* exact = Target(16, 16);
    VideoPlayer* direct = PlayInto(path, exact);
    ASSERT_NE(direct, nullptr);
    EXPECT_TRUE(direct->IsOutputTheTarget());
    EXPECT_EQ(direct->GetTexture(), exact);
    EXPECT_PRED2(Near, red, Texel(exact, 8, 8));
    EXPECT_PRED2(Near, red, Texel(exact, 0, 15));
    const int32_t exactID = exact->GetInstanceID();
    DestroyObjectImmediate(direct);
    EXPECT_EQ(InstanceIDToObject(exactID), exact);

    RenderTexture* wide = Target(32, 8);
    VideoPlayer* drawn = PlayInto(path, wide);
    ASSERT_NE(drawn, nullptr);
    EXPECT_FALSE(drawn->IsOutputTheTarget());
    ASSERT_NE(drawn->GetTexture(), nullptr);
    EXPECT_NE(drawn->GetTexture(), wide);
    EXPECT_EQ(drawn->GetTexture()->GetDataWidth(), 16);
    // Fitted horizontally the picture fills the width; the 8 rows are its middle.
    EXPECT_PRED2(Near, red, Texel(wide, 16, 4));
    EXPECT_PRED2(Near, red, Texel(wide, 0, 0));
    EXPECT_PRED2(Near, red, Texel(wide, 31, 7));
    DestroyObjectImmediate(drawn);
}
// A picture drawn into a target of another size keeps its content: its red left half
// and blue right half land left and right.
TEST_F(VideoDecodeGL, APictureDrawnIntoAnotherSizeKeepsItsHalves)
{
    WebMWriterOptions options;
    options.width = 64;
    options.height = 48;
    options.frameCount = 30;
    options.fillFrame = [](int32_t, uint8_t* y, uint8_t* cb, uint8_t* cr) {
        for (int32_t py = 0; py < 48; ++py)
            for (int32_t px = 0; px < 64; ++px)
            {
                const bool left = px < 32;
                y[py * 64 + px] = left ? 81 : 41;
                cb[(py / 2) * 32 + px / 2] = left ? 90 : 240;
                cr[(py / 2) * 32 + px / 2] = left ? 240 : 110;
            }
    };
    const std::string path = WriteClip("halves.webm", options);
    RenderTexture* target = Target(32, 24);
    VideoPlayer* player = PlayInto(path, target);
    ASSERT_NE(player, nullptr);
    const std::array<int, 4> red = {kVideoTestRed.r, kVideoTestRed.g, kVideoTestRed.b, 255};
    const std::array<int, 4> blue = {0, 0, 255, 255};
    EXPECT_PRED2(Near, red, Texel(target, 4, 12));
    EXPECT_PRED2(Near, blue, Texel(target, 28, 12));
    DestroyObjectImmediate(player);
}
// A cube target takes its faces from the cells of a horizontal cross (a 4:3 picture):
// each face's middle is the middle of its cell (column, row from v = 0) of the picture.
TEST_F(VideoDecodeGL, ACubeTargetTakesEachFaceFromItsCellOfTheCross)
{
    const int32_t kCells[6][2] = {{2, 1}, {0, 1}, {1, 2}, {1, 0}, {1, 1}, {3, 1}};
    // Six colours (Y, Cb, Cr) in the face cells of the picture, grey elsewhere.
    const uint8_t kColours[6][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}, {170, 166, 16}, {106, 202, 222}};
    WebMWriterOptions options;
    options.width = 64;
    options.height = 48;
    options.frameCount = 30;
    options.fillFrame = [&kCells, &kColours](int32_t, uint8_t* y, uint8_t* cb, uint8_t* cr) {
        for (int32_t py = 0; py < 48; ++py)
            for (int32_t px = 0; px < 64; ++px)
            {
                uint8_t colour[3] = {128, 128, 128};
                for (int32_t face = 0; face < 6; ++face)
                    if (kCells[face][0] == px / 16 && kCells[face][1] == py / 16)
                        std::copy(kColours[face], kColours[face] + 3, colour);
                y[py * 64 + px] = colour[0];
                cb[(py / 2) * 32 + px / 2] = colour[1];
                cr[(py / 2) * 32 + px / 2] = colour[2];
            }
    };
    const std::string path = WriteClip("cross.webm", options);
    RenderTexture* cube = Keep(Produce<RenderTexture>());
    cube->SetWidth(16);
    cube->SetHeight(16);
    cube->SetDimension(kTexDimCube);
    ASSERT_TRUE(cube->Create());
    VideoPlayer* player = PlayInto(path, cube);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->IsOutputTheTarget());
    RenderTexture* picture = dynamic_cast<RenderTexture*>(player->GetTexture());
    ASSERT_NE(picture, nullptr);
    player->Present();
    std::vector<std::array<int, 4>> seen;
    for (int32_t face = 0; face < 6; ++face)
    {
        const std::array<int, 4> cell = Texel(picture, kCells[face][0] * 16 + 8, kCells[face][1] * 16 + 8);
        Texture2D* read = Keep(Produce<Texture2D>());
        ASSERT_TRUE(read->InitTexture(16, 16, 4));
        RenderTexture* previous = RenderTexture::GetActive(0);
        RenderTexture::SetActive(cube, 0, face, 0, 0);
        read->ReadPixels(0, 0, 0, 16, 16, 0, 0, false, false);
        RenderTexture::SetActive(previous, 0, -1, 0, 0);
        ColorRGBA32 out[1];
        ASSERT_TRUE(read->GetPixels32Block(8, 8, 1, 1, 0, out, 0));
        EXPECT_PRED2(Near, cell, (std::array<int, 4>{out[0].r, out[0].g, out[0].b, out[0].a})) << "face " << face;
        // The cells differ from each other and from the grey around them.
        EXPECT_FALSE(Near(cell, {130, 130, 130, 255})) << "face " << face;
        for (const std::array<int, 4>& other : seen)
            EXPECT_FALSE(Near(cell, other)) << "face " << face;
        seen.push_back(cell);
    }
    DestroyObjectImmediate(player);
}
// A clip playable's playback decodes the frame of its time into the node's output
// render texture.
TEST_F(VideoDecodeGL, AClipPlayableDecodesIntoItsOutputTexture)
{
    const std::string path = RedClip("playable.webm", 16, 16);
    VideoClip* clip = Keep(Produce<VideoClip>());
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    clip->SetFrameRate(30.0);
    clip->SetFrameCount(30);
    clip->SetProxySize(16, 16);
    VideoClipPlayable playable;
    playable.SetClip(clip);
    playable.QueueCommand(VideoClipPlayable::kCreatePlayback);
    playable.QueueCommand(VideoClipPlayable::kSyncPlayState);
    playable.ProcessFrame(PlayableFrameData());
    ASSERT_NE(playable.GetPlayback(), nullptr);
    RenderTexture* output = playable.GetOutputTexture();
    ASSERT_NE(output, nullptr);
    const std::array<int, 4> red = {kVideoTestRed.r, kVideoTestRed.g, kVideoTestRed.b, 255};
    while (!Near(red, Texel(output, 8, 8)))
    {
        Frame(nullptr);
        playable.ProcessFrame(PlayableFrameData());
    }
    EXPECT_PRED2(Near, red, Texel(output, 8, 8));
    playable.Cleanup();
}
// A seek of a clip playable in a graph, once complete, presents the new frame and asks
// the graph to evaluate again (its own stage would not while it is stopped).
TEST_F(VideoDecodeGL, AClipPlayablesCompletedSeekAsksItsGraphToEvaluateAgain)
{
    VideoClip* clip = Keep(Produce<VideoClip>());
    clip->SetExternalResources(EngineString(RedClip("seeking.webm", 16, 16).c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    clip->SetFrameRate(30.0);
    clip->SetFrameCount(30);
    clip->SetProxySize(16, 16);
    PlayableGraph* graph = new PlayableGraph();
    VideoClipPlayable* playable = new VideoClipPlayable();
    graph->AddPlayable(playable);
    playable->SetClip(clip);
    playable->QueueCommand(VideoClipPlayable::kCreatePlayback);
    playable->QueueCommand(VideoClipPlayable::kSyncPlayState);
    playable->ProcessFrame(PlayableFrameData());
    ThreadedVideoPlayback* playback = playable->GetPlayback();
    ASSERT_NE(playback, nullptr);
    while (!playback->IsReady())
        Frame(nullptr);
    ASSERT_TRUE(playback->IsReady());
    playable->SetTime(0.5);
    ASSERT_EQ(playback->GetPendingSeekFrame(), 15);
    playback->DecodeStep();
    ASSERT_EQ(playback->GetPendingSeekFrame(), -1);
    EXPECT_FALSE(graph->IsEvaluateNextFrameQueued());
    playback->Update();
    EXPECT_TRUE(graph->IsEvaluateNextFrameQueued());
    delete graph;
}
// A player on its camera draws the picture at its stage into what the camera draws on:
// the far plane at stage 0, the opaque near plane at stage 1.
TEST_F(VideoDecodeGL, APlayerDrawsOnItsCamerasPlanes)
{
    const std::string path = RedClip("camera.webm", 16, 16);
    VideoClip* clip = Keep(Produce<VideoClip>());
    clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
    clip->SetFormat(kVideoMediaFormatWebM);
    const bool ownsManager = GetVideoManager() == nullptr;
    if (ownsManager)
        CreateVideoManager();
    GameObject* object = CreateGameObjectWithComponents("screen", "Transform", "Camera", "VideoPlayer", nullptr);
    ASSERT_NE(object, nullptr);
    VideoPlayer* player = object->QueryComponent<VideoPlayer>();
    Camera* camera = object->QueryComponent<Camera>();
    RenderTexture* target = Target(32, 24);
    camera->SetTargetTexture(target);
    player->ResetWithContext();
    ASSERT_EQ(player->GetRenderMode(), kVideoRenderCameraFarPlane);
    player->SetPlayOnAwake(false);
    player->SetVideoClipID(clip->GetInstanceID());
    player->Play();
    while (!player->IsPrepared())
        Frame(player);
    ASSERT_TRUE(player->IsPrepared());
    while (player->GetPlayback()->GetReadyFrameCount() == 0)
        Frame(player);
    Frame(player);
    Frame(player);
    const std::array<int, 4> red = {kVideoTestRed.r, kVideoTestRed.g, kVideoTestRed.b, 255};
    const std::array<int, 4> cleared = {0, 0, 0, 0};
    struct Case
    {
        int32_t mode;
        int32_t stage;
    };
    for (const Case& test : {Case{kVideoRenderCameraFarPlane, 0}, Case{kVideoRenderCameraNearPlane, 1}})
    {
        player->SetRenderMode(test.mode);
        Frame(player);
        EXPECT_EQ(player->GetRegisteredCameraStage(), test.stage);
        for (int32_t stage = 0; stage < 3; ++stage)
        {
            RenderTexture::SetActive(target, 0, -1, 0, 0);
            GetGfxDevice()->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
            camera->InvokeStageCallbacks(stage);
            RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
            EXPECT_PRED2(Near, stage == test.stage ? red : cleared, Texel(target, 16, 12)) << test.mode << " at " << stage;
            EXPECT_PRED2(Near, stage == test.stage ? red : cleared, Texel(target, 0, 23)) << test.mode << " at " << stage;
        }
    }
    DestroyObjectImmediate(object);
    if (ownsManager)
        DestroyVideoManager();
}

// The WebM source's pictures handed over semi-planar: the luma plane, and the Cb and
// Cr planes repacked as one plane of Cb, Cr pairs.
class SemiPlanarWebMSource : public WebMMediaSource
{
public:
    bool DecodesToPlanes() const override { return false; }
    bool DecodeNextPlanes(ImageReference* luma, ImageReference* cbcr, ImageReference* cr, VideoFrameStamp* stamp) override
    {
        if (luma == nullptr || cbcr == nullptr || cr != nullptr)
            return false;
        const int32_t width = cbcr->GetWidth() / 2;
        const int32_t height = cbcr->GetHeight();
        Image cbPlane(width, height, 1);
        Image crPlane(width, height, 1);
        if (!WebMMediaSource::DecodeNextPlanes(luma, &cbPlane, &crPlane, stamp))
            return false;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                uint8_t* pair = cbcr->GetImageData() + y * cbcr->GetRowBytes() + 2 * x;
                pair[0] = cbPlane.GetImageData()[y * cbPlane.GetRowBytes() + x];
                pair[1] = crPlane.GetImageData()[y * crPlane.GetRowBytes() + x];
            }
        return true;
    }
};

class PlayingHost : public VideoOutputHost
{
public:
    double GetDuration() const override { return 1.0; }
    double GetPlaybackSpeed() const override { return 1.0; }
    double GetFrameRate() const override { return 30.0; }
    int64_t GetFrameCount() const override { return 30; }
    bool IsLooping() const override { return false; }
    bool IsPlaying() const override { return true; }
    void SeekToTimeKeepPaused(double) override {}
    uint16_t GetAudioTrackCount() const override { return 0; }
    bool IsAudioTrackEnabled(uint16_t) const override { return false; }
};

// A source handing a luma plane and an interleaved CbCr plane decodes, through the
// semi-planar passes, to the picture the three-plane path gives: four coloured
// quadrants in place (no chroma pair swapped or shifted, no flip), and with split alpha
// each half's alpha.
TEST_F(VideoDecodeGL, ASemiPlanarSourceDecodesToThePlanarPicture)
{
    // Y, Cb, Cr of the quadrants: top left, top right, bottom left, bottom right.
    static const uint8_t kQuadrants[4][3] = {{81, 90, 240}, {41, 240, 110}, {145, 54, 34}, {210, 16, 146}};
    struct Case
    {
        bool splitAlpha;
        int32_t semiPlanarPass;
    };
    for (const Case& test : {Case{false, kVideoDecodeFlipSemiPlanarYCbCrToRGB1}, Case{true, kVideoDecodeFlipSemiPlanarYCbCrAToRGBA}})
    {
        WebMWriterOptions options;
        options.width = 32;
        options.height = 32;
        options.frameCount = 4;
        options.fillFrame = [](int32_t, uint8_t* y, uint8_t* cb, uint8_t* cr) {
            for (int32_t py = 0; py < 32; ++py)
                for (int32_t px = 0; px < 32; ++px)
                {
                    const uint8_t* colour = kQuadrants[(py / 16) * 2 + px / 16];
                    y[py * 32 + px] = colour[0];
                    cb[(py / 2) * 16 + px / 2] = colour[1];
                    cr[(py / 2) * 16 + px / 2] = colour[2];
                }
        };
        if (test.splitAlpha)
            options.fillAlpha = [](int32_t, uint8_t* alpha) {
                for (int32_t p = 0; p < 32 * 32; ++p)
                    alpha[p] = p < 32 * 16 ? 255 : 96;
            };
        const std::string path = WriteClip(test.splitAlpha ? "quadrants-alpha.webm" : "quadrants.webm", options);
        std::vector<std::array<int, 4>> pictures[2];
        for (int32_t semi = 0; semi < 2; ++semi)
        {
            WebMMediaSource planarSource;
            SemiPlanarWebMSource semiSource;
            WebMMediaSource& source = semi != 0 ? semiSource : planarSource;
            ASSERT_TRUE(source.Open(path.c_str(), 'r', nullptr));
            VideoMediaMemoryOutput output(source, 2, true);
            ASSERT_TRUE(output.UsesGPUDecoding());
            EXPECT_EQ(output.HasSplitAlpha(), test.splitAlpha);
            EXPECT_EQ(output.IsPlanar(), semi == 0);
            output.Start();
            EXPECT_EQ(output.GetStatus(), 0);
            if (semi != 0)
            {
                EXPECT_EQ(output.GetDecodePass(), test.semiPlanarPass);
                // The pairs' plane is as wide as the picture; there is no Cr texture.
                Object* chroma = InstanceIDToObject(output.GetPlaneTextureID(1));
                ASSERT_NE(chroma, nullptr);
                EXPECT_EQ(static_cast<Texture2D*>(chroma)->GetDataWidth(), 32);
                EXPECT_EQ(static_cast<Texture2D*>(chroma)->GetDataHeight(), 16);
                EXPECT_EQ(output.GetPlaneTextureID(2), 0);
            }
            PlayingHost host;
            int64_t decoded = -1;
            ASSERT_TRUE(output.DecodeNextFrame(host, &decoded));
            EXPECT_EQ(decoded, 0);
            VideoFrame* frame = output.GetFrames().FirstReady();
            ASSERT_NE(frame, nullptr);
            RenderTexture* target = Target(32, 32);
            int64_t shown = -1;
            ASSERT_TRUE(output.PresentVideoFrame(target, frame, host, &shown));
            EXPECT_EQ(shown, 0);
            // The quadrants' middles in the target, as read back (top row first).
            static const int32_t kMiddles[4][2] = {{8, 8}, {24, 8}, {8, 24}, {24, 24}};
            for (const int32_t* at : kMiddles)
                pictures[semi].push_back(Texel(target, at[0], at[1]));
        }
        ASSERT_EQ(pictures[0].size(), 4u);
        ASSERT_EQ(pictures[1].size(), 4u);
        // The top left quadrant is the test red, top rows at the top of the target.
        EXPECT_PRED2(Near, (std::array<int, 4>{kVideoTestRed.r, kVideoTestRed.g, kVideoTestRed.b, 255}), pictures[0][0]) << test.splitAlpha;
        for (size_t quadrant = 0; quadrant < 4; ++quadrant)
        {
            EXPECT_PRED2(Near, pictures[0][quadrant], pictures[1][quadrant]) << "quadrant " << quadrant << " split " << test.splitAlpha;
            for (size_t other = 0; other < quadrant; ++other)
                EXPECT_FALSE(Near(pictures[0][quadrant], pictures[0][other])) << quadrant << " " << other;
        }
        if (test.splitAlpha)
        {
            EXPECT_NEAR(pictures[1][0][3], 255, 8);
            EXPECT_NEAR(pictures[1][2][3], 96, 8);
        }
    }
}
} // namespace
