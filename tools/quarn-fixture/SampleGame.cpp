#include "tools/quarn-fixture/SampleGame.h"

#include "Runtime/objects/SerializeObject.h"
#include "tools/quarn-fixture/ProceduralFixture.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/HumanoidFixture.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/PrimitiveMeshes.h"
#include "tools/quarn-fixture/AudioMixerFixture.h"
#include "tools/quarn-fixture/FixtureFiles.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "tools/quarn-fixture/TextureFixtures.h"
#include "Modules/Audio/Public/AudioBehaviour.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioReverbZone.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/ui/Canvas.h"
#include "Modules/ui/CanvasGroup.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Modules/ui/CanvasRenderer.h"

#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoMediaInfo.h"
#include "Modules/video/playback/VideoPlayer.h"
#include "Modules/video/playback/WebMWriter.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightProbeProxyVolume.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshCombine.h"
#include "Runtime/GI/Enlighten/EnlightenDataWriter.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/renderers/BillboardAsset.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/renderers/TrailRenderer.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/MuscleClipBuilder.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Runtime/utilities/StringChecksums.h"
#include "Modules/animation/runtime/human/HumanBones.h"
#include "Modules/animation/legacy/Animation.h"
#include "Modules/playabledirector/PlayableDirector.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Modules/TextRendering/GUIText.h"
#include "Modules/TextRendering/TextMesh.h"
#include "Runtime/legacy-effects/EllipsoidParticleEmitter.h"
#include "Runtime/legacy-effects/Flare.h"
#include "Runtime/legacy-effects/FlareLayer.h"
#include "Runtime/legacy-effects/GUIElement.h"
#include "Runtime/legacy-effects/LensFlare.h"
#include "Runtime/legacy-effects/ParticleAnimator.h"
#include "Runtime/legacy-effects/ParticleRenderer.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Modules/Umbra/StandInOcclusionKit.h"
#include "Runtime/cameras/occlusion/OcclusionCullingData.h"
#include "Runtime/cameras/occlusion/OcclusionCullingSettings.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Modules/navigation/NavMeshData.h"
#include "Modules/networking/StoredMasterServer.h"
#include "Modules/networking/StoredNetworkManager.h"
#include "Modules/navigation/NavMeshSettings.h"
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Modules/navigation/components/OffMeshLink.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "tools/quarn-fixture/NavMeshFixtures.h"
#include "tools/quarn-fixture/TerrainFixtures.h"
#include "Runtime/sprites/SortingGroup.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteAtlas.h"
#include "Runtime/sprites/SpriteRenderer.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/FormatString.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <utility>

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED) || !defined(QUARN_FIXTURE_COUNTING_CORE)
#error "QUARN_RUNTIME_SHIM, QUARN_FIXTURE_MANAGED and QUARN_FIXTURE_COUNTING_CORE name the runtime shim and the assemblies"
#endif

namespace
{
bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

bool WriteRandomBytes(const std::string& path, uint32_t seed, size_t count)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = char(random() & 0xFF);
    return WriteText(path, bytes);
}

template<class T>
T* Make()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

SerializedFileWriteSettings SampleSettings()
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    settings.userInformation = "sample";
    return settings;
}

// The cube's script, stored in "globalgamemanagers.assets" at local id 2.
constexpr int64_t kCubeScriptLocalID = 2;

// With --animation the slot holds the script whose SlideDone the clip's event calls.
// With --animation animator, the script that logs once the animation has settled; with
// --animation trigger, the one that sets the trigger Go and reports the state reached.
MonoScript* MakeCubeScript(const std::string& animation)
{
    MonoScript* script = Make<MonoScript>();
    const char* name = animation.empty()          ? "CubeSteps"
                       : animation == "animator" || animation == "animator-invalid" ? "TurnListener"
                       : animation == "trigger"  ? "TriggerSteps"
                       : animation == "director" ? "DirectorWatch"
                                                 : "SlideListener";
    script->Init(EngineString(), name, "Game", "GameScripts.dll", false);
    return script;
}

// The sample's physics script (on the cube), stored beside it at local id 6.
constexpr int64_t kPhysicsScriptLocalID = 6;
// The first scene's occlusion data (--occlusion), after the lit scene's objects, and
// its occlusion settings (--occlusion whole).
constexpr int64_t kOcclusionDataLocalID = 100;
constexpr int64_t kOcclusionSettingsLocalID = 101;
// The GUID by which the whole occlusion data's scene table names the first scene.
constexpr uint32_t kOcclusionSceneGUID[4] = {0x51554152, 0x4E4F4343, 0x4C555349, 0x4F4E0001};

MonoScript* MakePhysicsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "PhysicsSample", "Game", "GameScripts.dll", false);
    return script;
}

// The Speaker's channel filter (--audio-filter-script), stored beside them at local id 7.
constexpr int64_t kSpeakerFilterScriptLocalID = 7;

MonoScript* MakeSpeakerFilterScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "SpeakerChannelFilter", "Game", "GameScripts.dll", false);
    return script;
}

// The Speaker's script calls (--audio-script), stored beside them at local id 8.
constexpr int64_t kSpeakerCallsScriptLocalID = 8;

MonoScript* MakeSpeakerCallsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "SpeakerAudioCalls", "Game", "GameScripts.dll", false);
    return script;
}

// The skinned-lines sample's step script (--skinned-lines), stored beside them at local id 9.
constexpr int64_t kSkinnedStepsScriptLocalID = 9;

MonoScript* MakeSkinnedStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "SkinnedSteps", "Game", "GameScripts.dll", false);
    return script;
}

// The graph driver (--playables), stored beside them at local id 10.
constexpr int64_t kGraphDriverScriptLocalID = 10;

MonoScript* MakeGraphDriverScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "GraphDriver", "Game", "GameScripts.dll", false);
    return script;
}

// The video sample's probe (--video), stored beside them at local id 11820.
constexpr int64_t kVideoProbeScriptLocalID = 11820;

MonoScript* MakeVideoProbeScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "VideoProbe", "Game", "GameScripts.dll", false);
    return script;
}

// The procedural cube's check (--procedural), stored beside them at local id 12660; its
// behaviour on the Cube at 12661.
constexpr int64_t kProceduralCheckScriptLocalID = 12660;
constexpr int64_t kProceduralCheckLocalID = 12661;

MonoScript* MakeProceduralCheckScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "ProceduralCheck", "Game", "GameScripts.dll", false);
    return script;
}

// The XR sample's checks (--xr in the cube scene), stored beside them at local id 12900;
// its behaviour on the Cube at 12901.
constexpr int64_t kXRChecksScriptLocalID = 12900;
constexpr int64_t kXRChecksLocalID = 12901;

MonoScript* MakeXRChecksScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "XRChecks", "Game", "GameScripts.dll", false);
    return script;
}

// --animation animator: the behaviour on the controller's Turn state, stored beside
// them at local id 10331; its asset lies in "sharedassets0.assets" at 10330. With
// --animation director the same script slot holds the director's playable asset
// TurnAsset, whose asset lies in "sharedassets0.assets" at 10332; the cube's
// PlayableDirector is at 10333 in the scene.
constexpr int64_t kTurnEnterScriptLocalID = 10331;
constexpr int64_t kTurnEnterBehaviourLocalID = 10330;
constexpr int64_t kTurnAssetLocalID = 10332;
constexpr int64_t kCubeDirectorLocalID = 10333;

MonoScript* MakeTurnEnterScript(bool director)
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), director ? "TurnAsset" : "TurnEnterLogger", "Game", "GameScripts.dll", false);
    return script;
}

// The native-input log (--native-input), stored beside them at local id 12.
constexpr int64_t kNativeInputLogScriptLocalID = 12;

MonoScript* MakeNativeInputLogScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "NativeInputLog", "Game", "GameScripts.dll", false);
    return script;
}

// The field scene's frame timer (--scene field), stored beside them at local id 11.
constexpr int64_t kFieldTimerScriptLocalID = 11;

MonoScript* MakeFieldTimerScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "FieldTimer", "Game", "GameScripts.dll", false);
    return script;
}

// The UI scene's panel script (--scene ui), stored beside them at local id 13.
constexpr int64_t kPanelStepsScriptLocalID = 13;

MonoScript* MakePanelStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "PanelSteps", "Game", "GameScripts.dll", false);
    return script;
}

// The text scene's step script (--scene text), stored beside them at local id 14.
constexpr int64_t kTextStepsScriptLocalID = 14;

MonoScript* MakeTextStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "TextSteps", "Game", "GameScripts.dll", false);
    return script;
}

// The sprites scene's set-up script (--scene sprites), stored beside them at local id 16.
constexpr int64_t kSpriteStepsScriptLocalID = 16;

MonoScript* MakeSpriteStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "SpriteSteps", "Game", "GameScripts.dll", false);
    return script;
}

// The nav scene's walker script (--scene nav), stored beside them at local id 40.
constexpr int64_t kWalkerStepsScriptLocalID = 40;

MonoScript* MakeWalkerStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "WalkerSteps", "Game", "GameScripts.dll", false);
    return script;
}

// The GUI scene's menu script (--scene gui), stored beside them at local id 9801.
constexpr int64_t kMenuGUIScriptLocalID = 9801;

MonoScript* MakeMenuGUIScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "MenuGUI", "Game", "GameScripts.dll", false);
    return script;
}

// The cube's extra script, stored beside them at local id 50: its command buffer
// (--camera-buffer, "CubeCommandBuffer") or its texture copy (--copy-texture,
// "CubeTextureCopy").
constexpr int64_t kCubeCommandBufferScriptLocalID = 50;

MonoScript* MakeCubeCommandBufferScript(const char* className)
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), className, "Game", "GameScripts.dll", false);
    return script;
}

// The fountain's step script (--particle-system fountain), stored beside them at local id 60.
constexpr int64_t kParticleStepsScriptLocalID = 60;

MonoScript* MakeParticleStepsScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "ParticleSteps", "Game", "GameScripts.dll", false);
    return script;
}

// The cone's scripts (--particle-system cone), stored beside them at local ids 11260
// (ParticleCalls, on the camera) and 11261 (PuffStopped, on the Puff).
constexpr int64_t kParticleCallsScriptLocalID = 11260;
constexpr int64_t kPuffStoppedScriptLocalID = 11261;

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

// The looks' checks (--particle-system looks and looks-unlit, on the camera), stored
// beside them at local id 11330.
constexpr int64_t kParticleLooksScriptLocalID = 11330;

MonoScript* MakeParticleLooksScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "ParticleLooks", "Game", "GameScripts.dll", false);
    return script;
}

// The motion's checks (--particle-system motion, on the Jets), stored beside them at
// local id 11440.
constexpr int64_t kParticleMotionScriptLocalID = 11440;

MonoScript* MakeParticleMotionScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "ParticleMotion", "Game", "GameScripts.dll", false);
    return script;
}

void Append(std::vector<uint8_t>& bytes, const void* data, size_t size);
TypeTree FieldlessBehaviourTypeTree();

// The terrain scene's probe script, stored beside them at local id 11020: it logs the
// active terrain's height under (0, 0, 10) and its data's tree count.
constexpr int64_t kTerrainProbeScriptLocalID = 11020;

MonoScript* MakeTerrainProbeScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "TerrainProbe", "Game", "GameScripts.dll", false);
    return script;
}

// The realtime GI scene's wait (the `gi` set), stored beside them at local id 11630: it
// logs "gi converged" once the solver has converged.
constexpr int64_t kGIConvergedScriptLocalID = 11630;
// Its behaviour on the scene's wall.
constexpr int64_t kGISceneWaitLocalID = 11637;

// The GI scene's two systems (0 the plane, 1 the wall), named by their hashes.
Hash128 GISampleSystemHash(int32_t system)
{
    return Hash128(0x11630ull + uint64_t(system), 0x9a17ull);
}

MonoScript* MakeGIConvergedScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "GIConverged", "Game", "GameScripts.dll", false);
    return script;
}

// The render pipeline asset's script (--pipeline), stored beside them at local id 9420,
// and the asset itself, a script object without a GameObject, at 9421.
constexpr int64_t kFixturePipelineScriptLocalID = 9420;
constexpr int64_t kFixturePipelineAssetLocalID = 9421;

MonoScript* MakeFixturePipelineScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "FixturePipelineAsset", "Game", "GameScripts.dll", false);
    return script;
}

// The avatars sample's checks (--avatars), stored beside them at local id 9701.
constexpr int64_t kAvatarChecksScriptLocalID = 9701;

MonoScript* MakeAvatarChecksScript()
{
    MonoScript* script = Make<MonoScript>();
    script->Init(EngineString(), "AvatarChecks", "Game", "GameScripts.dll", false);
    return script;
}

// The scripts of "globalgamemanagers.assets" (skinnedSteps only with --skinned-lines,
// graphDriver only with --playables, fieldTimer only in the field scene, nativeInputLog
// only with --native-input, panelSteps only in the UI scene, textSteps only in the text
// scene, spriteSteps only in the sprites scene, walkerSteps only in the nav scene,
// cubeCommandBuffer only with --camera-buffer or --copy-texture, particleSteps only with
// --particle-system fountain, avatarChecks only with --avatars, menuGUI only in the GUI
// scene, fixturePipeline only with --pipeline, particleCalls and puffStopped only with
// --particle-system cone, terrainProbe only in the terrain scene, videoProbe only with
// --video in the cube scene, particleLooks only with --particle-system looks or
// looks-unlit in the lit scene, particleMotion only with --particle-system motion in
// the cube scene).
struct SampleScripts
{
    MonoScript* cube;
    MonoScript* physics;
    MonoScript* speakerFilter;
    MonoScript* speakerCalls;
    MonoScript* skinnedSteps;
    MonoScript* graphDriver;
    MonoScript* fieldTimer;
    MonoScript* nativeInputLog;
    MonoScript* panelSteps;
    MonoScript* textSteps;
    MonoScript* spriteSteps;
    MonoScript* walkerSteps;
    MonoScript* cubeCommandBuffer;
    MonoScript* particleSteps;
    MonoScript* avatarChecks;
    MonoScript* menuGUI;
    MonoScript* fixturePipeline;
    MonoScript* particleCalls;
    MonoScript* puffStopped;
    MonoScript* terrainProbe;
    MonoScript* videoProbe;
    MonoScript* turnEnter;
    MonoScript* giConverged;
    MonoScript* particleLooks;
    MonoScript* particleMotion;
    MonoScript* proceduralCheck;
    MonoScript* xrChecks;
};

// The engine at 0, its core module at 1, the physics module at 2, the audio module at
// 3, the UI module at 4, the screen capture module at 5 (shipped with --screenshot),
// the input module at 6, the text module at 7 (shipped in
// the text scene), the animation module at 8, the navigation module at 9, the
// immediate-mode GUI module at 40 (shipped with the text module), the terrain and wind
// modules at 43 and 44, the particle module at 45, the video module at 46 (shipped with
// --video), the connected services' module at 48, the terrain collider, vehicles and
// cloth modules at 36 to 38, the director module at 39, the XR module at 42, engine modules the game does
// not ship between them, an unused entry at 52 and the game's scripts at 53.
// The immediate-mode GUI module's assembly (shipped with the text module's, which it
// references for Font).
constexpr int kIMGUIAssemblySlot = 40;
constexpr int kTerrainAssemblySlot = 43;
constexpr int kWindAssemblySlot = 44;
constexpr int kParticleAssemblySlot = 45;
constexpr int kVideoAssemblySlot = 46;
constexpr int kConnectAssemblySlot = 48;
// The terrain collider's, the wheels' and the cloth's module assemblies, shipped with
// every game as the input and connect ones are; among the engine assemblies (below 47),
// which load before the native types are given their classes: above them, as script
// assemblies, their classes would stand for nothing and a script's AddComponent of a
// WheelCollider or Cloth would come back null.
constexpr int kTerrainPhysicsAssemblySlot = 36;
constexpr int kVehiclesAssemblySlot = 37;
constexpr int kClothAssemblySlot = 38;
// The director module's assembly (PlayableDirector and the playable assets' calls),
// shipped with every game; among the engine assemblies (below 47), whose classes stand
// for native types.
constexpr int kDirectorAssemblySlot = 39;
// The XR module's assembly (the XR script classes), shipped with every game; among the
// engine assemblies (below 47).
constexpr int kVRAssemblySlot = 42;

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
    std::vector<EngineString>& names = manager.AssemblyNames();
    names.push_back("Unused.dll");
    names.push_back("GameScripts.dll");
}

bool WriteManagers(const std::string& path, const SampleGameOptions& options, const SampleScripts& scripts)
{
    std::map<int32_t, int64_t> scriptIDs{{scripts.cube->GetInstanceID(), kCubeScriptLocalID}, {scripts.physics->GetInstanceID(), kPhysicsScriptLocalID},
        {scripts.speakerFilter->GetInstanceID(), kSpeakerFilterScriptLocalID},
        {scripts.speakerCalls->GetInstanceID(), kSpeakerCallsScriptLocalID}};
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
    LocalFileIdentifiers scriptReference(scriptIDs, 1);
    SerializedFileWriter writer(SampleSettings());
    writer.AddExternal("globalgamemanagers.assets");
    std::vector<Object*> objects;
    auto add = [&](int32_t slot, Object* object) {
        writer.AddObject(slot + 1, *object);
        objects.push_back(object);
    };
    PlayerSettings* player = Make<PlayerSettings>();
    player->companyName = options.companyName.c_str();
    player->productName = options.productName.c_str();
    player->GetSplashScreenSettings().m_ShowQuarnSplashScreen = options.splash;
    // The sample ships no screen-selector library: it does not offer the dialog.
    player->displayResolutionDialog = 0;
    // --native-input: the native back ends feed the native input system.
    player->enableNativePlatformBackendsForNewInputSystem = options.nativeInput;
    player->gpuSkinning = options.gpuSkinning;
    add(kManagerPlayerSettings, player);
    add(kManagerInputManager, Make<InputManager>());
    {
        // The screen-space shadow collection's shader, from the built-in resources (the
        // third file, added below).
        constexpr int32_t kScreenSpaceShadowsReference = 0x7FFFFF16;
        constexpr int32_t kDeferredShadingReference = 0x7FFFFF17;
        constexpr int32_t kPrePassLightingReference = 0x7FFFFF18;
        constexpr int32_t kLensFlareReference = 0x7FFFFF83;
        constexpr int32_t kPipelineAssetReference = 0x7FFFFF84;
        LocalFileIdentifiers builtinShader({{kScreenSpaceShadowsReference, kBuiltinScreenSpaceShadowsLocalID},
                                               {kDeferredShadingReference, kBuiltinDeferredShadingLocalID},
                                               {kPrePassLightingReference, kBuiltinPrePassLightingLocalID},
                                               {kLensFlareReference, kBuiltinFlareLocalID}},
            2);
        // The pipeline asset lives in "globalgamemanagers.assets" (the first external).
        LocalFileIdentifiers pipelineAsset({{kPipelineAssetReference, kFixturePipelineAssetLocalID}}, 1);
        GraphicsSettings* graphics = Make<GraphicsSettings>();
        graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Shader = kScreenSpaceShadowsReference;
        graphics->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Shader = kDeferredShadingReference;
        graphics->GetBuiltinShaderSettings(kBuiltinShaderLegacyDeferred).m_Shader = kPrePassLightingReference;
        graphics->GetBuiltinShaderSettings(kBuiltinShaderLensFlare).m_Shader = kLensFlareReference;
        if (scripts.fixturePipeline != nullptr)
            graphics->SetRenderPipelineAsset(kPipelineAssetReference);
        add(kManagerGraphicsSettings, graphics);
    }
    if (options.buildSettings)
    {
        BuildSettings* build = Make<BuildSettings>();
        build->scenes.push_back(EngineString("Assets/Scenes/Sample.quarn"));
        build->m_Version = options.buildVersion.empty() ? EngineString("2017.2.0f3") : EngineString(options.buildVersion.c_str());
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
            level.shadowDistance = 4.0f * kFieldSpacing * std::ceil(std::sqrt(float(options.fieldCount))) + 20.0f;
            level.shadowCascades = 1;
        }
    add(kManagerQualitySettings, quality);
    TimeManager* time = Make<TimeManager>();
    time->SetFixedDeltaTime(options.fixedTimestep);
    time->SetMaximumDeltaTime(options.maximumTimestep);
    time->SetTimeScale(options.timeScale);
    time->SetMaximumParticleDeltaTime(options.maximumParticleTimestep);
    add(kManagerTimeManager, time);
    // The player creates no missing managers: without this one, Invoke, coroutines and
    // the Start of scripts without an Update would never run.
    add(kManagerDelayedCallManager, Make<DelayedCallManager>());
    add(kManagerAudioManager, Make<AudioManager>());
    add(kManagerRuntimeInitializeOnLoadManager, Make<RuntimeInitializeOnLoadManager>());
    MonoManager* scripting = Make<MonoManager>();
    FillAssemblyNames(*scripting);
    scripting->Scripts().push_back(scripts.cube->GetInstanceID());
    scripting->Scripts().push_back(scripts.physics->GetInstanceID());
    scripting->Scripts().push_back(scripts.speakerFilter->GetInstanceID());
    if (scripts.skinnedSteps != nullptr)
        scripting->Scripts().push_back(scripts.skinnedSteps->GetInstanceID());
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
    for (MonoScript* script : {scripts.particleCalls, scripts.puffStopped})
        if (script != nullptr)
            scripting->Scripts().push_back(script->GetInstanceID());
    if (scripts.terrainProbe != nullptr)
        scripting->Scripts().push_back(scripts.terrainProbe->GetInstanceID());
    if (scripts.giConverged != nullptr)
        scripting->Scripts().push_back(scripts.giConverged->GetInstanceID());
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
    writer.AddExternal("library/quarn default resources");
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
    const bool written = writer.WriteToFile(path.c_str());
    for (Object* object : objects)
        DeleteObject(object);
    return written;
}

// The preload list (or what --no-preload-data puts in its place) at 1 and the game's
// scripts.
bool WriteManagerAssets(const std::string& path, Object* first, const SampleScripts& scripts)
{
    SerializedFileWriter writer(SampleSettings());
    writer.AddObject(1, *first);
    writer.AddObject(kCubeScriptLocalID, *scripts.cube);
    writer.AddObject(kPhysicsScriptLocalID, *scripts.physics);
    writer.AddObject(kSpeakerFilterScriptLocalID, *scripts.speakerFilter);
    writer.AddObject(kSpeakerCallsScriptLocalID, *scripts.speakerCalls);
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
        writer.AddObject(kFixturePipelineScriptLocalID, *scripts.fixturePipeline);
        // The asset: no GameObject, enabled, its script in this file, no name.
        std::vector<uint8_t> bytes;
        const int32_t sameFile = 0;
        const int64_t none = 0;
        Append(bytes, &sameFile, 4);
        Append(bytes, &none, 8);
        bytes.insert(bytes.end(), {1, 0, 0, 0});
        Append(bytes, &sameFile, 4);
        Append(bytes, &kFixturePipelineScriptLocalID, 8);
        const int32_t nameLength = 0;
        Append(bytes, &nameLength, 4);
        const TypeTree assetTree = FieldlessBehaviourTypeTree();
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, &assetTree, int16_t(writer.AddScriptType(0, kFixturePipelineScriptLocalID)));
        writer.AddObjectData(kFixturePipelineAssetLocalID, type, bytes.data(), bytes.size());
    }
    const bool written = writer.WriteToFile(path.c_str());
    DeleteObject(first);
    return written;
}

