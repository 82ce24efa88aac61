/*
 * Owns the 2D physics world and moves poses between Transforms and engine bodies. Two player loop
 * callbacks drive it: the fixed stage steps the world, or only syncs Transforms when nothing is
 * playing, and the interpolation stage smooths what is shown between steps. A step pulls Transform
 * edits into bodies, advances the engine, writes poses back parent first, then runs effectors,
 * joint breaking and collision messages. The recorded poses on each rigidbody and the list-changed
 * flag tie these passes together, so their order matters. Rigidbodies, colliders, effectors and
 * joints register themselves through the Add and Remove methods.
 */
#include "Modules/physics2d/Physics2DWorldManager.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Effector2D.h"
#include "Modules/physics2d/Physics2DBreakableJoint.h"
#include "Modules/physics2d/Physics2DMessages.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <new>

ManagedObjectPtr CreateManagedCollision2D(const ColliderPairRecord& record);

namespace
{
constexpr int32_t kManagerLogWarning = 512;
// Both constants index PlayerLoopTable. InitializePhysics2DWorld fills the two slots and
// ShutdownPhysics2DWorld clears them, so the same constants must serve both.
constexpr int32_t kFixedStageEntry = 46;
constexpr int32_t kInterpolationStageEntry = 53;
Physics2DWorldManager* s_Manager = nullptr;

// Depends on m_userData holding a Rigidbody2D pointer whenever it is set. The ground body is
// created without user data, so it gives null here, and SyncColliderTransforms then falls back to
// a unit scale.
Rigidbody2D* RigidbodyOf(b2Body* body)
{
    return body != nullptr && body->m_userData != nullptr ? static_cast<Rigidbody2D*>(body->m_userData) : nullptr;
}

// Rz(φ) ⊗ q: turns a rotation about the world z axis.
Quaternionf RotateAboutZ(float angle, const Quaternionf& q)
{
    // A quaternion stores half angles: a quarter turn gives z = w = 0.7071. The turn stands on the
    // left of the product so that it acts about the world axis; on the right it would act about
    // the object's own, possibly tilted, z axis.
    const Quaternionf z(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
    return z * q;
}

void Physics2DFixedStage()
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (manager == nullptr)
        return;
    // When the world is not playing, bodies are still moved to match edited Transforms, but time
    // does not advance and no pose is written back.
    if (IsWorldPlayingThisFrame())
        manager->SimulateFixedStep();
    else
        manager->SyncTransforms();
}

void Physics2DInterpolationStage()
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (manager != nullptr && IsWorldPlayingThisFrame())
        manager->InterpolateRigidbodies();
}
} // namespace

// The world's contact filter and listener forward to the manager.
class Physics2DContactFilter final : public b2ContactFilter
{
public:
    explicit Physics2DContactFilter(Physics2DWorldManager& manager) : m_Manager(manager) {}
    bool AcceptPair(b2Fixture* fixtureA, b2Fixture* fixtureB) override { return m_Manager.ShouldCollide(fixtureA, fixtureB); }

private:
    // Held by reference, so the manager has to outlive this object. DestroyWorld, which the
    // manager's destructor also calls, frees it.
    Physics2DWorldManager& m_Manager;
};

class Physics2DContactListener final : public b2ContactListener
{
public:
    explicit Physics2DContactListener(Physics2DWorldManager& manager) : m_Manager(manager) {}
    void OnBeginTouch(b2Contact* contact) override { m_Manager.OnBeginContact(contact); }
    void OnEndTouch(b2Contact* contact) override { m_Manager.OnEndContact(contact); }
    // The previous manifold is dropped here; the manager works from the contact alone.
    void OnPreSolve(b2Contact* contact, const b2Manifold*) override { m_Manager.OnPreSolve(contact); }
    void OnPostSolve(b2Contact* contact, const b2ImpulseReport* impulses) override { m_Manager.OnPostSolve(contact, impulses); }

private:
    Physics2DWorldManager& m_Manager;
};

Physics2DWorldManager* GetPhysics2DWorldManager()
{
    return s_Manager;
}

