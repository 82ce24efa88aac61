// The per-camera intermediate renderer lists: the map's growth and bucket reuse, and
// the lists deleting the renderers they drop.

#include "Runtime/cameras/IntermediateRendererManager.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/RendererBase.h"

#include <gtest/gtest.h>

namespace
{
// Running total of destroyed renderers, shared by both fixtures here. It isn't reset between the
// steps of a test, so the expected values add up: three deleted, then three more gives 6, then
// four more gives 10.
int s_Deleted = 0;

class DeletionCountedRenderer : public RendererBase
{
public:
    DeletionCountedRenderer() : RendererBase(kRendererIntermediate) {}
    ~DeletionCountedRenderer() override { ++s_Deleted; }
};

// Appends one bounds entry for each node so that the two arrays keep equal length. The renderers
// are handed over to the list: the tests don't delete them, so a list that fails to do so shows up
// as a count that is too low.
void Queue(IntermediateNodeList& list, int count)
{
    for (int i = 0; i < count; ++i)
    {
        SceneNode node;
        node.renderer = QUARN_NEW(DeletionCountedRenderer, kMemRenderer)();
        list.nodes.push_back(node);
        list.bounds.push_back(AABB());
    }
}

// The bucket holding the key, or -1.
int BucketOf(const IntermediateRendererManager& manager, int32_t key)
{
    for (uint32_t i = 0; i < manager.GetBucketCount(); ++i)
    {
        const IntermediateRendererManager::Bucket& bucket = manager.GetBuckets()[i];
        // The hash is tested before the key because a removed bucket keeps its place in the table
        // under kDeletedHash. Hashes from that value upwards mark buckets without a live entry,
        // and their key must not count as a match.
        if (bucket.hash < IntermediateRendererManager::kDeletedHash && bucket.key == key)
            return int(i);
    }
    return -1;
}

class IntermediateRendererManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { s_Deleted = 0; }
    IntermediateRendererManager manager{kMemRenderer};
};
} // namespace

TEST_F(IntermediateRendererManagerTest, CamerasWithoutListsAreIgnoredAndAllocateNothing)
{
    manager.ClearList(7);
    manager.RemoveList(7);
    manager.ClearAll();
    EXPECT_EQ(manager.FindList(7), nullptr);
    EXPECT_EQ(manager.GetBucketCount(), 0u);
    EXPECT_EQ(manager.GetCount(), 0u);
}

TEST_F(IntermediateRendererManagerTest, SixtyFourBucketsOnFirstInsertAndOneHundredTwentyEightAtTheFortyThirdCamera)
{
    // This reference is compared again after the table has grown. Moving the buckets must not move
    // the list itself, since callers hold on to the returned reference.
    IntermediateNodeList& first = manager.GetOrCreateList(1);
    EXPECT_EQ(manager.GetBucketCount(), 64u);
    // A table of 64 takes 42 inserts, two thirds of its size rounded down, and this insert used
    // the first. With 128 buckets the budget is 85 by the same rule.
    EXPECT_EQ(manager.GetFreeSlots(), 41);
    EXPECT_EQ(&manager.GetOrCreateList(1), &first);
    EXPECT_EQ(manager.GetCount(), 1u);

    // Together with camera 1 these 41 ids make 42 inserts, which uses up the last free slot
    // without growing the table.
    for (int32_t id = 2; id <= 42; ++id)
        manager.GetOrCreateList(id * 1000);
    EXPECT_EQ(manager.GetBucketCount(), 64u);
    EXPECT_EQ(manager.GetFreeSlots(), 0);

    manager.GetOrCreateList(43000);
    EXPECT_EQ(manager.GetBucketCount(), 128u);
    EXPECT_EQ(manager.GetFreeSlots(), 85 - 43);
    // Every camera keeps its list across the move.
    EXPECT_EQ(manager.FindList(1), &first);
    for (int32_t id = 2; id <= 43; ++id)
        EXPECT_NE(manager.FindList(id * 1000), nullptr) << id;
}

TEST_F(IntermediateRendererManagerTest, ARemovedIdsBucketIsReusedWithoutSpendingAnInsert)
{
    for (int32_t id = 1; id <= 5; ++id)
        manager.GetOrCreateList(id);
    const int bucket = BucketOf(manager, 3);
    // Five of the 42 inserts are spent, so this is 37. It must stay 37 through the removal and the
    // second insert: removing gives no slot back, and reusing a marked bucket takes none.
    const int32_t freeSlots = manager.GetFreeSlots();
    manager.RemoveList(3);
    EXPECT_EQ(manager.FindList(3), nullptr);
    EXPECT_EQ(manager.GetCount(), 4u);
    EXPECT_EQ(manager.GetBuckets()[bucket].hash, IntermediateRendererManager::kDeletedHash);
    EXPECT_EQ(manager.GetFreeSlots(), freeSlots);

    manager.GetOrCreateList(3);
    EXPECT_EQ(BucketOf(manager, 3), bucket);
    EXPECT_EQ(manager.GetFreeSlots(), freeSlots);
    EXPECT_EQ(manager.GetCount(), 5u);
}