void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    const size_t at = bytes.size();
    bytes.resize(at + size);
    std::memcpy(bytes.data() + at, data, size);
}

// The cube's behaviour as stored: its GameObject (local id 3 of the scene), enabled,
// its script (local id 2 of the first external file), no name, then its script's
// fields: the step (a Vector3), the turn in degrees and the screenshot path (a string:
// its length, its bytes, padded to 4 bytes).
std::vector<uint8_t> StoredCubeBehaviour(bool still, const std::string& screenshot)
{
    std::vector<uint8_t> bytes;
    const int32_t sameFile = 0;
    const int64_t gameObject = 3;
    Append(bytes, &sameFile, 4);
    Append(bytes, &gameObject, 8);
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &kCubeScriptLocalID, 8);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    const float fields[4] = {still ? 0.0f : 0.05f, still ? 0.0f : 0.02f, 0.0f, still ? 0.0f : 3.0f};
    Append(bytes, fields, sizeof(fields));
    const int32_t pathLength = int32_t(screenshot.size());
    Append(bytes, &pathLength, 4);
    Append(bytes, screenshot.data(), screenshot.size());
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    return bytes;
}

// The stored layout of a behaviour whose script has no fields: the root "Base" with
// the behaviour's own fields. A file with type trees describes every type by one: the
// player reads an object of a type stored without one through an empty root, which
// matches no field (and it reports the root's name).
TypeTree FieldlessBehaviourTypeTree()
{
    TypeTree tree;
    MonoBehaviour* behaviour = Make<MonoBehaviour>();
    GenerateTypeTree(*behaviour, tree, kReadWriteFromSerializedFile);
    DeleteObject(behaviour);
    return tree;
}

// A behaviour without fields as stored: its GameObject (a local id of the scene),
// enabled, its script (a local id of the first external file) and no name.
std::vector<uint8_t> StoredFieldlessBehaviour(int64_t gameObject, int64_t script)
{
    std::vector<uint8_t> bytes;
    const int32_t sameFile = 0;
    Append(bytes, &sameFile, 4);
    Append(bytes, &gameObject, 8);
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &script, 8);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    return bytes;
}

// A SkinnedSteps behaviour as stored: its GameObject (a local id of the scene), enabled,
// its script, no name, then its fields: step, axis, turn in degrees and reports.
std::vector<uint8_t> StoredSkinnedStepsBehaviour(int64_t gameObject, const Vector3f& step, const Vector3f& axis, float turnDegrees,
    int32_t reports)
{
    std::vector<uint8_t> bytes = StoredFieldlessBehaviour(gameObject, kSkinnedStepsScriptLocalID);
    const float fields[7] = {step.x, step.y, step.z, axis.x, axis.y, axis.z, turnDegrees};
    Append(bytes, fields, sizeof(fields));
    Append(bytes, &reports, 4);
    return bytes;
}

// A PanelSteps behaviour as stored: its GameObject (a local id of the scene), enabled,
// its script, no name, then its fields: the anchor (also the pivot), the anchored
// position and size, the colour, the colour's change per Update, reports and the text
// (a quad when empty; its length, its bytes and the padding to 4 bytes).
struct PanelStepsFields
{
    float anchor[2];
    float position[2];
    float size[2];
    float color[4];
    float change[4];
    int32_t reports;
    const char* text = "";
};
std::vector<uint8_t> StoredPanelStepsBehaviour(int64_t gameObject, const PanelStepsFields& fields)
{
    std::vector<uint8_t> bytes = StoredFieldlessBehaviour(gameObject, kPanelStepsScriptLocalID);
    Append(bytes, fields.anchor, sizeof(fields.anchor));
    Append(bytes, fields.position, sizeof(fields.position));
    Append(bytes, fields.size, sizeof(fields.size));
    Append(bytes, fields.color, sizeof(fields.color));
    Append(bytes, fields.change, sizeof(fields.change));
    Append(bytes, &fields.reports, 4);
    const int32_t textLength = int32_t(std::strlen(fields.text));
    Append(bytes, &textLength, 4);
    Append(bytes, fields.text, size_t(textLength));
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    return bytes;
}

// A TextSteps behaviour as stored: its GameObject, enabled, its script, no name, then
// its one field: still (1: it writes nothing).
std::vector<uint8_t> StoredTextStepsBehaviour(int64_t gameObject, bool still)
{
    std::vector<uint8_t> bytes = StoredFieldlessBehaviour(gameObject, kTextStepsScriptLocalID);
    const int32_t stillField = still ? 1 : 0;
    Append(bytes, &stillField, 4);
    return bytes;
}

// The physics script's behaviour on the cube (local id 3).
std::vector<uint8_t> StoredPhysicsBehaviour()
{
    return StoredFieldlessBehaviour(3, kPhysicsScriptLocalID);
}

// The speaker's clip: local id 2 of "sharedassets0.assets".
constexpr int64_t kSpeakerClipLocalID = 2;

// The speaker's clip data: 2 s of 440 Hz, 44100 Hz mono 16-bit, the amplitude rising
// from 0.1 to 0.8, as a sound bank written by the project's writer; answers its size.
// With vorbis, the samples are a Vorbis stream in the bank.
bool WriteSpeakerResource(const std::string& path, bool vorbis, uint64_t& size)
{
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kFrames = 2 * kRate;
    std::vector<float> tone(kFrames);
    std::vector<int16_t> samples(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i)
    {
        const double amplitude = 0.1 + 0.7 * double(i) / double(kFrames - 1);
        tone[i] = float(amplitude * std::sin(2.0 * M_PI * 440.0 * double(i) / kRate));
        samples[i] = int16_t(std::lround(32767.0 * tone[i]));
    }
    SoundBankSubSound sub{2, 1, int32_t(kRate), samples.data(), kFrames, 0, 0};
    dynamic_array<uint8_t> stream;
    if (vorbis)
    {
        if (!EncodeVorbis(tone.data(), kFrames, 1, int32_t(kRate), 0.6f, stream))
            return false;
        sub.format = 8;
        sub.samples = stream.data();
        sub.encodedBytes = uint32_t(stream.size());
    }
    dynamic_array<uint8_t> bank;
    if (!WriteSoundBank(&sub, 1, bank))
        return false;
    size = bank.size();
    return WriteText(path, std::string(reinterpret_cast<const char*>(bank.data()), bank.size()));
}

// The preload list at 1 and the speaker's clip, whose bytes lie in "sharedassets0.resource".
// The grid's material and its shader in "sharedassets0.assets", and the cube among
// the built-in resources.
constexpr int64_t kGridShaderLocalID = 3;
constexpr int64_t kGridMaterialLocalID = 4;
constexpr int64_t kBuiltinCubeLocalID = 10202;
constexpr int64_t kBuiltinPlaneLocalID = 10209;
constexpr int64_t kBuiltinSphereLocalID = 10207;
// The drawn cube's shader, material and texture in "sharedassets0.assets".
constexpr int64_t kCubeShaderLocalID = 5;
constexpr int64_t kCubeMaterialLocalID = 6;
constexpr int64_t kCubeTextureLocalID = 7;

// The skinned-lines sample's assets in "sharedassets0.assets".
constexpr int64_t kArmMeshLocalID = 8;
constexpr int64_t kArmMaterialLocalID = 9;
constexpr int64_t kLineMaterialLocalID = 10;
constexpr int64_t kTrailMaterialLocalID = 11;
constexpr int64_t kBillboardShaderLocalID = 12;
constexpr int64_t kBillboardMaterialLocalID = 13;
constexpr int64_t kBillboardAssetLocalID = 14;
// The cube's clip (--animation) in "sharedassets0.assets", and its Animation in the scene.
constexpr int64_t kSlideClipLocalID = 15;
constexpr int64_t kSlideAnimationLocalID = 19;
// --animation animator: the clips Rest and Turn and the controller CubeController in
// "sharedassets0.assets", and the cube's Animator in the scene.
constexpr int64_t kRestClipLocalID = 10320;
constexpr int64_t kTurnClipLocalID = 10321;
constexpr int64_t kCubeControllerLocalID = 10322;
constexpr int64_t kCubeAnimatorLocalID = 10323;
// The avatars sample's humanoid in the scene (two local ids per rig node from here) and
// its checks (the GameObject, its Transform and its script from here).
constexpr int64_t kRobotFirstLocalID = 9701;
constexpr int64_t kAvatarChecksLocalID = 9760;
// The lit scene's reflective material and its shader (--probes) in "sharedassets0.assets".
constexpr int64_t kReflectiveShaderLocalID = 50;
constexpr int64_t kReflectiveMaterialLocalID = 51;
// The GI scene's wall material (the `gi` set).
constexpr int64_t kGIWallMaterialLocalID = 11638;
// The sprites scene's shared assets: the checker and the gradient, the sprites "Square"
// (the whole checker), "Corner" (its lower left 24 x 16 pixels, pivot at the corner)
// and "Late" (48 x 40 pixels of the gradient, no texture of its own until it binds to
// the atlas), the atlas "LateAtlas" of tag "late" and the sprite material.
constexpr int64_t kSpriteCheckerLocalID = 40;
constexpr int64_t kSpriteGradientLocalID = 41;
constexpr int64_t kSquareSpriteLocalID = 42;
constexpr int64_t kCornerSpriteLocalID = 43;
constexpr int64_t kLateSpriteLocalID = 44;
constexpr int64_t kLateAtlasLocalID = 45;
constexpr int64_t kSpriteShaderLocalID = 46;
// The fountain's shader, material and soft dot (--particle-system fountain).
constexpr int64_t kParticleShaderLocalID = 70;
constexpr int64_t kParticleMaterialLocalID = 71;
constexpr int64_t kParticleTextureLocalID = 72;
constexpr int64_t kSpriteMaterialLocalID = 47;
// The cube scene's sky (--sky): its six-pass shader and material.
constexpr int64_t kSkyShaderLocalID = 9810;
constexpr int64_t kSkyMaterialLocalID = 9811;
// The light's lens flare (--flare): the Flare asset and its soft dot.
constexpr int64_t kFlareLocalID = 9812;
constexpr int64_t kFlareTextureLocalID = 9813;
constexpr float kSpritePixelsPerUnit = 32.0f;
// The avatars sample's stored humanoid avatar "RobotAvatar" (--avatars).
constexpr int64_t kRobotAvatarLocalID = 9701;

Avatar* MakeRobotAvatar()
{
    Avatar* avatar = static_cast<Avatar*>(Object::Produce(&Avatar::s_TypeRecord, &Avatar::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    avatar->SetName("RobotAvatar");
    animtest::HumanoidAvatar humanoid;
    avatar->SetAsset(*humanoid.constant, AvatarTOS{{0u, EngineString()}});
    return avatar;
}

// The nav scene's NavMeshData (the navmesh set's floor and wall) in
// "sharedassets0.assets", and the built-in cylinder its walker shows.
constexpr int64_t kNavMeshDataLocalID = 60;
// The nav scene's looks: the checker through the unlit shader, pale (the wall) and red
// (the gate and the ladder); the walker takes CubeMaterial.
constexpr int64_t kNavWallMaterialLocalID = 62;
constexpr int64_t kNavGateMaterialLocalID = 63;
constexpr int64_t kBuiltinCylinderLocalID = 10206;

Sprite* MakeSceneSprite(const char* name, Texture2D& texture, const Rectf& rect, const Vector2f& pivot)
{
    Sprite* sprite = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    sprite->SetName(name);
    sprite->Initialize(&texture, rect, pivot, kSpritePixelsPerUnit, 1, 0, Vector4f(0, 0, 0, 0), 0.0f, false);
    return sprite;
}

// Writes the sprites scene's shared assets; false when a texture cannot be made.
bool AddSpriteSceneAssets(SerializedFileWriter& writer)
{
    dynamic_array<uint8_t> png;
    std::vector<Texture2D*> textures = MakeFixtureTextures(png);
    if (textures.size() < 3)
    {
        for (Texture2D* texture : textures)
            DeleteObject(texture);
        return false;
    }
    Texture2D& gradient = *textures.front();
    Texture2D& checker = *textures.back();
    Sprite* square = MakeSceneSprite("Square", checker, Rectf{0, 0, 32, 32}, Vector2f(0.5f, 0.5f));
    Sprite* corner = MakeSceneSprite("Corner", checker, Rectf{0, 0, 24, 16}, Vector2f(0.0f, 0.0f));
    const Rectf lateRect{10, 10, 48, 40};
    Sprite* late = MakeSceneSprite("Late", gradient, lateRect, Vector2f(0.5f, 0.5f));
    // The atlas's record of the late sprite: the gradient's mapping.
    SpriteAtlasData packed;
    {
        const SpriteRenderData& mapped = late->GetRenderData();
        packed.texture = mapped.texture;
        packed.textureRect = mapped.textureRect;
        packed.textureRectOffset = mapped.textureRectOffset;
        packed.atlasRectOffset = mapped.atlasRectOffset;
        packed.uvTransform = mapped.uvTransform;
        packed.downscaleMultiplier = mapped.downscaleMultiplier;
        packed.settingsRaw = mapped.settingsRaw;
    }
    const SpriteRenderDataKey key(GUID(0x51A7E0B1u, 0x2u, 0x3u, 0x4u), 21300000);
    late->GetWritableRenderData().texture = 0;
    late->SetRenderDataKey(key);
    late->GetWritableAtlasTags().push_back(EngineString("late"));
    SpriteAtlas* atlas =
        static_cast<SpriteAtlas*>(Object::Produce(&SpriteAtlas::s_TypeRecord, &SpriteAtlas::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    atlas->SetName("LateAtlas");
    atlas->m_Tag = EngineString("late");
    atlas->AddPackedSprite(late->GetInstanceID(), EngineString("Late"));
    atlas->AddRenderData(key, packed);
    {
        LocalFileIdentifiers local({{checker.GetInstanceID(), kSpriteCheckerLocalID}, {gradient.GetInstanceID(), kSpriteGradientLocalID},
            {late->GetInstanceID(), kLateSpriteLocalID}});
        writer.AddObject(kSpriteCheckerLocalID, checker);
        writer.AddObject(kSpriteGradientLocalID, gradient);
        writer.AddObject(kSquareSpriteLocalID, *square);
        writer.AddObject(kCornerSpriteLocalID, *corner);
        writer.AddObject(kLateSpriteLocalID, *late);
        writer.AddObject(kLateAtlasLocalID, *atlas);
    }
    AddFixtureShaderAndMaterial(writer, FixtureShaderKind::SpriteDefault, FixtureMaterialValues{"SpriteMaterial", kSpriteShaderLocalID, "", {}, {}},
        kSpriteMaterialLocalID);
    for (Object* object : {static_cast<Object*>(atlas), static_cast<Object*>(late), static_cast<Object*>(corner), static_cast<Object*>(square)})
        DeleteObject(object);
    for (Texture2D* texture : textures)
        DeleteObject(texture);
    return true;
}

bool IsAnimatorSample(const SampleGameOptions& options)
{
    return options.animation == "animator" || options.animation == "animator-invalid" || options.animation == "trigger";
}

bool IsDirectorSample(const SampleGameOptions& options)
{
    return options.animation == "director";
}

// A clip of the Animator sample: 1 s from the start pose to the given one, played
// through its muscle clip (not legacy), clamped, with an event at 1 s calling the
// function given (none when null).
AnimationClip* MakeAnimatorClip(const char* name, const Vector3f& end, float halfTurn, const char* endEvent)
{
    AnimationClip* clip = Make<AnimationClip>();
    clip->SetName(name);
    clip->SetLegacy(false);
    clip->SetWrapMode(AnimationClip::kWrapClampForever);
    Vector3Curve position;
    position.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
    position.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, end));
    clip->GetPositionCurves().push_back(position);
    QuaternionCurve rotation;
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf::identity));
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, std::sin(halfTurn), 0.0f, std::cos(halfTurn))));
    clip->GetRotationCurves().push_back(rotation);
    if (endEvent != nullptr)
    {
        AnimationEvent done;
        done.time = 1.0f;
        done.functionName = endEvent;
        clip->SetEvents(&done, 1);
    }
    MuscleClipBuilder builder;
    builder.m_StartTime = 0.0f;
    builder.m_StopTime = 1.0f;
    builder.m_SampleRate = clip->GetSampleRate();
    builder.AddPositionCurve(clip->GetPositionCurves()[0], false);
    builder.AddRotationCurve(clip->GetRotationCurves()[0], false);
    ClipMuscleConstant* built = builder.ComputeTotals() ? builder.Build(clip->GetBindingConstant(), clip->GetClipAllocator()) : nullptr;
    if (built != nullptr)
    {
        dynamic_array<uint8_t> image(kMemTempAlloc);
        WriteBlobImage(*built, image);
        clip->SetMuscleClip(built, uint32_t(image.size()));
    }
    return clip;
}

// The stored layout of the director's asset TurnAsset: a behaviour's fields, then its
// one field clip, a reference to an AnimationClip.
TypeTree TurnAssetTypeTree()
{
    TypeTree tree = FieldlessBehaviourTypeTree();
    const TypeTreeIterator clip = tree.AddChild(tree.Root());
    tree.SetTypeName(clip, "PPtr<$AnimationClip>");
    tree.SetName(clip, "clip");
    const struct
    {
        const char* type;
        const char* name;
        int32_t size;
    } members[] = {{"int", "m_FileID", 4}, {"SInt64", "m_PathID", 8}};
    for (const auto& member : members)
    {
        const TypeTreeIterator node = tree.AddChild(clip);
        tree.SetTypeName(node, member.type);
        tree.SetName(node, member.name);
        node->m_ByteSize = member.size;
    }
    int counter = 0;
    tree.RecomputeIndicesAndByteSizes(tree.Root(), counter);
    return tree;
}

// The reference by which the controller names the behaviour on Turn.
constexpr int32_t kTurnEnterBehaviourReference = 0x7FFFFF91;

// "CubeController": Rest (clip 0, the start pose) and Turn (clip 1, Slide's motion,
// its event TurnDone at its end, a behaviour that logs its entering);
// from Rest a fixed 0.25 s transition at exit time 1.0 (--still: none) goes to Turn.
// With --animation trigger it is "CubeTrigger": the same states, the transition taken
// on the trigger parameter Go instead of at an exit time. With --animation
// animator-invalid the transition's destination is past the two states, so the player
// refuses the controller as not valid.
AnimatorController* MakeCubeController(const SampleGameOptions& options, const AnimationClip& rest, const AnimationClip& turn)
{
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    const bool trigger = options.animation == "trigger";
    const uint32_t restID = ComputeCRC32OfString("Rest");
    const uint32_t turnID = ComputeCRC32OfString("Turn");
    const uint32_t goID = ComputeCRC32OfString("Go");
    BlendTreeConstant* restTree = CreateSingleClipBlendTree(0, heap);
    BlendTreeConstant* turnTree = CreateSingleClipBlendTree(1, heap);
    ConditionConstant* onGo = trigger ? CreateConditionConstant(kConditionIf, goID, 0.0f, heap) : nullptr;
    const uint32_t destination = options.animation == "animator-invalid" ? 2 : 1;
    TransitionConstant* toTurn = CreateTransitionConstant(trigger ? &onGo : nullptr, trigger ? 1 : 0, destination, 0.25f, 0, 1.0f, !trigger, true, kInterruptionNone,
        true, false, 0, 0, 0, heap);
    const uint32_t transitions = options.still ? 0 : 1;
    StateConstant* states[2] = {
        CreateStateConstant(&toTurn, transitions, 0, false, true, false, 1, 0, 0, 0, 0, &restTree, 1, restID, restID, restID, 0, false, heap),
        CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &turnTree, 1, turnID, turnID, turnID, 0, false, heap)};
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    ValueArrayConstant* parameters = nullptr;
    ValueArray* defaults = nullptr;
    if (trigger)
    {
        const uint32_t types[1] = {kTriggerType};
        parameters = CreateValueArrayConstantFromTypes(types, 1, heap);
        parameters->m_ValueArray[0].m_ID = goID;
        defaults = CreateValueArray(parameters, heap);
    }
    ControllerConstant* constant = CreateControllerConstant(1, &layer, 1, &machine, parameters, defaults, heap);
    AnimatorController* controller = Make<AnimatorController>();
    controller->SetName(trigger ? "CubeTrigger" : "CubeController");
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(rest.GetInstanceID());
    clips.push_back(turn.GetInstanceID());
    ControllerTOS names{{restID, EngineString("Rest")}, {turnID, EngineString("Turn")}};
    if (trigger)
        names.insert({goID, EngineString("Go")});
    controller->SetData(*constant, names, clips);
    BehaviourReference behaviour;
    behaviour.instanceID = kTurnEnterBehaviourReference;
    controller->GetBehaviourList().push_back(behaviour);
    StateMachineBehaviourVectorDescription& description = controller->GetBehaviourDescriptionForEditing();
    description.m_StateMachineBehaviourRanges.push_back({StateKey{turnID, 0}, StateRange{0, 1}});
    description.m_StateMachineBehaviourIndices.push_back(0);
    return controller;
}

// The clip "Slide": 1 s from the start pose to (0.6, 0.3, 0) turned 60 degrees about y
// (--still: the start pose throughout), clamped for ever, with the event SlideDone at
// 1 s; legacy unless the option is legacy-unmarked.
AnimationClip* MakeSlideClip(const SampleGameOptions& options)
{
    if (IsAnimatorSample(options) || IsDirectorSample(options))
        return nullptr;
    AnimationClip* clip = Make<AnimationClip>();
    clip->SetName("Slide");
    clip->SetLegacy(options.animation == "legacy");
    clip->SetWrapMode(AnimationClip::kWrapClampForever);
    const Vector3f end = options.still ? Vector3f(0.0f, 0.0f, 0.0f) : Vector3f(0.6f, 0.3f, 0.0f);
    const float halfTurn = options.still ? 0.0f : 30.0f * 3.14159265f / 180.0f;
    Vector3Curve position;
    position.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
    position.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, end));
    clip->GetPositionCurves().push_back(position);
    QuaternionCurve rotation;
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf::identity));
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, std::sin(halfTurn), 0.0f, std::cos(halfTurn))));
    clip->GetRotationCurves().push_back(rotation);
    AnimationEvent done;
    done.time = 1.0f;
    done.functionName = "SlideDone";
    clip->SetEvents(&done, 1);
    return clip;
}
// The arm's length and half thickness; its two bones meet halfway.
constexpr float kArmLength = 1.2f;
constexpr float kArmHalfThickness = 0.09f;

