#pragma once

// Test classes under the names and class ids of engine classes that do not exist
// yet (materials, textures, fonts): objects with a value and
// a list of references, stored like the fixture assets.

#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include "Runtime/serialization/SerializedFileWriter.h"

#include <string>
#include <vector>

class StandInAsset : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40391;
    StandInAsset(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t m_Value = 0;
    dynamic_array<FixtureReference> m_Links;
};

#define QUARN_STAND_IN_CLASS(ClassName, BaseName, ClassID)                         \
    class ClassName : public BaseName                                             \
    {                                                                             \
    public:                                                                       \
        static TypeRecord s_TypeRecord;                                           \
        static constexpr int32_t kClassID = ClassID;                              \
        ClassName(MemoryLabel label, CreationMode mode) : BaseName(label, mode) {} \
        const TypeRecord* GetType() const override { return &s_TypeRecord; }      \
    };

// Materials are engine classes now; this one keeps the stand-in behaviour (a value
// and links) under a class of its own.
QUARN_STAND_IN_CLASS(MaterialStandIn, StandInAsset, 40392)
// Textures are engine classes too, but not registered in these tests: the stand-ins
// take their names and ids (the built-in resource table names textures by id), under
// C++ names of their own.
QUARN_STAND_IN_CLASS(TextureStandIn, StandInAsset, 27)
QUARN_STAND_IN_CLASS(Texture2DStandIn, TextureStandIn, 28)
#undef QUARN_STAND_IN_CLASS

// A run-time object of the class (registered, not persistent).
template<class T>
T* MakeStandIn(int32_t value = 0)
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->m_Value = value;
    return object;
}

// A reference to a loaded or run-time object, held by instance id.
inline FixtureReference LinkTo(const Object* object)
{
    FixtureReference reference;
    reference.instanceID = object != nullptr ? object->GetInstanceID() : 0;
    return reference;
}

// One stored object of a file of stand-in objects (or of any other registered class,
// stored as produced).
struct StandInSpec
{
    int64_t localID;
    const TypeRecord* type;
    int32_t value;
    std::vector<FixtureReference> links;
};
// The instance ids of stand-in objects woken after loading, in order; cleared by
// taking.
std::vector<int32_t> TakeStandInLoads();
// Whether each of the given objects was already in memory when the stand-in object
// of the given instance id was woken after loading (empty when it was not woken).
void WatchWhileStandInLoads(std::vector<int32_t> watched);
std::vector<bool> TakeWatchedLoadedAt(int32_t instanceID);

bool WriteStandInFile(const std::string& path, const std::vector<std::string>& externals, const std::vector<StandInSpec>& objects);
