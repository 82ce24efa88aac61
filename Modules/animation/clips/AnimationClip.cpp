/*
 * Holds the data of one animation clip, answers questions about it and moves it through
 * serialization. The editable curve lists and events live beside the compiled muscle clip, whose
 * memory normally comes from m_ClipAllocator. Content changes pass through ClipWasModified, which
 * can drop the compiled data, then notifies object users, resets the cached range and calls the
 * clip-changed callback with the list of legacy states. GetRange fills that cache again on demand.
 * Transfer runs in a fixed field order, because the compression flag and the curves read early
 * steer how later fields are handled.
 */
#include "Modules/animation/clips/AnimationClip.h"

#include "Modules/animation/clips/ClipRecordTransfer.h"
#include "Modules/animation/clips/GenericBinding.h"

#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Runtime/meshes/CompressedAnimationCurve.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringChecksums.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TypeRecord AnimationClip::s_TypeRecord;

namespace
{
// One callback shared by all clips; a later SetClipChangedCallback replaces it, and null turns the
// calls off.
AnimationClipChangedCallback s_ClipChangedCallback = nullptr;

constexpr int32_t kMuscleCustomType = 8;
// Index entries from here on bind humanoid muscles (before: root and motion curves).
constexpr int32_t kFirstHumanIndexEntry = 14;
// The largest finite float, so a comparison "greater than this" holds only for infinity. GetRange
// uses it to recognise bounds that nothing has set yet.
constexpr float kLargestFloat = 3.4028235e38f;
// Key times below this are reported when rotation curves are compressed.
constexpr float kNegativeTimeEpsilon = -0.00001f;

// An inverted range: the first finite start or stop merged in by min and max replaces it. The same
// value in m_CachedRange tells GetRange to compute again.
constexpr std::pair<float, float> kRangeNotComputed{INFINITY, -INFINITY};

// Widens the range in place and never shrinks it. Merging (0.5, 2) into (INFINITY, -INFINITY)
// gives (0.5, 2); merging (1, 3) after that gives (0.5, 3).
void IncludeRange(float& start, float& stop, float first, float last)
{
    start = std::min(start, first);
    stop = std::max(stop, last);
}

template<typename Curve>
void IncludeCurveRanges(float& start, float& stop, const Curve& curves)
{
    for (const auto& record : curves)
    {
        float first, last;
        record.curve.GetRange(first, last);
        IncludeRange(start, stop, first, last);
    }
}

// The Animator's record; null while no Animator class is registered.
const TypeRecord* FindAnimatorType()
{
    // The registry is tested first because clip code can run before any types are registered.
    return GetTypeRegistry() != nullptr ? FindTypeByClassID(kAnimatorClassID) : nullptr;
}
} // namespace

AnimationClip::AnimationClip(MemoryLabel label, CreationMode mode)
    : Motion(label, mode)
    , m_ClipAllocator(4096, label)
{
    // The head is linked to itself, which is the empty state ClearStateList restores. Nodes hold
    // the address of this member, so the clip must stay where it was built while states are
    // linked.
    m_AnimationStates.next = &m_AnimationStates;
    m_AnimationStates.previous = &m_AnimationStates;
}

AnimationClip::~AnimationClip()
{
    // Both calls need living members: the allocator must still exist to be emptied, and the
    // states' nodes must be unlinked before the head they point to is gone.
    ReleaseMuscleClip();
    ClearStateList();
    // The lists and the allocator go with their members, after the events and the
    // curves in reverse order of declaration.
}

// Unlinks every node without freeing it, since the nodes belong to the legacy states. Afterwards
// IsLinked() is false for each of them and the head is an empty ring again.
void AnimationClip::ClearStateList()
{
    AnimationStateListNode* node = m_AnimationStates.next;
    while (node != nullptr && node != &m_AnimationStates)
    {
        // Read before the node is cleared, otherwise the walk would lose the rest of the list.
        AnimationStateListNode* next = node->next;
        node->next = nullptr;
        node->previous = nullptr;
        node = next;
    }
    m_AnimationStates.next = &m_AnimationStates;
    m_AnimationStates.previous = &m_AnimationStates;
}

