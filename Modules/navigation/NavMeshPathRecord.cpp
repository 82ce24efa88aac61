#include "Modules/navigation/NavMeshPathRecord.h"



void NavMeshPathRecord::Initialise()
{
    stamp = 0;
    status = kPathInvalid;
    polygons = dynamic_array<PolygonRef>(kMemDynamicArray);
}

void NavMeshPathRecord::Destroy()
{
    // An owned list frees its storage; a borrowed one is only forgotten.
    polygons = dynamic_array<PolygonRef>(kMemDynamicArray);
}

void ReservePathPolygons(dynamic_array<PolygonRef>& polygons, int32_t count)
{
    // Rounded toward zero for negative counts, so those never grow the list.
    const int32_t rounded = count > 0 ? (count + 31) / 32 * 32 : 0;
    // reserve copies borrowed storage into storage of the list's label when it grows.
    polygons.reserve(size_t(rounded));
}
