/*
 * Keeps copies of the avatar and controller memories in order of time and finds the one for a
 * given time. Init empties the store and chooses a ring or a growing buffer, Record puts a frame
 * behind the current index, and Seek walks from the start index to the stop index and makes the
 * frame found the current one, so that recording resumes behind it. The three indices are -1 until
 * the first frame. The recorder owns the copied blocks, and the pointers Seek returns hold only
 * until their frame is overwritten or cleared.
 */
#include "Modules/animation/animator/AnimatorRecorder.h"

#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"
#include "Runtime/threads/Log.h"

namespace
{
// A copy of the record as one relocatable block from the allocator.
template<typename T>
T* StoreCopy(const T& record, RuntimeAllocator& allocator)
{
    // The image is a scratch buffer; the block made from it in the allocator is what outlives the
    // call, and FreeFrame has to return it.
    dynamic_array<uint8_t> image(kMemDynamicArray);
    WriteBlobImage(const_cast<T&>(record), image);
    return CopyBlobImage<T>(image, allocator);
}
} // namespace

AnimatorRecorder::AnimatorRecorder(MemoryLabel label) : m_Allocator(label) {}

AnimatorRecorder::~AnimatorRecorder()
{
    for (RecordedFrame& frame : m_Frames)
        FreeFrame(frame);
}

void AnimatorRecorder::FreeFrame(RecordedFrame& frame)
{
    if (frame.avatar != nullptr)
        m_Allocator.Deallocate(frame.avatar);
    if (frame.controller != nullptr)
        m_Allocator.Deallocate(frame.controller);
    // Emptying the slot makes a second FreeFrame on it harmless.
    frame = RecordedFrame();
}

void AnimatorRecorder::Init(int32_t frameCount)
{
    Clear();
    if (frameCount < 1)
        m_FrameLimit = 0;
    else
    {
        if (frameCount > kMaxFrameCount)
            LogMessage("Could not allocate requested frameCount for Animator Recording. 10000 frames where allocated.", 0, "", 0, 0x200, 0);
        const int32_t count = frameCount < kMaxFrameCount ? frameCount : kMaxFrameCount;
        // All slots of a ring exist from the start, so GetFrameCount gives the ring's size, not
        // the number of frames recorded.
        m_Frames.resize(size_t(count));
        m_FrameLimit = count;
    }
    // Clear leaves the indices alone, so they are reset here; a start of -1 tells Record that its
    // next frame is the first.
    m_StartIndex = -1;
    m_StopIndex = -1;
    m_CurrentIndex = -1;
}

int32_t AnimatorRecorder::NextIndex(int32_t index) const
{
    // In a ring of 5, 4 is followed by 0. From -1 the next index is 0 with or without a ring, and
    // the unbounded limit of 0 never reaches the modulo.
    return m_FrameLimit > 0 ? (index + 1) % m_FrameLimit : index + 1;
}

void AnimatorRecorder::Record(const AvatarMemory& avatar, const ControllerMemory* controller, float deltaTime)
{
    if (m_FrameLimit == -1)
    {
        LogMessage("Could not record Animator. Frame allocation has failed.", 0, "", 0, 0x200, 0);
        return;
    }
    RecordedFrame frame;
    // The previous time has to be read before the index moves and the slot is freed: in a ring of
    // one frame, the old and the new frame share a slot.
    frame.time = m_StartIndex == -1 ? 0.0f : deltaTime + m_Frames[size_t(m_CurrentIndex)].time;
    frame.avatar = StoreCopy(avatar, m_Allocator);
    frame.controller = controller != nullptr ? StoreCopy(*controller, m_Allocator) : nullptr;
    // In a ring of 3 the fourth frame goes to slot 0; the start, also 0, moves to 1, and the order
    // becomes 1, 2, 0.
    const int32_t i = NextIndex(m_CurrentIndex);
    m_CurrentIndex = i;
    // A full ring drops its oldest frame; the first frame starts the buffer at 0.
    if (m_StartIndex == i || m_StartIndex == -1)
        m_StartIndex = NextIndex(m_StartIndex);
    m_StopIndex = i;
    if (m_FrameLimit > 0)
    {
        FreeFrame(m_Frames[size_t(i)]);
        m_Frames[size_t(i)] = frame;
    }
    else
    {
        // After a seek back the new frame follows the one found, as in a ring: the later
        // frames, which the walk from the start to the newest no longer reaches, go.
        for (size_t later = size_t(i); later < m_Frames.size(); ++later)
            FreeFrame(m_Frames[later]);
        // After a seek to frame 2 of 0 to 5, i is 3: frames 3 to 5 are freed, the buffer shrinks
        // to three and the new frame lands at 3.
        m_Frames.resize(size_t(i));
        m_Frames.push_back(frame);
    }
}

AnimatorRecorder::SeekResult AnimatorRecorder::Seek(float time)
{
    SeekResult result;
    if (m_StartIndex == -1)
        return result;
    // With frames at 0, 0.1 and 0.2, a time of 0.15 ends on the second. Of frames with equal times
    // the last is taken.
    int32_t chosen = m_StartIndex;
    for (int32_t i = m_StartIndex;; i = NextIndex(i))
    {
        if (m_Frames[size_t(i)].time > time)
            break;
        chosen = i;
        if (i == m_StopIndex)
            break;
    }
    m_CurrentIndex = chosen;
    RecordedFrame& frame = m_Frames[size_t(chosen)];
    // The controller rebuilds its playables' state from a restored copy.
    if (ControllerMemory* controller = frame.controller)
        for (uint32_t s = 0; s < controller->m_StateMachineCount; ++s)
            controller->m_StateMachineMemory[s]->m_ResetPlayableGraph = true;
    result.avatar = frame.avatar;
    result.controller = frame.controller;
    result.time = frame.time;
    return result;
}

float AnimatorRecorder::GetCurrentFrameTime() const
{
    return m_CurrentIndex == -1 ? -1.0f : m_Frames[size_t(m_CurrentIndex)].time;
}

float AnimatorRecorder::GetStartTime() const
{
    return m_CurrentIndex == -1 ? -1.0f : m_Frames[size_t(m_StartIndex)].time;
}

float AnimatorRecorder::GetStopTime() const
{
    return m_CurrentIndex == -1 ? -1.0f : m_Frames[size_t(m_StopIndex)].time;
}

void AnimatorRecorder::Clear()
{
    for (RecordedFrame& frame : m_Frames)
        FreeFrame(frame);
    m_Frames.clear();
}
