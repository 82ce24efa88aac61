#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <utility>

class Mesh;
class SkinnedMeshRenderer;
class PxCloth;
class PxScene;

// How far one particle may move: within maxDistance of its skinned position (0 pins it,
// the largest float frees it) and at most collisionSphereDistance below the skinned
// surface against its normal.
struct ClothConstrainCoefficients
{
    float maxDistance = 3.4028235e38f;
    float collisionSphereDistance = 3.4028235e38f;

    bool operator==(const ClothConstrainCoefficients&) const = default;
    static const char* GetTypeString() { return "ClothConstrainCoefficients"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(maxDistance, "maxDistance");
        transfer.Transfer(collisionSphereDistance, "collisionSphereDistance");
    }
};

inline constexpr char kCapsuleColliderReferenceString[] = "PPtr<CapsuleCollider>";
inline constexpr char kSphereColliderReferenceString[] = "PPtr<SphereCollider>";
using CapsuleColliderReference = ReferenceByID<kCapsuleColliderReferenceString>;
using SphereColliderReference = ReferenceByID<kSphereColliderReferenceString>;

// Two sphere colliders; two different ones form a tapered capsule.
struct ClothSphereColliderPair
{
    SphereColliderReference first;
    SphereColliderReference second;

    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// The cloth module's random numbers: a xorshift-128 generator shared by every cloth.
class ClothRandom
{
public:
    uint32_t Next();
    // A value in [0, 1] from the low 23 bits of the next number.
    float NextUnit();
    void Reset() { *this = ClothRandom(); }

private:
    uint32_t m_X = 1u;
    uint32_t m_Y = 1812433254u;
    uint32_t m_Z = 1900727103u;
    uint32_t m_W = 3690981084u;
};
ClothRandom& GetClothRandom();

// Turns the mesh of the SkinnedMeshRenderer on its GameObject into simulated cloth: the
// component keeps the cloth's parameters (clamped when set), its particle coefficients,
// collider lists and self-collision and virtual-particle tables, fades between the
// skinned pose and the simulation, and every late update feeds the simulation the
// external, random and root-motion accelerations. Main thread.
class Cloth final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 183;
    static constexpr float kUnconstrained = 3.4028235e38f;

    Cloth(MemoryLabel label, CreationMode mode);
    ~Cloth() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Reset() override;
    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void SetEnabled(bool value) override;
    // The renderer lets go of the cloth before it goes.
    void OnWillDestroy() override;
    // The frame's late work with the time manager's delta time.
    void LateUpdate() override;
    // The late work with the given delta time: accelerations, the fade step, waking.
    void LateUpdateWithDeltaTime(float deltaTime);
    void AddToManager() override;
    void RemoveFromManager() override;

