#pragma once

// The frames an Animator records: per frame a copy of its avatar memory and of its
// controller's memory (each one relocatable block) with the accumulated time, in an
// unbounded buffer or a ring of a fixed count. Playback seeks the frame of a time.
// Main thread.

#include "Modules/animation/RuntimeAllocators.h"

#include <cstdint>
#include <vector>

struct AvatarMemory;
struct ControllerMemory;

class AnimatorRecorder
{
public:
    static constexpr int32_t kMaxFrameCount = 10000;

    explicit AnimatorRecorder(MemoryLabel label);
    virtual ~AnimatorRecorder();
    AnimatorRecorder(const AnimatorRecorder&) = delete;
    AnimatorRecorder& operator=(const AnimatorRecorder&) = delete;

    // A new recording: below 1 unbounded, else a ring of that many frames (at most
    // 10000, with a warning).
    void Init(int32_t frameCount);
    // Refused with a warning before the first Init. The first frame's time is 0, each
    // next one's the previous one's plus the step; a full ring drops its oldest.
    void Record(const AvatarMemory& avatar, const ControllerMemory* controller, float deltaTime);
    struct SeekResult
    {
        const AvatarMemory* avatar = nullptr;
        ControllerMemory* controller = nullptr;
        float time = 0.0f;
    };
    // The last frame not after the time (the first when all are after it); its stored
    // controller memory is marked for the controller to rebuild its playables. Nothing
    // and time 0 without frames.
    SeekResult Seek(float time);
    // -1 while no frame was written or found.
    float GetCurrentFrameTime() const;
    float GetStartTime() const;
    float GetStopTime() const;
    // The frames' blocks go; the indices and the limit stay.
    void Clear();
    int32_t NextIndex(int32_t index) const;

    int32_t GetFrameLimit() const { return m_FrameLimit; }
    int32_t GetStartIndex() const { return m_StartIndex; }
    int32_t GetStopIndex() const { return m_StopIndex; }
    int32_t GetCurrentIndex() const { return m_CurrentIndex; }
    size_t GetFrameCount() const { return m_Frames.size(); }

private:
    struct RecordedFrame
    {
        AvatarMemory* avatar = nullptr;
        ControllerMemory* controller = nullptr;
        float time = 0.0f;
    };
    void FreeFrame(RecordedFrame& frame);

    std::vector<RecordedFrame> m_Frames;
    int32_t m_FrameLimit = -1;
    int32_t m_StartIndex = -1;
    int32_t m_StopIndex = -1;
    int32_t m_CurrentIndex = -1;
    HeapRuntimeAllocator m_Allocator;
};
