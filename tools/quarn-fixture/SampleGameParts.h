#pragma once

// What the sample game's files share: the local ids and stand-in references its
// files name each other by, the scene-writing helpers, the writers of each file and
// the first scene's parts (SampleScene), in the sample_game namespace.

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

namespace sample_game
{
template<class T>
T* Make()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

// The cube's script, stored in "globalgamemanagers.assets" at local id 2.
constexpr int64_t kCubeScriptLocalID = 2;

// The sample's physics script (on the cube), stored beside it at local id 6.
constexpr int64_t kPhysicsScriptLocalID = 6;

// The first scene's occlusion data (--occlusion), after the lit scene's objects, and
// its occlusion settings (--occlusion whole).
constexpr int64_t kOcclusionDataLocalID = 100;

constexpr int64_t kOcclusionSettingsLocalID = 101;

// The GUID by which the whole occlusion data's scene table names the first scene.
constexpr uint32_t kOcclusionSceneGUID[4] = {0x51554152, 0x4E4F4343, 0x4C555349, 0x4F4E0001};

// The Speaker's channel filter (--audio-filter-script), stored beside them at local id 7.
constexpr int64_t kSpeakerFilterScriptLocalID = 7;

// The Speaker's script calls (--audio-script), stored beside them at local id 8.
constexpr int64_t kSpeakerCallsScriptLocalID = 8;

// The skinned-lines sample's step script (--skinned-lines), stored beside them at local id 9.
constexpr int64_t kSkinnedStepsScriptLocalID = 9;

// The graph driver (--playables), stored beside them at local id 10.
constexpr int64_t kGraphDriverScriptLocalID = 10;

// The video sample's probe (--video), stored beside them at local id 11820.
constexpr int64_t kVideoProbeScriptLocalID = 11820;

// The procedural cube's check (--procedural), stored beside them at local id 12660; its
// behaviour on the Cube at 12661.
constexpr int64_t kProceduralCheckScriptLocalID = 12660;

constexpr int64_t kProceduralCheckLocalID = 12661;

// The XR sample's checks (--xr in the cube scene), stored beside them at local id 12900;
// its behaviour on the Cube at 12901.
constexpr int64_t kXRChecksScriptLocalID = 12900;

constexpr int64_t kXRChecksLocalID = 12901;

// --animation animator: the behaviour on the controller's Turn state, stored beside
// them at local id 10331; its asset lies in "sharedassets0.assets" at 10330. With
// --animation director the same script slot holds the director's playable asset
// TurnAsset, whose asset lies in "sharedassets0.assets" at 10332; the cube's
// PlayableDirector is at 10333 in the scene.
constexpr int64_t kTurnEnterScriptLocalID = 10331;

constexpr int64_t kTurnEnterBehaviourLocalID = 10330;

constexpr int64_t kTurnAssetLocalID = 10332;

constexpr int64_t kCubeDirectorLocalID = 10333;

// The native-input log (--native-input), stored beside them at local id 12.
constexpr int64_t kNativeInputLogScriptLocalID = 12;

// The field scene's frame timer (--scene field), stored beside them at local id 11.
constexpr int64_t kFieldTimerScriptLocalID = 11;

// The UI scene's panel script (--scene ui), stored beside them at local id 13.
constexpr int64_t kPanelStepsScriptLocalID = 13;

// The text scene's step script (--scene text), stored beside them at local id 14.
constexpr int64_t kTextStepsScriptLocalID = 14;

// The sprites scene's set-up script (--scene sprites), stored beside them at local id 16.
constexpr int64_t kSpriteStepsScriptLocalID = 16;

// The nav scene's walker script (--scene nav), stored beside them at local id 40.
constexpr int64_t kWalkerStepsScriptLocalID = 40;

// The GUI scene's menu script (--scene gui), stored beside them at local id 9801.
constexpr int64_t kMenuGUIScriptLocalID = 9801;

// The cube's extra script, stored beside them at local id 50: its command buffer
// (--camera-buffer, "CubeCommandBuffer") or its texture copy (--copy-texture,
// "CubeTextureCopy").
constexpr int64_t kCubeCommandBufferScriptLocalID = 50;

// The fountain's step script (--particle-system fountain), stored beside them at local id 60.
constexpr int64_t kParticleStepsScriptLocalID = 60;

// The cone's scripts (--particle-system cone), stored beside them at local ids 11260
// (ParticleCalls, on the camera) and 11261 (PuffStopped, on the Puff).
constexpr int64_t kParticleCallsScriptLocalID = 11260;

constexpr int64_t kPuffStoppedScriptLocalID = 11261;

// The looks' checks (--particle-system looks and looks-unlit, on the camera), stored
// beside them at local id 11330.
constexpr int64_t kParticleLooksScriptLocalID = 11330;

// The motion's checks (--particle-system motion, on the Jets), stored beside them at
// local id 11440.
constexpr int64_t kParticleMotionScriptLocalID = 11440;

// The terrain scene's probe script, stored beside them at local id 11020: it logs the
// active terrain's height under (0, 0, 10) and its data's tree count.
constexpr int64_t kTerrainProbeScriptLocalID = 11020;

// The realtime GI scene's wait (the `gi` set), stored beside them at local id 11630: it
// logs "gi converged" once the solver has converged.
constexpr int64_t kGIConvergedScriptLocalID = 11630;

// Its behaviour on the scene's wall.
constexpr int64_t kGISceneWaitLocalID = 11637;

// The render pipeline asset's script (--pipeline), stored beside them at local id 9420,
// and the asset itself, a script object without a GameObject, at 9421.
constexpr int64_t kFixturePipelineScriptLocalID = 9420;

constexpr int64_t kFixturePipelineAssetLocalID = 9421;

// The avatars sample's checks (--avatars), stored beside them at local id 9701.
constexpr int64_t kAvatarChecksScriptLocalID = 9701;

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

// The speaker's clip: local id 2 of "sharedassets0.assets".
constexpr int64_t kSpeakerClipLocalID = 2;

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

// The nav scene's NavMeshData (the navmesh set's floor and wall) in
// "sharedassets0.assets", and the built-in cylinder its walker shows.
constexpr int64_t kNavMeshDataLocalID = 60;

// The nav scene's looks: the checker through the unlit shader, pale (the wall) and red
// (the gate and the ladder); the walker takes CubeMaterial.
constexpr int64_t kNavWallMaterialLocalID = 62;

constexpr int64_t kNavGateMaterialLocalID = 63;

constexpr int64_t kBuiltinCylinderLocalID = 10206;

// The reference by which the controller names the behaviour on Turn.
constexpr int32_t kTurnEnterBehaviourReference = 0x7FFFFF91;

// The arm's length and half thickness; its two bones meet halfway.
constexpr float kArmLength = 1.2f;

constexpr float kArmHalfThickness = 0.09f;

// The blend-shaped emitter's mesh (--particle-system skinned) in "sharedassets0.assets".
constexpr int64_t kWaveMeshLocalID = 11900;

constexpr int32_t kWaveColumns = 9;

constexpr float kWaveLength = 1.6f;

// The video sample's clip (--video): local id 11821 of "sharedassets0.assets", its bytes
// after the speaker's in "sharedassets0.resource".
constexpr int64_t kVideoSampleClipLocalID = 11821;

constexpr int32_t kVideoSampleWidth = 64;

constexpr int32_t kVideoSampleHeight = 48;

constexpr int32_t kVideoSampleFrames = 90;

// A step script's behaviour of the first scene, stored as bytes: its local id and data.
struct StepsBehaviour
{
    int64_t localID;
    std::vector<uint8_t> data;
};

// The first scene's stand-in references, which the scene file maps to the shared
// assets' and the built-in resources' local ids.
constexpr int32_t kSlideClipReference = 0x7FFFFF21;
constexpr int32_t kCubeControllerReference = 0x7FFFFF90;
constexpr int32_t kMusicGroupReference = 0x7FFFFF41;
constexpr int32_t kCubeMeshReference = 0x7FFFFF11;
constexpr int32_t kCubeMaterialReference = 0x7FFFFF12;
constexpr int32_t kVideoClipReference = 0x7FFF1182;
constexpr int32_t kPlaneMeshReference = 0x7FFFFF13;
constexpr int32_t kSphereMeshReference = 0x7FFFFF14;
constexpr int32_t kReflectiveMaterialReference = 0x7FFFFF15;
constexpr int32_t kGIWallMaterialReference = 0x7FFF1163;
constexpr int32_t kArmMaterialReference = 0x7FFFFF22;
constexpr int32_t kLineMaterialReference = 0x7FFFFF23;
constexpr int32_t kTrailMaterialReference = 0x7FFFFF24;
constexpr int32_t kBillboardAssetReference = 0x7FFFFF25;
constexpr int32_t kSkyMaterialReference = 0x7FFFFF81;
constexpr int32_t kFlareReference = 0x7FFFFF82;
constexpr int32_t kParticleMaterialReference = 0x7FFFFF26;
constexpr int32_t kTerrainHillReference = 0x7FFFFF71;
constexpr int64_t kTerrainProbeLocalID = 11021;

bool WriteText(const std::string& path, const std::string& text);
bool WriteRandomBytes(const std::string& path, uint32_t seed, size_t count);
SerializedFileWriteSettings SampleSettings();
// With --animation the slot holds the script whose SlideDone the clip's event calls.
// With --animation animator, the script that logs once the animation has settled; with
// --animation trigger, the one that sets the trigger Go and reports the state reached.
MonoScript* MakeCubeScript(const std::string& animation);
MonoScript* MakePhysicsScript();
MonoScript* MakeSpeakerFilterScript();
MonoScript* MakeSpeakerCallsScript();
MonoScript* MakeSkinnedStepsScript();
MonoScript* MakeGraphDriverScript();
MonoScript* MakeVideoProbeScript();
MonoScript* MakeProceduralCheckScript();
MonoScript* MakeXRChecksScript();
MonoScript* MakeTurnEnterScript(bool director);
MonoScript* MakeNativeInputLogScript();
MonoScript* MakeFieldTimerScript();
MonoScript* MakePanelStepsScript();
MonoScript* MakeTextStepsScript();
MonoScript* MakeSpriteStepsScript();
MonoScript* MakeWalkerStepsScript();
MonoScript* MakeMenuGUIScript();
MonoScript* MakeCubeCommandBufferScript(const char* className);
MonoScript* MakeParticleStepsScript();
MonoScript* MakeParticleCallsScript();
MonoScript* MakePuffStoppedScript();
MonoScript* MakeParticleLooksScript();
MonoScript* MakeParticleMotionScript();
MonoScript* MakeTerrainProbeScript();
// The GI scene's two systems (0 the plane, 1 the wall), named by their hashes.
Hash128 GISampleSystemHash(int32_t system);
MonoScript* MakeGIConvergedScript();
MonoScript* MakeFixturePipelineScript();
MonoScript* MakeAvatarChecksScript();
void FillAssemblyNames(MonoManager& manager);
bool WriteManagers(const std::string& path, const SampleGameOptions& options, const SampleScripts& scripts);
// The preload list (or what --no-preload-data puts in its place) at 1 and the game's
// scripts.
bool WriteManagerAssets(const std::string& path, Object* first, const SampleScripts& scripts);
void Append(std::vector<uint8_t>& bytes, const void* data, size_t size);
// The cube's behaviour as stored: its GameObject (local id 3 of the scene), enabled,
// its script (local id 2 of the first external file), no name, then its script's
// fields: the step (a Vector3), the turn in degrees and the screenshot path (a string:
// its length, its bytes, padded to 4 bytes).
std::vector<uint8_t> StoredCubeBehaviour(bool still, const std::string& screenshot);
// The stored layout of a behaviour whose script has no fields: the root "Base" with
// the behaviour's own fields. A file with type trees describes every type by one: the
// player reads an object of a type stored without one through an empty root, which
// matches no field (and it reports the root's name).
TypeTree FieldlessBehaviourTypeTree();
// A behaviour without fields as stored: its GameObject (a local id of the scene),
// enabled, its script (a local id of the first external file) and no name.
std::vector<uint8_t> StoredFieldlessBehaviour(int64_t gameObject, int64_t script);
// A SkinnedSteps behaviour as stored: its GameObject (a local id of the scene), enabled,
// its script, no name, then its fields: step, axis, turn in degrees and reports.
std::vector<uint8_t> StoredSkinnedStepsBehaviour(int64_t gameObject, const Vector3f& step, const Vector3f& axis, float turnDegrees,
    int32_t reports);
std::vector<uint8_t> StoredPanelStepsBehaviour(int64_t gameObject, const PanelStepsFields& fields);
// A TextSteps behaviour as stored: its GameObject, enabled, its script, no name, then
// its one field: still (1: it writes nothing).
std::vector<uint8_t> StoredTextStepsBehaviour(int64_t gameObject, bool still);
// The physics script's behaviour on the cube (local id 3).
std::vector<uint8_t> StoredPhysicsBehaviour();
// The speaker's clip data: 2 s of 440 Hz, 44100 Hz mono 16-bit, the amplitude rising
// from 0.1 to 0.8, as a sound bank written by the project's writer; answers its size.
// With vorbis, the samples are a Vorbis stream in the bank.
bool WriteSpeakerResource(const std::string& path, bool vorbis, uint64_t& size);
Avatar* MakeRobotAvatar();
Sprite* MakeSceneSprite(const char* name, Texture2D& texture, const Rectf& rect, const Vector2f& pivot);
// Writes the sprites scene's shared assets; false when a texture cannot be made.
bool AddSpriteSceneAssets(SerializedFileWriter& writer);
bool IsAnimatorSample(const SampleGameOptions& options);
bool IsDirectorSample(const SampleGameOptions& options);
// A clip of the Animator sample: 1 s from the start pose to the given one, played
// through its muscle clip (not legacy), clamped, with an event at 1 s calling the
// function given (none when null).
AnimationClip* MakeAnimatorClip(const char* name, const Vector3f& end, float halfTurn, const char* endEvent);
// The stored layout of the director's asset TurnAsset: a behaviour's fields, then its
// one field clip, a reference to an AnimationClip.
TypeTree TurnAssetTypeTree();
// "CubeController": Rest (clip 0, the start pose) and Turn (clip 1, Slide's motion,
// its event TurnDone at its end, a behaviour that logs its entering);
// from Rest a fixed 0.25 s transition at exit time 1.0 (--still: none) goes to Turn.
// With --animation trigger it is "CubeTrigger": the same states, the transition taken
// on the trigger parameter Go instead of at an exit time. With --animation
// animator-invalid the transition's destination is past the two states, so the player
// refuses the controller as not valid.
AnimatorController* MakeCubeController(const SampleGameOptions& options, const AnimationClip& rest, const AnimationClip& turn);
// The clip "Slide": 1 s from the start pose to (0.6, 0.3, 0) turned 60 degrees about y
// (--still: the start pose throughout), clamped for ever, with the event SlideDone at
// 1 s; legacy unless the option is legacy-unmarked.
AnimationClip* MakeSlideClip(const SampleGameOptions& options);
// The arm: a square tube along +x in three rings of four vertices (at 0, the elbow and
// the end), the first ring bound to the shoulder, the middle one shared, the last bound
// to the elbow; bind poses for the shoulder at the arm's origin and the elbow halfway.
Mesh* MakeArmMesh();
// The wave: a flat strip along +x, two rows of vertices 0.2 apart in z, no bones, with
// the blend shape "Arch" that lifts each column into half a sine of height 0.9.
Mesh* MakeWaveMesh();
// Appends the sample's WebM clip to the resource file: a second each of red, green and
// blue (4:2:0 values of those colours), 440 Hz stereo Vorbis at 48000 Hz; with vp9 the
// stream is named V_VP9. Answers its size.
bool AppendVideoSampleResource(const std::string& path, bool vp9, uint64_t& size);
bool WriteSharedAssets(const std::string& path, uint64_t resourceSize, const SampleGameOptions& options, bool skinnedLines, AudioClip& clip,
    uint64_t videoSize);
// A scene's external files, in the order its references number them: the managers'
// assets (1), the shared assets (2) and the built-in resources (3).
void AddSceneExternals(SerializedFileWriter& writer);
// Deletes objects that were never woken, one by one: the components first, then the
// GameObjects.
void DeleteComponentsThenGameObjects(const std::vector<Object*>& objects);
// The field scene (SampleGame.h). Local ids in the order the objects are made; the
// mesh and material references are written by the identifiers' stand-ins.
bool WriteFieldScene(const std::string& path, const SampleGameOptions& options);
// The sprites scene (SampleGame.h): an orthographic camera 4.8 units high over sprite
// renderers at z 0 drawing the shared sprites through the sprite material; the camera's
// SpriteSteps script holds the atlas and the checker. "Group Back" (order 0) and "Group
// Front" (order 2) lie under "Group" (a sorting group of order 0) and overlap "Between"
// (order 1): sorted as one, the group draws below it.
bool WriteSpritesScene(const std::string& path, const SampleGameOptions& options);
// The nav scene (SampleGame.h): the scene's NavMeshSettings naming the shared
// NavMeshData, and "Walker" at (-10, 0, 0): the built-in cylinder with a NavMeshAgent
// (radius 0.5, speed 3.5) and its WalkerSteps script; with --nav-obstacle the carving
// box "Gate" in the wall's gap and the OffMeshLink "Ladder" across the wall.
bool WriteNavScene(const std::string& path, const SampleGameOptions& options);
// The grid scene (SampleGame.h). The mesh and material references are written by
// stand-in instance ids mapped to their files' local ids.
bool WriteGridScene(const std::string& path);
// One root game object with its transform, each referring to the other, and the
// active "Cube" whose script moves and turns its Transform by its stored steps; the
// active "Speaker" whose 2D source plays the shared clip on awake.
// Occlusion data as stored (streamed): an empty name, a kit tome of one object cut
// short by four bytes, no scenes.
std::vector<uint8_t> StoredTruncatedOcclusionData();
// Occlusion data as stored (streamed) for one scene baked alone: an empty name, a
// whole kit tome whose objects are the static renderers 0 to count - 1 (the kit sees
// every object, so no boxes are needed), and the scene table's one entry naming them.
std::vector<uint8_t> StoredWholeOcclusionData(int32_t rendererCount);

// The first scene of the options (the sample, cube, lit, UI, text, GUI and terrain
// scenes and their variations) written to the path.
bool WriteScene(const std::string& path, const SampleGameOptions& options, AudioClip& speakerClip);

// The first scene while it is built (WriteScene): each part adds its objects in turn
// (the order gives the objects their instance ids), then the scene file is written
// and the objects, never woken, deleted.
struct SampleScene
{
    SampleScene(const SampleGameOptions& sceneOptions, AudioClip& clip) : options(sceneOptions), speakerClip(clip) {}

