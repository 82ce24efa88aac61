#pragma once

#include "Modules/physics2d/Physics2DLists.h"
#include "Modules/physics2d/Physics2DQueries.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class b2Body;
class b2Contact;
class b2Fixture;
class b2World;
struct b2ImpulseReport;
struct b2Manifold;
struct TransformAccess;
class Collider2D;
class Rigidbody2D;
class Physics2DContactFilter;
class Physics2DContactListener;
class Physics2DBreakableJoint;
class Effector2D;

// What scripts hear of one pair of colliders: 0 none (not delivered), 1 entered,
// 2 exited, 3 entered and exited within one step, 4 staying.
enum CollisionState : int32_t
{
    kCollisionNone = 0,
    kCollisionEntered = 1,
    kCollisionExited = 2,
    kCollisionEnteredAndExited = 3,
    kCollisionStaying = 4,
};

// One touching engine contact of a pair; "first" and "second" follow the pair's order
// (the lower instance id first). The normal points from the second collider towards
// the first; relative velocities are the second body's minus the first's.
struct ContactPointRecord
{
    bool removed = false;
    bool enabled = true;
    b2Fixture* firstFixture = nullptr;
    b2Fixture* secondFixture = nullptr;
    int32_t firstChildIndex = 0;
    int32_t secondChildIndex = 0;
    int32_t pointCount = 0;
    Vector2f normal;
    Vector2f points[2];
    Vector2f relativeVelocities[2];
    float separations[2] = {};
    float normalImpulses[2] = {};
    float tangentImpulses[2] = {};
};

// One contact point as scripts receive it: the normal points from the collider toward
// the other collider, the relative velocity is the collider's body minus the other's.
struct ContactPoint2D
{
    Vector2f point;
    Vector2f normal;
    Vector2f relativeVelocity;
    float separation = 0.0f;
    float normalImpulse = 0.0f;
    float tangentImpulse = 0.0f;
    int32_t collider = 0;
    int32_t otherCollider = 0;
    int32_t rigidbody = 0;
    int32_t otherRigidbody = 0;
    int32_t enabled = 0;
};

// The bookkeeping of one touching pair of colliders, and (as a copy with its receiver
// set) the record a collision message carries.
struct ColliderPairRecord
{
    dynamic_array<ContactPointRecord> contacts{kMemPhysics2D};
    int32_t state = kCollisionNone;
    int32_t touchingCount = 0;
    Rigidbody2D* firstRigidbody = nullptr;
    Rigidbody2D* secondRigidbody = nullptr;
    Collider2D* firstCollider = nullptr;
    Collider2D* secondCollider = nullptr;
    bool enabled = true;
    bool trigger = false;
    bool reset = false;
    Collider2D* receiver = nullptr;
};

// Pair records in a list, as the manager keeps them and as the pass after a step
// collects the callback records; under the module's label like all its blocks.
using ColliderPairRecordList = std::vector<ColliderPairRecord, LabelAllocator<ColliderPairRecord, kMemPhysics2D>>;

// A force at a world point on a rigid body (particle collisions); x and y are used.
struct Physics2DForceAtPosition
{
    Vector3f force;
    Vector3f point;
    Rigidbody2D* body = nullptr;
};

// The 2D module's manager: owns the world with its ground body, contact listener and
// filter, the pair records behind collision messages, the rigid-body depth lists,
// the interpolation and breakable-joint lists and the Transform change
// subscriptions. One instance lives from engine initialisation to engine clean-up;
// 2D classes reach it through GetPhysics2DWorldManager. Main thread only.
class Physics2DWorldManager final : public Physics2DModuleInterface
{
public:
    static constexpr int32_t kDepthListCount = 64;

    Physics2DWorldManager();
    ~Physics2DWorldManager() override;
    Physics2DWorldManager(const Physics2DWorldManager&) = delete;
    Physics2DWorldManager& operator=(const Physics2DWorldManager&) = delete;

    // Module interface.
    void SimulateFixedStep() override;
    void InterpolateRigidbodies() override;
    ManagedObjectPtr CreateCollision2DObject(void* collision) override;
    bool RaycastAny(const Vector3f& origin, const Vector3f& direction, float distance, int32_t layerMask, RaycastHit2D* hit) override;
    GameObject* GetColliderMessageTarget(const RaycastHit2D& hit) override;
    void CollideParticles(ParticleCollision2DQuery& query) override;
    void TestSegmentsAgainstColliders(ParticleTrigger2DQuery& query) override;
    void ApplyParticleForces(const dynamic_array<ParticleColliderForce>& forces) override;
    void ApplyForcesAtPositions(const Physics2DForceAtPosition* forces, size_t count) override;
    Vector2f GetRigidbodyVelocity(const Rigidbody2D& body) override;
    bool IsRigidbodyKinematic(const Rigidbody2D& body) override;
    void AutoSyncTransforms() override;
    void SetAutoSyncTransforms(bool value) override;
    bool GetAutoSyncTransforms() override;

