/*
 * Keeps a list of halos and draws the visible ones as camera-facing textured shapes in a single
 * draw call. Owners register an entry, change it through its handle and delete it, while
 * transform-replacement callbacks repoint entries whose transform object was swapped. Render
 * refreshes the positions, culls by depth and layer, copies the survivors into batches and lets
 * geometry jobs write their vertices into one dynamic chunk, which it then draws. The jobs read
 * only that copied block, not the list itself. The manager and its callbacks live between
 * CreateHaloManager and DestroyHaloManager.
 */
#include "Runtime/cameras/HaloManager.h"

#include "Runtime/cameras/BuiltinShaderMaterial.h"
#include "Runtime/cameras/EffectQuadVertexFormat.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/TransformReplacementSystems.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace
{
HaloManager* s_HaloManager = nullptr;
// The two transform-replacement systems, by an entry's system index.
TransformReplacementSystems s_HaloSystems;

// A GameObject's transform object was replaced: its halo component's and its light's
// entries follow the new one.
void HaloTransformReplacementCallback(const TransformAccess* transforms, uint32_t count)
{
    // DestroyHaloManager leaves the pointer null, and without a manager there are no entries to
    // repoint.
    HaloManager* manager = GetHaloManagerPtr();
    if (manager == nullptr)
        return;
    const auto componentHalo = GetLegacyEffectHooks().haloHandleOf;
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        // Handles start at 1, so 0 means no halo, and an uninstalled hook counts as 0 too. One
        // GameObject can own a component halo and a light halo at once, so the light is checked
        // whatever this test gives.
        if (const int32_t handle = componentHalo != nullptr ? componentHalo(*gameObject) : 0; handle != 0)
            manager->SetHaloTransform(handle, transform);
        if (const Light* light = gameObject->QueryComponent<Light>(); light != nullptr && light->GetHaloHandle() != 0)
            manager->SetHaloTransform(light->GetHaloHandle(), transform);
    }
}
} // namespace

HaloManager::HaloManager() : m_Entries(kMemDefault)
{
}

int32_t HaloManager::AddHalo(int32_t systemIndex)
{
    HaloEntry entry;
    // Entries are appended at the end and erased in order, so handles rise along the list and last
    // + 1 is unique among the stored ones. With 1, 2, 3 stored, deleting 2 makes the next handle
    // 4, but deleting 3 makes it 3 again, so an owner must forget a handle once it has deleted it.
    entry.handle = m_Entries.empty() ? 1 : m_Entries.back().handle + 1;
    entry.systemIndex = systemIndex;
    m_Entries.push_back(entry);
    return entry.handle;
}

HaloEntry* HaloManager::Find(int32_t handle)
{
    for (HaloEntry& entry : m_Entries)
        if (entry.handle == handle)
            return &entry;
    return nullptr;
}

const HaloEntry* HaloManager::FindHalo(int32_t handle) const
{
    return const_cast<HaloManager*>(this)->Find(handle);
}

void HaloManager::UpdateHalo(int32_t handle, Transform* transform, uint32_t color, uint32_t layerBit, const void*, float size)
{
    HaloEntry* entry = Find(handle);
    if (entry == nullptr)
        return;
    // Interest is moved only when the transform really changes. The old pointer is needed to
    // withdraw the old interest, so it is overwritten last; on an entry's first update it is still
    // null.
    if (transform != entry->transform)
    {
        s_HaloSystems.SetInterest(entry->transform, entry->systemIndex, false);
        s_HaloSystems.SetInterest(transform, entry->systemIndex, true);
        entry->transform = transform;
    }
    entry->color = color;
    entry->size = size;
    entry->layerBit = layerBit;
}

void HaloManager::DeleteHalo(int32_t handle)
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (m_Entries[i].handle != handle)
            continue;
        // The interest is withdrawn before the erase, while the entry can still name its transform
        // and system.
        s_HaloSystems.SetInterest(m_Entries[i].transform, m_Entries[i].systemIndex, false);
        m_Entries.erase(m_Entries.begin() + i);
        return;
    }
}

// Swaps the pointer only. Unlike UpdateHalo it registers and withdraws no interest, so it suits
// the replacement callback and not a change of owner transform.
void HaloManager::SetHaloTransform(int32_t handle, Transform* transform)
{
    if (HaloEntry* entry = Find(handle))
        entry->transform = transform;
}

