/*
 * Holds one record per LOD group and turns camera settings into a level mask and a fade value for
 * each record. Records and the per-camera arrays are parallel and share one index, so adding,
 * removing and clearing must change them together; entry 0 is a placeholder, which lets index 0
 * mean no record. UpdateLODGroup converts screen heights into switching distances once, and
 * CalculateLODMasks then needs little more than comparisons per camera. ComputeLODFade finally
 * derives a renderer's own fade from its mask and its group's result. Transform changes reach the
 * records through UpdateLODGroupTransforms.
 */
#include "Runtime/renderers/LODGroupManager.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/VersionedIndexAllocator.h"

#include <algorithm>
#include <vector>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// AddLODGroup refuses an index equal to this, so the highest index in use is one less, and the
// placeholder counts towards the limit.
constexpr uint32_t kMaxLODGroupRecords = 268435456u;

LODGroupManager* s_LODGroupManager = nullptr;
VersionedIndexAllocator* s_LODGroupManagerIds = nullptr;
// The live managers by id (the terrains' own among them); the global one is slot 0.
std::vector<LODGroupManager*> s_LODGroupManagersByID;
// The value -1 means the system is not registered; it must be tested before the number is used as
// a shift count or passed on.
int32_t s_PositionRotationSystem = -1;
int32_t s_ScaleSystem = -1;

uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

float BitsFloat(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// Fade parameters hold either a length or a tag stored as a bit pattern, so tags are compared as
// integers. Bit 1 is masked out because it only tells whether a level also fades in from the one
// before it.
bool IsAnimatedTag(float value)
{
    return (FloatBits(value) & ~2u) == kLODFadeAnimatedBits;
}

// A manager's constructor takes an id from this allocator and its destructor gives it back, so the
// allocator has to exist before the first manager and outlive the last.
void CreateLODGroupManagerIds(void*)
{
    if (s_LODGroupManagerIds == nullptr)
        s_LODGroupManagerIds = QUARN_NEW(VersionedIndexAllocator, kMemRenderer)(kMemUtility);
}

void DestroyLODGroupManagerIds(void*)
{
    if (s_LODGroupManagerIds != nullptr)
        s_LODGroupManagerIds->Destroy();
    QuarnDelete(s_LODGroupManagerIds, kMemRenderer);
    s_LODGroupManagerIds = nullptr;
}

void CreateLODGroupManager(void*)
{
    if (s_LODGroupManager != nullptr)
        return;
    s_LODGroupManager = QUARN_NEW(LODGroupManager, kMemRenderer)(kMemRenderer);
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        // Two systems, because the changes cost differently: position and rotation move just the
        // reference point, while scale alters the world size and with it the switching distances.
        s_PositionRotationSystem = dispatch->RegisterSystem("kSystemLODGroupPositionRotation",
            TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation);
        s_ScaleSystem = dispatch->RegisterSystem("kSystemLODGroupScale", TransformChangeDispatch::kScale);
    }
}

void DestroyLODGroupManager(void*)
{
    QuarnDelete(s_LODGroupManager, kMemRenderer);
    s_LODGroupManager = nullptr;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        dispatch->UnregisterSystem(s_PositionRotationSystem);
        dispatch->UnregisterSystem(s_ScaleSystem);
    }
    // From here on SetGroupTransformInterest and UpdateLODGroupTransforms find -1 and leave the
    // dispatch alone.
    s_PositionRotationSystem = -1;
    s_ScaleSystem = -1;
}

RegisterRuntimeInitializeAndCleanup s_LODGroupManagerIdsRegistration(CreateLODGroupManagerIds, DestroyLODGroupManagerIds, -1);
// Removed from the table again at process exit.
ScopedRuntimeInitializeAndCleanup s_LODGroupManagerRegistration(CreateLODGroupManager, DestroyLODGroupManager, 0);

