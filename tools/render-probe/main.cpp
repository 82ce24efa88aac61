// render-probe: loads the first build scene of a data folder and draws what a fixed
// camera sees in one render job, the way a camera's forward pass would.
//   render-probe <data folder> [--null] [--instanced] [--camera X,Y,Z] [--capture <out.png>] [--golden <grid.png>]
// The camera sits at (0, 0, -10) (or X,Y,Z) looking along +z (60 degree field of view, 4:3,
// near 0.3, far 100). Its frustum planes fill the cull, the visible renderers' nodes
// are prepared and drawn with pass 0 of their materials, dynamic batching on. Prints
// "batches=B drawcalls=D" from what the batcher drew. On the OpenGL device (an
// offscreen window; --null: the null device) --capture writes the frame as PNG and
// --golden compares it with a golden image (with QUARN_REGENERATE_GOLDEN_IMAGES=1 the
// frame is written there instead). --instanced turns on the instancing variants of the
// loaded materials: passes with a per-instance variant draw their nodes instanced, one
// draw call per chunk of the pass's instance limit, and the line adds "instanced=I", the
// instanced batches. Options with one dash (-force-gfx-mt) are the player's device
// options. Exit 0 when the scene loaded and drew (and the
// frame matched); 1 otherwise, with the reason.

#include "tools/quarn-fixture/FirstSceneFixtures.h"
#include "tools/quarn-fixture/TextureQuadDraw.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/RenderNodesPassJob.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/player/PlayerInitialization.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/scenes/GlobalManagers.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/PathNameUtility.h"

#include "platform/linux/WindowSystemCalls.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A path from the command line made absolute against the working folder: the engine
// resolves relative paths against its own current folder, which the tools move to the
// data folder.
std::string FromWorkingFolder(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char working[PATH_MAX];
    if (getcwd(working, sizeof(working)) == nullptr)
        return path;
    return std::string(working) + "/" + path;
}

constexpr int kFrameWidth = 160;
constexpr int kFrameHeight = 120;

// The offscreen window, its GL context and the device the player would make on them.
struct ProbeGraphics
{
    SDL_Window* window = nullptr;
    PlatformGLContext context = nullptr;
    GLContext master{nullptr, nullptr};
    GfxDevice* device = nullptr;
    bool null = false;

    bool Open(bool useNull)
    {
        null = useNull;
        if (null)
        {
            device = CreateNullGfxDevice();
            SetRealGfxDevice(device);
            SetGfxDevice(device);
            return true;
        }
        if (!InitializeVideoSystem())
        {
            fprintf(stderr, "render-probe: no video: %s\n", GetWindowSystemError());
            return false;
        }
        // Held to exit: the driver's allocations keep a module to be named in.
        HoldGLLibrary();
        SetGLContextAttributes(kGLLevelCore45);
        SetGLFramebufferAttributes(false);
        window = CreateOffscreenWindow(kFrameWidth, kFrameHeight);
        context = window != nullptr ? CreateSDLGLContext(window) : nullptr;
        if (context == nullptr)
        {
            fprintf(stderr, "render-probe: no GL context: %s\n", GetWindowSystemError());
            return false;
        }
        master = GLContext{window, context};
        SetMasterGraphicsContext(&master);
        ParseGfxDeviceOptions();
        GfxDeviceCreationArgs args;
        if (const BuildSettings* build = GetBuildSettingsPtr())
        {
            args.builtRenderers = build->m_GraphicsAPIs.data();
            args.builtRendererCount = build->m_GraphicsAPIs.size();
        }
        args.bindDefaultTargets = [] { RenderTexture::SetActive(nullptr, 0, -1, 0, 0); };
        device = InitializeGfxDevice(args);
        if (device == nullptr)
            fprintf(stderr, "render-probe: the OpenGL device could not be created\n");
        return device != nullptr;
    }
    ~ProbeGraphics()
    {
        if (device != nullptr && null)
        {
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            QuarnDelete(device, kMemGfxDevice);
            return;
        }
        if (device != nullptr)
        {
            DestroyGfxDevice();
            SetRealGfxDevice(nullptr);
        }
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        if (context != nullptr)
            DeleteGLContext(context);
        if (window != nullptr)
            DestroyWindow(window);
    }
};

