/*
 * Draws the two eye textures through grid meshes filled by a VR back end, each eye into its own
 * half of the target. Prepare has to run first: it finds the shader and makes the material and
 * meshes, but only those that are missing or out of date. Draw then works with whatever exists and
 * skips the rest. The material is kept as an instance id and resolved at each use, so its
 * destruction elsewhere is noticed, whereas the meshes are plain pointers that this class owns and
 * destroys.
 */
#include "Modules/xr/DistortionMeshDrawer.h"

#include "Modules/xr/VRDeviceRecords.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/DrawUtil.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/dynamic_array.h"

namespace
{
// Position and UV0.
constexpr uint32_t kDistortionChannels = (1u << 0) | (1u << 3);

// Gives null alike for id 0, an object that cannot be found or loaded, and an object that is not a
// material, so callers need a single check.
Material* ResolveMaterial(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    if (object == nullptr)
        object = LoadObjectFromPersistence(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Material::s_TypeRecord) ? static_cast<Material*>(object) : nullptr;
}

// Each side falls back by itself: 0 columns and 20 rows make a 40 x 20 grid.
uint32_t GridSide(uint32_t value)
{
    return value != 0 ? value : DistortionMeshDrawer::kDefaultGridSize;
}
} // namespace

void DistortionMeshDrawer::Prepare(const VRDeviceBackendRecord& record)
{
    // Looked up again on each call until it is found, then kept.
    if (m_Shader == nullptr)
    {
        if (ScriptMapper* mapper = GetScriptMapper())
            m_Shader = mapper->FindShader(EngineString("Hidden/VR/Internal-VRDistortion"));
    }
    if (ResolveMaterial(m_Material) == nullptr)
    {
        // Without a shader the id becomes 0, and the next Prepare tries again.
        Material* material = m_Shader != nullptr ? Material::CreateMaterial(m_Shader, 125) : nullptr;
        m_Material = material != nullptr ? material->GetInstanceID() : 0;
    }
    // A back end without the entry keeps the meshes it built first.
    const bool changed = record.distortionMeshChanged != nullptr && record.distortionMeshChanged();
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        // A reference into m_Meshes, so clearing it below makes this same pass rebuild the slot.
        Mesh*& mesh = m_Meshes[eye];
        if (changed && mesh != nullptr)
        {
            DestroyObjectImmediate(mesh);
            mesh = nullptr;
        }
        if (mesh != nullptr)
            continue;
        mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        if (mesh != nullptr)
            BuildMesh(record, eye, *mesh);
    }
}

void DistortionMeshDrawer::BuildMesh(const VRDeviceBackendRecord& record, int32_t eye, Mesh& mesh)
{
    const uint32_t columns = GridSide(record.distortionMeshColumns);
    const uint32_t rows = GridSide(record.distortionMeshRows);
    const uint32_t vertexCount = columns * rows;
    // Each cell between grid points is two triangles, hence 6 indices: 40 x 40 points have 39 x 39
    // cells and 9126 indices. A side of 1 has no cells.
    const uint32_t indexCount = columns > 1 && rows > 1 ? (columns - 1) * (rows - 1) * 6 : 0;
    // The back end's arrays live only for this build: the thread's temporaries.
    dynamic_array<VRFloat2, 16> positions(vertexCount, VRFloat2{0.0f, 0.0f}, kMemTempAlloc);
    dynamic_array<VRFloat2, 16> uvs(vertexCount, VRFloat2{0.0f, 0.0f}, kMemTempAlloc);
    dynamic_array<int32_t, 16> indices(indexCount, 0, kMemTempAlloc);
    // Without the entry the grid stays flat at the origin: nothing visible is drawn.
    if (record.getDistortionMesh != nullptr)
        record.getDistortionMesh(eye, columns, rows, positions.data(), uvs.data(), indices.data());

    mesh.Reset();
    mesh.Awake(4);
    mesh.SetName("DistortMesh");
    mesh.SetHideFlags(61);
    mesh.ResizeVertices(vertexCount, kDistortionChannels);
    const float offset = eye == 0 ? 0.0f : 0.5f;
    dynamic_array<Vector3f, 16> points(vertexCount, kMemTempAlloc);
    dynamic_array<float, 16> uv(size_t(vertexCount) * 2, kMemTempAlloc);
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        // Halving x and adding the offset turns 0.8 into 0.4 for the left eye and 0.9 for the
        // right.
        points[i] = Vector3f(positions[i].x * 0.5f + offset, positions[i].y, 0.0f);
        uv[2 * i] = uvs[i].x;
        uv[2 * i + 1] = uvs[i].y;
    }
    mesh.SetVertices(points.data(), vertexCount);
    mesh.SetUVs(0, uv.data(), 2, vertexCount);
    mesh.SetSubMeshCount(1, false);
    // Indices past the grid are refused by the mesh with its own message.
    mesh.SetTriangles(indices.data(), indexCount, 0, kPrimitiveTriangles, 0, 0);
    mesh.SetChannelsDirty(kShaderChannelsAll, true);
    // Normals and bounds are derived from the positions and triangles, so both have to be in place
    // by now.
    mesh.RecalculateNormals();
    mesh.RecalculateBounds();
}

void DistortionMeshDrawer::Draw(RenderTexture* left, RenderTexture* right, RenderTexture* target)
{
    Material* material = ResolveMaterial(m_Material);
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (!IsGfxDevice())
        return;
    // Comes before the material check, so the target is active on return even when there is
    // nothing to draw with.
    RenderTexture::SetActive(target, 0, -1, 0, 0);
    if (material == nullptr || globals == nullptr)
        return;
    static const FastPropertyName mainTexName("_MainTex");
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    GfxDevice& device = *GetGfxDevice();
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        Mesh* mesh = m_Meshes[eye];
        if (mesh == nullptr)
            continue;
        // Set before SetPass, which applies the material's state for the draw.
        material->SetTexture(mainTexName.index, eye == 0 ? left : right);
        material->SetTextureScaleAndOffset(mainTexName.index, scale, offset);
        const int32_t channels = material->SetPass(0, *globals, 0, false);
        // -1 means the pass cannot be used and the eye is left out; other values are the vertex
        // channels that DrawMesh has to supply.
        if (channels != -1)
        {
            // Restores the device's matrices at the end of this scope, so the unit projection that
            // fits BuildMesh's 0 to 1 positions lasts for one draw.
            const GfxDeviceMatricesSaver matrices;
            device.SetUnitOrthoProjection(-1.0f, 100.0f);
            DrawUtil::DrawMesh(uint32_t(channels), *mesh, Matrix4x4f::identity, -1);
        }
        // Otherwise the material would go on pointing at an eye texture that may be destroyed
        // before the next draw.
        material->SetTexture(mainTexName.index, nullptr);
    }
}

void DistortionMeshDrawer::Release()
{
    // Resolving the id first avoids destroying a material that is already gone. Id and pointers
    // are then reset, so the destructor finds nothing left after an explicit Release.
    if (Material* material = ResolveMaterial(m_Material))
        DestroyObjectImmediate(material);
    m_Material = 0;
    for (Mesh*& mesh : m_Meshes)
    {
        if (mesh != nullptr)
            DestroyObjectImmediate(mesh);
        mesh = nullptr;
    }
}
