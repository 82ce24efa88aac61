/*
 * Provides the quaternion, xform and affine arithmetic of skeleton poses, creates and destroys
 * skeletons, poses and masks, and converts poses between local and global space. The whole-pose
 * passes rely on parents standing before their children, so one loop over the nodes is enough,
 * while the chain versions walk parent links between a node and a stop node. Poses carry no link
 * to their skeleton, so callers must pass arrays large enough for its nodes. Objects made by a
 * Create function go back through the matching Destroy function with the same allocator.
 */
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// The aligned load needs the value on a 16-byte boundary, as does the aligned store in Store.
__m128 Load(const float4& v)
{
    return _mm_load_ps(&v.x);
}

float4 Store(__m128 v)
{
    float4 out;
    _mm_store_ps(&out.x, v);
    return out;
}

// Template arguments name the source lane for x, y, z and w in that order, so Shuffle<1, 0, 0, 3>
// gives (y, x, x, w). _MM_SHUFFLE takes the highest lane first, hence the reversal.
template<int X, int Y, int Z, int W>
__m128 Shuffle(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(W, Z, Y, X));
}

__m128 Signs(float x, float y, float z, float w)
{
    return _mm_set_ps(w, z, y, x);
}

float4 AsFloat4(const float3& v)
{
    return float4{v.x, v.y, v.z, v.w};
}

float3 AsFloat3(const float4& v)
{
    return float3{v.x, v.y, v.z, v.w};
}

// Returns raw memory, so the caller must construct the elements. A count of zero gives null
// without counting as a failure, and failed is only ever raised, so several allocations can share
// one flag and be checked once.
template<typename T>
T* AllocateArray(uint32_t count, RuntimeAllocator& allocator, bool& failed)
{
    if (count == 0)
        return nullptr;
    void* memory = allocator.Allocate(size_t(count) * sizeof(T), alignof(T));
    failed = failed || memory == nullptr;
    return static_cast<T*>(memory);
}

int32_t Parent(const Skeleton& skeleton, int32_t node)
{
    return skeleton.m_Node[node].m_ParentId;
}

// q must have unit length, or the matrix is no rotation. The columns' fourth lanes are zero, so a
// finite w of the vector comes out unchanged.
inline __m128 RotateVector(__m128 qv, __m128 vv)
{
    // v + (R - I) v with R the rotation matrix of q. The columns of R - I, lane by
    // lane in the scalar order of operations (so the result is that of the scalar
    // form bit for bit), all in registers:
    //   c0 = (-2 (yy + zz), 2 (xy + wz), 2 (xz - wy), 0)
    //   c1 = (2 (xy - wz), -2 (xx + zz), 2 (yz + wx), 0)
    //   c2 = (2 (xz + wy), 2 (yz - wx), -2 (xx + yy), 0)
    const __m128 xyz0 = _mm_and_ps(qv, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
    const __m128 s0 = _mm_add_ps(_mm_mul_ps(Shuffle<1, 0, 0, 3>(xyz0), Shuffle<1, 1, 2, 3>(xyz0)),
        _mm_mul_ps(_mm_mul_ps(Shuffle<2, 3, 3, 3>(qv), Shuffle<2, 2, 1, 3>(qv)), Signs(1, 1, -1, 0)));
    const __m128 s1 = _mm_add_ps(_mm_mul_ps(Shuffle<0, 0, 1, 3>(xyz0), Shuffle<1, 0, 2, 3>(xyz0)),
        _mm_mul_ps(_mm_mul_ps(Shuffle<3, 2, 3, 3>(qv), Shuffle<2, 2, 0, 3>(qv)), Signs(-1, 1, 1, 0)));
    const __m128 s2 = _mm_add_ps(_mm_mul_ps(Shuffle<0, 1, 0, 3>(xyz0), Shuffle<2, 2, 0, 3>(xyz0)),
        _mm_mul_ps(_mm_mul_ps(Shuffle<3, 3, 1, 3>(qv), Shuffle<1, 0, 1, 3>(qv)), Signs(1, -1, 1, 0)));
    const __m128 c0 = _mm_mul_ps(s0, Signs(-2, 2, 2, 0));
    const __m128 c1 = _mm_mul_ps(s1, Signs(2, -2, 2, 0));
    const __m128 c2 = _mm_mul_ps(s2, Signs(2, 2, -2, 0));
    __m128 r = _mm_add_ps(vv, _mm_mul_ps(c0, Shuffle<0, 0, 0, 0>(vv)));
    r = _mm_add_ps(r, _mm_mul_ps(c1, Shuffle<1, 1, 1, 1>(vv)));
    r = _mm_add_ps(r, _mm_mul_ps(c2, Shuffle<2, 2, 2, 2>(vv)));
    return r;
}
}

