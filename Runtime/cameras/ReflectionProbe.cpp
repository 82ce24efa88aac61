/*
 * Captures the surroundings of scene probes into cubemaps and keeps an array of probe records that
 * the render loops sample. A probe holds settings and picks its current texture; the one global
 * manager holds the enabled probes, two work queues, a pool of capture contexts and the data set.
 * Requests pass from RenderProbe or a settings change through ScheduleUpdate into a queue, and
 * ProcessUpdates later runs them as face rendering, convolution and finishing. Finishing copies
 * the result out and refreshes the probe's record. A probe must be in the enabled list before
 * scheduling does anything, and nothing can be scheduled while the queues run.
 */
#include "Runtime/cameras/ReflectionProbe.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CubemapFilters.h"
#include "Runtime/cameras/CullingMaskField.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/cameras/ReflectionProbeCapture.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/utilities/SpookyHash.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/shaders/TextureDecodeValues.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

// One record per class; its address is what IsDerivedFrom is given here to check that an object
// found by instance ID really is a probe before the cast.
TypeRecord ReflectionProbe::s_TypeRecord;

namespace
{
constexpr int32_t kReflectionProbeComponentLogError = 1;
constexpr int32_t kReflectionProbeComponentLogWarning = 0x200;
constexpr int32_t kReflectionProbeComponentLogPlain = 4;
// One bit per cube face, faces 0 to 5: 1 + 2 + 4 + 8 + 16 + 32 = 63. RenderProbe builds the
// single-face masks as 1 << face, so face 3 is 8.
constexpr int32_t kReflectionProbeComponentAllFaces = 63;

// Gives 0 without a time manager, so render IDs and refresh frames taken then are 0.
int32_t ReflectionProbeComponentFrameCount()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// Textures are kept by instance ID, not by pointer, and looked up at each use. The result is null
// for ID 0, for an ID that finds no object and for an object that is not a texture, and callers
// fall back to the black cube.
Texture* ResolveReflectionTexture(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<Texture*>(object) : nullptr;
}

inline constexpr char kReflectionTextureReference[] = "PPtr<Texture>";

// The stored background colour: a "ColorRGBA" whose four components carry meta flag 1
// in the generated type tree (a plain ColorRGBA passes none). The colour is the first
// and only member, so a conversion handed this record's address fills a ColorRGBA.
struct ProbeBackgroundColor
{
    ColorRGBA color;
    static const char* GetTypeString() { return ColorRGBA::GetTypeString(); }
    static constexpr size_t kMinimumSerializedSize = ColorRGBA::kMinimumSerializedSize;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(color.r, "r", 1);
        transfer.Transfer(color.g, "g", 1);
        transfer.Transfer(color.b, "b", 1);
        transfer.Transfer(color.a, "a", 1);
    }
};
// A second member would break the conversion described above, which writes a plain colour through
// this record's address; the build stops here instead.
static_assert(sizeof(ProbeBackgroundColor) == sizeof(ColorRGBA));

ReflectionProbeManager* s_ReflectionProbeManager = nullptr;

// The render settings make the manager after the light manager, and hand it their
// default reflection.
void SetSceneDefaultReflection(int32_t textureInstanceID, float intensity)
{
    if (ReflectionProbeManager* manager = GetReflectionProbeManager())
        manager->SetDefaultTexture(textureInstanceID, intensity);
}
// The comma expression runs both registrations during static initialisation and then yields true;
// the constant exists only to give them a place to run. Both calls merely store functions, and the
// manager itself is made later through CreateReflectionProbeManager.
const bool s_ReflectionProbeManagerIsClassManager =
    (SetRenderSettingsClassManager(kRenderSettingsReflectionProbeManager, CreateReflectionProbeManager, DestroyReflectionProbeManager),
        SetRenderSettingsDefaultReflectionSink(SetSceneDefaultReflection), true);

// The new size is ignored: a change of screen size restarts the capture of the enabled probes,
// whatever the size is.
void RefreshReflectionProbesForScreenSize(int32_t, int32_t, bool)
{
    if (ReflectionProbeManager* manager = GetReflectionProbeManager())
        manager->RefreshAllProbes();
}

// The texture ID and the decode values have to come from the same texture, null included: the
// black cube goes with the decode values for no texture, and the intensity then has no effect.
void FillSampleFromTexture(ReflectionProbeSample& sample, const Texture* texture, float intensity)
{
    sample.cubemap = int32_t(texture != nullptr ? uint32_t(texture->GetTextureID()) : GetBuiltinBlackCubeTextureID());
    const Vector4f decode = GetReflectionDecodeValues(texture, intensity);
    for (int i = 0; i < 4; ++i)
        sample.hdrDecode[i] = decode[i];
}
} // namespace

Vector4f GetReflectionDecodeValues(const Texture* texture, float intensity)
{
    if (texture == nullptr)
        return GetTextureDecodeValues(0, false);
    const int32_t colorSpace = GetActiveColorSpace();
    // Decoding is asked for only when the active colour space is 1 and the texture was itself
    // stored in a non-zero colour space; either one alone leaves it off.
    const bool decode = colorSpace == 1 && texture->GetStoredColorSpace() != 0;
    return GetTextureDecodeValuesWithIntensity(texture->GetUsageMode(), decode, colorSpace, intensity);
}

// False without a device. The range test on the format comes before the lookup because the format
// is used directly as an index into the caps table.
bool IsHDRReflectionSupported()
{
    const GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    const int format = device->GetDefaultHDRRenderTextureFormat();
    return format >= 0 && format < kRenderTextureFormatCount && GetGraphicsCaps().supportsRenderTextureFormat[format];
}

// The probe data set ---------------------------------------------------------------------

ReflectionProbeDataSet::ReflectionProbeDataSet()
    : m_Bounds(kMemRenderer)
    , m_ProbeData(kMemRenderer)
{
    ClearReflectionProbeSampleData(m_DefaultSampleData);
}

// Bounds and probe data are parallel arrays, so both are copied in one go, and with them the
// default record. The copy shares no storage with the manager's set, which RebuildProbeData
// empties and refills on every update.
void ReflectionProbeDataSet::CopyFrom(const ReflectionProbeDataSet& other)
{
    if (&other == this)
        return;
    m_Bounds.assign(other.m_Bounds.begin(), other.m_Bounds.end());
    m_ProbeData.assign(other.m_ProbeData.begin(), other.m_ProbeData.end());
    m_DefaultSampleData = other.m_DefaultSampleData;
}

// The manager ------------------------------------------------------------------------------

ReflectionProbeManager* GetReflectionProbeManager()
{
    return s_ReflectionProbeManager;
}