void AnimationClip::CallClipChangedCallback(AnimationClip* clip)
{
    if (s_ClipChangedCallback != nullptr)
        s_ClipChangedCallback(clip, m_AnimationStates);
}

void AnimationClip::CleanupOnMainThread()
{
    // Must come before ClearStateList: the callback receives the list and can reach the states
    // only while they are still linked.
    CallClipChangedCallback(nullptr);
    ClearStateList();
    NotifyObjectUsers(kDidDeleteMotion);
    Motion::CleanupOnMainThread();
}

void AnimationClip::Awake(int32_t mode)
{
    Motion::Awake(mode);
    NotifyObjectUsers(kDidModifyMotion);
    // Reset before the callback, so a state that asks for the length there gets one computed from
    // the loaded data.
    m_CachedRange = kRangeNotComputed;
    CallClipChangedCallback(this);
}

void AnimationClip::SetName(const char* name)
{
    // Compared before the base class stores the new name, as GetName() would return that
    // afterwards. A null name counts as empty, so setting null on an unnamed clip notifies nobody.
    const bool changed = strcmp(GetName(), name != nullptr ? name : "") != 0;
    Motion::SetName(name);
    if (changed)
        NotifyObjectUsers(kDidModifyMotion);
}

float AnimationClip::GetAverageDuration() const
{
    return m_MuscleClip != nullptr ? m_MuscleClip->m_StopTime - m_MuscleClip->m_StartTime : 0.0f;
}

float AnimationClip::GetAverageAngularSpeed() const
{
    return m_MuscleClip != nullptr ? m_MuscleClip->m_AverageAngularSpeed : 0.0f;
}

Vector3f AnimationClip::GetAverageSpeed() const
{
    if (m_MuscleClip == nullptr)
        return Vector3f(0.0f, 0.0f, 0.0f);
    return Vector3f(m_MuscleClip->m_AverageSpeed.x, m_MuscleClip->m_AverageSpeed.y, m_MuscleClip->m_AverageSpeed.z);
}

// Raises the linear speed by the square of half the angular speed. With an average speed of (3, 0,
// 4) and an angular speed of 2, s is 5, half is 1 and the result is 5 * (1 + 1) = 10. Without
// turning it is the plain length of the speed.
float AnimationClip::GetApparentSpeed() const
{
    const Vector3f speed = GetAverageSpeed();
    const double s = std::sqrt(double(speed.x) * speed.x + double(speed.y) * speed.y + double(speed.z) * speed.z);
    const double half = double(GetAverageAngularSpeed()) * 0.5;
    return float(s * (1.0 + half * half));
}

// The compiled clip decides alone when there is one: a single bound entry from index 14 on makes
// the motion human. Otherwise the Animator's float curves are searched by the hash of their
// attribute name, with the same boundary (above 13).
bool AnimationClip::IsHumanMotion() const
{
    if (m_MuscleClip != nullptr)
    {
        for (int32_t i = kFirstHumanIndexEntry; i < kHumanBindingCount; ++i)
            if (m_MuscleClip->m_IndexArray[i] != -1)
                return true;
        return false;
    }
    const TypeRecord* animator = FindAnimatorType();
    if (animator == nullptr)
        return false;
    for (const FloatCurve& curve : m_FloatCurves)
        if (curve.type == animator && FindMuscleIndexByNameHash(ComputeCRC32OfString(curve.attribute.c_str())) > 13)
            return true;
    return false;
}

bool AnimationClip::IsLooping() const
{
    return m_MuscleClip != nullptr && m_MuscleClip->m_LoopTime;
}

dynamic_array<int32_t> AnimationClip::GetAnimationClips() const
{
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(GetInstanceID());
    return clips;
}

void AnimationClip::InitializeClass()
{
    RegisterRenamedSerializedField("AnimationClip", "m_UseCompression", "m_Compressed");
    RegisterRenamedSerializedField("AnimationClip", "m_MuscleClipInfo", "m_AnimationClipSettings");
}

