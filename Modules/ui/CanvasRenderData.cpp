/*
 * Stores the instructions of one canvas and the handles through which renderers reach them.
 * Handles hold list positions, which stay right because removal only empties a slot; the positions
 * are renewed when the list is reset and filled again. Fence waits happen in ResetInstructions and
 * DestroyInstructions; for the other calls the batch jobs must be over beforehand.
 */
#include "Modules/ui/CanvasRenderData.h"

#include "Runtime/meshes/SharedMeshData.h"

#include <cmath>

void CanvasRenderInstruction::UpdateCanvasBounds()
{
    m_CanvasBounds = TransformMinMaxAABB(m_LocalBounds, m_LocalToCanvas);
    const Vector3f& lo = m_CanvasBounds.min;
    const Vector3f& hi = m_CanvasBounds.max;
    // Bounds (0,0)-(10,5) give (0,0,-10,-5) here, all below the (8,4,-5,-2) of bounds (5,2)-(8,4),
    // so the two overlap.
    m_OverlapMin = Vector4f(lo.x, lo.y, -hi.x, -hi.y);
    m_OverlapMax = Vector4f(hi.x, hi.y, -lo.x, -lo.y);
    m_FlatInCanvas = std::fabs(lo.z) <= 0.001f && std::fabs(hi.z) <= 0.001f ? 1 : 0;
}

CanvasRenderInstruction& CanvasInstructionHandle::Get() const
{
    // Goes by index, as growth can move the records; a reference from here lasts until the list
    // changes. Needs a bound handle.
    return owner->m_Instructions[size_t(instructionIndex)];
}

CanvasRenderData::CanvasRenderData()
    : m_Renderers(kMemDynamicArray)
    , m_Instructions(kMemDynamicArray)
{
}

CanvasRenderData::~CanvasRenderData()
{
    DetachAll();
}

void CanvasRenderData::AddInstruction(CanvasInstructionHandle& handle)
{
    handle.owner = this;
    handle.instructionIndex = int32_t(m_Instructions.size());
    // Differs from the instruction index once placeholders exist, as they have no handle.
    handle.handleIndex = int32_t(m_Renderers.size());
    m_Instructions.emplace_back();
    m_Renderers.push_back(&handle);
    m_DirtyFlags |= CanvasDirtyBatches | CanvasDirtyOrder;
}

int32_t CanvasRenderData::AddPlaceholderInstruction()
{
    const int32_t index = int32_t(m_Instructions.size());
    m_Instructions.emplace_back();
    m_Instructions.back().m_IsNestedCanvas = 1;
    return index;
}

void CanvasRenderData::RemoveInstruction(CanvasInstructionHandle& handle)
{
    if (handle.owner == this)
    {
        CanvasRenderInstruction& instruction = handle.Get();
        if (instruction.m_MeshData != nullptr)
            instruction.m_MeshData->Release();
        instruction.m_MeshData = nullptr;
        if (handle.handleIndex >= 0 && size_t(handle.handleIndex) < m_Renderers.size())
            m_Renderers[size_t(handle.handleIndex)] = nullptr;
        handle.Reset();
    }
    m_DirtyFlags |= CanvasDirtyBatches | CanvasDirtyOrder;
}

void CanvasRenderData::DetachAll()
{
    // A handle bound to another canvas in the meantime is left alone.
    for (CanvasInstructionHandle* handle : m_Renderers)
        if (handle != nullptr && handle->owner == this)
            handle->Reset();
    for (CanvasRenderInstruction& instruction : m_Instructions)
    {
        if (instruction.m_MeshData != nullptr)
            instruction.m_MeshData->Release();
        instruction.m_MeshData = nullptr;
    }
    m_Renderers.clear();
    m_Instructions.clear();
}

void CanvasRenderData::ResetInstructions(JobWaitHandle& fence)
{
    if (!fence.IsEmpty())
        WaitForJobs(fence);
    DetachAll();
    // Renderers zero their registered counts on attaching, then add them here anew.
    m_TotalVertexCount = 0;
    m_TotalIndexCount = 0;
    m_DirtyFlags = 0;
}

void CanvasRenderData::DestroyInstructions(JobWaitHandle& fence)
{
    if (!fence.IsEmpty())
        WaitForJobs(fence);
    DetachAll();
    m_Renderers.shrink_to_fit();
    m_Instructions.shrink_to_fit();
}
