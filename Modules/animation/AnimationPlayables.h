#pragma once

// What the state machines see of the Animator that plays them: its message sink and
// views of the part of its playable graph each state machine drives. Per motion set a
// state machine mixer has three inputs: the current state (0), the next state (1) and
// an interrupted pose; the current and next inputs are state mixers whose inputs are
// clip playables, one per blend-tree leaf, followed by one fallback pose input. The
// controller playable implements the views over its animation playables; tests record
// the calls.

#include <cstdint>

class AnimationClip;
class StateClipView;
struct StateMachineMemory;

class StateMachineMessageSink
{
public:
    // False once the Animator is being destroyed: the step stops at once.
    virtual bool IsAnimatorValid() const = 0;
    // Together: whether state machine behaviour messages are wanted now.
    virtual bool WantsStateMachineMessages() const = 0;
    virtual bool AreStateMachineMessagesSuppressed() const = 0;
    // Flag 32 "OnStateMachineEnter" or 64 "OnStateMachineExit" to the behaviours of the
    // machine at fullPathID.
    virtual void SendStateMachineMessage(uint32_t fullPathID, int32_t layerIndex, uint32_t flag) = 0;

protected:
    ~StateMachineMessageSink() = default;
};

// An input of a state mixer, or the interrupted input of a state machine mixer.
class StatePoseView
{
public:
    virtual ~StatePoseView() = default;
    virtual StateClipView* AsClipView() { return nullptr; }

    // When set, the playable takes a snapshot of the Animator's present pose at its
    // next prepare, holds it and clears the flag.
    void RequestPoseCapture() { m_CapturePose = true; }
    bool IsPoseCaptureRequested() const { return m_CapturePose; }
    void ClearPoseCaptureRequest() { m_CapturePose = false; }

private:
    bool m_CapturePose = false;
};

// Plays one clip; the state machine binds the clip and writes the state's timing and
// identity into it every step.
class StateClipView : public StatePoseView
{
public:
    StateClipView* AsClipView() override { return this; }

    virtual void SetClip(AnimationClip* clip) { m_Clip = clip; }
    virtual AnimationClip* GetClip() const { return m_Clip; }
    // Local time in seconds.
    virtual void SetTime(double time) { m_Time = time; }
    double GetTime() const { return m_Time; }

    float m_Speed = 1.0f;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    uint32_t m_StateNameID = 0;
    uint32_t m_StatePathID = 0;
    uint32_t m_StateFullPathID = 0;
    uint32_t m_StateTagID = 0;
    int32_t m_Loop = 0;
    bool m_FootIK = false;
    // The time parameter's previous and current value; -1 previous: none drives the
    // time.
    float m_TimeParameterPrevious = -1.0f;
    float m_TimeParameterCurrent = 0.0f;
    // Seconds.
    double m_PreviousTime = 0.0;
    float m_NormalizedTime = 0.0f;
    bool m_WriteDefaultValues = true;
    // Seconds, at the state's effective speed.
    float m_StateDuration = 0.0f;
    float m_StateSpeed = 1.0f;
    float m_SpeedModifier = 1.0f;
    const StateMachineMemory* m_StateMachineMemory = nullptr;

private:
    AnimationClip* m_Clip = nullptr;
    double m_Time = 0.0;
};

struct StateMixerInput
{
    float m_Weight = 0.0f;
    StatePoseView* m_Playable = nullptr;
};

// Mixes one state's clips; its last input is the fallback pose input.
class StateMixerView
{
public:
    StateMixerView(StateMixerInput* inputs, uint32_t count) : m_Inputs(inputs), m_InputCount(count) {}
    virtual ~StateMixerView() = default;

    virtual uint32_t GetInputCount() const { return m_InputCount; }
    StatePoseView* GetInput(uint32_t index) const { return m_Inputs[index].m_Playable; }
    StateClipView* GetClipInput(uint32_t index) const
    {
        StatePoseView* input = m_Inputs[index].m_Playable;
        return input != nullptr ? input->AsClipView() : nullptr;
    }
    virtual float GetInputWeight(uint32_t index) const { return m_Inputs[index].m_Weight; }
    virtual void SetInputWeight(uint32_t index, float weight) { m_Inputs[index].m_Weight = weight; }

private:
    StateMixerInput* m_Inputs;
    uint32_t m_InputCount;
};

// Cross-fades a state machine's current and next state of one motion set.
class StateMachineMixerView
{
public:
    // The state mixer at input 0 (current) or 1 (next); null when none is connected.
    virtual StateMixerView* GetStateMixer(bool isCurrent) const = 0;
    virtual StatePoseView* GetInterruptedInput() const = 0;
    // Drops the finished transition from the inputs.
    virtual void CleanAfterTransition() = 0;
    // Moves the present blend to the interrupted input and remembers whether the
    // current state had no motion (read back by CurrentStateHadNoMotion).
    virtual void BeginInterruption(bool ikOnFeet, bool currentStateHadNoMotion) = 0;
    virtual bool CurrentStateHadNoMotion() const = 0;
    // Inputs 0 (current) and 1 (next).
    virtual void SetInputWeight(uint32_t index, float weight) = 0;

protected:
    ~StateMachineMixerView() = default;
};