void AnimationClip::SetClipChangedCallback(AnimationClipChangedCallback callback)
{
    s_ClipChangedCallback = callback;
}

AnimationClipChangedCallback AnimationClip::GetClipChangedCallback()
{
    return s_ClipChangedCallback;
}

void AnimationClip::SetSampleRate(float rate)
{
    // GetRange divides by the sample rate, so this lower bound also keeps the length of one frame
    // finite.
    if (rate < 0.00001f)
    {
        LogMessage("Framerate of 0 or less is not allowed", 0, "", 0, 4, GetInstanceID());
        return;
    }
    m_SampleRate = rate;
    // Uses the default argument, so changing the rate also discards the compiled muscle clip and
    // its bindings.
    ClipWasModified();
}

std::pair<float, float> AnimationClip::GetRange()
{
    // Only the untouched inverted range passes as not computed; any stored result, including (0,
    // 0), is returned as it is.
    if (!(m_CachedRange.first > kLargestFloat && m_CachedRange.second < -kLargestFloat))
        return m_CachedRange;
    float start = INFINITY;
    float stop = -INFINITY;
    // A legacy clip takes its range from its curves and events alone. For other clips the compiled
    // times are a starting point that the lists below can still widen.
    if (!IsLegacy() && m_MuscleClip != nullptr)
    {
        start = m_MuscleClip->m_StartTime;
        stop = m_MuscleClip->m_StopTime;
    }
    IncludeCurveRanges(start, stop, m_RotationCurves);
    IncludeCurveRanges(start, stop, m_EulerCurves);
    IncludeCurveRanges(start, stop, m_PositionCurves);
    IncludeCurveRanges(start, stop, m_ScaleCurves);
    IncludeCurveRanges(start, stop, m_FloatCurves);
    // The last object key is held for one frame, so it adds to the length: at 60 samples per
    // second a last key at 1.0 gives a stop of about 1.0167. Empty curves are skipped because
    // front() and back() need a key.
    for (const PPtrCurve& curve : m_PPtrCurves)
        if (!curve.curve.empty())
            IncludeRange(start, stop, curve.curve.front().time, curve.curve.back().time + 1.0f / m_SampleRate);
    // Events are kept in time order, so the first and last bound all of them. An infinite or NaN
    // time is left out of the range.
    if (!m_Events.empty())
    {
        if (std::isfinite(m_Events.front().time))
            start = std::min(start, m_Events.front().time);
        if (std::isfinite(m_Events.back().time))
            stop = std::max(stop, m_Events.back().time);
    }
    // Neither bound was touched, so the clip has no timed content and gets a one second range
    // instead of infinities.
    if (start > kLargestFloat && stop < -kLargestFloat)
    {
        start = 0.0f;
        stop = 1.0f;
    }
    m_CachedRange = {start, stop};
    return m_CachedRange;
}

float AnimationClip::GetLength() const
{
    // The cast lets a const query fill the range cache. A clip running from 1 to 3 seconds answers
    // 3, not 2.
    return const_cast<AnimationClip*>(this)->GetRange().second;
}

bool AnimationClip::IsEmpty() const
{
    return m_MuscleClip == nullptr || m_MuscleClip->m_ValueArrayDeltaCount == 0;
}

void AnimationClip::SetMuscleClip(ClipMuscleConstant* muscleClip, uint32_t size)
{
    m_MuscleClip = muscleClip;
    // Keeps the size at 0 whenever the pointer is null; HasMuscleClip requires both to be set.
    m_MuscleClipSize = muscleClip != nullptr ? size : 0;
    m_CachedRange = kRangeNotComputed;
}

void AnimationClip::ReleaseMuscleClip()
{
    // The pointer is dropped before the allocator frees the blocks it may point into. A muscle
    // clip that the caller owns is merely forgotten here.
    m_MuscleClip = nullptr;
    m_MuscleClipSize = 0;
    m_ClipAllocator.ReleaseAll();
    // The bindings describe values of the released muscle clip and would be meaningless without
    // it. Assigning new arrays replaces the old storage rather than just setting the count to 0.
    m_ClipBindingConstant.genericBindings = dynamic_array<GenericBinding>(kMemDynamicArray);
    m_ClipBindingConstant.pptrCurveMapping = dynamic_array<ObjectReferenceByID>(kMemDynamicArray);
}

