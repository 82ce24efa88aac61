#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/utilities/EngineString.h"

// Bringing the engine up in the order main drives and taking it down again. Main
// thread only.

// Once per process: the main thread id, its temporary allocator, the file-system
// root and the static start-up callbacks. A second call does nothing.
void RuntimeInitialize();
// When initialised: the static clean-up callbacks, the file-system root, the
// allocators' frame state and the log. Without RuntimeInitialize it does nothing.
void RuntimeCleanup();
bool IsRuntimeInitialized();

// The engine without graphics: the stored-object manager, the built-in resource
// names, InitializeEngine, the data archive, and the first project-wide managers
// from "globalgamemanagers". False (after a line in the log) on failure.
bool PlayerInitEngineNoGraphics(const EngineString& dataFolder, const EngineString& resourceFolder);
// Object system, types, modules and input; always true.
bool InitializeEngine();
// The two passes over the project-wide managers. Both name "globalgamemanagers" as it
// lies in the data folder, the current directory, so that the stored-object manager
// opens one file: the second pass hands the settings slots the objects of the first.
// Each returns the loader's error text, empty on success.
EngineString LoadPlayerSettingsManagers();
EngineString LoadPlayerGameManagersAndAssets();
// The graphics start, the GPU check and the remaining managers with
// "globalgamemanagers.assets".
bool PlayerInitEngineGraphics(bool batchMode);
// The graphics device and what needs it; true at once when already done (the version
// line is printed once).
bool InitializeEngineGraphics(bool batchMode);
bool IsGraphicsInitialized();

// The renderer check of the start-up, once the game window exists: a forced renderer
// the window cannot run, or a build none of whose renderers it can run, ends the
// process with status 1 after an error. Answers the renderer the player will start
// (the forced one, else the first of the build's the window runs; none without build
// settings); ForcedGfxRenderer is left as the options set it.
GfxRendererId ChoosePlayerRenderer(void* window);

// The quit path: false when the quit was cancelled (pause state back to running);
// else the engine is torn down and true.
bool PlayerCleanup(bool forcedQuit);
void CleanupEngine();
// Destroys every object left: the objects outside the managers (those with hide
// flags 4 one sweep later), then the managers in slots 27 down to 1, then the rest.
void CleanupAllObjects();

// Maps "library/quarn default resources" and "resources/quarn_builtin_extra" for the
// stored-object manager.
void RegisterBuiltinResourceFiles(const EngineString& resourceFolder);
