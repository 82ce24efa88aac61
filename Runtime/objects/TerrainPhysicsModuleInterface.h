#pragma once

#include "Runtime/objects/ModuleInterfaces.h"

class GameObject;
class TerrainData;

// What the terrain module asks of the terrain physics module (GetTerrainPhysicsModule;
// null without it). Main thread.
class TerrainPhysicsModuleInterface
{
public:
    virtual ~TerrainPhysicsModuleInterface() = default;
    // Adds a TerrainCollider to the GameObject and, when data is not null, gives it the
    // data; nothing more when the component cannot be added.
    virtual void CreateTerrainCollider(GameObject& gameObject, TerrainData* data) = 0;
};
