/*
 * Checks file entries, accessors, tree copies and directory visits against three places that hold
 * data: a temporary folder on disk, the memory layer under "mem:", and a second memory layer under
 * "bad:" that fails on request. The fixture mounts the failing layer and routes log output into
 * one shared list, so a test can tell a quiet failure from a reported one. Most of the weight lies
 * on moves between layers, where a rename is refused and the data is copied, the source deleted,
 * and both sides rolled back when a step fails. Tests set up the files first, then switch a fault
 * on, run the move, and switch the fault off where they must read or clean up through the same
 * layer.
 */
#include "Runtime/files/FileEntry.h"

#include "Runtime/files/DirectoryVisitor.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/LocalFileSystem.h"
#include "Runtime/files/MemoryFileSystem.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/threads/Log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Shared by the hook and the tests. The fixture clears it before each test, and tests that loop
// over cases clear it again so that one case's messages do not count for the next.
std::vector<std::string> g_Errors;

// The output kind is ignored, so an empty list means that nothing at all was logged, not merely
// that no error was. Text beyond 2047 characters is cut off by vsnprintf.
bool CaptureErrors(LogOutputKind, const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Errors.push_back(buffer);
    return false;
}

// A memory layer under "bad:" that can be told to fail: opening for reading or for
// writing, renaming (reported as not supported, or failing once a number of renames
// went through), and deleting one path part way (the directory loses its first
// children, then the delete fails).
class FaultyLayer : public MemoryFileSystem
{
public:
    FaultyLayer() : MemoryFileSystem("bad:/") {}

    bool Open(FileEntry& entry, int32_t mode, int32_t flags) override
    {
        // Modes other than kFileRead count as writing, so an open for both reading and writing is
        // stopped by m_FailWrites and not by m_FailReads.
        if ((m_FailReads && mode == kFileRead) || (m_FailWrites && mode != kFileRead))
        {
            // The base class is not reached on this path, so the reason has to be put on the entry
            // here.
            entry.SetError(kFileErrorOther);
            return false;
        }
        return MemoryFileSystem::Open(entry, mode, flags);
    }

    bool Rename(FileEntry& source, FileEntry& target) override
    {
        // Tested before the count, so an unsupported rename does not use up one of the allowed
        // ones.
        if (m_RenameUnsupported)
            return Unsupported(source);
        // Zero refuses, while a negative count passes this test and the next and is never lowered.
        // With 1, the first rename lowers the count to 0 and goes ahead, and the second is
        // refused.
        if (m_RenamesAllowed == 0)
        {
            source.SetError(kFileErrorAccessDenied);
            return false;
        }
        if (m_RenamesAllowed > 0)
            --m_RenamesAllowed;
        return MemoryFileSystem::Rename(source, target);
    }

    bool Delete(FileEntry& entry, bool recursive) override
    {
        // The path must match exactly. Deleting "bad:/dir/a" therefore still works while
        // "bad:/dir" is set to fail, which lets a rollback tidy up single children.
        if (m_PartialDelete.empty() || m_PartialDelete != entry.GetPath())
            return MemoryFileSystem::Delete(entry, recursive);
        FileInfoList children;
        uint64_t userValue = 0;
        Enumerate(entry.GetPath(), children, false, &userValue, 0);
        // Stops one short of the end, so the last child listed survives: of three children two are
        // deleted. Writing i + 1 < size() instead of i < size() - 1 keeps an empty list from
        // wrapping around to a huge bound.
        for (size_t i = 0; i + 1 < children.size(); ++i)
        {
            FileEntry child(children[i].m_Path);
            // The qualified call goes straight to the base class, past the fault check in this
            // override.
            MemoryFileSystem::Delete(child, true);
        }
        entry.SetError(kFileErrorAccessDenied);
        return false;
    }

    // These switches stay as a test sets them. A test that reads or deletes through "bad:"
    // afterwards has to reset the ones that would get in its way.
    bool m_FailReads = false;
    bool m_FailWrites = false;
    bool m_RenameUnsupported = false;
    int m_RenamesAllowed = -1; // -1: no limit
    std::string m_PartialDelete;
};

