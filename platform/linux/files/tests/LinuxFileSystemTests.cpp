/*
 * Exercises the Linux file layer on real files under a per-test root, checking both what a call
 * returns and what is on disk afterwards. Tests go through FileAccessor for open files, FileEntry
 * for paths, and Local() for calls on the file system itself. Where root's rights would hide a
 * permission failure, the check runs as an unprivileged user and reports through a number, 0
 * meaning success. Hooks for opening files and for logging are shared by the whole process, so a
 * test that installs one puts the former state back before it ends.
 */
#include "platform/linux/files/LinuxFileSystem.h"
#include "platform/linux/files/PosixFileSystem.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/DateTime.h"
#include "Runtime/utilities/EngineString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
class LinuxFileSystemTest : public FileSystemTest
{
protected:
    LocalFileSystem& Local() { return *FileSystem().GetLocalFileSystem(); }

    // Returns the paths found below path, relative to it and sorted, so that the order in which
    // the disk lists them doesn't matter. The prefix and one slash are cut by length: for
    // "/r/list", "/r/list/a.tmp/inner" becomes "a.tmp/inner". The path must therefore come without
    // a trailing slash.
    std::vector<std::string> List(const std::string& path, bool recursive, uint32_t filter)
    {
        FileInfoList list;
        uint64_t userValue = 0;
        EXPECT_TRUE(Local().Enumerate(path.c_str(), list, recursive, &userValue, filter));
        std::vector<std::string> names;
        for (size_t i = 0; i < list.size(); ++i)
            names.push_back(std::string(list[i].m_Path).substr(path.size() + 1));
        std::sort(names.begin(), names.end());
        return names;
    }
};

typedef std::vector<std::string> Names;
} // namespace

TEST_F(LinuxFileSystemTest, OpenModes)
{
    FileAccessor missing;
    EXPECT_FALSE(missing.Open(Path("missing").c_str(), kFileRead, 0));
    // The reason for a failed open is kept in the accessor's entry, and a plain read never creates
    // the file.
    EXPECT_EQ(kFileErrorNotFound, missing.GetEntry().GetError());

    // Mode 2 creates a missing file empty and keeps an existing file's bytes.
    {
        FileAccessor created;
        EXPECT_TRUE(created.Open(Path("created").c_str(), kFileReadWrite, 0));
        EXPECT_EQ(0u, created.Size());
    }
    EXPECT_TRUE(PathExists(Path("created")));
    WriteFile(Path("kept"), "contents");
    {
        FileAccessor kept;
        EXPECT_TRUE(kept.Open(Path("kept").c_str(), kFileReadWrite, 0));
    }
    EXPECT_EQ("contents", ReadFile(Path("kept")));

    // Mode 1 truncates; mode 3 appends.
    {
        FileAccessor writer;
        ASSERT_TRUE(writer.Open(Path("kept").c_str(), kFileWrite, 0));
        uint64_t count = 0;
        EXPECT_TRUE(writer.Write(3, "abc", &count));
        EXPECT_EQ(3u, count);
    }
    {
        FileAccessor appender;
        ASSERT_TRUE(appender.Open(Path("kept").c_str(), kFileAppend, 0));
        // Appending starts at the end of the three bytes written above, before anything is
        // written.
        EXPECT_EQ(3u, appender.Position());
        uint64_t count = 0;
        EXPECT_TRUE(appender.Write(2, "de", &count));
    }
    EXPECT_EQ("abcde", ReadFile(Path("kept")));
}

namespace
{
// The first open of the path fails as for a missing file, and the file appears (with
// contents) before the open returns: another process made it meanwhile.
std::string s_AppearingPath;
// Counts the calls of the hook, so that the test can tell that a second attempt was made.
int s_Opens = 0;

// Stands in for the system's open. Only the first call can fail, and only for s_AppearingPath;
// later calls go to open64 with the caller's flags, so a truncating flag in the second attempt
// would really empty the file.
int OpenWhileTheFileAppears(const char* path, int flags, unsigned mode)
{
    if (s_Opens++ == 0 && s_AppearingPath == path)
    {
        std::ofstream out(path, std::ios::binary);
        out << "precious";
        out.close();
        // Set after the stream is closed, because the stream's own system calls may change errno.
        errno = ENOENT;
        return -1;
    }
    return open64(path, flags, mode_t(mode));
}
} // namespace

