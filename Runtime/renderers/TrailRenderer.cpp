/*
 * Records the world positions of a moving transform in a ring, ages them out and keeps the
 * bounding boxes around them. A renderer update first takes the transforms flagged for the
 * add-point system; each trail on them adds a point, drops expired ones and refreshes the points'
 * box, which the bounds pass then widens by the head and half the width. Live points are the
 * m_Count slots from m_Oldest on, wrapping at the ring's size. The ring is shared copy-on-write,
 * so code that writes it calls MakeUnique first. Version 1 data is converted to line parameters
 * during loading.
 */
#include "Runtime/renderers/TrailRenderer.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObjectDelayed.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

TypeRecord TrailRenderer::s_TypeRecord;
// Bit index of the add-point system in the transforms' change masks; -1 while there is none, which
// has to be tested before the value is used as a shift count.
int32_t TrailRenderer::s_AddPointSystem = -1;

TrailPointBuffer::TrailPointBuffer(MemoryLabel label)
    : SharedStripRecord(label)
    , ring(label)
{
}

TrailPointBuffer::TrailPointBuffer(const TrailPointBuffer& other)
    : SharedStripRecord(other)
    , ring(other.memoryLabel)
{
    // Reserving before the assignment carries over the spare capacity too, so a point added right
    // after MakeUnique need not reallocate the fresh copy.
    ring.reserve(other.ring.capacity());
    ring.assign(other.ring.begin(), other.ring.end());
}

namespace
{
// An empty box has its minimum at +infinity and its maximum at -infinity, so the first Min and Max
// with a point yield that point without a special case.
constexpr float kTrailInfinity = std::numeric_limits<float>::infinity();
// Trails (lit 13, unlit 12) never batch with lines (15, 14).
constexpr uint32_t kTrailLitBatchKey = 13;
constexpr uint32_t kTrailUnlitBatchKey = 12;

float TrailGameTime()
{
    // Without a time manager both recording and expiry see time 0, so nothing expires while m_Time
    // is not negative.
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? float(time->GetActiveClock().m_Time) : 0.0f;
}

// The colours of records written before the gradient: five packed keys, read only
// through a stored type tree, their bytes r, g, b, a in either byte order.
struct TrailDeprecatedColors
{
    ColorRGBA32 colors[5];

    static const char* GetTypeString() { return "DeprecatedColors"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The keys were stored as five separately named fields, not as an array, so each is looked
        // up by its own name.
        static const char* const kNames[5] = { "m_Color[0]", "m_Color[1]", "m_Color[2]", "m_Color[3]", "m_Color[4]" };
        for (int i = 0; i < 5; ++i)
            ColorRGBA32::TransferSafeRead(colors[i], kNames[i], transfer);
    }
};
} // namespace

TrailRenderer::TrailRenderer(MemoryLabel label, CreationMode mode)
    : PolylineRenderer(kRendererTrail, label, mode, kTrailLitBatchKey, kTrailUnlitBatchKey)
    , m_Points(TrailPointBuffer::Create(label))
    , m_PointsMin(kTrailInfinity, kTrailInfinity, kTrailInfinity)
    , m_PointsMax(-kTrailInfinity, -kTrailInfinity, -kTrailInfinity)
{
}

TrailRenderer::~TrailRenderer()
{
    // Drops only this trail's reference; a geometry job that still holds one keeps the points
    // alive.
    m_Points->Release();
}

void TrailRenderer::Awake(int32_t mode)
{
    Renderer::Awake(mode);
    if ((mode & 4) == 0)
        return;
    const Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return;
    const Vector3f position = transform->GetPosition();
    // Seeds the trail with its starting position. On a trail without points the distance test is
    // skipped, so this point is accepted.
    AddPoint(position);
    UpdatePointBounds(position);
    TransformInfo& info = GetTransformInfoInternal();
    // Both boxes start with zero extent, the world one at the transform and the local one at its
    // origin, and hold until UpdateBounds computes real ones.
    info.worldAABB = AABB(position, Vector3f(0.0f, 0.0f, 0.0f));
    info.localAABB = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
}

void TrailRenderer::Reset()
{
    Renderer::Reset();
    // The constructor leaves the lifetime and the minimum distance at 0; the usable defaults come
    // from here.
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    GetWritableParameters().ResetToDefaults();
    Clear();
}

void TrailRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    GetWritableParameters().CheckConsistency();
}