// The arm: a square tube along +x in three rings of four vertices (at 0, the elbow and
// the end), the first ring bound to the shoulder, the middle one shared, the last bound
// to the elbow; bind poses for the shoulder at the arm's origin and the elbow halfway.
Mesh* MakeArmMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->SetName("Arm");
    const float h = kArmHalfThickness;
    const Vector2f corners[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    Vector3f positions[12];
    Vector3f normals[12];
    Vector2f uvs[12];
    BoneWeights4 weights[12];
    for (int ring = 0; ring < 3; ++ring)
        for (int c = 0; c < 4; ++c)
        {
            const int v = ring * 4 + c;
            positions[v] = Vector3f(kArmLength * 0.5f * float(ring), corners[c].x, corners[c].y);
            normals[v] = Normalize(Vector3f(0.0f, corners[c].x, corners[c].y));
            uvs[v] = Vector2f(0.5f * float(ring), 0.25f * float(c));
            weights[v].boneIndex[0] = ring == 2 ? 1 : 0;
            weights[v].weight[0] = ring == 1 ? 0.5f : 1.0f;
            weights[v].boneIndex[1] = 1;
            weights[v].weight[1] = ring == 1 ? 0.5f : 0.0f;
        }
    mesh->SetVertices(positions, 12);
    mesh->SetNormals(normals, 12);
    mesh->SetUV2D(0, uvs, 12);
    std::vector<uint32_t> indices;
    for (int segment = 0; segment < 2; ++segment)
        for (int c = 0; c < 4; ++c)
        {
            const uint32_t a = uint32_t(segment * 4 + c), b = uint32_t(segment * 4 + (c + 1) % 4);
            for (uint32_t index : {a, b, b + 4, a, b + 4, a + 4})
                indices.push_back(index);
        }
    mesh->SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, 0, 0);
    mesh->SetBoneWeights(weights, 12);
    Matrix4x4f poses[2];
    poses[1].SetTranslate(Vector3f(-kArmLength * 0.5f, 0.0f, 0.0f));
    mesh->SetBindposes(poses, 2);
    mesh->RecalculateBounds();
    return mesh;
}

// The blend-shaped emitter's mesh (--particle-system skinned) in "sharedassets0.assets".
constexpr int64_t kWaveMeshLocalID = 11900;
constexpr int32_t kWaveColumns = 9;
constexpr float kWaveLength = 1.6f;

// The wave: a flat strip along +x, two rows of vertices 0.2 apart in z, no bones, with
// the blend shape "Arch" that lifts each column into half a sine of height 0.9.
Mesh* MakeWaveMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->SetName("Wave");
    constexpr int kVertices = kWaveColumns * 2;
    Vector3f positions[kVertices];
    Vector3f normals[kVertices];
    Vector3f arch[kVertices];
    for (int column = 0; column < kWaveColumns; ++column)
        for (int row = 0; row < 2; ++row)
        {
            const int v = column * 2 + row;
            const float t = float(column) / float(kWaveColumns - 1);
            positions[v] = Vector3f(kWaveLength * t, 0.0f, 0.2f * float(row));
            normals[v] = Vector3f(0.0f, 1.0f, 0.0f);
            arch[v] = Vector3f(0.0f, 0.9f * std::sin(3.14159265f * t), 0.0f);
        }
    mesh->SetVertices(positions, kVertices);
    mesh->SetNormals(normals, kVertices);
    std::vector<uint32_t> indices;
    for (int column = 0; column + 1 < kWaveColumns; ++column)
    {
        const uint32_t a = uint32_t(column * 2);
        for (uint32_t index : {a, a + 1, a + 3, a, a + 3, a + 2})
            indices.push_back(index);
    }
    mesh->SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, 0, 0);
    mesh->AddBlendShapeFrame("Arch", 100.0f, arch, nullptr, nullptr, kVertices);
    mesh->RecalculateBounds();
    return mesh;
}

// The video sample's clip (--video): local id 11821 of "sharedassets0.assets", its bytes
// after the speaker's in "sharedassets0.resource".
constexpr int64_t kVideoSampleClipLocalID = 11821;
constexpr int32_t kVideoSampleWidth = 64;
constexpr int32_t kVideoSampleHeight = 48;
constexpr int32_t kVideoSampleFrames = 90;

// Appends the sample's WebM clip to the resource file: a second each of red, green and
// blue (4:2:0 values of those colours), 440 Hz stereo Vorbis at 48000 Hz; with vp9 the
// stream is named V_VP9. Answers its size.
bool AppendVideoSampleResource(const std::string& path, bool vp9, uint64_t& size)
{
    WebMWriterOptions options;
    options.width = kVideoSampleWidth;
    options.height = kVideoSampleHeight;
    options.frameRate = 30.0;
    options.frameCount = kVideoSampleFrames;
    if (vp9)
        options.videoCodecId = "V_VP9";
    options.fillFrame = [](int32_t frame, uint8_t* y, uint8_t* cb, uint8_t* cr) {
        // Red, green, blue in 4:2:0 (limited range).
        static const uint8_t kColours[3][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}};
        const uint8_t* colour = kColours[std::min(frame / 30, 2)];
        const size_t luma = size_t(kVideoSampleWidth) * size_t(kVideoSampleHeight);
        const size_t chroma = size_t((kVideoSampleWidth + 1) / 2) * size_t((kVideoSampleHeight + 1) / 2);
        std::memset(y, colour[0], luma);
        std::memset(cb, colour[1], chroma);
        std::memset(cr, colour[2], chroma);
    };
    WebMWriterAudioTrack track;
    track.channels = 2;
    track.sampleRate = 48000;
    track.toneHz = 440.0;
    options.audioTracks.push_back(track);
    std::vector<uint8_t> bytes;
    if (!WriteWebMClip(options, bytes))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    size = bytes.size();
    return bool(out);
}

bool WriteSharedAssets(const std::string& path, uint64_t resourceSize, const SampleGameOptions& options, bool skinnedLines, AudioClip& clip,
    uint64_t videoSize)
{
    const bool vorbis = options.audioVorbis;
    const std::string& scene = options.scene;
    clip.SetName("Tone");
    clip.m_LoadType = vorbis ? 1 : 0;
    clip.m_Channels = 1;
    clip.m_Frequency = 44100;
    clip.m_BitsPerSample = 16;
    clip.m_Length = 2.0f;
    clip.m_Resource.m_Source = EngineString("sharedassets0.resource");
    clip.m_Resource.m_Offset = 0;
    clip.m_Resource.m_Size = resourceSize;
    clip.m_CompressionFormat = vorbis ? 1 : 0;
    SerializedFileWriter writer(SampleSettings());
    PreloadData* preload = Make<PreloadData>();
    writer.AddObject(1, *preload);
    writer.AddObject(kSpeakerClipLocalID, clip);
    if (options.audioMixer && !AddSampleAudioMixer(writer))
    {
        DeleteObject(preload);
        return false;
    }
    if (scene == "grid")
        AddFixtureShaderAndMaterial(writer, FixtureShaderKind::InstancedError, FixtureMaterialValues{"GridMaterial", kGridShaderLocalID, "", {}, {}},
            kGridMaterialLocalID);
    // The checker, tinted, through the unlit shader: with its mip chain and filtered
    // bilinearly. The quality level forces anisotropic filtering (a minimum of 9), and
    // without mips the software rasterizer took about 1.8 s a frame to filter the
    // cube's faces that way; with them the picture is the same within a pixel's step.
    std::vector<Texture2D*> textures;
    if (scene == "cube" || scene == "lit" || scene == "ui" || scene == "text" || scene == "gui" || scene == "terrain" || scene == "nav")
    {
        Texture2D* checker = MakeMippedCheckerTexture(kTexFilterBilinear);
        if (checker == nullptr)
        {
            DeleteObject(preload);
            return false;
        }
        textures.push_back(checker);
        writer.AddObject(kCubeTextureLocalID, *checker);
        // The lit scene draws the same checker through the lit shader. --procedural: the
        // cube's material is a procedural one over the same shader (the plain material
        // then lies unused at local id 12664).
        const bool procedural = options.procedural && scene == "cube";
        const FixtureMaterialValues cubeValues{"CubeMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {1.0f, 0.85f, 0.6f, 1.0f}}},
            {{"_MainTex", kCubeTextureLocalID}}};
        AddFixtureShaderAndMaterial(writer, scene == "lit" ? FixtureShaderKind::ForwardLitShadowed : FixtureShaderKind::Unlit, cubeValues,
            procedural ? 12664 : kCubeMaterialLocalID);
        if (procedural && !AddProceduralCubeMaterial(writer, FixtureMaterialValues{"CubeMaterial", kCubeShaderLocalID, "", {}, {}}, kCubeMaterialLocalID))
        {
            DeleteObject(preload);
            return false;
        }
        if (scene == "nav")
        {
            AddFixtureMaterial(writer,
                FixtureMaterialValues{"NavWallMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {0.95f, 0.95f, 1.0f, 1.0f}}}, {{"_MainTex", kCubeTextureLocalID}}},
                kNavWallMaterialLocalID);
            AddFixtureMaterial(writer,
                FixtureMaterialValues{"NavGateMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {1.0f, 0.2f, 0.15f, 1.0f}}}, {{"_MainTex", kCubeTextureLocalID}}},
                kNavGateMaterialLocalID);
        }
        // The GI scene's wall: the checker in a paler tint. Its own material also draws
        // it apart from the plane, each draw with its realtime lightmap scale-offset.
        if (scene == "lit" && options.giScene)
            AddFixtureMaterial(writer,
                FixtureMaterialValues{"WallMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {0.9f, 0.9f, 0.95f, 1.0f}}},
                    {{"_MainTex", kCubeTextureLocalID}}},
                kGIWallMaterialLocalID);
        // The mirror ball's material: the checker faintly under the probe's reflection.
        if (scene == "lit" && options.probes)
            AddFixtureShaderAndMaterial(writer, FixtureShaderKind::ForwardLitReflective,
                FixtureMaterialValues{"ReflectiveMaterial", kReflectiveShaderLocalID, "", {}, {{"_Color", {0.9f, 0.9f, 1.0f, 1.0f}}},
                    {{"_MainTex", kCubeTextureLocalID}}},
                kReflectiveMaterialLocalID);
    }
    // The field's material: the mipped checker tinted, or the tint alone.
    Texture2D* fieldChecker = nullptr;
    if (scene == "field")
    {
        FixtureMaterialValues values{"FieldMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {1.0f, 0.85f, 0.6f, 1.0f}}}};
        if (!options.fieldFlat)
        {
            fieldChecker = MakeMippedCheckerTexture();
            if (fieldChecker == nullptr)
            {
                DeleteObject(preload);
                return false;
            }
            writer.AddObject(kCubeTextureLocalID, *fieldChecker);
            values.textures.push_back({"_MainTex", kCubeTextureLocalID});
        }
        AddFixtureShaderAndMaterial(writer, options.fieldLights == "shadows" ? FixtureShaderKind::ForwardLitShadowed : FixtureShaderKind::ForwardLit,
            values, kCubeMaterialLocalID);
    }
    // The skinned-lines sample: the arm mesh, the checker tinted per object through the
    // unlit shader, the billboard shader's material and the billboard asset drawn with it.
    Mesh* arm = nullptr;
    BillboardAsset* billboard = nullptr;
    if (skinnedLines)
    {
        arm = MakeArmMesh();
        writer.AddObject(kArmMeshLocalID, *arm);
        const std::pair<int64_t, std::vector<float>> tints[3] = {
            {kArmMaterialLocalID, {0.45f, 1.0f, 0.55f, 1.0f}}, {kLineMaterialLocalID, {1.0f, 0.35f, 0.3f, 1.0f}}, {kTrailMaterialLocalID, {0.35f, 0.55f, 1.0f, 1.0f}}};
        for (const auto& [localID, tint] : tints)
            AddFixtureMaterial(writer, FixtureMaterialValues{"SampleTint", kCubeShaderLocalID, "", {}, {{"_Color", tint}}, {{"_MainTex", kCubeTextureLocalID}}},
                localID);
        AddFixtureShaderAndMaterial(writer, FixtureShaderKind::Billboard,
            FixtureMaterialValues{"BillboardMaterial", kBillboardShaderLocalID, "", {}, {{"_Color", {1.0f, 0.9f, 0.25f, 1.0f}}},
                {{"_MainTex", kCubeTextureLocalID}}},
            kBillboardMaterialLocalID);
        constexpr int32_t kBillboardMaterialReference = 0x7FFFFF21;
        LocalFileIdentifiers material({{kBillboardMaterialReference, kBillboardMaterialLocalID}}, 0);
        billboard = Make<BillboardAsset>();
        billboard->SetName("Sign");
        billboard->SetWidth(0.6f);
        billboard->SetHeight(0.6f);
        billboard->SetBottom(0.0f);
        const Vector2f corners[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        billboard->SetVertices(corners, 4);
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        billboard->SetIndices(quad, 6);
        const Vector4f image(0.0f, 0.0f, 1.0f, 1.0f);
        billboard->SetImageTexCoords(&image, 1);
        billboard->SetMaterialPPtr(kBillboardMaterialReference);
        writer.AddObject(kBillboardAssetLocalID, *billboard);
    }
    // The blend-shaped emitter's wave.
    Mesh* wave = nullptr;
    if (options.particleSystem == "skinned" && scene == "cube")
    {
        wave = MakeWaveMesh();
        writer.AddObject(kWaveMeshLocalID, *wave);
    }
    // The fountain's particles: the soft dot through "Quarn/Particles".
    Texture2D* dot = nullptr;
    // The looks' sparks (lit scene): the same material over the fixture's 2 x 2 sheet.
    const bool looks = options.particleSystem.starts_with("looks") && scene == "lit";
    if (((options.particleSystem == "fountain" || options.particleSystem == "cone" || options.particleSystem == "motion" ||
             options.particleSystem == "skinned" || options.legacyParticles) &&
            scene == "cube") ||
        looks)
    {
        dot = looks ? MakeSparkSheetTexture() : MakeSoftDotTexture();
        if (dot == nullptr)
        {
            DeleteObject(preload);
            return false;
        }
        writer.AddObject(kParticleTextureLocalID, *dot);
        AddFixtureShaderAndMaterial(writer, FixtureShaderKind::Particles,
            FixtureMaterialValues{"ParticleMaterial", kParticleShaderLocalID, "", {}, {}, {{"_MainTex", kParticleTextureLocalID}}}, kParticleMaterialLocalID);
    }
    if (options.sky && scene == "cube")
        AddFixtureShaderAndMaterial(writer, FixtureShaderKind::Skybox6, FixtureMaterialValues{"SkyMaterial", kSkyShaderLocalID, "", {}, {}},
            kSkyMaterialLocalID);
    // The flare: three soft dots on one image, from the light towards the screen centre.
    Flare* flare = nullptr;
    Texture2D* flareDot = nullptr;
    if (options.flare && scene == "cube")
    {
        flareDot = MakeSoftDotTexture();
        if (flareDot == nullptr)
        {
            DeleteObject(preload);
            return false;
        }
        flare = static_cast<Flare*>(Object::Produce(&Flare::s_TypeRecord, &Flare::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        flare->SetName("SampleFlare");
        flare->SetTexture(flareDot->GetInstanceID());
        flare->SetTextureLayout(2);
        flare->SetUseFog(false);
        const struct
        {
            float position, size;
            ColorRGBA color;
        } elements[3] = {{0.0f, 12.0f, ColorRGBA(1.0f, 0.95f, 0.8f, 1.0f)}, {0.5f, 4.0f, ColorRGBA(0.4f, 0.8f, 1.0f, 1.0f)},
            {1.3f, 7.0f, ColorRGBA(1.0f, 0.5f, 0.3f, 1.0f)}};
        for (const auto& e : elements)
        {
            FlareElement element;
            element.m_Position = e.position;
            element.m_Size = e.size;
            element.m_Color = e.color;
            element.m_Fade = false;
            flare->GetElements().push_back(element);
        }
        LocalFileIdentifiers local({{flareDot->GetInstanceID(), kFlareTextureLocalID}});
        writer.AddObject(kFlareTextureLocalID, *flareDot);
        writer.AddObject(kFlareLocalID, *flare);
    }
    if (scene == "sprites" && !AddSpriteSceneAssets(writer))
    {
        DeleteObject(preload);
        return false;
    }
    NavMeshData* navMesh = nullptr;
    if (scene == "nav")
    {
        navMesh = BuildNavMeshFixtureFloor();
        if (navMesh == nullptr)
        {
            DeleteObject(preload);
            return false;
        }
        writer.AddObject(kNavMeshDataLocalID, *navMesh);
    }
    AnimationClip* slide = options.animation.empty() ? nullptr : MakeSlideClip(options);
    if (slide != nullptr)
        writer.AddObject(kSlideClipLocalID, *slide);
    if (IsAnimatorSample(options))
    {
        AnimationClip* rest = MakeAnimatorClip("Rest", Vector3f(0.0f, 0.0f, 0.0f), 0.0f, nullptr);
        AnimationClip* turn = MakeAnimatorClip("Turn", Vector3f(0.6f, 0.3f, 0.0f), 30.0f * 3.14159265f / 180.0f, "TurnDone");
        AnimatorController* controller = MakeCubeController(options, *rest, *turn);
        {
            LocalFileIdentifiers local({{rest->GetInstanceID(), kRestClipLocalID}, {turn->GetInstanceID(), kTurnClipLocalID},
                {kTurnEnterBehaviourReference, kTurnEnterBehaviourLocalID}});
            writer.AddObject(kRestClipLocalID, *rest);
            writer.AddObject(kTurnClipLocalID, *turn);
            writer.AddObject(kCubeControllerLocalID, *controller);
        }
        // The behaviour asset: no GameObject, its script in the managers' assets.
        writer.AddExternal("globalgamemanagers.assets");
        const TypeTree behaviourTree = FieldlessBehaviourTypeTree();
        const int32_t behaviourType = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, &behaviourTree, int16_t(writer.AddScriptType(1, kTurnEnterScriptLocalID)));
        const std::vector<uint8_t> behaviourData = StoredFieldlessBehaviour(0, kTurnEnterScriptLocalID);
        writer.AddObjectData(kTurnEnterBehaviourLocalID, behaviourType, behaviourData.data(), behaviourData.size());
        for (Object* object : {static_cast<Object*>(controller), static_cast<Object*>(turn), static_cast<Object*>(rest)})
            DeleteObject(object);
    }
    if (IsDirectorSample(options))
    {
        // --animation director: the clip Turn and the director's asset TurnAsset playing it.
        AnimationClip* turn = MakeAnimatorClip("Turn", Vector3f(0.6f, 0.3f, 0.0f), 30.0f * 3.14159265f / 180.0f, "TurnDone");
        writer.AddObject(kTurnClipLocalID, *turn);
        writer.AddExternal("globalgamemanagers.assets");
        // The file carries type trees, which the asset's fields are read through: its
        // type's tree is a behaviour's with the field clip after it.
        const TypeTree assetTree = TurnAssetTypeTree();
        const int32_t assetType =
            writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, &assetTree, int16_t(writer.AddScriptType(1, kTurnEnterScriptLocalID)));
        // No GameObject; its field clip names Turn in this file.
        std::vector<uint8_t> assetData = StoredFieldlessBehaviour(0, kTurnEnterScriptLocalID);
        const int32_t sameFile = 0;
        Append(assetData, &sameFile, 4);
        Append(assetData, &kTurnClipLocalID, 8);
        writer.AddObjectData(kTurnAssetLocalID, assetType, assetData.data(), assetData.size());
        DeleteObject(turn);
    }
    Avatar* robotAvatar = options.avatars ? MakeRobotAvatar() : nullptr;
    if (robotAvatar != nullptr)
        writer.AddObject(kRobotAvatarLocalID, *robotAvatar);
    std::vector<Object*> terrainAssets;
    if (scene == "terrain" && !AddTerrainSampleAssets(writer, options.terrainFlat, options.terrainTrees, terrainAssets))
    {
        for (Object* object : terrainAssets)
            DeleteObject(object);
        if (robotAvatar != nullptr)
            DeleteObject(robotAvatar);
        DeleteObject(preload);
        return false;
    }
    VideoClip* videoClip = nullptr;
    if (videoSize != 0)
    {
        videoClip = Make<VideoClip>();
        videoClip->SetName("Colours");
        videoClip->SetOriginalPath(EngineString("Assets/Colours.webm"));
        videoClip->SetProxySize(kVideoSampleWidth, kVideoSampleHeight);
        videoClip->SetFrameCount(kVideoSampleFrames);
        videoClip->SetFrameRate(30.0);
        videoClip->SetFormat(kVideoMediaFormatWebM);
        videoClip->SetAudioTrackCount(1);
        videoClip->SetAudioChannelCount(0, 2);
        videoClip->SetAudioSampleRate(0, 48000);
        videoClip->SetExternalResources(EngineString("sharedassets0.resource"), resourceSize, videoSize);
        writer.AddObject(kVideoSampleClipLocalID, *videoClip);
    }
    const bool written = writer.WriteToFile(path.c_str());
    if (robotAvatar != nullptr)
        DeleteObject(robotAvatar);
    if (videoClip != nullptr)
        DeleteObject(videoClip);
    for (Object* object : terrainAssets)
        DeleteObject(object);
    if (navMesh != nullptr)
        DeleteObject(navMesh);
    if (slide != nullptr)
        DeleteObject(slide);
    if (billboard != nullptr)
        DeleteObject(billboard);
    if (dot != nullptr)
        DeleteObject(dot);
    if (flare != nullptr)
        DeleteObject(flare);
    if (flareDot != nullptr)
        DeleteObject(flareDot);
    if (arm != nullptr)
        DeleteObject(arm);
    if (wave != nullptr)
        DeleteObject(wave);
    for (Texture2D* texture : textures)
        DeleteObject(texture);
    if (fieldChecker != nullptr)
        DeleteObject(fieldChecker);
    DeleteObject(preload);
    return written;
}

// A scene's external files, in the order its references number them: the managers'
// assets (1), the shared assets (2) and the built-in resources (3).
void AddSceneExternals(SerializedFileWriter& writer)
{
    writer.AddExternal("globalgamemanagers.assets");
    writer.AddExternal("sharedassets0.assets");
    writer.AddExternal("library/quarn default resources");
}

// Deletes objects that were never woken, one by one: the components first, then the
// GameObjects.
void DeleteComponentsThenGameObjects(const std::vector<Object*>& objects)
{
    std::vector<Object*> gameObjects;
    for (Object* object : objects)
    {
        if (dynamic_cast<GameObject*>(object) != nullptr)
            gameObjects.push_back(object);
        else
            DeleteObject(object);
    }
    for (Object* object : gameObjects)
        DeleteObject(object);
}

// The field scene (SampleGame.h). Local ids in the order the objects are made; the
// mesh and material references are written by the identifiers' stand-ins.
bool WriteFieldScene(const std::string& path, const SampleGameOptions& options)
{
    constexpr int32_t kCubeReference = 0x7FFFFF01;
    constexpr int32_t kMaterialReference = 0x7FFFFF03;
    std::vector<Object*> objects;
    std::map<int32_t, int64_t> localIDs;
    auto keep = [&](Object* object) {
        objects.push_back(object);
        localIDs.insert({object->GetInstanceID(), int64_t(objects.size())});
    };
    auto makeGameObject = [&](const char* name, const Vector3f& position, const Quaternionf& rotation) {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName(name);
        gameObject->SetSelfActiveInternal(true);
        Transform* transform = Make<Transform>();
        transform->SetSerializedPose(position, rotation, Vector3f(1.0f, 1.0f, 1.0f));
        gameObject->AppendComponentEntry(transform);
        keep(gameObject);
        keep(transform);
        return gameObject;
    };
    const int count = options.fieldCount;
    int side = 1;
    while (side * side < count)
        ++side;
    const float half = 0.5f * kFieldSpacing * float(side - 1);
    auto cubePosition = [&](int i) {
        return Vector3f(kFieldSpacing * float(i % side) - half, kFieldSpacing * float(i / side) - half, 0.0f);
    };
    // --static-batch: the combined meshes, made the way a build combines static
    // geometry (whole meshes moved into world space, one submesh per cube), stored in
    // the scene after the other objects. Each batch keeps its vertices within 16-bit
    // indices.
    std::vector<Mesh*> batches;
    if (options.fieldStaticBatch)
    {
        Mesh* cubeMesh = MakeBuiltinPrimitiveMesh("Cube");
        if (cubeMesh == nullptr)
            return false;
        const int cubeVertices = int(cubeMesh->GetVertexCount());
        const int perBatch = std::max(1, 65535 / cubeVertices);
        for (int first = 0; first < count; first += perBatch)
        {
            const int n = std::min(perBatch, count - first);
            std::vector<CombineInstance> entries(static_cast<size_t>(n));
            for (int j = 0; j < n; ++j)
            {
                entries[size_t(j)].mesh = cubeMesh;
                entries[size_t(j)].transform.SetTranslate(cubePosition(first + j));
                entries[size_t(j)].vertexOffset = j * cubeVertices;
            }
            Mesh* combined = Make<Mesh>();
            CombineVertices(entries.data(), entries.size(), FormatString("Combined Mesh (root: scene) %d", int(batches.size())).c_str(), *combined,
                true, true);
            CombineIndices(entries.data(), entries.size(), *combined, false, true);
            batches.push_back(combined);
        }
        DeleteObject(cubeMesh);
    }
    const int perBatch = batches.empty() ? 1 : batches[0]->GetSubMeshCount();
    // Stand-ins for the batches' local ids until the objects' ids are known.
    constexpr int32_t kFirstBatchReference = 0x7FFF0000;
    for (int i = 0; i < count; ++i)
    {
        GameObject* cube = makeGameObject(FormatString("Field Cube %d", i).c_str(), cubePosition(i), Quaternionf::identity);
        MeshFilter* filter = Make<MeshFilter>();
        filter->SetSharedMesh(batches.empty() ? kCubeReference : kFirstBatchReference + i / perBatch);
        cube->AppendComponentEntry(filter);
        keep(filter);
        MeshRenderer* renderer = Make<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(kMaterialReference, 0);
        if (!batches.empty())
            renderer->SetStaticBatchInfo(i % perBatch, 1);
        cube->AppendComponentEntry(renderer);
        keep(renderer);
    }
    // The camera's vertical field of view is 60 degrees: at distance d it sees 2 d
    // tan(30) = 1.15 d of height, so d = 1.1 times the field's extent keeps a margin.
    const float extent = kFieldSpacing * float(side) + 1.0f;
    const float distance = 1.1f * extent;
    GameObject* eye = makeGameObject("Main Camera", Vector3f(0.0f, 0.0f, -distance), Quaternionf::identity);
    eye->SetTag(5);
    Camera* camera = Make<Camera>();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
    camera->SetAllowHDR(false);
    camera->SetAllowMSAA(false);
    camera->SetFar(distance + 10.0f);
    camera->SetRenderingPath(kRenderPathForward);
    eye->AppendComponentEntry(camera);
    keep(camera);
    auto* timer = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    eye->AppendComponentEntry(timer);
    const int64_t eyeLocalID = localIDs.at(eye->GetInstanceID());
    // The sun: 40 degrees down about x, then 30 degrees about y, from behind the
    // camera's left shoulder.
    GameObject* sun = makeGameObject("Light", Vector3f(0.0f, 0.0f, -distance),
        Quaternionf(0.33036609f, 0.24321035f, -0.08852133f, 0.90767337f));
    Light* sunLight = Make<Light>();
    sunLight->Reset();
    sunLight->SetType(kLightDirectional);
    sunLight->SetColor(ColorRGBA(1.0f, 0.96f, 0.9f, 1.0f));
    sunLight->SetIntensity(0.9f);
    const bool shadows = options.fieldLights == "shadows";
    sunLight->SetShadows(shadows ? kLightShadowsHard : kLightShadowsNone);
    sun->AppendComponentEntry(sunLight);
    keep(sunLight);
    if (shadows)
    {
        // The lit scene's red point light, in front of the field's centre, reaching a
        // third of the way across it (drawn per pixel).
        GameObject* lamp = makeGameObject("Red Light", Vector3f(0.0f, 0.0f, -1.5f), Quaternionf::identity);
        Light* lampLight = Make<Light>();
        lampLight->Reset();
        lampLight->SetType(kLightPoint);
        lampLight->SetColor(ColorRGBA(1.0f, 0.1f, 0.05f, 1.0f));
        lampLight->SetIntensity(2.0f);
        lampLight->SetRange(std::max(4.0f, extent / 3.0f));
        lampLight->SetRenderMode(kLightRenderImportant);
        lamp->AppendComponentEntry(lampLight);
        keep(lampLight);
    }
    // The timer's stored bytes follow the objects.
    const int64_t timerLocalID = int64_t(objects.size()) + 1;
    localIDs.insert({timer->GetInstanceID(), timerLocalID});
    for (size_t b = 0; b < batches.size(); ++b)
        localIDs.insert({kFirstBatchReference + int32_t(b), timerLocalID + 1 + int64_t(b)});
    bool written = false;
    {
        LocalFileIdentifiers material({{kMaterialReference, kCubeMaterialLocalID}}, 2);
        LocalFileIdentifiers mesh({{kCubeReference, kBuiltinCubeLocalID}}, 3);
        LocalFileIdentifiers identifiers(localIDs);
        // Without type trees: the timer's stored bytes (its count among them) are read
        // as streamed.
        SerializedFileWriteSettings settings = SampleSettings();
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        AddSceneExternals(writer);
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kFieldTimerScriptLocalID)));
        std::vector<uint8_t> data = StoredFieldlessBehaviour(eyeLocalID, kFieldTimerScriptLocalID);
        const int32_t storedCount = count;
        Append(data, &storedCount, 4);
        writer.AddObjectData(timerLocalID, type, data.data(), data.size());
        for (size_t b = 0; b < batches.size(); ++b)
            writer.AddObject(timerLocalID + 1 + int64_t(b), *batches[b]);
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: deleted one by one, components before their GameObjects.
    for (Mesh* batch : batches)
        DeleteObject(batch);
    DeleteObject(timer);
    DeleteComponentsThenGameObjects(objects);
    return written;
}

// The sprites scene (SampleGame.h): an orthographic camera 4.8 units high over sprite
// renderers at z 0 drawing the shared sprites through the sprite material; the camera's
// SpriteSteps script holds the atlas and the checker. "Group Back" (order 0) and "Group
// Front" (order 2) lie under "Group" (a sorting group of order 0) and overlap "Between"
// (order 1): sorted as one, the group draws below it.
bool WriteSpritesScene(const std::string& path, const SampleGameOptions& options)
{
    constexpr int32_t kMaterialReference = 0x7FFFFF41;
    constexpr int32_t kSquareReference = 0x7FFFFF42;
    constexpr int32_t kCornerReference = 0x7FFFFF43;
    constexpr int32_t kLateReference = 0x7FFFFF44;
    std::vector<Object*> objects;
    std::map<int32_t, int64_t> localIDs;
    auto keep = [&](Object* object) {
        objects.push_back(object);
        localIDs.insert({object->GetInstanceID(), int64_t(objects.size())});
    };
    auto makeGameObject = [&](const char* name, const Vector3f& position, Transform* father) {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName(name);
        gameObject->SetSelfActiveInternal(true);
        Transform* transform = Make<Transform>();
        transform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        if (father != nullptr)
        {
            transform->SetParentInternal(father);
            father->GetChildrenInternal().push_back(transform);
        }
        gameObject->AppendComponentEntry(transform);
        keep(gameObject);
        keep(transform);
        return gameObject;
    };
    auto makeSprite = [&](const char* name, const Vector3f& position, int32_t sprite, int16_t order, Transform* father) {
        GameObject* gameObject = makeGameObject(name, position, father);
        SpriteRenderer* renderer = Make<SpriteRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(kMaterialReference, 0);
        renderer->SetSprite(sprite);
        renderer->SetSortingOrder(order);
        gameObject->AppendComponentEntry(renderer);
        keep(renderer);
        return gameObject;
    };
    GameObject* eye = makeGameObject("Main Camera", Vector3f(0.0f, 0.0f, -10.0f), nullptr);
    eye->SetTag(5);
    Camera* camera = Make<Camera>();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
    camera->SetAllowHDR(false);
    camera->SetAllowMSAA(false);
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(2.4f);
    camera->SetFar(20.0f);
    camera->SetRenderingPath(kRenderPathForward);
    eye->AppendComponentEntry(camera);
    keep(camera);
    auto* steps = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    eye->AppendComponentEntry(steps);
    const int64_t eyeLocalID = localIDs.at(eye->GetInstanceID());

    makeSprite("Simple", Vector3f(-2.3f, 1.4f, 0.0f), kSquareReference, 0, nullptr);
    makeSprite("Tinted", Vector3f(-0.7f, 1.4f, 0.0f), kCornerReference, 0, nullptr);
    makeSprite("Sliced", Vector3f(1.5f, 1.4f, 0.0f), kSquareReference, 0, nullptr);
    makeSprite("Tiled", Vector3f(1.5f, 0.0f, 0.0f), kSquareReference, 0, nullptr);
    makeSprite("Late", Vector3f(-2.0f, -0.2f, 0.0f), kLateReference, 0, nullptr);
    GameObject* group = makeGameObject("Group", Vector3f(0.4f, -1.5f, 0.0f), nullptr);
    Transform* groupTransform = group->QueryComponent<Transform>();
    if (options.sortingGroup)
    {
        SortingGroup* sorting = Make<SortingGroup>();
        group->AppendComponentEntry(sorting);
        keep(sorting);
    }
    makeSprite("Group Back", Vector3f(-0.35f, 0.0f, 0.0f), kSquareReference, 0, groupTransform);
    makeSprite("Group Front", Vector3f(0.35f, 0.0f, 0.0f), kSquareReference, 2, groupTransform);
    makeSprite("Between", Vector3f(0.4f, -1.05f, 0.0f), kSquareReference, 1, nullptr);

    const int64_t stepsLocalID = int64_t(objects.size()) + 1;
    localIDs.insert({steps->GetInstanceID(), stepsLocalID});
    bool written = false;
    {
        LocalFileIdentifiers shared({{kMaterialReference, kSpriteMaterialLocalID}, {kSquareReference, kSquareSpriteLocalID},
                                        {kCornerReference, kCornerSpriteLocalID}, {kLateReference, kLateSpriteLocalID}},
            2);
        LocalFileIdentifiers identifiers(localIDs);
        // Without type trees: the script's stored bytes are read as streamed.
        SerializedFileWriteSettings settings = SampleSettings();
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        AddSceneExternals(writer);
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        // The script's fields: the atlas and the checker, both in the shared assets.
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kSpriteStepsScriptLocalID)));
        std::vector<uint8_t> data = StoredFieldlessBehaviour(eyeLocalID, kSpriteStepsScriptLocalID);
        const int32_t sharedFile = 2;
        for (const int64_t localID : {kLateAtlasLocalID, kSpriteCheckerLocalID})
        {
            Append(data, &sharedFile, 4);
            Append(data, &localID, 8);
        }
        writer.AddObjectData(stepsLocalID, type, data.data(), data.size());
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: the hierarchy unlinked, then deleted one by one, components first.
    for (Object* object : objects)
        if (Transform* transform = dynamic_cast<Transform*>(object))
        {
            transform->SetParentInternal(nullptr);
            transform->GetChildrenInternal().clear();
        }
    DeleteObject(steps);
    DeleteComponentsThenGameObjects(objects);
    return written;
}

