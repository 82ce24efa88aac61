/*
 * Finds, for each shadowed light of a cull, the scene nodes whose shadows may reach the view.
 * CullShadowCasters waits for the light culling, fills one ShadowCullingInput from a camera or a
 * script's parameters, and schedules jobs light by light. The view's planes become caster planes,
 * the node sources are split into ranges, and the surviving indices are packed into the light's
 * record. With occlusion, a directional light's jobs first wait for a query over the visible
 * receivers. The jobs keep pointers into CullResults and the input, so both must stay in place
 * until the records' fences are done.
 */
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/math/BoxPlanesTest.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/threads/JobFenceList.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr size_t kShadowCasterNodesPerJob = 4096;
// Sizes the per-job arrays of CasterListJobData, which are indexed by job number, so a list's job
// count must not exceed it.
constexpr int kShadowCasterMaxJobs = 16;

// Positive on the side the normal points to. The result is a distance in world units only when the
// normal has unit length, which the 0.01 tolerances of the caster planes count on.
float CasterPlaneDistance(const Plane& plane, const Vector3f& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

Vector3f CasterUnproject(const Matrix4x4f& clipToWorld, float x, float y, float z)
{
    // The matrix is stored by columns, so elements 12 to 14 are the translation and 3, 7, 11 and
    // 15 form the row that yields w.
    const float* m = clipToWorld.GetPtr();
    const float px = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float py = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float pz = m[2] * x + m[6] * y + m[10] * z + m[14];
    const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (std::fabs(w) > 1e-7f)
        return Vector3f(px / w, py / w, pz / w);
    // A point whose w is almost zero has no finite world position; the origin is returned in place
    // of a division that would give infinities.
    return Vector3f(0, 0, 0);
}

// Clip-space coordinate each side plane fixes: x for left/right, y for bottom/top.
struct CasterSide
{
    int axis;     // 0 x, 1 y
    float value;  // -1 or 1
};
// Indexed by the number of the frustum plane: entry 2, the bottom plane, is {1, -1} and so fixes y
// at -1.
constexpr CasterSide kCasterSides[4] = {{0, -1.0f}, {0, 1.0f}, {1, -1.0f}, {1, 1.0f}};
}

// Tests a box against whichever range the input was set up with: the view sphere, or the single
// plane at the shadow distance.
bool ShadowCullingInput::IntersectsShadowRange(const AABB& box) const
{
    if (useSphere)
    {
        // A box whose centre lies inside the sphere is accepted at once; the full box test is
        // needed only when the centre is outside and a corner or face might still reach in.
        const Vector3f d = box.m_Center - sphereCenter;
        if (d.x * d.x + d.y * d.y + d.z * d.z < sphereRadiusSquared)
            return true;
        return IntersectAABBSphere(box, Sphere{sphereCenter, sphereRadius});
    }
    return IntersectAABBPlanes(box, &shadowFarPlane, 1);
}

namespace
{
// What both forms of the input take the same way once the view is in: the shadow range
// (the far plane at the shadow distance, or the view sphere), the layer planes' offset
// and the shadowmask switch.
void FinishShadowCullingInput(const SceneCullingParameters& parameters, bool useSphere, float shadowDistance, ShadowCullingInput& input)
{
    // Reads farClip, viewDirection, shadowFarPlane, cameraPosition, orthographic and fieldOfView
    // from the input, so both InitShadowCullingInput forms call this last.
    input.shadowDistance = shadowDistance;
    // The share of the view depth that receives shadows: a distance of 150 with a far clip of 1000
    // gives 0.15. A far clip of zero or less gives 0 and avoids the division.
    input.shadowDistanceRatio = input.farClip > 0.0f ? shadowDistance / input.farClip : 0.0f;
    const Vector3f& forward = input.viewDirection;
    // The view's own far plane gives way to the one at the shadow distance; the other five planes
    // stay as the caller set them.
    input.frustumPlanes[5] = input.shadowFarPlane;
    input.useSphere = useSphere;
    if (useSphere)
    {
        // The centre sits h * shadowDistance ahead of the camera and the radius covers the rest,
        // so the sphere ends exactly at the shadow distance along the view direction. With h =
        // 0.25 and a distance of 100 the centre is 25 ahead, the radius is 75, and 25 + 75 = 100.
        const float h = GetShadowSphereFactor(input.orthographic, input.fieldOfView);
        input.sphereCenter = input.cameraPosition + forward * (h * shadowDistance);
        input.sphereRadius = (1.0f - h) * shadowDistance;
    }
    else
    {
        input.sphereCenter = Vector3f(0, 0, 0);
        // Large enough to act as no limit, while its square, 1e30, still fits in a float.
        input.sphereRadius = 1e15f;
    }
    input.sphereRadiusSquared = input.sphereRadius * input.sphereRadius;
    // The camera's depth along the view direction. Adding a layer's distance to it gives the d
    // term of that layer's limit plane, so the caster jobs need not work it out per node.
    input.layerCullPlaneOffset = Dot(forward, input.cameraPosition);
    const LightmapSettings* lightmaps = GetLightmapSettingsOrNull();
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Quality settings can only turn the shadowmask off: when they are absent or hold no levels,
    // the lightmap setting decides alone. The level count is tested before GetCurrent is called.
    input.shadowmask = lightmaps != nullptr && lightmaps->GetUseShadowmask() &&
        (quality == nullptr || quality->GetLevelCount() == 0 || quality->GetCurrent().shadowmaskMode == 0);
    // Only the address is kept, so the parameters must outlive the input.
    input.sceneParameters = &parameters;
}
} // namespace

