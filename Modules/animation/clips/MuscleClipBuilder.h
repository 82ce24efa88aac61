#pragma once

// Builds a clip's muscle clip from its curve lists: each curve is classified constant
// (one value), dense (resampled at the sample rate) or streamed (its keys), the
// values are numbered streamed, then dense, then constant (in each group positions,
// rotations, Euler, scale, floats, object references), and the clip's binding
// constant lists one binding per curve in that order. The player reads clips built
// already; the builder is the reference for how the two relate. Add the curves kind by
// kind in that order. Main thread; one builder per build.

#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/ClipCurves.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RuntimeAllocator;
struct Clip;
struct ClipMuscleConstant;
struct DenseClip;

struct MuscleClipCurveGroup
{
    dynamic_array<const Vector3Curve*> positions{kMemAnimation};
    dynamic_array<const Vector3Curve*> eulers{kMemAnimation};
    dynamic_array<const QuaternionCurve*> rotations{kMemAnimation};
    dynamic_array<const Vector3Curve*> scales{kMemAnimation};
    dynamic_array<const FloatCurve*> floats{kMemAnimation};
    dynamic_array<const PPtrCurve*> pptrs{kMemAnimation};
    // One per curve, in the order of adding.
    dynamic_array<GenericBinding> bindings{kMemAnimation};
    uint32_t valueCount = 0;
    uint32_t keyCount = 0;
};

class MuscleClipBuilder
{
public:
    enum Group : int32_t
    {
        kSkip = -1,
        kStreamed = 0,
        kDense = 1,
        kConstant = 2,
    };

    MuscleClipBuilder();

    float m_StartTime;
    float m_StopTime;
    float m_SampleRate;
    bool m_ForceBuild;

    // The group each kind of curve goes to (kSkip: left out).
    Group ClassifyFloat(const AnimationCurve& curve, bool streamOnly) const;
    Group ClassifyVector3(const AnimationCurveVector3& curve, bool streamOnly) const;
    Group ClassifyQuaternion(const AnimationCurveQuaternion& curve, bool streamOnly) const;

    void AddPositionCurve(const Vector3Curve& curve, bool streamOnly);
    void AddRotationCurve(const QuaternionCurve& curve, bool streamOnly);
    void AddEulerCurve(const Vector3Curve& curve, bool streamOnly);
    void AddScaleCurve(const Vector3Curve& curve, bool streamOnly);
    // A binding of class Transform is refused with a warning.
    void AddFloatCurve(const FloatCurve& curve, const GenericBinding& binding, bool streamOnly);
    void AddPPtrCurve(const PPtrCurve& curve, const GenericBinding& binding);

    // Group counts, the muscle index table and the totals; true when some curve gives
    // a value (or m_ForceBuild).
    bool ComputeTotals();
    // The binding constant and a new muscle clip over a new clip, from the allocator.
    ClipMuscleConstant* Build(AnimationClipBindingConstant& bindings, RuntimeAllocator& allocator) const;

    const MuscleClipCurveGroup& GetGroup(Group group) const { return m_Groups[group]; }
    const int32_t* GetIndexArray() const { return m_IndexArray; }
    uint64_t GetBindingCount() const { return m_BindingCount; }
    uint64_t GetValueCount() const { return m_ValueCount; }

private:
    int32_t m_IndexArray[200];
    MuscleClipCurveGroup m_Groups[3];
    uint64_t m_BindingCount = 0;
    uint64_t m_ValueCount = 0;
};

// The dense clip of a range at a rate: ceil((stop - start) x rate) + 1 frames in single
// precision (a whole count of at least 1 gives one more), at least 2, columns zeroed.
void CreateDenseClip(DenseClip& clip, uint32_t columns, RuntimeAllocator& allocator, float start, float stop, float rate);
void SampleDenseFloatCurve(DenseClip& clip, uint32_t firstColumn, const AnimationCurve& curve);
void SampleDenseVector3Curve(DenseClip& clip, uint32_t firstColumn, const AnimationCurveVector3& curve);
void SampleDenseQuaternionCurve(DenseClip& clip, uint32_t firstColumn, const AnimationCurveQuaternion& curve);
