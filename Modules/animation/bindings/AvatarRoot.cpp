/*
 * Picks the transform under which a skeleton's nodes best match a scene hierarchy. The hierarchy
 * is flattened depth first and each transform is scored as a candidate, either by walking skeleton
 * and transforms down together and comparing path hashes, or by comparing the names of its direct
 * children. Path hashes are carried down as unfinished CRC states, so each level only adds its own
 * name.
 */
#include "Modules/animation/bindings/AvatarRoot.h"

#include "Modules/animation/runtime/skeleton/Skeleton.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/CRC32.h"

#include <cstring>

uint32_t ExtendPathHash(const uint32_t* state, const char* name)
{
    // The separator is left out at the start of a path, so "Hips" then "Spine" hashes as
    // "Hips/Spine".
    uint32_t crc = *state;
    if (crc != CRC32Begin())
        crc = CRC32Update(crc, "/", 1);
    return CRC32Update(crc, name, strlen(name));
}

Transform* FindChildByPathHash(Transform& transform, const uint32_t* parentState, uint32_t wantedHash, uint32_t* outState, int32_t startChild)
{
    const size_t count = transform.GetChildrenCount();
    for (size_t k = 0; k < count; ++k)
    {
        // Starts at the caller's guess and wraps round, so a wrong guess costs time but misses no
        // child. Without children the loop never runs, so there is no modulo by zero.
        Transform& child = transform.GetChild((size_t(startChild) + k) % count);
        const uint32_t state = ExtendPathHash(parentState, child.GetName());
        if (CRC32End(state) == wantedHash)
        {
            *outState = state;
            return &child;
        }
    }
    return nullptr;
}

int32_t CountMatchingSubtree(Transform& transform, const Skeleton& skeleton, uint32_t node, const uint32_t* state)
{
    int32_t matches = 0;
    int32_t found = 0;
    // Starting at the node itself relies on children being stored after their parent.
    for (uint32_t j = node; j < skeleton.m_Count; ++j)
    {
        if (skeleton.m_Node[j].m_ParentId != int32_t(node))
            continue;
        uint32_t childState = 0;
        // The number of siblings found so far is the guess; when both sides share an order, the
        // first try hits.
        if (Transform* child = FindChildByPathHash(transform, state, skeleton.m_ID[j], &childState, found))
        {
            ++found;
            matches += 1 + CountMatchingSubtree(*child, skeleton, j, &childState);
        }
    }
    return matches;
}

int32_t CountMatchingChildren(Transform& transform, const Skeleton& skeleton, const uint32_t* nameIDs)
{
    int32_t count = 0;
    for (size_t c = 0; c < transform.GetChildrenCount(); ++c)
    {
        const char* name = transform.GetChild(c).GetName();
        const uint32_t hash = CRC32End(CRC32Update(CRC32Begin(), name, strlen(name)));
        for (uint32_t n = 0; n < skeleton.m_Count; ++n)
            count += nameIDs[n] == hash ? 1 : 0;
    }
    return count;
}

void CollectHierarchy(Transform& transform, dynamic_array<Transform*>& out)
{
    out.push_back(&transform);
    for (size_t c = 0; c < transform.GetChildrenCount(); ++c)
        CollectHierarchy(transform.GetChild(c), out);
}

Transform* FindAvatarRoot(const Skeleton& skeleton, const uint32_t* nameIDs, Transform& root, bool hierarchical)
{
    dynamic_array<Transform*> all(kMemTempAlloc);
    all.reserve(size_t(skeleton.m_Count) * 2);
    CollectHierarchy(root, all);
    const int64_t total = int64_t(all.size());
    int32_t best = 0;
    Transform* result = nullptr;
    const uint32_t empty = CRC32Begin();
    for (int64_t i = 0; i < total; ++i)
    {
        Transform& candidate = *all[size_t(i)];
        int32_t score = 0;
        if (hierarchical)
        {
            int32_t found = 0;
            for (uint32_t j = 0; j < skeleton.m_Count; ++j)
            {
                // Node 0 stands for the candidate itself, so its name is not compared and paths
                // start below it.
                if (skeleton.m_Node[j].m_ParentId != 0)
                    continue;
                uint32_t state = 0;
                if (Transform* child = FindChildByPathHash(candidate, &empty, skeleton.m_ID[j], &state, found))
                {
                    ++found;
                    score += 1 + CountMatchingSubtree(*child, skeleton, j, &state);
                }
            }
        }
        else if (nameIDs != nullptr)
            score = CountMatchingChildren(candidate, skeleton, nameIDs);
        // Ties keep the earlier transform in depth-first order; with no match at all the result
        // stays null.
        if (score > best)
        {
            best = score;
            result = &candidate;
        }
        // No later transform's subtree can hold more matches.
        if (int64_t(best) >= total - 1 - i)
            break;
    }
    return result;
}
