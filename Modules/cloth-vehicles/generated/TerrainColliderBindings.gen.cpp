// QuarnEngine.TerrainCollider from scripts: its terrain data.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/cloth-vehicles/TerrainCollider.h"
#include "Modules/cloth-vehicles/TerrainPhysicsModule.h"
#include "Modules/terrain/TerrainData.h"

using namespace binding;

namespace
{
ManagedObjectPtr TerrainCollider_get_terrainData(ManagedObjectPtr self)
{
    return Wrap(Self<TerrainCollider>(self).GetTerrainData());
}

void TerrainCollider_set_terrainData(ManagedObjectPtr self, ManagedObjectPtr value)
{
    TerrainCollider& collider = Self<TerrainCollider>(self);
    // The component takes an instance ID rather than a pointer. A null from the script skips the
    // ID lookup and is passed on as 0, so assigning null still reaches SetTerrainData.
    collider.SetTerrainData(value != nullptr ? scripting::GetInstanceIDOfManagedObject(value) : 0);
}

// Each string must match the managed class and method name exactly, since the binding is by name.
const InternalCallEntry kTerrainColliderCalls[] = {
    {"QuarnEngine.TerrainCollider::get_terrainData", Fn(TerrainCollider_get_terrainData)},
    {"QuarnEngine.TerrainCollider::set_terrainData", Fn(TerrainCollider_set_terrainData)},
};
} // namespace

void RegisterTerrainColliderBindings()
{
    RegisterTable(kTerrainColliderCalls);
}