void TrailRenderer::SetAddPointInterest(bool interested)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    const Transform* transform = GetTransformForRendering();
    if (dispatch == nullptr || transform == nullptr || s_AddPointSystem == -1)
        return;
    // Interest is set on the transform's slot in its hierarchy, so that only moves of transforms
    // with a trail in the scene are reported to the add-point system.
    const TransformAccess access = transform->GetTransformAccess();
    if (access.hierarchy != nullptr)
        dispatch->SetSystemInterested(*access.hierarchy, access.index, s_AddPointSystem, interested);
}

void TrailRenderer::OnAddedToScene()
{
    SetAddPointInterest(true);
    CountInScene(true);
}

void TrailRenderer::OnRemovedFromScene()
{
    SetAddPointInterest(false);
    CountInScene(false);
}

// Points ----------------------------------------------------------------------------------

void TrailRenderer::AddPoint(const Vector3f& position)
{
    AddPoint(position, TrailGameTime());
}

void TrailRenderer::AddPoint(const Vector3f& position, float time)
{
    if (m_Count > 0)
    {
        const Vector3f d = position - m_Points->ring[size_t(m_Newest)].position;
        // Compares squares to avoid a root, and a distance equal to the minimum is also dropped.
        // With a minimum of 0.1, a move of 0.05 gives 0.0025 against 0.01 and records nothing; a
        // minimum of 0 still drops an exact repeat.
        if (d.x * d.x + d.y * d.y + d.z * d.z <= m_MinVertexDistance * m_MinVertexDistance)
            return;
    }
    // Must precede the ring reference below, because it may replace m_Points with a private copy
    // when a job shares the buffer.
    TrailPointBuffer::MakeUnique(m_Points);
    dynamic_array<TrailPoint>& ring = m_Points->ring;
    const int32_t size = int32_t(ring.size());
    if (m_Count == size)
    {
        // Full: one more slot. A ring that has not wrapped (the oldest at slot 0) is
        // already in oldest-first order and just grows; otherwise it is unrolled first.
        if (m_Oldest != 0)
        {
            // Unrolling goes through a copy because writing in place would overwrite points not
            // yet moved. With 4 slots and m_Oldest 2, slots 2, 3, 0, 1 go to 0, 1, 2, 3, the new
            // point takes slot 4, and m_Oldest becomes 0 and m_Newest 4. Up to 124 points fit on
            // the stack.
            constexpr int32_t kStackPoints = 124;
            TrailPoint stackCopy[kStackPoints];
            TrailPoint* copy = m_Count <= kStackPoints
                ? stackCopy
                : static_cast<TrailPoint*>(MallocWithLabel(size_t(m_Count) * sizeof(TrailPoint), alignof(TrailPoint), kMemTempAlloc));
            for (int32_t i = 0; i < m_Count; ++i)
                copy[i] = ring[size_t((m_Oldest + i) % size)];
            std::memcpy(ring.data(), copy, size_t(m_Count) * sizeof(TrailPoint));
            if (copy != stackCopy)
                FreeWithLabel(copy, kMemTempAlloc);
        }
        // Also the path of the very first point: count and size are both 0, so it lands in slot 0
        // as oldest and newest.
        ring.push_back(TrailPoint{ position, time });
        m_Oldest = 0;
        m_Newest = m_Count;
    }
    else
    {
        // A free slot follows the newest. This holds for a ring emptied by expiry too: m_Oldest
        // has then moved one past m_Newest, so the new point lands exactly on m_Oldest.
        m_Newest = (m_Newest + 1) % size;
        ring[size_t(m_Newest)] = TrailPoint{ position, time };
    }
    ++m_Count;
    // The points' box covers every point whoever adds it: the strip's build plane is
    // lifted by its extent, and an empty box (infinite corners) would make every vertex
    // of a transform-aligned strip NaN.
    m_PointsMin = Min(m_PointsMin, position);
    m_PointsMax = Max(m_PointsMax, position);
}

void TrailRenderer::RemoveExpiredPoints(bool allowAutodestruct)
{
    RemoveExpiredPoints(TrailGameTime(), allowAutodestruct);
}

void TrailRenderer::RemoveExpiredPoints(float now, bool allowAutodestruct)
{
    const int32_t size = int32_t(m_Points->ring.size());
    while (m_Count > 0)
    {
        // Points are in recording order, so the scan stops at the first live one; times passed to
        // AddPoint must therefore not decrease. A point recorded at 10 with m_Time 5 still lives
        // at 15 and is dropped just after.
        if (m_Points->ring[size_t(m_Oldest)].time + m_Time < now)
        {
            // The slot stays in the ring for reuse. The box cannot shrink by removing one point,
            // so it is marked for a full rebuild.
            --m_Count;
            m_BoundsDirty = 1;
            m_Oldest = (m_Oldest + 1) % size;
        }
        else
        {
            // Set when a live point is seen here, not when one is added.
            m_HadPoints = 1;
            break;
        }
    }
    // m_HadPoints keeps a trail that has not yet been seen with a live point from destroying its
    // GameObject at its first check.
    if (allowAutodestruct && m_Count == 0 && m_Autodestruct && m_HadPoints && IsWorldPlaying() && GetGameObjectPtr() != nullptr)
        DestroyObjectDelayed(GetGameObjectPtr(), -100.0f);
}

