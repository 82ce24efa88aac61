/*
 * Times three animation kernels with Google Benchmark, each beside a plain version of the same
 * work. KeyValue and KeySlope feed both the curves and the stream, and PoseSet feeds both pose
 * benchmarks, so a change to that data moves both sides of a pair together. Each benchmark builds
 * its own data before its state loop, which keeps setup and teardown out of the timings.
 */
#include "bench/BenchPairs.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Quaternion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

// The animation runtime's per-frame paths against their obvious baselines: a streamed
// clip of 200 curves played at 1/60 s steps against the same keys in 200 separate
// curves; a 100-node pose made global four-wide against a scalar loop over the engine's
// quaternion; a 1 KB value array copied against memcpy.
namespace
{
constexpr int kCurves = 200;
constexpr int kKeys = 16;
constexpr float kKeySpacing = 0.25f;
constexpr float kStep = 1.0f / 60.0f;
// The keys span 15 * 0.25 = 3.75 s, but 1/60 rounds up slightly as a float, so the quotient falls
// just short of 225 and truncates to 224. The loops run from 0 to kSteps inclusive: 225 samples,
// the last at about 3.73 s, before the final key.
constexpr int kSteps = int((kKeys - 1) * kKeySpacing / kStep);

// A pure function of curve and key, so both builders get identical keys without sharing storage.
float KeyValue(int curve, int key)
{
    return std::sin(0.37f * float(curve) + 0.71f * float(key));
}

float KeySlope(int curve, int key)
{
    return std::cos(0.53f * float(curve) - 0.29f * float(key));
}

// Each key uses one slope as both its in and out tangent, which lets BuildStream describe a
// segment with a single slope per end.
std::vector<AnimationCurve> BuildCurves()
{
    std::vector<AnimationCurve> curves(kCurves);
    for (int c = 0; c < kCurves; ++c)
        for (int k = 0; k < kKeys; ++k)
            curves[size_t(c)].AddKey(Keyframe(float(k) * kKeySpacing, KeyValue(c, k), KeySlope(c, k), KeySlope(c, k)));
    return curves;
}

// Copies the bits rather than converting the value: 1.0f is stored as 0x3F800000, not as 1.
void PushFloat(std::vector<uint32_t>& words, float value)
{
    uint32_t word;
    memcpy(&word, &value, 4);
    words.push_back(word);
}

// The same Hermite segments as cubic coefficients in the time since each key.
std::vector<uint32_t> BuildStream()
{
    std::vector<uint32_t> words;
    for (int k = 0; k < kKeys; ++k)
    {
        // Each key writes its time, the curve count and then five words per curve: index, cubic,
        // quadratic, linear and constant terms. That is 2 + 200 * 5 = 1,002 words a key and 16,032
        // in all.
        PushFloat(words, float(k) * kKeySpacing);
        words.push_back(uint32_t(kCurves));
        for (int c = 0; c < kCurves; ++c)
        {
            const float dt = kKeySpacing;
            // Slopes are per second; multiplying by dt turns them into tangents over a segment
            // whose parameter runs from 0 to 1.
            const float p0 = KeyValue(c, k), m0 = KeySlope(c, k) * dt;
            // The last key has no successor, so its cubic, quadratic and linear terms are zero and
            // it holds its own value.
            const float p1 = k + 1 < kKeys ? KeyValue(c, k + 1) : p0, m1 = k + 1 < kKeys ? KeySlope(c, k + 1) * dt : 0.0f;
            const float a = k + 1 < kKeys ? 2.0f * p0 + m0 - 2.0f * p1 + m1 : 0.0f;
            const float b = k + 1 < kKeys ? -3.0f * p0 - 2.0f * m0 + 3.0f * p1 - m1 : 0.0f;
            const float slope = k + 1 < kKeys ? m0 / dt : 0.0f;
            words.push_back(uint32_t(c));
            // Dividing by powers of dt changes the variable from the 0 to 1 parameter to seconds.
            // With p0 = 0, p1 = 1 and flat slopes, a = -2 and b = 3 become -128 and 48; halfway,
            // at 0.125 s, they give -0.25 + 0.75 = 0.5.
            PushFloat(words, a / (dt * dt * dt));
            PushFloat(words, b / (dt * dt));
            PushFloat(words, slope);
            PushFloat(words, p0);
        }
    }
    return words;
}

void BM_StreamedClipEvaluate(benchmark::State& state)
{
    std::vector<uint32_t> stream = BuildStream();
    Clip clip;
    clip.m_StreamedClip.dataSize = uint32_t(stream.size());
    // The clip only points into the vector, so the stream must stay alive and unresized until the
    // last evaluation.
    clip.m_StreamedClip.data = stream.data();
    clip.m_StreamedClip.curveCount = kCurves;
    HeapRuntimeAllocator heap(kMemAnimation);
    // Memory and output are created once and reused by every evaluation, so their allocation is
    // not timed. Time runs forward within an iteration and jumps back to 0 at the start of the
    // next.
    ClipMemory* memory = CreateClipMemory(clip, heap);
    ClipOutput* output = CreateClipOutput(clip, heap);
    for (auto _ : state)
    {
        for (int step = 0; step <= kSteps; ++step)
        {
            EvaluateClip(clip, float(step) * kStep, *memory, *output);
            benchmark::DoNotOptimize(output->m_Values[step % kCurves]);
        }
    }
    state.SetItemsProcessed(state.iterations() * (kSteps + 1) * kCurves);
    DestroyClipOutput(output, heap);
    DestroyClipMemory(memory, heap);
}

void BM_AnimationCurveLoop(benchmark::State& state)
{
    std::vector<AnimationCurve> curves = BuildCurves();
    std::vector<float> values(kCurves);
    for (auto _ : state)
    {
        for (int step = 0; step <= kSteps; ++step)
        {
            const float time = float(step) * kStep;
            // Every curve does its own evaluation for the same time, where the streamed clip
            // handles all 200 in one call.
            for (int c = 0; c < kCurves; ++c)
                values[size_t(c)] = curves[size_t(c)].Evaluate(time);
            benchmark::DoNotOptimize(values[size_t(step % kCurves)]);
        }
    }
    state.SetItemsProcessed(state.iterations() * (kSteps + 1) * kCurves);
}

constexpr uint32_t kNodes = 100;

// A tree where node i hangs on node (i - 1) / 2.
struct PoseSet
{
    std::vector<Node> nodes;
    std::vector<uint32_t> ids;
    std::vector<xform> local, global;
    Skeleton skeleton;
    SkeletonPose localPose, globalPose;

