/*
 * Checks the byte stream between a threaded graphics client and its worker: where ids, records and
 * data land in the ring, when each side publishes its position, and how the worker ends. Some
 * tests use UnstartedClient or a bare PeekRing and do the reading on the test thread, so what they
 * write has to fit in the ring until they read it. Others need a live worker, and call
 * FinishRendering or destroy the client before they look at results.
 */
#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace
{
class CommandStreamTest : public ThreadedDeviceTest
{
};

// A client in mode 2 whose worker thread is not started: the test reads its ring
// bytes and may run the worker on the test thread.
struct UnstartedClient
{
    // Built by hand so that a test can choose the ring size. Worker and client are given the same
    // device, and as no thread is started, commands stay in the ring until a test runs them.
    explicit UnstartedClient(uint32_t ringSize)
    {
        SetGfxThreadingMode(kGfxThreadingThreaded);
        device = NewRecordingGfxDevice();
        client = new (MallocWithLabel(sizeof(GfxDeviceClient), 32, kMemGfxDevice)) GfxDeviceClient(kMemGfxDevice, 0, ringSize);
        client->GetWorker()->SetRealDevice(device);
        client->AttachRealDevice(device);
    }
    // Destroying the client also destroys the device, so device needs no delete of its own.
    ~UnstartedClient() { DestroyClientGfxDevice(client); }
    const uint8_t* Bytes() const { return client->GetCurrentQueue()->GetReadBuffer(); }

    RecordingGfxDevice* device;
    GfxDeviceClient* client;
};

TEST_F(CommandStreamTest, ItemsSitOnTheirGridWithEightByteItemsPaddedOnlyWhenNeeded)
{
    UnstartedClient setup(64 * 1024);
    const uint8_t data[4] = {'a', 'b', 'c', 'd'};
    // The id takes bytes 0 to 3, the 8-byte key moves the record to 8, the record ends at 24 and
    // the data at 28, where the next id goes. The 12-byte present record ends at 44, so the third
    // id ends at 48 and needs no padding.
    setup.client->UpdateConstantBuffer(0x1122334455667788ull, data, 4);
    setup.client->PresentFrameWithBlitPass(7);
    setup.client->UpdateConstantBuffer(5, data, 4);

    const uint8_t* bytes = setup.Bytes();
    EXPECT_EQ(kGfxCmdUpdateConstantBuffer, WordAt(bytes, 0));
    uint64_t key;
    memcpy(&key, bytes + 8, 8);
    EXPECT_EQ(0x1122334455667788ull, key) << "the record starts on 8 after 4 bytes of padding";
    EXPECT_EQ(4, WordAt(bytes, 16));
    EXPECT_EQ(0, memcmp(bytes + 24, data, 4));
    // Present: one 12-byte record of signal, blit value and present count.
    EXPECT_EQ(kGfxCmdPresent, WordAt(bytes, 28));
    EXPECT_EQ(1, WordAt(bytes, 32) & 0xff);
    EXPECT_EQ(7, WordAt(bytes, 36));
    EXPECT_EQ(1, WordAt(bytes, 40));
    // The next record is already on 8: nothing is skipped.
    EXPECT_EQ(kGfxCmdUpdateConstantBuffer, WordAt(bytes, 44));
    memcpy(&key, bytes + 48, 8);
    EXPECT_EQ(5u, key);
}

TEST_F(CommandStreamTest, AFieldThatWouldCrossTheRingsEndIsPlacedWholeAtItsStart)
{
    UnstartedClient setup(4096);
    CommandRingBuffer& ring = *setup.client->GetCurrentQueue();
    Matrix4x4f matrix;
    matrix.SetIdentity();
    // 60 matrices of 68 bytes leave 16 bytes before the end.
    for (int i = 0; i < 60; ++i)
        setup.client->SetWorldMatrix(matrix);
    // The next record will need the start of the ring, which the matrices still occupy. Running
    // them and releasing the read position frees it; without a worker thread, nobody else would.
    setup.client->SubmitCommands();
    for (int i = 0; i < 60; ++i)
        setup.client->GetWorker()->RunCommand(ring);
    ring.ReadReleaseData();

    setup.client->SetViewport(RectInt{1, 2, 3, 4});
    setup.client->SubmitCommands();
    const uint8_t* bytes = setup.Bytes();
    // The id takes 4080 to 4083 and leaves 12 bytes, too few for the 16-byte rectangle. That goes
    // to offset 0, with its first field at 0 and its last at 12.
    EXPECT_EQ(kGfxCmdSetViewport, WordAt(bytes, 4080)) << "the id stays at the end";
    EXPECT_EQ(1, WordAt(bytes, 0));
    EXPECT_EQ(4, WordAt(bytes, 12));
    setup.client->GetWorker()->RunCommand(ring);
    const std::vector<std::string> log = setup.device->GetLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("SetViewport 1 2 3 4", log.back());
}

struct PublicationProbe
{
    PeekRing* ring;
    std::vector<uint32_t> seen;
};

TEST_F(CommandStreamTest, TheReaderPublishesAfterEverySixtyFourthCommand)
{
    PeekRing ring(CommandRingBuffer::kModeFixed, 4096);
    // Each command is a bare 4-byte id, so a position is the number of commands times 4. All 131
    // ids take 524 bytes and do not wrap.
    for (int i = 0; i < 130; ++i)
        ring.WriteValueType<int32_t>(kGfxCmdBeginFrame);
    ring.WriteValueType<int32_t>(kGfxCmdQuit);
    ring.WriteSubmitData();

    PublicationProbe probe{&ring, {}};
    GfxDeviceWorker* worker = QUARN_NEW(GfxDeviceWorker, kMemGfxDevice)(&ring);
    RecordingGfxDevice* device = NewRecordingGfxDevice();
    device->beginFrameHook = [](void* user) {
        PublicationProbe* p = static_cast<PublicationProbe*>(user);
        p->seen.push_back(p->ring->PublishedReadPosition());
    };
    device->beginFrameUser = &probe;
    worker->SetRealDevice(device);
    worker->RunCommands(ring);
    QuarnDelete(worker, kMemGfxDevice);

    ASSERT_EQ(130u, probe.seen.size());
    // The hook runs inside a command, before that command counts as done. Entry 63 is taken in the
    // 64th and still sees 0; entry 64 sees 64 times 4, or 256; entry 128 sees 512.
    EXPECT_EQ(0u, probe.seen[63]) << "nothing published before the 64th command has run";
    EXPECT_EQ(256u, probe.seen[64]);
    EXPECT_EQ(256u, probe.seen[127]);
    EXPECT_EQ(512u, probe.seen[128]);
}

TEST_F(CommandStreamTest, HalfTheRingTravelsInlineAndOneByteMoreIsStreamed)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    const uint8_t* ringStart = client->GetCurrentQueue()->GetReadBuffer();
    const uint8_t* ringEnd = ringStart + kGfxClientRingSize;
    const uint32_t half = kGfxClientRingSize / 2;
    for (uint32_t size : {half, half + 1})
    {
        // The size is part of the pattern, so the two rounds differ by one at each index and bytes
        // left over from the first cannot match.
        std::vector<uint8_t> data(size);
        for (uint32_t i = 0; i < size; ++i)
            data[i] = uint8_t(i * 7 + size);
        client->UpdateConstantBuffer(9, data.data(), size);
        client->FinishRendering();
        EXPECT_EQ(data, device->lastConstantData) << size;
        const uint8_t* at = static_cast<const uint8_t*>(device->lastConstantPointer);
        EXPECT_EQ(size == half, at >= ringStart && at < ringEnd) << "inline data is read in place, streamed data gathered";
    }
}

