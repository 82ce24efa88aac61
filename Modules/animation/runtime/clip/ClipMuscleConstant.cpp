/*
 * Turns the raw curve values of a clip into root, goal and human pose data through an index array
 * that maps each binding to a curve, with -1 for unbound. One set of templates reads the bindings,
 * whether the values come from an evaluated output or from the stored start and stop values.
 * Precompute fills those stored values and the start and stop transforms, and should run before
 * ComputeAverageSpeed, which may read m_StartX. The computing methods evaluate into temporary
 * outputs that are released on return.
 */
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// The range is half open, so neighbouring binding groups can share a boundary constant without
// overlapping.
bool AnyBound(const int32_t* indices, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i)
        if (indices[i] != -1)
            return true;
    return false;
}

// Binding b's value through the index array, or the fallback when it is unbound.
template<typename Read>
float BindingValue(const ClipMuscleConstant& constant, int32_t b, float fallback, Read read)
{
    const int32_t index = constant.m_IndexArray[b];
    // read runs only for bound entries, so a group with no bindings never touches the value array.
    return index == -1 ? fallback : read(index);
}

template<typename Read>
xform GroupX(const ClipMuscleConstant& constant, int32_t b, Read read)
{
    xform x;
    // A group is seven consecutive bindings: position x, y, z, then rotation x, y, z, w.
    x.t = float3{BindingValue(constant, b, 0.0f, read), BindingValue(constant, b + 1, 0.0f, read), BindingValue(constant, b + 2, 0.0f, read), 0.0f};
    // The w fallback of 1 makes an unbound rotation the identity. Normalizing is needed because
    // the four components are interpolated as separate curves and need not form a unit quaternion.
    x.q = quat::Normalize(float4{BindingValue(constant, b + 3, 0.0f, read), BindingValue(constant, b + 4, 0.0f, read),
        BindingValue(constant, b + 5, 0.0f, read), BindingValue(constant, b + 6, 1.0f, read)});
    x.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return x;
}

template<typename Read>
void HumanPoseFrom(const ClipMuscleConstant& constant, HumanPose& pose, Read read)
{
    pose.m_RootX = GroupX(constant, kFirstRootBinding, read);
    for (int32_t g = 0; g < kLastGoal; ++g)
    {
        // Goals are packed seven bindings apart, so goal 2 starts at kFirstGoalBinding + 14. Only
        // position and rotation are assigned; other goal fields keep what the caller's pose held.
        const xform goal = GroupX(constant, kFirstGoalBinding + 7 * g, read);
        pose.m_GoalArray[g].m_X.t = float3{goal.t.x, goal.t.y, goal.t.z, 0.0f};
        pose.m_GoalArray[g].m_X.q = goal.q;
    }
    for (int32_t i = 0; i < kLastDoF; ++i)
        pose.m_DoFArray[i] = BindingValue(constant, kFirstMuscleBinding + i, 0.0f, read);
    for (int32_t j = 0; j < kLastHandDoF; ++j)
    {
        pose.m_LeftHandPose.m_DoFArray[j] = BindingValue(constant, kFirstLeftHandBinding + j, 0.0f, read);
        pose.m_RightHandPose.m_DoFArray[j] = BindingValue(constant, kFirstRightHandBinding + j, 0.0f, read);
    }
    for (int32_t k = 0; k < kLastTDoF; ++k)
    {
        // Each entry takes three bindings, and the fourth component is set to 0.
        const int32_t b = kFirstTDoFBinding + 3 * k;
        pose.m_TDoFArray[k] = float4{BindingValue(constant, b, 0.0f, read), BindingValue(constant, b + 1, 0.0f, read),
            BindingValue(constant, b + 2, 0.0f, read), 0.0f};
    }
}

// The rotation about the vertical axis by degrees.
float4 VerticalRotation(float degrees)
{
    // Converts degrees to radians and halves them, as a quaternion stores the half angle. For 90
    // degrees half is about 0.785, giving (0, 0.707, 0, 0.707).
    const float half = degrees * 0.017453292f * 0.5f;
    return float4{0.0f, std::sin(half), 0.0f, std::cos(half)};
}

// The part of q that turns about the vertical axis: q with its tilt of the up axis
// taken out, identity when nothing is left.
float4 VerticalPart(const float4& q)
{
    // Shows where q sends the up axis; any departure from up is the tilt to remove. A purely
    // vertical turn leaves u at (0, 1, 0), so r is (0, 0, 0, 2) and the product normalizes back to
    // q.
    const float4 u = quat::Rotate(q, float4{0.0f, 1.0f, 0.0f, 0.0f});
    const float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    // u x (0, 1, 0) and u . (0, 1, 0) + |u|: the shortest rotation from u to up.
    const float4 r{-u.z, 0.0f, u.x, u.y + length};
    const float4 yaw = quat::Mul(r, q);
    const float squared = yaw.x * yaw.x + yaw.y * yaw.y + yaw.z * yaw.z + yaw.w * yaw.w;
    // When q turns up to straight down, r vanishes and no heading can be recovered, so normalizing
    // would divide by nearly zero.
    if (squared <= 1e-30f)
        return float4{0.0f, 0.0f, 0.0f, 1.0f};
    return quat::Normalize(yaw);
}

