// Screenshots against a device whose back buffer is made up: the pending requests and
// their bounds, plain and super-sized captures (camera projections given back as they
// were), the PNG files the store thread writes and the failures' messages.
#include "Modules/ScreenCapture/ScreenCaptureModule.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/FormatString.h"
#include "platform/linux/window/ScreenManagerLinux.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A back buffer whose pixel (x, y) of capture k is {k, x, y, 255}; refuses when asked.
class CapturingDevice : public NullGfxDevice
{
public:
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32) override
    {
        ++captures;
        if (refuse)
            return false;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
            {
                uint8_t* pixel = rgba32 + 4 * (row * width + column);
                pixel[0] = uint8_t(renders);
                pixel[1] = uint8_t(x + column);
                pixel[2] = uint8_t(y + row);
                pixel[3] = 255;
            }
        return true;
    }
    bool refuse = false;
    int captures = 0;
    int renders = 0;
};

CapturingDevice* s_Device = nullptr;

// Renders by counting and recording each camera's projection as the tile saw it.
class RecordingCameraManager : public CameraManager
{
public:
    void RenderCameras(int32_t, CameraExtraRenderCallback) override
    {
        for (int32_t id : GetOnscreenCameras())
            if (Camera* camera = dynamic_cast<Camera*>(InstanceIDToObject(id)))
                projections.push_back(camera->GetProjectionMatrix());
        ++s_Device->renders;
    }
    std::vector<Matrix4x4f> projections;
};

std::mutex s_LogMutex;
std::vector<std::string> s_Errors;
void RecordErrors(void*, const LogMessageData& record, LogType, bool)
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    if (record.m_Message != nullptr)
        s_Errors.push_back(record.m_Message);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ScreenCaptureTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        device = new CapturingDevice;
        s_Device = device;
        SetGfxDevice(device);
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        screen = new ScreenManagerLinux; // the screen globals own it
        screen->SetSizesForTests(4, 2, 4, 2, false);
        SetScreenManager(screen);
        SetCameraManager(&cameras);
        char folder[] = "/tmp/quarn-screen-capture-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_Folder = folder;
        s_Errors.clear();
        GetGlobalCallbacks().logMessage.Register(&RecordErrors, nullptr);
    }
    void TearDown() override
    {
        WaitForScreenshotStore();
        GetGlobalCallbacks().logMessage.Unregister(&RecordErrors, nullptr);
        for (GameObject* object : m_Objects)
            DestroyObjectImmediate(object);
        SetCameraManager(nullptr);
        SetScreenManager(nullptr); // destroys it
        SetGfxDevice(nullptr);
        delete device;
        s_Device = nullptr;
        std::system(("rm -rf " + m_Folder).c_str());
    }
    Camera* AddCamera()
    {
        GameObject* object = MakeGameObject("camera");
        m_Objects.push_back(object);
        Camera* camera = static_cast<Camera*>(AddComponent(*object, &Camera::s_TypeRecord, nullptr, nullptr));
        cameras.AddCamera(camera);
        return camera;
    }
    bool Logged(const std::string& message)
    {
        std::lock_guard<std::mutex> lock(s_LogMutex);
        for (const std::string& error : s_Errors)
            if (error == message)
                return true;
        return false;
    }
    std::string Path(const char* name) const { return m_Folder + "/" + name; }

    CapturingDevice* device = nullptr;
    ScreenManagerLinux* screen = nullptr;
    RecordingCameraManager cameras;
    std::vector<GameObject*> m_Objects;
    std::string m_Folder;
};
} // namespace

TEST_F(ScreenCaptureTest, RequestsKeepTheLastPathMadeAbsoluteAndABoundedSuperSize)
{
    struct Case
    {
        int32_t given, stored;
    };
    for (const Case c : {Case{40, 16}, Case{-3, 0}, Case{0, 0}, Case{1, 1}, Case{16, 16}, Case{17, 16}})
    {
        CaptureScreenshot(EngineString("relative.png"), c.given);
        EXPECT_EQ(c.stored, GetPendingScreenshotSuperSize()) << c.given;
    }
    EXPECT_STREQ(GetAbsolutePath(EngineString("relative.png")).c_str(), GetPendingScreenshotPath());
    CaptureScreenshot(EngineString(Path("first.png").c_str()), 0);
    CaptureScreenshot(EngineString(Path("second.png").c_str()), 0);
    EXPECT_TRUE(IsCaptureScreenshotRequested());
    UpdateCaptureScreenshot();
    EXPECT_FALSE(IsCaptureScreenshotRequested());
    WaitForScreenshotStore();
    EXPECT_TRUE(ReadFile(Path("first.png")).empty());
    const std::vector<uint8_t> png = ReadFile(Path("second.png"));
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(0, memcmp(png.data(), "\x89PNG", 4));
    EXPECT_EQ(4, png[19]);     // width 4
    EXPECT_EQ(2, png[23]);     // height 2
    EXPECT_EQ(2, png[25]);     // colour type 2: RGB, no alpha
    EXPECT_EQ(1, device->captures);
}

