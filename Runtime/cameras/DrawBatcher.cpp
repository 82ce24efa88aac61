/*
 * Turns a job's stream of nodes into as few draw callbacks as the applied pass allows.
 * ApplyShaderPass fixes the channels, the instancing layout and the flags; Add then compares each
 * node with the open batch and either collects it, flushes first or draws it alone; Flush hands
 * the list to DrawItems. Built-in values that change between draws are written to the device
 * block, recorded in the pending sheet and sent by the next Add. Collected items are drawn with
 * whatever pass state the batcher holds at the flush, so they must be flushed before another pass
 * is applied.
 */
#include "Runtime/cameras/DrawBatcher.h"

#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <cstring>

namespace
{
constexpr uint32_t kDrawBatcherReservedItems = 128;
constexpr uint32_t kDrawBatcherMeshRendererType = 1;
// Bits of the per-node instancing flags of ApplyShaderPass.
constexpr uint32_t kDrawBatcherNodeInstanced = 1u << 1;
constexpr uint32_t kDrawBatcherNodeProcedural = 1u << 2;
}

// Takes the calling thread's device and its built-in block, so a device must exist. The queue is
// kept by pointer and must outlive the batcher.
DrawBatcher::DrawBatcher(void* jobContext, const RenderNodeQueue& queue, bool dynamicBatching, bool instancing)
    : m_Builtins(&GetGfxDevice()->GetBuiltinParamValues()), m_Device(GetGfxDevice()), m_Pending(kMemTempAlloc), m_Items(kMemTempAlloc),
      m_DynamicBatching(dynamicBatching), m_JobContext(jobContext), m_Queue(&queue), m_InstancingWanted(instancing && IsInstancingSupported())
{
    m_Items.reserve(kDrawBatcherReservedItems);
}

DrawBatcher::~DrawBatcher() = default;

int32_t DrawBatcher::ApplyShaderPass(ShaderPassContext& context, MaterialSharedState& material, Shader* shader, RuntimePass* pass,
    int32_t passIndex, uint32_t nodeInstancingFlags, bool multiPass, void* grabPasses, const RenderStateOverride* stateOverride)
{
    const bool instancingForPass = m_InstancingWanted && pass != nullptr && pass->hasInstancingVariant
        && (material.flags & MaterialSharedState::kInstancingVariants) != 0;
    m_BatchDrawFlags = nodeInstancingFlags & (kDrawBatcherNodeInstanced | kDrawBatcherNodeProcedural);
    const bool instanced = instancingForPass && (nodeInstancingFlags & kDrawBatcherNodeInstanced) != 0;
    // Instancing wins when both bits are set: flags of 6 give the instancing keyword if material
    // and pass allow it, else the procedural one.
    const bool procedural = !instanced && (nodeInstancingFlags & kDrawBatcherNodeProcedural) != 0;
    // Both keywords are switched explicitly, on or off, because the context carries them over from
    // the previous pass, and they must be settled before the pass is applied below.
    if (instanced)
        context.keywords.Enable(kKeywordInstancingOn);
    else
        context.keywords.Disable(kKeywordInstancingOn);
    if (procedural)
        context.keywords.Enable(kKeywordProceduralInstancingOn);
    else
        context.keywords.Disable(kKeywordProceduralInstancingOn);
    SubProgram* programs[6] = {};
    m_PassResult =
        pass != nullptr ? material.ApplyPassWithStateKeywords(context, shader, pass, passIndex, stateOverride == nullptr, grabPasses, programs,
                              stateOverride)
                        : -1;
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const uint32_t lodFadeMode = runtime != nullptr ? uint32_t(runtime->batchingMode) & 3u : 0u;
    // A result of -1 has every bit set, so it is tested before bit 0 is taken. A result of 5 on a
    // multi-pass object with fade mode 2 gives 1 | 2 | 8 = 11.
    m_PassFlags = uint8_t((m_PassResult != -1 ? (m_PassResult & 1) : 0) | (multiPass ? 2 : 0) | lodFadeMode << 2);
    m_InstancedPass = false;
    if (instanced && m_PassResult != -1)
    {
        // The layout depends on the programs, so it is rebuilt only when one of the six pointers
        // differs from the last instanced pass.
        if (memcmp(programs, m_InstancingPrograms, sizeof(programs)) != 0)
        {
            m_InstancingLayout.FillFromPass(programs);
            memcpy(m_InstancingPrograms, programs, sizeof(programs));
        }
        // Set on every apply, since another material may use the same programs with other values.
        m_InstancingLayout.SetMaterialSheet(&material.properties);
        // A layout without room for one instance is not drawn instanced.
        m_InstancedPass = m_InstancingLayout.IsInstanceable();
    }
    else
    {
        // The zeroed program list makes the next instanced pass build its layout again.
        m_InstancingLayout.Reset();
        memset(m_InstancingPrograms, 0, sizeof(m_InstancingPrograms));
    }
    return m_PassResult;
}

