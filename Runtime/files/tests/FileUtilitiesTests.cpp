/*
 * Checks the free file functions and the File class against a real temporary folder. Files are
 * mostly prepared and inspected with standard streams and system calls, so the functions under
 * test are not their own witness. Relative paths are resolved against the file system's current
 * directory, which the base fixture points at that folder and which is separate from the working
 * directory of the process. Log output is collected in a shared list, because several functions
 * are expected to fail silently and others to report a precise line.
 */
#include "Runtime/files/FileUtilities.h"

#include "Runtime/files/File.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/threads/Log.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Filled by the hook and cleared before each test. Within a test it keeps growing, so later checks
// expect running totals.
std::vector<std::string> g_Output;

bool CaptureOutput(LogOutputKind, const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Output.push_back(buffer);
    return false;
}

class FileUtilitiesTest : public FileSystemTest
{
protected:
    // The hook goes in last, so messages from the base set-up are not counted.
    void SetUp() override
    {
        FileSystemTest::SetUp();
        g_Output.clear();
        m_SavedHook = GetLogOutputHook();
        SetLogOutputHook(CaptureOutput);
    }

    // The earlier hook is back in place before the base class takes the folder and possibly the
    // file system away.
    void TearDown() override
    {
        SetLogOutputHook(m_SavedHook);
        FileSystemTest::TearDown();
    }

    LogOutputHook m_SavedHook = nullptr;
};
} // namespace

TEST_F(FileUtilitiesTest, RelativePathsAreTakenAgainstTheCurrentDirectory)
{
    WriteFile(Path("rel"), "12345");
    // The process has not changed its working directory, so finding the file shows that the file
    // system's own current directory is used.
    EXPECT_TRUE(IsFileCreated("rel"));
    EXPECT_FALSE(IsDirectoryCreated("rel"));
    EXPECT_TRUE(IsFileOrDirectoryCreated("rel"));
    // An empty path names nothing; it does not stand for the current directory.
    EXPECT_FALSE(IsFileOrDirectoryCreated(""));
    EXPECT_EQ(5u, GetFileLengthAtPath("rel"));
    EXPECT_EQ(m_Root + "/rel", GetAbsolutePath("rel").c_str());
    EXPECT_TRUE(IsAbsoluteFilePath(m_Root.c_str()));
    // A bare name has the current directory as its parent, which exists.
    EXPECT_TRUE(IsParentFolderCreated("rel"));
    EXPECT_FALSE(IsParentFolderCreated("missing/rel"));
    EXPECT_EQ(m_Root, GetCurrentDirectory().c_str());
}

TEST_F(FileUtilitiesTest, CreateDirectoryRecursiveMakesMissingParents)
{
    ASSERT_EQ(0, mkdir(Path("a").c_str(), 0755));
    EXPECT_TRUE(CreateDirectoryRecursive("a/b/c"));
    EXPECT_TRUE(IsDirectoryOnDisk(Path("a/b/c")));
    // A directory that is already there counts as success, so the call can be repeated.
    EXPECT_TRUE(CreateDirectoryRecursive("a/b/c"));

    WriteFile(Path("a/file"), "");
    // A file in the middle of the path stops the creation. The recursive form answers false
    // without logging anything.
    EXPECT_FALSE(CreateDirectoryRecursive("a/file/c"));
    EXPECT_TRUE(g_Output.empty());

    EXPECT_TRUE(CreateDirectory("a"));
    // A file at the very path asked for is also a silent failure, unlike the missing or unsuitable
    // parents in the next test.
    EXPECT_FALSE(CreateDirectory("a/file"));
    EXPECT_TRUE(g_Output.empty());
    // The flag decides whether missing parents are made: "x" is created on the way, while the
    // missing "p" makes the second call fail.
    EXPECT_TRUE(CreateDirectoryAtPath(Path("x/y").c_str(), true));
    EXPECT_FALSE(CreateDirectoryAtPath(Path("p/q").c_str(), false));
    EXPECT_TRUE(g_Output.empty());
}

