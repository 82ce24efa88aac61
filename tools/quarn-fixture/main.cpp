// quarn-fixture: writes a named set of serialized test files with the engine's writer.
//   quarn-fixture <set> --out <folder> [the set's options]
//   quarn-fixture --help            every set, one line each
//   quarn-fixture <set> --help      one set with its options
// The sets and their options are one table (kSets below): the option parser reads the
// arguments through it and --help prints it, so the help cannot list an option the
// parser does not take, nor miss one it does.
// Every game set writes the game's data folder "QuarnPlayer_Data" inside the folder, so
// that a player copied into the folder starts it; the other sets write their files into
// the folder itself. The folder is made when it does not exist. Exit 0 when every file
// was written (and for --help), 1 on a usage error, an unknown set or option, a folder
// that cannot be made, a failed write or a shader whose Vulkan program does not compile
// or validate (the compiler's message printed, the set's files removed).

#include "tools/quarn-fixture/AnimationFixtures.h"
#include "tools/quarn-fixture/FirstSceneFixtures.h"
#include "tools/quarn-fixture/MeshFixtures.h"
#include "tools/quarn-fixture/NavMeshFixtures.h"
#include "tools/quarn-fixture/OcclusionFixtures.h"
#include "tools/quarn-fixture/Physics2DGame.h"
#include "tools/quarn-fixture/ClusterGame.h"
#include "tools/quarn-fixture/TransportGame.h"
#include "tools/quarn-fixture/ConnectGame.h"
#include "tools/quarn-fixture/LegacyNetGame.h"
#include "tools/quarn-fixture/TilemapGame.h"
#include "tools/quarn-fixture/SampleGame.h"
#include "tools/quarn-fixture/ScriptsFixture.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/ShaderFixture.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"
#include "tools/quarn-fixture/TextureFixtures.h"
#include "tools/quarn-fixture/StreamedFixtures.h"
#include "tools/quarn-fixture/VulkanShaderCompiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// One option of a set. A name ending in '=' takes its value in the same argument
// ("--father-cycle=pair"); otherwise an option with a value placeholder takes the next
// argument. apply stores the value and answers false for one it refuses.
template<class Options>
struct Option
{
    // Must not be empty: ReadOptions, AllowedValues and PrintSet look at the last character to see
    // whether it is '='. The leading dashes are part of the name, since the whole argument is
    // compared with it.
    const char* name;
    // The parser also goes by this field: null means that no argument is consumed after the name,
    // anything else makes the next argument the value. A placeholder with '|' in it is printed as
    // the full list of values in messages.
    const char* value; // the value's placeholder, or null for a switch
    const char* help;  // one line
    // A plain function pointer, so the lambdas in the tables may not capture anything; all they
    // know comes in through the two parameters. A switch gets an empty value. Many of them store
    // first and judge after, so the record may hold the refused value when false comes back, and
    // the caller must then drop the record.
    bool (*apply)(Options& options, const std::string& value);
};

// An option as the help prints it, whatever the set's option record.
struct OptionLine
{
    // The three pointers are copied from an Option and own nothing. They stay good because the
    // tables are filled with string literals, which live as long as the program.
    const char* name;
    const char* value;
    const char* help;
};

// Drops the apply pointer, the one field whose type depends on the option record, so that sets
// with different records fit into one vector of Set. The order of the table is kept and is the
// order in which --help prints the options.
template<class Options>
std::vector<OptionLine> Lines(const std::vector<Option<Options>>& table)
{
    // Sets() calls this once for each set that has options, while its own static vector is being
    // built; the result is a copy, so an option table must be complete when it is first returned.
    std::vector<OptionLine> lines;
    for (const Option<Options>& option : table)
        lines.push_back({option.name, option.value, option.help});
    return lines;
}

// What an option takes, for a message about a value it refused: its placeholder when
// that lists the values ("forward|shadows"), else the placeholder with the option's
// help line, which gives the range or the form.
template<class Options>
std::string AllowedValues(const Option<Options>& option)
{
    // A switch has no placeholder, and neither strchr nor the string addition below accepts a null
    // pointer, so an empty text stands in.
    const char* placeholder = option.value != nullptr ? option.value : "";
    // A name that ends in '=' is joined to its placeholder directly, any other with a space, which
    // is just how the user has to type it: "--father-cycle=none|self|pair|pair-unlisted", but
    // "--lights forward|shadows".
    std::string allowed = std::string(option.name) + (option.name[strlen(option.name) - 1] == '=' ? "" : " ") + placeholder;
    // With a list the placeholder says it all. Without one the help follows: for --count the
    // result is "--count N: (field) the number of cubes, 1 to 1000000 (default 100)".
    if (strchr(placeholder, '|') == nullptr)
        allowed += std::string(": ") + option.help;
    return allowed;
}

// Reads the arguments through the table; false, with a message on standard error, on an
// unknown option (named), an option without its value, or a value the option refuses
// (named, with what the option takes).
template<class Options>
bool ReadOptions(const char* set, const std::vector<Option<Options>>& table, const std::vector<std::string>& arguments, Options& options)
{
    // The index moves on by one for a switch or a "name=value" argument and by two for an option
    // whose value is the next argument. Options are applied in the order given, so when one is
    // repeated the later value replaces the earlier.
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        // A reference to the element, not to the index, so it still names the option in messages
        // after the value has been fetched with ++i.
        const std::string& argument = arguments[i];
        // Points into the set's table, a static vector that is not changed after it is built, so
        // the pointer holds until apply is called below.
        const Option<Options>* found = nullptr;
        std::string value;
        for (const Option<Options>& option : table)
        {
            // Also the offset at which an inline value begins: "--father-cycle=" has 15
            // characters, so from "--father-cycle=pair" the value is "pair".
            const size_t length = strlen(option.name);
            const bool inlineValue = length > 0 && option.name[length - 1] == '=';
            // An inline name has to match only the start of the argument, the others the whole of
            // it. compare() cuts its range to the argument's length, so a shorter argument simply
            // differs. "--father-cycle" without the '=' therefore matches nothing and is reported
            // as unknown.
            if (inlineValue ? argument.compare(0, length, option.name) == 0 : argument == option.name)
            {
                // From here the value is settled in one of three ways: the rest of this argument,
                // the next argument, or an error when there is no next one. A switch takes none of
                // them and keeps the empty value. The next argument is taken whatever it starts
                // with, which lets "--audio-3d -3,0,2" pass a negative number.
                found = &option;
                if (inlineValue)
                    value = argument.substr(length);
                else if (option.value != nullptr && i + 1 < arguments.size())
                    value = arguments[++i];
                else if (option.value != nullptr)
                {
                    // Only reached when the option is the last argument. Nothing has been applied
                    // for it, and the caller answers the false with the usage text.
                    fprintf(stderr, "the %s option '%s' needs a value: %s\n", set, argument.c_str(), AllowedValues(option).c_str());
                    return false;
                }
                // The first entry that matches wins, so names within a table have to be distinct,
                // and no inline name may be the start of another one.
                break;
            }
        }
        // Checked after the whole table has been searched; a stray word that is not the value of
        // any option also ends up here.
        if (found == nullptr)
        {
            fprintf(stderr, "unknown %s option '%s' (quarn-fixture %s --help lists them)\n", set, argument.c_str(), set);
            return false;
        }
        // The option's own check of the value. Options before this one have already changed the
        // record, which is one more reason why a caller must not use it after a false.
        if (!found->apply(options, value))
        {
            // A placeholder or some text means there is a value to show, together with what the
            // option takes. The other branch is for a switch, which has neither, so the message
            // would otherwise quote an empty value.
            if (found->value != nullptr || value.size() > 0)
                fprintf(stderr, "the %s option '%s' does not take '%s': %s\n", set, found->name, value.c_str(),
                    AllowedValues(*found).c_str());
            else
                fprintf(stderr, "the %s option '%s' is refused\n", set, found->name);
            return false;
        }
    }
    return true;
}

