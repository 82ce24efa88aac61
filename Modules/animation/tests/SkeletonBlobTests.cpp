/*
 * Checks how skeletons survive being stored, in two forms: a byte stream, read back directly or
 * through a type tree, and a blob image copied as one block. A three-node chain is the common
 * source. The tests compare exact sizes and offsets, then damage the indices, counts or length of
 * a stream and expect the reader to report it and leave an empty or valid skeleton.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/skeleton/Skeleton.h"
#include "Modules/animation/tests/BlobTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace animtest;

namespace
{
// A root object with two pointers, which shows what happens to null pointers in a stream and where
// the targets go in an image.
struct SkeletonHolder
{
    static const char* GetTypeString() { return "SkeletonHolder"; }
    OffsetPtr<Skeleton> m_Skeleton;
    OffsetPtr<SkeletonPose> m_Pose;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Skeleton, "m_Skeleton");
        transfer.Transfer(m_Pose, "m_Pose");
    }
};

// An older Axes without its limit.
struct AxesWithoutLimit
{
    // Gives the name of the current type, so that the tree made from this layout passes for one of
    // Axes.
    static const char* GetTypeString() { return "Axes"; }
    float4 m_PreQ = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_Length = 2.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_PreQ, "m_PreQ", kBlobVectorMetaFlag);
        transfer.Transfer(m_Length, "m_Length");
    }
};

// Three nodes (a chain), two axes.
struct ThreeNodeSkeleton
{
    // Each entry is the parent and then the axes index, with -1 for none. Node 1 has no axes, and
    // node 2 hangs on node 1 and uses axes 1.
    Node nodes[3] = {{-1, 0}, {0, -1}, {1, 1}};
    uint32_t ids[3] = {11, 22, 33};
    Axes axes[2];
    Skeleton skeleton;

    // The skeleton points at the arrays beside it, so this object must stay in place while the
    // skeleton is in use.
    ThreeNodeSkeleton()
    {
        skeleton.m_Count = 3;
        skeleton.m_Node = nodes;
        skeleton.m_ID = ids;
        skeleton.m_AxesCount = 2;
        skeleton.m_AxesArray = axes;
        // Makes the two axes differ, so that reading the wrong one would show.
        axes[1].m_Length = 0.5f;
    }
};

struct SkeletonBlobTest : ::testing::Test
{
    LinearRuntimeAllocator linear{4096, kMemAnimation};
};

TEST_F(SkeletonBlobTest, StreamedSizesAndRoundTrip)
{
    Skeleton empty;
    // An empty skeleton is three counts of four bytes: nodes, ids and axes.
    EXPECT_EQ(WriteStreamed(empty, &linear), std::vector<uint8_t>(12, 0));

    ThreeNodeSkeleton source;
    const std::vector<uint8_t> stream = WriteStreamed(source.skeleton, &linear);
    // Nodes take 4 + 3 * 8 = 28 bytes and ids 4 + 3 * 4 = 16. The axes take 4 + 2 * 76 = 156,
    // which makes 200.
    EXPECT_EQ(stream.size(), 200u);

    Skeleton generator;
    const TypeTree tree = GenerateTree(generator);
    // The same bytes are read both ways, and both must give the same skeleton.
    for (int throughTree = 0; throughTree < 2; ++throughTree)
    {
        SCOPED_TRACE(throughTree);
        Skeleton read;
        const ReadResult result = throughTree ? ReadThroughTree(read, tree, stream, &linear) : ReadStreamed(read, stream, &linear);
        EXPECT_FALSE(result.outOfBounds);
        ASSERT_EQ(read.m_Count, 3u);
        EXPECT_EQ(read.m_Node[2].m_ParentId, 1);
        EXPECT_EQ(read.m_ID[2], 33u);
        ASSERT_EQ(read.m_AxesCount, 2u);
        EXPECT_EQ(read.m_AxesArray[1].m_Length, 0.5f);
        EXPECT_EQ(read.m_AxesArray[0].m_Limit.m_Max.y, -1.0f);
        // Axes hold four-float vectors, so their array has to start on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(read.m_AxesArray.Get()) % 16, 0u);
    }
}

TEST_F(SkeletonBlobTest, AxesWithoutALimitKeepTheDefaults)
{
    AxesWithoutLimit old;
    const std::vector<uint8_t> stream = WriteStreamed(old, &linear);
    const TypeTree tree = GenerateTree(old);
    Axes read;
    // The tree describes the older layout, so members it does not list are left as the constructor
    // set them.
    ReadThroughTree(read, tree, stream, &linear);
    EXPECT_EQ(read.m_Length, 2.0f);
    EXPECT_EQ(read.m_Limit.m_Min.x, 1.0f);
    EXPECT_EQ(read.m_Limit.m_Min.z, 1.0f);
    EXPECT_EQ(read.m_Limit.m_Max.x, -1.0f);
    EXPECT_EQ(read.m_Limit.m_Max.z, -1.0f);
    EXPECT_EQ(read.m_Type, 3u);
}

TEST_F(SkeletonBlobTest, NullPointersAreWrittenAsEmptyRecords)
{
    SkeletonHolder holder;
    const std::vector<uint8_t> stream = WriteStreamed(holder, &linear);
    // 12 bytes for the empty skeleton's three counts and 4 for the pose's count.
    EXPECT_EQ(stream, std::vector<uint8_t>(16, 0));
    // Writing also changes the holder: its null pointers now point at empty objects.
    ASSERT_FALSE(holder.m_Skeleton.IsNull());
    EXPECT_EQ(holder.m_Skeleton->m_Count, 0u);
    ASSERT_FALSE(holder.m_Pose.IsNull());
    EXPECT_EQ(holder.m_Pose->m_Count, 0u);
}

TEST_F(SkeletonBlobTest, ImageLaysOutSkeletonThenBlocksAndCopies)
{
    ThreeNodeSkeleton source;
    xform transforms[3] = {xformIdentity(), xformIdentity(), xformIdentity()};
    // Marks the last transform, to show that the pose's array was copied to its end.
    transforms[2].t.y = 5.0f;
    SkeletonPose pose;
    pose.m_Count = 3;
    pose.m_X = transforms;
    SkeletonHolder holder;
    holder.m_Skeleton = &source.skeleton;
    holder.m_Pose = &pose;

    dynamic_array<uint8_t> image;
    // The ids end at 92, but the axes start at 96 to keep their 16-byte alignment.
    WriteBlobImage(holder, image);
    // Holder 16, skeleton 40 at 16, nodes 24 at 56, ids 12 at 80, axes 192 at 96,
    // pose 16 at 288, transforms 144 at 304.
    EXPECT_EQ(image.size(), 448u);
    LinearRuntimeAllocator other(4096, kMemAnimation);
    SkeletonHolder* copy = CopyBlobImage<SkeletonHolder>(image, other);
    ASSERT_NE(copy, nullptr);
    // The distance from the holder is the same as in the image, so the copy kept the layout and
    // its pointers lead into the copy.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(copy->m_Skeleton->m_AxesArray.Get()) - reinterpret_cast<uint8_t*>(copy), 96);
    EXPECT_TRUE(IsSkeletonValid(*copy->m_Skeleton));
    EXPECT_EQ(copy->m_Skeleton->m_ID[1], 22u);
    EXPECT_EQ(copy->m_Skeleton->m_AxesArray[1].m_Length, 0.5f);
    EXPECT_EQ(copy->m_Pose->m_X[2].t.y, 5.0f);
}

// Stored skeletons whose indices leave the skeleton are rejected.
TEST_F(SkeletonBlobTest, OutOfRangeIndicesRejectTheSkeleton)
{
    struct Case
    {
        const char* what;
        int node;
        int32_t parent;
        int32_t axes;
    };
    // Each case breaks one rule: the root's parent is -1, any other node's parent comes before it,
    // and an axes index is -1 or below the count. With two axes, index 2 is already past the end.
    const Case cases[] = {
        {"root with a parent", 0, 0, -1},
        {"parent after the node", 1, 2, -1},
        {"parent is the node", 2, 2, -1},
        {"negative parent", 1, -2, -1},
        {"axes past the count", 2, 1, 2},
        {"negative axes", 1, 0, -7},
    };
    Skeleton generator;
    const TypeTree tree = GenerateTree(generator);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh source per case, so that just one node is wrong.
        ThreeNodeSkeleton source;
        source.nodes[c.node] = {c.parent, c.axes};
        const std::vector<uint8_t> stream = WriteStreamed(source.skeleton, &linear);
        for (int throughTree = 0; throughTree < 2; ++throughTree)
        {
            Skeleton read;
            const ReadResult result = throughTree ? ReadThroughTree(read, tree, stream, &linear) : ReadStreamed(read, stream, &linear);
            // One bad index empties the whole skeleton, not only the node it belongs to.
            EXPECT_TRUE(result.outOfBounds);
            EXPECT_EQ(read.m_Count, 0u);
            EXPECT_TRUE(read.m_Node.IsNull());
            EXPECT_EQ(read.m_AxesCount, 0u);
        }
    }

    // Node and id arrays of different lengths: three nodes, two ids.
    ThreeNodeSkeleton source;
    std::vector<uint8_t> stream = WriteStreamed(source.skeleton, &linear);
    // The id count follows the node count and three nodes of 8 bytes, at 28.
    const size_t idCountAt = 4 + 3 * 8;
    // Lowers the count from 3 to 2 through its first byte, the lowest one. The third id is then
    // cut out too; left in, its 33 would be read as the axes count.
    stream[idCountAt] = 2;
    stream.erase(stream.begin() + std::ptrdiff_t(idCountAt + 4 + 8), stream.begin() + std::ptrdiff_t(idCountAt + 4 + 12));
    Skeleton read;
    EXPECT_TRUE(ReadStreamed(read, stream, &linear).outOfBounds);
    EXPECT_EQ(read.m_Count, 0u);
    EXPECT_TRUE(read.m_ID.IsNull());
}

TEST_F(SkeletonBlobTest, CutAndOversizedStreamsFailWithoutLargeAllocations)
{
    ThreeNodeSkeleton source;
    const std::vector<uint8_t> stream = WriteStreamed(source.skeleton, &linear);
    Skeleton generator;
    const TypeTree tree = GenerateTree(generator);
    // Tries every length short of the full stream, so the cut falls inside each count and each
    // element once.
    for (size_t length = 0; length < stream.size(); ++length)
    {
        const std::vector<uint8_t> cut(stream.begin(), stream.begin() + std::ptrdiff_t(length));
        Skeleton streamed;
        EXPECT_TRUE(ReadStreamed(streamed, cut, &linear).outOfBounds) << length;
        EXPECT_TRUE(streamed.m_Count == 0 || IsSkeletonValid(streamed)) << length;
        Skeleton throughTree;
        // Through the tree only the result is checked: it must be empty or valid, and the
        // out-of-bounds flag is not looked at.
        ReadThroughTree(throughTree, tree, cut, &linear);
        EXPECT_TRUE(throughTree.m_Count == 0 || IsSkeletonValid(throughTree)) << length;
    }
    std::vector<uint8_t> huge = stream;
    // Sets the highest byte of the node count, turning 3 into 0x80000003, far more nodes than the
    // stream can hold.
    huge[3] = 0x80;
    LinearRuntimeAllocator fresh(256, kMemAnimation);
    Skeleton read;
    EXPECT_TRUE(ReadStreamed(read, huge, &fresh).outOfBounds);
    EXPECT_EQ(read.m_Count, 0u);
    // At most one chunk shows that the count was refused before memory for that many nodes was
    // requested.
    EXPECT_LE(fresh.GetChunkCount(), 1u);
}
}