Transform* GroupTransform(const LODGroup* group)
{
    GameObject* gameObject = group != nullptr ? group->GetGameObjectPtr() : nullptr;
    return gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
}

// Switches change tracking for the group's Transform in both systems together. A group without a
// GameObject or Transform is skipped, and its record then changes only through explicit updates.
void SetGroupTransformInterest(LODGroup& group, bool interested)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    Transform* transform = GroupTransform(&group);
    if (dispatch == nullptr || transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    if (s_PositionRotationSystem != -1)
        dispatch->SetSystemInterested(*access.hierarchy, access.index, s_PositionRotationSystem, interested);
    if (s_ScaleSystem != -1)
        dispatch->SetSystemInterested(*access.hierarchy, access.index, s_ScaleSystem, interested);
}

// True only for a level made of exactly one renderer that resolves to a billboard; an empty entry
// or a second renderer makes it an ordinary level.
bool IsBillboardLevel(const LOD& level)
{
    if (level.renderers.size() != 1 || level.renderers[0].instanceID == 0)
        return false;
    Object* object = InstanceIDToObject(level.renderers[0].instanceID);
    return object != nullptr && object->IsDerivedFrom(&Renderer::s_TypeRecord) &&
           static_cast<Renderer*>(object)->GetRendererType() == kRendererBillboard;
}

// The position-rotation job: each moved group's reference point, carried to world space.
void UpdateReferencePoints(void* userData, uint32_t, const TransformAccess* transforms, const uint64_t*, uint32_t count)
{
    LODGroupManager& manager = *static_cast<LODGroupManager*>(userData);
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        LODGroup* group = gameObject != nullptr ? gameObject->QueryComponent<LODGroup>() : nullptr;
        // Index 0 marks a group without a record, and the upper bound keeps a foreign or outdated
        // index from reaching past the array.
        if (group == nullptr || group->GetManagerIndex() == 0 || group->GetManagerIndex() >= manager.GetRecordCount())
            continue;
        // The size is unaffected by a move or a turn, so the distances in the record stay valid.
        manager.GetRecord(group->GetManagerIndex()).worldReferencePoint = transform->TransformPoint(group->GetLocalReferencePoint());
    }
}
} // namespace

LODGroupManager* GetLODGroupManagerPtr()
{
    return s_LODGroupManager;
}

// Dereferences without a test, so it may be used only while the global manager exists; elsewhere
// GetLODGroupManagerPtr lets the caller check.
LODGroupManager& GetLODGroupManager()
{
    return *s_LODGroupManager;
}

LODGroupManager::LODGroupManager(MemoryLabel label)
    : m_Label(label)
    , m_Records(label)
    , m_Cameras(label)
{
    // Allocated numbers are shifted down by one to make the ids start at 0, and the destructor
    // adds the one back when it frees the number.
    m_ManagerID = s_LODGroupManagerIds != nullptr ? int32_t(s_LODGroupManagerIds->Allocate()) - 1 : 0;
    // Occupies index 0, so the first group gets index 1 and 0 stays free as the answer for no
    // record.
    m_Records.push_back(LODGroupRecord());
    if (m_ManagerID > 0)
    {
        if (s_LODGroupManagersByID.size() <= size_t(m_ManagerID))
            s_LODGroupManagersByID.resize(size_t(m_ManagerID) + 1, nullptr);
        s_LODGroupManagersByID[size_t(m_ManagerID)] = this;
    }
}

LODGroupManager::~LODGroupManager()
{
    for (CameraLODData* camera : m_Cameras)
        FreeCamera(camera);
    // The slot is cleared only while it still points here, so an entry that another manager has
    // taken over survives.
    if (m_ManagerID > 0 && size_t(m_ManagerID) < s_LODGroupManagersByID.size() && s_LODGroupManagersByID[size_t(m_ManagerID)] == this)
        s_LODGroupManagersByID[size_t(m_ManagerID)] = nullptr;
    if (s_LODGroupManagerIds != nullptr)
        s_LODGroupManagerIds->Free(uint32_t(m_ManagerID + 1));
}

