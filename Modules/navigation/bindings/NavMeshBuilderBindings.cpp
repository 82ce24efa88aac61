// QuarnEngine.AI.NavMeshBuilder: source collection, the synchronous and asynchronous
// updates of a NavMeshData and their cancellation. Build records cross byte for byte:
// the managed NavMeshBuildSource (92 bytes), NavMeshBuildMarkup (16) and
// NavMeshBuildSettings (56) have the native layouts.
#include "Modules/navigation/bindings/NavigationBindings.h"
#include "Modules/navigation/bindings/NavMeshScriptClasses.h"

#include "Modules/navigation/NavMeshBuildManager.h"
#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/objects/Component.h"
#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/Mono/BindingSupport_local.h"

#include <cstring>

namespace
{
// Index into the core scripting class table for the class of the wrapper an asynchronous update
// returns; it has to follow that table's order.
constexpr int32_t kCoreClassAsyncOperation = 9;

// The element storage and count of a managed List<NavMeshBuildSource>; a null list
// raises (before anything is made).
const NavMeshBuildSource* SourcesOfList(ManagedObjectPtr list, size_t& count)
{
    scripting::RaiseIfNullArgument(list);
    const ManagedListView view(list);
    const int32_t size = view.Size();
    ManagedArrayPtr items = view.Items();
    // The count is the list's size, not the length of its storage, since a List usually holds
    // spare slots past its last element: 5 sources in storage for 8 give 5. An empty list, or one
    // without storage, gives a count of 0 and a null pointer, and no element address is taken.
    count = items != nullptr && size > 0 ? size_t(size) : 0;
    // The pointer leads into the managed array itself, not to a copy, so it is good only as long
    // as that storage is.
    return count != 0 ? static_cast<const NavMeshBuildSource*>(scripting::GetArrayElementAddress(items, 0, sizeof(NavMeshBuildSource)))
                      : nullptr;
}

// Collects into a native temporary first, because the number of sources is known only afterwards,
// then makes a managed array of that length and copies the records over as one block. The bounds
// are dereferenced unchecked, so the caller must pass a valid pointer.
ManagedArrayPtr NavMeshBuilder_CollectSourcesInternal(int32_t layerMask, const AABB* bounds, ManagedObjectPtr root, bool useBounds, int32_t geometry,
    int32_t defaultArea, ManagedArrayPtr markups)
{
    const int32_t markupCount = scripting::GetArrayLength(markups);
    // Without markups the builder gets a null pointer and a count of 0; element 0 of an empty
    // array is never addressed.
    const NavMeshBuildMarkup* markupRecords =
        markupCount > 0 ? static_cast<const NavMeshBuildMarkup*>(scripting::GetArrayElementAddress(markups, 0, sizeof(NavMeshBuildMarkup))) : nullptr;
    // The element class from the module's cache, looked up once per domain.
    const NavMeshScriptClasses* classes = GetNavMeshScriptClasses();
    ManagedClassPtr sourceClass = classes != nullptr ? classes->navMeshBuildSource : nullptr;
    // Without the element class no array can be made, so the script gets null and the collection
    // is not even started.
    if (sourceClass == nullptr)
        return nullptr;
    ManagedArrayPtr array = nullptr;
    {
        // The inner block frees this temporary before the managed array is returned.
        dynamic_array<NavMeshBuildSource> results(kMemTempAlloc);
        RuntimeNavMeshBuilder::CollectSources(layerMask, *bounds, binding::NativeOrNull<Transform>(root), useBounds, geometry, defaultArea,
            markupRecords, size_t(markupCount), results);
        // Made for an empty result too, so that finding nothing gives an array of length 0 and not
        // null. Three sources give three elements and a copy of 3 * 92 = 276 bytes.
        array = scripting::CreateArray(sourceClass, sizeof(NavMeshBuildSource), int32_t(results.size()));
        if (!results.empty())
            std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(NavMeshBuildSource)), results.data(),
                results.size() * sizeof(NavMeshBuildSource));
    }
    return array;
}

// Both arguments are checked before the builder runs: first the data object, then the list. An
// empty list is no error and reaches the builder as a null pointer with a count of 0.
bool NavMeshBuilder_UpdateNavMeshDataListInternal(ManagedObjectPtr data, const NavMeshBuildSettings* settings, ManagedObjectPtr sources,
    const AABB* bounds)
{
    NavMeshData& target = binding::Self<NavMeshData>(data);
    size_t count = 0;
    const NavMeshBuildSource* records = SourcesOfList(sources, count);
    return RuntimeNavMeshBuilder::UpdateNavMeshData(target, *settings, records, count, *bounds);
}

ManagedObjectPtr NavMeshBuilder_UpdateNavMeshDataAsyncListInternal(ManagedObjectPtr data, const NavMeshBuildSettings* settings,
    ManagedObjectPtr sources, const AABB* bounds)
{
    NavMeshData& target = binding::Self<NavMeshData>(data);
    size_t count = 0;
    const NavMeshBuildSource* records = SourcesOfList(sources, count);
    NavMeshBuildOperation* operation = RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(target, *settings, records, count, *bounds);
    // When the builder starts no operation the script gets null, not a wrapper around nothing.
    if (operation == nullptr)
        return nullptr;
    // The creator's reference passes to the wrapper.
    ManagedObjectPtr wrapper = binding::WrapAsyncOperation(operation, GetCoreScriptingClasses().Class(kCoreClassAsyncOperation));
    // Must stay after the wrapping: released earlier, the operation could be gone before the
    // wrapper holds it. The native pointer is not to be used past this point.
    operation->Release();
    return wrapper;
}