// Reads a comma-separated list such as "21,4" into {21, 4}, keeping the order, which the build
// settings take over as the order of preference. False when the list has no items.
bool ReadRenderers(std::vector<int>& renderers, const std::string& list)
{
    // The vector arrives holding the default devices. Without the clear the given ones would be
    // added behind them, and "--renderers 4" would not make a game with the null device alone.
    renderers.clear();
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ','))
        renderers.push_back(atoi(item.c_str()));
    // getline yields no item from an empty text, so that is the case refused here.
    return !renderers.empty();
}

// Reads the number at the start of the text. When there is none, strtof leaves end at the
// beginning and returns 0; the answer is then false and out has already been overwritten with that
// 0.
bool ReadFloat(float& out, const std::string& text)
{
    char* end = nullptr;
    out = strtof(text.c_str(), &end);
    return end != text.c_str();
}

// Four numbers separated by commas, the width and height above 0.
bool ReadCameraRect(float (&out)[4], const std::string& text)
{
    // The numbers are collected here and copied out at the very end, so a refused text leaves the
    // caller's rectangle as it was.
    float rect[4] = {};
    const char* at = text.c_str();
    for (int i = 0; i < 4; ++i)
    {
        // Where strtof stopped. It serves both as the test that a number was there at all and as
        // the place where the separator must stand.
        char* end = nullptr;
        rect[i] = strtof(at, &end);
        // The first three numbers must be followed directly by a comma and the fourth by the end
        // of the text. "0,0,1" fails at its third number, which meets the end instead of a comma,
        // and "0,0,1,1,2" at its fourth, which meets a comma. strtof also accepts "inf" and "nan",
        // which isfinite turns away.
        if (end == at || !std::isfinite(rect[i]) || *end != (i < 3 ? ',' : '\0'))
            return false;
        // Steps over the comma. After the fourth number this is one past the terminating zero,
        // which is not read because the loop is over.
        at = end + 1;
    }
    // Only the size is limited; the corner may be negative or lie beyond 1. "0.5,0,0.5,1", the
    // right half of the window, passes with a width of 0.5 and a height of 1.
    if (rect[2] <= 0.0f || rect[3] <= 0.0f)
        return false;
    std::copy(rect, rect + 4, out);
    return true;
}

