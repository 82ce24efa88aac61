/*
 * Checks the counts that keep assets loaded while something refers to them. The table tests drive
 * an AssetReferenceTable of their own with adds and releases and watch its buckets. The
 * AssetReference test goes through the table that AssetReferenceStorage hands out, where
 * constructing, copying, assigning and destroying references moves the counts. The last test joins
 * both ends: UnloadUnusedAssets spares an object whose ID is counted, and what it links to, until
 * the reference is gone.
 */
#include "Runtime/serialization/AssetReferenceStorage.h"

#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(AssetReferenceTable, TheFirstReferenceMakes64BucketsAndThe43rdIdDoublesThem)
{
    AssetReferenceTable table(kMemAssetReference);
    EXPECT_EQ(table.GetBucketCount(), 0u);
    table.AddReference(2);
    EXPECT_EQ(table.GetBucketCount(), 64u);
    // 64 buckets take 42 IDs before the table grows, so 41 are left after the first.
    EXPECT_EQ(table.GetFreeCount(), 41);
    // Starts at 2 again, so ID 2 ends with a count of 2 while 42 distinct IDs use up the free
    // buckets.
    for (int32_t id = 2; id <= 2 * 42; id += 2)
        table.AddReference(id);
    EXPECT_EQ(table.GetLiveCount(), 42u);
    EXPECT_EQ(table.GetBucketCount(), 64u);
    EXPECT_EQ(table.GetFreeCount(), 0);
    table.AddReference(1000);
    EXPECT_EQ(table.GetBucketCount(), 128u);
    EXPECT_EQ(table.GetLiveCount(), 43u);
    EXPECT_EQ(table.GetCount(2), 2u);
    for (int32_t id = 4; id <= 2 * 42; id += 2)
        EXPECT_EQ(table.GetCount(id), 1u) << id;
}

TEST(AssetReferenceTable, ADeletedBucketIsReusedWithoutSpendingFreeBuckets)
{
    AssetReferenceTable table(kMemAssetReference);
    table.AddReference(10);
    const int32_t free = table.GetFreeCount();
    table.ReleaseReference(10);
    EXPECT_EQ(table.GetLiveCount(), 0u);
    EXPECT_EQ(table.GetCount(10), 0u);
    table.AddReference(10);
    // The released bucket is taken again. Spending a fresh one would make repeated add and release
    // of one ID use up the table.
    EXPECT_EQ(table.GetFreeCount(), free);
    EXPECT_EQ(table.GetCount(10), 1u);
    table.ReleaseReference(99); // not in the table
    EXPECT_EQ(table.GetLiveCount(), 1u);
}

TEST(AssetReference, CopiesCountAndAssigningTheSameIdChangesNothing)
{
    AssetReferenceTable& table = *AssetReferenceStorage::GetTable();
    const int32_t id = 123456;
    {
        AssetReference first(id);
        EXPECT_EQ(table.GetCount(id), 1u);
        AssetReference second(first);
        EXPECT_EQ(table.GetCount(id), 2u);
        second = first;
        first = *&first;
        EXPECT_EQ(table.GetCount(id), 2u);
        AssetReference other(id + 2);
        // Moves one count from id to id + 2: the old ID drops to 1 and the new one rises to 2.
        second = other;
        EXPECT_EQ(table.GetCount(id), 1u);
        EXPECT_EQ(table.GetCount(id + 2), 2u);
    }
    EXPECT_EQ(table.GetCount(id), 0u);
    EXPECT_EQ(table.GetCount(id + 2), 0u);
}

class AssetReferenceUnusedAssetsTest : public StoredObjectTest
{
};

TEST_F(AssetReferenceUnusedAssetsTest, AnAssetReferenceKeepsItsObjectAndWhatItRefersTo)
{
    Texture2DStandIn* texture = MakeStandIn<Texture2DStandIn>(1);
    MaterialStandIn* material = MakeStandIn<MaterialStandIn>(2);
    material->m_Links.push_back(LinkTo(texture));
    const int32_t textureID = texture->GetInstanceID(), materialID = material->GetInstanceID();
    {
        AssetReference keep(materialID);
        UnloadUnusedAssets(true);
        EXPECT_EQ(FindInstanceIDInTable(materialID), material);
        // The texture has no count of its own; it survives through the material's link.
        EXPECT_EQ(FindInstanceIDInTable(textureID), texture);
    }
    UnloadUnusedAssets(true);
    EXPECT_EQ(FindInstanceIDInTable(materialID), nullptr);
    EXPECT_EQ(FindInstanceIDInTable(textureID), nullptr);
}
}
