// The sample game written into a folder: its boot settings, managers, shared assets,
// first scene, built-in resources and assemblies.

#include "tools/quarn-fixture/SampleGameParts.h"

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED) || !defined(QUARN_FIXTURE_COUNTING_CORE)
#error "QUARN_RUNTIME_SHIM, QUARN_FIXTURE_MANAGED and QUARN_FIXTURE_COUNTING_CORE name the runtime shim and the assemblies"
#endif

namespace sample_game
{
// The GI scene's data folder beside its scene ("Assets/Scenes/GI/Sample" in the data
// folder, the player's working folder): the plane's system (its stored albedo a warm
// colour) and the wall's (a cool one), their bounds centres where the objects stand. The
// stored albedo lights the first solves; the materials' albedo, drawn with their META
// passes, takes its place once handed over. With a truncated kind, that file of the plane's system is cut to half.
template<class Done>
bool WriteGISampleData(const std::string& data, const SampleGameOptions& options, Done& done)
{
    // Kept apart from the full path because the reported names are relative to the data folder,
    // while the files are written below data.
    const std::string relative = "Assets/Scenes/GI/Sample";
    const std::string folder = data + "/" + relative;
    if (!MakeFolders(folder))
        return false;
    // The index is the system's number: it also goes to GISampleSystemHash, and the truncation
    // below counts on 0 being the plane.
    const struct
    {
        float centre[3];
        uint8_t albedo[4];
    } systems[2] = {{{0.0f, -0.5f, 0.0f}, {170, 90, 40, 255}}, {{0.0f, 0.25f, 1.4f}, {90, 150, 230, 255}}};
    for (int32_t system = 0; system < 2; ++system)
    {
        GISystemFileDescription files;
        files.hash = GISampleSystemHash(system);
        std::copy(systems[system].centre, systems[system].centre + 3, files.boundsCentre);
        std::copy(systems[system].albedo, systems[system].albedo + 4, files.albedo);
        if (!WriteGISystemFiles(EngineString(folder.c_str()), files))
            return false;
    }
    // The six files of each system, named by its hash.
    auto filesOf = [&](int32_t system) {
        // The first two digits of the hash name a subfolder, and the whole hash names the files in
        // it: a hash starting "ab12" gives "ab/ab12..." below the sample's folder.
        const std::string digits = Hash128ToString(GISampleSystemHash(system)).c_str();
        return relative + "/" + digits.substr(0, 2) + "/" + digits;
    };
    // This only reports names. The list of kinds has to stay in step with the files
    // WriteGISystemFiles makes.
    for (int32_t system = 0; system < 2; ++system)
        for (const char* kind : {"iws.sse", "caw", "vis", "rsc.sse", "rgb", "ecm"})
            done(filesOf(system) + "." + kind);
    const std::string planeFiles = filesOf(0);
    if (!options.giTruncate.empty())
    {
        // giTruncate is one of the kinds above without its leading dot, such as "vis". The cut
        // comes after both systems are written and reported, so the returned list is the same with
        // or without it.
        const std::string path = data + "/" + planeFiles + "." + options.giTruncate;
        std::error_code error;
        // The error_code overloads report a failure instead of throwing, so a kind that names no
        // existing file ends in false.
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (error)
            return false;
        // Integer division rounds down: a file of 1001 bytes keeps its first 500.
        std::filesystem::resize_file(path, size / 2, error);
        if (error)
            return false;
    }
    return true;
}
} // namespace sample_game