TEST_F(ScreenCaptureTest, ARefusedReadBackIsReportedAndDropsTheRequest)
{
    device->refuse = true;
    EXPECT_EQ(nullptr, CaptureScreenshotImage(0));
    CaptureScreenshot(EngineString(Path("refused.png").c_str()), 1);
    UpdateCaptureScreenshot();
    EXPECT_TRUE(Logged("Failed to capture screen shot"));
    EXPECT_FALSE(IsCaptureScreenshotRequested());
    s_Errors.clear();
    EXPECT_EQ(nullptr, CaptureScreenshotAsTexture(0));
    EXPECT_TRUE(Logged("Failed to capture screen shot"));

    // A file that cannot be written (a folder that does not exist, a folder in its
    // place): reported with the path and the system's reason, and the next request works.
    device->refuse = false;
    const std::string missing = Path("no/such/folder.png");
    const std::string folder = Path("a folder.png");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    for (const auto& [path, reason] : {std::pair{missing, "No such file or directory"}, std::pair{folder, "Is a directory"}})
    {
        s_Errors.clear();
        CaptureScreenshot(EngineString(path.c_str()), 0);
        UpdateCaptureScreenshot();
        WaitForScreenshotStore();
        EXPECT_TRUE(Logged("Failed to store screen shot (" + path + "): " + reason)) << path;
    }
    CaptureScreenshot(EngineString(Path("after.png").c_str()), 0);
    UpdateCaptureScreenshot();
    WaitForScreenshotStore();
    EXPECT_FALSE(ReadFile(Path("after.png")).empty());
}

TEST_F(ScreenCaptureTest, ATextureCaptureIsReadableAndUnmipmapped)
{
    Texture2D* texture = CaptureScreenshotAsTexture(1);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(4, texture->GetDataWidth());
    EXPECT_EQ(2, texture->GetDataHeight());
    EXPECT_EQ(1, texture->GetMipmapCount());
    EXPECT_NE(0, texture->GetInstanceID());
    DestroyObjectImmediate(texture);
}

// Super-size n renders the view n × n times with each camera's projection shifted by
// a fraction of a pixel, interleaves the tiles, and gives every camera back its own
// projection: the automatic one, or the matrix a script set.
TEST_F(ScreenCaptureTest, SuperSizeInterleavesShiftedRenderingsAndKeepsEachCamerasProjection)
{
    Camera* automatic = AddCamera();
    Camera* scripted = AddCamera();
    Matrix4x4f custom = scripted->GetProjectionMatrix();
    custom.m_Data[0] = 3.0f;
    custom.m_Data[8] = 0.25f;
    scripted->SetProjectionMatrix(custom);
    const Matrix4x4f automaticMatrix = automatic->GetProjectionMatrix();

    Image* image = CaptureScreenshotImage(2);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(8, image->GetWidth());
    EXPECT_EQ(4, image->GetHeight());
    EXPECT_EQ(4, device->renders);
    // Result pixel (i + x·2, j + y·2) is pixel (x, y) of tile (i, j), rendered j·2 + i + 1-th.
    const uint8_t* pixels = image->GetImageData();
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    const uint8_t* pixel = pixels + 4 * ((j + y * 2) * 8 + (i + x * 2));
                    EXPECT_EQ(j * 2 + i + 1, pixel[0]);
                    EXPECT_EQ(x, pixel[1]);
                    EXPECT_EQ(y, pixel[2]);
                }
    image->~Image();
    FreeWithLabel(image, kMemScreenCapture);

    // Each tile shifts the camera's own matrix: tile (0, 0) by -0.5 pixel in x.
    ASSERT_EQ(8u, cameras.projections.size());
    const float width = automatic->GetPixelRect().width;
    EXPECT_FLOAT_EQ(automaticMatrix.m_Data[8] - 0.5f / (0.5f * width), cameras.projections[0].m_Data[8]);
    EXPECT_FLOAT_EQ(0.25f - 0.5f / (0.5f * width), cameras.projections[1].m_Data[8]);
    EXPECT_EQ(3.0f, cameras.projections[1].m_Data[0]);
    EXPECT_FLOAT_EQ(0.25f, cameras.projections[3].m_Data[8] - 0.0f / width);

    EXPECT_TRUE(automatic->IsImplicitProjectionMatrix());
    EXPECT_FALSE(scripted->IsImplicitProjectionMatrix());
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ(custom.m_Data[k], scripted->GetProjectionMatrix().m_Data[k]) << k;
        EXPECT_EQ(automaticMatrix.m_Data[k], automatic->GetProjectionMatrix().m_Data[k]) << k;
    }
}

