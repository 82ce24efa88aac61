/*
 * Gives each GI test its own temporary directory, captures the log output and compares kit
 * allocation counts before and after. SetUp points a static pointer at the running fixture's
 * message list and installs the log handler; the handler appends through that pointer, and
 * CountMessages and Messages read the list. TearDown undoes this in turn, so a derived fixture
 * that overrides either method has to call the base one too.
 */
#pragma once

#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A scratch GI data folder per test, the messages logged while the test runs, and a
// check that the test left no kit memory behind.
class GIFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/quarn-gi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        // Set before the handler is installed, so that a message arriving at once already has a
        // list to go to.
        s_Messages = &m_Messages;
        SetLogMessageHandler(&GIFolderTest::Handler);
        m_LiveKitAllocations = Geo::GetLiveAllocationCount();
    }
    void TearDown() override
    {
        RemoveLogMessageHandler(&GIFolderTest::Handler);
        s_Messages = nullptr;
        RemoveTree(m_Root);
        EXPECT_EQ(Geo::GetLiveAllocationCount(), m_LiveKitAllocations) << "kit memory left behind";
    }

    EngineString Folder() const { return EngineString(m_Root.c_str()); }
    std::string Path(const std::string& relative) const { return m_Root + "/" + relative; }
    size_t CountMessages(const std::string& text) const
    {
        // Counts messages that contain the text, not occurrences: a message holding it twice adds
        // 1.
        size_t count = 0;
        for (const std::string& message : m_Messages)
            count += message.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    const std::vector<std::string>& Messages() const { return m_Messages; }
    void ClearMessages() { m_Messages.clear(); }

    static void RemoveTree(const std::string& path)
    {
        // A path that does not open as a directory is unlinked as a file. The children go first
        // because rmdir refuses a directory that still has entries.
        if (DIR* dir = opendir(path.c_str()))
        {
            while (dirent* entry = readdir(dir))
            {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    RemoveTree(path + "/" + name);
            }
            closedir(dir);
            rmdir(path.c_str());
            return;
        }
        unlink(path.c_str());
    }

private:
    static void Handler(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, void*)
    {
        if (s_Messages == nullptr)
            return;
        // The handler's copy ends in the line feed before the (empty) stack trace.
        std::string text = message.c_str();
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        s_Messages->push_back(text);
    }

    static inline std::vector<std::string>* s_Messages = nullptr;
    std::string m_Root;
    std::vector<std::string> m_Messages;
    int64_t m_LiveKitAllocations = 0;
};