void InitShadowCullingInput(const Camera& camera, const SceneCullingParameters& parameters, bool useSphere, float shadowDistance,
    ShadowCullingInput& input)
{
    input.worldToCamera = camera.GetWorldToCameraMatrix();
    input.cameraToWorld = camera.GetCameraToWorldMatrix();
    input.projection = camera.GetProjectionMatrix();
    // The view the cull culls by: the cull's culling matrix and position (a camera with a
    // culling matrix of its own differs from the camera's view), so the silhouette edges
    // run along the same frustum as the caster planes.
    input.worldToClip = parameters.hasWorldToClip ? parameters.worldToClip : camera.GetWorldToClipMatrix();
    // Inverted from the matrix chosen just above, because the frustum corners are unprojected with
    // this inverse and have to lie on the planes extracted from that same matrix.
    InvertMatrix4x4Full(input.worldToClip.GetPtr(), input.clipToWorld.GetPtr());
    input.cullingMask = parameters.cullingMask;
    input.cameraPosition = parameters.cameraPosition;
    // The camera looks along its negative z axis, hence the sign.
    input.viewDirection = -input.cameraToWorld.GetAxisZ();
    input.stereo = camera.GetStereoEnabled();
    input.orthographic = camera.GetOrthographic();
    ExtractProjectionPlanes(input.worldToClip, input.frustumPlanes);
    const Rectf rect = camera.GetPixelRect();
    input.pixelWidth = int32_t(rect.width);
    input.pixelHeight = int32_t(rect.height);
    input.nearClip = camera.GetNear();
    input.farClip = camera.GetFar();
    input.fieldOfView = camera.GetFieldOfView();
    // The far plane pulled in to the shadow distance along the view direction.
    const Vector3f& forward = input.viewDirection;
    // For a point p this evaluates to shadowDistance minus the depth of p in front of the camera.
    // With the camera at z = 10 looking along +z and a distance of 50, d is 60: a point at z = 30
    // gives 30 and is inside, one at z = 70 gives -10 and is outside.
    input.shadowFarPlane = Plane{-forward.x, -forward.y, -forward.z, Dot(forward, input.cameraPosition) + shadowDistance};
    // One distance for each of the 32 layers; the caster filter indexes this array with the layer
    // masked to 0..31.
    std::copy(camera.GetLayerCullDistances(), camera.GetLayerCullDistances() + 32, input.layerCullDistances);
    input.layerCullSpherical = camera.GetLayerCullSpherical();
    FinishShadowCullingInput(parameters, useSphere, shadowDistance, input);
}

void InitShadowCullingInput(const ScriptableCullingParameters& script, const SceneCullingParameters& parameters, bool useSphere,
    float shadowDistance, ShadowCullingInput& input)
{
    input.worldToCamera = script.worldToCamera;
    input.cameraToWorld = script.cameraToWorld;
    // The projection the camera renders with: its world-to-clip after the view.
    MultiplyMatrices4x4(script.worldToClip, script.cameraToWorld, input.projection);
    // The shadow frustum's matrix: the render matrix of a regular perspective view, else
    // the implicit projection of its clip distances (an oblique or off-centre one).
    input.worldToClip = script.shadowWorldToClip;
    // Taken as supplied, not inverted here as in the camera form, so it has to be the inverse of
    // shadowWorldToClip for the corners to match the planes.
    input.clipToWorld = script.clipToWorld;
    input.cullingMask = script.cullingMask;
    input.cameraPosition = script.cameraPosition;
    input.viewDirection = script.viewDirection;
    input.stereo = (script.cullingFlags & kScriptCullStereo) != 0;
    input.orthographic = script.lodOrthographic != 0;
    // Plane 5 of this copy is replaced in FinishShadowCullingInput; the first five are used as
    // supplied.
    std::copy(script.shadowCullingPlanes, script.shadowCullingPlanes + 6, input.frustumPlanes);
    input.pixelWidth = int32_t(script.pixelRect.width);
    input.pixelHeight = int32_t(script.pixelRect.height);
    input.nearClip = script.nearClip;
    input.farClip = script.farClip;
    input.fieldOfView = script.lodFieldOfView;
    // The shadow planes' far plane moved to this cull's shadow distance.
    const Plane& far = script.shadowCullingPlanes[5];
    // The normal stays and only the d term changes. shadowFarPlaneDistance takes the place that
    // the camera's depth along the view direction has in the camera form.
    input.shadowFarPlane = Plane{far.a, far.b, far.c, script.shadowFarPlaneDistance + shadowDistance};
    std::copy(script.cameraLayerCullDistances, script.cameraLayerCullDistances + 32, input.layerCullDistances);
    input.layerCullSpherical = script.layerCullSpherical != 0;
    FinishShadowCullingInput(parameters, useSphere, shadowDistance, input);
}

// Packs the shadow strength and a linear fade over distance, where a distance x fades by x * z +
// w. With a positive fadeEnd the shadow distance must not be zero, since it is a divisor here and
// also sets the width of the ramp.
Vector4f GetShadowFadeParameters(float cameraFar, float strength, float shadowDistance, float fadeEnd)
{
    // Without a fade end, z = 0 and w = 1 make the ramp 1 at every distance.
    if (fadeEnd <= 0.0f)
        return Vector4f(1.0f - strength, INFINITY, 0.0f, 1.0f);
    // The fade takes up the last fifth of the shadow distance. With shadowDistance and fadeEnd
    // both 100, e is 80 and span 20, so z is 0.05 and w is -4: the ramp is 0 at 80, 0.5 at 90 and
    // 1 at 100.
    const float e = fadeEnd - 0.2f * shadowDistance;
    const float span = fadeEnd - e;
    return Vector4f(1.0f - strength, cameraFar / shadowDistance, 1.0f / span, -e / span);
}

