// quarn-load: loads the serialized files it is given through the stored-object
// manager, lists each object reference with its target, then closes the files that
// nothing keeps open.
//   quarn-load [--async] [--unload-unused] [--keep L] <file> [<file> ...]
//     --async          loads each file's objects as a queued object-list load on the
//                      loading thread, integrated one frame at a time
//     --unload-unused  then unloads unused assets (and closes unused files) and
//                      lists only what stays loaded
//     --keep L         holds local id L of the first file by an asset reference
//     --assets         prints one line for each loaded object of a class it knows
//                      (AssetSummaries.h) instead of listing references; errors the
//                      objects log while loading do not change the exit status;
//                      nav-mesh data is listed and loaded (NavigationRun.h)
//     --nav-path ax,ay,az:bx,by,bz
//                      with --assets, then prints the path between the two points
//                      over the loaded nav meshes
//   quarn-load --first-scene <data folder> [--frames N] [--frame-time S] [-player-option [value] ...]
//                      loads the first build scene and runs frames, each S seconds
//                      long (0 by default) (FirstSceneRun.cpp)
//   quarn-load --clip <file> [--loop START STOP] --at T[,T...]
//                      reads an animation clip and evaluates it (ClipRun.cpp)
//   quarn-load --controller <file> [--set NAME=VALUE ...] [--dt S] [--steps N]
//                      reads an animator controller and steps it (ControllerRun.h)
//   quarn-load --avatar <file> --muscle-clip <file> --frames N --dt S [--left-hand-goal-offset X,Y,Z]
//                      plays a muscle clip on a humanoid avatar (AvatarRun.h)
//   quarn-load --caching <data folder>
//                      creates the caching manager as the game would and lists its
//                      caches and the cache index list (CachingRun.cpp)
// Paths inside the files are resolved against the folder of the first file, as the
// player resolves them against its data folder. A first file of a game's data folder
// (or of its "Resources") is read as the player reads it: the game's scripting runtime
// and project-wide managers come first, the built-in resources are found where the
// player finds them, and the file's own scripts load before its other objects.
// Shaders, materials and compute shaders build for the null graphics device, as in the
// player's batch mode. References are listed for every class: the fixture's by their
// lists, others as their transfer visits them (null ones left out).
// Exit 0 when every file opened and every reference resolved; 1 otherwise.

#include "tools/quarn-fixture/FirstSceneFixtures.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"
#include "tools/quarn-load/AssetSummaries.h"
#include "tools/quarn-load/CachingRun.h"
#include "tools/quarn-load/ClipRun.h"
#include "tools/quarn-load/ControllerRun.h"
#include "tools/quarn-load/AvatarRun.h"
#include "tools/quarn-load/FirstSceneRun.h"
#include "tools/quarn-load/NavigationRun.h"

#include "Runtime/Mono/MonoScript.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/TypeRecord.h"
#include "Runtime/serialization/AssetReferenceStorage.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <cstring>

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

// "path:localID" of a stored object, or the instance id of another object.
std::string Describe(StoredObjectManager& manager, int32_t instanceID)
{
    StoredObjectIdentifier identifier;
    if (!manager.InstanceIDToIdentifier(instanceID, identifier))
        return "instance " + std::to_string(instanceID);
    manager.LockFiles();
    const EngineString path = manager.GetStreamPath(identifier.serializedFileIndex);
    manager.UnlockFiles();
    return std::string(path.c_str()) + ":" + std::to_string(identifier.localID);
}

// Each object reference an object's transfer visits, in the order visited.
class VisitedReferences final : public RemapFunctor
{
public:
    int32_t Remap(int32_t instanceID, uint32_t) override
    {
        ids.push_back(instanceID);
        return instanceID;
    }

    std::vector<int32_t> ids;
};

// Lists the references of an object of any class as its transfer visits them (null
// ones left out): "<source> (<class>) -> <target> (<class>)", or UNRESOLVED; false when
// one stays unresolved.
bool ListVisitedReferences(StoredObjectManager& manager, const std::string& source, Object& object)
{
    VisitedReferences visited;
    PPtrRemapTransfer transfer(0, false);
    transfer.SetFunctor(&visited);
    object.VirtualTransfer(transfer);
    const char* className = object.GetType()->className;
    bool resolved = true;
    for (int32_t target : visited.ids)
    {
        if (target == 0)
            continue;
        const std::string described = Describe(manager, target);
        Object* loaded = InstanceIDToObject(target);
        if (loaded == nullptr)
        {
            printf("%s (%s) -> %s UNRESOLVED\n", source.c_str(), className, described.c_str());
            resolved = false;
            continue;
        }
        printf("%s (%s) -> %s (%s)\n", source.c_str(), className, described.c_str(), loaded->GetType()->className);
    }
    return resolved;
}

