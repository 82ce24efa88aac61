#pragma once

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/clips/ClipCurves.h"
#include "Modules/animation/clips/Motion.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <utility>

struct ClipMuscleConstant;
struct CompressedAnimationCurve;

// The link a legacy animation state keeps in the list of states that play a clip;
// the clip holds the list's head. An empty list's head points to itself.
struct AnimationStateListNode
{
    AnimationStateListNode* next = nullptr;
    AnimationStateListNode* previous = nullptr;
    bool IsLinked() const { return next != nullptr; }
};

// What the compiled muscle clip's values drive: one binding per value, and the objects
// its object-reference curves select among (instance ids).
struct AnimationClipBindingConstant
{
    dynamic_array<GenericBinding> genericBindings{kMemDynamicArray};
    dynamic_array<ObjectReferenceByID> pptrCurveMapping{kMemDynamicArray};

    static const char* GetTypeString() { return "AnimationClipBindingConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Counters of what a clip's compiled muscle clip holds, summed by the Animator.
struct AnimationClipStats
{
    int32_t size = 0;
    int32_t positionCurves = 0;
    int32_t quaternionCurves = 0;
    int32_t eulerCurves = 0;
    int32_t scaleCurves = 0;
    int32_t muscleCurves = 0;
    int32_t genericCurves = 0;
    int32_t pptrCurves = 0;
    int32_t totalCurves = 0;
    int32_t constantCurves = 0;
    int32_t denseCurves = 0;
    int32_t streamCurves = 0;
};

class AnimationClip;
class GameObject;
// Told of every change of a clip (clip set) and of its destruction (clip null), with
// the clip's list of legacy states.
typedef void (*AnimationClipChangedCallback)(AnimationClip* clip, AnimationStateListNode& states);

// One animation: the curves that drive transforms and other properties along paths
// of a hierarchy, the events fired at their times, the sample rate, default wrap
// mode and local bounds, and for the Animator the compiled muscle clip with the table
// of what its values drive. Every content change goes through ClipWasModified, which
// drops the compiled data, tells the users and the legacy states, and clears the
// range cache. Main thread, except the read transfer on the loading thread.
class AnimationClip : public Motion
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 74;
    // The script wrap modes.
    enum WrapMode : int32_t
    {
        kWrapDefault = 0,
        kWrapOnce = 1,
        kWrapLoop = 2,
        kWrapPingPong = 4,
        kWrapClampForever = 8,
    };

    AnimationClip(MemoryLabel label, CreationMode mode);
    ~AnimationClip() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    // Announces the clip to its users and states; clears the range cache.
    void Awake(int32_t mode) override;
    void CheckConsistency() override {}
    // Users hear of a rename; nothing else happens.
    void SetName(const char* name) override;
    // Compressed clips carry their rotation curves compressed; a read creates the
    // muscle clip in the clip's allocator, reserving at most the object's stored bytes.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float GetAverageDuration() const override;
    float GetAverageAngularSpeed() const override;
    Vector3f GetAverageSpeed() const override;
    float GetApparentSpeed() const override;
    bool IsHumanMotion() const override;
    bool IsLooping() const override;
    bool IsLegacy() const override { return m_Legacy; }
    // A new array (label "DynamicArray") holding this clip's instance id.
    virtual dynamic_array<int32_t> GetAnimationClips() const;

    // Registers the renamed stored fields of older clips.
    static void InitializeClass();
    static void SetClipChangedCallback(AnimationClipChangedCallback callback);
    static AnimationClipChangedCallback GetClipChangedCallback();

    float GetSampleRate() const { return m_SampleRate; }
    // A rate below 0.00001 is refused with a plain log entry and changes nothing.
    void SetSampleRate(float rate);
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    const AABB& GetBounds() const { return m_Bounds; }
    void SetBounds(const AABB& bounds) { m_Bounds = bounds; }
    void SetLegacy(bool legacy) { m_Legacy = legacy; }
    bool GetCompressed() const { return m_Compressed; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    bool GetUseHighQualityCurve() const { return m_UseHighQualityCurve; }

    // (start, stop) in seconds, cached until the next change; (0, 0) before the first
    // Awake, (0, 1) for a clip with nothing in it.
    std::pair<float, float> GetRange();
    // The stop time (not stop - start).
    float GetLength() const;
    bool IsEmpty() const;
    bool HasMuscleClip() const { return m_MuscleClip != nullptr && m_MuscleClipSize != 0; }
    // Null without a muscle clip.
    const ClipMuscleConstant* GetMuscleClipConstant() const { return HasMuscleClip() ? m_MuscleClip : nullptr; }
    // Installs a compiled muscle clip of the given byte size: one the read or the
    // builder made in GetClipAllocator(), or one the caller keeps alive longer than the
    // clip. The range cache is cleared; nothing is sent.
    void SetMuscleClip(ClipMuscleConstant* muscleClip, uint32_t size);
    uint32_t GetMuscleClipSize() const { return m_MuscleClipSize; }
    void ReleaseMuscleClip();
    ChunkedBlobAllocator& GetClipAllocator() { return m_ClipAllocator; }
    AnimationClipBindingConstant& GetBindingConstant() { return m_ClipBindingConstant; }
    const AnimationClipBindingConstant& GetBindingConstant() const { return m_ClipBindingConstant; }

    // The one road of every content change; releaseMuscleClip false keeps the compiled
    // data.
    void ClipWasModified(bool releaseMuscleClip = true);
    void GetStats(AnimationClipStats& out) const;

    // One compressed curve per rotation curve; the first negative key time (below
    // -0.00001) is reported once per call.
    void CompressRotationCurves(dynamic_array<CompressedAnimationCurve>& out) const;
    void SetRotationCurvesFromCompressed(const dynamic_array<CompressedAnimationCurve>& compressed);

    // Curve editing by binding path (legacy clips only). Transform properties go to
    // the whole-vector lists by prefix ("m_LocalPosition.x", "localScale.y" ...), one
    // component merged in or the whole curve removed (curve null); everything else is
    // a float curve keyed by class, path, attribute and script. Refusals log one error.
    void SetCurve(const EngineString& path, const TypeRecord* type, int32_t script, const EngineString& attribute, const AnimationCurve* curve,
        bool notify);
    // Only the "m_" names of exactly Transform read the vector lists (Euler never).
    bool GetCurve(const EngineString& path, const TypeRecord* type, int32_t script, const EngineString& attribute, AnimationCurve& out) const;
    // Every curve list emptied (the events stay), then ClipWasModified.
    void ClearCurves();
    // The hemisphere fix on every rotation curve; only the states hear of it.
    void EnsureQuaternionContinuity();
    // Copies appended without looking for an equal key; nothing is sent.
    void AddRotationCurve(const AnimationCurveQuaternion& curve, const EngineString& path);
    void AddEulerCurve(const AnimationCurveVector3& curve, const EngineString& path);
    void AddPositionCurve(const AnimationCurveVector3& curve, const EngineString& path);
    void AddScaleCurve(const AnimationCurveVector3& curve, const EngineString& path);
    void AddFloatCurve(const AnimationCurve& curve, const EngineString& path, const TypeRecord* type, const EngineString& attribute);

    // Events stay in time order: a new one goes before those of the same time. Users
    // hear of a change of the stop time (or of any change of a legacy clip) as a
    // modification, of other changes as an events change.
    void AddEvent(const AnimationEvent& event);
    void SetEvents(const AnimationEvent* events, size_t count);
    // Delivers one event to the target (the Animator fires through it); set by the
    // module that delivers events to scripts, null while there is none.
    typedef void (*EventDelivery)(const AnimationEvent& event, Object* target, const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo);
    static void SetEventDelivery(EventDelivery delivery);
    struct EventInfo
    {
        float time = 0.0f;
        float previousTime = 0.0f;
        const AnimatorStateInfo* stateInfo = nullptr;
        const AnimatorClipInfo* clipInfo = nullptr;
        float speed = 1.0f;
        // Events at time 0 fire on the last of several passes too.
        bool fireEventsAtZeroOnLastPass = false;
    };
    // The events that playback passed from previousTime to time, looping passes
    // included. Each delivery gets a copy of its event, and the count is read again
    // after each one: scripts may change the list from inside.
    void FireAnimationEvents(const EventInfo& info, Object* target);

    // Poses the GameObject's hierarchy as the clip's legacy curves give it at the
    // time, wrapped into the clip's range by the wrap mode; every curve is bound
    // afresh. An Animator that samples the clip does it instead. A non-legacy clip
    // logs an error and is sampled as far as its legacy lists go.
    static void SampleAnimation(GameObject& gameObject, AnimationClip& clip, int32_t wrapMode, float time);
    // The Animator's sampling (true: done); set by the module that has Animators.
    typedef bool (*AnimatorSampler)(GameObject& gameObject, AnimationClip& clip, float time);
    static void SetAnimatorSampler(AnimatorSampler sampler);

    // Appends the curves of source cut to [start, end] (either order), shifted to 0,
    // once-wrapped, and with the loop flag closed by a key one frame after the end.
    static void CopyCurvesInRange(const AnimationClip& source, AnimationClip& destination, bool addLoopFrame, float start, float end);
    // The five keyed lists copied whole.
    static void CopyCurves(const AnimationClip& source, AnimationClip& destination);

    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetEulerCurves() { return m_EulerCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    PPtrCurves& GetPPtrCurves() { return m_PPtrCurves; }
    AnimationEvents& GetEvents() { return m_Events; }
    const QuaternionCurves& GetRotationCurves() const { return m_RotationCurves; }
    const Vector3Curves& GetPositionCurves() const { return m_PositionCurves; }
    const Vector3Curves& GetScaleCurves() const { return m_ScaleCurves; }
    const Vector3Curves& GetEulerCurves() const { return m_EulerCurves; }
    const FloatCurves& GetFloatCurves() const { return m_FloatCurves; }
    const AnimationEvents& GetEvents() const { return m_Events; }
    AnimationStateListNode& GetAnimationStates() { return m_AnimationStates; }

private:
    template<class TransferFunction>
    void TransferRotationCurves(TransferFunction& transfer);
    template<class TransferFunction>
    void TransferMuscleClip(TransferFunction& transfer);
    // Version 4 and older named the root curves of generic clips "Motion".
    void RenameOldRootCurves();
    void CallClipChangedCallback(AnimationClip* clip);
    void EventsChanged(float oldStop);
    void ClearStateList();

    ChunkedBlobAllocator m_ClipAllocator;
    AnimationStateListNode m_AnimationStates;
    float m_SampleRate = 60.0f;
    bool m_Compressed = false;
    bool m_UseHighQualityCurve = true;
    int32_t m_WrapMode = kWrapDefault;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_EulerCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    PPtrCurves m_PPtrCurves;
    AnimationEvents m_Events;
    bool m_Legacy = false;
    ClipMuscleConstant* m_MuscleClip = nullptr;
    uint32_t m_MuscleClipSize = 0;
    AnimationClipBindingConstant m_ClipBindingConstant;
    std::pair<float, float> m_CachedRange{0.0f, 0.0f};
    AABB m_Bounds;
};

// A time mapped into the range (start, stop) by a wrap mode: 2 loops, 4 ping-pongs, 1
// and 8 clamp; any other mode leaves it. Times inside the range stay.
float WrapAnimationTime(float start, float stop, int32_t wrapMode, float time);

void RegisterAnimationClipType();
