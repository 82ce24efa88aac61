#include "platform/linux/SystemInformation.h"

#include "Runtime/files/tests/FileTestSupport.h"
#include "platform/linux/MachineQueries.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstring>
#include <sstream>

namespace
{
const char* s_SystemRelease = "";
const char* s_SystemMachine = "x86_64";
bool s_SystemUnameFails = false;

int SystemInformationUname(struct utsname* name)
{
    if (s_SystemUnameFails)
        return -1;
    memset(name, 0, sizeof(*name));
    strcpy(name->sysname, "Linux");
    snprintf(name->machine, sizeof(name->machine), "%s", s_SystemMachine);
    snprintf(name->release, sizeof(name->release), "%s", s_SystemRelease);
    return 0;
}

class SystemInformationTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        m_Root = Path("machine");
        for (const char* folder : {"", "/proc", "/usr", "/usr/bin"})
            mkdir((m_Root + folder).c_str(), 0755);
        s_SystemRelease = "4.15.0-20-lowlatency";
        s_SystemMachine = "x86_64";
        s_SystemUnameFails = false;
        m_Queries = GetMachineQueries();
        m_Queries.uname = SystemInformationUname;
        m_Queries.fileRoot = m_Root.c_str();
        SetMachineQueriesForTests(&m_Queries);
    }

    void TearDown() override
    {
        SetMachineQueriesForTests(nullptr);
        FileSystemTest::TearDown();
    }

    void WriteTool(const std::string& body)
    {
        const std::string tool = m_Root + "/usr/bin/lsb_release";
        WriteFile(tool, "#!/bin/sh\n" + body);
        chmod(tool.c_str(), 0755);
    }

    std::string m_Root;
    MachineQueries m_Queries;
};
} // namespace

TEST(KeyValueLinesTest, KeysBeforeTheFirstColonValuesTrimmed)
{
    std::istringstream input("cpu MHz\t\t: 800.000\nno colon here\nempty:\nblank:  \t\nflags : a:b:c\n\t spaced \t:\tv \nlast:line");
    KeyValueLines lines;
    ReadKeyValueLines(input, lines);
    const char* expected[][2] = {{"cpu MHz", "800.000"}, {"blank", ""}, {"flags", "a:b:c"}, {"spaced", "v"}, {"last", "line"}};
    ASSERT_EQ(5u, lines.size());
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(expected[i][0], lines[i].first.c_str());
        EXPECT_STREQ(expected[i][1], lines[i].second.c_str());
    }
}

TEST_F(SystemInformationTest, TheFirstProcessorOfCpuInfo)
{
    EXPECT_EQ(0, GetProcessorFrequencyMHz());
    EXPECT_TRUE(GetProcessorType().empty());
    WriteFile(m_Root + "/proc/cpuinfo",
        "processor\t: 0\nmodel name\t: Test CPU @ 2.40GHz\ncpu MHz\t\t: 800.000\n\nprocessor\t: 1\nmodel name\t: Other\ncpu MHz\t\t: 2394.468\n");
    EXPECT_EQ(800, GetProcessorFrequencyMHz());
    EXPECT_STREQ("Test CPU @ 2.40GHz", GetProcessorType().c_str());
    WriteFile(m_Root + "/proc/cpuinfo", "processor\t: 0\n");
    EXPECT_EQ(0, GetProcessorFrequencyMHz());
    EXPECT_TRUE(GetProcessorType().empty());
}

TEST_F(SystemInformationTest, OperatingSystemDescription)
{
    const struct
    {
        const char* release;
        const char* machine;
        const char* tool; // null: no lsb_release
        const char* expected;
    } cases[] = {
        {"4.15.0-20-lowlatency", "x86_64", nullptr, "Linux 4.15 unknown 64bit"},
        {"5", "x86_64", nullptr, "Linux 5.000 unknown 64bit"},
        {"", "x86_64", nullptr, "Linux 000.000 unknown 64bit"},
        {"6.1.0", "aarch64", nullptr, "Linux 6.1 unknown 32bit"},
        {"6.1.0", "i686", nullptr, "Linux 6.1 unknown 32bit"},
        {"6.1.0", "x86_64", "printf 'Distributor ID:\\tDebian\\nRelease:\\t12\\n'\n", "Linux 6.1 Debian 12 64bit"},
        {"6.1.0", "x86_64", "echo 'Release: 1'; echo 'Release: 2'; echo 'Distributor ID: A'\n", "Linux 6.1 A 2 64bit"},
        {"6.1.0", "x86_64", "exit 0\n", "Linux 6.1   64bit"},
        {"6.1.0", "x86_64", "echo 'Distributor ID: X'; exit 3\n", "Linux 6.1 unknown 64bit"},
    };
    for (const auto& c : cases)
    {
        s_SystemRelease = c.release;
        s_SystemMachine = c.machine;
        remove((m_Root + "/usr/bin/lsb_release").c_str());
        if (c.tool != nullptr)
            WriteTool(c.tool);
        EXPECT_STREQ(c.expected, GetOperatingSystemName().c_str()) << c.release << " " << (c.tool ? c.tool : "");
    }
    s_SystemUnameFails = true;
    EXPECT_TRUE(GetOperatingSystemName().empty());
}
