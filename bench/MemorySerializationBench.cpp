/*
 * Measures two ways of turning data into bytes, each against plain memory copies that move the
 * same payload. The first writes an object to a byte array and reads it back into a second object.
 * The second builds a blob with nested offset pointers, which a hand-written loop reproduces byte
 * for byte. Source data is built once and kept for the life of the process, so repeated calls of a
 * benchmark reuse it.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/MemorySerialization.h"
#include "Runtime/serialization/core/BlobWriteTransfer.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
// An object of 1 MiB of bytes written to a byte array and read back, against two
// memcpy of the same bytes. ----------------------------------------------------------

constexpr size_t kMemoryBytes = 1 << 20;

// A minimal object whose only serialized data is one byte array, so the measured cost is that of
// the object path around a bulk copy.
class BenchByteArrayAsset : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40951;
    BenchByteArrayAsset(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    dynamic_array<uint8_t> m_Bytes;
};
TypeRecord BenchByteArrayAsset::s_TypeRecord;

template<class TransferFunction>
void BenchByteArrayAsset::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Bytes, "m_Bytes");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(BenchByteArrayAsset)

void RegisterBenchByteArrayAsset()
{
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&BenchByteArrayAsset::s_TypeRecord, &Object::s_TypeRecord, "BenchByteArrayAsset", "",
        BenchByteArrayAsset::kClassID, int32_t(sizeof(BenchByteArrayAsset)), false, false);
    // Object::Produce needs a way to construct the class; this supplies it.
    info.factory = ProduceObjectOfClass<BenchByteArrayAsset>;
    TypeRegistry::RegisterType(info);
}
// Hands the registration function over during static initialisation, before a benchmark body can
// ask for an object of the class.
BenchClasses s_BenchByteArrayAssetClass(RegisterBenchByteArrayAsset);

// Made once and kept: the benchmark's objects live until the process ends.
BenchByteArrayAsset* MakeByteArrayAsset()
{
    StartBenchEngine();
    BenchByteArrayAsset* asset = static_cast<BenchByteArrayAsset*>(
        Object::Produce(&BenchByteArrayAsset::s_TypeRecord, &BenchByteArrayAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Left uninitialized because the loop below writes every byte. The pattern keeps the low 8
    // bits: i = 2 gives 262, stored as 6.
    asset->m_Bytes.resize_uninitialized(kMemoryBytes);
    for (size_t i = 0; i < kMemoryBytes; ++i)
        asset->m_Bytes[i] = uint8_t(i * 131);
    return asset;
}

void BM_WriteReadObjectBytes_1MiB(benchmark::State& state)
{
    // Function statics, because the library may call this function several times while settling on
    // an iteration count. Source and target are separate objects, so reading back does not
    // overwrite the data being written.
    static BenchByteArrayAsset* s_Source = MakeByteArrayAsset();
    static BenchByteArrayAsset* s_Target = MakeByteArrayAsset();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    for (auto _ : state)
    {
        WriteObjectToBytes(*s_Source, bytes, 0);
        ReadObjectFromBytes(*s_Target, bytes, 0);
        benchmark::DoNotOptimize(s_Target->m_Bytes.data());
        benchmark::ClobberMemory();
    }
    if (memcmp(s_Source->m_Bytes.data(), s_Target->m_Bytes.data(), kMemoryBytes) != 0)
        state.SkipWithError("the bytes read differ from the bytes written");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMemoryBytes));
}
BENCHMARK(BM_WriteReadObjectBytes_1MiB)->Unit(benchmark::kMicrosecond);

// The baseline: the bytes copied into a buffer and out again.
void BM_TwoMemcpy_1MiB(benchmark::State& state)
{
    static BenchByteArrayAsset* s_Source = MakeByteArrayAsset();
    static BenchByteArrayAsset* s_Target = MakeByteArrayAsset();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    // Four extra bytes in front hold the element count, which the loop stores before the data.
    bytes.resize_uninitialized(kMemoryBytes + 4);
    for (auto _ : state)
    {
        const uint32_t count = uint32_t(kMemoryBytes);
        memcpy(bytes.data(), &count, 4);
        memcpy(bytes.data() + 4, s_Source->m_Bytes.data(), kMemoryBytes);
        memcpy(s_Target->m_Bytes.data(), bytes.data() + 4, kMemoryBytes);
        benchmark::DoNotOptimize(s_Target->m_Bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMemoryBytes));
}
BENCHMARK(BM_TwoMemcpy_1MiB)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_WriteReadObjectBytes_1MiB, BM_TwoMemcpy_1MiB);

// A blob of 10,000 structures (four 4-byte values and an offset pointer to 8 floats)
// below a root holding their count and an offset pointer to them, against a loop that
// writes the same bytes into an array of the final size. -----------------------------

constexpr uint32_t kBlobStructures = 10000;

// The four integers have to stay first and adjacent: WriteBenchBlobDirect copies all of them with
// one 16-byte memcpy starting at a.
struct BenchBlobElement
{
    int32_t a, b, c, d;
    float values[8];
};

struct BenchBlobSource
{
    BenchBlobSource()
    {
        for (uint32_t i = 0; i < kBlobStructures; ++i)
        {
            BenchBlobElement& element = elements[i];
            element.a = int32_t(i);
            element.b = int32_t(i * 3);
            element.c = -int32_t(i);
            element.d = int32_t(i ^ 0x5555);
            for (int k = 0; k < 8; ++k)
                element.values[k] = float(i) + float(k) * 0.25f;
        }
    }
    BenchBlobElement elements[kBlobStructures];
};

const BenchBlobSource& GetBenchBlobSource()
{
    // Allocated on the heap and never freed; the elements take 480,000 bytes.
    static BenchBlobSource* s_Source = new BenchBlobSource();
    return *s_Source;
}

// The root is a 4-byte count, 4 bytes of padding and an 8-byte offset. An element is four 4-byte
// values and an 8-byte offset, 24 in all, and its values are 8 floats of 4 bytes. The whole blob
// is 16 + 10000 * 56 = 560,016 bytes.
constexpr uint64_t kRootSize = 16;
constexpr uint64_t kElementSize = 24;
constexpr uint64_t kValuesSize = 32;
constexpr uint64_t kBlobSize = kRootSize + kBlobStructures * (kElementSize + kValuesSize);

void WriteBenchBlob(BlobWriteTransfer& transfer, const BenchBlobSource& source)
{
    transfer.Push(kRootSize, &source, 8);
    transfer.Align(8);
    uint32_t count = kBlobStructures;
    transfer.Transfer(count, "m_Count");
    // The count ends at byte 4; this moves on to byte 8, where the offset pointer belongs.
    transfer.Align(8);
    BlobOffsetPointerRecord arrayRecord;
    transfer.TransferOffsetPointer(true, &arrayRecord, 8);
    // Reserves all elements as one block before any values are written, so the array stays
    // contiguous and the value blocks follow behind it.
    transfer.Push(uint64_t(count) * kElementSize, source.elements, 8);
    for (uint32_t i = 0; i < count; ++i)
    {
        BenchBlobElement element = source.elements[i];
        transfer.Align(8);
        transfer.Transfer(element.a, "a");
        transfer.Transfer(element.b, "b");
        transfer.Transfer(element.c, "c");
        transfer.Transfer(element.d, "d");
        BlobOffsetPointerRecord valuesRecord;
        transfer.TransferOffsetPointer(true, &valuesRecord, 4);
        transfer.Push(kValuesSize, element.values, 4);
        for (float value : element.values)
            transfer.Transfer(value, "data");
        // Every Push is closed by its Pop before the matching record goes to ReduceCopy, with the
        // same alignment that was given when the pointer was opened. The array and the root close
        // in the same nested order below.
        transfer.Pop();
        transfer.ReduceCopy(valuesRecord, 4);
    }
    transfer.Pop();
    transfer.ReduceCopy(arrayRecord, 8);
    transfer.Pop();
}

void BM_BlobWriteTransfer_10k(benchmark::State& state)
{
    const BenchBlobSource& source = GetBenchBlobSource();
    for (auto _ : state)
    {
        // A new array for each iteration, so the cost of growing it is part of the measurement.
        dynamic_array<uint8_t> blob(kMemDynamicArray);
        BlobWriteTransfer transfer(blob, 0, -2);
        WriteBenchBlob(transfer, source);
        benchmark::DoNotOptimize(blob.data());
        benchmark::ClobberMemory();
        if (blob.size() != kBlobSize)
            state.SkipWithError("unexpected blob size");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlobStructures);
}
BENCHMARK(BM_BlobWriteTransfer_10k)->Unit(benchmark::kMicrosecond);

// The same bytes, written by a plain loop into an array sized up front.
void WriteBenchBlobDirect(dynamic_array<uint8_t>& blob, const BenchBlobSource& source)
{
    // The loop never writes bytes 4 to 7, the padding after the count, so they keep what this
    // resize puts there. The comparison with the blob writer's output covers them too.
    blob.resize_initialized(kBlobSize, true);
    uint8_t* out = blob.data();
    const uint32_t count = kBlobStructures;
    memcpy(out, &count, 4);
    // Offsets count from the position of the pointer itself: the pointer is at byte 8 and the
    // array at 16, so 8 is stored.
    const int64_t arrayOffset = int64_t(kRootSize) - 8;
    memcpy(out + 8, &arrayOffset, 8);
    uint64_t valuesAt = kRootSize + uint64_t(count) * kElementSize;
    for (uint32_t i = 0; i < count; ++i)
    {
        const BenchBlobElement& element = source.elements[i];
        uint8_t* at = out + kRootSize + i * kElementSize;
        memcpy(at, &element.a, 16);
        // For element 0 the values start at 240016 and the pointer is at 32, giving 239984. Values
        // advance by 32 bytes and elements by 24, so each later offset is 8 larger.
        const int64_t valuesOffset = int64_t(valuesAt) - int64_t(kRootSize + i * kElementSize + 16);
        memcpy(at + 16, &valuesOffset, 8);
        memcpy(out + valuesAt, element.values, kValuesSize);
        valuesAt += kValuesSize;
    }
}

void BM_BlobPresizedLoop_10k(benchmark::State& state)
{
    const BenchBlobSource& source = GetBenchBlobSource();
    {
        dynamic_array<uint8_t> direct(kMemDynamicArray);
        dynamic_array<uint8_t> blob(kMemDynamicArray);
        BlobWriteTransfer transfer(blob, 0, -2);
        WriteBenchBlob(transfer, source);
        WriteBenchBlobDirect(direct, source);
        // Sizes are compared first, so memcmp never reads beyond the shorter array. The check runs
        // in a scope of its own, which frees both arrays before timing. After SkipWithError the
        // timed loop runs no iterations.
        if (blob.size() != direct.size() || memcmp(blob.data(), direct.data(), blob.size()) != 0)
            state.SkipWithError("the loop's bytes differ from the blob writer's");
    }
    for (auto _ : state)
    {
        dynamic_array<uint8_t> blob(kMemDynamicArray);
        WriteBenchBlobDirect(blob, source);
        benchmark::DoNotOptimize(blob.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlobStructures);
}
BENCHMARK(BM_BlobPresizedLoop_10k)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_BlobWriteTransfer_10k, BM_BlobPresizedLoop_10k);
}