void AnimationClip::ClipWasModified(bool releaseMuscleClip)
{
    // Released before anyone is told, so listeners that look at the clip during the notification
    // no longer find the old compiled data.
    if (releaseMuscleClip)
        ReleaseMuscleClip();
    NotifyObjectUsers(kDidModifyMotion);
    m_CachedRange = kRangeNotComputed;
    CallClipChangedCallback(this);
}

// Starts from zeroed counters, so nothing accumulates across calls. Without a usable muscle clip
// only the size is filled in.
void AnimationClip::GetStats(AnimationClipStats& out) const
{
    out = AnimationClipStats();
    out.size = int32_t(m_MuscleClipSize);
    if (!HasMuscleClip())
        return;
    const TypeRecord* animator = FindAnimatorType();
    for (const GenericBinding& binding : m_ClipBindingConstant.genericBindings)
    {
        const TypeRecord* type = GetTypeRegistry() != nullptr ? FindTypeByClassID(binding.typeID) : nullptr;
        if (type != nullptr && type == &Transform::s_TypeRecord)
        {
            // One Transform binding drives a whole vector or quaternion, and totalCurves counts
            // its components: one position and one rotation binding give 3 + 4 = 7. Other
            // attributes on a Transform add nothing.
            switch (binding.attribute)
            {
                case 1: out.positionCurves += 1; out.totalCurves += 3; break;
                case 2: out.quaternionCurves += 1; out.totalCurves += 4; break;
                case 3: out.scaleCurves += 1; out.totalCurves += 3; break;
                case 4: out.eulerCurves += 1; out.totalCurves += 3; break;
                default: break;
            }
            continue;
        }
        // Object references are tested first, so such a binding on an Animator counts as a pptr
        // curve and not as a muscle curve.
        if (binding.isPPtrCurve)
            out.pptrCurves += 1;
        else if (type != nullptr && type == animator && binding.customType == kMuscleCustomType)
            out.muscleCurves += 1;
        else
            out.genericCurves += 1;
        out.totalCurves += 1;
    }
    // These count curves by how the compiled clip stores them, independently of the binding counts
    // above.
    if (const Clip* clip = m_MuscleClip->m_Clip.Get())
    {
        out.constantCurves = int32_t(clip->m_ConstantClip.curveCount);
        out.denseCurves = int32_t(clip->m_DenseClip.m_CurveCount);
        out.streamCurves = int32_t(clip->m_StreamedClip.curveCount);
    }
}

void AnimationClip::CompressRotationCurves(dynamic_array<CompressedAnimationCurve>& out) const
{
    out.resize_initialized(m_RotationCurves.size());
    bool reported = false;
    for (size_t i = 0; i < m_RotationCurves.size(); ++i)
    {
        const QuaternionCurve& curve = m_RotationCurves[i];
        // A false return means the curve could not be compressed as it is; the retry works on a
        // copy, so the clip's own keys keep their times.
        if (!out[i].CompressQuaternionCurve(curve))
        {
            // The compressed times count from 0: keys before it move to 0 rather than
            // the curve being lost (the message below says it may look wrong).
            QuaternionCurve fromZero = curve;
            auto& keys = fromZero.curve.GetKeysForEditing();
            for (auto& key : keys)
                if (key.time < 0.0f)
                    key.time = 0.0f;
            // The keys were changed in place behind the curve's back, so its cached evaluation
            // data must go.
            fromZero.curve.InvalidateCache();
            out[i].CompressQuaternionCurve(fromZero);
        }
        // Tests the original curve, not the shifted copy. Looking at the first key is enough
        // because keys are in time order, and a time such as -0.000001 is passed over as rounding.
        if (!reported && curve.curve.GetKeyCount() > 0 && curve.curve.GetKey(0).time < kNegativeTimeEpsilon)
        {
            reported = true;
            EngineString message = FormatString("Animation Clip %s contains negative time keys. This may cause your animation to look wrong, "
                                                "as negative time keys are not supported in compressed animation clips!",
                GetName());
            LogMessage(message.c_str(), 0, "", 2557, 4, GetInstanceID());
        }
    }
}

