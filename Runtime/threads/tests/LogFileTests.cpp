/*
 * Exercises where the log goes: to a file, to standard output, or beside it into a cleaned log
 * that carries messages without file and line decoration. The fixture saves the log stream and
 * path, gives each test its own folder and undoes the changes in TearDown, because the stream,
 * path, listeners and command line are shared by the whole process. Tests set arguments, apply
 * them as start-up would, log something and read the files back while the log may still have them
 * open. Cases that end the process run in death-test children.
 */
#include "Runtime/threads/LogOutput.h"

#include "Runtime/files/CleanedLogFile.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Reads through a stream of its own, so a test sees what the log has really handed to the file,
// not what is still buffered in its FILE. A file that can't be opened reads as an empty string.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

int g_LogFileListenerCalls = 0;

// Its return value of true does not stop the notification: the duplicate test below still counts
// two calls for two registrations.
bool CountingLogFileListener(LogType, const char*, va_list)
{
    ++g_LogFileListenerCalls;
    return true;
}

// Each test gets a temporary folder, the file system (for the cleaned log's folders)
// and its own command line; the log stream and path are put back afterwards.
class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quarn-log-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array,
        // and the finished name is copied to m_Root afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        // Remembers whether this test created the file system, so that TearDown doesn't destroy
        // one that was already there.
        if (!VirtualFileSystemExists())
        {
            CreateVirtualFileSystem();
            m_CreatedFileSystem = true;
        }
        VirtualFileSystem::SetCurrentDirectory(m_Root.c_str());
        m_SavedStream = AcquireLogStream();
        m_SavedPath = GetLogFilePath();
        // Having no path is kept apart from having an empty one: TearDown either sets the saved
        // text again or clears the path.
        m_HadPath = HasLogFilePath();
    }

    void TearDown() override
    {
        // The order matters: the current stream is noted, the saved one is installed, and then the
        // noted one is closed. Closing first would leave the log pointing at a closed FILE for a
        // moment.
        FILE* current = GetLogFile();
        SetLogStream(m_SavedStream);
        // The saved stream and the two standard streams don't belong to the test and must stay
        // open.
        if (current != m_SavedStream && current != stdout && current != stderr)
            fclose(current);
        if (m_HadPath)
            SetLogFilePath(m_SavedPath.c_str());
        else
            ClearLogFilePath();
        // The listener writes to the cleaned log, so it is taken off the list before the file is
        // closed.
        if (GetCleanedLogFile() != nullptr)
        {
            RemoveLogOutputListener(WriteCleanedLogOutput);
            CloseCleanedLogFile();
        }
        SetupCommandLine(0, nullptr);
        SetIsBatchMode(false);
        VirtualFileSystem::SetCurrentDirectory("");
        if (m_CreatedFileSystem)
            DestroyVirtualFileSystem();
        RemoveRoot();
    }

    // Also called by death-test children, which exit before their TearDown.
    void RemoveRoot()
    {
        // FTW_DEPTH visits a folder after its contents, so remove() finds it empty. FTW_PHYS
        // treats a symbolic link as an entry of its own, so the link made by a test is deleted
        // without walking through it. A failed remove() returns nonzero, which ends the walk.
        nftw(m_Root.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Builds an argv-like array. The pointers refer to the strings in m_Arguments, so they are
    // taken after that vector has its final contents, and both vectors are members so that the
    // array outlives this call. The closing null pointer is not part of the count passed on.
    void SetArguments(const std::vector<std::string>& arguments)
    {
        m_Arguments = arguments;
        m_Pointers.clear();
        for (const std::string& argument : m_Arguments)
            m_Pointers.push_back(argument.c_str());
        m_Pointers.push_back(nullptr);
        SetupCommandLine(static_cast<int>(m_Arguments.size()), m_Pointers.data());
    }

    // What start-up does with the two log options.
    void ApplyLogOptions()
    {
        if (HasCommandLineArgument("logfile"))
            SetLogFile(GetFirstValueForCommandLineArgument("logfile").c_str());
        // The cleaned log is opened after the log file is chosen, since it has to be compared with
        // it. Failure ends the process with 127, so a test that expects failure must call this
        // inside EXPECT_EXIT.
        if (HasCommandLineArgument("cleanedLogFile") && !OpenCleanedLogFile())
            exit(127);
    }

    std::string Path(const std::string& relative) const { return m_Root + "/" + relative; }

    // Absolute path without a trailing slash; Path() puts the slash in.
    std::string m_Root;
    bool m_CreatedFileSystem = false;
    FILE* m_SavedStream = nullptr;
    std::string m_SavedPath;
    bool m_HadPath = false;
    std::vector<std::string> m_Arguments;
    std::vector<const char*> m_Pointers;
};
} // namespace

