/*
 * Checks in-memory storage and the file objects laid over it. Storage is reference counted:
 * QUARN_NEW gives the test one reference, a MemoryFile or an entry's file object adds its own, and
 * the test gives its own back with Release. The first tests read and write storage directly by
 * offset. The later ones go through MemoryFile, then through FileEntry and FileAccessor, and use
 * the reference count to see who still holds the bytes.
 */
#include "Runtime/files/MemoryFileData.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/MemoryFile.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(MemoryFileData, BlockStorageAllocatesOnlyWrittenBlocks)
{
    BlockMemoryFileData* data = QUARN_NEW(BlockMemoryFileData, kMemFile)(kMemFile, 8192);
    // With 8192-byte blocks, offset 20000 falls in block 2 (16384 to 24575), so the count becomes
    // 3 while blocks 0 and 1 stay holes.
    EXPECT_EQ(10u, data->WriteAt(20000, 10, "0123456789"));
    EXPECT_EQ(20010u, data->Length());
    ASSERT_EQ(3u, data->GetBlockCount());
    EXPECT_FALSE(data->IsBlockAllocated(0));
    EXPECT_FALSE(data->IsBlockAllocated(1));
    EXPECT_TRUE(data->IsBlockAllocated(2));

    // Filled with 'x' so that the zeros expected below must have been written by ReadAt; a hole
    // that was merely skipped would leave the 'x' in place.
    std::vector<char> bytes(20010, 'x');
    // Asking for 30000 bytes is cut to the 20010 that exist. A read starting exactly at the end,
    // as further down, gives 0.
    EXPECT_EQ(20010u, data->ReadAt(0, 30000, bytes.data()));
    EXPECT_EQ(std::string(16384, '\0'), std::string(bytes.data(), 16384));
    EXPECT_EQ("0123456789", std::string(bytes.data() + 20000, 10));
    EXPECT_EQ(0u, data->ReadAt(20010, 1, bytes.data()));

    // A write of nothing beyond the end still moves the end.
    EXPECT_EQ(0u, data->WriteAt(30000, 0, nullptr));
    EXPECT_EQ(30000u, data->Length());
    // Shrinking gives blocks back: 100 bytes fit in the first 8192, so one block remains.
    data->SetLength(100);
    EXPECT_EQ(1u, data->GetBlockCount());
    EXPECT_EQ(100u, data->Length());
    data->Release();
}

TEST(MemoryFileData, AcquireDataCopiesOnlyWhatSpansBlocks)
{
    BlockMemoryFileData* data = QUARN_NEW(BlockMemoryFileData, kMemFile)(kMemFile, 8192);
    std::vector<char> bytes(10000, 'b');
    // Exactly one full block, so the data is contiguous and can be handed out without joining
    // anything.
    data->WriteAt(0, 8192, bytes.data());
    void* pointer = nullptr;
    EXPECT_TRUE(data->AcquireData(&pointer));
    // Kept for the address comparison alone; it is not read through after ReleaseData.
    void* firstBlock = pointer;
    data->ReleaseData(pointer);
    // Adds 1808 bytes in a second block. One pointer can no longer cover both blocks in place, so
    // the next AcquireData must return a different address holding the joined 10000 bytes.
    data->WriteAt(8192, 10000 - 8192, bytes.data());
    EXPECT_TRUE(data->AcquireData(&pointer));
    EXPECT_NE(firstBlock, pointer);
    EXPECT_EQ(0, memcmp(pointer, bytes.data(), bytes.size()));
    data->ReleaseData(pointer);

    MemoryFileData* clone = data->Clone();
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(10000u, clone->Length());
    // Written after cloning: the clone must go on reading 'b', whether or not the two shared
    // blocks until now.
    data->WriteAt(0, 1, "c");
    char byte = 0;
    clone->ReadAt(0, 1, &byte);
    EXPECT_EQ('b', byte);
    clone->Release();
    data->Release();
}

