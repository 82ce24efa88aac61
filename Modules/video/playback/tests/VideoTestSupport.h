#pragma once

#include "Modules/video/playback/WebMWriter.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

// The video tests' world: the virtual file system, a folder of their own for the clips
// they write, and the messages the log received.
class VideoTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the bytes into the test's folder under the name; returns the path.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    // Writes a clip with the writer (the test fails when it cannot).
    std::string WriteClip(const std::string& name, const WebMWriterOptions& options);
    std::vector<std::string> TakeLog();
    // Messages of the log holding the fragment.
    int CountLog(const std::string& fragment);
    // The test's own folder (removed with everything in it when the test ends).
    const std::string& GetFolder() const { return m_Folder; }

private:
    bool m_OwnsFileSystem = false;
    std::string m_Folder;
    std::string m_PreviousDirectory;
};

// Three seconds-worth colours as 4:2:0 values: red, green, blue.
struct VideoTestColour
{
    uint8_t y, cb, cr;
    uint8_t r, g, b;
};
extern const VideoTestColour kVideoTestRed;
extern const VideoTestColour kVideoTestGreen;
extern const VideoTestColour kVideoTestBlue;

// How many allocations the step makes under the label on the calling thread.
template<typename Step>
uint64_t CountLabelAllocations(MemoryLabel label, Step&& step)
{
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    step();
    memory.SetLabelCounting(false);
    return memory.GetLabelAllocationCount(label);
}