TEST_F(CommandStreamTest, StreamedDataIsCutIntoPiecesOf4096Bytes)
{
    PeekRing ring(CommandRingBuffer::kModeFixed, 64 * 1024);
    std::vector<uint8_t> data(3 * 4096 + 1, 0x5a);
    ring.WriteStreamingData(data.data(), uint32_t(data.size()), 4, kGfxStreamPieceSize);
    ring.WriteSubmitData();
    // A length word, three whole pieces and one byte padded to 4.
    EXPECT_EQ(uint32_t(data.size()), uint32_t(WordAt(ring.GetReadBuffer(), 0)));
    // The pieces start at 4, after the length word, and end at 12292, so this is the last word of
    // the third piece.
    EXPECT_EQ(0x5a5a5a5a, WordAt(ring.GetReadBuffer(), 4 + 3 * 4096 - 4));
    std::vector<uint8_t> back(data.size());
    EXPECT_TRUE(ring.ReadStreamingData(back.data(), uint32_t(back.size()), 4, kGfxStreamPieceSize));
    EXPECT_EQ(data, back);
}

TEST_F(CommandStreamTest, FourMiBAndOneByteCrossTheRingsEndIn1025Pieces)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    // Two inline blocks bring the writer three quarters into the ring, so that the
    // streamed block crosses its end.
    const std::vector<uint8_t> filler(3u * 1024u * 1024u, 0);
    client->UpdateConstantBuffer(1, filler.data(), filler.size());
    client->UpdateConstantBuffer(1, filler.data(), filler.size());
    const uint32_t size = kGfxClientRingSize / 2 + 1;
    // 4096 times 13 is a multiple of 256, so the first term alone would repeat in each piece. The
    // second adds 7 per piece: piece 0 starts with 0, piece 1 with 7, and starts repeat only after
    // 256 pieces.
    std::vector<uint8_t> data(size);
    // A pattern that differs between pieces, so a piece out of place shows.
    for (uint32_t i = 0; i < size; ++i)
        data[i] = uint8_t(i * 13 + (i / kGfxStreamPieceSize) * 7);
    const uint64_t key = 0x5eed5eed5eed5eedull;
    client->UpdateConstantBuffer(key, data.data(), size);
    client->FinishRendering();
    EXPECT_EQ(data, device->lastConstantData);

    const uint8_t* ring = client->GetCurrentQueue()->GetReadBuffer();
    size_t lengthWord = 0;
    // Looks for the id followed by the key, as the command's offset is not assumed. The fillers
    // carry the same id, so the key decides. Zero can stand for not found because a match gives at
    // least 24.
    for (size_t at = 0; at + 32 <= kGfxClientRingSize && lengthWord == 0; at += 4)
    {
        // Steps over the 4-byte id and rounds up to 8: ids at 40 and at 44 both put the record at
        // 48.
        const size_t recordAt = (at + 4 + 7) & ~size_t(7);
        uint64_t recordKey = 0;
        memcpy(&recordKey, ring + recordAt, 8);
        if (WordAt(ring, at) == kGfxCmdUpdateConstantBuffer && recordKey == key)
            lengthWord = recordAt + 16;
    }
    ASSERT_NE(0u, lengthWord);
    EXPECT_EQ(int32_t(size), WordAt(ring, lengthWord));
    // Whole 4096-byte pieces up to the end; the one that does not fit moves to the
    // start whole and the rest follow it there: 1024 pieces, then one byte padded to 4.
    const size_t dataStart = lengthWord + 4;
    const size_t piecesBeforeTheEnd = (kGfxClientRingSize - dataStart) / kGfxStreamPieceSize;
    // Shows that the block really crosses the end, and keeps the subtraction below from wrapping.
    // Less than 2 MiB is left after the fillers, so at most 511 whole pieces fit.
    ASSERT_LT(piecesBeforeTheEnd, 1024u);
    EXPECT_NE(0u, (kGfxClientRingSize - dataStart) % kGfxStreamPieceSize) << "a piece is cut at the end: change a filler";
    EXPECT_EQ(0, memcmp(ring + dataStart, data.data(), piecesBeforeTheEnd * kGfxStreamPieceSize));
    const size_t piecesAtTheStart = 1024 - piecesBeforeTheEnd;
    EXPECT_EQ(0, memcmp(ring, data.data() + piecesBeforeTheEnd * kGfxStreamPieceSize, piecesAtTheStart * kGfxStreamPieceSize));
    EXPECT_EQ(data.back(), ring[piecesAtTheStart * kGfxStreamPieceSize]) << "the 1025th piece";
    EXPECT_EQ(kGfxCmdFinishRendering, WordAt(ring, piecesAtTheStart * kGfxStreamPieceSize + 4));
}

