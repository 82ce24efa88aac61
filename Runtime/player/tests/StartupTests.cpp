/*
 * Checks what the player settles while it starts: its folders, the single-instance lock, the log
 * file, screen options and boot settings, native plug-ins and the renderer. Tests that touch the
 * disk build a small folder tree under the fixture's Path(), point the application path at it and
 * compare the paths, log text and records that come back. Much of the code under test keeps its
 * answers for the whole process, so a test drops a cache before changing its input and puts shared
 * state back afterwards. The plug-in tests copy prebuilt libraries into the tree and read what
 * each library recorded about the calls it received.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/BootConfig.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/plugins/NativePlugins.h"
#include "Runtime/services/StartupOptions.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/player/LogFileChoice.h"
#include "Runtime/player/PlayerInitialization.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/threads/LogOutput.h"
#include "Runtime/utilities/CommandLine.h"
#include "platform/linux/NativePluginPreloading.h"
#include "platform/linux/PlayerFolders.h"
#include "Runtime/services/PlayerPrefsFolder.h"
#include "platform/linux/files/UserFolders.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Base for tests that need a folder tree on disk. The data folder and the preferences folder are
// remembered process-wide, so this fixture pairs the helpers that build a tree with a TearDown
// that forgets what was found in it.
class StartupFolderTest : public FileSystemTest
{
protected:
    // Forgets the remembered folders and empties the player settings slot before the base class
    // finishes. Without this the next test would be answered with paths from this test's tree.
    void TearDown() override
    {
        ReleaseDataFolderCache();
        ResetPlayerPrefsFolder();
        GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
        FileSystemTest::TearDown();
    }

    // The parent has to exist already, because mkdir makes a single level: "game_Data/Plugins"
    // needs "game_Data" first. A failed ASSERT here ends this helper, not the test that called it.
    void MakeFolder(const std::string& relative) { ASSERT_EQ(0, mkdir(Path(relative).c_str(), 0755)); }
    // Data folder candidates are looked up beside this executable path.
    void SetExecutable(const std::string& relative)
    {
        // The first data folder found is kept, so the cached answer has to go or the new
        // executable path would have no effect.
        ReleaseDataFolderCache();
        VirtualFileSystem::SetApplicationPath(Path(relative).c_str());
    }
};

// The command line keeps the argument array: it lives here until the next call.
void SetCommandLine(const std::vector<const char*>& arguments)
{
    // Static, so the array outlives this function. It holds the pointers but not the characters,
    // which is why callers pass string literals.
    static std::vector<const char*> kept;
    kept = arguments;
    // Index 0 is the program name, so the options start at index 1: {"-monitor", "1"} becomes
    // {"player", "-monitor", "1"} with a count of 3.
    kept.insert(kept.begin(), "player");
    SetupCommandLine(int(kept.size()), kept.data());
}
} // namespace

// Pins both the ranking of the candidates and what qualifies one. Each step adds a marker file to
// a better-ranked folder while the earlier ones stay valid, which shows the order game_Data,
// DataSource, Data.
TEST_F(StartupFolderTest, TheDataFolderIsTheFirstCandidateThatHoldsTheGameData)
{
    MakeFolder("game_Data");
    MakeFolder("Data");
    MakeFolder("DataSource");
    // An empty file is enough: its presence qualifies the folder, not its content. A scene file
    // such as "level0" alone does not.
    WriteFile(Path("Data/globalgamemanagers"), "");
    WriteFile(Path("DataSource/level0"), "");

    // game_Data holds nothing; DataSource only a scene; Data the managers.
    SetExecutable("game.x86_64");
    EXPECT_EQ(Path("Data"), GetDataFolder().c_str());

    // Data still holds its managers file, so the change of answer shows that DataSource ranks
    // before Data and that "data.quarn3d" qualifies a folder as well.
    WriteFile(Path("DataSource/data.quarn3d"), "");
    SetExecutable("game.x86_64");
    EXPECT_EQ(Path("DataSource"), GetDataFolder().c_str());

    // The folder name comes from the executable's name without its extension: "game.x86_64" gives
    // "game_Data".
    WriteFile(Path("game_Data/globalgamemanagers"), "");
    SetExecutable("game.x86_64");
    EXPECT_EQ(Path("game_Data"), GetDataFolder().c_str());

    // The first answer stays, whatever changes on disk.
    remove(Path("game_Data/globalgamemanagers").c_str());
    EXPECT_EQ(Path("game_Data"), GetDataFolder().c_str());
    EXPECT_TRUE(IsDataFolderCached());
    ReleaseDataFolderCache();
    EXPECT_FALSE(IsDataFolderCached());

    // IsDataFolder looks at the disk rather than at the cache: game_Data lost its managers file
    // above and fails, while DataSource still has "data.quarn3d".
    EXPECT_FALSE(IsDataFolder(EngineString(Path("game_Data").c_str())));
    EXPECT_TRUE(IsDataFolder(EngineString(Path("DataSource").c_str())));
}

// A search that finds nothing is remembered like a successful one.
TEST_F(StartupFolderTest, NoCandidateGivesAnEmptyAnswerThatIsKept)
{
    SetExecutable("lonely");
    EXPECT_TRUE(GetDataFolder().empty());
    MakeFolder("Data");
    WriteFile(Path("Data/globalgamemanagers"), "");
    // Data would qualify by now, but the empty answer from the first call stands until the cache
    // is released.
    EXPECT_TRUE(GetDataFolder().empty());
}

// The folder is built as config folder, "quarn3d", company, product. The test covers the state
// before the settings exist, the clean-up of the two names, and when the result starts to be
// remembered.
TEST_F(StartupFolderTest, PlayerPrefsFolderNamesTheCompanyAndTheProduct)
{
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    // The user folders are cached too, so they are dropped for the new XDG_CONFIG_HOME to be read.
    ResetUserFolderCaches();
    // Before the settings exist: "unknown" twice, created, not remembered.
    {
        PlayerLogCapture log;
        EXPECT_EQ(Path("config/quarn3d/unknown/unknown"), GetPlayerPrefsFolder().c_str());
        EXPECT_TRUE(log.Contains("PlayerPrefs - Creating folder: " + Path("config/quarn3d/unknown")));
    }
    EXPECT_TRUE(IsDirectoryOnDisk(Path("config/quarn3d/unknown/unknown")));

    // The rows show the clean-up rules: a trailing dot becomes "_" ("My Co." gives "My Co_"), a
    // leading space is dropped, and a slash becomes "_" so that one name cannot add a folder
    // level. A company that is no usable name loses its level, leaving the product directly below
    // "quarn3d".
    const struct
    {
        const char* company;
        const char* product;
        const char* folder;
    } cases[] = {
        {"My Co.", " Space Game", "config/quarn3d/My Co_/Space Game"},
        {"a/b", "x", "config/quarn3d/a_b/x"},
        // A bare device name is a name like any other: two companies, two folders.
        {"con", "Game", "config/quarn3d/con/Game"},
        {"nul", "Game", "config/quarn3d/nul/Game"},
        // With a following dot it is no name at all, as a blank one is.
        {"com1.x", "Game", "config/quarn3d/Game"},
        {"   ", "p", "config/quarn3d/p"},
    };
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    for (const auto& c : cases)
    {
        // With the settings in place the folder is remembered after the first call, so each row
        // needs a reset or it would get the previous row's path.
        ResetPlayerPrefsFolder();
        settings->companyName = c.company;
        settings->productName = c.product;
        EXPECT_EQ(Path(c.folder), GetPlayerPrefsFolder().c_str()) << c.company;
        EXPECT_TRUE(IsDirectoryOnDisk(Path(c.folder))) << c.company;
    }
    // Remembered once the settings exist.
    settings->companyName = "Other";
    // The last row was a blank company with product "p". The company has changed to "Other" since,
    // but nothing was reset, so the old path comes back.
    EXPECT_EQ(Path("config/quarn3d/p"), GetPlayerPrefsFolder().c_str());
    // Taken out of the manager table before it is deleted, so that the table never points at a
    // destroyed object.
    GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
    DeleteObject(settings);
}

// The lock belongs to the object: it is taken in the constructor and given up in the destructor. A
// refused holder must also be able to come and go without releasing the lock of the first.
TEST_F(StartupFolderTest, OnlyOneHolderOfTheLockAtATime)
{
    MakeFolder("prefs");
    const EngineString folder(Path("prefs").c_str());
    // Made with new so that the lock can be released in the middle of the test by deleting it.
    SingleInstanceLock* first = new SingleInstanceLock(folder);
    EXPECT_FALSE(first->IsLockedByOther());
    {
        // Both holders live in one process, so the refusal has to work between two openings of the
        // same file. Classic POSIX record locks belong to the process and would not give that by
        // themselves.
        SingleInstanceLock second(folder);
        EXPECT_TRUE(second.IsLockedByOther());
    }
    delete first;
    // Succeeds although the Lock file is still on disk: it is the held lock that counts, not the
    // presence of the file.
    SingleInstanceLock again(folder);
    EXPECT_FALSE(again.IsLockedByOther());
    struct stat status;
    ASSERT_EQ(0, stat(Path("prefs/Lock").c_str(), &status));
    // The mask leaves the permission bits and drops the file type. The lock file is open to its
    // owner alone.
    EXPECT_EQ(0700u, status.st_mode & 0777u);

    // A folder that does not exist: reported, and the player runs.
    PlayerLogCapture log;
    SingleInstanceLock missing(EngineString(Path("nowhere").c_str()));
    // A lock file that cannot be opened counts as not locked by another, so a folder problem does
    // not stop the player from starting.
    EXPECT_FALSE(missing.IsLockedByOther());
    EXPECT_TRUE(log.Contains("Error opening " + Path("nowhere/Lock") + ": "));
}

// A program the player starts (a browser behind "xdg-open") must not keep the lock
// file open: the lock would outlive the player and refuse every later start.
TEST_F(StartupFolderTest, AStartedProgramDoesNotInheritTheLockFile)
{
    // The lock is held while a child process replaces itself with "ls", which then lists its own
    // open descriptors. The lock file must not be among them.
    MakeFolder("prefs");
    SingleInstanceLock lock(EngineString(Path("prefs").c_str()));
    ASSERT_FALSE(lock.IsLockedByOther());
    int output[2];
    // Both ends close themselves on exec, so the child does not need to close them. The copy that
    // dup2 puts on descriptor 1 does not inherit the flag and stays open as the output of "ls".
    ASSERT_EQ(0, pipe2(output, O_CLOEXEC));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        dup2(output[1], 1);
        // After exec, /proc/self is "ls" itself, so the links listed are the descriptors that
        // survived the exec, each shown with the file it points to.
        execl("/bin/ls", "ls", "-l", "/proc/self/fd/", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without running the exit handlers or
        // flushing the stream buffers copied from the test process; the status 127 then fails the
        // check in the parent.
        _exit(127);
    }
    // The parent's write end has to be closed before reading: while it is open, read would never
    // report the end of the data and the loop below would hang.
    close(output[1]);
    std::string listing;
    char buffer[4096];
    for (ssize_t got; (got = read(output[0], buffer, sizeof(buffer))) > 0;)
        listing.append(buffer, size_t(got));
    close(output[0]);
    int status = 0;
    // Waited for after the output is drained. In the other order a child blocked on a full pipe
    // would never exit.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << listing;
    // Shows that the listing really contains link targets. Without it, an empty or different
    // listing would pass the next check for the wrong reason.
    ASSERT_NE(std::string::npos, listing.find(" -> ")) << listing;
    EXPECT_EQ(std::string::npos, listing.find(Path("prefs/Lock"))) << listing;
}

// A failed look-up is not remembered: each of the two calls tries again and logs again, so the
// message is counted rather than just searched for.
TEST_F(StartupFolderTest, WithoutHomeEveryCallSaysSo)
{
    unsetenv("HOME");
    ResetUserFolderCaches();
    PlayerLogCapture log;
    EXPECT_TRUE(GetUserCacheFolder().empty());
    EXPECT_TRUE(GetUserCacheFolder().empty());
    size_t count = 0;
    // Each search starts one character past the previous match, so the same occurrence is not
    // counted twice.
    for (size_t at = log.Text().find("Can't get home directory!"); at != std::string::npos; at = log.Text().find("Can't get home directory!", at + 1))
        ++count;
    EXPECT_EQ(2u, count);
}

TEST_F(StartupFolderTest, AnEmptyXdgVariableCountsAsUnset)
{
    // Taken as set it would give the relative folder "quarn3d" in whatever the
    // working folder is.
    setenv("XDG_CONFIG_HOME", "", 1);
    ResetUserFolderCaches();
    // With the variable ignored, the folder falls back to ".config" below HOME, which is the test
    // tree's "home" here.
    EXPECT_EQ(Path("home/.config/quarn3d"), GetUserConfigFolder().c_str());
}

// A log file that cannot be opened leaves the log on standard output and says so on
// the errors stream, with the path and the system's reason; one that opens takes the log.
TEST_F(StartupFolderTest, ALogFileThatCannotBeOpenedIsSaidWithTheSystemsReason)
{
    // An existing folder used as a log path gives a second kind of failure: the parent is there,
    // but a folder cannot be opened for writing.
    MakeFolder("folder");
    const struct
    {
        std::string path;
        const char* reason;
    } kCases[] = {{Path("missing/Player.log"), "No such file or directory"}, {Path("folder"), "Is a directory"}};
    for (const auto& c : kCases)
    {
        // tmpfile gives a stream that can be written and read back, and whose file disappears when
        // it is closed.
        FILE* errors = tmpfile();
        ASSERT_NE(nullptr, errors);
        EXPECT_FALSE(SendLogToFile(c.path.c_str(), errors));
        EXPECT_EQ(stdout, GetLogFile()) << c.path;
        // Back to the start: the stream was written last, and C requires a repositioning before
        // the same stream is read.
        rewind(errors);
        char said[512] = {};
        ASSERT_NE(nullptr, fgets(said, sizeof(said), errors));
        EXPECT_EQ("Unable to open the log file '" + c.path + "': " + c.reason + " - the log goes to standard output\n", std::string(said));
        fclose(errors);
    }
    // Where the log goes is said only once the file took it.
    FILE* said = tmpfile();
    ASSERT_NE(nullptr, said);
    // The optional third argument takes the "Logging to" line. After a failure its position is
    // still 0, so nothing was announced.
    EXPECT_FALSE(SendLogToFile(Path("missing/Player.log").c_str(), stderr, said));
    EXPECT_EQ(0, ftell(said));
    FILE* errors = tmpfile();
    ASSERT_NE(nullptr, errors);
    // The same "said" stream is used again. It is still empty, so the line read below can only
    // come from this successful call.
    EXPECT_TRUE(SendLogToFile(Path("Player.log").c_str(), errors, said));
    EXPECT_NE(stdout, GetLogFile());
    EXPECT_EQ(0, ftell(errors));
    rewind(said);
    char line[512] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof(line), said));
    EXPECT_EQ("Logging to " + Path("Player.log") + "\n", std::string(line));
    fclose(said);
    fclose(errors);
    // The opened file is the current log stream, so it is fetched and closed before
    // SetLogStream(nullptr) detaches it. Nothing may log between the two calls.
    fclose(GetLogFile());
    SetLogStream(nullptr);
    ClearLogFilePath();
}

// The values taken, and those not taken as given kept with their text (for the
// start-up to name once the log has its file): a side below the least is raised to it,
// a text that is no number (nor a quality level's name) and a monitor below 1 are not
// taken.
TEST(StartupOptionsTest, ScreenOptionsOfTheCommandLine)
{
    // The expected results, where -1 means that the option was not given or not taken. The monitor
    // is counted from 1 on the command line and from 0 here, so "-monitor 1" gives 0.
    struct Taken
    {
        int32_t fullscreen, width, height, quality, monitor;
    };
    // Refused does not always mean ignored. A width of 200 is below the least of 300, so it
    // becomes 300 and is also listed as refused; "1280x" and "99999999999" are listed but leave
    // -1. A quality number has no upper limit at this stage (99 passes), while fullscreen takes
    // just 0 and 1. The last row shows that the refused text is cut to 31 characters.
    const struct
    {
        std::vector<const char*> arguments;
        Taken expected;
        const char* refused; // "option=text" for each refused value, in option order
    } cases[] = {
        {{"-screen-width", "300", "-screen-height", "200"}, {-1, 300, 200, -1, -1}, ""},
        {{"-screen-width", "200", "-screen-height", "150"}, {-1, 300, 200, -1, -1}, "width=200 height=150"},
        {{"-screen-width", "100", "-screen-height", "50"}, {-1, 300, 200, -1, -1}, "width=100 height=50"},
        {{"-screen-width", "abc", "-screen-height", "-5"}, {-1, -1, 200, -1, -1}, "width=abc height=-5"},
        {{"-screen-width", "1280x", "-screen-height", "720"}, {-1, -1, 720, -1, -1}, "width=1280x"},
        {{"-screen-width", "99999999999", "-screen-height", "720"}, {-1, -1, 720, -1, -1}, "width=99999999999"},
        {{"-screen-quality", "Fantastic", "-monitor", "1"}, {-1, -1, -1, 5, 0}, ""},
        {{"-screen-quality", "2", "-monitor", "0"}, {-1, -1, -1, 2, -1}, "monitor=0"},
        {{"-screen-quality", "-3", "-monitor", "abc"}, {-1, -1, -1, -1, -1}, "quality=-3 monitor=abc"},
        {{"-screen-quality", "4k"}, {-1, -1, -1, -1, -1}, "quality=4k"},
        {{"-screen-quality", "Nonsense"}, {-1, -1, -1, -1, -1}, "quality=Nonsense"},
        {{"-screen-quality", "99"}, {-1, -1, -1, 99, -1}, ""},
        {{"-screen-fullscreen", "0"}, {0, -1, -1, -1, -1}, ""},
        {{"-screen-fullscreen", "yes"}, {-1, -1, -1, -1, -1}, "fullscreen=yes"},
        {{"-screen-fullscreen", "1"}, {1, -1, -1, -1, -1}, ""},
        {{"-screen-fullscreen", "2"}, {-1, -1, -1, -1, -1}, "fullscreen=2"},
        {{"-screen-fullscreen", "-1"}, {-1, -1, -1, -1, -1}, "fullscreen=-1"},
        {{"-screen-fullscreen", ""}, {-1, -1, -1, -1, -1}, ""},
        {{"-monitor", "a very long text that is no display number at all"}, {-1, -1, -1, -1, -1},
            "monitor=a very long text that is no dis"},
    };
    for (const auto& c : cases)
    {
        SetCommandLine(c.arguments);
        const ScreenOptions options = ReadScreenOptions();
        // Names the row in failure messages by its first option and value.
        const std::string text = c.arguments[0] + std::string(" ") + c.arguments[1];
        EXPECT_EQ(c.expected.fullscreen, options.fullscreen) << text;
        EXPECT_EQ(c.expected.width, options.width) << text;
        EXPECT_EQ(c.expected.height, options.height) << text;
        EXPECT_EQ(c.expected.quality, options.quality) << text;
        EXPECT_EQ(c.expected.monitor, options.monitor) << text;
        std::string refused;
        // This order has to match the order in which the table's "refused" strings name the
        // options, since the joined text is compared as a whole.
        const std::pair<const char*, const RefusedOptionValue*> values[] = {{"fullscreen", &options.fullscreenRefused},
            {"width", &options.widthRefused}, {"height", &options.heightRefused}, {"quality", &options.qualityRefused},
            {"monitor", &options.monitorRefused}};
        for (const auto& value : values)
            if (value.second->IsSet())
                refused += (refused.empty() ? "" : " ") + std::string(value.first) + "=" + value.second->text;
        EXPECT_EQ(c.refused, refused) << text;
    }
    // Leaves a command line with just the program name, so that the options of the last row do not
    // reach later tests.
    SetCommandLine({});
}

// Each value is settled on its own: the command line wins, then the stored preference, then the
// default.
TEST(StartupOptionsTest, ScreenSettingsFromDefaultsPreferencesAndTheCommandLine)
{
    StoredScreenPreferences none;
    ScreenOptions noOptions;
    // Native full screen without stored size or size options: the desktop's.
    ScreenSettings native = ChooseScreenSettings(noOptions, none, true, true, 1024, 768);
    // -1 stands for the desktop's size, which is filled in later. The 1024 x 768 default is not
    // used in this case.
    EXPECT_EQ(-1, native.width);
    EXPECT_EQ(-1, native.height);
    EXPECT_TRUE(native.fullscreen);

    ScreenOptions windowed;
    // 0 asks for a window, while the -1 of an option that was not given would leave the choice to
    // the preferences and defaults.
    windowed.fullscreen = 0;
    ScreenSettings chosen = ChooseScreenSettings(windowed, none, true, false, 1024, 768);
    EXPECT_FALSE(chosen.fullscreen);
    EXPECT_EQ(1024, chosen.width);
    // A windowed command line is never made native by the settings' native default.
    chosen = ChooseScreenSettings(windowed, none, true, true, 1024, 768);
    EXPECT_FALSE(chosen.fullscreen);
    EXPECT_EQ(1024, chosen.width);
    EXPECT_EQ(768, chosen.height);

    StoredScreenPreferences stored;
    stored.hasWidth = stored.hasHeight = stored.hasMonitor = true;
    stored.width = 800;
    stored.height = 600;
    stored.monitor = 2;
    ScreenOptions sized;
    sized.width = 1280;
    sized.monitor = 0;
    // Sources mix per value: width 1280 from the command line beats the stored 800, and height 600
    // comes from the preferences. Monitor 0 beats the stored 2, because 0 is a real choice and not
    // "unset". Having a size also keeps the native default from giving -1.
    chosen = ChooseScreenSettings(sized, stored, true, true, 1024, 768);
    EXPECT_EQ(1280, chosen.width);
    EXPECT_EQ(600, chosen.height);
    EXPECT_EQ(0, chosen.monitor);
    EXPECT_TRUE(chosen.fullscreen);
}

// A size an earlier run stored that no window can have gives way at the next start;
// the command line's sides are never replaced here.
TEST(StartupOptionsTest, AStoredSizeNoWindowCanHaveFallsBackToTheDefaultThenTheDesktop)
{
    // The largest side still accepted: a stored 16384 stays, 16385 does not.
    const int32_t kLargest = 16384;
    // One bad stored side replaces both: 800 x 100000 becomes 1024 x 768, not 800 x 768. If the
    // default is too large or zero, the desktop's 1920 x 1080 is taken. A side from the command
    // line stays even when it is too large, so 1280 x 100000 with a given width of 1280 becomes
    // 1280 x 768.
    const struct
    {
        int32_t width, height;           // chosen from the preferences
        int32_t optionWidth, optionHeight; // from the command line, -1 when not given
        int32_t defaultWidth, defaultHeight;
        int32_t expectedWidth, expectedHeight;
    } kCases[] = {
        {16385, 300, -1, -1, 1024, 768, 1024, 768},
        {100000, 100000, -1, -1, 1024, 768, 1024, 768},
        {800, 100000, -1, -1, 1024, 768, 1024, 768},
        {16384, 16384, -1, -1, 1024, 768, 16384, 16384},
        {1280, 720, -1, -1, 1024, 768, 1280, 720},
        {-1, -1, -1, -1, 1024, 768, -1, -1},            // native full screen: the desktop's later
        {100000, 300, -1, -1, 20000, 768, 1920, 1080},  // the default cannot be made either
        {100000, 300, -1, -1, 0, 0, 1920, 1080},
        {1280, 100000, 1280, -1, 1024, 768, 1280, 768}, // the command line's width stays
        {100000, 720, 100000, -1, 1024, 768, 100000, 720}};
    for (const auto& c : kCases)
    {
        ScreenOptions options;
        options.width = c.optionWidth;
        options.height = c.optionHeight;
        const ScreenSettings chosen{c.width, c.height, true, 1};
        const ScreenSettings fitted = FitStoredScreenSize(chosen, options, c.defaultWidth, c.defaultHeight, 1920, 1080, kLargest);
        EXPECT_EQ(c.expectedWidth, fitted.width) << c.width << " x " << c.height;
        EXPECT_EQ(c.expectedHeight, fitted.height) << c.width << " x " << c.height;
        // The fitting concerns the size alone: full screen and monitor pass through unchanged.
        EXPECT_TRUE(fitted.fullscreen);
        EXPECT_EQ(1, fitted.monitor);
    }
    // A window has no side below 1 (another program may have stored one): such a size
    // gives way the same way; in full screen it stands for the desktop's (above).
    const struct
    {
        // In a window, -1 is just an impossible size and gives way to the default. 800 x 0 loses
        // its valid width as well, and 1 x 1 is the smallest size that stays.
        int32_t width, height, expectedWidth, expectedHeight;
    } kWindowed[] = {{-100, -50, 1024, 768}, {0, 0, 1024, 768}, {800, 0, 1024, 768}, {-1, -1, 1024, 768}, {800, 600, 800, 600}, {1, 1, 1, 1}};
    for (const auto& c : kWindowed)
    {
        const ScreenSettings chosen{c.width, c.height, false, 0};
        const ScreenSettings fitted = FitStoredScreenSize(chosen, ScreenOptions(), 1024, 768, 1920, 1080, kLargest);
        EXPECT_EQ(c.expectedWidth, fitted.width) << c.width << " x " << c.height << " windowed";
        EXPECT_EQ(c.expectedHeight, fitted.height) << c.width << " x " << c.height << " windowed";
        EXPECT_FALSE(fitted.fullscreen);
    }
}

// Follows the store through its whole cycle: filled from arguments and calls, written to a file,
// read back with overriding arguments, and read as typed values.
TEST(BootConfigStoreTest, WritingReadingAndTypedValues)
{
    BootConfig::Clear();
    // Covers three shapes of argument: a word without a dash goes under the empty key, "-w" takes
    // the word after it, and "-f" at the end has no value.
    const char* arguments[] = {"loose", "-w", "1024", "-f"};
    BootConfig::ParseArgs(arguments, 4);
    // The lengths bound the text: one character of "2x" is taken, so the value stored is "2".
    BootConfig::Append("b", 1, "2x", 1);
    // Keys ignore case, so "B" adds a second value to "b" and keeps the first spelling, as the
    // written file shows below.
    BootConfig::Append("B", "3");
    const char* values[4];
    // The result is the number of values filled in, limited by the room given: 2 with room for
    // four, 1 with room for one.
    EXPECT_EQ(2u, BootConfig::GetValues("b", values, 4));
    EXPECT_STREQ("3", values[1]);
    EXPECT_EQ(1u, BootConfig::GetValues("b", values, 1));
    EXPECT_EQ(0u, BootConfig::GetValues("missing", values, 4));
    // Keys are numbered in the order they first appeared: the empty key, "w", "f", "b". Index 4 is
    // past the end and gives null.
    EXPECT_STREQ("", BootConfig::GetKeyName(0));
    EXPECT_STREQ("f", BootConfig::GetKeyName(2));
    EXPECT_EQ(nullptr, BootConfig::GetKeyName(4));

    char path[] = "/tmp/quarn-boot-XXXXXX";
    // mkstemp makes the file as well as the name. Only the name is needed, so the descriptor is
    // closed before the store writes to the path.
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    ASSERT_TRUE(BootConfig::WriteFile(path));
    FILE* file = fopen(path, "rb");
    char text[256] = {};
    // One byte less than the buffer is read, so the zeroed last byte keeps the text terminated.
    fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    // One line for each value, so a key with two values appears twice, and a key without a value
    // keeps its "=".
    EXPECT_STREQ("=loose\nw=1024\nf=\nb=2\nb=3\n", text);

    // Read back: the empty key's line and the value-less key come back as written.
    BootConfig::Clear();
    // An argument replaces what the file gave for the same key, again without regard to case: "w"
    // held 1024 and ends with the single value 640.
    const char* override[] = {"-W", "640"};
    EXPECT_TRUE(BootConfig::InitFromFileAndArgs(override, 2, "%s", path));
    EXPECT_EQ(1u, BootConfig::GetValueCount("w"));
    EXPECT_STREQ("640", BootConfig::GetValue("w", 0));
    EXPECT_STREQ("loose", BootConfig::GetValue("", 0));
    remove(path);
    EXPECT_FALSE(BootConfig::InitFromFileAndArgs(override, 2, "%s", path));
    BootConfig::Clear();

    // In the rows where the word decides, the fallback is the opposite of the result, so a parser
    // that merely returned the fallback would fail. Null reads as true, because a key given
    // without a value means "on".
    const struct
    {
        const char* value;
        bool fallback;
        bool result;
    } bools[] = {{nullptr, false, true}, {"YES", false, true}, {"1", false, true}, {"False", true, false}, {"no", true, false},
        {"0", true, false}, {"maybe", true, true}, {"maybe", false, false}};
    for (const auto& b : bools)
        EXPECT_EQ(b.result, BootConfig::ParseBool(b.value, b.fallback)) << (b.value ? b.value : "(null)");
    // Leading digits are enough here, unlike the screen options above, where "1280x" is refused.
    // The default is returned only when there is no number at the start or no text at all.
    EXPECT_EQ(42, BootConfig::ParseInt32("42abc", 7));
    EXPECT_EQ(7, BootConfig::ParseInt32("abc", 7));
    EXPECT_EQ(7, BootConfig::ParseInt32(nullptr, 7));
    // 1099511627776 is 2 to the power of 40, which would not survive a 32-bit step on the way.
    EXPECT_EQ(1ull << 40, BootConfig::ParseUInt64("1099511627776", 0));
    EXPECT_EQ(-5ll, BootConfig::ParseInt64("-5", 0));
    EXPECT_EQ(9u, BootConfig::ParseUInt32("9", 0));

    // A boolean parameter: given without a value reads true; an unknown word, its default.
    const BootConfigParameter<bool> wait("wait-for-native-debugger", false);
    EXPECT_FALSE(wait.Get());
    const char* flag[] = {"-wait-for-native-debugger"};
    BootConfig::ParseArgs(flag, 1);
    // The parameter object was made before the argument was parsed, so Get reads the store at each
    // call instead of keeping a value.
    EXPECT_TRUE(wait.Get());
    BootConfig::Set("wait-for-native-debugger", "perhaps");
    EXPECT_FALSE(wait.Get());
    BootConfig::Clear();
}

namespace
{
// Returns the bytes of a whole file, or an empty string when it cannot be opened. With WriteFile
// it copies a built test library into the tree under the name a test needs.
std::string ReadAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

// A library whose dependency is not loaded yet fails in one pass and is tried again in the next.
// The passes stop once one opens nothing, so a file that can never open does not keep them going.
TEST_F(StartupFolderTest, PluginsArePreloadedInPassesUntilAPassOpensNothing)
{
    MakeFolder("game_Data");
    WriteFile(Path("game_Data/globalgamemanagers"), "");
    SetExecutable("game");
    // No plug-in folder: nothing opened, nothing said.
    {
        PlayerLogCapture log;
        EXPECT_FALSE(PreloadNativePlugins());
        EXPECT_EQ("", log.Text());
    }
    // The folder is named even though it does not exist on disk yet.
    EXPECT_EQ(Path("game_Data/Plugins"), GetNativePluginsFolder().c_str());

    MakeFolder("game_Data/Plugins");
    MakeFolder("game_Data/Plugins/x86_64");
    MakeFolder("game_Data/Plugins/folder.so");
    MakeFolder("game_Data/Plugins/z");
    // "a_first" comes before "b_second" in path order but needs it.
    WriteFile(Path("game_Data/Plugins/x86_64/a_first.so"), ReadAll(QUARN_TEST_PLUGIN_FIRST));
    // Once this library is loaded, a_first.so can open.
    WriteFile(Path("game_Data/Plugins/x86_64/libquarn_test_plugin_second.so"), ReadAll(QUARN_TEST_PLUGIN_SECOND));
    // A version after ".so" still makes a library name, and subfolders other than "x86_64" are
    // searched as well. The files that follow must be left out by name or reported as failures.
    WriteFile(Path("game_Data/Plugins/z/versioned.so.1"), ReadAll(QUARN_TEST_PLUGIN_SECOND));
    WriteFile(Path("game_Data/Plugins/versioned.so.1.META"), ReadAll(QUARN_TEST_PLUGIN_SECOND));
    WriteFile(Path("game_Data/Plugins/broken.so"), "not a library");
    WriteFile(Path("game_Data/Plugins/so."), ReadAll(QUARN_TEST_PLUGIN_SECOND));
    WriteFile(Path("game_Data/Plugins/notes.txt"), "");
    PlayerLogCapture log;
    // True although broken.so does not open: one failing file does not turn the result.
    EXPECT_TRUE(PreloadNativePlugins());
    const std::string& text = log.Text();
    const size_t second = text.find("Preloaded 'libquarn_test_plugin_second.so'");
    const size_t first = text.find("Preloaded 'a_first.so'");
    EXPECT_NE(std::string::npos, second) << text;
    EXPECT_NE(std::string::npos, first) << text;
    // a_first.so comes first in path order, so its message appearing later shows that it was
    // opened on a retry.
    EXPECT_LT(second, first) << text;
    EXPECT_NE(std::string::npos, text.find("Preloaded 'versioned.so.1'")) << text;
    const size_t failures = text.find("Unable to preload the following plugins:");
    EXPECT_NE(std::string::npos, failures) << text;
    // Searched from the heading onward, so that the name has to stand in the list of failures.
    // a_first.so must be missing from that list although it failed at first.
    EXPECT_NE(std::string::npos, text.find("\tbroken.so", failures)) << text;
    EXPECT_EQ(std::string::npos, text.find("\ta_first.so")) << text;
    EXPECT_EQ(std::string::npos, text.find("META")) << text;
    EXPECT_EQ(std::string::npos, text.find("folder.so")) << text;
    EXPECT_EQ(std::string::npos, text.find("so.'")) << text;
    EXPECT_EQ(std::string::npos, text.find("notes")) << text;
}

// A name is tried in "Plugins/x86_64" and then in "Plugins", in each folder first with the "lib"
// prefix and then without. A name found nowhere comes back unchanged.
TEST_F(StartupFolderTest, PluginNamesBecomeTheFirstLibraryFileOfTheSearchFolders)
{
    MakeFolder("game_Data");
    WriteFile(Path("game_Data/globalgamemanagers"), "");
    SetExecutable("game");
    MakeFolder("game_Data/Plugins");
    // Without an "x86_64" subfolder both searches look in the plug-in folder.
    WriteFile(Path("game_Data/Plugins/alone.so"), "");
    EXPECT_EQ(Path("game_Data/Plugins/alone.so"), FindNativePluginPath("alone").c_str());

    MakeFolder("game_Data/Plugins/x86_64");
    MakeFolder("game_Data/Plugins/x86_64/sub");
    MakeFolder("game_Data/Plugins/sub");
    MakeFolder("game_Data/Plugins/x86_64/libfolder.so");
    WriteFile(Path("game_Data/Plugins/x86_64/libboth.so"), "");
    WriteFile(Path("game_Data/Plugins/both.so"), "");
    WriteFile(Path("game_Data/Plugins/x86_64/plain.so"), "");
    WriteFile(Path("game_Data/Plugins/x86_64/order.so"), "");
    WriteFile(Path("game_Data/Plugins/x86_64/liborder.so"), "");
    WriteFile(Path("game_Data/Plugins/libplain.so"), "");
    WriteFile(Path("game_Data/Plugins/sub/libnested.so"), "");
    WriteFile(Path("game_Data/Plugins/folder.so"), "");
    // "plain" exists as x86_64/plain.so and as Plugins/libplain.so; the first wins because the
    // folder weighs more than the prefix. "folder" skips x86_64/libfolder.so, which is a
    // directory, and goes on to the plain file in Plugins.
    const struct
    {
        const char* name;
        std::string expected;
    } cases[] = {
        {"both", Path("game_Data/Plugins/x86_64/libboth.so")},
        {"order", Path("game_Data/Plugins/x86_64/liborder.so")},
        // The subfolder first, then the prefix.
        {"plain", Path("game_Data/Plugins/x86_64/plain.so")},
        {"alone", Path("game_Data/Plugins/alone.so")},
        // The folder part stays below each search folder; the prefix goes on the file part.
        {"sub/nested", Path("game_Data/Plugins/sub/libnested.so")},
        // A folder of the library's name is no library.
        {"folder", Path("game_Data/Plugins/folder.so")},
        {"missing", "missing"},
        {"sub/missing", "sub/missing"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(entry.expected, FindNativePluginPath(entry.name).c_str()) << entry.name;
}

namespace
{
// What the recording plug-in saw (its "quarn_test_plugin_entries_record").
struct RecordedPluginCalls
{
    // The library fills this record and the test reads it through a pointer, so the fields have to
    // keep the order and types that the library uses.
    int loads;
    void* registry;
    int deviceCalls;
    void* lastDevice;
    int lastRenderer;
    int lastEvent;
    // The interface the plug-in added to the registry while it was being started; the tests look
    // it up again there.
    void* offered;
};

// Fetches the record through a function exported by the library. The reference points into the
// library's own memory: it shows later calls as they happen and is valid only while the library
// stays loaded.
RecordedPluginCalls& PluginCalls(void* handle)
{
    typedef RecordedPluginCalls* (*RecordFunction)();
    auto record = reinterpret_cast<RecordFunction>(dlsym(handle, "quarn_test_plugin_entries_record"));
    EXPECT_NE(nullptr, record);
    return *record();
}

// Counts by handle rather than by the length of the list, because the list is process-wide and can
// also hold plug-ins of other tests.
size_t CountListedPlugins(void* handle)
{
    size_t count = 0;
    const NativePluginRecord* plugins = GetNativePlugins(count);
    return size_t(std::count_if(plugins, plugins + count, [handle](const NativePluginRecord& p) { return p.handle == handle; }));
}

// Returns the first record with this handle, or null when the plug-in is not listed.
const NativePluginRecord* FindListedPlugin(void* handle)
{
    size_t count = 0;
    const NativePluginRecord* plugins = GetNativePlugins(count);
    for (size_t i = 0; i < count; ++i)
        if (plugins[i].handle == handle)
            return &plugins[i];
    return nullptr;
}

// Adds a valid data folder with empty plug-in folders, so that a test just has to drop its
// libraries in.
class NativePluginTest : public StartupFolderTest
{
protected:
    void SetUp() override
    {
        // The base comes first, because Path() and the folders made below depend on the tree it
        // sets up.
        StartupFolderTest::SetUp();
        MakeFolder("game_Data");
        WriteFile(Path("game_Data/globalgamemanagers"), "");
        SetExecutable("game");
        MakeFolder("game_Data/Plugins");
        MakeFolder("game_Data/Plugins/x86_64");
    }
};
} // namespace

// Follows one plug-in from its file to a list record with its entry points, its start call, its
// registered interface and its rendering extension, and then loads it a second time.
TEST_F(NativePluginTest, APluginIsOpenedRegisteredAndStartedOnce)
{
    WriteFile(Path("game_Data/Plugins/x86_64/libentries.so"), ReadAll(QUARN_TEST_PLUGIN_ENTRIES));
    void* handle = nullptr;
    const std::string path = LoadNativePlugin("entries", &handle);
    EXPECT_EQ(Path("game_Data/Plugins/x86_64/libentries.so"), path);
    ASSERT_NE(nullptr, handle);
    ASSERT_EQ(1u, CountListedPlugins(handle));
    const NativePluginRecord& record = *FindListedPlugin(handle);
    // Each stored entry point is compared with what dlsym gives for its name, which catches two
    // entries swapped in the record.
    const struct
    {
        const char* name;
        const void* entry;
    } entries[] = {
        {"QuarnSetGraphicsDevice", reinterpret_cast<const void*>(record.setGraphicsDevice)},
        {"QuarnRenderEvent", reinterpret_cast<const void*>(record.renderEvent)},
        {"QuarnGetAudioEffectDefinitions", reinterpret_cast<const void*>(record.getAudioEffects)},
        {"QuarnPluginLoad", reinterpret_cast<const void*>(record.pluginLoad)},
        {"QuarnPluginUnload", reinterpret_cast<const void*>(record.pluginUnload)},
        {"QuarnRenderingExtEvent", reinterpret_cast<const void*>(record.renderingExtEvent)},
        {"QuarnRenderingExtQuery", reinterpret_cast<const void*>(record.renderingExtQuery)},
        {"QuarnShaderCompilerExtEvent", reinterpret_cast<const void*>(record.shaderCompilerEvent)},
    };
    for (const auto& entry : entries)
        EXPECT_EQ(dlsym(handle, entry.name), entry.entry) << entry.name;

    // Started with the registry, which now holds what the plug-in added; no device,
    // so it was not told of one.
    RecordedPluginCalls& calls = PluginCalls(handle);
    EXPECT_EQ(1, calls.loads);
    ASSERT_NE(nullptr, GetPluginInterfaceRegistry());
    EXPECT_EQ(GetPluginInterfaceRegistry(), calls.registry);
    ASSERT_NE(nullptr, calls.offered);
    // The second half of the key is the offered pointer's own address, so copies of this plug-in
    // loaded side by side register under different keys.
    EXPECT_EQ(calls.offered, GetPluginInterfaceRegistry()->FindInterfaceByHalves(0x51A7E5u, uint64_t(uintptr_t(calls.offered))));
    EXPECT_EQ(0, calls.deviceCalls);
    size_t extensionCount = 0;
    const RenderingExtensionEntry* extensions = GetRenderingExtensions(extensionCount);
    // Counts the entries that match in plug-in and both callbacks, as the extension list may hold
    // entries of other plug-ins.
    EXPECT_EQ(1, std::count_if(extensions, extensions + extensionCount, [&](const RenderingExtensionEntry& e) {
        return e.plugin == handle && e.event == record.renderingExtEvent && e.query == record.renderingExtQuery;
    }));

    // The name is not searched again: a better candidate that appears later is not
    // taken, the same library opens again and is neither listed nor started twice.
    MakeFolder("game_Data/MonoBleedingEdge");
    MakeFolder("game_Data/MonoBleedingEdge/x86_64");
    // The file has neither prefix nor extension, because the managed runtime folder is searched
    // for the name exactly as given. On a fresh search it would win over libentries.so.
    WriteFile(Path("game_Data/MonoBleedingEdge/x86_64/entries"), ReadAll(QUARN_TEST_PLUGIN_ENTRIES));
    void* again = nullptr;
    EXPECT_EQ(path, LoadNativePlugin("entries", &again));
    EXPECT_EQ(handle, again);
    EXPECT_EQ(1u, CountListedPlugins(handle));
    EXPECT_EQ(1, calls.loads);
}

// Names are looked for first in the managed runtime's own folder, "Mono" or "MonoBleedingEdge"
// depending on the runtime kind, and then in the plug-in folders.
TEST_F(NativePluginTest, TheManagedRuntimeFolderOfTheRuntimeKindComesFirst)
{
    // The runtime kind is a global setting, so the value found here is put back at the end.
    const ScriptingRuntimeKind original = GetScriptingRuntimeKind();
    for (const char* folder : {"Mono", "MonoBleedingEdge"})
    {
        MakeFolder(std::string("game_Data/") + folder);
        MakeFolder(std::string("game_Data/") + folder + "/x86_64");
    }
    // The file part of the name is taken as it is, without prefix or extension.
    WriteFile(Path("game_Data/Mono/x86_64/kind.so"), ReadAll(QUARN_TEST_PLUGIN_SECOND));
    WriteFile(Path("game_Data/MonoBleedingEdge/x86_64/kind.so"), ReadAll(QUARN_TEST_PLUGIN_SECOND));
    WriteFile(Path("game_Data/Plugins/x86_64/libkind.so"), ReadAll(QUARN_TEST_PLUGIN_SECOND));
    // The folder part of the name is ignored in the runtime folder. It differs between the first
    // two rows because a name's path is remembered: the same name twice would return the first
    // row's file. "kind" without its extension matches nothing there and falls through to
    // libkind.so.
    const struct
    {
        ScriptingRuntimeKind kind;
        const char* name;
        std::string expected;
    } cases[] = {
        {kScriptingRuntimeLegacy, "legacy/kind.so", Path("game_Data/Mono/x86_64/kind.so")},
        {kScriptingRuntimeLatest, "latest/kind.so", Path("game_Data/MonoBleedingEdge/x86_64/kind.so")},
        {kScriptingRuntimeLatest, "kind", Path("game_Data/Plugins/x86_64/libkind.so")},
    };
    for (const auto& entry : cases)
    {
        SetScriptingRuntimeKind(entry.kind);
        void* handle = nullptr;
        EXPECT_EQ(entry.expected, LoadNativePlugin(entry.name, &handle)) << entry.name;
        EXPECT_NE(nullptr, handle) << entry.name;
        // A plug-in without any of the entry points is listed all the same.
        const NativePluginRecord* record = FindListedPlugin(handle);
        ASSERT_NE(nullptr, record) << entry.name;
        EXPECT_EQ(nullptr, record->pluginLoad) << entry.name;
        EXPECT_EQ(nullptr, record->setGraphicsDevice) << entry.name;
    }
    SetScriptingRuntimeKind(original);
}

TEST_F(NativePluginTest, ALibraryThatDoesNotOpenIsReportedOnceWhenTriedAsNamed)
{
    WriteFile(Path("game_Data/Plugins/x86_64/libbroken.so"), "not a library");
    // The two failures are told apart by whether a file was found. Without one the name itself is
    // tried once and the failure is remembered; with one, a later attempt might succeed, so it is
    // opened again.
    const struct
    {
        const char* name;
        std::string path;
        bool retried;
    } cases[] = {
        // No folder holds it: tried as named, then answered without another attempt.
        {"quarn_nowhere_plugin", "quarn_nowhere_plugin", false},
        // A file that is no library is tried again on each request.
        {"broken", Path("game_Data/Plugins/x86_64/libbroken.so"), true},
    };
    for (const auto& entry : cases)
    {
        const std::string message = "Plugins: Couldn't open " + entry.path + ", error: ";
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            PlayerLogCapture log;
            // Starts as a non-null value, so the null checked below must have been written by the
            // call.
            void* handle = &log;
            EXPECT_EQ(entry.path, LoadNativePlugin(entry.name, &handle)) << entry.name;
            EXPECT_EQ(nullptr, handle) << entry.name;
            // The first attempt has to log in both rows, the second only in the row marked as
            // retried. Each attempt has its own capture, so the first message cannot count for the
            // second.
            EXPECT_EQ(attempt == 0 || entry.retried, log.Contains(message)) << entry.name << " " << attempt << ": " << log.Text();
        }
    }
}

// A plug-in loaded after the device was made would have missed its creation, so it is told of the
// device right after its start.
TEST_F(NativePluginTest, AnExistingDeviceIsAnnouncedToANewPlugin)
{
    GfxDevice* device = CreateRealGfxDevice(kGfxRendererNull);
    ASSERT_NE(nullptr, device);
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    WriteFile(Path("game_Data/Plugins/x86_64/withdevice.so"), ReadAll(QUARN_TEST_PLUGIN_ENTRIES));
    void* handle = nullptr;
    LoadNativePlugin("withdevice", &handle);
    // The device is taken down before the first check that can end the test, so that a failure
    // does not leave it set for later tests.
    DestroyGfxDevice();
    SetGfxDeviceForThread(nullptr);
    SetRealGfxDevice(nullptr);
    ASSERT_NE(nullptr, handle);
    const RecordedPluginCalls& calls = PluginCalls(handle);
    EXPECT_EQ(1, calls.loads);
    // Read after the device was destroyed and still 1: the plug-in heard of the existing device
    // once, and this way of destroying it sent nothing more.
    EXPECT_EQ(1, calls.deviceCalls);
    EXPECT_EQ(nullptr, calls.lastDevice);
    EXPECT_EQ(kGfxRendererNull, calls.lastRenderer);
    EXPECT_EQ(0, calls.lastEvent);
}

// Two threads ask for the same name at the same moment. The look-up, the listing and the start
// must happen once between them.
TEST_F(NativePluginTest, TwoThreadsLoadingOneNameShareItsPathAndRecord)
{
    WriteFile(Path("game_Data/Plugins/x86_64/libshared.so"), ReadAll(QUARN_TEST_PLUGIN_ENTRIES));
    // The player finds its data folder on the main thread before any import resolves.
    ASSERT_FALSE(GetDataFolder().empty());
    // Holds each thread until both have arrived, so that the two loads overlap as closely as
    // possible.
    std::latch start(2);
    // Each thread writes its own slot, and the slots are read after join, so the arrays need no
    // lock.
    const char* paths[2] = {};
    void* handles[2] = {};
    auto load = [&](int i) {
        start.arrive_and_wait();
        paths[i] = LoadNativePlugin("shared", &handles[i]);
    };
    std::thread other(load, 1);
    load(0);
    other.join();
    // One stored path (the same text for both) and one listed, started plug-in.
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(Path("game_Data/Plugins/x86_64/libshared.so"), paths[0]);
    ASSERT_NE(nullptr, handles[0]);
    EXPECT_EQ(handles[0], handles[1]);
    EXPECT_EQ(1u, CountListedPlugins(handles[0]));
    EXPECT_EQ(1, PluginCalls(handles[0]).loads);
}

// The build settings name plug-ins to load at start-up. No device exists in this test, so the
// plug-ins are told of the null renderer instead.
TEST_F(NativePluginTest, PreloadedPluginsAreLoadedInOrderAndToldOfTheNullRenderer)
{
    WriteFile(Path("game_Data/Plugins/x86_64/libearly.so"), ReadAll(QUARN_TEST_PLUGIN_ENTRIES));
    WriteFile(Path("game_Data/Plugins/x86_64/liblate.so"), ReadAll(QUARN_TEST_PLUGIN_ENTRIES));
    // Without build settings nothing is loaded.
    LoadPreloadedPlugins();
    void* early = nullptr;
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, so null shows that
    // the call above opened nothing.
    EXPECT_EQ(nullptr, dlopen(Path("game_Data/Plugins/x86_64/libearly.so").c_str(), RTLD_NOW | RTLD_NOLOAD));

    BuildSettings* build = NewPlayerTestObject<BuildSettings>();
    build->preloadedPlugins.push_back(EngineString("early"));
    build->preloadedPlugins.push_back(EngineString("late"));
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    LoadPreloadedPlugins();
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    DeleteObject(build);
    // The plug-ins are loaded already. This call just obtains the handle, and the load count of 1
    // checked below shows that it does not start them again.
    LoadNativePlugin("early", &early);
    void* late = nullptr;
    LoadNativePlugin("late", &late);
    ASSERT_NE(nullptr, early);
    ASSERT_NE(nullptr, late);
    // Every listed plug-in is told after each load: the first twice, the second once.
    const struct
    {
        // "early" is told after its own load and again after the load of "late", which makes 2;
        // "late" is told once.
        void* handle;
        int deviceCalls;
    } cases[] = {{early, 2}, {late, 1}};
    for (const auto& entry : cases)
    {
        const RecordedPluginCalls& calls = PluginCalls(entry.handle);
        EXPECT_EQ(1, calls.loads);
        EXPECT_EQ(entry.deviceCalls, calls.deviceCalls);
        EXPECT_EQ(nullptr, calls.lastDevice);
        EXPECT_EQ(kGfxRendererNull, calls.lastRenderer);
        EXPECT_EQ(0, calls.lastEvent);
    }
    // The interface offered to plug-ins names the same renderer, so a plug-in that asks gets the
    // answer it was told.
    EXPECT_EQ(kGfxRendererNull, GetGfxPluginInterface()->GetRendererId());
}

// The start-up's renderer check names no renderer of its own: without a forcing option
// the device is then made from the build's list in its order (and the log says nothing
// of forcing), while a forced renderer that passes stays forced.
TEST(RendererChoiceTest, TheBuildsSupportedRendererIsCheckedNotForced)
{
    BuildSettings* build = NewPlayerTestObject<BuildSettings>();
    build->m_GraphicsAPIs.push_back(kGfxRendererNull);
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    // The forced renderer is a global that this test overwrites twice, so its value is saved here
    // and put back at the end.
    const GfxRendererId saved = ForcedGfxRenderer;

    ForcedGfxRenderer = kGfxRendererNone;
    EXPECT_EQ(kGfxRendererNull, ChoosePlayerRenderer(nullptr)) << "the build's renderer is the one started";
    // The choice is returned to the caller and not written to the global. Were it stored there,
    // the device creation that follows would treat the build's renderer as forced.
    EXPECT_EQ(kGfxRendererNone, ForcedGfxRenderer);
    ForcedGfxRenderer = kGfxRendererNull;
    EXPECT_EQ(kGfxRendererNull, ChoosePlayerRenderer(nullptr));
    EXPECT_EQ(kGfxRendererNull, ForcedGfxRenderer);

    ForcedGfxRenderer = saved;
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    DeleteObject(build);
}
