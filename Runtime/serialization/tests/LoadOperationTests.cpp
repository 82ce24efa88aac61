/*
 * Tests a first-in, first-out queue of fixed-size records and the operations that load objects.
 * The queue tests cover wrapping, chained blocks, padding and size limits, first on one thread and
 * then with a producer running beside the consumer. The operation tests call Perform first, then
 * IntegrateTimeSliced until it returns true, and look up the instance-id table to see which
 * objects have arrived. Where a PreloadQueue is used, it drives these steps itself. Upload access,
 * busy service and resource manager are set globally, so a test that sets one resets it.
 */
#include "Runtime/serialization/LoadOperations.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/ResourceManager.h"
#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <random>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
// The size does not divide a block evenly: 32768 bytes hold 1365 records and leave 8 over. The
// tests fill the three words with related values, so a shifted or mixed record does not compare
// equal.
struct Record24
{
    uint64_t a;
    uint64_t b;
    uint64_t c;
};
static_assert(sizeof(Record24) == 24);

TEST(ChunkedRecordQueue, A24ByteRecordNeverStraddlesA32768ByteBlock)
{
    // The requested 0x6000 is 24576 bytes, which becomes a block of 32768.
    ChunkedRecordQueue queue(0x6000, kMemSerialization);
    EXPECT_EQ(queue.GetTotalCapacity(), 32768);
    // 1365 records fit in the first block, so these 1370 put five into a second one.
    const uint64_t count = 32768 / 24 + 5;
    for (uint64_t i = 0; i < count; ++i)
    {
        const Record24 record = {i, ~i, i * 3};
        ASSERT_TRUE(queue.Push(&record, 24));
    }
    // The first block's last 8 bytes are padding; its successor doubles the capacity.
    EXPECT_EQ(queue.GetUsedBytes(), int32_t(count * 24 + 8));
    EXPECT_EQ(queue.GetTotalCapacity(), 65536);
    for (uint64_t i = 0; i < count; ++i)
    {
        const void* peeked = queue.Peek(24);
        ASSERT_NE(peeked, nullptr);
        Record24 record;
        // The bytes are copied out before the Pop, after which the queue may reuse or free them.
        memcpy(&record, peeked, 24);
        EXPECT_EQ(record.a, i);
        EXPECT_EQ(record.b, ~i);
        EXPECT_EQ(record.c, i * 3);
        queue.Pop(24);
    }
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetUsedBytes(), 0);
    EXPECT_EQ(queue.Peek(24), nullptr);
    // The emptied first block went; the second stays as the ring.
    EXPECT_EQ(queue.GetTotalCapacity(), 32768);
}

// A 4096-byte ring holds 1024 of these records. Round two starts at byte 4000, so 24 records fit
// before the end and 976 go to the front; the capacity must not grow. Adding the round to the
// value exposes leftovers of the round before.
TEST(ChunkedRecordQueue, FourByteRecordsNeedNoPaddingAndTheRingIsReused)
{
    RecordQueue<int32_t> queue(4096, kMemSerialization);
    for (int round = 0; round < 3; ++round)
    {
        for (int32_t i = 0; i < 1000; ++i)
            ASSERT_TRUE(queue.Push(i + round));
        EXPECT_EQ(queue.GetQueue().GetUsedBytes(), 4000);
        for (int32_t i = 0; i < 1000; ++i)
        {
            int32_t value = -1;
            ASSERT_TRUE(queue.Peek(value));
            EXPECT_EQ(value, i + round);
            queue.Pop();
        }
    }
    EXPECT_EQ(queue.GetQueue().GetTotalCapacity(), 4096);
}