bool DrawBatcher::IsNodeSheetCompatible(const RenderNode& node) const
{
    const ShaderPropertySheet* own = node.rendererData.customProperties;
    // The layout is asked only when the node has a sheet and a nonzero layout word; otherwise
    // there is nothing that could fail to fit.
    return node.propertySheetHashes[1] == 0 || own == nullptr || m_InstancingLayout.IsPropertySheetCompatible(*own);
}

int32_t DrawBatcher::TestPerObjectBreak(const RenderNode& node, uint32_t nodeInstancingFlags)
{
    const bool instancedBatch = m_InstancedPass;
    const uint32_t drawFlags = nodeInstancingFlags & (kDrawBatcherNodeInstanced | kDrawBatcherNodeProcedural);
    if (instancedBatch && drawFlags != m_BatchDrawFlags)
        return kBatchBreakChanged;
    // Equal value hashes end the test here, so the layout word is then neither compared nor
    // recorded.
    if (node.propertySheetHashes[0] == m_FirstNodePropertyHash)
        return kBatchBreakNone;
    if (!instancedBatch)
        return kBatchBreakPropertyValues;
    // Read before RecordPropertyCount below overwrites it with the new node's fit.
    const bool oldCompatible = m_FirstNodeSheetCompatible;
    // With an unchanged layout word the node is taken to fit as the recorded one did, so the old
    // answer decides alone. With a changed word both must fit.
    bool flush = !oldCompatible;
    if (node.propertySheetHashes[1] != m_FirstNodePropertyCount)
    {
        const bool newCompatible = IsNodeSheetCompatible(node);
        RecordPropertyCount(node.propertySheetHashes[1], newCompatible);
        flush = !(oldCompatible && newCompatible);
    }
    return flush ? kBatchBreakPropertyLayout : kBatchBreakNone;
}

int32_t TestDepthPassBatch(DepthPassBatchTest& test, const DrawBatcher& batcher, const RenderNode& node, const void* material,
    const void* pass, uint32_t drawState)
{
    const bool instancedBatch = batcher.GetInstancingLayout() != nullptr;
    // Without an instanced pass there is no layout to compare with, so the node counts as fitting.
    const DepthPassBatchTest::Item item{material, pass, drawState, node.flags, node.propertySheetHashes[0], node.propertySheetHashes[1],
        node.rendererData.customProperties != nullptr, !instancedBatch || batcher.IsNodeSheetCompatible(node)};
    return test.Test(item, instancedBatch, instancedBatch);
}

void DrawBatcher::ApplyPendingProperties()
{
    // The overrides' values are already in the device block (their setters wrote them
    // there), but a device reads the block's vectors only when a pass is applied: a
    // value changed between two draws of one pass goes to the device as a per-draw
    // property under its built-in id, with the batch's ordinary properties (the last
    // value recorded of a vector wins).
    const dynamic_array<BatchPropertySheet::BuiltinOverride>& overrides = m_Pending.GetBuiltinOverrides();
    // Runs before the emptiness test below, because it turns overrides into ordinary properties; a
    // batch with overrides only would otherwise send nothing.
    for (size_t i = 0; i < overrides.size(); ++i)
    {
        float value[4];
        m_Pending.GetBuiltinOverrideValue(i, value);
        // The block is indexed by the name without its top two bits, while the sheet takes the
        // full name.
        m_Builtins->SetVector(int32_t(uint32_t(overrides[i].name) & 0x3FFFFFFFu), value);
        m_Pending.SetVector(overrides[i].name, value);
    }
    if (!m_Pending.IsEmpty())
        m_Device->SetShaderProperties(m_Pending.GetDeviceValues());
    m_Pending.ClearBatch();
}

