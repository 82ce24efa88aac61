#pragma once

// The compiled form of one animation clip as the animator plays it: the clip's curves,
// where each humanoid binding lives among them, the playing range and loop settings,
// how root motion is extracted, and values precomputed at the start and stop times.

#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Modules/animation/runtime/human/HumanPoseTransfer.h"

#include <cstdint>
#include <type_traits>

struct ClipMuscleInput;
struct MotionOutput;

struct ValueDelta
{
    static const char* GetTypeString() { return "ValueDelta"; }
    static constexpr size_t kMinimumSerializedSize = 8;
    float m_Start = 0.0f;
    float m_Stop = 0.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_Stop, "m_Stop");
    }
};

struct alignas(16) ClipMuscleConstant
{
    static const char* GetTypeString() { return "ClipMuscleConstant"; }
    // 3: the current layout. 2 and older lack the three muscles at bindings 48 to 50;
    // 1 and older also lack m_LoopTime (the loop blend flag looped the clip).
    static constexpr int16_t kVersion = 3;

    HumanPose m_DeltaPose;
    xform m_StartX;
    xform m_StopX;
    xform m_LeftFootStartX;
    xform m_RightFootStartX;
    float3 m_AverageSpeed = {0.0f, 0.0f, 0.0f, 0.0f};
    OffsetPtr<Clip> m_Clip;
    float m_StartTime = 0.0f;
    float m_StopTime = 1.0f;
    float m_OrientationOffsetY = 0.0f;
    float m_Level = 0.0f;
    float m_CycleOffset = 0.0f;
    float m_AverageAngularSpeed = 0.0f;
    int32_t m_IndexArray[kHumanBindingCount];
    uint32_t m_ValueArrayDeltaCount = 0;
    OffsetPtr<ValueDelta> m_ValueArrayDelta;
    uint32_t m_ValueArrayReferencePoseCount = 0;
    OffsetPtr<float> m_ValueArrayReferencePose;
    bool m_Mirror = false;
    bool m_LoopTime = false;
    bool m_LoopBlend = false;
    bool m_LoopBlendOrientation = false;
    bool m_LoopBlendPositionY = false;
    bool m_LoopBlendPositionXZ = false;
    bool m_StartAtOrigin = true;
    bool m_KeepOriginalOrientation = false;
    bool m_KeepOriginalPositionY = true;
    bool m_KeepOriginalPositionXZ = false;
    bool m_HeightFromFeet = false;

    // The creation defaults: reset delta pose, identity transforms, no bindings.
    ClipMuscleConstant();

    uint32_t GetCurveCount() const;
    bool HasMotionCurves() const;
    bool HasRootCurves() const;
    bool HasHumanCurves() const;

    // Transforms of seven consecutive bindings from b (t.x .. q.w) read from a clip
    // output, or from the start or stop values: a missing component reads 0 (q.w 1),
    // the rotation is normalised and the scale is 1.
    xform GetGroupX(const float* values, int32_t b) const;
    xform GetRootX(const float* values) const { return GetGroupX(values, kFirstRootBinding); }
    xform GetMotionX(const float* values) const { return GetGroupX(values, 0); }
    xform GetGoalX(const float* values, int32_t goal) const { return GetGroupX(values, kFirstGoalBinding + 7 * goal); }
    xform GetGroupStartX(int32_t b) const;
    xform GetGroupStopX(int32_t b) const;
    xform GetMotionStartX() const { return GetGroupStartX(0); }
    xform GetMotionStopX() const { return GetGroupStopX(0); }
    xform GetRootStartX() const { return GetGroupStartX(kFirstRootBinding); }
    xform GetRootStopX() const { return GetGroupStopX(kFirstRootBinding); }

    void GetHumanPose(const float* values, HumanPose& pose) const;
    void GetHumanPoseFromDeltas(const ValueDelta* deltas, HumanPose& pose) const;
    // Fills the start and stop values and transforms, and for a humanoid the delta
    // pose and the feet at the start. False when temporary memory is refused.
    bool Precompute(bool humanFlag);
    bool ComputeDeltaPose(HumanPose& deltaPose, xform& rootX1, xform& rootX2, xform& leftFootX, xform& rightFootX, float time1, float time2,
        RuntimeAllocator& allocator) const;
    bool ComputeAverageSpeed(int32_t sampleCount);