void CreatePhysics2DWorldManager()
{
    // A second call keeps the existing manager. If the allocation fails, s_Manager stays null,
    // which is why callers of GetPhysics2DWorldManager test the result.
    if (s_Manager != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(Physics2DWorldManager), 16, kMemPhysics2D, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    s_Manager = new (memory) Physics2DWorldManager();
    SetPhysics2DModule(s_Manager);
}

void DestroyPhysics2DWorldManager()
{
    Physics2DWorldManager* manager = s_Manager;
    if (manager == nullptr)
        return;
    // The module pointer and the global are cleared before the destructor runs, so code reached
    // during teardown finds no manager instead of a half-destroyed one. The memory came from
    // MallocWithLabel and placement new, hence the explicit destructor call and FreeWithLabel with
    // the same label.
    SetPhysics2DModule(nullptr);
    s_Manager = nullptr;
    manager->~Physics2DWorldManager();
    FreeWithLabel(manager, kMemPhysics2D);
}

void InitializePhysics2DWorld()
{
    // The world starts with zero gravity; RecreateWorldIfEmpty is what later builds one with the
    // gravity from the settings. The loop slots are filled even without a manager, because both
    // stage functions check for null.
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->CreateWorld(Vector2f(0.0f, 0.0f));
    PlayerLoopTable[kFixedStageEntry] = Physics2DFixedStage;
    PlayerLoopTable[kInterpolationStageEntry] = Physics2DInterpolationStage;
}

void ShutdownPhysics2DWorld()
{
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->DestroyWorld();
    // A slot is cleared only while it still holds this module's function, so a callback that
    // something else has put there since is left in place.
    if (PlayerLoopTable[kFixedStageEntry] == Physics2DFixedStage)
        PlayerLoopTable[kFixedStageEntry] = nullptr;
    if (PlayerLoopTable[kInterpolationStageEntry] == Physics2DInterpolationStage)
        PlayerLoopTable[kInterpolationStageEntry] = nullptr;
}

Physics2DWorldManager::Physics2DWorldManager() = default;

Physics2DWorldManager::~Physics2DWorldManager()
{
    DestroyWorld();
}

// ---- World life cycle

void Physics2DWorldManager::CreateWorld(const Vector2f& gravity)
{
    // Does nothing when a world exists, so the gravity argument counts only on creation. To change
    // it this way the old world must go through DestroyWorld first.
    if (m_World != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(b2World), 16, kMemPhysics2D, 0, __FILE__, __LINE__);
    m_World = new (memory) b2World(b2Vec2(gravity.x, gravity.y));
    m_ContactListener = new (MallocWithLabel(sizeof(Physics2DContactListener), 16, kMemPhysics2D, 0, __FILE__, __LINE__))
        Physics2DContactListener(*this);
    m_World->AttachContactListener(m_ContactListener);
    m_ContactFilter = new (MallocWithLabel(sizeof(Physics2DContactFilter), 16, kMemPhysics2D, 0, __FILE__, __LINE__))
        Physics2DContactFilter(*this);
    m_World->AttachContactFilter(m_ContactFilter);
    // The ground body is a static, sleeping body that belongs to no Rigidbody2D. It is always the
    // world's first body, and IsWorldEmpty relies on it by treating a body count of 1 as empty.
    b2BodyDef ground;
    ground.type = b2BodyType_Static;
    ground.awake = false;
    m_GroundBody = m_World->CreateBody(ground);

    // Position, rotation, scale and animation get separate handles because SyncTransforms reacts
    // differently to each. Colliders need only one combined handle: whichever part changed, the
    // test is whether the shape still fits its body.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        m_RigidbodyT = dispatch->RegisterSystem("m_RigidbodyTransformChangeSystemHandle_T", TransformChangeDispatch::kPosition);
        m_RigidbodyR = dispatch->RegisterSystem("m_RigidbodyTransformChangeSystemHandle_R", TransformChangeDispatch::kRotation);
        m_RigidbodyS = dispatch->RegisterSystem("m_RigidbodyTransformChangeSystemHandle_S", TransformChangeDispatch::kScale);
        m_RigidbodyAnim = dispatch->RegisterSystem("m_RigidbodyTransformChangeSystemHandle_Anim", TransformChangeDispatch::kAnimation);
        m_ColliderTRS = dispatch->RegisterSystem("m_ColliderTransformChangeSystemHandle_TRS",
            TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation | TransformChangeDispatch::kScale);
    }
    if (TransformHierarchyChangeDispatch* hierarchy = GetTransformHierarchyChangeDispatch())
    {
        m_RigidbodyParentHierarchy = hierarchy->RegisterSystem(
            "m_RigidbodyTransformChangeParentHierarchy", TransformHierarchyChangeDispatch::kParentChanged, OnRigidbodyParentChanged);
        m_ColliderParentHierarchy = hierarchy->RegisterSystem(
            "m_ColliderTransformChangeParentHierarchy", TransformHierarchyChangeDispatch::kParentChanged, OnColliderParentChanged);
    }
}

void Physics2DWorldManager::DestroyWorld()
{
    // Handles are given back even when no world exists, since this runs before the null test
    // below. A repeated call, such as the destructor's after ShutdownPhysics2DWorld, ends at that
    // test.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        for (int32_t* handle : {&m_RigidbodyT, &m_RigidbodyR, &m_RigidbodyS, &m_RigidbodyAnim, &m_ColliderTRS})
            dispatch->UnregisterSystem(*handle);
    if (TransformHierarchyChangeDispatch* hierarchy = GetTransformHierarchyChangeDispatch())
    {
        hierarchy->UnregisterSystem(m_RigidbodyParentHierarchy);
        hierarchy->UnregisterSystem(m_ColliderParentHierarchy);
    }
    if (m_World == nullptr)
        return;
    // Listener and filter are detached before being freed so the world never holds a dangling
    // pointer. It also means that removing the ground body and destroying the world raise no
    // contact callbacks into the manager.
    m_World->AttachContactListener(nullptr);
    m_ContactListener->~Physics2DContactListener();
    FreeWithLabel(m_ContactListener, kMemPhysics2D);
    m_ContactListener = nullptr;
    m_World->AttachContactFilter(nullptr);
    m_ContactFilter->~Physics2DContactFilter();
    FreeWithLabel(m_ContactFilter, kMemPhysics2D);
    m_ContactFilter = nullptr;
    m_World->RemoveBody(m_GroundBody);
    m_GroundBody = nullptr;
    m_World->~b2World();
    FreeWithLabel(m_World, kMemPhysics2D);
    m_World = nullptr;
    // The pair records describe contacts of the world that has just gone, so they are dropped
    // along with the index that finds them.
    m_PairRecords.clear();
    m_PairIndex.clear();
}

