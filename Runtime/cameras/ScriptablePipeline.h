#pragma once

#include "Runtime/utilities/dynamic_array.h"

class Camera;
class Object;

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
