/*
 * Tests the Profiler as a whole: thread registration, frame counting, output files, descriptions,
 * metadata and GPU samples. A typical test starts a capture, writes through the Profiler, stops
 * the capture and parses the bytes with RawReader, comparing message kinds and values. Stopping
 * destroys the Profiler, so ids and pointers needed later are read beforehand. Two fake graphics
 * devices, one with null queries and one with counted ones, stand in for real timer queries.
 */
#include "Runtime/profiler/Profiler.h"

#include "Runtime/profiler/ProfilerBlockPool.h"
#include "Runtime/profiler/ProfilerDispatcher.h"
#include "Runtime/profiler/ProfilerGraphicsServices.h"
#include "Runtime/profiler/ProfilerStream.h"
#include "Runtime/profiler/tests/ProfilerSessionSupport.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace
{
// Keeps file order. The pointers refer into the reader, so they are valid only while it lives.
std::vector<const RawMessage*> MessagesOf(const RawReader& reader, uint64_t writer)
{
    std::vector<const RawMessage*> out;
    for (const RawMessage& m : reader.messages)
        if (m.writer == writer)
            out.push_back(&m);
    return out;
}

TEST_F(ProfilerSessionTest, CreationRegistersTheMainThreadUnsharedAndASecondRegistrationWarns)
{
    Profiler* profiler = GetProfiler();
    ASSERT_NE(profiler, nullptr);
    // A created Profiler isn't active yet: recording is still off, so GetProfiler finds it and
    // GetActiveProfiler doesn't.
    EXPECT_EQ(GetActiveProfiler(), nullptr);
    EXPECT_EQ(profiler->GetFrameIndex(), -1);
    EXPECT_EQ(profiler->GetThreadCount(), 1u);
    ThreadProfilerBuffer* buffer = profiler->GetCurrentThreadBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(buffer->IsShared());
    EXPECT_FALSE(buffer->IsDisabled());
    // With a Profiler already there, this changes nothing, as the unchanged pointer shows.
    CreateProfiler();
    EXPECT_EQ(GetProfiler(), profiler);

    // Installed only now, so the single entry expected below must come from the repeated
    // registration.
    ProfilerLogCapture log;
    profiler->InitializeThread("Group", "Again", nullptr, nullptr);
    const std::string expected = "Thread " + std::to_string(buffer->GetThreadId()) + "(\"Group\"/\"Again\") already initialized";
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, expected);
    EXPECT_EQ(log.Entries()[0].type, LogType_Warning);
    EXPECT_EQ(profiler->GetThreadCount(), 1u);
}

TEST_F(ProfilerSessionTest, WritersDoNothingWithoutAnEnabledBuffer)
{
    Profiler* profiler = GetProfiler();
    bool written = true;
    std::thread([&] {
        // `written` starts as true, so the false seen after the join must come from this call.
        written = profiler->WriteSampleWithByte(1, 36, 7);
        profiler->WriteSample(1, 36);
        // 0 means that no sample was begun; real ids count from 1.
        EXPECT_EQ(profiler->WriteGPUSampleBegin(), 0u);
        profiler->CleanupThread(); // never registered
        profiler->NewFrame();      // not the main thread
    }).join();
    EXPECT_FALSE(written);
    EXPECT_EQ(profiler->GetThreadCount(), 1u);
    // A disabled buffer refuses writes just as a missing one does, and enabling it again is enough
    // to go on writing without a new registration.
    profiler->SetThreadEnabled(false);
    EXPECT_FALSE(profiler->WriteSampleWithByte(1, 36, 7));
    profiler->SetThreadEnabled(true);
    EXPECT_TRUE(profiler->WriteSampleWithByte(1, 36, 7));
}