bool HaloManager::HasHalosToRender(const CullResults* results) const
{
    return !m_Entries.empty() && (results == nullptr || results->replacementShader == nullptr);
}

HaloManager* GetHaloManagerPtr()
{
    return s_HaloManager;
}

void CreateHaloManager()
{
    // A second call keeps the existing manager and its entries, and does not register the callback
    // twice.
    if (s_HaloManager != nullptr)
        return;
    s_HaloManager = QUARN_NEW(HaloManager, kMemDefault)();
    s_HaloSystems.Register("s_HierarchySystemHaloTransformReplacement", HaloTransformReplacementCallback);
}

void DestroyHaloManager()
{
    // The callback is unregistered before the manager goes, so no replacement is delivered to a
    // deleted object.
    s_HaloSystems.Unregister();
    if (s_HaloManager != nullptr)
        QuarnDelete(s_HaloManager, kMemDefault);
    s_HaloManager = nullptr;
}

namespace
{
constexpr uint32_t kHaloChannels = EffectQuadVertexFormat::kChannels;
constexpr uint32_t kHaloStride = sizeof(HaloVertex);
EffectQuadVertexFormat s_HaloVertexFormat;
BuiltinShaderMaterial s_HaloMaterial(kBuiltinShaderLightHalo, 1);

// Holds copies of the entries, with the positions Render computed for the current camera, so a job
// needs neither m_Entries nor the camera.
struct HaloBatch
{
    HaloEntry halos[kHalosPerBatch];
    Vector3f cameraPosition;
    int32_t count = 0;
    bool stereo = false;
};

// The geometry jobs' block in "TempJobAlloc": the records and the batches, one job each.
struct HaloJobBlock
{
    DynamicGeometryJobRecord* records;
    HaloBatch* batches;
    bool linear;
};

// The job number selects both the record and the batch, so each job writes only its own vertex
// range. A record without vertex memory is left unwritten.
void HaloGeometryJob(void* userData, unsigned job)
{
    const HaloJobBlock& block = *static_cast<const HaloJobBlock*>(userData);
    const DynamicGeometryJobRecord& record = block.records[job];
    if (record.vertexData == nullptr)
        return;
    const HaloBatch& batch = block.batches[job];
    HaloVertex* out = static_cast<HaloVertex*>(record.vertexData);
    for (int32_t i = 0; i < batch.count; ++i)
        WriteHaloVertices(batch.halos[i], batch.cameraPosition, batch.stereo, block.linear, out + i * kHaloVerticesPerHalo);
}

// The header, records and batches share one allocation that starts at the header, so this single
// free releases all three.
void FreeHaloGeometryJobData(void* userData)
{
    FreeWithLabel(userData, kMemTempJobAlloc);
}

uint8_t HaloByte(uint32_t color, int index)
{
    return uint8_t(color >> (8 * index));
}
} // namespace

// The fade scales all four bytes, alpha included, and comes before the linear conversion, so R, G
// and B are faded as gamma values.
uint32_t GetHaloDrawColor(uint32_t color, float viewZ, float size, bool linearColorSpace)
{
    uint32_t bytes[4] = {HaloByte(color, 0), HaloByte(color, 1), HaloByte(color, 2), HaloByte(color, 3)};
    if (viewZ > -2.0f * size)
    {
        // k runs from 1 at one size in front of the camera to 256 at two sizes, where the bytes
        // are unchanged. For size 1 and viewZ -1.5 it is floor(382.5 - 255 + 0.5) + 1 = 129, which
        // turns a byte of 255 into 255 * 129 / 256 = 128. The clamp covers depths nearer than one
        // size, where k would go to zero or below.
        const int32_t k = int32_t(std::floor(-viewZ * 255.0f / size - 255.0f + 0.5f)) + 1;
        for (uint32_t& byte : bytes)
            byte = byte * uint32_t(std::clamp(k, 0, 256)) / 256u;
    }
    // Alpha is skipped because it is coverage and not a gamma-encoded colour. The + 0.5 rounds to
    // the nearest byte: a stored 128 becomes about 55.
    if (linearColorSpace)
    {
        for (int i = 0; i < 3; ++i)
        {
            const float x = std::clamp(GammaToLinearSpace(float(bytes[i]) / 255.0f), 0.0f, 1.0f);
            bytes[i] = uint32_t(x * 255.0f + 0.5f);
        }
    }
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
}

