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

// What the cameras use of the scriptable render pipeline. This player has no pipeline
// asset of its own: a pipeline installs itself here (its asset and the function that
// renders a list of cameras), and without one the cameras render with the built-in loop.
using ScriptablePipelineRenderFunction = void (*)(const dynamic_array<Camera*>& cameras, void (*callback)(void*), void* userData);

struct ScriptablePipeline
{
    Object* asset = nullptr;
    ScriptablePipelineRenderFunction render = nullptr;
};

// Installs the active pipeline, or none with a default-made one.
void SetActiveScriptablePipeline(const ScriptablePipeline& pipeline);
// The active render pipeline asset; null when no pipeline is active.
Object* GetActiveRenderPipelineAsset();
// Hands the cameras to the active pipeline; nothing without one.
void RenderWithScriptablePipeline(const dynamic_array<Camera*>& cameras, void (*callback)(void*), void* userData);
