#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector4.h"

#include <cstdint>

class ShaderPropertySheet;
struct SceneCullingParameters;
class RenderNodeQueue;

// Renderer type codes (6 bits): they index the per-type tables of the renderer update
// manager and of the render-node builders.
enum RendererType : uint8_t
{
    kRendererUnknown = 0,
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererSprite = 3,
    kRendererTilemap = 4,
    kRendererParticle = 5,
    kRendererTrail = 6,
    kRendererLine = 7,
    kRendererParticleSystem = 8,
    kRendererBillboard = 9,
    kRendererSpriteMask = 10,
    kRendererIntermediate = 11,
    kRendererTypeCount = 12,
};

// The name the renderer-type table holds for a code; "Unknown" out of range.
const char* GetRendererTypeName(int32_t type);

constexpr uint16_t kNoLightmapIndex = 0xFFFF;
constexpr uint32_t kNoSortingGroup = 0xFFFFF;
constexpr uint32_t kDefaultSortingKey = 0x80008000u;

// The renderer's world placement as the culling and render nodes read it. Kept by the
// renderer update manager; readers on the main thread bring it up to date first
// (Renderer::GetTransformInfo).
struct TransformInfo
{
    Matrix4x4f worldMatrix = Matrix4x4f::identity;
    Matrix4x4f prevWorldMatrix = Matrix4x4f::identity;
    AABB worldAABB;
    AABB localAABB;
    uint32_t transformType = 0;
    // Frame of the last transform update; -1 makes the next update start the
    // previous-frame matrix from the new one.
    int32_t lastUpdateFrame = -1;
};

// What a render node copies of a renderer: the block every drawable shares with the
// intermediate renderers. The bit fields live in three bytes as the render loops read
// them. Owns one reference to the custom property sheet.
struct RendererData
{
    // Byte 0: type (bits 0-5), shadow casting mode (bits 6-7).
    uint8_t typeAndShadowCasting = 0;
    // Byte 1: receive shadows (bit 0), motion vector mode (bits 2-3), became visible
    // (bit 4), fixed light probe (bit 5), reflection probe usage (bits 6-7).
    uint8_t flags = 0;
    // Byte 2: light probe usage (bits 0-1), dynamic occludee (bit 2).
    uint8_t probeFlags = 0;
    uint16_t staticBatchFirstSubMesh = 0;
    uint16_t staticBatchSubMeshCount = 0;
    uint32_t sortingKey = kDefaultSortingKey;
    // Bits 0-11 sorting-group order, bits 12-31 sorting-group index (0xFFFFF: none).
    uint32_t sortingGroup = kNoSortingGroup << 12;
    ShaderPropertySheet* customProperties = nullptr;
    Vector4f lightmapST[2] = {Vector4f(1, 1, 0, 0), Vector4f(1, 1, 0, 0)};
    uint16_t lightmapIndex[2] = {kNoLightmapIndex, kNoLightmapIndex};
    // The cell where the last light probe search ended (the next search starts there),
    // or, with the fixed-probe bit, the one probe the owner chose.
    int32_t lightProbeHint = -1;
    int32_t lightProbeVolumeOverride = 0;
    int32_t probeAnchor = 0;
    TransformInfo transformInfo;
};

// The second base of every renderer and the base of intermediate renderers: the
// culling and render-node code sees each renderer through this part. Main thread,
// except the reads of the data block by culling and render jobs.
class RendererBase
{
public:
    explicit RendererBase(RendererType type);
    virtual ~RendererBase();
    RendererBase(const RendererBase&) = delete;
    RendererBase& operator=(const RendererBase&) = delete;

    // Whether the renderer's data lets it be drawn now; node builders ask before
    // building a node. Always true in this player.
    bool IsReadyToRender() const { return true; }

