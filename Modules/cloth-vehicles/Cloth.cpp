/*
 * Simulates the mesh of a SkinnedMeshRenderer on the same GameObject as a PhysX cloth. Set-up
 * welds the mesh into particles, cooks a fabric and adds the cloth to the cloth scene. For a
 * frame, CaptureSkinnedFrame records the root's pose, SetUpSkinnedBuffers turns the skinned
 * vertices into constraints, and ReadBackParticles writes the result into the same buffer.
 * LateUpdateWithDeltaTime supplies acceleration and drives the fade. Parameters live in the
 * component and are forwarded when a kit cloth exists. The cloth job may be reading that cloth, so
 * it is finished before a release or a pose jump.
 */
#include "Modules/cloth-vehicles/Cloth.h"

#include "Modules/cloth-vehicles/ClothKit.h"
#include "Modules/cloth-vehicles/ClothModule.h"
#include "Modules/physics/Collider.h"
#include "Runtime/math/MathUtility.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/PositionWelding.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/locks/Mutex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

TypeRecord Cloth::s_TypeRecord;

namespace
{
// The physics subsystem's world measures: no collision sphere, and no distance
// between a capsule's two ends, is smaller than this.
constexpr float kMinimumColliderSize = 1e-5f;

// A lower limit only. Unlike Clamp01 it leaves large values as they are, so frequencies and
// distances have no ceiling here.
float AtLeast(float value, float least)
{
    return std::max(value, least);
}

// The live Mesh an instance id names, or null.
const Mesh* ResolveMesh(int32_t instanceID)
{
    // Id 0 means no mesh and is not looked up. The type is checked before the cast because the id
    // may name an object of another class.
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<const Mesh*>(object) : nullptr;
}
} // namespace

// Random numbers --------------------------------------------------------------------

uint32_t ClothRandom::Next()
{
    // A xorshift step over four words: the oldest is mixed into the newest and the others move up
    // one place. Four zero words would give zero for ever, so the state must never be all zero.
    const uint32_t t = m_X ^ (m_X << 11);
    m_X = m_Y;
    m_Y = m_Z;
    m_Z = m_W;
    m_W = m_W ^ (m_W >> 19) ^ t ^ (t >> 8);
    return m_W;
}

float ClothRandom::NextUnit()
{
    // These bits are the float just above 2 to the power -23. The largest 23-bit number, 8388607,
    // times it rounds to exactly 1, so the result runs from 0 to 1 with both ends possible.
    uint32_t bits = 0x34000001u;
    float scale;
    std::memcpy(&scale, &bits, sizeof(scale));
    return float(Next() & 0x7FFFFFu) * scale;
}

ClothRandom& GetClothRandom()
{
    // One generator for the whole program. A late update draws three numbers for a cloth, so the
    // order in which cloths update decides which numbers each one gets.
    static ClothRandom s_Random;
    return s_Random;
}

// Life ------------------------------------------------------------------------------

Cloth::Cloth(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_Coefficients(kMemDynamicArray)
    , m_CapsuleColliders(kMemDynamicArray)
    , m_SphereColliders(kMemDynamicArray)
    , m_CollisionSphereColliders(kMemDynamicArray)
    , m_CollisionSpheres(kMemDynamicArray)
    , m_SelfAndInterCollisionIndices(kMemVertexData)
    , m_VirtualParticleWeights(kMemVertexData)
    , m_VirtualParticleIndices(kMemVertexData)
    , m_VertexToParticle(kMemVertexData)
    , m_Triangles(kMemVertexData)
    , m_ParticleTriangleStart(kMemVertexData)
    , m_ParticleTriangles(kMemVertexData)
    , m_ParticlePositions(kMemVertexData)
    , m_ParticleNormals(kMemVertexData)
{
    // The update list works with the node, so the node must lead back to this object before
    // AddToManager links it.
    m_LateUpdateNode.behaviour = this;
    Reset();
}

Cloth::~Cloth()
{
    // The node goes first, so that the update list is not left pointing into a destroyed object.
    // The renderer's reference is not touched here; OnWillDestroy clears that.
    BehaviourListNode& node = m_LateUpdateNode;
    BehaviourUpdateList::RemoveBehaviour(node);
    ReleaseClothObjects();
}

void Cloth::Reset()
{
    Behaviour::Reset();
    m_BendingStiffness = 0.0f;
    m_StretchingStiffness = 1.0f;
    m_UseTethers = true;
    m_UseGravity = true;
    m_Damping = 0.0f;
    m_ExternalAcceleration = Vector3f::zero;
    m_RandomAcceleration = Vector3f::zero;
    m_WorldVelocityScale = 0.5f;
    m_WorldAccelerationScale = 1.0f;
    m_Friction = 0.5f;
    m_CollisionMassScale = 0.0f;
    m_UseContinuousCollision = true;
    m_UseVirtualParticles = false;
    m_SolverFrequency = 120.0f;
    m_StiffnessFrequency = 10.0f;
    m_SleepThreshold = 0.1f;
    m_SelfCollisionDistance = 0.0f;
    m_SelfCollisionStiffness = 1.0f;
    // The coefficients, the collider lists and the index lists are kept: adding the
    // component to an active GameObject sets the cloth up before the adding's last
    // Reset, and emptying the coefficients there would leave a simulated cloth with
    // none for its particles.
    m_VirtualParticleWeights.clear();
    // Three barycentric triples, each adding up to 1: the triangle's centre, a point nearer its
    // first corner, and the middle of its first edge.
    m_VirtualParticleWeights.push_back(Vector3f(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f));
    m_VirtualParticleWeights.push_back(Vector3f(2.0f / 3.0f, 1.0f / 6.0f, 1.0f / 6.0f));
    m_VirtualParticleWeights.push_back(Vector3f(0.5f, 0.5f, 0.0f));
}

void Cloth::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    // Values read into a cloth that is already simulated reach its kit cloth.
    ApplyParameters();
    // Three outcomes: a cloth that should not run is released, one without a kit cloth is built,
    // and one already built is only flagged, so that the next late update wakes it if it sleeps.
    GameObject* object = GetGameObjectPtr();
    if (object == nullptr || !object->IsActive() || !GetEnabled())
        Cleanup();
    else if (m_Cloth == nullptr)
        SetupCloth();
    else
        m_ParametersChanged = true;
    // Counting starts over, so repeated calls do not pile up locks. A disabled cloth then holds
    // exactly one, which SetEnabled(true) gives back.
    m_SleepLockCount = 0;
    if (!GetEnabled())
        UpdateSleepLock(true);
}

void Cloth::Deactivate(int32_t mode)
{
    // Runs before the base class deactivates the component, because Cleanup reaches the renderer
    // through the GameObject. Without a GameObject the destructor still releases the kit cloth.
    if (GetGameObjectPtr() != nullptr)
        Cleanup();
    Behaviour::Deactivate(mode);
}

void Cloth::SetEnabled(bool value)
{
    // Setting the same state again must not go on: each real change takes or returns one sleep
    // lock, and a repeat would unbalance the count.
    if (GetEnabled() == value)
        return;
    // The cloth job in flight reads the enabled state when it reads the particles back.
    CompleteClothSimulation();
    Behaviour::SetEnabled(value);
    UpdateSleepLock(!value);
    if (value)
    {
        // Fades from the skinned pose to the simulated one over a tenth of a second. The pending
        // teleport makes the first hand-off put the particles on the skinned vertices.
        m_EnabledFade = 0.0f;
        m_TargetEnabledFade = 1.0f;
        m_EnabledFadeTime = 0.1f;
        m_TeleportPending = true;
        SetupCloth();
    }
    else if (m_Cloth != nullptr)
    {
        Cleanup();
    }
}

void Cloth::AddToManager()
{
    // There may be no list to join. The teleport is requested either way, so that the next
    // hand-off starts from the skinned pose.
    if (BehaviourUpdateList* list = GetLateUpdateBehaviourManager())
        list->AddBehaviour(m_LateUpdateNode, -1);
    m_TeleportPending = true;
}