class FileEntryTest : public FileSystemTest
{
protected:
    // The base set-up has to come first, since it makes sure that the file system used here
    // exists. The earlier hook is saved before it is replaced, so that TearDown can put it back.
    void SetUp() override
    {
        FileSystemTest::SetUp();
        m_Memory = FileSystem().AcquireMemoryFileSystem();
        FileSystem().Mount(&m_Faulty);
        g_Errors.clear();
        m_SavedHook = GetLogOutputHook();
        SetLogOutputHook(CaptureErrors);
    }

    // Undoes SetUp in reverse. The failing layer is a member of the fixture, so it must be
    // unmounted before the fixture goes away, and the base tear-down comes last because it may
    // destroy the file system. "mem:/" is emptied by hand because a file system that existed
    // before the test outlives it.
    void TearDown() override
    {
        SetLogOutputHook(m_SavedHook);
        FileSystem().Unmount(&m_Faulty);
        FileInfoList list;
        FileSystem().EnumerateDirectory("mem:/", list, false, 0);
        for (size_t i = 0; i < list.size(); ++i)
            FileEntry(list[i].m_Path).Delete(true);
        FileSystem().ReleaseMemoryFileSystem();
        FileSystemTest::TearDown();
    }

    // Goes through the file system, so it reaches "mem:" and "bad:" paths, which the base class's
    // WriteFile cannot. A failed close counts as a failed write.
    static bool Write(const char* path, const std::string& contents)
    {
        FileAccessor file;
        uint64_t count = 0;
        return file.Open(path, kFileWrite, 0) && file.Write(contents.size(), contents.data(), &count) && file.Close();
    }

    // The marker tells a file that cannot be opened from an empty one, which gives "". While
    // m_FailReads is set, files under "bad:" give the marker too.
    static std::string Read(const char* path)
    {
        FileAccessor file;
        if (!file.Open(path, kFileRead, 0))
            return "<missing>";
        std::string contents(file.Size(), '\0');
        uint64_t count = 0;
        if (!contents.empty())
            file.Read(contents.size(), contents.data(), &count);
        return contents;
    }

    MemoryFileSystem* m_Memory = nullptr;
    // Googletest builds a new fixture object for each test, so a test starts with an empty layer
    // and with its faults switched off.
    FaultyLayer m_Faulty;
    LogOutputHook m_SavedHook = nullptr;
};
} // namespace

TEST_F(FileEntryTest, BindingCopyingAndUnboundEntries)
{
    FileEntry unbound;
    EXPECT_FALSE(unbound.IsBound());
    EXPECT_FALSE(unbound.Exists());
    EXPECT_EQ(0u, unbound.Size());
    EXPECT_EQ(0, unbound.LastModified().m_Ticks);

    // Backslashes become forward slashes, and a path without a layer prefix is bound to the local
    // disk.
    FileEntry entry("a\\b\\c");
    EXPECT_STREQ("a/b/c", entry.GetPath());
    EXPECT_EQ(static_cast<FileSystemLayer*>(FileSystem().GetLocalFileSystem()), entry.GetFileSystem());

    FileAccessor open;
    ASSERT_TRUE(open.Open(Path("file").c_str(), kFileWrite, 0));
    // A copy takes the path but not the open handle, which stays with the accessor's entry alone.
    FileEntry copy(open.GetEntry());
    EXPECT_EQ(nullptr, copy.GetHandle());
    EXPECT_STREQ(open.GetEntry().GetPath(), copy.GetPath());
    // Assigning through a reference makes this a self-assignment. The assignment after it must
    // change the layer along with the path, from the disk to memory.
    FileEntry& same = copy;
    copy = same;
    copy = FileEntry("mem:/x");
    EXPECT_EQ(m_Memory, copy.GetFileSystem());

    EXPECT_STREQ("whole", FileEntry::GetLastPathComponent("whole"));
    EXPECT_STREQ("c", FileEntry::GetLastPathComponent("a/b/c"));
}

