/*
 * Exercises instance ids and the table that maps them to live objects, along with creation,
 * deletion, type queries and a few global switches. Most tests take a real object through its
 * life: creation gives it an id and a table entry, lookups go through that entry, and deletion
 * removes it. FakeStoredObjects takes the place of the loader, so a test can see which lookups and
 * deletions get that far. The id counter, the object table and the hooks are global, so tests
 * delete the objects they make and put the hooks back.
 */
#include "Runtime/objects/Object.h"

#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Records what the object core asks of the stored-object manager.
class FakeStoredObjects : public StoredObjectAccess
{
public:
    // The fake is installed for exactly as long as it is in scope. Two at once would clash,
    // because the first one destroyed clears the access for both.
    FakeStoredObjects() { SetStoredObjectAccess(this); }
    ~FakeStoredObjects() override { SetStoredObjectAccess(nullptr); }

    Object* FindOrLoadObject(int32_t instanceID) override
    {
        // The id is recorded before the answer is given, so failed loads are counted too. With
        // loadResult left null, a request ends as a null lookup.
        loadRequests.push_back(instanceID);
        return loadResult;
    }
    Object* FindPendingObject(int32_t) override { return nullptr; }
    Object* GetOrPreallocateObject(int32_t) override { return nullptr; }
    bool IsObjectInStream(int32_t) override { return false; }
    void DetachObjectFromStream(int32_t instanceID, int32_t mode) override { unpersistent.push_back({instanceID, mode}); }
    // Object 2k+1 lives in file 3 under local id 100 + k.
    void InstanceIDToFileReference(int32_t instanceID, LocalFileReference& reference) override
    {
        // Id 7 gives 7 / 2 = 3 and so file 3, local id 103. Zero, negative and even ids leave the
        // reference as the caller passed it.
        if (instanceID > 0 && instanceID % 2 == 1)
            reference = LocalFileReference{3, 100 + instanceID / 2};
    }
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& instanceID) override
    {
        // Inverse of the mapping above: local id 103 gives 3 * 2 + 1 = 7. For another file, or a
        // local id below 100, instanceID keeps the caller's value.
        if (reference.localFileIndex == 3 && reference.localIdentifierInFile >= 100)
            instanceID = int32_t(reference.localIdentifierInFile - 100) * 2 + 1;
    }

    std::vector<int32_t> loadRequests;
    std::vector<std::pair<int32_t, int32_t>> unpersistent;
    Object* loadResult = nullptr;
};

// Makes distinct, 16-byte aligned pointers that are non-null for n of 1 or more. Nothing lives at
// these addresses, so they may be stored and compared but not dereferenced or passed to
// DeleteObject.
Object* FakeObject(uintptr_t n)
{
    return reinterpret_cast<Object*>(n * 16);
}
}

TEST(InstanceIDs, RunTimeIdsAreNegativeEvenAndDescendByTwo)
{
    EXPECT_EQ(-12, GetFirstGeneratedInstanceID(0));
    EXPECT_EQ(-14, GetFirstGeneratedInstanceID(1));
    // The ids must come from consecutive calls. The object made below draws from the same counter,
    // so its id is b - 2, and any id generated in between would break the comparison.
    const int32_t a = GenerateInstanceID();
    const int32_t b = GenerateInstanceID();
    EXPECT_EQ(a - 2, b);
    EXPECT_LT(b, 0);
    EXPECT_EQ(0, b % 2);

    TestComponent* object = NewTestObject<TestComponent>();
    EXPECT_EQ(b - 2, object->GetInstanceID());
    // Reads the id through its raw byte offset and compares it with the accessor, so moving the
    // member inside Object fails here.
    const int32_t offset = int32_t(GetOffsetOfInstanceIDInCPlusPlusObject());
    EXPECT_EQ(8, offset);
    EXPECT_EQ(object->GetInstanceID(), *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(object) + offset));
    EXPECT_EQ(kMemBaseObject, object->GetMemoryLabel());
    EXPECT_EQ(TestComponent::s_TypeRecord.runtimeTypeIndex, object->GetCachedTypeIndex());
    DeleteObject(object);
}

