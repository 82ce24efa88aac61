/*
 * Checks a skeleton's counts against its array pointers, and each node's parent and axes index
 * against the ranges they may take.
 */
#include "Modules/animation/runtime/skeleton/Skeleton.h"

bool IsSkeletonValid(const Skeleton& skeleton)
{
    if ((skeleton.m_Count != 0) != (!skeleton.m_Node.IsNull() && !skeleton.m_ID.IsNull()))
        return false;
    if ((skeleton.m_AxesCount != 0) != !skeleton.m_AxesArray.IsNull())
        return false;
    const Node* nodes = skeleton.m_Node.Get();
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
    {
        const int32_t parent = nodes[i].m_ParentId;
        // Parents placed before their children let the pose functions compute globals in one
        // ascending pass.
        if (i == 0 ? parent != -1 : parent < 0 || uint32_t(parent) >= i)
            return false;
        const int32_t axes = nodes[i].m_AxesId;
        if (axes != -1 && (axes < 0 || uint32_t(axes) >= skeleton.m_AxesCount))
            return false;
    }
    return true;
}
