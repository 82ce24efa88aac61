/*
 * Times frames of legacy animation with the generic blend forced off and then on, over one shared
 * set of components. Scene builds the clips, the objects and the components once; RunFrames sets
 * the blend mode on every component and then advances them all by a sixtieth of a second per
 * iteration. When the animation type is not registered, the scene stays unready and the benchmarks
 * report an error instead of a time.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/legacy/Animation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

// One frame of legacy animation: 100 components, each blending 4 states on 2 layers
// whose clips animate the position and rotation of 100 transforms (200 bound curves),
// through the masked blend against the per-curve blend it falls back to.
namespace
{
constexpr int kComponents = 100;
constexpr int kBones = 100;

struct LegacyScene
{
    std::vector<Animation*> components;
    bool ready = false;
};

AnimationClip* MakeClip(const char* name, float phase)
{
    AnimationClip* clip =
        static_cast<AnimationClip*>(Object::Produce(&AnimationClip::s_TypeRecord, &AnimationClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    clip->SetName(name);
    clip->SetLegacy(true);
    clip->SetWrapMode(AnimationClip::kWrapLoop);
    for (int b = 0; b < kBones; ++b)
    {
        // Scene gives the children of each root these same names, so the path leads a curve to its
        // transform.
        const std::string path = "Bone" + std::to_string(b);
        Vector3Curve position;
        position.path = path.c_str();
        QuaternionCurve rotation;
        rotation.path = path.c_str();
        for (int k = 0; k < 8; ++k)
        {
            // Eight keys a quarter second apart run from 0 to 1.75 s.
            const float t = float(k) * 0.25f;
            position.curve.AddKey(KeyframeTpl<Vector3f>(t, Vector3f(std::sin(t + phase), float(b), 0.0f)));
            const float angle = 0.5f * std::sin(t * 2.0f + phase + float(b));
            // Sine and cosine of one angle give a quaternion of unit length, a turn about Y by
            // twice that angle.
            rotation.curve.AddKey(KeyframeTpl<Quaternionf>(t, Quaternionf(0.0f, std::sin(angle), 0.0f, std::cos(angle))));
        }
        // Slopes depend on neighbouring keys, so this waits until all eight are in, and it comes
        // before the curve is copied into the clip.
        position.curve.RecalculateSplineSlopes();
        clip->GetPositionCurves().push_back(position);
        clip->GetRotationCurves().push_back(rotation);
    }
    clip->Awake(0);
    return clip;
}

LegacyScene& Scene()
{
    static LegacyScene s_Scene;
    static bool s_Tried = false;
    if (s_Tried)
        return s_Scene;
    // Set before the work starts, so a failed attempt is not repeated; later calls return the same
    // unready scene.
    s_Tried = true;
    StartBenchEngine();
    if (!Animation::s_TypeRecord.HasRuntimeIndex())
        return s_Scene;
    const char* names[] = {"Walk", "Run", "Wave", "Nod"};
    std::vector<AnimationClip*> clips;
    for (int c = 0; c < 4; ++c)
        clips.push_back(MakeClip(names[c], 0.7f * float(c)));
    for (int i = 0; i < kComponents; ++i)
    {
        GameObject* root = CreateGameObjectWithComponents("Root", "Transform", nullptr);
        for (int b = 0; b < kBones; ++b)
        {
            GameObject* bone = CreateGameObjectWithComponents(("Bone" + std::to_string(b)).c_str(), "Transform", nullptr);
            bone->GetTransformPtr()->SetParent(root->GetTransformPtr());
        }
        Animation* animation = static_cast<Animation*>(AddComponent(*root, &Animation::s_TypeRecord));
        for (AnimationClip* clip : clips)
        {
            // The components refer to the clips by instance ID, so all 100 share the same four
            // clips.
            ClipReferenceByID reference;
            reference.instanceID = clip->GetInstanceID();
            animation->GetClips().push_back(reference);
        }
        const float weights[] = {0.7f, 0.3f, 0.3f, 0.3f};
        for (int c = 0; c < 4; ++c)
        {
            animation->Blend(EngineString(names[c]), weights[c], 0.0f);
            // Integer division puts Walk and Run on layer 0 with weights adding up to 1.0, and
            // Wave and Nod on layer 1 with 0.6. The clips must already be in the list, as the
            // state is used without a null check.
            animation->GetState(EngineString(names[c]))->SetLayer(c / 2);
        }
        // Runs the first update here, outside the timed loop.
        animation->UpdateAnimation(0.0);
        s_Scene.components.push_back(animation);
    }
    s_Scene.ready = true;
    return s_Scene;
}

void RunFrames(benchmark::State& state, bool generic)
{
    LegacyScene& scene = Scene();
    if (!scene.ready)
        return state.SkipWithError("the animation classes could not be set up");
    // Set on every run, for false as well as true, because the components keep the mode of the
    // benchmark before.
    for (Animation* animation : scene.components)
        animation->SetForceGenericBlend(generic);
    double time = 0.0;
    for (auto _ : state)
    {
        // The clips' 1.75 s of keys take 105 of these steps, so longer runs go through the loop's
        // wrap.
        time += 1.0 / 60.0;
        for (Animation* animation : scene.components)
            animation->UpdateAnimation(time);
    }
    // An item is one component updated for one frame, with all its states and bones.
    state.SetItemsProcessed(int64_t(state.iterations()) * kComponents);
}

void BM_LegacyAnimationSample(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_LegacyAnimationSample);

void BM_LegacyAnimationSampleGeneric(benchmark::State& state)
{
    RunFrames(state, true);
}
BENCHMARK(BM_LegacyAnimationSampleGeneric);
} // namespace

QUARN_BENCHMARK_PAIR(BM_LegacyAnimationSample, BM_LegacyAnimationSampleGeneric, 0.7);
