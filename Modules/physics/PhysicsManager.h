#pragma once

#include "Modules/physics/PhysicsCollisionMessages.h"
#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>
#include <vector>

class Transform;

namespace physics
{
class Collider;
class Joint;
class Rigidbody;

// The project-wide physics manager (game manager slot 9): the world and its settings,
// the fixed step, transform syncing and collision ignoring. Its stored form has no
// fields of its own: a game without one gets these defaults. Main thread only.
class PhysicsManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 55;

    PhysicsManager(MemoryLabel label, CreationMode mode);
    ~PhysicsManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // The world is the manager's scene: waking the manager opens the vehicle layer and
    // binds the vehicles to it.
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    World& GetWorld() { return m_World; }
    const World& GetWorld() const { return m_World; }

    // Settings --------------------------------------------------------------------
    const Vector3f& GetGravity() const { return m_World.settings.gravity; }
    void SetGravity(const Vector3f& gravity);
    float GetDefaultContactOffset() const { return m_World.settings.contactOffset; }
    void SetDefaultContactOffset(float offset);
    float GetBounceThreshold() const { return m_World.settings.bounceThreshold; }
    void SetBounceThreshold(float threshold);
    float GetSleepThreshold() const { return m_World.settings.sleepThreshold; }
    void SetSleepThreshold(float threshold);
    float GetSleepVelocity() const { return 0.0f; }
    void SetSleepVelocity(float) {}
    float GetSleepAngularVelocity() const { return 0.0f; }
    void SetSleepAngularVelocity(float) {}
    int32_t GetDefaultSolverIterations() const { return m_SolverIterations; }
    void SetDefaultSolverIterations(int32_t iterations);
    int32_t GetDefaultSolverVelocityIterations() const { return m_SolverVelocityIterations; }
    void SetDefaultSolverVelocityIterations(int32_t iterations);
    bool GetQueriesHitTriggers() const { return m_World.settings.queriesHitTriggers; }
    void SetQueriesHitTriggers(bool value) { m_World.settings.queriesHitTriggers = value; }
    bool GetQueriesHitBackfaces() const { return m_World.settings.queriesHitBackfaces; }
    void SetQueriesHitBackfaces(bool value) { m_World.settings.queriesHitBackfaces = value; }
    bool GetAutoSimulation() const { return m_AutoSimulation; }
    void SetAutoSimulation(bool value) { m_AutoSimulation = value; }
    bool GetAutoSyncTransforms() const { return m_AutoSyncTransforms; }
    void SetAutoSyncTransforms(bool value, int32_t unused = 0);
    float GetInterCollisionDistance() const { return m_InterCollisionDistance; }
    // Each reaches the cloth scene as well.
    void SetInterCollisionDistance(float value);
    float GetInterCollisionStiffness() const { return m_InterCollisionStiffness; }
    void SetInterCollisionStiffness(float value);
    bool GetInterCollisionSettingsToggle() const { return m_InterCollisionToggle; }
    void SetInterCollisionSettingsToggle(bool value) { m_InterCollisionToggle = value; }

    // Layers 0..31; others log "layer numbers must be between 0 and 31".
    void IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore);
    bool GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const;
    void IgnoreCollision(Collider& a, Collider& b, bool ignore);
    bool GetIgnoreCollision(const Collider& a, const Collider& b) const;
    void RebuildBroadphaseRegions(const AABB& bounds, int32_t subdivisions);

    // Simulation ------------------------------------------------------------------
    // One step of the world by step seconds, then body poses back to their Transforms,
    // then the step's collision and trigger messages.
    void Simulate(float step);
    // The fixed-step entry: steps by the fixed timestep while automatic simulation is on.
    void FixedUpdate(float fixedDeltaTime);
    // Between steps, once a frame: the Transforms of interpolated and extrapolated
    // bodies take their pose elapsed seconds after the last step. The world keeps the
    // bodies' own poses: these writes are not read back as moves.
    void InterpolateBodies(float elapsed);
    // Pushes the poses of moved Transforms to their colliders and bodies now.
    void SyncTransforms();
    // Before a query: SyncTransforms when automatic syncing is on.
    void SyncTransformsIfNeeded();
    bool IsInsideCallback() const { return m_InsideCallback; }

    // Components join and leave the manager's lists here.
    void AddCollider(Collider* collider);
    void RemoveCollider(Collider* collider);
    // The shapes of the colliders whose material is this one take its current values.
    void RefreshColliderMaterials(int32_t materialInstanceID);
    void AddBody(Rigidbody* body);
    void RemoveBody(Rigidbody* body);
    void SetInterpolated(Rigidbody* body, bool interpolated);
    void AddJoint(Joint* joint);
    void RemoveJoint(Joint* joint);
    const std::vector<Rigidbody*>& GetInterpolatedBodies() const { return m_InterpolatedBodies; }
    CollisionMessages& GetCollisionMessages() { return m_CollisionMessages; }

private:
    void WritePosesBack();
    // Forgets the Transform changes of the manager's own pose writes.
    void ConsumeOwnTransformWrites();
    void RegisterTransformSystems();

    World m_World;
    int32_t m_SolverIterations = 6;
    int32_t m_SolverVelocityIterations = 1;
    bool m_AutoSimulation = true;
    bool m_AutoSyncTransforms = true;
    bool m_InsideCallback = false;
    float m_LastStep = 0.0f;
    float m_InterCollisionDistance = 0.0f;
    float m_InterCollisionStiffness = 0.2f;
    bool m_InterCollisionToggle = false;
    AABB m_BroadphaseBounds;
    int32_t m_BroadphaseSubdivisions = 8;
    int32_t m_ColliderSystem = -1;
    int32_t m_BodySystem = -1;
    std::vector<Collider*> m_Colliders;
    std::vector<Rigidbody*> m_Bodies;
    std::vector<Rigidbody*> m_InterpolatedBodies;
    std::vector<Joint*> m_Joints;
    CollisionMessages m_CollisionMessages;
};

// The manager of slot 9; made on first use when the game's data has none.
PhysicsManager& GetPhysicsManager();
PhysicsManager* GetPhysicsManagerPtr();
// Frees a manager that GetPhysicsManager made (the module's clean-up).
void ReleaseCreatedPhysicsManager();

void RegisterPhysicsManagerType();
} // namespace physics
