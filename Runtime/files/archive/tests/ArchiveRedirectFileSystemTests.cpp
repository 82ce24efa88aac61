/*
 * Exercises the layer that answers "archive:/" paths, either from archives added to it or by
 * sending a single path to another file. The layer is one shared object: the tests fetch it
 * through GetArchiveRedirectFileSystem and the fixture destroys it after each of them. Adding an
 * archive or a redirect mounts it in the file system, and removing the last archive unmounts it
 * again. The last test changes redirects on one thread while another binds paths.
 */
#include "Runtime/files/archive/ArchiveRedirectFileSystem.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/ArchiveFileSystem.h"
#include "Runtime/files/archive/tests/ArchiveTestSupport.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace archive_test;

namespace
{
class ArchiveRedirectTest : public FileSystemTest
{
protected:
    // The redirect tests end with the layer still mounted. Destroying it here, ahead of the base
    // cleanup, keeps its redirects out of the next test.
    void TearDown() override
    {
        DestroyArchiveRedirectFileSystem();
        FileSystemTest::TearDown();
    }

    // A failed open returns a marker text instead of failing the test, so a test can expect it.
    // The path handed back is the one the entry holds after redirection, and it is left alone when
    // the open fails.
    static std::string Read(const char* path, std::string* boundPath = nullptr)
    {
        FileAccessor file;
        if (!file.Open(path, kFileRead, 0))
            return "<not opened>";
        if (boundPath != nullptr)
            *boundPath = file.GetEntry().GetPath();
        std::string out(file.Size(), '\0');
        uint64_t read = 0;
        file.Read(out.size(), out.data(), &read);
        out.resize(read);
        return out;
    }
};
} // namespace

TEST_F(ArchiveRedirectTest, MountedWhileItHoldsAnArchive)
{
    ArchiveRedirectFileSystem* redirect = GetArchiveRedirectFileSystem();
    EXPECT_EQ(redirect, GetArchiveRedirectFileSystem());
    EXPECT_STREQ("ArchiveRedirect", redirect->GetName());
    // With nothing added yet, the layer must not be the handler for its own prefix.
    EXPECT_NE(static_cast<FileSystemLayer*>(redirect), FileSystem().FindHandler("archive:/CAB-1/CAB-1"));

    ArchiveBytes bytes;
    bytes.blocks = {Lz4Block("bundle bytes")};
    // The node's size of 12 is the length of "bundle bytes".
    bytes.nodes = {{0, 12, 4, "CAB-1"}};
    WriteFile(Path("bundle"), bytes.Build());
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    ASSERT_EQ(0, reader->ReadHeader(Path("bundle").c_str(), 0));
    // The file is let go after the header is read, yet the read through the layer below must still
    // deliver the data.
    reader->ReleaseFile();
    // The mount point is set before the archive is added. With it the node is reached as prefix,
    // "CAB-1/" and node path, hence "archive:/CAB-1/CAB-1".
    reader->SetMountPoint("CAB-1/");
    EXPECT_TRUE(redirect->AddArchive(reader));
    EXPECT_TRUE(redirect->IsMounted());
    EXPECT_EQ(static_cast<FileSystemLayer*>(redirect), FileSystem().FindHandler("archive:/CAB-1/CAB-1"));
    EXPECT_EQ("bundle bytes", Read("archive:/CAB-1/CAB-1"));
    EXPECT_EQ("<not opened>", Read("archive:/CAB-1/none"));
    redirect->RemoveArchive(reader);
    EXPECT_FALSE(redirect->IsMounted());
    EXPECT_NE(static_cast<FileSystemLayer*>(redirect), FileSystem().FindHandler("archive:/CAB-1/CAB-1"));
    reader->Release();

    // A failed mount leaves the layer unmounted again.
    EXPECT_FALSE(redirect->MountArchive(Path("none").c_str()));
    EXPECT_FALSE(redirect->IsMounted());
}