TEST_F(FileEntryTest, AccessorsCloseWhatTheyOpened)
{
    FileAccessor never;
    // Closing an accessor that never opened anything succeeds, while reading from it fails, even
    // for one byte with null pointers.
    EXPECT_TRUE(never.Close());
    EXPECT_FALSE(never.Read(1, nullptr, nullptr));
    {
        FileAccessor file;
        ASSERT_TRUE(file.Open("mem:/open", kFileWrite, 0));
        // A separate entry for the same path sees the lock, so the lock belongs to the file and
        // not to the accessor. Leaving the scope closes the file without a call to Close.
        EXPECT_TRUE(FileEntry("mem:/open").IsLocked());
    }
    EXPECT_FALSE(FileEntry("mem:/open").IsLocked());

    // Re-opening an accessor closes its earlier file first.
    FileAccessor reused;
    ASSERT_TRUE(reused.Open("mem:/first", kFileWrite, 0));
    ASSERT_TRUE(reused.Open("mem:/second", kFileWrite, 0));
    EXPECT_FALSE(FileEntry("mem:/first").IsLocked());
    EXPECT_TRUE(FileEntry("mem:/second").IsLocked());
}

TEST_F(FileEntryTest, RenameBetweenLayersChangesNothing)
{
    ASSERT_TRUE(Write("mem:/m", "memory"));
    WriteFile(Path("d"), "disk");
    FileEntry memory("mem:/m");
    FileEntry disk(Path("d").c_str());
    // Rename does not fall back to copying as Move does. The error is left on the source entry,
    // and both files keep their contents.
    EXPECT_FALSE(memory.Rename(disk));
    EXPECT_EQ(kFileErrorDifferentFileSystems, memory.GetError());
    EXPECT_EQ("memory", Read("mem:/m"));
    EXPECT_EQ("disk", ReadFile(Path("d")));
}

TEST_F(FileEntryTest, MoveWithinOneLayerIsARename)
{
    WriteFile(Path("from"), "data");
    FileEntry from(Path("from").c_str());
    FileEntry to(Path("to").c_str());
    EXPECT_TRUE(from.Move(to, 0));
    EXPECT_FALSE(PathExists(Path("from")));
    EXPECT_EQ("data", ReadFile(Path("to")));
}

TEST_F(FileEntryTest, MoveFromMemoryToDiskCopiesThenDeletes)
{
    ASSERT_TRUE(Write("mem:/m", "payload"));
    FileEntry source("mem:/m");
    FileEntry target(Path("moved").c_str());
    EXPECT_TRUE(source.Move(target, 0));
    // A new entry asks the layer afresh, so the answer does not depend on anything the moved entry
    // may hold.
    EXPECT_FALSE(FileEntry("mem:/m").Exists());
    EXPECT_EQ("payload", ReadFile(Path("moved")));
}

TEST_F(FileEntryTest, MoveOntoAnExistingFileKeepsABackupUntilDone)
{
    ASSERT_TRUE(Write("mem:/m", "new"));
    WriteFile(Path("target"), "old");
    FileEntry source("mem:/m");
    FileEntry target(Path("target").c_str());
    // With this flag the old target is set aside as "target.bak" while the copy runs. After a
    // success neither the backup nor a log message may remain.
    EXPECT_TRUE(source.Move(target, kFileMoveKeepBackup));
    EXPECT_EQ("new", ReadFile(Path("target")));
    EXPECT_FALSE(PathExists(Path("target.bak")));
    EXPECT_TRUE(g_Errors.empty());
}

