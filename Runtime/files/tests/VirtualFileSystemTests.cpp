/*
 * Checks how paths are routed to mounted layers, made absolute, cut to length and turned into the
 * engine's well-known folders. Routing falls back to the local layer when no mounted layer claims
 * a path. The disk tests work under the fixture's m_Root. Application path, environment and cached
 * folders are process-wide, so tests that change the application path reset the caches before
 * looking and again when done.
 */
#include "Runtime/files/VirtualFileSystem.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/LocalFileSystem.h"
#include "Runtime/files/MemoryFileSystem.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/files/DataFolder.h"

#include <string>

namespace
{
// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class VirtualFileSystemTest : public FileSystemTest
{
};
} // namespace

TEST_F(VirtualFileSystemTest, WithNothingMountedEveryPathGoesToTheLocalLayer)
{
    LocalFileSystem* local = FileSystem().GetLocalFileSystem();
    EXPECT_EQ(static_cast<FileSystemLayer*>(local), FileSystem().FindHandler("/a/b"));
    // Even a "mem:" path is treated as local as long as no memory layer is mounted.
    EXPECT_EQ(static_cast<FileSystemLayer*>(local), FileSystem().FindHandler("mem:/x"));
    EXPECT_STREQ("Local", local->GetName());
}

TEST_F(VirtualFileSystemTest, MemoryLayerIsMountedWhileItHasHolders)
{
    MemoryFileSystem* memory = FileSystem().AcquireMemoryFileSystem();
    EXPECT_STREQ("Memory", memory->GetName());
    // A second acquire without using the result: the layer counts its holders, so the first
    // release must leave it mounted and the second must unmount it.
    FileSystem().AcquireMemoryFileSystem();
    EXPECT_EQ(memory, FileSystem().FindHandler("mem:/x"));
    FileSystem().ReleaseMemoryFileSystem();
    EXPECT_EQ(memory, FileSystem().FindHandler("mem:/x"));
    FileSystem().ReleaseMemoryFileSystem();
    EXPECT_EQ(static_cast<FileSystemLayer*>(FileSystem().GetLocalFileSystem()), FileSystem().FindHandler("mem:/x"));
}

TEST_F(VirtualFileSystemTest, MountRefusesDuplicatesAndLaterMountsTakePrecedence)
{
    MemoryFileSystem first("x:");
    // Both layers claim the same prefix, so the lookup shows which of them is asked first.
    MemoryFileSystem second("x:");
    EXPECT_FALSE(FileSystem().Mount(nullptr));
    EXPECT_TRUE(FileSystem().Mount(&first));
    EXPECT_FALSE(FileSystem().Mount(&first));
    EXPECT_EQ(&first, FileSystem().FindHandler("x:/file"));
    EXPECT_TRUE(FileSystem().Mount(&second));
    // The later mount hides the earlier one. Unmounting it brings the first back, and removing
    // that one leads to the local layer again.
    EXPECT_EQ(&second, FileSystem().FindHandler("x:/file"));

    EXPECT_TRUE(FileSystem().Unmount(&second));
    EXPECT_FALSE(FileSystem().Unmount(&second));
    EXPECT_EQ(&first, FileSystem().FindHandler("x:/file"));
    // Both layers are locals of this test, so they have to be unmounted before it returns or the
    // file system would keep pointers to destroyed objects.
    EXPECT_TRUE(FileSystem().Unmount(&first));
    EXPECT_EQ(static_cast<FileSystemLayer*>(FileSystem().GetLocalFileSystem()), FileSystem().FindHandler("x:/file"));
}

TEST_F(VirtualFileSystemTest, AbsolutePaths)
{
    EXPECT_STREQ("/a/b", FileSystem().ToAbsolutePath("/a/b").c_str());
    // A relative path is joined to the engine's current directory, which is m_Root at this point.
    EXPECT_EQ(m_Root + "/a", FileSystem().ToAbsolutePath("a").c_str());
    EXPECT_TRUE(FileSystem().IsAbsolutePath("/a"));
    EXPECT_FALSE(FileSystem().IsAbsolutePath("a"));

    // A mounted layer that calls the path absolute keeps it; the memory layer does
    // not convert relative paths, so those still go to the local layer.
    FileSystem().AcquireMemoryFileSystem();
    EXPECT_TRUE(FileSystem().IsAbsolutePath("mem:/a"));
    EXPECT_STREQ("mem:/a", FileSystem().ToAbsolutePath("mem:/a").c_str());
    EXPECT_EQ(m_Root + "/a", FileSystem().ToAbsolutePath("a").c_str());
    FileSystem().ReleaseMemoryFileSystem();
}

