#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cmath>
#include <cstdint>

struct SharedLightData;

// One light that affects a view, as light culling fills it. The fields described as
// light data are copied from the light's shared settings by the culling.
struct ActiveLight
{
    // One counted reference.
    SharedLightData* light = nullptr;
    // Probe-occlusion light index and occlusion mask channel of the baking output.
    int32_t lightDataValues[2] = {-1, -1};
    int32_t bakeType = 0;
    int32_t mixedLightingMode = 0;
    // The baking output's is-baked flag.
    uint8_t lightDataByte = 0;
    // The light's entry in the cull's per-light shadow records, -1 none.
    int32_t shadowRecordIndex = -1;
    // Casts shadows in this view (only while shadows are allowed).
    uint8_t castsShadows = 0;
    uint8_t shadowsAllowed = 0;
    // SharedLightData::GetLightmapUsage.
    int32_t lightmappingClass = 0;
    int32_t lightDataValue = -1;
    uint8_t crossesNearPlane = 0;
    uint8_t crossesFarPlane = 0;
    // Directional lights: (0, 0, 0) and infinite.
    Vector3f boundsCenter = Vector3f(0, 0, 0);
    Vector3f boundsExtent = Vector3f(0, 0, 0);
    // Normalized x, y, width and height of the light on screen, for the first eye and
    // (when stereo) the second; all zero when empty.
    float screenRect[4] = {};
    float stereoScreenRect[4] = {};
    uint8_t stereo = 0;
    // Left 0 by culling: the shared light data keeps no byte meant for it and no
    // consumer of the record reads it.
    uint8_t lightDataFlag = 0;
    // The cookie's LightCookieInfo (texture id 0 without a cookie).
    uint8_t cookieData[48] = {};
    int32_t lightDataWord = 0;
    int32_t lightType = 0;
    // Centre x, y, z and radius.
    float boundingSphere[4] = {};
    Vector3f position = Vector3f(0, 0, 0);
    float range = 0;
    // 0.3 R + 0.59 G + 0.11 B of the colour, times the intensity.
    float luminance = 0;
    // The light's render mode and culling mask (copied from its settings).
    int32_t renderMode = 0;
    uint32_t cullingMask = 0xFFFFFFFFu;
    // On screen: 0 for the lights just outside the view and those beyond its far
    // distance.
    uint8_t visible = 1;
    // 1 for the lights just outside the view (their fade below).
    uint8_t notVisible = 0;
    // 1 inside the view; outside it falls from 1 to 0 between one and two radii.
    float fade = 1.0f;
    // Delivered by an extra-lights provider, not gathered from the scene.
    uint8_t extra = 0;
    // What the vertex-lit passes scale the light's colour by.
    float vertexIntensity = 1.0f;
    // Already lit by other means for the objects whose light list is filtered (the
    // per-object list's filter bit): such lists leave the light out.
    uint8_t accountedFor = 0;
    // Baked into the objects' lighting: never their main light.
    uint8_t bakedForObject = 0;
};

// The lights of one view: directional lights first (the main light leading), then the
// visible spot lights, the visible point lights (each group ending with the providers'
// extra lights), the spot lights and the point lights just outside the view.
struct ActiveLights
{
    enum Group
    {
        kDirectional = 0,
        kVisibleSpot = 1,
        kVisiblePoint = 2,
        kOffscreenSpot = 3,
        kOffscreenPoint = 4,
        kGroupCount = 5,
    };

    ActiveLights();

    dynamic_array<ActiveLight> lights;
    bool hasMainLight = false;
    uint64_t groupCounts[kGroupCount] = {};
    bool directionalShadows = false;
    // Some directional light (some light of the visible spot and point groups) is mixed
    // in shadow-mask mode.
    bool directionalShadowMask = false;
    bool selectedShadowMask = false;
};

// A shadow-casting active light of one cull: its active-light index and the bounds of
// the objects that receive its shadow (empty until the render loop grows them).
struct ShadowedLight
{
    int32_t activeLightIndex = -1;
    Vector3f receiverMin = Vector3f(INFINITY, INFINITY, INFINITY);
    Vector3f receiverMax = Vector3f(-INFINITY, -INFINITY, -INFINITY);
};

// The baked probe-occlusion index of a culled light, for the light-probe context's
// occlusion queries: -1 (no occlusion, 1.0) without a light or without baked data.
int32_t ProbeOcclusionIndexOfLight(const ActiveLight* light);

// Drops every entry's light reference, then frees the array.
void ReleaseActiveLights(ActiveLights& lights);
// Copies the entries, the main-light flag, the counts and the flags, then references
// every copied light once more. Onto itself: only the references are added.
void CopyActiveLights(const ActiveLights& from, ActiveLights& to);
