#pragma once

#include "Modules/animation/clips/AnimationClip.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/ManagedReference.h"

#include <cstdint>
#include <map>

class Object;
class Transform;
struct AnimationEvent;
template<typename T>
class AnimationCurveTpl;

// The playback state of one clip inside a legacy Animation component: the clip time
// (unwrapped and wrapped), speed, weight and its fade, layer, the event cursor, and
// the transforms the state may drive. A plain class owned by its component, which
// updates it once a frame and samples its clip while its weight counts. Event
// callbacks run inside the update and may set the state's time, speed or weight or
// stop it: the cursor states and the comparison of the wrapped time before and after
// each event keep the step consistent. Main thread only.
class AnimationState
{
public:
    enum CursorState : uint8_t
    {
        kCursorReady = 0,
        kCursorLocate = 2,
        kCursorNoneAhead = 4,
        kCursorResting = 6,
    };
    enum DirtyBits : int32_t
    {
        kDirtyCurves = 1,
        kDirtyLayer = 2,
    };
    // The weight a state stopped in this frame is sampled with once more: just above
    // the 0.0001 that counts (float bits 0x38D1ECC8).
    static constexpr float kSampleAtStopWeight = 0.000100100006f;

    AnimationState();
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    void Init(const EngineString& name, AnimationClip* clip, double globalTime, int32_t wrapMode, bool isClone);
    // Releases the curves, names, mixing transforms and the clip link.
    void Cleanup();

    static float WrapTime(float start, float stop, int32_t wrapMode, float time) { return WrapAnimationTime(start, stop, wrapMode, time); }
    void SetTime(float time);
    void SetSpeed(float speed);
    void SetWrapMode(int32_t wrapMode);
    // Enabling restarts the time reference at the game's current time.
    void SetEnabled(bool enabled);
    void SetWeightTarget(float target, float length, bool stopWhenFaded);
    void SetWeightImmediate(float weight, bool stopWhenFaded);
    void SetFadeOutLength(float length) { m_FadeOutLength = length; }
    void Stop();
    // One frame step; true when a fade end stopped the state in it.
    bool UpdateAnimationState(double globalTime, Object* target);
    // Fires the events between the wrapped time and `to`; false when a callback
    // changed the time or the direction.
    bool FireEvents(bool forward, Object* target, bool reversed, float to, float bound, float base);

    void AddMixingTransform(Transform* transform, bool recursive);
    void RemoveMixingTransform(Transform& transform);
    bool ShouldMixTransform(Transform* transform) const;

    typedef const void* CurvePointer;
    void AllocateCurves(int32_t count);
    void ShareCurves(AnimationState& other);
    void ReleaseCurves();
    CurvePointer* GetCurves() const { return m_Curves; }

    void BeginSampleAtStop();
    void EndSampleAtStop();

    // Installed as the clips' clip-changed callback by the legacy module.
    static void OnClipChanged(AnimationClip* clip, AnimationStateListNode& users);
    static void RegisterClipCallback() { AnimationClip::SetClipChangedCallback(OnClipChanged); }
    static void UnregisterClipCallback() { AnimationClip::SetClipChangedCallback(nullptr); }
    // Delivers one event for a state to the target's scripts; set by the scripting
    // side, null while there is none.
    typedef void (*EventDelivery)(const AnimationEvent& event, Object* target, AnimationState& state);
    static void SetEventDelivery(EventDelivery delivery);

    bool IsEnabled() const { return (m_Flags & kEnabled) != 0; }
    bool IsFading() const { return (m_Flags & kFading) != 0; }
    bool GetStopWhenFaded() const { return (m_Flags & kStopWhenFaded) != 0; }
    bool IsAutoCleanup() const { return (m_Flags & kAutoCleanup) != 0; }
    void SetAutoCleanup(bool value) { SetFlag(kAutoCleanup, value); }
    bool IsDestroyPending() const { return (m_Flags & kDestroyPending) != 0; }
    void SetDestroyPending(bool value) { SetFlag(kDestroyPending, value); }
    bool HasEvents() const { return (m_Flags & kHasEvents) != 0; }
    bool IsClone() const { return m_IsClone; }
    CursorState GetCursorState() const { return m_EventCursor; }
    int32_t GetEventIndex() const { return m_EventIndex; }