TEST(ChunkedRecordQueue, AMaximumSizeRefusesAndFreedBlocksGrowAgain)
{
    ChunkedRecordQueue queue(16, kMemSerialization);
    // The limit equals the first block, so four records of 4 bytes fill it and the fifth push is
    // refused instead of adding a block.
    queue.SetMaximumSize(16);
    const int32_t value = 5;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(queue.Push(&value, 4));
    EXPECT_FALSE(queue.Push(&value, 4));
    // Drops the stored records along with the memory. The next push has to allocate a block again
    // and must not count the dropped records towards the limit.
    queue.FreeBlocks();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(queue.Push(&value, 4));
    EXPECT_EQ(*static_cast<const int32_t*>(queue.Peek(4)), 5);
}

TEST(ChunkedRecordQueue, LookingAheadShowsWhatTheNextPopsGiveAndNothingUnwritten)
{
    // 16-byte blocks: four records each, so rings wrap and blocks chain often.
    RecordQueue<int32_t> queue(16, kMemSerialization);
    // Holds what the queue should contain, so that each peek can be compared with a container
    // known to be right.
    std::deque<int32_t> model;
    // The fixed seed makes every run take the same steps, so a failure can be repeated.
    std::mt19937 random(3);
    int32_t next = 0;
    int hits = 0;
    for (int step = 0; step < 2000; ++step)
    {
        // About two steps in three push, so the queue tends to grow and reaches further blocks
        // while pops keep moving the read position.
        if (model.empty() || random() % 3 != 0)
        {
            ASSERT_TRUE(queue.Push(next));
            model.push_back(next++);
        }
        else
        {
            int32_t value = -1;
            ASSERT_TRUE(queue.Peek(value));
            ASSERT_EQ(value, model.front());
            queue.Pop();
            model.pop_front();
        }
        for (uint32_t ahead = 0; ahead < 12; ++ahead)
        {
            int32_t value = -1;
            // PeekAhead may decline even when the record exists, for instance across a block
            // boundary. What it does return must be a written record and the right one.
            if (!queue.PeekAhead(ahead, value))
                continue;
            ASSERT_LT(ahead, model.size()) << "a record beyond the written ones, step " << step;
            ASSERT_EQ(value, model[ahead]) << "step " << step << ", " << ahead << " ahead";
            ++hits;
        }
    }
    // Declining is allowed, so a PeekAhead that always declined would pass the loop; this rules
    // that out.
    EXPECT_GT(hits, 1000);

    // 24-byte records: the padding at a block's end is never shown as a record.
    ChunkedRecordQueue padded(0x6000, kMemSerialization);
    // That is 1368 records, three of them beyond the first block, so looking ahead meets the 8
    // bytes of padding.
    const uint64_t count = 32768 / 24 + 3;
    for (uint64_t i = 0; i < count; ++i)
    {
        const Record24 record = {i, ~i, i * 3};
        ASSERT_TRUE(padded.Push(&record, 24));
    }
    for (uint64_t i = 0; i < count; ++i)
    {
        for (uint32_t ahead = 0; ahead < 4; ++ahead)
            if (const void* peeked = padded.PeekAhead(ahead, 24))
            {
                Record24 record;
                memcpy(&record, peeked, 24);
                ASSERT_EQ(record.a, i + ahead);
                ASSERT_EQ(record.b, ~(i + ahead));
            }
        ASSERT_NE(padded.Peek(24), nullptr);
        padded.Pop(24);
    }
}

