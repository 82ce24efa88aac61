/*
 * Keeps a load group and an execution order for each type in an array indexed by the type's
 * runtime index. Lookups go through one bounds-checked find, so a type without an entry reads as
 * no load group and order 0, while setting an order grows the array when needed. One process-wide
 * table is made on first use and lasts until it is destroyed; a table made after that starts with
 * defaults again.
 */
#include "Runtime/Mono/ExecutionOrderTable.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/memory/Allocation.h"

namespace
{
ExecutionOrderTable* s_Table = nullptr;

// Null when the class is not registered or has no runtime index yet; the caller then falls back to
// the order of the type.
const TypeRecord* ScriptComponentType()
{
    const TypeRecord* type = FindTypeByName("MonoBehaviour");
    return type != nullptr && type->HasRuntimeIndex() ? type : nullptr;
}
}

ExecutionOrderTable::ExecutionOrderTable()
{
    m_Entries.set_memory_label(kMemBaseObject);
    const int32_t count = GetTypeRegistry() != nullptr ? GetTypeRegistry()->GetRuntimeTypeCount() : 0;
    // A negative count must be clamped before the cast, since as size_t it would ask for a huge
    // array.
    m_Entries.resize_initialized(size_t(count > 0 ? count : 0), Entry{kNoLoadGroup, 0}, true);
}

const ExecutionOrderTable::Entry* ExecutionOrderTable::Find(const TypeRecord* type) const
{
    // The pointer leads into m_Entries, so it must not be kept across a SetTypeOrder that may grow
    // the array.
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
    // With 10 entries and index 12 the array grows to 13; entries 10 and 11 get the defaults.
    if (type->runtimeTypeIndex >= m_Entries.size())
        m_Entries.resize_initialized(type->runtimeTypeIndex + 1, Entry{kNoLoadGroup, 0});
    m_Entries[type->runtimeTypeIndex] = Entry{loadGroup, executionOrder};
}

int32_t ExecutionOrderTable::GetExecutionOrderWithType(int32_t instanceID, const TypeRecord* type) const
{
    if (instanceID != 0)
    {
        const TypeRecord* script = ScriptComponentType();
        if (script != nullptr)
        {
            // An ID that finds no object is not an error: the order then comes from the type
            // alone.
            Object* object = InstanceIDToObject(instanceID);
            // Script components have no script cache yet, so their order is 0.
            if (object != nullptr && object->IsDerivedFrom(script))
                return 0;
        }
    }
    return GetTypeExecutionOrder(type);
}

void CreateExecutionOrderTable()
{
    if (s_Table == nullptr)
        s_Table = QUARN_NEW(ExecutionOrderTable, kMemBaseObject)();
}

void DestroyExecutionOrderTable()
{
    if (s_Table == nullptr)
        return;
    QuarnDelete(s_Table, kMemBaseObject);
    // Cleared so that the next GetExecutionOrderTable makes a new table instead of returning the
    // freed one.
    s_Table = nullptr;
}

ExecutionOrderTable& GetExecutionOrderTable()
{
    if (s_Table == nullptr)
        CreateExecutionOrderTable();
    return *s_Table;
}
