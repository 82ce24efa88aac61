/*
 * Checks NativeInputSystem from the outside: each test queues records or reports devices, flushes,
 * and compares what the notification handlers were given. The handlers are plain functions without
 * a context argument, so they reach the running test's results through the file-wide s_Delivered,
 * which the fixture sets and clears. The fixture also restarts the input system around each test
 * and fixes its clock, so device ids start at 1 and time stamps can be compared byte for byte.
 * Records queued on the main thread are counted as pending, those of other threads wait in a ring,
 * and one flush hands both over as a single batch.
 */
#include "Runtime/input/NativeInputSystem.h"

#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// What the managed side was handed, in order.
struct Delivered
{
    std::vector<std::pair<int32_t, std::string>> devices;
    // RecordEvents adds one entry here, to batchCounts and to nullBatches per call, so equal
    // indexes mean the same flush until a test clears one of them.
    std::vector<std::vector<uint8_t>> batches;
    std::vector<int32_t> batchCounts;
    std::vector<bool> nullBatches;
    // The update type numbers passed to NotifyUpdate, in call order.
    std::vector<int32_t> updates;
    // Run inside the discovery notification, once.
    void (*onDiscovery)() = nullptr;
};
Delivered* s_Delivered = nullptr;

uint32_t SizeOf(const uint8_t* record)
{
    // Copied with memcpy because records lie back to back in a byte buffer, so the field need not
    // be aligned for a direct uint32_t read.
    uint32_t size;
    memcpy(&size, record + 4, 4);
    return size;
}

void RecordDiscovery(int32_t id, const EngineString& description)
{
    s_Delivered->devices.emplace_back(id, description.c_str());
    // The pointer is cleared before the call, so a hook that reports another device does not run
    // again when that device is announced in turn.
    if (void (*run)() = std::exchange(s_Delivered->onDiscovery, nullptr))
        run();
}

void RecordEvents(int32_t count, const void* first)
{
    s_Delivered->batchCounts.push_back(count);
    s_Delivered->nullBatches.push_back(first == nullptr);
    const uint8_t* cursor = static_cast<const uint8_t*>(first);
    // The byte length is not passed in, so it is found by walking count size fields: records of 24
    // and 36 bytes give 24, then 60. An empty flush has a null first and a count of 0, so the loop
    // reads nothing and an empty batch is stored.
    size_t bytes = 0;
    for (int32_t i = 0; i < count; ++i)
        bytes += SizeOf(cursor + bytes);
    s_Delivered->batches.emplace_back(cursor, cursor + bytes);
}

void RecordUpdate(int32_t type)
{
    s_Delivered->updates.push_back(type);
}

NativeInputNotifications s_All = {RecordDiscovery, RecordEvents, RecordUpdate};
NativeInputNotifications s_WithoutEvents = {RecordDiscovery, nullptr, RecordUpdate};
// Tests switch handler sets by changing this pointer; the provider function registered in SetUp
// stays the same and returns whichever set is current.
const NativeInputNotifications* s_Current = &s_All;
const NativeInputNotifications* CurrentNotifications()
{
    return s_Current;
}

double FixedClock()
{
    // Tests pass the time -1 to have the record stamped by this clock; a time such as 2.0 is kept
    // as given.
    return 1.5;
}

// The records of a batch, split at their size fields.
std::vector<std::vector<uint8_t>> Split(const std::vector<uint8_t>& batch)
{
    std::vector<std::vector<uint8_t>> records;
    // Each step advances by the record's own size field, so every size must be above zero or the
    // loop would not move on. The sizes add up to the batch length because RecordEvents cut its
    // copy by the same fields.
    for (size_t at = 0; at < batch.size(); at += SizeOf(batch.data() + at))
        records.emplace_back(batch.begin() + long(at), batch.begin() + long(at + SizeOf(batch.data() + at)));
    return records;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(uint8_t(v));
    return bytes;
}