ShadowSphereInfo GetShadowSphere(const ShadowCullingInput& input)
{
    ShadowSphereInfo info;
    info.centerAndUse = Vector4f(input.sphereCenter.x, input.sphereCenter.y, input.sphereCenter.z, input.useSphere ? 1.0f : 0.0f);
    info.shadowDistance = input.shadowDistance;
    info.radius = input.useSphere ? input.sphereRadius : input.shadowDistance;
    return info;
}

// Builds the planes bounding the space from which a caster can shadow the view. It keeps the view
// planes the light is on the inner side of, drops those it shines in through, and closes the gaps
// with planes through the silhouette edges. Planes face inwards. For a box-shaped orthographic
// view lit straight down, the bottom plane stays and its four edges give vertical planes, leaving
// five planes and an open top. The parameter light is a direction when directional is set, else a
// position.
int CalculateShadowCasterPlanes(const Plane cameraPlanes[6], const Matrix4x4f& clipToWorld, const Vector3f& cameraPosition, bool orthographic,
    bool directional, const Vector3f& light, float nearFraction, float farFraction, Plane outPlanes[10])
{
    Plane planes[6];
    bool inFront[6];
    bool usable[6];
    for (int i = 0; i < 6; ++i)
    {
        planes[i] = cameraPlanes[i];
        if (directional)
        {
            // The light leaves the view through such a plane, so anything beyond it lies
            // downstream and cannot shadow the view. A plane parallel to the light counts as
            // dropped, and its edges with kept planes supply the limit.
            inFront[i] = Dot(planes[i].GetNormal(), light) < 0.0f;
            usable[i] = true;
            continue;
        }
        const float l = CasterPlaneDistance(planes[i], light);
        // A positional light on the inner side, or within 0.01 of the plane, keeps it: whatever
        // lies beyond is farther along the light's rays than the view.
        inFront[i] = l > -0.01f;
        // A light almost in the plane makes an edge plane that nearly coincides with it and has an
        // unreliable normal, so the plane takes no part in edges.
        usable[i] = !(l > -0.01f && l < 0.01f);
        // A light slightly outside a kept plane pulls the plane out until it passes through the
        // light: l = -0.005 raises d by 0.005, and the light's distance becomes 0.
        if (l > -0.01f && l < 0.0f)
            planes[i].d -= l;
    }
    int count = 0;
    // Kept planes go first. The cap of 10 matches outPlanes, and a plane left out for lack of room
    // only lets more casters through.
    for (int i = 0; i < 6 && count < 10; ++i)
        if (inFront[i])
            outPlanes[count++] = planes[i];

    // Gives a frustum corner in world space, from clip coordinates of -1 or 1.
    auto point = [&](float x, float y, float z) {
        Vector3f p = CasterUnproject(clipToWorld, x, y, z);
        if (!orthographic)
        {
            // Perspective corners slide along their ray from the camera: with farFraction 0.15, a
            // corner 1000 deep lands at 150, where shadows end. Orthographic rays do not meet at
            // the camera, so this scaling would bend the box and is skipped.
            const float fraction = z < 0.0f ? nearFraction : farFraction;
            p = cameraPosition + (p - cameraPosition) * fraction;
        }
        return p;
    };
    // Adds a plane only for a silhouette edge, one between a kept and a dropped plane. Where both
    // are kept or both dropped, the edge does not bound the caster space.
    auto addEdge = [&](int a, int b, const Vector3f& p0, const Vector3f& p1) {
        if (count >= 10 || inFront[a] == inFront[b] || !usable[a] || !usable[b])
            return;
        Vector3f normal;
        if (directional)
        {
            Vector3f edge = p1 - p0;
            const float length = Magnitude(edge);
            // A nearly zero edge is left unscaled to avoid dividing by its length; the cross
            // product is then tiny too and the check below drops it.
            if (length > 1e-5f)
                edge = edge / length;
            normal = Cross(edge, light);
            const float n = Magnitude(normal);
            // An edge running along the light spans no plane with it, so it adds no limit.
            if (n < 0.001f)
                return;
            normal = normal / n;
        }
        else
        {
            // The plane holds the light and both ends of the edge, so the rays grazing the view
            // along that edge lie in it.
            normal = Cross(p1 - p0, light - p0);
            const float n = Magnitude(normal);
            if (n < 1e-5f)
                return;
            normal = normal / n;
        }
        // The cross product's sign depends on the edge's direction. The sum of the two inward
        // normals points into the view at their shared edge, so it tells which way the new plane
        // must face.
        if (Dot(normal, planes[a].GetNormal() + planes[b].GetNormal()) < 0.0f)
            normal = -normal;
        // The d term makes the plane pass through p0 and thereby through the whole edge.
        outPlanes[count++] = Plane{normal.x, normal.y, normal.z, -Dot(normal, p0)};
    };
    // Adjacent side planes: left-bottom, bottom-right, right-top, top-left (sides
    // 0 left, 1 right, 2 bottom, 3 top), the edge running from near to far.
    const int pairs[4][2] = {{0, 2}, {2, 1}, {1, 3}, {3, 0}};
    for (const auto& pair : pairs)
    {
        const CasterSide& s0 = kCasterSides[pair[0]];
        const CasterSide& s1 = kCasterSides[pair[1]];
        // In each pair one side fixes x and the other y, in either order. For {2, 1}, bottom gives
        // y = -1 and right gives x = 1, the bottom-right edge.
        const float x = s0.axis == 0 ? s0.value : s1.value;
        const float y = s0.axis == 1 ? s0.value : s1.value;
        addEdge(pair[0], pair[1], point(x, y, -1.0f), point(x, y, 1.0f));
    }
    // The near (4) and far (5) planes against each side: the edge lies in the end plane.
    const int order[4] = {0, 2, 1, 3};
    // These eight edges and the four above make up the twelve of the frustum box.
    for (int end = 4; end <= 5; ++end)
    {
        const float z = end == 4 ? -1.0f : 1.0f;
        for (int side : order)
        {
            const CasterSide& s = kCasterSides[side];
            // A side that fixes x has its edge run along y from -1 to 1, and a side that fixes y
            // has it run along x.
            const Vector3f p0 = s.axis == 0 ? point(s.value, -1.0f, z) : point(-1.0f, s.value, z);
            const Vector3f p1 = s.axis == 0 ? point(s.value, 1.0f, z) : point(1.0f, s.value, z);
            addEdge(end, side, p0, p1);
        }
    }
    return count;
}

