#include "bench/BenchPairs.h"

#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// 10,000 empty jobs, as one parallel-for and as a chain of single jobs each
// depending on the one before, on the job system, on oneTBB and on a plain
// mutex-and-condition-variable pool. All three use the job system's worker count
// plus the calling thread.

namespace
{
constexpr int kJobCount = 10000;

// The job system lives for the whole run once a benchmark needs it.
unsigned JobSystemThreads()
{
    if (!JobQueueExists())
        CreateJobSystem();
    return GetJobQueueWorkerCount();
}

void EmptyJob(void*) {}
void EmptyIndexedJob(void*, unsigned) {}

// A thread pool of the simplest kind: one locked queue of std::function tasks.
class NaivePool
{
public:
    explicit NaivePool(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            m_Threads.emplace_back([this] { Work(); });
    }
    ~NaivePool()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Quit = true;
        }
        m_WorkReady.notify_all();
        for (std::thread& thread : m_Threads)
            thread.join();
    }
    void Submit(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Tasks.push_back(std::move(task));
            ++m_Outstanding;
        }
        m_WorkReady.notify_one();
    }
    void WaitIdle()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_AllDone.wait(lock, [this] { return m_Outstanding == 0; });
    }

private:
    void Work()
    {
        for (;;)
        {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_WorkReady.wait(lock, [this] { return m_Quit || !m_Tasks.empty(); });
                if (m_Tasks.empty())
                    return;
                task = std::move(m_Tasks.front());
                m_Tasks.pop_front();
            }
            task();
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (--m_Outstanding == 0)
                m_AllDone.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_WorkReady;
    std::condition_variable m_AllDone;
    std::deque<std::function<void()>> m_Tasks;
    int m_Outstanding = 0;
    bool m_Quit = false;
    std::vector<std::thread> m_Threads;
};
}

static void BM_JobQueueParallelFor(benchmark::State& state)
{
    JobSystemThreads();
    for (auto _ : state)
    {
        JobWaitHandle handle;
        ScheduleJobParallelFor(handle, &EmptyIndexedJob, nullptr, kJobCount, nullptr, int(state.range(0)));
        WaitForJobs(handle);
    }
    state.SetItemsProcessed(state.iterations() * kJobCount);
}

static void BM_TbbParallelFor(benchmark::State& state)
{
    tbb::task_arena arena(int(JobSystemThreads()) + 1);
    for (auto _ : state)
        arena.execute([] { tbb::parallel_for(0, kJobCount, [](int index) { benchmark::DoNotOptimize(index); }); });
    state.SetItemsProcessed(state.iterations() * kJobCount);
}

static void BM_NaivePoolParallelFor(benchmark::State& state)
{
    NaivePool pool(JobSystemThreads());
    for (auto _ : state)
    {
        for (int i = 0; i < kJobCount; ++i)
            pool.Submit([i] { benchmark::DoNotOptimize(i); });
        pool.WaitIdle();
    }
    state.SetItemsProcessed(state.iterations() * kJobCount);
}

static void BM_JobQueueChain(benchmark::State& state)
{
    JobSystemThreads();
    std::vector<JobWaitHandle> handles(kJobCount);
    for (auto _ : state)
    {
        ScheduleJob(handles[0], &EmptyJob, nullptr, int(state.range(0)));
        for (int i = 1; i < kJobCount; ++i)
            ScheduleJobAfter(handles[size_t(i)], &EmptyJob, nullptr, handles[size_t(i - 1)], int(state.range(0)));
        WaitForJobs(handles[kJobCount - 1]);
        for (JobWaitHandle& handle : handles)
            handle.Clear();
    }
    state.SetItemsProcessed(state.iterations() * kJobCount);
}

namespace
{
// Each task starts the next one when it ends.
void TbbChainStep(tbb::task_group& group, int index)
{
    if (index + 1 < kJobCount)
        group.run([&group, index] { TbbChainStep(group, index + 1); });
}

void NaiveChainStep(NaivePool& pool, int index)
{
    if (index + 1 < kJobCount)
        pool.Submit([&pool, index] { NaiveChainStep(pool, index + 1); });
}
}

static void BM_TbbChain(benchmark::State& state)
{
    tbb::task_arena arena(int(JobSystemThreads()) + 1);
    for (auto _ : state)
    {
        arena.execute([] {
            tbb::task_group group;
            group.run([&group] { TbbChainStep(group, 0); });
            group.wait();
        });
    }
    state.SetItemsProcessed(state.iterations() * kJobCount);
}

static void BM_NaivePoolChain(benchmark::State& state)
{
    NaivePool pool(JobSystemThreads());
    for (auto _ : state)
    {
        pool.Submit([&pool] { NaiveChainStep(pool, 0); });
        pool.WaitIdle();
    }
    state.SetItemsProcessed(state.iterations() * kJobCount);
}

// A frame's pattern of bursts: a burst of one job a worker, then work of the main
// thread's own before the next. Timed as the process's CPU time, which the idle
// workers' waiting adds to: the queue as it is set up, against the same queue with
// its idle workers spinning some tens of microseconds for work after each burst.
namespace
{
constexpr uint64_t kSpinningIdleTicks = 100000;

double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void RunBursts(benchmark::State& state, uint64_t idleSpinTicks)
{
    const unsigned workers = JobSystemThreads();
    JobQueue& queue = GetJobQueue();
    queue.SetIdleSpinTicks(idleSpinTicks);
    for (auto _ : state)
    {
        const double start = ProcessCpuSeconds();
        for (int burst = 0; burst < 100; ++burst)
        {
            JobWaitHandle handle;
            ScheduleJobParallelFor(handle, &EmptyIndexedJob, nullptr, workers, nullptr, 1);
            WaitForJobs(handle);
            uint64_t own = 0;
            for (int i = 0; i < 20000; ++i)
                benchmark::DoNotOptimize(own += uint64_t(i) * uint64_t(i));
        }
        state.SetIterationTime(ProcessCpuSeconds() - start);
    }
    queue.SetIdleSpinTicks(JobQueue::GetDefaultIdleSpinTicks());
}
} // namespace

static void BM_JobQueueBurstsCpu(benchmark::State& state)
{
    RunBursts(state, JobQueue::GetDefaultIdleSpinTicks());
}

static void BM_JobQueueBurstsSpinningIdleCpu(benchmark::State& state)
{
    RunBursts(state, kSpinningIdleTicks);
}

// The argument of the job-system cases is the scheduling flags: 0 goes through the
// batch queue, 1 kicks at once. The baselines take the same argument, unused, so
// that the ratios pair up.
BENCHMARK(BM_JobQueueParallelFor)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TbbParallelFor)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaivePoolParallelFor)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JobQueueChain)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TbbChain)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaivePoolChain)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_JobQueueParallelFor, BM_TbbParallelFor);
QUARN_BENCHMARK_PAIR(BM_JobQueueParallelFor, BM_NaivePoolParallelFor);
QUARN_BENCHMARK_PAIR(BM_JobQueueChain, BM_TbbChain);
QUARN_BENCHMARK_PAIR(BM_JobQueueChain, BM_NaivePoolChain);
BENCHMARK(BM_JobQueueBurstsCpu)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobQueueBurstsSpinningIdleCpu)->UseManualTime()->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_JobQueueBurstsCpu, BM_JobQueueBurstsSpinningIdleCpu);