// A little-endian script record of the given size: type 'TEST', the size, device 1.
std::vector<uint8_t> ScriptRecord(uint32_t size, int32_t sequence = 0)
{
    // The buffer is held between 24 and 300 bytes whatever size is declared, so the writes up to
    // byte 24 fit and huge sizes allocate little. Size 8 gives a 24-byte buffer whose field says
    // 8; 0xFFFFFFFF gives 300 bytes whose field still says 0xFFFFFFFF.
    std::vector<uint8_t> record(std::min<uint32_t>(std::max<uint32_t>(size, 24), 300), 0);
    const uint32_t type = NativeInputFourCC("TEST");
    const int32_t device = 1;
    memcpy(record.data(), &type, 4);
    memcpy(record.data() + 4, &size, 4);
    memcpy(record.data() + 8, &device, 4);
    // Bytes 12 to 19, where the native records carry their time, stay zero; the sequence number
    // follows them at byte 20.
    memcpy(record.data() + 20, &sequence, 4);
    return record;
}

class RecordingDevice : public NativeInputDevice
{
public:
    bool GetMappingText(EngineString&) override { return false; }
    bool SetMappingFromJson(const char*) override { return false; }
    bool GetControlConfiguration(int32_t control, EngineString& text) override
    {
        if (control != 3)
            return false;
        text = "axis";
        return true;
    }
    // Mixes both arguments into the result so that a test sees they arrived: type 2 with size 5
    // gives 205.
    int32_t SendOutput(int32_t type, const void*, int32_t size) override { return type * 100 + size; }
};

class NativeInputSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleaning up before initializing drops devices and records left by earlier code, so the
        // first device a test reports gets id 1.
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        s_Delivered = &m_Delivered;
        s_Current = &s_All;
        SetNativeInputNotificationProvider(CurrentNotifications);
        SetNativeInputClock(FixedClock);
    }
    void TearDown() override
    {
        // The provider is removed before s_Delivered becomes null, because the handlers use that
        // pointer without checking it. The system is then initialized again, so whatever runs next
        // in the process finds it ready.
        SetNativeInputNotificationProvider(nullptr);
        SetNativeInputClock(nullptr);
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        s_Delivered = nullptr;
    }
    // Needs a handler set with an events handler: back() takes the batch that this flush has just
    // recorded, and an empty flush still records one.
    std::vector<std::vector<uint8_t>> FlushRecords()
    {
        NativeInputSystem::FlushEvents();
        return Split(m_Delivered.batches.back());
    }
    Delivered m_Delivered;
};
} // namespace

TEST_F(NativeInputSystemTest, TheSevenNativeRecordsHaveTheirBytes)
{
    // Connect and disconnect records are only queued for ids that were given out, so device 1 has
    // to exist first. The other records below use ids 2, 3 and 5, which were never reported, and
    // are still queued.
    ASSERT_EQ(1, NativeInputSystem::ReportNewDevice("{}", nullptr));
    const float position[2] = {100, 190};
    const float delta[2] = {-2, 0.5f};
    // Filled with 1 to 80, so a shifted, shortened or zeroed copy of the block would show.
    uint8_t block[80];
    for (int i = 0; i < 80; ++i)
        block[i] = uint8_t(i + 1);
    NativeInputSystem::QueueDeviceConnectEvent(1, -1);
    NativeInputSystem::QueueDeviceDisconnectEvent(1, 2.0);
    NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, 3, 0, 16384, -1, 0.5);
    NativeInputSystem::QueueIntegerEvent(kNativeInputText, 2, 100, -1);
    NativeInputSystem::QueueClickEvent(kNativeInputClick, 1, 2, true, 2, -1);
    NativeInputSystem::QueuePointerMoveEvent(kNativeInputPointerMove, 1, position, delta, 1, -1);
    NativeInputSystem::QueueTrackingEvent(NativeInputFourCC("TRCK"), 5, -7, block, -1);
    const std::vector<std::vector<uint8_t>> records = FlushRecords();
    ASSERT_EQ(7u, records.size());
    EXPECT_EQ(7, m_Delivered.batchCounts.back());

    // 1.5 and 2.0 as little-endian doubles.
    const std::vector<uint8_t> t15 = Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
    // A type code holds its first letter in the highest byte, so in little-endian memory the
    // letters come out reversed: DCON is 0x44434F4E and is stored as N, O, C, D. With the size,
    // the device and the 8-byte time the header takes 20 bytes.
    const auto header = [&](const char* type, int size, int device, const std::vector<uint8_t>& time) {
        std::vector<uint8_t> bytes = {uint8_t(type[3]), uint8_t(type[2]), uint8_t(type[1]), uint8_t(type[0]), uint8_t(size), 0, 0, 0,
            uint8_t(device), 0, 0, 0};
        bytes.insert(bytes.end(), time.begin(), time.end());
        return bytes;
    };
    const auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // 20 header bytes, 4 for the value -7 (0xFFFFFFF9, lowest byte first) and the 80-byte block
    // make 104.
    std::vector<uint8_t> tracking = join(header("TRCK", 104, 5, t15), Bytes({0xF9, 0xFF, 0xFF, 0xFF}));
    tracking.insert(tracking.end(), block, block + 80);
    // The declared sizes are the sums of the parts. GENR is 20 + 4 + 4 + 8 = 36, with 16384 stored
    // as 00 40 00 00 and 0.5 as a double. PTRM is 20 + 24 + 32 + 4 = 80: a zero word, the floats
    // 100, 190, 0, -2 and 0.5, then 32 zero bytes and the final 1.
    const std::vector<uint8_t> expected[] = {
        header("DCON", 20, 1, t15),
        header("DDIS", 20, 1, Bytes({0, 0, 0, 0, 0, 0, 0, 0x40})),
        join(header("GENR", 36, 3, t15), Bytes({0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F})),
        join(header("TEXT", 24, 2, t15), Bytes({100, 0, 0, 0})),
        join(header("CLIK", 32, 1, t15), Bytes({1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0})),
        join(join(join(header("PTRM", 80, 1, t15), Bytes({0, 0, 0, 0, 0, 0, 0xC8, 0x42, 0, 0, 0x3E, 0x43, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F})),
                 std::vector<uint8_t>(32, 0)),
            Bytes({1, 0, 0, 0})),
        tracking,
    };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(expected[i], records[i]) << "record " << i;
    EXPECT_EQ(0x44434F4Eu, kNativeInputDeviceConnect);
}