    // The operations table, in its order.
    // Writes one render node at nodeIndex and returns the index; -1 when nothing is
    // drawn. The base is the default fill (RenderNodeFill.h).
    virtual int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex);
    // Runs, for this renderer alone, the visibility callbacks its type has for visible
    // renderers (RendererVisibleCallbacks.h) with the given culling parameters, as a
    // camera's cull would have: a renderer drawn outside a cull (a command buffer's
    // DrawRenderer) gets its per-frame data, line and trail strips among them, this way.
    virtual void RunTypeCullingCallbacks(const SceneCullingParameters& parameters);
    virtual void RendererBecameVisible() {}
    virtual void RendererBecameInvisible() {}
    virtual int32_t GetRendererLayer() const { return 0; }
    virtual int32_t GetRendererMaterialCount() const { return 0; }
    virtual int32_t GetRendererMaterial(int32_t index) const
    {
        (void)index;
        return 0;
    }
    virtual int32_t GetRendererSubsetIndex(int32_t index) const { return index; }
    virtual int32_t GetStaticBatchIndex() const { return 0; }
    // Whether the renderer's own realtime lightmap scale-offset applies on top of the
    // one its GI system gives it (GetDynamicLightmapSTInSystem). No renderer kind of
    // this player does.
    virtual bool AppliesOwnRealtimeLightmapScaleOffset() const { return false; }
    virtual void RefreshPreviousMatrix() { m_Data.transformInfo.prevWorldMatrix = m_Data.transformInfo.worldMatrix; }
    virtual int32_t GetSubRendererCount() const { return 1; }
    virtual uint32_t GetSortingGroupIndex(int32_t subRenderer) const;
    virtual void SetSortingGroupIndex(int32_t subRenderer, uint32_t index);
    virtual uint32_t GetSortingGroupOrder(int32_t subRenderer) const;
    virtual void SetSortingGroupOrder(int32_t subRenderer, uint32_t order);
    // The 8 bytes of sorting data: key in the low word, sorting-group word in the high.
    virtual uint64_t GetSortingData(int32_t subRenderer) const;
    virtual void SetSortingData(int32_t subRenderer, uint64_t data);
    // Ends the life of a renderer that an intermediate list drops: destroys it and
    // frees its memory as it was allocated (under kMemRenderer here; the pooled kinds
    // hand it back to their pool).
    virtual void DeleteAsIntermediate();

    RendererType GetRendererType() const { return RendererType(m_Data.typeAndShadowCasting & 0x3F); }
    int32_t GetShadowCastingMode() const { return m_Data.typeAndShadowCasting >> 6; }
    void SetShadowCastingModeBits(int32_t mode) { m_Data.typeAndShadowCasting = uint8_t((m_Data.typeAndShadowCasting & 0x3F) | ((mode & 3) << 6)); }
    bool GetReceiveShadows() const { return (m_Data.flags & 1) != 0; }
    void SetReceiveShadows(bool value) { SetBits(m_Data.flags, 0, 1, value); }
    int32_t GetMotionVectorMode() const { return (m_Data.flags >> 2) & 3; }
    void SetMotionVectorModeBits(int32_t mode) { SetBits(m_Data.flags, 2, 3, uint32_t(mode)); }
    bool GetBecameVisibleFlag() const { return (m_Data.flags & 0x10) != 0; }
    void SetBecameVisibleFlag(bool value) { SetBits(m_Data.flags, 4, 1, value); }
    bool GetFixedLightProbe() const { return (m_Data.flags & 0x20) != 0; }
    void SetFixedLightProbe(bool value) { SetBits(m_Data.flags, 5, 1, value); }
    int32_t GetLightProbeHint() const { return m_Data.lightProbeHint; }
    void SetLightProbeHint(int32_t hint) { m_Data.lightProbeHint = hint; }
    int32_t GetReflectionProbeUsage() const { return m_Data.flags >> 6; }
    void SetReflectionProbeUsage(int32_t usage) { SetBits(m_Data.flags, 6, 3, uint32_t(usage)); }
    int32_t GetLightProbeUsage() const { return m_Data.probeFlags & 3; }
    void SetLightProbeUsage(int32_t usage) { SetBits(m_Data.probeFlags, 0, 3, uint32_t(usage)); }
    bool GetDynamicOccludee() const { return (m_Data.probeFlags & 4) != 0; }
    void SetDynamicOccludeeBit(bool value) { SetBits(m_Data.probeFlags, 2, 1, value); }

    // The stored index, with 0xFFFF given as -1.
    int32_t GetLightmapIndexInt(int32_t which) const
    {
        const uint16_t index = m_Data.lightmapIndex[which & 1];
        return index == kNoLightmapIndex ? -1 : int32_t(index);
    }
    uint16_t GetLightmapIndexRaw(int32_t which) const { return m_Data.lightmapIndex[which & 1]; }
    void SetLightmapIndexRaw(int32_t which, uint16_t index) { m_Data.lightmapIndex[which & 1] = index; }
    const Vector4f& GetLightmapScaleOffset(int32_t which) const { return m_Data.lightmapST[which & 1]; }
    void SetLightmapScaleOffset(const Vector4f& scaleOffset, int32_t which) { m_Data.lightmapST[which & 1] = scaleOffset; }

    uint32_t GetSortingKey() const { return m_Data.sortingKey; }
    void SetSortingKey(uint32_t key) { m_Data.sortingKey = key; }
    ShaderPropertySheet* GetCustomProperties() const { return m_Data.customProperties; }

    const RendererData& GetRendererData() const { return m_Data; }
    RendererData& GetRendererDataInternal() { return m_Data; }
    // The block as it stands, not brought up to date (renderer update functions and
    // the culling write it).
    TransformInfo& GetTransformInfoInternal() { return m_Data.transformInfo; }

protected:
    // Drops the custom sheet reference; the sheet is destroyed at the last one.
    void ReleaseCustomPropertiesInternal();

    RendererData m_Data;

private:
    static void SetBits(uint8_t& byte, int shift, uint32_t mask, uint32_t value)
    {
        byte = uint8_t((byte & ~(mask << shift)) | ((value & mask) << shift));
    }
};
