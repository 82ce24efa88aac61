// shader-probe: loads the shader at local id 1 of a serialized file as a device of
// the given renderer would, and prints which platform slice it kept.
//   shader-probe <file> [--renderer N]
// Prints "slice_platform=P entries=N" and exits 0 when the shader holds program
// data; prints the read error and exits 1 when the file or the shader cannot be
// read or no compiled programs were kept.

#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderProgramData.h"
#include "Runtime/threads/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The null device under another renderer id: the slice choice reads only the id.
class ProbeDevice : public NullGfxDevice
{
public:
    explicit ProbeDevice(int renderer) { m_Renderer = GfxRendererId(renderer); }
};

bool s_MissingPlatform = false;

void NoteMessages(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, void*)
{
    if (strstr(message.c_str(), "is not available in shader blob") != nullptr)
        s_MissingPlatform = true;
}
} // namespace

// The usage with every option, one line each (--help prints it).
const char kHelp[] =
    "usage: shader-probe <file> [--renderer N]\n"
    "Loads the shader at local id 1 of a serialized file as a device of renderer N would and\n"
    "prints \"slice_platform=P entries=N\"; the read error (status 1) otherwise.\n"
    "  --renderer N                    the renderer (0..25)\n"
    "  --help                          this text\n";

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? 1 : 0;
    std::string path;
    int renderer = 4;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "--renderer") == 0 && i + 1 < argc)
            renderer = atoi(argv[++i]);
        else if (path.empty() && argv[i][0] != '-')
            path = argv[i];
        else
            path.clear(), i = argc;
    }
    if (path.empty() || renderer < 0 || renderer > 25)
    {
        fprintf(stderr, "usage: %s <file> [--renderer 0..25]\n", argv[0]);
        return 1;
    }
    StartFixtureEngine();
    SetLogMessageHandler(NoteMessages);
    ProbeDevice* device = new ProbeDevice(renderer);
    SetRealGfxDevice(device);

    StoredObjectManager& manager = GetStoredObjectManager();
    const EngineString file = GetAbsolutePath(EngineString(path.c_str()));
    int result = 1;
    if (manager.GetStreamFile(file) == nullptr)
    {
        const EngineString error = manager.GetStreamLoadError(file);
        printf("%s\n", error.empty() ? ("Could not open '" + path + "'.").c_str() : error.c_str());
    }
    else
    {
        // Read into a shader of the probe's own, without the post-load build, which
        // releases the program data once the runtime shader is made.
        SerializedFile* stream = manager.GetStreamFile(file);
        const TypeRecord* type = nullptr;
        SerializedFile::ScriptReference script;
        MemoryLabel label = kMemShader;
        Shader read(kMemShader, CreationMode::Deferred);
        Shader* shader = nullptr;
        if (stream->GetObjectCreationInfo(1, type, script, label) && type == &Shader::s_TypeRecord)
        {
            TypeTree* storedTree = nullptr;
            bool throughTree = false;
            stream->ReadObject(1, 0, false, &storedTree, &throughTree, read);
            shader = &read;
        }
        if (shader == nullptr)
            printf("Could not read the shader at local id 1 of '%s'.\n", path.c_str());
        else if (shader->GetProgramData().size() < 4)
            printf("Failed to find expected binary shader data in '%s'.\n", shader->GetName());
        else
        {
            uint32_t entries = 0;
            memcpy(&entries, shader->GetProgramData().data(), 4);
            // The kept slice is the renderer's platform unless that was missing (the
            // first slice then).
            if (s_MissingPlatform)
                printf("slice_platform=first entries=%u\n", entries);
            else
                printf("slice_platform=%d entries=%u\n", GetShaderCompilerPlatform(renderer), entries);
            result = 0;
        }
    }
    fflush(stdout);
    SetRealGfxDevice(nullptr);
    delete device;
    RemoveLogMessageHandler(NoteMessages);
    return result;
}
