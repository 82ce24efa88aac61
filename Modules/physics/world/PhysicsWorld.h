#pragma once

// The physics module's own rigid-body world: static, kinematic and dynamic actors
// carrying box, sphere, capsule, convex and triangle-mesh shapes, a bounding-volume
// tree over the shapes, scene queries and a fixed-step simulation (gravity, forces,
// drags, contacts by sequential impulses, joints with limits, springs, drives, motors
// and break thresholds, sleep). One thread; every loop runs in id order, so equal
// inputs give equal results bit for bit.
//
// Ids are indices into the world's tables; a removed id is reused by a later add.
// Inputs are sanitised on the way in: a non-finite pose or size is refused (the call
// returns false or an invalid id) so no NaN reaches other bodies.

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

class PxHeightField;

namespace physics
{
struct ConvexPiece;

typedef int32_t ActorId;
typedef int32_t ShapeId;
typedef int32_t JointId;
constexpr int32_t kInvalidId = -1;
constexpr int32_t kLayerCount = 32;

struct Pose
{
    Vector3f position;
    Quaternionf rotation = Quaternionf::identity;
};

Vector3f TransformPoint(const Pose& pose, const Vector3f& point);
Vector3f InverseTransformPoint(const Pose& pose, const Vector3f& point);
Pose Compose(const Pose& parent, const Pose& child);

enum class ActorKind : uint8_t
{
    kStatic,
    kKinematic,
    kDynamic,
};

enum class ShapeKind : uint8_t
{
    kBox,
    kSphere,
    kCapsule,
    kConvex,
    kTriangleMesh,
    // A terrain's sample grid; desc.mesh holds its triangles (BuildHeightFieldMesh),
    // so queries and contacts treat it as the static mesh it is.
    kHeightField,
};

// How two materials' values combine: average, minimum, multiply, maximum.
enum class Combine : uint8_t
{
    kAverage,
    kMinimum,
    kMultiply,
    kMaximum,
};

struct Material
{
    float dynamicFriction = 0.6f;
    float staticFriction = 0.6f;
    float bounciness = 0.0f;
    Combine frictionCombine = Combine::kAverage;
    Combine bounceCombine = Combine::kAverage;
};
float CombineValues(float a, Combine modeA, float b, Combine modeB);

// A triangle mesh in shape-local space. remap maps a triangle index to the face
// index queries report (empty: the triangle index itself).
struct TriangleMesh
{
    std::vector<Vector3f> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> remap;
};

// A convex shape from a point set: its hull planes (normal, offset) are built once.
struct ConvexMesh
{
    std::vector<Vector3f> points;
    std::vector<Vector3f> planeNormals;
    std::vector<float> planeOffsets;
    // False when the points span no volume (fewer than 4 or all in one plane).
    bool Build();
};

struct ShapeDesc
{
    ShapeKind kind = ShapeKind::kBox;
    Vector3f halfExtents = Vector3f(0.5f, 0.5f, 0.5f); // box
    float radius = 0.5f;                                // sphere, capsule
    float halfHeight = 0.5f;                            // capsule: half the segment between the end spheres' centres
    int32_t axis = 1;                                   // capsule axis: 0 x, 1 y, 2 z
    std::shared_ptr<const TriangleMesh> mesh;
    std::shared_ptr<const ConvexMesh> convex;
    // Height field: the grid and its scales; mesh holds its triangles.
    const PxHeightField* heightField = nullptr;
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
    Pose local;
    int32_t layer = 0;
    bool trigger = false;
    // How far apart this shape's contacts are generated; 0 or less: the world's
    // default (WorldSettings::contactOffset). A pair takes the larger of its two.
    float contactOffset = 0.0f;
    Material material;
    void* owner = nullptr;
    // The third word of the shape's query filter data; its upper half is the vehicles'
    // tag of the body's vehicle (index + 1), and bit 16 keeps wheel rays off the shape.
    uint32_t queryFilterWord2 = 0;
};

// The record a ray or sweep fills.
struct Hit
{
    Vector3f point;
    Vector3f normal;
    int32_t faceIndex = -1;
    float distance = 0.0f;
    Vector2f barycentric;
    ShapeId shape = kInvalidId;
};

// Trigger interaction of a query: 0 follows the world's setting, 1 ignores triggers,
// 2 reports them.
struct QueryFilter
{
    uint32_t layerMask = 0xffffffffu;
    int32_t triggerInteraction = 0;
};

// Rigid-body constraint bits: frozen position x, y, z and rotation x, y, z.
enum Constraint : uint32_t
{
    kFreezePositionX = 0x02,
    kFreezePositionY = 0x04,
    kFreezePositionZ = 0x08,
    kFreezeRotationX = 0x10,
    kFreezeRotationY = 0x20,
    kFreezeRotationZ = 0x40,
};

// Force modes: force, impulse, velocity change, acceleration.
enum class ForceMode : int32_t
{
    kForce = 0,
    kImpulse = 1,
    kVelocityChange = 2,
    kAcceleration = 5,
};

struct Body
{
    ActorKind kind = ActorKind::kStatic;
    Pose pose;
    Vector3f linearVelocity;
    Vector3f angularVelocity;
    float mass = 1.0f;
    Vector3f inertia = Vector3f(1.0f, 1.0f, 1.0f); // diagonal, body space
    Vector3f centerOfMass;                         // body space
    float drag = 0.0f;
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool detectCollisions = true;
    uint32_t constraints = 0;
    float maxAngularVelocity = 7.0f;
    float maxDepenetrationVelocity = 1e32f;
    float sleepThreshold = 0.005f;
    int32_t solverIterations = 6;
    int32_t solverVelocityIterations = 1;
    bool sleeping = false;
    float sleepTime = 0.0f;
    bool hasKinematicTarget = false;
    Pose kinematicTarget;
    Vector3f force;  // accumulated for the next step (mass-scaled modes applied at once)
    Vector3f torque;
    void* owner = nullptr;
    std::vector<ShapeId> shapes;
    bool alive = false;
};

struct Shape
{
    ShapeDesc desc;
    ActorId actor = kInvalidId;
    Vector3f boundsMin;
    Vector3f boundsMax;
    bool alive = false;
};

// How a joint lets one of its six motions move: not at all, within its limit, freely.
enum class JointMotion : uint8_t
{
    kLocked,
    kLimited,
    kFree,
};

// A spring and damper. On a limit, both 0 make the limit hard.
struct JointSoftness
{
    float spring = 0.0f;
    float damper = 0.0f;
    bool operator==(const JointSoftness&) const = default;
};

// The range of one limited angular motion, in radians, and how it meets its ends.
struct JointAngularLimit
{
    float low = 0.0f;
    float high = 0.0f;
    float bounciness = 0.0f;
    float bounceMinVelocity = 0.2f; // radians per second
    JointSoftness softness;
    bool operator==(const JointAngularLimit&) const = default;
};

// A drive pulls one motion towards a target position (metres or radians) and velocity
// with a spring and damper, never with more than maxForce. A drive with neither spring
// nor damper does nothing.
struct JointDriveDesc
{
    float spring = 0.0f;
    float damper = 0.0f;
    float maxForce = FLT_MAX;
    float target = 0.0f;
    float targetVelocity = 0.0f;
    bool operator==(const JointDriveDesc&) const = default;
};

// A motor on the joint's x rotation: reaches targetVelocity (radians per second) with
// at most maxForce; a free-spinning motor only accelerates, never brakes.
struct JointMotorDesc
{
    bool enabled = false;
    float targetVelocity = 0.0f;
    float maxForce = 0.0f;
    bool freeSpin = false;
    bool operator==(const JointMotorDesc&) const = default;
};

// A joint between body A and body B (or the world when B is none), at an anchor in
// each body's space. Its frame is body A's: x the axis, y the secondary axis (made
// perpendicular to x), z their cross product. Each of the three moves and three
// rotations along that frame is locked, limited or free. Limited moves keep the
// distance of the anchors (over the limited moves) between linearMin and linearMax;
// limited rotations keep their angle (measured from the bodies' relation when the joint
// was made) within their limit. Mass scales divide each body's inverse mass and inertia
// as the joint sees them. A joint whose force or torque of a step exceeds its break
// threshold breaks and acts no more.
struct JointDesc
{
    ActorId bodyA = kInvalidId;
    ActorId bodyB = kInvalidId;
    Vector3f anchorA;
    Vector3f anchorB;
    Vector3f axis = Vector3f(1.0f, 0.0f, 0.0f);          // body-A space
    Vector3f secondaryAxis = Vector3f(0.0f, 1.0f, 0.0f); // body-A space
    JointMotion linear[3] = {JointMotion::kLocked, JointMotion::kLocked, JointMotion::kLocked};
    JointMotion angular[3] = {JointMotion::kFree, JointMotion::kFree, JointMotion::kFree};
    float linearMin = 0.0f;
    float linearMax = 0.0f;
    float linearBounciness = 0.0f;
    JointSoftness linearSoftness;
    JointAngularLimit angularLimits[3];
    JointDriveDesc linearDrives[3];
    JointDriveDesc angularDrives[3];
    JointMotorDesc motor;
    float massScaleA = 1.0f;
    float massScaleB = 1.0f;
    float breakForce = FLT_MAX;
    float breakTorque = FLT_MAX;
    bool collideConnected = false; // whether the two bodies' shapes collide with each other
    // After a step, anchors further apart than this are moved together (the lighter
    // body moves most); the largest float: never.
    float projectionDistance = FLT_MAX;
    bool operator==(const JointDesc&) const = default;