TEST_F(VirtualFileSystemTest, CurrentDirectoryAndApplicationPathBuffers)
{
    // Returns the directory that was set before, here m_Root. The new one is stored without being
    // looked up on disk.
    const EngineString previous = VirtualFileSystem::SetCurrentDirectory("/some/where");
    EXPECT_EQ(m_Root, previous.c_str());
    EXPECT_STREQ("/some/where", VirtualFileSystem::GetCurrentDirectory().c_str());
    // 1500 characters are cut to 1039.
    VirtualFileSystem::SetCurrentDirectory(std::string(1500, 'c').c_str());
    EXPECT_EQ(1039u, VirtualFileSystem::GetCurrentDirectory().size());

    VirtualFileSystem::SetApplicationPath("/opt/game/Game.x86_64");
    EXPECT_STREQ("/opt/game/Game.x86_64", FileSystem().GetApplicationPath().c_str());
    // The folder is the application path without its last component.
    EXPECT_STREQ("/opt/game", FileSystem().GetApplicationFolder().c_str());
}

TEST_F(VirtualFileSystemTest, LongPathsAreCutWhenBound)
{
    // 1500 characters with the slash. The entry keeps the first 1039, so the cut is made at the
    // end of the path.
    const std::string path = "/" + std::string(1499, 'p');
    FileEntry entry(path.c_str());
    EXPECT_EQ(1039u, strlen(entry.GetPath()));
    EXPECT_EQ(0, strncmp(path.c_str(), entry.GetPath(), 1039));
}

TEST_F(VirtualFileSystemTest, CreateDirectoryRecursiveCreatesEveryComponent)
{
    // The outermost folder exists already, leaving two missing levels to create. Repeating the
    // call on the finished path counts as success too.
    ASSERT_EQ(0, mkdir(Path("a").c_str(), 0755));
    EXPECT_TRUE(FileSystem().CreateDirectoryRecursive(Path("a/b/c").c_str()));
    EXPECT_TRUE(IsDirectoryOnDisk(Path("a/b/c")));
    EXPECT_TRUE(FileSystem().CreateDirectoryRecursive(Path("a/b/c").c_str()));

    // A file in the way: nothing can be created below it.
    WriteFile(Path("file"), "x");
    EXPECT_FALSE(FileSystem().CreateDirectoryRecursive(Path("file/d").c_str()));
}

TEST_F(VirtualFileSystemTest, CreateDirectoryRecursiveOfARelativePathBuildsItFromTheOutside)
{
    // Relative paths are taken by the disk against the process's working folder.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // Moves the process itself into m_Root, because the engine's current directory does not affect
    // what mkdir and the disk make of "r/s/t".
    ASSERT_EQ(0, chdir(m_Root.c_str()));
    ASSERT_EQ(0, mkdir("r", 0755));
    // "r" exists, so "s" has to be made before "t"; starting from the innermost would fail for
    // want of a parent.
    EXPECT_TRUE(FileSystem().CreateDirectoryRecursive("r/s/t"));
    EXPECT_TRUE(IsDirectoryOnDisk(Path("r/s/t")));
    ASSERT_EQ(0, chdir(previous));
}

TEST_F(VirtualFileSystemTest, DeleteAndEnumerateThroughThePathLevelOperations)
{
    ASSERT_EQ(0, mkdir(Path("d").c_str(), 0755));
    WriteFile(Path("d/one"), "1");
    WriteFile(Path("d/two"), "2");
    FileInfoList list;
    EXPECT_TRUE(FileSystem().EnumerateDirectory(Path("d").c_str(), list, false, 0));
    EXPECT_EQ(2u, list.size());

    // A folder with files in it is refused without the recursive flag, and the next call shows
    // that the refusal left it deletable.
    EXPECT_FALSE(FileSystem().DeletePath(Path("d").c_str(), false));
    EXPECT_TRUE(FileSystem().DeletePath(Path("d").c_str(), true));
    EXPECT_FALSE(PathExists(Path("d")));
    // The local layer has no recursive-delete shortcut.
    ASSERT_EQ(0, mkdir(Path("e").c_str(), 0755));
    EXPECT_FALSE(FileSystem().DeletePathRecursively(Path("e").c_str()));
    EXPECT_TRUE(PathExists(Path("e")));
}