void Cloth::RemoveFromManager()
{
    BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
}

void Cloth::OnWillDestroy()
{
    DetachFromRenderer();
}

void Cloth::DetachFromRenderer()
{
    GameObject* object = GetGameObjectPtr();
    SkinnedMeshRenderer* renderer = object != nullptr ? object->QueryComponent<SkinnedMeshRenderer>() : nullptr;
    // Cleared only while the renderer still names this cloth, so that another cloth's link
    // survives.
    if (renderer != nullptr && renderer->GetCloth() == this)
        renderer->SetCloth(nullptr);
}

void Cloth::Cleanup()
{
    // The buffers are borrowed, so forgetting them is enough. With the position pointer null,
    // ReadBackParticles does nothing until the next hand-off.
    ReleaseClothObjects();
    DetachFromRenderer();
    m_SkinnedPositions = nullptr;
    m_SkinnedNormals = nullptr;
    m_SkinnedStride = 0;
    m_SkinnedVertexCount = 0;
}

void Cloth::ReleaseClothObjects()
{
    // The cloth job may be reading this cloth; a release never overlaps the scene's.
    CompleteClothSimulation();
    MutexAutoLock lock(GetClothModuleMutex());
    if (m_Cloth != nullptr)
    {
        // The fabric is reached through the cloth, so it is fetched before the cloth goes, and
        // released after the cloth that uses it.
        PxClothFabric* fabric = m_Cloth->getFabric();
        m_Cloth->release();
        fabric->release();
    }
    m_Cloth = nullptr;
    m_ClothScene = nullptr;
    // Zero counts mean nothing is built. m_Mesh is kept on purpose: the next set-up needs it to
    // decide whether the coefficients still belong to the mesh.
    m_NumParticles = 0;
    m_NumVertices = 0;
}

// Set-up ----------------------------------------------------------------------------

void Cloth::WeldMesh(const Vector3f* vertices, uint32_t vertexCount, const uint32_t* indices, size_t indexCount,
    dynamic_array<Vector3f>& particles, dynamic_array<uint32_t>& triangles, dynamic_array<uint32_t>& vertexToParticle)
{
    // Whole triangles only; an index outside the mesh names its first vertex, so that
    // every corner names a particle.
    const size_t cornerCount = indexCount - indexCount % 3;
    // Seven indices give six corners, for example. Corner 0 stands in for a bad index, which needs
    // at least one vertex; SetupClothFromMesh turns empty meshes away first.
    dynamic_array<int32_t> corners(kMemTempAlloc);
    corners.resize_uninitialized(cornerCount);
    for (size_t i = 0; i < cornerCount; ++i)
        corners[i] = indices[i] < vertexCount ? int32_t(indices[i]) : 0;
    // Starts as one particle per vertex. Welding then shrinks the list, rewrites the corners to
    // name particles, and fills remap with the particle of each original vertex.
    particles.assign(vertices, vertices + vertexCount);
    dynamic_array<int32_t> remap(kMemTempAlloc);
    WeldVertexPositions(particles, corners, remap);
    vertexToParticle.resize_uninitialized(remap.size());
    for (size_t i = 0; i < remap.size(); ++i)
        vertexToParticle[i] = uint32_t(remap[i]);
    triangles.resize_uninitialized(cornerCount);
    for (size_t i = 0; i < cornerCount; ++i)
        triangles[i] = uint32_t(corners[i]);
}

// Drops triangles that name a particle twice by moving the last triangle into the gap, so the
// order is not kept. From (0,1,2) (3,3,4) (5,6,7) it leaves (0,1,2) (5,6,7).
void Cloth::RemoveDegenerateTriangles(dynamic_array<uint32_t>& triangles)
{
    size_t i = 0;
    while (i + 2 < triangles.size())
    {
        const uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        if (a == b || b == c || a == c)
        {
            const size_t last = triangles.size() - 3;
            triangles[i] = triangles[last];
            triangles[i + 1] = triangles[last + 1];
            triangles[i + 2] = triangles[last + 2];
            triangles.resize_uninitialized(last);
            // No step forward: the triangle just moved in has not been checked yet.
            continue;
        }
        i += 3;
    }
}

// Builds, for each particle, the list of triangles using it, packed into one array with a table of
// starts. Triangles (0,1,2) and (2,1,3) over four particles give starts 0, 1, 3, 5, 6, so particle
// 1 owns places 1 and 2, which hold triangles 0 and 1.
void Cloth::IndexParticleTriangles()
{
    const size_t triangleCount = m_Triangles.size() / 3;
    m_ParticleTriangleStart.clear();
    // One entry more than there are particles, so that the end of the last list can be read like
    // any other. Counts go one slot up, which lets the running sum below turn them into starts.
    m_ParticleTriangleStart.resize_initialized(size_t(m_NumParticles) + 1, 0u);
    for (size_t i = 0; i < triangleCount * 3; ++i)
        if (m_Triangles[i] < m_NumParticles)
            ++m_ParticleTriangleStart[m_Triangles[i] + 1];
    for (uint32_t p = 0; p < m_NumParticles; ++p)
        m_ParticleTriangleStart[p + 1] += m_ParticleTriangleStart[p];
    m_ParticleTriangles.resize_uninitialized(m_ParticleTriangleStart[m_NumParticles]);
    // A moving write position per particle, kept apart so that the starts stay intact. Triangles
    // are visited in order, so each list comes out ascending.
    dynamic_array<uint32_t> next(kMemTempAlloc);
    next.assign(m_ParticleTriangleStart.begin(), m_ParticleTriangleStart.end() - 1);
    for (size_t t = 0; t < triangleCount; ++t)
        for (size_t k = 0; k < 3; ++k)
            if (const uint32_t p = m_Triangles[t * 3 + k]; p < m_NumParticles)
                m_ParticleTriangles[next[p]++] = uint32_t(t);
}

