/*
 * Swaps loaded bundles for patch archives while live objects keep their instance ids and, where
 * the types still match, their managed wrappers. PatchAssetBundles checks names, has Snapshot
 * record the old bundles' objects in an AssetBundlePatchContext, unloads those bundles and loads
 * the patches. During that loading the stored object manager calls PatchProducedObject, which
 * finds the record by instance id and returns the old wrapper or null. The order matters: the
 * snapshot needs the old objects alive, and the callback is set before the first load and removed
 * before the context goes. Two file-wide pointers hold the registered script queries and refresh
 * step.
 */
#include "Runtime/asset-bundles/AssetBundlePatching.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleLoadOperation.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/serialization/LoadProgress.h"
#include "Runtime/serialization/core/ResourceImage.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRecord.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <xxhash.h>

#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

namespace
{
constexpr uint32_t kSerializedFileNodeFlag = 4;
constexpr int32_t kLogModeError = 1;

// One slot each: a later registration replaces the earlier one, and null means nothing is
// registered.
AssetBundlePatchRefreshStep s_RefreshStep = nullptr;
const AssetBundlePatchScriptQueries* s_ScriptQueries = nullptr;
constexpr uint32_t kScriptClassKeySeed = 0x8f37154b;

// Records hold this key instead of the name, so a thousand components of one script share a single
// string in scriptClassNames.
uint32_t ScriptClassKey(const EngineString& name)
{
    return XXH32(name.c_str(), name.size(), kScriptClassKeySeed);
}

void LogError(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", __LINE__, kLogModeError);
}

// What is remembered of one stored object across the unload. bundleIndex is a position in the
// context's bundleNames, and oldType, wrapper and scriptClassKey are filled in only for an object
// that was alive at the snapshot.
struct PatchObjectRecord
{
    int32_t bundleIndex = 0;
    int64_t localID = 0;
    int32_t instanceID = 0;
    bool wasLoaded = false;
    ManagedReference wrapper;
    const TypeRecord* oldType = nullptr;
    // Of a live script component: the key of its script's full class name; else 0.
    uint32_t scriptClassKey = 0;
    // Set by PatchProducedObject once the object has passed its checks; until then null, which
    // FindPatchedScript treats as no script.
    Object* newObject = nullptr;
};

struct AssetBundlePatchContext
{
    // Working memory of one patch: temporary, except the instance-id index.
    template<typename T>
    using Temporary = LabelAllocator<T, kMemTempAlloc>;

    std::vector<PatchObjectRecord, Temporary<PatchObjectRecord>> objects;
    // Maps to positions in objects, not to pointers, because the vector moves its records when it
    // grows.
    std::unordered_map<int32_t, size_t, std::hash<int32_t>, std::equal_to<int32_t>,
        LabelAllocator<std::pair<const int32_t, size_t>, kMemHashMap>>
        objectsByInstanceID;
    std::unordered_map<uint32_t, EngineString, std::hash<uint32_t>, std::equal_to<uint32_t>, Temporary<std::pair<const uint32_t, EngineString>>>
        scriptClassNames;
    std::vector<EngineString, Temporary<EngineString>> bundleNames;

