/*
 * Ties the transforms below a root to an avatar's skeleton nodes by path hash and copies local
 * poses between the two. The creators walk the hierarchy with CollectTransformPaths and fill a
 * record with either one slot per skeleton node or a list of exposed direct children. Recorded
 * transforms are watched, so a destroyed one leaves a null slot that the pose functions skip. The
 * watch carries the record's address, so a record must stay in place until
 * DestroySkeletonTransformBindings has removed it.
 */
#include "Modules/animation/bindings/SkeletonTransformBindings.h"

#include "Modules/animation/bindings/AvatarRoot.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"

#include <new>

namespace
{
// A linear search: the first of several equal ids wins, and -1 means none.
int32_t IndexOf(const uint32_t* ids, uint32_t count, uint32_t hash)
{
    for (uint32_t i = 0; i < count; ++i)
        if (ids[i] == hash)
            return int32_t(i);
    return -1;
}

const Skeleton* AvatarSkeleton(const AvatarConstant& avatar)
{
    return avatar.m_AvatarSkeleton.IsNull() ? nullptr : avatar.m_AvatarSkeleton.Get();
}

// A destroyed transform leaves every slot of the record it played.
void ForgetDestroyedTransform(void* userData, Object* object, int32_t kind)
{
    // Other event kinds reach this callback as well and must leave the slots alone.
    if (kind != kObjectEventDestroy)
        return;
    SkeletonTransformBindings& bindings = *static_cast<SkeletonTransformBindings*>(userData);
    for (uint64_t i = 0; i < bindings.nodeCount; ++i)
        if (bindings.nodeTransforms[i] == object)
            bindings.nodeTransforms[i] = nullptr;
    for (uint64_t i = 0; i < bindings.exposedCount; ++i)
        if (bindings.exposed[i].transform == object)
            bindings.exposed[i].transform = nullptr;
}

// Registers a transform at most once per record. The event stores the address of the bindings, so
// they may not be moved or freed while it is registered.
void Watch(Transform* transform, SkeletonTransformBindings& bindings)
{
    if (transform != nullptr && !transform->HasEvent(ForgetDestroyedTransform, &bindings))
        transform->AddEvent(ForgetDestroyedTransform, &bindings);
}

void Unwatch(Transform* transform, SkeletonTransformBindings& bindings)
{
    if (transform != nullptr)
        transform->RemoveEvent(ForgetDestroyedTransform, &bindings);
}

// Gives an otherwise empty record, or null when memory runs out. A root without a game object is
// recorded as id 0.
SkeletonTransformBindings* NewRecord(Transform& root, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(SkeletonTransformBindings), alignof(SkeletonTransformBindings));
    if (memory == nullptr)
        return nullptr;
    SkeletonTransformBindings* bindings = new (memory) SkeletonTransformBindings();
    GameObject* gameObject = root.GetGameObjectPtr();
    bindings->rootObjectID = gameObject != nullptr ? gameObject->GetInstanceID() : 0;
    return bindings;
}
} // namespace

// Appends the transform and everything below it, parents before children, each with its path hash
// and its index in the avatar's ids, or -1. bySkeleton chooses between the skeleton's ids and the
// separate name id array.
void CollectTransformPaths(Transform& transform, uint32_t state, dynamic_array<TransformPathEntry>& out, const AvatarConstant& avatar, bool bySkeleton)
{
    // The running state is kept uncomplemented so that children can extend it; the finished hash
    // is its complement. The root starts with 0xFFFFFFFF and therefore has hash 0.
    const uint32_t hash = ~state;
    int32_t index = -1;
    if (bySkeleton)
    {
        if (const Skeleton* skeleton = AvatarSkeleton(avatar))
            index = IndexOf(skeleton->m_ID.Get(), skeleton->m_Count, hash);
    }
    else if (!avatar.m_SkeletonNameIDArray.IsNull())
        index = IndexOf(avatar.m_SkeletonNameIDArray.Get(), avatar.m_SkeletonNameIDCount, hash);
    out.push_back(TransformPathEntry{hash, &transform, index});
    for (size_t c = 0; c < transform.GetChildrenCount(); ++c)
    {
        Transform& child = transform.GetChild(c);
        CollectTransformPaths(child, ExtendPathHash(&state, child.GetName()), out, avatar, bySkeleton);
    }
}