// A second call does nothing, which also keeps each callback from being registered twice.
void CreateReflectionProbeManager()
{
    if (s_ReflectionProbeManager != nullptr)
        return;
    s_ReflectionProbeManager = QUARN_NEW(ReflectionProbeManager, kMemRenderer)();
    GetGlobalCallbacks().activeSceneChanged.Register(ReleaseReflectionProbeRenderContexts);
    GetGlobalCallbacks().screenSizeChanged.Register(RefreshReflectionProbesForScreenSize);
}

// The destructor runs while the global pointer is still set. Once the pointer is null, probes that
// outlive the manager take the null branch in RemoveFromManager, and the callbacks must be
// unregistered with the same functions that were registered.
void DestroyReflectionProbeManager()
{
    if (s_ReflectionProbeManager == nullptr)
        return;
    QuarnDelete(s_ReflectionProbeManager, kMemRenderer);
    s_ReflectionProbeManager = nullptr;
    GetGlobalCallbacks().activeSceneChanged.Unregister(ReleaseReflectionProbeRenderContexts);
    GetGlobalCallbacks().screenSizeChanged.Unregister(RefreshReflectionProbesForScreenSize);
}

void ReleaseReflectionProbeRenderContexts(class Scene*, class Scene*)
{
    if (ReflectionProbeManager* manager = GetReflectionProbeManager())
        manager->ReleaseRenderContexts(true);
}

ReflectionProbeManager::ReflectionProbeManager()
    : m_EnabledProbes(kMemDynamicArray)
    , m_RenderContexts(kMemDynamicArray)
    , m_FullRefreshes(kMemDynamicArray)
    , m_UpdateQueue(kMemDynamicArray)
{
    // Makes the set's default record usable before the first RebuildProbeData or SetDefaultTexture
    // call.
    m_ProbeDataSet.m_DefaultSampleData = BuildDefaultSampleData();
}

// Free contexts go with the manager; their textures are the object system's. Contexts
// still lent to probes are the probes' to give back.
ReflectionProbeManager::~ReflectionProbeManager()
{
    for (ReflectionProbeRenderContext* context : m_RenderContexts)
        if (context->isFree)
            QuarnDelete(context, kMemRenderer);
    for (ReflectionProbe* probe : m_EnabledProbes)
        probe->m_ManagerIndex = -1;
}

// A linear search by address, independent of m_ManagerIndex: a probe counts as enabled from
// AddProbe on, though it gets its index only at the next rebuild.
bool ReflectionProbeManager::IsEnabled(const ReflectionProbe& probe) const
{
    return std::find(m_EnabledProbes.begin(), m_EnabledProbes.end(), &probe) != m_EnabledProbes.end();
}

// The probe must not be in the list already: duplicates are not looked for, and RemoveProbe takes
// out one occurrence only. The probe has no record in the data set until RebuildProbeData runs.
void ReflectionProbeManager::AddProbe(ReflectionProbe& probe)
{
    m_EnabledProbes.push_back(&probe);
}

// Leaves the data set alone; the removed probe's record stays until the next RebuildProbeData, and
// so do the indices of the other probes. An ID of 0, or one that does not belong to a probe,
// changes nothing.
void ReflectionProbeManager::RemoveProbe(int32_t probeInstanceID)
{
    Object* object = probeInstanceID != 0 ? FindInstanceIDInTable(probeInstanceID) : nullptr;
    ReflectionProbe* probe =
        object != nullptr && object->IsDerivedFrom(&ReflectionProbe::s_TypeRecord) ? static_cast<ReflectionProbe*>(object) : nullptr;
    if (probe == nullptr)
        return;
    probe->m_ManagerIndex = -1;
    auto found = std::find(m_EnabledProbes.begin(), m_EnabledProbes.end(), probe);
    // The last probe moves into the gap, so removal is cheap but the order of the list is not
    // kept. Indices into the data set are unaffected, since they are not positions in this list.
    if (found != m_EnabledProbes.end())
    {
        *found = m_EnabledProbes.back();
        m_EnabledProbes.pop_back();
    }
    // The queues hold raw probe pointers, so an entry left behind would be run on a probe that may
    // be gone. The compaction keeps the order, which the sliced steps rely on: A, B, A, C without
    // A becomes B, C.
    for (dynamic_array<QueuedUpdate>* queue : {&m_FullRefreshes, &m_UpdateQueue})
    {
        size_t kept = 0;
        for (size_t i = 0; i < queue->size(); ++i)
            if ((*queue)[i].probe != probe)
                (*queue)[kept++] = (*queue)[i];
        queue->resize_uninitialized(kept);
    }
    // A probe removed in the middle of a sliced refresh gives its context back here; its remaining
    // steps have just been dropped, so FinishRefresh will not do it.
    if (probe->m_RenderContext != nullptr && !probe->m_RenderContext->isFree)
    {
        probe->m_RenderContext->isFree = 1;
        probe->m_RenderContext = nullptr;
    }
}

void ReflectionProbeManager::ScheduleUpdate(ReflectionProbe& probe, int32_t kind, int32_t faceMask)
{
    if (!IsEnabled(probe))
        return;
    // The flag is off for the whole of ProcessUpdates. A request made from inside a capture is
    // refused, which rules out endless nesting and keeps the queues from growing while they are
    // walked.
    if (!m_CanSchedule)
    {
        LogMessage(FormatString("Reflection Probe '%s' cannot schedule a refresh at this point. Recursive rendering has been detected.",
                       probe.GetName())
                       .c_str(),
            0, "", __LINE__, kReflectionProbeComponentLogWarning, probe.GetInstanceID());
        return;
    }
    // A full refresh is queued once per probe, however often it is asked for, and marks the probe
    // as pending so that an unforced RenderProbe returns early. CopyResultToTexture clears the
    // mark.
    if (kind == kFullRefresh)
    {
        for (const QueuedUpdate& queued : m_FullRefreshes)
            if (queued.probe == &probe)
                return;
        probe.m_RefreshPending = true;
        m_FullRefreshes.push_back(QueuedUpdate{&probe, kind, faceMask});
        return;
    }
    // Sliced steps are not checked for duplicates: one refresh legitimately queues several entries
    // of the same kind, such as its six single faces, and they must run in the order they were
    // added.
    m_UpdateQueue.push_back(QueuedUpdate{&probe, kind, faceMask});
}

void ReflectionProbeManager::ScheduleRenderFaces(ReflectionProbe& probe, int32_t faceMask)
{
    ScheduleUpdate(probe, kRenderFaces, faceMask);
}

// Infinite extents leave the default reflection without a box limit, so it applies wherever a node
// is. Both samples get the same texture, so the result does not depend on how they are blended.
ReflectionProbeSampleData ReflectionProbeManager::BuildDefaultSampleData() const
{
    ReflectionProbeSampleData data;
    ClearReflectionProbeSampleData(data);
    const Texture* texture = ResolveReflectionTexture(m_DefaultReflectionTexture);
    const float infinity = std::numeric_limits<float>::infinity();
    for (ReflectionProbeSample& sample : data.probes)
    {
        for (int axis = 0; axis < 3; ++axis)
            sample.boxExtent[axis] = infinity;
        FillSampleFromTexture(sample, texture, m_DefaultReflectionIntensity);
    }
    return data;
}

