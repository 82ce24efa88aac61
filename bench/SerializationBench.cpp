/*
 * Times the engine's serialization reads in pairs, each naming a run through the engine's reader
 * and then a cheaper way to get at the same kind of data. The first half decodes ten million
 * 32-bit values from one in-memory stream, with a reader and with a bare pointer. The second half
 * writes temporary files of small objects, then reads the objects back, or opens a file and looks
 * each object up. Streams and files are built on first use and shared by later runs, and each
 * benchmark fetches its input before its timed loop, so building it is not measured.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/BlockListCacheReader.h"
#include "Runtime/serialization/FileCacheReader.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/TypeConversions.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Reading single values -----------------------------------------------------------

constexpr size_t kValueCount = 10000000;
// A multiple of 4, so no value straddles two blocks: 7168 / 4 = 1792 values in each full block.
constexpr size_t kValueBlockSize = 7168;

// The bytes are one contiguous run, and the block table holds pointers into it. The raw loop walks
// the run directly while the reader gets the table, so both see the same values. The pointers hold
// only while the vector keeps its buffer, so it must not be resized once the table is filled.
struct ValueStream
{
    ValueStream()
    {
        bytes.resize(kValueCount * 4);
        for (size_t i = 0; i < kValueCount; ++i)
        {
            // The product is cut to its low 32 bits, which scatters neighbouring values: i = 1
            // gives 2654435761 and i = 2 gives 1013904226. The multiplier is odd, so no two
            // indices below 2^32 share a value.
            const uint32_t value = uint32_t(i * 2654435761u);
            memcpy(&bytes[i * 4], &value, 4);
        }
        // The 40,000,000 bytes make 5581 blocks: 5580 full ones and a last one of 2560 bytes. The
        // table carries no lengths, so the cache needs the total size to know where the last block
        // ends.
        for (size_t offset = 0; offset < bytes.size(); offset += kValueBlockSize)
            blocks.push_back(bytes.data() + offset);
    }
    std::vector<char> bytes;
    std::vector<char*> blocks;
};

// Built on the first call and handed out by reference; a copy would have a block table still
// pointing into the original's bytes.
ValueStream& GetValueStream()
{
    static ValueStream s_Stream;
    return s_Stream;
}

// Hands one value on in a register: every read must happen, one at a time, and no
// memory is clobbered, so neither loop is vectorised or forced to spill its cursor.
inline void Consume(uint32_t value)
{
    asm volatile("" : : "r"(value));
}

// Each value is read on its own and handed on, as a transfer function hands each
// value to a field.
void BM_CachedReaderRead32_10M(benchmark::State& state)
{
    ValueStream& stream = GetValueStream();
    // The total is narrowed to int32_t, which bounds kValueCount at 536,870,911 four-byte values.
    // The cache is made once, outside the timing, and serves every iteration.
    BlockListCacheReader cache(stream.blocks.data(), int32_t(stream.bytes.size()), kValueBlockSize);
    for (auto _ : state)
    {
        // A fresh reader for each iteration starts again at position 0, so its setup and the End
        // call are timed too, once per ten million reads.
        CachedReader reader;
        reader.InitRead(&cache, 0, stream.bytes.size());
        for (size_t i = 0; i < kValueCount; ++i)
        {
            uint32_t value;
            reader.Read(value);
            Consume(value);
        }
        benchmark::DoNotOptimize(reader.End());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kValueCount) * 4);
}
BENCHMARK(BM_CachedReaderRead32_10M)->Unit(benchmark::kMillisecond);

void BM_RawPointerRead32_10M(benchmark::State& state)
{
    ValueStream& stream = GetValueStream();
    for (auto _ : state)
    {
        const char* cursor = stream.bytes.data();
        for (size_t i = 0; i < kValueCount; ++i)
        {
            uint32_t value;
            // A four-byte memcpy loads the value without breaking aliasing rules, whatever the
            // alignment of the cursor.
            memcpy(&value, cursor, 4);
            cursor += 4;
            Consume(value);
        }
        benchmark::DoNotOptimize(cursor);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kValueCount) * 4);
}
BENCHMARK(BM_RawPointerRead32_10M)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CachedReaderRead32_10M, BM_RawPointerRead32_10M);

// The same with a sink that clobbers memory, as a store through a field reference
// does in transfer code: the reader's cursor then lives in memory between reads,
// while the raw loop's stays in a register.
void BM_CachedReaderRead32Spilled_10M(benchmark::State& state)
{
    ValueStream& stream = GetValueStream();
    BlockListCacheReader cache(stream.blocks.data(), int32_t(stream.bytes.size()), kValueBlockSize);
    for (auto _ : state)
    {
        CachedReader reader;
        reader.InitRead(&cache, 0, stream.bytes.size());
        for (size_t i = 0; i < kValueCount; ++i)
        {
            uint32_t value;
            reader.Read(value);
            // Takes the place of Consume, and is the one difference from the unspilled reader
            // loop.
            benchmark::DoNotOptimize(value);
        }
        benchmark::DoNotOptimize(reader.End());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kValueCount) * 4);
}
BENCHMARK(BM_CachedReaderRead32Spilled_10M)->Unit(benchmark::kMillisecond);

void BM_RawPointerRead32Spilled_10M(benchmark::State& state)
{
    ValueStream& stream = GetValueStream();
    for (auto _ : state)
    {
        const char* cursor = stream.bytes.data();
        for (size_t i = 0; i < kValueCount; ++i)
        {
            uint32_t value;
            memcpy(&value, cursor, 4);
            cursor += 4;
            benchmark::DoNotOptimize(value);
        }
        benchmark::DoNotOptimize(cursor);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kValueCount) * 4);
}
BENCHMARK(BM_RawPointerRead32Spilled_10M)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CachedReaderRead32Spilled_10M, BM_RawPointerRead32Spilled_10M);

// Serialized files ----------------------------------------------------------------

struct BenchPoint
{
    static const char* GetTypeString() { return "BenchPoint"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
    float x = 0;
    float y = 0;
};

// A small object of the kind scenes hold by the thousand.
class BenchSmallObject : public Object
{
public:
    // Each class has its own record, and GetType returns it. The derived class below declares one
    // of the same name, which hides this one, so the qualified name decides which class is meant.
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40201;
    BenchSmallObject(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t m_Layer = 0;
    float m_Weight = 0;
    bool m_Enabled = false;
    EngineString m_Name;
    BenchPoint m_Position;
    dynamic_array<int32_t> m_Links;
};
TypeRecord BenchSmallObject::s_TypeRecord;

// The same class as an older build stored it: with a field the class has dropped.
class BenchSmallObjectOld : public BenchSmallObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40202;
    BenchSmallObjectOld(MemoryLabel label, CreationMode mode) : BenchSmallObject(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t m_Dropped = 0;
};
TypeRecord BenchSmallObjectOld::s_TypeRecord;

// One field list serves each transfer type it is instantiated with, so the order of the calls is
// the stored order. Changing it changes the layout of the files written here.
template<class TransferFunction>
void BenchSmallObject::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Weight, "m_Weight");
    transfer.Transfer(m_Enabled, "m_Enabled");
    // The bool is narrower than the fields around it, so the stream is realigned before the name
    // follows.
    transfer.Align();
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Links, "m_Links");
}

template<class TransferFunction>
void BenchSmallObjectOld::Transfer(TransferFunction& transfer)
{
    // The shared fields come first and the dropped one last, so the older layout is the current
    // one plus a trailing integer.
    BenchSmallObject::Transfer(transfer);
    transfer.Transfer(m_Dropped, "m_Dropped");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(BenchSmallObject)
QUARN_IMPLEMENT_OBJECT_SERIALIZE(BenchSmallObjectOld)

template<typename T>
void RegisterBenchClass(const char* name, const TypeRecord* base)
{
    // A static in a template is separate for each T, so the two classes do not overwrite each
    // other's info, and it stays valid until the program ends.
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&T::s_TypeRecord, base, name, "", T::kClassID, int32_t(sizeof(T)), false, false);
    info.factory = ProduceObjectOfClass<T>;
    TypeRegistry::RegisterType(info);
}

const BenchClasses s_SmallObjectClasses([] {
    // The base is registered ahead of the class that names it as its base.
    RegisterBenchClass<BenchSmallObject>("BenchSmallObject", &Object::s_TypeRecord);
    RegisterBenchClass<BenchSmallObjectOld>("BenchSmallObjectOld", &BenchSmallObject::s_TypeRecord);
});

constexpr int kObjectCount = 100000;

// A file of kObjectCount small objects in the temporary folder, written once: with
// the running code's layout, or with the older layout stored under the class's id.
const std::string& ObjectFile(bool oldLayout)
{
    // Slot 0 is the current layout and slot 1 the older one; an empty string means that file has
    // not been written yet.
    static std::string s_Paths[2];
    std::string& path = s_Paths[oldLayout ? 1 : 0];
    if (!path.empty())
        return path;
    // Reached only on the first call for a layout. The benchmarks ask for a path before they open
    // files or produce objects, so the engine is started by then.
    StartBenchEngine();
    // A writable array, because mkstemp replaces the X characters in place with the name it
    // picked. Only the name is needed afterwards, so the descriptor is closed.
    char pattern[] = "/tmp/quarn-serialization-bench-XXXXXX";
    const int descriptor = mkstemp(pattern);
    close(descriptor);
    path = pattern;
    // Registered after s_Paths is constructed, so it runs before the strings are destroyed. With
    // both layouts written it runs twice, and the second pass finds nothing left to unlink.
    atexit([] {
        for (const std::string& p : s_Paths)
            if (!p.empty())
                unlink(p.c_str());
    });
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    BenchSmallObject* current = static_cast<BenchSmallObject*>(
        Object::Produce(&BenchSmallObject::s_TypeRecord, &BenchSmallObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    BenchSmallObjectOld* old = static_cast<BenchSmallObjectOld*>(
        Object::Produce(&BenchSmallObjectOld::s_TypeRecord, &BenchSmallObjectOld::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    BenchSmallObject* object = oldLayout ? old : current;
    // One object is refilled for every id and deleted before WriteToFile, so AddObject must have
    // taken its contents by the time it returns. For i = 7 the layer is 7, the weight 1.75,
    // enabled is true and the links are 7, 6, 5; the link count cycles from 0 to 3, so object
    // sizes vary.
    for (int i = 0; i < kObjectCount; ++i)
    {
        object->m_Layer = i % 32;
        object->m_Weight = float(i) * 0.25f;
        object->m_Enabled = i % 3 != 0;
        object->m_Name = "node";
        object->m_Position = BenchPoint{float(i), float(-i)};
        object->m_Links.clear();
        for (int l = 0; l < i % 4; ++l)
            object->m_Links.push_back(i - l);
        old->m_Dropped = i;
        // Ids start at 1, and the readers below use the same i + 1. The type passed is
        // BenchSmallObject for both layouts, so the older data is later read into the current
        // class.
        writer.AddObject(i + 1, *object, &BenchSmallObject::s_TypeRecord);
    }
    DeleteObject(old);
    DeleteObject(current);
    writer.WriteToFile(path.c_str());
    return path;
}

// The caller owns the result and gives it back with Release. A file that does not open ends the
// process, since no timing would mean anything without it.
SerializedFile* OpenFile(const std::string& path)
{
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    ResourceImageGroup images;
    if (file->InitializeRead(path.c_str(), images, FileCacheReader::kSerializedFileBlockSize, false, 0) != kSerializedFileOpened)
        abort();
    return file;
}

// Reads every object into one reused instance, so producing objects is not part of the timing.
void ReadAllObjects(benchmark::State& state, bool oldLayout)
{
    const std::string& path = ObjectFile(oldLayout);
    SerializedFile* file = OpenFile(path);
    BenchSmallObject* object = static_cast<BenchSmallObject*>(
        Object::Produce(&BenchSmallObject::s_TypeRecord, &BenchSmallObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    bool throughTree = false;
    for (auto _ : state)
    {
        for (int i = 0; i < kObjectCount; ++i)
        {
            TypeTree* stored = nullptr;
            file->ReadObject(i + 1, 1, true, &stored, &throughTree, *object);
        }
        benchmark::DoNotOptimize(object->m_Layer);
    }
    // Guards the meaning of the numbers: the older layout must go through the stored tree and the
    // current one must not. The flag holds what the last read reported.
    if (throughTree != oldLayout)
        state.SkipWithError("the objects were not read the intended way");
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
    DeleteObject(object);
    file->Release();
}

void BM_ReadObjectsThroughStoredTree_100k(benchmark::State& state)
{
    ReadAllObjects(state, true);
}
BENCHMARK(BM_ReadObjectsThroughStoredTree_100k)->Unit(benchmark::kMillisecond);

void BM_ReadObjectsDirect_100k(benchmark::State& state)
{
    ReadAllObjects(state, false);
}
BENCHMARK(BM_ReadObjectsDirect_100k)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_ReadObjectsThroughStoredTree_100k, BM_ReadObjectsDirect_100k);

// Opening: the header and metadata parse, then a lookup of every object.
void BM_OpenSerializedFile_100k(benchmark::State& state)
{
    const std::string& path = ObjectFile(false);
    for (auto _ : state)
    {
        // Opening and releasing are inside the loop, so each iteration parses the file anew and
        // pays for the teardown as well.
        SerializedFile* file = OpenFile(path);
        int found = 0;
        for (int i = 0; i < kObjectCount; ++i)
        {
            const TypeRecord* type = nullptr;
            SerializedFile::ScriptReference script;
            MemoryLabel label;
            // Adding up the results gives the lookups a use, so they cannot be dropped as dead
            // code.
            found += file->GetObjectCreationInfo(i + 1, type, script, label) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
        file->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(BM_OpenSerializedFile_100k)->Unit(benchmark::kMillisecond);

// The baseline: reading the same file whole into memory.
void BM_ReadWholeFile_100k(benchmark::State& state)
{
    const std::string& path = ObjectFile(false);
    for (auto _ : state)
    {
        // A new array in each iteration keeps its allocation and release in the timing, as the
        // file object's are in the benchmark it is paired with.
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        ReadFileToArray(EngineString(path.c_str()), bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadWholeFile_100k)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_OpenSerializedFile_100k, BM_ReadWholeFile_100k);
}