// The option is written -LogFile but looked up as "logfile", so the case of the letters must not
// matter. Mode 0x4 is an ordinary log report, which is written plain, and that is why its line
// number 7 is absent from the expected text.
TEST_F(LogFileTest, LogFileOptionMovesTheLogToTheFile)
{
    SetArguments({"player", "-LogFile", Path("player.log")});
    ApplyLogOptions();
    EXPECT_STREQ(Path("player.log").c_str(), GetLogFilePath());
    PrintToLog("line %d\n", 1);
    LogMessage("report", 0, "", 7, 0x4);
    EXPECT_EQ("line 1\nreport\n", ReadWholeFile(Path("player.log")));

    // A second file closes the first; standard output is never closed.
    SetLogFile(Path("second.log").c_str());
    PrintToLog("two\n");
    EXPECT_EQ("two\n", ReadWholeFile(Path("second.log")));
    EXPECT_EQ("line 1\nreport\n", ReadWholeFile(Path("player.log")));
}

TEST_F(LogFileTest, DashAndEmptyValuesChooseStandardOutput)
{
    SetLogFilePath("remembered");
    const std::vector<std::vector<std::string>> cases = {{"player", "-logfile", "-"}, {"player", "-logfile", ""}, {"player", "-logfile"}};
    for (const std::vector<std::string>& arguments : cases)
    {
        // Each round starts from a file, so finding stdout afterwards is the work of the option.
        // SetLogFile stores its own path, so the remembered path has to be set again after it.
        SetLogFile(Path("file.log").c_str());
        SetLogFilePath("remembered");
        SetArguments(arguments);
        ApplyLogOptions();
        EXPECT_EQ(stdout, GetLogFile()) << arguments.size();
        // Choosing standard output leaves the stored path alone, for a dash, an empty value and a
        // missing value alike.
        EXPECT_STREQ("remembered", GetLogFilePath());
    }
    // Choosing a file while standard output is the stream leaves standard output open.
    SetLogFile(Path("after.log").c_str());
    EXPECT_NE(-1, fileno(stdout));
    PrintToLog("after\n");
    EXPECT_EQ("after\n", ReadWholeFile(Path("after.log")));
}

// The parent folders don't exist, so the open fails. The path is remembered even so, while the
// stream becomes standard output. SetLogFile is called a second time directly because
// ApplyLogOptions drops its return value.
TEST_F(LogFileTest, AFileThatCannotBeOpenedFallsBackToStandardOutput)
{
    SetArguments({"player", "-logfile", Path("missing/folder/x.log")});
    ApplyLogOptions();
    EXPECT_EQ(nullptr, SetLogFile(Path("missing/folder/x.log").c_str()));
    EXPECT_EQ(stdout, GetLogFile());
    EXPECT_EQ(stdout, AcquireLogStream());
    EXPECT_STREQ(Path("missing/folder/x.log").c_str(), GetLogFilePath());
}

