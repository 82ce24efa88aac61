/*
 * Builds ready-made GameObjects for six basic shapes from one table row each, which names the
 * object, its collider class and its built-in mesh. CreatePrimitive picks the default name and
 * passes on to CreatePrimitiveNamed, which makes the object, then gives it the mesh, adjusts the
 * collider and sets the material, in that order.
 */
#include "Runtime/renderers/Primitives.h"

#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/shaders/Material.h"

namespace
{
struct PrimitiveRow
{
    const char* name;
    const char* collider;
    const char* mesh;
};

// Indexed by PrimitiveType, so the rows must stay in the order of that enumeration: type 2 takes
// the Cylinder row, which shares the capsule's collider class.
const PrimitiveRow kPrimitiveRows[] = {
    {"Sphere", "SphereCollider", "New-Sphere.fbx"},
    {"Capsule", "CapsuleCollider", "New-Capsule.fbx"},
    {"Cylinder", "CapsuleCollider", "New-Cylinder.fbx"},
    {"Cube", "BoxCollider", "Cube.fbx"},
    {"Plane", "MeshCollider", "New-Plane.fbx"},
    {"Quad", "MeshCollider", "Quad.fbx"},
};

bool IsPrimitiveType(int32_t type)
{
    return type >= kPrimitiveSphere && type <= kPrimitiveQuad;
}

Component* FirstComponentOfClass(GameObject& gameObject, const char* className)
{
    const TypeRecord* type = FindTypeByName(className);
    return type != nullptr ? gameObject.GetComponentOfType(type) : nullptr;
}
} // namespace

GameObject* CreatePrimitive(int32_t type)
{
    if (!IsPrimitiveType(type))
        return nullptr;
    return CreatePrimitiveNamed(kPrimitiveRows[type].name, type);
}

GameObject* CreatePrimitiveNamed(const char* name, int32_t type)
{
    if (!IsPrimitiveType(type))
        return nullptr;
    const PrimitiveRow& row = kPrimitiveRows[type];
    GameObject* gameObject = CreateGameObjectWithComponents(name, "MeshFilter", row.collider, "MeshRenderer", nullptr);
    if (gameObject == nullptr)
        return nullptr;

    // A mesh that is not found leaves the filter with id 0 and does not stop the creation.
    Object* mesh = GetBuiltinResourceManager().GetResource(&Mesh::s_TypeRecord, EngineString(row.mesh));
    if (MeshFilter* filter = gameObject->QueryComponent<MeshFilter>())
        filter->SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);

    if (type == kPrimitiveCube || type == kPrimitivePlane || type == kPrimitiveQuad)
    {
        // The mesh is already set when these colliders are reset. Asking for the base name finds
        // the box collider and the mesh collider alike.
        if (Component* collider = FirstComponentOfClass(*gameObject, "Collider"))
            ResetAndAwake(*collider);
    }
    else if (type == kPrimitiveCapsule || type == kPrimitiveCylinder)
    {
        Component* capsule = FirstComponentOfClass(*gameObject, "CapsuleCollider");
        if (capsule != nullptr && GetPhysicsModule() != nullptr)
            GetPhysicsModule()->SetCapsuleColliderHeight(*capsule, 2.0f);
    }

    Material* material = Material::GetDefaultMaterial();
    if (Renderer* renderer = gameObject->QueryComponent<Renderer>())
    {
        // Slot 0 is written below, so at least one must exist; a larger count is left alone.
        if (renderer->GetMaterialCount() < 1)
            renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(material != nullptr ? material->GetInstanceID() : 0, 0);
    }
    return gameObject;
}
