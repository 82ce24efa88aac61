// Files over script streams: a stream class of the test assembly (StreamProbe.cs) that
// counts its calls, read through ManagedStreamFile and the core assembly's helpers.
#include "Runtime/Mono/ManagedStreamFile.h"

#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Tests a native file that reads from a script stream, by comparing the bytes it returns and the
// calls that reach the stream. CountingStreamClass finds the script class, loading the runtime and
// the probe assembly on a first miss. StreamUnderTest makes a stream of a given length, puts the
// file over it and destroys the file when the scope ends. Its Counts method asks the stream itself
// for its totals, which run on from the stream's creation, so the expected texts add up through a
// test.
ManagedClassPtr CountingStreamClass()
{
    ManagedClassPtr found = scripting::FindClass("BindingProbe.dll", "QuarnTests", "CountingStream");
    // When the runtime cannot start, found is still null here, so callers see null both for that
    // and for a class that is not found.
    if (found != nullptr || !EnsureTestRuntime())
        return found;
    EnsureTestTypes();
    LoadBindingProbeAssemblies();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "CountingStream");
}

// A CountingStream of the length with the file over it (buffer size as given).
struct StreamUnderTest
{
    ManagedObjectPtr stream = nullptr;
    // Stays null when the class was not found: a constructor cannot use gtest's ASSERT macros, so
    // setup failure shows here instead.
    ManagedStreamFile* file = nullptr;

    StreamUnderTest(int32_t length, uint32_t bufferSize = 0)
    {
        ManagedClassPtr klass = CountingStreamClass();
        if (klass == nullptr)
            return;
        ManagedMethodCall make;
        make.ConstructForMethodByName(klass, "Make");
        make.AddInt(length);
        ManagedObjectPtr exception = nullptr;
        stream = make.InvokeReturningObject(&exception);
        // The strong reference keeps the garbage collector from freeing the stream while native
        // code still reads through it.
        ManagedReference reference;
        reference.AcquireStrong(stream);
        file = QUARN_NEW(ManagedStreamFile, kMemFile)(stream, reference, scripting::GetCurrentDomain(), bufferSize);
    }
    ~StreamUnderTest()
    {
        // The label must match the one the constructor allocated with.
        if (file != nullptr)
            DestroyFileObject(file, kMemFile);
    }
    // "reads seeks lengths" of the managed stream.
    std::string Counts() const
    {
        ManagedMethodCall call;
        call.ConstructForInstanceMethodByName(stream, "Counts");
        ManagedObjectPtr exception = nullptr;
        return call.InvokeReturningString(&exception).c_str();
    }
    void Set(const char* method, int32_t value) const
    {
        ManagedMethodCall call;
        call.ConstructForInstanceMethodByName(stream, method);
        // The argument's type has to fit the script method's signature: SetThrowInRead takes a
        // bool, the other setter an int.
        if (std::string(method) == "SetThrowInRead")
            call.AddBoolean(value != 0);
        else
            call.AddInt(value);
        ManagedObjectPtr exception = nullptr;
        call.InvokeVoid(&exception);
    }
};

bool HoldsStreamBytes(const std::vector<uint8_t>& bytes, uint64_t start, size_t count)
{
    // The stream's byte at offset p is p % 251. As 251 does not divide the buffer sizes, a chunk
    // taken from the wrong place shows: the byte at 32768 is 138, not 0 again.
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != uint8_t((start + i) % 251))
            return false;
    return true;
}

