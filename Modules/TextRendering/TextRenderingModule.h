#pragma once

// Registers the text rendering module ("TextRendering"): Font, GUIText and TextMesh,
// the module's script calls, its start-up and its shutdown.
void RegisterTextRenderingModule();

// Start-up: the module interface, the generator ageing in the render-buffer stage, the
// flush after level loads, the device's static callbacks. Shutdown undoes all but the
// ageing slot and the level-load entry, then flushes the generators.
void InitializeTextRenderingModule();
void CleanupTextRenderingModule();

// Destroys every cached text mesh generator (the callback form of the interface's slot 3).
void FlushTextMeshGenerators();