// Builds the data set afresh from the enabled list and gives the probes new indices. Cube probes
// are numbered without gaps: for cube, card, cube the set has two records, the cubes get indices 0
// and 1, and the card gets 0 without a record.
void ReflectionProbeManager::RebuildProbeData()
{
    m_ProbeDataSet.m_Bounds.reserve(m_EnabledProbes.size());
    m_ProbeDataSet.m_ProbeData.reserve(m_EnabledProbes.size());
    m_ProbeDataSet.m_Bounds.clear();
    m_ProbeDataSet.m_ProbeData.clear();
    m_ProbeDataSet.m_DefaultSampleData = BuildDefaultSampleData();
    for (ReflectionProbe* probe : m_EnabledProbes)
    {
        if (probe->m_Type == ReflectionProbe::kTypeCard)
        {
            UpdateProbeEntry(*probe, 0);
            continue;
        }
        // The index is the array size before the two pushes. Both arrays must grow together,
        // because one index addresses the bounds and the data of a probe.
        const int64_t index = int64_t(m_ProbeDataSet.m_ProbeData.size());
        m_ProbeDataSet.m_Bounds.push_back(AABB());
        m_ProbeDataSet.m_ProbeData.push_back(ReflectionProbeData());
        UpdateProbeEntry(*probe, index);
    }
}

// Writes the whole record from the probe's present state. It does not extend the arrays, so the
// caller makes room first, as RebuildProbeData does; an index out of range leaves the set
// untouched.
void ReflectionProbeManager::UpdateProbeEntry(ReflectionProbe& probe, int64_t index)
{
    // Stored before the checks, so cards get an index too. A card's 0 is not its own record but
    // that of the first cube probe, which is why code using m_ManagerIndex to reach a record must
    // test the type as well.
    probe.m_ManagerIndex = index;
    if (probe.m_Type == ReflectionProbe::kTypeCard || index < 0 || size_t(index) >= m_ProbeDataSet.m_ProbeData.size())
        return;
    m_ProbeDataSet.m_Bounds[size_t(index)] = probe.GetWorldBounds();
    ReflectionProbeData& entry = m_ProbeDataSet.m_ProbeData[size_t(index)];
    const Texture* texture = ResolveReflectionTexture(probe.GetTexture());
    entry.textureID = texture != nullptr ? uint32_t(texture->GetTextureID()) : GetBuiltinBlackCubeTextureID();
    const Vector4f decode = GetReflectionDecodeValues(texture, probe.m_IntensityMultiplier);
    for (int i = 0; i < 4; ++i)
        entry.decode[i] = decode[i];
    for (int axis = 0; axis < 3; ++axis)
        entry.boxOffset[axis] = probe.m_BoxOffset[axis];
    entry.blendDistance = probe.m_BlendDistance;
    const GameObject* gameObject = probe.GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    entry.localToWorld = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
    entry.importance = probe.m_Importance;
    entry.textureInstanceID = texture != nullptr ? texture->GetInstanceID() : 0;
    entry.boxProjection = probe.m_BoxProjection ? 1 : 0;
    entry.probeInstanceID = probe.GetInstanceID();
    entry.valid = 1;
    // GameObjects carry no scene handle in this player.
    entry.sceneHandle = 0;
}

// Replaces just the texture ID and the decode values, for when the probe's texture changes but its
// place and settings do not. A probe without a record is skipped; the next rebuild picks its
// texture up.
void ReflectionProbeManager::UpdateProbeTexture(ReflectionProbe& probe, const Texture* texture)
{
    if (probe.m_Type == ReflectionProbe::kTypeCard || probe.m_ManagerIndex < 0 || size_t(probe.m_ManagerIndex) >= m_ProbeDataSet.m_ProbeData.size())
        return;
    ReflectionProbeData& entry = m_ProbeDataSet.m_ProbeData[size_t(probe.m_ManagerIndex)];
    entry.textureID = texture != nullptr ? uint32_t(texture->GetTextureID()) : GetBuiltinBlackCubeTextureID();
    const Vector4f decode = GetReflectionDecodeValues(texture, probe.m_IntensityMultiplier);
    for (int i = 0; i < 4; ++i)
        entry.decode[i] = decode[i];
}

// The default is stored as a finished record in the data set, so keeping the two values is not
// enough; the rebuild carries them into what the render loops read.
void ReflectionProbeManager::SetDefaultTexture(int32_t textureInstanceID, float intensity)
{
    m_DefaultReflectionTexture = textureInstanceID;
    m_DefaultReflectionIntensity = intensity;
    RebuildProbeData();
}

// Never hands back the null from a failed lookup: the built-in black cube stands in, and isBlack,
// which may be null, tells the caller that this happened.
Texture* ReflectionProbeManager::GetDefaultTexture(bool* isBlack) const
{
    Texture* texture = ResolveReflectionTexture(m_DefaultReflectionTexture);
    if (isBlack != nullptr)
        *isBlack = texture == nullptr;
    return texture != nullptr ? texture : GetBuiltinBlackCubeTexture();
}

Vector4f ReflectionProbeManager::GetDefaultTextureHDRDecodeValues(const Texture* texture) const
{
    return GetReflectionDecodeValues(texture, m_DefaultReflectionIntensity);
}

// The manager deletes the context once it is free, using the renderer memory label, so it must
// have been allocated with that label.
void ReflectionProbeManager::AddRenderContext(ReflectionProbeRenderContext* context)
{
    m_RenderContexts.push_back(context);
}

// Deletes the free contexts and closes the gaps in the list. A context in use stays, because a
// sliced refresh still needs the faces captured in it. With deleteTextures false the texture
// objects live on after their context.
void ReflectionProbeManager::ReleaseRenderContexts(bool deleteTextures)
{
    size_t kept = 0;
    for (size_t i = 0; i < m_RenderContexts.size(); ++i)
    {
        ReflectionProbeRenderContext* context = m_RenderContexts[i];
        if (!context->isFree)
        {
            m_RenderContexts[kept++] = context;
            continue;
        }
        if (deleteTextures && context->texturesCreated)
        {
            if (context->captureTexture != nullptr)
                DeleteObject(context->captureTexture);
            if (context->convolutionTexture != nullptr)
                DeleteObject(context->convolutionTexture);
        }
        QuarnDelete(context, kMemRenderer);
    }
    m_RenderContexts.resize_uninitialized(kept);
}

