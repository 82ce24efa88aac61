#pragma once

#include "Runtime/utilities/dynamic_array.h"

class Camera;
class Material;
class Object;
class Shader;

// The render pipeline asset the graphics settings name, resolved (instance-id table,
// then the stored objects); null without one. Main thread.
Object* ResolveRenderPipelineAsset();
// True while the scripting runtime runs and the graphics settings name a pipeline
// asset that resolves.
bool HasActiveRenderPipelineAsset();
// The native object of what the asset's script method of that name (no arguments)
// returns; null without an asset, a script, the method or a result, or when it throws.
Object* CallRenderPipelineGetter(const char* name);
// The asset's default materials by kind: 0 "GetDefaultMaterial", 1 particles, 2 lines,
// 3 terrain, 4 UI, 5 UI overdraw, 6 UI with split alpha, 7 2D; other kinds null.
Material* GetRenderPipelineDefaultMaterial(int32_t kind);
Shader* GetRenderPipelineDefaultShader();

// What the cameras use of the scriptable render pipeline. The project's pipeline is the
// render pipeline asset the graphics settings name, rendered through the managed
// RenderPipelineManager; an installed pipeline (its asset and the function that renders a
// list of cameras) takes precedence, and without either the cameras render with the
// built-in loops.
using ScriptablePipelineRenderFunction = void (*)(const dynamic_array<Camera*>& cameras, void (*callback)(void*), void* userData);

struct ScriptablePipeline
{
    Object* asset = nullptr;
    ScriptablePipelineRenderFunction render = nullptr;
};

// Installs a pipeline in place of the project's, or none with a default-made one.
void SetActiveScriptablePipeline(const ScriptablePipeline& pipeline);
// The installed pipeline's asset, else the project's while scripts run; null when no
// pipeline is active.
Object* GetActiveRenderPipelineAsset();
// Hands the cameras to the installed pipeline, else to the project's managed render
// loop with a render context that lives for the call (unsubmitted commands go with it),
// then clears the queued draws of every camera.
void RenderWithScriptablePipeline(const dynamic_array<Camera*>& cameras, void (*callback)(void*), void* userData);