void DrawBatcher::Add(DrawBatcherItem item)
{
    // No pass is usable, so the recorded values are dropped with the node and do not leak into a
    // later draw.
    if (m_PassResult == -1)
    {
        m_Pending.ClearBatch();
        return;
    }
    // Sent before the node is compared with the batch. This is right only if whoever recorded a
    // value first flushed the draws that need the old one, as SetLODFade and ProbesOcclusionState
    // do.
    if (!m_Pending.IsEmpty() || m_Pending.HasBuiltinOverrides())
        ApplyPendingProperties();

    const RenderNode& node = m_Queue->GetNode(item.nodeIndex);
    // The key outlives a flush made elsewhere. If the next node differs, the Flush below finds an
    // empty list and does nothing, and the key is simply replaced.
    if (m_HasKey)
    {
        int32_t reason = kBatchBreakNone;
        if (node.drawCallback != m_KeyDrawCallback || node.drawBatchCallback != m_KeyBatchCallback)
            reason = kBatchBreakCallbacks;
        else if (node.flags != m_KeyBatchingWords[0])
        {
            const bool mesh = (node.rendererData.typeAndShadowCasting & 0x3Fu) == kDrawBatcherMeshRendererType;
            // The reason only feeds the statistics; either value breaks the batch. For a mesh
            // renderer, flags 3 against 1 differ in bit 1 and give the mesh-flags reason.
            reason = mesh && ((node.flags ^ m_KeyBatchingWords[0]) & 2u) != 0 ? kBatchBreakMeshFlags : kBatchBreakChanged;
        }
        else if (node.typeValue != m_KeyBatchingWords[1])
            reason = kBatchBreakBatchingWord;
        if (reason != kBatchBreakNone)
        {
            Flush(reason);
            m_HasKey = false;
        }
    }
    if (!m_HasKey)
    {
        m_KeyDrawCallback = node.drawCallback;
        m_KeyBatchCallback = node.drawBatchCallback;
        m_KeyBatchingWords[0] = node.flags;
        m_KeyBatchingWords[1] = node.typeValue;
        m_HasKey = true;
    }

    if (m_InstancedPass)
    {
        // Every node of an instanced pass is drawn instanced. A node whose own sheet
        // does not fit the layout starts a batch of its own, with that sheet set on the
        // device for the whole batch: only nodes with the same sheet may follow it (the
        // render loops break on other property values; a node that would otherwise
        // share that batch, or bring its unfitting sheet into another, starts anew).
        const bool compatible = IsNodeSheetCompatible(node);
        // Nodes with equal value hashes may share a batch even when their sheet does not fit,
        // since the one sheet set on the device serves them all.
        if (!m_Items.empty() && (!compatible || !m_FirstNodeSheetCompatible) && node.propertySheetHashes[0] != m_FirstNodePropertyHash)
            Flush(kBatchBreakPropertyLayout);
        if (m_Items.empty())
        {
            m_FirstNodePropertyHash = node.propertySheetHashes[0];
            RecordPropertyCount(node.propertySheetHashes[1], compatible);
            // An unfitting node has a sheet for certain, because IsNodeSheetCompatible accepts a
            // null one.
            if (!compatible)
                m_Device->SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
        }
        m_Items.push_back(item);
        return;
    }
    // Without instancing only dynamic batching joins nodes: the pass must read
    // positions, the node must allow it, and the shader's LOD-fade mode must not keep
    // it apart (always, or only while the node fades).
    const uint32_t lodFadeMode = uint32_t(m_PassFlags >> 2) & 3u;
    // Mode 1 keeps every node apart. Mode 2 does so only for a node with a nonzero fade: a fade of
    // 0 may batch, 0.5 may not.
    const bool lodFadeAllows = lodFadeMode != 1 && !(lodFadeMode == 2 && node.lodFade != 0.0f);
    const bool batchable = (m_PassFlags & 1) != 0 && (node.flags & 1u) != 0;
    if (!batchable || !lodFadeAllows)
    {
        // The collected items go first so that the draw order stays that of the Add calls.
        Flush(batchable ? kBatchBreakLODFadeMode : kBatchBreakChanged);
        DrawItems(&item, 1, m_PassResult);
        // Recorded even though no batch is open, so that TestPerObjectBreak compares the next node
        // with the one drawn last.
        m_FirstNodePropertyHash = node.propertySheetHashes[0];
        return;
    }
    if (m_Items.empty())
        m_FirstNodePropertyHash = node.propertySheetHashes[0];
    // Property hashes are not compared on this path; the caller finds such a break with
    // TestPerObjectBreak and flushes before adding.
    m_Items.push_back(item);
}

