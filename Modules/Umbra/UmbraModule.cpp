#include "Modules/Umbra/UmbraModule.h"
#include "Modules/Umbra/StandInOcclusionKit.h"
#include "Runtime/cameras/occlusion/OcclusionCullingSettings.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <new>

namespace
{
    void UmbraInitialize()
    {
        if (GetUmbraModule() != nullptr)
            return;
        void* memory = MallocWithLabel(sizeof(StandInUmbraModule), 16, kMemCulling, 0, __FILE__, __LINE__);
        if (memory != nullptr)
            SetUmbraModule(new (memory) StandInUmbraModule());
    }

    void UmbraBindingsNothing() {}

    void UmbraCleanup()
    {
        auto* module = static_cast<StandInUmbraModule*>(GetUmbraModule());
        if (module == nullptr)
            return;
        SetUmbraModule(nullptr);
        module->~StandInUmbraModule();
        FreeWithLabel(module, kMemCulling);
    }
}

// The occlusion module ("Umbra"): the OcclusionCullingSettings class and the occlusion
// interface, created by the engine's initialisation and freed by its clean-up.
void RegisterModule_Umbra()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(OcclusionCullingSettings::kClassID) == nullptr)
        RegisterOcclusionCullingSettingsType();
    // The class is registered with the core's; it is this module's all the same.
    OcclusionCullingSettings::s_TypeRecord.module = "Umbra";
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.initialize.Register(UmbraInitialize);
    callbacks.registerBindings.Register(UmbraBindingsNothing);
    callbacks.cleanup.Register(UmbraCleanup);
}