void AnimationClip::SetRotationCurvesFromCompressed(const dynamic_array<CompressedAnimationCurve>& compressed)
{
    m_RotationCurves.resize(compressed.size());
    for (size_t i = 0; i < compressed.size(); ++i)
        compressed[i].DecompressQuaternionCurve(m_RotationCurves[i]);
}

template<class TransferFunction>
void AnimationClipBindingConstant::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(genericBindings, "genericBindings");
    transfer.Align();
    transfer.Transfer(pptrCurveMapping, "pptrCurveMapping");
    transfer.Align();
}

// Handles the plain and the compressed list as two neighbouring fields. m_Compressed chooses which
// one carries the data, so it must already have been transferred. Except when the compressed field
// is left out, both are present, which keeps the stored layout the same.
template<class TransferFunction>
void AnimationClip::TransferRotationCurves(TransferFunction& transfer)
{
    const bool leaveOutCompressed = m_Compressed && (transfer.GetFlags() & kLeaveOutOptionalData) != 0;
    if constexpr (IsRemapTransfer<TransferFunction>())
        return; // rotation curves hold no references
    else if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        // Empty locals are enough to describe the fields; their names, order and alignment must
        // match the branches below.
        QuaternionCurves rotations;
        dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
        transfer.Transfer(rotations, "m_RotationCurves", kHideInEditorMask);
        transfer.Align();
        if (!leaveOutCompressed)
        {
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
            transfer.Align();
        }
    }
    else if (!m_Compressed)
    {
        transfer.Transfer(m_RotationCurves, "m_RotationCurves", kHideInEditorMask);
        transfer.Align();
        // An empty list that holds the place of the compressed field.
        dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
        transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
        transfer.Align();
    }
    else
    {
        // For a compressed clip the plain field is written empty, and anything read from it is
        // discarded with this local.
        QuaternionCurves rotations;
        transfer.Transfer(rotations, "m_RotationCurves", kHideInEditorMask);
        transfer.Align();
        if (leaveOutCompressed)
            return;
        dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
        if constexpr (TransferFunction::IsWriting())
            CompressRotationCurves(compressed);
        transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            if (transfer.DidReadLastField())
                SetRotationCurvesFromCompressed(compressed);
    }
}

template<class TransferFunction>
void AnimationClip::TransferMuscleClip(TransferFunction& transfer)
{
    // Makes the clip's allocator available to the nested transfers, so it must be set before the
    // muscle clip is handled. Transfer clears it again at the end.
    transfer.SetUserData(static_cast<RuntimeAllocator*>(&m_ClipAllocator));
    transfer.Transfer(m_MuscleClipSize, "m_MuscleClipSize");
    if constexpr (IsRemapTransfer<TransferFunction>())
        return; // the muscle clip holds no references
    else if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        ClipMuscleConstant prototype;
        transfer.Transfer(prototype, "m_MuscleClip");
    }
    else
    {
        // Runs for writing too: a clip without compiled data gets a default muscle clip so that
        // the field can be stored. Its size stays 0, so HasMuscleClip still answers false.
        if (m_MuscleClip == nullptr)
        {
            // The stored size only sizes the first block: a size beyond the object's
            // stored bytes cannot be the blob's and is cut to them.
            size_t reserve = m_MuscleClipSize;
            if constexpr (TransferFunction::IsReading())
            {
                const CachedReader& reader = transfer.GetCachedReader();
                // The comparison guards the unsigned subtraction against wrapping. For a range
                // from 100 to 600 the limit is 500, so a stored size of 9000 reserves 500.
                const size_t stored = reader.GetRangeEnd() > reader.GetRangeStart() ? reader.GetRangeEnd() - reader.GetRangeStart() : 0;
                if (reserve > stored)
                    reserve = stored;
            }
            m_ClipAllocator.Reserve(reserve);
            m_MuscleClip = NewClipMuscleConstant(m_ClipAllocator, 16);
        }
        if (m_MuscleClip != nullptr)
            transfer.Transfer(*m_MuscleClip, "m_MuscleClip");
    }
}