    // The root motion of the step from the clip values at the previous time to those at
    // the current one; a reset output when the clip has neither root nor motion curves.
    void EvaluateRootMotion(const ClipMuscleInput& input, const float* previous, const float* current, MotionOutput& output, bool humanFlag) const;
    // The humanoid pose of the current values, loop-blended and mirrored, its root and
    // goals placed by the root motion's root transform.
    void EvaluatePose(const ClipMuscleInput& input, const float* current, const MotionOutput& motion, HumanPose& pose) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Null, having freed what it took, when the allocator runs dry; the clip stays the
// caller's (DestroyClip).
ClipMuscleConstant* CreateClipMuscleConstant(Clip* clip, RuntimeAllocator& allocator);
void DestroyClipMuscleConstant(ClipMuscleConstant* constant, RuntimeAllocator& allocator);

// Whether everything evaluation indexes with stays inside the clip: binding entries
// -1 or below the curve count, one delta per curve, a reference pose of 0 or one
// value per curve.
bool IsClipMuscleConstantValid(const ClipMuscleConstant& constant);
// The loop flag older data kept in m_LoopBlend, and the three muscles inserted at
// binding 48 (entries 48 to 196 move up by three; 48 to 50 keep their values).
void UpgradeClipMuscleConstantLoopTime(ClipMuscleConstant& constant);
void UpgradeClipMuscleConstantInsertedMuscles(ClipMuscleConstant& constant);

template<class TransferFunction>
void ClipMuscleConstant::Transfer(TransferFunction& transfer)
{
    SetBlobVersion(transfer, kVersion);
    AlignBlobRecord(*this, transfer);
    transfer.Transfer(m_DeltaPose, "m_DeltaPose");
    transfer.Transfer(m_StartX, "m_StartX");
    transfer.Transfer(m_StopX, "m_StopX");
    transfer.Transfer(m_LeftFootStartX, "m_LeftFootStartX");
    transfer.Transfer(m_RightFootStartX, "m_RightFootStartX");
    transfer.Transfer(m_AverageSpeed, "m_AverageSpeed", kBlobVectorMetaFlag);
    transfer.Transfer(m_Clip, "m_Clip");
    transfer.Transfer(m_StartTime, "m_StartTime");
    transfer.Transfer(m_StopTime, "m_StopTime");
    transfer.Transfer(m_OrientationOffsetY, "m_OrientationOffsetY");
    transfer.Transfer(m_Level, "m_Level");
    transfer.Transfer(m_CycleOffset, "m_CycleOffset");
    transfer.Transfer(m_AverageAngularSpeed, "m_AverageAngularSpeed");
    TransferStaticArray(m_IndexArray, "m_IndexArray", transfer);
    TransferBlobArray(m_ValueArrayDeltaCount, m_ValueArrayDelta, "m_ValueArrayDelta", transfer);
    TransferBlobArray(m_ValueArrayReferencePoseCount, m_ValueArrayReferencePose, "m_ValueArrayReferencePose", transfer);
    transfer.Transfer(m_Mirror, "m_Mirror");
    transfer.Transfer(m_LoopTime, "m_LoopTime");
    transfer.Transfer(m_LoopBlend, "m_LoopBlend");
    transfer.Transfer(m_LoopBlendOrientation, "m_LoopBlendOrientation");
    transfer.Transfer(m_LoopBlendPositionY, "m_LoopBlendPositionY");
    transfer.Transfer(m_LoopBlendPositionXZ, "m_LoopBlendPositionXZ");
    transfer.Transfer(m_StartAtOrigin, "m_StartAtOrigin");
    transfer.Transfer(m_KeepOriginalOrientation, "m_KeepOriginalOrientation");
    transfer.Transfer(m_KeepOriginalPositionY, "m_KeepOriginalPositionY");
    transfer.Transfer(m_KeepOriginalPositionXZ, "m_KeepOriginalPositionXZ");
    transfer.Transfer(m_HeightFromFeet, "m_HeightFromFeet");
    AlignBlobStream(transfer);
    if constexpr (TransferFunction::IsReading())
    {
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (transfer.IsVersionAtMost(1))
                UpgradeClipMuscleConstantLoopTime(*this);
            if (transfer.IsVersionAtMost(2))
                UpgradeClipMuscleConstantInsertedMuscles(*this);
        }
        // A constant whose indices leave its clip is rejected whole: unbound, empty,
        // and the read reported corrupt.
        const bool readFailed = transfer.GetCachedReader().IsOutOfBounds();
        if (readFailed || !IsClipMuscleConstantValid(*this))
        {
            for (int32_t& index : m_IndexArray)
                index = -1;
            m_ValueArrayDeltaCount = 0;
            m_ValueArrayDelta.Set(nullptr);
            m_ValueArrayReferencePoseCount = 0;
            m_ValueArrayReferencePose.Set(nullptr);
            if (!readFailed)
                BlobTransferDetail::FailRead(transfer);
        }
    }
}
