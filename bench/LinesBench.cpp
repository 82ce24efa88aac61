/*
 * Times building a camera-facing line strip in the engine, in a plain per-point loop and as a bare
 * memory fill, and separately times adding points to a trail. The three strip benchmarks share one
 * StripBenchData and overwrite the same vertex buffer, so none may rely on what another left
 * there. The trail benchmark keeps one TrailRenderer across calls and empties it at the start of
 * each iteration.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/renderers/TrailRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

// Strip building of a 10,000-point line against a plain per-point builder (one
// normalised side vector per segment, the curve and gradient evaluated without the
// caches, the vertex through the general point transform), with writing the same bytes
// as the floor; trail points recorded 2N times against N times (the ring's growth
// must stay linear).
namespace
{
constexpr int kStripBenchPoints = 10000;

// Holds the input line, its look, the view and the output buffer. It owns params: Create in the
// initialiser is matched by Release in the destructor.
struct StripBenchData
{
    std::vector<Vector3f> positions;
    std::vector<uint8_t> vertices;
    LineParameters* params = LineParameters::Create(kMemTempAlloc);
    Matrix4x4f view;

    StripBenchData()
    {
        // x grows by 0.1 per point, so neighbouring points do not coincide and each segment has a
        // length. z stays between -11 and -9, and the view shifts that to between -13 and -11.
        for (int i = 0; i < kStripBenchPoints; ++i)
            positions.push_back(Vector3f(float(i) * 0.1f, std::sin(float(i) * 0.05f), -10.0f + std::cos(float(i) * 0.03f)));
        params->widthMultiplier = 0.2f;
        params->widthCurve.AddKey(Keyframe(1.0f, 0.3f));
        const GradientColorKey colors[3] = { { ColorRGBA(1, 0, 0, 1), 0.0f }, { ColorRGBA(0, 1, 0, 1), 0.5f }, { ColorRGBA(0, 0, 1, 1), 1.0f } };
        params->colorGradient.SetColorKeys(colors, 3);
        view.SetTranslate(Vector3f(0.0f, 0.0f, -2.0f));
        // The builders write through a bare pointer, so the size is fixed here. The plain one
        // needs two vertices per point, 20,000 in all.
        vertices.resize(size_t(CalculateStripVertexCount(kStripBenchPoints, 0, 0, false)) * kStripVertexStride);
    }
    ~StripBenchData() { params->Release(); }
};

StripBenchData& GetStripBenchData()
{
    static StripBenchData s_Data;
    return s_Data;
}

void BM_BuildStripGeometry(benchmark::State& state)
{
    StripBenchData& data = GetStripBenchData();
    Matrix4x4f inverse;
    // The inverse is computed before the timed loop in both builders, so it counts in neither.
    data.view.InvertGeneral3D(inverse);
    for (auto _ : state)
    {
        BuildStripGeometry(data.vertices.data(), *data.params, data.view, inverse, data.positions.data(), kStripBenchPoints, false);
        benchmark::DoNotOptimize(data.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kStripBenchPoints);
}

void BM_StripPlainBuilder(benchmark::State& state)
{
    StripBenchData& data = GetStripBenchData();
    Matrix4x4f inverse;
    data.view.InvertGeneral3D(inverse);
    const LineParameters& params = *data.params;
    for (auto _ : state)
    {
        uint8_t* out = data.vertices.data();
        float total = 0.0f;
        // The full length has to be known first, because each point's u is its share of it. This
        // costs a second pass over the points.
        for (int i = 1; i < kStripBenchPoints; ++i)
            total += Magnitude(data.positions[size_t(i)] - data.positions[size_t(i - 1)]);
        float accumulated = 0.0f;
        for (int i = 0; i < kStripBenchPoints; ++i)
        {
            // Point 0 borrows the segment to point 1, and later points use the segment that ends
            // at them: point 5 takes 4 and 5. The difference is taken as earlier minus later in
            // both cases, so the side does not flip after the first point.
            const int a = i == 0 ? 0 : i - 1;
            const int b = i == 0 ? 1 : i;
            if (i > 0)
                accumulated += Magnitude(data.positions[size_t(i)] - data.positions[size_t(i - 1)]);
            const Vector3f p = data.view.MultiplyPoint3(data.positions[size_t(i)]);
            const Vector3f d = data.view.MultiplyPoint3(data.positions[size_t(a)]) - data.view.MultiplyPoint3(data.positions[size_t(b)]);
            // In view space the eye is the origin, so the cross product of point and segment is
            // perpendicular to both the sight line and the segment. Dropping z before normalising
            // keeps both edge vertices at the point's own depth and the strip at full width.
            Vector3f side = Cross(p, d);
            side.z = 0.0f;
            side = Normalize(side);
            // Runs from 0 at the first point to 1 at the last, and drives the width curve, the
            // gradient and the texture coordinate.
            const float u = accumulated / total;
            const float half = params.widthCurve.EvaluateWithoutCache(u) * params.widthMultiplier * 0.5f;
            const ColorRGBA32 color(params.colorGradient.Evaluate(u));
            for (int s = 0; s < 2; ++s)
            {
                const Vector3f offset = p + side * (s == 0 ? -half : half);
                // Back through the inverse view, so the stored vertices are in the same space as
                // the input positions.
                const Vector3f world = inverse.MultiplyPoint3(offset);
                const float uv[2] = { u, s == 0 ? 1.0f : 0.0f };
                // Each vertex takes 12 bytes of position, 4 of colour at offset 12 and 8 of
                // texture coordinates at offset 16, so 24 bytes are written before the cursor
                // moves on by the stride.
                std::memcpy(out, &world, 12);
                std::memcpy(out + 12, &color, 4);
                std::memcpy(out + 16, uv, 8);
                out += kStripVertexStride;
            }
        }
        benchmark::DoNotOptimize(data.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kStripBenchPoints);
}

void BM_StripWriteFloor(benchmark::State& state)
{
    StripBenchData& data = GetStripBenchData();
    for (auto _ : state)
    {
        std::memset(data.vertices.data(), int(state.iterations() & 0x7F), data.vertices.size());
        benchmark::DoNotOptimize(data.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kStripBenchPoints);
}

// Points recorded into an empty trail that keeps them all: the argument is the count.
void BM_TrailAddPoint(benchmark::State& state)
{
    StartBenchEngine();
    // One trail for the whole run (outside any scene).
    static TrailRenderer* s_Trail =
        static_cast<TrailRenderer*>(Object::Produce(&TrailRenderer::s_TypeRecord, &TrailRenderer::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    TrailRenderer* trail = s_Trail;
    trail->SetMinVertexDistance(0.0f);
    const int count = int(state.range(0));
    for (auto _ : state)
    {
        // Without this, points from earlier iterations would add to the count being measured.
        trail->Clear();
        for (int i = 0; i < count; ++i)
            trail->AddPoint(Vector3f(float(i), 0.0f, 0.0f), 0.0f);
        benchmark::DoNotOptimize(trail->GetPositionCount());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
} // namespace

BENCHMARK(BM_BuildStripGeometry);
BENCHMARK(BM_StripPlainBuilder);
BENCHMARK(BM_StripWriteFloor);
// The second count is twice the first. Items are counted per point, so linear growth shows up as a
// similar item rate for both, while quadratic growth would roughly halve it.
BENCHMARK(BM_TrailAddPoint)->Arg(20000)->Arg(40000);
QUARN_BENCHMARK_PAIR(BM_BuildStripGeometry, BM_StripPlainBuilder);
QUARN_BENCHMARK_PAIR(BM_BuildStripGeometry, BM_StripWriteFloor);