namespace quat
{
// Applied to a vector, p * q turns by q first and then by p, which is why parents stand on the
// left throughout. The result is not normalised.
float4 Mul(const float4& p, const float4& q)
{
    // Hamilton product, four-wide with constant sign vectors.
    const __m128 a = Load(p), b = Load(q);
    __m128 r = _mm_mul_ps(Shuffle<3, 3, 3, 3>(a), b);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(Shuffle<0, 1, 2, 0>(a), Shuffle<3, 3, 3, 0>(b)), Signs(1, 1, 1, -1)));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(Shuffle<1, 2, 0, 1>(a), Shuffle<2, 0, 1, 1>(b)), Signs(1, 1, 1, -1)));
    // All four lanes of this last term are negative, so it is subtracted whole; the two terms
    // before it need only w negated.
    r = _mm_sub_ps(r, _mm_mul_ps(Shuffle<2, 0, 1, 2>(a), Shuffle<1, 2, 0, 2>(b)));
    return Store(r);
}

// This is the inverse rotation only when q has unit length; no division by the squared length
// takes place.
float4 Conj(const float4& q)
{
    return Store(_mm_mul_ps(Load(q), Signs(-1, -1, -1, 1)));
}

// Refines the hardware estimate of 1 / sqrt(d) with one Newton step, r * 0.5 * (3 - d * r * r).
// For d = 4 and an estimate of 0.49 that gives 0.245 * 2.0396, about 0.4997, against the exact
// 0.5.
float4 Normalize(const float4& q)
{
    const __m128 v = Load(q);
    __m128 d = _mm_mul_ps(v, v);
    // Two swapped additions leave the sum of all four squares in every lane, so the scale applies
    // to the whole vector at once.
    d = _mm_add_ps(d, Shuffle<1, 0, 3, 2>(d));
    d = _mm_add_ps(d, Shuffle<2, 3, 0, 1>(d));
    // The constants are set by bit pattern to fix the exact floats; replacing them with decimal
    // literals can change the low bits of every normalised rotation.
    uint32_t bits = 0x3F7FFFFD;
    float scale;
    memcpy(&scale, &bits, 4);
    bits = 0x40400001;
    float three;
    memcpy(&three, &bits, 4);
    __m128 r = _mm_min_ps(_mm_mul_ps(_mm_rsqrt_ps(d), _mm_set1_ps(scale)), _mm_set1_ps(FLT_MAX));
    r = _mm_mul_ps(_mm_mul_ps(r, _mm_set1_ps(0.5f)), _mm_sub_ps(_mm_set1_ps(three), _mm_mul_ps(_mm_mul_ps(d, r), r)));
    return Store(_mm_mul_ps(v, r));
}

float4 Rotate(const float4& q, const float4& v)
{
    return Store(RotateVector(Load(q), Load(v)));
}
}

// Takes lane-wise reciprocals by refining the hardware estimate with two Newton steps, so 4 gives
// 0.25 and -2 gives -0.5. Lanes with a magnitude below 1e-9 give 0 instead of a huge or infinite
// value, so a collapsed scale axis yields zeros in InverseCompose.
float4 ScaleReciprocal(const float4& value)
{
    const __m128 x = Load(value);
    uint32_t bits = 0x40000002;
    float two;
    memcpy(&two, &bits, 4);
    const __m128 r0 = _mm_rcp_ps(x);
    const __m128 r1 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(two), _mm_mul_ps(x, r0)), r0);
    __m128 r2 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(x, r1)), r1);
    // An infinite input has the estimate 0, and infinity times 0 makes the refinement NaN; the raw
    // estimate is kept for such lanes.
    const __m128 isNaN = _mm_cmpunord_ps(r2, r2);
    r2 = _mm_or_ps(_mm_and_ps(isNaN, r0), _mm_andnot_ps(isNaN, r2));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 tiny = _mm_cmplt_ps(magnitude, _mm_set1_ps(1e-9f));
    return Store(_mm_andnot_ps(tiny, r2));
}

