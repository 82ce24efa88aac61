// The native side of the 2D query calls: line, ray and shape casts and the 3D ray
// intersection in their single, buffer and list styles, the overlaps, the contact
// listings, the object look-ups, the rigid-body and collider casts, the point and path
// arrays of the edge, polygon and composite colliders and a collision's contacts; and
// the cache of the module's managed classes.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/EdgeCollider2D.h"
#include "Modules/physics2d/Physics2DBindings.h"
#include "Modules/physics2d/Physics2DQueries.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/PolygonCollider2D.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace physics2d_binding;

namespace
{
// Answers script-side 2D queries by passing the arguments to the query object, a body or a
// collider and turning native results into managed ones. Hits come back as RaycastHit2D records
// whose collider field holds a native pointer until ConvertHit swaps in the wrapper; overlaps come
// back as collider lists that ColliderArray or CopyColliders wrap. Without a world manager the
// queries report nothing found. The classes for new hit arrays come from a cache built on first
// use and dropped with the scripting domain, so handles from it must not be kept across a reload.
constexpr const char* kPhysics2DQueryAssembly = "QuarnEngine.Physics2DModule.dll";
// The row of QuarnEngine.Vector2 in the core class table.
constexpr int32_t kCoreClassVector2Row = 158;
// Passed as the fifth argument of LogMessage by the edge and polygon calls that report bad input
// without raising.
constexpr int32_t kQueryLogError = 1;

// Managed classes and methods found by name, kept so that a query does not repeat the search. A
// field stays null when its look-up finds nothing.
struct Physics2DScriptingCache
{
    ManagedClassPtr collision2D = nullptr;
    // Element class of the empty array that Collision2D_CreateCollisionContacts returns without a
    // world manager; GetPhysics2DContactPointClass also gives it out.
    ManagedClassPtr contactPoint2D = nullptr;
    ManagedMethodPtr raycast = nullptr;
    ManagedMethodPtr getRayIntersectionAll = nullptr;
    // Element class of the arrays HitArray creates for the list-style casts.
    ManagedClassPtr raycastHit2D = nullptr;
};

// Null means not built. The cache is owned here, allocated and freed only by the two functions
// below, and has no lock, so it relies on the main-thread rule of these bindings.
Physics2DScriptingCache* s_Physics2DScriptingCache = nullptr;

void CreatePhysics2DScriptingCache()
{
    void* memory = MallocWithLabel(sizeof(Physics2DScriptingCache), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    // On a failed allocation the static stays null. ScriptingCache then answers with its empty
    // cache and tries to build again on the next call.
    if (memory == nullptr)
        return;
    // The memory is raw, so constructing in place is what sets the fields to null before the
    // look-ups fill them.
    Physics2DScriptingCache* cache = new (memory) Physics2DScriptingCache();
    cache->collision2D = scripting::FindClassOrLogError(kPhysics2DQueryAssembly, "QuarnEngine", "Collision2D");
    cache->contactPoint2D = scripting::FindClass(kPhysics2DQueryAssembly, "QuarnEngine", "ContactPoint2D");
    cache->raycast = scripting::FindMethodByNamesOrLogError(kPhysics2DQueryAssembly, "QuarnEngine", "Physics2D", "Raycast");
    cache->getRayIntersectionAll =
        scripting::FindMethodByNamesOrLogError(kPhysics2DQueryAssembly, "QuarnEngine", "Physics2D", "GetRayIntersectionAll");
    cache->raycastHit2D = scripting::FindClass(kPhysics2DQueryAssembly, "QuarnEngine", "RaycastHit2D");
    // Stored last, after the look-ups, so the static never points at a half-filled cache.
    s_Physics2DScriptingCache = cache;
}

void ReleasePhysics2DScriptingCache()
{
    // Makes a release without a built cache, or a second release in a row, do nothing.
    if (s_Physics2DScriptingCache == nullptr)
        return;
    // Freed without a destructor call, which is fine while the struct holds only plain handles; a
    // member that owns something would need one. The label is the one used for the allocation.
    FreeWithLabel(s_Physics2DScriptingCache, kMemScriptManager);
    // Without this reset ScriptingCache would go on handing out the freed block after an unload.
    s_Physics2DScriptingCache = nullptr;
}

// Built on first use; a domain unload frees it and the next use builds it again.
const Physics2DScriptingCache& ScriptingCache()
{
    if (s_Physics2DScriptingCache == nullptr)
    {
        CreatePhysics2DScriptingCache();
        // Ties the cache to the scripting domain. The handles belong to the domain they were found
        // in, so they have to be dropped when it unloads.
        scripting::RegisterDomainCallbacks(CreatePhysics2DScriptingCache, ReleasePhysics2DScriptingCache);
    }
    static const Physics2DScriptingCache s_Empty;
    // The empty cache has all fields null, so callers get a usable reference even when building
    // failed, but must expect null classes. The reference is good only until the next release.
    return s_Physics2DScriptingCache != nullptr ? *s_Physics2DScriptingCache : s_Empty;
}

const Physics2DQueries* Queries()
{
    // The query object belongs to the manager. Callers fetch it for one call and do not store it,
    // and null stands for no world manager.
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr ? &manager->GetQueries() : nullptr;
}

// A hit's collider field, written as the native collider, becomes its wrapper.
void ConvertHit(RaycastHit2D& hit)
{
    // The same pointer-sized field holds a native collider before this step and a managed wrapper
    // after it. Converting a record twice would treat the wrapper as a native collider, so each
    // record must pass through once. A null collider stays null.
    Collider2D* collider = hit.collider;
    hit.collider = reinterpret_cast<Collider2D*>(collider != nullptr ? scripting::GetManagedWrapper(collider) : nullptr);
}

RaycastHit2D* HitBuffer(ManagedArrayPtr results, int32_t& capacity)
{
    // The native query writes straight into the script's array, so the native record must have the
    // same layout as the managed struct. An empty array has no element 0 to take the address of
    // and gives null with capacity 0.
    capacity = scripting::GetArrayLength(results);
    return capacity > 0 ? static_cast<RaycastHit2D*>(scripting::GetArrayElementAddress(results, 0, sizeof(RaycastHit2D))) : nullptr;
}

int32_t ConvertHits(RaycastHit2D* hits, int32_t count)
{
    // Converts just the records the query filled. With room for 10 and 3 hits, records 0 to 2 are
    // converted, 3 is returned, and records 3 to 9 keep what the script had in them. With count 0
    // hits may be null.
    for (int32_t i = 0; i < count; ++i)
        ConvertHit(hits[i]);
    return count;
}

// The single style: the nearest hit into the caller's record, which no hit leaves alone.
void SingleHit(RaycastHit2D* record, int32_t count)
{
    // The query is an argument of this call, so it has already run and filled the record. Callers
    // ask for at most one hit, which makes count 0 or 1.
    if (count == 1)
        ConvertHit(*record);
}

ManagedArrayPtr HitArray(const dynamic_array<RaycastHit2D>& hits)
{
    // No hits give an array of length 0 and not null, so scripts can loop over the result without
    // a test. Null comes back only when the array could not be created.
    ManagedArrayPtr array = scripting::CreateArray(ScriptingCache().raycastHit2D, sizeof(RaycastHit2D), int32_t(hits.size()));
    if (array == nullptr || hits.empty())
        return array;
    RaycastHit2D* out = static_cast<RaycastHit2D*>(scripting::GetArrayElementAddress(array, 0, sizeof(RaycastHit2D)));
    // Copies the records as bytes, native collider pointers included, so the conversion right
    // after is needed before the script can see the array.
    std::memcpy(static_cast<void*>(out), hits.data(), hits.size() * sizeof(RaycastHit2D));
    ConvertHits(out, int32_t(hits.size()));
    return array;
}

ManagedObjectPtr WrapCollider(Collider2D* collider)
{
    return collider != nullptr ? scripting::GetManagedWrapper(collider) : nullptr;
}

ManagedArrayPtr ColliderArray(const dynamic_array<Collider2D*>& colliders)
{
    // The element class is looked up from the native type record of Collider2D, so it needs no
    // field in the scripting cache. Elements are references, hence the pointer size.
    ManagedArrayPtr array =
        scripting::CreateArray(scripting::GetManagedClassOfNativeType(&Collider2D::s_TypeRecord), sizeof(void*), int32_t(colliders.size()));
    if (array == nullptr)
        return nullptr;
    // Elements are managed references, so each is stored through the array setter and not copied
    // as bytes the way PointArray copies plain vectors.
    for (size_t i = 0; i < colliders.size(); ++i)
        scripting::SetArrayObjectElement(array, int32_t(i), WrapCollider(colliders[i]));
    return array;
}

int32_t CopyColliders(const dynamic_array<Collider2D*>& colliders, ManagedArrayPtr results)
{
    // Limits the copy to the shorter side. With 5 colliders and an array of 3, three are stored
    // and 3 is returned, with no sign that two were left out. With 2 colliders and an array of 4,
    // elements 2 and 3 keep their old contents.
    const int32_t count = std::min(int32_t(colliders.size()), scripting::GetArrayLength(results));
    for (int32_t i = 0; i < count; ++i)
        scripting::SetArrayObjectElement(results, i, WrapCollider(colliders[size_t(i)]));
    return count;
}

ManagedArrayPtr RequiredResults(ManagedArrayPtr results)
{
    // Raising does not return, so code after a call to this function can rely on a real array.
    // Callers may ignore the returned reference, which is the argument itself.
    if (results == nullptr)
        scripting::RaiseArgumentNullException("results");
    return results;
}

ManagedClassPtr Vector2Class()
{
    // The core class table may not be built yet, or may have no entry in this row. Both cases fall
    // back to a search by name, which gives the same class more slowly.
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    ManagedClassPtr klass = table != nullptr ? table->Class(kCoreClassVector2Row) : nullptr;
    return klass != nullptr ? klass : scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Vector2");
}

ManagedArrayPtr PointArray(const Vector2f* points, size_t count)
{
    ManagedArrayPtr array = scripting::CreateArray(Vector2Class(), sizeof(Vector2f), int32_t(count));
    // The copy is skipped for a count of 0, which is why callers may pass null points in that
    // case. The result is a fresh array, so script changes to it do not reach the collider it came
    // from.
    if (array != nullptr && count > 0)
        std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(Vector2f)), points, count * sizeof(Vector2f));
    return array;
}

