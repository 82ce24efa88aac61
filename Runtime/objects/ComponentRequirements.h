#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <map>

class GameObject;
class Component;
struct TypeRecord;

// Which native component classes may share a GameObject: the classes a class needs
// beside it (required), the classes that keep it off (conflicts) and the classes
// allowed more than once. Built once from fixed declaration lists on the first
// query, expanded over the class tree so that declarations hold for subclasses.
// Main thread only.
typedef dynamic_array<const TypeRecord*> TypeSet;

// The class's required set; a class without declarations gets an empty set, which
// is kept.
const TypeSet& GetRequiredComponents(const TypeRecord* type);
// The class's conflict set, created empty when absent.
const TypeSet& GetConflictingComponents(const TypeRecord* type);
// True only when the class itself is listed.
bool IsMultipleComponentsAllowed(const TypeRecord* type);

namespace ComponentRequirements
{
void Initialize();
void InitializeIfNeeded();
// Empties the tables; the next query builds them again.
void Cleanup();
}

void AddMultipleAllowedClass(const TypeRecord* type);
void AddExtraClass(const TypeRecord* type);
// The class or its nearest base in the extra set, stopping before Object.
const TypeRecord* FindExtraClassInAncestry(const TypeRecord* type);
// Inserts the class and, recursively, everything it requires into the sorted set.
void CollectRequiredComponentsRecursive(const TypeRecord* type, TypeSet& inOut);

// Whether one more component of the class may join the GameObject under the
// single-instance and conflict rules.
bool CanAddComponent(const GameObject& gameObject, const TypeRecord* type);
// The first component (array order) derived from a member of the class's conflict set.
Component* FindConflictingComponent(const GameObject& gameObject, const TypeRecord* type);
