/*
 * Builds a one-state controller around a single clip and takes it apart again. Building is a chain
 * in which each part is made only if the one before it exists, so one null at any point stops
 * everything after it. The finished constant refers to its parts, and destruction finds them again
 * by walking from the constant. Both directions share one release routine and need the same
 * allocator.
 */
#include "Modules/animation/controllers/SingleClipController.h"

#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Runtime/utilities/StringChecksums.h"

namespace
{
// The parts in the order they are made; whatever was made goes back on failure.
struct SingleClipParts
{
    BlendTreeConstant* tree = nullptr;
    StateConstant* state = nullptr;
    StateMachineConstant* machine = nullptr;
    LayerConstant* layer = nullptr;
    ValueArrayConstant* values = nullptr;
    ValueArray* defaults = nullptr;

    // Runs in the reverse of the making order, so a part goes before the parts it was built from.
    // After an early stop some pointers are still null. The controller constant isn't held here,
    // so its destruction is left to the caller.
    void Release(RuntimeAllocator& allocator)
    {
        CallOptionalAllocatorFree(defaults, allocator);
        DestroyValueArrayConstant(values, allocator);
        DestroyLayerConstant(layer, allocator);
        DestroyStateMachineConstant(machine, allocator);
        DestroyStateConstant(state, allocator);
        DestroyBlendTreeConstant(tree, allocator);
    }
};
} // namespace

ControllerConstant* BuildSingleClipController(const AnimationClip& clip, const ControllerConstant& source, RuntimeAllocator& allocator)
{
    const uint32_t nameID = ComputeCRC32OfString(clip.GetName());
    SingleClipParts parts;
    parts.tree = CreateSingleClipBlendTree(0, allocator);
    // The clip's checksum fills all three id arguments, so the state has no separate path or tag
    // name of its own.
    if (parts.tree != nullptr)
        parts.state = CreateStateConstant(nullptr, 0, 0, true, true, false, 1.0f, 0.0f, 0, 0, 0, &parts.tree, 1, nameID, nameID, nameID, 0, true, allocator);
    if (parts.state != nullptr)
        parts.machine = CreateStateMachineConstant(&parts.state, 1, 0, nullptr, 0, nullptr, 0, 1, allocator);
    if (parts.machine != nullptr)
        parts.layer = CreateLayerConstant(0, 0, allocator);
    if (parts.layer != nullptr)
    {
        parts.layer->m_BodyMask = FullHumanPoseMask();
        parts.layer->m_IKPass = true;
        parts.layer->m_SyncedLayerAffectsTiming = false;
        // The sampled pose is this one layer's, at full weight.
        parts.layer->m_DefaultWeight = 1.0f;
        parts.layer->m_Binding = 0;
        const ValueArrayConstant* sourceValues = source.m_Values.Get();
        // The layout is copied because the release routine frees it with the other parts; sharing
        // the source's would free the Animator's own. A source with three parameters gives a copy
        // of three, one without a layout an empty array.
        parts.values = sourceValues != nullptr ? CopyValueArrayConstant(*sourceValues, sourceValues->m_Count, allocator)
                                               : CreateValueArrayConstant(kLastType, 0, allocator);
    }
    if (parts.values != nullptr)
    {
        // Shaped by the copied layout, so the source's defaults fit it.
        parts.defaults = CreateValueArray(parts.values, allocator);
        if (parts.defaults != nullptr && source.m_DefaultValues.Get() != nullptr)
            ValueArrayCopy(*source.m_DefaultValues.Get(), *parts.defaults);
    }
    ControllerConstant* constant = nullptr;
    if (parts.defaults != nullptr)
        constant = CreateControllerConstant(1, &parts.layer, 1, &parts.machine, parts.values, parts.defaults, allocator);
    // Catches a stop at any stage: if the layer fails, values and defaults stay null, no constant
    // is tried, and machine, state and tree are given back.
    if (constant == nullptr)
        parts.Release(allocator);
    return constant;
}

void DestroySingleClipController(ControllerConstant* constant, RuntimeAllocator& allocator)
{
    if (constant == nullptr)
        return;
    SingleClipParts parts;
    // All pointers are collected before anything is freed, since the tree is reachable only
    // through the state, and the state only through the machine. Entry 0 is enough because the
    // builder makes one of each.
    if (constant->m_StateMachineCount != 0)
    {
        parts.machine = constant->m_StateMachineArray[0].Get();
        if (parts.machine != nullptr && parts.machine->m_StateConstantCount != 0)
        {
            parts.state = parts.machine->m_StateConstantArray[0].Get();
            if (parts.state != nullptr && parts.state->m_BlendTreeConstantCount != 0)
                parts.tree = parts.state->m_BlendTreeConstantArray[0].Get();
        }
    }
    if (constant->m_LayerCount != 0)
        parts.layer = constant->m_LayerArray[0].Get();
    parts.defaults = constant->m_DefaultValues.Get();
    parts.values = constant->m_Values.Get();
    parts.Release(allocator);
    DestroyControllerConstant(constant, allocator);
}
