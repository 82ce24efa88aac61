// QuarnEngine.AI.NavMesh (39 static calls) and NavMeshData (6): queries with their filters,
// paths, area costs, agent types, data instances, script links and triangulation.
#include "Modules/navigation/bindings/NavigationBindings.h"

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshPathRecord.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/bindings/NavMeshScriptClasses.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"

#include <algorithm>
#include <cstring>

namespace
{
using binding::Self;

// The core class table's row of Vector3.
constexpr int32_t kTriangulationVector3Class = 160;

// Queries without a manager miss, as the manager's own queries do without a mesh.
NavMeshManager* Manager()
{
    // May be null, and the calls below test for that before using it. They ask again each time
    // instead of holding on to the pointer, so a manager that is created or destroyed between two
    // script calls is noticed.
    return GetNavMeshManagerPtr();
}

// Builds the filter shared by the queries. The managed mask is signed and is reinterpreted bit for
// bit, so -1 becomes 0xFFFFFFFF and includes all 32 flags. The area costs keep their defaults of 1
// unless the caller overwrites them, as the two path calls do.
PathQueryFilter QueryFilter(int32_t agentTypeID, int32_t areaMask)
{
    PathQueryFilter filter;
    filter.agentTypeID = agentTypeID;
    filter.includeFlags = uint32_t(areaMask);
    return filter;
}

// Must run before the record is used, since it turns a missing record into an exception and
// otherwise returns a reference that needs no further test.
NavMeshPathRecord& PathArgument(ManagedObjectPtr path)
{
    NavMeshPathRecord* record = GetNavMeshPathRecord(path);
    scripting::RaiseIfNullArgument(record);
    return *record;
}

// The object under an id when it is of the class (or derived), as its wrapper.
ManagedObjectPtr WrapObjectOfClass(int32_t instanceID, const TypeRecord* type)
{
    // Zero is treated as "no object" and skips the lookup. An id whose object is not found, or is
    // of an unrelated class, gives the same null, so the script cannot tell these cases apart.
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(type) ? binding::Wrap(object) : nullptr;
}

// These two do nothing but remain in the table, so a script that calls them still finds a native
// function and simply returns.
void NavMesh_AddOffMeshLinks() {}
void NavMesh_RestoreNavMesh() {}

// Without a manager the getter answers with the manager's default constant, and the setter below
// drops its value. A value set during that time is therefore not remembered: the next read gives
// the default again. The iterations pair works the same way.
float NavMesh_GetAvoidancePredictionTime()
{
    return Manager() != nullptr ? Manager()->GetAvoidancePredictionTime() : NavMeshManager::kDefaultAvoidancePredictionTime;
}
void NavMesh_SetAvoidancePredictionTime(float value)
{
    if (Manager() != nullptr)
        Manager()->SetAvoidancePredictionTime(value);
}
int32_t NavMesh_GetPathfindingIterationsPerFrame()
{
    return Manager() != nullptr ? Manager()->GetPathfindingIterationsPerFrame() : NavMeshManager::kDefaultPathfindingIterationsPerFrame;
}
void NavMesh_SetPathfindingIterationsPerFrame(int32_t value)
{
    if (Manager() != nullptr)
        Manager()->SetPathfindingIterationsPerFrame(value);
}

// Shared body of the plain and the filtered raycast. The hit is reset before the manager is
// tested, so a false result caused by a missing manager leaves a default hit and not data from an
// earlier query. FindClosestEdge and SamplePosition follow the same order.
bool Raycast(const Vector3f& source, const Vector3f& target, NavMeshHit* hit, int32_t agentTypeID, int32_t areaMask)
{
    *hit = NavMeshHit();
    return Manager() != nullptr && Manager()->Raycast(*hit, source, target, QueryFilter(agentTypeID, areaMask));
}
// The plain form has no agent type to offer and passes -1 in its place; the Filter form passes the
// script's own. The plain forms of the other queries do likewise.
bool NavMesh_Raycast(const Vector3f* source, const Vector3f* target, NavMeshHit* hit, int32_t areaMask)
{
    return Raycast(*source, *target, hit, -1, areaMask);
}
bool NavMesh_RaycastFilter(const Vector3f* source, const Vector3f* target, NavMeshHit* hit, int32_t agentTypeID, int32_t areaMask)
{
    return Raycast(*source, *target, hit, agentTypeID, areaMask);
}

bool FindClosestEdge(const Vector3f& source, NavMeshHit* hit, int32_t agentTypeID, int32_t areaMask)
{
    *hit = NavMeshHit();
    return Manager() != nullptr && Manager()->FindClosestEdge(*hit, source, QueryFilter(agentTypeID, areaMask));
}
bool NavMesh_FindClosestEdge(const Vector3f* source, NavMeshHit* hit, int32_t areaMask) { return FindClosestEdge(*source, hit, -1, areaMask); }
bool NavMesh_FindClosestEdgeFilter(const Vector3f* source, NavMeshHit* hit, int32_t agentTypeID, int32_t areaMask)
{
    return FindClosestEdge(*source, hit, agentTypeID, areaMask);
}

// The distance sits in a different position here than in the manager's call, where it comes last,
// after the filter. Keep that in mind when editing either argument list, as ints and floats
// convert into one another silently.
bool SamplePosition(const Vector3f& source, NavMeshHit* hit, float maxDistance, int32_t agentTypeID, int32_t areaMask)
{
    *hit = NavMeshHit();
    return Manager() != nullptr && Manager()->SamplePosition(*hit, source, QueryFilter(agentTypeID, areaMask), maxDistance);
}
bool NavMesh_SamplePosition(const Vector3f* source, NavMeshHit* hit, float maxDistance, int32_t areaMask)
{
    return SamplePosition(*source, hit, maxDistance, -1, areaMask);
}
bool NavMesh_SamplePositionFilter(const Vector3f* source, NavMeshHit* hit, float maxDistance, int32_t agentTypeID, int32_t areaMask)
{
    return SamplePosition(*source, hit, maxDistance, agentTypeID, areaMask);
}

// A null path raises the null-argument exception instead of being read through.
bool NavMesh_CalculatePathInternal(const Vector3f* source, const Vector3f* target, int32_t areaMask, ManagedObjectPtr path)
{
    // Comes first so that a bad path raises even when there is no manager; otherwise the same
    // mistake would pass as an ordinary false.
    NavMeshPathRecord& record = PathArgument(path);
    PathQueryFilter filter = QueryFilter(-1, areaMask);
    // This form takes no costs from the script, so it uses those of the project settings, copied
    // area by area. If there are no settings, the filter keeps its default costs and the search
    // still runs.
    if (const NavMeshProjectSettings* project = GetNavMeshProjectSettings())
        for (uint32_t area = 0; area < NavMeshProjectSettings::kAreaCount; ++area)
            filter.areaCosts[area] = project->GetAreaCost(area);
    // The number the manager returns is reduced to a bool: anything above zero is true. With no
    // manager the result is false and this call leaves the record as it was.
    return Manager() != nullptr && Manager()->CalculatePolygonPath(record, *source, *target, filter) > 0;
}

// At most 32 costs are taken; a short or null array leaves the rest at 1.
bool NavMesh_CalculatePathFilterInternal(const Vector3f* source, const Vector3f* target, ManagedObjectPtr path, int32_t agentTypeID, int32_t areaMask,
    ManagedArrayPtr costs)
{
    NavMeshPathRecord& record = PathArgument(path);
    PathQueryFilter filter = QueryFilter(agentTypeID, areaMask);
    // The cap keeps the copy within the 32 costs of the filter. An array of 40 gives a count of 32
    // and copies 128 bytes; an array of 3 copies 12 bytes and leaves areas 3 to 31 at 1. The
    // project's costs are not consulted in this form.
    const int32_t count = std::min(scripting::GetArrayLength(costs), 32);
    // Guards the address lookup as well as the copy, because an empty or null array has no element
    // 0 to point at.
    if (count > 0)
        std::memcpy(filter.areaCosts, scripting::GetArrayElementAddress(costs, 0, sizeof(float)), size_t(count) * sizeof(float));
    return Manager() != nullptr && Manager()->CalculatePolygonPath(record, *source, *target, filter) > 0;
}

// Without project settings the cost reads as 0, which differs from the default of 1 in a path
// filter. The setter changes the project settings themselves, so later calls to
// CalculatePathInternal pick up the new cost, while the filtered form does not.
float NavMesh_GetAreaCost(int32_t area)
{
    const NavMeshProjectSettings* project = GetNavMeshProjectSettings();
    return project != nullptr ? project->GetAreaCost(uint32_t(area)) : 0.0f;
}
void NavMesh_SetAreaCost(int32_t area, float cost)
{
    if (NavMeshProjectSettings* project = GetNavMeshProjectSettings())
        project->SetAreaCost(uint32_t(area), cost);
}
int32_t NavMesh_GetAreaFromName(ManagedStringPtr name)
{
    const NavMeshProjectSettings* project = GetNavMeshProjectSettings();
    // Returns -1, which is no valid area index, before the managed string is converted, so nothing
    // is marshalled when there is nothing to search.
    if (project == nullptr)
        return -1;
    binding::MarshalledString text(name);
    return project->GetAreaFromName(text.Get());
}

// Overwrites the output whether or not settings were found. A miss gives default settings with
// agent type -1, and that id is how a script recognises it, since the calls that use this return
// no success flag.
void CopySettings(const NavMeshBuildSettings* found, NavMeshBuildSettings* out)
{
    NavMeshBuildSettings settings;
    if (found != nullptr)
        settings = *found;
    else
        settings.agentTypeID = -1;
    *out = settings;
}

void NavMesh_CreateSettings(NavMeshBuildSettings* out)
{
    NavMeshProjectSettings* project = GetNavMeshProjectSettings();
    // The project returns a reference to its new entry, and the script receives a copy. Editing
    // the managed struct afterwards does not change the project's settings.
    CopySettings(project != nullptr ? &project->CreateSettings() : nullptr, out);
}
void NavMesh_RemoveSettings(int32_t agentTypeID)
{
    if (NavMeshProjectSettings* project = GetNavMeshProjectSettings())
        project->RemoveSettings(agentTypeID);
}
void NavMesh_GetSettingsByID(int32_t agentTypeID, NavMeshBuildSettings* out)
{
    const NavMeshProjectSettings* project = GetNavMeshProjectSettings();
    CopySettings(project != nullptr ? project->GetSettingsByID(agentTypeID) : nullptr, out);
}
// Zero without a project, so a script that loops over the indices up to this count makes no calls
// to GetSettingsByIndex.
int32_t NavMesh_GetSettingsCount()
{
    const NavMeshProjectSettings* project = GetNavMeshProjectSettings();
    return project != nullptr ? project->GetSettingsCount() : 0;
}
void NavMesh_GetSettingsByIndex(int32_t index, NavMeshBuildSettings* out)
{
    const NavMeshProjectSettings* project = GetNavMeshProjectSettings();
    CopySettings(project != nullptr ? project->GetSettingsByIndex(index) : nullptr, out);
}
ManagedStringPtr NavMesh_GetSettingsNameFromID(int32_t agentTypeID)
{
    const NavMeshProjectSettings* project = GetNavMeshProjectSettings();
    const EngineString* name = project != nullptr ? project->GetSettingsNameFromID(agentTypeID) : nullptr;
    // An unknown agent type gives an empty string and not a null one, so scripts can use the
    // result without a null test.
    if (name == nullptr)
        return scripting::CreateString("");
    // The length is passed explicitly, so the managed string is built from the stored size and not
    // by searching for a terminator.
    return scripting::CreateStringWithLength(name->c_str(), int32_t(name->size()));
}

// A null data raises the null-argument exception.
int32_t NavMesh_AddNavMeshDataInternal(ManagedObjectPtr data)
{
    // NativeOrNull is used in place of Self so that the failure is reported as a null argument.
    // The data is a parameter of a static call here, not the object the call is made on.
    NavMeshData* native = binding::NativeOrNull<NavMeshData>(data);
    scripting::RaiseIfNullArgument(native);
    // The handle is what the script passes to the removal, validity and owner calls later. Without
    // a manager it is 0, nothing is added, and the validity check also answers false.
    return Manager() != nullptr ? Manager()->AddNavMeshData(native) : 0;
}
// Differs from the call above in passing an explicit position and rotation to the manager. The
// argument checks and the 0 result are the same.
int32_t NavMesh_AddNavMeshDataTransformedInternal(ManagedObjectPtr data, const Vector3f* position, const Quaternionf* rotation)
{
    NavMeshData* native = binding::NativeOrNull<NavMeshData>(data);
    scripting::RaiseIfNullArgument(native);
    return Manager() != nullptr ? Manager()->AddNavMeshData(native, *position, *rotation) : 0;
}
void NavMesh_RemoveNavMeshDataInternal(int32_t handle)
{
    if (Manager() != nullptr)
        Manager()->RemoveNavMeshData(handle);
}
bool NavMesh_IsValidNavMeshDataHandle(int32_t handle) { return Manager() != nullptr && Manager()->IsValidNavMeshDataHandle(handle); }
// The owner is handed over as an instance ID, not as an object. The getter below turns that ID
// back into an object when asked, so an owner that can no longer be found reads as null instead of
// leaving a dangling pointer.
bool NavMesh_InternalSetOwner(int32_t handle, int32_t owner) { return Manager() != nullptr && Manager()->SetSurfaceOwner(handle, owner); }
ManagedObjectPtr NavMesh_InternalGetOwner(int32_t handle)
{
    // Passing the record of Object, the base class, makes the type test accept whatever object the
    // ID leads to. The link owner getter does the same.
    return Manager() != nullptr ? WrapObjectOfClass(Manager()->GetSurfaceOwner(handle), &Object::s_TypeRecord) : nullptr;
}

// Links follow the pattern of data instances: a handle on success, 0 without a manager, and
// separate calls for removal, validity and owner. The two kinds of handle go to different manager
// functions and must not be mixed.
int32_t NavMesh_AddLinkInternal(const NavMeshLinkData* link, const Vector3f* position, const Quaternionf* rotation)
{
    return Manager() != nullptr ? Manager()->AddLink(*link, *position, *rotation) : 0;
}
void NavMesh_RemoveLinkInternal(int32_t handle)
{
    if (Manager() != nullptr)
        Manager()->RemoveLink(handle);
}
bool NavMesh_IsValidLinkHandle(int32_t handle) { return Manager() != nullptr && Manager()->IsValidLinkHandle(handle); }
bool NavMesh_InternalSetLinkOwner(int32_t handle, int32_t owner) { return Manager() != nullptr && Manager()->SetLinkOwner(handle, owner); }
ManagedObjectPtr NavMesh_InternalGetLinkOwner(int32_t handle)
{
    return Manager() != nullptr ? WrapObjectOfClass(Manager()->GetLinkOwner(handle), &Object::s_TypeRecord) : nullptr;
}

// Copies native values into a new managed array in one block. The element class must have the same
// size and layout as T, and T must hold no managed references, since a raw copy tells the
// collector nothing. Two 4-byte indices, for example, copy 8 bytes.
template<class T>
ManagedArrayPtr NewArray(ManagedClassPtr elementClass, const dynamic_array<T>& values)
{
    ManagedArrayPtr array = scripting::CreateArray(elementClass, sizeof(T), int32_t(values.size()));
    // Empty input still produces an array of length 0 and not null; just the copy is skipped, as
    // there is no first element to address.
    if (!values.empty())
        std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(T)), values.data(), values.size() * sizeof(T));
    return array;
}

