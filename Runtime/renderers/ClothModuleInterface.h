#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/objects/ModuleInterfaces.h"

#include <cstdint>

class Cloth;
class SkinnedMeshRenderer;

// The cloth module's services to the skinned renderers it drives, published with
// SetClothModule (null while the module is absent). A Cloth stays the module's own
// type: the renderers hold it only as a pointer and ask the module about it.
class ClothModuleInterface
{
public:
    virtual ~ClothModuleInterface() = default;
    // The skinned vertices of a cloth-driven renderer (normals and tangents null when
    // the mesh has none), stride bytes apart; initial after a mesh change.
    virtual void ReceiveSkinnedVertices(Cloth& cloth, const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents,
        int32_t stride, bool initial) = 0;
    // Sets the cloth up with the renderer that it drives.
    virtual void SetUpCloth(Cloth& cloth, SkinnedMeshRenderer& renderer) = 0;
    // Finishes the module's pending simulation work.
    virtual void FinishPendingWork() = 0;
    // The renderer's root pose of this frame is in place.
    virtual void RootPoseReady(Cloth& cloth) = 0;
    // The cloth's world bounds after the simulation.
    virtual AABB GetWorldBounds(const Cloth& cloth) const = 0;
};
