/*
 * Each benchmark builds its input before the timed loop, so only the conversion, test or look-up
 * is measured, and DoNotOptimize keeps the compiler from dropping the results. Both sides of a
 * pair work on equal data: the inputs come from fixed formulas, with no random source. The
 * declaration benchmarks differ from the rest in that eight threads share one SharedFormat, which
 * is filled before any thread starts looking things up.
 */
#include "bench/BenchPairs.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/meshes/VertexDataConversion.h"
#include "Runtime/meshes/VertexFormats.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

// Vertex channel conversion against the plain copies it replaces (same format against
// memcpy, "Float" to "Float16" against a per-component loop with a branching
// conversion), the packed four-plane box test against the plane-by-plane loop, and
// declaration look-ups of a shared vertex format on 8 threads against a mutex and a
// hash map.
namespace
{
constexpr uint32_t kVertices = 1 << 16;

// Owns the bytes of one vertex channel in two formats, with a VertexData view over each. The views
// are made on the vectors' storage, so the vectors must not be resized while the views are in use.
// Three floats per vertex give 65,536 * 12 = 786,432 source bytes.
struct ChannelPair
{
    std::vector<uint8_t> source;
    std::vector<uint8_t> destination;
    VertexData from;
    VertexData to;
    ChannelPair(VertexFormatPair a, VertexFormatPair b)
        : source(size_t(kVertices) * GetVertexFormatSize(a.format) * a.dimension)
        , destination(size_t(kVertices) * GetVertexFormatSize(b.format) * b.dimension)
    {
        // The source is filled as 32-bit floats whatever format `a` names, which suits the float
        // sources used here. The values stay between -100 and 100, well inside the range of a
        // half, so the conversion benchmarks hardly touch the overflow case.
        for (size_t i = 0; i < source.size() / 4; ++i)
        {
            const float value = std::sin(float(i)) * 100.0f;
            memcpy(source.data() + i * 4, &value, 4);
        }
        from.MakeSingleChannelView(source.data(), kVertices, kShaderChannelVertex, a);
        to.MakeSingleChannelView(destination.data(), kVertices, kShaderChannelVertex, b);
    }
};

void BM_ConvertVertexChannelsSameFormat(benchmark::State& state)
{
    ChannelPair pair({kChannelFormatFloat, 3}, {kChannelFormatFloat, 3});
    for (auto _ : state)
    {
        CopyVertexChannels(kVertices, kShaderChannelMaskVertex, pair.from, pair.to);
        benchmark::DoNotOptimize(pair.destination.data());
    }
}
BENCHMARK(BM_ConvertVertexChannelsSameFormat);

void BM_MemcpyVertexChannel(benchmark::State& state)
{
    ChannelPair pair({kChannelFormatFloat, 3}, {kChannelFormatFloat, 3});
    for (auto _ : state)
    {
        memcpy(pair.destination.data(), pair.source.data(), pair.source.size());
        benchmark::DoNotOptimize(pair.destination.data());
    }
}
BENCHMARK(BM_MemcpyVertexChannel);
QUARN_BENCHMARK_PAIR(BM_ConvertVertexChannelsSameFormat, BM_MemcpyVertexChannel);

// A textbook conversion: normals, denormals and overflow by cases, rounding to nearest even.
uint16_t NaiveFloatToHalf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    // Rebias the exponent from 127 to 15. It stays signed, because small floats go below zero here
    // and are told apart by that further down.
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFF;
    // Infinity and NaN must be caught before the overflow test, which would turn a NaN into
    // infinity. A NaN keeps its sign but loses its payload.
    if (((bits >> 23) & 0xFF) == 0xFF)
        return uint16_t(sign | 0x7C00 | (mantissa != 0 ? 0x200 : 0));
    // Too large for a half: 65536.0f has the rebiased exponent 16 + 15 = 31 and becomes infinity.
    if (exponent >= 31)
        return uint16_t(sign | 0x7C00);
    if (exponent <= 0)
    {
        // Below 2^-25 nothing is left of the value but its sign.
        if (exponent < -10)
            return uint16_t(sign);
        // A denormal half has no implicit leading one, so it is made explicit and shifted into
        // place. For 2^-15 the exponent is 0 and the shift 14, and 0x800000 >> 14 gives 0x200,
        // which is 512 steps of 2^-24.
        mantissa |= 0x800000;
        const int shift = 14 - exponent;
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1)
            ++half;
        return uint16_t(sign | half);
    }
    // For 1.5f the exponent is 15 and the mantissa 0x400000, so this gives 0x3C00 | 0x200 =
    // 0x3E00.
    uint32_t half = sign | uint32_t(exponent << 10) | (mantissa >> 13);
    // The increment may carry out of the mantissa into the exponent, and the result is still the
    // next half up: 0x3FFF becomes 0x4000, which is 2.0.
    if (mantissa & 0x1000)
        ++half;
    return uint16_t(half);
}

void BM_ConvertVertexChannelsFloatToHalf(benchmark::State& state)
{
    ChannelPair pair({kChannelFormatFloat, 3}, {kChannelFormatFloat16, 3});
    for (auto _ : state)
    {
        CopyVertexChannels(kVertices, kShaderChannelMaskVertex, pair.from, pair.to);
        benchmark::DoNotOptimize(pair.destination.data());
    }
}
BENCHMARK(BM_ConvertVertexChannelsFloatToHalf);