namespace
{
// One light's caster culling over one node list: the light's copy of the parameters
// (its caster planes in place of the camera's), the ranges and the output list. The
// jobs write into the output at their range's start; the completion compacts.
struct alignas(16) CasterListJobData
{
    SceneCullingParameters lightParameters;
    // Points at the cull's own parameters, used for the node prefilter and the layer distances,
    // where the light's copy would not do: its cameraPosition is the light's position.
    const SceneCullingParameters* cameraParameters;
    const ShadowCullingInput* input;
    const SharedLightData* light;
    // The light's culling mask already combined with the cull's, so one test covers both.
    uint32_t layerMask;
    bool excludeLightmapped;
    int32_t lightType;
    Sphere lightSphere;
    Matrix4x4f spotWorldToClip;
    Plane spotPlanes[6];
    int32_t listIndex;
    // With occlusion: the light's caster query, whose candidates replace the plane test.
    OcclusionShadowCasterBuffer* casterBuffer;
    IndexList* output;
    // The list's slot of the light's bounds record; null when the light wants none.
    MinMaxAABB* listBounds;
    JobRange ranges[kShadowCasterMaxJobs];
    // Each job writes only its own slot here and in jobBounds, so the jobs need no lock.
    uint32_t counts[kShadowCasterMaxJobs];
    MinMaxAABB jobBounds[kShadowCasterMaxJobs];
    uint64_t jobCount;
};

// The per-list caster bounds of one light, merged into the light's record after every
// list's jobs are done.
struct CasterBoundsRecord
{
    // One slot per node source, written by that list's completion alone, so the lists may finish
    // in any order.
    MinMaxAABB lists[kCullSourceCount];
    MinMaxAABB* target;
};

void CasterBoundsMerge(void* userData)
{
    CasterBoundsRecord* record = static_cast<CasterBoundsRecord*>(userData);
    MinMaxAABB merged;
    for (const MinMaxAABB& list : record->lists)
        merged.Encapsulate(list);
    *record->target = merged;
    // The record was built with placement new in a labelled block, so it is destroyed by hand and
    // then freed. Nothing may use it after this job.
    record->~CasterBoundsRecord();
    FreeWithLabel(record, kMemTempJobAlloc);
}

// Tests that depend on the cull and not on the light. It must run before CasterPassesLightFilter,
// which reads node.renderer without a null check.
bool CasterPassesPrefilter(const SceneCullingParameters& parameters, const SceneNode& node)
{
    // Masking the layer to 0..31 keeps the shift below 32, beyond which it would be undefined.
    if ((parameters.cullingMask & (1u << (uint32_t(node.layer) & 31))) == 0)
        return false;
    if ((node.sceneCullingMask & parameters.sceneMask) == 0)
        return false;
    if (node.renderer == nullptr || node.IsRemovalPending())
        return false;
    // Group 0 skips the LOD test. For another group both indices are checked before the masks are
    // read, and the node passes if its LOD mask shares a bit with the group's: a group mask of 2
    // rejects a node mask of 1 and accepts 3.
    const uint32_t group = node.GetLODGroupIndex();
    if (group != 0)
    {
        if (node.lodDataIndex >= parameters.lodDataArrayCount)
            return false;
        const LODDataArray& data = parameters.lodDataArrays[node.lodDataIndex];
        if (group >= data.count || (data.masks[group] & node.lodMask) == 0)
            return false;
    }
    return true;
}

bool CasterPassesLightFilter(const CasterListJobData& data, const SceneNode& node, const AABB& box)
{
    if (node.GetShadowCastingMode() == 0)
        return false;
    // A raw index of 0xFFFF marks a renderer without a lightmap, which stays a caster even when
    // lightmapped ones are left out.
    if (data.excludeLightmapped && node.renderer->GetLightmapIndexRaw(0) != 0xFFFF)
        return false;
    if ((data.layerMask & (1u << (uint32_t(node.layer) & 31))) == 0)
        return false;
    // The layer's shadow distance: the camera's own cull distance of the layer (0: none),
    // whatever the cull's parameters hold (a script's cull sets those itself). The cull's
    // planar values are absolute plane terms with the far clip standing in for a layer
    // without a limit, so none reads "none" there: taken as caster limits they would cut
    // every caster at the far plane, though casters beyond it throw shadows into the view.
    const ShadowCullingInput& input = *data.input;
    const float v = input.layerCullDistances[uint32_t(node.layer) & 31];
    if (v != 0.0f)
    {
        if (input.layerCullSpherical)
        {
            const Vector3f d = box.m_Center - input.cameraPosition;
            // Measured to the box centre, so a large box is dropped once its centre passes the
            // limit, even if part of it is nearer.
            if (d.x * d.x + d.y * d.y + d.z * d.z > v * v)
                return false;
        }
        else
        {
            const Vector3f& forward = input.viewDirection;
            // Evaluates to v minus a point's depth in front of the camera: with v = 40, a point 30
            // ahead gives 10 and one 50 ahead gives -10. The whole box is tested, so one that
            // straddles the limit stays.
            const Plane limit{-forward.x, -forward.y, -forward.z, v + input.layerCullPlaneOffset};
            if (!IntersectAABBPlanes(box, &limit, 1))
                return false;
        }
    }
    if (data.lightType == kLightPoint)
        return IntersectAABBSphere(box, data.lightSphere);
    // The sphere test comes first and spares boxes out of range the six-plane test.
    if (data.lightType == kLightSpot)
        return IntersectAABBSphere(box, data.lightSphere) && IntersectAABBFrustum(box, data.spotPlanes);
    // A directional light has no range of its own to test; light types other than these three get
    // no casters.
    return data.lightType == kLightDirectional;
}

// Culls one range of one list. The output has room for every node of the source and each job
// writes from its range's start, so jobs do not touch each other's entries.
void CasterListJob(void* userData, unsigned index)
{
    CasterListJobData& data = *static_cast<CasterListJobData*>(userData);
    const JobRange& range = data.ranges[index];
    const SceneNodeSpan& source = data.cameraParameters->sources[data.listIndex];
    int32_t* out = data.output->indices + range.startIndex;
    uint32_t kept = 0;
    UmbraModuleInterface* umbra = data.casterBuffer != nullptr ? GetUmbraModule() : nullptr;
    if (umbra != nullptr)
    {
        // The occlusion module writes the range's candidates at its start; they are
        // filtered in place, the caster planes included (a kit whose query is coarser
        // than the planes keeps no more than the planes allow).
        OcclusionShadowCasterJob job;
        job.parameters = &data.lightParameters;
        job.casterBuffer = data.casterBuffer;
        job.listSelector = data.listIndex;
        job.output = data.output->indices;
        OcclusionRange occlusionRange;
        occlusionRange.start = int64_t(range.startIndex);
        occlusionRange.count = int64_t(range.count);
        occlusionRange.jobCount = int64_t(data.jobCount);
        // The returned count is clamped to the range, so the loop cannot read into entries that
        // belong to the next job.
        const int32_t candidates = std::clamp(umbra->CullShadowCasterRange(job, occlusionRange, int32_t(index)), 0, int32_t(range.count));
        for (int32_t c = 0; c < candidates; ++c)
        {
            const int32_t i = out[c];
            if (i < 0 || uint64_t(i) >= source.count)
                continue;
            const AABB& box = source.bounds[i];
            if (!TestBoxAgainstPlanes(data.lightParameters.cullingPlanes, data.lightParameters.cullingPlaneCount, box))
                continue;
            const SceneNode& node = source.nodes[i];
            if (!CasterPassesPrefilter(*data.cameraParameters, node) || !CasterPassesLightFilter(data, node, box))
                continue;
            // At most one index is written per candidate read, so the write position does not
            // overtake the read position and filtering in place loses nothing.
            out[kept++] = i;
        }
    }
    else
    {
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            const AABB& box = source.bounds[i];
            if (!TestBoxAgainstPlanes(data.lightParameters.cullingPlanes, data.lightParameters.cullingPlaneCount, box))
                continue;
            const SceneNode& node = source.nodes[i];
            if (!CasterPassesPrefilter(*data.cameraParameters, node) || !CasterPassesLightFilter(data, node, box))
                continue;
            out[kept++] = int32_t(i);
        }
    }
    // The cull's own layer distances, as its scene culling applies them.
    if (kept != 0)
    {
        // A list header over this job's slice, so the cull shrinks it in place and the new count
        // is read back.
        IndexList part{out, kept, kept};
        LayerDistanceCullNodes(*data.cameraParameters, source.nodes, source.bounds, part);
        kept = part.count;
    }
    // Runs last, on the survivors only. Jobs of the same light can call it at the same time on
    // different slices, so the callback must cope with that.
    if (data.lightParameters.customCull != nullptr && kept != 0)
    {
        IndexList part{out, kept, kept};
        data.lightParameters.customCull(source.nodes, source.bounds, part, data.lightParameters.customCullUserData);
        kept = part.count;
    }
    data.counts[index] = kept;
    if (data.listBounds != nullptr)
    {
        MinMaxAABB bounds;
        for (uint32_t k = 0; k < kept; ++k)
        {
            const AABB& box = source.bounds[out[k]];
            bounds.Encapsulate(box.m_Center - box.m_Extent);
            bounds.Encapsulate(box.m_Center + box.m_Extent);
        }
        data.jobBounds[index] = bounds;
    }
}