ReflectionProbe::ReflectionProbe(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
{
}

// The realtime texture is released when the probe leaves the manager.
ReflectionProbe::~ReflectionProbe() = default;

// Outside play mode a realtime probe drops its old result and is captured again whatever its
// refresh mode. In play mode only the on-awake mode asks here: every-frame probes are served by
// RefreshEveryFrameProbes and others wait for a RenderProbe call. ScheduleUpdate ignores a probe
// that is not in the enabled list yet.
void ReflectionProbe::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    m_Dirty = true;
    if (m_Mode == kModeRealtime)
    {
        ReflectionProbeManager* manager = GetReflectionProbeManager();
        if (!IsWorldPlaying())
        {
            ReleaseRealtimeTexture();
            if (manager != nullptr)
                manager->ScheduleUpdate(*this, ReflectionProbeManager::kFullRefresh, kReflectionProbeComponentAllFaces);
        }
        else if (m_RefreshMode == kRefreshOnAwake && manager != nullptr)
            manager->ScheduleUpdate(*this, ReflectionProbeManager::kFullRefresh, kReflectionProbeComponentAllFaces);
    }
    // Coming after the scheduling does no harm, since that only queues the work and the capture
    // later reads the corrected m_HDR.
    if (m_Mode == kModeRealtime && m_HDR && !IsHDRReflectionSupported())
    {
        LogMessage("HDR Render Texture not supported, disabling HDR on reflection probe.", 0, "", __LINE__, kReflectionProbeComponentLogWarning,
            GetInstanceID());
        m_HDR = false;
    }
}

// Restores the serialized settings to their defaults; texture references and a refresh under way
// are left as they are. A pending render ID of -1 stands for no request so far, as real IDs are
// frame counts.
void ReflectionProbe::Reset()
{
    Behaviour::Reset();
    m_Type = 0;
    m_Mode = kModeBaked;
    m_RefreshMode = kRefreshOnAwake;
    m_TimeSlicingMode = 0;
    m_Resolution = 128;
    m_UpdateFrequency = 0;
    m_Importance = 1;
    m_BoxSize = Vector3f(10, 10, 10);
    m_BoxOffset = Vector3f(0, 0, 0);
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_ShadowDistance = 100.0f;
    m_CullingMask = 0xFFFFFFFFu;
    m_ClearFlags = 1;
    m_BackGroundColor = ColorRGBA(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    m_IntensityMultiplier = 1.0f;
    m_BlendDistance = 1.0f;
    m_HDR = true;
    m_BoxProjection = false;
    m_RenderDynamicObjects = false;
    m_UseOcclusionCulling = true;
    m_PendingRenderId = -1;
}

void ReflectionProbe::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_Resolution = std::max(m_Resolution, 2);
    m_UpdateFrequency = std::max(m_UpdateFrequency, 0);
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // replaced as well; the shadow distance below is handled alike.
    if (!(m_NearClip > 0.01f))
        m_NearClip = 0.01f;
    if (m_Importance < 0)
        m_Importance = 0;
    if (!(m_ShadowDistance > 0.0f))
        m_ShadowDistance = 0.0f;
    // Has to follow the near plane's clamp, because the limit is derived from it: near 0 and far 0
    // become 0.01 and about 0.01001, so the depth range is not empty.
    m_FarClip = std::max(m_FarClip, m_NearClip + 0.00001f);
    m_IntensityMultiplier = std::max(m_IntensityMultiplier, 0.0f);
    m_BlendDistance = std::max(m_BlendDistance, 0.0f);
}

// The probe is added first because OnSettingsChanged schedules a refresh only for an enabled
// probe; the other way round an every-frame probe would lose this request.
void ReflectionProbe::AddToManager()
{
    if (ReflectionProbeManager* manager = GetReflectionProbeManager())
        manager->AddProbe(*this);
    OnSettingsChanged();
}

// RemoveProbe goes first, while m_RenderContext still points at the context it has to free.
// Clearing the pointers afterwards keeps a probe that is enabled again from using a deleted
// texture or a context lent to another probe.
void ReflectionProbe::RemoveFromManager()
{
    if (ReflectionProbeManager* manager = GetReflectionProbeManager())
        manager->RemoveProbe(GetInstanceID());
    m_ManagerIndex = -1;
    if (m_RealtimeTexture != nullptr)
        DeleteObject(m_RealtimeTexture);
    m_RealtimeTexture = nullptr;
    m_RenderContext = nullptr;
    m_RealtimeTextureReady = false;
}

// With the ready flag off, GetTexture falls back to the target or baked texture, and the probe's
// record is pointed at that straight away so that it does not go on naming the deleted one.
void ReflectionProbe::ReleaseRealtimeTexture()
{
    if (m_RealtimeTexture != nullptr)
        DeleteObject(m_RealtimeTexture);
    m_RealtimeTexture = nullptr;
    m_RenderContext = nullptr;
    m_RealtimeTextureReady = false;
    ReflectionProbeManager* manager = GetReflectionProbeManager();
    if (manager != nullptr && m_ManagerIndex != -1)
        manager->UpdateProbeTexture(*this, ResolveReflectionTexture(GetTexture()));
}

// For a realtime probe a live render target wins, then its own texture once a capture has been
// completed, then the baked one, so a first capture still in progress is never shown. An unknown
// mode gives 0, which resolves to the black cube.
int32_t ReflectionProbe::GetTexture() const
{
    switch (m_Mode)
    {
    case kModeBaked:
        return m_BakedTexture;
    case kModeCustom:
        return m_CustomBakedTexture;
    case kModeRealtime:
    {
        Object* target = m_TargetTexture != 0 ? InstanceIDToObject(m_TargetTexture) : nullptr;
        if (target != nullptr && target->IsDerivedFrom(&RenderTexture::s_TypeRecord))
            return m_TargetTexture;
        if (m_RealtimeTexture != nullptr && m_RealtimeTextureReady)
            return m_RealtimeTexture->GetInstanceID();
        return m_BakedTexture;
    }
    default:
        LogMessage(FormatString("Unknown probe mode: %d", m_Mode).c_str(), 0, "", __LINE__, kReflectionProbeComponentLogError, GetInstanceID());
        return 0;
    }
}

Vector4f ReflectionProbe::GetTextureHDRDecodeValues() const
{
    return GetReflectionDecodeValues(ResolveReflectionTexture(GetTexture()), m_IntensityMultiplier);
}

// The offset is added in world axes, without the transform's rotation or scale: position (1, 2, 3)
// and offset (0, 1, 0) give (1, 3, 3). Without a GameObject the offset alone is the centre.
Vector3f ReflectionProbe::GetWorldCenter() const
{
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    return (transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0)) + m_BoxOffset;
}