namespace
{
// Builds a record with one slot per skeleton node. Slots stay null for nodes that are not selected
// or have no transform at their path.
SkeletonTransformBindings* CreateNodeTransformBindings(Transform& root, const AvatarConstant& avatar, bool everyNode, RuntimeAllocator& allocator)
{
    dynamic_array<TransformPathEntry> paths(kMemTempAlloc);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths, avatar, true);
    SkeletonTransformBindings* bindings = NewRecord(root, allocator);
    if (bindings == nullptr)
        return nullptr;
    const Skeleton* skeleton = AvatarSkeleton(avatar);
    const uint32_t nodes = skeleton != nullptr ? skeleton->m_Count : 0;
    // An avatar without skeleton nodes gives an empty record; null is reserved for failed
    // allocations.
    if (nodes == 0)
        return bindings;
    bindings->nodeTransforms = static_cast<Transform**>(allocator.Allocate(sizeof(Transform*) * nodes, alignof(Transform*)));
    bindings->defaultPose = CreateSkeletonPose(nodes, allocator);
    if (bindings->nodeTransforms == nullptr || bindings->defaultPose == nullptr)
    {
        DestroySkeletonTransformBindings(bindings, allocator);
        return nullptr;
    }
    // Set only once both allocations have succeeded, because the destroy call above walks
    // nodeCount slots.
    bindings->nodeCount = nodes;
    for (uint32_t i = 0; i < nodes; ++i)
        bindings->nodeTransforms[i] = nullptr;

    // The human nodes: the first one's ancestors up to the root, then every mapped one.
    dynamic_array<uint8_t> selected(kMemTempAlloc);
    selected.resize_initialized(size_t(nodes), uint8_t(everyNode ? 1 : 0));
    const int32_t* human = avatar.m_HumanSkeletonIndexArray.IsNull() ? nullptr : avatar.m_HumanSkeletonIndexArray.Get();
    if (!everyNode && human != nullptr && avatar.m_HumanSkeletonIndexCount != 0)
    {
        // Climbs the parents until an index falls outside the skeleton. If node 3 has parent 1 and
        // node 1 has parent 0, a start at 3 marks 3, 1 and 0.
        for (int32_t node = human[0]; node >= 0 && uint32_t(node) < nodes; node = skeleton->m_Node[node].m_ParentId)
            selected[size_t(node)] = 1;
        // Entries outside the node range, negative ones included, select nothing.
        for (uint32_t i = 0; i < avatar.m_HumanSkeletonIndexCount; ++i)
            if (human[i] >= 0 && uint32_t(human[i]) < nodes)
                selected[size_t(human[i])] = 1;
    }
    // Siblings with equal names have equal path hashes; the first in pre-order takes the slot and
    // later ones are ignored.
    for (const TransformPathEntry& entry : paths)
        if (entry.index >= 0 && selected[size_t(entry.index)] != 0 && bindings->nodeTransforms[entry.index] == nullptr)
            bindings->nodeTransforms[entry.index] = entry.transform;
    // The default pose is what the transforms hold at this moment. Nodes without a transform keep
    // the values the pose was created with.
    ReadPoseFromTransforms(*bindings, *bindings->defaultPose);
    for (uint32_t i = 0; i < nodes; ++i)
        Watch(bindings->nodeTransforms[i], *bindings);
    return bindings;
}
} // namespace

SkeletonTransformBindings* CreateHumanTransformBindings(Transform& root, const AvatarConstant& avatar, RuntimeAllocator& allocator)
{
    return CreateNodeTransformBindings(root, avatar, false, allocator);
}

SkeletonTransformBindings* CreateSkeletonTransformBindings(Transform& root, const AvatarConstant& avatar, RuntimeAllocator& allocator)
{
    // With a human skeleton only its nodes and the ancestors of the first one are bound; without
    // one, every node is.
    return CreateNodeTransformBindings(root, avatar, !AvatarHasHumanSkeleton(avatar), allocator);
}