TEST(MemoryFileData, BorrowedContiguousStorageNeverGrowsInPlace)
{
    char buffer[16];
    memset(buffer, 'o', sizeof(buffer));
    ContiguousMemoryFileData* data = QUARN_NEW(ContiguousMemoryFileData, kMemFile)(kMemFile, buffer, 16, false);
    EXPECT_TRUE(data->IsBorrowed());
    // Only 6 of the 10 bytes fit between offset 10 and the end of the 16-byte buffer. The write is
    // cut short instead of growing, and at offset 16 nothing is accepted.
    EXPECT_EQ(6u, data->WriteAt(10, 10, "abcdefghij"));
    EXPECT_EQ("abcdef", std::string(buffer + 10, 6));
    EXPECT_EQ(0u, data->WriteAt(16, 1, "z"));
    // Asking for a greater length is what ends the borrowing: the contents move to storage of the
    // object's own, which later writes may grow. The write at 40 then takes the length to 44.
    data->SetLength(32);
    EXPECT_FALSE(data->IsBorrowed());
    EXPECT_EQ(32u, data->GetCapacity());
    EXPECT_EQ(4u, data->WriteAt(40, 4, "grow"));
    EXPECT_EQ(44u, data->Length());
    char out[6];
    EXPECT_EQ(6u, data->ReadAt(10, 6, out));
    EXPECT_EQ("abcdef", std::string(out, 6));
    // The caller's buffer is no longer touched.
    data->WriteAt(0, 1, "X");
    EXPECT_EQ('o', buffer[0]);
    data->Release();
}

TEST(MemoryFile, ModesPositionsAndSeeking)
{
    ContiguousMemoryFileData* data = QUARN_NEW(ContiguousMemoryFileData, kMemFile)(kMemFile, nullptr, 0, true);
    std::vector<char> bytes(100, 'm');
    data->WriteAt(0, 100, bytes.data());

    MemoryFile reader(kMemFile, data, kFileRead);
    // One reference belongs to the test and one to the reader.
    EXPECT_EQ(2, data->GetReferenceCount());
    char buffer[10];
    // Starts at 99 so that the 0 expected next proves the call stored a count.
    uint64_t count = 99;
    // Offset 100 is the end of the 100 bytes: the read succeeds with nothing. One further, at 101,
    // it fails.
    EXPECT_TRUE(reader.ReadAt(100, 10, buffer, &count));
    EXPECT_EQ(0u, count);
    EXPECT_FALSE(reader.ReadAt(101, 10, buffer, &count));
    EXPECT_TRUE(reader.Seek(0, kFileSeekEnd));
    EXPECT_EQ(100u, reader.Position());
    // An offset from the end counts backwards: 100 - 10 = 90. The refused seek to 101 must leave
    // that position as it was.
    EXPECT_TRUE(reader.Seek(10, kFileSeekEnd));
    EXPECT_EQ(90u, reader.Position());
    EXPECT_FALSE(reader.Seek(101, kFileSeekBegin));
    EXPECT_EQ(90u, reader.Position());
    EXPECT_FALSE(reader.Write(1, "w", &count));
    EXPECT_FALSE(reader.Truncate(0));

    MemoryFile writer(kMemFile, data, kFileWrite);
    EXPECT_FALSE(writer.Read(1, buffer, &count));
    // Both files work on the same storage, so the reader sees the new size at once.
    EXPECT_TRUE(writer.Truncate(50));
    EXPECT_EQ(50u, reader.Size());
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(0u, writer.Size());
    EXPECT_FALSE(writer.Seek(0, kFileSeekBegin));
    // The writer dropped its reference in Close and the test drops its own here, so the 1 read
    // next is the reader's. That reference is also what keeps data valid for the call.
    data->Release();
    EXPECT_EQ(1, data->GetReferenceCount());
}

