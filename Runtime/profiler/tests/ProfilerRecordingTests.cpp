/*
 * Records ten frames of parallel jobs into a capture file, then reads the file back and checks
 * that nothing is lost, repeated or out of order. Workers first register their threads, about half
 * of them with a frame callback that makes them write their own frame boundaries. Each frame adds
 * a new sampler, runs numbered jobs and ends with NewFrame on the main thread. Workers must flush
 * before the capture stops, and the Profiler is gone once it has stopped.
 */
#include "Runtime/profiler/Profiler.h"

#include "Runtime/profiler/tests/ProfilerSessionSupport.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <map>
#include <set>
#include <vector>

namespace
{
constexpr int kFrames = 10;
constexpr unsigned kJobsPerFrame = 48;
// Like 36 and 37, the end kind is the begin kind plus one; the nesting check relies on that.
constexpr uint16_t kJobBegin = 40; // 19-byte samples carrying the job's number
constexpr uint16_t kJobEnd = 41;

// Fixes the processor count the job queue sees, so the number of workers doesn't depend on the
// machine.
int FiveProcessors() { return 5; }

// A worker registered with a frame callback writes its own frame boundaries: the
// callback (on the main thread) leaves the frame index, the worker writes it at its
// next job.
struct OwnFrames
{
    // Starts equal to `written`, so a worker writes no boundary before its first callback.
    std::atomic<int32_t> pending{-1};
    int32_t written = -1;
};

struct Recording
{
    Profiler* profiler;
    std::atomic<unsigned> registered{0};
    unsigned workerCount = 0;
    // Indexed by registration order, so the worker count may not exceed 128. Only odd slots are
    // used.
    OwnFrames ownFrames[128];
    std::atomic<unsigned> flushed{0};
    ProfilerMarker* samplers[kFrames] = {};
    // A plain int is enough: the main thread changes it only while no job of the previous frame is
    // running.
    int frame = 0;
};

// Stays null on the main thread and on workers registered without a callback, which turns
// WriteOwnFrame into a no-op there.
thread_local OwnFrames* t_OwnFrames = nullptr;

void WriteOwnFrame()
{
    if (t_OwnFrames == nullptr)
        return;
    const int32_t pending = t_OwnFrames->pending.load();
    // Only the newest index is written. If the callback stored 3, 4 and 5 while this worker had no
    // job, it writes 5 alone.
    if (pending > t_OwnFrames->written)
    {
        t_OwnFrames->written = pending;
        GetProfiler()->WriteCurrentThreadFrame(GetProfilerTicks(), pending);
    }
}

// One job per worker: each registers its thread, then waits for the others, so no
// worker runs two of them. Odd registrations get a frame callback.
void RegisterWorker(void* userData, unsigned)
{
    Recording* recording = static_cast<Recording*>(userData);
    const unsigned order = recording->registered.fetch_add(1);
    if (order % 2 == 1)
    {
        // The profiler keeps this pointer for its callback, so the slot must outlive the
        // registration. It does: the Recording is a local of the test, and StopCapture destroys
        // the Profiler before the test returns.
        t_OwnFrames = &recording->ownFrames[order];
        recording->profiler->InitializeThread("Job", FormatString("Worker %u", order).c_str(),
            [](int32_t frame, void* user) { static_cast<OwnFrames*>(user)->pending.store(frame); }, t_OwnFrames);
    }
    else
        recording->profiler->InitializeThread("Job", FormatString("Worker %u", order).c_str(), nullptr, nullptr);
    // Acts as a barrier: a worker held here can't take a second registration job, so each worker
    // ends up registered once.
    while (recording->registered.load() < recording->workerCount)
        sched_yield();
}

// Threads with their own frames commit their last block themselves.
void FlushWorker(void* userData, unsigned)
{
    Recording* recording = static_cast<Recording*>(userData);
    if (t_OwnFrames != nullptr)
        GetProfiler()->GetCurrentThreadBuffer()->CommitBlockIfHoldsData();
    recording->flushed.fetch_add(1);
    // The same barrier as in RegisterWorker. Each worker has to run this itself, because both the
    // buffer and t_OwnFrames belong to the calling thread.
    while (recording->flushed.load() < recording->workerCount)
        sched_yield();
}

void SampleJob(void* userData, unsigned index)
{
    Recording* recording = static_cast<Recording*>(userData);
    Profiler* profiler = GetProfiler();
    // Must come before the job's first sample, so that the boundary doesn't fall inside an open
    // one.
    WriteOwnFrame();
    // Unique while the index stays below 1000: frame 3, index 7 gives 3007. The number is written
    // at both ends, so the reader can match them.
    const uint32_t job = uint32_t(recording->frame) * 1000 + index;
    profiler->WriteSampleWithWord(g_ProfilerMarkerCollectGlobalStats.GetId(), kJobBegin, job);
    profiler->WriteSample(g_ProfilerMarkerGCCollect.GetId(), 36);
    profiler->WriteSample(g_ProfilerMarkerGCCollect.GetId(), 37);
    // Uses every sampler made so far, so frame 2 writes three pairs. Older markers thus keep
    // turning up in later blocks beside the new one.
    for (int f = 0; f <= recording->frame; ++f)
    {
        profiler->WriteSample(recording->samplers[f]->GetId(), 36);
        profiler->WriteSample(recording->samplers[f]->GetId(), 37);
    }
    profiler->WriteSampleWithWord(g_ProfilerMarkerCollectGlobalStats.GetId(), kJobEnd, job);
}

class ProfilerRecordingTest : public ProfilerSessionTest
{
protected:
    void SetUp() override
    {
        // Set before the job system is created, which is when the worker count matters. TearDown
        // undoes the steps in reverse, so the Profiler goes while the workers still exist.
        SetJobQueueProcessorCountFunction(&FiveProcessors);
        CreateJobSystem();
        ProfilerSessionTest::SetUp();
    }
    void TearDown() override
    {
        ProfilerSessionTest::TearDown();
        DestroyJobSystem();
        SetJobQueueProcessorCountFunction(nullptr);
    }

