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
    int32_t lightDataValues[2] = {-1, -1};
    int32_t bakeType = 0;
    int32_t mixedLightingMode = 0;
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
    Vector3f boundsCenter = Vector3f(0, 0, 0);
    Vector3f boundsExtent = Vector3f(0, 0, 0);
    float screenRect[4] = {};
    uint8_t reserved = 0;
    uint8_t lightDataFlag = 0;
    uint8_t lightDataBlock[48] = {};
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
    uint8_t visible = 1;
    float visibleScreenFraction = 0;
    // What the vertex-lit passes scale the light's colour by.
    float vertexIntensity = 1.0f;
    // Already lit by other means for the objects whose light list is filtered (the
    // per-object list's filter bit): such lists leave the light out.
    uint8_t accountedFor = 0;
    // Baked into the objects' lighting: never their main light.
    uint8_t bakedForObject = 0;
};

// The lights of one view: directional lights first (the main light leading), then the
// groups the light bounds jobs split the spot and point lights into.
struct ActiveLights
{
    enum Group
    {
        kDirectional = 0,
        kSelectedSpot = 1,
        kSelectedPoint = 2,
        kOtherSpot = 3,
        kOtherPoint = 4,
        kGroupCount = 5,
    };

    ActiveLights();

    dynamic_array<ActiveLight> lights;
    bool hasMainLight = false;
    uint64_t groupCounts[kGroupCount] = {};
    bool directionalShadows = false;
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
