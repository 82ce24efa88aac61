#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The native side of a script NavMeshPath: a computed corridor with its status and end
// points. Allocated with the global new (label NewDelete).
struct NavMeshPathRecord
{
    enum Status : int32_t
    {
        kPathComplete = 0,
        kPathPartial = 1,
        kPathInvalid = 2,
    };

    int32_t stamp = 0; // the nav mesh's off-mesh change counter when filled; 0 never filled
    int32_t status = kPathInvalid;
    dynamic_array<PolygonRef> polygons{kMemDynamicArray};
    Vector3f startPosition{0, 0, 0};
    Vector3f endPosition{0, 0, 0};

    // Stamp 0, invalid, no polygons; the positions are left alone.
    void Initialise();
    // Frees the polygon storage when the list owns it.
    void Destroy();
};

// Grows the capacity to at least count rounded up to a multiple of 32; never shrinks,
// keeps the size, copies borrowed storage into storage of the list's own label.
void ReservePathPolygons(dynamic_array<PolygonRef>& polygons, int32_t count);