// Empty means nothing but a bare ground body. One rigidbody makes the body count 2, and a fixture
// or joint on the ground body counts as content even though the body count stays at 1.
bool Physics2DWorldManager::IsWorldEmpty() const
{
    if (m_World == nullptr)
        return true;
    return m_World->GetBodyCount() == 1 && m_World->GetJointCount() == 0 && m_GroundBody != nullptr && m_GroundBody->GetFixtureList() == nullptr &&
        m_GroundBody->GetJointList() == nullptr;
}

// Rebuilds an empty or absent world so that it picks up the gravity in the settings. A world with
// content is left untouched, because destroying it would take away bodies that rigidbodies still
// point to.
void Physics2DWorldManager::RecreateWorldIfEmpty()
{
    if (m_World != nullptr && !IsWorldEmpty())
        return;
    DestroyWorld();
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    CreateWorld(settings != nullptr ? settings->GetGravity() : Vector2f(0.0f, 0.0f));
}

// Acts only outside play mode, with auto simulation on. A locked world is in the middle of a step
// and walking its contacts, so removing them then would break that walk.
void Physics2DWorldManager::DestroyContactsIfEditing()
{
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    if (m_World == nullptr || IsWorldPlaying() || settings == nullptr || !settings->GetAutoSimulation() || m_World->IsLocked())
        return;
    m_World->GetContactManager().RemoveAllContacts();
}

// ---- Stepping

void Physics2DWorldManager::SimulateFixedStep()
{
    // The automatic path, the counterpart of Simulate: auto simulation off means scripts do the
    // stepping and this returns silently. Missing settings count as auto simulation on, and
    // without a time manager the step falls back to 0.02 seconds.
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    if (settings != nullptr && !settings->GetAutoSimulation())
        return;
    TimeManager* time = GetTimeManagerPtr();
    const float step = time != nullptr ? time->GetFixedDeltaTime() : 0.02f;
    // An empty world is skipped before the step is validated, so no warning is logged when there
    // is nothing to simulate.
    if (m_World == nullptr || IsWorldEmpty())
        return;
    if (step < 0.0f)
    {
        LogMessage("Physics2D.Simulate(...) was called with a negative time.  This is not supported therefore the simulation was not run.", 0, "",
            __LINE__, kManagerLogWarning);
        return;
    }
    if (m_Simulating)
    {
        LogMessage("Physics2D.Simulate(...) was called from a physics callback.  This is not supported as it can cause many side effects "
                   "therefore the simulation was not run.",
            0, "", __LINE__, kManagerLogWarning);
        return;
    }
    Step(step);
}

// Manual stepping, refused while auto simulation is on so that the world is not advanced from two
// places. Unlike the automatic path, the refusals are tested before the empty world, so a negative
// step answers false even when there is nothing to move. A step of zero is accepted.
bool Physics2DWorldManager::Simulate(float step)
{
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    if (settings != nullptr && settings->GetAutoSimulation())
    {
        LogMessage("Physics2D.Simulate(...) was called but auto simulation is active.  You should disable auto simulation first before calling "
                   "this function therefore the simulation was not run.",
            0, "", __LINE__, kManagerLogWarning);
        return false;
    }
    if (step < 0.0f)
    {
        LogMessage("Physics2D.Simulate(...) was called with a negative time.  This is not supported therefore the simulation was not run.", 0, "",
            __LINE__, kManagerLogWarning);
        return false;
    }
    if (m_Simulating)
    {
        LogMessage("Physics2D.Simulate(...) was called from a physics callback.  This is not supported as it can cause many side effects "
                   "therefore the simulation was not run.",
            0, "", __LINE__, kManagerLogWarning);
        return false;
    }
    // Nothing to simulate is a step that ran: only the refusals above answer false.
    if (m_World == nullptr || IsWorldEmpty())
        return true;
    return Step(step);
}

bool Physics2DWorldManager::Step(float step)
{
    // Stays set until the collision messages have been delivered, not just while the engine
    // advances. A script that calls Simulate from one of those messages is therefore turned away.
    m_Simulating = true;
    // Edits made to Transforms since the last step reach the bodies first; otherwise the engine
    // would advance from old poses and WriteBackPoses would overwrite the edits.
    SyncTransforms();
    TimeManager* time = GetTimeManagerPtr();
    // InterpolateRigidbodies measures elapsed time from this moment and divides it by m_LastStep,
    // so the two are recorded together.
    m_LastStepTime = time != nullptr ? time->GetFixedClock().m_Time : 0.0;
    m_LastStep = step;
    // Has to run before the engine advances and WriteBackPoses replaces m_CurrentPose, because the
    // pose saved here is the start point of the next blend. Bodies in this list that no longer
    // interpolate get their poses reset instead.
    for (Physics2DListNode* node = m_InterpolationList.begin(); node != m_InterpolationList.end(); node = node->next)
    {
        Rigidbody2D* body = Rigidbody2D::FromInterpolationNode(node);
        if (!body->GetSimulated())
            continue;
        if (body->GetInterpolation() != 0)
            body->StorePreviousPose();
        else
            body->ResetInterpolationPoses(false);
    }
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    // Without settings the solver uses 8 velocity and 3 position iterations.
    m_World->Advance(step, settings != nullptr ? settings->GetVelocityIterations() : 8, settings != nullptr ? settings->GetPositionIterations() : 3);
    // Rigidbodies were added, removed or reparented since the last step, so the interpolation list
    // is emptied here and refilled by WriteBackPoses as it walks the depth lists. The flag may be
    // cleared only after that walk, which reads it.
    if (m_ListsChanged)
        m_InterpolationList.UnlinkAll();
    WriteBackPoses();
    m_ListsChanged = false;
    // Runs straight after the poses are written, while the pending changes are the ones physics
    // itself has made.
    ConsumeTransformChanges();
    for (Physics2DListNode* node = m_Effectors.begin(); node != m_Effectors.end();)
    {
        Physics2DListNode* next = node->next;
        Effector2D& effector = *static_cast<Effector2D*>(node->owner);
        if (effector.GetContactRecordCount() != 0)
            effector.UpdateEffector(step);
        node = next;
    }
    // Comes after the advance because the joints' reaction forces are results of the step that has
    // just been solved.
    BreakJoints(step);
    // The pass always runs; its records are delivered only while playing and when no
    // delivery is already running (a step from inside a message collects for nothing).
    ColliderPairRecordList callbacks;
    const bool playing = IsWorldPlaying();
    RunPairPass(nullptr, playing, callbacks);
    if (playing && !m_Dispatching)
        DispatchCollisionCallbacks(callbacks);
    m_Simulating = false;
    return true;
}