TEST(ManagedStreamFileTest, ReadsInBufferedChunks)
{
    StreamUnderTest test(200000);
    ASSERT_NE(test.file, nullptr);
    EXPECT_TRUE(test.file->IsOpen());
    // A requested buffer size of 0 selects this default.
    EXPECT_EQ(test.file->GetBufferSize(), 32768u);
    std::vector<uint8_t> bytes(100000);
    // Starts nonzero to show that an empty read writes 0 to the count, and does so without
    // touching the stream.
    uint64_t count = 7;
    EXPECT_TRUE(test.file->ReadAt(0, 0, bytes.data(), &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(test.Counts(), "0 0 0");

    ASSERT_TRUE(test.file->ReadAt(0, 100000, bytes.data(), &count));
    EXPECT_EQ(count, 100000u);
    EXPECT_TRUE(HoldsStreamBytes(bytes, 0, 100000));
    // Four reads of 32768 give 131072 bytes; the 31072 past offset 100000 stay buffered.
    EXPECT_EQ(test.Counts(), "4 1 0");
    EXPECT_EQ(test.file->Position(), 100000u);
    // Sequential reads go on from the buffer, then with a Read and no Seek.
    ASSERT_TRUE(test.file->Read(40000, bytes.data(), &count));
    EXPECT_EQ(count, 40000u);
    EXPECT_TRUE(HoldsStreamBytes(bytes, 100000, 40000));
    // Of the 40000 bytes, 31072 come from the buffer and 8928 from one more chunk starting at
    // 131072, where the stream already stands.
    EXPECT_EQ(test.Counts(), "5 1 0");
    // Another offset: one Seek and one Read.
    ASSERT_TRUE(test.file->ReadAt(10, 100, bytes.data(), &count));
    EXPECT_TRUE(HoldsStreamBytes(bytes, 10, 100));
    EXPECT_EQ(test.Counts(), "6 2 0");
    // Up to the end: what is there, and true.
    ASSERT_TRUE(test.file->ReadAt(199990, 100, bytes.data(), &count));
    EXPECT_EQ(count, 10u);
    EXPECT_TRUE(HoldsStreamBytes(bytes, 199990, 10));
}

TEST(ManagedStreamFileTest, SeekAndSizeAskTheStreamOnlyForTheLength)
{
    StreamUnderTest test(5000, 4096);
    ASSERT_NE(test.file, nullptr);
    EXPECT_EQ(test.file->GetBufferSize(), 4096u);
    // The second argument is the origin: 1 the start, 2 the current position, 3 the end. A target
    // before the start is clamped to 0 and still succeeds.
    EXPECT_TRUE(test.file->Seek(-10, 1));
    EXPECT_EQ(test.file->Position(), 0u);
    EXPECT_TRUE(test.file->Seek(30, 2));
    EXPECT_TRUE(test.file->Seek(-5, 2));
    EXPECT_EQ(test.file->Position(), 25u);
    EXPECT_TRUE(test.file->Seek(-100, 3));
    EXPECT_EQ(test.file->Position(), 4900u);
    EXPECT_EQ(test.file->Size(), 5000u);
    // Seeking from the end and Size together cost one length query, so a nonzero length is kept.
    EXPECT_EQ(test.Counts(), "0 0 1");
    EXPECT_FALSE(test.file->WriteAt(0, 1, "x", nullptr));
    EXPECT_FALSE(test.file->Truncate(0));

    StreamUnderTest empty(0);
    EXPECT_EQ(empty.file->Size(), 0u);
    EXPECT_EQ(empty.file->Size(), 0u);
    // A length of 0 is not kept, so each Size call asks again.
    EXPECT_EQ(empty.Counts(), "0 0 2");
}

TEST(ManagedStreamFileTest, FailedReadsReportWhatTheyGot)
{
    CapturedLog log;
    StreamUnderTest test(100000, 4096);
    ASSERT_NE(test.file, nullptr);
    std::vector<uint8_t> bytes(10000);
    uint64_t count = 0;
    test.Set("SetThrowInRead", 1);
    EXPECT_FALSE(test.file->ReadAt(0, 100, bytes.data(), &count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(log.Contains("the stream broke"));
    test.Set("SetThrowInRead", 0);
    // The next read starts with a Seek.
    ASSERT_TRUE(test.file->ReadAt(0, 100, bytes.data(), &count));
    // The failed attempt counts as one read and one seek. The position is not relied on after a
    // throw, hence the second seek.
    EXPECT_EQ(test.Counts(), "2 2 0");

    // Bytes read so far, then a throw.
    test.Set("SetThrowInRead", 1);
    EXPECT_TRUE(test.file->ReadAt(4000, 500, bytes.data(), &count));
    // The buffer still holds offsets 0 to 4095, which gives 4096 - 4000 = 96 bytes before the
    // refill throws. A partial read returns true.
    EXPECT_EQ(count, 96u);
    test.Set("SetThrowInRead", 0);

    test.Set("SetOverstate", 1);
    // The stream is asked for a whole buffer of 4096, not for the 10 bytes wanted, and claims one
    // more than that.
    EXPECT_FALSE(test.file->ReadAt(50000, 10, bytes.data(), &count));
    EXPECT_TRUE(log.Contains("ManagedStreamFile: stream Read returned more bytes read 4097 than requested 4096"));
    test.Set("SetOverstate", 0);

    EXPECT_TRUE(test.file->Close());
    EXPECT_FALSE(test.file->IsOpen());
    EXPECT_FALSE(test.file->ReadAt(0, 10, bytes.data(), &count));
    EXPECT_TRUE(log.Contains("ManagedStreamFile: Stream Seek method is not valid"));
    EXPECT_EQ(test.file->Size(), 0u);
    EXPECT_TRUE(log.Contains("ManagedStreamFile: Stream Size method is not valid"));
}

TEST(ManagedStreamFileTest, AnEntryOverTheStreamReadsLikeAFile)
{
    ManagedClassPtr klass = CountingStreamClass();
    ASSERT_NE(klass, nullptr);
    ManagedMethodCall make;
    make.ConstructForMethodByName(klass, "Make");
    make.AddInt(3000);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr stream = make.InvokeReturningObject(&exception);
    ManagedReference reference;
    reference.AcquireStrong(stream);
    FileEntry entry;
    CreateManagedStreamFileEntry(entry, kMemFile, stream, scripting::GetCurrentDomain(), 0, reference);
    ASSERT_NE(entry.GetFileHandler(), nullptr);
    EXPECT_EQ(entry.Size(), 3000u);
}
}
