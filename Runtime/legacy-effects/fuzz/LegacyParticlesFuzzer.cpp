// Fuzz target of the legacy particles: an input names a mesh (vertices, 16- or 32-bit
// indices of a triangle list or strip, indices past the vertices included) and the stored
// forms of an emitter (ellipsoid or mesh), an animator, a world collider and a renderer,
// read streamed, through their current type trees, or through trees whose layer masks are
// of the older BitField version. The components then run ten frame steps on a GameObject
// of their own, colliding with the floor y = 0, and the renderer's quads are written into
// memory. Whatever was read must write again.
//
// Input: byte 0 the read mode, byte 1 flags (1 mesh emitter, 2 strip, 4 32-bit indices,
// 8 an animator, 16 a collider), byte 2 the vertex count (mod 33), byte 3 the index count
// (mod 65), three bytes per vertex, one byte per index, then four stored forms, each
// a little-endian 16-bit length and its bytes.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (records of the engine's own writers) into that folder instead of fuzzing.

#include "Runtime/legacy-effects/EllipsoidParticleEmitter.h"
#include "Runtime/legacy-effects/LegacyParticlesModule.h"
#include "Runtime/legacy-effects/MeshParticleEmitter.h"
#include "Runtime/legacy-effects/ParticleAnimator.h"
#include "Runtime/legacy-effects/ParticleRenderer.h"
#include "Runtime/legacy-effects/WorldParticleCollider.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int kModeCount = 3;
// Runs stay short: the emission bound of a read emitter.
constexpr float kMaxFuzzEmission = 2000.0f;

// The floor y = 0, struck from above.
class FloorRaycasts : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f& origin, const Vector3f& direction, int32_t, int32_t, RaycastModuleHit& hit, float maxDistance) override
    {
        if (!(direction.y < 0.0f) || !(origin.y >= 0.0f))
            return false;
        const float t = origin.y / -direction.y;
        if (!(t <= maxDistance))
            return false;
        hit.point = origin + direction * t;
        hit.normal = Vector3f(0, 1, 0);
        hit.distance = t;
        hit.collider = nullptr;
        return true;
    }
};
FloorRaycasts s_Floor;

// The classes this target reads beyond the core module's.
void RegisterFuzzedClasses()
{
    RegisterModule_ParticlesLegacy();
}

void StartEngine()
{
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses});
    SetRaycastModule(&s_Floor);
}

// Marks every BitField of the tree as of version 1.
void MarkBitFieldsOld(TypeTreeIterator node)
{
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
    {
        if (std::string(child.GetTypeName()) == "BitField")
            child->m_Version = 1;
        MarkBitFieldsOld(child);
    }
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
    if (mode == 2)
        MarkBitFieldsOld(tree.Root());
    ReadFuzzThroughTree(object, tree, data, size);
}

// Reads the next length-prefixed stored form; empty past the end.
struct Cursor
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    void Chunk(const uint8_t*& out, size_t& length)
    {
        const size_t n = size_t(Byte()) | size_t(Byte()) << 8;
        out = data + std::min(at, size);
        length = std::min(n, size - std::min(at, size));
        at += length;
    }
};

Mesh* MakeMesh(Cursor& input, uint8_t flags)
{
    const uint32_t vertices = input.Byte() % 33;
    const uint32_t indexCount = input.Byte() % 65;
    std::vector<Vector3f> positions(vertices);
    for (Vector3f& p : positions)
    {
        p.x = float(int(input.Byte()) - 128) / 16.0f;
        p.y = float(int(input.Byte()) - 128) / 16.0f;
        p.z = float(int(input.Byte()) - 128) / 16.0f;
    }
    std::vector<uint32_t> indices(indexCount);
    for (uint32_t& i : indices)
        i = input.Byte();
    Mesh* mesh = ProduceFuzzObject<Mesh>();
    if (vertices > 0)
        mesh->SetVertices(positions.data(), vertices);
    if ((flags & 4) != 0)
        mesh->SetIndexFormat(kMeshIndexFormat32);
    mesh->SetSubMeshIndexData(0, indexCount, indices.data(), (flags & 2) != 0 ? kPrimitiveTriangleStrip : kPrimitiveTriangles, 0);
    return mesh;
}

