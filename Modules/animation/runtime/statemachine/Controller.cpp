/*
 * Builds and frees the records that run a controller, and checks that a controller or a stored
 * memory is consistent before it gets indexed. The creators follow the controller's layer and
 * machine pointers without testing them, so they rely on a constant that satisfies
 * IsControllerConstantValid. The larger ones attach each piece to a fresh record as soon as it
 * exists and, on failure, pass the partly filled record to their own destroy function. Parameter
 * slots are counted by one helper, which keeps controller validation, memory validation and the
 * size of the trigger mask in agreement.
 */
#include "Modules/animation/runtime/statemachine/Controller.h"

#include "Modules/animation/runtime/statemachine/StateMachineRecords.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <cstring>
#include <new>

namespace
{
// Per storage of the value array, the number of slots its description asks for.
struct SlotCounts
{
    // These are counts, not indices: a value of 2 means that slots 0 and 1 exist.
    uint32_t position = 0, quaternion = 0, scale = 0, floats = 0, ints = 0, bools = 0;

    // A null description, or one whose array is null, leaves every count at zero. Parameters typed
    // float, trigger, bool, float give floats = 2 and bools = 2.
    explicit SlotCounts(const ValueArrayConstant* constant)
    {
        for (uint32_t i = 0; constant != nullptr && !constant->m_ValueArray.IsNull() && i < constant->m_Count; ++i)
            if (uint32_t* counter = Counter(constant->m_ValueArray[i].m_Type))
                ++*counter;
    }
    // Returns a pointer into this object, so that the constructor can increment through it and
    // validation can read through it; it must not outlive the object. Triggers share the bool
    // storage and therefore its counter. An unrecognised type yields null and is neither counted
    // nor range-checked.
    uint32_t* Counter(uint32_t type)
    {
        switch (type)
        {
            case kFloatType: return &floats;
            case kInt32Type: return &ints;
            case kBoolType:
            case kTriggerType: return &bools;
            case kPositionType: return &position;
            case kQuaternionType: return &quaternion;
            case kScaleType: return &scale;
            default: return nullptr;
        }
    }
};

// The counts must be equal, not merely large enough: a value array with spare slots is refused as
// well.
bool ValuesMatch(const ValueArray& values, const SlotCounts& counts)
{
    // A null storage counts as empty whatever its stored count says. A count of 3 with a null
    // pointer is taken as 0, and so matches only a controller that needs no slots of that type.
    auto present = [](uint32_t count, bool null) { return null ? 0u : count; };
    return present(values.m_PositionCount, values.m_PositionValues.IsNull()) == counts.position &&
        present(values.m_QuaternionCount, values.m_QuaternionValues.IsNull()) == counts.quaternion &&
        present(values.m_ScaleCount, values.m_ScaleValues.IsNull()) == counts.scale &&
        present(values.m_FloatCount, values.m_FloatValues.IsNull()) == counts.floats &&
        present(values.m_IntCount, values.m_IntValues.IsNull()) == counts.ints && present(values.m_BoolCount, values.m_BoolValues.IsNull()) == counts.bools;
}
} // namespace

// The checks build on one another. GetStateMachine and GetLayer dereference without testing, so
// the arrays come first, then every machine, and only then the layers that look machines up.
bool IsControllerConstantValid(const ControllerConstant& constant)
{
    // A null array is acceptable as long as its count is zero.
    if ((constant.m_LayerCount != 0 && constant.m_LayerArray.IsNull()) || (constant.m_StateMachineCount != 0 && constant.m_StateMachineArray.IsNull()))
        return false;
    // A machine's motion sets are the layers that play it, so there are no more than
    // layers (every instance allocates one weight per motion set).
    for (uint32_t i = 0; i < constant.m_StateMachineCount; ++i)
        if (constant.m_StateMachineArray[i].IsNull() || constant.GetStateMachine(i).m_MotionSetCount > constant.m_LayerCount)
            return false;
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
    {
        if (constant.m_LayerArray[i].IsNull())
            return false;
        const LayerConstant& layer = constant.GetLayer(i);
        // The machine index is tested first, and the short-circuit keeps an out-of-range one from
        // reaching GetStateMachine. For a machine with 2 motion sets, a layer may name set 0 or 1;
        // set 2 is refused.
        if (layer.m_StateMachineIndex >= constant.m_StateMachineCount ||
            layer.m_StateMachineMotionSetIndex >= constant.GetStateMachine(layer.m_StateMachineIndex).m_MotionSetCount)
            return false;
    }
    // Every parameter's slot lies inside the storage of its type.
    const ValueArrayConstant* values = constant.m_Values.Get();
    // A controller without parameter descriptions is valid, as there are no slots left to check.
    if (values == nullptr)
        return true;
    if (values->m_Count != 0 && values->m_ValueArray.IsNull())
        return false;
    // m_Index counts within one type, not across the whole list. With two floats followed by one
    // int, the int must have index 0 although it is the third parameter, and a float with index 2
    // is refused because 2 >= 2.
    SlotCounts counts(values);
    for (uint32_t i = 0; i < values->m_Count; ++i)
    {
        const ValueConstant& value = values->m_ValueArray[i];
        if (const uint32_t* count = counts.Counter(value.m_Type); count != nullptr && value.m_Index >= *count)
            return false;
    }
    return true;
}