// Half the size on each axis, made positive so that a negative size still gives a valid box: (10,
// -4, 10) becomes (5, 2, 5).
Vector3f ReflectionProbe::GetExtents() const
{
    return Vector3f(std::fabs(m_BoxSize.x * 0.5f), std::fabs(m_BoxSize.y * 0.5f), std::fabs(m_BoxSize.z * 0.5f));
}

AABB ReflectionProbe::GetWorldBounds() const
{
    return AABB(GetWorldCenter(), GetExtents());
}

// Only stores the value and schedules nothing; the new resolution takes effect when a context or
// texture is next made for the probe.
void ReflectionProbe::SetResolution(int32_t resolution)
{
    if (resolution != m_Resolution)
        m_Resolution = resolution;
}

void ReflectionProbe::SetTimeSlicingMode(int32_t mode)
{
    if (mode != m_TimeSlicingMode)
        m_TimeSlicingMode = mode;
}

void ReflectionProbe::SetMode(int32_t mode)
{
    if (mode == m_Mode)
        return;
    m_Mode = mode;
    OnSettingsChanged();
}

void ReflectionProbe::SetRefreshMode(int32_t mode)
{
    if (mode == m_RefreshMode)
        return;
    m_RefreshMode = mode;
    OnSettingsChanged();
}

// Does not touch the probe's record; the new importance reaches the data set with the next
// rebuild.
void ReflectionProbe::SetImportance(int16_t importance)
{
    if (importance < 0)
    {
        LogMessage("Reflection Probe importance should be positive. The new value will be 0.", 0, "", __LINE__, kReflectionProbeComponentLogPlain,
            GetInstanceID());
        importance = 0;
    }
    m_Importance = importance;
}

void ReflectionProbe::SetBakedTexture(int32_t textureID)
{
    if (textureID == m_BakedTexture)
        return;
    m_BakedTexture = textureID;
    OnSettingsChanged();
    // Writes the record at once so that the new texture does not wait for the next rebuild. An
    // index of -1 means that no rebuild has covered the probe yet, so there is nothing to write.
    if (ReflectionProbeManager* manager = GetReflectionProbeManager(); manager != nullptr && m_ManagerIndex != -1)
        manager->UpdateProbeEntry(*this, m_ManagerIndex);
}

void ReflectionProbe::SetCustomBakedTexture(int32_t textureID)
{
    if (textureID == m_CustomBakedTexture)
        return;
    m_CustomBakedTexture = textureID;
    OnSettingsChanged();
    if (ReflectionProbeManager* manager = GetReflectionProbeManager(); manager != nullptr && m_ManagerIndex != -1)
        manager->UpdateProbeEntry(*this, m_ManagerIndex);
}

// Schedules only for enabled realtime probes in the every-frame mode; for the rest the change is
// merely noted in m_Dirty. Repeated calls are cheap, as a queued full refresh is not added twice.
void ReflectionProbe::OnSettingsChanged()
{
    m_Dirty = true;
    ReflectionProbeManager* manager = GetReflectionProbeManager();
    if (manager != nullptr && m_Mode == kModeRealtime && m_RefreshMode == kRefreshEveryFrame && manager->IsEnabled(*this))
        manager->ScheduleUpdate(*this, ReflectionProbeManager::kFullRefresh, kReflectionProbeComponentAllFaces);
}

// Queues a capture and returns the frame number of the request as its ID; no rendering happens
// here. A target ID of 0 sends the result to the probe's own texture.
int32_t ReflectionProbe::RenderProbe(int32_t timeSlicingMode, int32_t targetTextureID, bool force)
{
    ReflectionProbeManager* manager = GetReflectionProbeManager();
    if (manager == nullptr || !manager->IsEnabled(*this))
        LogMessage("Attempting to update a disabled Reflection Probe. Action will be ignored.", 0, "", __LINE__, kReflectionProbeComponentLogWarning,
            GetInstanceID());
    // While a refresh is outstanding, an unforced call joins it and returns the ID of the earlier
    // request, so a sliced refresh is not restarted on each frame before it can finish.
    if (m_RefreshPending && !force)
        return m_PendingRenderId;
    m_RefreshPending = false;
    // A refresh under way is abandoned: its context goes back to the pool, so that
    // restarting does not keep one busy for good (and make another pair of textures).
    if (m_RenderContext != nullptr)
        m_RenderContext->isFree = 1;
    m_RenderContext = nullptr;
    m_TargetTexture = targetTextureID;
    m_Dirty = true;
    if (manager != nullptr)
    {
        if (timeSlicingMode == kNoTimeSlicing)
            manager->ScheduleUpdate(*this, ReflectionProbeManager::kFullRefresh, kReflectionProbeComponentAllFaces);
        else
        {
            // ProcessUpdates takes one of these entries per call, so the count sets the duration.
            // Single faces make 6 + 1 + 1 = 8 entries, all faces at once 1 + 1 + 1 = 3, plus any
            // calls spent on other probes' entries. The order is fixed: convolution needs all
            // faces, and finishing needs the first convolution.
            if (timeSlicingMode == kIndividualFaces)
                for (int32_t face = 0; face < 6; ++face)
                    manager->ScheduleRenderFaces(*this, 1 << face);
            else
                manager->ScheduleRenderFaces(*this, kReflectionProbeComponentAllFaces);
            manager->ScheduleUpdate(*this, ReflectionProbeManager::kConvolveFirstMip, kReflectionProbeComponentAllFaces);
            manager->ScheduleUpdate(*this, ReflectionProbeManager::kFinish, kReflectionProbeComponentAllFaces);
            m_RefreshPending = true;
        }
    }
    m_PendingRenderId = ReflectionProbeComponentFrameCount();
    return m_PendingRenderId;
}

// Refresh scheduling and capture ----------------------------------------------------------

namespace
{
constexpr uint32_t kProbeCameraHideFlags = 61;
constexpr int32_t kProbeCameraType = 16;
constexpr uint32_t kProbeTextureHideFlags = 61;

// Without a realtime GI manager the lighting counts as ready; with one, when it says so.
bool RealtimeLightingIsReady()
{
    RealtimeGIManager* gi = GetRealtimeGIManager();
    return gi == nullptr || gi->IsLightingReady();
}

// Copies the values the capture needs. The transform is a borrowed pointer, null without a
// GameObject, so the settings must not be kept beyond the render call.
ReflectionProbeSettings CaptureSettingsOf(const ReflectionProbe& probe)
{
    ReflectionProbeSettings settings;
    settings.m_Type = probe.m_Type;
    settings.m_NearClip = probe.m_NearClip;
    settings.m_FarClip = probe.m_FarClip;
    settings.m_ShadowDistance = probe.m_ShadowDistance;
    settings.m_ClearFlags = probe.m_ClearFlags;
    settings.m_BackGroundColor = probe.m_BackGroundColor;
    settings.m_CullingMask = probe.m_CullingMask;
    GameObject* gameObject = probe.GetGameObjectPtr();
    settings.transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    return settings;
}
} // namespace

