#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// Shader tag names and values ("LIGHTMODE", "ShadowCaster", "RenderType", ...) as
// ids: every distinct string, compared without regard to ASCII case, gets the next
// id and keeps the letter case of its first registration. Id 0 is "<invalid>" and
// stands for no tag (the empty string). Any thread may intern and look up tags
// between the runtime start-up and its clean-up.

// Ids of the well-known strings, registered first in this order.
enum ShaderTagWellKnownID : int32_t
{
    kShaderTagInvalid = 0,
    kShaderTagLightMode = 1,
    kShaderTagShadowCaster = 2,
    kShaderTagShadowCollector = 3,
    kShaderTagVertex = 4,
    kShaderTagVertexLM = 5,
    kShaderTagVertexLMRGBM = 6,
    kShaderTagTrue = 7,
    kShaderTagQueue = 8,
    kShaderTagRequireOptions = 9,
    kShaderTagForceNoShadowCasting = 10,
    kShaderTagIgnoreProjector = 11,
    kShaderTagShadowSupport = 12,
    kShaderTagPassFlags = 13,
    kShaderTagRenderType = 14,
    kShaderTagDisableBatching = 15,
    kShaderTagLodFading = 16,
    kShaderTagRenderPipeline = 17,
};

// The "LIGHTMODE" values the render loops know, in this order.
enum ShaderPassType : int32_t
{
    kPassAlways = 0,
    kPassVertex,
    kPassVertexLM,
    kPassVertexLMRGBM,
    kPassForwardBase,
    kPassForwardAdd,
    kPassPrePassBase,
    kPassPrePassFinal,
    kPassShadowCaster,
    kPassShadowCollector,
    kPassDeferred,
    kPassMeta,
    kPassMotionVectors,
    kPassNeverExecuted,
    kPassSRPDefaultUnlit,
    kShaderPassTypeCount
};

// Entry t: the tag id of pass type t's name; written once at start-up.
extern int32_t PassTypeTagIDs[kShaderPassTypeCount];

// 0 for the empty string, else InternShaderTag.
int32_t GetShaderTagID(const EngineString& tag);
// The id of a non-empty string, registering it when new.
int32_t InternShaderTag(const EngineString& tag);
// "" for 0, the registered string, or "<unknown tag>".
void GetShaderTagName(EngineString& out, int32_t id);

void InitShaderTagRegistry();
void CleanupShaderTagRegistry();
