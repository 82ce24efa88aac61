/*
 * Converts an Animator's hierarchy between a full tree of bone Transforms and a reduced one in
 * which the skeleton exists only in the avatar. Optimizing detaches skinned renderers from their
 * bones, moves skeleton Transforms up to the avatar root and destroys those nobody needs.
 * Deoptimizing rebuilds the tree from the avatar's skeleton, path table and default pose, then
 * reconnects the renderers through the bone name hashes in their meshes. The Animator's
 * transform-hierarchy flag decides which direction may run, and each conversion flips it as its
 * last step.
 */
#include "Modules/animation/animator/AnimatorHierarchyOptimization.h"

#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/skeleton/Skeleton.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace
{
Animator* AnimatorOf(GameObject& gameObject)
{
    return static_cast<Animator*>(gameObject.GetComponentOfType(&Animator::s_TypeRecord));
}

// Skeleton nodes are looked up by the CRC32 of a Transform's path below the avatar root, so the
// result changes as soon as the Transform or an ancestor is renamed or moved.
uint32_t PathHash(const Transform& transform, const Transform& root)
{
    const EngineString path = CalculateTransformPath(transform, &root);
    return CRC32End(CRC32Update(CRC32Begin(), path.c_str(), path.size()));
}

void CollectNonSkeletonTransforms(const Skeleton& skeleton, const Transform& root, Transform& transform, dynamic_array<Transform*>& out)
{
    if (SkeletonFindNode(skeleton, PathHash(transform, root)) == -1)
    {
        // The walk stops at the first Transform the skeleton lacks: it is listed, and nothing
        // below it is looked at.
        out.push_back(&transform);
        return;
    }
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        CollectNonSkeletonTransforms(skeleton, root, transform.GetChild(i), out);
}

bool Contains(const dynamic_array<Transform*>& list, const Transform* transform)
{
    return std::find(list.begin(), list.end(), transform) != list.end();
}

// Moves the skeleton Transforms below transform to sit directly under root. It must not be called
// with root itself as transform: reparenting would then never shrink the child list, and the loop
// would not end.
void FlattenTransformHierarchy(const dynamic_array<Transform*>& nonSkeleton, Transform& root, Transform& transform)
{
    size_t index = 0;
    while (index < transform.GetChildrenCount())
    {
        Transform& child = transform.GetChild(index);
        if (Contains(nonSkeleton, &child))
        {
            ++index;
            continue;
        }
        // The index stays put because the moved child has left this list and the next one slides
        // into its place. With children [A, prop, B] and prop listed, A moves, prop is stepped
        // over at index 0, and B moves from index 1.
        child.SetParent(&root);
        FlattenTransformHierarchy(nonSkeleton, root, child);
    }
}

void SkinnedRenderersUnder(Transform& root, dynamic_array<Component*>& out)
{
    if (GameObject* gameObject = root.GetGameObjectPtr())
        GetComponentsInChildren(*gameObject, true, &SkinnedMeshRenderer::s_TypeRecord, out);
}

// Searches depth first, testing a Transform before its children. The bound list must be sorted by
// pointer, as the binary search relies on it.
Transform* FindUnboundTransformByName(const std::vector<Transform*>& bound, Transform& transform, const EngineString& name)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject != nullptr && name == gameObject->GetName() && !std::binary_search(bound.begin(), bound.end(), &transform))
        return &transform;
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* found = FindUnboundTransformByName(bound, transform.GetChild(i), name))
            return found;
    return nullptr;
}

Quaternionf SafeNormalized(const float4& q)
{
    const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Written as a negated comparison so that a NaN length also yields identity, as a near-zero
    // one does. For (0, 0, 0, 2) the squared length is 4, the factor 0.5 and the result (0, 0, 0,
    // 1).
    if (!(squared > 1e-30f))
        return Quaternionf::identity;
    const float inverse = 1.0f / std::sqrt(squared);
    return Quaternionf(q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse);
}
} // namespace

