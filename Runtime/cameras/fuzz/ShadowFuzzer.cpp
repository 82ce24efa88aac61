// Fuzz target of the shadow computations that read values of the game's files and of
// scripts: a camera (its projection may be any matrix a script sets), a light, the
// quality level's shadow settings, receiver and caster boxes. Each input is taken as
// those values, raw (NaN, infinities and all); the target runs the cascade splits, the
// map size, the cascade fit with its frustum clipping, the per-cascade caster masks,
// the cascade values the shaders read, the caster keys and their sort, the caster
// planes and the cube-face tests.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the inputs of a few ordinary scenes: close and stable fit, one, two and four
// cascades, a spot and a point light), each run once, into that folder instead of
// fuzzing.

#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/cameras/shadows/ShadowCasterKeys.h"
#include "Runtime/cameras/shadows/ShadowMapJob.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kShadowFuzzMaxCasters = 32;

// The values one input stands for, in its byte order; missing bytes read as zero.
struct ShadowFuzzValues
{
    uint8_t flags;          // bit 0 stable fit, 1 orthographic, 2 reversed depth, 3 cascades on, 4 raw projection
    int8_t cascadeCount;
    int8_t lightType;
    uint8_t casterCount;
    int32_t resolutionLevel;
    int32_t customResolution;
    int32_t pixelWidth;
    int32_t pixelHeight;
    float fieldOfView, aspect, nearClip, farClip;
    float shadowDistance, nearPlaneOffset, cascade2Split, cascade4Split[3];
    float screenX, screenY, range, spotCotangent, lightNearPlane;
    float projection[16];
    float cameraPosition[3], cameraRotation[4], lightPosition[3], lightRotation[4];
    float receivers[6], casterBounds[6];
    float casters[kShadowFuzzMaxCasters][6];
};

Matrix4x4f ShadowFuzzPose(const float position[3], const float rotation[4])
{
    Matrix4x4f m;
    m.SetTR(Vector3f(position[0], position[1], position[2]), NormalizeSafe(Quaternionf(rotation)));
    return m;
}

MinMaxAABB ShadowFuzzBox(const float v[6])
{
    MinMaxAABB box;
    box.min = Vector3f(v[0], v[1], v[2]);
    box.max = Vector3f(v[3], v[4], v[5]);
    return box;
}