    // Drops the strong references Snapshot took on the managed wrappers. They have to last until
    // the patched objects have been produced, since the old objects that used the wrappers are
    // gone by then.
    ~AssetBundlePatchContext()
    {
        for (PatchObjectRecord& record : objects)
            record.wrapper.Release();
    }
};

// Walks the serialized files of each bundle's archive and adds one record per stored object, alive
// or not. It has to run before the unload, as types, wrappers and script names are read from the
// live objects.
void Snapshot(const std::vector<AssetBundle*>& bundles, AssetBundlePatchContext& context)
{
    StoredObjectManager& manager = GetStoredObjectManager();
    for (size_t b = 0; b < bundles.size(); ++b)
    {
        AssetBundle& bundle = *bundles[b];
        // Added before the early continue below, so that bundleNames[b] belongs to bundles[b] even
        // when a bundle has no nodes to walk.
        context.bundleNames.emplace_back(bundle.GetName());
        const ArchiveFileReader* reader = bundle.m_ArchiveReader;
        if (reader == nullptr || reader->GetNodes().empty())
            continue;
        // The manager knows a stream by its mounted path, so the mount point, taken from the first
        // node, is put in front of each node's own path.
        const EngineString mount = GetArchiveMountPoint(reader->GetNodes()[0].m_Path);
        for (const ArchiveNode& node : reader->GetNodes())
        {
            if ((node.m_Flags & kSerializedFileNodeFlag) == 0 || !IsMountableArchiveNodePath(node.m_Path.c_str()))
                continue;
            const EngineString file = AppendPathName(mount, node.m_Path);
            dynamic_array<int64_t> localIDs(kMemTempAlloc);
            manager.GetLocalIDsOfStream(file, localIDs);
            for (int64_t localID : localIDs)
            {
                PatchObjectRecord record;
                record.bundleIndex = int32_t(b);
                record.localID = localID;
                record.instanceID = manager.GetInstanceIDFromPathAndLocalID(file, localID);
                // An object not found here keeps wasLoaded false: it is not reloaded by the patch,
                // and PatchProducedObject returns null for it.
                if (Object* object = FindObjectByInstanceID(record.instanceID, true))
                {
                    record.wasLoaded = true;
                    record.oldType = object->GetType();
                    // The strong reference keeps the wrapper from being collected while no native
                    // object stands behind it.
                    if (ManagedObjectPtr wrapper = object->GetManagedReference().GetTarget())
                        record.wrapper.AcquireStrong(wrapper);
                    EngineString scriptName;
                    if (s_ScriptQueries != nullptr && record.oldType == s_ScriptQueries->scriptComponentType &&
                        s_ScriptQueries->componentScriptClassName(*object, scriptName))
                    {
                        record.scriptClassKey = ScriptClassKey(scriptName);
                        context.scriptClassNames[record.scriptClassKey] = scriptName;
                    }
                }
                // The size is read before the push, so it is the position the record is about to
                // take: with 5 records stored, the new one gets 5. emplace keeps the first record
                // if an instance id comes up again.
                context.objectsByInstanceID.emplace(record.instanceID, context.objects.size());
                context.objects.push_back(record);
            }
        }
    }
}

// The script a patched script component is bound to: a script in the instance-id
// table, else one this patch produced under that id; null when there is none.
Object* FindPatchedScript(AssetBundlePatchContext& context, int32_t scriptInstanceID, EngineString& name)
{
    if (scriptInstanceID == 0)
        return nullptr;
    {
        // Held over the name query as well as the lookup, because the query reads the object that
        // was found.
        InstanceIDTableLock lock;
        Object* found = FindInstanceIDInTable(scriptInstanceID);
        if (found != nullptr && s_ScriptQueries->scriptClassName(*found, name))
            return found;
    }
    // Reached when the table has no script under this id. Loading it runs PatchProducedObject for
    // the script itself if it is one of the recorded objects, and that call fills in the newObject
    // read below.
    Object* resolved = FindObjectByInstanceID(scriptInstanceID, true);
    if (resolved == nullptr)
        resolved = LoadObjectFromPersistence(scriptInstanceID);
    if (resolved == nullptr)
        return nullptr;
    const auto found = context.objectsByInstanceID.find(resolved->GetInstanceID());
    if (found == context.objectsByInstanceID.end())
        return nullptr;
    Object* produced = context.objects[found->second].newObject;
    return produced != nullptr && s_ScriptQueries->scriptClassName(*produced, name) ? produced : nullptr;
}

// The manager's produce callback, with the patch context as userData. A non-null result is the
// wrapper the new object takes over; null means there is none to reuse, because the object is not
// recorded, was not alive, or no longer matches its old type or script.
void* PatchProducedObject(void* userData, int32_t instanceID, const TypeRecord* type, Object* object, int32_t scriptInstanceID)
{
    AssetBundlePatchContext& context = *static_cast<AssetBundlePatchContext*>(userData);
    const auto found = context.objectsByInstanceID.find(instanceID);
    if (found == context.objectsByInstanceID.end())
        return nullptr;
    PatchObjectRecord& record = context.objects[found->second];
    if (!record.wasLoaded)
        return nullptr;
    // Type records are compared by address, so even a class derived from the old one counts as a
    // change.
    if (type != record.oldType)
    {
        LogError(FormatString("Object at local file identifier %d in asset bundle with internal name '%s' was of type '%s', but in the patch asset bundle is of type '%s'",
            int32_t(record.localID), context.bundleNames[size_t(record.bundleIndex)].c_str(), record.oldType != nullptr ? record.oldType->className : "",
            type != nullptr ? type->className : ""));
        return nullptr;
    }
    if (s_ScriptQueries != nullptr && type == s_ScriptQueries->scriptComponentType)
    {
        const EngineString& bundleName = context.bundleNames[size_t(record.bundleIndex)];
        const auto stored = context.scriptClassNames.find(record.scriptClassKey);
        // Stays empty for a component that had no script name at the snapshot; a patch that gives
        // it a named script is then reported as a type change.
        const EngineString oldName = stored != context.scriptClassNames.end() ? stored->second : EngineString();
        EngineString newName;
        if (FindPatchedScript(context, scriptInstanceID, newName) == nullptr)
        {
            LogError(FormatString("Could not find MonoScript for MonoBehavior or ZuvuvezuvoVoviza at local file identifier %d in asset bundle with internal name '%s'. Expected MonoScript of type '%s'",
                int32_t(record.localID), bundleName.c_str(), oldName.c_str()));
            return nullptr;
        }
        // Lengths are compared first, so memcmp reads only bytes both names have: "Game.Door" and
        // "Game.Doors" already differ at 9 against 10.
        if (newName.size() != oldName.size() || memcmp(newName.c_str(), oldName.c_str(), oldName.size()) != 0)
        {
            LogError(FormatString("Object at local file identifier %d in asset bundle with internal name '%s' was of type '%s', but in the patch asset bundle is of type '%s'",
                int32_t(record.localID), bundleName.c_str(), oldName.c_str(), newName.c_str()));
            return nullptr;
        }
    }
    // Stored only after the checks, so FindPatchedScript cannot hand out an object whose type was
    // refused.
    record.newObject = object;
    return record.wrapper.GetTarget();
}

// Reads the name stored first in an AssetBundle object: int32 length, then the bytes.
bool ReadStoredName(const dynamic_array<uint8_t>& bytes, uint32_t start, uint32_t size, bool swap, EngineString& name)
{
    // The sum is made in 64 bits, since two large 32-bit values could wrap around and pass as a
    // small end position.
    if (size < 4 || uint64_t(start) + size > bytes.size())
        return false;
    uint32_t length;
    memcpy(&length, bytes.data() + start, 4);
    if (swap)
        length = __builtin_bswap32(length);
    // Subtracting from size, which is at least 4 here, avoids the overflow that length + 4 could
    // have. For a size of 12, a length of 8 fits and 9 is refused.
    if (length > size - 4)
        return false;
    name.assign(reinterpret_cast<const char*>(bytes.data() + start + 4), length);
    return true;
}
}