// Vector3 is found by its row in the core table, while Int32 below comes from the common table.
// The row number must follow the core table if its order changes, or the vertex array would be
// created with another element class.
ManagedClassPtr Vector3Class()
{
    return GetCoreScriptingClasses().Class(kTriangulationVector3Class);
}

ManagedClassPtr Int32Class()
{
    return GetCommonScriptingClasses().Class(CommonManagedClassTable::kInt32);
}

// Fills two arrays and leaves out the areas, which TriangulateInternal does return. Without a
// manager the data stays empty and both arrays have length 0, so the caller does not receive null.
void NavMesh_Triangulate(ManagedArrayPtr* vertices, ManagedArrayPtr* indices)
{
    NavMeshTriangulationData data;
    if (Manager() != nullptr)
        Manager()->Triangulate(data);
    *vertices = NewArray(Vector3Class(), data.vertices);
    *indices = NewArray(Int32Class(), data.indices);
}

// The managed result's three fields, set by name so the collector sees the stores.
ManagedObjectPtr NavMesh_TriangulateInternal()
{
    NavMeshScriptClasses* classes = GetNavMeshScriptClasses();
    // Tested before triangulating because without the result class there is nothing to store the
    // data in. In this case the script gets null, whereas a missing manager gives an object with
    // empty arrays.
    if (classes == nullptr || classes->navMeshTriangulation == nullptr)
        return nullptr;
    NavMeshTriangulationData data;
    if (Manager() != nullptr)
        Manager()->Triangulate(data);
    ManagedObjectPtr result = scripting::CreateObject(classes->navMeshTriangulation);
    ManagedArrayPtr arrays[3] = {NewArray(Vector3Class(), data.vertices), NewArray(Int32Class(), data.indices), NewArray(Int32Class(), data.areas)};
    const char* const names[3] = {"vertices", "indices", "areas"};
    // Names and arrays are matched by position, so the two lists must keep the same order. A field
    // the class does not have is skipped. For a field of reference type Mono expects the object
    // pointer itself as the value, which is why the array is passed without taking its address.
    for (int i = 0; i < 3; ++i)
        if (MonoClassField* field = mono_class_get_field_from_name(classes->navMeshTriangulation, names[i]))
            mono_field_set_value(reinterpret_cast<MonoObject*>(result), field, arrays[i]);
    return result;
}

