#include "Runtime/Mono/CoreScriptingClasses.h"

#include "Runtime/Mono/ScriptSceneEvents.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"

namespace
{
// A row of the table: the class, or the method of a class, that its slot holds; a quiet row
// logs nothing when the lookup fails.
struct CoreScriptingClassRow
{
    int32_t index;
    const char* nameSpace;
    const char* className;
    const char* methodName; // null for a class row
    bool quiet;
};

const char* const kCoreModuleAssembly = "QuarnEngine.CoreModule.dll";

const CoreScriptingClassRow kRows[kCoreScriptingClassCount] = {
#define QUARN_CORE_CLASS_ROW(index, nameSpace, className, methodName, quiet) {index, nameSpace, className, methodName, quiet},
#include "Runtime/Mono/CoreScriptingClasses.inc"
#undef QUARN_CORE_CLASS_ROW
};

CoreManagedClassTable* s_Table = nullptr;

void* LookUpRow(const CoreScriptingClassRow& row)
{
    if (row.methodName == nullptr)
        return row.quiet ? scripting::FindClass(kCoreModuleAssembly, row.nameSpace, row.className)
                         : scripting::FindClassOrLogError(kCoreModuleAssembly, row.nameSpace, row.className);
    return row.quiet ? scripting::FindMethodByNames(kCoreModuleAssembly, row.nameSpace, row.className, row.methodName)
                     : scripting::FindMethodByNamesOrLogError(kCoreModuleAssembly, row.nameSpace, row.className, row.methodName);
}
} // namespace

const CoreManagedClassTable* GetCoreScriptingClassesIfBuilt()
{
    return s_Table;
}

const CoreManagedClassTable& GetCoreScriptingClasses()
{
    if (s_Table == nullptr)
    {
        BuildCoreScriptingClasses();
        scripting::RegisterDomainCallbacks(BuildCoreScriptingClasses, FreeCoreScriptingClasses);
    }
    return *s_Table;
}

void BuildCoreScriptingClasses()
{
    void* memory = MallocWithLabel(sizeof(CoreManagedClassTable), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    CoreManagedClassTable* table = static_cast<CoreManagedClassTable*>(memory);
    for (void*& handle : table->handles)
        handle = nullptr;
    // Stored at once, so that lookups made during the build see a table.
    s_Table = table;
    for (int32_t index = 0; index < kCoreScriptingClassCount; ++index)
        table->handles[index] = LookUpRow(kRows[index]);
    InstallScriptSceneEvents();
}

void FreeCoreScriptingClasses()
{
    RemoveScriptSceneEvents();
    FreeWithLabel(s_Table, kMemScriptManager);
    s_Table = nullptr;
}
