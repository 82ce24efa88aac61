/*
 * Compares two shortcuts of animation binding with the direct way of doing the same work. Each
 * pair of benchmarks shares one lazily built scene: a 100-node skeleton for the pose writes and a
 * 10,000-node tree for the path hashes. The engine must be running before a scene is built, since
 * its constructor creates game objects, so each benchmark calls StartEngine first and ends with an
 * error if that fails. The scenes are never freed and stay in the process for whatever runs
 * afterwards.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>

#include <string>
#include <vector>

// An Animator writes its skeleton pose into the transforms through the non-notifying
// setters and notifies the hierarchy once, against the same pose through the notifying
// setters. And it names transforms by the running CRC-32 of their path, extended name by
// name while walking the hierarchy, against zlib's crc32 over each joined path.
namespace
{
// Tries once per process and remembers the outcome: after a failed start, later calls return false
// without starting the engine again. Finding a type under class ID 4 is the test of success.
bool StartEngine()
{
    static bool s_Ready = false;
    static bool s_Tried = false;
    if (s_Tried)
        return s_Ready;
    s_Tried = true;
    StartBenchEngine();
    s_Ready = FindTypeByClassID(4) != nullptr;
    return s_Ready;
}

// A skeleton-like hierarchy: a root with five limbs of bones in a chain.
struct PoseScene
{
    HeapRuntimeAllocator heap{kMemAnimation};
    GameObject* root = nullptr;
    std::vector<Transform*> transforms;
    // Holds a raw pointer into the transforms vector, which therefore must not grow once the
    // constructor has set it.
    SkeletonTransformBindings bindings;
    SkeletonPose* pose = nullptr;

    explicit PoseScene(int nodes)
    {
        root = CreateGameObjectWithComponents("Root", "Transform", nullptr);
        transforms.push_back(root->GetTransformPtr());
        const int limbs = 5;
        // The last bone of each limb so far; all five limbs start at the root. Bones are dealt out
        // by i % 5, so bones 1, 6, 11 and so on form one chain. With 100 nodes there are 99 bones:
        // four limbs of 20 and one of 19.
        std::vector<Transform*> ends(limbs, root->GetTransformPtr());
        for (int i = 1; i < nodes; ++i)
        {
            GameObject* bone = CreateGameObjectWithComponents(("Bone" + std::to_string(i)).c_str(), "Transform", nullptr);
            // A reference, so that assigning the new bone below moves the limb's end along.
            Transform*& end = ends[size_t(i % limbs)];
            bone->GetTransformPtr()->SetParent(end);
            end = bone->GetTransformPtr();
            transforms.push_back(end);
        }
        bindings.nodeCount = transforms.size();
        bindings.nodeTransforms = transforms.data();
        pose = CreateSkeletonPose(uint32_t(nodes), heap);
        for (int i = 0; i < nodes; ++i)
        {
            // The identity has to come first, as it would overwrite the translation. Each node
            // then sits 0.1 above its parent, and Wiggle changes just the rotations.
            pose->m_X[i] = xformIdentity();
            pose->m_X[i].t = float3{0.0f, 0.1f, 0.0f, 0.0f};
        }
    }
};

// The node count matters in the first call alone; later calls get the existing scene whatever they
// pass. Both benchmarks ask for 100, and a second size would need a scene of its own.
PoseScene& Scene(int nodes)
{
    static PoseScene* s_Scene = nullptr;
    if (s_Scene == nullptr)
        s_Scene = new PoseScene(nodes);
    return *s_Scene;
}

void Wiggle(SkeletonPose& pose, float time)
{
    for (uint32_t i = 0; i < pose.m_Count; ++i)
    {
        // Half the rotation angle about y, which makes (0, sin, 0, cos) a unit quaternion without
        // normalizing. The i % 7 term gives neighbouring nodes different angles, 0 to 0.06 apart
        // from the time, and the advancing time gives each iteration new values to write.
        const float half = 0.01f * float(i % 7) + time;
        pose.m_X[i].q = float4{0.0f, std::sin(half), 0.0f, std::cos(half)};
    }
}

void BM_WritePoseToTransforms(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the object core could not be set up");
    PoseScene& scene = Scene(int(state.range(0)));
    float time = 0.0f;
    for (auto _ : state)
    {
        time += 0.001f;
        Wiggle(*scene.pose, time);
        WritePoseToTransforms(scene.bindings, *scene.pose, 0, 0);
        // Timed together with the writes, so this side also pays for telling the hierarchy. It has
        // to follow them, or listeners would be notified before the new pose is in place.
        scene.root->GetTransformPtr()->NotifyChangeDispatch();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WritePoseToTransforms)->Arg(100);

void BM_NotifyingTransformSetters(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the object core could not be set up");
    PoseScene& scene = Scene(int(state.range(0)));
    float time = 0.0f;
    for (auto _ : state)
    {
        time += 0.001f;
        Wiggle(*scene.pose, time);
        // Transforms and pose share one index, with the root at 0 in both. Two setter calls a node
        // make 200 for a pose of 100 nodes.
        for (size_t i = 0; i < scene.transforms.size(); ++i)
        {
            const xform& x = scene.pose->m_X[i];
            scene.transforms[i]->SetLocalPosition(Vector3f(x.t.x, x.t.y, x.t.z));
            scene.transforms[i]->SetLocalRotation(Quaternionf(x.q.x, x.q.y, x.q.z, x.q.w));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_NotifyingTransformSetters)->Arg(100);

// A hierarchy of n transforms, ten children a node, filled level by level.
struct PathScene
{
    GameObject* root = nullptr;
    std::vector<Transform*> all;
    explicit PathScene(int count)
    {
        root = CreateGameObjectWithComponents("Root", "Transform", nullptr);
        all.push_back(root->GetTransformPtr());
        // Node k hangs under node (k - 1) / 10: nodes 1 to 10 under the root, 11 to 20 under
        // Node1. Every pass adds up to ten nodes while 'parent' moves by one, so all[parent]
        // exists. At 10,000 nodes the levels hold 1, 10, 100, 1,000 and the remaining 8,889, which
        // makes the longest path four names.
        for (size_t parent = 0; all.size() < size_t(count); ++parent)
            for (int c = 0; c < 10 && all.size() < size_t(count); ++c)
            {
                GameObject* node = CreateGameObjectWithComponents(("Node" + std::to_string(all.size())).c_str(), "Transform", nullptr);
                node->GetTransformPtr()->SetParent(all[parent]);
                all.push_back(node->GetTransformPtr());
            }
    }
};

// As with Scene, the first call fixes the size.
PathScene& Paths(int count)
{
    static PathScene* s_Scene = nullptr;
    if (s_Scene == nullptr)
        s_Scene = new PathScene(count);
    return *s_Scene;
}

void BM_ExtendPathHash(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the object core could not be set up");
    PathScene& scene = Paths(int(state.range(0)));
    AvatarConstant noSkeleton;
    dynamic_array<TransformPathEntry> entries(kMemTempAlloc);
    for (auto _ : state)
    {
        // The array is declared outside the loop and emptied here, so each walk starts from no
        // entries.
        entries.clear();
        CollectTransformPaths(*scene.root->GetTransformPtr(), 0xFFFFFFFFu, entries, noSkeleton, true);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.all.size()));
}
BENCHMARK(BM_ExtendPathHash)->Arg(10000);

// The obvious way: each transform's path joined from its ancestors' names, then hashed.
void BM_ZlibCrc32Paths(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the object core could not be set up");
    PathScene& scene = Paths(int(state.range(0)));
    std::vector<uint32_t> hashes(scene.all.size());
    Transform* root = scene.root->GetTransformPtr();
    for (auto _ : state)
    {
        for (size_t i = 0; i < scene.all.size(); ++i)
        {
            std::string path;
            // Climbs from the transform to just below the root, putting each name in front: Node11
            // gives "Node11", then "Node1/Node11". The root's own name is left out, so its path is
            // empty and its hash is that of zero bytes. Names near the top are read and copied
            // again for every descendant, which is the cost a running hash avoids.
            for (Transform* t = scene.all[i]; t != nullptr && t != root; t = t->GetParent())
                path = path.empty() ? std::string(t->GetName()) : std::string(t->GetName()) + "/" + path;
            hashes[i] = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(path.data()), uInt(path.size())));
        }
        benchmark::DoNotOptimize(hashes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.all.size()));
}
BENCHMARK(BM_ZlibCrc32Paths)->Arg(10000);
} // namespace

QUARN_BENCHMARK_PAIR(BM_WritePoseToTransforms, BM_NotifyingTransformSetters, 0.33);
QUARN_BENCHMARK_PAIR(BM_ExtendPathHash, BM_ZlibCrc32Paths, 1.5);