void Cloth::ComputeParticleNormals()
{
    m_ParticleNormals.resize_uninitialized(m_NumParticles);
    Vector3f* normals = m_ParticleNormals.data();
    const size_t triangleCount = m_Triangles.size() / 3;
    // Only sizes are compared. Code that changes m_Triangles but not its length has to call
    // IndexParticleTriangles itself, as set-up does.
    if (m_ParticleTriangleStart.size() != size_t(m_NumParticles) + 1 || m_ParticleTriangleStart[m_NumParticles] > triangleCount * 3)
        IndexParticleTriangles();
    // Every triangle's normal once (not normalised, so larger triangles weigh more),
    // then every particle's sum of its triangles' normals: no particle is written by
    // more than one step.
    dynamic_array<Vector3f> faces(kMemTempAlloc);
    faces.resize_uninitialized(triangleCount);
    const Vector3f* positions = m_ParticlePositions.data();
    const uint32_t* corners = m_Triangles.data();
    for (size_t t = 0; t < triangleCount; ++t)
    {
        // Corners are not range-checked here. WeldMesh guarantees that each one names a particle.
        const uint32_t a = corners[t * 3], b = corners[t * 3 + 1], c = corners[t * 3 + 2];
        const Vector3f pa = positions[a];
        const Vector3f ab = positions[b] - pa;
        const Vector3f ac = positions[c] - pa;
        // The cross product of two edges, as long as twice the triangle's area. Edges (1,0,0) and
        // (0,1,0) give (0,0,1).
        faces[t] = Vector3f(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
    }
    const uint32_t* start = m_ParticleTriangleStart.data();
    const uint32_t* list = m_ParticleTriangles.data();
    for (uint32_t p = 0; p < m_NumParticles; ++p)
    {
        Vector3f sum = Vector3f::zero;
        for (uint32_t j = start[p]; j < start[p + 1]; ++j)
            sum += faces[list[j]];
        normals[p] = sum;
    }
    // Scaled to length 1 four at a time: the square roots and divisions of four
    // particles in one instruction each, rounded as one at a time would be.
    uint32_t p = 0;
    const __m128 one = _mm_set1_ps(1.0f);
    for (; p + 4 <= m_NumParticles; p += 4)
    {
        // The aligned load and store below need 16-byte alignment.
        alignas(16) float lengths[4];
        for (int k = 0; k < 4; ++k)
            lengths[k] = SqrMagnitude(normals[p + uint32_t(k)]);
        alignas(16) float scales[4];
        _mm_store_ps(scales, _mm_div_ps(one, _mm_sqrt_ps(_mm_load_ps(lengths))));
        // A particle without triangles, or whose normals cancel out, has length 0 and a scale of
        // infinity. Multiplying would give NaN, so its normal stays zero.
        for (int k = 0; k < 4; ++k)
            if (lengths[k] > 0.0f)
                normals[p + uint32_t(k)] = normals[p + uint32_t(k)] * scales[k];
    }
    // The particles left over from the groups of four: with ten, the last two.
    for (; p < m_NumParticles; ++p)
        if (const float lengthSquared = SqrMagnitude(normals[p]); lengthSquared > 0.0f)
            normals[p] = normals[p] * (1.0f / std::sqrt(lengthSquared));
}

void Cloth::ResizeCoefficients(size_t count)
{
    // Existing entries stay in place when the list grows, and only the added ones get the
    // defaults.
    m_Coefficients.resize_initialized(count, ClothConstrainCoefficients{});
}

void Cloth::SetSelfAndInterCollisionIndices(const uint32_t* indices, size_t count)
{
    // Stored first, so that a cloth built later receives the list through ApplyParameters. An
    // existing one gets it at once.
    m_SelfAndInterCollisionIndices.assign(indices, indices + count);
    if (m_Cloth != nullptr)
        m_Cloth->setSelfCollisionIndices(indices, uint32_t(count));
}

void Cloth::SetVirtualParticleIndices(const uint32_t* indices, size_t count)
{
    m_VirtualParticleIndices.assign(indices, indices + count);
    SetupVirtualParticles();
}

// Turns triples of mesh vertices into records of four numbers for the kit. The stored indices name
// mesh vertices, which several to one may share a particle, so each goes through
// m_VertexToParticle.
void Cloth::SetupVirtualParticles()
{
    if (m_Cloth == nullptr || m_VirtualParticleIndices.size() <= 2 || m_VirtualParticleWeights.empty())
        return;
    const size_t count = m_VirtualParticleIndices.size() / 3;
    dynamic_array<uint32_t> records(kMemTempAlloc);
    records.resize_uninitialized(count * 4);
    for (size_t v = 0; v < count; ++v)
    {
        for (size_t k = 0; k < 3; ++k)
        {
            const uint32_t vertex = m_VirtualParticleIndices[v * 3 + k];
            // One vertex outside the mesh drops the whole set before anything reaches the kit.
            if (vertex >= m_VertexToParticle.size())
                return;
            records[v * 4 + k] = m_VertexToParticle[vertex];
        }
        // The fourth number of a record picks a weight triple; 0 takes the first.
        records[v * 4 + 3] = 0;
    }
    m_Cloth->setVirtualParticles(uint32_t(count), records.data(), uint32_t(m_VirtualParticleWeights.size()), m_VirtualParticleWeights.data());
}

void Cloth::SetUseVirtualParticles(float value)
{
    m_UseVirtualParticles = value != 0.0f;
    if (m_Cloth == nullptr)
        return;
    // One virtual particle per triangle, or an empty set when switched off. m_Triangles already
    // holds particle indices, so no mapping from vertices is needed here.
    const size_t count = m_UseVirtualParticles ? m_Triangles.size() / 3 : 0;
    dynamic_array<uint32_t> records(kMemTempAlloc);
    records.resize_uninitialized(count * 4);
    for (size_t t = 0; t < count; ++t)
    {
        records[t * 4] = m_Triangles[t * 3];
        records[t * 4 + 1] = m_Triangles[t * 3 + 1];
        records[t * 4 + 2] = m_Triangles[t * 3 + 2];
        records[t * 4 + 3] = 0;
    }
    const Vector3f centroid(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
    m_Cloth->setVirtualParticles(uint32_t(count), records.data(), 1, &centroid);
}

void Cloth::SetVirtualParticleWeights(const Vector3f* weights, size_t count)
{
    // Only stored. The kit sees new weights the next time SetupVirtualParticles runs, which
    // SetVirtualParticleIndices and ApplyParameters both cause.
    m_VirtualParticleWeights.assign(weights, weights + count);
}

void Cloth::ClearTransformMotion()
{
    GameObject* object = GetGameObjectPtr();
    SkinnedMeshRenderer* renderer = object != nullptr ? object->QueryComponent<SkinnedMeshRenderer>() : nullptr;
    if (renderer == nullptr)
        return;
    const Transform* root = renderer->GetActualRootBone();
    if (root == nullptr)
        return;
    // The cloth's frame jumps with the root: the particles keep their places in it and
    // the step after carries no motion of the jump.
    if (m_Cloth != nullptr)
    {
        // The job may be stepping this cloth, and the pose must not change under it.
        CompleteClothSimulation();
        PxTransform pose;
        pose.q = root->GetRotation();
        pose.p = root->GetPosition();
        m_Cloth->setGlobalPose(pose);
        m_Cloth->clearInterpolation();
    }
    // Done without a kit cloth too. Otherwise the next late update would take the jump for speed:
    // 100 units in 0.02 seconds would count as 5000 units a second.
    m_LastRootPosition = root->GetPosition();
}

// Makes the cloth ready for the renderer's current mesh and returns whether a kit cloth exists
// afterwards. It is also called on a cloth that is already built, and then takes the short path
// when the mesh still matches.
bool Cloth::SetupCloth()
{
    CompleteClothSimulation();
    GameObject* object = GetGameObjectPtr();
    SkinnedMeshRenderer* renderer = object != nullptr ? object->QueryComponent<SkinnedMeshRenderer>() : nullptr;
    if (renderer == nullptr)
    {
        LogMessage("Cannot initialize Cloth: Missing SkinnedMeshRenderer component", 0, "", __LINE__, 0x1, GetInstanceID());
        return false;
    }
    // The same mesh with the vertex count it was built with: the kit cloth is kept and
    // joins the cloth scene again (one released under it, for example). Another mesh
    // is always built anew, so that no vertex beyond the renderer's buffer is used.
    const Mesh* drawn = renderer->GetMesh();
    if (m_Cloth != nullptr && drawn != nullptr && drawn->GetInstanceID() == m_Mesh && drawn->GetVertexCount() == m_NumVertices)
    {
        renderer->SetCloth(this);
        m_ClothScene = GetClothScene();
        m_Cloth->userData = this;
        if (m_Cloth->getScene() == nullptr)
            m_ClothScene->addActor(*m_Cloth);
        if (m_Cloth->isSleeping())
            m_Cloth->wakeUp();
        return true;
    }
    // The mesh the cloth was built from now has another vertex count (a script
    // rewrote it): its coefficients belong to particles that are gone. Decided
    // here, before the release below forgets the built count.
    const Mesh* built = ResolveMesh(m_Mesh);
    if (built != nullptr && m_NumVertices != 0 && built->GetVertexCount() != m_NumVertices)
        m_Coefficients.clear();
    // Resets the vertex count as well, so the count check in SetupClothFromMesh only matters to
    // callers that go there directly.
    Cleanup();
    // Cleanup has just cut this link. It is made again before the mesh is looked at, so it stays
    // even if the build fails.
    renderer->SetCloth(this);
    Mesh* mesh = renderer->GetMesh();
    if (mesh == nullptr)
        return false;
    Transform* root = renderer->GetActualRootBone();
    const Matrix3x3f scale = root != nullptr ? root->GetWorldScale() : Matrix3x3f::identity;
    // Starting from the root's current place keeps the first late update from seeing a movement.
    m_LastRootPosition = root != nullptr ? root->GetPosition() : Vector3f::zero;
    return SetupClothFromMesh(*mesh, scale, root != nullptr ? root->GetRotation() : Quaternionf::identity);
}

bool Cloth::SetupClothFromMesh(const Mesh& mesh, const Vector3f& rootScale, const Quaternionf& rootRotation)
{
    // Puts the three factors on the diagonal, so that both forms share one build path.
    Matrix3x3f scale = Matrix3x3f::zero;
    scale.Get(0, 0) = rootScale.x;
    scale.Get(1, 1) = rootScale.y;
    scale.Get(2, 2) = rootScale.z;
    return SetupClothFromMesh(mesh, scale, rootRotation);
}

bool Cloth::SetupClothFromMesh(const Mesh& mesh, const Matrix3x3f& rootScale, const Quaternionf& rootRotation)
{
    // Saved first, because the release below sets the count to zero.
    const uint32_t builtVertices = m_NumVertices;
    ReleaseClothObjects();
    // The limit is the float epsilon. At such a scale the particles would practically fall on one
    // point. The old cloth is already gone by now, so a refusal leaves none.
    if (Magnitude(Vector3f(rootScale.Get(0, 0), rootScale.Get(1, 1), rootScale.Get(2, 2))) < 1.1920929e-07f)
    {
        LogMessage("Cannot initialise Cloth: scale is zero!", 0, "", __LINE__, 0x200, GetInstanceID());
        return false;
    }
    // Coefficients made for another mesh, or for this one at another vertex count, go;
    // when the mesh they were made for is gone they are kept and fitted to the new
    // particle count.
    const Mesh* built = ResolveMesh(m_Mesh);
    if (built != nullptr && (built != &mesh || (builtVertices != 0 && built->GetVertexCount() != builtVertices)))
        m_Coefficients.clear();
    m_Mesh = mesh.GetInstanceID();

    const uint32_t vertexCount = mesh.GetVertexCount();
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    vertices.resize_uninitialized(vertexCount);
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    if (vertexCount != 0)
        mesh.GetVertices(vertices.data());
    // The submeshes go into one list, so that cloth can hang together across their borders after
    // welding.
    for (int submesh = 0; submesh < mesh.GetSubMeshCount(); ++submesh)
    {
        dynamic_array<uint32_t> part(kMemTempAlloc);
        mesh.GetTriangles(part, submesh, true);
        indices.insert(indices.end(), part.begin(), part.end());
    }
    // A mesh without read access is refused even when it still holds CPU vertices (the
    // physics extraction's own not-readable message has no text of its own here, so
    // only the cloth's is logged). A mesh with vertices and no triangles is extracted;
    // its fabric is what fails.
    if (vertexCount == 0 || !mesh.IsReadable())
    {
        LogMessage("Cannot initialize Cloth: Unable to extract collision mesh", 0, "", __LINE__, 0x1, GetInstanceID());
        return false;
    }
    WeldMesh(vertices.data(), vertexCount, indices.data(), indices.size(), m_ParticlePositions, m_Triangles, m_VertexToParticle);
    m_NumParticles = uint32_t(m_ParticlePositions.size());
    m_NumVertices = uint32_t(m_VertexToParticle.size());
    // Welding can give two corners of a thin triangle the same particle, so this has to follow it.
    // The triangle index is built next, from the list as it then stands.
    RemoveDegenerateTriangles(m_Triangles);
    IndexParticleTriangles();
    ComputeParticleNormals();

    // Indices from files or scripts must name particles (self-collision) and mesh
    // vertices (virtual particles) of this cloth: any other is refused.
    const bool badSelf = std::any_of(m_SelfAndInterCollisionIndices.begin(), m_SelfAndInterCollisionIndices.end(),
        [&](uint32_t index) { return index >= m_NumParticles; });
    const bool badVirtual = std::any_of(
        m_VirtualParticleIndices.begin(), m_VirtualParticleIndices.end(), [&](uint32_t index) { return index >= m_NumVertices; });
    if (badSelf || badVirtual)
    {
        LogMessage("Cannot initialize Cloth: Unable to extract collision mesh", 0, "", __LINE__, 0x1, GetInstanceID());
        // With the counts at zero, CheckMeshChanged sees a mismatch and tries the set-up again.
        m_NumParticles = 0;
        m_NumVertices = 0;
        return false;
    }

    // The cloth scene is made here, before the all-fixed refusal below.
    m_ClothScene = GetClothScene();
    // Must come before the loop, which reads one coefficient for each particle.
    ResizeCoefficients(m_NumParticles);
    m_HasFixedParticles = false;
    dynamic_array<PxClothParticle> particles(kMemTempAlloc);
    particles.resize_uninitialized(m_NumParticles);
    bool anyFree = false;
    for (uint32_t j = 0; j < m_NumParticles; ++j)
    {
        Vector3f& position = m_ParticlePositions[j];
        // The scale is baked into the positions. The cloth's frame therefore carries only the
        // root's rotation and position.
        position = rootScale.MultiplyVector3(position);
        const bool free = m_Coefficients[j].maxDistance > 0.0f;
        // The fourth number is the inverse weight. A largest distance of 0 gives 0, which the
        // solver treats as immovable.
        particles[j] = {position.x, position.y, position.z, free ? 1.0f : 0.0f};
        anyFree |= free;
        m_HasFixedParticles |= !free;
    }
    // Unlike the refusals above, this keeps the vertex count, so CheckMeshChanged finds the mesh
    // unchanged and does not repeat the set-up and its message.
    if (!anyFree)
    {
        LogMessage("All cloth particles are fixed so the Cloth component is not initialized", 0, "", __LINE__, 0x4, GetInstanceID());
        return false;
    }
    // The fabric's vertical and horizontal phases follow the scene's gravity as the
    // root's frame, which the particles are in, sees it.
    const Vector3f gravity = RotateVectorByQuat(Conjugate(rootRotation), m_ClothScene->getGravity());
    PxClothFabric* fabric = PxClothFabric::Cook(particles.data(), m_NumParticles, m_Triangles.data(), uint32_t(m_Triangles.size() / 3), gravity);
    if (fabric == nullptr)
    {
        LogMessage("Cannot initialize Cloth: Could not create PhysX PxClothFabric", 0, "", __LINE__, 0x1, GetInstanceID());
        return false;
    }
    // The fabric is not kept in a member. ReleaseClothObjects gets it back from the cloth and
    // releases both.
    m_Cloth = PxCloth::Create(fabric, particles.data(), m_NumParticles);
    SetupCollisionSpheresAndCapsules();
    m_Cloth->userData = this;
    m_ClothScene = GetClothScene();
    m_ClothScene->addActor(*m_Cloth);
    m_SkinnedPositions = nullptr;
    m_SkinnedNormals = nullptr;
    m_SkinnedStride = 0;
    m_SkinnedVertexCount = 0;
    Vector3f minimum, maximum;
    m_Cloth->getWorldBounds(minimum, maximum);
    // Centre and half size: corners (0,0,0) and (2,4,6) give (1,2,3) for both.
    m_Bounds = AABB((maximum + minimum) * 0.5f, (maximum - minimum) * 0.5f);
    // A new kit cloth knows none of the component's settings until this call.
    ApplyParameters();
    return true;
}

void Cloth::ApplyParameters()
{
    // Values read from a file or a tree bypass the setters: they are brought into the
    // setters' ranges here, with or without a kit cloth, so that scripts read back and
    // the kit is driven with the same values as after a set.
    m_BendingStiffness = Clamp01(m_BendingStiffness);
    m_StretchingStiffness = Clamp01(m_StretchingStiffness);
    m_Damping = Clamp01(m_Damping);
    m_Friction = Clamp01(m_Friction);
    m_CollisionMassScale = AtLeast(m_CollisionMassScale, 0.0f);
    m_SolverFrequency = AtLeast(m_SolverFrequency, 1.0f);
    m_StiffnessFrequency = AtLeast(m_StiffnessFrequency, 1.0f);
    m_SleepThreshold = AtLeast(m_SleepThreshold, 0.0f);
    m_SelfCollisionDistance = AtLeast(m_SelfCollisionDistance, 0.0f);
    m_SelfCollisionStiffness = AtLeast(m_SelfCollisionStiffness, 0.0f);
    if (m_Cloth == nullptr)
        return;
    m_Cloth->setBendStiffness(m_BendingStiffness);
    m_Cloth->setStretchStiffness(m_StretchingStiffness);
    // Tethers hold free particles to fixed ones, so without a fixed particle they stay off
    // whatever the setting says.
    m_Cloth->setTetherStiffness(m_UseTethers && m_HasFixedParticles ? 1.0f : 0.0f);
    m_Cloth->setGravityEnabled(m_UseGravity);
    m_Cloth->setDampingCoefficient(Vector3f(m_Damping, m_Damping, m_Damping));
    m_Cloth->setInertiaScale(m_WorldAccelerationScale);
    m_Cloth->setFrictionCoefficient(m_Friction);
    m_Cloth->setCollisionMassScale(m_CollisionMassScale);
    m_Cloth->setSweptContact(m_UseContinuousCollision);
    m_Cloth->setSelfCollisionIndices(m_SelfAndInterCollisionIndices.data(), uint32_t(m_SelfAndInterCollisionIndices.size()));
    SetupVirtualParticles();
    m_Cloth->setSolverFrequency(m_SolverFrequency);
    m_Cloth->setStiffnessFrequency(m_StiffnessFrequency);
    m_Cloth->setSleepLinearVelocity(m_SleepThreshold);
    m_Cloth->setSelfCollisionDistance(m_SelfCollisionDistance);
    m_Cloth->setSelfCollisionStiffness(m_SelfCollisionStiffness);
}

void Cloth::SetCapsuleColliders(const int32_t* ids, size_t count)
{
    // Only ids are kept. They are resolved at each use, so a collider destroyed in the meantime is
    // found missing instead of being reached through a stale pointer.
    m_CapsuleColliders.resize_initialized(count);
    for (size_t i = 0; i < count; ++i)
        m_CapsuleColliders[i].instanceID = ids[i];
    SetupCollisionSpheresAndCapsules();
}

void Cloth::SetSphereColliders(const std::pair<int32_t, int32_t>* pairs, size_t count)
{
    m_SphereColliders.resize_initialized(count);
    for (size_t i = 0; i < count; ++i)
    {
        m_SphereColliders[i].first.instanceID = pairs[i].first;
        m_SphereColliders[i].second.instanceID = pairs[i].second;
    }
    SetupCollisionSpheresAndCapsules();
}

namespace
{
template<class T>
T* LiveCollider(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

float LargestAbs(float a, float b)
{
    // Sizes are taken, not signs, because a mirrored axis has a negative scale: -3 and 2 give 3.
    return std::max(std::fabs(a), std::fabs(b));
}
} // namespace

// Numbers the spheres and joins them into capsules. Pairs (A,B) and (B,C) give spheres 0, 1, 2 and
// capsules 0-1 and 1-2, and a first capsule collider then takes spheres 3 and 4 for its ends.
void Cloth::SetupCollisionSpheresAndCapsules()
{
    if (m_Cloth == nullptr)
        return;
    m_CollisionSphereColliders.clear();
    m_CollisionSphereColliders.reserve(2 * (m_CapsuleColliders.size() + m_SphereColliders.size()));
    std::vector<std::pair<uint32_t, uint32_t>> capsules;
    // Gives the number a sphere has or is about to get, so a collider named twice is listed once.
    // For a dead collider the number means nothing and live tells the caller so.
    auto place = [&](int32_t id, bool& live) {
        auto found = std::find(m_CollisionSphereColliders.begin(), m_CollisionSphereColliders.end(), id);
        const uint32_t index = uint32_t(found - m_CollisionSphereColliders.begin());
        live = LiveCollider<physics::SphereCollider>(id) != nullptr;
        if (live && found == m_CollisionSphereColliders.end())
            m_CollisionSphereColliders.push_back(id);
        return index;
    };
    for (const ClothSphereColliderPair& pair : m_SphereColliders)
    {
        bool firstLive = false, secondLive = false;
        const uint32_t first = place(pair.first.instanceID, firstLive);
        const uint32_t second = place(pair.second.instanceID, secondLive);
        // A pair naming one collider twice, or with only one live end, still adds its sphere but
        // no capsule.
        if (firstLive && secondLive && pair.first.instanceID != pair.second.instanceID)
            capsules.emplace_back(first, second);
    }
    // Capsule ends are numbered after the sphere colliders, two each. UpdateCollisionSpheres has
    // to add them in this same order, or the capsules would join the wrong spheres.
    uint32_t next = uint32_t(m_CollisionSphereColliders.size());
    for (const CapsuleColliderReference& capsule : m_CapsuleColliders)
        if (LiveCollider<physics::CapsuleCollider>(capsule.instanceID) != nullptr)
        {
            capsules.emplace_back(next, next + 1);
            next += 2;
        }
    // The spheres go to the kit before the capsules that refer to them by number.
    UpdateCollisionSpheres();
    // The set replaces the one of an earlier run.
    m_Cloth->removeCollisionCapsules();
    for (const auto& [first, second] : capsules)
        m_Cloth->addCollisionCapsule(first, second);
}

// Rebuilds the sphere list in the root's frame from where the colliders are now. It leaves the
// capsules alone, since those only hold sphere numbers.
void Cloth::UpdateCollisionSpheres()
{
    if (m_Cloth == nullptr)
        return;
    m_CollisionSpheres.clear();
    GameObject* object = GetGameObjectPtr();
    SkinnedMeshRenderer* renderer = object != nullptr ? object->QueryComponent<SkinnedMeshRenderer>() : nullptr;
    Transform* root = renderer != nullptr ? renderer->GetActualRootBone() : nullptr;
    // Read from the root itself rather than the renderer's frame record: the record is
    // captured from the same transform in the same prepare step, so the two agree.
    const Matrix4x4f toRoot = root != nullptr ? root->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
    for (int32_t id : m_CollisionSphereColliders)
    {
        physics::SphereCollider* sphere = LiveCollider<physics::SphereCollider>(id);
        Transform* transform = sphere != nullptr && sphere->GetGameObjectPtr() != nullptr ? sphere->GetGameObjectPtr()->QueryComponent<Transform>() : nullptr;
        if (transform == nullptr)
            continue;
        const Vector3f scale = transform->GetLossyScale();
        // A sphere cannot become an ellipsoid, so the largest axis scale counts: radius 0.5 under
        // scale (1, -3, 2) becomes 1.5.
        const float radius = AtLeast(sphere->GetRadius() * std::max(LargestAbs(scale.x, scale.y), std::fabs(scale.z)), kMinimumColliderSize);
        // Goes through world space into the root's frame without its scale, which the particles
        // already contain. Radii can therefore stay in world units.
        const Vector3f centre = toRoot.MultiplyPoint3(transform->TransformPoint(sphere->GetCenter()));
        m_CollisionSpheres.push_back(Vector4f(centre.x, centre.y, centre.z, radius));
    }
    for (const CapsuleColliderReference& reference : m_CapsuleColliders)
    {
        physics::CapsuleCollider* capsule = LiveCollider<physics::CapsuleCollider>(reference.instanceID);
        Transform* transform =
            capsule != nullptr && capsule->GetGameObjectPtr() != nullptr ? capsule->GetGameObjectPtr()->QueryComponent<Transform>() : nullptr;
        if (transform == nullptr)
            continue;
        const Vector3f scale = transform->GetLossyScale();
        // A direction outside 0 to 2 is brought to the nearest axis.
        const int axis = std::clamp(capsule->GetDirection(), 0, 2);
        const float axisScale = std::fabs(axis == 0 ? scale.x : axis == 1 ? scale.y : scale.z);
        const float crossScale = axis == 0 ? LargestAbs(scale.y, scale.z) : axis == 1 ? LargestAbs(scale.x, scale.z) : LargestAbs(scale.x, scale.y);
        const float radius = AtLeast(capsule->GetRadius() * crossScale, kMinimumColliderSize);
        // The distance between the two end centres: height 2 and radius 0.5 leave 1. A capsule
        // shorter than its two caps would give a negative number, so the minimum applies.
        const float h = AtLeast(capsule->GetHeight() * axisScale - 2.0f * radius, kMinimumColliderSize);
        Vector3f direction = Vector3f::zero;
        (axis == 0 ? direction.x : axis == 1 ? direction.y : direction.z) = 1.0f;
        const Vector3f centre = transform->TransformPoint(capsule->GetCenter());
        // Brought to unit length, because h already contains the scale.
        const Vector3f worldAxis = NormalizeSafe(transform->TransformDirection(direction));
        // The two ends lie half of h to either side of the centre.
        for (float side : {0.5f, -0.5f})
        {
            const Vector3f end = toRoot.MultiplyPoint3(centre + worldAxis * (h * side));
            m_CollisionSpheres.push_back(Vector4f(end.x, end.y, end.z, radius));
        }
    }
    // The cast below reads one type as the other, so their sizes must agree.
    static_assert(sizeof(Vector4f) == sizeof(PxClothParticleMotionConstraint));
    m_Cloth->setCollisionSpheres(m_CollisionSpheres.empty() ? nullptr : reinterpret_cast<const PxClothParticleMotionConstraint*>(m_CollisionSpheres.data()),
        uint32_t(m_CollisionSpheres.size()));
}

bool Cloth::CheckMeshChanged(SkinnedMeshRenderer& renderer)
{
    const Mesh* mesh = renderer.GetMesh();
    if (mesh != nullptr && mesh->GetInstanceID() == m_Mesh && mesh->GetVertexCount() == m_NumVertices)
        return false;
    // A missing mesh counts as a change too. The return value says that a set-up was attempted,
    // not that it succeeded.
    SetupCloth();
    return true;
}

// Hand-off --------------------------------------------------------------------------

namespace
{
Vector3f ReadVector(const uint8_t* base, uint64_t stride, uint32_t index)
{
    Vector3f value;
    // Copied byte by byte, since a vertex buffer's stride need not leave the vector aligned. With
    // a stride of 32, vertex 3 starts at byte 96.
    std::memcpy(&value, base + stride * index, sizeof(value));
    return value;
}

void WriteVector(uint8_t* base, uint64_t stride, uint32_t index, const Vector3f& value)
{
    std::memcpy(base + stride * index, &value, sizeof(value));
}
} // namespace

// Hands one frame's skinned vertices to the solver: they give the limits around each particle and,
// after a teleport, the particles themselves. The buffers are remembered for ReadBackParticles,
// which overwrites them.
void Cloth::SetUpSkinnedBuffers(uint8_t* positions, uint8_t* normals, uint64_t stride, uint32_t vertexCount, const Vector3f& rootScale,
    float meshExtentLength)
{
    if (m_Cloth == nullptr || positions == nullptr)
        return;
    // A buffer of another mesh: only the vertices both have are read, and nothing
    // beyond the buffer is written back.
    const uint32_t count = std::min(vertexCount, std::min(m_NumVertices, uint32_t(m_VertexToParticle.size())));
    // The root's pose is the cloth's frame: the step moves the frame there.
    PxTransform pose;
    pose.q = m_FrameRootRotation;
    pose.p = m_FrameRootPosition;
    m_Cloth->setTargetPose(pose);
    // While the world is not playing this happens at each hand-off, so the cloth follows the
    // skinned pose.
    if (m_TeleportPending || !IsWorldPlaying())
    {
        m_TeleportPending = false;
        dynamic_array<PxClothParticle> particles(kMemTempAlloc);
        const PxClothParticle* current = m_Cloth->lockParticleData();
        // Starts from the current particles, so that the inverse weights and any particle without
        // a vertex in this buffer stay as they are.
        particles.assign(current, current + m_Cloth->getNbParticles());
        for (uint32_t i = 0; i < count; ++i)
        {
            const Vector3f target = ReadVector(positions, stride, i);
            PxClothParticle& particle = particles[m_VertexToParticle[i]];
            particle.x = target.x;
            particle.y = target.y;
            particle.z = target.z;
        }
        // The same positions serve as current and previous ones, which leaves the particles
        // without speed.
        m_Cloth->setParticles(particles.data(), particles.data());
        // A jump of the frame moves no particle.
        m_Cloth->setGlobalPose(pose);
        m_Cloth->clearInterpolation();
    }
    // Distances are single numbers, so the three axes are averaged: (2, 1, 3) gives 2.
    const float s = (rootScale.x + rootScale.y + rootScale.z) / 3.0f;

    dynamic_array<PxClothParticleMotionConstraint> spheres(kMemTempAlloc);
    // A particle that no vertex of this buffer maps to stays unlimited.
    spheres.resize_initialized(m_NumParticles, PxClothParticleMotionConstraint{0.0f, 0.0f, 0.0f, kUnconstrained});
    bool constrained = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t p = m_VertexToParticle[i];
        const Vector3f target = ReadVector(positions, stride, i);
        const float maxDistance = p < m_Coefficients.size() ? m_Coefficients[p].maxDistance : kUnconstrained;
        const bool limited = maxDistance < kUnconstrained;
        // The unlimited value is passed on unscaled, because scaling could bring it under the
        // limit and turn it into a real constraint. Where vertices share a particle, the last one
        // decides.
        spheres[p] = {target.x, target.y, target.z, limited ? maxDistance * s : maxDistance};
        constrained |= limited;
    }
    // During a fade the constraints are set even if none limits anything, because
    // ReadBackParticles takes the skinned positions from their centres.
    if (constrained || m_EnabledFade != 1.0f)
        m_Cloth->setMotionConstraints(spheres.data());
    else if (m_Cloth->hasMotionConstraints())
        m_Cloth->setMotionConstraints(nullptr);

    bool separated = false;
    if (normals != nullptr)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t p = m_VertexToParticle[i];
            const ClothConstrainCoefficients entry = p < m_Coefficients.size() ? m_Coefficients[p] : ClothConstrainCoefficients{};
            // Places a sphere behind the vertex for the particle to stay out of. At scale 1, with
            // maxDistance 0.1, collisionSphereDistance 0.02 and a large mesh, d is 0.2 and r is
            // 0.22, so the sphere's surface lies 0.02 behind the vertex. The mesh extent keeps a
            // large maxDistance from making an enormous sphere.
            const float d = std::min(2.0f * entry.maxDistance, meshExtentLength);
            const float r = entry.collisionSphereDistance + d;
            const Vector3f centre = ReadVector(positions, stride, i) - ReadVector(normals, stride, i) * r;
            const bool limited = r < kUnconstrained;
            spheres[p] = {centre.x, centre.y, centre.z, limited ? d * s : d};
            separated |= limited;
        }
    }
    // Without normals there are no spheres, so any set by an earlier frame are removed.
    if (separated)
        m_Cloth->setSeparationConstraints(spheres.data());
    else if (m_Cloth->hasSeparationConstraints())
        m_Cloth->setSeparationConstraints(nullptr);

    // Only the pointers are kept, so the buffers have to stay valid until the results are read
    // back. The reduced count keeps that write inside them.
    m_SkinnedPositions = positions;
    m_SkinnedNormals = normals;
    m_SkinnedStride = stride;
    m_SkinnedVertexCount = count;
}