TEST_F(FileUtilitiesTest, CreateDirectoryRecursiveWithNoParentReportsTheCreateItself)
{
    // Without a current directory a single name has no parent to make (the disk takes
    // it against the working folder): the result is whether the directory itself
    // could be created.
    char previous[4096];
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the test goes on.
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(0, chdir(m_Root.c_str()));
    // With no current directory in the file system, relative names fall to the process's working
    // directory. The chdir before this keeps them inside the temporary folder.
    VirtualFileSystem::SetCurrentDirectory("");
    WriteFile(Path("single"), "a file in the way");
    EXPECT_FALSE(CreateDirectoryRecursive("single"));
    EXPECT_TRUE(CreateDirectoryRecursive("fresh"));
    EXPECT_TRUE(IsDirectoryOnDisk(Path("fresh")));
    VirtualFileSystem::SetCurrentDirectory(m_Root.c_str());
    ASSERT_EQ(0, chdir(previous));

    // A failed create is reported with the absolute path.
    WriteFile(Path("blocker"), "");
    EXPECT_FALSE(CreateDirectoryRecursive("blocker/below"));
    EXPECT_TRUE(g_Output.empty());
    EXPECT_FALSE(CreateDirectory(Path("gone/below").c_str()));
    // The size is asserted, not just expected, because the next line indexes into the list.
    ASSERT_EQ(1u, g_Output.size());
    EXPECT_EQ("CreateDirectory '" + Path("gone/below") + "' failed: No such file or directory (current dir: " + m_Root + ")\n", g_Output[0]);
    // The reason is the system's: a file where a folder should be.
    EXPECT_FALSE(CreateDirectory(Path("blocker/below").c_str()));
    ASSERT_EQ(2u, g_Output.size());
    EXPECT_EQ("CreateDirectory '" + Path("blocker/below") + "' failed: Not a directory (current dir: " + m_Root + ")\n", g_Output[1]);

    // Without a current directory of the file system's the line names the working
    // folder, against which a relative path is taken, not an empty one.
    ASSERT_EQ(0, chdir(m_Root.c_str()));
    VirtualFileSystem::SetCurrentDirectory("");
    EXPECT_FALSE(CreateDirectory(Path("blocker/below").c_str()));
    VirtualFileSystem::SetCurrentDirectory(m_Root.c_str());
    ASSERT_EQ(0, chdir(previous));
    ASSERT_EQ(3u, g_Output.size());
    EXPECT_EQ("CreateDirectory '" + Path("blocker/below") + "' failed: Not a directory (current dir: " + m_Root + ")\n", g_Output[2]);
}

TEST_F(FileUtilitiesTest, CreateAndDeleteFiles)
{
    EXPECT_TRUE(CreateEmptyFileAtPath("made"));
    EXPECT_TRUE(IsFileCreated("made"));
    // Creating a file that already exists is a success.
    EXPECT_TRUE(CreateEmptyFileAtPath("made"));
    EXPECT_FALSE(CreateEmptyFileInExistingFolder("nofolder/file"));
    EXPECT_TRUE(CreateEmptyFileInExistingFolder("inFolder"));

    ASSERT_TRUE(CreateDirectoryRecursive("tree/sub"));
    WriteFile(Path("tree/sub/f"), "");
    // DeleteFile refuses a directory, so the tree is still there for the next call, which removes
    // it with its contents.
    EXPECT_FALSE(DeleteFile("tree"));
    EXPECT_TRUE(DeleteFileOrDirectory("tree"));
    // The tree is already gone, and deleting something missing answers false.
    EXPECT_FALSE(DeleteFileOrDirectoryAtPath("tree", true));
    EXPECT_TRUE(DeleteFileOrDirectoryAtPath("made", false));
    EXPECT_TRUE(SetFileFlags("inFolder", 4, 4));
    EXPECT_TRUE(TouchFile(Path("inFolder").c_str()));
    EXPECT_GT(GetFileLastModified(Path("inFolder").c_str()).m_Ticks, 0);
}

