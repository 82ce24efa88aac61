/*
 * Draws the detail patches near a camera. Meshes come from the terrain's DetailDatabase and are
 * cached per render mode under a patch key; a Render call works out a window of patches, fetches
 * or builds their meshes, tests them against distance and frustum, and submits the visible ones
 * with the wave and distance constants. A frame counter stamped on the entries tells which ones
 * went unused and can be released, while ReleaseDirtyPatches drops those whose counts changed. The
 * terrain data is held by instance ID and looked up again on use. A separate pair of functions
 * hands out small nodes from a locked pool.
 */
#include "Modules/terrain/DetailLayerRenderer.h"

#include "Modules/terrain/TerrainData.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryPool.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/MemoryPoolList.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
constexpr size_t kDetailNodeSize = 64;

MemoryPool* s_DetailNodePool = nullptr;
std::mutex s_DetailNodePoolLock;

// Can run from the startup registration or from the first allocation, so a second call does
// nothing. It takes no lock itself: AllocateDetailNode calls it with the mutex held, and locking
// that again would deadlock.
void CreateDetailNodePool(void*)
{
    if (s_DetailNodePool != nullptr)
        return;
    s_DetailNodePool = CreatePooledClassMemoryPool(kDetailNodeSize);
    RegisterMemoryPool(s_DetailNodePool);
}

void DestroyDetailNodePool(void*)
{
    DestroyPooledClassMemoryPool(s_DetailNodePool);
    s_DetailNodePool = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_DetailNodePoolRegistration(CreateDetailNodePool, DestroyDetailNodePool, 1);

// The position is the render mode, which also indexes m_Materials and m_PatchRenderData, so the
// order can't change alone. Entry 0 is the one Render tests for shader support.
const char* const kDetailShaderNames[3] = {
    "Hidden/TerrainEngine/Details/BillboardWavingDoublePass",
    "Hidden/TerrainEngine/Details/Vertexlit",
    "Hidden/TerrainEngine/Details/WavingDoublePass",
};

struct DetailPropertyNames
{
    FastPropertyName cutoff{"_Cutoff"};
    FastPropertyName mainTex{"_MainTex"};
    FastPropertyName maxDistanceSqr{"_maxDistanceSqr"};
    FastPropertyName cameraPosition{"_CameraPosition"};
    FastPropertyName waveAndDistance{"_WaveAndDistance"};
    FastPropertyName wavingTint{"_WavingTint"};
    FastPropertyName cameraRight{"_CameraRight"};
    FastPropertyName cameraUp{"_CameraUp"};
};

const DetailPropertyNames& Names()
{
    // Built on first use instead of during static initialization, so the property names don't
    // depend on the order in which other globals are set up.
    static const DetailPropertyNames s_Names;
    return s_Names;
}

Shader* FindShaderNamed(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr ? mapper->FindShader(EngineString(name)) : nullptr;
}

// Gives null once the object is gone or if the ID belongs to another type, so callers have to
// check on each use and must not keep the pointer.
TerrainData* ResolveData(int32_t id)
{
    Object* object = FindInstanceIDInTable(id);
    return object != nullptr && object->IsDerivedFrom(&TerrainData::s_TypeRecord) ? static_cast<TerrainData*>(object) : nullptr;
}

// A patch coordinate from a float: far cameras and huge distances stay in range, NaN
// counts as 0.
int32_t ClampedToInt(float value)
{
    // Only NaN differs from itself. std::clamp would pass it through, and converting it to an
    // integer is undefined.
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(value, -1.0e9f, 1.0e9f));
}

int32_t RoundToInt(float value)
{
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    return ClampedToInt(std::floor(value + 0.5f));
}
} // namespace

// The size alone chooses between pool and heap. DeallocateDetailNode repeats the same test, so it
// must be given the size used here, or the node goes back to the wrong allocator.
void* AllocateDetailNode(size_t size)
{
    if (size <= kDetailNodeSize)
    {
        std::lock_guard<std::mutex> lock(s_DetailNodePoolLock);
        if (s_DetailNodePool == nullptr)
            CreateDetailNodePool(nullptr);
        return s_DetailNodePool->Allocate();
    }
    return MallocWithLabel(size, 16, kMemPoolAlloc, 0, __FILE__, __LINE__);
}