TEST_F(ProfilerSessionTest, FramesAreCountedAndEveryFrameIsCutInTheMainBuffer)
{
    StartCapture();
    Profiler* profiler = GetProfiler();
    // The id has to be read here, because StopCapture destroys the Profiler and this buffer can't
    // be asked afterwards.
    const uint64_t mainId = profiler->GetCurrentThreadBuffer()->GetThreadId();
    profiler->NewFrame();
    profiler->NewFrame();
    EXPECT_EQ(profiler->GetFrameIndex(), 2);
    const std::string bytes = StopCapture();
    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    std::vector<const RawMessage*> main = MessagesOf(reader, mainId);
    // ThreadInfo from registration, then per frame End, boundary, Begin of FrameTime.
    const uint32_t frameTime = g_ProfilerMarkerFrameTime.GetId();
    std::vector<std::pair<uint16_t, uint32_t>> seen;
    for (const RawMessage* m : main)
        if (m->kind != 33)
            seen.push_back({m->kind, m->kind == 34 ? m->value : m->markerId});
    // The list opens with an end that has no begin and closes with a begin that has no end, since
    // only the two NewFrame calls write here. The boundaries carry 1 and 2, although a fresh
    // Profiler's index is -1.
    const std::vector<std::pair<uint16_t, uint32_t>> expected = {
        {37, frameTime}, {34, 1}, {36, frameTime}, {37, frameTime}, {34, 2}, {36, frameTime}};
    EXPECT_EQ(seen, expected);
    for (const RawMessage* m : main)
    {
        if (m->kind == 34)
        {
            // The boundary has a block to itself, which is why the samples around it land in other
            // blocks.
            EXPECT_EQ(reader.blocks[m->blockOrder].payloadSize, 14u);
        }
    }
}

TEST_F(ProfilerSessionTest, AThreadWithAFrameCallbackIsCalledInsteadOfHavingItsFrameWritten)
{
    Profiler* profiler = GetProfiler();
    struct Calls
    {
        // Filled on the main thread during NewFrame, not by the worker, so it needs no lock.
        std::vector<int32_t> frames;
    } calls;
    std::atomic<bool> registered{false}, done{false};
    std::thread worker([&] {
        profiler->InitializeThread("Workers", "Own frames", [](int32_t frame, void* user) { static_cast<Calls*>(user)->frames.push_back(frame); }, &calls);
        EXPECT_FALSE(profiler->GetCurrentThreadBuffer()->IsShared());
        registered = true;
        // The worker has to stay registered until both frames are over, and it must clean up on
        // its own thread, so it waits here for `done`.
        while (!done)
            std::this_thread::yield();
        profiler->CleanupThread();
    });
    // Without this wait NewFrame could run before the callback is registered, and frame 1 would be
    // missing from the list.
    while (!registered)
        std::this_thread::yield();
    profiler->SetEnabled(true);
    profiler->NewFrame();
    profiler->NewFrame();
    done = true;
    worker.join();
    EXPECT_EQ(calls.frames, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(profiler->GetThreadCount(), 1u);
}

TEST_F(ProfilerSessionTest, EnablingTwiceSwitchesStreamsOnOnceAndOverflowBeforeRecordingIsSilent)
{
    ProfilerLogCapture log;
    // Called while recording is off: it must neither log nor leave a re-enable pending, or the
    // capture below would start in a different state.
    Profiler::OnBlockPoolOverflow(true, GetProfiler(), 0x1000000);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_FALSE(GetProfiler()->IsReenablePending());
    StartCapture();
    // Recording and output are already on. A repeated switch must not write another state message,
    // so the file still holds just 1 and 0.
    GetProfiler()->SetEnabled(true);
    GetProfiler()->SetOutputEnabled(true);
    const std::string bytes = StopCapture();
    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    std::vector<uint32_t> states;
    for (const RawMessage& m : reader.messages)
        if (m.kind == 0)
            states.push_back(m.value);
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 0}));
}

namespace
{
// A stream that notes, at each write, whether the dispatcher's stream-list mutex is
// held (asked from another thread: the mutex is recursive).
class LockProbeStream : public ProfilerStream
{
public:
    explicit LockProbeStream(Profiler& profiler) : ProfilerStream(kMemProfiler, &profiler, nullptr, profiler.GetDispatcher()) {}
    // Shut down in this destructor, while Write below is still the active override. Once the base
    // destructor runs, a virtual call no longer reaches it.
    ~LockProbeStream() override { Shutdown(); }