const Vector2f* PointsOf(ManagedArrayPtr array, size_t& count)
{
    // Gives a view into the script's array and not a copy, so it is meant for use within the one
    // call. An empty array gives null and count 0.
    count = size_t(scripting::GetArrayLength(array));
    return count > 0 ? static_cast<const Vector2f*>(scripting::GetArrayElementAddress(array, 0, sizeof(Vector2f))) : nullptr;
}

namespace Physics2DQueryCalls
{
// ---- Casts. Each family: single (record by reference), list, buffer.

void Internal_Linecast(const Vector2f* start, const Vector2f* end, const QueryFilter2D* filter, RaycastHit2D* hit)
{
    const Physics2DQueries* queries = Queries();
    // Capacity 1 matches the single record. The arguments are worked out before SingleHit starts,
    // so hit is filled by the time it is converted; without a query object the count is 0 and the
    // record stays as the caller set it.
    SingleHit(hit, queries != nullptr ? queries->Linecast(*start, *end, *filter, nullptr, false, hit, 1) : 0);
}
ManagedArrayPtr Internal_LinecastAll(const Vector2f* start, const Vector2f* end, const QueryFilter2D* filter)
{
    // The list lives in temporary memory for the length of the call, and HitArray copies it into a
    // managed array before it goes away.
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->LinecastAll(*start, *end, *filter, nullptr, false, hits);
    return HitArray(hits);
}
int32_t Internal_LinecastNonAlloc(const Vector2f* start, const Vector2f* end, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    const Physics2DQueries* queries = Queries();
    // The query gets the array's length as its limit. For an empty array it is still called, with
    // a null buffer and capacity 0, so it must write nothing in that case.
    return ConvertHits(hits, queries != nullptr ? queries->Linecast(*start, *end, *filter, nullptr, false, hits, capacity) : 0);
}

void Internal_Raycast(const Vector2f* origin, const Vector2f* direction, float distance, const QueryFilter2D* filter, RaycastHit2D* hit)
{
    const Physics2DQueries* queries = Queries();
    // The native call takes distance after the hit buffer and the capacity last. Both are numbers
    // that convert into each other, so swapping them would compile and give a wrong reach and a
    // wrong limit.
    SingleHit(hit, queries != nullptr ? queries->Raycast(*origin, *direction, *filter, nullptr, false, hit, distance, 1) : 0);
}
ManagedArrayPtr Internal_RaycastAll(const Vector2f* origin, const Vector2f* direction, float distance, const QueryFilter2D* filter)
{
    // No capacity is involved in the list style: all hits the query reports end up in the array,
    // however many there are.
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->RaycastAll(*origin, *direction, *filter, nullptr, false, hits, distance);
    return HitArray(hits);
}
int32_t Internal_RaycastNonAlloc(
    const Vector2f* origin, const Vector2f* direction, float distance, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    const Physics2DQueries* queries = Queries();
    // distance and capacity keep the same order as in the single style, with the array length in
    // place of 1.
    return ConvertHits(hits, queries != nullptr ? queries->Raycast(*origin, *direction, *filter, nullptr, false, hits, distance, capacity) : 0);
}

void Internal_CircleCast(const Vector2f* origin, float radius, const Vector2f* direction, float distance, const QueryFilter2D* filter,
    RaycastHit2D* hit)
{
    const Physics2DQueries* queries = Queries();
    // Scripts pass radius before direction, while the native call wants it after the hit buffer
    // and just before distance. Both are floats, so a swap would not be caught by the compiler.
    SingleHit(hit, queries != nullptr ? queries->CircleCast(*origin, *direction, *filter, nullptr, false, hit, radius, distance, 1) : 0);
}
ManagedArrayPtr Internal_CircleCastAll(const Vector2f* origin, float radius, const Vector2f* direction, float distance, const QueryFilter2D* filter)
{
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->CircleCastAll(*origin, *direction, *filter, nullptr, false, hits, radius, distance);
    return HitArray(hits);
}
int32_t Internal_CircleCastNonAlloc(const Vector2f* origin, float radius, const Vector2f* direction, float distance,
    const QueryFilter2D* filter, ManagedArrayPtr results)
{
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    const Physics2DQueries* queries = Queries();
    // Ends with radius, distance and capacity, in that order; only the last one protects the
    // script's array from being overrun.
    return ConvertHits(
        hits, queries != nullptr ? queries->CircleCast(*origin, *direction, *filter, nullptr, false, hits, radius, distance, capacity) : 0);
}

void Internal_BoxCast(const Vector2f* origin, const Vector2f* size, float angle, const Vector2f* direction, float distance,
    const QueryFilter2D* filter, RaycastHit2D* hit)
{
    const Physics2DQueries* queries = Queries();
    // The box cast has its own argument order: angle and distance come before the hit buffer here,
    // not after it as in the ray and circle casts.
    SingleHit(hit, queries != nullptr ? queries->BoxCast(*origin, *size, *direction, *filter, nullptr, false, angle, distance, hit, 1) : 0);
}
ManagedArrayPtr Internal_BoxCastAll(
    const Vector2f* origin, const Vector2f* size, float angle, const Vector2f* direction, float distance, const QueryFilter2D* filter)
{
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->BoxCastAll(*origin, *size, *direction, *filter, nullptr, false, angle, distance, hits);
    return HitArray(hits);
}
int32_t Internal_BoxCastNonAlloc(const Vector2f* origin, const Vector2f* size, float angle, const Vector2f* direction, float distance,
    const QueryFilter2D* filter, ManagedArrayPtr results)
{
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    const Physics2DQueries* queries = Queries();
    // Differs from the single form just in the buffer and its capacity, so a change to the
    // argument order has to be made in both and in the list form.
    return ConvertHits(
        hits, queries != nullptr ? queries->BoxCast(*origin, *size, *direction, *filter, nullptr, false, angle, distance, hits, capacity) : 0);
}

void Internal_CapsuleCast(const Vector2f* origin, const Vector2f* size, int32_t capsuleDirection, float angle, const Vector2f* direction,
    float distance, const QueryFilter2D* filter, RaycastHit2D* hit)
{
    const Physics2DQueries* queries = Queries();
    // Two different directions are passed: capsuleDirection is an int describing the capsule, and
    // direction is the vector it is swept along. The int goes on as the script gave it.
    SingleHit(hit, queries != nullptr
                       ? queries->CapsuleCast(*origin, *size, capsuleDirection, *direction, *filter, nullptr, false, angle, distance, hit, 1)
                       : 0);
}
ManagedArrayPtr Internal_CapsuleCastAll(const Vector2f* origin, const Vector2f* size, int32_t capsuleDirection, float angle,
    const Vector2f* direction, float distance, const QueryFilter2D* filter)
{
    // Starts empty, so without a query object HitArray still returns an array of length 0.
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->CapsuleCastAll(*origin, *size, capsuleDirection, *direction, *filter, nullptr, false, angle, distance, hits);
    return HitArray(hits);
}
int32_t Internal_CapsuleCastNonAlloc(const Vector2f* origin, const Vector2f* size, int32_t capsuleDirection, float angle,
    const Vector2f* direction, float distance, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    const Physics2DQueries* queries = Queries();
    // angle and distance are both floats in neighbouring places, as in the box cast, and angle
    // comes first.
    return ConvertHits(hits, queries != nullptr ? queries->CapsuleCast(*origin, *size, capsuleDirection, *direction, *filter, nullptr, false,
                                                      angle, distance, hits, capacity)
                                                : 0);
}

// The 3D ray as scripts pass it: origin, then direction.
struct Ray2DQuery
{
    // Scripts pass a pointer to their own ray struct, so the order and types of these two fields
    // must match it. Swapping them would read the origin as the direction.
    Vector3f origin;
    Vector3f direction;
};

void Internal_GetRayIntersection(const Ray2DQuery* ray, float distance, int32_t layerMask, RaycastHit2D* hit)
{
    const Physics2DQueries* queries = Queries();
    // The capacity comes before the distance here, the reverse of Raycast. The query also takes a
    // plain layer mask and no filter.
    SingleHit(hit, queries != nullptr ? queries->GetRayIntersection(ray->origin, ray->direction, layerMask, nullptr, hit, 1, distance) : 0);
}
ManagedArrayPtr GetRayIntersectionAll(const Ray2DQuery* ray, float distance, int32_t layerMask)
{
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->GetRayIntersectionAll(ray->origin, ray->direction, layerMask, nullptr, hits, distance);
    return HitArray(hits);
}
int32_t GetRayIntersectionNonAlloc(const Ray2DQuery* ray, float distance, int32_t layerMask, ManagedArrayPtr results)
{
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    const Physics2DQueries* queries = Queries();
    // As in the single form, capacity comes before distance; copying the order from the other
    // casts would compile and swap the two.
    return ConvertHits(
        hits, queries != nullptr ? queries->GetRayIntersection(ray->origin, ray->direction, layerMask, nullptr, hits, capacity, distance) : 0);
}

// ---- Overlaps. Each family: single (the lowest collider), list, buffer.

ManagedObjectPtr Internal_OverlapPoint(const Vector2f* point, const QueryFilter2D* filter)
{
    const Physics2DQueries* queries = Queries();
    // Finding nothing and having no world manager both give null, so the script cannot tell them
    // apart.
    return WrapCollider(queries != nullptr ? queries->OverlapPoint(*point, *filter, nullptr) : nullptr);
}
ManagedArrayPtr Internal_OverlapPointAll(const Vector2f* point, const QueryFilter2D* filter)
{
    // Holds native pointers for this call only; they are turned into wrappers before the list is
    // freed.
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->OverlapPointAll(*point, *filter, nullptr, colliders);
    return ColliderArray(colliders);
}
int32_t Internal_OverlapPointNonAlloc(const Vector2f* point, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    // Collects all overlaps first and trims them while copying, so the work depends on how many
    // colliders overlap and not on the array's length. An array of length 0 could hold none of
    // them, so the query is skipped and the result is 0.
    if (const Physics2DQueries* queries = Queries(); queries != nullptr && scripting::GetArrayLength(results) > 0)
        queries->OverlapPointAll(*point, *filter, nullptr, colliders);
    return CopyColliders(colliders, results);
}

ManagedObjectPtr Internal_OverlapCircle(const Vector2f* point, float radius, const QueryFilter2D* filter)
{
    const Physics2DQueries* queries = Queries();
    // The native call takes the radius last, after the filter, while scripts pass it second.
    return WrapCollider(queries != nullptr ? queries->OverlapCircle(*point, *filter, nullptr, radius) : nullptr);
}
ManagedArrayPtr Internal_OverlapCircleAll(const Vector2f* point, float radius, const QueryFilter2D* filter)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->OverlapCircleAll(*point, *filter, nullptr, colliders, radius);
    return ColliderArray(colliders);
}
int32_t Internal_OverlapCircleNonAlloc(const Vector2f* point, float radius, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    // The same guard as for points: an empty array leaves the list empty, and CopyColliders then
    // returns 0.
    if (const Physics2DQueries* queries = Queries(); queries != nullptr && scripting::GetArrayLength(results) > 0)
        queries->OverlapCircleAll(*point, *filter, nullptr, colliders, radius);
    return CopyColliders(colliders, results);
}