// Lists the root's direct children that correspond to a skeleton entry, either by their own path
// or through the root bone of the skinned mesh they carry.
SkeletonTransformBindings* CreateExposedTransformBindings(Transform& root, const AvatarConstant& avatar, RuntimeAllocator& allocator)
{
    dynamic_array<TransformPathEntry> paths(kMemTempAlloc);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths, avatar, false);
    SkeletonTransformBindings* bindings = NewRecord(root, allocator);
    if (bindings == nullptr)
        return nullptr;
    const Skeleton* skeleton = AvatarSkeleton(avatar);
    dynamic_array<ExposedTransform> exposed(kMemTempAlloc);
    for (const TransformPathEntry& entry : paths)
    {
        // The walk covered the whole hierarchy, root included, but only direct children are
        // wanted.
        if (entry.transform->GetParent() != &root)
            continue;
        // The bone starts out as the child's own index. A root bone found below replaces it, so a
        // child with index -1 whose mesh is rooted at node 5 is kept with bone 5, while a bone
        // that is not found leaves the index as it was.
        ExposedTransform child{entry.transform, entry.index, entry.index};
        if (skeleton != nullptr)
        {
            GameObject* gameObject = entry.transform->GetGameObjectPtr();
            SkinnedMeshRenderer* skin = gameObject != nullptr ? gameObject->QueryComponent<SkinnedMeshRenderer>() : nullptr;
            Mesh* mesh = skin != nullptr ? skin->GetMesh() : nullptr;
            if (mesh != nullptr && mesh->GetRootBoneNameHash() != 0)
            {
                const int32_t bone = IndexOf(skeleton->m_ID.Get(), skeleton->m_Count, mesh->GetRootBoneNameHash());
                if (bone != -1)
                    child.boneIndex = bone;
            }
        }
        if (child.boneIndex != -1)
            exposed.push_back(child);
    }
    if (!exposed.empty())
    {
        bindings->exposed = static_cast<ExposedTransform*>(allocator.Allocate(sizeof(ExposedTransform) * exposed.size(), alignof(ExposedTransform)));
        if (bindings->exposed == nullptr)
        {
            DestroySkeletonTransformBindings(bindings, allocator);
            return nullptr;
        }
        for (size_t i = 0; i < exposed.size(); ++i)
            bindings->exposed[i] = exposed[i];
        // The count follows the filled array, so a failed allocation never leaves a count without
        // entries.
        bindings->exposedCount = exposed.size();
    }
    for (uint64_t i = 0; i < bindings->exposedCount; ++i)
        Watch(bindings->exposed[i].transform, *bindings);
    return bindings;
}

// Takes null. The events go first, since a transform destroyed later would otherwise call back
// into freed memory; transforms already destroyed have null slots and are passed over.
void DestroySkeletonTransformBindings(SkeletonTransformBindings* bindings, RuntimeAllocator& allocator)
{
    if (bindings == nullptr)
        return;
    for (uint64_t i = 0; i < bindings->nodeCount; ++i)
        Unwatch(bindings->nodeTransforms[i], *bindings);
    for (uint64_t i = 0; i < bindings->exposedCount; ++i)
        Unwatch(bindings->exposed[i].transform, *bindings);
    allocator.Deallocate(bindings->nodeTransforms);
    allocator.Deallocate(bindings->exposed);
    DestroySkeletonPose(bindings->defaultPose, allocator);
    bindings->~SkeletonTransformBindings();
    allocator.Deallocate(bindings);
}

// Copies local position and rotation but not scale, up to the smaller of the two counts. Pose
// entries of null slots are left untouched.
void ReadPoseFromTransforms(const SkeletonTransformBindings& bindings, SkeletonPose& pose)
{
    for (uint64_t i = 0; i < bindings.nodeCount && i < pose.m_Count; ++i)
        if (Transform* transform = bindings.nodeTransforms[i])
        {
            const Vector3f position = transform->GetLocalPosition();
            const Quaternionf rotation = transform->GetLocalRotation();
            xform& x = pose.m_X[i];
            x.t = float3{position.x, position.y, position.z, 0.0f};
            x.q = float4{rotation.x, rotation.y, rotation.z, rotation.w};
        }
}

// The reverse of ReadPoseFromTransforms, starting at firstNode: a value of 1 leaves node 0 as it
// is. Scale is not written, and changeMask is passed unchanged to both setters.
void WritePoseToTransforms(const SkeletonTransformBindings& bindings, const SkeletonPose& pose, uint8_t firstNode, uint64_t changeMask)
{
    for (uint64_t i = firstNode; i < bindings.nodeCount && i < pose.m_Count; ++i)
        if (Transform* transform = bindings.nodeTransforms[i])
        {
            const xform& x = pose.m_X[i];
            transform->SetLocalPositionNoNotify(Vector3f(x.t.x, x.t.y, x.t.z), changeMask);
            transform->SetLocalRotationNoNotify(Quaternionf(x.q.x, x.q.y, x.q.z, x.q.w), changeMask);
        }
}
