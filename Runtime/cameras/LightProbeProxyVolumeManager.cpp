// The proxy volumes' frame update: their boxes and grids, the double-buffered
// coefficient textures, the sampling jobs and the records the render nodes read.
#include "Runtime/cameras/LightProbeProxyVolumeManager.h"

#include "Runtime/cameras/LightProbeProxyVolume.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>
#include <cmath>

namespace
{
// Set by the create function and cleared by the destroy function; the static light probe handler
// reaches the volume list through it, as it has no object of its own.
LightProbeProxyVolumeManager* s_Manager = nullptr;

// The render settings' class start-up makes the manager after the light and
// reflection-probe managers.
const bool s_ProxyVolumeManagerIsClassManager = (SetRenderSettingsClassManager(kRenderSettingsProxyVolumeManager,
                                                      CreateLightProbeProxyVolumeManager, DestroyLightProbeProxyVolumeManager),
    true);

// Serves both as the format given to InitTexture and as the index into the device's format table.
// The fill and the read step through the pixels four floats per texel, so a format of another size
// would break both.
constexpr int32_t kCoefficientTextureFormat = 6; // four 32-bit floats
constexpr uint32_t kCoefficientTextureHideFlags = 61;
// Cells are handed out in runs of this length, in x, then y, then z order: cell i goes to job i /
// 64. An 8 x 8 x 8 grid has 512 cells and makes 8 jobs.
constexpr uint32_t kCellsPerJob = 64;
// Up to this many cells (about 10 us of sampling) the jobs run one after another on the
// calling thread: waking the workers and waiting for them costs more than the sampling
// saves. Each job keeps its own cells and start hint, so the texels are the same.
constexpr uint32_t kCellsFilledOnCallingThread = 1024;
constexpr char kCombinedTextureName[] = "LPPV_CombinedSHCoefficients";
constexpr char kRealtimeTextureName[] = "LPPV_RealtimeSHCoefficients";

// Textures are kept as instance IDs, not pointers, so one that has been destroyed elsewhere comes
// back as null here. The type check guards the cast if the ID names another kind of object.
Texture3D* ResolveCoefficientTexture(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Texture3D::s_TypeRecord) ? static_cast<Texture3D*>(object) : nullptr;
}

// One sampling job: its own copy of the probe context, its start hint, its cells and
// the pixel buffers it writes (the realtime one may be null).
struct FillJob
{
    LightProbeContext context;
    int32_t hint = -1;
    dynamic_array<ProxyVolumeCell> cells{kMemTempAlloc};
    float* combined = nullptr;
    float* realtime = nullptr;
    bool nativeOrder = true;
};

// The jobs share the pixel buffers without a lock. That works because a cell belongs to one job
// and its four texel indices belong to that cell alone, so no two jobs write the same floats.
void FillCoefficientTexturesJob(void* userData, unsigned index)
{
    FillJob& job = static_cast<FillJob*>(userData)[index];
    int32_t hint = job.hint;
    for (const ProxyVolumeCell& cell : job.cells)
    {
        LightProbeSample sample;
        // Consecutive cells are mostly neighbours, so the tetrahedron just found is a near start
        // for the next walk. When the interpolation fails, the hint stays at the last one found;
        // the sample is used in both cases.
        if (job.context.InterpolateProbe(cell.position, hint, sample))
            hint = sample.tetrahedron;
        float occlusion[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        job.context.InterpolateOcclusionChannels(sample, occlusion);
        SphericalHarmonicsL2 sh;
        job.context.GetProbeCoefficients(sample, LightProbeContext::kBaked | LightProbeContext::kRealtime, sh);
        WriteProxyVolumeTexels(job.combined, cell.texels, sh, occlusion, job.nativeOrder);
        if (job.realtime != nullptr)
        {
            // The same sample and occlusion serve both textures, so the second one costs no
            // further walk. It differs in holding the realtime part alone, where the combined one
            // holds baked plus realtime.
            job.context.GetProbeCoefficients(sample, LightProbeContext::kRealtime, sh);
            WriteProxyVolumeTexels(job.realtime, cell.texels, sh, occlusion, job.nativeOrder);
        }
    }
}

// True ends the whole walk, false lets the caller go on with the next sibling. An inactive
// GameObject returns before the loop over its children, so its subtree is left out too.
bool FindHintBelow(Transform& transform, int32_t& hint)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsSelfActive())
        return false;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        if (component == nullptr || !component->IsDerivedFrom(&Renderer::s_TypeRecord))
            continue;
        const Renderer& renderer = *static_cast<const Renderer*>(component);
        if (renderer.GetLightProbeUsage() != 2)
            continue;
        // The first such renderer ends the visit of this GameObject.
        hint = renderer.GetLightProbeHint();
        // A renderer without a cached hint does not stop the search: false would leave the
        // children unvisited here, but later siblings are still tried, and the hint is back at -1.
        return hint != -1;
    }
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        if (FindHintBelow(transform.GetChild(i), hint))
            return true;
    return false;
}
} // namespace