    // A hinge turns about x only; a fixed joint turns not at all.
    void MakeHinge() { angular[0] = JointMotion::kFree, angular[1] = angular[2] = JointMotion::kLocked; }
    void MakeFixed() { angular[0] = angular[1] = angular[2] = JointMotion::kLocked; }
};

// The joint's state: the force and torque it put on body A over the last solved step,
// the angle (degrees, -180 .. 180) and speed (degrees per second) of its x rotation.
struct JointState
{
    JointDesc desc;
    Vector3f force;
    Vector3f torque;
    float angle = 0.0f;
    float velocity = 0.0f;
    Quaternionf initialRelative = Quaternionf::identity;
    bool broken = false;
    bool alive = false;
};

// A pair of shapes that touched over the last step, for collision messages: shape A
// is on a dynamic actor; its points are GetContactPoints()[firstPoint, firstPoint +
// pointCount).
struct ContactPair
{
    ShapeId shapeA = kInvalidId;
    ShapeId shapeB = kInvalidId;
    // B's linear velocity minus A's, as the step found them before solving the pair.
    Vector3f relativeVelocity;
    uint32_t firstPoint = 0;
    uint32_t pointCount = 0;
};

struct ContactPointReport
{
    Vector3f point;
    Vector3f normal;          // from B towards A
    float separation = 0.0f;  // negative when the shapes overlap
    float normalImpulse = 0.0f; // what the solver pushed A along the normal with
};

// A trigger shape (a) and a shape it overlapped after the last step; of two triggers
// a is the lower id.
struct TriggerPair
{
    ShapeId a = kInvalidId;
    ShapeId b = kInvalidId;
};

struct WorldSettings
{
    Vector3f gravity = Vector3f(0.0f, -9.81f, 0.0f);
    float contactOffset = 0.01f;
    float bounceThreshold = 2.0f;
    float sleepThreshold = 0.005f;
    bool queriesHitTriggers = true;
    bool queriesHitBackfaces = false;
};

class World
{
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    WorldSettings settings;

