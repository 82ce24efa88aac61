/*
 * Times CPU skinning and blend shapes on a 40-byte vertex stream against hand-written loops and a
 * plain copy. Each benchmark builds its own data object outside the timed loop. That object owns
 * the vertex buffers and a SkinningData record which points into them, and the library calls get
 * their input through the record. The scalar loops read the same buffers directly, so both sides
 * of a pair work on equal data.
 */
#include "bench/BenchPairs.h"

#include "Runtime/meshes/BlendShapeData.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/SkinningData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

// CPU skinning of 50,000 vertices with normals and tangents (1, 2 and 4 bones) against
// a plain scalar per-vertex loop, with a copy of the stream as the floor; sparse blend
// shapes against a dense per-vertex loop over the same deltas.
namespace
{
constexpr int kSkinVertices = 50000;
constexpr int kSkinBones = 32;
// In bytes, so ten floats: position at 0, normal at 12, and a four-float tangent at 24. Divided by
// 4, it is the step of the float pointers.
constexpr int kSkinStride = 40;

struct SkinBenchData
{
    std::vector<float> source = std::vector<float>(size_t(kSkinVertices) * kSkinStride / 4);
    std::vector<float> destination = std::vector<float>(size_t(kSkinVertices) * kSkinStride / 4);
    std::vector<int32_t> one = std::vector<int32_t>(kSkinVertices);
    std::vector<BoneWeights2> two = std::vector<BoneWeights2>(kSkinVertices);
    std::vector<BoneWeights4> four = std::vector<BoneWeights4>(kSkinVertices);
    SkinningData* record = SkinningData::Create(kSkinBones, 0);

    SkinBenchData()
    {
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = std::sin(float(i)) * 2.0f;
        for (int i = 0; i < kSkinVertices; ++i)
        {
            // 7 has no factor in common with 32, so 32 vertices in a row use all 32 bones and
            // neighbours don't share one.
            one[size_t(i)] = (i * 7) % kSkinBones;
            for (int b = 0; b < 2; ++b)
                two[size_t(i)].weight[b] = 0.5f, two[size_t(i)].boneIndex[b] = (i * 7 + b * 5) % kSkinBones;
            // The bones of a vertex lie 5 apart and so are distinct: vertex 1 gets 7, 12, 17 and
            // 22. The weights add up to 1, as they do for two bones.
            for (int b = 0; b < 4; ++b)
                four[size_t(i)].weight[b] = 0.25f, four[size_t(i)].boneIndex[b] = (i * 7 + b * 5) % kSkinBones;
        }
        for (int b = 0; b < kSkinBones; ++b)
            for (int e = 0; e < 16; ++e)
                record->boneMatrices[b][e] = std::cos(float(b * 16 + e));
        record->boneCount = kSkinBones;
        // The record keeps raw pointers into this object's vectors, so they must not be resized
        // while it is in use.
        record->source = reinterpret_cast<const uint8_t*>(source.data());
        record->destination = reinterpret_cast<uint8_t*>(destination.data());
        record->sourceStride = record->destinationStride = kSkinStride;
        record->normalOffset = 12;
        record->tangentOffset = 24;
        record->hasNormals = record->hasTangents = 1;
        record->vertexCount = kSkinVertices;
    }
    ~SkinBenchData() { SkinningData::Release(record); }