// The real device of a client whose destruction is watched: when the worker destroys
// it, it notes what the worker had done by then.
class DestructionWatchingDevice final : public RecordingGfxDevice
{
public:
    struct Seen
    {
        bool destroyed = false;
        uint32_t quitRuns = 0;
        uint32_t commandRuns = 0;
        int32_t lastCommand = 0;
        uint32_t replyWaits = 0;
        bool workerJoined = false;
        bool onDestroyingThread = false;
    };
    DestructionWatchingDevice(GfxDeviceWorker* watchedWorker, Seen* into) : worker(watchedWorker), seen(into) {}
    // Reads the worker's counters, so the worker has to outlive the device. Summing the runs over
    // the whole id range lets the test tell Quit alone from Quit after other commands.
    ~DestructionWatchingDevice() override
    {
        seen->destroyed = true;
        seen->quitRuns = worker->GetCommandRunCount(kGfxCmdQuit);
        for (int32_t id = kGfxCmdFirst; id <= kGfxCmdLast; ++id)
            seen->commandRuns += worker->GetCommandRunCount(id);
        seen->lastCommand = worker->GetLastCommand();
        seen->replyWaits = worker->GetReplyWaitCount();
        seen->workerJoined = !worker->IsStarted();
        seen->onDestroyingThread = Thread::GetCurrentThreadID() == destroyingThread;
    }
    GfxDeviceWorker* worker;
    Seen* seen;
    // Taken when the device is built, so the comparison in the destructor holds only if the device
    // dies on the thread that made it.
    Thread::ThreadID destroyingThread = Thread::GetCurrentThreadID();
};