    // Parameters: each stores its clamped value.
    float GetStretchingStiffness() const { return m_StretchingStiffness; }
    void SetStretchingStiffness(float value);
    float GetBendingStiffness() const { return m_BendingStiffness; }
    void SetBendingStiffness(float value);
    bool GetUseTethers() const { return m_UseTethers; }
    void SetUseTethers(bool value);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetUseGravity(bool value);
    float GetDamping() const { return m_Damping; }
    void SetDamping(float value);
    const Vector3f& GetExternalAcceleration() const { return m_ExternalAcceleration; }
    void SetExternalAcceleration(const Vector3f& value);
    const Vector3f& GetRandomAcceleration() const { return m_RandomAcceleration; }
    void SetRandomAcceleration(const Vector3f& value);
    float GetWorldVelocityScale() const { return m_WorldVelocityScale; }
    void SetWorldVelocityScale(float value);
    float GetWorldAccelerationScale() const { return m_WorldAccelerationScale; }
    void SetWorldAccelerationScale(float value);
    float GetFriction() const { return m_Friction; }
    void SetFriction(float value);
    float GetCollisionMassScale() const { return m_CollisionMassScale; }
    void SetCollisionMassScale(float value);
    bool GetEnableContinuousCollision() const { return m_UseContinuousCollision; }
    void SetEnableContinuousCollision(bool value);
    float GetUseContinuousCollision() const { return m_UseContinuousCollision ? 1.0f : 0.0f; }
    void SetUseContinuousCollision(float value) { SetEnableContinuousCollision(value != 0.0f); }
    float GetSolverFrequency() const { return m_SolverFrequency; }
    void SetSolverFrequency(float value);
    float GetStiffnessFrequency() const { return m_StiffnessFrequency; }
    void SetStiffnessFrequency(float value);
    float GetSleepThreshold() const { return m_SleepThreshold; }
    void SetSleepThreshold(float value);
    float GetSelfCollisionDistance() const { return m_SelfCollisionDistance; }
    void SetSelfCollisionDistance(float value);
    float GetSelfCollisionStiffness() const { return m_SelfCollisionStiffness; }
    void SetSelfCollisionStiffness(float value);
    float GetUseVirtualParticles() const { return m_UseVirtualParticles ? 1.0f : 0.0f; }
    // One virtual particle at every triangle's centroid when true, none when false.
    void SetUseVirtualParticles(float value);
    // Every whole group of three vertex indices of the table becomes a virtual particle
    // of weight entry 0; with 2 or fewer indices (or one the mesh lacks) the kit cloth
    // keeps the ones it has.
    void SetupVirtualParticles();

    const dynamic_array<ClothConstrainCoefficients>& GetCoefficients() const { return m_Coefficients; }
    dynamic_array<ClothConstrainCoefficients>& GetCoefficients() { return m_Coefficients; }
    const dynamic_array<CapsuleColliderReference>& GetCapsuleColliders() const { return m_CapsuleColliders; }
    const dynamic_array<ClothSphereColliderPair>& GetSphereColliders() const { return m_SphereColliders; }
    const dynamic_array<uint32_t>& GetSelfAndInterCollisionIndices() const { return m_SelfAndInterCollisionIndices; }
    const dynamic_array<Vector3f>& GetVirtualParticleWeights() const { return m_VirtualParticleWeights; }
    const dynamic_array<uint32_t>& GetVirtualParticleIndices() const { return m_VirtualParticleIndices; }
    const AABB& GetBounds() const { return m_Bounds; }
    // Collider lists by instance id (0 for none); each setter builds the collision set
    // again.
    void SetCapsuleColliders(const int32_t* ids, size_t count);
    void SetSphereColliders(const std::pair<int32_t, int32_t>* pairs, size_t count);
    // The distinct sphere colliders' spheres, then two per capsule collider, and a
    // capsule for every pair of two different spheres and every capsule collider: the
    // cloth's whole collision set, replacing the one it had.
    void SetupCollisionSpheresAndCapsules();
    // The spheres' centres and radii of this frame, in the root's frame.
    void UpdateCollisionSpheres();
    const dynamic_array<Vector4f>& GetCollisionSpheres() const { return m_CollisionSpheres; }
    int32_t GetMesh() const { return m_Mesh; }
    uint32_t GetNumParticles() const { return m_NumParticles; }
    uint32_t GetNumVertices() const { return m_NumVertices; }
    bool IsSetUp() const { return m_Cloth != nullptr; }

    // Fades the simulation in (enabling the component first) or out over the given
    // seconds; a finished fade-out disables the component.
    void SetEnabledFading(bool enabled, float interpolationTime);
    float GetEnabledFade() const { return m_EnabledFade; }
    float GetTargetEnabledFade() const { return m_TargetEnabledFade; }
    float GetEnabledFadeTime() const { return m_EnabledFadeTime; }
    bool IsParametersChanged() const { return m_ParametersChanged; }
    bool IsTeleportPending() const { return m_TeleportPending; }
    int32_t GetSleepLockCount() const { return m_SleepLockCount; }
    void UpdateSleepLock(bool add);