void TrailRenderer::Clear()
{
    // Separates from any running job's snapshot first, so the deallocation empties this trail's
    // buffer and not the one being read. m_HadPoints is left alone, so an autodestructing trail
    // can still end after being cleared.
    TrailPointBuffer::MakeUnique(m_Points);
    m_Points->ring.Deallocate();
    m_Newest = 0;
    m_Oldest = 0;
    m_Count = 0;
    m_PointsMin = Vector3f(kTrailInfinity, kTrailInfinity, kTrailInfinity);
    m_PointsMax = Vector3f(-kTrailInfinity, -kTrailInfinity, -kTrailInfinity);
}

Vector3f TrailRenderer::GetPosition(int32_t index) const
{
    if (index < 0 || index >= m_Count)
    {
        LogMessage("TrailRenderer.GetPosition index out of bounds!", 0, "", __LINE__, 1, 0); // no context object
        return Vector3f(0.0f, 0.0f, 0.0f);
    }
    // With 4 slots and m_Oldest 2, index 3 is slot (3 + 2) % 4 = 1. The range check above also
    // rules out a modulo by an empty ring's size.
    return m_Points->ring[size_t((index + m_Oldest) % int32_t(m_Points->ring.size()))].position;
}

int32_t TrailRenderer::GetPositions(Vector3f* out, uint64_t capacity) const
{
    if (capacity < uint64_t(m_Count))
        LogMessage("TrailRenderer.GetPositions array is too small!", 0, "", __LINE__, 1, GetInstanceID());
    // A short array receives the oldest points, and the newest are left out.
    const int32_t copied = int32_t(std::min<uint64_t>(capacity, uint64_t(m_Count)));
    const int32_t size = int32_t(m_Points->ring.size());
    for (int32_t i = 0; i < copied; ++i)
        out[i] = m_Points->ring[size_t((m_Oldest + i) % size)].position;
    return copied;
}

// Bounds ------------------------------------------------------------------------------------

void TrailRenderer::UpdatePointBounds(const Vector3f& head)
{
    const dynamic_array<TrailPoint>& ring = m_Points->ring;
    if (m_Count > 0)
    {
        // Dirty means points were dropped since the last rebuild, or no box was built yet, so
        // every live point is visited again. Otherwise widening by the newest point is enough.
        if (m_BoundsDirty)
        {
            const int32_t size = int32_t(ring.size());
            m_PointsMin = Vector3f(kTrailInfinity, kTrailInfinity, kTrailInfinity);
            m_PointsMax = Vector3f(-kTrailInfinity, -kTrailInfinity, -kTrailInfinity);
            for (int32_t i = 0; i < m_Count; ++i)
            {
                const Vector3f& p = ring[size_t((m_Oldest + i) % size)].position;
                m_PointsMin = Min(m_PointsMin, p);
                m_PointsMax = Max(m_PointsMax, p);
            }
            m_BoundsDirty = 0;
        }
        else
        {
            m_PointsMin = Min(m_PointsMin, ring[size_t(m_Newest)].position);
            m_PointsMax = Max(m_PointsMax, ring[size_t(m_Newest)].position);
        }
    }
    else if (m_BoundsDirty)
    {
        // The last point has gone: the box collapses to the transform's position and the flag is
        // cleared.
        m_PointsMin = head;
        m_PointsMax = head;
        m_BoundsDirty = 0;
    }
    else if (!ring.empty())
    {
        // The test for an empty ring matters after Clear, when m_Newest is 0 but there is no slot
        // 0 to read.
        m_PointsMin = Min(m_PointsMin, ring[size_t(m_Newest)].position);
        m_PointsMax = Max(m_PointsMax, ring[size_t(m_Newest)].position);
    }
}

