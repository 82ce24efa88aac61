#include "platform/linux/ProcessLauncher.h"

#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <string>

namespace
{
std::string s_LauncherLog;

bool CaptureLauncherLog(LogOutputKind, const char* format, va_list args)
{
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    s_LauncherLog += line;
    return false;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

pid_t FailingFork()
{
    errno = EAGAIN;
    return -1;
}

// Programs of the test's own in a folder of their own, put first on PATH.
class ProcessLauncherTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        const char* path = getenv("PATH");
        m_SavedPath = path != nullptr ? path : "";
        mkdir(Path("bin").c_str(), 0755);
        setenv("PATH", (Path("bin") + ":" + m_SavedPath).c_str(), 1);
        s_LauncherLog.clear();
        m_SavedHook = GetLogOutputHook();
        SetLogOutputHook(CaptureLauncherLog);
    }

    void TearDown() override
    {
        SetLogOutputHook(m_SavedHook);
        SetProcessForkFunction(nullptr);
        setenv("PATH", m_SavedPath.c_str(), 1);
        FileSystemTest::TearDown();
    }

    void WriteProgram(const std::string& name, const std::string& body)
    {
        const std::string file = Path("bin/" + name);
        WriteFile(file, "#!/bin/sh\n" + body);
        chmod(file.c_str(), 0755);
    }

    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_SavedPath;
    LogOutputHook m_SavedHook = nullptr;
};

dynamic_array<EngineString> Arguments(std::initializer_list<const char*> texts)
{
    dynamic_array<EngineString> arguments;
    for (const char* text : texts)
        arguments.push_back(EngineString(text));
    return arguments;
}
} // namespace