    // The world and its static ground body (both null without a world).
    b2World* GetWorld() const { return m_World; }
    b2Body* GetGroundBody() const { return m_GroundBody; }
    // No world, or only the ground body without fixtures, joints or joint links.
    bool IsWorldEmpty() const;
    void CreateWorld(const Vector2f& gravity);
    void DestroyWorld();
    // Rebuilds the world with the settings' gravity when it holds nothing.
    void RecreateWorldIfEmpty();

    // The script step: false (after a warning) with auto simulation on, a negative
    // step or from inside a step; true without simulating on an empty world.
    bool Simulate(float step);
    // One simulation step of the given length (Transform sync, world step, write-back,
    // collision messages). Always true.
    bool Step(float step);
    bool IsSimulating() const { return m_Simulating; }
    // When the world is not playing and auto simulation is on, every contact goes.
    void DestroyContactsIfEditing();

    // Transform synchronisation.
    void SyncTransforms();
    void AddRigidbody(Rigidbody2D& body);
    void RemoveRigidbody(Rigidbody2D& body);
    // A body's interpolation mode changed: the interpolation list is rebuilt after the
    // next step from the bodies that have a mode.
    void FlagInterpolationListChanged() { m_ListsChanged = true; }
    void AddRigidbodyInterest(Rigidbody2D& body);
    void RemoveRigidbodyInterest(Rigidbody2D& body);
    void AddColliderInterest(Collider2D& collider);
    void RemoveColliderInterest(Collider2D& collider);

    // Collider pairs and messages.
    void ResetColliderPairs(const Collider2D& collider);
    void RemoveColliderPairs(const Collider2D& collider);
    // The pass over the collider's pairs (all pairs for null); with send the
    // messages are delivered.
    void ProcessCollisionCallbacks(const Collider2D* collider, bool send);
    // Delivers the records' messages; records offered while a delivery runs are
    // dropped (no message of the module is delivered inside another delivery).
    void DispatchCollisionCallbacks(ColliderPairRecordList& records);
    void IgnoreCollision(Collider2D* a, Collider2D* b, bool ignore);
    bool GetIgnoreCollision(const Collider2D* a, const Collider2D* b) const;
    void RemoveIgnoredPairs(const Collider2D& collider);
    // The record of a pair (either order), or null.
    const ColliderPairRecord* FindPair(const Collider2D& a, const Collider2D& b) const;
    size_t GetPairCount() const { return m_PairRecords.size(); }

    // Contact listener and filter calls (the world is locked while they run).
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB);
    void OnBeginContact(b2Contact* contact);
    void OnEndContact(b2Contact* contact);
    void OnPreSolve(b2Contact* contact);
    void OnPostSolve(b2Contact* contact, const b2ImpulseReport* impulses);

    // Touching and contacts, read from the pair records of the last step (a pair
    // touches while enabled and entered or staying). Filters are normalised copies.
    bool IsTouching(const Collider2D* a, const Collider2D* b) const;
    bool IsTouchingFiltered(const Collider2D* a, const Collider2D* b, const QueryFilter2D& filter) const;
    bool IsTouchingAnyFiltered(const Collider2D* a, const QueryFilter2D& filter) const;
    bool IsTouchingLayers(const Collider2D* a, int32_t layerMask) const;
    // The contact points of a collision message's pair as the first collider sees them
    // (normal toward the other, velocities of its body minus the other's), every
    // entry's points with the given bodies and enabled flag; none unless the pair is
    // a live, non-trigger pair of two different colliders.
    int32_t GetCollisionContactPoints(const Collider2D* collider, const Collider2D* other, const Rigidbody2D* rigidbody,
        const Rigidbody2D* otherRigidbody, bool enabled, dynamic_array<ContactPoint2D>& out) const;
    // The same as a new managed ContactPoint2D array (null without the scripting side).
    ManagedArrayPtr GetContactsManaged(const Collider2D* collider, const Collider2D* other, const Rigidbody2D* rigidbody,
        const Rigidbody2D* otherRigidbody, bool enabled) const;
    // Contact entries appended re-oriented: the collider in the "collider" role owns
    // the second fixture, the normal points from it toward the other. Each returns
    // how many entries it appended.
    int32_t GetColliderPairContacts(const Collider2D* a, const Collider2D* b, const QueryFilter2D& filter,
        dynamic_array<ContactPointRecord>& out) const;
    int32_t GetColliderContacts(const Collider2D* a, const QueryFilter2D& filter, dynamic_array<ContactPointRecord>& out) const;
    int32_t GetRigidbodyContacts(const Rigidbody2D* body, const QueryFilter2D& filter, dynamic_array<ContactPointRecord>& out) const;
    // The same as script records, one per contact point, at most capacity.
    int32_t GetColliderPairContactPoints(const Collider2D* a, const Collider2D* b, const QueryFilter2D& filter,
        ContactPoint2D* points, int32_t capacity) const;
    int32_t GetColliderContactPoints(const Collider2D* a, const QueryFilter2D& filter, ContactPoint2D* points, int32_t capacity) const;
    int32_t GetRigidbodyContactPoints(const Rigidbody2D* body, const QueryFilter2D& filter, ContactPoint2D* points,
        int32_t capacity) const;
    // The other colliders of the touching pairs, each once; the list's size.
    int32_t GetColliderContactColliders(const Collider2D* a, const QueryFilter2D& filter, dynamic_array<Collider2D*>& out) const;
    int32_t GetRigidbodyContactColliders(const Rigidbody2D* body, const QueryFilter2D& filter, dynamic_array<Collider2D*>& out) const;

    // Effectors that keep contact records, updated after every world step in the
    // order they joined.
    void AddEffector(Effector2D& effector);
    void RemoveEffector(Effector2D& effector);

    // Joints whose break force or torque is finite, tested after every step.
    void AddBreakableJoint(Physics2DBreakableJoint& joint);
    void RemoveBreakableJoint(Physics2DBreakableJoint& joint);
    // Breaks every listed joint whose reaction force (by its length) or reaction
    // torque (as returned, with its sign) exceeds its limit.
    void BreakJoints(float step);

    float GetLastStep() const { return m_LastStep; }
    // The stateless scene queries.
    const Physics2DQueries& GetQueries() const { return m_Queries; }