// Writes exactly kHaloVerticesPerHalo vertices, all with one colour. The fade takes its depth from
// viewPosition in both modes, so that must be current even when the positions written are in world
// space.
void WriteHaloVertices(const HaloEntry& halo, const Vector3f& cameraPosition, bool stereo, bool linearColorSpace,
    HaloVertex out[kHaloVerticesPerHalo])
{
    const float s = halo.size;
    const uint32_t color = GetHaloDrawColor(halo.color, halo.viewPosition.z, s, linearColorSpace);
    // The ring's corners around the centre, as (right, up) steps.
    static const float kRing[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    static const float kRingUV[8][2] = {{0, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f}, {1, 1}, {0.5f, 1}, {0, 1}};
    Vector3f centre;
    Vector3f ring[8];
    if (!stereo)
    {
        // View-space x and y are the camera's own axes, so plain offsets already face the camera.
        // The camera looks along negative z, so adding a third of the size brings the centre
        // nearer: at z = -5 and size 3 it lies at about -4.
        const Vector3f& p = halo.viewPosition;
        centre = Vector3f(p.x, p.y, p.z + 0.333f * s);
        for (int i = 0; i < 8; ++i)
            ring[i] = Vector3f(p.x + kRing[i][0] * s, p.y + kRing[i][1] * s, p.z);
    }
    else
    {
        // One view-space shape cannot serve two eyes, so stereo builds the shape in world space
        // and turns it towards the camera position.
        const Vector3f& p = halo.worldPosition;
        Matrix3x3f rotation;
        // A halo straight above or below the camera has a direction parallel to the y axis, which
        // gives no sideways axis; the x axis then serves as the up vector.
        if (!LookRotationToMatrix(cameraPosition - p, Vector3f(0.0f, 1.0f, 0.0f), rotation))
            LookRotationToMatrix(cameraPosition - p, Vector3f(1.0f, 0.0f, 0.0f), rotation);
        const Vector3f right = rotation.GetColumn(0) * s;
        const Vector3f up = rotation.GetColumn(1) * s;
        const Vector3f forward = rotation.GetColumn(2);
        centre = p - forward * (0.333f * s);
        for (int i = 0; i < 8; ++i)
            ring[i] = p + right * kRing[i][0] + up * kRing[i][1];
    }
    // M, M, ring 0, M, ring 1, ... M, ring 7, M, ring 0, M, M: consecutive halos join
    // with degenerate triangles.
    int n = 0;
    auto put = [&](const Vector3f& position, float u, float v) { out[n++] = HaloVertex{position, color, {u, v}}; };
    put(centre, 0.5f, 0.5f);
    // Nine steps for eight corners: the mask turns index 8 back into corner 0 and closes the ring.
    // The total is 1 + 9 * 2 + 2 = 21 vertices, which must stay equal to kHaloVerticesPerHalo
    // because the jobs space their output by it.
    for (int i = 0; i < 9; ++i)
    {
        put(centre, 0.5f, 0.5f);
        put(ring[i & 7], kRingUV[i & 7][0], kRingUV[i & 7][1]);
    }
    put(centre, 0.5f, 0.5f);
    put(centre, 0.5f, 0.5f);
}

void HaloManager::Render(const CullResults* results, ShaderPassContext& globals, const Matrix4x4f& worldToCamera)
{
    if (!HasHalosToRender(results))
        return;
    Material* material = s_HaloMaterial.Get();
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    const Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    // These exits come before the allocation, so they have nothing to free.
    if (shader == nullptr || buffer == nullptr)
        return;
    const CameraManager* cameras = GetCameraManagerPtr();
    const Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    // Without a current camera every layer passes.
    const uint32_t cullingMask = camera != nullptr ? camera->GetCullingMask() : 0xFFFFFFFFu;
    const bool stereo = camera != nullptr && camera->IsRenderingStereo();
    const Transform* cameraTransform = camera != nullptr && camera->GetGameObjectPtr() != nullptr ? camera->GetGameObjectPtr()->GetTransformPtr() : nullptr;
    const Vector3f cameraPosition = cameraTransform != nullptr ? cameraTransform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);

    // Rounded up and taken from all entries, since culling can only lower the number: 65 entries
    // give room for 2 batches. The list is not empty here, so there is room for at least one.
    const size_t batchCapacity = (m_Entries.size() + kHalosPerBatch - 1) / kHalosPerBatch;
    // Both offsets are rounded up to a multiple of 16, so the arrays keep the alignment of the
    // allocation; a 24-byte header, for example, puts the records at 32.
    const size_t recordsOffset = (sizeof(HaloJobBlock) + 15) & ~size_t(15);
    const size_t batchesOffset = (recordsOffset + batchCapacity * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
    uint8_t* memory = static_cast<uint8_t*>(MallocWithLabel(batchesOffset + batchCapacity * sizeof(HaloBatch), 16, kMemTempJobAlloc));
    HaloJobBlock* block = new (memory) HaloJobBlock{reinterpret_cast<DynamicGeometryJobRecord*>(memory + recordsOffset),
        reinterpret_cast<HaloBatch*>(memory + batchesOffset), GetActiveColorSpace() == kLinearColorSpace};
    int32_t batchCount = 0;
    int32_t drawn = 0;
    HaloBatch* batch = nullptr;
    for (HaloEntry& entry : m_Entries)
    {
        // Positions are refreshed for every entry, even one culled just below. An entry without a
        // transform sits at the world origin.
        entry.worldPosition = entry.transform != nullptr ? entry.transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
        entry.viewPosition = worldToCamera.MultiplyPoint3(entry.worldPosition);
        // Visible depths are negative, so this keeps halos at least one size in front of the
        // camera. Written as a negated comparison, it also rejects a NaN depth.
        if (!(entry.viewPosition.z <= -entry.size) || (entry.layerBit & cullingMask) == 0)
            continue;
        // A batch is started only once a halo has passed the tests, so no batch is empty and only
        // the last one can be partly filled.
        if (batch == nullptr || batch->count == kHalosPerBatch)
        {
            batch = new (&block->batches[batchCount]) HaloBatch();
            batch->cameraPosition = cameraPosition;
            batch->stereo = stereo;
            ++batchCount;
        }
        batch->halos[batch->count++] = entry;
        ++drawn;
    }
    // No job was scheduled that would free the block later, so it is freed here.
    if (drawn == 0)
    {
        FreeHaloGeometryJobData(block);
        return;
    }
    for (int32_t i = 0; i < batchCount; ++i)
    {
        DynamicGeometryJobRecord& record = *new (&block->records[i]) DynamicGeometryJobRecord();
        record.vertexCount = uint32_t(block->batches[i].count * kHaloVerticesPerHalo);
        record.vertexStride = kHaloStride;
        record.indexStride = 2;
    }
    ChunkHandle chunk;
    // The block now belongs to the jobs, whose free callback may run at any time, so nothing below
    // may read it; the draw uses only locals.
    device->ScheduleDynamicGeometryJobs(HaloGeometryJob, FreeHaloGeometryJobData, block, block->records, batchCount, 1, chunk);
    // The chunk is drawn once its jobs filled it and the buffer took it back.
    device->FinishPendingDynamicChunk();

    // Both matrices are saved because the draw replaces them, and they are put back even when the
    // pass cannot be set.
    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    // View-space vertices outside stereo.
    if (!stereo)
        device->SetViewMatrix(Matrix4x4f::identity);
    device->SetWorldMatrix(Matrix4x4f::identity);
    // A negative result means the pass could not be set, so the draw is skipped but the matrices
    // are still restored.
    const int32_t channels = material->SetPass(0, globals, shader->GetActiveSubShaderIndex(), false);
    if (channels >= 0)
    {
        VertexFormat* format = s_HaloVertexFormat.record.format;
        VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(uint32_t(channels), nullptr, 0)
                                                           : device->GetVertexDeclaration(s_HaloVertexFormat.layout);
        // The batches lie one after another in the chunk, so one subset covers them: 70 halos make
        // batches of 64 and 6 and a strip of 1470 vertices.
        const ChunkSubset subset{kHaloStride, 0, uint32_t(drawn * kHaloVerticesPerHalo), 0, 0, 0};
        buffer->DrawChunk(chunk, uint32_t(channels), format != nullptr ? format->GetAvailableChannels() : kHaloChannels, declaration, &subset, 1);
    }
    if (!stereo)
        device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}