bool ReflectionProbesUseMipmaps()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // OpenGL ES 2.0 samples chosen mip levels only through an extension; without it a
    // mip chain would be rendered and never read.
    const GfxDevice* device = GetGfxDevice();
    if (device != nullptr && device->GetRenderer() == kGfxRendererOpenGLES20)
        return caps.hasShaderTextureLod && caps.hasMipMappedRenderTextures;
    return caps.hasMipMappedRenderTextures;
}

// A free context is reused for a probe with an equal key, so the key covers type, width, HDR and
// colour space; probes that differ only in something left out can share one. The width is hashed
// before CreateRenderTexture limits it, so two sizes limited to the same value still get separate
// contexts.
Hash128 ComputeReflectionProbeContextKey(const ReflectionProbe& probe)
{
    // The device reports no context value of its own in this player.
    const uint64_t deviceValue = 0;
    const int32_t type = probe.m_Type;
    const RenderTexture* target = probe.GetTargetRenderTexture();
    const int32_t resolution = target != nullptr ? target->GetWidth() : probe.m_Resolution;
    const uint8_t hdr = probe.m_HDR && IsHDRReflectionSupported() ? 1 : 0;
    const int32_t colorSpace = GetActiveColorSpace();
    const uint8_t srgb = colorSpace == 1 && hdr == 0 ? 1 : 0;
    uint64_t h1 = 0;
    uint64_t h2 = 0;
    // Each call takes h1 and h2 as seeds and writes them back, which chains the fields into one
    // hash; a change of order changes every key.
    SpookyHash::Hash128(&deviceValue, sizeof(deviceValue), &h1, &h2);
    SpookyHash::Hash128(&type, sizeof(type), &h1, &h2);
    SpookyHash::Hash128(&resolution, sizeof(resolution), &h1, &h2);
    SpookyHash::Hash128(&hdr, sizeof(hdr), &h1, &h2);
    SpookyHash::Hash128(&colorSpace, sizeof(colorSpace), &h1, &h2);
    SpookyHash::Hash128(&srgb, sizeof(srgb), &h1, &h2);
    return Hash128(h1, h2);
}

// The target is kept by ID, so one that has been destroyed, or that is not a render texture, comes
// back as null and the probe uses its own texture again.
RenderTexture* ReflectionProbe::GetTargetRenderTexture() const
{
    Object* target = m_TargetTexture != 0 ? InstanceIDToObject(m_TargetTexture) : nullptr;
    return target != nullptr && target->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? static_cast<RenderTexture*>(target) : nullptr;
}

// Makes a texture for a capture context or for the probe's own result; the caller owns it and must
// expect null. A render target overrides the probe's resolution with its width, and its lack of a
// mip chain turns mipmaps off, so that the capture matches where it will be copied.
RenderTexture* ReflectionProbe::CreateRenderTexture(bool useMipmaps) const
{
    GfxDevice* device = GetGfxDevice();
    const bool hdr = m_HDR && IsHDRReflectionSupported();
    const int32_t format = device == nullptr ? 0 : (hdr ? device->GetDefaultHDRRenderTextureFormat() : device->GetDefaultRenderTextureFormat());
    const bool srgb = GetActiveColorSpace() == 1 && !hdr;
    int32_t resolution = m_Resolution;
    if (const RenderTexture* target = GetTargetRenderTexture())
    {
        resolution = target->GetWidth();
        if (useMipmaps)
            useMipmaps = target->GetMipCount() > 1;
    }
    if (resolution < ReflectionProbeManager::kMinBakedCubemapResolution)
    {
        LogMessage(FormatString("The minimum cubemap resolution is %d. The reflection probe '%s' will use this resolution instead when baking the cubemap.",
                       ReflectionProbeManager::kMinBakedCubemapResolution, GetName())
                       .c_str(),
            0, "", __LINE__, kReflectionProbeComponentLogWarning, GetInstanceID());
        resolution = ReflectionProbeManager::kMinBakedCubemapResolution;
    }
    else if (resolution > ReflectionProbeManager::kMaxBakedCubemapResolution)
    {
        LogMessage(FormatString("The maximum cubemap resolution is %d. The reflection probe '%s' will use this resolution instead when baking the cubemap.",
                       ReflectionProbeManager::kMaxBakedCubemapResolution, GetName())
                       .c_str(),
            0, "", __LINE__, kReflectionProbeComponentLogWarning, GetInstanceID());
        resolution = ReflectionProbeManager::kMaxBakedCubemapResolution;
    }
    Object* object = Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    if (object == nullptr)
        return nullptr;
    RenderTexture& texture = *static_cast<RenderTexture*>(object);
    texture.Reset();
    texture.SetHideFlags(kProbeTextureHideFlags);
    texture.SetName(GetName());
    texture.SetWidth(resolution);
    texture.SetHeight(resolution);
    texture.SetColorFormat(format);
    texture.SetDepthFormat(0);
    texture.SetDimension(m_Type == kTypeCard ? 2 : 4);
    texture.SetSRGBReadWrite(srgb);
    texture.SetMipMap(useMipmaps);
    texture.SetAutoGenerateMips(false);
    if (useMipmaps)
        texture.SetFilterMode(2);
    texture.SetAnisoLevel(0);
    // The size, format and mip settings above have to be in place by now, since this is where the
    // texture is created from them.
    texture.Create();
    texture.Awake(kAwakeComponentCreation);
    return &texture;
}

// Delivers a finished capture. The probe's own texture is deleted when a target receives the
// result, as GetTexture prefers the target; otherwise it is made on first use and then kept for
// later refreshes.
void ReflectionProbe::CopyResultToTexture(ReflectionProbeRenderContext& context)
{
    if (RenderTexture* target = GetTargetRenderTexture())
    {
        // Both sources are the same texture, so the blend amounts to a plain copy.
        BlendCubemap(context.captureTexture, context.captureTexture, target, 1.0f);
        if (m_RealtimeTexture != nullptr)
            DeleteObject(m_RealtimeTexture);
        m_RealtimeTexture = nullptr;
    }
    else
    {
        if (m_RealtimeTexture == nullptr)
            m_RealtimeTexture = CreateRenderTexture(ReflectionProbesUseMipmaps());
        if (m_RealtimeTexture != nullptr)
            BlendCubemap(context.captureTexture, context.captureTexture, m_RealtimeTexture, 1.0f);
    }
    // Ends the pending state, so the next unforced RenderProbe starts a new capture, and lets
    // GetTexture hand out the probe's own texture.
    m_RefreshPending = false;
    m_RealtimeTextureReady = true;
    m_LastRefreshFrame = ReflectionProbeComponentFrameCount();
}