    bool Write(const void*, uint64_t) override
    {
        Mutex& mutex = GetProfiler()->GetDispatcher()->GetStreamListMutex();
        bool held = false;
        // TryLock on the thread that owns a recursive mutex would succeed and prove nothing. On a
        // fresh thread it fails exactly when some other thread holds the mutex.
        std::thread([&] {
            held = !mutex.TryLock();
            // The probe got the mutex, so it must give it back before the thread ends.
            if (!held)
                mutex.Unlock();
        }).join();
        // Counted after the join, on the writing thread, so plain ints are enough.
        ++writes;
        unlockedWrites += held ? 0 : 1;
        return true;
    }

    int writes = 0;
    int unlockedWrites = 0;
};
} // namespace

TEST_F(ProfilerSessionTest, StreamsAreSwitchedOnAndOffUnderTheStreamListMutex)
{
    // Switching a stream off writes its last state; the dispatcher may deliver to
    // the same stream meanwhile, so the switch holds the stream-list mutex.
    Profiler& profiler = *GetProfiler();
    // Recording is on before the stream is added, so that removing it has an active stream to
    // switch off.
    profiler.SetEnabled(true);
    LockProbeStream stream(profiler);
    profiler.AddStream(&stream);
    // Snapshots separate the writes of the removal from those made while adding the stream; only
    // the former are checked.
    const int writesBeforeRemoval = stream.writes;
    const int unlockedBeforeRemoval = stream.unlockedWrites;
    profiler.RemoveStream(&stream);
    // At least one write must happen during the removal. Without this, the next check would also
    // pass if nothing were written.
    EXPECT_LT(writesBeforeRemoval, stream.writes);
    EXPECT_EQ(unlockedBeforeRemoval, stream.unlockedWrites);
    profiler.SetEnabled(false);
}

// A device with timer-query support whose queries are all null.
struct NullQueryDevice
{
    static inline std::atomic<int> measuredNull{0};
    static inline std::atomic<int> readNull{0};
    static inline std::atomic<int> measured{0};
    // Read by the table's function at call time, so a test can change the mode after installing
    // the services.
    static inline int32_t threadingMode = 0;
    static const ProfilerGraphicsServices* Services()
    {
        // Static, so the returned pointer stays valid for as long as the Profiler uses it. The
        // entries are lambdas without captures, so their state has to live in the static members
        // above.
        static const ProfilerGraphicsServices services = {
            [] { return true; },
            [] { return threadingMode; },
            [] { return true; },
            []() -> ProfilerTimerQuery* { return nullptr; },
            [](ProfilerTimerQuery*) {},
            [] {},
            [] {},
            [](ProfilerTimerQuery* query) {
                // Null and real queries are counted apart; the test wants the null count to stay
                // zero.
                if (query == nullptr)
                    ++measuredNull;
                else
                    ++measured;
            },
            [](ProfilerTimerQuery* query, uint32_t) -> uint64_t {
                if (query == nullptr)
                    ++readNull;
                return 0;
            },
            nullptr,
            [] { return true; },
        };
        return &services;
    }
};

