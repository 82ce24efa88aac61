#pragma once

#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;
class Shader;
struct BuiltinShaderParamValues;
struct MaterialSharedState;
struct RenderJobDeviceScope;
struct RenderStateOverride;
struct RuntimePass;
class SubProgram;
struct ShaderPassContext;

// The batch renderer of one render job: it keeps the pass applied on the job's device,
// collects consecutive node subsets that can be drawn together and hands them to the
// first node's batch callback in one call when the batch breaks, or draws a node alone
// through its single-draw callback (with its own world matrix) when it cannot be
// batched. Per-draw built-in values (LOD fade, probes) recorded while a batch is open
// travel with it in the batch property sheet.
//
// Calling order in a job: construct; per draw, when the material, shader or pass
// changes, Flush with a reason and ApplyShaderPass; the per-object setters (which
// flush on their own when their value changes while draws are pending); Add; at the
// end EndBatch. One job on one thread; the device is the calling thread's.
//
// Instancing: a batcher made with instancing wanted (and supported) applies a pass
// whose material draws instanced variants with the instancing keyword, builds that
// pass's per-instance layout (kept while the pass's programs stay the same) and
// batches the nodes whose own sheets fit it; a node whose sheet does not fit starts a
// batch of its own with that sheet set on the device. Every batch of such a pass, one
// node or more, goes to the batch callback, which draws it instanced
// (GetActiveInstancingLayout). Every other batch of more than one item goes to the batch
// callback too, its context allowing dynamic batching only when the batcher was made
// with it and the object draws with one pass: the callback merges a static batch's
// ranges either way and draws what it cannot merge alone. (The built-in loops fold the
// graphics threading mode into the switch they make the batcher with.)
class DrawBatcher
{
public:
    // What a job drew, for statistics and tests: flushes that drew something, calls
    // of the nodes' draw callbacks, and the reason of the last flush that drew.
    struct Stats
    {
        uint32_t batches = 0;
        // An instanced batch counts one draw call per chunk of its layout's instance limit.
        uint32_t drawCalls = 0;
        uint32_t instancedBatches = 0;
        int32_t lastBreakReason = kBatchBreakNone;
    };

    // instancing: whether the job may draw instanced.
    DrawBatcher(void* jobContext, const RenderNodeQueue& queue, bool dynamicBatching, bool instancing);
    ~DrawBatcher();
    DrawBatcher(const DrawBatcher&) = delete;
    DrawBatcher& operator=(const DrawBatcher&) = delete;

    // Applies pass `passIndex` of the material's shader state for the following draws
    // and answers the channels it reads, or -1 when it could not be applied (the
    // following Adds draw nothing). nodeInstancingFlags: bit 1 the node may be drawn
    // instanced ("INSTANCING_ON" when the material and pass draw instanced), bit 2 it
    // is drawn by procedural instancing ("PROCEDURAL_INSTANCING_ON"). multiPass: the
    // object draws with more than one pass (no dynamic batching). grabPasses: the
    // render loop's grab-texture map a grab pass binds through (null: grab at once).
    // stateOverride: render states replacing the pass's own (a script draw's).
    int32_t ApplyShaderPass(ShaderPassContext& context, MaterialSharedState& material, Shader* shader, RuntimePass* pass,
        int32_t passIndex, uint32_t nodeInstancingFlags, bool multiPass = false, void* grabPasses = nullptr,
        const RenderStateOverride* stateOverride = nullptr);
    void Add(DrawBatcherItem item);
    // Draws what is collected and empties the list; nothing without items.
    void Flush(int32_t reason);
    void EndBatch() { Flush(kBatchBreakNone); }
    // Draws one node with one pass at once, outside any batch, never instanced: through
    // the node's immediate-draw callback when it has one and useNodeCallback is set,
    // else as a batch of one. Only the motion-vector pass asks for the immediate
    // callback: a skinned node's draws last frame's vertices as an extra stream.
    void DrawImmediate(ShaderPassContext& context, MaterialSharedState& material, Shader* shader, RuntimePass* pass,
        int32_t passIndex, uint32_t nodeIndex, uint32_t subMeshIndex, bool useNodeCallback = false, void* grabPasses = nullptr);
    // Draws the items through the first item's callbacks (the list is not touched).
    void DrawItems(const DrawBatcherItem* items, uint32_t count, int32_t channels);

    // The LOD fade of the following draws: flushes pending draws with reason 1 when it
    // changed, writes "quarn_LODFade" and records it with the batch; under an applied
    // instanced pass whose instances carry their fade it only writes the vector.
    void SetLODFade(RenderJobDeviceScope& scope, float fade);
    // Records a built-in vector with the open batch (the caller has written it into
    // the device block); the next Add or DrawImmediate sends it to the device as a
    // per-draw value, so it reaches a pass applied before it changed.
    void RecordBuiltinVector(int32_t index, const float value[4]) { m_Pending.AddBuiltinVectorOverride(index, value); }

