/*
 * Compares whole Animator frames with a hand-written loop over the same curves, and a full-weight
 * output with one slightly below full weight. AnimatorCrowd does the setup for all of them: it
 * builds a clip, a controller that plays it, and the Animators with their children. A frame is
 * then the two playable stages run in order. The frame benchmarks advance the crowd through those
 * stages, while the naive one leaves the stages alone and sets the children's positions itself.
 * The engine must have been started before a crowd is built.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/MuscleClipBuilder.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <vector>

// The Animator's frame: Animators of 30 generic curves each (a looping one-state
// controller whose clip moves 30 children), both phases with their passes in jobs,
// against a serial loop that evaluates each curve and writes it through the notifying
// setter. And one output at full weight (evaluated straight into the Animator) against
// the same output at 0.999 (evaluated into a temporary and blended).
namespace
{
// Used for the clip's curves, the children under each holder and the item counts, which have to
// agree for children to be indexed correctly.
constexpr int kFrameBenchCurves = 30;

// "C<c>", the path of curve c and the name of the child it moves. (Formatted by hand:
// GCC 12 warns falsely, -Wrestrict, on a literal prepended to a string.)
std::array<char, 16> CurveName(int c)
{
    // The array is returned by value, so a caller's data() pointer is good only until the end of
    // the full expression that calls CurveName.
    std::array<char, 16> name{};
    snprintf(name.data(), name.size(), "C%d", c);
    return name;
}

// Runs the start-up once and remembers whether class IDs 95 and 91 are both registered. A job
// system is created only if the bench engine has not already brought one, since the frame's passes
// run in jobs.
bool StartAnimatorFrameEngine()
{
    static bool s_Tried = false;
    static bool s_Ready = false;
    if (s_Tried)
        return s_Ready;
    s_Tried = true;
    StartBenchEngine();
    if (!JobQueueExists())
        CreateJobSystem();
    s_Ready = FindTypeByClassID(95) != nullptr && FindTypeByClassID(91) != nullptr;
    return s_Ready;
}

// Owns the clip, the controller and the holder objects; the children belong to their holders'
// hierarchies and go with them. The constructor finishes the clip before the controller that
// refers to it, and both before the Animators.
struct AnimatorCrowd
{
    AnimationClip* clip = nullptr;
    AnimatorController* controller = nullptr;
    std::vector<GameObject*> holders;
    // Filled holder by holder, so curve c of Animator i moves children[i * 30 + c]; curve 5 of
    // Animator 2 is entry 65.
    std::vector<Transform*> children;

    AnimatorCrowd(int count, float weight)
    {
        clip = static_cast<AnimationClip*>(
            Object::Produce(&AnimationClip::s_TypeRecord, &AnimationClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        for (int c = 0; c < kFrameBenchCurves; ++c)
        {
            Vector3Curve curve;
            curve.path = CurveName(c).data();
            // The curve number goes into y, so the curves have different values and a mixed-up
            // binding would change the positions.
            curve.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, float(c), 0.0f)));
            curve.curve.AddKey(KeyframeTpl<Vector3f>(0.5f, Vector3f(1.0f, float(c) + 0.5f, 0.0f)));
            curve.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, Vector3f(0.0f, float(c), 1.0f)));
            clip->GetPositionCurves().push_back(curve);
        }
        MuscleClipBuilder builder;
        // The clip's range matches the curves' first and last keys, at 0 and 1 second.
        builder.m_StartTime = 0.0f;
        builder.m_StopTime = 1.0f;
        builder.m_SampleRate = 30.0f;
        for (const Vector3Curve& curve : clip->GetPositionCurves())
            builder.AddPositionCurve(curve, false);
        // The totals depend on the curves added so far, so this comes after the last
        // AddPositionCurve and before Build.
        builder.ComputeTotals();
        // Built with the clip's own allocator because the result is handed to the clip below and
        // is not freed here.
        ClipMuscleConstant* built = builder.Build(clip->GetBindingConstant(), clip->GetClipAllocator());
        // The image is written only to learn the size of the built constant, which SetMuscleClip
        // wants; its bytes are then dropped.
        dynamic_array<uint8_t> image(kMemTempAlloc);
        WriteBlobImage(*built, image);
        clip->SetMuscleClip(built, uint32_t(image.size()));

        LinearRuntimeAllocator heap{4096, kMemAnimation};
        BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
        StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
        LayerConstant* layer = CreateLayerConstant(0, 0, heap);
        // Set while the layer is still on its own, before the controller constant is created from
        // it.
        layer->m_DefaultWeight = 1.0f;
        ControllerConstant* constant = CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap);
        controller = static_cast<AnimatorController*>(
            Object::Produce(&AnimatorController::s_TypeRecord, &AnimatorController::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        dynamic_array<int32_t> clips(kMemDynamicArray);
        // The only entry, at index 0, which is the clip index that the blend tree was created
        // with.
        clips.push_back(clip->GetInstanceID());
        controller->SetData(*constant, ControllerTOS{}, clips);
        controller->Awake(0);

        for (int i = 0; i < count; ++i)
        {
            GameObject* holder = CreateGameObjectWithComponents("Animated", "Transform", nullptr);
            for (int c = 0; c < kFrameBenchCurves; ++c)
            {
                // The child takes the curve's path as its name and sits directly under the holder.
                // All thirty are in place before the Animator is added and given its controller.
                GameObject* child = CreateGameObjectWithComponents(CurveName(c).data(), "Transform", nullptr);
                child->GetTransformPtr()->SetParent(holder->GetTransformPtr());
                children.push_back(child->GetTransformPtr());
            }
            auto* animator = static_cast<Animator*>(AddComponent(*holder, &Animator::s_TypeRecord));
            animator->SetRuntimeAnimatorController(controller);
            // Resolve can yield null for the graph and for the output, and the step is then left
            // out.
            if (PlayableGraph* graph = animator->GetGraph().Resolve())
                graph->Play();
            if (PlayableOutput* own = animator->GetAnimatorOutput().Resolve())
                own->SetWeight(weight);
            holders.push_back(holder);
        }
        // The graphs start playing at the next stage.
        Frame(0.0);
    }
    ~AnimatorCrowd()
    {
        for (GameObject* holder : holders)
            DestroyGameObjectHierarchy(*holder);
        // Placed between the two kinds of destruction so that commands still queued after the
        // holders are gone are carried out while the controller and the clip exist.
        GetPlayableManager().ProcessPendingCommands();
        DestroyObjectImmediate(controller);
        DestroyObjectImmediate(clip);
    }
    // Static because it works on the global playable manager: it advances whatever graphs are
    // playing there, not one crowd. Each benchmark's crowd is therefore destroyed when its
    // function ends, and so does not add work to the next one.
    static void Frame(double delta)
    {
        GetPlayableManager().RunStage(3, delta, 0, 0);
        GetPlayableManager().RunStage(4, delta, 0, 0);
    }
};

void BM_AnimatorFrame(benchmark::State& state)
{
    if (!StartAnimatorFrameEngine())
    {
        state.SkipWithError("no Animator class");
        return;
    }
    AnimatorCrowd crowd(int(state.range(0)), 1.0f);
    for (auto _ : state)
        AnimatorCrowd::Frame(1.0 / 60.0);
    benchmark::DoNotOptimize(crowd.children[0]->GetLocalPosition());
    // An item is one curve of one Animator, so 2000 Animators give 60,000 items per frame, the
    // same count as in the naive loop.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * kFrameBenchCurves);
}
// Wall time is used because the work is spread over job threads, which the main thread's CPU time
// would not include.
BENCHMARK(BM_AnimatorFrame)->Arg(2000)->UseRealTime();

// The obvious way: every curve evaluated at the frame's time and written through the
// notifying setter, one Animator after the other on the main thread.
void BM_NaiveSampleAndWrite(benchmark::State& state)
{
    if (!StartAnimatorFrameEngine())
    {
        state.SkipWithError("no Animator class");
        return;
    }
    // The crowd is the same as in the frame benchmark, but Frame is not called in the loop, so the
    // Animators neither cost time nor overwrite the positions.
    AnimatorCrowd crowd(int(state.range(0)), 1.0f);
    const Vector3Curves& curves = crowd.clip->GetPositionCurves();
    float time = 0.0f;
    for (auto _ : state)
    {
        time += 1.0f / 60.0f;
        // One subtraction is enough, as a step is far shorter than the clip: 0.99 plus a sixtieth
        // is about 1.007 and wraps to 0.007.
        if (time > 1.0f)
            time -= 1.0f;
        size_t at = 0;
        // The loops follow the order in which the constructor filled children, so a running index
        // finds the right Transform.
        for (int i = 0; i < int(state.range(0)); ++i)
            for (int c = 0; c < kFrameBenchCurves; ++c)
                crowd.children[at++]->SetLocalPosition(curves[size_t(c)].curve.Evaluate(time));
    }
    benchmark::DoNotOptimize(crowd.children[0]->GetLocalPosition());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * kFrameBenchCurves);
}
BENCHMARK(BM_NaiveSampleAndWrite)->Arg(2000)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_AnimatorFrame, BM_NaiveSampleAndWrite, 1.0);

// Runs a crowd of one Animator, so that the output's weight is the only thing that differs between
// its two callers.
void AnimatorPath(benchmark::State& state, float weight)
{
    if (!StartAnimatorFrameEngine())
    {
        state.SkipWithError("no Animator class");
        return;
    }
    AnimatorCrowd crowd(1, weight);
    for (auto _ : state)
        AnimatorCrowd::Frame(1.0 / 60.0);
    benchmark::DoNotOptimize(crowd.children[0]->GetLocalPosition());
}

void BM_AnimatorDirectPath(benchmark::State& state)
{
    AnimatorPath(state, 1.0f);
}
// Each repetition calls the function again and so works on a freshly built crowd.
BENCHMARK(BM_AnimatorDirectPath)->Repetitions(5);

void BM_AnimatorMixPath(benchmark::State& state)
{
    AnimatorPath(state, 0.999f);
}
BENCHMARK(BM_AnimatorMixPath)->Repetitions(5);
QUARN_BENCHMARK_PAIR(BM_AnimatorDirectPath, BM_AnimatorMixPath, 0.67);
} // namespace