// Two queues with the same settings get the same records, one by single pushes and one by
// PushRange. Accepted count, used bytes, capacity and contents must then agree at every step until
// both are empty.
TEST(ChunkedRecordQueue, APushedRangeLandsAsRepeatedPushesWould)
{
    // Each case: record size, first block size, a maximum (-1 none), records popped
    // before the range (the ring's read position moves) and the range's length.
    struct Case
    {
        uint32_t size;
        uint32_t blockSize;
        int32_t maximum;
        uint32_t popFirst;
        uint32_t count;
    };
    const Case cases[] = {
        {4, 4096, -1, 0, 10000},      // several doublings
        {4, 16, -1, 3, 37},           // wraps the first ring, then chains
        {24, 0x6000, -1, 0, 32768 / 24 + 7}, // across the 8 bytes of padding
        {24, 0x6000, -1, 0, 32768 / 24},     // ends one record before the padding
        {24, 64, -1, 1, 40},          // padding in several small blocks
        {8, 64, 40, 0, 9},            // stops at the maximum
        {4, 4096, -1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", block " << c.blockSize << ", count " << c.count);
        ChunkedRecordQueue single(c.blockSize, kMemSerialization);
        ChunkedRecordQueue ranged(c.blockSize, kMemSerialization);
        single.SetMaximumSize(c.maximum);
        ranged.SetMaximumSize(c.maximum);
        // The extra record keeps the range pointer below valid when the count is 0, because
        // indexing an empty vector would not be.
        const size_t recordBytes = size_t(c.size) * (c.count + c.popFirst + 1);
        std::vector<uint8_t> records;
        records.reserve(recordBytes);
        // The product alone repeats every 256 bytes. Adding i / 251 shifts the pattern, so records
        // further apart differ as well.
        for (size_t i = 0; i < recordBytes; ++i)
            records.push_back(uint8_t(i * 7 + i / 251));
        // A few records pushed and popped one by one first, on both.
        for (uint32_t i = 0; i < c.popFirst; ++i)
        {
            ASSERT_TRUE(single.Push(&records[i * c.size], c.size));
            ASSERT_TRUE(ranged.Push(&records[i * c.size], c.size));
            ASSERT_NE(single.Peek(c.size), nullptr);
            ASSERT_NE(ranged.Peek(c.size), nullptr);
            single.Pop(c.size);
            ranged.Pop(c.size);
        }
        const uint8_t* range = &records[size_t(c.popFirst) * c.size];
        // The single pushes stop at the first refusal, and the number they reached is what
        // PushRange must return for the same limit.
        uint32_t pushed = 0;
        while (pushed < c.count && single.Push(range + size_t(pushed) * c.size, c.size))
            ++pushed;
        EXPECT_EQ(ranged.PushRange(range, c.size, c.count), pushed);
        EXPECT_EQ(ranged.GetUsedBytes(), single.GetUsedBytes());
        EXPECT_EQ(ranged.GetTotalCapacity(), single.GetTotalCapacity());
        // The same records at the same places of the same blocks: what follows a
        // range continues as it would after single pushes.
        const uint8_t extra[24] = {1, 2, 3};
        // Under a maximum this push may be refused, but then it must be refused on both queues.
        EXPECT_EQ(ranged.Push(extra, c.size), single.Push(extra, c.size));
        // Runs once more than the range is long, to reach the extra record. If that one was
        // refused, both queues must report nothing left and the loop ends.
        for (uint32_t i = 0; i <= pushed; ++i)
        {
            const void* a = single.Peek(c.size);
            const void* b = ranged.Peek(c.size);
            if (a == nullptr)
            {
                EXPECT_EQ(b, nullptr);
                break;
            }
            ASSERT_NE(b, nullptr) << "record " << i;
            ASSERT_EQ(memcmp(a, b, c.size), 0) << "record " << i;
            // Compared before each pop, so a block given back at a different moment is noticed and
            // not just a different end result.
            ASSERT_EQ(ranged.GetUsedBytes(), single.GetUsedBytes()) << "record " << i;
            ASSERT_EQ(ranged.GetTotalCapacity(), single.GetTotalCapacity()) << "record " << i;
            single.Pop(c.size);
            ranged.Pop(c.size);
        }
        EXPECT_TRUE(ranged.IsEmpty());
        EXPECT_TRUE(single.IsEmpty());
    }
}