// Scales the local translation by the parent, rotates it, then adds the parent's translation: with
// parent t.x = 1, scale 2 and no rotation, a local t.x of 3 lands at 7. Scales multiply by
// component, so the shear of a rotated child under uneven scale is not represented; the affine
// functions do keep it.
xform Compose(const xform& parent, const xform& local)
{
    xform out;
    const __m128 scaled = _mm_mul_ps(_mm_load_ps(&parent.s.x), _mm_load_ps(&local.t.x));
    _mm_store_ps(&out.t.x, _mm_add_ps(_mm_load_ps(&parent.t.x), RotateVector(Load(parent.q), scaled)));
    out.q = quat::Mul(parent.q, local.q);
    out.s = AsFloat3(Store(_mm_mul_ps(Load(AsFloat4(parent.s)), Load(AsFloat4(local.s)))));
    return out;
}

// Undoes Compose in reverse order: subtract the translation, rotate back, then divide by the
// scale. With the same parent, 7 becomes (7 - 1) / 2 = 3. parent.q must have unit length, since
// its conjugate serves as the inverse.
xform InverseCompose(const xform& global, const xform& parent)
{
    xform out;
    const float4 inverseScale = ScaleReciprocal(AsFloat4(parent.s));
    const float4 conj = quat::Conj(parent.q);
    const float4 delta = Store(_mm_sub_ps(Load(AsFloat4(global.t)), Load(AsFloat4(parent.t))));
    out.t = AsFloat3(Store(_mm_mul_ps(Load(quat::Rotate(conj, delta)), Load(inverseScale))));
    out.q = quat::Mul(conj, global.q);
    out.s = AsFloat3(Store(_mm_mul_ps(Load(AsFloat4(global.s)), Load(inverseScale))));
    return out;
}

void AffineIdentity(affineX& x)
{
    x.m_Col[0] = float4{1, 0, 0, 0};
    x.m_Col[1] = float4{0, 1, 0, 0};
    x.m_Col[2] = float4{0, 0, 1, 0};
    x.m_Col[3] = float4{0, 0, 0, 0};
}

// The first three columns are the rotated unit axes times their scale, and the fourth is the
// translation. Its w stays 0 here, not 1, which AffineMul takes into account.
affineX AffineFromXform(const xform& x)
{
    affineX out;
    const float4 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float scale[3] = {x.s.x, x.s.y, x.s.z};
    for (int k = 0; k < 3; ++k)
        out.m_Col[k] = Store(_mm_mul_ps(Load(quat::Rotate(x.q, axes[k])), _mm_set1_ps(scale[k])));
    out.m_Col[3] = float4{x.t.x, x.t.y, x.t.z, 0};
    return out;
}

namespace
{
affineX AffineMul(const affineX& parent, const affineX& child)
{
    affineX out;
    for (int k = 0; k < 4; ++k)
    {
        const float4& c = child.m_Col[k];
        __m128 r = _mm_mul_ps(Load(parent.m_Col[0]), _mm_set1_ps(c.x));
        r = _mm_add_ps(r, _mm_mul_ps(Load(parent.m_Col[1]), _mm_set1_ps(c.y)));
        r = _mm_add_ps(r, _mm_mul_ps(Load(parent.m_Col[2]), _mm_set1_ps(c.z)));
        // Only the translation column is a point and needs the parent's translation added; the
        // axis columns are directions.
        if (k == 3)
            r = _mm_add_ps(r, Load(parent.m_Col[3]));
        out.m_Col[k] = Store(r);
    }
    out.m_Col[0].w = out.m_Col[1].w = out.m_Col[2].w = out.m_Col[3].w = 0.0f;
    return out;
}
}