// Runs once a list's jobs are done and closes the gaps between their slices. With ranges starting
// at 0 and 4096 that kept 100 and 50 nodes, the second slice moves to position 100 and the count
// becomes 150. The ranges must be in ascending order, or a move would overwrite entries not yet
// copied.
void CasterListComplete(void* userData)
{
    CasterListJobData* data = static_cast<CasterListJobData*>(userData);
    IndexList& list = *data->output;
    uint32_t count = 0;
    for (uint64_t j = 0; j < data->jobCount; ++j)
    {
        const int32_t* from = list.indices + data->ranges[j].startIndex;
        std::copy(from, from + data->counts[j], list.indices + count);
        count += data->counts[j];
    }
    list.count = count;
    // Merged here and not in the jobs, since several jobs share the list's slot. It has to happen
    // before data is freed.
    if (data->listBounds != nullptr)
        for (uint64_t j = 0; j < data->jobCount; ++j)
            data->listBounds->Encapsulate(data->jobBounds[j]);
    data->~CasterListJobData();
    FreeWithLabel(data, kMemTempJobAlloc);
}
} // namespace

// Schedules one light's jobs and leaves in record.fence what a reader of the record must wait for.
// The jobs keep the addresses of parameters, input and record, so none of them may move or die
// before that fence is done.
void ScheduleLightCasterCulling(const SceneCullingParameters& parameters, const ShadowCullingInput& input, const SharedLightData& light,
    ShadowCullingRecord& record, const ShadowCasterOcclusion* occlusion)
{
    const bool directional = light.m_Type == kLightDirectional;
    const Vector3f position = light.GetPosition();
    Plane planes[10];
    const int planeCount = CalculateShadowCasterPlanes(parameters.cullingPlanes, input.clipToWorld, input.cameraPosition, input.orthographic,
        directional, directional ? light.GetForward() : position, 1.0f, input.shadowDistanceRatio, planes);
    // Lightmapped casters are left out when the light's baked occlusion is in use, that is with
    // the shadowmask on and a channel assigned, or when the light has a lightmap usage other than
    // 0.
    const bool excludeLightmapped = (input.shadowmask && light.m_BakingOutput.occlusionMaskChannel != -1) || light.GetLightmapUsage() != 0;
    // Counted ahead because the combined fence is opened with the number of lists added to it; the
    // loop below skips the same empty sources.
    int32_t nonEmpty = 0;
    for (const SceneNodeSpan& span : parameters.sources)
        nonEmpty += span.count != 0 ? 1 : 0;
    record.casterBounds = MinMaxAABB();
    const bool occluded = occlusion != nullptr && occlusion->buffer != nullptr && directional;
    if (nonEmpty == 0)
    {
        // With no nodes there are no caster jobs, but the query is already scheduled and uses the
        // buffer, so the record still has to wait for it.
        if (occluded)
            record.fence = occlusion->queryFence;
        return;
    }
    CasterBoundsRecord* bounds = nullptr;
    if (record.wantsCasterBounds)
    {
        // Allocated from the job heap because the merge job reads it after this function has
        // returned.
        void* block = MallocWithLabel(sizeof(CasterBoundsRecord), alignof(CasterBoundsRecord), kMemTempJobAlloc);
        bounds = new (block) CasterBoundsRecord();
        bounds->target = &record.casterBounds;
    }
    JobWaitHandle listsFence;
    CombineJobFencesBegin(listsFence, nonEmpty);
    for (int32_t l = 0; l < kCullSourceCount; ++l)
    {
        const SceneNodeSpan& span = parameters.sources[l];
        if (span.count == 0)
            continue;
        // Sized for every node in the source, since each job writes at its range's own offset
        // before the completion packs the list.
        AllocateIndexList(record.visibleLists[l], uint32_t(span.count));
        void* block = MallocWithLabel(sizeof(CasterListJobData), 16, kMemTempJobAlloc);
        CasterListJobData* data = new (block) CasterListJobData();
        data->lightParameters = parameters;
        // The light's copy differs from the cull's parameters in its planes, their count and the
        // position; the rest carries over.
        std::copy(planes, planes + planeCount, data->lightParameters.cullingPlanes);
        data->lightParameters.cullingPlaneCount = planeCount;
        data->lightParameters.cameraPosition = position;
        data->cameraParameters = &parameters;
        data->input = &input;
        data->light = &light;
        data->layerMask = light.m_CullingMask & parameters.cullingMask;
        data->excludeLightmapped = excludeLightmapped;
        data->lightType = light.m_Type;
        data->lightSphere = Sphere{position, light.GetEffectiveRange()};
        if (light.m_Type == kLightSpot)
        {
            Matrix4x4f projection;
            projection.SetPerspectiveCotan(light.spotCotangent, 0.0001f, light.GetEffectiveRange());
            Matrix4x4f view = light.worldToLocal;
            // The light looks along its z axis; the projection along minus z.
            for (int i = 0; i < 4; ++i)
                view.Get(2, i) = -view.Get(2, i);
            // View first, then projection, which gives world to clip; the six planes extracted
            // from it are what the spot test uses.
            MultiplyMatrices4x4(projection, view, data->spotWorldToClip);
            ExtractProjectionPlanes(data->spotWorldToClip, data->spotPlanes);
        }
        data->listIndex = l;
        data->casterBuffer = occluded ? occlusion->buffer : nullptr;
        data->output = &record.visibleLists[l];
        data->listBounds = bounds != nullptr ? &bounds->lists[l] : nullptr;
        data->jobCount = SplitIntoJobRanges(data->ranges, size_t(span.count), kShadowCasterNodesPerJob);
        // Under occlusion the jobs start after the query has filled the buffer; otherwise an empty
        // handle is passed as the dependency.
        CombineJobFencesAddForEach(listsFence, CasterListJob, data, uint32_t(data->jobCount), occluded ? occlusion->queryFence : JobWaitHandle(),
            CasterListComplete);
    }
    CombineJobFencesEnd(listsFence);
    // With bounds wanted, record.fence belongs to the merge job, which itself follows the lists,
    // so waiting on it covers both the lists and casterBounds.
    if (bounds != nullptr)
        ScheduleJobAfter(record.fence, CasterBoundsMerge, bounds, listsFence);
    else
        record.fence = listsFence;
}