TEST_F(VirtualFileSystemTest, UserFoldersFollowTheEnvironment)
{
    // With no XDG variables in effect the folders lie under the home directory, in the places the
    // XDG convention names as defaults.
    EXPECT_EQ(Path("home/.config/quarn3d"), FileSystem().GetUserConfigFolder().c_str());
    EXPECT_EQ(Path("home/.cache/quarn3d"), FileSystem().GetUserCacheFolder().c_str());
    EXPECT_EQ(Path("home/.local/share/quarn3d"), FileSystem().GetUserDataFolder().c_str());

    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", Path("cache").c_str(), 1);
    setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
    // The folders were already looked up above, so the cached answers have to be dropped before
    // the new variables can show.
    ResetUserFolderCaches();
    EXPECT_EQ(Path("config/quarn3d"), FileSystem().GetUserConfigFolder().c_str());
    EXPECT_EQ(Path("cache/quarn3d"), FileSystem().GetUserCacheFolder().c_str());
    EXPECT_EQ(Path("data/quarn3d"), FileSystem().GetUserDataFolder().c_str());

    uint64_t bytes = 0;
    EXPECT_TRUE(FileSystem().GetAvailableDiskSpace(m_Root.c_str(), bytes));
    EXPECT_GT(bytes, 0u);
}

TEST_F(VirtualFileSystemTest, DataFolderIsBesideTheExecutable)
{
    ASSERT_EQ(0, mkdir(Path("Game_Data").c_str(), 0755));
    // The file is empty: its presence beside the executable is enough for the folder to be found.
    WriteFile(Path("Game_Data/globalgamemanagers"), "");
    VirtualFileSystem::SetApplicationPath(Path("Game.x86_64").c_str());
    ResetUserFolderCaches();
    // The data folder is found once per process: an earlier test of this process
    // may have asked for it beside another executable path.
    ReleaseDataFolderCache();
    // "Game.x86_64" leads to "Game_Data": the extension is dropped and "_Data" added.
    EXPECT_EQ(Path("Game_Data"), FileSystem().GetDataFolder().c_str());
    EXPECT_EQ(Path("Game_Data/Managed"), FileSystem().GetManagedFolder().c_str());
    // Undoes the process-wide state, so that a later test does not get this folder from the cache.
    VirtualFileSystem::SetApplicationPath("");
    ResetUserFolderCaches();
    ReleaseDataFolderCache();
}

TEST_F(VirtualFileSystemTest, TheExecutablesFolderKeepsItsBackslashesWhereGameDataPathsConvertTheirs)
{
    // The doubled backslash is one character in the folder's name, which the disk here takes as an
    // ordinary letter and not as a separator.
    const std::string folder = Path("Game\\Special");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, mkdir((folder + "/Game_Data").c_str(), 0755));
    WriteFile(folder + "/Game_Data/globalgamemanagers", "");
    // Has to come before the entries are made, since the application path decides which leading
    // part of a path keeps its backslashes.
    VirtualFileSystem::SetApplicationPath((folder + "/Game.x86_64").c_str());
    ResetUserFolderCaches();
    ReleaseDataFolderCache();

    // | path set on an entry | the entry's path |
    const struct
    {
        // The rows cover the data folder and the executable's folder themselves, a backslash after
        // that folder (converted), a sibling "Specialer" that merely starts with the same letters
        // (converted throughout), and a relative path (converted).
        std::string path;
        std::string expected;
    } cases[] = {
        {folder + "/Game_Data", folder + "/Game_Data"},
        {folder, folder},
        {folder + "/Game_Data/Assets\\a.txt", folder + "/Game_Data/Assets/a.txt"},
        {folder + "er\\x", Path("Game/Specialer/x")},
        {"Assets\\b\\c.txt", "Assets/b/c.txt"},
    };
    // The path is printed with a failure to tell which row it came from.
    for (const auto& c : cases)
    {
        FileEntry entry(c.path.c_str());
        EXPECT_EQ(c.expected, entry.GetPath()) << c.path;
    }
    EXPECT_EQ(folder + "/Game_Data", FileSystem().GetDataFolder().c_str());
    EXPECT_TRUE(IsDataFolder(EngineString((folder + "/Game_Data").c_str())));

    VirtualFileSystem::SetApplicationPath("");
    ResetUserFolderCaches();
    ReleaseDataFolderCache();
}
