#pragma once

#include <cstdint>

class Camera;
class RenderNodeQueue;
class RenderTexture;
struct CullResults;
struct ShaderPassContext;

// The main directional light's shadows for a forward render: its shadow map rendered
// (and collected into screen space where the quality level asks for it), bound as
// "_ShadowMapTexture" with the shadow keywords on the context. Release after the
// objects are drawn.
struct ForwardMainLightShadows
{
    RenderTexture* shadowMap = nullptr;
    RenderTexture* screenSpace = nullptr;
};

// Whether the cull's main light is a directional light that casts shadows in this view.
bool MainLightCastsShadows(const CullResults& results);

// Renders the shadows of the cull's main light when it casts them into the view of
// the render nodes; restores the active target and viewport. Nothing (empty result,
// no keywords) when the light is unshadowed.
ForwardMainLightShadows RenderForwardMainLightShadows(Camera& camera, CullResults& results, const RenderNodeQueue& nodes,
    ShaderPassContext& context, uint32_t renderTargetFlags);
// Releases the textures and clears the shadow keywords.
void ReleaseForwardMainLightShadows(ForwardMainLightShadows& shadows, ShaderPassContext& context);