namespace
{
// The receiver loops start at this source and run to the last; sources before it are not handed to
// the query as receivers.
constexpr int32_t kFirstReceiverList = kCullSourceDynamic;

struct ReceiverPreparationData
{
    CullResults* results;
};

// Stores two corners for every node of the receiver sources and, apart from them, the numbers of
// the visible nodes. Numbers run on across sources: if the first has 10 nodes, node 3 of the
// second is number 13, with its corners at 26 and 27.
void PrepareShadowReceivers(void* userData)
{
    ReceiverPreparationData* data = static_cast<ReceiverPreparationData*>(userData);
    CullResults& results = *data->results;
    const SceneCullingParameters& parameters = results.sceneCullingParameters;
    size_t nodes = 0, visible = 0;
    for (int32_t l = kFirstReceiverList; l < kCullSourceCount; ++l)
    {
        nodes += size_t(parameters.sources[l].count);
        // A list with null indices was not filled and counts as having nothing visible.
        visible += results.visibleLists[l].indices != nullptr ? results.visibleLists[l].count : 0;
    }
    // The corners can stay uninitialized because the loop below writes each of them.
    results.occlusionBoxCorners.resize_uninitialized(2 * nodes);
    results.occlusionBoxIndices.resize_uninitialized(0);
    results.occlusionBoxIndices.reserve(visible);
    size_t offset = 0;
    for (int32_t l = kFirstReceiverList; l < kCullSourceCount; ++l)
    {
        const SceneNodeSpan& span = parameters.sources[l];
        for (uint64_t i = 0; i < span.count; ++i)
        {
            const AABB& box = span.bounds[i];
            results.occlusionBoxCorners[2 * (offset + i)] = box.m_Center - box.m_Extent;
            results.occlusionBoxCorners[2 * (offset + i) + 1] = box.m_Center + box.m_Extent;
        }
        const IndexList& list = results.visibleLists[l];
        for (uint32_t k = 0; list.indices != nullptr && k < list.count; ++k)
            if (list.indices[k] >= 0 && uint64_t(list.indices[k]) < span.count)
                results.occlusionBoxIndices.push_back(int32_t(offset) + list.indices[k]);
        // Advances by the source's node count and not by its visible count, to stay in step with
        // the corner array.
        offset += size_t(span.count);
    }
    FreeWithLabel(data, kMemTempJobAlloc);
}

struct alignas(16) OcclusionQueryData
{
    // A full copy, because the caller's parameters are a local that is gone by the time the job
    // runs.
    SceneCullingParameters lightParameters;
    const CullResults* results;
    const OcclusionVisibility* cameraVisibility;
    OcclusionShadowCasterBuffer* buffer;
    float lightVector[3];
};

void QueryOcclusionShadowCasters(void* userData)
{
    OcclusionQueryData* data = static_cast<OcclusionQueryData*>(userData);
    const CullResults& results = *data->results;
    dynamic_array<float> points(kMemTempJobAlloc);
    // Six floats per visible receiver: the minimum corner's x, y and z, then the maximum's.
    points.resize_uninitialized(results.occlusionBoxIndices.size() * 6);
    size_t written = 0;
    for (int32_t index : results.occlusionBoxIndices)
        for (int corner = 0; corner < 2; ++corner)
        {
            const Vector3f& p = results.occlusionBoxCorners[2 * size_t(index) + size_t(corner)];
            points[written++] = p.x;
            points[written++] = p.y;
            points[written++] = p.z;
        }
    // Without the module no query is made, but the job's data is still released below.
    if (UmbraModuleInterface* umbra = GetUmbraModule())
        umbra->QueryShadowCasters(data->buffer, data->cameraVisibility, data->lightParameters, data->lightVector,
            points.empty() ? nullptr : points.data(), int32_t(results.occlusionBoxIndices.size()));
    data->~OcclusionQueryData();
    FreeWithLabel(data, kMemTempJobAlloc);
}
} // namespace

