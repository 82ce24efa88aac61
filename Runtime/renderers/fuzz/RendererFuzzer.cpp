// Fuzz target of the stored forms of the renderer classes and settings: the first byte
// picks a class (a renderer, LODGroup, QualitySettings, GraphicsSettings, MeshFilter,
// MeshRenderer, Camera, Light, LightProbes, a compressed rotation curve, LineRenderer,
// TrailRenderer, BillboardAsset, BillboardRenderer, LightProbeProxyVolume, RenderSettings,
// ReflectionProbe) and a reader
// (streamed, or through the class's type tree marked as the current or as version 1,
// 2, 5 or 6, so that every old-version conversion runs); the rest is read into a new object,
// which is then checked and asked what its users ask of it, and written again.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (each class's stored form from the engine's own writer, in every reader mode)
// into that folder instead of fuzzing.

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightCulling.h"
#include "Runtime/cameras/LightProbeProxyVolume.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/math/QuaternionCurve.h"
#include "Runtime/meshes/CompressedAnimationCurve.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/BillboardAsset.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/renderers/TrailRenderer.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The renderer part of every drawable class, made concrete.
class FuzzRenderer : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    FuzzRenderer(MemoryLabel label, CreationMode mode) : Renderer(kRendererParticle, label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};
TypeRecord FuzzRenderer::s_TypeRecord;

// A compressed rotation curve as a clip stores it, held by an object so that it goes
// through the same readers.
class FuzzCompressedCurve : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    FuzzCompressedCurve(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    CompressedAnimationCurve curve;
};
TypeRecord FuzzCompressedCurve::s_TypeRecord;

template<class TransferFunction>
void FuzzCompressedCurve::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(curve, "m_Curve");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(FuzzCompressedCurve)

const TypeRecord* const kClasses[] = {&FuzzRenderer::s_TypeRecord, &LODGroup::s_TypeRecord, &QualitySettings::s_TypeRecord,
    &GraphicsSettings::s_TypeRecord, &MeshFilter::s_TypeRecord, &MeshRenderer::s_TypeRecord, &Camera::s_TypeRecord,
    &SkinnedMeshRenderer::s_TypeRecord, &Light::s_TypeRecord, &LightProbes::s_TypeRecord, &FuzzCompressedCurve::s_TypeRecord,
    &LineRenderer::s_TypeRecord, &TrailRenderer::s_TypeRecord, &BillboardAsset::s_TypeRecord, &BillboardRenderer::s_TypeRecord,
    &LightProbeProxyVolume::s_TypeRecord, &RenderSettings::s_TypeRecord, &ReflectionProbe::s_TypeRecord};
constexpr int kClassCount = int(sizeof(kClasses) / sizeof(kClasses[0]));
// 0 streamed, 1 through the current tree, 2 and up through the tree marked as one of
// these versions.
constexpr int32_t kOldVersions[] = {1, 2, 5, 6};
constexpr int kModeCount = 2 + int(sizeof(kOldVersions) / sizeof(kOldVersions[0]));

// The classes this target reads beyond the core module's.
void RegisterFuzzedClasses()
{
    static TypeRegistrationInfo s_Renderer = MakeTypeRegistrationInfo(&FuzzRenderer::s_TypeRecord, &Renderer::s_TypeRecord, "FuzzRenderer", "",
        1000501, int32_t(sizeof(FuzzRenderer)), false, false);
    s_Renderer.factory = ProduceObjectOfClass<FuzzRenderer>;
    TypeRegistry::RegisterType(s_Renderer);
    static TypeRegistrationInfo s_Curve = MakeTypeRegistrationInfo(&FuzzCompressedCurve::s_TypeRecord, &NamedObject::s_TypeRecord,
        "FuzzCompressedCurve", "", 1000502, int32_t(sizeof(FuzzCompressedCurve)), false, false);
    s_Curve.factory = ProduceObjectOfClass<FuzzCompressedCurve>;
    TypeRegistry::RegisterType(s_Curve);
}

Object* NewObject(const TypeRecord* type)
{
    Object* object = ProduceFuzzObject(type);
    object->Reset();
    object->ResetWithContext();
    return object;
}

