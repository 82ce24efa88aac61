/*
 * Fills a render node from a renderer: basic data first, then probe data and materials. The first
 * step resets the node and copies the renderer data, the probe step adjusts that copy and samples
 * light probes, and the materials step allocates entries through a page allocator cursor.
 * Materials also have a threaded form, which uses only objects already in the instance table; a
 * companion check tells beforehand whether it will do.
 */
#include "Runtime/renderers/RenderNodeFill.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cstring>

namespace
{
// Relies on the order of the enumerators. FillRenderNodeBasicData casts to Renderer on the
// strength of this test, so each type inside the range must really be a Renderer.
bool IsRendererComponentType(RendererType type)
{
    return type >= kRendererMesh && type <= kRendererSpriteMask;
}

// The probe anchor when its transform is loaded (nothing is loaded here), else null.
const Transform* RenderNodeProbeAnchor(const RendererData& data)
{
    if (data.probeAnchor == 0)
        return nullptr;
    Object* object = FindInstanceIDInTable(data.probeAnchor);
    return object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<Transform*>(object) : nullptr;
}

RenderNodeProbeHooks s_ProbeHooks;

// Entry for a slot without a usable material: the default material's shared data, or null when
// there is no default, and -1 in place of a custom render queue.
RenderNodeMaterial DefaultMaterialEntry(bool threaded)
{
    Material* fallback = Material::GetDefault();
    MaterialSharedState* state = nullptr;
    if (fallback != nullptr)
        state = threaded ? fallback->TryAcquireSharedMaterialData() : fallback->AcquireSharedMaterialData();
    return RenderNodeMaterial{state, -1};
}

Material* FindMaterialWithoutLoading(int32_t instanceID)
{
    Object* object = FindInstanceIDInTable(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Material::s_TypeRecord) ? static_cast<Material*>(object) : nullptr;
}

// Steps shared by both forms: the count and the room for the entries.
RenderNodeMaterial* TakeMaterialEntries(RenderNodeQueue& queue, RendererBase& renderer, PageAllocatorCursor& cursor, RenderNode& node)
{
    const int32_t count = renderer.GetRendererMaterialCount();
    // Count and pointer are kept in step: a count of 0 or less, or a failed allocation, leaves 0
    // entries and a null pointer, so loops bounded by materialCount do not touch missing entries.
    node.materialCount = count < 1 ? 0 : count;
    node.materials = nullptr;
    if (count < 1)
        return nullptr;
    node.materials = static_cast<RenderNodeMaterial*>(queue.AllocateNodeData(cursor, sizeof(RenderNodeMaterial) * size_t(count)));
    if (node.materials == nullptr)
        node.materialCount = 0;
    return node.materials;
}

// The look-up's material for the id, looked up only when the id is not its last one.
Material* FindMaterialWithoutLoading(int32_t instanceID, RenderNodeMaterialLookup& lookup)
{
    // A miss is remembered as well as a hit. Only the last id is kept, so after some other id the
    // sequence 7, 7, 9, 7 searches the table three times.
    if (instanceID != lookup.instanceID)
    {
        lookup.instanceID = instanceID;
        lookup.material = FindMaterialWithoutLoading(instanceID);
    }
    return lookup.material;
}
} // namespace

void ClearRenderNodeProbeUsage(RenderNode& node)
{
    // Drops the top two flag bits and sets the probe usage to 0, keeping the other bits: flags
    // 0xE5 becomes 0x25, probeFlags 0x06 becomes 0x04.
    node.rendererData.flags = uint8_t(node.rendererData.flags & 0x3F);
    node.rendererData.probeFlags = uint8_t(node.rendererData.probeFlags & ~3u);
    node.lightProbeProxyVolumeIndex = RenderNode::kNoProbeIndex;
    node.probeAnchorIndices[0] = RenderNode::kNoProbeIndex;
}

