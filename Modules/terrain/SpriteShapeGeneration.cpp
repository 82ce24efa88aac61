/*
 * Clears the result, then checks the inputs in a fixed order and answers the first failure's
 * message, or null; the mesh is cleared only after every check has passed, so rejected input
 * leaves it untouched.
 */
#include "Modules/terrain/SpriteShapeGeneration.h"

#include "Runtime/meshes/Mesh.h"

const char* GenerateSpriteShape(dynamic_array<int32_t>& result, Mesh* mesh, const SpriteShapeParameters& parameters, const SpriteShapeInputs& inputs)
{
    result.clear();
    if (inputs.metaDataCount != inputs.pointCount)
        return "metaData array size must match points array size.";
    const uint32_t splineDetail = parameters.values[1];
    if (splineDetail < 4 || splineDetail > 32)
        return "shapeParams.splineDetail must be within 4 - 32.";
    if (inputs.cornerIDs.size() > 8)
        return "corners array cannot contain more than 8 elements.";
    if (mesh != nullptr)
        mesh->Clear(false);
    return nullptr;
}
