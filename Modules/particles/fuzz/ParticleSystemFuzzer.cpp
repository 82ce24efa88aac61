// Fuzz target of the particle system's stored forms: the first byte of an input picks the
// class (ParticleSystem or ParticleSystemRenderer) and how the rest is read (streamed,
// through the current type tree, or through that tree marked as an older version), and
// what was read is used as the player does: a read system plays and runs ten update
// steps, and a geometry job writes its billboards (or, in mesh mode, its mesh particles
// over a small mesh of the fuzzer's own) into a chunk in memory. Whatever was read must
// write again.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (records of the engine's own writers) into that folder instead of fuzzing.

#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleBillboards.h"
#include "Modules/particles/renderer/ParticleMeshParticles.h"
#include "Modules/particles/renderer/ParticleTrails.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// 0 streamed, 1 through the current tree, 2 and up through the tree marked as one of
// these versions.
constexpr int32_t kOldVersions[] = { 1, 2, 3, 4 };
constexpr int kModeCount = 2 + int(sizeof(kOldVersions) / sizeof(kOldVersions[0]));
// Runs stay short: the limit a read system may emit up to.
constexpr int32_t kMaxFuzzParticles = 4096;

const TypeRecord* const kClasses[] = { &ParticleSystem::s_TypeRecord, &ParticleSystemRenderer::s_TypeRecord };
constexpr int kClassCount = 2;

// The classes this target reads beyond the core module's.
void RegisterFuzzedClasses()
{
    RegisterParticleSystemType();
    RegisterParticleSystemRendererType();
}

// The mesh mesh-mode renderers draw: a quad of two triangles with normals, colours and
// texture coordinates, made once and kept for the whole run.
Mesh* FuzzMesh()
{
    static Mesh* s_Mesh = nullptr;
    if (s_Mesh != nullptr)
        return s_Mesh;
    s_Mesh = static_cast<Mesh*>(ProduceFuzzObject(&Mesh::s_TypeRecord));
    const Vector3f positions[4] = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } };
    const Vector3f normals[4] = { { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 } };
    const ColorRGBA32 colors[4] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 127, 127, 127, 127 } };
    const Vector2f uvs[4] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    s_Mesh->SetVertices(positions, 4);
    s_Mesh->SetNormals(normals, 4);
    s_Mesh->SetColors32(colors, 4);
    s_Mesh->SetUV2D(0, uvs, 4);
    s_Mesh->SetSubMeshCount(1, false);
    const uint16_t triangles[6] = { 0, 1, 2, 0, 2, 3 };
    s_Mesh->SetTriangles(triangles, 6, 0, 0, Mesh::kSource16Bit, 0);
    s_Mesh->SetIsReadable(true);
    return s_Mesh;
}

void ReadInto(Object& object, int mode, const uint8_t* data, size_t size)
{
    if (mode == 0)
    {
        ReadFuzzStream(object, data, size);
        return;
    }
    TypeTree tree;
    GenerateFuzzTree(tree, object);
    if (mode >= 2)
    {
        // The component and the modules with older forms of their own are read as that version.
        const int16_t version = int16_t(kOldVersions[mode - 2]);
        tree.Root()->m_Version = version;
        for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
            if (strcmp(child.GetTypeName(), "ShapeModule") == 0 || strcmp(child.GetTypeName(), "SubModule") == 0)
                child->m_Version = version;
    }
    ReadFuzzThroughTree(object, tree, data, size);
}

// A fixed world for the collision and trigger passes: the floor y = 0 (collider 55 on
// body 66), which every sphere reaching it hits and is inside of, pushing the body.
class FixedFloor final : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f&, const Vector3f&, int32_t, int32_t, RaycastModuleHit&, float) override { return false; }
    void CollideParticles(float, const SweptSphereBatch4* blocks, size_t blockCount, uint32_t windowEnd, const ParticleCollisionQuerySettings&,
        dynamic_array<ParticleCollisionRecord>& records, dynamic_array<ParticleColliderForce>& forces) override
    {
        for (size_t i = 0; i < blockCount * 4; ++i)
        {
            const SweptSphereBatch4::Element slot = SweptSphereBatch4::GetElement(blocks, i);
            if (uint32_t(slot.index) >= windowEnd || !(std::min(slot.first.y, slot.second.y) <= slot.radius))
                continue;
            records.push_back({uint32_t(slot.index), slot.first, slot.second - slot.first, Vector3f(0, 1, 0),
                Vector3f(slot.second.x, 0, slot.second.z), 55, 66});
            forces.push_back({Vector3f(0, -1, 0), slot.second, 66});
        }
    }
    void TestParticleOverlaps(SweptSphereBatch4* groups, size_t groupCount, Component* const*, size_t) override
    {
        for (size_t i = 0; i < groupCount * 4; ++i)
        {
            SweptSphereBatch4::Element slot = SweptSphereBatch4::GetElement(groups, i);
            slot.flag = slot.second.y <= slot.radius;
            SweptSphereBatch4::SetElement(groups, i, slot);
        }
    }
};
FixedFloor s_FixedFloor;