// Leaves materialCount at the renderer's count while materials is null, so a materials step must
// follow before the entries are walked. Probe bounds, the second anchor index and the light probe
// sample are left to FillRenderNodeProbeData.
void FillRenderNodeBasicData(RendererBase& renderer, RenderNode& node, float lodFade)
{
    node.drawOrder = 0;
    node.lightProbeProxyVolumeIndex = RenderNode::kNoProbeIndex;
    node.reserved0 = 0;
    node.reserved1 = 0;
    node.probeAnchorIndices[0] = RenderNode::kNoProbeIndex;
    node.typeWord = 0;
    node.typeValue = 0;
    node.lodMask = 0;

    // A raw copy brings the property sheet pointer over without counting it, so the node takes its
    // own reference just below.
    std::memcpy(static_cast<void*>(&node.rendererData), &renderer.GetRendererData(), sizeof(RendererData));
    ShaderPropertySheet* sheet = node.rendererData.customProperties;
    if (sheet != nullptr)
    {
        sheet->AddRef();
        node.propertySheetHashes[0] = sheet->GetHash();
        node.propertySheetHashes[1] = sheet->GetLayoutHash();
    }
    else
    {
        node.propertySheetHashes[0] = 0;
        node.propertySheetHashes[1] = 0;
    }
    node.lodFade = lodFade;
    node.sortingFudge = 0.0f;
    node.layer = renderer.GetRendererLayer();
    node.rendererInstanceId = 0;
    if (IsRendererComponentType(renderer.GetRendererType()))
    {
        Renderer& component = static_cast<Renderer&>(renderer);
        int32_t groupIndex = 0;
        uint8_t mask = 0;
        component.GetLODGroupIndexAndMask(groupIndex, mask);
        node.lodMask = mask;
        node.rendererInstanceId = component.GetInstanceID();
    }
    node.materialCount = renderer.GetRendererMaterialCount();
    node.materials = nullptr;
    node.customData = nullptr;
    node.drawCallback = nullptr;
    node.drawImmediateCallback = nullptr;
    node.drawBatchCallback = nullptr;
    node.cleanupCallback = nullptr;
    node.flags = 0;
    node.renderer = &renderer;
}

void SetRenderNodeProbeHooks(const RenderNodeProbeHooks& hooks)
{
    s_ProbeHooks = hooks;
}

// Needs FillRenderNodeBasicData to have run, since it reads and may rewrite the probe usage in the
// node's copy of the renderer data.
void FillRenderNodeProbeData(RendererBase& renderer, const RendererData& data, const LightProbeContext& context, RenderNode& node)
{
    const Transform* anchor = RenderNodeProbeAnchor(data);
    node.probeBounds = data.transformInfo.worldAABB;
    node.probeAnchorIndices[0] = RenderNode::kNoProbeIndex;
    node.probeAnchorIndices[1] = RenderNode::kNoProbeIndex;
    if (s_ProbeHooks.resolveReflectionProbeAnchor != nullptr)
    {
        int16_t index = -1;
        uint16_t importance = 0xFFFF;
        s_ProbeHooks.resolveReflectionProbeAnchor(anchor, data.transformInfo.worldAABB, node.probeBounds, index, importance);
        node.probeAnchorIndices[0] = uint16_t(index);
        node.probeAnchorIndices[1] = importance;
    }
    uint8_t& usage = node.rendererData.probeFlags;
    int32_t volume = -1;
    if ((usage & 3) == 2 && s_ProbeHooks.proxyVolumeIndex != nullptr)
        volume = s_ProbeHooks.proxyVolumeIndex(renderer);
    node.lightProbeProxyVolumeIndex = uint16_t(int16_t(volume));
    // Usage 2 without a volume falls back to 1, so 0x06 becomes 0x05 and the node is still sampled
    // below.
    if ((usage & 3) == 2 && volume == -1)
        usage = uint8_t((usage & ~3u) | 1u);
    // Cleared before the early return, so that a node with usage 0 or 3 does not keep an old
    // sample.
    LightProbeContext::ClearSample(-1, node.lightProbeSample);
    if ((usage & 3) == 0 || (usage & 3) == 3)
        return;
    // With this bit set no interpolation takes place: the sample is cleared with the stored hint
    // instead of -1, and the renderer's hint is not updated.
    if ((data.flags & 0x20) != 0)
    {
        LightProbeContext::ClearSample(data.lightProbeHint, node.lightProbeSample);
        return;
    }
    const Vector3f position = anchor != nullptr ? anchor->GetPosition() : data.transformInfo.worldAABB.m_Center;
    context.InterpolateProbe(position, data.lightProbeHint, node.lightProbeSample);
    // The tetrahedron found becomes the hint for the renderer's next fill. This writes to the
    // renderer, so two threads must not fill from the same one at once.
    renderer.SetLightProbeHint(node.lightProbeSample.tetrahedron);
}

