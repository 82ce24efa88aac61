#pragma once

// The sample game: a data folder "QuarnPlayer_Data" that the player starts from,
// written with the engine's own writers, and the variations the player tests start
// it from. Its first scene holds the "Cube" whose script ("CubeSteps" of the game's
// scripts) moves and turns its Transform by its stored steps, (0.05, 0.02, 0) and 3
// degrees about y, for ten Updates and then logs "cube steps done" with the position
// read back.

#include "tools/quarn-fixture/FixtureFiles.h"

#include <string>
#include <vector>

// The options beside each field are read by quarn-fixture's option table (main.cpp),
// which --help prints.
struct SampleGameOptions
{
    bool runtimeShim = true;          // --no-shim: no "MonoBleedingEdge" folder
    bool buildSettings = true;        // --no-build-settings
    bool preloadData = true;          // --no-preload-data
    bool randomManagers = false;      // --random-managers: "globalgamemanagers" of random bytes
    std::string bootConfig = "normal"; // --boot-config none|random|single-instance
    std::string buildVersion;         // --build-version V (default: the engine's own)
    std::vector<int> renderers = DefaultGameRenderers(); // --renderers 17,21,4
    std::string companyName;          // --company NAME
    std::string productName;          // --product NAME (empty: the scene's name)
    bool splash = false;              // --splash: show the splash screen
    // --counting-core: a MonoManager loading the engine's assemblies, whose core
    // module counts frames and fixed steps into the file named by QUARN_FRAME_COUNTS.
    bool countingCore = false;
    bool still = false;               // --still: the cube's stored steps are zero
    bool sky = false;                 // --sky: (cube) the camera clears to a six-pass sky box
    // --camera-rect X,Y,W,H: (cube) the camera's viewport rectangle, in parts of the window.
    float cameraRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // --legacy-particles: (cube) an inactive one-shot legacy ellipsoid emitter over the cube
    // that the camera's ParticleSteps script switches on, then stops the time over.
    bool legacyParticles = false;
    bool flare = false;               // --flare: (cube) a point light "Flare Light" with a lens flare, a FlareLayer on the camera
    // --procedural: (cube) the cube's material is a procedural material (cached at load)
    // whose checker its script "ProceduralCheck" changes once, then logs "procedural done".
    bool procedural = false;
    // --nav-obstacle: (nav) a carving NavMeshObstacle box "Gate" at (0, 0, 6), size
    // (1, 2, 4.5), closes the wall's gap, and an OffMeshLink "Ladder" joins (-1, 0, -10)
    // and (1, 0, -10) across the wall.
    bool navObstacle = false;
    // --camera-buffer: (cube) the Cube's script "CubeCommandBuffer" attaches a command
    // buffer to the camera's after-opaque event that draws a second, smaller cube with
    // the Cube's mesh and material.
    bool cameraBuffer = false;
    // --copy-texture: (cube) the Cube's script "CubeTextureCopy" copies the cube's texture
    // on the device into a magenta texture of its shape and gives the material the copy.
    bool copyTexture = false;
    // The graphics settings name a pipeline asset whose script pipeline draws the cameras.
    bool pipeline = false;
    // --xr NAME: the build settings enable the XR device NAME ("enabledVRDevices"); in the
    // cube scene the Cube's script "XRChecks" checks the XR script calls and logs
    // "xr checks: N passed, M failed".
    std::string xrDevice;
    // --screenshot PATH: after its last step the cube's script asks for a screenshot
    // written to PATH (the screen capture module's assembly is shipped).
    std::string screenshot;
    // --native-input: the native back ends feed the native input system; the input
    // module's assembly is shipped, and a "NativeInput" GameObject's script logs the
    // devices and records it hands over and attaches SDL virtual joysticks.
    bool nativeInput = false;
    // --gpu-skinning: the player setting gpuSkinning.
    bool gpuSkinning = false;
    // --linear: the player settings' colour space linear.
    bool linear = false;
    // --scene grid: the first scene is instead a grid of built-in cubes sharing one
    // material (GridScene below). --scene cube: the sample scene with its Cube drawn
    // (the built-in cube mesh, a MeshRenderer whose material draws the texture checks'
    // "checker" tinted through "Quarn/Unlit") by a "Main Camera" at (0, 1.6, -3.2)
    // looking 25 degrees down, clearing to a solid colour. --scene lit: the cube scene
    // drawn through "Quarn/ForwardLit" over a plane, lit by a directional "Light" and
    // a red point light to the cube's right. --scene ui: the cube scene with an overlay
    // canvas "HUD" (pixel perfect) holding "Panel", a 200 x 80 quad at the top left whose
    // script ("PanelSteps") steps its colour for ten Updates and then logs "ui steps
    // done" (--still: the colour stays), and "Fade", a white quad at the bottom right
    // under a CanvasGroup of alpha 0.5, and "Label", "Score 10" over the panel laid out
    // by the text module's TextGenerator on the built-in font; and a world-space canvas
    // "Sign" in front of the cube's top with a red quad. The meshes are their scripts'.
    // --scene nav: the project's NavMeshProjectSettings in "globalgamemanagers", the
    // navmesh set's floor and wall (built by the project's builder) as a NavMeshData in
    // "sharedassets0.assets", and a first scene whose NavMeshSettings names it and whose
    // "Walker" (the built-in cylinder with a NavMeshAgent at (-10, 0, 0)) is sent to
    // (10, 0, 0) by its WalkerSteps script, which logs "walker at <x> <z>" every 0.25 s of
    // game time, "walker path <length> corners <n>" and "walker arrived <x> <y> <z>". The
    // walker is drawn with CubeMaterial, the wall's two boxes in a pale tint (with
    // --nav-obstacle the gate's box and the ladder's plank in red), under a "Main Camera"
    // 20 units above looking straight down.
    // --scene sprites: an orthographic "Main Camera" over sprite renderers of the checker
    // ("Simple", "Tinted" tinted and flipped, "Sliced" drawn wider from nine slices,
    // "Tiled" 2.5 tiles), "Late" whose sprite binds to the atlas of tag "late" that its
    // script registers when asked, and "Group Back" and "Group Front" under a sorting
    // group "Group" against "Between" (SpritesScene below).
    // The default is the lit scene, the picture tools/run-player.sh shows; the script
    // cube without a camera (nothing drawn) is asked for by name, "sample".
    std::string scene = "lit";
    // --no-sorting-group: (sprites) "Group" has no sorting group.
    bool sortingGroup = true;
    // --path deferred|prepass: the lit scene's camera draws with deferred shading or
    // the light pre-pass instead of forward.
    std::string path;
    // --no-deferred-shader: the deferred and pre-pass light shaders are left out of the
    // built-in resources (the graphics settings still name them).
    bool deferredShaders = true;
    // --occlusion truncated: the first scene also holds occlusion data (class 363) whose
    // stored bytes are a tome of the occlusion module's kit cut short by four bytes.
    // --occlusion whole: whole occlusion data of the scene's static renderers (the cube's
    // and, in the lit scene, the plane's) and the scene's occlusion settings (class 29)
    // naming the data and those renderers.
    std::string occlusion;
    // --shadows (lit scene): the sun's shadows in two cascades, and a shadowed white spot
    // light above the cube's front shining down on it.
    bool shadows = false;
    // --probes (lit scene): the scene's render settings with linear fog from 5 to 30 and
    // tri-light ambient, a "Mirror Ball" sphere left of the cube drawn through
    // "Quarn/ForwardLitReflective" inside a realtime "Reflection Probe" refreshed on
    // awake, and a light probe proxy volume on the plane, whose renderer samples it.
    bool probes = false;
    // The realtime GI scene (the `gi` set, the lit scene with these): a "Wall" behind the
    // cube; with realtime GI the plane's and the wall's realtime GI systems in one
    // realtime lightmap atlas, their data folder "Assets/Scenes/GI/Sample", and the
    // wall's GIConverged script, which logs "gi converged" once the solver converged.
    bool giScene = false;
    bool realtimeGI = true;    // --no-gi: the same scene without realtime GI
    std::string giTruncate;    // --truncate KIND: that file of the plane's system cut to half
    // --skinned-lines (cube scene): a skinned arm of two bones whose elbow a script bends,
    // a line, a trail behind an object a script moves, and a billboard; after ten steps
    // the mover's script logs "skinned steps done".
    bool skinnedLines = false;
    // --particle-system fountain (cube scene): an inactive "Fountain" particle system
    // (world space, seed 4242, 120 a second and a burst of 25, lifetime 1.3, speed 3 to
    // 4, size 0.05 to 0.1, orange to yellow, gravity 0.6, a cone base of angle 15) drawn
    // with the "Quarn/Particles" material, and on the camera a ParticleSteps script that
    // steps at 50 frames a second, switches the Fountain on at its second Update and, 75
    // Updates later (once its first particles have risen and fallen back), stops the time
    // and logs "particle steps done". --particle-system cone (cube
    // scene): "Cone" (a cone base of angle 20, radius 0.3, seed 11260) with its death
    // sub-emitter "Sparks" as a child (bursts of 6), the one-shot "Puff" (duration and
    // lifetime 0.5, stop action 3, its PuffStopped script logging "puff stopped"), the
    // inactive "Scratch", and on the camera a ParticleCalls script that at its second
    // Update simulates the Cone 1.2 s from a restart and pauses it, checks the module
    // accessors' limits on Scratch, emits 5 into the Puff and logs its tally and
    // "particle steps done". --particle-system looks (lit scene): "Shards" (the built-in
    // cube as mesh particles, white to red and size 1 to 0.3 over their lifetime, sorted
    // by depth) and "Sparks" (billboards stepping through a 2 x 2 sheet the fixture
    // draws, trails of lifetime 0.4, particle lights from the inactive "Spark Light", a
    // red point light, ratio 0.5, at most 4), and on the camera a ParticleLooks script
    // that at its second Update simulates both 1.0 s from a restart, pauses them, checks
    // the renderer, trail and lights calls and logs "particle looks N passed, M failed"
    // and "particle steps done"; looks-unlit: the same without the lights module.
    // --particle-system motion (cube scene): "Jets" left of and before the cube (a cone
    // base of angle 25 leaving level towards it at 5, 30 a second, seed 11440; a
    // world-space force (0, -4, 0), a speed limit of 4, spin of 3 rad/s, 3D noise of
    // strength 0.3, world collision at quality 0 with bounce 0.4 and collision messages
    // on, a trigger killing inside), and on the Jets a ParticleMotion script that builds
    // the trigger box "Gate" across their upper half, at its second Update simulates
    // them 1.5 s from a restart, pauses them, checks their particles and the module
    // calls, lets them play 40 frames counting OnParticleCollision, pauses them and logs
    // "particle collisions N", "particle motion N passed, M failed" and "particle steps
    // done". --particle-system skinned (cube scene): "Wave" right of and below the cube, a
    // skinned renderer without bones or materials of the strip "Wave" of
    // "sharedassets0.assets" with its blend shape "Arch" at weight 100, and "Sparkle" at
    // the same place, one burst of 120 still particles (seed 11911) that its shape
    // places inside the triangles of that renderer's mesh as the blend shape bends it.
    std::string particleSystem;
    // --animation legacy: in place of its stepping script, the cube has an Animation that
    // plays on awake the legacy clip "Slide" of "sharedassets0.assets" (1 s: position
    // (0, 0, 0) to (0.6, 0.3, 0), 0 to 60 degrees about y, clamped for ever) whose event at
    // 1 s calls SlideDone on the cube's script (it logs "slide done"); with --still the
    // clip holds the start pose. legacy-unmarked: the same clip, not marked legacy.
    // animator-invalid: the Animator sample whose controller's transition leads past its
    // states (refused by the player as not valid).
    std::string animation;
    bool audioVorbis = false;         // --audio-vorbis: the Speaker's clip as Vorbis, compressed in memory
    bool audio3D = false;             // --audio-3d X,Y,Z: a listener at the origin, the Speaker 3D at X,Y,Z
    float speakerPosition[3] = {0.0f, 0.0f, 0.0f};
    bool audioEcho = false;           // --audio-echo: the Speaker gets an echo filter (300 ms, decay 0.5)
    bool audioFilterScript = false;   // --audio-filter-script: the Speaker's script filter zeroes the right channel
    // --audio-mixer: "sharedassets0.assets" holds a mixer (groups Master and Music;
    // snapshots Loud at 0 dB and Quiet at -20 dB, starting at Quiet) and the Speaker
    // plays into its group Music.
    bool audioMixer = false;
    // --audio-reverb-zone: the Speaker inside a reverb zone of preset 9 around it.
    bool audioReverbZone = false;
    // --audio-script: the Speaker's script checks the audio calls, records the microphone
    // and, once the tone ended, plays a script-made 660 Hz clip as a one-shot at 0.5.
    bool audioScript = false;
    // --playables: a GameObject "Graph" whose script builds a playable graph with one
    // playable carrying the behaviour GraphProbe (0.5 s, wrap None, game time) under a
    // script output, plays it, and destroys it once done, then once more.
    bool playables = false;
    // --video: the cube scene's camera plays a VideoClip of "sharedassets0.assets" (64 x
    // 48 VP8 at 30 fps, a second each of red, green and blue, 440 Hz stereo Vorbis at
    // 48000 Hz, its bytes in "sharedassets0.resource") on its far plane, the sound
    // through an AudioSource beside it, and the probe VideoProbe logs the player's
    // events; the Speaker stays silent. --video-vp9: the clip's stream says V_VP9.
    bool video = false;
    bool videoVp9 = false;
    // --avatars: the fixture's humanoid as GameObjects under "Robot", its avatar
    // "RobotAvatar" in the shared assets, and a GameObject "Avatar Checks" whose script
    // AvatarChecks builds generic and humanoid avatars, reads a pose through a pose
    // handler, asks the stored avatar and sets body part 13 of a mask, logging each.
    bool avatars = false;
    // --scene field: the first scene is instead the field (FieldScene below) of
    // --count N cubes (100 by default); --lights shadows gives its sun hard shadows and
    // adds the lit scene's red point light; --flat draws the cubes in a flat colour
    // instead of the checker; --static-batch stores the cubes as static batches, as a
    // build combines static geometry: each batch one mesh of up to 2,730 cubes in world
    // space (65,520 vertices), each cube's renderer drawing its own submesh of it.
    int fieldCount = 100;
    std::string fieldLights = "forward";
    bool fieldFlat = false;
    bool fieldStaticBatch = false;
    // --scene terrain: the cube scene with the Terrain "Ground" under it (its data
    // "Hill" in the shared assets); --terrain-flat: all its heights 0. --trees: the hill
    // holds 24 trees of two prototypes (a mesh tree and an LODGroup tree), drawn as
    // meshes up to 10 units away and as billboards beyond, under a directional WindZone.
    bool terrainFlat = false;
    bool terrainTrees = false;
    // The time manager's stored settings (defaults as its Reset sets them).
    float fixedTimestep = 0.02f;              // --fixed-timestep S
    float maximumTimestep = 0.33333334f;      // --maximum-timestep S
    float timeScale = 1.0f;                   // --time-scale X
    float maximumParticleTimestep = 0.03f;    // --maximum-particle-timestep S
};

