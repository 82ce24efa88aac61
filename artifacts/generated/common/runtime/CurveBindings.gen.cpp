// The engine's math for scripts: vector, quaternion, matrix, bounds and scalar
// operations on value structs, and the managed handles of native curves and gradients:
// each managed AnimationCurve and Gradient owns one native record behind its native
// pointer field, made by Init and freed by Cleanup when the object is finalised.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/math/AABB.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/math/Half.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Random.h"
#include "Runtime/math/RayQueries.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/VectorGeometry.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

using namespace binding;

namespace
{
// The lenient lookup used by the Cleanup calls: a null object gives null, and deleting null does
// nothing. Record has to be the type that Init stored, since the cast is unchecked.
template<class Record>
Record* RecordOf(ManagedObjectPtr self)
{
    return self != nullptr ? static_cast<Record*>(scripting::GetWrapperNativePointer(self)) : nullptr;
}

// The keys of a managed Keyframe array: invalid ones dropped, sorted by time.
void SetCurveKeys(AnimationCurve& curve, ManagedArrayPtr keys)
{
    const int32_t count = scripting::GetArrayLength(keys);
    // An empty array has no first element, so first stays null; null plus 0 is still a valid empty
    // range for Assign.
    const auto* first = count != 0 ? static_cast<const Keyframe*>(scripting::GetArrayFirstElementAddress(keys)) : nullptr;
    curve.Assign(first, first + count);
    // Done before the sort, because std::sort needs a consistent ordering and a NaN time would not
    // give one.
    curve.RemoveInvalidKeys();
    AnimationCurve::KeyframeContainer& edited = curve.GetKeysForEditing();
    // std::sort is not stable, so keys with equal times may end up in either order.
    std::sort(edited.begin(), edited.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    // The keys were changed behind the curve's back through the editing container, so anything it
    // cached from earlier keys has to go.
    curve.InvalidateCache();
}

// ---- Vector3 ----
void Vector3_Slerp(const Vector3f* a, const Vector3f* b, float t, Vector3f* out) { *out = SlerpVector3(*a, *b, std::clamp(t, 0.0f, 1.0f)); }
// Passes t as it is, so values below 0 or above 1 go beyond the two ends, where Slerp stops at
// them.
void Vector3_SlerpUnclamped(const Vector3f* a, const Vector3f* b, float t, Vector3f* out) { *out = SlerpVector3(*a, *b, t); }
// Both vectors are read and overwritten in place; there is no separate result.
void Vector3_OrthoNormalize2(Vector3f* normal, Vector3f* tangent) { OrthoNormalize(*normal, *tangent); }
void Vector3_OrthoNormalize3(Vector3f* normal, Vector3f* tangent, Vector3f* binormal) { OrthoNormalize(*normal, *tangent, *binormal); }
void Vector3_RotateTowards(const Vector3f* current, const Vector3f* target, float maxRadians, float maxMagnitude, Vector3f* out)
{
    *out = RotateTowards(*current, *target, maxRadians, maxMagnitude);
}

// ---- Quaternion ----
constexpr int32_t kMathBindingLogMessage = 4;

// Builds the quaternion from half the angle: the sine scales the axis and the cosine is w.
// Dividing by the length lets callers pass an axis of any length. For axis (0, 2, 0) and pi
// radians, s is 1 and the length 2, which gives (0, 1, 0, 0).
Quaternionf MathBindingAxisAngle(const Vector3f& axis, float radians)
{
    const float length = Magnitude(axis);
    // An axis this short has no usable direction, and dividing by its length would blow up the
    // result.
    if (length <= 1e-6f)
        return Quaternionf::identity;
    const float s = std::sin(radians * 0.5f);
    return Quaternionf(axis.x * s / length, axis.y * s / length, axis.z * s / length, std::cos(radians * 0.5f));
}

// Converts degrees to radians first: 90 / 360 * 2 * pi is about 1.5708.
void Quaternion_AngleAxis(float degrees, const Vector3f* axis, Quaternionf* out)
{
    *out = MathBindingAxisAngle(*axis, degrees / 360.0f * 2.0f * 3.1415927f);
}
void Quaternion_AxisAngle(const Vector3f* axis, float radians, Quaternionf* out) { *out = MathBindingAxisAngle(*axis, radians); }

// A zero direction has no rotation to give: the identity.
void Quaternion_FromToRotation(const Vector3f* from, const Vector3f* to, Quaternionf* out) { *out = FromToQuaternion(*from, *to); }

// The rotation looking along forward with up as near up as it can; without up, the
// shortest rotation of +z onto forward; a zero forward gives the identity and a message.
void Quaternion_LookRotation(const Vector3f* forward, const Vector3f* up, Quaternionf* out)
{
    // On success the result is already in out. On failure the code below decides between a usable
    // forward with an unusable up and a forward that is itself too short.
    if (LookRotationToQuaternion(*forward, *up, *out))
        return;
    const float length = Magnitude(*forward);
    // At least epsilon long, not above it: the math library's look rotation counts a view
    // of exactly epsilon as a direction (it refuses only shorter ones), so such a view
    // along up turns +z onto it instead of being logged as zero.
    if (length >= Vector3f::epsilon)
    {
        Matrix3x3f rotation;
        // The direction is divided by its length first, so both vectors given to FromToRotation
        // have length one.
        FromToRotation(Vector3f(0.0f, 0.0f, 1.0f), *forward / length, rotation);
        MatrixToQuaternion(rotation, *out);
        // Returns before the identity and the log message, which belong to the zero direction
        // alone.
        return;
    }
    *out = Quaternionf::identity;
    LogMessage("Look rotation viewing vector is zero", 0, "", __LINE__, kMathBindingLogMessage);
}

void Quaternion_Slerp(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* out) { *out = Slerp(*a, *b, std::clamp(t, 0.0f, 1.0f)); }
// Leaves t unclamped, so the rotation can go on past b or back before a.
void Quaternion_SlerpUnclamped(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* out) { *out = Slerp(*a, *b, t); }

// Componentwise towards b (or -b, on the short way round), then normalised.
Quaternionf MathBindingLerp(const Quaternionf& a, const Quaternionf& b, float t)
{
    // A quaternion and its negative are the same rotation. For a = (0, 0, 0, 1) and b = (0, 0, 0,
    // -1) the dot product is -1, so the target becomes a and the result stays a; without the flip,
    // t = 0.5 would give a zero quaternion.
    const Quaternionf target = Dot(a, b) < 0.0f ? -b : b;
    const Quaternionf q = a + (target - a) * t;
    // A straight blend between two unit quaternions is shorter than one in the middle, so the
    // length has to be restored.
    return q / Magnitude(q);
}
// Clamps t and leaves the blending to the shared helper, which LerpUnclamped calls with t as
// given.
void Quaternion_Lerp(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* out) { *out = MathBindingLerp(*a, *b, std::clamp(t, 0.0f, 1.0f)); }
void Quaternion_LerpUnclamped(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* out) { *out = MathBindingLerp(*a, *b, t); }

// The conjugate: not divided by the squared length.
void Quaternion_Inverse(const Quaternionf* q, Quaternionf* out) { *out = Conjugate(*q); }

void Quaternion_ToEulerRad(const Quaternionf* q, Vector3f* out)
{
    const float length = Magnitude(*q);
    // Scripts can pass quaternions of any length, so the input is normalised. One of nearly zero
    // length is read as no rotation, which also avoids dividing by it.
    const Quaternionf unit = length < 1e-5f ? Quaternionf::identity : *q / length;
    *out = QuaternionToEuler(unit, kRotationOrderZXY);
}

// Uses the same axis order as ToEulerRad, so the two conversions undo each other as rotations. The
// order has to be changed in both or in neither.
void Quaternion_FromEulerRad(const Vector3f* euler, Quaternionf* out) { *out = EulerToQuaternion(*euler, kRotationOrderZXY); }

void Quaternion_ToAxisAngleRad(const Quaternionf* q, Vector3f* axis, float* angle)
{
    const float n = Magnitude(*q);
    // A quaternion of nearly zero length gives angle 0 about x, so the caller gets a proper unit
    // axis in this case too.
    if (n < 1e-5f)
    {
        *angle = 0.0f;
        *axis = Vector3f(1.0f, 0.0f, 0.0f);
        return;
    }
    // The normalised w is the cosine of half the angle. For (0, 2, 0, 0) the length is 2 and w is
    // 0, so the angle is 2 * acos(0), which is pi, and the axis comes out as (0, 1, 0).
    const float w = q->w / n;
    *angle = 2.0f * std::acos(w);
    // Close to angle 0 the divisor below, the sine of half the angle, goes to 0 and the axis has
    // no meaning, so x is used.
    if (*angle <= 1e-6f)
    {
        *axis = Vector3f(1.0f, 0.0f, 0.0f);
        return;
    }
    *axis = Vector3f(q->x, q->y, q->z) / n / std::sqrt(1.0f - w * w);
}

// ---- Matrix4x4 ----
void Matrix4x4_Inverse(const Matrix4x4f* m, Matrix4x4f* out)
{
    // The copy lets m and out be the same matrix, because the inversion then never reads what it
    // has already written.
    const Matrix4x4f copy = *m;
    // A matrix that cannot be inverted gives all zeros and no exception, so a caller that has to
    // know uses Invert.
    if (!InvertMatrix4x4Full(copy.GetPtr(), out->GetPtr()))
        std::fill(out->GetPtr(), out->GetPtr() + 16, 0.0f);
}

bool Matrix4x4_Invert(const Matrix4x4f* m, Matrix4x4f* out)
{
    const Matrix4x4f copy = *m;
    // Works as Matrix4x4_Inverse does, but reports whether an inverse exists.
    if (InvertMatrix4x4Full(copy.GetPtr(), out->GetPtr()))
        return true;
    // Overwrites whatever the failed inversion may have left in out, so the failing result is the
    // same each time.
    std::fill(out->GetPtr(), out->GetPtr() + 16, 0.0f);
    return false;
}

void Matrix4x4_Transpose(const Matrix4x4f* m, Matrix4x4f* out)
{
    // Copied for the same reason as in the inversions: transposing a matrix onto itself would
    // overwrite elements still to be read.
    const Matrix4x4f copy = *m;
    TransposeMatrix4x4(copy, *out);
}
void Matrix4x4_get_rotation(const Matrix4x4f* m, Quaternionf* out) { *out = m->GetRotation(); }
void Matrix4x4_get_lossyScale(const Matrix4x4f* m, Vector3f* out) { *out = m->GetLossyScale(); }
bool Matrix4x4_ValidTRS(const Matrix4x4f* m) { return m->ValidTRS(); }
// Compares with a tolerance of 1e-5, so a matrix that is off by rounding still counts as the
// identity.
bool Matrix4x4_get_isIdentity(const Matrix4x4f* m) { return m->IsIdentity(1e-5f); }
float Matrix4x4_Determinant(const Matrix4x4f* m) { return m->GetDeterminant(); }
void Matrix4x4_TRS(const Vector3f* position, const Quaternionf* rotation, const Vector3f* scale, Matrix4x4f* out)
{
    out->SetTRS(*position, *rotation, *scale);
}
void Matrix4x4_Ortho(float left, float right, float bottom, float top, float zNear, float zFar, Matrix4x4f* out)
{
    out->SetOrtho(left, right, bottom, top, zNear, zFar);
}
void Matrix4x4_Perspective(float fov, float aspect, float zNear, float zFar, Matrix4x4f* out) { out->SetPerspective(fov, aspect, zNear, zFar); }
void Matrix4x4_FrustumInternal(float left, float right, float bottom, float top, float zNear, float zFar, Matrix4x4f* out)
{
    out->SetFrustum(left, right, bottom, top, zNear, zFar);
}

// The rotation looking from `from` to `to`, at `from`; the identity rotation when the
// direction is too short or parallel to up.
void Matrix4x4_LookAt(const Vector3f* from, const Vector3f* to, const Vector3f* up, Matrix4x4f* out)
{
    Matrix3x3f rotation;
    // The direction is not normalised here; it is only tested for length before it is used.
    const Vector3f forward = *to - *from;
    // The length test comes first and short-circuits, so the look rotation is never tried with a
    // direction that is too short. If either test fails, whatever is in rotation is replaced.
    if (Magnitude(forward) < 1e-5f || !LookRotationToMatrix(forward, *up, rotation))
        rotation = Matrix3x3f::identity;
    *out = Matrix4x4f(rotation);
    // The fourth column holds the translation, so the local origin lands on from. This places an
    // object at that point; it is not the inverse that a view matrix would be.
    out->Get(0, 3) = from->x;
    out->Get(1, 3) = from->y;
    out->Get(2, 3) = from->z;
    // The bottom row (0, 0, 0, 1) makes the matrix affine, so transforming a point leaves its w at
    // 1.
    out->Get(3, 0) = out->Get(3, 1) = out->Get(3, 2) = 0.0f;
    out->Get(3, 3) = 1.0f;
}

void Matrix4x4_get_decomposeProjection(const Matrix4x4f* m, FrustumPlanes* out) { *out = DecomposeProjectionMatrix(*m); }

// ---- Bounds ----
bool Bounds_Contains(const AABB* bounds, const Vector3f* point) { return bounds->ContainsPoint(*point); }
float Bounds_SqrDistance(const AABB* bounds, const Vector3f* point) { return bounds->SqrDistanceToPoint(*point); }
bool Bounds_IntersectRay(const Ray* ray, const AABB* bounds, float* distance)
{
    // Starts at 0 so that distance has a defined value even if the test misses without setting it.
    float t = 0.0f;
    const bool hit = IntersectRayAABBDistance(*ray, *bounds, t);
    *distance = t;
    return hit;
}
void Bounds_GetClosestPoint(const AABB* bounds, const Vector3f* point, Vector3f* out)
{
    // ClosestPoint also yields a second result, which the managed call has no use for.
    float ignored = 0.0f;
    bounds->ClosestPoint(*point, *out, ignored);
}

// ---- Mathf ----
int32_t Mathf_NextPowerOfTwo(int32_t value)
{
    // One is taken off first so that a power of two maps to itself: 8 becomes 7, fills to 7 and
    // returns 8. For 5, v is 4, the shifts fill it to 7, and the result is 8. Zero wraps to all
    // ones and comes back as 0.
    uint32_t v = uint32_t(value) - 1;
    // Each shift doubles the run of ones below the highest set bit, so after shifts of 1, 2, 4, 8
    // and 16 all 32 bits are covered.
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return int32_t(v + 1);
}

// The nearer of the powers of two around the value; a tie goes up.
int32_t Mathf_ClosestPowerOfTwo(int32_t value)
{
    const uint32_t next = uint32_t(Mathf_NextPowerOfTwo(value));
    // The lower neighbour. When the value is itself a power of two, next equals it, the distance
    // up is 0 and next wins.
    const uint32_t half = next / 2;
    const uint32_t v = uint32_t(value);
    // For 5 the neighbours are 4 and 8, with distances 1 and 3, so the result is 4. For 6 both
    // distances are 2, the strict comparison fails, and the result is 8.
    return int32_t(v - half < next - v ? half : next);
}

// Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is zero when no higher
// bit is set: 8 & 7 is 0, 6 & 5 is 4. Zero also counts as a power of two here.
bool Mathf_IsPowerOfTwo(int32_t value) { return (value & (value - 1)) == 0; }
float Mathf_GammaToLinearSpace(float value) { return GammaToLinearSpace(value); }
float Mathf_LinearToGammaSpace(float value) { return LinearToGammaSpace(value); }
void Mathf_CorrelatedColorTemperatureToRGB(float kelvin, ColorRGBA* out)
{
    *out = CorrelatedColorTemperatureToRGB(kelvin);
    // Set after the conversion, so the colour is opaque whatever alpha the conversion gave.
    out->a = 1.0f;
}
float Mathf_PerlinNoise(float x, float y) { return (PerlinNoise(x, y) + 0.69f) / 1.483f; }
uint16_t Mathf_FloatToHalf(float value) { return FloatToHalf(value); }
float Mathf_HalfToFloat(uint16_t value) { return HalfToFloat(value); }

// ---- AnimationCurve: the index checks come before the curve's own ----
AnimationCurve& Curve(ManagedObjectPtr self) { return HandleSelf<AnimationCurve>(self); }

// Shared by the calls that take a key index. The method name becomes the exception text and is
// passed through "%s", so it is never read as a format itself.
void MathBindingCheckKeyIndex(ManagedObjectPtr self, int32_t index, const char* method)
{
    // A negative index raises before the handle is looked at; the upper bound needs the key count
    // and therefore a live curve.
    if (index < 0)
        scripting::RaiseIndexOutOfRangeException("%s", method);
    if (index >= Curve(self).GetKeyCount())
        scripting::RaiseIndexOutOfRangeException("%s", method);
}

float AnimationCurve_Evaluate(ManagedObjectPtr self, float time) { return Curve(self).Evaluate(time); }
int32_t AnimationCurve_get_length(ManagedObjectPtr self) { return Curve(self).GetKeyCount(); }
// Takes only time and value and has the curve smooth the key, whereas AddKey_Internal adds a
// complete Keyframe as given.
int32_t AnimationCurve_AddKey(ManagedObjectPtr self, float time, float value) { return Curve(self).AddKeySmoothed(time, value); }
int32_t AnimationCurve_AddKey_Internal(ManagedObjectPtr self, const Keyframe* key) { return Curve(self).AddKey(*key); }

void AnimationCurve_GetKey_Internal(ManagedObjectPtr self, int32_t index, Keyframe* out)
{
    // Raises before out is written, so the caller's key is left unchanged for a bad index.
    MathBindingCheckKeyIndex(self, index, "GetKey");
    *out = Curve(self).GetKey(index);
}

int32_t AnimationCurve_MoveKey(ManagedObjectPtr self, int32_t index, const Keyframe* key)
{
    MathBindingCheckKeyIndex(self, index, "MoveKey");
    return Curve(self).MoveKey(index, *key);
}

void AnimationCurve_RemoveKey(ManagedObjectPtr self, int32_t index)
{
    MathBindingCheckKeyIndex(self, index, "RemoveKey");
    // RemoveKeys takes a half-open range, so index 2 becomes 2 to 3 and removes exactly one key.
    Curve(self).RemoveKeys(index, index + 1);
}

void AnimationCurve_SmoothTangents(ManagedObjectPtr self, int32_t index, float weight)
{
    MathBindingCheckKeyIndex(self, index, "SmoothTangents");
    Curve(self).SmoothTangents(index, weight);
}

ManagedArrayPtr AnimationCurve_GetKeys(ManagedObjectPtr self)
{
    const AnimationCurve& curve = Curve(self);
    const int32_t count = curve.GetKeyCount();
    // The managed array is made with the native sizeof(Keyframe) and filled by a plain copy, so
    // the managed and native structs must keep the same layout.
    ManagedArrayPtr keys =
        scripting::CreateArray(scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Keyframe"), sizeof(Keyframe), count);
    // An empty curve still returns an array, one of length 0; the copy is skipped because there is
    // no first element.
    if (count != 0)
        std::copy(curve.GetKeys().begin(), curve.GetKeys().end(), static_cast<Keyframe*>(scripting::GetArrayFirstElementAddress(keys)));
    return keys;
}

// Replaces the whole key list through the same steps as Init, so keys given unsorted come back
// from GetKeys sorted.
void AnimationCurve_SetKeys(ManagedObjectPtr self, ManagedArrayPtr keys) { SetCurveKeys(Curve(self), keys); }
int32_t AnimationCurve_get_preWrapMode(ManagedObjectPtr self) { return Curve(self).GetPreInfinity(); }
void AnimationCurve_set_preWrapMode(ManagedObjectPtr self, int32_t mode) { Curve(self).SetPreInfinity(mode); }
int32_t AnimationCurve_get_postWrapMode(ManagedObjectPtr self) { return Curve(self).GetPostInfinity(); }
void AnimationCurve_set_postWrapMode(ManagedObjectPtr self, int32_t mode) { Curve(self).SetPostInfinity(mode); }

void AnimationCurve_Init(ManagedObjectPtr self, ManagedArrayPtr keys)
{
    AnimationCurve* curve = new AnimationCurve();
    // Stored before the keys are set, so the managed object already owns the curve while it is
    // being filled and Cleanup can find it.
    scripting::SetWrapperNativePointer(self, curve);
    SetCurveKeys(*curve, keys);
}

// The field is left as it is: the finaliser is the only caller.
void AnimationCurve_Cleanup(ManagedObjectPtr self)
{
    // Uses the lenient lookup, so an object whose Init never stored a curve is finalised without
    // an exception.
    delete RecordOf<AnimationCurve>(self);
}

void Gradient_Init(ManagedObjectPtr self)
{
    // Takes no keys, so the gradient starts with whatever its default constructor sets up.
    scripting::SetWrapperNativePointer(self, new Gradient());
}

void Gradient_Cleanup(ManagedObjectPtr self)
{
    // Frees the record in the same way as AnimationCurve_Cleanup and likewise leaves the field
    // alone.
    delete RecordOf<Gradient>(self);
}

// ---- Gradient: keys are checked before the gradient, a failing array changes nothing ----
constexpr int32_t kCurveBindingLogError = 1;

// Looks the key class up by name on each call; the getters need it to create arrays of the right
// element type.
ManagedClassPtr CurveBindingClass(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

// Whether a key array can be set: not null and at most the gradient's key count; the
// failure is logged as an error.
bool CurveBindingGradientKeysValid(ManagedArrayPtr keys, const char* nullMessage, const char* kind)
{
    // Null is refused before the length is read. The setters then return without an exception, so
    // a script sees the failure only in the log.
    if (keys == nullptr)
    {
        LogMessage(nullMessage, 0, "", __LINE__, kCurveBindingLogError);
        return false;
    }
    const int32_t count = scripting::GetArrayLength(keys);
    // Exactly kMaxKeys keys are accepted; one more refuses the whole array instead of cutting it
    // short.
    if (count > Gradient::kMaxKeys)
    {
        LogMessage(FormatString("Max number of %s keys is %d (given %d)", kind, Gradient::kMaxKeys, count).c_str(), 0, "", __LINE__,
            kCurveBindingLogError);
        return false;
    }
    return true;
}

// Gives null for an empty array, which has no first element. Callers pass the length beside it, so
// the null goes with a count of 0. Key must match the managed element layout.
template<class Key>
const Key* CurveBindingKeys(ManagedArrayPtr keys)
{
    return scripting::GetArrayLength(keys) != 0 ? static_cast<const Key*>(scripting::GetArrayFirstElementAddress(keys)) : nullptr;
}

int32_t Gradient_get_mode(ManagedObjectPtr self)
{
    return HandleSelf<Gradient>(self).GetMode();
}

void Gradient_set_mode(ManagedObjectPtr self, int32_t mode)
{
    HandleSelf<Gradient>(self).SetMode(mode);
}

ManagedArrayPtr Gradient_get_colorKeys(ManagedObjectPtr self)
{
    const Gradient& gradient = HandleSelf<Gradient>(self);
    const int32_t count = gradient.GetColorKeyCount();
    ManagedArrayPtr keys = scripting::CreateArray(CurveBindingClass("GradientColorKey"), sizeof(GradientColorKey), count);
    auto* out = count != 0 ? static_cast<GradientColorKey*>(scripting::GetArrayFirstElementAddress(keys)) : nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        // Colour key i and alpha key i share one stored entry: the colour getter reads its r, g
        // and b, the alpha getter its a. Their times and counts are separate.
        const ColorRGBA& key = gradient.GetKey(i);
        // Alpha is reported as 1, since the entry's own alpha belongs to the alpha key with the
        // same index.
        out[i].color = ColorRGBA(key.r, key.g, key.b, 1.0f);
        // Times are stored as integers from 0 to 65535: 65535 gives exactly 1, and 32768 gives
        // about 0.500008. A time set by a script can therefore come back slightly changed.
        out[i].time = float(gradient.GetColorTime(i)) / 65535.0f;
    }
    return keys;
}

ManagedArrayPtr Gradient_get_alphaKeys(ManagedObjectPtr self)
{
    const Gradient& gradient = HandleSelf<Gradient>(self);
    const int32_t count = gradient.GetAlphaKeyCount();
    ManagedArrayPtr keys = scripting::CreateArray(CurveBindingClass("GradientAlphaKey"), sizeof(GradientAlphaKey), count);
    auto* out = count != 0 ? static_cast<GradientAlphaKey*>(scripting::GetArrayFirstElementAddress(keys)) : nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        // Only the alpha part of the shared entry is read; its colour is returned by
        // get_colorKeys.
        out[i].alpha = gradient.GetKey(i).a;
        out[i].time = float(gradient.GetAlphaTime(i)) / 65535.0f;
    }
    return keys;
}

void Gradient_set_colorKeys(ManagedObjectPtr self, ManagedArrayPtr keys)
{
    // The array is judged before the handle, so a bad array on a gradient without a native record
    // logs an error and raises nothing.
    if (!CurveBindingGradientKeysValid(keys, "SetKeys: Invalid input ColorKey array", "color"))
        return;
    HandleSelf<Gradient>(self).SetColorKeys(CurveBindingKeys<GradientColorKey>(keys), uint32_t(scripting::GetArrayLength(keys)));
}

void Gradient_set_alphaKeys(ManagedObjectPtr self, ManagedArrayPtr keys)
{
    if (!CurveBindingGradientKeysValid(keys, "SetKeys: Invalid input AlphaKey array", "alpha"))
        return;
    HandleSelf<Gradient>(self).SetAlphaKeys(CurveBindingKeys<GradientAlphaKey>(keys), uint32_t(scripting::GetArrayLength(keys)));
}

void Gradient_SetKeys(ManagedObjectPtr self, ManagedArrayPtr colorKeys, ManagedArrayPtr alphaKeys)
{
    // Both arrays have to pass before either is used, so good colour keys are not applied beside
    // bad alpha keys. The test stops at the first failure, so one call logs one message at most.
    if (!CurveBindingGradientKeysValid(colorKeys, "SetKeys: Invalid input ColorKey array", "color") ||
        !CurveBindingGradientKeysValid(alphaKeys, "SetKeys: Invalid input AlphaKey array", "alpha"))
        return;
    HandleSelf<Gradient>(self).SetKeys(CurveBindingKeys<GradientColorKey>(colorKeys), uint32_t(scripting::GetArrayLength(colorKeys)),
        CurveBindingKeys<GradientAlphaKey>(alphaKeys), uint32_t(scripting::GetArrayLength(alphaKeys)));
}

void Gradient_Evaluate(ManagedObjectPtr self, float time, ColorRGBA* out)
{
    const Gradient& gradient = HandleSelf<Gradient>(self);
    *out = gradient.Evaluate(std::clamp(time, 0.0f, 1.0f));
}

// Structs are passed by address and struct results come back through a trailing pointer, while
// scalars and booleans are returned directly. A new entry has to follow the shape of its managed
// declaration.
const InternalCallEntry kMathCalls[] = {
    {"QuarnEngine.Vector3::INTERNAL_CALL_Slerp", Fn(Vector3_Slerp)},
    {"QuarnEngine.Vector3::INTERNAL_CALL_SlerpUnclamped", Fn(Vector3_SlerpUnclamped)},
    {"QuarnEngine.Vector3::INTERNAL_CALL_Internal_OrthoNormalize2", Fn(Vector3_OrthoNormalize2)},
    {"QuarnEngine.Vector3::INTERNAL_CALL_Internal_OrthoNormalize3", Fn(Vector3_OrthoNormalize3)},
    {"QuarnEngine.Vector3::INTERNAL_CALL_RotateTowards", Fn(Vector3_RotateTowards)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_AngleAxis", Fn(Quaternion_AngleAxis)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_FromToRotation", Fn(Quaternion_FromToRotation)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_LookRotation", Fn(Quaternion_LookRotation)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_Slerp", Fn(Quaternion_Slerp)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_SlerpUnclamped", Fn(Quaternion_SlerpUnclamped)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_Lerp", Fn(Quaternion_Lerp)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_LerpUnclamped", Fn(Quaternion_LerpUnclamped)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_Inverse", Fn(Quaternion_Inverse)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad", Fn(Quaternion_ToEulerRad)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad", Fn(Quaternion_FromEulerRad)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_Internal_ToAxisAngleRad", Fn(Quaternion_ToAxisAngleRad)},
    {"QuarnEngine.Quaternion::INTERNAL_CALL_AxisAngle", Fn(Quaternion_AxisAngle)},
    {"QuarnEngine.Matrix4x4::INTERNAL_CALL_Inverse", Fn(Matrix4x4_Inverse)},
    {"QuarnEngine.Matrix4x4::INTERNAL_CALL_Transpose", Fn(Matrix4x4_Transpose)},
    {"QuarnEngine.Matrix4x4::INTERNAL_CALL_Invert", Fn(Matrix4x4_Invert)},
    {"QuarnEngine.Matrix4x4::INTERNAL_get_rotation", Fn(Matrix4x4_get_rotation)},
    {"QuarnEngine.Matrix4x4::INTERNAL_get_lossyScale", Fn(Matrix4x4_get_lossyScale)},
    {"QuarnEngine.Matrix4x4::ValidTRS", Fn(Matrix4x4_ValidTRS)},
    {"QuarnEngine.Matrix4x4::get_isIdentity", Fn(Matrix4x4_get_isIdentity)},
    {"QuarnEngine.Matrix4x4::INTERNAL_CALL_Determinant", Fn(Matrix4x4_Determinant)},
    {"QuarnEngine.Matrix4x4::INTERNAL_CALL_TRS", Fn(Matrix4x4_TRS)},
    {"QuarnEngine.Matrix4x4::INTERNAL_CALL_Ortho", Fn(Matrix4x4_Ortho)},
    {"QuarnEngine.Matrix4x4::INTERNAL_CALL_Perspective", Fn(Matrix4x4_Perspective)},
    {"QuarnEngine.Matrix4x4::INTERNAL_CALL_LookAt", Fn(Matrix4x4_LookAt)},
    {"QuarnEngine.Matrix4x4::INTERNAL_get_decomposeProjection", Fn(Matrix4x4_get_decomposeProjection)},
    {"QuarnEngine.Matrix4x4::INTERNAL_CALL_FrustumInternal", Fn(Matrix4x4_FrustumInternal)},
    {"QuarnEngine.Bounds::INTERNAL_CALL_Internal_Contains", Fn(Bounds_Contains)},
    {"QuarnEngine.Bounds::INTERNAL_CALL_Internal_SqrDistance", Fn(Bounds_SqrDistance)},
    {"QuarnEngine.Bounds::INTERNAL_CALL_Internal_IntersectRay", Fn(Bounds_IntersectRay)},
    {"QuarnEngine.Bounds::INTERNAL_CALL_Internal_GetClosestPoint", Fn(Bounds_GetClosestPoint)},
    {"QuarnEngine.Mathf::ClosestPowerOfTwo", Fn(Mathf_ClosestPowerOfTwo)},
    {"QuarnEngine.Mathf::GammaToLinearSpace", Fn(Mathf_GammaToLinearSpace)},
    {"QuarnEngine.Mathf::LinearToGammaSpace", Fn(Mathf_LinearToGammaSpace)},
    {"QuarnEngine.Mathf::INTERNAL_CALL_CorrelatedColorTemperatureToRGB", Fn(Mathf_CorrelatedColorTemperatureToRGB)},
    {"QuarnEngine.Mathf::IsPowerOfTwo", Fn(Mathf_IsPowerOfTwo)},
    {"QuarnEngine.Mathf::NextPowerOfTwo", Fn(Mathf_NextPowerOfTwo)},
    {"QuarnEngine.Mathf::PerlinNoise", Fn(Mathf_PerlinNoise)},
    {"QuarnEngine.Mathf::FloatToHalf", Fn(Mathf_FloatToHalf)},
    {"QuarnEngine.Mathf::HalfToFloat", Fn(Mathf_HalfToFloat)},
    {"QuarnEngine.AnimationCurve::Cleanup", Fn(AnimationCurve_Cleanup)},
    {"QuarnEngine.AnimationCurve::Evaluate", Fn(AnimationCurve_Evaluate)},
    {"QuarnEngine.AnimationCurve::AddKey", Fn(AnimationCurve_AddKey)},
    {"QuarnEngine.AnimationCurve::INTERNAL_CALL_AddKey_Internal", Fn(AnimationCurve_AddKey_Internal)},
    {"QuarnEngine.AnimationCurve::INTERNAL_CALL_MoveKey", Fn(AnimationCurve_MoveKey)},
    {"QuarnEngine.AnimationCurve::RemoveKey", Fn(AnimationCurve_RemoveKey)},
    {"QuarnEngine.AnimationCurve::get_length", Fn(AnimationCurve_get_length)},
    {"QuarnEngine.AnimationCurve::SetKeys", Fn(AnimationCurve_SetKeys)},
    {"QuarnEngine.AnimationCurve::INTERNAL_CALL_GetKey_Internal", Fn(AnimationCurve_GetKey_Internal)},
    {"QuarnEngine.AnimationCurve::GetKeys", Fn(AnimationCurve_GetKeys)},
    {"QuarnEngine.AnimationCurve::SmoothTangents", Fn(AnimationCurve_SmoothTangents)},
    {"QuarnEngine.AnimationCurve::get_preWrapMode", Fn(AnimationCurve_get_preWrapMode)},
    {"QuarnEngine.AnimationCurve::set_preWrapMode", Fn(AnimationCurve_set_preWrapMode)},
    {"QuarnEngine.AnimationCurve::get_postWrapMode", Fn(AnimationCurve_get_postWrapMode)},
    {"QuarnEngine.AnimationCurve::set_postWrapMode", Fn(AnimationCurve_set_postWrapMode)},
    {"QuarnEngine.AnimationCurve::Init", Fn(AnimationCurve_Init)},
};

// Kept apart from the math table because gradients have a registration function of their own.
const InternalCallEntry kGradientCalls[] = {
    {"QuarnEngine.Gradient::Init", Fn(Gradient_Init)},
    {"QuarnEngine.Gradient::Cleanup", Fn(Gradient_Cleanup)},
    {"QuarnEngine.Gradient::INTERNAL_CALL_Evaluate", Fn(Gradient_Evaluate)},
    {"QuarnEngine.Gradient::get_colorKeys", Fn(Gradient_get_colorKeys)},
    {"QuarnEngine.Gradient::set_colorKeys", Fn(Gradient_set_colorKeys)},
    {"QuarnEngine.Gradient::get_alphaKeys", Fn(Gradient_get_alphaKeys)},
    {"QuarnEngine.Gradient::set_alphaKeys", Fn(Gradient_set_alphaKeys)},
    {"QuarnEngine.Gradient::get_mode", Fn(Gradient_get_mode)},
    {"QuarnEngine.Gradient::set_mode", Fn(Gradient_set_mode)},
    {"QuarnEngine.Gradient::SetKeys", Fn(Gradient_SetKeys)},
};

} // namespace

// Registers the AnimationCurve calls together with the value-struct math, as both live in one
// table.
void RegisterMathBindings()
{
    RegisterTable(kMathCalls);
}

// Has to be called in addition to RegisterMathBindings, which does not cover gradients.
void RegisterGradientBindings()
{
    RegisterTable(kGradientCalls);
}
