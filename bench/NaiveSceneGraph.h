#pragma once

// The baseline the transform benchmarks compare against: a classic pointer-linked
// scene graph, each node its own allocation holding its local pose and a pointer
// to its parent.

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <vector>

struct NaiveNode
{
    NaiveNode* parent;
    Vector3f position;
    Quaternionf rotation;
    Vector3f scale;
};

// The sum of every node's world position, each found by walking up its parents.
inline Vector3f SumNaiveWorldPositions(const std::vector<NaiveNode*>& nodes)
{
    Vector3f sum = Vector3f::zero;
    for (const NaiveNode* node : nodes)
    {
        Vector3f p = node->position;
        for (const NaiveNode* a = node->parent; a != nullptr; a = a->parent)
            p = RotateVectorByQuat(a->rotation, Scale(p, a->scale)) + a->position;
        sum += p;
    }
    return sum;
}
