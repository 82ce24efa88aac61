/*
 * Exercises the layer that serves "mem:" paths, mostly through FileEntry and FileAccessor as
 * engine code would use it. The fixture acquires the layer before a test and empties and releases
 * it afterwards, so files left behind by one test do not reach the next. Its helpers write, read
 * and list whole files. Tests then compare contents, listing order, lock state and use counts.
 */
#include "Runtime/files/MemoryFileSystem.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/tests/FileTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Names;

// Holds the memory layer for the length of one test. Paths starting with "mem:" reach it only
// while it is acquired, so the base set-up runs first and the base tear-down last.
class MemoryFileSystemTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        m_Memory = FileSystem().AcquireMemoryFileSystem();
    }

    void TearDown() override
    {
        // Leaves the shared memory layer empty for the next test.
        FileInfoList list;
        uint64_t userValue = 0;
        // Lists just the top level, since the recursive delete below takes whatever lies under a
        // folder with it. This has to happen before the release, while "mem:" paths still lead to
        // this layer.
        m_Memory->Enumerate("mem:/", list, false, &userValue, 0);
        for (size_t i = 0; i < list.size(); ++i)
        {
            FileEntry entry(list[i].m_Path);
            entry.Delete(true);
        }
        FileSystem().ReleaseMemoryFileSystem();
        FileSystemTest::TearDown();
    }

    // Replaces the contents of an existing file. Returns false if the open, the write or the close
    // fails, so callers can assert on one value.
    bool WriteMemoryFile(const char* path, const std::string& contents)
    {
        FileAccessor file;
        if (!file.Open(path, kFileWrite, 0))
            return false;
        uint64_t count = 0;
        return file.Write(contents.size(), contents.data(), &count) && file.Close();
    }

    // Returns the marker "<unopened>" when the open fails, which keeps a missing or locked file
    // apart from an empty one.
    std::string ReadMemoryFile(const char* path)
    {
        FileAccessor file;
        if (!file.Open(path, kFileRead, 0))
            return "<unopened>";
        std::string contents(file.Size(), '\0');
        uint64_t count = 0;
        if (!contents.empty())
            file.Read(contents.size(), contents.data(), &count);
        return contents;
    }

    // Returns the paths in the order the layer lists them. Callers compare whole vectors, so that
    // order is part of what they check.
    Names List(const char* path, bool recursive, uint32_t filter)
    {
        FileInfoList list;
        uint64_t userValue = 0;
        EXPECT_TRUE(m_Memory->Enumerate(path, list, recursive, &userValue, filter));
        Names names;
        for (size_t i = 0; i < list.size(); ++i)
            names.push_back(list[i].m_Path);
        return names;
    }

    MemoryFileSystem* m_Memory = nullptr;
};
} // namespace

TEST_F(MemoryFileSystemTest, FilesKeepTheirLetterCaseButMatchAnyCase)
{
    // No folder entry is made for "A": writing the file succeeds without one, and the checks below
    // find neither a directory nor a file at "mem:/A".
    ASSERT_TRUE(WriteMemoryFile("mem:/A/B.txt", "hello"));
    FileEntry lower("mem:/a/b.txt");
    EXPECT_EQ(m_Memory, lower.GetFileSystem());
    EXPECT_TRUE(lower.Exists());
    EXPECT_EQ(5u, lower.Size());
    FileEntry folder("mem:/A");
    EXPECT_FALSE(folder.IsDirectory());
    EXPECT_FALSE(folder.Exists());
    // The stored spelling comes back although the lookups used lower case. The form of the listed
    // paths follows the argument: "mem:/" gives prefixed paths, an empty path gives bare ones.
    EXPECT_EQ((Names{"mem:/A/B.txt"}), List("mem:/", true, 0));
    EXPECT_EQ((Names{"A/B.txt"}), List("", true, 0));
    EXPECT_EQ("hello", ReadMemoryFile("mem:/a/B.TXT"));
    // A key loses the "mem:" prefix and the trailing slash.
    EXPECT_STREQ("data/level1.bytes", m_Memory->MakeKey("mem:data/level1.bytes/").c_str());
}

TEST_F(MemoryFileSystemTest, AFileOpenForWritingRefusesOtherOpens)
{
    FileAccessor writer;
    ASSERT_TRUE(writer.Open("mem:/w", kFileWrite, 0));
    FileEntry entry("mem:/w");
    EXPECT_TRUE(entry.IsLocked());
    FileAccessor second;
    EXPECT_FALSE(second.Open("mem:/w", kFileWrite, 0));
    // A refused open leaves no error on the entry, so callers must go by the return value.
    EXPECT_EQ(0, second.GetEntry().GetError());
    FileAccessor reader;
    EXPECT_FALSE(reader.Open("mem:/w", kFileRead, 0));
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(entry.IsLocked());
    // Reuses the accessor whose open was refused: a failed open must leave it fit for another try.
    EXPECT_TRUE(second.Open("mem:/w", kFileWrite, 0));
    EXPECT_TRUE(second.Close());
    EXPECT_TRUE(reader.Open("mem:/w", kFileRead, 0));
    // Files open for reading may still be opened for writing.
    FileAccessor later;
    // The reader is still open here. A writer shuts others out, but a reader does not stop a later
    // writer.
    EXPECT_TRUE(later.Open("mem:/w", kFileReadWrite, 0));
}

