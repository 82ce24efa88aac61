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