// Renames only float curves of the Animator whose attribute matches a table entry exactly; the
// component suffix is kept, so "MotionQ.w" becomes "RootQ.w".
void AnimationClip::RenameOldRootCurves()
{
    static const char* const kRenames[][2] = {{"MotionT.x", "RootT.x"}, {"MotionT.y", "RootT.y"}, {"MotionT.z", "RootT.z"},
        {"MotionQ.x", "RootQ.x"}, {"MotionQ.y", "RootQ.y"}, {"MotionQ.z", "RootQ.z"}, {"MotionQ.w", "RootQ.w"}};
    const TypeRecord* animator = FindAnimatorType();
    if (animator == nullptr)
        return;
    for (FloatCurve& curve : m_FloatCurves)
    {
        if (curve.type != animator)
            continue;
        for (const auto& rename : kRenames)
            if (curve.attribute == rename[0])
            {
                curve.attribute.assign(rename[1], strlen(rename[1]));
                break;
            }
    }
}

// The order of the calls is the stored layout, so changing it changes the format. The Align calls
// pad after the flags and lists and belong to that layout.
template<class TransferFunction>
void AnimationClip::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.SetVersion(6);
    transfer.Transfer(m_Legacy, "m_Legacy");
    transfer.Transfer(m_Compressed, "m_Compressed", 0x10);
    transfer.Transfer(m_UseHighQualityCurve, "m_UseHighQualityCurve", 0x10);
    transfer.Align();
    TransferRotationCurves(transfer);
    transfer.Transfer(m_EulerCurves, "m_EulerCurves", kHideInEditorMask);
    transfer.Align();
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", kHideInEditorMask);
    transfer.Align();
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kHideInEditorMask);
    transfer.Align();
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kHideInEditorMask);
    transfer.Align();
    transfer.Transfer(m_PPtrCurves, "m_PPtrCurves", kHideInEditorMask);
    transfer.Align();
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    cliprecords::BoundsField bounds{&m_Bounds};
    transfer.Transfer(bounds, "m_Bounds");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        // Needs the float curves read above: with no muscle clip yet, IsHumanMotion judges by
        // them. Human clips keep their "Motion" curve names.
        if (transfer.IsVersionAtMost(4) && !IsHumanMotion())
            RenameOldRootCurves();
        // Up to version 5 the animation type decides, overriding the m_Legacy value transferred
        // above: 1 makes the clip legacy, any other value does not.
        if (transfer.IsVersionAtMost(5))
        {
            int32_t animationType = 1;
            transfer.Transfer(animationType, "m_AnimationType");
            m_Legacy = animationType == 1;
        }
    }
    TransferMuscleClip(transfer);
    transfer.Transfer(m_ClipBindingConstant, "m_ClipBindingConstant");
    transfer.Transfer(m_Events, "m_Events", kHideInEditorMask);
    transfer.Align();
    // The allocator pointer belongs to this clip and must not remain in the transfer for whatever
    // it handles next.
    transfer.SetUserData(nullptr);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AnimationClip)

void RegisterAnimationClipType()
{
    // The type is registered with Motion as its base. The factory and the class initializer have
    // to be filled in before RegisterType receives the record.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &AnimationClip::s_TypeRecord, &Motion::s_TypeRecord, "AnimationClip", "", AnimationClip::kClassID, int32_t(sizeof(AnimationClip)), false, false);
    s_Info.factory = ProduceObjectOfClass<AnimationClip>;
    s_Info.initializeClass = AnimationClip::InitializeClass;
    s_Info.module = "Animation";
    TypeRegistry::RegisterType(s_Info);
}