// Lists the references of one loaded object; false when one stays unresolved. The
// fixture's assets by their lists and indices, other classes as their transfer visits
// them.
bool ListReferences(StoredObjectManager& manager, const std::string& source, Object& object)
{
    if (!object.IsDerivedFrom(&FixtureAsset::s_TypeRecord))
        return ListVisitedReferences(manager, source, object);
    FixtureAsset& asset = static_cast<FixtureAsset&>(object);
    bool resolved = true;
    const dynamic_array<FixtureReference>* lists[2] = {&asset.m_Links, &asset.m_Direct};
    const char* names[2] = {"m_Links", "m_Direct"};
    for (int list = 0; list < 2; ++list)
    {
        for (size_t i = 0; i < lists[list]->size(); ++i)
        {
            const int32_t target = (*lists[list])[i].instanceID;
            if (target == 0)
            {
                printf("%s %s[%zu] -> null\n", source.c_str(), names[list], i);
                continue;
            }
            const std::string described = Describe(manager, target);
            Object* loaded = InstanceIDToObject(target);
            if (loaded == nullptr)
            {
                printf("%s %s[%zu] -> %s UNRESOLVED\n", source.c_str(), names[list], i, described.c_str());
                resolved = false;
                continue;
            }
            printf("%s %s[%zu] -> %s (%s)\n", source.c_str(), names[list], i, described.c_str(), loaded->GetType()->className);
        }
    }
    return resolved;
}
}

namespace
{
// The game data folder a file lies in: its folder, or the folder above it (a game's
// "Resources"), when that holds the project-wide managers ("globalgamemanagers");
// empty otherwise. The path is absolute.
std::string FindDataFolder(const std::string& file)
{
    std::string folder = file;
    for (int up = 0; up < 2; ++up)
    {
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return std::string();
        folder.resize(slash);
        if (access((folder + "/globalgamemanagers").c_str(), F_OK) == 0)
            return folder;
    }
    return std::string();
}

// A whole number from 0 to INT_MAX, the whole text.
bool ReadCount(const char* text, int& count)
{
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 0 || value > INT_MAX)
        return false;
    count = int(value);
    return true;
}

// A finite number of seconds, 0 or more, the whole text.
bool ReadSeconds(const char* text, double& seconds)
{
    char* end = nullptr;
    const double value = strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0.0)
        return false;
    seconds = value;
    return true;
}

void Usage(const char* program)
{
    fprintf(stderr, "usage: %s [--async] [--assets [--nav-path ax,ay,az:bx,by,bz]] [--unload-unused] [--keep L] <file> [<file> ...]\n", program);
}

// Loads the objects of the files as one queued object-list load, one integration per
// simulated frame; returns the frames it took.
int LoadAsynchronously(const std::vector<int32_t>& ids)
{
    ObjectListLoadOperation* operation = QUARN_NEW(ObjectListLoadOperation, kMemDefault)(kMemDefault);
    for (int32_t id : ids)
        operation->GetInstanceIDs().push_back(id);
    PreloadQueue& queue = GetPreloadQueue();
    queue.AddToQueue(operation);
    int frames = 0;
    while (!operation->IsDone())
    {
        queue.IntegrateQueuedOperations();
        ++frames;
        if (!operation->IsDone())
            Thread::Sleep(0.001); // the next frame
    }
    operation->Release();
    return frames;
}
}

