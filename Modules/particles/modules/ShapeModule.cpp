#include "Modules/particles/modules/ShapeModule.h"

#include "Runtime/math/AABB.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/MathUtility.h"
#include "Runtime/math/Matrix4x4.h"

#include <cmath>

namespace
{
float ShapeFraction(float value)
{
    return std::clamp(AtLeast(value, 0.0f), 0.0f, 1.0f);
}
}

ShapeModule::ShapeModule(MemoryLabel label)
    : ParticleSystemModule(true)
    , type(kConeBase)
    , radius(label, 1.0f)
    , angle(25.0f)
    , length(5.0f)
    , radiusThickness(1.0f)
    , donutRadius(0.2f)
    , boxThickness(0.0f, 0.0f, 0.0f)
    , arc(label, 360.0f)
    , m_Position(0.0f, 0.0f, 0.0f)
    , m_Rotation(0.0f, 0.0f, 0.0f)
    , m_Scale(1.0f, 1.0f, 1.0f)
    , placementMode(kMeshVertex)
    , m_MeshMaterialIndex(0)
    , m_MeshNormalOffset(0.0f)
    , m_UseMeshMaterialIndex(0)
    , m_UseMeshColors(1)
    , m_Mesh(0)
    , m_MeshRenderer(0)
    , m_SkinnedMeshRenderer(0)
    , randomDirectionAmount(0.0f)
    , sphericalDirectionAmount(0.0f)
    , randomPositionAmount(0.0f)
    , alignToDirection(0)
    , m_CachedMesh(0)
    , m_CachedSubMeshCount(0)
    , m_VerticesPerPrimitive(3)
    , m_Random(0)
    , m_RadiusPhase(0.0f)
    , m_PreviousRadiusPhase(0.0f)
    , m_ArcPhase(0.0f)
    , m_PreviousArcPhase(0.0f)
{
    Reset();
}

void ShapeModule::Reset()
{
    SetEnabled(true);
    type = kConeBase;
    radius.Reset(1.0f);
    angle = 25.0f;
    length = 5.0f;
    radiusThickness = 1.0f;
    donutRadius = 0.2f;
    boxThickness = Vector3f(0.0f, 0.0f, 0.0f);
    arc.Reset(360.0f);
    m_Position = Vector3f(0.0f, 0.0f, 0.0f);
    m_Rotation = Vector3f(0.0f, 0.0f, 0.0f);
    m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
    placementMode = kMeshVertex;
    m_MeshMaterialIndex = 0;
    m_MeshNormalOffset = 0.0f;
    m_UseMeshMaterialIndex = 0;
    m_UseMeshColors = 1;
    randomDirectionAmount = 0.0f;
    sphericalDirectionAmount = 0.0f;
    randomPositionAmount = 0.0f;
    alignToDirection = 0;
    ReleaseMeshData();
    m_VerticesPerPrimitive = 3;
    m_RadiusPhase = m_PreviousRadiusPhase = 0.0f;
    m_ArcPhase = m_PreviousArcPhase = 0.0f;
}

void ShapeModule::Clamp()
{
    type = std::clamp(type, 0, int32_t(kTorus));
    angle = std::clamp(AtLeast(angle, 0.0f), 0.0f, 90.0f);
    length = AtLeast(length, 0.0f);
    boxThickness = Vector3f(ShapeFraction(boxThickness.x), ShapeFraction(boxThickness.y), ShapeFraction(boxThickness.z));
    radiusThickness = ShapeFraction(radiusThickness);
    donutRadius = AtLeast(donutRadius, 0.01f);
    m_Scale = Vector3f(AtLeast(m_Scale.x, 0.0f), AtLeast(m_Scale.y, 0.0f), AtLeast(m_Scale.z, 0.0f));
    placementMode = std::clamp(placementMode, 0, int32_t(kMeshTriangle));
    m_MeshMaterialIndex = std::max(m_MeshMaterialIndex, 0);
    randomDirectionAmount = ShapeFraction(randomDirectionAmount);
    sphericalDirectionAmount = ShapeFraction(sphericalDirectionAmount);
    randomPositionAmount = AtLeast(randomPositionAmount, 0.0f);
    radius.value = AtLeast(radius.value, 0.01f);
    arc.value = std::clamp(AtLeast(arc.value, 0.0f), 0.0f, 360.0f);
}