TEST_F(NativeInputSystemTest, ScriptRecordsOutsideEightTo256BytesAreDropped)
{
    struct Case
    {
        uint32_t size;
        bool queued;
    };
    // Both limits are tested from each side: 256 and 8 pass, 257 and 7 do not.
    const Case cases[] = {{300, false}, {257, false}, {256, true}, {8, true}, {7, false}, {0, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> record = ScriptRecord(c.size);
        NativeInputSystem::QueueEvent(record.data());
        EXPECT_EQ(c.queued ? 1 : 0, NativeInputSystem::GetPendingEventCount()) << c.size;
        // Flushing in every round empties the batch, so the next case counts from zero; a dropped
        // record shows up as a batch of 0.
        NativeInputSystem::FlushEvents();
        EXPECT_EQ(c.queued ? 1 : 0, m_Delivered.batchCounts.back()) << c.size;
        if (c.queued)
        {
            // Only the declared bytes are delivered: for size 8 that is the type and the size
            // field, though the buffer passed in has 24 bytes.
            EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + c.size), m_Delivered.batches.back());
        }
    }
    NativeInputSystem::QueueEvent(nullptr);
    EXPECT_EQ(0, NativeInputSystem::GetPendingEventCount());

    // Device records for ids never given out are dropped too.
    NativeInputSystem::QueueDeviceConnectEvent(1, -1);
    NativeInputSystem::QueueDeviceDisconnectEvent(0, -1);
    EXPECT_EQ(0, NativeInputSystem::GetPendingEventCount());
}

TEST_F(NativeInputSystemTest, AnEmptyFlushHandsOverZeroRecordsAndNull)
{
    NativeInputSystem::SendEvents();
    ASSERT_EQ(1u, m_Delivered.batchCounts.size());
    EXPECT_EQ(0, m_Delivered.batchCounts[0]);
    EXPECT_TRUE(m_Delivered.nullBatches[0]);
    NativeInputSystem::QueueIntegerEvent(kNativeInputKeyDown, 2, 100, -1);
    NativeInputSystem::SendEvents();
    EXPECT_FALSE(m_Delivered.nullBatches[1]);
    NativeInputSystem::SendEvents();
    // The final 0 shows that the record was handed over once and the batch emptied behind it.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 0}), m_Delivered.batchCounts);
    NativeInputSystem::NotifyUpdate(kNativeInputUpdateDynamic);
    EXPECT_EQ(std::vector<int32_t>{3}, m_Delivered.updates);
}