void SetAssetBundlePatchScriptQueries(const AssetBundlePatchScriptQueries* queries)
{
    s_ScriptQueries = queries;
}

void SetAssetBundlePatchRefreshStep(AssetBundlePatchRefreshStep step)
{
    s_RefreshStep = step;
}

AssetBundlePatchRefreshStep GetAssetBundlePatchRefreshStep()
{
    return s_RefreshStep;
}

void RefreshAfterAssetBundlePatch()
{
    if (s_RefreshStep != nullptr)
        s_RefreshStep();
}

// Looks only at the first node that qualifies: every path through the loop body past the filter
// ends in a break. name is written only when the result is true.
bool ReadAssetBundleInternalName(const EngineString& path, EngineString& name)
{
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    bool found = false;
    if (reader->ReadHeader(path.c_str(), 0) == 0)
    {
        for (const ArchiveNode& node : reader->GetNodes())
        {
            if ((node.m_Flags & kSerializedFileNodeFlag) == 0 || !IsMountableArchiveNodePath(node.m_Path.c_str()))
                continue;
            // The node's bytes, opened as a serialized file from a memory file of its own.
            dynamic_array<uint8_t> bytes(kMemTempAlloc);
            bytes.resize_uninitialized(size_t(node.m_Size));
            uint64_t read = 0;
            // A break, not a return, so that the reader is still closed and released below.
            if (node.m_Size == 0 || !reader->ReadData(node.m_Offset, node.m_Size, bytes.data(), &read) || read != node.m_Size)
                break;
            GetFileSystem()->AcquireMemoryFileSystem();
            // The GUID gives each call a file name of its own in the shared memory file system.
            const EngineString copy = EngineString("mem:/QuarnPatchName") + GUIDToString(GenerateGUID());
            if (WriteBytesToFile(bytes.data(), bytes.size(), copy))
            {
                SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
                ResourceImageGroup images;
                // Local ids 1 and 2 are tried in turn, and the first whose class derives from
                // AssetBundle decides the result. Its table entry gives the offset and size of the
                // object inside bytes.
                if (file->InitializeRead(copy.c_str(), images, 4096, false, 0) == kSerializedFileOpened)
                    for (int64_t local : {int64_t(1), int64_t(2)})
                    {
                        const TypeRecord* stored = file->GetObjectClassIfPresent(local);
                        if (stored == nullptr || !stored->IsDerivedFrom(&AssetBundle::s_TypeRecord))
                            continue;
                        for (const SerializedFile::ObjectEntry& entry : file->GetObjectTable())
                            if (entry.localID == local)
                                found = ReadStoredName(bytes, entry.dataStart, entry.dataSize, file->GetEndianness() != 0, name);
                        break;
                    }
                file->Release();
            }
            // Comes after the serialized file's release, and before the memory file system that
            // holds the copy is given back.
            DeleteFileOrDirectory(copy);
            GetFileSystem()->ReleaseMemoryFileSystem();
            break;
        }
        reader->ReleaseFile();
    }
    reader->Release();
    return found;
}