// Makes four separate allocations and returns null if one fails, after releasing the others. Nodes
// start with parent -1 and no axes and ids start at 0, so the caller must fill in the parents
// before a skeleton of more than one node passes IsSkeletonValid.
Skeleton* CreateSkeleton(uint32_t nodeCount, uint32_t axesCount, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(Skeleton), alignof(Skeleton));
    if (memory == nullptr)
        return nullptr;
    Skeleton* skeleton = new (memory) Skeleton;
    bool failed = false;
    Node* nodes = AllocateArray<Node>(nodeCount, allocator, failed);
    uint32_t* ids = AllocateArray<uint32_t>(nodeCount, allocator, failed);
    Axes* axes = AllocateArray<Axes>(axesCount, allocator, failed);
    if (failed)
    {
        CallOptionalAllocatorFree(nodes, allocator);
        CallOptionalAllocatorFree(ids, allocator);
        CallOptionalAllocatorFree(axes, allocator);
        allocator.Deallocate(skeleton);
        return nullptr;
    }
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        new (nodes + i) Node;
        ids[i] = 0;
    }
    for (uint32_t i = 0; i < axesCount; ++i)
        new (axes + i) Axes;
    skeleton->m_Count = nodeCount;
    skeleton->m_Node = nodes;
    skeleton->m_ID = ids;
    skeleton->m_AxesCount = axesCount;
    skeleton->m_AxesArray = axes;
    return skeleton;
}

// The arrays go first because their pointers are read from the skeleton itself.
void DestroySkeleton(Skeleton* skeleton, RuntimeAllocator& allocator)
{
    if (skeleton == nullptr)
        return;
    CallOptionalAllocatorFree(skeleton->m_Node.Get(), allocator);
    CallOptionalAllocatorFree(skeleton->m_ID.Get(), allocator);
    CallOptionalAllocatorFree(skeleton->m_AxesArray.Get(), allocator);
    allocator.Deallocate(skeleton);
}

// Allocates nothing: the destination's arrays must already hold at least the source's node and
// axes counts. Its own counts are overwritten.
void CopySkeleton(const Skeleton& source, Skeleton& destination)
{
    destination.m_Count = source.m_Count;
    destination.m_AxesCount = source.m_AxesCount;
    for (uint32_t i = 0; i < source.m_Count; ++i)
    {
        destination.m_Node[i] = source.m_Node[i];
        destination.m_ID[i] = source.m_ID[i];
    }
    for (uint32_t i = 0; i < source.m_AxesCount; ++i)
        destination.m_AxesArray[i] = source.m_AxesArray[i];
}

// Every transform starts as identity. With a count of zero the pose is still created, with a null
// array.
SkeletonPose* CreateSkeletonPose(uint32_t count, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(SkeletonPose), alignof(SkeletonPose));
    if (memory == nullptr)
        return nullptr;
    SkeletonPose* pose = new (memory) SkeletonPose;
    bool failed = false;
    xform* transforms = AllocateArray<xform>(count, allocator, failed);
    if (failed)
    {
        allocator.Deallocate(pose);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
        transforms[i] = xformIdentity();
    pose->m_Count = count;
    pose->m_X = transforms;
    return pose;
}

void DestroySkeletonPose(SkeletonPose* pose, RuntimeAllocator& allocator)
{
    if (pose == nullptr)
        return;
    CallOptionalAllocatorFree(pose->m_X.Get(), allocator);
    allocator.Deallocate(pose);
}

AffinePose* CreateSkeletonPoseAffine(uint32_t count, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(AffinePose), alignof(AffinePose));
    if (memory == nullptr)
        return nullptr;
    AffinePose* pose = new (memory) AffinePose;
    bool failed = false;
    affineX* matrices = AllocateArray<affineX>(count, allocator, failed);
    if (failed)
    {
        allocator.Deallocate(pose);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
        AffineIdentity(matrices[i]);
    pose->m_Count = count;
    pose->m_X = matrices;
    return pose;
}

