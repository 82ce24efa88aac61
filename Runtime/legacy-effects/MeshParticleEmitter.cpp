/*
 * Fills newly emitted particles from a mesh. InitNewParticles picks the source (the emitter
 * itself, vertices in order, random vertices, or random points on triangles or strips), draws each
 * particle's energy and passes a mesh-space point and normal to FinishParticle, which derives
 * position, velocity, spin, colour and size. The random values come from one generator shared by
 * these emitters, so adding, dropping or reordering a draw changes every particle that follows.
 * Each finished particle also extends the bounds in m_Info.
 */
#include "Runtime/legacy-effects/MeshParticleEmitter.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kTwoPi = 6.2831855f;
inline constexpr char kMeshReferenceString[] = "PPtr<Mesh>";
using EmitterMeshReference = ReferenceByID<kMeshReferenceString>;

void ReseedMeshEmitterGenerator()
{
    // The constant seed restarts the random sequence at the same point on each scene-load event
    // this is registered for.
    GetMeshEmitterGenerator().Seed(4);
}

// A float channel of at least three components: its first vertex and stride.
struct ChannelSource
{
    // Stays null when the channel cannot be used; callers test it before calling At.
    const uint8_t* data = nullptr;
    uint32_t stride = 0;
    Vector3f At(uint32_t i) const
    {
        float v[3];
        // Copying bytes avoids assuming that the vertex data is aligned for floats, and widening i
        // keeps the offset from overflowing 32 bits.
        std::memcpy(v, data + size_t(i) * stride, sizeof(v));
        return Vector3f(v[0], v[1], v[2]);
    }
};

ChannelSource FloatChannel(const VertexData& vertices, int channel)
{
    ChannelSource source;
    if (vertices.GetDataPtr() == nullptr || !vertices.HasChannel(channel))
        return source;
    const ChannelInfo& info = vertices.GetChannel(channel);
    // Other formats are treated as absent instead of converted, because At reads three raw floats.
    // Missing normals become zero vectors, while missing positions send the emission back to the
    // emitter itself.
    if (info.format != kChannelFormatFloat || info.dimension < 3)
        return source;
    source.data = vertices.GetChannelPointer(channel);
    source.stride = vertices.GetChannelStride(channel);
    return source;
}

uint16_t IndexAt(const uint8_t* indices, uint32_t i)
{
    // Assumes two bytes per index. InitNewParticles rules out other index formats before any index
    // is read.
    uint16_t value;
    std::memcpy(&value, indices + size_t(i) * 2, sizeof(value));
    return value;
}

// Whether every index lies below the vertex count.
bool IndicesInRange(const uint8_t* indices, uint32_t count, uint32_t vertexCount)
{
    for (uint32_t i = 0; i < count; ++i)
        if (IndexAt(indices, i) >= vertexCount)
            return false;
    return true;
}

// A repeated index gives a triangle without area. Strips commonly contain such triangles to join
// separate pieces.
bool Degenerate(uint16_t a, uint16_t b, uint16_t c)
{
    return a == b || b == c || a == c;
}

// What one emission reads of the mesh and the emitter.
struct EmitContext
{
    ChannelSource positions;
    ChannelSource normals;
    // A point is multiplied by scale and later by rotation. The normal matrix already combines
    // both, so a normal must not be rotated a second time.
    Matrix3x3f scale;
    Matrix3x3f normalMatrix;
    Matrix3x3f rotation;
    Vector3f velocity;
    float deltaTime = 0.0f;
};
} // namespace

TypeRecord MeshParticleEmitter::s_TypeRecord;

MeshParticleEmitter::MeshParticleEmitter(MemoryLabel label, CreationMode mode) : ParticleEmitter(label, mode) {}

MeshParticleEmitter::~MeshParticleEmitter() = default;

void MeshParticleEmitter::Reset()
{
    ParticleEmitter::Reset();
    m_InterpolateTriangles = false;
    m_Systematic = false;
    m_MinNormalVelocity = 0.0f;
    m_MaxNormalVelocity = 0.0f;
}