// The options of the sample set, all stored in one SampleGameOptions. Each entry is judged on its
// own: a scene in parentheses in a help line tells the user where the option matters, but reading
// the arguments does not test it against --scene, nor does it test one option against another. An
// option added here shows up in the parser and in the help without further changes.
const std::vector<Option<SampleGameOptions>>& SampleOptions()
{
    using O = SampleGameOptions;
    // Built on the first call and kept for the rest of the run. Sets() and the set's writer both
    // ask for it, and they have to see the same table for the help and the parser to agree.
    static const std::vector<Option<O>> table = {
        {"--scene", "sample|grid|cube|lit|field|ui|text|sprites|nav|gui|terrain",
            "the first scene: the script cube without a camera, which draws nothing (sample), 5 x 4 built-in cubes under a camera (grid), the drawn "
            "cube (cube), the lit cube over a ground (lit, the default), a "
            "timed field of lit cubes (field), the drawn cube with canvases (ui), the drawn cube with a TextMesh title and a GUIText score (text), sprite renderers under an orthographic camera (sprites), an agent walking over a nav mesh through a wall's gap, seen from above (nav), the drawn cube with a script's immediate-mode GUI menu drawn with the default skin (gui) or the drawn cube over a terrain hill with two splat layers (terrain)",
            [](O& o, const std::string& v) {
                // The comparisons below decide what is accepted, while the placeholder above is
                // what the help and the error message show. A new scene has to be added to both.
                o.scene = v;
                return v == "sample" || v == "grid" || v == "cube" || v == "lit" || v == "field" || v == "ui" || v == "text" || v == "sprites" || v == "nav" ||
                       v == "gui" || v == "terrain";
            }},
        {"--terrain-flat", nullptr, "(terrain) the terrain's heights all 0", [](O& o, const std::string&) {
             // A switch that only records the wish. It does not select the terrain scene itself;
             // that still takes "--scene terrain".
             o.terrainFlat = true;
             return true;
         }},
        {"--trees", nullptr,
            "(terrain) 24 trees of two prefab prototypes (a mesh tree and a two-level LODGroup tree) on the hill, billboards beyond 10 units, under a "
            "directional WindZone",
            [](O& o, const std::string&) {
                // Independent of --terrain-flat: both flags may be set in one run, and the order
                // in which they are given makes no difference.
                o.terrainTrees = true;
                return true;
            }},
        {"--no-sorting-group", nullptr, "(sprites) the two grouped sprites have no sorting group",
            [](O& o, const std::string&) { o.sortingGroup = false; return true; }},
        {"--count", "N", "(field) the number of cubes, 1 to 1000000 (default 100)",
            [](O& o, const std::string& v) {
                // Lets the check below tell a number from a text that merely starts with one: for
                // "100x" strtol returns 100 but stops at the 'x', so *end is not 0 and the value
                // is refused. For an empty value end stays at the start, which is refused as well.
                char* end = nullptr;
                const long count = strtol(v.c_str(), &end, 10);
                // Stored before the range is known. That does no harm, because a false ends the
                // run before the record is used; for an accepted value, at most 1000000, the
                // conversion to int loses nothing.
                o.fieldCount = int(count);
                return end != v.c_str() && *end == 0 && count >= 1 && count <= 1000000;
            }},
        {"--lights", "forward|shadows", "(field) one directional light (forward), or with hard shadows and a red point light (shadows)",
            [](O& o, const std::string& v) {
                // Kept as text and handed on in that form, so the spelling accepted here is also
                // the spelling the game's writer has to look for.
                o.fieldLights = v;
                return v == "forward" || v == "shadows";
            }},
        {"--flat", nullptr, "(field) the cubes in a flat colour instead of the checker", [](O& o, const std::string&) {
             // Changes only the look of the cubes; the number, the lights and the batching are
             // separate fields and can be combined with it.
             o.fieldFlat = true;
             return true;
         }},
        {"--static-batch", nullptr, "(field) the cubes stored as static batches: meshes of up to 2,730 cubes combined in world space",
            [](O& o, const std::string&) {
                // Works together with --count, which sets how many cubes there are to combine. By
                // the 2,730 in the help line, 6000 cubes need three meshes: 2,730, 2,730 and 540.
                o.fieldStaticBatch = true;
                return true;
            }},
        {"--renderers", "21,4,...", "the graphics APIs the build settings list, in order (17 OpenGL core, 21 Vulkan, 4 null; default 17,21,4; 4 alone: a headless game)",
            [](O& o, const std::string& v) { return ReadRenderers(o.renderers, v); }},
        {"--nav-obstacle", nullptr, "(nav) a carving box \"Gate\" closes the wall's gap and an OffMeshLink \"Ladder\" crosses the wall at z = -10",
            [](O& o, const std::string&) { o.navObstacle = true; return true; }},
        {"--sky", nullptr, "(cube) the camera clears to the render settings' sky: a material of six passes, one a box face",
            [](O& o, const std::string&) { o.sky = true; return true; }},
        {"--camera-rect", "X,Y,W,H",
            "(cube) the camera draws into that rectangle of the window (parts of its width and height from the lower left), clearing it "
            "to its colour",
            [](O& o, const std::string& v) { return ReadCameraRect(o.cameraRect, v); }},
        {"--legacy-particles", nullptr,
            "(cube, without --particle-system) an inactive one-shot legacy ellipsoid emitter over the cube, with its animator and renderer, that "
            "the camera's script switches on, then stops the time over",
            [](O& o, const std::string&) { o.legacyParticles = true; return true; }},
        {"--flare", nullptr, "(cube) a point light with a lens flare of three soft dots above and behind the cube, and a FlareLayer on the camera",
            [](O& o, const std::string&) { o.flare = true; return true; }},
        {"--procedural", nullptr,
            "(cube) the cube's material is a procedural material generated at load and cached, whose checker the cube's "
            "script changes once before logging \"procedural done\"",
            [](O& o, const std::string&) { o.procedural = true; return true; }},
        {"--still", nullptr, "the cube's stored steps are zero: it keeps its place", [](O& o, const std::string&) { o.still = true; return true; }},
        {"--camera-buffer", nullptr, "(cube) a command buffer at the camera's after-opaque event draws a second cube",
            [](O& o, const std::string&) { o.cameraBuffer = true; return true; }},
        {"--copy-texture", nullptr, "(cube) the cube's script copies its texture on the device into a magenta texture that the cube then draws with",
            [](O& o, const std::string&) { o.copyTexture = true; return true; }},
        {"--pipeline", nullptr,
            "the graphics settings name a render pipeline asset of the game's script FixturePipelineAsset, whose pipeline culls each camera, clears "
            "with a command buffer, draws the opaque renderers with their unlit pass, runs the camera's after-opaque command buffers "
            "and submits",
            [](O& o, const std::string&) { o.pipeline = true; return true; }},
        {"--native-input", nullptr,
            "the native input back ends on, the input module's assembly, and a script logging the devices and records it gets while it "
            "attaches SDL virtual joysticks",
            [](O& o, const std::string&) { o.nativeInput = true; return true; }},
        {"--xr", "NAME", "the build settings enable the XR device NAME (the mock head-mounted display is split); in the cube scene the Cube's script \"XRChecks\" checks the XR script calls and logs \"xr checks: N passed, M failed\"",
            [](O& o, const std::string& v) { o.xrDevice = v; return !v.empty(); }},
        {"--screenshot", "PATH", "after its last step the cube's script asks for a screenshot (a PNG file) at PATH",
            [](O& o, const std::string& v) { o.screenshot = v; return !v.empty(); }},
        {"--shadows", nullptr, "(lit) the sun's shadows in two cascades and a shadowed white spot light above the cube",
            [](O& o, const std::string&) { o.shadows = true; return true; }},
        {"--probes", nullptr,
            "(lit) render settings with linear fog from 5 to 30 and tri-light ambient, a reflective sphere in a realtime reflection probe "
            "refreshed on awake, and a light probe proxy volume on the plane",
            [](O& o, const std::string&) { o.probes = true; return true; }},
        {"--path", "deferred|prepass", "(lit) the camera draws with deferred shading or the light pre-pass instead of forward",
            [](O& o, const std::string& v) { o.path = v; return v == "deferred" || v == "prepass"; }},
        {"--no-deferred-shader", nullptr, "the deferred and pre-pass light shaders are left out of the built-in resources",
            [](O& o, const std::string&) { o.deferredShaders = false; return true; }},
        {"--animation", "legacy|legacy-unmarked|animator|animator-invalid|trigger|director",
            "the cube plays the clip Slide on an Animation (animator: an Animator plays CubeController, Rest then Turn; animator-invalid: the same "
            "controller with a transition to a state past its states, which the player refuses; trigger: CubeTrigger, "
            "Rest then Turn once a script sets Go; director: a PlayableDirector plays TurnAsset on the cube's Animator) instead of its stepping script",
            [](O& o, const std::string& v) {
                // Six names, to be kept the same as the placeholder's. A name is matched as a
                // whole, so "legacy" and "legacy-unmarked" are two separate choices although one
                // begins like the other.
                o.animation = v;
                return v == "legacy" || v == "legacy-unmarked" || v == "animator" || v == "animator-invalid" || v == "trigger" || v == "director";
            }},
        {"--skinned-lines", nullptr, "(cube) a skinned arm whose elbow bends, a line, a trail and a billboard",
            [](O& o, const std::string&) { o.skinnedLines = true; return true; }},
        {"--particle-system", "fountain|cone|looks|looks-unlit|motion|skinned",
            "(cube) fountain: an inactive particle fountain that the camera's script switches on, then stops the time over; cone: a cone emitter "
            "with a death sub-emitter and a one-shot puff that the camera's script simulates, pauses, checks and emits into; (lit) looks: "
            "mesh particles coloured and sized over their lifetime and sorted by depth beside billboards stepping through a sheet with trails "
            "and particle lights, which the camera's script simulates, pauses and checks; looks-unlit: the same without the lights; (cube) motion: "
            "jets under a force, a speed limit, spin and noise bouncing off the ground, with a trigger box, which their script simulates, checks "
            "and pauses; (cube) skinned: still particles placed on a skinned renderer's mesh as its blend shape arches it",
            [](O& o, const std::string& v) {
                // As with --animation, the comparisons and the placeholder have to list the same
                // names. The help ties the looks to the lit scene and the others to the cube
                // scene, but the scene is not changed or checked here.
                o.particleSystem = v;
                return v == "fountain" || v == "cone" || v == "looks" || v == "looks-unlit" || v == "motion" || v == "skinned";
            }},
        {"--gpu-skinning", nullptr, "the player setting gpuSkinning on: skinned meshes skin on the GPU where the device can",
            [](O& o, const std::string&) { o.gpuSkinning = true; return true; }},
        {"--linear", nullptr, "the player settings' colour space linear: textures with sRGB content are decoded when sampled, and targets written in sRGB",
            [](O& o, const std::string&) { o.linear = true; return true; }},
        {"--splash", nullptr, "the splash screen with the engine logo before the first scene", [](O& o, const std::string&) { o.splash = true; return true; }},
        {"--occlusion", "truncated|whole",
            "the first scene also holds occlusion data whose tome is cut short by four bytes (truncated), or whole occlusion data of its "
            "static renderers with the scene's occlusion settings (whole)",
            [](O& o, const std::string& v) { o.occlusion = v; return v == "truncated" || v == "whole"; }},
        {"--audio-vorbis", nullptr, "the Speaker's clip stored as Ogg Vorbis, compressed in memory", [](O& o, const std::string&) { o.audioVorbis = true; return true; }},
        {"--audio-3d", "X,Y,Z", "a listener at the origin and the Speaker fully 3D at X,Y,Z",
            [](O& o, const std::string& v) {
                // The option is a switch and a position in one: giving it turns the 3D sound on,
                // and the value places the Speaker.
                o.audio3D = true;
                // sscanf returns how many numbers it converted, so "1,2" gives 2 and is refused,
                // with the first two coordinates already written. All three are needed for the
                // answer to be true.
                return std::sscanf(v.c_str(), "%f,%f,%f", &o.speakerPosition[0], &o.speakerPosition[1], &o.speakerPosition[2]) == 3;
            }},
        {"--audio-echo", nullptr, "the Speaker gets an echo filter (300 ms, decay 0.5)", [](O& o, const std::string&) { o.audioEcho = true; return true; }},
        {"--audio-mixer", nullptr, "the Speaker plays into the group Music of a stored mixer starting at its snapshot Quiet (-20 dB)",
            [](O& o, const std::string&) { o.audioMixer = true; return true; }},
        {"--audio-reverb-zone", nullptr, "the Speaker inside a reverb zone of preset 9 around it",
            [](O& o, const std::string&) { o.audioReverbZone = true; return true; }},
        {"--audio-filter-script", nullptr, "the Speaker's script filter silences the right channel",
            [](O& o, const std::string&) { o.audioFilterScript = true; return true; }},
        {"--audio-script", nullptr, "the Speaker's script checks the audio calls, records the microphone, then plays a 660 Hz clip it writes",
            [](O& o, const std::string&) { o.audioScript = true; return true; }},
        {"--playables", nullptr, "a GameObject \"Graph\" whose script plays a playable graph with a probe behaviour, then destroys it; in a drawn scene "
            "the Graph is a small cube left of the Cube that the behaviour turns 45 degrees",
            [](O& o, const std::string&) { o.playables = true; return true; }},
        {"--video", nullptr, "(cube) the camera plays a 3 s VideoClip (red, green, blue, 440 Hz) on its far plane, its sound through an AudioSource",
            [](O& o, const std::string&) { o.video = true; return true; }},
        {"--video-vp9", nullptr, "(cube) as --video with the clip's stream named V_VP9, which the player cannot play",
            [](O& o, const std::string&) { o.video = o.videoVp9 = true; return true; }},
        {"--avatars", nullptr, "the humanoid \"Robot\", its stored avatar \"RobotAvatar\" and a script that builds avatars and reads a pose, logging each",
            [](O& o, const std::string&) { o.avatars = true; return true; }},
        {"--company", "NAME", "the company name of the player settings (part of the preferences folder)",
            [](O& o, const std::string& v) { o.companyName = v; return true; }},
        {"--product", "NAME", "the product name of the player settings (the window's title, part of the preferences folder; default: the scene's name)",
            [](O& o, const std::string& v) { o.productName = v; return true; }},
        {"--boot-config", "normal|none|random|single-instance", "boot.config as usual, missing, of random bytes, or with the single-instance key",
            [](O& o, const std::string& v) {
                // The four kinds of boot.config, "normal" among them, so that a script can always
                // pass the option and still ask for the usual file.
                o.bootConfig = v;
                return v == "normal" || v == "none" || v == "random" || v == "single-instance";
            }},
        {"--build-version", "V", "the engine version the build settings store (default: the engine's own)",
            [](O& o, const std::string& v) { o.buildVersion = v; return true; }},
        {"--fixed-timestep", "S", "the time manager's fixed step in seconds (default 0.02)", [](O& o, const std::string& v) { return ReadFloat(o.fixedTimestep, v); }},
        {"--maximum-timestep", "S", "the time manager's largest frame step in seconds (default 1/3)",
            [](O& o, const std::string& v) { return ReadFloat(o.maximumTimestep, v); }},
        {"--time-scale", "X", "the time manager's time scale (default 1)", [](O& o, const std::string& v) { return ReadFloat(o.timeScale, v); }},
        {"--maximum-particle-timestep", "S", "the time manager's largest particle step in seconds (default 0.03)",
            [](O& o, const std::string& v) { return ReadFloat(o.maximumParticleTimestep, v); }},
        {"--counting-core", nullptr, "a core module that counts frames and fixed steps into the file QUARN_FRAME_COUNTS names",
            [](O& o, const std::string&) { o.countingCore = true; return true; }},
        {"--no-shim", nullptr, "no runtime shim folder: the player cannot load the managed runtime",
            [](O& o, const std::string&) { o.runtimeShim = false; return true; }},
        {"--no-build-settings", nullptr, "the managers without their build settings", [](O& o, const std::string&) { o.buildSettings = false; return true; }},
        {"--no-preload-data", nullptr, "the managers' assets without their PreloadData", [](O& o, const std::string&) { o.preloadData = false; return true; }},
        {"--random-managers", nullptr, "globalgamemanagers of random bytes", [](O& o, const std::string&) { o.randomManagers = true; return true; }},
    };
    return table;
}

