#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/ModuleInterfaces.h"

// What the script components use of the physics modules' interfaces: the managed
// object of a native collision record, the collision messages' argument. With no
// module registered the messages pass null.
class PhysicsModuleInterface
{
public:
    virtual ~PhysicsModuleInterface() = default;
    virtual ManagedObjectPtr ConvertCollisionToManaged(void* collision) = 0;
};

class Physics2DModuleInterface
{
public:
    virtual ~Physics2DModuleInterface() = default;
    virtual ManagedObjectPtr ConvertCollision2DToManaged(void* collision) = 0;
};
