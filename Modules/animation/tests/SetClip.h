/*
 * Lets a test describe a clip in one chained expression and then compile it. The adding methods
 * only store curves in the clip's own lists, with the bindings of float and reference curves kept
 * in lists beside them. Build comes last: it passes all stored curves to a muscle clip builder and
 * installs the result in the clip, so curves added later are not in the compiled clip.
 */
#pragma once

// A clip for the binding tests whose curves the muscle clip builder compiles: two keys
// at 0 and 1 s per curve, equal keys giving a constant curve.

#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/MuscleClipBuilder.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"

#include <gtest/gtest.h>

#include <vector>

namespace animtest
{
// A clip whose curves the muscle clip builder compiles; curves whose two keys are
// equal are constant.
class SetClip final : public AnimationClip
{
public:
    SetClip() : AnimationClip(kMemAnimation, CreationMode::Default) {}
    // Returns the clip itself, as the other adding methods do, so calls can be chained.
    SetClip& Position(const char* path, Vector3f from, Vector3f to)
    {
        GetPositionCurves().push_back(Vector3Keys(path, from, to));
        return *this;
    }
    SetClip& Scale(const char* path, Vector3f from, Vector3f to)
    {
        GetScaleCurves().push_back(Vector3Keys(path, from, to));
        return *this;
    }
    SetClip& Euler(const char* path, Vector3f from, Vector3f to)
    {
        GetEulerCurves().push_back(Vector3Keys(path, from, to));
        return *this;
    }
    // The motion is fixed: from no rotation to a quarter turn about y, 0.70710677 being the sine
    // and cosine of 45 degrees.
    SetClip& Rotation(const char* path)
    {
        QuaternionCurve curve;
        curve.path = path;
        curve.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf::identity));
        curve.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f)));
        GetRotationCurves().push_back(curve);
        return *this;
    }
    // The curve itself is given no path here. Its target is the binding, stored at the same index
    // as the curve, so both lists must grow together.
    SetClip& Float(const GenericBinding& binding, float from, float to)
    {
        FloatCurve curve;
        curve.curve.AddKey(KeyframeTpl<float>(0.0f, from));
        curve.curve.AddKey(KeyframeTpl<float>(1.0f, to));
        GetFloatCurves().push_back(curve);
        m_FloatBindings.push_back(binding);
        return *this;
    }
    // An object-reference curve: each key selects the object of its instance id from
    // its time on.
    SetClip& Reference(const GenericBinding& binding, std::vector<PPtrKeyframe> keys)
    {
        PPtrCurve curve;
        for (const PPtrKeyframe& key : keys)
            curve.curve.push_back(key);
        GetPPtrCurves().push_back(curve);
        m_ReferenceBindings.push_back(binding);
        return *this;
    }
    // Needs every curve to be stored already. The totals are computed after the last curve is
    // added and before the constant is built.
    SetClip& Build()
    {
        MuscleClipBuilder builder;
        builder.m_StartTime = 0.0f;
        // Matches the second key's time, so the clip covers the whole span of the curves.
        builder.m_StopTime = 1.0f;
        builder.m_SampleRate = 30.0f;
        for (const Vector3Curve& curve : GetPositionCurves())
            builder.AddPositionCurve(curve, false);
        for (const QuaternionCurve& curve : GetRotationCurves())
            builder.AddRotationCurve(curve, false);
        for (const Vector3Curve& curve : GetScaleCurves())
            builder.AddScaleCurve(curve, false);
        for (const Vector3Curve& curve : GetEulerCurves())
            builder.AddEulerCurve(curve, false);
        // Walked by index, because curve i takes binding i.
        for (size_t i = 0; i < GetFloatCurves().size(); ++i)
            builder.AddFloatCurve(GetFloatCurves()[i], m_FloatBindings[i], false);
        for (size_t i = 0; i < GetPPtrCurves().size(); ++i)
            builder.AddPPtrCurve(GetPPtrCurves()[i], m_ReferenceBindings[i]);
        EXPECT_TRUE(builder.ComputeTotals());
        // The builder fills the clip's own binding constant and allocates from the clip's
        // allocator, so the result can be handed over to the clip below.
        ClipMuscleConstant* built = builder.Build(GetBindingConstant(), GetClipAllocator());
        EXPECT_NE(nullptr, built);
        // The image is written only to learn its size, which SetMuscleClip takes along with the
        // constant; the bytes are dropped on return.
        dynamic_array<uint8_t> image(kMemTempAlloc);
        WriteBlobImage(*built, image);
        SetMuscleClip(built, uint32_t(image.size()));
        return *this;
    }

private:
    static Vector3Curve Vector3Keys(const char* path, Vector3f from, Vector3f to)
    {
        Vector3Curve curve;
        curve.path = path;
        curve.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, from));
        curve.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, to));
        return curve;
    }
    // Runs parallel to the clip's float curves, one binding per curve in the same order.
    std::vector<GenericBinding> m_FloatBindings;
    // The same for the object-reference curves.
    std::vector<GenericBinding> m_ReferenceBindings;
};

} // namespace animtest
