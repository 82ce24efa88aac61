/*
 * Creates, destroys and checks the runtime records of a state machine and looks up its running
 * transition. Creation is all or nothing: if a later allocation fails, what was already allocated
 * is given back and null is returned. Records have to be destroyed with the allocator that made
 * them. IsStateMachineMemoryValid compares the indexes of a memory with a constant, which matters
 * because EvaluateStateMachine uses the state indexes without a range check.
 */
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"

#include "Modules/animation/runtime/statemachine/StateMachineRecords.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace
{
template<typename T>
T** AllocatePointers(uint32_t count, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(T*) * count, 8);
    // Zeroed so that entries not yet created are null when creation fails partway and the destroy
    // function walks the array.
    if (memory != nullptr)
        memset(memory, 0, sizeof(T*) * count);
    return static_cast<T**>(memory);
}

bool StateIndexValid(const StateMachineConstant& constant, uint32_t index)
{
    // A machine without states never indexes them.
    return constant.m_StateConstantCount == 0 || index < constant.m_StateConstantCount;
}
} // namespace

StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant& constant, RuntimeAllocator& allocator)
{
    StateMachineMemory* memory = smrecords::NewRecord<StateMachineMemory>(allocator);
    if (memory == nullptr)
        return nullptr;
    // Without motion sets the array stays null and the count 0, which IsStateMachineMemoryValid
    // accepts for such a constant.
    if (constant.m_MotionSetCount != 0)
    {
        void* weights = allocator.Allocate(sizeof(float) * constant.m_MotionSetCount, 4);
        if (weights == nullptr)
        {
            allocator.Deallocate(memory);
            return nullptr;
        }
        memset(weights, 0, sizeof(float) * constant.m_MotionSetCount);
        memory->m_MotionSetAutoWeightArray.Set(static_cast<float*>(weights));
        memory->m_MotionSetCount = constant.m_MotionSetCount;
    }
    // The machine starts in its default state, with no earlier state to leave.
    memory->m_CurrentStateIndex = constant.m_DefaultState;
    return memory;
}

void DestroyStateMachineMemory(StateMachineMemory* memory, RuntimeAllocator& allocator)
{
    if (memory == nullptr)
        return;
    // Freed before the memory, because the only pointer to the array used here lies inside it.
    CallOptionalAllocatorFree(memory->m_MotionSetAutoWeightArray.Get(), allocator);
    allocator.Deallocate(memory);
}

// One set of records serves the states in turn, so it has to fit the largest tree: trees of 3, 7
// and 5 nodes give 7. Missing trees are skipped, and without any tree the result is 0.
uint32_t GetMaxBlendTreeNodeCount(const StateMachineConstant& constant)
{
    uint32_t largest = 0;
    for (uint32_t s = 0; s < constant.m_StateConstantCount; ++s)
        for (uint32_t m = 0; m < constant.m_MotionSetCount; ++m)
            if (const BlendTreeConstant* tree = GetBlendTreeConstant(constant.GetState(s), m))
                largest = tree->m_NodeCount > largest ? tree->m_NodeCount : largest;
    return largest;
}

StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& constant, uint32_t maxBlendTreeNodeCount, RuntimeAllocator& allocator)
{
    StateMachineWorkspace* workspace = smrecords::NewRecord<StateMachineWorkspace>(allocator);
    if (workspace == nullptr)
        return nullptr;
    workspace->m_MaxBlendTreeNodeCount = maxBlendTreeNodeCount;
    const uint32_t nodes = GetMaxBlendTreeNodeCount(constant);
    // The node count serves as the leaf capacity too, since a tree cannot have more leaves than
    // nodes.
    workspace->m_BlendTreeRecords = CreateMotionSetBlendTreeRecords(constant.m_MotionSetCount, nodes, nodes, allocator);
    if (workspace->m_BlendTreeRecords == nullptr)
    {
        allocator.Deallocate(workspace);
        return nullptr;
    }
    return workspace;
}

void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, RuntimeAllocator& allocator)
{
    if (workspace == nullptr)
        return;
    DestroyMotionSetBlendTreeRecords(workspace->m_BlendTreeRecords, allocator);
    allocator.Deallocate(workspace);
}

MotionSetBlendTreeRecords* CreateMotionSetBlendTreeRecords(uint32_t motionSetCount, uint32_t nodeCapacity, uint32_t leafCapacity, RuntimeAllocator& allocator)
{
    MotionSetBlendTreeRecords* records = smrecords::NewRecord<MotionSetBlendTreeRecords>(allocator);
    // For a count of 0 the empty record is a valid result; its m_Count of 0 makes loops over the
    // motion sets do nothing.
    if (records == nullptr || motionSetCount == 0)
        return records;
    records->m_Inputs = AllocatePointers<BlendTreeInput>(motionSetCount, allocator);
    records->m_Outputs = AllocatePointers<BlendTreeOutput>(motionSetCount, allocator);
    records->m_Workspaces = AllocatePointers<BlendTreeWorkspace>(motionSetCount, allocator);
    bool ok = records->m_Inputs != nullptr && records->m_Outputs != nullptr && records->m_Workspaces != nullptr;
    if (ok)
    {
        // Set only once the three arrays exist, because the destroy function indexes each of them
        // for every i below m_Count. After a failed array allocation it therefore visits no
        // entries.
        records->m_Count = motionSetCount;
        for (uint32_t i = 0; i < motionSetCount && ok; ++i)
        {
            records->m_Inputs[i] = CreateBlendTreeInput(allocator);
            records->m_Outputs[i] = CreateBlendTreeOutput(leafCapacity, allocator);
            records->m_Workspaces[i] = CreateBlendTreeWorkspace(nodeCapacity, allocator);
            // Checked after the three creations, so a failure can leave a mixed entry and null
            // ones behind it; the destroy call below handles the whole range.
            ok = records->m_Inputs[i] != nullptr && records->m_Outputs[i] != nullptr && records->m_Workspaces[i] != nullptr;
        }
    }
    if (!ok)
    {
        DestroyMotionSetBlendTreeRecords(records, allocator);
        return nullptr;
    }
    return records;
}