TEST_F(CommandStreamTest, QuitAsTheFirstCommandEndsTheWorkerAfterItsReply)
{
    SetGfxThreadingMode(kGfxThreadingThreaded);
    GfxDeviceClient* client = new (MallocWithLabel(sizeof(GfxDeviceClient), 32, kMemGfxDevice)) GfxDeviceClient(kMemGfxDevice, 0, 64 * 1024);
    DestructionWatchingDevice::Seen seen;
    auto* device = new (MallocWithLabel(sizeof(DestructionWatchingDevice), 32, kMemGfxDevice)) DestructionWatchingDevice(client->GetWorker(), &seen);
    client->GetWorker()->SetRealDevice(device);
    client->AttachRealDevice(device);
    client->GetWorker()->Startup();
    // Destruction writes Quit and waits for the reply, then joins the thread and only
    // then destroys the real device, on the destroying thread.
    DestroyClientGfxDevice(client);
    EXPECT_TRUE(seen.destroyed);
    EXPECT_EQ(1u, seen.quitRuns);
    EXPECT_EQ(1u, seen.commandRuns) << "Quit is the first and only command";
    EXPECT_EQ(kGfxCmdQuit, seen.lastCommand);
    EXPECT_EQ(1u, seen.replyWaits);
    EXPECT_TRUE(seen.workerJoined);
    EXPECT_TRUE(seen.onDestroyingThread);
}

TEST_F(CommandStreamTest, ALongRunOfUnpublishedCommandsReachesTheWorker)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    device->quiet = true;
    Matrix4x4f matrix;
    matrix.SetIdentity();
    // 68 MB of commands, none of which publishes, through an 8 MiB ring.
    for (int i = 0; i < 1000000; ++i)
        client->SetWorldMatrix(matrix);
    // The commands fill the ring about eight times over. The writer gets through only if it hands
    // over what it has when space runs out; otherwise the worker would have nothing to read and
    // free, and both would wait.
    client->FinishRendering();
    EXPECT_EQ(1000000, device->worldMatrixCount.load());
}

using CommandStreamDeathTest = CommandStreamTest;

TEST_F(CommandStreamDeathTest, AnUnknownCommandIsLoggedAndStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 10021 is a gap inside the range of ids and 10300 lies beyond it, so both kinds of unknown id
    // are tried.
    for (int32_t id : {10021, 10300})
    {
        // The message names the unknown id and the command run before it, here BeginFrame. The
        // trailing Quit would end the loop if the unknown id were passed over, so that case fails
        // instead of hanging.
        EXPECT_DEATH(
            {
                PeekRing ring(CommandRingBuffer::kModeFixed, 4096);
                ring.WriteValueType<int32_t>(kGfxCmdBeginFrame);
                ring.WriteValueType<int32_t>(id);
                ring.WriteValueType<int32_t>(kGfxCmdQuit);
                ring.WriteSubmitData();
                GfxDeviceWorker* worker = QUARN_NEW(GfxDeviceWorker, kMemGfxDevice)(&ring);
                worker->SetRealDevice(NewRecordingGfxDevice());
                worker->RunCommands(ring);
            },
            "Gfx command not handled: " + std::to_string(id) + " \\(Last command: 10091\\)");
    }
}

// The stream's 171 ids and the upload step's own (10202).
TEST(GfxCommandIds, TheCommandSetHas172Ids)
{
    int count = 0;
    // The loop covers 204 ids, so 32 of them must be gaps.
    for (int32_t id = 10000; id <= 10203; ++id)
        count += IsGfxCommandId(id) ? 1 : 0;
    EXPECT_EQ(172, count);
    EXPECT_TRUE(IsGfxCommandId(10202));
    EXPECT_FALSE(IsGfxCommandId(10021));
    EXPECT_FALSE(IsGfxCommandId(10188));
    EXPECT_TRUE(IsGfxCommandId(10201));
}
}

