// QuarnEngine.AI.NavMeshAgent: 75 instance calls. Each checks its managed 'this' (the
// null-object exception for a null or unbound agent), then reads one field of the
// component or calls one of its operations. Booleans arrive as bytes.
#include "Modules/navigation/bindings/NavigationBindings.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshPathRecord.h"
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Runtime/Mono/BindingSupport_local.h"

namespace
{
using binding::Self;

// Resolves the managed wrapper to its component and hands back a reference, so the one-line calls
// below can chain straight onto it. The raise for a null or unbound agent happens inside Self,
// before the component is touched, which is why none of the callers tests for null.
NavMeshAgent& Agent(ManagedObjectPtr self)
{
    return Self<NavMeshAgent>(self);
}

// The path's record; the null-argument exception ("(null)") for a null path or one
// whose record is gone.
NavMeshPathRecord& PathRecord(ManagedObjectPtr path)
{
    // The lookup yields null for a null wrapper as well as for one whose record is gone, so a
    // single test covers both. The raise has to leave the function in that case, because the
    // return below dereferences the pointer.
    NavMeshPathRecord* record = GetNavMeshPathRecord(path);
    scripting::RaiseIfNullArgument(record);
    return *record;
}

// Generates a getter and setter pair for a float property. The first argument becomes part of the
// function names, so it must be spelled exactly as in the call table further down, which pastes
// the same names together: speed gives NavMeshAgent_get_speed and NavMeshAgent_set_speed.
#define QUARN_AGENT_FLOAT(name, Getter, Setter) \
    float NavMeshAgent_get_##name(ManagedObjectPtr self) { return Agent(self).Getter(); } \
    void NavMeshAgent_set_##name(ManagedObjectPtr self, float value) { Agent(self).Setter(value); }
// The bool variant takes its value as a byte and compares it with zero, so 1 and 2 both reach the
// component as true. Declaring the parameter as bool would be undefined for a byte other than 0 or
// 1.
#define QUARN_AGENT_BOOL(name, Getter, Setter) \
    bool NavMeshAgent_get_##name(ManagedObjectPtr self) { return Agent(self).Getter(); } \
    void NavMeshAgent_set_##name(ManagedObjectPtr self, uint8_t value) { Agent(self).Setter(value != 0); }

// Thirteen properties follow, seven floats and six bools. Adding one here does not expose it to
// scripts; it also needs an entry in kNavMeshAgentCalls and a new count in the assertion after the
// table.
QUARN_AGENT_FLOAT(speed, GetSpeed, SetSpeed)
QUARN_AGENT_FLOAT(angularSpeed, GetAngularSpeed, SetAngularSpeed)
QUARN_AGENT_FLOAT(acceleration, GetAcceleration, SetAcceleration)
QUARN_AGENT_FLOAT(stoppingDistance, GetStoppingDistance, SetStoppingDistance)
QUARN_AGENT_FLOAT(radius, GetRadius, SetRadius)
QUARN_AGENT_FLOAT(height, GetHeight, SetHeight)
QUARN_AGENT_FLOAT(baseOffset, GetBaseOffset, SetBaseOffset)
QUARN_AGENT_BOOL(autoTraverseOffMeshLink, GetAutoTraverseOffMeshLink, SetAutoTraverseOffMeshLink)
QUARN_AGENT_BOOL(autoBraking, GetAutoBraking, SetAutoBraking)
QUARN_AGENT_BOOL(autoRepath, GetAutoRepath, SetAutoRepath)
QUARN_AGENT_BOOL(updatePosition, GetUpdatePosition, SetUpdatePosition)
QUARN_AGENT_BOOL(updateRotation, GetUpdateRotation, SetUpdateRotation)
QUARN_AGENT_BOOL(updateUpAxis, GetUpdateUpAxis, SetUpdateUpAxis)
#undef QUARN_AGENT_FLOAT
#undef QUARN_AGENT_BOOL

int32_t NavMeshAgent_get_avoidancePriority(ManagedObjectPtr self) { return Agent(self).GetAvoidancePriority(); }
void NavMeshAgent_set_avoidancePriority(ManagedObjectPtr self, int32_t value) { Agent(self).SetAvoidancePriority(value); }
int32_t NavMeshAgent_get_obstacleAvoidanceType(ManagedObjectPtr self) { return Agent(self).GetObstacleAvoidanceType(); }
void NavMeshAgent_set_obstacleAvoidanceType(ManagedObjectPtr self, int32_t value) { Agent(self).SetObstacleAvoidanceType(value); }
// The mask is unsigned in the component and signed in the managed declaration. The casts keep the
// bit pattern, so a script's -1 is stored as 0xFFFFFFFF, with all 32 area bits set, and reads back
// as -1.
int32_t NavMeshAgent_get_areaMask(ManagedObjectPtr self) { return int32_t(Agent(self).GetAreaMask()); }
void NavMeshAgent_set_areaMask(ManagedObjectPtr self, int32_t value) { Agent(self).SetAreaMask(uint32_t(value)); }
int32_t NavMeshAgent_get_agentTypeID(ManagedObjectPtr self) { return Agent(self).GetAgentTypeID(); }
void NavMeshAgent_set_agentTypeID(ManagedObjectPtr self, int32_t value) { Agent(self).SetAgentTypeID(value); }
// Reports whether the component is placed, which is the component's own term for what scripts know
// as being on the mesh.
bool NavMeshAgent_get_isOnNavMesh(ManagedObjectPtr self) { return Agent(self).IsPlaced(); }
bool NavMeshAgent_get_hasPath(ManagedObjectPtr self) { return Agent(self).HasPath(); }
bool NavMeshAgent_get_pathPending(ManagedObjectPtr self) { return Agent(self).IsPathPending(); }
bool NavMeshAgent_get_isPathStale(ManagedObjectPtr self) { return Agent(self).IsPathStale(); }
int32_t NavMeshAgent_get_pathStatus(ManagedObjectPtr self) { return Agent(self).GetPathStatus(); }
float NavMeshAgent_get_remainingDistance(ManagedObjectPtr self) { return Agent(self).GetRemainingDistance(); }
bool NavMeshAgent_get_isStopped(ManagedObjectPtr self) { return Agent(self).IsStopped(); }

// One managed property drives two separate operations. Writing a nonzero byte does the same as
// StopInternal and writing zero the same as Resume, so a change to either behaviour belongs in the
// component, where both routes meet.
void NavMeshAgent_set_isStopped(ManagedObjectPtr self, uint8_t value)
{
    NavMeshAgent& agent = Agent(self);
    if (value != 0)
        agent.Stop();
    else
        agent.Resume();
}

void NavMeshAgent_StopInternal(ManagedObjectPtr self) { Agent(self).Stop(); }
void NavMeshAgent_Resume(ManagedObjectPtr self) { Agent(self).Resume(); }
void NavMeshAgent_ResetPath(ManagedObjectPtr self) { Agent(self).ResetPath(); }

// There are two null tests for the path. The first catches a null wrapper before the agent is
// resolved, so with both arguments null the script sees the null-argument exception and not the
// null-object one. The second, inside PathRecord, catches a wrapper that exists but has lost its
// record.
void NavMeshAgent_CopyPathTo(ManagedObjectPtr self, ManagedObjectPtr path)
{
    scripting::RaiseIfNullArgument(path);
    NavMeshAgent& agent = Agent(self);
    agent.CopyPathTo(PathRecord(path));
}

// Checks its arguments in the same order as CopyPathTo: path wrapper, agent, then path record. The
// bool is the component's own verdict on whether it took the path.
bool NavMeshAgent_SetPath(ManagedObjectPtr self, ManagedObjectPtr path)
{
    scripting::RaiseIfNullArgument(path);
    NavMeshAgent& agent = Agent(self);
    return agent.SetPath(PathRecord(path));
}

// Here the agent is resolved first, so a null agent is reported ahead of a null path, the reverse
// of SetPath and CopyPathTo. PathRecord alone is enough to reject the path.
bool NavMeshAgent_CalculatePathInternal(ManagedObjectPtr self, const Vector3f* target, ManagedObjectPtr path)
{
    NavMeshAgent& agent = Agent(self);
    // The component answers with a number and the script gets a bool: a result of 3 becomes true,
    // while 0 or a negative value becomes false. The path itself is written into the record behind
    // the managed object.
    return agent.CalculatePolygonPath(*target, PathRecord(path)) > 0;
}

// The property setter and the SetDestination method below run the same request. The setter has no
// way to return a value, so a script that needs to know whether the request was accepted has to
// call the method.
void NavMeshAgent_set_destination(ManagedObjectPtr self, const Vector3f* target) { Agent(self).SetDestination(*target); }
bool NavMeshAgent_SetDestination(ManagedObjectPtr self, const Vector3f* target) { return Agent(self).SetDestination(*target); }
// Vectors cross the boundary by pointer, for input and output alike. The agent is resolved before
// the store through out, so when the exception is raised the caller's vector keeps its old value.
void NavMeshAgent_get_destination(ManagedObjectPtr self, Vector3f* out) { *out = Agent(self).GetDestination(); }
void NavMeshAgent_set_velocity(ManagedObjectPtr self, const Vector3f* value) { Agent(self).SetVelocity(*value); }
void NavMeshAgent_get_velocity(ManagedObjectPtr self, Vector3f* out) { *out = Agent(self).GetVelocity(); }
void NavMeshAgent_set_nextPosition(ManagedObjectPtr self, const Vector3f* value) { Agent(self).SetNextPosition(*value); }
void NavMeshAgent_get_nextPosition(ManagedObjectPtr self, Vector3f* out) { *out = Agent(self).GetNextPosition(); }
void NavMeshAgent_get_pathEndPosition(ManagedObjectPtr self, Vector3f* out) { *out = Agent(self).GetPathEndPosition(); }
void NavMeshAgent_get_steeringTarget(ManagedObjectPtr self, Vector3f* out) { *out = Agent(self).GetSteeringTarget(); }
void NavMeshAgent_get_desiredVelocity(ManagedObjectPtr self, Vector3f* out) { *out = Agent(self).GetDesiredVelocity(); }
bool NavMeshAgent_Warp(ManagedObjectPtr self, const Vector3f* position) { return Agent(self).Warp(*position); }
void NavMeshAgent_Move(ManagedObjectPtr self, const Vector3f* offset) { Agent(self).Move(*offset); }
// The hit is passed on by reference and filled by the component. Unlike the static NavMesh
// queries, these agent queries do not reset it here first, so its content after a miss is whatever
// the component leaves in it.
bool NavMeshAgent_FindClosestEdge(ManagedObjectPtr self, NavMeshHit* hit) { return Agent(self).DistanceToEdge(*hit); }
bool NavMeshAgent_Raycast(ManagedObjectPtr self, const Vector3f* target, NavMeshHit* hit) { return Agent(self).Raycast(*target, *hit); }

bool NavMeshAgent_SamplePathPosition(ManagedObjectPtr self, int32_t areaMask, float maxDistance, NavMeshHit* hit)
{
    return Agent(self).SamplePathPosition(areaMask, maxDistance, *hit);
}

// The index is converted to unsigned on the way in. Area 3 stays 3, but -1 arrives as 4294967295,
// so a negative index reaches the component as a very large one.
float NavMeshAgent_GetAreaCost(ManagedObjectPtr self, int32_t area) { return Agent(self).GetAreaCost(uint32_t(area)); }
void NavMeshAgent_SetAreaCost(ManagedObjectPtr self, int32_t area, float cost) { Agent(self).SetAreaCost(uint32_t(area), cost); }
bool NavMeshAgent_get_isOnOffMeshLink(ManagedObjectPtr self) { return Agent(self).IsOnOffMeshLink(); }

// Unlike the vector getters, the two link data calls return their struct by value. That is part of
// the signature the managed side was declared with, so changing it to an out pointer would mean
// changing both sides together.
OffMeshLinkData NavMeshAgent_GetCurrentOffMeshLinkDataInternal(ManagedObjectPtr self)
{
    OffMeshLinkData data;
    Agent(self).GetCurrentOffMeshLinkData(data);
    return data;
}

OffMeshLinkData NavMeshAgent_GetNextOffMeshLinkDataInternal(ManagedObjectPtr self)
{
    OffMeshLinkData data;
    Agent(self).GetNextOffMeshLinkData(data);
    return data;
}

// The byte is normalised to a bool in the same way as in the property setters.
void NavMeshAgent_ActivateCurrentOffMeshLink(ManagedObjectPtr self, uint8_t activated) { Agent(self).ActivateCurrentOffMeshLink(activated != 0); }
void NavMeshAgent_CompleteOffMeshLink(ManagedObjectPtr self) { Agent(self).CompleteOffMeshLink(); }
// The component returns a native object, which Wrap turns into the managed object that scripts can
// hold.
ManagedObjectPtr NavMeshAgent_GetOwnerInternal(ManagedObjectPtr self) { return binding::Wrap(Agent(self).GetNavMeshOwner()); }

// Adjacent string literals are joined by the compiler, so the property entry for speed yields
// "QuarnEngine.AI.NavMeshAgent::get_speed" and its set_ twin. Mono finds internal calls by such
// names, so they must match the managed declarations to the letter.
#define QUARN_AGENT_CALL(name, function) {"QuarnEngine.AI.NavMeshAgent::" name, binding::Fn(function)}
#define QUARN_AGENT_PROPERTY(name) QUARN_AGENT_CALL("get_" #name, NavMeshAgent_get_##name), QUARN_AGENT_CALL("set_" #name, NavMeshAgent_set_##name)

// The signatures are erased by Fn, so the compiler cannot notice a function paired with the wrong
// name. The older names walkableMask and GetLayerCost or SetLayerCost point at the area functions,
// so both spellings read and write the same state.
const binding::InternalCallEntry kNavMeshAgentCalls[] = {
    QUARN_AGENT_PROPERTY(speed),
    QUARN_AGENT_PROPERTY(angularSpeed),
    QUARN_AGENT_PROPERTY(acceleration),
    QUARN_AGENT_PROPERTY(stoppingDistance),
    QUARN_AGENT_PROPERTY(radius),
    QUARN_AGENT_PROPERTY(height),
    QUARN_AGENT_PROPERTY(baseOffset),
    QUARN_AGENT_PROPERTY(avoidancePriority),
    QUARN_AGENT_PROPERTY(obstacleAvoidanceType),
    QUARN_AGENT_PROPERTY(autoTraverseOffMeshLink),
    QUARN_AGENT_PROPERTY(autoBraking),
    QUARN_AGENT_PROPERTY(autoRepath),
    QUARN_AGENT_PROPERTY(areaMask),
    QUARN_AGENT_CALL("get_walkableMask", NavMeshAgent_get_areaMask),
    QUARN_AGENT_CALL("set_walkableMask", NavMeshAgent_set_areaMask),
    QUARN_AGENT_PROPERTY(updatePosition),
    QUARN_AGENT_PROPERTY(updateRotation),
    QUARN_AGENT_PROPERTY(updateUpAxis),
    QUARN_AGENT_PROPERTY(agentTypeID),
    QUARN_AGENT_CALL("get_isOnNavMesh", NavMeshAgent_get_isOnNavMesh),
    QUARN_AGENT_CALL("get_hasPath", NavMeshAgent_get_hasPath),
    QUARN_AGENT_CALL("get_pathPending", NavMeshAgent_get_pathPending),
    QUARN_AGENT_CALL("get_isPathStale", NavMeshAgent_get_isPathStale),
    QUARN_AGENT_CALL("get_pathStatus", NavMeshAgent_get_pathStatus),
    QUARN_AGENT_CALL("get_remainingDistance", NavMeshAgent_get_remainingDistance),
    QUARN_AGENT_PROPERTY(isStopped),
    QUARN_AGENT_CALL("StopInternal", NavMeshAgent_StopInternal),
    QUARN_AGENT_CALL("Resume", NavMeshAgent_Resume),
    QUARN_AGENT_CALL("ResetPath", NavMeshAgent_ResetPath),
    QUARN_AGENT_CALL("CopyPathTo", NavMeshAgent_CopyPathTo),
    QUARN_AGENT_CALL("SetPath", NavMeshAgent_SetPath),
    QUARN_AGENT_CALL("INTERNAL_CALL_CalculatePathInternal", NavMeshAgent_CalculatePathInternal),
    QUARN_AGENT_CALL("INTERNAL_set_destination", NavMeshAgent_set_destination),
    QUARN_AGENT_CALL("INTERNAL_CALL_SetDestination", NavMeshAgent_SetDestination),
    QUARN_AGENT_CALL("INTERNAL_get_destination", NavMeshAgent_get_destination),
    QUARN_AGENT_CALL("INTERNAL_set_velocity", NavMeshAgent_set_velocity),
    QUARN_AGENT_CALL("INTERNAL_get_velocity", NavMeshAgent_get_velocity),
    QUARN_AGENT_CALL("INTERNAL_set_nextPosition", NavMeshAgent_set_nextPosition),
    QUARN_AGENT_CALL("INTERNAL_get_nextPosition", NavMeshAgent_get_nextPosition),
    QUARN_AGENT_CALL("INTERNAL_get_pathEndPosition", NavMeshAgent_get_pathEndPosition),
    QUARN_AGENT_CALL("INTERNAL_get_steeringTarget", NavMeshAgent_get_steeringTarget),
    QUARN_AGENT_CALL("INTERNAL_get_desiredVelocity", NavMeshAgent_get_desiredVelocity),
    QUARN_AGENT_CALL("INTERNAL_CALL_Warp", NavMeshAgent_Warp),
    QUARN_AGENT_CALL("INTERNAL_CALL_Move", NavMeshAgent_Move),
    QUARN_AGENT_CALL("FindClosestEdge", NavMeshAgent_FindClosestEdge),
    QUARN_AGENT_CALL("INTERNAL_CALL_Raycast", NavMeshAgent_Raycast),
    QUARN_AGENT_CALL("SamplePathPosition", NavMeshAgent_SamplePathPosition),
    QUARN_AGENT_CALL("GetAreaCost", NavMeshAgent_GetAreaCost),
    QUARN_AGENT_CALL("GetLayerCost", NavMeshAgent_GetAreaCost),
    QUARN_AGENT_CALL("SetAreaCost", NavMeshAgent_SetAreaCost),
    QUARN_AGENT_CALL("SetLayerCost", NavMeshAgent_SetAreaCost),
    QUARN_AGENT_CALL("get_isOnOffMeshLink", NavMeshAgent_get_isOnOffMeshLink),
    QUARN_AGENT_CALL("GetCurrentOffMeshLinkDataInternal", NavMeshAgent_GetCurrentOffMeshLinkDataInternal),
    QUARN_AGENT_CALL("GetNextOffMeshLinkDataInternal", NavMeshAgent_GetNextOffMeshLinkDataInternal),
    QUARN_AGENT_CALL("ActivateCurrentOffMeshLink", NavMeshAgent_ActivateCurrentOffMeshLink),
    QUARN_AGENT_CALL("CompleteOffMeshLink", NavMeshAgent_CompleteOffMeshLink),
    QUARN_AGENT_CALL("GetOwnerInternal", NavMeshAgent_GetOwnerInternal),
};
#undef QUARN_AGENT_CALL
#undef QUARN_AGENT_PROPERTY
// The sum is 18 property entries worth two calls apiece, 36, plus 39 single ones. A dropped or
// duplicated line fails the build instead of surfacing when a script makes the call.
static_assert(sizeof(kNavMeshAgentCalls) / sizeof(kNavMeshAgentCalls[0]) == 75, "the agent's 75 calls");
} // namespace

// Has external linkage, while the table and the functions sit in the unnamed namespace, so this is
// the way in from other code. The table has static storage, so its entries stay valid after this
// returns.
void RegisterNavMeshAgentBindings()
{
    binding::RegisterTable(kNavMeshAgentCalls);
}
