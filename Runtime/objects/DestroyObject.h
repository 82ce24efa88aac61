#pragma once

#include <cstdint>

class GameObject;
class Object;
class Transform;

// Immediate destruction of engine objects. A plain object is deleted; a component is
// first taken out of its GameObject (after its dependants and its own callbacks had
// their say); a GameObject goes with its whole Transform hierarchy, counted first and
// deleted in batches under one instance-id lock each. Refusals are logged as errors
// and leave the object untouched. Main thread only.

// Null does nothing. skipDependencyCheck lets a component go that others require.
void DestroyObjectImmediate(Object* object, bool skipDependencyCheck = false);
// The GameObject step of DestroyObjectImmediate, without its refusals.
void DestroyGameObjectHierarchy(GameObject& root);
// Destroys every GameObject below the Transform; its own GameObject stays.
void DestroyTransformChildren(Transform& transform);
// False, after logging, for an object a script must not destroy now.
bool CheckDestroyAllowedFromScript(Object* object);
// Deletion without callbacks, messages or deactivation.
void DeleteGameObjectQuiet(GameObject& gameObject);
bool DeleteGameObjectHierarchyQuiet(GameObject& gameObject);

// The largest number of objects one batch deletes under one lock.
constexpr uint64_t kDestroyBatchCapacity = 256;
typedef void (*DestroyBatchObserver)(uint64_t count);
// Test hook: told the size of every batch flushed; null to remove.
void SetDestroyBatchObserver(DestroyBatchObserver observer);