void RunShadowFuzzInput(const ShadowFuzzValues& in)
{
    const bool stable = (in.flags & 1) != 0;
    const bool orthographic = (in.flags & 2) != 0;
    const bool reversed = (in.flags & 4) != 0;
    const bool cascaded = (in.flags & 8) != 0;
    const int lightType = in.lightType;

    const ShadowCascadeSplits splits = CalculateShadowCascadeSplits(cascaded && lightType == 1 && !orthographic, in.cascadeCount, in.cascade2Split,
        Vector3f(in.cascade4Split[0], in.cascade4Split[1], in.cascade4Split[2]), in.nearClip, in.shadowDistance);
    // The pixel size is the camera's target's, the screen size the cull's fraction of it;
    // the resolution level and the custom resolution are the light's stored words, the
    // level clamped as the shadow map job does.
    ShadowMapSizeLimits limits;
    const int shift = 3 - std::clamp(int(in.resolutionLevel), 0, 3);
    auto fraction = [](float v) { return v >= 0.0f && v <= 1.0f ? v : 0.0f; };
    const int size = CalculateShadowMapSize(std::clamp(in.pixelWidth, 0, 16384), std::clamp(in.pixelHeight, 0, 16384), lightType,
        fraction(in.screenX), fraction(in.screenY), shift, in.customResolution, limits);
    const ShadowMapExtent extent = CalculateShadowMapExtent(size, splits.count, lightType == 2);

    // The camera as its culling describes it.
    ShadowCullingInput input;
    Matrix4x4f projection;
    if ((in.flags & 16) != 0)
        projection = Matrix4x4f(in.projection);
    else if (orthographic)
        projection.SetOrtho(-in.aspect, in.aspect, -1.0f, 1.0f, in.nearClip, in.farClip);
    else
        projection.SetPerspective(in.fieldOfView, in.aspect, in.nearClip, in.farClip);
    input.cameraToWorld = ShadowFuzzPose(in.cameraPosition, in.cameraRotation);
    InvertMatrix4x4Full(input.cameraToWorld.GetPtr(), input.worldToCamera.GetPtr());
    for (int i = 0; i < 4; ++i)
        input.worldToCamera.Get(2, i) = -input.worldToCamera.Get(2, i);
    input.projection = projection;
    MultiplyMatrices4x4(projection, input.worldToCamera, input.worldToClip);
    InvertMatrix4x4Full(input.worldToClip.GetPtr(), input.clipToWorld.GetPtr());
    ExtractProjectionPlanes(input.worldToClip, input.frustumPlanes);
    input.cameraPosition = input.cameraToWorld.GetPosition();
    input.orthographic = orthographic;
    input.nearClip = in.nearClip;
    input.farClip = in.farClip;
    input.fieldOfView = in.fieldOfView;
    input.shadowDistance = in.shadowDistance;
    input.shadowDistanceRatio = in.farClip != 0.0f ? in.shadowDistance / in.farClip : 0.0f;

    // The directional light's cascades.
    const Matrix4x4f lightToWorld = ShadowFuzzPose(in.lightPosition, in.lightRotation);
    DirectionalCascadeInput cascadeInput;
    cascadeInput.lightToWorld = lightToWorld;
    cascadeInput.casterBounds = ShadowFuzzBox(in.casterBounds);
    cascadeInput.receiverBounds = ShadowFuzzBox(in.receivers);
    cascadeInput.shadowProjection = stable ? 1 : 0;
    cascadeInput.cameraProjection = projection;
    cascadeInput.cameraToWorld = input.cameraToWorld;
    cascadeInput.worldToClip = input.worldToClip;
    cascadeInput.projectionNear = in.nearClip;
    cascadeInput.projectionFar = in.farClip;
    cascadeInput.sphereFactor = GetShadowSphereFactor(orthographic, in.fieldOfView);
    cascadeInput.shadowDistance = in.shadowDistance;
    cascadeInput.shadowNearPlaneOffset = in.nearPlaneOffset;
    cascadeInput.splits = splits;
    cascadeInput.layout = CalculateShadowAtlasLayout(splits.count, extent.width, extent.height);
    cascadeInput.reversedDepth = reversed;
    ShadowCascadeInfo cascades[kMaxShadowCascades];
    Vector4f spheres[kMaxShadowCascades];
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    FitDirectionalShadowCascades(cascadeInput, cascades, spheres, worldToShadow);
    (void)CalculateCascadedShadowValues(worldToShadow, splits.count, splits.distances, spheres);

    // The casters: masks, keys and their sort, cube faces.
    const int casterCount = std::min<int>(in.casterCount, kShadowFuzzMaxCasters);
    const size_t n = static_cast<size_t>(casterCount);
    std::vector<AABB> boxes(n);
    std::vector<ShadowCasterRecord> records(n);
    std::vector<ShadowCasterSortEntry> entries(n);
    for (int i = 0; i < casterCount; ++i)
    {
        const float* c = in.casters[i];
        boxes[size_t(i)] = AABB(Vector3f(c[0], c[1], c[2]), Vector3f(c[3], c[4], c[5]));
        records[size_t(i)] = ShadowCasterRecord{&boxes[size_t(i)], uint32_t(i), 1u, uint64_t(i), uint64_t(i) + 1};
        ShadowCasterKeyInput key;
        key.boundsCenter = boxes[size_t(i)].m_Center;
        key.subMeshIndex = i;
        key.materialSortId = uint32_t(i * 2654435761u);
        key.twoSided = (i & 1) != 0;
        entries[size_t(i)] = ShadowCasterSortEntry{MakeShadowCasterSortKey(key, input.worldToClip), uint32_t(i), uint32_t(i)};
    }
    ComputeCasterCascadeMasks(records.data(), records.size(), cascades, splits.count, lightToWorld, input, spheres, stable);
    std::vector<ShadowCasterSortEntry> scratch(entries.size());
    SortShadowCasterEntries(entries.data(), entries.size(), scratch.data());
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i - 1].key > entries[i].key)
            __builtin_trap();

    Plane planes[10];
    const bool directional = lightType == 1;
    const int planeCount = CalculateShadowCasterPlanes(input.frustumPlanes, input.clipToWorld, input.cameraPosition, orthographic, directional,
        directional ? lightToWorld.GetAxisZ() : lightToWorld.GetPosition(), 1.0f, input.shadowDistanceRatio, planes);
    if (planeCount < 0 || planeCount > 10)
        __builtin_trap();
    for (int face = 0; face < 6; ++face)
    {
        Matrix4x4f faceViewProjection;
        MultiplyMatrices4x4(CalculateCubeFaceProjection(in.range, in.lightNearPlane), CalculateCubeFaceView(face, lightToWorld.GetPosition()),
            faceViewProjection);
        for (const AABB& box : boxes)
            (void)ShadowCasterTouchesCubeFace(box, faceViewProjection);
    }
    Matrix4x4f spotView, spotProjection, spotWorldToShadow;
    Matrix4x4f worldToLight;
    InvertMatrix4x4Full(lightToWorld.GetPtr(), worldToLight.GetPtr());
    CalculateSpotShadowMatrices(worldToLight, in.spotCotangent, in.range, in.lightNearPlane, reversed, spotView, spotProjection, spotWorldToShadow);
}