TEST(MemoryFile, FileObjectEntriesReadLikeAnyFile)
{
    char* bytes = static_cast<char*>(MallocWithLabel(5, 16, kMemFile));
    memcpy(bytes, "bytes", 5);
    FileEntry entry;
    CreateMemoryFileEntry(entry, kMemFile, kFileRead, bytes, 5, true);
    // The entry has no path, so it is neither bound nor existing, yet it can be opened through its
    // handler.
    EXPECT_FALSE(entry.IsBound());
    EXPECT_FALSE(entry.Exists());
    {
        FileAccessor file;
        ASSERT_TRUE(file.Open(entry, kFileRead, 0));
        EXPECT_EQ(5u, file.Size());
        char buffer[5];
        uint64_t count = 0;
        EXPECT_TRUE(file.Read(5, buffer, &count));
        EXPECT_EQ("bytes", std::string(buffer, 5));
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(nullptr, file.GetEntry().GetFileHandler());
        // The destructor's second close finds nothing to close.
    }

    // An entry that is never opened keeps its handler alive: closing through an
    // accessor releases it.
    FileEntry data;
    MemoryFileData* shared = QUARN_NEW(BlockMemoryFileData, kMemFile)(kMemFile, 8192);
    shared->WriteAt(0, 3, "abc");
    CreateMemoryFileEntryForData(data, kMemFile, kFileReadWrite, shared, false);
    {
        FileAccessor file;
        ASSERT_TRUE(file.Open(data, kFileReadWrite, 0));
        uint64_t count = 0;
        // There is no Close call: leaving the scope has to close the file and drop its reference,
        // which the count of 1 below confirms although the entry itself is still alive.
        EXPECT_TRUE(file.WriteAt(3, 1, "d", &count));
    }
    char out[4];
    EXPECT_EQ(4u, shared->ReadAt(0, 4, out));
    EXPECT_EQ("abcd", std::string(out, 4));
    EXPECT_EQ(1, shared->GetReferenceCount());
    shared->Release();
}

// Entries over one file object share its handler: closing one of them (every open
// through an accessor works on a copy) closes the file for all, and the others see
// a closed file instead of freed memory. The last entry to go frees what is left.
TEST(MemoryFile, CopiesOfAFileObjectEntryOutliveACloseOfOne)
{
    MemoryFileData* shared = QUARN_NEW(BlockMemoryFileData, kMemFile)(kMemFile, 8192);
    shared->WriteAt(0, 5, "bytes");
    {
        FileEntry entry;
        CreateMemoryFileEntryForData(entry, kMemFile, kFileRead, shared, false);
        FileEntry copy(entry);
        EXPECT_EQ(5u, entry.Size());
        {
            FileAccessor file;
            ASSERT_TRUE(file.Open(copy, kFileRead, 0));
            EXPECT_EQ(5u, file.Size());
            EXPECT_TRUE(file.Close());
        }
        // Closing through the accessor dropped the file object's reference even though entry and
        // copy still exist. Both now report size 0, and opening either again is refused.
        EXPECT_EQ(1, shared->GetReferenceCount());
        EXPECT_EQ(0u, entry.Size());
        EXPECT_EQ(0u, copy.Size());
        FileAccessor again;
        EXPECT_FALSE(again.Open(entry, kFileRead, 0));
    }

    // Never opened: the last copy to go destroys the file object.
    {
        FileEntry entry;
        CreateMemoryFileEntryForData(entry, kMemFile, kFileRead, shared, false);
        EXPECT_EQ(2, shared->GetReferenceCount());
        FileEntry copy;
        copy = entry;
        // Resetting one of two entries must not destroy the shared file object: the copy still
        // reads 5 bytes and the count stays at 2. Leaving the scope brings it to 1.
        entry.Reset();
        EXPECT_EQ(5u, copy.Size());
        EXPECT_EQ(2, shared->GetReferenceCount());
    }
    EXPECT_EQ(1, shared->GetReferenceCount());
    shared->Release();
}