TEST(ProxyTest, EnvironmentProxiesBySchemeAndTheirCredentials)
{
    struct Case
    {
        const char* url;
        const char* httpUpper;
        const char* httpLower;
        const char* httpsUpper;
        const char* httpsLower;
        bool found;
        const char* proxy;
        const char* credentials;
    };
    const Case cases[] = {
        {"http://a.test/x", "http://user:secret@proxy.test:3128", nullptr, nullptr, nullptr, true, "http://proxy.test:3128", "user:secret"},
        {"http://a.test/x", nullptr, "http://lower.test:80", nullptr, nullptr, true, "http://lower.test:80", ""},
        {"http://a.test/x", "http://upper.test:1", "http://lower.test:2", nullptr, nullptr, true, "http://upper.test:1", ""},
        {"https://a.test/x", "http://wrong.test:1", nullptr, nullptr, "https://secure.test:443", true, "https://secure.test:443", ""},
        {"https://a.test/x", nullptr, nullptr, "http://u@secure.test:8443", "http://other.test:1", true, "http://secure.test:8443", "u"},
        {"ftp://a.test/x", "http://proxy.test:1", "http://proxy.test:1", "http://proxy.test:1", "http://proxy.test:1", false, "", ""},
        {"HTTP://a.test/x", "http://proxy.test:1", nullptr, nullptr, nullptr, false, "", ""},
        {"http://a.test/x", "proxy.test:3128", nullptr, nullptr, nullptr, false, "", ""},
        {"http://a.test/x", "", "http://lower.test:2", nullptr, nullptr, false, "", ""},
        {"http://a.test/x", nullptr, nullptr, nullptr, nullptr, false, "", ""},
    };
    const char* names[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"};
    std::string saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i)
    {
        const char* value = getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = value != nullptr ? value : "";
    }
    for (const Case& c : cases)
    {
        const char* values[] = {c.httpUpper, c.httpLower, c.httpsUpper, c.httpsLower};
        for (int i = 0; i < 4; ++i)
        {
            if (values[i] != nullptr)
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        EngineString proxy;
        EngineString credentials;
        EXPECT_EQ(c.found, GetProxyForURL(EngineString(c.url), proxy, credentials)) << c.url << " " << (c.httpUpper ? c.httpUpper : "");
        EXPECT_STREQ(c.proxy, proxy.c_str()) << c.url;
        EXPECT_STREQ(c.credentials, credentials.c_str()) << c.url;
    }
    for (int i = 0; i < 4; ++i)
    {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(ProxyTest, SplitNeedsASchemeAndTakesTheFirstAtAfterIt)
{
    EngineString proxy;
    EngineString credentials;
    EXPECT_FALSE(SplitProxyURL(EngineString("a:"), proxy, credentials));
    EXPECT_FALSE(SplitProxyURL(EngineString("host:8080"), proxy, credentials));
    EXPECT_TRUE(SplitProxyURL(EngineString("http://u:p@h@x:1"), proxy, credentials));
    EXPECT_STREQ("http://h@x:1", proxy.c_str());
    EXPECT_STREQ("u:p", credentials.c_str());
    EXPECT_STREQ("\"a b\"", QuoteArgument(EngineString("a b")).c_str());
    EXPECT_STREQ("xdg-open", GetFileOpenerProgram().c_str());
}

TEST_F(ProcessLauncherTest, WaitingLaunchPassesTheArgumentsAsTheyAre)
{
    WriteProgram("record", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD\"\n");
    setenv("RECORD", Path("args").c_str(), 1);
    EXPECT_TRUE(LaunchApplication(EngineString("true"), Arguments({}), false, true));
    EXPECT_TRUE(LaunchApplication(EngineString("record"), Arguments({"a b", "$(touch x)", ";", "--x"}), false, true));
    EXPECT_EQ("a b\n$(touch x)\n;\n--x\n", ReadAll(Path("args")));
    EXPECT_TRUE(LaunchApplication(EngineString(Path("bin/record").c_str()), Arguments({"q"}), true, true));
    EXPECT_EQ("\"q\"\n", ReadAll(Path("args")));
    struct stat status;
    EXPECT_NE(0, stat(Path("x").c_str(), &status)) << "no shell ran an argument";
    EXPECT_TRUE(s_LauncherLog.empty()) << s_LauncherLog;
    unsetenv("RECORD");
}

TEST_F(ProcessLauncherTest, LaunchWithoutWaitingReturnsWhileTheProgramRunsAndCollectsItLater)
{
    const std::string started = Path("started");
    const std::string release = Path("release");
    ASSERT_EQ(0, mkfifo(started.c_str(), 0600));
    ASSERT_EQ(0, mkfifo(release.c_str(), 0600));
    WriteProgram("hold", "echo $$ > \"$1\"\nread line < \"$2\"\n");

    ASSERT_TRUE(LaunchApplication(EngineString("hold"), Arguments({started.c_str(), release.c_str()}), false, false));
    // The program is still running: it reports its pid only now, and waits for us.
    const pid_t pid = pid_t(std::stol(ReadAll(started)));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, kill(pid, 0));
    {
        std::ofstream out(release);
        out << "go\n";
    }
    // Collected once it ends: a zombie would still answer kill(pid, 0).
    while (kill(pid, 0) == 0)
        sched_yield();
    EXPECT_EQ(ESRCH, errno);
}

TEST_F(ProcessLauncherTest, AMissingProgramIsReportedOnceByTheParentAndCountsAsStarted)
{
    const std::string output = Path("buffered");
    FILE* stream = fopen(output.c_str(), "w");
    ASSERT_NE(nullptr, stream);
    setvbuf(stream, nullptr, _IOFBF, 4096);
    fputs("unflushed\n", stream);

    EXPECT_TRUE(LaunchApplication(EngineString("quarn-no-such-program"), Arguments({"x"}), false, true));
    EXPECT_TRUE(LaunchApplication(EngineString("quarn-no-such-program"), Arguments({}), false, false));
    fclose(stream);

    EXPECT_EQ(2u, CountOf(s_LauncherLog, "Error: execv(quarn-no-such-program): No such file or directory")) << s_LauncherLog;
    EXPECT_EQ("unflushed\n", ReadAll(output)) << "the child flushed the parent's buffers";
}

// A program file without a "#!" line runs under /bin/sh with its arguments, found on
// PATH or named by its path, as execvp runs it.
TEST_F(ProcessLauncherTest, AScriptWithoutAnInterpreterLineRunsUnderTheShell)
{
    const std::string file = Path("bin/headless");
    WriteFile(file, "printf '%s|%s\\n' \"$#\" \"$1\" > \"$RECORD\"\n");
    chmod(file.c_str(), 0755);
    setenv("RECORD", Path("args").c_str(), 1);
    const char* const programs[] = {"headless", file.c_str()};
    for (const char* program : programs)
    {
        SCOPED_TRACE(program);
        unlink(Path("args").c_str());
        EXPECT_TRUE(LaunchApplication(EngineString(program), Arguments({"a b"}), false, true));
        EXPECT_EQ("1|a b\n", ReadAll(Path("args")));
    }
    EXPECT_TRUE(s_LauncherLog.empty()) << s_LauncherLog;
    unsetenv("RECORD");
}

TEST_F(ProcessLauncherTest, AFailedForkIsReported)
{
    SetProcessForkFunction(FailingFork);
    EXPECT_FALSE(LaunchApplication(EngineString("true"), Arguments({}), false, true));
    EXPECT_EQ(1u, CountOf(s_LauncherLog, "LaunchApplication failed to launch true")) << s_LauncherLog;
    OpenURL(EngineString("http://a.test/"));
    EXPECT_EQ(1u, CountOf(s_LauncherLog, "Error spawning child process: Resource temporarily unavailable")) << s_LauncherLog;
}

TEST_F(ProcessLauncherTest, TheOpenersReceiveThePathOrURLAsOneArgument)
{
    const std::string opened = Path("opened");
    ASSERT_EQ(0, mkfifo(opened.c_str(), 0600));
    WriteProgram("xdg-open", "printf '%s|%s\\n' \"$#\" \"$1\" > \"$OPENED\"\n");
    setenv("OPENED", opened.c_str(), 1);
    struct Case
    {
        bool url;
        const char* given;
        const char* received;
    };
    const Case cases[] = {
        {false, "/tmp/a file.txt", "1|/tmp/a file.txt\n"},
        {false, "-help", "1|./-help\n"},
        {false, "", "1|\n"},
        {true, "http://a.test/?q=1&r=$(x)", "1|http://a.test/?q=1&r=$(x)\n"},
    };
    for (const Case& c : cases)
    {
        if (c.url)
            OpenURL(EngineString(c.given));
        else
            EXPECT_TRUE(OpenWithDefaultApplication(EngineString(c.given)));
        EXPECT_EQ(c.received, ReadAll(opened)) << c.given;
    }
    unsetenv("OPENED");
}