void TrailRenderer::RecordPointAtTransform()
{
    const Transform* transform = GetTransformForRendering();
    if (transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    Matrix4x4f world;
    CalculateLocalToWorldMatrix(world, *access.hierarchy, access.index);
    const Vector3f head = world.GetPosition();
    // The order counts: AddPoint measures against the newest point even if that is about to
    // expire, and expiry marks the box dirty before the bounds are refreshed, so the box shrinks
    // in the same pass. Passing false keeps GameObjects from being destroyed while the callers
    // walk transforms.
    AddPoint(head);
    RemoveExpiredPoints(false);
    UpdatePointBounds(head);
}

void TrailRenderer::AddPointsJob(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        for (int32_t c = 0, n = gameObject->GetComponentCount(); c < n; ++c)
        {
            Component* component = gameObject->GetComponentAtIndex(c);
            // The type test is what makes the cast valid. The loop does not stop at a match, so
            // several trails on one GameObject each record a point.
            if (component != nullptr && component->IsDerivedFrom(&TrailRenderer::s_TypeRecord))
                static_cast<TrailRenderer*>(component)->RecordPointAtTransform();
        }
    }
}

RendererUpdateJobData* TrailRenderer::PrepareTransformUpdate(RendererRegistry* registry, MemoryLabel label)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch != nullptr && s_AddPointSystem != -1)
    {
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        // Taking the list also clears it, so one move is recorded once. This runs before the
        // bounds job data is created, so that the bounds include the new points.
        dispatch->GetAndClearChangedTransforms(s_AddPointSystem, changed);
        AddPointsJob(changed.data(), uint32_t(changed.size()));
    }
    return CreateRendererUpdateJobData(registry, label);
}

RendererUpdateJobData* TrailRenderer::PrepareSingleTransformUpdate(RendererRegistry* registry, Renderer& renderer, MemoryLabel label)
{
    // The point the add-point jobs have not recorded yet, when the transform moved.
    TrailRenderer& trail = static_cast<TrailRenderer&>(renderer);
    const Transform* transform = trail.GetTransformForRendering();
    if (transform != nullptr && s_AddPointSystem != -1)
    {
        const TransformAccess access = transform->GetTransformAccess();
        // A reference into the hierarchy's mask, so clearing the bit below takes effect there.
        // System 3, for example, owns bit value 8; the other systems' bits are kept.
        uint64_t& changed = access.hierarchy->changeMasks[access.index];
        const uint64_t bit = uint64_t(1) << s_AddPointSystem;
        if ((changed & bit) != 0)
        {
            changed &= ~bit;
            trail.RecordPointAtTransform();
        }
    }
    return CreateRendererUpdateJobDataForRenderer(registry, renderer, label);
}

void TrailRenderer::UpdateBounds(RendererUpdateJobData& data, const Matrix4x4f& world, uint32_t transformType)
{
    Vector3f minimum = m_PointsMin;
    Vector3f maximum = m_PointsMax;
    const bool empty = (minimum.x == kTrailInfinity && minimum.y == kTrailInfinity && minimum.z == kTrailInfinity) ||
        (maximum.x == -kTrailInfinity && maximum.y == -kTrailInfinity && maximum.z == -kTrailInfinity);
    // Infinite corners of opposite sign would sum to NaN in the centre below, so finite ones
    // replace them.
    if (empty)
        minimum = maximum = Vector3f(0.0f, 0.0f, 0.0f);
    // The strip starts at the transform, which can be up to the minimum distance away from the
    // newest recorded point, so the head has to be included separately.
    const Vector3f head = world.GetPosition();
    minimum = Min(minimum, head);
    maximum = Max(maximum, head);
    const float halfWidth = m_Parameters->widthMultiplier * 0.5f;

    TransformInfo& info = GetTransformInfoInternal();
    // Centre and half extent, padded on all axes because the ribbon may face any way. From 0 to 4
    // on x with width 1, the centre is 2 and the extent 2.5.
    info.worldAABB = AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f + Vector3f(halfWidth, halfWidth, halfWidth));
    // Points are kept in world space, so the local box is derived from the world box and not the
    // other way round.
    info.localAABB = TransformAABB(info.worldAABB, InvertAffineRobust(world));
    FinishBoundsUpdate(data, world, transformType);
}

void TrailRenderer::UpdateTransformAndBounds(RendererUpdateJobData* data, uint32_t, const TransformAccess* transforms, uint64_t,
    uint32_t count)
{
    UpdateMovedStrips(data, transforms, count, &s_TypeRecord);
}

// Stored form -------------------------------------------------------------------------------

