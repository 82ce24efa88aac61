/*
 * Times the same call, CalculateBoneWorldMatrices, with and without a transform cache for its
 * renderer. A rig is built once, on first use, and shared by both benchmarks, so the state of the
 * cache carries over from one to the other. Each benchmark therefore sets that state itself before
 * its loop: one builds the cache and checks that it exists, the other invalidates it.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/renderers/SkinnedMeshRendererManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <vector>

// The bone world matrices of one skinned renderer of 64 bones (a spine of 8 and four
// limbs of 14 below its top) from the renderer's transform cache, one forward pass
// over the hierarchy's local records, against asking each bone's Transform for its
// world matrix (a walk to the top per bone).
namespace
{
constexpr int kCacheBenchSpine = 8;
constexpr int kCacheBenchLimbs = 4;
constexpr int kCacheBenchLimbLength = 14;
// 8 + 4 * 14 = 64; both output arrays are sized by it, and it has to match the number of ids the
// rig collects.
constexpr int kCacheBenchBones = kCacheBenchSpine + kCacheBenchLimbs * kCacheBenchLimbLength;

template <class T>
T* CacheBenchProduce()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

GameObject* CacheBenchGameObject(Transform* parent, const Vector3f& position)
{
    GameObject* gameObject = CacheBenchProduce<GameObject>();
    gameObject->Reset();
    Transform* transform = CacheBenchProduce<Transform>();
    transform->Reset();
    gameObject->AppendComponentEntry(transform);
    transform->Awake(kAwakeDefault);
    if (parent != nullptr)
        transform->SetParent(parent);
    // Written after the parent is set, so these are the final local values whatever parenting did
    // to them. The quaternion is a turn of about 0.2 radians around y (sine and cosine of 0.1),
    // which keeps the matrices from being plain translations.
    transform->SetLocalPositionRotationScale(position, Quaternionf(0.0f, 0.0998f, 0.0f, 0.995f), Vector3f(1, 1, 1));
    gameObject->SetSelfActiveInternal(true);
    return gameObject;
}

struct SkinnedCacheBenchRig
{
    SkinnedMeshRenderer* renderer = nullptr;
    int32_t slot = -1;

    SkinnedCacheBenchRig()
    {
        StartBenchEngine();
        // This check and the next one skip steps that something else in the process has already
        // done; a negative index means that messages have not been numbered yet.
        if (kOnBecameVisible.messageIndex < 0)
            InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        if (SkinnedMeshRendererManager::Get() == nullptr)
            GetTypeRegistry()->CallClassInitializers();
        GameObject* root = CacheBenchGameObject(nullptr, Vector3f(0, 0, 0));
        Transform* rootTransform = root->GetTransformPtr();
        GameObject* body = CacheBenchGameObject(rootTransform, Vector3f(0, 0, 0));
        dynamic_array<int32_t> bones(kMemDefault);
        // The chain starts at the root, which is not itself a bone. After the loop the variable
        // holds the last spine bone, from which the limbs grow.
        Transform* spine = rootTransform;
        for (int i = 0; i < kCacheBenchSpine; ++i)
        {
            spine = CacheBenchGameObject(spine, Vector3f(0, 0.2f, 0))->GetTransformPtr();
            bones.push_back(spine->GetInstanceID());
        }
        for (int limb = 0; limb < kCacheBenchLimbs; ++limb)
        {
            // Each limb starts again from the top of the spine, so the limbs are siblings and not
            // one long chain. Limb k fills bones 8 + 14 * k onwards, limb 2 from 36, and its last
            // joint lies 8 + 14 = 22 levels below the root.
            Transform* joint = spine;
            for (int i = 0; i < kCacheBenchLimbLength; ++i)
            {
                joint = CacheBenchGameObject(joint, Vector3f(0.1f * float(limb - 2), -0.1f, 0.05f))->GetTransformPtr();
                bones.push_back(joint->GetInstanceID());
            }
        }
        renderer = CacheBenchProduce<SkinnedMeshRenderer>();
        body->AppendComponentEntry(renderer);
        renderer->Reset();
        renderer->ResetWithContext();
        renderer->Awake(kAwakeComponentCreation);
        renderer->SetBones(bones);
        renderer->SetLocalAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
        // The renderer joins the manager only when its bones and bounds are set, and its index is
        // read after that.
        SkinnedMeshRendererManager::Get()->AddRenderer(*renderer);
        slot = renderer->GetManagerIndex();
    }
};

SkinnedCacheBenchRig& GetSkinnedCacheBenchRig()
{
    static SkinnedCacheBenchRig s_Rig;
    return s_Rig;
}

void BM_CachedBoneWorldMatrices(benchmark::State& state)
{
    SkinnedCacheBenchRig& rig = GetSkinnedCacheBenchRig();
    SkinnedMeshRendererManager& manager = *SkinnedMeshRendererManager::Get();
    manager.BuildCacheIfDue(rig.slot);
    // Without a cache the same call would still return matrices by the slower way, and its time
    // would pass for the cached one. So the benchmark ends with an error instead.
    if (manager.GetCache(rig.slot) == nullptr)
    {
        state.SkipWithError("no cache was built");
        return;
    }
    alignas(16) Matrix4x4f out[kCacheBenchBones];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(SkinnedMeshRendererManager::CalculateBoneWorldMatrices(*rig.renderer, out, kCacheBenchBones));
        // Makes the compiler treat the matrices as read, so that writing them stays part of each
        // pass.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCacheBenchBones);
}
BENCHMARK(BM_CachedBoneWorldMatrices);

void BM_TransformBoneWorldMatrices(benchmark::State& state)
{
    SkinnedCacheBenchRig& rig = GetSkinnedCacheBenchRig();
    // Done once, before timing. Nothing in the loop asks for the cache to be built again.
    SkinnedMeshRendererManager::Get()->InvalidateCache(*rig.renderer);
    alignas(16) Matrix4x4f out[kCacheBenchBones];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(SkinnedMeshRendererManager::CalculateBoneWorldMatrices(*rig.renderer, out, kCacheBenchBones));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCacheBenchBones);
}
BENCHMARK(BM_TransformBoneWorldMatrices);
QUARN_BENCHMARK_PAIR(BM_CachedBoneWorldMatrices, BM_TransformBoneWorldMatrices);
} // namespace