// The realtime GI game: the sample's lit scene with the GI scene's wall and systems.
const std::vector<Option<SampleGameOptions>>& GIOptions()
{
    using O = SampleGameOptions;
    // Fills the same record as the sample set but offers only three options. The sample's other
    // options are unknown to this set, so a user cannot ask for a scene that has no GI data.
    static const std::vector<Option<O>> table = {
        {"--no-gi", nullptr, "the same scene without realtime GI: no lightmap settings, GI data or GIConverged script",
            [](O& o, const std::string&) {
                // Clears a flag that is on unless this option is given. The writer of the set
                // still sets giScene, so the wall stays and the two games can be compared.
                o.realtimeGI = false;
                return true;
            }},
        {"--truncate", "iws.sse|caw|vis|rsc.sse|rgb|ecm", "that file of the plane's GI system cut to half its length",
            [](O& o, const std::string& v) {
                // Names one file of the GI system by its ending. The list holds the six endings of
                // the placeholder, and only one can be chosen in a run: a second --truncate
                // replaces the first.
                o.giTruncate = v;
                return v == "iws.sse" || v == "caw" || v == "vis" || v == "rsc.sse" || v == "rgb" || v == "ecm";
            }},
        {"--renderers", "17,21,...", "the graphics APIs the build settings list, in order (default 17,21,4)",
            [](O& o, const std::string& v) { return ReadRenderers(o.renderers, v); }},
    };
    return table;
}

// Shared by the sets firstscene and firstscene-broken, so an option added here is taken and listed
// by both.
const std::vector<Option<FirstSceneOptions>>& FirstSceneOptionTable()
{
    using O = FirstSceneOptions;
    // Holds the one option written with '=': its value is part of the same argument, and
    // "--father-cycle pair" with a space is not understood. ParseFatherCycle judges that value,
    // and its answer is also stored as hasFatherCycle, so the flag is true only when fatherCycle
    // holds a parsed value.
    static const std::vector<Option<O>> table = {
        {"--misplaced-build-settings", nullptr, "an InputManager where the BuildSettings belong",
            [](O& o, const std::string&) { o.misplacedBuildSettings = true; return true; }},
        {"--archive", nullptr, "the files packed into \"data.quarn3d\" and the loose files removed", [](O& o, const std::string&) { o.archive = true; return true; }},
        {"--father-cycle=", "none|self|pair|pair-unlisted", "(firstscene) level0 also holds the GameObjects of that father cycle",
            [](O& o, const std::string& v) { o.hasFatherCycle = ParseFatherCycle(v, o.fatherCycle); return o.hasFatherCycle; }},
    };
    return table;
}

// A single option, whose value may not be empty, since it becomes the name of a class. Whether
// such a class exists is not checked here.
const std::vector<Option<ScriptsFixtureOptions>>& ScriptsOptions()
{
    using O = ScriptsFixtureOptions;
    static const std::vector<Option<O>> table = {
        {"--script-class", "NAME", "the class the MonoScript names, in namespace \"Game\" (default LifecycleProbe)",
            [](O& o, const std::string& v) { o.scriptClass = v; return !v.empty(); }},
    };
    return table;
}