    // Actors ------------------------------------------------------------------------
    ActorId AddActor(ActorKind kind, const Pose& pose, void* owner);
    void RemoveActor(ActorId actor); // removes its shapes and joints too
    Body* GetBody(ActorId actor);
    const Body* GetBody(ActorId actor) const;
    // False (nothing changed) for a non-finite or non-unit pose.
    bool SetActorPose(ActorId actor, const Pose& pose);
    void SetActorKind(ActorId actor, ActorKind kind);
    // Mass limited to 1e-7 .. 1e9; the inertia from the shapes at that mass.
    void SetMass(ActorId actor, float mass);
    void RecomputeMassProperties(ActorId actor);
    void AddForce(ActorId actor, const Vector3f& force, ForceMode mode);
    void AddTorque(ActorId actor, const Vector3f& torque, ForceMode mode);
    void AddForceAtPosition(ActorId actor, const Vector3f& force, const Vector3f& position, ForceMode mode);
    Vector3f GetPointVelocity(ActorId actor, const Vector3f& worldPoint) const;
    Vector3f GetWorldCenterOfMass(ActorId actor) const;
    void WakeUp(ActorId actor);
    void Sleep(ActorId actor);

    // Shapes ------------------------------------------------------------------------
    // kInvalidId for a bad description (non-finite or non-positive sizes, an empty or
    // degenerate mesh).
    ShapeId AddShape(ActorId actor, const ShapeDesc& desc);
    void RemoveShape(ShapeId shape);
    // Replaces the geometry, pose and flags; false (kept) for a bad description.
    bool SetShapeDesc(ShapeId shape, const ShapeDesc& desc);
    const Shape* GetShape(ShapeId shape) const;
    Pose GetShapeWorldPose(ShapeId shape) const;
    // Sets the third word of the shape's query filter data; nothing else changes.
    void SetShapeQueryFilterWord2(ShapeId shape, uint32_t word);
    // The shape's own contact offset (0 or less: the world's default); wakes its body.
    void SetShapeContactOffset(ShapeId shape, float offset);
    // The offset the shape's contacts are generated at.
    float GetShapeContactOffset(ShapeId shape) const;
    // The caller moved some vertices of the shape's mesh in place: its bounds grow to
    // hold them (shape-space points) and the tree takes the change.
    void IncludeInShapeBounds(ShapeId shape, const Vector3f* points, size_t count);