void Cloth::SetUpSkinnedBuffers(uint8_t* positions, uint8_t* normals, uint64_t stride)
{
    // Uses what CaptureSkinnedFrame stored, so that no transform or mesh has to be read here. The
    // capture must have run first.
    SetUpSkinnedBuffers(positions, normals, stride, m_FrameVertexCount, m_FrameRootScale, m_FrameMeshExtent);
}

void Cloth::CaptureSkinnedFrame()
{
    GameObject* object = GetGameObjectPtr();
    SkinnedMeshRenderer* renderer = object != nullptr ? object->QueryComponent<SkinnedMeshRenderer>() : nullptr;
    const Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    if (mesh == nullptr)
    {
        // Without a mesh the next hand-off touches no vertex.
        m_FrameVertexCount = 0;
        return;
    }
    const Transform* root = renderer->GetActualRootBone();
    // Without a root bone the scale is 1 and the last pose set stays in force.
    m_FrameRootScale = root != nullptr ? root->GetLossyScale() : Vector3f::one;
    if (root != nullptr)
        SetFrameRootPose(root->GetRotation(), root->GetPosition());
    // The renderer's buffer holds its own mesh's vertices.
    m_FrameVertexCount = mesh->GetVertexCount();
    m_FrameMeshExtent = Magnitude(mesh->GetLocalAABB().m_Extent);
}