void DrawBatcher::DrawSingle(const DrawBatcherItem& item, int32_t channels)
{
    const RenderNode& node = m_Queue->GetNode(item.nodeIndex);
    // A node without a callback is skipped and not counted as a draw call.
    if (node.drawCallback == nullptr)
        return;
    m_Device->SetWorldMatrixAndType(node.rendererData.transformInfo.worldMatrix, node.rendererData.transformInfo.transformType);
    node.drawCallback(*m_Queue, item.nodeIndex, uint32_t(channels), int32_t(item.subsetIndex));
    ++m_Stats.drawCalls;
}

void DrawBatcher::DrawItems(const DrawBatcherItem* items, uint32_t count, int32_t channels)
{
    if (count == 0)
        return;
    // The first node's callbacks serve the whole list, which holds because Add breaks a batch when
    // either callback changes.
    const RenderNode& first = m_Queue->GetNode(items[0].nodeIndex);
    // Dynamic batching is off for multi-pass objects and for batchers told not to; the
    // callback still merges what needs no vertex copy (a static batch's ranges).
    RenderNodeBatchContext context;
    context.dynamicBatching = m_DynamicBatching && (m_PassFlags & 2) == 0;
    if (m_InstancedPass && first.drawBatchCallback != nullptr)
    {
        // The layout is published only for the duration of the callback, so that later draws do
        // not take it for theirs.
        SetActiveInstancingLayout(&m_InstancingLayout);
        first.drawBatchCallback(*m_Queue, items, count, context, uint32_t(channels));
        SetActiveInstancingLayout(nullptr);
        const uint32_t limit = m_InstancingLayout.GetMaxInstances();
        // Rounds up to whole chunks: 10 nodes with a limit of 4 count (10 + 3) / 4 = 3 draw calls.
        // The limit is at least one, as ApplyShaderPass checked that the layout has room.
        m_Stats.drawCalls += (count + limit - 1) / limit;
        ++m_Stats.instancedBatches;
        return;
    }
    // A lone item without instancing takes the single path below, which sets its world matrix.
    if (count > 1 && first.drawBatchCallback != nullptr)
    {
        first.drawBatchCallback(*m_Queue, items, count, context, uint32_t(channels));
        ++m_Stats.drawCalls;
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        DrawSingle(items[i], channels);
}

// Neither the key nor the recorded property words are reset, and an empty list leaves the
// statistics alone.
void DrawBatcher::Flush(int32_t reason)
{
    if (m_Items.empty())
        return;
    ++m_Stats.batches;
    m_Stats.lastBreakReason = reason;
    DrawItems(m_Items.data(), uint32_t(m_Items.size()), m_PassResult);
    m_Items.resize_uninitialized(0);
}

void DrawBatcher::DrawImmediate(ShaderPassContext& context, MaterialSharedState& material, Shader* shader, RuntimePass* pass,
    int32_t passIndex, uint32_t nodeIndex, uint32_t subMeshIndex, bool useNodeCallback, void* grabPasses)
{
    // Forgets the instanced state, so the next instanced ApplyShaderPass rebuilds its layout.
    // Items still collected must be flushed before this call, and ApplyShaderPass called again
    // before the next Add, because m_PassResult keeps describing the earlier pass.
    memset(m_InstancingPrograms, 0, sizeof(m_InstancingPrograms));
    context.keywords.Disable(kKeywordInstancingOn);
    m_InstancingLayout.Reset();
    // Must be cleared, or DrawItems would send the node down the instanced path.
    m_InstancedPass = false;
    const int32_t channels =
        pass != nullptr ? material.ApplyPassWithStateKeywords(context, shader, pass, passIndex, true, grabPasses, nullptr, nullptr) : -1;
    // Comes before the channel test so that the pending values are used up even when the pass
    // failed, and after the apply because they are per-draw values on top of the pass.
    if (!m_Pending.IsEmpty() || m_Pending.HasBuiltinOverrides())
        ApplyPendingProperties();
    if (channels == -1)
        return;
    const DrawBatcherItem item{nodeIndex, subMeshIndex};
    const RenderNode& node = m_Queue->GetNode(nodeIndex);
    if (useNodeCallback && node.drawImmediateCallback != nullptr)
    {
        m_Device->SetWorldMatrixAndType(node.rendererData.transformInfo.worldMatrix, node.rendererData.transformInfo.transformType);
        node.drawImmediateCallback(*m_Queue, nodeIndex, uint32_t(channels), int32_t(subMeshIndex));
        ++m_Stats.drawCalls;
        return;
    }
    // One item with instancing off ends in DrawSingle, so the multi-pass flag left by the last
    // ApplyShaderPass has no effect.
    DrawItems(&item, 1, channels);
}

void DrawBatcher::SetLODFade(RenderJobDeviceScope& scope, float fade)
{
    // An instanced pass that carries the fade per instance takes every node's own value:
    // nothing is flushed or recorded with the batch.
    if (const InstancingProps* layout = GetInstancingLayout();
        layout != nullptr && (layout->GetBuiltinMask() & (1u << kInstancedLODFade)) != 0)
    {
        WriteLODFadeVector(*scope.builtins, fade);
        // Kept current here too, so that a later pass without instanced fade compares with the
        // value really in the block.
        scope.lastLODFade = fade;
        return;
    }
    if (!IsLODFadeChanged(scope.lastLODFade, fade))
        return;
    // The pending draws belong to the old fade, so they must go out before the block is
    // overwritten.
    if (HasPendingDraws())
        Flush(kBatchBreakChanged);
    WriteLODFadeVector(*m_Builtins, fade);
    RecordBuiltinVector(kBuiltinVectorLODFade, m_Builtins->vectors[kBuiltinVectorLODFade]);
    scope.lastLODFade = fade;
}

ProbesOcclusionState::ProbesOcclusionState(DrawBatcher& batcher) : m_Batcher(&batcher)
{
    BuiltinShaderParamValues& builtins = batcher.GetBuiltins();
    // Puts the block in step with m_Value, so that the first Set compares with what is really
    // there.
    builtins.SetVector(kBuiltinVectorProbesOcclusion, m_Value);
}

void ProbesOcclusionState::Set(const float value[4])
{
    float squared = 0.0f;
    for (int i = 0; i < 4; ++i)
        squared += (value[i] - m_Value[i]) * (value[i] - m_Value[i]);
    // Compares squared lengths, which saves a square root. A change of 0.00002 in one component
    // gives 4e-10, above 1e-10, and counts; 0.000005 gives 2.5e-11 and does not. An ignored value
    // is not stored, so small steps add up until they pass the limit.
    if (squared <= 0.00001f * 0.00001f)
        return;
    memcpy(m_Value, value, sizeof(m_Value));
    // The flush must precede the write to the block, which still holds the value the pending draws
    // were added with.
    if (m_Batcher->HasPendingDraws())
        m_Batcher->Flush(kBatchBreakChanged);
    m_Batcher->GetBuiltins().SetVector(kBuiltinVectorProbesOcclusion, m_Value);
    m_Batcher->RecordBuiltinVector(kBuiltinVectorProbesOcclusion, m_Value);
}
