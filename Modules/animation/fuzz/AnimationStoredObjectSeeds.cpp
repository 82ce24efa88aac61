/*
 * Builds a few small animation objects in memory and writes them as serialized files, in little
 * and big endian. The objects name one another by instance ID, so the clip is made first, then the
 * controller that lists it, then the override over that controller, and last the Animator that
 * plays the override. The makers are also called by the animator fuzzer for its fixture and its
 * seed corpus, so a change to their names, IDs or curves changes those seeds too. Whoever calls a
 * maker owns the object and has to destroy it.
 */
#include "Modules/animation/fuzz/AnimationStoredObjectSeeds.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/legacy/Animation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

namespace
{
// The record passed to Produce is T's own, which is what makes the unchecked cast valid. Reset
// runs here, before the caller's setters, so that it cannot overwrite what they store.
template<class T>
T* ProduceSeedObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}
} // namespace

// A legacy clip with a curve of every list on the hierarchy's paths and two events.
AnimationClip* MakeAnimationSeedClip(bool thirtyFrames)
{
    AnimationClip* clip = ProduceSeedObject<AnimationClip>();
    clip->SetName("Slide");
    clip->SetLegacy(true);
    clip->SetWrapMode(AnimationClip::kWrapLoop);
    const char* const paths[] = {"", "Arm", "Arm/Hand"};
    // Three paths give three position and three rotation curves; the scale and float curves
    // further down are single ones.
    for (const char* path : paths)
    {
        Vector3Curve position;
        position.path = path;
        position.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
        position.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, Vector3f(0.6f, 0.3f, 0.0f)));
        clip->GetPositionCurves().push_back(position);
        QuaternionCurve rotation;
        rotation.path = path;
        rotation.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf::identity));
        // A unit quaternion, since 0.25 + 0.75 = 1; with w last it is a turn of 60 degrees about
        // y, because the sine of half the angle is 0.5.
        rotation.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, 0.5f, 0.0f, 0.8660254f)));
        clip->GetRotationCurves().push_back(rotation);
    }
    Vector3Curve scale;
    scale.path = "Arm";
    scale.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(1.0f, 1.0f, 1.0f)));
    // The last scale key is at 0.5 s, while the other curves run to 1 s, so the clip holds curves
    // of unequal length.
    scale.curve.AddKey(KeyframeTpl<Vector3f>(0.5f, Vector3f(2.0f, 1.0f, 1.0f)));
    clip->GetScaleCurves().push_back(scale);
    FloatCurve active;
    // A float curve finds its target by path, attribute and type together; the value goes from 1
    // to 0, from active to inactive.
    active.path = "Arm/Hand";
    active.attribute = "m_IsActive";
    active.type = &GameObject::s_TypeRecord;
    active.curve.AddKey(KeyframeTpl<float>(0.0f, 1.0f));
    active.curve.AddKey(KeyframeTpl<float>(1.0f, 0.0f));
    clip->GetFloatCurves().push_back(active);
    AnimationEvent events[2];
    events[0].time = 0.5f;
    events[0].functionName = "Halfway";
    events[0].floatParameter = 2.5f;
    events[1].time = 1.0f;
    events[1].functionName = "SlideDone";
    events[1].stringParameter = "done";
    clip->SetEvents(events, 2);
    // Without the flag the clip keeps the rate it was created with.
    if (thirtyFrames)
        clip->SetSampleRate(30.0f);
    // Awake comes last, when the curves, events and sample rate are all in place.
    clip->Awake(0);
    return clip;
}

