// The engine's math as scripts call it: operations the native math library computes on
// value structs passed by reference.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public partial struct Vector3
    {
        public static Vector3 Slerp(Vector3 a, Vector3 b, float t) { Vector3 r; INTERNAL_CALL_Slerp(ref a, ref b, t, out r); return r; }
        public static Vector3 SlerpUnclamped(Vector3 a, Vector3 b, float t) { Vector3 r; INTERNAL_CALL_SlerpUnclamped(ref a, ref b, t, out r); return r; }
        public static void OrthoNormalize(ref Vector3 normal, ref Vector3 tangent) { INTERNAL_CALL_Internal_OrthoNormalize2(ref normal, ref tangent); }
        public static void OrthoNormalize(ref Vector3 normal, ref Vector3 tangent, ref Vector3 binormal)
        {
            INTERNAL_CALL_Internal_OrthoNormalize3(ref normal, ref tangent, ref binormal);
        }
        public static Vector3 RotateTowards(Vector3 current, Vector3 target, float maxRadiansDelta, float maxMagnitudeDelta)
        {
            Vector3 r;
            INTERNAL_CALL_RotateTowards(ref current, ref target, maxRadiansDelta, maxMagnitudeDelta, out r);
            return r;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Slerp(ref Vector3 a, ref Vector3 b, float t, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SlerpUnclamped(ref Vector3 a, ref Vector3 b, float t, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_OrthoNormalize2(ref Vector3 a, ref Vector3 b);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_OrthoNormalize3(ref Vector3 a, ref Vector3 b, ref Vector3 c);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_RotateTowards(ref Vector3 current, ref Vector3 target, float maxRadiansDelta, float maxMagnitudeDelta, out Vector3 value);
    }

    public partial struct Quaternion
    {
        public static Quaternion FromToRotation(Vector3 fromDirection, Vector3 toDirection)
        {
            Quaternion r;
            INTERNAL_CALL_FromToRotation(ref fromDirection, ref toDirection, out r);
            return r;
        }
        public static Quaternion LookRotation(Vector3 forward) { return LookRotation(forward, Vector3.up); }
        public static Quaternion LookRotation(Vector3 forward, Vector3 upwards) { Quaternion r; INTERNAL_CALL_LookRotation(ref forward, ref upwards, out r); return r; }
        public static Quaternion Slerp(Quaternion a, Quaternion b, float t) { Quaternion r; INTERNAL_CALL_Slerp(ref a, ref b, t, out r); return r; }
        public static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t) { Quaternion r; INTERNAL_CALL_SlerpUnclamped(ref a, ref b, t, out r); return r; }
        public static Quaternion Lerp(Quaternion a, Quaternion b, float t) { Quaternion r; INTERNAL_CALL_Lerp(ref a, ref b, t, out r); return r; }
        public static Quaternion LerpUnclamped(Quaternion a, Quaternion b, float t) { Quaternion r; INTERNAL_CALL_LerpUnclamped(ref a, ref b, t, out r); return r; }
        internal static Quaternion AxisAngle(Vector3 axis, float angle) { Quaternion r; INTERNAL_CALL_AxisAngle(ref axis, angle, out r); return r; }
        internal static Vector3 ToEulerRad(Quaternion q) { Vector3 r; INTERNAL_CALL_Internal_ToEulerRad(ref q, out r); return r; }
        internal static Quaternion FromEulerRad(Vector3 euler) { Quaternion r; INTERNAL_CALL_Internal_FromEulerRad(ref euler, out r); return r; }
        public void ToAngleAxis(out float angle, out Vector3 axis)
        {
            INTERNAL_CALL_Internal_ToAxisAngleRad(ref this, out axis, out angle);
            angle *= Mathf.Rad2Deg;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_AngleAxis(float angle, ref Vector3 axis, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_AxisAngle(ref Vector3 axis, float angle, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_FromToRotation(ref Vector3 fromDirection, ref Vector3 toDirection, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_LookRotation(ref Vector3 forward, ref Vector3 upwards, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Slerp(ref Quaternion a, ref Quaternion b, float t, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SlerpUnclamped(ref Quaternion a, ref Quaternion b, float t, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Lerp(ref Quaternion a, ref Quaternion b, float t, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_LerpUnclamped(ref Quaternion a, ref Quaternion b, float t, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Inverse(ref Quaternion rotation, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_ToEulerRad(ref Quaternion rotation, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_FromEulerRad(ref Vector3 euler, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_ToAxisAngleRad(ref Quaternion q, out Vector3 axis, out float angle);
    }

    // A frustum's six planes as a projection matrix holds them.
    public struct FrustumPlanes
    {
        public float left;
        public float right;
        public float bottom;
        public float top;
        public float zNear;
        public float zFar;
    }

    public partial struct Matrix4x4
    {
        public static Matrix4x4 identity
        {
            get { Matrix4x4 m = new Matrix4x4(); m.m00 = m.m11 = m.m22 = m.m33 = 1; return m; }
        }
        public Matrix4x4 inverse { get { Matrix4x4 r; INTERNAL_CALL_Inverse(ref this, out r); return r; } }
        public Matrix4x4 transpose { get { Matrix4x4 r; INTERNAL_CALL_Transpose(ref this, out r); return r; } }
        public static bool Inverse3DAffine(Matrix4x4 input, ref Matrix4x4 result) { return INTERNAL_CALL_Invert(ref input, out result); }
        public Quaternion rotation { get { Quaternion r; INTERNAL_get_rotation(ref this, out r); return r; } }
        public Vector3 lossyScale { get { Vector3 r; INTERNAL_get_lossyScale(ref this, out r); return r; } }
        public bool isIdentity { get { return get_isIdentity(ref this); } }
        public float determinant { get { return INTERNAL_CALL_Determinant(ref this); } }
        public FrustumPlanes decomposeProjection { get { FrustumPlanes r; INTERNAL_get_decomposeProjection(ref this, out r); return r; } }
        public bool ValidTRS() { return ValidTRS(ref this); }
        public static Matrix4x4 TRS(Vector3 pos, Quaternion q, Vector3 s) { Matrix4x4 r; INTERNAL_CALL_TRS(ref pos, ref q, ref s, out r); return r; }
        public static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar)
        {
            Matrix4x4 r;
            INTERNAL_CALL_Ortho(left, right, bottom, top, zNear, zFar, out r);
            return r;
        }
        public static Matrix4x4 Perspective(float fov, float aspect, float zNear, float zFar) { Matrix4x4 r; INTERNAL_CALL_Perspective(fov, aspect, zNear, zFar, out r); return r; }
        public static Matrix4x4 LookAt(Vector3 from, Vector3 to, Vector3 up) { Matrix4x4 r; INTERNAL_CALL_LookAt(ref from, ref to, ref up, out r); return r; }
        public static Matrix4x4 Frustum(float left, float right, float bottom, float top, float zNear, float zFar)
        {
            Matrix4x4 r;
            INTERNAL_CALL_FrustumInternal(left, right, bottom, top, zNear, zFar, out r);
            return r;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Inverse(ref Matrix4x4 m, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Transpose(ref Matrix4x4 m, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_Invert(ref Matrix4x4 inMatrix, out Matrix4x4 dest);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_rotation(ref Matrix4x4 self, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_lossyScale(ref Matrix4x4 self, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool ValidTRS(ref Matrix4x4 self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool get_isIdentity(ref Matrix4x4 self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float INTERNAL_CALL_Determinant(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_TRS(ref Vector3 pos, ref Quaternion q, ref Vector3 s, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Ortho(float left, float right, float bottom, float top, float zNear, float zFar, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Perspective(float fov, float aspect, float zNear, float zFar, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_LookAt(ref Vector3 from, ref Vector3 to, ref Vector3 up, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_decomposeProjection(ref Matrix4x4 self, out FrustumPlanes value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_FrustumInternal(float left, float right, float bottom, float top, float zNear, float zFar, out Matrix4x4 value);
    }

    public partial struct Bounds
    {
        public bool Contains(Vector3 point) { return INTERNAL_CALL_Internal_Contains(ref this, ref point); }
        public float SqrDistance(Vector3 point) { return INTERNAL_CALL_Internal_SqrDistance(ref this, ref point); }
        public bool IntersectRay(Ray ray) { float distance; return INTERNAL_CALL_Internal_IntersectRay(ref ray, ref this, out distance); }
        public bool IntersectRay(Ray ray, out float distance) { return INTERNAL_CALL_Internal_IntersectRay(ref ray, ref this, out distance); }
        public Vector3 ClosestPoint(Vector3 point) { Vector3 r; INTERNAL_CALL_Internal_GetClosestPoint(ref this, ref point, out r); return r; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_Internal_Contains(ref Bounds m, ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float INTERNAL_CALL_Internal_SqrDistance(ref Bounds m, ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_Internal_IntersectRay(ref Ray ray, ref Bounds bounds, out float distance);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_GetClosestPoint(ref Bounds bounds, ref Vector3 point, out Vector3 value);
    }

    public static partial class Mathf
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ClosestPowerOfTwo(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int NextPowerOfTwo(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsPowerOfTwo(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GammaToLinearSpace(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float LinearToGammaSpace(float value);
        public static Color CorrelatedColorTemperatureToRGB(float kelvin) { Color r; INTERNAL_CALL_CorrelatedColorTemperatureToRGB(kelvin, out r); return r; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_CorrelatedColorTemperatureToRGB(float kelvin, out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float PerlinNoise(float x, float y);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ushort FloatToHalf(float val);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float HalfToFloat(ushort val);
    }

    // Polyline simplification: the points to keep within a tolerance, as indexes or as
    // the points themselves.
    public static class LineUtility
    {
        public static void Simplify(System.Collections.Generic.List<Vector3> points, float tolerance, System.Collections.Generic.List<int> pointsToKeep)
        {
            if (points == null)
                throw new ArgumentNullException("points");
            GeneratePointsToKeep3D(points, tolerance, pointsToKeep);
        }
        public static void Simplify(System.Collections.Generic.List<Vector3> points, float tolerance, System.Collections.Generic.List<Vector3> simplifiedPoints)
        {
            if (points == null)
                throw new ArgumentNullException("points");
            GenerateSimplifiedPoints3D(points, tolerance, simplifiedPoints);
        }
        public static void Simplify(System.Collections.Generic.List<Vector2> points, float tolerance, System.Collections.Generic.List<int> pointsToKeep)
        {
            if (points == null)
                throw new ArgumentNullException("points");
            GeneratePointsToKeep2D(points, tolerance, pointsToKeep);
        }
        public static void Simplify(System.Collections.Generic.List<Vector2> points, float tolerance, System.Collections.Generic.List<Vector2> simplifiedPoints)
        {
            if (points == null)
                throw new ArgumentNullException("points");
            GenerateSimplifiedPoints2D(points, tolerance, simplifiedPoints);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GeneratePointsToKeep3D(object points, float tolerance, object pointsToKeep);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GeneratePointsToKeep2D(object points, float tolerance, object pointsToKeep);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GenerateSimplifiedPoints3D(object points, float tolerance, object simplifiedPoints);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GenerateSimplifiedPoints2D(object points, float tolerance, object simplifiedPoints);
    }

    // Property names as their ids: the CRC-32 of the name's UTF-8 bytes.
    public static class PropertyNameUtils
    {
        public static PropertyName PropertyNameFromString(string name)
        {
            PropertyName value;
            PropertyNameFromString_Injected(name, out value);
            return value;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void PropertyNameFromString_Injected(string name, out PropertyName value);
    }
}
