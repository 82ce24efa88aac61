#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/objects/ModuleInterfaces.h"

#include <cstdint>

class Object;
struct ScriptableCullingParameters;

// What other subsystems ask of the terrain module (GetTerrainManagerModule; null
// without terrain code). Main thread, except where an operation says otherwise.
class TerrainManagerModuleInterface
{
public:
    virtual ~TerrainManagerModuleInterface() = default;
    // The ground height under the world point of the terrain data placed at position:
    // its interpolated height plus position.y. False when the object is not a
    // TerrainData or the point lies outside the map. Reads only; safe from job workers
    // while the data is not changed.
    virtual bool GetHeightAtPosition(Object* object, const Vector3f& position, const Vector3f& point, float& height) = 0;
    // The per-camera terrain pass, run by a camera's culling (culling mask not 0) before
    // its renderers are culled: every visible terrain's patches are queued as the
    // camera's own intermediate renderers. sceneCullingMask and sceneMask are the
    // culling run's layer mask and scene mask.
    virtual void CullAllTerrains(const ScriptableCullingParameters& cullingParameters, uint32_t sceneCullingMask, uint64_t sceneMask)
    {
        (void)cullingParameters;
        (void)sceneCullingMask;
        (void)sceneMask;
    }
};