    const SampleGameOptions& options;
    AudioClip& speakerClip;
    GameObject* gameObject = nullptr;
    Transform* transform = nullptr;
    GameObject* cube = nullptr;
    Transform* cubeTransform = nullptr;
    MonoBehaviour* behaviour = nullptr;
    MonoBehaviour* physicsBehaviour = nullptr;
    MonoBehaviour* proceduralCheck = nullptr;
    MonoBehaviour* xrChecks = nullptr;
    Animation* slideAnimation = nullptr;
    Animator* cubeAnimator = nullptr;
    PlayableDirector* cubeDirector = nullptr;
    MonoBehaviour* turnAssetStandIn = nullptr;
    GameObject* speaker = nullptr;
    Transform* speakerTransform = nullptr;
    AudioSource* source = nullptr;
    bool videoSample = false;
    GameObject* ear = nullptr;
    Transform* earTransform = nullptr;
    AudioListener* listener = nullptr;
    bool drawn = false;
    MeshFilter* cubeFilter = nullptr;
    MeshRenderer* cubeRenderer = nullptr;
    GameObject* eye = nullptr;
    Transform* eyeTransform = nullptr;
    Camera* camera = nullptr;
    MonoBehaviour* cubeCommandBuffer = nullptr;
    VideoPlayer* videoPlayer = nullptr;
    AudioSource* videoSound = nullptr;
    MonoBehaviour* videoProbe = nullptr;
    std::vector<Object*> litObjects;
    std::map<int32_t, int64_t> litLocalIDs;
    MeshRenderer* litPlaneRenderer = nullptr;
    std::vector<int32_t> staticRenderers;
    MonoBehaviour* giConverged = nullptr;
    Mesh* armMesh = nullptr;
    std::vector<StepsBehaviour> stepsBehaviours;
    StepsBehaviour textStepsBehaviour{0, {}};
    StepsBehaviour menuGUIBehaviour{0, {}};
    std::vector<Object*> stepsObjects;
    StepsBehaviour particleStepsBehaviour{0, {}};
    Mesh* waveMesh = nullptr;
    StepsBehaviour particleCallsBehaviour{0, {}};
    StepsBehaviour puffStoppedBehaviour{0, {}};
    std::vector<Transform*> coneTransforms;
    StepsBehaviour particleLooksBehaviour{0, {}};
    StepsBehaviour particleMotionBehaviour{0, {}};
    AudioEchoFilter* echo = nullptr;
    AudioReverbZone* reverbZone = nullptr;
    MonoBehaviour* speakerFilter = nullptr;
    GameObject* graphObject = nullptr;
    Transform* graphTransform = nullptr;
    MonoBehaviour* graphDriver = nullptr;
    MeshFilter* graphFilter = nullptr;
    MeshRenderer* graphRenderer = nullptr;
    std::vector<Object*> robotObjects;
    std::vector<Transform*> robotTransforms;
    GameObject* checksObject = nullptr;
    Transform* checksTransform = nullptr;
    MonoBehaviour* avatarChecks = nullptr;
    GameObject* probeObject = nullptr;
    Transform* probeTransform = nullptr;
    MonoBehaviour* terrainProbe = nullptr;
    GameObject* inputObject = nullptr;
    Transform* inputTransform = nullptr;
    MonoBehaviour* inputLog = nullptr;
    MonoBehaviour* speakerCalls = nullptr;
    OcclusionCullingSettings* occlusionSettings = nullptr;
    OcclusionCullingData* occlusionData = nullptr;

    void AddCubeAndSpeaker();
    void AddDrawnCube();
    void AddLitScene();
    void AddGIScene();
    void AddSkinnedLines();
    void AddSkyAndFlare();
    void AddFountain();
    void AddBlendShapedEmitter();
    void AddCone();
    void AddParticleLooks();
    void AddParticleMotion();
    void AddLegacyParticles();
    void AddUIScene();
    void AddTerrainGround();
    void AddTextScene();
    void AddGUIScene();
    void AddAudioFilters();
    void AddPlayablesAndAvatars();
    void AddProbesAndInput();
    bool WriteFileAndDeleteObjects(const std::string& path);
};
} // namespace sample_game
