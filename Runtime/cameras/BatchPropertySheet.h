#pragma once

#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The property sheet of a render batch: ordinary per-draw properties (matrices and
// textures of the batched setters) plus the built-in overrides, the per-draw built-in
// vectors (LOD fade, probe SH, probe volume, reflection probes) that travel with the
// batch. An override's four floats sit in the sheet's value bytes; the record keeps
// their offset. Owned by one DrawBatcher; one thread.
class BatchPropertySheet : public ShaderPropertySheet
{
public:
    struct BuiltinOverride
    {
        // 1: a four-float vector.
        uint32_t kind;
        // A built-in vector id (0x40000000 | index).
        int32_t name;
        // Byte offset of the value, or-ed with an array size of 1 (1 << 20).
        uint32_t descriptor;
    };

    explicit BatchPropertySheet(MemoryLabel label) : ShaderPropertySheet(label), m_Overrides(label) {}
    ~BatchPropertySheet() override = default;

    bool HasBuiltinOverrides() const override { return !m_Overrides.empty(); }

    // Appends an override of built-in vector `index` with its value.
    void AddBuiltinVectorOverride(int32_t index, const float value[4]);
    const dynamic_array<BuiltinOverride>& GetBuiltinOverrides() const { return m_Overrides; }
    // The four floats of override i.
    void GetBuiltinOverrideValue(size_t i, float out[4]) const;

    // Empties the properties and the overrides, keeping the memory.
    void ClearBatch();

private:
    dynamic_array<BuiltinOverride> m_Overrides;
};

// Break reasons of a batch flush (DrawBatcher::Flush).
enum BatchBreakReason : int32_t
{
    kBatchBreakNone = 0,
    // LOD fade, probes occlusion or probe volume changed; state word differs in
    // subshader or fade mode; node render flags differ; not batchable dynamically.
    kBatchBreakChanged = 1,
    // The entry or the one before it is an additive pass.
    kBatchBreakLightMode = 2,
    kBatchBreakMaterial = 3,
    kBatchBreakPass = 4,
    kBatchBreakOddNegativeScale = 5,
    kBatchBreakShadowReceiver = 6,
    // A different forward light block.
    kBatchBreakLightBlock = 7,
    kBatchBreakLODFadeMode = 11,
    kBatchBreakPropertyValues = 12,
    kBatchBreakPropertyLayout = 13,
    kBatchBreakLightmapScaleOffset = 14,
    kBatchBreakProbeSH = 15,
    kBatchBreakReflectionProbes = 16,
    kBatchBreakMeshFlags = 18,
    kBatchBreakCallbacks = 27,
    kBatchBreakBatchingWord = 28,
};

// The depth pass's draw-state word: bits 0-14 the subshader, bit 15 odd negative
// scale, bits 16-17 the LOD fade mode (0, 1, or 3 for -1; read back sign-extended).
inline uint32_t MakeDepthPassDrawState(int32_t subshader, bool oddNegativeScale, int lodFadeMode)
{
    return (uint32_t(subshader) & 0x7FFFu) | (oddNegativeScale ? 0x8000u : 0u) | ((uint32_t(lodFadeMode) & 3u) << 16);
}
inline bool IsDepthPassOddNegativeScale(uint32_t drawState)
{
    return (drawState & 0x8000u) != 0;
}
inline int GetDepthPassLODFadeMode(uint32_t drawState)
{
    const int code = int((drawState >> 16) & 3u);
    return code == 3 ? -1 : code;
}

// The depth pass's batch test: which item joins the open batch and why one does not.
// The job keeps the previous item's material, pass and draw state; the batch its
// property-block hashes, compatibility bit and render flags.
struct DepthPassBatchTest
{
    struct Item
    {
        const void* material;
        const void* pass;
        uint32_t drawState;
        // The node's flags word (its bits 1-2 are compared when the batcher asks).
        uint32_t renderFlags;
        // The hashes of the renderer's custom property block; 0 without one.
        uint32_t blockValueHash;
        uint32_t blockLayoutHash;
        bool hasBlock;
        // Whether the node's block suits the open instanced pass's per-instance layout.
        bool blockInstancingCompatible;
    };

    // 0 when the item joins the open batch, else the break reason. After a break the
    // item's values become the batch's; instancedPassOpen and compareRenderFlags are
    // the batcher's (whether an instanced pass is applied, its flag bit 0).
    int32_t Test(const Item& item, bool instancedPassOpen, bool compareRenderFlags);

    bool hasPrevious = false;
    const void* material = nullptr;
    const void* pass = nullptr;
    uint32_t drawState = 0;
    uint32_t renderFlags = 0;
    uint32_t blockValueHash = 0;
    uint32_t blockLayoutHash = 0;
    bool compatible = true;
};
