// quarn-fixture: writes a named set of serialized test files with the engine's writer.
//   quarn-fixture <set> --out <folder>
//   quarn-fixture sample --out <folder> [sample options, see SampleGame.h]
//   quarn-fixture firstscene|firstscene-broken --out <folder> [options, see
//   FirstSceneFixtures.h]
//   quarn-fixture scripts --out <folder> [--script-class NAME] (see ScriptsFixture.h)
//   quarn-fixture services --out <folder> (see ScriptsFixture.h)
//   quarn-fixture meshes --out <folder> (see MeshFixtures.h)
//   quarn-fixture navmesh --out <folder> (see NavMeshFixtures.h)
//   quarn-fixture bindings --out <folder> [--draw | --cursor] [--renderers 17] (see ScriptsFixture.h)
//   quarn-fixture physics --out <folder> (see ScriptsFixture.h)
//   quarn-fixture shaders --out <folder>: shader.assets (see ShaderFixture.h), the built-in
//                  shaders' resource file and materials.assets (BuiltinShaderFixture.h)
//   quarn-fixture textures --out <folder>: checker.png, textures.assets (see TextureFixtures.h)
//   quarn-fixture streamed --out <folder> [--stream-path P]: streamed.assets, streamed.resS
//     (see StreamedFixtures.h)
//   quarn-fixture physics2d --out <folder> [--calls]: the 2D physics game, or with --calls
//   the game that checks the 2D script calls (see Physics2DGame.h)
//   quarn-fixture anim --out <folder>: ramp.clip, bad-index.clip, cut.clip, locomotion.controller,
//                      bad-destination.controller (see AnimationFixtures.h)
//   quarn-fixture occlusion --out <folder>: the occlusion classes' files (see OcclusionFixtures.h)
// The folder is made when it does not exist. Exit 0 when every file was written, 1 on
// a usage error, an unknown set, a folder that cannot be made or a failed write.

#include "tools/quarn-fixture/AnimationFixtures.h"
#include "tools/quarn-fixture/FirstSceneFixtures.h"
#include "tools/quarn-fixture/MeshFixtures.h"
#include "tools/quarn-fixture/NavMeshFixtures.h"
#include "tools/quarn-fixture/OcclusionFixtures.h"
#include "tools/quarn-fixture/Physics2DGame.h"
#include "tools/quarn-fixture/SampleGame.h"
#include "tools/quarn-fixture/ScriptsFixture.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/ShaderFixture.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"
#include "tools/quarn-fixture/TextureFixtures.h"
#include "tools/quarn-fixture/StreamedFixtures.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
int Usage(const char* tool)
{
    fprintf(stderr, "usage: %s <set> --out <folder>\nsets:", tool);
    for (const std::string& name : FixtureSetNames())
        fprintf(stderr, " %s", name.c_str());
    fprintf(stderr, " sample firstscene firstscene-broken scripts services meshes navmesh bindings shaders textures streamed physics2d physics anim occlusion\n");
    return 1;
}
}

int main(int argc, char** argv)
{
    std::string set;
    std::string folder;
    std::vector<std::string> sampleOptions;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (set.empty() && argv[i][0] != '-')
            set = argv[i];
        else if (set == "sample" || set == "scripts" || set == "streamed" || set == "physics2d" || set == "bindings" || IsFirstSceneSet(set))
            sampleOptions.push_back(argv[i]);
        else
            return Usage(argv[0]);
    }
    if (set.empty() || folder.empty())
        return Usage(argv[0]);
    // The folder is made with its missing parents; one that cannot be made says why.
    std::error_code error;
    if (!std::filesystem::is_directory(folder) && !std::filesystem::create_directories(folder, error))
    {
        fprintf(stderr, "could not make the folder '%s': %s\n", folder.c_str(),
            error ? error.message().c_str() : "a file of that name is in the way");
        return 1;
    }

    SampleGameOptions options;
    if (set == "sample" && !ParseSampleGameOptions(sampleOptions, options))
        return Usage(argv[0]);
    std::vector<std::string> written;
    if (set == "scripts")
    {
        ScriptsFixtureOptions scripts;
        if (!ParseScriptsFixtureOptions(sampleOptions, scripts))
            return Usage(argv[0]);
        StartFixtureEngine();
        written = WriteScriptsFixture(folder, scripts);
    }
    else if (set == "meshes")
    {
        StartFixtureEngine();
        written = WriteMeshFixtureSet(folder);
    }
    else if (set == "navmesh")
    {
        StartFixtureEngine();
        written = WriteNavMeshFixtureSet(folder);
    }
    else if (set == "bindings")
    {
        BindingsFixtureOptions bindings;
        if (!ParseBindingsFixtureOptions(sampleOptions, bindings))
            return Usage(argv[0]);
        StartFixtureEngine();
        written = WriteBindingsFixture(folder, bindings);
    }
    else if (set == "physics")
    {
        StartFixtureEngine();
        written = WritePhysicsFixture(folder);
    }
    else if (set == "services")
    {
        StartFixtureEngine();
        written = WriteServicesFixture(folder);
    }
    else if (set == "shaders")
    {
        StartFixtureEngine();
        written = WriteShaderFixture(folder);
        if (!written.empty())
        {
            const std::vector<std::string> more = WriteBuiltinShaderFixtures(folder);
            written = more.empty() ? std::vector<std::string>() : written;
            written.insert(written.end(), more.begin(), more.end());
        }
    }
    else if (set == "textures")
    {
        StartFixtureEngine();
        written = WriteTextureFixtureSet(folder);
    }
    else if (set == "streamed")
    {
        std::string streamPath;
        if (!ParseStreamedFixtureOptions(sampleOptions, streamPath))
            return Usage(argv[0]);
        StartFixtureEngine();
        written = WriteStreamedFixtureSet(folder, streamPath);
    }
    else if (set == "physics2d")
    {
        const bool calls = sampleOptions.size() == 1 && sampleOptions[0] == "--calls";
        if (!sampleOptions.empty() && !calls)
            return Usage(argv[0]);
        StartFixtureEngine();
        written = WritePhysics2DGame(folder, calls);
    }
    else if (set == "anim")
        written = WriteAnimationFixtureSet(folder);
    else if (set == "occlusion")
    {
        StartFixtureEngine(RegisterOcclusionStoredObjectClasses);
        written = WriteOcclusionStoredObjectSeeds(folder);
    }
    else if (IsFirstSceneSet(set))
    {
        FirstSceneOptions firstScene;
        if (!ParseFirstSceneOptions(sampleOptions, firstScene))
            return Usage(argv[0]);
        StartFirstSceneEngine();
        written = WriteFirstSceneSet(set, folder, firstScene);
    }
    else
    {
        StartFixtureEngine(set == "sample" ? RegisterSampleGameClasses : nullptr);
        written = set == "sample" ? WriteSampleGame(folder, options) : WriteFixtureSet(set, folder);
    }
    if (written.empty())
    {
        fprintf(stderr, "could not write the set '%s' into '%s'\n", set.c_str(), folder.c_str());
        return 1;
    }
    for (const std::string& name : written)
        printf("%s/%s\n", folder.c_str(), name.c_str());
    return 0;
}
