#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/ModuleInterfaces.h"

#include <cstdint>

class Matrix4x4f;
class Mesh;

// What the script components use of the physics modules' interfaces: the managed
// object of a native collision record, the collision messages' argument. With no
// module registered the messages pass null.
class PhysicsModuleInterface
{
public:
    virtual ~PhysicsModuleInterface() = default;
    virtual ManagedObjectPtr ConvertCollisionToManaged(void* collision) = 0;

    // Cooked collision meshes of a Mesh: kind 0 the triangle mesh, 1 the convex mesh;
    // the remaining arguments are the physics module's own. Null when nothing is
    // cooked; a module without cooking keeps these defaults.
    virtual void* CookCollisionMesh(Mesh* mesh, int32_t kind, int32_t flags, const Matrix4x4f& transform, int32_t a, int32_t b)
    {
        (void)mesh, (void)kind, (void)flags, (void)transform, (void)a, (void)b;
        return nullptr;
    }
    virtual void ReleaseTriangleMesh(void* triangleMesh) { (void)triangleMesh; }
    virtual void ReleaseConvexMesh(void* convexMesh) { (void)convexMesh; }
};

class Physics2DModuleInterface
{
public:
    virtual ~Physics2DModuleInterface() = default;
    virtual ManagedObjectPtr ConvertCollision2DToManaged(void* collision) = 0;
};
