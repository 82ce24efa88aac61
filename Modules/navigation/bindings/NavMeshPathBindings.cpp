// QuarnEngine.AI.NavMeshPath: a script path holds its native record in its first field
// and its cached corner array in the second. A path whose record is gone (destroyed,
// or never made) raises instead of reading freed memory.
#include "Modules/navigation/bindings/NavigationBindings.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshPathRecord.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/memory/StackOrTempArray.h"

#include <cstring>
#include <new>

namespace
{
// Index into the core scripting class table for the elements of the corner array; that class must
// be as large as Vector3f, because corners are copied over as raw bytes.
constexpr int32_t kCoreClassVector3 = 160;

// Reaches a field by its raw offset behind the object header: with 8-byte pointers field 0 starts
// right after the header and field 1 is 8 bytes further. The managed class must therefore keep
// these two pointer-sized fields first and in this order.
void** PathField(ManagedObjectPtr path, int field)
{
    return reinterpret_cast<void**>(reinterpret_cast<char*>(path) + kManagedObjectHeaderSize + size_t(field) * sizeof(void*));
}

// The lenient lookup, for callers that accept a missing record; Record is the one that raises.
NavMeshPathRecord* RecordOrNull(ManagedObjectPtr path)
{
    return path != nullptr ? static_cast<NavMeshPathRecord*>(*PathField(path, 0)) : nullptr;
}

NavMeshPathRecord& Record(ManagedObjectPtr path)
{
    NavMeshPathRecord* record = RecordOrNull(path);
    // Tests the record and not the path, so a null path and a destroyed one raise alike.
    scripting::RaiseIfNullArgument(record);
    return *record;
}

void NavMeshPath_Ctor(ManagedObjectPtr self)
{
    // Checked before the allocation, so a null object leaves no record behind.
    scripting::RaiseIfNullArgument(self);
    *PathField(self, 0) = new NavMeshPathRecord();
    *PathField(self, 1) = nullptr;
}

// Clears the pointer too, so that a later call finds no record rather than freed memory.
void NavMeshPath_DestroyNavMeshPath(ManagedObjectPtr self)
{
    NavMeshPathRecord* record = RecordOrNull(self);
    // A null path or a second destroy finds no record and does nothing.
    if (record == nullptr)
        return;
    *PathField(self, 0) = nullptr;
    record->Destroy();
    delete record;
}

int32_t NavMeshPath_get_status(ManagedObjectPtr self)
{
    return Record(self).status;
}

int32_t NavMeshPath_GetCornersNonAlloc(ManagedObjectPtr self, ManagedArrayPtr results)
{
    const NavMeshPathRecord& record = Record(self);
    NavMeshManager* manager = GetNavMeshManagerPtr();
    const int32_t capacity = scripting::GetArrayLength(results);
    // A path without a record has already raised above, even for an empty array. Here a missing
    // manager or an array without room gives 0 before element 0 is addressed; otherwise the
    // corners go straight into the script's array, at most capacity of them.
    if (manager == nullptr || capacity <= 0)
        return 0;
    return manager->CalculatePathCorners(static_cast<Vector3f*>(scripting::GetArrayElementAddress(results, 0, sizeof(Vector3f))), capacity, record);
}

ManagedArrayPtr NavMeshPath_CalculateCornersInternal(ManagedObjectPtr self)
{
    const NavMeshPathRecord& record = Record(self);
    NavMeshManager* manager = GetNavMeshManagerPtr();
    int32_t count = 0;
    ManagedArrayPtr array = nullptr;
    {
        // Small buffers on the stack (up to 166 corners), larger ones temporary.
        StackOrTempArray<Vector3f, 1997> corners{record.polygons.size() + 2};
        // The buffer allows two corners more than there are polygons: 10 polygons give room for
        // 12. If it did not get that size, or there is no manager, the count stays 0.
        if (manager != nullptr && corners.size() == record.polygons.size() + 2)
            count = manager->CalculatePathCorners(corners.data(), int32_t(corners.size()), record);
        // Made for a count of 0 too, so the script gets an empty array and not null.
        array = scripting::CreateArray(GetCoreScriptingClasses().Class(kCoreClassVector3), sizeof(Vector3f), count);
        if (count > 0)
            std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(Vector3f)), corners.data(), size_t(count) * sizeof(Vector3f));
    }
    return array;
}

void NavMeshPath_ClearCornersInternal(ManagedObjectPtr self)
{
    // Empties the polygons the corners are worked out from; the status and the array cached in the
    // managed object are not touched here.
    Record(self).polygons.clear();
}

const binding::InternalCallEntry kNavMeshPathCalls[] = {
    {"QuarnEngine.AI.NavMeshPath::.ctor", binding::Fn(NavMeshPath_Ctor)},
    {"QuarnEngine.AI.NavMeshPath::DestroyNavMeshPath", binding::Fn(NavMeshPath_DestroyNavMeshPath)},
    {"QuarnEngine.AI.NavMeshPath::get_status", binding::Fn(NavMeshPath_get_status)},
    {"QuarnEngine.AI.NavMeshPath::GetCornersNonAlloc", binding::Fn(NavMeshPath_GetCornersNonAlloc)},
    {"QuarnEngine.AI.NavMeshPath::CalculateCornersInternal", binding::Fn(NavMeshPath_CalculateCornersInternal)},
    {"QuarnEngine.AI.NavMeshPath::ClearCornersInternal", binding::Fn(NavMeshPath_ClearCornersInternal)},
    {nullptr, nullptr},
};
} // namespace

// For other bindings that take a script path; the caller must handle null.
NavMeshPathRecord* GetNavMeshPathRecord(ManagedObjectPtr path)
{
    return RecordOrNull(path);
}

void RegisterNavMeshPathBindings()
{
    // Stops at the null name that closes the table.
    for (const binding::InternalCallEntry* entry = kNavMeshPathCalls; entry->name != nullptr; ++entry)
        scripting::RegisterInternalCall(entry->name, entry->function);
}