void DestroySkeletonPoseAffine(AffinePose* pose, RuntimeAllocator& allocator)
{
    if (pose == nullptr)
        return;
    CallOptionalAllocatorFree(pose->m_X.Get(), allocator);
    allocator.Deallocate(pose);
}

// Copies the elements, so the caller keeps ownership of its array; with a count of zero that array
// is not read.
SkeletonMask* CreateSkeletonMask(uint32_t count, const SkeletonMaskElement* elements, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(SkeletonMask), alignof(SkeletonMask));
    if (memory == nullptr)
        return nullptr;
    SkeletonMask* mask = new (memory) SkeletonMask;
    bool failed = false;
    SkeletonMaskElement* data = AllocateArray<SkeletonMaskElement>(count, allocator, failed);
    if (failed)
    {
        allocator.Deallocate(mask);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
        data[i] = elements[i];
    mask->m_Count = count;
    mask->m_Data = data;
    return mask;
}

void DestroySkeletonMask(SkeletonMask* mask, RuntimeAllocator& allocator)
{
    if (mask == nullptr)
        return;
    CallOptionalAllocatorFree(mask->m_Data.Get(), allocator);
    allocator.Deallocate(mask);
}

// Copies up to the shorter of the two poses: with 5 transforms into 3 the last two are dropped,
// and with 3 into 5 the last two of the destination keep their values.
void SkeletonPoseCopy(const SkeletonPose& source, SkeletonPose& destination)
{
    const uint32_t count = source.m_Count < destination.m_Count ? source.m_Count : destination.m_Count;
    for (uint32_t i = 0; i < count; ++i)
        destination.m_X[i] = source.m_X[i];
}

void SkeletonPoseToAffine(const SkeletonPose& source, AffinePose& destination)
{
    const uint32_t count = source.m_Count < destination.m_Count ? source.m_Count : destination.m_Count;
    for (uint32_t i = 0; i < count; ++i)
        destination.m_X[i] = AffineFromXform(source.m_X[i]);
}

// Source transform i goes to destination slot indices[i]. Entries are used unchecked, so each must
// be a valid slot; the -1 that SkeletonBuildIndexMap writes for a missing node is not skipped
// here. When an index repeats, the later transform wins.
void SkeletonPoseCopyToIndices(const SkeletonPose& source, SkeletonPose& destination, uint32_t count, const int32_t* indices)
{
    for (uint32_t i = 0; i < count; ++i)
        destination.m_X[indices[i]] = source.m_X[i];
}

void SkeletonPoseCopyToIndicesAffine(const SkeletonPose& source, AffinePose& destination, uint32_t count, const int32_t* indices)
{
    for (uint32_t i = 0; i < count; ++i)
        destination.m_X[indices[i]] = AffineFromXform(source.m_X[i]);
}

// Matches nodes by id with a linear search for each node of A. Nodes of B without a counterpart
// keep their transforms.
void SkeletonPoseCopyByNodeId(const Skeleton& skeletonA, const SkeletonPose& poseA, const Skeleton& skeletonB, SkeletonPose& poseB)
{
    for (uint32_t i = 0; i < skeletonA.m_Count; ++i)
    {
        const int32_t j = SkeletonFindNode(skeletonB, skeletonA.m_ID[i]);
        if (j != -1)
            poseB.m_X[j] = poseA.m_X[i];
    }
}

void SkeletonPoseCopyByNodeIdAffine(const Skeleton& skeletonA, const SkeletonPose& poseA, const Skeleton& skeletonB, AffinePose& poseB)
{
    for (uint32_t i = 0; i < skeletonA.m_Count; ++i)
    {
        const int32_t j = SkeletonFindNode(skeletonB, skeletonA.m_ID[i]);
        if (j != -1)
            poseB.m_X[j] = AffineFromXform(poseA.m_X[i]);
    }
}

// Going upwards through the indices means a parent's global transform is ready before its children
// read it. Each local is read before its slot is written, so both arguments may be the same pose.
void SkeletonPoseComputeGlobal(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global)
{
    if (skeleton.m_Count == 0)
        return; // no root to start from
    global.m_X[0] = local.m_X[0];
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
        global.m_X[i] = Compose(global.m_X[Parent(skeleton, int32_t(i))], local.m_X[i]);
}