// The two switches each turn on a flag of their own, and the table does not rule out giving both.
// Without either, the set is the game that checks the bindings and quits.
const std::vector<Option<BindingsFixtureOptions>>& BindingsOptions()
{
    using O = BindingsFixtureOptions;
    static const std::vector<Option<O>> table = {
        {"--draw", nullptr, "the draw game: meshes, materials and textures drawn into a render texture, shown until SIGTERM",
            [](O& o, const std::string&) { o.draw = true; return true; }},
        {"--cursor", nullptr, "the cursor game: a 16 x 16 orange software cursor over a black screen", [](O& o, const std::string&) { o.cursor = true; return true; }},
        {"--renderers", "17,...", "the graphics APIs the build settings list, in order (default 17,21,4)",
            [](O& o, const std::string& v) { return ReadRenderers(o.renderers, v); }},
    };
    return table;
}

// Only one value is handed to the writer of the streamed set, but the option table needs a record
// to store into, as ReadOptions and Option are templates over it.
struct StreamedOptions
{
    // Stays empty when the option is not given and is then passed on like that to
    // WriteStreamedFixtureSet.
    std::string streamPath;
};

// The value is accepted as it comes, without a look at the disk: it is the text stored in the
// cube's record, not a place this tool writes to.
const std::vector<Option<StreamedOptions>>& StreamedOptionTable()
{
    using O = StreamedOptions;
    static const std::vector<Option<O>> table = {
        {"--stream-path", "P", "the path the cube's record stores for its bytes (default streamed.resS)",
            [](O& o, const std::string& v) { o.streamPath = v; return true; }},
    };
    return table;
}

// Three switches with a flag each. Nothing here stops a user from giving several, and the flags
// reach WritePhysicsFixture as they were given.
const std::vector<Option<PhysicsFixtureOptions>>& PhysicsOptionTable()
{
    using O = PhysicsFixtureOptions;
    static const std::vector<Option<O>> table = {
        {"--terrain", nullptr, "instead of the checks, a terrain ramp with 65 box-collider trees; its script casts a ray down and logs \"terrain hit Y E\"",
            [](O& o, const std::string&) { o.terrain = true; return true; }},
        {"--vehicle", nullptr, "a four-wheeled body driven for two seconds; its script logs \"vehicle moved D\"",
            [](O& o, const std::string&) { o.vehicle = true; return true; }},
        {"--cloth", nullptr, "a cloth banner pinned on one edge; its script logs \"cloth hangs H\" once it rests",
            [](O& o, const std::string&) { o.cloth = true; return true; }},
    };
    return table;
}

// Gathers what WritePhysics2DGame takes as separate arguments, so that the set can use the common
// option parser.
struct Physics2DOptions
{
    bool calls = false;
    // Filled with the default devices when the record is made, so a run without --renderers needs
    // no special case; ReadRenderers clears the list before it stores the user's.
    std::vector<int> renderers = DefaultGameRenderers();
};

// The devices are checked only for there being at least one; the numbers go into the build
// settings as they are read.
const std::vector<Option<Physics2DOptions>>& Physics2DOptionTable()
{
    using O = Physics2DOptions;
    static const std::vector<Option<O>> table = {
        {"--calls", nullptr, "the ball's script checks every family of 2D script calls and logs \"N passed, M failed\"",
            [](O& o, const std::string&) { o.calls = true; return true; }},
        {"--renderers", "17,21,...", "the graphics APIs the build settings list, in order (default 17,21,4)",
            [](O& o, const std::string& v) { return ReadRenderers(o.renderers, v); }},
    };
    return table;
}

// The same pattern as Physics2DOptions, for a game whose one choice is its devices.
struct TilemapOptions
{
    std::vector<int> renderers = DefaultGameRenderers();
};

// Kept as a table of its own although it has just one entry, because the set's help and its parser
// both work from a table.
const std::vector<Option<TilemapOptions>>& TilemapOptionTable()
{
    using O = TilemapOptions;
    static const std::vector<Option<O>> table = {
        {"--renderers", "17,21,...", "the graphics APIs the build settings list, in order (default 17,21,4)",
            [](O& o, const std::string& v) { return ReadRenderers(o.renderers, v); }},
    };
    return table;
}

// Both addresses are required, though they are written like options. They start empty, and the
// writer of the web set treats one that is still empty after reading as a usage error.
struct WebOptions
{
    std::string url;
    std::string tlsUrl;
};

const std::vector<Option<WebOptions>>& WebOptionTable()
{
    using O = WebOptions;
    static const std::vector<Option<O>> table = {
        {"--url", "http://127.0.0.1:P/", "the HTTP server the game's requests go to (quarn-web-server's paths)",
            [](O& o, const std::string& v) { o.url = v; return !v.empty() && v.back() == '/'; }},
        {"--tls-url", "https://127.0.0.1:Q/", "the same server over HTTPS",
            [](O& o, const std::string& v) { o.tlsUrl = v; return !v.empty() && v.back() == '/'; }},
    };
    return table;
}

// Like WebOptions, for one required address.
struct ConnectOptions
{
    std::string collector;
};

const std::vector<Option<ConnectOptions>>& ConnectOptionTable()
{
    using O = ConnectOptions;
    static const std::vector<Option<O>> table = {
        {"--collector", "http://127.0.0.1:P/",
            "the HTTP server the connected services report to: its \"config\", \"events\" and \"crash\" paths (quarn-web-server's)",
            [](O& o, const std::string& v) { o.collector = v; return v.rfind("http://127.0.0.1:", 0) == 0 && v.back() == '/'; }},
    };
    return table;
}

using Written = std::vector<std::string>;

// Runs a writer of a data folder's files on folder/QuarnPlayer_Data, so that the script
// games come out as every other game does; the names written are made relative to the
// folder.
template<class Writer>
Written InDataFolder(const std::string& folder, Writer write)
{
    // The writer may be a plain function or a lambda that also carries the set's options; all it
    // has to take is the data folder's path. It answers names relative to that folder, so "level0"
    // becomes "QuarnPlayer_Data/level0". An empty answer, which means failure, skips the loop and
    // goes back empty.
    Written written = write(folder + "/QuarnPlayer_Data");
    for (std::string& name : written)
        name = "QuarnPlayer_Data/" + name;
    return written;
}

// A set: its name, its line of --help, what it writes (its own --help), its options and
// its writer, which answers the names written (empty on failure) and sets usage on a
// refused option.
struct Set
{
    // What the user types. It is compared as a whole, so "web" does not select "webcam", and it is
    // also passed to write.
    const char* name;
    const char* summary;
    const char* writes;
    // Empty for a set without options. main then refuses any further argument itself, which is why
    // such a writer may ignore its arguments.
    std::vector<OptionLine> options;
    // A function pointer, so the writers in the table are functions or lambdas without captures.
    // The name is passed in because one writer can serve several sets. An empty answer with usage
    // still false means that writing failed; with usage true it means that the arguments were
    // wrong.
    std::vector<std::string> (*write)(const std::string& name, const std::string& folder, const std::vector<std::string>& arguments, bool& usage);
};