Mesh* MeshParticleEmitter::GetMesh() const
{
    // The mesh is kept as an instance id and resolved on each call, so an id that no longer
    // resolves, or that names another class, gives null.
    Object* object = m_Mesh != 0 ? InstanceIDToObject(m_Mesh) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<Mesh*>(object) : nullptr;
}

void MeshParticleEmitter::TakeMeshFromMeshFilter()
{
    GameObject* gameObject = GetGameObjectPtr();
    const MeshFilter* filter = gameObject != nullptr ? gameObject->QueryComponent<MeshFilter>() : nullptr;
    // Without a MeshFilter the current mesh is kept. With one, even an empty reference is taken
    // over.
    if (filter != nullptr && filter->GetSharedMeshPPtr() != m_Mesh)
        m_Mesh = filter->GetSharedMeshPPtr();
}

namespace
{
// Everything after the energy and the mesh-space point: scale, normal speed, random
// velocity, rotation, spin, colour and size, in the generator's order.
void FinishParticle(const MeshParticleEmitter& emitter, const EmitContext& context, LegacyParticle& p, const Vector3f& point,
    const Vector3f& meshNormal, Vector3f previousPosition, Vector3f position)
{
    XorShift128& random = GetMeshEmitterGenerator();
    const Vector3f scaled = context.scale.MultiplyVector3(point);
    Vector3f normal = context.normalMatrix.MultiplyVector3(meshNormal);
    const float lengthSquared = SqrMagnitude(normal);
    // A zero normal stays zero instead of being divided by zero. The normal speed below is still
    // drawn, so a mesh without normals uses up as many random values as one with them.
    normal = lengthSquared > 0.0f ? normal / std::sqrt(lengthSquared) : Vector3f(0, 0, 0);

    p.position = previousPosition;
    // Moves the particle along its velocity by a random part of the frame, as if it had been born
    // at some moment within it.
    p.position += context.velocity * ((1.0f - random.NextFloat()) * context.deltaTime);
    // A second, independent draw spreads births along the emitter's path, so a fast emitter leaves
    // a trail rather than one clump per frame. If it moved from x = 0 to x = 10, a draw of 0.3
    // places the particle at 3.
    p.position += (position - previousPosition) * random.NextFloat();
    p.position += context.rotation.MultiplyVector3(scaled);

    p.velocity = context.velocity + normal * random.Range(emitter.m_MinNormalVelocity, emitter.m_MaxNormalVelocity);
    // Picks a point spread evenly through the unit ball: zr and the angle give an even direction,
    // and the cube root evens out the density along the radius. A draw of 0.125 gives radius 0.5,
    // since half the radius encloses an eighth of the volume. rndVelocity then stretches the ball
    // per axis before the rotation.
    const float zr = 1.0f - 2.0f * random.NextFloat();
    const float angleR = kTwoPi * (1.0f - random.NextFloat());
    const float rr = std::sqrt(1.0f - zr * zr);
    const float sr = std::pow(random.NextFloat(), 0.33333334f);
    const Vector3f& rnd = emitter.rndVelocity;
    p.velocity += context.rotation.MultiplyVector3(Vector3f(std::cos(angleR) * rr * sr * rnd.x, std::sin(angleR) * rr * sr * rnd.y, zr * sr * rnd.z));

    // The draw happens only when rndRotation is set, so switching that flag shifts all later
    // random values.
    p.rotation = emitter.rndRotation ? kTwoPi * (1.0f - random.NextFloat()) : 0.0f;
    const float u = random.NextFloat();
    // Spreads evenly between angularVelocity minus and plus rndAngularVelocity, then turns degrees
    // into radians. With 90, 30 and u = 0.25 this is 90 + 22.5 - 7.5 = 105 degrees, about 1.83
    // radians.
    p.angularVelocity =
        (emitter.angularVelocity + emitter.rndAngularVelocity * (1.0f - u) - emitter.rndAngularVelocity * u) / 360.0f * 2.0f * kLegacyParticlePi;
    p.color[0] = p.color[1] = p.color[2] = p.color[3] = 255;
    p.size = random.Range(emitter.minSize, emitter.maxSize);
}

Vector3f Interpolate(const ChannelSource& source, uint16_t i0, uint16_t i1, uint16_t i2, float a, float b)
{
    // An absent channel gives a zero vector, which FinishParticle accepts as "no normal".
    if (source.data == nullptr)
        return Vector3f(0, 0, 0);
    return source.At(i0) * a + source.At(i1) * b + source.At(i2) * (1.0f - a - b);
}

void FoldBarycentric(float& a, float& b)
{
    // Two draws cover a unit square, but a triangle is only the half where a + b stays within 1.
    // Points in the other half are mirrored back, which keeps the spread even: (0.8, 0.6) becomes
    // (0.2, 0.4), leaving 0.4 for the third corner. Without this the third weight would be
    // negative and the point would lie outside the triangle.
    if (a + b > 1.0f)
    {
        a = 1.0f - a;
        b = 1.0f - b;
    }
}
} // namespace

