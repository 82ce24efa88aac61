/*
 * Copies the enabled flag, weight and time of a legacy component's states to and from plain
 * records, pairing record i with state i. The interface object is created once, published through
 * SetLegacyAnimationModule, and withdrawn and freed by the destroy function.
 */
#include "Modules/animation/legacy/LegacyAnimationModule.h"

#include "Modules/animation/legacy/Animation.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ModuleInterfaces.h"

#include <new>

int32_t LegacyAnimationModuleInterface::GetStateCount(Animation& animation)
{
    return animation.GetStateCount();
}

void LegacyAnimationModuleInterface::GetStates(Animation& animation, LegacyAnimationStateRecord* records, int32_t count)
{
    const int32_t states = animation.GetStateCount();
    if (count > states)
        count = states;
    for (int32_t i = 0; i < count; ++i)
    {
        const AnimationState& state = *animation.GetStates()[size_t(i)];
        records[i].enabled = state.IsEnabled();
        records[i].weight = state.GetWeight();
        records[i].time = float(state.GetTime());
    }
}

void LegacyAnimationModuleInterface::SetStates(Animation& animation, const LegacyAnimationStateRecord* records, int32_t count)
{
    const int32_t states = animation.GetStateCount();
    if (count > states)
        count = states;
    for (int32_t i = 0; i < count; ++i)
    {
        AnimationState& state = *animation.GetStates()[size_t(i)];
        state.SetEnabled(records[i].enabled);
        state.SetWeight(records[i].weight);
        state.SetTime(records[i].time);
    }
}

void CreateLegacyAnimationModuleInterface()
{
    // A repeated call keeps the object already published, so pointers obtained earlier stay valid.
    if (GetLegacyAnimationModule() != nullptr)
        return;
    // The object is placed in labelled memory, so it must go through an explicit destructor call
    // and FreeWithLabel with the same label, not delete.
    SetLegacyAnimationModule(new (MallocWithLabel(sizeof(LegacyAnimationModuleInterface), 16, kMemAnimation)) LegacyAnimationModuleInterface());
}

void DestroyLegacyAnimationModuleInterface()
{
    LegacyAnimationModuleInterface* module = GetLegacyAnimationModule();
    if (module == nullptr)
        return;
    // Unpublished first, so GetLegacyAnimationModule no longer hands out the object while it is
    // destroyed.
    SetLegacyAnimationModule(nullptr);
    module->~LegacyAnimationModuleInterface();
    FreeWithLabel(module, kMemAnimation);
}
