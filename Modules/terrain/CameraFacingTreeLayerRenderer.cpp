/*
 * Draws a terrain's trees for one camera at a time, as meshes nearby and as billboards farther
 * away, with both in a band between them where they cross-fade. Render fixes the distances of the
 * pass and starts the culling, which calls CullNearTrees to sort single trees into the two lists.
 * It then draws the visible batches' own meshes and, last, one shared mesh rebuilt from the near
 * list. The distance members and the constants sheet are shared state: the first must be set
 * before culling, the second before each draw. The atlas exists only if an XR device was active at
 * construction.
 */
#include "Modules/terrain/CameraFacingTreeLayerRenderer.h"

#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TreeBillboardBatches.h"
#include "Modules/terrain/TreeImposterAtlas.h"
#include "Modules/terrain/TreePlacement.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"

#include <cmath>

namespace
{
struct FacingPropertyNames
{
    FastPropertyName cameraFront{"_TreeBillboardCameraFront"};
    FastPropertyName cameraPos{"_TreeBillboardCameraPos"};
    FastPropertyName distances{"_TreeBillboardDistances"};
    FastPropertyName mainTex{"_MainTex"};
};

const FacingPropertyNames& FacingNames()
{
    // Made on the first call and not during static initialisation, so the names are not looked up
    // before the program has started.
    static const FacingPropertyNames s_Names;
    return s_Names;
}

bool IsXRDeviceActive()
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    return xr != nullptr && xr->IsDeviceActive();
}
} // namespace

CameraFacingTreeLayerRenderer::CameraFacingTreeLayerRenderer(TreeInstanceStore* store, const Vector3f& terrainPosition)
    : TreeLayerRenderer(store, terrainPosition, false)
{
    // The atlas and material follow the device alone, even when the base part stays
    // inert (no drawable prototype): the store is the one given, not the kept pointer.
    if (store == nullptr || !IsXRDeviceActive())
        return;
    // Made before the material, which takes its texture from the atlas.
    m_FacingAtlas.reset(QUARN_NEW(CameraFacingTreeImposterAtlas, kMemTerrain)(*store));
    CreateBillboardMaterial();
}

CameraFacingTreeLayerRenderer::~CameraFacingTreeLayerRenderer()
{
    // The batches' meshes go first: they were built with this renderer's atlas.
    DiscardBatchMeshes();
    m_FacingAtlas.reset();
}

TreeImposterAtlas* CameraFacingTreeLayerRenderer::GetDrawingAtlas() const
{
    // Null when no XR device was active at construction, so the result has to be checked before
    // use.
    return m_FacingAtlas.get();
}

void CameraFacingTreeLayerRenderer::CreateBillboardMaterial()
{
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString("Hidden/TerrainEngine/CameraFacingBillboardTree")) : nullptr;
    if (shader == nullptr)
    {
        LogMessage("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/CameraFacingBillboardTree shader in Graphics "
                   "settings.",
            0, "", __LINE__, 1);
        // The fallback can be null too, when there is no mapper or "Diffuse" is not found; the
        // checks on the material below cover a creation that returns none.
        shader = mapper != nullptr ? mapper->FindShader(EngineString("Diffuse")) : nullptr;
    }
    // The renderer owns its material, so an earlier one is destroyed before the pointer is
    // overwritten; otherwise it would leak.
    if (m_BillboardMaterial != nullptr)
        DestroyObjectImmediate(m_BillboardMaterial);
    m_BillboardMaterial = Material::CreateMaterial(shader, 61);
    // The shader may be the fallback, so the texture is set only if the property exists.
    if (m_BillboardMaterial != nullptr && m_FacingAtlas != nullptr && m_BillboardMaterial->HasProperty(FacingNames().mainTex.index))
        m_BillboardMaterial->SetTexture(FacingNames().mainTex.index, m_FacingAtlas->GetCurrentTexture());
}

void CameraFacingTreeLayerRenderer::SetDistanceConstants(float treeDistanceSqr, float batch, float fadeLength, const Vector3f& camera)
{
    const FacingPropertyNames& names = FacingNames();
    ShaderPropertySheet& sheet = m_BillboardConstants;
    sheet.Clear(true);
    sheet.ReserveProperties(5);
    const float front[4] = {0.0f, 0.0f, 0.0f, 0.05f};
    const float position[4] = {camera.x, camera.y, camera.z, 0.0f};
    // The units are mixed: the tree distance is squared, while the billboard start and the fade
    // length are plain distances. The second value is 1 for the batches' meshes and 0 for the near
    // mesh. m_BillboardStart comes from the current Render call.
    const float distances[4] = {treeDistanceSqr, batch, m_BillboardStart, fadeLength};
    sheet.SetVector(names.cameraFront.index, front);
    sheet.SetVector(names.cameraPos.index, position);
    sheet.SetVector(names.distances.index, distances);
    // The hash covers the sheet's contents, so it is computed after the last value is set.
    sheet.ComputeHash();
}