// Walks the lists from the shallowest depth to the deepest. Setting a parent's Transform carries
// its children along, so a child has to be written afterwards for its own world pose to hold.
void Physics2DWorldManager::WriteBackPoses()
{
    for (int32_t depth = 0; depth < kDepthListCount; ++depth)
    {
        Physics2DList& list = m_DepthLists[depth];
        for (Physics2DListNode* node = list.begin(); node != list.end(); node = node->next)
        {
            Rigidbody2D& rigidbody = *Rigidbody2D::FromHierarchyNode(node);
            b2Body* body = rigidbody.GetBody();
            Rigidbody2D* parent = rigidbody.GetParentRigidbody();
            // Sleeping bodies, most of a resting scene, are passed over before their
            // Transform is looked up.
            bool write = rigidbody.GetSimulated() && body != nullptr;
            // Two kinds of body are written even while asleep: one with a parent rigidbody, and a
            // static one below the first depth list. Their Transforms can be carried off by an
            // ancestor although the body itself did not move.
            if (write && parent == nullptr && !body->IsAwake() && !(rigidbody.IsStatic() && depth > 0))
                write = false;
            GameObject* gameObject = write ? rigidbody.GetGameObjectPtr() : nullptr;
            Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
            write = write && transform != nullptr;
            if (write && parent != nullptr && rigidbody.GetBodyType() == kRigidbody2DKinematic && !parent->IsSleeping())
            {
                // A kinematic child follows its Transform, which its parent just moved.
                Vector3f position;
                Quaternionf rotation;
                transform->GetPositionAndRotation(position, rotation);
                // The usual direction is reversed here: the pose goes from Transform to body. The
                // rotation is reduced to its z angle, while the recorded pose keeps the full 3D
                // rotation.
                body->PlaceAt(b2Vec2(position.x, position.y), ZAngleOfRotation(rotation));
                // The engine body can be static although the rigidbody's own type is kinematic, so
                // the engine type decides whether it is woken or put to sleep.
                if (body->GetType() != b2BodyType_Static)
                    body->WakeUp();
                else
                    body->PutToSleep();
                rigidbody.m_CurrentPose = {position, rotation};
                rigidbody.m_WrittenPose = rigidbody.m_CurrentPose;
            }
            else if (write)
            {
                // Catches NaN and infinity before they reach the Transform. The angle is read only
                // after this test, so that it is the reset one.
                if (!IsFinite(body->GetPosition().x) || !IsFinite(body->GetPosition().y) || !IsFinite(body->GetAngle()))
                    rigidbody.ResetToOrigin();
                const float angle = body->GetAngle();
                Vector3f position;
                Quaternionf rotation;
                transform->GetPositionAndRotation(position, rotation);
                // q and -q are the same rotation. Choosing the one with w >= 0 keeps the z angle
                // computed next between -π and π.
                if (rotation.w < 0.0f)
                    rotation = -rotation;
                const float current = 2.0f * std::atan2(rotation.z, rotation.w);
                // Only the difference in z angle is applied, so a tilt about x or y survives. With
                // the Transform at 30 degrees and the body at 90, it is turned by 60 more. The z
                // position is likewise kept from the Transform, as the engine knows only x and y.
                rotation = RotateAboutZ(angle - current, rotation);
                position = Vector3f(body->GetPosition().x, body->GetPosition().y, position.z);
                transform->SetPositionAndRotation(position, rotation);
                rigidbody.m_CurrentPose = {position, rotation};
                rigidbody.m_WrittenPose = rigidbody.m_CurrentPose;
            }
            // Runs for each rigidbody in the lists, including those whose pose was not written, so
            // a pending move does not outlast the step.
            rigidbody.FinishPendingMoves();
            // Refilling in depth order means InterpolateRigidbodies also sets parents before their
            // children.
            if (m_ListsChanged && rigidbody.GetInterpolation() != 0)
                m_InterpolationList.PushBack(rigidbody.m_InterpolationNode);
        }
    }
}

// Builds one mask with a bit per registered system: handles 0 and 3 give binary 1001. Negative
// handles are unregistered and must be skipped, since shifting by a negative count is undefined.
void Physics2DWorldManager::ConsumeTransformChanges()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr)
        return;
    uint64_t systems = 0;
    for (int32_t handle : {m_RigidbodyT, m_RigidbodyR, m_RigidbodyS, m_RigidbodyAnim, m_ColliderTRS})
        if (handle >= 0)
            systems |= uint64_t(1) << handle;
    if (systems != 0)
        dispatch->HasChanges(systems);
}