TEST_F(ProfilerSessionTest, GPUSamplingFollowsTheDeviceAndNullQueriesAreNeitherMeasuredNorRead)
{
    // Static counters keep their values between tests, so they are cleared first.
    NullQueryDevice::measuredNull = 0;
    NullQueryDevice::readNull = 0;
    // With mode 3 the frame isn't sampled although GPU profiling was asked for; with mode 0 it is.
    // The choice shows after the next NewFrame.
    NullQueryDevice::threadingMode = 3;
    SetProfilerGraphicsServices(NullQueryDevice::Services());
    StartCapture();
    Profiler* profiler = GetProfiler();
    profiler->SetGPUProfiling(true);
    profiler->NewFrame();
    EXPECT_FALSE(profiler->IsGPUSamplingThisFrame());
    NullQueryDevice::threadingMode = 0;
    for (int frame = 0; frame < 5; ++frame)
    {
        profiler->NewFrame();
        EXPECT_TRUE(profiler->IsGPUSamplingThisFrame());
        // Writes a GPU sample begin although the device returned no query, so ids go on counting
        // while the measure and read calls are skipped.
        profiler->BeginGPUSampleIfActive(5);
    }
    EXPECT_EQ(NullQueryDevice::measuredNull.load(), 0);
    EXPECT_EQ(NullQueryDevice::readNull.load(), 0);
    // Ends GPU sampling at once, without waiting for the next frame.
    profiler->ReleaseGPUResources();
    EXPECT_FALSE(profiler->IsGPUSamplingThisFrame());
    const std::string bytes = StopCapture();
    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    // The samples are begun (ids counting from 1) but no result is reported.
    EXPECT_GT(reader.Count(53), 5u);
    // Kind 55 carries a result. With null queries there is nothing to read, so none may appear.
    EXPECT_EQ(reader.Count(55), 0u);
}

TEST_F(ProfilerSessionTest, OutputPathsGetTheSuffixAndBadPathsAreReported)
{
    Profiler* profiler = GetProfiler();
    ProfilerLogCapture log;
    // No file has been set, so the request logs an error and output stays off.
    profiler->SetOutputEnabled(true);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "No file name has been specified");
    EXPECT_EQ(log.Entries()[0].type, LogType_Error);
    EXPECT_FALSE(profiler->IsOutputEnabled());

    // An empty path means "no file" and counts as success, unlike a path that can't be opened.
    EXPECT_TRUE(profiler->SetOutputFile(EngineString()));
    EXPECT_EQ(profiler->GetFileStream(), nullptr);

    struct Case
    {
        const char* given;
        const char* opened;
    };
    // The suffix is compared by exact case: "named.raw" is kept, while "upper.RAW" becomes
    // "upper.RAW.raw".
    const Case cases[] = {{"capture", "capture.raw"}, {"named.raw", "named.raw"}, {"upper.RAW", "upper.RAW.raw"}};
    for (const Case& c : cases)
    {
        EXPECT_TRUE(profiler->SetOutputFile(EngineString(Path(c.given).c_str())));
        EXPECT_EQ(std::string(profiler->GetOutputPath().c_str()), Path(c.opened));
        // The header reaches the disk as soon as the file is opened, before output is switched on.
        EXPECT_EQ(ReadFile(Path(c.opened)).size(), 36u) << c.opened;
    }
    // Replacing an enabled file enables the new one at once.
    profiler->SetOutputEnabled(true);
    EXPECT_TRUE(profiler->SetOutputFile(EngineString(Path("replacement").c_str())));
    EXPECT_TRUE(profiler->IsOutputEnabled());

    const std::string bad = Path("missing/folder/out");
    EXPECT_FALSE(profiler->SetOutputFile(EngineString(bad.c_str())));
    // A failed open also drops the file that was in use: the stream is gone and the path is empty,
    // not set back to "replacement.raw".
    EXPECT_EQ(profiler->GetFileStream(), nullptr);
    EXPECT_TRUE(profiler->GetOutputPath().empty());
    // The message names the path with its suffix, which is why ".raw" is added to the text
    // expected here.
    EXPECT_EQ(log.Count("Failed to initialize profiler output data file: " + bad + ".raw"), 1u);

    // A file never switched on holds only its header: blocks delivered to it are lost.
    EXPECT_TRUE(profiler->SetOutputFile(EngineString(Path("quiet").c_str())));
    EXPECT_FALSE(profiler->IsOutputEnabled());
    profiler->WriteSample(1, 36);
    // Hands the sample's block over for delivery. The stream isn't enabled, so the file must not
    // grow.
    profiler->FlushAllThreads();
    profiler->GetDispatcher()->DisableStreams(0, false);
    // Closes the file before it is read back.
    EXPECT_TRUE(profiler->SetOutputFile(EngineString()));
    const std::string header = ReadFile(Path("quiet.raw"));
    ASSERT_EQ(header.size(), 36u);
    RawReader reader(header);
    EXPECT_TRUE(reader.failures.empty());
    EXPECT_EQ(reader.magic, 0x51524E50u);
    EXPECT_EQ(reader.version, 0x20170327u);
    // The two numbers give the tick length as a ratio, 1000 / 1, so one tick is 1000 ns.
    EXPECT_EQ(reader.numerator, 1000u);
    EXPECT_EQ(reader.denominator, 1u);
    EXPECT_EQ(reader.creatorThread, profiler->GetMainThreadId());
}