// The nav scene (SampleGame.h): the scene's NavMeshSettings naming the shared
// NavMeshData, and "Walker" at (-10, 0, 0): the built-in cylinder with a NavMeshAgent
// (radius 0.5, speed 3.5) and its WalkerSteps script; with --nav-obstacle the carving
// box "Gate" in the wall's gap and the OffMeshLink "Ladder" across the wall.
bool WriteNavScene(const std::string& path, const SampleGameOptions& options)
{
    constexpr int32_t kNavMeshDataReference = 0x7FFFFF51;
    constexpr int32_t kCylinderReference = 0x7FFFFF52;
    constexpr int32_t kCubeReference = 0x7FFFFF53;
    constexpr int32_t kWalkerMaterialReference = 0x7FFFFF54;
    constexpr int32_t kWallMaterialReference = 0x7FFFFF56;
    constexpr int32_t kGateMaterialReference = 0x7FFFFF57;
    std::vector<Object*> objects;
    std::map<int32_t, int64_t> localIDs;
    auto keep = [&](Object* object) {
        objects.push_back(object);
        localIDs.insert({object->GetInstanceID(), int64_t(objects.size())});
    };
    NavMeshSettings* settings = Make<NavMeshSettings>();
    settings->m_NavMeshData = kNavMeshDataReference;
    keep(settings);
    GameObject* walker = Make<GameObject>();
    walker->SetName("Walker");
    walker->SetSelfActiveInternal(true);
    keep(walker);
    Transform* transform = Make<Transform>();
    transform->SetSerializedPose(Vector3f(-10.0f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    walker->AppendComponentEntry(transform);
    keep(transform);
    MeshFilter* filter = Make<MeshFilter>();
    filter->SetSharedMesh(kCylinderReference);
    walker->AppendComponentEntry(filter);
    keep(filter);
    MeshRenderer* walkerLook = Make<MeshRenderer>();
    walkerLook->SetMaterialCount(1);
    walkerLook->SetMaterialPPtrAt(kWalkerMaterialReference, 0);
    walker->AppendComponentEntry(walkerLook);
    keep(walkerLook);
    // The wall the nav mesh was built around, drawn: built-in cubes scaled to the boxes
    // of the navmesh set's sources (along x = 0, its gap at z 4 to 8; the floor is the
    // camera's clear colour).
    auto box = [&](const char* name, const Vector3f& centre, const Vector3f& size, int32_t material) {
        GameObject* object = Make<GameObject>();
        object->SetName(name);
        object->SetSelfActiveInternal(true);
        keep(object);
        Transform* pose = Make<Transform>();
        pose->SetSerializedPose(centre, Quaternionf::identity, size);
        object->AppendComponentEntry(pose);
        keep(pose);
        MeshFilter* mesh = Make<MeshFilter>();
        mesh->SetSharedMesh(kCubeReference);
        object->AppendComponentEntry(mesh);
        keep(mesh);
        MeshRenderer* look = Make<MeshRenderer>();
        look->SetMaterialCount(1);
        look->SetMaterialPPtrAt(material, 0);
        object->AppendComponentEntry(look);
        keep(look);
    };
    box("Wall South", Vector3f(0.0f, 1.0f, -8.0f), Vector3f(0.5f, 2.0f, 24.0f), kWallMaterialReference);
    box("Wall North", Vector3f(0.0f, 1.0f, 14.0f), Vector3f(0.5f, 2.0f, 12.0f), kWallMaterialReference);
    // The camera high over the middle looking straight down (+z up the window, +x to
    // the right): the walker's start and goal, the gap and the ladder all in view.
    {
        GameObject* eye = Make<GameObject>();
        eye->SetName("Main Camera");
        eye->SetTag(5);
        eye->SetSelfActiveInternal(true);
        keep(eye);
        Transform* eyePose = Make<Transform>();
        eyePose->SetSerializedPose(Vector3f(0.0f, 20.0f, -1.0f), Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f), Vector3f(1.0f, 1.0f, 1.0f));
        eye->AppendComponentEntry(eyePose);
        keep(eyePose);
        Camera* camera = Make<Camera>();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
        camera->SetAllowHDR(false);
        camera->SetAllowMSAA(false);
        camera->SetFar(40.0f);
        camera->SetRenderingPath(kRenderPathForward);
        eye->AppendComponentEntry(camera);
        keep(camera);
    }
    NavMeshAgent* agent = Make<NavMeshAgent>();
    agent->SetRadius(0.5f);
    agent->SetSpeed(3.5f);
    walker->AppendComponentEntry(agent);
    keep(agent);
    if (options.navObstacle)
    {
        auto placed = [&](const char* name, const Vector3f& at) {
            GameObject* object = Make<GameObject>();
            object->SetName(name);
            object->SetSelfActiveInternal(true);
            keep(object);
            Transform* pose = Make<Transform>();
            pose->SetSerializedPose(at, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            object->AppendComponentEntry(pose);
            keep(pose);
            return std::make_pair(object, pose);
        };
        GameObject* gate = placed("Gate", Vector3f(0.0f, 0.0f, 6.0f)).first;
        NavMeshObstacle* obstacle = Make<NavMeshObstacle>();
        obstacle->SetShape(NavMeshObstacle::kShapeBox);
        obstacle->SetExtents(Vector3f(0.5f, 1.0f, 2.25f));
        obstacle->SetCarving(true);
        gate->AppendComponentEntry(obstacle);
        keep(obstacle);
        Transform* start = placed("Ladder Start", Vector3f(-1.0f, 0.0f, -10.0f)).second;
        Transform* end = placed("Ladder End", Vector3f(1.0f, 0.0f, -10.0f)).second;
        GameObject* ladder = placed("Ladder", Vector3f(0.0f, 0.0f, -10.0f)).first;
        OffMeshLink* link = Make<OffMeshLink>();
        link->SetStartTransform(start);
        link->SetEndTransform(end);
        ladder->AppendComponentEntry(link);
        keep(link);
        // The gate's and the ladder's looks: the obstacle's box, and a plank across
        // the wall between the link's ends.
        box("Gate Look", Vector3f(0.0f, 0.0f, 6.0f), Vector3f(1.0f, 2.0f, 4.5f), kGateMaterialReference);
        box("Ladder Look", Vector3f(0.0f, 2.05f, -10.0f), Vector3f(2.0f, 0.1f, 0.6f), kGateMaterialReference);
    }
    auto* steps = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    walker->AppendComponentEntry(steps);
    const int64_t walkerLocalID = localIDs.at(walker->GetInstanceID());
    const int64_t stepsLocalID = int64_t(objects.size()) + 1;
    localIDs.insert({steps->GetInstanceID(), stepsLocalID});
    bool written = false;
    {
        LocalFileIdentifiers shared({{kNavMeshDataReference, kNavMeshDataLocalID}, {kWalkerMaterialReference, kCubeMaterialLocalID},
                                        {kWallMaterialReference, kNavWallMaterialLocalID},
                                        {kGateMaterialReference, kNavGateMaterialLocalID}},
            2);
        LocalFileIdentifiers builtin({{kCylinderReference, kBuiltinCylinderLocalID}, {kCubeReference, kBuiltinCubeLocalID}}, 3);
        LocalFileIdentifiers identifiers(localIDs);
        SerializedFileWriteSettings writeSettings = SampleSettings();
        writeSettings.typeTrees = false;
        SerializedFileWriter writer(writeSettings);
        AddSceneExternals(writer);
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kWalkerStepsScriptLocalID)));
        const std::vector<uint8_t> data = StoredFieldlessBehaviour(walkerLocalID, kWalkerStepsScriptLocalID);
        writer.AddObjectData(stepsLocalID, type, data.data(), data.size());
        written = writer.WriteToFile(path.c_str());
    }
    DeleteObject(steps);
    DeleteComponentsThenGameObjects(objects);
    return written;
}