void Exercise(ParticleEmitter& emitter, ParticleAnimator* animator, WorldParticleCollider* collider, ParticleRenderer& renderer)
{
    emitter.minEmission = std::min(emitter.minEmission, kMaxFuzzEmission);
    emitter.maxEmission = std::min(emitter.maxEmission, kMaxFuzzEmission);
    renderer.CheckConsistency();
    GameObject* gameObject = CreateGameObjectWithComponents("Fuzz", "Transform", nullptr);
    if (gameObject == nullptr)
        return;
    std::vector<Component*> added = {&emitter};
    if (animator != nullptr)
        added.push_back(animator);
    if (collider != nullptr)
        added.push_back(collider);
    for (Component* component : added)
        gameObject->AddComponentAtEnd(component);
    for (int step = 0; step < 10; ++step)
        emitter.UpdateEmitter(1.0f / 30.0f);
    emitter.EmitParticles(int32_t(emitter.GetParticles().size() % 7) - 2, 30.0f);

    LegacyParticleArray& particles = emitter.GetParticles();
    LegacyParticleDrawData data = {};
    data.emitterMatrix = Matrix4x4f::identity;
    data.viewMatrix = Matrix4x4f::identity;
    data.cameraRotation = Quaternionf(0, 0, 0, 1);
    data.cameraVelocity = Vector3f(0.5f, 0, 0);
    data.sizeLimitSlope = -0.1f;
    data.cameraVelocityScale = renderer.m_CameraVelocityScale;
    data.velocityScale = renderer.m_VelocityScale;
    data.lengthScale = renderer.m_LengthScale;
    data.renderMode = renderer.m_StretchParticles;
    data.totalFrames = renderer.GetTotalFrames();
    data.worldSpace = emitter.GetInfo().useWorldSpace;
    data.particleCount = int32_t(particles.size());
    data.particles = particles.data();
    data.uvFrameCount = int32_t(renderer.GetUVFrames().size());
    data.uvFrames = renderer.GetUVFrames().data();
    std::vector<LegacyParticleVertex> quads(particles.size() * 4 + 1);
    (void)WriteLegacyParticleQuads(data, quads.data());

    for (size_t i = added.size(); i-- > 0;)
    {
        gameObject->RemoveComponentAtIndex(gameObject->GetComponentCount() - 1);
        added[i]->SetGameObjectInternal(nullptr);
    }
    DestroyObjectImmediate(gameObject);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Cursor input{data, size};
    const int mode = input.Byte() % kModeCount;
    const uint8_t flags = input.Byte();
    Mesh* mesh = MakeMesh(input, flags);
    ParticleEmitter* emitter = (flags & 1) != 0 ? static_cast<ParticleEmitter*>(ProduceFuzzObject<MeshParticleEmitter>()) : ProduceFuzzObject<EllipsoidParticleEmitter>();
    auto* animator = (flags & 8) != 0 ? ProduceFuzzObject<ParticleAnimator>() : nullptr;
    auto* collider = (flags & 16) != 0 ? ProduceFuzzObject<WorldParticleCollider>() : nullptr;
    auto* renderer = ProduceFuzzObject<ParticleRenderer>();
    renderer->Reset();
    Object* const read[4] = {emitter, animator, collider, renderer};
    for (Object* object : read)
    {
        const uint8_t* chunk = nullptr;
        size_t length = 0;
        input.Chunk(chunk, length);
        if (object == nullptr)
            continue;
        ReadInto(*object, mode, chunk, length);
        // A stored component's GameObject reference names nothing here.
        static_cast<Component*>(object)->SetGameObjectInternal(nullptr);
    }
    if ((flags & 1) != 0)
        static_cast<MeshParticleEmitter*>(emitter)->SetMeshID(mesh->GetInstanceID());
    Exercise(*emitter, animator, collider, *renderer);
    for (Object* object : read)
        if (object != nullptr)
        {
            (void)WriteFuzzStream(*object);
            DeleteObject(object);
        }
    DeleteObject(mesh);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    int written = 0;
    // Flags: ellipsoid alone; mesh emitter on a list with animator and collider; on a
    // strip; on 32-bit indices; with indices past the vertices.
    const uint8_t kFlags[] = {8 | 16, 1 | 8 | 16, 1 | 2 | 8 | 16, 1 | 4 | 8, 1 | 8 | 16};
    for (int variant = 0; variant < 2; ++variant)
    {
        auto* ellipsoid = ProduceFuzzObject<EllipsoidParticleEmitter>();
        auto* mesh = ProduceFuzzObject<MeshParticleEmitter>();
        auto* animator = ProduceFuzzObject<ParticleAnimator>();
        auto* collider = ProduceFuzzObject<WorldParticleCollider>();
        auto* renderer = ProduceFuzzObject<ParticleRenderer>();
        renderer->Reset();
        collider->Reset();
        ellipsoid->worldVelocity = mesh->worldVelocity = Vector3f(0, -5, 0);
        ellipsoid->m_Ellipsoid = Vector3f(1, 0.5f, 1);
        animator->force = Vector3f(0, -3, 0);
        collider->minKillVelocity = 0.5f;
        collider->sendCollisionMessage = true;
        if (variant == 1)
        {
            // Hostile values: a render mode outside 0 … 5 and negative reserves.
            ellipsoid->minEmission = mesh->minEmission = -10.0f;
            ellipsoid->maxEnergy = mesh->maxEnergy = -1.0f;
            ellipsoid->m_OneShot = true;
            mesh->m_InterpolateTriangles = true;
            animator->SetAutodestruct(true);
            collider->collidesWith = 0x20u;
            renderer->m_StretchParticles = 9;
            renderer->SetUVAnimationXTile(4);
            renderer->SetUVAnimationYTile(2);
            renderer->SetUVAnimationCycles(3.0f);
        }
        else
            renderer->m_StretchParticles = kLegacyParticleSortedCameraFacing;
        for (size_t f = 0; f < sizeof(kFlags); ++f)
        {
            const uint8_t flags = kFlags[f];
            Object* emitter = (flags & 1) != 0 ? static_cast<Object*>(mesh) : ellipsoid;
            const dynamic_array<uint8_t> forms[4] = {WriteFuzzStream(*emitter), WriteFuzzStream(*animator), WriteFuzzStream(*collider), WriteFuzzStream(*renderer)};
            // A square of two triangles (a strip of four), its last index past the
            // vertices for the last flag set.
            std::vector<uint8_t> input = {0, flags, 4, 6, 128, 160, 128, 144, 160, 128, 144, 160, 144, 128, 160, 144};
            const uint8_t list[6] = {0, 1, 2, 0, 2, uint8_t(f == 4 ? 9 : 3)};
            const uint8_t strip[6] = {0, 1, 3, 2, 2, 2};
            const uint8_t* indices = (flags & 2) != 0 ? strip : list;
            input.insert(input.end(), indices, indices + 6);
            for (const dynamic_array<uint8_t>& form : forms)
            {
                input.push_back(uint8_t(form.size() & 0xFF));
                input.push_back(uint8_t(form.size() >> 8));
                input.insert(input.end(), form.begin(), form.end());
            }
            for (int mode = 0; mode < kModeCount; ++mode)
            {
                input[0] = uint8_t(mode);
                const std::string path = folder + "/legacy-particles-" + std::to_string(variant) + "-" + std::to_string(f) + "-" + std::to_string(mode);
                FILE* file = fopen(path.c_str(), "wb");
                if (file == nullptr)
                    return 1;
                fwrite(input.data(), 1, input.size(), file);
                fclose(file);
                ++written;
            }
        }
        for (Object* object : {static_cast<Object*>(ellipsoid), static_cast<Object*>(mesh), static_cast<Object*>(animator),
                 static_cast<Object*>(collider), static_cast<Object*>(renderer)})
            DeleteObject(object);
    }
    std::printf("wrote %d legacy particle seeds\n", written);
    return written > 0 ? 0 : 1;
}