// Changes only what is shown: Transforms move, engine bodies and m_CurrentPose do not. The next
// frame therefore starts again from the same simulated poses and no error builds up.
void Physics2DWorldManager::InterpolateRigidbodies()
{
    // Written as a negated comparison so that a NaN step is rejected as well as zero. Both would
    // spoil the division by m_LastStep below.
    if (m_World == nullptr || IsWorldEmpty() || m_InterpolationList.IsEmpty() || !(m_LastStep > 0.0f))
        return;
    // Script edits have to be taken in first, or the poses written below would replace them.
    SyncTransforms();
    TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetActiveClock().m_Time : m_LastStepTime;
    const float elapsed = float(now - m_LastStepTime);
    // The fraction of the step that has passed: 0.005 seconds into a 0.02 step gives 0.25.
    // Clamping keeps mode 1 between its two recorded poses when a frame runs late.
    const float t = std::min(1.0f, std::max(0.0f, elapsed / m_LastStep));
    for (Physics2DListNode* node = m_InterpolationList.begin(); node != m_InterpolationList.end(); node = node->next)
    {
        Rigidbody2D& rigidbody = *Rigidbody2D::FromInterpolationNode(node);
        if (!rigidbody.GetSimulated() || !rigidbody.m_InterpolationReady || rigidbody.GetInterpolation() == 0 || rigidbody.IsSleeping())
            continue;
        GameObject* gameObject = rigidbody.GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
        if (transform == nullptr)
            continue;
        Vector3f position;
        Quaternionf rotation;
        if (rigidbody.GetInterpolation() == 1)
        {
            // Mode 1 blends from the previous pose to the current one, so the picture trails the
            // simulation by up to one step. With x going from 1 to 3 and t at 0.25, the Transform
            // is placed at 1.5.
            position = rigidbody.m_PreviousPose.position * (1.0f - t) + rigidbody.m_CurrentPose.position * t;
            rotation = Slerp(rigidbody.m_PreviousPose.rotation, rigidbody.m_CurrentPose.rotation, t);
        }
        else if (rigidbody.GetInterpolation() == 2)
        {
            // Mode 2 predicts forward from the current pose using the unclamped elapsed time: a
            // speed of 10 after 0.005 seconds puts the Transform 0.05 ahead.
            const Vector2f v = rigidbody.GetVelocity();
            const Vector3f& current = rigidbody.m_CurrentPose.position;
            position = Vector3f(current.x + v.x * elapsed, current.y + v.y * elapsed, current.z);
            // The engine body's own angular velocity (radians per second), not the value
            // the getter gives while a MoveRotation is pending (the saved one).
            const b2Body* body = rigidbody.GetBody();
            const float omega = body != nullptr ? body->m_angularVelocity : 0.0f;
            rotation = RotateAboutZ(omega * elapsed, rigidbody.m_CurrentPose.rotation);
        }
        else
            continue;
        // Physics does not own the z position, so whatever the Transform holds now replaces the
        // blended value.
        position.z = transform->GetPosition().z;
        transform->SetPositionAndRotation(position, rotation);
        // Recorded so that SyncTransforms can tell a position written here from one set by a
        // script.
        rigidbody.m_WrittenPose = {position, rotation};
    }
    ConsumeTransformChanges();
}

// ---- Transform synchronisation