// Texture2D stand-ins have a pending upload while busy.
class FakeUploads : public AsyncUploadAccess
{
public:
    // A null handle means that the object has no upload. The 7 is an arbitrary id, since
    // IsUploadStillPending ignores both of its arguments and answers for all uploads at once.
    PendingUpload GetPendingUpload(Object& object) override
    {
        if (object.IsDerivedFrom(&Texture2DStandIn::s_TypeRecord))
            return PendingUpload{this, 7};
        return PendingUpload{nullptr, 0};
    }
    bool IsUploadStillPending(void*, uint32_t) override { return busy; }
    bool busy = true;
};

// Gives each test a file with a texture under local id 1 and a material under local id 2. The
// wakes recorded so far are discarded, so a test sees its own alone.
class LoadOperationTest : public StoredObjectTest
{
protected:
    void SetUp() override
    {
        StoredObjectTest::SetUp();
        const std::string path = Path("loads.assets");
        ASSERT_TRUE(WriteStandInFile(path, {}, {{1, &Texture2DStandIn::s_TypeRecord, 1, {}}, {2, &MaterialStandIn::s_TypeRecord, 2, {}}}));
        m_File = EngineString(path.c_str());
        TakeStandInLoads();
    }
    // The caller owns the operation and has to end with Release.
    ObjectListLoadOperation* MakeListOperation(std::initializer_list<int32_t> ids)
    {
        ObjectListLoadOperation* operation = QUARN_NEW(ObjectListLoadOperation, kMemDefault)(kMemDefault);
        for (int32_t id : ids)
            operation->GetInstanceIDs().push_back(id);
        return operation;
    }
    EngineString m_File;
};

TEST_F(LoadOperationTest, APendingUploadBlocksTheDeferredQueueToo)
{
    FakeUploads uploads;
    SetAsyncUploadAccess(&uploads);
    const int32_t texture = IDOf(m_File, 1), material = IDOf(m_File, 2);
    ObjectListLoadOperation* operation = MakeListOperation({texture, material});
    operation->Perform();
    // Progress covers the loading alone: it reads 1.0 while neither object is in the instance-id
    // table yet.
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    // The material has no upload of its own but is still held back behind the texture.
    EXPECT_FALSE(operation->IntegrateTimeSliced(1000));
    EXPECT_EQ(FindInstanceIDInTable(texture), nullptr);
    EXPECT_EQ(FindInstanceIDInTable(material), nullptr);

    uploads.busy = false;
    EXPECT_TRUE(operation->IntegrateTimeSliced(1000));
    EXPECT_NE(FindInstanceIDInTable(texture), nullptr);
    EXPECT_NE(FindInstanceIDInTable(material), nullptr);
    // Once the upload is finished, one call integrates both, the texture first.
    EXPECT_EQ(TakeStandInLoads(), (std::vector<int32_t>{texture, material}));
    operation->IntegrateMainThread();
    // The access object is a local of this test, so the global pointer to it must be cleared
    // before returning.
    SetAsyncUploadAccess(nullptr);
    operation->Release();
}

