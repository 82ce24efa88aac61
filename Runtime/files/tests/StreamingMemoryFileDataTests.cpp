/*
 * Checks storage that one thread fills while another reads, in blocks of 32768 bytes. Written
 * bytes become readable when their block is full or when FinishWriting is called. Depending on the
 * blocking flag, a reader or a writer short of blocks waits or returns with less. The threaded
 * tests wait until the other thread is counted as waiting before they release it, and join it
 * before looking at its results.
 */
#include "Runtime/files/StreamingMemoryFileData.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileObject.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
// The pattern repeats after 23 letters. As 32768 is no multiple of 23, neighbouring blocks start
// at different letters, so blocks mixed up in a read would show.
std::string Bytes(size_t size, char seed = 'a')
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = char(seed + i % 23);
    return out;
}

// Yields until the condition holds; the other thread is known to get there.
template<typename Condition>
void WaitFor(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

// Gives back the creating reference when the test ends, also when an ASSERT returns early.
// Declared first in a test, it goes after the accessors and entries that use the storage.
struct Pipe
{
    Pipe() : data(QUARN_NEW(StreamingMemoryFileData, kMemFile)(kMemFile)) {}
    ~Pipe() { data->Release(); }
    StreamingMemoryFileData* data;
};
} // namespace

TEST(StreamingMemoryFileData, WholeBlocksBecomeReadableAndABlockingReaderWaitsForTheRest)
{
    Pipe pipe;
    pipe.data->SetBlocking(true);
    const std::string bytes = Bytes(40000);
    // The offset 12345 has no effect: writes append, and the bytes are read back from 0. One full
    // block is readable, while the other 7232 bytes wait for FinishWriting.
    EXPECT_EQ(40000u, pipe.data->WriteAt(12345, 40000, bytes.data()));
    EXPECT_EQ(32768u, pipe.data->Length());

    std::string out(40000, '\0');
    uint64_t read = 0;
    std::thread reader([&] { read = pipe.data->ReadAt(0, 40000, out.data()); });
    // Makes sure the reader is really blocked; finishing earlier would let it pass without having
    // waited.
    WaitFor([&] { return pipe.data->GetWaitingReaders() == 1; });
    pipe.data->FinishWriting();
    reader.join();
    EXPECT_EQ(40000u, read);
    EXPECT_EQ(bytes, out);
    EXPECT_EQ(0u, pipe.data->WriteAt(0, 10, bytes.data()));

    // Beyond the end a blocking reader waits until blocking is cleared.
    std::thread beyond([&] { read = pipe.data->ReadAt(39990, 100, out.data()); });
    WaitFor([&] { return pipe.data->GetWaitingReaders() == 1; });
    pipe.data->SetBlocking(false);
    beyond.join();
    EXPECT_EQ(10u, read);
    EXPECT_EQ(bytes.substr(39990), out.substr(0, 10));
}

TEST(StreamingMemoryFileData, WithoutBlockingReadsReturnWhatIsThere)
{
    Pipe pipe;
    const std::string bytes = Bytes(70000);
    pipe.data->WriteAt(0, bytes.size(), bytes.data());
    std::string out(70000, '\0');
    // 70000 bytes fill two blocks, 65536 bytes; the last 4464 are not readable yet.
    EXPECT_EQ(65536u, pipe.data->ReadAt(0, 70000, out.data()));
    EXPECT_EQ(bytes.substr(0, 65536), out.substr(0, 65536));
    EXPECT_EQ(0u, pipe.data->ReadAt(65536, 10, out.data()));
    EXPECT_EQ(0u, pipe.data->ReadAt(10, 0, out.data()));

    // One byte short of the first block's end, so that block must stay. Releasing up to 65536
    // frees both, yet Length still counts from the start of the stream.
    pipe.data->ReleaseConsumed(32767);
    EXPECT_EQ(3u, pipe.data->ReadAt(0, 3, out.data()));
    pipe.data->ReleaseConsumed(65536);
    EXPECT_EQ(0u, pipe.data->ReadAt(0, 3, out.data()));
    EXPECT_EQ(0u, pipe.data->ReadAt(65535, 1, out.data()));
    EXPECT_EQ(65536u, pipe.data->Length());
    // Starts non-null to show that the failing AcquireData clears it.
    void* pointer = &out;
    EXPECT_FALSE(pipe.data->AcquireData(&pointer));
    EXPECT_EQ(nullptr, pointer);
    EXPECT_EQ(nullptr, pipe.data->Clone());

    // Read through a memory file in read mode.
    pipe.data->FinishWriting();
    FileEntry entry;
    CreateMemoryFileEntryForData(entry, kMemFile, kFileRead, pipe.data, false);
    FileAccessor file;
    ASSERT_TRUE(file.Open(entry, kFileRead, 0));
    uint64_t read = 0;
    ASSERT_TRUE(file.ReadAt(65536, 10, out.data(), &read));
    EXPECT_EQ(bytes.substr(65536, 10), out.substr(0, 10));
    EXPECT_EQ(70000u, file.Size());
}

TEST(StreamingMemoryFileData, ABoundedWriterWaitsForAGivenBackBlock)
{
    Pipe pipe;
    pipe.data->SetUnbounded(false);
    pipe.data->SetBlocking(true);
    const std::string bytes = Bytes(5 * 32768);
    EXPECT_EQ(4u * 32768, pipe.data->WriteAt(0, 4 * 32768, bytes.data()));
    EXPECT_EQ(4u, pipe.data->GetBlocksAllocated());

    uint64_t written = 0;
    // The four blocks are in use, so this fifth one has to wait until ReleaseConsumed gives the
    // first back. The number of allocated blocks therefore stays at 4.
    std::thread writer([&] { written = pipe.data->WriteAt(0, 32768, bytes.data() + 4 * 32768); });
    WaitFor([&] { return pipe.data->GetWaitingWriters() == 1; });
    pipe.data->ReleaseConsumed(32768);
    writer.join();
    EXPECT_EQ(32768u, written);
    EXPECT_EQ(4u, pipe.data->GetBlocksAllocated());
    std::string out(32768, '\0');
    EXPECT_EQ(32768u, pipe.data->ReadAt(4 * 32768, 32768, out.data()));
    EXPECT_EQ(bytes.substr(4 * 32768), out);

    // Without blocking, a writer that gets no block accepts fewer bytes.
    pipe.data->SetBlocking(false);
    EXPECT_EQ(0u, pipe.data->WriteAt(0, 10, bytes.data()));
    pipe.data->RaiseBlockLimit(5);
    // The limit can only go up: after 5, asking for 2 changes nothing. The fifth block then lets
    // the same 10-byte write through.
    pipe.data->RaiseBlockLimit(2);
    EXPECT_EQ(5u, pipe.data->GetBlockLimit());
    EXPECT_EQ(10u, pipe.data->WriteAt(0, 10, bytes.data()));
}