void Cloth::SetFrameRootPose(const Quaternionf& rotation, const Vector3f& position)
{
    m_FrameRootRotation = rotation;
    m_FrameRootPosition = position;
}

void Cloth::ReadBackParticles()
{
    // There is nothing to write before a hand-off or after Cleanup, and a disabled cloth leaves
    // the skinned vertices as they are.
    if (m_SkinnedPositions == nullptr || m_Cloth == nullptr || !GetEnabled())
        return;
    const PxClothParticle* particles = m_Cloth->lockParticleData();
    // The constraint centres are the skinned positions, and are needed only while a fade is under
    // way.
    const PxClothParticleMotionConstraint* skinned = m_EnabledFade != 1.0f ? m_Cloth->getMotionConstraints() : nullptr;
    const uint32_t* vertexToParticle = m_VertexToParticle.data();
    Vector3f* particlePositions = m_ParticlePositions.data();
    if (skinned == nullptr)
    {
        for (uint32_t i = 0; i < m_SkinnedVertexCount; ++i)
        {
            const uint32_t p = vertexToParticle[i];
            const Vector3f position(particles[p].x, particles[p].y, particles[p].z);
            // Kept for the normals, which are computed from these positions further down. Vertices
            // sharing a particle write the same value.
            particlePositions[p] = position;
            WriteVector(m_SkinnedPositions, m_SkinnedStride, i, position);
        }
    }
    else
    {
        for (uint32_t i = 0; i < m_SkinnedVertexCount; ++i)
        {
            const uint32_t p = vertexToParticle[i];
            // At a fade of 0.25 the vertex is three quarters skinned and one quarter simulated.
            const Vector3f position = Vector3f(skinned[p].x, skinned[p].y, skinned[p].z) * (1.0f - m_EnabledFade) +
                Vector3f(particles[p].x, particles[p].y, particles[p].z) * m_EnabledFade;
            particlePositions[p] = position;
            WriteVector(m_SkinnedPositions, m_SkinnedStride, i, position);
        }
    }
    if (m_SkinnedNormals != nullptr)
    {
        // Waits until the positions are complete, since a particle's normal depends on its
        // neighbours. Vertices welded together get one normal, which smooths the seam between
        // them.
        ComputeParticleNormals();
        for (uint32_t i = 0; i < m_SkinnedVertexCount; ++i)
            WriteVector(m_SkinnedNormals, m_SkinnedStride, i, m_ParticleNormals[m_VertexToParticle[i]]);
    }
    Vector3f minimum, maximum;
    m_Cloth->getWorldBounds(minimum, maximum);
    m_Bounds = AABB((maximum + minimum) * 0.5f, (maximum - minimum) * 0.5f);
}