TEST_F(LoadOperationTest, DeferredObjectsAreEachRegisteredAndWokenBeforeTheNextEntersTheTable)
{
    // More objects than integration looks ahead, so the look-ahead runs in the middle
    // of the queue and at its end.
    constexpr int kCount = 40;
    std::vector<StandInSpec> specs;
    for (int i = 1; i <= kCount; ++i)
        specs.push_back({i, &MaterialStandIn::s_TypeRecord, i, {}});
    const std::string path = Path("list.assets");
    ASSERT_TRUE(WriteStandInFile(path, {}, specs));
    const EngineString file(path.c_str());
    std::vector<int32_t> ids;
    for (int i = 1; i <= kCount; ++i)
        ids.push_back(IDOf(file, i));
    ObjectListLoadOperation* operation = QUARN_NEW(ObjectListLoadOperation, kMemDefault)(kMemDefault);
    operation->GetInstanceIDs().assign(ids.data(), ids.data() + ids.size());
    operation->Perform();
    // Has to be set before integration begins, because the table is observed during the wakes
    // themselves.
    WatchWhileStandInLoads(ids);
    EXPECT_TRUE(operation->IntegrateTimeSliced(1000));
    const std::vector<int32_t> woken = TakeStandInLoads();
    ASSERT_EQ(woken.size(), ids.size());
    // The wake order is left open here; it matters only that each id turns up exactly once.
    EXPECT_TRUE(std::is_permutation(woken.begin(), woken.end(), ids.begin()));
    std::map<int32_t, size_t> wakePosition;
    for (size_t p = 0; p < woken.size(); ++p)
        wakePosition[woken[p]] = p;
    // When the object woken p-th runs its Awake, exactly it and those woken before
    // it are in the instance-id table.
    for (size_t p = 0; p < woken.size(); ++p)
    {
        const std::vector<bool> loaded = TakeWatchedLoadedAt(woken[p]);
        ASSERT_EQ(loaded.size(), ids.size());
        // With p at 0 just one of the 40 entries may be true, and at 39 all of them. Entering the
        // whole batch in the table before waking would fail at the first wake.
        for (size_t j = 0; j < ids.size(); ++j)
            EXPECT_EQ(loaded[j], wakePosition[ids[j]] <= p) << "object " << ids[j] << " at wake-up " << p;
    }
    WatchWhileStandInLoads({});
    EXPECT_EQ(GetStoredObjectManager().GetPendingCount(), 0u);
    for (int32_t id : ids)
    {
        Object* object = FindInstanceIDInTable(id);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetInstanceID(), id);
    }
    operation->IntegrateMainThread();
    operation->Release();
}

// The procedural materials' generation system counts each object-list load that
// begins, and the list is not done while the system still generates.
TEST_F(LoadOperationTest, AListLoadIsCountedAndWaitsForTheBusyService)
{
    struct Service
    {
        bool busy = true;
        int32_t loads = 0;
    } service;
    // The callbacks capture nothing and get their state through the data pointer. The service must
    // therefore stay alive until the record is unset at the end of the test.
    const PreloadBusyService record = {[](void* data) { return static_cast<Service*>(data)->busy; }, [](void*, int32_t) {}, &service,
        [](void* data) { ++static_cast<Service*>(data)->loads; }};
    SetPreloadBusyService(&record);
    const int32_t material = IDOf(m_File, 2);
    ObjectListLoadOperation* operation = MakeListOperation({material});
    operation->Perform();
    EXPECT_EQ(service.loads, 1);
    EXPECT_FALSE(operation->IntegrateTimeSliced(1000)) << "the generations still run";
    EXPECT_NE(FindInstanceIDInTable(material), nullptr) << "the objects are integrated all the same";
    service.busy = false;
    EXPECT_TRUE(operation->IntegrateTimeSliced(1000));
    operation->IntegrateMainThread();
    operation->Release();
    SetPreloadBusyService(nullptr);
    TakeStandInLoads();
}

TEST_F(LoadOperationTest, AnEmptyListCompletesAndAnUnknownSceneUnloadIsDone)
{
    ObjectListLoadOperation* operation = MakeListOperation({});
    operation->Perform();
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    // With nothing to integrate, the first call already reports completion.
    EXPECT_TRUE(operation->IntegrateTimeSliced(4));
    operation->Release();

    // Scene handle 3 belongs to no loaded scene here. The operation must still finish, and its
    // handle then reads 0.
    SceneUnloadOperation* unload = QUARN_NEW(SceneUnloadOperation, kMemDefault)(kMemDefault, 3);
    PreloadQueue queue;
    queue.AddToQueue(unload);
    queue.FinishAllQueuedOperations();
    EXPECT_TRUE(unload->IsDone());
    EXPECT_EQ(unload->GetSceneHandle(), 0);
    EXPECT_EQ(unload->GetProgress(), 1.0f);
    unload->Release();
}