    // The custom-property words the batch recorded of its first node (value hash and
    // layout word) and whether that node's sheet fits the instancing layout.
    uint32_t GetRecordedPropertyHash() const { return m_FirstNodePropertyHash; }
    uint32_t GetRecordedPropertyCount() const { return m_FirstNodePropertyCount; }
    bool IsRecordedSheetCompatible() const { return m_FirstNodeSheetCompatible; }
    // Records a node's layout word and its sheet's fit, as a forward job does before
    // it decides whether a changed sheet breaks an instanced batch.
    void RecordPropertyCount(uint32_t count, bool compatible)
    {
        m_FirstNodePropertyCount = count;
        m_FirstNodeSheetCompatible = compatible;
    }
    // Whether a node's own sheet fits the applied pass's instancing layout (a node
    // without a sheet does).
    bool IsNodeSheetCompatible(const RenderNode& node) const;
    // Bits 1-2 of the per-node instancing flags the applied pass was applied with.
    uint32_t GetRecordedDrawFlags() const { return m_BatchDrawFlags; }
    // The per-object break test a render loop makes once its own state (material,
    // pass, keys) is unchanged: the reason the node, drawn with nodeInstancingFlags,
    // breaks the open batch, or 0 when it may join it. Under an instanced pass, other
    // instancing bits (1-2) than the pass's break it (1). Then its custom-property
    // hash word against the one recorded: another value breaks a batch drawn without
    // instancing (12); an instanced batch only when the recorded sheet or the node's
    // does not fit the layout (13). A changed layout word is recorded with the node's
    // fit before the decision, so the test may change what the batch recorded.
    int32_t TestPerObjectBreak(const RenderNode& node, uint32_t nodeInstancingFlags);

    // The applied pass's per-instance layout; null when the pass is not drawn instanced.
    const InstancingProps* GetInstancingLayout() const { return m_InstancedPass ? &m_InstancingLayout : nullptr; }

    bool HasPendingDraws() const { return !m_Items.empty(); }
    BatchPropertySheet& GetBatchPropertySheet() { return m_Pending; }
    BuiltinShaderParamValues& GetBuiltins() { return *m_Builtins; }
    GfxDevice& GetDevice() { return *m_Device; }
    const RenderNodeQueue& GetQueue() const { return *m_Queue; }
    void* GetJobContext() const { return m_JobContext; }
    const Stats& GetStats() const { return m_Stats; }

private:
    void ApplyPendingProperties();
    void DrawSingle(const DrawBatcherItem& item, int32_t channels);

    BuiltinShaderParamValues* m_Builtins;
    GfxDevice* m_Device;
    BatchPropertySheet m_Pending;
    dynamic_array<DrawBatcherItem> m_Items;
    bool m_DynamicBatching;
    void* m_JobContext;
    const RenderNodeQueue* m_Queue;
    // The batch key, from the first node added after a flush.
    RenderNodeDrawCallback m_KeyDrawCallback = nullptr;
    RenderNodeDrawBatchCallback m_KeyBatchCallback = nullptr;
    uint32_t m_KeyBatchingWords[2] = {0, 0};
    bool m_HasKey = false;
    uint32_t m_FirstNodePropertyHash = 0;
    uint32_t m_FirstNodePropertyCount = 0;
    bool m_FirstNodeSheetCompatible = true;
    // Bits 1-2 of the instancing flags of the last ApplyShaderPass.
    uint32_t m_BatchDrawFlags = 0;
    // The channel mask of the applied pass; -1 when none is usable.
    int32_t m_PassResult = -1;
    // Bit 0: the pass reads positions; bit 1: multi-pass object.
    uint8_t m_PassFlags = 0;
    Stats m_Stats;
    bool m_InstancingWanted = false;
    // The applied pass draws instanced with m_InstancingLayout, built from these programs.
    bool m_InstancedPass = false;
    InstancingProps m_InstancingLayout;
    SubProgram* m_InstancingPrograms[6] = {};
};

// The depth-pass batch test of a node drawn with (material, pass, drawState) against
// the batcher's open batch: an applied instanced pass lets a node with other block
// values join when its block fits the pass's per-instance layout, and its instancing
// bits (node flag bits 1-2) must then be the batch's.
int32_t TestDepthPassBatch(DepthPassBatchTest& test, const DrawBatcher& batcher, const RenderNode& node, const void* material,
    const void* pass, uint32_t drawState);

// The "quarn_ProbesOcclusion" vector of a job's draws: a new value flushes the open
// batch (reason 1) and travels with the next one; the same value (within 1e-5) again
// changes nothing. Made once per job: writes a zero vector into the device block.
class ProbesOcclusionState
{
public:
    explicit ProbesOcclusionState(DrawBatcher& batcher);
    void Set(const float value[4]);

private:
    DrawBatcher* m_Batcher;
    float m_Value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