// Serves pair, scene, large-ids and chain, which differ only in the name handed on to
// WriteFixtureSet. It can leave the arguments unread because these four have no options and main
// has turned extra ones away.
std::vector<std::string> WriteStoredObjectSet(const std::string& name, const std::string& folder, const std::vector<std::string>&, bool&)
{
    StartFixtureEngine();
    return WriteFixtureSet(name, folder);
}

// The table behind the choice of a set, the help and the list in the usage message. The order here
// is the order in which they are printed.
const std::vector<Set>& Sets()
{
    // Built on the first call, which also builds the option tables it lists through Lines(). Those
    // functions do not call Sets() in turn, so the nested initialisation cannot run in a circle.
    // main keeps a pointer to one element, which is good because the vector is static and const.
    static const std::vector<Set> sets = {
        {"pair", "two asset files, one referring into the other", "a.assets (one asset referring to b.assets's asset 1), b.assets", {}, WriteStoredObjectSet},
        {"scene", "a scene file referring to itself and into a shared file", "scene.assets (local ids 1, 2, 5 referring to each other and into shared.assets), shared.assets", {}, WriteStoredObjectSet},
        {"large-ids", "a file with negative and 40-bit local ids", "wide.assets with local ids -3, 1 and 2^40", {}, WriteStoredObjectSet},
        {"chain", "a file whose asset reads two others directly", "chain.assets whose asset 1 reads assets 9 and 5 directly", {}, WriteStoredObjectSet},
        {"sample", "the sample game and its variations", "the sample game: QuarnPlayer_Data with its managers, first scene, shared assets, built-in resources and assemblies",
            Lines(SampleOptions()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                // The pattern shared by the writers with options: a record with its defaults, then
                // the arguments read into it, then the engine started, then the files written.
                // Reading first means that a mistyped option is answered before the engine is
                // started or a file is written.
                SampleGameOptions options;
                if (!ReadOptions("sample", SampleOptions(), arguments, options))
                    {
                    usage = true;
                    return {};
                }
                // The registration function goes in with the start because the sample game needs
                // classes beyond those of the plain StartFixtureEngine() that most other sets
                // call.
                StartFixtureEngine(RegisterSampleGameClasses);
                return WriteSampleGame(folder, options);
            }},
        {"gi", "the realtime GI game: the lit scene with a wall, lit through realtime lightmaps", "the realtime GI game \"GIGame\": the lit sample scene with a wall behind the cube, the plane's and the wall's realtime GI "
               "systems in one realtime lightmap atlas (data in QuarnPlayer_Data/Assets/Scenes/GI/Sample) and a script logging \"gi converged\"",
            Lines(GIOptions()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                SampleGameOptions options;
                if (!ReadOptions("gi", GIOptions(), arguments, options))
                {
                    usage = true;
                    return {};
                }
                // Set after the options have been read and not offered by GIOptions, so these
                // three hold for every run of the set. The rest is the sample game's writer with
                // the same classes registered.
                options.scene = "lit";
                options.giScene = true;
                options.productName = "GIGame";
                StartFixtureEngine(RegisterSampleGameClasses);
                return WriteSampleGame(folder, options);
            }},
        {"firstscene", "the managers, a first scene and shared assets for quarn-load --first-scene", "globalgamemanagers (+ .assets), level0 (a parent, its child, a behaviour referring to a shared asset), sharedassets0.assets",
            Lines(FirstSceneOptionTable()),
            [](const std::string& name, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                // The same steps as in firstscene-broken below. The two differ in the name alone,
                // which WriteFirstSceneSet receives and by which it can tell them apart.
                FirstSceneOptions options;
                if (!ReadOptions("first-scene", FirstSceneOptionTable(), arguments, options))
                    {
                    usage = true;
                    return {};
                }
                StartFirstSceneEngine();
                return WriteFirstSceneSet(name, folder, options);
            }},
        {"firstscene-broken", "firstscene with GameObjects to repair", "firstscene's managers and shared assets, level0 with GameObjects to repair", Lines(FirstSceneOptionTable()),
            [](const std::string& name, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                FirstSceneOptions options;
                if (!ReadOptions("first-scene", FirstSceneOptionTable(), arguments, options))
                    {
                    usage = true;
                    return {};
                }
                // These two sets start the engine through a function of their own instead of
                // StartFixtureEngine.
                StartFirstSceneEngine();
                return WriteFirstSceneSet(name, folder, options);
            }},
        {"scripts", "a game whose first scene runs one script (also for quarn-load --first-scene)", "a game whose first scene runs one script (quarn-load --first-scene DIR/QuarnPlayer_Data plays it)", Lines(ScriptsOptions()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                ScriptsFixtureOptions options;
                if (!ReadOptions("scripts", ScriptsOptions(), arguments, options))
                    {
                    usage = true;
                    return {};
                }
                StartFixtureEngine();
                // The writer takes the options as a second argument, while InDataFolder passes
                // only the folder; the lambda bridges that. Capturing by reference is fine because
                // it is called before this function returns.
                return InDataFolder(folder, [&](const std::string& data) { return WriteScriptsFixture(data, options); });
            }},
        {"services", "the services game: scripts using the script services over several frames", "the services game: scripts that use the script services over several frames", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                // The function already has the form InDataFolder wants, so it is passed without a
                // lambda around it.
                return InDataFolder(folder, WriteServicesFixture);
            }},
        {"bindings", "the bindings game: checks the core bindings and quits (--draw, --cursor: drawing games)", "the bindings game: a script that checks the core bindings inside the player and quits", Lines(BindingsOptions()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                BindingsFixtureOptions options;
                if (!ReadOptions("bindings", BindingsOptions(), arguments, options))
                    {
                    usage = true;
                    return {};
                }
                StartFixtureEngine();
                return InDataFolder(folder, [&](const std::string& data) { return WriteBindingsFixture(data, options); });
            }},
        {"webcam", "the webcam game: plays the first camera and logs a pixel", "the webcam game: a script that plays the first camera, logs a new frame's centre pixel and quits", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                return InDataFolder(folder, WriteWebCamFixture);
            }},
        {"web", "the web game: requests of every kind to quarn-web-server", "the web game: a script that sends requests of every kind to quarn-web-server, logs \"N passed, M failed\" and quits",
            Lines(WebOptionTable()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                WebOptions options;
                // ReadOptions cannot report an option that was never given, so the two required
                // addresses are tested here. The tests come last in the chain: when reading has
                // failed, its own message has been printed already.
                if (!ReadOptions("web", WebOptionTable(), arguments, options) || options.url.empty() || options.tlsUrl.empty())
                {
                    usage = true;
                    return {};
                }
                StartFixtureEngine();
                return InDataFolder(folder, [&](const std::string& data) { return WriteWebFixture(data, options.url, options.tlsUrl); });
            }},
        {"bundles", "the bundles game: loads asset bundles from scripts", "the bundles game: asset bundles beside its data and a script that loads them from scripts and quits", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                return InDataFolder(folder, WriteBundlesFixture);
            }},
        {"physics", "the physics game: checks the 3D physics bindings, or runs a terrain, a vehicle, a cloth", "the physics game: a script that checks the 3D physics bindings inside the player and quits", Lines(PhysicsOptionTable()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                PhysicsFixtureOptions options;
                if (!ReadOptions("physics", PhysicsOptionTable(), arguments, options))
                {
                    usage = true;
                    return {};
                }
                StartFixtureEngine();
                return InDataFolder(folder, [&](const std::string& data) { return WritePhysicsFixture(data, options); });
            }},
        {"physics2d", "the 2D physics game: a ball falls onto the ground and rests", "the 2D physics game: a ball falls onto the ground and rests", Lines(Physics2DOptionTable()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                Physics2DOptions options;
                if (!ReadOptions("physics2d", Physics2DOptionTable(), arguments, options))
                    {
                    usage = true;
                    return {};
                }
                StartFixtureEngine();
                // This writer gets the folder itself, not the data folder, and makes
                // QuarnPlayer_Data on its own, so it must not be wrapped in InDataFolder: the
                // names would get the prefix twice.
                return WritePhysics2DGame(folder, options.renderers, options.calls);
            }},
        {"tilemap", "the tilemap game: a ball falls onto a tilemap and one cell is edited", "the tilemap game: a ball falls onto a tilemap's ground, rests, and one cell is edited", Lines(TilemapOptionTable()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                TilemapOptions options;
                if (!ReadOptions("tilemap", TilemapOptionTable(), arguments, options))
                {
                    usage = true;
                    return {};
                }
                StartFixtureEngine();
                return WriteTilemapGame(folder, options.renderers);
            }},
        {"transport", "the transport game: two hosts on 127.0.0.1 exchange messages", "the transport game: a script connects two hosts on 127.0.0.1, exchanges messages and logs \"N passed, M failed\"", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                return WriteTransportGame(folder);
            }},
        {"cluster", "the cluster game: a master and a slave in lock-step for 60 frames", "the cluster game, built for cluster rendering: a script logs \"cluster frame N T R\" (frame count, time, a random "
                    "number) every frame for 60 frames, then quits",
            {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                return WriteClusterGame(folder);
            }},
        {"legacynet", "the legacy networking game: a server and a client exchange calls", "the legacy networking game: a script starts a server with -legacy-server, else connects to 127.0.0.1; the server "
                      "sends a buffered call and instantiates a prefab, the client checks them and a synchronised transform and "
                      "answers; each logs \"N passed, M failed\" and quits",
            {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                return WriteLegacyNetGame(folder);
            }},
        {"connect", "the connect game: the connected services against a collector", "the connect game: the connected services in test mode against a collector; a script sends three custom events and "
                    "a transaction, throws one exception three times, waits for the remote settings and quits",
            Lines(ConnectOptionTable()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                ConnectOptions options;
                // As in the web set, a missing address counts as a usage error. A value with the
                // wrong form does not get this far, as the table refuses it.
                if (!ReadOptions("connect", ConnectOptionTable(), arguments, options) || options.collector.empty())
                {
                    usage = true;
                    return {};
                }
                StartFixtureEngine(RegisterConnectGameClasses);
                return WriteConnectGame(folder, options.collector);
            }},
        {"meshes", "meshes of every compression level, skinned, blend-shaped and corrupt ones", "meshes of every compression level, 16- and 32-bit indices, skinned, blend-shaped and corrupt ones", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                return WriteMeshFixtureSet(folder);
            }},
        {"navmesh", "a nav mesh floor with a walled gap, and three broken copies", "navmesh.assets: a 40 x 40 floor with a walled gap, and three broken copies", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                return WriteNavMeshFixtureSet(folder);
            }},
        {"shaders", "stored shaders, the built-in shaders' resource file and materials", "shader.assets, the built-in shaders' resource file and materials.assets", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                // Two writers make up this set, and both must succeed. An empty list from either
                // is passed on as the failure of the whole set.
                Written written = WriteShaderFixture(folder);
                if (written.empty())
                    return {};
                const Written more = WriteBuiltinShaderFixtures(folder);
                if (more.empty())
                    return {};
                // The names of both halves go back together, since main hands the list to the
                // check of the Vulkan programs and prints it.
                written.insert(written.end(), more.begin(), more.end());
                return written;
            }},
        {"textures", "checker.png and stored textures", "checker.png and textures.assets (gradient, dxt1, checker)", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                StartFixtureEngine();
                return WriteTextureFixtureSet(folder);
            }},
        {"streamed", "a cube texture whose pixels are streamed from a resource file", "streamed.assets (a cube whose record holds no pixels) and streamed.resS (its faces)", Lines(StreamedOptionTable()),
            [](const std::string&, const std::string& folder, const std::vector<std::string>& arguments, bool& usage) -> Written {
                StreamedOptions options;
                if (!ReadOptions("streamed", StreamedOptionTable(), arguments, options))
                    {
                    usage = true;
                    return {};
                }
                StartFixtureEngine();
                return WriteStreamedFixtureSet(folder, options.streamPath);
            }},
        {"anim", "animation clips, controllers, an avatar and a muscle clip, and corrupt ones", "ramp.clip, two corrupt clips, locomotion.controller, a corrupt controller, humanoid.avatar, walk.muscle", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written { return WriteAnimationFixtureSet(folder); }},
        {"occlusion", "the occlusion classes' files", "the occlusion classes' files", {},
            [](const std::string&, const std::string& folder, const std::vector<std::string>&, bool&) -> Written {
                // The occlusion classes have to be registered for their objects to be written, so
                // the start of the engine gets their registration function.
                StartFixtureEngine(RegisterOcclusionStoredObjectClasses);
                return WriteOcclusionStoredObjectSeeds(folder);
            }},
    };
    return sets;
}