TEST_F(LoadOperationTest, AResourceLoadOfAnEmptyPathLoadsEveryEntryThroughTheQueue)
{
    ResourceManager* manager = static_cast<ResourceManager*>(
        Object::Produce(&ResourceManager::s_TypeRecord, &ResourceManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const int32_t texture = IDOf(m_File, 1), material = IDOf(m_File, 2);
    manager->AddEntry("walls/brick", material);
    dynamic_array<int32_t> needs;
    needs.push_back(texture);
    // The texture has no entry of its own and is reachable just as a dependency of the material,
    // so finding it loaded shows that dependencies are followed.
    manager->AddDependency(material, needs);
    // The load call is given nothing but a path, so the manager has to be in its slot before the
    // operation is created.
    GetManagerContext().SetManager(kManagerResourceManager, manager);
    PreloadOperation* operation = CreateResourceLoadOperation("");
    GetPreloadQueue().FinishAllQueuedOperations();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_NE(FindInstanceIDInTable(texture), nullptr);
    EXPECT_NE(FindInstanceIDInTable(material), nullptr);
    operation->Release();
    // The slot is emptied before the manager is deleted, so it never points at a destroyed object.
    GetManagerContext().SetManager(kManagerResourceManager, nullptr);
    DeleteObject(manager);
    StopPreloading();
}

// Records whether the unused-asset unload had been integrated when it was performed.
class ObservingOperation : public PreloadOperation
{
public:
    // Keeps a reference to the unload, which must therefore stay alive until this operation has
    // been performed.
    ObservingOperation(const PreloadOperation& unload) : PreloadOperation(kMemDefault), m_Unload(unload) {}
    void Perform() override { sawUnloadIntegrated = m_Unload.GetState() == kDone || integrated.load(); }
    // Atomic because the main thread sets it during integration while the loading thread may be
    // reading it in Perform.
    std::atomic<bool> integrated{false};
    bool sawUnloadIntegrated = false;

private:
    const PreloadOperation& m_Unload;
};

class ObservedUnload : public UnusedAssetsUnloadOperation
{
public:
    ObservedUnload() : UnusedAssetsUnloadOperation(kMemDefault, true) {}
    // The flag is set after the base call returns, so it stands for a finished integration and not
    // one that has merely begun.
    void IntegrateMainThread() override
    {
        UnusedAssetsUnloadOperation::IntegrateMainThread();
        if (observer != nullptr)
            observer->integrated = true;
    }
    ObservingOperation* observer = nullptr;
};

TEST_F(LoadOperationTest, NothingElseIsPerformedBeforeAnUnusedAssetUnloadIsIntegrated)
{
    ObservedUnload* unload = QUARN_NEW(ObservedUnload, kMemDefault)();
    ObservingOperation* next = QUARN_NEW(ObservingOperation, kMemDefault)(*unload);
    // Connected before either operation is queued, because the loading thread may start as soon as
    // the first one is added.
    unload->observer = next;
    PreloadQueue queue;
    queue.AddToQueue(unload);
    queue.AddToQueue(next);
    // Give the loading thread every chance to run ahead before integrating.
    queue.IntegrateNext(PreloadQueue::kIgnoreActivation, 0);
    // Waits until the loading thread has taken up the unload. The thousand yields that follow give
    // it time to go on to the next operation, which it must not do yet.
    while (unload->GetState() == PreloadOperation::kQueued)
        sched_yield();
    for (int i = 0; i < 1000; ++i)
        sched_yield();
    queue.FinishAllQueuedOperations();
    EXPECT_TRUE(next->IsDone());
    // Perform stored this value when it ran, so it tells the order of events and not merely the
    // state at the end.
    EXPECT_TRUE(next->sawUnloadIntegrated);
    unload->Release();
    next->Release();
}
}

namespace
{
// A producer thread and the consuming main thread over both record sizes the load
// operations use; the consumer polls without waiting, as integration does.
TEST(ChunkedRecordQueueThreads, AProducerAndAConsumerPassEveryRecordInOrder)
{
    struct Upload
    {
        void* handle;
        uint32_t uploadID;
        int32_t instanceID;
        uint64_t padding;
    };
    // At 64 bytes a block holds 16 ids but just two uploads, so the threads meet at wraps and
    // block changes very often.
    RecordQueue<int32_t> ids(64, kMemSerialization);
    RecordQueue<Upload> uploads(64, kMemSerialization);
    constexpr int32_t kCount = 20000;
    std::thread producer([&]() {
        for (int32_t i = 0; i < kCount; ++i)
        {
            ids.Push(i);
            // The other fields follow from the index, so a record read while half written would
            // not match on the consumer's side.
            uploads.Push(Upload{&ids, uint32_t(i), -i, uint64_t(i) * 7});
        }
    });
    int32_t nextID = 0, nextUpload = 0;
    // An empty queue is simply tried again on the next pass, so neither queue can hold up reading
    // from the other.
    while (nextID < kCount || nextUpload < kCount)
    {
        int32_t id;
        if (ids.Peek(id))
        {
            ASSERT_EQ(id, nextID);
            ids.Pop();
            ++nextID;
        }
        Upload upload;
        if (uploads.Peek(upload))
        {
            ASSERT_EQ(upload.instanceID, -nextUpload);
            ASSERT_EQ(upload.padding, uint64_t(nextUpload) * 7);
            uploads.Pop();
            ++nextUpload;
        }
    }
    producer.join();
    EXPECT_TRUE(ids.IsEmpty());
    EXPECT_TRUE(uploads.IsEmpty());
}

// Ranges of varying lengths, published a block run at a time, while the consumer
// pops whatever is there: every record once, in order.
TEST(ChunkedRecordQueueThreads, RangesPushedWhileTheConsumerPopsArriveInOrder)
{
    RecordQueue<int32_t> ids(64, kMemSerialization);
    RecordQueue<Record24> records(64, kMemSerialization);
    constexpr int32_t kCount = 20000;
    // The sources are complete before the thread starts, so the producer only reads them and needs
    // no locking.
    std::vector<int32_t> idSource(kCount);
    std::vector<Record24> recordSource(kCount);
    for (int32_t i = 0; i < kCount; ++i)
    {
        idSource[size_t(i)] = i;
        recordSource[size_t(i)] = Record24{uint64_t(i), ~uint64_t(i), uint64_t(i) * 3};
    }
    std::thread producer([&]() {
        uint32_t length = 1;
        for (int32_t i = 0; i < kCount;)
        {
            // Shortens the last range to what is left, so it does not read past the end of the
            // sources.
            const uint32_t n = std::min<uint32_t>(length, uint32_t(kCount - i));
            ids.PushRange(&idSource[size_t(i)], n);
            records.PushRange(&recordSource[size_t(i)], n);
            i += int32_t(n);
            // Lengths run 1, 4, 13, 40, 24, 73 and stay between 1 and 97, so ranges both shorter
            // and longer than a 64-byte block occur.
            length = length * 3 % 97 + 1;
        }
    });
    int32_t nextID = 0, nextRecord = 0;
    while (nextID < kCount || nextRecord < kCount)
    {
        int32_t id;
        if (ids.Peek(id))
        {
            ASSERT_EQ(id, nextID);
            ids.Pop();
            ++nextID;
        }
        Record24 record;
        if (records.Peek(record))
        {
            ASSERT_EQ(record.a, uint64_t(nextRecord));
            ASSERT_EQ(record.c, uint64_t(nextRecord) * 3);
            records.Pop();
            ++nextRecord;
        }
    }
    // The producer has to be finished before the queues are checked for being empty, so that no
    // late push can follow.
    producer.join();
    EXPECT_TRUE(ids.IsEmpty());
    EXPECT_TRUE(records.IsEmpty());
}
}
