#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Object;
class RemapFunctor;
class Transform;

// Copies of objects made at run time. A GameObject or a component is copied with the
// whole GameObject tree under the source's GameObject; any other object alone. The
// data of every object but GameObjects and Transforms is copied through an
// in-memory write and read, and references between objects of the copied set are
// redirected to the copies; references to outside objects stay. Clones are named
// "<name>(Clone)" and woken (component-creation mode) last. Main thread.

// {source instance id, clone instance id}, sorted by source once all clones exist.
struct ClonePair
{
    int32_t source;
    int32_t clone;
};
typedef dynamic_array<ClonePair> CloneMap;

Object* InstantiateObject(Object& source);
Object* InstantiateObjectWithParent(Object& source, Transform& parent, bool worldPositionStays);
Object* InstantiateObjectAt(Object& source, const Vector3f& position, const Quaternionf& rotation);
Object* InstantiateObjectAtWithParent(Object& source, Transform& parent, const Vector3f& position, const Quaternionf& rotation);
// The common core: produces every clone, copies the data and redirects references;
// nothing is named or woken. The clone of the source itself, or null.
Object* CloneObject(Object& source, Transform* parent, CloneMap& map);
Object* CloneAndPlaceObject(Object& source, Transform* parent, const Vector3f& position, const Quaternionf& rotation, CloneMap& map);
// Clears every clone's hide flags and wakes them all; a Transform clone handed in is
// replaced by its GameObject's current Transform.
void AwakeClonedObjects(Object*& clone, CloneMap& map);
void CopyWorldPoseToClone(Object& source, Object& clone);
// Runs the reference-remapping transfer of every listed object (null entries skipped)
// with one remapper, writing the remapped ids back, as the copy pass of cloning does.
void RemapReferencesOfObjects(const dynamic_array<Object*>& objects, RemapFunctor& remapper);