ShadowFuzzValues ReadShadowFuzzValues(const uint8_t* data, size_t size)
{
    ShadowFuzzValues values;
    std::memset(&values, 0, sizeof(values));
    std::memcpy(&values, data, std::min(size, sizeof(values)));
    return values;
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started)
    {
        GetMemoryManager().InitializeMainThread();
        started = true;
    }
    RunShadowFuzzInput(ReadShadowFuzzValues(data, size));
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    GetMemoryManager().InitializeMainThread();
    // A camera at (0, 1, -10) looking along +z, a sun from above, a 10 m floor of
    // receivers and a few casters over it.
    auto scene = [](uint8_t flags, int8_t cascades, int8_t lightType) {
        ShadowFuzzValues v;
        std::memset(&v, 0, sizeof(v));
        v.flags = flags;
        v.cascadeCount = cascades;
        v.lightType = lightType;
        v.casterCount = 3;
        v.resolutionLevel = 2;
        v.customResolution = 0;
        v.pixelWidth = 320;
        v.pixelHeight = 240;
        v.fieldOfView = 60.0f;
        v.aspect = 4.0f / 3.0f;
        v.nearClip = 0.3f;
        v.farClip = 1000.0f;
        v.shadowDistance = 20.0f;
        v.nearPlaneOffset = 2.0f;
        v.cascade2Split = 1.0f / 3.0f;
        v.cascade4Split[0] = 0.067f;
        v.cascade4Split[1] = 0.2f;
        v.cascade4Split[2] = 0.467f;
        v.screenX = 0.5f;
        v.screenY = 0.5f;
        v.range = 20.0f;
        v.spotCotangent = 1.0f;
        v.lightNearPlane = 0.2f;
        Matrix4x4f perspective;
        perspective.SetPerspective(60.0f, 4.0f / 3.0f, 0.3f, 1000.0f);
        std::memcpy(v.projection, perspective.GetPtr(), sizeof(v.projection));
        const float cameraPosition[3] = {0, 1, -10};
        const float identity[4] = {0, 0, 0, 1};
        const float down[4] = {0.70710678f, 0, 0, 0.70710678f};
        const float lightPosition[3] = {0, 5, 0};
        std::memcpy(v.cameraPosition, cameraPosition, sizeof(cameraPosition));
        std::memcpy(v.cameraRotation, identity, sizeof(identity));
        std::memcpy(v.lightPosition, lightPosition, sizeof(lightPosition));
        std::memcpy(v.lightRotation, lightType == 1 ? down : identity, sizeof(down));
        const float receivers[6] = {-5, -1, -5, 5, 1, 5};
        const float casterBounds[6] = {-2, -0.5f, -0.5f, 2, 3.5f, 0.5f};
        std::memcpy(v.receivers, receivers, sizeof(receivers));
        std::memcpy(v.casterBounds, casterBounds, sizeof(casterBounds));
        const float casters[3][6] = {{0, 0, 0, 0.5f, 0.5f, 0.5f}, {-1.5f, 3, 0, 0.5f, 0.5f, 0.5f}, {1.5f, 1, 0, 0.5f, 0.5f, 0.5f}};
        std::memcpy(v.casters, casters, sizeof(casters));
        return v;
    };
    struct Seed
    {
        const char* name;
        ShadowFuzzValues values;
    };
    const Seed seeds[] = {
        {"directional-close-two", scene(8, 2, 1)},
        {"directional-stable-four", scene(9, 4, 1)},
        {"directional-one-reversed", scene(4, 1, 1)},
        {"directional-script-projection", scene(8 | 16, 2, 1)},
        {"directional-orthographic", scene(2 | 8, 2, 1)},
        {"spot", scene(0, 1, 0)},
        {"point", scene(0, 1, 2)},
    };
    for (const Seed& seed : seeds)
    {
        // Each seed runs once here, read back from its bytes.
        RunShadowFuzzInput(ReadShadowFuzzValues(reinterpret_cast<const uint8_t*>(&seed.values), sizeof(seed.values)));
        const std::string path = folder + "/" + seed.name;
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr || fwrite(&seed.values, sizeof(seed.values), 1, file) != 1)
            return 1;
        fclose(file);
    }
    return 0;
}