// NavMeshData ---------------------------------------------------------------------------
NavMeshData& Data(ManagedObjectPtr self)
{
    return Self<NavMeshData>(self);
}

// Runs while the managed object is being constructed, so it has no native object yet and Self
// cannot be used; a plain null test takes its place.
void NavMeshData_Internal_Create(ManagedObjectPtr self, int32_t agentTypeID)
{
    if (self == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    data->Reset();
    // Set after Reset, so the reset cannot overwrite the script's choice. Binding and Awake
    // follow, which means the object already has its agent type and its managed wrapper when it
    // wakes.
    data->m_AgentTypeID = agentTypeID;
    scripting::BindManagedWrapper(self, data);
    data->Awake(4);
}
void NavMeshData_get_sourceBounds(ManagedObjectPtr self, AABB* out) { *out = Data(self).m_SourceBounds; }
void NavMeshData_get_position(ManagedObjectPtr self, Vector3f* out) { *out = Data(self).m_Position; }
// Writes the field of the data object and makes no call to the manager.
// AddNavMeshDataTransformedInternal takes its position and rotation from its own arguments, not
// from these fields.
void NavMeshData_set_position(ManagedObjectPtr self, const Vector3f* value) { Data(self).m_Position = *value; }
void NavMeshData_get_rotation(ManagedObjectPtr self, Quaternionf* out) { *out = Data(self).m_Rotation; }
void NavMeshData_set_rotation(ManagedObjectPtr self, const Quaternionf* value) { Data(self).m_Rotation = *value; }

// The two macros differ in the class part of the name, and an entry made with the wrong one would
// be registered under a class that does not declare it.
#define QUARN_NAVMESH_CALL(name, function) {"QuarnEngine.AI.NavMesh::" name, binding::Fn(function)}
#define QUARN_NAVMESH_DATA_CALL(name, function) {"QuarnEngine.AI.NavMeshData::" name, binding::Fn(function)}

// Three entries are second names for the area functions: GetLayerCost, SetLayerCost and
// GetNavMeshLayerFromName. The 39 names therefore lead to 36 functions, and a change to an area
// function also changes its layer twin.
const binding::InternalCallEntry kNavMeshCalls[] = {
    QUARN_NAVMESH_CALL("AddOffMeshLinks", NavMesh_AddOffMeshLinks),
    QUARN_NAVMESH_CALL("RestoreNavMesh", NavMesh_RestoreNavMesh),
    QUARN_NAVMESH_CALL("GetAvoidancePredictionTime", NavMesh_GetAvoidancePredictionTime),
    QUARN_NAVMESH_CALL("SetAvoidancePredictionTime", NavMesh_SetAvoidancePredictionTime),
    QUARN_NAVMESH_CALL("GetPathfindingIterationsPerFrame", NavMesh_GetPathfindingIterationsPerFrame),
    QUARN_NAVMESH_CALL("SetPathfindingIterationsPerFrame", NavMesh_SetPathfindingIterationsPerFrame),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_Raycast", NavMesh_Raycast),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_RaycastFilter", NavMesh_RaycastFilter),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_FindClosestEdge", NavMesh_FindClosestEdge),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_FindClosestEdgeFilter", NavMesh_FindClosestEdgeFilter),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_SamplePosition", NavMesh_SamplePosition),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_SamplePositionFilter", NavMesh_SamplePositionFilter),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_CalculatePathInternal", NavMesh_CalculatePathInternal),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_CalculatePathFilterInternal", NavMesh_CalculatePathFilterInternal),
    QUARN_NAVMESH_CALL("GetAreaCost", NavMesh_GetAreaCost),
    QUARN_NAVMESH_CALL("GetLayerCost", NavMesh_GetAreaCost),
    QUARN_NAVMESH_CALL("SetAreaCost", NavMesh_SetAreaCost),
    QUARN_NAVMESH_CALL("SetLayerCost", NavMesh_SetAreaCost),
    QUARN_NAVMESH_CALL("GetAreaFromName", NavMesh_GetAreaFromName),
    QUARN_NAVMESH_CALL("GetNavMeshLayerFromName", NavMesh_GetAreaFromName),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_CreateSettings", NavMesh_CreateSettings),
    QUARN_NAVMESH_CALL("RemoveSettings", NavMesh_RemoveSettings),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_GetSettingsByID", NavMesh_GetSettingsByID),
    QUARN_NAVMESH_CALL("GetSettingsCount", NavMesh_GetSettingsCount),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_GetSettingsByIndex", NavMesh_GetSettingsByIndex),
    QUARN_NAVMESH_CALL("GetSettingsNameFromID", NavMesh_GetSettingsNameFromID),
    QUARN_NAVMESH_CALL("AddNavMeshDataInternal", NavMesh_AddNavMeshDataInternal),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_AddNavMeshDataTransformedInternal", NavMesh_AddNavMeshDataTransformedInternal),
    QUARN_NAVMESH_CALL("RemoveNavMeshDataInternal", NavMesh_RemoveNavMeshDataInternal),
    QUARN_NAVMESH_CALL("IsValidNavMeshDataHandle", NavMesh_IsValidNavMeshDataHandle),
    QUARN_NAVMESH_CALL("InternalSetOwner", NavMesh_InternalSetOwner),
    QUARN_NAVMESH_CALL("InternalGetOwner", NavMesh_InternalGetOwner),
    QUARN_NAVMESH_CALL("INTERNAL_CALL_AddLinkInternal", NavMesh_AddLinkInternal),
    QUARN_NAVMESH_CALL("RemoveLinkInternal", NavMesh_RemoveLinkInternal),
    QUARN_NAVMESH_CALL("IsValidLinkHandle", NavMesh_IsValidLinkHandle),
    QUARN_NAVMESH_CALL("InternalSetLinkOwner", NavMesh_InternalSetLinkOwner),
    QUARN_NAVMESH_CALL("InternalGetLinkOwner", NavMesh_InternalGetLinkOwner),
    QUARN_NAVMESH_CALL("Triangulate", NavMesh_Triangulate),
    QUARN_NAVMESH_CALL("TriangulateInternal", NavMesh_TriangulateInternal),
};
// Counts the entries but cannot check their pairing, so after an edit compare the name and the
// function on the changed line by eye.
static_assert(sizeof(kNavMeshCalls) / sizeof(kNavMeshCalls[0]) == 39, "NavMesh's 39 calls");

