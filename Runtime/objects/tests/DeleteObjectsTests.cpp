/*
 * Checks that DeleteObjectsByInstanceID works through a list in batches, skips ids that name no
 * loaded object and frees each object once, even if a callback deletes one early. The tests create
 * components, keep only their ids and look them up in the instance id table afterwards. Cleanups
 * are counted in the static TestComponent::s_CleanupCount.
 */
#include "Runtime/objects/Object.h"

#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
Object* MakeComponent()
{
    return Object::Produce(&Object::s_TypeRecord, &TestComponent::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
}

std::vector<int32_t> MakeComponents(int count)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(MakeComponent()->GetInstanceID());
    return ids;
}

// Destroying the object destroys another one, as a destruction callback may.
void DestroyOther(void* otherID, Object*, int32_t kind)
{
    // Other event kinds are ignored. The id to delete travels inside the user data pointer, cast
    // through intptr_t in both directions.
    if (kind == kObjectEventDestroy)
        DeleteObject(FindInstanceIDInTable(int32_t(reinterpret_cast<intptr_t>(otherID))));
}

TEST(DeleteObjectsByInstanceID, DeletesInBatchesOf256AndPassesOverIdsNotLoaded)
{
    const std::vector<int32_t> ids = MakeComponents(600);
    // The counter runs on across tests, so only the difference from this value means anything.
    const int cleanups = TestComponent::s_CleanupCount;
    // The result is the number of batches, not of objects: 600 ids make two batches of 256 and one
    // of 88, so 3.
    EXPECT_EQ(DeleteObjectsByInstanceID(ids.data(), 256 + 256 + 88), 3);
    EXPECT_EQ(TestComponent::s_CleanupCount - cleanups, 600);
    for (int32_t id : ids)
        EXPECT_EQ(FindInstanceIDInTable(id), nullptr);

    // Ids of objects that are not in the table (deleted, never loaded) do nothing.
    const uint32_t before = GetInstanceIDTable()->GetCount();
    const int32_t absent[] = {ids[0], 987654321, 0};
    // Batches follow the length of the list, so three ids that match nothing still count as 1; the
    // empty list below gives 0.
    EXPECT_EQ(DeleteObjectsByInstanceID(absent, 3), 1);
    EXPECT_EQ(GetInstanceIDTable()->GetCount(), before);
    EXPECT_EQ(TestComponent::s_CleanupCount - cleanups, 600);
    EXPECT_EQ(DeleteObjectsByInstanceID(nullptr, 0), 0);
}

TEST(DeleteObjectsByInstanceID, ACallbackDeletingALaterObjectOfTheBatchAndARepeatedIdFreeEachObjectOnce)
{
    const std::vector<int32_t> ids = MakeComponents(3);
    Object* first = FindInstanceIDInTable(ids[0]);
    // The callback hangs on the first object of the list, so the third is gone before the deletion
    // gets past the first.
    first->AddEvent(DestroyOther, reinterpret_cast<void*>(intptr_t(ids[2])));
    const int cleanups = TestComponent::s_CleanupCount;
    // ids[2] goes with ids[0]'s destruction; ids[1] is listed twice.
    const int32_t list[] = {ids[0], ids[1], ids[2], ids[1]};
    DeleteObjectsByInstanceID(list, 4);
    // Four entries but three cleanups, one for each object.
    EXPECT_EQ(TestComponent::s_CleanupCount - cleanups, 3);
    for (int32_t id : ids)
        EXPECT_EQ(FindInstanceIDInTable(id), nullptr);
}
}
