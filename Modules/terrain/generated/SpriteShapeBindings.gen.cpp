// QuarnEngine.Experimental.Q2D.SpriteShapeUtility::Generate_Injected: the managed shape,
// its points, metadata, angle ranges, sprites and corners converted to native form and
// handed to the sprite shape generator; its integer results come back as an int32
// array. Registered with the terrain bindings until a sprite-shape module takes it.
//
// Raising skips destructors: every native temporary is freed before an exception is
// raised, the generator's and the missing element class's alike.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/terrain/SpriteShapeBindings.h"
#include "Modules/terrain/SpriteShapeGeneration.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/meshes/Mesh.h"

#include <cstring>

using namespace binding;

namespace
{
// The managed parameter record as scripts lay it out.
struct ManagedSpriteShapeParameters
{
    float transform[16];
    ManagedObjectPtr fillTexture;
    uint32_t values[6];
    uint8_t flags[4];
};
static_assert(offsetof(ManagedSpriteShapeParameters, fillTexture) == 64 && offsetof(ManagedSpriteShapeParameters, values) == 72 &&
        offsetof(ManagedSpriteShapeParameters, flags) == 96,
    "the parameter record is shared with scripts");

struct ManagedAngleRange
{
    uint32_t values[3];
    ManagedArrayPtr sprites;
};
static_assert(sizeof(ManagedAngleRange) == 24, "an angle range is three values and an int array");

ManagedClassPtr (*s_Int32ClassLookup)() = nullptr;

ManagedClassPtr Int32Class()
{
    if (s_Int32ClassLookup != nullptr)
        return s_Int32ClassLookup();
    return GetCommonScriptingClasses().Class(CommonManagedClassTable::kInt32);
}

void ObjectIDs(ManagedArrayPtr array, dynamic_array<int32_t>& out)
{
    const int32_t count = scripting::GetArrayLength(array);
    out.resize_initialized(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        out[size_t(i)] = WrapperInstanceID(scripting::GetArrayObjectElement(array, i));
}

ManagedArrayPtr SpriteShapeUtility_Generate_Injected(ManagedObjectPtr mesh, const ManagedSpriteShapeParameters* managed, ManagedArrayPtr points,
    ManagedArrayPtr metaData, ManagedArrayPtr angleRanges, ManagedArrayPtr sprites, ManagedArrayPtr corners)
{
    ManagedExceptionPtr exception = nullptr;
    ManagedArrayPtr result = nullptr;
    {
        SpriteShapeParameters parameters;
        std::memcpy(parameters.transform, managed->transform, sizeof(parameters.transform));
        parameters.fillTextureID = WrapperInstanceID(managed->fillTexture);
        std::memcpy(parameters.values, managed->values, sizeof(parameters.values));
        for (int32_t i = 0; i < 4; ++i)
            parameters.flags[i] = managed->flags[i] != 0 ? 1 : 0;
        const int32_t pointCount = scripting::GetArrayLength(points);
        const int32_t metaCount = scripting::GetArrayLength(metaData);
        SpriteShapeInputs inputs;
        inputs.points = pointCount != 0 ? scripting::GetArrayElementAddress(points, 0, 40) : nullptr;
        inputs.pointCount = size_t(pointCount);
        inputs.metaData = metaCount != 0 ? scripting::GetArrayElementAddress(metaData, 0, 20) : nullptr;
        inputs.metaDataCount = size_t(metaCount);
        const int32_t rangeCount = scripting::GetArrayLength(angleRanges);
        inputs.angleRanges.resize(size_t(rangeCount));
        for (int32_t i = 0; i < rangeCount; ++i)
        {
            const auto* range = static_cast<const ManagedAngleRange*>(scripting::GetArrayElementAddress(angleRanges, i, sizeof(ManagedAngleRange)));
            SpriteShapeAngleRange& native = inputs.angleRanges[size_t(i)];
            std::memcpy(native.values, range->values, sizeof(native.values));
            const int32_t ids = scripting::GetArrayLength(range->sprites);
            native.sprites.resize_initialized(size_t(ids));
            if (ids != 0)
                std::memcpy(native.sprites.data(), scripting::GetArrayElementAddress(range->sprites, 0, 4), size_t(ids) * 4);
        }
        ObjectIDs(sprites, inputs.spriteIDs);
        ObjectIDs(corners, inputs.cornerIDs);
        dynamic_array<int32_t> generated(kMemDynamicArray);
        const char* error = GenerateSpriteShape(generated, NativeOrNull<Mesh>(mesh), parameters, inputs);
        // A missing element class is raised in place of the generator's own error:
        // without it no result can be handed back at all.
        if (ManagedClassPtr int32Class = Int32Class(); int32Class == nullptr)
            exception = scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!");
        else if (error != nullptr)
            exception = scripting::CreateArgumentException("%s", error);
        else
        {
            result = scripting::CreateArray(int32Class, 4, int32_t(generated.size()));
            if (!generated.empty())
                std::memcpy(scripting::GetArrayElementAddress(result, 0, 4), generated.data(), generated.size() * 4);
        }
        // Every native temporary goes here, before anything is raised.
    }
    if (exception != nullptr)
        scripting::RaiseException(exception);
    return result;
}

const InternalCallEntry kSpriteShapeCalls[] = {
    {"QuarnEngine.Experimental.Q2D.SpriteShapeUtility::Generate_Injected", Fn(SpriteShapeUtility_Generate_Injected)},
};
} // namespace

void RegisterSpriteShapeBindings()
{
    RegisterTable(kSpriteShapeCalls);
}

void SetSpriteShapeInt32ClassLookupForTests(ManagedClassPtr (*lookup)())
{
    s_Int32ClassLookup = lookup;
}