TEST_F(MemoryFileSystemTest, OpenModes)
{
    FileAccessor missing;
    EXPECT_FALSE(missing.Open("mem:/missing", kFileRead, 0));
    FileAccessor invalid;
    // A mode value of 4 is refused, and no file needs to exist for that.
    EXPECT_FALSE(invalid.Open("mem:/invalid", 4, 0));
    {
        FileAccessor created;
        // Read-write creates a missing file, whereas the plain read above does not.
        EXPECT_TRUE(created.Open("mem:/created", kFileReadWrite, 0));
        EXPECT_EQ(0u, created.Size());
    }
    ASSERT_TRUE(WriteMemoryFile("mem:/log", "ab"));
    {
        FileAccessor appender;
        ASSERT_TRUE(appender.Open("mem:/log", kFileAppend, 0));
        // Appending starts at the old end, 2 bytes in, so writing "c" turns "ab" into "abc". The
        // mode gives no right to read.
        EXPECT_EQ(2u, appender.Position());
        uint64_t count = 0;
        EXPECT_TRUE(appender.Write(1, "c", &count));
        char byte;
        EXPECT_FALSE(appender.ReadAt(0, 1, &byte, &count));
    }
    EXPECT_EQ("abc", ReadMemoryFile("mem:/log"));
    // Write mode drops the old contents: the result is "z", not "zbc".
    ASSERT_TRUE(WriteMemoryFile("mem:/log", "z"));
    EXPECT_EQ("z", ReadMemoryFile("mem:/log"));
}

TEST_F(MemoryFileSystemTest, DeleteKeepsNeighboursThatOnlyShareThePrefix)
{
    FileEntry dir("mem:/dir");
    ASSERT_TRUE(dir.CreateDirectory());
    EXPECT_FALSE(dir.CreateDirectory());
    ASSERT_TRUE(WriteMemoryFile("mem:/dir/x", "x"));
    // "dir.txt" begins with the same letters as "dir" but lies outside it. Deleting the tree has
    // to match up to a path separator, or this file would go too.
    ASSERT_TRUE(WriteMemoryFile("mem:/dir.txt", "t"));
    // Without the recursive flag a folder that still has children is kept. Once it is empty, as
    // further down, the same call succeeds.
    EXPECT_FALSE(dir.Delete(false));
    EXPECT_TRUE(dir.Delete(true));
    EXPECT_FALSE(FileEntry("mem:/dir/x").Exists());
    EXPECT_TRUE(FileEntry("mem:/dir.txt").Exists());

    ASSERT_TRUE(dir.CreateDirectory());
    EXPECT_TRUE(dir.Delete(false));
    FileEntry root("mem:/");
    // The root cannot be deleted even recursively, which is why TearDown removes its children one
    // by one.
    EXPECT_FALSE(root.Delete(true));
    EXPECT_FALSE(FileEntry("mem:/none").Delete(true));
}

TEST_F(MemoryFileSystemTest, CopiesShareBytesUntilOneIsWritten)
{
    ASSERT_TRUE(WriteMemoryFile("mem:/a", "old"));
    FileEntry a("mem:/a");
    FileEntry b("mem:/b");
    ASSERT_TRUE(a.GetFileSystem()->Copy(a, b));
    // The copy shares the storage, so two files use it. The next write gives "mem:/a" storage of
    // its own and leaves the old bytes to "mem:/b".
    EXPECT_EQ(2, m_Memory->GetUseCount("mem:/a"));
    ASSERT_TRUE(WriteMemoryFile("mem:/a", "new"));
    EXPECT_EQ("new", ReadMemoryFile("mem:/a"));
    EXPECT_EQ("old", ReadMemoryFile("mem:/b"));

    FileEntry c("mem:/c");
    ASSERT_TRUE(b.GetFileSystem()->Copy(b, c));
    // The same check from the other side: this time the copied-from file was itself a copy. After
    // the write "mem:/c" is the sole user of the old bytes, hence the count of 1.
    ASSERT_TRUE(WriteMemoryFile("mem:/b", "bbb"));
    EXPECT_EQ("old", ReadMemoryFile("mem:/c"));
    EXPECT_EQ(1, m_Memory->GetUseCount("mem:/c"));
    // Copying a file onto itself keeps it.
    ASSERT_TRUE(c.GetFileSystem()->Copy(c, c));
    EXPECT_EQ("old", ReadMemoryFile("mem:/c"));
}

