/*
 * Checks that animation blob records keep their values and layout when streamed, read through a
 * type tree, or written as a memory image and copied into an allocator. A record type lists its
 * fields once, in a Transfer template that the back ends run, so the order of the calls there is
 * the stored order. The tests first pin down byte counts and offsets, then the values read back,
 * and then feed in changed layouts, refusing allocators and cut streams. The last test exercises
 * the runtime allocators on their own.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/tests/BlobTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace animtest;

namespace
{
// A pose-like record: a count and an xform array.
struct PoseRecord
{
    static const char* GetTypeString() { return "PoseRecord"; }
    uint32_t m_Count = 0;
    OffsetPtr<xform> m_X;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The count travels with the pointer and is not transferred as a field of its own. It is
        // stored in front of the elements, so an empty array still takes 4 bytes.
        TransferBlobArray(m_Count, m_X, "m_X", transfer);
    }
};

struct InnerRecord
{
    static const char* GetTypeString() { return "InnerRecord"; }
    int32_t m_Value = 42;
    // The fourth number is padding: the stream carries x, y and z in 12 bytes, while the value
    // takes 16 in memory.
    float3 m_Vector = {1.0f, 1.0f, 1.0f, 0.0f};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Vector, "m_Vector", kBlobVectorMetaFlag);
    }
};

// Every field kind: a pointer, a 4-byte array, a static array, scalars, a trailing bool.
template<size_t N>
struct OuterRecordOf
{
    // The name is the same for each N and for OuterRecordWithoutValues. ReadThroughTree passes it
    // to BeginTransfer, so a tree made from one of these layouts can be read into another.
    static const char* GetTypeString() { return "OuterRecord"; }
    OffsetPtr<InnerRecord> m_Inner;
    uint32_t m_ValuesCount = 0;
    OffsetPtr<int32_t> m_Values;
    float m_Static[N] = {};
    uint32_t m_Tag = 7;
    bool m_Flag = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Inner, "m_Inner");
        TransferBlobArray(m_ValuesCount, m_Values, "m_Values", transfer);
        // A count is stored in front of the values, 4 + 60 bytes for N = 15, so a reader can meet
        // a stored count that differs from its own N.
        TransferStaticArray(m_Static, "m_Static", transfer);
        transfer.Transfer(m_Tag, "m_Tag");
        transfer.Transfer(m_Flag, "m_Flag");
        AlignBlobStream(transfer);
    }
};
typedef OuterRecordOf<15> OuterRecord;

// The same type without its array: an older stored layout.
struct OuterRecordWithoutValues
{
    static const char* GetTypeString() { return "OuterRecord"; }
    OffsetPtr<InnerRecord> m_Inner;
    // Differs from the 7 in OuterRecordOf, so a test can tell a stored tag from a default one.
    uint32_t m_Tag = 9;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Inner, "m_Inner");
        transfer.Transfer(m_Tag, "m_Tag");
    }
};

// Arrays of every number kind the blobs store, behind one another.
struct NumberArrays
{
    static const char* GetTypeString() { return "NumberArrays"; }
    uint32_t m_FloatCount = 0;
    OffsetPtr<float> m_Floats;
    uint32_t m_IntCount = 0;
    OffsetPtr<int32_t> m_Ints;
    uint32_t m_WordCount = 0;
    OffsetPtr<uint32_t> m_Words;
    uint32_t m_BoolCount = 0;
    OffsetPtr<bool> m_Bools;
    uint32_t m_Tag = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_FloatCount, m_Floats, "m_Floats", transfer);
        TransferBlobArray(m_IntCount, m_Ints, "m_Ints", transfer);
        TransferBlobArray(m_WordCount, m_Words, "m_Words", transfer);
        TransferBlobArray(m_BoolCount, m_Bools, "m_Bools", transfer);
        // Five one-byte bools starting at byte 48 end at 53, and the alignment moves m_Tag to 56.
        AlignBlobStream(transfer);
        transfer.Transfer(m_Tag, "m_Tag");
    }
};

struct Float3Holder
{
    static const char* GetTypeString() { return "Float3Holder"; }
    float3 v = {1, 2, 3, 4};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v, "v", kBlobVectorMetaFlag);
    }
};

// Fills the ten stored components with consecutive numbers, so a shifted or exchanged component
// shows. MakeXform(1) gives t = 1, 2, 3, then q = 4 to 7, then s = 8, 9, 10.
xform MakeXform(float base)
{
    xform x;
    x.t = float3{base, base + 1, base + 2, 0};
    x.q = float4{base + 3, base + 4, base + 5, base + 6};
    x.s = float3{base + 7, base + 8, base + 9, 0};
    return x;
}

// Compares exactly, since the values are copied and not computed. The fourth components of t and s
// are left out because the stream does not carry them.
bool SameXform(const xform& a, const xform& b)
{
    return a.t.x == b.t.x && a.t.y == b.t.y && a.t.z == b.t.z && a.q.x == b.q.x && a.q.y == b.q.y && a.q.z == b.q.z && a.q.w == b.q.w &&
        a.s.x == b.s.x && a.s.y == b.s.y && a.s.z == b.s.z;
}

struct BlobTest : ::testing::Test
{
    // gtest builds a new fixture for each test, so both allocators start empty and chunk counts
    // can be checked from 0.
    HeapRuntimeAllocator heap{kMemAnimation};
    LinearRuntimeAllocator linear{4096, kMemAnimation};

    // Gives the record an inner record and three values from the allocator, which therefore has to
    // outlive the record. m_Tag is left at its default of 7.
    static void FillOuter(OuterRecord& outer, RuntimeAllocator& allocator)
    {
        InnerRecord* inner = static_cast<InnerRecord*>(allocator.Allocate(sizeof(InnerRecord), alignof(InnerRecord)));
        // Allocate hands out raw memory. The placement new runs the member initialisers, which set
        // m_Vector to 1, 1, 1 before m_Value is replaced.
        new (inner) InnerRecord;
        inner->m_Value = -5;
        outer.m_Inner = inner;
        int32_t* values = static_cast<int32_t*>(allocator.Allocate(3 * sizeof(int32_t), 4));
        values[0] = 10;
        values[1] = 20;
        values[2] = 30;
        outer.m_Values = values;
        outer.m_ValuesCount = 3;
        // The bound repeats the 15 of the OuterRecord typedef and has to change with it. Each
        // value equals its index, so m_Static[14] is 14.
        for (size_t i = 0; i < 15; ++i)
            outer.m_Static[i] = float(i);
        outer.m_Flag = true;
    }
};

TEST_F(BlobTest, EmptyArrayIsStoredWithSizeZeroAndReadsBackNull)
{
    PoseRecord empty;
    const std::vector<uint8_t> stream = WriteStreamed(empty, &linear);
    // Nothing but the 4-byte count is stored.
    ASSERT_EQ(stream, std::vector<uint8_t>(4, 0));

    PoseRecord streamed;
    EXPECT_EQ(ReadStreamed(streamed, stream, &linear).used, 4u);
    EXPECT_EQ(streamed.m_Count, 0u);
    EXPECT_TRUE(streamed.m_X.IsNull());

    PoseRecord generator;
    const TypeTree tree = GenerateTree(generator);
    PoseRecord throughTree;
    ReadThroughTree(throughTree, tree, stream, &linear);
    EXPECT_EQ(throughTree.m_Count, 0u);
    EXPECT_TRUE(throughTree.m_X.IsNull());

    dynamic_array<uint8_t> image;
    WriteBlobImage(empty, image);
    // The count takes bytes 0 to 3, padding follows, and the 8-byte pointer sits at 8; no array
    // data comes after it.
    ASSERT_EQ(image.size(), 16u);
    // Starts at a value other than 0, so the 0 expected below has to come from the image. A stored
    // offset of 0 means a null pointer.
    int64_t offset = -1;
    memcpy(&offset, image.data() + 8, 8);
    EXPECT_EQ(offset, 0);
}

TEST_F(BlobTest, PoseImageLaysOutRecordThenTransformsAndResolvesAfterACopy)
{
    xform transforms[2] = {MakeXform(1), MakeXform(100)};
    PoseRecord pose;
    pose.m_Count = 2;
    pose.m_X = transforms;

    dynamic_array<uint8_t> image;
    WriteBlobImage(pose, image);
    // The record takes 16 bytes and each transform 48, three vectors of 16 bytes, so 16 + 2 * 48 =
    // 112.
    ASSERT_EQ(image.size(), 112u);
    uint32_t count = 0;
    int64_t offset = 0;
    memcpy(&count, image.data(), 4);
    memcpy(&offset, image.data() + 8, 8);
    EXPECT_EQ(count, 2u);
    // The offset counts from the pointer field itself: the field is at byte 8, and 8 + 8 = 16 is
    // where the transforms start.
    EXPECT_EQ(offset, 8);

    PoseRecord* copy = CopyBlobImage<PoseRecord>(image, linear);
    ASSERT_NE(copy, nullptr);
    // Overwriting the image shows that the copy has its own data and that its pointers do not lead
    // back into the image.
    std::fill(image.begin(), image.end(), uint8_t(0xCD));
    ASSERT_EQ(copy->m_Count, 2u);
    EXPECT_TRUE(SameXform(copy->m_X[0], transforms[0]));
    EXPECT_TRUE(SameXform(copy->m_X[1], transforms[1]));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy->m_X.Get()) % 16, 0u);
}

TEST_F(BlobTest, NestedRecordRoundTripsThroughEveryBackEnd)
{
    OuterRecord source;
    FillOuter(source, linear);
    const std::vector<uint8_t> stream = WriteStreamed(source, &linear);
    // Inner 4 + 12, values 4 + 12, static 4 + 60, tag 4, flag 1 aligned to 4.
    EXPECT_EQ(stream.size(), 16u + 16u + 64u + 4u + 4u);

    OuterRecord generator;
    const TypeTree tree = GenerateTree(generator);
    // Pass 0 reads with the direct reader and pass 1 through the tree. Both have to give the same
    // record from the same bytes.
    for (int throughTree = 0; throughTree < 2; ++throughTree)
    {
        SCOPED_TRACE(throughTree);
        OuterRecord read;
        const ReadResult result = throughTree ? ReadThroughTree(read, tree, stream, &linear) : ReadStreamed(read, stream, &linear);
        EXPECT_FALSE(result.outOfBounds);
        ASSERT_FALSE(read.m_Inner.IsNull());
        EXPECT_EQ(read.m_Inner->m_Value, -5);
        EXPECT_EQ(read.m_Inner->m_Vector.z, 1.0f);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(read.m_Inner.Get()) % alignof(InnerRecord), 0u);
        ASSERT_EQ(read.m_ValuesCount, 3u);
        EXPECT_EQ(read.m_Values[2], 30);
        EXPECT_EQ(read.m_Static[14], 14.0f);
        EXPECT_EQ(read.m_Tag, 7u);
        EXPECT_TRUE(read.m_Flag);
    }

    // The image: the record, then the inner record, then the values.
    dynamic_array<uint8_t> image;
    WriteBlobImage(source, image);
    EXPECT_EQ(BlobRecordSize(source), sizeof(OuterRecord));
    EXPECT_EQ(BlobRecordSize(*source.m_Inner), sizeof(InnerRecord));
    OuterRecord* copy = CopyBlobImage<OuterRecord>(image, heap);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_Inner->m_Value, -5);
    EXPECT_EQ(copy->m_Values[1], 20);
    EXPECT_EQ(copy->m_Static[3], 3.0f);
    // The sizes add up exactly, so no padding stands between the parts or after the three 4-byte
    // values.
    EXPECT_EQ(image.size(), sizeof(OuterRecord) + sizeof(InnerRecord) + 12);
    // The inner record and the values lie in the copied image behind the record, so this one block
    // is all there is to free.
    heap.Deallocate(copy);
}

// Number arrays read straight into the blob give what the stored form says, in either
// byte order, as the reader through the type tree does; a stored bool byte that is not
// 0 reads as true.
TEST_F(BlobTest, NumberArraysReadTheirValuesInEitherByteOrder)
{
    float floats[] = {1.5f, -2.25f, 1e-30f};
    int32_t ints[] = {-1, 0x01020304, 7};
    uint32_t words[] = {0xDEADBEEFu, 0u};
    bool bools[] = {true, false, true, true, false};
    NumberArrays source;
    source.m_FloatCount = 3, source.m_Floats = floats;
    source.m_IntCount = 3, source.m_Ints = ints;
    source.m_WordCount = 2, source.m_Words = words;
    source.m_BoolCount = 5, source.m_Bools = bools;
    source.m_Tag = 0x0A0B0C0Du;
    NumberArrays generator;
    const TypeTree tree = GenerateTree(generator);
    // This makes three passes: the plain stream read directly and through the tree, and the
    // swapped stream read directly.
    for (int swap = 0; swap < 2; ++swap)
        for (int throughTree = 0; throughTree < (swap ? 1 : 2); ++throughTree)
        {
            SCOPED_TRACE(testing::Message() << "swap " << swap << " through the tree " << throughTree);
            std::vector<uint8_t> stream = WriteStreamed(source, &linear, swap != 0);
            // The third bool stored as 2.
            const size_t boolsAt = 4 + 12 + 4 + 12 + 4 + 8 + 4;
            // The float and int arrays take 16 bytes each, the words 12 and the count of the bools
            // 4, so the bools start at 48 and the third is at 50. Swapping leaves this position
            // alone, as a bool is one byte.
            ASSERT_EQ(1u, stream[boolsAt + 2]);
            stream[boolsAt + 2] = 2;
            NumberArrays read;
            const ReadResult result = throughTree ? ReadThroughTree(read, tree, stream, &linear) : ReadStreamed(read, stream, &linear, swap != 0);
            EXPECT_FALSE(result.outOfBounds);
            // The tag at 56 ends the stream at 60 bytes, and a read that skipped the padding
            // wrongly would stop elsewhere.
            EXPECT_EQ(stream.size(), result.used);
            ASSERT_EQ(3u, read.m_FloatCount);
            ASSERT_EQ(3u, read.m_IntCount);
            ASSERT_EQ(2u, read.m_WordCount);
            ASSERT_EQ(5u, read.m_BoolCount);
            for (size_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(floats[i], read.m_Floats[i]) << i;
                EXPECT_EQ(ints[i], read.m_Ints[i]) << i;
            }
            EXPECT_EQ(words[0], read.m_Words[0]);
            EXPECT_EQ(words[1], read.m_Words[1]);
            for (size_t i = 0; i < 5; ++i)
            {
                uint8_t byte = 0;
                // Looks at the raw byte: the stored 2 has to arrive as exactly 1, and a comparison
                // of bools could not be relied on to show a 2 left in memory.
                std::memcpy(&byte, &read.m_Bools[i], 1);
                EXPECT_EQ(bools[i] ? 1 : 0, byte) << i;
            }
            EXPECT_EQ(source.m_Tag, read.m_Tag);
        }

    // A refused array fails the read and leaves the record empty.
    const std::vector<uint8_t> stream = WriteStreamed(source, &linear);
    NumberArrays refused;
    // Without an allocator the first array already has no place to go, so its count returns to 0
    // together with the null pointer.
    EXPECT_TRUE(ReadStreamed(refused, stream, nullptr).outOfBounds);
    EXPECT_EQ(0u, refused.m_FloatCount);
    EXPECT_TRUE(refused.m_Floats.IsNull());
}

TEST_F(BlobTest, TypeTreeNamesTheStoredForms)
{
    OuterRecord generator;
    const TypeTree tree = GenerateTree(generator);
    // The children of the root follow the order of the calls in Transfer: m_Inner, m_Values, then
    // m_Static.
    TypeTreeIterator inner = tree.Root().FirstChild();
    EXPECT_STREQ(inner.GetTypeName(), "OffsetPtr");
    EXPECT_STREQ(inner.FirstChild().GetName(), "data");
    EXPECT_STREQ(inner.FirstChild().GetTypeName(), "InnerRecord");
    TypeTreeIterator vector = inner.NextSibling();
    EXPECT_STREQ(vector.GetTypeName(), "vector");
    EXPECT_STREQ(vector.ArrayElement().GetTypeName(), "int");
    EXPECT_STREQ(vector.NextSibling().GetTypeName(), "staticvector");
    EXPECT_STREQ(vector.NextSibling().ArrayElement().GetTypeName(), "float");
    // The steps lead from the OffsetPtr to its "data" child, then to m_Value, then to its sibling
    // m_Vector.
    TypeTreeIterator float3Node = inner.FirstChild().FirstChild().NextSibling();
    EXPECT_STREQ(float3Node.GetTypeName(), "float3");
    EXPECT_NE(float3Node->m_MetaFlag & kBlobVectorMetaFlag, 0u);
    // The node holds the streamed size, not the 16 bytes that the value takes in memory.
    EXPECT_EQ(float3Node->m_ByteSize, 12);
}

TEST_F(BlobTest, Float3TakesTwelveBytesStreamedAndSixteenInAnImage)
{
    Float3Holder holder;
    EXPECT_EQ(WriteStreamed(holder, &linear).size(), 12u);
    dynamic_array<uint8_t> image;
    WriteBlobImage(holder, image);
    EXPECT_EQ(image.size(), 16u);

    // Flag 0x200 swaps every 4-byte component on its own.
    dynamic_array<uint8_t> swapped;
    WriteBlobImage(holder, swapped, kSwapEndianess);
    ASSERT_EQ(swapped.size(), 16u);
    // The index picks the mirrored byte within the same group of four: for i = 5 it is 4 + 3 - 1 =
    // 6, and for i = 0 it is 3.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(swapped[i], image[(i & ~size_t(3)) + 3 - (i & 3)]) << i;
    const std::vector<uint8_t> streamedSwapped = WriteStreamed(holder, &linear, true);
    Float3Holder back;
    ReadStreamed(back, streamedSwapped, &linear, true);
    EXPECT_EQ(back.v.y, 2.0f);
}

TEST_F(BlobTest, WritingANullPointerGivesItADefaultTarget)
{
    OuterRecord outer;
    // Writing changes the record: m_Inner is null before this call and points to a default
    // InnerRecord from the allocator afterwards.
    const std::vector<uint8_t> stream = WriteStreamed(outer, &linear);
    ASSERT_FALSE(outer.m_Inner.IsNull());
    EXPECT_EQ(outer.m_Inner->m_Value, 42);
    int32_t stored = 0;
    // An OffsetPtr stores no marker of its own, so the stream begins directly with the m_Value of
    // the target.
    memcpy(&stored, stream.data(), 4);
    EXPECT_EQ(stored, 42);
}

TEST_F(BlobTest, ReadingReusesASetTarget)
{
    OuterRecord source;
    FillOuter(source, linear);
    const std::vector<uint8_t> stream = WriteStreamed(source, &linear);
    InnerRecord existing;
    OuterRecord read;
    // The target is on the stack and stays the caller's; the read fills it in place and leaves the
    // pointer as it was.
    read.m_Inner = &existing;
    ReadStreamed(read, stream, &linear);
    EXPECT_EQ(read.m_Inner.Get(), &existing);
    EXPECT_EQ(existing.m_Value, -5);
}

TEST_F(BlobTest, ATreeWithoutTheArrayLeavesIt)
{
    OuterRecordWithoutValues old;
    OuterRecord filled;
    FillOuter(filled, linear);
    old.m_Inner = filled.m_Inner.Get();
    const std::vector<uint8_t> stream = WriteStreamed(old, &linear);
    const TypeTree tree = GenerateTree(old);

    OuterRecord read;
    int32_t kept[1] = {99};
    // The tree has no node for m_Values, so the pointer and its count both have to stay as set
    // here. If one were reset alone, they would no longer agree.
    read.m_Values = kept;
    read.m_ValuesCount = 1;
    EXPECT_FALSE(ReadThroughTree(read, tree, stream, &linear).outOfBounds);
    EXPECT_EQ(read.m_Values.Get(), kept);
    EXPECT_EQ(read.m_ValuesCount, 1u);
    // The stored tag follows the 16 bytes of the inner record directly. Getting 9 and not the
    // default 7 shows that fields are found through the tree and not by the reader's own
    // positions.
    EXPECT_EQ(read.m_Tag, 9u);
    EXPECT_EQ(read.m_Inner->m_Value, -5);
}

TEST_F(BlobTest, AStaticArrayStoredWithMoreValuesKeepsItsCapacity)
{
    OuterRecordOf<17> wide;
    // Values run from 1 to 17, so the last one that fits the 15 places of the reader is 15.
    for (size_t i = 0; i < 17; ++i)
        wide.m_Static[i] = float(i + 1);
    wide.m_Tag = 1234;
    const std::vector<uint8_t> stream = WriteStreamed(wide, &linear);
    const TypeTree tree = GenerateTree(wide);
    for (int throughTree = 0; throughTree < 2; ++throughTree)
    {
        SCOPED_TRACE(throughTree);
        OuterRecord read;
        const ReadResult result = throughTree ? ReadThroughTree(read, tree, stream, &linear) : ReadStreamed(read, stream, &linear);
        EXPECT_FALSE(result.outOfBounds);
        EXPECT_EQ(read.m_Static[0], 1.0f);
        EXPECT_EQ(read.m_Static[14], 15.0f);
        // The two surplus floats have to be consumed as well as dropped; otherwise the tag would
        // be read from the bytes of the sixteenth value.
        EXPECT_EQ(read.m_Tag, 1234u);
    }
}

TEST_F(BlobTest, XformArrayReadsTheStoredValues)
{
    xform transforms[2] = {MakeXform(1), MakeXform(-50)};
    PoseRecord pose;
    pose.m_Count = 2;
    pose.m_X = transforms;
    const std::vector<uint8_t> stream = WriteStreamed(pose, &linear);
    // A streamed transform is ten 4-byte floats, 40 bytes against 48 in memory, so the elements
    // cannot be copied over as one block.
    EXPECT_EQ(stream.size(), 4u + 2 * 40);
    PoseRecord read;
    ReadStreamed(read, stream, &linear);
    ASSERT_EQ(read.m_Count, 2u);
    EXPECT_TRUE(SameXform(read.m_X[1], transforms[1]));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(read.m_X.Get()) % 16, 0u);
}

// Outside input: huge counts, allocators that refuse, cut streams.
TEST_F(BlobTest, BadInputFailsTheReadWithoutLargeAllocations)
{
    // A count of 2^31 - 1 with four bytes behind it.
    const std::vector<uint8_t> huge = {0xff, 0xff, 0xff, 0x7f, 1, 2, 3, 4};
    PoseRecord pose;
    EXPECT_TRUE(ReadStreamed(pose, huge, &linear).outOfBounds);
    EXPECT_EQ(pose.m_Count, 0u);
    EXPECT_TRUE(pose.m_X.IsNull());
    // The count was refused before any request reached the allocator. This has to be checked ahead
    // of FillOuter, which takes memory from the same allocator.
    EXPECT_EQ(linear.GetChunkCount(), 0u);

    // An exhausted fixed buffer, and no allocator at all.
    OuterRecord source;
    FillOuter(source, linear);
    const std::vector<uint8_t> stream = WriteStreamed(source, &linear);
    // Too little for all the record needs, so an allocator that runs dry has to fail the read just
    // as a missing one does.
    alignas(16) uint8_t buffer[40];
    for (int withAllocator = 0; withAllocator < 2; ++withAllocator)
    {
        FixedBufferRuntimeAllocator fixed(buffer, sizeof(buffer));
        OuterRecord read;
        EXPECT_TRUE(ReadStreamed(read, stream, withAllocator ? &fixed : nullptr).outOfBounds);
        EXPECT_EQ(read.m_ValuesCount, 0u);
        EXPECT_TRUE(read.m_Values.IsNull());
    }

    OuterRecord generator;
    const TypeTree tree = GenerateTree(generator);
    // Every cut short of the trailing alignment padding.
    for (size_t length = 0; length + 3 < stream.size(); ++length)
    {
        // The full stream is 104 bytes, the last 3 of them padding. The cuts run from 0 to 100
        // bytes, so even the longest lacks the flag at offset 100.
        const std::vector<uint8_t> cut(stream.begin(), stream.begin() + std::ptrdiff_t(length));
        OuterRecord streamed;
        EXPECT_TRUE(ReadStreamed(streamed, cut, &linear).outOfBounds) << length;
        OuterRecord throughTree;
        ReadThroughTree(throughTree, tree, cut, &linear);
        // A cut stream may still deliver the whole array through the tree, so the check is that
        // the count does not exceed the 3 that were stored.
        EXPECT_LE(throughTree.m_ValuesCount, 3u);
    }
}

TEST(RuntimeAllocators, ServeAlignedBlocksAndRefuseWhatDoesNotFit)
{
    alignas(16) uint8_t buffer[64];
    FixedBufferRuntimeAllocator fixed(buffer, sizeof(buffer));
    EXPECT_EQ(fixed.Allocate(3, 1), buffer);
    // Three bytes are in use, and the next multiple of 16 is offset 16.
    EXPECT_EQ(fixed.Allocate(16, 16), buffer + 16);
    // 32 of the 64 bytes are left. The refusal must not move the position, or the request for
    // exactly 32 that follows would fail.
    EXPECT_EQ(fixed.Allocate(33, 4), nullptr);
    EXPECT_EQ(fixed.Allocate(32, 4), buffer + 32);
    EXPECT_EQ(fixed.Allocate(1, 1), nullptr);
    // Added to a position, this size would wrap around, so the fit has to be judged without such
    // an overflow.
    EXPECT_EQ(fixed.Allocate(SIZE_MAX, 1), nullptr);

    LinearRuntimeAllocator linear(64, kMemAnimation);
    linear.Reserve(0);
    EXPECT_EQ(linear.GetChunkCount(), 0u);
    linear.Reserve(1000);
    // Both blocks come out of the reserved chunk, and the next request no longer fits and opens a
    // second one.
    void* first = linear.Allocate(500, 16);
    void* second = linear.Allocate(500, 16);
    EXPECT_EQ(linear.GetChunkCount(), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_GE(static_cast<uint8_t*>(second), static_cast<uint8_t*>(first) + 500);
    EXPECT_NE(linear.Allocate(100, 8), nullptr);
    EXPECT_EQ(linear.GetChunkCount(), 2u);
    EXPECT_EQ(linear.Allocate(SIZE_MAX, 8), nullptr);

    HeapRuntimeAllocator heap(kMemAnimation);
    void* block = heap.Allocate(48, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // The call returns the allocator it was given, and a null pointer is accepted as well.
    EXPECT_EQ(&CallOptionalAllocatorFree(block, heap), &heap);
    CallOptionalAllocatorFree(static_cast<void*>(nullptr), heap);
}
}
