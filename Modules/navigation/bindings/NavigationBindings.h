#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

struct NavMeshPathRecord;

// The script bindings of "QuarnEngine.AIModule.dll" (namespace QuarnEngine.AI). Main
// thread only.

// Registers every navigation internal call; the module runs it once the scripting
// runtime has its root domain.
void RegisterNavigationBindings();
// NavMeshPath's record, status and corners.
void RegisterNavMeshPathBindings();
// The NavMeshAgent component's 75 calls.
void RegisterNavMeshAgentBindings();
// NavMesh's 39 calls (queries, paths, costs, agent types, data, links, triangulation)
// and NavMeshData's 6.
void RegisterNavMeshBindings();
// The OffMeshLink component's 19 calls (with OffMeshLinkData's lookup) and the
// NavMeshObstacle component's 21.
void RegisterOffMeshLinkBindings();
void RegisterNavMeshObstacleBindings();
// A script NavMeshPath's native record; null for a null path or one whose record is gone.
NavMeshPathRecord* GetNavMeshPathRecord(ManagedObjectPtr path);
// The building calls: NavMeshBuilder's source collection, updates and cancel.
void RegisterNavMeshBuilderBindings();