// The games: each writes <folder>/QuarnPlayer_Data, beside which the player is copied.
constexpr const char* kGameSets = "sample, gi, scripts, services, bindings, webcam, web, bundles, physics, physics2d, tilemap, "
                                  "transport, cluster, legacynet, connect";
// The games that draw, whose build settings list DefaultGameRenderers() unless --renderers.
constexpr const char* kDrawingGameSets = "sample, gi, bindings, physics2d, tilemap";
// Includes the indentation and whatever was printed on the line before the wrapped text.
constexpr size_t kHelpColumns = 100;

// Prints text from the current column (already printed) on, breaking it between words
// so that no line passes kHelpColumns (a single longer word keeps a line of its own);
// each further line starts indent spaces in.
void PrintWrapped(const std::string& text, size_t column, size_t indent)
{
    // Start of the line now being put together. Each round of the outer loop prints one line and
    // moves this on.
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = at;
        // False until the line has its first word. That word is taken whatever its length; without
        // this a word wider than the line would never be taken and the loop would not end.
        bool taken = false;
        while (end < text.size())
        {
            // The search starts behind end, which stands on the space that closed the previous
            // word, so it finds the close of the next one.
            size_t next = text.find(' ', end + 1);
            if (next == std::string::npos)
                next = text.size();
            // The width is measured from the start of the line, so column stays as it is while
            // words are added. With column at 32 there is room for 68 characters: a word ending at
            // the 68th still fits, as 32 + 68 is 100, and one ending at the 69th goes to the next
            // line.
            if (taken && column + (next - at) > kHelpColumns)
                break;
            end = next;
            taken = true;
        }
        printf("%s\n", text.substr(at, end - at).c_str());
        // Skips the space at which the line was broken, so the next line does not begin with it.
        // At the end of the text there is no space to skip.
        at = end < text.size() ? end + 1 : end;
        if (at < text.size())
        {
            // Prints indent spaces by padding an empty text to that width; with an indent of 0 it
            // prints nothing. Only done when more text follows, so no line of bare spaces is left
            // at the end.
            printf("%*s", int(indent), "");
            column = indent;
        }
    }
    // The loop does not run for an empty text, but the caller has already begun the line and
    // counts on it being ended here.
    if (text.empty())
        printf("\n");
}