void TrailRenderer::ConvertVersion1(float startWidth, float endWidth, const uint32_t* colors)
{
    // Writes the parameters directly, which relies on Transfer having made them unique beforehand.
    LineParameters& params = *m_Parameters;
    const float widest = std::max(startWidth, endWidth);
    // The multiplier is the larger width but at least 1, and the curve holds the widths relative
    // to it. Widths 3 and 1.5 give multiplier 3 with keys 1 and 0.5; widths 0.5 and 0.2 give
    // multiplier 1 with keys 0.5 and 0.2.
    params.widthMultiplier = widest > 1.0f ? widest : 1.0f;
    params.widthCurve.GetKeysForEditing().clear();
    params.widthCurve.AddKey(Keyframe(0.0f, startWidth / params.widthMultiplier));
    params.widthCurve.AddKey(Keyframe(1.0f, endWidth / params.widthMultiplier));
    GradientColorKey colorKeys[5];
    GradientAlphaKey alphaKeys[5];
    for (int i = 0; i < 5; ++i)
    {
        uint8_t bytes[4];
        // Copying bytes, as the packing in Transfer does, keeps the order r, g, b, a on either
        // endianness.
        std::memcpy(bytes, &colors[i], 4);
        // Five evenly spaced keys: 0, 0.25, 0.5, 0.75 and 1. Alpha goes into keys of its own, so
        // the colour keys carry 1.
        const float time = float(i) * 0.25f;
        colorKeys[i] = GradientColorKey{ ColorRGBA(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1.0f), time };
        alphaKeys[i] = GradientAlphaKey{ bytes[3] / 255.0f, time };
    }
    params.colorGradient.SetColorKeys(colorKeys, 5);
    params.colorGradient.SetAlphaKeys(alphaKeys, 5);
}

template<class TransferFunction>
void TrailRenderer::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    Renderer::Transfer(transfer);
    // Reading overwrites the parameters in place, so they must not be shared with a job at that
    // point.
    if constexpr (TransferFunction::IsReading())
        LineParameters::MakeUnique(m_Parameters);
    transfer.Transfer(m_Time, "m_Time");
    transfer.Transfer(*m_Parameters, "m_Parameters");
    transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
    // The field is a byte but is stored as a bool, hence the local; Align then pads the stream
    // after it.
    bool autodestruct = m_Autodestruct != 0;
    transfer.Transfer(autodestruct, "m_Autodestruct");
    transfer.Align();
    m_Autodestruct = autodestruct ? 1 : 0;
    // Old fields can only be found by name through a stored type tree, so other readers skip the
    // conversion.
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersionAtMost(1))
        {
            // Width 1 and opaque white stand for fields the old data lacks.
            float startWidth = 1.0f;
            float endWidth = 1.0f;
            TrailDeprecatedColors colors;
            for (ColorRGBA32& c : colors.colors)
                c = ColorRGBA32(255, 255, 255, 255);
            transfer.Transfer(startWidth, "m_StartWidth");
            transfer.Transfer(endWidth, "m_EndWidth");
            transfer.Transfer(colors, "m_Colors");
            uint32_t packed[5];
            for (int i = 0; i < 5; ++i)
            {
                const uint8_t bytes[4] = { colors.colors[i].r, colors.colors[i].g, colors.colors[i].b, colors.colors[i].a };
                std::memcpy(&packed[i], bytes, 4);
            }
            // Runs after m_Parameters was transferred, so the converted widths and colours replace
            // what that left there.
            ConvertVersion1(startWidth, endWidth, packed);
        }
    }
    if constexpr (TransferFunction::IsReading())
    {
        // If autodestruct is switched on later, the trail must be seen with a live point again
        // before it can destroy its GameObject. With autodestruct loaded as on, the flag is kept.
        if (!m_Autodestruct)
            m_HadPoints = 0;
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(TrailRenderer)

QUARN_INSTANTIATE_TRANSFERS(TrailRenderer);

float GetReceiveShadowsForAnimation(const Renderer& renderer)
{
    return renderer.GetReceiveShadows() ? 1.0f : 0.0f;
}

void SetReceiveShadowsFromAnimation(Renderer& renderer, float value)
{
    // A value halfway through a blend, such as 0.5, already counts as set.
    renderer.SetReceiveShadows(value > 0.001f || value < -0.001f);
}

void RegisterTrailRendererType()
{
    // A record that already has a type ID is registered, so repeated calls do nothing.
    if (TrailRenderer::s_TypeRecord.persistentTypeID != -1)
        return;
    // The registered base is Renderer, although the C++ base class is PolylineRenderer.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TrailRenderer::s_TypeRecord, &Renderer::s_TypeRecord, "TrailRenderer",
        "", TrailRenderer::kClassID, int32_t(sizeof(TrailRenderer)), false, false);
    s_Info.factory = ProduceObjectOfClass<TrailRenderer>;
    s_Info.initializeClass = [] { TrailRenderer::InitializeClass(); };
    s_Info.cleanupClass = [] { TrailRenderer::CleanupClass(); };
    TypeRegistry::RegisterType(s_Info);
}