// The grid scene (SampleGame.h). The mesh and material references are written by
// stand-in instance ids mapped to their files' local ids.
bool WriteGridScene(const std::string& path)
{
    constexpr int32_t kCubeReference = 0x7FFFFF01;
    constexpr int32_t kMaterialReference = 0x7FFFFF03;
    std::vector<Object*> objects;
    std::map<int32_t, int64_t> localIDs;
    SerializedFileWriter writer(SampleSettings());
    AddSceneExternals(writer);
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column)
        {
            GameObject* cube = Make<GameObject>();
            cube->SetName(FormatString("Grid Cube %d,%d", column, row).c_str());
            cube->SetSelfActiveInternal(true);
            Transform* transform = Make<Transform>();
            transform->SetSerializedPose(Vector3f(kGridSpacing * (float(column) - float(kGridColumns - 1) / 2.0f),
                                             kGridSpacing * (float(row) - float(kGridRows - 1) / 2.0f), 0.0f),
                Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            cube->AppendComponentEntry(transform);
            MeshFilter* filter = Make<MeshFilter>();
            filter->SetSharedMesh(kCubeReference);
            cube->AppendComponentEntry(filter);
            MeshRenderer* renderer = Make<MeshRenderer>();
            renderer->SetMaterialCount(1);
            renderer->SetMaterialPPtrAt(kMaterialReference, 0);
            cube->AppendComponentEntry(renderer);
            for (Object* object : {static_cast<Object*>(cube), static_cast<Object*>(transform), static_cast<Object*>(filter),
                     static_cast<Object*>(renderer)})
            {
                const int64_t localID = int64_t(objects.size()) + 1;
                localIDs.insert({object->GetInstanceID(), localID});
                objects.push_back(object);
            }
        }
    // The camera where render-probe's stands: at (0, 0, -10) looking along +z with the
    // default 60 degree field of view, which holds the whole grid.
    GameObject* eye = Make<GameObject>();
    eye->SetName("Main Camera");
    eye->SetTag(5);
    eye->SetSelfActiveInternal(true);
    Transform* eyeTransform = Make<Transform>();
    eyeTransform->SetSerializedPose(Vector3f(0.0f, 0.0f, -10.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    eye->AppendComponentEntry(eyeTransform);
    Camera* camera = Make<Camera>();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
    camera->SetAllowHDR(false);
    camera->SetAllowMSAA(false);
    camera->SetFar(20.0f);
    camera->SetRenderingPath(kRenderPathForward);
    eye->AppendComponentEntry(camera);
    for (Object* object : {static_cast<Object*>(eye), static_cast<Object*>(eyeTransform), static_cast<Object*>(camera)})
    {
        localIDs.insert({object->GetInstanceID(), int64_t(objects.size()) + 1});
        objects.push_back(object);
    }
    bool written = false;
    {
        LocalFileIdentifiers material({{kMaterialReference, kGridMaterialLocalID}}, 2);
        LocalFileIdentifiers mesh({{kCubeReference, kBuiltinCubeLocalID}}, 3);
        LocalFileIdentifiers identifiers(localIDs);
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: deleted one by one, components first.
    for (size_t i = objects.size(); i-- > 0;)
        DeleteObject(objects[i]);
    return written;
}

// One root game object with its transform, each referring to the other, and the
// active "Cube" whose script moves and turns its Transform by its stored steps; the
// active "Speaker" whose 2D source plays the shared clip on awake.
// Occlusion data as stored (streamed): an empty name, a kit tome of one object cut
// short by four bytes, no scenes.
std::vector<uint8_t> StoredTruncatedOcclusionData()
{
    const int32_t object = 0;
    dynamic_array<uint8_t> tome(kMemTempAlloc);
    occlusion_kit::WriteTome(&object, nullptr, 1, nullptr, 0, tome);
    const uint32_t size = uint32_t(tome.size() - 4);
    std::vector<uint8_t> stored(8, 0);
    std::memcpy(stored.data() + 4, &size, 4);
    stored.insert(stored.end(), tome.begin(), tome.begin() + size);
    stored.resize((stored.size() + 3) / 4 * 4, 0);
    stored.insert(stored.end(), 4, 0);
    return stored;
}

// Occlusion data as stored (streamed) for one scene baked alone: an empty name, a
// whole kit tome whose objects are the static renderers 0 to count - 1 (the kit sees
// every object, so no boxes are needed), and the scene table's one entry naming them.
std::vector<uint8_t> StoredWholeOcclusionData(int32_t rendererCount)
{
    std::vector<int32_t> objects(static_cast<size_t>(rendererCount));
    for (int32_t i = 0; i < rendererCount; ++i)
        objects[size_t(i)] = i;
    dynamic_array<uint8_t> tome(kMemTempAlloc);
    occlusion_kit::WriteTome(objects.data(), nullptr, objects.size(), nullptr, 0, tome);
    const uint32_t size = uint32_t(tome.size());
    std::vector<uint8_t> stored(8, 0);
    std::memcpy(stored.data() + 4, &size, 4);
    stored.insert(stored.end(), tome.begin(), tome.end());
    stored.resize((stored.size() + 3) / 4 * 4, 0);
    const int32_t scene[5] = {1, 0, rendererCount, 0, 0}; // entries, indexRenderers, sizeRenderers, indexPortals, sizePortals
    Append(stored, scene, sizeof(scene));
    Append(stored, kOcclusionSceneGUID, sizeof(kOcclusionSceneGUID));
    return stored;
}

bool WriteScene(const std::string& path, const SampleGameOptions& options, AudioClip& speakerClip)
{
    GameObject* gameObject = Make<GameObject>();
    gameObject->SetName("Sample");
    Transform* transform = Make<Transform>();
    gameObject->AddComponentAtEnd(transform);
    GameObject* cube = Make<GameObject>();
    cube->SetName("Cube");
    cube->SetSelfActiveInternal(true);
    Transform* cubeTransform = Make<Transform>();
    cube->AppendComponentEntry(cubeTransform);
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    cube->AppendComponentEntry(behaviour);
    auto* physicsBehaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    cube->AppendComponentEntry(physicsBehaviour);
    // --procedural: the check that changes the procedural material's checker once.
    MonoBehaviour* proceduralCheck = nullptr;
    if (options.procedural && options.scene == "cube")
    {
        proceduralCheck = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        cube->AppendComponentEntry(proceduralCheck);
    }
    // --xr: the checks of what scripts see of the XR device.
    MonoBehaviour* xrChecks = nullptr;
    if (!options.xrDevice.empty() && options.scene == "cube")
    {
        xrChecks = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        cube->AppendComponentEntry(xrChecks);
    }
    // --animation: the cube's Animation plays the shared clip "Slide" on awake.
    constexpr int32_t kSlideClipReference = 0x7FFFFF21;
    constexpr int32_t kCubeControllerReference = 0x7FFFFF90;
    Animation* slideAnimation = nullptr;
    Animator* cubeAnimator = nullptr;
    if (IsAnimatorSample(options))
    {
        // --animation animator: the cube's Animator plays CubeController.
        cubeAnimator = Make<Animator>();
        cubeAnimator->SetControllerInstanceID(kCubeControllerReference);
        cube->AppendComponentEntry(cubeAnimator);
    }
    // --animation director: the cube's Animator has no controller; its PlayableDirector
    // plays TurnAsset on awake (--still: not), holding at the end, the asset's output
    // bound to the Animator. The asset stands here as an object of its own whose
    // instance id the shared file's local id replaces.
    PlayableDirector* cubeDirector = nullptr;
    MonoBehaviour* turnAssetStandIn = nullptr;
    if (IsDirectorSample(options))
    {
        cubeAnimator = Make<Animator>();
        cube->AppendComponentEntry(cubeAnimator);
        turnAssetStandIn = Make<MonoBehaviour>();
        cubeDirector = Make<PlayableDirector>();
        cubeDirector->SetPlayableAsset(turnAssetStandIn);
        cubeDirector->SetGenericBinding(turnAssetStandIn, cubeAnimator);
        cubeDirector->SetWrapMode(0);
        cubeDirector->SetPlayOnAwake(!options.still);
        cube->AppendComponentEntry(cubeDirector);
    }
    else if (!options.animation.empty() && !IsDirectorSample(options))
    {
        slideAnimation = Make<Animation>();
        ClipReferenceByID slide;
        slide.instanceID = kSlideClipReference;
        slideAnimation->GetClips().push_back(slide);
        slideAnimation->SetClipInstanceID(kSlideClipReference);
        slideAnimation->SetPlayAutomatically(true);
        cube->AppendComponentEntry(slideAnimation);
    }
    GameObject* speaker = Make<GameObject>();
    speaker->SetName("Speaker");
    speaker->SetSelfActiveInternal(true);
    Transform* speakerTransform = Make<Transform>();
    speaker->AppendComponentEntry(speakerTransform);
    AudioSource* source = Make<AudioSource>();
    source->m_AudioClip.instanceID = speakerClip.GetInstanceID();
    // The video sample's sound is the clip's alone.
    const bool videoSample = options.video && options.scene == "cube";
    source->m_PlayOnAwake = !videoSample;
    // The mixer's group Music, in the shared assets.
    constexpr int32_t kMusicGroupReference = 0x7FFFFF41;
    if (options.audioMixer)
        source->m_OutputAudioMixerGroup.instanceID = kMusicGroupReference;
    speaker->AppendComponentEntry(source);
    // The 3D set-up: the Speaker at the given place, heard fully in 3D by a listener
    // at the origin facing +z.
    GameObject* ear = nullptr;
    Transform* earTransform = nullptr;
    AudioListener* listener = nullptr;
    if (options.audio3D)
    {
        speakerTransform->SetSerializedPose(
            Vector3f(options.speakerPosition[0], options.speakerPosition[1], options.speakerPosition[2]), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        source->SetSpatialBlend(1.0f);
        ear = Make<GameObject>();
        ear->SetName("Listener");
        ear->SetSelfActiveInternal(true);
        earTransform = Make<Transform>();
        ear->AppendComponentEntry(earTransform);
        listener = Make<AudioListener>();
        ear->AppendComponentEntry(listener);
    }
    // The cube scene: the Cube drawn (the built-in cube mesh, the unlit checker
    // material) by a camera looking down at it from behind, clearing to a solid colour.
    constexpr int32_t kCubeMeshReference = 0x7FFFFF11;
    constexpr int32_t kCubeMaterialReference = 0x7FFFFF12;
    const bool drawn = options.scene == "cube" || options.scene == "lit" || options.scene == "ui" || options.scene == "text" || options.scene == "gui" ||
        options.scene == "terrain";
    MeshFilter* cubeFilter = nullptr;
    MeshRenderer* cubeRenderer = nullptr;
    GameObject* eye = nullptr;
    Transform* eyeTransform = nullptr;
    Camera* camera = nullptr;
    // --camera-buffer or --copy-texture: the Cube's extra script, at local id 60.
    MonoBehaviour* cubeCommandBuffer = nullptr;
    if (drawn)
    {
        cubeFilter = Make<MeshFilter>();
        cubeFilter->SetSharedMesh(kCubeMeshReference);
        cube->AppendComponentEntry(cubeFilter);
        cubeRenderer = Make<MeshRenderer>();
        cubeRenderer->SetMaterialCount(1);
        cubeRenderer->SetMaterialPPtrAt(kCubeMaterialReference, 0);
        cube->AppendComponentEntry(cubeRenderer);
        if ((options.cameraBuffer || options.copyTexture) && options.scene == "cube")
        {
            cubeCommandBuffer = static_cast<MonoBehaviour*>(
                Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            cube->AppendComponentEntry(cubeCommandBuffer);
        }
        eye = Make<GameObject>();
        eye->SetName("Main Camera");
        eye->SetSelfActiveInternal(true);
        eye->SetTag(5);
        eyeTransform = Make<Transform>();
        // 25 degrees down about x.
        eyeTransform->SetSerializedPose(Vector3f(0.0f, 1.6f, -3.2f), Quaternionf(0.21643961f, 0.0f, 0.0f, 0.97629601f),
            Vector3f(1.0f, 1.0f, 1.0f));
        eye->AppendComponentEntry(eyeTransform);
        camera = Make<Camera>();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
        if (options.scene == "cube")
            camera->SetNormalizedViewportRect(Rectf{options.cameraRect[0], options.cameraRect[1], options.cameraRect[2], options.cameraRect[3]});
        // Straight into the back buffer: no HDR or multisampled intermediate target.
        camera->SetAllowHDR(false);
        camera->SetAllowMSAA(false);
        // The lit scene draws per pixel (forward); the project's tiers say vertex-lit.
        if (options.scene == "lit")
            camera->SetRenderingPath(options.path == "deferred" ? kRenderPathDeferred : options.path == "prepass" ? kRenderPathPrePass : kRenderPathForward);
        eye->AppendComponentEntry(camera);
    }
    // --video: the camera's VideoPlayer on its far plane with its sound through the
    // AudioSource beside it, and the probe of its events (local ids 11822 to 11824).
    constexpr int32_t kVideoClipReference = 0x7FFF1182;
    VideoPlayer* videoPlayer = nullptr;
    AudioSource* videoSound = nullptr;
    MonoBehaviour* videoProbe = nullptr;
    if (videoSample && camera != nullptr)
    {
        videoSound = Make<AudioSource>();
        videoSound->m_PlayOnAwake = false;
        eye->AppendComponentEntry(videoSound);
        videoPlayer = Make<VideoPlayer>();
        eye->AppendComponentEntry(videoPlayer);
        // From its GameObject: the camera's far plane, track 0 to the AudioSource.
        videoPlayer->ResetWithContext();
        videoPlayer->SetVideoClipID(kVideoClipReference);
        // Its probe prepares and plays it.
        videoPlayer->SetPlayOnAwake(false);
        videoProbe = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(videoProbe);
    }
    // The lit scene: a plane under the cube, a directional "Light" from the upper left
    // and a red point light to the cube's right (important: drawn per pixel).
    constexpr int32_t kPlaneMeshReference = 0x7FFFFF13;
    constexpr int32_t kSphereMeshReference = 0x7FFFFF14;
    constexpr int32_t kReflectiveMaterialReference = 0x7FFFFF15;
    std::vector<Object*> litObjects;
    std::map<int32_t, int64_t> litLocalIDs;
    MeshRenderer* litPlaneRenderer = nullptr;
    // The scene's static renderers in bake order (--occlusion whole).
    std::vector<int32_t> staticRenderers;
    if (cubeRenderer != nullptr)
        staticRenderers.push_back(cubeRenderer->GetInstanceID());
    if (options.scene == "lit")
    {
        auto addObject = [&](Object* object, int64_t localID) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID});
        };
        GameObject* plane = Make<GameObject>();
        plane->SetName("Plane");
        plane->SetSelfActiveInternal(true);
        Transform* planeTransform = Make<Transform>();
        planeTransform->SetSerializedPose(Vector3f(0.0f, -0.5f, 0.0f), Quaternionf::identity, Vector3f(0.3f, 1.0f, 0.3f));
        plane->AppendComponentEntry(planeTransform);
        MeshFilter* planeFilter = Make<MeshFilter>();
        planeFilter->SetSharedMesh(kPlaneMeshReference);
        plane->AppendComponentEntry(planeFilter);
        MeshRenderer* planeRenderer = Make<MeshRenderer>();
        planeRenderer->SetMaterialCount(1);
        planeRenderer->SetMaterialPPtrAt(kCubeMaterialReference, 0);
        plane->AppendComponentEntry(planeRenderer);
        staticRenderers.push_back(planeRenderer->GetInstanceID());
        litPlaneRenderer = planeRenderer;
        GameObject* sun = Make<GameObject>();
        sun->SetName("Light");
        sun->SetSelfActiveInternal(true);
        Transform* sunTransform = Make<Transform>();
        // 40 degrees down about x, then 90 degrees about y: from the upper left, so the
        // cube's shadow falls on the ground to its right, in the camera's view.
        sunTransform->SetSerializedPose(Vector3f(0.0f, 3.0f, 0.0f), Quaternionf(0.24184476f, 0.66446302f, -0.24184476f, 0.66446302f),
            Vector3f(1.0f, 1.0f, 1.0f));
        sun->AppendComponentEntry(sunTransform);
        Light* sunLight = Make<Light>();
        sunLight->Reset();
        sunLight->SetType(kLightDirectional);
        sunLight->SetColor(ColorRGBA(1.0f, 0.96f, 0.9f, 1.0f));
        sunLight->SetIntensity(0.9f);
        // Hard shadows: the cube's falls on the plane.
        sunLight->SetShadows(kLightShadowsHard);
        sun->AppendComponentEntry(sunLight);
        GameObject* lamp = Make<GameObject>();
        lamp->SetName("Red Light");
        lamp->SetSelfActiveInternal(true);
        Transform* lampTransform = Make<Transform>();
        lampTransform->SetSerializedPose(Vector3f(1.6f, 0.3f, -0.4f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        lamp->AppendComponentEntry(lampTransform);
        Light* lampLight = Make<Light>();
        lampLight->Reset();
        lampLight->SetType(kLightPoint);
        lampLight->SetColor(ColorRGBA(1.0f, 0.1f, 0.05f, 1.0f));
        lampLight->SetIntensity(2.0f);
        lampLight->SetRange(4.0f);
        lampLight->SetRenderMode(kLightRenderImportant);
        lamp->AppendComponentEntry(lampLight);
        int64_t localID = 19;
        for (Object* object : {static_cast<Object*>(plane), static_cast<Object*>(planeTransform), static_cast<Object*>(planeFilter),
                 static_cast<Object*>(planeRenderer), static_cast<Object*>(sun), static_cast<Object*>(sunTransform),
                 static_cast<Object*>(sunLight), static_cast<Object*>(lamp), static_cast<Object*>(lampTransform),
                 static_cast<Object*>(lampLight)})
            addObject(object, localID++);
        if (options.shadows)
        {
            GameObject* spot = Make<GameObject>();
            spot->SetName("Spot Light");
            spot->SetSelfActiveInternal(true);
            Transform* spotTransform = Make<Transform>();
            // 3 units above the cube, a little in front, looking 80 degrees down.
            spotTransform->SetSerializedPose(Vector3f(0.0f, 3.0f, -0.5f), Quaternionf(0.64278761f, 0.0f, 0.0f, 0.76604444f),
                Vector3f(1.0f, 1.0f, 1.0f));
            spot->AppendComponentEntry(spotTransform);
            Light* spotLight = Make<Light>();
            spotLight->Reset();
            spotLight->SetType(kLightSpot);
            spotLight->SetColor(ColorRGBA(0.9f, 0.95f, 1.0f, 1.0f));
            // Bright and far-reaching enough for its pool on the ground, 3.5 units below,
            // to show through the attenuation's fall-off.
            spotLight->SetIntensity(3.0f);
            spotLight->SetRange(10.0f);
            spotLight->SetSpotAngle(50.0f);
            spotLight->SetShadows(kLightShadowsHard);
            spotLight->SetRenderMode(kLightRenderImportant);
            spot->AppendComponentEntry(spotLight);
            int64_t spotLocalID = 110;
            for (Object* object : {static_cast<Object*>(spot), static_cast<Object*>(spotTransform), static_cast<Object*>(spotLight)})
                addObject(object, spotLocalID++);
        }
        // --probes: the scene's render settings, the mirror ball inside its realtime
        // reflection probe, and a proxy volume on the plane (local ids from 200).
        if (options.probes)
        {
            int64_t probeLocalID = 200;
            RenderSettings* settings = Make<RenderSettings>();
            settings->m_Fog = true;
            settings->m_FogMode = 1;
            settings->m_LinearFogStart = 5.0f;
            settings->m_LinearFogEnd = 30.0f;
            settings->m_FogColor = ColorRGBA(0.55f, 0.6f, 0.7f, 1.0f);
            settings->m_AmbientMode = 1;
            settings->m_AmbientSkyColor = ColorRGBA(0.5f, 0.55f, 0.8f, 1.0f);
            settings->m_AmbientEquatorColor = ColorRGBA(0.4f, 0.35f, 0.3f, 1.0f);
            settings->m_AmbientGroundColor = ColorRGBA(0.2f, 0.15f, 0.1f, 1.0f);
            addObject(settings, probeLocalID++);
            GameObject* ball = Make<GameObject>();
            ball->SetName("Mirror Ball");
            ball->SetSelfActiveInternal(true);
            Transform* ballTransform = Make<Transform>();
            ballTransform->SetSerializedPose(Vector3f(-1.3f, 0.0f, -0.3f), Quaternionf::identity, Vector3f(0.9f, 0.9f, 0.9f));
            ball->AppendComponentEntry(ballTransform);
            MeshFilter* ballFilter = Make<MeshFilter>();
            ballFilter->SetSharedMesh(kSphereMeshReference);
            ball->AppendComponentEntry(ballFilter);
            MeshRenderer* ballRenderer = Make<MeshRenderer>();
            ballRenderer->SetMaterialCount(1);
            ballRenderer->SetMaterialPPtrAt(kReflectiveMaterialReference, 0);
            ball->AppendComponentEntry(ballRenderer);
            // The probe at the ball's centre (its inside faces are culled), capturing the
            // whole scene at once on awake against a lilac clear colour.
            ReflectionProbe* probe = Make<ReflectionProbe>();
            probe->m_Mode = ReflectionProbe::kModeRealtime;
            probe->m_RefreshMode = ReflectionProbe::kRefreshOnAwake;
            probe->m_TimeSlicingMode = ReflectionProbe::kNoTimeSlicing;
            probe->m_Resolution = 64;
            probe->m_HDR = false;
            probe->m_ClearFlags = 2;
            probe->m_BackGroundColor = ColorRGBA(0.65f, 0.45f, 0.85f, 1.0f);
            probe->m_BoxSize = Vector3f(12.0f, 12.0f, 12.0f);
            ball->AppendComponentEntry(probe);
            LightProbeProxyVolume* volume = Make<LightProbeProxyVolume>();
            plane->AppendComponentEntry(volume);
            planeRenderer->SetLightProbeUsage(2);
            for (Object* object : {static_cast<Object*>(ball), static_cast<Object*>(ballTransform), static_cast<Object*>(ballFilter),
                     static_cast<Object*>(ballRenderer), static_cast<Object*>(probe), static_cast<Object*>(volume)})
                addObject(object, probeLocalID++);
        }
    }
    // The realtime GI scene (the `gi` set): a wall behind the cube, and with realtime GI
    // the plane's and the wall's systems side by side in one realtime lightmap atlas,
    // the lightmap settings mapping them, and the wall's wait for the solver (local ids
    // from 11631).
    MonoBehaviour* giConverged = nullptr;
    constexpr int32_t kGIWallMaterialReference = 0x7FFF1163;
    if (options.scene == "lit" && options.giScene)
    {
        int64_t giLocalID = 11631;
        auto addObject = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), giLocalID++});
        };
        GameObject* wall = Make<GameObject>();
        wall->SetName("Wall");
        wall->SetSelfActiveInternal(true);
        Transform* wallTransform = Make<Transform>();
        wallTransform->SetSerializedPose(Vector3f(0.0f, 0.25f, 1.4f), Quaternionf::identity, Vector3f(3.2f, 1.5f, 0.1f));
        wall->AppendComponentEntry(wallTransform);
        MeshFilter* wallFilter = Make<MeshFilter>();
        wallFilter->SetSharedMesh(kCubeMeshReference);
        wall->AppendComponentEntry(wallFilter);
        MeshRenderer* wallRenderer = Make<MeshRenderer>();
        wallRenderer->SetMaterialCount(1);
        wallRenderer->SetMaterialPPtrAt(kGIWallMaterialReference, 0);
        wall->AppendComponentEntry(wallRenderer);
        for (Object* object : {static_cast<Object*>(wall), static_cast<Object*>(wallTransform), static_cast<Object*>(wallFilter),
                 static_cast<Object*>(wallRenderer)})
            addObject(object);
        if (options.realtimeGI)
        {
            MeshRenderer* planeRenderer = litPlaneRenderer;
            LightmapSettings* lightmaps = Make<LightmapSettings>();
            EnlightenSceneMapping& mapping = lightmaps->GetEnlightenSceneMapping();
            // The plane's block at (0, 0) and the wall's at (8, 0) of a 16 x 16 atlas.
            const MeshRenderer* renderers[2] = {planeRenderer, wallRenderer};
            for (int32_t system = 0; system < 2; ++system)
            {
                const Hash128 hash = GISampleSystemHash(system);
                EnlightenSystemInformation information;
                information.rendererIndex = uint32_t(system);
                information.rendererSize = 1;
                information.atlasOffsetX = system * 8;
                information.inputSystemHash.value = hash;
                information.radiositySystemHash.value = hash;
                mapping.m_Systems.push_back(information);
                EnlightenRendererInformation renderer;
                renderer.renderer = renderers[system]->GetInstanceID();
                renderer.dynamicLightmapSTInSystem = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
                renderer.systemId = system;
                mapping.m_Renderers.push_back(renderer);
            }
            EnlightenSystemAtlasInformation atlas;
            atlas.atlasSize = 16;
            atlas.atlasHash.value = Hash128(0x6a7a5, 0x11630);
            mapping.m_SystemAtlases.push_back(atlas);
            planeRenderer->SetLightmapIndex(0, 1);
            planeRenderer->SetLightmapST(Vector4f(0.5f, 0.5f, 0.0f, 0.0f), 1);
            wallRenderer->SetLightmapIndex(0, 1);
            wallRenderer->SetLightmapST(Vector4f(0.5f, 0.5f, 0.5f, 0.0f), 1);
            addObject(lightmaps);
            giConverged = static_cast<MonoBehaviour*>(
                Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            wall->AppendComponentEntry(giConverged);
            litLocalIDs.insert({giConverged->GetInstanceID(), kGISceneWaitLocalID});
        }
    }
    // The skinned-lines sample (SampleGame.h): the arm's mesh and materials are stand-in
    // ids mapped to "sharedassets0.assets"; the two step scripts' behaviours are stored
    // as bytes below.
    constexpr int32_t kArmMaterialReference = 0x7FFFFF22;
    constexpr int32_t kLineMaterialReference = 0x7FFFFF23;
    constexpr int32_t kTrailMaterialReference = 0x7FFFFF24;
    constexpr int32_t kBillboardAssetReference = 0x7FFFFF25;
    Mesh* armMesh = nullptr;
    struct StepsBehaviour
    {
        int64_t localID;
        std::vector<uint8_t> data;
    };
    std::vector<StepsBehaviour> stepsBehaviours;
    StepsBehaviour textStepsBehaviour{0, {}};
    StepsBehaviour menuGUIBehaviour{0, {}};
    std::vector<Object*> stepsObjects;
    if (drawn && options.skinnedLines && options.scene == "cube")
    {
        int64_t localID = 120;
        auto addObject = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        };
        auto makeObject = [&](const char* name, const Vector3f& position, Transform*& outTransform) {
            GameObject* object = Make<GameObject>();
            object->SetName(name);
            object->SetSelfActiveInternal(true);
            outTransform = Make<Transform>();
            outTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            object->AppendComponentEntry(outTransform);
            addObject(object);
            addObject(outTransform);
            return object;
        };
        auto link = [](Transform& child, Transform& father) {
            child.SetParentInternal(&father);
            father.GetChildrenInternal().push_back(&child);
        };
        // The arm, left of the cube, its shoulder at its origin and its elbow halfway.
        Transform* armTransform = nullptr;
        GameObject* armObject = makeObject("Arm", Vector3f(-1.9f, 0.3f, 0.2f), armTransform);
        armMesh = MakeArmMesh();
        auto* skinned = Make<SkinnedMeshRenderer>();
        skinned->SetMaterialCount(1);
        skinned->SetMaterialPPtrAt(kArmMaterialReference, 0);
        skinned->SetQuality(2);
        armObject->AppendComponentEntry(skinned);
        addObject(skinned);
        Transform* shoulder = nullptr;
        makeObject("Shoulder", Vector3f(0.0f, 0.0f, 0.0f), shoulder);
        link(*shoulder, *armTransform);
        Transform* elbow = nullptr;
        GameObject* elbowObject = makeObject("Elbow", Vector3f(kArmLength * 0.5f, 0.0f, 0.0f), elbow);
        link(*elbow, *shoulder);
        skinned->SetMesh(armMesh);
        dynamic_array<int32_t> bones(kMemTempAlloc);
        bones.push_back(shoulder->GetInstanceID());
        bones.push_back(elbow->GetInstanceID());
        skinned->SetBones(bones);
        skinned->SetRootBone(shoulder);
        // Room for the elbow's whole turn.
        skinned->SetLocalAABB(AABB(Vector3f(0.6f, 0.4f, 0.0f), Vector3f(0.8f, 0.8f, 0.2f)));
        auto* elbowSteps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        elbowObject->AppendComponentEntry(elbowSteps);
        const int64_t elbowObjectID = litLocalIDs.at(elbowObject->GetInstanceID());
        stepsBehaviours.push_back({localID, StoredSkinnedStepsBehaviour(elbowObjectID, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f), 7.0f, 0)});
        stepsObjects.push_back(elbowSteps);
        litLocalIDs.insert({elbowSteps->GetInstanceID(), localID++});

        // A zigzag line above the cube, in world space.
        Transform* lineTransform = nullptr;
        GameObject* lineObject = makeObject("Line", Vector3f(0.0f, 0.0f, 0.0f), lineTransform);
        auto* line = Make<LineRenderer>();
        line->SetMaterialCount(1);
        line->SetMaterialPPtrAt(kLineMaterialReference, 0);
        const Vector3f points[4] = {{-1.5f, 1.1f, 0.6f}, {-0.5f, 1.45f, 0.6f}, {0.5f, 1.1f, 0.6f}, {1.5f, 1.45f, 0.6f}};
        line->SetPositionsCount(4);
        line->SetPositions(points, 4);
        line->GetWritableParameters().widthMultiplier = 0.12f;
        lineObject->AppendComponentEntry(line);
        addObject(line);

        // The mover, right of and below the cube, leaving a trail that lives long
        // enough that none of it expires.
        Transform* moverTransform = nullptr;
        GameObject* mover = makeObject("Mover", Vector3f(1.0f, -1.0f, -0.8f), moverTransform);
        auto* trail = Make<TrailRenderer>();
        trail->SetMaterialCount(1);
        trail->SetMaterialPPtrAt(kTrailMaterialReference, 0);
        trail->SetTime(1000.0f);
        trail->SetMinVertexDistance(0.02f);
        trail->GetWritableParameters().widthMultiplier = 0.15f;
        mover->AppendComponentEntry(trail);
        addObject(trail);
        auto* moverSteps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        mover->AppendComponentEntry(moverSteps);
        stepsBehaviours.push_back({localID, StoredSkinnedStepsBehaviour(litLocalIDs.at(mover->GetInstanceID()),
                                                Vector3f(-0.06f, 0.05f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), 0.0f, 1)});
        stepsObjects.push_back(moverSteps);
        litLocalIDs.insert({moverSteps->GetInstanceID(), localID++});

        // The billboard, lower left.
        Transform* signTransform = nullptr;
        GameObject* sign = makeObject("Billboard", Vector3f(-1.3f, -1.1f, -0.4f), signTransform);
        auto* billboard = Make<BillboardRenderer>();
        billboard->SetBillboard(kBillboardAssetReference);
        sign->AppendComponentEntry(billboard);
        addObject(billboard);
    }
    // The sky (--sky): the camera clears to the scene's render settings' six-pass sky
    // material (local id 9820).
    constexpr int32_t kSkyMaterialReference = 0x7FFFFF81;
    if (drawn && options.sky && options.scene == "cube")
    {
        RenderSettings* settings = Make<RenderSettings>();
        settings->m_SkyboxMaterial = kSkyMaterialReference;
        litObjects.push_back(settings);
        litLocalIDs.insert({settings->GetInstanceID(), 9820});
        camera->SetClearFlags(kCameraClearSkybox);
    }
    // The flare (--flare): the point light "Flare Light" up and behind the cube with the
    // shared flare, and the camera's FlareLayer that draws it (local ids from 9821).
    constexpr int32_t kFlareReference = 0x7FFFFF82;
    if (drawn && options.flare && options.scene == "cube")
    {
        int64_t localID = 9821;
        GameObject* lamp = Make<GameObject>();
        lamp->SetName("Flare Light");
        lamp->SetSelfActiveInternal(true);
        Transform* lampTransform = Make<Transform>();
        lampTransform->SetSerializedPose(Vector3f(-1.4f, 1.3f, 3.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        lamp->AppendComponentEntry(lampTransform);
        Light* lampLight = Make<Light>();
        lampLight->Reset();
        lampLight->SetType(kLightPoint);
        lampLight->SetColor(ColorRGBA(1.0f, 0.9f, 0.7f, 1.0f));
        lamp->AppendComponentEntry(lampLight);
        auto* lensFlare = Make<LensFlare>();
        lensFlare->SetFlare(kFlareReference);
        lensFlare->SetBrightness(1.0f);
        lamp->AppendComponentEntry(lensFlare);
        auto* flareLayer = Make<FlareLayer>();
        eye->AppendComponentEntry(flareLayer);
        for (Object* object : {static_cast<Object*>(lamp), static_cast<Object*>(lampTransform), static_cast<Object*>(lampLight),
                 static_cast<Object*>(lensFlare), static_cast<Object*>(flareLayer)})
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
    }
    // The fountain (SampleGame.h): an inactive particle system right of and before the cube,
    // emitting upwards in a narrow cone, and the camera's ParticleSteps script that switches it on
    // (local ids from 300).
    constexpr int32_t kParticleMaterialReference = 0x7FFFFF26;
    StepsBehaviour particleStepsBehaviour{0, {}};
    if (drawn && options.particleSystem == "fountain" && options.scene == "cube")
    {
        int64_t localID = 300;
        GameObject* fountain = Make<GameObject>();
        fountain->SetName("Fountain");
        fountain->SetSelfActiveInternal(false);
        Transform* fountainTransform = Make<Transform>();
        // Its z axis up: -90 degrees about x.
        fountainTransform->SetSerializedPose(Vector3f(1.3f, -0.9f, -0.5f), Quaternionf(-0.70710677f, 0.0f, 0.0f, 0.70710677f), Vector3f(1.0f, 1.0f, 1.0f));
        fountain->AppendComponentEntry(fountainTransform);
        auto* system = Make<ParticleSystem>();
        ParticleSystemSettings& settings = system->GetSettings();
        settings.moveWithTransform = 1;
        settings.autoRandomSeed = 0;
        settings.randomSeed = 4242;
        ParticleSystemModules& modules = system->GetModules();
        modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 1.3f);
        modules.initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 4.0f);
        modules.initial.startSpeed.SetMinScalar(3.0f);
        modules.initial.startSize.Reset(kMinMaxCurveTwoConstants, 0.1f);
        modules.initial.startSize.SetMinScalar(0.05f);
        modules.initial.startColor.SetMode(kMinMaxGradientTwoColors);
        modules.initial.startColor.SetMinColor(ColorRGBA(1.0f, 0.45f, 0.1f, 1.0f));
        modules.initial.startColor.SetMaxColor(ColorRGBA(1.0f, 0.9f, 0.2f, 1.0f));
        modules.initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.6f);
        modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 120.0f);
        modules.emission.SetBurstCount(1);
        modules.emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 25.0f);
        // A narrow cone: the particles leave the emitter fanning out about its z axis,
        // rise about a unit and fall back on either side, dying a little below the
        // emitter (a lifetime of 1.3 s).
        modules.shape.SetEnabled(true);
        modules.shape.type = ShapeModule::kConeBase;
        modules.shape.angle = 15.0f;
        modules.shape.radius.value = 0.02f;
        fountain->AppendComponentEntry(system);
        auto* particleRenderer = Make<ParticleSystemRenderer>();
        particleRenderer->SetMaterialCount(2);
        particleRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
        fountain->AppendComponentEntry(particleRenderer);
        for (Object* object : {static_cast<Object*>(fountain), static_cast<Object*>(fountainTransform), static_cast<Object*>(system),
                 static_cast<Object*>(particleRenderer)})
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
        auto* steps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(steps);
        // Its fields: the Fountain, in this file, and the time stopped 75 Updates (1.5 s)
        // after it, once the first particles have risen and fallen back past the
        // emitter, so that the whole arc of the fountain stands still.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(16, kParticleStepsScriptLocalID);
        const int32_t sameFile = 0;
        const int64_t fountainLocalID = 300;
        const int32_t stopUpdates = 75;
        Append(data, &sameFile, 4);
        Append(data, &fountainLocalID, 8);
        Append(data, &stopUpdates, 4);
        particleStepsBehaviour = {localID, data};
        stepsObjects.push_back(steps);
        litLocalIDs.insert({steps->GetInstanceID(), localID++});
    }
    // The blend-shaped emitter (--particle-system skinned, SampleGame.h): "Wave" right of
    // and below the cube, a skinned renderer of the wave mesh with its arch at full
    // weight, and "Sparkle", whose shape samples that renderer (local ids from 11910).
    Mesh* waveMesh = nullptr;
    if (drawn && options.particleSystem == "skinned" && options.scene == "cube")
    {
        int64_t localID = 11910;
        const auto add = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        };
        const Vector3f position(0.4f, -1.3f, -0.6f);
        GameObject* waveObject = Make<GameObject>();
        waveObject->SetName("Wave");
        waveObject->SetSelfActiveInternal(true);
        Transform* waveTransform = Make<Transform>();
        waveTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        waveObject->AppendComponentEntry(waveTransform);
        waveMesh = MakeWaveMesh();
        auto* skinned = Make<SkinnedMeshRenderer>();
        skinned->SetMesh(waveMesh);
        skinned->SetBlendShapeWeight(0, 100.0f);
        skinned->SetLocalAABB(AABB(Vector3f(0.8f, 0.45f, 0.1f), Vector3f(0.8f, 0.45f, 0.1f)));
        waveObject->AppendComponentEntry(skinned);
        for (Object* object : {static_cast<Object*>(waveObject), static_cast<Object*>(waveTransform), static_cast<Object*>(skinned)})
            add(object);

        GameObject* sparkle = Make<GameObject>();
        sparkle->SetName("Sparkle");
        sparkle->SetSelfActiveInternal(true);
        Transform* sparkleTransform = Make<Transform>();
        sparkleTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        sparkle->AppendComponentEntry(sparkleTransform);
        auto* system = Make<ParticleSystem>();
        ParticleSystemSettings& settings = system->GetSettings();
        settings.autoRandomSeed = 0;
        settings.randomSeed = 11911;
        ParticleSystemModules& modules = system->GetModules();
        // One burst that stays where it started: the picture holds once it has come.
        modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 100000.0f);
        modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.09f);
        modules.initial.startColor.SetMaxColor(ColorRGBA(0.4f, 1.0f, 0.5f, 1.0f));
        modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
        modules.emission.SetBurstCount(1);
        modules.emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 120.0f);
        modules.shape.SetEnabled(true);
        modules.shape.type = ShapeModule::kSkinnedRendererMesh;
        modules.shape.placementMode = ShapeModule::kMeshTriangle;
        modules.shape.m_SkinnedMeshRenderer = skinned->GetInstanceID();
        sparkle->AppendComponentEntry(system);
        auto* particleRenderer = Make<ParticleSystemRenderer>();
        particleRenderer->SetMaterialCount(2);
        particleRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
        sparkle->AppendComponentEntry(particleRenderer);
        for (Object* object : {static_cast<Object*>(sparkle), static_cast<Object*>(sparkleTransform), static_cast<Object*>(system),
                 static_cast<Object*>(particleRenderer)})
            add(object);
    }
    // The cone (--particle-system cone, SampleGame.h): "Cone" left of and before the
    // cube, its death sub-emitter "Sparks" a child of it, the one-shot "Puff" with its
    // PuffStopped script, the inactive "Scratch" whose limits the calls check, and the
    // camera's ParticleCalls script (local ids from 112600). Every seed is fixed.
    StepsBehaviour particleCallsBehaviour{0, {}};
    StepsBehaviour puffStoppedBehaviour{0, {}};
    std::vector<Transform*> coneTransforms;
    if (drawn && options.particleSystem == "cone" && options.scene == "cube")
    {
        int64_t localID = 112600;
        const auto add = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID});
            return localID++;
        };
        struct Made
        {
            int64_t gameObjectID;
            GameObject* gameObject;
            Transform* transform;
            ParticleSystem* system;
            int64_t systemID;
        };
        // A GameObject with its Transform and a particle system of a fixed seed, drawn
        // through the fountain's material when drawn is set.
        const auto makeSystem = [&](const char* name, bool active, const Vector3f& position, const Quaternionf& rotation, uint32_t seed, bool drawn) {
            Made made{};
            made.gameObject = Make<GameObject>();
            made.gameObject->SetName(name);
            made.gameObject->SetSelfActiveInternal(active);
            made.gameObjectID = add(made.gameObject);
            made.transform = Make<Transform>();
            made.transform->SetSerializedPose(position, rotation, Vector3f(1.0f, 1.0f, 1.0f));
            made.gameObject->AppendComponentEntry(made.transform);
            add(made.transform);
            coneTransforms.push_back(made.transform);
            made.system = Make<ParticleSystem>();
            ParticleSystemSettings& settings = made.system->GetSettings();
            settings.moveWithTransform = 1;
            settings.autoRandomSeed = 0;
            settings.randomSeed = seed;
            made.gameObject->AppendComponentEntry(made.system);
            made.systemID = add(made.system);
            if (drawn)
            {
                auto* particleRenderer = Make<ParticleSystemRenderer>();
                particleRenderer->SetMaterialCount(2);
                particleRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
                made.gameObject->AppendComponentEntry(particleRenderer);
                add(particleRenderer);
            }
            return made;
        };
        // The cone's z axis up: -90 degrees about x.
        const Quaternionf up(-0.70710677f, 0.0f, 0.0f, 0.70710677f);
        const Made cone = makeSystem("Cone", true, Vector3f(-1.1f, -0.9f, -0.5f), up, 11260, true);
        {
            ParticleSystemModules& modules = cone.system->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 0.8f);
            modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 2.0f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.1f);
            modules.initial.startColor.SetMaxColor(ColorRGBA(0.3f, 0.8f, 1.0f, 1.0f));
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 40.0f);
            modules.shape.SetEnabled(true);
            modules.shape.type = ShapeModule::kConeBase;
            modules.shape.angle = 20.0f;
            modules.shape.radius.value = 0.3f;
        }
        const Made sparks = makeSystem("Sparks", true, Vector3f(-1.1f, -0.9f, -0.5f), Quaternionf::identity, 11261, true);
        {
            ParticleSystemModules& modules = sparks.system->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 0.4f);
            modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 1.5f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.05f);
            modules.initial.startColor.SetMaxColor(ColorRGBA(1.0f, 0.35f, 0.2f, 1.0f));
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
            modules.emission.SetBurstCount(1);
            modules.emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 6.0f);
            modules.shape.SetEnabled(true);
            modules.shape.type = ShapeModule::kSphereVolume;
            modules.shape.radius.value = 0.05f;
        }
        // Sparks below the Cone; its pose is the Cone's, so its local pose is the identity.
        sparks.transform->SetSerializedPose(Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        sparks.transform->SetParentInternal(cone.transform);
        cone.transform->GetChildrenInternal().push_back(sparks.transform);
        cone.system->GetModules().sub.SetEnabled(true);
        cone.system->GetModules().sub.subEmitters.push_back(SubEmitterData{sparks.system->GetInstanceID(), SubModule::kDeath, 0});

        const Made puff = makeSystem("Puff", true, Vector3f(0.0f, 1.4f, -0.5f), Quaternionf::identity, 11262, true);
        {
            ParticleSystemSettings& settings = puff.system->GetSettings();
            settings.looping = 0;
            settings.lengthInSec = 0.5f;
            settings.playOnAwake = 0;
            settings.stopAction = 3;
            ParticleSystemModules& modules = puff.system->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 0.5f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.2f);
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
            modules.shape.SetEnabled(false);
        }
        auto* puffStopped = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        puff.gameObject->AppendComponentEntry(puffStopped);
        puffStoppedBehaviour = {localID, StoredFieldlessBehaviour(puff.gameObjectID, kPuffStoppedScriptLocalID)};
        stepsObjects.push_back(puffStopped);
        litLocalIDs.insert({puffStopped->GetInstanceID(), localID++});

        const Made scratch = makeSystem("Scratch", false, Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity, 11263, false);

        auto* calls = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(calls);
        // Its fields: the Cone, the Sparks, the Puff and the Scratch, in this file.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(16, kParticleCallsScriptLocalID);
        for (int64_t field : {cone.systemID, sparks.systemID, puff.systemID, scratch.systemID})
        {
            const int32_t sameFile = 0;
            Append(data, &sameFile, 4);
            Append(data, &field, 8);
        }
        particleCallsBehaviour = {localID, data};
        stepsObjects.push_back(calls);
        litLocalIDs.insert({calls->GetInstanceID(), localID++});
    }
    // The looks (--particle-system looks and looks-unlit, SampleGame.h): "Shards" left of
    // the cube, mesh particles of the built-in cube through the particle material, and
    // "Sparks" right of and before it, billboards over the sheet with their trails and,
    // with looks, particle lights copied from the inactive "Spark Light"; the camera's
    // ParticleLooks script (local ids from 113300). Every seed is fixed.
    StepsBehaviour particleLooksBehaviour{0, {}};
    if (drawn && options.particleSystem.starts_with("looks") && options.scene == "lit")
    {
        int64_t localID = 113300;
        const auto add = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID});
            return localID++;
        };
        // The systems' z axis up: -90 degrees about x.
        const Quaternionf up(-0.70710677f, 0.0f, 0.0f, 0.70710677f);
        const auto makeSystem = [&](const char* name, const Vector3f& position, uint32_t seed, ParticleSystemRenderer*& drawer) {
            GameObject* gameObject = Make<GameObject>();
            gameObject->SetName(name);
            gameObject->SetSelfActiveInternal(true);
            add(gameObject);
            Transform* transform = Make<Transform>();
            transform->SetSerializedPose(position, up, Vector3f(1.0f, 1.0f, 1.0f));
            gameObject->AppendComponentEntry(transform);
            add(transform);
            auto* system = Make<ParticleSystem>();
            ParticleSystemSettings& settings = system->GetSettings();
            settings.moveWithTransform = 1;
            settings.autoRandomSeed = 0;
            settings.randomSeed = seed;
            gameObject->AppendComponentEntry(system);
            const int64_t systemID = add(system);
            drawer = Make<ParticleSystemRenderer>();
            drawer->SetMaterialCount(2);
            drawer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
            // Neither casting nor receiving the sun's shadows.
            drawer->SetShadowCastingMode(0);
            drawer->SetReceiveShadows(false);
            gameObject->AppendComponentEntry(drawer);
            add(drawer);
            return std::pair{system, systemID};
        };
        ParticleSystemRenderer* shardsRenderer = nullptr;
        const auto [shards, shardsID] = makeSystem("Shards", Vector3f(-1.25f, -0.3f, -0.7f), 11330, shardsRenderer);
        {
            ParticleSystemModules& modules = shards->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 1.5f);
            modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 0.9f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.22f);
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 10.0f);
            modules.shape.SetEnabled(true);
            modules.shape.type = ShapeModule::kConeBase;
            modules.shape.angle = 30.0f;
            modules.shape.radius.value = 0.2f;
            // White to red over the lifetime.
            modules.color.SetEnabled(true);
            modules.color.gradient.SetMode(kMinMaxGradientSingleGradient);
            const GradientColorKey whiteToRed[2] = {{ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f), 0.0f}, {ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f), 1.0f}};
            modules.color.gradient.GetMaxGradient()->SetColorKeys(whiteToRed, 2);
            // Size 1 to 0.3 over the lifetime.
            modules.size.SetEnabled(true);
            modules.size.curve.Reset(kMinMaxCurveCurve, 1.0f);
            const Keyframe shrink[2] = {Keyframe(0.0f, 1.0f, -0.7f, -0.7f), Keyframe(1.0f, 0.3f, -0.7f, -0.7f)};
            modules.size.curve.EditMaxCurve().Assign(shrink, shrink + 2);
            modules.size.curve.SetOptimized(modules.size.curve.RebuildOptimizedCurves());
        }
        shardsRenderer->m_RenderMode = kParticleRenderMesh;
        shardsRenderer->m_SortMode = 1;
        shardsRenderer->SetMeshID(0, kCubeMeshReference);

        ParticleSystemRenderer* sparksRenderer = nullptr;
        const auto [sparks, sparksID] = makeSystem("Sparks", Vector3f(0.95f, -0.45f, -1.05f), 11331, sparksRenderer);
        {
            ParticleSystemModules& modules = sparks->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 0.9f);
            modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 1.6f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.16f);
            modules.initial.startColor.SetMaxColor(ColorRGBA(1.0f, 0.85f, 0.4f, 1.0f));
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 16.0f);
            modules.shape.SetEnabled(true);
            modules.shape.type = ShapeModule::kConeBase;
            modules.shape.angle = 25.0f;
            modules.shape.radius.value = 0.1f;
            // Four frames over each lifetime.
            modules.uv.SetEnabled(true);
            modules.uv.tilesX = 2;
            modules.uv.tilesY = 2;
            modules.trail.SetEnabled(true);
            modules.trail.lifetime.Reset(kMinMaxCurveConstant, 0.4f);
            modules.trail.minVertexDistance = 0.05f;
        }
        // The trails through the same material, in slot 1.
        sparksRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 1);
        if (options.particleSystem == "looks")
        {
            GameObject* sparkLight = Make<GameObject>();
            sparkLight->SetName("Spark Light");
            sparkLight->SetSelfActiveInternal(false);
            add(sparkLight);
            Transform* sparkLightTransform = Make<Transform>();
            sparkLightTransform->SetSerializedPose(Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            sparkLight->AppendComponentEntry(sparkLightTransform);
            add(sparkLightTransform);
            Light* light = Make<Light>();
            light->Reset();
            light->SetType(kLightPoint);
            light->SetColor(ColorRGBA(1.0f, 0.05f, 0.05f, 1.0f));
            light->SetIntensity(4.0f);
            light->SetRange(4.0f);
            light->SetRenderMode(kLightRenderImportant);
            sparkLight->AppendComponentEntry(light);
            add(light);
            LightsModule& lights = sparks->GetModules().lights;
            lights.SetEnabled(true);
            lights.light = light->GetInstanceID();
            lights.ratio = 0.5f;
            lights.maxLights = 4;
        }

        auto* checks = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(checks);
        // Its fields: the Shards and the Sparks, in this file.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(16, kParticleLooksScriptLocalID);
        for (int64_t field : {shardsID, sparksID})
        {
            const int32_t sameFile = 0;
            Append(data, &sameFile, 4);
            Append(data, &field, 8);
        }
        particleLooksBehaviour = {localID, data};
        stepsObjects.push_back(checks);
        litLocalIDs.insert({checks->GetInstanceID(), localID++});
    }
    // The motion (--particle-system motion, SampleGame.h): "Jets" left of and before the cube,
    // pushed down by a force, held to 4 units a second, spun and stirred by 3D noise,
    // bouncing off the world's colliders (the sample's ground) with collision messages
    // on, its trigger killing what enters the "Gate" its ParticleMotion script builds
    // (local ids from 114400). The seed is fixed.
    StepsBehaviour particleMotionBehaviour{0, {}};
    if (drawn && options.particleSystem == "motion" && options.scene == "cube")
    {
        int64_t localID = 114400;
        const auto add = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID});
            return localID++;
        };
        GameObject* jets = Make<GameObject>();
        jets->SetName("Jets");
        jets->SetSelfActiveInternal(true);
        const int64_t jetsID = add(jets);
        Transform* jetsTransform = Make<Transform>();
        // Its z axis along x (90 degrees about y): the jets leave level, towards the cube.
        jetsTransform->SetSerializedPose(Vector3f(-2.0f, 0.5f, -1.0f), Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f), Vector3f(1.0f, 1.0f, 1.0f));
        jets->AppendComponentEntry(jetsTransform);
        add(jetsTransform);
        auto* system = Make<ParticleSystem>();
        ParticleSystemSettings& settings = system->GetSettings();
        settings.moveWithTransform = 1;
        settings.autoRandomSeed = 0;
        settings.randomSeed = 11440;
        ParticleSystemModules& modules = system->GetModules();
        modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 2.5f);
        // Faster than the limit: held to 4 from the first step.
        modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 5.0f);
        modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.1f);
        modules.initial.startColor.SetMaxColor(ColorRGBA(0.4f, 1.0f, 0.5f, 1.0f));
        modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 30.0f);
        modules.shape.SetEnabled(true);
        modules.shape.type = ShapeModule::kConeBase;
        modules.shape.angle = 25.0f;
        modules.shape.radius.value = 0.1f;
        modules.force.SetEnabled(true);
        modules.force.inWorldSpace = 1;
        modules.force.x.Reset(kMinMaxCurveConstant, 0.0f);
        modules.force.y.Reset(kMinMaxCurveConstant, -4.0f);
        modules.force.z.Reset(kMinMaxCurveConstant, 0.0f);
        modules.clampVelocity.SetEnabled(true);
        modules.clampVelocity.magnitude.Reset(kMinMaxCurveConstant, 4.0f);
        modules.clampVelocity.dampen = 1.0f;
        modules.rotation.SetEnabled(true);
        modules.rotation.curve.Reset(kMinMaxCurveConstant, 3.0f);
        modules.noise.SetEnabled(true);
        modules.noise.strength.Reset(kMinMaxCurveConstant, 0.3f);
        // World collision at the first quality (every particle every step), bounce 0.4.
        modules.collision.SetEnabled(true);
        modules.collision.type = 1;
        modules.collision.collisionMode = 0;
        modules.collision.quality = 0;
        modules.collision.m_Bounce.Reset(kMinMaxCurveConstant, 0.4f);
        modules.collision.collisionMessages = 1;
        // Killing inside (the default); its shape is set by the script.
        modules.trigger.SetEnabled(true);
        jets->AppendComponentEntry(system);
        const int64_t systemID = add(system);
        auto* particleRenderer = Make<ParticleSystemRenderer>();
        particleRenderer->SetMaterialCount(2);
        particleRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
        jets->AppendComponentEntry(particleRenderer);
        add(particleRenderer);

        auto* motion = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        jets->AppendComponentEntry(motion);
        // Its field: the Jets' system, in this file.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(jetsID, kParticleMotionScriptLocalID);
        const int32_t sameFile = 0;
        Append(data, &sameFile, 4);
        Append(data, &systemID, 8);
        particleMotionBehaviour = {localID, data};
        stepsObjects.push_back(motion);
        litLocalIDs.insert({motion->GetInstanceID(), localID++});
    }
    // The legacy particles (--legacy-particles, SampleGame.h): the inactive "Legacy
    // Burst" over the cube, a one-shot ellipsoid emitter with its animator and renderer
    // through the fountain's material, and the camera's ParticleSteps script that
    // switches it on (local ids from 9830). The generators' seeds are fixed, so every
    // run bursts alike.
    if (drawn && options.legacyParticles && options.particleSystem.empty() && options.scene == "cube")
    {
        int64_t localID = 9830;
        const int64_t burstLocalID = localID;
        GameObject* burst = Make<GameObject>();
        burst->SetName("Legacy Burst");
        burst->SetSelfActiveInternal(false);
        Transform* burstTransform = Make<Transform>();
        burstTransform->SetSerializedPose(Vector3f(-0.6f, 1.2f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        burst->AppendComponentEntry(burstTransform);
        auto* emitter = static_cast<EllipsoidParticleEmitter*>(Object::Produce(
            &EllipsoidParticleEmitter::s_TypeRecord, &EllipsoidParticleEmitter::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        emitter->m_OneShot = true;
        emitter->minEmission = emitter->maxEmission = 60.0f;
        emitter->minEnergy = emitter->maxEnergy = 20.0f;
        emitter->minSize = 0.12f;
        emitter->maxSize = 0.22f;
        emitter->worldVelocity = Vector3f(0.0f, 0.4f, 0.0f);
        emitter->rndVelocity = Vector3f(1.2f, 0.6f, 1.2f);
        emitter->m_Ellipsoid = Vector3f(0.8f, 0.3f, 0.8f);
        burst->AppendComponentEntry(emitter);
        auto* animator = static_cast<ParticleAnimator*>(
            Object::Produce(&ParticleAnimator::s_TypeRecord, &ParticleAnimator::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        const ColorRGBA colors[5] = {ColorRGBA(1.0f, 0.3f, 0.6f, 1.0f), ColorRGBA(1.0f, 0.5f, 0.3f, 1.0f), ColorRGBA(0.9f, 0.8f, 0.2f, 1.0f),
            ColorRGBA(0.5f, 0.9f, 0.4f, 1.0f), ColorRGBA(0.3f, 0.6f, 1.0f, 1.0f)};
        animator->SetColorAnimation(colors);
        animator->SetDamping(0.9f);
        burst->AppendComponentEntry(animator);
        auto* legacyRenderer = static_cast<ParticleRenderer*>(
            Object::Produce(&ParticleRenderer::s_TypeRecord, &ParticleRenderer::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        legacyRenderer->SetMaterialCount(1);
        legacyRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
        burst->AppendComponentEntry(legacyRenderer);
        for (Object* object : {static_cast<Object*>(burst), static_cast<Object*>(burstTransform), static_cast<Object*>(emitter),
                 static_cast<Object*>(animator), static_cast<Object*>(legacyRenderer)})
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
        auto* steps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(steps);
        // Its fields: the burst, in this file, and the time stopped 40 Updates after it.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(16, kParticleStepsScriptLocalID);
        const int32_t sameFile = 0;
        const int32_t stopUpdates = 40;
        Append(data, &sameFile, 4);
        Append(data, &burstLocalID, 8);
        Append(data, &stopUpdates, 4);
        particleStepsBehaviour = {localID, data};
        stepsObjects.push_back(steps);
        litLocalIDs.insert({steps->GetInstanceID(), localID++});
    }
    // The UI scene (SampleGame.h): the overlay canvas "HUD" with its panel and faded
    // quad, and the world-space canvas "Sign" above the cube; every quad's rectangle,
    // mesh and colour are its PanelSteps script's (local ids from 140).
    if (drawn && options.scene == "ui")
    {
        int64_t localID = 140;
        auto addObject = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        };
        auto makeUIObject = [&](const char* name, RectTransform* parent, RectTransform*& outRect) {
            GameObject* object = Make<GameObject>();
            object->SetName(name);
            object->SetSelfActiveInternal(true);
            outRect = Make<RectTransform>();
            object->AppendComponentEntry(outRect);
            addObject(object);
            addObject(outRect);
            if (parent != nullptr)
            {
                outRect->SetParentInternal(parent);
                parent->GetChildrenInternal().push_back(outRect);
            }
            return object;
        };
        auto addPanel = [&](GameObject* object, const PanelStepsFields& fields) {
            auto* renderer = Make<CanvasRenderer>();
            object->AppendComponentEntry(renderer);
            addObject(renderer);
            auto* steps = static_cast<MonoBehaviour*>(
                Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            object->AppendComponentEntry(steps);
            stepsBehaviours.push_back({localID, StoredPanelStepsBehaviour(litLocalIDs.at(object->GetInstanceID()), fields)});
            stepsObjects.push_back(steps);
            litLocalIDs.insert({steps->GetInstanceID(), localID++});
        };
        RectTransform* hudRect = nullptr;
        GameObject* hud = makeUIObject("HUD", nullptr, hudRect);
        auto* hudCanvas = Make<Canvas>();
        hudCanvas->SetRenderMode(kCanvasScreenSpaceOverlay);
        hudCanvas->SetPixelPerfect(true);
        hud->AppendComponentEntry(hudCanvas);
        addObject(hudCanvas);
        // 200 x 80 at the top left, its colour stepping from blue towards orange.
        RectTransform* panelRect = nullptr;
        GameObject* panel = makeUIObject("Panel", hudRect, panelRect);
        const float step = options.still ? 0.0f : 0.08f;
        addPanel(panel, PanelStepsFields{{0.0f, 1.0f}, {10.0f, -10.0f}, {200.0f, 80.0f}, {0.1f, 0.3f, 0.9f, 1.0f}, {step, step * 0.5f, -step, 0.0f}, 1});
        // Half faded by its group: white over the bottom right.
        RectTransform* fadeRect = nullptr;
        GameObject* fade = makeUIObject("Fade", hudRect, fadeRect);
        auto* group = Make<CanvasGroup>();
        group->SetAlpha(0.5f);
        fade->AppendComponentEntry(group);
        addObject(group);
        addPanel(fade, PanelStepsFields{{1.0f, 0.0f}, {-10.0f, 10.0f}, {120.0f, 60.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0});
        // "Score 10" in white over the panel, laid out by the text module's generator.
        RectTransform* labelRect = nullptr;
        GameObject* label = makeUIObject("Label", hudRect, labelRect);
        addPanel(label, PanelStepsFields{{0.0f, 1.0f}, {10.0f, -10.0f}, {200.0f, 80.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0, "Score 10"});
        // In front of the cube's top, a hundredth of a unit per canvas unit.
        RectTransform* signRect = nullptr;
        GameObject* sign = makeUIObject("Sign", nullptr, signRect);
        signRect->SetSerializedPose(Vector3f(0.0f, 0.9f, -0.7f), Quaternionf(0.21643961f, 0.0f, 0.0f, 0.97629601f), Vector3f(0.01f, 0.01f, 0.01f));
        auto* signCanvas = Make<Canvas>();
        signCanvas->SetRenderMode(kCanvasInWorld);
        sign->AppendComponentEntry(signCanvas);
        addObject(signCanvas);
        RectTransform* faceRect = nullptr;
        GameObject* face = makeUIObject("Sign Face", signRect, faceRect);
        addPanel(face, PanelStepsFields{{0.5f, 0.5f}, {0.0f, 0.0f}, {120.0f, 30.0f}, {0.9f, 0.2f, 0.2f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0});
    }
    // The terrain scene: "Ground" under the cube, its data the shared "Hill".
    constexpr int32_t kTerrainHillReference = 0x7FFFFF71;
    if (drawn && options.scene == "terrain")
    {
        int64_t localID = 10401;
        std::vector<Object*> ground = MakeTerrainSampleGround(kTerrainHillReference);
        if (options.terrainTrees)
            SetTerrainSampleTreeDistances(*ground.back());
        for (Object* object : ground)
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
        // --trees: the wind over them (local ids 11053 to 11055).
        localID = 11053;
        if (options.terrainTrees)
            for (Object* object : MakeTerrainSampleWind())
            {
                litObjects.push_back(object);
                litLocalIDs.insert({object->GetInstanceID(), localID++});
            }
    }
    // The text scene: the camera's GUI layer, "Title" (a TextMesh on the built-in font
    // above the cube, its MeshRenderer's material slot empty: the font's material fills
    // it) and "Score" (a pixel-correct GUIText at the upper left) whose TextSteps script
    // writes "Score 1" to "Score 10" over ten Updates.
    if (drawn && options.scene == "text")
    {
        int64_t localID = 140;
        auto addObject = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        };
        auto makeObject = [&](const char* name, const Vector3f& position) {
            GameObject* object = Make<GameObject>();
            object->SetName(name);
            object->SetSelfActiveInternal(true);
            Transform* objectTransform = Make<Transform>();
            objectTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            object->AppendComponentEntry(objectTransform);
            addObject(object);
            addObject(objectTransform);
            return object;
        };
        GUILayer* layer = Make<GUILayer>();
        eye->AppendComponentEntry(layer);
        addObject(layer);

        GameObject* title = makeObject("Title", Vector3f(0.0f, 1.1f, 0.0f));
        TextMesh* mesh = Make<TextMesh>();
        mesh->SetText(EngineString("<color=#ff8000>Q</color>uarn <b>3D</b>"));
        mesh->SetAnchor(4);
        mesh->SetAlignment(1);
        mesh->SetCharacterSize(0.15f);
        title->AppendComponentEntry(mesh);
        addObject(mesh);
        MeshRenderer* titleRenderer = Make<MeshRenderer>();
        titleRenderer->SetMaterialCount(1);
        titleRenderer->SetMaterialPPtrAt(0, 0);
        title->AppendComponentEntry(titleRenderer);
        addObject(titleRenderer);

        GameObject* score = makeObject("Score", Vector3f(0.05f, 0.95f, 0.0f));
        GUIText* scoreText = Make<GUIText>();
        scoreText->SetText(EngineString("Score 0"));
        scoreText->SetAnchor(0);
        scoreText->SetPixelCorrect(true);
        score->AppendComponentEntry(scoreText);
        addObject(scoreText);
        auto* steps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        score->AppendComponentEntry(steps);
        textStepsBehaviour = {localID, StoredTextStepsBehaviour(litLocalIDs.at(score->GetInstanceID()), options.still)};
        stepsObjects.push_back(steps);
        litLocalIDs.insert({steps->GetInstanceID(), localID++});
    }
    // The GUI scene: "Menu", whose MenuGUI script draws its menu from OnGUI with the
    // default skin.
    if (drawn && options.scene == "gui")
    {
        int64_t localID = 9801;
        GameObject* menu = Make<GameObject>();
        menu->SetName("Menu");
        menu->SetSelfActiveInternal(true);
        Transform* menuTransform = Make<Transform>();
        menu->AppendComponentEntry(menuTransform);
        for (Object* object : {static_cast<Object*>(menu), static_cast<Object*>(menuTransform)})
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
        auto* script = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        menu->AppendComponentEntry(script);
        menuGUIBehaviour = {localID, StoredFieldlessBehaviour(litLocalIDs.at(menu->GetInstanceID()), kMenuGUIScriptLocalID)};
        stepsObjects.push_back(script);
        litLocalIDs.insert({script->GetInstanceID(), localID++});
    }
    AudioEchoFilter* echo = nullptr;
    if (options.audioEcho)
    {
        echo = Make<AudioEchoFilter>();
        echo->m_Delay = 300;
        echo->m_DecayRatio = 0.5f;
        speaker->AppendComponentEntry(echo);
    }
    // The Speaker inside a reverb zone of preset 9 around it (the listener at the
    // origin lies within its minimum distance).
    AudioReverbZone* reverbZone = nullptr;
    if (options.audioReverbZone)
    {
        reverbZone = Make<AudioReverbZone>();
        reverbZone->SetReverbPreset(9);
        speaker->AppendComponentEntry(reverbZone);
    }
    // The Speaker's script filter, which silences the right channel.
    MonoBehaviour* speakerFilter = nullptr;
    if (options.audioFilterScript)
    {
        speakerFilter = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        speaker->AppendComponentEntry(speakerFilter);
    }
    // The playables sample's GameObject and its graph driver (local ids 90 to 92). In a
    // drawn scene the graph's output shows: "Graph" is a half-size cube left of the
    // Cube (local ids 11860 and 11861) that the graph's behaviour turns while it plays.
    GameObject* graphObject = nullptr;
    Transform* graphTransform = nullptr;
    MonoBehaviour* graphDriver = nullptr;
    MeshFilter* graphFilter = nullptr;
    MeshRenderer* graphRenderer = nullptr;
    if (options.playables)
    {
        graphObject = Make<GameObject>();
        graphObject->SetName("Graph");
        graphObject->SetSelfActiveInternal(true);
        graphTransform = Make<Transform>();
        graphObject->AppendComponentEntry(graphTransform);
        if (drawn)
        {
            graphTransform->SetSerializedPose(Vector3f(-1.1f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(0.5f, 0.5f, 0.5f));
            graphFilter = Make<MeshFilter>();
            graphFilter->SetSharedMesh(kCubeMeshReference);
            graphObject->AppendComponentEntry(graphFilter);
            graphRenderer = Make<MeshRenderer>();
            graphRenderer->SetMaterialCount(1);
            graphRenderer->SetMaterialPPtrAt(kCubeMaterialReference, 0);
            graphObject->AppendComponentEntry(graphRenderer);
        }
        graphDriver = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        graphObject->AppendComponentEntry(graphDriver);
    }
    // The avatars sample's humanoid "Robot" (a GameObject and its Transform per rig node
    // from local id 9701, named after the bones they play) and "Avatar Checks" with its
    // script (9760 to 9762).
    std::vector<Object*> robotObjects;
    std::vector<Transform*> robotTransforms;
    GameObject* checksObject = nullptr;
    Transform* checksTransform = nullptr;
    MonoBehaviour* avatarChecks = nullptr;
    if (options.avatars)
    {
        for (uint32_t n = 0; n < animtest::kHumanoidRigNodeCount; ++n)
        {
            const animtest::HumanoidRigNode& node = animtest::kHumanoidRigNodes[n];
            GameObject* bone = Make<GameObject>();
            bone->SetName(node.bone >= 0 ? HumanBoneName(node.bone) : "Robot");
            bone->SetSelfActiveInternal(true);
            Transform* boneTransform = Make<Transform>();
            Vector3f position(0.0f, 0.0f, 6.0f);
            if (node.parent >= 0)
            {
                const animtest::HumanoidRigNode& up = animtest::kHumanoidRigNodes[node.parent];
                position = Vector3f(node.x - up.x, node.y - up.y, node.z - up.z);
                Transform* father = robotTransforms[size_t(node.parent)];
                boneTransform->SetParentInternal(father);
                father->GetChildrenInternal().push_back(boneTransform);
            }
            boneTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            bone->AppendComponentEntry(boneTransform);
            robotObjects.push_back(bone);
            robotObjects.push_back(boneTransform);
            robotTransforms.push_back(boneTransform);
        }
        checksObject = Make<GameObject>();
        checksObject->SetName("Avatar Checks");
        checksObject->SetSelfActiveInternal(true);
        checksTransform = Make<Transform>();
        checksObject->AppendComponentEntry(checksTransform);
        avatarChecks = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        checksObject->AppendComponentEntry(avatarChecks);
    }
    // The terrain scene's "Terrain Probe" with its script (local ids 11021 to 11023).
    constexpr int64_t kTerrainProbeLocalID = 11021;
    GameObject* probeObject = nullptr;
    Transform* probeTransform = nullptr;
    MonoBehaviour* terrainProbe = nullptr;
    if (drawn && options.scene == "terrain")
    {
        probeObject = Make<GameObject>();
        probeObject->SetName("Terrain Probe");
        probeObject->SetSelfActiveInternal(true);
        probeTransform = Make<Transform>();
        probeObject->AppendComponentEntry(probeTransform);
        terrainProbe = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        probeObject->AppendComponentEntry(terrainProbe);
    }
    // The native-input sample's GameObject and its log (local ids 93 to 95).
    GameObject* inputObject = nullptr;
    Transform* inputTransform = nullptr;
    MonoBehaviour* inputLog = nullptr;
    if (options.nativeInput)
    {
        inputObject = Make<GameObject>();
        inputObject->SetName("NativeInput");
        inputObject->SetSelfActiveInternal(true);
        inputTransform = Make<Transform>();
        inputObject->AppendComponentEntry(inputTransform);
        inputLog = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        inputObject->AppendComponentEntry(inputLog);
    }
    // The Speaker's script calls.
    MonoBehaviour* speakerCalls = nullptr;
    if (options.audioScript)
    {
        speakerCalls = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        speaker->AppendComponentEntry(speakerCalls);
    }
    // The whole occlusion data's settings (the scene's level manager, slot 24), naming the
    // data object, which is written as stored bytes (its own object only lends its id).
    OcclusionCullingSettings* occlusionSettings = nullptr;
    OcclusionCullingData* occlusionData = nullptr;
    if (options.occlusion == "whole")
    {
        occlusionData = Make<OcclusionCullingData>();
        occlusionSettings = Make<OcclusionCullingSettings>();
        occlusionSettings->m_OcclusionCullingData = occlusionData->GetInstanceID();
        for (int32_t renderer : staticRenderers)
            occlusionSettings->m_StaticRenderers.push_back(renderer);
        std::memcpy(occlusionSettings->m_SceneGUID.data, kOcclusionSceneGUID, sizeof(kOcclusionSceneGUID));
    }
    bool written = false;
    {
        LocalFileIdentifiers clipReference({{speakerClip.GetInstanceID(), kSpeakerClipLocalID}}, 2);
        std::map<int32_t, int64_t> localIDs{{gameObject->GetInstanceID(), 1}, {transform->GetInstanceID(), 2}, {cube->GetInstanceID(), 3},
            {cubeTransform->GetInstanceID(), 4}, {behaviour->GetInstanceID(), 5}, {physicsBehaviour->GetInstanceID(), 6},
            {speaker->GetInstanceID(), 7}, {speakerTransform->GetInstanceID(), 8}, {source->GetInstanceID(), 9}};
        if (ear != nullptr)
            localIDs.insert({{ear->GetInstanceID(), 10}, {earTransform->GetInstanceID(), 11}, {listener->GetInstanceID(), 12}});
        if (echo != nullptr)
            localIDs.insert({echo->GetInstanceID(), 13});
        if (speakerFilter != nullptr)
            localIDs.insert({speakerFilter->GetInstanceID(), 29});
        if (speakerCalls != nullptr)
            localIDs.insert({speakerCalls->GetInstanceID(), 30});
        if (reverbZone != nullptr)
            localIDs.insert({reverbZone->GetInstanceID(), 31});
        if (graphObject != nullptr)
            localIDs.insert({{graphObject->GetInstanceID(), 90}, {graphTransform->GetInstanceID(), 91}, {graphDriver->GetInstanceID(), 92}});
        if (graphFilter != nullptr)
            localIDs.insert({{graphFilter->GetInstanceID(), 11860}, {graphRenderer->GetInstanceID(), 11861}});
        if (inputObject != nullptr)
            localIDs.insert({{inputObject->GetInstanceID(), 93}, {inputTransform->GetInstanceID(), 94}, {inputLog->GetInstanceID(), 95}});
        for (size_t i = 0; i < robotObjects.size(); ++i)
            localIDs.insert({robotObjects[i]->GetInstanceID(), kRobotFirstLocalID + int64_t(i)});
        if (checksObject != nullptr)
            localIDs.insert({{checksObject->GetInstanceID(), kAvatarChecksLocalID}, {checksTransform->GetInstanceID(), kAvatarChecksLocalID + 1},
                {avatarChecks->GetInstanceID(), kAvatarChecksLocalID + 2}});
        if (probeObject != nullptr)
            localIDs.insert({{probeObject->GetInstanceID(), kTerrainProbeLocalID}, {probeTransform->GetInstanceID(), kTerrainProbeLocalID + 1},
                {terrainProbe->GetInstanceID(), kTerrainProbeLocalID + 2}});
        if (slideAnimation != nullptr)
            localIDs.insert({slideAnimation->GetInstanceID(), kSlideAnimationLocalID});
        if (cubeAnimator != nullptr)
            localIDs.insert({cubeAnimator->GetInstanceID(), kCubeAnimatorLocalID});
        if (cubeDirector != nullptr)
            localIDs.insert({cubeDirector->GetInstanceID(), kCubeDirectorLocalID});
        if (drawn)
            localIDs.insert({{cubeFilter->GetInstanceID(), 14}, {cubeRenderer->GetInstanceID(), 15}, {eye->GetInstanceID(), 16},
                {eyeTransform->GetInstanceID(), 17}, {camera->GetInstanceID(), 18}});
        if (cubeCommandBuffer != nullptr)
            localIDs.insert({cubeCommandBuffer->GetInstanceID(), 60});
        if (videoPlayer != nullptr)
            localIDs.insert({{videoPlayer->GetInstanceID(), 11822}, {videoSound->GetInstanceID(), 11823}, {videoProbe->GetInstanceID(), 11824}});
        if (proceduralCheck != nullptr)
            localIDs.insert({proceduralCheck->GetInstanceID(), kProceduralCheckLocalID});
        if (xrChecks != nullptr)
            localIDs.insert({xrChecks->GetInstanceID(), kXRChecksLocalID});
        localIDs.insert(litLocalIDs.begin(), litLocalIDs.end());
        if (occlusionSettings != nullptr)
            localIDs.insert({{occlusionData->GetInstanceID(), kOcclusionDataLocalID}, {occlusionSettings->GetInstanceID(), kOcclusionSettingsLocalID}});
        std::map<int32_t, int64_t> sharedIDs{{kCubeMaterialReference, kCubeMaterialLocalID}, {kArmMaterialReference, kArmMaterialLocalID},
            {kLineMaterialReference, kLineMaterialLocalID}, {kTrailMaterialReference, kTrailMaterialLocalID},
            {kBillboardAssetReference, kBillboardAssetLocalID}, {kSlideClipReference, kSlideClipLocalID},
            {kCubeControllerReference, kCubeControllerLocalID},
            {kReflectiveMaterialReference, kReflectiveMaterialLocalID}, {kMusicGroupReference, kSampleMusicGroupLocalID},
            {kParticleMaterialReference, kParticleMaterialLocalID}, {kTerrainHillReference, kTerrainHillLocalID},
            {kSkyMaterialReference, kSkyMaterialLocalID}, {kFlareReference, kFlareLocalID},
            {kVideoClipReference, kVideoSampleClipLocalID}, {kGIWallMaterialReference, kGIWallMaterialLocalID}};
        if (armMesh != nullptr)
            sharedIDs.insert({armMesh->GetInstanceID(), kArmMeshLocalID});
        if (waveMesh != nullptr)
            sharedIDs.insert({waveMesh->GetInstanceID(), kWaveMeshLocalID});
        if (turnAssetStandIn != nullptr)
            sharedIDs.insert({turnAssetStandIn->GetInstanceID(), kTurnAssetLocalID});
        LocalFileIdentifiers material(sharedIDs, 2);
        LocalFileIdentifiers mesh(
            {{kCubeMeshReference, kBuiltinCubeLocalID}, {kPlaneMeshReference, kBuiltinPlaneLocalID}, {kSphereMeshReference, kBuiltinSphereLocalID}}, 3);
        LocalFileIdentifiers identifiers(localIDs);
        // Without type trees: the behaviour's stored bytes (its script's fields among
        // them) are read as streamed.
        SerializedFileWriteSettings settings = SampleSettings();
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        AddSceneExternals(writer);
        writer.AddObject(1, *gameObject);
        writer.AddObject(2, *transform);
        writer.AddObject(3, *cube);
        writer.AddObject(4, *cubeTransform);
        writer.AddObject(7, *speaker);
        writer.AddObject(8, *speakerTransform);
        writer.AddObject(9, *source);
        if (ear != nullptr)
        {
            writer.AddObject(10, *ear);
            writer.AddObject(11, *earTransform);
            writer.AddObject(12, *listener);
        }
        if (echo != nullptr)
            writer.AddObject(13, *echo);
        if (reverbZone != nullptr)
            writer.AddObject(31, *reverbZone);
        if (graphObject != nullptr)
        {
            writer.AddObject(90, *graphObject);
            writer.AddObject(91, *graphTransform);
        }
        if (graphFilter != nullptr)
        {
            writer.AddObject(11860, *graphFilter);
            writer.AddObject(11861, *graphRenderer);
        }
        if (inputObject != nullptr)
        {
            writer.AddObject(93, *inputObject);
            writer.AddObject(94, *inputTransform);
        }
        for (size_t i = 0; i < robotObjects.size(); ++i)
            writer.AddObject(kRobotFirstLocalID + int64_t(i), *robotObjects[i]);
        if (checksObject != nullptr)
        {
            writer.AddObject(kAvatarChecksLocalID, *checksObject);
            writer.AddObject(kAvatarChecksLocalID + 1, *checksTransform);
            // The script's fields: the cube, Robot and the stored RobotAvatar.
            const int32_t checksType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kAvatarChecksScriptLocalID)));
            std::vector<uint8_t> checksData = StoredFieldlessBehaviour(kAvatarChecksLocalID, kAvatarChecksScriptLocalID);
            const struct
            {
                int32_t file;
                int64_t localID;
            } fields[] = {{0, 3}, {0, kRobotFirstLocalID}, {2, kRobotAvatarLocalID}};
            for (const auto& field : fields)
            {
                Append(checksData, &field.file, 4);
                Append(checksData, &field.localID, 8);
            }
            writer.AddObjectData(kAvatarChecksLocalID + 2, checksType, checksData.data(), checksData.size());
        }
        if (probeObject != nullptr)
        {
            writer.AddObject(kTerrainProbeLocalID, *probeObject);
            writer.AddObject(kTerrainProbeLocalID + 1, *probeTransform);
            const int32_t probeType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kTerrainProbeScriptLocalID)));
            const std::vector<uint8_t> probeData = StoredFieldlessBehaviour(kTerrainProbeLocalID, kTerrainProbeScriptLocalID);
            writer.AddObjectData(kTerrainProbeLocalID + 2, probeType, probeData.data(), probeData.size());
        }
        if (slideAnimation != nullptr)
            writer.AddObject(kSlideAnimationLocalID, *slideAnimation);
        if (cubeAnimator != nullptr)
            writer.AddObject(kCubeAnimatorLocalID, *cubeAnimator);
        if (cubeDirector != nullptr)
            writer.AddObject(kCubeDirectorLocalID, *cubeDirector);
        if (drawn)
        {
            writer.AddObject(14, *cubeFilter);
            writer.AddObject(15, *cubeRenderer);
            writer.AddObject(16, *eye);
            writer.AddObject(17, *eyeTransform);
            writer.AddObject(18, *camera);
        }
        if (videoPlayer != nullptr)
        {
            writer.AddObject(11822, *videoPlayer);
            writer.AddObject(11823, *videoSound);
            const int32_t probeType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kVideoProbeScriptLocalID)));
            const std::vector<uint8_t> probeData = StoredFieldlessBehaviour(16, kVideoProbeScriptLocalID);
            writer.AddObjectData(11824, probeType, probeData.data(), probeData.size());
        }
        if (proceduralCheck != nullptr)
        {
            const int32_t checkType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kProceduralCheckScriptLocalID)));
            const std::vector<uint8_t> checkData = StoredFieldlessBehaviour(3, kProceduralCheckScriptLocalID);
            writer.AddObjectData(kProceduralCheckLocalID, checkType, checkData.data(), checkData.size());
        }
        if (xrChecks != nullptr)
        {
            const int32_t checkType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kXRChecksScriptLocalID)));
            const std::vector<uint8_t> checkData = StoredFieldlessBehaviour(3, kXRChecksScriptLocalID);
            writer.AddObjectData(kXRChecksLocalID, checkType, checkData.data(), checkData.size());
        }
        for (Object* object : litObjects)
            writer.AddObject(litLocalIDs.at(object->GetInstanceID()), *object);
        if (giConverged != nullptr)
        {
            const int32_t waitType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kGIConvergedScriptLocalID)));
            const std::vector<uint8_t> waitData = StoredFieldlessBehaviour(11631, kGIConvergedScriptLocalID);
            writer.AddObjectData(kGISceneWaitLocalID, waitType, waitData.data(), waitData.size());
        }
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kCubeScriptLocalID)));
        const std::vector<uint8_t> data = options.animation.empty() ? StoredCubeBehaviour(options.still, options.screenshot)
                                                                    : StoredFieldlessBehaviour(3, kCubeScriptLocalID);
        writer.AddObjectData(5, type, data.data(), data.size());
        const int32_t physicsType = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kPhysicsScriptLocalID)));
        const std::vector<uint8_t> physicsData = StoredPhysicsBehaviour();
        writer.AddObjectData(6, physicsType, physicsData.data(), physicsData.size());
        if (options.occlusion == "truncated")
        {
            const std::vector<uint8_t> occlusion = StoredTruncatedOcclusionData();
            writer.AddObjectData(kOcclusionDataLocalID, writer.AddType(OcclusionCullingData::kClassID, nullptr), occlusion.data(), occlusion.size());
        }
        if (occlusionSettings != nullptr)
        {
            const std::vector<uint8_t> occlusion = StoredWholeOcclusionData(int32_t(staticRenderers.size()));
            writer.AddObjectData(kOcclusionDataLocalID, writer.AddType(OcclusionCullingData::kClassID, nullptr), occlusion.data(), occlusion.size());
            writer.AddObject(kOcclusionSettingsLocalID, *occlusionSettings);
        }
        const int64_t stepsScript = options.scene == "ui" ? kPanelStepsScriptLocalID : kSkinnedStepsScriptLocalID;
        for (const StepsBehaviour& steps : stepsBehaviours)
        {
            const int32_t stepsType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, stepsScript)));
            writer.AddObjectData(steps.localID, stepsType, steps.data.data(), steps.data.size());
        }
        for (const auto& [behaviour, script] : {std::pair{&particleCallsBehaviour, kParticleCallsScriptLocalID},
                 std::pair{&puffStoppedBehaviour, kPuffStoppedScriptLocalID}, std::pair{&particleLooksBehaviour, kParticleLooksScriptLocalID},
                 std::pair{&particleMotionBehaviour, kParticleMotionScriptLocalID}})
            if (behaviour->localID != 0)
            {
                const int32_t behaviourType =
                    writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, script)));
                writer.AddObjectData(behaviour->localID, behaviourType, behaviour->data.data(), behaviour->data.size());
            }
        if (particleStepsBehaviour.localID != 0)
        {
            const int32_t particleType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kParticleStepsScriptLocalID)));
            writer.AddObjectData(particleStepsBehaviour.localID, particleType, particleStepsBehaviour.data.data(), particleStepsBehaviour.data.size());
        }
        if (menuGUIBehaviour.localID != 0)
        {
            const int32_t menuType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kMenuGUIScriptLocalID)));
            writer.AddObjectData(menuGUIBehaviour.localID, menuType, menuGUIBehaviour.data.data(), menuGUIBehaviour.data.size());
        }
        if (textStepsBehaviour.localID != 0)
        {
            const int32_t textType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kTextStepsScriptLocalID)));
            writer.AddObjectData(textStepsBehaviour.localID, textType, textStepsBehaviour.data.data(), textStepsBehaviour.data.size());
        }
        if (cubeCommandBuffer != nullptr)
        {
            const int32_t bufferType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kCubeCommandBufferScriptLocalID)));
            const std::vector<uint8_t> bufferData = StoredFieldlessBehaviour(3, kCubeCommandBufferScriptLocalID);
            writer.AddObjectData(60, bufferType, bufferData.data(), bufferData.size());
        }
        if (speakerFilter != nullptr)
        {
            const int32_t filterType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kSpeakerFilterScriptLocalID)));
            const std::vector<uint8_t> filterData = StoredFieldlessBehaviour(7, kSpeakerFilterScriptLocalID);
            writer.AddObjectData(29, filterType, filterData.data(), filterData.size());
        }
        if (speakerCalls != nullptr)
        {
            const int32_t callsType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kSpeakerCallsScriptLocalID)));
            const std::vector<uint8_t> callsData = StoredFieldlessBehaviour(7, kSpeakerCallsScriptLocalID);
            writer.AddObjectData(30, callsType, callsData.data(), callsData.size());
        }
        if (graphDriver != nullptr)
        {
            const int32_t driverType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kGraphDriverScriptLocalID)));
            const std::vector<uint8_t> driverData = StoredFieldlessBehaviour(90, kGraphDriverScriptLocalID);
            writer.AddObjectData(92, driverType, driverData.data(), driverData.size());
        }
        if (inputLog != nullptr)
        {
            const int32_t logType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kNativeInputLogScriptLocalID)));
            const std::vector<uint8_t> logData = StoredFieldlessBehaviour(93, kNativeInputLogScriptLocalID);
            writer.AddObjectData(95, logType, logData.data(), logData.size());
        }
        written = writer.WriteToFile(path.c_str());
    }
    DestroyObjectImmediate(gameObject);
    // Never woken: deleted one by one, components first.
    for (Object* object : {static_cast<Object*>(xrChecks), static_cast<Object*>(proceduralCheck), static_cast<Object*>(videoProbe), static_cast<Object*>(videoPlayer), static_cast<Object*>(videoSound),
             static_cast<Object*>(cubeCommandBuffer), static_cast<Object*>(cubeRenderer), static_cast<Object*>(cubeFilter), static_cast<Object*>(camera),
             static_cast<Object*>(eyeTransform), static_cast<Object*>(eye)})
        if (object != nullptr)
            DeleteObject(object);
    // Components before their GameObjects; the cone's transforms unlinked first.
    for (Transform* transform : coneTransforms)
    {
        transform->SetParentInternal(nullptr);
        transform->GetChildrenInternal().clear();
    }
    for (Object* object : stepsObjects)
        DeleteObject(object);
    if (giConverged != nullptr)
        DeleteObject(giConverged);
    DeleteComponentsThenGameObjects(litObjects);
    if (armMesh != nullptr)
        DeleteObject(armMesh);
    if (waveMesh != nullptr)
        DeleteObject(waveMesh);
    if (speakerFilter != nullptr)
        DeleteObject(speakerFilter);
    if (speakerCalls != nullptr)
        DeleteObject(speakerCalls);
    // Never woken: the humanoid unlinked, then deleted components first.
    for (Transform* boneTransform : robotTransforms)
    {
        boneTransform->SetParentInternal(nullptr);
        boneTransform->GetChildrenInternal().clear();
    }
    DeleteComponentsThenGameObjects(robotObjects);
    for (Object* object : {static_cast<Object*>(terrainProbe), static_cast<Object*>(probeTransform), static_cast<Object*>(probeObject)})
        if (object != nullptr)
            DeleteObject(object);
    for (Object* object : {static_cast<Object*>(avatarChecks), static_cast<Object*>(checksTransform), static_cast<Object*>(checksObject)})
        if (object != nullptr)
            DeleteObject(object);
    for (Object* object : {static_cast<Object*>(graphDriver), static_cast<Object*>(graphRenderer), static_cast<Object*>(graphFilter),
             static_cast<Object*>(graphTransform), static_cast<Object*>(graphObject),
             static_cast<Object*>(inputLog), static_cast<Object*>(inputTransform), static_cast<Object*>(inputObject)})
        if (object != nullptr)
            DeleteObject(object);
    DeleteObject(physicsBehaviour);
    if (slideAnimation != nullptr)
        DeleteObject(slideAnimation);
    if (cubeAnimator != nullptr)
        DeleteObject(cubeAnimator);
    if (cubeDirector != nullptr)
        DeleteObject(cubeDirector);
    if (turnAssetStandIn != nullptr)
        DeleteObject(turnAssetStandIn);
    DeleteObject(behaviour);
    DeleteObject(cubeTransform);
    DeleteObject(cube);
    DeleteObject(source);
    DeleteObject(speakerTransform);
    DeleteObject(speaker);
    for (Object* object : {static_cast<Object*>(reverbZone), static_cast<Object*>(echo), static_cast<Object*>(listener), static_cast<Object*>(earTransform), static_cast<Object*>(ear)})
        if (object != nullptr)
            DeleteObject(object);
    for (Object* object : {static_cast<Object*>(occlusionSettings), static_cast<Object*>(occlusionData)})
        if (object != nullptr)
            DeleteObject(object);
    return written;
}
// The GI scene's data folder beside its scene ("Assets/Scenes/GI/Sample" in the data
// folder, the player's working folder): the plane's system (its stored albedo a warm
// colour) and the wall's (a cool one), their bounds centres where the objects stand. The
// stored albedo lights the first solves; the materials' albedo, drawn with their META
// passes, takes its place once handed over. With a truncated kind, that file of the plane's system is cut to half.
template<class Done>
bool WriteGISampleData(const std::string& data, const SampleGameOptions& options, Done& done)
{
    const std::string relative = "Assets/Scenes/GI/Sample";
    const std::string folder = data + "/" + relative;
    if (!MakeFolders(folder))
        return false;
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
        const std::string digits = Hash128ToString(GISampleSystemHash(system)).c_str();
        return relative + "/" + digits.substr(0, 2) + "/" + digits;
    };
    for (int32_t system = 0; system < 2; ++system)
        for (const char* kind : {"iws.sse", "caw", "vis", "rsc.sse", "rgb", "ecm"})
            done(filesOf(system) + "." + kind);
    const std::string planeFiles = filesOf(0);
    if (!options.giTruncate.empty())
    {
        const std::string path = data + "/" + planeFiles + "." + options.giTruncate;
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (error)
            return false;
        std::filesystem::resize_file(path, size / 2, error);
        if (error)
            return false;
    }
    return true;
}
} // namespace

