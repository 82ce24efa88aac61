#pragma once

// The skin matrices of a renderer whose bones are an Animator's skeleton nodes (the
// Animator keeps no Transform hierarchy): the skinned renderers' pose job, installed by
// the Animator's class initialiser. Runs on worker threads and on the thread that
// prepares skinning; reads only the request, the Animator's evaluated pose and the mesh
// data the request holds.

// The job's data is one SkeletonPoseJob: bone i gets the world matrix of its node (world
// matrices asked), or that matrix relative to the root node's world position and
// rotation (its scale kept), times the bone's bind pose when the request holds the mesh
// data. Without a pose ("no animated pose. thread failure.") every matrix is the
// identity. The request is released when it asks for it.
void OptimizedSkinningCallback(void* job);
