#include "Runtime/cameras/ScriptablePipeline.h"

namespace
{
ScriptablePipeline s_ActivePipeline;
}

void SetActiveScriptablePipeline(const ScriptablePipeline& pipeline)
{
    s_ActivePipeline = pipeline;
}

Object* GetActiveRenderPipelineAsset()
{
    return s_ActivePipeline.render != nullptr ? s_ActivePipeline.asset : nullptr;
}

void RenderWithScriptablePipeline(const dynamic_array<Camera*>& cameras, void (*callback)(void*), void* userData)
{
    if (s_ActivePipeline.render != nullptr)
        s_ActivePipeline.render(cameras, callback, userData);
}
