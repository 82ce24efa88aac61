/*
 * Checks the cache file helpers against a real folder: creating nested folders, moving with and
 * without replacement, and the system clock. Each fixture test gets its own temporary directory,
 * builds paths below it and has it deleted afterwards.
 */
#include "Runtime/serialization/caching/CacheFiles.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/player/tests/PlayerTestSupport.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
class CacheFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quarn-cachefiles-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, hence the writable array instead
        // of a string literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
    }
    void TearDown() override
    {
        // FTW_DEPTH visits the contents before their folder, since remove fails on a folder that
        // isn't empty. FTW_PHYS keeps the walk from following symbolic links out of the root.
        nftw(m_Root.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16, FTW_DEPTH | FTW_PHYS);
    }
    EngineString Path(const std::string& relative) const { return EngineString((m_Root + "/" + relative).c_str()); }
    // The temporary stream closes at the end of the statement, so the text is on disk when Write
    // returns.
    static void Write(const EngineString& path, const std::string& text) { std::ofstream(path.c_str(), std::ios::binary) << text; }
    static std::string Read(const EngineString& path)
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string m_Root;
};

TEST_F(CacheFilesTest, EnsureCacheFolderCreatesMissingParents)
{
    EXPECT_EQ(EnsureCacheFolder(Path("a/b/c")), Path("a/b/c"));
    EXPECT_TRUE(IsDirectoryCreated(Path("a/b/c")));
    // Asking for an existing folder succeeds as well.
    EXPECT_EQ(EnsureCacheFolder(Path("a/b/c")), Path("a/b/c"));
    Write(Path("file"), "x");
    // A regular file can't be a parent folder, and failure is reported as an empty path.
    EXPECT_TRUE(EnsureCacheFolder(Path("file/sub")).empty());
}

TEST_F(CacheFilesTest, MovingNeverReplacesButReplacingDoes)
{
    PlayerLogCapture log;
    Write(Path("source"), "new");
    Write(Path("destination"), "old");
    EXPECT_FALSE(MoveCacheFile(Path("source"), Path("destination")));
    EXPECT_TRUE(log.Contains("Unable to move cache file '" + m_Root + "/source' to '" + m_Root + "/destination': destination exists"));
    EXPECT_EQ(Read(Path("source")), "new");
    EXPECT_EQ(Read(Path("destination")), "old");

    EXPECT_FALSE(MoveCacheFile(Path("missing"), Path("elsewhere")));
    // Just the fixed part of the message is compared, as the error number depends on the system.
    EXPECT_TRUE(log.Contains("Unable to move cache file '" + m_Root + "/missing' to '" + m_Root + "/elsewhere': error code - "));

    EXPECT_TRUE(ReplaceCacheFile(Path("source"), Path("destination")));
    EXPECT_EQ(Read(Path("destination")), "new");
    EXPECT_FALSE(IsFileCreated(Path("source")));
    // A folder moves into a parent that does not exist yet.
    EnsureCacheFolder(Path("folder/inner"));
    Write(Path("folder/inner/f"), "f");
    EXPECT_TRUE(ReplaceCacheFile(Path("folder"), Path("deep/er/folder")));
    EXPECT_EQ(Read(Path("deep/er/folder/inner/f")), "f");
}

TEST(CacheFileTimeTest, SystemTimeIsTheCalendarTime)
{
    // Reading the clock on both sides avoids assuming that the test runs within one second.
    const int64_t before = int64_t(time(nullptr));
    const int64_t now = GetSystemTimeSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, int64_t(time(nullptr)));
}
}