void ScheduleShadowReceiverPreparation(CullResults& results, JobWaitHandle& fence)
{
    void* block = MallocWithLabel(sizeof(ReceiverPreparationData), alignof(ReceiverPreparationData), kMemTempJobAlloc);
    ReceiverPreparationData* data = new (block) ReceiverPreparationData{&results};
    // Waits for the scene culling, since the job reads the visible lists it produces.
    ScheduleJobAfter(fence, PrepareShadowReceivers, data, results.sceneCullingFence);
}

void ScheduleOcclusionShadowQuery(CullResults& results, const SceneCullingParameters& lightParameters, const Vector3f& lightDirection,
    OcclusionShadowCasterBuffer* buffer, const JobWaitHandle& preparation, JobWaitHandle& fence)
{
    void* block = MallocWithLabel(sizeof(OcclusionQueryData), 16, kMemTempJobAlloc);
    OcclusionQueryData* data = new (block) OcclusionQueryData();
    data->lightParameters = lightParameters;
    data->results = &results;
    const OcclusionSystem* occlusion = results.sceneCullingParameters.occlusionData;
    // Looked up when scheduling, and null when the cull has no occlusion data.
    data->cameraVisibility = occlusion != nullptr ? occlusion->GetCameraVisibility() : nullptr;
    data->buffer = buffer;
    data->lightVector[0] = lightDirection.x;
    data->lightVector[1] = lightDirection.y;
    data->lightVector[2] = lightDirection.z;
    ScheduleJobAfter(fence, QueryOcclusionShadowCasters, data, preparation);
}