// Mode 2 tries again with create when the first open fails; that attempt must never
// truncate a file that is there by then.
TEST_F(LinuxFileSystemTest, ModeTwoNeverTruncatesAFileItCannotOpen)
{
    s_AppearingPath = Path("appearing");
    s_Opens = 0;
    PosixFileSystem::SetOpenFunction(&OpenWhileTheFileAppears);
    {
        FileAccessor file;
        EXPECT_TRUE(file.Open(Path("appearing").c_str(), kFileReadWrite, 0));
        // The eight bytes of "precious" are there, so the second attempt opened the file that had
        // appeared instead of emptying it.
        EXPECT_EQ(8u, file.Size());
    }
    // A null function ends the use of the hook; without this, later opens would still go through
    // the counter.
    PosixFileSystem::SetOpenFunction(nullptr);
    EXPECT_EQ(2, s_Opens);
    EXPECT_EQ("precious", ReadFile(Path("appearing")));

    // A file the user may not read and write: both attempts fail with EACCES and the
    // file keeps its bytes. Permissions bind only a user other than root.
    WriteFile(Path("protected"), "precious");
    GiveToNobody(Path("protected"));
    // Mode 0200 lets the owner write but not read. A read-write open fails, while a write-only
    // open with truncation would succeed and lose the bytes, which is the mistake this part would
    // reveal.
    ASSERT_EQ(0, chmod(Path("protected").c_str(), 0200));
    const std::string path = Path("protected");
    // The result is 1 when the open succeeded and 2 when it failed with an error other than access
    // denied.
    EXPECT_EQ(0, RunUnprivileged([&] {
        FileAccessor file;
        if (file.Open(path.c_str(), kFileReadWrite, 0))
            return 1;
        return file.GetEntry().GetError() == kFileErrorAccessDenied ? 0 : 2;
    }));
    ASSERT_EQ(0, chmod(Path("protected").c_str(), 0600));
    EXPECT_EQ("precious", ReadFile(Path("protected")));
}

