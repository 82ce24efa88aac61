#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/TLSAllocator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

// The table is process-wide and other subsystems' static initialisers register
// into it too, so these tests look only at the calls of their own entries and
// unregister every entry they made.
namespace
{
    std::vector<std::string> g_Calls;

    void RecordInitialize(void* userData)
    {
        g_Calls.push_back(std::string("init ") + static_cast<const char*>(userData));
    }

    void RecordCleanup(void* userData)
    {
        g_Calls.push_back(std::string("cleanup ") + static_cast<const char*>(userData));
    }

    class RegisterRuntimeInitializeAndCleanupTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            for (uint64_t number : m_Registered)
                RegisterRuntimeInitializeAndCleanup::Unregister(number);
            g_Calls.clear();
        }

        uint64_t Add(const char* name, int32_t order, bool withInitialize = true)
        {
            const uint64_t number = RegisterRuntimeInitializeAndCleanup::Register(
                withInitialize ? RecordInitialize : nullptr, RecordCleanup, order, const_cast<char*>(name));
            m_Registered.push_back(number);
            return number;
        }

        static std::vector<std::string> TakeCalls()
        {
            std::vector<std::string> calls;
            calls.swap(g_Calls);
            return calls;
        }

        std::vector<uint64_t> m_Registered;
    };

    typedef std::vector<std::string> Calls;
}

TEST_F(RegisterRuntimeInitializeAndCleanupTest, RunsInitializeByAscendingOrderAndCleanupInReverse)
{
    Add("cleanup-only", -1000000, false);
    Add("1", 1);
    Add("-1", -1);
    Add("0", 0);

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ((Calls{ "init -1", "init 0", "init 1" }), TakeCalls());

    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ((Calls{ "cleanup 1", "cleanup 0", "cleanup -1", "cleanup cleanup-only" }), TakeCalls());

    // Leave the other subsystems' entries initialised again.
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}

TEST_F(RegisterRuntimeInitializeAndCleanupTest, RerunInitializesOnlyWhatHasNotRun)
{
    Add("a", 0);
    Add("b", 5);
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    TakeCalls();

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_TRUE(TakeCalls().empty());

    Add("late", -7);
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ((Calls{ "init late" }), TakeCalls());

    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    TakeCalls();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ((Calls{ "init late", "init a", "init b" }), TakeCalls());
}

TEST_F(RegisterRuntimeInitializeAndCleanupTest, CleanupRunsEvenWhenInitializeNeverRan)
{
    Add("never-initialised", 3);
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ((Calls{ "cleanup never-initialised" }), TakeCalls());
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}

namespace
{
    uint64_t g_RegisteredDuringRun = 0;
    bool g_HasRegisteredDuringRun = false;

    void InitializeAndRegisterAnother(void* userData)
    {
        RecordInitialize(userData);
        // Lower order than the registering entry: it still runs later in this pass.
        g_RegisteredDuringRun = RegisterRuntimeInitializeAndCleanup::Register(RecordInitialize, nullptr, -50, const_cast<char*>("registered-in-run"));
        g_HasRegisteredDuringRun = true;
    }
}

TEST_F(RegisterRuntimeInitializeAndCleanupTest, EntryRegisteredDuringRunIsInitializedInSamePass)
{
    m_Registered.push_back(RegisterRuntimeInitializeAndCleanup::Register(InitializeAndRegisterAnother, nullptr, 0, const_cast<char*>("registering")));
    Add("after", 10);

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    ASSERT_TRUE(g_HasRegisteredDuringRun);
    m_Registered.push_back(g_RegisteredDuringRun);
    EXPECT_EQ((Calls{ "init registering", "init after", "init registered-in-run" }), TakeCalls());
}