TEST_F(ArchiveRedirectTest, RedirectsSendSinglePathsElsewhere)
{
    ArchiveRedirectFileSystem* redirect = GetArchiveRedirectFileSystem();
    WriteFile(Path("one.txt"), "one");
    WriteFile(Path("two.txt"), "two");
    redirect->AddRedirect("archive:/a/b.txt", Path("one.txt").c_str());
    std::string bound;
    EXPECT_EQ("one", Read("archive:/a/b.txt", &bound));
    EXPECT_EQ(Path("one.txt"), bound);
    // Both slashes after the colon are removed, and a path without the prefix comes back as it is.
    EXPECT_STREQ("a/b.txt", redirect->StripPrefix("archive://a/b.txt"));
    EXPECT_STREQ("other", redirect->StripPrefix("other"));

    redirect->AddRedirect("archive:/x", Path("one.txt").c_str());
    // A second redirect for the same key replaces the first. Keys are compared with case, so
    // "archive:/X" finds nothing.
    redirect->AddRedirect("archive:/x", Path("two.txt").c_str());
    EXPECT_EQ("two", Read("archive:/x"));
    EXPECT_EQ("<not opened>", Read("archive:/X"));
    EXPECT_STREQ("archive:/rel", redirect->ToAbsolutePath("rel").c_str());
    EXPECT_STREQ("archive:/abs", redirect->ToAbsolutePath("archive:/abs").c_str());

    redirect->RemoveRedirect("archive:/x");
    redirect->RemoveRedirect("archive:/a/b.txt");
    // Without an archive file system the layer stays mounted.
    EXPECT_TRUE(redirect->IsMounted());
}

TEST_F(ArchiveRedirectTest, PathsAreBoundWhileRedirectsChangeOnAnotherThread)
{
    ArchiveRedirectFileSystem* redirect = GetArchiveRedirectFileSystem();
    WriteFile(Path("target.txt"), "target");
    redirect->EnsureMounted();
    // Each thread adds one and waits for the count to reach 2, so neither loop starts before both
    // threads are running and the two really overlap.
    std::atomic<int> started{0};
    std::thread changer([&] {
        started.fetch_add(1);
        while (started.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
        {
            const std::string key = "archive:/key" + std::to_string(i % 64);
            redirect->AddRedirect(key.c_str(), Path("target.txt").c_str());
            // Every third change takes its key out again, so the table grows and shrinks while it
            // is being searched.
            if (i % 3 == 0)
                redirect->RemoveRedirect(key.c_str());
        }
    });
    started.fetch_add(1);
    while (started.load() < 2)
        std::this_thread::yield();
    // Each path is bound to the redirect's target or left as it is, whatever the other
    // thread is doing to the table at that moment: nothing torn, nothing of another key.
    int boundOneWayOrTheOther = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const std::string key = "archive:/key" + std::to_string(i % 64);
        // Constructing the entry binds the path; no file is opened.
        FileEntry entry(key.c_str());
        boundOneWayOrTheOther += entry.GetPath() == Path("target.txt") || entry.GetPath() == key ? 1 : 0;
    }
    changer.join();
    EXPECT_EQ(2000, boundOneWayOrTheOther);
    // Afterwards each key is redirected exactly when the last change of it was an add.
    for (int key = 0; key < 64; ++key)
    {
        // Works out the last i that touched the key. Since 2000 = 31 * 64 + 16, keys 0 to 15 were
        // last changed at 1984 + key and the others at 1920 + key. Key 2 ends at 1986, which 3
        // divides, so it was removed; key 16 ends at 1936 and stays redirected.
        const int lastChange = key < 2000 % 64 ? 1984 + key : 1920 + key;
        const std::string path = "archive:/key" + std::to_string(key);
        FileEntry entry(path.c_str());
        EXPECT_EQ(lastChange % 3 != 0 ? Path("target.txt") : path, std::string(entry.GetPath())) << path;
    }
}