void Physics2DWorldManager::SyncTransforms()
{
    // Brings bodies in line with Transforms changed since the last sync. Fetching the changes also
    // clears them, so each one is handled once. Rigidbodies go first and colliders last, because a
    // collider's shape is compared relative to its body.
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || m_World == nullptr)
        return;
    const uint64_t bitT = m_RigidbodyT >= 0 ? uint64_t(1) << m_RigidbodyT : 0;
    const uint64_t bitR = m_RigidbodyR >= 0 ? uint64_t(1) << m_RigidbodyR : 0;
    const uint64_t bitS = m_RigidbodyS >= 0 ? uint64_t(1) << m_RigidbodyS : 0;
    const uint64_t bitAnim = m_RigidbodyAnim >= 0 ? uint64_t(1) << m_RigidbodyAnim : 0;
    const uint64_t systems = bitT | bitR | bitS | bitAnim;
    if (systems != 0)
    {
        m_ChangedTransforms.clear();
        m_ChangedMasks.clear();
        const int32_t count = dispatch->GetAndClearChangedTransformsWithMasks(systems, m_ChangedTransforms, m_ChangedMasks);
        for (int32_t i = 0; i < count; ++i)
        {
            const TransformAccess& access = m_ChangedTransforms[size_t(i)];
            Transform* transform = access.hierarchy->transforms[access.index];
            GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
            Rigidbody2D* rigidbody = gameObject != nullptr ? static_cast<Rigidbody2D*>(gameObject->FindComponentOfExactType(&Rigidbody2D::s_TypeRecord)) : nullptr;
            b2Body* body = rigidbody != nullptr ? rigidbody->GetBody() : nullptr;
            if (body == nullptr)
                continue;
            const uint64_t mask = m_ChangedMasks[size_t(i)];
            const bool moved = (mask & bitT) != 0;
            const bool rotated = (mask & bitR) != 0;
            const bool scaled = (mask & bitS) != 0;
            // Static bodies are never treated as animated, so they take the full path that resets
            // poses and rebuilds joints.
            const bool animated = (mask & bitAnim) != 0 && body->GetType() != b2BodyType_Static;
            if (!moved && !rotated)
            {
                // Scale alone does not move the body, but joints are rebuilt for it. Shapes that
                // depend on scale are dealt with in SyncColliderTransforms.
                if (scaled && !animated)
                    rigidbody->RecreateAttachedJoints();
                continue;
            }
            Vector3f position;
            Quaternionf rotation;
            transform->GetPositionAndRotation(position, rotation);
            // Decides whether a new position should move the body. For an interpolated body, a
            // position within 0.0001 of m_WrittenPose on both axes is taken as physics' own write:
            // written 2.0 and found 2.00005 leaves the body alone, found 2.1 moves it. Without
            // this, the smoothed pose on show would drag the body back from its simulated one.
            bool teleport = true;
            if (moved && rigidbody->m_InterpolationReady && rigidbody->GetInterpolation() == 1 &&
                std::fabs(position.x - rigidbody->m_WrittenPose.position.x) <= 0.0001f &&
                std::fabs(position.y - rigidbody->m_WrittenPose.position.y) <= 0.0001f)
                teleport = false;
            if (rotated && !moved)
                teleport = false;
            rigidbody->m_WrittenPose = {position, rotation};
            // Starts from the body's own pose and replaces only the parts that changed. A pure
            // rotation thus turns the body where the simulation has it, not where interpolation
            // shows it.
            b2Vec2 target = body->GetPosition();
            float angle = body->GetAngle();
            if (moved)
                target = b2Vec2(position.x, position.y);
            if (rotated)
                angle = ZAngleOfRotation(rotation);
            if (rotated || teleport)
            {
                body->PlaceAt(target, angle);
                rigidbody->RefreshAttachedColliders();
                // An animated body keeps its joints: only the position constraints move.
                rigidbody->ApplyConstraints(true);
                if (!animated)
                {
                    // The saved poses are reset so that the next blend does not sweep from the old
                    // place to the new one, and a pending MovePosition or MoveRotation is ended
                    // for the part that was set directly.
                    rigidbody->ResetInterpolationPoses(true);
                    if (moved)
                        rigidbody->FinishMovePosition();
                    if (rotated)
                        rigidbody->FinishMoveRotation();
                    rigidbody->RecreateAttachedJoints();
                }
            }
            else if (!animated)
            {
                rigidbody->FinishMovePosition();
                rigidbody->RecreateAttachedJoints();
            }
        }
    }
    SyncColliderTransforms();
}

// Rebuilds shapes only when a collider's placement relative to its body, or the body's scale, has
// really changed. Moving a whole object reports its colliders as changed too, but their relative
// transform stays the same and the costly rebuild is skipped.
void Physics2DWorldManager::SyncColliderTransforms()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || m_ColliderTRS < 0)
        return;
    // Shares this buffer with SyncTransforms, which must be done with its own results before
    // calling here.
    m_ChangedTransforms.clear();
    const int32_t count = dispatch->GetAndClearChangedTransforms(m_ColliderTRS, m_ChangedTransforms);
    for (int32_t i = 0; i < count; ++i)
    {
        const TransformAccess& access = m_ChangedTransforms[size_t(i)];
        Transform* transform = access.hierarchy->transforms[access.index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        for (int32_t c = 0; c < gameObject->GetComponentCount(); ++c)
        {
            Component* component = gameObject->GetComponentAtIndex(c);
            if (component == nullptr || !component->IsDerivedFrom(&Collider2D::s_TypeRecord) || !component->GetEnabled())
                continue;
            Collider2D& collider = *static_cast<Collider2D*>(component);
            b2Body* body = nullptr;
            Matrix4x4f relative;
            collider.FindBodyAndRelativeTransform(body, relative, nullptr);
            Vector3f scale(1.0f, 1.0f, 1.0f);
            if (Rigidbody2D* owner = RigidbodyOf(body))
                if (GameObject* holder = owner->GetGameObjectPtr(); holder != nullptr && holder->GetTransformPtr() != nullptr)
                    scale = holder->GetTransformPtr()->GetLocalScale();
            const Vector3f cached = collider.GetBodyScale();
            const float dx = scale.x - cached.x, dy = scale.y - cached.y, dz = scale.z - cached.z;
            // Compares squared length with squared tolerance, which saves a square root. A scale
            // going from 1 to 1.001 gives 1e-6, well over the limit of 1e-10, and triggers a
            // rebuild.
            if (dx * dx + dy * dy + dz * dz > 1e-5f * 1e-5f || !CompareApproximately(relative, collider.GetRelativeTransform(), 1e-5f))
                collider.RecreateShapes(nullptr);
        }
    }
}

void Physics2DWorldManager::AutoSyncTransforms()
{
    // Syncs between steps only if the settings ask for it. With no settings object the feature
    // counts as off, matching what GetAutoSyncTransforms reports.
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    if (settings != nullptr && settings->GetAutoSyncTransforms())
        SyncTransforms();
}

void Physics2DWorldManager::SetAutoSyncTransforms(bool value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetAutoSyncTransforms(value);
}

bool Physics2DWorldManager::GetAutoSyncTransforms()
{
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    return settings != nullptr && settings->GetAutoSyncTransforms();
}