// The layers, machines, values and defaults stay the caller's: the record only points at them, and
// DestroyControllerConstant does not free them.
ControllerConstant* CreateControllerConstant(uint32_t layerCount, LayerConstant* const* layers, uint32_t stateMachineCount,
    StateMachineConstant* const* stateMachines, ValueArrayConstant* values, ValueArray* defaultValues, RuntimeAllocator& allocator)
{
    ControllerConstant* constant = smrecords::NewRecord<ControllerConstant>(allocator);
    if (constant == nullptr)
        return nullptr;
    if (!smrecords::StorePointers(constant->m_LayerCount, constant->m_LayerArray, layers, layerCount, allocator) ||
        !smrecords::StorePointers(constant->m_StateMachineCount, constant->m_StateMachineArray, stateMachines, stateMachineCount, allocator))
    {
        // The first pointer array may already be stored when the second one fails, so the whole
        // record goes through the destroy function.
        DestroyControllerConstant(constant, allocator);
        return nullptr;
    }
    constant->m_Values.Set(values);
    constant->m_DefaultValues.Set(defaultValues);
    return constant;
}

void DestroyControllerConstant(ControllerConstant* constant, RuntimeAllocator& allocator)
{
    if (constant == nullptr)
        return;
    // Only the two arrays of pointers are freed here, not the layers and machines they point to.
    CallOptionalAllocatorFree(constant->m_LayerArray.Get(), allocator);
    CallOptionalAllocatorFree(constant->m_StateMachineArray.Get(), allocator);
    allocator.Deallocate(constant);
}

LayerConstant* CreateLayerConstant(uint32_t stateMachineIndex, uint32_t motionSetIndex, RuntimeAllocator& allocator)
{
    LayerConstant* layer = smrecords::NewRecord<LayerConstant>(allocator);
    if (layer == nullptr)
        return nullptr;
    // The remaining fields keep their defaults, so a new layer has weight 0 and its IK pass
    // enabled until the caller changes them.
    layer->m_StateMachineIndex = stateMachineIndex;
    layer->m_StateMachineMotionSetIndex = motionSetIndex;
    return layer;
}

void DestroyLayerConstant(LayerConstant* layer, RuntimeAllocator& allocator)
{
    // Frees the record alone; a skeleton mask attached to the layer must be released by whoever
    // made it.
    CallOptionalAllocatorFree(layer, allocator);
}