void DeallocateDetailNode(void* node, size_t size)
{
    if (node == nullptr)
        return;
    if (size <= kDetailNodeSize)
    {
        std::lock_guard<std::mutex> lock(s_DetailNodePoolLock);
        // A node freed after the pool was destroyed finds a null pool and is left alone.
        if (s_DetailNodePool != nullptr)
            s_DetailNodePool->Deallocate(node);
        return;
    }
    FreeWithLabel(node, kMemPoolAlloc);
}

// A missing detail shader is replaced by Diffuse for that mode, and one message covers all of
// them, so the renderer still gets its materials.
DetailLayerRenderer::DetailLayerRenderer(int32_t terrainDataID, const Vector3f& position)
    : m_TerrainData(terrainDataID)
    , m_Position(position)
{
    bool missing = false;
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        Shader* shader = FindShaderNamed(kDetailShaderNames[mode]);
        if (shader == nullptr)
        {
            shader = FindShaderNamed("Diffuse");
            missing = true;
        }
        m_Materials[mode] = Material::CreateMaterial(shader, 61);
        if (m_Materials[mode] != nullptr)
            m_Materials[mode]->SetFloat(Names().cutoff.index, 0.375f);
    }
    if (missing)
        LogMessage("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics settings.", 0, "",
            __LINE__, 1, 0);
}

DetailLayerRenderer::~DetailLayerRenderer()
{
    Cleanup();
    for (PatchMap& map : m_PatchRenderData)
        map.clear();
}

// Deletes the materials and meshes but leaves the map entries, marked uninitialized so that
// GetPatchRenderData would build them anew. The destructor clears the maps afterwards.
void DetailLayerRenderer::Cleanup()
{
    for (Material*& material : m_Materials)
    {
        if (material != nullptr)
            DeleteObject(material);
        material = nullptr;
    }
    for (PatchMap& map : m_PatchRenderData)
        for (auto& entry : map)
        {
            if (entry.second.m_Mesh != nullptr)
                DeleteObject(entry.second.m_Mesh);
            entry.second.m_Mesh = nullptr;
            entry.second.m_IsInitialized = false;
        }
}

// The entry is gone on return, mesh included. Loops therefore pass entry++, which moves their
// iterator on before the erase invalidates the old one.
void DetailLayerRenderer::Release(PatchMap& map, PatchMap::iterator entry)
{
    if (entry->second.m_Mesh != nullptr)
        DeleteObject(entry->second.m_Mesh);
    map.erase(entry);
}

void DetailLayerRenderer::ReleaseAllPatches()
{
    for (PatchMap& map : m_PatchRenderData)
        while (!map.empty())
            Release(map, map.begin());
}

void DetailLayerRenderer::ReleaseDirtyPatches()
{
    TerrainData* data = ResolveData(m_TerrainData);
    if (data == nullptr)
        return;
    const DetailDatabase& db = data->GetDetailDatabase();
    if (!db.HasResolution())
    {
        ReleaseAllPatches();
        return;
    }
    for (PatchMap& map : m_PatchRenderData)
        for (auto entry = map.begin(); entry != map.end();)
        {
            const DetailPatchRenderData& patch = entry->second;
            // Checked before the dirty test, because IsPatchDirty doesn't check its range and the
            // grid may have shrunk since the entry was made.
            const bool inside = patch.m_X >= 0 && patch.m_Y >= 0 && patch.m_X < db.m_PatchCount && patch.m_Y < db.m_PatchCount;
            if (!inside || db.IsPatchDirty(patch.m_X, patch.m_Y))
                Release(map, entry++);
            else
                ++entry;
        }
}

// Finds or builds one patch's entry and stamps it as used in this frame. The density and terrain
// size matter only while building; a cached mesh keeps the ones it was made with until it is
// released.
DetailPatchRenderData& DetailLayerRenderer::GetPatchRenderData(DetailDatabase& db, int32_t x, int32_t y, int32_t renderMode, float density)
{
    // Unique within one patch count: with 16 patches a side, patch (3, 2) has key 35.
    const int32_t key = x + y * db.m_PatchCount;
    DetailPatchRenderData& entry = m_PatchRenderData[renderMode][key];
    if (!entry.m_IsInitialized)
    {
        entry.m_Mesh = db.BuildPatchMesh(x, y, m_TerrainSize, renderMode, density);
        entry.m_X = x;
        entry.m_Y = y;
        // A patch that yields no mesh is remembered as empty, so it isn't built again on each
        // frame.
        entry.m_IsEmpty = entry.m_Mesh == nullptr;
        entry.m_IsInitialized = true;
    }
    entry.m_LastUsedFrame = m_FrameIndex;
    return entry;
}

