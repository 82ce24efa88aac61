// gl-probe: opens a window, creates the OpenGL device from the command line's graphics
// options as the player does (threading mode, forced renderer and level), clears the
// back buffer red and prints the device line and the pixel read back:
// "pixel=255,0,0,255" when the device works. Exit code 0 on success.
//   gl-probe [--scene] [device options]
// With --scene it draws one frame instead: state objects, a vertex and an index buffer,
// a 64 x 64 texture upload drawn into a render texture, the render texture sampled on
// the back buffer, and a display list called twice (made where the device records
// them, the same calls made directly where it does not); it prints the CRC-32 of the
// frame read back as "crc=%08x". The line is the same in every threading mode.
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include "Runtime/GfxDevice/DeviceDisplayList.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include "platform/linux/WindowSystemCalls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// "-force-glcore32" ... "-force-glcore45": the core level to ask for, 0 for none.
int ForcedCoreLevel(int argc, char** argv)
{
    static const char* const kOptions[] = {"-force-glcore32", "-force-glcore33", "-force-glcore40", "-force-glcore41",
        "-force-glcore42", "-force-glcore43", "-force-glcore44", "-force-glcore45"};
    for (int i = 1; i < argc; ++i)
        for (int level = 0; level < 8; ++level)
            if (strcmp(argv[i], kOptions[level]) == 0)
                return kGLLevelCore32 + level;
    return 0;
}

constexpr int kSceneSide = 64;

void SetSceneBuiltinVector(GfxDevice& device, const char* name, float x, float y, float z, float w)
{
    int index = -1;
    if (!FindBuiltinVector(name, &index))
        return;
    float* value = device.GetBuiltinParamValues().vectors[index];
    value[0] = x;
    value[1] = y;
    value[2] = z;
    value[3] = w;
}

// The scene's geometry and state objects: a quad of four vertices (position, normal,
// uv) and six indices, opaque writes without depth test or culling.
struct SceneQuad
{
    GfxBuffer* vertices = nullptr;
    GfxBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;
    const DeviceBlendState* blend = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceRasterState* raster = nullptr;

    explicit SceneQuad(GfxDevice& device)
    {
        const float corners[4][8] = {{-1, -1, 0, 0, 0, -1, 0, 0}, {-1, 1, 0, 0, 0, -1, 0, 1}, {1, 1, 0, 0, 0, -1, 1, 1},
            {1, -1, 0, 0, 0, -1, 1, 0}};
        GfxBufferDesc vertexDesc;
        vertexDesc.size = sizeof(corners);
        vertexDesc.target = 1;
        vertices = device.CreateBuffer(vertexDesc, corners);
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        GfxBufferDesc indexDesc;
        indexDesc.size = sizeof(order);
        indexDesc.target = 2;
        indexDesc.stride = 2;
        indices = device.CreateBuffer(indexDesc, nullptr);
        device.UpdateBuffer(indices, order, sizeof(order));
        VertexChannelLayout layout = {};
        layout.channels[0] = ChannelInfo{0, 0, 0, 3};
        layout.channels[1] = ChannelInfo{0, 12, 0, 3};
        layout.channels[3] = ChannelInfo{0, 24, 0, 2};
        declaration = device.GetVertexDeclaration(layout);
        GfxBlendState blendState = {};
        for (GfxBlendTargetDesc& target : blendState.renderTarget)
        {
            target.writeMask = 15;
            target.srcBlend = target.srcBlendAlpha = 1;
        }
        blend = device.CreateBlendState(blendState);
        depth = device.CreateDepthState(GfxDepthState{0, 0});
        raster = device.CreateRasterState(GfxRasterState{});
    }
    void Draw(GfxDevice& device) const
    {
        device.SetBlendState(blend);
        device.SetDepthState(depth);
        device.SetRasterState(raster);
        const VertexStreamSource stream{vertices, 32};
        DrawBuffersRange range;
        range.indexCount = 6;
        device.DrawBuffers(indices, &stream, 1, &range, 1, declaration, 0xB);
    }
    void Release(GfxDevice& device)
    {
        device.DeleteBuffer(indices);
        device.DeleteBuffer(vertices);
    }
};

Texture2D* NewSceneTexture(int side)
{
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (!texture->InitTexture(side, side, 4, kTexInitNone))
    {
        DeleteObject(texture);
        return nullptr;
    }
    return texture;
}