// Prints a set's name with its writes text, then its options in two columns: the option from
// column 6, its help from column 32.
void PrintSet(const Set& set)
{
    printf("  %s: ", set.name);
    // The 4 stands for the two spaces before the name and the ": " after it. For "sample" the text
    // starts at column 10, and its further lines are indented by 4.
    PrintWrapped(set.writes, strlen(set.name) + 4, 4);
    constexpr size_t kHelpIndent = 32;
    for (const OptionLine& option : set.options)
    {
        // The same rule as in ReadOptions and AllowedValues, so that the help shows an option the
        // way the parser expects it.
        const bool inlineValue = option.name[strlen(option.name) - 1] == '=';
        std::string usage = option.name;
        if (option.value != nullptr)
        {
            if (!inlineValue)
                usage += ' ';
            usage += option.value;
        }
        // A long option and its value get a line of their own, the help the next.
        if (6 + usage.size() < kHelpIndent)
            printf("      %-*s", int(kHelpIndent - 6), usage.c_str());
        else
            printf("      %s\n%*s", usage.c_str(), int(kHelpIndent), "");
        // Both branches above leave the cursor at column 32, which is why this call is the same
        // for either. The first needs at most 25 characters, so that the padding to 26 leaves a
        // space: "--count N" has 9 and stays on the line, "--maximum-particle-timestep S" has 29
        // and gets its own.
        PrintWrapped(option.help, kHelpIndent, kHelpIndent);
    }
}

// Without a set: the usage and every set's one line; with one: that set and its options.
void PrintHelp(const char* tool, const Set* only)
{
    // With a set the general text is left out, and the long writes text is shown in place of the
    // one-line summary used in the list below.
    if (only != nullptr)
    {
        printf("usage: %s %s --out <folder> [options]\n", tool, only->name);
        PrintSet(*only);
        return;
    }
    printf("usage: %s <set> --out <folder> [options]\n       %s <set> --help      the set's options\n", tool, tool);
    printf("The games write <folder>/QuarnPlayer_Data: copy QuarnPlayer into <folder> and start it there.\n");
    // The names that follow come from kGameSets and kDrawingGameSets, which are written by hand
    // and not derived from Sets(). A new game has to be added there as well to be mentioned.
    printf("The games: ");
    // 11 is the length of "The games: ", which is already on the line.
    PrintWrapped(std::string(kGameSets) + ".", 11, 4);
    PrintWrapped(std::string("The drawing games (") + kDrawingGameSets +
                     ") list the devices 17,21,4 (OpenGL core, Vulkan, the null device: the player takes the first it "
                     "supports) unless --renderers says otherwise; --renderers 4 is headless. The other games list the null "
                     "device alone.",
        0, 0);
    printf("sets:\n");
    // Taken from the table itself, so a new set appears here without a change.
    for (const Set& set : Sets())
    {
        printf("  %s: ", set.name);
        PrintWrapped(set.summary, strlen(set.name) + 4, 4);
    }
}

// For calls that cannot be carried out: it writes to standard error, where the names of the files
// do not go, and returns the exit code so that main can return it directly.
int Usage(const char* tool)
{
    fprintf(stderr, "usage: %s <set> --out <folder> [options] (--help lists each set's options)\nsets:", tool);
    for (const Set& set : Sets())
        fprintf(stderr, " %s", set.name);
    fprintf(stderr, "\n");
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    // An empty name means that no set has been given so far, which the loop below uses to tell the
    // set's name from what follows it.
    std::string setName;
    std::string folder;
    bool help = false;
    // Everything after the set's name that is not --out with its folder or --help, in the order
    // given. It is not interpreted here, as only the set's table knows which entries are options
    // and which are values.
    std::vector<std::string> options;
    for (int i = 1; i < argc; ++i)
    {
        // --out and --help are recognised before and after the set's name; other options must come
        // after it, or the usage is printed. "sample --scene grid --out dir" gives the set
        // "sample", the folder "dir" and the options "--scene" and "grid". When --out is repeated,
        // the last folder counts.
        if (strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (strcmp(argv[i], "--help") == 0)
            help = true;
        else if (setName.empty() && argv[i][0] != '-')
            setName = argv[i];
        else if (!setName.empty())
            options.push_back(argv[i]);
        else
            return Usage(argv[0]);
    }
    // Stays null for a name that is not in the table, which the code below tells apart from a
    // missing name. The names in the table are distinct, so at most one matches.
    const Set* set = nullptr;
    for (const Set& candidate : Sets())
        if (setName == candidate.name)
            set = &candidate;
    // Help is given for a known set or for no set at all. With an unknown name the run goes on to
    // the error below and exits with 1 even though --help was asked for. No folder is needed for
    // the help, so this comes before that test.
    if (help && (setName.empty() || set != nullptr))
    {
        // Shows the program's name without its path; the usage message on errors shows argv[0] as
        // it was called.
        PrintHelp(std::filesystem::path(argv[0]).filename().c_str(), set);
        return 0;
    }
    // From here on set is not null and folder is not empty, which all the code below relies on.
    if (set == nullptr || folder.empty())
    {
        // A missing name gets no message of its own, only the usage, which lists the names to
        // choose from.
        if (!setName.empty() && set == nullptr)
            fprintf(stderr, "unknown set '%s'\n", setName.c_str());
        else if (set != nullptr)
            fprintf(stderr, "--out DIR is missing: the folder to write the set '%s' into\n", set->name);
        return Usage(argv[0]);
    }
    // Needed because the writers of these sets do not look at their arguments: without it an
    // option meant for another set would be ignored without a word.
    if (set->options.empty() && !options.empty())
    {
        fprintf(stderr, "the set '%s' takes no options\n", set->name);
        return Usage(argv[0]);
    }
    // The folder is made with its missing parents; one that cannot be made says why.
    std::error_code error;
    // An existing folder is asked for first because create_directories answers false when it had
    // nothing to create, which would look like a failure.
    if (!std::filesystem::is_directory(folder) && !std::filesystem::create_directories(folder, error))
    {
        fprintf(stderr, "could not make the folder '%s': %s\n", folder.c_str(),
            error ? error.message().c_str() : "a file of that name is in the way");
        return 1;
    }
    // Set by the writer when its arguments are refused. The returned list is empty both then and
    // when writing fails, so this flag is what tells the two apart.
    bool usage = false;
    // Every shader written carries Vulkan programs compiled from its GLSL; a program
    // that does not compile or validate fails the set, its files removed.
    SetCompilingVulkanPrograms(true);
    // Reads the options, starts the engine and writes the files, all inside the set's writer. The
    // compiling of Vulkan programs has to be switched on before this call, since the shaders are
    // written during it.
    const std::vector<std::string> written = set->write(set->name, folder, options, usage);
    // Comes before the other checks because nothing was written in this case, and the reason has
    // already been printed while the options were read.
    if (usage)
        return Usage(argv[0]);
    std::string failure;
    // Asked before the test for an empty list, so that a shader that did not compile is reported
    // with the compiler's message and not with the general one below.
    if (!CheckVulkanProgramsOfSet(folder, written, failure))
    {
        fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    if (written.empty())
    {
        fprintf(stderr, "could not write the set '%s' into '%s'\n", set->name, folder.c_str());
        return 1;
    }
    // One path a line on standard output, while all errors go to standard error, so a script can
    // read the list of files directly.
    for (const std::string& name : written)
        printf("%s/%s\n", folder.c_str(), name.c_str());
    return 0;
}