ManagedObjectPtr Internal_OverlapBox(const Vector2f* point, const Vector2f* size, float angle, const QueryFilter2D* filter)
{
    const Physics2DQueries* queries = Queries();
    // The angle comes last in the native call. The area overloads below rely on 0 meaning an
    // unrotated box.
    return WrapCollider(queries != nullptr ? queries->OverlapBox(*point, *size, *filter, nullptr, angle) : nullptr);
}
ManagedArrayPtr Internal_OverlapBoxAll(const Vector2f* point, const Vector2f* size, float angle, const QueryFilter2D* filter)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->OverlapBoxAll(*point, *size, *filter, nullptr, colliders, angle);
    return ColliderArray(colliders);
}
int32_t Internal_OverlapBoxNonAlloc(const Vector2f* point, const Vector2f* size, float angle, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries(); queries != nullptr && scripting::GetArrayLength(results) > 0)
        queries->OverlapBoxAll(*point, *size, *filter, nullptr, colliders, angle);
    return CopyColliders(colliders, results);
}

// The area between two corners given in any order, as an unrotated box.
void AreaBox(const Vector2f& a, const Vector2f& b, Vector2f& centre, Vector2f& size)
{
    // The midpoint does not depend on which corner is which. Corners (4, 1) and (0, 3) give the
    // centre (2, 2).
    centre = Vector2f((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    // The absolute difference keeps both sides at zero or above for any corner order: (4, 1) and
    // (0, 3) give the size (4, 2), and so does the pair swapped. Equal corners give a size of
    // zero.
    size = Vector2f(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
}
ManagedObjectPtr Internal_OverlapArea(const Vector2f* pointA, const Vector2f* pointB, const QueryFilter2D* filter)
{
    Vector2f centre, size;
    AreaBox(*pointA, *pointB, centre, size);
    // Passing on to the box overlap keeps area and box results in step, so a change to the box
    // query changes the area calls as well.
    return Internal_OverlapBox(&centre, &size, 0.0f, filter);
}
ManagedArrayPtr Internal_OverlapAreaAll(const Vector2f* pointA, const Vector2f* pointB, const QueryFilter2D* filter)
{
    Vector2f centre, size;
    AreaBox(*pointA, *pointB, centre, size);
    return Internal_OverlapBoxAll(&centre, &size, 0.0f, filter);
}
int32_t Internal_OverlapAreaNonAlloc(const Vector2f* pointA, const Vector2f* pointB, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    Vector2f centre, size;
    AreaBox(*pointA, *pointB, centre, size);
    // The box form also does the empty-array check and the trimming, so neither is repeated here.
    return Internal_OverlapBoxNonAlloc(&centre, &size, 0.0f, filter, results);
}

ManagedObjectPtr Internal_OverlapCapsule(const Vector2f* point, const Vector2f* size, int32_t direction, float angle, const QueryFilter2D* filter)
{
    const Physics2DQueries* queries = Queries();
    // size is the capsule's extent and direction an int passed on unchecked; the angle follows the
    // filter as in the box overlap.
    return WrapCollider(queries != nullptr ? queries->OverlapCapsule(*point, *size, direction, *filter, nullptr, angle) : nullptr);
}
ManagedArrayPtr Internal_OverlapCapsuleAll(const Vector2f* point, const Vector2f* size, int32_t direction, float angle, const QueryFilter2D* filter)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->OverlapCapsuleAll(*point, *size, direction, *filter, nullptr, colliders, angle);
    return ColliderArray(colliders);
}
int32_t Internal_OverlapCapsuleNonAlloc(const Vector2f* point, const Vector2f* size, int32_t direction, float angle,
    const QueryFilter2D* filter, ManagedArrayPtr results)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    // Trimming is left to CopyColliders as in the other buffer forms, so the returned count never
    // exceeds the array's length.
    if (const Physics2DQueries* queries = Queries(); queries != nullptr && scripting::GetArrayLength(results) > 0)
        queries->OverlapCapsuleAll(*point, *size, direction, *filter, nullptr, colliders, angle);
    return CopyColliders(colliders, results);
}

int32_t OverlapCollider(ManagedObjectPtr collider, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    // Both arguments are tested for null before the collider is resolved, so a null results array
    // is reported even when the collider is destroyed.
    if (collider == nullptr)
        scripting::RaiseArgumentNullException("collider");
    RequiredResults(results);
    // A wrapper whose collider is gone raises here. This comes before the length test, so a
    // destroyed collider is reported even with an empty array.
    Collider2D& native = Self<Collider2D>(collider);
    if (scripting::GetArrayLength(results) == 0)
        return 0;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    if (const Physics2DQueries* queries = Queries())
        queries->OverlapCollider(native, nullptr, *filter, colliders);
    return CopyColliders(colliders, results);
}

// ---- Look-ups and contacts.

ManagedObjectPtr GetRigidbodyFromInstanceID(int32_t instanceID)
{
    // The id comes from script and may name nothing. A null body is turned into a null result
    // instead of being handed to the wrapper look-up.
    Rigidbody2D* body = Rigidbody2DFromInstanceID(instanceID);
    return body != nullptr ? scripting::GetManagedWrapper(body) : nullptr;
}
ManagedObjectPtr GetColliderFromInstanceID(int32_t instanceID)
{
    return WrapCollider(Collider2DFromInstanceID(instanceID));
}

ContactPoint2D* ContactBuffer(ManagedArrayPtr results, int32_t& capacity)
{
    // The counterpart of HitBuffer for contacts. No conversion pass follows: what the manager
    // writes is what the script reads, so the native record must already have the managed layout.
    capacity = scripting::GetArrayLength(results);
    return capacity > 0 ? static_cast<ContactPoint2D*>(scripting::GetArrayElementAddress(results, 0, sizeof(ContactPoint2D))) : nullptr;
}

// A null argument raises ArgumentNullException naming it; checked for every argument
// before any object is resolved.
void RequiredObject(ManagedObjectPtr argument, const char* name)
{
    // Kept apart from the resolving step so that functions with several arguments can test all of
    // them for null first and only then touch native objects.
    if (argument == nullptr)
        scripting::RaiseArgumentNullException(name);
}

// The native object of a checked argument: NullReferenceException when it is gone.
template<class T>
T* NativeOf(ManagedObjectPtr argument)
{
    // Null here means the wrapper exists but its native object is gone, as RequiredObject has
    // already turned away null arguments. The exception is raised for that wrapper.
    T* native = NativeOrNull<T>(argument);
    if (native == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(argument);
    return native;
}

int32_t GetColliderContacts(ManagedObjectPtr collider, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    RequiredObject(collider, "collider");
    RequiredResults(results);
    // Resolved before the array length is looked at, so a destroyed collider raises even when
    // there is no room for a contact.
    Collider2D* native = NativeOf<Collider2D>(collider);
    int32_t capacity = 0;
    ContactPoint2D* points = ContactBuffer(results, capacity);
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // The manager writes at most capacity contacts into the script's array and returns how many.
    // With no room or no manager it is not asked, so it never sees a null buffer.
    return capacity > 0 && manager != nullptr ? manager->GetColliderContactPoints(native, *filter, points, capacity) : 0;
}
int32_t GetColliderColliderContacts(ManagedObjectPtr collider1, ManagedObjectPtr collider2, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    // All null tests come first. With a destroyed collider1 and a null collider2 the script gets
    // the null-argument exception for collider2, not the one for the dead object.
    RequiredObject(collider1, "collider1");
    RequiredObject(collider2, "collider2");
    RequiredResults(results);
    Collider2D* first = NativeOf<Collider2D>(collider1);
    Collider2D* second = NativeOf<Collider2D>(collider2);
    int32_t capacity = 0;
    ContactPoint2D* points = ContactBuffer(results, capacity);
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // Asks only for contacts between these two colliders, with the same guard on capacity and
    // manager as the single-collider form.
    return capacity > 0 && manager != nullptr ? manager->GetColliderPairContactPoints(first, second, *filter, points, capacity) : 0;
}
int32_t GetRigidbodyContacts(ManagedObjectPtr rigidbody, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    RequiredObject(rigidbody, "rigidbody");
    RequiredResults(results);
    // Resolved as a body, so a wrapper whose body is gone raises here before the manager is
    // involved.
    Rigidbody2D* body = NativeOf<Rigidbody2D>(rigidbody);
    int32_t capacity = 0;
    ContactPoint2D* points = ContactBuffer(results, capacity);
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return capacity > 0 && manager != nullptr ? manager->GetRigidbodyContactPoints(body, *filter, points, capacity) : 0;
}
int32_t GetColliderContactsCollidersOnly(ManagedObjectPtr collider, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    RequiredObject(collider, "collider");
    RequiredResults(results);
    Collider2D* native = NativeOf<Collider2D>(collider);
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // Tested before the list is set up, so an array without room costs no query. Bad arguments
    // have already raised by this point.
    if (scripting::GetArrayLength(results) == 0 || manager == nullptr)
        return 0;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    // The manager fills a list of colliders and not contact records, so the results go through
    // CopyColliders, which wraps them and trims them to the array.
    manager->GetColliderContactColliders(native, *filter, colliders);
    return CopyColliders(colliders, results);
}
int32_t GetRigidbodyContactsCollidersOnly(ManagedObjectPtr rigidbody, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    RequiredObject(rigidbody, "rigidbody");
    RequiredResults(results);
    Rigidbody2D* body = NativeOf<Rigidbody2D>(rigidbody);
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (scripting::GetArrayLength(results) == 0 || manager == nullptr)
        return 0;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    // The body version differs from the collider version only in whose contacts are gathered;
    // trimming and the returned count work the same way.
    manager->GetRigidbodyContactColliders(body, *filter, colliders);
    return CopyColliders(colliders, results);
}

// ---- Rigid bodies and colliders.

int32_t Rigidbody2D_GetAttachedColliders(ManagedObjectPtr self, ManagedArrayPtr results)
{
    // An instance call resolves its receiver first, so a dead body raises before a null results
    // array is reported. The static OverlapCollider above tests its arguments for null first.
    Rigidbody2D& body = Self<Rigidbody2D>(self);
    RequiredResults(results);
    if (scripting::GetArrayLength(results) == 0)
        return 0;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    // The full list is gathered before trimming, so the count returned is the number stored and
    // can be lower than the number of attached colliders.
    body.GetAttachedColliders(colliders);
    return CopyColliders(colliders, results);
}
int32_t Rigidbody2D_OverlapCollider(ManagedObjectPtr self, const QueryFilter2D* filter, ManagedArrayPtr results)
{
    Rigidbody2D& body = Self<Rigidbody2D>(self);
    RequiredResults(results);
    if (scripting::GetArrayLength(results) == 0)
        return 0;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    // The body runs this overlap itself, so no world manager is looked up here.
    body.OverlapCollider(*filter, colliders);
    return CopyColliders(colliders, results);
}
int32_t Rigidbody2D_Cast(ManagedObjectPtr self, const Vector2f* direction, ManagedArrayPtr results, float distance)
{
    Rigidbody2D& body = Self<Rigidbody2D>(self);
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    // The body is asked only when there is room, so it never gets a null buffer. The native order
    // is hits, capacity, distance, with capacity before distance as in the ray intersection.
    return ConvertHits(hits, capacity > 0 ? body.Cast(*direction, hits, capacity, distance) : 0);
}
int32_t Rigidbody2D_Internal_Cast(ManagedObjectPtr self, const Vector2f* direction, const QueryFilter2D* filter, ManagedArrayPtr results, float distance)
{
    Rigidbody2D& body = Self<Rigidbody2D>(self);
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    // The filtered form calls a separate native method and puts the filter straight after the
    // direction; buffer, capacity and distance keep their order.
    return ConvertHits(hits, capacity > 0 ? body.CastWithFilter(*direction, *filter, hits, capacity, distance) : 0);
}

// A ray from the collider's offset point along the direction, the collider skipped.
int32_t Collider2D_Internal_Raycast(ManagedObjectPtr self, const Vector2f* direction, const QueryFilter2D* filter, ManagedArrayPtr results, float distance)
{
    Collider2D& collider = Self<Collider2D>(self);
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    // The collider casts the ray itself, and an array of length 0 ends the call with 0 before
    // that.
    return ConvertHits(hits, capacity > 0 ? collider.Raycast(*direction, *filter, hits, capacity, distance) : 0);
}
// The collider's shapes swept along the direction.
int32_t Collider2D_Internal_Cast(ManagedObjectPtr self, const Vector2f* direction, const QueryFilter2D* filter, ManagedBool ignoreSiblingColliders,
    ManagedArrayPtr results, float distance)
{
    Collider2D& collider = Self<Collider2D>(self);
    int32_t capacity = 0;
    RaycastHit2D* hits = HitBuffer(results, capacity);
    // Called even for an array of length 0, with a null buffer and capacity 0, unlike the ray
    // version above. The managed flag becomes a real bool before it is passed.
    return ConvertHits(hits, collider.Cast(*direction, *filter, ignoreSiblingColliders != 0, hits, capacity, distance));
}

// ---- Points and paths.

ManagedArrayPtr EdgeCollider2D_get_points(ManagedObjectPtr self)
{
    // The reference is to the collider's own points, and PointArray copies them. Editing the
    // returned array in script changes nothing until it is assigned back through set_points.
    const dynamic_array<Vector2f>& points = Self<EdgeCollider2D>(self).GetPoints();
    return PointArray(points.data(), points.size());
}
void EdgeCollider2D_set_points(ManagedObjectPtr self, ManagedArrayPtr array)
{
    EdgeCollider2D& edge = Self<EdgeCollider2D>(self);
    size_t count = 0;
    const Vector2f* points = PointsOf(array, count);
    // Whether the points are acceptable is decided by the collider. A refusal is logged and not
    // raised, so the script carries on after the assignment.
    if (!edge.SetPoints(points, count))
        LogMessage("Invalid points assigned to 2D edge collider.", 0, "", __LINE__, kQueryLogError, 0);
}
int32_t CompositeCollider2D_Internal_GetPath(ManagedObjectPtr self, int32_t index, ManagedArrayPtr array)
{
    const Polygon2D& paths = Self<CompositeCollider2D>(self).GetCompositePaths();
    // Tested before the cast below, because -1 as size_t becomes a huge number and would get the
    // other message.
    if (index < 0)
        scripting::RaiseArgumentException("Path %d does not exist; negative path index is invalid.", index);
    // Valid indices run from 0 to the path count less one, so with 2 paths index 2 raises. The
    // cast is sound because negative values have already raised.
    if (size_t(index) >= paths.GetPathCount())
        scripting::RaiseArgumentException("Path %d does not exist.", index);
    const Polygon2D::Path& path = paths.GetPath(size_t(index));
    // Copies what fits: a path of 6 points into an array of 4 stores the first 4 and returns 4. A
    // longer array keeps its old elements past the count.
    const int32_t count = std::min(int32_t(path.size()), scripting::GetArrayLength(array));
    if (count > 0)
        std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(Vector2f)), path.data(), size_t(count) * sizeof(Vector2f));
    return count;
}
ManagedArrayPtr PolygonCollider2D_get_points(ManagedObjectPtr self)
{
    const Polygon2D& paths = Self<PolygonCollider2D>(self).GetPaths();
    // Reading path 0 of an empty set would go out of range, so a polygon without paths gives an
    // empty array.
    if (paths.GetPathCount() == 0)
        return PointArray(nullptr, 0);
    // This property covers the first path only; further paths are reached through GetPath.
    return PointArray(paths.GetPath(0).data(), paths.GetPath(0).size());
}
void PolygonCollider2D_set_points(ManagedObjectPtr self, ManagedArrayPtr array)
{
    PolygonCollider2D& polygon = Self<PolygonCollider2D>(self);
    size_t count = 0;
    const Vector2f* points = PointsOf(array, count);
    // Changes the path data directly through the reference GetPaths gives out, which does not go
    // through the collider.
    polygon.GetPaths().SetPoints(points, count);
    // Has to follow the edit: it is how the collider learns that its paths are different now.
    // Without it the stored paths change unannounced.
    polygon.OnPathsChanged();
}
ManagedArrayPtr PolygonCollider2D_GetPath(ManagedObjectPtr self, int32_t index)
{
    const Polygon2D& paths = Self<PolygonCollider2D>(self).GetPaths();
    if (index < 0)
        scripting::RaiseArgumentException("Path %d does not exist; negative path index is invalid.", index);
    // Both index tests run before a path is read. Raising does not return, so the line below can
    // use the index as it is.
    if (size_t(index) >= paths.GetPathCount())
        scripting::RaiseArgumentException("Path %d does not exist.", index);
    return PointArray(paths.GetPath(size_t(index)).data(), paths.GetPath(size_t(index)).size());
}
void PolygonCollider2D_SetPath(ManagedObjectPtr self, int32_t index, ManagedArrayPtr array)
{
    PolygonCollider2D& polygon = Self<PolygonCollider2D>(self);
    // Only a negative index raises here. One past the last path goes on to the polygon's own
    // SetPath, so this call is less strict than GetPath.
    if (index < 0)
        scripting::RaiseArgumentException("Path %d does not exist; negative path index is invalid.", index);
    size_t count = 0;
    const Vector2f* points = PointsOf(array, count);
    // The points go into native memory first, so SetPath reads from this copy and not from the
    // script's array.
    dynamic_array<Vector2f> copy(kMemDynamicArray);
    copy.assign(points, points + count);
    polygon.GetPaths().SetPath(index, copy.data(), copy.size());
    // Needed after the edit for the same reason as in set_points, since the paths were changed
    // behind the collider's back.
    polygon.OnPathsChanged();
}
void PolygonCollider2D_CreatePrimitive(ManagedObjectPtr self, int32_t sides, const Vector2f* scale, const Vector2f* offset)
{
    PolygonCollider2D& polygon = Self<PolygonCollider2D>(self);
    if (sides < 3)
    {
        LogMessage("Cannot create a 2D polygon primitive collider with less than two sides.", 0, "", __LINE__, kQueryLogError, 0);
        return;
    }
    // Written as a negated comparison so that NaN is turned away too: NaN > 0 is false, so the
    // negation is true, where a test for <= 0 would let NaN through. A refusal logs an error and
    // leaves the polygon as it was.
    if (!(scale->x > 0.0f) || !(scale->y > 0.0f))
    {
        LogMessage("Cannot create a 2D polygon primitive collider with an axis scale less than or equal to zero.", 0, "", __LINE__,
            kQueryLogError, 0);
        return;
    }
    polygon.CreatePrimitive(sides, *scale, *offset, true);
}

