/*
 * Checks how the per-user folders follow the environment, both through the cached functions and
 * through the file layer's own versions. The cached functions keep a result once it isn't empty,
 * so a test that changes a variable has to call ResetUserFolderCaches before it can see the
 * effect.
 */
#include "platform/linux/files/UserFolders.h"

#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/threads/Log.h"
#include "platform/linux/files/LinuxFileSystem.h"

#include <pwd.h>

#include <string>

namespace
{
class UserFolderTest : public FileSystemTest
{
};

bool Silence(LogOutputKind, const char*, va_list)
{
    return false;
}
} // namespace

TEST_F(UserFolderTest, XdgVariablesTakePrecedenceOverHome)
{
    EXPECT_EQ(Path("home/.config/quarn3d"), GetUserConfigFolder().c_str());
    EXPECT_EQ(Path("home/.cache/quarn3d"), GetUserCacheFolder().c_str());
    EXPECT_EQ(Path("home/.local/share/quarn3d"), GetUserDataFolder().c_str());
    EXPECT_EQ(Path("home/.cache"), GetXdgUserFolder("XDG_CACHE_HOME", ".cache", false).c_str());

    setenv("XDG_CACHE_HOME", Path("xdg").c_str(), 1);
    // Cached until reset.
    EXPECT_EQ(Path("home/.cache/quarn3d"), GetUserCacheFolder().c_str());
    ResetUserFolderCaches();
    // The variable replaces home and ".cache" together; only the product folder is added.
    EXPECT_EQ(Path("xdg/quarn3d"), GetUserCacheFolder().c_str());
}

TEST_F(UserFolderTest, WithoutHomeTheFoldersAreEmpty)
{
    unsetenv("HOME");
    // A folder cached earlier would otherwise be returned although HOME is gone.
    ResetUserFolderCaches();
    const LogOutputHook saved = GetLogOutputHook();
    SetLogOutputHook(Silence);
    EXPECT_TRUE(GetUserConfigFolder().empty());
    EXPECT_TRUE(GetXdgUserFolder("XDG_DATA_HOME", ".local/share", true).empty());
    SetLogOutputHook(saved);
}

TEST_F(UserFolderTest, HomeFolderExpansionFallsBackToThePasswordDatabase)
{
    unsetenv("HOME");
    // A layer of its own, so that no home folder is cached yet.
    LinuxFileSystem* fresh = new LinuxFileSystem();
    const struct passwd* user = getpwuid(getuid());
    // A user number without an entry in the database gives null, and then there is nothing to
    // compare.
    if (user != nullptr && user->pw_dir != nullptr)
    {
        EXPECT_EQ(std::string(user->pw_dir) + "/x", fresh->ToAbsolutePath("~/x").c_str());
    }
    delete fresh;
}

TEST_F(UserFolderTest, PosixConfigFolderIsCreatedOnFirstUse)
{
    const LogOutputHook saved = GetLogOutputHook();
    SetLogOutputHook(Silence);
    ASSERT_EQ(0, mkdir(Path("home/.config").c_str(), 0755));
    LinuxFileSystem layer;
    // The qualified name selects the base class's version, which also makes the folder on disk;
    // the free functions only build the path.
    EXPECT_EQ(Path("home/.config/quarn3d"), layer.PosixFileSystem::GetUserConfigFolder().c_str());
    EXPECT_TRUE(IsDirectoryOnDisk(Path("home/.config/quarn3d")));
    // Here the caches lie inside the configuration folder, not under ".cache".
    EXPECT_EQ(Path("home/.config/quarn3d/Caches"), layer.PosixFileSystem::GetUserCacheFolder().c_str());
    EXPECT_TRUE(IsDirectoryOnDisk(Path("home/.config/quarn3d/Caches")));
    SetLogOutputHook(saved);
}