// Both textures are written here, and ReadCell undoes the layout, so a change to the vectors or
// their order has to be made in both places.
void WriteProxyVolumeTexels(float* pixels, const uint32_t texels[4], const SphericalHarmonicsL2& sh, const float occlusion[4], bool nativeOrder)
{
    for (int channel = 0; channel < 3; ++channel)
    {
        const int base = channel * 9;
        // Of a channel's nine coefficients, c4, c5, c7 and c8 are not stored, and c6 survives just
        // as a subtraction from the constant term. A reader can get back c0 - c6 but not the two
        // values.
        const float vector[4] = {sh[base + 3], sh[base + 1], sh[base + 2], sh[base + 0] - sh[base + 6]};
        float* texel = pixels + size_t(texels[channel]) * 4;
        // With k + 3 wrapped to 0..3, the non-native order stores (v3, v0, v1, v2): k = 0 takes v3
        // and k = 1 takes v0.
        for (int k = 0; k < 4; ++k)
            texel[k] = nativeOrder ? vector[k] : vector[(k + 3) & 3];
    }
    float* texel = pixels + size_t(texels[3]) * 4;
    for (int k = 0; k < 4; ++k)
        texel[k] = nativeOrder ? occlusion[k] : occlusion[(k + 3) & 3];
}

int32_t FindProxyRendererTetrahedronHint(Transform& root)
{
    // The walk's result can be ignored because the hint starts at -1 and holds another value just
    // when a renderer supplied one.
    int32_t hint = -1;
    FindHintBelow(root, hint);
    return hint;
}

bool ProxyVolumesWantRealtimeTextures()
{
    const LightmapSettings* lightmaps = GetLightmapSettingsOrNull();
    const LODGroupManager* lods = GetLODGroupManagerPtr();
    // A missing settings object or LOD-group manager counts as no. UpdateVolume compares the
    // answer with the textures a volume holds, so a change here makes clean volumes resample as
    // well.
    return lightmaps != nullptr && lightmaps->GetSharedData().m_GISettings.m_EnableRealtimeLightmaps && lods != nullptr &&
        lods->GetRecordCount() > 1;
}

// The volume's textures ---------------------------------------------------------------------

bool LightProbeProxyVolume::CoefficientTexturePairNeedsRebuild(const int32_t pair[2]) const
{
    // Both halves of the pair must exist and fit, since the fills alternate between them. The
    // width is four times the grid's because a cell's four vectors lie along x: an 8 x 4 x 4 grid
    // needs a 32 x 4 x 4 texture.
    for (int i = 0; i < 2; ++i)
    {
        const Texture3D* texture = ResolveCoefficientTexture(pair[i]);
        if (texture == nullptr)
            return true;
        if (uint32_t(texture->GetDataWidth()) != 4 * m_CurrentResolution[0] || uint32_t(texture->GetDataHeight()) != m_CurrentResolution[1] ||
            uint32_t(texture->GetDepth()) != m_CurrentResolution[2])
            return true;
    }
    return false;
}