TEST_F(FileUtilitiesTest, WholeFileReadsAndWrites)
{
    EXPECT_TRUE(WriteBytesToFile("abcdef", 6, "whole"));
    // Starts out filled, so the check after the read also shows that the old text is replaced and
    // not added to.
    EngineString text("unchanged");
    EXPECT_TRUE(ReadTextFile(text, "whole"));
    EXPECT_STREQ("abcdef", text.c_str());
    dynamic_array<uint8_t> bytes;
    EXPECT_TRUE(ReadFileToArray("whole", bytes));
    EXPECT_EQ(6u, bytes.size());
    char part[3];
    // Takes 3 bytes from offset 2, so "abcdef" gives "cde". The buffer has no room for a
    // terminator, hence the string built with an explicit length below.
    EXPECT_TRUE(ReadFromFile(Path("whole").c_str(), part, 2, 3));
    EXPECT_EQ("cde", std::string(part, 3));

    WriteFile(Path("empty"), "");
    // An empty file is read successfully and clears the text, whereas a missing file fails and
    // leaves the caller's text as it was.
    EXPECT_TRUE(ReadTextFile(text, "empty"));
    EXPECT_TRUE(text.empty());
    EngineString kept("kept");
    EXPECT_FALSE(ReadTextFile(kept, "missing"));
    EXPECT_STREQ("kept", kept.c_str());
}

TEST_F(FileUtilitiesTest, MovingFilesAndDirectories)
{
    WriteFile(Path("from"), "1");
    WriteFile(Path("to"), "2");
    EXPECT_TRUE(MoveReplaceFile("from", "to"));
    EXPECT_EQ("1", ReadFile(Path("to")));

    ASSERT_TRUE(CreateDirectoryRecursive("dir"));
    // This function is for files only. A directory as the source is refused with a message, and
    // "dir" stays in place for the calls below.
    EXPECT_FALSE(MoveReplaceFile("dir", "other"));
    ASSERT_EQ(1u, g_Output.size());
    EXPECT_NE(std::string::npos, g_Output[0].find("Path dir is a directory"));

    ASSERT_TRUE(CreateDirectoryRecursive("occupied"));
    // An existing directory is not replaced, even an empty one. A missing parent folder and an
    // empty source path are refused too.
    EXPECT_FALSE(MoveFileOrDirectory("dir", "occupied"));
    EXPECT_FALSE(MoveFileOrDirectory("dir", "missing/dir"));
    EXPECT_FALSE(MoveFileOrDirectory("", "x"));
    // A case-only rename onto the directory itself is allowed (the local layer's case
    // repair binds the target to the existing directory, so its name stays).
    EXPECT_TRUE(MoveFileOrDirectory("dir", "DIR"));
    EXPECT_TRUE(IsDirectoryOnDisk(Path("dir")));
    EXPECT_TRUE(MoveFileOrDirectory("to", "moved"));
    // "moved" holds "1" because "to" was replaced with the contents of "from" at the start.
    EXPECT_EQ("1", ReadFile(Path("moved")));
}

