#pragma once

// A game folder whose first scene runs a script: the runtime (shim, configuration,
// class library), the engine's assemblies and the game's scripts in "Managed", the
// project-wide managers with a MonoManager listing the assemblies, the MonoScript in
// "globalgamemanagers.assets", and "level0" with an active GameObject holding a
// MonoBehaviour of that script. Written with the engine's own writers, run by
// quarn-load --first-scene.

#include "tools/quarn-fixture/FixtureFiles.h"

#include <string>
#include <vector>

struct ScriptsFixtureOptions
{
    // --script-class NAME: the class the MonoScript names (in namespace "Game").
    std::string scriptClass = "LifecycleProbe";
};

// Writes the set into folder (the data folder itself); returns the file names
// written, empty on failure.
std::vector<std::string> WriteScriptsFixture(const std::string& folder, const ScriptsFixtureOptions& options);

// The services game: the same runtime and assemblies, the scripts "ServiceChecks"
// (with its "ServiceReceiver") on "Checks", two GameObjects with a "ServiceVictim", and
// "Thrower" with "ThrowingUpdate"; the script of "ServiceSettings" is listed for
// CreateInstance by name. The checks use the script services over several frames and
// end the log with "N passed, M failed" when their GameObject goes.
std::vector<std::string> WriteServicesFixture(const std::string& folder);

// The bindings game: the same runtime and assemblies, "Checks" with the script
// "BindingChecks" and its stored fields, and "Other". The script checks the core
// bindings from inside the player, logs "N passed, M failed" and quits.
// With --draw (BindingsFixtureOptions) the draw game instead: "Draw" with the script
// "DrawChecks" and the unlit shader, the built-in shaders, the renderers asked for
// (--renderers 17). Its script builds a mesh, material and texture, draws them into a
// render texture with Graphics.DrawMesh and GL quads, reads the pixels back, checks a
// command buffer, culling-group events and math values, logs "N passed, M failed" and
// then shows the render texture until the player is ended.
// With --cursor the cursor game instead: "Cursor" with the script "CursorCheck", the
// built-in shaders and the renderers asked for. Its script sets a 16 x 16 orange
// software cursor with the hot spot (4, 2) over a black screen and logs where the
// mouse came into the window (see managed/CursorCheck.cs).
struct BindingsFixtureOptions
{
    bool draw = false;
    bool cursor = false;
    std::vector<int> renderers = DefaultGameRenderers();
};
std::vector<std::string> WriteBindingsFixture(const std::string& folder, const BindingsFixtureOptions& options = {});
// The physics game: its script checks the physics bindings from inside the player,
// logs "N passed, M failed" and quits. Each of the options instead adds a scene part
// that runs until the player is stopped (see managed/TerrainVehicleCloth.cs): a terrain
// ramp with 65 box-collider trees whose script casts a ray down and logs
// "terrain hit Y E", a four-wheeled body on it driven for two seconds that logs
// "vehicle moved D", and a cloth banner pinned on one edge that logs "cloth hangs H"
// once it rests; the module assemblies they need ship with the game.
struct PhysicsFixtureOptions
{
    bool terrain = false;
    bool vehicle = false;
    bool cloth = false;
};
std::vector<std::string> WritePhysicsFixture(const std::string& folder, const PhysicsFixtureOptions& options = {});
// The web game: "Checks" with the script "WebChecks", the web request module's
// assembly, and "web-urls.txt" holding url and tlsUrl (one per line). The script sends
// every kind of request to quarn-web-server, logs "N passed, M failed" and quits.
std::vector<std::string> WriteWebFixture(const std::string& folder, const std::string& url, const std::string& tlsUrl);

// The bundles game: the same runtime and assemblies, "Checks" with the script
// "BundleChecks", and in "Bundles" the game's asset bundles: plain.bundle (the
// TextAsset "Config", depending on textures), lz4.bundle (LZ4 chunks), lzma.bundle (one
// streamed LZMA block, in builds with the LZMA encoder), textures.bundle
// (the Texture2D "checker"), scenes.bundle (the scene "Level1" with its GameObject
// "Level1 Marker"), Bundles.bundle (their manifest) and truncated.bundle (the first
// half of lz4.bundle). The script loads them from scripts, logs "N passed, M failed"
// and quits.
std::vector<std::string> WriteBundlesFixture(const std::string& folder);

// The webcam game: a script that lists the cameras, plays the first until a new frame
// arrives, logs its centre pixel ("webcam pixel R G B") and quits ("no webcam devices"
// without a camera).
std::vector<std::string> WriteWebCamFixture(const std::string& folder);
