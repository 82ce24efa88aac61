#pragma once

// Registration functions of the engine modules, called once each by
// RegisterAllEngineModules in the order it lists them.
// Each sets its module's name where the module has one and registers one
// function into each of the EngineModuleCallbacks lists registerBindings,
// initialize and cleanup, in that order. A written module declares its function in
// a header of its own, included here only; the rest are stand-ins.

#include "Modules/AssetBundlePatching/AssetBundlePatchingModule.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/ImageConversion/ImageConversionModule.h"
#include "Modules/InputSystem/InputSystemModule.h"
#include "Modules/ScreenCapture/ScreenCaptureModule.h"
#include "Modules/Umbra/UmbraModule.h"
#include "Modules/animation/animator/AnimationModuleRegistration.h"
#include "Modules/cloth-vehicles/ClothModule.h"
#include "Modules/cloth-vehicles/TerrainPhysicsModule.h"
#include "Modules/cloth-vehicles/VehiclesModule.h"
#include "Modules/grid/GridModule.h"
#include "Modules/playabledirector/DirectorModule.h"
#include "Modules/web/WebRequestModule.h"
#include "Modules/services/connect/ConnectModule.h"
#include "Modules/video/playback/VideoModule.h"
#include "Modules/tilemap/TilemapModule.h"
#include "Modules/navigation/NavigationModule.h"
#include "Modules/physics/PhysicsModule.h"
#include "Modules/physics2d/Physics2DModule.h"
#include "Modules/terrain/TerrainModule.h"
#include "Modules/terrain/WindZone.h"
#include "Modules/ui/UIModule.h"
#include "Modules/TextRendering/TextRenderingModule.h"
#include "Runtime/Mono/serialization/json/JSONSerializationModule.h"
#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"

#include <span>

void RegisterClusterRendererModule();
void RegisterClusterInputModule();
void RegisterModule_AudioBindings();
void RegisterModule_TransportHosts();
void RegisterModule_DirectorPlayables();
void RegisterModule_ParticleSystem();
void RegisterModule_ParticlesLegacy();
void RegisterModule_TerrainPhysics();
void RegisterModule_SpriteMask();
void RegisterModule_QuarnConnect();
void RegisterModule_CloudWebServices();
void RegisterModule_QuarnAnalytics();
void RegisterModule_CrashReporting();
void RegisterModule_PerformanceReporting();
void RegisterModule_VR();
void RegisterModule_AR();
void RegisterQNetTransportModule();
void RegisterModule_Vehicles();
void RegisterModule_Cloth();
void RegisterModule_CrashReportUpload();
void RegisterModule_GridLayout();
// The job system's own module.
void RegisterModule_Jobs();
void RegisterModule_SpriteMaskBindings();

// One engine module: its name and its registration function.
struct EngineModuleEntry
{
    const char* name;
    void (*registerModule)();
};

// Every engine module the player registers, in the fixed module order.
std::span<const EngineModuleEntry> GetEngineModuleTable();

// Calls the registration function of every engine module in the fixed module order;
// installed into the engine's module callbacks before main by Modules/RegisterCoreModuleTypes.cpp
// (SetEngineModuleRegistration in Runtime/utilities/EngineModuleCallbacks.h).
void RegisterAllEngineModules();