// The module's start-up installs the module object and the end-of-frame stage; its
// clean-up finishes the file being written.
TEST_F(ScreenCaptureTest, TheModuleServesTheStageAndItsCleanUpFinishesTheFile)
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    RegisterModule_ScreenCapture();
    callbacks.initialize.Invoke();
    ASSERT_NE(nullptr, GetScreenCaptureModule());
    ASSERT_NE(nullptr, PlayerLoopTable[kPlayerLoopScreenCapture]);
    CaptureScreenshot(EngineString(Path("stage.png").c_str()), 0);
    EXPECT_TRUE(GetScreenCaptureModule()->IsCaptureScreenshotRequested());
    SetGraphicsEnabled(false);
    PlayerLoopTable[kPlayerLoopScreenCapture]();
    EXPECT_TRUE(IsCaptureScreenshotRequested()) << "no graphics: the request waits";
    SetGraphicsEnabled(true);
    PlayerLoopTable[kPlayerLoopScreenCapture]();
    callbacks.cleanup.Invoke();
    EXPECT_EQ(nullptr, GetScreenCaptureModule());
    EXPECT_EQ(nullptr, PlayerLoopTable[kPlayerLoopScreenCapture]);
    const std::vector<uint8_t> png = ReadFile(Path("stage.png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(0x82, png[png.size() - 1]) << "the file ends with its IEND chunk";
}

namespace
{
// The scripting runtime with the engine's assemblies, the module's assembly and the
// probe; its calls registered. Once per process.
bool EnsureScreenCaptureScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    // The object tests' environment has registered and initialised the types already
    // (the scripting tests' own type set-up would make a second registry and
    // initialise every class again).
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    RegisterScreenCaptureBindings();
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.ScreenCaptureModule.dll"}, "ScreenCaptureProbe.dll");
    if (manager == nullptr)
        return false;
    if (manager->ReloadAssembly() != 0 || scripting::FindClass("ScreenCaptureProbe.dll", "QuarnTests", "ScreenCaptureProbe") == nullptr)
    {
        ADD_FAILURE() << "the screen-capture test assemblies did not load";
        return false;
    }
    s_State = 1;
    return true;
}

std::string CallScreenCaptureProbe(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(scripting::FindClass("ScreenCaptureProbe.dll", "QuarnTests", "ScreenCaptureProbe"), method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}
} // namespace

// The script calls: super-size 40 is stored as 16 and -3 as 0, a null name gives the
// empty one made absolute, and a texture capture answers null after its message when
// the device refuses.
TEST_F(ScreenCaptureTest, TheScriptCallsNoteBoundedRequestsAndAnswerTextures)
{
    ASSERT_TRUE(EnsureScreenCaptureScriptRuntime());
    EXPECT_EQ("", CallScreenCaptureProbe("Request40"));
    EXPECT_EQ(16, GetPendingScreenshotSuperSize());
    EXPECT_STREQ(GetAbsolutePath(EngineString("probe-40.png")).c_str(), GetPendingScreenshotPath());
    EXPECT_EQ("", CallScreenCaptureProbe("RequestMinus3"));
    EXPECT_EQ(0, GetPendingScreenshotSuperSize());
    EXPECT_STREQ(GetAbsolutePath(EngineString("probe-minus-3.png")).c_str(), GetPendingScreenshotPath());
    EXPECT_EQ("", CallScreenCaptureProbe("RequestNull"));
    EXPECT_STREQ(GetAbsolutePath(EngineString("")).c_str(), GetPendingScreenshotPath());
    EXPECT_EQ(2, GetPendingScreenshotSuperSize());
    EXPECT_EQ("4x2", CallScreenCaptureProbe("Texture"));
    device->refuse = true;
    EXPECT_EQ("null", CallScreenCaptureProbe("Texture"));
    EXPECT_TRUE(Logged("Failed to capture screen shot"));
    CaptureScreenshot(EngineString(Path("cleared.png").c_str()), 0);
    device->refuse = false;
    UpdateCaptureScreenshot();
}
