#pragma once

// Tells the areas below the cameras what they ask of the cameras and the screen: the
// textures (Runtime/textures/TextureHooks.h) the current camera's pixel rectangle, the
// screen's size, the cameras that let go of a released render texture, the grab
// passes' use of the temporary-texture pool and the blits; the renderers
// (Runtime/renderers/RendererHooks.h) the current camera's world-to-camera matrix and
// the projectors' render nodes; the quality settings the back-buffer refresh; the
// scene load the scene's preparation for rendering. At the cameras' type
// registration; idempotent. Main thread.
void InstallCameraHooks();
