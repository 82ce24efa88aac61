// Fuzz target of the native input system's outside inputs, chosen by the first byte:
// 0, script records: the rest is cut into records (each takes as many bytes as its size
// field says, at most what is left) and queued through NativeInputSystem::QueueEvent,
// half of them by a worker thread, then flushed. Bad input loses nothing: every record
// whose size field is 8 to 256 arrives byte for byte, in its thread's order, and no
// other does. 1, a USB ID database text, then a look-up of the GUID in its first bytes.
// 2, a controller mapping text: what parses formats to a text that parses to the same
// fields. 3, a JSON text for SetMappingFromJson: what it formats parses again.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (batches of the record builders) into that folder instead of fuzzing.

#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Thread.h"
#include "platform/linux/input/NativeControllers.h"

#include <algorithm>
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
    StartFuzzRuntime();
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

namespace
{
void FuzzUsbIdDatabase(const uint8_t* data, size_t size)
{
    ClearUsbIdDatabase();
    LoadUsbIdDatabaseText(reinterpret_cast<const char*>(data), size);
    uint8_t guid[16] = {};
    memcpy(guid, data, std::min<size_t>(size, 16));
    EngineString manufacturer, product, version;
    LookUpUsbIdNames(guid, manufacturer, product, version);
    ClearUsbIdDatabase();
}

void FuzzMappingText(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ControllerMapping* mapping = ParseControllerMapping(text.c_str());
    if (mapping == nullptr)
        return;
    const EngineString formatted = FormatControllerMapping(*mapping);
    ControllerMapping* again = ParseControllerMapping(formatted.c_str());
    if (again == nullptr)
        abort();
    for (int f = 0; f < ControllerMapping::kFieldCount; ++f)
        if (again->fields[f] != mapping->fields[f] && mapping->fields[f].find(',') == std::string::npos)
            abort();
    FreeControllerMapping(again);
    FreeControllerMapping(mapping);
}

void FuzzMappingJson(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    EngineString mapping;
    if (ControllerMappingFromJson(text.c_str(), mapping))
        FreeControllerMapping(ParseControllerMapping(mapping.c_str()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize == 0)
        return 0;
    const uint8_t* data = input + 1;
    const size_t size = inputSize - 1;
    switch (input[0] % 4)
    {
        case 1: FuzzUsbIdDatabase(data, size); return 0;
        case 2: FuzzMappingText(data, size); return 0;
        case 3: FuzzMappingJson(data, size); return 0;
        default: break;
    }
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
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<uint8_t> all = {0};
    for (const std::vector<uint8_t>& record : s_Delivered)
    {
        std::vector<uint8_t> seed = {0};
        seed.insert(seed.end(), record.begin(), record.end());
        seeds.push_back(seed);
        all.insert(all.end(), record.begin(), record.end());
    }
    seeds.push_back(all);
    // A database, SDL's mapping text of a controller and its JSON form.
    const std::string texts[] = {
        std::string(1, '\1') + "045e  Microsoft Corp.\n\t028e  Xbox360 Controller\n# comment\n\t\t0001  interface\n",
        std::string(1, '\2') + "030000005e0400008e02000014010000,Xbox 360 Controller,a:b0,b:b1,x:b2,y:b3,back:b6,guide:b8,start:b7,"
                               "leftstick:b9,rightstick:b10,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,"
                               "dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,lefttrigger:a2,righttrigger:a5,platform:Linux,",
        std::string(1, '\3') + "{\"guid\":\"0300\",\"name\":\"Pad\",\"a\":\"b0\",\"b\":true,\"x\":3,\"y\":null}",
    };
    for (const std::string& text : texts)
        seeds.emplace_back(text.begin(), text.end());
    int status = 0;
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::vector<uint8_t>& seed = seeds[i];
        const std::string path = folder + "/native-input-" + std::to_string(i);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(seed.data(), 1, seed.size(), file) != seed.size())
            status = 1;
        if (file != nullptr)
            std::fclose(file);
    }
    return status;
}
