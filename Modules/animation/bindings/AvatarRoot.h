#pragma once

// Transform path hashes and the search for a skeleton's root in a hierarchy. Animation
// data names a transform by the CRC-32 of its path below a root (names joined by '/');
// a running, uncomplemented CRC state is extended name by name, 0xFFFFFFFF standing for
// the empty path. FindAvatarRoot picks the transform below which the most skeleton nodes
// are found by path (hierarchical) or by their own names among its children (flat).
// Main thread: names and hierarchies are read without locks.

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Transform;
struct Skeleton;

// The state extended by '/' (unless it is the empty path) and the name's bytes.
uint32_t ExtendPathHash(const uint32_t* state, const char* name);
// The child whose path hash (the parent state extended by its name) is the wanted
// one, searched from the start child round; its state goes to outState. Null when none.
Transform* FindChildByPathHash(Transform& transform, const uint32_t* parentState, uint32_t wantedHash, uint32_t* outState, int32_t startChild);
// The skeleton nodes below node found below the transform by path.
int32_t CountMatchingSubtree(Transform& transform, const Skeleton& skeleton, uint32_t node, const uint32_t* state);
// One for every pair of a direct child and a name id equal to the hash of its name.
int32_t CountMatchingChildren(Transform& transform, const Skeleton& skeleton, const uint32_t* nameIDs);
// The transform and everything below it, in pre-order.
void CollectHierarchy(Transform& transform, dynamic_array<Transform*>& out);
// The first transform in pre-order with the highest score above 0, or null.
Transform* FindAvatarRoot(const Skeleton& skeleton, const uint32_t* nameIDs, Transform& root, bool hierarchical);
