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

// The order of these calls is the order in which the modules' callbacks run.
void RegisterAllEngineModules()
{
    RegisterClusterRendererModule();
    RegisterClusterInputModule();
    RegisterUIModule();
    RegisterModule_AudioBindings();
    RegisterModule_TransportHosts();
    RegisterModule_DirectorPlayables();
    RegisterGridModule();
    RegisterTilemapModule();
    RegisterWebRequestModule();
    RegisterModule_WebRequestAudio();
    RegisterModule_WebRequestTexture();
    RegisterModule_WebRequestWWW();
    RegisterModule_Animation();
    RegisterModule_ParticleSystem();
    RegisterModule_ParticlesLegacy();
    RegisterTerrainModule();
    RegisterWindModule();
    RegisterModule_AI();
    RegisterModule_TerrainPhysics();
    RegisterModule_Physics();
    RegisterModule_Physics2D();
    RegisterModule_SpriteMask();
    RegisterModule_QuarnConnect();
    RegisterModule_CloudWebServices();
    RegisterModule_QuarnAnalytics();
    RegisterModule_CrashReporting();
    RegisterModule_PerformanceReporting();
    RegisterAudioModule();
    RegisterModule_Director();
    RegisterTextRenderingModule();
    RegisterModule_Umbra();
    RegisterModule_VR();
    RegisterModule_AR();
    RegisterIMGUIModule();
    RegisterModule_JSONSerialize();
    RegisterModule_Video();
    RegisterQNetTransportModule();
    RegisterModule_Vehicles();
    RegisterModule_InputSystem();
    RegisterModule_Cloth();
    RegisterImageConversionModule();
    RegisterModule_ScreenCapture();
    RegisterModule_CrashReportUpload();
    RegisterModule_AssetBundlePatching();
    RegisterPatchReinitModule();
    RegisterModule_GridLayout();
    RegisterModule_Jobs();
    RegisterModule_SpriteMaskBindings();
    RegisterModule_RealtimeGI();
}
