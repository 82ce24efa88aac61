#pragma once

// What the fuzz targets share beyond their seed writing (FuzzSeedWriting.h) and the
// system heap (FuzzSystemHeap.h): the engine start most of them make, and the round
// trip of a stored object, its streamed form from the engine's own writer and fuzz
// input read back into it, streamed or through a type tree. Compiled once into the
// program of every target (CMakeLists.txt). Main thread only, as the targets run.

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Object;
class TypeTree;
struct TypeRecord;

// Memory on the main thread and the run-time initializations: the first step of every
// start below, and the whole start of a target whose reader needs no classes.
void StartFuzzRuntime();

struct FuzzEngineStart
{
    // Registers the target's classes beyond the core module's, before the registry
    // numbers the types; null for none.
    void (*registerClasses)() = nullptr;
    // Runs the classes' post-initializers after their initializers, as the player does
    // for classes whose start builds on other classes'.
    bool postInitializers = false;
};

// The classes as a player starts them: the core module's and the target's registered
// and numbered, the message dispatch, the managers' types, the class initializers and
// the message support table. Once per process, after StartFuzzRuntime.
void StartFuzzClasses(const FuzzEngineStart& start = {});
// StartFuzzRuntime, then StartFuzzClasses: the start of most targets.
void StartFuzzEngine(const FuzzEngineStart& start = {});

// A new object of the type as a reader produces one, not yet reset; the caller deletes it.
Object* ProduceFuzzObject(const TypeRecord* type);
// The same, reset to its defaults: what a seed writer fills and writes.
Object* NewFuzzObject(const TypeRecord* type);
template<class T>
T* ProduceFuzzObject()
{
    return static_cast<T*>(ProduceFuzzObject(&T::s_TypeRecord));
}
template<class T>
T* NewFuzzObject()
{
    return static_cast<T*>(NewFuzzObject(&T::s_TypeRecord));
}

// The object's streamed form from the engine's writer (swap: in the other byte order).
dynamic_array<uint8_t> WriteFuzzStream(Object& object, bool swap = false);
// Reads the bytes into the object as a streamed form (swap: stored in the other byte
// order); returns the reader's position at its end. A copy of the bytes is read, so
// that the input's own bounds are the only ones the address sanitizer guards.
size_t ReadFuzzStream(Object& object, const uint8_t* data, size_t size, bool swap = false);

// The type tree the object's own transfer describes: the stored layout of its current
// version, which a target may mark older before reading through it.
void GenerateFuzzTree(TypeTree& tree, Object& object);
// Reads the bytes into the object through the stored tree (swap: in the other byte
// order); the conversions between the tree's versions and the object's run.
void ReadFuzzThroughTree(Object& object, const TypeTree& tree, const uint8_t* data, size_t size, bool swap = false);
// Through the object's own tree, its root marked as stored by the version when one is
// given (kFuzzTreeAsGenerated leaves it as generated).
constexpr int kFuzzTreeAsGenerated = -1;
void ReadFuzzThroughOwnTree(Object& object, const uint8_t* data, size_t size, int rootVersion = kFuzzTreeAsGenerated, bool swap = false);