int32_t FillRenderNodeFromRenderer(RenderNodeQueue& queue, const RenderNodeRequest& request)
{
    RenderNode& node = queue.GetNode(uint32_t(request.nodeIndex));
    RendererBase& renderer = *request.renderer;
    FillRenderNodeBasicData(renderer, node, request.lodFade);
    LightProbeContext context{};
    CaptureLightProbeContext(context);
    FillRenderNodeProbeData(renderer, renderer.GetRendererData(), context, node);
    // Without storage in the request the main thread's cursor is used, so such requests belong on
    // the main thread.
    PageAllocatorCursor& cursor = request.materialStorage != nullptr ? *request.materialStorage : queue.GetMainThreadCursor();
    FillRenderNodeMaterials(queue, renderer, cursor, node);
    return request.nodeIndex;
}

void FillRenderNodeMaterials(RenderNodeQueue& queue, RendererBase& renderer, PageAllocatorCursor& cursor, RenderNode& node)
{
    RenderNodeMaterial* entries = TakeMaterialEntries(queue, renderer, cursor, node);
    for (int32_t i = 0; i < node.materialCount; ++i)
    {
        const int32_t id = renderer.GetRendererMaterial(i);
        Object* object = id != 0 ? InstanceIDToObject(id) : nullptr;
        Material* material = object != nullptr && object->IsDerivedFrom(&Material::s_TypeRecord) ? static_cast<Material*>(object) : nullptr;
        if (material == nullptr)
            entries[i] = DefaultMaterialEntry(false);
        else
            entries[i] = RenderNodeMaterial{material->AcquireSharedMaterialData(), material->GetCustomRenderQueue()};
    }
}

// Slots with id 0 pass, as they take the default material, and a renderer without materials gives
// true. One material that is missing from the table or not ready is enough for false.
bool CanFillRenderNodeMaterialsThreaded(const RendererBase& renderer, RenderNodeMaterialLookup& lookup)
{
    const int32_t count = renderer.GetRendererMaterialCount();
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t id = renderer.GetRendererMaterial(i);
        if (id == 0)
            continue;
        Material* material = FindMaterialWithoutLoading(id, lookup);
        if (material == nullptr || !material->IsSharedMaterialDataReady())
            return false;
    }
    return true;
}

// Meant to run after the check above returned true. Passing the same look-up to both means a
// one-material renderer is searched for once: the fill finds the id the check left there.
void FillRenderNodeMaterialsThreaded(
    RenderNodeQueue& queue, RendererBase& renderer, PageAllocatorCursor& cursor, RenderNode& node, RenderNodeMaterialLookup& lookup)
{
    RenderNodeMaterial* entries = TakeMaterialEntries(queue, renderer, cursor, node);
    for (int32_t i = 0; i < node.materialCount; ++i)
    {
        const int32_t id = renderer.GetRendererMaterial(i);
        Material* material = id != 0 ? FindMaterialWithoutLoading(id, lookup) : nullptr;
        if (material == nullptr)
            entries[i] = DefaultMaterialEntry(true);
        else
            entries[i] = RenderNodeMaterial{material->TryAcquireSharedMaterialData(), material->GetCustomRenderQueue()};
    }
}

bool CanFillRenderNodeMaterialsThreaded(const RendererBase& renderer)
{
    RenderNodeMaterialLookup lookup;
    return CanFillRenderNodeMaterialsThreaded(renderer, lookup);
}

void FillRenderNodeMaterialsThreaded(RenderNodeQueue& queue, RendererBase& renderer, PageAllocatorCursor& cursor, RenderNode& node)
{
    RenderNodeMaterialLookup lookup;
    FillRenderNodeMaterialsThreaded(queue, renderer, cursor, node, lookup);
}