// Files the body under its Transform depth. Depths beyond the last list share that list, and a
// body without a Transform goes to the first. Raising the flag makes the next Step rebuild the
// interpolation list, which is how an interpolating body gets into it.
void Physics2DWorldManager::AddRigidbody(Rigidbody2D& body)
{
    GameObject* gameObject = body.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    const int32_t depth = transform != nullptr ? std::min(transform->GetDepth(), kDepthListCount - 1) : 0;
    m_DepthLists[depth].PushFront(body.m_HierarchyNode);
    m_ListsChanged = true;
}

void Physics2DWorldManager::RemoveRigidbody(Rigidbody2D& body)
{
    body.m_HierarchyNode.Unlink();
    body.m_InterpolationNode.Unlink();
    m_ListsChanged = true;
}

// A Transform without a hierarchy cannot be marked and is passed over. RemoveRigidbodyInterest
// mirrors this method, so a system added to one must be added to the other.
void Physics2DWorldManager::AddRigidbodyInterest(Rigidbody2D& body)
{
    GameObject* gameObject = body.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    for (int32_t handle : {m_RigidbodyT, m_RigidbodyR, m_RigidbodyS, m_RigidbodyAnim})
        if (handle >= 0)
            transform->SetChangeSystemInterested(handle, true);
    if (m_RigidbodyParentHierarchy >= 0)
        transform->SetHierarchySystemInterested(m_RigidbodyParentHierarchy, true);
}

void Physics2DWorldManager::RemoveRigidbodyInterest(Rigidbody2D& body)
{
    GameObject* gameObject = body.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    for (int32_t handle : {m_RigidbodyT, m_RigidbodyR, m_RigidbodyS, m_RigidbodyAnim})
        if (handle >= 0)
            transform->SetChangeSystemInterested(handle, false);
    if (m_RigidbodyParentHierarchy >= 0)
        transform->SetHierarchySystemInterested(m_RigidbodyParentHierarchy, false);
}

// Interest is stored per Transform, but a GameObject may hold several colliders, so they are
// counted by instance ID. The first collider switches the interest on; a second only raises the
// count from 1 to 2.
void Physics2DWorldManager::AddColliderInterest(Collider2D& collider)
{
    GameObject* gameObject = collider.GetGameObjectPtr();
    const int32_t key = gameObject != nullptr ? gameObject->GetInstanceID() : 0;
    int32_t& count = m_ColliderInterestCounts[key];
    if (count++ > 0)
        return;
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    if (m_ColliderTRS >= 0)
        transform->SetChangeSystemInterested(m_ColliderTRS, true);
    if (m_ColliderParentHierarchy >= 0)
        transform->SetHierarchySystemInterested(m_ColliderParentHierarchy, true);
}

void Physics2DWorldManager::RemoveColliderInterest(Collider2D& collider)
{
    GameObject* gameObject = collider.GetGameObjectPtr();
    const int32_t key = gameObject != nullptr ? gameObject->GetInstanceID() : 0;
    auto found = m_ColliderInterestCounts.find(key);
    // Interest goes only with the last collider: of two, the first removal takes the count from 2
    // to 1 and stops here, the second reaches 0 and switches it off. An object that was never
    // counted is ignored.
    if (found == m_ColliderInterestCounts.end() || --found->second > 0)
        return;
    m_ColliderInterestCounts.erase(found);
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    if (m_ColliderTRS >= 0)
        transform->SetChangeSystemInterested(m_ColliderTRS, false);
    if (m_ColliderParentHierarchy >= 0)
        transform->SetHierarchySystemInterested(m_ColliderParentHierarchy, false);
}

void Physics2DWorldManager::OnRigidbodyParentChanged(const TransformAccess* transforms, uint32_t count)
{
    // Called by the dispatcher without an instance, hence the lookup of the global, which is null
    // during teardown.
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (manager == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        for (int32_t c = 0; c < gameObject->GetComponentCount(); ++c)
        {
            Component* component = gameObject->GetComponentAtIndex(c);
            if (component == nullptr || component->GetType() != &Rigidbody2D::s_TypeRecord)
                continue;
            Rigidbody2D& rigidbody = *static_cast<Rigidbody2D*>(component);
            // A new parent can change both the nearest rigidbody above and the Transform depth, so
            // the link is searched again and the body is filed under its new depth. It leaves the
            // interpolation list until the next Step refills it.
            rigidbody.FindParentRigidbody(nullptr);
            rigidbody.m_InterpolationNode.Unlink();
            manager->AddRigidbody(rigidbody);
        }
    }
}

void Physics2DWorldManager::OnColliderParentChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        for (int32_t c = 0; c < gameObject->GetComponentCount(); ++c)
        {
            Component* component = gameObject->GetComponentAtIndex(c);
            // Disabled colliders and those not added to the manager are left out; the rest check
            // whether the move has put them under another rigidbody.
            if (component != nullptr && component->IsDerivedFrom(&Collider2D::s_TypeRecord) && component->GetEnabled() &&
                static_cast<Collider2D*>(component)->IsAddedToManager())
                static_cast<Collider2D*>(component)->CheckAttachedRigidbody();
        }
    }
}

// ---- Module services

bool Physics2DWorldManager::RaycastAny(const Vector3f& origin, const Vector3f& direction, float distance, int32_t layerMask, RaycastHit2D* hit)
{
    // Callers that only ask whether anything is hit (lens-flare occlusion) pass no record.
    RaycastHit2D unused;
    // Room for a single hit is enough, since only the presence of one is reported.
    return m_Queries.GetRayIntersection(origin, direction, layerMask, nullptr, hit != nullptr ? hit : &unused, 1, distance) > 0;
}