ControllerMemory* CreateControllerMemory(const ControllerConstant& constant, RuntimeAllocator& allocator)
{
    ControllerMemory* memory = smrecords::NewRecord<ControllerMemory>(allocator);
    if (memory == nullptr)
        return nullptr;
    bool ok = true;
    if (constant.m_StateMachineCount != 0)
    {
        OffsetPtr<StateMachineMemory>* array =
            static_cast<OffsetPtr<StateMachineMemory>*>(allocator.Allocate(sizeof(OffsetPtr<StateMachineMemory>) * constant.m_StateMachineCount, 8));
        ok = array != nullptr;
        if (ok)
        {
            // The allocator hands out raw memory, so each pointer is constructed in place before
            // anything assigns or reads it.
            for (uint32_t i = 0; i < constant.m_StateMachineCount; ++i)
                new (array + i) OffsetPtr<StateMachineMemory>;
            // Array and count are attached before the machine memories are created. If the third
            // of five fails, DestroyControllerMemory can still reach the first two through the
            // record.
            memory->m_StateMachineMemory.Set(array);
            memory->m_StateMachineCount = constant.m_StateMachineCount;
            for (uint32_t i = 0; i < constant.m_StateMachineCount && ok; ++i)
            {
                array[i].Set(CreateStateMachineMemory(constant.GetStateMachine(i), allocator));
                ok = !array[i].IsNull();
            }
        }
    }
    if (ok && constant.m_LayerCount != 0)
    {
        float* weights = smrecords::ZeroedArray<float>(constant.m_LayerCount, allocator, 4);
        ok = weights != nullptr;
        if (ok)
        {
            for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
                weights[i] = constant.GetLayer(i).m_DefaultWeight;
            memory->m_LayerWeights.Set(weights);
            memory->m_LayerCount = constant.m_LayerCount;
        }
    }
    if (ok)
    {
        // Called even when the controller describes no parameters, because IsControllerMemoryValid
        // refuses a memory without a value array.
        ValueArray* values = CreateValueArray(constant.m_Values.Get(), allocator);
        ok = values != nullptr;
        if (ok)
        {
            // Without stored defaults, the values stay as CreateValueArray left them.
            if (!constant.m_DefaultValues.IsNull())
                ValueArrayCopy(*constant.m_DefaultValues, *values);
            memory->m_Values.Set(values);
        }
    }
    if (!ok)
    {
        DestroyControllerMemory(memory, allocator);
        return nullptr;
    }
    return memory;
}

void DestroyControllerMemory(ControllerMemory* memory, RuntimeAllocator& allocator)
{
    if (memory == nullptr)
        return;
    // The machine memories go before the array that holds their pointers. The null test covers a
    // record whose count is set but whose array is missing.
    for (uint32_t i = 0; i < memory->m_StateMachineCount && !memory->m_StateMachineMemory.IsNull(); ++i)
        DestroyStateMachineMemory(memory->m_StateMachineMemory[i].Get(), allocator);
    CallOptionalAllocatorFree(memory->m_Values.Get(), allocator);
    CallOptionalAllocatorFree(memory->m_LayerWeights.Get(), allocator);
    CallOptionalAllocatorFree(memory->m_StateMachineMemory.Get(), allocator);
    allocator.Deallocate(memory);
}

ControllerWorkspace* CreateControllerWorkspace(const ControllerConstant& constant, RuntimeAllocator& allocator)
{
    ControllerWorkspace* workspace = smrecords::NewRecord<ControllerWorkspace>(allocator);
    if (workspace == nullptr)
        return nullptr;
    const uint32_t machines = constant.m_StateMachineCount;
    bool ok = true;
    if (machines != 0)
    {
        // Both allocations are tried before either is tested. The count stays 0 unless both
        // succeed, so on failure the destroy function skips its loop and just frees whichever
        // array was obtained.
        workspace->m_StateMachineWorkspaces = smrecords::ZeroedArray<StateMachineWorkspace*>(machines, allocator, 8);
        workspace->m_StateMachineOutputs = smrecords::ZeroedArray<StateMachineOutput*>(machines, allocator, 8);
        ok = workspace->m_StateMachineWorkspaces != nullptr && workspace->m_StateMachineOutputs != nullptr;
        if (ok)
            workspace->m_StateMachineCount = machines;
    }
    uint32_t motionSets = 0;
    for (uint32_t i = 0; ok && i < machines; ++i)
    {
        const StateMachineConstant& machine = constant.GetStateMachine(i);
        workspace->m_StateMachineOutputs[i] = CreateStateMachineOutput(allocator);
        workspace->m_StateMachineWorkspaces[i] = CreateStateMachineWorkspace(machine, GetMaxBlendTreeNodeCount(machine), allocator);
        ok = workspace->m_StateMachineOutputs[i] != nullptr && workspace->m_StateMachineWorkspaces[i] != nullptr;
        // Keeps the largest count, so one weight buffer is long enough for any single machine:
        // motion set counts of 1, 3 and 2 give a buffer of 3.
        motionSets = machine.m_MotionSetCount > motionSets ? machine.m_MotionSetCount : motionSets;
    }
    // Uses the same counting as validation, so a valid bool or trigger index also fits the mask.
    // Two bools and one trigger give 3 flags.
    const uint32_t bools = SlotCounts(constant.m_Values.Get()).bools;
    if (ok && bools != 0)
    {
        workspace->m_TriggerResetMask = smrecords::ZeroedArray<bool>(bools, allocator, 1);
        ok = workspace->m_TriggerResetMask != nullptr;
        workspace->m_TriggerResetCount = ok ? bools : 0;
    }
    if (ok && motionSets != 0)
    {
        workspace->m_MotionSetWeights = smrecords::ZeroedArray<float>(motionSets, allocator, 4);
        ok = workspace->m_MotionSetWeights != nullptr;
        workspace->m_MotionSetWeightCount = ok ? motionSets : 0;
    }
    if (!ok)
    {
        DestroyControllerWorkspace(workspace, allocator);
        return nullptr;
    }
    return workspace;
}

