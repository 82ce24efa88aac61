#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/threads/JobWaitHandle.h"

#include <cstdint>

class Camera;
struct CullResults;
struct SceneCullingParameters;
struct ScriptableCullingParameters;
struct ShadowCullingRecord;
struct OcclusionShadowCasterBuffer;
struct SharedLightData;

// The camera's view as the shadow code reads it: one per cull ("TempJobAlloc"),
// filled by InitShadowCullingInput before the caster jobs, read by them and by the
// shadow map jobs.
struct alignas(16) ShadowCullingInput
{
    Matrix4x4f worldToCamera;
    Matrix4x4f cameraToWorld;
    Matrix4x4f projection;
    Matrix4x4f worldToClip;
    Matrix4x4f clipToWorld;
    uint32_t cullingMask = 0xFFFFFFFFu;
    Vector3f cameraPosition = Vector3f(0, 0, 0);
    Vector3f viewDirection = Vector3f(0, 0, 1);
    bool stereo = false;
    bool orthographic = false;
    // Left, right, bottom, top, near, far; the last is the shadow far plane (the
    // camera's far plane moved to the shadow distance).
    Plane frustumPlanes[6] = {};
    Plane shadowFarPlane = {};
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float fieldOfView = 60.0f;
    Vector3f sphereCenter = Vector3f(0, 0, 0);
    float sphereRadius = 1e15f;
    float sphereRadiusSquared = 1e30f;
    bool useSphere = false;
    float shadowDistance = 0.0f;
    float shadowDistanceRatio = 0.0f;   // shadow distance / far plane
    // The camera's own layer cull distances (0: the layer has none), spherical or as
    // planes parallel to the far plane; a plane's distance term is the layer's distance
    // plus layerCullPlaneOffset (the view direction's dot product with the camera position).
    float layerCullDistances[32] = {};
    bool layerCullSpherical = false;
    float layerCullPlaneOffset = 0.0f;
    // Baked shadows of mixed lights come from the shadow mask alone (the lightmap
    // settings use one and the quality level's shadowmask mode is 0): a light with a
    // mask channel casts no realtime shadow from lightmapped renderers.
    bool shadowmask = false;
    const SceneCullingParameters* sceneParameters = nullptr;

    // Whether a box can receive shadows within the shadow distance.
    bool IntersectsShadowRange(const AABB& box) const;
};

// Fills the input from the camera and its culling parameters. With useSphere the
// shadow range is the sphere of radius (1 - h) d around the camera position moved
// h d forward; without, the far plane at the shadow distance.
void InitShadowCullingInput(const Camera& camera, const SceneCullingParameters& parameters, bool useSphere, float shadowDistance,
    ShadowCullingInput& input);
// The same from a script's culling parameters: their view, clip distances, shadow planes
// (the far one moved to the shadow distance) and the camera's layer distances they hold,
// as the script left them; `parameters` is the cull's own copy.
void InitShadowCullingInput(const ScriptableCullingParameters& script, const SceneCullingParameters& parameters, bool useSphere,
    float shadowDistance, ShadowCullingInput& input);

// (1 - s, far / d, 1 / (r - e), -e / (r - e)) with e = r - 0.2 d: shadows fade over
// the last fifth of the shadow distance before r; r <= 0 gives (1 - s, inf, 0, 1).
Vector4f GetShadowFadeParameters(float cameraFar, float strength, float shadowDistance, float fadeEnd);

struct ShadowSphereInfo
{
    Vector4f centerAndUse;   // centre, then 1 with a sphere and 0 without
    float shadowDistance;
    float radius;            // the shadow distance without a sphere
};
ShadowSphereInfo GetShadowSphere(const ShadowCullingInput& input);

// The caster planes of one light: the camera frustum planes that face the light and
// the planes through the silhouette edges of the frustum and the light. Camera planes
// in the order left, right, bottom, top, near, far; positional lights move planes they
// lie just behind onto themselves. farFraction: how far along the frustum the far-side
// edge points are pulled (shadow distance / far for lights, a cascade's fraction for
// cascades). Returns the plane count (at most 10).
int CalculateShadowCasterPlanes(const Plane cameraPlanes[6], const Matrix4x4f& clipToWorld, const Vector3f& cameraPosition, bool orthographic,
    bool directional, const Vector3f& lightDirectionOrPosition, float nearFraction, float farFraction, Plane outPlanes[10]);

// A directional light's casters under occlusion: the occlusion module's caster query,
// filled by a job that ends at queryFence, gives each range's candidates in place of the
// caster-plane test.
struct ShadowCasterOcclusion
{
    OcclusionShadowCasterBuffer* buffer = nullptr;
    JobWaitHandle queryFence;
};

// Schedules one shadowed light's caster jobs: over each non-empty node list of the
// parameters (at least 4096 nodes per job), the light's caster planes (or, with
// occlusion, the query's candidates after its fence), the filters and the light's own
// tests; the lists of the record are complete at its fence.
void ScheduleLightCasterCulling(const SceneCullingParameters& parameters, const ShadowCullingInput& input, const SharedLightData& light,
    ShadowCullingRecord& record, const ShadowCasterOcclusion* occlusion = nullptr);

// Under occlusion, once per cull after the scene culling fence: the minimum and maximum
// corner of every node of the four non-static lists (results.occlusionBoxCorners) and
// the camera-visible ones' indices in that concatenation (results.occlusionBoxIndices).
void ScheduleShadowReceiverPreparation(CullResults& results, JobWaitHandle& fence);
// A directional light's occlusion caster query after the preparation: the corners of
// every visible receiver, the light's direction and its caster planes.
void ScheduleOcclusionShadowQuery(CullResults& results, const SceneCullingParameters& lightParameters, const Vector3f& lightDirection,
    OcclusionShadowCasterBuffer* buffer, const JobWaitHandle& preparation, JobWaitHandle& fence);
// The per-light scheduling of CullShadowCasters once the input is filled; with the cull's
// occlusion data and the occlusion module, directional lights go through the module's
// caster query (one receiver preparation for all of them); local lights never do.
void ScheduleShadowCasterCulling(CullResults& results, const ShadowCullingInput& input);

// Culls the casters of every shadowed light of the cull: waits for the light culling,
// fills the cull's shadow culling input and schedules, per light, jobs over each
// non-empty node list (at least 4096 nodes per job) whose results land in the light's
// five caster lists behind the light's fence. Nothing when the cull does not ask for
// shadow casters. useSphere: the shadow range is the view sphere of the distance (stable
// fit; script culls always), otherwise the far plane pulled in to it (close fit).
void CullShadowCasters(const Camera& camera, CullResults& results, bool useSphere, float shadowDistance);
// The same for a script's cull, its input from the script's parameters (view sphere).
void CullShadowCasters(const ScriptableCullingParameters& script, CullResults& results, float shadowDistance);