TEST_F(FileUtilitiesTest, FolderContentsInEveryNameKind)
{
    ASSERT_TRUE(CreateDirectoryRecursive("list/sub"));
    WriteFile(Path("list/b"), "");
    WriteFile(Path("list/a"), "");
    WriteFile(Path("list/sub/c"), "");

    SortedPathSet relative;
    // Lists direct children only, folders among them. "b" was written before "a", so the result
    // shows the order of the set and not that of creation.
    EXPECT_TRUE(GetFolderContentsAtPath("list", relative, kPathNameRelativeToCurrentDirectory, ""));
    ASSERT_EQ(3u, relative.size());
    EXPECT_STREQ("list/a", relative[0].c_str());
    EXPECT_STREQ("list/b", relative[1].c_str());
    EXPECT_STREQ("list/sub", relative[2].c_str());

    SortedPathSet base;
    EXPECT_TRUE(GetFolderContentsAtPathRecursive("list", base, kPathNameRelativeToBase, Path("list").c_str()));
    // The four are "a", "b", "sub" and "sub/c". The last sorts behind "sub" because it is the
    // longer of two names with the same start.
    ASSERT_EQ(4u, base.size());
    EXPECT_STREQ("sub/c", base[3].c_str());

    SortedPathSet unrelated;
    // The base is no parent of the folder, so nothing can be cut off and the full path is kept.
    EXPECT_TRUE(GetFolderContentsAtPath("list", unrelated, kPathNameRelativeToBase, "/elsewhere"));
    EXPECT_EQ(Path("list/a"), unrelated[0].c_str());

    EXPECT_FALSE(IsDirectoryEmpty("list"));
    ASSERT_TRUE(CreateDirectoryRecursive("void"));
    EXPECT_TRUE(IsDirectoryEmpty("void"));
}

TEST_F(FileUtilitiesTest, UniqueNamesAndTemporaryDirectories)
{
    const EngineString first = GetUniquePathWithPrefix("prefix-");
    const EngineString second = GetUniquePathWithPrefix("prefix-");
    // The prefix "prefix-" has 7 characters, and the unique part adds 32.
    EXPECT_EQ(7u + 32u, first.size());
    EXPECT_NE(first, second);
    // A find result of 0 means that the path begins with this text.
    EXPECT_EQ(0u, GetUniquePathInFolder("folder").find("folder/"));
    EXPECT_EQ(0u, GetUniqueTempPath().find("Temp/QuarnTempFile-"));

    // The second argument limits the attempts. With 0 nothing is tried, so the result is empty and
    // nothing is logged.
    EXPECT_TRUE(CreateTemporaryCacheDirectory("cache-", 0).empty());
    EXPECT_TRUE(g_Output.empty());
    const EngineString directory = CreateTemporaryCacheDirectory("cache-", 100);
    EXPECT_FALSE(directory.empty());
    EXPECT_TRUE(IsDirectoryCreated(directory));
    // The parent folder is missing, so both permitted attempts fail and each leaves one message.
    EXPECT_TRUE(CreateTemporaryCacheDirectory(Path("missing/").c_str(), 2).empty());
    EXPECT_EQ(2u, g_Output.size());

    EXPECT_TRUE(IsDirectoryWritable(m_Root.c_str()));
    // A folder that does not exist counts as empty, but not as writable.
    EXPECT_TRUE(IsDirectoryEmpty(Path("missing").c_str()));
    EXPECT_FALSE(IsDirectoryWritable(Path("missing").c_str()));
}

TEST_F(FileUtilitiesTest, LinksAndStandardFolders)
{
    WriteFile(Path("real"), "");
    ASSERT_EQ(0, symlink(Path("real").c_str(), Path("link").c_str()));
    EXPECT_TRUE(IsSymbolicLink(Path("link").c_str()));
    EXPECT_FALSE(IsSymbolicLink(Path("real").c_str()));
    char resolved[4096];
    // The expected path comes from realpath, since the temporary folder may itself be reached
    // through a link. A path that is not a link is returned unchanged, as the check below shows.
    ASSERT_NE(realpath(Path("real").c_str(), resolved), nullptr);
    EXPECT_STREQ(resolved, ResolveSymbolicLink(Path("link").c_str()).c_str());
    EXPECT_EQ(Path("real"), ResolveSymbolicLink(Path("real").c_str()).c_str());
    EXPECT_FALSE(IsPathReadOnly(""));

    SetExecutablePath("/opt/game/Game");
    EXPECT_STREQ("/opt/game/Game", GetExecutablePath().c_str());
    EXPECT_STREQ("/opt/game", GetExecutableFolder().c_str());
    SetExecutablePath("");
    // The base fixture unset XDG_CACHE_HOME and pointed HOME at "home", so the cache folder falls
    // back to ".cache" below it.
    EXPECT_EQ(Path("home/.cache/quarn3d"), GetUserCacheFolderPath().c_str());
    ResetCurrentDirectory();
    EXPECT_TRUE(GetCurrentDirectory().empty());
}