// Entries below firstIndex are existing particles and are not touched. The entries from firstIndex
// on are the new ones; the triangle modes cut them off again when the mesh offers nothing to emit
// from.
void MeshParticleEmitter::InitNewParticles(LegacyParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation, size_t firstIndex)
{
    XorShift128& random = GetMeshEmitterGenerator();
    Mesh* mesh = GetMesh();
    EmitContext context;
    context.deltaTime = FrameDeltaTime();
    context.rotation = rotation;
    context.velocity = velocity;
    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    context.scale = transform != nullptr ? transform->GetWorldScale() : Matrix3x3f::identity;
    context.normalMatrix = rotation * context.scale;
    // The inverse transpose keeps normals perpendicular to the surface under uneven scale. It does
    // not exist when an axis is scaled to zero, and the mesh normals are then used as they are.
    if (!context.normalMatrix.InvertTranspose())
        context.normalMatrix = Matrix3x3f::identity;

    const auto emitAt = [&](LegacyParticle& p, const Vector3f& point, const Vector3f& normal) {
        FinishParticle(*this, context, p, point, normal, m_PreviousEmitterPosition, m_EmitterPosition);
        m_Info.Extend(p.position);
    };
    // Energy is drawn before anything else of the particle. The triangle paths below keep the same
    // order by calling InitParticleEnergy themselves.
    const auto emitFromVertex = [&](LegacyParticle& p, uint32_t vertex) {
        InitParticleEnergy(random, p, context.deltaTime);
        emitAt(p, context.positions.data != nullptr ? context.positions.At(vertex) : Vector3f(0, 0, 0),
            context.normals.data != nullptr ? context.normals.At(vertex) : Vector3f(0, 0, 0));
    };

    // The tests on the first submesh and the index format apply to the vertex modes too, although
    // those never read an index.
    const bool usable = mesh != nullptr && mesh->GetSubMeshCount() > 0 && mesh->GetSubMesh(0).indexCount != 0 &&
                        mesh->GetVertexData().GetDataPtr() != nullptr && mesh->GetIndexFormat() == kMeshIndexFormat16;
    if (usable)
    {
        context.positions = FloatChannel(mesh->GetVertexData(), kShaderChannelVertex);
        context.normals = FloatChannel(mesh->GetVertexData(), kShaderChannelNormal);
    }
    if (!usable || context.positions.data == nullptr)
    {
        // Only an unsupported index format is reported; a missing or empty mesh falls back
        // silently.
        if (mesh != nullptr && mesh->GetIndexFormat() != kMeshIndexFormat16)
        {
            const EngineString message =
                FormatString("Mesh Particle Emitter does not support emitting from 32 bit index meshes (mesh '%s')", mesh->GetName());
            LogMessage(message.c_str(), 0, "", __LINE__, 0x200, GetInstanceID());
        }
        // From the emitter itself: a single vertex at the origin without normals.
        context.positions = ChannelSource();
        context.normals = ChannelSource();
        for (size_t i = firstIndex; i < particles.size(); ++i)
            emitFromVertex(particles[i], 0);
        return;
    }

    const uint32_t vertexCount = mesh->GetVertexCount();
    if (m_Systematic)
    {
        if (vertexCount == 0)
            return;
        // The cursor survives between calls, so the mesh may have been swapped for a smaller one
        // since it was last used.
        if (m_VertexCursor < 0 || uint32_t(m_VertexCursor) >= vertexCount)
            m_VertexCursor = 0;
        for (size_t i = firstIndex; i < particles.size(); ++i)
        {
            // Emission goes on where the previous call stopped. With 4 vertices and the cursor at
            // 0, six particles use vertices 0, 1, 2, 3, 0, 1 and the next call starts at 2.
            emitFromVertex(particles[i], uint32_t(m_VertexCursor));
            if (uint32_t(++m_VertexCursor) >= vertexCount)
                m_VertexCursor = 0;
        }
        return;
    }
    if (!m_InterpolateTriangles)
    {
        // Also guards the modulo below against a zero divisor.
        if (vertexCount == 0)
            return;
        for (size_t i = firstIndex; i < particles.size(); ++i)
            emitFromVertex(particles[i], random.Next() % vertexCount);
        return;
    }

    // Triangles: a mesh whose indices reach past its vertices, or with fewer than three
    // indices, emits no particle at all.
    const SubMesh& submesh = mesh->GetSubMesh(0);
    const uint8_t* indices = mesh->GetSubMeshIndexData(0);
    const uint32_t indexCount = mesh->GetClampedIndexCount(0);
    // The whole index list is checked up front because the vertex reads below have no bounds check
    // of their own.
    if (indices == nullptr || indexCount < 3 || !IndicesInRange(indices, indexCount, vertexCount))
    {
        particles.resize_uninitialized(firstIndex);
        return;
    }
    if (submesh.topology == kPrimitiveTriangles)
    {
        // Leftover indices are ignored: 10 indices give 3 triangles.
        const uint32_t triangles = indexCount / 3;
        for (size_t i = firstIndex; i < particles.size(); ++i)
        {
            LegacyParticle& p = particles[i];
            InitParticleEnergy(random, p, context.deltaTime);
            // Each triangle is equally likely whatever its area, so finely divided parts of a mesh
            // emit more densely than coarse ones.
            const uint32_t t = random.Next() % triangles;
            float a = random.NextFloat();
            float b = random.NextFloat();
            FoldBarycentric(a, b);
            const uint16_t i0 = IndexAt(indices, 3 * t), i1 = IndexAt(indices, 3 * t + 1), i2 = IndexAt(indices, 3 * t + 2);
            emitAt(p, Interpolate(context.positions, i0, i1, i2, a, b), Interpolate(context.normals, i0, i1, i2, a, b));
        }
    }
    else if (submesh.topology == kPrimitiveTriangleStrip)
    {
        // One pass over the strip: without a single proper triangle no particle is
        // emitted (a random restart would never find one).
        uint32_t firstTriangle = 0;
        // k is the position of a triangle's third index and starts at 2, which leaves 0 free to
        // mean that none was found.
        for (uint32_t k = 2; k < indexCount && firstTriangle == 0; ++k)
            if (!Degenerate(IndexAt(indices, k - 2), IndexAt(indices, k - 1), IndexAt(indices, k)))
                firstTriangle = k;
        if (firstTriangle == 0)
        {
            particles.resize_uninitialized(firstIndex);
            return;
        }
        // Each run of three neighbouring indices is one window. Six indices make 4 windows, with
        // k, the last position of the window, running from 2 to 5.
        const uint32_t windows = indexCount - 2;
        for (size_t i = firstIndex; i < particles.size(); ++i)
        {
            LegacyParticle& p = particles[i];
            InitParticleEnergy(random, p, context.deltaTime);
            uint32_t k = random.Next() % windows + 2;
            // Peek at the next value; it becomes the first barycentric draw once the
            // window holds a proper triangle.
            XorShift128 peek = random;
            // Drawn from a copy, so the shared generator has not moved yet and the value can still
            // serve either purpose.
            uint32_t next = peek.Next();
            // Restarts are bounded by the strip's windows; past them the first proper
            // triangle serves.
            uint32_t restarts = 0;
            while (Degenerate(IndexAt(indices, k - 2), IndexAt(indices, k - 1), IndexAt(indices, k)))
            {
                // Guarantees an end to the loop, since random picks could keep landing on
                // degenerate windows.
                if (++restarts > windows)
                {
                    k = firstTriangle;
                    break;
                }
                // The peeked value now picks a new window, so it is committed as used before
                // another one is peeked.
                random = peek;
                k = next % windows + 2;
                // Slide forward, never past the strip's last index.
                while (Degenerate(IndexAt(indices, k - 2), IndexAt(indices, k - 1), IndexAt(indices, k)) && k < indexCount - 1)
                    ++k;
                peek = random;
                next = peek.Next();
            }
            // Commits the peeked draw, which supplies the first weight below. Without this the
            // next NextFloat would start from the same generator state and the two weights would
            // be tied together.
            random = peek;
            // These bits form a float just above 2 to the power -23, which maps the low 23 bits of
            // the draw onto 0 to 1.
            uint32_t bits = 0x34000001u;
            float scale;
            std::memcpy(&scale, &bits, sizeof(scale));
            float a = float(next & 0x7FFFFFu) * scale;
            float b = random.NextFloat();
            FoldBarycentric(a, b);
            const uint16_t i0 = IndexAt(indices, k - 2), i1 = IndexAt(indices, k - 1), i2 = IndexAt(indices, k);
            emitAt(p, Interpolate(context.positions, i0, i1, i2, a, b), Interpolate(context.normals, i0, i1, i2, a, b));
        }
    }
}