    // One job per worker, each waiting for all: the main thread only polls.
    void OnEveryWorker(Recording& recording, void (*function)(void*, unsigned))
    {
        std::vector<JobWaitHandle> handles(recording.workerCount);
        struct Call
        {
            void (*function)(void*, unsigned);
            // One Call on this stack frame serves all the jobs; it stays valid because the
            // function returns only after the last fence is done.
            Recording* recording;
        } call{function, &recording};
        for (unsigned i = 0; i < recording.workerCount; ++i)
            ScheduleJob(handles[i], [](void* user) {
                Call* c = static_cast<Call*>(user);
                c->function(c->recording, 0);
            }, &call, 1);
        for (JobWaitHandle& handle : handles)
        {
            // Polls first, so WaitForJobs meets a finished fence and the main thread doesn't run
            // one of these jobs in a worker's place.
            while (!IsFenceDone(handle))
                sched_yield();
            WaitForJobs(handle);
        }
    }
};

TEST_F(ProfilerRecordingTest, ParallelJobsOverTenFramesReachTheFileWholeAndInOrder)
{
    Recording recording;
    recording.profiler = GetProfiler();
    recording.workerCount = GetJobQueueWorkerCount();
    // Two workers give at least one of each sort: order 0 without a callback and order 1 with one.
    ASSERT_GE(recording.workerCount, 2u);
    OnEveryWorker(recording, RegisterWorker);
    EXPECT_EQ(recording.profiler->GetThreadCount(), recording.workerCount + 1);

    StartCapture();
    ProfilerMarkerRegistry* registry = GetProfilerMarkerRegistry();
    for (recording.frame = 0; recording.frame < kFrames; ++recording.frame)
    {
        // A sampler made during the recording is described before its first use.
        recording.samplers[recording.frame] = registry->GetOrCreateSampler(FormatString("Recording.Frame%d", recording.frame), 7, 0);
        JobWaitHandle handle;
        ScheduleJobParallelFor(handle, SampleJob, &recording, kJobsPerFrame, nullptr, 1);
        WaitForJobs(handle);
        // Called after the jobs are done, so no job sample is open when the shared threads' frames
        // are cut.
        recording.profiler->NewFrame();
    }
    OnEveryWorker(recording, FlushWorker);
    // Read before StopCapture, which destroys the Profiler that `recording.profiler` points to.
    const uint64_t mainThread = recording.profiler->GetMainThreadId();
    const std::string bytes = StopCapture();

    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    EXPECT_EQ(reader.magic, 0x51524E50u);
    EXPECT_EQ(reader.version, 0x20170327u);

    // The stream's own messages: ProfilerState 1 first, 0 last.
    std::vector<uint32_t> states;
    for (const RawMessage& m : reader.messages)
        if (m.kind == 0)
            states.push_back(m.value);
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(reader.messages.front().kind == 33 || reader.messages.front().kind == 1 || reader.messages.front().kind == 0, true);

    // Descriptions precede use; samples of each writer nest; frame boundaries stand alone.
    std::set<uint64_t> describedThreads;
    std::set<uint32_t> describedMarkers;
    // One stack of open begins per writer. The pointers refer to reader.messages, which stays
    // unchanged from here on.
    std::map<uint64_t, std::vector<const RawMessage*>> open;
    std::set<uint32_t> jobs;
    std::map<uint64_t, uint32_t> sharedFlags;
    const uint32_t frameTime = g_ProfilerMarkerFrameTime.GetId();
    size_t boundaries = 0;
    for (const RawMessage& m : reader.messages)
    {
        if (m.kind == 33)
        {
            describedThreads.insert(m.threadId);
            // For a thread description, value2 is its shared flag: 1 when the main thread cuts its
            // frames, 0 when it writes them itself.
            sharedFlags[m.threadId] = m.value2;
            continue;
        }
        if (m.kind == 1)
        {
            describedMarkers.insert(m.markerId);
            continue;
        }
        if (m.writer == kProfilerStreamThreadId)
            continue;
        EXPECT_TRUE(describedThreads.count(m.writer)) << "block of an undescribed thread";
        if (m.kind == 34)
        {
            ++boundaries;
            EXPECT_EQ(reader.blocks[m.blockOrder].payloadSize, 14u);
            continue;
        }
        if (m.kind < 36 || m.kind > 41)
            continue;
        EXPECT_TRUE(describedMarkers.count(m.markerId)) << "marker " << m.markerId << " used before its description";
        // FrameTime can't be checked by nesting: a frame cut writes its end before its begin, so
        // the first end would find an empty stack.
        if (m.markerId == frameTime)
            continue;
        std::vector<const RawMessage*>& stack = open[m.writer];
        if (m.kind == 36 || m.kind == kJobBegin)
            stack.push_back(&m);
        else
        {
            ASSERT_FALSE(stack.empty()) << "end without a begin";
            EXPECT_EQ(stack.back()->markerId, m.markerId);
            EXPECT_EQ(stack.back()->kind + 1, m.kind);
            EXPECT_LE(stack.back()->time, m.time);
            if (m.kind == kJobEnd)
            {
                EXPECT_EQ(stack.back()->value, m.value);
                EXPECT_TRUE(jobs.insert(m.value).second) << "job " << m.value << " twice";
            }
            stack.pop_back();
        }
    }
    for (const auto& [writer, stack] : open)
        EXPECT_TRUE(stack.empty()) << "unclosed sample in writer " << writer;
    // 10 * 48 = 480 different numbers. The loop after it names the frame and index of a missing
    // one.
    EXPECT_EQ(jobs.size(), size_t(kFrames) * kJobsPerFrame);
    for (int f = 0; f < kFrames; ++f)
        for (unsigned i = 0; i < kJobsPerFrame; ++i)
            EXPECT_TRUE(jobs.count(uint32_t(f) * 1000 + i)) << f << " " << i;
    EXPECT_EQ(describedThreads.size(), recording.workerCount + 1);
    // The main thread and the workers with callbacks write their own frames (shared 0).
    EXPECT_EQ(sharedFlags[mainThread], 0u);
    unsigned sharedCount = 0;
    for (const auto& [thread, shared] : sharedFlags)
        sharedCount += shared;
    // Even orders are shared: of five workers, orders 0, 2 and 4, which is (5 + 1) / 2 = 3.
    EXPECT_EQ(sharedCount, (recording.workerCount + 1) / 2);
    // Only a lower bound, because workers with callbacks add as many boundaries as their job
    // timing allows. With three shared workers it is 10 * (1 + 3) = 40.
    EXPECT_GE(boundaries, size_t(kFrames) * (1 + sharedCount));
}
}
