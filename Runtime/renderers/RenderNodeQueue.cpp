/*
 * Owns the nodes of one queue, the pages behind their material and per-type data, the job fences
 * and the sorted extra nodes. Teardown order matters: ClearNodes still reads material entries that
 * live in the pages, so the pages are released last. Fills take page memory through a cursor with
 * AllocateNodeData, and SyncPrepareJobs waits on the fences added so far.
 */
#include "Runtime/renderers/RenderNodeQueue.h"

#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>

RenderNodeQueue::RenderNodeQueue(MemoryLabel label) : m_Nodes(label), m_JobFences(kMemDynamicArray), m_ExtraNodes(label)
{
    m_Pages.Initialize("RenderNodeQueue", label);
}

RenderNodeQueue::~RenderNodeQueue()
{
    ClearNodes();
    m_JobFences.clear();
    m_JobFences.shrink_to_fit();
    m_Pages.ReleasePages();
}

void ReleaseRenderNodePropertySheet(ShaderPropertySheet* sheet)
{
    if (sheet != nullptr)
        sheet->Release();
}

void RenderNodeQueue::ClearNodes()
{
    for (uint32_t i = 0; i < uint32_t(m_Nodes.size()); ++i)
    {
        RenderNode& node = m_Nodes[i];
        // Runs first, while the node's sheet and material references are still held.
        if (node.cleanupCallback != nullptr)
            node.cleanupCallback(*this, i);
        ReleaseRenderNodePropertySheet(node.rendererData.customProperties);
        node.rendererData.customProperties = nullptr;
        for (int32_t m = 0; m < node.materialCount && node.materials != nullptr; ++m)
        {
            if (node.materials[m].sharedMaterialData != nullptr)
                node.materials[m].sharedMaterialData->Release();
        }
    }
    m_Nodes.clear();
    m_Nodes.shrink_to_fit();
    m_NodeCount = 0;
    m_ProjectorNodeCount = 0;
}

void* RenderNodeQueue::AllocateNodeData(PageAllocatorCursor& cursor, size_t bytes)
{
    // Rounds up to a multiple of 16: 20 becomes 32, and 32 stays. A request above the usual page
    // size gets a page of its own size.
    bytes = (bytes + 15) & ~size_t(15);
    if (cursor.GetPage() == nullptr)
        cursor.Begin(m_Pages);
    if (!cursor.Fits(bytes))
        cursor.NewPage(bytes > PageAllocator::kUsualPageSize ? bytes : PageAllocator::kUsualPageSize);
    return cursor.Take(bytes);
}

void RenderNodeQueue::AddJobFence(const JobWaitHandle& fence)
{
    m_JobFences.push_back(fence);
}

void RenderNodeQueue::SyncPrepareJobs()
{
    if (m_JobFences.empty())
        return;
    for (JobWaitHandle& fence : m_JobFences)
    {
        if (!fence.IsEmpty())
            WaitForJobs(fence);
    }
    m_JobFences.clear();
    m_JobFences.shrink_to_fit();
}

void RenderNodeQueue::AddExtraNode(const RenderExtraNode& node)
{
    const RenderExtraNode* at = std::upper_bound(m_ExtraNodes.begin(), m_ExtraNodes.end(), node.renderQueue,
        [](int32_t queue, const RenderExtraNode& other) { return queue < other.renderQueue; });
    // upper_bound lands after equal queues, so ties keep insertion order: adding 2000 to 2000,
    // 3000 gives index 1. The index is taken before push_back, which may move the array and
    // invalidate the pointer.
    const size_t index = size_t(at - m_ExtraNodes.begin());
    m_ExtraNodes.push_back(node);
    std::rotate(m_ExtraNodes.begin() + index, m_ExtraNodes.end() - 1, m_ExtraNodes.end());
}
