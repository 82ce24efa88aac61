#include "Modules/AssetBundlePatching/PatchReinitModule.h"

#include "Modules/physics/Collider.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/ResourceManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/dynamic_array.h"

namespace
{
void PatchReinitNothing() {}
} // namespace

void ReinitializeObjectsAfterPatching()
{
    if (ResourceManager* resources = GetResourceManagerPtr())
        resources->SetNeedsRebuild(true);
    // Ids first, then each looked up in memory only: nothing is loaded.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindAllInstanceIDsOfType(&Transform::s_TypeRecord, ids);
    for (int32_t id : ids)
    {
        Object* object = FindObjectByInstanceID(id, true);
        if (object == nullptr || !object->IsDerivedFrom(&Transform::s_TypeRecord))
            continue;
        Transform& transform = *static_cast<Transform*>(object);
        if (transform.GetHierarchyCount() == 0)
            transform.GetRoot().EnsureHierarchy();
    }
    // The classes of these systems that the player has; the others are not there.
    const char* const woken[] = {"Renderer", "Material", "LightmapSettings", "GUITexture", "ParticleSystem", "Font"};
    dynamic_array<Object*> objects(kMemTempAlloc);
    for (const char* name : woken)
        if (const TypeRecord* type = FindTypeByName(name))
            FindObjectsOfType(type, objects);
    for (Object* object : objects)
    {
        // A procedural material rebuilds from its inputs: only one with a texture input.
        if (object->GetType() == &ProceduralMaterial::s_TypeRecord && !static_cast<ProceduralMaterial*>(object)->HasTextureInput())
            continue;
        object->Awake(0);
    }
    if (SubstanceSystem* substances = GetSubstanceSystem())
        substances->WaitUntilIdle();
    // The pending commands finished: FinishRendering, which waits on every device,
    // the threaded client included (its worker answers it once every earlier command
    // has run); the real devices' FinishCommands does the same wait.
    if (GfxDevice* device = GetGfxDevice())
        device->FinishRendering();
    // Terrain colliders that have no shape build it again from their (patched) data.
    // The class is the terrain physics module's, found by its name; a player without
    // that module has none.
    if (const TypeRecord* terrainColliders = FindTypeByName("TerrainCollider");
        terrainColliders != nullptr && terrainColliders->IsDerivedFrom(&physics::Collider::s_TypeRecord))
    {
        dynamic_array<Object*> colliders(kMemTempAlloc);
        FindObjectsOfType(terrainColliders, colliders);
        for (Object* object : colliders)
            if (static_cast<physics::Collider*>(object)->GetShape() == physics::kInvalidId)
                object->Awake(0);
    }
}

void RegisterPatchReinitModule()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.initialize.Register(PatchReinitNothing);
    callbacks.registerBindings.Register(PatchReinitNothing);
    callbacks.cleanup.Register(PatchReinitNothing);
}