void PatchAssetBundles(const dynamic_array<AssetBundle*>& bundles, const std::vector<EngineString>& patchPaths)
{
    if (bundles.size() != patchPaths.size())
    {
        LogError(FormatString("Incorrect number of patch bundles. %d asset bundles were provided, but %d patch bundles were", int32_t(bundles.size()),
            int32_t(patchPaths.size())));
        return;
    }
    // Every patch's name is checked before any old bundle goes: a mismatch found only
    // after the unload would lose the old objects.
    for (size_t i = 0; i < bundles.size(); ++i)
    {
        EngineString name;
        // A patch whose name cannot be read is let through here; its name is compared once more
        // after loading.
        if (bundles[i] == nullptr || !ReadAssetBundleInternalName(patchPaths[i], name))
            continue;
        if (strcmp(name.c_str(), bundles[i]->GetName()) != 0)
        {
            LogError(FormatString("Bundle at index %d has internal name '%s', but patch bundle has internal name '%s'", int32_t(i), bundles[i]->GetName(),
                name.c_str()));
            return;
        }
    }
    // Both lists skip the same entries, so they stay in step with each other and with
    // context.bundleNames. Positions from here on count live bundles: for input {null, A, B}, A is
    // 0 and B is 1.
    std::vector<AssetBundle*> live;
    std::vector<EngineString> paths;
    for (size_t i = 0; i < bundles.size(); ++i)
        if (bundles[i] != nullptr && bundles[i]->m_ArchiveReader != nullptr)
        {
            live.push_back(bundles[i]);
            paths.push_back(patchPaths[i]);
        }

    AssetBundlePatchContext context;
    Snapshot(live, context);
    for (AssetBundle* bundle : live)
        UnloadAssetBundleFiles(*bundle, true, false);
    StoredObjectManager& manager = GetStoredObjectManager();
    manager.SetProduceCallback(PatchProducedObject, &context);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        AssetBundleFromFileOperation* operation = QUARN_NEW(AssetBundleFromFileOperation, kMemTempAlloc)(kMemTempAlloc);
        operation->SetPath(paths[i]);
        operation->LoadSync();
        const int32_t id = operation->GetAssetBundleInstanceID();
        operation->Release();
        Object* object = id != 0 ? FindObjectByInstanceID(id, true) : nullptr;
        // An id without an object in memory means the bundle object is still only stored, so it is
        // loaded before its name can be compared.
        if (object == nullptr && id != 0)
            object = LoadObjectFromPersistence(id);
        if (object == nullptr || !object->IsDerivedFrom(&AssetBundle::s_TypeRecord))
            continue;
        AssetBundle& patched = *static_cast<AssetBundle*>(object);
        // Compared with the copied name, because the old bundle has been unloaded. A mismatch at
        // this point takes out this patch alone, and the loop goes on with the next.
        if (strcmp(patched.GetName(), context.bundleNames[i].c_str()) != 0)
        {
            LogError(FormatString("Bundle at index %d has internal name '%s', but patch bundle has internal name '%s'", int32_t(i),
                context.bundleNames[i].c_str(), patched.GetName()));
            UnloadAssetBundleFiles(patched, true, true);
        }
    }
    dynamic_array<int32_t> ids(kMemTempAlloc);
    // Only objects that were alive are read again; the others stay unloaded until something asks
    // for them.
    for (const PatchObjectRecord& record : context.objects)
        if (record.wasLoaded)
            ids.push_back(record.instanceID);
    if (AssetBundleManager* bundles = GetAssetBundleManager())
        bundles->SortForLoading(ids, false);
    LoadProgress progress;
    manager.LoadObjectList(ids.data(), int32_t(ids.size()), progress, false);
    // The list load leaves what it read pending, outside the instance-id table, where
    // the lookups below still find it: integrated here, under the file lock as a load
    // on demand does, the patched objects are live when the patch returns and go with
    // their bundle when it is unloaded.
    manager.LockFiles();
    manager.LoadAndIntegratePending();
    manager.UnlockFiles();
    // Picks up, one at a time, the objects that the list load did not bring back. The callback is
    // still set, so these get their old wrappers too.
    for (const PatchObjectRecord& record : context.objects)
        if (record.wasLoaded && record.instanceID != 0 && FindObjectByInstanceID(record.instanceID, true) == nullptr)
            LoadObjectFromPersistence(record.instanceID);
    // Cleared while context still exists, as the callback data points to this local, and before
    // the refresh step, so that loads made there are not treated as patched objects.
    manager.SetProduceCallback(nullptr, nullptr);
    RefreshAfterAssetBundlePatch();
}