// Overwrites both IDs, so the old pair must have been destroyed first. A texture that can't be
// made leaves 0 in its slot, which the rebuild check treats as missing, and the next update tries
// again.
void LightProbeProxyVolume::CreateCoefficientTexturePair(int32_t pair[2], const char* name)
{
    for (int i = 0; i < 2; ++i)
    {
        pair[i] = 0;
        Object* object = Object::Produce(&Texture3D::s_TypeRecord, &Texture3D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
        if (object == nullptr)
            continue;
        Texture3D& texture = *static_cast<Texture3D*>(object);
        texture.Reset();
        texture.Awake(kAwakeComponentCreation);
        texture.SetHideFlags(kCoefficientTextureHideFlags);
        if (!texture.InitTexture(int32_t(4 * m_CurrentResolution[0]), int32_t(m_CurrentResolution[1]), int32_t(m_CurrentResolution[2]),
                kCoefficientTextureFormat, false))
        {
            // The half-made texture is deleted here because its ID has not been stored, so nothing
            // could find it later.
            DeleteObject(&texture);
            continue;
        }
        texture.SetName(name);
        texture.SetFilterMode(1);
        texture.SetAnisoLevel(0);
        texture.SetWrapMode(1);
        texture.ApplySettings();
        pair[i] = texture.GetInstanceID();
    }
}

// The slots are zeroed even when an ID no longer resolves, so a stale ID is not looked up again
// and a second call does nothing.
void LightProbeProxyVolume::DestroyCoefficientTexturePair(int32_t pair[2])
{
    for (int i = 0; i < 2; ++i)
    {
        if (Texture3D* texture = ResolveCoefficientTexture(pair[i]))
            DeleteObject(texture);
        pair[i] = 0;
    }
}

void LightProbeProxyVolume::UpdateCoefficientTextures(bool realtimeWanted)
{
    // One bad half replaces the whole pair, so the two buffers have the same size after a
    // successful rebuild.
    if (CoefficientTexturePairNeedsRebuild(m_CombinedTextures))
    {
        DestroyCoefficientTexturePair(m_CombinedTextures);
        CreateCoefficientTexturePair(m_CombinedTextures, kCombinedTextureName);
    }
    // Runs before the fill, so an unwanted realtime pair is already gone there and the jobs get a
    // null realtime buffer.
    if (!realtimeWanted)
        DestroyCoefficientTexturePair(m_RealtimeTextures);
    else if (CoefficientTexturePairNeedsRebuild(m_RealtimeTextures))
    {
        DestroyCoefficientTexturePair(m_RealtimeTextures);
        CreateCoefficientTexturePair(m_RealtimeTextures, kRealtimeTextureName);
    }
}

bool LightProbeProxyVolume::HasCurrentRealtimeTexture() const
{
    return ResolveCoefficientTexture(m_RealtimeTextures[m_CurrentBuffer]) != nullptr;
}

bool LightProbeProxyVolume::FillCoefficientTextures()
{
    // The flip comes first, so the fill writes the texture that was not current, and the upload,
    // ReadCell and HasCurrentRealtimeTexture then all look at the one just written.
    m_CurrentBuffer ^= 1;
    Texture3D* combined = ResolveCoefficientTexture(m_CombinedTextures[m_CurrentBuffer]);
    // A combined texture that could not be made has no pixels to write: this frame's
    // fill is skipped and the caller keeps the volume dirty.
    if (combined == nullptr || combined->GetPixelData() == nullptr)
    {
        m_LastFillJobs = 0;
        m_LastFillCells = 0;
        return false;
    }
    Texture3D* realtime = ResolveCoefficientTexture(m_RealtimeTextures[m_CurrentBuffer]);
    const uint32_t resX = m_CurrentResolution[0];
    const uint32_t resY = m_CurrentResolution[1];
    const uint32_t resZ = m_CurrentResolution[2];
    const uint32_t cellCount = resX * resY * resZ;
    // Rounds up so that a last, partly filled job gets its place: 1000 cells / 64 = 15.6 gives 16
    // jobs, the last with 40 cells.
    const uint32_t jobCount = uint32_t(std::ceil(float(cellCount) / float(kCellsPerJob)));

    LightProbeContext context;
    CaptureLightProbeContext(context);
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    // The hierarchy is searched once, on the calling thread, and the result starts the walk of
    // each job. Without a GameObject or transform the jobs start at -1.
    const int32_t hint = transform != nullptr ? FindProxyRendererTetrahedronHint(*transform) : -1;
    const bool nativeOrder = GetGraphicsCaps().supportsTextureFormat[kCoefficientTextureFormat];

    dynamic_array<FillJob> jobs(kMemTempAlloc);
    jobs.resize_initialized(jobCount);
    for (FillJob& job : jobs)
    {
        job.context = context;
        job.hint = hint;
        job.combined = reinterpret_cast<float*>(combined->GetPixelData());
        job.realtime = realtime != nullptr ? reinterpret_cast<float*>(realtime->GetPixelData()) : nullptr;
        job.nativeOrder = nativeOrder;
        // No job receives more than this many cells, so the appends below stay within the reserved
        // space.
        job.cells.reserve(kCellsPerJob);
    }

    const Vector3f center = m_SamplingBox.m_Center;
    Vector3f extent = m_SamplingBox.m_Extent;
    if (m_ProbePositionMode == 0)
    {
        // The outer probes sit on the box faces: the grid spans a cell more.
        for (int axis = 0; axis < 3; ++axis)
        {
            // With 4 cells and an extent of 3, the extent becomes 3 * 4 / 3 = 4. Cells are then 2
            // wide and the outer centres lie at -3 and +3 from the centre, on the faces. A single
            // cell divides by 1 instead of 0 and keeps its extent.
            const uint32_t cells = m_CurrentResolution[axis] > 1 ? m_CurrentResolution[axis] - 1 : 1;
            extent[axis] *= float(m_CurrentResolution[axis]) / float(cells);
        }
    }
    Matrix4x4f localToWorld;
    // When there is no matrix, the sampling box is used as world space and the positions go to the
    // probes unchanged.
    const bool local = GetLocalToWorldMatrix(localToWorld);
    const Vector3f minimum = center - extent;
    const float inverse[3] = {1.0f / float(resX), 1.0f / float(resY), 1.0f / float(resZ)};
    uint32_t cellIndex = 0;
    for (uint32_t z = 0; z < resZ; ++z)
        for (uint32_t y = 0; y < resY; ++y)
            for (uint32_t x = 0; x < resX; ++x, ++cellIndex)
            {
                const uint32_t index[3] = {x, y, z};
                Vector3f position;
                // Half a cell is added so that the probe sits in the cell's middle: extent 4 and 4
                // cells around 0 give -4 + 0.5 * 2 = -3 for index 0.
                for (int axis = 0; axis < 3; ++axis)
                    position[axis] = (float(index[axis]) + 0.5f) * (2.0f * extent[axis] * inverse[axis]) + minimum[axis];
                ProxyVolumeCell cell;
                cell.position = local ? localToWorld.MultiplyPoint3(position) : position;
                // A row holds four blocks of resX texels, one block per vector. In a 2 x 2 x 2
                // grid, cell (1, 1, 1) has its vector k = 2 at 16 + 8 + 4 + 1 = 29, of 32 texels
                // in all.
                for (uint32_t k = 0; k < 4; ++k)
                    cell.texels[k] = z * (4 * resX * resY) + y * (4 * resX) + k * resX + x;
                jobs[cellIndex / kCellsPerJob].cells.push_back(cell);
            }

    if (cellCount <= kCellsFilledOnCallingThread)
    {
        for (uint32_t job = 0; job < jobCount; ++job)
            FillCoefficientTexturesJob(jobs.data(), job);
    }
    else
    {
        JobWaitHandle fence;
        ScheduleJobParallelFor(fence, FillCoefficientTexturesJob, jobs.data(), jobCount, nullptr);
        // The jobs read the temporary array and write the pixels the caller uploads next, so they
        // must be finished before this function returns.
        WaitForJobs(fence);
    }
    m_LastFillJobs = jobCount;
    m_LastFillCells = cellCount;
    return true;
}

// Reads the texture's pixels in main memory and returns the nearest cell without blending
// neighbours. It fails, leaving the output alone, when there are no pixels or the texture does not
// fit the present grid.
bool LightProbeProxyVolume::ReadCell(const Vector3f& worldPosition, float out[4][4]) const
{
    const Texture3D* combined = ResolveCoefficientTexture(m_CombinedTextures[m_CurrentBuffer]);
    const uint32_t resX = m_CurrentResolution[0];
    const uint32_t resY = m_CurrentResolution[1];
    const uint32_t resZ = m_CurrentResolution[2];
    // UpdateVolume refreshes the grid before the textures and may return in between, so the
    // texture can still have an older size. Without this comparison the texel index could run past
    // the pixels.
    if (combined == nullptr || combined->GetPixelData() == nullptr || resX == 0 || resY == 0 || resZ == 0 ||
        uint32_t(combined->GetDataWidth()) != 4 * resX || uint32_t(combined->GetDataHeight()) != resY || uint32_t(combined->GetDepth()) != resZ)
        return false;
    // The grid of the fill: the sampling box, a cell wider per axis when the outer probes
    // sit on its faces, in sampling space.
    const Vector3f center = m_SamplingBox.m_Center;
    Vector3f extent = m_SamplingBox.m_Extent;
    if (m_ProbePositionMode == 0)
    {
        // Must stay the same as the stretch in the fill, or positions near cell borders would be
        // read from the wrong cell.
        for (int axis = 0; axis < 3; ++axis)
        {
            const uint32_t cells = m_CurrentResolution[axis] > 1 ? m_CurrentResolution[axis] - 1 : 1;
            extent[axis] *= float(m_CurrentResolution[axis]) / float(cells);
        }
    }
    Matrix4x4f localToWorld;
    Vector3f position = worldPosition;
    if (GetLocalToWorldMatrix(localToWorld))
    {
        // The fill took cell centres from sampling space to world space; the inverse brings the
        // asked position back to where the grid is aligned with the axes.
        Matrix4x4f worldToLocal;
        InvertMatrix4x4Full(localToWorld.GetPtr(), worldToLocal.GetPtr());
        position = worldToLocal.MultiplyPoint3(worldPosition);
    }
    uint32_t index[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const float size = 2.0f * extent[axis];
        // With extent 4 and 4 cells around 0, position 2.5 gives 6.5 / 8 * 4 = 3.25, so cell 3.
        // Position 9 gives 6 and is clamped to 3: points outside read the edge cell. A flat axis
        // uses cell 0, which avoids dividing by zero.
        const float cell = size > 0.0f ? std::floor((position[axis] - (center[axis] - extent[axis])) / size * float(m_CurrentResolution[axis])) : 0.0f;
        index[axis] = uint32_t(std::clamp(cell, 0.0f, float(m_CurrentResolution[axis] - 1)));
    }
    // Without the four-float format the fill stored each vector's last float first.
    const bool nativeOrder = GetGraphicsCaps().supportsTextureFormat[kCoefficientTextureFormat];
    for (uint32_t vector = 0; vector < 4; ++vector)
    {
        const uint32_t texel = index[2] * (4 * resX * resY) + index[1] * (4 * resX) + vector * resX + index[0];
        const float* values = reinterpret_cast<const float*>(combined->GetPixelData()) + size_t(texel) * 4;
        // Undoes the rotation of the write: from (v3, v0, v1, v2), k = 0 reads slot 1, which is
        // v0, and k = 3 wraps to slot 0, which is v3.
        for (int k = 0; k < 4; ++k)
            out[vector][k] = nativeOrder ? values[k] : values[(k + 1) & 3];
    }
    return true;
}

bool LightProbeProxyVolume::SampleOcclusion(const Vector3f& worldPosition, float out[4]) const
{
    float cell[4][4];
    if (!ReadCell(worldPosition, cell))
        return false;
    // The occlusion is the fourth vector of a cell, after the three colour channels. On failure
    // the output is not touched.
    for (int k = 0; k < 4; ++k)
        out[k] = cell[3][k];
    return true;
}

bool LightProbeProxyVolume::SampleSH(const Vector3f& worldPosition, SphericalHarmonicsL2& out) const
{
    float cell[4][4];
    if (!ReadCell(worldPosition, cell))
        return false;
    // Each channel's vector is (c3, c1, c2, c0 - c6), c the channel's nine coefficients.
    out.SetZero();
    // The stored c0 - c6 goes into c0 while c6 stays zero, so writing the result again with
    // WriteProxyVolumeTexels gives the same vectors. The other second-band coefficients are zero
    // as well.
    for (int channel = 0; channel < 3; ++channel)
    {
        const int base = channel * 9;
        out[base + 3] = cell[channel][0];
        out[base + 1] = cell[channel][1];
        out[base + 2] = cell[channel][2];
        out[base + 0] = cell[channel][3];
    }
    return true;
}

// Uploads just the half that was filled; the other keeps what it got from its own last fill. A
// missing realtime texture is skipped.
void LightProbeProxyVolume::UploadCurrentTextures()
{
    if (Texture3D* combined = ResolveCoefficientTexture(m_CombinedTextures[m_CurrentBuffer]))
        combined->Apply(false);
    if (Texture3D* realtime = ResolveCoefficientTexture(m_RealtimeTextures[m_CurrentBuffer]))
        realtime->Apply(false);
}

// The manager ------------------------------------------------------------------------------

LightProbeProxyVolumeManager::LightProbeProxyVolumeManager()
    : m_Volumes(kMemDynamicArray)
{
}

void LightProbeProxyVolumeManager::AddVolume(LightProbeProxyVolume& volume)
{
    // The list does not own the volume and does not look for duplicates. A volume must be added
    // once and removed before it dies, since Update dereferences the stored pointer.
    m_Volumes.push_back(&volume);
}

void LightProbeProxyVolumeManager::RemoveVolume(LightProbeProxyVolume& volume)
{
    for (size_t i = 0; i < m_Volumes.size(); ++i)
    {
        if (m_Volumes[i] != &volume)
            continue;
        // The volume moved into the gap keeps its old index until the next Update numbers the list
        // again. Removing a volume that is not listed changes nothing.
        m_Volumes[i] = m_Volumes.back();
        m_Volumes.pop_back();
        return;
    }
}

void LightProbeProxyVolumeManager::UpdateVolume(LightProbeProxyVolume& volume, int32_t index)
{
    volume.SetVolumeIndex(int16_t(index));
    volume.UpdateBounds();
    volume.UpdateResolution();
    // The box and grid are refreshed even when proxy volumes are disabled; just the textures are
    // left as they are.
    if (!m_Data.enabled)
        return;
    const bool realtimeWanted = ProxyVolumesWantRealtimeTextures();
    // A clean volume is skipped unless its refresh mode is 1 or its realtime texture is there when
    // not wanted, or missing when wanted.
    if (volume.HasCurrentRealtimeTexture() == realtimeWanted && volume.m_RefreshMode != 1 && !volume.IsDirty())
        return;
    volume.UpdateCoefficientTextures(realtimeWanted);
    // Returning before ClearDirty keeps a dirty volume dirty, so the next frame tries the fill
    // again.
    if (!volume.FillCoefficientTextures())
        return;
    volume.UploadCurrentTextures();
    volume.ClearDirty();
}

void LightProbeProxyVolumeManager::Update()
{
    if (m_Volumes.empty())
        return;
    const LightmapSettings* lightmaps = GetLightmapSettingsOrNull();
    // Must come before the loop: UpdateVolume reads the enabled flag, and the records are
    // appended, so the list has to start empty for record i to match volume i.
    m_Data.Reset(lightmaps != nullptr && lightmaps->HasLightProbes(), SupportsLightProbeProxyVolumes());
    for (size_t i = 0; i < m_Volumes.size(); ++i)
    {
        LightProbeProxyVolume& volume = *m_Volumes[i];
        UpdateVolume(volume, int32_t(i));
        ProbeVolumeShaderData record;
        volume.GetProbeVolumeData(record);
        m_Data.volumes.push_back(record);
    }
}

void LightProbeProxyVolumeManager::OnLightProbesChanged()
{
    if (s_Manager == nullptr)
        return;
    // Marks the volumes without sampling; the work waits for the next Update, so several changes
    // within a frame cost one refill.
    for (LightProbeProxyVolume* volume : s_Manager->m_Volumes)
        if (volume->m_RefreshMode == 0)
            volume->MarkDirty();
}

LightProbeProxyVolumeManager* GetLightProbeProxyVolumeManager()
{
    return s_Manager;
}

void CreateLightProbeProxyVolumeManager()
{
    // Returning here also keeps the handler from being registered a second time.
    if (s_Manager != nullptr)
        return;
    s_Manager = new (NewWithLabel(sizeof(LightProbeProxyVolumeManager), kMemDefault, 16, "", __LINE__)) LightProbeProxyVolumeManager();
    GetGlobalCallbacks().lightProbesChanged.Register(LightProbeProxyVolumeManager::OnLightProbesChanged);
}

void DestroyLightProbeProxyVolumeManager()
{
    if (s_Manager == nullptr)
        return;
    // Unregistered before the manager is deleted, so a probe change can't reach a dead object; the
    // null pointer afterwards lets a new manager be created.
    GetGlobalCallbacks().lightProbesChanged.Unregister(LightProbeProxyVolumeManager::OnLightProbesChanged);
    QuarnDelete(s_Manager, kMemDefault);
    s_Manager = nullptr;
}