// Returns the names of written files relative to folder. An empty list means failure, since a
// successful run reports at least the managers. The first step that fails ends the work, and what
// was written before it stays on disk.
std::vector<std::string> WriteSampleGame(const std::string& folder, const SampleGameOptions& options)
{
    using namespace sample_game;
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    // Comes first because boot.config and the managers are written straight into the data folder,
    // which this call creates on the way to Managed.
    if (!MakeFolders(data + "/Managed"))
        return {};
    // Called after the file concerned has been written, so the list holds no name whose step
    // failed.
    auto done = [&](const std::string& name) { written.push_back("QuarnPlayer_Data/" + name); };

    // With a bootConfig other than the three names tested here, no boot.config is written and none
    // is reported.
    if (options.bootConfig == "normal" || options.bootConfig == "single-instance")
    {
        // A key alone on the last line, without a line break, is a key without value.
        const std::string text =
            std::string("scripting-runtime-version=latest\n") + (options.bootConfig == "single-instance" ? "single-instance" : "");
        if (!WriteText(data + "/boot.config", text))
            return {};
        done("boot.config");
    }
    else if (options.bootConfig == "random")
    {
        if (!WriteRandomBytes(data + "/boot.config", 21, 512))
            return {};
        done("boot.config");
    }

    // Skinned lines count only in the cube scene. The same flag decides the script here and goes
    // to WriteSharedAssets, so the two cannot disagree.
    const bool skinnedLines = options.skinnedLines && options.scene == "cube";
    // The fields are filled by position, so an entry must stand where SampleScripts declares its
    // field. The first four scripts are made for each game; the others are null unless their
    // options, and often a particular scene, ask for them. The command buffer slot holds one
    // script at most: with both cameraBuffer and copyTexture set, cameraBuffer wins.
    const SampleScripts scripts{MakeCubeScript(options.animation), MakePhysicsScript(), MakeSpeakerFilterScript(), MakeSpeakerCallsScript(),
        skinnedLines ? MakeSkinnedStepsScript() : nullptr, options.playables ? MakeGraphDriverScript() : nullptr,
        options.scene == "field" ? MakeFieldTimerScript() : nullptr, options.nativeInput ? MakeNativeInputLogScript() : nullptr,
        options.scene == "ui" ? MakePanelStepsScript() : nullptr, options.scene == "text" ? MakeTextStepsScript() : nullptr,
        options.scene == "sprites" ? MakeSpriteStepsScript() : nullptr, options.scene == "nav" ? MakeWalkerStepsScript() : nullptr,
        options.scene != "cube"  ? nullptr
        : options.cameraBuffer   ? MakeCubeCommandBufferScript("CubeCommandBuffer")
        : options.copyTexture    ? MakeCubeCommandBufferScript("CubeTextureCopy")
                                 : nullptr,
        (options.particleSystem == "fountain" || options.legacyParticles) && options.scene == "cube" ? MakeParticleStepsScript() : nullptr,
        options.avatars ? MakeAvatarChecksScript() : nullptr, options.scene == "gui" ? MakeMenuGUIScript() : nullptr,
        options.pipeline ? MakeFixturePipelineScript() : nullptr,
        options.particleSystem == "cone" && options.scene == "cube" ? MakeParticleCallsScript() : nullptr,
        options.particleSystem == "cone" && options.scene == "cube" ? MakePuffStoppedScript() : nullptr,
        options.scene == "terrain" ? MakeTerrainProbeScript() : nullptr,
        options.video && options.scene == "cube" ? MakeVideoProbeScript() : nullptr,
        IsAnimatorSample(options) || IsDirectorSample(options) ? MakeTurnEnterScript(IsDirectorSample(options)) : nullptr,
        options.giScene && options.realtimeGI ? MakeGIConvergedScript() : nullptr,
        options.particleSystem.starts_with("looks") && options.scene == "lit" ? MakeParticleLooksScript() : nullptr,
        options.particleSystem == "motion" && options.scene == "cube" ? MakeParticleMotionScript() : nullptr,
        options.procedural && options.scene == "cube" ? MakeProceduralCheckScript() : nullptr,
        !options.xrDevice.empty() && options.scene == "cube" ? MakeXRChecksScript() : nullptr};
    // With randomManagers the managers file is noise, yet the manager assets beside it are still
    // written from the real scripts.
    const bool managers = options.randomManagers ? WriteRandomBytes(data + "/globalgamemanagers", 8, 4096)
                                                 : WriteManagers(data + "/globalgamemanagers", options, scripts);
    const bool managerAssets = managers &&
        WriteManagerAssets(data + "/globalgamemanagers.assets",
            options.preloadData ? static_cast<Object*>(Make<PreloadData>()) : Make<GameObject>(), scripts);
    // The scripts are deleted before the result is looked at, so a failed write frees them too.
    // Nothing after this point uses them. A script added to SampleScripts needs a place in this
    // list as well as in the initializer above.
    for (MonoScript* script :
        {scripts.xrChecks, scripts.proceduralCheck, scripts.particleMotion, scripts.particleLooks, scripts.turnEnter, scripts.giConverged, scripts.videoProbe, scripts.terrainProbe, scripts.puffStopped, scripts.particleCalls, scripts.fixturePipeline, scripts.avatarChecks, scripts.menuGUI, scripts.particleSteps, scripts.cubeCommandBuffer, scripts.walkerSteps, scripts.spriteSteps, scripts.textSteps, scripts.panelSteps, scripts.nativeInputLog,
            scripts.fieldTimer, scripts.graphDriver, scripts.skinnedSteps, scripts.speakerCalls,
            scripts.speakerFilter, scripts.physics, scripts.cube})
        if (script != nullptr)
            DeleteObject(script);
    if (!managerAssets)
        return {};
    done("globalgamemanagers");
    done("globalgamemanagers.assets");
    uint64_t resourceSize = 0;
    // One clip serves both WriteSharedAssets and WriteScene, so it has to outlive the whole chain
    // below.
    AudioClip* speakerClip = Make<AudioClip>();
    uint64_t videoSize = 0;
    const bool video = options.video && options.scene == "cube";
    // The order matters, and && keeps it: the speaker's sound starts the resource file and sets
    // resourceSize, the video is appended behind it and sets videoSize, and only then can the
    // shared assets be written with both sizes. Without video, videoSize stays 0. Scene names with
    // no writer of their own, such as "cube", "lit" or "text", go to WriteScene.
    const bool scene = WriteSpeakerResource(data + "/sharedassets0.resource", options.audioVorbis, resourceSize) &&
        (!video || AppendVideoSampleResource(data + "/sharedassets0.resource", options.videoVp9, videoSize)) &&
        WriteSharedAssets(data + "/sharedassets0.assets", resourceSize, options, skinnedLines, *speakerClip, videoSize) &&
        (options.scene == "grid"    ? WriteGridScene(data + "/level0")
                : options.scene == "field" ? WriteFieldScene(data + "/level0", options)
                : options.scene == "sprites" ? WriteSpritesScene(data + "/level0", options)
                : options.scene == "nav" ? WriteNavScene(data + "/level0", options)
                                           : WriteScene(data + "/level0", options, *speakerClip));
    // Runs whether or not the scene was written, and before the clip is deleted.
    speakerClip->CleanupOnMainThread();
    DeleteObject(speakerClip);
    if (!scene)
        return {};
    done("level0");
    // Needs the lit scene and both GI options. The function reports its own files through done, so
    // they follow level0 in the list.
    if (options.scene == "lit" && options.giScene && options.realtimeGI && !WriteGISampleData(data, options, done))
        return {};
    done("sharedassets0.assets");
    done("sharedassets0.resource");
    // The built-in resources the player loads at start (the error and clear shaders).
    const std::string resources = WriteBuiltinShaderResources(data, options.deferredShaders);
    // The writer returns the name of its file, relative to the data folder, and an empty name
    // stands for failure.
    if (resources.empty())
        return {};
    done(resources);

    // The runtime: the shim, the runtime's configuration and Debian's class library.
    if (!CopyFile("/usr/lib/mono/4.5/mscorlib.dll", data + "/Managed/mscorlib.dll"))
        return {};
    done("Managed/mscorlib.dll");
    // The engine's assemblies (the counting core module with --counting-core) and the
    // game's scripts.
    const std::string core = options.countingCore ? std::string(QUARN_FIXTURE_COUNTING_CORE)
                                                  : std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.CoreModule.dll";
    // The core module is stored under the same name whichever source was chosen, so the other
    // assemblies find it either way. The chain stops at the first copy that fails.
    if (!CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.dll", data + "/Managed/QuarnEngine.dll") ||
        !CopyFile(core, data + "/Managed/QuarnEngine.CoreModule.dll") ||
        !CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/GameScripts.dll", data + "/Managed/GameScripts.dll") ||
        !CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.PhysicsModule.dll", data + "/Managed/QuarnEngine.PhysicsModule.dll") ||
        !CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.AudioModule.dll", data + "/Managed/QuarnEngine.AudioModule.dll") ||
        !CopyFile(std::string(QUARN_UI_MANAGED) + "/QuarnEngine.UIModule.dll", data + "/Managed/QuarnEngine.UIModule.dll") ||
        !CopyFile(QUARN_ANIMATION_ASSEMBLY, data + "/Managed/QuarnEngine.AnimationModule.dll") ||
        !CopyFile(QUARN_PARTICLES_ASSEMBLY, data + "/Managed/QuarnEngine.ParticleSystemModule.dll") ||
        !CopyFile(QUARN_TERRAIN_ASSEMBLY, data + "/Managed/QuarnEngine.TerrainModule.dll") ||
        !CopyFile(QUARN_WIND_ASSEMBLY, data + "/Managed/QuarnEngine.WindModule.dll") ||
        !CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.AIModule.dll", data + "/Managed/QuarnEngine.AIModule.dll"))
        return {};
    done("Managed/QuarnEngine.dll");
    done("Managed/QuarnEngine.CoreModule.dll");
    done("Managed/GameScripts.dll");
    done("Managed/QuarnEngine.PhysicsModule.dll");
    done("Managed/QuarnEngine.AudioModule.dll");
    // The text scene's script reaches GUIText, the UI scene's label TextGenerator,
    // through the text module's assembly, which takes UIVertex from the UI module's
    // (shipped above).
    if (options.scene == "text" || options.scene == "ui" || options.scene == "gui")
    {
        // The gui scene takes the same pair. Both are copied before either is reported.
        if (!CopyFile(QUARN_FIXTURE_TEXT_ASSEMBLY, data + "/Managed/QuarnEngine.TextRenderingModule.dll") ||
            !CopyFile(QUARN_FIXTURE_IMGUI_ASSEMBLY, data + "/Managed/QuarnEngine.IMGUIModule.dll"))
            return {};
        done("Managed/QuarnEngine.TextRenderingModule.dll");
        done("Managed/QuarnEngine.IMGUIModule.dll");
    }
    // The input module's assembly ships with every game, as the engine's other module
    // assemblies do: the native input stages look up its notifications at start-up.
    if (!CopyFile(QUARN_FIXTURE_INPUT_MODULE, data + "/Managed/QuarnEngine.InputModule.dll"))
        return {};
    done("Managed/QuarnEngine.InputModule.dll");
    // So does the connected services' (the analytics and connect script classes).
    if (!CopyFile(QUARN_CONNECT_ASSEMBLY, data + "/Managed/QuarnEngine.QuarnConnectModule.dll"))
        return {};
    done("Managed/QuarnEngine.QuarnConnectModule.dll");
    for (const char* module :
        {"QuarnEngine.TerrainPhysicsModule.dll", "QuarnEngine.VehiclesModule.dll", "QuarnEngine.ClothModule.dll", "QuarnEngine.VRModule.dll"})
    {
        if (!CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/" + module, data + "/Managed/" + module))
            return {};
        // The std::string is needed: a literal and a const char* cannot be joined with +.
        done(std::string("Managed/") + module);
    }
    if (!CopyFile(QUARN_DIRECTOR_ASSEMBLY, data + "/Managed/QuarnEngine.DirectorModule.dll"))
        return {};
    done("Managed/QuarnEngine.DirectorModule.dll");
    // The same condition that put the video into the resource file and made the probe script, so
    // the module ships exactly when they do.
    if (options.video && options.scene == "cube")
    {
        if (!CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.VideoModule.dll", data + "/Managed/QuarnEngine.VideoModule.dll"))
            return {};
        done("Managed/QuarnEngine.VideoModule.dll");
    }
    if (!options.screenshot.empty())
    {
        if (!CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.ScreenCaptureModule.dll",
                data + "/Managed/QuarnEngine.ScreenCaptureModule.dll"))
            return {};
        done("Managed/QuarnEngine.ScreenCaptureModule.dll");
    }
    // These four were copied with the engine's assemblies above and are only reported here, so the
    // order of the list is not the order of copying.
    done("Managed/QuarnEngine.UIModule.dll");
    done("Managed/QuarnEngine.AnimationModule.dll");
    done("Managed/QuarnEngine.ParticleSystemModule.dll");
    done("Managed/QuarnEngine.AIModule.dll");
    // Without runtimeShim no MonoBleedingEdge folder is made, and the game holds neither a runtime
    // library nor its configuration.
    if (options.runtimeShim)
    {
        if (!MakeFolders(data + "/MonoBleedingEdge/x86_64") || !MakeFolders(data + "/MonoBleedingEdge/etc/mono") ||
            !CopyFile(QUARN_RUNTIME_SHIM, data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so") ||
            !WriteRuntimeConfig(data + "/MonoBleedingEdge/etc/mono/config"))
            return {};
        // Sets the mode outright, readable and executable for everyone and writable for the owner,
        // so that it does not depend on how the copy was made.
        chmod((data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0755);
        done("MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so");
        done("MonoBleedingEdge/etc/mono/config");
    }
    return written;
}

// Call once, after the engine modules have registered their classes: the lookups below can only
// skip what is already there.
void RegisterSampleGameClasses()
{
    // The six particle classes are registered without a lookup, so a second call would register
    // them again.
    RegisterParticleSystemType();
    RegisterParticleEmitterType();
    RegisterEllipsoidParticleEmitterType();
    RegisterParticleAnimatorType();
    RegisterParticleRendererType();
    RegisterParticleSystemRendererType();
    // The audio and canvas classes come with their engine modules, registered before
    // these: registered again, each would log a ClassID conflict.
    // The nav scene's classes.
    if (FindTypeByClassID(NavMeshProjectSettings::kClassID) == nullptr)
        RegisterNavMeshProjectSettingsType();
    // Looked up by its number, where the other nav classes are found through their kClassID.
    if (FindTypeByClassID(238) == nullptr)
        RegisterNavMeshDataType();
    // A class that is already registered is left as it is, which avoids the conflict described
    // above.
    if (FindTypeByClassID(NavMeshAgent::kClassID) == nullptr)
        RegisterNavMeshAgentType();
    if (FindTypeByClassID(NavMeshSettings::kClassID) == nullptr)
        RegisterNavMeshSettingsType();
    if (FindTypeByClassID(NavMeshObstacle::kClassID) == nullptr)
        RegisterNavMeshObstacleType();
    if (FindTypeByClassID(OffMeshLink::kClassID) == nullptr)
        RegisterOffMeshLinkType();
}