// The usage with every option, one line each (--help prints it).
const char kHelp[] =
    "usage: quarn-load [--async] [--unload-unused] [--keep L] [--assets [--nav-path A:B]] <file>...\n"
    "       quarn-load --first-scene <data folder> [--frames N] [--frame-time S] [-player-option [value] ...]\n"
    "       quarn-load --clip <file> [--loop START STOP] --at T[,T...]\n"
    "       quarn-load --controller <file> [--set NAME=VALUE ...] [--dt S] [--steps N]\n"
    "       quarn-load --avatar <file> --muscle-clip <file> --frames N --dt S [--left-hand-goal-offset X,Y,Z]\n"
    "       quarn-load --caching <data folder>\n"
    "Loads serialized files through the stored-object manager and lists each object reference\n"
    "with its target (status 0 when every file opened and every reference resolved).\n"
    "  --async                         load each file as a queued load on the loading thread\n"
    "  --unload-unused                 then unload unused assets and list what stays loaded\n"
    "  --keep L                        hold local id L of the first file by an asset reference\n"
    "  --assets                        print a line for each loaded object of a known class\n"
    "  --nav-path ax,ay,az:bx,by,bz    (with --assets) the path between the points over the\n"
    "                                  loaded nav meshes\n"
    "  --first-scene <data folder>     load the first build scene and run N frames (default 3)\n"
    "                                  of S seconds each (default 0); player options passed on\n"
    "  --clip <file>                   evaluate an animation clip at the times of --at (looped\n"
    "                                  between START and STOP with --loop)\n"
    "  --controller <file>             step an animator controller on fake playables (--set\n"
    "                                  parameters, --dt per step, --steps count)\n"
    "  --avatar <file>                 play a muscle clip on a humanoid avatar for N frames of S\n"
    "  --caching <data folder>         list the caching manager's caches and cache index\n"
    "  --help                          this text\n";

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? 1 : 0;
    if (argc >= 2 && std::string(argv[1]) == "--clip")
        return RunClip(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "--controller")
        return RunController(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "--avatar")
        return RunAvatar(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--caching")
        return RunCaching(FromWorkingFolder(argv[2]));
    if (argc >= 3 && std::string(argv[1]) == "--first-scene")
    {
        // The options after the folder: --frames N, --frame-time S, and player options
        // (passed on).
        int frames = 3;
        double frameTime = 0.0;
        std::vector<char*> playerArguments = {argv[0]};
        for (int i = 3; i < argc; ++i)
        {
            if (std::string(argv[i]) == "--frames" && i + 1 < argc)
            {
                if (!ReadCount(argv[++i], frames))
                {
                    fprintf(stderr, "--frames needs a count of frames (0 or more), not '%s'\n", argv[i]);
                    return 1;
                }
            }
            else if (std::string(argv[i]) == "--frame-time" && i + 1 < argc)
            {
                if (!ReadSeconds(argv[++i], frameTime))
                {
                    fprintf(stderr, "--frame-time needs a length in seconds (0 or more), not '%s'\n", argv[i]);
                    return 1;
                }
            }
            else if (argv[i][0] == '-' && argv[i][1] != '-')
                playerArguments.push_back(argv[i]);
            else if (!playerArguments.empty() && playerArguments.size() > 1 && playerArguments.back()[0] == '-')
                playerArguments.push_back(argv[i]); // the value of the option before
            else
            {
                fprintf(stderr, "usage: %s --first-scene <data folder> [--frames N] [--frame-time S] [-player-option [value] ...]\n", argv[0]);
                return 1;
            }
        }
        playerArguments.push_back(nullptr);
        return RunFirstScene(FromWorkingFolder(argv[2]), frames, frameTime, int(playerArguments.size()) - 1, playerArguments.data());
    }
    bool async = false;
    bool assets = false;
    bool unloadUnused = false;
    bool keep = false;
    int64_t keepLocalID = 0;
    std::string navPath;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--async")
            async = true;
        else if (argument == "--assets")
            assets = true;
        else if (argument == "--unload-unused")
            unloadUnused = true;
        else if (argument == "--keep" && i + 1 < argc)
        {
            char* end = nullptr;
            keepLocalID = strtoll(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0')
            {
                fprintf(stderr, "--keep needs a local id, not '%s'\n", argv[i]);
                return 1;
            }
            keep = true;
        }
        else if (argument == "--nav-path" && i + 1 < argc)
            navPath = argv[++i];
        else if (argument.size() > 1 && argument[0] == '-')
        {
            Usage(argv[0]);
            return 1;
        }
        else
            paths.push_back(FromWorkingFolder(argument));
    }
    if (paths.empty() || (!navPath.empty() && !assets))
    {
        Usage(argv[0]);
        return 1;
    }
    // A file of a game's data folder is read as the player reads it: with the game's
    // scripting runtime and project-wide managers (its scripts among them) loaded first,
    // so that the behaviours find their scripts.
    const std::string dataFolder = FindDataFolder(paths[0]);
    if (dataFolder.empty())
        StartFixtureEngine();
    else
    {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        SetupCommandLine(1, const_cast<const char**>(argv));
        StartFirstSceneEngine();
    }
    std::unique_ptr<NavigationRun> navigation;
    if (assets)
        navigation.reset(new NavigationRun());
    if (!navPath.empty() && !navigation->SetPath(navPath))
    {
        fprintf(stderr, "--nav-path needs ax,ay,az:bx,by,bz, not '%s'\n", navPath.c_str());
        return 1;
    }
    // Shaders, materials and compute shaders build for a device: the null one, as in
    // batch mode, whatever the files hold (a game's built-in resources hold them all).
    GfxDevice* device = CreateNullGfxDevice();
    SetRealGfxDevice(device);
    SetGfxDevice(device);
    CreateGlobalShaderPassContext();
    StoredObjectManager& manager = GetStoredObjectManager();

    const EngineString first = GetAbsolutePath(EngineString(paths[0].c_str()));
    bool ok = true;
    if (!dataFolder.empty())
    {
        // The built-in resources the files name, where the player finds them
        // (RegisterBuiltinResourceFiles).
        manager.AddPathRemap("library/quarn default resources", (dataFolder + "/Resources/quarn default resources").c_str());
        manager.AddPathRemap("resources/quarn_builtin_extra", "Resources/quarn_builtin_extra");
        ok = StartDataFolder(EngineString(dataFolder.c_str()), 1, argv);
    }
    const EngineString folder = dataFolder.empty() ? GetParentFolder(first) : EngineString(dataFolder.c_str());
    VirtualFileSystem::SetCurrentDirectory(folder.c_str());

    std::vector<std::pair<std::string, std::vector<int32_t>>> loaded;
    std::vector<int32_t> allIDs;
    for (const std::string& argument : ok ? paths : std::vector<std::string>())
    {
        const EngineString path = GetAbsolutePath(EngineString(argument.c_str()));
        if (manager.GetStreamFile(path) == nullptr)
        {
            const EngineString error = manager.GetStreamLoadError(path);
            if (!error.empty())
                LogMessage(error.c_str(), 0, __FILE__, __LINE__, 1);
            else
                LogMessage(("Could not open '" + argument + "'.").c_str(), 0, __FILE__, __LINE__, 1);
            ok = false;
            continue;
        }
        dynamic_array<int64_t> localIDs;
        manager.GetLocalIDsOfStream(path, localIDs);
        std::vector<int32_t> ids;
        for (int64_t localID : localIDs)
            ids.push_back(manager.GetInstanceIDFromPathAndLocalID(path, localID));
        // The file's own scripts first (a game's built-in resources hold the skin's):
        // its behaviours find them loaded, as they find the game's scripts loaded with
        // its managers.
        if (!dataFolder.empty())
        {
            manager.LockFiles();
            SerializedFile* file = manager.GetStreamFile(path);
            std::vector<int32_t> scripts;
            for (size_t i = 0; file != nullptr && i < localIDs.size(); ++i)
            {
                const TypeRecord* type = file->GetObjectClassIfPresent(localIDs[i]);
                if (type != nullptr && type->IsDerivedFrom(&MonoScript::s_TypeRecord))
                    scripts.push_back(ids[i]);
            }
            manager.UnlockFiles();
            for (int32_t script : scripts)
                InstanceIDToObject(script);
        }
        if (!async)
            manager.LoadAllObjectsOfStream(path);
        allIDs.insert(allIDs.end(), ids.begin(), ids.end());
        loaded.emplace_back(argument, ids);
    }
    if (async)
        printf("loaded %zu objects in %d frames\n", allIDs.size(), LoadAsynchronously(allIDs));

    std::unique_ptr<AssetReference> kept;
    if (keep)
    {
        const int32_t keptID = manager.GetInstanceIDFromPathAndLocalID(first, keepLocalID);
        kept.reset(new AssetReference(keptID));
        printf("keeping %s\n", Describe(manager, keptID).c_str());
    }
    if (unloadUnused)
    {
        fflush(stdout);
        UnloadUnusedAssetsNow(true);
    }

    for (const auto& file : loaded)
    {
        for (int32_t id : file.second)
        {
            // After an unload only what stays loaded is listed (and not reloaded).
            Object* object = unloadUnused ? FindInstanceIDInTable(id) : InstanceIDToObject(id);
            if (object == nullptr)
                continue;
            if (unloadUnused)
                printf("stays loaded: %s (%s)\n", Describe(manager, id).c_str(), object->GetType()->className);
            if (assets)
            {
                if (!navigation->LoadAndPrint(*object))
                    PrintAssetSummary(*object);
                continue;
            }
            if (!ListReferences(manager, Describe(manager, id), *object))
                ok = false;
        }
    }
    if (navigation != nullptr && navigation->HasPath())
        navigation->PrintPath();
    // The loaded nav meshes go before the data they were loaded from.
    navigation.reset();
    fflush(stdout);
    StopPreloading();
    DestroyPreloadQueue();
    manager.UnloadUnusedStreams();
    kept.reset();
    DestroyGlobalShaderPassContext();
    SetGfxDevice(nullptr);
    SetRealGfxDevice(nullptr);
    QuarnDelete(device, kMemGfxDevice);
    return ok ? 0 : 1;
}