    // Collision filtering -------------------------------------------------------------
    void SetLayerCollision(int32_t layerA, int32_t layerB, bool collide);
    bool GetLayerCollision(int32_t layerA, int32_t layerB) const;
    uint32_t GetLayerCollisionMask(int32_t layer) const { return m_LayerMasks[layer & 31]; }
    void SetPairIgnored(ShapeId a, ShapeId b, bool ignored);
    bool IsPairIgnored(ShapeId a, ShapeId b) const;

    // Joints --------------------------------------------------------------------------
    // kInvalidId when body A is missing or an anchor or axis is not finite. The
    // bodies' relation now is the joint's rest rotation.
    JointId AddJoint(const JointDesc& desc);
    void RemoveJoint(JointId joint);
    // Changes the settings; other bodies remake the joint (rest rotation, not broken).
    // An unchanged description wakes nobody.
    void SetJointDesc(JointId joint, const JointDesc& desc);
    const JointState* GetJoint(JointId joint) const;

    // Queries -------------------------------------------------------------------------
    // direction must be of unit length; maxDistance is limited to the largest float.
    bool Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, const QueryFilter& filter, Hit& hit) const;
    bool RaycastAny(const Vector3f& origin, const Vector3f& direction, float maxDistance, const QueryFilter& filter) const;
    // Appends every hit (unsorted, in the tree's order); with a capacity stops there.
    size_t RaycastAll(const Vector3f& origin, const Vector3f& direction, float maxDistance, const QueryFilter& filter,
        std::vector<Hit>& hits, size_t capacity = SIZE_MAX) const;
    // Many rays at once, such as the wheels' suspension rays of a step: the moving
    // shapes go into a grid over x and z once, and each ray tests only those of the
    // cells its bounds cover. Ray i's hits are hits[offsets[i]] up to offsets[i + 1],
    // the same hits in the same order as RaycastAll gives for it.
    struct BatchRay
    {
        Vector3f origin;
        Vector3f direction;
        float maxDistance = 0.0f;
    };
    void RaycastAllBatch(const BatchRay* rays, size_t count, const QueryFilter& filter, std::vector<Hit>& hits,
        std::vector<uint32_t>& offsets) const;
    // Sweeps of a sphere-swept segment (radius 0 is a ray) and of a box.
    bool SweepCapsule(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction, float maxDistance,
        const QueryFilter& filter, Hit& hit, std::vector<Hit>* all = nullptr, ShapeId ignoreActorShapes = kInvalidId) const;
    bool SweepBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation, const Vector3f& direction,
        float maxDistance, const QueryFilter& filter, Hit& hit, std::vector<Hit>* all = nullptr) const;
    // Shapes overlapping a query volume, up to capacity.
    size_t OverlapSphere(const Vector3f& center, float radius, const QueryFilter& filter, std::vector<ShapeId>& out,
        size_t capacity = SIZE_MAX) const;
    size_t OverlapCapsule(const Vector3f& p0, const Vector3f& p1, float radius, const QueryFilter& filter,
        std::vector<ShapeId>& out, size_t capacity = SIZE_MAX) const;
    size_t OverlapBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
        const QueryFilter& filter, std::vector<ShapeId>& out, size_t capacity = SIZE_MAX) const;
    // The point of the shape (at the given world pose) nearest to point; point itself
    // when inside. False for a triangle-mesh shape.
    bool ClosestPoint(ShapeId shape, const Pose& worldPose, const Vector3f& point, Vector3f& out) const;
    // Whether two shapes at the given poses overlap; the direction that separates A
    // from B and the distance to move it.
    bool ComputePenetration(ShapeId a, const Pose& poseA, ShapeId b, const Pose& poseB, Vector3f& direction, float& distance) const;
    // Shapes whose bounds overlap the box and that pass the filter, moving ones (of
    // kinematic and dynamic bodies) only with movingToo, up to capacity.
    size_t GatherShapes(const Vector3f& boundsMin, const Vector3f& boundsMax, const QueryFilter& filter, bool movingToo,
        std::vector<ShapeId>& out, size_t capacity) const;
    // A sphere swept along a unit direction against the listed shapes only: the nearest
    // hit within maxDistance (distance 0 and the reversed direction when it starts
    // inside one).
    bool SweepSphereAgainst(const ShapeId* shapes, size_t count, const Vector3f& center, float radius, const Vector3f& direction,
        float maxDistance, Hit& hit) const;
    // Brings the query tree up to date now: queries made afterwards, until the next
    // change, only read the world and may run on several threads at once.
    void PrepareConcurrentQueries() const
    {
        if (m_TreeDirty)
            RebuildTree();
    }
    // The actor's shapes swept along direction; its own shapes are skipped.
    bool SweepActor(ActorId actor, const Vector3f& direction, float maxDistance, const QueryFilter& filter, Hit& hit,
        std::vector<Hit>* all = nullptr) const;

    // Simulation ----------------------------------------------------------------------
    void Step(float dt);
    // Called for each moved dynamic or kinematic actor after a step, in id order.
    template<class Function>
    void ForEachMovedActor(Function&& function)
    {
        for (ActorId id : m_Moved)
            function(id, m_Bodies[size_t(id)]);
    }
    // Rebuilds the tree now (queries rebuild it lazily after changes).
    void RebuildTree() const;

    // What the last step found touching: contact pairs in the order the step collided
    // them, and the trigger overlaps after it moved the bodies.
    const std::vector<ContactPair>& GetContactPairs() const { return m_ContactPairs; }
    const std::vector<ContactPointReport>& GetContactPoints() const { return m_ContactPoints; }
    const std::vector<TriggerPair>& GetTriggerPairs() const { return m_TriggerPairs; }
    // True when a step leaves the pair untested because nothing of it can move (each
    // side static or asleep; for a pair with a trigger, kinematic bodies move too)
    // while the pair would still collide: the pair keeps touching as it did.
    bool IsPairResting(ShapeId a, ShapeId b) const;

    size_t GetShapeCount() const;