// Needs two separate poses: parents are converted before their children, so in place a node two
// levels down would read a parent that had already become local.
void SkeletonPoseComputeLocal(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local)
{
    if (skeleton.m_Count == 0)
        return; // no root to start from
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
        local.m_X[i] = InverseCompose(global.m_X[i], global.m_X[Parent(skeleton, int32_t(i))]);
    local.m_X[0] = global.m_X[0];
}

// Multiplies full matrices, so shear from uneven scales carries down the hierarchy, unlike in
// SkeletonPoseComputeGlobal.
void SkeletonPoseComputeGlobalAffine(const Skeleton& skeleton, const SkeletonPose& local, AffinePose& global)
{
    if (skeleton.m_Count == 0)
        return; // no root to start from
    global.m_X[0] = AffineFromXform(local.m_X[0]);
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
        global.m_X[i] = AffineMul(global.m_X[Parent(skeleton, int32_t(i))], AffineFromXform(local.m_X[i]));
}

// Writes rotations only; translations and scales in the global pose keep what they held.
// Normalising at each node stops rounding errors from building up along long chains.
void SkeletonPoseComputeGlobalQ(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global)
{
    if (skeleton.m_Count == 0)
        return; // no root to start from
    global.m_X[0].q = local.m_X[0].q;
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
        global.m_X[i].q = quat::Normalize(quat::Mul(global.m_X[Parent(skeleton, int32_t(i))].q, local.m_X[i].q));
}

void SkeletonPoseComputeLocalQ(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local)
{
    if (skeleton.m_Count == 0)
        return; // no root to start from
    // Runs from the last node down so that a parent is still global when its children read it,
    // which lets the conversion work in place.
    for (uint32_t i = skeleton.m_Count; i-- > 1;)
        local.m_X[i].q = quat::Normalize(quat::Mul(quat::Conj(global.m_X[Parent(skeleton, int32_t(i))].q), global.m_X[i].q));
    local.m_X[0].q = global.m_X[0].q;
}

// Updates the chain from stop down to node, both included. The global transform of stop's parent
// is read as it stands, so it must be current: in a chain 0-1-2-3 with node 3 and stop 2, node 1
// is input and nodes 2 and 3 are written. If stop is not on the way up, the walk reaches the root.
void SkeletonPoseComputeGlobalRecursive(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop)
{
    const int32_t parent = Parent(skeleton, node);
    if (parent == -1)
    {
        global.m_X[node] = local.m_X[node];
        return;
    }
    if (node != stop)
        SkeletonPoseComputeGlobalRecursive(skeleton, local, global, parent, stop);
    global.m_X[node] = Compose(global.m_X[parent], local.m_X[node]);
}

void SkeletonPoseComputeGlobalAffineRecursive(const Skeleton& skeleton, const SkeletonPose& local, AffinePose& global, int32_t node, int32_t stop)
{
    const int32_t parent = Parent(skeleton, node);
    if (parent == -1)
    {
        global.m_X[node] = AffineFromXform(local.m_X[node]);
        return;
    }
    if (node != stop)
        SkeletonPoseComputeGlobalAffineRecursive(skeleton, local, global, parent, stop);
    global.m_X[node] = AffineMul(global.m_X[parent], AffineFromXform(local.m_X[node]));
}

// The twist solvers use the unrefreshed parent of stop on purpose: they set it to identity to get
// rotations relative to it.
void SkeletonPoseComputeGlobalQRecursive(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop)
{
    const int32_t parent = Parent(skeleton, node);
    if (parent == -1)
    {
        global.m_X[node].q = local.m_X[node].q;
        return;
    }
    if (node != stop)
        SkeletonPoseComputeGlobalQRecursive(skeleton, local, global, parent, stop);
    global.m_X[node].q = quat::Normalize(quat::Mul(global.m_X[parent].q, local.m_X[node].q));
}

