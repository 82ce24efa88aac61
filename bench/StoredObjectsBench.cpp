/*
 * Times the loading and lookup of 100,000 stored objects in three pairs: the stored-object manager
 * against a read loop per object, its pending table against std::unordered_map, and the identifier
 * remapper against std::map. The load pair reads one temporary file, written on first use from a
 * single BenchStoredObject that is refilled for each record. The manager is global, so each load
 * benchmark creates it before reading and destroys it once the loaded objects are deleted. Lookup
 * orders are shuffled with fixed seeds, so both sides of a pair meet the same sequence.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/FileCacheReader.h"
#include "Runtime/serialization/InstanceIDRemapper.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int kStoredObjectCount = 100000;

// A small stored object with a reference, as scenes and asset files hold by the
// thousand.
class BenchStoredObject : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40250;
    BenchStoredObject(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t m_Layer = 0;
    float m_Weight = 0;
    EngineString m_Name;
    // Holds an instance id after a read; it is not what gets stored.
    int32_t m_Next = 0;
    // Written only: the stored local id of m_Next.
    int64_t m_NextLocalID = 0;
};
TypeRecord BenchStoredObject::s_TypeRecord;

// The reference is written as the stored pair (m_FileID 0, the next object's local
// id) and read into an instance id through the stored-object manager.
struct BenchReference
{
    static const char* GetTypeString() { return "PPtr<Object>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    // Four bytes of file id and eight of path id.
    static constexpr size_t kMinimumSerializedSize = 12;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The choice is made at compile time. A reader consumes the stored pair and keeps only the
        // converted instance id; any other transfer emits the pair as it stands and does not touch
        // instanceID, so writing needs no manager.
        if constexpr (TransferFunction::IsReading())
        {
            TransferPPtrData(instanceID, transfer);
        }
        else
        {
            transfer.Transfer(fileID, "m_FileID", kPPtrMemberMetaFlags);
            transfer.Transfer(pathID, "m_PathID", kPPtrMemberMetaFlags);
        }
    }
    int32_t fileID = 0;
    int64_t pathID = 0;
    int32_t instanceID = 0;
};

// Serves both directions, so the order of these calls is the stored layout and a change here
// applies to reading and writing alike.
template<class TransferFunction>
void BenchStoredObject::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Weight, "m_Weight");
    transfer.Transfer(m_Name, "m_Name");
    BenchReference next;
    next.pathID = m_NextLocalID;
    transfer.Transfer(next, "m_Next");
    // After a write this sets m_Next to 0, because the reference's instanceID keeps its initial
    // value. After a read it holds the converted id, while m_NextLocalID is left unchanged.
    m_Next = next.instanceID;
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(BenchStoredObject)

void RegisterBenchStoredObject()
{
    // Static storage keeps the registration alive after the call returns. The factory is filled in
    // before the type is registered, so the registry is given a complete entry.
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&BenchStoredObject::s_TypeRecord, &Object::s_TypeRecord, "BenchStoredObject", "", BenchStoredObject::kClassID,
        int32_t(sizeof(BenchStoredObject)), false, false);
    info.factory = ProduceObjectOfClass<BenchStoredObject>;
    TypeRegistry::RegisterType(info);
}
BenchClasses s_BenchStoredObjectClass(RegisterBenchStoredObject);

// kStoredObjectCount objects with local ids 1 ..., each referring to the next, in a
// temporary file written once.
const std::string& StoredObjectFile()
{
    static std::string s_Path;
    // A path that is not empty means the file has already been written, so both load benchmarks
    // read the same one.
    if (!s_Path.empty())
        return s_Path;
    StartBenchEngine();
    // mkstemp replaces the X's in place, so the pattern has to be a writable array and not a
    // string literal. It also creates and opens the file; the descriptor is closed at once because
    // the writer is given the path instead.
    char pattern[] = "/tmp/quarn-stored-objects-bench-XXXXXX";
    close(mkstemp(pattern));
    s_Path = pattern;
    // The handler needs no capture because s_Path is static, and atexit accepts only a plain
    // function. It is registered after s_Path was constructed, so it runs before that string is
    // destroyed.
    atexit([] { unlink(s_Path.c_str()); });
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    // One object is refilled for each record, which relies on AddObject taking down the fields
    // before it returns.
    BenchStoredObject* object = static_cast<BenchStoredObject*>(
        Object::Produce(&BenchStoredObject::s_TypeRecord, &BenchStoredObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    for (int i = 0; i < kStoredObjectCount; ++i)
    {
        object->m_Layer = i % 32;
        object->m_Weight = float(i);
        object->m_Name = "node";
        // Local ids are one above the loop index, so the next object is i + 2: the first object
        // has id 1 and refers to 2. The last, with id 100,000, stores 0 for no reference.
        object->m_NextLocalID = i + 1 < kStoredObjectCount ? i + 2 : 0;
        writer.AddObject(i + 1, *object);
    }
    DeleteObject(object);
    writer.WriteToFile(s_Path.c_str());
    return s_Path;
}

void DeleteStoredObjects(const std::vector<int32_t>& ids)
{
    for (int32_t id : ids)
        DeleteObjectQuiet(FindInstanceIDInTable(id));
}

// The manager's bulk road: open, produce, read into the pending table, integrate
// through the awake queue. Argument 1: the scene mode's reserved range.
void BM_LoadStreamObjectsAndIntegrate_100k(benchmark::State& state)
{
    const EngineString path(StoredObjectFile().c_str());
    const bool sceneMode = state.range(0) != 0;
    std::vector<int64_t> localIDs(kStoredObjectCount);
    // Has to match the ids given out by StoredObjectFile, which also start at 1.
    for (int i = 0; i < kStoredObjectCount; ++i)
        localIDs[i] = i + 1;
    std::vector<int32_t> ids(kStoredObjectCount);
    for (auto _ : state)
    {
        // A new manager for each iteration makes it open the file and map the references again;
        // one that was kept would carry over the state of the iteration before. Its creation is
        // left out of the time.
        state.PauseTiming();
        CreateStoredObjectManager();
        StoredObjectManager& manager = GetStoredObjectManager();
        state.ResumeTiming();
        LoadProgress progress;
        // Fills ids with the instance ids of the loaded objects, which the clean-up below needs.
        // The objects wait in the pending table until IntegrateAllPending, so both calls are
        // needed for a finished load.
        manager.LoadStreamObjects(path, localIDs.data(), ids.data(), kStoredObjectCount, sceneMode, progress);
        manager.IntegrateAllPending();
        state.PauseTiming();
        // The objects go before the manager, with the clock stopped, so that the next iteration
        // starts with neither and memory does not grow from one to the next.
        DeleteStoredObjects(ids);
        DestroyStoredObjectManager();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStoredObjectCount);
}
BENCHMARK(BM_LoadStreamObjectsAndIntegrate_100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The baseline: open the file and read each object into an object produced for it
// and registered at once. A manager is installed but reads no file, so references
// convert to 0 without being mapped.
void BM_ReadObjectLoopIntoProduced_100k(benchmark::State& state)
{
    const std::string& path = StoredObjectFile();
    CreateStoredObjectManager();
    std::vector<int32_t> ids(kStoredObjectCount);
    for (auto _ : state)
    {
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
        ResourceImageGroup images;
        // A file that does not open ends the process, since going on would time reads that cannot
        // happen.
        if (file->InitializeRead(path.c_str(), images, FileCacheReader::kSerializedFileBlockSize, false, 0) != kSerializedFileOpened)
            abort();
        for (int i = 0; i < kStoredObjectCount; ++i)
        {
            const TypeRecord* type = nullptr;
            SerializedFile::ScriptReference script;
            MemoryLabel label;
            // Comes first because the type and memory label it returns are needed to produce the
            // object that ReadObject then fills. The instance id is asked of the object
            // afterwards, for the clean-up.
            file->GetObjectCreationInfo(i + 1, type, script, label);
            Object* object = Object::Produce(&Object::s_TypeRecord, type, 0, label, CreationMode::Default);
            TypeTree* stored = nullptr;
            bool throughTree = false;
            file->ReadObject(i + 1, 1, true, &stored, &throughTree, *object);
            ids[i] = object->GetInstanceID();
        }
        file->Release();
        state.PauseTiming();
        DeleteStoredObjects(ids);
        state.ResumeTiming();
    }
    DestroyStoredObjectManager();
    state.SetItemsProcessed(int64_t(state.iterations()) * kStoredObjectCount);
}
// The loop does not look at its argument. Both values are registered so that each mode of the bulk
// benchmark has a counterpart of the same name suffix.
BENCHMARK(BM_ReadObjectLoopIntoProduced_100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_LoadStreamObjectsAndIntegrate_100k, BM_ReadObjectLoopIntoProduced_100k, 1.5);

// The pending table: insert, find and remove every entry. -----------------------

std::vector<int32_t> ShuffledIDs()
{
    std::vector<int32_t> ids(kStoredObjectCount);
    // Gives the even ids 2 to 200,000, each once, so inserts do not meet duplicates.
    for (int i = 0; i < kStoredObjectCount; ++i)
        ids[i] = 2 * (i + 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(11));
    return ids;
}

void BM_PendingObjectTable_100k(benchmark::State& state)
{
    StartBenchEngine();
    const std::vector<int32_t> ids = ShuffledIDs();
    for (auto _ : state)
    {
        // Built inside the timed loop, so growth from empty and destruction count as well as the
        // three passes.
        StoredObjectManager::PendingObjectTable table(kMemManager);
        for (int32_t id : ids)
            table.FindOrInsert(id, StoredObjectManager::PendingObject{nullptr, id, false, false, true});
        // The result is used without a null check because each id was inserted just before.
        for (int32_t id : ids)
            table.Find(id)->readDone = true;
        for (int32_t id : ids)
            table.Erase(id);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStoredObjectCount);
}
BENCHMARK(BM_PendingObjectTable_100k)->Unit(benchmark::kMillisecond);

void BM_PendingUnorderedMap_100k(benchmark::State& state)
{
    const std::vector<int32_t> ids = ShuffledIDs();
    for (auto _ : state)
    {
        std::unordered_map<int32_t, StoredObjectManager::PendingObject> table;
        for (int32_t id : ids)
            table.emplace(id, StoredObjectManager::PendingObject{nullptr, id, false, false, true});
        for (int32_t id : ids)
            table.find(id)->second.readDone = true;
        for (int32_t id : ids)
            table.erase(id);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStoredObjectCount);
}
BENCHMARK(BM_PendingUnorderedMap_100k)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_PendingObjectTable_100k, BM_PendingUnorderedMap_100k, 1.0);

// Identifier lookups: 100,000 mapped identifiers of 10 files, asked in random order.

std::vector<StoredObjectIdentifier> ShuffledIdentifiers()
{
    std::vector<StoredObjectIdentifier> identifiers;
    // Spreads the identifiers over files 0 to 9 with local ids seven apart: i = 25 gives file 5
    // and local id 15. Each file gets 10,000 ids, the highest 69,994, and no pair repeats.
    for (int i = 0; i < kStoredObjectCount; ++i)
        identifiers.push_back(StoredObjectIdentifier{i % 10, int64_t(i / 10) * 7 + 1});
    std::shuffle(identifiers.begin(), identifiers.end(), std::mt19937(12));
    return identifiers;
}

void BM_IdentifierToInstanceID_100k(benchmark::State& state)
{
    StartBenchEngine();
    const std::vector<StoredObjectIdentifier> identifiers = ShuffledIdentifiers();
    InstanceIDRemapper remapper;
    // Maps each identifier once before the clock starts, so the timed loop measures lookups of
    // known entries and not insertions.
    for (const StoredObjectIdentifier& identifier : identifiers)
        remapper.IdentifierToInstanceID(identifier);
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (const StoredObjectIdentifier& identifier : identifiers)
            sum += remapper.IdentifierToInstanceID(identifier);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStoredObjectCount);
}
BENCHMARK(BM_IdentifierToInstanceID_100k)->Unit(benchmark::kMillisecond);

void BM_IdentifierStdMap_100k(benchmark::State& state)
{
    const std::vector<StoredObjectIdentifier> identifiers = ShuffledIdentifiers();
    std::map<StoredObjectIdentifier, int32_t> map;
    int32_t next = 0;
    // Hands out 2, 4 and so on up to 200,000. As the identifiers are distinct, each one is
    // inserted and the unchecked find below succeeds.
    for (const StoredObjectIdentifier& identifier : identifiers)
        map.emplace(identifier, next += 2);
    for (auto _ : state)
    {
        // Adding up the ids keeps the lookups from being optimised away. The total is
        // 10,000,100,000, which would not fit in 32 bits.
        int64_t sum = 0;
        for (const StoredObjectIdentifier& identifier : identifiers)
            sum += map.find(identifier)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStoredObjectCount);
}
BENCHMARK(BM_IdentifierStdMap_100k)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_IdentifierToInstanceID_100k, BM_IdentifierStdMap_100k, 1.0);
}
