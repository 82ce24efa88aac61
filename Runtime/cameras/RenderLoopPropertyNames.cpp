/*
 * Defines the shader property names as global objects, built from their strings during static
 * initialisation. They are grouped by the rendering step that uses them, so one string may have
 * several objects. C++ fixes no initialisation order between source files, so static initialisers
 * elsewhere must not count on these being ready.
 */
#include "Runtime/cameras/RenderLoopPropertyNames.h"

namespace DeferredShadingNames
{
FastPropertyName LightPos("_LightPos");
FastPropertyName LightDir("_LightDir");
FastPropertyName LightColor("_LightColor");
FastPropertyName LightTexture0("_LightTexture0");
FastPropertyName LightBuffer("_LightBuffer");
FastPropertyName StencilNonBackground("_StencilNonBackground");
FastPropertyName LightAsQuad("_LightAsQuad");
FastPropertyName ShadowMapTexture("_ShadowMapTexture");
FastPropertyName CameraDepthTexture("_CameraDepthTexture");
FastPropertyName LastCameraDepthTexture("_LastCameraDepthTexture");
FastPropertyName CameraNormalsTexture("_CameraNormalsTexture");
FastPropertyName LastCameraNormalsTexture("_LastCameraNormalsTexture");
FastPropertyName CameraReflectionsTexture("_CameraReflectionsTexture");
// The array index must equal the digit in the name: element 3 is "_CameraGBufferTexture3". A
// change to kGBufferTextureCount needs a matching change to this list.
FastPropertyName CameraGBufferTextures[kGBufferTextureCount] = {
    FastPropertyName("_CameraGBufferTexture0"),
    FastPropertyName("_CameraGBufferTexture1"),
    FastPropertyName("_CameraGBufferTexture2"),
    FastPropertyName("_CameraGBufferTexture3"),
    FastPropertyName("_CameraGBufferTexture4"),
};
FastPropertyName SrcBlend("_SrcBlend");
FastPropertyName DstBlend("_DstBlend");
}

namespace MotionVectorNames
{
FastPropertyName HasLastPositionData("_HasLastPositionData");
FastPropertyName ForceNoMotion("_ForceNoMotion");
FastPropertyName PreviousM("_PreviousM");
FastPropertyName MotionVectorDepthBias("_MotionVectorDepthBias");
FastPropertyName PreviousVP("_PreviousVP");
FastPropertyName NonJitteredVP("_NonJitteredVP");
FastPropertyName CameraMotionVectorsTexture("_CameraMotionVectorsTexture");
}

namespace LegacyDeferredNames
{
// These strings all occur in DeferredShadingNames too, so renaming a shader property means
// changing both groups.
FastPropertyName LightPos("_LightPos");
FastPropertyName LightDir("_LightDir");
FastPropertyName LightColor("_LightColor");
FastPropertyName LightTexture0("_LightTexture0");
FastPropertyName LightBuffer("_LightBuffer");
FastPropertyName LightAsQuad("_LightAsQuad");
FastPropertyName ShadowMapTexture("_ShadowMapTexture");
}

namespace LightCookieNames
{
// The third object for this string, after those of the two deferred groups.
FastPropertyName LightTexture0("_LightTexture0");
}

namespace ScreenNames
{
FastPropertyName MainTex("_MainTex");
}