// b relative to a, without a's scale.
xform Relative(const xform& a, const xform& b)
{
    const float4 conj = quat::Conj(a.q);
    // Turning the offset by the inverse of a's rotation expresses the movement in a's own axes, so
    // the same step forward gives the same result whatever way a faces.
    const float4 rotated = quat::Rotate(conj, float4{b.t.x - a.t.x, b.t.y - a.t.y, b.t.z - a.t.z, 0.0f});
    xform out;
    out.t = float3{rotated.x, rotated.y, rotated.z, 0.0f};
    out.q = quat::Mul(conj, b.q);
    out.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return out;
}

// Two outputs and one memory for evaluating the clip at two times.
struct ClipSamples
{
    // Held by reference, so the allocator must outlive this object.
    RuntimeAllocator& allocator;
    ClipOutput* first = nullptr;
    ClipOutput* second = nullptr;
    ClipMemory* memory = nullptr;

    ClipSamples(const Clip& clip, RuntimeAllocator& from) : allocator(from)
    {
        // Any of the three may fail independently. Users must check Valid before evaluating; the
        // destructor handles a partly built set because the destroy functions accept null.
        first = CreateClipOutput(clip, allocator);
        second = CreateClipOutput(clip, allocator);
        memory = CreateClipMemory(clip, allocator);
    }
    ~ClipSamples()
    {
        DestroyClipOutput(first, allocator);
        DestroyClipOutput(second, allocator);
        DestroyClipMemory(memory, allocator);
    }
    bool Valid() const { return first != nullptr && second != nullptr && memory != nullptr; }
};

void DeltaPoseFrom(const ClipMuscleConstant& constant, const float* first, const float* second, HumanPose& deltaPose, xform& leftFootX, xform& rightFootX)
{
    HumanPose start;
    HumanPose stop;
    // HumanPoseFrom does not assign every goal field, so both poses start from a reset state.
    start.Reset();
    stop.Reset();
    constant.GetHumanPose(first, start);
    constant.GetHumanPose(second, stop);
    HumanPoseSub(deltaPose, start, stop);
    // The foot transforms are goals 0 and 1 of the start pose, not of the difference.
    leftFootX = start.m_GoalArray[0].m_X;
    rightFootX = start.m_GoalArray[1].m_X;
}
} // namespace

ClipMuscleConstant::ClipMuscleConstant()
{
    m_DeltaPose.Reset();
    m_StartX = xformIdentity();
    m_StopX = xformIdentity();
    m_LeftFootStartX = xformIdentity();
    m_RightFootStartX = xformIdentity();
    // Zero would bind every entry to curve 0, so unbound must be set explicitly.
    for (int32_t& index : m_IndexArray)
        index = -1;
}

uint32_t ClipMuscleConstant::GetCurveCount() const
{
    // Without a clip the count is 0, so IsClipMuscleConstantValid then accepts only unbound
    // indices.
    return m_Clip.IsNull() ? 0 : m_Clip->GetCurveCount();
}

bool ClipMuscleConstant::HasMotionCurves() const
{
    return AnyBound(m_IndexArray, 0, kFirstRootBinding);
}

bool ClipMuscleConstant::HasRootCurves() const
{
    return AnyBound(m_IndexArray, kFirstRootBinding, kFirstGoalBinding);
}

bool ClipMuscleConstant::HasHumanCurves() const
{
    return AnyBound(m_IndexArray, kFirstGoalBinding, kHumanBindingCount);
}

xform ClipMuscleConstant::GetGroupX(const float* values, int32_t b) const
{
    return GroupX(*this, b, [values](int32_t i) { return values[i]; });
}

xform ClipMuscleConstant::GetGroupStartX(int32_t b) const
{
    // Reads the values stored by Precompute, so no clip evaluation is needed, but the deltas must
    // have been filled for bound entries.
    const ValueDelta* deltas = m_ValueArrayDelta.Get();
    return GroupX(*this, b, [deltas](int32_t i) { return deltas[i].m_Start; });
}

xform ClipMuscleConstant::GetGroupStopX(int32_t b) const
{
    const ValueDelta* deltas = m_ValueArrayDelta.Get();
    return GroupX(*this, b, [deltas](int32_t i) { return deltas[i].m_Stop; });
}

