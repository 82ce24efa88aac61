/*
 * Runs small batches through an EnlightenThreadGroup and checks which thread ran each item, how
 * often, and what is left after the group ends. A worker writes its findings into the item's own
 * parameter block, and the test thread reads them once Execute returns, so these checks rely on
 * Execute waiting for the whole batch. Live threads are counted by name through /proc, which makes
 * the counts process-wide: another live group would disturb them. A last test counts the semaphore
 * allocations made by Initialise.
 */
#include "Runtime/GI/Enlighten/EnlightenThreadGroup.h"
#include "Runtime/GI/Enlighten/tests/GITestSupport.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <set>
#include <string>
#include <vector>

namespace
{
// Counts the tasks it ran and records the threads they ran on.
class CountingWorker final : public Enlighten::ThreadTaskWorker
{
public:
    // One block per item, so no two threads write the same counters and plain ints are enough.
    struct Parameter
    {
        int tasksLeft;
        int ran = 0;
        pthread_t thread{};
        // Sixteen bytes is the Linux limit for a thread name with its terminator;
        // "EnlightenWorker" has 15 characters and just fits.
        char name[16] = {};
    };
    bool RunTask(void* parameter) override
    {
        Parameter& task = *static_cast<Parameter*>(parameter);
        task.thread = pthread_self();
        pthread_getname_np(pthread_self(), task.name, sizeof(task.name));
        ++task.ran;
        // True asks for another call. With tasksLeft at 5 the calls return true four times and
        // then false, so ran ends at 5.
        return --task.tasksLeft > 0;
    }
};

class StopAfter final : public Enlighten::ThreadTaskLimiter
{
public:
    explicit StopAfter(int calls)
        : m_Left(calls)
    {
    }
    // Counts its own calls: StopAfter(2) answers false, then true. An item that ran exactly two
    // tasks was therefore asked after each task; asking before each one would have given one run.
    bool ShouldStop() override { return --m_Left <= 0; }

private:
    std::atomic<int> m_Left;
};

// The names of this process's threads, from /proc.
std::multiset<std::string> ThreadNames()
{
    std::multiset<std::string> names;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(dir))
        {
            // Skips "." and "..", which are not thread ids.
            if (entry->d_name[0] == '.')
                continue;
            // A thread may exit between readdir and this open; the read then fails and an empty
            // name is inserted, which does not affect a count of a given name.
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.insert(name);
        }
        closedir(dir);
    }
    return names;
}
} // namespace

using EnlightenThreadGroupTest = GIFolderTest;

TEST_F(EnlightenThreadGroupTest, EachItemRunsOnItsOwnNamedThreadUntilItsWorkOrLimiterEnds)
{
    for (int32_t count : {1, 3})
    {
        SCOPED_TRACE(count);
        EnlightenThreadGroup* group = EnlightenThreadGroup::Create(count);
        ASSERT_NE(group, nullptr);
        group->Initialise();

        CountingWorker worker;
        StopAfter limiter(2);
        // Sized once and not resized afterwards, because the items hold raw pointers to its
        // elements.
        std::vector<CountingWorker::Parameter> parameters(static_cast<size_t>(count));
        std::vector<Enlighten::ThreadGroupWorkItem> items(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
        {
            // Different amounts of work per item: for three items the expected runs are 2
            // (limiter), 6 and 7, so swapped parameters would show up.
            parameters[size_t(i)].tasksLeft = 5 + i;
            // The first item has a limiter that stops it after two tasks.
            items[size_t(i)] = {&worker, i == 0 ? &limiter : nullptr, &parameters[size_t(i)]};
        }
        // No length is passed, so the array must hold as many items as the group has threads.
        group->Execute(items.data());
        std::set<pthread_t> threads;
        for (int32_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(parameters[size_t(i)].ran, i == 0 ? 2 : 5 + i);
            EXPECT_STREQ(parameters[size_t(i)].name, "EnlightenWorker");
            EXPECT_FALSE(pthread_equal(parameters[size_t(i)].thread, pthread_self()));
            threads.insert(parameters[size_t(i)].thread);
        }
        // The set drops duplicates, so a thread that ran two items would leave it smaller than
        // count.
        EXPECT_EQ(threads.size(), size_t(count));
        // Every thread has run an item, so each carries its name by now.
        EXPECT_EQ(ThreadNames().count("EnlightenWorker"), size_t(count));

        // A second batch meets freshly reset semaphores.
        for (auto& parameter : parameters)
            parameter = CountingWorker::Parameter{1};
        for (int32_t i = 0; i < count; ++i)
            items[size_t(i)].limiter = nullptr;
        group->Execute(items.data());
        for (const auto& parameter : parameters)
            EXPECT_EQ(parameter.ran, 1);
        group->Release();
        EXPECT_EQ(ThreadNames().count("EnlightenWorker"), 0u);
    }
}

TEST_F(EnlightenThreadGroupTest, InitialisingAgainReplacesTheThreadsAndShutdownWakesBlockedOnes)
{
    EnlightenThreadGroup* group = EnlightenThreadGroup::Create(2);
    group->Initialise();
    // Had the first pair of threads survived this second call, the name count below would be 4
    // instead of 2.
    group->Initialise();
    CountingWorker worker;
    CountingWorker::Parameter parameters[2] = {{1}, {1}};
    Enlighten::ThreadGroupWorkItem items[2] = {{&worker, nullptr, &parameters[0]}, {&worker, nullptr, &parameters[1]}};
    group->Execute(items);
    EXPECT_EQ(ThreadNames().count("EnlightenWorker"), 2u);
    // The threads block on their start semaphores: shutdown wakes and joins them.
    group->Shutdown();
    EXPECT_EQ(ThreadNames().count("EnlightenWorker"), 0u);
    // The configured number outlives the threads: still 2 after Shutdown has ended them.
    EXPECT_EQ(group->GetNumThreads(), 2);
    group->Release();

    EnlightenThreadGroup* atLeastOne = EnlightenThreadGroup::Create(0);
    EXPECT_EQ(atLeastOne->GetNumThreads(), 1);
    atLeastOne->Release();
}

TEST_F(EnlightenThreadGroupTest, TheWorkersSemaphoresAreMadeUnderTheThreadLabel)
{
    // Two semaphores per worker at its creation and a fresh start semaphore at each
    // start, all under "Thread" like every semaphore made at run time; the group
    // and its threads stay under "GI".
    MemoryManager& memory = GetMemoryManager();
    // The group is created before counting starts, so only what the operation itself allocates on
    // this thread can reach the total.
    memory.InitializeMainThread();
    EnlightenThreadGroup* group = EnlightenThreadGroup::Create(3);
    const struct
    {
        const char* what;
        MemoryLabel label;
        // For three workers, two semaphores each at creation and one each at start give 9.
        uint64_t semaphores;
        std::function<void()> operation;
    } cases[] = {
        {"initialising three workers", kMemThread, 3 * 3, [group] { group->Initialise(); }},
    };
    for (const auto& c : cases)
    {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        c.operation();
        // Counting stops before the check, so that nothing the check allocates is included.
        memory.SetLabelCounting(false);
        EXPECT_EQ(c.semaphores, memory.GetLabelAllocationCount(c.label)) << c.what;
    }
    group->Shutdown();
    group->Release();
}