const binding::InternalCallEntry kNavMeshDataCalls[] = {
    QUARN_NAVMESH_DATA_CALL("Internal_Create", NavMeshData_Internal_Create),
    QUARN_NAVMESH_DATA_CALL("INTERNAL_get_sourceBounds", NavMeshData_get_sourceBounds),
    QUARN_NAVMESH_DATA_CALL("INTERNAL_get_position", NavMeshData_get_position),
    QUARN_NAVMESH_DATA_CALL("INTERNAL_set_position", NavMeshData_set_position),
    QUARN_NAVMESH_DATA_CALL("INTERNAL_get_rotation", NavMeshData_get_rotation),
    QUARN_NAVMESH_DATA_CALL("INTERNAL_set_rotation", NavMeshData_set_rotation),
};
static_assert(sizeof(kNavMeshDataCalls) / sizeof(kNavMeshDataCalls[0]) == 6, "NavMeshData's 6 calls");
#undef QUARN_NAVMESH_CALL
#undef QUARN_NAVMESH_DATA_CALL
} // namespace

// Registers both tables, as the calls of NavMeshData are declared on a class of their own. A table
// left out here would still compile, and its calls would not be found when scripts use them.
void RegisterNavMeshBindings()
{
    binding::RegisterTable(kNavMeshCalls);
    binding::RegisterTable(kNavMeshDataCalls);
}
