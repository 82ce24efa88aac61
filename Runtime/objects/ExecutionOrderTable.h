#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Object;
struct TypeRecord;

// Per run-time type the pair {load group, execution order}. Load group 18 means no
// group is set, so the loader's own classification by class decides; the default
// execution order is 0. Subsystems set their types' pairs at start-up. Types whose
// index lies beyond the table (registered after it was made) read as {18, 0}.
// Main thread only; not locked.
class ExecutionOrderTable
{
public:
    static constexpr int32_t kNoLoadGroup = 18;

    ExecutionOrderTable();

    int32_t GetLoadGroup(const TypeRecord* type) const;
    int32_t GetTypeExecutionOrder(const TypeRecord* type) const;
    void SetTypeOrder(const TypeRecord* type, int32_t loadGroup, int32_t executionOrder);
    // A non-zero id whose object is a script component gives its script's order
    // (as the scripting layer tells it); otherwise the given type's order.
    int32_t GetExecutionOrderWithType(int32_t instanceID, const TypeRecord* type) const;
    // The object's order (loaded when not in memory): a script component's script
    // order, else its type's; 0 for id 0 or no object.
    int32_t GetExecutionOrder(int32_t instanceID) const;

private:
    struct Entry
    {
        int32_t loadGroup;
        int32_t executionOrder;
    };
    const Entry* Find(const TypeRecord* type) const;

    dynamic_array<Entry> m_Entries;
};

// A script component's own order (its script's), installed by the scripting layer with
// the class it applies to; without one, every object reads its type's order.
typedef int32_t (*ScriptExecutionOrderFunction)(const Object& scriptComponent);
void SetScriptExecutionOrderFunction(const TypeRecord* scriptComponentType, ScriptExecutionOrderFunction function);

// Made once the types are registered (engine start-up); destroyed at clean-up.
void CreateExecutionOrderTable();
void DestroyExecutionOrderTable();
// The table; made on first use when start-up has not made it yet.
ExecutionOrderTable& GetExecutionOrderTable();
// Orders instance ids by execution order; for stable sorts (equal orders keep theirs).
bool CompareExecutionOrder(int32_t a, int32_t b);