void ClipMuscleConstant::GetHumanPose(const float* values, HumanPose& pose) const
{
    HumanPoseFrom(*this, pose, [values](int32_t i) { return values[i]; });
}

void ClipMuscleConstant::GetHumanPoseFromDeltas(const ValueDelta* deltas, HumanPose& pose) const
{
    // Builds the pose from the start values; the stop values are not used.
    HumanPoseFrom(*this, pose, [deltas](int32_t i) { return deltas[i].m_Start; });
}

bool ClipMuscleConstant::Precompute(bool humanFlag)
{
    if (m_Clip.IsNull())
        return false;
    // Declared before samples so that it is destroyed after them, since their destructor returns
    // memory to it.
    HeapRuntimeAllocator temporary(kMemTempAlloc);
    ClipSamples samples(*m_Clip, temporary);
    if (!samples.Valid())
        return false;
    // The start goes first so that the shared memory can continue forward to a later stop time
    // instead of rewinding the stream.
    EvaluateClip(*m_Clip, m_StartTime, *samples.memory, *samples.first);
    EvaluateClip(*m_Clip, m_StopTime, *samples.memory, *samples.second);
    ValueDelta* deltas = m_ValueArrayDelta.Get();
    // Both outputs hold one value per clip curve, so the delta count must not exceed the curve
    // count. IsClipMuscleConstantValid requires the two to be equal.
    for (uint32_t i = 0; i < m_ValueArrayDeltaCount; ++i)
    {
        deltas[i].m_Start = samples.first->m_Values[i];
        deltas[i].m_Stop = samples.second->m_Values[i];
    }
    m_StartX = GetRootX(samples.first->m_Values);
    m_StopX = GetRootX(samples.second->m_Values);
    // Without the flag, the delta pose and the foot transforms keep their earlier values.
    if (humanFlag)
        DeltaPoseFrom(*this, samples.first->m_Values, samples.second->m_Values, m_DeltaPose, m_LeftFootStartX, m_RightFootStartX);
    return true;
}

bool ClipMuscleConstant::ComputeDeltaPose(HumanPose& deltaPose, xform& rootX1, xform& rootX2, xform& leftFootX, xform& rightFootX, float time1,
    float time2, RuntimeAllocator& allocator) const
{
    if (m_Clip.IsNull())
        return false;
    ClipSamples samples(*m_Clip, allocator);
    if (!samples.Valid())
        return false;
    // The two times may come in either order; an earlier second time makes the streamed cache
    // replay from its start. The stored members are left unchanged, and on failure so are the
    // output arguments.
    EvaluateClip(*m_Clip, time1, *samples.memory, *samples.first);
    EvaluateClip(*m_Clip, time2, *samples.memory, *samples.second);
    DeltaPoseFrom(*this, samples.first->m_Values, samples.second->m_Values, deltaPose, leftFootX, rightFootX);
    rootX1 = GetRootX(samples.first->m_Values);
    rootX2 = GetRootX(samples.second->m_Values);
    return true;
}

bool ClipMuscleConstant::ComputeAverageSpeed(int32_t sampleCount)
{
    if (m_Clip.IsNull())
        return false;
    HeapRuntimeAllocator temporary(kMemTempAlloc);
    ClipSamples samples(*m_Clip, temporary);
    if (!samples.Valid())
        return false;
    // sampleCount must be at least 1 and the stop time must differ from the start time, because
    // both n and step are used as divisors.
    const float n = float(sampleCount);
    const float step = (m_StopTime - m_StartTime) / n;
    const bool motion = HasMotionCurves();
    float4 offset = VerticalRotation(m_OrientationOffsetY);
    // Cancels the start rotation, so the heading is measured relative to the clip's first root
    // orientation plus the offset. This is where m_StartX must already be computed.
    if (m_KeepOriginalOrientation)
        offset = quat::Mul(offset, quat::Conj(m_StartX.q));
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float angular = 0.0f;
    xform previous = xformIdentity();
    float time = m_StartTime;
    // Takes sampleCount + 1 samples to get sampleCount differences. From 0 to 2 with a count of 4,
    // step is 0.5 and the samples fall at 0, 0.5, 1, 1.5 and 2. Moving 1 unit per step adds 2 each
    // time, and 8 / 4 gives an average of 2 units per second.
    for (int32_t i = 0; i <= sampleCount; ++i, time += step)
    {
        EvaluateClip(*m_Clip, time, *samples.memory, *samples.first);
        xform current;
        if (motion)
            current = GetMotionX(samples.first->m_Values);
        else
        {
            current = GetRootX(samples.first->m_Values);
            // Tilt is dropped so that leaning does not change the direction of travel. With
            // m_LoopBlendOrientation each sample gets the same rotation, so no turn accumulates.
            // Motion curves bypass this adjustment.
            current.q = quat::Mul(offset, VerticalPart(m_LoopBlendOrientation ? m_StartX.q : current.q));
        }
        // The first sample has no predecessor and just seeds previous.
        if (i > 0)
        {
            xform delta = Relative(previous, current);
            if (m_Mirror)
            {
                // Mirroring across the plane x = 0 flips the x movement and the y and z parts of
                // the rotation, while x and w of the rotation stay.
                delta.t.x = -delta.t.x;
                delta.q.y = -delta.q.y;
                delta.q.z = -delta.q.z;
            }
            velocity[0] += delta.t.x / step;
            velocity[1] += delta.t.y / step;
            velocity[2] += delta.t.z / step;
            // Keeps the division defined for a half turn, where w is close to 0. The ratio is the
            // same for q and -q, so the quaternion's sign does not matter. With y and w both 0.707
            // the angle is 2 * atan(1), about 1.571 radians, and a step of 0.5 makes that about
            // 3.14 radians per second.
            const float w = std::fabs(delta.q.w) < 1e-6f ? 1e-6f : delta.q.w;
            angular += 2.0f * std::atan(delta.q.y / w) / step;
        }
        previous = current;
    }
    m_AverageAngularSpeed = angular / n;
    m_AverageSpeed = float3{velocity[0] / n, velocity[1] / n, velocity[2] / n, 0.0f};
    // The blended axes are cleared after averaging, so their drift over the clip does not count as
    // speed.
    if (m_LoopBlendPositionXZ)
    {
        m_AverageSpeed.x = 0.0f;
        m_AverageSpeed.z = 0.0f;
    }
    if (m_LoopBlendPositionY)
        m_AverageSpeed.y = 0.0f;
    return true;
}

