/*
 * Answers which execution order an object or type has, from an array indexed by run-time type
 * index. Script components bypass the array: when the installed hook applies to an object, its
 * answer wins over the type's entry. Reads of unknown types fall back to defaults, while writes
 * grow the array to fit.
 */
#include "Runtime/objects/ExecutionOrderTable.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/memory/Allocation.h"

namespace
{
ExecutionOrderTable* s_ExecutionOrderTable = nullptr;
const TypeRecord* s_ScriptComponentType = nullptr;
ScriptExecutionOrderFunction s_ScriptExecutionOrder = nullptr;

// Needs both the hook and its class, so a true result also guarantees that s_ScriptExecutionOrder
// can be called. The null test lets callers pass a failed lookup straight in.
bool IsScriptComponent(const Object* object)
{
    return object != nullptr && s_ScriptExecutionOrder != nullptr && s_ScriptComponentType != nullptr &&
        object->IsDerivedFrom(s_ScriptComponentType);
}
}

void SetScriptExecutionOrderFunction(const TypeRecord* scriptComponentType, ScriptExecutionOrderFunction function)
{
    s_ScriptComponentType = scriptComponentType;
    s_ScriptExecutionOrder = function;
}

ExecutionOrderTable::ExecutionOrderTable()
{
    m_Entries.set_memory_label(kMemBaseObject);
    // Without a registry the table starts empty; SetTypeOrder extends it later.
    const int32_t count = GetTypeRegistry() != nullptr ? GetTypeRegistry()->GetRuntimeTypeCount() : 0;
    m_Entries.resize_initialized(size_t(count > 0 ? count : 0), Entry{kNoLoadGroup, 0}, true);
}

// The pointer goes into m_Entries, and growth in SetTypeOrder can move that storage, so read the
// entry at once and don't keep it.
const ExecutionOrderTable::Entry* ExecutionOrderTable::Find(const TypeRecord* type) const
{
    if (type == nullptr || !type->HasRuntimeIndex() || type->runtimeTypeIndex >= m_Entries.size())
        return nullptr;
    return &m_Entries[type->runtimeTypeIndex];
}

int32_t ExecutionOrderTable::GetLoadGroup(const TypeRecord* type) const
{
    const Entry* entry = Find(type);
    return entry != nullptr ? entry->loadGroup : kNoLoadGroup;
}

int32_t ExecutionOrderTable::GetTypeExecutionOrder(const TypeRecord* type) const
{
    const Entry* entry = Find(type);
    return entry != nullptr ? entry->executionOrder : 0;
}

void ExecutionOrderTable::SetTypeOrder(const TypeRecord* type, int32_t loadGroup, int32_t executionOrder)
{
    if (type == nullptr || !type->HasRuntimeIndex())
        return;
    // With 40 entries and type index 45 the table grows to 46; entries 40 to 44 get {18, 0}, the
    // same answer they gave while out of range.
    if (type->runtimeTypeIndex >= m_Entries.size())
        m_Entries.resize_initialized(type->runtimeTypeIndex + 1, Entry{kNoLoadGroup, 0});
    m_Entries[type->runtimeTypeIndex] = Entry{loadGroup, executionOrder};
}

int32_t ExecutionOrderTable::GetExecutionOrderWithType(int32_t instanceID, const TypeRecord* type) const
{
    // Id 0 skips the object lookup. An object that is missing or no script component falls through
    // to the type passed in, not to the object's own type.
    if (instanceID != 0)
        if (const Object* object = InstanceIDToObject(instanceID); IsScriptComponent(object))
            return s_ScriptExecutionOrder(*object);
    return GetTypeExecutionOrder(type);
}

int32_t ExecutionOrderTable::GetExecutionOrder(int32_t instanceID) const
{
    const Object* object = InstanceIDToObject(instanceID);
    if (object == nullptr)
        return 0;
    if (IsScriptComponent(object))
        return s_ScriptExecutionOrder(*object);
    return GetTypeExecutionOrder(object->GetType());
}

bool CompareExecutionOrder(int32_t a, int32_t b)
{
    // Strictly less, so equal orders compare false both ways, as sorting requires. Each comparison
    // looks up both objects again.
    const ExecutionOrderTable& table = GetExecutionOrderTable();
    return table.GetExecutionOrder(a) < table.GetExecutionOrder(b);
}

void CreateExecutionOrderTable()
{
    if (s_ExecutionOrderTable == nullptr)
        s_ExecutionOrderTable = QUARN_NEW(ExecutionOrderTable, kMemBaseObject)();
}

void DestroyExecutionOrderTable()
{
    if (s_ExecutionOrderTable == nullptr)
        return;
    QuarnDelete(s_ExecutionOrderTable, kMemBaseObject);
    s_ExecutionOrderTable = nullptr;
}

ExecutionOrderTable& GetExecutionOrderTable()
{
    if (s_ExecutionOrderTable == nullptr)
        CreateExecutionOrderTable();
    return *s_ExecutionOrderTable;
}