// A log file that opens and then takes no more (a full disk, here /dev/full): standard
// error is told once, with the path and the reason, and the log, the failed line among
// it, goes on on standard output.
TEST_F(LogFileTest, AFileThatCannotBeWrittenMovesTheLogToStandardOutputAndSaysSo)
{
    // Opening /dev/full succeeds and writing to it fails with ENOSPC, so the failure shows up at
    // the first print and not here.
    ASSERT_NE(nullptr, SetLogFile("/dev/full"));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    PrintToLog("first %d\n", 1);
    LogMessage("second", 0, "", 7, 0x4);
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    // "first 1" was meant for the file and failed there, so its presence here shows that the
    // failed text is written again.
    EXPECT_EQ("first 1\nsecond\n", output);
    // Comparing the whole captured text also proves that the notice came once, although two lines
    // were logged.
    EXPECT_EQ("Unable to write the log file '/dev/full': No space left on device - the log goes to standard output\n", errors);
    EXPECT_EQ(stdout, GetLogFile());
    // Standard output that fails is no file to move off: nothing is said.
    EXPECT_FALSE(MoveLogOffUnwritableFile(stdout, ENOSPC));
}

TEST_F(LogFileTest, CleanedLogReceivesMessagesWithoutDecoration)
{
    // As at start-up, before the file system has a current directory: the relative
    // path is taken against the process's working folder.
    char previousFolder[4096];
    ASSERT_NE(getcwd(previousFolder, sizeof(previousFolder)), nullptr);
    ASSERT_EQ(0, chdir(m_Root.c_str()));
    VirtualFileSystem::SetCurrentDirectory("");
    // The backslashes must act as folder separators: the result is read from logs/run/x.txt.
    // Nothing in the test makes those two folders, so opening the cleaned log has to.
    SetArguments({"player", "-cleanedLogFile", "logs\\run\\x.txt"});
    FILE* previous = AcquireLogStream();
    SetLogFile(Path("full.log").c_str());
    ASSERT_TRUE(OpenCleanedLogFile());
    ASSERT_NE(nullptr, GetCleanedLogFile());
    // One report gives two texts. The cleaned log gets "with number (Error: 3)" and a blank line;
    // the full log gets the number together with file and line. The empty file name leaves two
    // spaces after "Filename:".
    LogMessage("with number", 3, "", 12, 0x1);
    PrintToLog("plain print\n");
    ReportAssertionFailure("asserted", "", 5);
    SetLogStream(previous);

    const std::string cleaned = ReadWholeFile(Path("logs/run/x.txt"));
    EXPECT_EQ("with number (Error: 3)\n\nAssertion failed: asserted\n\n\n", cleaned);
    const std::string full = ReadWholeFile(Path("full.log"));
    EXPECT_NE(std::string::npos, full.find("with number\n \n(Error: 3 Filename:  Line: 12)\n\n"));
    EXPECT_NE(std::string::npos, full.find("plain print\n"));
    // The process must not stay in the temporary folder, which TearDown deletes.
    ASSERT_EQ(0, chdir(previousFolder));
}

TEST_F(LogFileTest, CleanedLogNamingTheLogFileIsRefusedAndTheLogStaysWhole)
{
    // | the log file | the cleaned log's value: the same file, however written |
    ASSERT_EQ(0, mkdir(Path("logs").c_str(), 0755));
    ASSERT_EQ(0, symlink(Path("logs").c_str(), Path("link").c_str()));
    // Four spellings of one file: the same text, a detour through "..", a symbolic link to the
    // folder, and a backslash. Comparing the strings would catch just the first.
    const std::string names[] = {Path("logs/full.log"), Path("logs/../logs/full.log"), Path("link/full.log"), Path("logs\\full.log")};
    for (const std::string& name : names)
    {
        // Starts each round without the file, because the refusal is expected at position 0. In
        // the first round there is nothing to remove, and the failure is ignored.
        remove(Path("logs/full.log").c_str());
        SetArguments({"player", "-logfile", Path("logs/full.log"), "-cleanedLogFile", name});
        FILE* previous = AcquireLogStream();
        SetLogFile(Path("logs/full.log").c_str());
        // A refusal counts as success with no cleaned log open, so start-up goes on instead of
        // exiting with 127.
        EXPECT_TRUE(OpenCleanedLogFile()) << name;
        EXPECT_EQ(nullptr, GetCleanedLogFile()) << name;
        LogMessage("after the refusal", 0, "", 12, 0x1);
        FILE* log = GetLogFile();
        SetLogStream(previous);
        if (log != previous && log != stdout && log != stderr)
            fclose(log);
        // Reached if a spelling was not recognised; it keeps that round's cleaned log from
        // spilling into the next one.
        if (GetCleanedLogFile() != nullptr)
        {
            RemoveLogOutputListener(WriteCleanedLogOutput);
            CloseCleanedLogFile();
        }

        const std::string full = ReadWholeFile(Path("logs/full.log"));
        const std::string refusal = "-cleanedLogFile names the log file of -logfile (" + Path("logs/full.log") + ") - no cleaned log is written\n";
        // Position 0 shows that the refusal is the first text in the log and that nothing has
        // truncated or overwritten it since.
        EXPECT_EQ(0u, full.find(refusal)) << name << ": " << full;
        EXPECT_NE(std::string::npos, full.find("after the refusal\n \n(Filename:  Line: 12)\n\n")) << name << ": " << full;
    }
}