void CameraFacingTreeLayerRenderer::CullNearTrees(const TreeBillboardBatchNode& node, const Plane* planes, dynamic_array<int64_t>& nearList,
    const Vector3f& camera, float, float treeDistanceSqr)
{
    // For a billboard distance of 50 and a fade length of 5 the band runs from 45 to 55: a tree at
    // 40 is drawn as a mesh only, one at 50 as both, and one at 55 or beyond as a billboard only.
    for (int64_t tree : node.trees)
    {
        TreeInstance& instance = m_Store->m_TreeInstances[size_t(tree)];
        const Vector3f position = GetInstanceWorldPosition(instance, m_TerrainSize, m_TerrainPosition);
        // Distance is measured on the ground plane. Height is left out, so a camera straight above
        // a tree is at distance 0 from it.
        const float dx = position.x - camera.x, dz = position.z - camera.z;
        const float t2 = dx * dx + dz * dz;
        // Stored before the tests below, so trees that are then rejected also carry this camera's
        // distance.
        SetTreeScratchDistance(instance, t2);
        // Written as a negated comparison so that a NaN distance is rejected too; a tree exactly
        // at the limit is also dropped.
        if (!(t2 < treeDistanceSqr))
            continue;
        const auto& prepared = m_Store->GetPreparedPrototypes();
        // The instance's index may be negative or past the prepared prototypes. It is checked
        // before the array is read, and such a tree is tested with a default box moved to its
        // position.
        const bool known = instance.index >= 0 && size_t(instance.index) < prepared.size();
        const AABB local = known ? GetInstanceLocalBounds(instance, prepared[size_t(instance.index)]) : AABB();
        if (!IntersectAABBFrustum(AABB(local.m_Center + position, local.m_Extent), planes))
            continue;
        // The band limits are plain distances, so the root is needed, but only for trees that
        // passed both tests.
        const float d = std::sqrt(t2);
        if (d >= m_BillboardEnd)
            nearList.push_back(tree);
        else if (d >= m_BillboardStart)
        {
            // Inside the band the tree goes into both lists, so that one form can fade out while
            // the other fades in.
            nearList.push_back(tree);
            m_VisibleMeshTrees.push_back(tree);
        }
        else
            m_VisibleMeshTrees.push_back(tree);
    }
}

void CameraFacingTreeLayerRenderer::Render(const ScriptableCullingParameters& culling, const Light* const* lights, size_t lightCount, int32_t,
    int32_t layer, float treeDistance, float billboardDistance, float crossFadeLength)
{
    Plane planes[6];
    // When the pass cannot begin, nothing is culled or drawn and the constants keep their earlier
    // values.
    if (!BeginCameraPass(culling, layer, planes))
        return;
    const TreePassBands bands = ComputeTreePassBands(treeDistance, billboardDistance, crossFadeLength);
    // These members have to be set before CullBatches, because CullNearTrees compares against
    // them, and SetDistanceConstants reads the start as well.
    m_AlphaStart = billboardDistance;
    m_BillboardEnd = billboardDistance + bands.fadeLength;
    m_BillboardStart = billboardDistance - bands.fadeLength;
    const float d2 = bands.treeDistance * bands.treeDistance;
    const float b2 = bands.billboardStart * bands.billboardStart;
    dynamic_array<int64_t> nearList(kMemTempAlloc);
    CullBatches(planes, culling.cameraPosition, b2, d2, nearList);
    SetTreeLights(lights, lightCount);
    // The order of the conditions matters: the imposters are updated only with an atlas and a
    // device present, and the texture is bound again only when the update reports success.
    if (m_FacingAtlas != nullptr && GetGfxDevice() != nullptr &&
        m_FacingAtlas->UpdateImposters(Vector2f(culling.eulerAngles.x, culling.eulerAngles.y)) && m_BillboardMaterial != nullptr &&
        m_BillboardMaterial->HasProperty(FacingNames().mainTex.index))
        m_BillboardMaterial->SetTexture(FacingNames().mainTex.index, m_FacingAtlas->GetCurrentTexture());
    for (TreeBillboardBatchNode* node : m_BatchDrawList)
    {
        // The batches' meshes already exist, so only the constants are set here; a node without a
        // mesh is skipped.
        SetDistanceConstants(d2, 1.0f, bands.fadeLength, culling.cameraPosition);
        if (node->mesh != nullptr)
            DrawBillboardMesh(*node->mesh, layer, culling);
    }
    if (!nearList.empty())
    {
        CreateNearMeshOnce();
        SetDistanceConstants(d2, 0.0f, bands.fadeLength, culling.cameraPosition);
        if (m_NearMesh != nullptr)
        {
            // This one mesh is filled again from the current camera's list on every pass, so its
            // contents never carry over to another camera.
            BuildBillboardMesh(*m_NearMesh, nearList.data(), nearList.size(), true);
            DrawBillboardMesh(*m_NearMesh, layer, culling);
        }
    }
    // Set after the billboards and even when no tree was visible, so the mesh trees' fade values
    // always match the pass that has just run.
    SetMeshTreeConstants(false, false, true, culling.viewDirection, bands.fadeLength, bands.fadeStart, b2, m_AlphaStart);
}
