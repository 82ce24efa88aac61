#pragma once

// The collision and trigger messages of 3D physics. After each step the world's
// touching contact pairs and trigger overlaps become, per pair of colliders, one
// "Enter", a "Stay" after every later step while they touch and one "Exit" after the
// step in which they part, sent to the GameObjects of both colliders (a collider's
// rigid body sits on its own GameObject, so the body's scripts hear them too), to
// disabled scripts as well. A pair that rests asleep keeps touching without "Stay"
// messages. A collider that leaves the world (disabled, deactivated,
// destroyed) takes its pairs with it, without messages. Main thread only.

#include "Modules/physics/PhysicsQueries.h"
#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/MessageDescriptor.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// The collision messages carry a CollisionRecord under the "Collision" pseudo-type,
// the trigger messages the other Collider.
extern MessageDescriptor kOnCollisionEnter;
extern MessageDescriptor kOnCollisionExit;
extern MessageDescriptor kOnCollisionStay;
extern MessageDescriptor kOnTriggerEnter;
extern MessageDescriptor kOnTriggerExit;
extern MessageDescriptor kOnTriggerStay;

// The script messages of a joint that broke (its break force as a float) and of a
// character controller's hits (a parameter type of its own that no class stands for:
// a script's handler takes the hit record). Declared so that scripts' handlers of
// them are known; joints of this player break without the message and controllers
// report no hits.
extern TypeRecord g_ControllerColliderHitMessageType;
extern MessageDescriptor kOnJointBreak;
extern MessageDescriptor kOnControllerColliderHit;

namespace physics
{
class Collider;

enum class CollisionState : uint8_t
{
    kEntered,
    kStaying,
    kExited,
};

// One pair of colliders as the messages see it, from the side of the first (the
// collider with the lower instance id). The record handed with a collision message
// is a copy with its receiver set.
struct CollisionRecord
{
    int32_t firstCollider = 0; // instance ids
    int32_t secondCollider = 0;
    bool trigger = false;
    CollisionState state = CollisionState::kEntered;
    // The second body's linear velocity minus the first's, as the step met them.
    Vector3f relativeVelocity;
    // What the step's contacts pushed the first collider's body with.
    Vector3f impulse;
    // From the first side: its id as this collider, the normal from the second
    // towards the first.
    std::vector<ContactPoint> contacts;
    // In a delivered copy: the collider whose GameObject is being told.
    int32_t receiver = 0;
};

class CollisionMessages
{
public:
    // Advances every pair from the world's last step and delivers the messages.
    void ProcessStep(World& world);
    // Forgets the collider's pairs without messages (its shape left the world).
    void RemoveColliderPairs(int32_t colliderInstanceID);
    size_t GetPairCount() const { return m_Pairs.size(); }

private:
    struct Pair
    {
        CollisionRecord record;
        bool touched = false; // found by the step being processed
    };
    void Dispatch(std::vector<CollisionRecord>& records);

    // By the two colliders' ids and whether the pair is a trigger pair: messages go
    // out in this order.
    std::map<std::pair<uint64_t, bool>, Pair> m_Pairs;
};

// The managed Collision of a delivered record, seen from its receiver (null without
// the class).
ManagedObjectPtr CreateManagedCollision(const CollisionRecord& record);
} // namespace physics