void BM_NaiveFloatToHalfLoop(benchmark::State& state)
{
    ChannelPair pair({kChannelFormatFloat, 3}, {kChannelFormatFloat16, 3});
    for (auto _ : state)
    {
        const float* in = reinterpret_cast<const float*>(pair.source.data());
        uint16_t* out = reinterpret_cast<uint16_t*>(pair.destination.data());
        for (size_t i = 0; i < size_t(kVertices) * 3; ++i)
            out[i] = NaiveFloatToHalf(in[i]);
        benchmark::DoNotOptimize(pair.destination.data());
    }
}
BENCHMARK(BM_NaiveFloatToHalfLoop);
QUARN_BENCHMARK_PAIR(BM_ConvertVertexChannelsFloatToHalf, BM_NaiveFloatToHalfLoop);

// The same 100,000 boxes for both box tests, with the six planes kept singly for the loop and
// packed in fours for the SIMD test. Six planes need two groups, so the count of 6 has to be
// passed along with them.
struct CullingInput
{
    std::vector<AABB> boxes;
    Plane planes[6];
    PlaneGroup4 groups[2];
    CullingInput()
    {
        for (int i = 0; i < 100000; ++i)
            boxes.push_back(AABB(Vector3f(std::sin(float(i)) * 50, std::cos(float(i) * 0.7f) * 50, float(i % 200) - 100), Vector3f(1, 2, 1)));
        const Vector3f normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0.6f, 0, 0.8f}, {0, 0.6f, -0.8f}};
        for (int p = 0; p < 6; ++p)
            planes[p] = Plane{normals[p].x, normals[p].y, normals[p].z, 30};
        PackPlanes4(planes, 6, groups);
    }
};

void BM_IntersectAABBPlanesSIMD(benchmark::State& state)
{
    // Static, so that the boxes are built once although the library may call this function several
    // times to settle on an iteration count.
    static const CullingInput input;
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& box : input.boxes)
            visible += IntersectAABBPlanesSIMD(box, input.groups, 6);
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_IntersectAABBPlanesSIMD);

void BM_IntersectAABBPlanesLoop(benchmark::State& state)
{
    static const CullingInput input;
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& box : input.boxes)
            visible += IntersectAABBPlanes(box, input.planes, 6);
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_IntersectAABBPlanesLoop);
QUARN_BENCHMARK_PAIR(BM_IntersectAABBPlanesSIMD, BM_IntersectAABBPlanesLoop);

// Hands out one declaration for every layout, so creating one costs next to nothing and no
// graphics driver is involved. The pointer leads into the device itself, which therefore has to
// outlive the formats that keep it.
class BenchDeclarationDevice : public NullGfxDevice
{
public:
    VertexDeclaration* GetVertexDeclaration(const ChannelLayout&) override { return &m_Declaration; }

private:
    VertexDeclaration m_Declaration;
};

// What the look-up threads share. The device is declared before the format, so it is destroyed
// after it.
struct SharedFormat
{
    BenchDeclarationDevice device;
    VertexFormat format{1, ChannelLayout{}, false};
    std::mutex mutex;
    std::unordered_map<uint64_t, VertexDeclaration*> map;
    SharedFormat()
    {
        SetGfxDeviceForThread(&device);
        // Look up channel masks 1 to 15 once in both containers, so that the timed loops ask only
        // for entries that have been requested before.
        for (uint32_t channels = 1; channels < 16; ++channels)
        {
            format.GetVertexDeclaration(channels, nullptr, 0);
            map[channels] = device.GetVertexDeclaration(ChannelLayout{});
        }
    }
};

SharedFormat& GetSharedFormat()
{
    // The threads may arrive here together; the language lets one of them construct the static
    // while the others wait.
    static SharedFormat shared;
    return shared;
}

void BM_VertexFormatDeclarationHits(benchmark::State& state)
{
    SharedFormat& shared = GetSharedFormat();
    // The device is set per thread, and the constructor did so only for the thread that ran it.
    SetGfxDeviceForThread(&shared.device);
    uint32_t channels = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(shared.format.GetVertexDeclaration(channels, nullptr, 0));
        // Cycles through 1 to 15 without reaching 0: 14 leads to 15, and 15 back to 1.
        channels = (channels % 15) + 1;
    }
}
BENCHMARK(BM_VertexFormatDeclarationHits)->Threads(8);

void BM_MutexMapDeclarationHits(benchmark::State& state)
{
    SharedFormat& shared = GetSharedFormat();
    uint32_t channels = 1;
    for (auto _ : state)
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // The result of find is used unchecked, which holds because the constructor stored all of
        // the keys 1 to 15.
        benchmark::DoNotOptimize(shared.map.find(channels)->second);
        channels = (channels % 15) + 1;
    }
}
BENCHMARK(BM_MutexMapDeclarationHits)->Threads(8);
QUARN_BENCHMARK_PAIR(BM_VertexFormatDeclarationHits, BM_MutexMapDeclarationHits);
}
