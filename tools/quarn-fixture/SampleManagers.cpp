// The sample game's scripts and its managers: "globalgamemanagers" and its assets.

#include "tools/quarn-fixture/SampleGameParts.h"

#include "Runtime/math/ColorSpace.h"

namespace sample_game
{
// With --animation the slot holds the script whose SlideDone the clip's event calls.
// With --animation animator, the script that logs once the animation has settled; with
// --animation trigger, the one that sets the trigger Go and reports the state reached.
MonoScript* MakeCubeScript(const std::string& animation)
{
    // The script comes back as a raw pointer that the caller owns: WriteManagers and
    // WriteManagerAssets both read the scripts, and neither deletes them. They must therefore stay
    // alive until both files have been written, and be freed by the caller afterwards.
    MonoScript* script = Make<MonoScript>();
    // The tests run top to bottom and the last arm catches everything else. An empty string gives
    // "CubeSteps", "animator" and "animator-invalid" both give "TurnListener", and a non-empty
    // value with no test of its own, say "clip", gives "SlideListener". A new mode needs its test
    // before that last arm, or it silently gets the slide script.
    const char* name = animation.empty()          ? "CubeSteps"
                       : animation == "animator" || animation == "animator-invalid" ? "TurnListener"
                       : animation == "trigger"  ? "TriggerSteps"
                       : animation == "director" ? "DirectorWatch"
                                                 : "SlideListener";
    // The assembly name has to be spelled exactly as FillAssemblyNames spells it when it appends
    // the game's own assembly to the manager's list. The same holds for each script made below, so
    // renaming the assembly means changing all of these calls together with that list.
    script->Init(EngineString(), name, "Game", "GameScripts.dll", false);
    return script;
}

// Needed by every game, whatever its options: WriteManagers and WriteManagerAssets dereference
// this script without a null test. The same goes for the cube script and the two speaker scripts.
MonoScript* MakePhysicsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "PhysicsSample", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeSpeakerFilterScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "SpeakerChannelFilter", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeSpeakerCallsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "SpeakerAudioCalls", "Game", "GameScripts.dll", false);
    return script;
}

// The first of the optional scripts. Leaving its pointer null in SampleScripts keeps it out of
// both files, because each place that uses it tests the pointer first.
MonoScript* MakeSkinnedStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "SkinnedSteps", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeGraphDriverScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "GraphDriver", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeVideoProbeScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "VideoProbe", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeProceduralCheckScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "ProceduralCheck", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeXRChecksScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "XRChecks", "Game", "GameScripts.dll", false);
    return script;
}

// Both classes share the one turnEnter slot and its local ID, so a game holds one or the other.
// With director true the slot names "TurnAsset", otherwise "TurnEnterLogger"; the code that writes
// the files treats them alike.
MonoScript* MakeTurnEnterScript(bool director)
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), director ? "TurnAsset" : "TurnEnterLogger", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeNativeInputLogScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "NativeInputLog", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeFieldTimerScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "FieldTimer", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakePanelStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "PanelSteps", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeTextStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "TextSteps", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeSpriteStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "SpriteSteps", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeWalkerStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "WalkerSteps", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeMenuGUIScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "MenuGUI", "Game", "GameScripts.dll", false);
    return script;
}

// The class name is handed on as given, so it must be a valid, null-terminated string naming a
// class of the game's assembly. Whichever class is chosen takes the same cubeCommandBuffer slot
// and local ID.
MonoScript* MakeCubeCommandBufferScript(const char* className)
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), className, "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeParticleStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "ParticleSteps", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeParticleCallsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "ParticleCalls", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakePuffStoppedScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "PuffStopped", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeParticleLooksScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "ParticleLooks", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeParticleMotionScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "ParticleMotion", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeTerrainProbeScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "TerrainProbe", "Game", "GameScripts.dll", false);
    return script;
}

// The GI scene's two systems (0 the plane, 1 the wall), named by their hashes.
Hash128 GISampleSystemHash(int32_t system)
{
    // Only the first half varies: system 0 gives 0x11630 and system 1 gives 0x11631, both with
    // 0x9a17 as the second half. The result depends on nothing but the index, so separate pieces
    // of scene data that call this with the same index agree on the hash without sharing any
    // state.
    return Hash128(0x11630ull + uint64_t(system), 0x9a17ull);
}

MonoScript* MakeGIConvergedScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "GIConverged", "Game", "GameScripts.dll", false);
    return script;
}

// This script brings a second object with it. When its pointer is set, WriteManagerAssets also
// writes a pipeline asset that uses the script, and WriteManagers points the graphics settings at
// that asset.
MonoScript* MakeFixturePipelineScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "FixturePipelineAsset", "Game", "GameScripts.dll", false);
    return script;
}

MonoScript* MakeAvatarChecksScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "AvatarChecks", "Game", "GameScripts.dll", false);
    return script;
}

