#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One cached laid-out text with its mesh. The cache holds every generator looked up
// recently; the render-buffer stage ages it every frame and level loads and engine
// shutdown flush it. Main thread only.
class TextMeshGenerator
{
public:
    // Generators not looked up for this many frames are destroyed by GarbageCollect.
    static constexpr int32_t kMaxUnusedFrames = 6;

    // Destroys every cached generator.
    static void Flush();
    // Destroys the generators unused for kMaxUnusedFrames frames or more.
    static void GarbageCollect();
    // The number of cached generators (0 before run-time start-up).
    static size_t GetCacheSize();

    int32_t GetLastUsedFrame() const { return m_LastUsedFrame; }

private:
    int32_t m_LastUsedFrame = 0;
};

// The cache's list object: allocated (label Utility) by the run-time start-up, freed
// by its clean-up; null outside.
std::vector<TextMeshGenerator*>* GetTextMeshGeneratorList();