TEST_F(LogFileTest, ListenersAreRemovedWithEveryDuplicate)
{
    g_LogFileListenerCalls = 0;
    AddLogOutputListener(CountingLogFileListener);
    AddLogOutputListener(CountingLogFileListener);
    NotifyLogOutputListeners(LogType_Log, "%s", "x");
    EXPECT_EQ(2, g_LogFileListenerCalls);
    // One removal takes out both registrations, so the count stays at 2 after the second
    // notification.
    RemoveLogOutputListener(CountingLogFileListener);
    NotifyLogOutputListeners(LogType_Log, "%s", "x");
    EXPECT_EQ(2, g_LogFileListenerCalls);
}

TEST_F(LogFileTest, EnvironmentAccessors)
{
    setenv("QUARN_LOG_FILE", "/tmp/env.log", 1);
    // An unset variable has to read as an empty string, not as an error.
    unsetenv("QUARN_CLEANED_LOG_FILE");
    EXPECT_STREQ("/tmp/env.log", GetLogFileFromEnvironment().c_str());
    EXPECT_TRUE(GetCleanedLogFileFromEnvironment().empty());
    unsetenv("QUARN_LOG_FILE");
}

TEST_F(LogFileTest, ABadCleanedLogFileEndsTheRunWith127)
{
    // In this style the child runs the test program again, SetUp included, so it owns a temporary
    // folder of its own. It exits before TearDown, which is why each statement calls RemoveRoot
    // first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No folder can be made below a device node, not even by root.
    SetArguments({"player", "-cleanedLogFile", "/dev/null/x.log"});
    // EXPECT_EXIT matches its pattern against the child's standard error, so the log is pointed
    // there before the options are applied.
    EXPECT_EXIT(
        {
            RemoveRoot();
            SetLogStream(stderr);
            ApplyLogOptions();
        },
        ::testing::ExitedWithCode(127), "Unable to open log /dev/null/x.log\n");

    // The option without a value fails in the same way, with an empty path in the message.
    SetArguments({"player", "-cleanedLogFile"});
    EXPECT_EXIT(
        {
            RemoveRoot();
            SetLogStream(stderr);
            ApplyLogOptions();
        },
        ::testing::ExitedWithCode(127), "Unable to open log \n");
}

TEST_F(LogFileTest, BatchModeFailureAbortsWithExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SetArguments({"player", "-BatchMode"});
    // Batch mode comes from the command line here; the test never switches it on itself.
    ASSERT_TRUE(IsBatchMode());
    EXPECT_EXIT(
        {
            RemoveRoot();
            SetLogStream(stderr);
            AbortBatchModeOnFailure("the reason");
        },
        ::testing::ExitedWithCode(1), "\nAborting batchmode due to failure:\nthe reason\n\n");

    // Outside batch mode the run goes on after the report.
    SetIsBatchMode(false);
    FILE* previous = AcquireLogStream();
    SetLogFile(Path("interactive.log").c_str());
    // Returning from this call is half of the check: in batch mode it would have ended the process
    // with code 1.
    AbortBatchModeOnFailure("not fatal");
    SetLogStream(previous);
    EXPECT_NE(std::string::npos, ReadWholeFile(Path("interactive.log")).find("not fatal"));
}