// The managers (the scene needs no scripts), then build scene 0 loaded as the first scene; the reason on failure.
std::string LoadFirstScene(const EngineString& dataFolder)
{
    VirtualFileSystem::SetCurrentDirectory(dataFolder.c_str());
    RegisterBuiltinResourceFiles(dataFolder);
    const EngineString managers = AppendPathName(dataFolder, "globalgamemanagers");
    EngineString error = LoadSettingsManagers(managers);
    if (error.empty())
        // Without a scripting runtime: every manager but the script manager.
        error = LoadGameManagersAndAssets(managers, EngineString("globalgamemanagers.assets"), ~(1u << kManagerMonoManager));
    if (!error.empty())
        return error.c_str();
    const BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr || build->scenes.empty())
        return "The build holds no scene.";
    SceneManager& sceneManager = GetSceneManager();
    sceneManager.CreateAndActivateScene();
    Scene* scene = nullptr;
    PreloadOperation* operation = sceneManager.CreateSceneAndQueueLoad(build->scenes[0], EngineString("level0"),
        EngineString("sharedassets0.assets"), 0, kSceneLoadFirstScene, false, &scene);
    if (operation == nullptr)
        return "The first scene could not be queued.";
    PreloadQueue& queue = GetPreloadQueue();
    while (!operation->IsDone())
    {
        queue.IntegrateQueuedOperations();
        if (!operation->IsDone())
            Thread::Sleep(0.001); // the loading thread's next part
    }
    operation->Release();
    ProcessDeferredDeletes();
    return std::string();
}

// The six planes (left, right, bottom, top, near, far) of a view-projection matrix,
// normalized, each keeping the points p with a*x + b*y + c*z + d >= 0.
void FrustumPlanesOf(const Matrix4x4f& viewProjection, Plane* planes)
{
    for (int i = 0; i < 6; ++i)
    {
        const int row = i / 2;
        const float sign = (i % 2) == 0 ? 1.0f : -1.0f;
        planes[i] = Plane{viewProjection.Get(3, 0) + sign * viewProjection.Get(row, 0), viewProjection.Get(3, 1) + sign * viewProjection.Get(row, 1),
            viewProjection.Get(3, 2) + sign * viewProjection.Get(row, 2), viewProjection.Get(3, 3) + sign * viewProjection.Get(row, 3)};
        // Unit normals: the box test reads a*x + b*y + c*z + d as a distance.
        Plane& p = planes[i];
        const float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
        p = Plane{p.a / length, p.b / length, p.c / length, p.d / length};
    }
}

bool WritePNG(const std::string& path, const std::vector<uint8_t>& rgba)
{
    const ImageReference image(kFrameWidth, kFrameHeight, kFrameWidth * 4, 4, const_cast<uint8_t*>(rgba.data()));
    dynamic_array<uint8_t> png(kMemTempAlloc);
    FILE* file = ConvertImageToPNGBuffer(image, png) ? fopen(path.c_str(), "wb") : nullptr;
    const bool written = file != nullptr && fwrite(png.data(), 1, png.size(), file) == png.size();
    return file != nullptr && fclose(file) == 0 && written;
}

void StopScene()
{
    fflush(stdout);
    StopPreloading();
    DestroyPreloadQueue();
    if (SceneManager* manager = GetSceneManagerPtr())
        for (int32_t i = 0; i < manager->GetSceneCount(); ++i)
            manager->GetSceneAt(i)->DestroyRoots();
    ProcessDeferredDeletes();
}
} // namespace