TEST_F(LinuxFileSystemTest, ReadingSeekingAndTruncating)
{
    WriteFile(Path("data"), "0123456789");
    FileAccessor file;
    ASSERT_TRUE(file.Open(Path("data").c_str(), kFileReadWrite, 0));
    EXPECT_EQ(10u, file.Size());
    char buffer[16] = {};
    uint64_t count = 0;
    // ReadAt moves the position as well: three bytes from offset 4 leave it at 7.
    EXPECT_TRUE(file.ReadAt(4, 3, buffer, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ("456", std::string(buffer, 3));
    EXPECT_EQ(7u, file.Position());

    EXPECT_TRUE(file.Seek(0, kFileSeekEnd));
    EXPECT_EQ(10u, file.Position());
    // A value that no read here could give, so that the 0 below proves that the failing read set
    // the count.
    count = 99;
    // At the end of the file a read that gets no bytes counts as a failure.
    EXPECT_FALSE(file.Read(4, buffer, &count));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(file.Seek(-2, kFileSeekCurrent));
    EXPECT_EQ(8u, file.Position());
    // From position 8 this would lead to -12, before the start of the file, and is refused.
    EXPECT_FALSE(file.Seek(-20, kFileSeekCurrent));

    EXPECT_TRUE(file.Truncate(4));
    EXPECT_EQ(4u, file.Size());
    EXPECT_TRUE(file.Close());
    // Closing an accessor that is already closed succeeds.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ("0123", ReadFile(Path("data")));
}

TEST_F(LinuxFileSystemTest, CaseRepairFindsTheExistingLetterCase)
{
    ASSERT_EQ(0, mkdir(Path("data").c_str(), 0755));
    WriteFile(Path("data/level0"), "x");
    // The repair happens when the entry is made: GetPath already gives the letter case found on
    // disk.
    FileEntry entry(Path("Data/Level0").c_str());
    EXPECT_EQ(Path("data/level0"), entry.GetPath());
    EXPECT_TRUE(entry.Exists());

    // From the first component that matches nothing the letter case stays as given.
    FileEntry missing(Path("Data/Missing/Level0").c_str());
    // "Data" is matched with "data", "Missing" matches nothing, and so "Level0" isn't looked at
    // any more.
    EXPECT_EQ(Path("data/Missing/Level0"), missing.GetPath());
    FileEntry nowhere(Path("Nowhere/Data").c_str());
    EXPECT_EQ(Path("Nowhere/Data"), nowhere.GetPath());

    // The repair stops as soon as the rest, as given, completes an existing path.
    EXPECT_EQ(Path("data") + "//level0", RepairPathCase((Path("DATA") + "//level0").c_str()).c_str());
    EXPECT_EQ(Path("data/level0"), RepairAbsolutePathCase("DATA/LEVEL0").c_str());
}

TEST_F(LinuxFileSystemTest, AbsolutePathsExpandTheHomeFolder)
{
    // "~" stands for the home folder, a relative path is put under the test's root, and an
    // absolute path stays as it is.
    EXPECT_EQ(Path("home") + "/x", Local().ToAbsolutePath("~/x").c_str());
    EXPECT_EQ(m_Root + "/rel", Local().ToAbsolutePath("rel").c_str());
    EXPECT_STREQ("/abs", Local().ToAbsolutePath("/abs").c_str());
}

TEST_F(LinuxFileSystemTest, ParentAndLastComponent)
{
    // The parent is compared only when the call is expected to succeed; for a failing case the
    // text here is unused.
    struct Case
    {
        const char* path;
        bool result;
        const char* parent;
    };
    // A trailing slash doesn't count as a component, so "a/b/" has the parent "a". "/a" succeeds
    // with an empty parent, whereas "a" and "//" have no parent and fail. Backslashes come back as
    // slashes.
    const Case cases[] = {{"a/b/", true, "a"}, {"/a", true, ""}, {"a", false, ""}, {"a\\b\\c", true, "a/b"}, {"//", false, ""}};
    for (const Case& c : cases)
    {
        EngineString parent;
        EXPECT_EQ(c.result, Local().GetParent(c.path, parent)) << c.path;
        if (c.result)
        {
            EXPECT_STREQ(c.parent, parent.c_str()) << c.path;
        }
    }
    EXPECT_STREQ("name", Local().GetLastPathComponent("name"));
    // Once the path has a slash, a backslash is part of the name; it separates components only in
    // a path without slashes, as in the next case.
    EXPECT_STREQ("b\\c", Local().GetLastPathComponent("a/b\\c"));
    EXPECT_STREQ("c", Local().GetLastPathComponent("a\\b\\c"));
}

TEST_F(LinuxFileSystemTest, LockingIsSeenByOtherHolders)
{
    WriteFile(Path("locked"), "bytes");
    // Two entries for one path act as separate holders, so the lock of the first has to be visible
    // through the second.
    FileEntry owner(Path("locked").c_str());
    FileEntry other(Path("locked").c_str());
    EXPECT_FALSE(other.IsLocked());

    FileAccessor shared;
    ASSERT_TRUE(owner.Lock(kFileLockExclusive, &shared));
    EXPECT_TRUE(other.IsLocked());
    // A lock held elsewhere makes the attempt fail.
    EXPECT_FALSE(other.Lock(kFileLockExclusive));
    // The accessor reads the locked file through the owner's descriptor.
    char buffer[5];
    uint64_t count = 0;
    EXPECT_TRUE(shared.ReadAt(0, 5, buffer, &count));
    EXPECT_EQ("bytes", std::string(buffer, 5));

    // A directory is locked when a file inside it is.
    FileEntry folder(m_Root.c_str());
    EXPECT_TRUE(folder.IsLocked());

    EXPECT_TRUE(owner.Lock(kFileLockRelease));
    // The lock was given back by the line above, and a release without a lock held fails.
    EXPECT_FALSE(owner.Lock(kFileLockRelease));
    EXPECT_FALSE(other.IsLocked());
    EXPECT_FALSE(folder.IsLocked());
}

TEST_F(LinuxFileSystemTest, RenameCopyAndDelete)
{
    WriteFile(Path("a"), "alpha");
    FileEntry a(Path("a").c_str());
    FileEntry b(Path("b").c_str());
    EXPECT_TRUE(a.Rename(b));
    EXPECT_EQ(kFileErrorNone, a.GetError());
    EXPECT_FALSE(PathExists(Path("a")));
    EXPECT_EQ("alpha", ReadFile(Path("b")));

    FileEntry missing(Path("missing").c_str());
    // The error is left in the entry that was to be renamed, not in the target.
    EXPECT_FALSE(missing.Rename(a));
    EXPECT_EQ(kFileErrorNotFound, missing.GetError());

    FileEntry c(Path("c").c_str());
    EXPECT_TRUE(Local().Copy(b, c));
    EXPECT_EQ("alpha", ReadFile(Path("c")));
    // With no bytes to transfer, the copy must still create its target.
    WriteFile(Path("empty"), "");
    FileEntry empty(Path("empty").c_str());
    FileEntry emptyCopy(Path("emptyCopy").c_str());
    EXPECT_TRUE(Local().Copy(empty, emptyCopy));
    EXPECT_TRUE(PathExists(Path("emptyCopy")));

    ASSERT_EQ(0, mkdir(Path("d").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("d/e").c_str(), 0755));
    WriteFile(Path("d/e/f"), "f");
    FileEntry d(Path("d").c_str());
    // Without the recursive flag a folder that has entries stays, which leaves the whole tree for
    // the next call.
    EXPECT_FALSE(d.Delete(false));
    EXPECT_TRUE(d.Delete(true));
    EXPECT_FALSE(PathExists(Path("d")));
}

// A folder that cannot be listed is still removed when it is empty; one that holds
// entries stays, as its removal fails. Run in a child without root's rights, which
// would list the folder anyway.
TEST_F(LinuxFileSystemTest, AFolderThatCannotBeListedIsRemovedWhenEmpty)
{
    // A failed expectation in the child wouldn't reach the parent's test run, so the child answers
    // with its exit status. It leaves through _exit, which skips the fixture's clean-up; the root
    // folder is still the parent's.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        // The group has to be changed first: once the user is no longer root, setgid would be
        // refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        char folder[] = "/tmp/quarn-unlisted-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            _exit(11);
        const std::string empty = std::string(folder) + "/empty";
        const std::string full = std::string(folder) + "/full";
        // Mode 0300 allows entries to be made, removed and reached by name, but not listed. The
        // full folder gets that mode only after its file has been put in.
        if (mkdir(empty.c_str(), 0300) != 0 || mkdir(full.c_str(), 0700) != 0)
            _exit(12);
        const int file = open((full + "/kept").c_str(), O_CREAT | O_WRONLY, 0600);
        if (file < 0 || close(file) != 0 || chmod(full.c_str(), 0300) != 0)
            _exit(13);
        FileEntry emptyEntry(empty.c_str());
        FileEntry fullEntry(full.c_str());
        // Each failure has its own bit, so one status can report several: 6 would mean that the
        // delete claimed success and the file was gone.
        int status = 0;
        if (!emptyEntry.Delete(true) || access(empty.c_str(), F_OK) == 0)
            status |= 1;
        if (fullEntry.Delete(true))
            status |= 2;
        chmod(full.c_str(), 0700);
        if (access((full + "/kept").c_str(), F_OK) != 0)
            status |= 4;
        unlink((full + "/kept").c_str());
        rmdir(full.c_str());
        rmdir(empty.c_str());
        rmdir(folder);
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child ended by a signal has no exit status to look at, so that case is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the empty folder stayed, 2: the full one was said removed, 4: its file went, 10+: set-up";
}

TEST_F(LinuxFileSystemTest, DeletingALinkToADirectoryLeavesTheDirectory)
{
    ASSERT_EQ(0, mkdir(Path("target").c_str(), 0755));
    WriteFile(Path("target/keep"), "k");
    ASSERT_EQ(0, symlink(Path("target").c_str(), Path("link").c_str()));
    FileEntry link(Path("link").c_str());
    // IsSymLink looks at the link itself, while IsDirectory follows it; the delete must therefore
    // not rely on IsDirectory alone before it descends.
    EXPECT_TRUE(link.IsSymLink());
    EXPECT_TRUE(link.IsDirectory());
    EXPECT_TRUE(link.Delete(true));
    EXPECT_FALSE(PathExists(Path("link")));
    EXPECT_TRUE(PathExists(Path("target/keep")));

    FileEntry real;
    FileEntry target(Path("target").c_str());
    EXPECT_TRUE(target.GetRealPath(real));
    // The root's own path may lead through a link, so it is resolved too before the comparison.
    char resolved[4096];
    ASSERT_NE(realpath(m_Root.c_str(), resolved), nullptr);
    EXPECT_EQ(std::string(resolved) + "/target", real.GetPath());
}

TEST_F(LinuxFileSystemTest, RenameAcrossDisksReportsDifferentFileSystems)
{
    struct stat here;
    struct stat shared;
    // The rename can fail in the expected way only between two devices, so the test is skipped
    // where /dev/shm is missing or on the same one.
    if (stat(m_Root.c_str(), &here) != 0 || stat("/dev/shm", &shared) != 0 || here.st_dev == shared.st_dev)
        GTEST_SKIP() << "no second disk";
    WriteFile(Path("local"), "x");
    // The process number keeps test runs at the same time from using one file.
    const std::string other = "/dev/shm/quarn-files-" + std::to_string(getpid());
    FileEntry source(Path("local").c_str());
    FileEntry target(other.c_str());
    EXPECT_FALSE(source.Rename(target));
    EXPECT_EQ(kFileErrorDifferentFileSystems, source.GetError());

    // A move copies and deletes instead.
    EXPECT_TRUE(source.Move(target, 0));
    EXPECT_FALSE(PathExists(Path("local")));
    EXPECT_EQ("x", ReadFile(other));
    unlink(other.c_str());
}

namespace
{
std::vector<std::string> g_LoggedErrors;

// Stores the finished text of each message whatever its kind; text beyond 4095 characters is cut.
bool CaptureLog(LogOutputKind, const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_LoggedErrors.push_back(buffer);
    return false;
}

// Makes the folders of an absolute path of exactly the given length under the root.
std::string MakeFolderOfLength(const std::string& root, size_t length)
{
    std::string path = root;
    mkdir(path.c_str(), 0755);
    while (path.size() < length)
    {
        // The slash counts towards the length, so the last segment has one character less than
        // what remains. From a root of 50 characters to 1037, four steps of 201 reach 854, and a
        // slash with 182 letters fills the other 183. Taking 200 only above 250 leaves at least 50
        // for the last step, so no segment is empty, and each stays below the usual limit of 255
        // for a name.
        const size_t remaining = length - path.size();
        const size_t segment = remaining > 250 ? 200 : remaining - 1;
        path += "/" + std::string(segment, 'd');
        EXPECT_EQ(0, mkdir(path.c_str(), 0755)) << path.size();
    }
    return path;
}
} // namespace

// A child whose path does not fit an entry is an error of the walk: the listing,
// the recursive delete and the copy fail and touch nothing, instead of working on a
// cut path (which names the folder itself, or a sibling).
TEST_F(LinuxFileSystemTest, AChildPathThatDoesNotFitFailsTheWalk)
{
    const LogOutputHook savedHook = GetLogOutputHook();
    SetLogOutputHook(CaptureLog);
    // At 1037 the children's paths have 1039 and 1040 characters, at 1038 they have 1040 and 1041.
    // Cut to 1039, "/bb" would become "/b" in the first case, and in the second both would name
    // the folder itself.
    for (size_t length : {size_t(1037), size_t(1038)})
    {
        SCOPED_TRACE(length);
        // Each length has to log an error of its own; a message left from the round before would
        // satisfy the check.
        g_LoggedErrors.clear();
        const std::string folder = MakeFolderOfLength(Path("long"), length);
        ASSERT_EQ(length, folder.size());
        WriteFile(folder + "/a", "a");
        WriteFile(folder + "/bb", "b");

        FileInfoList list;
        uint64_t userValue = 0;
        EXPECT_FALSE(Local().Enumerate(folder.c_str(), list, false, &userValue, 0));
        EXPECT_FALSE(g_LoggedErrors.empty());

        FileEntry entry(folder.c_str());
        FileEntry copy(Path("copy").c_str());
        EXPECT_FALSE(CopyFileTree(entry, copy, 0));
        // The failure has to come before the first child is copied, even if that child's path
        // would fit.
        EXPECT_FALSE(PathExists(Path("copy/a")));
        EXPECT_FALSE(entry.Delete(true));
        EXPECT_EQ("a", ReadFile(folder + "/a"));
        EXPECT_EQ("b", ReadFile(folder + "/bb"));

        unlink((folder + "/a").c_str());
        unlink((folder + "/bb").c_str());
        // Both lengths begin with the same segments, and MakeFolderOfLength expects every mkdir
        // below the root it is given to succeed, so the tree must be gone before the next round.
        RemoveTree(Path("long"));
        RemoveTree(Path("copy"));
    }
    SetLogOutputHook(savedHook);
}

// A listed name that fits is not cut into the name of a sibling.
TEST_F(LinuxFileSystemTest, ACopyNeverTakesASiblingForACutChild)
{
    const LogOutputHook savedHook = GetLogOutputHook();
    SetLogOutputHook(CaptureLog);
    // The paths below have 1039 and 1040 characters. Shortened by one, the second equals the
    // first: a copy would take the sibling's bytes under the wrong name, and a delete would remove
    // the sibling.
    const std::string folder = MakeFolderOfLength(Path("long"), 1030);
    WriteFile(folder + "/abcdefgh", "sibling");
    WriteFile(folder + "/abcdefghX", "cut");
    FileEntry entry(folder.c_str());
    FileEntry target(Path("copy").c_str());
    EXPECT_FALSE(CopyFileTree(entry, target, 0));
    EXPECT_FALSE(entry.Delete(true));
    EXPECT_EQ("sibling", ReadFile(folder + "/abcdefgh"));
    EXPECT_EQ("cut", ReadFile(folder + "/abcdefghX"));
    SetLogOutputHook(savedHook);
}

TEST_F(LinuxFileSystemTest, EnumerateFilters)
{
    ASSERT_EQ(0, mkdir(Path("list").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("list/a.tmp").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("list/CVS").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("list/.hiddenDir").c_str(), 0755));
    WriteFile(Path("list/b.TMP"), "");
    WriteFile(Path("list/notes~"), "");
    WriteFile(Path("list/.hidden"), "");
    WriteFile(Path("list/plain"), "");
    WriteFile(Path("list/a.tmp/inner"), "");

    // The expected names are in byte order, as List sorts them: the dot comes before capitals, and
    // capitals before small letters.
    EXPECT_EQ((Names{".hidden", ".hiddenDir", "CVS", "a.tmp", "b.TMP", "notes~", "plain"}), List(Path("list"), false, 0));
    EXPECT_EQ((Names{".hidden", ".hiddenDir", "CVS", "a.tmp", "a.tmp/inner", "b.TMP", "notes~", "plain"}), List(Path("list"), true, 0));
    // The temporary ending is matched without regard to case and only for files: "b.TMP" goes, the
    // folder "a.tmp" stays.
    EXPECT_EQ((Names{".hidden", ".hiddenDir", "CVS", "a.tmp", "notes~", "plain"}), List(Path("list"), false, kEnumerateSkipTemporaryFiles));
    // This filter drops "CVS", the names that start with a dot and those that end in "~", files
    // and folders alike.
    EXPECT_EQ((Names{"a.tmp", "b.TMP", "plain"}), List(Path("list"), false, kEnumerateSkipVersionControlAndBackups));
    // Hidden folders have a flag of their own: kEnumerateSkipDirectories alone still lists
    // ".hiddenDir", as the last case shows. The same split holds for files in the next case.
    EXPECT_EQ((Names{".hidden", "b.TMP", "notes~", "plain"}), List(Path("list"), false, kEnumerateSkipDirectories | kEnumerateSkipHiddenDirectories));
    EXPECT_EQ((Names{".hiddenDir", "CVS", "a.tmp"}), List(Path("list"), false, kEnumerateSkipFiles | kEnumerateSkipHiddenFiles));
    // Skipped directories are not descended into.
    EXPECT_EQ((Names{".hidden", ".hiddenDir", "b.TMP", "notes~", "plain"}), List(Path("list"), true, kEnumerateSkipDirectories));
}

TEST_F(LinuxFileSystemTest, CreateEmptyFileNeverFollowsALinkPlantedAtTheName)
{
    FileEntry fresh(Path("fresh").c_str());
    EXPECT_TRUE(fresh.CreateEmptyFile());
    EXPECT_TRUE(PathExists(Path("fresh")));
    // The name is taken now, and an existing file makes the create fail.
    EXPECT_FALSE(fresh.CreateEmptyFile());

    // A dangling link at the name: the create fails and the link's target is not made.
    ASSERT_EQ(0, symlink(Path("elsewhere").c_str(), Path("planted").c_str()));
    FileEntry planted(Path("planted").c_str());
    EXPECT_FALSE(planted.CreateEmptyFile());
    EXPECT_FALSE(PathExists(Path("elsewhere")));
}

TEST_F(LinuxFileSystemTest, PermissionsAndTimes)
{
    WriteFile(Path("file"), "x");
    FileEntry file(Path("file").c_str());
    EXPECT_FALSE(file.IsReadOnly());
    EXPECT_TRUE(file.SetReadOnly(true));
    EXPECT_TRUE(file.IsReadOnly());
    struct stat status;
    ASSERT_EQ(0, stat(Path("file").c_str(), &status));
    // 0222 covers the write bits of owner, group and others; read-only means that none of them is
    // left.
    EXPECT_EQ(0u, status.st_mode & 0222);
    EXPECT_TRUE(file.SetReadOnly(false));
    EXPECT_FALSE(file.IsReadOnly());

    // Modification times are the date-time values of the utilities.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(0, utime(Path("file").c_str(), &old));
    const DateTime modified = file.LastModified();
    EXPECT_TRUE(DateTimeEqual(DateTimeFromUnixSeconds(1000000000), modified));
    EngineString text;
    DateTimeToISO8601(modified, text, 0);
    EXPECT_STREQ("2001-09-09T01:46:40Z", text.c_str());
    // A zero time isn't stored as such: the file must afterwards be newer than the 2001 time set
    // above.
    EXPECT_TRUE(file.SetLastModified(DateTimeZero()));
    EXPECT_TRUE(DateTimeLess(modified, file.LastModified()));
    FileEntry missing(Path("missing").c_str());
    // A file that isn't there gives the zero time as its answer.
    EXPECT_TRUE(DateTimeEqual(DateTimeZero(), missing.LastModified()));
    // The call reports success, yet the file doesn't count as flagged afterwards.
    EXPECT_TRUE(file.SetFileFlags(11, 3));
    EXPECT_FALSE(file.IsFlaggedFile());
}

TEST_F(LinuxFileSystemTest, AFileThatCannotBeOpenedCountsAsLocked)
{
    WriteFile(Path("closed"), "x");
    WriteFile(Path("open"), "x");
    GiveToNobody(Path("closed"));
    GiveToNobody(Path("open"));
    ASSERT_EQ(0, chmod(Path("closed").c_str(), 0));
    const std::string closedPath = Path("closed");
    const std::string openPath = Path("open");
    EXPECT_EQ(0, RunUnprivileged([&] {
        FileEntry closed(closedPath.c_str());
        FileEntry open(openPath.c_str());
        // Bit 1 says that the file without permissions was not reported as locked, bit 2 that the
        // ordinary one was.
        return (closed.IsLocked() ? 0 : 1) | (open.IsLocked() ? 2 : 0);
    }));
    chmod(Path("closed").c_str(), 0600);
}