TEST_F(ProfilerSessionTest, SwitchingOffAndOnDescribesThreadsOnceAndOnlyNewMarkers)
{
    ProfilerMarkerRegistry* registry = GetProfilerMarkerRegistry();
    ProfilerMarker* before = registry->GetOrCreateSampler(EngineString("Before"), 1, 0);
    StartCapture();
    Profiler* profiler = GetProfiler();
    profiler->WriteSample(before->GetId(), 36);
    profiler->WriteSample(before->GetId(), 37);
    profiler->NewFrame();
    profiler->SetEnabled(false);
    // Created while recording is off, so its description can only be written after the next
    // switch-on, ahead of the samples below.
    ProfilerMarker* between = registry->GetOrCreateSampler(EngineString("Between"), 1, 0);
    profiler->SetEnabled(true);
    profiler->WriteSample(between->GetId(), 36);
    profiler->WriteSample(between->GetId(), 37);
    profiler->NewFrame();
    const std::string bytes = StopCapture();
    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    std::map<uint64_t, int> threadInfos;
    std::map<std::string, int> markerInfos;
    for (const RawMessage& m : reader.messages)
    {
        // Counts only descriptions written by the stream itself. The main thread's own buffer also
        // holds a thread message, from its registration.
        if (m.kind == 33 && m.writer == kProfilerStreamThreadId)
            ++threadInfos[m.threadId];
        if (m.kind == 1)
            ++markerInfos[m.text];
    }
    EXPECT_EQ(threadInfos.size(), 1u);
    for (const auto& [id, count] : threadInfos)
        EXPECT_EQ(count, 1) << id;
    EXPECT_EQ(markerInfos["Before"], 1);
    EXPECT_EQ(markerInfos["Between"], 1);
    // FrameTime is used in both stretches of recording, yet one description serves the whole file.
    EXPECT_EQ(markerInfos["FrameTime"], 1);
    std::vector<uint32_t> states;
    for (const RawMessage& m : reader.messages)
        if (m.kind == 0)
            states.push_back(m.value);
    // Each stretch of recording is framed by its own pair of states, 1 and then 0.
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 0, 1, 0}));
}

TEST_F(ProfilerSessionTest, ALongStringValueContinuesInTheThreadsNextBlock)
{
    ProfilerMarker* marker = GetProfilerMarkerRegistry()->GetOrCreateSampler(EngineString("WithText"), 1, 0);
    marker->ReserveMetadataDescs(1);
    // Type 8 is a string; its value comes back as the message kind kMetadataBase + 8.
    marker->AddMetadataDesc(EngineString("text"), 8);
    StartCapture();
    Profiler* profiler = GetProfiler();
    std::string text(20000, '-');
    // The pattern repeats every 23 characters, so a piece lost, doubled or misplaced at the block
    // border shows up in the comparison unless it is off by a multiple of 23.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('A' + i % 23);
    profiler->NewFrame(); // an empty current block follows the boundary
    profiler->WriteSample(marker->GetId(), 36);
    profiler->WriteMetadataString(EngineString(text.c_str(), text.size()));
    profiler->WriteSample(marker->GetId(), 37);
    const uint64_t mainId = profiler->GetCurrentThreadBuffer()->GetThreadId();
    const std::string bytes = StopCapture();
    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    const RawMessage* value = nullptr;
    for (const RawMessage& m : reader.messages)
        if (m.kind == RawReader::kMetadataBase + 8)
            value = &m;
    ASSERT_NE(value, nullptr);
    // The reader joins the parts, so the text must come back whole although it was written across
    // a border.
    EXPECT_EQ(value->text, text);
    EXPECT_EQ(value->writer, mainId);
    // It starts in one block and ends in the writer's next, consecutive one.
    size_t next = value->blockOrder + 1;
    // Blocks of other writers may lie between the two parts in the file, so the search skips them.
    while (next < reader.blocks.size() && reader.blocks[next].writer != mainId)
        ++next;
    ASSERT_LT(next, reader.blocks.size());
    // Block indexes run per writer, so a difference of one means that none of this thread's blocks
    // is missing.
    EXPECT_EQ(reader.blocks[next].index, reader.blocks[value->blockOrder].index + 1);
    // The description block is its owner's to free.
    ProfilerMarkerMetadataDesc* descs = const_cast<ProfilerMarkerMetadataDesc*>(marker->GetMetadataDescs());
    // The descriptor was built in raw labelled memory, so it is destroyed by hand before the
    // memory is freed.
    descs->~ProfilerMarkerMetadataDesc();
    FreeWithLabel(descs, kMemProfiler);
}
}

