#pragma once

#include "Runtime/GfxDevice/FastPropertyName.h"

// The ordinary shader property names that the built-in render paths set on their own
// materials and as global properties. Each is interned once before the main entry
// point runs (static initialisation of the module that uses it; names interned
// before the name registry exists get their ids when it starts), so that no name is
// looked up by string while rendering.

namespace DeferredShadingNames
{
extern FastPropertyName LightPos;
extern FastPropertyName LightDir;
extern FastPropertyName LightColor;
// Interned, not read by name: the cookie goes through LightCookieNames::LightTexture0.
extern FastPropertyName LightTexture0;
extern FastPropertyName LightBuffer;
extern FastPropertyName StencilNonBackground;
extern FastPropertyName LightAsQuad;
extern FastPropertyName ShadowMapTexture;
extern FastPropertyName CameraDepthTexture;
extern FastPropertyName LastCameraDepthTexture;
extern FastPropertyName CameraNormalsTexture;
extern FastPropertyName LastCameraNormalsTexture;
extern FastPropertyName CameraReflectionsTexture;
// "_CameraGBufferTexture0" to "_CameraGBufferTexture4", indexed by G-buffer target.
constexpr int kGBufferTextureCount = 5;
extern FastPropertyName CameraGBufferTextures[kGBufferTextureCount];
extern FastPropertyName SrcBlend;
extern FastPropertyName DstBlend;
}

namespace MotionVectorNames
{
extern FastPropertyName HasLastPositionData;
extern FastPropertyName ForceNoMotion;
extern FastPropertyName PreviousM;
extern FastPropertyName MotionVectorDepthBias;
extern FastPropertyName PreviousVP;
extern FastPropertyName NonJitteredVP;
extern FastPropertyName CameraMotionVectorsTexture;
}

// The legacy deferred lighting path keeps its own copies.
namespace LegacyDeferredNames
{
extern FastPropertyName LightPos;
extern FastPropertyName LightDir;
extern FastPropertyName LightColor;
extern FastPropertyName LightTexture0;
extern FastPropertyName LightBuffer;
extern FastPropertyName LightAsQuad;
extern FastPropertyName ShadowMapTexture;
}

namespace LightCookieNames
{
// The light's cookie on the deferred and legacy deferred light materials.
extern FastPropertyName LightTexture0;
}

namespace ScreenNames
{
// The screen back buffer's texture where a blit reads the screen.
extern FastPropertyName MainTex;
}