void LODGroupManager::FreeCamera(CameraLODData* camera)
{
    QuarnDelete(camera, m_Label);
}

// Appends a record and returns its index, or 0 when the limit is reached. The record is pushed
// before UpdateLODGroup, which writes to it by index, and the camera arrays grow by one entry to
// stay parallel.
uint32_t LODGroupManager::AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, bool registerTransformInterest, float worldSize)
{
    const uint32_t index = uint32_t(m_Records.size());
    if (index == kMaxLODGroupRecords)
    {
        LogMessage("Reaching maximum allowed number of LODGroups. Skipping.", 0, "", __LINE__, 0x200, group.GetInstanceID());
        return 0;
    }
    m_Records.push_back(LODGroupRecord());
    if (registerTransformInterest)
        SetGroupTransformInterest(group, true);
    UpdateLODGroup(index, group, worldReferencePoint, worldSize);
    for (CameraLODData* camera : m_Cameras)
    {
        // Mask 0 means nothing is shown yet, so the first calculation goes straight to the right
        // level instead of starting an animated fade.
        camera->masks.push_back(0);
        camera->fades.push_back(0.0f);
    }
    m_Records[index].forcedLODMask = 0;
    return index;
}

// Removes in constant time per camera by moving the last record into the gap. With indices 1 to 5
// in use, removing 2 puts record 5 at 2, and its group and renderers learn the new index. The
// placeholder at 0 must not be passed.
void LODGroupManager::RemoveLODGroup(uint32_t index)
{
    LODGroup* group = m_Records[index].group;
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (Transform* transform = GroupTransform(group); transform != nullptr && dispatch != nullptr && s_PositionRotationSystem != -1)
    {
        const TransformAccess access = transform->GetTransformAccess();
        if (dispatch->IsSystemInterested(*access.hierarchy, access.index, s_PositionRotationSystem))
            SetGroupTransformInterest(*group, false);
    }
    const size_t last = m_Records.size() - 1;
    // Told before the record is overwritten. When the removed record is itself the last, its group
    // just receives the index it already has, and the caller clears it afterwards.
    if (m_Records[last].group != nullptr)
        m_Records[last].group->SetManagerIndex(index);
    m_Records[index] = m_Records[last];
    m_Records.pop_back();
    for (CameraLODData* camera : m_Cameras)
    {
        // Moving the camera's results along with the record keeps a running fade of the moved
        // group intact.
        camera->masks[index] = camera->masks[last];
        camera->fades[index] = camera->fades[last];
        camera->masks.pop_back();
        camera->fades.pop_back();
    }
}