// Parameters ------------------------------------------------------------------------

void Cloth::SetStretchingStiffness(float value)
{
    // The limited value is stored with or without a kit cloth. One that is built later gets it
    // from ApplyParameters.
    m_StretchingStiffness = Clamp01(value);
    if (m_Cloth != nullptr)
        m_Cloth->setStretchStiffness(m_StretchingStiffness);
}
void Cloth::SetBendingStiffness(float value)
{
    m_BendingStiffness = Clamp01(value);
    if (m_Cloth != nullptr)
        m_Cloth->setBendStiffness(m_BendingStiffness);
}
void Cloth::SetUseTethers(bool value)
{
    m_UseTethers = value;
    // The same rule as in ApplyParameters: the setting only has an effect when the last set-up
    // found a fixed particle.
    if (m_Cloth != nullptr)
        m_Cloth->setTetherStiffness(m_UseTethers && m_HasFixedParticles ? 1.0f : 0.0f);
}
void Cloth::SetUseGravity(bool value)
{
    m_UseGravity = value;
    if (m_Cloth != nullptr)
        m_Cloth->setGravityEnabled(value);
}
void Cloth::SetDamping(float value)
{
    m_Damping = Clamp01(value);
    if (m_Cloth != nullptr)
        m_Cloth->setDampingCoefficient(Vector3f(m_Damping, m_Damping, m_Damping));
}
void Cloth::SetWorldAccelerationScale(float value)
{
    // Taken as given, without limits, here and in ApplyParameters alike.
    m_WorldAccelerationScale = value;
    if (m_Cloth != nullptr)
        m_Cloth->setInertiaScale(value);
}
void Cloth::SetFriction(float value)
{
    m_Friction = Clamp01(value);
    if (m_Cloth != nullptr)
        m_Cloth->setFrictionCoefficient(m_Friction);
}
void Cloth::SetCollisionMassScale(float value)
{
    m_CollisionMassScale = AtLeast(value, 0.0f);
    if (m_Cloth != nullptr)
        m_Cloth->setCollisionMassScale(m_CollisionMassScale);
}
void Cloth::SetEnableContinuousCollision(bool value)
{
    m_UseContinuousCollision = value;
    if (m_Cloth != nullptr)
        m_Cloth->setSweptContact(value);
}
void Cloth::SetSolverFrequency(float value)
{
    // The same lower limit as in ApplyParameters, so a loaded value and one set by a script end up
    // equal.
    m_SolverFrequency = AtLeast(value, 1.0f);
    if (m_Cloth != nullptr)
        m_Cloth->setSolverFrequency(m_SolverFrequency);
}
void Cloth::SetStiffnessFrequency(float value)
{
    m_StiffnessFrequency = AtLeast(value, 1.0f);
    if (m_Cloth != nullptr)
        m_Cloth->setStiffnessFrequency(m_StiffnessFrequency);
}
void Cloth::SetSleepThreshold(float value)
{
    m_SleepThreshold = AtLeast(value, 0.0f);
    if (m_Cloth != nullptr)
        m_Cloth->setSleepLinearVelocity(m_SleepThreshold);
}
void Cloth::SetSelfCollisionDistance(float value)
{
    m_SelfCollisionDistance = AtLeast(value, 0.0f);
    if (m_Cloth != nullptr)
        m_Cloth->setSelfCollisionDistance(m_SelfCollisionDistance);
}
void Cloth::SetSelfCollisionStiffness(float value)
{
    m_SelfCollisionStiffness = AtLeast(value, 0.0f);
    if (m_Cloth != nullptr)
        m_Cloth->setSelfCollisionStiffness(m_SelfCollisionStiffness);
}