    float GetWeight() const { return m_Weight; }
    void SetWeight(float weight) { m_Weight = weight; }
    float GetTargetWeight() const { return m_TargetWeight; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    float GetWrappedTime() const { return m_WrappedTime; }
    float GetLastWrappedTime() const { return m_LastWrappedTime; }
    double GetTime() const { return m_Time; }
    float GetNormalizedTime() const { return float(m_Time / double(m_ClipStopTime)); }
    float GetSpeed() const { return m_Speed; }
    float GetSyncedSpeed() const { return m_SyncedSpeed; }
    void SetSyncedSpeed(float speed) { m_SyncedSpeed = speed; }
    float GetNormalizedSpeed() const { return m_Speed / m_ClipStopTime; }
    // Scripts' normalized speed: speed and synced speed only (the end time and the
    // cursor stay).
    void SetNormalizedSpeed(float speed) { m_Speed = m_SyncedSpeed = speed * m_ClipStopTime; }
    float GetEndTime() const { return m_EndTime; }
    float GetLength() const { return m_ClipStopTime; }
    float GetClipStartTime() const { return m_ClipStartTime; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    int32_t GetLayer() const { return m_Layer; }
    void SetLayer(int32_t layer)
    {
        m_Layer = layer;
        m_DirtyMask |= kDirtyLayer;
    }
    int32_t GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int32_t mode) { m_BlendMode = mode; }
    int32_t GetDirtyMask() const { return m_DirtyMask; }
    void ClearDirtyMask() { m_DirtyMask = 0; }
    AnimationClip* GetClip() const { return m_Clip; }
    const EngineString& GetName() const { return m_Name; }
    void SetName(const EngineString& name) { m_Name = name; }
    const EngineString& GetParentName() const { return m_ParentName; }
    // The state's managed wrapper (QuarnEngine.AnimationState). It is the first member,
    // so a wrapper's native pointer (the reference record) is the state's address too.
    ManagedReference& GetManagedReference() { return m_ManagedReference; }
    void SetParentName(const EngineString& name) { m_ParentName = name; }

private:
    enum Flags : uint8_t
    {
        kFading = 1,
        kEnabled = 2,
        kStopWhenFaded = 4,
        kAutoCleanup = 8,
        kOwnsCurves = 16,
        kFadeOutBegun = 32,
        kDestroyPending = 64,
        kHasEvents = 128,
    };
    void SetFlag(uint8_t flag, bool value) { m_Flags = value ? uint8_t(m_Flags | flag) : uint8_t(m_Flags & ~flag); }
    float Wrap(float time) const { return WrapAnimationTime(m_ClipStartTime, m_ClipStopTime, m_WrapMode, time); }
    void UpdateEndTime();
    // The fade's end: the target weight, and a stop when asked; true when it stopped.
    bool EndFade();
    void StopAfterFade();
    void LeaveClipList();

    struct ClipLink : AnimationStateListNode
    {
        AnimationState* owner = nullptr;
    };

    ManagedReference m_ManagedReference;
    CurvePointer* m_Curves = nullptr;
    float m_Weight = 0.0f;
    float m_WrappedTime = 0.0f;
    double m_Time = 0.0;
    double m_LastGlobalTime = 0.0;
    int32_t m_Layer = 0;
    float m_Speed = 1.0f;
    float m_SyncedSpeed = 1.0f;
    float m_EndTime = 0.0f;
    float m_FadeOutLength = 0.0f;
    float m_TargetWeight = 0.0f;
    uint8_t m_Flags = 0;
    bool m_IsClone = false;
    CursorState m_EventCursor = kCursorLocate;
    int32_t m_EventIndex = -1;
    int32_t m_DirtyMask = 0;
    int32_t m_WrapMode = 0;
    int32_t m_BlendMode = 0;
    float m_FadeSpeed = 0.0f;
    float m_LastWrappedTime = 0.0f;
    float m_SavedWeight = 0.0f;
    float m_ClipStartTime = 0.0f;
    float m_ClipStopTime = 0.0f;
    AnimationClip* m_Clip = nullptr;
    ClipLink m_ClipLink;
    EngineString m_Name;
    EngineString m_ParentName;
    std::map<int32_t, bool> m_MixingTransforms;
};
