// Polyline simplification and property-name hashing for scripts. The simplification
// reads the points list in place and writes its result list in place: the count set to
// what was kept, a new item array only when the list's is too short, the version moved.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/math/PolylineSimplification.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/utilities/PropertyNameHash.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>

using namespace binding;

namespace
{
// The points of a list: its item array as far as its count goes.
template<class Point>
const Point* LineUtilityPoints(ManagedObjectPtr list, int32_t& count)
{
    // Zeroed first so that a null list comes back as count 0 with a null pointer, the pair
    // LineUtilitySimplify treats as nothing to do.
    count = 0;
    if (list == nullptr)
        return nullptr;
    const ManagedListView view(list);
    // The count is cut to the item array's length: a count of 10 over an array of 4 reads 4
    // points, and a negative count reads none.
    count = std::clamp(view.Size(), 0, scripting::GetArrayLength(view.Items()));
    return count != 0 ? static_cast<const Point*>(scripting::GetArrayFirstElementAddress(view.Items())) : nullptr;
}

// Fills keep with indices into points, not with the points themselves. An empty input returns
// before the simplifier runs, so keep stays as the caller made it and a null pointer is not passed
// on.
template<class Point>
void LineUtilitySimplify(const Point* points, int32_t count, float tolerance, dynamic_array<int32_t>& keep)
{
    if (count == 0)
        return;
    const Vector4f tolerances(tolerance, tolerance, tolerance, tolerance);
    // The point type is told by its size alone: 8 bytes goes to the 2D routine and any other size
    // to the 3D one, so a third point type would need its own branch.
    if constexpr (sizeof(Point) == sizeof(Vector2f))
        SimplifyPolyline2D(points, count, tolerances, keep);
    else
        SimplifyPolyline3D(points, count, tolerances, keep);
}

ManagedClassPtr LineUtilityClass(const char* name)
{
    return scripting::FindClass(name[0] == 'I' ? "mscorlib.dll" : "QuarnEngine.CoreModule.dll", name[0] == 'I' ? "System" : "QuarnEngine", name);
}

template<class Point>
void LineUtility_GeneratePointsToKeep(ManagedObjectPtr points, float tolerance, ManagedObjectPtr result)
{
    // The result list is checked before the points are read. Null points are no error: they give
    // an empty result.
    if (result == nullptr)
        scripting::RaiseArgumentNullException("pointsToKeep");
    int32_t count = 0;
    const Point* input = LineUtilityPoints<Point>(points, count);
    dynamic_array<int32_t> keep(kMemTempAlloc);
    LineUtilitySimplify(input, count, tolerance, keep);
    FillManagedList(result, LineUtilityClass("Int32"), sizeof(int32_t), int32_t(keep.size()),
        [&](ManagedArrayPtr array, int32_t i) { static_cast<int32_t*>(scripting::GetArrayFirstElementAddress(array))[i] = keep[size_t(i)]; });
    ++ManagedListView(result).Version();
}

template<class Point>
void LineUtility_GenerateSimplifiedPoints(ManagedObjectPtr points, float tolerance, ManagedObjectPtr result)
{
    if (result == nullptr)
        scripting::RaiseArgumentNullException("simplifiedPoints");
    int32_t count = 0;
    // This points into the managed array itself, so the coordinates have to be read before the
    // result list is filled.
    const Point* input = LineUtilityPoints<Point>(points, count);
    dynamic_array<int32_t> keep(kMemTempAlloc);
    LineUtilitySimplify(input, count, tolerance, keep);
    // The input may be the result list itself: the kept points are copied out first.
    dynamic_array<Point> kept(kMemTempAlloc);
    kept.reserve(keep.size());
    for (int32_t index : keep)
        kept.push_back(input[index]);
    // The element class follows from the point size, as the choice of simplifier does, and
    // sizeof(Point) must equal the managed struct's size.
    FillManagedList(result, LineUtilityClass(sizeof(Point) == sizeof(Vector2f) ? "Vector2" : "Vector3"), sizeof(Point), int32_t(kept.size()),
        [&](ManagedArrayPtr array, int32_t i) { static_cast<Point*>(scripting::GetArrayFirstElementAddress(array))[i] = kept[size_t(i)]; });
}

// The 2D and 3D names share one template each and differ only in the point type.
const InternalCallEntry kLineUtilityCalls[] = {
    {"QuarnEngine.LineUtility::GeneratePointsToKeep3D", Fn(LineUtility_GeneratePointsToKeep<Vector3f>)},
    {"QuarnEngine.LineUtility::GeneratePointsToKeep2D", Fn(LineUtility_GeneratePointsToKeep<Vector2f>)},
    {"QuarnEngine.LineUtility::GenerateSimplifiedPoints3D", Fn(LineUtility_GenerateSimplifiedPoints<Vector3f>)},
    {"QuarnEngine.LineUtility::GenerateSimplifiedPoints2D", Fn(LineUtility_GenerateSimplifiedPoints<Vector2f>)},
};

// A null name has id 0.
void PropertyNameUtils_PropertyNameFromString(ManagedStringPtr name, int32_t* out)
{
    *out = name != nullptr ? int32_t(PropertyNameHashFromUTF16(scripting::GetStringChars(name), size_t(scripting::GetStringLength(name)))) : 0;
}
} // namespace

void RegisterLineUtilityBindings()
{
    RegisterTable(kLineUtilityCalls);
}

void RegisterPropertyNameUtilsBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.PropertyNameUtils::PropertyNameFromString_Injected", Fn(PropertyNameUtils_PropertyNameFromString));
}