[[maybe_unused]] void ReadInto(Object& object, int mode, const uint8_t* data, size_t size)
{
    if (mode == 0)
        ReadFuzzStream(object, data, size);
    else
        ReadFuzzThroughOwnTree(object, data, size, mode >= 2 ? kOldVersions[mode - 2] : kFuzzTreeAsGenerated);
}

// What the renderers, the LOD selection and the start-up ask of a loaded object.
[[maybe_unused]] void Exercise(Object& object)
{
    object.CheckConsistency();
    if (object.IsDerivedFrom(&Renderer::s_TypeRecord))
    {
        Renderer& renderer = static_cast<Renderer&>(object);
        for (int32_t i = 0; i < renderer.GetMaterialCount() && i < 64; ++i)
            (void)renderer.GetSubsetIndex(i);
        renderer.ApplySortingLayerAndOrder();
        (void)renderer.GetLightmapIndexInt(0);
        if (object.IsDerivedFrom(&MeshRenderer::s_TypeRecord))
        {
            // The stored mesh references name nothing loaded: no mesh, no node.
            MeshRenderer& meshRenderer = static_cast<MeshRenderer&>(renderer);
            meshRenderer.UpdateCachedMesh();
            (void)meshRenderer.GetAdditionalVertexStreams();
            (void)meshRenderer.GetStaticBatchIndex();
            for (int32_t slot = 0; slot < 4; ++slot)
                (void)MeshRendererSubMeshForSlot(meshRenderer.GetRendererData(), slot);
            RenderNodeQueue queue(kMemTempJobAlloc);
            queue.GetNodeArray().resize_initialized(1);
            (void)meshRenderer.AddAsRenderNode(queue, 0.0f, 0);
        }
        if (object.IsDerivedFrom(&SkinnedMeshRenderer::s_TypeRecord))
        {
            // Stored weights, bones and bounds with no mesh loaded: nothing to skin.
            SkinnedMeshRenderer& skinned = static_cast<SkinnedMeshRenderer&>(renderer);
            skinned.UpdateCachedMesh();
            (void)skinned.GetActiveBlendShapeCount();
            for (int32_t i = -1; i < 8; ++i)
                (void)skinned.GetBlendShapeWeight(i);
            (void)skinned.GetEffectiveQuality();
            SkinningData::Release(skinned.PrepareSkinning(SkinnedMeshRenderer::kPrepareNoVertexBuffer));
        }
        if (object.IsDerivedFrom(&LineRenderer::s_TypeRecord))
        {
            // The stored positions and parameters (counts unclamped, as scripts may
            // leave them) built into a strip of exactly the reserved size.
            LineRenderer& line = static_cast<LineRenderer&>(renderer);
            (void)line.GetStartWidth();
            (void)line.GetEndColor();
            line.GetWritableParameters().numCornerVertices = line.GetParameters().numCornerVertices * 1000;
            const uint32_t vertexCount = line.CalculateVertexCount();
            const LineParameters& params = line.GetParameters();
            if (vertexCount != 0 && vertexCount <= 65536)
            {
                std::vector<uint8_t> vertices(size_t(vertexCount) * (params.generateLightingData ? kStripLitVertexStride : kStripVertexStride));
                const dynamic_array<Vector3f>& positions = line.GetPositionsRecord().positions;
                BuildStripGeometry(vertices.data(), params, Matrix4x4f::identity, Matrix4x4f::identity, positions.data(),
                    int32_t(positions.size()) + (line.GetLoop() ? 1 : 0), line.GetLoop());
            }
        }
        if (object.IsDerivedFrom(&TrailRenderer::s_TypeRecord))
        {
            TrailRenderer& trail = static_cast<TrailRenderer&>(renderer);
            trail.AddPoint(Vector3f(0, 0, 0), 0.0f);
            trail.AddPoint(Vector3f(1, 0, 0), 1.0f);
            (void)trail.CalculateVertexCount();
            trail.RemoveExpiredPoints(2.0f, false);
            (void)trail.GetPositionCount();
        }
    }
    else if (object.IsDerivedFrom(&BillboardAsset::s_TypeRecord))
    {
        // Stored outlines and indices as they are: the batch planner must refuse what
        // it cannot draw rather than divide by a zero vertex count.
        BillboardAsset& asset = static_cast<BillboardAsset&>(object);
        (void)CalculateBillboardAABB(asset);
        BillboardAssetData* data = asset.AcquireData();
        const BillboardRenderData node{ data, 1.0f, 1.0f, 0.0f, 0.0f, 0 };
        const BillboardRenderData* nodes[2] = { &node, &node };
        dynamic_array<uint32_t> order(kMemTempAlloc);
        dynamic_array<BillboardRun> runs(kMemTempAlloc);
        PlanBillboardRuns(nodes, 2, order, runs);
        data->Release();
    }
    else if (object.IsDerivedFrom(&MeshFilter::s_TypeRecord))
    {
        MeshFilter& filter = static_cast<MeshFilter&>(object);
        (void)filter.GetSharedMeshPPtr();
        filter.AssignMeshToRenderer();
    }
    else if (object.IsDerivedFrom(&LODGroup::s_TypeRecord))
    {
        const LODGroup& group = static_cast<const LODGroup&>(object);
        uint32_t index = 0;
        uint8_t mask = 0;
        for (int32_t i = 0; i < group.GetLODCount(); ++i)
            (void)group.GetLOD(i).renderers.size();
        (void)index;
        (void)mask;
    }
    else if (object.IsDerivedFrom(&QualitySettings::s_TypeRecord))
    {
        QualitySettings& quality = static_cast<QualitySettings&>(object);
        (void)quality.GetCurrent().vSyncCount;
        (void)quality.GetLevelNames();
    }
    else if (object.IsDerivedFrom(&Camera::s_TypeRecord))
    {
        Camera& camera = static_cast<Camera&>(object);
        (void)camera.IsValidToRender();
        (void)camera.GetActualRenderingPath();
        (void)camera.GetTargetTexture();
        (void)camera.GetProjectionMatrix();
        (void)camera.CalculateZBufferParams(false);
        (void)camera.GetCameraBufferWarnings();
    }
    else if (object.IsDerivedFrom(&Light::s_TypeRecord))
    {
        // What light culling and the light setup read of a loaded light.
        Light& light = static_cast<Light&>(object);
        const SharedLightData& data = light.GetLightData();
        (void)IsLightValidForLighting(data);
        (void)data.GetEffectiveRange();
        (void)data.GetLightmapUsage();
        (void)data.GetBakingOutput().lightmapBakeType;
        (void)light.GetCookieSize();
        (void)light.GetShadows();
    }
    else if (object.IsDerivedFrom(&LightProbeProxyVolume::s_TypeRecord))
    {
        // The box, grid and record a loaded volume derives each frame.
        LightProbeProxyVolume& volume = static_cast<LightProbeProxyVolume&>(object);
        volume.UpdateBounds();
        volume.UpdateResolution();
        ProbeVolumeShaderData data;
        volume.GetProbeVolumeData(data);
    }
    else if (object.IsDerivedFrom(&RenderSettings::s_TypeRecord))
    {
        // What a scene's settings derive when they become current (no device here: the
        // shader uploads have nothing to write to).
        RenderSettings& settings = static_cast<RenderSettings&>(object);
        settings.UpdateFinalAmbientProbe();
        settings.UpdateIndirectSpecularColor();
        settings.ApplySettings();
        (void)settings.GetSpotCookie();
        (void)settings.GetCustomReflection();
        (void)CalcExponentialSquaredFog(settings.m_FogDensity, settings.m_LinearFogEnd);
        settings.SetDefaultReflectionResolution(settings.m_DefaultReflectionResolution);
    }
    else if (object.IsDerivedFrom(&ReflectionProbe::s_TypeRecord))
    {
        // What the manager and the capture read of a loaded probe.
        ReflectionProbe& probe = static_cast<ReflectionProbe&>(object);
        (void)probe.GetTexture();
        (void)probe.GetTextureHDRDecodeValues();
        (void)probe.GetWorldBounds();
        (void)ComputeReflectionProbeContextKey(probe);
        (void)probe.IsFinishedRendering(probe.m_PendingRenderId);
    }
    else if (object.IsDerivedFrom(&LightProbes::s_TypeRecord))
    {
        const LightProbes& probes = static_cast<const LightProbes&>(object);
        const LightProbeArrays arrays = probes.GetArrays();
        for (const Vector3f& position : {Vector3f(0.2f, 0.2f, 0.2f), Vector3f(-3.0f, 5.0f, 1.0f)})
        {
            int32_t cell = 0;
            float weights[4] = {};
            float t = 0.0f;
            arrays.FindTetrahedron(position, cell, weights, t);
        }
        (void)probes.FindNonTetrahedralizedProbeSet(Hash128(2, 7));
        ProbeSetLookup lookup;
        probes.GetData().BuildProbeSetLookup(lookup);
        (void)lookup.FindOffset(Hash128(9, 1));
    }
    else if (object.IsDerivedFrom(&FuzzCompressedCurve::s_TypeRecord))
    {
        QuaternionCurve curve;
        if (static_cast<const FuzzCompressedCurve&>(object).curve.DecompressQuaternionCurve(curve) && curve.curve.GetKeyCount() > 0)
        {
            CompressedAnimationCurve again;
            (void)again.CompressQuaternionCurve(curve);
        }
    }
    else if (object.IsDerivedFrom(&GraphicsSettings::s_TypeRecord))
    {
        const GraphicsSettings& graphics = static_cast<const GraphicsSettings&>(object);
        for (int32_t tier = -1; tier <= 3; ++tier)
        {
            (void)graphics.GetTierSettings(tier).useHDR;
            (void)graphics.HasShaderDefine(tier, tier * 11);
        }
        for (int32_t type = -1; type <= 8; ++type)
            (void)graphics.GetBuiltinShaderSettings(type).m_Mode;
    }
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int selector = data[0];
    Object* object = NewObject(kClasses[(selector / kModeCount) % kClassCount]);
    ReadInto(*object, selector % kModeCount, data + 1, size - 1);
    // A stored component's GameObject reference names nothing here.
    if (object->IsDerivedFrom(&Component::s_TypeRecord))
        static_cast<Component*>(object)->SetGameObjectInternal(nullptr);
    Exercise(*object);
    // What was read must write again.
    (void)WriteFuzzStream(*object);
    DeleteObject(object);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses});
    int written = 0;
    for (int c = 0; c < kClassCount; ++c)
    {
        Object* object = NewObject(kClasses[c]);
        if (object->IsDerivedFrom(&Renderer::s_TypeRecord))
        {
            Renderer& renderer = static_cast<Renderer&>(*object);
            renderer.SetMaterialCount(3);
            renderer.SetStaticBatchInfo(1, 2);
            renderer.SetLightmapIndex(4, 0);
        }
        if (object->IsDerivedFrom(&MeshFilter::s_TypeRecord))
            static_cast<MeshFilter*>(object)->SetSharedMesh(12345);
        if (object->IsDerivedFrom(&GraphicsSettings::s_TypeRecord))
        {
            PlatformShaderDefines defines;
            defines.shaderPlatform = 15;
            defines.defines[2].word = 0x30;
            static_cast<GraphicsSettings*>(object)->GetShaderDefinesPerShaderCompiler().push_back(defines);
        }
        if (object->IsDerivedFrom(&Light::s_TypeRecord))
        {
            // A spot light, so that the spot conversions of old versions have work.
            Light& light = static_cast<Light&>(*object);
            light.SetType(kLightSpot);
            light.SetSpotAngle(40.0f);
            light.SetShadows(kLightShadowsSoft);
        }
        if (object->IsDerivedFrom(&LightProbes::s_TypeRecord))
        {
            // One inner cell over four probes and an outer cell past one face.
            LightProbes& probes = static_cast<LightProbes&>(*object);
            LightProbeData& data = probes.GetWritableData();
            const Vector3f positions[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
            data.m_Positions.assign(positions, positions + 5);
            data.m_Tetrahedralization.m_HullRays.assign(positions, positions + 5);
            LightProbeTetrahedron inner;
            inner.indices[0] = 1;
            inner.indices[1] = 2;
            inner.indices[2] = 3;
            inner.neighbors[0] = 1;
            inner.matrix.Set(0, 0, 1.0f);
            inner.matrix.Set(1, 1, 1.0f);
            inner.matrix.Set(2, 2, 1.0f);
            LightProbeTetrahedron outer;
            outer.indices[0] = 1;
            outer.indices[1] = 2;
            outer.indices[2] = 4;
            outer.indices[3] = -1;
            outer.matrix.Set(0, 3, 1.0f);
            data.m_Tetrahedralization.m_Tetrahedra.push_back(inner);
            data.m_Tetrahedralization.m_Tetrahedra.push_back(outer);
            data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(9, 1), 0, 5});
            data.m_NonTetrahedralizedProbeSetIndexMap.push_back({Hash128(9, 1), 0});
            SphericalHarmonicsL2 coefficients[5] = {};
            probes.SetBakedCoefficients(coefficients, 5);
            LightProbeOcclusion occlusion[5];
            occlusion[2].m_OcclusionMaskChannel[1] = 3;
            probes.SetBakedLightOcclusion(occlusion, 5);
        }
        if (object->IsDerivedFrom(&RenderSettings::s_TypeRecord))
        {
            // Linear fog, tri-light ambient at intensity 2 and a stored probe, so that the
            // upgrades of versions 1 and 6 have colours to convert.
            RenderSettings& settings = static_cast<RenderSettings&>(*object);
            settings.m_Fog = true;
            settings.m_FogMode = 1;
            settings.m_LinearFogStart = 5.0f;
            settings.m_LinearFogEnd = 30.0f;
            settings.m_AmbientMode = 1;
            settings.m_AmbientIntensity = 2.0f;
            settings.m_AmbientProbe[0] = 0.5f;
            settings.m_ReflectionBounces = 2;
        }
        if (object->IsDerivedFrom(&ReflectionProbe::s_TypeRecord))
        {
            // A realtime probe of intensity 0.5 (converted from linear at version 1).
            ReflectionProbe& probe = static_cast<ReflectionProbe&>(*object);
            probe.m_Mode = ReflectionProbe::kModeRealtime;
            probe.m_IntensityMultiplier = 0.5f;
            probe.m_Resolution = 4000;
            probe.m_CullingMask = 0x55u;
        }
        if (object->IsDerivedFrom(&FuzzCompressedCurve::s_TypeRecord))
        {
            QuaternionCurve curve;
            curve.path = "Hips";
            curve.curve.GetKeysForEditing().push_back(KeyframeQuaternion(0.0f, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)));
            KeyframeQuaternion turned(0.5f, Quaternionf(0.0f, 0.70710678f, 0.0f, 0.70710678f));
            turned.outSlope = Quaternionf(0.0f, 0.5f, 0.0f, -0.5f);
            curve.curve.GetKeysForEditing().push_back(turned);
            (void)static_cast<FuzzCompressedCurve&>(*object).curve.CompressQuaternionCurve(curve);
        }
        if (object->IsDerivedFrom(&LineRenderer::s_TypeRecord))
        {
            // Corners, caps and lighting, so that the strip's every writer has work.
            LineRenderer& line = static_cast<LineRenderer&>(*object);
            line.SetPositionsCount(4);
            line.SetPosition(2, Vector3f(1, 1, 0));
            line.SetLoop(true);
            LineParameters& params = line.GetWritableParameters();
            params.numCornerVertices = 3;
            params.numCapVertices = 2;
            params.generateLightingData = 1;
            params.widthCurve.AddKey(Keyframe(1.0f, 0.5f));
        }
        if (object->IsDerivedFrom(&TrailRenderer::s_TypeRecord))
            static_cast<TrailRenderer*>(object)->GetWritableParameters().textureMode = 3;
        if (object->IsDerivedFrom(&BillboardAsset::s_TypeRecord))
        {
            BillboardAsset& asset = static_cast<BillboardAsset&>(*object);
            const Vector4f images[2] = { Vector4f(0, 0, 0.5f, 0.5f), Vector4f(0.5f, 0, -0.5f, -0.5f) };
            const Vector2f outline[4] = { Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1) };
            const uint16_t indices[6] = { 0, 1, 2, 0, 2, 3 };
            asset.SetWidth(2.0f);
            asset.SetHeight(3.0f);
            asset.SetImageTexCoords(images, 2);
            asset.SetVertices(outline, 4);
            asset.SetIndices(indices, 6);
        }
        if (object->IsDerivedFrom(&BillboardRenderer::s_TypeRecord))
            static_cast<BillboardRenderer*>(object)->SetBillboard(54321);
        const dynamic_array<uint8_t> stream = WriteFuzzStream(*object);
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            const std::string path = folder + "/" + kClasses[c]->className + "-" + std::to_string(mode);
            if (!WriteFuzzSeedFile(path, uint8_t(c * kModeCount + mode), stream.data(), stream.size()))
                return 1;
            ++written;
        }
        DeleteObject(object);
    }
    printf("%d seeds\n", written);
    return 0;
}