    // Has to be called before skinning, as the constructor leaves the influences unset. The count
    // and the array must change together, because the array's element type follows from the count.
    // Any count other than 1 or 2 selects the four-bone array.
    void Use(int bonesPerVertex)
    {
        record->bonesPerVertex = bonesPerVertex;
        record->influences = bonesPerVertex == 1 ? static_cast<const void*>(one.data())
            : bonesPerVertex == 2                 ? static_cast<const void*>(two.data())
                                                  : static_cast<const void*>(four.data());
    }
};

// The obvious loop: blend the matrix of each vertex element by element, then transform
// position, normal and tangent with scalar arithmetic.
void ScalarSkin(const SkinBenchData& data, int bonesPerVertex)
{
    const float* matrices = data.record->boneMatrices->GetPtr();
    const float* in = data.source.data();
    float* out = const_cast<float*>(data.destination.data());
    for (int v = 0; v < kSkinVertices; ++v, in += kSkinStride / 4, out += kSkinStride / 4)
    {
        // Starts from zero because the weighted matrices are added into it. With one bone the
        // weight stays 1, so the sum is that bone's matrix.
        float m[16] = {};
        for (int b = 0; b < bonesPerVertex; ++b)
        {
            float weight = 1.0f;
            int bone;
            if (bonesPerVertex == 1)
                bone = data.one[size_t(v)];
            else if (bonesPerVertex == 2)
                weight = data.two[size_t(v)].weight[b], bone = data.two[size_t(v)].boneIndex[b];
            else
                weight = data.four[size_t(v)].weight[b], bone = data.four[size_t(v)].boneIndex[b];
            for (int e = 0; e < 16; ++e)
                m[e] += weight * matrices[bone * 16 + e];
        }
        // The matrices are stored by columns, with the translation in elements 12 to 14. Only the
        // position adds it; normal and tangent are directions. For r = 1 the position's y is m[1]
        // * x + m[5] * y + m[9] * z + m[13].
        for (int r = 0; r < 3; ++r)
        {
            out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
            out[3 + r] = m[r] * in[3] + m[4 + r] * in[4] + m[8 + r] * in[5];
            out[6 + r] = m[r] * in[6] + m[4 + r] * in[7] + m[8 + r] * in[8];
        }
        // The tangent's fourth float is not part of the direction and passes through unchanged.
        out[9] = in[9];
    }
}

void BM_SkinVertices(benchmark::State& state)
{
    SkinBenchData data;
    data.Use(int(state.range(0)));
    for (auto _ : state)
    {
        SkinVertices(*data.record);
        benchmark::DoNotOptimize(data.destination.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinVertices);
}
BENCHMARK(BM_SkinVertices)->Arg(1)->Arg(2)->Arg(4);

void BM_ScalarSkinLoop(benchmark::State& state)
{
    SkinBenchData data;
    const int bones = int(state.range(0));
    data.Use(bones);
    for (auto _ : state)
    {
        ScalarSkin(data, bones);
        benchmark::DoNotOptimize(data.destination.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinVertices);
}
BENCHMARK(BM_ScalarSkinLoop)->Arg(1)->Arg(2)->Arg(4);
QUARN_BENCHMARK_PAIR(BM_SkinVertices, BM_ScalarSkinLoop);

// The floor: the stream copied, nothing computed (the argument only pairs it up).
void BM_MemcpySkinStream(benchmark::State& state)
{
    SkinBenchData data;
    for (auto _ : state)
    {
        // 500,000 floats, or 2,000,000 bytes, the same stream that skinning reads and writes.
        memcpy(data.destination.data(), data.source.data(), data.source.size() * sizeof(float));
        benchmark::DoNotOptimize(data.destination.data());
    }
}
BENCHMARK(BM_MemcpySkinStream)->Arg(1)->Arg(2)->Arg(4);
QUARN_BENCHMARK_PAIR(BM_SkinVertices, BM_MemcpySkinStream);

// Ten channels over 50,000 vertices, each frame moving 2% of them; three are weighted.
struct BlendBenchData
{
    static constexpr int kChannels = 10;
    BlendShapeData shapes{kMemDefault};
    std::vector<float> source = std::vector<float>(size_t(kSkinVertices) * kSkinStride / 4);
    std::vector<float> target = std::vector<float>(size_t(kSkinVertices) * kSkinStride / 4);
    // The dense form: every channel's deltas for every vertex.
    std::vector<Vector3f> dense[kChannels];
    // Channels 1, 4 and 8 are on, with factors 0.4, 1 and 0.25 after division by 100.
    float weights[kChannels] = {0, 40, 0, 0, 100, 0, 0, 0, 25, 0};
    SkinningData* record = SkinningData::Create(0, kChannels);

    BlendBenchData()
    {
        for (int c = 0; c < kChannels; ++c)
        {
            dense[c].assign(kSkinVertices, Vector3f(0, 0, 0));
            // Every 50th vertex moves, which is 1000 per channel. Starting at c gives each of the
            // ten channels its own vertices, so no vertex is moved by two.
            for (int v = c; v < kSkinVertices; v += 50)
                dense[c][size_t(v)] = Vector3f(0.1f * float(c + 1), 0.2f, 0.3f);
            char name[8] = {char('a' + c), 0};
            // The same deltas serve for position, normal and tangent, which is why the dense loop
            // can add one vector in three places. The frame's weight is 100, so a channel at 40
            // applies 0.4 of it.
            shapes.AddFrame(name, 100, dense[c].data(), dense[c].data(), dense[c].data(), kSkinVertices, kSkinVertices);
        }
        record->blendShapeCount = kChannels;
        // The record was created for kChannels weights, so the ten floats fit.
        memcpy(record->blendShapeWeights, weights, sizeof(weights));
        record->blendShapeData = &shapes;
        record->source = reinterpret_cast<const uint8_t*>(source.data());
        record->sourceStride = record->destinationStride = kSkinStride;
        record->normalOffset = 12;
        record->tangentOffset = 24;
        record->hasNormals = record->hasTangents = 1;
        record->vertexCount = kSkinVertices;
    }
    // The record points at the shapes and the source, which are members and so still exist when it
    // is released here.
    ~BlendBenchData() { SkinningData::Release(record); }
};

void BM_ApplyBlendShapesSparse(benchmark::State& state)
{
    BlendBenchData data;
    for (auto _ : state)
    {
        ApplyBlendShapes(*data.record, reinterpret_cast<uint8_t*>(data.target.data()));
        benchmark::DoNotOptimize(data.target.data());
    }
}
BENCHMARK(BM_ApplyBlendShapesSparse);

void BM_DenseBlendShapeLoop(benchmark::State& state)
{
    BlendBenchData data;
    for (auto _ : state)
    {
        // Starts again from the source; otherwise the deltas would pile up from pass to pass.
        memcpy(data.target.data(), data.source.data(), data.source.size() * sizeof(float));
        for (int c = 0; c < BlendBenchData::kChannels; ++c)
        {
            const float f = data.weights[c] / 100.0f;
            // Written as a negation so that it skips zero and negative factors and also a NaN.
            if (!(f > 0.0f))
                continue;
            float* v = data.target.data();
            // Visits all 50,000 vertices for each weighted channel, although only 1000 of them
            // have a delta that isn't zero. This is the work the sparse form can save.
            for (int i = 0; i < kSkinVertices; ++i, v += kSkinStride / 4)
            {
                const Vector3f& d = data.dense[c][size_t(i)];
                for (int k = 0; k < 3; ++k)
                {
                    // Reads x, y and z as three floats in a row. Floats 0 to 8 of the vertex
                    // change, and the tangent's fourth float stays as copied.
                    v[k] += (&d.x)[k] * f;
                    v[3 + k] += (&d.x)[k] * f;
                    v[6 + k] += (&d.x)[k] * f;
                }
            }
        }
        benchmark::DoNotOptimize(data.target.data());
    }
}
BENCHMARK(BM_DenseBlendShapeLoop);
QUARN_BENCHMARK_PAIR(BM_ApplyBlendShapesSparse, BM_DenseBlendShapeLoop);
}