void Cloth::SetExternalAcceleration(const Vector3f& value)
{
    // Not sent to the kit here: the late update combines it with the random part and the drag. A
    // real change is flagged so that a sleeping cloth wakes to feel it.
    if (value != m_ExternalAcceleration)
        m_ParametersChanged = true;
    m_ExternalAcceleration = value;
}

void Cloth::SetRandomAcceleration(const Vector3f& value)
{
    if (value != m_RandomAcceleration)
        m_ParametersChanged = true;
    m_RandomAcceleration = value;
}

void Cloth::SetWorldVelocityScale(float value)
{
    if (value != m_WorldVelocityScale)
        m_ParametersChanged = true;
    m_WorldVelocityScale = value;
}

void Cloth::SetEnabledFading(bool enabled, float interpolationTime)
{
    float target = 0.0f;
    if (enabled)
    {
        // Enabling sets a fade time of 0.1 of its own, so it has to come before the caller's time
        // is stored below.
        if (!GetEnabled())
            SetEnabled(true);
        target = 1.0f;
    }
    // Fading out only sets the goal. The component stays enabled until a late update finds both
    // the fade and its goal at 0.
    m_TargetEnabledFade = target;
    m_EnabledFadeTime = interpolationTime;
}

// Counts the reasons to keep the cloth asleep. With two locks the first release leaves it sleeping
// and the second wakes it. A cloth that had dozed off by itself is not marked as forced, so a
// release does not wake it.
void Cloth::UpdateSleepLock(bool add)
{
    m_SleepLockCount += add ? 1 : -1;
    if (m_Cloth == nullptr)
        return;
    if (m_SleepLockCount != 0 && !m_Cloth->isSleeping())
    {
        m_ForcedSleep = true;
        m_Cloth->putToSleep();
    }
    // Only the last release ends a forced sleep: a second lock taken while the cloth
    // sleeps must not wake it. A kit cloth out of every scene (its scene released) is
    // not woken; it joins a scene again at its next set-up.
    else if (m_SleepLockCount == 0 && m_ForcedSleep)
    {
        m_ForcedSleep = false;
        if (m_Cloth->getScene() != nullptr)
            m_Cloth->wakeUp();
    }
}