// Plays the system on a GameObject of its own, runs ten update steps and writes its
// billboards as a geometry job does, with a renderer of the defaults (or the given one).
void Exercise(ParticleSystem& system, ParticleSystemRenderer& renderer)
{
    system.CheckConsistency();
    renderer.CheckConsistency();
    InitialModule& initial = system.GetModules().initial;
    initial.maxNumParticles = std::min(initial.maxNumParticles, kMaxFuzzParticles);
    GameObject* gameObject = CreateGameObjectWithComponents("Fuzz", "Transform", nullptr);
    if (gameObject == nullptr)
        return;
    gameObject->AddComponentAtEnd(&system);
    system.Play(false);
    ParticleSystemUpdateData data;
    data.system = &system;
    data.settings = &system.GetSettings();
    data.state = &system.GetState();
    ShapeModule& shape = system.GetModules().shape;
    for (int step = 0; step < 10; ++step)
    {
        shape.PrepareMeshSnapshot(system, Matrix4x4f::identity);
        ParticleSystem::UpdateSystem(data, 0, 0, 1.0f / 30.0f);
        shape.ReleaseMeshSnapshot();
    }
    // Three more steps against the fixed world, with the stored collision settings in
    // world mode and a trigger of the stored actions naming it.
    RaycastModuleInterface* previous = GetRaycastModule();
    SetRaycastModule(&s_FixedFloor);
    CollisionModule& worldCollision = system.GetModules().collision;
    worldCollision.SetEnabled(true);
    worldCollision.type = 1;
    worldCollision.collisionMode = 0;
    TriggerModule& trigger = system.GetModules().trigger;
    trigger.SetEnabled(true);
    data.PrepareCollisionPlanes();
    data.triggerColliders = TriggerColliders();
    data.triggerColliders.colliders3D[0] = &system;
    data.triggerColliders.count3D = 1;
    for (int step = 0; step < 3; ++step)
    {
        ParticleSystem::UpdateSystem(data, 0, int32_t(step * 7), 1.0f / 30.0f);
        system.GetState().collisionForces.clear();
    }
    data.ReleaseCollisionPlanes();
    SetRaycastModule(previous);
    for (dynamic_array<int32_t>& list : system.GetParticleArrays().triggerLists)
        list.clear();
    ParticleSystem* targets[8];
    int32_t birth = 0, collision = 0, death = 0;
    SubModule& sub = system.GetModules().sub;
    if (sub.subEmitters.size() <= 8)
        (void)sub.GetSubEmitterSystems(targets, nullptr, birth, collision, death);

    if (renderer.m_RenderMode == kParticleRenderMesh)
    {
        renderer.SetMeshID(0, FuzzMesh()->GetInstanceID());
        renderer.UpdateCachedMesh();
    }
    renderer.BuildVertexLayout();
    int32_t streams[64];
    (void)renderer.GetActiveVertexStreams(streams, 64);
    ParticleGeometryJobRecord record;
    record.particles = &system.GetParticleArrays();
    record.modules = &system.GetModules();
    PrepareGeometryJobRecord(record, renderer, system, Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, -5.0f));
    const size_t groups = (system.GetParticleCount() + 3) / 4;
    std::vector<uint8_t> chunk(groups * 16 * std::max<uint32_t>(record.vertexStride, 1));
    if (!chunk.empty() && record.vertexStride != 0)
        WriteParticleBillboards(record, chunk.data());
    std::vector<uint16_t> indices(groups * 4 * 6);
    WriteParticleQuadIndices(indices.data(), uint32_t(groups * 4));
    if (renderer.m_RenderMode == kParticleRenderMesh &&
        PrepareMeshParticleBlock(record.meshBlock, renderer, system.GetParticleArrays()) && record.meshBlock.vertexCount != 0)
    {
        const MeshParticleBlock& block = record.meshBlock;
        std::vector<uint8_t> meshVertices(size_t(block.vertexCount) * std::max<uint32_t>(record.vertexStride, 1));
        std::vector<uint8_t> meshIndices(size_t(block.indexCount) * (block.indexFormat == 1 ? 4 : 2) + 4);
        if (block.meshCount == 1)
            (void)BuildMeshParticles(record, meshVertices.data(), meshIndices.data());
        else
            (void)BuildMeshParticlesMultiMesh(record, meshVertices.data(), meshIndices.data());
    }
    record.meshBlock.Release();
    // The trail job, into exactly the vertices the render entry would reserve.
    if (system.GetModules().trail.GetEnabled())
    {
        ParticleTrailJobRecord trailRecord;
        FillParticleTrailJobRecord(trailRecord, renderer, system, Matrix4x4f::identity, Matrix4x4f::identity);
        const uint32_t trailVertices = CountParticleTrailVertices(system.GetModules(), system.GetParticleArrays());
        std::vector<uint8_t> trailChunk(size_t(trailVertices) * kStripLitVertexStride);
        (void)WriteParticleTrails(trailRecord, trailChunk.empty() ? nullptr : trailChunk.data(), trailVertices);
    }
    dynamic_array<ParticleDrawRange> ranges(kMemTempAlloc);
    ParticleRenderNodeData node;
    node.frame.particleCount = uint32_t(system.GetParticleCount());
    node.frame.frameVertexStride = record.vertexStride;
    node.renderMode = renderer.m_RenderMode;
    (void)AppendParticleDrawRanges(node, ranges);
    system.Stop(0);
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(system);
    gameObject->RemoveComponentAtIndex(gameObject->GetComponentCount() - 1);
    system.SetGameObjectInternal(nullptr);
    DestroyObjectImmediate(gameObject);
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
    const TypeRecord* type = kClasses[(selector / kModeCount) % kClassCount];
    Object* object = ProduceFuzzObject(type);
    ReadInto(*object, selector % kModeCount, data + 1, size - 1);
    // A stored component's GameObject reference names nothing here.
    static_cast<Component*>(object)->SetGameObjectInternal(nullptr);
    if (type == &ParticleSystem::s_TypeRecord)
    {
        auto* renderer = static_cast<ParticleSystemRenderer*>(ProduceFuzzObject(&ParticleSystemRenderer::s_TypeRecord));
        Exercise(*static_cast<ParticleSystem*>(object), *renderer);
        DeleteObject(renderer);
    }
    else
    {
        auto* system = static_cast<ParticleSystem*>(ProduceFuzzObject(&ParticleSystem::s_TypeRecord));
        system->GetModules().emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 100.0f);
        Exercise(*system, *static_cast<ParticleSystemRenderer*>(object));
        DeleteObject(system);
    }
    (void)WriteFuzzStream(*object);
    DeleteObject(object);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses});
    int written = 0;
    for (int c = 0; c < kClassCount; ++c)
        for (int variant = 0; variant < (c == 0 ? 20 : 4); ++variant)
        {
            Object* object = ProduceFuzzObject(kClasses[c]);
            if (variant >= 2 && variant < 7 && c == 0)
            {
                // Shapes that place their particles, each with another way along its
                // arc or line, and a list of sub-emitters naming systems of no file.
                ParticleSystem& system = *static_cast<ParticleSystem*>(object);
                ShapeModule& shape = system.GetModules().shape;
                const int32_t types[] = { ShapeModule::kConeBody, ShapeModule::kDisc, ShapeModule::kLineSegment, ShapeModule::kTorus, ShapeModule::kConeBase };
                shape.SetEnabled(true);
                shape.type = types[variant - 2];
                shape.arc.mode = int32_t(variant % 4);
                shape.radius.mode = int32_t((variant + 1) % 4);
                shape.arc.spread = 0.25f;
                shape.radiusThickness = 0.5f;
                shape.randomDirectionAmount = 0.3f;
                shape.sphericalDirectionAmount = 0.2f;
                shape.randomPositionAmount = 0.1f;
                shape.alignToDirection = 1;
                shape.m_Rotation = Vector3f(10.0f, 20.0f, 30.0f);
                if (variant == 6)
                {
                    shape.arc.value = 0.0f;
                    SubModule& sub = system.GetModules().sub;
                    sub.SetEnabled(true);
                    sub.subEmitters.push_back(SubEmitterData { 12345, 2, 7 });
                    sub.subEmitters.push_back(SubEmitterData { 0, 0, 0 });
                }
            }
            if (variant >= 7 && variant < 13 && c == 0)
            {
                // The shapes that fill volumes, faces and edges, and the mesh shapes naming
                // objects of no file (each seed is also read as the older forms).
                ParticleSystem& system = *static_cast<ParticleSystem*>(object);
                ShapeModule& shape = system.GetModules().shape;
                const int32_t types[] = { ShapeModule::kSphereVolume, ShapeModule::kHemisphereVolume, ShapeModule::kBoxFaces, ShapeModule::kBoxEdges,
                    ShapeModule::kMeshAsset, ShapeModule::kSkinnedRendererMesh };
                shape.SetEnabled(true);
                shape.type = types[variant - 7];
                shape.radiusThickness = 0.25f;
                shape.boxThickness = Vector3f(0.5f, 0.0f, 1.0f);
                shape.m_Scale = Vector3f(2.0f, 1.0f, 0.5f);
                shape.placementMode = int32_t(variant % 3);
                shape.m_Mesh = 777;
                shape.m_SkinnedMeshRenderer = 778;
                shape.m_UseMeshMaterialIndex = 1;
                shape.m_MeshMaterialIndex = 2;
                if (variant == 12)
                {
                    SubModule& sub = system.GetModules().sub;
                    sub.SetEnabled(true);
                    sub.subEmitters.push_back(SubEmitterData { 0, 0, 15 });
                }
            }
            if (variant == 1 && c == 0)
            {
                // The fountain's settings.
                ParticleSystem& system = *static_cast<ParticleSystem*>(object);
                system.GetSettings().moveWithTransform = 1;
                system.GetSettings().autoRandomSeed = 0;
                system.GetSettings().randomSeed = 4242;
                ParticleSystemModules& modules = system.GetModules();
                modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 1.6f);
                modules.initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 3.5f);
                modules.initial.startSpeed.SetMinScalar(2.5f);
                modules.initial.startColor.SetMode(kMinMaxGradientTwoColors);
                modules.initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.6f);
                modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 60.0f);
                modules.emission.SetBurstCount(1);
                modules.emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 25.0f);
                modules.rotation.SetEnabled(true);
                modules.color.SetEnabled(true);
                modules.inheritVelocity.SetEnabled(true);
            }
            if (variant >= 18 && c == 0)
            {
                // Trails: per-particle histories in world space with lighting data and
                // dead particles kept, or ribbons split by group over three ribbons; and
                // lights.
                ParticleSystem& system = *static_cast<ParticleSystem*>(object);
                TrailModule& trail = system.GetModules().trail;
                trail.SetEnabled(true);
                // Lights on half the particles (evenly, or at random), their template
                // naming a light of no file.
                LightsModule& lights = system.GetModules().lights;
                lights.SetEnabled(true);
                lights.ratio = 0.5f;
                lights.randomDistribution = variant == 19 ? 1 : 0;
                lights.light = 4242;
                trail.minVertexDistance = 0.0f;
                trail.widthOverTrail.Reset(kMinMaxCurveCurve, 0.5f);
                trail.colorOverTrail.SetMode(kMinMaxGradientSingleGradient);
                trail.colorOverLifetime.SetMode(kMinMaxGradientTwoColors);
                if (variant == 18)
                {
                    trail.worldSpace = 1;
                    trail.generateLightingData = 1;
                    trail.dieWithParticles = 0;
                    trail.textureMode = 1;
                    trail.ratio = 0.5f;
                }
                else
                {
                    trail.mode = TrailModule::kModeRibbon;
                    trail.ribbonCount = 3;
                    trail.splitSubEmitterRibbons = 1;
                    trail.textureMode = 3;
                    system.GetModules().size.SetEnabled(true);
                    system.GetModules().size.separateAxes = 1;
                }
            }
            if (variant >= 13 && variant < 15 && c == 0)
            {
                // The looks: colour and size over lifetime and by speed, a texture
                // sheet (a random row of a 2 x 2 grid, or a sprite list naming objects of
                // no file) and both custom-data streams.
                ParticleSystem& system = *static_cast<ParticleSystem*>(object);
                ParticleSystemModules& modules = system.GetModules();
                modules.color.SetEnabled(true);
                modules.colorBySpeed.SetEnabled(true);
                modules.size.SetEnabled(true);
                modules.size.separateAxes = 1;
                modules.sizeBySpeed.SetEnabled(true);
                modules.sizeBySpeed.range = Vector2f(0.5f, 3.0f);
                UVModule& uv = modules.uv;
                uv.SetEnabled(true);
                uv.tilesX = 2;
                uv.tilesY = 2;
                uv.animationType = 1;
                uv.cycles = 2.0f;
                uv.flipU = 0.5f;
                if (variant == 14)
                {
                    uv.mode = 1;
                    uv.AddSprite(4321);
                    uv.AddSprite(0);
                }
                CustomDataModule& custom = modules.customData;
                custom.SetEnabled(true);
                custom.mode[0] = CustomDataModule::kModeVector;
                custom.vectorComponentCount[0] = 3;
                custom.vector[1].Reset(kMinMaxCurveTwoConstants, 20.0f);
                custom.mode[1] = CustomDataModule::kModeColor;
                custom.color[1].SetMode(kMinMaxGradientTwoColors);
            }
            if (variant >= 15 && variant < 18 && c == 0)
            {
                // Motion: velocity and force over lifetime, their limit with drag, wind,
                // 3D noise with its size share; world collision (3D with the cache, 2D
                // exact, or 3D at the lowest quality in local space) and triggers of every
                // action naming a component of no file.
                ParticleSystem& system = *static_cast<ParticleSystem*>(object);
                ParticleSystemModules& modules = system.GetModules();
                system.GetSettings().moveWithTransform = variant == 17 ? 0 : 1;
                modules.velocity.SetEnabled(true);
                modules.velocity.y.Reset(kMinMaxCurveTwoConstants, -2.0f);
                modules.force.SetEnabled(true);
                modules.force.y.Reset(kMinMaxCurveConstant, -4.0f);
                modules.force.randomizePerFrame = variant == 16 ? 1 : 0;
                modules.clampVelocity.SetEnabled(true);
                modules.clampVelocity.magnitude.Reset(kMinMaxCurveConstant, 4.0f);
                modules.clampVelocity.drag.Reset(kMinMaxCurveConstant, 0.5f);
                modules.clampVelocity.separateAxis = variant == 16 ? 1 : 0;
                modules.externalForces.SetEnabled(true);
                modules.noise.SetEnabled(true);
                modules.noise.quality = 2;
                modules.noise.strength.Reset(kMinMaxCurveConstant, 0.3f);
                modules.noise.sizeAmount.Reset(kMinMaxCurveConstant, 0.5f);
                CollisionModule& collision = modules.collision;
                collision.SetEnabled(true);
                collision.type = 1;
                collision.collisionMode = variant == 16 ? 1 : 0;
                collision.quality = variant == 15 ? 1 : variant == 17 ? 2 : 0;
                collision.collisionMessages = 1;
                collision.colliderForce = 2.0f;
                collision.m_Bounce.Reset(kMinMaxCurveConstant, 0.4f);
                TriggerModule& trigger = modules.trigger;
                trigger.SetEnabled(true);
                trigger.inside = TriggerModule::kCallback;
                trigger.enter = variant == 15 ? TriggerModule::kCallback : TriggerModule::kKill;
                trigger.exit = variant == 17 ? TriggerModule::kKill : TriggerModule::kCallback;
                trigger.collisionShapes[0] = 5555;
            }
            if (variant >= 2 && c == 1)
            {
                // Mesh particles: sorted and facing, or with a custom list carrying
                // per-vertex indices, centres and the second coordinate set.
                ParticleSystemRenderer& renderer = *static_cast<ParticleSystemRenderer*>(object);
                renderer.m_RenderMode = kParticleRenderMesh;
                renderer.m_SortMode = 1;
                renderer.m_RenderAlignment = 3;
                renderer.m_Pivot = Vector3f(0.1f, 0.2f, 0.3f);
                if (variant == 3)
                {
                    renderer.m_RenderAlignment = 4;
                    const int32_t streams[] = { kParticleStreamPosition, kParticleStreamColor, kParticleStreamUV, kParticleStreamUV2,
                        kParticleStreamVertexIndex, kParticleStreamCenter, kParticleStreamVelocity, kParticleStreamSpeed };
                    renderer.SetActiveVertexStreams(streams, 8);
                }
            }
            if (variant == 1 && c == 1)
            {
                ParticleSystemRenderer& renderer = *static_cast<ParticleSystemRenderer*>(object);
                renderer.m_RenderMode = kParticleRenderStretch;
                renderer.m_Pivot = Vector3f(0.2f, 0.4f, 0.0f);
                const int32_t streams[] = { 0, 3, 4, 5, 13, 24 };
                renderer.SetActiveVertexStreams(streams, 6);
            }
            const dynamic_array<uint8_t> stream = WriteFuzzStream(*object);
            for (int mode = 0; mode < kModeCount; ++mode)
            {
                const std::string path = folder + "/" + kClasses[c]->className + "-" + std::to_string(variant) + "-" + std::to_string(mode);
                if (!WriteFuzzSeedFile(path, uint8_t(c * kModeCount + mode), stream.data(), stream.size()))
                    return 1;
                ++written;
            }
            DeleteObject(object);
        }
    std::printf("wrote %d particle system seeds\n", written);
    return written > 0 ? 0 : 1;
}