TEST_F(MemoryFileSystemTest, RenameMovesADirectoryTree)
{
    ASSERT_TRUE(FileEntry("mem:/d").CreateDirectory());
    ASSERT_TRUE(FileEntry("mem:/d/e").CreateDirectory());
    ASSERT_TRUE(WriteMemoryFile("mem:/d/e/f", "f"));
    FileEntry d("mem:/d");
    FileEntry g("mem:/g");
    // One rename has to rewrite the paths of everything below: "d/e/f" becomes "g/e/f", and the
    // listing shows that nothing stays behind under "d".
    ASSERT_TRUE(d.Rename(g));
    EXPECT_TRUE(FileEntry("mem:/g").IsDirectory());
    EXPECT_TRUE(FileEntry("mem:/g/e").IsDirectory());
    EXPECT_EQ("f", ReadMemoryFile("mem:/g/e/f"));
    EXPECT_EQ((Names{"g", "g/e", "g/e/f"}), List("", true, 0));

    // Renaming onto a directory, or onto the source itself, fails.
    ASSERT_TRUE(WriteMemoryFile("mem:/file", "1"));
    FileEntry file("mem:/file");
    EXPECT_FALSE(file.Rename(g));
    EXPECT_FALSE(file.Rename(file));
}

TEST_F(MemoryFileSystemTest, EnumerateListsChildrenAndFilters)
{
    ASSERT_TRUE(FileEntry("mem:/dir").CreateDirectory());
    ASSERT_TRUE(FileEntry("mem:/dir/sub").CreateDirectory());
    ASSERT_TRUE(WriteMemoryFile("mem:/dir/a", "a"));
    ASSERT_TRUE(WriteMemoryFile("mem:/dir/a.TMP", "t"));
    ASSERT_TRUE(WriteMemoryFile("mem:/dir/sub/b", "b"));
    ASSERT_TRUE(WriteMemoryFile("mem:/dir.txt", "x"));
    // Just the direct children, folders included. "mem:/dir.txt" shares the prefix but is no
    // child, so it must not appear.
    EXPECT_EQ((Names{"mem:/dir/a", "mem:/dir/a.TMP", "mem:/dir/sub"}), List("mem:/dir", false, 0));
    EXPECT_EQ((Names{"mem:/dir/a", "mem:/dir/a.TMP", "mem:/dir/sub", "mem:/dir/sub/b"}), List("mem:/dir", true, 0));
    // The upper-case ".TMP" is skipped as a temporary file too, so the extension is matched
    // without regard to case.
    EXPECT_EQ((Names{"mem:/dir/a"}), List("mem:/dir", false, kEnumerateSkipDirectories | kEnumerateSkipTemporaryFiles));
    FileInfoList list;
    uint64_t userValue = 0;
    // A missing folder is a failure, not an empty list.
    EXPECT_FALSE(m_Memory->Enumerate("mem:/none", list, false, &userValue, 0));
}

TEST_F(MemoryFileSystemTest, PathsAndFlags)
{
    // The layer accepts a path with "mem:" further in, but calls it absolute only when it starts
    // there.
    EXPECT_TRUE(m_Memory->AcceptsPath("/home/x/mem:/y"));
    EXPECT_FALSE(m_Memory->IsAbsolutePath("/home/x/mem:/y"));
    EXPECT_TRUE(m_Memory->IsAbsolutePath("mem:/y"));
    EXPECT_STREQ("mem:/y", m_Memory->ToAbsolutePath("y").c_str());

    ASSERT_TRUE(WriteMemoryFile("mem:/f", "1"));
    FileEntry f("mem:/f");
    EXPECT_FALSE(f.IsFlaggedFile());
    // The second argument turns the flag on and the first turns it off: (0, 4) sets it, (4, 0)
    // clears it.
    EXPECT_TRUE(f.SetFileFlags(0, 4));
    EXPECT_TRUE(f.IsFlaggedFile());
    EXPECT_TRUE(f.SetFileFlags(4, 0));
    EXPECT_FALSE(f.IsFlaggedFile());
    EXPECT_FALSE(FileEntry("mem:/none").SetFileFlags(0, 4));
    EXPECT_FALSE(f.Lock(kFileLockExclusive));
    EXPECT_FALSE(f.IsReadOnly());
    EXPECT_EQ(kFileErrorNotSupported, f.GetError());

    FileEntry parent;
    EXPECT_TRUE(f.GetParent(parent));
    EXPECT_EQ(m_Memory, parent.GetFileSystem());
    // The parent is the root folder, where no file can be created.
    EXPECT_FALSE(m_Memory->CreateEmptyFile(parent));

    // AddFile keeps using these bytes without copying, as the pointer comparison below shows. They
    // must outlive the file, which is removed in TearDown after this function has returned, so the
    // array is static. The length 5 leaves out the terminator.
    static char bytes[] = "added";
    EXPECT_TRUE(m_Memory->AddFile("mem:/added", bytes, 5, false));
    EXPECT_EQ("added", ReadMemoryFile("mem:/added"));
    void* pointer = nullptr;
    uint64_t length = 0;
    EXPECT_TRUE(m_Memory->AcquireFileData("mem:/added", &pointer, &length));
    EXPECT_EQ(bytes, pointer);
    EXPECT_EQ(5u, length);
    EXPECT_TRUE(m_Memory->ReleaseFileData("mem:/added", pointer));
    EXPECT_FALSE(m_Memory->AcquireFileData("mem:/none", &pointer, &length));
}
