// quarn-load: loads the serialized files it is given through the stored-object
// manager, lists each object reference with its target, then closes the files that
// nothing keeps open.
//   quarn-load <file> [<file> ...]
// Paths inside the files are resolved against the folder of the first file, as the
// player resolves them against its data folder. References are listed for the
// fixture classes (other classes are loaded but their references are not walked).
// Exit 0 when every file opened and every reference resolved; 1 otherwise.

#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/TypeRecord.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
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

// Lists the references of one loaded object; false when one stays unresolved.
bool ListReferences(StoredObjectManager& manager, const std::string& source, Object& object)
{
    if (!object.IsDerivedFrom(&FixtureAsset::s_TypeRecord))
        return true;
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

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s <file> [<file> ...]\n", argv[0]);
        return 1;
    }
    StartFixtureEngine();
    StoredObjectManager& manager = GetStoredObjectManager();

    std::vector<std::string> paths(argv + 1, argv + argc);
    const EngineString first = GetAbsolutePath(EngineString(paths[0].c_str()));
    const EngineString folder = GetParentFolder(first);
    VirtualFileSystem::SetCurrentDirectory(folder.c_str());

    bool ok = true;
    std::vector<std::pair<std::string, std::vector<int32_t>>> loaded;
    for (const std::string& argument : paths)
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
        manager.LoadAllObjectsOfStream(path);
        dynamic_array<int64_t> localIDs;
        manager.GetLocalIDsOfStream(path, localIDs);
        std::vector<int32_t> ids;
        for (int64_t localID : localIDs)
            ids.push_back(manager.GetInstanceIDFromPathAndLocalID(path, localID));
        loaded.emplace_back(argument, ids);
    }
    for (const auto& file : loaded)
    {
        for (int32_t id : file.second)
        {
            Object* object = InstanceIDToObject(id);
            if (object == nullptr)
                continue;
            if (!ListReferences(manager, Describe(manager, id), *object))
                ok = false;
        }
    }
    fflush(stdout);
    manager.UnloadUnusedStreams();
    return ok ? 0 : 1;
}