// Rebuilds what is derived from the group: switching distances, fade parameters and the culling
// distance. It must run after a change of size, levels or fade settings; forcedLODMask is left as
// it is.
void LODGroupManager::UpdateLODGroup(uint32_t index, LODGroup& group, const Vector3f& worldReferencePoint, float worldSize)
{
    LODGroupRecord& record = m_Records[index];
    const dynamic_array<LOD>& lods = group.GetLODs();
    record.worldReferencePoint = worldReferencePoint;
    record.worldSize = worldSize;
    record.group = &group;
    record.lodCount = uint32_t(std::min<size_t>(lods.size(), kMaximumLODLevels));
    float maxDistance = 0.0f;
    const int32_t count = int32_t(record.lodCount);
    const int32_t fadeMode = group.GetFadeMode();
    int32_t firstCrossFaded = 0;
    if (fadeMode == kLODFadeModeSpeedTree && count > 0)
    {
        // SpeedTree mode blends inside the early levels and cross-fades the late ones. With four
        // levels the cross-fade starts at level 2 when the last is a billboard, otherwise at level
        // 3; max keeps a single billboard level at 0.
        const bool billboard = IsBillboardLevel(lods[size_t(count - 1)]);
        firstCrossFaded = std::max(0, billboard ? count - 2 : count - 1);
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const LOD& level = lods[size_t(i)];
        record.fadeParameters[i] = 0.0f;
        // The relative height falls to the level's limit at this distance. Size 2 with heights
        // 0.6, 0.3 and 0.1 gives about 3.33, 6.67 and 20, and 20 becomes maxDistance.
        const float distance = worldSize / level.screenRelativeHeight;
        record.distances[i] = distance;
        maxDistance = std::max(maxDistance, distance);
        // A parameter of 0 makes a hard switch; a size near zero leaves no usable range to fade
        // over.
        if (std::fabs(worldSize) <= 0.000001f || fadeMode == kLODFadeModeNone)
            continue;
        if (i < firstCrossFaded)
        {
            record.fadeParameters[i] = BitsFloat(kLODFadePercentageBits);
            continue;
        }
        if (group.GetAnimateCrossFading())
        {
            // The first cross-faded level has no such level before it, so it gets the plain tag;
            // later ones also fade in from their predecessor.
            record.fadeParameters[i] = BitsFloat(i == firstCrossFaded ? kLODFadeAnimatedBits : kLODFadeAnimatedFromPreviousBits);
            if (i < kMaximumLODLevels - 1)
                continue;
        }
        else if (i < kMaximumLODLevels - 1)
        {
            const float width = level.fadeTransitionWidth;
            if (width > 0.00001f)
            {
                const float previous = i == 0 ? 1.0f : lods[size_t(i - 1)].screenRelativeHeight;
                const float height = level.screenRelativeHeight;
                // The parameter is the length of the fade zone that ends at the level's distance.
                // Size 2, height 0.3, previous height 0.6 and width 0.5 start it at 2 / 0.45,
                // about 4.44, so it is 2.22 long. Heights that do not fall would make it negative,
                // and max turns that into a hard switch.
                record.fadeParameters[i] = std::max(0.0f, distance - worldSize / ((previous - height) * width + height));
            }
            continue;
        }
        // The eighth level cannot fade: its culled bit would not fit the mask.
        if (!level.renderers.empty())
            LogMessage(FormatString("Cross-fading from LOD%d to Culled is disabled.", i).c_str(), 0, "", __LINE__, 0x200, group.GetInstanceID());
        break;
    }
    record.maxDistance = maxDistance;
}

void LODGroupManager::Reserve(uint32_t count)
{
    m_Records.reserve(count);
    for (CameraLODData* camera : m_Cameras)
    {
        camera->masks.reserve(count);
        camera->fades.reserve(count);
    }
}

// Shrinks to the placeholder without telling the groups, so an index handed out earlier must not
// be used afterwards.
void LODGroupManager::Clear()
{
    m_Records.resize_initialized(1);
    for (CameraLODData* camera : m_Cameras)
    {
        camera->masks.resize_initialized(1);
        camera->fades.resize_initialized(1);
    }
}

// Returns a view of the camera's arrays, which are created on its first request. The pointers stay
// good until groups or cameras are added or removed.
void LODGroupManager::GetCameraLODData(LODDataArray& out, int32_t cameraInstanceID, const LODParameters& parameters, float timeStep)
{
    CameraLODData* data = nullptr;
    for (CameraLODData* camera : m_Cameras)
        if (camera->cameraInstanceID == cameraInstanceID)
            data = camera;
    if (data == nullptr)
    {
        data = QUARN_NEW(CameraLODData, m_Label)(m_Label);
        data->cameraInstanceID = cameraInstanceID;
        data->masks.resize_initialized(m_Records.size(), true);
        data->fades.resize_initialized(m_Records.size(), true);
        m_Cameras.push_back(data);
    }
    out.masks = data->masks.data();
    out.fades = data->fades.data();
    out.count = uint32_t(data->masks.size());
    const double now = GetTimeSinceStartup();
    // Requests that follow within a millisecond share one result. Without this a second request in
    // the same frame would apply timeStep again and speed up animated fades.
    if (now - data->lastUpdateTime > double(0.001f))
    {
        data->lastUpdateTime = now;
        CalculateLODMasks(parameters, data->masks.data(), data->fades.data(), timeStep);
    }
}