// Builds the list of assembly names in two steps: the shared helper places the engine modules at
// the slots given here, then the game's own names are appended. The pairs tie a slot number to a
// module name, so code that refers to an assembly by its slot relies on these numbers staying put.
void FillAssemblyNames(MonoManager& manager)
{
    FillEngineAssemblyNames(manager, 52,
        {{2, "QuarnEngine.PhysicsModule.dll"}, {3, "QuarnEngine.AudioModule.dll"}, {4, "QuarnEngine.UIModule.dll"},
            {5, "QuarnEngine.ScreenCaptureModule.dll"}, {6, "QuarnEngine.InputModule.dll"}, {7, "QuarnEngine.TextRenderingModule.dll"},
            {8, "QuarnEngine.AnimationModule.dll"}, {9, "QuarnEngine.AIModule.dll"}, {kIMGUIAssemblySlot, "QuarnEngine.IMGUIModule.dll"},
            {kTerrainAssemblySlot, "QuarnEngine.TerrainModule.dll"}, {kWindAssemblySlot, "QuarnEngine.WindModule.dll"},
            {kParticleAssemblySlot, "QuarnEngine.ParticleSystemModule.dll"}, {kVideoAssemblySlot, "QuarnEngine.VideoModule.dll"},
            {kConnectAssemblySlot, "QuarnEngine.QuarnConnectModule.dll"}, {kTerrainPhysicsAssemblySlot, "QuarnEngine.TerrainPhysicsModule.dll"},
            {kVehiclesAssemblySlot, "QuarnEngine.VehiclesModule.dll"}, {kClothAssemblySlot, "QuarnEngine.ClothModule.dll"},
            {kDirectorAssemblySlot, "QuarnEngine.DirectorModule.dll"}, {kVRAssemblySlot, "QuarnEngine.VRModule.dll"}});
    // These two go behind whatever the helper has left in the list, so their positions follow from
    // its length. The order matters as well: putting a name between them, or dropping the first,
    // moves the game's assembly to another index.
    std::vector<EngineString>& names = manager.AssemblyNames();
    names.push_back("Unused.dll");
    names.push_back("GameScripts.dll");
}

