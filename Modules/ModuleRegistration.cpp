#include "Modules/ModuleRegistration.h"

#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
    void ModuleStandInNothing() {}

    // What a module that needs nothing registers: one empty function into each
    // module list, in the order every module registration uses.
    void RegisterModuleStandIn()
    {
        EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
        callbacks.registerBindings.Register(ModuleStandInNothing);
        callbacks.initialize.Register(ModuleStandInNothing);
        callbacks.cleanup.Register(ModuleStandInNothing);
    }
}

// Modules whose three functions do nothing here: the job system's own (it needs
// nothing), the audio bindings and the grid layout (the audio and the grid modules
// register their script calls themselves) and the sprite masks, which this player does
// not have yet. A module that brings its own registration function deletes its line.
#define QUARN_MODULE_STAND_IN(name) void RegisterModule_##name() { RegisterModuleStandIn(); }

QUARN_MODULE_STAND_IN(AudioBindings)
QUARN_MODULE_STAND_IN(SpriteMask)
QUARN_MODULE_STAND_IN(GridLayout)
QUARN_MODULE_STAND_IN(Jobs)
QUARN_MODULE_STAND_IN(SpriteMaskBindings)
#undef QUARN_MODULE_STAND_IN

// The engine modules in the order the player registers them; the order of the table
// is the order in which the modules' callbacks run.
namespace
{
    const EngineModuleEntry kEngineModules[] = {
        {"ClusterRenderer", RegisterClusterRendererModule},
        {"ClusterInput", RegisterClusterInputModule},
        {"UI", RegisterUIModule},
        {"AudioBindings", RegisterModule_AudioBindings},
        {"TransportHosts", RegisterModule_TransportHosts},
        {"DirectorPlayables", RegisterModule_DirectorPlayables},
        {"Grid", RegisterGridModule},
        {"Tilemap", RegisterTilemapModule},
        {"WebRequest", RegisterWebRequestModule},
        {"WebRequestAudio", RegisterModule_WebRequestAudio},
        {"WebRequestTexture", RegisterModule_WebRequestTexture},
        {"WebRequestWWW", RegisterModule_WebRequestWWW},
        {"Animation", RegisterModule_Animation},
        {"ParticleSystem", RegisterModule_ParticleSystem},
        {"ParticlesLegacy", RegisterModule_ParticlesLegacy},
        {"Terrain", RegisterTerrainModule},
        {"Wind", RegisterWindModule},
        {"AI", RegisterModule_AI},
        {"TerrainPhysics", RegisterModule_TerrainPhysics},
        {"Physics", RegisterModule_Physics},
        {"Physics2D", RegisterModule_Physics2D},
        {"SpriteMask", RegisterModule_SpriteMask},
        {"QuarnConnect", RegisterModule_QuarnConnect},
        {"CloudWebServices", RegisterModule_CloudWebServices},
        {"QuarnAnalytics", RegisterModule_QuarnAnalytics},
        {"CrashReporting", RegisterModule_CrashReporting},
        {"PerformanceReporting", RegisterModule_PerformanceReporting},
        {"Audio", RegisterAudioModule},
        {"Director", RegisterModule_Director},
        {"TextRendering", RegisterTextRenderingModule},
        {"Umbra", RegisterModule_Umbra},
        {"VR", RegisterModule_VR},
        {"AR", RegisterModule_AR},
        {"IMGUI", RegisterIMGUIModule},
        {"JSONSerialize", RegisterModule_JSONSerialize},
        {"Video", RegisterModule_Video},
        {"QNetTransport", RegisterQNetTransportModule},
        {"Vehicles", RegisterModule_Vehicles},
        {"InputSystem", RegisterModule_InputSystem},
        {"Cloth", RegisterModule_Cloth},
        {"ImageConversion", RegisterImageConversionModule},
        {"ScreenCapture", RegisterModule_ScreenCapture},
        {"CrashReportUpload", RegisterModule_CrashReportUpload},
        {"AssetBundlePatching", RegisterModule_AssetBundlePatching},
        {"PatchReinit", RegisterPatchReinitModule},
        {"GridLayout", RegisterModule_GridLayout},
        {"Jobs", RegisterModule_Jobs},
        {"SpriteMaskBindings", RegisterModule_SpriteMaskBindings},
        {"RealtimeGI", RegisterModule_RealtimeGI},
    };
}

std::span<const EngineModuleEntry> GetEngineModuleTable()
{
    return kEngineModules;
}

void RegisterAllEngineModules()
{
    for (const EngineModuleEntry& module : kEngineModules)
        module.registerModule();
}