    // The acceleration the late update hands to the simulation: the external one, the
    // random one drawn from ClothRandom, and, with pinned particles, a drag against the
    // root's motion from lastRoot to root over deltaTime (none at a delta time of 0).
    // Set-up --------------------------------------------------------------------------
    // Builds the simulated cloth from the renderer's mesh: welded particles (one per
    // distinct position), triangles without degenerate ones, pinned particles from the
    // coefficients, the fabric. False when it could not (the reason logged).
    bool SetupCloth();
    // Builds from the given mesh with the root's world scale (its rotation taken out,
    // any shear of a non-uniformly scaled, rotated ancestor kept); SetupCloth's work
    // once the renderer is found. Its diagonal is the lossy scale tested for zero.
    bool SetupClothFromMesh(const Mesh& mesh, const Matrix3x3f& rootScale, const Quaternionf& rootRotation = Quaternionf::identity);
    // The same with a scale without shear.
    bool SetupClothFromMesh(const Mesh& mesh, const Vector3f& rootScale, const Quaternionf& rootRotation = Quaternionf::identity);
    // One particle per distinct vertex position, in the order positions first occur;
    // triangles re-indexed to the particles.
    static void WeldMesh(const Vector3f* vertices, uint32_t vertexCount, const uint32_t* indices, size_t indexCount,
        dynamic_array<Vector3f>& particles, dynamic_array<uint32_t>& triangles, dynamic_array<uint32_t>& vertexToParticle);
    // A triangle with two equal corners is overwritten by the last one, and the same
    // place is looked at again.
    static void RemoveDegenerateTriangles(dynamic_array<uint32_t>& triangles);
    // Area-weighted normals of the particles, of length 1 (0 where no triangle bends).
    // Each particle sums the normals of its triangles in triangle order, as adding
    // every triangle's normal to its three corners would.
    void ComputeParticleNormals();
    // Exactly count coefficients; new ones leave their particle free.
    void ResizeCoefficients(size_t count);
    void SetSelfAndInterCollisionIndices(const uint32_t* indices, size_t count);
    // The table, then SetupVirtualParticles.
    void SetVirtualParticleIndices(const uint32_t* indices, size_t count);
    // Reaches the kit cloth with the next SetupVirtualParticles.
    void SetVirtualParticleWeights(const Vector3f* weights, size_t count);
    // The root bone's teleport: the next late update adds no drag for the jump to where
    // the root is now. Nothing without a renderer.
    void ClearTransformMotion();
    PxCloth* GetKitCloth() const { return m_Cloth; }
    const dynamic_array<Vector3f>& GetParticlePositions() const { return m_ParticlePositions; }
    const dynamic_array<Vector3f>& GetParticleNormals() const { return m_ParticleNormals; }
    const dynamic_array<uint32_t>& GetVertexToParticle() const { return m_VertexToParticle; }
    const dynamic_array<uint32_t>& GetTriangles() const { return m_Triangles; }
    bool HasFixedParticles() const { return m_HasFixedParticles; }
    // Sets the cloth up again when the renderer draws another mesh than the cloth was
    // built from, or one with another vertex count; true when it did.
    bool CheckMeshChanged(SkinnedMeshRenderer& renderer);

    // Hand-off --------------------------------------------------------------------------
    // The renderer's skinned vertices (vertexCount of them, stride bytes apart; normals
    // null when it has none) become the particles' targets: motion constraints around
    // them, separation spheres below the surface, and the particles themselves when a
    // teleport is due. The root's pose and lossy scale come with them.
    void SetUpSkinnedBuffers(uint8_t* positions, uint8_t* normals, uint64_t stride, uint32_t vertexCount, const Vector3f& rootScale,
        float meshExtentLength);
    // The same with the vertex count, root scale and mesh extent that
    // CaptureSkinnedFrame took on the main thread (the cloth job's hand-off).
    void SetUpSkinnedBuffers(uint8_t* positions, uint8_t* normals, uint64_t stride);
    // Main thread, while the renderer is prepared for the frame: its mesh's vertex
    // count and extent and the root's lossy scale and pose, for the job's hand-off.
    void CaptureSkinnedFrame();
    // The root's pose the next hand-off gives the kit cloth as its frame.
    void SetFrameRootPose(const Quaternionf& rotation, const Vector3f& position);
    // Writes the simulated (or faded) particles and fresh normals back into the buffer of
    // the last hand-off, and refreshes the bounds. Never beyond the buffer's vertices.
    void ReadBackParticles();

