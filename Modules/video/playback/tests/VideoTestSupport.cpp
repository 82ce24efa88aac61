/*
 * Gives a video test its surroundings: a virtual file system, a temporary folder and a captured
 * log. SetUp makes the folder first and installs RecordLog last; from then on messages collect in
 * s_Log, which s_LogMutex guards. TearDown takes the handler off before it goes back to the
 * previous directory, deletes the folder and, if this fixture created the file system, destroys
 * it. Tests read the messages with TakeLog, which empties the store, or CountLog, which leaves it
 * as it is.
 */
#include "VideoTestSupport.h"

#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/threads/Log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
std::mutex s_LogMutex;
std::vector<std::string> s_Log;

void RecordLog(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, void*)
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    std::string text = message.c_str();
    // Trailing newlines go, so a test can compare a message with an exact string.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    s_Log.push_back(text);
}
} // namespace

// BT.601 limited-range values of pure red, green and blue.
const VideoTestColour kVideoTestRed = {81, 90, 240, 255, 0, 0};
const VideoTestColour kVideoTestGreen = {145, 54, 34, 0, 255, 0};
const VideoTestColour kVideoTestBlue = {41, 240, 110, 0, 0, 255};

void VideoTest::SetUp()
{
    if (!VirtualFileSystemExists())
    {
        CreateVirtualFileSystem();
        m_OwnsFileSystem = true;
    }
    // The clips the tests write lie in the game's data, as a player's streamed files do:
    // in the data folder once the engine names one, else in a folder of their own made
    // the current directory.
    const EngineString dataFolder = GetFileSystem()->GetDataFolder();
    // mkdtemp writes the name it chose over the six X's, so it needs this writable string.
    std::string folder = (dataFolder.empty() ? std::string("/tmp") : std::string(dataFolder.c_str())) + "/quarn-video-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    m_Folder = folder;
    m_PreviousDirectory = VirtualFileSystem::GetCurrentDirectory().c_str();
    if (dataFolder.empty())
        VirtualFileSystem::SetCurrentDirectory(folder.c_str());
    // s_Log outlives the fixture, so what an earlier test left is dropped here.
    TakeLog();
    SetLogMessageHandler(RecordLog);
}

void VideoTest::TearDown()
{
    RemoveLogMessageHandler(RecordLog);
    VirtualFileSystem::SetCurrentDirectory(m_PreviousDirectory.c_str());
    std::error_code ignored;
    // With an error_code a failed delete is ignored instead of throwing out of TearDown.
    std::filesystem::remove_all(m_Folder, ignored);
    if (m_OwnsFileSystem)
        DestroyVirtualFileSystem();
}

std::string VideoTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = m_Folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::string VideoTest::WriteClip(const std::string& name, const WebMWriterOptions& options)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(WriteWebMClip(options, bytes));
    return WriteFile(name, bytes);
}

std::vector<std::string> VideoTest::TakeLog()
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    std::vector<std::string> log;
    // Swapping under the lock hands a message out once and loses none that arrives meanwhile.
    log.swap(s_Log);
    return log;
}

int VideoTest::CountLog(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    int count = 0;
    for (const std::string& line : s_Log)
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}