// The grid scene: kGridColumns x kGridRows GameObjects "Grid Cube c,r", each with a
// Transform at (kGridSpacing * (c - (kGridColumns - 1) / 2), kGridSpacing * (r -
// (kGridRows - 1) / 2), 0), a MeshFilter with the built-in "Cube.fbx" and a
// MeshRenderer with "GridMaterial" (the built-in error shader's magenta, stored with
// its shader in "sharedassets0.assets"), and the "Main Camera" at (0, 0, -10) looking
// along +z, as render-probe's stands.
constexpr int kGridColumns = 5;
constexpr int kGridRows = 4;
constexpr float kGridSpacing = 1.5f;

// The field scene: N GameObjects "Field Cube i", each with a Transform on a square grid
// of side ceil(sqrt(N)) spaced kFieldSpacing apart in the plane z = 0, centred on the
// origin, a MeshFilter with the built-in "Cube.fbx" and a MeshRenderer sharing
// "FieldMaterial" ("Quarn/ForwardLit", or "Quarn/ForwardLitShadowed" with shadows,
// drawing the mipped checker tinted, or only the tint when flat); a "Main Camera" on
// the -z axis far enough back to see the whole grid, with the "FieldTimer" script
// (N stored in its count); a directional "Light" from the upper left. The quality
// levels filter textures without anisotropy and do not wait for vertical sync.
constexpr float kFieldSpacing = 1.5f;

// Writes folder/QuarnPlayer_Data; returns the file names written (relative to
// folder), empty on failure.
std::vector<std::string> WriteSampleGame(const std::string& folder, const SampleGameOptions& options);
// The classes of the sample game beyond the core ones (the audio manager).
void RegisterSampleGameClasses();