// Late update -----------------------------------------------------------------------

Vector3f Cloth::ComputeAcceleration(const Vector3f& external, const Vector3f& random, bool hasFixedParticles, const Vector3f& lastRoot,
    const Vector3f& root, float deltaTime, float worldVelocityScale, ClothRandom& generator)
{
    Vector3f acceleration = external;
    // Drawn in the order z, y, x. Another order would give the axes different numbers from the
    // same generator state.
    const float uz = generator.NextUnit();
    const float uy = generator.NextUnit();
    const float ux = generator.NextUnit();
    // Works out as random times (1 - 2u), anywhere from minus to plus the setting: u = 0.25 with 4
    // gives 3 - 1 = 2.
    acceleration.x += (1.0f - ux) * random.x - ux * random.x;
    acceleration.y += (1.0f - uy) * random.y - uy * random.y;
    acceleration.z += (1.0f - uz) * random.z - uz * random.z;
    // The drag divides by the frame's time: a frame that took no time adds none.
    if (hasFixedParticles && deltaTime > 0.0f)
    {
        // Last minus current, so it points against the movement, and multiplying by its own length
        // makes the drag grow with the square of the speed. A root moving 0.1 along x in 0.05
        // seconds gives -2, and with a scale of 0.5 an acceleration of -2.
        const Vector3f velocity = (lastRoot - root) * (1.0f / deltaTime);
        acceleration += velocity * Magnitude(velocity) * worldVelocityScale;
    }
    return acceleration;
}

void Cloth::LateUpdate()
{
    LateUpdateWithDeltaTime(GetTimeManager().GetActiveClock().m_DeltaTime);
}

void Cloth::LateUpdateWithDeltaTime(float deltaTime)
{
    GameObject* object = GetGameObjectPtr();
    SkinnedMeshRenderer* renderer = object != nullptr ? object->QueryComponent<SkinnedMeshRenderer>() : nullptr;
    if (m_Cloth != nullptr && renderer != nullptr)
    {
        Transform* root = renderer->GetActualRootBone();
        // Without a root bone the last position is used again, so no drag arises.
        const Vector3f position = root != nullptr ? root->GetPosition() : m_LastRootPosition;
        m_Cloth->setExternalAcceleration(ComputeAcceleration(m_ExternalAcceleration, m_RandomAcceleration, m_HasFixedParticles,
            m_LastRootPosition, position, deltaTime, m_WorldVelocityScale, GetClothRandom()));
        // Stored only after the acceleration has used the previous value.
        m_LastRootPosition = position;
    }

    // Checked before the fade moves on, so a fade reaching 0 in this update switches the component
    // off in the next one.
    if (m_EnabledFade == 0.0f && m_TargetEnabledFade == 0.0f)
    {
        SetEnabled(false);
    }
    else if (m_EnabledFade != m_TargetEnabledFade)
    {
        // A zero time finishes at once and keeps the division below from dividing by zero.
        if (m_EnabledFadeTime == 0.0f)
        {
            m_EnabledFade = m_TargetEnabledFade;
        }
        else
        {
            // With 0.02 second frames and a time of 0.1, each update moves the fade by 0.2, so
            // about five complete it. The limits stop a long frame from overshooting.
            const float step = deltaTime / m_EnabledFadeTime;
            if (m_EnabledFade < m_TargetEnabledFade)
                m_EnabledFade = std::min(m_EnabledFade + step, m_TargetEnabledFade);
            else
                m_EnabledFade = std::max(m_EnabledFade - step, m_TargetEnabledFade);
        }
    }
    // Changed parameters wake a cloth that fell asleep by itself, never a locked one.
    if (m_Cloth != nullptr && m_ParametersChanged && !m_ForcedSleep && m_Cloth->isSleeping())
        m_Cloth->wakeUp();
    // Cleared even when nothing was woken, so a change made during a forced sleep is not
    // remembered.
    m_ParametersChanged = false;
}

// Stored form -----------------------------------------------------------------------

template<class TransferFunction>
void Cloth::Transfer(TransferFunction& transfer)
{
    // The order, names and alignment steps make up the stored form, so changing one changes what
    // existing data reads as. Values are not limited here; Awake does that through
    // ApplyParameters.
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_StretchingStiffness, "m_StretchingStiffness");
    transfer.Transfer(m_BendingStiffness, "m_BendingStiffness");
    transfer.Transfer(m_UseTethers, "m_UseTethers");
    transfer.Transfer(m_UseGravity, "m_UseGravity");
    // The bools before this take a byte each, so the stream is padded before the next float.
    transfer.Align();
    transfer.Transfer(m_Damping, "m_Damping");
    transfer.Transfer(m_ExternalAcceleration, "m_ExternalAcceleration");
    transfer.Transfer(m_RandomAcceleration, "m_RandomAcceleration");
    transfer.Transfer(m_WorldVelocityScale, "m_WorldVelocityScale");
    transfer.Transfer(m_WorldAccelerationScale, "m_WorldAccelerationScale");
    transfer.Transfer(m_Friction, "m_Friction");
    transfer.Transfer(m_CollisionMassScale, "m_CollisionMassScale");
    transfer.Transfer(m_UseContinuousCollision, "m_UseContinuousCollision");
    transfer.Align();
    transfer.Transfer(m_SolverFrequency, "m_SolverFrequency", 0x800000);
    transfer.Transfer(m_SleepThreshold, "m_SleepThreshold");
    transfer.Transfer(m_Coefficients, "m_Coefficients", 1);
    transfer.Align();
    transfer.Align();
    transfer.Transfer(m_CapsuleColliders, "m_CapsuleColliders");
    transfer.Align();
    transfer.Transfer(m_SphereColliders, "m_SphereColliders");
    transfer.Align();
    transfer.Transfer(m_SelfCollisionDistance, "m_SelfCollisionDistance", 0x800000);
    transfer.Transfer(m_SelfCollisionStiffness, "m_SelfCollisionStiffness", 0x800000);
    transfer.Transfer(m_SelfAndInterCollisionIndices, "m_SelfAndInterCollisionIndices");
    transfer.Align();
    transfer.Transfer(m_VirtualParticleWeights, "m_VirtualParticleWeights");
    transfer.Align();
    transfer.Transfer(m_VirtualParticleIndices, "m_VirtualParticleIndices");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Cloth)

void RegisterClothType()
{
    // Needs the registry to exist. An id other than -1 means the type is already registered, which
    // makes a second call harmless.
    if (GetTypeRegistry() == nullptr || Cloth::s_TypeRecord.persistentTypeID != -1)
        return;
    // Static, so that the record outlives this call. The factory and module are filled in before
    // it is registered.
    static TypeRegistrationInfo s_Info =
        MakeTypeRegistrationInfo(&Cloth::s_TypeRecord, &Behaviour::s_TypeRecord, "Cloth", "Quarn", Cloth::kClassID, int32_t(sizeof(Cloth)), false, true);
    s_Info.factory = ProduceObjectOfClass<Cloth>;
    s_Info.module = "Cloth";
    TypeRegistry::RegisterType(s_Info);
}
