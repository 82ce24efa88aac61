#pragma once

#include "Modules/ui/CanvasRenderData.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Canvas;
class Material;
class Mesh;
class Texture;
struct SharedMeshData;

// Pending changes of a canvas renderer, flushed into its instructions by SyncDirtyState.
enum CanvasRendererDirty : uint16_t
{
    kDirtyCanvasRect = 0x1,
    kDirtyTransform = 0x2,
    kDirtyBounds = 0x4,
    kDirtyMaterials = 0x8,
    kDirtyClipRect = 0x10,
    kDirtyMesh = 0x20,
    kDirtyColor = 0x40,
    kDirtyInheritedAlpha = 0x80,
    kDirtyDepth = 0x100,
    kDirtyCull = 0x200,
    // The flush runs even while the GameObject is inactive.
    kDirtyEvenIfInactive = 0x400,
    // Canvas-rect, transform and clip updates also ask the canvas for new batches.
    kDirtyNotifyCanvas = 0x800,
};

// The drawable state of one UI element: mesh, materials (and "pop" materials drawn
// after the element's children), main and alpha textures, colour, clip rectangle and
// cull flag. Managed UI code fills it; it never builds geometry. It belongs to the
// nearest Canvas above it, owns one or two instructions in that canvas's render
// data, and records every change as a dirty bit that the canvas later flushes.
// Serializes nothing of its own. Main thread only.
class CanvasRenderer : public Component
{
public:
    static TypeRecord s_TypeRecord;

    CanvasRenderer(MemoryLabel label, CreationMode mode);
    ~CanvasRenderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void OnWillDestroy() override;
    void Deactivate(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Script-facing state.
    void SetColor(const ColorRGBA& color);
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetCull(bool cull);
    bool GetCull() const { return m_Cull != 0; }
    void EnableRectClipping(const Rectf& rect);
    void DisableRectClipping();
    bool HasRectClipping() const { return m_HasRectClipping != 0; }
    const Rectf& GetClipRect() const { return m_ClipRect; }
    void SetMesh(Mesh* mesh);
    void SetMaterial(Material* material, int32_t index);
    void SetPopMaterial(Material* material, int32_t index);
    Material* GetMaterial(int32_t index) const;
    Material* GetPopMaterial(int32_t index) const;
    // Negative counts are refused by the caller (the script calls raise).
    void SetMaterialCount(int32_t count);
    void SetPopMaterialCount(int32_t count);
    int32_t GetMaterialCount() const { return int32_t(m_Materials.size()); }
    int32_t GetPopMaterialCount() const { return int32_t(m_PopMaterials.size()); }
    void SetTexture(Texture* texture);
    void SetAlphaTexture(Texture* texture);
    void SetHasPopInstruction(bool value);
    bool GetHasPopInstruction() const { return m_HasPopInstruction != 0; }
    void Clear();
    bool HasMoved();
    int32_t GetRelativeDepth() const { return m_MainInstruction.IsBound() ? m_MainInstruction.instructionIndex : -1; }
    int32_t GetAbsoluteDepth() const { return m_MainInstruction.IsBound() ? m_MainInstruction.renderOrder : -1; }

    // Canvas side.
    void AttachToCanvas(JobWaitHandle& fence, Canvas* canvas, bool isPop);
    static void ProcessTransformChanges();
    static void ProcessSiblingChanges();
    static void ProcessTRSChanges();
    void OnTransformChanged(bool sendDimensionsMessage);
    void OnCanvasGroupChanged();
    void OnCanvasHierarchyChanged();
    static void OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    // Resolves the owning canvas; true when the renderer is left orphaned.
    bool RefreshCanvas();
    static void FlagParentChainForRebuild(Canvas* canvas);
    // Writes the pending dirty bits into the instructions (main thread, batch jobs idle).
    void SyncDirtyState();
    void UpdateRegisteredCounts();
    uint32_t GetInstructionMask() const { return 1u | (m_PopInstruction.IsBound() ? 2u : 0u); }

    // State read by the canvas, the flush and tests.
    uint16_t GetDirtyFlags() const { return m_DirtyFlags; }
    Canvas* GetCanvas() const { return m_Canvas; }
    CanvasInstructionHandle& GetMainInstruction() { return m_MainInstruction; }
    CanvasInstructionHandle& GetPopInstruction() { return m_PopInstruction; }
    const MinMaxAABB& GetLocalBounds() const { return m_LocalBounds; }
    int32_t GetMainTextureID() const { return m_MainTextureID; }
    int32_t GetAlphaTextureID() const { return m_AlphaTextureID; }
    bool GetMainTextureIsAlpha8() const { return m_MainTextureIsAlpha8 != 0; }
    const float* GetMainTexelSize() const { return m_MainTexelSize; }
    SharedMeshData* GetMeshData() const { return m_MeshData; }
    uint32_t GetRegisteredVertexCount() const { return m_RegisteredVertexCount; }
    uint32_t GetRegisteredIndexCount() const { return m_RegisteredIndexCount; }

    static void InitializeClass();
    static void CleanupClass();

    // The canvas whose pending list last took this renderer (the registry's; lets it
    // skip a renderer already listed without searching).
    Canvas* m_QueuedForFlush = nullptr;

private:
    // ORs the bits in and records the renderer as dirty with its canvas.
    void Raise(uint16_t bits);
    void ReleaseMesh();
    void SetMaterialIn(dynamic_array<int32_t>& list, Material* material, int32_t index);
    void SetCountIn(dynamic_array<int32_t>& list, int32_t count);
    void WriteInstruction(CanvasRenderInstruction& instruction, bool isPop, uint16_t flags, const Matrix4x4f* localToCanvas);
    void ForgetCanvas();
    void SetChangeSystemInterest(bool interested);

    ColorRGBA m_Color = ColorRGBA(1, 1, 1, 1);
    SharedMeshData* m_MeshData = nullptr;
    MinMaxAABB m_LocalBounds;
    dynamic_array<int32_t> m_Materials;
    dynamic_array<int32_t> m_PopMaterials;
    int32_t m_MainTextureID = 0;
    int32_t m_AlphaTextureID = 0;
    float m_MainTexelSize[4] = {};
    uint8_t m_MainTextureIsAlpha8 = 0;
    uint16_t m_DirtyFlags = 0;
    uint8_t m_Cull = 0;
    uint8_t m_HasRectClipping = 0;
    Rectf m_ClipRect;
    uint8_t m_HasPopInstruction = 0;
    Canvas* m_Canvas = nullptr;
    uint32_t m_RegisteredVertexCount = 0;
    uint32_t m_RegisteredIndexCount = 0;
    uint8_t m_InChangeSystems = 0;
    CanvasInstructionHandle m_MainInstruction;
    CanvasInstructionHandle m_PopInstruction;
};

void RegisterCanvasRendererType();