void ShapeModule::CheckConsistency()
{
    m_MeshMaterialIndex = std::max(m_MeshMaterialIndex, 0);
    if (m_CachedMesh != 0 && m_CachedSubMeshCount > 0)
        m_MeshMaterialIndex = std::min(m_MeshMaterialIndex, m_CachedSubMeshCount - 1);
}

void ShapeModule::Restart(uint32_t seed)
{
    m_Random.InitState(seed);
    m_RadiusPhase = m_PreviousRadiusPhase = 0.0f;
    m_ArcPhase = m_PreviousArcPhase = 0.0f;
}

void ShapeModule::ReleaseMeshData()
{
    m_CachedMesh = 0;
    m_CachedSubMeshCount = 0;
}

void ShapeModule::CalculateBounds(MinMaxAABB& box, const Vector3f& emitterScale, float near, float far) const
{
    const float r = radius.value;
    const float d = donutRadius;
    const float coneAngle = Deg2Rad(angle);
    MinMaxAABB local;
    switch (type)
    {
    case kSphereVolume:
    case kLegacySphereSurface:
        local = MinMaxAABB(Vector3f(-r, -r, -r), Vector3f(r, r, r));
        break;
    case kHemisphereVolume:
    case kLegacyHemisphereSurface:
        local = MinMaxAABB(Vector3f(-r, -r, 0.0f), Vector3f(r, r, r));
        break;
    case kConeBase:
    case kLegacyConeBaseRim:
        local = MinMaxAABB(Vector3f(-r, -r, -0.0f), Vector3f(r, r, 0.0f));
        break;
    case kBoxVolume:
    case kBoxFaces:
    case kBoxEdges:
        local = MinMaxAABB(Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(0.5f, 0.5f, 0.5f));
        break;
    case kConeBody:
    case kLegacyConeBodySurface:
    {
        const float h = r + std::sin(coneAngle) * length;
        local = MinMaxAABB(Vector3f(-h, -h, -0.0f), Vector3f(h, h, std::cos(coneAngle) * length));
        break;
    }
    case kDisc:
    case kLegacyDiscRim:
        local = MinMaxAABB(Vector3f(-r, -r, -0.1f), Vector3f(r, r, 0.1f));
        break;
    case kLineSegment:
        local = MinMaxAABB(Vector3f(-r, -0.1f, -0.1f), Vector3f(r, 0.1f, 0.1f));
        break;
    case kTorus:
        local = MinMaxAABB(Vector3f(-(r + d), -(r + d), -d), Vector3f(r + d, r + d, d));
        break;
    default:
        // The mesh shapes: their mesh's local box once sampling data is cached; none yet.
        local = MinMaxAABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
        break;
    }
    const Quaternionf q = EulerToQuaternion(Vector3f(Deg2Rad(m_Rotation.x), Deg2Rad(m_Rotation.y), Deg2Rad(m_Rotation.z)));
    Matrix4x4f placement;
    placement.SetTRS(m_Position, q, m_Scale);
    box = TransformMinMaxAABB(local, placement);
    box.min = Scale(box.min, emitterScale);
    box.max = Scale(box.max, emitterScale);

    const bool cone = type == kConeBase || type == kLegacyConeBaseRim || type == kConeBody || type == kLegacyConeBodySurface;
    const float sine = std::sin(coneAngle);
    MinMaxAABB direction(Vector3f(-1.0f, -1.0f, -1.0f), Vector3f(1.0f, 1.0f, 1.0f));
    if (cone)
        direction = MinMaxAABB(Vector3f(-sine, -sine, 0.0f), Vector3f(sine, sine, 1.0f));
    else if (randomDirectionAmount > 0.0f)
    {
        near = std::fabs(near);
        far = std::fabs(far);
    }
    else if (type == kHemisphereVolume || type == kLegacyHemisphereSurface)
        direction = MinMaxAABB(Vector3f(-1.0f, -1.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    else if (type == kBoxVolume || type == kBoxFaces || type == kBoxEdges)
        direction = MinMaxAABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f));
    else if (type == kLineSegment)
        direction = MinMaxAABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f));
    Matrix4x4f rotation;
    rotation.SetTR(Vector3f(0.0f, 0.0f, 0.0f), q);
    direction = TransformMinMaxAABB(direction, rotation);

    const Vector3f nearMin = direction.min * near;
    const Vector3f nearMax = direction.max * near;
    box.min = Min(box.min, box.min + direction.min * far);
    box.max = Max(box.max, box.max + direction.max * far);
    box.min = Min(box.min, Min(nearMin, nearMax));
    box.max = Max(box.max, Max(nearMin, nearMax));
}