void DestroyMotionSetBlendTreeRecords(MotionSetBlendTreeRecords* records, RuntimeAllocator& allocator)
{
    if (records == nullptr)
        return;
    // The entries go first, then the arrays that point to them, and last the record that holds the
    // arrays.
    for (uint32_t i = 0; i < records->m_Count; ++i)
    {
        DestroyBlendTreeInput(records->m_Inputs[i], allocator);
        DestroyBlendTreeOutput(records->m_Outputs[i], allocator);
        DestroyBlendTreeWorkspace(records->m_Workspaces[i], allocator);
    }
    CallOptionalAllocatorFree(records->m_Inputs, allocator);
    CallOptionalAllocatorFree(records->m_Outputs, allocator);
    CallOptionalAllocatorFree(records->m_Workspaces, allocator);
    allocator.Deallocate(records);
}

StateMachineOutput* CreateStateMachineOutput(RuntimeAllocator& allocator)
{
    return smrecords::NewRecord<StateMachineOutput>(allocator);
}

void DestroyStateMachineOutput(StateMachineOutput* output, RuntimeAllocator& allocator)
{
    CallOptionalAllocatorFree(output, allocator);
}

ParameterContext* CreateParameterContext(RuntimeAllocator& allocator)
{
    return smrecords::NewRecord<ParameterContext>(allocator);
}

void DestroyParameterContext(ParameterContext* context, RuntimeAllocator& allocator)
{
    CallOptionalAllocatorFree(context, allocator);
}

bool IsStateMachineMemoryValid(const StateMachineMemory& memory, const StateMachineConstant& constant)
{
    // A missing array counts as no weights, so a memory that claims 2 motion sets without an array
    // fails against a constant with 2.
    const uint32_t weights = memory.m_MotionSetAutoWeightArray.IsNull() ? 0 : memory.m_MotionSetCount;
    if (weights != constant.m_MotionSetCount || memory.m_MotionSetCount != constant.m_MotionSetCount)
        return false;
    // The next, exit and interrupted indexes are checked even when no transition runs, so stale
    // values have to be in range too.
    for (uint32_t index : {memory.m_CurrentStateIndex, memory.m_NextStateIndex, memory.m_ExitStateIndex, memory.m_InterruptedStateIndex})
        if (!StateIndexValid(constant, index))
            return false;
    // -1 stands for the any-state list or for no transition. Another value must name a state,
    // which also makes the GetState call further down valid.
    if (memory.m_TransitionSourceStateIndex != -1 &&
        (memory.m_TransitionSourceStateIndex < 0 || uint32_t(memory.m_TransitionSourceStateIndex) >= constant.m_StateConstantCount))
        return false;
    if (memory.m_TransitionIndex == -1)
        return true;
    if (memory.m_TransitionIndex < 0)
        return false;
    // The index counts within the list it came from, so the limit is that list's length: index 3
    // is valid for a state with 4 transitions but not for one with 3.
    const uint32_t listCount = memory.m_TransitionSourceStateIndex == -1
        ? constant.m_AnyStateTransitionConstantCount
        : constant.GetState(uint32_t(memory.m_TransitionSourceStateIndex)).m_TransitionConstantCount;
    return uint32_t(memory.m_TransitionIndex) < listCount;
}

const TransitionConstant* GetActiveTransition(const StateMachineConstant& constant, const StateMachineMemory& memory)
{
    // Also the case of a transition started by a state request, so null does not mean that no
    // transition is running.
    if (memory.m_TransitionIndex == -1)
        return nullptr;
    // A negative index other than -1 becomes a huge value by the cast and fails the range tests
    // below, so it gives null as well.
    const uint32_t index = uint32_t(memory.m_TransitionIndex);
    if (memory.m_TransitionSourceStateIndex == -1)
        return index < constant.m_AnyStateTransitionConstantCount ? constant.m_AnyStateTransitionConstantArray[index].Get() : nullptr;
    const uint32_t source = uint32_t(memory.m_TransitionSourceStateIndex);
    if (source >= constant.m_StateConstantCount)
        return nullptr;
    const StateConstant& state = constant.GetState(source);
    return index < state.m_TransitionConstantCount ? state.m_TransitionConstantArray[index].Get() : nullptr;
}
