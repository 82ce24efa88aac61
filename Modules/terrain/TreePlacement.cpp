/*
 * Places terrain-relative tree instances in the world and computes how wind bends them. The
 * functions keep no state here: position, boxes and matrices derive from the instance and its
 * prototype, with width scaling x and z and height scaling y. For bending, the zones' force is
 * looked up for a box and passed on to the function that turns it into a rotation matrix.
 */
#include "Modules/terrain/TreePlacement.h"

#include "Modules/terrain/WindZone.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Random.h"

#include <cmath>

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kDegreesToRadians = kPi / 180.0f;

Vector3f InstanceScale(const PreparedTreePrototype& prototype, const TreeInstance& instance)
{
    const Vector3f& s = prototype.m_PrefabScale;
    return Vector3f(s.x * instance.widthScale, s.y * instance.heightScale, s.z * instance.widthScale);
}

// Leaves out the prefab scale, unlike InstanceScale: the boxes grow with the instance's own scales
// only.
Vector3f ScaleWHW(const Vector3f& v, const TreeInstance& instance)
{
    return Vector3f(v.x * instance.widthScale, v.y * instance.heightScale, v.z * instance.widthScale);
}
} // namespace

Vector3f GetInstanceWorldPosition(const TreeInstance& instance, const Vector3f& terrainSize, const Vector3f& terrainPosition)
{
    const Vector3f& p = instance.position;
    return Vector3f(p.x * terrainSize.x + terrainPosition.x, p.y * terrainSize.y + terrainPosition.y, p.z * terrainSize.z + terrainPosition.z);
}

AABB GetInstanceLocalBounds(const TreeInstance& instance, const PreparedTreePrototype& prototype)
{
    return AABB(ScaleWHW(prototype.m_Bounds.m_Center, instance), ScaleWHW(prototype.m_Bounds.m_Extent, instance));
}

AABB GetInstanceBox(const Vector3f& position, const TreeInstance& instance, const PreparedTreePrototype& prototype)
{
    return AABB(position, ScaleWHW(prototype.m_Bounds.m_Extent, instance));
}

Matrix4x4f PreparedTreePrototype::ComputeInstanceMatrix(const Vector3f& position, const TreeInstance& instance) const
{
    Quaternionf rotation(0.0f, 0.0f, 0.0f, 1.0f);
    // Only kind 2 is turned about y, by instance.rotation in radians; the quaternion takes half
    // the angle. Other kinds keep the identity.
    if (m_Kind == 2)
        rotation = Quaternionf(0.0f, std::sin(instance.rotation * 0.5f), 0.0f, std::cos(instance.rotation * 0.5f));
    Matrix4x4f matrix;
    matrix.SetTRS(position, rotation, InstanceScale(*this, instance));
    return matrix;
}

Matrix4x4f PreparedTreePrototype::ComputeInstanceMatrixNoRotation(const Vector3f& position, const TreeInstance& instance) const
{
    Matrix4x4f matrix;
    matrix.SetTRS(position, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), InstanceScale(*this, instance));
    return matrix;
}

TreeBending ComputeTreeBending(const AABB& box, float strength, float time)
{
    return ComputeTreeBendingForWind(box, WindZoneRegistry::ComputeWindForce(box), strength, time);
}

TreeBending ComputeTreeBendingForWind(const AABB& box, const Vector4f& wind, float strength, float time)
{
    Quaternionf bend(0.0f, 0.0f, 0.0f, 1.0f);
    // The horizontal wind turned by 90°, so that rotating about it tips the tree downwind: wind
    // (1, 0, 0) gives axis (0, 0, -1), which carries the top toward +x. Its length is the
    // horizontal wind strength.
    const Vector3f axis(wind.z, 0.0f, -wind.x);
    const float d = Magnitude(axis);
    // In nearly still air the bend stays the identity, which also avoids dividing by a length near
    // zero.
    if (d > 1e-5f)
    {
        const float angle = strength * 7.0f * kDegreesToRadians * d;
        const Vector3f unit = axis / d;
        const float s = std::sin(angle * 0.5f);
        bend = Quaternionf(unit.x * s, unit.y * s, unit.z * s, std::cos(angle * 0.5f));
    }
    const Vector3f& c = box.m_Center;
    // The box centre offsets the noise, so trees in different places sway out of step.
    const float nx = PerlinNoise(0.22f * c.x - time * 4.7f, c.x * 9.005f);
    const float nz = PerlinNoise(0.22f * c.z - time * 4.3f, c.z * 9.005f);
    const float k = strength * kDegreesToRadians * wind.w;
    // Noise of -0.69 maps to 0 and 0.793 to 1; with strength and turbulence both 1, that is up to
    // 0.7° about x and 0.5° about z.
    const Vector3f euler((nx + 0.69f) / 1.483f * 0.7f * k, 0.0f, (nz + 0.69f) / 1.483f * 0.5f * k);
    const Quaternionf sway = EulerToQuaternion(euler, kRotationOrderZXY);
    TreeBending result;
    QuaternionToMatrix(bend * sway, result.bend);
    result.wind = wind;
    return result;
}