TEST(InstanceIDs, LoadedObjectsKeepTheirPositiveIdAndEnterTheTableWhenRegistered)
{
    // Deferred creation assigns the given id but makes no table entry. The object can't be found
    // by id until RegisterInstanceID runs.
    Object* object = Object::Produce(&Object::s_TypeRecord, &TestComponent::s_TypeRecord, 4242, kMemBaseObject, CreationMode::Deferred);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(4242, object->GetInstanceID());
    EXPECT_EQ(nullptr, FindInstanceIDInTable(4242));
    Object::RegisterInstanceID(object);
    EXPECT_EQ(object, InstanceIDToObject(4242));
    DeleteObject(object);
    EXPECT_EQ(nullptr, FindInstanceIDInTable(4242));
}

TEST(InstanceIDs, LookupsAskTheStoredObjectManagerOnlyForPositiveMisses)
{
    FakeStoredObjects stored;
    EXPECT_EQ(nullptr, InstanceIDToObject(0));

    TestComponent* object = NewTestObject<TestComponent>();
    const int32_t id = object->GetInstanceID();
    EXPECT_EQ(object, InstanceIDToObject(id));
    DeleteObject(object);
    // The id is negative, so a miss ends at the table and the request list stays empty. The
    // positive id 5 below is passed on to the fake.
    EXPECT_EQ(nullptr, InstanceIDToObject(id));
    EXPECT_TRUE(stored.loadRequests.empty());

    EXPECT_EQ(nullptr, InstanceIDToObject(5));
    EXPECT_EQ(std::vector<int32_t>{5}, stored.loadRequests);
}

TEST(InstanceIDs, PPtrsResolveThroughTheTableAndCheckTheClass)
{
    FakeStoredObjects stored;
    TestDerivedComponent* component = NewTestObject<TestDerivedComponent>();
    TestAsset* asset = NewTestObject<TestAsset>();
    const PPtr<TestComponent> toComponent(component);
    // The asset is alive and in the table, but it is not a TestComponent, so Get returns null
    // instead of a wrongly typed pointer.
    const PPtr<TestComponent> toAsset(asset->GetInstanceID());
    EXPECT_EQ(component, toComponent.Get());
    EXPECT_EQ(nullptr, toAsset.Get());
    EXPECT_EQ(nullptr, PPtr<TestComponent>().Get());
    const int32_t id = component->GetInstanceID();
    DeleteObject(component);
    EXPECT_EQ(nullptr, PPtr<TestComponent>(id).Get());
    EXPECT_EQ(nullptr, PPtr<TestComponent>(31).Get());
    // Just 31 reached the loader: the null pointer, the type mismatch and the deleted run-time id
    // were all settled without it.
    EXPECT_EQ(std::vector<int32_t>{31}, stored.loadRequests);
    DeleteObject(asset);
}

TEST(InstanceIDs, AnIdRegisteredTwiceKeepsTheFirstObjectAndSurvivesTheDuplicatesDeletion)
{
    LogCapture log;
    Object* first = Object::Produce(&Object::s_TypeRecord, &TestComponent::s_TypeRecord, 777, kMemBaseObject, CreationMode::Default);
    // The second object is still created and returned, although its id is taken. It is merely
    // absent from the table, so the caller owns it and has to delete it.
    Object* second = Object::Produce(&Object::s_TypeRecord, &TestComponent::s_TypeRecord, 777, kMemBaseObject, CreationMode::Default);
    EXPECT_EQ(1, log.Count("Instance id 777 is already registered to another object"));
    EXPECT_EQ(first, InstanceIDToObject(777));

    // Both objects carry id 777, so removal has to compare the object as well as the id. Erasing
    // by id alone would drop the first object's entry.
    DeleteObject(second);
    EXPECT_EQ(first, InstanceIDToObject(777));
    DeleteObject(first);
    EXPECT_EQ(nullptr, FindInstanceIDInTable(777));
}