// Builds each manager in memory, adds it to the writer under its slot, then writes the file and
// frees the managers. References between files are not looked up in real files:
// LocalFileIdentifiers tables say which file and local ID a given instance ID is to be written as.
// Such a table must be in scope when the object holding the reference is added. Returns whether
// the file was written.
bool WriteManagers(const std::string& path, const SampleGameOptions& options, const SampleScripts& scripts)
{
    // Maps each script's instance ID in this process to the local ID it has in
    // "globalgamemanagers.assets". WriteManagerAssets stores the scripts under the same constants,
    // so the two functions must change together: a script mapped here but stored there under
    // another ID would leave a reference that finds the wrong object or none.
    std::map<int32_t, int64_t> scriptIDs{{scripts.cube->GetInstanceID(), kCubeScriptLocalID}, {scripts.physics->GetInstanceID(), kPhysicsScriptLocalID},
        {scripts.speakerFilter->GetInstanceID(), kSpeakerFilterScriptLocalID},
        {scripts.speakerCalls->GetInstanceID(), kSpeakerCallsScriptLocalID}};
    // Optional scripts get an entry only when they exist, since a null pointer has no instance ID
    // to ask for. A new optional script needs this entry, and its object in WriteManagerAssets
    // under the same local ID.
    if (scripts.skinnedSteps != nullptr)
        scriptIDs.insert({scripts.skinnedSteps->GetInstanceID(), kSkinnedStepsScriptLocalID});
    if (scripts.graphDriver != nullptr)
        scriptIDs.insert({scripts.graphDriver->GetInstanceID(), kGraphDriverScriptLocalID});
    if (scripts.fieldTimer != nullptr)
        scriptIDs.insert({scripts.fieldTimer->GetInstanceID(), kFieldTimerScriptLocalID});
    if (scripts.nativeInputLog != nullptr)
        scriptIDs.insert({scripts.nativeInputLog->GetInstanceID(), kNativeInputLogScriptLocalID});
    if (scripts.panelSteps != nullptr)
        scriptIDs.insert({scripts.panelSteps->GetInstanceID(), kPanelStepsScriptLocalID});
    if (scripts.textSteps != nullptr)
        scriptIDs.insert({scripts.textSteps->GetInstanceID(), kTextStepsScriptLocalID});
    if (scripts.spriteSteps != nullptr)
        scriptIDs.insert({scripts.spriteSteps->GetInstanceID(), kSpriteStepsScriptLocalID});
    if (scripts.walkerSteps != nullptr)
        scriptIDs.insert({scripts.walkerSteps->GetInstanceID(), kWalkerStepsScriptLocalID});
    if (scripts.cubeCommandBuffer != nullptr)
        scriptIDs.insert({scripts.cubeCommandBuffer->GetInstanceID(), kCubeCommandBufferScriptLocalID});
    if (scripts.avatarChecks != nullptr)
        scriptIDs.insert({scripts.avatarChecks->GetInstanceID(), kAvatarChecksScriptLocalID});
    if (scripts.terrainProbe != nullptr)
        scriptIDs.insert({scripts.terrainProbe->GetInstanceID(), kTerrainProbeScriptLocalID});
    if (scripts.giConverged != nullptr)
        scriptIDs.insert({scripts.giConverged->GetInstanceID(), kGIConvergedScriptLocalID});
    if (scripts.menuGUI != nullptr)
        scriptIDs.insert({scripts.menuGUI->GetInstanceID(), kMenuGUIScriptLocalID});
    if (scripts.particleSteps != nullptr)
        scriptIDs.insert({scripts.particleSteps->GetInstanceID(), kParticleStepsScriptLocalID});
    if (scripts.fixturePipeline != nullptr)
        scriptIDs.insert({scripts.fixturePipeline->GetInstanceID(), kFixturePipelineScriptLocalID});
    // The same null test and insert as above, run over pairs of script and local ID. Each pair
    // keeps a script beside its own constant, so a new script of this group is one more pair.
    for (const auto& [script, localID] : {std::pair{scripts.particleCalls, kParticleCallsScriptLocalID},
             std::pair{scripts.puffStopped, kPuffStoppedScriptLocalID}, std::pair{scripts.particleLooks, kParticleLooksScriptLocalID},
             std::pair{scripts.particleMotion, kParticleMotionScriptLocalID}})
        if (script != nullptr)
            scriptIDs.insert({script->GetInstanceID(), localID});
    if (scripts.videoProbe != nullptr)
        scriptIDs.insert({scripts.videoProbe->GetInstanceID(), kVideoProbeScriptLocalID});
    if (scripts.turnEnter != nullptr)
        scriptIDs.insert({scripts.turnEnter->GetInstanceID(), kTurnEnterScriptLocalID});
    if (scripts.proceduralCheck != nullptr)
        scriptIDs.insert({scripts.proceduralCheck->GetInstanceID(), kProceduralCheckScriptLocalID});
    if (scripts.xrChecks != nullptr)
        scriptIDs.insert({scripts.xrChecks->GetInstanceID(), kXRChecksScriptLocalID});
    // The 1 is the index of the first external file, the assets file named just below; index 0
    // would mean this file itself. The table is never used by name and works by being alive, so it
    // is declared at function level, where it covers every add up to the end.
    LocalFileIdentifiers scriptReference(scriptIDs, 1);
    SerializedFileWriter writer(SampleSettings());
    // The order of the AddExternal calls fixes the file indices: this first one becomes 1 and the
    // built-in resources, added further down, become 2. The tables in this function have those
    // numbers written in, so swapping the calls would send script references to the shader file
    // and the shader references to the scripts.
    writer.AddExternal("globalgamemanagers.assets");
    // Holds the managers made here so that they can be deleted once the file is written. The
    // scripts are never put in it, because they belong to the caller and WriteManagerAssets needs
    // them too.
    std::vector<Object*> objects;
    // Slots count from 0 but local IDs from 1, as local ID 0 stands for no object: the manager in
    // slot 0 is stored as object 1, the one in slot 5 as object 6. An object passed here also
    // becomes this function's to delete, so it must come from Make and must not be added twice.
    auto add = [&](int32_t slot, Object* object) {
        writer.AddObject(slot + 1, *object);
        objects.push_back(object);
    };
    PlayerSettings* player = Make<PlayerSettings>();
    player->companyName = options.companyName.c_str();
    // Each game its own product without --product (its scene's name): its window's title
    // and a preferences folder of its own, so two games never share a log.
    player->productName = (options.productName.empty() ? options.scene : options.productName).c_str();
    player->GetSplashScreenSettings().m_ShowQuarnSplashScreen = options.splash;
    // The sample ships no screen-selector library: it does not offer the dialog.
    player->displayResolutionDialog = 0;
    // --native-input: the native back ends feed the native input system.
    player->enableNativePlatformBackendsForNewInputSystem = options.nativeInput;
    player->gpuSkinning = options.gpuSkinning;
    player->SetActiveColorSpace(options.linear ? kLinearColorSpace : kGammaColorSpace);
    // An object's data is taken when it is added, so all settings have to be in place before this
    // call. A field set on the player settings after it would not reach the file. The same order
    // holds for each manager below.
    add(kManagerPlayerSettings, player);
    add(kManagerInputManager, Make<InputManager>());
    {
        // The screen-space shadow collection's shader, from the built-in resources (the
        // third file, added below).
        constexpr int32_t kScreenSpaceShadowsReference = 0x7FFFFF16;
        // These numbers are never instance IDs of loaded objects; they only have to match between
        // the settings that hold them and the table that translates them. Each must differ from
        // the others and from the script instance IDs, since the script table is in force at the
        // same time.
        constexpr int32_t kDeferredShadingReference = 0x7FFFFF17;
        constexpr int32_t kPrePassLightingReference = 0x7FFFFF18;
        constexpr int32_t kLensFlareReference = 0x7FFFFF83;
        constexpr int32_t kPipelineAssetReference = 0x7FFFFF84;
        // Index 2 is used here before the second external has been added. That works because the
        // index is just a number in the reference; the external only has to be in second place by
        // the time the file is written.
        LocalFileIdentifiers builtinShader({{kScreenSpaceShadowsReference, kBuiltinScreenSpaceShadowsLocalID},
                                               {kDeferredShadingReference, kBuiltinDeferredShadingLocalID},
                                               {kPrePassLightingReference, kBuiltinPrePassLightingLocalID},
                                               {kLensFlareReference, kBuiltinFlareLocalID}},
            2);
        // The pipeline asset lives in "globalgamemanagers.assets" (the first external).
        LocalFileIdentifiers pipelineAsset({{kPipelineAssetReference, kFixturePipelineAssetLocalID}}, 1);
        // The settings hold plain reference numbers rather than loaded shaders, so the tool needs
        // none of the built-in shaders in memory. For example, the deferred entry holds
        // 0x7FFFFF17, which the table above turns into file 2 and kBuiltinDeferredShadingLocalID.
        GraphicsSettings* graphics = Make<GraphicsSettings>();
        graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Shader = kScreenSpaceShadowsReference;
        graphics->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Shader = kDeferredShadingReference;
        graphics->GetBuiltinShaderSettings(kBuiltinShaderLegacyDeferred).m_Shader = kPrePassLightingReference;
        graphics->GetBuiltinShaderSettings(kBuiltinShaderLensFlare).m_Shader = kLensFlareReference;
        // Tied to the same pointer that makes WriteManagerAssets write the pipeline asset. Setting
        // the reference without that test would make the settings of every other game point at an
        // object that is not in the assets file.
        if (scripts.fixturePipeline != nullptr)
            graphics->SetRenderPipelineAsset(kPipelineAssetReference);
        // Must stay inside this block: both tables end with it, and the shader and pipeline
        // references can only be translated while they exist.
        add(kManagerGraphicsSettings, graphics);
    }
    // With the option off no object is stored in this slot at all, which is different from storing
    // build settings with default values. The other managers keep their local IDs, as those come
    // from the slot and not from the order of adding.
    if (options.buildSettings)
    {
        BuildSettings* build = Make<BuildSettings>();
        build->scenes.push_back(EngineString("Assets/Scenes/Sample.quarn"));
        // An empty option falls back to the fixed version string, while any other text goes in
        // unchanged, with no check of its form.
        build->m_Version = options.buildVersion.empty() ? EngineString("2017.2.0f3") : EngineString(options.buildVersion.c_str());
        // The graphics APIs are listed in the order the options give them, and an empty option
        // list leaves the settings' list as Make left it.
        for (int renderer : options.renderers)
            build->m_GraphicsAPIs.push_back(renderer);
        if (!options.xrDevice.empty())
            build->enabledVRDevices.push_back(EngineString(options.xrDevice.c_str()));
        add(kManagerBuildSettings, build);
    }
    QualitySettings* quality = Make<QualitySettings>();
    // The lit scene is a few units across: its shadows reach 10 units, not the
    // levels' tens, so the shadow map's texels stay small.
    if (options.scene == "lit")
        for (QualitySetting& level : quality->GetLevelsForWriting())
        {
            // Set on each quality level and not just one, so the distance holds whichever level
            // the player runs with. The cascade count, by contrast, is only changed when the scene
            // is built with shadows.
            level.shadowDistance = 10.0f;
            if (options.shadows)
                level.shadowCascades = 2;
        }
    // The field is a benchmark: no wait for vertical sync, and textures filtered
    // without anisotropy (the same filtering the peer engine's field is given); its
    // shadows reach across the whole field in one map.
    if (options.scene == "field")
        for (QualitySetting& level : quality->GetLevelsForWriting())
        {
            level.vSyncCount = 0;
            level.anisotropicTextures = 1;
            // Takes the field as a square grid whose side is the square root of the count, rounded
            // up. With 100 objects the side is 10 and the distance 40 * kFieldSpacing + 20; with
            // 101 the side becomes 11 and the distance 44 * kFieldSpacing + 20. The rounding makes
            // room for a last row that is only partly filled, and the constant 20 leaves a margin
            // even for a tiny field.
            level.shadowDistance = 4.0f * kFieldSpacing * std::ceil(std::sqrt(float(options.fieldCount))) + 20.0f;
            level.shadowCascades = 1;
        }
    add(kManagerQualitySettings, quality);
    // The four time values come straight from the options and are passed to the setters as they
    // are; this function does no range check of its own.
    TimeManager* time = Make<TimeManager>();
    time->SetFixedDeltaTime(options.fixedTimestep);
    time->SetMaximumDeltaTime(options.maximumTimestep);
    time->SetTimeScale(options.timeScale);
    time->SetMaximumParticleDeltaTime(options.maximumParticleTimestep);
    add(kManagerTimeManager, time);
    // The player creates no missing managers: without this one, Invoke, coroutines and
    // the Start of scripts without an Update would never run.
    add(kManagerDelayedCallManager, Make<DelayedCallManager>());
    // This manager and the next keep the values Make gives them. They are here so that their slots
    // are filled, for the reason given above: the player does not create a manager the file lacks.
    add(kManagerAudioManager, Make<AudioManager>());
    add(kManagerRuntimeInitializeOnLoadManager, Make<RuntimeInitializeOnLoadManager>());
    // Holds the assembly names and the list of scripts. Both must be complete before the add
    // below, which takes the manager's data.
    MonoManager* scripting = Make<MonoManager>();
    FillAssemblyNames(*scripting);
    // The list stores instance IDs, which the script table turns into file 1 and a local ID as the
    // manager is added. A script pushed here therefore needs its entry in scriptIDs as well.
    scripting->Scripts().push_back(scripts.cube->GetInstanceID());
    scripting->Scripts().push_back(scripts.physics->GetInstanceID());
    scripting->Scripts().push_back(scripts.speakerFilter->GetInstanceID());
    if (scripts.skinnedSteps != nullptr)
        scripting->Scripts().push_back(scripts.skinnedSteps->GetInstanceID());
    // A script's place in this list depends on which optional ones come before it. The field timer
    // is at index 3 when the skinned script is absent and at index 4 when it is present, so other
    // data should find a script by its local ID, which is fixed, and not by this index.
    if (scripts.fieldTimer != nullptr)
        scripting->Scripts().push_back(scripts.fieldTimer->GetInstanceID());
    if (scripts.nativeInputLog != nullptr)
        scripting->Scripts().push_back(scripts.nativeInputLog->GetInstanceID());
    if (scripts.panelSteps != nullptr)
        scripting->Scripts().push_back(scripts.panelSteps->GetInstanceID());
    if (scripts.textSteps != nullptr)
        scripting->Scripts().push_back(scripts.textSteps->GetInstanceID());
    if (scripts.spriteSteps != nullptr)
        scripting->Scripts().push_back(scripts.spriteSteps->GetInstanceID());
    if (scripts.walkerSteps != nullptr)
        scripting->Scripts().push_back(scripts.walkerSteps->GetInstanceID());
    if (scripts.cubeCommandBuffer != nullptr)
        scripting->Scripts().push_back(scripts.cubeCommandBuffer->GetInstanceID());
    if (scripts.avatarChecks != nullptr)
        scripting->Scripts().push_back(scripts.avatarChecks->GetInstanceID());
    if (scripts.menuGUI != nullptr)
        scripting->Scripts().push_back(scripts.menuGUI->GetInstanceID());
    if (scripts.particleSteps != nullptr)
        scripting->Scripts().push_back(scripts.particleSteps->GetInstanceID());
    if (scripts.fixturePipeline != nullptr)
        scripting->Scripts().push_back(scripts.fixturePipeline->GetInstanceID());
    // The raw pointers are gathered first and tested one by one, so either script may be missing
    // without affecting the other.
    for (MonoScript* script : {scripts.particleCalls, scripts.puffStopped})
        if (script != nullptr)
            scripting->Scripts().push_back(script->GetInstanceID());
    if (scripts.terrainProbe != nullptr)
        scripting->Scripts().push_back(scripts.terrainProbe->GetInstanceID());
    if (scripts.giConverged != nullptr)
        scripting->Scripts().push_back(scripts.giConverged->GetInstanceID());
    // The script table from the start of the function is what lets the list be translated here,
    // which is why that table could not live in a narrower block like the shader ones.
    add(kManagerMonoManager, scripting);
    // The nav scene's areas and agent types (the defaults: "Humanoid" first).
    if (options.scene == "nav")
        add(kManagerNavMeshProjectSettings, Make<NavMeshProjectSettings>());
    // The legacy network manager's settings (the defaults): loading them makes the
    // manager the player loop's, so scripts' pings and connections are served.
    add(kManagerNetworkManager, Make<networking::StoredNetworkManager>());
    // The master server interface (nothing stored): loading it runs its frame update.
    add(kManagerMasterServerInterface, Make<networking::StoredMasterServerInterface>());
    // The shader registry names the built-in blit shaders, the splash screen's and
    // "Standard", which the default material is made from (stand-in ids written as
    // references into the built-in resources, the third file). The registry's data is
    // written when it is added: the stand-ins resolve from then on.
    constexpr int32_t kBlitCopyReference = 0x7FFFFF11;
    // As with the graphics settings, the values carry no meaning beyond being distinct: each must
    // differ from the others in the table below and from the script instance IDs. Giving two
    // shaders the same number would make both names lead to one shader.
    constexpr int32_t kConvertTextureReference = 0x7FFFFF12;
    constexpr int32_t kGUITextureReference = 0x7FFFFF13;
    constexpr int32_t kStandardReference = 0x7FFFFF14;
    constexpr int32_t kStencilWriteReference = 0x7FFFFF15;
    constexpr int32_t kCompositingReference = 0x7FFFFF19;
    constexpr int32_t kVideoDecodeReference = 0x7FFFFF87;
    constexpr int32_t kBlitCopyWithDepthReference = 0x7FFFFF85;
    constexpr int32_t kUIDefaultReference = 0x7FFFFF31;
    constexpr int32_t kUIDefaultETC1Reference = 0x7FFFFF32;
    constexpr int32_t kUIOverdrawReference = 0x7FFFFF33;
    constexpr int32_t kCubeBlendReference = 0x7FFFFF34;
    constexpr int32_t kCubeCopyReference = 0x7FFFFF35;
    constexpr int32_t kCubeBlurReference = 0x7FFFFF36;
    constexpr int32_t kGUIBlitReference = 0x7FFF9881;
    constexpr int32_t kGUIClipReference = 0x7FFF9882;
    constexpr int32_t kGUIClipTextReference = 0x7FFF9883;
    constexpr int32_t kGUIRoundedRectReference = 0x7FFF9884;
    constexpr int32_t kVRDistortionReference = 0x7FFF9851;
    // The second external, so it gets index 2, the number already used for the graphics settings'
    // shaders and used again by the table below. Another external must be added after this line,
    // not before it.
    writer.AddExternal("library/quarn default resources");
    // Ties the names by which shaders are looked up to reference numbers. A shader added here
    // takes three steps: a number of its own, a SetShaderName call, and a row in the table below
    // that gives its local ID in the built-in resources. Without the row the number would be
    // written with nothing to translate it.
    ScriptMapper* shaders = Make<ScriptMapper>();
    shaders->SetShaderName(EngineString("Hidden/BlitCopy"), kBlitCopyReference);
    shaders->SetShaderName(EngineString("Hidden/ConvertTexture"), kConvertTextureReference);
    shaders->SetShaderName(EngineString("Hidden/Internal-GUITexture"), kGUITextureReference);
    shaders->SetShaderName(EngineString("Standard"), kStandardReference);
    shaders->SetShaderName(EngineString("Hidden/Internal-StencilWrite"), kStencilWriteReference);
    shaders->SetShaderName(EngineString("Hidden/Compositing"), kCompositingReference);
    shaders->SetShaderName(EngineString("Hidden/VideoDecode"), kVideoDecodeReference);
    shaders->SetShaderName(EngineString("Hidden/BlitCopyWithDepth"), kBlitCopyWithDepthReference);
    shaders->SetShaderName(EngineString("UI/Default"), kUIDefaultReference);
    shaders->SetShaderName(EngineString("UI/DefaultETC1"), kUIDefaultETC1Reference);
    shaders->SetShaderName(EngineString("Hidden/UI/Overdraw"), kUIOverdrawReference);
    shaders->SetShaderName(EngineString("Hidden/CubeBlend"), kCubeBlendReference);
    shaders->SetShaderName(EngineString("Hidden/CubeCopy"), kCubeCopyReference);
    shaders->SetShaderName(EngineString("Hidden/CubeBlur"), kCubeBlurReference);
    shaders->SetShaderName(EngineString("Hidden/Internal-GUITextureBlit"), kGUIBlitReference);
    shaders->SetShaderName(EngineString("Hidden/Internal-GUITextureClip"), kGUIClipReference);
    shaders->SetShaderName(EngineString("Hidden/Internal-GUITextureClipText"), kGUIClipTextReference);
    shaders->SetShaderName(EngineString("Hidden/Internal-GUIRoundedRect"), kGUIRoundedRectReference);
    shaders->SetShaderName(EngineString("Hidden/VR/Internal-VRDistortion"), kVRDistortionReference);
    // The XR eye blits of kinds 1, 4, 5, 6 and 7.
    constexpr int32_t kVRBlitReferences[5] = {0x7FFF9852, 0x7FFF9853, 0x7FFF9854, 0x7FFF9855, 0x7FFF9856};
    // Names, reference numbers and local IDs are matched by position, not by kind. Kind 5 is the
    // third in the list, so it uses index 2 throughout: "Hidden/BlitToDepth_MSAA", 0x7FFF9854 and
    // kBuiltinVRBlitLocalIDs[2]. A new kind has to go in at the same position in all three arrays.
    const char* const vrBlitNames[5] = {"Hidden/VR/BlitTexArraySlice", "Hidden/BlitToDepth", "Hidden/BlitToDepth_MSAA",
        "Hidden/VR/BlitTexArraySliceToDepth", "Hidden/VR/BlitTexArraySliceToDepth_MSAA"};
    for (size_t i = 0; i < 5; ++i)
        shaders->SetShaderName(EngineString(vrBlitNames[i]), kVRBlitReferences[i]);
    // The realtime GI debug view's shaders.
    constexpr int32_t kUnlitColorReference = 0x7FFF9841;
    constexpr int32_t kGIDebugTextureUVReference = 0x7FFF9842;
    constexpr int32_t kGIDebugUVLayoutReference = 0x7FFF9843;
    shaders->SetShaderName(EngineString("Unlit/Color"), kUnlitColorReference);
    shaders->SetShaderName(EngineString("Hidden/GIDebug/TextureUV"), kGIDebugTextureUVReference);
    shaders->SetShaderName(EngineString("Hidden/GIDebug/UV1sAsPositions"), kGIDebugUVLayoutReference);
    // The terrain sample's surface shaders.
    constexpr int32_t kTerrainDiffuseReference = 0x7FFFFF37;
    constexpr int32_t kDiffuseReference = 0x7FFFFF38;
    constexpr int32_t kTerrainAddPassReference = 0x7FFFFF39;
    // And its tree shaders.
    constexpr int32_t kTreeRendertexReference = 0x7FFF1100;
    constexpr int32_t kBillboardTreeReference = 0x7FFF1101;
    constexpr int32_t kCameraFacingBillboardTreeReference = 0x7FFF1102;
    // And its detail shaders.
    constexpr int32_t kDetailGrassReference = 0x7FFF1103;
    constexpr int32_t kDetailVertexLitReference = 0x7FFF1104;
    constexpr int32_t kDetailBillboardReference = 0x7FFF1105;
    // Only the terrain scene registers these nine names, so a lookup of "Diffuse" by name has no
    // entry in the other scenes' registry. The numbers are declared outside the block because the
    // table below lists them for every scene; a row whose number no object holds has no effect on
    // the file.
    if (options.scene == "terrain")
    {
        shaders->SetShaderName(EngineString("Nature/Terrain/Diffuse"), kTerrainDiffuseReference);
        shaders->SetShaderName(EngineString("Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"), kTerrainAddPassReference);
        shaders->SetShaderName(EngineString("Diffuse"), kDiffuseReference);
        shaders->SetShaderName(EngineString("Hidden/Nature/Soft Occlusion Rendertex"), kTreeRendertexReference);
        shaders->SetShaderName(EngineString("Hidden/TerrainEngine/BillboardTree"), kBillboardTreeReference);
        shaders->SetShaderName(EngineString("Hidden/TerrainEngine/CameraFacingBillboardTree"), kCameraFacingBillboardTreeReference);
        shaders->SetShaderName(EngineString("Hidden/TerrainEngine/Details/WavingDoublePass"), kDetailGrassReference);
        shaders->SetShaderName(EngineString("Hidden/TerrainEngine/Details/Vertexlit"), kDetailVertexLitReference);
        shaders->SetShaderName(EngineString("Hidden/TerrainEngine/Details/BillboardWavingDoublePass"), kDetailBillboardReference);
    }
    {
        // Translates each number registered above into file 2 and the shader's local ID there. The
        // table is built just before the add and ends with the block, so the registry has to be
        // added inside it.
        LocalFileIdentifiers builtinShaders({{kBlitCopyReference, kBuiltinBlitCopyLocalID},
                                                {kConvertTextureReference, kBuiltinConvertTextureLocalID},
                                                {kGUITextureReference, kBuiltinGUITextureLocalID},
                                                {kStandardReference, kBuiltinStandardLocalID},
                                                {kStencilWriteReference, kBuiltinStencilWriteLocalID},
                                                {kCompositingReference, kBuiltinCompositingLocalID},
                                                {kVideoDecodeReference, kBuiltinVideoDecodeLocalID},
                                                {kBlitCopyWithDepthReference, kBuiltinBlitCopyWithDepthLocalID},
                                                {kUIDefaultReference, kBuiltinUIDefaultLocalID},
                                                {kUIDefaultETC1Reference, kBuiltinUIDefaultETC1LocalID},
                                                {kUIOverdrawReference, kBuiltinUIOverdrawLocalID},
                                                {kCubeBlendReference, kBuiltinCubeBlendLocalID},
                                                {kCubeCopyReference, kBuiltinCubeCopyLocalID},
                                                {kCubeBlurReference, kBuiltinCubeBlurLocalID},
                                                {kGUIBlitReference, kBuiltinGUIBlitLocalID},
                                                {kGUIClipReference, kBuiltinGUIClipLocalID},
                                                {kGUIClipTextReference, kBuiltinGUIClipTextLocalID},
                                                {kGUIRoundedRectReference, kBuiltinGUIRoundedRectLocalID},
                                                {kUnlitColorReference, kBuiltinUnlitColorLocalID},
                                                {kGIDebugTextureUVReference, kBuiltinGIDebugTextureUVLocalID},
                                                {kGIDebugUVLayoutReference, kBuiltinGIDebugUVLayoutLocalID},
                                                {kVRDistortionReference, kBuiltinVRDistortionLocalID},
                                                {kVRBlitReferences[0], kBuiltinVRBlitLocalIDs[0]},
                                                {kVRBlitReferences[1], kBuiltinVRBlitLocalIDs[1]},
                                                {kVRBlitReferences[2], kBuiltinVRBlitLocalIDs[2]},
                                                {kVRBlitReferences[3], kBuiltinVRBlitLocalIDs[3]},
                                                {kVRBlitReferences[4], kBuiltinVRBlitLocalIDs[4]},

                                                {kTerrainDiffuseReference, kBuiltinTerrainDiffuseLocalID}, {kDiffuseReference, kBuiltinDiffuseLocalID},
                                                {kTerrainAddPassReference, kBuiltinTerrainDiffuseAddPassLocalID},
                                                {kTreeRendertexReference, kBuiltinTreeRendertexLocalID}, {kBillboardTreeReference, kBuiltinBillboardTreeLocalID},
                                                {kCameraFacingBillboardTreeReference, kBuiltinCameraFacingBillboardTreeLocalID},
                                                {kDetailGrassReference, kBuiltinDetailGrassLocalID},
                                                {kDetailVertexLitReference, kBuiltinDetailVertexLitLocalID},
                                                {kDetailBillboardReference, kBuiltinDetailBillboardLocalID}},
            2);
        add(kManagerScriptMapper, shaders);
    }
    // The result is kept in a variable so that the managers are deleted whether or not the write
    // succeeded. Returning straight from the call would leak all of them.
    const bool written = writer.WriteToFile(path.c_str());
    for (Object* object : objects)
        DeleteObject(object);
    return written;
}

