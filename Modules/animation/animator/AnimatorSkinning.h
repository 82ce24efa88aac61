#pragma once

// The skin matrices of a renderer whose bones are an Animator's skeleton nodes (the
// Animator keeps no Transform hierarchy): the skinned renderers' pose job, installed by
// the Animator's class initialiser. Runs on worker threads and on the thread that
// prepares skinning; reads only the request, the Animator's evaluated pose and the mesh
// data the request holds.

#include <cstddef>
#include <cstdint>

class Matrix4x4f;
struct Quaternionf;
struct AffinePose;

// The job's data is one SkeletonPoseJob: bone i gets the world matrix of its node (world
// matrices asked), or that matrix relative to the root node's world position and
// rotation (its scale kept), times the bone's bind pose when the request holds the mesh
// data. Without a pose ("no animated pose. thread failure.") every matrix is the
// identity; an output that is not 16-byte aligned ("Skin matrices must be 16-byte
// aligned") is left as it is. The request is released when it asks for it.
void OptimizedSkinningCallback(void* job);

// The callback's arithmetic over one pose: bone i takes node nodes[i] of the pose (the
// identity for a node outside it); in the world (world true) that node's matrix, else
// that matrix relative to the root node's position and rotation (none when the root
// is outside the pose), times bind pose i when there is one (bindPoseCount of them).
// Affine products computed straight from the pose's columns, the root's inverse once
// per call.
void ComputeSkinMatrices(const AffinePose& pose, int32_t rootNode, const Quaternionf& rootRotation, const uint16_t* nodes, int32_t count,
    const Matrix4x4f* bindPoses, size_t bindPoseCount, bool world, Matrix4x4f* out);
// The same by full 4 x 4 matrix products, as the matrices are defined (the tests' and
// the benchmark's reference).
void ComputeSkinMatricesByFullProducts(const AffinePose& pose, int32_t rootNode, const Quaternionf& rootRotation, const uint16_t* nodes,
    int32_t count, const Matrix4x4f* bindPoses, size_t bindPoseCount, bool world, Matrix4x4f* out);