TEST_F(IntermediateRendererManagerTest, AFullMapWithFewLiveEntriesIsRehashedAtTheSameSize)
{
    for (int32_t id = 1; id <= 42; ++id)
        manager.GetOrCreateList(id);
    // Forty removals leave two live lists but no free slot, because the marked buckets still count
    // as used. The next insert therefore has to rebuild the table, and the small live count is
    // what lets it stay at 64.
    for (int32_t id = 1; id <= 40; ++id)
        manager.RemoveList(id);
    ASSERT_EQ(manager.GetFreeSlots(), 0);

    manager.GetOrCreateList(100);
    EXPECT_EQ(manager.GetBucketCount(), 64u);
    EXPECT_EQ(manager.GetCount(), 3u);
    // The rebuild gives back the slots of the forty removed ids: 42 less the two survivors less
    // the new id 100 leaves 39.
    EXPECT_EQ(manager.GetFreeSlots(), 42 - 2 - 1);
    for (int32_t id : {41, 42, 100})
        EXPECT_NE(manager.FindList(id), nullptr) << id;
    // The deleted marks are gone.
    for (uint32_t i = 0; i < manager.GetBucketCount(); ++i)
        EXPECT_NE(manager.GetBuckets()[i].hash, IntermediateRendererManager::kDeletedHash) << i;
}

TEST_F(IntermediateRendererManagerTest, ClearingDeletesTheRenderersAndKeepsTheListsAndTheirCapacity)
{
    IntermediateNodeList& one = manager.GetOrCreateList(1);
    IntermediateNodeList& two = manager.GetOrCreateList(2);
    Queue(one, 3);
    Queue(two, 2);

    manager.ClearList(1);
    EXPECT_EQ(s_Deleted, 3);
    EXPECT_TRUE(one.nodes.empty());
    EXPECT_TRUE(one.bounds.empty());
    // The storage outlives the renderers, so filling the list again to the same length needs no
    // new allocation.
    EXPECT_GE(one.nodes.capacity(), 3u);
    EXPECT_EQ(two.nodes.size(), 2u);

    Queue(one, 1);
    manager.ClearAll();
    EXPECT_EQ(s_Deleted, 6);
    EXPECT_EQ(manager.FindList(1), &one);
    EXPECT_EQ(manager.FindList(2), &two);

    Queue(two, 4);
    manager.RemoveAllLists();
    EXPECT_EQ(s_Deleted, 10);
    EXPECT_EQ(manager.GetCount(), 0u);
}

TEST_F(IntermediateRendererManagerTest, ResizingAListDeletesOnlyTheRenderersItDrops)
{
    IntermediateNodeList list;
    Queue(list, 4);
    RendererBase* kept = list.nodes[1].renderer;
    // Shrinking drops nodes from the end: indices 2 and 3 go, and index 1, remembered above, is
    // the last survivor. Bounds must shrink by the same amount.
    RendererRegistry::Resize(list, 2);
    EXPECT_EQ(s_Deleted, 2);
    ASSERT_EQ(list.nodes.size(), 2u);
    EXPECT_EQ(list.bounds.size(), 2u);
    EXPECT_EQ(list.nodes[1].renderer, kept);
    RendererRegistry::Resize(list, 0);
    EXPECT_EQ(s_Deleted, 4);
}

TEST_F(IntermediateRendererManagerTest, TheDestructorDeletesWhatTheListsStillHold)
{
    {
        // The inner block ends the manager's life before the count is read.
        IntermediateRendererManager local(kMemRenderer);
        Queue(local.GetOrCreateList(9), 2);
    }
    EXPECT_EQ(s_Deleted, 2);
}

TEST_F(IntermediateRendererManagerTest, TheRegistrysClearAndDestructorDeleteItsSceneWideIntermediateRenderers)
{
    {
        RendererRegistry registry;
        Queue(registry.GetIntermediateList(), 3);
        registry.Clear();
        EXPECT_EQ(s_Deleted, 3);
        EXPECT_TRUE(registry.GetIntermediateList().nodes.empty());
        Queue(registry.GetIntermediateList(), 1);
    }
    EXPECT_EQ(s_Deleted, 4);
}

namespace
{
class IntermediateRendererCameraTest : public GameObjectTest
{
protected:
    void TearDown() override
    {
        // Covers a test that stops early with the camera still alive. A test that destroys it
        // itself must set m_Camera to null, or this would follow a dead pointer.
        if (m_Camera != nullptr)
            DestroyObjectImmediate(m_Camera->GetGameObjectPtr());
    }
    Camera* m_Camera = nullptr;
};
} // namespace

TEST_F(IntermediateRendererCameraTest, TheFrameEndClearsEveryListAndACamerasCleanUpRemovesItsList)
{
    IntermediateRendererManager* manager = GetIntermediateRendererManager();
    ASSERT_NE(manager, nullptr);
    // This fixture has no SetUp that resets the counter, so the test does it before it queues
    // anything.
    s_Deleted = 0;
    GameObject* gameObject = MakeGameObject("camera");
    m_Camera = static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
    const int32_t id = m_Camera->GetInstanceID();
    Queue(manager->GetOrCreateList(id), 2);

    // A separate CameraManager still empties the lists filled above, so the clearing works on the
    // shared intermediate renderer manager and not on lists of its own.
    CameraManager cameras;
    cameras.ClearIntermediateRenderers();
    EXPECT_EQ(s_Deleted, 2);
    ASSERT_NE(manager->FindList(id), nullptr);

    Queue(manager->GetOrCreateList(id), 1);
    DestroyObjectImmediate(gameObject);
    m_Camera = nullptr;
    EXPECT_EQ(s_Deleted, 3);
    EXPECT_EQ(manager->FindList(id), nullptr);
}