    // The poses and the skeleton hold raw pointers into the vectors, which are sized here and must
    // not be resized afterwards. Use a set in place: a copy's pointers would still lead to the
    // first set's arrays.
    PoseSet() : nodes(kNodes), ids(kNodes), local(kNodes), global(kNodes)
    {
        for (uint32_t i = 0; i < kNodes; ++i)
        {
            // A parent's index is below its child's (node 99 hangs on 49, node 1 on 0), so one
            // forward pass finds each parent already global. The root has parent -1.
            nodes[i] = {i == 0 ? -1 : int32_t((i - 1) / 2), -1};
            ids[i] = i + 1;
            local[i] = xformIdentity();
            local[i].t = float3{0.1f * float(i), 1.0f, -0.5f, 0.0f};
            local[i].q = quat::Normalize(float4{0.1f, 0.02f * float(i % 7), -0.05f, 1.0f});
            local[i].s = float3{1.0f, 1.01f, 0.99f, 0.0f};
        }
        skeleton.m_Count = kNodes;
        skeleton.m_Node = nodes.data();
        skeleton.m_ID = ids.data();
        localPose.m_Count = kNodes;
        localPose.m_X = local.data();
        globalPose.m_Count = kNodes;
        globalPose.m_X = global.data();
    }
};

void BM_SkeletonPoseComputeGlobal(benchmark::State& state)
{
    PoseSet set;
    for (auto _ : state)
    {
        SkeletonPoseComputeGlobal(set.skeleton, set.localPose, set.globalPose);
        benchmark::DoNotOptimize(set.global[kNodes - 1].t.x);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

struct ScalarTransform
{
    Vector3f t;
    Quaternionf q;
    Vector3f s;
};

void BM_ScalarPoseComputeGlobal(benchmark::State& state)
{
    PoseSet set;
    // The conversion to the engine's types happens before the timed loop, so only the composition
    // is measured.
    std::vector<ScalarTransform> local(kNodes), global(kNodes);
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        const xform& x = set.local[i];
        local[i] = {Vector3f(x.t.x, x.t.y, x.t.z), Quaternionf(x.q.x, x.q.y, x.q.z, x.q.w), Vector3f(x.s.x, x.s.y, x.s.z)};
    }
    for (auto _ : state)
    {
        // The root's global transform is its local one. The loop starts at 1 because the root's
        // parent of -1, cast to unsigned, would index far outside the array.
        global[0] = local[0];
        for (uint32_t i = 1; i < kNodes; ++i)
        {
            const ScalarTransform& parent = global[uint32_t(set.nodes[i].m_ParentId)];
            const ScalarTransform& child = local[i];
            // The child's offset is scaled, then rotated, then moved by the parent; scales combine
            // per axis, independently of the rotations.
            global[i].t = parent.t + RotateVectorByQuat(parent.q, Scale(parent.s, child.t));
            global[i].q = parent.q * child.q;
            global[i].s = Scale(parent.s, child.s);
        }
        benchmark::DoNotOptimize(global[kNodes - 1].t.x);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// 16 positions, quaternions and scales and 64 floats: 1 KB of values.
struct ValueSet
{
    // Declared first so that it exists before the constructor body allocates from it and outlives
    // the frees in the destructor.
    HeapRuntimeAllocator heap{kMemAnimation};
    ValueArrayConstant* constant = nullptr;
    ValueArray* source = nullptr;
    ValueArray* destination = nullptr;

    ValueSet()
    {
        std::vector<uint32_t> types;
        // 48 vector values at 16 bytes make 768 bytes and 64 floats make 256, 1,024 together. The
        // byte counts in both copy benchmarks are written out by hand and must follow any change
        // here.
        for (uint32_t type : {uint32_t(kPositionType), uint32_t(kQuaternionType), uint32_t(kScaleType)})
            types.insert(types.end(), 16, type);
        types.insert(types.end(), 64, uint32_t(kFloatType));
        constant = CreateValueArrayConstantFromTypes(types.data(), uint32_t(types.size()), heap);
        source = CreateValueArray(constant, heap);
        destination = CreateValueArray(constant, heap);
    }
    ~ValueSet()
    {
        // Both arrays were created from the constant, so they are released before it.
        CallOptionalAllocatorFree(source, heap);
        CallOptionalAllocatorFree(destination, heap);
        DestroyValueArrayConstant(constant, heap);
    }
};

void BM_ValueArrayCopy(benchmark::State& state)
{
    ValueSet set;
    for (auto _ : state)
    {
        ValueArrayCopy(*set.source, *set.destination);
        // Makes the compiler treat the copied memory as read, so it cannot drop the copy as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 1024);
}

void BM_ValueArrayMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> source(1024, 1), destination(1024);
    uint8_t* to = destination.data();
    const uint8_t* from = source.data();
    for (auto _ : state)
    {
        // Hides where both pointers lead, so the compiler cannot use the known contents of the
        // source to simplify the copy; the constant size stays visible to it.
        benchmark::DoNotOptimize(to);
        benchmark::DoNotOptimize(from);
        memcpy(to, from, 1024);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 1024);
}
} // namespace

// Both sides of a pair report the same work per iteration, 45,000 curve samples, 100 nodes or
// 1,024 bytes, so their rates compare directly. Change the work on one side only together with the
// other.
BENCHMARK(BM_StreamedClipEvaluate);
BENCHMARK(BM_AnimationCurveLoop);
QUARN_BENCHMARK_PAIR(BM_StreamedClipEvaluate, BM_AnimationCurveLoop, 0.5);
BENCHMARK(BM_SkeletonPoseComputeGlobal);
BENCHMARK(BM_ScalarPoseComputeGlobal);
QUARN_BENCHMARK_PAIR(BM_SkeletonPoseComputeGlobal, BM_ScalarPoseComputeGlobal, 0.7);
BENCHMARK(BM_ValueArrayCopy);
BENCHMARK(BM_ValueArrayMemcpy);
QUARN_BENCHMARK_PAIR(BM_ValueArrayCopy, BM_ValueArrayMemcpy, 1.5);