// Drops cameras that have not been updated for longer than one cross-fade lasts.
void LODGroupManager::RemoveStaleCameraData()
{
    const double now = GetTimeSinceStartup();
    for (size_t i = 0; i < m_Cameras.size();)
    {
        if (float(now - m_Cameras[i]->lastUpdateTime) > crossFadeAnimationDuration)
        {
            FreeCamera(m_Cameras[i]);
            m_Cameras[i] = m_Cameras.back();
            m_Cameras.pop_back();
            // The last entry has just moved to position i and still has to be looked at, so i does
            // not advance.
            continue;
        }
        ++i;
    }
}

void LODGroupManager::RemoveCameraData(int32_t cameraInstanceID)
{
    for (size_t i = 0; i < m_Cameras.size(); ++i)
    {
        if (m_Cameras[i]->cameraInstanceID == cameraInstanceID)
        {
            FreeCamera(m_Cameras[i]);
            m_Cameras[i] = m_Cameras.back();
            m_Cameras.pop_back();
            return;
        }
    }
}

// Fills one camera's arrays in place. What they hold on entry matters, because an animated fade
// continues from the previous mask and fade.
void LODGroupManager::CalculateLODMasks(const LODParameters& parameters, uint8_t* masks, float* fades, float timeStep) const
{
    // Scales distance so that it compares directly with record.distances: a field of view of 60
    // degrees gives 2 * tan(30 degrees), about 1.155. In an orthographic view distance has no
    // influence and the view height, twice orthographicSize, takes its place.
    float factor = parameters.orthographic != 0 ? 2.0f * parameters.orthographicSize
                                                : 2.0f * std::tan(parameters.fieldOfView / 360.0f * 2.0f * float(M_PI) * 0.5f);
    // A bias of 2 halves the scaled distance, so levels last twice as far.
    factor /= lodBias;
    fades[0] = 0.0f;
    const int32_t startLevel = maximumLODLevel;
    // The shift is limited to the mask's highest bit; startLevel itself is not, and a value at or
    // past a group's level count culls that group.
    const uint32_t startBit = 1u << std::min(maximumLODLevel, 7);
    // The share of a full fade covered by this update: 0.1 seconds of a 0.5 second fade is 0.2.
    const float step = timeStep / crossFadeAnimationDuration;
    const size_t count = m_Records.size();
    const LODGroupRecord* records = m_Records.data();
    const Vector3f camera = parameters.cameraPosition;
    for (size_t i = 1; i < count; ++i)
    {
        const LODGroupRecord& record = records[i];
        float distance = factor;
        if (parameters.orthographic == 0)
        {
            const Vector3f d = camera - record.worldReferencePoint;
            distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * factor;
        }
        // A forced level wins over distance and culling, and it shows without a fade.
        if (record.forcedLODMask != 0)
        {
            masks[i] = record.forcedLODMask;
            fades[i] = 0.0f;
            continue;
        }
        ComputeLODMaskAndFade(record, startLevel, startBit, masks[i], fades[i], distance, step);
    }
}