TEST_F(RegisterRuntimeInitializeAndCleanupTest, UnregisteredEntriesRunNothing)
{
    const uint64_t first = Add("removed", 0);
    Add("kept", 0);
    RegisterRuntimeInitializeAndCleanup handle(RecordInitialize, RecordCleanup, 0, const_cast<char*>("handle"));
    EXPECT_GT(handle.GetRegistrationNumber(), first);

    RegisterRuntimeInitializeAndCleanup::Unregister(first);
    RegisterRuntimeInitializeAndCleanup::Unregister(first);  // unknown by now: changes nothing
    handle.Unregister();

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ((Calls{ "init kept" }), TakeCalls());

    // Numbers are never reused.
    const uint64_t next = Add("next", 0);
    EXPECT_GT(next, handle.GetRegistrationNumber());
}

// A scoped handle leaves the table when it goes: neither callback runs after that.
TEST_F(RegisterRuntimeInitializeAndCleanupTest, AScopedRegistrationLeavesTheTableWithItsHandle)
{
    Add("kept", 0);
    {
        ScopedRuntimeInitializeAndCleanup scoped(RecordInitialize, RecordCleanup, 1, const_cast<char*>("scoped"));
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        EXPECT_EQ((Calls{ "init kept", "init scoped" }), TakeCalls());
    }
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ((Calls{ "cleanup kept" }), TakeCalls());
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ((Calls{ "init kept" }), TakeCalls());
}

namespace
{
    void Nothing(void*) {}
}

// The overflow ends the process, so it is checked in child processes. The first
// child reports through a pipe how many registrations it made before the table
// was full; the second fills the table exactly that far.
TEST(RegisterRuntimeInitializeAndCleanupDeathTest, OverflowLogsLimitAndExitsWith255)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    int countPipe[2];
    ASSERT_EQ(0, pipe(countPipe));

    EXPECT_EXIT({
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the log writes to standard output
        for (int i = 0; i <= RegisterRuntimeInitializeAndCleanup::kMaxEntries; i++)
        {
            RegisterRuntimeInitializeAndCleanup::Register(Nothing, nullptr, 0, nullptr);
            const char registered = 1;
            if (write(countPipe[1], &registered, 1) != 1)
                _exit(3);
        }
        _exit(0);
    }, ::testing::ExitedWithCode(255), "RegisterRuntimeInitializeAndCleanup::Register has reached the limit 700 MaxLimit 700");

    close(countPipe[1]);
    int registeredBeforeFull = 0;
    char buffer[256];
    for (ssize_t got; (got = read(countPipe[0], buffer, sizeof(buffer))) > 0;)
        registeredBeforeFull += static_cast<int>(got);
    close(countPipe[0]);
    ASSERT_GT(registeredBeforeFull, 0);
    ASSERT_LE(registeredBeforeFull, RegisterRuntimeInitializeAndCleanup::kMaxEntries);

    // A full table accepts one registration again after one unregistration.
    EXPECT_EXIT({
        dup2(STDERR_FILENO, STDOUT_FILENO);
        uint64_t last = 0;
        for (int i = 0; i < registeredBeforeFull; i++)
            last = RegisterRuntimeInitializeAndCleanup::Register(Nothing, nullptr, 0, nullptr);
        RegisterRuntimeInitializeAndCleanup::Unregister(last);
        RegisterRuntimeInitializeAndCleanup::Register(Nothing, nullptr, 0, nullptr);
        fprintf(stderr, "registered again\n");
        fflush(stderr);
        RegisterRuntimeInitializeAndCleanup::Register(Nothing, nullptr, 0, nullptr);
        _exit(0);
    }, ::testing::ExitedWithCode(255), "registered again.*limit 700 MaxLimit 700");
}

// The allocators sit below the table, so the table itself registers the temporary
// allocator's reset: after the run's clean-up no thread keeps its stack allocator.
TEST(RegisterRuntimeInitializeAndCleanupDeathTest, CleanupEmptiesTheTemporaryAllocatorSlots)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        GetMemoryManager().InitializeMainThread();
        if (TLSAllocator::GetCurrentAllocator() == nullptr)
            _exit(2);
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        _exit(TLSAllocator::GetCurrentAllocator() == nullptr ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "");
}