void OptimizeTransformHierarchy(GameObject& gameObject, const EngineString* exposedNames, size_t exposedCount)
{
    Animator* animator = AnimatorOf(gameObject);
    if (animator == nullptr || !animator->IsAvatarValid() || !animator->GetHasTransformHierarchy())
        return;
    Transform* root = animator->GetAvatarRoot();
    const AvatarConstant* constant = animator->GetAvatar()->GetAsset();
    if (root == nullptr || constant == nullptr || constant->m_AvatarSkeleton.IsNull())
        return;
    const Skeleton& skeleton = *constant->m_AvatarSkeleton;

    dynamic_array<Component*> renderers(kMemTempAlloc);
    SkinnedRenderersUnder(*root, renderers);
    for (Component* component : renderers)
    {
        SkinnedMeshRenderer& renderer = static_cast<SkinnedMeshRenderer&>(*component);
        // The renderer takes over its root bone's placement while the reference still exists; the
        // next statement clears it.
        if (Transform* rootBone = renderer.GetRootBone())
            renderer.GetGameObjectPtr()->GetTransformPtr()->SetPositionAndRotation(rootBone->GetPosition(), rootBone->GetRotation());
        renderer.SetRootBone(nullptr);
        renderer.SetBones(dynamic_array<int32_t>(kMemTempAlloc));
    }

    dynamic_array<Transform*> nonSkeleton(kMemDynamicArray);
    // Collected before anything moves, since the lookup hashes paths and flattening changes them.
    CollectNonSkeletonTransforms(skeleton, *root, *root, nonSkeleton);
    // The root's children are copied first because flattening adds to the root's child list while
    // the loop runs.
    dynamic_array<Transform*> children(kMemTempAlloc);
    for (size_t i = 0; i < root->GetChildrenCount(); ++i)
        children.push_back(&root->GetChild(i));
    for (Transform* child : children)
        FlattenTransformHierarchy(nonSkeleton, *root, *child);
    animator->UnbindUnlessWriting();

    // The kept Transforms: those with a component besides their Transform, the exposed
    // ones (by their last name) and the ancestors of both.
    dynamic_array<Component*> transforms(kMemTempAlloc);
    GetComponentsInChildren(gameObject, true, &Transform::s_TypeRecord, transforms);
    std::map<Transform*, bool> keep;
    // A count above 1 means something besides the Transform. The GameObject given to this function
    // passes through its Animator, so it is never destroyed below.
    for (Component* component : transforms)
        keep[static_cast<Transform*>(component)] = component->GetGameObjectPtr()->GetComponentCount() > 1;
    Transform* own = gameObject.GetTransformPtr();
    for (size_t i = 0; i < exposedCount; ++i)
    {
        const EngineString& exposed = exposedNames[i];
        // Flattening has shortened the paths, so only the last part is searched for: "Hips/Hand"
        // has 9 characters, its last part starts at offset 5, and the remaining 4 give "Hand".
        const char* last = FindLastPathNameComponent(exposed.c_str(), exposed.size());
        const EngineString name(last, exposed.size() - size_t(last - exposed.c_str()), kMemTempAlloc);
        if (Transform* found = own->FindByPath(name.c_str()))
            keep[found] = true;
    }
    // Walking backwards carries a mark from a deep child to all its ancestors in one pass, which
    // relies on parents being listed before their children. The starting Transform is skipped so
    // that nothing above it is marked.
    for (size_t i = transforms.size(); i-- > 0;)
    {
        Transform* transform = static_cast<Transform*>(transforms[i]);
        if (transform != own && keep[transform])
            if (Transform* parent = transform->GetParent())
                keep[parent] = true;
    }
    // Backwards again, so children go before their parents. Destroying a parent first would take
    // its children along and leave dangling pointers in the entries still to be visited.
    for (size_t i = transforms.size(); i-- > 0;)
    {
        Transform* transform = static_cast<Transform*>(transforms[i]);
        if (!keep[transform])
            DestroyObjectImmediate(transform->GetGameObjectPtr());
    }
    animator->SetHasTransformHierarchy(false);
}