// Unlike the clip, the controller is returned without Awake; a caller that wants to play it calls
// that itself, as the animator fuzzer does.
AnimatorController* MakeAnimationSeedController(int32_t firstClipID, int32_t secondClipID)
{
    // The constants built here live in this local allocator and end with the call, so nothing that
    // outlives it may point into them.
    LinearRuntimeAllocator heap(4096, kMemAnimation);
    // The numbers 0 and 1 are positions in the clip list filled below: tree 1 plays clips[1],
    // which is secondClipID.
    BlendTreeConstant* trees[2] = {CreateSingleClipBlendTree(0, heap), CreateSingleClipBlendTree(1, heap)};
    // Each number identifies its state in the state constant and in the name table, and turn also
    // keys the behaviour range, so the uses must agree. The animator fuzzer looks up 0x1001 by
    // value.
    const uint32_t rest = 0x1001u;
    const uint32_t turn = 0x1002u;
    StateConstant* states[2] = {CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, &trees[0], 1, rest, rest, rest, 0, true, heap),
        CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, &trees[1], 1, turn, turn, turn, 0, false, heap)};
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    ControllerConstant* constant = CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap);
    AnimatorController* controller = ProduceSeedObject<AnimatorController>();
    controller->SetName("CubeController");
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(firstClipID);
    clips.push_back(secondClipID);
    controller->SetData(*constant, ControllerTOS{{rest, EngineString("Rest")}, {turn, EngineString("Turn")}}, clips);
    // One behaviour place on "Turn", empty in the seeds.
    StateMachineBehaviourVectorDescription& description = controller->GetBehaviourDescriptionForEditing();
    // The range, the index and the list size belong together: the range for turn covers one index
    // entry, that entry is 0, and 0 is a place in the behaviour list, which therefore needs at
    // least one element.
    description.m_StateMachineBehaviourRanges.push_back({StateKey{turn, 0}, StateRange{0, 1}});
    description.m_StateMachineBehaviourIndices.push_back(0);
    controller->GetBehaviourList().resize_initialized(1);
    return controller;
}

// The base is kept only as an instance ID, so it has to stay alive for as long as the override is
// to be resolved.
AnimatorOverrideController* MakeAnimationSeedOverride(AnimatorController& base, int32_t originalClipID, int32_t overrideClipID)
{
    AnimatorOverrideController* controller = ProduceSeedObject<AnimatorOverrideController>();
    controller->SetName("CubeOverride");
    controller->SetController(base.GetInstanceID());
    controller->SetClip(originalClipID, overrideClipID, false);
    return controller;
}

Animator* MakeAnimationSeedAnimator(int32_t controllerID)
{
    Animator* animator = ProduceSeedObject<Animator>();
    animator->SetControllerInstanceID(controllerID);
    animator->SetCullingMode(1);
    animator->SetApplyRootMotion(true);
    return animator;
}

// Up to six files result, three kinds in two byte orders. A file that fails to write is left out
// of the answer and the others are still tried.
std::vector<std::string> WriteAnimationStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    AnimationClip* clip = MakeAnimationSeedClip(false);
    Animation* animation = ProduceSeedObject<Animation>();
    ClipReferenceByID reference;
    reference.instanceID = clip->GetInstanceID();
    animation->GetClips().push_back(reference);
    animation->SetClip(clip);
    animation->SetCullingType(1);
    for (const bool bigEndian : {false, true})
    {
        // The clip alone, and the component with the clip it plays.
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter clipWriter(settings);
        clipWriter.AddObject(1, *clip);
        const std::string clipName = bigEndian ? "animation-clip-big.assets" : "animation-clip.assets";
        if (clipWriter.WriteToFile((folder + "/" + clipName).c_str()))
            written.push_back(clipName);
        SerializedFileWriter pairWriter(settings);
        // The clip goes in beside the component so that the component's reference has its target
        // in the same file.
        pairWriter.AddObject(1, *clip);
        pairWriter.AddObject(2, *animation);
        const std::string pairName = bigEndian ? "animation-component-big.assets" : "animation-component.assets";
        if (pairWriter.WriteToFile((folder + "/" + pairName).c_str()))
            written.push_back(pairName);
    }
    // The controllers and an Animator playing the override: the clip is both clips of
    // the controller, and plays in its own place.
    AnimatorController* controller = MakeAnimationSeedController(clip->GetInstanceID(), clip->GetInstanceID());
    AnimatorOverrideController* override = MakeAnimationSeedOverride(*controller, clip->GetInstanceID(), clip->GetInstanceID());
    // The Animator names the override, the override the controller, and the controller the clip,
    // so the file below needs all four objects.
    Animator* animator = MakeAnimationSeedAnimator(override->GetInstanceID());
    for (const bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        writer.AddObject(1, *clip);
        writer.AddObject(2, *controller);
        writer.AddObject(3, *override);
        writer.AddObject(4, *animator);
        const std::string name = bigEndian ? "animator-controllers-big.assets" : "animator-controllers.assets";
        if (writer.WriteToFile((folder + "/" + name).c_str()))
            written.push_back(name);
    }
    // Users are destroyed before what they name, the clip last, so that no remaining object refers
    // to one already gone.
    DeleteObject(animator);
    DestroyObjectImmediate(override);
    DestroyObjectImmediate(controller);
    DeleteObject(animation);
    DestroyObjectImmediate(clip);
    return written;
}