template<class TransferFunction>
void MeshParticleEmitter::Transfer(TransferFunction& transfer)
{
    ParticleEmitter::Transfer(transfer);
    transfer.Transfer(m_InterpolateTriangles, "m_InterpolateTriangles");
    transfer.Transfer(m_Systematic, "m_Systematic");
    // Follows the two one-byte flags so that the floats after them start on an aligned offset.
    transfer.Align();
    transfer.Transfer(m_MinNormalVelocity, "m_MinNormalVelocity");
    transfer.Transfer(m_MaxNormalVelocity, "m_MaxNormalVelocity");
    EmitterMeshReference mesh;
    mesh.instanceID = m_Mesh;
    transfer.Transfer(mesh, "m_Mesh");
    m_Mesh = mesh.instanceID;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(MeshParticleEmitter)

void RegisterMeshParticleEmitterType()
{
    if (MeshParticleEmitter::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&MeshParticleEmitter::s_TypeRecord, &ParticleEmitter::s_TypeRecord,
        "MeshParticleEmitter", "", MeshParticleEmitter::kClassID, int32_t(sizeof(MeshParticleEmitter)), false, false);
    s_Info.factory = ProduceObjectOfClass<MeshParticleEmitter>;
    s_Info.initializeClass = [] {
        CallbackRegistry::EventCallbacks& loaded = GetGlobalCallbacks().sceneLoadIntegrated;
        // Keeps a repeated class initialisation from registering the reseed twice.
        if (!loaded.IsRegistered(ReseedMeshEmitterGenerator))
            loaded.Register(ReseedMeshEmitterGenerator);
        // Lets the emitter follow its MeshFilter. The callback is registered for this type's
        // record, which is what the static cast relies on.
        GetMessageHandler().RegisterMessageCallback(&MeshParticleEmitter::s_TypeRecord, kOnMeshFilterChanged,
            [](Object* receiver, int32_t, MessageData&) { static_cast<MeshParticleEmitter*>(receiver)->TakeMeshFromMeshFilter(); }, nullptr);
    };
    // Undoes the registration made in initializeClass, so the event no longer calls the reseed
    // after class cleanup.
    s_Info.cleanupClass = [] { GetGlobalCallbacks().sceneLoadIntegrated.Unregister(ReseedMeshEmitterGenerator); };
    TypeRegistry::RegisterType(s_Info);
}