TEST_F(NativeInputSystemTest, DevicesWaitForTheDiscoveryFlagAndArriveInOrder)
{
    EXPECT_EQ(1, NativeInputSystem::ReportNewDevice("first", nullptr));
    EXPECT_EQ(2, NativeInputSystem::ReportNewDevice("second", nullptr));
    NativeInputSystem::SendEvents();
    EXPECT_TRUE(m_Delivered.devices.empty());
    NativeInputSystem::SetHasDeviceDiscoveredCallback(true);
    NativeInputSystem::SendEvents();
    // A second send must not announce the devices again.
    NativeInputSystem::SendEvents();
    using Devices = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ((Devices{{1, "first"}, {2, "second"}}), m_Delivered.devices);
}

// A discovery handler that reports a device of its own (as a managed handler may)
// takes the write lock on the flushing thread: the discoveries must be handed over
// outside the registry's lock.
TEST_F(NativeInputSystemTest, AHandlerReportingADeviceDoesNotWaitForItsOwnLock)
{
    NativeInputSystem::SetHasDeviceDiscoveredCallback(true);
    NativeInputSystem::ReportNewDevice("outer", nullptr);
    // If the handler ran under the registry's lock, this test would hang rather than report a
    // failure.
    m_Delivered.onDiscovery = [] { EXPECT_EQ(2, NativeInputSystem::ReportNewDevice("inner", nullptr)); };
    NativeInputSystem::FlushDeviceDiscoveries();
    // The inner device may arrive in either flush; the test only requires that after both it was
    // delivered once, behind the outer one.
    NativeInputSystem::FlushDeviceDiscoveries();
    using Devices = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ((Devices{{1, "outer"}, {2, "inner"}}), m_Delivered.devices);
}

TEST_F(NativeInputSystemTest, DeviceObjectsAnswerOutputAndConfiguration)
{
    RecordingDevice device;
    const int32_t plain = NativeInputSystem::ReportNewDevice("plain", nullptr);
    const int32_t withObject = NativeInputSystem::ReportNewDevice("object", &device);
    EngineString text;
    EXPECT_EQ(205, NativeInputSystem::SendOutput(withObject, 2, nullptr, 5));
    EXPECT_EQ(0, NativeInputSystem::SendOutput(plain, 2, nullptr, 5));
    // An id that was never given out answers 0, just like a device without an object.
    EXPECT_EQ(0, NativeInputSystem::SendOutput(99, 2, nullptr, 5));
    EXPECT_TRUE(NativeInputSystem::GetControlConfiguration(withObject, 3, text));
    EXPECT_STREQ("axis", text.c_str());
    EXPECT_FALSE(NativeInputSystem::GetControlConfiguration(withObject, 4, text));
    EXPECT_FALSE(NativeInputSystem::GetControlConfiguration(plain, 3, text));
}

TEST_F(NativeInputSystemTest, TwoThreadsReportingAtOnceGetIdsOneAndTwo)
{
    std::atomic<int> ready{0};
    int32_t ids[2] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Each thread spins until both have arrived, so that the two reports overlap as
            // closely as possible.
            while (ready.load() < 2)
            {
            }
            ids[t] = NativeInputSystem::ReportNewDevice(t == 0 ? "a" : "b", nullptr);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Either thread may get the lower id, so only the pair is checked. A sum of 3 would also fit 0
    // and 3; the delivered list below settles it as 1 and 2, in that order.
    EXPECT_EQ(3, ids[0] + ids[1]);
    EXPECT_NE(ids[0], ids[1]);
    NativeInputSystem::SetHasDeviceDiscoveredCallback(true);
    NativeInputSystem::FlushDeviceDiscoveries();
    ASSERT_EQ(2u, m_Delivered.devices.size());
    EXPECT_EQ(1, m_Delivered.devices[0].first);
    EXPECT_EQ(2, m_Delivered.devices[1].first);
}

