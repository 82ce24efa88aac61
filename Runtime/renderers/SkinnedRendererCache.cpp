// The skinned renderers' transform caches: which hierarchy records a renderer's bones
// need, built once on the main thread, and the bone matrices and bounds computed from
// them in one forward pass (on the main thread or in the bounds jobs).
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/renderers/SkinnedMeshRendererManager.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchy.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace skinned_cache
{
// Node matrix arrays of fewer nodes live on the stack.
constexpr uint32_t kStackNodeLimit = 32;

// Rounds value up by adding alignment - 1 and clearing the low bits, which works only when
// alignment is a power of two. AlignUp(13, 8) is 20 with its low three bits cleared, so 16; a
// value already aligned stays as it is.
size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Gives null for a renderer without a GameObject. Both builders test for that before
// FillCacheHeader, which dereferences the result directly.
Transform* OwnTransform(const SkinnedMeshRenderer& renderer)
{
    const GameObject* gameObject = renderer.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

// Instance ID 0 stands for an empty bone entry and is answered without a lookup. The type check
// comes before the static_cast because an ID may name an object that is not a Transform; such a
// bone counts as missing, just like one whose object is gone.
Transform* ResolveBone(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<Transform*>(object) : nullptr;
}

// The number of per-bone boxes a cache of boneCount bones takes, or -1 when the
// renderer's bounds cannot come from its bones (no cache then).
int32_t CandidateBoxCount(const SkinnedMeshRenderer& renderer, uint32_t boneCount)
{
    // Without this setting the bounds come from the stored box, so the cache needs no room for
    // bone boxes and the mesh is not looked at.
    if (!renderer.GetUpdateWhenOffscreen())
        return 0;
    Mesh* mesh = renderer.GetCachedMesh();
    if (mesh == nullptr)
        return -1;
    // FillCacheBoxes writes at most one entry per mesh box and uses the box's position as a bone
    // number, so the box count must equal boneCount or the arrays and node lookups would be
    // overrun. A mesh that is not skinned skips the test because its boxes are not read:
    // boundsFromBones stays 0 for it.
    if (mesh->IsSkinned()
        && (!mesh->ValidateBoneIndices(int(boneCount)) || mesh->GetCachedBonesBounds().size() != size_t(boneCount)))
        return -1;
    return int32_t(boneCount);
}

// Appends the mesh's non-empty per-bone boxes as centre and extent, each with the node
// nodeOfBone(bone) gives.
template <typename NodeOfBone>
void FillCacheBoxes(SkinnedRendererCache& cache, Mesh& mesh, NodeOfBone nodeOfBone)
{
    const float inf = std::numeric_limits<float>::infinity();
    const dynamic_array<MinMaxAABB>& boxes = mesh.GetCachedBonesBounds();
    int32_t count = 0;
    for (size_t bone = 0; bone < boxes.size(); ++bone)
    {
        const MinMaxAABB& box = boxes[bone];
        // Minimum at +infinity and maximum at -infinity marks a bone without vertices. Its centre
        // would be infinity minus infinity, not a number, and would spoil the merged bounds.
        if (box.min == Vector3f(inf, inf, inf) && box.max == Vector3f(-inf, -inf, -inf))
            continue;
        // count advances only for kept boxes, so the entries are packed and no longer line up with
        // bone numbers; boundsNodes carries the link instead. With bone 1 of three empty, entries
        // 0 and 1 belong to bones 0 and 2.
        cache.boundsNodes[count] = nodeOfBone(uint32_t(bone));
        cache.bounds[count] = AABB((box.min + box.max) * 0.5f, (box.max - box.min) * 0.5f);
        ++count;
    }
    cache.boundsCount = count;
}

void LocalMatrixOfRecord(const TransformTRS& record, Matrix4x4f& out)
{
    out.SetTRS(record.position, record.rotation, record.scale);
}

// Node matrices on the stack for small caches, else from the temporary allocator.
class NodeMatrices
{
public:
    explicit NodeMatrices(uint32_t count)
    {
        // The stack array holds kStackNodeLimit - 1 = 31 matrices, so 31 nodes still fit and 32 go
        // to the allocator. This comparison and the array size must change together.
        if (count >= kStackNodeLimit)
            m_Heap = static_cast<Matrix4x4f*>(MallocWithLabel(size_t(count) * sizeof(Matrix4x4f), 16, kMemTempAlloc));
    }
    ~NodeMatrices() { FreeWithLabel(m_Heap, kMemTempAlloc); }
    // The object owns m_Heap, so a copy would free the same memory a second time.
    NodeMatrices(const NodeMatrices&) = delete;
    NodeMatrices& operator=(const NodeMatrices&) = delete;
    Matrix4x4f* Data() { return m_Heap != nullptr ? m_Heap : reinterpret_cast<Matrix4x4f*>(m_Stack); }

private:
    // Raw storage: every matrix is written before it is read, so none is constructed.
    alignas(16) unsigned char m_Stack[(kStackNodeLimit - 1) * sizeof(Matrix4x4f)];
    Matrix4x4f* m_Heap = nullptr;
};

// Gives the half size of the axis-aligned box that encloses a box of half size e after m. Absolute
// values make the contributions of all three axes add up whatever the signs in m; translation
// plays no part, while scale does. A quarter turn about z takes (1, 2, 3) to (2, 1, 3).
Vector3f AbsRotateExtent(const Matrix4x4f& m, const Vector3f& e)
{
    return Vector3f(std::abs(m.Get(0, 0)) * e.x + std::abs(m.Get(0, 1)) * e.y + std::abs(m.Get(0, 2)) * e.z,
        std::abs(m.Get(1, 0)) * e.x + std::abs(m.Get(1, 1)) * e.y + std::abs(m.Get(1, 2)) * e.z,
        std::abs(m.Get(2, 0)) * e.x + std::abs(m.Get(2, 1)) * e.y + std::abs(m.Get(2, 2)) * e.z);
}
} // namespace skinned_cache

// Fills nodes[0] to nodes[nodeCount - 1], which the caller must provide. It fits bone caches only,
// since a skeleton cache sets neither parents nor nodeTransforms. Whatever rootMatrix holds is
// carried into every node: identity gives world matrices, another matrix gives them already
// multiplied by it on the left.
void ComputeSkinnedCacheNodeMatrices(const SkinnedRendererCache& cache, const Matrix4x4f& rootMatrix, Matrix4x4f* nodes)
{
    if (cache.nodeCount == 0)
        return;
    nodes[0] = rootMatrix;
    const TransformTRS* records = cache.hierarchy->localTransforms;
    Matrix4x4f local;
    for (uint32_t k = 1; k < cache.nodeCount; ++k)
    {
        skinned_cache::LocalMatrixOfRecord(records[cache.nodeTransforms[k]], local);
        // One forward pass is enough because BuildBoneCache lists parents before children, so
        // parents[k] is less than k and that matrix is finished. Any other node order would read
        // matrices not yet written.
        MultiplyMatrices4x4(nodes[cache.parents[k]], local, nodes[k]);
    }
}

// Building ---------------------------------------------------------------------------------

void SkinnedMeshRendererManager::FillCacheHeader(SkinnedRendererCache& cache, const SkinnedMeshRenderer& renderer,
    const Transform& root)
{
    Mesh* mesh = renderer.GetCachedMesh();
    // A missing mesh counts as skinned here. That cannot lead to bone bounds without a mesh,
    // because CandidateBoxCount has already refused a renderer that wants them and has none.
    const bool meshSkinned = mesh == nullptr || mesh->IsSkinned();
    cache.kind = SkinnedRendererCache::kBoneCache;
    // Cloth makes the renderer skinned for the choice of its world matrix, but does not by itself
    // turn on bounds from bones on the next lines.
    cache.skinned = meshSkinned || renderer.GetCloth() != nullptr ? 1 : 0;
    cache.anyBoneResolved = 0;
    cache.boundsFromBones = renderer.GetUpdateWhenOffscreen() && meshSkinned ? 1 : 0;
    // The record keeps the hierarchy pointer and plain indices into it, not Transforms, so it
    // holds only as long as that layout does. The m_CacheInvalid bit is what keeps an outdated
    // record from being handed out.
    const TransformAccess own = skinned_cache::OwnTransform(renderer)->GetTransformAccess();
    cache.hierarchy = own.hierarchy;
    cache.rendererIndex = int32_t(own.index);
    cache.rootBoneIndex = int32_t(renderer.GetActualRootBone()->GetTransformAccess().index);
    // These counts are only starting values. The builders set their own after this call, so
    // calling it later would wipe them.
    cache.nodeCount = 0;
    cache.boneCount = 0;
    cache.boundsCount = 0;
    cache.localAABB = renderer.GetStoredAABB();
    const GameObject* rootObject = root.GetGameObjectPtr();
    cache.rootInstanceID = rootObject != nullptr ? rootObject->GetInstanceID() : 0;
}

// Works in three steps: find the bones' indices and common root, list the needed transforms as
// nodes with parents first, then lay everything out in one block. Each refusal comes before that
// block is allocated, so a false return has nothing to release and registers nothing.
bool SkinnedMeshRendererManager::BuildBoneCache(int32_t slot)
{
    using namespace skinned_cache;
    const SkinnedMeshRenderer& renderer = *m_Renderers[slot];
    const Transform* own = OwnTransform(renderer);
    const Transform* rootBone = renderer.GetActualRootBone();
    if (own == nullptr || rootBone == nullptr)
        return false;
    TransformHierarchy* hierarchy = own->GetTransformAccess().hierarchy;
    // The record has one hierarchy pointer for all its indices, so the root bone, and below every
    // bone found, must live in the renderer's own hierarchy.
    if (hierarchy == nullptr || rootBone->GetTransformAccess().hierarchy != hierarchy)
        return false;

    // Every bone's hierarchy index (-1 when missing) and the lowest transform that is
    // an ancestor of (or is) every found bone.
    const dynamic_array<int32_t>& boneIDs = renderer.GetBones();
    const uint32_t boneCount = uint32_t(boneIDs.size());
    dynamic_array<int32_t> boneIndex(kMemTempAlloc);
    boneIndex.resize_uninitialized(boneCount);
    // The search starts at the root bone, so the result is also an ancestor of it, or the root
    // bone itself, even when all the bones lie elsewhere.
    const Transform* commonRoot = rootBone;
    for (uint32_t b = 0; b < boneCount; ++b)
    {
        const Transform* bone = ResolveBone(boneIDs[b]);
        if (bone == nullptr)
        {
            boneIndex[b] = -1;
            continue;
        }
        const TransformAccess access = bone->GetTransformAccess();
        if (access.hierarchy != hierarchy)
            return false;
        boneIndex[b] = int32_t(access.index);
        // Climbs only as far as this bone requires, and never back down, so bones handled earlier
        // stay covered. If the root bone is a spine under the hips and a bone is a leg under the
        // same hips, one step up to the hips ends the loop.
        while (commonRoot != nullptr && commonRoot != bone && !bone->IsChildOf(*commonRoot))
            commonRoot = commonRoot->GetParent();
    }
    if (commonRoot == nullptr)
        return false;

    const int32_t candidates = CandidateBoxCount(renderer, boneCount);
    if (candidates < 0)
        return false;

    // Nodes: each bone's not yet listed ancestors, top first, then the bone.
    const uint32_t transformCount = hierarchy->capacity;
    // Sized by the hierarchy's capacity because both tables are indexed directly by transform
    // index.
    dynamic_array<uint8_t> visited(kMemTempAlloc);
    visited.resize_initialized(transformCount, uint8_t(0));
    dynamic_array<uint32_t> nodeOfTransform(kMemTempAlloc);
    nodeOfTransform.resize_initialized(transformCount, 0u);
    dynamic_array<uint32_t> transformOfNode(kMemTempAlloc);
    transformOfNode.reserve(size_t(transformCount) + 1);
    // Node 0 belongs to no transform; it is the slot for the root matrix. Real nodes therefore
    // start at 1, and 0 can serve as the parent of top transforms and as the node of missing
    // bones.
    transformOfNode.push_back(0u);
    dynamic_array<uint32_t> path(kMemTempAlloc);
    for (uint32_t b = 0; b < boneCount; ++b)
    {
        if (boneIndex[b] == -1 || visited[size_t(boneIndex[b])])
            continue;
        path.resize_uninitialized(0);
        // Walks up until the top of the hierarchy or a transform already listed, whose own
        // ancestors are then listed too. Marking during the walk keeps shared ancestors and
        // repeated bones from getting a second node.
        for (int32_t t = boneIndex[b]; t != -1 && !visited[size_t(t)]; t = hierarchy->parentIndices[t])
        {
            visited[size_t(t)] = 1;
            path.push_back(uint32_t(t));
        }
        // The walk collected child before parent, so it is read backwards. With 0 the parent of 3,
        // and 3 the parent of both 5 and 6, bone 5 gives the path 5, 3, 0 and the nodes 1, 2, 3
        // for transforms 0, 3, 5. Bone 6 then adds only node 4. The parents array becomes 0, 0, 1,
        // 2, 2.
        for (size_t i = path.size(); i-- > 0;)
        {
            nodeOfTransform[path[i]] = uint32_t(transformOfNode.size());
            transformOfNode.push_back(path[i]);
        }
    }
    const uint32_t nodeCount = uint32_t(transformOfNode.size());

    // One block: header, parents, node transforms, bone nodes, box nodes, boxes.
    const size_t parentsAt = AlignUp(sizeof(SkinnedRendererCache), 8);
    const size_t transformsAt = parentsAt + nodeCount * sizeof(uint32_t);
    const size_t boneNodesAt = transformsAt + nodeCount * sizeof(uint32_t);
    const size_t boundsNodesAt = boneNodesAt + boneCount * sizeof(uint32_t);
    const size_t boundsAt = AlignUp(boundsNodesAt + size_t(candidates) * sizeof(uint32_t), 4);
    const size_t total = boundsAt + size_t(candidates) * sizeof(AABB);
    char* block = static_cast<char*>(MallocWithLabel(total, 8, kMemDefault));
    // The arrays lie inside the header's own allocation, so their pointers must never be freed
    // separately. Arrays without elements get null pointers below.
    auto* cache = new (block) SkinnedRendererCache();
    cache->parents = reinterpret_cast<uint32_t*>(block + parentsAt);
    cache->nodeTransforms = reinterpret_cast<uint32_t*>(block + transformsAt);
    cache->boneNodes = boneCount != 0 ? reinterpret_cast<uint32_t*>(block + boneNodesAt) : nullptr;
    cache->boundsNodes = candidates != 0 ? reinterpret_cast<uint32_t*>(block + boundsNodesAt) : nullptr;
    cache->bounds = candidates != 0 ? reinterpret_cast<AABB*>(block + boundsAt) : nullptr;
    // Must run before the counts are set, since it resets them to zero.
    FillCacheHeader(*cache, renderer, *commonRoot);
    cache->nodeCount = nodeCount;
    cache->boneCount = boneCount;
    cache->parents[0] = 0;
    cache->nodeTransforms[0] = 0;
    for (uint32_t k = 1; k < nodeCount; ++k)
    {
        const int32_t parent = hierarchy->parentIndices[transformOfNode[k]];
        cache->nodeTransforms[k] = transformOfNode[k];
        // The walk above went all the way up, so a parent that exists has a node with a lower
        // number. A transform without a parent hangs from node 0 and so receives the root matrix.
        cache->parents[k] = parent != -1 ? nodeOfTransform[size_t(parent)] : 0;
    }
    for (uint32_t b = 0; b < boneCount; ++b)
    {
        // A missing bone uses node 0, so its matrix is the root matrix alone, the same result the
        // uncached path gets by writing identity for it.
        cache->boneNodes[b] = boneIndex[b] != -1 ? nodeOfTransform[size_t(boneIndex[b])] : 0;
        if (boneIndex[b] != -1)
            cache->anyBoneResolved = 1;
    }
    // When boundsFromBones is set, CandidateBoxCount took the same conditions and returned
    // boneCount, so the mesh exists and the box arrays have room.
    if (cache->boundsFromBones)
        FillCacheBoxes(*cache, *renderer.GetCachedMesh(), [cache](uint32_t bone) { return cache->boneNodes[bone]; });
    RegisterCache(slot, cache);
    return true;
}

// Serves renderers that list no bones of their own but whose mesh has bind poses. Instead of
// transform nodes, the record stores a prepared pose job, which CalculateTransformAndBounds runs
// to get the bone matrices.
bool SkinnedMeshRendererManager::BuildSkeletonCache(int32_t slot)
{
    using namespace skinned_cache;
    SkinnedMeshRenderer& renderer = *m_Renderers[slot];
    Mesh* mesh = renderer.GetCachedMesh();
    const Transform* own = OwnTransform(renderer);
    if (mesh == nullptr || own == nullptr || renderer.GetActualRootBone() == nullptr)
        return false;
    // The job that writes the bones' world matrices from the skeleton already bound,
    // kept in the record (not freed by its runs); its output is set at each use.
    const uint32_t boneCount = uint32_t(renderer.GetBindPoseCount());
    SkeletonPoseJob job{};
    if (!job.Init(renderer, nullptr, int32_t(boneCount), false, true, false))
        return false;
    // The Animator's Transform is the root, in the renderer's own hierarchy.
    Object* animator = renderer.GetBoundAnimator();
    const GameObject* animatorObject =
        animator->IsDerivedFrom(&Component::s_TypeRecord) ? static_cast<Component*>(animator)->GetGameObjectPtr() : nullptr;
    const Transform* root = animatorObject != nullptr ? animatorObject->GetTransformPtr() : nullptr;
    const int32_t candidates = CandidateBoxCount(renderer, boneCount);
    if (root == nullptr || root->GetTransformAccess().hierarchy != own->GetTransformAccess().hierarchy || candidates < 0)
        return false;

    // One block: header, box nodes, boxes, the job.
    const size_t boundsNodesAt = AlignUp(sizeof(SkinnedRendererCache), 8);
    const size_t boundsAt = AlignUp(boundsNodesAt + size_t(candidates) * sizeof(uint32_t), 4);
    // The job follows the boxes and is read in place as a SkeletonPoseJob, so its start is rounded
    // up to 8 bytes, the alignment the block itself is allocated with.
    const size_t jobAt = AlignUp(boundsAt + size_t(candidates) * sizeof(AABB), 8);
    const size_t total = jobAt + sizeof(SkeletonPoseJob);
    char* block = static_cast<char*>(MallocWithLabel(total, 8, kMemDefault));
    auto* cache = new (block) SkinnedRendererCache();
    cache->boundsNodes = candidates != 0 ? reinterpret_cast<uint32_t*>(block + boundsNodesAt) : nullptr;
    cache->bounds = candidates != 0 ? reinterpret_cast<AABB*>(block + boundsAt) : nullptr;
    FillCacheHeader(*cache, renderer, *root);
    // Replaces the kind that FillCacheHeader set, so it must follow that call. The kind keeps the
    // bone cache paths away from this record, whose boneNodes array is not filled.
    cache->kind = SkinnedRendererCache::kSkeletonCache;
    // Matrices are needed here only for bounds. With 4 bones that makes 5 nodes, node 0 and four
    // for the job's output; without bone bounds there are none.
    cache->nodeCount = cache->boundsFromBones ? boneCount + 1 : 0;
    cache->boneCount = 0;
    // The job is stored as raw bytes in the block, so SkeletonPoseJob has to remain a type that
    // can be copied that way.
    std::memcpy(block + jobAt, &job, sizeof(SkeletonPoseJob));
    cache->skeletonJob = block + jobAt;
    // Node k holds the world matrix of bone k - 1 that the job writes; node 0 is the identity.
    if (cache->boundsFromBones)
        FillCacheBoxes(*cache, *mesh, [](uint32_t bone) { return bone + 1; });
    RegisterCache(slot, cache);
    return true;
}

// Does nothing unless the slot is marked invalid. A dirty box also postpones the build, because
// the record copies the renderer's stored box. A refused build is not reported; users of the cache
// see null from GetValidCache and can compute without it.
void SkinnedMeshRendererManager::BuildCacheIfDue(int32_t slot)
{
    const SkinnedMeshRenderer& renderer = *m_Renderers[slot];
    if (!m_CacheInvalid.IsSet(slot) || renderer.IsAABBDirty())
        return;
    const Mesh* mesh = renderer.GetCachedMesh();
    // A renderer with no bones and no bind poses also takes the bone cache: it gets node 0 alone
    // and still serves for the root transform and stored bounds.
    if (!renderer.GetBones().empty() || mesh == nullptr || mesh->GetBindposeCount() == 0)
        BuildBoneCache(slot);
    else
        BuildSkeletonCache(slot);
}

// Null means there is no usable record: the renderer has no slot, the slot is out of range or
// marked invalid, or nothing is stored there. The record may be of either kind, so callers that
// read bone nodes must check kind first.
const SkinnedRendererCache* SkinnedMeshRendererManager::GetValidCache(const SkinnedMeshRenderer& renderer) const
{
    const int32_t slot = renderer.GetManagerIndex();
    if (slot == -1 || slot >= m_Slots.GetCount() || m_CacheInvalid.IsSet(slot))
        return nullptr;
    return m_Caches[slot];
}

// Bone matrices -----------------------------------------------------------------------------

bool SkinnedMeshRendererManager::CalculateBoneWorldMatrices(SkinnedMeshRenderer& renderer, Matrix4x4f* out, int32_t count)
{
    const dynamic_array<int32_t>& bones = renderer.GetBones();
    if (bones.empty() && renderer.GetBindPoseCount() != 0)
    {
        // Skeleton-driven: the animation module's pose job writes the bones' world
        // matrices now, on the calling thread, binding a renderer that is not yet (one
        // not skinned so far, being out of view); without it there are none.
        SkeletonPoseJob* job = CreateSkeletonPoseJob(renderer, out, count, SkeletonPoseMatrices::kWorld);
        if (job == nullptr)
            return false;
        SkeletonPoseJobFunction(job);
        return true;
    }
    const SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    const SkinnedRendererCache* cache = manager != nullptr ? manager->GetValidCache(renderer) : nullptr;
    if (cache != nullptr && cache->kind == SkinnedRendererCache::kBoneCache)
    {
        // The sign is tested before the cast, because a negative count would turn into a huge
        // unsigned one. Fewer matrices than bones may be asked for, but not more.
        if (count < 0 || uint32_t(count) > cache->boneCount)
            return false;
        skinned_cache::NodeMatrices nodes(cache->nodeCount);
        ComputeSkinnedCacheNodeMatrices(*cache, Matrix4x4f::identity, nodes.Data());
        for (int32_t i = 0; i < count; ++i)
            out[i] = nodes.Data()[cache->boneNodes[i]];
        return cache->anyBoneResolved != 0;
    }
    if (count < 0 || size_t(count) > bones.size())
        return false;
    bool found = false;
    for (int32_t i = 0; i < count; ++i)
    {
        // Without a cache each bone is looked up by ID and its world matrix taken from its
        // Transform. A missing bone gets identity and does not stop the others; the result is true
        // once one bone is found.
        if (const Transform* bone = skinned_cache::ResolveBone(bones[size_t(i)]))
        {
            bone->GetLocalToWorldMatrix(out[i]);
            found = true;
        }
        else
            out[i].SetIdentity();
    }
    return found;
}

// Each result is rootMatrix * bone world matrix * bind pose, so a vertex goes from mesh space
// through the bone to the space of rootMatrix. bindPoses must hold count matrices and must not
// overlap out, which the uncached path first uses for the world matrices.
bool SkinnedMeshRendererManager::CalculateSkinMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& rootMatrix,
    const Matrix4x4f* bindPoses, Matrix4x4f* out, int32_t count)
{
    const bool skeletonDriven = renderer.GetBones().empty() && renderer.GetBindPoseCount() != 0;
    const SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    const SkinnedRendererCache* cache = manager != nullptr && !skeletonDriven ? manager->GetValidCache(renderer) : nullptr;
    if (cache != nullptr && cache->kind == SkinnedRendererCache::kBoneCache)
    {
        if (count < 0 || uint32_t(count) > cache->boneCount)
            return false;
        skinned_cache::NodeMatrices nodes(cache->nodeCount);
        // Putting rootMatrix in node 0 carries it down the whole tree, so each bone below needs
        // one multiplication instead of two.
        ComputeSkinnedCacheNodeMatrices(*cache, rootMatrix, nodes.Data());
        for (int32_t i = 0; i < count; ++i)
            MultiplyMatrices4x4(nodes.Data()[cache->boneNodes[i]], bindPoses[i], out[i]);
        return cache->anyBoneResolved != 0;
    }
    if (!CalculateBoneWorldMatrices(renderer, out, count))
        return false;
    // out[i] holds the bone's world matrix at this point and is replaced by the finished skin
    // matrix.
    for (int32_t i = 0; i < count; ++i)
        out[i] = rootMatrix * out[i] * bindPoses[i];
    return true;
}