GameObject* Physics2DWorldManager::GetColliderMessageTarget(const RaycastHit2D& hit)
{
    if (hit.collider == nullptr)
        return nullptr;
    // A collider that is part of a rigidbody reports the rigidbody's GameObject, so messages for a
    // body built from child colliders arrive at the body's object, not at the child.
    if (Rigidbody2D* rigidbody = hit.collider->GetAttachedRigidbody(false))
        return rigidbody->GetGameObjectPtr();
    return hit.collider->GetGameObjectPtr();
}

void Physics2DWorldManager::ApplyForcesAtPositions(const Physics2DForceAtPosition* forces, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const Physics2DForceAtPosition& record = forces[i];
        b2Body* body = record.body != nullptr ? record.body->GetBody() : nullptr;
        // Force has no effect on static or kinematic bodies, so their records are dropped, as are
        // those whose engine body does not exist.
        if (body == nullptr || body->GetType() != b2BodyType_Dynamic)
            continue;
        // The engine does not integrate sleeping bodies, so without waking, the force would
        // produce no motion.
        if (!body->IsAwake())
            body->WakeUp();
        const b2Vec2 force(record.force.x, record.force.y);
        const b2Vec2& centre = body->GetWorldCenter();
        body->m_force += force;
        // The 2D cross product of lever arm and force. A force of (0, 5) at (3, 1) on a body
        // centred at (1, 1) adds 2 * 5 - 0 * 0 = 10, a counterclockwise turn. Force and torque add
        // up, so several records may name the same body.
        body->m_torque += (record.point.x - centre.x) * force.y - (record.point.y - centre.y) * force.x;
    }
}

Vector2f Physics2DWorldManager::GetRigidbodyVelocity(const Rigidbody2D& body)
{
    return body.GetVelocity();
}

bool Physics2DWorldManager::IsRigidbodyKinematic(const Rigidbody2D& body)
{
    return body.GetBodyType() == kRigidbody2DKinematic;
}

ManagedObjectPtr Physics2DWorldManager::CreateCollision2DObject(void* collision)
{
    // The untyped pointer has to come from a ColliderPairRecord, the type the collision callbacks
    // carry; nothing here can check it.
    return collision != nullptr ? CreateManagedCollision2D(*static_cast<const ColliderPairRecord*>(collision)) : nullptr;
}

// ---- Effectors

void Physics2DWorldManager::AddEffector(Effector2D& effector)
{
    m_Effectors.PushBack(effector.m_EffectorNode);
}

void Physics2DWorldManager::RemoveEffector(Effector2D& effector)
{
    effector.m_EffectorNode.Unlink();
}

// ---- Joint breaking

void Physics2DWorldManager::AddBreakableJoint(Physics2DBreakableJoint& joint)
{
    m_BreakableJoints.PushBack(joint.m_BreakableNode);
}

void Physics2DWorldManager::RemoveBreakableJoint(Physics2DBreakableJoint& joint)
{
    joint.m_BreakableNode.Unlink();
}

void Physics2DWorldManager::BreakJoints(float step)
{
    for (Physics2DListNode* node = m_BreakableJoints.begin(); node != m_BreakableJoints.end();)
    {
        Physics2DListNode* next = node->next;
        Physics2DBreakableJoint& joint = *static_cast<Physics2DBreakableJoint*>(node->owner);
        bool breaks = false;
        const float breakForce = joint.GetBreakForce();
        // Infinity marks a joint that cannot break this way, and the reaction is then not computed
        // at all. Otherwise the length is compared strictly: a reaction of (3, 4) has length 5,
        // which breaks a limit of 4 but not one of 5.
        if (breakForce != std::numeric_limits<float>::infinity())
        {
            const Vector2f force = joint.GetReactionForce(step);
            breaks = std::sqrt(force.x * force.x + force.y * force.y) > breakForce;
        }
        // The torque is compared as the joint returns it, with its sign: a reaction in
        // the negative sense never exceeds the (positive) break torque.
        const float breakTorque = joint.GetBreakTorque();
        // Torque is looked at only if the force has not already broken the joint, so one joint
        // sends one message even when both limits are exceeded.
        if (!breaks && breakTorque != std::numeric_limits<float>::infinity())
            breaks = joint.GetReactionTorque(step) > breakTorque;
        if (breaks)
        {
            Behaviour& behaviour = joint.GetJointBehaviour();
            // The ID is taken before the message goes out, because a script may destroy the joint
            // and leave the reference dangling. Afterwards the object is looked up by ID, never
            // through the reference.
            const int32_t instanceID = behaviour.GetInstanceID();
            // Scripts may not use DestroyImmediate while they handle this message. The earlier
            // restrictions are saved and put back rather than cleared, so any set by an outer
            // caller stay in force.
            const uint32_t restrictions = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
            MessageData data;
            data.SetObject(kOnJointBreak2D.parameterType, &behaviour);
            Component::SendMessage(behaviour, kOnJointBreak2D, data);
            SetRestrictedOperations(restrictions);
            // A joint destroyed, or left without its GameObject, by its own message is
            // not destroyed a second time.
            Object* alive = instanceID != 0 ? FindInstanceIDInTable(instanceID) : nullptr;
            if (alive != nullptr && static_cast<Component*>(alive)->GetGameObjectPtr() != nullptr)
                DestroyObjectImmediate(alive);
        }
        node = next;
    }
}
