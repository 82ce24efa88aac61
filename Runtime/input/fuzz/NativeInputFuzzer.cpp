// Fuzz target of the native input system's script records: the input is cut into
// records (each takes as many bytes as its size field says, at most what is left) and
// queued through NativeInputSystem::QueueEvent, half of them by a worker thread, then
// flushed. Bad input loses nothing: every record whose size field is 8 to 256 arrives
// byte for byte, in its thread's order, and no other does.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (batches of the record builders) into that folder instead of fuzzing.

#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<std::vector<uint8_t>> s_Delivered;

void CollectEvents(int32_t count, const void* first)
{
    const uint8_t* cursor = static_cast<const uint8_t*>(first);
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t size;
        memcpy(&size, cursor + 4, 4);
        if (size < kNativeInputMinRecordSize || size > kNativeInputMaxRecordSize)
            abort();
        s_Delivered.emplace_back(cursor, cursor + size);
        cursor += size;
    }
}

const NativeInputNotifications* Collector()
{
    static const NativeInputNotifications notifications = {nullptr, CollectEvents, nullptr};
    return &notifications;
}

void StartEngine()
{
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    NativeInputSystem::Initialize();
    SetNativeInputNotificationProvider(Collector);
}

// The records of the input in order: each a 256-byte block (zero past the input) of
// which the size field's bytes are the record.
std::vector<std::vector<uint8_t>> CutRecords(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> records;
    size_t at = 0;
    while (size - at >= 8)
    {
        std::vector<uint8_t> block(kNativeInputMaxRecordSize, 0);
        uint32_t declared;
        memcpy(&declared, data + at + 4, 4);
        const size_t take = std::min<size_t>({size - at, size_t(kNativeInputMaxRecordSize), std::max<size_t>(declared, 8)});
        memcpy(block.data(), data + at, take);
        records.push_back(std::move(block));
        at += take;
    }
    return records;
}

uint32_t SizeField(const std::vector<uint8_t>& record)
{
    uint32_t size;
    memcpy(&size, record.data() + 4, 4);
    return size;
}

bool Accepted(const std::vector<uint8_t>& record)
{
    const uint32_t size = SizeField(record);
    return size >= kNativeInputMinRecordSize && size <= kNativeInputMaxRecordSize;
}

std::vector<uint8_t> Head(const std::vector<uint8_t>& record)
{
    return std::vector<uint8_t>(record.begin(), record.begin() + SizeField(record));
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::vector<uint8_t>> records = CutRecords(data, size);
    // Even records on the main thread (straight into the batch), odd ones through the
    // ring from a worker.
    std::vector<std::vector<uint8_t>> mainExpected, workerExpected;
    for (size_t i = 0; i < records.size(); ++i)
        if (Accepted(records[i]))
            (i % 2 == 0 ? mainExpected : workerExpected).push_back(Head(records[i]));
    for (size_t i = 0; i < records.size(); i += 2)
        NativeInputSystem::QueueEvent(records[i].data());
    std::thread worker([&records] {
        for (size_t i = 1; i < records.size(); i += 2)
            NativeInputSystem::QueueEvent(records[i].data());
    });
    // Flushing while the worker queues: a full ring waits for these flushes.
    s_Delivered.clear();
    while (s_Delivered.size() < mainExpected.size() + workerExpected.size())
        NativeInputSystem::FlushEvents();
    worker.join();
    NativeInputSystem::FlushEvents();
    if (s_Delivered.size() != mainExpected.size() + workerExpected.size())
        abort();
    // The main thread's records lead the first batch; the worker's keep their order.
    size_t nextMain = 0, nextWorker = 0;
    for (const std::vector<uint8_t>& record : s_Delivered)
    {
        if (nextMain < mainExpected.size() && record == mainExpected[nextMain])
            ++nextMain;
        else if (nextWorker < workerExpected.size() && record == workerExpected[nextWorker])
            ++nextWorker;
        else
            abort();
    }
    if (NativeInputSystem::GetPendingEventCount() != 0 || NativeInputSystem::GetRingEventCount() != 0)
        abort();
    return 0;
}

// One seed per record builder, and one of all of them back to back.
static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    const int32_t device = NativeInputSystem::ReportNewDevice("{\"interface\":\"SDL\",\"type\":\"Mouse\"}", nullptr);
    const float position[2] = {100, 190};
    const float delta[2] = {1, -2};
    uint8_t block[80] = {};
    for (int i = 0; i < 80; ++i)
        block[i] = uint8_t(i);
    NativeInputSystem::QueueDeviceConnectEvent(device, 1.0);
    NativeInputSystem::QueueDeviceDisconnectEvent(device, 1.0);
    NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, device, 0, 16384, 1.0, 0.5);
    NativeInputSystem::QueueIntegerEvent(kNativeInputKeyDown, device, 100, 1.0);
    NativeInputSystem::QueueIntegerEvent(kNativeInputText, device, 8364, 1.0);
    NativeInputSystem::QueueClickEvent(kNativeInputClick, device, 0, true, 2, 1.0);
    NativeInputSystem::QueuePointerMoveEvent(kNativeInputPointerMove, device, position, delta, 0, 1.0);
    NativeInputSystem::QueueTrackingEvent(NativeInputFourCC("TRCK"), device, 3, block, 1.0);
    s_Delivered.clear();
    NativeInputSystem::FlushEvents();
    std::vector<uint8_t> all;
    int status = 0;
    for (size_t i = 0; i <= s_Delivered.size(); ++i)
    {
        const std::vector<uint8_t>& seed = i < s_Delivered.size() ? s_Delivered[i] : all;
        if (i < s_Delivered.size())
            all.insert(all.end(), seed.begin(), seed.end());
        const std::string path = folder + "/native-input-" + std::to_string(i);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(seed.data(), 1, seed.size(), file) != seed.size())
            status = 1;
        if (file != nullptr)
            std::fclose(file);
    }
    return status;
}