TEST_F(FileUtilitiesTest, FileReadsWritesAndTracksItsPosition)
{
    std::string contents(105, 'r');
    WriteFile(Path("file"), contents);
    File file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.Close());
    ASSERT_TRUE(file.Open("file", kFileReadWrite, 0));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(105u, file.GetFileLength());
    char buffer[10];
    // Only 5 of the 10 bytes asked for lie between offset 100 and the end at 105. ReadAt moves the
    // position, which ends at 105.
    EXPECT_EQ(5u, file.ReadAt(100, buffer, 10));
    EXPECT_EQ(105u, file.GetPosition());
    // WriteAt moves the position as well: one byte at 0 leaves it at 1, and reading 4 more brings
    // it to 5, where "xy" is written next.
    EXPECT_TRUE(file.WriteAt(0, "w", 1));
    EXPECT_EQ(1u, file.GetPosition());
    EXPECT_EQ(4u, file.Read(buffer, 4));
    EXPECT_EQ(5u, file.GetPosition());
    EXPECT_TRUE(file.Write("xy", 2));
    EXPECT_TRUE(file.SetFileLength(10));
    EXPECT_TRUE(file.Lock(kFileLockExclusive));
    // The lock is seen by path, from outside the File object, and closing the file releases it.
    EXPECT_TRUE(IsFileLocked(Path("file").c_str()));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(IsFileLocked(Path("file").c_str()));
    // One "w", the four bytes read over, "xy" at offsets 5 and 6, and three more "r" up to the
    // length of 10 set above.
    EXPECT_EQ("wrrrrxyrrr", ReadFile(Path("file")));
}

namespace
{
// Counts the waits of a retried open instead of waiting; the file to open appears
// during the wait given by s_AppearAfter (0: never).
std::vector<double> s_Waits;
int s_AppearAfter = 0;
std::string s_AppearingPath;

// The wait is recorded before the comparison, so the count is at least 1 here and an s_AppearAfter
// of 0 never matches. With 2, the file is created during the second wait.
void CountWait(double seconds)
{
    s_Waits.push_back(seconds);
    if (int(s_Waits.size()) == s_AppearAfter)
    {
        std::ofstream out(s_AppearingPath, std::ios::binary);
        out << "late";
    }
}
} // namespace

TEST_F(FileUtilitiesTest, FileOpenRetriesOnlyWhenAsked)
{
    // The wait function is set on the class, not on one object, so it is taken out again at the
    // end of the test.
    File::SetRetryWaitFunction(&CountWait);
    s_Waits.clear();
    s_AppearAfter = 0;
    File file;
    EXPECT_FALSE(file.Open("missing/file", kFileRead, 0));
    EXPECT_TRUE(s_Waits.empty());
    // Five attempts, 0.2 s apart.
    EXPECT_FALSE(file.Open("missing/file", kFileRead, File::kRetryOpen));
    // Five attempts have only four waits between them, as nothing is waited for after the last
    // failure.
    EXPECT_EQ((std::vector<double>{0.2, 0.2, 0.2, 0.2}), s_Waits);
    EXPECT_FALSE(file.IsOpen());

    // A file that appears while the open waits is opened by the next attempt.
    s_Waits.clear();
    s_AppearAfter = 2;
    s_AppearingPath = Path("late");
    EXPECT_TRUE(file.Open(Path("late").c_str(), kFileRead, File::kRetryOpen));
    // The first two attempts fail and are each followed by a wait. The third finds the file, so no
    // further wait is recorded.
    EXPECT_EQ(2u, s_Waits.size());
    EXPECT_TRUE(file.IsOpen());
    file.Close();
    File::SetRetryWaitFunction(nullptr);
}