// Picks the level for a scaled distance. For animated fades mask and fade are input as well as
// output: they are the whole memory of the transition, so the caller must hand in the previous
// values unchanged.
void ComputeLODMaskAndFade(const LODGroupRecord& record, int32_t startLevel, uint32_t startBit, uint8_t& mask, float& fade, float distance,
    float step)
{
    const int32_t count = int32_t(record.lodCount);
    if (distance >= record.maxDistance || startLevel >= count)
    {
        // The test for no levels comes first because it guards the index count - 1. Without an
        // animated last level, or when no mask bit is left beyond it, the group disappears at
        // once.
        if (count == 0 || !IsAnimatedTag(record.fadeParameters[count - 1]) || count > 7)
        {
            mask = 0;
            fade = 0.0f;
            return;
        }
        // The bit after the last level stands for culled. With three levels, last is 4 and culled
        // is 8: the mask goes from 4 to 12 while fading out and then rests at 8, which belongs to
        // no level of the group.
        const uint32_t culled = 1u << count;
        const uint32_t last = 1u << (count - 1);
        if (step <= 0.0f)
        {
            mask = uint8_t(culled);
            fade = 0.0f;
        }
        else if (mask == last)
        {
            mask = uint8_t(last | culled);
            fade = 1.0f;
        }
        else if (mask == (last | culled))
        {
            fade -= step;
            if (fade <= 0.0f)
            {
                mask = uint8_t(culled);
                fade = 0.0f;
            }
        }
        else
        {
            // Covers a mask that rests at culled and one that was further away than the last
            // level, such as 0 on a camera's first update; there is nothing to fade from.
            mask = uint8_t(culled);
            fade = 0.0f;
        }
        return;
    }
    int32_t level = startLevel;
    uint32_t bit = startBit;
    // Finds the first level that reaches beyond the distance. With limits 3.33, 6.67 and 20, a
    // distance of 5 ends at level 1, bit 2. Running off the end takes a startLevel behind the
    // level that supplied maxDistance.
    while (distance >= record.distances[level])
    {
        ++level;
        bit <<= 1;
        if (level == count)
        {
            mask = 0;
            fade = 0.0f;
            return;
        }
    }
    const float parameter = record.fadeParameters[level];
    const uint32_t bits = FloatBits(parameter);
    // A positive parameter is a fade length; the tags have to fail this comparison to reach the
    // tests further down.
    if (parameter > 0.0f)
    {
        const float remaining = record.distances[level] - distance;
        if (parameter > remaining)
        {
            mask = uint8_t(bit | (bit << 1));
            // The fade is the nearer level's share. With limit 6.67, length 2.22 and distance 6,
            // about 0.67 remains, so level 1 has 0.3 and level 2, also in the mask, has the rest.
            fade = remaining / parameter;
        }
        else
        {
            mask = uint8_t(bit);
            fade = 0.0f;
        }
        return;
    }
    if (bits == kLODFadePercentageBits)
    {
        mask = uint8_t(bit);
        // Level 0 has no predecessor, so its band begins at worldSize, the distance where the
        // relative height is 1. For size 2 and a limit of 3.33, distance 2.67 gives 0.5; nearer
        // than 2 the value turns negative, which ComputeLODFade cuts to 0.
        const float lower = level == 0 ? record.worldSize : record.distances[level - 1];
        fade = (distance - lower) / (record.distances[level] - lower);
        return;
    }
    if (IsAnimatedTag(parameter) && step > 0.0f)
    {
        if ((bits & 2u) != 0)
        {
            const uint32_t previous = bit >> 1;
            // The camera moved away from the previous level. Both are shown, starting with the
            // previous one at full share, which then falls by step until this level stands alone.
            if (mask == previous)
            {
                mask = uint8_t(previous | bit);
                fade = 1.0f;
                return;
            }
            if (mask == (previous | bit))
            {
                fade -= step;
                if (fade <= 0.0f)
                {
                    mask = uint8_t(bit);
                    fade = 0.0f;
                }
                return;
            }
        }
        // The highest bit has no successor in the mask, so there is no farther level to come back
        // from.
        if (bit == (1u << 7))
        {
            mask = uint8_t(bit);
            fade = 0.0f;
            return;
        }
        const uint32_t next = bit << 1;
        // The camera came closer, from the next level or from culled, so this level starts with
        // share 0 and grows.
        if (mask == next)
        {
            mask = uint8_t(next | bit);
            fade = 0.0f;
            return;
        }
        // Turning back in mid-fade meets the same two-bit mask here, so the fade climbs again from
        // where it stood and does not jump.
        if (mask == (next | bit))
        {
            fade += step;
            if (fade >= 1.0f)
            {
                mask = uint8_t(bit);
                fade = 0.0f;
            }
            return;
        }
    }
    // Reached for a settled level, a hard switch, a step of 0 and a jump over more than one level.
    mask = uint8_t(bit);
    fade = 0.0f;
}

