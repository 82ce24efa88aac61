/*
 * Times four asset bundle operations: checksum verification of an LZ4 archive, collecting a
 * preload closure, ordering ids for loading, and loading assets by type. Each is paired with a
 * plainer baseline, such as zlib's crc32 or std::sort with std::unique. Helpers build the inputs
 * from fixed seeds and counts; those on disk are made once per process in temporary folders that
 * exit handlers delete. The engine-side benchmarks call StartBenchEngine first, then create the
 * managers they need. Preparation stays ahead of the timing loop or in paused stretches, and a
 * failed fixture write aborts rather than giving a misleading time.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/asset-bundles/AssetBundleLoadOperation.h"
#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"
#include "Runtime/asset-bundles/AssetBundleTypeQueries.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/serialization/FileCacheReader.h"
#include "Runtime/serialization/core/ResourceImage.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobSystem.h"
#include "tools/quarn-fixture/BundleFixtures.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr size_t kBundleArchiveBytes = 64u << 20;
constexpr int kBundleBenchIds = 100000;

// Text-like bytes that LZ4 compresses to about a third.
const std::vector<char>& BundleArchiveData()
{
    // Filled on the first call and kept, so the archive writer and the zlib baseline work on
    // identical bytes.
    static std::vector<char> s_Data;
    if (s_Data.empty())
    {
        s_Data.resize(kBundleArchiveBytes);
        uint32_t state = 12345;
        for (size_t i = 0; i < s_Data.size(); ++i)
        {
            state = state * 1103515245u + 12345u;
            // About one byte in four is pseudo-random; the others are letters held for 11
            // positions. Positions 0 to 10 give 'a', 11 to 21 give 'b', and the letters start over
            // at 286 (26 * 11). The fixed starting state makes the data the same in every run.
            s_Data[i] = (state >> 16) % 4 == 0 ? char(state >> 8) : char('a' + (i / 11) % 26);
        }
    }
    return s_Data;
}

// A 64 MiB bundle archive of the engine's writer in LZ4 chunks of 128 KiB, removed at exit.
const std::string& BundleLz4Archive(uint32_t& crc)
{
    static std::string s_Path;
    // Kept beside the path because later calls skip the writing and must still hand out the
    // checksum that Finish gave.
    static uint32_t s_CRC = 0;
    if (s_Path.empty())
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/quarn-bundle-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            abort();
        s_Path = std::string(folder) + "/lz4.bundle";
        ArchiveFileWriter writer;
        const std::vector<char>& data = BundleArchiveData();
        if (!writer.Open(s_Path.c_str(), true) || !writer.BeginChunkedBlock(kCompressionLz4, 0, 128u << 10) ||
            !writer.AddNodeWithData("CAB-bench", 4, data.data(), data.size()) || !writer.Finish(&s_CRC))
            abort();
        // The handler needs no capture because s_Path is static. It is registered after s_Path was
        // constructed, so it runs before the string is destroyed.
        atexit([] {
            unlink(s_Path.c_str());
            // rmdir takes only an empty folder, so the archive is unlinked first. Cutting the path
            // at its last slash gives back the folder.
            rmdir(s_Path.substr(0, s_Path.rfind('/')).c_str());
        });
    }
    crc = s_CRC;
    return s_Path;
}

std::vector<int32_t> BundlePreloadIds()
{
    std::vector<int32_t> ids(kBundleBenchIds);
    // 7919 shares no factor with 100,000, so the remainders hit each value once and the ids are
    // exactly 1,000,000 to 1,099,999. For example, i = 13 gives 102,947, remainder 2,947, id
    // 1,002,947. The largest product, about 792 million, still fits an int; a much larger
    // kBundleBenchIds would overflow it.
    for (int i = 0; i < kBundleBenchIds; ++i)
        ids[i] = 1000000 + (i * 7919) % kBundleBenchIds;
    // A fixed seed, so repeated runs of one build time the same order.
    std::mt19937 random(7);
    std::shuffle(ids.begin(), ids.end(), random);
    // A tenth listed twice, as overlapping preload runs give.
    ids.insert(ids.end(), ids.begin(), ids.begin() + kBundleBenchIds / 10);
    return ids;
}
}

// The in-place probe with a CRC: the header, then the CRC-32 over every decoded block,
// with the job system a player has.
void BM_VerifyCRC_Lz4Archive64MiB(benchmark::State& state)
{
    StartBenchEngine();
    CreateJobSystem();
    uint32_t crc = 0;
    // Also fills crc, and writes the archive on the first call, so it has to come before SetCRC
    // and outside the timed loop.
    const EngineString path(BundleLz4Archive(crc).c_str());
    for (auto _ : state)
    {
        AssetBundleLoadOperation* operation = QUARN_NEW(AssetBundleLoadOperation, kMemDefault)(kMemDefault);
        operation->SetCRC(crc);
        if (operation->TryOpenArchive(path, 0) != 0)
            abort();
        operation->Release();
        operation->Release();
    }
    // Counts uncompressed bytes, as the zlib baseline does, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBundleArchiveBytes));
}
BENCHMARK(BM_VerifyCRC_Lz4Archive64MiB)->Unit(benchmark::kMillisecond);

// The baseline: zlib's crc32 over the same uncompressed bytes in memory.
void BM_ZlibCRC32_64MiB(benchmark::State& state)
{
    // Fetched before the loop, so generating the data on a first call is not timed.
    const std::vector<char>& data = BundleArchiveData();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBundleArchiveBytes));
}
BENCHMARK(BM_ZlibCRC32_64MiB)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_VerifyCRC_Lz4Archive64MiB, BM_ZlibCRC32_64MiB, 1.2);

// The closure of ids no loaded bundle lists: each is visited once and tested as loaded.
void BM_CollectPreloadClosure_100k(benchmark::State& state)
{
    StartBenchEngine();
    const std::vector<int32_t> input = BundlePreloadIds();
    const dynamic_array<EngineString> dependencies(kMemString);
    dynamic_array<int32_t> ids(kMemDefault);
    for (auto _ : state)
    {
        // Refilled every round, since the call gets ids as its working list and each round must
        // start from the same input. The copy is timed, as it is in the std::sort baseline.
        ids.assign(input.data(), input.data() + input.size());
        GetAssetBundleManager()->CollectPreloadClosure(nullptr, dependencies, ids, false);
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_CollectPreloadClosure_100k)->Unit(benchmark::kMillisecond);

// The load order of ids of no file: one query for their places, then the sort.
void BM_SortForLoading_100k(benchmark::State& state)
{
    StartBenchEngine();
    CreateStoredObjectManager();
    std::vector<int32_t> input = BundlePreloadIds();
    // Cuts off the repeated tenth at the end, leaving the 100,000 distinct ids.
    input.resize(kBundleBenchIds);
    dynamic_array<int32_t> ids(kMemDefault);
    for (auto _ : state)
    {
        ids.assign(input.data(), input.data() + input.size());
        GetAssetBundleManager()->SortForLoading(ids, false);
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    // The library may call a benchmark function several times while settling on an iteration
    // count, so each call destroys the manager it created.
    DestroyStoredObjectManager();
}
BENCHMARK(BM_SortForLoading_100k)->Unit(benchmark::kMillisecond);

// The baseline of both: std::sort and std::unique over the same ids.
void BM_SortUnique_100k(benchmark::State& state)
{
    const std::vector<int32_t> input = BundlePreloadIds();
    std::vector<int32_t> ids;
    for (auto _ : state)
    {
        ids = input;
        // std::unique drops only adjacent repeats, so the sort must come first.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_SortUnique_100k)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CollectPreloadClosure_100k, BM_SortUnique_100k);
QUARN_BENCHMARK_PAIR(BM_SortForLoading_100k, BM_SortUnique_100k);

namespace
{
// Sets the fixture's size, the read loop's bounds and the expected result count, so all three
// change together.
constexpr int kBundleAssetCount = 10000;
// Constructed during static initialization, so the registration function is handed over before a
// benchmark body runs.
BenchClasses s_BundleBenchClasses(RegisterStoredObjectFixtureClasses);

// Without a managed runtime the requested type is a native class.
bool BenchStoredClassMatches(const TypeRecord* stored, ManagedObjectPtr type)
{
    // Valid only for a pointer that began as a TypeRecord address, as
    // BM_LoadAssetWithSubAssets_10k passes; a real managed object would be misread here.
    return stored->IsDerivedFrom(reinterpret_cast<const TypeRecord*>(type));
}
bool BenchObjectMatches(Object& object, ManagedObjectPtr type)
{
    return object.IsDerivedFrom(reinterpret_cast<const TypeRecord*>(type));
}
// Static storage keeps the table valid for as long as its address is installed.
const AssetBundleTypeQueries kBenchTypeQueries = {BenchStoredClassMatches, BenchObjectMatches};

// A bundle of 10,000 small fixture assets (uncompressed), and its serialized file alone.
const std::string& ManyAssetsBundle(bool fileOnly)
{
    // Either argument creates both files, from one description, so the bundle and the bare file
    // hold the same assets. The first path doubles as the mark that they exist.
    static std::string s_Paths[2];
    if (s_Paths[0].empty())
    {
        char folder[] = "/tmp/quarn-bundle-assets-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            abort();
        s_Paths[0] = std::string(folder) + "/many.bundle";
        s_Paths[1] = std::string(folder) + "/many.assets";
        FixtureBundleDescription description;
        description.name = "many";
        // Drops whatever assets a new description starts with, so the count is exactly
        // kBundleAssetCount.
        description.assets.clear();
        for (int i = 0; i < kBundleAssetCount; ++i)
            description.assets.push_back({"assets/a" + std::to_string(i) + ".asset", i});
        dynamic_array<uint8_t> file;
        if (!WriteFixtureBundle(description, s_Paths[0]) || !WriteFixtureBundleFile(description, file))
            abort();
        FILE* stream = fopen(s_Paths[1].c_str(), "wb");
        if (stream == nullptr || fwrite(file.data(), 1, file.size(), stream) != file.size())
            abort();
        fclose(stream);
        atexit([] {
            unlink(s_Paths[0].c_str());
            unlink(s_Paths[1].c_str());
            rmdir(s_Paths[0].substr(0, s_Paths[0].rfind('/')).c_str());
        });
    }
    return s_Paths[fileOnly ? 1 : 0];
}
}

// Every asset of a loaded bundle by type: candidates from the lookups, their preload
// closure in load order, then the type test of each loaded object.
void BM_LoadAssetWithSubAssets_10k(benchmark::State& state)
{
    StartBenchEngine();
    CreateStoredObjectManager();
    SetAssetBundleTypeQueries(&kBenchTypeQueries);
    const EngineString path(ManyAssetsBundle(false).c_str());
    // The reverse of the cast in the two query functions, which turn this address back into a
    // TypeRecord.
    const ManagedObjectPtr type = reinterpret_cast<ManagedObjectPtr>(&FixtureAsset::s_TypeRecord);
    dynamic_array<Object*> objects(kMemDefault);
    for (auto _ : state)
    {
        // Opening the bundle and unloading it are kept out of the time; only
        // LoadAssetWithSubAssets is measured.
        state.PauseTiming();
        const int32_t id = LoadAssetBundleFromFileNow(path, 0, 0);
        AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
        if (bundle == nullptr)
            abort();
        objects.clear();
        state.ResumeTiming();
        bundle->LoadAssetWithSubAssets(EngineString(), type, objects);
        state.PauseTiming();
        // A load that found too few or too many assets would give a meaningless time, so it ends
        // the run.
        if (objects.size() != size_t(kBundleAssetCount))
            abort();
        // Unloaded within the round because the next one loads the same path again.
        UnloadAssetBundleFiles(*bundle, true, true);
        state.ResumeTiming();
    }
    // Takes the table out again, so later benchmarks do not run with these queries installed.
    SetAssetBundleTypeQueries(nullptr);
    DestroyStoredObjectManager();
    state.SetItemsProcessed(int64_t(state.iterations()) * kBundleAssetCount);
}
BENCHMARK(BM_LoadAssetWithSubAssets_10k)->Unit(benchmark::kMillisecond);

// The baseline: the same serialized file read object by object into produced objects.
void BM_ReadObjectLoop_10k(benchmark::State& state)
{
    StartBenchEngine();
    CreateStoredObjectManager();
    const std::string& path = ManyAssetsBundle(true);
    std::vector<Object*> objects(kBundleAssetCount);
    for (auto _ : state)
    {
        // Opening and releasing the file are part of this baseline's time; only deleting the
        // objects is paused.
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
        ResourceImageGroup images;
        if (file->InitializeRead(path.c_str(), images, FileCacheReader::kSerializedFileBlockSize, false, 0) != kSerializedFileOpened)
            abort();
        for (int i = 0; i < kBundleAssetCount; ++i)
        {
            const TypeRecord* classType = nullptr;
            SerializedFile::ScriptReference script;
            MemoryLabel label;
            // Supplies the class and memory label that Produce needs, so it precedes the read. The
            // loop covers identifiers 2 to 10,001.
            file->GetObjectCreationInfo(i + 2, classType, script, label);
            objects[size_t(i)] = Object::Produce(&Object::s_TypeRecord, classType, 0, label, CreationMode::Default);
            TypeTree* stored = nullptr;
            bool throughTree = false;
            file->ReadObject(i + 2, 1, true, &stored, &throughTree, *objects[size_t(i)]);
        }
        file->Release();
        state.PauseTiming();
        // Deleted every round, or each iteration would leave another 10,000 objects alive.
        for (Object* object : objects)
            DeleteObject(object);
        state.ResumeTiming();
    }
    DestroyStoredObjectManager();
    state.SetItemsProcessed(int64_t(state.iterations()) * kBundleAssetCount);
}
BENCHMARK(BM_ReadObjectLoop_10k)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_LoadAssetWithSubAssets_10k, BM_ReadObjectLoop_10k, 1.5);