// The usage with every option, one line each (--help prints it).
const char kHelp[] =
    "usage: render-probe <data folder> [--null] [--instanced] [--camera X,Y,Z]\n"
    "                    [--capture <out.png>] [--golden <grid.png>] [device options]\n"
    "Loads the first build scene, culls it for a fixed camera and draws it in one render job;\n"
    "prints \"batches=B drawcalls=D\".\n"
    "  --null                          the null device instead of OpenGL (no frame: no --capture\n"
    "                                  or --golden)\n"
    "  --instanced                     the materials' instancing variants (\"instanced=I\" added)\n"
    "  --camera X,Y,Z                  the camera's position (default 0,0,-10, looking along +z)\n"
    "  --capture <out.png>             write the frame as PNG\n"
    "  --golden <grid.png>             compare the frame with a golden image\n"
    "                                  (QUARN_REGENERATE_GOLDEN_IMAGES=1 writes it)\n"
    "  -force-gfx-mt ...               the player's device options (one dash)\n"
    "  --help                          this text\n";

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? 1 : 0;
    std::string folder;
    std::string capture;
    std::string golden;
    bool useNull = false;
    bool instanced = false;
    Vector3f camera(0.0f, 0.0f, -10.0f);
    bool usage = argc < 2;
    for (int i = 1; i < argc && !usage; ++i)
    {
        if (strcmp(argv[i], "--null") == 0)
            useNull = true;
        else if (strcmp(argv[i], "--instanced") == 0)
            instanced = true;
        else if (strcmp(argv[i], "--camera") == 0 && i + 1 < argc)
        {
            char end = 0;
            usage = sscanf(argv[++i], "%f,%f,%f%c", &camera.x, &camera.y, &camera.z, &end) != 3;
        }
        else if (strcmp(argv[i], "--capture") == 0 && i + 1 < argc)
            capture = argv[++i];
        else if (strcmp(argv[i], "--golden") == 0 && i + 1 < argc)
            golden = argv[++i];
        else if (folder.empty() && argv[i][0] != '-')
            folder = argv[i];
        else if (argv[i][0] == '-' && argv[i][1] != '-' && argv[i][1] != 0)
            continue; // a player option such as -force-gfx-mt, read by the device start-up
        else
            usage = true;
    }
    if (usage || folder.empty() || (useNull && (!capture.empty() || !golden.empty())))
    {
        fprintf(stderr, "usage: %s <data folder> [--null] [--instanced] [--camera X,Y,Z] [--capture <out.png>] [--golden <grid.png>] (no frame with --null)\n", argv[0]);
        return 1;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    SetupCommandLine(argc, const_cast<const char**>(argv));
    StartFirstSceneEngine();
    const EngineString dataFolder = GetAbsolutePath(EngineString(FromWorkingFolder(folder).c_str()));
    if (!IsDirectoryCreated(dataFolder))
    {
        printf("render-probe: '%s' is no folder\n", folder.c_str());
        return 1;
    }
    int status = 1;
    CreateJobSystem();
    // The capabilities follow the device once it is made.
    RegisterInstancingSetup();
    {
        ProbeGraphics graphics;
        if (!graphics.Open(useNull))
            return 1;
        if (instanced && !IsInstancingSupported())
        {
            printf("render-probe: the device draws no instances\n");
            return 1;
        }
        CreateGlobalShaderPassContext();
        const std::string error = LoadFirstScene(dataFolder);
        if (!error.empty())
            printf("render-probe: %s\n", error.c_str());
        else
        {
            if (instanced)
            {
                dynamic_array<Object*> materials(kMemTempAlloc);
                FindObjectsOfType(&Material::s_TypeRecord, materials);
                for (Object* material : materials)
                    static_cast<Material*>(material)->SetEnableInstancingVariants(true);
            }
            Matrix4x4f flip;
            flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
            Matrix4x4f back;
            back.SetTranslate(Vector3f(-camera.x, -camera.y, -camera.z));
            const Matrix4x4f view = flip * back;
            Matrix4x4f projection;
            projection.SetPerspective(60.0f, float(kFrameWidth) / float(kFrameHeight), 0.3f, 100.0f);

            CullResults results;
            SceneCullingParameters& parameters = results.sceneCullingParameters;
            RendererRegistry& registry = *GetRendererRegistryPtr();
            parameters.sources[kCullSourceDynamic] = SceneNodeSpan{registry.GetBounds(), registry.GetNodes(), uint64_t(registry.GetNodeCount())};
            FrustumPlanesOf(projection * view, parameters.cullingPlanes);
            parameters.cullingPlaneCount = 6;
            results.InitVisibleLists();
            CullRenderersForCamera(results);
            RenderNodeQueue queue(kMemTempJobAlloc);
            results.PrepareRenderNodes(0, queue);

            GfxDevice& device = *graphics.device;
            device.SetViewport(RectInt{0, 0, kFrameWidth, kFrameHeight});
            device.SetProjectionMatrix(projection);
            device.Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
            const DrawBatcher::Stats stats = RenderNodesWithPass(queue, view, 0, true, *GetDefaultPassContextPtr());
            if (instanced)
                printf("batches=%u drawcalls=%u instanced=%u\n", stats.batches, stats.drawCalls, stats.instancedBatches);
            else
                printf("batches=%u drawcalls=%u\n", stats.batches, stats.drawCalls);
            status = stats.drawCalls > 0 ? 0 : 1;
            if (!useNull && (!capture.empty() || !golden.empty()))
            {
                std::vector<uint8_t> rgba(size_t(kFrameWidth) * kFrameHeight * 4);
                if (!device.CaptureScreenshot(0, 0, kFrameWidth, kFrameHeight, rgba.data()))
                {
                    printf("render-probe: the frame could not be captured\n");
                    status = 1;
                }
                else if (!capture.empty() && !WritePNG(capture, rgba))
                {
                    printf("render-probe: cannot write %s\n", capture.c_str());
                    status = 1;
                }
                std::string why;
                if (status == 0 && !golden.empty() && !MatchesTextureGoldenImage(golden, rgba, kFrameWidth, kFrameHeight, why))
                {
                    printf("frame differs from %s: %s\n", golden.c_str(), why.c_str());
                    status = 1;
                }
            }
        }
        StopScene();
        DestroyGlobalShaderPassContext();
    }
    UnregisterInstancingSetup();
    StopJobQueues();
    DestroyJobSystem();
    return status;
}
