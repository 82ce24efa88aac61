#pragma once

#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The least forms of the objects the Vulkan device creates for its frame: each
// keeps the construction arguments and the life the device gives it, so that the
// frame and draw code fills them in without changing when they are made or
// destroyed.

class DeferredReleaseQueue;
class VKCommandBuffer;
class VKFramebufferCache;
class VKPipelineCache;
class VKMemoryFlushList;
class VKSwapChain;
class VKTaskExecutor;
struct VKContext;

// One record per display: its swap chain, back-buffer surfaces and current image
// index. Entry 0 is the game window's (filled by the window layer).
struct VKDisplayRecord
{
    VKSwapChain* swapChain = nullptr;
    int32_t imageIndex = -1;
};

class VKDisplaySet
{
public:
    // Makes sure there is a record per display (at least the main one).
    void Resize(size_t displayCount = 1)
    {
        while (m_Records.size() < displayCount)
            m_Records.push_back(VKDisplayRecord{});
    }
    void ReleaseAll() { m_Records.clear(); }
    size_t GetCount() const { return m_Records.size(); }
    VKDisplayRecord& Get(size_t index) { return m_Records[index]; }

private:
    dynamic_array<VKDisplayRecord> m_Records{kMemGfxDevice};
};
