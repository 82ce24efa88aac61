#pragma once

// The script bindings of "QuarnEngine.AIModule.dll" (namespace QuarnEngine.AI). Main
// thread only.

// Registers every navigation internal call; the module runs it once the scripting
// runtime has its root domain.
void RegisterNavigationBindings();
// NavMeshPath's record, status and corners.
void RegisterNavMeshPathBindings();
// The building calls: NavMeshBuilder's source collection, updates and cancel.
void RegisterNavMeshBuilderBindings();