ClipMuscleConstant* CreateClipMuscleConstant(Clip* clip, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(ClipMuscleConstant), alignof(ClipMuscleConstant));
    if (memory == nullptr)
        return nullptr;
    ClipMuscleConstant* constant = new (memory) ClipMuscleConstant;
    // The clip is referenced, not taken over: neither the failure path below nor
    // DestroyClipMuscleConstant frees it.
    constant->m_Clip.Set(clip);
    const uint32_t count = clip != nullptr ? clip->GetCurveCount() : 0;
    if (count != 0)
    {
        void* deltas = allocator.Allocate(sizeof(ValueDelta) * count, alignof(ValueDelta));
        if (deltas == nullptr)
        {
            allocator.Deallocate(constant);
            return nullptr;
        }
        // Start and stop values read as 0 until Precompute fills them.
        memset(deltas, 0, sizeof(ValueDelta) * count);
        constant->m_ValueArrayDelta.Set(static_cast<ValueDelta*>(deltas));
        constant->m_ValueArrayDeltaCount = count;
    }
    return constant;
}

void DestroyClipMuscleConstant(ClipMuscleConstant* constant, RuntimeAllocator& allocator)
{
    if (constant == nullptr)
        return;
    // Frees the arrays before the block that holds their pointers.
    CallOptionalAllocatorFree(constant->m_ValueArrayReferencePose.Get(), allocator);
    CallOptionalAllocatorFree(constant->m_ValueArrayDelta.Get(), allocator);
    allocator.Deallocate(constant);
}

bool IsClipMuscleConstantValid(const ClipMuscleConstant& constant)
{
    const uint32_t curves = constant.GetCurveCount();
    for (int32_t index : constant.m_IndexArray)
        if (index != -1 && (index < 0 || uint32_t(index) >= curves))
            return false;
    // A null array counts as empty whatever its stored count says. The deltas must then match the
    // curve count, while the reference pose may be missing altogether.
    const uint32_t deltas = constant.m_ValueArrayDelta.IsNull() ? 0 : constant.m_ValueArrayDeltaCount;
    const uint32_t references = constant.m_ValueArrayReferencePose.IsNull() ? 0 : constant.m_ValueArrayReferencePoseCount;
    return deltas == curves && (references == 0 || references == curves);
}

void UpgradeClipMuscleConstantLoopTime(ClipMuscleConstant& constant)
{
    // Overwrites any value m_LoopTime already held, so this belongs to data that stored the blend
    // flag alone.
    constant.m_LoopTime = constant.m_LoopBlend;
}

void UpgradeClipMuscleConstantInsertedMuscles(ClipMuscleConstant& constant)
{
    constexpr int32_t kFirstInserted = 48;
    constexpr int32_t kInserted = 3;
    // One block move; the three inserted entries keep what they held (the stored
    // entries 48 to 50), as the data of those versions expects.
    for (int32_t i = kHumanBindingCount - 1; i >= kFirstInserted + kInserted; --i)
        constant.m_IndexArray[i] = constant.m_IndexArray[i - kInserted];
}