void DeoptimizeTransformHierarchy(GameObject& gameObject)
{
    Animator* animator = AnimatorOf(gameObject);
    if (animator == nullptr || !animator->IsAvatarValid() || animator->GetHasTransformHierarchy())
        return;
    Transform* root = animator->GetAvatarRoot();
    if (root == nullptr)
        return;
    const Avatar& avatar = *animator->GetAvatar();
    const AvatarConstant* constant = avatar.GetAsset();
    if (constant == nullptr || constant->m_AvatarSkeleton.IsNull())
        return;
    const Skeleton& skeleton = *constant->m_AvatarSkeleton;
    const SkeletonPose* pose = constant->m_DefaultPose.IsNull() ? nullptr : constant->m_DefaultPose.Get();
    const AvatarTOS& tos = avatar.GetTOS();

    // Indexed like the skeleton's nodes; a node whose ID is not in the table keeps an empty path.
    std::vector<EngineString> paths(skeleton.m_Count);
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
    {
        const auto found = tos.find(skeleton.m_ID[i]);
        if (found != tos.end())
            paths[i] = found->second;
    }
    std::vector<Transform*> bound;
    // Node 0 gets no Transform here; the avatar root serves as the parent of nodes whose path has
    // a single part.
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
    {
        const EngineString name = GetLastPathNameComponent(paths[i]);
        Transform* transform = nullptr;
        // Existing Transforms are reused by name wherever they sit below the root. Skipping bound
        // ones lets two nodes with the same last name, such as "L/Tip" and "R/Tip", claim
        // different Transforms.
        for (size_t c = 0; c < root->GetChildrenCount() && transform == nullptr; ++c)
            transform = FindUnboundTransformByName(bound, root->GetChild(c), name);
        if (transform == nullptr)
            transform = CreateGameObjectWithHideFlags(name.c_str(), true, 0, "Transform", nullptr)->GetTransformPtr();
        const EngineString parentPath = GetParentFolder(paths[i]);
        // A parent path that resolves to nothing hangs the node under the avatar root.
        Transform* parent = parentPath.empty() ? root : root->FindByPath(parentPath.c_str());
        transform->SetParent(parent != nullptr ? parent : root);
        // Without a default pose, or for a node past its end, the Transform's local values are not
        // set here.
        if (pose != nullptr && i < pose->m_Count)
        {
            const xform& x = pose->m_X[i];
            transform->SetLocalPositionRotationScale(Vector3f(x.t.x, x.t.y, x.t.z), SafeNormalized(x.q), Vector3f(x.s.x, x.s.y, x.s.z));
        }
        // Inserted at its sorted place, which keeps the list valid for the binary search in
        // FindUnboundTransformByName.
        bound.insert(std::lower_bound(bound.begin(), bound.end(), transform), transform);
    }

    dynamic_array<Component*> renderers(kMemTempAlloc);
    SkinnedRenderersUnder(*root, renderers);
    for (Component* component : renderers)
    {
        SkinnedMeshRenderer& renderer = static_cast<SkinnedMeshRenderer&>(*component);
        Mesh* mesh = renderer.GetMesh();
        if (mesh == nullptr)
        {
            renderer.SetRootBone(nullptr);
            continue;
        }
        // A hash of 0 stands for a mesh without a root bone.
        if (mesh->GetRootBoneNameHash() == 0)
            renderer.SetRootBone(nullptr);
        else
        {
            const int32_t node = SkeletonFindNode(skeleton, mesh->GetRootBoneNameHash());
            if (node != -1)
            {
                Transform* rootBone = root->FindByPath(paths[size_t(node)].c_str());
                // A renderer is not made its own root bone; in that case its current setting
                // stays.
                if (rootBone != renderer.GetGameObjectPtr()->GetTransformPtr())
                    renderer.SetRootBone(rootBone);
            }
        }
        dynamic_array<int32_t> bones(kMemTempAlloc);
        bool allFound = true;
        for (uint32_t hash : mesh->GetBoneNameHashes())
        {
            const int32_t node = SkeletonFindNode(skeleton, hash);
            if (node == -1)
            {
                // One unknown hash means the whole list is dropped after the loop. Bones are
                // matched by position: with hashes [a, b, c] and b unknown, c would land in slot 1
                // instead of 2.
                allFound = false;
                continue;
            }
            Transform* bone = root->FindByPath(paths[size_t(node)].c_str());
            // A known node without a Transform still takes a slot, as ID 0, so the bones after it
            // keep their positions.
            bones.push_back(bone != nullptr ? bone->GetInstanceID() : 0);
        }
        if (allFound)
            renderer.SetBones(bones);
    }
    animator->SetHasTransformHierarchy(true);
}