// Transform and bounds from the cache -------------------------------------------------------

void SkinnedMeshRendererManager::CalculateTransformAndBounds(SkinnedMeshRenderer& renderer, const SkinnedRendererCache& cache,
    AABB* boundsEntry)
{
    using namespace skinned_cache;
    const TransformHierarchy& hierarchy = *cache.hierarchy;
    const uint32_t rootIndex = uint32_t(cache.rootBoneIndex);
    const uint32_t rootType = hierarchy.ComputeTransformType(rootIndex);
    Matrix4x4f full;
    CalculateLocalToWorldMatrix(full, hierarchy, rootIndex);

    TransformInfo& info = renderer.GetTransformInfoInternal();
    Vector3f p(0, 0, 0);
    Quaternionf q = Quaternionf::identity;
    Matrix4x4f rootToRenderer = Matrix4x4f::identity;
    // A skinned renderer gets a world matrix of position and rotation only. A root of type 0 takes
    // the same path.
    const bool rigid = cache.skinned != 0 || rootType == 0;
    if (rigid)
    {
        hierarchy.GetWorldPositionAndRotation(rootIndex, p, q);
        info.worldMatrix.SetTR(p, q);
        // The matrix just set has no scale, so the other type bits are dropped and only the odd
        // negative scale flag is kept.
        info.transformType = rootType & kOddNegativeScaleTransform;
        if (rootType != 0)
        {
            Matrix4x4f inverse;
            inverse.SetTRInverse(p, q);
            // Leaves what the full matrix has beyond position and rotation. For an unrotated root
            // at x = 5 with scale 2, full maps x to 2x + 5 and taking away the position leaves 2x,
            // which then brings the stored box into the renderer's space.
            MultiplyMatrices4x4(inverse, full, rootToRenderer);
        }
    }
    else
    {
        info.worldMatrix = full;
        info.transformType = rootType;
    }

    if (cache.boundsFromBones)
    {
        NodeMatrices nodes(cache.nodeCount);
        if (cache.kind == SkinnedRendererCache::kSkeletonCache)
        {
            // The skeleton's world matrices from the record's pose job, after node 0.
            nodes.Data()[0] = Matrix4x4f::identity;
            // Works on a copy, so the shared record stays unchanged and each run can write to its
            // own node array.
            SkeletonPoseJob job = *static_cast<const SkeletonPoseJob*>(cache.skeletonJob);
            // Skips node 0, matching the bone + 1 numbering used when the skeleton's boxes were
            // filled.
            job.SetOutput(nodes.Data() + 1);
            if (SkeletonPoseJobFunction != nullptr && cache.nodeCount > 1)
                SkeletonPoseJobFunction(&job);
            else
                for (uint32_t k = 1; k < cache.nodeCount; ++k)
                    nodes.Data()[k] = Matrix4x4f::identity;
        }
        else
            ComputeSkinnedCacheNodeMatrices(cache, Matrix4x4f::identity, nodes.Data());
        const float inf = std::numeric_limits<float>::infinity();
        // Starting from an inverted box lets the first bone box replace both corners without a
        // special case.
        Vector3f lo(inf, inf, inf), hi(-inf, -inf, -inf);
        for (int32_t i = 0; i < cache.boundsCount; ++i)
        {
            const Matrix4x4f& b = nodes.Data()[cache.boundsNodes[i]];
            const Vector3f c = b.MultiplyPoint3(cache.bounds[i].m_Center);
            const Vector3f e = AbsRotateExtent(b, cache.bounds[i].m_Extent);
            lo = Vector3f(std::min(lo.x, c.x - e.x), std::min(lo.y, c.y - e.y), std::min(lo.z, c.z - e.z));
            hi = Vector3f(std::max(hi.x, c.x + e.x), std::max(hi.y, c.y + e.y), std::max(hi.z, c.z + e.z));
        }
        if (cache.boundsCount != 0)
        {
            info.worldAABB = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
            // p and q are set here because boundsFromBones requires a skinned mesh, which also
            // sets cache.skinned and so takes the rigid branch above.
            info.localAABB = InverseRotateAABB(info.worldAABB, p, q);
        }
        else
        {
            // No bone box holds a vertex: the stored box, so that no centre that is
            // not a number reaches culling.
            info.localAABB = rootType != 0 ? TransformAABB(cache.localAABB, rootToRenderer) : cache.localAABB;
            info.worldAABB = TransformAABB(cache.localAABB, full);
        }
    }
    else
    {
        // The stored box is in the root bone's space, so the full matrix with its scale takes it
        // to the world. With scale 2 and position 5 on x, centre 1 and extent 1 become centre 7
        // and extent 2.
        info.worldAABB = TransformAABB(cache.localAABB, full);
        // Goes with the world matrix chosen above: if that matrix left the scale out, the local
        // box has to contain it; if the matrix is the full one, the stored box is used as it is,
        // or the scale would count twice.
        info.localAABB = rigid && rootType != 0 ? TransformAABB(cache.localAABB, rootToRenderer) : cache.localAABB;
    }
    if (boundsEntry != nullptr)
        *boundsEntry = info.worldAABB;
}