float ComputeLODFade(uint8_t rendererMask, uint8_t groupMask, float fade)
{
    const int bitCount = std::popcount(uint32_t(groupMask));
    if (bitCount == 1)
    {
        // With a single level the fade is the position within its band, returned as a negative
        // number to tell it apart from a cross-fade share: 0.5 becomes -0.5.
        const float value = -fade;
        return value > 0.0f ? 0.0f : value;
    }
    // A renderer that belongs to both fading levels is drawn solid, since it would otherwise fade
    // into itself. Whether the renderer shares a level with the group's mask at all is not tested
    // here.
    if (bitCount == 0 || bitCount > 2 || (rendererMask & groupMask) == groupMask)
        return 0.0f;
    // Keeps clear of 0, which means no fade, and of 0.5, where both levels would get the same
    // value: 0.5 becomes 0.499 for one and 0.501 for the other.
    const float clamped = fade <= 0.5f ? std::clamp(fade, 0.001f, 0.499f) : std::clamp(fade, 0.501f, 0.999f);
    // With group mask 6 and fade 0.3, a renderer of level 1 gets 0.3 and one of level 2 gets 0.7,
    // because its mask shifted down hits the nearer bit.
    return ((rendererMask >> 1) & groupMask) != 0 ? 1.0f - clamped : clamped;
}

// The output is indexed by manager id, so unused ids stay as null entries that the caller must
// skip. Slot 0 is present even when there is no global manager, and is null then.
void CollectLODGroupManagers(dynamic_array<LODGroupManager*>& out, bool skipTerrain)
{
    const size_t slots = s_LODGroupManagerIds != nullptr ? s_LODGroupManagerIds->GetSlotCount() : 1;
    out.clear();
    out.resize_initialized(std::max<size_t>(slots, 1), static_cast<LODGroupManager*>(nullptr));
    out[0] = s_LODGroupManager;
    if (skipTerrain)
        return;
    for (size_t id = 1; id < out.size() && id < s_LODGroupManagersByID.size(); ++id)
        out[id] = s_LODGroupManagersByID[id];
}

void UpdateLODGroupTransforms()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    LODGroupManager* manager = s_LODGroupManager;
    if (dispatch == nullptr || manager == nullptr || s_PositionRotationSystem == -1 || s_ScaleSystem == -1)
        return;
    // Moved or turned groups need just a new reference point, which the job callback writes.
    dispatch->ScheduleChangedTransformJobs(uint64_t(1) << s_PositionRotationSystem, UpdateReferencePoints, manager, nullptr);
    dynamic_array<TransformAccess> scaled(kMemTempAlloc);
    // Fetching also clears the list, so a scale change is handled once. These groups get their
    // whole record rebuilt, as the distances depend on the size; their index stays, so renderers
    // need no relinking.
    dispatch->GetAndClearChangedTransforms(s_ScaleSystem, scaled);
    for (const TransformAccess& access : scaled)
    {
        Transform* transform = access.hierarchy->transforms[access.index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        LODGroup* group = gameObject != nullptr ? gameObject->QueryComponent<LODGroup>() : nullptr;
        if (group != nullptr && group->GetManagerIndex() != 0 && group->GetManagerIndex() < manager->GetRecordCount())
            manager->UpdateLODGroup(group->GetManagerIndex(), *group, group->GetWorldReferencePoint(), group->GetWorldSpaceSize());
    }
}