private:
    struct Tree;
    struct Contact;
    struct JointRow;
    struct JointPoint;
    bool PassesFilter(const Shape& shape, const QueryFilter& filter) const;
    // Sweeps the piece along direction, up to maxDistance, through the tree's shapes in
    // its swept bounds that pass the filter and are not of the actor `skipped`: every
    // hit into *all when given, the nearest into hit. found is set once hit holds one
    // and is read as such, so that one sweep can go on over several pieces.
    void SweepPieceThroughTree(const ConvexPiece& piece, const Vector3f& direction, float maxDistance, const QueryFilter& filter,
        ActorId skipped, Hit& hit, std::vector<Hit>* all, bool& found) const;
    void UpdateShapeBounds(ShapeId shape);
    void MarkTreeDirty() { m_TreeDirty = true; }
    template<class Visit>
    void QueryTree(const Vector3f& boundsMin, const Vector3f& boundsMax, Visit&& visit) const;
    template<class Visit>
    void QueryTreeRay(const Vector3f& origin, const Vector3f& direction, float maxDistance, Visit&& visit) const;
    // The static part of QueryTreeRay; false when visit stopped the query.
    template<class Visit>
    bool QueryStaticTreeRay(const Vector3f& origin, const Vector3f& inverse, float& reach, Visit&& visit) const;
    void CollectContacts(std::vector<Contact>& contacts) const;
    void ReportContacts(const std::vector<Contact>& contacts, const std::vector<Vector3f>& relativeVelocities);
    void CollectTriggerPairs();
    // The filter both the contacts and the triggers apply: layers, ignored pairs,
    // detect-collisions and joints whose bodies do not collide.
    bool PairPassesFilter(ShapeId a, ShapeId b) const;
    void PrepareJoints(float dt);
    void SolveJoints();
    void FinishJoints(float dt);
    void ProjectJoints();

    std::vector<Body> m_Bodies;
    std::vector<Shape> m_Shapes;
    std::vector<JointState> m_Joints;
    std::vector<JointRow> m_JointRows;     // this step's rows of the awake joints
    std::vector<JointPoint> m_JointPoints; // their anchors held together, one block each
    std::vector<JointId> m_SolvedJoints;   // the joints solved this step
    std::vector<uint64_t> m_JointedPairs; // sorted actor pairs whose shapes do not collide
    std::vector<int32_t> m_FreeBodies;
    std::vector<int32_t> m_FreeShapes;
    std::vector<int32_t> m_FreeJoints;
    std::vector<uint64_t> m_IgnoredPairs; // sorted
    std::vector<ActorId> m_Moved;
    std::vector<ContactPair> m_ContactPairs;
    std::vector<ContactPointReport> m_ContactPoints;
    std::vector<TriggerPair> m_TriggerPairs;
    uint32_t m_LayerMasks[kLayerCount];
    mutable std::unique_ptr<Tree> m_Tree;
    mutable bool m_TreeDirty = true;
};