ManagedArrayPtr Collision2D_CreateCollisionContacts(
    ManagedObjectPtr collider, ManagedObjectPtr otherCollider, ManagedObjectPtr rigidbody, ManagedObjectPtr otherRigidbody, ManagedBool enabled)
{
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // Gives an empty contact array instead of null when there is no world to ask, so the script
    // can read its length.
    if (manager == nullptr)
        return scripting::CreateArray(ScriptingCache().contactPoint2D, sizeof(ContactPoint2D), 0);
    // The four objects are not required: null and destroyed ones both go on as null, and the
    // manager builds the managed array itself.
    return manager->GetContactsManaged(NativeOrNull<Collider2D>(collider), NativeOrNull<Collider2D>(otherCollider),
        NativeOrNull<Rigidbody2D>(rigidbody), NativeOrNull<Rigidbody2D>(otherRigidbody), enabled != 0);
}

// Names with INTERNAL_CALL_ belong to functions that take vectors, filters or rays by pointer; the
// others pass only objects, arrays and plain numbers. The text must match the managed side
// exactly, since the runtime binds by it.
const CallEntry kPhysics2DQueryCalls[] = {
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Linecast", Fn(Internal_Linecast)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_LinecastAll", Fn(Internal_LinecastAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_LinecastNonAlloc", Fn(Internal_LinecastNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Raycast", Fn(Internal_Raycast)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_RaycastAll", Fn(Internal_RaycastAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_RaycastNonAlloc", Fn(Internal_RaycastNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_CircleCast", Fn(Internal_CircleCast)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_CircleCastAll", Fn(Internal_CircleCastAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_CircleCastNonAlloc", Fn(Internal_CircleCastNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_BoxCast", Fn(Internal_BoxCast)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_BoxCastAll", Fn(Internal_BoxCastAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_BoxCastNonAlloc", Fn(Internal_BoxCastNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_CapsuleCast", Fn(Internal_CapsuleCast)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_CapsuleCastAll", Fn(Internal_CapsuleCastAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_CapsuleCastNonAlloc", Fn(Internal_CapsuleCastNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_GetRayIntersection", Fn(Internal_GetRayIntersection)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll", Fn(GetRayIntersectionAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionNonAlloc", Fn(GetRayIntersectionNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapPoint", Fn(Internal_OverlapPoint)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapPointAll", Fn(Internal_OverlapPointAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapPointNonAlloc", Fn(Internal_OverlapPointNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapCircle", Fn(Internal_OverlapCircle)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapCircleAll", Fn(Internal_OverlapCircleAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapCircleNonAlloc", Fn(Internal_OverlapCircleNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapBox", Fn(Internal_OverlapBox)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapBoxAll", Fn(Internal_OverlapBoxAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapBoxNonAlloc", Fn(Internal_OverlapBoxNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapArea", Fn(Internal_OverlapArea)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapAreaAll", Fn(Internal_OverlapAreaAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapAreaNonAlloc", Fn(Internal_OverlapAreaNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapCapsule", Fn(Internal_OverlapCapsule)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapCapsuleAll", Fn(Internal_OverlapCapsuleAll)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_OverlapCapsuleNonAlloc", Fn(Internal_OverlapCapsuleNonAlloc)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_OverlapCollider", Fn(OverlapCollider)},
    {"QuarnEngine.Physics2D::GetRigidbodyFromInstanceID", Fn(GetRigidbodyFromInstanceID)},
    {"QuarnEngine.Physics2D::GetColliderFromInstanceID", Fn(GetColliderFromInstanceID)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_GetColliderContacts", Fn(GetColliderContacts)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_GetColliderColliderContacts", Fn(GetColliderColliderContacts)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_GetRigidbodyContacts", Fn(GetRigidbodyContacts)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_GetColliderContactsCollidersOnly", Fn(GetColliderContactsCollidersOnly)},
    {"QuarnEngine.Physics2D::INTERNAL_CALL_GetRigidbodyContactsCollidersOnly", Fn(GetRigidbodyContactsCollidersOnly)},
    {"QuarnEngine.Rigidbody2D::GetAttachedColliders", Fn(Rigidbody2D_GetAttachedColliders)},
    {"QuarnEngine.Rigidbody2D::INTERNAL_CALL_OverlapCollider", Fn(Rigidbody2D_OverlapCollider)},
    {"QuarnEngine.Rigidbody2D::INTERNAL_CALL_Cast", Fn(Rigidbody2D_Cast)},
    {"QuarnEngine.Rigidbody2D::INTERNAL_CALL_Internal_Cast", Fn(Rigidbody2D_Internal_Cast)},
    {"QuarnEngine.Collider2D::INTERNAL_CALL_Internal_Raycast", Fn(Collider2D_Internal_Raycast)},
    {"QuarnEngine.Collider2D::INTERNAL_CALL_Internal_Cast", Fn(Collider2D_Internal_Cast)},
    {"QuarnEngine.EdgeCollider2D::get_points", Fn(EdgeCollider2D_get_points)},
    {"QuarnEngine.EdgeCollider2D::set_points", Fn(EdgeCollider2D_set_points)},
    {"QuarnEngine.CompositeCollider2D::Internal_GetPath", Fn(CompositeCollider2D_Internal_GetPath)},
    {"QuarnEngine.PolygonCollider2D::get_points", Fn(PolygonCollider2D_get_points)},
    {"QuarnEngine.PolygonCollider2D::set_points", Fn(PolygonCollider2D_set_points)},
    {"QuarnEngine.PolygonCollider2D::GetPath", Fn(PolygonCollider2D_GetPath)},
    {"QuarnEngine.PolygonCollider2D::SetPath", Fn(PolygonCollider2D_SetPath)},
    {"QuarnEngine.PolygonCollider2D::INTERNAL_CALL_CreatePrimitive", Fn(PolygonCollider2D_CreatePrimitive)},
    {"QuarnEngine.Collision2D::CreateCollisionContacts", Fn(Collision2D_CreateCollisionContacts)},
};
// Stops the build when a row is added or lost without changing the number here, which catches a
// call dropped by accident. The count is also written in the header's comment.
static_assert(sizeof(kPhysics2DQueryCalls) / sizeof(kPhysics2DQueryCalls[0]) == 56, "the 56 query calls");
} // namespace Physics2DQueryCalls
} // namespace

ManagedClassPtr GetPhysics2DContactPointClass()
{
    // The first call may build the cache. The class can be null, and it must be asked for again
    // after a domain reload and not stored.
    return ScriptingCache().contactPoint2D;
}

ManagedClassPtr GetPhysics2DCollisionClass()
{
    // Follows the same rule as the contact class: built on demand, possibly null, and valid only
    // for the current scripting domain.
    return ScriptingCache().collision2D;
}

void RegisterPhysics2DQueryBindings()
{
    // Registering does not build the scripting cache; that waits until a query or one of the two
    // class getters needs it.
    RegisterTable(Physics2DQueryCalls::kPhysics2DQueryCalls);
}