std::vector<std::string> WriteSampleGame(const std::string& folder, const SampleGameOptions& options)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!MakeFolders(data + "/Managed"))
        return {};
    auto done = [&](const std::string& name) { written.push_back("QuarnPlayer_Data/" + name); };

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

    const bool skinnedLines = options.skinnedLines && options.scene == "cube";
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
    const bool managers = options.randomManagers ? WriteRandomBytes(data + "/globalgamemanagers", 8, 4096)
                                                 : WriteManagers(data + "/globalgamemanagers", options, scripts);
    const bool managerAssets = managers &&
        WriteManagerAssets(data + "/globalgamemanagers.assets",
            options.preloadData ? static_cast<Object*>(Make<PreloadData>()) : Make<GameObject>(), scripts);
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
    AudioClip* speakerClip = Make<AudioClip>();
    uint64_t videoSize = 0;
    const bool video = options.video && options.scene == "cube";
    const bool scene = WriteSpeakerResource(data + "/sharedassets0.resource", options.audioVorbis, resourceSize) &&
        (!video || AppendVideoSampleResource(data + "/sharedassets0.resource", options.videoVp9, videoSize)) &&
        WriteSharedAssets(data + "/sharedassets0.assets", resourceSize, options, skinnedLines, *speakerClip, videoSize) &&
        (options.scene == "grid"    ? WriteGridScene(data + "/level0")
                : options.scene == "field" ? WriteFieldScene(data + "/level0", options)
                : options.scene == "sprites" ? WriteSpritesScene(data + "/level0", options)
                : options.scene == "nav" ? WriteNavScene(data + "/level0", options)
                                           : WriteScene(data + "/level0", options, *speakerClip));
    speakerClip->CleanupOnMainThread();
    DeleteObject(speakerClip);
    if (!scene)
        return {};
    done("level0");
    if (options.scene == "lit" && options.giScene && options.realtimeGI && !WriteGISampleData(data, options, done))
        return {};
    done("sharedassets0.assets");
    done("sharedassets0.resource");
    // The built-in resources the player loads at start (the error and clear shaders).
    const std::string resources = WriteBuiltinShaderResources(data, options.deferredShaders);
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
        done(std::string("Managed/") + module);
    }
    if (!CopyFile(QUARN_DIRECTOR_ASSEMBLY, data + "/Managed/QuarnEngine.DirectorModule.dll"))
        return {};
    done("Managed/QuarnEngine.DirectorModule.dll");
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
    done("Managed/QuarnEngine.UIModule.dll");
    done("Managed/QuarnEngine.AnimationModule.dll");
    done("Managed/QuarnEngine.ParticleSystemModule.dll");
    done("Managed/QuarnEngine.AIModule.dll");
    if (options.runtimeShim)
    {
        if (!MakeFolders(data + "/MonoBleedingEdge/x86_64") || !MakeFolders(data + "/MonoBleedingEdge/etc/mono") ||
            !CopyFile(QUARN_RUNTIME_SHIM, data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so") ||
            !WriteRuntimeConfig(data + "/MonoBleedingEdge/etc/mono/config"))
            return {};
        chmod((data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0755);
        done("MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so");
        done("MonoBleedingEdge/etc/mono/config");
    }
    return written;
}

void RegisterSampleGameClasses()
{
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
    if (FindTypeByClassID(238) == nullptr)
        RegisterNavMeshDataType();
    if (FindTypeByClassID(NavMeshAgent::kClassID) == nullptr)
        RegisterNavMeshAgentType();
    if (FindTypeByClassID(NavMeshSettings::kClassID) == nullptr)
        RegisterNavMeshSettingsType();
    if (FindTypeByClassID(NavMeshObstacle::kClassID) == nullptr)
        RegisterNavMeshObstacleType();
    if (FindTypeByClassID(OffMeshLink::kClassID) == nullptr)
        RegisterOffMeshLinkType();
}