TEST_F(FileEntryTest, AFailedMoveRestoresTheTargetFromItsBackup)
{
    ASSERT_TRUE(Write("bad:/source", "new"));
    m_Faulty.m_FailReads = true;
    WriteFile(Path("target"), "old");
    FileEntry source("bad:/source");
    FileEntry target(Path("target").c_str());
    // The source exists but cannot be opened, so the move fails after a target was already there
    // to be set aside. The old file must be back under its own name with no backup left over.
    EXPECT_FALSE(source.Move(target, kFileMoveKeepBackup));
    EXPECT_EQ("old", ReadFile(Path("target")));
    EXPECT_FALSE(PathExists(Path("target.bak")));
    // Read would answer "<missing>" if reads were still failing.
    m_Faulty.m_FailReads = false;
    EXPECT_EQ("new", Read("bad:/source"));
    EXPECT_TRUE(g_Errors.empty()) << g_Errors.front();
}

// A move whose copy fails, or cannot happen, without a backup: the existing target
// is left exactly as it was, the source is kept, and the move answers false.
TEST_F(FileEntryTest, AFailedMoveWithoutBackupKeepsAnExistingTarget)
{
    // prepare is a plain function pointer, so its lambdas cannot capture the fixture and get the
    // failing layer as an argument. They return void because ASSERT_TRUE leaves the function with
    // a plain return.
    struct Case
    {
        const char* name;
        const char* source;
        void (*prepare)(FaultyLayer& faulty);
    };
    const Case cases[] = {
        {"missing source", "mem:/missing.txt", [](FaultyLayer&) {}},
        {"unreadable source", "bad:/source", [](FaultyLayer& faulty) {
             ASSERT_TRUE(Write("bad:/source", "new"));
             faulty.m_FailReads = true;
         }},
        {"memory folder with a file", "mem:/folder", [](FaultyLayer&) {
             ASSERT_TRUE(FileEntry("mem:/folder").CreateDirectory());
             ASSERT_TRUE(Write("mem:/folder/child", "child"));
         }},
        {"empty memory folder", "mem:/folder", [](FaultyLayer&) { ASSERT_TRUE(FileEntry("mem:/folder").CreateDirectory()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_Errors.clear();
        c.prepare(m_Faulty);
        // Taken before the move, so that one check covers both kinds of case: a missing source
        // must stay missing, and an existing one must still be there.
        const bool sourceExisted = FileEntry(c.source).Exists();
        WriteFile(Path("target"), "old");
        FileEntry source(c.source);
        FileEntry target(Path("target").c_str());
        EXPECT_FALSE(source.Move(target, 0));
        EXPECT_EQ("old", ReadFile(Path("target")));
        EXPECT_EQ(sourceExisted, FileEntry(c.source).Exists());
        EXPECT_TRUE(g_Errors.empty()) << g_Errors.front();
        m_Faulty.m_FailReads = false;
        // The last two cases both use "mem:/folder". Without this delete the folder meant to be
        // empty would still hold the child of the case before it.
        FileEntry(c.source).Delete(true);
    }
}

// Each message of the move names what it could not do and where the data is.
TEST_F(FileEntryTest, MoveFailuresThatLeaveDataBehindAreReported)
{
    // moved is the answer expected from Move. It is separate from the message because a move can
    // succeed and still have something to report.
    struct Case
    {
        const char* name;
        const char* source;
        const char* target;
        void (*prepare)(FaultyLayer& faulty);
        bool moved;
        const char* message;
    };
    const Case cases[] = {
        {"backup not deleted", "mem:/new", "bad:/target",
            [](FaultyLayer& faulty) {
                ASSERT_TRUE(Write("mem:/new", "new"));
                ASSERT_TRUE(Write("bad:/target", "old"));
                // Only the backup's path is refused. By the time it is deleted the new data is in
                // place, so the move answers true and the stale backup is merely reported.
                faulty.m_PartialDelete = "bad:/target.bak";
            },
            true, "Unable to delete backup after file move operation from 'mem:/new' to 'bad:/target'."},
        {"rollback failed", "mem:/missing", "bad:/target",
            [](FaultyLayer& faulty) {
                // The source is never created, so the copy fails and the backup has to be renamed
                // back, which is the second rename.
                ASSERT_TRUE(Write("bad:/target", "old"));
                faulty.m_RenamesAllowed = 1; // the target becomes the backup, and stays it
            },
            false,
            "Error while rolling data back after failed file move operation from 'mem:/missing' to 'bad:/target'. Backup is "
            "located at 'bad:/target.bak'"},
        {"cleanup failed", "mem:/dir", "bad:/dir",
            [](FaultyLayer& faulty) {
                // "bad:/dir" does not exist beforehand. The copy creates the folder, fails to open
                // "a" for writing, and then cannot delete the folder it made.
                ASSERT_TRUE(FileEntry("mem:/dir").CreateDirectory());
                ASSERT_TRUE(Write("mem:/dir/a", "A"));
                faulty.m_FailWrites = true;
                faulty.m_PartialDelete = "bad:/dir";
            },
            false, "Unable to cleanup copied data after failed file move operation from 'mem:/dir' to 'bad:/dir'."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.prepare(m_Faulty);
        // Cleared after the preparation, so that exactly one message has to come from the move
        // itself.
        g_Errors.clear();
        FileEntry source(c.source);
        FileEntry target(c.target);
        EXPECT_EQ(c.moved, source.Move(target, kFileMoveKeepBackup));
        ASSERT_EQ(1u, g_Errors.size());
        // Searched for rather than compared whole, so text that the logger puts around the message
        // does not matter.
        EXPECT_NE(std::string::npos, g_Errors[0].find(c.message)) << g_Errors[0];
        // The faults go off before the clean-up, since a path still set in m_PartialDelete would
        // refuse to be deleted. The list joins the paths of the different cases, so some are
        // absent each time and the results are ignored.
        m_Faulty.m_FailWrites = false;
        m_Faulty.m_RenamesAllowed = -1;
        m_Faulty.m_PartialDelete.clear();
        for (const char* path : {"bad:/target", "bad:/target.bak", "bad:/dir", "mem:/new", "mem:/dir"})
            FileEntry(path).Delete(true);
    }
}

// A failed copy into an existing folder removes only what it created there.
TEST_F(FileEntryTest, AFailedMoveIntoAFolderRemovesOnlyWhatItCopied)
{
    ASSERT_TRUE(FileEntry("bad:/dir").CreateDirectory());
    ASSERT_TRUE(FileEntry("bad:/dir/sub").CreateDirectory());
    // The unreadable file lies one level down, so the copy has already made "target/sub" when it
    // fails. That folder must go, while "target/old" beside it must stay.
    ASSERT_TRUE(Write("bad:/dir/sub/file", "unreadable"));
    m_Faulty.m_FailReads = true;
    ASSERT_EQ(0, mkdir(Path("target").c_str(), 0755));
    WriteFile(Path("target/old"), "kept");

    FileEntry source("bad:/dir");
    FileEntry target(Path("target").c_str());
    EXPECT_FALSE(source.Move(target, 0));
    EXPECT_EQ("kept", ReadFile(Path("target/old")));
    EXPECT_FALSE(PathExists(Path("target/sub")));
    // Existence is checked rather than contents, because reads through "bad:" are still failing
    // here.
    EXPECT_TRUE(FileEntry("bad:/dir/sub/file").Exists());
}

TEST_F(FileEntryTest, AFailedDirectoryMoveRestoresWhatTheDeleteRemoved)
{
    ASSERT_TRUE(FileEntry("bad:/dir").CreateDirectory());
    ASSERT_TRUE(Write("bad:/dir/a", "A"));
    ASSERT_TRUE(Write("bad:/dir/b", "B"));
    ASSERT_TRUE(Write("bad:/dir/c", "C"));
    ASSERT_EQ(0, mkdir(Path("target").c_str(), 0755));
    WriteFile(Path("target/old"), "kept");
    // A rename that reaches this layer is answered as not supported, so the source cannot be saved
    // or put back by renaming inside it.
    m_Faulty.m_RenameUnsupported = true;
    // The copy succeeds, then deleting the source removes two of its three files and fails. The
    // lost files have to be brought back before the copy is thrown away.
    m_Faulty.m_PartialDelete = "bad:/dir";

    FileEntry source("bad:/dir");
    FileEntry target(Path("target").c_str());
    EXPECT_FALSE(source.Move(target, kFileMoveKeepBackup));

    // The source is whole again, the copy is gone and the old target is back.
    EXPECT_EQ("A", Read("bad:/dir/a"));
    EXPECT_EQ("B", Read("bad:/dir/b"));
    EXPECT_EQ("C", Read("bad:/dir/c"));
    EXPECT_EQ("kept", ReadFile(Path("target/old")));
    EXPECT_FALSE(PathExists(Path("target/a")));
    EXPECT_FALSE(PathExists(Path("target.bak")));
    EXPECT_TRUE(g_Errors.empty()) << g_Errors.front();
}

TEST_F(FileEntryTest, DirectoriesAreCopiedRecursively)
{
    ASSERT_EQ(0, mkdir(Path("tree").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("tree/sub").c_str(), 0755));
    WriteFile(Path("tree/one"), "1");
    WriteFile(Path("tree/sub/two"), "2");
    // A file without bytes must still be created at the target, though there is nothing to write
    // into it.
    WriteFile(Path("tree/empty"), "");
    FileEntry source(Path("tree").c_str());
    FileEntry target("mem:/copy");
    EXPECT_TRUE(CopyFileTree(source, target, 0));
    EXPECT_EQ("1", Read("mem:/copy/one"));
    EXPECT_EQ("2", Read("mem:/copy/sub/two"));
    EXPECT_TRUE(FileEntry("mem:/copy/empty").Exists());
    EXPECT_EQ(0u, FileEntry("mem:/copy/empty").Size());

    // And moved: the directory reaches the disk and leaves memory.
    FileEntry memory("mem:/copy");
    FileEntry disk(Path("back").c_str());
    // Moving a folder between layers takes the same copy and delete as a file, here back to disk
    // at a path that does not exist yet.
    EXPECT_TRUE(memory.Move(disk, 0));
    EXPECT_EQ("2", ReadFile(Path("back/sub/two")));
    EXPECT_FALSE(FileEntry("mem:/copy").Exists());
}

namespace
{
struct Visit
{
    std::vector<std::string> seen;
};

// The name is recorded before the decision, so a folder that is not entered still shows up itself.
// The test looks at the whole path, not just the last component.
bool RecordAndDescendUnlessSkip(const FileInfo& info, void* userData)
{
    static_cast<Visit*>(userData)->seen.push_back(FileEntry::GetLastPathComponent(info.m_Path));
    return strstr(info.m_Path, "skip") == nullptr;
}
} // namespace

TEST_F(FileEntryTest, VisitDirectoryDescendsWhereTheCallbackSays)
{
    ASSERT_EQ(0, mkdir(Path("v").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("v/in").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("v/skip").c_str(), 0755));
    WriteFile(Path("v/in/deep"), "");
    WriteFile(Path("v/skip/hidden"), "");
    Visit visit;
    VisitDirectory(Path("v").c_str(), RecordAndDescendUnlessSkip, &visit, 0);
    // Sorted because a directory listing comes in no fixed order. "hidden" is missing as "skip"
    // was not entered, and the starting folder "v" is not reported either.
    std::sort(visit.seen.begin(), visit.seen.end());
    EXPECT_EQ((std::vector<std::string>{"deep", "in", "skip"}), visit.seen);

    SearchPathList paths;
    paths.Add(Path("v/in").c_str());
    // A search path that does not exist is accepted and adds nothing to the visit, which still
    // answers true.
    paths.Add(Path("missing").c_str());
    EXPECT_EQ(static_cast<FileSystemLayer*>(FileSystem().GetLocalFileSystem()), paths[0].m_Layer);
    Visit all;
    EXPECT_TRUE(paths.VisitAll(RecordAndDescendUnlessSkip, &all, 0));
    EXPECT_EQ((std::vector<std::string>{"deep"}), all.seen);
}