// A height field over a grid of 16-bit samples: sample (row, column) sits at
// (row * rowScale, height * heightScale, column * columnScale) in shape space.
struct HeightFieldGeometry
{
    const PxHeightField* heightField = nullptr;
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
};
// The smallest scales a height field keeps: a scale not strictly above them is
// replaced by them (0.0001 / 65535 for heights, 1e-8 along the grid).
constexpr float kMinHeightFieldHeightScale = 1.5259022e-9f;
constexpr float kMinHeightFieldGridScale = 1e-8f;
// The geometry of a terrain of the given world scale per sample (x along rows,
// y the height of the top of the 0 ... 32766 sample range, z along columns).
HeightFieldGeometry MakeHeightFieldGeometry(const PxHeightField* heightField, const Vector3f& terrainScale);
// The triangles of the grid, two per cell split along the diagonal from (r, c) to
// (r + 1, c + 1), facing up; null for a missing field or one under 2 x 2 samples.
std::shared_ptr<const TriangleMesh> BuildHeightFieldMesh(const HeightFieldGeometry& geometry);

// Geometry helpers the world and the components share --------------------------------
bool IsUnitQuaternion(const Quaternionf& q); // |q|² within 1e-3 of 1
bool IsFinitePose(const Pose& pose);
// Ray against a triangle: distance and barycentric (u, v); back faces only when asked.
bool RayTriangle(const Vector3f& origin, const Vector3f& direction, const Vector3f& a, const Vector3f& b, const Vector3f& c,
    bool backFaces, float& t, float& u, float& v);
} // namespace physics
