/*
 * Checks how a list of value types is laid out into per-type storage, and how the blocks built
 * from it are filled, copied, masked, weighted, streamed and freed. Most tests build a type
 * constant first, derive value, mask or weight blocks from it, and free those blocks before the
 * constant. One test swaps the heap for a small fixed buffer to see creation fail part way, and
 * the last one reads the built-in value names from parallel jobs.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/tests/BlobTestSupport.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace animtest;

namespace
{
// A fresh heap for each test. What a test creates from it, the test also has to hand back to it.
struct ValueArrayTest : ::testing::Test
{
    HeapRuntimeAllocator heap{kMemAnimation};

    ValueArrayConstant* FromTypes(std::vector<uint32_t> types)
    {
        // The vector dies when this returns, so the tests count on the constant keeping no pointer
        // into it.
        return CreateValueArrayConstantFromTypes(types.data(), uint32_t(types.size()), heap);
    }
};

TEST_F(ValueArrayTest, IndicesRunPerStorageWithBoolsAndTriggersTogether)
{
    // Mixes the storages on purpose and adds entries (0, 2, 5 and kLastType) that are expected to
    // take no slot of their own.
    ValueArrayConstant* constant = FromTypes({kFloatType, kBoolType, kTriggerType, 0, kFloatType, kBoolType, 2, 5, kLastType, kPositionType});
    const ValueConstant* entries = constant->m_ValueArray.Get();
    // An index counts earlier entries of the same storage. The floats at 0 and 4 get 0 and 1,
    // while bool, trigger, bool at 1, 2 and 5 share one run and get 0, 1, 2.
    const uint32_t expected[] = {0, 0, 1, 0, 1, 2, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(entries[i].m_Index, expected[i]) << i;

    ValueArray* values = CreateValueArray(constant, heap);
    EXPECT_EQ(values->m_FloatCount, 2u);
    // Two bools and one trigger share this storage.
    EXPECT_EQ(values->m_BoolCount, 3u);
    EXPECT_EQ(values->m_PositionCount, 1u);
    EXPECT_EQ(values->m_IntCount, 0u);
    EXPECT_TRUE(values->m_IntValues.IsNull());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(values) % 64, 0u);
    // The position elements are expected 96 bytes into the block, the figure that the size below
    // builds on.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(values->m_PositionValues.Get()), reinterpret_cast<uint8_t*>(values) + 96);

    // The block is relocatable: a byte copy reads the same values.
    values->m_FloatValues[1] = 2.5f;
    // 96 bytes up to the elements, one position of 16, two floats of 4 and three bool bytes: 123
    // in total. A change to the element layout has to be followed here, or the copy is cut short.
    const size_t size = 96 + 16 + 2 * 4 + 3;
    alignas(64) uint8_t copy[size];
    memcpy(copy, values, size);
    EXPECT_EQ(reinterpret_cast<ValueArray*>(copy)->m_FloatValues[1], 2.5f);

    CallOptionalAllocatorFree(values, heap);
    DestroyValueArrayConstant(constant, heap);
}

TEST_F(ValueArrayTest, InitialValuesAndEmptyConstants)
{
    ValueArrayConstant* constant = FromTypes({kQuaternionType, kScaleType, kPositionType, kInt32Type});
    ValueArray* values = CreateValueArray(constant, heap);
    // Quaternions start as the identity and scales with w at 1, while positions and ints start at
    // zero.
    EXPECT_EQ(values->m_QuaternionValues[0].w, 1.0f);
    EXPECT_EQ(values->m_QuaternionValues[0].x, 0.0f);
    EXPECT_EQ(values->m_ScaleValues[0].w, 1.0f);
    EXPECT_EQ(values->m_PositionValues[0].w, 0.0f);
    EXPECT_EQ(values->m_IntValues[0], 0);
    CallOptionalAllocatorFree(values, heap);
    DestroyValueArrayConstant(constant, heap);

    // Zero entries still give a real constant and a real value block, both of which need freeing.
    // Only the arrays inside are null.
    ValueArrayConstant* empty = CreateValueArrayConstant(kFloatType, 0, heap);
    ValueArray* none = CreateValueArray(empty, heap);
    EXPECT_EQ(none->m_FloatCount + none->m_BoolCount + none->m_PositionCount, 0u);
    EXPECT_TRUE(none->m_FloatValues.IsNull());
    EXPECT_EQ(ValueArrayConstant::FindValueIndex(empty, 0), -1);
    // A null constant answers like a failed search, with -1, and destroying null further down must
    // do nothing.
    EXPECT_EQ(ValueArrayConstant::FindValueIndex(nullptr, 0), -1);
    CallOptionalAllocatorFree(none, heap);
    DestroyValueArrayConstant(empty, heap);
    DestroyValueArrayConstant(nullptr, heap);
}

TEST_F(ValueArrayTest, DuplicateIdsFindTheFirst)
{
    ValueArrayConstant* constant = CreateValueArrayConstant(kFloatType, 4, heap);
    // Both ids occur twice. Looking up 9 must give entry 1 rather than 2, and 5 must give entry 0
    // rather than 3.
    const uint32_t ids[] = {5, 9, 9, 5};
    for (uint32_t i = 0; i < 4; ++i)
        constant->m_ValueArray[i].m_ID = ids[i];
    EXPECT_EQ(ValueArrayConstant::FindValueIndex(constant, 9), 1);
    EXPECT_EQ(ValueArrayConstant::FindValueIndex(constant, 5), 0);
    EXPECT_EQ(ValueArrayConstant::FindValueIndex(constant, 7), -1);
    DestroyValueArrayConstant(constant, heap);
}

TEST_F(ValueArrayTest, CopiesTakeTheSmallerCountAndMaskedCopiesSkipBools)
{
    ValueArrayConstant* large = FromTypes({kFloatType, kFloatType, kFloatType, kBoolType, kInt32Type});
    ValueArrayConstant* small = FromTypes({kFloatType, kBoolType, kInt32Type});
    ValueArray* source = CreateValueArray(large, heap);
    ValueArray* destination = CreateValueArray(small, heap);
    source->m_FloatValues[0] = 1.0f;
    source->m_FloatValues[1] = 2.0f;
    source->m_BoolValues[0] = true;
    source->m_IntValues[0] = 7;
    // The source has three floats and the destination one, so one is copied. Going by the source's
    // count would write past the destination's storage.
    ValueArrayCopy(*source, *destination);
    EXPECT_EQ(destination->m_FloatValues[0], 1.0f);
    EXPECT_TRUE(destination->m_BoolValues[0]);
    EXPECT_EQ(destination->m_IntValues[0], 7);

    ValueArray* masked = CreateValueArray(large, heap);
    ValueArrayMask* mask = CreateValueArrayMask(large, heap);
    EXPECT_EQ(mask->m_FloatCount, 3u);
    ValueArrayMaskSet(*mask, true);
    // With this flag off, float 1 of the target must keep its initial 0 instead of taking the
    // source's 2.
    mask->m_FloatValues[1] = false;
    ValueArrayCopyMasked(*source, *masked, *mask);
    EXPECT_EQ(masked->m_FloatValues[0], 1.0f);
    EXPECT_EQ(masked->m_FloatValues[1], 0.0f);
    EXPECT_EQ(masked->m_IntValues[0], 7);
    // The mask's flags were all set and the source bool is true, yet the target stays false: a
    // masked copy leaves bools alone.
    EXPECT_FALSE(masked->m_BoolValues[0]);

    // Turns the float flags from on, off, on into off, on, off. The int flag must stay as it was.
    ValueArrayMaskInvertFloats(*mask);
    EXPECT_TRUE(mask->m_FloatValues[1]);
    EXPECT_FALSE(mask->m_FloatValues[0]);
    EXPECT_TRUE(mask->m_IntValues[0]);

    DestroyValueArrayMask(mask, heap);
    CallOptionalAllocatorFree(masked, heap);
    CallOptionalAllocatorFree(source, heap);
    CallOptionalAllocatorFree(destination, heap);
    DestroyValueArrayConstant(large, heap);
    DestroyValueArrayConstant(small, heap);
}

TEST_F(ValueArrayTest, MappedCopiesSkipOtherTypesAndTypelessEntries)
{
    ValueArrayConstant* a = FromTypes({kFloatType, kInt32Type, kLastType, kBoolType});
    ValueArrayConstant* b = FromTypes({kInt32Type, kFloatType, kFloatType, kBoolType});
    ValueArray* valuesA = CreateValueArray(a, heap);
    ValueArray* valuesB = CreateValueArray(b, heap);
    valuesA->m_FloatValues[0] = 3.0f;
    valuesA->m_IntValues[0] = 4;
    valuesA->m_BoolValues[0] = true;
    // Entry 1 (int) maps onto a float entry of b: skipped.
    const int32_t map[] = {2, 1, 0, 3};
    // The map is indexed by a's entries and holds b's. Entry 0 goes to entry 2 of b, its second
    // float, so 3 lands in float slot 1. The typeless entry 2 points at b's int, which must stay
    // 0.
    ValueArrayCopyToMapped(*a, *valuesA, *b, *valuesB, map);
    EXPECT_EQ(valuesB->m_FloatValues[1], 3.0f);
    EXPECT_EQ(valuesB->m_FloatValues[0], 0.0f);
    EXPECT_EQ(valuesB->m_IntValues[0], 0);
    EXPECT_TRUE(valuesB->m_BoolValues[0]);

    valuesB->m_FloatValues[1] = 8.0f;
    // The same map serves the way back: it is still indexed by a's entries, though b is now the
    // source. Entry 0 reads 8 from b's entry 2, and the mismatched int keeps its 4.
    ValueArrayCopyFromMapped(*b, *valuesB, *a, *valuesA, map);
    EXPECT_EQ(valuesA->m_FloatValues[0], 8.0f);
    EXPECT_EQ(valuesA->m_IntValues[0], 4);

    CallOptionalAllocatorFree(valuesA, heap);
    CallOptionalAllocatorFree(valuesB, heap);
    DestroyValueArrayConstant(a, heap);
    DestroyValueArrayConstant(b, heap);
}

TEST_F(ValueArrayTest, WeightsListIntsBeforeFloatsButStoreFloatsFirst)
{
    ValueArrayConstant* constant = FromTypes({kInt32Type, kFloatType, kFloatType, kPositionType});
    ValueArrayWeight* weight = CreateValueArrayWeight(constant, heap);
    EXPECT_EQ(weight->m_IntCount, 1u);
    EXPECT_EQ(weight->m_FloatCount, 2u);
    // One weight per value, a position included, in the order position, float, float, int. Floats
    // therefore start 1 past the position's weight and the int sits 3 past it, although the int is
    // listed first.
    EXPECT_EQ(weight->m_FloatValues.Get(), weight->m_PositionValues.Get() + 1);
    EXPECT_EQ(weight->m_IntValues.Get(), weight->m_PositionValues.Get() + 3);
    ValueArrayWeightFill(*weight, 0.5f);
    EXPECT_EQ(weight->m_IntValues[0], 0.5f);
    DestroyValueArrayWeight(weight, heap);
    DestroyValueArrayWeight(nullptr, heap);
    DestroyValueArrayConstant(constant, heap);
}

// An allocator that runs dry gives null and keeps nothing taken.
TEST_F(ValueArrayTest, ExhaustedAllocatorGivesNull)
{
    // Counts the blocks handed out and not yet given back, so that a creation failing half way
    // shows up as a count other than zero.
    struct CountingAllocator final : RuntimeAllocator
    {
        FixedBufferRuntimeAllocator* fixed;
        int live = 0;
        void* Allocate(size_t size, size_t alignment) override
        {
            void* memory = fixed->Allocate(size, alignment);
            live += memory != nullptr;
            return memory;
        }
        // Only the count drops. Nothing goes back to the fixed buffer within a round, and a null
        // pointer is not counted because a failed allocation was not counted either.
        void Deallocate(void* pointer) override { live -= pointer != nullptr; }
    };
    // Forty floats: each record fits in 100 bytes, its elements do not.
    ValueArrayConstant* constant = FromTypes(std::vector<uint32_t>(40, kFloatType));
    alignas(64) uint8_t buffer[100];
    // No room at all, very little room, and room for a record without its elements: 40 floats
    // alone need 160 bytes.
    for (size_t capacity : {size_t(0), size_t(20), size_t(100)})
    {
        SCOPED_TRACE(capacity);
        // Built anew in each round, so each capacity starts with an untouched buffer.
        FixedBufferRuntimeAllocator fixed(buffer, capacity);
        CountingAllocator counting;
        counting.fixed = &fixed;
        EXPECT_EQ(CreateValueArrayConstant(kFloatType, 10, counting), nullptr);
        EXPECT_EQ(CreateValueArrayMask(constant, counting), nullptr);
        EXPECT_EQ(CreateValueArrayWeight(constant, counting), nullptr);
        EXPECT_EQ(CreateValueArray(constant, counting), nullptr);
        // Whatever a failing creation had already obtained must have been returned by now.
        EXPECT_EQ(counting.live, 0);
    }
    DestroyValueArrayConstant(constant, heap);
}

TEST_F(ValueArrayTest, ConstantStreamsAndImagesWithItsEntries)
{
    ValueArrayConstant* constant = FromTypes({kFloatType, kBoolType});
    constant->m_ValueArray[1].m_ID = 77;
    LinearRuntimeAllocator linear(1024, kMemAnimation);
    const std::vector<uint8_t> stream = WriteStreamed(*constant, &linear);
    // A 4-byte count followed by two entries of 12 bytes, 28 in all.
    EXPECT_EQ(stream.size(), 4u + 2 * 12);
    ValueArrayConstant read;
    EXPECT_FALSE(ReadStreamed(read, stream, &linear).outOfBounds);
    // The entries were read with the linear allocator, which has to outlive this lookup. Nothing
    // is freed one by one here.
    EXPECT_EQ(ValueArrayConstant::FindValueIndex(&read, 77), 1);

    dynamic_array<uint8_t> image;
    WriteBlobImage(*constant, image);
    // A 16-byte record followed by the same 24 bytes of entries.
    EXPECT_EQ(image.size(), 16u + 24u);
    DestroyValueArrayConstant(constant, heap);
}

TEST_F(ValueArrayTest, StreamedBoolsReadAsZeroOrOne)
{
    ValueArrayConstant* constant = FromTypes({kBoolType, kBoolType, kBoolType});
    ValueArray* values = CreateValueArray(constant, heap);
    std::vector<uint8_t> stream = WriteStreamed(*values, &heap);
    // Five empty arrays, the bool count, three bool bytes and the padding.
    ASSERT_EQ(stream.size(), 5u * 4 + 4 + 3 + 1);
    // Five zero counts and the bool count take 24 bytes, so the three bools are bytes 24 to 26.
    // The first and the last are given values no bool should hold.
    stream[24] = 4;
    stream[26] = 0xFF;
    LinearRuntimeAllocator linear(1024, kMemAnimation);
    ValueArray read;
    ASSERT_FALSE(ReadStreamed(read, stream, &linear).outOfBounds);
    ASSERT_EQ(read.m_BoolCount, 3u);
    // Compared as raw bytes, because a test through bool could hide a stored 4 or 255.
    uint8_t bytes[3];
    memcpy(bytes, read.m_BoolValues.Get(), 3);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 1);
    CallOptionalAllocatorFree(values, heap);
    DestroyValueArrayConstant(constant, heap);
}

TEST(BuiltinValueNames, IdsAreTheCrcOfTheNamesFromAnyThread)
{
    // The first use may come from eight jobs at once.
    std::vector<uint32_t> seen(8);
    CreateJobSystem();
    JobWaitHandle jobs;
    // Each job writes only its own element of a vector that is already full size, so the writes
    // need no lock.
    ScheduleJobParallelFor(jobs, [](void* data, unsigned index) { (*static_cast<std::vector<uint32_t>*>(data))[index] = GetBuiltinValueID(43); }, &seen,
        uint32_t(seen.size()), nullptr, 1);
    // The wait has to come before the job system goes away and before the results are read.
    WaitForJobs(jobs);
    DestroyJobSystem();
    for (uint32_t id : seen)
        EXPECT_EQ(id, 0x7d7fbe84u);
    EXPECT_EQ(GetBuiltinValueID(0), 0xbe047a60u);
    EXPECT_EQ(GetBuiltinValueID(102), 0xc233c3b4u);
    // The same entry 43 whose id the eight jobs asked for.
    EXPECT_STREQ(GetBuiltinValueNames()[43].name, "GravityWeight");
}
}