// The preload list (or what --no-preload-data puts in its place) at 1 and the game's
// scripts.
bool WriteManagerAssets(const std::string& path, Object* first, const SampleScripts& scripts)
{
    // Writes the file that WriteManagers refers to as external 1. It owns the object passed as
    // first and deletes it before returning, even when the write fails, so the caller must not use
    // that pointer again. The scripts are only read. Returns whether the file was written.
    SerializedFileWriter writer(SampleSettings());
    // Local ID 1 belongs to this object in every game, so no script constant may use 1. The
    // pointer must not be null, as it is dereferenced at once.
    writer.AddObject(1, *first);
    // The local IDs are fixed constants and not a running count. Leaving out an optional script
    // leaves a gap but does not shift the others, so the references written by WriteManagers stay
    // right for every combination of options.
    writer.AddObject(kCubeScriptLocalID, *scripts.cube);
    writer.AddObject(kPhysicsScriptLocalID, *scripts.physics);
    writer.AddObject(kSpeakerFilterScriptLocalID, *scripts.speakerFilter);
    writer.AddObject(kSpeakerCallsScriptLocalID, *scripts.speakerCalls);
    // From here on each script is stored only if the game has it, under the same test that
    // WriteManagers uses for its table. The two sets of tests must agree, or that file would refer
    // to a script this one does not hold.
    if (scripts.skinnedSteps != nullptr)
        writer.AddObject(kSkinnedStepsScriptLocalID, *scripts.skinnedSteps);
    if (scripts.graphDriver != nullptr)
        writer.AddObject(kGraphDriverScriptLocalID, *scripts.graphDriver);
    if (scripts.fieldTimer != nullptr)
        writer.AddObject(kFieldTimerScriptLocalID, *scripts.fieldTimer);
    if (scripts.nativeInputLog != nullptr)
        writer.AddObject(kNativeInputLogScriptLocalID, *scripts.nativeInputLog);
    if (scripts.panelSteps != nullptr)
        writer.AddObject(kPanelStepsScriptLocalID, *scripts.panelSteps);
    if (scripts.textSteps != nullptr)
        writer.AddObject(kTextStepsScriptLocalID, *scripts.textSteps);
    if (scripts.spriteSteps != nullptr)
        writer.AddObject(kSpriteStepsScriptLocalID, *scripts.spriteSteps);
    if (scripts.walkerSteps != nullptr)
        writer.AddObject(kWalkerStepsScriptLocalID, *scripts.walkerSteps);
    // The order of these calls may differ from that in WriteManagers without harm, since each
    // object is found by its local ID and not by its position.
    if (scripts.avatarChecks != nullptr)
        writer.AddObject(kAvatarChecksScriptLocalID, *scripts.avatarChecks);
    if (scripts.terrainProbe != nullptr)
        writer.AddObject(kTerrainProbeScriptLocalID, *scripts.terrainProbe);
    if (scripts.giConverged != nullptr)
        writer.AddObject(kGIConvergedScriptLocalID, *scripts.giConverged);
    if (scripts.videoProbe != nullptr)
        writer.AddObject(kVideoProbeScriptLocalID, *scripts.videoProbe);
    if (scripts.turnEnter != nullptr)
        writer.AddObject(kTurnEnterScriptLocalID, *scripts.turnEnter);
    if (scripts.proceduralCheck != nullptr)
        writer.AddObject(kProceduralCheckScriptLocalID, *scripts.proceduralCheck);
    if (scripts.xrChecks != nullptr)
        writer.AddObject(kXRChecksScriptLocalID, *scripts.xrChecks);
    if (scripts.cubeCommandBuffer != nullptr)
        writer.AddObject(kCubeCommandBufferScriptLocalID, *scripts.cubeCommandBuffer);
    if (scripts.menuGUI != nullptr)
        writer.AddObject(kMenuGUIScriptLocalID, *scripts.menuGUI);
    if (scripts.particleSteps != nullptr)
        writer.AddObject(kParticleStepsScriptLocalID, *scripts.particleSteps);
    if (scripts.particleCalls != nullptr)
        writer.AddObject(kParticleCallsScriptLocalID, *scripts.particleCalls);
    if (scripts.puffStopped != nullptr)
        writer.AddObject(kPuffStoppedScriptLocalID, *scripts.puffStopped);
    if (scripts.particleLooks != nullptr)
        writer.AddObject(kParticleLooksScriptLocalID, *scripts.particleLooks);
    if (scripts.particleMotion != nullptr)
        writer.AddObject(kParticleMotionScriptLocalID, *scripts.particleMotion);
    if (scripts.fixturePipeline != nullptr)
    {
        // The asset below refers to this script by local ID, so the two are always written
        // together.
        writer.AddObject(kFixturePipelineScriptLocalID, *scripts.fixturePipeline);
        // The asset: no GameObject, enabled, its script in this file, no name.
        std::vector<uint8_t> bytes;
        // File index 0 in a reference means the file that holds the reference, unlike the indices
        // 1 and 2 that WriteManagers uses for its externals.
        const int32_t sameFile = 0;
        // Local ID 0 marks an empty reference; together with file index 0 it says that the asset
        // sits on no GameObject.
        const int64_t none = 0;
        // The asset is laid out by hand, 32 bytes in all: the GameObject reference at 0 to 11, the
        // enabled flag at 12 to 15, the script reference at 16 to 27 and the name's length at 28
        // to 31. The order and widths must match the type tree given below, because readers use
        // that tree to find the fields.
        Append(bytes, &sameFile, 4);
        Append(bytes, &none, 8);
        // The flag itself is one byte; the three zeros pad it so that the script reference after
        // it starts on a four-byte boundary, at offset 16.
        bytes.insert(bytes.end(), {1, 0, 0, 0});
        Append(bytes, &sameFile, 4);
        // A reference is a four-byte file index followed by an eight-byte local ID, hence the 8
        // here and the 4 above. The bytes are copied from the constant as it lies in memory, so
        // its type must be eight bytes wide.
        Append(bytes, &kFixturePipelineScriptLocalID, 8);
        // A length of zero ends the object: no characters follow, and no padding is needed.
        const int32_t nameLength = 0;
        Append(bytes, &nameLength, 4);
        // Describes a behaviour that has no fields of its own after the name, which is why the
        // bytes stop there. If the pipeline script gained serialized fields, the tree and the
        // bytes would both have to grow.
        const TypeTree assetTree = FieldlessBehaviourTypeTree();
        // AddScriptType runs first, as its result is an argument: it registers the script, in this
        // file (index 0) under its local ID, and the index it returns links the new type to that
        // script. The cast to 16 bits holds for indices up to 32767, and this function registers
        // just one script type itself.
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, &assetTree, int16_t(writer.AddScriptType(0, kFixturePipelineScriptLocalID)));
        // Stores the finished bytes directly, so no pipeline object has to be created in this
        // process. The local ID is the one WriteManagers puts in its pipeline table; the two must
        // stay the same for the graphics settings to find the asset.
        writer.AddObjectData(kFixturePipelineAssetLocalID, type, bytes.data(), bytes.size());
    }
    // As in WriteManagers, the result is saved first so that the cleanup runs on failure too.
    const bool written = writer.WriteToFile(path.c_str());
    DeleteObject(first);
    return written;
}
} // namespace sample_game
