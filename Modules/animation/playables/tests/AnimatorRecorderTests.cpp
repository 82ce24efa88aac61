// The Animator's recorder: frames of the avatar memory and the controller memory with
// their accumulated times, unbounded or in a ring, and the frame a playback time finds.
#include "Modules/animation/animator/AnimatorRecorder.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An avatar memory told apart by its pivot weight.
AvatarMemory AvatarAt(float mark)
{
    AvatarMemory memory;
    memory.m_PivotWeight = mark;
    return memory;
}

struct OneMachine
{
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    HeapRuntimeAllocator memoryHeap{kMemAnimation};
    ControllerConstant* constant = nullptr;
    ControllerMemory* memory = nullptr;
    OneMachine()
    {
        BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
        StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
        LayerConstant* layer = CreateLayerConstant(0, 0, heap);
        constant = CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap);
        memory = CreateControllerMemory(*constant, memoryHeap);
    }
    ~OneMachine() { DestroyControllerMemory(memory, memoryHeap); }
};
} // namespace

TEST(AnimatorRecorder, RecordsUnboundedOrInARingThatDropsItsOldestFrames)
{
    struct Case
    {
        int32_t frameCount;
        int32_t limit;
        int32_t start;
        int32_t stop;
        float startTime;
        int oldest;
    };
    // Five frames 0.1 s apart (times 0, 0.1, 0.2, 0.3, 0.4), frame f marked f.
    const Case cases[] = {{0, 0, 0, 4, 0.0f, 0}, {-3, 0, 0, 4, 0.0f, 0}, {3, 3, 2, 1, 0.2f, 2}, {5, 5, 0, 4, 0.0f, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frameCount);
        AnimatorRecorder recorder(kMemAnimation);
        recorder.Init(c.frameCount);
        EXPECT_EQ(c.limit, recorder.GetFrameLimit());
        EXPECT_EQ(-1.0f, recorder.GetCurrentFrameTime());
        for (int f = 0; f < 5; ++f)
            recorder.Record(AvatarAt(float(f)), nullptr, 0.1f);
        EXPECT_EQ(c.start, recorder.GetStartIndex());
        EXPECT_EQ(c.stop, recorder.GetStopIndex());
        EXPECT_NEAR(c.startTime, recorder.GetStartTime(), 1e-5f);
        EXPECT_NEAR(0.4f, recorder.GetStopTime(), 1e-5f);
        // Before the first kept frame: the first; after the last: the last; between two:
        // the earlier.
        EXPECT_EQ(c.oldest, int(recorder.Seek(-1.0f).avatar->m_PivotWeight));
        EXPECT_EQ(4, int(recorder.Seek(9.0f).avatar->m_PivotWeight));
        const AnimatorRecorder::SeekResult between = recorder.Seek(0.35f);
        EXPECT_EQ(3, int(between.avatar->m_PivotWeight));
        EXPECT_NEAR(0.3f, between.time, 1e-5f);
        EXPECT_NEAR(0.3f, recorder.GetCurrentFrameTime(), 1e-5f);
        EXPECT_EQ(nullptr, between.controller) << "recorded without a controller";
    }
}

// Recording again after playing back to an earlier frame (an Animator recording at a
// negative speed that turns forward) goes on from the frame found: the new frame follows
// it and is the newest, the later ones are no longer played, unbounded as in a ring.
TEST(AnimatorRecorder, RecordingAfterASeekGoesOnFromTheFrameFound)
{
    for (int32_t frameCount : {0, 5})
    {
        SCOPED_TRACE(frameCount);
        AnimatorRecorder recorder(kMemAnimation);
        recorder.Init(frameCount);
        for (int f = 0; f < 5; ++f)
            recorder.Record(AvatarAt(float(f)), nullptr, 0.1f);
        ASSERT_EQ(1, int(recorder.Seek(0.15f).avatar->m_PivotWeight));
        recorder.Record(AvatarAt(9.0f), nullptr, 0.1f);
        EXPECT_EQ(2, recorder.GetStopIndex());
        EXPECT_NEAR(0.2f, recorder.GetStopTime(), 1e-5f);
        const AnimatorRecorder::SeekResult last = recorder.Seek(9.0f);
        ASSERT_NE(nullptr, last.avatar);
        EXPECT_EQ(9, int(last.avatar->m_PivotWeight)) << "the newest frame is the one recorded last";
        EXPECT_NEAR(0.2f, last.time, 1e-5f);
        recorder.Record(AvatarAt(10.0f), nullptr, 0.1f);
        EXPECT_EQ(10, int(recorder.Seek(0.3f).avatar->m_PivotWeight));
        EXPECT_EQ(1, int(recorder.Seek(0.1f).avatar->m_PivotWeight));
    }
}

TEST(AnimatorRecorder, RefusesBeforeItsFirstInitAndCutsLongRecordings)
{
    AnimatorRecorder recorder(kMemAnimation);
    {
        LogCapture log;
        recorder.Record(AvatarAt(1.0f), nullptr, 0.1f);
        EXPECT_EQ(1, log.Count("Could not record Animator. Frame allocation has failed."));
        EXPECT_EQ(-1, recorder.GetStopIndex());
        const AnimatorRecorder::SeekResult none = recorder.Seek(0.0f);
        EXPECT_EQ(nullptr, none.avatar);
        EXPECT_EQ(0.0f, none.time);
    }
    LogCapture log;
    recorder.Init(20000);
    EXPECT_EQ(1, log.Count("Could not allocate requested frameCount for Animator Recording. 10000 frames where allocated."));
    EXPECT_EQ(AnimatorRecorder::kMaxFrameCount, recorder.GetFrameLimit());
    EXPECT_EQ(size_t(AnimatorRecorder::kMaxFrameCount), recorder.GetFrameCount());
}

// The controller memory of a frame is a copy of its own; the one a seek finds is marked
// for the controller to rebuild its playables' state.
TEST(AnimatorRecorder, StoresACopyOfTheControllerMemoryAndMarksTheOneItFinds)
{
    OneMachine machine;
    AnimatorRecorder recorder(kMemAnimation);
    recorder.Init(0);
    machine.memory->m_StateMachineMemory[0]->m_CurrentStateIndex = 0;
    machine.memory->m_LayerWeights[0] = 0.25f;
    recorder.Record(AvatarAt(0.0f), machine.memory, 0.1f);
    machine.memory->m_LayerWeights[0] = 0.75f;
    recorder.Record(AvatarAt(1.0f), machine.memory, 0.1f);
    const AnimatorRecorder::SeekResult first = recorder.Seek(0.05f);
    ASSERT_NE(nullptr, first.controller);
    EXPECT_NE(machine.memory, first.controller);
    EXPECT_EQ(0.25f, first.controller->m_LayerWeights[0]);
    EXPECT_TRUE(first.controller->m_StateMachineMemory[0]->m_ResetPlayableGraph);
    EXPECT_FALSE(machine.memory->m_StateMachineMemory[0]->m_ResetPlayableGraph) << "the live memory is not touched";
    EXPECT_EQ(0.75f, recorder.Seek(0.1f).controller->m_LayerWeights[0]);
}