namespace
{
TEST_F(ProfilerSessionTest, NullNamesWriteNoThreadInfoButTheThreadIsEnabled)
{
    StartCapture();
    Profiler* profiler = GetProfiler();
    uint64_t workerId = 0;
    std::thread([&] {
        // One null name is enough to leave out the thread message. The thread still gets a shared,
        // enabled buffer and can write samples.
        profiler->InitializeThread(nullptr, "Named", nullptr, nullptr);
        ThreadProfilerBuffer* buffer = profiler->GetCurrentThreadBuffer();
        ASSERT_NE(buffer, nullptr);
        EXPECT_FALSE(buffer->IsDisabled());
        EXPECT_TRUE(buffer->IsShared());
        // Saved for the checks after the join, since CleanupThread gives up this thread's buffer.
        workerId = buffer->GetThreadId();
        profiler->WriteSample(g_ProfilerMarkerGCCollect.GetId(), 36);
        profiler->WriteSample(g_ProfilerMarkerGCCollect.GetId(), 37);
        dynamic_array<ProfilerThreadDescription> threads(kMemProfiler);
        profiler->GetThreadInfos(threads);
        // The main thread registered first, so it is entry 0 and this worker is entry 1.
        ASSERT_EQ(threads.size(), 2u);
        // A null group name is reported as an empty string, while the thread name that was given
        // is kept.
        EXPECT_TRUE(threads[1].groupName.empty());
        EXPECT_EQ(threads[1].threadName, "Named");
        EXPECT_EQ(threads[1].shared, 1u);
        profiler->CleanupThread();
    }).join();
    const std::string bytes = StopCapture();
    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    size_t samples = 0;
    for (const RawMessage& m : reader.messages)
    {
        if (m.kind == 33)
        {
            EXPECT_NE(m.threadId, workerId);
        }
        // The samples are in the file under the worker's id even though no message describes that
        // thread.
        if (m.writer == workerId && m.kind == 36)
            ++samples;
    }
    EXPECT_EQ(samples, 1u);
    // The thread's end of profiling: a boundary with frame index 0xFFFFFFFF.
    bool ended = false;
    // The value is the frame index -1 seen as unsigned, so it can't be mistaken for a real frame.
    for (const RawMessage& m : reader.messages)
        ended = ended || (m.writer == workerId && m.kind == 34 && m.value == 0xFFFFFFFFu);
    EXPECT_TRUE(ended);
}

TEST_F(ProfilerSessionTest, EveryWritingOperationWritesItsMessage)
{
    ProfilerMarker* marker = GetProfilerMarkerRegistry()->GetOrCreateSampler(EngineString("AllValues"), 1, 0);
    // The order has to match the order of the value writes below: the first descriptor (2) is for
    // the int32, the last (9) for the 16-bit string.
    const int32_t types[] = {2, 3, 4, 5, 6, 7, 8, 11, 9};
    marker->ReserveMetadataDescs(9);
    for (int32_t type : types)
        marker->AddMetadataDesc(FormatString("value%d", type), type);
    StartCapture();
    Profiler* profiler = GetProfiler();
    const uint64_t mainId = profiler->GetMainThreadId();
    profiler->WriteSample(marker->GetId(), 36);
    profiler->WriteMetadataInt32(-5);
    profiler->WriteMetadataUInt32(5);
    profiler->WriteMetadataInt64(-6);
    profiler->WriteMetadataUInt64(6);
    profiler->WriteMetadataFloat(1.5f);
    profiler->WriteMetadataDouble(2.5);
    profiler->WriteMetadataString(EngineString("text"));
    profiler->WriteMetadataBlob("\x01\x02\x03", 3);
    const uint16_t units[2] = {'h', 'i'};
    // The length counts 16-bit units, not bytes, so two units come back as four bytes.
    profiler->WriteMetadataString16(units, 2);
    profiler->WriteSample(marker->GetId(), 37);
    profiler->WriteFlaggedSample(g_ProfilerMarkerGCCollect.GetId(), 36);
    profiler->WriteFlaggedSample(g_ProfilerMarkerGCCollect.GetId(), 37);
    EXPECT_TRUE(profiler->WriteSampleWithByte(marker->GetId(), 42, 9));
    // One call writes three messages: a begin of the GC allocation marker, the size (kind 52) and
    // the end.
    profiler->WriteGCAllocation(128);
    EXPECT_EQ(profiler->WriteGPUSampleBegin(), 1u);
    EXPECT_EQ(profiler->WriteGPUSampleBegin(), 2u);
    const uint64_t addresses[2] = {0x1000, 0x2000};
    profiler->WriteCallstack(3, addresses, 2);
    const uint8_t records[64 + 44 + 28] = {};
    const uint8_t bytesIn[2] = {7, 8};
    // The same zeroed bytes serve for several arrays, as the test checks only the kind of the
    // array messages and that they parse.
    profiler->WriteRecordArrays5(records, 1, records, 1, records, 1, bytesIn, 2);
    profiler->WriteRecordArrays6(records, 2, bytesIn, 2);
    const uint32_t values[3] = {1, 2, 3};
    profiler->WriteRecordArrays7(records, 3, bytesIn, 2, values, 3);
    const std::string bytes = StopCapture();
    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    std::vector<const RawMessage*> mine;
    // No NewFrame is called in this test, so apart from the thread message the list holds just
    // what was written above.
    for (const RawMessage& m : reader.messages)
        if (m.writer == mainId && m.kind != 33)
            mine.push_back(&m);
    std::vector<uint16_t> kinds;
    for (const RawMessage* m : mine)
        kinds.push_back(m->kind);
    // A metadata value's kind is 0x100 plus its type, so type 2 gives 0x102 and type 11 gives
    // 0x10B. The rest follows the order of the calls.
    const std::vector<uint16_t> expected = {36, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x10B, 0x109, 37,
        36, 37, 42, 36, 52, 37, 53, 53, 3, 5, 6, 7};
    ASSERT_EQ(kinds, expected);
    EXPECT_EQ(mine[7]->text, "text");
    EXPECT_EQ(mine[8]->text, "\x01\x02\x03");
    // The length is given because the text holds zero bytes; without it the string would stop
    // after "h".
    EXPECT_EQ(mine[9]->text, std::string("h\0i\0", 4));
    EXPECT_EQ(mine[10]->flags, 0);
    // Index 11 is the begin from WriteFlaggedSample, and the flag is what tells it from a plain
    // sample such as index 10.
    EXPECT_EQ(mine[11]->flags, 1);
    EXPECT_EQ(mine[13]->value, 9u);
    EXPECT_EQ(mine[14]->markerId, g_ProfilerMarkerGCAlloc.GetId());
    EXPECT_EQ(mine[15]->value, 128u);
    EXPECT_EQ(mine[18]->value, 2u);
    ProfilerMarkerMetadataDesc* descs = const_cast<ProfilerMarkerMetadataDesc*>(marker->GetMetadataDescs());
    // Nine descriptors share one allocation: each is destroyed on its own, then the block is freed
    // once.
    for (int i = 0; i < 9; ++i)
        descs[i].~ProfilerMarkerMetadataDesc();
    FreeWithLabel(descs, kMemProfiler);
}
}

