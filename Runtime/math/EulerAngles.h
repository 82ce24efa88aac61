#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>

class Matrix3x3f;

// The order in which the three axis rotations of Euler angles are applied to a vector,
// named first to last. The value is what animation curves store in m_RotationOrder.
enum RotationOrder : int32_t
{
    kRotationOrderXYZ = 0, // (qz qy) qx
    kRotationOrderXZY = 1, // (qy qz) qx
    kRotationOrderYZX = 2, // (qx qz) qy
    kRotationOrderYXZ = 3, // (qz qx) qy
    kRotationOrderZXY = 4, // (qy qx) qz
    kRotationOrderZYX = 5, // (qx qy) qz
    kRotationOrderCount = 6,
    // Transforms and scripts use ZXY.
    kRotationOrderDefault = kRotationOrderZXY
};

// Euler angles are a Vector3f of radians about X, Y and Z. Pure functions, safe on any
// thread. An order outside 0..5 is taken as ZYX.

// The product of the three half-angle axis rotations in the given order; not
// normalised.
Quaternionf EulerToQuaternion(const Vector3f& angles, RotationOrder order = kRotationOrderDefault);

// Euler angles of the unit quaternion q. The arc-tangent angles lie in -pi..pi and the
// arc-sine angle in -pi/2..pi/2. Near the gimbal lock (|test value| >= 0.499999) one
// angle becomes 0 and another absorbs the combined rotation; converting back with the
// same order gives q (or -q) in both cases.
Vector3f QuaternionToEuler(const Quaternionf& q, RotationOrder order = kRotationOrderDefault);

// The ZXY rotation matrix Ry(y) Rx(x) Rz(z), written out directly.
void EulerToMatrix(const Vector3f& angles, Matrix3x3f& out);