// One frame of the scene; the CRC-32 of the frame read back, or false.
bool DrawScene(GfxDevice& device, uint32_t& crc)
{
    CreateGlobalShaderPassContext();
    Shader* error = MakeFixtureShader(FixtureShaderKind::Error);
    Shader::UseErrorShader(error);
    Shader* shader = MakeFixtureShader(FixtureShaderKind::ForwardLit);
    Material* pattern = Material::CreateMaterial(shader, 0);
    Material* sampled = Material::CreateMaterial(shader, 0);
    Texture2D* uploaded = NewSceneTexture(kSceneSide);
    // Stands for the render texture's colour: its id names the surface's texture.
    Texture2D* target = NewSceneTexture(kSceneSide);
    bool drawn = false;
    if (shader->IsSupported() && uploaded != nullptr && target != nullptr)
    {
        ImageReference level;
        uploaded->GetWritableImageReference(level, 0, 0);
        for (int y = 0; y < kSceneSide; ++y)
            for (int x = 0; x < kSceneSide; ++x)
            {
                uint8_t* texel = level.GetRowPtr(y) + x * 4;
                texel[0] = uint8_t(x * 4);
                texel[1] = uint8_t(y * 4);
                texel[2] = ((x / 8) + (y / 8)) % 2 == 0 ? 220 : 30;
                texel[3] = 255;
            }
        uploaded->UploadTexture(false);

        Matrix4x4f identity;
        identity.SetIdentity();
        device.SetProjectionMatrix(identity);
        device.SetViewMatrix(identity);
        device.SetWorldMatrix(identity);
        SetSceneBuiltinVector(device, "glstate_lightmodel_ambient", 1.0f, 1.0f, 1.0f, 1.0f);
        SetSceneBuiltinVector(device, "_WorldSpaceLightPos0", 0.0f, 0.0f, -1.0f, 0.0f);
        SetSceneBuiltinVector(device, "_LightColor0", 0.0f, 0.0f, 0.0f, 0.0f);
        const int32_t mainTex = FastPropertyName("_MainTex").index;
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        pattern->SetTexture(mainTex, uploaded);
        pattern->SetColor(FastPropertyName("_Color").index, white);
        sampled->SetTexture(mainTex, target);
        const float tint[4] = {1.0f, 0.75f, 0.5f, 1.0f};
        sampled->SetColor(FastPropertyName("_Color").index, tint);
        SceneQuad quad(device);

        // The texture drawn into the render texture, on the left half of it.
        RenderSurfaceBase* color =
            device.CreateRenderColorSurface(TextureID(target->GetTextureID()), kSceneSide, kSceneSide, 1, 1, kTexDim2D, 0, 0);
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        device.SetRenderTargets(setup);
        device.SetViewport(RectInt{0, 0, kSceneSide, kSceneSide});
        device.Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
        device.SetViewport(RectInt{0, 0, kSceneSide / 2, kSceneSide});
        pattern->SetPass(0, *GetDefaultPassContextPtr(), 0, true);
        quad.Draw(device);

        // The render texture sampled over the whole back buffer.
        setup.color[0] = device.GetBackBufferColorSurface();
        setup.depth = device.GetBackBufferDepthSurface();
        device.SetRenderTargets(setup);
        device.SetViewport(RectInt{0, 0, kSceneSide, kSceneSide});
        device.Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        sampled->SetPass(0, *GetDefaultPassContextPtr(), 0, true);
        quad.Draw(device);

        // A list of a draw into the top-right quarter: played once by EndRecording and
        // called twice; where the device records no lists, the same calls three times.
        auto corner = [&] {
            device.SetViewport(RectInt{kSceneSide / 2, kSceneSide / 2, kSceneSide / 2, kSceneSide / 2});
            quad.Draw(device);
        };
        DeviceDisplayList* list = nullptr;
        if (device.BeginRecording())
        {
            corner();
            if (device.EndRecording(&list, nullptr) && list != nullptr)
            {
                list->Call(nullptr);
                list->Call(nullptr);
                list->Release();
            }
        }
        else
        {
            for (int i = 0; i < 3; ++i)
                corner();
        }

        std::vector<uint8_t> frame(size_t(kSceneSide) * kSceneSide * 4);
        drawn = device.CaptureScreenshot(0, 0, kSceneSide, kSceneSide, frame.data());
        crc = CRC32End(CRC32Update(CRC32Begin(), frame.data(), frame.size()));
        device.PresentFrame();
        device.DestroyRenderSurface(color);
        quad.Release(device);
    }
    DeleteObject(pattern);
    DeleteObject(sampled);
    if (uploaded != nullptr)
        DeleteObject(uploaded);
    if (target != nullptr)
        DeleteObject(target);
    DeleteObject(shader);
    Shader::UseErrorShader(nullptr);
    DeleteObject(error);
    DestroyGlobalShaderPassContext();
    return drawn;
}
}