TEST(InstanceIDs, ProduceRefusesATypeOutsideTheRequestedOneAndLeavesNothingBehind)
{
    const uint32_t count = GetInstanceIDTable()->GetCount();
    // The refused Produce still uses up one id. If this call returns -100, the refused object had
    // -102, which must be gone from the table, and the next generated id is -104.
    const int32_t before = GenerateInstanceID();
    Object* object = Object::Produce(&NamedObject::s_TypeRecord, &TestComponent::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(count, GetInstanceIDTable()->GetCount());
    EXPECT_EQ(nullptr, FindInstanceIDInTable(before - 2));
    EXPECT_EQ(before - 4, GenerateInstanceID());

    EXPECT_EQ(nullptr, Object::Produce(&Object::s_TypeRecord, nullptr, 0, kMemBaseObject, CreationMode::Default));
    EXPECT_EQ(nullptr, Object::Produce(&Object::s_TypeRecord, &NamedObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

TEST(InstanceIDs, DeletionTellsTheStoredObjectManagerAboutPersistentObjects)
{
    FakeStoredObjects stored;
    // Deleting null is accepted and reports nothing, which the count of one further down confirms.
    DeleteObject(nullptr);
    TestComponent* object = NewTestObject<TestComponent>();
    object->SetIsPersistent(true);
    const int32_t id = object->GetInstanceID();
    DeleteObject(object);
    ASSERT_EQ(1u, stored.unpersistent.size());
    EXPECT_EQ(id, stored.unpersistent[0].first);
    EXPECT_EQ(1, stored.unpersistent[0].second);

    // This object was never marked persistent, yet deleting it by id with true also reaches the
    // manager, this time with mode 0 instead of 1.
    TestComponent* other = NewTestObject<TestComponent>();
    const int32_t otherID = other->GetInstanceID();
    DeleteObjectByInstanceID(otherID, true);
    EXPECT_EQ(otherID, stored.unpersistent[1].first);
    EXPECT_EQ(0, stored.unpersistent[1].second);
    EXPECT_EQ(nullptr, FindInstanceIDInTable(otherID));
}

// The transfers below the objects store references through the translation installed
// with the stored-object manager's access, and as (0, 0) and null without one.
TEST(InstanceIDs, StoredReferencesTranslateThroughTheInstalledAccessOnly)
{
    struct Case
    {
        int32_t instanceID;
        int32_t fileID;
        int64_t pathID;
    };
    // Ids 7 and 1 are odd and positive, so they map into file 3. Zero, a run-time id and an even
    // id have no stored place and must come out as (0, 0).
    const Case cases[] = {{7, 3, 103}, {1, 3, 100}, {0, 0, 0}, {-12, 0, 0}, {8, 0, 0}};
    {
        // The inner block ends the fake's life, so the checks after it run with no access
        // installed.
        FakeStoredObjects stored;
        for (const Case& c : cases)
        {
            // Starting from -1 shows that the call writes both outputs itself, even when there is
            // nothing to translate.
            int32_t fileID = -1;
            int64_t pathID = -1;
            InstanceIDToStoredReference(c.instanceID, fileID, pathID);
            EXPECT_EQ(c.fileID, fileID) << c.instanceID;
            EXPECT_EQ(c.pathID, pathID) << c.instanceID;
            // Only mapped ids can make the round trip; (0, 0) stands for several ids and always
            // reads back as 0.
            if (c.fileID != 0)
            {
                EXPECT_EQ(c.instanceID, StoredReferenceToInstanceID(c.fileID, c.pathID));
            }
        }
        EXPECT_EQ(0, StoredReferenceToInstanceID(0, 0));
        EXPECT_EQ(0, StoredReferenceToInstanceID(4, 100));
    }
    // Id 7 and the pair (3, 103) translated a moment ago. Without an access both directions give
    // zero.
    int32_t fileID = -1;
    int64_t pathID = -1;
    InstanceIDToStoredReference(7, fileID, pathID);
    EXPECT_EQ(0, fileID);
    EXPECT_EQ(0, pathID);
    EXPECT_EQ(0, StoredReferenceToInstanceID(3, 103));
}

TEST(InstanceIDs, UnregisteringRunsTheHookAndCleanup)
{
    // The lambda has no captures, so it can reach this variable only because it is static.
    static int32_t s_Unregistered = 0;
    SetObjectUnregisteredCallback([](int32_t id) { s_Unregistered = id; });
    // The cleanup counter is static and keeps growing across tests, so only its change is
    // compared.
    const int cleanups = TestComponent::s_CleanupCount;
    TestComponent* object = NewTestObject<TestComponent>();
    const int32_t id = object->GetInstanceID();
    DeleteObject(object);
    SetObjectUnregisteredCallback(nullptr);
    EXPECT_EQ(id, s_Unregistered);
    EXPECT_EQ(cleanups + 1, TestComponent::s_CleanupCount);
}

TEST(InstanceIDTable, RebuildsAfterTheBudgetAtTheSizeTheLiveCountCallsFor)
{
    struct Case
    {
        uint32_t live;
        uint32_t bucketsAfter;
    };
    // A third of 65536 is 21845.33. Counting the entry inserted last, the cases hold 21846 and
    // 21845 live entries, one on each side of that limit: the first doubles the table and the
    // second rebuilds it at the same size.
    for (const Case& c : {Case{21845, 131072}, Case{21844, 65536}})
    {
        InstanceIDTable table(65536, kMemBaseObject);
        // Two thirds of 65536, rounded down.
        EXPECT_EQ(43690, table.GetInsertBudget());
        for (int32_t id = 1; id <= 43690; ++id)
            ASSERT_TRUE(table.Insert(id, FakeObject(uintptr_t(id))));
        for (int32_t id = int32_t(c.live) + 1; id <= 43690; ++id)
            ASSERT_TRUE(table.Erase(id, FakeObject(uintptr_t(id))));
        // Erasing gives no budget back, so it is spent however few entries are still live. The
        // next insertion has to rebuild.
        EXPECT_EQ(0, table.GetInsertBudget());
        EXPECT_EQ(65536u, table.GetBucketCount());
        ASSERT_TRUE(table.Insert(100000, FakeObject(100000)));
        EXPECT_EQ(c.bucketsAfter, table.GetBucketCount()) << c.live;
        EXPECT_EQ(c.live + 1, table.GetCount());
        // Samples every 997th survivor to show that entries were carried over. The first erased id
        // must not reappear.
        for (int32_t id = 1; id <= int32_t(c.live); id += 997)
            EXPECT_EQ(FakeObject(uintptr_t(id)), table.Find(id));
        EXPECT_EQ(nullptr, table.Find(int32_t(c.live) + 1));
    }
}

TEST(InstanceIDTable, DeleteAndRecreateCyclesNeverGrowTheTable)
{
    InstanceIDTable table(65536, kMemBaseObject);
    int32_t id = -12;
    for (int round = 0; round < 200000; ++round, id -= 2)
    {
        ASSERT_TRUE(table.Insert(id, FakeObject(uintptr_t(round + 1))));
        // Keeps a window of 100 live entries. Round 100 inserts id -212 and erases -212 + 200 =
        // -12, which round 0 stored with FakeObject(1), hence round - 99.
        if (round >= 100)
        {
            ASSERT_TRUE(table.Erase(id + 200, FakeObject(uintptr_t(round - 99))));
        }
    }
    EXPECT_EQ(100u, table.GetCount());
    // 200000 insertions go far beyond the starting budget of 43690, but with about 100 live
    // entries the size must stay the same.
    EXPECT_EQ(65536u, table.GetBucketCount());
}

TEST(Enumeration, FindObjectsOfTypeAppendsInTableOrderOrSortsTheWholeArray)
{
    TestComponent* base = NewTestObject<TestComponent>();
    TestDerivedComponent* derived = NewTestObject<TestDerivedComponent>();
    TestAsset* asset = NewTestObject<TestAsset>();

    // The sentinel is an asset, so the component search can't add it a second time. It is created
    // last and therefore has the lowest id. The exact counts below also need other tests to have
    // left no objects of these types alive.
    TestAsset* sentinel = NewTestObject<TestAsset>();
    dynamic_array<Object*> unsorted(kMemTempAlloc);
    unsorted.push_back(sentinel);
    FindObjectsOfType(&TestComponent::s_TypeRecord, unsorted, false);
    ASSERT_EQ(3u, unsorted.size());
    EXPECT_EQ(sentinel, unsorted[0]);
    // Unsorted results come in table order, which depends on the ids, so either order is accepted.
    EXPECT_TRUE((unsorted[1] == base && unsorted[2] == derived) || (unsorted[1] == derived && unsorted[2] == base));

    dynamic_array<Object*> sorted(kMemTempAlloc);
    sorted.push_back(sentinel);
    FindObjectsOfType(&TestComponent::s_TypeRecord, sorted, true);
    ASSERT_EQ(3u, sorted.size());
    // Run-time ids descend, so the newest object sorts first.
    EXPECT_EQ(sentinel, sorted[0]);
    EXPECT_EQ(derived, sorted[1]);
    EXPECT_EQ(base, sorted[2]);

    dynamic_array<int32_t> ids(kMemTempAlloc);
    // A null type record closes the list. The derived component, the asset and the sentinel match;
    // the base component does not.
    FindObjectsOfTypes(ids, &TestDerivedComponent::s_TypeRecord, &TestAsset::s_TypeRecord, static_cast<const TypeRecord*>(nullptr));
    EXPECT_EQ(3u, ids.size());
    dynamic_array<int32_t> none(kMemTempAlloc);
    FindAllInstanceIDsOfType(nullptr, none, true);
    EXPECT_TRUE(none.empty());

    DeleteObject(base);
    DeleteObject(derived);
    DeleteObject(asset);
    DeleteObject(sentinel);
}

TEST(ObjectSwitches, WorldPlaysAndRestrictionsReturnThePreviousMask)
{
    EXPECT_TRUE(IsWorldPlaying());
    // Each call returns the mask it replaces, so the last one both checks the value and restores 0
    // for later tests.
    EXPECT_EQ(0u, SetRestrictedOperations(RestrictSendMessage));
    EXPECT_EQ(uint32_t(RestrictSendMessage), GetRestrictedOperations());
    EXPECT_EQ(uint32_t(RestrictSendMessage), SetRestrictedOperations(0));

    TestComponent* object = NewTestObject<TestComponent>();
    // Only the low seven bits are kept. The checks that follow make sure the surplus bits don't
    // spill into the memory label or the persistent flag.
    object->SetHideFlags(0xFFFF);
    EXPECT_EQ(0x7Fu, object->GetHideFlags());
    EXPECT_EQ(kMemBaseObject, object->GetMemoryLabel());
    EXPECT_FALSE(object->IsPersistent());
    DeleteObject(object);
}

// Worker threads create and delete objects (enough insertions to rebuild the table
// more than once) while the main thread keeps looking up a fixed set of objects and
// ids that are gone.
TEST(InstanceIDTableConcurrency, MainThreadLookupsStayCorrectWhileOtherThreadsInsertAndRebuild)
{
    std::vector<TestLargeComponent*> fixed;
    for (int i = 0; i < 64; ++i)
        fixed.push_back(NewTestObject<TestLargeComponent>());
    TestLargeComponent* gone = NewTestObject<TestLargeComponent>();
    const int32_t goneID = gone->GetInstanceID();
    DeleteObject(gone);

    const uint32_t bucketsBefore = GetInstanceIDTable()->GetBucketCount();
    // Each worker first makes 8000 objects and keeps them, so that more than a
    // third of the buckets are live whatever the timing; then it replaces its oldest
    // object by a new one 12000 times. The insert budget runs out during that churn,
    // and the table doubles on a worker thread.
    std::atomic<int> running{4};
    // Acts as a barrier: no worker starts replacing objects until all four have filled their
    // rings, so 32000 objects are live together.
    std::atomic<int> filled{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
    {
        workers.emplace_back([&running, &filled] {
            constexpr size_t kKept = 8000;
            std::vector<Object*> ring(kKept, nullptr);
            for (size_t i = 0; i < kKept; ++i)
                ring[i] = NewTestObject<TestLargeComponent>();
            filled.fetch_add(1);
            while (filled.load() < 4)
                std::this_thread::yield();
            for (size_t i = 0; i < 12000; ++i)
            {
                // The ring is used in creation order, so this slot holds the worker's oldest
                // object. The reference lets the replacement go back into the same place.
                Object*& slot = ring[i % kKept];
                EXPECT_EQ(slot, FindObjectByInstanceID(slot->GetInstanceID(), true));
                DeleteObject(slot);
                slot = NewTestObject<TestLargeComponent>();
            }
            for (Object* object : ring)
                DeleteObject(object);
            running.fetch_sub(1);
        });
    }

    uint64_t lookups = 0;
    // Mismatches are added up and checked once after the loop, since each comparison yields 0 or
    // 1.
    uint64_t wrong = 0;
    while (running.load() > 0)
    {
        for (TestLargeComponent* object : fixed)
            wrong += InstanceIDToObject(object->GetInstanceID()) != object;
        wrong += InstanceIDToObject(goneID) != nullptr;
        ++lookups;
    }
    // The workers hold references to running and filled, so they must be joined before those
    // locals go out of scope. Joining first also means the final checks see a table that no worker
    // is changing.
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_GT(lookups, 0u);
    EXPECT_EQ(0u, wrong);
    // Without this the test could pass with no growth during the lookups, which is the case it is
    // meant to cover.
    EXPECT_GT(GetInstanceIDTable()->GetBucketCount(), bucketsBefore);
    for (TestLargeComponent* object : fixed)
    {
        EXPECT_EQ(object, InstanceIDToObject(object->GetInstanceID()));
        DeleteObject(object);
    }
}
