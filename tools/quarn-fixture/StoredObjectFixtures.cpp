/*
 * Provides the asset class that stored-object tests load, the engine start-up they need and named
 * sets of serialized files to load it from. StartFixtureEngine comes first, since it registers the
 * classes that the writing functions produce. Files are made by filling temporary assets from
 * descriptions and handing them to a writer. When assets are loaded, their hooks add records to
 * two lists under one mutex, and the Take functions hand those lists to the test and empty them.
 */
#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include "Runtime/threads/ThreadScriptingContext.h"

#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <mutex>

TypeRecord FixtureAsset::s_TypeRecord;
TypeRecord FixtureAbstractAsset::s_TypeRecord;

namespace
{
// Guards both lists, so the hooks and the Take functions may run on different threads.
std::mutex s_RecordMutex;
std::vector<FixtureRecord> s_Awakes;
std::vector<FixtureRecord> s_Reads;
}

template<class TransferFunction>
void FixtureAsset::Transfer(TransferFunction& transfer)
{
    // One function serves reading and writing, so the order of these calls is the stored field
    // order: the base object's fields first, then the asset's own.
    Object::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Links, "m_Links");
    transfer.Transfer(m_Direct, "m_Direct");
    // Runs after the transfers above because it works on the values just read; writing resolves
    // nothing.
    if constexpr (TransferFunction::IsReading())
    {
        const bool preallocate = (transfer.GetFlags() & kSerializedFileReadMode) != 0;
        // Cleared so that a second read replaces the list. One entry is added per reference, which
        // keeps it parallel to m_Direct.
        m_DirectObjects.clear();
        for (const FixtureReference& reference : m_Direct)
            m_DirectObjects.push_back(InstanceIDToObject(reference.instanceID, preallocate));
        // This special value makes the asset look up its first link in the middle of its own read,
        // so a test can provoke a nested lookup.
        if (m_Value == kDereferencesWhileRead && !m_Links.empty())
            InstanceIDToObject(m_Links[0].instanceID);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(FixtureAsset)

void FixtureAsset::Awake(int32_t mode)
{
    std::lock_guard<std::mutex> lock(s_RecordMutex);
    s_Awakes.push_back(FixtureRecord{GetInstanceID(), m_Value, mode, GetThreadScriptingContext()});
}

void FixtureAsset::AwakeOnLoadThread()
{
    std::lock_guard<std::mutex> lock(s_RecordMutex);
    // The mode is a fixed 0 and no scripting context is given, unlike in Awake.
    s_Reads.push_back(FixtureRecord{GetInstanceID(), m_Value, 0});
}

std::vector<FixtureRecord> TakeFixtureAwakes()
{
    std::lock_guard<std::mutex> lock(s_RecordMutex);
    std::vector<FixtureRecord> out;
    // The swap leaves the shared list empty under the lock, so a second call returns only what was
    // recorded since.
    out.swap(s_Awakes);
    return out;
}

std::vector<FixtureRecord> TakeFixtureReads()
{
    std::lock_guard<std::mutex> lock(s_RecordMutex);
    std::vector<FixtureRecord> out;
    out.swap(s_Reads);
    return out;
}

void RegisterStoredObjectFixtureClasses()
{
    static TypeRegistrationInfo asset;
    asset = MakeTypeRegistrationInfo(&FixtureAsset::s_TypeRecord, &Object::s_TypeRecord, "FixtureAsset", "", FixtureAsset::kClassID,
        int32_t(sizeof(FixtureAsset)), false, false);
    // Only the concrete class gets a factory here; the abstract one below is registered without.
    asset.factory = ProduceObjectOfClass<FixtureAsset>;
    TypeRegistry::RegisterType(asset);

    static TypeRegistrationInfo abstractAsset;
    abstractAsset = MakeTypeRegistrationInfo(&FixtureAbstractAsset::s_TypeRecord, &Object::s_TypeRecord, "FixtureAbstractAsset", "",
        FixtureAbstractAsset::kClassID, int32_t(sizeof(FixtureAbstractAsset)), true, false);
    TypeRegistry::RegisterType(abstractAsset);
}

void StartFixtureEngine(void (*registerMore)())
{
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterCoreModuleTypes();
    RegisterStoredObjectFixtureClasses();
    // Extra types must be registered before InitializeAllTypes runs, which is why the callback
    // sits here and not after the start-up. Null means there are none.
    if (registerMore != nullptr)
        registerMore();
    GetTypeRegistry()->InitializeAllTypes();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    CreateAsyncReadManager();
    CreateStoredObjectManager();
}

FixtureReference MakeFixtureReference(int32_t fileID, int64_t pathID)
{
    // File 0 is the file that holds the reference, and 1 is the first entry of its externals.
    FixtureReference reference;
    reference.fileID = fileID;
    reference.pathID = pathID;
    return reference;
}

namespace
{
void FillWriter(SerializedFileWriter& writer, const std::vector<std::string>& externals, const std::vector<FixtureObjectDescription>& objects)
{
    // Added in the given order, because a reference's fileID counts externals from 1.
    for (const std::string& external : externals)
        writer.AddExternal(external.c_str());
    for (const FixtureObjectDescription& description : objects)
    {
        FixtureAsset& asset = *static_cast<FixtureAsset*>(
            Object::Produce(&FixtureAsset::s_TypeRecord, &FixtureAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        asset.m_Value = description.value;
        asset.m_Name = "fixture";
        for (const FixtureReference& link : description.links)
            asset.m_Links.push_back(link);
        for (const FixtureReference& direct : description.direct)
            asset.m_Direct.push_back(direct);
        writer.AddObject(description.localID, asset);
        DeleteObject(&asset);
    }
}

SerializedFileWriteSettings FixtureSettings(bool typeTrees)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = typeTrees;
    settings.userInformation = "fixture";
    return settings;
}
}

bool WriteFixtureFile(const std::string& path, const std::vector<std::string>& externals, const std::vector<FixtureObjectDescription>& objects,
    bool typeTrees)
{
    SerializedFileWriter writer(FixtureSettings(typeTrees));
    FillWriter(writer, externals, objects);
    return writer.WriteToFile(path.c_str());
}

bool WriteFixtureBytes(dynamic_array<uint8_t>& out, const std::vector<std::string>& externals, const std::vector<FixtureObjectDescription>& objects,
    bool typeTrees)
{
    SerializedFileWriter writer(FixtureSettings(typeTrees));
    FillWriter(writer, externals, objects);
    return writer.WriteToBytes(out);
}

std::vector<std::string> FixtureSetNames()
{
    // Each name has a branch in WriteFixtureSet; keep the two in step.
    return {"pair", "scene", "large-ids", "chain"};
}

std::vector<std::string> WriteFixtureSet(const std::string& name, const std::string& folder)
{
    struct File
    {
        std::string name;
        std::vector<std::string> externals;
        std::vector<FixtureObjectDescription> objects;
    };
    std::vector<File> files;
    if (name == "pair")
    {
        // Object 1 here refers to object 1 of b.assets, the one with value 20.
        files.push_back({"a.assets", {"b.assets"}, {{1, 10, {MakeFixtureReference(1, 1)}, {}}}});
        files.push_back({"b.assets", {}, {{1, 20, {}, {}}}});
    }
    else if (name == "scene")
    {
        // Objects 1 and 2 refer to each other, and 1 also reaches into shared.assets. Object 5
        // refers to two ids that no object of the file has, 2^40 + 1 and -3.
        files.push_back({"scene.assets", {"shared.assets"},
            {{1, 1, {MakeFixtureReference(0, 2), MakeFixtureReference(1, 1)}, {MakeFixtureReference(0, 5)}},
                {2, 2, {MakeFixtureReference(0, 1)}, {}},
                {5, 5, {MakeFixtureReference(0, 1 + (int64_t(1) << 40)), MakeFixtureReference(0, -3)}, {}}}});
        files.push_back({"shared.assets", {}, {{1, 100, {}, {}}}});
    }
    else if (name == "large-ids")
    {
        // 2^40 does not fit in 32 bits. With -3 and 1 it forms a ring: -3 refers to 2^40, that to
        // 1, and 1 back to -3.
        const int64_t wide = int64_t(1) << 40;
        files.push_back({"wide.assets", {},
            {{-3, 3, {MakeFixtureReference(0, wide)}, {}}, {1, 1, {MakeFixtureReference(0, -3)}, {}}, {wide, 40, {MakeFixtureReference(0, 1)}, {}}}});
    }
    else if (name == "chain")
    {
        // Object 5 is reached twice, from 1 and through 9, and 1 names 9 before 5.
        files.push_back({"chain.assets", {},
            {{1, 1, {}, {MakeFixtureReference(0, 9), MakeFixtureReference(0, 5)}}, {5, 5, {}, {}}, {9, 9, {}, {MakeFixtureReference(0, 5)}}}});
    }
    std::vector<std::string> written;
    for (const File& file : files)
    {
        // Stops at the first failed write; files written before it stay in the folder. An unknown
        // set name also gives an empty result, as it has no files.
        if (!WriteFixtureFile(folder + "/" + file.name, file.externals, file.objects))
            return {};
        written.push_back(file.name);
    }
    return written;
}
