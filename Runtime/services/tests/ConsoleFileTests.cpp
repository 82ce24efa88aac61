/*
 * Runs OpenConsoleFile against a shell script placed first on PATH as xdg-open, and checks the
 * log's per-thread reentry depth when its key is made again. The script writes its argument count
 * and first argument into a FIFO, and Opened reads that line back. Opening a FIFO blocks until
 * both ends are there, so OpenConsoleFile has to return without waiting for the script, and one
 * Opened call belongs after each OpenConsoleFile.
 */
#include "Runtime/services/ConsoleFile.h"

#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogReentryKey.h"
#include "Runtime/threads/LogOutput.h"

#include <sys/stat.h>

#include <future>
#include <thread>

namespace
{
// An opener of the test's own first on PATH: it reports its arguments through a FIFO.
class ConsoleFileTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        const char* path = getenv("PATH");
        m_SavedPath = path != nullptr ? path : "";
        // The flag is kept beside the path because TearDown must choose between setting a path and
        // clearing it.
        m_HadLogPath = HasLogFilePath();
        m_SavedLogPath = GetLogFilePath();
        mkdir(Path("bin").c_str(), 0755);
        setenv("PATH", (Path("bin") + ":" + m_SavedPath).c_str(), 1);
        // The FIFO has to exist before the script runs; otherwise the script's redirection would
        // create a plain file and Opened could read it too early.
        ASSERT_EQ(0, mkfifo(Path("opened").c_str(), 0600));
        const std::string opener = Path("bin/xdg-open");
        WriteFile(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"" + Path("opened") + "\"\n");
        chmod(opener.c_str(), 0755);
    }

    void TearDown() override
    {
        if (m_HadLogPath)
            SetLogFilePath(m_SavedLogPath.c_str());
        else
            ClearLogFilePath();
        setenv("PATH", m_SavedPath.c_str(), 1);
        FileSystemTest::TearDown();
    }

    std::string Opened() const
    {
        // Blocks until the script opens its end, then reads until the script closes it, so no
        // sleep or polling is needed.
        std::ifstream in(Path("opened"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_SavedPath;
    bool m_HadLogPath = false;
    std::string m_SavedLogPath;
};
} // namespace

TEST_F(ConsoleFileTest, TheLogPathReachesTheOpener)
{
    ClearLogFilePath();
    OpenConsoleFile();
    EXPECT_EQ("1|\n", Opened()) << "no log file yet: an empty path";
    SetLogFilePath(Path("logs/Player.log").c_str());
    OpenConsoleFile();
    EXPECT_EQ("1|" + Path("logs/Player.log") + "\n", Opened());
}

TEST(LogReentryKeyTest, RecreatingTheKeyResetsEveryThreadsDepth)
{
    std::promise<void> set;
    std::promise<void> recreated;
    std::promise<intptr_t> seen;
    std::thread other([&] {
        SetLogReentryDepth(1);
        set.set_value();
        recreated.get_future().wait();
        seen.set_value(GetLogReentryDepth());
    });
    set.get_future().wait();
    SetLogReentryDepth(1);
    EXPECT_EQ(1, GetLogReentryDepth());
    // Both threads hold depth 1 under the old key. The other thread stays alive across this call,
    // so its 0 afterwards shows that the new key starts without a value there too.
    RecreateLogReentryKey(GetLogReentryKey());
    EXPECT_EQ(0, GetLogReentryDepth());
    recreated.set_value();
    EXPECT_EQ(0, seen.get_future().get());
    other.join();
    // The log still guards nesting under the new key.
    LogMessage("after the key was made again", 0, "", 1, 0x4);
    EXPECT_EQ(0, GetLogReentryDepth());
}
