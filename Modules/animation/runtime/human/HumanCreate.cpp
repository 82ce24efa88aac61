/*
 * Allocates a human and its arrays, then derives its root, scale and per-bone rotation axes from a
 * reference pose. HumanSetupFromPose is the main path: it stores root and default pose, then picks
 * for each mapped bone a neighbour to aim at and passes it with the bone's constant description to
 * SkeletonBuildAxes. HandBuildAxes feeds the same function for fingers. The results land in the
 * skeleton's Axes records, which HumanCopyAxes can carry to another human. The bone mapping must
 * be set first, since a bone with an index below 0 is skipped.
 */
#include "Modules/animation/runtime/human/HumanCreate.h"

#include "Modules/animation/runtime/human/HumanBody.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>
#include <new>

namespace
{
constexpr float kCreateDegreesToRadians = 0.017453292f;

// With w fixed at 1, x, y and z hold tangents of half angles: -0.268 in x means -30 degrees about
// x and 0.839 means 80 degrees, once SkeletonBuildAxes has normalised its product.
BoneAxesDescription CreateDescription(float px, float py, float pz, float4 up, float4 min, float4 max, float4 signs, int32_t selector)
{
    return BoneAxesDescription{float4{px, py, pz, 1.0f}, up, min, max, float4{signs.x, signs.y, signs.z, 1.0f}, 1u, selector};
}

float4 CreateV(float x, float y, float z)
{
    return float4{x, y, z, 0.0f};
}

float4 CreateCross(const float4& a, const float4& b)
{
    return float4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float CreateLength(const float4& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

float4 CreateScale(const float4& a, float s)
{
    return float4{a.x * s, a.y * s, a.z * s, 0.0f};
}

// The default branch takes 0 as well as -3, so SkeletonBuildAxes tests for 0 before it asks.
float4 CreateSelectorAxis(int32_t selector)
{
    switch (selector)
    {
    case 1:
        return CreateV(1, 0, 0);
    case 2:
        return CreateV(0, 1, 0);
    case 3:
        return CreateV(0, 0, 1);
    case -1:
        return CreateV(-1, 0, 0);
    case -2:
        return CreateV(0, -1, 0);
    default:
        return CreateV(0, 0, -1);
    }
}

// Yields a skeleton node index, not a human bone id. List order is preference: {kChest,
// kUpperChest, kNeck, kHead} with only Neck and Head mapped gives the node of Neck.
int32_t CreateFirstMapped(const Human& human, std::initializer_list<int32_t> bones)
{
    for (int32_t bone : bones)
        if (human.m_HumanBoneIndex[bone] >= 0)
            return human.m_HumanBoneIndex[bone];
    return -1;
}

// Moves the mass rather than copying it, so the body's total is unchanged and a second call adds
// only zero.
void CreateMerge(Human& human, int32_t missing, int32_t into)
{
    if (human.m_HumanBoneIndex[missing] >= 0)
        return;
    human.m_HumanBoneMass[into] += human.m_HumanBoneMass[missing];
    human.m_HumanBoneMass[missing] = 0.0f;
}
} // namespace

void InitHuman(Human& human)
{
    ResetHuman(human);
    human.m_RootX.s.w = 1.0f;
}

Human* CreateHuman(Skeleton* skeleton, SkeletonPose* pose, uint32_t handleCount, uint32_t colliderCount, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(Human), alignof(Human));
    if (memory == nullptr)
        return nullptr;
    Human* human = new (memory) Human;
    // The defaults go in before any array is allocated, because a failed allocation below ends in
    // DestroyHuman, which reads both array pointers.
    InitHuman(*human);
    human->m_Skeleton = skeleton;
    human->m_SkeletonPose = pose;
    if (handleCount != 0)
    {
        void* handles = allocator.Allocate(sizeof(Handle) * handleCount, 16);
        if (handles == nullptr)
        {
            DestroyHuman(human, allocator);
            return nullptr;
        }
        human->m_Handles = static_cast<Handle*>(handles);
        human->m_HandlesCount = handleCount;
        for (uint32_t i = 0; i < handleCount; ++i)
            new (&human->m_Handles[i]) Handle;
    }
    if (colliderCount != 0)
    {
        void* colliders = allocator.Allocate(sizeof(Collider) * colliderCount, 16);
        if (colliders == nullptr)
        {
            DestroyHuman(human, allocator);
            return nullptr;
        }
        human->m_ColliderArray = static_cast<Collider*>(colliders);
        human->m_ColliderCount = colliderCount;
        for (uint32_t i = 0; i < colliderCount; ++i)
            new (&human->m_ColliderArray[i]) Collider;
    }
    return human;
}

void DestroyHuman(Human* human, RuntimeAllocator& allocator)
{
    if (human == nullptr)
        return;
    // The arrays go first, since their pointers live in the record that is freed last.
    CallOptionalAllocatorFree(human->m_Handles.Get(), allocator);
    CallOptionalAllocatorFree(human->m_ColliderArray.Get(), allocator);
    allocator.Deallocate(human);
}

// The calls run inward along the trunk, so mass can travel several steps. With Neck 1, UpperChest
// 2 and Chest 3, and only the first two unmapped, UpperChest becomes 3 and then Chest 6. In
// reverse order the mass of Neck would stay on an unmapped UpperChest.
void HumanMergeMissingBoneMasses(Human& human)
{
    CreateMerge(human, kNeck, kUpperChest);
    CreateMerge(human, kLeftShoulder, kUpperChest);
    CreateMerge(human, kRightShoulder, kUpperChest);
    CreateMerge(human, kUpperChest, kChest);
    CreateMerge(human, kChest, kSpine);
    CreateMerge(human, kLeftToes, kLeftFoot);
    CreateMerge(human, kRightToes, kRightFoot);
}

// Rows follow HumanBoneId, so a change to that enum must be repeated here. The index is not
// checked and must be 0 to 24. Left and right rows share their limits, while differing signs
// mirror the direction of a positive turn.
const BoneAxesDescription& HumanBoneAxesDescription(int32_t bone)
{
    static const BoneAxesDescription kBones[kLastBone] = {
        CreateDescription(0, 0, 0, CreateV(-1, 0, 0), CreateV(-40, -40, -40), CreateV(40, 40, 40), CreateV(1, 1, 1), 0),
        CreateDescription(-0.268f, 0, 0, CreateV(1, 0, 0), CreateV(-60, -60, -90), CreateV(60, 60, 50), CreateV(1, 1, 1), 0),
        CreateDescription(-0.268f, 0, 0, CreateV(1, 0, 0), CreateV(-60, -60, -90), CreateV(60, 60, 50), CreateV(-1, -1, 1), 0),
        CreateDescription(0.839f, 0, 0, CreateV(1, 0, 0), CreateV(-90, 0, -80), CreateV(90, 0, 80), CreateV(1, 1, -1), 0),
        CreateDescription(0.839f, 0, 0, CreateV(1, 0, 0), CreateV(-90, 0, -80), CreateV(90, 0, 80), CreateV(-1, 1, -1), 0),
        CreateDescription(0, 0, 0, CreateV(1, 0, 0), CreateV(0, -30, -50), CreateV(0, 30, 50), CreateV(1, 1, 1), -2),
        CreateDescription(0, 0, 0, CreateV(1, 0, 0), CreateV(0, -30, -50), CreateV(0, 30, 50), CreateV(1, -1, 1), -2),
        CreateDescription(0, 0, 0, CreateV(-1, 0, 0), CreateV(-40, -40, -40), CreateV(40, 40, 40), CreateV(1, 1, 1), 0),
        CreateDescription(0, 0, 0, CreateV(-1, 0, 0), CreateV(-40, -40, -40), CreateV(40, 40, 40), CreateV(1, 1, 1), 0),
        CreateDescription(0, 0, 0, CreateV(-1, 0, 0), CreateV(-20, -20, -20), CreateV(20, 20, 20), CreateV(1, 1, 1), 0),
        CreateDescription(0, 0, 0, CreateV(-1, 0, 0), CreateV(-40, -40, -40), CreateV(40, 40, 40), CreateV(1, 1, 1), 0),
        CreateDescription(0, 0, 0, CreateV(-1, 0, 0), CreateV(-40, -40, -40), CreateV(40, 40, 40), CreateV(1, 1, 1), 2),
        CreateDescription(0, 0, 0, CreateV(0, 0, 1), CreateV(0, -15, -15), CreateV(0, 15, 30), CreateV(1, 1, -1), 0),
        CreateDescription(0, 0, 0, CreateV(0, 0, 1), CreateV(0, -15, -15), CreateV(0, 15, 30), CreateV(1, 1, 1), 0),
        CreateDescription(0, 0.268f, 0.364f, CreateV(0, 0, 1), CreateV(-90, -100, -60), CreateV(90, 100, 100), CreateV(1, 1, -1), 0),
        CreateDescription(0, -0.268f, -0.364f, CreateV(0, 0, 1), CreateV(-90, -100, -60), CreateV(90, 100, 100), CreateV(-1, 1, 1), 0),
        CreateDescription(0, 0.839f, 0, CreateV(0, 1, 0), CreateV(-90, 0, -80), CreateV(90, 0, 80), CreateV(1, 1, -1), 0),
        CreateDescription(0, -0.839f, 0, CreateV(0, 1, 0), CreateV(-90, 0, -80), CreateV(90, 0, 80), CreateV(-1, 1, 1), 0),
        CreateDescription(0, 0, 0, CreateV(0, 0, 1), CreateV(0, -40, -80), CreateV(0, 40, 80), CreateV(1, 1, -1), 0),
        CreateDescription(0, 0, 0, CreateV(0, 0, 1), CreateV(0, -40, -80), CreateV(0, 40, 80), CreateV(1, 1, 1), 0),
        CreateDescription(0, 0, 0, CreateV(1, 0, 0), CreateV(0, 0, -50), CreateV(0, 0, 50), CreateV(1, 1, 1), 3),
        CreateDescription(0, 0, 0, CreateV(1, 0, 0), CreateV(0, 0, -50), CreateV(0, 0, 50), CreateV(1, 1, 1), 3),
        CreateDescription(0, 0, 0, CreateV(1, 0, 0), CreateV(0, -20, -10), CreateV(0, 20, 15), CreateV(1, 1, -1), 3),
        CreateDescription(0, 0, 0, CreateV(1, 0, 0), CreateV(0, -20, -10), CreateV(0, 20, 15), CreateV(1, -1, -1), 3),
        CreateDescription(0.09f, 0, 0, CreateV(1, 0, 0), CreateV(0, -10, -10), CreateV(0, 10, 10), CreateV(1, 1, -1), 3),
    };
    return kBones[bone];
}

const BoneAxesDescription& HandBoneAxesDescription(int32_t fingerBone)
{
    // Both x limits are 0, so fingers have no twist range. The arguments give both minimums first,
    // y then z, and then both maximums.
    const auto finger = [](float py, float pz, float4 up, float minY, float minZ, float maxY, float maxZ, float4 signs) {
        return CreateDescription(0, py, pz, up, CreateV(0, minY, minZ), CreateV(0, maxY, maxZ), signs, 0);
    };
    // Serves the second and third phalanx of the last four fingers: 45 degrees either way on z
    // alone, with a pre-rotation of about 36.5 degrees (twice the arc tangent of 0.33).
    const BoneAxesDescription outer = finger(0, 0.33f, CreateV(0, 0, 1), 0, -45, 0, 45, CreateV(-1, 1, -1));
    static const BoneAxesDescription kFingers[kLastHandBone] = {
        finger(0.125f, 0.125f, CreateV(0, 1, 0), -25, -20, 25, 20, CreateV(-1, -1, 1)),
        finger(-0.2f, 0, CreateV(0, 1, 0), 0, -40, 0, 35, CreateV(-1, 1, 1)),
        finger(-0.2f, 0, CreateV(0, 1, 0), 0, -40, 0, 35, CreateV(-1, 1, 1)),
        finger(0.08f, 0.3f, CreateV(0, 0, 1), -20, -50, 20, 50, CreateV(-1, -1, -1)),
        outer,
        outer,
        finger(0.04f, 0.3f, CreateV(0, 0, 1), -7.5f, -50, 7.5f, 50, CreateV(-1, -1, -1)),
        outer,
        outer,
        finger(-0.04f, 0.3f, CreateV(0, 0, 1), -7.5f, -50, 7.5f, 50, CreateV(-1, 1, -1)),
        outer,
        outer,
        finger(-0.08f, 0.3f, CreateV(0, 0, 1), -20, -50, 20, 50, CreateV(-1, 1, -1)),
        outer,
        outer,
    };
    return kFingers[fingerBone];
}

// Builds a frame in the global reference pose whose x axis runs along the bone and whose y axis is
// up cross x, then stores it relative to the bone and to its parent. A negative x reverses the
// vector to the child, for bones that can only look back at a neighbour nearer the root.
void SkeletonBuildAxes(Skeleton& skeleton, const SkeletonPose& global, const BoneAxesDescription& d, int32_t node, int32_t child, bool normal,
    float x)
{
    const int32_t axesId = skeleton.m_Node[node].m_AxesId;
    if (axesId < 0)
        return;
    Axes& axes = skeleton.m_AxesArray[axesId];
    axes.m_Limit.m_Min = float3{d.m_MinDegrees.x * kCreateDegreesToRadians, d.m_MinDegrees.y * kCreateDegreesToRadians,
        d.m_MinDegrees.z * kCreateDegreesToRadians, 0.0f};
    axes.m_Limit.m_Max = float3{d.m_MaxDegrees.x * kCreateDegreesToRadians, d.m_MaxDegrees.y * kCreateDegreesToRadians,
        d.m_MaxDegrees.z * kCreateDegreesToRadians, 0.0f};
    // normal false gives the mirrored form: the x and z signs flip here, and negating w below
    // inverts the pre-rotation, as (x, y, z, -w) is the same turn as (-x, -y, -z, w).
    axes.m_Sgn = normal ? float3{d.m_Signs.x, d.m_Signs.y, d.m_Signs.z, 0.0f} : float3{-d.m_Signs.x, d.m_Signs.y, -d.m_Signs.z, 0.0f};
    axes.m_Type = d.m_Type;
    axes.m_Length = 1.0f;
    const float4 pre = normal ? d.m_PreQ : float4{d.m_PreQ.x, d.m_PreQ.y, d.m_PreQ.z, -d.m_PreQ.w};

    float4 X = CreateV(1, 0, 0), Y = CreateV(0, 0, 1), Z = CreateV(0, 1, 0);
    const float4 v{d.m_Up.x, d.m_Up.y, d.m_Up.z, 0.0f};
    if (child != -1)
    {
        const float3& a = global.m_X[node].t;
        const float3& b = global.m_X[child].t;
        const float4 dir = CreateScale(CreateV(b.x - a.x, b.y - a.y, b.z - a.z), x);
        const float length = CreateLength(dir);
        const float4 side = CreateCross(v, dir);
        const float sideLength = CreateLength(side);
        // Fails when child and node coincide or the bone runs parallel to up. No side axis exists
        // then, so the default frame and length 1 stay.
        if (length > 1e-15f && sideLength > 1e-15f)
        {
            axes.m_Length = length;
            X = CreateScale(dir, 1.0f / length);
            Y = CreateScale(side, 1.0f / sideLength);
            Z = CreateCross(X, Y);
        }
    }
    // Replaces the axes found from the child but not the length, so a bone can take its length
    // from a neighbour and its direction from the description. For the head, up (-1, 0, 0) and
    // selector 2 give X (0, 1, 0), Y (0, 0, -1) and Z (-1, 0, 0).
    if (d.m_Selector != 0)
    {
        const float4 a = CreateSelectorAxis(d.m_Selector);
        const float4 side = CreateCross(v, a);
        const float sideLength = CreateLength(side);
        if (sideLength > 1e-15f)
        {
            X = a;
            Y = CreateScale(side, 1.0f / sideLength);
            Z = CreateCross(X, Y);
        }
    }
    axes.m_Length = std::fabs(x) * axes.m_Length;
    const float4 frame = QuaternionFromFrame(X, Y, Z);
    // Global rotation times m_PostQ gives the frame back.
    axes.m_PostQ = quat::Normalize(quat::Mul(quat::Conj(global.m_X[node].q), frame));
    const int32_t parent = skeleton.m_Node[node].m_ParentId;
    const float4 parentConj = parent >= 0 ? quat::Conj(global.m_X[parent].q) : float4{0.0f, 0.0f, 0.0f, 1.0f};
    // Parent rotation times m_PreQ is the frame turned by pre. With pre the identity, conj(m_PreQ)
    // * local * m_PostQ is the identity in the reference pose; any other pre moves that zero
    // point. Normalising is needed because pre is not unit length.
    axes.m_PreQ = quat::Normalize(quat::Mul(quat::Mul(parentConj, pre), frame));
}

void HandBuildAxes(const Hand& hand, const SkeletonPose& global, Skeleton& skeleton, bool normal)
{
    for (int32_t i = 0; i < kLastHandBone; ++i)
    {
        const int32_t node = hand.m_HandBoneIndex[i];
        if (node < 0)
            continue;
        const int32_t phalanx = i % kLastPhalanx;
        // The phalanx tests keep both neighbours inside one finger: bone 5 ends finger 1, so its
        // next is -1 and not bone 6.
        const int32_t next = phalanx + 1 < kLastPhalanx ? hand.m_HandBoneIndex[i + 1] : -1;
        const int32_t previous = phalanx > 0 ? hand.m_HandBoneIndex[i - 1] : -1;
        int32_t child = -1;
        float factor = 1.0f;
        if (phalanx < kLastPhalanx - 1 && next >= 0)
            child = next;
        else if (phalanx > 0 && previous >= 0)
        {
            // The minus sign makes the axis run outward, from the previous joint through this one.
            // A first phalanx without a next keeps child -1 and gets the default frame.
            child = previous;
            factor = -0.75f;
        }
        SkeletonBuildAxes(skeleton, global, HandBoneAxesDescription(i), node, child, normal, factor);
    }
}

void HumanSetupFromPose(Human& human, const SkeletonPose& global)
{
    human.m_RootX = xformIdentity();
    human.m_RootX.s.w = 1.0f;
    const float4 orientation = HumanBodyOrientation(human, global);
    const float4 centre = HumanCenterOfMass(human, global);
    human.m_RootX.t = float3{centre.x, centre.y, centre.z, 0.0f};
    human.m_RootX.q = orientation;
    // The height of the mass centre serves as body size, so the reference pose has to stand on y
    // 0. HumanGoalHintFromPose scales its knee offset by it.
    human.m_Scale = centre.y;
    Skeleton& skeleton = *human.m_Skeleton;
    SkeletonPoseComputeLocal(skeleton, global, *human.m_SkeletonPose);

    const auto mapped = [&](std::initializer_list<int32_t> bones) { return CreateFirstMapped(human, bones); };
    for (int32_t bone = 0; bone < kLastBone; ++bone)
    {
        const int32_t node = human.m_HumanBoneIndex[bone];
        if (node < 0)
            continue;
        int32_t child = -1;
        float factor = 1.0f;
        switch (bone)
        {
        case kHips:
            child = mapped({kSpine});
            break;
        case kLeftUpperLeg:
        case kRightUpperLeg:
        case kLeftLowerLeg:
        case kRightLowerLeg:
            // Left and right ids alternate, so + 2 is the next joint on the same side:
            // LeftUpperLeg 1, LeftLowerLeg 3, LeftFoot 5.
            child = mapped({bone + 2});
            break;
        case kLeftFoot:
        case kRightFoot:
            // The foot's selector aims it straight down without a child, so its length is just the
            // size of this factor: an ankle at y 0.1 gives 0.1.
            factor = -global.m_X[node].t.y;
            break;
        case kSpine:
            child = mapped({kChest, kUpperChest, kNeck, kHead});
            break;
        case kChest:
            child = mapped({kUpperChest, kNeck, kHead});
            break;
        case kUpperChest:
            child = mapped({kNeck, kHead});
            break;
        case kNeck:
            child = mapped({kHead});
            break;
        case kHead:
            // The head's selector sets its direction, so the neighbour matters for the length
            // alone. The factor shrinks as the neighbour gets farther away.
            if ((child = mapped({kNeck})) >= 0)
                factor = -1.0f;
            else if ((child = mapped({kChest})) >= 0)
                factor = -0.5f;
            else
            {
                child = mapped({kSpine});
                factor = -0.25f;
            }
            break;
        case kLeftShoulder:
        case kRightShoulder:
        case kLeftUpperArm:
        case kRightUpperArm:
        case kLeftLowerArm:
        case kRightLowerArm:
            child = mapped({bone + 2});
            break;
        case kLeftHand:
        case kRightHand:
            // No body bone lies beyond a hand, so it looks back at its lower arm (18 - 2 = 16),
            // and the minus sign continues the forearm outward.
            child = mapped({bone - 2});
            factor = -0.5f;
            break;
        case kLeftToes:
        case kRightToes:
            // 20 - 15 and 21 - 15 are the feet. Only the distance counts, since selector 3 points
            // the toes along +z.
            child = mapped({bone - 15});
            factor = 0.5f;
            break;
        default:
            factor = 0.1f;
            break;
        }
        SkeletonBuildAxes(skeleton, global, HumanBoneAxesDescription(bone), node, child, true, factor);
    }
}

// Bones are matched by human id, so the two skeletons may number their nodes differently. Where
// either side lacks the mapping or the axes record, the destination keeps its own axes. Finger
// axes are not touched.
void HumanCopyAxes(const Human& source, Human& destination)
{
    const Skeleton& from = *source.m_Skeleton;
    Skeleton& to = *destination.m_Skeleton;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
    {
        const int32_t a = source.m_HumanBoneIndex[bone], b = destination.m_HumanBoneIndex[bone];
        if (a < 0 || b < 0)
            continue;
        const int32_t axesA = from.m_Node[a].m_AxesId, axesB = to.m_Node[b].m_AxesId;
        if (axesA >= 0 && axesB >= 0)
            to.m_AxesArray[axesB] = from.m_AxesArray[axesA];
    }
}