private:
    struct PairKeyHash
    {
        size_t operator()(uint64_t key) const { return size_t(key * 0x9E3779B97F4A7C15ull >> 16); }
    };
    static uint64_t PairKey(const Collider2D& a, const Collider2D& b);
    ColliderPairRecord* FindPairRecord(uint64_t key);
    ColliderPairRecord& InsertPairRecord(uint64_t key);
    // Swaps the last record into the place (the walk of RunPairPass stays on it).
    void ErasePairRecordAt(size_t index);
    ColliderPairRecord* FindPairOfContact(b2Contact* contact, bool* firstIsA);
    ContactPointRecord* FindOrAddContactEntry(ColliderPairRecord& pair, b2Contact* contact, bool firstIsA, bool add);
    void RunPairPass(const Collider2D* only, bool collect, ColliderPairRecordList& out);
    void WriteBackPoses();
    void ConsumeTransformChanges();
    void SyncColliderTransforms();
    static void OnRigidbodyParentChanged(const TransformAccess* transforms, uint32_t count);
    static void OnColliderParentChanged(const TransformAccess* transforms, uint32_t count);

    Physics2DQueries m_Queries;
    template<typename Key, typename Value>
    using LabelledMap = std::unordered_map<Key, Value, PairKeyHash, std::equal_to<Key>, LabelAllocator<std::pair<const Key, Value>, kMemPhysics2D>>;
    std::unordered_set<uint64_t, PairKeyHash, std::equal_to<uint64_t>, LabelAllocator<uint64_t, kMemPhysics2D>> m_IgnoredPairs;
    b2World* m_World = nullptr;
    b2Body* m_GroundBody = nullptr;
    Physics2DContactFilter* m_ContactFilter = nullptr;
    Physics2DContactListener* m_ContactListener = nullptr;
    // The pair records, dense so that the pass after each step walks them in order,
    // and their positions by pair key.
    ColliderPairRecordList m_PairRecords;
    LabelledMap<uint64_t, uint32_t> m_PairIndex;
    Physics2DList m_DepthLists[kDepthListCount];
    Physics2DList m_BreakableJoints;
    Physics2DList m_Effectors;
    Physics2DList m_InterpolationList;
    double m_LastStepTime = 0.0;
    float m_LastStep = 0.0f;
    bool m_ListsChanged = false;
    bool m_Simulating = false;
    bool m_Dispatching = false;
    int32_t m_RigidbodyT = -1;
    int32_t m_RigidbodyR = -1;
    int32_t m_RigidbodyS = -1;
    int32_t m_RigidbodyAnim = -1;
    int32_t m_ColliderTRS = -1;
    int32_t m_RigidbodyParentHierarchy = -1;
    int32_t m_ColliderParentHierarchy = -1;
    LabelledMap<int32_t, int32_t> m_ColliderInterestCounts;
    dynamic_array<TransformAccess> m_ChangedTransforms{kMemPhysics2D};
    dynamic_array<uint64_t> m_ChangedMasks{kMemPhysics2D};
};

// The manager (null before engine initialisation and after clean-up).
Physics2DWorldManager* GetPhysics2DWorldManager();
// Creates the manager and publishes it as the module interface; destroys it.
void CreatePhysics2DWorldManager();
void DestroyPhysics2DWorldManager();
// The world at the settings' class initialiser, with the two player-loop stages.
void InitializePhysics2DWorld();
void ShutdownPhysics2DWorld();