namespace
{
// The source of a copy made unreadable: the copy's first read faults, and the handler
// notes what the ring had published by then before it lets the read go on.
struct PublishedAtFirstRead
{
    // Static because a signal handler is given no user pointer. The two values it writes are
    // volatile, so the test reads them afresh after the fault.
    static CommandRingBuffer* s_Ring;
    static void* s_Page;
    static size_t s_PageSize;
    static volatile sig_atomic_t s_Faults;
    static volatile uint32_t s_Published;

    // Naming the member through a derived class satisfies protected access, while the resulting
    // member pointer belongs to the base and so applies to a plain CommandRingBuffer. No
    // PublishedWrite object is made.
    struct PublishedWrite : CommandRingBuffer
    {
        static uint32_t Of(const CommandRingBuffer& queue)
        {
            return __atomic_load_n(&(queue.*(&PublishedWrite::m_WritePosition)).value, __ATOMIC_ACQUIRE);
        }
    };
    // Returning from a fault runs the same instruction again. For an address outside the page that
    // would repeat without end, so the process exits; inside it, the page becomes readable, the
    // read succeeds and later reads do not fault.
    static void Handler(int, siginfo_t* info, void*)
    {
        uint8_t* address = static_cast<uint8_t*>(info->si_addr);
        uint8_t* page = static_cast<uint8_t*>(s_Page);
        if (address < page || address >= page + s_PageSize)
            _exit(86);
        s_Faults = s_Faults + 1;
        s_Published = PublishedWrite::Of(*s_Ring);
        mprotect(s_Page, s_PageSize, PROT_READ);
    }
};
CommandRingBuffer* PublishedAtFirstRead::s_Ring = nullptr;
void* PublishedAtFirstRead::s_Page = nullptr;
size_t PublishedAtFirstRead::s_PageSize = 0;
volatile sig_atomic_t PublishedAtFirstRead::s_Faults = 0;
volatile uint32_t PublishedAtFirstRead::s_Published = 0;

// A constant buffer's data copied into the ring follows its command already published:
// the worker can start on the command (and what came before it) while the copy is made.
// The command used to wait for the copy to be published with it.
TEST_F(CommandStreamTest, AConstantBufferUpdatePublishesItsCommandBeforeTheDataIsCopied)
{
    UnstartedClient setup(64 * 1024);
    CommandRingBuffer& ring = *setup.client->GetCurrentQueue();
    // mprotect works on whole pages, so the source gets a page to itself and no neighbouring data
    // is blocked with it.
    const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    void* page = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, page);
    uint8_t* data = static_cast<uint8_t*>(page);
    for (int i = 0; i < 64; ++i)
        data[i] = uint8_t(i * 3 + 1);
    PublishedAtFirstRead::s_Ring = &ring;
    PublishedAtFirstRead::s_Page = page;
    PublishedAtFirstRead::s_PageSize = pageSize;
    PublishedAtFirstRead::s_Faults = 0;
    struct sigaction action = {};
    action.sa_sigaction = &PublishedAtFirstRead::Handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(0, sigaction(SIGSEGV, &action, &previous));

    // Publishes whatever is pending, so that before marks exactly where the command starts.
    setup.client->SubmitCommands();
    const uint32_t before = PublishedAtFirstRead::PublishedWrite::Of(ring);
    // Has to follow both the filling of the bytes and the installing of the handler, since from
    // here the first touch faults.
    ASSERT_EQ(0, mprotect(page, pageSize, PROT_NONE));
    setup.client->UpdateConstantBuffer(0x77, data, 64);
    sigaction(SIGSEGV, &previous, nullptr);
    const uint32_t after = PublishedAtFirstRead::PublishedWrite::Of(ring);

    EXPECT_EQ(1, int(PublishedAtFirstRead::s_Faults));
    // The id, its padding and the key and size record: 24 bytes, published first.
    EXPECT_EQ(before + 24, uint32_t(PublishedAtFirstRead::s_Published));
    // No SubmitCommands comes in between, so the call itself published the 64 data bytes as a
    // second step.
    EXPECT_EQ(before + 24 + 64, after);
    setup.client->GetWorker()->RunCommand(ring);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 64), setup.device->lastConstantData);
    munmap(page, pageSize);
}
}
