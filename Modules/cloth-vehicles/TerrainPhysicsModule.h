#pragma once

// The "TerrainPhysics" module: TerrainCollider and the service the terrain module
// calls to give new terrains their collider.
void RegisterModule_TerrainPhysics();
void CreateTerrainPhysicsModule();
void DestroyTerrainPhysicsModule();
// The internal calls of "QuarnEngine.TerrainCollider".
void RegisterTerrainColliderBindings();