namespace
{
// A device whose queries are real objects: query n measures n microseconds; every
// third one has no result.
struct CountingQueryDevice
{
    // The running count doubles as the query's "address": the first is 1, so it isn't null, and it
    // is only converted back to a number, not dereferenced.
    static inline int created = 0;
    static inline int deleted = 0;
    static inline int measured = 0;
    static inline std::vector<uint32_t> readFlags;
    static const ProfilerGraphicsServices* Services()
    {
        static const ProfilerGraphicsServices services = {
            [] { return true; },
            [] { return int32_t(0); },
            [] { return true; },
            []() -> ProfilerTimerQuery* { return reinterpret_cast<ProfilerTimerQuery*>(uintptr_t(++created)); },
            [](ProfilerTimerQuery*) { ++deleted; },
            [] {},
            [] {},
            [](ProfilerTimerQuery*) { ++measured; },
            [](ProfilerTimerQuery* query, uint32_t flags) -> uint64_t {
                readFlags.push_back(flags);
                const uintptr_t n = reinterpret_cast<uintptr_t>(query);
                // Query 3 reports no result. Query 4 gives 4 * 1000 + 999 = 4999 ns, still 4 whole
                // microseconds.
                return n % 3 == 0 ? 0xFFFFFFFFFFFFFFFEull : uint64_t(n) * 1000 + 999;
            },
            nullptr,
            [] { return true; },
        };
        return &services;
    }
};

TEST_F(ProfilerSessionTest, GPUResultsAreReadTwoFramesLaterAndQueriesAreReused)
{
    // The statics are shared by the whole process, and the query numbers must start from 1 for the
    // results to be predictable.
    CountingQueryDevice::created = CountingQueryDevice::deleted = CountingQueryDevice::measured = 0;
    CountingQueryDevice::readFlags.clear();
    SetProfilerGraphicsServices(CountingQueryDevice::Services());
    StartCapture();
    Profiler* profiler = GetProfiler();
    profiler->SetGPUProfiling(true);
    const int frames = 8;
    for (int frame = 0; frame < frames; ++frame)
    {
        profiler->NewFrame();
        profiler->BeginGPUSampleIfActive(4);
    }
    // Each frame issues three queries (frame start, the sample, frame end); three
    // frames' worth are in flight at once, the rest come back to the free list.
    EXPECT_LE(CountingQueryDevice::created, 9 + 3);
    // The last frame is not followed by a NewFrame, so its end query is missing: 3 * 7 + 2 = 23.
    EXPECT_EQ(CountingQueryDevice::measured, 3 * (frames - 1) + 2);
    profiler->ReleaseGPUResources();
    // Releasing must delete queries still in flight as well as those on the free list; otherwise
    // the two counts would differ.
    EXPECT_EQ(CountingQueryDevice::deleted, CountingQueryDevice::created);
    const std::string bytes = StopCapture();
    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    std::map<uint32_t, const RawMessage*> results;
    for (const RawMessage& m : reader.messages)
        if (m.kind == 55)
            results[m.value] = &m;
    EXPECT_FALSE(results.empty());
    EXPECT_EQ(CountingQueryDevice::readFlags.size(), results.size());
    for (uint32_t flags : CountingQueryDevice::readFlags)
        EXPECT_EQ(flags, 3u);
    bool sawUnavailable = false;
    for (const auto& [id, m] : results)
    {
        EXPECT_GT(reader.Count(53), 0u);
        // A query without a result is still reported, with all bits set in place of a time.
        if (m->value2 == 0xFFFFFFFFu)
            sawUnavailable = true;
        else
            EXPECT_GT(m->value2, 0u);
    }
    // Guards the branch above: every third query has no result, so after eight frames at least one
    // such result must have been read.
    EXPECT_TRUE(sawUnavailable);
}
}