void ScheduleShadowCasterCulling(CullResults& results, const ShadowCullingInput& input)
{
    SceneCullingParameters& parameters = results.sceneCullingParameters;
    UmbraModuleInterface* umbra = GetUmbraModule();
    const bool occlusion = parameters.useOcclusionCulling && parameters.occlusionData != nullptr && umbra != nullptr;
    // The caster jobs read the sources, not the camera's visible lists: they run beside
    // the scene culling. Under occlusion the directional lights' queries read the visible
    // receivers, after it.
    results.shadowCullingPerLight.resize_initialized(results.shadowedLights.size());
    JobWaitHandle preparation;
    // The receiver data does not depend on the light, so it is prepared once, for the first
    // directional light that needs it, and later queries wait on the same fence.
    bool prepared = false;
    for (size_t s = 0; s < results.shadowedLights.size(); ++s)
    {
        const ActiveLight& active = results.activeLights.lights[size_t(results.shadowedLights[s].activeLightIndex)];
        const SharedLightData& light = *active.light;
        ShadowCullingRecord& record = results.shadowCullingPerLight[s];
        record.wantsCasterBounds = results.wantsShadowCasterBounds;
        // Point and spot lights take the plain plane test even when occlusion is on.
        if (!occlusion || light.m_Type != kLightDirectional)
        {
            ScheduleLightCasterCulling(parameters, input, light, record);
            continue;
        }
        if (!prepared)
        {
            ScheduleShadowReceiverPreparation(results, preparation);
            prepared = true;
        }
        ShadowCasterOcclusion query;
        query.buffer = umbra->CreateShadowCasterBuffer();
        record.occlusionCasterBuffer = query.buffer;
        // If no buffer could be made, the light falls back to the plane test, so it still gets its
        // casters.
        if (query.buffer == nullptr)
        {
            ScheduleLightCasterCulling(parameters, input, light, record);
            continue;
        }
        SceneCullingParameters lightParameters = parameters;
        Plane planes[10];
        // Computed from the same inputs as in ScheduleLightCasterCulling, so the query and the
        // later plane test work with the same caster planes.
        lightParameters.cullingPlaneCount = CalculateShadowCasterPlanes(parameters.cullingPlanes, input.clipToWorld, input.cameraPosition,
            input.orthographic, true, light.GetForward(), 1.0f, input.shadowDistanceRatio, planes);
        std::copy(planes, planes + lightParameters.cullingPlaneCount, lightParameters.cullingPlanes);
        // Has to come before the caster culling below, which takes query.queryFence as the
        // dependency of its jobs.
        ScheduleOcclusionShadowQuery(results, lightParameters, light.GetForward(), query.buffer, preparation, query.queryFence);
        ScheduleLightCasterCulling(parameters, input, light, record, &query);
    }
}

// Run by the camera after its light culling is complete, not from the light culling's
// own jobs: the per-light caster records are sized once, here on the main thread, for
// every shadowed light (directional and local), before any caster job holds a pointer
// into them; growing them from the completion job would move records that the
// directional lights' jobs already write.
namespace
{
// The cull's shadow culling input once its light culling is done, made on first use;
// null when the cull asks for no casters or no light casts shadows.
ShadowCullingInput* PrepareShadowCullingInput(CullResults& results)
{
    // The list of shadowed lights is settled only once the light culling is done, so the wait must
    // come before the empty test.
    WaitForJobs(results.lightCullingFence);
    if (!results.sceneCullingParameters.cullShadowCasters || results.shadowedLights.empty())
        return nullptr;
    // Kept in the results and not on the stack, because the jobs read it after CullShadowCasters
    // returns; a later call reuses the block.
    if (results.shadowCullingData == nullptr)
    {
        void* block = MallocWithLabel(sizeof(ShadowCullingInput), 16, kMemTempJobAlloc);
        results.shadowCullingData = new (block) ShadowCullingInput();
    }
    return results.shadowCullingData;
}
} // namespace

void CullShadowCasters(const Camera& camera, CullResults& results, bool useSphere, float shadowDistance)
{
    ShadowCullingInput* input = PrepareShadowCullingInput(results);
    if (input == nullptr)
        return;
    // The input must be complete before anything is scheduled, since jobs may start reading it at
    // once.
    InitShadowCullingInput(camera, results.sceneCullingParameters, useSphere, shadowDistance, *input);
    ScheduleShadowCasterCulling(results, *input);
}

void CullShadowCasters(const ScriptableCullingParameters& script, CullResults& results, float shadowDistance)
{
    ShadowCullingInput* input = PrepareShadowCullingInput(results);
    if (input == nullptr)
        return;
    // The script form passes true for useSphere, so its shadow range is the view sphere.
    InitShadowCullingInput(script, results.sceneCullingParameters, true, shadowDistance, *input);
    ScheduleShadowCasterCulling(results, *input);
}