TEST_F(NativeInputSystemTest, AWorkerRecordFollowsTheMainThreadRecordsOfItsFlush)
{
    const std::vector<uint8_t> fromMain = ScriptRecord(24, 1);
    NativeInputSystem::QueueEvent(fromMain.data());
    std::thread worker([] {
        const std::vector<uint8_t> fromWorker = ScriptRecord(24, 2);
        // fromWorker is destroyed when the thread ends, before the flush, so QueueEvent must have
        // copied the bytes by the time it returns.
        NativeInputSystem::QueueEvent(fromWorker.data());
    });
    worker.join();
    EXPECT_EQ(1, NativeInputSystem::GetPendingEventCount());
    EXPECT_EQ(1, NativeInputSystem::GetRingEventCount());
    const std::vector<std::vector<uint8_t>> records = FlushRecords();
    ASSERT_EQ(2u, records.size());
    // Byte 20 is the lowest byte of the sequence number: 1 from the main thread, 2 from the
    // worker.
    EXPECT_EQ(1, records[0][20]);
    EXPECT_EQ(2, records[1][20]);
    EXPECT_EQ(0, NativeInputSystem::GetRingEventCount());
}

// Without a managed events handler nothing is kept: the batch does not grow and a
// producer facing a full ring drops instead of waiting for a flush that never drains.
TEST_F(NativeInputSystemTest, WithoutAnEventsHandlerRecordsAreDroppedAndNothingGrows)
{
    s_Current = &s_WithoutEvents;
    NativeInputSystem::QueueIntegerEvent(kNativeInputKeyDown, 2, 100, -1);
    // The switch of handlers is followed by a flush before the bulk of the records is queued, here
    // and again when the handler returns below.
    NativeInputSystem::FlushEvents();
    EXPECT_TRUE(m_Delivered.batchCounts.empty());
    for (int i = 0; i < 1000; ++i)
        NativeInputSystem::QueueIntegerEvent(kNativeInputKeyDown, 2, i, -1);
    EXPECT_EQ(0, NativeInputSystem::GetPendingEventCount());
    // 1000 records of 24 bytes are 24000 bytes, several times what the ring holds. The main thread
    // does not flush meanwhile, so a worker that waited for room would never let join return.
    std::thread worker([] {
        for (int i = 0; i < 1000; ++i)
            NativeInputSystem::QueueIntegerEvent(kNativeInputKeyDown, 2, i, -1);
    });
    worker.join();
    EXPECT_EQ(0, NativeInputSystem::GetRingEventCount());

    // The handler resolving again (a domain reload) brings delivery back.
    s_Current = &s_All;
    NativeInputSystem::FlushEvents();
    NativeInputSystem::QueueIntegerEvent(kNativeInputKeyDown, 2, 100, -1);
    NativeInputSystem::FlushEvents();
    EXPECT_EQ(1, m_Delivered.batchCounts.back());
}

// Four producers fill the ring far past its 4096 bytes while the main thread flushes:
// every record arrives once, each producer's in its order.
TEST_F(NativeInputSystemTest, FourProducersAgainstTheFlushingMainThread)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([p, &finished] {
            for (int i = 0; i < kPerProducer; ++i)
                NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, p + 1, p, i, 0.0, 0.0);
            finished.fetch_add(1);
        });
    // The raw value expected next from each producer. After 0 and 1 the entry is 2, so a lost,
    // repeated or swapped record breaks the match.
    int next[kProducers] = {};
    int received = 0;
    bool ordered = true;
    while (received < kProducers * kPerProducer)
    {
        // Read before the flush: when it is true, every record had been queued before that flush
        // began.
        const bool allFinished = finished.load() == kProducers;
        NativeInputSystem::FlushEvents();
        for (const std::vector<uint8_t>& record : Split(m_Delivered.batches.back()))
        {
            int32_t producer, raw;
            // The control index lies at byte 20 and the raw value at byte 24, straight after the
            // header; the producers put their own number and their counter there.
            memcpy(&producer, record.data() + 20, 4);
            memcpy(&raw, record.data() + 24, 4);
            ordered = ordered && producer >= 0 && producer < kProducers && raw == next[producer];
            // Guards the array index, so a damaged record makes the test fail instead of writing
            // outside next.
            if (producer >= 0 && producer < kProducers)
                ++next[producer];
            ++received;
        }
        m_Delivered.batches.clear();
        // Ends the loop when nothing more can arrive, so lost records fail the count below instead
        // of looping forever.
        if (allFinished && NativeInputSystem::GetRingEventCount() == 0)
            break;
    }
    // Joined only after the loop, since a producer facing a full ring waits for the main thread's
    // flushes.
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(kProducers * kPerProducer, received);
}