// With collectPatches, just the window around the camera is visited and unused entries are
// released at the end. Without it, the whole grid is visited and built, patches outside the window
// are hidden, and nothing is released.
void DetailLayerRenderer::Render(const ScriptableCullingParameters& camera, int32_t layer, bool collectPatches, float d, float density)
{
    density = std::clamp(density, 0.0f, 1.0f);
    TerrainData* data = ResolveData(m_TerrainData);
    if (data == nullptr)
        return;
    DetailDatabase& db = data->GetDetailDatabase();
    if (IsWorldPlaying())
    {
        const TimeManager* time = GetTimeManagerPtr();
        const float delta = time != nullptr ? time->GetActiveClock().m_DeltaTime : 0.0f;
        // The wave moves only while the world plays. A strength of 0.5 and a frame of 0.02 seconds
        // add 0.0005.
        m_WaveTime += db.m_WavingGrassStrength * delta * 0.05f;
    }
    // Raised before the patches are visited, so that entries touched in this call carry the new
    // number and older ones can be told apart.
    ++m_FrameIndex;
    m_TerrainSize = data->GetHeightmap().GetSize();
    if (db.m_PatchCount <= 0 || !db.HasResolution())
        return;

    const DetailPropertyNames& names = Names();
    // Must come before the materials take the atlas, since a refresh can create the texture.
    db.RefreshPrototypesIfDirty();
    for (Material* material : m_Materials)
        if (material != nullptr && material->HasProperty(names.mainTex.index))
            material->SetTexture(names.mainTex.index, db.GetAtlasTexture());

    // The window of patches around the camera.
    const int32_t pc = db.m_PatchCount;
    // The camera relative to the terrain's corner. The patch bounds are in that space as well, so
    // the distance test uses r, while the frustum test adds m_Position back.
    const Vector3f r = camera.cameraPosition - m_Position;
    const Vector3f size = m_TerrainSize;
    // A terrain without extent would divide by zero below.
    const float sx = size.x != 0.0f ? size.x : 1.0f, sz = size.z != 0.0f ? size.z : 1.0f;
    // With 16 patches over 160 units, a camera at 57 is at 5.7 and rounds to patch 6. A distance
    // of 25 is 2.5 patches, rounded up to 3 plus 1, so the window is 2 to 10. The extra patch
    // makes up for the rounding of the center.
    const int32_t cx = RoundToInt(r.x * float(pc) / sx), cz = RoundToInt(r.z * float(pc) / sz);
    const int32_t rx = ClampedToInt(std::ceil(d * float(pc) / sx) + 1.0f);
    const int32_t rz = ClampedToInt(std::ceil(d * float(pc) / sz) + 1.0f);
    // A camera far off the terrain still gets a window at the border; the distance test then
    // rejects its patches.
    auto clampPatch = [pc](int64_t value) { return int32_t(std::clamp<int64_t>(value, 0, pc - 1)); };
    const int32_t minX = clampPatch(int64_t(cx) - rx), maxX = clampPatch(int64_t(cx) + rx);
    const int32_t minZ = clampPatch(int64_t(cz) - rz), maxZ = clampPatch(int64_t(cz) + rz);

    Plane planes[6];
    ExtractProjectionPlanes(camera.cullingMatrix, planes);
    Shader* billboardShader = m_Materials[0] != nullptr ? m_Materials[0]->GetShader() : nullptr;
    // Without support for the billboard shader, the loop starts at mode 1 and mode 0 entries are
    // neither built nor tested.
    const int32_t firstMode = billboardShader != nullptr && billboardShader->IsSupported() ? 0 : 1;
    const float d2 = d * d;

    auto test = [&](DetailPatchRenderData& entry) {
        if (entry.m_IsEmpty || entry.m_Mesh == nullptr)
        {
            entry.m_Visible = false;
            return;
        }
        const AABB bounds = entry.m_Mesh->GetLocalAABB();
        entry.m_Visible = bounds.SqrDistanceToPoint(r) <= d2 && IntersectAABBFrustum(AABB(bounds.m_Center + m_Position, bounds.m_Extent), planes);
    };
    const int32_t firstZ = collectPatches ? minZ : 0, lastZ = collectPatches ? maxZ : pc - 1;
    const int32_t firstX = collectPatches ? minX : 0, lastX = collectPatches ? maxX : pc - 1;
    for (int32_t z = firstZ; z <= lastZ; ++z)
        for (int32_t x = firstX; x <= lastX; ++x)
        {
            // Asked before GetPatchRenderData, which would otherwise add an entry for a patch with
            // nothing in it.
            if (db.IsPatchEmpty(x, z))
                continue;
            const bool inWindow = x >= minX && x <= maxX && z >= minZ && z <= maxZ;
            for (int32_t mode = firstMode; mode < 3; ++mode)
            {
                DetailPatchRenderData& entry = GetPatchRenderData(db, x, z, mode, density);
                if (inWindow)
                    test(entry);
                else
                    entry.m_Visible = false;
            }
        }

    // One sheet serves the three modes; each pass sets the same six properties again, which is
    // what the reserve counts on.
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.ReserveProperties(6);
    Matrix4x4f matrix;
    matrix.SetTranslate(m_Position);
    // The culling record's screen directions: for a rolled camera its up is the world
    // up on the screen plane, so billboards stay upright.
    const float right[4] = {camera.screenRight.x, camera.screenRight.y, camera.screenRight.z, 0.0f};
    const float up[4] = {camera.screenUp.x, camera.screenUp.y, camera.screenUp.z, 0.0f};
    const float cameraPosition[4] = {r.x, r.y, r.z, 1.0f / d2};
    const ColorRGBA& tint = db.m_WavingGrassTint;
    const float tintValue[4] = {tint.r, tint.g, tint.b, tint.a};
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        const int32_t material = m_Materials[mode] != nullptr ? m_Materials[mode]->GetInstanceID() : 0;
        // Holds time, speed, amount and squared distance. A speed and amount of 0.5 give 0.2 and
        // 3; the vertex-lit mode gets an amount of 0.
        const float wave[4] = {m_WaveTime, db.m_WavingGrassSpeed * 0.4f, mode == kDetailVertexLit ? 0.0f : db.m_WavingGrassAmount * 6.0f, d2};
        sheet.SetFloat(names.maxDistanceSqr.index, d2);
        sheet.SetVector(names.cameraPosition.index, cameraPosition);
        sheet.SetVector(names.waveAndDistance.index, wave);
        sheet.SetVector(names.wavingTint.index, tintValue, kShaderPropFlagGammaColor);
        sheet.SetVector(names.cameraRight.index, right);
        sheet.SetVector(names.cameraUp.index, up);
        // Has to follow the last change to the sheet, as the wave values differ between modes.
        sheet.ComputeHash();
        for (auto& item : m_PatchRenderData[mode])
        {
            DetailPatchRenderData& entry = item.second;
            if (!entry.m_Visible || entry.m_Mesh == nullptr)
                continue;
            MeshIntermediateRenderer* renderer =
                AddMeshIntermediateRenderer(matrix, entry.m_Mesh, material, layer, 0, 1, 0, camera.sceneMask, camera.cameraReference.instanceID);
            if (renderer == nullptr)
                continue;
            renderer->SetPropertyBlock(sheet);
            for (int32_t which = 0; which < 2; ++which)
            {
                renderer->SetLightmapIndexRaw(which, m_LightmapIndices[which]);
                renderer->SetLightmapScaleOffset(m_LightmapScaleOffsets[which], which);
            }
        }
    }

    if (collectPatches)
        for (PatchMap& map : m_PatchRenderData)
            for (auto entry = map.begin(); entry != map.end();)
            {
                // Patches that were visited but failed the visibility test carry the current stamp
                // too, so turning the camera doesn't throw their meshes away; leaving the window
                // does.
                if (entry->second.m_LastUsedFrame < m_FrameIndex)
                    Release(map, entry++);
                else
                    ++entry;
            }
}
