#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct SharedMeshData;
struct CanvasRenderData;

// Flags of CanvasRenderData::m_DirtyFlags.
enum CanvasDirtyFlag : uint16_t
{
    // The batches must be rebuilt from the instructions.
    CanvasDirtyBatches = 2,
    // The instruction list (hierarchy order, nested-canvas placeholders) must be rebuilt.
    CanvasDirtyOrder = 4,
};

// Up to this many submeshes of one element are drawn.
constexpr int kCanvasMaxSubMeshes = 8;

// One drawn element as the batch builder sees it: a flat record the batch jobs copy
// and scan on worker threads. The only pointer is the counted mesh data, which keeps
// the geometry alive while a job reads it even when the renderer changes its mesh.
struct CanvasRenderInstruction
{
    int32_t m_MaterialIDs[kCanvasMaxSubMeshes] = {};
    SubMesh m_SubMeshes[kCanvasMaxSubMeshes] = {};
    int32_t m_DrawCount = 0;
    int32_t m_TextureID = 0;
    int32_t m_AlphaTextureID = 0;
    // Texel width, texel height, data width, data height.
    float m_TexelSize[4] = {};
    SharedMeshData* m_MeshData = nullptr;
    int32_t m_RelativeDepth = 0;
    Matrix4x4f m_LocalToCanvas = Matrix4x4f::identity;
    MinMaxAABB m_LocalBounds;
    MinMaxAABB m_CanvasBounds;
    // (min.x, min.y, -max.x, -max.y) and (max.x, max.y, -min.x, -min.y) of the canvas
    // bounds: a overlaps b when a's min vector is below b's max vector in all four.
    alignas(16) Vector4f m_OverlapMin = Vector4f(0, 0, 0, 0);
    alignas(16) Vector4f m_OverlapMax = Vector4f(0, 0, 0, 0);
    ColorRGBA m_Color = ColorRGBA(1, 1, 1, 1);
    float m_InheritedAlpha = 1.0f;
    Rectf m_ClipRect;
    uint8_t m_IsAlpha8 = 0;
    uint8_t m_HasClipRect = 0;
    uint8_t m_IsNestedCanvas = 0;
    uint8_t m_FlatInCanvas = 1;
    uint8_t m_Culled = 0;

    // The canvas bounds and overlap vectors from the local bounds and the matrix.
    void UpdateCanvasBounds();
};

// A canvas renderer's back reference to one instruction. Unbound (owner null, all
// indices -1) while there is none.
struct CanvasInstructionHandle
{
    CanvasRenderData* owner = nullptr;
    // Position of the instruction in the owner's list: the element's relative depth.
    int32_t instructionIndex = -1;
    // Position of this handle in the owner's handle list.
    int32_t handleIndex = -1;
    // Absolute depth, numbered through the sorting root.
    int32_t renderOrder = -1;

    bool IsBound() const { return owner != nullptr; }
    void Reset()
    {
        owner = nullptr;
        instructionIndex = -1;
        handleIndex = -1;
        renderOrder = -1;
    }
    CanvasRenderInstruction& Get() const;
};

// What a canvas's renderers write and its batch builder reads. Main thread, except
// that the canvas's batch jobs read the instructions between their scheduling and the
// fence's wait; everything that changes or frees the lists waits for the fence first.
struct CanvasRenderData
{
    CanvasRenderData();
    ~CanvasRenderData();
    CanvasRenderData(const CanvasRenderData&) = delete;
    CanvasRenderData& operator=(const CanvasRenderData&) = delete;

    // Appends an instruction with its creation values and binds the handle to it;
    // sets both dirty flags.
    void AddInstruction(CanvasInstructionHandle& handle);
    // Appends a placeholder instruction (no handle) and returns its index.
    int32_t AddPlaceholderInstruction();
    // Releases a bound handle's mesh data, empties its slot in the handle list and
    // unbinds it; sets both dirty flags in every case. The slot itself stays until
    // the list is rebuilt.
    void RemoveInstruction(CanvasInstructionHandle& handle);
    // Waits for the fence, unbinds every handle, releases every mesh reference,
    // empties both lists and zeroes the totals and the dirty flags.
    void ResetInstructions(JobWaitHandle& fence);
    // As ResetInstructions but keeping the totals and flags, and freeing the lists'
    // memory.
    void DestroyInstructions(JobWaitHandle& fence);

    Matrix4x4f m_RootWorldToLocal = Matrix4x4f::identity;
    dynamic_array<CanvasInstructionHandle*> m_Renderers;
    dynamic_array<CanvasRenderInstruction> m_Instructions;
    uint32_t m_TotalVertexCount = 0;
    uint32_t m_TotalIndexCount = 0;
    uint16_t m_DirtyFlags = 0;

private:
    void DetachAll();
};
