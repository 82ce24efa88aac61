// The Animator's recorder as scripts drive it: its speed, recording frames of the
// avatar and controller memories, and playing them back from a time.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/statemachine/Controller.h"

void Animator::SetSpeed(float speed)
{
    // A negative speed is kept only while the recorder records or plays back: with it off, -2
    // becomes 0.
    m_Speed = m_RecorderMode == kRecorderOff && speed < 0.0f ? 0.0f : speed;
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (GetRuntimeAnimatorController() != nullptr && playable != nullptr && playable->GetMemory() != nullptr)
    {
        // Recording backwards puts the controller in playback; RecordFrame takes no frames at such
        // a speed either.
        playable->GetMemory()->m_InPlayback = m_RecorderMode == kRecorderRecord && m_Speed < 0.0f;
        playable->GetControllerInput()->m_Speed = m_Speed;
    }
}

void Animator::StartRecording(int32_t frameCount)
{
    if (!m_AvatarBinding.m_Initialised)
        return;
    CompactMemories();
    if (m_RecorderMode == kRecorderPlayback)
        return;
    // Init drops the frames held, so a second call while recording starts again from nothing.
    m_Recorder.Init(frameCount);
    m_RecorderMode = kRecorderRecord;
}

void Animator::StopRecording()
{
    // Only the mode changes. The recorded frames stay in m_Recorder, ready for a later
    // StartPlayback.
    m_RecorderMode = kRecorderOff;
}

void Animator::StartPlayback()
{
    // Recording has to be stopped first, just as StartRecording does not leave playback.
    if (m_RecorderMode == kRecorderRecord)
        return;
    m_RecorderMode = kRecorderPlayback;
    if (AnimatorControllerPlayable* playable = GetControllerPlayable(); playable != nullptr && playable->GetMemory() != nullptr)
        playable->GetMemory()->m_InPlayback = true;
}

void Animator::StopPlayback()
{
    // With the recorder off a negative speed is no longer allowed, so the rule of SetSpeed is
    // applied here too.
    m_Speed = m_Speed < 0.0f ? 0.0f : m_Speed;
    m_RecorderMode = kRecorderOff;
    if (AnimatorControllerPlayable* playable = GetControllerPlayable(); playable != nullptr && playable->GetMemory() != nullptr)
        playable->GetMemory()->m_InPlayback = false;
}

void Animator::SetPlaybackTime(float time)
{
    if (!m_IsInitialized || GetControllerPlayable() == nullptr || m_RecorderMode != kRecorderPlayback)
        return;
    EnsureInitialized();
    SeekPlayback(time);
}

void Animator::CompactMemories()
{
    // The avatar memory is one flat record already; the controller's is packed.
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (GetRuntimeAnimatorController() != nullptr && playable != nullptr)
        playable->CompactMemory();
}

void Animator::SeekPlayback(float time)
{
    // Seeking also moves the recorder's current index, so a recording continued from there would
    // follow the frame found.
    const AnimatorRecorder::SeekResult frame = m_Recorder.Seek(time);
    if (frame.avatar == nullptr || m_AvatarBinding.m_Memory == nullptr)
    {
        m_PlaybackDelta = 0.0f;
        m_PlaybackTime = 0.0f;
        return;
    }
    CompactMemories();
    m_PlaybackTime = time;
    *m_AvatarBinding.m_Memory = *frame.avatar;
    // What the frame lacks to the time asked for: a frame at 1.20 sought with 1.25 leaves 0.05. It
    // is negative when the time lies before the oldest frame kept.
    m_PlaybackDelta = time - frame.time;
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (playable != nullptr && frame.controller != nullptr)
        playable->RestoreMemory(*frame.controller);
}

void Animator::RecordFrame(float deltaTime)
{
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (GetRuntimeAnimatorController() == nullptr || playable == nullptr || m_RecorderMode != kRecorderRecord || m_Speed < 0.0f ||
        m_AvatarBinding.m_Memory == nullptr)
        return;
    // Frames are spaced in scaled time: a 0.02 s step at speed 2 adds 0.04. Negative speeds were
    // refused above, so with steps of zero or more the frame times never fall, and the walk in
    // Seek relies on that.
    m_Recorder.Record(*m_AvatarBinding.m_Memory, playable->GetMemory(), deltaTime * m_Speed);
}