// The usage with every option, one line each (--help prints it).
const char kHelp[] =
    "usage: gl-probe [--scene] [device options]\n"
    "Opens a window, creates the OpenGL device as the player does, clears it red and prints\n"
    "the device line and \"pixel=255,0,0,255\" when the device works.\n"
    "  --scene                         draw one frame (buffers, a texture, a render texture, a\n"
    "                                  display list) and print its \"crc=XXXXXXXX\" instead\n"
    "  -force-gfx-direct               the device on the main thread (also -force-gfx-st,\n"
    "                                  -force-gfx-mt, -force-gfx-jobs native|legacy|off)\n"
    "  -force-glcore32 ... -force-glcore45\n"
    "                                  the core profile level to ask for (default 4.5)\n"
    "  --help                          this text\n";

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? 1 : 0;
    SetupCommandLine(argc, const_cast<const char**>(argv));
    bool scene = false;
    for (int i = 1; i < argc; ++i)
        scene = scene || strcmp(argv[i], "--scene") == 0;
    if (scene)
    {
        // Textures, materials and shaders are engine objects.
        StartFixtureEngine();
    }
    else
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    }

    const int forced = ForcedCoreLevel(argc, argv);
    const GLContextLevelInfo& version = GetGLContextLevelInfo(forced != 0 ? forced : kGLLevelCore45);
    if (!InitializeVideoSystem())
    {
        fprintf(stderr, "gl-probe: no video: %s\n", GetWindowSystemError());
        return 1;
    }
    // Hold the GL library to exit: unloading it leaves the driver's own allocations
    // without a module to name them in leak reports.
    HoldGLLibrary();
    SetGLContextAttributes(GLLevelOfVersion(version.major, version.minor));
    SetGLFramebufferAttributes(false);
    SDL_Window* window = CreateOffscreenWindow(64, 64);
    PlatformGLContext context = window != nullptr ? CreateSDLGLContext(window) : nullptr;
    if (context == nullptr)
    {
        fprintf(stderr, "gl-probe: no GL context: %s\n", GetWindowSystemError());
        return 1;
    }
    GLContext master{window, context};
    SetMasterGraphicsContext(&master);

    ParseGfxDeviceOptions();
    GfxDeviceCreationArgs args;
    if (const BuildSettings* build = GetBuildSettingsPtr())
    {
        args.builtRenderers = build->m_GraphicsAPIs.data();
        args.builtRendererCount = build->m_GraphicsAPIs.size();
    }
    args.bindDefaultTargets = [] { RenderTexture::SetActive(nullptr, 0, -1, 0, 0); };
    GfxDevice* device = InitializeGfxDevice(args);
    if (device == nullptr)
    {
        fprintf(stderr, "gl-probe: the OpenGL device could not be created\n");
        return 1;
    }
    bool red = false;
    if (scene)
    {
        uint32_t crc = 0;
        red = DrawScene(*device, crc);
        if (red)
            printf("crc=%08x\n", crc);
        else
            fprintf(stderr, "gl-probe: the scene could not be drawn\n");
        fflush(stdout);
    }
    else
    {
        device->SetViewport(RectInt{0, 0, 64, 64});
        device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        uint8_t pixel[4] = {};
        device->CaptureScreenshot(32, 32, 1, 1, pixel);
        device->PresentFrame();
        printf("pixel=%d,%d,%d,%d\n", pixel[0], pixel[1], pixel[2], pixel[3]);
        fflush(stdout);
        red = pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 255;
    }

    // A client takes its worker and the real device with it.
    DestroyGfxDevice();
    SetRealGfxDevice(nullptr);
    SetMasterGraphicsContext(nullptr);
    SetCurrentGraphicsContext(nullptr);
    DeleteGLContext(context);
    DestroyWindow(window);
    return red ? 0 : 1;
}