// Walks from node up to stop, both included, and needs current globals for that chain and for
// stop's parent. A root met on the way is copied and ends the walk.
void SkeletonPoseComputeLocalIterative(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop)
{
    for (;;)
    {
        const int32_t parent = Parent(skeleton, node);
        if (parent == -1)
        {
            local.m_X[node] = global.m_X[node];
            return;
        }
        local.m_X[node] = InverseCompose(global.m_X[node], global.m_X[parent]);
        if (node == stop)
            return;
        node = parent;
    }
}

// Passing the same node twice converts that node alone, as TwistRestore does for the child bone.
void SkeletonPoseComputeLocalQIterative(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop)
{
    for (;;)
    {
        const int32_t parent = Parent(skeleton, node);
        if (parent == -1)
        {
            local.m_X[node].q = global.m_X[node].q;
            return;
        }
        local.m_X[node].q = quat::Normalize(quat::Mul(quat::Conj(global.m_X[parent].q), global.m_X[node].q));
        if (node == stop)
            return;
        node = parent;
    }
}

// Works from local rotations alone and takes mirrored ancestors into account. An ancestor scale of
// (-1, 1, 1) flips y and z of the rotation gathered so far and keeps x; three negative signs flip
// nothing. Only signs matter, and the node's own scale is not used.
float4 SkeletonPoseComputeGlobalQScaled(const Skeleton& skeleton, const SkeletonPose& local, int32_t node)
{
    float4 r = local.m_X[node].q;
    for (int32_t b = Parent(skeleton, node); b != -1; b = Parent(skeleton, b))
    {
        const float3& s = local.m_X[b].s;
        if (std::signbit(s.y) != std::signbit(s.z))
            r.x = -r.x;
        if (std::signbit(s.x) != std::signbit(s.z))
            r.y = -r.y;
        if (std::signbit(s.x) != std::signbit(s.y))
            r.z = -r.z;
        // The flips come before this product because an ancestor's scale acts before its rotation,
        // as in Compose.
        r = quat::Mul(local.m_X[b].q, r);
    }
    return r;
}

// Returns the first match when an id occurs more than once, and -1 when there is none.
int32_t SkeletonFindNode(const Skeleton& skeleton, uint32_t id)
{
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
        if (skeleton.m_ID[i] == id)
            return int32_t(i);
    return -1;
}

// The search starts at the node itself, so a node with the wanted id is its own answer. A node of
// -1 gives -1.
int32_t SkeletonFindAncestorById(const Skeleton& skeleton, int32_t node, uint32_t id)
{
    for (; node != -1; node = Parent(skeleton, node))
        if (skeleton.m_ID[node] == id)
            return node;
    return -1;
}

// map needs one entry for each node of A; nodes whose id is absent from B get -1.
void SkeletonBuildIndexMap(int32_t* map, const Skeleton& skeletonA, const Skeleton& skeletonB)
{
    for (uint32_t i = 0; i < skeletonA.m_Count; ++i)
        map[i] = SkeletonFindNode(skeletonB, skeletonA.m_ID[i]);
}

// Inverts the map from SkeletonBuildIndexMap. With map {1, -1, 0} and three nodes in B, reverse
// becomes {2, 0, -1}. If two nodes of A map to the same node of B, the higher index stays.
void SkeletonBuildReverseIndexMap(int32_t* reverse, const int32_t* map, const Skeleton& skeletonA, const Skeleton& skeletonB)
{
    for (uint32_t j = 0; j < skeletonB.m_Count; ++j)
        reverse[j] = -1;
    for (uint32_t i = 0; i < skeletonA.m_Count; ++i)
        if (map[i] != -1)
            reverse[map[i]] = int32_t(i);
}

// Sets the bits on the chain from node to stop, both included, and leaves other bits alone, so
// calls can accumulate. With a stop that is never met, such as -1, the chain is flagged up to the
// root.
void SkeletonFlagChain(const Skeleton& skeleton, uint32_t* words, int32_t node, int32_t stop, uint32_t bits)
{
    for (; node != -1; node = Parent(skeleton, node))
    {
        words[node] |= bits;
        if (node == stop)
            return;
    }
}