// One camera serves all the captures. It is remembered by ID, so if it has been destroyed the
// lookup fails and a new one is made. The result can be null.
Camera* ReflectionProbeManager::GetProbeCamera()
{
    Object* existing = m_ProbeCamera != 0 ? InstanceIDToObject(m_ProbeCamera) : nullptr;
    if (existing != nullptr && existing->IsDerivedFrom(&Camera::s_TypeRecord))
        return static_cast<Camera*>(existing);
    GameObject* gameObject = CreateGameObjectWithHideFlags("Reflection Probes Camera", true, kProbeCameraHideFlags, "Camera", nullptr);
    Camera* camera = gameObject != nullptr ? gameObject->QueryComponent<Camera>() : nullptr;
    if (camera == nullptr)
        return nullptr;
    // Kept disabled because the camera is meant to render only when a context's Render is given
    // it.
    camera->SetEnabled(false);
    camera->SetCameraType(kProbeCameraType);
    m_ProbeCamera = camera->GetInstanceID();
    return camera;
}

// Lends out a free context with the same key, or makes one with its own pair of textures. It stays
// busy until isFree is set again, so the pool grows to the number of refreshes of one kind that
// are under way together.
ReflectionProbeRenderContext* ReflectionProbeManager::GetRenderContext(ReflectionProbe& probe)
{
    const Hash128 key = ComputeReflectionProbeContextKey(probe);
    for (ReflectionProbeRenderContext* context : m_RenderContexts)
    {
        if (context->isFree && context->settingsHash == key)
        {
            context->isFree = 0;
            return context;
        }
    }
    // Aligned as the record itself asks (8): it holds no vector data and never leaves
    // this manager, so a 16-byte alignment would change nothing.
    auto* context = QUARN_NEW(ReflectionProbeRenderContext, kMemRenderer)();
    context->settingsHash = key;
    context->isFree = 0;
    const bool mipmaps = ReflectionProbesUseMipmaps();
    context->captureTexture = probe.CreateRenderTexture(mipmaps);
    context->convolutionTexture = probe.CreateRenderTexture(mipmaps);
    context->texturesCreated = 1;
    m_RenderContexts.push_back(context);
    return context;
}

// The steps of a refresh may run in different updates, and each needs what the previous one left
// in the textures. The probe therefore holds on to one context from the first step until
// FinishRefresh returns it.
ReflectionProbeRenderContext* ReflectionProbeManager::TakeContext(ReflectionProbe& probe)
{
    if (probe.m_RenderContext == nullptr)
        probe.m_RenderContext = GetRenderContext(probe);
    return probe.m_RenderContext;
}

void ReflectionProbeManager::RenderFaces(ReflectionProbe& probe, int32_t faceMask)
{
    const bool singleBounce = GetRenderSettings().m_ReflectionBounces == 1;
    // Done by changing the shared records rather than the capture: every cube probe's record
    // briefly names the black cube. With more bounces the records stay, so the capture picks up
    // the other probes' current reflections.
    if (singleBounce)
    {
        // No probe, the captured one included, reflects another during this capture.
        for (ReflectionProbe* other : m_EnabledProbes)
        {
            if (other->m_Type != ReflectionProbe::kTypeCube || other->m_ManagerIndex < 0 ||
                size_t(other->m_ManagerIndex) >= m_ProbeDataSet.m_ProbeData.size())
                continue;
            ReflectionProbeData& entry = m_ProbeDataSet.m_ProbeData[size_t(other->m_ManagerIndex)];
            entry.textureID = GetBuiltinBlackCubeTextureID();
            const Vector4f decode = GetReflectionDecodeValues(nullptr, other->m_IntensityMultiplier);
            for (int i = 0; i < 4; ++i)
                entry.decode[i] = decode[i];
        }
    }
    ReflectionProbeRenderContext* context = TakeContext(probe);
    Camera* camera = GetProbeCamera();
    if (context != nullptr && camera != nullptr)
    {
        const ReflectionProbeSettings settings = CaptureSettingsOf(probe);
        context->Render(*camera, &settings, faceMask, probe.m_UseOcclusionCulling);
    }
    // Restores the real textures and decode values immediately, because the next face of a sliced
    // refresh may come an update later and the records are read for ordinary rendering in between.
    if (singleBounce)
        RebuildProbeData();
}

// The copy comes before the record update, because only then does GetTexture return the new
// texture. The context is freed after the copy; once free it can be lent to another probe, which
// would overwrite its contents.
void ReflectionProbeManager::FinishRefresh(ReflectionProbe& probe)
{
    ReflectionProbeRenderContext* context = TakeContext(probe);
    if (context != nullptr)
        probe.CopyResultToTexture(*context);
    if (probe.m_ManagerIndex != -1)
        UpdateProbeEntry(probe, probe.m_ManagerIndex);
    probe.m_Dirty = false;
    if (context != nullptr)
        context->isFree = 1;
    probe.m_RenderContext = nullptr;
}

void ReflectionProbeManager::RunUpdate(const QueuedUpdate& update)
{
    ReflectionProbe& probe = *update.probe;
    switch (update.kind)
    {
    case kRenderFaces:
        RenderFaces(probe, update.faceMask);
        break;
    case kConvolveFirstMip:
        if (ReflectionProbeRenderContext* context = TakeContext(probe))
            context->Convolve(true, kReflectionProbeComponentAllFaces, 1, 1, false);
        break;
    case kFinish:
        if (ReflectionProbeRenderContext* context = TakeContext(probe))
            context->Convolve(true, kReflectionProbeComponentAllFaces, 2, -1, true);
        FinishRefresh(probe);
        break;
    case kFullRefresh:
    {
        // Each bounce is a complete capture, finish included, so the probe's record already shows
        // the previous result when the next pass renders. Two bounces make 2 x 3 = 6 steps. They
        // are run directly because ScheduleUpdate refuses requests at this point.
        const int32_t bounces = GetRenderSettings().m_ReflectionBounces;
        for (int32_t pass = 0; pass < bounces; ++pass)
        {
            RunUpdate(QueuedUpdate{&probe, kRenderFaces, kReflectionProbeComponentAllFaces});
            RunUpdate(QueuedUpdate{&probe, kConvolveFirstMip, kReflectionProbeComponentAllFaces});
            RunUpdate(QueuedUpdate{&probe, kFinish, kReflectionProbeComponentAllFaces});
        }
        break;
    }
    default:
        break;
    }
}

