/*
 * Builds the smallest animator setup the tests need and steps it by hand. OneStateController lays
 * out the constant in the caller's heap, MakeController puts it with a clip list into a new
 * controller, and RunAnimatorFrame drives the playable manager through one frame. The types behind
 * these objects are registered through a static registrar, so a test that uses these helpers does
 * not register them itself.
 */
#include "Modules/animation/playables/tests/AnimatorTestSupport.h"

#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

namespace
{
void RegisterAnimatorTestTypes()
{
    // A registration is skipped when its class id is already known, so another registrar in the
    // same binary may have run first. The test of 74 stands for both the motion and the clip type.
    if (FindTypeByClassID(74) == nullptr)
    {
        RegisterMotionType();
        RegisterAnimationClipType();
    }
    if (FindTypeByClassID(93) == nullptr)
        RegisterRuntimeAnimatorControllerType();
    if (FindTypeByClassID(91) == nullptr)
        RegisterAnimatorControllerType();
    if (FindTypeByClassID(95) == nullptr)
        RegisterAnimatorType();
    if (FindTypeByClassID(90) == nullptr)
        RegisterAvatarType();
    if (FindTypeByClassID(221) == nullptr)
        RegisterAnimatorOverrideControllerType();
}
TestTypeRegistrar s_AnimatorTestTypes(RegisterAnimatorTestTypes);
} // namespace

namespace animtest
{
ControllerConstant* OneStateController(RuntimeAllocator& heap, uint32_t stateID)
{
    // Built from the inside out, because the later calls take pointers to the earlier parts: the
    // tree goes into the state, the state into the machine, the machine and the layer into the
    // controller.
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, stateID, stateID, stateID, 0, true, heap);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    return CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap);
}

AnimatorController* MakeController(const char* name, const ControllerConstant& constant, const dynamic_array<int32_t>& clips)
{
    AnimatorController* controller = NewTestObject<AnimatorController>();
    controller->SetName(name);
    // The data goes in before Awake, so the controller wakes with its constant and clips already
    // set.
    controller->SetData(constant, ControllerTOS{}, clips);
    controller->Awake(0);
    return controller;
}

void RunAnimatorFrame(double delta)
{
    GetPlayableManager().RunStage(3, delta, 0, 0);
    GetPlayableManager().RunStage(4, delta, 0, 0);
}
} // namespace animtest