void DestroyControllerWorkspace(ControllerWorkspace* workspace, RuntimeAllocator& allocator)
{
    if (workspace == nullptr)
        return;
    // Relies on the count being nonzero only when both arrays exist, which
    // CreateControllerWorkspace ensures. Their elements have to be destroyed before the arrays are
    // freed below.
    for (uint32_t i = 0; i < workspace->m_StateMachineCount; ++i)
    {
        DestroyStateMachineOutput(workspace->m_StateMachineOutputs[i], allocator);
        DestroyStateMachineWorkspace(workspace->m_StateMachineWorkspaces[i], allocator);
    }
    CallOptionalAllocatorFree(workspace->m_MotionSetWeights, allocator);
    CallOptionalAllocatorFree(workspace->m_TriggerResetMask, allocator);
    CallOptionalAllocatorFree(workspace->m_StateMachineOutputs, allocator);
    CallOptionalAllocatorFree(workspace->m_StateMachineWorkspaces, allocator);
    allocator.Deallocate(workspace);
}

ControllerInput* CreateControllerInput(const ControllerConstant& constant, RuntimeAllocator& allocator)
{
    ControllerInput* input = smrecords::NewRecord<ControllerInput>(allocator);
    // Covers two cases with one return: a failed allocation gives null, while a controller without
    // layers gives a usable input with no request array.
    if (input == nullptr || constant.m_LayerCount == 0)
        return input;
    void* requests = allocator.Allocate(sizeof(StateRequest) * constant.m_LayerCount, alignof(StateRequest));
    if (requests == nullptr)
    {
        allocator.Deallocate(input);
        return nullptr;
    }
    input->m_StateRequests = static_cast<StateRequest*>(requests);
    // Constructs each request in the raw block so that it starts from its default state; there is
    // one per layer, indexed like the layers.
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
        new (input->m_StateRequests + i) StateRequest;
    input->m_StateRequestCount = constant.m_LayerCount;
    return input;
}

void DestroyControllerInput(ControllerInput* input, RuntimeAllocator& allocator)
{
    if (input == nullptr)
        return;
    CallOptionalAllocatorFree(input->m_StateRequests, allocator);
    allocator.Deallocate(input);
}

bool IsControllerMemoryValid(const ControllerMemory& memory, const ControllerConstant& constant)
{
    // A missing array counts as zero entries, so it passes only if the controller has none either.
    // Since the counts must then be equal, the loop below can index memory and controller with the
    // same i.
    const uint32_t machines = memory.m_StateMachineMemory.IsNull() ? 0 : memory.m_StateMachineCount;
    const uint32_t layers = memory.m_LayerWeights.IsNull() ? 0 : memory.m_LayerCount;
    if (machines != constant.m_StateMachineCount || layers != constant.m_LayerCount || memory.m_Values.IsNull())
        return false;
    for (uint32_t i = 0; i < machines; ++i)
    {
        const StateMachineMemory* machine = memory.m_StateMachineMemory[i].Get();
        if (machine == nullptr || !IsStateMachineMemoryValid(*machine, constant.GetStateMachine(i)))
            return false;
    }
    return ValuesMatch(*memory.m_Values, SlotCounts(constant.m_Values.Get()));
}

void RegisterControllerConstantRenames()
{
    // The type name has to equal ControllerConstant's type string, and the current names have to
    // equal those its Transfer passes for the layer array and its count.
    RegisterRenamedSerializedField("ControllerConstant", "m_HumanLayerCount", "m_LayerCount");
    RegisterRenamedSerializedField("ControllerConstant", "m_HumanLayerArray", "m_LayerArray");
}