// Runs every full refresh that is ready but at most one sliced step per call, which is what
// spreads a sliced refresh over several updates. When the quality level switches realtime probes
// off, or there is no valid level, the queues are kept and wait.
void ReflectionProbeManager::ProcessUpdates()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    m_RealtimeProbesEnabled = quality != nullptr && quality->GetLevelCount() > 0 && quality->GetCurrentIndex() >= 0 && quality->GetCurrentIndex() < quality->GetLevelCount() ? int32_t(quality->GetCurrent().realtimeReflectionProbes) : 0;
    if (m_RealtimeProbesEnabled == 0)
        return;
    m_CanSchedule = false;
    const bool lightingReady = RealtimeLightingIsReady();
    for (size_t i = 0; i < m_FullRefreshes.size();)
    {
        const QueuedUpdate update = m_FullRefreshes[i];
        // On-awake probes are captured once, so they wait for the lighting; other modes run
        // regardless. With A on-awake and B every-frame queued and the lighting not ready, A stays
        // at index 0 while B is taken out and run.
        if (update.probe->m_RefreshMode == ReflectionProbe::kRefreshOnAwake && !lightingReady)
        {
            ++i;
            continue;
        }
        // The entry was copied beforehand because erasing invalidates it. The index stays put, as
        // the next entry has moved into this place.
        m_FullRefreshes.erase(m_FullRefreshes.begin() + i);
        RunUpdate(update);
    }
    if (!m_UpdateQueue.empty())
    {
        const QueuedUpdate update = m_UpdateQueue[0];
        m_UpdateQueue.erase(m_UpdateQueue.begin());
        RunUpdate(update);
    }
    m_CanSchedule = true;
}

// Unforced, so a probe whose sliced refresh is still running is left to finish. Passing target 0
// means the results go to the probe's own texture.
void ReflectionProbeManager::RefreshEveryFrameProbes()
{
    for (size_t i = 0; i < m_EnabledProbes.size(); ++i)
    {
        ReflectionProbe& probe = *m_EnabledProbes[i];
        if (probe.m_RefreshMode == ReflectionProbe::kRefreshEveryFrame && probe.m_Mode == ReflectionProbe::kModeRealtime)
            probe.RenderProbe(probe.m_TimeSlicingMode, 0, false);
    }
}

// The order matters: requests come first so that they can run in this same update, and the records
// and indices are rebuilt before the captures, which render with those records and update them by
// index.
void ReflectionProbeManager::Update()
{
    RefreshEveryFrameProbes();
    RebuildProbeData();
    ProcessUpdates();
}

// Asks for a new full refresh of every enabled probe, whatever its mode. Clearing the target sends
// the results to the probes' own textures.
void ReflectionProbeManager::RefreshAllProbes()
{
    for (size_t i = 0; i < m_EnabledProbes.size(); ++i)
    {
        ReflectionProbe& probe = *m_EnabledProbes[i];
        probe.m_RefreshPending = false;
        probe.m_RenderContext = nullptr;
        probe.m_TargetTexture = 0;
        probe.m_Dirty = true;
        ScheduleUpdate(probe, kFullRefresh, kReflectionProbeComponentAllFaces);
        probe.m_PendingRenderId = ReflectionProbeComponentFrameCount();
    }
}

// The names and order of these calls define the stored layout, so a change needs a new version and
// handling for the old one. The target, the realtime texture and the render context are not
// transferred; they exist only at run time.
template<class TransferFunction>
void ReflectionProbe::Transfer(TransferFunction& transfer)
{
    constexpr uint32_t kEnumFlags = 0x800000;
    constexpr uint32_t kVectorFlags = 0x200000;
    transfer.SetVersion(2);
    bool linearIntensity = false;
    // Only reading transfers that can report a stored version compile this test; for all others
    // the intensity passes through unchanged.
    if constexpr (requires { transfer.IsVersionAtMost(1); } && TransferFunction::IsReading())
        linearIntensity = transfer.IsVersionAtMost(1);
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Type, "m_Type", kEnumFlags);
    transfer.Transfer(m_Mode, "m_Mode", kEnumFlags);
    transfer.Transfer(m_RefreshMode, "m_RefreshMode", kEnumFlags);
    transfer.Transfer(m_TimeSlicingMode, "m_TimeSlicingMode", kEnumFlags);
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_UpdateFrequency, "m_UpdateFrequency", kEnumFlags);
    transfer.Transfer(m_BoxSize, "m_BoxSize", kVectorFlags);
    transfer.Transfer(m_BoxOffset, "m_BoxOffset", kVectorFlags);
    transfer.Transfer(m_NearClip, "m_NearClip");
    transfer.Transfer(m_FarClip, "m_FarClip");
    transfer.Transfer(m_ShadowDistance, "m_ShadowDistance");
    transfer.Transfer(m_ClearFlags, "m_ClearFlags");
    // Goes through a local copy so that the components carry their meta flag; the copy back
    // afterwards is what stores a value that was read. The culling mask below works the same way.
    ProbeBackgroundColor background{m_BackGroundColor};
    transfer.Transfer(background, "m_BackGroundColor", kVectorFlags);
    m_BackGroundColor = background.color;
    CullingMaskField mask;
    mask.bits = m_CullingMask;
    transfer.Transfer(mask, "m_CullingMask");
    m_CullingMask = mask.bits;
    transfer.Transfer(m_IntensityMultiplier, "m_IntensityMultiplier");
    transfer.Transfer(m_BlendDistance, "m_BlendDistance");
    transfer.Transfer(m_HDR, "m_HDR");
    transfer.Transfer(m_BoxProjection, "m_BoxProjection");
    transfer.Transfer(m_RenderDynamicObjects, "m_RenderDynamicObjects");
    transfer.Transfer(m_UseOcclusionCulling, "m_UseOcclusionCulling");
    transfer.Transfer(m_Importance, "m_Importance");
    transfer.Align();
    // One local reference serves both textures, so its ID must be loaded from the member before
    // each transfer and stored back after it.
    ReferenceByID<kReflectionTextureReference> texture;
    texture.instanceID = m_CustomBakedTexture;
    transfer.Transfer(texture, "m_CustomBakedTexture");
    m_CustomBakedTexture = texture.instanceID;
    texture.instanceID = m_BakedTexture;
    transfer.Transfer(texture, "m_BakedTexture");
    m_BakedTexture = texture.instanceID;
    // Data up to version 1 holds the intensity in linear space. The conversion waits until the
    // value has been read, and is not applied to newer data, which would otherwise change at every
    // load.
    if (linearIntensity)
        m_IntensityMultiplier = LinearToGammaSpace(m_IntensityMultiplier);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ReflectionProbe)

QUARN_INSTANTIATE_TRANSFERS(ReflectionProbe);

// The persistent type ID stops being -1 once the type is registered, so repeated calls have no
// effect.
void RegisterReflectionProbeType()
{
    if (ReflectionProbe::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ReflectionProbe::s_TypeRecord, &Behaviour::s_TypeRecord, "ReflectionProbe", "",
        ReflectionProbe::kClassID, int32_t(sizeof(ReflectionProbe)), false, true);
    s_Info.factory = ProduceObjectOfClass<ReflectionProbe>;
    TypeRegistry::RegisterType(s_Info);
}