    static Vector3f ComputeAcceleration(const Vector3f& external, const Vector3f& random, bool hasFixedParticles,
        const Vector3f& lastRoot, const Vector3f& root, float deltaTime, float worldVelocityScale, ClothRandom& generator);

private:
    void ReleaseClothObjects();
    void ApplyParameters();
    void Cleanup();
    void DetachFromRenderer();

    float m_BendingStiffness = 0.0f;
    float m_StretchingStiffness = 1.0f;
    bool m_UseTethers = true;
    bool m_UseGravity = true;
    float m_Damping = 0.0f;
    Vector3f m_ExternalAcceleration = Vector3f::zero;
    Vector3f m_RandomAcceleration = Vector3f::zero;
    float m_WorldVelocityScale = 0.5f;
    float m_WorldAccelerationScale = 1.0f;
    float m_Friction = 0.5f;
    float m_CollisionMassScale = 0.0f;
    bool m_UseContinuousCollision = true;
    bool m_UseVirtualParticles = false;
    AABB m_Bounds;
    float m_SolverFrequency = 120.0f;
    float m_StiffnessFrequency = 10.0f;
    float m_SleepThreshold = 0.1f;
    dynamic_array<ClothConstrainCoefficients> m_Coefficients;
    dynamic_array<CapsuleColliderReference> m_CapsuleColliders;
    dynamic_array<ClothSphereColliderPair> m_SphereColliders;
    dynamic_array<int32_t> m_CollisionSphereColliders;
    dynamic_array<Vector4f> m_CollisionSpheres;
    float m_SelfCollisionDistance = 0.0f;
    float m_SelfCollisionStiffness = 1.0f;
    dynamic_array<uint32_t> m_SelfAndInterCollisionIndices;
    dynamic_array<Vector3f> m_VirtualParticleWeights;
    dynamic_array<uint32_t> m_VirtualParticleIndices;
    PxCloth* m_Cloth = nullptr;
    PxScene* m_ClothScene = nullptr;
    int32_t m_Mesh = 0;
    uint32_t m_NumParticles = 0;
    uint32_t m_NumVertices = 0;
    dynamic_array<uint32_t> m_VertexToParticle;
    dynamic_array<uint32_t> m_Triangles;
    // The triangles of every particle, in triangle order: those of particle p are
    // m_ParticleTriangles[m_ParticleTriangleStart[p] .. m_ParticleTriangleStart[p + 1]).
    dynamic_array<uint32_t> m_ParticleTriangleStart;
    dynamic_array<uint32_t> m_ParticleTriangles;
    void IndexParticleTriangles();
    dynamic_array<Vector3f> m_ParticlePositions;
    dynamic_array<Vector3f> m_ParticleNormals;
    uint8_t* m_SkinnedPositions = nullptr;
    uint8_t* m_SkinnedNormals = nullptr;
    uint64_t m_SkinnedStride = 0;
    uint32_t m_SkinnedVertexCount = 0;
    float m_EnabledFade = 0.0f;
    float m_TargetEnabledFade = 1.0f;
    float m_EnabledFadeTime = 0.1f;
    int32_t m_SleepLockCount = 0;
    bool m_ForcedSleep = false;
    bool m_ParametersChanged = false;
    bool m_TeleportPending = true;
    bool m_HasFixedParticles = false;
    Vector3f m_LastRootPosition = Vector3f::zero;
    Vector3f m_FrameRootScale = Vector3f::one;
    Quaternionf m_FrameRootRotation = Quaternionf::identity;
    Vector3f m_FrameRootPosition = Vector3f::zero;
    uint32_t m_FrameVertexCount = 0;
    float m_FrameMeshExtent = 0.0f;
    BehaviourListNode m_LateUpdateNode;
};

void RegisterClothType();