void NavMeshBuilder_Cancel(ManagedObjectPtr data)
{
    NavMeshManager* manager = GetNavMeshManagerPtr();
    NavMeshData* target = binding::NativeOrNull<NavMeshData>(data);
    // Unlike the updates, a cancel raises nothing: null or unbound data, or a missing manager,
    // makes it a quiet no-op.
    if (manager == nullptr || target == nullptr || manager->GetNavMeshBuildManager() == nullptr)
        return;
    manager->GetNavMeshBuildManager()->Cancel(target);
}

// The object under an id when it is of the class (or derived), as its wrapper; null for
// 0, for no object and for another class.
ManagedObjectPtr WrapBuildObjectOfClass(int32_t instanceID, const TypeRecord* type)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    // The class is tested before wrapping because each caller stands for one declared type. An
    // object that is no Component gives null from InternalGetComponent, yet a wrapper from
    // InternalGetObject.
    return object != nullptr && object->IsDerivedFrom(type) ? binding::Wrap(object) : nullptr;
}

ManagedObjectPtr NavMeshBuildSource_InternalGetObject(int32_t instanceID) { return WrapBuildObjectOfClass(instanceID, &Object::s_TypeRecord); }
ManagedObjectPtr NavMeshBuildSource_InternalGetComponent(int32_t instanceID) { return WrapBuildObjectOfClass(instanceID, &Component::s_TypeRecord); }
// The id is looked up as a Transform, whatever the call's name suggests; an object of another
// class gives null.
ManagedObjectPtr NavMeshBuildMarkup_InternalGetRootGO(int32_t instanceID) { return WrapBuildObjectOfClass(instanceID, &Transform::s_TypeRecord); }

// Every change a build would make to the settings, one text each, in order.
ManagedArrayPtr NavMeshBuildSettings_InternalValidationReport(const NavMeshBuildSettings* settings, const AABB* bounds)
{
    // Receives the corrected settings and is dropped on return: this call only reports, and the
    // script's own settings stay as they are.
    NavMeshBuildSettings effective;
    dynamic_array<EngineString> reports(kMemTempAlloc);
    ValidateNavMeshBuildSettings(effective, &reports, *settings, *bounds);
    ManagedArrayPtr array = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), sizeof(void*), int32_t(reports.size()));
    // The elements are references, so each string is stored through the runtime's setter and not
    // block-copied like the source records.
    for (size_t i = 0; i < reports.size(); ++i)
        scripting::SetArrayStringElement(array, int32_t(i), scripting::CreateStringWithLength(reports[i].c_str(), int32_t(reports[i].size())));
    return array;
}

// The names must match the managed declarations exactly. Functions of different signatures share
// this one entry type, so a changed parameter list has to be matched by hand on the managed side.
// The INTERNAL_CALL_ entries are the ones that take settings or bounds by pointer.
const binding::InternalCallEntry kNavMeshBuilderCalls[] = {
    {"QuarnEngine.AI.NavMeshBuildSource::InternalGetObject", binding::Fn(NavMeshBuildSource_InternalGetObject)},
    {"QuarnEngine.AI.NavMeshBuildSource::InternalGetComponent", binding::Fn(NavMeshBuildSource_InternalGetComponent)},
    {"QuarnEngine.AI.NavMeshBuildMarkup::InternalGetRootGO", binding::Fn(NavMeshBuildMarkup_InternalGetRootGO)},
    {"QuarnEngine.AI.NavMeshBuildSettings::INTERNAL_CALL_InternalValidationReport", binding::Fn(NavMeshBuildSettings_InternalValidationReport)},
    {"QuarnEngine.AI.NavMeshBuilder::INTERNAL_CALL_CollectSourcesInternal", binding::Fn(NavMeshBuilder_CollectSourcesInternal)},
    {"QuarnEngine.AI.NavMeshBuilder::INTERNAL_CALL_UpdateNavMeshDataListInternal", binding::Fn(NavMeshBuilder_UpdateNavMeshDataListInternal)},
    {"QuarnEngine.AI.NavMeshBuilder::INTERNAL_CALL_UpdateNavMeshDataAsyncListInternal",
        binding::Fn(NavMeshBuilder_UpdateNavMeshDataAsyncListInternal)},
    {"QuarnEngine.AI.NavMeshBuilder::Cancel", binding::Fn(NavMeshBuilder_Cancel)},
    {nullptr, nullptr},
};
} // namespace

void RegisterNavMeshBuilderBindings()
{
    // Runs until the entry with the null name, so that entry must stay last in the table.
    for (const binding::InternalCallEntry* entry = kNavMeshBuilderCalls; entry->name != nullptr; ++entry)
        scripting::RegisterInternalCall(entry->name, entry->function);
}

// Each group registers its own table; a new group of navigation calls needs its own line here.
void RegisterNavigationBindings()
{
    RegisterNavMeshPathBindings();
    RegisterNavMeshAgentBindings();
    RegisterNavMeshBindings();
    RegisterNavMeshBuilderBindings();
    RegisterOffMeshLinkBindings();
    RegisterNavMeshObstacleBindings();
}
