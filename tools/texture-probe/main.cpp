// texture-probe: draws every Texture2D of a serialized file with the forward shader
// ("Quarn/ForwardLit", ambient 1, no light) on a quad and compares the picture with
// the texture's golden image (<golden folder>/<name>.png).
//   texture-probe <file> [--golden <folder>]
// Prints "NAME WxH format=F match" for each texture and exits 0 when every one
// matches; prints "NAME WxH format=F differs: ..." for a mismatch, or the read error
// when the file or a texture cannot be read, and exits 1. The device's own log lines
// go to standard output too.

#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"
#include "tools/quarn-fixture/TextureQuadDraw.h"

#include "Runtime/textures/Texture2D.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"

#include "platform/linux/WindowSystemCalls.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef QUARN_TEXTURE_GOLDEN_DIR
#define QUARN_TEXTURE_GOLDEN_DIR "."
#endif

namespace
{
// The errors logged while a texture is read: the first is the read error printed.
std::vector<std::string> s_Errors;

void NoteErrors(const EngineString& message, int32_t, const char*, int32_t, int32_t mode, int32_t, int32_t, void*)
{
    if ((mode & 1) != 0)
        s_Errors.emplace_back(message.c_str());
}

// The window, its GL context and the device the player would make on them.
struct ProbeGraphics
{
    SDL_Window* window = nullptr;
    PlatformGLContext context = nullptr;
    GLContext master{nullptr, nullptr};
    GfxDevice* device = nullptr;

    bool Open()
    {
        if (!InitializeVideoSystem())
        {
            fprintf(stderr, "texture-probe: no video: %s\n", GetWindowSystemError());
            return false;
        }
        // Held to exit: the driver's allocations keep a module to be named in.
        HoldGLLibrary();
        SetGLContextAttributes(kGLLevelCore45);
        SetGLFramebufferAttributes(false);
        window = CreateOffscreenWindow(kTextureQuadSize, kTextureQuadSize);
        context = window != nullptr ? CreateSDLGLContext(window) : nullptr;
        if (context == nullptr)
        {
            fprintf(stderr, "texture-probe: no GL context: %s\n", GetWindowSystemError());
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
            fprintf(stderr, "texture-probe: the OpenGL device could not be created\n");
        return device != nullptr;
    }
    ~ProbeGraphics()
    {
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

// Draws and compares each Texture2D of the file; false on the first failure.
bool ProbeFile(StoredObjectManager& manager, SerializedFile* stream, const EngineString& file, const std::string& path,
    const std::string& golden, GfxDevice& device, Material& material)
{
    dynamic_array<int64_t> localIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    stream->CollectProducibleObjectIDsAndTypes(localIDs, types);
    int probed = 0;
    for (size_t i = 0; i < localIDs.size(); ++i)
    {
        if (types[i] != &Texture2D::s_TypeRecord)
            continue;
        s_Errors.clear();
        Texture2D* texture = PPtr<Texture2D>(manager.GetInstanceIDFromPathAndLocalID(file, localIDs[i])).Get();
        if (texture == nullptr || !s_Errors.empty())
        {
            printf("%s\n", !s_Errors.empty() ? s_Errors.front().c_str()
                                             : ("Could not read the texture at local id " + std::to_string(localIDs[i]) + " of '" + path + "'.").c_str());
            return false;
        }
        if (!texture->IsUploaded())
            texture->UploadTexture(false);
        const std::vector<uint8_t> image = DrawTextureQuad(device, material, *texture);
        std::string why;
        const bool match = MatchesTextureGoldenImage(golden + "/" + texture->GetName() + ".png", image, kTextureQuadSize, kTextureQuadSize, why);
        printf("%s %dx%d format=%d %s%s\n", texture->GetName(), texture->GetDataWidth(), texture->GetDataHeight(), texture->GetCurrentFormat(),
            match ? "match" : "differs: ", match ? "" : why.c_str());
        if (!match)
            return false;
        ++probed;
    }
    if (probed == 0)
        printf("'%s' holds no texture.\n", path.c_str());
    return probed > 0;
}
} // namespace

// The usage with every option, one line each (--help prints it).
const char kHelp[] =
    "usage: texture-probe <file> [--golden <folder>]\n"
    "Draws every Texture2D of a serialized file with \"Quarn/ForwardLit\" on a quad and prints\n"
    "\"NAME WxH format=F match\" (status 0), \"... differs: ...\" or the read error (status 1).\n"
    "  --golden <folder>               the golden images' folder (<folder>/<name>.png)\n"
    "  --help                          this text\n";

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? 1 : 0;
    std::string path;
    std::string golden = QUARN_TEXTURE_GOLDEN_DIR;
    bool usage = argc < 2;
    for (int i = 1; i < argc && !usage; ++i)
    {
        if (strcmp(argv[i], "--golden") == 0 && i + 1 < argc)
            golden = argv[++i];
        else if (path.empty() && argv[i][0] != '-')
            path = argv[i];
        else
            usage = true;
    }
    if (usage || path.empty())
    {
        fprintf(stderr, "usage: %s <file> [--golden <folder>]\n", argv[0]);
        return 1;
    }
    SetupCommandLine(argc, const_cast<const char**>(argv));
    StartFixtureEngine();
    // The file first: one that cannot be opened is reported before any device starts.
    StoredObjectManager& manager = GetStoredObjectManager();
    const EngineString file = GetAbsolutePath(EngineString(path.c_str()));
    SerializedFile* stream = manager.GetStreamFile(file);
    if (stream == nullptr)
    {
        const EngineString error = manager.GetStreamLoadError(file);
        printf("%s\n", error.empty() ? ("Could not open '" + path + "'.").c_str() : error.c_str());
        return 1;
    }
    ProbeGraphics graphics;
    if (!graphics.Open())
        return 1;
    CreateGlobalShaderPassContext();
    Shader* error = MakeFixtureShader(FixtureShaderKind::Error);
    Shader::UseErrorShader(error);
    Shader* shader = MakeFixtureShader(FixtureShaderKind::ForwardLit);
    Material* material = Material::CreateMaterial(shader, 0);

    SetLogMessageHandler(NoteErrors);
    const bool probed = shader->IsSupported()
        && ProbeFile(manager, stream, file, path, golden, *graphics.device, *material);
    RemoveLogMessageHandler(NoteErrors);
    if (!shader->IsSupported())
        printf("Quarn/ForwardLit is not supported on this device.\n");
    fflush(stdout);

    DeleteObject(material);
    DeleteObject(shader);
    Shader::UseErrorShader(nullptr);
    DeleteObject(error);
    DestroyGlobalShaderPassContext();
    return probed ? 0 : 1;
}
